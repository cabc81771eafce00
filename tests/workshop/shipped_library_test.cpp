// The shipped Steam libraries read as files: the initialisation asks only for interface versions
// this release has, and every function the binding resolves is exported by both files. A client
// refuses a program that names a version it does not know, so a wrong name here means no Steam
// for any player, with nothing else failing.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "workshop/steam_api.hpp"

namespace orven::test {
namespace {

namespace fs = std::filesystem;

// What a library file offers: its exported function names and its read-only data.
struct LibraryImage {
    // Names of the defined global or weak functions the reader found; a set, so a name exported
    // twice counts once.
    std::set<std::string> functions;
    // Raw bytes of .rodata (ELF) or .rdata (PE), kept whole so NUL-framed strings can be searched
    // in it; if a file has no such section it stays empty and every version check below fails.
    std::string read_only_data;
};

// Little-endian fields at an offset; every read is bounds-checked, so a truncated or foreign file
// gives no image instead of reading past its end.
class Bytes {
  public:
    // Owns a copy of the whole file; every reader below works on offsets into it.
    explicit Bytes(std::string data) : data_(std::move(data)) {}
    template <class T>
    std::optional<T> get(std::uint64_t offset) const {
        // Written as a subtraction, not as offset + sizeof(T) > size, so a huge offset from a
        // corrupt header cannot wrap around: offset 2^64-2 with a 4-byte T would wrap to 2 in the
        // sum, but here offset > size rejects it.
        if (offset > data_.size() || data_.size() - offset < sizeof(T)) return std::nullopt;
        T value;
        // Copying into a local avoids an unaligned or type-punned read straight from the buffer.
        std::memcpy(&value, data_.data() + offset, sizeof(T));
        return value;
    }
    std::optional<std::string_view> span(std::uint64_t offset, std::uint64_t size) const {
        // Same wrap-safe check as get: an offset past the end, or a size running past it, gives no
        // span.
        if (offset > data_.size() || data_.size() - offset < size) return std::nullopt;
        return std::string_view(data_).substr(offset, size);
    }
    // The NUL-terminated text at the offset.
    std::optional<std::string> c_string(std::uint64_t offset) const {
        // An offset equal to the size is refused too, since no text can start at the end of the
        // data.
        if (offset >= data_.size()) return std::nullopt;
        const auto end = data_.find('\0', offset);
        // Text with no NUL before the end of the file is refused rather than taken to the end.
        if (end == std::string::npos) return std::nullopt;
        return data_.substr(offset, end - offset);
    }
    // substr clamps, so a file shorter than n gives all of itself; an empty file gives "", which
    // matches no magic.
    std::string_view head(std::size_t n) const { return std::string_view(data_).substr(0, n); }

