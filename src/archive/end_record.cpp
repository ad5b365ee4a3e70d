// Finding the end-of-central-directory record near the end of the program's
// own file (before its Authenticode signature, when it has one), and the
// checks that make it the record of our appended archive.
#include "archive/archive.h"

// END_RECORD_SIGNATURE as it lies in the file, lowest byte first ("PK",
// 5, 6): the search compares its first three bytes.
enum {
    SIGNATURE_SIZE = 4,
    SIGNATURE_BYTES_COMPARED = 3,
    SIGNATURE_FIRST = END_RECORD_SIGNATURE & 0xFF,
    SIGNATURE_SECOND = (END_RECORD_SIGNATURE >> 8) & 0xFF,
    SIGNATURE_THIRD = (END_RECORD_SIGNATURE >> 16) & 0xFF,
};

// Where the PE header tells where the certificate table (the Authenticode
// signature) lies: the header's position is at PE_HEADER_POINTER, its
// optional header PE_OPTIONAL_HEADER bytes in, and the table's position and
// size are the fifth entry of the data directories that follow the fields
// of a PE32 or PE32+ optional header.
enum {
    PE_HEADER_POINTER = 0x3C,
    PE_SIGNATURE = 0x00004550,          // "PE\0\0"
    PE_OPTIONAL_HEADER = 24,
    PE32_MAGIC = 0x10B,
    PE32_DIRECTORIES = 96,
    PE32_PLUS_MAGIC = 0x20B,
    PE32_PLUS_DIRECTORIES = 112,
    PE_CERTIFICATE_ENTRY = 4 * 8,
};

// The head of the WIN_CERTIFICATE that an Authenticode signature is: its
// length, revision and type, which must say it is one signature of the
// entry's whole size.
enum {
    CERTIFICATE_REVISION = 0x0200,       // WIN_CERT_REVISION_2_0
    CERTIFICATE_PKCS_SIGNED_DATA = 0x0002,
};
struct CertificateHead {
    uint32_t length;
    uint16_t revision;
    uint16_t type;
};

// Where a backward search stands: the end of the searched part of the
// file, the depth of the window being searched, the steps that window has
// left, and where its next step reads.
struct EndSearch {
    int32_t end;
    int32_t depth;
    int16_t stepsLeft;
    int32_t nextPos;
};

// Reads count bytes at position of archiveStream into out; false when the
// file has fewer.
static bool ReadArchiveAt(uint32_t position, void* out, size_t count) {
    return position <= 0x7FFFFFFF && fseek(state.archiveStream, (long)position, SEEK_SET) == 0 &&
           fread(out, count, 1, state.archiveStream) == 1;
}

// Where the searched part of the program's file ends: where its certificate
// table begins when its PE header names one that closes the file and holds
// one signature, a WIN_CERTIFICATE of the table's whole size (signing puts
// it there, behind the archive, and what a signature holds is no part of
// the archive: bytes in it must never pass for our end record), else at the
// end of the file. An entry over anything else, such as the last archive
// of an unsigned file, is not taken: it would hide that archive. Expects
// archiveStream open.
static int32_t ArchiveAreaEnd() {
    uint32_t header = 0, signature = 0, table[2] = {0, 0};
    uint16_t magic = 0;
    if (!ReadArchiveAt(PE_HEADER_POINTER, &header, sizeof header) ||
        !ReadArchiveAt(header, &signature, sizeof signature) || signature != PE_SIGNATURE ||
        !ReadArchiveAt(header + PE_OPTIONAL_HEADER, &magic, sizeof magic))
        return state.archiveSize;
    uint32_t directories = magic == PE32_MAGIC ? PE32_DIRECTORIES
                         : magic == PE32_PLUS_MAGIC ? PE32_PLUS_DIRECTORIES : 0;
    if (directories == 0 ||
        !ReadArchiveAt(header + PE_OPTIONAL_HEADER + directories + PE_CERTIFICATE_ENTRY, table,
                       sizeof table))
        return state.archiveSize;
    uint32_t size = (uint32_t)state.archiveSize;
    bool closesFile = table[1] != 0 && table[0] < size && table[1] == size - table[0];
    CertificateHead head = {0, 0, 0};
    if (!closesFile || !ReadArchiveAt(table[0], &head, sizeof head)) return state.archiveSize;
    bool oneSignature = head.length == table[1] && head.revision == CERTIFICATE_REVISION &&
                        head.type == CERTIFICATE_PKCS_SIGNED_DATA;
    return oneSignature ? (int32_t)table[0] : state.archiveSize;
}

