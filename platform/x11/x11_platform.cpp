// The platform seam on an X server. Connections: the keyboard watch and the
// button watch each read raw XInput 2 events on a connection of their own;
// every other request goes through one shared connection under a mutex.
#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/x11/pulse_click_sound.h"
#include "platform/x11/x11_keys.h"

namespace norvex {
namespace {

constexpr int kXInputMajor = 2;
constexpr int kXInputMinor = 2;
constexpr std::uint32_t kTitleWords = 64;  // 256 bytes: more than the engine reads
constexpr std::uint32_t kMaxClientWindows = 1 << 16;
constexpr std::size_t kThreadNameBytes = 15;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeDeleter>;

std::atomic<bool> connectionLost{false};

// Xlib calls this for a connection that broke, on whichever thread noticed.
int endOnLostConnection(Display* display) {
  if (connectionLost.exchange(true)) {
    for (;;) pause();  // the first thread to notice says so and ends the process
  }
  std::fprintf(stderr, "norvex: lost the connection to the X server %s\n", DisplayString(display));
  _exit(kExitLostDisplay);
}

// Windows vanish between a lookup and the next request; Xlib's default
// handler would end the program over it. Nothing here depends on a request
// succeeding, so asynchronous errors are dropped.
int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

WindowHandle toHandle(unsigned long window) {
  return WindowHandle{window};
}
::Window toWindow(WindowHandle handle) {
  return static_cast<::Window>(handle);
}

// Empty when the connection speaks XInput 2.2; otherwise what is missing.
std::string checkXInput(Display* display, int& opcode) {
  int event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
    return "the X server has no XInput extension (XInput 2.2 is needed)";
  int major = kXInputMajor, minor = kXInputMinor;
  if (XIQueryVersion(display, &major, &minor) != Success ||
      major * 100 + minor < kXInputMajor * 100 + kXInputMinor)
    return "the X server offers XInput " + std::to_string(major) + "." + std::to_string(minor) +
           ", XInput 2.2 is needed";
  return {};
}

void selectRawEvents(Display* display, std::initializer_list<int> types) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  for (int type : types) XISetMask(bits, type);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

// The raw XInput event inside a generic event, with its data fetched; null otherwise.
const XIRawEvent* rawEventOf(Display* display, XEvent& event, int xinputOpcode) {
  XGenericEventCookie& cookie = event.xcookie;
  if (cookie.type != GenericEvent || cookie.extension != xinputOpcode) return nullptr;
  if (!XGetEventData(display, &cookie)) return nullptr;
  return static_cast<const XIRawEvent*>(cookie.data);
}

// Turns raw key codes into the engine's key events. Group, Shift and Num Lock
// come from XKB state events; Alt from the raw events themselves, because a
// key pressed with Alt held is a system key and Alt's own press must count.
class KeyTranslator {
 public:
  explicit KeyTranslator(Display* display) : display_(display) {
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &xkbEventBase_, &error, &major, &minor)) return;
    constexpr unsigned long kStateParts = XkbModifierStateMask | XkbGroupStateMask;
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, kStateParts, kStateParts);
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
      group_ = state.group;
      modifiers_ = state.mods;
    }
    numLockMask_ = XkbKeysymToModifiers(display, XK_Num_Lock);
  }

  // True when the event was an XKB state change, now taken in.
  bool takeStateEvent(const XEvent& event) {
    if (xkbEventBase_ < 0 || event.type != xkbEventBase_) return false;
    const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
    if (xkb.any.xkb_type == XkbStateNotify) {
      group_ = xkb.state.group;
      modifiers_ = xkb.state.mods;
    }
    return true;
  }

  KeyEvent translate(unsigned keycode, bool down) {
    const KeySym plain = keysymAt(keycode, 0);
    if (x11::isAltKeysym(plain)) altKeysDown_.set(keycode & 0xFF, down);
    KeyEvent event;
    event.keyDown = down;
    event.systemKey = altKeysDown_.any();
    event.virtualKey = x11::virtualKeyFromKeysym(keysymForVirtualKey(keycode, plain));
    event.scanCode = keycode > x11::kFirstEvdevKeycode
                         ? x11::scanCodeFromEvdev(keycode - x11::kFirstEvdevKeycode)
                         : 0;
    return event;
  }

 private:
  // Keys without a symbol in the active group fall back to the first group, as X does.
  KeySym keysymAt(unsigned keycode, int level) const {
    const auto code = static_cast<KeyCode>(keycode);
    const KeySym keysym = XkbKeycodeToKeysym(display_, code, group_, level);
    return keysym != NoSymbol || group_ == 0 ? keysym
                                             : XkbKeycodeToKeysym(display_, code, 0, level);
  }

  // Keypad keys mean their number only with Num Lock on and Shift up (Shift
  // inverts Num Lock on them), as Windows reports them.
  KeySym keysymForVirtualKey(unsigned keycode, KeySym plain) const {
    const KeySym shifted = keysymAt(keycode, 1);
    if (!x11::isKeypadNumberKeysym(shifted)) return plain;
    const bool numLock = (modifiers_ & numLockMask_) != 0;
    const bool shift = (modifiers_ & ShiftMask) != 0;
    return numLock != shift ? shifted : plain;
  }

  Display* display_;
  int xkbEventBase_ = -1;
  int group_ = 0;
  unsigned modifiers_ = 0;
  unsigned numLockMask_ = 0;
  std::bitset<256> altKeysDown_;
};

