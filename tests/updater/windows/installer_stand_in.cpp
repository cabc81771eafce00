// Stands in for the NSIS installer under wine: records, as JSON in the file that
// ORVEN_INSTALLER_RECORD names, where it ran from, its command line and that line's arguments
// as the system reads them; then ends.
// windows.h first, for the types shellapi.h uses.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

}  // namespace

int main() {
    wchar_t record[MAX_PATH] = {}, self[MAX_PATH] = {};
    const DWORD named = GetEnvironmentVariableW(L"ORVEN_INSTALLER_RECORD", record, MAX_PATH);
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (named == 0 || named >= MAX_PATH || n == 0 || n >= MAX_PATH) return 1;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return 1;
    nlohmann::json args = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    LocalFree(argv);
    const std::string text = nlohmann::json{
        {"self", utf8(self)},
        {"command_line", utf8(GetCommandLineW())},
        {"args", args}}.dump();
    // Written under another name and renamed, so the test never reads half of it.
    const std::wstring partial = std::wstring(record) + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    CloseHandle(file);
    return ok && MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
