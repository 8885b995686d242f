/*
 * Drives the X desktop for tests by running xdotool, xwininfo, xprop and xmodmap through
 * runProgram and parsing what they print, and by opening short-lived Xlib connections for what
 * those tools cannot send. Input goes to the display chosen with useHostDisplay, through the
 * DISPLAY that onHostDisplay puts in the child's environment. Window queries and activation use
 * the inherited $DISPLAY. Windows pass between functions as id strings, which windowOf turns into
 * X ids. WindowManagerStandIn keeps one connection listening on the root for client messages,
 * which waitForIconifyRequest, ping and guiThreadCaughtUp read.
 */
#include "tests/support/desktop_tools.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"

namespace norvex::test {
namespace {

// Set only by useHostDisplay; while it is empty, input programs inherit this process's own
// DISPLAY.
std::string hostDisplay;

// The arguments are appended after "xdotool". A non-zero status becomes an exception that carries
// xdotool's stderr and names the failing command by its first argument.
void runXdotool(const std::vector<std::string>& arguments, ProcessOptions options) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const RunResult result = runProgram(argv, std::move(options));
  if (result.status != 0)
    throw std::runtime_error("xdotool " + arguments.front() + " failed: " + result.err);
}

// Waits for a client message sent to the root that the predicate wants.
bool waitForRootMessage(Display* display,
                        const std::function<bool(const XClientMessageEvent&)>& wanted,
                        std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so waking for events that do not match never stretches the total
  // wait.
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Queued events are drained before sleeping. Each event that does not match is dropped, so it
    // is not seen again on this connection.
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && wanted(event.xclient)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // The time left is truncated to whole milliseconds: with 0.6 ms to go, count() is 0 and the
    // wait ends unmatched.
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    // Sleeps until the connection has data or the time runs out; the result is ignored because the
    // loop reads the queue and rechecks the deadline anyway.
    poll(&fd, 1, int(left.count()));
  }
}

::Window windowOf(const std::string& window) {
  // Base 0 accepts both decimal ids and ids with a 0x prefix; std::stoul throws on text that is
  // not a number.
  return std::stoul(window, nullptr, 0);
}

}  // namespace

// Only calls made after this one are affected.
void useHostDisplay(const std::string& display) {
  hostDisplay = display;
}

ProcessOptions onHostDisplay() {
  ProcessOptions options;
  // DISPLAY is set only when a host display was chosen; otherwise the child keeps the inherited
  // value.
  if (!hostDisplay.empty()) options.environment["DISPLAY"] = hostDisplay;
  return options;
}

void xdotool(const std::vector<std::string>& arguments) {
  // Empty options, so the command goes to the inherited $DISPLAY, where windows live, not to the
  // host display.
  runXdotool(arguments, {});
}

void xdotoolInput(const std::vector<std::string>& arguments) {
  runXdotool(arguments, onHostDisplay());
}

void pressKey(const std::string& keysym) {
  xdotoolInput({"key", keysym});
}

void moveMouseTo(ScreenPoint point) {
  xdotoolInput({"mousemove", std::to_string(point.x), std::to_string(point.y)});
}

void holdButton(unsigned button) {
  xdotoolInput({"mousedown", std::to_string(button)});
}

void releaseButton(unsigned button) {
  xdotoolInput({"mouseup", std::to_string(button)});
}

bool setPointerMap(const std::string& map) {
  return runProgram({"xmodmap", "-e", "pointer = " + map}).status == 0;
}

void click(ScreenPoint at, unsigned button) {
  moveMouseTo(at);
  // The pause lets the program handle the pointer's arrival before the press.
  std::this_thread::sleep_for(150ms);
  xdotoolInput({"click", std::to_string(button)});
}

// The window manager takes a move over after the press and needs to see the
// pointer travel while the button is held.
void drag(ScreenPoint from, ScreenPoint to) {
  moveMouseTo(from);
  std::this_thread::sleep_for(150ms);
  holdButton(1);
  std::this_thread::sleep_for(300ms);
  // Integer steps: dragging from (0,0) to (100,50), step 3 lands on (30,15), and step 10 lands
  // exactly on the target.
  constexpr int kSteps = 10;
  for (int i = 1; i <= kSteps; ++i) {
    moveMouseTo({from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps});
    std::this_thread::sleep_for(40ms);
  }
  // The pause lets the last motion be handled before the button goes up.
  std::this_thread::sleep_for(200ms);
  releaseButton(1);
}

