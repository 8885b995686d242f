// The benchmarks' stand-in for the game: one window with a given title that
// notes the arrival time of every button event it receives and prints them
// all once its standard input closes, so that printing never delays an event.
//   bench_recorder <title> <x> <y> <width> <height>
// Prints "ready <window> <origin x> <origin y>" once mapped, then at the end
// one line per event: <p|r> <button> <send_event> <monotonic ns>.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Arrival {
  bool press;
  unsigned button;
  bool sent;
  std::int64_t ns;
};

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void setTitle(Display* display, Window window, const std::string& title) {
  XStoreName(display, window, title.c_str());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench_recorder <title> <x> <y> <width> <height>\n");
    return 2;
  }
  const std::string title = argv[1];
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
  const int width = std::atoi(argv[4]), height = std::atoi(argv[5]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bench_recorder: no X display\n");
    return 1;
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width,
                                            height, 0, 0, WhitePixel(display, 0));
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = x;
  hints.y = y;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(display, window, &hints);
  setTitle(display, window, title);
  const long pid = getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(display, window, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XMapWindow(display, window);
  XEvent mapped{};
  do XNextEvent(display, &mapped);
  while (mapped.type != MapNotify);

  int originX = 0, originY = 0;
  Window child = None;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &originX, &originY,
                        &child);
  std::printf("ready %lu %d %d\n", window, originX, originY);
  std::fflush(stdout);

  std::vector<Arrival> arrivals;
  arrivals.reserve(1 << 16);
  for (bool open = true; open;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ButtonPress && event.type != ButtonRelease) continue;
      // The time first: everything after it would count against the sender.
      const std::int64_t ns = monotonicNs();
      arrivals.push_back(
          {event.type == ButtonPress, event.xbutton.button, event.xbutton.send_event != 0, ns});
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    poll(fds, 2, -1);
    char byte = 0;
    if (fds[1].revents && read(STDIN_FILENO, &byte, 1) <= 0) open = false;
  }
  for (const Arrival& a : arrivals)
    std::printf("%c %u %d %lld\n", a.press ? 'p' : 'r', a.button, a.sent ? 1 : 0,
                static_cast<long long>(a.ns));
  XCloseDisplay(display);
  return 0;
}
