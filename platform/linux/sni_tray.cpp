// The item serves what hosts read and call: the properties of the
// org.kde.StatusNotifierItem interface (category, id, title, status, the
// icon as pixmaps, a tool tip with the title, the menu's path), Activate and
// SecondaryActivate (the panel comes back), and a com.canonical.dbusmenu
// menu with one entry, "Exit" (sni_menu.h). It leaves out themed icon names,
// attention and overlay icons (empty), ContextMenu and Scroll (answered,
// ignored) and every New* signal, since nothing it shows ever changes.
#include "platform/linux/sni_tray.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/diagnostics.h"
#include "platform/linux/sni_menu.h"

namespace norvex::x11 {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.kde.StatusNotifierWatcher'";
constexpr const char* kWatcherSignalRule =
    "type='signal',path='/StatusNotifierWatcher',interface='org.kde.StatusNotifierWatcher'";

// A desktop shell that restarts (plasmashell, waybar) takes its watcher with
// it for a moment: the item waits this long for the next one before the
// panel comes back on screen.
constexpr std::chrono::milliseconds kWatcherGrace{5'000};

// Each pixel as hosts want it: ARGB, 32 bits in network byte order.
std::vector<std::uint8_t> argbOf(const IconImage& icon) {
  std::vector<std::uint8_t> argb(icon.rgba.size());
  for (std::size_t at = 0; at + 3 < icon.rgba.size(); at += 4) {
    argb[at] = icon.rgba[at + 3];
    argb[at + 1] = icon.rgba[at];
    argb[at + 2] = icon.rgba[at + 1];
    argb[at + 3] = icon.rgba[at + 2];
  }
  return argb;
}

// Milliseconds until the library's next deadline (CLOCK_MONOTONIC, in µs); -1: none.
int waitMsUntil(std::uint64_t deadlineUs) {
  if (deadlineUs == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t nowUs = std::uint64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
  if (deadlineUs <= nowUs) return 0;
  return int(std::min<std::uint64_t>((deadlineUs - nowUs + 999) / 1000, INT32_MAX));
}

// The item on the bus and what it knows of the watcher; everything here runs
// on the tray's thread.
class ItemSession {
 public:
  ItemSession(const SdBus& bus, sd_bus* connection, const std::vector<IconImage>& icons,
              TrayThread& tray, std::atomic<bool>& hostPresent);
  ~ItemSession();
  ItemSession(const ItemSession&) = delete;
  ItemSession& operator=(const ItemSession&) = delete;

  bool valid() const { return itemSlot_ && ownerMatch_ && signalMatch_ && menu_.valid(); }
  // Outside the library's dispatch: taking or releasing the name waits for the bus.
  void syncWithWanted();
  // Milliseconds until the wait for a new watcher ends; -1: none runs.
  int msUntilGraceEnds() const;
  // Once the wait has ended without a tray, the panel comes back.
  void endGraceIfDue();

 private:
  static int onWatcherOwner(sd_bus_message* message, void* self, sd_bus_error*);
  static int onWatcherSignal(sd_bus_message* message, void* self, sd_bus_error*);
  static int onHostAnswer(sd_bus_message* message, void* self, sd_bus_error*);
  static int onRegistered(sd_bus_message* message, void* self, sd_bus_error*);
  static int activate(sd_bus_message* call, void* self, sd_bus_error*);
  static int ignore(sd_bus_message* call, void* self, sd_bus_error*);
  static int readProperty(sd_bus*, const char*, const char*, const char* name,
                          sd_bus_message* reply, void* self, sd_bus_error*);

  void askWhetherHostPresent();
  void registerItem();
  // A call of ours whose answer comes to handler; the slot of an earlier one
  // still waiting is dropped with its answer.
  void callWatcher(sd_bus_slot*& slot, const char* interface, const char* member,
                   sd_bus_message_handler_t handler, const char* types, const char* first,
                   const char* second = nullptr);
  void showItem();
  void hideItem();
  void loseItem();
  int appendPixmaps(sd_bus_message* reply) const;
  int appendToolTip(sd_bus_message* reply) const;

  const SdBus& bus_;
  sd_bus* const connection_;
  TrayThread& tray_;
  std::atomic<bool>& hostPresent_;
  // A name of our own, so that the watcher drops the item when it is released.
  const std::string itemName_;
  std::vector<std::pair<int, std::vector<std::uint8_t>>> pixmaps_;
  SniMenu menu_;
  sd_bus_slot* itemSlot_ = nullptr;
  sd_bus_slot* ownerMatch_ = nullptr;
  sd_bus_slot* signalMatch_ = nullptr;
  sd_bus_slot* hostQuestion_ = nullptr;
  sd_bus_slot* registration_ = nullptr;
  bool shown_ = false;  // the name is ours
  std::optional<std::chrono::steady_clock::time_point> graceEnds_;
};

ItemSession::ItemSession(const SdBus& bus, sd_bus* connection, const std::vector<IconImage>& icons,
                         TrayThread& tray, std::atomic<bool>& hostPresent)
    : bus_(bus),
      connection_(connection),
      tray_(tray),
      hostPresent_(hostPresent),
      itemName_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"),
      menu_(bus, connection, tray.actions().exit) {
  for (const IconImage& icon : icons) pixmaps_.emplace_back(icon.size, argbOf(icon));
  static const sd_bus_vtable vtable[] = {
      vtableStart(),
      vtableMethod("Activate", "ii", "", activate),
      vtableMethod("SecondaryActivate", "ii", "", activate),
      vtableMethod("ContextMenu", "ii", "", ignore),
      vtableMethod("Scroll", "is", "", ignore),
      vtableSignal("NewTitle", ""),
      vtableSignal("NewIcon", ""),
      vtableSignal("NewAttentionIcon", ""),
      vtableSignal("NewOverlayIcon", ""),
      vtableSignal("NewToolTip", ""),
      vtableSignal("NewStatus", "s"),
      vtableProperty("Category", "s", readProperty),
      vtableProperty("Id", "s", readProperty),
      vtableProperty("Title", "s", readProperty),
      vtableProperty("Status", "s", readProperty),
      vtableProperty("WindowId", "i", readProperty),
      vtableProperty("IconThemePath", "s", readProperty),
      vtableProperty("IconName", "s", readProperty),
      vtableProperty("IconPixmap", "a(iiay)", readProperty),
      vtableProperty("OverlayIconName", "s", readProperty),
      vtableProperty("OverlayIconPixmap", "a(iiay)", readProperty),
      vtableProperty("AttentionIconName", "s", readProperty),
      vtableProperty("AttentionIconPixmap", "a(iiay)", readProperty),
      vtableProperty("AttentionMovieName", "s", readProperty),
      vtableProperty("ToolTip", "(sa(iiay)ss)", readProperty),
      vtableProperty("ItemIsMenu", "b", readProperty),
      vtableProperty("Menu", "o", readProperty),
      vtableEnd(),
  };
  if (bus_.addObject(connection_, &itemSlot_, kItemPath, kItemInterface, vtable, this) < 0)
    itemSlot_ = nullptr;
  // The rules go to the bus before the question, so no change of watcher
  // between the answer and the rules goes unseen.
  if (bus_.addMatch(connection_, &ownerMatch_, kWatcherOwnerRule, onWatcherOwner, nullptr, this) <
      0)
    ownerMatch_ = nullptr;
  if (bus_.addMatch(connection_, &signalMatch_, kWatcherSignalRule, onWatcherSignal, nullptr,
                    this) < 0)
    signalMatch_ = nullptr;
  askWhetherHostPresent();
}

// The slots go before the connection does, and with them their callbacks.
ItemSession::~ItemSession() {
  hideItem();
  for (sd_bus_slot* slot : {itemSlot_, ownerMatch_, signalMatch_, hostQuestion_, registration_})
    if (slot) bus_.unrefSlot(slot);
}

void ItemSession::syncWithWanted() {
  const bool wanted = tray_.wanted();
  if (wanted && !shown_) showItem();
  if (!wanted && shown_) hideItem();
}

int ItemSession::msUntilGraceEnds() const {
  if (!graceEnds_) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*graceEnds_ - std::chrono::steady_clock::now());
  return int(std::max<std::int64_t>(left.count(), 0));
}

void ItemSession::endGraceIfDue() {
  if (!graceEnds_ || std::chrono::steady_clock::now() < *graceEnds_) return;
  graceEnds_.reset();
  if (shown_ && !hostPresent_.load(std::memory_order_relaxed)) loseItem();
}

void ItemSession::askWhetherHostPresent() {
  callWatcher(hostQuestion_, "org.freedesktop.DBus.Properties", "Get", onHostAnswer, "ss",
              kWatcherInterface, "IsStatusNotifierHostRegistered");
}

void ItemSession::registerItem() {
  callWatcher(registration_, kWatcherInterface, "RegisterStatusNotifierItem", onRegistered, "s",
              itemName_.c_str());
}

// A call that cannot be sent leaves the item unseen: the panel comes back.
void ItemSession::callWatcher(sd_bus_slot*& slot, const char* interface, const char* member,
                              sd_bus_message_handler_t handler, const char* types,
                              const char* first, const char* second) {
  if (slot) bus_.unrefSlot(slot);
  slot = nullptr;
  const int r = second ? bus_.callAsync(connection_, &slot, kWatcherName, kWatcherPath, interface,
                                        member, handler, this, types, first, second)
                       : bus_.callAsync(connection_, &slot, kWatcherName, kWatcherPath, interface,
                                        member, handler, this, types, first);
  if (r >= 0) return;
  report(Severity::warning, "the tray item cannot call the watcher (%s): %s", member,
         std::strerror(-r));
  hostPresent_.store(false, std::memory_order_relaxed);
  if (shown_) loseItem();
}

void ItemSession::showItem() {
  if (!hostPresent_.load(std::memory_order_relaxed)) {
    tray_.iconLost();
    return;
  }
  const int r = bus_.requestName(connection_, itemName_.c_str(), 0);
  if (r < 0) {
    report(Severity::warning, "the tray item cannot take its bus name: %s", std::strerror(-r));
    loseItem();
    return;
  }
  shown_ = true;
  registerItem();
}

// Releasing the name is how an item leaves: the watcher sees its owner go.
void ItemSession::hideItem() {
  if (!shown_) return;
  shown_ = false;
  bus_.releaseName(connection_, itemName_.c_str());
}

// No tray shows the item: the window must not stay hidden. The name goes at
// the next sync, outside the dispatch this may run in.
void ItemSession::loseItem() {
  if (tray_.wanted()) tray_.iconLost();
}

int ItemSession::onWatcherOwner(sd_bus_message* message, void* self, sd_bus_error*) {
  ItemSession& session = *static_cast<ItemSession*>(self);
  const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
  if (session.bus_.read(message, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
  if (!newOwner || !*newOwner) {
    session.hostPresent_.store(false, std::memory_order_relaxed);
    if (session.shown_) session.graceEnds_ = std::chrono::steady_clock::now() + kWatcherGrace;
    return 0;
  }
  // A watcher that replaced the last one knows nothing of the item yet.
  if (session.shown_) session.registerItem();
  session.askWhetherHostPresent();
  return 0;
}

int ItemSession::onWatcherSignal(sd_bus_message* message, void* self, sd_bus_error*) {
  ItemSession& session = *static_cast<ItemSession*>(self);
  const char* member = session.bus_.memberOf(message);
  if (member && std::strstr(member, "Host")) session.askWhetherHostPresent();
  return 0;
}

int ItemSession::onHostAnswer(sd_bus_message* message, void* self, sd_bus_error*) {
  ItemSession& session = *static_cast<ItemSession*>(self);
  int present = 0;
  if (session.bus_.errorOf(message) || session.bus_.read(message, "v", "b", &present) < 0)
    present = 0;
  session.hostPresent_.store(present != 0, std::memory_order_relaxed);
  // A restarted shell's host registers a moment after its watcher.
  if (present) session.graceEnds_.reset();
  if (!present && session.shown_ && !session.graceEnds_) session.loseItem();
  return 0;
}

int ItemSession::onRegistered(sd_bus_message* message, void* self, sd_bus_error*) {
  ItemSession& session = *static_cast<ItemSession*>(self);
  const sd_bus_error* error = session.bus_.errorOf(message);
  if (error && session.shown_) {
    report(Severity::warning, "the tray's watcher refused the item: %s",
           error->message ? error->message : error->name);
    session.loseItem();
  }
  return 0;
}

// The name goes at the next sync, outside this dispatch.
int ItemSession::activate(sd_bus_message* call, void* self, sd_bus_error*) {
  ItemSession& session = *static_cast<ItemSession*>(self);
  if (session.shown_ && session.tray_.wanted()) session.tray_.iconClicked();
  return session.bus_.reply(call, "");
}

int ItemSession::ignore(sd_bus_message* call, void* self, sd_bus_error*) {
  return static_cast<ItemSession*>(self)->bus_.reply(call, "");
}

int ItemSession::appendPixmaps(sd_bus_message* reply) const {
  int r = bus_.openContainer(reply, 'a', "(iiay)");
  for (const auto& [size, argb] : pixmaps_) {
    if (r >= 0) r = bus_.openContainer(reply, 'r', "iiay");
    if (r >= 0) r = bus_.append(reply, "ii", size, size);
    if (r >= 0) r = bus_.appendArray(reply, 'y', argb.data(), argb.size());
    if (r >= 0) r = bus_.closeContainer(reply);
  }
  return r < 0 ? r : bus_.closeContainer(reply);
}

// Icon name, icon, title and text; the title alone says what the icon is.
int ItemSession::appendToolTip(sd_bus_message* reply) const {
  int r = bus_.openContainer(reply, 'r', "sa(iiay)ss");
  if (r >= 0) r = bus_.append(reply, "s", "");
  if (r >= 0) r = bus_.append(reply, "a(iiay)", 0);
  if (r >= 0) r = bus_.append(reply, "ss", "Norvex", "");
  return r < 0 ? r : bus_.closeContainer(reply);
}

int ItemSession::readProperty(sd_bus*, const char*, const char*, const char* name,
                              sd_bus_message* reply, void* self, sd_bus_error*) {
  const ItemSession& session = *static_cast<ItemSession*>(self);
  const SdBus& bus = session.bus_;
  const auto is = [name](const char* other) { return std::strcmp(name, other) == 0; };
  if (is("Category")) return bus.append(reply, "s", "ApplicationStatus");
  if (is("Id")) return bus.append(reply, "s", "norvex");
  if (is("Title")) return bus.append(reply, "s", "Norvex");
  if (is("Status")) return bus.append(reply, "s", "Active");
  if (is("WindowId")) return bus.append(reply, "i", 0);
  if (is("IconPixmap")) return session.appendPixmaps(reply);
  if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return bus.append(reply, "a(iiay)", 0);
  if (is("ToolTip")) return session.appendToolTip(reply);
  if (is("ItemIsMenu")) return bus.append(reply, "b", 0);
  if (is("Menu")) return bus.append(reply, "o", kSniMenuPath);
  return bus.append(reply, "s", "");  // the names of themed icons: there are none
}

}  // namespace

SniTray::SniTray(std::vector<IconImage> icons, TrayActions actions, Platform& platform)
    : icons_(std::move(icons)),
      thread_(ThreadRole::trayItem, std::move(actions), platform, [this] { runSniTrayThread(); }) {}

// The library and the connection are the thread's own: loading and
// connecting take a few milliseconds that the panel's first frame need not wait for.
void SniTray::runSniTrayThread() {
  std::string whyNot;
  sd_bus* connection = nullptr;
  const SdBus* bus = loadSdBus(whyNot);
  if (bus) {
    const int r = bus->openUser(&connection);
    if (r < 0) {
      connection = nullptr;
      // Without DBUS_SESSION_BUS_ADDRESS, the library looks in $XDG_RUNTIME_DIR/bus.
      whyNot = std::string("no session bus (DBUS_SESSION_BUS_ADDRESS, $XDG_RUNTIME_DIR/bus): ") +
               std::strerror(-r);
    }
  }
  if (!connection) {
    report(Severity::warning, "the StatusNotifierItem tray is off: %s", whyNot.c_str());
    return;
  }
  if (const int error = runItemSession(*bus, connection))
    report(Severity::warning, "the StatusNotifierItem tray stopped: %s", std::strerror(error));
  hostPresent_.store(false, std::memory_order_relaxed);
  bus->close(connection);
}

// 0 when told to stop; the errno of the failure when the connection failed
// (taken before the session's end can change errno). A peer that floods the
// bus delays neither a stop nor the icon's wish.
int SniTray::runItemSession(const SdBus& bus, sd_bus* connection) {
  ItemSession session(bus, connection, icons_, thread_, hostPresent_);
  if (!session.valid()) return EINVAL;
  const WakeFd& wake = thread_.wake();
  while (!thread_.stopping()) {
    session.endGraceIfDue();
    session.syncWithWanted();
    const int r = bus.process(connection, nullptr);
    if (r < 0) return -r;
    if (r > 0) continue;
    std::uint64_t deadline = UINT64_MAX;
    if (bus.timeout(connection, &deadline) < 0) deadline = UINT64_MAX;
    pollfd fds[2] = {{bus.fd(connection), short(bus.events(connection)), 0},
                     {wake.fd(), POLLIN, 0}};
    int waitMs = waitMsUntil(deadline);
    if (const int graceMs = session.msUntilGraceEnds(); graceMs >= 0)
      waitMs = waitMs < 0 ? graceMs : std::min(waitMs, graceMs);
    if (poll(fds, 2, waitMs) < 0 && errno != EINTR) return errno;
    wake.clear();
  }
  return 0;
}

}  // namespace norvex::x11
