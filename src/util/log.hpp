#pragma once
// One-line diagnostics. Writing never fails a command: errors on the stream are ignored.

#include <string_view>

namespace orven {

// A line on standard output, e.g. log_line("[Launch] Запуск игры").
void log_line(std::string_view line);
// A line on standard error (warnings while setting up Steam, start-up failures).
void log_error(std::string_view line);

}  // namespace orven
