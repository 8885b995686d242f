// The Windows side of the main window: a subclassed window procedure that
// turns a minimised window into a tray icon, brings it back from the tray,
// puts the icon back when Explorer restarts, offers "Exit" in the tray menu,
// lets the top strip drag the window, and brings the panel forward when a
// second copy starts.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// Need windows.h first.
#include <shellapi.h>
#include <windowsx.h>

#include <optional>
#include <utility>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "platform/win32/win32_desktop_requests.h"
#include "platform/win32/win32_late_calls.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_rules.h"
#include "platform/win32/win32_tray_icon.h"
#include "platform/win32/win32_window_shell.h"
#include "resources/resource_ids.h"

namespace norvex::win32 {
namespace {

constexpr UINT kTrayCallbackMessage = WM_USER + 0x100;
// Posted to the window to show the panel on the GUI thread.
constexpr UINT kShowPanelMessage = WM_APP + 1;
// Broadcast by Explorer when it (re)creates the taskbar: icons added before are gone.
constexpr const wchar_t* kTaskbarCreatedMessageName = L"TaskbarCreated";

class Win32WindowShell;

// The window procedure must be a plain function; it finds its shell in a
// property of the window.
constexpr const wchar_t* kShellProperty = L"Norvex.WindowShell";

LRESULT CALLBACK forwardWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A registered message is 0 when registering failed; 0 is WM_NULL, which must not match it.
bool isRegistered(UINT message, UINT registered) {
  return registered != 0 && message == registered;
}

// The small (title bar, tray) and large (Alt+Tab) icon sides at a window's DPI.
struct IconSides {
  int small = 0;
  int large = 0;
};

// Windows 10 1607 and later know each window's DPI; before that the system
// metrics already follow the one system DPI. No window: the system's sides.
IconSides iconSidesFor(HWND hwnd) {
  using GetDpiForWindowFn = UINT WINAPI(HWND);
  using GetSystemMetricsForDpiFn = int WINAPI(int, UINT);
  const auto dpiForWindow = lateFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  const auto metricsForDpi =
      lateFunction<GetSystemMetricsForDpiFn>(L"user32.dll", "GetSystemMetricsForDpi");
  const UINT dpi = hwnd && dpiForWindow ? dpiForWindow(hwnd) : 0;
  if (dpi != 0 && metricsForDpi)
    return {metricsForDpi(SM_CXSMICON, dpi), metricsForDpi(SM_CXICON, dpi)};
  return {GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CXICON)};
}

// The tray draws at the taskbar's DPI, which need not be the panel's monitor's.
int trayIconSide() {
  return iconSidesFor(FindWindowW(L"Shell_TrayWnd", nullptr)).small;
}

// The program's icon drawn at this side. LoadIconWithScaleDown (common
// controls 6) shrinks the next larger image, which looks sharper than
// LoadImage's stretch of the nearest one. The caller destroys it.
using LoadIconWithScaleDownFn = HRESULT WINAPI(HINSTANCE, PCWSTR, int, int, HICON*);

// Looked up once per window.
LoadIconWithScaleDownFn* findLoadIconWithScaleDown() {
  return lateFunction<LoadIconWithScaleDownFn>(L"comctl32.dll", "LoadIconWithScaleDown");
}

HICON loadProgramIcon(int side, LoadIconWithScaleDownFn* scaleDown) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  const PCWSTR name = MAKEINTRESOURCEW(NORVEX_RESOURCE_ICON_GROUP);
  HICON icon = nullptr;
  if (scaleDown && SUCCEEDED(scaleDown(module, name, side, side, &icon))) return icon;
  return static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
}

