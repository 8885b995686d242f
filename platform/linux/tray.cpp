#include "platform/linux/tray.h"

#include "platform/diagnostics.h"
#include "platform/linux/sni_tray.h"
#include "platform/linux/x11_tray.h"

namespace norvex::x11 {

TrayThread::TrayThread(ThreadRole role, TrayActions actions, Platform& platform,
                       std::function<void()> session)
    : actions_(std::move(actions)), platform_(platform) {
  thread_ =
      platform_.startThread(role, [this, session = std::move(session)] { runTrayThread(session); });
}

TrayThread::~TrayThread() {
  stopping_.store(true, std::memory_order_relaxed);
  wake_.raise();
  platform_.joinThread(thread_);
}

void TrayThread::want(bool wanted) {
  wanted_.store(wanted, std::memory_order_relaxed);
  wake_.raise();
}

void TrayThread::iconClicked() {
  wanted_.store(false, std::memory_order_relaxed);
  actions_.restore();
}

void TrayThread::iconLost() {
  wanted_.store(false, std::memory_order_relaxed);
  actions_.trayLost();
}

void TrayThread::runTrayThread(const std::function<void()>& session) {
  // Without it, the session's wait could never be told to stop.
  if (wake_.valid())
    session();
  else
    report(Severity::warning, "a tray has no wake-up descriptor for its thread; the window stays");
  keepWindowWithoutTray();
}

void TrayThread::keepWindowWithoutTray() {
  while (!stopping()) {
    if (wanted_.exchange(false, std::memory_order_relaxed)) actions_.trayLost();
    wake_.sleepUntilRaised();
  }
}

Tray::Tray(Display* display, std::vector<IconImage> icons, TrayActions actions,
           Platform& platform) {
  ways_.push_back(std::make_unique<SniTray>(icons, actions, platform));
  ways_.push_back(
      std::make_unique<X11TrayIcon>(display, std::move(icons), std::move(actions), platform));
}

TrayWay* Tray::wayWithHost() const {
  for (const auto& way : ways_)
    if (way->hostPresent()) return way.get();
  return nullptr;
}

void Tray::hide() {
  for (const auto& way : ways_) way->hide();
}

}  // namespace norvex::x11
