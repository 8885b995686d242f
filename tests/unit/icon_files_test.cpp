// The icon generator's files, decoded by ImageMagick and by hand, against the
// images compiled into the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resources/icon_sizes.h"
#include "resources/window_icons.h"
#include "tests/support/child_process.h"

namespace norvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kIconDir = NORVEX_ICON_DIR;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), {}};
}

std::string pngPath(int size) {
  return kIconDir + "/norvex-" + std::to_string(size) + ".png";
}

// Straight RGBA as ImageMagick decodes the file.
Bytes decodeWithImageMagick(const std::string& path) {
  const std::string raw = runProgram({"convert", path, "-depth", "8", "rgba:-"}).out;
  return Bytes(raw.begin(), raw.end());
}

const std::uint8_t* pixel(const Bytes& rgba, int size, int x, int y) {
  return &rgba[(std::size_t(y) * size + x) * 4];
}

std::uint32_t le16(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return le16(b, at) | (std::uint32_t(le16(b, at + 2)) << 16);
}

TEST(IconFiles, PngsDecodeToTheArtworkAtEverySize) {
  for (const int size : kDesktopIconSizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    // ImageMagick 7 adds the channel count ("srgba 4.0"); 6 does not.
    const std::string described =
        runProgram({"identify", "-format", "%wx%h %[channels]", pngPath(size)}).out;
    const std::string expected = std::to_string(size) + "x" + std::to_string(size) + " srgba";
    EXPECT_TRUE(described == expected || described == expected + " 4.0") << described;
    const Bytes rgba = decodeWithImageMagick(pngPath(size));
    ASSERT_EQ(rgba.size(), std::size_t(size) * size * 4);
    // Transparent outside the rounded square, opaque inside it.
    EXPECT_EQ(pixel(rgba, size, 0, 0)[3], 0);
    EXPECT_EQ(pixel(rgba, size, size - 1, size - 1)[3], 0);
    EXPECT_EQ(pixel(rgba, size, size / 2, size - size / 8)[3], 255);
    int green = 0, white = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const std::uint8_t* p = pixel(rgba, size, x, y);
        if (p[3] == 255 && p[1] > 150 && p[0] < 90 && p[2] < 90) ++green;
        if (p[3] == 255 && p[0] > 200 && p[1] > 200 && p[2] > 200) ++white;
      }
    }
    EXPECT_GT(green, 0) << "no click burst";
    EXPECT_GT(white, size * size / 40) << "no pointer";
  }
}

TEST(IconFiles, EmbeddedWindowImagesMatchThePngs) {
  const std::vector<IconImage> icons = windowIcons();
  ASSERT_EQ(icons.size(), kWindowIconSizes.size());
  for (std::size_t i = 0; i < icons.size(); ++i) {
    SCOPED_TRACE("size " + std::to_string(icons[i].size));
    EXPECT_EQ(icons[i].size, kWindowIconSizes[i]);
    const Bytes png = decodeWithImageMagick(pngPath(icons[i].size));
    ASSERT_EQ(png.size(), icons[i].rgba.size());
    EXPECT_TRUE(std::equal(png.begin(), png.end(), icons[i].rgba.begin()));
  }
}

TEST(IconFiles, IconAtSizeScalesFromTheNextLargerImage) {
  const std::vector<IconImage> icons = windowIcons();
  const std::vector<std::uint8_t> tray = iconAtSize(icons, 24);
  ASSERT_EQ(tray.size(), 24u * 24 * 4);
  EXPECT_EQ(tray[3], 0);                       // corner stays transparent
  EXPECT_EQ(pixel(tray, 24, 12, 21)[3], 255);  // inside the square
  // Exactly an embedded size: the image itself.
  const std::vector<std::uint8_t> same = iconAtSize(icons, 32);
  EXPECT_TRUE(std::equal(same.begin(), same.end(), icons[1].rgba.begin()));
  // Larger than any: scaled up from the largest, still the right size.
  EXPECT_EQ(iconAtSize(icons, 200).size(), 200u * 200 * 4);
  EXPECT_TRUE(iconAtSize(icons, 0).empty());
}

