/*
 * Quotes and escapes each argument so that the Windows argument parser reads back the same vector,
 * then joins the arguments with single blanks.
 */
#include "platform/command_line.hpp"

#include <cstddef>

namespace orven::platform {
namespace {

void append_argument(std::string& out, const std::string& arg) {
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quote) out.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Before a quote, each of the n pending backslashes is doubled and one more escapes
            // the quote: two backslashes and a quote come out as five backslashes and the quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes only mean something before a quote: the closing one when quoted.
    out.append(quote ? backslashes * 2 : backslashes, '\\');
    if (quote) out.push_back('"');
}

}  // namespace

std::string windows_command_line(const std::vector<std::string>& argv) {
    std::string out;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i) out.push_back(' ');
        append_argument(out, argv[i]);
    }
    return out;
}

}  // namespace orven::platform
