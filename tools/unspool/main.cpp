// unspool: the host tool for people who build and ship self-extracting
// archives. Dispatches to the subcommands (pack, list, check, extract).
#include <cstdio>
#include <cstring>

#include "commands.h"

static const char* const VERSION_TEXT = "unspool 1.0";

static const char* const USAGE_TEXT =
    "Usage: unspool COMMAND ARGS...\n"
    "\n"
    "Commands:\n"
    "  pack [--level=N] [--threads=N] [STUB] INPUT OUT\n"
    "                        write the self-extracting OUT: STUB (by default the\n"
    "                        tool's own) followed by INPUT, a folder packed with\n"
    "                        Deflate level N (0 stored to 12, the default) or a\n"
    "                        ZIP with its stored positions moved\n"
    "  list SFX              print the lines the Contents dialog shows\n"
    "  check SFX             decode every entry as extraction would, writing\n"
    "                        nothing, and report each one that is bad\n"
    "  extract SFX DIR [--overwrite=ask|yes|no]\n"
    "                        extract every entry of SFX into DIR\n"
    "\n"
    "Options:\n"
    "  -h, --help, help      show this help (also after a command, or as\n"
    "                        'help COMMAND')\n"
    "  --version             show the version\n"
    "\n"
    "Exit codes: 0 success, 1 failure, 2 usage error.\n";

// Runs the subcommand argv[0] with its arguments; 2 for an unknown one.
static int RunCommand(int argc, char** argv) {
    const char* command = argv[0];
    if (strcmp(command, "pack") == 0) return PackCommand(argc, argv);
    if (strcmp(command, "list") == 0) return ListCommand(argc, argv);
    if (strcmp(command, "extract") == 0) return ExtractCommand(argc, argv);
    if (strcmp(command, "check") == 0) return CheckCommand(argc, argv);
    fprintf(stderr, "unspool: unknown command '%s'\nTry 'unspool --help'.\n", command);
    return 2;
}

// Runs the subcommand named first; returns its exit code, or 0 and 2 for the
// tool's own options and usage errors. "help COMMAND" is "COMMAND --help".
int main(int argc, char** argv) {
    bool help = argc >= 2 && strcmp(argv[1], "help") == 0;
    if (argc < 2 || (help && argc > 3)) {
        fputs(USAGE_TEXT, stderr);
        return 2;
    }
    const char* command = argv[1];
    if (help && argc == 3 && strcmp(argv[2], "help") != 0) {
        char helpOption[] = "--help";
        char* helpArgs[] = {argv[2], helpOption, nullptr};
        return RunCommand(2, helpArgs);
    }
    if (IsHelpOption(command) || help) {
        fputs(USAGE_TEXT, stdout);
        return 0;
    }
    if (strcmp(command, "--version") == 0) {
        puts(VERSION_TEXT);
        return 0;
    }
    return RunCommand(argc - 1, argv + 1);
}
