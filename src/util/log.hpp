#pragma once
// One-line diagnostics. Writing never fails a command: errors on the stream are ignored.

#include <cstddef>
#include <string>
#include <string_view>

namespace orven {

// A line on standard output, e.g. log_line("[Launch] Запуск игры").
void log_line(std::string_view line);
// A line on standard error (warnings while setting up Steam, start-up failures).
void log_error(std::string_view line);

// What a log line keeps of a peer's text: its first `limit` bytes (never half a character), then
// "… (N bytes)" with the whole size. Shorter texts stay whole.
inline constexpr std::size_t kLogSummaryBytes = 1024;
std::string log_summary(std::string_view text, std::size_t limit = kLogSummaryBytes);

}  // namespace orven
