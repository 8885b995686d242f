// One copy per user and display: the running copy owns a selection on the
// display through a connection of its own, which it keeps until the process
// ends; the X server gives the selection up with the connection, even after a crash.
#include "platform/x11/x11_single_instance.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/diagnostics.h"
#include "platform/x11/x11_util.h"

namespace norvex::x11 {
namespace {

constexpr const char* kBringForwardMessage = "_NORVEX_BRING_FORWARD";

// Per user: two people may share one display.
std::string runningSelectionName() {
  return "_NORVEX_RUNNING_U" + std::to_string(getuid());
}

// Hears later copies for the rest of the process's life.
void runInstanceThread(Display* display, Atom bringForward,
                       const std::function<void()>& onLaterCopy) {
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == bringForward) onLaterCopy();
  }
}

}  // namespace

InstanceClaim claimInstance(Platform& platform, std::function<void()> onLaterCopy) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    report(Severity::warning, "cannot look for another running copy: no X display");
    return InstanceClaim::claimed;
  }
  const std::string selectionName = runningSelectionName();
  const std::vector<Atom> atoms =
      internAtoms(display, {selectionName.c_str(), kBringForwardMessage});
  const Atom selection = atoms[0], bringForward = atoms[1];
  const ::Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, 0);
  // Two copies started at the same moment must not both find the selection free.
  XGrabServer(display);
  const ::Window owner = XGetSelectionOwner(display, selection);
  if (owner == None) XSetSelectionOwner(display, selection, window, CurrentTime);
  XUngrabServer(display);
  if (owner != None) {
    sendClientMessage(display, owner, NoEventMask, owner, bringForward, {});
    XCloseDisplay(display);  // flushes the request first
    return InstanceClaim::alreadyRunning;
  }
  XSync(display, False);
  platform
      .startThread("InstanceThread",
                   [display, bringForward, onLaterCopy = std::move(onLaterCopy)] {
                     runInstanceThread(display, bringForward, onLaterCopy);
                   })
      .detach();
  return InstanceClaim::claimed;
}

}  // namespace norvex::x11
