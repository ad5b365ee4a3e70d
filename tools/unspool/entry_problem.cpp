// The words the tool uses for what became of one entry, read from its
// outcome alone, shared by check (which decodes) and extract (which also
// creates and writes); and the --boxes choice, which shows the program's
// own box texts beside them.
#include <cstring>

#include "commands.h"
#include "extract/extract.h"
#include "format/entry_names.h"
#include "frame/host_ui.h"

bool showBoxes = false;

void ShowBox(const char* text) {
    if (showBoxes) fprintf(stderr, "%s\n", text);
}

// " (the system's reason)" for an outcome whose system call failed, else
// " (why)" with the words given for the case where none did.
static std::string Because(int systemError, const char* otherwise) {
    if (systemError != 0) return std::string(": ") + strerror(systemError);
    return *otherwise ? std::string(": ") + otherwise : "";
}

// Reads outcome, while the entry's records (localHeader) are still in state.
std::string OutcomeProblem(const EntryOutcome& outcome) {
    switch (outcome.refusal) {
    case REFUSED_NOT:
        break;
    case REFUSED_LOCAL_HEADER:
        return "bad local header";
    case REFUSED_HEADERS_DIFFER:
        return HEADERS_DIFFER;
    case REFUSED_OVERLAPS:
        return ENTRY_OVERLAPS;
    case REFUSED_NAME:
        return "name the extractor refuses";
    }
    if (outcome.fate != FATE_FAILED) return "";
    bool named = outcome.name != nullptr;
    switch (outcome.result) {
    case RC_BAD_CRC:
        return "bad CRC";
    case RC_DECODE_ERROR:
        return "bad data";
    case RC_DECODE_NO_MEMORY:
        return "out of memory while decoding";
    case RC_NO_MEMORY:
        return "out of memory";
    case RC_BAD_METHOD:
        if (EntryIsEncrypted()) return "encrypted";
        return "unsupported method " + std::to_string(state.localHeader.method);
    case RC_READ_FAILED:
    case RC_BAD_ARCHIVE:
        return named ? "short file" : "the central directory cannot be read any more";
    case RC_CREATE_FAILED:
        if (const char* why = HostRefusal()) return std::string("cannot be created: ") + why;
        return "cannot be created" +
               Because(outcome.systemError,
                       IsDirectoryName(outcome.name) ? "a file of that name is there" : "");
    case RC_WRITE_FAILED:
        return "cannot be written" + Because(outcome.systemError, "a write came up short");
    case RC_OPEN_FAILED:
        return "the SFX cannot be opened again" + Because(outcome.systemError, "");
    default:
        return "failed (result " + std::to_string(outcome.result) + ")";
    }
}
