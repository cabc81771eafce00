/*
 * Finds an embedded file by exact key in the table's sorted entries, decompresses it into a buffer
 * already sized to its plain size, and gives it a content type taken from the key's extension.
 * Only the codec this build was compiled for can be decoded, and any size mismatch or decoder
 * error makes the file count as absent.
 */
#include "shell/assets.hpp"

#if ORVEN_ASSETS_ZLIB
#include <zlib.h>
#else
#include <brotli/decode.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>

namespace orven {
namespace {

// out arrives already sized to the plain size, and success requires the decoded length to fill it
// exactly, no more and no less.
bool decode(AssetCodec codec, const std::uint8_t* stored, std::size_t stored_size,
            std::vector<std::uint8_t>& out) {
    switch (codec) {
        case AssetCodec::None:
            // Unstored-compression entries must hold exactly their plain size.
            if (stored_size != out.size()) return false;
            if (stored_size != 0) std::memcpy(out.data(), stored, stored_size);
            return true;
#if ORVEN_ASSETS_ZLIB
        case AssetCodec::Zlib: {
            uLongf size = static_cast<uLongf>(out.size());
            // A zero-length buffer is still a buffer to zlib; the plain size decides.
            std::uint8_t empty = 0;
            const int rc = uncompress(out.empty() ? &empty : out.data(), &size, stored,
                                      static_cast<uLong>(stored_size));
            return rc == Z_OK && size == out.size();
        }
#else
        case AssetCodec::Brotli: {
            std::size_t size = out.size();
            const auto rc = BrotliDecoderDecompress(stored_size, stored, &size, out.data());
            return rc == BROTLI_DECODER_RESULT_SUCCESS && size == out.size();
        }
#endif
        // In a zlib build a Brotli table fails here, and in a Brotli build a zlib table does.
        default:
            return false;  // a codec this build carries no decoder for
    }
}

}  // namespace

std::optional<Asset> load_asset(const AssetTable& table, std::string_view key) {
    // lower_bound relies on entries being sorted by byte-wise key order; with duplicate keys the
    // first one is used.
    const auto it =
        std::lower_bound(table.entries.begin(), table.entries.end(), key,
                         [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
    if (it == table.entries.end() || it->key != key) return std::nullopt;
    Asset asset;
    // The buffer is sized before decoding because the decoders write into existing memory and do
    // not grow it.
    asset.bytes.resize(it->plain_size);
    if (!decode(table.codec, table.blob + it->offset, it->stored_size, asset.bytes)) {
        return std::nullopt;
    }
    asset.mime_type = mime_type_for(key);
    return asset;
}
// The extension is whatever follows the last dot, used only when that dot comes after the last
// slash and compared without regard to case. "/a/App.JS" gives text/javascript. "/fonts.d/x",
// "/a/file." and "/a.tar.gz" all fall back to application/octet-stream.
std::string mime_type_for(std::string_view path) {
    struct Type {
        std::string_view extension, mime;
    };
    static constexpr Type kTypes[] = {
        {"html", "text/html"},        {"htm", "text/html"},        {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},         {"json", "application/json"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"webp", "image/webp"},      {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},      {"woff", "font/woff"},       {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},          {"otf", "font/otf"},         {"txt", "text/plain"},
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