// The text of a key's symbol: the character it types when it types a visible
// one (letters of any script included), else X's name for the keysym.
std::string keysymText(KeySym keysym) {
  const std::uint32_t codePoint = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
  const bool visible =
      codePoint > 0x20 && codePoint != 0x7F && !(codePoint >= 0x80 && codePoint < 0xA0);
  if (visible) {
    char utf8[8] = {};
    if (xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), utf8, sizeof utf8) > 0) return utf8;
  }
  const char* name = XKeysymToString(keysym);
  return name ? name : "";
}

// A reply, or null when the window has gone (its error is dropped).
PropertyReply takeReply(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  PropertyReply reply(xcb_get_property_reply(connection, cookie, &error));
  std::free(error);
  return reply;
}

xcb_window_t firstWindowIn(const PropertyReply& reply) {
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < 4)
    return XCB_WINDOW_NONE;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

std::string_view textOf(const PropertyReply& reply) {
  if (!reply || reply->format != 8) return {};
  return {static_cast<const char*>(xcb_get_property_value(reply.get())),
          static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

timespec monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

class X11Platform final : public Platform {
 public:
  X11Platform(DisplayPtr requests, int xinputOpcode);
  ~X11Platform() override;

  // Opens the button watch's connection and starts its thread.
  bool watchButtons(std::string& whyNot);

  std::thread startThread(const char* name, std::function<void()> body) override;
  void sleepMs(std::int32_t ms) override;
  std::int64_t calendarSeconds() override;
  bool isButtonDown(MouseButton button) override;
  bool readCursor(ScreenPoint& point) override;
  void moveCursor(ScreenPoint point) override;
  WindowHandle foregroundWindow() override;
  void walkTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) override;
  void sendMouseMessage(WindowHandle window, MouseMessage message, ScreenPoint at) override;
  void startClickSound() override { clickSound_.start(); }
  void stopClickSound() override { clickSound_.stop(); }
  bool runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                       std::string& whyNot) override;
  std::string keyName(std::uint32_t scanCode) override;

 private:
  struct Atoms {
    Atom netSupportingWmCheck;
    Atom netActiveWindow;
    Atom netClientList;
    Atom netWmName;
    Atom netWmPid;
    Atom utf8String;
  };

  struct WindowRequests {
    xcb_window_t window;
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
    xcb_get_property_cookie_t pid;
  };

  void ButtonWatchThread();
  // Waits for the connection's next event; false once the platform is going away.
  bool waitForEvent(Display* display, XEvent& event);
  void noteServerTime(Time time) { serverTime_.store(time, std::memory_order_relaxed); }
  void setButton(unsigned button, bool down);

  WindowHandle focusedTopLevelWindow();
  std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* connection);
  WindowRequests requestTitle(xcb_connection_t* connection, xcb_window_t window);

  DisplayPtr requests_;  // guarded by requestsMutex_
  std::mutex requestsMutex_;
  const ::Window root_;
  const int xinputOpcode_;
  Atoms atoms_{};

  DisplayPtr buttons_;  // the button watch's own
  std::thread buttonWatch_;
  std::atomic<bool> leftDown_{false};
  std::atomic<bool> rightDown_{false};

  // Time stamp of the latest input event seen, for the messages sent.
  std::atomic<Time> serverTime_{CurrentTime};

  const int wakeFd_;  // readable once the platform is going away
  std::atomic<bool> quitting_{false};
  std::mutex keyboardWatchesMutex_;
  std::condition_variable keyboardWatchEnded_;
  int keyboardWatches_ = 0;  // guarded by keyboardWatchesMutex_

  x11::ClickSoundLoop clickSound_;
};

