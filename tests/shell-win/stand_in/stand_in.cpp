// A stand-in for libwebview.dll with the same exports: a real Win32 child window in the
// program's window, a browser controller with the interfaces the program sets up, and in place
// of a web engine a scripted page that calls the program's bound functions as the bridge would
// (with and without the token, synchronous and asynchronous calls, the window commands), moves
// the window to another scale, navigates, asks for new windows, and waits for a second start to
// hand over (with ORVEN_STAND_IN_PAGE=update: the update dialog's check and download over a
// channel). It journals, as JSON lines in %ORVEN_STAND_IN_JOURNAL%, what the program did to the
// window and the browser control, answered and ran in the page.

#define _WIN32_WINNT 0x0A00
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/win/browser_control.hpp"
#include "shell/win/webview_api.hpp"

namespace {

using Json = nlohmann::ordered_json;
namespace wv = orven::webview;

namespace browser = orven::browser;

void journal(const Json& entry);

std::string narrow(const wchar_t* text) {
    char out[2048] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return out;
}

LPWSTR co_text(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out != nullptr) std::wmemcpy(out, text.c_str(), text.size() + 1);
    return out;
}

bool same_guid(REFIID a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof b) == 0;
}

// Objects of the stand-in live as long as the process: counting references is not needed.
#define STAND_IN_UNKNOWN                                                    \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { \
        *out = nullptr;                                                     \
        return E_NOINTERFACE;                                               \
    }                                                                       \
    ULONG STDMETHODCALLTYPE AddRef() override {                             \
        return 1;                                                           \
    }                                                                       \
    ULONG STDMETHODCALLTYPE Release() override {                            \
        return 1;                                                           \
    }

struct FakeSettings : browser::Settings {
    STAND_IN_UNKNOWN
    BOOL zoom = TRUE;
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* on) override {
        *on = zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override {
        zoom = on;
        journal({{"event", "browser"}, {"zoom_control", on != FALSE}});
        return S_OK;
    }
};

// The arguments of one event: its address, and the one answer the program may give (cancel
// a navigation, or handle a new window itself).
template <typename Args>
struct FakeEvent : Args {
    STAND_IN_UNKNOWN
    std::wstring uri;
    BOOL answer = FALSE;
    explicit FakeEvent(std::wstring u) : uri(std::move(u)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        *out = co_text(uri);
        return S_OK;
    }
    HRESULT give(BOOL value) {
        answer = value;
        return S_OK;
    }
    HRESULT get(BOOL* out) {
        *out = answer;
        return S_OK;
    }
};

struct FakeNavigation : FakeEvent<browser::NavigationStartingArgs> {
    using FakeEvent::FakeEvent;
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return get(out); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { return give(value); }
};

struct FakeNewWindow : FakeEvent<browser::NewWindowRequestedArgs> {
    using FakeEvent::FakeEvent;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return get(out); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return give(value); }
};

