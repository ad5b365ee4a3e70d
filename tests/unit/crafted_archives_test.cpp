// Crafted archives on which a careless reader would list or extract other
// entries than every standard reader shows: each is extracted exactly as
// listed or refused, alike in the program and through unspool list/extract.
#include <map>

#include "archive_fixture.h"
#include "zip_fixture.h"

using namespace zipfix;

namespace {

typedef std::map<std::string, std::string> Files;   // relative path -> contents

struct CraftedCase {
    std::string what;
    std::string file;                 // the whole SFX
    std::vector<std::string> listed;  // the names the Contents list shows
    ResultCode result;                // of Extract
    std::vector<std::string> boxes;   // every box Extract shows, in order
    Files files;                      // what the destination holds afterwards
};

void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.what; }

uint32_t Get32(const std::string& file, size_t at) {
    return (uint32_t)(uint8_t)file[at] | (uint32_t)(uint8_t)file[at + 1] << 8 |
           (uint32_t)(uint8_t)file[at + 2] << 16 | (uint32_t)(uint8_t)file[at + 3] << 24;
}
uint16_t Get16(const std::string& file, size_t at) { return (uint16_t)(Get32(file, at) & 0xFFFF); }
void Set32(std::string& file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = (char)(v >> (8 * i));
}
void Set16(std::string& file, size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) file[at + i] = (char)(v >> (8 * i));
}

// Where the index-th central header of the last archive in file starts, and
// its entry's local header.
size_t CentralAt(const std::string& file, int index) {
    size_t at = Get32(file, file.rfind("PK\x05\x06") + 16);
    for (int i = 0; i < index; ++i)
        at += 46 + Get16(file, at + 28) + Get16(file, at + 30) + Get16(file, at + 32);
    return at;
}
size_t LocalAt(const std::string& file, int index) {
    return Get32(file, CentralAt(file, index) + 42);
}

// Field positions inside the two headers.
enum {
    CENTRAL_METHOD = 10,
    CENTRAL_CRC = 16,
    CENTRAL_OFFSET = 42,
    LOCAL_METHOD = 8,
    LOCAL_CRC = 14
};

// Sets the compressed (or, with uncompressed, the uncompressed) size of the
// index-th entry in both of its headers.
void SetSize(std::string& file, int index, uint32_t size, bool uncompressed = false) {
    Set32(file, CentralAt(file, index) + CENTRAL_CRC + (uncompressed ? 8 : 4), size);
    Set32(file, LocalAt(file, index) + LOCAL_CRC + (uncompressed ? 8 : 4), size);
}

// A stored entry OUTER.ZIP whose data are a whole archive of their own, with
// positions that hold in the outer file.
std::string Nested(std::string* inner) {
    const size_t innerAt = 100 + 30 + 9;   // the stub, then OUTER.ZIP's local header
    *inner = Build({{"INNER.TXT", "smuggled"}}, innerAt).substr(innerAt);
    return Build({{"OUTER.ZIP", *inner}});
}

// count deflated entries whose local headers follow one another, each
// extra field spanning the headers after it, so that every entry's data
// are the one stream after the last header.
std::string SharedStream(int count, const std::string& data) {
    std::string stream = Deflate(data), file(100, 'S'), central;
    HeaderFields fields = {
        0, 8, 0, 0x21, Crc(data), (uint32_t)stream.size(), (uint32_t)data.size()};
    const size_t header = 30 + 6;
    for (int i = 0; i < count; ++i) {
        std::string name = "B" + std::to_string(i + 1) + ".BIN";
        uint32_t offset = (uint32_t)file.size();
        PutLocalHeader(file, LOCAL_HEADER_SIGNATURE, fields, name, "");
        Set16(file, offset + 28, (uint16_t)((count - 1 - i) * header));   // the extra length
        PutCentralHeader(central, fields, name, offset);
    }
    file += stream;
    PutDirectory(file, central, count);
    return file;
}

std::string EntryError(const std::string& name) {
    return "An error occurred while\nextracting " + name + ".\nUnable to continue.";
}

