// The Win32 backend's decisions, with the answers Windows gives where Wine
// gives none: an elevated first copy, a game that runs as administrator.
#include "platform/win32/win32_rules.h"

#include <gtest/gtest.h>

namespace norvex::test {
namespace {

using win32::kErrorAccessDenied;
using win32::kErrorAlreadyExists;

TEST(Win32Rules, TheRunningCopysMutexDecidesWhetherAnotherCopyRuns) {
  constexpr std::uint32_t kInvalidHandle = 6;  // the name taken by another kind of object
  const struct {
    const char* what;
    bool gotHandle;
    std::uint32_t lastError;
    InstanceClaim claim;
  } cases[] = {
      {"made it", true, 0, InstanceClaim::claimed},
      {"opened a copy's mutex", true, kErrorAlreadyExists, InstanceClaim::alreadyRunning},
      {"an elevated copy's, from a copy without rights", false, kErrorAccessDenied,
       InstanceClaim::alreadyRunning},
      {"no mutex at all: runs as if alone", false, kInvalidHandle, InstanceClaim::claimed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::claimFromCreateMutex(c.gotHandle, c.lastError), c.claim) << c.what;
}

TEST(Win32Rules, OnlyAZeroWithAccessDeniedIsARefusedMessage) {
  const struct {
    const char* what;
    std::intptr_t result;
    std::uint32_t lastError;
    MessageDelivery delivery;
  } cases[] = {
      {"the game's handler answered 0", 0, 0, MessageDelivery::handedOver},
      {"the game's handler answered 1", 1, 0, MessageDelivery::handedOver},
      {"privilege isolation dropped it", 0, kErrorAccessDenied, MessageDelivery::refused},
      {"a window that has gone", 0, 1400, MessageDelivery::handedOver},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::deliveryFromSendMessage(c.result, c.lastError), c.delivery) << c.what;
}

TEST(Win32Rules, TheHookOutranksTheClickerWhichOutranksOrdinaryThreads) {
  using win32::threadPriorityFor;
  EXPECT_EQ(threadPriorityFor("KeyboardHookThread"), win32::kPriorityTimeCritical);
  EXPECT_EQ(threadPriorityFor("ClickThread"), win32::kPriorityAboveNormal);
  EXPECT_EQ(threadPriorityFor("InputPollThread"), win32::kPriorityAboveNormal);
  EXPECT_EQ(threadPriorityFor("SoundThread"), win32::kPriorityNormal);
}

}  // namespace
}  // namespace norvex::test
