// minisign signatures: "Ed" signs the data itself, "ED" signs its BLAKE2b-512 hash; the
// global signature covers the signature and the trusted comment, as minisign checks it.
// libgcrypt does the curve, SHA-512 and BLAKE2b work on both systems, so one path verifies.

#include <gcrypt.h>

#include <mutex>
#include <vector>

#include "updater/updater.hpp"
#include "util/command.hpp"

namespace orven::updater {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kKeyIdMismatch =
    "The signature was created with a different key than the one provided";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kKeyBytes = 32, kSignatureBytes = 64;

[[noreturn]] void fail(std::string_view text) {
    throw CommandError(std::string(text));
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict standard Base64 with its padding; characters in `skip` are passed over.
std::optional<std::string> decode_base64(std::string_view text, std::string_view skip = {}) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0, padding = 0;
    for (const char c : text) {
        if (skip.find(c) != std::string_view::npos) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = base64_value(c);
        if (v < 0 || padding > 0) return std::nullopt;
        bits = bits << 6 | std::uint32_t(v);
        if (++count == 4) {
            out += char(bits >> 16);
            out += char(bits >> 8 & 0xFF);
            out += char(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    if (count == 1 || (count == 0 && padding != 0) || (count != 0 && count + padding != 4))
        return std::nullopt;
    if (count == 2) {
        if ((bits & 0xF) != 0) return std::nullopt;
        out += char(bits >> 4);
    } else if (count == 3) {
        if ((bits & 0x3) != 0) return std::nullopt;
        out += char(bits >> 10);
        out += char(bits >> 2 & 0xFF);
    }
    return out;
}

// The lines of a minisign file, without line ends and without trailing empty lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// A Base64 line of exactly `size` bytes.
std::string decode_line(std::string_view line, std::size_t size) {
    auto bytes = decode_base64(line);
    if (!bytes || bytes->size() != size) fail(kInvalidEncoding);
    return *bytes;
}

struct PublicKey {
    std::string key_id;  // 8 bytes
    std::string key;     // 32 bytes
};

struct Signature {
    std::string algorithm;  // "Ed" or "ED"
    std::string key_id;
    std::string signature;  // 64 bytes
    std::string trusted_comment;
    std::string global_signature;  // 64 bytes
};

PublicKey read_public_key(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) fail(kInvalidEncoding);
    const std::string bin = decode_line(lines[1], 2 + 8 + kKeyBytes);
    if (bin.compare(0, 2, "Ed") != 0) fail("Unexpected signature algorithm");
    return {bin.substr(2, 8), bin.substr(10)};
}

Signature read_signature(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix)) {
        fail(kInvalidEncoding);
    }
    const std::string bin = decode_line(lines[1], 2 + 8 + kSignatureBytes);
    Signature sig;
    sig.algorithm = bin.substr(0, 2);
    if (sig.algorithm != "Ed" && sig.algorithm != "ED")
        fail("This signature algorithm is not supported by this implementation");
    sig.key_id = bin.substr(2, 8);
    sig.signature = bin.substr(10);
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    sig.global_signature = decode_line(lines[3], kSignatureBytes);
    return sig;
}

void init_gcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        // No secure memory: only public keys and signatures pass through here.
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            throw CommandError("the signature library could not be initialised");
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// libgcrypt's S-expressions hold at most 64 KiB an atom, too little for a plain signature over
// a whole installer, so the Ed25519 check is done on the curve itself: [S]B == R + [k]A with
// k = SHA-512(R || A || M) mod L, the message hashed as a stream.
template <typename T, void (*Release)(T)>
struct Owned {
    T value = nullptr;
    Owned() = default;
    explicit Owned(T v) : value(v) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (value) Release(value);
    }
};
using Mpi = Owned<gcry_mpi_t, gcry_mpi_release>;
using Point = Owned<gcry_mpi_point_t, gcry_mpi_point_release>;
using Context = Owned<gcry_ctx_t, gcry_ctx_release>;

// A little-endian byte string as a number.
Mpi little_endian(std::string_view bytes) {
    std::string big(bytes.rbegin(), bytes.rend());
    gcry_mpi_t out = nullptr;
    if (gcry_mpi_scan(&out, GCRYMPI_FMT_USG, big.data(), big.size(), nullptr) != 0)
        throw CommandError("the signature library could not read a number");
    return Mpi(out);
}

// An encoded point on the curve; false when it is none.
bool decode_point(std::string_view encoded, gcry_ctx_t ctx, gcry_mpi_point_t out) {
    Mpi value(gcry_mpi_set_opaque_copy(nullptr, encoded.data(),
                                       static_cast<unsigned>(encoded.size() * 8)));
    return gcry_mpi_ec_decode_point(out, value.value, ctx) == 0 &&
           gcry_mpi_ec_curve_point(out, ctx) != 0;
}

