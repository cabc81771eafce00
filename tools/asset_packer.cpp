// orven-asset-packer [--codec brotli|zlib|none] DIST_DIR OUT_DIR — turns the page's built
// folder into the embedded asset table: OUT_DIR/assets.bin (every distinct file compressed,
// back to back; Brotli unless told otherwise) and OUT_DIR/assets_table.cpp (the index by path
// and the scripts' SHA-256 hashes). Outputs are rewritten only when the inputs changed, so an
// unchanged page costs no rebuild.

#include <brotli/encode.h>
#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One input file: its key is "/" followed by its path relative to the page folder with forward
// slashes, and its bytes are the whole file read in binary.
struct File {
    std::string key;
    std::string bytes;
};

// An unopenable file also leaves the stream failed without end-of-file set, so it throws here
// rather than yielding an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + path.string());
    return text.str();
}

// Returns the raw 32-byte digest, not text; hex and base64 below turn it into text where the
// output needs it.
std::string sha256(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string base64(const std::string& bytes) {
    // Sized by libsodium's own formula for the padded standard alphabet: a 32-byte digest gives 44
    // characters plus the zero that is cut off below.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

// Lower-case, two digits a byte, high half first: byte 0xA7 becomes "a7".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string brotli(const std::string& bytes) {
    // The buffer is the library's worst case plus slack; size goes in as the capacity and comes
    // back as the compressed length, which the resize keeps.
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 1024, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string deflate(const std::string& bytes) {
    // compressBound is zlib's worst case; compress2 overwrites size with the bytes actually
    // written.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        throw std::runtime_error("zlib compression failed");
    }
    out.resize(size);
    return out;
}

// Enters the fingerprint, so changing it makes every existing table out of date even when no input
// file changed.
constexpr std::string_view kTableFormat = "2";

// name is the --codec spelling and also enters the fingerprint; enumerator is pasted after
// "AssetCodec::" in the generated table; pack turns one file's bytes into its stored bytes.
struct Codec {
    std::string_view name;
    std::string_view enumerator;  // AssetCodec's
    std::string (*pack)(const std::string&);
};

// The first row is the default when no --codec is given.
constexpr Codec kCodecs[] = {
    {"brotli", "Brotli", brotli},
    {"zlib", "Zlib", deflate},
    {"none", "None", [](const std::string& bytes) { return bytes; }},
};

// A C++ string literal for a key (paths may hold quotes or backslashes).
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Equal content is left untouched, keeping its timestamp so the build sees nothing new; otherwise
// the text goes to a .tmp sibling that replaces the target only once fully written.
void write_if_changed(const fs::path& path, const std::string& text) {
    std::error_code ec;
    if (fs::exists(path, ec) && read_file(path) == text) return;
    const fs::path temp = path.string() + ".tmp";
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, path);
}

