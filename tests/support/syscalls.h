#pragma once

// The system calls a waiting thread is found in, by their x86-64 numbers, as
// the first field of /proc/<pid>/task/<tid>/syscall gives them.

#include <string>

namespace norvex::test {

inline constexpr long kReadCall = 0, kPollCall = 7, kSelectCall = 23, kNanosleepCall = 35,
                      kWait4Call = 61, kFutexCall = 202, kClockNanosleepCall = 230,
                      kEpollWaitCall = 232, kWaitidCall = 247, kPselectCall = 270, kPpollCall = 271,
                      kEpollPwaitCall = 281;

inline std::string syscallName(long call) {
  switch (call) {
    case kReadCall:
      return "read";
    case kPollCall:
      return "poll";
    case kSelectCall:
      return "select";
    case kNanosleepCall:
      return "nanosleep";
    case kWait4Call:
      return "wait4";
    case kFutexCall:
      return "futex";
    case kClockNanosleepCall:
      return "clock_nanosleep";
    case kEpollWaitCall:
      return "epoll_wait";
    case kWaitidCall:
      return "waitid";
    case kPselectCall:
      return "pselect6";
    case kPpollCall:
      return "ppoll";
    case kEpollPwaitCall:
      return "epoll_pwait";
    default:
      return std::to_string(call);
  }
}

}  // namespace norvex::test
