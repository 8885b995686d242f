/*
 * Provides Xlib helpers shared across the backend: opening a connection (optionally requiring
 * XInput 2.2), selecting XInput events on the root, unwrapping raw events, interning atoms, and
 * sending ClientMessages and synthetic button events. The open functions signal failure by
 * returning null and writing a reason to whyNot, which they leave untouched on success. WakeFd
 * wraps an eventfd: one thread raises it, and another's poll on its X connection wakes.
 */
#include "platform/linux/x11_util.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace norvex::x11 {
namespace {

constexpr int kXInputMajor = 2;
constexpr int kXInputMinor = 2;

// Empty when the connection speaks XInput 2.2; otherwise what is missing.
std::string checkXInput(Display* display, int& opcode) {
  int event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
    return "the X server has no XInput extension (XInput 2.2 is needed)";
  // XIQueryVersion takes the client's version in and hands back the server's.
  int major = kXInputMajor, minor = kXInputMinor;
  // Versions are compared as major*100+minor: a server offering 2.1 gives 201, less than 202, and
  // is refused.
  if (XIQueryVersion(display, &major, &minor) != Success ||
      major * 100 + minor < kXInputMajor * 100 + kXInputMinor)
    return "the X server offers XInput " + std::to_string(major) + "." + std::to_string(minor) +
           ", XInput 2.2 is needed";
  return {};
}

}  // namespace

DisplayPtr openDisplay(std::string& whyNot) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    // With DISPLAY unset, the reason ends with an empty name.
    whyNot = std::string("cannot connect to the X server at DISPLAY=") + (name ? name : "");
  }
  return display;
}

DisplayPtr openXInputDisplay(int& xinputOpcode, std::string& whyNot) {
  DisplayPtr display = openDisplay(whyNot);
  if (!display) return nullptr;
  // On failure, the local DisplayPtr closes the connection as it goes out of scope.
  if (std::string missing = checkXInput(display.get(), xinputOpcode); !missing.empty()) {
    whyNot = std::move(missing);
    return nullptr;
  }
  return display;
}

void selectXInputEvents(Display* display, std::initializer_list<int> types) {
  // Sized for every XInput event type and zeroed, so only the listed types are selected.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  for (int type : types) XISetMask(bits, type);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

const XIRawEvent* rawEventOf(Display* display, XEvent& event, int xinputOpcode) {
  XGenericEventCookie& cookie = event.xcookie;
  if (cookie.type != GenericEvent || cookie.extension != xinputOpcode) return nullptr;
  // The fetched data stays attached to the cookie; Xlib expects XFreeEventData once the caller is
  // done with it.
  if (!XGetEventData(display, &cookie)) return nullptr;
  return static_cast<const XIRawEvent*>(cookie.data);
}

std::vector<Atom> internAtoms(Display* display, std::initializer_list<const char*> names) {
  std::vector<char*> writableNames;
  // Xlib's prototype wants writable strings; it never writes to them.
  for (const char* name : names) writableNames.push_back(const_cast<char*>(name));
  std::vector<Atom> atoms(names.size(), None);
  // With only_if_exists False, every name gets an atom, created if needed.
  XInternAtoms(display, writableNames.data(), int(writableNames.size()), False, atoms.data());
  return atoms;
}

void sendClientMessage(Display* display, ::Window destination, long eventMask, ::Window window,
                       Atom type, const std::array<long, 5>& data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, destination, False, eventMask, &event);
}

void sendFakeButton(Display* display, const FakeButton& fake) {
  XEvent event{};
  XButtonEvent& button = event.xbutton;
  button.type = fake.press ? ButtonPress : ButtonRelease;
  button.display = display;
  button.window = fake.window;
  button.root = fake.root;
  button.subwindow = None;
  button.time = fake.time;
  button.x = fake.x;
  button.y = fake.y;
  button.x_root = fake.rootX;
  button.y_root = fake.rootY;
  // Example: a release of Button3 reports Button1Mask<<2, which is Button3Mask; a press reports no
  // buttons down.
  button.state = fake.press ? 0 : Button1Mask << (fake.button - Button1);
  button.button = fake.button;
  button.same_screen = True;
  XSendEvent(display, fake.window, False, fake.press ? ButtonPressMask : ButtonReleaseMask, &event);
}

// If eventfd fails, fd_ is -1 and valid() is false; the nonblocking flag keeps raise and clear
// from ever blocking.
WakeFd::WakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeFd::~WakeFd() {
  if (valid()) close(fd_);
}

// Adds 1 to the counter; several raises before a clear coalesce into a single wake, since one read
// empties it.
void WakeFd::raise() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(fd_, &one, sizeof one);
}

void WakeFd::clear() const {
  std::uint64_t count = 0;
  // When nothing was raised, the nonblocking read just fails with EAGAIN.
  [[maybe_unused]] const auto taken = read(fd_, &count, sizeof count);
}

void WakeFd::sleepUntilRaised() const {
  // Only when no wake-up can be waited for.
  constexpr std::chrono::milliseconds kWithoutWakeRecheck{100};
  // poll ignores a negative descriptor, so waitFor(-1) waits on the wake alone.
  if (valid() && waitFor(-1) != Woken::failed)
    clear();
  else
    std::this_thread::sleep_for(kWithoutWakeRecheck);
}

WakeFd::Woken WakeFd::waitFor(int connection, int timeoutMs) const {
  pollfd fds[2] = {{connection, POLLIN, 0}, {fd_, POLLIN, 0}};
  for (;;) {
    const int ready = poll(fds, 2, timeoutMs);
    if (ready == 0) return Woken::timedOut;
    // When both are ready, the wake is reported.
    if (ready > 0) return fds[1].revents ? Woken::byWake : Woken::byConnection;
    // An interrupted poll restarts with the full timeout again.
    if (errno != EINTR) return Woken::failed;
  }
}

}  // namespace norvex::x11
