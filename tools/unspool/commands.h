// The subcommands of the unspool tool. Each takes the arguments after the
// tool's name (argv[0] is the subcommand) and returns the exit code:
// 0 success, 1 failure (message on stderr), 2 usage error.
#pragma once
#include <cstdio>
#include <string>
#include "command_line.h"
#include "extract/extract.h"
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

// "" when the file at path starts with a whole Unspool stub, else why not,
// as a phrase after its name (pack_stub.cpp).
std::string WholeStubProblem(const char* path);

// The SFX as the user named it, since StartOnSfx took it.
const char* SfxPath();

// After a failed directory walk: says on stderr, prefixed with
// "unspool COMMAND: PATH:", why the archive could not be read.
void SayWhyArchiveFailed(const char* command);

// An entry name, read in coding, as the tool's output shows it: control
// characters, and in a UTF-8 name bad bytes, as \xNN, so that no name sends
// control bytes to the terminal.
std::string ShownName(const char* name, TextCoding coding);

// What went wrong with an entry, from its outcome alone, in a few words:
// "bad CRC", "bad data", "unsupported method 12", "cannot be created: ...";
// empty when nothing did (written, checked good, or kept).
std::string OutcomeProblem(const EntryOutcome& outcome);

// --boxes: the program's own box texts (its warnings and questions) are
// shown on stderr as well, as the user of the EXE would read them. The
// option of list, check and extract; showBoxes holds whether it was given.
static const OptionSpec BOXES_OPTION = {
    "boxes", 0, nullptr, "also show the stub's own box texts (its warnings and\n"
                         "questions) on stderr, as the EXE's user reads them"};
extern bool showBoxes;
// Writes a box's text to stderr when --boxes asked for it.
void ShowBox(const char* text);

// Why an entry that reads well is refused: what its headers say is not what
// other readers would take it for.
static const char* const HEADERS_DIFFER = "local header differs from the central directory";
static const char* const ENTRY_OVERLAPS = "overlaps another entry or the central directory";
