#pragma once

// What the desktop's top-level windows are, in stacking order, with their
// titles, and which of them is in front: kept up to date from the events the
// server sends, so that asking costs no round trip. One thread feeds it from a
// connection of its own; any thread may read it.

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"

namespace norvex::x11 {

class WindowWatch {
 public:
  // Asks for the events it follows on connection, which it then owns for
  // requests, and reads the present state.
  explicit WindowWatch(Display* connection);

  // Takes in one event read from the connection.
  void take(const XEvent& event);
  // Asks the server again about what the events taken since the last call
  // have changed, and publishes the result.
  void refresh();

  WindowHandle foreground() const;
  // Top of the stacking order first.
  void walk(const std::function<bool(const TopLevelWindow&)>& visit) const;

  // A window of the watch's own, never listed: any client message sent to it
  // wakes the watch's thread from its wait for the next event.
  ::Window wakeWindow() const { return wakeWindow_; }

 private:
  struct Atoms {
    Atom netSupportingWmCheck;
    Atom netActiveWindow;
    Atom netClientList;
    Atom netClientListStacking;
    Atom netSupported;
    Atom wmState;
    Atom netWmName;
    Atom netWmPid;
    Atom utf8String;
  };
  struct Record {
    std::string title;  // the first bytes only
    std::uint32_t processId = 0;
  };

  void takeProperty(const XPropertyEvent& event);
  void takeDestroy(::Window window);
  bool checkWindowManager();
  bool checkClientList();
  std::vector<::Window> readTopLevelWindows();
  std::vector<::Window> readManagedWindows();
  void refreshWindows();
  ::Window readForeground();

  Display* const display_;
  const ::Window root_;
  const ::Window wakeWindow_;
  Atoms atoms_{};

  // The watch thread's own; nothing else touches them.
  ::Window wmCheckWindow_ = None;
  bool wmAlive_ = false;
  // The window manager keeps a list of its windows; without one the tree tells.
  bool wmListsWindows_ = false;
  bool wmChanged_ = false;
  bool listChanged_ = false;
  bool foregroundChanged_ = false;
  std::unordered_set<::Window> titlesChanged_;
  std::unordered_set<::Window> gone_;  // destroyed since the last refresh

  mutable std::mutex mutex_;
  std::vector<::Window> topFirst_;                // guarded by mutex_
  std::unordered_map<::Window, Record> records_;  // guarded by mutex_; one per listed window
  std::atomic<::Window> foreground_{None};
};

}  // namespace norvex::x11
