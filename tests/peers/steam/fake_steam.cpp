// A stand-in for the Steam client library: the flat C functions the launcher calls, with the
// client's behaviour taken from a JSON script and every call journaled.
//
// Declared here from the library's documented ABI, independently of the launcher's own header,
// so a layout mistake on one side shows up as a failing test instead of passing on both.
//
// Script (FakeSteam_SetScript, or the file named by ORVEN_FAKE_STEAM_SCRIPT at the first init):
// {
//   "init": {"result": 0, "error": "text", "gate": "/path"},
//                                                 0 ok, 1 generic, 2 no client, 3 version mismatch;
//                                                 gate: a client slow to answer, the init answers
//                                                 once that file exists (two minutes at most)
//   "steam_id": "18446744073709551615", "ugc": true, "user": true,   false: the getter gives null
//   "journal": "/path/journal.jsonl",             also append every call there, one JSON a line
//   "app_running_file": "/path/running",          holds this process's id while connected: the
//                                                 Steam client counts app 221100 as running
//   "completion": {"frames": 1, "result": 1, "io_failure": false, "unavailable": false,
//                  "message_size": 16, "result_size": 12, "claimed_size": 12},
//                  frames null: never delivered; claimed_size: the size the message names
//   "messages": [{"frame": 1, "callback": 3401, "size": 8}],  other callbacks on a frame
//   "items": {"111": {"state": 0, "downloaded": 0, "total": 0, "size": 0, "folder": "",
//             "time_stamp": 0, "download_result": true, "completion": {…},
//             "timeline": {"start": "init" | "download" | "subscribe",
//                          "steps": [{"frames": 2, "state": 17, "downloaded": 50, "total": 100},
//                                    {"frames": 2, "state": 5, "create_folder": true,
//                                     "mod_cpp": "version = \"1.0\";"}]}}}
// }
// A step applies its "frames" run-frames after the previous one (after the start event for the
// first). Subscribing (result 1) sets bit 1 when its completion is delivered, unsubscribing clears
// it.
//
// A call the real library would not take kindly to is journaled with a "misuse" member: a call
// before init or after shutdown, a second message before the first is freed, a wrong interface,
// an unzeroed buffer, a result read with another size than the completion's, another call's
// handle than the current message's, the wrong callback id, or a call from another thread than
// the one that first initialised the library. Tests fail on any of them.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#ifdef _WIN32
// Exports each flat function under its unmangled C name, visible from the shared library, so the
// launcher can resolve it by name as it would the real library's.
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using json = nlohmann::ordered_json;

struct Message {  // what GetNextCallback hands out
    int32_t user;
    int32_t callback;
    // Points into Fake::current and stays usable only until that buffer is replaced or reset.
    uint8_t* param;
    int32_t size;
};

// The stored answer for one call handle, kept in Fake::results from delivery until
// GetAPICallResult reads it successfully.
struct Completion {
    int32_t callback;
    // The result record bytes, sized by the script's result_size.
    std::vector<uint8_t> result;
    // io_failure is handed back through the failed flag; unavailable makes every read of the
    // handle fail while the record stays stored.
    bool io_failure;
    bool unavailable;
};

// A subscribe or unsubscribe call whose completion is scheduled but not yet delivered.
struct Pending {
    // First frame at which deliver_due turns this into a queued message and a stored result.
    uint64_t due_frame;
    uint64_t call;
    uint64_t item;
    bool subscribing;
    // The merged completion settings (script-wide, then item overrides) as they stood when the
    // call was made.
    json entry;
};

// The client's view of one workshop item, changed by timeline steps and by delivered subscribe or
// unsubscribe completions.
struct Item {
    // Bit field read by the getters: bit 1 tracks subscription, GetItemInstallInfo needs bit 4 and
    // GetItemDownloadInfo needs bit 16.
    uint32_t state = 0;
    uint64_t downloaded = 0, total = 0, size = 0;
    std::string folder;
    uint32_t time_stamp = 0;
    bool download_result = true;
    json completion = json::object();
    // The event that starts the timeline; a timeline that never starts leaves the item as the
    // script gave it.
    std::string start = "init";
    json steps = json::array();
    // Timeline progress: step_base is the frame of the last applied step, or of the start, from
    // which the next step's frames are counted.
    bool running = false;
    size_t next_step = 0;
    uint64_t step_base = 0;
};

