// The kind of an update by its first bytes, and the one entry taken out of a zip archive.

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "updater/updater.hpp"
#include "util/command.hpp"

namespace orven::updater {
namespace {

// Compared with the first bytes in identify_installer to recognise an MSI package.
constexpr unsigned char kMsiMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Every structural failure gives this same kInvalidFormat text, with no detail added.
[[noreturn]] void invalid() {
    throw CommandError(std::string(kInvalidFormat));
}

// Little-endian fields with bounds checks: a short read is a broken archive.
struct Reader {
    // Offsets come from the archive itself, so every read goes through the bounds checks below.
    std::string_view bytes;
    std::uint32_t u16(std::size_t at) const {
        if (at + 2 > bytes.size()) invalid();
        return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1]))
                                                            << 8;
    }
    // Built from two checked u16 reads, so a u32 at the last three bytes still fails.
    std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
    std::string_view slice(std::size_t at, std::size_t size) const {
        // Written as size > bytes.size() - at, so a huge size taken from the archive cannot wrap
        // the sum at + size.
        if (at > bytes.size() || size > bytes.size() - at) invalid();
        return bytes.substr(at, size);
    }
};

// `ext` is given in lowercase and only the name's letters are lowered, so "Setup.EXE" matches
// "exe". A dot must come directly before the extension, so "setupexe" does not match.
bool has_extension(std::string_view name, std::string_view ext) {
    if (name.size() < ext.size() + 1 || name[name.size() - ext.size() - 1] != '.') return false;
    return std::equal(ext.begin(), ext.end(), name.end() - ext.size(), [](char a, char b) {
        return (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b) == a;
    });
}

// Refused: absolute names, drive letters and any ".." step, in either slash style.
bool is_unsafe_name(std::string_view name) {
    // An empty name is refused as well. The refusal keeps from_zip's later name.back() from
    // reading an empty name.
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;
    std::size_t start = 0;
    // `<=` also checks the empty piece after a final slash. Only an exact ".." piece counts, so
    // "a..b" and "..." pass.
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::string_view part =
            name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part == "..") return true;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return false;
}

// The output is sized in advance from the archive's stated size. One Z_FINISH call must reach the
// stream end with exactly that many bytes, so short or longer data fails. inflateEnd runs before
// the throw so the stream is always released.
std::string inflate_raw(std::string_view data, std::uint64_t size) {
    std::string out(size, '\0');
    z_stream z{};
    // A negative window size selects raw deflate with no zlib header, which is the form a zip
    // entry stores.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) invalid();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.total_out == size;
    inflateEnd(&z);
    if (!whole) invalid();
    return out;
}

