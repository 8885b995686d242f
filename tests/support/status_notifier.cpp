#include "tests/support/status_notifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace norvex::test {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

sd_bus* connect(const std::string& address) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    sd_bus_unref(bus);
    throw std::runtime_error("cannot connect to the bus at " + address + ": " + std::strerror(-r));
  }
  return bus;
}

std::string describe(const sd_bus_error& error, int r) {
  if (sd_bus_error_is_set(&error)) return std::string(error.name) + ": " + (error.message ?: "");
  return std::strerror(-r);
}

// The ARGB pixmaps of an a(iiay) that the message stands at.
int readIcons(sd_bus_message* m, std::vector<StatusNotifierIcon>& icons) {
  int r = sd_bus_message_enter_container(m, 'a', "(iiay)");
  while (r > 0) {
    r = sd_bus_message_enter_container(m, 'r', "iiay");
    if (r <= 0) break;
    StatusNotifierIcon icon;
    const void* bytes = nullptr;
    std::size_t size = 0;
    r = sd_bus_message_read(m, "ii", &icon.width, &icon.height);
    if (r >= 0) r = sd_bus_message_read_array(m, 'y', &bytes, &size);
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r < 0) break;
    icon.complete = icon.width > 0 && size == std::size_t(icon.width) * icon.height * 4;
    const auto* argb = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t at = 0; at + 3 < size; at += 4)
      icon.rgba.insert(icon.rgba.end(), {argb[at + 1], argb[at + 2], argb[at + 3], argb[at]});
    icons.push_back(std::move(icon));
  }
  return r < 0 ? r : sd_bus_message_exit_container(m);
}

// One a{sv} entry's value, where its type is one the item view holds.
int readItemProperty(sd_bus_message* m, const char* name, StatusNotifierItemView& view) {
  const auto is = [name](const char* other) { return std::strcmp(name, other) == 0; };
  std::string* text = is("Id")         ? &view.id
                      : is("Title")    ? &view.title
                      : is("Category") ? &view.category
                      : is("Status")   ? &view.status
                                       : nullptr;
  const char* value = nullptr;
  if (text) {
    const int r = sd_bus_message_read(m, "v", "s", &value);
    if (r >= 0) *text = value;
    return r;
  }
  if (is("Menu")) {
    const int r = sd_bus_message_read(m, "v", "o", &value);
    if (r >= 0) view.menu = value;
    return r;
  }
  if (is("ItemIsMenu")) {
    int flag = 1;
    const int r = sd_bus_message_read(m, "v", "b", &flag);
    view.itemIsMenu = flag != 0;
    return r;
  }
  if (is("IconPixmap")) {
    int r = sd_bus_message_enter_container(m, 'v', "a(iiay)");
    if (r >= 0) r = readIcons(m, view.icons);
    return r < 0 ? r : sd_bus_message_exit_container(m);
  }
  return sd_bus_message_skip(m, "v");
}

// An entry's properties (a{sv}): its label kept, the rest skipped.
int readEntryLabel(sd_bus_message* reply, MenuEntry& entry) {
  int r = sd_bus_message_enter_container(reply, 'a', "{sv}");
  while (r > 0) {
    r = sd_bus_message_enter_container(reply, 'e', "sv");
    if (r <= 0) break;
    const char* name = nullptr;
    const char* label = nullptr;
    r = sd_bus_message_read(reply, "s", &name);
    if (r >= 0 && std::strcmp(name, "label") == 0) {
      r = sd_bus_message_read(reply, "v", "s", &label);
      if (r >= 0) entry.label = label;
    } else if (r >= 0) {
      r = sd_bus_message_skip(reply, "v");
    }
    if (r >= 0) r = sd_bus_message_exit_container(reply);
  }
  return r < 0 ? r : sd_bus_message_exit_container(reply);
}

}  // namespace

