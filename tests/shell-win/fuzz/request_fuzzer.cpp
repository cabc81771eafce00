// libFuzzer entry for the asset listener's request parser: any bytes as a request head; the
// answer for whatever is accepted is built too. Built with clang where it exists.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/asset_server.hpp"

namespace {
constexpr char kBlob[] = "<!doctype html>";
constexpr orven::AssetEntry kEntries[] = {{"/index.html", 0, 15, 15}};
const orven::AssetTable kTable{
    reinterpret_cast<const std::uint8_t*>(kBlob), kEntries, {}, orven::AssetCodec::None};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view head(reinterpret_cast<const char*>(data), size);
    const auto parsed = orven::parse_request_head(head);
    if (const auto* request = std::get_if<orven::HttpRequest>(&parsed)) {
        if (request->path.empty() || request->path.front() != '/') __builtin_trap();
        if (request->method != "GET" && request->method != "HEAD") __builtin_trap();
    }
    (void)orven::http_response(parsed, kTable, "127.0.0.1:1");
    return 0;
}
