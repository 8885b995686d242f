#include "platform/platform.h"

#include <utility>

namespace norvex {

std::thread Platform::startThread(const char* /*name*/, std::function<void()> body) {
  return std::thread(std::move(body));
}

void Platform::sleepOnScheduleMs(std::int32_t ms) {
  sleepMs(ms);
}

}  // namespace norvex