StandInWatcher::StandInWatcher(const std::string& address, bool withHost)
    : withHost_(withHost), bus_(connect(address)), stopFd_(eventfd(0, EFD_CLOEXEC)) {
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, 0),
      SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", registerHost, 0),
      SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", readProperty, 0, 0),
      SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", readProperty, 0, 0),
      SD_BUS_PROPERTY("ProtocolVersion", "i", readProperty, 0, 0),
      SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
      SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
      SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
      SD_BUS_SIGNAL("StatusNotifierHostUnregistered", "", 0),
      SD_BUS_VTABLE_END,
  };
  int r = sd_bus_add_object_vtable(bus_, nullptr, kWatcherPath, kWatcherInterface, vtable, this);
  if (r >= 0)
    r = sd_bus_match_signal(bus_, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged", onNameOwner, this);
  if (r >= 0)
    r = sd_bus_request_name(bus_, kWatcherName,
                            SD_BUS_NAME_ALLOW_REPLACEMENT | SD_BUS_NAME_REPLACE_EXISTING);
  if (r >= 0 && withHost_)
    r = sd_bus_emit_signal(bus_, kWatcherPath, kWatcherInterface, "StatusNotifierHostRegistered",
                           "");
  if (r < 0 || stopFd_ < 0) {
    sd_bus_flush_close_unref(bus_);
    if (stopFd_ >= 0) close(stopFd_);
    throw std::runtime_error(std::string("the stand-in watcher cannot start: ") +
                             std::strerror(r < 0 ? -r : errno));
  }
  thread_ = std::thread([this] { runWatcherThread(); });
}

StandInWatcher::~StandInWatcher() {
  const std::uint64_t one = 1;
  (void)!write(stopFd_, &one, sizeof one);
  thread_.join();
  sd_bus_flush_close_unref(bus_);
  close(stopFd_);
}

std::vector<std::string> StandInWatcher::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::size_t StandInWatcher::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

// Sent after the answers, so each pong comes once its asker has read its answer.
void StandInWatcher::pingAskers() {
  for (const std::string& asker : askers_)
    sd_bus_call_method_async(bus_, nullptr, asker.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping",
                             onPong, this, "");
  askers_.clear();
}

int StandInWatcher::onPong(sd_bus_message* reply, void* self, sd_bus_error*) {
  StandInWatcher& watcher = *static_cast<StandInWatcher*>(self);
  if (!sd_bus_message_is_method_error(reply, nullptr))
    watcher.hostAnswersTaken_.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

void StandInWatcher::runWatcherThread() {
  for (;;) {
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    pingAskers();
    pollfd fds[2] = {{sd_bus_get_fd(bus_), short(sd_bus_get_events(bus_)), 0},
                     {stopFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLHUP | POLLERR)) return;
  }
}

// An item names its bus name, or only its object path on the caller's connection.
int StandInWatcher::registerItem(sd_bus_message* call, void* self, sd_bus_error*) {
  StandInWatcher& watcher = *static_cast<StandInWatcher*>(self);
  const char* service = nullptr;
  int r = sd_bus_message_read(call, "s", &service);
  if (r < 0) return r;
  const std::string name = service[0] == '/' ? sd_bus_message_get_sender(call) : service;
  {
    std::lock_guard lock(watcher.mutex_);
    watcher.items_.push_back(name);
    ++watcher.registrations_;
  }
  sd_bus_emit_signal(watcher.bus_, kWatcherPath, kWatcherInterface, "StatusNotifierItemRegistered",
                     "s", name.c_str());
  return sd_bus_reply_method_return(call, "");
}

int StandInWatcher::registerHost(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "");
}

int StandInWatcher::readProperty(sd_bus* bus, const char*, const char*, const char* name,
                                 sd_bus_message* reply, void* self, sd_bus_error*) {
  StandInWatcher& watcher = *static_cast<StandInWatcher*>(self);
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) {
    watcher.hostQuestions_.fetch_add(1, std::memory_order_relaxed);
    if (const char* asker = sd_bus_message_get_sender(sd_bus_get_current_message(bus)))
      watcher.askers_.emplace_back(asker);
    return sd_bus_message_append(reply, "b", watcher.withHost_ ? 1 : 0);
  }
  if (std::strcmp(name, "ProtocolVersion") == 0) return sd_bus_message_append(reply, "i", 0);
  std::vector<std::string> items = watcher.items();
  int r = sd_bus_message_open_container(reply, 'a', "s");
  for (const std::string& item : items)
    if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

// An item whose name has no owner any more is gone.
int StandInWatcher::onNameOwner(sd_bus_message* message, void* self, sd_bus_error*) {
  StandInWatcher& watcher = *static_cast<StandInWatcher*>(self);
  const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 || *newOwner) return 0;
  bool removed = false;
  {
    std::lock_guard lock(watcher.mutex_);
    const auto gone = std::remove(watcher.items_.begin(), watcher.items_.end(), name);
    removed = gone != watcher.items_.end();
    watcher.items_.erase(gone, watcher.items_.end());
  }
  if (removed)
    sd_bus_emit_signal(watcher.bus_, kWatcherPath, kWatcherInterface,
                       "StatusNotifierItemUnregistered", "s", name);
  return 0;
}

