/*
 * Serves the interface's files from the compiled-in table: a key is matched exactly, its Brotli
 * stream is decompressed into a new string, and the content type follows from the key's ending.
 * The listing instead gives views of the bytes still compressed.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>

namespace tavrin {

std::optional<std::string> asset_lookup(const EmbeddedAssetTable& table, std::string_view key) {
  for (const auto& a : table.assets) {
    if (a.key != key) continue;
    std::string out;
    // The stored size is only a first guess; the string grows as the output exceeds it.
    out.reserve(a.size);
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    const std::uint8_t* next_in = a.data;
    std::size_t avail_in = a.size;
    // This starting value is what lets the loop run its first pass.
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    std::uint8_t buf[65536];
    // The whole input is offered at once, so a stream that asks for more is cut short and ends the
    // loop as a failure. A 150000-byte file comes out in pieces of 65536, 65536 and 18928 bytes.
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      std::uint8_t* next_out = buf;
      std::size_t avail_out = sizeof buf;
      r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(buf), sizeof buf - avail_out);
    }
    BrotliDecoderDestroyInstance(st);
    // Bytes left over after a complete stream also count as a failure, so a partly decoded file is
    // never returned.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string_view, std::string_view>> asset_list(const EmbeddedAssetTable& table) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const auto& a : table.assets)
    out.emplace_back(a.key, std::string_view(reinterpret_cast<const char*>(a.data), a.size));
  return out;
}

std::vector<std::string> asset_page_hashes(const EmbeddedAssetTable& table, std::string_view) {
  return std::vector<std::string>(table.global_hashes.begin(), table.global_hashes.end());
}

std::string_view asset_content_type(std::string_view key) {
  // The size test keeps substr from starting before the key's beginning. The comparison is
  // case-sensitive, so "/A.PNG" falls through to the general binary type.
  auto ends = [&](std::string_view ext) {
    return key.size() >= ext.size() && key.substr(key.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace tavrin