  private:
    std::string data_;
};

// A file that cannot be opened gives an empty string, which both readers refuse (the empty-file
// case below).
std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ELF64, little-endian: the defined global or weak functions of .dynsym (what dlsym finds) and
// the bytes of .rodata.
std::optional<LibraryImage> read_elf(const Bytes& b) {
    // ELF magic, then class 2 (64-bit) and data 1 (little-endian), the identification the comment
    // above names; any other class or byte order is refused.
    if (b.head(6) != std::string_view("\x7f"
                                      "ELF\x02\x01",
                                      6))
        return std::nullopt;
    // The section-header table's file offset, entry size, entry count and the index of the section
    // holding section names, at their ELF64 header offsets.
    const auto shoff = b.get<std::uint64_t>(0x28);
    const auto shentsize = b.get<std::uint16_t>(0x3a);
    const auto shnum = b.get<std::uint16_t>(0x3c);
    const auto shstrndx = b.get<std::uint16_t>(0x3e);
    // Each header read below reaches byte 64 of its entry (entsize is 8 bytes at +56), so a
    // smaller stride would make entries overlap.
    if (!shoff || !shentsize || !shnum || !shstrndx || *shentsize < 64) return std::nullopt;
    struct Section {
        std::uint32_t name, type, link;
        std::uint64_t offset, size, entsize;
    };
    std::vector<Section> sections;
    for (std::uint16_t i = 0; i < *shnum; ++i) {
        const std::uint64_t at = *shoff + std::uint64_t{i} * *shentsize;
        const auto name = b.get<std::uint32_t>(at), type = b.get<std::uint32_t>(at + 4),
                   link = b.get<std::uint32_t>(at + 40);
        const auto offset = b.get<std::uint64_t>(at + 24), size = b.get<std::uint64_t>(at + 32),
                   entsize = b.get<std::uint64_t>(at + 56);
        // One field past the end refuses the whole file; the half-length .so case in the second
        // test relies on this.
        if (!name || !type || !link || !offset || !size || !entsize) return std::nullopt;
        sections.push_back({*name, *type, *link, *offset, *size, *entsize});
    }
    // The name-table index must name a section actually read; with zero sections this always
    // fails.
    if (*shstrndx >= sections.size()) return std::nullopt;
    LibraryImage image;
    constexpr std::uint32_t kDynsym = 11;
    constexpr unsigned kFunction = 2, kGlobal = 1, kWeak = 2;
    for (const Section& s : sections) {
        // Each section's name is an offset into the section-name string table; a name that cannot
        // be read refuses the file.
        const auto name = b.c_string(sections[*shstrndx].offset + s.name);
        if (!name) return std::nullopt;
        // Only a section named exactly .rodata is kept; if more than one had that name, the last
        // would win.
        if (*name == ".rodata") {
            const auto data = b.span(s.offset, s.size);
            if (!data) return std::nullopt;
            image.read_only_data = std::string(*data);
        }
        // Only the dynamic symbol table is read, not .symtab, because it holds what the loader can
        // resolve at run time.
        if (s.type != kDynsym) continue;
        // ELF64 symbol entries are 24 bytes; link names the string table of the symbol names, and
        // must be a real section.
        if (s.entsize < 24 || s.link >= sections.size()) return std::nullopt;
        const Section& strings = sections[s.link];
        // Steps by entsize while a whole 24-byte entry still fits: size 72 and entsize 24 read
        // entries at +0, +24 and +48.
        for (std::uint64_t at = s.offset; at + 24 <= s.offset + s.size; at += s.entsize) {
            const auto name_at = b.get<std::uint32_t>(at);
            const auto info = b.get<std::uint8_t>(at + 4);
            const auto section_index = b.get<std::uint16_t>(at + 6);
            if (!name_at || !info || !section_index) return std::nullopt;
            // High nibble is the binding, low nibble the type: info 0x12 gives bind 1 (global) and
            // type 2 (function).
            const unsigned bind = *info >> 4, type = *info & 0xf;
            // Section index 0 marks an undefined symbol the file imports rather than exports, so
            // it is skipped.
            if (*section_index == 0 || type != kFunction || (bind != kGlobal && bind != kWeak))
                continue;
            const auto symbol = b.c_string(strings.offset + *name_at);
            if (!symbol) return std::nullopt;
            image.functions.insert(*symbol);
        }
    }
    return image;
}

// PE32+: the named exports of the export table that point into code (a forwarded export or one
// into data is no function GetProcAddress could call) and the bytes of .rdata.
std::optional<LibraryImage> read_pe(const Bytes& b) {
    // A PE file starts with MZ; the 32-bit value at 0x3c is the offset of the PE signature, which
    // must match.
    if (b.head(2) != "MZ") return std::nullopt;
    const auto pe = b.get<std::uint32_t>(0x3c);
    if (!pe || b.get<std::uint32_t>(*pe) != 0x4550) return std::nullopt;
    const auto sections = b.get<std::uint16_t>(*pe + 6);
    const auto optional_size = b.get<std::uint16_t>(*pe + 20);
    // The optional header follows the 4-byte signature and the 20-byte COFF header.
    const std::uint64_t optional = *pe + 24;
    // Only the PE32+ optional-header magic is accepted; a 32-bit PE is refused.
    if (!sections || !optional_size || b.get<std::uint16_t>(optional) != 0x20b) return std::nullopt;
    // In a PE32+ optional header the data directories start at 112, and the first holds the export
    // table's RVA and size.
    const auto export_rva = b.get<std::uint32_t>(optional + 112);
    const auto export_size = b.get<std::uint32_t>(optional + 116);
    if (!export_rva || !export_size) return std::nullopt;

    struct Section {
        std::string name;
        std::uint32_t address, virtual_size, raw_size, raw_offset, flags;
    };
    std::vector<Section> table;
    for (std::uint16_t i = 0; i < *sections; ++i) {
        // The section table follows the optional header, one 40-byte entry per section.
        const std::uint64_t at = optional + *optional_size + std::uint64_t{i} * 40;
        const auto name = b.span(at, 8);
        const auto virtual_size = b.get<std::uint32_t>(at + 8),
                   address = b.get<std::uint32_t>(at + 12),
                   raw_size = b.get<std::uint32_t>(at + 16),
                   raw_offset = b.get<std::uint32_t>(at + 20),
                   flags = b.get<std::uint32_t>(at + 36);
        if (!name || !virtual_size || !address || !raw_size || !raw_offset || !flags)
            return std::nullopt;
        // Names are 8 bytes padded with NUL; one filling all 8 has no NUL, and find's npos keeps
        // the whole.
        table.push_back({std::string(name->substr(0, name->find('\0'))), *address, *virtual_size,
                         *raw_size, *raw_offset, *flags});
    }
    // Uses the larger of virtual and raw size, so an RVA in a section's zero-filled tail still
    // finds its section.
    const auto section_of = [&](std::uint32_t rva) -> const Section* {
        for (const Section& s : table)
            if (rva >= s.address && rva - s.address < std::max(s.virtual_size, s.raw_size))
                return &s;
        return nullptr;
    };
    const auto file_offset = [&](std::uint32_t rva) -> std::optional<std::uint64_t> {
        const Section* s = section_of(rva);
        // An RVA past the raw data has no bytes in the file: a section at 0x1000 with raw offset
        // 0x400 and raw size 0x200 maps RVA 0x1010 to 0x410, but gives nothing for 0x1300.
        if (s == nullptr || rva - s->address >= s->raw_size) return std::nullopt;
        return std::uint64_t{s->raw_offset} + (rva - s->address);
    };

    LibraryImage image;
    // The last .rdata wins; a file without one keeps empty read-only data and is not refused here.
    for (const Section& s : table) {
        if (s.name != ".rdata") continue;
        const auto data = b.span(s.raw_offset, s.raw_size);
        if (!data) return std::nullopt;
        image.read_only_data = std::string(*data);
    }
    const auto directory = file_offset(*export_rva);
    if (!directory) return std::nullopt;
    // Export-directory fields: the count of names, then the RVAs of the address, name and ordinal
    // tables.
    const auto names = b.get<std::uint32_t>(*directory + 24);
    const auto functions_rva = b.get<std::uint32_t>(*directory + 28);
    const auto names_rva = b.get<std::uint32_t>(*directory + 32);
    const auto ordinals_rva = b.get<std::uint32_t>(*directory + 36);
    if (!names || !functions_rva || !names_rva || !ordinals_rva) return std::nullopt;
    const auto functions = file_offset(*functions_rva), name_table = file_offset(*names_rva),
               ordinals = file_offset(*ordinals_rva);
    if (!functions || !name_table || !ordinals) return std::nullopt;
    constexpr std::uint32_t kExecutable = 0x20000000;
    // Walks the name table only, so exports with an ordinal and no name are never seen.
    for (std::uint32_t i = 0; i < *names; ++i) {
        const auto name_rva = b.get<std::uint32_t>(*name_table + 4ull * i);
        const auto ordinal = b.get<std::uint16_t>(*ordinals + 2ull * i);
        if (!name_rva || !ordinal) return std::nullopt;
        const auto name_at = file_offset(*name_rva);
        // The ordinal from the ordinal table indexes the address table directly; an ordinal past
        // the file's end refuses it.
        const auto target = b.get<std::uint32_t>(*functions + 4ull * *ordinal);
        if (!name_at || !target) return std::nullopt;
        const auto name = b.c_string(*name_at);
        if (!name) return std::nullopt;
        // A target inside the export directory itself is a forwarder string, not code.
        const bool forwarded = *target >= *export_rva && *target - *export_rva < *export_size;
        const Section* code = section_of(*target);
        // Only targets in a section flagged executable count; an export into data is left out
        // without refusing the file.
        if (!forwarded && code != nullptr && (code->flags & kExecutable) != 0)
            image.functions.insert(*name);
    }
    return image;
}

// Splits the binding's NUL-separated list: "A\0B\0\0" gives {"A", "B"}; it stops at an empty
// entry, and a last name without a NUL is dropped.
std::vector<std::string> expected_versions() {
    std::vector<std::string> out;
    const std::string_view list = steam::expected_interface_versions();
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        if (end == std::string_view::npos || end == at) break;
        out.emplace_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::vector<std::string> resolved_names() {
    std::vector<std::string> out;
    steam::SteamApi api;
    // The visitor gets each function slot of a fresh SteamApi with its name; only the names are
    // kept.
    steam::for_each_function(api, [&](auto&, const char* name) { out.emplace_back(name); });
    return out;
}

// A whole string of the data: NUL on both sides (or the data's start before it).
bool holds_string(const std::string& data, const std::string& text) {
    // NUL on both sides keeps a shorter name from matching inside a longer one: "SteamUser02" is
    // not found in "\0SteamUser023\0".
    const std::string framed = std::string(1, '\0') + text + '\0';
    // rfind from position 0 is a prefix test: it covers a string at the very start, which has no
    // NUL before it.
    return data.find(framed) != std::string::npos || data.rfind(text + '\0', 0) == 0;
}

// Every interface-version string of the library: a name and three digits. The client and game
// server interfaces are not the user's and are not asked for at initialisation.
std::set<std::string> user_interface_versions(const std::string& data) {
    // A capitalised name then exactly three digits, such as SteamUser023 or
    // STEAMUGC_INTERFACE_VERSION018.
    static const std::regex version("^(Steam[A-Za-z]+|STEAM[A-Z]+_INTERFACE_[A-Z_]*)[0-9]{3}$");
    std::set<std::string> out;
    for (std::size_t at = 0; at < data.size();) {
        std::size_t end = data.find('\0', at);
        // A last piece with no NUL after it runs to the end of the data; at then passes the size
        // and the loop ends.
        if (end == std::string::npos) end = data.size();
        const std::string text = data.substr(at, end - at);
        if (std::regex_match(text, version) && !text.starts_with("SteamClient") &&
            !text.starts_with("SteamGameServer"))
            out.insert(text);
        at = end + 1;
    }
    return out;
}

// One shipped file: the trace label, its path and the reader for its format.
struct Shipped {
    const char* label;
    const char* file;
    std::optional<LibraryImage> (*read)(const Bytes&);
};

const Shipped kShipped[] = {
    {"libsteam_api.so", STEAM_SO_FILE, read_elf},
    {"steam_api64.dll", STEAM_DLL_FILE, read_pe},
};

TEST(ShippedSteamLibrary, TheBindingMatchesBothFilesOfTheRelease) {
    const std::vector<std::string> versions = expected_versions();
    // The set of versions must be as large as the list, so a name repeated in the list fails the
    // second check.
    ASSERT_EQ(versions.size(), 27u);
    EXPECT_EQ(std::set<std::string>(versions.begin(), versions.end()).size(), 27u)
        << "a version named twice";
    for (const char* named : {"STEAMUGC_INTERFACE_VERSION018", "SteamUser023"})
        EXPECT_NE(std::find(versions.begin(), versions.end(), named), versions.end()) << named;

    for (const Shipped& shipped : kShipped) {
        SCOPED_TRACE(shipped.label);
        const auto image = shipped.read(Bytes(read_bytes(shipped.file)));
        ASSERT_TRUE(image) << shipped.file << " is not a readable library";
        // A floor on the export count, so a reader that stopped part-way through the table cannot
        // pass the checks below on too few names.
        ASSERT_GT(image->functions.size(), 500u) << "the export table was not read whole";
        for (const std::string& version : versions)
            EXPECT_TRUE(holds_string(image->read_only_data, version))
                << version << " is no interface version of this release";
        // Both directions: no listed version is foreign to this release, and none of its user
        // interfaces is missing from the list.
        EXPECT_EQ(user_interface_versions(image->read_only_data),
                  std::set<std::string>(versions.begin(), versions.end()))
            << "the list and the release's user interfaces differ";
        // Each name the binding resolves must be a function exported by this file.
        for (const std::string& function : resolved_names())
            EXPECT_TRUE(image->functions.contains(function)) << function << " is not exported";
    }
}

// The readers must see faults, or the check above could pass on a file they misread.
TEST(ShippedSteamLibrary, TheReadersRefuseWhatIsNoLibraryOfTheirKind) {
    // Both shipped files, read once, are cut or swapped between readers to make the bad inputs.
    const std::string so = read_bytes(STEAM_SO_FILE), dll = read_bytes(STEAM_DLL_FILE);
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<LibraryImage> (*read)(const Bytes&);
    };
    const Case cases[] = {
        {"empty file as ELF", "", read_elf},
        {"the DLL as ELF", dll, read_elf},
        {"ELF cut before its section table", so.substr(0, so.size() / 2), read_elf},
        {"the .so as PE", so, read_pe},
        {"PE cut after its headers", dll.substr(0, 0x400), read_pe},
        {"PE header only", dll.substr(0, 0x40), read_pe},
    };
    // Each reader must give no image at all, not a partial one.
    for (const Case& c : cases) EXPECT_FALSE(c.read(Bytes(c.bytes))) << c.what;

    // A binding that asked for a function the release lacks would be caught.
    const auto image = read_elf(Bytes(so));
    ASSERT_TRUE(image);
    // A function and a version this release lacks, checked as absent so the positive checks above
    // cannot pass on any name at all.
    EXPECT_FALSE(image->functions.contains("SteamAPI_SteamUGC_v020"));
    EXPECT_FALSE(holds_string(image->read_only_data, "STEAMUGC_INTERFACE_VERSION020"));
}

}  // namespace
}  // namespace orven::test