// Runs the search on from where search stands until the next three bytes
// that begin the signature and start before search->end (the fourth is not
// looked at). Windows go from that end towards the file's start, each read
// from lower to higher positions. Returns the position of the first of the
// three, or 0 when the searched area holds no further match. Expects
// archiveStream open; moves it freely.
static int32_t ContinueEndSearch(EndSearch* search) {
    if (search->stepsLeft > 0) fseek(state.archiveStream, search->nextPos, SEEK_SET);
    for (;;) {
        if (search->stepsLeft == 0) {
            if (search->depth > 0 && search->depth > search->end) return 0;
            if (search->depth >= SEARCH_LIMIT) return 0;
            search->depth += WINDOW_STEP;
            int32_t start = search->end - search->depth - BACK_OFF;
            if (start < 0) start = 0;
            fseek(state.archiveStream, start, SEEK_SET);
            search->stepsLeft = STEPS_PER_WINDOW;
        }
        while (search->stepsLeft > 0) {
            --search->stepsLeft;
            if (ReadArchiveByte(state.archiveStream) != SIGNATURE_FIRST) continue;
            if (ReadArchiveByte(state.archiveStream) == SIGNATURE_SECOND &&
                ReadArchiveByte(state.archiveStream) == SIGNATURE_THIRD) {
                search->nextPos = (int32_t)ftell(state.archiveStream);
                int32_t position = search->nextPos - SIGNATURE_BYTES_COMPARED;
                if (position < search->end) return position;
                continue;   // read past the end, in the signature: not ours
            }
            fseek(state.archiveStream, -1, SEEK_CUR);   // look at that byte again
        }
    }
}

// Returns the position of the first end-record signature the backward search
// meets before the end that ArchiveAreaEnd gives, or 0 when there is none.
// Expects archiveStream open; leaves it somewhere in the searched area.
int32_t FindEndRecord() {
    EndSearch search = {ArchiveAreaEnd(), 0, 0, 0};
    return ContinueEndSearch(&search);
}

// Takes the signature at position as the end record: sets endRecordPos, reads
// endRecord (kept as read when a check fails) and checks that it names one
// disk and that the central directory ends where the record begins.
static ResultCode ReadEndRecordAt(int32_t position) {
    state.endRecordPos = position;
    if (position == 0) return RC_BAD_ARCHIVE;
    fseek(state.archiveStream, position + SIGNATURE_SIZE, SEEK_SET);
    EndOfCentralDir record;
    if (fread(&record, sizeof record, 1, state.archiveStream) != 1) return RC_BAD_ARCHIVE;
    state.endRecord = record;
    if (state.endRecord.diskNumber > 1) return RC_MULTI_DISK;
    uint32_t directoryEnd = state.endRecord.centralDirSize + state.endRecord.centralDirOffset;
    if (directoryEnd != (uint32_t)state.endRecordPos) return RC_BAD_ARCHIVE;
    return RC_OK;
}

// Finds, reads and checks the end record. Of the signatures that pass the
// checks, the one nearest the end of the file is the record: an entry's data
// may hold a whole archive of its own, whose record the search can meet
// first within a window. Windows are searched from the end, so once a window
// has given a passing signature no later one can give a nearer one; the
// window itself is searched to its end. A signature that fails the checks
// (look-alike bytes in an entry's data or in the comment) is passed by; when
// none passes, endRecordPos, endRecord and the result are those of the first
// signature met. Returns RC_OK (archiveStream then stands just after the
// record's 18 bytes), RC_BAD_ARCHIVE or RC_MULTI_DISK. Expects archiveStream
// open.
ResultCode ReadEndRecord() {
    EndSearch search = {ArchiveAreaEnd(), 0, 0, 0};
    ResultCode first = ReadEndRecordAt(ContinueEndSearch(&search));
    if (state.endRecordPos == 0) return first;
    int32_t firstPos = state.endRecordPos;
    EndOfCentralDir firstRecord = state.endRecord;
    int32_t nearest = first == RC_OK ? firstPos : 0;
    int32_t nearestDepth = search.depth;
    for (;;) {
        int32_t position = ContinueEndSearch(&search);
        if (position == 0 || (nearest != 0 && search.depth != nearestDepth)) break;
        if (position > nearest && ReadEndRecordAt(position) == RC_OK) {
            nearest = position;
            nearestDepth = search.depth;
        }
    }
    if (nearest != 0) return ReadEndRecordAt(nearest);
    state.endRecordPos = firstPos;
    state.endRecord = firstRecord;
    return first;
}
