/* tasklist for the Windows suites under wine, whose own tasklist (wine 8.0) is a stub that
   prints nothing. It answers what the running-game check asks, `/FI "IMAGENAME eq NAME" /NH`,
   the way tasklist does: the running processes of that image name (compared without regard to
   case) in tasklist's columns after an empty line, or tasklist's INFO line when there is none.
   Other filters are refused, as an unknown filter is by tasklist. */
/* windows.h first, for the types the others use */
/* clang-format off */
#include <windows.h>
#include <tlhelp32.h>
/* clang-format on */
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
    const wchar_t* image = NULL;
    int header = 1;
    for (int i = 1; i < argc; ++i) {
        if (_wcsicmp(argv[i], L"/NH") == 0) {
            header = 0;
        } else if (_wcsicmp(argv[i], L"/FI") == 0 && i + 1 < argc &&
                   _wcsnicmp(argv[i + 1], L"IMAGENAME eq ", 13) == 0) {
            image = argv[++i] + 13;
        } else {
            printf("ERROR: Invalid argument/option - '%ls'.\r\n", argv[i]);
            return 1;
        }
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    int shown = 0;
    if (snapshot != INVALID_HANDLE_VALUE && Process32FirstW(snapshot, &entry)) {
        do {
            if (image != NULL && _wcsicmp(entry.szExeFile, image) != 0) continue;
            if (shown++ == 0) {
                printf("\r\n");
                if (header) {
                    printf(
                        "Image Name                     PID Session Name        Session#    Mem "
                        "Usage\r\n"
                        "========================= ======== ================ =========== "
                        "============\r\n");
                }
            }
            printf("%-25ls %8lu Console                    1      1,024 K\r\n", entry.szExeFile,
                   (unsigned long)entry.th32ProcessID);
        } while (Process32NextW(snapshot, &entry));
    }
    if (snapshot != INVALID_HANDLE_VALUE) CloseHandle(snapshot);
    if (shown == 0) printf("INFO: No tasks are running which match the specified criteria.\r\n");
    return 0;
}
