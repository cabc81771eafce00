/*
 * Hands the command line to the shell's run and returns its exit code.
 */
#include "shell/shell.hpp"

int main(int argc, char** argv) {
    return orven::run(argc, argv);
}
