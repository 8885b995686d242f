#pragma once

// Windows programs under Wine on a throw-away X desktop: the test desktop,
// this test run's Wine prefix, and wine_target.exe, the game's stand-in, with
// the mouse messages it logged.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/panel_view.h"
#include "tests/support/rect.h"
#include "tests/support/test_desktop.h"

namespace norvex::test {

// Where the cross build puts the Windows programs.
std::string windowsProgram(const std::string& relativePath);
// The path as Wine's programs name it (its Z: drive).
std::string windowsPath(const std::string& unixPath);

struct ButtonMessage {
  std::string name;   // "WM_LBUTTONDOWN", "WM_LBUTTONUP", "WM_RBUTTONDOWN", "WM_RBUTTONUP"
  bool sent = false;  // through SendMessage from another thread: the clicker's, not the X server's
  std::uint64_t wParam = 0;
  std::uint64_t lParam = 0;
};

// One running wine_target.exe.
class TargetWindow {
 public:
  TargetWindow(std::string title, std::string logPath, ChildProcess process)
      : title_(std::move(title)), logPath_(std::move(logPath)), process_(std::move(process)) {}

  const std::string& title() const { return title_; }
  const std::string& window() const { return window_; }
  const Rect& rect() const { return rect_; }

  // Everything the window logged so far, in order.
  std::vector<ButtonMessage> messages() const;
  std::vector<ButtonMessage> sentMessages() const;
  int countSent(const std::string& name) const;
  // Wine itself has made the window the active one.
  bool active() const;
  // Where its client area's top-left corner is on the screen, as it said when ready.
  std::optional<ScreenPoint> clientOrigin() const;
  // It has gone into the sent message it hangs in (started with a hang).
  bool hanging() const;
  // It has come back from that hang; the names of the sent messages since.
  bool woke() const;
  std::vector<std::string> sentSinceWaking() const;
  // How many key-downs of this virtual key Wine has given the window: plain
  // ones, or system ones (with Alt held).
  int keyDowns(unsigned virtualKey, bool systemKey = false) const;

 private:
  friend class WineDesktop;
  std::vector<std::string> logLines() const;

  std::string title_;
  std::string logPath_;
  ChildProcess process_;
  std::string window_;  // X window id
  Rect rect_;
};

class WineDesktop {
 public:
  // Starts the desktop; Wine starts with the first program.
  // Throws when the desktop does not come up.
  // Wine runs in the tests' shared prefix unless another is named.
  explicit WineDesktop(const std::string& artifacts,
                       const std::vector<std::string>& serverArgs = {},
                       const std::string& prefix = "");
  // Ends every Wine process of the prefix, then the desktop.
  ~WineDesktop();

  const std::string& artifacts() const { return artifacts_; }

  // `wine <program> <args...>`, its output in <artifacts>/<logName>.
  ChildProcess run(const std::string& program, const std::vector<std::string>& args,
                   const std::string& logName);
  // Runs to its end; its output, or empty when it does not end in time.
  std::optional<std::string> runToEnd(const std::string& program,
                                      const std::vector<std::string>& args,
                                      std::chrono::milliseconds timeout = 60s);

  // A 300 x 200 target window at this screen position once it is shown. With
  // a frame length it reads its queue only once per frame, as a game does;
  // with a hang, its first sent button message keeps it that long.
  std::optional<TargetWindow> startTarget(const std::string& title, int x, int y, int frameMs = 0,
                                          int hangMs = 0);
  // Gives the target the focus and waits until Wine has it active.
  bool activate(const TargetWindow& target);

  // The display scale that Windows programs started from now on see, as
  // Windows keeps a user's custom scaling: LogPixels, the scale times 96.
  // Back to 100 % when the desktop ends. False when the registry refused it.
  bool setDisplayScale(int logPixels);

  // Whether norvex holds Insert as its hotkey within a minute: its keyboard
  // hook is installed then, and the first Insert is its.
  bool insertHeldByNorvex();
  // Once norvex's hook is installed, types Insert once into the focused
  // target, then waits until the panel shows and is drawn. Without a panel,
  // adds a test failure that says what was seen, norvex's output
  // (<artifacts>/<norvexLog>) included.
  std::optional<ShownPanel> openPanel(const TargetWindow& focused, ChildProcess& norvex,
                                      const std::string& norvexLog);

  // Wine's own tray window, shown while it holds an icon (no X tray runs
  // here): explorer.exe's visible window, which Wine 8 names "Wine System
  // Tray" and Wine 10 leaves unnamed.
  std::optional<Rect> trayArea() const;
  // The first icon's slot in it, while that shows the program's green icon.
  std::optional<Rect> trayIconSlot() const;

  // Puts the pointer on the centre of the target.
  void pointAt(const TargetWindow& target);
  // Holds a physical button (the left by default) over the centre of the
  // target until the condition holds or the time is up; true when it held.
  bool holdOver(const TargetWindow& target, const std::function<bool()>& condition,
                std::chrono::milliseconds timeout, unsigned physicalButton = 1);

 private:
  void stopWine();

  std::string artifacts_;
  TestDesktop desktop_;
  bool scaleSet_ = false;
};

}  // namespace norvex::test
