// Entry names as the tool prints them: every name that reaches the tool's
// output goes through ShownName, the one place that decides how it looks.
#include <cstring>

#include "commands.h"
#include "format/entry_names.h"

// Returns name as it is to appear in a line of the tool's output: as the
// program's own messages show it (CopyShowableName), whole.
std::string ShownName(const char* name, TextCoding coding) {
    std::string shown(4 * strlen(name) + 1, '\0');
    shown.resize((size_t)CopyShowableName(&shown[0], (int)shown.size(), name, coding));
    return shown;
}
