#pragma once

// The StatusNotifierItem's menu, as hosts read it over D-Bus
// (com.canonical.dbusmenu): the XEmbed icon's one entry, "Exit".

#include <functional>

#include "platform/linux/sd_bus_library.h"

namespace norvex::x11 {

inline constexpr const char* kSniMenuPath = "/MenuBar";

class SniMenu {
 public:
  // Puts the menu on the connection; chooseExit, kept by reference, is called
  // on the connection's thread when a host reports a click on "Exit".
  SniMenu(const SdBus& bus, sd_bus* connection, const std::function<void()>& chooseExit);
  ~SniMenu();
  SniMenu(const SniMenu&) = delete;
  SniMenu& operator=(const SniMenu&) = delete;

  // False when the connection would not take it.
  bool valid() const { return slot_ != nullptr; }

 private:
  static int getLayout(sd_bus_message* call, void* self, sd_bus_error*);
  static int getGroupProperties(sd_bus_message* call, void* self, sd_bus_error*);
  static int getProperty(sd_bus_message* call, void* self, sd_bus_error*);
  static int event(sd_bus_message* call, void* self, sd_bus_error*);
  static int eventGroup(sd_bus_message* call, void* self, sd_bus_error*);
  static int aboutToShow(sd_bus_message* call, void* self, sd_bus_error*);
  static int aboutToShowGroup(sd_bus_message* call, void* self, sd_bus_error*);
  // The menu's own D-Bus properties.
  static int readProperty(sd_bus*, const char*, const char*, const char* name,
                          sd_bus_message* reply, void* self, sd_bus_error*);

  int appendItem(sd_bus_message* reply, int id, bool withChildren) const;
  int appendProperties(sd_bus_message* reply, int id) const;
  void handleEvent(int id, const char* eventId) const;

  const SdBus& bus_;
  const std::function<void()>& chooseExit_;
  sd_bus_slot* slot_ = nullptr;
};

}  // namespace norvex::x11
