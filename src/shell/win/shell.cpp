// The window on Windows: a frameless window of the program's own, styled, sized and placed
// before it is shown, with the view of the web-view library (loaded from the program's folder)
// inside it; the page served by the loopback asset listener, the page bridge over two bound
// functions, and the browser control's navigation policy set through the library's controller.

#include "shell/shell.hpp"

#include <dwmapi.h>
#include <shellapi.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "lib.hpp"
#include "platform/dynlib.hpp"
#include "platform/environment.hpp"
#include "platform/instance.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/app_config.hpp"
#include "shell/asset_server.hpp"
#include "shell/bridge_message.hpp"
#include "shell/facility.hpp"
#include "shell/page_calls.hpp"
#include "shell/win/browser_control.hpp"
#include "shell/win/webview_api.hpp"
#include "shell/win/win_facilities.hpp"
#include "shell/window_rules.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

constexpr const char* kBridgeTemplate =
#include "shell_win_bridge.inc"
    ;
constexpr const char* kLibraryName = "libwebview.dll";
constexpr const char* kCallBinding = "__orven_call";
constexpr const char* kWindowBinding = "__orven_window";
constexpr wchar_t kWindowClass[] = L"com.orven.launcher.window";
// One launcher per user: the claim's names are the user's session's own.
constexpr const char* kInstanceKey = "com.orven.launcher";
// The channel the bridge keeps for the window's own state (the page's channels start at 1).
constexpr std::uint64_t kFrameChannel = 0;
constexpr const char* kRuntimeLink = "https://aka.ms/vs/17/release/vc_redist.x64.exe";

// Started from a terminal or a test, standard error is there; started from the desktop, a
// window program has none, and the player would see nothing at all.
bool has_standard_error() {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    return error != nullptr && error != INVALID_HANDLE_VALUE &&
           GetFileType(error) != FILE_TYPE_UNKNOWN;
}

void show_failure(const std::string& text) {
    if (has_standard_error()) {
        log_error(text);
    } else {
        MessageBoxW(nullptr, platform::widen(text).c_str(), L"ORVEN Launcher",
                    MB_OK | MB_ICONERROR);
    }
}

WindowEngine* g_engine = nullptr;

// A check of the window's own that cannot pass: the start ends as any failed start does.
[[noreturn]] void fail(const std::string& reason) {
    fail_start(*g_engine, reason);
}

class Win32Window : public CallingWindow {
  public:
    Win32Window(HWND hwnd, std::string label) : hwnd_(hwnd), label_(std::move(label)) {}
    std::string label() const override { return label_; }
    void close() override { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }
    void minimize() override { ShowWindow(hwnd_, SW_MINIMIZE); }
    void toggle_maximize() override {
        ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
    }

  private:
    HWND hwnd_;
    std::string label_;
};

struct Shell {
    AppState* state = nullptr;
    AppContext context;
    const WindowConfig* config = nullptr;
    std::shared_ptr<platform::DynamicLibrary> library;
    webview::Api api;
    webview::Handle view = nullptr;
    HWND hwnd = nullptr;    // the program's own window
    HWND widget = nullptr;  // the library's child window that holds the browser control
    browser::Controller* controller = nullptr;  // the library's, not ours to release
    bool told_maximized = false;
    std::unique_ptr<AssetServer> assets;
    std::string token = new_call_token();
    int exit_status = 0;
    // Set on the window's thread when the program is to end; read there alone.
    bool ending = false;
    std::unique_ptr<Win32Window> calling_window;
    std::vector<Facility> window_facilities;
};

Shell* g_shell = nullptr;

// Runs `task` on the window's thread; the library keeps the order of posted tasks. Once the
// program is to end, nothing more reaches the page: the library's loop still runs what was
// posted before it ends, and the page would act on an answer run there (after the updater
// started the installer: ask for a restart) while the program goes.
void post_to_main(std::function<void()> task) {
    if (g_shell == nullptr || g_shell->view == nullptr) return;
    auto* heap = new std::function<void()>(std::move(task));
    const int rc = g_shell->api.dispatch(
        g_shell->view,
        [](webview::Handle, void* arg) {
            auto* f = static_cast<std::function<void()>*>(arg);
            if (!g_shell->ending) (*f)();
            delete f;
        },
        heap);
    if (rc != webview::kOk) delete heap;
}

