/*
 * Shows the system's file-open dialog for a window facility call and answers with the chosen paths
 * as JSON. window_facilities captures the parent window in the handler it hands to
 * window_facility_rows. open_dialog reads an "options" object from the call, applies its flags,
 * title, starting folder and filters to the dialog, then shows it modally and turns each chosen
 * item's file-system path into UTF-8. Every COM object is held in Released, so an early return or
 * a throw still releases it.
 */
#include <shobjidl.h>

#include <filesystem>
#include <string>

#include "shell/win/win_facilities.hpp"

namespace orven {
namespace {

// Only a present boolean true counts; a string "true" or the number 1 reads as false.
bool flag(const Json& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

// A missing or non-string value gives an empty string, which the callers treat as unset.
std::wstring wide_text(const Json& options, const char* key) {
    const auto it = options.find(key);
    if (it == options.end() || !it->is_string()) return {};
    const std::string text = it->get<std::string>();
    return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}

std::string utf8(const wchar_t* text) {
    const auto u8 = std::filesystem::path(text).u8string();
    return std::string(u8.begin(), u8.end());
}

template <typename T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p != nullptr) p->Release();
    }
};

// Answers the chosen path (a list when several may be chosen), or null when cancelled.
Json open_dialog(HWND parent, const FacilityCall& call) {
    // The options default to an empty object, so a call without them opens a plain single-file
    // dialog.
    Json options = Json::object();
    if (call.args.is_object()) {
        const auto it = call.args.find("options");
        if (it != call.args.end() && it->is_object()) options = *it;
    }
    const bool multiple = flag(options, "multiple");
    Released<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog.p)))) {
        throw CommandError("the folder dialog is not available");
    }
    FILEOPENDIALOGOPTIONS flags = 0;
    // The dialog's own defaults are read first so that the flags below are added to them, not put
    // in their place.
    dialog.p->GetOptions(&flags);
    // FOS_FORCEFILESYSTEM allows only items that have a file-system path, which the
    // SIGDN_FILESYSPATH lookup below relies on.
    flags |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    if (flag(options, "directory")) flags |= FOS_PICKFOLDERS;
    if (multiple) flags |= FOS_ALLOWMULTISELECT;
    dialog.p->SetOptions(flags);
    if (const auto title = wide_text(options, "title"); !title.empty()) {
        dialog.p->SetTitle(title.c_str());
    }
    // If the shell cannot parse defaultPath, the dialog opens at its own default folder.
    if (const auto start = wide_text(options, "defaultPath"); !start.empty()) {
        Released<IShellItem> folder;
        if (SUCCEEDED(
                SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder.p)))) {
            dialog.p->SetFolder(folder.p);
        }
    }
    // File-type filters: "name" and "extensions" become "*.a;*.b" patterns.
    std::vector<std::wstring> names, patterns;
    if (const auto filters = options.find("filters");
        filters != options.end() && filters->is_array()) {
        for (const auto& entry : *filters) {
            if (!entry.is_object()) continue;
            std::wstring pattern;
            if (const auto ext = entry.find("extensions"); ext != entry.end() && ext->is_array()) {
                for (const auto& e : *ext) {
                    if (!e.is_string()) continue;
                    if (!pattern.empty()) pattern += L';';
                    // Each extension is passed through wide_text inside a one-key object. For
                    // example, ["png","jpg"] gives "*.png;*.jpg".
                    pattern += L"*." + wide_text(Json{{"e", e}}, "e");
                }
            }
            // A filter without a string extension is dropped entirely; its name may be empty.
            if (pattern.empty()) continue;
            names.push_back(wide_text(entry, "name"));
            patterns.push_back(pattern);
        }
    }
    // The specs hold c_str pointers into names and patterns, so they are built only after both
    // vectors have stopped growing.
    std::vector<COMDLG_FILTERSPEC> types;
    for (std::size_t i = 0; i < patterns.size(); ++i)
        types.push_back({names[i].c_str(), patterns[i].c_str()});
    if (!types.empty()) dialog.p->SetFileTypes(static_cast<UINT>(types.size()), types.data());

    const HRESULT shown = dialog.p->Show(parent);
    // Cancelling is not an error: the page receives null.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return nullptr;
    if (FAILED(shown)) throw CommandError("the folder dialog failed to open");
    Released<IShellItemArray> results;
    if (FAILED(dialog.p->GetResults(&results.p))) return nullptr;
    DWORD count = 0;
    results.p->GetCount(&count);
    Json paths = Json::array();
    // An item without a file-system path is skipped, so the list can be shorter than count.
    for (DWORD i = 0; i < count; ++i) {
        Released<IShellItem> item;
        PWSTR path = nullptr;
        if (SUCCEEDED(results.p->GetItemAt(i, &item.p)) &&
            SUCCEEDED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            paths.push_back(utf8(path));
            CoTaskMemFree(path);
        }
    }
    // With multiple set, the answer is always an array, even an empty one; otherwise it is the
    // first path or null.
    if (multiple) return paths;
    return paths.empty() ? Json(nullptr) : paths.front();
}

}  // namespace

std::vector<Facility> window_facilities(HWND parent) {
    return window_facility_rows(
        [parent](const FacilityCall& call) { return open_dialog(parent, call); });
}

}  // namespace orven
