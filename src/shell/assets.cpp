#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>

namespace orven {

std::optional<Asset> load_asset(const AssetTable& table, std::string_view key) {
    const auto it = std::lower_bound(
        table.entries.begin(), table.entries.end(), key,
        [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
    if (it == table.entries.end() || it->key != key) return std::nullopt;
    Asset asset;
    asset.bytes.resize(it->plain_size);
    std::size_t size = asset.bytes.size();
    const auto result = BrotliDecoderDecompress(it->stored_size, table.blob + it->offset, &size,
                                                asset.bytes.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != it->plain_size) return std::nullopt;
    asset.mime_type = mime_type_for(key);
    return asset;
}

std::string mime_type_for(std::string_view path) {
    struct Type {
        std::string_view extension, mime;
    };
    static constexpr Type kTypes[] = {
        {"html", "text/html"},       {"htm", "text/html"},
        {"js", "text/javascript"},   {"mjs", "text/javascript"},
        {"css", "text/css"},         {"json", "application/json"},
        {"png", "image/png"},        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
        {"webp", "image/webp"},      {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},     {"woff", "font/woff"},
        {"woff2", "font/woff2"},     {"ttf", "font/ttf"},
        {"otf", "font/otf"},         {"txt", "text/plain"},
        {"wasm", "application/wasm"}, {"map", "application/json"},
    };
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    std::string extension(path.substr(dot + 1));
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& type : kTypes) {
        if (type.extension == extension) return std::string(type.mime);
    }
    return "application/octet-stream";
}

}  // namespace orven
