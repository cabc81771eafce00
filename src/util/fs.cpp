/*
 * Whole-file reads and writes over std::filesystem paths carried as UTF-8 text. read_file opens
 * whatever it is given, while read_regular_file checks the kind and size before opening, so only a
 * regular file within the bound is ever read. same_content compares sizes first and then 64 KiB
 * chunks. remove_leftovers lists a folder's regular files first and only then deletes them.
 * Failures come back as nullopt, false or a FileRead code.
 */
#include "util/fs.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "util/log.hpp"

namespace orven {

std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_utf8(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    // A folder in the file's place, or a file that vanishes mid-read, makes the stream throw.
    try {
        std::ifstream in(path, std::ios::binary);
        // A missing or unopenable file gives nothing; an empty file gives an empty string.
        if (!in) return std::nullopt;
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reading to the end sets eofbit and failbit as a matter of course, so only badbit counts
        // as a failed read.
        if (in.bad()) return std::nullopt;
        return data;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

BoundedRead read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before ec, so a missing path counts as Missing whether or not the call also sets ec.
    if (status.type() == fs::file_type::not_found) return {FileRead::Missing, {}};
    if (ec) return {FileRead::Failed, {}};
    if (status.type() != fs::file_type::regular) return {FileRead::NotRegular, {}};
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return {FileRead::Failed, {}};
    if (size > max_bytes) return {FileRead::TooLarge, {}};
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return {FileRead::Failed, {}};
        std::string data;
        // The measured size has already passed the bound, so this reserves at most max_bytes.
        data.reserve(static_cast<std::size_t>(size));
        char chunk[64 * 1024];
        // Read on to one byte past the bound: a file that grew since it was measured.
        while (data.size() <= max_bytes && in.read(chunk, sizeof chunk).gcount() > 0) {
            // A short last chunk is appended as well. The loop stops after the first chunk that
            // takes the data past max_bytes, so at most one chunk beyond the bound is held: with
            // max_bytes 100000 and a file grown to 200000 bytes, two chunks give 131072 bytes, the
            // loop ends and TooLarge follows.
            data.append(chunk, static_cast<std::size_t>(in.gcount()));
        }
        if (in.bad()) return {FileRead::Failed, {}};
        if (data.size() > max_bytes) return {FileRead::TooLarge, {}};
        return {FileRead::Read, std::move(data)};
    } catch (const std::exception&) {
        return {FileRead::Failed, {}};
    }
}

bool same_content(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(a, ec);
    // Different sizes end the comparison before either file is opened; an error on either size
    // gives false.
    if (ec || std::filesystem::file_size(b, ec) != size || ec) return false;
    try {
        std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
        if (!in_a || !in_b) return false;
        std::vector<char> chunk_a(64 * 1024), chunk_b(64 * 1024);
        for (;;) {
            const auto got_a =
                in_a.read(chunk_a.data(), static_cast<std::streamsize>(chunk_a.size())).gcount();
            const auto got_b =
                in_b.read(chunk_b.data(), static_cast<std::streamsize>(chunk_b.size())).gcount();
            // Both streams read the same chunk size, so equal files give equal counts on every
            // round; differing counts mean the files differ or changed during the read.
            if (got_a != got_b || in_a.bad() || in_b.bad()) return false;
            // Both at their end with every chunk matched; two empty files end here on the first
            // round.
            if (got_a == 0) return true;
            if (!std::equal(chunk_a.begin(), chunk_a.begin() + got_a, chunk_b.begin()))
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}

void remove_leftovers(const std::filesystem::path& folder,
                      const std::function<bool(std::string_view name)>& is_leftover,
                      std::string_view tag) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> found;
    // Listing stops at the first iteration error, but whatever was found by then is still removed.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_utf8(it->path().filename());
        std::error_code kind;
        // symlink_status does not follow links, so a matching link is never removed; a status that
        // fails yields no regular type and the entry is skipped.
        if (is_leftover(name) && it->symlink_status(kind).type() == fs::file_type::regular)
            found.push_back(it->path());
    }
    // Deleting after the listing is done keeps removal from disturbing the directory iteration.
    for (const auto& path : found) {
        std::error_code removed;
        // Only a file that was actually removed is logged; one already gone, or a removal that
        // fails, passes silently.
        if (fs::remove(path, removed) && !removed)
            log_line(std::string(tag) + " Removed a leftover file: " + path_utf8(path));
    }
}

bool write_file(const std::filesystem::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    // Judged after the flush, so data that fails when the buffer is written out still reports
    // false.
    return static_cast<bool>(out);
}

}  // namespace orven
