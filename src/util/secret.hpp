#pragma once
// Keeping a secret (the FTP password) out of every text that leaves the program.

#include <string>
#include <string_view>

namespace orven {

// `text` with the secret replaced by "***" wherever it shows, in whatever form: each of its
// bytes as itself, percent-encoded (either case, "+" for a blank) or backslash-escaped as JSON,
// the quoted form and the log write them; and also a piece of it of a third of its characters or
// more (six at least), as a secret split across lines or cut short shows. A secret of fewer
// than four characters is masked only where it stands whole as a word of its own.
std::string mask_secret(std::string_view text, std::string_view secret);

}  // namespace orven
