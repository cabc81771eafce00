// A library that needs another one (as the web-view library needs the Visual C++ runtime):
// built twice, once as the dependency (ORVEN_DEPENDENCY) and once as the library that imports
// it, which then cannot load where the dependency is missing.
#ifdef ORVEN_DEPENDENCY
extern "C" __declspec(dllexport) int orven_dependency() {
    return 1;
}
#else
extern "C" __declspec(dllimport) int orven_dependency();
extern "C" __declspec(dllexport) int webview_create() {
    return orven_dependency();
}
#endif
