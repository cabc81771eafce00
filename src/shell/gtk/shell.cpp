// The window over GTK 3 and WebKitGTK 4.1: the asset protocol, the page bridge, the
// permission check, the frameless window's moving and resizing, and WebDriver automation.

#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "core/startup.hpp"
#include "lib.hpp"
#include "platform/instance.hpp"
#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_message.hpp"
#include "shell/facility.hpp"
#include "shell/gtk/engine_tuning.hpp"
#include "shell/gtk/front.hpp"
#include "shell/gtk/gtk_facilities.hpp"
#include "shell/page_calls.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

constexpr const char* kScheme = "orven";
constexpr std::string_view kLocalPrefix = "orven://localhost/";
constexpr int kResizeBorder = 6;  // logical pixels at the window's edge that start a resize

constexpr const char* kBridgeTemplate =
#include "shell_bridge.inc"
    ;

bool is_local(std::string_view uri) {
    return uri.starts_with(kLocalPrefix);
}

// Runs `task` on the GTK main loop, in the order posted.
void post_to_main(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class MainWindow : public CallingWindow {
  public:
    MainWindow(GtkWindow* window, std::string label) : window_(window), label_(std::move(label)) {}
    std::string label() const override { return label_; }
    void close() override { gtk_window_close(window_); }
    void minimize() override { gtk_window_iconify(window_); }
    void toggle_maximize() override {
        if (gtk_window_is_maximized(window_)) {
            gtk_window_unmaximize(window_);
        } else {
            gtk_window_maximize(window_);
        }
    }

  private:
    GtkWindow* window_;
    std::string label_;
};

// The engine's reply to one page call, held until the last answer posted for it has gone out;
// let go on the main loop, whatever thread lets go of it last.
class ReplyHandle {
  public:
    ReplyHandle(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ReplyHandle(const ReplyHandle&) = delete;
    ReplyHandle& operator=(const ReplyHandle&) = delete;
    ~ReplyHandle() {
        post_to_main([reply = reply_, context = context_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    // Sends the answer from the main loop.
    static void send(const std::shared_ptr<ReplyHandle>& handle, bool ok, const Json& value) {
        const std::string text = dump_compact(Json{{"ok", ok}, {"value", value}});
        post_to_main([handle, text] {
            JSCValue* result = jsc_value_new_from_json(handle->context_, text.c_str());
            webkit_script_message_reply_return_value(handle->reply_, result);
            g_object_unref(result);
        });
    }

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

struct PointerPress {
    guint button = 0;
    gint root_x = 0, root_y = 0;
    guint32 time = 0;
    bool held = false;
};

struct Shell {
    AppState* state = nullptr;
    AppContext context;
    const WindowConfig* config = nullptr;
    bool automation = false;
    bool software_gl = false;  // no GPU render node: the page is painted on the CPU
    int exit_status = 0;
    // Set once the program is to end: a later start then waits for this one to go.
    std::atomic<bool> ending{false};
    std::string token = new_call_token();
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<MainWindow> calling_window;
    std::vector<Facility> window_facilities;
    PointerPress press;
};

Shell* g_shell = nullptr;

bool from_local_page(const Shell& shell) {
    const char* uri = webkit_web_view_get_uri(shell.view);
    return uri != nullptr && is_local(uri);
}

void deliver_to_channel(std::uint64_t id, const Json& message) {
    post_to_main([script = channel_script(id, message)] {
        if (g_shell == nullptr) return;
        webkit_web_view_evaluate_javascript(g_shell->view, script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    });
}

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    auto handle = std::make_shared<ReplyHandle>(reply, jsc_value_get_context(value));
    std::string text;
    if (jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        text = chars;
        g_free(chars);
    }
    const PageCallSite site{
        shell.context.permissions, shell.calling_window.get(), shell.state,       shell.token,
        from_local_page(shell),    &shell.window_facilities,   deliver_to_channel};
    receive_page_call(site, text, [handle](bool ok, const Json& answer) {
        ReplyHandle::send(handle, ok, answer);
    });
    return TRUE;
}

void on_window_request(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    if (!from_local_page(shell)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    // The same token as every call: nothing but the local page's bridge moves the window.
    const std::string request = window_request(text, shell.token).value_or("");
    g_free(text);
    if (request.empty()) {
        log_line("[Shell] refused a window request from outside the local page");
    } else if (request == "toggle-maximize") {
        shell.calling_window->toggle_maximize();
    } else if (request == "drag" && shell.press.held) {
        shell.press.held = false;  // the window manager takes the pointer from here
        gtk_window_begin_move_drag(GTK_WINDOW(shell.window), static_cast<gint>(shell.press.button),
                                   shell.press.root_x, shell.press.root_y, shell.press.time);
    }
}

// The edge under the pointer, when it is close enough to start a resize.
bool resize_edge(const Shell& shell, double x, double y, GdkWindowEdge& edge) {
    if (!shell.config->resizable || gtk_window_is_maximized(GTK_WINDOW(shell.window))) return false;
    const int width = gtk_widget_get_allocated_width(shell.window);
    const int height = gtk_widget_get_allocated_height(shell.window);
    const bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
    const bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
    if (top && left)
        edge = GDK_WINDOW_EDGE_NORTH_WEST;
    else if (top && right)
        edge = GDK_WINDOW_EDGE_NORTH_EAST;
    else if (bottom && left)
        edge = GDK_WINDOW_EDGE_SOUTH_WEST;
    else if (bottom && right)
        edge = GDK_WINDOW_EDGE_SOUTH_EAST;
    else if (top)
        edge = GDK_WINDOW_EDGE_NORTH;
    else if (bottom)
        edge = GDK_WINDOW_EDGE_SOUTH;
    else if (left)
        edge = GDK_WINDOW_EDGE_WEST;
    else if (right)
        edge = GDK_WINDOW_EDGE_EAST;
    else
        return false;
    return true;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    GdkWindowEdge edge;
    if (event->button == GDK_BUTTON_PRIMARY && resize_edge(shell, event->x, event->y, edge)) {
        gtk_window_begin_resize_drag(
            GTK_WINDOW(shell.window), edge, static_cast<gint>(event->button),
            static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
        return TRUE;
    }
    shell.press = {event->button, static_cast<gint>(event->x_root),
                   static_cast<gint>(event->y_root), event->time, true};
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
    static_cast<Shell*>(data)->press.held = false;
    return FALSE;
}

// After the web engine has set its own cursor, show a resize cursor near the edges.
gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    GdkWindowEdge edge;
    if (!resize_edge(shell, event->x, event->y, edge)) return FALSE;
    static const char* names[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                  "e-resize",  "sw-resize", "s-resize",  "se-resize"};
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), names[static_cast<int>(edge)]);
    gdk_window_set_cursor(gdk_window, cursor);
    if (cursor != nullptr) g_object_unref(cursor);
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The window shows the local page only: a remote page must never get the bridge.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !is_local(uri)) {
        log_line(std::string("[Shell] refused navigation to ") + (uri ? uri : "(none)"));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

void finish_asset(WebKitURISchemeRequest* request, guint status, const char* reason,
                  std::vector<std::uint8_t> bytes, const std::string& mime) {
    auto* stored = new std::vector<std::uint8_t>(std::move(bytes));
    GBytes* body = g_bytes_new_with_free_func(
        stored->data(), stored->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, stored);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // The page's own fetches read the type from the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<Asset> asset;
    if (uri != nullptr && is_local(uri) && path != nullptr) {
        asset = load_asset(*shell.context.assets, path);
    }
    if (!asset) {
        static constexpr std::string_view kNotFound = "Not Found";
        finish_asset(request, 404, "Not Found",
                     std::vector<std::uint8_t>(kNotFound.begin(), kNotFound.end()), "text/plain");
        return;
    }
    finish_asset(request, 200, "OK", std::move(asset->bytes), asset->mime_type);
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    Shell& shell = *static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell.context.config->package_id.c_str());
    const auto& v = shell.context.config->semantic_version;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

WebKitWebContext* make_web_context(Shell& shell) {
    // Website data in the program's own folders, apart from any browser's.
    const std::string id = shell.context.config->identifier;
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), "webview", nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), "webview", nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(context, kScheme, on_asset_request, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (shell.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
    }
    return context;
}

WebKitUserContentManager* make_content_manager(Shell& shell) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string local_pattern = std::string(kLocalPrefix) + "*";
    const char* allow[] = {local_pattern.c_str(), nullptr};
    const std::string source = bridge_script(kBridgeTemplate, shell.token);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    g_signal_connect(manager, "script-message-with-reply-received::orven", G_CALLBACK(on_call),
                     &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "orven",
                                                                           nullptr);
    g_signal_connect(manager, "script-message-received::orvenWindow", G_CALLBACK(on_window_request),
                     &shell);
    webkit_user_content_manager_register_script_message_handler(manager, "orvenWindow");
    return manager;
}

GdkPixbuf* default_icon(const AppContext& context) {
    GBytes* pixels = g_bytes_new(context.default_icon.data(), context.default_icon.size());
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4);
    g_bytes_unref(pixels);
    return icon;
}

gboolean on_first_map(GtkWidget* window, GdkEvent*, gpointer) {
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_first_map), nullptr);
    fill_client_slots();
    return FALSE;
}

// The web view with the page on its way. Loading starts the engine's web process, whose own
// start-up is most of the wait for the first frame, so nothing that can wait comes before it.
void start_page(Shell& shell) {
    WebKitWebContext* context = make_web_context(shell);
    WebKitUserContentManager* manager = make_content_manager(shell);
    shell.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
                     "is-controlled-by-automation", shell.automation, nullptr));
    g_object_unref(context);
    g_object_unref(manager);
    WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    tune_view(settings, shell.software_gl);
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    const std::string& url = shell.config->url;
    const std::string start =
        std::string(kLocalPrefix) + (url.starts_with("/") ? url.substr(1) : url);
    webkit_web_view_load_uri(shell.view, start.c_str());
}

