// The embedded click sound: a RIFF/WAVE image laid out as the program ships
// it, and a quiet loop of separate clicks rather than a tone or silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/pulse_click_sound.h"
#include "resources/embedded.h"

namespace norvex::test {
namespace {

struct Chunk {
  std::string id;
  std::span<const std::uint8_t> body;
};

std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string fourCc(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + at), 4);
}

// The chunks in order; fails the test if one runs past the end.
std::vector<Chunk> chunksOf(std::span<const std::uint8_t> bytes) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::uint32_t size = u32(bytes, at + 4);
    EXPECT_LE(at + 8 + size, bytes.size()) << "chunk " << fourCc(bytes, at);
    if (at + 8 + size > bytes.size()) break;
    chunks.push_back({fourCc(bytes, at), bytes.subspan(at + 8, size)});
    at += 8 + size + size % 2;
  }
  return chunks;
}

std::vector<std::int16_t> samplesOf(std::span<const std::uint8_t> data) {
  std::vector<std::int16_t> samples;
  for (std::size_t at = 0; at + 1 < data.size(); at += 2)
    samples.push_back(static_cast<std::int16_t>(u16(data, at)));
  return samples;
}

TEST(ClickSound, IsARiffWaveWithFormatInfoListAndData) {
  const std::span<const std::uint8_t> wave = clickSoundWav();
  ASSERT_GT(wave.size(), 44u);
  EXPECT_EQ(fourCc(wave, 0), "RIFF");
  EXPECT_EQ(u32(wave, 4), wave.size() - 8);
  EXPECT_EQ(fourCc(wave, 8), "WAVE");

  const std::vector<Chunk> chunks = chunksOf(wave.subspan(12));
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].id, "fmt ");
  EXPECT_EQ(chunks[1].id, "LIST");
  EXPECT_EQ(chunks[2].id, "data");

  const std::span<const std::uint8_t> format = chunks[0].body;
  ASSERT_EQ(format.size(), 16u);
  EXPECT_EQ(u16(format, 0), 1);        // PCM
  EXPECT_EQ(u16(format, 2), 1);        // mono
  EXPECT_EQ(u32(format, 4), 44'100u);  // samples per second
  EXPECT_EQ(u32(format, 8), 88'200u);  // bytes per second
  EXPECT_EQ(u16(format, 12), 2);       // block alignment
  EXPECT_EQ(u16(format, 14), 16);      // bits per sample

  const std::span<const std::uint8_t> list = chunks[1].body;
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(fourCc(list, 0), "INFO");
  const std::vector<Chunk> entries = chunksOf(list.subspan(4));
  ASSERT_EQ(entries.size(), 3u);
  const char* const ids[] = {"ICRD", "INAM", "ISFT"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].id, ids[i]);
    ASSERT_FALSE(entries[i].body.empty());
    EXPECT_EQ(entries[i].body.back(), 0) << "text ends with a zero byte";
    EXPECT_LT(entries[i].body.size(), 40u) << "short text";
  }

  const std::span<const std::uint8_t> data = chunks[2].body;
  EXPECT_EQ(data.size() % 2, 0u);
  EXPECT_EQ(data.data() + data.size(), wave.data() + wave.size()) << "data is the last chunk";
  const double seconds = data.size() / 88'200.0;
  EXPECT_GE(seconds, 2.0);
  EXPECT_LE(seconds, 4.0);
  // What the backend plays is exactly this chunk.
  EXPECT_EQ(x11::waveSampleBytes(wave).data(), data.data());
  EXPECT_EQ(x11::waveSampleBytes(wave).size(), data.size());
}

TEST(ClickSound, IsAQuietLoopOfSeparateClicks) {
  const std::vector<Chunk> chunks = chunksOf(clickSoundWav().subspan(12));
  ASSERT_EQ(chunks.size(), 3u);
  const std::vector<std::int16_t> samples = samplesOf(chunks[2].body);
  int peak = 0;
  for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LE(peak, 1'200);
  EXPECT_GE(peak, 600);

  // A click is sound after 15 ms of near quiet that grows past a quarter of the peak.
  constexpr std::size_t kQuietSamples = 44'100 * 15 / 1000;
  std::size_t clicks = 0, quietRun = kQuietSamples;
  int loudestSinceQuiet = 0;
  for (std::int16_t s : samples) {
    const int level = std::abs(static_cast<int>(s));
    if (level < peak / 20) {
      ++quietRun;
      continue;
    }
    if (quietRun >= kQuietSamples) loudestSinceQuiet = 0;
    if (loudestSinceQuiet <= peak / 4 && level > peak / 4) ++clicks;
    loudestSinceQuiet = std::max(loudestSinceQuiet, level);
    quietRun = 0;
  }
  EXPECT_GE(clicks, 15u);
  // The loop point falls in quiet, so the repeat does not crack.
  EXPECT_LT(std::abs(static_cast<int>(samples.front())), peak / 20);
  EXPECT_LT(std::abs(static_cast<int>(samples.back())), peak / 20);
}

}  // namespace
}  // namespace norvex::test
