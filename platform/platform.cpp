#include "platform/platform.h"

#include <utility>

namespace norvex {

std::thread Platform::startThread(const char* /*name*/, std::function<void()> body) {
  return std::thread(std::move(body));
}

}  // namespace norvex
