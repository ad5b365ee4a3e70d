// The backward search for the end record and its checks, including the
// search going on past signatures that fail them.
#include <gtest/gtest.h>

#include "archive_fixture.h"

namespace {

struct SearchCase {
    std::string what;
    Bytes file;
    int32_t found;        // FindEndRecord: the first signature met, 0: none
    int result;           // ReadEndRecord; -1: not looked at
    int32_t recordPos;    // endRecordPos after ReadEndRecord
};

const int NOT_CHECKED = -1;

FixtureZip OneEntry(const std::string& data = "hello") {
    FixtureZip zip;
    zip.entries.push_back({"A.TXT", data});
    return zip;
}

int32_t Size(const Bytes& b) { return (int32_t)b.size(); }

// stub bytes, then pattern, then more stub bytes
Bytes Around(const Bytes& pattern, size_t before, size_t after) {
    Bytes file = StubImage(before);
    Append(file, pattern);
    Bytes tail = StubImage(after + 2);
    file.insert(file.end(), tail.begin() + 2, tail.end());
    return file;
}

// The 18 bytes after a signature: disk, directory size and offset.
Bytes EndFields(uint16_t disk, uint32_t size, uint32_t offset) {
    Bytes b;
    Put16(b, disk); Put16(b, disk); Put16(b, 0); Put16(b, 0);
    Put32(b, size); Put32(b, offset); Put16(b, 0);
    return b;
}

// The head of a WIN_CERTIFICATE: length, revision, type (2: PKCS signed data).
struct CertificateHead {
    int32_t length;   // -1: the table's size
    uint16_t revision, type;
};
const CertificateHead SIGNATURE = {-1, 0x0200, 2};

// sfx signed as Authenticode signing leaves it: its PE header (at 0x80 in
// the stand-in stub) names a certificate table of tableSize bytes behind
// the archive, which starts with head and holds at `at` a record of no
// entries that passes every check, as crafted bytes in a certificate or a
// blob added after signing can.
Bytes Signed(Bytes sfx, size_t tableSize, size_t at, CertificateHead head = SIGNATURE) {
    Bytes header;
    Put32(header, 0x00004550);
    Append(header, Bytes(20, 0));
    Put16(header, 0x10B);
    Append(header, Bytes(94 + 32, 0));
    Put32(header, (uint32_t)sfx.size());
    Put32(header, (uint32_t)tableSize);
    std::copy(header.begin(), header.end(), sfx.begin() + 0x80);
    sfx[0x3C] = 0x80; sfx[0x3D] = sfx[0x3E] = sfx[0x3F] = 0;
    Bytes table = StubImage(tableSize);
    Bytes record{0x50, 0x4B, 0x05, 0x06};
    Append(record, EndFields(0, 0, (uint32_t)(sfx.size() + at)));
    std::copy(record.begin(), record.end(), table.begin() + at);
    Bytes certificate;
    Put32(certificate, head.length < 0 ? (uint32_t)tableSize : (uint32_t)head.length);
    Put16(certificate, head.revision);
    Put16(certificate, head.type);
    std::copy(certificate.begin(), certificate.end(), table.begin());
    Append(sfx, table);
    return sfx;
}

std::vector<SearchCase> Cases() {
    std::vector<SearchCase> cases;
    Bytes plain = BuildSfx(OneEntry());
    cases.push_back({"no comment: first window, archiveSize - 22", plain, Size(plain) - 22, RC_OK,
                     Size(plain) - 22});

    FixtureZip longComment = OneEntry();
    longComment.comment = std::string(65535, 'c');
    Bytes farthest = BuildSfx(longComment);
    int32_t farPos = Size(farthest) - 22 - 65535;
    cases.push_back(
        {"65,535-byte comment: found in the last window", farthest, farPos, RC_OK, farPos});

    Bytes edge = plain;
    Append(edge, Bytes(66018 - 22, 'j'));
    cases.push_back({"record 66,018 bytes before the end is still searched", edge,
                     Size(edge) - 66018, RC_OK, Size(edge) - 66018});
    Bytes beyond = edge;
    beyond.push_back('j');
    cases.push_back({"one byte further is not", beyond, 0, RC_BAD_ARCHIVE, 0});

    cases.push_back({"0x50 0x50 0x4B 0x05 is found at the second 0x50",
                     Around({0x50, 0x50, 0x4B, 0x05}, 600, 300), 601, NOT_CHECKED, 0});
    cases.push_back({"0x50 0x4B 0x50 0x4B 0x05 is found at the second 0x50",
                     Around({0x50, 0x4B, 0x50, 0x4B, 0x05}, 600, 300), 602, NOT_CHECKED, 0});
    cases.push_back({"a signature at the end of a window's reach",
                     Around({0x50, 0x4B, 0x05}, 1000, 12), 1000, NOT_CHECKED, 0});

    FixtureZip tiny = OneEntry("x");
    tiny.base = 10;
    Bytes shortFile = StubImage(10);
    Append(shortFile, BuildZip(tiny));
    cases.push_back({"a file shorter than 518 bytes is searched from 0", shortFile,
                     Size(shortFile) - 22, RC_OK, Size(shortFile) - 22});

    Bytes bareStub = StubImage(70000);
    cases.push_back({"the stub with no archive", bareStub, 0, RC_BAD_ARCHIVE, 0});

    Bytes fourth = plain;
    fourth[fourth.size() - 22 + 3] = 0x07;
    cases.push_back({"the fourth signature byte is not looked at", fourth, Size(fourth) - 22, RC_OK,
                     Size(fourth) - 22});

    for (uint16_t disk : {1, 2}) {
        FixtureZip multi = OneEntry();
        multi.diskNumber = disk;
        Bytes file = BuildSfx(multi);
        cases.push_back({"diskNumber " + std::to_string(disk), file, Size(file) - 22,
                         disk == 1 ? RC_OK : RC_MULTI_DISK, Size(file) - 22});
    }

    Bytes unadjusted = StubImage();
    Append(unadjusted, BuildZip(OneEntry()));
    cases.push_back({"offsets not adjusted", unadjusted, Size(unadjusted) - 22, RC_BAD_ARCHIVE,
                     Size(unadjusted) - 22});

    Bytes cut = Around({0x50, 0x4B, 0x05, 0x06}, 3000, 0);
    Append(cut, Bytes(17, 0));
    cases.push_back({"fewer than 18 bytes after the signature", cut, 3000, RC_BAD_ARCHIVE, 3000});

    // A look-alike before the record in the same window: the search goes on.
    Bytes inData = BuildSfx(OneEntry("data PK\x05 more"));
    int32_t falsePos = 4096 + 30 + 5 + 5;
    cases.push_back({"false signature in the last entry's data", inData, falsePos, RC_OK,
                     Size(inData) - 22});

    // A look-alike in the comment, in a window nearer the end than the record.
    FixtureZip commented = OneEntry();
    commented.comment = std::string(1980, 'c') + "PK\x05" + std::string(17, 'c');
    Bytes inComment = BuildSfx(commented);
    cases.push_back({"false signature in a long comment", inComment, Size(inComment) - 20, RC_OK,
                     Size(inComment) - 22 - 2000});

    // Nothing in a signature is taken for the record: neither in a window
    // nearer the end than the record's, nor read by a window that reaches
    // past the signature's start (steps over "PK" take two bytes each).
    Bytes signedFar = Signed(plain, 3000, 2000);
    cases.push_back({"a passing record in the signature, windows away", signedFar, Size(plain) - 22,
                     RC_OK, Size(plain) - 22});
    FixtureZip signedComment = OneEntry();
    for (int i = 0; i < 300; ++i) signedComment.comment += "PK";   // two bytes a step
    Bytes commentedSfx = BuildSfx(signedComment);
    Bytes signedNear = Signed(commentedSfx, 1000, 8);
    cases.push_back({"a passing record at the signature's start", signedNear,
                     Size(commentedSfx) - 622, RC_OK, Size(commentedSfx) - 622});

    // An entry that holds no whole signature is no signature: the archive
    // it covers is searched like the rest of the file.
    struct { const char* what; CertificateHead head; } notSigned[] = {
        {"a certificate entry whose length field is not the table's", {2999, 0x0200, 2}},
        {"a certificate entry of another revision", {-1, 0x0100, 2}},
        {"a certificate entry of another type", {-1, 0x0200, 1}},
        {"a certificate entry over no certificate at all", {0x06054B50, 0x0605, 0x0605}},
    };
    for (const auto& n : notSigned) {
        Bytes covered = Signed(plain, 3000, 2000, n.head);
        cases.push_back({n.what, covered, Size(plain) + 2000, RC_OK, Size(plain) + 2000});
    }
    Bytes second = plain;   // an unsigned file whose entry covers its last archive
    FixtureZip last = OneEntry("the last one");
    last.base = plain.size();
    Append(second, BuildZip(last));
    Bytes pointing = Signed(plain, second.size() - plain.size(), 0, {0x06054B50, 0x0605, 0x0605});
    std::copy(second.begin() + plain.size(), second.end(), pointing.begin() + plain.size());
    pointing.resize(second.size());
    cases.push_back({"an entry that points at the last archive does not hide it", pointing,
                     Size(plain) - 22, RC_OK, Size(pointing) - 22});

    // When no signature passes, the first one's result and record are kept.
    Bytes failing = StubImage(3000);
    Append(failing, Bytes{0x50, 0x4B, 0x05, 0x06});
    Append(failing, EndFields(2, 0, 0));
    Append(failing, StubImage(100));
    Append(failing, Bytes{0x50, 0x4B, 0x05, 0x06});
    Append(failing, EndFields(0, 5, 5));
    cases.push_back(
        {"no signature passes: the first one's result", failing, 3000, RC_MULTI_DISK, 3000});
    return cases;
}

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.what; }

