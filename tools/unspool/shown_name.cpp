// Entry names as the tool prints them: every name that reaches the tool's
// output goes through ShownName, the one place that decides how it looks.
#include "commands.h"

// Returns name as it is to appear in a line of the tool's output.
std::string ShownName(const char* name) { return name; }
