#pragma once

// Waiting for something to happen on a desktop, another thread or another
// process: never for a fixed time, always until it holds or a generous
// deadline passes.

#include <chrono>
#include <cstddef>
#include <functional>

#include "tests/support/clock.h"

namespace norvex::test {

using namespace std::chrono_literals;

// Generous: waits end as soon as their condition holds.
inline constexpr std::chrono::milliseconds kPatience = 20s;

// Tests the condition until it holds or the timeout passes; true when it held.
// The pauses between tests start at a millisecond and double up to
// longestPause, so that a quick change is seen at once and a slow one costs
// little (a condition that starts a program or takes a screenshot is not cheap).
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = kPatience,
               std::chrono::milliseconds longestPause = 100ms);

// Until count() has stayed the same for steadyFor: what another thread or
// process produces has stopped coming. False if it goes on and on.
bool waitUntilSteady(const std::function<std::size_t()>& count,
                     std::chrono::milliseconds steadyFor = 500ms,
                     std::chrono::milliseconds timeout = kPatience);

}  // namespace norvex::test
