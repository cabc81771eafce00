/*
 * Makes a fresh private folder by trying random names until the platform's create_private_dir
 * makes one.
 */
#include "platform/installer.hpp"

#include <cstdint>

#include "platform/system.hpp"

namespace orven::platform {

Maybe<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                              std::string_view prefix) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint8_t random[8];
        // Eight random bytes become 16 hexadecimal digits, high nibble first: a byte of 0xA3 adds
        // "a3".
        if (!random_bytes(random).ok()) return std::nullopt;
        std::string name(prefix);
        for (const std::uint8_t b : random) {
            static const char hex[] = "0123456789abcdef";
            name += hex[b >> 4];
            name += hex[b & 15];
        }
        // The prefix is ours and plain ASCII, like the digits.
        const std::filesystem::path dir = parent / name;
        // A name that exists already is retried with new random bytes, at most 16 times in all;
        // any other failure ends at once with nothing.
        switch (create_private_dir(dir)) {
            case NewDir::Made:
                return dir;
            case NewDir::Exists:
                continue;
            case NewDir::Failed:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace orven::platform
