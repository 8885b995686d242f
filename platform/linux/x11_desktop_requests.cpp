// One copy per user and display: the running copy owns a selection on the
// display through a connection of its own, which it keeps until it ends; the
// X server gives the selection up with the connection, even after a crash.
// SIGTERM and SIGINT are read from a signalfd beside that connection, so a
// signal ends the program as closing the panel does.
#include "platform/linux/x11_desktop_requests.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/diagnostics.h"
#include "platform/linux/x11_util.h"

namespace norvex::x11 {
namespace {

constexpr const char* kShowPanelMessage = "_NORVEX_SHOW_PANEL";

// Per user: two people may share one display.
std::string runningSelectionName() {
  return "_NORVEX_RUNNING_U" + std::to_string(getuid());
}

sigset_t endSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

class X11DesktopRequests final : public DesktopRequests {
 public:
  X11DesktopRequests() {
    const sigset_t signals = endSignals();
    pthread_sigmask(SIG_BLOCK, &signals, &previousMask_);
    signals_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals_ < 0)
      report(Severity::warning, "SIGTERM and SIGINT will not end the program in order: %s",
             std::strerror(errno));
  }

  ~X11DesktopRequests() override {
    if (signals_ >= 0) close(signals_);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }

  InstanceClaim claimInstance() override;
  DesktopRequest waitForRequest() override;

  void stopListening() override {
    stopping_.store(true, std::memory_order_relaxed);
    wake_.raise();
  }

 private:
  // A later copy's message, if one has arrived on the claim's connection.
  bool takeShowPanel();

  DisplayPtr display_;  // the claim's own; null when no copy could be looked for
  Atom showPanelMessage_ = None;
  int signals_ = -1;
  sigset_t previousMask_{};
  const WakeFd wake_;
  std::atomic<bool> stopping_{false};
};

InstanceClaim X11DesktopRequests::claimInstance() {
  display_.reset(XOpenDisplay(nullptr));
  if (!display_) {
    report(Severity::warning, "cannot look for another running copy: no X display");
    return InstanceClaim::claimed;
  }
  Display* display = display_.get();
  const std::string selectionName = runningSelectionName();
  const std::vector<Atom> atoms = internAtoms(display, {selectionName.c_str(), kShowPanelMessage});
  const Atom selection = atoms[0];
  showPanelMessage_ = atoms[1];
  const ::Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, 0);
  // Two copies started at the same moment must not both find the selection free.
  XGrabServer(display);
  const ::Window owner = XGetSelectionOwner(display, selection);
  if (owner == None) XSetSelectionOwner(display, selection, window, CurrentTime);
  XUngrabServer(display);
  if (owner != None) {
    sendClientMessage(display, owner, NoEventMask, owner, showPanelMessage_, {});
    display_.reset();  // flushes the request first
    return InstanceClaim::alreadyRunning;
  }
  XSync(display, False);
  return InstanceClaim::claimed;
}

bool X11DesktopRequests::takeShowPanel() {
  if (!display_) return false;
  while (XPending(display_.get())) {
    XEvent event;
    XNextEvent(display_.get(), &event);
    if (event.type == ClientMessage && event.xclient.message_type == showPanelMessage_) return true;
  }
  return false;
}

DesktopRequest X11DesktopRequests::waitForRequest() {
  for (;;) {
    if (stopping_.load(std::memory_order_relaxed)) return DesktopRequest::stopped;
    if (takeShowPanel()) return DesktopRequest::showPanel;
    pollfd fds[3] = {{wake_.fd(), POLLIN, 0},
                     {signals_, POLLIN, 0},
                     {display_ ? ConnectionNumber(display_.get()) : -1, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      // Nothing more can be heard; the panel still closes as ever.
      report(Severity::warning, "no longer listening for later copies: %s", std::strerror(errno));
      wake_.waitFor(-1);
      return DesktopRequest::stopped;
    }
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo signal{};
      if (read(signals_, &signal, sizeof signal) == sizeof signal) return DesktopRequest::end;
    }
  }
}

}  // namespace

std::unique_ptr<DesktopRequests> makeDesktopRequests() {
  return std::make_unique<X11DesktopRequests>();
}

}  // namespace norvex::x11
