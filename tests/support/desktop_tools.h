#pragma once

// Physical input and windows on the desktop in $DISPLAY, through xdotool
// (XTEST), xwininfo and xprop, as a user or a window manager would see them.
// Windows are named by their X ids in decimal, as xdotool prints them. In a
// Wayland session $DISPLAY is Xwayland's, and keys, the pointer and the
// screen's picture are the host's, the X server Weston shows on.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/rect.h"
#include "tests/support/wait.h"

struct _XDisplay;

namespace norvex::test {

inline ScreenPoint centreOf(const Rect& rect) {
  return {rect.centreX(), rect.centreY()};
}

// Where input is made and the screen is seen from now on: an X server whose
// screen and seat are $DISPLAY's; empty for $DISPLAY itself.
void useHostDisplay(const std::string& display);
// The environment for a program that makes input or takes the picture there.
ProcessOptions onHostDisplay();

// Throws when xdotool fails.
void xdotool(const std::vector<std::string>& arguments);
// The same on the host display: keys and the pointer.
void xdotoolInput(const std::vector<std::string>& arguments);
void pressKey(const std::string& keysym);
void moveMouseTo(ScreenPoint point);
void holdButton(unsigned button);
void releaseButton(unsigned button);
// The server's pointer map, as xmodmap writes it ("3 2 1" for a left hand); true once set.
bool setPointerMap(const std::string& map);
// Over the point, after a pause that lets the program see the pointer arrive.
void click(ScreenPoint at, unsigned button = 1);
// With the left button, in steps and with pauses, as a hand would.
void drag(ScreenPoint from, ScreenPoint to);
// Gives the keyboard focus to the root window, so that no window has it.
void focusTheRoot();
// A left press and its release at the point, sent to the window together, so
// that its program reads them in one batch, as it may a quick click on a busy
// machine. Throws without a display.
void clickInOneBatch(const std::string& window, const Rect& rect, ScreenPoint at);

// The root window as a window manager hears it, for a desktop without one:
// the client messages programs send there, from construction on, and what a
// window manager does in answer. Throws without a display.
class WindowManagerStandIn {
 public:
  WindowManagerStandIn();
  ~WindowManagerStandIn();
  WindowManagerStandIn(const WindowManagerStandIn&) = delete;
  WindowManagerStandIn& operator=(const WindowManagerStandIn&) = delete;

  // The window's program asked for it to be iconified (WM_CHANGE_STATE).
  bool waitForIconifyRequest(const std::string& window,
                             std::chrono::milliseconds timeout = kPatience);
  // Carries an iconify out: unmaps the window and says so in its WM_STATE.
  void iconify(const std::string& window);
  // Pings the window (_NET_WM_PING) and waits for the answer: its program has
  // read everything sent to it before.
  bool ping(const std::string& window, std::chrono::milliseconds timeout = kPatience);

 private:
  _XDisplay* display_ = nullptr;
  long pings_ = 0;
};

// The window's GUI thread has read everything sent to it before, and done
// what that left for after its event pump: two _NET_WM_PINGs answered, the
// first by the pump that read the rest, the second by the next one.
bool guiThreadCaughtUp(const std::string& window);

std::string windowId(WindowHandle window);
// Activates it and waits until the window manager has; needs a window manager.
void activateWindow(WindowHandle window);
// Windows whose name matches the regular expression.
std::vector<std::string> findWindows(const std::string& nameRegex, bool onlyVisible);
// Where the window's inside is on the screen, also in a window manager's frame.
std::optional<Rect> windowRect(const std::string& window);
bool isViewable(const std::string& window);
// The window it sits in: a window manager's frame, or the root.
std::optional<std::string> parentWindow(const std::string& window);
// The window manager says it is the active window.
bool isActiveWindow(const std::string& window);
// The visible windows of a process, as xdotool prints their ids.
std::vector<std::string> visibleWindowsOf(pid_t pid);
// One of them is the active window.
bool hasActiveWindow(pid_t pid);
std::optional<ScreenPoint> pointerPosition();
// Presses the key once, as a user would, once the program's keyboard hook
// listens, then waits for a visible window named by the regex. Empty, with
// what was seen, when the watch never listened or no window showed.
std::optional<std::string> pressOnceForWindow(pid_t program, const std::string& keysym,
                                              const std::string& nameRegex,
                                              std::chrono::milliseconds timeout,
                                              std::string& whyNot);

}  // namespace norvex::test
