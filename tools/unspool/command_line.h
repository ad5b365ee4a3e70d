// The command lines of the tool's commands: each command describes itself in
// a CommandSpec, from which getopt_long reads its options and its help is
// printed, so that what is accepted and what the help says are one table.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// One option of a command. A command's table lists its own; -h/--help is
// added to every one.
struct OptionSpec {
    const char* name;      // the long name, without "--"
    char letter;           // the short form, 0 for none
    const char* value;     // the name of its value in the help ("N"), nullptr for a flag
    const char* help;      // what it does and its default; '\n' breaks the line
};

struct CommandSpec {
    const char* name;              // "pack"
    const char* operands;          // "[STUB] INPUT OUT", as the usage line shows them
    int leastOperands, mostOperands;
    const char* summary;           // its line in the list of commands
    const char* description;       // the paragraph under its usage line
    std::vector<OptionSpec> options;
    const char* environment;       // "NAME  what it is for" lines, nullptr for none
    const char* exitStatus;        // "N  meaning" lines
    bool optionsFirst = false;     // options end at the first operand (the tool's own)
};

// What a command line held, options in the order given.
struct CommandLine {
    struct Given {
        std::string name;          // the long name
        std::string value;         // "" for a flag
    };
    std::vector<Given> options;
    std::vector<const char*> operands;
};

// Reads argv (argv[0] is the command's name) as table describes, with the
// GNU conventions: options anywhere, "--" ends them, "--opt VALUE" and
// "--opt=VALUE", unique abbreviations of long names. Returns -1 when the
// command is to run with line; 0 after printing the help on stdout for
// --help; 2 after naming a usage error on stderr.
int ReadCommandLine(const CommandSpec& table, int argc, char** argv, CommandLine& line);

// The value of the option name given last, nullptr when it was not given.
const char* OptionValue(const CommandLine& line, const char* name);
bool OptionGiven(const CommandLine& line, const char* name);

// Reads the value of option name, when given, as a number from lowest to
// highest into number. False, with the option and value named on stderr,
// when it is not one.
bool ReadNumberOption(const CommandSpec& table, const CommandLine& line, const char* name,
                      long lowest, long highest, int& number);

// The index in choices (nullptr-terminated) of the value of option name,
// fallback when it was not given, -1 with the value named on stderr when it
// is none of them.
int ReadChoiceOption(const CommandSpec& table, const CommandLine& line, const char* name,
                     const char* const* choices, int fallback);

// Names a usage error of command on stderr, "unspool COMMAND: " and the
// message, then where the help is. Returns 2, the exit code of a usage
// error. command may be nullptr, for the tool's own.
int UsageError(const char* command, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The full help of a command: usage, what it does, every option with its
// default, the environment it reads and its exit codes.
// The tool's own table (name nullptr) prints "Usage: unspool [OPTION]... ".
void PrintCommandHelp(const CommandSpec& table, FILE* out);

// "1 entry", "2 entries": count followed by the word that fits it.
std::string CountOf(unsigned long count, const char* one, const char* many);