// All state of the fake in one instance, guarded by mutex in every exported function.
struct Fake {
    std::mutex mutex;
    json script = json::object();
    bool script_set = false;
    bool initialised = false;
    // Set by ManualDispatch_Init; a RunFrame without it is journaled as misuse.
    bool dispatch = false;
    // Counts RunFrame calls since the script was loaded; timelines and completions are timed
    // against it, and shutdown does not reset it.
    uint64_t frame = 0;
    // Call handles are handed out from 1000 upward, one per subscribe or unsubscribe, so a handle
    // of 0 never names a call.
    uint64_t next_call = 1000;
    std::map<uint64_t, Item> items;
    std::vector<Pending> pending;
    std::map<uint64_t, Completion> results;
    // Messages waiting for GetNextCallback, each a callback id with its payload bytes, oldest
    // first.
    std::deque<std::pair<int32_t, std::vector<uint8_t>>> queue;
    std::optional<std::vector<uint8_t>> current;
    // Callback id of current; GetAPICallResult uses it together with the handle held in current's
    // first 8 bytes.
    int32_t current_callback = 0;
    // One JSON line per call; journal_text is the array built from them by FakeSteam_Journal, kept
    // here so the returned pointer outlives that call.
    std::vector<std::string> journal;
    std::string journal_text;
    std::string journal_file;
    std::string app_running_file;
    // The script's extra messages, each queued on the frame it names.
    std::vector<json> messages;
    std::optional<std::thread::id> owner;  // the thread that first initialised the library
};

// A function-local static gives one Fake per loaded library, built on first use.
Fake& fake() {
    static Fake f;
    return f;
}

int ugc_object, user_object;  // the interface pointers only need to be distinct and non-null

// Journals one call and tags it as misuse when no connection is up; the init call itself is exempt
// because it is what opens the connection.
void record(Fake& f, json entry) {
    if (!f.initialised && entry["call"] != "SteamInternal_SteamAPI_Init")
        entry["misuse"] = "called without a connection (before init or after shutdown)";
    // The library is used from one thread: its callbacks and its state are not made for more.
    if (!f.owner) f.owner = std::this_thread::get_id();
    // The owner is taken from the first call recorded, whichever it is. A thread mismatch
    // overwrites a before-init misuse, since an entry holds only one misuse member.
    if (*f.owner != std::this_thread::get_id())
        entry["misuse"] = "called from another thread than the one that first initialised it";
    // Compact one-line dump; invalid UTF-8 in a string is replaced instead of throwing, so
    // journaling odd text does not fail.
    const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace);
    f.journal.push_back(line);
    if (!f.journal_file.empty()) {
        // Opened and closed for each line, so the file holds every call made so far even if the
        // process ends abruptly.
        std::ofstream out(f.journal_file, std::ios::app);
        out << line << '\n';
    }
}

// Missing members take the defaults given here; an item without a timeline keeps start "init" and
// no steps, so start_timeline never runs it.
Item read_item(const json& entry) {
    Item item;
    item.state = entry.value("state", 0u);
    item.downloaded = entry.value("downloaded", uint64_t{0});
    item.total = entry.value("total", uint64_t{0});
    item.size = entry.value("size", uint64_t{0});
    item.folder = entry.value("folder", std::string());
    item.time_stamp = entry.value("time_stamp", 0u);
    item.download_result = entry.value("download_result", true);
    // Per-item completion overrides, laid over the script-wide ones by completion_settings.
    item.completion = entry.value("completion", json::object());
    if (entry.contains("timeline")) {
        item.start = entry["timeline"].value("start", std::string("init"));
        item.steps = entry["timeline"].value("steps", json::array());
    }
    return item;
}

// Replaces the script and resets the whole simulated client: connection, frame count, call
// handles, pending and stored results, queued messages and the journal. The owning thread is kept.
void load_script(Fake& f, const json& script) {
    f.script = script;
    f.script_set = true;
    f.initialised = f.dispatch = false;
    f.frame = 0;
    f.next_call = 1000;
    f.items.clear();
    f.pending.clear();
    f.results.clear();
    f.queue.clear();
    f.current.reset();
    f.journal.clear();
    f.journal_file = script.value("journal", std::string());
    f.app_running_file = script.value("app_running_file", std::string());
    f.messages.clear();
    for (const auto& m : script.value("messages", json::array())) f.messages.push_back(m);
    const json items = script.value("items", json::object());
    for (const auto& [id, entry] : items.items()) {
        // Item ids arrive as JSON object keys, hence strings parsed as unsigned 64-bit numbers; a
        // non-numeric key makes stoull throw.
        f.items[std::stoull(id)] = read_item(entry);
    }
}