class Win32WindowShell final : public WindowShell {
 public:
  Win32WindowShell(GLFWwindow* window, Win32Platform& platform)
      : window_(window),
        hwnd_(glfwGetWin32Window(window)),
        platform_(platform),
        scaleDown_(findLoadIconWithScaleDown()),
        taskbarCreatedMessage_(RegisterWindowMessageW(kTaskbarCreatedMessageName)) {
    SetPropW(hwnd_, kShellProperty, this);
    previousWindowProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(forwardWindowProc)));
    setWindowIcons();
    letThroughFromLowerRights();
    trayMenu_ = CreatePopupMenu();
    AppendMenuA(trayMenu_, MF_STRING, kTrayExitCommand, "Exit");
  }

  WindowHandle handle() const override {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(hwnd_));
  }

  bool isForeground() override {
    return IsWindowVisible(hwnd_) && platform_.foregroundWindow() == handle();
  }

  void show() override { glfwShowWindow(window_); }

  // Our own window, not whatever is in front: the button may be pressed
  // through an injected click while another window has the focus.
  void minimizeToTray() override {
    showWindow(SW_MINIMIZE);
    if (IsIconic(hwnd_)) hideInTray();
  }

  void requestQuit() override { PostQuitMessage(0); }

  // Tray and menu events arrive on the GUI thread already, inside the event pump.
  void applyPendingRequests() override {}

  // The window procedure carries it out on the GUI thread.
  void showPanelLater() override { PostMessageW(hwnd_, kShowPanelMessage, 0, 0); }

  // GLFW takes a close request as the close flag, which ends the frame loop.
  void quitLater() override { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

  ~Win32WindowShell() override {
    removeTrayIcon();
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousWindowProc_));
    RemovePropW(hwnd_, kShellProperty);
    // The window outlives the shell: it lets go of the icons before they go.
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, 0);
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, 0);
    destroyIcons();
    if (trayMenu_) DestroyMenu(trayMenu_);
  }

  LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    handleTrayAndMenu(message, wParam, lParam);
    if (message == kShowPanelMessage) {
      showPanel();
      return 0;
    }
    // The system ends the process soon after this returns: the program's
    // end is asked for now, as a signal would.
    if (message == WM_ENDSESSION && wParam) platform_.requestProgramEnd();
    const bool minimised = GetWindowLongA(hwnd, GWL_STYLE) & WS_MINIMIZE;
    if (!minimised) keptOnTaskbar_ = false;
    if (!changingShowState_ && minimised && !keptOnTaskbar_) hideInTray();

    // The taskbar button and Alt+Space minimise as the panel's own button does.
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE) {
      minimizeToTray();
      return 0;
    }
    if (message == WM_NCHITTEST) return hitTestDragStrip(hwnd, message, wParam, lParam);
    if (message == WM_DPICHANGED) {
      // GLFW resizes the window and tells the panel; the icons follow here.
      const LRESULT result = CallWindowProcW(previousWindowProc_, hwnd, message, wParam, lParam);
      setWindowIcons();
      return result;
    }
    return CallWindowProcW(previousWindowProc_, hwnd, message, wParam, lParam);
  }

 private:
  // At the window's DPI; again whenever it changes.
  void setWindowIcons() {
    const IconSides sides = iconSidesFor(hwnd_);
    const HICON oldSmall = smallIcon_, oldLarge = largeIcon_;
    smallIcon_ = loadProgramIcon(sides.small, scaleDown_);
    largeIcon_ = loadProgramIcon(sides.large, scaleDown_);
    const HICON fallback = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_WINLOGO));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(smallIcon_ ? smallIcon_ : fallback));
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(largeIcon_ ? largeIcon_ : fallback));
    if (oldSmall) DestroyIcon(oldSmall);
    if (oldLarge) DestroyIcon(oldLarge);
  }

  void destroyIcons() {
    for (HICON* icon : {&smallIcon_, &largeIcon_, &trayIcon_}) {
      if (*icon) DestroyIcon(*icon);
      *icon = nullptr;
    }
  }

  // Run as administrator (to click an elevated game), the window would not
  // hear Explorer, which runs without: neither the tray icon's clicks nor a
  // restarted taskbar.
  void letThroughFromLowerRights() {
    for (const UINT message : {kTrayCallbackMessage, taskbarCreatedMessage_})
      if (message != 0) ChangeWindowMessageFilterEx(hwnd_, message, MSGFLT_ALLOW, nullptr);
  }

  NOTIFYICONDATAW trayRecord() const {
    NOTIFYICONDATAW record = {};
    record.cbSize = sizeof record;
    record.hWnd = hwnd_;
    record.uID = kTrayIconId;
    return record;
  }

  void handleTrayAndMenu(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTrayCallbackMessage) {
      // Version 4 puts the event in the low word and, for mouse events, the
      // pointer's place in wParam.
      const UINT event = trayVersion4_ ? LOWORD(lParam) : UINT(lParam);
      if (trayVersion4_) {
        menuSource_.seen(event);
        if (event == WM_RBUTTONUP) rightClickAt_ = {GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)};
      }
      switch (win32::trayActionFor(event, trayVersion4_)) {
        case win32::TrayAction::restore:
          restoreFromTray();
          break;
        case win32::TrayAction::openMenu:
          showTrayMenu(trayVersion4_ && menuSource_.openedByKeyboard());
          break;
        case win32::TrayAction::none:
          break;
      }
    } else if (isRegistered(message, taskbarCreatedMessage_) && trayIconShown_) {
      keepTrayIconOnNewTaskbar();
    }
  }

  // Explorer restarted (the icon is gone) or the taskbar's scale changed (the
  // icon lives on and wants an image at the new size).
  void keepTrayIconOnNewTaskbar() {
    const HICON old = loadTrayIcon();
    for (win32::TaskbarStep step = win32::TaskbarStep::modify; step != win32::TaskbarStep::done;) {
      bool worked = true;
      if (step == win32::TaskbarStep::modify) worked = modifyTrayIcon();
      if (step == win32::TaskbarStep::add) worked = addTrayIcon();
      if (step == win32::TaskbarStep::restorePanel) restoreFromTray();
      step = win32::nextTaskbarStep(step, worked);
    }
    // Only once the tray shows the new one.
    if (old) DestroyIcon(old);
  }

  // Out of the tray or the taskbar, and in front: a second start means the
  // user is looking for the panel.
  void showPanel() {
    if (!IsWindowVisible(hwnd_)) {
      restoreFromTray();
      return;
    }
    if (IsIconic(hwnd_)) showWindow(SW_RESTORE);
    SetForegroundWindow(hwnd_);
  }

  // The window passes through minimised states while these calls run; hiding
  // it from inside them leaves it, under Wine, hidden, still minimised or
  // later restored at a wrong place. The minimise test waits until they return.
  void showWindow(int command) {
    changingShowState_ = true;
    ShowWindow(hwnd_, command);
    changingShowState_ = false;
  }

  void restoreFromTray() {
    showWindow(SW_RESTORE);
    showWindow(SW_SHOW);
    SetForegroundWindow(hwnd_);
    removeTrayIcon();
  }

  // At the icon when the keyboard asked for it, else where the right click
  // was (the pointer, for the old protocol). Either button picks an item.
  void showTrayMenu(bool byKeyboard) {
    const POINT at = byKeyboard ? trayIconCorner() : trayVersion4_ ? rightClickAt_ : cursorNow();
    // Without the foreground the menu stays open when the user clicks
    // elsewhere; without the posted message it may not close when chosen.
    SetForegroundWindow(hwnd_);
    const UINT_PTR command = static_cast<UINT_PTR>(
        TrackPopupMenu(trayMenu_, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr));
    PostMessageW(hwnd_, WM_NULL, 0, 0);
    switch (win32::trayMenuActionFor(command, byKeyboard)) {
      case win32::TrayMenuAction::exit:
        PostQuitMessage(0);
        break;
      case win32::TrayMenuAction::focusIcon: {
        NOTIFYICONDATAW record = trayRecord();
        Shell_NotifyIconW(NIM_SETFOCUS, &record);
        break;
      }
      case win32::TrayMenuAction::none:
        break;
    }
  }

  static POINT cursorNow() {
    POINT cursor = {};
    GetCursorPos(&cursor);
    return cursor;
  }

  POINT trayIconCorner() const {
    NOTIFYICONIDENTIFIER icon = {};
    icon.cbSize = sizeof icon;
    icon.hWnd = hwnd_;
    icon.uID = kTrayIconId;
    RECT rect = {};
    if (SUCCEEDED(Shell_NotifyIconGetRect(&icon, &rect))) return {rect.left, rect.top};
    return cursorNow();
  }

  // Without an icon (no taskbar, or it refused one) the window stays
  // minimised on the taskbar instead of vanishing with no way back.
  // The shell's answer to the add is a sent message, during which this
  // window's own messages come in: they must not start a second add.
  void hideInTray() {
    if (hidingInTray_) return;
    hidingInTray_ = true;
    if (!trayIconShown_) {
      if (const HICON old = loadTrayIcon()) DestroyIcon(old);  // in no tray
      trayIconShown_ = addTrayIcon();
    }
    if (trayIconShown_)
      showWindow(SW_HIDE);
    else
      keptOnTaskbar_ = true;
    hidingInTray_ = false;
  }

  // A busy shell may say no to an add it has carried out (it timed out, or
  // it had the icon already): the icon is there when it can be modified.
  // The version applies only when set after each add; a shell that refuses
  // it speaks the old protocol.
  bool addTrayIcon() {
    NOTIFYICONDATAW record = trayRecord();
    // Version 4 shows the standard tooltip only when asked.
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    record.uCallbackMessage = kTrayCallbackMessage;
    record.hIcon = trayIcon_ ? trayIcon_ : smallIcon_;
    lstrcpynW(record.szTip, L"Norvex", ARRAYSIZE(record.szTip));
    if (!Shell_NotifyIconW(NIM_ADD, &record) && !Shell_NotifyIconW(NIM_MODIFY, &record))
      return false;
    record.uVersion = NOTIFYICON_VERSION_4;
    trayVersion4_ = Shell_NotifyIconW(NIM_SETVERSION, &record) != FALSE;
    return true;
  }

  bool modifyTrayIcon() {
    NOTIFYICONDATAW record = trayRecord();
    record.uFlags = NIF_ICON;
    record.hIcon = trayIcon_ ? trayIcon_ : smallIcon_;
    return Shell_NotifyIconW(NIM_MODIFY, &record) != FALSE;
  }

  // The tray draws its icons at the taskbar's scale, which need not be the
  // panel's monitor's. The caller destroys the old one once no tray shows it.
  [[nodiscard]] HICON loadTrayIcon() {
    return std::exchange(trayIcon_, loadProgramIcon(trayIconSide(), scaleDown_));
  }

  void removeTrayIcon() {
    if (!trayIconShown_) return;
    NOTIFYICONDATAW record = trayRecord();
    Shell_NotifyIconW(NIM_DELETE, &record);
    trayIconShown_ = false;
  }

  // The top strip drags the window, except its right end, which holds the
  // panel's own title-bar buttons.
  LRESULT hitTestDragStrip(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT hit = CallWindowProcW(previousWindowProc_, hwnd, message, wParam, lParam);
    if (hit != HTCLIENT) return hit;
    POINT cursor = {};
    GetCursorPos(&cursor);
    ScreenToClient(hwnd, &cursor);
    RECT frame = {};
    GetWindowRect(hwnd, &frame);
    float scale = 1.0f, yScale = 1.0f;
    glfwGetWindowContentScale(window_, &scale, &yScale);
    return insideDragStrip(cursor.x, cursor.y, frame.right - frame.left, scale) ? HTCAPTION : hit;
  }

  GLFWwindow* const window_;
  HWND hwnd_;
  Win32Platform& platform_;
  LoadIconWithScaleDownFn* const scaleDown_;  // null where comctl32 has none
  const UINT taskbarCreatedMessage_;
  WNDPROC previousWindowProc_ = nullptr;
  HMENU trayMenu_ = nullptr;
  HICON smallIcon_ = nullptr;
  HICON largeIcon_ = nullptr;
  HICON trayIcon_ = nullptr;  // at the taskbar's DPI
  bool trayIconShown_ = false;
  bool trayVersion4_ = false;  // the shell took NOTIFYICON_VERSION_4
  win32::TrayMenuSource menuSource_;
  POINT rightClickAt_ = {};     // of the last right click on the icon (version 4)
  bool keptOnTaskbar_ = false;  // minimised with no tray icon to hide into
  bool changingShowState_ = false;
  bool hidingInTray_ = false;
};