// first, then a second archive of second's entries after it, its positions
// counted from the start of the file; the stand-in stub's PE header (at
// 0x40, StubImage) names a certificate table over the whole second archive,
// as a signature's entry would, though it holds none.
std::string CertificateEntryOverArchive(const std::vector<Entry>& first,
                                        const std::vector<Entry>& second) {
    const size_t certificateEntry = 0x40 + 24 + 96 + 32;   // PE32 data directory 4
    std::string file = Build(first);
    std::string last = Build(second, file.size()).substr(file.size());
    Set32(file, certificateEntry, (uint32_t)file.size());
    Set32(file, certificateEntry + 4, (uint32_t)last.size());
    return file + last;
}

// An entry of data whose headers set flag bit 0 (both, or only the central).
std::string Encrypted(const std::string& name, const std::string& data, uint16_t method,
                      bool centralOnly) {
    Entry entry = {name, data, method};
    std::string file = Build({{"FIRST.TXT", "first"}, entry});
    Set16(file, CentralAt(file, 1) + 8, 1);
    if (!centralOnly) Set16(file, LocalAt(file, 1) + 6, 1);
    return file;
}

std::vector<CraftedCase> Cases() {
    std::vector<CraftedCase> cases;
    const std::vector<std::string> refused = {WALK_WARNING};
    std::string inner;
    std::string nested = Nested(&inner);
    cases.push_back({"an archive inside a stored entry: the outer record wins",
                     nested,
                     {"OUTER.ZIP"},
                     RC_OK,
                     {},
                     {{"OUTER.ZIP", inner}}});

    cases.push_back({"local headers sharing one stream", SharedStream(3, std::string(3000, 'z')),
                     {"B1.BIN", "B2.BIN", "B3.BIN"}, RC_BAD_ARCHIVE, refused, {}});

    std::string shared = Build({{"A.TXT", "alpha"}, {"B.TXT", "alpha"}});
    Set32(shared, CentralAt(shared, 1) + CENTRAL_OFFSET, (uint32_t)LocalAt(shared, 0));
    cases.push_back({"two entries with one local header",
                     shared,
                     {"A.TXT", "B.TXT"},
                     RC_BAD_ARCHIVE,
                     refused,
                     {}});

    std::string intoDirectory = Build({{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
    SetSize(intoDirectory, 1, 5);
    cases.push_back({"data running into the central directory", intoDirectory, {"A.TXT", "B.TXT"},
                     RC_BAD_ARCHIVE, refused, {{"A.TXT", "alpha"}}});

    std::string huge = Build({{"A.TXT", "alpha"}});
    SetSize(huge, 0, 0x80000000u);
    cases.push_back({"a compressed size of 2^31", huge, {"A.TXT"}, RC_BAD_ARCHIVE, refused, {}});

    Entry renamed = {"README.TXT", "harmless"};
    renamed.hasLocalName = true;
    renamed.localName = "SETUP.EXE";
    cases.push_back({"another name in the local header", Build({renamed}), {"README.TXT"},
                     RC_BAD_ARCHIVE, refused, {}});

    std::string zeroed = Build({{"A.TXT", "alpha"}});
    Set32(zeroed, LocalAt(zeroed, 0) + LOCAL_CRC, 0);
    Set32(zeroed, LocalAt(zeroed, 0) + LOCAL_CRC + 4, 0);
    Set32(zeroed, LocalAt(zeroed, 0) + LOCAL_CRC + 8, 0);
    cases.push_back({"local CRC and sizes zeroed", zeroed, {"A.TXT"}, RC_BAD_ARCHIVE, refused, {}});

    std::string method = Build({{"A.TXT", "alpha"}});
    Set16(method, LocalAt(method, 0) + LOCAL_METHOD, 8);
    cases.push_back(
        {"another method in the local header", method, {"A.TXT"}, RC_BAD_ARCHIVE, refused, {}});

    Entry deferred = {"A.TXT", "alpha", 8, 8};   // bit 3: the local values are zero
    cases.push_back({"local values left to the central header",
                     Build({deferred}),
                     {"A.TXT"},
                     RC_OK,
                     {},
                     {{"A.TXT", "alpha"}}});

    std::string bigger = Build({{"BIG.TXT", std::string(100000, 'x'), 8}});
    SetSize(bigger, 0, 40000, true);
    cases.push_back({"a stream longer than its declared size", bigger, {"BIG.TXT"}, RC_DECODE_ERROR,
                     {EntryError("BIG.TXT")}, {{"BIG.TXT", std::string(32768, 'x')}}});

    std::string storedBigger = Build({{"BIG.BIN", "0123456789"}});
    SetSize(storedBigger, 0, 4, true);
    cases.push_back({"stored data longer than the declared size", storedBigger, {"BIG.BIN"},
                     RC_DECODE_ERROR, {EntryError("BIG.BIN")}, {{"BIG.BIN", "0123"}}});

    std::string first = "the first entry's text, which the second one refers back to";
    std::string second = first + ", and more";
    Entry preset = {"B.TXT", Deflate(second, 9, Z_DEFAULT_STRATEGY, first), 12};   // written as is
    std::string dictionary = Build({{"A.TXT", first, 8}, preset});
    Set16(dictionary, CentralAt(dictionary, 1) + CENTRAL_METHOD, 8);
    Set16(dictionary, LocalAt(dictionary, 1) + LOCAL_METHOD, 8);
    SetSize(dictionary, 1, (uint32_t)second.size(), true);
    cases.push_back({"a stream that takes the previous entry as its dictionary", dictionary,
                     {"A.TXT", "B.TXT"}, RC_DECODE_ERROR, {EntryError("B.TXT")},
                     {{"A.TXT", first}, {"B.TXT", ""}}});

    // Encrypted entries: the method the program cannot decode, whatever
    // their data (here plain text under a right CRC), nothing of it written.
    const Files firstOnly = {{"FIRST.TXT", "first"}, {"SECRET.TXT", ""}};
    cases.push_back({"an encrypted stored entry",
                     Encrypted("SECRET.TXT", "plain text", 0, false),
                     {"FIRST.TXT", "SECRET.TXT"},
                     RC_BAD_METHOD,
                     {EntryError("SECRET.TXT")},
                     firstOnly});
    cases.push_back({"an encrypted deflated entry",
                     Encrypted("SECRET.TXT", "plain text", 8, false),
                     {"FIRST.TXT", "SECRET.TXT"},
                     RC_BAD_METHOD,
                     {EntryError("SECRET.TXT")},
                     firstOnly});
    cases.push_back({"encrypted in the central header only",
                     Encrypted("SECRET.TXT", "plain text", 0, true),
                     {"FIRST.TXT", "SECRET.TXT"},
                     RC_BAD_METHOD,
                     {EntryError("SECRET.TXT")},
                     firstOnly});
    std::string ciphertext =
        Build({{"FIRST.TXT", "first"}, {"SECRET.TXT", std::string(12, 'h') + "ciphertext"}});
    SetSize(ciphertext, 1, 10, true);   // 12 bytes of encryption header before the data
    Set16(ciphertext, CentralAt(ciphertext, 1) + 8, 1);
    Set16(ciphertext, LocalAt(ciphertext, 1) + 6, 1);
    cases.push_back({"an encrypted stored entry 12 bytes longer than its size",
                     ciphertext,
                     {"FIRST.TXT", "SECRET.TXT"},
                     RC_BAD_METHOD,
                     {EntryError("SECRET.TXT")},
                     firstOnly});

    // Data shorter than the declared size are bad data, whatever the CRC-32.
    std::string shortStored = Build({{"SHORT.TXT", "hello"}, {"NEXT.TXT", "next"}});
    SetSize(shortStored, 0, 10, true);
    cases.push_back({"stored data shorter than the declared size",
                     shortStored,
                     {"SHORT.TXT", "NEXT.TXT"},
                     RC_DECODE_ERROR,
                     {EntryError("SHORT.TXT")},
                     {{"SHORT.TXT", "hello"}}});
    std::string shortStream = Build({{"SHORT.TXT", std::string(5000, 's'), 8}});
    SetSize(shortStream, 0, 5001, true);
    cases.push_back({"a stream that ends before the declared size",
                     shortStream,
                     {"SHORT.TXT"},
                     RC_DECODE_ERROR,
                     {EntryError("SHORT.TXT")},
                     {{"SHORT.TXT", std::string(5000, 's')}}});

    // Names that Windows or another reader would spell otherwise: refused,
    // nothing made, not even a folder.
    struct { std::string name, shown; } refusedNames[] = {
        {std::string("readme.txt\0.bat", 15), "readme.txt\\x01.bat"},
        {std::string("safe\0/evil.txt", 14), "safe\\x01/evil.txt"},
        {"doc.txt.", "doc.txt."},
        {"sub./a.txt", "sub./a.txt"},
        {"x/ ../a.txt", "x/ ../a.txt"},
        {"", ""},
    };
    for (const auto& r : refusedNames)
        cases.push_back({"a name refused: " + r.shown,
                         Build({{r.name, "data"}, {"NEXT.TXT", "next"}}),
                         {r.shown, "NEXT.TXT"},
                         RC_CREATE_FAILED,
                         {EntryError(r.shown)},
                         {}});

    // Names marked UTF-8 reach the wide calls, where these are ordinary
    // characters; bidirectional controls are written, and shown escaped.
    const std::string chapter =
        "\xE7\xAC\xAC"
        "1\xE7\xAB\xA0\xEF\xBC\x9A\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x81\xAB.txt";
    const std::string con = "\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAE.txt";
    const std::string bidi = "evil\xE2\x80\xAEtxt.exe";
    std::vector<Entry> wide = {{chapter, "chapter"}, {con, "con"}, {bidi, "bidi"}};
    for (Entry& e : wide) e.flags = FLAG_UTF8_NAME;
    cases.push_back({"full-width look-alikes and a bidi control in UTF-8 names", Build(wide),
                     {chapter, con, "evil\\xE2\\x80\\xAEtxt.exe"}, RC_OK, {},
                     {{chapter, "chapter"}, {con, "con"}, {bidi, "bidi"}}});

    // A Unicode Path field made for the stored name names the entry; one
    // made for another name is passed by; a local header whose own field
    // names another file than the central one is refused.
    const std::string evil = "EVIL.BAT", shown = "README.TXT";
    Entry both = {shown, "payload"};
    both.centralExtra = both.localExtra = UnicodePathField(evil, shown);
    Entry centralOnly = {shown, "payload"};
    centralOnly.centralExtra = UnicodePathField(evil, shown);
    Entry stale = {shown, "payload"};
    stale.centralExtra = stale.localExtra = UnicodePathField(evil, "OTHER.TXT");
    Entry oldVersion = {shown, "payload"};
    oldVersion.centralExtra = UnicodePathField(evil, shown, 2);
    Entry split = {shown, "payload"};
    split.centralExtra = UnicodePathField(evil, shown);
    split.localExtra = UnicodePathField("SETUP.EXE", shown);
    Entry umlaut = {"R\x84" "DME.TXT", "payload"};
    umlaut.centralExtra = umlaut.localExtra = UnicodePathField(
        "R\xC3\xA4"
        "DME.TXT",
        "R\x84"
        "DME.TXT");
    cases.push_back({"a Unicode Path field in both headers", Build({both}), {evil}, RC_OK, {},
                     {{evil, "payload"}}});
    cases.push_back({"a Unicode Path field in the central header only",
                     Build({centralOnly}),
                     {evil},
                     RC_OK,
                     {},
                     {{evil, "payload"}}});
    cases.push_back({"a Unicode Path field made for another name",
                     Build({stale}),
                     {shown},
                     RC_OK,
                     {},
                     {{shown, "payload"}}});
    cases.push_back({"a Unicode Path field of another version",
                     Build({oldVersion}),
                     {shown},
                     RC_OK,
                     {},
                     {{shown, "payload"}}});
    cases.push_back({"a local Unicode Path field naming another file",
                     Build({split}),
                     {evil},
                     RC_BAD_ARCHIVE,
                     refused,
                     {}});
    cases.push_back({"a Unicode Path field for a code-page name",
                     Build({umlaut}),
                     {"R\xC3\xA4"
                      "DME.TXT"},
                     RC_OK,
                     {},
                     {{"R\xC3\xA4"
                       "DME.TXT",
                       "payload"}}});

    // A certificate entry over what is no signature hides nothing.
    cases.push_back(
        {"a certificate entry over the last archive, holding no signature",
         CertificateEntryOverArchive({{"EARLIER.TXT", "earlier"}}, {{"LAST.TXT", "last"}}),
         {"LAST.TXT"},
         RC_OK,
         {},
         {{"LAST.TXT", "last"}}});
    return cases;
}

// Every file below dir, by its path relative to dir.
Files FilesBelow(const std::string& dir) {
    Files files;
    FILE* pipe = popen(("cd '" + dir + "' 2>/dev/null && find . -type f").c_str(), "r");
    char line[4096];
    while (pipe && fgets(line, sizeof line, pipe)) {
        std::string path(line + 2);
        path.pop_back();
        files[path] = ReadAll(dir + "/" + path);
    }
    if (pipe) pclose(pipe);
    return files;
}

// The names in the lines of unspool list: a line that does not start with
// the tab is a name, padded up to the tab when the size follows it.
std::vector<std::string> ListedNames(const std::string& out) {
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '\t') continue;
        size_t tab = line.find('\t');
        std::string name = line.substr(0, tab);
        if (tab != std::string::npos) name.erase(name.find_last_not_of(' ') + 1);
        names.push_back(name);
    }
    return names;
}

class Crafted : public Extraction, public ::testing::WithParamInterface<CraftedCase> {};

TEST_P(Crafted, IsExtractedAsListedOrRefused) {
    const CraftedCase& c = GetParam();
    WriteAll(archive, c.file);
    state.archiveSize = (int32_t)c.file.size();
    ASSERT_EQ(ScanArchive(), RC_OK) << "the directory itself is sound";
    EXPECT_EQ(ExtractIntoDest(), c.result);
    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_EQ(FilesBelow(dest), c.files);

    ToolRun list = Unspool("list " + archive);
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(ListedNames(list.out), c.listed);
    std::string out = root + "/tool";
    ToolRun extract = Unspool("extract --boxes " + archive + " " + out + " </dev/null");
    size_t at = 0;
    for (const std::string& box : c.boxes) {
        at = extract.err.find(box + "\n", at);
        EXPECT_NE(at, std::string::npos) << box << " in " << extract.err;
    }
    EXPECT_EQ(extract.code, c.boxes.empty() ? 0 : 1) << extract.err;
    EXPECT_EQ(FilesBelow(out), c.files);
    ToolRun check = Unspool("check " + archive);
    EXPECT_EQ(check.code, c.boxes.empty() ? 0 : 1) << check.out << check.err;
}

INSTANTIATE_TEST_SUITE_P(, Crafted, ::testing::ValuesIn(Cases()));

// An end record that counts fewer entries than its directory holds: the
// walk warns, Extract stops with the archive warning before any entry, and
// the tool's list, extract and check all fail on it.
TEST_F(Extraction, FewerEntriesCountedThanTheDirectoryHoldsIsTheArchiveWarning) {
    std::string file = Build({{"A.TXT", "alpha"}, {"B.TXT", "beta"}, {"C.TXT", "gamma"}});
    Set16(file, file.size() - 22 + 8, 2);
    Set16(file, file.size() - 22 + 10, 2);
    WriteAll(archive, file);
    state.archiveSize = (int32_t)file.size();
    EXPECT_EQ(ScanArchive(), RC_BAD_ARCHIVE);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{WALK_WARNING});
    hostUi.boxes.clear();
    EXPECT_EQ(ExtractIntoDest(), RC_BAD_ARCHIVE);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{WALK_WARNING});
    EXPECT_TRUE(FilesBelow(dest).empty());

    ToolRun list = Unspool("list " + archive);
    EXPECT_EQ(list.code, 1);
    EXPECT_NE(list.err, "");
    std::string out = root + "/tool";
    EXPECT_EQ(Unspool("extract " + archive + " " + out + " </dev/null").code, 1);
    EXPECT_TRUE(FilesBelow(out).empty());
    EXPECT_EQ(Unspool("check " + archive).code, 1);
}

class CraftedLimits : public Extraction {};

TEST_F(CraftedLimits, NoRoomForTheEntriesBoundsStopsWithTheAllocationWarning) {
    Pack({{"A.TXT", "alpha"}});
    HostResetAllocations();
    HostFailAllocation(1);
    EXPECT_EQ(ExtractIntoDest(), RC_NO_MEMORY);
    HostFailAllocation(0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error allocating unzip buffers"});
    EXPECT_TRUE(FilesBelow(dest).empty());
    EXPECT_EQ(HostAllocations().live, 0) << "every block taken is given back";
}

}  // namespace