std::string windowId(WindowHandle window) {
  // Decimal, as xdotool prints and takes window ids.
  return std::to_string(static_cast<std::uint64_t>(window));
}

void activateWindow(WindowHandle window) {
  // --sync makes xdotool return only once the window is active.
  xdotool({"windowactivate", "--sync", windowId(window)});
}

std::vector<std::string> findWindows(const std::string& nameRegex, bool onlyVisible) {
  std::vector<std::string> argv = {"xdotool", "search"};
  if (onlyVisible) argv.push_back("--onlyvisible");
  argv.insert(argv.end(), {"--name", nameRegex});
  // Finding nothing is a failure to xdotool.
  std::istringstream lines(runProgram(argv).out);
  std::vector<std::string> windows;
  // Blank lines are skipped; no output at all yields an empty list.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) windows.push_back(line);
  return windows;
}

std::optional<Rect> windowRect(const std::string& window) {
  std::istringstream lines(runProgram({"xwininfo", "-id", window}).out);
  Rect rect;
  int found = 0;
  // Member pointers pair each label with the Rect field it fills, so one loop parses all four.
  const std::pair<const char*, int Rect::*> fields[] = {{"Absolute upper-left X:", &Rect::x},
                                                        {"Absolute upper-left Y:", &Rect::y},
                                                        {"Width:", &Rect::width},
                                                        {"Height:", &Rect::height}};
  for (std::string line; std::getline(lines, line);) {
    for (const auto& [label, member] : fields) {
      const auto at = line.find(label);
      if (at == std::string::npos) continue;
      // atoi reads the number after the label and skips the spaces before it.
      rect.*member = std::atoi(line.c_str() + at + std::strlen(label));
      ++found;
    }
  }
  // found counts matching lines, not distinct fields, so the result is nullopt unless exactly four
  // label matches were seen.
  if (found != 4) return std::nullopt;
  return rect;
}

std::optional<std::string> parentWindow(const std::string& window) {
  const std::string text = runProgram({"xwininfo", "-tree", "-id", window}).out;
  const std::string marker = "Parent window id: ";
  const auto at = text.find(marker);
  if (at == std::string::npos) return std::nullopt;
  std::istringstream id(text.substr(at + marker.size()));
  std::string parent;
  // The parent is the first whitespace-separated token after the marker.
  if (!(id >> parent)) return std::nullopt;
  return parent;
}

bool isViewable(const std::string& window) {
  // Viewable means mapped and with every ancestor mapped; the check is a plain substring search.
  return runProgram({"xwininfo", "-id", window}).out.find("Map State: IsViewable") !=
         std::string::npos;
}

bool isActiveWindow(const std::string& window) {
  // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1a00003"
  const std::string active = runProgram({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).out;
  // "0x" is kept for strtoul, which accepts that prefix in base 16. The window is parsed as
  // decimal, so it must be given as xdotool prints it.
  const std::size_t at = active.find("# 0x");
  return at != std::string::npos &&
         std::strtoul(active.c_str() + at + 2, nullptr, 16) == std::stoul(window);
}

std::vector<std::string> visibleWindowsOf(pid_t pid) {
  // Without --name, every visible window of the process is listed.
  std::istringstream ids(
      runProgram({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).out);
  std::vector<std::string> windows;
  for (std::string id; std::getline(ids, id);)
    if (!id.empty()) windows.push_back(id);
  return windows;
}

bool hasActiveWindow(pid_t pid) {
  // Stops at the first active window; each check runs xprop again.
  for (const std::string& window : visibleWindowsOf(pid))
    if (isActiveWindow(window)) return true;
  return false;
}

std::optional<ScreenPoint> pointerPosition() {
  std::istringstream lines(runProgram({"xdotool", "getmouselocation", "--shell"}).out);
  std::optional<int> x, y;
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 is a prefix test: "X=640" sets x to 640.
    if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
    if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
  }
  // Both coordinates must be present.
  if (!x || !y) return std::nullopt;
  return ScreenPoint{*x, *y};
}

std::optional<std::string> pressOnceForWindow(pid_t program, const std::string& keysym,
                                              const std::string& nameRegex,
                                              std::chrono::milliseconds timeout,
                                              std::string& whyNot) {
  // A key pressed before the hook listens could be lost, so the wait comes first, polling the
  // threads in /proc.
  if (!waitUntil([&] { return keyboardHookListens(program); }, timeout)) {
    whyNot = "the keyboard hook never listened; threads: " + joined(threadNames(program));
    return std::nullopt;
  }
  // Pressed exactly once, with no retry, so a key that is missed shows up as no window.
  pressKey(keysym);
  std::optional<std::string> window;
  // waitUntil's result is not used; the lambda stores the first match, and that tells whether a
  // window appeared.
  waitUntil(
      [&] {
        const auto windows = findWindows(nameRegex, true);
        if (!windows.empty()) window = windows.front();
        return window.has_value();
      },
      timeout);
  if (!window)
    whyNot = "one " + keysym + " showed no window; threads: " + joined(threadNames(program));
  return window;
}

void focusTheRoot() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no display to move the focus on");
  XSetInputFocus(display, DefaultRootWindow(display), RevertToPointerRoot, CurrentTime);
  XCloseDisplay(display);
}

