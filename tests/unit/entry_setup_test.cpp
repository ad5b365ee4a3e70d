// Entry set-up on its own: where the entry's data are found in the file,
// what the progress labels show, which names are refused, and the question
// before an existing name is replaced.
#include <climits>
#include <sys/wait.h>

#include "zip_fixture.h"

using namespace zipfix;

namespace {

class EntrySetup : public Extraction {
protected:
    // Puts data at file position `position` (the file cut to fileSize bytes
    // when that is given) and describes it as a stored entry OUT.BIN whose
    // local header carries the given name and extra lengths.
    void PlaceData(uint32_t position, const std::string& data, uint16_t nameLength,
                   uint16_t extraLength, size_t fileSize = 0) {
        std::string file(position, '\xEE');
        file += data;
        if (fileSize) file.resize(fileSize);
        WriteAll(archive, file);
        state.centralHeader.localHeaderOffset = position - 30 - nameLength - extraLength;
        state.localHeader.nameLength = nameLength;
        state.localHeader.extraLength = extraLength;
        state.localHeader.method = 0;
        state.localHeader.crc32 = Crc(data);
        state.localHeader.compressedSize = (uint32_t)data.size();
        state.localHeader.uncompressedSize = (uint32_t)data.size();
        lstrcpy(state.entryName, "OUT.BIN");
    }

    ResultCode Extract() {
        EXPECT_EQ(chdir(dest.c_str()), 0);
        lstrcpy(state.destDir, (DosPath(dest) + "\\").c_str());
        EXPECT_EQ(OpenArchiveHandle(state.archivePath), RC_OK);
        EntryOutcome outcome = CurrentEntryOutcome(0, RC_OK, FATE_FAILED);
        ResultCode result = ExtractEntry(&outcome);
        _close(state.archiveHandle);
        return result;
    }
};

struct PositionCase { uint32_t position; uint16_t nameLength, extraLength; };
void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << "at " << c.position << " name " << c.nameLength << " extra " << c.extraLength;
}

class DataPosition : public EntrySetup, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(DataPosition, TheEntryIsReadFromItsFirstDataByte) {
    std::string data = Noise(5000, GetParam().position);
    PlaceData(GetParam().position, data, GetParam().nameLength, GetParam().extraLength);
    EXPECT_EQ(Extract(), RC_OK);
    EXPECT_EQ(ReadAll(dest + "/OUT.BIN"), data);
}

INSTANTIATE_TEST_SUITE_P(, DataPosition, ::testing::Values(
    PositionCase{2052, 7, 0},          // fifth byte of the block at 2048
    PositionCase{4096, 7, 0},          // a block's first byte
    PositionCase{2048, 0, 2018},
    PositionCase{43008, 7, 40000},     // an extra length read as signed would go back
    PositionCase{2047 + 65535 + 65535 + 30, 65535, 65535}));

TEST_F(EntrySetup, APositionOf2To31IsABadArchive) {
    PlaceData(0, "x", 7, 0);
    state.centralHeader.localHeaderOffset = 0x80000000u - 30 - 7;
    EXPECT_EQ(Extract(), RC_BAD_ARCHIVE);
    EXPECT_TRUE(hostUi.labels.empty());
    EXPECT_FALSE(Exists(dest + "/OUT.BIN"));
}

TEST_F(EntrySetup, AFirstBlockShortOfTheDataIsAReadFailure) {
    for (uint32_t position : {2200u, 4100u}) {   // the file ends at 2100
        PlaceData(position, "", 7, 0, 2100);
        EXPECT_EQ(Extract(), RC_READ_FAILED) << position;
        EXPECT_TRUE(hostUi.labels.empty());
        EXPECT_FALSE(Exists(dest + "/OUT.BIN"));
    }
}

TEST_F(EntrySetup, TheLabelsShowTheSizeAndTheNamesLastComponent) {
    struct { const char* name; const char* label; } cases[] = {
        {"README.TXT", "README.TXT"},
        {"DOCS/README.TXT", "README.TXT"},
        {"A\\B\\", "B"},
        {"//", "//"},
    };
    for (const auto& c : cases) {
        HostResetUi();
        PlaceData(2052, "12345", 7, 0);
        lstrcpy(state.entryName, c.name);
        Extract();
        ASSERT_EQ(hostUi.labels.size(), 2u) << c.name;
        EXPECT_EQ(hostUi.labels[0].id, IDC_ENTRY_SIZE);
        EXPECT_EQ(hostUi.labels[0].text, "5");
        EXPECT_EQ(hostUi.labels[1].id, IDC_ENTRY_NAME);
        EXPECT_EQ(hostUi.labels[1].text, c.label) << c.name;
        EXPECT_EQ(hostUi.updates, 1);
    }
}

TEST_F(EntrySetup, AnExistingDirectoryIsAskedAboutAndCannotBeReplaced) {
    PlaceData(2052, "data", 7, 0);
    ASSERT_EQ(mkdir((dest + "/OUT.BIN").c_str(), 0777), 0);
    EXPECT_EQ(Extract(), RC_CREATE_FAILED);
    EXPECT_EQ(hostUi.boxes.size(), 1u);
}

// The result of running this test binary again, for one test, as the
// unprivileged user nobody, from the root directory; its output in *out.
int RunAsNobody(const std::string& test, std::string* out) {
    char self[PATH_MAX] = {0};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    std::string command =
        std::string("cd / && setpriv --reuid=65534 --regid=65534 --clear-groups '") + self +
        "' --gtest_filter=" + test + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out->append(chunk, got);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Yes to replacing a read-only file: it cannot be created, and stays as it
// was. Root may write any file, so under root the test runs again as nobody
// (the scratch folders under /tmp are then that user's own).
TEST_F(EntrySetup, AReadOnlyFileAndYesCannotBeReplaced) {
    if (geteuid() == 0) {
        std::string out;
        EXPECT_EQ(RunAsNobody("EntrySetup.AReadOnlyFileAndYesCannotBeReplaced", &out), 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    PlaceData(2052, "new data", 7, 0);
    WriteAll(dest + "/OUT.BIN", "old");
    ASSERT_EQ(chmod((dest + "/OUT.BIN").c_str(), 0444), 0);
    hostUi.answers = {IDYES};
    EXPECT_EQ(Extract(), RC_CREATE_FAILED);
    EXPECT_EQ(hostUi.boxes.size(), 1u) << "the question was asked";
    EXPECT_EQ(ReadAll(dest + "/OUT.BIN"), "old");
}

}  // namespace
