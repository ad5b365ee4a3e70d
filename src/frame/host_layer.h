// The host layer's own state, in one record that HostReset clears: the files
// part's write limit and the directory names it has read, the far heap's
// counts, and the windows' procedures and selected brush. Host builds only.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <time.h>
#include <unordered_map>
#include <vector>
#include "frame/host_ui.h"

// One directory's names as last read, kept while the directory itself is
// unchanged: the same file with the same modification time, read well after
// that time (a change in the same tick of the file system's clock leaves the
// time as it was) or last changed by the program itself.
struct HostDirectory {
    dev_t device;
    ino_t inode;
    struct timespec modified;
    struct timespec read;               // when the names were read
    bool madeHere;                      // the last change was the program's own, noted
    std::unordered_map<std::string, std::string> names;   // lower-cased name -> its spelling
};

// The procedure of a modeless dialog, so that messages sent to it reach it.
struct HostProc { HWND window; DLGPROC proc; };

struct HostLayer {
    // files
    long writeAllowance = -1;           // bytes still allowed before writes come up short
    long readFailure = -1;              // where reads fail (HostFailReadsAt); -1: nowhere
    bool writesWhole = false;           // a write past the allowance writes nothing at all
    std::unordered_map<std::string, HostDirectory> directories;   // by the path they were read as
    std::unordered_map<int, std::string> createdNames;  // while recording: created files' paths
    struct LocalTime { bool known; unsigned date, time; time_t when; };
    LocalTime lastLocalTime = {};       // the last DOS date and time read as local time
    std::string entered;                // the folder _chdir entered, as a host path; "": none
    const char* refusal = nullptr;      // why the last call by name was refused (HostRefusal)
    struct FileIdentity { bool known; dev_t device; ino_t inode; };
    FileIdentity programFile = {};      // the program's own file, once opened by _open
    // The file last created, whose writes are gathered into long runs.
    struct Gathered {
        int handle = -1;
        uint64_t position = 0;          // where the file ends once what waits is written
        size_t count = 0;               // bytes waiting in bytes
        std::vector<uint8_t> bytes;
    };
    Gathered gathered;
    // The program's own file as it reads it, read ahead in long runs.
    struct ReadAhead {
        int handle = -1;
        int64_t end = 0;                // the file's position: where bytes ends
        size_t at = 0, count = 0;       // the next byte to hand out, the bytes held
        bool following = false;         // the reads follow on from each other
        std::vector<uint8_t> bytes;
    };
    ReadAhead readAhead;
    // The folder beneath the one entered that calls by name last went into,
    // open, by its path relative to the folder entered.
    struct Parent {
        std::string path;
        int handle = -1;
    };
    Parent parent;
    // far heap
    int allocationCalls = 0;
    int allocationsLive = 0;
    int failAt = 0;                     // the call that fails; 0: none
    long bytesLive = 0;
    bool keepAllocationSizes = false;    // set by the tests that read them
    std::vector<long> allocationSizes;   // of every call since, so only while kept
    // windows and drawing
    bool recording = false;             // keep what the program shows in hostUi's lists
    uintptr_t nextWindow = 0x100;
    std::vector<HostProc> procs;
    COLORREF selectedBrush = 0;
};

extern HostLayer hostLayer;

// Forgets the directory names read, after the current directory has changed.
void HostForgetDirectories();
// Writes what the file being written has gathered and closes the folder
// kept open, before the layer is reset.
void HostReleaseFiles();
