/*
 * Serves a fixed two-item dbusmenu tree, root id 0 with one child Exit id 1, at kSniMenuPath. The
 * constructor registers a static vtable with this as userdata; the library calls the static
 * handlers, which cast self back, read the call's arguments and answer either directly or through
 * replyBuilt with appendItem and appendProperties. Event and EventGroup pass clicks to
 * handleEvent, which calls chooseExit_ for a click on Exit. The destructor drops the slot, ending
 * the registration.
 */
#include "platform/linux/sni_menu.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace norvex::x11 {
namespace {

constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr int kRootId = 0;
constexpr int kExitId = 1;
// The layout never changes.
constexpr std::uint32_t kLayoutRevision = 1;
constexpr std::uint32_t kMenuVersion = 3;

// getLayout and event reject any other id with -ENOENT; getGroupProperties leaves it out of its
// answer.
bool isItem(int id) {
  return id == kRootId || id == kExitId;
}

}  // namespace

SniMenu::SniMenu(const SdBus& bus, sd_bus* connection, const std::function<void()>& chooseExit)
    : bus_(bus), chooseExit_(chooseExit) {
  // Static so it outlives the registration; one table serves every instance, since each handler
  // gets its object back as userdata.
  static const sd_bus_vtable vtable[] = {
      vtableStart(),
      vtableMethod("GetLayout", "iias", "u(ia{sv}av)", getLayout),
      vtableMethod("GetGroupProperties", "aias", "a(ia{sv})", getGroupProperties),
      vtableMethod("GetProperty", "is", "v", getProperty),
      vtableMethod("Event", "isvu", "", event),
      vtableMethod("EventGroup", "a(isvu)", "ai", eventGroup),
      vtableMethod("AboutToShow", "i", "b", aboutToShow),
      vtableMethod("AboutToShowGroup", "ai", "aiai", aboutToShowGroup),
      vtableSignal("ItemsPropertiesUpdated", "a(ia{sv})a(ias)"),
      vtableSignal("LayoutUpdated", "ui"),
      vtableSignal("ItemActivationRequested", "iu"),
      vtableProperty("Version", "u", readProperty),
      vtableProperty("TextDirection", "s", readProperty),
      vtableProperty("Status", "s", readProperty),
      vtableProperty("IconThemePath", "as", readProperty),
      vtableEnd(),
  };
  // On failure slot_ stays null, so valid() reports false and the destructor skips the unref.
  if (bus_.addObject(connection, &slot_, kSniMenuPath, kMenuInterface, vtable, this) < 0)
    slot_ = nullptr;
}

SniMenu::~SniMenu() {
  if (slot_) bus_.unrefSlot(slot_);
}

// An item and its properties; the root with its one child when asked for.
int SniMenu::appendItem(sd_bus_message* reply, int id, bool withChildren) const {
  // Builds (ia{sv}av): id, properties, then children as variants. Only the root asked with
  // children gets one, the Exit item, appended without children of its own.
  int r = bus_.openContainer(reply, 'r', "ia{sv}av");
  if (r >= 0) r = bus_.append(reply, "i", id);
  if (r >= 0) r = appendProperties(reply, id);
  if (r >= 0) r = bus_.openContainer(reply, 'a', "v");
  if (r >= 0 && id == kRootId && withChildren) {
    r = bus_.openContainer(reply, 'v', "(ia{sv}av)");
    if (r >= 0) r = appendItem(reply, kExitId, false);
    if (r >= 0) r = bus_.closeContainer(reply);
  }
  // Closes the av array, then the struct; after an earlier failure both are skipped and that error
  // returns.
  if (r >= 0) r = bus_.closeContainer(reply);
  if (r >= 0) r = bus_.closeContainer(reply);
  return r;
}

int SniMenu::appendProperties(sd_bus_message* reply, int id) const {
  // The counts 1 and 3 must match the number of key, type, value triples that follow.
  if (id == kRootId) return bus_.append(reply, "a{sv}", 1, "children-display", "s", "submenu");
  return bus_.append(reply, "a{sv}", 3, "label", "s", "Exit", "enabled", "b", 1, "visible", "b", 1);
}

void SniMenu::handleEvent(int id, const char* eventId) const {
  // Only "clicked" on Exit acts; other events are accepted and ignored.
  if (id == kExitId && std::strcmp(eventId, "clicked") == 0) chooseExit_();
}

int SniMenu::getLayout(sd_bus_message* call, void* self, sd_bus_error*) {
  const SniMenu& menu = *static_cast<SniMenu*>(self);
  int parent = 0, depth = 0;
  const int r = menu.bus_.read(call, "ii", &parent, &depth);
  if (r < 0) return r;
  // Any depth but 0 includes children: -1 and 1 both give the root with Exit; Exit has no
  // children, so depth changes nothing for parent 1.
  if (!isItem(parent)) return -ENOENT;
  return replyBuilt(menu.bus_, call, [&](sd_bus_message* reply) {
    const int appended = menu.bus_.append(reply, "u", kLayoutRevision);
    return appended < 0 ? appended : menu.appendItem(reply, parent, depth != 0);
  });
}

