// Reads back the PNG files the screenshot writes (8-bit RGB, filters 0-4, one or more
// IDAT chunks) so that tests can check sizes and pixels. Checks every chunk's CRC.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace tavrin::testing {

struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int color_type = 0;
  std::string rgb;  // width * height * 3 bytes
  // Points at the three bytes R, G, B of one pixel; x and y must lie inside the image. With width
  // 37, pixel(2, 1) starts at byte (37 + 2) * 3 = 117.
  const char* pixel(std::uint32_t x, std::uint32_t y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
};

// PNG numbers are big-endian. The cast to unsigned char keeps bytes of 0x80 and above from being
// sign-extended.
inline std::uint32_t png_u32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Picks whichever neighbour is closest to a + b - c, ties going to a, then b. For 50, 60, 40 the
// estimate is 70 and the distances are 20, 10, 30, so b wins.
inline int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Nothing when the file is no valid 8-bit RGB PNG.
inline std::optional<PngImage> read_png(const std::string& file) {
  if (file.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return std::nullopt;
  PngImage img;
  std::string packed;
  bool ended = false;
  // A chunk has 12 bytes besides its data: length, type and CRC, four each.
  for (std::size_t at = 8; at + 12 <= file.size() && !ended;) {
    std::uint32_t len = png_u32(file, at);
    if (at + 12 + len > file.size()) return std::nullopt;
    std::string type = file.substr(at + 4, 4);
    std::string data = file.substr(at + 8, len);
    // The CRC covers the type and the data but not the length.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), len + 4);
    if (crc != png_u32(file, at + 8 + len)) return std::nullopt;
    if (type == "IHDR") {
      img.width = png_u32(data, 0);
      img.height = png_u32(data, 4);
      img.bit_depth = static_cast<unsigned char>(data[8]);
      img.color_type = static_cast<unsigned char>(data[9]);
    } else if (type == "IDAT") {
      // One zlib stream may be split over several chunks, so the pieces are joined before
      // inflating.
      packed += data;
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + len;
  }
  if (!ended || img.bit_depth != 8 || img.color_type != 2) return std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(img.width) * 3;
  // Each row has a filter byte in front, so 37 pixels take 1 + 111 bytes.
  std::string raw((stride + 1) * img.height, '\0');
  uLongf raw_size = raw.size();
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                 reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK ||
      raw_size != raw.size())
    return std::nullopt;
  img.rgb.resize(stride * img.height);
  auto* out = reinterpret_cast<unsigned char*>(img.rgb.data());
  for (std::size_t y = 0; y < img.height; ++y) {
    auto filter = static_cast<unsigned char>(raw[y * (stride + 1)]);
    const auto* in = reinterpret_cast<const unsigned char*>(raw.data()) + y * (stride + 1) + 1;
    unsigned char* row = out + y * stride;
    const unsigned char* up = y > 0 ? row - stride : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      // The neighbours are the already rebuilt bytes one pixel (3 bytes) to the left, above, and
      // above-left, with 0 beyond the edge.
      int a = i >= 3 ? row[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
      int pred = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                                                                                : paeth(a, b, c);
      if (filter > 4) return std::nullopt;
      // The sum wraps modulo 256: 250 + 10 gives 4.
      row[i] = static_cast<unsigned char>(in[i] + pred);
    }
  }
  return img;
}

}  // namespace tavrin::testing
