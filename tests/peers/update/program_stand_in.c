/* Stands in for a new launcher release (1.0.4) in the Linux update scenario: answers --version
 * as the launcher does, else writes its arguments as a JSON array to "updated-program-ran.json"
 * beside its own file, and ends. */
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void put_json_string(FILE* out, const char* s) {
    fputc('"', out);
    for (; *s; ++s) {
        const unsigned char c = (unsigned char)*s;
        if (c == '"' || c == '\\')
            fprintf(out, "\\%c", c);
        else if (c < 0x20)
            fprintf(out, "\\u%04x", c);
        else
            fputc(c, out);
    }
    fputc('"', out);
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) return puts("1.0.4") < 0;
    char path[PATH_MAX + 32];
    const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) return 1;
    path[n] = '\0';
    char* slash = strrchr(path, '/');
    if (slash == NULL) return 1;
    strcpy(slash + 1, "updated-program-ran.json");
    FILE* out = fopen(path, "w");
    if (out == NULL) return 1;
    fputc('[', out);
    for (int i = 1; i < argc; ++i) {
        if (i > 1) fputc(',', out);
        put_json_string(out, argv[i]);
    }
    fputs("]\n", out);
    return fclose(out) == 0 ? 0 : 1;
}
