// Preloaded into a program under test: every change of its environment is journalled with the
// number of threads the process had at that moment, to the file ORVEN_ENV_JOURNAL names. A
// change while other threads run can move the variable list under a thread that reads it.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char journal[4096];

__attribute__((constructor)) static void read_journal_name(void) {
    const char* name = getenv("ORVEN_ENV_JOURNAL");
    if (name != NULL && strlen(name) < sizeof journal) strcpy(journal, name);
}

static int threads(void) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == NULL) return -1;
    int count = 0;
    for (struct dirent* entry; (entry = readdir(tasks)) != NULL;) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

static void note(const char* call, const char* name, size_t length) {
    if (journal[0] == '\0') return;
    const int fd = open(journal, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    dprintf(fd, "%s %.*s %d %s\n", call, (int)length, name, threads(),
            gettid() == getpid() ? "main" : "other");
    close(fd);
}

int setenv(const char* name, const char* value, int overwrite) {
    note("setenv", name, strlen(name));
    int (*real)(const char*, const char*, int) = dlsym(RTLD_NEXT, "setenv");
    return real(name, value, overwrite);
}

int unsetenv(const char* name) {
    note("unsetenv", name, strlen(name));
    int (*real)(const char*) = dlsym(RTLD_NEXT, "unsetenv");
    return real(name);
}

int putenv(char* text) {
    const char* equals = strchr(text, '=');
    note("putenv", text, equals != NULL ? (size_t)(equals - text) : strlen(text));
    int (*real)(char*) = dlsym(RTLD_NEXT, "putenv");
    return real(text);
}
