/*
 * Builds a complete PNG in memory from packed RGB rows. encode_png_rgb checks the sizes first,
 * because filter_rows indexes the pixels by width and height without checks of its own. The
 * filtered rows are compressed as one stream, and put_chunk frames it between the header and end
 * chunks, whose order the format fixes.
 */
#include "automation/png_encode.h"

#include <zlib.h>

#include <cstdlib>
#include <vector>

namespace tavrin {
namespace {

// Writes the highest byte first, as PNG requires: 800 (0x320) becomes 00 00 03 20.
void put_u32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void put_chunk(std::string& out, const char type[4], std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so it starts here, after the
  // length is written.
  std::size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + start),
                    static_cast<uInt>(out.size() - start));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

// Sums the row's bytes as signed distances from zero, so 255 counts as 1. The filter byte at index
// 0 is left out.
std::size_t cost(const std::vector<std::uint8_t>& row) {
  std::size_t sum = 0;
  for (std::size_t i = 1; i < row.size(); ++i) sum += std::abs(static_cast<std::int8_t>(row[i]));
  return sum;
}

// The filtered rows, each led by its filter byte.
std::string filter_rows(std::uint32_t width, std::uint32_t height, std::string_view rgb) {
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  std::string out;
  out.reserve((stride + 1) * height);
  std::vector<std::uint8_t> none(stride + 1), sub(stride + 1), up(stride + 1);
  const auto* px = reinterpret_cast<const std::uint8_t*>(rgb.data());
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = px + y * stride;
    const std::uint8_t* prev = y > 0 ? row - stride : nullptr;
    none[0] = 0;
    sub[0] = 1;
    up[0] = 2;
    for (std::size_t i = 0; i < stride; ++i) {
      none[i + 1] = row[i];
      // Subtracts the same channel of the pixel to the left, three bytes back. The result wraps
      // modulo 256: 10 - 12 is stored as 254, and a decoder's addition wraps back to 10.
      sub[i + 1] = static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
      up[i + 1] = static_cast<std::uint8_t>(row[i] - (prev ? prev[i] : 0));
    }
    const std::vector<std::uint8_t>* best = &none;
    std::size_t best_cost = cost(none);
    for (const auto* cand : {&sub, &up}) {
      std::size_t c = cost(*cand);
      // The strict comparison lets the earlier filter win a tie, so None stays in the first row
      // when Up, with no row above, costs the same.
      if (c < best_cost) {
        best = cand;
        best_cost = c;
      }
    }
    out.append(reinterpret_cast<const char*>(best->data()), best->size());
  }
  return out;
}

}  // namespace

Result<std::string> encode_png_rgb(std::uint32_t width, std::uint32_t height,
                                   std::string_view rgb) {
  if (width == 0 || height == 0) return Err_("the image is empty");
  if (rgb.size() != static_cast<std::size_t>(width) * height * 3)
    return Err_("the pixel data does not match the image size");

  std::string raw = filter_rows(width, height, rgb);
  // compressBound gives the worst-case size, so the buffer is large enough. compress2 then
  // overwrites packed_size with the real length, which the resize below relies on.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                     reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                     3);
  if (rc != Z_OK) return Err{std::string("compression failed (zlib error ") + std::to_string(rc) + ")"};
  packed.resize(packed_size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  // The explicit length keeps the zero bytes, which would otherwise end the literal early; with
  // the two sizes the header is 4 + 4 + 5 = 13 bytes.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive, no interlace
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace tavrin
