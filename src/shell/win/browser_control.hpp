#pragma once
// The few interfaces of the system's browser control that the window sets up through the
// controller the web-view library hands out (webview_get_native_handle), declared here from
// their published layout. Only the slots in use take their arguments; every interface keeps
// the exact order of its table, the unused slots included, since a call goes by position.

#include <unknwn.h>
#include <windows.h>

#include <cstdint>

namespace orven::browser {

struct EventToken {
    std::int64_t value;
};

// GUIDs of the interfaces that are asked for by name.
inline constexpr GUID kControllerV4 = {
    0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
inline constexpr GUID kNavigationStartingHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID kNewWindowRequestedHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};

// A slot the program never calls. Its body is never run on the real control; a stand-in that
// implements an interface inherits it.
#define ORVEN_SLOT(name)                       \
    virtual HRESULT STDMETHODCALLTYPE name() { \
        return E_NOTIMPL;                      \
    }

struct Settings : IUnknown {
    ORVEN_SLOT(get_IsScriptEnabled);
    ORVEN_SLOT(put_IsScriptEnabled);
    ORVEN_SLOT(get_IsWebMessageEnabled);
    ORVEN_SLOT(put_IsWebMessageEnabled);
    ORVEN_SLOT(get_AreDefaultScriptDialogsEnabled);
    ORVEN_SLOT(put_AreDefaultScriptDialogsEnabled);
    ORVEN_SLOT(get_IsStatusBarEnabled);
    ORVEN_SLOT(put_IsStatusBarEnabled);
    ORVEN_SLOT(get_AreDevToolsEnabled);
    ORVEN_SLOT(put_AreDevToolsEnabled);
    ORVEN_SLOT(get_AreDefaultContextMenusEnabled);
    ORVEN_SLOT(put_AreDefaultContextMenusEnabled);
    ORVEN_SLOT(get_AreHostObjectsAllowed);
    ORVEN_SLOT(put_AreHostObjectsAllowed);
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
    // Ctrl with the wheel, Ctrl with plus or minus, and the pinch.
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
};

struct NavigationStartingArgs : IUnknown {
    // The address, allocated with CoTaskMemAlloc for the caller to free.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    ORVEN_SLOT(get_IsUserInitiated);
    ORVEN_SLOT(get_IsRedirected);
    ORVEN_SLOT(get_RequestHeaders);
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct NewWindowRequestedArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    ORVEN_SLOT(put_NewWindow);
    ORVEN_SLOT(get_NewWindow);
    // Handled without a new window given: no window opens.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
};

struct WebView;

struct NavigationStartingHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, NavigationStartingArgs* args) = 0;
};

struct NewWindowRequestedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, NewWindowRequestedArgs* args) = 0;
};

