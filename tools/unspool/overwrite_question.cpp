// The overwrite question of unspool extract --overwrite=ask, put on the
// terminal: whether an existing file is replaced, with one letter for each
// answer, for this file or for every file still to come.
#include <cstdio>

#include "commands.h"

static const char* const ANSWER_KEYS =
    "y: overwrite it; n: keep it (the default); a: overwrite it and every later one;\n"
    "s: keep it and every later one (--overwrite=yes or --overwrite=no answers\n"
    "for every file without asking)\n";

OverwriteAnswer AskToOverwrite(const char* question, bool showKeys, FILE* in, FILE* out) {
    for (;;) {
        if (showKeys) fputs(ANSWER_KEYS, out);
        fprintf(out, "%s [y/N/a/s] ", question);
        fflush(out);
        char answer[64];
        if (!fgets(answer, sizeof answer, in)) return ANSWER_NO;
        switch (answer[0]) {
        case 'y': case 'Y': return ANSWER_YES;
        case 'n': case 'N': case '\n': return ANSWER_NO;
        case 'a': case 'A': return ANSWER_ALL;
        case 's': case 'S': return ANSWER_NONE;
        default: showKeys = true;   // not understood: the keys again
        }
    }
}