X11Platform::X11Platform(DisplayPtr requests, int xinputOpcode)
    : requests_(std::move(requests)),
      root_(DefaultRootWindow(requests_.get())),
      xinputOpcode_(xinputOpcode),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  const char* names[] = {"_NET_SUPPORTING_WM_CHECK",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_CLIENT_LIST",
                         "_NET_WM_NAME",
                         "_NET_WM_PID",
                         "UTF8_STRING"};
  Atom atoms[std::size(names)] = {};
  XInternAtoms(requests_.get(), const_cast<char**>(names), std::size(names), False, atoms);
  atoms_ = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5]};
}

X11Platform::~X11Platform() {
  quitting_.store(true, std::memory_order_relaxed);
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
  if (buttonWatch_.joinable()) buttonWatch_.join();
  // A keyboard watch still running uses this object until its loop has seen the wake.
  std::unique_lock lock(keyboardWatchesMutex_);
  keyboardWatchEnded_.wait(lock, [this] { return keyboardWatches_ == 0; });
  close(wakeFd_);
}

bool X11Platform::waitForEvent(Display* display, XEvent& event) {
  while (!XPending(display)) {
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    if (fds[1].revents) return false;
  }
  if (quitting_.load(std::memory_order_relaxed)) return false;
  XNextEvent(display, &event);
  return true;
}

// --- Threads and time ---

std::thread X11Platform::startThread(const char* name, std::function<void()> body) {
  return std::thread(
      [shortName = std::string(name).substr(0, kThreadNameBytes), body = std::move(body)] {
        pthread_setname_np(pthread_self(), shortName.c_str());
        body();
      });
}

void X11Platform::sleepMs(std::int32_t ms) {
  if (ms <= 0) return;
  // An absolute deadline makes a sleep cut short by a signal resume exactly.
  timespec deadline = monotonicNow();
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::int64_t X11Platform::calendarSeconds() {
  return static_cast<std::int64_t>(time(nullptr));
}

// --- Physical buttons ---

bool X11Platform::watchButtons(std::string& whyNot) {
  buttons_.reset(XOpenDisplay(nullptr));
  int opcode = 0;
  if (!buttons_ || !checkXInput(buttons_.get(), opcode).empty()) {
    whyNot = "cannot open a second connection to the X server for the mouse buttons";
    return false;
  }
  Display* display = buttons_.get();
  selectRawEvents(display, {XI_RawButtonPress, XI_RawButtonRelease});
  // Raw events queued before this answer only repeat what it says.
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
  leftDown_.store(mask & Button1Mask, std::memory_order_relaxed);
  rightDown_.store(mask & Button3Mask, std::memory_order_relaxed);
  buttonWatch_ = startThread("ButtonWatch", [this] { ButtonWatchThread(); });
  return true;
}

void X11Platform::ButtonWatchThread() {
  Display* display = buttons_.get();
  XEvent event;
  while (waitForEvent(display, event)) {
    const XIRawEvent* raw = rawEventOf(display, event, xinputOpcode_);
    if (!raw) continue;
    noteServerTime(raw->time);
    setButton(raw->detail, raw->evtype == XI_RawButtonPress);
    XFreeEventData(display, &event.xcookie);
  }
}

void X11Platform::setButton(unsigned button, bool down) {
  if (button == Button1) leftDown_.store(down, std::memory_order_relaxed);
  if (button == Button3) rightDown_.store(down, std::memory_order_relaxed);
}

bool X11Platform::isButtonDown(MouseButton button) {
  return (button == MouseButton::left ? leftDown_ : rightDown_).load(std::memory_order_relaxed);
}

// --- Cursor ---

bool X11Platform::readCursor(ScreenPoint& point) {
  std::lock_guard lock(requestsMutex_);
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(requests_.get(), root_, &root, &child, &rootX, &rootY, &x, &y, &mask))
    return false;  // the pointer is on another screen
  point = {rootX, rootY};
  return true;
}

