// A PNG encoder for screenshots: 8-bit RGB, no interlacing, each row filtered with
// whichever of the None, Sub and Up filters leaves the smallest sum (the usual
// heuristic), compressed with zlib. Pure function; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrin {

// `rgb` holds width * height * 3 bytes, rows top to bottom. Error: the sizes do not
// match, or the compressor failed.
Result<std::string> encode_png_rgb(std::uint32_t width, std::uint32_t height,
                                   std::string_view rgb);

}  // namespace tavrin
