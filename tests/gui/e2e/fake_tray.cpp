// A system tray host for the tests that gives each docked icon a slot of a
// size it is told, however big, as any tray host may.
//   fake_tray <x> <y> <width> <height>
// Its window covers that rectangle of the screen (parts may lie off it), in
// white, from the first icon on. Prints "ready" once it owns the tray
// selection, and "docked" for each icon.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr long kSystemTrayRequestDock = 0;

struct Slot {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

::Window createHostWindow(Display* display, const Slot& slot) {
  XSetWindowAttributes attributes{};
  // Placed and sized exactly as told, past the screen's edges too.
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
  const ::Window host = XCreateWindow(
      display, DefaultRootWindow(display), slot.x, slot.y, slot.width, slot.height, 0,
      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  return host;
}

void dock(Display* display, ::Window host, ::Window icon, const Slot& slot) {
  XReparentWindow(display, icon, host, 0, 0);
  XResizeWindow(display, icon, slot.width, slot.height);
  XMapWindow(display, icon);
  // Only now: until the panel hides, the window would cover it.
  XMapRaised(display, host);
  XFlush(display);
  std::printf("docked\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: fake_tray <x> <y> <width> <height>\n");
    return 2;
  }
  const Slot slot{std::atoi(argv[1]), std::atoi(argv[2]), unsigned(std::atoi(argv[3])),
                  unsigned(std::atoi(argv[4]))};
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const std::string selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  const Atom selection = XInternAtom(display, selectionName.c_str(), False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const ::Window host = createHostWindow(display, slot);
  XSetSelectionOwner(display, selection, host, CurrentTime);
  XSync(display, False);
  if (XGetSelectionOwner(display, selection) != host) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == opcode &&
        event.xclient.data.l[1] == kSystemTrayRequestDock)
      dock(display, host, ::Window(event.xclient.data.l[2]), slot);
  }
}