void clickInOneBatch(const std::string& window, const Rect& rect, ScreenPoint at) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no display to click on");
  const ::Window target = windowOf(window);
  // Press first, then release. The state is the modifier state before the event, so only the
  // release has Button1Mask.
  for (const int type : {ButtonPress, ButtonRelease}) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = display;
    event.xbutton.window = target;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.time = CurrentTime;
    // Window-relative coordinates come from the rect's origin: at (500,300) in a rect at
    // (400,200), the event carries (100,100).
    event.xbutton.x = at.x - rect.x;
    event.xbutton.y = at.y - rect.y;
    event.xbutton.x_root = at.x;
    event.xbutton.y_root = at.y;
    event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    XSendEvent(display, target, False, ButtonPressMask | ButtonReleaseMask, &event);
  }
  XCloseDisplay(display);  // flushes both in one write
}

WindowManagerStandIn::WindowManagerStandIn() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("no display for the window manager's stand-in");
  // What programs send to the root for their window manager reaches those
  // that listen there.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  // XSync makes the server apply the selection before the constructor returns, so messages sent
  // after construction are caught.
  XSync(display_, False);
}

WindowManagerStandIn::~WindowManagerStandIn() {
  XCloseDisplay(display_);
}

bool WindowManagerStandIn::waitForIconifyRequest(const std::string& window,
                                                 std::chrono::milliseconds timeout) {
  // Interned with False, so the atom is created if it does not exist yet.
  const Atom changeState = XInternAtom(display_, "WM_CHANGE_STATE", False);
  const ::Window target = windowOf(window);
  return waitForRootMessage(
      display_,
      [&](const XClientMessageEvent& message) {
        return message.message_type == changeState && message.window == target &&
               message.data.l[0] == IconicState;
      },
      timeout);
}

// Unmaps the window, then writes WM_STATE as {IconicState, None} in 32-bit format, which Xlib
// takes as an array of long.
void WindowManagerStandIn::iconify(const std::string& window) {
  const ::Window target = windowOf(window);
  const Atom wmState = XInternAtom(display_, "WM_STATE", False);
  const long state[2] = {IconicState, None};
  XUnmapWindow(display_, target);
  XChangeProperty(display_, target, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(state), 2);
  // XSync waits until the server has carried both requests out, so the caller can check the result
  // at once.
  XSync(display_, False);
}

bool WindowManagerStandIn::ping(const std::string& window, std::chrono::milliseconds timeout) {
  const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
  const Atom netWmPing = XInternAtom(display_, "_NET_WM_PING", False);
  const ::Window target = windowOf(window);
  // Each ping gets a new stamp, so an answer to an earlier ping cannot be taken for this one.
  const long stamp = ++pings_;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  // In the _NET_WM_PING layout, the program sends the event back to the root with these fields
  // unchanged, and the predicate below matches on them.
  event.xclient.data.l[0] = long(netWmPing);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = long(target);
  XSendEvent(display_, target, False, NoEventMask, &event);
  // Without the flush, the request could sit in Xlib's buffer while this side waits.
  XFlush(display_);
  return waitForRootMessage(
      display_,
      [&](const XClientMessageEvent& message) {
        return message.message_type == protocols && Atom(message.data.l[0]) == netWmPing &&
               message.data.l[1] == stamp && ::Window(message.data.l[2]) == target;
      },
      timeout);
}

bool guiThreadCaughtUp(const std::string& window) {
  // A new connection each time: only answers sent from now on are heard.
  WindowManagerStandIn pinger;
  // && sends the second ping only after the first has been answered.
  return pinger.ping(window) && pinger.ping(window);
}

}  // namespace norvex::test
