#pragma once

// The tray of today's Linux desktops, as the tests stand it in on a private
// session bus (the test desktop's): a StatusNotifierWatcher with a host, as
// a panel runs it, and a client that reads and clicks a registered item as the
// host's icon would.

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvex::test {

class StandInWatcher {
 public:
  // Takes the watcher's name on the bus at address, from a watcher already
  // there too; withHost: a host has registered with it. Throws when it cannot.
  explicit StandInWatcher(const std::string& address, bool withHost = true);
  // Leaves the bus, as a panel that ends does.
  ~StandInWatcher();
  StandInWatcher(const StandInWatcher&) = delete;
  StandInWatcher& operator=(const StandInWatcher&) = delete;

  // The items registered and still on the bus, by service name.
  std::vector<std::string> items() const;
  // Every registration so far, the ones since gone too.
  std::size_t registrations() const;
  // How often a client asked whether a host is registered: an item learns so
  // before it can know that it would be seen.
  std::size_t hostQuestions() const { return hostQuestions_.load(std::memory_order_relaxed); }
  // How many of those answers the asker has taken in: it answered a ping sent
  // after the answer, and a connection handles its messages in order.
  std::size_t hostAnswersTaken() const { return hostAnswersTaken_.load(std::memory_order_relaxed); }

 private:
  static int registerItem(sd_bus_message* call, void* self, sd_bus_error* error);
  static int registerHost(sd_bus_message* call, void* self, sd_bus_error* error);
  static int readProperty(sd_bus*, const char*, const char*, const char* name,
                          sd_bus_message* reply, void* self, sd_bus_error*);
  static int onNameOwner(sd_bus_message* message, void* self, sd_bus_error*);
  static int onPong(sd_bus_message* reply, void* self, sd_bus_error*);
  void pingAskers();
  void runWatcherThread();

  const bool withHost_;
  sd_bus* bus_ = nullptr;
  int stopFd_ = -1;
  mutable std::mutex mutex_;  // guards items_ and registrations_
  std::vector<std::string> items_;
  std::size_t registrations_ = 0;
  std::atomic<std::size_t> hostQuestions_{0};
  std::atomic<std::size_t> hostAnswersTaken_{0};
  std::vector<std::string> askers_;  // the watcher thread's own: answered, not yet pinged
  std::thread thread_;
};

struct StatusNotifierIcon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // read as ARGB in network byte order, as hosts do
  bool complete = false;           // width * height pixels, no more, no less
};

// What a host reads of an item.
struct StatusNotifierItemView {
  std::string id, title, category, status, menu;
  bool itemIsMenu = true;
  std::vector<StatusNotifierIcon> icons;
};

struct MenuEntry {
  int id = 0;
  std::string label;
};

// Blocking calls to an item on a connection of the caller's own.
class StatusNotifierClient {
 public:
  // Throws when the bus at address does not answer.
  explicit StatusNotifierClient(const std::string& address);
  ~StatusNotifierClient();
  StatusNotifierClient(const StatusNotifierClient&) = delete;
  StatusNotifierClient& operator=(const StatusNotifierClient&) = delete;

  // Each returns nullopt or false, with why, when the item did not answer as it should.
  std::optional<StatusNotifierItemView> readItem(const std::string& service, std::string& why);
  // A left click on the item's icon.
  bool activate(const std::string& service, std::string& why);
  // The entries of the menu's top level.
  std::optional<std::vector<MenuEntry>> menuEntries(const std::string& service,
                                                    const std::string& menuPath, std::string& why);
  // The entries of ids with their labels; no ids asks for every entry.
  std::optional<std::vector<MenuEntry>> groupProperties(const std::string& service,
                                                        const std::string& menuPath,
                                                        const std::vector<int>& ids,
                                                        std::string& why);
  // A click on an entry, as the host's menu reports it.
  bool clickMenuEntry(const std::string& service, const std::string& menuPath, int id,
                      std::string& why);

 private:
  sd_bus* bus_ = nullptr;
};

}  // namespace norvex::test
