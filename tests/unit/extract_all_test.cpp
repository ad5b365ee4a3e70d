// The extraction driver over whole archives: every kind of entry written
// back byte for byte with its date, the bad-CRC warning that goes on, and
// every stop with its message and nothing touched after it.
#include <algorithm>
#include <cerrno>

#include "zip_fixture.h"

using namespace zipfix;

namespace {

class ExtractAllTest : public Extraction {};

TEST_F(ExtractAllTest, WritesATreeByteForByteWithItsDates) {
    std::vector<Entry> entries = {
        {"STORED.TXT", "stored text\r\nline two\n"},
        {"DEFLATE.TXT", std::string(5000, 'x') + "tail", 8},
        {"EMPTY.TXT", ""},
        {"EXACT.BIN", Noise(2048, 2)},
        {"ONEMORE.BIN", Noise(2049, 3)},
        {"DEEP/A/B/WINDOWS.BIN", Noise(5 * 32768 + 123, 4), 8},
        {"MIXED\\SEP/NAME.TXT", "both separators", 8},
        {"DEEP\\A\\STORED2.BIN", Noise(70000, 5)},
    };
    entries[1].modDate = (30 << 9) | (1 << 5) | 2;   // 2010-01-02
    entries[1].modTime = (23 << 11) | (59 << 5) | 29;
    Pack(entries);
    EXPECT_EQ(ExtractIntoDest(), RC_OK);
    EXPECT_TRUE(hostUi.boxes.empty());
    for (const Entry& e : entries) {
        std::string path = dest + "/" + e.name;
        for (char& c : path) if (c == '\\') c = '/';
        EXPECT_EQ(ReadAll(path), e.data) << e.name;
        EXPECT_EQ(ModTime(path), DosTime(e.modDate, e.modTime)) << e.name;
    }
    EXPECT_EQ(FullBars(), (int)entries.size()) << "every entry's bar ends full, the empty one too";
}

// As on Windows, a date or time that names no moment leaves the file with
// the time it was written at; a 29th of February is taken in any year.
TEST_F(ExtractAllTest, DatesThatNameNoMomentLeaveTheWriteTime) {
    struct DateCase { const char* name; uint16_t date, time; bool stamped; };
    const DateCase cases[] = {
        {"LAST.TXT", (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, true},
        {"LEAP.TXT", (1 << 9) | (2 << 5) | 29, 0, true},   // 1981: March 1st
        {"ZERO.TXT", 0, 0, false},
        {"MONTH13.TXT", (1 << 9) | (13 << 5) | 1, 0, false},
        {"DAY0.TXT", (1 << 9) | (1 << 5), 0, false},
        {"APRIL31.TXT", (1 << 9) | (4 << 5) | 31, 0, false},
        {"FEB30.TXT", (1 << 9) | (2 << 5) | 30, 0, false},
        {"HOUR24.TXT", (1 << 9) | (1 << 5) | 1, 24 << 11, false},
        {"MINUTE60.TXT", (1 << 9) | (1 << 5) | 1, 60 << 5, false},
        {"SECOND60.TXT", (1 << 9) | (1 << 5) | 1, 30, false},
    };
    std::vector<Entry> entries;
    for (const DateCase& c : cases) {
        entries.push_back({c.name, "dated"});
        entries.back().modDate = c.date;
        entries.back().modTime = c.time;
    }
    Pack(entries);
    time_t before = time(nullptr);
    EXPECT_EQ(ExtractIntoDest(), RC_OK);
    for (const DateCase& c : cases) {
        time_t written = ModTime(dest + "/" + c.name);
        if (c.stamped) EXPECT_EQ(written, DosTime(c.date, c.time)) << c.name;
        else EXPECT_GE(written, before) << c.name;
    }
}

TEST_F(ExtractAllTest, MkdirIsSkippedForThePrefixesOfTheDirectoryTheEntryBeforeWentInto) {
    Pack({{"A/B/X.TXT", "x"}, {"A/B/Y.TXT", "y"}, {"A/C/Z.TXT", "z"}, {"TOP.TXT", "t"},
          {"A/C/W.TXT", "w"}});
    std::vector<std::string> chain;   // the prefixes down to A\B, as the first entry makes them
    std::string prefix;
    for (const std::string& part :
         {std::string("C:"), DosPath(dest).substr(3) + "\\A", std::string("B")}) {
        for (size_t start = 0, end; start <= part.size(); start = end + 1) {
            end = part.find('\\', start);
            if (end == std::string::npos) end = part.size();
            prefix += (prefix.empty() ? "" : "\\") + part.substr(start, end - start);
            chain.push_back(prefix);
        }
    }
    std::vector<std::string> expected = chain;
    expected.push_back(DosPath(dest) + "\\A\\C");   // only what the third entry adds
    for (int extraction = 0; extraction < 2; ++extraction) {
        hostUi.mkdirCalls.clear();
        EXPECT_EQ(ExtractIntoDest(), RC_OK);
        EXPECT_EQ(hostUi.mkdirCalls, expected) << "extraction " << extraction;
        EXPECT_EQ(ReadAll(dest + "/A/C/W.TXT"), "w");
        // A new Extract knows nothing yet: a tree removed in between is made again.
        ASSERT_EQ(system(("rm -rf '" + dest + "/A'").c_str()), 0);
    }
}

// Folders met again after others are not made again; past the chains an
// extraction remembers, one forgotten is made again and its entries still
// land in it.
TEST_F(ExtractAllTest, FoldersMetAgainAreNotMadeAgain) {
    Pack({{"A/X.TXT", "x"}, {"B/Y.TXT", "y"}, {"A/Z.TXT", "z"}, {"B/W.TXT", "w"}});
    EXPECT_EQ(ExtractIntoDest(), RC_OK);
    for (const char* folder : {"\\A", "\\B"})
        EXPECT_EQ(
            std::count(hostUi.mkdirCalls.begin(), hostUi.mkdirCalls.end(), DosPath(dest) + folder),
            1)
            << folder;
    EXPECT_EQ(ReadAll(dest + "/A/Z.TXT"), "z");

    std::vector<Entry> entries;
    for (int round = 0; round < 2; ++round)
        for (int folder = 0; folder <= KNOWN_DIRECTORIES; ++folder)
            entries.push_back({"F" + std::to_string(folder) + "/R" + std::to_string(round), "r"});
    Pack(entries);
    ASSERT_EQ(system(("rm -rf '" + dest + "'/*").c_str()), 0);
    EXPECT_EQ(ExtractIntoDest(), RC_OK);
    for (const Entry& e : entries) EXPECT_EQ(ReadAll(dest + "/" + e.name), "r") << e.name;
}

TEST_F(ExtractAllTest, BadCrcWarnsAndGoesOn) {
    Entry bad = {"B.TXT", "second", 8};
    bad.badCrc = true;
    Pack({{"A.TXT", "first"}, bad, {"C.TXT", "third"}});
    EXPECT_EQ(ExtractIntoDest(), RC_OK);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"B.TXT:  Bad CRC"});
    EXPECT_EQ(ReadAll(dest + "/A.TXT"), "first");
    EXPECT_EQ(ReadAll(dest + "/B.TXT"), "second");
    EXPECT_EQ(ReadAll(dest + "/C.TXT"), "third");
    // The warning took the progress window down and brought a new one up.
    ASSERT_EQ(hostUi.dialogs.size(), 2u);
    EXPECT_TRUE(hostUi.dialogs[0].ended);
    EXPECT_EQ(hostUi.dialogs[1].name, "PERCENTDIALOG");
}

