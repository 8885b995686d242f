// Build-time tool: writes the click sound, a quiet loop of mouse clicks.
//   generate_click_sound <output.wav>
// RIFF/WAVE, PCM 16-bit mono 44.1 kHz, chunks "fmt ", "LIST" (INFO) and "data".
// The output depends on nothing but this file, so every build embeds the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSampleRate = 44'100;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr double kLoopSeconds = 2.5;
constexpr double kPeak = 1'150.0;  // quiet: well below full scale

// Deterministic noise, so the file is the same on every machine.
class Noise {
 public:
  double next() {
    state_ = state_ * 1'664'525u + 1'013'904'223u;
    return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
  }
  double between(double low, double high) { return low + (next() + 1.0) / 2.0 * (high - low); }

 private:
  std::uint32_t state_ = 0x4E6F7276u;
};

// One switch tick: a short ring of the plastic shell over a burst of noise.
void addTick(std::vector<double>& mix, double atSeconds, double strength, double toneHz,
             Noise& noise) {
  const auto start = static_cast<std::size_t>(atSeconds * kSampleRate);
  const double decaySamples = 0.0014 * kSampleRate;
  const auto length = static_cast<std::size_t>(decaySamples * 8);
  for (std::size_t n = 0; n < length && start + n < mix.size(); ++n) {
    const double envelope = std::exp(-static_cast<double>(n) / decaySamples);
    const double ring = std::sin(2.0 * std::numbers::pi * toneHz * n / kSampleRate);
    mix[start + n] += strength * envelope * (0.65 * ring + 0.35 * noise.next());
  }
}

// Presses and releases at an irregular rate of about 13 clicks a second; the
// last release dies away before the loop starts over.
std::vector<std::int16_t> synthesizeClicks() {
  std::vector<double> mix(static_cast<std::size_t>(kLoopSeconds * kSampleRate));
  Noise noise;
  for (double t = 0.01; t + 0.15 < kLoopSeconds; t += noise.between(0.060, 0.095)) {
    const double hold = noise.between(0.018, 0.035);
    addTick(mix, t, noise.between(0.8, 1.0), noise.between(3'000, 3'600), noise);
    addTick(mix, t + hold, noise.between(0.45, 0.6), noise.between(2'300, 2'800), noise);
  }
  double loudest = 0;
  for (double v : mix) loudest = std::max(loudest, std::abs(v));
  std::vector<std::int16_t> samples(mix.size());
  std::transform(mix.begin(), mix.end(), samples.begin(), [&](double v) {
    return static_cast<std::int16_t>(std::lround(v / loudest * kPeak));
  });
  return samples;
}

class RiffWriter {
 public:
  void text(const char* fourCc) { bytes_.insert(bytes_.end(), fourCc, fourCc + 4); }
  void u16(std::uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // A chunk whose size is filled in by endChunk.
  std::size_t beginChunk(const char* fourCc) {
    text(fourCc);
    u32(0);
    return bytes_.size();
  }
  void endChunk(std::size_t start) {
    const auto size = static_cast<std::uint32_t>(bytes_.size() - start);
    for (int i = 0; i < 4; ++i) bytes_[start - 4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    if (size % 2) bytes_.push_back(0);  // chunks start on even offsets
  }
  void infoEntry(const char* fourCc, const std::string& value) {
    const std::size_t start = beginChunk(fourCc);
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    bytes_.push_back(0);
    endChunk(start);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> encodeWave(const std::vector<std::int16_t>& samples) {
  RiffWriter out;
  const std::size_t riff = out.beginChunk("RIFF");
  out.text("WAVE");

  const std::size_t format = out.beginChunk("fmt ");
  out.u16(1);  // PCM
  out.u16(1);  // mono
  out.u32(kSampleRate);
  out.u32(kSampleRate * kBitsPerSample / 8);
  out.u16(kBitsPerSample / 8);
  out.u16(kBitsPerSample);
  out.endChunk(format);

  const std::size_t list = out.beginChunk("LIST");
  out.text("INFO");
  out.infoEntry("ICRD", "2025");
  out.infoEntry("INAM", "Norvex click loop");
  out.infoEntry("ISFT", "Norvex generator");
  out.endChunk(list);

  const std::size_t data = out.beginChunk("data");
  for (std::int16_t s : samples) out.u16(static_cast<std::uint16_t>(s));
  out.endChunk(data);

  out.endChunk(riff);
  return out.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: generate_click_sound <output.wav>\n");
    return 2;
  }
  const std::vector<std::uint8_t> wave = encodeWave(synthesizeClicks());
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::fprintf(stderr, "generate_click_sound: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool written = std::fwrite(wave.data(), 1, wave.size(), out) == wave.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
