// The tool's name rules beside the entry gate's: what Windows does with the
// names an archive gives it, one by one and as a set, for check (which
// predicts the EXE on Windows) and pack (which refuses what the EXE could
// not write there). Both judge names under the shortest destination, "C:\".
#pragma once
#include <vector>
#include <cstdint>
#include <string>
#include "frame/platform.h"

enum {
    SHORTEST_DESTINATION = 3,   // "C:\": the destination check and pack judge names under
    LONGEST_DESTINATION = 79,   // the 78 characters the main dialog takes, and a "\"
};

// Why Windows cannot make an entry of this name under the shortest
// destination: a character no name holds, a component ending in a dot or a
// blank, a path too long; as a phrase after the name ("has ..."), "" when
// it can.
std::string WindowsNameProblem(const std::string& name, bool utf8);

// The names an archive has given so far, as Windows compares them: every
// entry's name and each folder its path passes through, found by their
// case keys (WindowsCaseKey) in an open-addressing table, so that an
// archive of 65,535 names costs a probe or two per name.
struct NameSet {
    struct Seen {
        std::string entry;   // the name of the entry that gave it
        uint16_t length;     // of the path, the first bytes of entry
        TextCoding coding;
        bool file;       // the entry's own file, not a folder
        uint64_t hash;   // of its case key
    };
    std::vector<Seen> names;       // in the order they came
    std::vector<uint64_t> slots;   // the hash's top half, and 1 + an index into names; 0: free
    std::string lastFolder;        // the folder part of the last name added, known to be there
};

// Adds entry (a directory entry when directory) to set. Returns why Windows
// would not make it beside the names before: a file of the same name but
// for case as an earlier file (the overwrite question, and one file of the
// two), or a file where an entry needs a folder; "" when it would. Folders
// equal but for case are one folder, as Windows merges them, and lose
// nothing.
std::string AddToNameSet(NameSet& set, const std::string& entry, bool directory, TextCoding coding);
