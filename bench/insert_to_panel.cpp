// From the first Insert to the panel on the screen, as a user waits for it:
// the time between the X server's report of the Insert key-down and the map
// of the window named "Norvex", both read from one connection of this
// program's own, on the Linux program (Xvfb and openbox) and on the Windows
// build under Wine, each started afresh per run.
//   norvex_insert_to_panel [--repeat N] [--work DIR] [--only x11|wine]
//                          [--program NORVEX] [--windows-program NORVEX.EXE]
// Measures this build's programs unless others are named (an earlier build's,
// for a before and after). Needs the cross build of scripts/build-windows.sh
// (build/mingw) for Wine.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/test_desktop.h"
#include "tests/wine/wine_desktop.h"

namespace norvex::bench {
namespace {

// Windows come and go while they are looked at; a request about one that
// has gone is no fault here.
int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

// Watches the X server in $DISPLAY, from before the key is pressed.
class PanelAppearance {
 public:
  PanelAppearance() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("cannot open the display");
    XSetErrorHandler(ignoreXError);
    int event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xinput_, &event, &error))
      throw std::runtime_error("no XInput");
    const Window root = DefaultRootWindow(display_);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display_, root, &mask, 1);
    XSelectInput(display_, root, SubstructureNotifyMask);
    watchWindowsMadeEarlier(root);
    insert_ = XKeysymToKeycode(display_, XStringToKeysym("Insert"));
    XSync(display_, False);
  }
  ~PanelAppearance() { XCloseDisplay(display_); }
  PanelAppearance(const PanelAppearance&) = delete;
  PanelAppearance& operator=(const PanelAppearance&) = delete;

  // Milliseconds from the Insert key-down to the panel's map; throws when
  // either does not come within the time.
  double waitMs(std::chrono::milliseconds timeout) {
    const std::int64_t end = monotonicNs() + std::chrono::nanoseconds(timeout).count();
    while (!shownNs_) {
      while (XPending(display_)) handle();
      if (shownNs_) break;
      const std::int64_t left = end - monotonicNs();
      if (left <= 0) throw std::runtime_error(insertNs_ ? "no panel" : "no Insert seen");
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, int(left / 1'000'000) + 1);
    }
    if (!insertNs_) throw std::runtime_error("the panel came before Insert");
    return double(*shownNs_ - *insertNs_) / 1e6;
  }

 private:
  void handle() {
    XEvent event;
    XNextEvent(display_, &event);
    const std::int64_t now = monotonicNs();
    if (event.type == GenericEvent && event.xcookie.extension == xinput_ &&
        XGetEventData(display_, &event.xcookie)) {
      const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
      if (event.xcookie.evtype == XI_RawKeyPress && raw->detail == insert_ && !insertNs_)
        insertNs_ = now;
      XFreeEventData(display_, &event.xcookie);
      return;
    }
    if (event.type == CreateNotify) {
      // Its own map is reported to it; it may have happened already.
      const Window window = event.xcreatewindow.window;
      XSelectInput(display_, window, StructureNotifyMask | PropertyChangeMask);
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable)
        noteMapped(window, now);
    } else if (event.type == MapNotify) {
      noteMapped(event.xmap.window, now);
    } else if (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NAME) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, event.xproperty.window, &attributes) &&
          attributes.map_state == IsViewable)
        noteMapped(event.xproperty.window, now);
    }
  }

  // The program makes its panel hidden at its start: its map, not its
  // creation, is what the user sees. A window not yet mapped is still the root's child.
  void watchWindowsMadeEarlier(Window root) {
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, root, &rootReturn, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i)
      XSelectInput(display_, children[i], StructureNotifyMask | PropertyChangeMask);
    if (children) XFree(children);
  }

  void noteMapped(Window window, std::int64_t now) {
    char* name = nullptr;
    if (XFetchName(display_, window, &name) && name) {
      if (std::string(name) == "Norvex" && !shownNs_) shownNs_ = now;
      XFree(name);
    }
  }

  Display* const display_;
  int xinput_ = 0;
  KeyCode insert_ = 0;
  std::optional<std::int64_t> insertNs_;
  std::optional<std::int64_t> shownNs_;
};

