/*
 * Holds the table of the shell's own facility commands, built once from each facility's rows,
 * together with the shared, mutex-guarded copy of the program's arguments. FacilityCall::channel
 * turns a "__CHANNEL__:<id>" argument into a sender bound to that id.
 */
#include "shell/facility.hpp"

#include <charconv>
#include <mutex>

#include "shell/app_config.hpp"
#include "updater/updater.hpp"
#include "util/call_guard.hpp"

namespace orven {
namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

std::mutex& arguments_mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& arguments_store() {
    static std::vector<std::string> args;
    return args;
}

std::vector<Facility> build_table() {
    std::vector<Facility> table;
    for (auto rows :
         {app_facilities(), opener_facilities(), process_facilities(), updater_facilities()}) {
        for (auto& row : rows) table.push_back(std::move(row));
    }
    return table;
}

}  // namespace

// "__CHANNEL__:42" gives id 42. "__CHANNEL__:" (no digits), "__CHANNEL__:42x" (trailing text),
// "__CHANNEL__:-1" and a number too large for 64 bits are all rejected with CommandError.
ChannelSender FacilityCall::channel(std::string_view key) const {
    const auto it = args.is_object() ? args.find(std::string(key)) : args.end();
    if (it == args.end() || !it->is_string()) {
        throw CommandError("invalid args `" + std::string(key) + "` for command `" + name +
                           "`: expected a channel");
    }
    const std::string text = it->get<std::string>();
    std::uint64_t id = 0;
    const char* first = text.data() + kChannelPrefix.size();
    const char* last = text.data() + text.size();
    const bool prefixed = text.starts_with(kChannelPrefix) && first != last;
    const auto [end, error] = prefixed ? std::from_chars(first, last, id)
                                       : std::from_chars_result{first, std::errc::invalid_argument};
    if (error != std::errc() || end != last) {
        throw CommandError("invalid args `" + std::string(key) + "` for command `" + name +
                           "`: expected a channel, got \"" + text + "\"");
    }
    // The sender keeps its own copy of post_to_channel, so it can be used after the call object is
    // gone; with no poster set, its messages are dropped.
    auto post = post_to_channel;
    return [post, id](const Json& message) {
        if (post) post(id, message);
    };
}

// Returns a copy taken under the lock, so callers never see the store while set_program_arguments
// replaces it.
std::vector<std::string> program_arguments() {
    std::lock_guard lock(arguments_mutex());
    return arguments_store();
}

void set_program_arguments(std::vector<std::string> args) {
    std::lock_guard lock(arguments_mutex());
    arguments_store() = std::move(args);
}

const std::vector<Facility>& facility_table() {
    // Built once, on the first call, with thread-safe static initialisation; later calls share the
    // same rows in app, opener, process, updater order.
    static const std::vector<Facility> table = build_table();
    return table;
}

const Facility* find_facility(std::string_view name) {
    return find_row(facility_table(), name);
}

std::vector<Facility> window_facility_rows(std::function<Json(const FacilityCall&)> open_dialog) {
    return {{"plugin:dialog|open", Mode::Sync, std::move(open_dialog)}};
}

std::vector<Facility> app_facilities() {
    // Each value is captured when the rows are built, so every call answers the same value.
    const auto answer = [](Json value) { return [value](const FacilityCall&) { return value; }; };
    const AppConfig& config = app_config();
    return {
        {"plugin:app|version", Mode::Sync, answer(config.version)},
        {"plugin:app|name", Mode::Sync, answer(config.package_name)},
        {"plugin:app|identifier", Mode::Sync, answer(config.identifier)},
        // Windows: the installer's kind; Linux: how this copy was installed.
        {"plugin:app|bundle_type", Mode::Sync,
         answer(updater::kBuildTarget == "windows"
                    ? config.bundle_type
                    : std::string(updater::install_kind_name(updater::program_install_kind())))},
    };
}

}  // namespace orven
