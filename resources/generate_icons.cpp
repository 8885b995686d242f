// Build-time tool: draws the program's icon (a mouse pointer with a green
// click burst on a dark rounded square) and writes it in every form needed.
//   generate_icons <output folder>
// Writes norvex-<size>.png for the desktop sizes, norvex.ico (the Windows
// icon group) and norvex-icons.rgba (the window sizes, raw, for embedding).
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "resources/icon_sizes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};

struct Point {
  float x = 0, y = 0;
};

// Straight (not premultiplied) RGBA, rows top first.
struct Image {
  int size = 0;
  Bytes rgba;
  const std::uint8_t* pixel(int x, int y) const { return &rgba[(y * size + x) * 4]; }
};

// ---- artwork, in a unit square with y pointing down ----

constexpr Point kTip{0.40f, 0.30f};
constexpr float kArrowUnit = 0.03f;
constexpr std::array<Point, 7> kArrowShape{
    {{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}}};

float roundedSquareDistance(Point p) {
  const float half = 0.47f, radius = 0.2f;
  const float qx = std::fabs(p.x - 0.5f) - half + radius;
  const float qy = std::fabs(p.y - 0.5f) - half + radius;
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float segmentDistance(Point p, Point a, Point b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float t =
      std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

Point arrowCorner(std::size_t i) {
  return {kTip.x + kArrowShape[i].x * kArrowUnit, kTip.y + kArrowShape[i].y * kArrowUnit};
}

bool insideArrow(Point p) {
  bool inside = false;
  for (std::size_t i = 0, j = kArrowShape.size() - 1; i < kArrowShape.size(); j = i++) {
    const Point a = arrowCorner(i), b = arrowCorner(j);
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
      inside = !inside;
  }
  return inside;
}

float arrowEdgeDistance(Point p) {
  float best = 1e9f;
  for (std::size_t i = 0, j = kArrowShape.size() - 1; i < kArrowShape.size(); j = i++)
    best = std::min(best, segmentDistance(p, arrowCorner(i), arrowCorner(j)));
  return best;
}

bool insideClickBurst(Point p) {
  constexpr float kDiagonal = 0.70710678f;
  constexpr std::array<Point, 3> directions{{{-1, 0}, {-kDiagonal, -kDiagonal}, {0, -1}}};
  for (const Point d : directions) {
    const Point from{kTip.x + d.x * 0.09f, kTip.y + d.y * 0.09f};
    const Point to{kTip.x + d.x * 0.19f, kTip.y + d.y * 0.19f};
    if (segmentDistance(p, from, to) < 0.028f) return true;
  }
  return false;
}

Color artworkAt(Point p) {
  const float square = roundedSquareDistance(p);
  if (square > 0) return {};
  if (insideArrow(p)) return {1, 1, 1, 1};
  if (arrowEdgeDistance(p) < 0.025f) return {0.05f, 0.05f, 0.05f, 1};
  if (insideClickBurst(p)) return {0, 0.9f, 0, 1};
  if (square > -0.025f) return {0.23f, 0.235f, 0.25f, 1};
  const float shade = 0.13f - 0.05f * p.y;
  return {shade, shade, shade + 0.01f, 1};
}

// Averages a grid of samples per pixel, so edges come out anti-aliased.
Image drawIcon(int size) {
  constexpr int kSamples = 8;
  Image image{size, Bytes(std::size_t(size) * size * 4)};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Color sum;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Point p{(x + (sx + 0.5f) / kSamples) / size, (y + (sy + 0.5f) / kSamples) / size};
          const Color c = artworkAt(p);
          sum.r += c.r * c.a;
          sum.g += c.g * c.a;
          sum.b += c.b * c.a;
          sum.a += c.a;
        }
      }
      std::uint8_t* out = &image.rgba[(std::size_t(y) * size + x) * 4];
      const float count = kSamples * kSamples;
      const float alpha = sum.a / count;
      auto channel = [&](float premultiplied) {
        return std::uint8_t(std::lround(std::clamp(premultiplied / sum.a, 0.0f, 1.0f) * 255));
      };
      out[0] = sum.a > 0 ? channel(sum.r) : 0;
      out[1] = sum.a > 0 ? channel(sum.g) : 0;
      out[2] = sum.a > 0 ? channel(sum.b) : 0;
      out[3] = std::uint8_t(std::lround(alpha * 255));
    }
  }
  return image;
}

