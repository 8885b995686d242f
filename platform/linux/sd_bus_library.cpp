/*
 * Finds an sd-bus implementation at run time and fills the SdBus function table from it, trying
 * each library name in turn until one exports every function bindAll asks for. loadSdBus keeps
 * that outcome in a function-local static, so the search runs once per process and every later
 * call returns the same table or null. replyBuilt wraps the make, fill, send and release steps of
 * a method reply for handlers that build structured answers.
 */
#include "platform/linux/sd_bus_library.h"

#include <optional>

#include "platform/linux/run_time_library.h"

namespace norvex::x11 {
namespace {

// libsystemd on most systems; elogind and basu carry the same interface where
// systemd is not the init system.
constexpr const char* kBusLibraries[] = {"libsystemd.so.0", "libelogind.so.0", "libbasu.so.0"};

// The && chain stops at the first missing symbol, so a library lacking any one entry is rejected
// whole, and loadAtRunTime closes it and tries the next name.
bool bindAll(const SymbolBinder& bind, SdBus& bus) {
  return bind("sd_bus_open_user", bus.openUser) && bind("sd_bus_flush_close_unref", bus.close) &&
         bind("sd_bus_get_fd", bus.fd) && bind("sd_bus_get_events", bus.events) &&
         bind("sd_bus_get_timeout", bus.timeout) && bind("sd_bus_process", bus.process) &&
         bind("sd_bus_add_object_vtable", bus.addObject) &&
         bind("sd_bus_slot_unref", bus.unrefSlot) && bind("sd_bus_add_match_async", bus.addMatch) &&
         bind("sd_bus_call_method_async", bus.callAsync) &&
         bind("sd_bus_request_name", bus.requestName) &&
         bind("sd_bus_release_name", bus.releaseName) &&
         bind("sd_bus_emit_signal", bus.emitSignal) &&
         bind("sd_bus_reply_method_return", bus.reply) &&
         bind("sd_bus_message_new_method_return", bus.newReply) && bind("sd_bus_send", bus.send) &&
         bind("sd_bus_message_unref", bus.unrefMessage) &&
         bind("sd_bus_message_get_error", bus.errorOf) &&
         bind("sd_bus_message_get_member", bus.memberOf) &&
         bind("sd_bus_message_append", bus.append) &&
         bind("sd_bus_message_append_array", bus.appendArray) &&
         bind("sd_bus_message_open_container", bus.openContainer) &&
         bind("sd_bus_message_close_container", bus.closeContainer) &&
         bind("sd_bus_message_read", bus.read) &&
         bind("sd_bus_message_read_array", bus.readArray) &&
         bind("sd_bus_message_skip", bus.skip) &&
         bind("sd_bus_message_enter_container", bus.enterContainer) &&
         bind("sd_bus_message_exit_container", bus.exitContainer);
}

}  // namespace

int replyBuilt(const SdBus& bus, sd_bus_message* call,
               const std::function<int(sd_bus_message* reply)>& fill) {
  sd_bus_message* reply = nullptr;
  int r = bus.newReply(call, &reply);
  if (r < 0) return r;
  r = fill(reply);
  if (r >= 0) r = bus.send(nullptr, reply, nullptr);
  // The reply is released whether fill or send failed, so no path leaks it; the first negative
  // result is what returns.
  bus.unrefMessage(reply);
  return r;
}

const SdBus* loadSdBus(std::string& whyNot) {
  static const std::optional<SdBus> loaded = loadAtRunTime<SdBus>(kBusLibraries, bindAll);
  if (!loaded) {
    whyNot = "no D-Bus library (";
    for (const char* name : kBusLibraries) whyNot += std::string(name) + ", ";
    // Swaps the trailing ", " for ")": with these three names the reason ends in "libbasu.so.0)".
    whyNot.replace(whyNot.size() - 2, 2, ")");
  }
  return loaded ? &*loaded : nullptr;
}

}  // namespace norvex::x11
