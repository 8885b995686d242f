#pragma once

// The D-Bus library the tray's StatusNotifierItem speaks through: sd-bus,
// loaded when the tray starts rather than linked, so that a system without it
// still runs Norvex, with the XEmbed tray or the taskbar.

#include <systemd/sd-bus.h>

#include <functional>
#include <string>

namespace norvex::x11 {

struct SdBus {
  decltype(&sd_bus_open_user) openUser = nullptr;
  decltype(&sd_bus_flush_close_unref) close = nullptr;
  decltype(&sd_bus_get_fd) fd = nullptr;
  decltype(&sd_bus_get_events) events = nullptr;
  decltype(&sd_bus_get_timeout) timeout = nullptr;
  decltype(&sd_bus_process) process = nullptr;
  decltype(&sd_bus_add_object_vtable) addObject = nullptr;
  decltype(&sd_bus_slot_unref) unrefSlot = nullptr;
  decltype(&sd_bus_add_match_async) addMatch = nullptr;
  decltype(&sd_bus_call_method_async) callAsync = nullptr;
  decltype(&sd_bus_request_name) requestName = nullptr;
  decltype(&sd_bus_release_name) releaseName = nullptr;
  decltype(&sd_bus_emit_signal) emitSignal = nullptr;
  decltype(&sd_bus_reply_method_return) reply = nullptr;
  decltype(&sd_bus_message_new_method_return) newReply = nullptr;
  decltype(&sd_bus_send) send = nullptr;
  decltype(&sd_bus_message_unref) unrefMessage = nullptr;
  decltype(&sd_bus_message_get_error) errorOf = nullptr;
  decltype(&sd_bus_message_get_member) memberOf = nullptr;
  decltype(&sd_bus_message_append) append = nullptr;
  decltype(&sd_bus_message_append_array) appendArray = nullptr;
  decltype(&sd_bus_message_open_container) openContainer = nullptr;
  decltype(&sd_bus_message_close_container) closeContainer = nullptr;
  decltype(&sd_bus_message_read) read = nullptr;
  decltype(&sd_bus_message_read_array) readArray = nullptr;
  decltype(&sd_bus_message_skip) skip = nullptr;
  decltype(&sd_bus_message_enter_container) enterContainer = nullptr;
  decltype(&sd_bus_message_exit_container) exitContainer = nullptr;
};

// The entries of an object's table, without the header's macros: its start
// names a format symbol of the library, which a program that loads the
// library at run time cannot link to. Without it, the library reads the
// table as one without argument names.
inline sd_bus_vtable vtableStart() {
  sd_bus_vtable entry{};
  entry.type = _SD_BUS_VTABLE_START;
  entry.x.start.element_size = sizeof(sd_bus_vtable);
  return entry;
}
inline sd_bus_vtable vtableMethod(const char* member, const char* signature, const char* result,
                                  sd_bus_message_handler_t handler) {
  sd_bus_vtable entry{};
  entry.type = _SD_BUS_VTABLE_METHOD;
  entry.x.method.member = member;
  entry.x.method.signature = signature;
  entry.x.method.result = result;
  entry.x.method.handler = handler;
  return entry;
}
inline sd_bus_vtable vtableSignal(const char* member, const char* signature) {
  sd_bus_vtable entry{};
  entry.type = _SD_BUS_VTABLE_SIGNAL;
  entry.x.signal.member = member;
  entry.x.signal.signature = signature;
  return entry;
}
// A read-only property that never changes.
inline sd_bus_vtable vtableProperty(const char* member, const char* signature,
                                    sd_bus_property_get_t get) {
  sd_bus_vtable entry{};
  entry.type = _SD_BUS_VTABLE_PROPERTY;
  entry.flags = SD_BUS_VTABLE_PROPERTY_CONST;
  entry.x.property.member = member;
  entry.x.property.signature = signature;
  entry.x.property.get = get;
  return entry;
}
inline sd_bus_vtable vtableEnd() {
  sd_bus_vtable entry{};
  entry.type = _SD_BUS_VTABLE_END;
  return entry;
}

// Answers call with what fill appends to the reply; a negative errno when
// either fails, which the library then answers with an error.
int replyBuilt(const SdBus& bus, sd_bus_message* call,
               const std::function<int(sd_bus_message* reply)>& fill);

// Loaded once and kept for the life of the process; null, with a one-line
// reason, when no library of that interface is installed.
const SdBus* loadSdBus(std::string& whyNot);

}  // namespace norvex::x11
