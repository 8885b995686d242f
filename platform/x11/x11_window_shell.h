#pragma once

// The window's native side on X11, made by the desktop (x11_desktop.cpp).

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/window_shell.h"
#include "resources/window_icons.h"

struct GLFWwindow;

namespace norvex::x11 {

// Before glfwInit: a GLFW that can choose (3.4 in a Wayland session) would
// not pick X11 on its own.
void holdGlfwToX11();

// Empty, with why, when GLFW's window is not an X11 window. The platform
// answers which window is in front.
std::unique_ptr<WindowShell> attachWindowShell(GLFWwindow* window, std::vector<IconImage> icons,
                                               Platform& platform, std::string& whyNot);

}  // namespace norvex::x11