LRESULT CALLBACK forwardWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* shell = static_cast<Win32WindowShell*>(GetPropW(hwnd, kShellProperty));
  if (!shell) return DefWindowProcW(hwnd, message, wParam, lParam);
  return shell->windowProc(hwnd, message, wParam, lParam);
}

}  // namespace

namespace {

class Win32WindowShellMaker final : public WindowShellMaker {
 public:
  explicit Win32WindowShellMaker(Win32Platform& platform) : platform_(platform) {}

  void prepareGlfw() override { platform_.waitForClickThreadFirstPassUnderWine(); }
  // Under Wine the window must follow the click thread's first pass, which
  // comes once the start gate has opened.
  bool panelMadeBeforeInsert() const override { return !platform_.underWine(); }

  std::unique_ptr<WindowShell> attach(GLFWwindow* window, std::string& whyNot) override {
    if (!glfwGetWin32Window(window)) {
      whyNot = "the window has no Win32 handle";
      return nullptr;
    }
    return std::make_unique<Win32WindowShell>(window, platform_);
  }

 private:
  Win32Platform& platform_;
};

}  // namespace

std::unique_ptr<WindowShellMaker> makeWindowShellMaker(Win32Platform& platform) {
  return std::make_unique<Win32WindowShellMaker>(platform);
}

}  // namespace norvex::win32