// Sends the answer to the library's call `id` from the window's thread, in the order posted.
PageAnswer answer_to(std::string id) {
    return [id = std::move(id)](bool ok, const Json& value) {
        post_to_main([id, ok, text = dump_compact(value)] {
            g_shell->api.answer(g_shell->view, id.c_str(), ok ? 0 : 1, text.c_str());
        });
    };
}

// The page's arguments of a bound call: a JSON array.
Json arguments_of(const char* request) {
    try {
        Json args = Json::parse(request != nullptr ? request : "");
        if (args.is_array()) return args;
    } catch (const std::exception&) {
    }
    return Json::array();
}

void deliver_to_channel(std::uint64_t id, const Json& message) {
    post_to_main([script = channel_script(id, message)] {
        g_shell->api.eval(g_shell->view, script.c_str());
    });
}

// __orven_call(body): body is the JSON text {token, cmd, args}. The bridge is only in the
// launcher's own page (the policy keeps the top document there).
void on_call(const char* id, const char* request, void* data) {
    Shell& shell = *static_cast<Shell*>(data);
    const Json args = arguments_of(request);
    const std::string message =
        args.size() == 1 && args[0].is_string() ? args[0].get<std::string>() : std::string();
    const PageCallSite site{
        shell.context.permissions, shell.calling_window.get(), shell.state, shell.token, true,
        &shell.window_facilities,  deliver_to_channel};
    receive_page_call(site, message, answer_to(id));
}

// Starts the system's own move or size loop, as a press on that part of a frame would.
void begin_frame_drag(HWND hwnd, WPARAM hit) {
    POINT at{};
    GetCursorPos(&at);
    ReleaseCapture();
    PostMessageW(hwnd, WM_NCLBUTTONDOWN, hit, MAKELPARAM(at.x, at.y));
}

// __orven_window(token, request): the frame requests of the bridge's mouse handlers.
void on_window(const char* id, const char* request, void* data) {
    Shell& shell = *static_cast<Shell*>(data);
    PendingAnswer pending(answer_to(id));
    const Json args = arguments_of(request);
    if (args.size() != 2 || args[0] != shell.token || !args[1].is_string()) {
        log_line("[Shell] refused a window request from outside the local page");
        return pending.answer(false, Json("calls are accepted only from the local page"));
    }
    const std::string what = args[1].get<std::string>();
    struct Edge {
        const char* name;
        WPARAM hit;
    };
    static constexpr Edge kEdges[] = {{"resize-n", HTTOP},         {"resize-s", HTBOTTOM},
                                      {"resize-w", HTLEFT},        {"resize-e", HTRIGHT},
                                      {"resize-nw", HTTOPLEFT},    {"resize-ne", HTTOPRIGHT},
                                      {"resize-sw", HTBOTTOMLEFT}, {"resize-se", HTBOTTOMRIGHT}};
    if (what == "toggle-maximize") {
        shell.calling_window->toggle_maximize();
    } else if (what == "drag") {
        begin_frame_drag(shell.hwnd, HTCAPTION);
    } else {
        for (const auto& edge : kEdges) {
            if (what == edge.name && shell.config->resizable && !IsZoomed(shell.hwnd)) {
                begin_frame_drag(shell.hwnd, edge.hit);
            }
        }
    }
    pending.answer(true, nullptr);
}