struct IcoEntry {
  int size;
  int bitsPerPixel;
};

TEST(IconFiles, IcoHoldsElevenDibImagesInTheExpectedSizesAndDepths) {
  const Bytes ico = readFile(kIconDir + "/norvex.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);  // an icon
  const std::array<IcoEntry, 11> expected{{{256, 32},
                                           {128, 32},
                                           {64, 32},
                                           {48, 32},
                                           {48, 8},
                                           {32, 32},
                                           {32, 8},
                                           {32, 4},
                                           {16, 32},
                                           {16, 8},
                                           {16, 4}}};
  ASSERT_EQ(le16(ico, 4), expected.size());
  const std::string images = runProgram({"identify", kIconDir + "/norvex.ico"}).out;
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 11);

  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto [size, bits] = expected[i];
    SCOPED_TRACE("image " + std::to_string(i));
    const std::size_t entry = 6 + 16 * i;
    EXPECT_EQ(ico[entry], size == 256 ? 0 : size);
    EXPECT_EQ(ico[entry + 1], size == 256 ? 0 : size);
    EXPECT_EQ(le16(ico, entry + 6), std::uint32_t(bits));
    const std::uint32_t length = le32(ico, entry + 8), offset = le32(ico, entry + 12);
    ASSERT_LE(std::size_t(offset) + length, ico.size());

    // A DIB, not a PNG: BITMAPINFOHEADER with the mask rows counted in the height.
    EXPECT_EQ(le32(ico, offset), 40u);
    EXPECT_EQ(le32(ico, offset + 4), std::uint32_t(size));
    EXPECT_EQ(le32(ico, offset + 8), std::uint32_t(size * 2));
    EXPECT_EQ(le16(ico, offset + 14), std::uint32_t(bits));
    const std::size_t paletteSize = bits == 32 ? 0 : (1u << bits);
    const std::size_t rowBytes = (std::size_t(size) * bits + 31) / 32 * 4;
    const std::size_t maskRowBytes = (std::size_t(size) + 31) / 32 * 4;
    EXPECT_EQ(length, 40 + paletteSize * 4 + (rowBytes + maskRowBytes) * size);

    // Every pixel against the PNG of the same size: exact at 32 bits, the
    // nearest palette colour below that, and the AND mask where alpha is low.
    const Bytes png = decodeWithImageMagick(pngPath(size));
    ASSERT_EQ(png.size(), std::size_t(size) * size * 4);
    const std::size_t pixels = offset + 40 + paletteSize * 4;
    const std::size_t mask = pixels + rowBytes * size;
    int worst = 0;
    for (int y = 0; y < size; ++y) {
      const std::size_t row = pixels + rowBytes * (size - 1 - y);  // bottom-up
      for (int x = 0; x < size; ++x) {
        const std::uint8_t* want = pixel(png, size, x, y);
        const bool transparent =
            ico[mask + maskRowBytes * (size - 1 - y) + x / 8] & (0x80 >> (x % 8));
        if (bits == 32) {
          const std::uint8_t* got = &ico[row + x * 4];
          ASSERT_TRUE(got[0] == want[2] && got[1] == want[1] && got[2] == want[0] &&
                      got[3] == want[3]);
          ASSERT_FALSE(transparent);
          continue;
        }
        ASSERT_EQ(transparent, want[3] < 128);
        if (transparent) continue;
        const int index = bits == 8 ? ico[row + x] : (ico[row + x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
        const std::size_t colour = offset + 40 + std::size_t(index) * 4;
        int distance = 0;
        for (int c = 0; c < 3; ++c)
          distance = std::max(distance, std::abs(ico[colour + 2 - c] - want[c]));
        worst = std::max(worst, distance);
      }
    }
    // The nearest colour of the 8-bit palette (a colour cube in steps of 51 and a
    // grey ramp) is never far off; the 16 console colours are coarse.
    if (bits == 8) {
      EXPECT_LE(worst, 40);
    } else if (bits == 4) {
      EXPECT_LE(worst, 100);
    }
  }
}

}  // namespace
}  // namespace norvex::test