bool ed25519_verify(std::string_view signature, std::string_view message, std::string_view key) {
    Context ctx;
    if (gcry_mpi_ec_new(&ctx.value, nullptr, "Ed25519") != 0)
        throw CommandError("the signature library has no Ed25519 curve");
    const std::string_view r_bytes = signature.substr(0, 32), s_bytes = signature.substr(32, 32);
    Point a(gcry_mpi_point_new(0)), r(gcry_mpi_point_new(0));
    if (!decode_point(key, ctx.value, a.value) || !decode_point(r_bytes, ctx.value, r.value))
        return false;
    const Mpi order(gcry_mpi_ec_get_mpi("n", ctx.value, 1));
    const Mpi s = little_endian(s_bytes);
    if (!order.value || gcry_mpi_cmp(s.value, order.value) >= 0) return false;

    gcry_md_hd_t md = nullptr;
    if (gcry_md_open(&md, GCRY_MD_SHA512, 0) != 0)
        throw CommandError("the signature library has no SHA-512");
    gcry_md_write(md, r_bytes.data(), r_bytes.size());
    gcry_md_write(md, key.data(), key.size());
    gcry_md_write(md, message.data(), message.size());
    const std::string digest(reinterpret_cast<const char*>(gcry_md_read(md, GCRY_MD_SHA512)), 64);
    gcry_md_close(md);
    const Mpi k = little_endian(digest);
    gcry_mpi_mod(k.value, k.value, order.value);

    const Point base(gcry_mpi_ec_get_point("g", ctx.value, 1));
    Point left(gcry_mpi_point_new(0)), ka(gcry_mpi_point_new(0)), right(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(left.value, s.value, base.value, ctx.value);
    gcry_mpi_ec_mul(ka.value, k.value, a.value, ctx.value);
    gcry_mpi_ec_add(right.value, r.value, ka.value, ctx.value);
    Mpi lx(gcry_mpi_new(0)), ly(gcry_mpi_new(0)), rx(gcry_mpi_new(0)), ry(gcry_mpi_new(0));
    if (gcry_mpi_ec_get_affine(lx.value, ly.value, left.value, ctx.value) != 0 ||
        gcry_mpi_ec_get_affine(rx.value, ry.value, right.value, ctx.value) != 0)
        return false;
    return gcry_mpi_cmp(lx.value, rx.value) == 0 && gcry_mpi_cmp(ly.value, ry.value) == 0;
}

std::string blake2b_512(std::string_view data) {
    std::string hash(64, '\0');
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, hash.data(), data.data(), data.size());
    return hash;
}

std::string outer_text(std::string_view base64, std::string_view what) {
    // Whitespace is skipped so that a wrapped Base64 text reads the same as one line.
    auto text = decode_base64(base64, " \t\r\n");
    if (!text) throw CommandError("the " + std::string(what) + " is not valid Base64 text");
    return *text;
}

}  // namespace

std::string verify_minisign(std::string_view data, std::string_view signature_base64,
                            std::string_view pubkey_base64) {
    init_gcrypt();
    const Signature sig = read_signature(outer_text(signature_base64, "update signature"));
    const PublicKey key = read_public_key(outer_text(pubkey_base64, "update public key"));
    if (sig.key_id != key.key_id) fail(kKeyIdMismatch);

    std::string hash;
    std::string_view signed_bytes = data;
    if (sig.algorithm == "ED") {
        hash = blake2b_512(data);
        signed_bytes = hash;
    }
    if (!ed25519_verify(sig.signature, signed_bytes, key.key)) fail(kVerificationFailed);
    if (!ed25519_verify(sig.global_signature, sig.signature + sig.trusted_comment, key.key))
        fail(kVerificationFailed);
    return sig.trusted_comment;
}

void check_signed_version(std::string_view trusted_comment, std::string_view offered) {
    constexpr std::string_view kField = "version:";
    bool named = false;
    std::size_t at = 0;
    while (at < trusted_comment.size()) {
        const std::size_t end =
            std::min(trusted_comment.find_first_of(" \t", at), trusted_comment.size());
        const std::string_view field = trusted_comment.substr(at, end - at);
        if (field.starts_with(kField) && field.substr(kField.size()) != offered) {
            throw CommandError("the installer is signed as version " +
                               std::string(field.substr(kField.size())) +
                               ", not the offered version " + std::string(offered));
        }
        named = named || field.starts_with(kField);
        at = end + 1;
    }
    // Without it the signature would vouch for the bytes but not for which release they are, and
    // an older signed release could be offered as a newer one.
    if (!named)
        throw CommandError(
            "the installer's signature names no version (no `version:` in its "
            "trusted comment)");
}

}  // namespace orven::updater