UINT dpi_of(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = get_dpi != nullptr ? get_dpi(hwnd) : 0;
    return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

PixelRect pixel_rect(const RECT& r) {
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

PixelRect work_area_of(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    return pixel_rect(info.rcWork);
}

PixelRect work_area_of(HWND hwnd) {
    return work_area_of(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

void place(HWND hwnd, const PixelRect& r, UINT flags) {
    SetWindowPos(hwnd, nullptr, r.x, r.y, r.width, r.height, flags | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Per-monitor scale, asked for before the first window exists: the system then tells the
// window of every change of scale (WM_DPICHANGED) instead of stretching its pixels.
void become_dpi_aware() {
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    const auto set_context = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    const auto per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
    if (set_context == nullptr || !set_context(per_monitor_v2)) SetProcessDPIAware();
}

// The page's own frame test: whether the window is maximized, as the system says, through the
// bridge's frame channel.
void tell_page_maximized(Shell& shell, bool maximized) {
    if (shell.told_maximized == maximized) return;
    shell.told_maximized = maximized;
    deliver_to_channel(kFrameChannel, Json{{"maximized", maximized}});
}

// The browser control fills the client area, which is the whole window.
void fit_view(Shell& shell) {
    RECT client{};
    GetClientRect(shell.hwnd, &client);
    if (shell.widget != nullptr) {
        MoveWindow(shell.widget, 0, 0, client.right, client.bottom, TRUE);
    }
    if (shell.controller != nullptr) shell.controller->put_Bounds(client);
}

// The program's own window: the frame is drawn by nobody (the client area is the whole
// window), a maximized window stays within the work area, and the window cannot be made
// smaller than the configured minimum, nor that minimum larger than the monitor.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Shell* shell = g_shell;
    if (shell == nullptr || shell->hwnd != hwnd)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    const WindowConfig& config = *shell->config;
    switch (message) {
        case WM_NCCALCSIZE:
            if (wparam == TRUE && !config.decorations) {
                auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
                if (IsZoomed(hwnd)) {
                    const PixelRect work = work_area_of(hwnd);
                    params->rgrc[0] = {work.x, work.y, work.x + work.width, work.y + work.height};
                }
                return 0;
            }
            break;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            const WindowSize minimum = minimum_size({config.min_width, config.min_height},
                                                    dpi_of(hwnd), work_area_of(hwnd));
            if (config.min_width > 0) info->ptMinTrackSize.x = minimum.width;
            if (config.min_height > 0) info->ptMinTrackSize.y = minimum.height;
            return 0;
        }
        case WM_DPICHANGED: {
            // The system's suggestion for the new scale, kept on the new monitor.
            const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
            const PixelRect work =
                work_area_of(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST));
            place(hwnd, rescaled_placement(pixel_rect(suggested), work), 0);
            return 0;
        }
        case WM_SIZE:
            fit_view(*shell);
            if (wparam == SIZE_MAXIMIZED || wparam == SIZE_RESTORED) {
                tell_page_maximized(*shell, wparam == SIZE_MAXIMIZED);
            }
            return 0;
        case WM_SETFOCUS:
            if (shell->controller != nullptr) shell->controller->MoveFocus(0);
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            if (shell->view != nullptr) shell->api.terminate(shell->view);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The default window icon (16 by 16, RGBA rows from the top) as a small icon.
HICON small_icon(const AppContext& context) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = 16;
    header.bV5Height = -16;  // rows from the top
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    const auto& rgba = context.default_icon;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out[i] = rgba[i + 2];  // B G R A in memory
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i];
        out[i + 3] = rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

// Created hidden, with its final style, size and place: nothing of another shape ever shows.
void create_window(Shell& shell) {
    const WindowConfig& config = *shell.config;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // The program file's own icon for the task switcher, the default window icon in the title.
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    wc.hIconSm = small_icon(shell.context);
    if (RegisterClassExW(&wc) == 0) fail("the window class could not be registered");

    // The caption style stays for the system's snapping and minimize animation; the frame
    // itself is gone through WM_NCCALCSIZE.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    if (config.resizable) style |= WS_THICKFRAME;
    if (config.maximizable && config.resizable) style |= WS_MAXIMIZEBOX;
    if (config.minimizable) style |= WS_MINIMIZEBOX;
    // First on the primary monitor, at a size of nothing, to learn its scale and work area.
    POINT origin{0, 0};
    const PixelRect primary = work_area_of(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
    shell.hwnd = CreateWindowExW(0, kWindowClass, platform::widen(config.title).c_str(), style,
                                 primary.x, primary.y, 1, 1, nullptr, nullptr, instance, nullptr);
    if (shell.hwnd == nullptr) fail("the window could not be created");
    if (!config.closable) EnableMenuItem(GetSystemMenu(shell.hwnd, FALSE), SC_CLOSE, MF_GRAYED);
    if (config.shadow && !config.decorations) {
        const MARGINS margins{0, 0, 0, 1};  // the system's shadow around the frameless window
        DwmExtendFrameIntoClientArea(shell.hwnd, &margins);
    }
    RECT now{};
    GetWindowRect(shell.hwnd, &now);
    const PixelRect at =
        initial_placement({config.width, config.height}, dpi_of(shell.hwnd),
                          work_area_of(shell.hwnd), config.center, pixel_rect(now));
    place(shell.hwnd, at, SWP_FRAMECHANGED);
}

void show_window(Shell& shell) {
    const WindowConfig& config = *shell.config;
    if (!config.visible) return;
    ShowWindow(shell.hwnd, config.maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
    fit_view(shell);
    if (config.focus) SetForegroundWindow(shell.hwnd);
}

std::string take_text(LPWSTR text) {
    std::string out = text != nullptr ? platform::narrow(text) : std::string();
    if (text != nullptr) CoTaskMemFree(text);
    return out;
}

// The top document shows the launcher's own page and nothing else: a link, a drop or a script
// that would take the window elsewhere is stopped, and a web address opens in the system's
// browser instead (on a thread of its own: the shell may take its time).
bool admit_navigation(const std::string& uri, bool may_open_outside) {
    const Navigation verdict = navigation_for(uri, g_shell->assets->origin());
    if (verdict == Navigation::allow) return true;
    if (verdict == Navigation::open_outside && may_open_outside) {
        log_line("[Shell] opening in the system browser: " + uri);
        std::thread([uri] {
            if (!platform::open_with_system(uri).ok())
                log_line("[Shell] no system browser took " + uri);
        }).detach();
    } else {
        log_line("[Shell] refused navigation to " + uri);
    }
    return false;
}

HRESULT on_navigation_starting(browser::NavigationStartingArgs* args) {
    LPWSTR uri = nullptr;
    const bool known = SUCCEEDED(args->get_Uri(&uri));
    if (!admit_navigation(known ? take_text(uri) : std::string(), true)) args->put_Cancel(TRUE);
    return S_OK;
}

// A frame of the page never leads to the system browser: a frame navigates by itself.
HRESULT on_frame_navigation_starting(browser::NavigationStartingArgs* args) {
    LPWSTR uri = nullptr;
    const bool known = SUCCEEDED(args->get_Uri(&uri));
    if (!admit_navigation(known ? take_text(uri) : std::string(), false)) args->put_Cancel(TRUE);
    return S_OK;
}

// No second window ever opens: a web address goes to the system browser, anything else nowhere.
HRESULT on_new_window_requested(browser::NewWindowRequestedArgs* args) {
    LPWSTR raw = nullptr;
    const std::string uri = SUCCEEDED(args->get_Uri(&raw)) ? take_text(raw) : std::string();
    args->put_Handled(TRUE);
    if (navigation_for(uri, g_shell->assets->origin()) == Navigation::open_outside) {
        (void)admit_navigation(uri, true);
    } else {
        log_line("[Shell] refused a new window for " + uri);
    }
    return S_OK;
}

// An event handler of the browser control around a plain function.
template <typename Interface, const GUID& kIid, typename Args>
class EventHandler final : public Interface {
  public:
    explicit EventHandler(HRESULT (*on_event)(Args*)) : on_event_(on_event) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(browser::WebView*, Args* args) override {
        return args != nullptr ? on_event_(args) : S_OK;
    }

  private:
    std::atomic<ULONG> references_{1};
    HRESULT (*on_event_)(Args*);
};

using NavigationHandler =
    EventHandler<browser::NavigationStartingHandler, browser::kNavigationStartingHandler,
                 browser::NavigationStartingArgs>;
using NewWindowHandler =
    EventHandler<browser::NewWindowRequestedHandler, browser::kNewWindowRequestedHandler,
                 browser::NewWindowRequestedArgs>;

// What the view may do, set through the library's browser controller before the first
// navigation: the navigation policy above, no zoom, no drops from outside.
void apply_browser_policy(Shell& shell) {
    shell.controller = static_cast<browser::Controller*>(
        shell.api.get_native_handle(shell.view, webview::kBrowserController));
    if (shell.controller == nullptr) fail("the web view offers no browser controller");
    browser::WebView* web = nullptr;
    if (FAILED(shell.controller->get_CoreWebView2(&web)) || web == nullptr) {
        fail("the web view's browser control is not available");
    }
    browser::Settings* settings = nullptr;
    if (SUCCEEDED(web->get_Settings(&settings)) && settings != nullptr) {
        settings->put_IsZoomControlEnabled(FALSE);
        settings->Release();
    }
    browser::EventToken token{};
    bool subscribed = true;
    auto* top = new NavigationHandler(on_navigation_starting);
    subscribed = SUCCEEDED(web->add_NavigationStarting(top, &token)) && subscribed;
    top->Release();
    auto* frames = new NavigationHandler(on_frame_navigation_starting);
    subscribed = SUCCEEDED(web->add_FrameNavigationStarting(frames, &token)) && subscribed;
    frames->Release();
    auto* windows = new NewWindowHandler(on_new_window_requested);
    subscribed = SUCCEEDED(web->add_NewWindowRequested(windows, &token)) && subscribed;
    windows->Release();
    web->Release();
    // Without the policy a dropped file or a link could take the window for good.
    if (!subscribed) fail("the web view refused the navigation policy");
    browser::ControllerV4* drops = nullptr;
    if (SUCCEEDED(shell.controller->QueryInterface(browser::kControllerV4,
                                                   reinterpret_cast<void**>(&drops))) &&
        drops != nullptr) {
        drops->put_AllowExternalDrop(FALSE);
        drops->Release();
    } else {
        log_line("[Shell] this browser control cannot refuse drops; its navigations are refused");
    }
}

// The library from the program's own folder, every function looked up before any is called.
void load_library(Shell& shell) {
    const auto self = platform::executable_path();
    if (!self) fail("the program's own folder is unknown");
    const auto path = self->parent_path() / kLibraryName;
    if (const auto opened = platform::DynamicLibrary::open(path, shell.library); !opened.ok()) {
        std::string reason =
            "the web-view library " + path.string() + " could not be loaded: " + opened.error();
        // The file is there and whole, yet it does not load: what it needs is missing, and
        // what it needs beyond the system is the Visual C++ runtime.
        HMODULE data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (data != nullptr) {
            FreeLibrary(data);
            reason +=
                " (it needs the Microsoft Visual C++ 2015-2022 Redistributable (x64): "
                "install it from " +
                std::string(kRuntimeLink) + " and start the launcher again)";
        }
        fail(reason);
    }
    const auto look_up = [&](const char* name) {
        void* address = nullptr;
        if (const auto found = shell.library->symbol(name, address); !found.ok()) {
            fail(std::string("the web-view library ") + kLibraryName + " lacks " + name + ": " +
                 found.error());
        }
        return address;
    };
#define ORVEN_LOOK_UP(member, name) \
    shell.api.member = reinterpret_cast<decltype(shell.api.member)>(look_up(name));
    ORVEN_WEBVIEW_SYMBOLS(ORVEN_LOOK_UP)
#undef ORVEN_LOOK_UP
}

// The program's arguments in UTF-8, read from the command line as the system holds it: the C
// runtime's argv is in the ANSI code page, which cannot hold every name (a Cyrillic folder on a
// Western system), and the installer's restart hands them on.
std::vector<std::string> program_arguments_of(int argc, char** argv) {
    int n = 0;
    wchar_t** wide_argv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide_argv == nullptr) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(path_utf8(std::filesystem::path(wide_argv[i])));
    LocalFree(wide_argv);
    return args;
}

// The web engine keeps its profile in the launcher's own local folder, apart from any browser's.
// Only the engine reads the variable; it is taken back once the engine has started.
void choose_profile_folder(const AppContext& context) {
    wchar_t local[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const std::wstring folder =
        std::wstring(local) + L"\\" + platform::widen(context.config->identifier) + L"\\webview";
    platform::set_engine_environment("WEBVIEW2_USER_DATA_FOLDER", platform::narrow(folder));
}

// Set once the window is on the screen: a later start's knock waits for it.
std::atomic<bool> g_window_shown{false};

// Asked on the claim's thread. The first start may still be opening its window; it comes
// forward once the window is there.
bool come_forward(const std::string&) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_window_shown && std::chrono::steady_clock::now() < until) Sleep(100);
    if (!g_window_shown) return false;
    auto done = std::make_shared<std::promise<bool>>();
    auto shown = done->get_future();
    post_to_main([done] {
        const HWND window = g_shell->hwnd;
        if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
        done->set_value(SetForegroundWindow(window) != FALSE);
    });
    try {
        return shown.wait_for(std::chrono::seconds(15)) == std::future_status::ready && shown.get();
    } catch (const std::future_error&) {
        return false;  // the window is ending: the posted task was dropped
    }
}

}  // namespace

bool hand_over_to_running_window() {
    const auto claim = platform::claim_instance({}, kInstanceKey, {}, come_forward);
    if (claim.role != platform::InstanceRole::handed_over) {
        if (!claim.note.empty()) log_line("[Shell] one-launcher claim: " + claim.note);
        return false;
    }
    log_line("[Shell] the launcher runs already: its window comes to the front (" + claim.note +
             ")");
    return true;
}

namespace {

// The web-view library over the program's own Win32 window, under the shared start.
class WinEngine final : public WindowEngine {
  public:
    std::vector<std::string> arguments(int argc, char** argv) override {
        return program_arguments_of(argc, argv);
    }

    void prepare() override { become_dpi_aware(); }

    platform::Outcome open(const AppContext& context, AppState& state) override {
        Shell& shell = shell_;
        shell.state = &state;
        shell.context = context;
        shell.config = &shell.context.config->windows.front();
        load_library(shell);
        try {
            shell.assets = std::make_unique<AssetServer>(*shell.context.assets);
        } catch (const std::exception& e) {
            return platform::Outcome::failed(
                std::string("the page's local listener could not start: ") + e.what());
        }
        choose_profile_folder(shell.context);
        (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        g_shell = &shell;
        create_window(shell);
#ifdef NDEBUG
        const int devtools = 0;
#else
        const int devtools = 1;
#endif
        // The view goes into the program's window, which the library then neither shows nor
        // shapes.
        shell.view = shell.api.create(devtools, shell.hwnd);
        platform::forget_engine_environment();
        if (shell.view == nullptr) {
            return platform::Outcome::failed(
                "the web view could not be created: the Microsoft Edge WebView2 Runtime is "
                "missing or failed to start (install it from Microsoft and start the launcher "
                "again)");
        }
        shell.widget =
            static_cast<HWND>(shell.api.get_native_handle(shell.view, webview::kUiWidget));
        apply_browser_policy(shell);
        shell.calling_window = std::make_unique<Win32Window>(shell.hwnd, shell.config->label);
        shell.window_facilities = window_facilities(shell.hwnd);

        // Bound first: the bridge script reaches the bound functions once the page calls.
        shell.api.bind(shell.view, kCallBinding, on_call, &shell);
        shell.api.bind(shell.view, kWindowBinding, on_window, &shell);
        shell.api.init(shell.view,
                       bridge_script(kBridgeTemplate, shell.token, shell.assets->origin()).c_str());
        const std::string& url = shell.config->url;
        const std::string start = shell.assets->origin() + (url.starts_with("/") ? url : "/" + url);
        shell.api.navigate(shell.view, start.c_str());
        show_window(shell);
        g_window_shown = true;
        // The client slots are filled once the window is on the screen (as on Linux).
        fill_client_slots();
        return platform::Outcome::done();
    }

    // Nothing more reaches the page once the posted end has run (post_to_main).
    void end(int status) override {
        post_to_main([status] {
            g_shell->exit_status = status;
            g_shell->ending = true;
            g_shell->api.terminate(g_shell->view);
        });
    }

    int run() override {
        shell_.api.run(shell_.view);
        return shell_.exit_status;
    }

    void tell_failure(const std::string& text) override {
        show_failure(text);
    }

  private:
    Shell shell_;
};

}  // namespace

int run_shell(AppState& state, int argc, char** argv) {
    WinEngine engine;
    g_engine = &engine;
    run_window(engine, state, argc, argv);
}

}  // namespace orven
