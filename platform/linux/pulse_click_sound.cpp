#include "platform/linux/pulse_click_sound.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/diagnostics.h"
#include "platform/linux/run_time_library.h"
#include "resources/embedded.h"

namespace norvex::x11 {
namespace {

constexpr pa_sample_spec kSampleSpec{PA_SAMPLE_S16LE, 44'100, 1};
// Small writes keep the stop quick: a stop waits for at most one of them.
constexpr std::size_t kChunkBytes = 512;  // about 6 ms
constexpr std::uint32_t kBufferBytes = 4 * kChunkBytes;
constexpr std::uint32_t kServerDefault = static_cast<std::uint32_t>(-1);

std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

bool isPlayRequest(std::uint32_t request) {
  return request & 1u;
}

struct PulseSimple {
  decltype(&pa_simple_new) open = nullptr;
  decltype(&pa_simple_write) write = nullptr;
  decltype(&pa_simple_flush) flush = nullptr;
  decltype(&pa_simple_free) close = nullptr;
  decltype(&pa_strerror) describe = nullptr;
};

bool bindAll(const SymbolBinder& bind, PulseSimple& pulse) {
  return bind("pa_simple_new", pulse.open) && bind("pa_simple_write", pulse.write) &&
         bind("pa_simple_flush", pulse.flush) && bind("pa_simple_free", pulse.close) &&
         bind("pa_strerror", pulse.describe);
}

// Loaded when the sound first plays: without it Norvex runs silently.
constexpr const char* kSoundLibrary[] = {"libpulse-simple.so.0"};

const PulseSimple* loadPulseSimple() {
  static const std::optional<PulseSimple> loaded =
      loadAtRunTime<PulseSimple>(kSoundLibrary, bindAll);
  return loaded ? &*loaded : nullptr;
}

}  // namespace

std::span<const std::uint8_t> waveSampleBytes(std::span<const std::uint8_t> wave) {
  constexpr std::size_t kChunksStart = 12;  // after "RIFF", its size and "WAVE"
  if (wave.size() < kChunksStart || std::memcmp(wave.data(), "RIFF", 4) != 0 ||
      std::memcmp(wave.data() + 8, "WAVE", 4) != 0)
    return {};
  std::size_t at = kChunksStart;
  while (at + 8 <= wave.size()) {
    const std::size_t size = readU32(wave, at + 4);
    const std::size_t body = at + 8;
    if (size > wave.size() - body) return {};
    if (std::memcmp(wave.data() + at, "data", 4) == 0)
      return wave.subspan(body, size & ~std::size_t{1});  // whole samples only
    at = body + size + size % 2;
  }
  return {};
}

ClickSoundLoop::ClickSoundLoop(Platform& platform)
    : platform_(platform),
      worker_(platform.startThread(ThreadRole::clickSound, [this] { runClickSoundThread(); })) {}

ClickSoundLoop::~ClickSoundLoop() {
  quitting_.store(true, std::memory_order_relaxed);
  post(false);
  platform_.joinThread(worker_);
}

void ClickSoundLoop::start() {
  post(true);
}

void ClickSoundLoop::stop() {
  post(false);
}

void ClickSoundLoop::post(bool play) {
  const std::uint32_t serial = serial_.fetch_add(1, std::memory_order_relaxed) + 1;
  request_.store(serial << 1 | (play ? 1u : 0u), std::memory_order_relaxed);
  request_.notify_one();
}

void ClickSoundLoop::runClickSoundThread() {
  std::uint32_t seen = 0;
  for (;;) {
    request_.wait(seen, std::memory_order_relaxed);
    if (quitting_.load(std::memory_order_relaxed)) return;
    seen = request_.load(std::memory_order_relaxed);
    if (isPlayRequest(seen)) seen = playWhileRequested(seen);
  }
}

std::uint32_t ClickSoundLoop::playWhileRequested(std::uint32_t request) {
  const std::span<const std::uint8_t> samples = waveSampleBytes(clickSoundWav());
  if (samples.empty()) return request;
  const PulseSimple* pulse = loadPulseSimple();
  if (!pulse) {
    reportFailure(std::string(kSoundLibrary[0]) + " cannot be loaded (install PulseAudio's or " +
                  "PipeWire's client library for sound)");
    return request;
  }
  const pa_buffer_attr buffer{kServerDefault, kBufferBytes, kServerDefault, kChunkBytes,
                              kServerDefault};
  int error = 0;
  pa_simple* stream = pulse->open(nullptr, "Norvex", PA_STREAM_PLAYBACK, nullptr, "click sound",
                                  &kSampleSpec, nullptr, &buffer, &error);
  if (!stream) {
    reportFailure(pulse->describe(error));
    return request;
  }
  std::size_t at = 0;
  for (;;) {
    const std::uint32_t now = request_.load(std::memory_order_relaxed);
    if (now != request) {
      // The server still holds what was written; drop it so the cut is immediate.
      pulse->flush(stream, nullptr);
      if (!isPlayRequest(now) || quitting_.load(std::memory_order_relaxed)) break;
      request = now;  // a fresh start: from the top of the recording
      at = 0;
    }
    const std::size_t length = std::min(kChunkBytes, samples.size() - at);
    if (pulse->write(stream, samples.data() + at, length, &error) < 0) {
      reportFailure(pulse->describe(error));
      break;
    }
    at = (at + length) % samples.size();
  }
  pulse->close(stream);
  return request;
}

void ClickSoundLoop::reportFailure(const std::string& why) {
  if (failureReported_) return;
  failureReported_ = true;
  report(Severity::warning,
         "cannot play the click sound: %s (each later press tries again; this is said once)",
         why.c_str());
}

}  // namespace norvex::x11
