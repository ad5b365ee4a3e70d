// The words the tool uses for what went wrong with one entry, shared by
// check (which decodes) and extract (which also creates and writes).
#include <cerrno>
#include <cstring>

#include "commands.h"
#include "extract/extract.h"
#include "format/entry_names.h"

// Reads result, with localHeader and entryName of the entry, and errno
// for a file that could not be created or written.
std::string EntryProblem(int16_t result) {
    switch (result) {
    case RC_BAD_CRC: return "bad CRC";
    case RC_DECODE_ERROR: return "bad data";
    case RC_DECODE_NO_MEMORY: return "out of memory while decoding";
    case RC_BAD_METHOD: return "unsupported method " + std::to_string(state.localHeader.method);
    case RC_READ_FAILED:
    case RC_BAD_ARCHIVE: return "short file";
    case RC_CREATE_FAILED:
        if (!IsSafeEntryName(state.entryName, state.entryNameCoding) || !EntryNameFits(state.entryName))
            return "name the extractor refuses";
        return std::string("cannot be created: ") + strerror(errno);
    case RC_WRITE_FAILED: return std::string("cannot be written: ") + strerror(errno);
    case RC_OPEN_FAILED: return std::string("the SFX cannot be opened again: ") + strerror(errno);
    default: return "failed (result " + std::to_string(result) + ")";
    }
}
