// The foreground window and the top-level windows with their titles, kept by
// the window watch from the server's events.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/linux/x11_platform.h"
#include "platform/linux/x11_window_watch.h"

namespace norvex::x11 {
namespace {

constexpr std::uint32_t kTitleWords = 64;  // 256 bytes: more than the engine reads
constexpr std::uint32_t kMaxClientWindows = 1 << 16;
// A flood of events (thousands of windows made at once) is taken in slices,
// so that the published state never falls far behind.
constexpr int kEventsPerRefresh = 512;

constexpr long kRootEvents = PropertyChangeMask | SubstructureNotifyMask | FocusChangeMask;
// Titles, the window's end, and without a window manager, the focus.
constexpr long kWindowEvents = PropertyChangeMask | StructureNotifyMask | FocusChangeMask;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeDeleter>;

// A reply, or null when the window has gone (its error is dropped).
PropertyReply takeReply(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  PropertyReply reply(xcb_get_property_reply(connection, cookie, &error));
  std::free(error);
  return reply;
}

std::vector<::Window> windowsIn(const PropertyReply& reply) {
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32) return {};
  const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

::Window firstWindowIn(const PropertyReply& reply) {
  const std::vector<::Window> windows = windowsIn(reply);
  return windows.empty() ? None : windows.front();
}

std::string_view textOf(const PropertyReply& reply) {
  if (!reply || reply->format != 8) return {};
  return {static_cast<const char*>(xcb_get_property_value(reply.get())),
          static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

PropertyReply readProperty(xcb_connection_t* connection, ::Window window, Atom property, Atom type,
                           std::uint32_t words) {
  return takeReply(connection,
                   xcb_get_property(connection, 0, xcb_window_t(window), property, type, 0, words));
}

// Bottom to top, as the server keeps them; empty when the window has gone.
std::vector<::Window> childrenOf(xcb_connection_t* connection, ::Window window, ::Window& parent) {
  const xcb_query_tree_cookie_t cookie = xcb_query_tree(connection, xcb_window_t(window));
  const std::unique_ptr<xcb_query_tree_reply_t, FreeDeleter> tree(
      xcb_query_tree_reply(connection, cookie, nullptr));
  parent = tree ? tree->parent : None;
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return {children, children + xcb_query_tree_children_length(tree.get())};
}

struct TitleRequests {
  ::Window window;
  xcb_get_property_cookie_t netWmName;
  xcb_get_property_cookie_t wmName;
  xcb_get_property_cookie_t pid;
};

}  // namespace

WindowWatch::WindowWatch(Display* connection)
    : display_(connection),
      root_(DefaultRootWindow(connection)),
      wakeWindow_(XCreateWindow(connection, root_, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                CopyFromParent, 0, nullptr)) {
  const std::vector<Atom> atoms =
      internAtoms(display_, {"_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST",
                             "_NET_CLIENT_LIST_STACKING", "_NET_SUPPORTED", "WM_STATE",
                             "_NET_WM_NAME", "_NET_WM_PID", "UTF8_STRING"});
  atoms_ = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4],
            atoms[5], atoms[6], atoms[7], atoms[8]};
  // Events first: whatever changes after the reads below is announced.
  XSelectInput(display_, root_, kRootEvents);
  wmChanged_ = true;
  refresh();
}

void WindowWatch::take(const XEvent& event) {
  switch (event.type) {
    case PropertyNotify:
      takeProperty(event.xproperty);
      break;
    case DestroyNotify:
      takeDestroy(event.xdestroywindow.window);
      break;
    // Without a window manager the root's children are the top-level
    // windows, stacked as the server keeps them; without its list, they are
    // its frames around them.
    case CreateNotify:
    case ReparentNotify:
    case CirculateNotify:
    case ConfigureNotify:
      if (event.xany.window != root_) break;
      if (!wmAlive_) foregroundChanged_ = true;
      if (!wmListsWindows_) listChanged_ = true;
      break;
    case MapNotify:
    case UnmapNotify:
      if (event.xany.window == root_ && wmAlive_ && !wmListsWindows_) listChanged_ = true;
      break;
    case FocusIn:
    case FocusOut:
      if (!wmAlive_) foregroundChanged_ = true;
      break;
    default:
      break;
  }
}

void WindowWatch::takeProperty(const XPropertyEvent& event) {
  if (event.window == root_) {
    if (event.atom == atoms_.netSupportingWmCheck || event.atom == atoms_.netSupported)
      wmChanged_ = true;
    if (!wmAlive_) return;
    if (event.atom == atoms_.netClientList || event.atom == atoms_.netClientListStacking)
      listChanged_ = true;
    if (event.atom == atoms_.netActiveWindow) foregroundChanged_ = true;
    return;
  }
  if (event.window == wmCheckWindow_ && event.atom == atoms_.netSupportingWmCheck)
    wmChanged_ = true;
  if (event.atom == atoms_.wmState && wmAlive_ && !wmListsWindows_) listChanged_ = true;
  const bool aboutTitle =
      event.atom == atoms_.netWmName || event.atom == XA_WM_NAME || event.atom == atoms_.netWmPid;
  if (aboutTitle && records_.contains(event.window)) titlesChanged_.insert(event.window);
}

void WindowWatch::takeDestroy(::Window window) {
  // A dead window manager leaves its properties on the root behind.
  if (window == wmCheckWindow_) wmChanged_ = true;
  if (!records_.contains(window)) return;
  gone_.insert(window);
  titlesChanged_.erase(window);
  if (!wmAlive_) foregroundChanged_ = true;  // the focus may have gone back to the root
}

void WindowWatch::refresh() {
  if (wmChanged_) {
    wmChanged_ = false;
    wmAlive_ = checkWindowManager();
    wmListsWindows_ = wmAlive_ && checkClientList();
    listChanged_ = foregroundChanged_ = true;
  }
  if (listChanged_ || !titlesChanged_.empty() || !gone_.empty()) refreshWindows();
  if (foregroundChanged_) {
    foregroundChanged_ = false;
    foreground_.store(readForeground(), std::memory_order_relaxed);
  }
}

// EWMH: a live window manager's check window names itself in the same
// property. One that has died leaves the root's pointing at a window that no
// longer exists (or, later, at some other window).
bool WindowWatch::checkWindowManager() {
  xcb_connection_t* connection = XGetXCBConnection(display_);
  const ::Window check = firstWindowIn(
      readProperty(connection, root_, atoms_.netSupportingWmCheck, XCB_ATOM_WINDOW, 1));
  if (check == None) return false;
  // Before the test, so that its end cannot slip in between.
  if (check != wmCheckWindow_) XSelectInput(display_, check, kWindowEvents);
  wmCheckWindow_ = check;
  const ::Window named = firstWindowIn(
      readProperty(connection, check, atoms_.netSupportingWmCheck, XCB_ATOM_WINDOW, 1));
  return named == check;
}

// Weston's X window manager keeps no list of the windows it manages.
bool WindowWatch::checkClientList() {
  const PropertyReply supported =
      readProperty(XGetXCBConnection(display_), root_, atoms_.netSupported, XCB_ATOM_ATOM, 1 << 12);
  if (!supported || supported->type != XCB_ATOM_ATOM || supported->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
  const auto* end = atoms + xcb_get_property_value_length(supported.get()) / 4;
  return std::find_if(atoms, end, [this](xcb_atom_t atom) {
           return atom == atoms_.netClientList || atom == atoms_.netClientListStacking;
         }) != end;
}

// The windows a window manager manages carry WM_STATE: the root's children,
// or the children of the frames it put them in. Bottom to top.
std::vector<::Window> WindowWatch::readManagedWindows() {
  xcb_connection_t* connection = XGetXCBConnection(display_);
  ::Window parent = None;
  const std::vector<::Window> topLevel = childrenOf(connection, root_, parent);
  std::vector<xcb_query_tree_cookie_t> trees;
  for (::Window window : topLevel) trees.push_back(xcb_query_tree(connection, window));
  std::vector<std::vector<::Window>> candidates;
  for (std::size_t i = 0; i < topLevel.size(); ++i) {
    const std::unique_ptr<xcb_query_tree_reply_t, FreeDeleter> tree(
        xcb_query_tree_reply(connection, trees[i], nullptr));
    std::vector<::Window> inside = {topLevel[i]};
    if (tree) {
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      inside.insert(inside.end(), children, children + xcb_query_tree_children_length(tree.get()));
    }
    candidates.push_back(std::move(inside));
  }
  std::vector<std::vector<xcb_get_property_cookie_t>> states;
  for (const std::vector<::Window>& inside : candidates) {
    states.emplace_back();
    for (::Window window : inside)
      states.back().push_back(xcb_get_property(connection, 0, xcb_window_t(window), atoms_.wmState,
                                               atoms_.wmState, 0, 1));
  }
  std::vector<::Window> managed;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    bool found = false;
    for (std::size_t j = 0; j < candidates[i].size(); ++j) {
      const PropertyReply state = takeReply(connection, states[i][j]);
      if (!found && state && state->type == atoms_.wmState) {
        managed.push_back(candidates[i][j]);
        found = true;
      } else if (j > 0) {
        // A window in a frame may get its WM_STATE after the frame's last event.
        XSelectInput(display_, candidates[i][j], PropertyChangeMask);
      }
    }
  }
  return managed;
}

// Top of the stacking order first, as the Windows window walk goes.
std::vector<::Window> WindowWatch::readTopLevelWindows() {
  xcb_connection_t* connection = XGetXCBConnection(display_);
  std::vector<::Window> windows;
  if (wmAlive_ && !wmListsWindows_) {
    windows = readManagedWindows();
  } else if (wmAlive_) {
    windows = windowsIn(readProperty(connection, root_, atoms_.netClientListStacking,
                                     XCB_ATOM_WINDOW, kMaxClientWindows));
    // Without a stacking list, the newest mapped comes first: the nearest guess at the top.
    if (windows.empty())
      windows = windowsIn(readProperty(connection, root_, atoms_.netClientList, XCB_ATOM_WINDOW,
                                       kMaxClientWindows));
  } else {
    ::Window parent = None;
    windows = childrenOf(connection, root_, parent);
    std::erase(windows, wakeWindow_);
  }
  std::reverse(windows.begin(), windows.end());
  return windows;
}

void WindowWatch::refreshWindows() {
  xcb_connection_t* connection = XGetXCBConnection(display_);
  std::vector<::Window> listed;
  if (listChanged_) {
    listed = readTopLevelWindows();
  } else {
    for (::Window window : topFirst_)
      if (!gone_.contains(window)) listed.push_back(window);
  }

  // A destroyed window's id may already belong to a new window, and a list
  // may still name a window that has gone: an id listed again is read again.
  std::vector<TitleRequests> requests;
  for (::Window window : listed) {
    const bool known = records_.contains(window) && !gone_.contains(window);
    if (!known) XSelectInput(display_, window, kWindowEvents);
    if (known && !titlesChanged_.contains(window)) continue;
    const auto id = xcb_window_t(window);
    requests.push_back(
        {window,
         xcb_get_property(connection, 0, id, atoms_.netWmName, atoms_.utf8String, 0, kTitleWords),
         xcb_get_property(connection, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                          kTitleWords),
         xcb_get_property(connection, 0, id, atoms_.netWmPid, XCB_ATOM_CARDINAL, 0, 1)});
  }
  xcb_flush(connection);

  std::vector<std::pair<::Window, Record>> read;
  std::vector<::Window> unreadable;
  for (const TitleRequests& request : requests) {
    const PropertyReply netWmName = takeReply(connection, request.netWmName);
    const PropertyReply wmName = takeReply(connection, request.wmName);
    const PropertyReply pid = takeReply(connection, request.pid);
    if (!netWmName || !wmName || !pid) {  // gone since the list was read
      unreadable.push_back(request.window);
      continue;
    }
    Record record;
    record.title = textOf(netWmName).empty() ? textOf(wmName) : textOf(netWmName);
    if (pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4)
      record.processId = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
    read.emplace_back(request.window, std::move(record));
  }

  std::lock_guard lock(mutex_);
  for (::Window window : gone_) records_.erase(window);
  for (::Window window : unreadable) records_.erase(window);
  for (auto& [window, record] : read) records_.insert_or_assign(window, std::move(record));
  topFirst_.clear();
  for (::Window window : listed)
    if (records_.contains(window)) topFirst_.push_back(window);
  // Whatever left the list is forgotten: the records never outgrow the desktop.
  if (records_.size() > topFirst_.size()) {
    const std::unordered_set<::Window> kept(topFirst_.begin(), topFirst_.end());
    std::erase_if(records_, [&kept](const auto& entry) { return !kept.contains(entry.first); });
  }
  listChanged_ = false;
  titlesChanged_.clear();
  gone_.clear();
}

::Window WindowWatch::readForeground() {
  xcb_connection_t* connection = XGetXCBConnection(display_);
  // The window manager names the active window; none (absent or 0) is an answer too.
  if (wmAlive_)
    return firstWindowIn(
        readProperty(connection, root_, atoms_.netActiveWindow, XCB_ATOM_WINDOW, 1));
  // Without one the focus decides; the window that holds it may be a child,
  // and the walk knows only the top level.
  const std::unique_ptr<xcb_get_input_focus_reply_t, FreeDeleter> focus(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
      focus->focus == root_)
    return None;
  for (::Window window = focus->focus;;) {
    ::Window parent = None;
    childrenOf(connection, window, parent);
    if (parent == None) return None;  // gone meanwhile
    if (parent == root_) return window;
    window = parent;
  }
}

WindowHandle WindowWatch::foreground() const {
  return toHandle(foreground_.load(std::memory_order_relaxed));
}

void WindowWatch::walk(const std::function<bool(const TopLevelWindow&)>& visit) const {
  std::lock_guard lock(mutex_);
  for (::Window window : topFirst_) {
    const auto found = records_.find(window);
    if (found == records_.end()) continue;
    if (!visit({toHandle(window), found->second.processId, found->second.title})) return;
  }
}

bool X11Platform::watchWindows(std::string& whyNot) {
  windowEvents_ = openDisplay(whyNot);
  if (!windowEvents_) return false;
  windowWatch_.emplace(windowEvents_.get());
  windowWatchThread_ = startThread(ThreadRole::windowWatch, [this] { runWindowWatchThread(); });
  return true;
}

// Blocks in the connection's own wait, on its one descriptor: the watch
// needs no other to be woken (see endWindowWatch), and a loss of the
// connection ends the process as on any other.
void X11Platform::runWindowWatchThread() {
  Display* display = windowEvents_.get();
  XEvent event;
  for (;;) {
    XNextEvent(display, &event);
    if (quitting_.load(std::memory_order_relaxed)) return;
    windowWatch_->take(event);
    for (int taken = 1; taken < kEventsPerRefresh && XPending(display); ++taken) {
      XNextEvent(display, &event);
      windowWatch_->take(event);
    }
    windowWatch_->refresh();
  }
}

void X11Platform::endWindowWatch() {
  if (!windowWatchThread_.joinable()) return;
  {
    std::lock_guard lock(requestsMutex_);
    const ::Window wake = windowWatch_->wakeWindow();
    sendClientMessage(requests_.get(), wake, NoEventMask, wake, None, {});
    XFlush(requests_.get());
  }
  windowWatchThread_.join();
}

WindowHandle X11Platform::foregroundWindow() {
  return windowWatch_->foreground();
}

void X11Platform::walkTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) {
  windowWatch_->walk(visit);
}

}  // namespace norvex::x11