void X11Platform::moveCursor(ScreenPoint point) {
  std::lock_guard lock(requestsMutex_);
  XWarpPointer(requests_.get(), None, root_, 0, 0, 0, 0, point.x, point.y);
  XFlush(requests_.get());
}

// --- Windows ---

// Without a window manager the focus decides; the window that holds it may be
// a child, and the walk knows only the top level.
WindowHandle X11Platform::focusedTopLevelWindow() {
  ::Window focus = None;
  int revertTo = 0;
  XGetInputFocus(requests_.get(), &focus, &revertTo);
  if (focus == None || focus == PointerRoot) return WindowHandle::none;
  for (::Window window = focus;;) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(requests_.get(), window, &root, &parent, &children, &count))
      return WindowHandle::none;
    if (children) XFree(children);
    if (parent == root_ || parent == None) return toHandle(window);
    window = parent;
  }
}

WindowHandle X11Platform::foregroundWindow() {
  std::lock_guard lock(requestsMutex_);
  xcb_connection_t* connection = XGetXCBConnection(requests_.get());
  const auto wmCookie =
      xcb_get_property(connection, 0, root_, atoms_.netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1);
  const auto activeCookie =
      xcb_get_property(connection, 0, root_, atoms_.netActiveWindow, XCB_ATOM_WINDOW, 0, 1);
  const PropertyReply wm = takeReply(connection, wmCookie);
  const PropertyReply active = takeReply(connection, activeCookie);
  if (!firstWindowIn(wm)) return focusedTopLevelWindow();
  // The window manager names the active window; none (absent or 0) is an answer too.
  return toHandle(firstWindowIn(active));
}

std::vector<xcb_window_t> X11Platform::topLevelWindows(xcb_connection_t* connection) {
  const xcb_get_property_cookie_t cookie = xcb_get_property(
      connection, 0, root_, atoms_.netClientList, XCB_ATOM_WINDOW, 0, kMaxClientWindows);
  const PropertyReply list = takeReply(connection, cookie);
  if (list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    return {windows, windows + xcb_get_property_value_length(list.get()) / 4};
  }
  // No window manager keeps a list: every child of the root is a top-level window.
  const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(connection, root_);
  const std::unique_ptr<xcb_query_tree_reply_t, FreeDeleter> tree(
      xcb_query_tree_reply(connection, treeCookie, nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return {children, children + xcb_query_tree_children_length(tree.get())};
}

X11Platform::WindowRequests X11Platform::requestTitle(xcb_connection_t* connection,
                                                      xcb_window_t window) {
  return {
      window,
      xcb_get_property(connection, 0, window, atoms_.netWmName, atoms_.utf8String, 0, kTitleWords),
      xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                       kTitleWords),
      xcb_get_property(connection, 0, window, atoms_.netWmPid, XCB_ATOM_CARDINAL, 0, 1)};
}

void X11Platform::walkTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) {
  std::lock_guard lock(requestsMutex_);
  xcb_connection_t* connection = XGetXCBConnection(requests_.get());
  // Every request goes out before the first answer is read: one round trip in all.
  std::vector<WindowRequests> pending;
  for (xcb_window_t window : topLevelWindows(connection))
    pending.push_back(requestTitle(connection, window));
  xcb_flush(connection);

  std::size_t next = 0;
  for (bool going = true; going && next < pending.size(); ++next) {
    const WindowRequests& requests = pending[next];
    const PropertyReply netWmName = takeReply(connection, requests.netWmName);
    const PropertyReply wmName = takeReply(connection, requests.wmName);
    const PropertyReply pid = takeReply(connection, requests.pid);
    if (!netWmName || !wmName || !pid) continue;  // gone since the list was read
    TopLevelWindow window;
    window.window = toHandle(requests.window);
    if (pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4)
      window.processId = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
    window.title = textOf(netWmName).empty() ? textOf(wmName) : textOf(netWmName);
    going = visit(window);
  }
  for (; next < pending.size(); ++next) {
    for (const xcb_get_property_cookie_t& cookie :
         {pending[next].netWmName, pending[next].wmName, pending[next].pid})
      xcb_discard_reply(connection, cookie.sequence);
  }
}

// --- Mouse messages ---