// Only regular files are kept, sorted by key so the table order and the fingerprint do not depend
// on the order the folder is walked.
std::vector<File> collect(const fs::path& root) {
    std::vector<File> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string key = "/" + fs::relative(entry.path(), root).generic_string();
        files.push_back({key, read_file(entry.path())});
    }
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.key < b.key; });
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const Codec* codec = &kCodecs[0];
    // --codec is recognised only as the first argument with exactly two more after it; shifting
    // argv by two leaves the same shape as a call without it. An unknown codec name leaves codec
    // null, giving the usage text and status 2.
    if (argc == 5 && std::string_view(argv[1]) == "--codec") {
        codec = nullptr;
        for (const auto& c : kCodecs) {
            if (c.name == argv[2]) codec = &c;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc != 3 || codec == nullptr) {
        std::fputs("usage: orven-asset-packer [--codec brotli|zlib|none] DIST_DIR OUT_DIR\n",
                   stderr);
        return 2;
    }
    try {
        if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
        const fs::path root = argv[1], out_dir = argv[2];
        // A folder without a top-level index.html is rejected before anything is written.
        if (!fs::is_regular_file(root / "index.html")) {
            throw std::runtime_error(root.string() + " has no index.html");
        }
        const std::vector<File> files = collect(root);

        // The inputs' fingerprint decides whether anything needs doing.
        // The layout of the generated table counts too: a new packer rewrites it.
        std::string fingerprint_input = std::string(kTableFormat) + '\0' + std::string(codec->name);
        // Each key and its raw digest, zero-separated, in sorted order: renaming, editing, adding
        // or removing a file, switching codec or bumping the format all change the result.
        for (const auto& f : files) fingerprint_input += f.key + '\0' + sha256(f.bytes);
        const std::string fingerprint = hex(sha256(fingerprint_input));
        const fs::path table_path = out_dir / "assets_table.cpp";
        const fs::path blob_path = out_dir / "assets.bin";
        fs::create_directories(out_dir);
        std::error_code ec;
        // Up to date means both outputs exist and the table holds this fingerprint line; the
        // blob's own content is not checked again.
        if (fs::exists(blob_path, ec) && fs::exists(table_path, ec) &&
            read_file(table_path).find("// inputs " + fingerprint) != std::string::npos) {
            return 0;
        }

        std::string blob;
        // Identical contents are packed once: two files with the same bytes get entries with the
        // same offset and packed size, and the blob grows only for the first.
        std::map<std::string, std::pair<std::size_t, std::size_t>> stored;  // digest -> place
        std::ostringstream entries, hashes;
        for (const auto& f : files) {
            const std::string digest = sha256(f.bytes);
            auto place = stored.find(digest);
            if (place == stored.end()) {
                const std::string packed = codec->pack(f.bytes);
                place = stored.emplace(digest, std::pair{blob.size(), packed.size()}).first;
                blob += packed;
            }
            // Each entry holds the key, the offset in the blob, the packed size and the original
            // size.
            entries << "    {" << quoted(f.key) << ", " << place->second.first << "u, "
                    << place->second.second << "u, " << f.bytes.size() << "u},\n";
            // Scripts are picked by extension alone; each hash is written as 'sha256-<base64
            // digest>' with the single quotes inside the string.
            const bool script = f.key.ends_with(".js") || f.key.ends_with(".mjs");
            if (script) hashes << "    \"'sha256-" << base64(digest) << "'\",\n";
        }
        // An array may not be empty: a lone blank stands in, left out by the count.
        const std::string hash_lines = hashes.str();
        // One line per script hash, so the placeholder blank below is never counted.
        const auto hash_count = std::count(hash_lines.begin(), hash_lines.end(), '\n');
        const std::string hash_list = hash_count == 0 ? "    \"\",\n" : hash_lines;

        // The blob is named by its absolute path so .incbin finds it wherever the generated file
        // is compiled; the path sits inside quoted assembler text, hence the refused characters.
        const std::string blob_name = fs::absolute(blob_path).string();
        if (blob_name.find_first_of("\"\\\n") != std::string::npos) {
            throw std::runtime_error("the output folder's path holds a quote or backslash");
        }
        // The asm statement embeds the blob in a read-only section under the symbol
        // orven_asset_blob, followed by one zero byte; the table then joins the blob, entries,
        // hash list with its count and the codec.
        std::ostringstream table;
        table << "// Generated by orven-asset-packer from " << root.generic_string() << "\n"
              << "// inputs " << fingerprint << "\n"
              << "#include \"shell/assets.hpp\"\n\n"
              // ELF and PE name their read-only sections differently.
              << "#ifdef _WIN32\n#define ORVEN_BLOB_SECTION \".section .rdata,\\\"dr\\\"\\n\"\n"
              << "#define ORVEN_BLOB_END \".text\\n\"\n"
              << "#else\n#define ORVEN_BLOB_SECTION \".section .rodata\\n"
              << ".type orven_asset_blob, @object\\n\"\n#define ORVEN_BLOB_END \".previous\\n\"\n"
              << "#endif\n"
              << "asm(ORVEN_BLOB_SECTION \".balign 16\\n"
              << "orven_asset_blob:\\n.incbin \\\"" << blob_name
              << "\\\"\\n.byte 0\\n\" ORVEN_BLOB_END);\n"
              << "extern \"C\" const unsigned char orven_asset_blob[];\n\n"
              << "namespace orven {\nnamespace {\n"
              << "constexpr AssetEntry kEntries[] = {\n"
              << entries.str() << "};\n"
              << "constexpr std::string_view kScriptHashes[] = {\n"
              << hash_list << "};\n"
              << "}  // namespace\n\n"
              << "const AssetTable& embedded_assets() {\n"
              << "    static const AssetTable table{orven_asset_blob, kEntries, "
              << "{kScriptHashes, " << hash_count << "u}, AssetCodec::" << codec->enumerator
              << "};\n"
              << "    return table;\n}\n\n}  // namespace orven\n";
        // The blob goes first: if writing the table then fails, the old table's fingerprint no
        // longer matches, so the next run rebuilds both.
        write_if_changed(blob_path, blob);
        write_if_changed(table_path, table.str());
        // files counts every input; stored counts distinct contents.
        std::printf("orven-asset-packer: %zu files, %zu stored, %zu bytes\n", files.size(),
                    stored.size(), blob.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orven-asset-packer: %s\n", e.what());
        return 1;
    }
}