int SniMenu::getGroupProperties(sd_bus_message* call, void* self, sd_bus_error*) {
  const SniMenu& menu = *static_cast<SniMenu*>(self);
  const void* ids = nullptr;
  std::size_t bytes = 0;
  const int r = menu.bus_.readArray(call, 'i', &ids, &bytes);
  if (r < 0) return r;
  // bytes / 4 counts whole int32 ids; a trailing partial element is dropped.
  std::vector<std::int32_t> asked(bytes / sizeof(std::int32_t));
  if (!asked.empty()) std::memcpy(asked.data(), ids, asked.size() * sizeof(std::int32_t));
  // No ids asks for every item.
  if (asked.empty()) asked = {kRootId, kExitId};
  return replyBuilt(menu.bus_, call, [&](sd_bus_message* reply) {
    int appended = menu.bus_.openContainer(reply, 'a', "(ia{sv})");
    for (const std::int32_t id : asked) {
      // After a failed append the loop stops and that error returns without closing the outer
      // array.
      if (appended < 0) break;
      if (!isItem(id)) continue;
      appended = menu.bus_.openContainer(reply, 'r', "ia{sv}");
      if (appended >= 0) appended = menu.bus_.append(reply, "i", id);
      if (appended >= 0) appended = menu.appendProperties(reply, id);
      if (appended >= 0) appended = menu.bus_.closeContainer(reply);
    }
    return appended < 0 ? appended : menu.bus_.closeContainer(reply);
  });
}

int SniMenu::getProperty(sd_bus_message* call, void* self, sd_bus_error*) {
  const SniMenu& menu = *static_cast<SniMenu*>(self);
  int id = 0;
  const char* name = nullptr;
  const int r = menu.bus_.read(call, "is", &id, &name);
  if (r < 0) return r;
  // The same values appendProperties sends; any other id or name answers -ENOENT.
  if (id == kRootId && std::strcmp(name, "children-display") == 0)
    return menu.bus_.reply(call, "v", "s", "submenu");
  if (id == kExitId && std::strcmp(name, "label") == 0)
    return menu.bus_.reply(call, "v", "s", "Exit");
  if (id == kExitId && (std::strcmp(name, "enabled") == 0 || std::strcmp(name, "visible") == 0))
    return menu.bus_.reply(call, "v", "b", 1);
  return -ENOENT;
}

int SniMenu::event(sd_bus_message* call, void* self, sd_bus_error*) {
  const SniMenu& menu = *static_cast<SniMenu*>(self);
  int id = 0;
  const char* eventId = nullptr;
  const int r = menu.bus_.read(call, "is", &id, &eventId);
  if (r < 0) return r;
  if (!isItem(id)) return -ENOENT;
  menu.handleEvent(id, eventId);
  return menu.bus_.reply(call, "");
}

int SniMenu::eventGroup(sd_bus_message* call, void* self, sd_bus_error*) {
  const SniMenu& menu = *static_cast<SniMenu*>(self);
  const SdBus& bus = menu.bus_;
  int r = bus.enterContainer(call, 'a', "(isvu)");
  // enterContainer returns 0 at the end of the array, ending the loop with r at 0, not an error.
  while (r >= 0) {
    r = bus.enterContainer(call, 'r', "isvu");
    if (r <= 0) break;
    int id = 0;
    const char* eventId = nullptr;
    r = bus.read(call, "is", &id, &eventId);
    // The event's data variant and timestamp are skipped unread.
    if (r >= 0) r = bus.skip(call, "vu");
    if (r >= 0) r = bus.exitContainer(call);
    // Each event acts as soon as it is read, so a failure in a later entry leaves earlier clicks
    // already handled.
    if (r >= 0) menu.handleEvent(id, eventId);
  }
  if (r < 0) return r;
  // Every id is taken, so none is reported unknown.
  return bus.reply(call, "ai", 0);
}

int SniMenu::aboutToShow(sd_bus_message* call, void* self, sd_bus_error*) {
  // False: nothing in the menu needs refreshing before it shows.
  return static_cast<SniMenu*>(self)->bus_.reply(call, "b", 0);
}

int SniMenu::aboutToShowGroup(sd_bus_message* call, void* self, sd_bus_error*) {
  // Two empty arrays: no items updated and no ids unknown.
  return static_cast<SniMenu*>(self)->bus_.reply(call, "aiai", 0, 0);
}

int SniMenu::readProperty(sd_bus*, const char*, const char*, const char* name,
                          sd_bus_message* reply, void* self, sd_bus_error*) {
  const SdBus& bus = static_cast<SniMenu*>(self)->bus_;
  if (std::strcmp(name, "Version") == 0) return bus.append(reply, "u", kMenuVersion);
  if (std::strcmp(name, "TextDirection") == 0) return bus.append(reply, "s", "ltr");
  if (std::strcmp(name, "Status") == 0) return bus.append(reply, "s", "normal");
  // Only IconThemePath reaches here, answered with an empty string array.
  return bus.append(reply, "as", 0);
}

}  // namespace norvex::x11
