// unspool: the host tool for people who build and ship self-extracting
// archives. Reads the tool's own options and dispatches to the commands
// (pack, list, check, extract, help).
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

static int HelpCommand(int argc, char** argv);

// clang-format off
static const CommandSpec HELP_SPEC = {
    "help", "[COMMAND]", 0, 1,
    "show the help of a command, the same as 'unspool COMMAND --help'",
    "Show the full help of COMMAND, or without one the tool's own.",
    {},
    nullptr,
    "0  the help was shown\n"
    "2  no such command",
};
// clang-format on

// Every command, in the order the tool's help lists them.
struct Command {
    const CommandSpec* table;
    int (*run)(int argc, char** argv);
};
static const Command COMMANDS[] = {
    {&PACK_SPEC, PackCommand},
    {&LIST_SPEC, ListCommand},
    {&CHECK_SPEC, CheckCommand},
    {&EXTRACT_SPEC, ExtractCommand},
    {&HELP_SPEC, HelpCommand},
};

static const char* const TOOL_DESCRIPTION =
    "Make, list, check and extract Unspool self-extracting archives: the\n"
    "Windows program UNSPOOLX.EXE (the stub) with a ZIP archive on its end.";

// The tool's own command line: its options come before the command. Its
// help lists the commands.
static CommandSpec ToolSpec() {
    static std::string description;
    description = std::string(TOOL_DESCRIPTION) + "\n\nCommands:\n";
    for (const Command& command : COMMANDS) {
        std::string name = command.table->name;
        description +=
            "  " + name + std::string(10 - name.size(), ' ') + command.table->summary + "\n";
    }
    description += "Every command takes -h or --help; 'unspool help COMMAND' shows the same.";
    CommandSpec tool = {
        nullptr, "COMMAND [ARG]...", 0, 1 << 30, "", description.c_str(),
        {{"version", 'V', nullptr, "show the versions of the tool and the stub, and the\n"
                                   "licence, and exit"}},
        nullptr,
        "0  success\n"
        "1  a failure, said on stderr\n"
        "2  a usage error",
    };
    tool.optionsFirst = true;
    return tool;
}

static const Command* FindCommand(const char* name) {
    for (const Command& command : COMMANDS)
        if (strcmp(command.table->name, name) == 0) return &command;
    return nullptr;
}

// "help COMMAND" prints what "COMMAND --help" prints; "help" the tool's help.
static int HelpCommand(int argc, char** argv) {
    CommandLine line;
    int code = ReadCommandLine(HELP_SPEC, argc, argv, line);
    if (code >= 0) return code;
    const Command* command = line.operands.empty() ? nullptr : FindCommand(line.operands[0]);
    if (!line.operands.empty() && !command)
        return UsageError("help", "unknown command '%s'", line.operands[0]);
    PrintCommandHelp(command ? *command->table : ToolSpec(), stdout);
    return 0;
}

static void PrintVersion() {
    printf("unspool %s\n", UNSPOOL_VERSION);
    printf("UNSPOOLX.EXE (the stub) %s\n", UNSPOOL_STUB_VERSION);
    printf("Licence: MIT; Copyright (c) 2026 The Unspool developers\n");
}

// Runs the command named first; returns its exit code, or 0 and 2 for the
// tool's own options and usage errors.
int main(int argc, char** argv) {
    CommandSpec tool = ToolSpec();
    CommandLine line;
    int code = ReadCommandLine(tool, argc, argv, line);
    if (code >= 0) return code;
    if (OptionGiven(line, "version")) {
        PrintVersion();
        return 0;
    }
    if (line.operands.empty()) return UsageError(nullptr, "missing command");
    char** rest = argv + (argc - (int)line.operands.size());   // the command and its arguments
    int count = (int)line.operands.size();
    const Command* command = FindCommand(rest[0]);
    if (!command) return UsageError(nullptr, "unknown command '%s'", rest[0]);
    return command->run(count, rest);
}
