// The stand-in for the game in the end-to-end tests and the benchmarks: one
// window with a given title that reports every mouse button event it receives.
//   test_recorder [--at-end] [title] [x y width height]
// Lines on stdout:
//   ready <window> <origin x> <origin y>
//   <press|release> <button> <send_event> <x> <y> <x_root> <y_root> <state> <monotonic ns>
// "ready" comes once the window is mapped and, with a window manager, listed
// by it. The events follow as they come or, with --at-end, all once standard
// input has closed, so that writing them never delays the next one (the
// benchmarks time them). It ends when its standard input closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/clock.h"

namespace {

struct Received {
  XButtonEvent event;
  std::int64_t ns;
};

void setTitle(Display* display, Window window, const std::string& title) {
  XStoreName(display, window, title.c_str());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
}

void waitUntilMapped(Display* display) {
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) return;
  }
}

std::vector<Window> windowsIn(Display* display, Window root, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> windows;
  if (XGetWindowProperty(display, root, property, 0, 1 << 16, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      type == XA_WINDOW && format == 32) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    windows.assign(ids, ids + count);
  }
  if (data) XFree(data);
  return windows;
}

bool supports(Display* display, Window root, Atom hint) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), 0, 1 << 12,
                         False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const unsigned long*>(data);
    found = std::find(atoms, atoms + count, hint) != atoms + count;
  }
  if (data) XFree(data);
  return found;
}

// A window manager lists a window a moment after mapping it; until then the
// window is not among the desktop's top-level windows. Weston's X window
// manager keeps no list.
void waitUntilListed(Display* display, Window window) {
  const Window root = DefaultRootWindow(display);
  const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
  if (windowsIn(display, root, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False)).empty() ||
      !supports(display, root, clientList))
    return;
  XSelectInput(display, root, PropertyChangeMask);
  for (;;) {
    const std::vector<Window> listed = windowsIn(display, root, clientList);
    if (std::find(listed.begin(), listed.end(), window) != listed.end()) break;
    XEvent event;
    XNextEvent(display, &event);
  }
  XSelectInput(display, root, NoEventMask);
}

void report(const Received& received) {
  const XButtonEvent& event = received.event;
  std::printf("%s %u %d %d %d %d %d %u %lld\n", event.type == ButtonPress ? "press" : "release",
              event.button, event.send_event ? 1 : 0, event.x, event.y, event.x_root, event.y_root,
              event.state, static_cast<long long>(received.ns));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool atEnd = !args.empty() && args.front() == "--at-end";
  if (atEnd) args.erase(args.begin());
  const std::string title = args.empty() ? "Minecraft 1.7.10" : args[0];
  int geometry[4] = {200, 150, 500, 400};
  for (std::size_t i = 0; i < 4 && 1 + i < args.size(); ++i)
    geometry[i] = std::atoi(args[1 + i].c_str());

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "test_recorder: no X display\n");
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, geometry[0], geometry[1], geometry[2],
                                            geometry[3], 0, 0, WhitePixel(display, 0));
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = geometry[0];
  hints.y = geometry[1];
  hints.width = geometry[2];
  hints.height = geometry[3];
  XSetWMNormalHints(display, window, &hints);
  setTitle(display, window, title);
  const long pid = getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(display, window, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XMapWindow(display, window);
  waitUntilMapped(display);
  waitUntilListed(display, window);

  int originX = 0, originY = 0;
  Window child = None;
  XTranslateCoordinates(display, window, root, 0, 0, &originX, &originY, &child);
  std::printf("ready %lu %d %d\n", window, originX, originY);

  std::vector<Received> held;
  if (atEnd) held.reserve(1 << 16);
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ButtonPress && event.type != ButtonRelease) continue;
      // The time first: everything after it would count against the sender.
      const Received received{event.xbutton, norvex::test::monotonicNs()};
      if (atEnd)
        held.push_back(received);
      else
        report(received);
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    poll(fds, 2, -1);
    char byte = 0;
    if (fds[1].revents && read(STDIN_FILENO, &byte, 1) <= 0) break;
  }
  for (const Received& received : held) report(received);
  XCloseDisplay(display);
  return 0;
}
