// unspool: the host tool for people who build and ship self-extracting
// archives. Dispatches to the subcommands (pack, list, extract).
#include <cstdio>
#include <cstring>

#include "commands.h"

static const char* const VERSION_TEXT = "unspool 1.0";

static const char* const USAGE_TEXT =
    "Usage: unspool COMMAND ARGS...\n"
    "\n"
    "Commands:\n"
    "  pack STUB ZIP OUT     write STUB followed by ZIP to OUT, moving the\n"
    "                        archive's stored positions by the size of STUB\n"
    "  list SFX              print the lines the Contents dialog shows\n"
    "  extract SFX DIR [--overwrite=ask|yes|no]\n"
    "                        extract every entry of SFX into DIR\n"
    "\n"
    "Options:\n"
    "  -h, --help            show this help (also after a command)\n"
    "  --version             show the version\n"
    "\n"
    "Exit codes: 0 success, 1 failure, 2 usage error.\n";

// Runs the subcommand named first; returns its exit code, or 0 and 2 for the
// tool's own options and usage errors.
int main(int argc, char** argv) {
    if (argc < 2) {
        fputs(USAGE_TEXT, stderr);
        return 2;
    }
    const char* command = argv[1];
    if (IsHelpOption(command)) {
        fputs(USAGE_TEXT, stdout);
        return 0;
    }
    if (strcmp(command, "--version") == 0) {
        puts(VERSION_TEXT);
        return 0;
    }
    if (strcmp(command, "pack") == 0) return PackCommand(argc - 1, argv + 1);
    if (strcmp(command, "list") == 0) return ListCommand(argc - 1, argv + 1);
    if (strcmp(command, "extract") == 0) return ExtractCommand(argc - 1, argv + 1);
    fprintf(stderr, "unspool: unknown command '%s'\nTry 'unspool --help'.\n", command);
    return 2;
}
