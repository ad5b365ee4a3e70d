// The subcommands of the unspool tool. Each takes the arguments after the
// tool's name (argv[0] is the subcommand) and returns the exit code:
// 0 success, 1 failure (message on stderr), 2 usage error.
#pragma once
#include <cstdio>
#include <string>
#include "command_line.h"
#include "frame/platform.h"

int PackCommand(int argc, char** argv);
int ListCommand(int argc, char** argv);
int ExtractCommand(int argc, char** argv);
int CheckCommand(int argc, char** argv);

// What each command accepts and its help (command_line.h).
extern const CommandSpec PACK_SPEC, LIST_SPEC, CHECK_SPEC, EXTRACT_SPEC;

// An answer at the overwrite question: for this file, or for it and every
// later one.
enum OverwriteAnswer { ANSWER_NO, ANSWER_YES, ANSWER_ALL, ANSWER_NONE };

// Asks question on out and reads the answer from in: y, n (also an empty
// line, or the end of in), a (all) or s (skip all), asking again after any
// other. showKeys: first say what the letters do, and that --overwrite=
// answers for every file.
OverwriteAnswer AskToOverwrite(const char* question, bool showKeys, FILE* in, FILE* out);

// Checks the SFX argument of a command and makes it the program's own file
// with a fresh program state; false (with the reason on stderr) when it
// cannot be one. See sfx_argument.cpp.
bool StartOnSfx(const char* command, const char* path);

// After a failed directory walk: says on stderr, prefixed with
// "unspool COMMAND: PATH:", why the archive could not be read.
void SayWhyArchiveFailed(const char* command);

// An entry name, read in coding, as the tool's output shows it: control
// characters, and in a UTF-8 name bad bytes, as \xNN, so that no name sends
// control bytes to the terminal.
std::string ShownName(const char* name, TextCoding coding);

// What is wrong with an entry whose extraction or check gave result (not
// RC_OK), in a few words: "bad CRC", "bad data", "unsupported method 12"...
std::string EntryProblem(int16_t result);

// Why an entry that reads well is refused: what its headers say is not what
// other readers would take it for.
static const char* const HEADERS_DIFFER = "local header differs from the central directory";
static const char* const ENTRY_OVERLAPS = "overlaps another entry or the central directory";