// Creates the window that the configuration describes around the web view.
bool open_window(Shell& shell) {
    const WindowConfig& config = *shell.config;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) return false;
    shell.window = window;
    GtkWindow* gw = GTK_WINDOW(window);
    gtk_widget_set_name(window, config.label.c_str());
    gtk_window_set_role(gw, config.label.c_str());
    gtk_window_set_title(gw, config.title.c_str());
    gtk_window_set_default_size(gw, config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = config.min_width;
        hints.min_height = config.min_height;
        gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (config.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(gw, config.decorations);
    gtk_window_set_resizable(gw, config.resizable);
    gtk_window_set_deletable(gw, config.closable);
    gtk_window_set_keep_above(gw, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(gw, config.skip_taskbar);
    gtk_window_set_accept_focus(gw, TRUE);
    gtk_window_set_focus_on_map(gw, config.focus);
    GdkPixbuf* icon = default_icon(shell.context);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<Shell*>(data)->ending = true;
                         gtk_main_quit();
                     }),
                     &shell);
    shell.calling_window = std::make_unique<MainWindow>(gw, config.label);
    shell.window_facilities = window_facilities(gw);

    GtkWidget* view = GTK_WIDGET(shell.view);
    gtk_widget_add_events(
        view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &shell);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), &shell);
    g_signal_connect_after(view, "motion-notify-event", G_CALLBACK(on_motion), &shell);
    gtk_container_add(GTK_CONTAINER(window), view);
    if (config.visible) {
        // The client slots are filled once the window is on the screen, so that the Steam
        // client's start never holds back the window's first frame.
        g_signal_connect(window, "map-event", G_CALLBACK(on_first_map), nullptr);
        gtk_widget_show_all(window);
        if (config.maximized) gtk_window_maximize(gw);
        if (config.focus) gtk_widget_grab_focus(view);
    } else {
        fill_client_slots();
    }
    return true;
}

