// Fuzz target for the three A2S reply parsers. Built with libFuzzer it is the usual
// LLVMFuzzerTestOneInput; otherwise main() below mutates valid replies for a given number of
// seconds under the build's sanitizers:  a2s_parsers_fuzz [SECONDS]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "server_status/a2s.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> reply(data, size);
    orven::parse_a2s_info(reply);
    orven::parse_a2s_players(reply);
    orven::parse_a2s_rules(reply);
    return 0;
}

#ifndef ORVEN_LIBFUZZER

namespace {

using orven::Bytes;

Bytes from(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::vector<Bytes> seeds() {
    using namespace std::string_view_literals;
    return {
        from("\xFF\xFF\xFF\xFFI\x11ORVEN\0enoch\0dayz\0DayZ\0\xAC\x5F\x0C\x3C\0d"sv),
        // With every field of the extra data, the keywords ending in a time.
        from("\xFF\xFF\xFF\xFFI\x11ORVEN\0enoch\0dayz\0DayZ\0\0\0\x29\x3C\0dw\0\x01"
             "1.29.162510\0\xF1\xFE\x08\x07\x70\x14\x81\x76\x14\x40\x01\x8C\x69TV\0"
             "battleye,mod,09:07\0\xAC\x5F\x03\0\0\0\0\0"sv),
        from("\xFF\xFF\xFF\xFF"
             "D\x03\0Alice\0\x03\0\0\0\0\0\x76\x42\x01\xD0\x91\0\xFF\xFF\xFF\xFF\0\0\x80\x3E"sv),
        from("\xFF\xFF\xFF\xFF"
             "E\x03\0serverTime\0"
             "08:15\0modList\0@CF\0time\0"
             "21:40\0"sv),
        from("\xFF\xFF\xFF\xFF"
             "A\x01\x02\x03\x04"sv),
    };
}

Bytes mutate(Bytes input, std::mt19937_64& rng) {
    const auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : static_cast<std::size_t>(rng() % n);
    };
    for (int step = 0, steps = 1 + static_cast<int>(pick(8)); step < steps; ++step) {
        switch (pick(6)) {
            case 0:  // truncate
                input.resize(pick(input.size() + 1));
                break;
            case 1:  // flip a bit
                if (!input.empty())
                    input[pick(input.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
                break;
            case 2:  // a random byte, often a terminator or a count
                if (!input.empty()) {
                    const std::uint8_t choices[] = {0x00, 0xFF, 0x7F, 0x80, 'I', 'D', 'E', 'A'};
                    input[pick(input.size())] =
                        pick(2) ? choices[pick(8)] : static_cast<std::uint8_t>(rng());
                }
                break;
            case 3:  // insert bytes
                input.insert(input.begin() + static_cast<long>(pick(input.size() + 1)),
                             1 + pick(16), static_cast<std::uint8_t>(rng()));
                break;
            case 4:  // erase bytes
                if (!input.empty()) {
                    const auto at = pick(input.size());
                    input.erase(
                        input.begin() + static_cast<long>(at),
                        input.begin() + static_cast<long>(at + pick(input.size() - at + 1)));
                }
                break;
            default:  // set the type byte
                if (input.size() > 4) input[4] = "IDEA"[pick(4)];
                break;
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    // The rules parser logs every rule; the fuzz run keeps its own output to the summary.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 2;
    std::mt19937_64 rng(20261216);
    const auto corpus = seeds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < 256; ++i, ++runs) {
            const Bytes input = mutate(corpus[rng() % corpus.size()], rng);
            LLVMFuzzerTestOneInput(input.data(), input.size());
        }
    }
    std::fprintf(stderr, "a2s_parsers_fuzz: %llu inputs, no fault\n",
                 static_cast<unsigned long long>(runs));
    return 0;
}

#endif