struct WebView : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(Settings** settings) = 0;
    ORVEN_SLOT(get_Source);
    ORVEN_SLOT(Navigate);
    ORVEN_SLOT(NavigateToString);
    // The top document's navigations, a drop of a file or link on the view included.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingHandler* handler,
                                                             EventToken* token) = 0;
    ORVEN_SLOT(remove_NavigationStarting);
    ORVEN_SLOT(add_ContentLoading);
    ORVEN_SLOT(remove_ContentLoading);
    ORVEN_SLOT(add_SourceChanged);
    ORVEN_SLOT(remove_SourceChanged);
    ORVEN_SLOT(add_HistoryChanged);
    ORVEN_SLOT(remove_HistoryChanged);
    ORVEN_SLOT(add_NavigationCompleted);
    ORVEN_SLOT(remove_NavigationCompleted);
    // The same for the documents of frames inside the page.
    virtual HRESULT STDMETHODCALLTYPE
    add_FrameNavigationStarting(NavigationStartingHandler* handler, EventToken* token) = 0;
    ORVEN_SLOT(remove_FrameNavigationStarting);
    ORVEN_SLOT(add_FrameNavigationCompleted);
    ORVEN_SLOT(remove_FrameNavigationCompleted);
    ORVEN_SLOT(add_ScriptDialogOpening);
    ORVEN_SLOT(remove_ScriptDialogOpening);
    ORVEN_SLOT(add_PermissionRequested);
    ORVEN_SLOT(remove_PermissionRequested);
    ORVEN_SLOT(add_ProcessFailed);
    ORVEN_SLOT(remove_ProcessFailed);
    ORVEN_SLOT(AddScriptToExecuteOnDocumentCreated);
    ORVEN_SLOT(RemoveScriptToExecuteOnDocumentCreated);
    ORVEN_SLOT(ExecuteScript);
    ORVEN_SLOT(CapturePreview);
    ORVEN_SLOT(Reload);
    ORVEN_SLOT(PostWebMessageAsJson);
    ORVEN_SLOT(PostWebMessageAsString);
    ORVEN_SLOT(add_WebMessageReceived);
    ORVEN_SLOT(remove_WebMessageReceived);
    ORVEN_SLOT(CallDevToolsProtocolMethod);
    ORVEN_SLOT(get_BrowserProcessId);
    ORVEN_SLOT(get_CanGoBack);
    ORVEN_SLOT(get_CanGoForward);
    ORVEN_SLOT(GoBack);
    ORVEN_SLOT(GoForward);
    ORVEN_SLOT(GetDevToolsProtocolEventReceiver);
    ORVEN_SLOT(Stop);
    // window.open, a link with a target, Shift or Ctrl with a click.
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedHandler* handler,
                                                             EventToken* token) = 0;
};

struct Controller : IUnknown {
    ORVEN_SLOT(get_IsVisible);
    ORVEN_SLOT(put_IsVisible);
    ORVEN_SLOT(get_Bounds);
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    ORVEN_SLOT(get_ZoomFactor);
    ORVEN_SLOT(put_ZoomFactor);
    ORVEN_SLOT(add_ZoomFactorChanged);
    ORVEN_SLOT(remove_ZoomFactorChanged);
    ORVEN_SLOT(SetBoundsAndZoomFactor);
    // 0: programmatic, the keyboard focus into the page.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
    ORVEN_SLOT(add_MoveFocusRequested);
    ORVEN_SLOT(remove_MoveFocusRequested);
    ORVEN_SLOT(add_GotFocus);
    ORVEN_SLOT(remove_GotFocus);
    ORVEN_SLOT(add_LostFocus);
    ORVEN_SLOT(remove_LostFocus);
    ORVEN_SLOT(add_AcceleratorKeyPressed);
    ORVEN_SLOT(remove_AcceleratorKeyPressed);
    ORVEN_SLOT(get_ParentWindow);
    ORVEN_SLOT(put_ParentWindow);
    ORVEN_SLOT(NotifyParentWindowPositionChanged);
    ORVEN_SLOT(Close);
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(WebView** view) = 0;
};

// The fourth version of the controller (runtime 1.0.1185 and later): two more slots of its own
// after the second's two and the third's eight.
struct ControllerV4 : Controller {
    ORVEN_SLOT(get_DefaultBackgroundColor);
    ORVEN_SLOT(put_DefaultBackgroundColor);
    ORVEN_SLOT(get_RasterizationScale);
    ORVEN_SLOT(put_RasterizationScale);
    ORVEN_SLOT(get_ShouldDetectMonitorScaleChanges);
    ORVEN_SLOT(put_ShouldDetectMonitorScaleChanges);
    ORVEN_SLOT(add_RasterizationScaleChanged);
    ORVEN_SLOT(remove_RasterizationScaleChanged);
    ORVEN_SLOT(get_BoundsMode);
    ORVEN_SLOT(put_BoundsMode);
    virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allowed) = 0;
    // Off: a file or link dropped from outside neither navigates nor reaches the page.
    virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allowed) = 0;
};

#undef ORVEN_SLOT

}  // namespace orven::browser
