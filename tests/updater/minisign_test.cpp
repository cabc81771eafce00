/*
 * Tests verify_minisign, which checks data against a Base64-wrapped minisign signature file and
 * public key and answers what check_signed_version reads. failure_of turns CommandError into its
 * text, and with_line and line_of edit minisign text line by line to build damaged signatures and
 * keys. Both prehashed and legacy signatures are covered, along with the message for each altered
 * part and the rule that the trusted comment must name the offered version.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>

#include "support.hpp"
#include "util/command.hpp"

namespace orven::updater::testing {
namespace {

std::string failure_of(std::string_view data, const std::string& signature,
                       const std::string& pubkey) {
    try {
        verify_minisign(data, signature, pubkey);
        return "";
    } catch (const CommandError& e) {
        return e.what();
    }
}

// Replaces line `index` (0-based) of a minisign file.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Splits on newlines; `at` throws when `index` lies beyond the last line.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    lines.at(index) = line;
    std::string out;
    // Every line, the last included, is written back followed by a newline.
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::string line_of(const std::string& text, std::size_t index) {
    std::istringstream in(text);
    std::string l;
    // Reads index + 1 lines and keeps the last one read.
    for (std::size_t i = 0; i <= index; ++i) std::getline(in, l);
    return l;
}

using Minisign = UpdaterTest;

TEST_F(Minisign, RealSignaturesOfBothKindsVerify) {
    const std::string data = "MZ\x90\0installer bytes" + std::string(100000, 'x');
    const auto path = file("both.exe", data);
    for (const SigKind kind : {SigKind::Prehashed, SigKind::Legacy}) {
        EXPECT_EQ(failure_of(data, sign(key_a_, path, kind), key_a_.pubkey_base64()), "");
    }
    // The same signature wrapped like `base64` output still reads.
    std::string wrapped = sign(key_a_, path);
    // Inserting every 77 characters, counting the newline just added, leaves lines of 76
    // characters; the first break goes at 76, the next at 153.
    for (std::size_t at = 76; at < wrapped.size(); at += 77) wrapped.insert(at, "\n");
    EXPECT_EQ(failure_of(data, wrapped, key_a_.pubkey_base64()), "");
}

TEST_F(Minisign, EveryAlteredPartFailsWithItsText) {
    const std::string data = "MZ signed installer";
    const auto path = file("altered.exe", data);
    const std::string prehashed = sign_text(key_a_, path, SigKind::Prehashed);
    const std::string legacy = sign_text(key_a_, path, SigKind::Legacy);
    const std::string pub = read_all(key_a_.pub);
    const std::string sig_line = line_of(prehashed, 1);
    // Decodes one Base64 line of signature or key text, overwrites its first two bytes and encodes
    // it again, so only the algorithm tag differs.
    auto with_algorithm = [&](const std::string& text, std::size_t line, const char* alg) {
        std::string bin = line_of(text, line);
        // The first two bytes of the decoded line name the algorithm: re-encode with another.
        unsigned char raw[128];
        std::size_t len = 0;
        sodium_base642bin(raw, sizeof raw, bin.data(), bin.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL);
        raw[0] = static_cast<unsigned char>(alg[0]);
        raw[1] = static_cast<unsigned char>(alg[1]);
        return with_line(text, line, base64(std::string_view(reinterpret_cast<char*>(raw), len)));
    };
    const struct {
        const char* what;
        std::string data, signature, pubkey;
        const char* error;
    } cases[] = {
        {"another key", data, sign(key_b_, path), base64(pub),
         "The signature was created with a different key than the one provided"},
        {"tampered file (prehashed)", data + "!", base64(prehashed), base64(pub),
         "The signature verification failed"},
        {"tampered file (legacy)", "NZ signed installer", base64(legacy), base64(pub),
         "The signature verification failed"},
        {"tampered trusted comment", data,
         base64(with_line(prehashed, 2, "trusted comment: timestamp:1999999999")), base64(pub),
         "The signature verification failed"},
        {"global signature of another comment", data,
         base64(with_line(prehashed, 3, line_of(legacy, 3))), base64(pub),
         "The signature verification failed"},
        {"signature line cut short", data, base64(with_line(prehashed, 1, sig_line.substr(0, 40))),
         base64(pub), "Invalid encoding in minisign data"},
        {"no trusted comment", data, base64(with_line(prehashed, 2, "comment: x")), base64(pub),
         "Invalid encoding in minisign data"},
        {"key file of one line", data, base64(prehashed), base64(line_of(pub, 1)),
         "Invalid encoding in minisign data"},
        {"unknown signature algorithm", data, base64(with_algorithm(prehashed, 1, "Xy")),
         base64(pub), "This signature algorithm is not supported by this implementation"},
        {"unknown key algorithm", data, base64(prehashed), base64(with_algorithm(pub, 1, "ED")),
         "Unexpected signature algorithm"},
        {"signature not Base64", data, "@@not base64@@", base64(pub),
         "the update signature is not valid Base64 text"},
        {"key not Base64", data, base64(prehashed), "RWQ*",
         "the update public key is not valid Base64 text"},
    };
    // Each alteration must give exactly its own message, not just any failure.
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(c.data, c.signature, c.pubkey), c.error) << c.what;
    }
}

// check_signed_version reads the version field of the trusted comment returned by verify_minisign.
// Fields may be separated by tabs or spaces. The value must equal the offered version exactly, so
// 1.0.4-beta and an empty value are both refused.
TEST_F(Minisign, TheTrustedCommentMustNameTheOfferedVersion) {
    const std::string data = "MZ release";
    const auto path = file("release.exe", data);
    const struct {
        std::string trusted;
        const char* offered;
        const char* error;
    } cases[] = {
        // Without a version the signature would vouch for any release's bytes as this one.
        {"timestamp:1700000000\tfile:release.exe", "1.0.4",
         "the installer's signature names no version (no `version:` in its trusted comment)"},
        {"version:1.0.4", "1.0.4", ""},
        {"timestamp:1700000000\tversion:1.0.4\tfile:release.exe", "1.0.4", ""},
        {"version:1.0.2", "1.0.4",
         "the installer is signed as version 1.0.2, not the offered version 1.0.4"},
        {"timestamp:1 version:1.0.4-beta", "1.0.4",
         "the installer is signed as version 1.0.4-beta, not the offered version 1.0.4"},
        {"version:", "1.0.4", "the installer is signed as version , not the offered version 1.0.4"},
        // Only a field of that name counts.
        {"previous_version:1.0.2", "1.0.4",
         "the installer's signature names no version (no `version:` in its trusted comment)"},
        {"previous_version:1.0.2\tversion:1.0.4", "1.0.4", ""},
    };
    for (const auto& c : cases) {
        // Each case is signed afresh with its own trusted comment, using a prehashed signature.
        const std::string sig = sign(key_a_, path, SigKind::Prehashed, c.trusted);
        std::string error;
        try {
            check_signed_version(verify_minisign(data, sig, key_a_.pubkey_base64()), c.offered);
        } catch (const CommandError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.trusted;
    }
}

}  // namespace
}  // namespace orven::updater::testing
