// The web interface's files, compiled into the executable as Brotli streams at build time,
// with the one content-security script hash (the SHA-256 of the script asset in the
// 53-character hash-source form). Look-ups decompress anew each time; nothing is cached.
// The table is read-only data: every function is safe from any thread without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

struct EmbeddedAsset {
  std::string_view key;  // path below the interface's output folder, with a leading "/"
  const std::uint8_t* data;  // one complete Brotli stream
  std::size_t size;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> assets;         // table order
  std::span<const std::string_view> global_hashes;  // the script hash
};

// The table generated from web/dist by the build.
const EmbeddedAssetTable& embedded_asset_table();

// Exact-key look-up; nothing when the key is absent or its stream does not decode.
std::optional<std::string> asset_lookup(const EmbeddedAssetTable& table, std::string_view key);
// Every (key, stored bytes) pair in table order, still compressed.
std::vector<std::pair<std::string_view, std::string_view>> asset_list(const EmbeddedAssetTable& table);
// The content-security hashes of a page: the global ones (no page has its own).
std::vector<std::string> asset_page_hashes(const EmbeddedAssetTable& table, std::string_view key);
// A content type for a served asset, from its key's extension.
std::string_view asset_content_type(std::string_view key);

// The default window icon: 32 x 32 raw RGBA (not premultiplied), rows top to bottom.
struct RgbaIcon {
  std::uint32_t width;
  std::uint32_t height;
  std::span<const std::uint8_t> rgba;
};
RgbaIcon default_window_icon();

}  // namespace tavrin