void X11Platform::sendMouseMessage(WindowHandle window, MouseMessage message, ScreenPoint at) {
  if (window == WindowHandle::none) return;  // window 0 would be an X error
  const bool press = message == MouseMessage::leftDown || message == MouseMessage::rightDown;
  const bool left = message == MouseMessage::leftDown || message == MouseMessage::leftUp;
  const unsigned buttonMask = left ? Button1Mask : Button3Mask;

  std::lock_guard lock(requestsMutex_);
  Display* display = requests_.get();
  const ::Window target = toWindow(window);
  int x = 0, y = 0;
  ::Window child = None;
  if (!XTranslateCoordinates(display, root_, target, at.x, at.y, &x, &y, &child))
    return;  // the window has gone

  XEvent event{};
  XButtonEvent& button = event.xbutton;
  button.type = press ? ButtonPress : ButtonRelease;
  button.display = display;
  button.window = target;
  button.root = root_;
  button.subwindow = None;
  button.time = serverTime_.load(std::memory_order_relaxed);
  button.x = x;
  button.y = y;
  button.x_root = at.x;
  button.y_root = at.y;
  // As from a real click: the state is the one before the event.
  button.state = press ? 0 : buttonMask;
  button.button = left ? Button1 : Button3;
  button.same_screen = True;
  XSendEvent(display, target, False, press ? ButtonPressMask : ButtonReleaseMask, &event);
  // Written to the server is handed over: waiting for its answer would add a
  // round trip to every click's rhythm and CPU, and errors are dropped anyway.
  XFlush(display);
}

// --- Keyboard ---

bool X11Platform::runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                                  std::string& whyNot) {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    whyNot = "cannot open a connection to the X server for the keyboard";
    return false;
  }
  int opcode = 0;
  if (std::string missing = checkXInput(display.get(), opcode); !missing.empty()) {
    whyNot = std::move(missing);
    return false;
  }
  {
    std::lock_guard lock(keyboardWatchesMutex_);
    ++keyboardWatches_;
  }
  KeyTranslator keys(display.get());
  selectRawEvents(display.get(), {XI_RawKeyPress, XI_RawKeyRelease});
  XSync(display.get(), False);

  XEvent event;
  while (waitForEvent(display.get(), event)) {
    if (keys.takeStateEvent(event)) continue;
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      continue;
    }
    const XIRawEvent* raw = rawEventOf(display.get(), event, opcode);
    if (!raw) continue;
    noteServerTime(raw->time);
    const KeyEvent key = keys.translate(raw->detail, raw->evtype == XI_RawKeyPress);
    XFreeEventData(display.get(), &event.xcookie);
    onKey(key);
  }
  // Notified under the lock: once it is released the destructor may go on.
  std::lock_guard lock(keyboardWatchesMutex_);
  --keyboardWatches_;
  keyboardWatchEnded_.notify_all();
  return true;
}

std::string X11Platform::keyName(std::uint32_t scanCode) {
  const std::uint32_t evdevCode = x11::evdevFromScanCode(scanCode);
  if (evdevCode == 0) return {};
  std::lock_guard lock(requestsMutex_);
  Display* display = requests_.get();
  // A new layout is announced by events on this connection; taking them in
  // lets Xlib renew its copy of the keymap.
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  }
  XkbStateRec state{};
  const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
  const KeySym keysym = XkbKeycodeToKeysym(
      display, static_cast<KeyCode>(evdevCode + x11::kFirstEvdevKeycode), group, 0);
  return keysym == NoSymbol ? std::string() : keysymText(keysym);
}

}  // namespace

std::unique_ptr<Platform> createX11Platform(std::string& whyNot) {
  XInitThreads();  // before any other Xlib call: several threads talk to the server
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    whyNot = "DISPLAY is not set: no X display to work on";
    return nullptr;
  }
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    whyNot = std::string("cannot connect to the X server at DISPLAY=") + name;
    return nullptr;
  }
  int opcode = 0;
  if (std::string missing = checkXInput(display.get(), opcode); !missing.empty()) {
    whyNot = std::move(missing);
    return nullptr;
  }
  XSetErrorHandler(ignoreXError);
  XSetIOErrorHandler(endOnLostConnection);
  auto platform = std::make_unique<X11Platform>(std::move(display), opcode);
  if (!platform->watchButtons(whyNot)) return nullptr;
  return platform;
}

}  // namespace norvex
