#include "platform/x11/sd_bus_library.h"

#include <dlfcn.h>

#include <optional>

namespace norvex::x11 {
namespace {

// libsystemd on most systems; elogind and basu carry the same interface where
// systemd is not the init system.
constexpr const char* kBusLibraries[] = {"libsystemd.so.0", "libelogind.so.0", "libbasu.so.0"};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

bool bindAll(void* library, SdBus& bus) {
  return bind(library, "sd_bus_open_user", bus.openUser) &&
         bind(library, "sd_bus_flush_close_unref", bus.close) &&
         bind(library, "sd_bus_get_fd", bus.fd) && bind(library, "sd_bus_get_events", bus.events) &&
         bind(library, "sd_bus_get_timeout", bus.timeout) &&
         bind(library, "sd_bus_process", bus.process) &&
         bind(library, "sd_bus_add_object_vtable", bus.addObject) &&
         bind(library, "sd_bus_slot_unref", bus.unrefSlot) &&
         bind(library, "sd_bus_add_match_async", bus.addMatch) &&
         bind(library, "sd_bus_call_method_async", bus.callAsync) &&
         bind(library, "sd_bus_request_name", bus.requestName) &&
         bind(library, "sd_bus_release_name", bus.releaseName) &&
         bind(library, "sd_bus_emit_signal", bus.emitSignal) &&
         bind(library, "sd_bus_reply_method_return", bus.reply) &&
         bind(library, "sd_bus_message_new_method_return", bus.newReply) &&
         bind(library, "sd_bus_send", bus.send) &&
         bind(library, "sd_bus_message_unref", bus.unrefMessage) &&
         bind(library, "sd_bus_message_get_error", bus.errorOf) &&
         bind(library, "sd_bus_message_get_member", bus.memberOf) &&
         bind(library, "sd_bus_message_append", bus.append) &&
         bind(library, "sd_bus_message_append_array", bus.appendArray) &&
         bind(library, "sd_bus_message_open_container", bus.openContainer) &&
         bind(library, "sd_bus_message_close_container", bus.closeContainer) &&
         bind(library, "sd_bus_message_read", bus.read) &&
         bind(library, "sd_bus_message_read_array", bus.readArray) &&
         bind(library, "sd_bus_message_skip", bus.skip) &&
         bind(library, "sd_bus_message_enter_container", bus.enterContainer) &&
         bind(library, "sd_bus_message_exit_container", bus.exitContainer);
}

}  // namespace

int replyBuilt(const SdBus& bus, sd_bus_message* call,
               const std::function<int(sd_bus_message* reply)>& fill) {
  sd_bus_message* reply = nullptr;
  int r = bus.newReply(call, &reply);
  if (r < 0) return r;
  r = fill(reply);
  if (r >= 0) r = bus.send(nullptr, reply, nullptr);
  bus.unrefMessage(reply);
  return r;
}

const SdBus* loadSdBus(std::string& whyNot) {
  // Unloading a library whose state may outlive the connection is unsafe: kept.
  static const std::optional<SdBus> loaded = []() -> std::optional<SdBus> {
    for (const char* name : kBusLibraries) {
      void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (!library) continue;
      SdBus bus;
      if (bindAll(library, bus)) return bus;
      dlclose(library);
    }
    return std::nullopt;
  }();
  if (!loaded) whyNot = "no D-Bus library (libsystemd.so.0, libelogind.so.0 or libbasu.so.0)";
  return loaded ? &*loaded : nullptr;
}

}  // namespace norvex::x11
