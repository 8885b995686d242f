#pragma once

// The running copy's side of the claim in platform/single_instance.h: a later
// copy's request to bring the panel forward reaches the window shell here.

#include <functional>

namespace norvex::x11 {

// Called on the claim's own thread, so it must only hand the request over.
// The window shell sets it while it exists; before the panel was ever opened
// there is none, and a request does nothing.
void setBringForwardHandler(std::function<void()> handler);

}  // namespace norvex::x11
