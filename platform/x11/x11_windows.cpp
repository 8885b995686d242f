// The foreground window and the walk over top-level windows with their titles.
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/x11/x11_backend.h"

namespace norvex::x11 {
namespace {

constexpr std::uint32_t kTitleWords = 64;  // 256 bytes: more than the engine reads
constexpr std::uint32_t kMaxClientWindows = 1 << 16;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeDeleter>;

struct WindowRequests {
  xcb_window_t window;
  xcb_get_property_cookie_t netWmName;
  xcb_get_property_cookie_t wmName;
  xcb_get_property_cookie_t pid;
};

// A reply, or null when the window has gone (its error is dropped).
PropertyReply takeReply(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  PropertyReply reply(xcb_get_property_reply(connection, cookie, &error));
  std::free(error);
  return reply;
}

xcb_window_t firstWindowIn(const PropertyReply& reply) {
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < 4)
    return XCB_WINDOW_NONE;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

std::string_view textOf(const PropertyReply& reply) {
  if (!reply || reply->format != 8) return {};
  return {static_cast<const char*>(xcb_get_property_value(reply.get())),
          static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

// Without a window manager the focus decides; the window that holds it may be
// a child, and the walk knows only the top level.
WindowHandle focusedTopLevelWindow(Display* display, ::Window rootWindow) {
  ::Window focus = None;
  int revertTo = 0;
  XGetInputFocus(display, &focus, &revertTo);
  if (focus == None || focus == PointerRoot) return WindowHandle::none;
  for (::Window window = focus;;) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return WindowHandle::none;
    if (children) XFree(children);
    if (parent == rootWindow || parent == None) return toHandle(window);
    window = parent;
  }
}

std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* connection, xcb_window_t root,
                                          Atom netClientList) {
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, root, netClientList, XCB_ATOM_WINDOW, 0, kMaxClientWindows);
  const PropertyReply list = takeReply(connection, cookie);
  if (list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    return {windows, windows + xcb_get_property_value_length(list.get()) / 4};
  }
  // No window manager keeps a list: every child of the root is a top-level window.
  const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(connection, root);
  const std::unique_ptr<xcb_query_tree_reply_t, FreeDeleter> tree(
      xcb_query_tree_reply(connection, treeCookie, nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return {children, children + xcb_query_tree_children_length(tree.get())};
}

WindowRequests requestTitle(xcb_connection_t* connection, xcb_window_t window,
                            const X11Platform::WindowAtoms& atoms) {
  return {
      window,
      xcb_get_property(connection, 0, window, atoms.netWmName, atoms.utf8String, 0, kTitleWords),
      xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                       kTitleWords),
      xcb_get_property(connection, 0, window, atoms.netWmPid, XCB_ATOM_CARDINAL, 0, 1)};
}

}  // namespace

WindowHandle X11Platform::foregroundWindow() {
  std::lock_guard lock(requestsMutex_);
  xcb_connection_t* connection = XGetXCBConnection(requests_.get());
  const auto wmCookie =
      xcb_get_property(connection, 0, root_, atoms_.netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1);
  const auto activeCookie =
      xcb_get_property(connection, 0, root_, atoms_.netActiveWindow, XCB_ATOM_WINDOW, 0, 1);
  const PropertyReply wm = takeReply(connection, wmCookie);
  const PropertyReply active = takeReply(connection, activeCookie);
  if (!firstWindowIn(wm)) return focusedTopLevelWindow(requests_.get(), root_);
  // The window manager names the active window; none (absent or 0) is an answer too.
  return toHandle(firstWindowIn(active));
}

void X11Platform::walkTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) {
  std::lock_guard lock(requestsMutex_);
  xcb_connection_t* connection = XGetXCBConnection(requests_.get());
  // Every request goes out before the first answer is read: one round trip in all.
  std::vector<WindowRequests> pending;
  for (xcb_window_t window : topLevelWindows(connection, root_, atoms_.netClientList))
    pending.push_back(requestTitle(connection, window, atoms_));
  xcb_flush(connection);

  std::size_t next = 0;
  for (bool going = true; going && next < pending.size(); ++next) {
    const WindowRequests& requests = pending[next];
    const PropertyReply netWmName = takeReply(connection, requests.netWmName);
    const PropertyReply wmName = takeReply(connection, requests.wmName);
    const PropertyReply pid = takeReply(connection, requests.pid);
    if (!netWmName || !wmName || !pid) continue;  // gone since the list was read
    TopLevelWindow window;
    window.window = toHandle(requests.window);
    if (pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4)
      window.processId = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
    window.title = textOf(netWmName).empty() ? textOf(wmName) : textOf(netWmName);
    going = visit(window);
  }
  for (; next < pending.size(); ++next) {
    for (const xcb_get_property_cookie_t& cookie :
         {pending[next].netWmName, pending[next].wmName, pending[next].pid})
      xcb_discard_reply(connection, cookie.sequence);
  }
}

}  // namespace norvex::x11
