#include "tests/wine/wine_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/key_codes.h"
#include "platform/platform.h"
#include "tests/support/artifacts.h"
#include "tests/support/desktop_tools.h"
#include "tests/support/panel_view.h"
#include "tests/support/screenshot.h"
#include "tests/support/text_file.h"

namespace norvex::test {
namespace {

const char* const kDesktopSettingsKey = "HKCU\\Control Panel\\Desktop";

std::string exactNameRegex(const std::string& text) {
  std::string regex = "^";
  for (const char c : text) {
    if (std::string(".[]()*+?^$|\\{}").find(c) != std::string::npos) regex += '\\';
    regex += c;
  }
  return regex + "$";
}

// The value of "key=value" in a log line; empty when absent.
std::string field(const std::string& line, const std::string& key) {
  const std::string marker = key + "=";
  std::size_t at = line.find(marker);
  while (at != std::string::npos && at > 0 && line[at - 1] != ' ') at = line.find(marker, at + 1);
  if (at == std::string::npos) return {};
  const std::size_t start = at + marker.size();
  return line.substr(start, line.find(' ', start) - start);
}

// Each thread's scheduler state and where in the kernel it waits: under Wine
// a thread waiting for anything reads its pipe from the server.
std::string threadStates(pid_t pid) {
  std::ostringstream states;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string stat = readTextFile(task.path() / "stat");
    const std::size_t end = stat.rfind(')');
    const char state = end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
    states << ' ' << task.path().filename().string() << ':' << state << ':'
           << readTextFile(task.path() / "wchan");
  }
  return states.str();
}

// Every thread's stack, Linux side, in the file: where a hang inside Wine
// shows (the Windows side's debugger cannot attach to a copy hung in the
// loader). What was done, for the failure message.
std::string keepStacks(pid_t pid, const std::string& path) {
  const RunResult gdb =
      runProgram({"gdb", "-p", std::to_string(pid), "-batch", "-ex", "thread apply all bt"},
                 {.logPath = path}, 60s);
  return gdb.status == 0 ? path : "none (gdb ended with " + std::to_string(gdb.status) + ")";
}

}  // namespace

// Wine sees the whole Unix tree as drive Z:.
std::string windowsPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string windowsProgram(const std::string& relativePath) {
  return std::string(NORVEX_WINDOWS_BUILD) + "/" + relativePath;
}