TEST_F(ExtractAllTest, FullDiskInTheSecondEntryStopsAndTheNextExtractStartsClean) {
    std::string first = Noise(3000, 6), second = Noise(9000, 7), third = "third";
    Pack({{"A.BIN", first}, {"B.BIN", second, 8}, {"C.TXT", third}});
    HostLimitWrites((long)first.size() + 2048);   // room for one piece of B.BIN
    EXPECT_EQ(ExtractIntoDest(), RC_WRITE_FAILED);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
        "An error occurred while\nextracting B.BIN.\nUnable to continue."});
    EXPECT_EQ(ReadAll(dest + "/A.BIN"), first);
    EXPECT_EQ(ReadAll(dest + "/B.BIN").size(), 2048u);
    EXPECT_FALSE(Exists(dest + "/C.TXT"));

    HostLimitWrites(-1);
    HostResetUi();
    ASSERT_EQ(ScanArchive(), RC_OK);
    EXPECT_EQ(ExtractIntoDest(), RC_OK);   // Yes to both overwrite questions
    EXPECT_EQ(hostUi.boxes.size(), 2u);
    EXPECT_EQ(ReadAll(dest + "/B.BIN"), second);
    EXPECT_EQ(ReadAll(dest + "/C.TXT"), third);
}

// An entry that stops the extraction: its message names it, and neither it
// (where the name is refused) nor any later entry leaves anything behind.
struct StopCase {
    const char* what;
    Entry entry;
    ResultCode result;
    const char* named;      // the name the message gives
    bool fileLeft;          // the failing entry's own file exists afterwards
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

class ExtractAllStops : public Extraction, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ExtractAllStops, WithTheMessageAndNothingAfter) {
    const StopCase& c = GetParam();
    Pack({{"FIRST.TXT", "one"}, c.entry, {"LAST.TXT", "three"}});
    EXPECT_EQ(ExtractIntoDest(), c.result) << c.what;
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{std::string("An error occurred while\nextracting ") +
                                       c.named + ".\nUnable to continue."});
    EXPECT_EQ(ReadAll(dest + "/FIRST.TXT"), "one");
    std::string left = c.fileLeft ? std::string("./dest/") + c.named + "\n" : "";
    EXPECT_EQ(Tree(), ".\n./SFX.EXE\n./dest\n" + left + "./dest/FIRST.TXT\n") << c.what;
}

