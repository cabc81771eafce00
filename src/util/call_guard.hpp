#pragma once
// What every page call shares, a back-end command's or a shell facility's: its row found by name
// and its body run under one guard.

#include <functional>
#include <string_view>
#include <vector>

#include "util/command.hpp"

namespace orven {

// The row named `name` in a table of named rows (commands, facilities), or nothing.
template <class Row>
const Row* find_row(const std::vector<Row>& table, std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// Runs a call's `body` and answers once through `respond`. A CommandError or ArgumentError
// rejects the call with its text; any other exception is logged and rejects it with
// `unexpected` before its text ("internal error" alone when it has none). Nothing leaves the
// function.
void answer_guarded(std::string_view name, const Responder& respond,
                    const std::function<Json()>& body, std::string_view unexpected);

}  // namespace orven