// ---- byte helpers ----

void putBigEndian32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void putLittleEndian16(Bytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

void putLittleEndian32(Bytes& out, std::uint32_t v) {
  putLittleEndian16(out, v & 0xFFFF);
  putLittleEndian16(out, v >> 16);
}

// ---- PNG ----

// Deflated with zlib at its best level: the 256 px icon shrinks from 262 KB to a few.
Bytes zlibCompressed(const Bytes& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    std::fprintf(stderr, "generate_icons: zlib could not compress an icon\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

void putPngChunk(Bytes& png, const char* type, const Bytes& data) {
  putBigEndian32(png, std::uint32_t(data.size()));
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  putBigEndian32(png, std::uint32_t(crc32(0, &png[typeAt], uInt(4 + data.size()))));
}

Bytes encodePng(const Image& image) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  putBigEndian32(header, image.size);
  putBigEndian32(header, image.size);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  putPngChunk(png, "IHDR", header);
  Bytes raw;
  const std::size_t rowBytes = std::size_t(image.size) * 4;
  for (int y = 0; y < image.size; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), image.rgba.begin() + y * rowBytes,
               image.rgba.begin() + (y + 1) * rowBytes);
  }
  putPngChunk(png, "IDAT", zlibCompressed(raw));
  putPngChunk(png, "IEND", {});
  return png;
}

// ---- ICO: every image a bottom-up DIB with its AND mask ----

using Palette = std::vector<std::array<std::uint8_t, 3>>;

// The classic sixteen console colours.
Palette palette4() {
  return {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
          {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
          {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
}

// A 6x6x6 colour cube plus a 40-step grey ramp, which suits a mostly grey icon.
Palette palette8() {
  Palette p;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p.push_back({std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)});
  for (int i = 0; i < 40; ++i) {
    const auto v = std::uint8_t((i + 1) * 255 / 41);
    p.push_back({v, v, v});
  }
  return p;
}

std::uint8_t nearestIndex(const Palette& palette, const std::uint8_t* rgb) {
  int best = 0, bestDistance = 1 << 30;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = palette[i][0] - rgb[0], dg = palette[i][1] - rgb[1], db = palette[i][2] - rgb[2];
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) bestDistance = distance, best = int(i);
  }
  return std::uint8_t(best);
}

std::size_t paddedRowBytes(int width, int bitsPerPixel) {
  return (std::size_t(width) * bitsPerPixel + 31) / 32 * 4;
}

void putDibPixels(Bytes& dib, const Image& image, int bitsPerPixel, const Palette& palette) {
  const std::size_t rowBytes = paddedRowBytes(image.size, bitsPerPixel);
  for (int y = image.size - 1; y >= 0; --y) {
    Bytes row(rowBytes, 0);
    for (int x = 0; x < image.size; ++x) {
      const std::uint8_t* p = image.pixel(x, y);
      if (bitsPerPixel == 32) {
        row[x * 4 + 0] = p[2];
        row[x * 4 + 1] = p[1];
        row[x * 4 + 2] = p[0];
        row[x * 4 + 3] = p[3];
      } else if (bitsPerPixel == 8) {
        row[x] = nearestIndex(palette, p);
      } else {
        row[x / 2] |= std::uint8_t(nearestIndex(palette, p) << ((x % 2) ? 0 : 4));
      }
    }
    dib.insert(dib.end(), row.begin(), row.end());
  }
}

// 1 marks a transparent pixel; 32-bit images carry their own alpha and keep it all 0.
void putAndMask(Bytes& dib, const Image& image, bool fromAlpha) {
  const std::size_t rowBytes = paddedRowBytes(image.size, 1);
  for (int y = image.size - 1; y >= 0; --y) {
    Bytes row(rowBytes, 0);
    for (int x = 0; x < image.size; ++x)
      if (fromAlpha && image.pixel(x, y)[3] < 128) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    dib.insert(dib.end(), row.begin(), row.end());
  }
}