// Starts a timeline only on its own start event and only if it has steps; once running it is never
// restarted, even after shutdown or its last step, until the script is reloaded.
void start_timeline(Fake& f, Item& item, const std::string& event) {
    if (item.running || item.start != event || item.steps.empty()) return;
    item.running = true;
    item.next_step = 0;
    // Counting starts at the current frame: a first step of 2 frames started at frame 5 applies in
    // the RunFrame that reaches frame 7.
    item.step_base = f.frame;
}

// Copies whichever members the step names onto the item; members it leaves out keep their values.
void apply_step(Item& item, const json& step) {
    if (step.contains("state")) item.state = step["state"];
    if (step.contains("downloaded")) item.downloaded = step["downloaded"];
    if (step.contains("total")) item.total = step["total"];
    if (step.contains("size")) item.size = step["size"];
    if (step.contains("time_stamp")) item.time_stamp = step["time_stamp"];
    if (step.contains("folder")) item.folder = step["folder"];
    // Uses the folder as it stands after this step's own folder change; a failure to create it is
    // swallowed by the error code.
    if (step.value("create_folder", false) && !item.folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(item.folder, ec);
        if (step.contains("mod_cpp")) {
            // Writes mod.cpp with the given text unchanged, replacing any existing file.
            std::ofstream(std::filesystem::path(item.folder) / "mod.cpp", std::ios::binary)
                << step["mod_cpp"].get<std::string>();
        }
    }
}

// Applies every step whose wait is over, several in one frame when later steps wait 0. Example:
// steps of 2 and 2 frames started at frame 5 apply at frames 7 and 9; with the second at 0 both
// apply at 7.
void advance_timelines(Fake& f) {
    for (auto& [id, item] : f.items) {
        while (item.running && item.next_step < item.steps.size()) {
            const json& step = item.steps[item.next_step];
            // step_base is always taken from frame, which only grows, so the difference never
            // wraps.
            if (f.frame - item.step_base < step.value("frames", uint64_t{0})) break;
            apply_step(item, step);
            item.step_base = f.frame;
            ++item.next_step;
        }
    }
}

// Script-wide completion settings with the item's own keys laid over them one by one; an unknown
// item gets only the script-wide ones.
json completion_settings(Fake& f, uint64_t item) {
    json entry = f.script.value("completion", json::object());
    const auto found = f.items.find(item);
    if (found != f.items.end()) {
        for (const auto& [k, v] : found->second.completion.items()) entry[k] = v;
    }
    return entry;
}