Entry WithMethod(uint16_t method) { Entry e = {"BAD.TXT", "data"}; e.method = method; return e; }
Entry WithLocalSignature() {
    Entry e = {"CENTRAL.TXT", "data"};
    e.localSignature = 0x04034B51;
    e.hasLocalName = true;
    e.localName = "LOCAL.TXT";
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    , ExtractAllStops,
    ::testing::Values(
        StopCase{"method 12", WithMethod(12), RC_BAD_METHOD, "BAD.TXT", true},
        StopCase{"bad local signature", WithLocalSignature(), RC_BAD_ARCHIVE, "CENTRAL.TXT", false},
        StopCase{"parent", {"../X.TXT", "x"}, RC_CREATE_FAILED, "../X.TXT", false},
        StopCase{"parent deeper",
                 {"A/../../UP/X.TXT", "x"},
                 RC_CREATE_FAILED,
                 "A/../../UP/X.TXT",
                 false},
        StopCase{"backslash root", {"\\X.TXT", "x"}, RC_CREATE_FAILED, "\\X.TXT", false},
        StopCase{"slash root", {"/X.TXT", "x"}, RC_CREATE_FAILED, "/X.TXT", false},
        StopCase{"drive", {"C:X.TXT", "x"}, RC_CREATE_FAILED, "C:X.TXT", false},
        StopCase{"device", {"nul.txt", "x"}, RC_CREATE_FAILED, "nul.txt", false},
        StopCase{"device directory",
                 {"SUB/COM1/X.TXT", "x"},
                 RC_CREATE_FAILED,
                 "SUB/COM1/X.TXT",
                 false}));

TEST_F(ExtractAllTest, TheLocalDateWins) {
    Entry e = {"DATA.TXT", "data"};
    e.centralModDate = (30 << 9) | (1 << 5) | 2;   // 2010-01-02
    Pack({e});
    EXPECT_EQ(ExtractIntoDest(), RC_OK);
    EXPECT_EQ(ModTime(dest + "/DATA.TXT"), DosTime(e.modDate, e.modTime));
}

TEST_F(ExtractAllTest, DataDescriptorEntriesTakeTheCentralValues) {
    std::string data = Noise(10000, 8);
    Entry stored = {"STORED.BIN", data, 0, 8};
    Entry deflated = {"DEFLATED.BIN", data, 8, 8};
    Pack({stored, deflated});
    EXPECT_EQ(ExtractIntoDest(), RC_OK);
    EXPECT_TRUE(hostUi.boxes.empty());
    EXPECT_EQ(ReadAll(dest + "/STORED.BIN"), data);
    EXPECT_EQ(ReadAll(dest + "/DEFLATED.BIN"), data);
    EXPECT_EQ(hostUi.labels[0].text, "10000");   // the size label
}

TEST_F(ExtractAllTest, DirectoryEntriesMakeTheirDirectoriesAndGoOn) {
    Pack({{"DOCS/", ""}, {"A\\B\\", ""}, {"DOCS/README.TXT", "read me"}});
    EXPECT_EQ(ExtractIntoDest(), RC_OK);
    EXPECT_TRUE(hostUi.boxes.empty());
    EXPECT_TRUE(Exists(dest + "/A/B"));
    EXPECT_EQ(ReadAll(dest + "/DOCS/README.TXT"), "read me");
    EXPECT_EQ(FullBars(), 3) << "a directory entry's bar shows it done";
    // Again: only the file is asked about, not the directories.
    HostResetUi();
    hostUi.answers = {IDNO};
    EXPECT_EQ(ExtractIntoDest(), RC_OK);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
        "DOCS/README.TXT already exists in the destination \ndirectory.  Overwrite?"});
}

