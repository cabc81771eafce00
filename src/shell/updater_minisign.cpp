// minisign signatures: "Ed" signs the data itself, "ED" signs its BLAKE2b-512 hash; the
// global signature covers the signature and the trusted comment, as minisign checks it.

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

#include "shell/updater.hpp"
#include "util/command.hpp"

namespace orven::updater {
namespace {

// These texts are shared by parsing and verification: every rejection here ends up as a
// CommandError carrying one of them.
constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kKeyIdMismatch =
    "The signature was created with a different key than the one provided";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Nothing in this file returns a false verdict: verify_minisign either returns normally or throws
// through here.
[[noreturn]] void fail(std::string_view text) {
    throw CommandError(std::string(text));
}

std::optional<std::string> decode_base64(std::string_view text, const char* ignore) {
    // Every 4 Base64 characters give at most 3 bytes, plus 3 spare bytes. For example, 56
    // characters give room for 45 bytes, and the decoded length then trims the result to 42.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // sodium reports in `end` where it stopped, so a stray character that is not in the ignore set
    // makes the result nullopt instead of a shorter key.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), ignore, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The lines of a minisign file, without line ends and without trailing empty lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A CRLF file gives the same lines as an LF one.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Without a final newline, the rest of the text is the last line.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// A Base64 line of exactly `size` bytes.
std::string decode_line(std::string_view line, std::size_t size) {
    // No ignore set, so whitespace inside a line is invalid here, unlike in outer_text.
    auto bytes = decode_base64(line, nullptr);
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
    // The public-key line decodes to 2 + 8 + 32 = 42 bytes: "Ed", the key id, then the key. Only
    // "Ed" is accepted for a key.
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) fail(kInvalidEncoding);
    const std::string bin = decode_line(lines[1], 2 + 8 + crypto_sign_PUBLICKEYBYTES);
    if (bin.compare(0, 2, "Ed") != 0) fail("Unexpected signature algorithm");
    return {bin.substr(2, 8), bin.substr(10)};
}

Signature read_signature(std::string_view text) {
    const auto lines = lines_of(text);
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix)) {
        fail(kInvalidEncoding);
    }
    // 2 + 8 + 64 = 74 bytes.
    const std::string bin = decode_line(lines[1], 2 + 8 + crypto_sign_BYTES);
    Signature sig;
    sig.algorithm = bin.substr(0, 2);
    if (sig.algorithm != "Ed" && sig.algorithm != "ED")
        fail("This signature algorithm is not supported by this implementation");
    sig.key_id = bin.substr(2, 8);
    sig.signature = bin.substr(10);
    // This exact text, without its prefix, is what the global signature covers, so any change to
    // it fails the second check.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    sig.global_signature = decode_line(lines[3], crypto_sign_BYTES);
    return sig;
}

// libsodium reads a fixed 64-byte signature and 32-byte key from these pointers; the parsers have
// already ensured those sizes.
bool ed25519_verify(std::string_view signature, std::string_view message, std::string_view key) {
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(),
                                       reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

std::string outer_text(std::string_view base64, std::string_view what) {
    // Whitespace is skipped so that a wrapped Base64 text reads the same as one line.
    auto text = decode_base64(base64, " \t\r\n");
    if (!text) throw CommandError("the " + std::string(what) + " is not valid Base64 text");
    return *text;
}

}  // namespace

void verify_minisign(std::string_view data, std::string_view signature_base64,
                     std::string_view pubkey_base64) {
    // sodium_init must run before any other libsodium call; calling it again when it is already
    // initialised is harmless.
    if (sodium_init() < 0) throw CommandError("the signature library could not be initialised");
    const Signature sig = read_signature(outer_text(signature_base64, "update signature"));
    const PublicKey key = read_public_key(outer_text(pubkey_base64, "update public key"));
    // The key id is compared before any cryptography, so a signature made with another key reports
    // the mismatch rather than a plain failure.
    if (sig.key_id != key.key_id) fail(kKeyIdMismatch);

    std::string hash;
    std::string_view signed_bytes = data;
    // For "ED" the Ed25519 check covers the 64-byte unkeyed BLAKE2b hash of the data. `hash` must
    // outlive `signed_bytes`, which views it.
    if (sig.algorithm == "ED") {
        hash.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(),
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        signed_bytes = hash;
    }
    // The first check ties the signature to the data. The second ties the trusted comment to that
    // signature, over the 64 signature bytes followed by the comment text.
    if (!ed25519_verify(sig.signature, signed_bytes, key.key)) fail(kVerificationFailed);
    if (!ed25519_verify(sig.global_signature, sig.signature + sig.trusted_comment, key.key))
        fail(kVerificationFailed);
}

}  // namespace orven::updater