bool come_to_front(const std::string& startup_id) {
    Shell* shell = g_shell;
    if (shell == nullptr || shell->window == nullptr || shell->ending) return false;
    bring_to_front(GTK_WINDOW(shell->window), startup_id);
    return true;
}

// The claim's thread waits for the main loop, which runs the request once the window is up.
bool come_forward(const std::string& startup_id) {
    auto done = std::make_shared<std::promise<bool>>();
    auto shown = done->get_future();
    post_to_main([done, startup_id] { done->set_value(come_to_front(startup_id)); });
    return shown.wait_for(std::chrono::seconds(15)) == std::future_status::ready && shown.get();
}

// The claim is the settings folder's: two launchers never share one settings file, while
// launchers of other homes (each test's own) run side by side. The folder as the system resolves
// it ("/home/p/." and a link to the home are "/home/p"), so that spellings of one folder make one
// key; a part that does not exist yet is taken as written, made plain.
std::string instance_key() {
    const auto folder = settings_dir();
    std::string text;
    if (folder) {
        std::error_code ec;
        const auto resolved = std::filesystem::weakly_canonical(*folder, ec);
        text = (ec ? folder->lexically_normal() : resolved).string();
        while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    }
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char key[17];
    std::snprintf(key, sizeof(key), "%016llx", static_cast<unsigned long long>(hash));
    return std::string("launcher-") + key;
}