TEST_F(ExtractAllTest, ADirectoryEntryBlockedByAFileStops) {
    WriteAll(dest + "/DOCS", "a file");
    Pack({{"DOCS/", ""}, {"NEXT.TXT", "next"}});
    EXPECT_EQ(ExtractIntoDest(), RC_CREATE_FAILED);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
        "An error occurred while\nextracting DOCS/.\nUnable to continue."});
    EXPECT_EQ(ReadAll(dest + "/DOCS"), "a file");
    EXPECT_FALSE(Exists(dest + "/NEXT.TXT"));
}

TEST_F(ExtractAllTest, TheOverwriteQuestionKeepsOrReplaces) {
    Pack({{"KEEP.TXT", "new keep"}, {"SUB/OVER.TXT", "new over"}});
    WriteAll(dest + "/KEEP.TXT", "old keep");
    ASSERT_EQ(mkdir((dest + "/SUB").c_str(), 0777), 0);
    WriteAll(dest + "/SUB/OVER.TXT", "old over");
    time_t keptTime = ModTime(dest + "/KEEP.TXT");
    hostUi.answers = {IDNO, IDYES};
    EXPECT_EQ(ExtractIntoDest(), RC_OK);
    ASSERT_EQ(hostUi.boxes.size(), 2u);
    EXPECT_EQ(hostUi.boxes[0].text,
              "KEEP.TXT already exists in the destination \ndirectory.  Overwrite?");
    EXPECT_EQ(hostUi.boxes[0].caption, "Halvard Unspool");
    EXPECT_EQ(hostUi.boxes[0].style, (UINT)(MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ(hostUi.boxes[0].owner, state.mainWindow);
    EXPECT_EQ(ReadAll(dest + "/KEEP.TXT"), "old keep");
    EXPECT_EQ(ModTime(dest + "/KEEP.TXT"), keptTime);
    EXPECT_EQ(ReadAll(dest + "/SUB/OVER.TXT"), "new over");
    EXPECT_EQ(hostUi.dialogs.size(), 1u) << "the progress window stays up for the question";
}

TEST_F(ExtractAllTest, ANameTooLongIsRefusedWithTheMessageCutToFit) {
    std::string longName(1025, 'N');
    std::string deepName = std::string(300, 'D') + "/" + std::string(20, 'E') + "/F.TXT";
    for (const std::string& name : {longName, std::string(330, 'M'), deepName}) {
        HostResetUi();
        Pack({{name, "data"}});
        EXPECT_EQ(ExtractIntoDest(), RC_CREATE_FAILED);
        ASSERT_EQ(hostUi.boxes.size(), 1u);
        const std::string& text = hostUi.boxes[0].text;
        EXPECT_LT(text.size(), (size_t)MESSAGE_TEXT_SIZE);
        EXPECT_EQ(text.substr(0, 34), "An error occurred while\nextracting");
        EXPECT_EQ(text.substr(text.size() - 21), ".\nUnable to continue.");
        EXPECT_EQ(Tree().find("./dest/"), std::string::npos) << "nothing was made";
    }
}

TEST_F(ExtractAllTest, AnArchiveThatChangedSinceTheWalkStopsWithTheArchiveWarning) {
    Pack({{"A.TXT", "a"}, {"B.TXT", "b"}});
    std::string bytes = ReadAll(archive);
    size_t second = bytes.rfind("PK\x01\x02");
    bytes[second + 3] = 9;   // the second central header's signature
    WriteAll(archive, bytes);
    EXPECT_EQ(ExtractIntoDest(), RC_BAD_ARCHIVE);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error in zipfile.\nUnable to process."});
    EXPECT_EQ(ReadAll(dest + "/A.TXT"), "a");

    HostResetUi();
    unlink(archive.c_str());
    EXPECT_EQ(ExtractIntoDest(), RC_OPEN_FAILED);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error in zipfile.\nUnable to process."});
}

TEST_F(ExtractAllTest, NoEndRecordExtractsNothingAndSaysNothing) {
    EXPECT_EQ(ExtractIntoDest(), RC_OK);
    EXPECT_TRUE(hostUi.boxes.empty());
    EXPECT_EQ(Tree(), ".\n./dest\n");
}

// What the outcome channel told, entry by entry: the reader the tool and
// the tests set, which the dialogs leave unset.
struct Told {
    uint16_t index;
    std::string name;   // "" when no header of the entry was read
    ResultCode result;
    EntryFate fate;
    EntryRefusal refusal;
    int systemError;
    bool operator==(const Told& o) const {
        return index == o.index && name == o.name && result == o.result && fate == o.fate &&
               refusal == o.refusal && systemError == o.systemError;
    }
};
std::vector<Told> told;
void Tell(const EntryOutcome& o) {
    told.push_back({o.index, o.name ? o.name : "", o.result, o.fate, o.refusal, o.systemError});
}
void PrintTo(const Told& t, std::ostream* os) {
    *os << t.index << " " << t.name << " rc " << t.result << " fate " << (int)t.fate << " refusal "
        << (int)t.refusal << " errno " << t.systemError;
}

class Outcomes : public Extraction {
protected:
    void SetUp() override {
        Extraction::SetUp();
        told.clear();
        state.outcomeReader = Tell;
    }
};

// Each entry that the extraction reaches is told once, with its fate and
// why; the counts come from these alone, never from the boxes.
TEST_F(Outcomes, EachEntryIsToldOnceWithItsFateAndWhy) {
    Entry bad = {"BAD.TXT", "bad"};
    bad.badCrc = true;
    Pack({{"A.TXT", "a"}, {"DIR/", ""}, bad, {"KEPT.TXT", "k"}, {"../UP.TXT", "up"},
          {"NEVER.TXT", "n"}});
    WriteAll(dest + "/KEPT.TXT", "mine");
    hostUi.answers = {IDOK, IDNO};   // the bad CRC's warning, then No to the question
    EXPECT_EQ(ExtractIntoDest(), RC_CREATE_FAILED);
    EXPECT_EQ(told, (std::vector<Told>{
        {0, "A.TXT", RC_OK, FATE_WRITTEN, REFUSED_NOT, 0},
        {1, "DIR/", RC_OK, FATE_WRITTEN, REFUSED_NOT, 0},
        {2, "BAD.TXT", RC_BAD_CRC, FATE_FAILED, REFUSED_NOT, 0},
        {3, "KEPT.TXT", RC_OK, FATE_KEPT, REFUSED_NOT, 0},
        {4, "../UP.TXT", RC_CREATE_FAILED, FATE_REFUSED, REFUSED_NAME, 0},
    }));
    EXPECT_EQ(ReadAll(dest + "/KEPT.TXT"), "mine");
}

// A write that comes up short names no system error (errno would be
// stale); one the system refuses names the system's.
TEST_F(Outcomes, AShortWriteIsToldAsSuchAndAFailedOneWithTheSystemsError) {
    std::string data = Noise(9000, 9);
    Pack({{"BIG.BIN", data}});
    struct { bool whole; int systemError; } cases[] = {{false, 0}, {true, ENOSPC}};
    for (const auto& c : cases) {
        told.clear();
        remove((dest + "/BIG.BIN").c_str());
        errno = ENOENT;   // what a stale errno would say
        HostLimitWrites(4096, c.whole);
        EXPECT_EQ(ExtractIntoDest(), RC_WRITE_FAILED);
        HostLimitWrites(-1);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0],
                  (Told{0, "BIG.BIN", RC_WRITE_FAILED, FATE_FAILED, REFUSED_NOT, c.systemError}));
    }
}

// Headers that disagree stop the walk with the archive warning and are
// told as refused by that rule; a directory that cannot be read on is told
// without a name.
TEST_F(Outcomes, RefusedHeadersAndAnUnreadableDirectoryAreTold) {
    Entry other = {"CENTRAL.TXT", "data"};
    other.hasLocalName = true;
    other.localName = "LOCAL.TXT";
    Pack({{"A.TXT", "a"}, other});
    EXPECT_EQ(ExtractIntoDest(), RC_BAD_ARCHIVE);
    EXPECT_EQ(told.back(),
              (Told{1, "CENTRAL.TXT", RC_BAD_ARCHIVE, FATE_REFUSED, REFUSED_HEADERS_DIFFER, 0}));

    told.clear();
    Pack({{"A.TXT", "a"}, {"B.TXT", "b"}});
    state.endRecord.totalEntries = 3;   // one more than the directory holds
    ExtractIntoDest();
    EXPECT_EQ(told.back(), (Told{2, "", RC_BAD_ARCHIVE, FATE_FAILED, REFUSED_NOT, 0}));
}

}  // namespace
