// The outcome channel: what became of each entry that an extraction (or a
// check) reached, and why, reported once per entry to the one reader that
// state.outcomeReader names. The dialogs set none; the unspool tool and the
// tests count and explain from it, never from what the windows showed.
#pragma once
#include <cstdint>
#include "format/entry_names.h"
#include "frame/state.h"

// What became of an entry.
enum EntryFate : uint8_t {
    FATE_WRITTEN,   // its file written whole with a good CRC, or its directory there
                    // (for a check: its data decode whole, nothing written)
    FATE_KEPT,      // an existing file of its name left as it was (overwrite declined)
    FATE_REFUSED,   // the entry gate refused it before any of its data was read
    FATE_FAILED,    // reading, decoding, creating or writing it went wrong
};

// Which rule of the entry gate refused an entry (FATE_REFUSED).
enum EntryRefusal : uint8_t {
    REFUSED_NOT,              // not refused
    REFUSED_LOCAL_HEADER,     // its local header is short or wrongly signed
    REFUSED_HEADERS_DIFFER,   // its local header says what the central one does not
    REFUSED_OVERLAPS,         // its bytes run into another entry's or the central directory
    REFUSED_NAME,             // its name breaks a name rule: nameFault says which
};

struct EntryOutcome {
    uint16_t index;     // in central directory order, from 0
    const char* name;   // entryName, in coding; null when no header of it was read
    TextCoding coding;
    ResultCode result;   // RC_OK, or the result that failed or refused it
    EntryFate fate;
    EntryRefusal refusal;
    NameFault nameFault;   // with REFUSED_NAME
    int systemError;       // errno of the system call that failed; 0 when none did
                           // (a short write, bad data, a refusal)
};

// Reports outcome to state.outcomeReader, when one is set. The entry's
// records (centralHeader, localHeader, bytesDone) are still in state while
// the reader runs.
void ReportEntryOutcome(const EntryOutcome& outcome);

// An outcome of entry index, the current one (entryName), with result and
// fate, not refused, and no system error.
EntryOutcome CurrentEntryOutcome(uint16_t index, ResultCode result, EntryFate fate);
