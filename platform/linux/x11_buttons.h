#pragma once

// The primary and secondary buttons as the button watch sees them and as the
// poll thread is shown them. No X calls: the watch feeds in what the server
// said.

#include <array>
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace norvex::x11 {

class ButtonChanges {
 public:
  // The server's pointer map: map[physical - 1] is the logical button, 0 none.
  // Physical buttons past its end are their own logical button.
  using PointerMap = std::vector<unsigned char>;

  // The state before any event: the map and the logical buttons held.
  void start(PointerMap map, bool primaryDown, bool secondaryDown);
  // A raw press or release of a physical button.
  void setPhysical(unsigned button, bool down);
  // The user's map has changed; a held button may now mean the other one.
  void setPointerMap(PointerMap map);

  // The next state of the button to show: each change once, in order.
  bool take(MouseButton button);
  // Returns once a change is waiting to be shown, after maxMs, or once ended.
  void waitForChange(std::int32_t maxMs);
  // Ends every wait for good.
  void end();

 private:
  struct Shown {
    bool down = false;            // what the last take returned
    unsigned unshownChanges = 0;  // since then; each one flips it
  };

  bool logicalDown(unsigned logical) const;
  // Counts a change for each logical button that no longer is what it was.
  void publish();

  std::mutex mutex_;
  std::condition_variable changed_;
  PointerMap map_;
  std::bitset<256> physicalDown_;
  std::array<bool, 2> latest_{};  // primary, secondary
  std::array<Shown, 2> shown_{};
  bool ended_ = false;
};

}  // namespace norvex::x11