class EndRecord : public ::testing::TestWithParam<SearchCase> {};

TEST_P(EndRecord, FindsAndChecks) {
    const SearchCase& c = GetParam();
    ASSERT_TRUE(OpenArchiveStream(c.file));
    EXPECT_EQ(FindEndRecord(), c.found) << c.what;
    if (c.result != NOT_CHECKED) {
        EXPECT_EQ(ReadEndRecord(), c.result) << c.what;
        EXPECT_EQ(state.endRecordPos, c.recordPos) << c.what;
        if (c.result == RC_OK) {
            EXPECT_EQ(ftell(state.archiveStream), c.recordPos + 22) << c.what;
            EXPECT_EQ(state.endRecord.centralDirOffset + state.endRecord.centralDirSize,
                      (uint32_t)c.recordPos) << c.what;
        }
    }
    fclose(state.archiveStream);
}

INSTANTIATE_TEST_SUITE_P(, EndRecord, ::testing::ValuesIn(Cases()));

// The record as read stays in endRecord when every check fails, so that an
// extraction started later runs with it.
TEST(EndRecordKept, FirstSignaturesRecordStaysWhenNonePasses) {
    Bytes unadjusted = StubImage();
    Append(unadjusted, BuildZip(OneEntry()));
    Append(unadjusted, Bytes{0x50, 0x4B, 0x05, 0x06});   // a later record that fails too
    Append(unadjusted, EndFields(0, 1, 1));
    ASSERT_TRUE(OpenArchiveStream(unadjusted));
    EXPECT_EQ(ReadEndRecord(), RC_BAD_ARCHIVE);
    EXPECT_EQ(state.endRecordPos, (int32_t)unadjusted.size() - 44);
    EXPECT_EQ(state.endRecord.totalEntries, 1);
    EXPECT_EQ(state.endRecord.centralDirOffset, 30u + 5 + 5);
    fclose(state.archiveStream);
}

}  // namespace