std::vector<std::string> TargetWindow::logLines() const {
  // One read, and only the lines it saw ended: the game writes while we read,
  // and a second look at the file's end could see a later write than the first.
  const std::string text = readTextFile(logPath_);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<ButtonMessage> TargetWindow::messages() const {
  std::vector<ButtonMessage> messages;
  for (const std::string& line : logLines()) {
    const std::string name = field(line, "msg");
    if (name.empty()) continue;
    messages.push_back({name, field(line, "sent") == "1",
                        std::stoull(field(line, "wparam"), nullptr, 16),
                        std::stoull(field(line, "lparam"), nullptr, 16)});
  }
  return messages;
}

std::vector<ButtonMessage> TargetWindow::sentMessages() const {
  std::vector<ButtonMessage> sent;
  for (const ButtonMessage& m : messages())
    if (m.sent) sent.push_back(m);
  return sent;
}

int TargetWindow::countSent(const std::string& name) const {
  int count = 0;
  for (const ButtonMessage& m : sentMessages()) count += m.name == name;
  return count;
}

int TargetWindow::keyDowns(unsigned virtualKey, bool systemKey) const {
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0x%x", virtualKey);
  int count = 0;
  for (const std::string& line : logLines())
    count += field(line, systemKey ? "syskey" : "key") == wanted;
  return count;
}

bool TargetWindow::active() const {
  bool active = false;
  for (const std::string& line : logLines()) {
    const std::string focus = field(line, "focus");
    if (focus == "activate") active = true;
    if (focus == "deactivate") active = false;
  }
  return active;
}

std::optional<ScreenPoint> TargetWindow::clientOrigin() const {
  for (const std::string& line : logLines()) {
    if (line.rfind("ready", 0) != 0 || field(line, "cx").empty()) continue;
    return ScreenPoint{std::stoi(field(line, "cx")), std::stoi(field(line, "cy"))};
  }
  return std::nullopt;
}

bool TargetWindow::hanging() const {
  const auto lines = logLines();
  return std::any_of(lines.begin(), lines.end(),
                     [](const std::string& line) { return line.rfind("hang ", 0) == 0; });
}

bool TargetWindow::woke() const {
  const auto lines = logLines();
  return std::any_of(lines.begin(), lines.end(),
                     [](const std::string& line) { return line.rfind("woke ", 0) == 0; });
}

std::vector<std::string> TargetWindow::sentSinceWaking() const {
  std::vector<std::string> sent;
  bool awake = false;
  for (const std::string& line : logLines()) {
    awake = awake || line.rfind("woke ", 0) == 0;
    if (awake && field(line, "sent") == "1") sent.push_back(field(line, "msg"));
  }
  return sent;
}

namespace {

// Before any desktop starts, so that a missing cross build says only that.
const std::string& crossBuilt(const std::string& artifacts) {
  for (const char* program : {"app/norvex.exe", "tests/wine/windows/wine_target.exe",
                              "tests/wine/windows/win32_probe.exe"}) {
    if (!std::filesystem::exists(windowsProgram(program)))
      throw std::runtime_error(windowsProgram(program) +
                               " is missing; scripts/build-windows.sh builds it");
  }
  return artifacts;
}

}  // namespace

WineDesktop::WineDesktop(const std::string& artifacts, const std::vector<std::string>& serverArgs,
                         const std::string& prefix)
    : artifacts_(crossBuilt(artifacts)),
      desktop_({.width = kPanelScreenWidth,
                .height = kPanelScreenHeight,
                .serverArgs = serverArgs,
                .logDir = artifacts}) {
  desktop_.useInThisProcess();
  setenv("WINEPREFIX", prefix.empty() ? NORVEX_WINE_PREFIX : prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  // No Mono or Gecko prompts; without XInput, GLFW programs do not crash now
  // and then as they exit; no menu entries or icons of Wine's in the home folder.
  setenv(
      "WINEDLLOVERRIDES",
      "mscoree,mshtml,xinput1_1,xinput1_2,xinput1_3,xinput1_4,xinput9_1_0,winemenubuilder.exe=", 1);
  // No sound server: the program must cope without a sound device.
  setenv("PULSE_SERVER", ("unix:" + artifacts + "/no-sound-server").c_str(), 1);
  // A server left by an earlier test would carry that test's display.
  stopWine();
}

WineDesktop::~WineDesktop() {
  // The prefix is shared with the tests that come after.
  if (scaleSet_) runToEnd("reg", {"delete", kDesktopSettingsKey, "/v", "LogPixels", "/f"});
  stopWine();
}

void WineDesktop::stopWine() {
  const ProcessOptions logged{.logPath = artifacts_ + "/wineserver.log"};
  runProgram({"wineserver", "-k"}, logged);
  runProgram({"wineserver", "-w"}, logged);
}

ChildProcess WineDesktop::run(const std::string& program, const std::vector<std::string>& args,
                              const std::string& logName) {
  std::vector<std::string> argv{"wine", program};
  argv.insert(argv.end(), args.begin(), args.end());
  return ChildProcess(argv, {.logPath = artifacts_ + "/" + logName});
}

std::optional<std::string> WineDesktop::runToEnd(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 std::chrono::milliseconds timeout) {
  static int runs = 0;
  const std::string logName = "run-" + std::to_string(++runs) + ".log";
  ChildProcess process = run(program, args, logName);
  if (process.waitForExit(timeout) != std::optional<int>(0)) return std::nullopt;
  std::ifstream in(artifacts_ + "/" + logName);
  std::stringstream output;
  output << in.rdbuf();
  return output.str();
}

std::optional<TargetWindow> WineDesktop::startTarget(const std::string& title, int x, int y,
                                                     int frameMs, int hangMs) {
  std::string fileName = title;
  for (char& c : fileName)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  const std::string logPath = artifacts_ + "/target-" + fileName + ".log";
  TargetWindow target(title, logPath,
                      run(windowsProgram("tests/wine/windows/wine_target.exe"),
                          {title, windowsPath(logPath), std::to_string(x), std::to_string(y),
                           std::to_string(frameMs), std::to_string(hangMs)},
                          "target-" + fileName + ".out"));
  const bool shown = waitUntil(
      [&] {
        const auto lines = target.logLines();
        const bool ready = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
          return line.rfind("ready", 0) == 0;
        });
        const auto windows = findWindows(exactNameRegex(title), true);
        if (!ready || windows.empty()) return false;
        target.window_ = windows.front();
        const auto rect = windowRect(target.window_);
        if (rect) target.rect_ = *rect;
        return rect.has_value();
      },
      60s);
  if (!shown) return std::nullopt;
  return target;
}

