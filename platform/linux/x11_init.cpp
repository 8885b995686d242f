// The backend's connections: the shared one it is made with, the end of the
// process when the server goes away, and the wait of the watch threads.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/diagnostics.h"
#include "platform/exit_codes.h"
#include "platform/linux/x11_platform.h"

namespace norvex::x11 {
namespace {

// Xlib calls this for a connection that broke, on whichever thread noticed.
int endOnLostConnection(Display* display) {
  exitWithError(kExitLostDisplay, "lost the connection to the X server %s", DisplayString(display));
}

// Without its watch the program would go on deaf to the buttons or the keys.
[[noreturn]] void endOnFailedWatch(const char* watch, int error) {
  exitWithError(kExitWatchFailed, "the watch of the %s failed: waiting for its events: %s", watch,
                std::strerror(error));
}

// Windows vanish between a lookup and the next request; Xlib's default
// handler would end the program over it. Nothing here depends on a request
// succeeding, so asynchronous errors are dropped.
int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

X11Platform::X11Platform(DisplayPtr requests, int xinputOpcode)
    : requests_(std::move(requests)),
      root_(DefaultRootWindow(requests_.get())),
      xinputOpcode_(xinputOpcode) {}

X11Platform::~X11Platform() {
  quitting_.store(true, std::memory_order_relaxed);
  wake_.raise();
  endKeyboardHook();
  buttonChanges_.end();
  if (buttonWatch_.joinable()) buttonWatch_.join();
  endWindowWatch();
  // A keyboard hook still running uses this object until its loop has seen the wake.
  std::unique_lock lock(keyboardHooksMutex_);
  keyboardHookEnded_.wait(lock, [this] { return keyboardHooks_ == 0; });
}

bool X11Platform::waitForEvent(Display* display, XEvent& event, const char* watch) {
  while (!XPending(display)) {
    const WakeFd::Woken woken = wake_.waitFor(ConnectionNumber(display));
    if (woken == WakeFd::Woken::failed) endOnFailedWatch(watch, errno);
    if (woken == WakeFd::Woken::byWake) return false;
  }
  if (quitting_.load(std::memory_order_relaxed)) return false;
  XNextEvent(display, &event);
  return true;
}

bool X11Platform::waitForKeyboardEvent(Display* display, XEvent& event) {
  while (!XPending(display)) {
    const WakeFd::Woken woken = keyboardWake_.waitFor(ConnectionNumber(display));
    if (woken == WakeFd::Woken::failed) endOnFailedWatch("keyboard", errno);
    if (woken == WakeFd::Woken::byWake) return false;
  }
  if (keyboardEnding_.load(std::memory_order_relaxed)) return false;
  XNextEvent(display, &event);
  return true;
}

void X11Platform::endKeyboardHook() {
  keyboardEnding_.store(true, std::memory_order_relaxed);
  keyboardWake_.raise();
}

std::unique_ptr<X11Platform> openPlatform(std::string& whyNot) {
  XInitThreads();  // before any other Xlib call: several threads talk to the server
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    whyNot = "DISPLAY is not set: no X display to work on";
    return nullptr;
  }
  int opcode = 0;
  DisplayPtr display = openXInputDisplay(opcode, whyNot);
  if (!display) return nullptr;
  XSetErrorHandler(ignoreXError);
  XSetIOErrorHandler(endOnLostConnection);
  auto platform = std::make_unique<X11Platform>(std::move(display), opcode);
  if (!platform->startWatches(whyNot)) return nullptr;
  return platform;
}

bool X11Platform::startWatches(std::string& whyNot) {
  return watchButtons(whyNot) && watchWindows(whyNot);
}

}  // namespace norvex::x11