// Finds the end record, walks the central directory, and refuses the whole archive if any entry
// name is unsafe, even after a choice has been made. It picks the first non-directory entry ending
// in .exe or .msi, then checks, extracts and verifies only that entry.
Installer from_zip(std::string_view zip, std::uint64_t max_size) {
    const Reader r{zip};
    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    std::size_t eocd = std::string_view::npos;
    // Positions more than a maximal comment before the last 22 bytes are not searched: for a
    // 100,000-byte file the scan stops at 34,443.
    const std::size_t lowest = zip.size() > 22 + 0xFFFF ? zip.size() - 22 - 0xFFFF : 0;
    // The first position tried is size − 22, for example 78 in a 100-byte file, and the scan runs
    // backward. A file under 22 bytes skips the loop and fails as having no end record.
    for (std::size_t at = zip.size() >= 22 ? zip.size() - 22 + 1 : 0; at-- > lowest;) {
        if (r.u32(at) == 0x06054b50) {
            eocd = at;
            break;
        }
    }
    if (eocd == std::string_view::npos) invalid();
    // The entry count is read at offset 10 and the central directory's start at offset 16.
    const std::uint32_t entries = r.u16(eocd + 10);
    std::size_t at = r.u32(eocd + 16);

    std::optional<std::pair<InstallerKind, std::size_t>> chosen;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (r.u32(at) != 0x02014b50) invalid();
        const std::size_t name_len = r.u16(at + 28);
        const std::string_view name = r.slice(at + 46, name_len);
        // Every name is checked, not only the chosen one, so a single bad name refuses the whole
        // update.
        if (is_unsafe_name(name)) {
            throw CommandError("the update archive holds an unsafe entry name: " +
                               std::string(name));
        }
        // Names ending in '/' are directories. The first match wins and later installers are
        // ignored.
        if (!chosen && name.back() != '/') {
            if (has_extension(name, "exe"))
                chosen = {{InstallerKind::Nsis, at}};
            else if (has_extension(name, "msi"))
                chosen = {{InstallerKind::Msi, at}};
        }
        // Steps past the fixed 46-byte header, then the name, the extra field and the comment,
        // using their stored lengths.
        at += 46 + name_len + r.u16(at + 30) + r.u16(at + 32);
    }
    if (!chosen) invalid();

    const std::size_t central = chosen->second;
    const std::uint32_t flags = r.u16(central + 8), method = r.u16(central + 10);
    const std::uint32_t crc = r.u32(central + 16), packed = r.u32(central + 20),
                        size = r.u32(central + 24), local = r.u32(central + 42);
    // Encrypted and zip64 entries are not something an update archive needs.
    if ((flags & 1) != 0 || packed == 0xFFFFFFFF || size == 0xFFFFFFFF) invalid();
    // Checked before extraction, so inflate_raw never allocates more than max_size.
    if (size > max_size) throw CommandError("the installer in the update archive is too large");
    if (r.u32(local) != 0x04034b50) invalid();
    // The data follows the 30-byte local header plus the local name and extra lengths. These are
    // read again here because they can differ from the central copies.
    const std::string_view data =
        r.slice(local + 30 + r.u16(local + 26) + r.u16(local + 28), packed);
    std::string bytes;
    // A stored entry (method 0) must have equal sizes. Only deflate (method 8) is unpacked, and
    // any other method is refused.
    if (method == 0 && packed == size)
        bytes = std::string(data);
    else if (method == 8)
        bytes = inflate_raw(data, size);
    else
        invalid();
    // The CRC-32 of the extracted bytes must equal the central directory's value.
    if (crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())) !=
        crc)
        invalid();
    return {chosen->first, std::move(bytes)};
}

}  // namespace

// On Linux only an ELF program or a Debian package is accepted, so a zip or MZ file gets the
// Linux-specific message. Elsewhere any "MZ" file counts as NSIS. `max_size` limits only an
// installer taken out of a zip.
Installer identify_installer(std::string bytes, std::uint64_t max_size, std::string_view target) {
    if (target == "linux") {
        // The literal is split because a hex escape consumes every following hex digit, so
        // "\x7FELF" would be read as one escape.
        if (bytes.starts_with("\x7F"
                              "ELF"))
            return {InstallerKind::Program, std::move(bytes)};
        // An ar archive whose first member is the package format's version.
        if (bytes.starts_with("!<arch>\ndebian-binary"))
            return {InstallerKind::DebianPackage, std::move(bytes)};
        throw CommandError(std::string(kInvalidFormat) +
                           ": a Linux update must be the program itself (an ELF file)");
    }
    // Tried first, so a file that is both MZ and a zip is taken as an executable.
    if (bytes.starts_with("MZ")) return {InstallerKind::Nsis, std::move(bytes)};
    if (bytes.size() >= sizeof kMsiMagic &&
        std::memcmp(bytes.data(), kMsiMagic, sizeof kMsiMagic) == 0)
        return {InstallerKind::Msi, std::move(bytes)};
    if (bytes.starts_with("PK\x03\x04")) return from_zip(bytes, max_size);
    invalid();
}

}  // namespace orven::updater
