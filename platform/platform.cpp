#include "platform/platform.h"

#include <algorithm>
#include <utility>

namespace norvex {

std::thread Platform::startThread(const char* /*name*/, std::function<void()> body) {
  return std::thread(std::move(body));
}

void Platform::sleepOnScheduleMs(std::int32_t ms) {
  sleepMs(ms);
}

void Platform::waitForButtonChange(std::int32_t maxMs) {
  sleepMs(std::min(maxMs, kButtonSampleMs));
}

}  // namespace norvex
