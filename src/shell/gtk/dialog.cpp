/*
 * Implements the GTK file-open facility: the page's "options" object is turned into a native file
 * chooser parented to the window. The chooser runs modally and the chosen paths become a JSON
 * answer. window_facilities binds the window so that the shared dialog row calls this picker.
 */
#include "shell/gtk/gtk_facilities.hpp"

namespace orven {
namespace {

bool flag(const Json& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

std::string text(const Json& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Answers the chosen path (a list when several may be chosen), or null when cancelled.
Json open_dialog(GtkWindow* parent, const FacilityCall& call) {
    // Missing or non-object options fall back to an empty object, so every option below takes its
    // default.
    Json options = Json::object();
    if (call.args.is_object()) {
        const auto it = call.args.find("options");
        if (it != call.args.end() && it->is_object()) options = *it;
    }
    const bool directory = flag(options, "directory");
    const bool multiple = flag(options, "multiple");
    std::string title = text(options, "title");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), parent,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    const std::string start = text(options, "defaultPath");
    // A default path only sets the starting folder; it does not preselect a file.
    if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
    if (const auto filters = options.find("filters");
        filters != options.end() && filters->is_array()) {
        // Entries that are not objects are skipped. {"name":"Images","extensions":["png","jpg"]}
        // adds one filter named Images with the patterns *.png and *.jpg, and a missing name gives
        // an empty one.
        for (const auto& entry : *filters) {
            if (!entry.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, text(entry, "name").c_str());
            if (const auto ext = entry.find("extensions"); ext != entry.end() && ext->is_array()) {
                for (const auto& e : *ext) {
                    if (e.is_string())
                        gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
                }
            }
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }

    Json answer = nullptr;
    // gtk_native_dialog_run blocks until the chooser is dismissed; anything but accept, including
    // closing it, leaves the answer null.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        Json paths = Json::array();
        for (GSList* f = files; f != nullptr; f = f->next) {
            paths.push_back(static_cast<const char*>(f->data));
        }
        // The list and each string in it are newly allocated by GTK, so both are freed once copied
        // into JSON.
        g_slist_free_full(files, g_free);
        // With multiple the answer is always an array; otherwise it is the first path, or null if
        // none came back.
        if (multiple) {
            answer = paths;
        } else if (!paths.empty()) {
            answer = paths.front();
        }
    }
    g_object_unref(dialog);
    return answer;
}

}  // namespace

std::vector<Facility> window_facilities(GtkWindow* parent) {
    return window_facility_rows(
        [parent](const FacilityCall& call) { return open_dialog(parent, call); });
}

}  // namespace orven