// Writes a value's raw bytes at an offset only when they fit entirely, so a record shrunk by
// result_size or message_size just loses its trailing fields.
template <class T>
void put(std::vector<uint8_t>& bytes, size_t at, T value) {
    if (at + sizeof value <= bytes.size()) std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Called once per frame: moves each completion whose due frame has come into the queue and into
// results, then queues the script's extra messages for exactly this frame.
void deliver_due(Fake& f) {
    for (auto it = f.pending.begin(); it != f.pending.end();) {
        if (it->due_frame > f.frame) {
            ++it;
            continue;
        }
        // Subscribe completions carry callback id 1313 and unsubscribe ones 1315; GetAPICallResult
        // needs the caller's expected id to match.
        const int32_t callback = it->subscribing ? 1313 : 1315;
        const int32_t code = it->entry.value("result", 1);
        // Result record: the result code, then the item id (4-byte packing as on Linux).
        std::vector<uint8_t> result(it->entry.value("result_size", size_t{12}), 0);
        // The default 12 bytes hold the 4-byte code and the 8-byte item id; a larger size leaves
        // zero padding, a smaller one cuts the id.
        put(result, 0, code);
        put(result, 4, it->item);
        // Waits under its call handle until GetAPICallResult reads it.
        f.results[it->call] = {callback, result, it->entry.value("io_failure", false),
                               it->entry.value("unavailable", false)};
        // Completion message: call handle at 0, callback id at 8, result size at 12, 16 bytes in
        // all. claimed_size overwrites that size field so it can disagree with the stored record;
        // message_size can only shrink the message, 8 keeping just the handle.
        std::vector<uint8_t> done(16, 0);
        put(done, 0, it->call);
        put(done, 8, callback);
        put(done, 12, static_cast<uint32_t>(result.size()));
        if (it->entry.contains("claimed_size"))
            put(done, 12, it->entry["claimed_size"].get<uint32_t>());
        done.resize(std::min<size_t>(done.size(), it->entry.value("message_size", size_t{16})));
        // Queued as callback 703; GetAPICallResult accepts a handle only while a 703 message
        // naming it is the current one.
        f.queue.emplace_back(703, std::move(done));
        // Only result code 1 changes the item: subscribing sets bit 1, unsubscribing clears it,
        // and an unknown item is created here.
        if (code == 1) {
            auto& item = f.items[it->item];
            item.state = it->subscribing ? (item.state | 1u) : (item.state & ~1u);
        }
        it = f.pending.erase(it);
    }
    // A script message fires on one frame number with a zero-filled payload of its size; one at
    // frame 0 never fires, because the first RunFrame already reaches frame 1.
    for (const auto& m : f.messages) {
        if (m.value("frame", uint64_t{0}) == f.frame) {
            f.queue.emplace_back(m.value("callback", 0),
                                 std::vector<uint8_t>(m.value("size", size_t{0}), 0));
        }
    }
}

// Takes the next handle and schedules its completion frames after the current one, 1 by default.
// Example: a subscribe at frame 3 is due at 4; with frames 0 it is due at 3, yet still arrives in
// the next RunFrame, the only caller of deliver_due.
uint64_t item_call(Fake& f, uint64_t item, bool subscribing) {
    const uint64_t call = f.next_call++;
    const json entry = completion_settings(f, item);
    const json frames = entry.value("frames", json(1));
    if (!frames.is_null())
        f.pending.push_back({f.frame + frames.get<uint64_t>(), call, item, subscribing, entry});
    // Also starts a "subscribe" timeline, creating the item if the script did not list it.
    if (subscribing) start_timeline(f, f.items[item], "subscribe");
    return call;
}

// What the Steam client knows: app 221100 runs while a process holds a connection for it.
void set_app_running(Fake& f, bool running) {
    // Without app_running_file the running state is not published anywhere.
    if (f.app_running_file.empty()) return;
    std::error_code ec;
    if (!running) {
        std::filesystem::remove(f.app_running_file, ec);
        return;
    }
    // Writes a .part file and renames it over the target, so the named file appears only with the
    // process id already written in full.
    const std::string part = f.app_running_file + ".part";
    std::ofstream(part, std::ios::binary | std::ios::trunc) << getpid() << '\n';
    std::filesystem::rename(part, f.app_running_file, ec);
}

// A lookup that leaves items untouched, unlike items[id], so getters asked about unknown ids add
// nothing.
Item* known(Fake& f, uint64_t id) {
    const auto found = f.items.find(id);
    return found == f.items.end() ? nullptr : &found->second;
}

}  // namespace

// ---- control (tests only)