StatusNotifierClient::StatusNotifierClient(const std::string& address) : bus_(connect(address)) {}

StatusNotifierClient::~StatusNotifierClient() {
  sd_bus_flush_close_unref(bus_);
}

std::optional<StatusNotifierItemView> StatusNotifierClient::readItem(const std::string& service,
                                                                     std::string& why) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_, service.c_str(), kItemPath, "org.freedesktop.DBus.Properties",
                             "GetAll", &error, &reply, "s", kItemInterface);
  StatusNotifierItemView view;
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "{sv}");
  while (r > 0) {
    r = sd_bus_message_enter_container(reply, 'e', "sv");
    if (r <= 0) break;
    const char* name = nullptr;
    r = sd_bus_message_read(reply, "s", &name);
    if (r >= 0) r = readItemProperty(reply, name, view);
    if (r >= 0) r = sd_bus_message_exit_container(reply);
  }
  if (r < 0) why = "GetAll: " + describe(error, r);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  return view;
}

bool StatusNotifierClient::activate(const std::string& service, std::string& why) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus_, service.c_str(), kItemPath, kItemInterface, "Activate",
                                   &error, nullptr, "ii", 0, 0);
  if (r < 0) why = "Activate: " + describe(error, r);
  sd_bus_error_free(&error);
  return r >= 0;
}

std::optional<std::vector<MenuEntry>> StatusNotifierClient::menuEntries(const std::string& service,
                                                                        const std::string& menuPath,
                                                                        std::string& why) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_, service.c_str(), menuPath.c_str(), kMenuInterface, "GetLayout",
                             &error, &reply, "iias", 0, -1, 0);
  std::vector<MenuEntry> entries;
  std::uint32_t revision = 0;
  int rootId = -1;
  if (r >= 0) r = sd_bus_message_read(reply, "u", &revision);
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_read(reply, "i", &rootId);
  if (r >= 0) r = sd_bus_message_skip(reply, "a{sv}");
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "v");
  while (r > 0) {
    r = sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)");
    if (r <= 0) break;
    MenuEntry entry;
    r = sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_read(reply, "i", &entry.id);
    if (r >= 0) r = readEntryLabel(reply, entry);
    if (r >= 0) r = sd_bus_message_skip(reply, "av");
    if (r >= 0) r = sd_bus_message_exit_container(reply);  // the entry
    if (r >= 0) r = sd_bus_message_exit_container(reply);  // its variant
    if (r >= 0) entries.push_back(std::move(entry));
  }
  if (r < 0) why = "GetLayout: " + describe(error, r);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  if (rootId != 0) {
    why = "GetLayout: the root's id is " + std::to_string(rootId);
    return std::nullopt;
  }
  return entries;
}

std::optional<std::vector<MenuEntry>> StatusNotifierClient::groupProperties(
    const std::string& service, const std::string& menuPath, const std::vector<int>& ids,
    std::string& why) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &call, service.c_str(), menuPath.c_str(),
                                         kMenuInterface, "GetGroupProperties");
  if (r >= 0) r = sd_bus_message_append_array(call, 'i', ids.data(), ids.size() * sizeof(int));
  if (r >= 0) r = sd_bus_message_append(call, "as", 0);
  if (r >= 0) r = sd_bus_call(bus_, call, 0, &error, &reply);
  std::vector<MenuEntry> entries;
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "(ia{sv})");
  while (r > 0) {
    r = sd_bus_message_enter_container(reply, 'r', "ia{sv}");
    if (r <= 0) break;
    MenuEntry entry;
    r = sd_bus_message_read(reply, "i", &entry.id);
    if (r >= 0) r = readEntryLabel(reply, entry);
    if (r >= 0) r = sd_bus_message_exit_container(reply);
    if (r >= 0) entries.push_back(std::move(entry));
  }
  if (r < 0) why = "GetGroupProperties: " + describe(error, r);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  return entries;
}

bool StatusNotifierClient::clickMenuEntry(const std::string& service, const std::string& menuPath,
                                          int id, std::string& why) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus_, service.c_str(), menuPath.c_str(), kMenuInterface, "Event",
                                   &error, nullptr, "isvu", id, "clicked", "i", 0, 0u);
  if (r < 0) why = "Event: " + describe(error, r);
  sd_bus_error_free(&error);
  return r >= 0;
}

}  // namespace norvex::test
