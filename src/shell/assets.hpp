#pragma once
// The page's files, embedded at build time (tools/asset_packer.cpp): each stored compressed
// (Brotli on Linux; zlib on Windows, where no Brotli library exists for the cross build),
// identical files stored once, looked up by exact path.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

struct AssetEntry {
    std::string_view key;  // "/index.html"
    std::size_t offset;    // into the blob
    std::size_t stored_size;
    std::size_t plain_size;
};

// How the stored bytes are compressed; a build decodes its own codec and plain bytes.
enum class AssetCodec { None, Brotli, Zlib };

struct AssetTable {
    const std::uint8_t* blob = nullptr;
    std::span<const AssetEntry> entries;  // sorted by key
    // "'sha256-<base64>'" of each script, in the form a content security policy uses.
    std::span<const std::string_view> script_hashes;
    AssetCodec codec = AssetCodec::Brotli;
};

// The table generated from the page at build time.
const AssetTable& embedded_assets();

struct Asset {
    std::vector<std::uint8_t> bytes;
    std::string mime_type;
};

// The decompressed file under exactly this key, or nothing (unknown key, damaged entry).
std::optional<Asset> load_asset(const AssetTable& table, std::string_view key);

// The content type for a path by its extension; scripts get a JavaScript type so that module
// scripts load.
std::string mime_type_for(std::string_view path);

}  // namespace orven
