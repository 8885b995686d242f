// Figure 4: one poll pass's two title lookups through the X11 backend, with
// 200 other top-level windows open and neither game window among them (both
// walks go to the end), against a walk that asks for each title in turn.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_figures.h"
#include "engine/state/target_policy.h"
#include "platform/linux/x11_platform.h"

namespace norvex::bench {
namespace {

int ignoreError(Display*, XErrorEvent*) {
  return 0;
}

std::vector<Window> managedWindows(Display* display, Atom clientList) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 1 << 16, False, XA_WINDOW,
                     &type, &format, &count, &after, &data);
  std::vector<Window> windows;
  if (data && type == XA_WINDOW) {
    const auto* list = reinterpret_cast<const Window*>(data);
    windows.assign(list, list + count);
  }
  if (data) XFree(data);
  return windows;
}

bool allManaged(Display* display, Atom clientList, const std::vector<Window>& windows) {
  const std::vector<Window> managed = managedWindows(display, clientList);
  const std::set<Window> listed(managed.begin(), managed.end());
  for (const Window window : windows)
    if (!listed.count(window)) return false;
  return true;
}

// The naive walk: the window list, then one request and its answer per window.
bool naiveFind(Display* display, Atom clientList, Atom netWmName, Atom utf8,
               std::string_view titlePart) {
  const std::vector<Window> windows = managedWindows(display, clientList);
  bool found = false;
  for (std::size_t i = 0; i < windows.size() && !found; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long length = 0, after = 0;
    unsigned char* title = nullptr;
    if (XGetWindowProperty(display, windows[i], netWmName, 0, 64, False, utf8, &type, &format,
                           &length, &after, &title) == Success &&
        title) {
      found = std::string_view(reinterpret_cast<const char*>(title), length).find(titlePart) !=
              std::string_view::npos;
      XFree(title);
    } else {
      char* name = nullptr;
      if (XFetchName(display, windows[i], &name) && name) {
        found = std::string_view(name).find(titlePart) != std::string_view::npos;
        XFree(name);
      }
    }
  }
  return found;
}

}  // namespace

int runLookup(int windowCount, int passes) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no X display");
  XSetErrorHandler(ignoreError);
  const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
  const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  std::vector<Window> created;
  for (int i = 0; i < windowCount; ++i) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10 + i % 50,
                                              40 + i % 40, 120, 80, 0, 0, 0);
    const std::string title = "Bench window " + std::to_string(i);
    XStoreName(display, window, title.c_str());
    XChangeProperty(display, window, netWmName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XMapWindow(display, window);
    created.push_back(window);
  }
  XSync(display, False);
  if (!waitUntil([&] { return allManaged(display, clientList, created); }, 60s, 50ms))
    throw std::runtime_error("the window manager did not take all the windows");

  std::string whyNot;
  std::unique_ptr<x11::X11Platform> desktop = x11::openPlatform(whyNot);
  if (!desktop) throw std::runtime_error(whyNot);
  Platform* const platform = desktop.get();
  std::vector<double> backend, naive;
  bool anyFound = false;
  for (int pass = 0; pass < passes; ++pass) {
    std::int64_t start = monotonicNs();
    anyFound |= findWindowByTitle(*platform, "Minecraft 1.7").window != WindowHandle::none;
    anyFound |= findWindowByTitle(*platform, "Lunar Client").window != WindowHandle::none;
    backend.push_back(double(monotonicNs() - start) / 1e6);
    start = monotonicNs();
    anyFound |= naiveFind(display, clientList, netWmName, utf8, "Minecraft 1.7");
    anyFound |= naiveFind(display, clientList, netWmName, utf8, "Lunar Client");
    naive.push_back(double(monotonicNs() - start) / 1e6);
  }
  // Both walks must have gone through every window for the times to compare.
  if (anyFound) throw std::runtime_error("a game window is open: the walks stopped early");
  // The walk sees every window too: a title from the middle is found.
  const std::string middle = "Bench window " + std::to_string(windowCount / 2);
  if (findWindowByTitle(*platform, middle).window == WindowHandle::none ||
      !naiveFind(display, clientList, netWmName, utf8, middle))
    throw std::runtime_error("a walk missed a window");
  printResult("windows", double(managedWindows(display, clientList).size()));
  printResult("backend_median_ms", median(backend));
  printResult("backend_p99_ms", percentile(backend, 99));
  printResult("naive_median_ms", median(naive));
  printResult("naive_p99_ms", percentile(naive, 99));
  printResult("speedup", median(naive) / median(backend));
  desktop.reset();
  XCloseDisplay(display);
  return 0;
}

}  // namespace norvex::bench
