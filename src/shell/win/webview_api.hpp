#pragma once
// The plain C interface of the web-view library shipped beside the program (libwebview.dll),
// declared here from its documented behaviour. Every function is looked up when the library is
// loaded, before the first call.

#include <string>
#include <variant>

namespace orven::webview {

using Handle = void*;
using DispatchFn = void (*)(Handle view, void* arg);
// A call of a bound page function: `id` names the call for the answer, `request` is the JSON
// array of the page's arguments.
using BindFn = void (*)(const char* id, const char* request, void* arg);

// Size hints of set_size.
enum Hint : int { kHintNone = 0, kHintMin = 1, kHintMax = 2, kHintFixed = 3 };
// Kinds of get_native_handle.
enum NativeHandle : int { kUiWindow = 0, kUiWidget = 1, kBrowserController = 2 };
// Results: 0 is success, negative values are errors.
enum Result : int { kOk = 0 };

struct VersionInfo {
    struct {
        unsigned int major, minor, patch;
    } version;
    char version_number[32];
    char pre_release[48];
    char build_metadata[48];
};

extern "C" {
using CreateFn = Handle (*)(int debug, void* window);
using ViewFn = int (*)(Handle);
using DispatchCallFn = int (*)(Handle, DispatchFn, void* arg);
using GetWindowFn = void* (*)(Handle);
using GetNativeHandleFn = void* (*)(Handle, int kind);
using TextFn = int (*)(Handle, const char* text);
using SetSizeFn = int (*)(Handle, int width, int height, int hint);
using BindCallFn = int (*)(Handle, const char* name, BindFn, void* arg);
// status 0 resolves the page's promise with the JSON `result`, anything else rejects it.
using ReturnFn = int (*)(Handle, const char* id, int status, const char* result);
using VersionFn = const VersionInfo* (*)();
}

struct Api {
    CreateFn create = nullptr;
    ViewFn destroy = nullptr;
    ViewFn run = nullptr;
    ViewFn terminate = nullptr;
    DispatchCallFn dispatch = nullptr;
    GetWindowFn get_window = nullptr;
    GetNativeHandleFn get_native_handle = nullptr;
    TextFn set_title = nullptr;
    SetSizeFn set_size = nullptr;
    TextFn navigate = nullptr;
    TextFn set_html = nullptr;
    TextFn init = nullptr;
    TextFn eval = nullptr;
    BindCallFn bind = nullptr;
    TextFn unbind = nullptr;
    ReturnFn answer = nullptr;  // webview_return
    VersionFn version = nullptr;
};

// Exported names and the Api members they fill, in one table for the loader and the stand-in.
// The formatter lays this list out differently on every pass: kept as written.
// clang-format off
#define ORVEN_WEBVIEW_SYMBOLS(X)                                                                 \
    X(create, "webview_create")                                                                 \
    X(destroy, "webview_destroy") X(run, "webview_run") X(terminate, "webview_terminate")      \
    X(dispatch, "webview_dispatch") X(get_window, "webview_get_window")                         \
    X(get_native_handle, "webview_get_native_handle") X(set_title, "webview_set_title")         \
    X(set_size, "webview_set_size") X(navigate, "webview_navigate")                             \
    X(set_html, "webview_set_html") X(init, "webview_init") X(eval, "webview_eval")             \
    X(bind, "webview_bind") X(unbind, "webview_unbind") X(answer, "webview_return")             \
    X(version, "webview_version")
// clang-format on

}  // namespace orven::webview