struct Programs {
  std::string x11 = norvexPath();
  std::string windows = test::windowsProgram("app/norvex.exe");
};

double measureX11(const std::string& artifacts, const std::string& program) {
  test::TestDesktop desktop({.logDir = artifacts});
  desktop.useInThisProcess();
  ChildProcess norvex({program}, {.logPath = artifacts + "/norvex.log"});
  if (!waitUntil([&] { return test::keyboardHookListens(norvex.pid()); }, 30s))
    throw std::runtime_error("the keyboard hook never listened");
  PanelAppearance appearance;
  test::pressKey("Insert");
  const double ms = appearance.waitMs(30s);
  norvex.stop();
  return ms;
}

double measureWine(const std::string& artifacts, const std::string& prefix,
                   const std::string& program) {
  test::WineDesktop wine(artifacts, {}, prefix);
  auto game = wine.startTarget("Minecraft 1.7.10", 10, 300);
  if (!game || !wine.activate(*game))
    throw std::runtime_error("the game's stand-in did not come up");
  ChildProcess norvex = wine.run(program, {}, "norvex.log");
  if (!wine.insertHeldByNorvex()) throw std::runtime_error("the keyboard hook never listened");
  PanelAppearance appearance;
  test::pressKey("Insert");
  const double ms = appearance.waitMs(60s);
  norvex.stop();
  return ms;
}

void print(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const double median = values[values.size() / 2];
  std::printf("%-36s median %7.1f ms  min %7.1f  max %7.1f  (%zu runs)  goal < 100%s\n", what,
              median, values.front(), values.back(), values.size(), median < 100 ? "" : " !");
}

int run(int repeat, const std::string& workDir, const std::string& only, const Programs& programs) {
  std::vector<double> x11, wine;
  const std::string artifacts = workDir + "/run";
  const std::string prefix = workDir + "/prefix";
  if (only != "x11" && runProgram({"bash", "tests/wine/make_prefix.sh", prefix}).status != 0)
    throw std::runtime_error("no Wine prefix (run from the source tree)");
  for (int i = 1; i <= repeat; ++i) {
    std::fprintf(stderr, "insert to panel: run %d of %d\n", i, repeat);
    std::filesystem::remove_all(artifacts);
    std::filesystem::create_directories(artifacts);
    if (only != "wine") x11.push_back(measureX11(artifacts, programs.x11));
    if (only != "x11") wine.push_back(measureWine(artifacts, prefix, programs.windows));
  }
  if (only != "x11") runProgram({"bash", "tests/wine/make_prefix.sh", "--stop", prefix});
  std::printf("From the Insert key-down to the panel's map, as the X server reports both\n");
  std::printf("programs: %s, %s\n", programs.x11.c_str(), programs.windows.c_str());
  if (!x11.empty()) print("Linux program (Xvfb, openbox)", x11);
  if (!wine.empty()) print("Windows build under Wine", wine);
  return 0;
}

}  // namespace
}  // namespace norvex::bench

int main(int argc, char** argv) {
  int repeat = 10;
  std::string workDir = "build/insert-to-panel", only;
  norvex::bench::Programs programs;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--repeat")
      repeat = std::atoi(argv[i + 1]);
    else if (name == "--work")
      workDir = argv[i + 1];
    else if (name == "--only")
      only = argv[i + 1];
    else if (name == "--program")
      programs.x11 = std::filesystem::absolute(argv[i + 1]);
    else if (name == "--windows-program")
      programs.windows = std::filesystem::absolute(argv[i + 1]);
  }
  if (argc % 2 == 0 || repeat < 1 || (!only.empty() && only != "x11" && only != "wine")) {
    std::fprintf(stderr,
                 "usage: norvex_insert_to_panel [--repeat N] [--work DIR] [--only x11|wine] "
                 "[--program NORVEX] [--windows-program NORVEX.EXE]\n");
    return 2;
  }
  try {
    return norvex::bench::run(repeat, std::filesystem::absolute(workDir), only, programs);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "norvex_insert_to_panel: %s\n", error.what());
    return 1;
  }
}
