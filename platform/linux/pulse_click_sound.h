#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace norvex::x11 {

// The sample bytes of a RIFF/WAVE image's "data" chunk; empty if it has none.
std::span<const std::uint8_t> waveSampleBytes(std::span<const std::uint8_t> wave);

// Loops the embedded click recording through the sound server. A thread of
// its own talks to the server, so starting and stopping never wait for it;
// without a sound server or its client library nothing plays and the program
// goes on.
class ClickSoundLoop {
 public:
  // Its thread starts through platform, which it outlives.
  explicit ClickSoundLoop(Platform& platform);
  ~ClickSoundLoop();
  ClickSoundLoop(const ClickSoundLoop&) = delete;
  ClickSoundLoop& operator=(const ClickSoundLoop&) = delete;

  // Plays the loop from its beginning, replacing a playing one.
  void start();
  // Cuts the loop off within a few milliseconds; harmless when nothing plays.
  void stop();

 private:
  void runClickSoundThread();
  // Returns the last play request it served, once a later request ends it or
  // the server fails.
  std::uint32_t playWhileRequested(std::uint32_t request);
  void post(bool play);
  void reportFailure(const std::string& why);

  // Each call posts a new request: a serial number, shifted, with the low bit
  // set to play. Whatever was posted last wins.
  std::atomic<std::uint32_t> request_{0};
  std::atomic<std::uint32_t> serial_{0};
  std::atomic<bool> quitting_{false};
  bool failureReported_ = false;  // the worker's own
  Platform& platform_;
  std::thread worker_;
};

}  // namespace norvex::x11
