/* The game's image for the running-game check under wine: built as DayZ_x64.exe, it only waits
   the seconds of its one argument (10 without). */
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
    Sleep((DWORD)(argc > 1 ? atoi(argv[1]) : 10) * 1000u);
    return 0;
}
