#pragma once
// The command surface: one row per command (name, mode, the keys it reads, body) and the argument
// reader the bodies use. The table itself lives in lib.cpp; each module contributes its rows.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/json.hpp"

namespace orven {

struct AppState;
struct Settings;
struct ModInfo;
struct ServerQuery;

// The kinds of keyed argument a row can declare, each read by one reader of Args.
enum class Kind { Text, U16, U32, Bool, TextList, Any, Settings, ModInfoList, ServerQueryList };

// The kind as `orven-cli --list` prints it ("text", "u16", "ModInfo[]", ...).
std::string_view kind_name(Kind kind);

// One keyed argument of a row: the key the page sends and the kind it is read as.
struct Param {
    std::string_view key;
    Kind kind;
};

// The kind each reader gives, by the type it answers.
template <class T>
struct KindOf;
template <>
struct KindOf<std::string> : std::integral_constant<Kind, Kind::Text> {};
template <>
struct KindOf<std::uint16_t> : std::integral_constant<Kind, Kind::U16> {};
template <>
struct KindOf<std::uint32_t> : std::integral_constant<Kind, Kind::U32> {};
template <>
struct KindOf<bool> : std::integral_constant<Kind, Kind::Bool> {};
template <>
struct KindOf<std::vector<std::string>> : std::integral_constant<Kind, Kind::TextList> {};
template <>
struct KindOf<Json> : std::integral_constant<Kind, Kind::Any> {};
template <>
struct KindOf<Settings> : std::integral_constant<Kind, Kind::Settings> {};
template <>
struct KindOf<std::vector<ModInfo>> : std::integral_constant<Kind, Kind::ModInfoList> {};
template <>
struct KindOf<std::vector<ServerQuery>> : std::integral_constant<Kind, Kind::ServerQueryList> {};

// The window a call came from; the shell implements it, tests use a fake.
class CallingWindow {
  public:
    virtual ~CallingWindow() = default;
    virtual std::string label() const = 0;
    virtual void close() = 0;
    virtual void minimize() = 0;
    virtual void toggle_maximize() = 0;
};

// A body's failure: the plain text rejects the page's call.
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An argument that cannot be read; the text is the whole rejection.
struct ArgumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Answers a call exactly once: ok with a value, or rejected with a JSON string.
using Responder = std::function<void(bool ok, const Json& value)>;

struct CommandCall {
    std::string name;
    Json body = Json::object();
    bool body_is_bytes = false;  // the shell delivered a raw byte payload
    // Arguments that cannot be read whatever their kind, by key: the reader's reason.
    std::map<std::string, std::string, std::less<>> faults;
    CallingWindow* window = nullptr;
    AppState* state = nullptr;
    Responder respond;
};

// Reads a call's keyed arguments by their kinds; the first that fails throws ArgumentError
// with "invalid args `key` for command `name`: reason". Only the keys the row declares, as the
// kinds it declares, can be read: any other read is the row's own fault (std::logic_error),
// which the guard turns into an internal error.
class Args {
    // Declared first: the readers below deduce their types from it.
    const Json& member(std::string_view key) const;
    [[noreturn]] void fail(std::string_view key, std::string_view reason) const;
    void require(std::string_view key, Kind kind) const;

    template <class Reader>
    auto read(std::string_view key, Reader reader) const {
        require(key, KindOf<std::decay_t<std::invoke_result_t<Reader, const Json&>>>::value);
        const Json& value = member(key);
        try {
            return reader(value);
        } catch (const JsonReadError& e) {
            fail(key, e.what());
        }
    }

    const CommandCall& call_;
    const std::vector<Param>& params_;

  public:
    Args(const CommandCall& call, const std::vector<Param>& params)
        : call_(call), params_(params) {}

    std::string text(std::string_view key) const { return read(key, read_string); }
    std::uint16_t u16(std::string_view key) const { return read(key, read_u16); }
    std::uint32_t u32(std::string_view key) const { return read(key, read_u32); }
    bool boolean(std::string_view key) const { return read(key, read_bool); }
    std::vector<std::string> text_list(std::string_view key) const {
        return read(key, read_string_list);
    }
    Json any(std::string_view key) const {
        return read(
            key, +[](const Json& v) { return v; });
    }
    template <class T>
    std::vector<T> list(std::string_view key, T (*read_item)(const Json&)) const {
        return read(key, [read_item](const Json& v) { return read_list<T>(v, read_item); });
    }
    template <class Reader>
    auto record(std::string_view key, Reader reader) const {
        return read(key, reader);
    }

    AppState& state() const { return *call_.state; }
    CallingWindow* window() const { return call_.window; }
    const std::string& name() const { return call_.name; }
};

// The faults of the arguments whose text repeated a key: the argument itself given twice, or
// a key repeated anywhere inside its value. `under` names the members that hold the argument
// body in the parsed text (none when the text is the body itself).
std::map<std::string, std::string, std::less<>> argument_faults(
    const std::vector<RepeatedKey>& repeats, const std::vector<std::string>& under = {});

// A call's argument body from its text, read strictly: bad JSON throws JsonReadError; a
// repeated key makes its argument fail with "duplicate field `key`" when a command reads it.
void set_body_text(CommandCall& call, std::string_view text);

enum class Mode { Sync, Async };

// The process-wide client slot a synchronous command takes, if any. Such a command runs on that
// slot's own thread, after the slot has been filled there, one at a time in the order of the
// calls: the Steam library is only ever used from one thread, and each slot's log lines keep
// their order.
enum class Slot { None, Steam, Discord };

using CommandBody = std::function<Json(const Args&)>;

struct Command {
    std::string_view name;
    Mode mode;
    // The keyed arguments in reading order: all the body may read, and what the page must send.
    std::vector<Param> params;
    // Reads its arguments, runs, and gives the answer; throws CommandError to reject.
    CommandBody body;
    Slot slot = Slot::None;

    Command(std::string_view name, Mode mode, std::vector<Param> params, CommandBody body,
            Slot slot = Slot::None)
        : name(name), mode(mode), params(std::move(params)), body(std::move(body)), slot(slot) {}
    // A row without keyed arguments.
    Command(std::string_view name, Mode mode, CommandBody body, Slot slot = Slot::None)
        : Command(name, mode, {}, std::move(body), slot) {}
};

}  // namespace orven