FAKE_EXPORT int FakeSteam_SetScript(const char* text) {
    // A parse error returns 0 and keeps the previous state; a successful parse resets everything
    // through load_script, the journal included.
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    try {
        load_script(f, json::parse(text));
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// The journal as a JSON array of call records; valid until the next control call.
FAKE_EXPORT const char* FakeSteam_Journal() {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    // Rebuilt on every call from the journal lines, each already a JSON text, so joining them with
    // commas gives a valid array.
    f.journal_text.assign(1, '[');
    for (size_t i = 0; i < f.journal.size(); ++i) f.journal_text += (i ? "," : "") + f.journal[i];
    f.journal_text += "]";
    return f.journal_text.c_str();
}

// ---- the flat API

FAKE_EXPORT int SteamInternal_SteamAPI_Init(const char* versions, char* error_text) {
    Fake& f = fake();
    std::unique_lock lock(f.mutex);
    std::string load_error;
    // The script is loaded only at the first init if no test set one; later inits reuse it, even
    // after shutdown.
    if (!f.script_set) {
        const char* path = std::getenv("ORVEN_FAKE_STEAM_SCRIPT");
        json script = json::object();
        if (path != nullptr) {
            try {
                std::ifstream in(path);
                script = json::parse(in);
            } catch (const std::exception& e) {
                // A bad script file leaves an empty script and below forces result 1 with this
                // text.
                load_error = std::string("fake steam: bad script: ") + e.what();
            }
        }
        load_script(f, script);
    }
    const std::string gate = f.script.value("init", json::object()).value("gate", std::string());
    if (!gate.empty()) {
        // The mutex is released while waiting so calls from other threads, such as a test's
        // control calls, are not held up for up to two minutes.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // Polls every 20 ms; once the deadline passes, init goes on as if the gate had opened.
        while (!std::filesystem::exists(gate) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lock.lock();
    }
    json names = json::array();
    // versions is a run of NUL-terminated names ended by an empty one: each step jumps past a name
    // and its terminator, and a null pointer gives no names.
    for (const char* p = versions; p != nullptr && *p != '\0'; p += std::strlen(p) + 1)
        names.push_back(p);
    const char* app_id = std::getenv("SteamAppId");
    const char* game_id = std::getenv("SteamGameId");
    // The environment's app and game ids are journaled as empty strings when unset.
    record(f, {{"call", "SteamInternal_SteamAPI_Init"},
               {"versions", names},
               {"SteamAppId", app_id ? app_id : ""},
               {"SteamGameId", game_id ? game_id : ""}});
    const auto has = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    int result = f.script.value("init", json::object()).value("result", 0);
    std::string text = f.script.value("init", json::object()).value("error", std::string());
    if (!load_error.empty()) {
        result = 1;
        text = load_error;
    } else if (!has("STEAMUGC_INTERFACE_VERSION018") || !has("SteamUser023")) {
        result = 3;
        text = "an interface version this client provides is missing";
    }
    // The buffer is taken to hold 1024 bytes; the text is cut at 1023 so the last byte stays NUL.
    if (error_text != nullptr) {
        std::memset(error_text, 0, 1024);
        std::memcpy(error_text, text.data(), std::min<size_t>(text.size(), 1023));
    }
    // Only result 0 opens the connection; then the "init" timelines start at the current frame and
    // the running file is written.
    f.initialised = result == 0;
    if (f.initialised) {
        for (auto& [id, item] : f.items) start_timeline(f, item, "init");
        set_app_running(f, true);
    }
    return result;
}

FAKE_EXPORT void SteamAPI_Shutdown() {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    // Journaled while the connection still counts as up, so only a shutdown without a successful
    // init is marked as misuse.
    record(f, {{"call", "SteamAPI_Shutdown"}});
    // Whatever was pending dies with the connection; the client's own state (items) stays.
    f.initialised = f.dispatch = false;
    f.pending.clear();
    f.results.clear();
    f.queue.clear();
    f.current.reset();
    set_app_running(f, false);
}

FAKE_EXPORT void SteamAPI_ManualDispatch_Init() {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    record(f, {{"call", "SteamAPI_ManualDispatch_Init"}});
    f.dispatch = true;
}

FAKE_EXPORT int32_t SteamAPI_GetHSteamPipe() {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    record(f, {{"call", "SteamAPI_GetHSteamPipe"}});
    // The pipe is always 1; the dispatch functions only journal what callers pass back.
    return 1;
}

// One simulated frame: the counter advances first, then timeline steps, then due completions, so a
// step and a completion falling on the same frame both show before the next GetNextCallback. It
// runs even when journaled as misuse.
FAKE_EXPORT void SteamAPI_ManualDispatch_RunFrame(int32_t pipe) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    json entry = {{"call", "SteamAPI_ManualDispatch_RunFrame"}, {"pipe", pipe}};
    if (!f.dispatch) entry["misuse"] = "manual dispatch not initialised";
    record(f, entry);
    ++f.frame;
    advance_timelines(f);
    deliver_due(f);
}

// Hands out the oldest queued message and keeps its bytes in current; out->param points into them
// until the next free, GetNextCallback, shutdown or script reload. An empty queue returns false
// and touches neither out nor current.
FAKE_EXPORT bool SteamAPI_ManualDispatch_GetNextCallback(int32_t pipe, Message* out) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    json entry = {{"call", "SteamAPI_ManualDispatch_GetNextCallback"}, {"pipe", pipe}};
    // An unfreed message is still replaced below; only the journal notes it.
    if (f.current) entry["misuse"] = "previous callback not freed";
    if (f.queue.empty()) {
        entry["result"] = false;
        record(f, entry);
        return false;
    }
    auto [callback, bytes] = std::move(f.queue.front());
    f.queue.pop_front();
    f.current = std::move(bytes);
    f.current_callback = callback;
    out->user = 1;
    out->callback = callback;
    out->param = f.current->data();
    out->size = static_cast<int32_t>(f.current->size());
    entry["result"] = true;
    entry["callback"] = callback;
    record(f, entry);
    return true;
}

// Every check writes the same misuse member, so a later one, such as the buffer check, hides an
// earlier one. Success does not depend on misuse: it needs a stored result, not unavailable, the
// expected id and a non-negative size.
FAKE_EXPORT bool SteamAPI_ManualDispatch_GetAPICallResult(int32_t pipe, uint64_t call, void* buffer,
                                                          int size, int expected, bool* failed) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    json entry = {{"call", "SteamAPI_ManualDispatch_GetAPICallResult"},
                  {"pipe", pipe},
                  {"handle", call},
                  {"size", size},
                  {"expected", expected}};
    const auto found = f.results.find(call);
    uint64_t current_call = 0;
    // The handle sits in the first 8 bytes of a 703 message; one shrunk below 8 bytes leaves
    // current_call at 0, which no handle equals.
    if (f.current && f.current_callback == 703 && f.current->size() >= 8)
        std::memcpy(&current_call, f.current->data(), 8);
    if (!f.current || f.current_callback != 703 || current_call != call) {
        entry["misuse"] = "not the call of the current message";
    } else if (found != f.results.end() && found->second.callback != expected) {
        entry["misuse"] = "wrong callback id";
    } else if (found != f.results.end() &&
               static_cast<size_t>(size) != found->second.result.size()) {
        entry["misuse"] = "result size does not match the completion";
    }
    if (buffer == nullptr && size > 0) {
        entry["misuse"] = "no result buffer";
    } else {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        for (int i = 0; i < size; ++i) {
            if (bytes[i] != 0) {
                entry["misuse"] = "result buffer not zeroed";
                break;
            }
        }
    }
    // Example: a 12-byte result read with size 8 is journaled as a size misuse yet succeeds,
    // copying 8 bytes.
    bool ok = found != f.results.end() && !found->second.unavailable &&
              found->second.callback == expected && size >= 0;
    if (ok) {
        std::memcpy(buffer, found->second.result.data(),
                    std::min<size_t>(size, found->second.result.size()));
        *failed = found->second.io_failure;
        // Erased after a successful read, so a second read of the same handle fails; an
        // unavailable result is never erased.
        f.results.erase(found);
    }
    entry["result"] = ok;
    record(f, entry);
    return ok;
}

