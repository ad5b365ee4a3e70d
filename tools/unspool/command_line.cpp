// The command lines of the tool's commands, read with getopt_long from each
// command's CommandSpec, their usage errors, and the help printed from the
// same table.
#include "command_line.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

enum {
    HELP_COLUMN = 24,       // where an option's description starts in the help
    LONG_ONLY = 256,        // getopt_long's code for option i without a letter: LONG_ONLY + i
};

static const OptionSpec HELP_OPTION = {"help", 'h', nullptr, "show this help and exit"};

// The command's options with -h/--help after them.
static std::vector<OptionSpec> AllOptions(const CommandSpec& table) {
    std::vector<OptionSpec> options = table.options;
    options.push_back(HELP_OPTION);
    return options;
}

int UsageError(const char* command, const char* format, ...) {
    std::string prefix = command ? std::string("unspool ") + command : "unspool";
    fprintf(stderr, "%s: ", prefix.c_str());
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fprintf(stderr, "\nTry '%s --help' for more information.\n", prefix.c_str());
    return 2;
}

// getopt_long's code for options[i]: its letter, or LONG_ONLY + i.
static int OptionCode(const std::vector<OptionSpec>& options, size_t i) {
    return options[i].letter ? options[i].letter : (int)(LONG_ONLY + i);
}

// The option whose getopt_long code is code, or -1.
static int OptionByCode(const std::vector<OptionSpec>& options, int code) {
    for (size_t i = 0; i < options.size(); ++i)
        if (OptionCode(options, i) == code) return (int)i;
    return -1;
}

// Names what getopt_long refused in arg (the element it stopped at) with
// code '?' or ':' and refused, its optopt: the option's code, or 0 for a
// long name it does not know.
static int OptionError(const CommandSpec& table, const std::vector<OptionSpec>& options,
                       const char* arg, int code, int refused) {
    bool isLong = strncmp(arg, "--", 2) == 0;
    int known = refused ? OptionByCode(options, refused) : -1;
    std::string shown = known >= 0 && isLong ? std::string("--") + options[known].name
                        : known >= 0 || !isLong ? std::string("-") + (char)refused
                                                : std::string(arg, strcspn(arg, "="));
    if (code == ':') return UsageError(table.name, "option '%s' needs a value", shown.c_str());
    if (known >= 0) return UsageError(table.name, "option '%s' takes no value", shown.c_str());
    if (isLong) {   // an unknown name, or the start of more than one
        std::string given = shown.substr(2), matches;
        for (const OptionSpec& option : options)
            if (strncmp(option.name, given.c_str(), given.size()) == 0)
                matches += std::string(matches.empty() ? "" : ", ") + "--" + option.name;
        if (!given.empty() && matches.find(',') != std::string::npos)
            return UsageError(table.name, "ambiguous option '%s' (%s)", shown.c_str(),
                              matches.c_str());
    }
    return UsageError(table.name, "unknown option '%s'", shown.c_str());
}

int ReadCommandLine(const CommandSpec& table, int argc, char** argv, CommandLine& line) {
    std::vector<OptionSpec> options = AllOptions(table);
    // '+' stops at the first operand (the tool's own options, before the
    // command); ':' tells a missing value from an unknown option.
    std::string letters = table.optionsFirst ? "+:" : ":";
    std::vector<option> longOptions;
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionSpec& each = options[i];
        longOptions.push_back({each.name, each.value ? required_argument : no_argument, nullptr,
                               OptionCode(options, i)});
        if (each.letter) letters += std::string(1, each.letter) + (each.value ? ":" : "");
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    line = CommandLine();
    optind = 0;   // glibc starts afresh: a run in the same process reads a new argv
    opterr = 0;   // the errors are ours to word
    int code;
    while ((code = getopt_long(argc, argv, letters.c_str(), longOptions.data(), nullptr)) != -1) {
        if (code == '?' || code == ':')
            return OptionError(table, options, argv[optind - 1], code, optopt);
        const OptionSpec& given = options[OptionByCode(options, code)];
        if (strcmp(given.name, HELP_OPTION.name) == 0) {
            PrintCommandHelp(table, stdout);
            return 0;
        }
        line.options.push_back({given.name, optarg ? optarg : ""});
    }
    for (int i = optind; i < argc; ++i) line.operands.push_back(argv[i]);
    int count = (int)line.operands.size();
    if (count < table.leastOperands && count == 0) return UsageError(table.name, "missing operand");
    if (count < table.leastOperands)
        return UsageError(table.name, "missing operand after '%s'", line.operands.back());
    if (count > table.mostOperands)
        return UsageError(table.name, "extra operand '%s'", line.operands[table.mostOperands]);
    return -1;
}

const char* OptionValue(const CommandLine& line, const char* name) {
    for (size_t i = line.options.size(); i-- > 0;)
        if (line.options[i].name == name) return line.options[i].value.c_str();
    return nullptr;
}

bool OptionGiven(const CommandLine& line, const char* name) {
    return OptionValue(line, name) != nullptr;
}

bool ReadNumberOption(const CommandSpec& table, const CommandLine& line, const char* name,
                      long lowest, long highest, int& number) {
    const char* text = OptionValue(line, name);
    if (!text) return true;
    char* end;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < lowest || value > highest) {
        UsageError(table.name, "invalid value '%s' for --%s: a number from %ld to %ld is wanted",
                   text, name, lowest, highest);
        return false;
    }
    number = (int)value;
    return true;
}

int ReadChoiceOption(const CommandSpec& table, const CommandLine& line, const char* name,
                     const char* const* choices, int fallback) {
    const char* text = OptionValue(line, name);
    if (!text) return fallback;
    std::string wanted;
    for (int i = 0; choices[i]; ++i) {
        if (strcmp(text, choices[i]) == 0) return i;
        wanted += std::string(i == 0 ? "" : choices[i + 1] ? ", " : " or ") + choices[i];
    }
    UsageError(table.name, "invalid value '%s' for --%s: %s is wanted", text, name, wanted.c_str());
    return -1;
}

// Prints text's lines, the first after what column already holds, the
// others indented to column.
static void PrintIndented(FILE* out, const char* text, int column) {
    for (const char* at = text; *at;) {
        size_t length = strcspn(at, "\n");
        fprintf(out, "%.*s\n", (int)length, at);
        at += length;
        if (*at == '\n' && *++at) fprintf(out, "%*s", column, "");
    }
}

// Prints a heading and the "NAME  what" lines under it, indented by two.
static void PrintSection(FILE* out, const char* heading, const char* lines) {
    fprintf(out, "\n%s:\n  ", heading);
    PrintIndented(out, lines, 2);
}

void PrintCommandHelp(const CommandSpec& table, FILE* out) {
    fprintf(out, "Usage: unspool %s%s[OPTION]... %s\n", table.name ? table.name : "",
            table.name ? " " : "", table.operands);
    PrintIndented(out, table.description, 0);
    fprintf(out, "\nOptions:\n");
    for (const OptionSpec& option : AllOptions(table)) {
        std::string left = option.letter ? std::string("  -") + option.letter + ", " : "      ";
        left +=
            std::string("--") + option.name + (option.value ? std::string("=") + option.value : "");
        if ((int)left.size() + 2 > HELP_COLUMN) left += "\n" + std::string(HELP_COLUMN, ' ');
        else left.resize(HELP_COLUMN, ' ');
        fputs(left.c_str(), out);
        PrintIndented(out, option.help, HELP_COLUMN);
    }
    if (table.environment) PrintSection(out, "Environment", table.environment);
    PrintSection(out, "Exit status", table.exitStatus);
}

std::string CountOf(unsigned long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
