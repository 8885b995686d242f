// One copy per user session: a named mutex in the session's namespace, held
// until the process ends; Windows lets it go then, even after a crash. A later
// copy signals a named event, which the running copy waits on from before its
// panel first shows, so a second start opens a copy still waiting for Insert.
// Every copy opens the event before it tries the mutex, so a copy that finds
// the mutex held always finds the event too: a second start in the moment
// between the two calls is not lost.
// The end of the session reaches the same wait, through the platform.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// Needs windows.h first.
#include <sddl.h>

#include "platform/win32/win32_desktop_requests.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_rules.h"

namespace norvex::win32 {
namespace {

constexpr const wchar_t* kShowPanelEventName = L"Local\\Norvex.ShowPanel";
// A copy run as administrator (as a game run so needs) would otherwise make an
// event that a later copy without rights cannot signal: any signed-in user of
// the session may signal and wait on it, at medium integrity too.
constexpr const wchar_t* kShowPanelEventRights =
    L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100002;;;AU)S:(ML;;NW;;;ME)";
HANDLE createShowPanelEvent() {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kShowPanelEventRights, SDDL_REVISION_1,
                                                           &descriptor, nullptr))
    attributes.lpSecurityDescriptor = descriptor;
  // Auto-reset: one wake per later copy. Only the rights used are asked for:
  // opening a running copy's event asks for them, not for all. Refused rights
  // still leave the event for copies with the same rights.
  constexpr DWORD kRightsUsed = SYNCHRONIZE | EVENT_MODIFY_STATE;
  HANDLE event = CreateEventExW(&attributes, kShowPanelEventName, 0, kRightsUsed);
  if (!event) event = CreateEventExW(nullptr, kShowPanelEventName, 0, kRightsUsed);
  if (descriptor) LocalFree(descriptor);
  return event;
}

void askRunningCopyToShowPanel(HANDLE showPanel) {
  // The user started this copy, so it may hand the foreground over.
  AllowSetForegroundWindow(ASFW_ANY);
  if (showPanel) SetEvent(showPanel);
}

static_assert(win32::kErrorAlreadyExists == ERROR_ALREADY_EXISTS);
static_assert(win32::kErrorAccessDenied == ERROR_ACCESS_DENIED);

class Win32DesktopRequests final : public DesktopRequests {
 public:
  explicit Win32DesktopRequests(Win32Platform& platform)
      : platform_(platform), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  ~Win32DesktopRequests() override {
    if (showPanel_) CloseHandle(showPanel_);
    if (stop_) CloseHandle(stop_);
    if (runningMutex_) CloseHandle(runningMutex_);
  }

  InstanceClaim claimInstance() override {
    showPanel_ = createShowPanelEvent();
    // Without a mutex at all the program runs as if alone.
    SetLastError(ERROR_SUCCESS);
    runningMutex_ = CreateMutexW(nullptr, FALSE, kRunningMutexName);
    if (claimFromCreateMutex(runningMutex_ != nullptr, GetLastError()) ==
        InstanceClaim::alreadyRunning) {
      askRunningCopyToShowPanel(showPanel_);
      return InstanceClaim::alreadyRunning;
    }
    return InstanceClaim::claimed;
  }

  DesktopRequest waitForRequest() override {
    // The stop comes first: once asked to stop, nothing else is answered.
    HANDLE events[3] = {stop_, platform_.endRequestedEvent(), showPanel_};
    const DWORD count = showPanel_ ? 3 : 2;
    const DWORD woke = WaitForMultipleObjects(count, events, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) {
      ResetEvent(platform_.endRequestedEvent());
      return DesktopRequest::end;
    }
    if (woke == WAIT_OBJECT_0 + 2) {
      platform_.noteLaterCopy();
      return DesktopRequest::showPanel;
    }
    return DesktopRequest::stopped;
  }

  void stopListening() override { SetEvent(stop_); }

 private:
  Win32Platform& platform_;
  const HANDLE stop_;
  HANDLE runningMutex_ = nullptr;
  HANDLE showPanel_ = nullptr;
};

}  // namespace

std::unique_ptr<DesktopRequests> makeDesktopRequests(Win32Platform& platform) {
  return std::make_unique<Win32DesktopRequests>(platform);
}

}  // namespace norvex::win32
