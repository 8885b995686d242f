#pragma once

// The small X11 chores that several parts of the backend share.

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace norvex::x11 {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

inline WindowHandle toHandle(unsigned long window) {
  return WindowHandle{window};
}
inline ::Window toWindow(WindowHandle handle) {
  return static_cast<::Window>(handle);
}

// A connection to the X server named by DISPLAY; null, with a one-line reason,
// when there is none.
DisplayPtr openDisplay(std::string& whyNot);

// A connection to the X server named by DISPLAY that speaks XInput 2.2, and
// the extension's opcode; null, with a one-line reason, when there is none.
DisplayPtr openXInputDisplay(int& xinputOpcode, std::string& whyNot);

// Asks for the XInput events of these types (raw ones among them) from every master device.
void selectXInputEvents(Display* display, std::initializer_list<int> types);

// The raw XInput event inside a generic event, with its data fetched; null otherwise.
const XIRawEvent* rawEventOf(Display* display, XEvent& event, int xinputOpcode);

// The atoms of these names, in their order, interned in one round trip.
std::vector<Atom> internAtoms(Display* display, std::initializer_list<const char*> names);

// Sends a 32-bit ClientMessage about window to destination (not flushed).
void sendClientMessage(Display* display, ::Window destination, long eventMask, ::Window window,
                       Atom type, const std::array<long, 5>& data);

// A button press or release as a real one would look; state is the buttons'
// state before it, as X reports it.
struct FakeButton {
  ::Window window = None;
  ::Window root = None;
  Time time = CurrentTime;
  bool press = false;
  unsigned button = Button1;
  int x = 0, y = 0;          // in the window
  int rootX = 0, rootY = 0;  // on the screen
};
// Sends it to its window (not flushed).
void sendFakeButton(Display* display, const FakeButton& fake);

// A file descriptor that polls readable once raised: how one thread wakes
// another that sleeps on its X connection.
class WakeFd {
 public:
  WakeFd();
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  bool valid() const { return fd_ >= 0; }
  // For a poll of its own beside other descriptors.
  int fd() const { return fd_; }
  void raise() const;
  // Lowers it again after a wake-up.
  void clear() const;
  enum class Woken { byConnection, byWake, timedOut, failed };
  // Sleeps until the connection has something to read or the wake is raised,
  // or for timeoutMs at most (-1: no limit); a connection of -1 waits for the
  // wake alone. When the wait itself fails, errno says why.
  Woken waitFor(int connection, int timeoutMs = -1) const;
  // Sleeps until raised and lowers it again; where that cannot be waited
  // for, sleeps a short while instead, so that a caller's loop never spins.
  void sleepUntilRaised() const;

 private:
  const int fd_;
};

}  // namespace norvex::x11
