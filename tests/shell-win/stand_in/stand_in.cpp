// A stand-in for libwebview.dll with the same exports: a real Win32 window, and in place of a web
// engine a scripted page that calls the program's bound functions as the bridge would (with and
// without the token, synchronous and asynchronous calls, the window commands; with
// ORVEN_STAND_IN_PAGE=update the update dialog's check and download over a channel) and
// journals, as JSON lines in %ORVEN_STAND_IN_JOURNAL%, what the program did to the window,
// answered and ran in the page.

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/win/webview_api.hpp"

namespace {

using Json = nlohmann::ordered_json;
namespace wv = orven::webview;

struct View {
    HWND hwnd = nullptr;
    std::map<std::string, std::pair<wv::BindFn, void*>> bindings;
    std::vector<std::string> init_scripts;
    std::string url;
    std::map<std::string, Json> returns;  // by call id
    int next_id = 1;
};

constexpr UINT kDispatch = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;
// Set once the loop was asked to end: the page does nothing more.
bool g_quitting = false;

void journal(const Json& entry) {
    char path[MAX_PATH] = {};
    if (GetEnvironmentVariableA("ORVEN_STAND_IN_JOURNAL", path, MAX_PATH) == 0) return;
    if (FILE* f = std::fopen(path, "ab")) {
        const std::string line = entry.dump() + "\n";
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

std::wstring wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
    return out;
}

LRESULT CALLBACK stand_in_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case kDispatch: {
            auto* task = reinterpret_cast<std::pair<wv::DispatchFn, void*>*>(lparam);
            auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            task->first(view, task->second);
            delete task;
            return 0;
        }
        case kQuit:
            PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            journal({{"event", "destroyed"}});
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

Json rect_json(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

Json window_facts(HWND hwnd) {
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    char utf8[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof utf8, nullptr, nullptr);
    RECT window{}, client{};
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    MINMAXINFO limits{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const auto style = static_cast<unsigned long long>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    return {{"title", utf8},
            {"window", rect_json(window)},
            {"client", rect_json(client)},
            {"min_track", {limits.ptMinTrackSize.x, limits.ptMinTrackSize.y}},
            {"work_area", rect_json(monitor.rcWork)},
            {"visible", IsWindowVisible(hwnd) != 0},
            {"iconic", IsIconic(hwnd) != 0},
            {"zoomed", IsZoomed(hwnd) != 0},
            {"thick_frame", (style & WS_THICKFRAME) != 0},
            {"minimize_box", (style & WS_MINIMIZEBOX) != 0},
            {"maximize_box", (style & WS_MAXIMIZEBOX) != 0}};
}

// Processes messages until `done` holds or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                g_quitting = true;
                PostQuitMessage(static_cast<int>(msg.wParam));
                return done();
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
    return true;
}

bool on_window_thread(const View& view) {
    return GetWindowThreadProcessId(view.hwnd, nullptr) == GetCurrentThreadId();
}

// A page call through a bound function; its answer is awaited unless `wait` is false.
std::string call(View& view, const std::string& binding, const Json& args, bool wait = true) {
    const std::string id = std::to_string(view.next_id++);
    journal({{"event", "call"}, {"id", id}, {"binding", binding}, {"args", args}});
    const auto it = view.bindings.find(binding);
    if (it == view.bindings.end()) {
        journal({{"event", "unbound"}, {"binding", binding}});
        return id;
    }
    it->second.first(id.c_str(), args.dump().c_str(), it->second.second);
    if (wait && !pump_until([&] { return view.returns.count(id) != 0; }, std::chrono::seconds(20))) {
        journal({{"event", "no-answer"}, {"id", id}});
    }
    return id;
}

// The value of `const NAME = <JSON>;` in the start-up script.
Json script_constant(const std::string& script, const std::string& name) {
    const std::string mark = "const " + name + " = ";
    const auto at = script.find(mark);
    if (at == std::string::npos) return nullptr;
    const auto end = script.find(";\n", at);
    try {
        return Json::parse(script.substr(at + mark.size(), end - at - mark.size()));
    } catch (const std::exception&) {
        return nullptr;
    }
}

Json request(const Json& token, const std::string& cmd, const Json& args = Json::object()) {
    Json body = {{"cmd", cmd}, {"args", args}};
    if (!token.is_null()) body["token"] = token;
    return Json::array({body.dump()});
}

constexpr const char* kCalls = "__orven_call";

// The document as loaded: its address, its start-up script and the bound functions; the token
// as the script holds it.
Json open_page(View& view) {
    std::string script;
    for (const auto& s : view.init_scripts) script += s;
    journal({{"event", "page"}, {"url", view.url}, {"init", script},
             {"bindings", [&] {
                  Json names = Json::array();
                  for (const auto& [name, _] : view.bindings) names.push_back(name);
                  return names;
              }()}});
    return script_constant(script, "token");
}

// The page ends the program itself, or closes the window.
void leave(View& view, const Json& token) {
    char code[16] = {};
    if (GetEnvironmentVariableA("ORVEN_STAND_IN_EXIT_CODE", code, sizeof code) != 0) {
        call(view, kCalls, request(token, "plugin:process|exit", {{"code", std::atoi(code)}}), false);
    } else {
        call(view, kCalls, request(token, "window_close"), false);
    }
}

void play_page(View& view) {
    const Json token = open_page(view);
    const std::string calls = kCalls, frame = "__orven_window";

    // Refused: no token, a wrong token, a body that is not the bridge's.
    call(view, calls, request(nullptr, "get_settings"));
    call(view, calls, request("0123456789abcdef0123456789abcdef", "plugin:app|version"));
    call(view, calls, Json::array({"not json"}));
    call(view, frame, Json::array({"wrong", "toggle-maximize"}));
    // Three quick calls back to back, answered in the order sent.
    call(view, calls, request(token, "plugin:app|version"), false);
    call(view, calls, request(token, "get_settings"), false);
    call(view, calls, request(token, "plugin:window|minimize"), false);
    // Answered from workers: a back-end command and a facility.
    call(view, calls, request(token, "open_url"), false);
    call(view, calls, request(token, "plugin:opener|open_url", {{"url", "file:///C:/x"}}), false);
    call(view, calls, request(token, "no_such_command"), false);
    pump_until([&] { return view.returns.size() >= 10; }, std::chrono::seconds(20));

    // The window commands act on this window.
    call(view, calls, request(token, "window_maximize"));
    pump_until([&] { return IsZoomed(view.hwnd) != 0; }, std::chrono::seconds(3));
    journal({{"event", "state"}, {"after", "window_maximize"}, {"facts", window_facts(view.hwnd)}});
    call(view, frame, Json::array({token, "toggle-maximize"}));
    pump_until([&] { return IsZoomed(view.hwnd) == 0; }, std::chrono::seconds(3));
    journal({{"event", "state"}, {"after", "toggle-maximize"}, {"facts", window_facts(view.hwnd)}});
    call(view, calls, request(token, "window_minimize"));
    pump_until([&] { return IsIconic(view.hwnd) != 0; }, std::chrono::seconds(3));
    journal({{"event", "state"}, {"after", "window_minimize"}, {"facts", window_facts(view.hwnd)}});
    ShowWindow(view.hwnd, SW_RESTORE);
    // The system keeps the window at its minimum size.
    SetWindowPos(view.hwnd, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
    journal({{"event", "state"}, {"after", "shrink"}, {"facts", window_facts(view.hwnd)}});

    // The test reads the listener meanwhile; it says when it is done.
    char journal_path[MAX_PATH] = {};
    GetEnvironmentVariableA("ORVEN_STAND_IN_JOURNAL", journal_path, MAX_PATH);
    const std::filesystem::path release = std::string(journal_path) + ".release";
    journal({{"event", "waiting"}});
    pump_until([&] { return std::filesystem::exists(release); }, std::chrono::seconds(90));
    leave(view, token);
}

// The update dialog's road: the check, then the download and install with a progress channel
// made as the page bridge makes its first one (id 1). Channel messages arrive as scripts
// (journalled by webview_eval); once the program ends, the page does nothing more.
void play_update(View& view) {
    const Json token = open_page(view);
    const std::string check = call(view, kCalls, request(token, "plugin:updater|check"));
    const Json update = view.returns[check];
    if (!update.is_object()) return leave(view, token);
    call(view, kCalls,
         request(token, "plugin:updater|download_and_install",
                 {{"onEvent", "__CHANNEL__:1"}, {"rid", update["rid"]}}));
    if (!g_quitting) leave(view, token);
}

// What the server page asks of Steam when it is shown, and a Steam-only request; then it leaves.
void play_steam(View& view) {
    const Json token = open_page(view);
    call(view, kCalls, request(token, "steam_available"));
    call(view, kCalls, request(token, "get_steam_id"));
    call(view, kCalls, request(token, "steam_subscribe", {{"workshopId", "1559212036"}}));
    leave(view, token);
}

}  // namespace

#define STAND_IN extern "C" __declspec(dllexport)

STAND_IN wv::Handle webview_create(int debug, void* window) {
    journal({{"event", "create"}, {"debug", debug}, {"parent", window != nullptr}});
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = stand_in_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"webview";
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        RegisterClassW(&wc);
        registered = true;
    }
    auto* view = new View;
    view->hwnd = CreateWindowExW(0, L"webview", L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, 640, 480, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (view->hwnd == nullptr) {
        delete view;
        return nullptr;
    }
    SetWindowLongPtrW(view->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    ShowWindow(view->hwnd, SW_SHOW);
    return view;
}

STAND_IN int webview_destroy(wv::Handle w) {
    auto* view = static_cast<View*>(w);
    if (IsWindow(view->hwnd)) DestroyWindow(view->hwnd);
    return 0;
}

STAND_IN int webview_run(wv::Handle w) {
    auto* view = static_cast<View*>(w);
    pump_until([] { return false; }, std::chrono::milliseconds(300));  // let the window settle
    journal({{"event", "window"}, {"facts", window_facts(view->hwnd)}});
    char page[16] = {};
    GetEnvironmentVariableA("ORVEN_STAND_IN_PAGE", page, sizeof page);
    if (std::string(page) == "update") {
        play_update(*view);
    } else if (std::string(page) == "steam") {
        play_steam(*view);
    } else {
        play_page(*view);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    journal({{"event", "run-ended"}});
    return 0;
}

STAND_IN int webview_terminate(wv::Handle w) {
    PostMessageW(static_cast<View*>(w)->hwnd, kQuit, 0, 0);
    return 0;
}

STAND_IN int webview_dispatch(wv::Handle w, wv::DispatchFn fn, void* arg) {
    auto* task = new std::pair<wv::DispatchFn, void*>(fn, arg);
    if (!PostMessageW(static_cast<View*>(w)->hwnd, kDispatch, 0, reinterpret_cast<LPARAM>(task))) {
        delete task;
        return -1;
    }
    return 0;
}

STAND_IN void* webview_get_window(wv::Handle w) { return static_cast<View*>(w)->hwnd; }

STAND_IN void* webview_get_native_handle(wv::Handle w, int kind) {
    return kind == wv::kUiWindow ? static_cast<View*>(w)->hwnd : nullptr;
}

STAND_IN int webview_set_title(wv::Handle w, const char* title) {
    SetWindowTextW(static_cast<View*>(w)->hwnd, wide(title).c_str());
    return 0;
}

STAND_IN int webview_set_size(wv::Handle, int width, int height, int hint) {
    journal({{"event", "set_size"}, {"width", width}, {"height", height}, {"hint", hint}});
    return 0;
}

STAND_IN int webview_navigate(wv::Handle w, const char* url) {
    static_cast<View*>(w)->url = url;
    journal({{"event", "navigate"}, {"url", url}});
    return 0;
}

STAND_IN int webview_set_html(wv::Handle, const char*) { return 0; }

STAND_IN int webview_init(wv::Handle w, const char* js) {
    static_cast<View*>(w)->init_scripts.emplace_back(js);
    return 0;
}

STAND_IN int webview_eval(wv::Handle w, const char* js) {
    journal({{"event", "eval"}, {"script", js}, {"main_thread", on_window_thread(*static_cast<View*>(w))}});
    return 0;
}

STAND_IN int webview_bind(wv::Handle w, const char* name, wv::BindFn fn, void* arg) {
    static_cast<View*>(w)->bindings[name] = {fn, arg};
    return 0;
}

STAND_IN int webview_unbind(wv::Handle w, const char* name) {
    static_cast<View*>(w)->bindings.erase(name);
    return 0;
}

STAND_IN int webview_return(wv::Handle w, const char* id, int status, const char* result) {
    auto* view = static_cast<View*>(w);
    Json value;
    try {
        value = Json::parse(result);
    } catch (const std::exception&) {
        value = Json{{"unparsable", result}};
    }
    journal({{"event", "return"}, {"id", id}, {"status", status}, {"value", value},
             {"main_thread", on_window_thread(*view)}});
    view->returns[id] = value;
    return 0;
}

STAND_IN const wv::VersionInfo* webview_version() {
    static const wv::VersionInfo info{{0, 12, 0}, "0.12.0", "", "stand-in"};
    return &info;
}

// Every export has the type the program's loader expects.
static_assert(std::is_same_v<decltype(&webview_create), wv::CreateFn>);
static_assert(std::is_same_v<decltype(&webview_run), wv::ViewFn>);
static_assert(std::is_same_v<decltype(&webview_dispatch), wv::DispatchCallFn>);
static_assert(std::is_same_v<decltype(&webview_get_native_handle), wv::GetNativeHandleFn>);
static_assert(std::is_same_v<decltype(&webview_set_size), wv::SetSizeFn>);
static_assert(std::is_same_v<decltype(&webview_init), wv::TextFn>);
static_assert(std::is_same_v<decltype(&webview_bind), wv::BindCallFn>);
static_assert(std::is_same_v<decltype(&webview_return), wv::ReturnFn>);
static_assert(std::is_same_v<decltype(&webview_version), wv::VersionFn>);