struct FakeWebView : browser::WebView {
    STAND_IN_UNKNOWN
    FakeSettings settings;
    browser::NavigationStartingHandler* top = nullptr;
    browser::NavigationStartingHandler* frames = nullptr;
    browser::NewWindowRequestedHandler* windows = nullptr;
    HRESULT STDMETHODCALLTYPE get_Settings(browser::Settings** out) override {
        *out = &settings;
        return S_OK;
    }
    // A handler is held as the real control holds it: with a reference of its own.
    template <typename H>
    HRESULT keep(H*& slot, H* handler, browser::EventToken* token, const char* name) {
        handler->AddRef();
        slot = handler;
        token->value = 1;
        journal({{"event", "browser"}, {"subscribed", name}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(browser::NavigationStartingHandler* h,
                                                     browser::EventToken* t) override {
        return keep(top, h, t, "navigation");
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(browser::NavigationStartingHandler* h,
                                                          browser::EventToken* t) override {
        return keep(frames, h, t, "frame navigation");
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(browser::NewWindowRequestedHandler* h,
                                                     browser::EventToken* t) override {
        return keep(windows, h, t, "new window");
    }
};

struct FakeController : browser::ControllerV4 {
    FakeWebView web;
    BOOL drops = TRUE;
    RECT bounds{};
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (same_guid(iid, browser::kControllerV4)) {
            *out = static_cast<browser::ControllerV4*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        bounds = r;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(browser::WebView** out) override {
        *out = &web;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* out) override {
        *out = drops;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
        drops = value;
        journal({{"event", "browser"}, {"external_drop", value != FALSE}});
        return S_OK;
    }
};

struct View {
    HWND hwnd = nullptr;      // the program's window
    HWND widget = nullptr;    // ours, inside it
    HWND messages = nullptr;  // ours, for dispatched tasks
    FakeController controller;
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

LRESULT CALLBACK messages_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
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
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

LRESULT CALLBACK widget_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) journal({{"event", "destroyed"}});
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

Json style_facts(HWND hwnd) {
    const auto style = static_cast<unsigned long long>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    return {{"visible", IsWindowVisible(hwnd) != 0},
            {"thick_frame", (style & WS_THICKFRAME) != 0},
            {"minimize_box", (style & WS_MINIMIZEBOX) != 0},
            {"maximize_box", (style & WS_MAXIMIZEBOX) != 0}};
}

Json rect_json(const RECT& r) {
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

Json window_facts(const View& view) {
    const HWND hwnd = view.hwnd;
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
    RECT widget{};
    GetWindowRect(view.widget, &widget);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&widget), 2);
    Json facts = {
        {"title", utf8},
        {"window", rect_json(window)},
        {"client", rect_json(client)},
        {"widget", rect_json(widget)},
        {"bounds", rect_json(view.controller.bounds)},
        {"min_track", {limits.ptMinTrackSize.x, limits.ptMinTrackSize.y}},
        {"work_area", rect_json(monitor.rcWork)},
        {"dpi", GetDpiForWindow(hwnd)},
        {"iconic", IsIconic(hwnd) != 0},
        {"zoomed", IsZoomed(hwnd) != 0},
        {"icons",
         {GetClassLongPtrW(hwnd, GCLP_HICON) != 0, GetClassLongPtrW(hwnd, GCLP_HICONSM) != 0}}};
    facts.update(style_facts(hwnd));
    return facts;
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

// The thread of the library's own windows, which outlive the program's (an answer may come
// after window_close).
bool on_window_thread(const View& view) {
    return GetWindowThreadProcessId(view.messages, nullptr) == GetCurrentThreadId();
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
    if (wait &&
        !pump_until([&] { return view.returns.count(id) != 0; }, std::chrono::seconds(20))) {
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
    journal(
        {{"event", "page"}, {"url", view.url}, {"init", script}, {"bindings", [&] {
                                                                      Json names = Json::array();
                                                                      for (const auto& [name, _] :
                                                                           view.bindings)
                                                                          names.push_back(name);
                                                                      return names;
                                                                  }()}});
    return script_constant(script, "token");
}

// The page ends the program itself, or closes the window.
void leave(View& view, const Json& token) {
    char code[16] = {};
    if (GetEnvironmentVariableA("ORVEN_STAND_IN_EXIT_CODE", code, sizeof code) != 0) {
        call(view, kCalls, request(token, "plugin:process|exit", {{"code", std::atoi(code)}}),
             false);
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
    journal({{"event", "state"}, {"after", "window_maximize"}, {"facts", window_facts(view)}});
    call(view, frame, Json::array({token, "toggle-maximize"}));
    pump_until([&] { return IsZoomed(view.hwnd) == 0; }, std::chrono::seconds(3));
    journal({{"event", "state"}, {"after", "toggle-maximize"}, {"facts", window_facts(view)}});
    call(view, calls, request(token, "window_minimize"));
    pump_until([&] { return IsIconic(view.hwnd) != 0; }, std::chrono::seconds(3));
    journal({{"event", "state"}, {"after", "window_minimize"}, {"facts", window_facts(view)}});
    ShowWindow(view.hwnd, SW_RESTORE);
    // The system keeps the window at its minimum size.
    SetWindowPos(view.hwnd, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
    journal({{"event", "state"}, {"after", "shrink"}, {"facts", window_facts(view)}});

    // A move to a monitor of another scale, as the system announces it: a suggested rectangle
    // larger than the work area and above it.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(view.hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT suggested{monitor.rcWork.left + 40, monitor.rcWork.top - 96,
                   monitor.rcWork.left + 40 + 4000, monitor.rcWork.top - 96 + 2500};
    SendMessageW(view.hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    journal({{"event", "state"}, {"after", "dpi-changed"}, {"facts", window_facts(view)}});

    // What the browser control would ask of the program: the page's own address, a link
    // clicked, a file dropped, a script's address, a frame's, and new windows.
    auto& web = view.controller.web;
    const std::wstring own = std::wstring(view.url.begin(), view.url.end());
    const std::wstring top[] = {own, L"https://example.com/link",
                                L"file:///C:/Users/player/mod.zip", L"javascript:alert(1)"};
    for (const auto& uri : top) {
        FakeNavigation args(uri);
        if (web.top != nullptr) web.top->Invoke(&web, &args);
        journal({{"event", "navigation"},
                 {"kind", "top"},
                 {"uri", narrow(uri.c_str())},
                 {"cancelled", args.answer != FALSE}});
    }
    {
        FakeNavigation args(L"https://ads.example/frame");
        if (web.frames != nullptr) web.frames->Invoke(&web, &args);
        journal({{"event", "navigation"},
                 {"kind", "frame"},
                 {"uri", "https://ads.example/frame"},
                 {"cancelled", args.answer != FALSE}});
    }
    for (const auto& uri : {std::wstring(L"https://example.com/popup"), own}) {
        FakeNewWindow args(uri);
        if (web.windows != nullptr) web.windows->Invoke(&web, &args);
        journal({{"event", "navigation"},
                 {"kind", "new window"},
                 {"uri", narrow(uri.c_str())},
                 {"handled", args.answer != FALSE}});
    }
    // What a program started now would find in its environment.
    journal({{"event", "environment"},
             {"engine_folder_set",
              GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr, 0) != 0}});

    // Minimized while the test reads the listener and starts the program a second time: the
    // second start brings this window back.
    ShowWindow(view.hwnd, SW_MINIMIZE);
    char journal_path[MAX_PATH] = {};
    GetEnvironmentVariableA("ORVEN_STAND_IN_JOURNAL", journal_path, MAX_PATH);
    const std::filesystem::path release = std::string(journal_path) + ".release";
    journal({{"event", "waiting"}, {"iconic", IsIconic(view.hwnd) != 0}});
    bool restored = false;
    pump_until(
        [&] {
            if (!restored && IsIconic(view.hwnd) == 0) {
                restored = true;
                journal(
                    {{"event", "restored"}, {"foreground", GetForegroundWindow() == view.hwnd}});
            }
            return std::filesystem::exists(release);
        },
        std::chrono::seconds(90));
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
    const auto parent = static_cast<HWND>(window);
    // What the program's window is like before anything of the view exists, and what the
    // engine would find in its environment.
    journal({{"event", "create"},
             {"debug", debug},
             {"parent", parent != nullptr},
             {"parent_facts", parent != nullptr ? style_facts(parent) : Json(nullptr)},
             {"engine_folder", [] {
                  wchar_t value[MAX_PATH] = {};
                  return GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", value, MAX_PATH) != 0
                             ? Json(narrow(value))
                             : Json(nullptr);
              }()}});
    if (parent == nullptr || !IsWindow(parent)) return nullptr;
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpfnWndProc = messages_proc;
        wc.lpszClassName = L"stand_in_messages";
        RegisterClassW(&wc);
        wc.lpfnWndProc = widget_proc;
        wc.lpszClassName = L"stand_in_widget";
        RegisterClassW(&wc);
        registered = true;
    }
    auto* view = new View;
    view->hwnd = parent;
    view->widget = CreateWindowExW(0, L"stand_in_widget", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0,
                                   0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    view->messages = CreateWindowExW(0, L"stand_in_messages", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
    if (view->widget == nullptr || view->messages == nullptr) {
        delete view;
        return nullptr;
    }
    SetWindowLongPtrW(view->messages, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    return view;
}

STAND_IN int webview_destroy(wv::Handle w) {
    auto* view = static_cast<View*>(w);
    if (IsWindow(view->widget)) DestroyWindow(view->widget);
    return 0;
}

STAND_IN int webview_run(wv::Handle w) {
    auto* view = static_cast<View*>(w);
    pump_until([] { return false; }, std::chrono::milliseconds(300));  // let the window settle
    journal({{"event", "window"},
             {"facts", window_facts(*view)},
             {"engine_folder_set",
              GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr, 0) != 0}});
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
    PostMessageW(static_cast<View*>(w)->messages, kQuit, 0, 0);
    return 0;
}

STAND_IN int webview_dispatch(wv::Handle w, wv::DispatchFn fn, void* arg) {
    auto* task = new std::pair<wv::DispatchFn, void*>(fn, arg);
    if (!PostMessageW(static_cast<View*>(w)->messages, kDispatch, 0,
                      reinterpret_cast<LPARAM>(task))) {
        delete task;
        return -1;
    }
    return 0;
}

STAND_IN void* webview_get_window(wv::Handle w) {
    return static_cast<View*>(w)->hwnd;
}

STAND_IN void* webview_get_native_handle(wv::Handle w, int kind) {
    auto* view = static_cast<View*>(w);
    switch (kind) {
        case wv::kUiWindow:
            return view->hwnd;
        case wv::kUiWidget:
            return view->widget;
        case wv::kBrowserController:
            return static_cast<browser::Controller*>(&view->controller);
        default:
            return nullptr;
    }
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

STAND_IN int webview_set_html(wv::Handle, const char*) {
    return 0;
}

STAND_IN int webview_init(wv::Handle w, const char* js) {
    static_cast<View*>(w)->init_scripts.emplace_back(js);
    return 0;
}

STAND_IN int webview_eval(wv::Handle w, const char* js) {
    journal({{"event", "eval"},
             {"script", js},
             {"main_thread", on_window_thread(*static_cast<View*>(w))}});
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
    journal({{"event", "return"},
             {"id", id},
             {"status", status},
             {"value", value},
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
