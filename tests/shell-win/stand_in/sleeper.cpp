// Stands in for a running copy of the program that the installer must wait for: sleeps the
// given seconds, then writes the given file and ends.
//   sleeper SECONDS DONE-FILE
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    Sleep(static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)) * 1000);
    HANDLE done = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (done == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(done);
    return 0;
}
