// The name rules of the tool beside the entry gate's: what Windows does with
// the names an archive gives it, for check (which predicts the EXE on
// Windows) and pack (which refuses what the EXE could not write there).
#pragma once

enum {
    SHORTEST_DESTINATION = 3,    // "C:\": the destination check and pack judge names under
};