bool WineDesktop::setDisplayScale(int logPixels) {
  scaleSet_ = true;
  const bool set = runToEnd("reg", {"add", kDesktopSettingsKey, "/v", "LogPixels", "/t",
                                    "REG_DWORD", "/d", std::to_string(logPixels), "/f"})
                       .has_value();
  // Wine 10 gives each monitor the DPI that held when Wine first set up the
  // displays, which running reg just did: they are set up again, as a
  // Windows session starts with the user's scale.
  stopWine();
  return set;
}

std::optional<Rect> WineDesktop::trayArea() const {
  // Finding nothing is a failure to xdotool.
  std::istringstream lines(
      runProgram({"xdotool", "search", "--onlyvisible", "--class", "^explorer\\.exe$"}).out);
  std::string window;
  std::getline(lines, window);
  return window.empty() ? std::nullopt : windowRect(window);
}

std::optional<Rect> WineDesktop::trayIconSlot() const {
  const std::optional<Rect> area = trayArea();
  if (!area) return std::nullopt;
  const Rect slot{area->x, area->y, std::min(area->width, area->height), area->height};
  const auto shot = Screenshot::take();
  if (!shot || shot->count(slot, isGreen) == 0) return std::nullopt;
  return slot;
}

// openbox acts on a request to activate only a window it manages, which it
// says in the window's WM_STATE once it has mapped it.
bool WineDesktop::activate(const TargetWindow& target) {
  if (target.active()) return true;
  if (!waitUntil([&] {
        return runProgram({"xprop", "-id", target.window(), "WM_STATE"}).out.find("Normal") !=
               std::string::npos;
      }))
    return false;
  runProgram({"xdotool", "windowactivate", target.window()});
  return waitUntil([&] { return target.active(); });
}

bool WineDesktop::insertHeldByNorvex() {
  return waitUntil(
      [&] {
        const auto said =
            runToEnd(windowsProgram("tests/wine/windows/win32_probe.exe"), {"insert-hotkey"});
        return said && said->rfind("free=0", 0) == 0;
      },
      60s, 200ms);
}

std::optional<ShownPanel> WineDesktop::openPanel(const TargetWindow& focused, ChildProcess& norvex,
                                                 const std::string& norvexLog) {
  std::optional<std::string> window;
  const auto shown = [&] {
    const auto windows = findWindows("^Norvex$", true);
    if (!windows.empty()) window = windows.front();
    return window.has_value();
  };
  // Its keyboard hook is installed once Insert is its hotkey; a key pressed
  // before then would go unseen, as it would on Windows.
  const bool listening = insertHeldByNorvex();
  // Wine sees a key only while one of its windows has the X focus.
  if (listening && (focused.active() || activate(focused))) {
    pressKey("Insert");
    waitUntil([&] { return shown() || !norvex.running(); }, 60s);
  }
  const std::optional<Rect> rect = window ? drawnPanelRect(*window, 60s) : std::nullopt;
  if (rect) return ShownPanel{*window, *rect};

  std::ostringstream why;
  if (const auto status = norvex.waitForExit(0ms))
    why << "norvex ended with status " << *status;
  else if (!listening)
    why << "norvex never took Insert as its hotkey: its keyboard hook is not installed";
  else if (!window)
    why << "no panel after one Insert; the target was "
        << (focused.active() ? "active" : "not active") << " and got "
        << focused.keyDowns(kVkInsert) << " Insert key-downs and "
        << focused.keyDowns(kVkInsert, true) << " with Alt held; the root says "
        << runProgram({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).out << "a hidden panel window "
        << (findWindows("^Norvex$", false).empty() ? "does not exist" : "exists")
        << "; norvex's threads (id:state:wait):" << threadStates(norvex.pid())
        << "; their stacks: " << keepStacks(norvex.pid(), artifacts_ + "/norvex-stacks.txt");
  else
    why << "the panel " << *window << " showed but was not drawn";
  why << "\nnorvex's output:\n" << readTextFile(artifacts_ + "/" + norvexLog);
  ADD_FAILURE() << why.str();
  return std::nullopt;
}

void WineDesktop::pointAt(const TargetWindow& target) {
  moveMouseTo(centreOf(target.rect()));
}

bool WineDesktop::holdOver(const TargetWindow& target, const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout, unsigned physicalButton) {
  pointAt(target);
  // Wine must see the pointer arrive before the button goes down.
  std::this_thread::sleep_for(150ms);
  holdButton(physicalButton);
  const bool held = waitUntil(condition, timeout, 50ms);
  releaseButton(physicalButton);
  return held;
}

}  // namespace norvex::test