// What the claim said of a first start (it could not listen, say), for this run's log file:
// that opens only once the claim is made.
std::string g_claim_note;

// A later start whose running launcher cannot be reached or does not answer: without a word it
// would end as if nothing happened. The line goes to the running launcher's log file too.
[[noreturn]] void tell_launcher_unanswered(const platform::InstanceClaim& claim) {
    join_running_log();
    log_error("[Shell] the launcher runs already but does not answer; the player is told: " +
              claim.note);
    if (gtk_init_check(nullptr, nullptr)) {
        const std::string process =
            claim.holder > 0 ? " (номер процесса " + std::to_string(claim.holder) + ")" : "";
        GtkWidget* dialog =
            gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                   GTK_BUTTONS_CLOSE, "%s", "Лаунчер уже запущен, но не отвечает");
        gtk_message_dialog_format_secondary_text(
            GTK_MESSAGE_DIALOG(dialog),
            "Окно запущенного лаунчера не удалось вывести на экран. Подождите немного и "
            "запустите лаунчер ещё раз. Если окно так и не появится, завершите процесс "
            "orven-launcher%s в системном мониторе и запустите лаунчер снова.",
            process.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), "ORVEN Launcher");
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        (void)gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

bool hand_over_to_running_window() {
    const auto base = platform::instance_base_folder();
    if (!base) {
        g_claim_note = "no folder of this user's for the one-launcher claim: starting anyway";
        return false;
    }
    std::string startup_id;
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        if (const char* value = std::getenv(name); value != nullptr && startup_id.empty()) {
            startup_id = value;
        }
    }
    const auto claim =
        platform::claim_instance(*base / "OrvenLauncher", instance_key(), startup_id, come_forward);
    switch (claim.role) {
        case platform::InstanceRole::first:
            if (!claim.note.empty()) g_claim_note = "one-launcher claim: " + claim.note;
            return false;
        case platform::InstanceRole::handed_over:
            log_line("[Shell] the launcher runs already: its window comes to the front (" +
                     claim.note + ")");
            return true;
        case platform::InstanceRole::unanswered:
            tell_launcher_unanswered(claim);
        case platform::InstanceRole::unguarded:
            g_claim_note = "one-launcher claim not made, starting anyway: " + claim.note;
            return false;
    }
    return false;
}

namespace {

// GTK and WebKitGTK under the shared start.
class GtkEngine final : public WindowEngine {
  public:
    GtkEngine(int& argc, char**& argv) : argc_(argc), argv_(argv) {}

    void prepare() override {
        for (const auto& arg : program_arguments()) {
            shell_.automation = shell_.automation || arg == "--automation";
        }
        shell_.software_gl = !hardware_gl_available();
        prepare_engine_environment(shell_.software_gl);
        keep_gtk_off_gl(shell_.software_gl);
    }

    platform::Outcome open(const AppContext& context, AppState& state) override {
        shell_.state = &state;
        shell_.context = context;
        shell_.config = &shell_.context.config->windows.front();
        g_set_prgname(shell_.context.config->package_id.c_str());
        g_set_application_name(shell_.context.config->product_name.c_str());
        if (!gtk_init_check(&argc_, &argv_))
            return platform::Outcome::failed("cannot open the display (is DISPLAY set?)");
        // The page is dark throughout; what GTK draws for it (a drop-down's open list, the folder
        // dialog) takes the theme's dark variant, which the page's own colour scheme cannot reach.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE,
                     nullptr);
        // Only now, with every variable set (ours before, GTK's own in its start): a change of
        // the environment while the driver's thread reads it can move the list under the reader,
        // which then walks freed memory (a start that ended with SIGSEGV).
        if (shell_.software_gl) warm_gl_driver();
        g_shell = &shell_;
        start_page(shell_);
        if (!open_window(shell_))
            return platform::Outcome::failed("the window could not be created");
        return platform::Outcome::done();
    }

    void end(int status) override {
        shell_.ending = true;
        post_to_main([this, status] {
            shell_.exit_status = status;
            gtk_main_quit();
        });
    }

    int run() override {
        gtk_main();
        return shell_.exit_status;
    }

  private:
    int& argc_;
    char**& argv_;
    Shell shell_;
};

}  // namespace

int run_shell(AppState& state, int argc, char** argv) {
    if (!g_claim_note.empty()) log_line("[Shell] " + g_claim_note);
    GtkEngine engine(argc, argv);
    run_window(engine, state, argc, argv);
}

}  // namespace orven