Bytes encodeDib(const Image& image, int bitsPerPixel) {
  const Palette palette = bitsPerPixel == 8   ? palette8()
                          : bitsPerPixel == 4 ? palette4()
                                              : Palette{};
  const std::size_t pixelBytes = paddedRowBytes(image.size, bitsPerPixel) * image.size;
  const std::size_t maskBytes = paddedRowBytes(image.size, 1) * image.size;
  Bytes dib;
  putLittleEndian32(dib, 40);
  putLittleEndian32(dib, image.size);
  putLittleEndian32(dib, image.size * 2);  // colour rows plus mask rows
  putLittleEndian16(dib, 1);
  putLittleEndian16(dib, bitsPerPixel);
  putLittleEndian32(dib, 0);  // BI_RGB
  putLittleEndian32(dib, std::uint32_t(pixelBytes + maskBytes));
  putLittleEndian32(dib, 0);
  putLittleEndian32(dib, 0);
  putLittleEndian32(dib, std::uint32_t(palette.size()));
  putLittleEndian32(dib, 0);
  for (const auto& c : palette) dib.insert(dib.end(), {c[2], c[1], c[0], 0});
  putDibPixels(dib, image, bitsPerPixel, palette);
  putAndMask(dib, image, bitsPerPixel != 32);
  return dib;
}

struct IcoEntry {
  int size;
  int bitsPerPixel;
};

// The images a Windows icon group is expected to hold, largest first.
constexpr std::array<IcoEntry, 11> kIcoEntries{{{256, 32},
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

Bytes encodeIco(const std::vector<Image>& images) {
  auto imageOfSize = [&](int size) -> const Image& {
    return *std::find_if(images.begin(), images.end(),
                         [&](const Image& i) { return i.size == size; });
  };
  std::vector<Bytes> dibs;
  for (const IcoEntry& e : kIcoEntries)
    dibs.push_back(encodeDib(imageOfSize(e.size), e.bitsPerPixel));
  Bytes ico;
  putLittleEndian16(ico, 0);
  putLittleEndian16(ico, 1);  // icon, not cursor
  putLittleEndian16(ico, std::uint32_t(kIcoEntries.size()));
  std::uint32_t offset = 6 + 16 * std::uint32_t(kIcoEntries.size());
  for (std::size_t i = 0; i < kIcoEntries.size(); ++i) {
    const IcoEntry& e = kIcoEntries[i];
    ico.push_back(std::uint8_t(e.size == 256 ? 0 : e.size));
    ico.push_back(std::uint8_t(e.size == 256 ? 0 : e.size));
    ico.push_back(std::uint8_t(e.bitsPerPixel == 4 ? 16 : 0));
    ico.push_back(0);
    putLittleEndian16(ico, 1);
    putLittleEndian16(ico, e.bitsPerPixel);
    putLittleEndian32(ico, std::uint32_t(dibs[i].size()));
    putLittleEndian32(ico, offset);
    offset += std::uint32_t(dibs[i].size());
  }
  for (const Bytes& dib : dibs) ico.insert(ico.end(), dib.begin(), dib.end());
  return ico;
}

Bytes concatenateWindowIcons(const std::vector<Image>& images) {
  Bytes blob;
  for (const int size : norvex::kWindowIconSizes)
    for (const Image& image : images)
      if (image.size == size) blob.insert(blob.end(), image.rgba.begin(), image.rgba.end());
  return blob;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "generate_icons: cannot write %s\n", path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: generate_icons <output folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<Image> images;
  for (const int size : norvex::kDesktopIconSizes) images.push_back(drawIcon(size));
  bool ok = true;
  for (const Image& image : images)
    ok = writeFile(folder + "/norvex-" + std::to_string(image.size) + ".png", encodePng(image)) &&
         ok;
  ok = writeFile(folder + "/norvex.ico", encodeIco(images)) && ok;
  ok = writeFile(folder + "/norvex-icons.rgba", concatenateWindowIcons(images)) && ok;
  return ok ? 0 : 1;
}