FAKE_EXPORT void SteamAPI_ManualDispatch_FreeLastCallback(int32_t pipe) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    json entry = {{"call", "SteamAPI_ManualDispatch_FreeLastCallback"}, {"pipe", pipe}};
    // current is reset either way, so a second free is only journaled.
    if (!f.current) entry["misuse"] = "nothing to free";
    f.current.reset();
    record(f, entry);
}

FAKE_EXPORT void* SteamAPI_SteamUGC_v018() {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    record(f, {{"call", "SteamAPI_SteamUGC_v018"}});
    // Returns the marker pointer, or null when the script sets "ugc" to false; the workshop calls
    // check for this exact pointer.
    return f.script.value("ugc", true) ? &ugc_object : nullptr;
}

FAKE_EXPORT void* SteamAPI_SteamUser_v023() {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    record(f, {{"call", "SteamAPI_SteamUser_v023"}});
    return f.script.value("user", true) ? &user_object : nullptr;
}

FAKE_EXPORT uint64_t SteamAPI_ISteamUser_GetSteamID(void* self) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    json entry = {{"call", "SteamAPI_ISteamUser_GetSteamID"}};
    if (self != &user_object) entry["misuse"] = "not the user interface";
    record(f, entry);
    // Parsed from the script's decimal string on each call; a non-numeric value makes stoull
    // throw.
    return std::stoull(f.script.value("steam_id", std::string("18446744073709551615")));
}

