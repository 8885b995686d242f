#pragma once

// The native side of the program's one window, beyond what GLFW offers:
// the tray icon and its menu, the drag strip, minimise-to-tray and the
// foreground test of the frame loop. One implementation per backend.

#include <memory>
#include <string>

#include "platform/platform.h"

struct GLFWwindow;

namespace norvex {

// The strip along the window's top that drags it, short of the panel's
// title-bar buttons at its right end; in pixels at content scale 1.
inline constexpr int kDragStripHeight = 30;
inline constexpr int kDragStripRightMargin = 50;

// A length given at content scale 1, in pixels at this scale. Truncated, as
// GLFW truncates when it scales a new window to its monitor.
inline int scaledPixels(int length, float scale) {
  return static_cast<int>(static_cast<float>(length) * scale);
}

// Whether a point of the client area, in pixels from its top-left corner,
// lies in the drag strip of a window this wide at that content scale.
inline bool insideDragStrip(int x, int y, int windowWidth, float scale) {
  return y < scaledPixels(kDragStripHeight, scale) &&
         x < windowWidth - scaledPixels(kDragStripRightMargin, scale);
}

// Made once the GLFW window exists; destroyed, it removes its tray icon, and
// it goes before the window does.
class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // The window as the rest of the program knows it (foregroundWindow compares to it).
  virtual WindowHandle handle() const = 0;
  // True while the window is showing and is the platform's foreground window
  // (the click thread's answer too): the frame loop then polls instead of waiting.
  virtual bool isForeground() = 0;
  // Shows the window, made hidden, for the first time and gives it the focus.
  virtual void show() = 0;
  // The panel's minimise button: hide the window and show the tray icon.
  virtual void minimizeToTray() = 0;
  // Ends the frame loop after the current frame (GLFW close flag).
  virtual void requestQuit() = 0;
  // Carries out, on the GUI thread, what the tray icon or the window manager
  // asked for since the last call. Called by the frame loop after each event pump.
  virtual void applyPendingRequests() = 0;
  // From any thread: bring the panel up on the GUI thread, out of the tray,
  // restored from the taskbar, in front and focused (a second start asks).
  virtual void showPanelLater() = 0;
  // From any thread: end the frame loop, as requestQuit does on the GUI thread.
  virtual void quitLater() = 0;
  // GLFW's mouse-button and iconify events, handed on by the window that owns
  // GLFW's callbacks, before Dear ImGui sees them.
  virtual void mouseButtonChanged(int /*button*/, int /*action*/) {}
  virtual void iconifyChanged(bool /*iconified*/) {}
};

// Makes the shell of the backend's window system.
class WindowShellMaker {
 public:
  virtual ~WindowShellMaker() = default;
  // Before glfwInit: holds GLFW to the window system the shell speaks, and
  // anything else the backend needs done first.
  virtual void prepareGlfw() {}
  // Whether the window may be made (hidden) at the program's start, before
  // the start gate opens; else it is made once the gate has opened.
  virtual bool panelMadeBeforeInsert() const { return true; }
  // Takes over the window's native handling; called once the GLFW window
  // exists. GLFW's callbacks and user pointer stay the window's. Empty, with
  // why, when GLFW's window is not one it speaks.
  virtual std::unique_ptr<WindowShell> attach(GLFWwindow* window, std::string& whyNot) = 0;
};

}  // namespace norvex
