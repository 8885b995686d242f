#pragma once

// The only door from the engine to the operating system. Every backend
// (x11, win32, sim) implements all of it; the engine includes nothing else
// that is platform specific.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace norvex {

// Opaque, backend-neutral window identity; none is 0.
enum class WindowHandle : std::uint64_t { none = 0 };

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

enum class MouseButton { left, right };

// What became of a mouse message: refused when the receiving program runs with
// more rights than this one (an elevated game), which drops it; timedOut when
// the receiver did not take it in time (a game that stopped answering).
enum class MessageDelivery { handedOver, refused, timedOut };

// How a keyboard hook's loop ended. lost: the backend judges that the system
// may have taken the hook away without a word (Windows does so to a hook that
// once answers too late); the caller installs it again.
enum class KeyboardHookEnd { cannotInstall, ended, lost };

// One worker's wake-up call: a thread with nothing to do until another
// changes something waits on its doorbell instead of polling. The panel's
// rings a window-system wait instead (setPanelWaker): something it shows changed.
enum class Doorbell { clickThread, inputPollThread, startGate, panel };
inline constexpr int kDoorbellCount = 4;
inline constexpr std::int32_t kWaitForever = -1;

// A press or release the program sends; each backend makes it its own event.
enum class MouseMessage { leftDown, leftUp, rightDown, rightUp };

// One keyboard event as the hook procedure sees it, whatever the backend.
// Keys are named in the seam's key codes (platform/key_codes.h).
struct KeyEvent {
  bool keyDown = false;          // a key press, not a release
  bool systemKey = false;        // with Alt held and Ctrl not (Alt itself too), or F10
  std::uint32_t virtualKey = 0;  // the key's meaning: a key code of key_codes.h
  std::uint32_t scanCode = 0;    // where it is: PC set-1 scan code, without the E0 prefix
  // The first Insert, seen by the backend only as its own start signal (a
  // hotkey): it opens the start gate and is no key to anything else.
  bool startGateOnly = false;
};

inline constexpr std::int32_t kButtonSampleMs = 1;

// Every thread the program starts, by its one job; a backend names each and
// chooses its priority from its role.
enum class ThreadRole {
  keyboardHook,
  inputPoll,
  click,
  desktopRequest,
  buttonWatch,
  windowWatch,
  clickSound,  // talks to the sound server
  trayIcon,    // answers the tray icon's clicks
  trayItem,    // serves the StatusNotifierItem on the session bus
};
// The thread's name as debuggers and the system's tools show it.
const char* threadName(ThreadRole role);

struct TopLevelWindow {
  WindowHandle window = WindowHandle::none;
  std::uint32_t processId = 0;
  std::string_view title;  // raw title bytes; may be longer than the engine reads
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Starts a worker. Backends may name it; the simulator registers it with its clock.
  virtual std::thread startThread(ThreadRole role, std::function<void()> body);

  // Waits for a thread started through startThread to end. The simulator
  // lets its other threads run meanwhile.
  virtual void joinThread(std::thread& thread);

  // Relative sleep on a monotonic clock; zero or less returns at once.
  virtual void sleepMs(std::int32_t ms) = 0;
  // Whole seconds since 1970-01-01 UTC.
  virtual std::int64_t calendarSeconds() = 0;

  // A wait that ends ms after the calling thread's previous scheduled wait
  // ended (not after now), so that late wake-ups do not add up over a run of
  // waits. A thread already past that point (its first such wait, or a stall
  // longer than the step) starts a new schedule from now. Zero or less returns
  // at once. Each backend keeps the schedules itself: a plain sleep would
  // lose the rhythm's time to every late wake-up.
  virtual void sleepOnScheduleMs(std::int32_t ms) = 0;

  // Physical state only: synthetic messages never show here. Left is the
  // user's primary button and right the secondary, whichever physical buttons
  // those are. A backend that watches the buttons shows each change to its one
  // reader once and in order, so a press and release between two reads read
  // as down, then up.
  virtual bool isButtonDown(MouseButton button) = 0;

  // Returns once a button may have changed, and after maxMs at the latest.
  // By default it sleeps kButtonSampleMs (maxMs if shorter): a backend that
  // cannot tell when a button changes is sampled that often.
  virtual void waitForButtonChange(std::int32_t maxMs);
  // True when waitForButtonChange only samples: each sample is a wake-up, so
  // the poll thread samples only while an edge can matter.
  virtual bool samplesButtons() const { return true; }

  // Returns once the doorbell has rung since the last such wait ended, or
  // after maxMs (kWaitForever: no bound). A ring before the wait is kept, so
  // none is lost.
  virtual void waitForDoorbell(Doorbell doorbell, std::int32_t maxMs);
  // From any thread; never blocks for long (the keyboard hook rings).
  virtual void ringDoorbell(Doorbell doorbell);
  // What a ring of the panel's doorbell calls, from the ringing thread: set
  // by the panel once its event wait can be woken, emptied before it cannot.
  void setPanelWaker(std::function<void()> wake);

  // False when the position cannot be read; the point is then left as it was.
  virtual bool readCursor(ScreenPoint& point) = 0;
  virtual void moveCursor(ScreenPoint point) = 0;

  virtual WindowHandle foregroundWindow() = 0;
  // Whether the window's program runs with more rights than this one (an
  // elevated game): the system then hides the user's input in it from this
  // program and drops its messages. False when it cannot tell.
  virtual bool windowHasMoreRights(WindowHandle window) = 0;
  // Calls visit for each top-level window in the desktop's order until it returns false.
  virtual void walkTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) = 0;
  // Delivers one mouse message to the window and returns once it has been
  // handed over (or refused).
  virtual MessageDelivery sendMouseMessage(WindowHandle window, MouseMessage message,
                                           ScreenPoint at) = 0;

  // Starts the embedded click recording as a loop, replacing any playing one; returns at once.
  virtual void startClickSound() = 0;
  // Stops the loop; harmless when nothing plays.
  virtual void stopClickSound() = 0;

  // Installs a desktop-wide key watch and runs its loop on the calling thread,
  // calling onKey for every event. Returns only if the watch cannot be
  // installed (cannotInstall, with why), its loop ends (ended) or the watch may
  // have been taken away (lost); a watch that breaks once running ends the
  // process (kExitWatchFailed).
  virtual KeyboardHookEnd runKeyboardHook(const std::function<void(const KeyEvent&)>& onKey,
                                          std::string& whyNot) = 0;

  // From any thread: the keyboard hook's loop, running or not yet begun,
  // returns ended. For the program's end; a hook installed afterwards ends at once.
  virtual void endKeyboardHook() = 0;

  // The name of the key at this scan code (extended bit never set), UTF-8;
  // empty when the key has no name.
  virtual std::string keyName(std::uint32_t scanCode) = 0;

 private:
  std::mutex doorbellMutex_;
  std::condition_variable doorbellRung_;
  bool rung_[kDoorbellCount] = {};  // guarded by doorbellMutex_
  std::mutex panelWakerMutex_;
  std::function<void()> panelWaker_;  // guarded by panelWakerMutex_
};

}  // namespace norvex