FAKE_EXPORT uint32_t SteamAPI_ISteamUGC_GetItemState(void* self, uint64_t id) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    json entry = {{"call", "SteamAPI_ISteamUGC_GetItemState"}, {"item", id}};
    if (self != &ugc_object) entry["misuse"] = "not the workshop interface";
    record(f, entry);
    const Item* item = known(f, id);
    // Unknown items report state 0.
    return item ? item->state : 0;
}

FAKE_EXPORT bool SteamAPI_ISteamUGC_GetItemDownloadInfo(void* self, uint64_t id,
                                                        uint64_t* downloaded, uint64_t* total) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    json entry = {{"call", "SteamAPI_ISteamUGC_GetItemDownloadInfo"}, {"item", id}};
    if (self != &ugc_object) entry["misuse"] = "not the workshop interface";
    record(f, entry);
    const Item* item = known(f, id);
    // Answers only while state has bit 16; on false, downloaded and total are left untouched.
    if (item == nullptr || (item->state & 16u) == 0) return false;
    *downloaded = item->downloaded;
    *total = item->total;
    return true;
}

FAKE_EXPORT bool SteamAPI_ISteamUGC_GetItemInstallInfo(void* self, uint64_t id, uint64_t* size,
                                                       char* folder, uint32_t folder_size,
                                                       uint32_t* time_stamp) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    json entry = {{"call", "SteamAPI_ISteamUGC_GetItemInstallInfo"},
                  {"item", id},
                  {"folder_size", folder_size}};
    if (self != &ugc_object) entry["misuse"] = "not the workshop interface";
    // The whole buffer must still be zero on entry, before anything is written into it.
    for (uint32_t i = 0; i < folder_size; ++i) {
        if (folder[i] != '\0') {
            entry["misuse"] = "folder buffer not zeroed";
            break;
        }
    }
    record(f, entry);
    const Item* item = known(f, id);
    // Needs bit 4 in state; on false none of the outputs are written.
    if (item == nullptr || (item->state & 4u) == 0) return false;
    *size = item->size;
    *time_stamp = item->time_stamp;
    if (folder_size > 0) {
        // Copies at most folder_size - 1 bytes and terminates them: folder "abcd" into 3 bytes
        // gives "ab"; folder_size 0 writes nothing.
        const size_t n = std::min<size_t>(item->folder.size(), folder_size - 1);
        std::memcpy(folder, item->folder.data(), n);
        folder[n] = '\0';
    }
    return true;
}

FAKE_EXPORT bool SteamAPI_ISteamUGC_DownloadItem(void* self, uint64_t id, bool high_priority) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    json entry = {{"call", "SteamAPI_ISteamUGC_DownloadItem"},
                  {"item", id},
                  {"high_priority", high_priority}};
    if (self != &ugc_object) entry["misuse"] = "not the workshop interface";
    record(f, entry);
    // items[id] makes a default item for an unknown id, whose download_result is true, so the call
    // succeeds with no timeline to start.
    Item& item = f.items[id];
    if (!item.download_result) return false;
    start_timeline(f, item, "download");
    return true;
}

FAKE_EXPORT uint64_t SteamAPI_ISteamUGC_SubscribeItem(void* self, uint64_t id) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    // The handle is taken before journaling so the journal line carries it; a call before init
    // still schedules a completion.
    const uint64_t call = item_call(f, id, true);
    json entry = {{"call", "SteamAPI_ISteamUGC_SubscribeItem"}, {"item", id}, {"handle", call}};
    if (self != &ugc_object) entry["misuse"] = "not the workshop interface";
    record(f, entry);
    return call;
}

FAKE_EXPORT uint64_t SteamAPI_ISteamUGC_UnsubscribeItem(void* self, uint64_t id) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    // Unsubscribing starts no timeline; a delivered result 1 only clears bit 1.
    const uint64_t call = item_call(f, id, false);
    json entry = {{"call", "SteamAPI_ISteamUGC_UnsubscribeItem"}, {"item", id}, {"handle", call}};
    if (self != &ugc_object) entry["misuse"] = "not the workshop interface";
    record(f, entry);
    return call;
}
