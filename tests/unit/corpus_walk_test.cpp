// Every archive of the peer corpus, packed behind a stub where the tool
// accepts it and as it is otherwise, walks with its recorded outcome.
#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include "archive_fixture.h"

namespace {

struct CorpusRow { std::string file, walk; };

std::vector<CorpusRow> ZipRows() {
    std::vector<CorpusRow> rows;
    std::ifstream in(std::string(UNSPOOL_CORPUS_DIR) + "/expected.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, file, walk;
        std::getline(fields, kind, '\t');
        std::getline(fields, file, '\t');
        std::getline(fields, walk, '\t');
        if (kind == "zip") rows.push_back({file, walk});
    }
    return rows;
}

const char* ResultName(ResultCode result) {
    switch (result) {
    case RC_OK: return "RC_OK";
    case RC_BAD_ARCHIVE: return "RC_BAD_ARCHIVE";
    case RC_MULTI_DISK: return "RC_MULTI_DISK";
    }
    return "other";
}

TEST(Corpus, EveryArchiveWalksAsRecorded) {
    std::vector<CorpusRow> rows = ZipRows();
    ASSERT_GT(rows.size(), 100u) << "corpus not found under " << UNSPOOL_CORPUS_DIR;
    std::string dir = ScratchPath("corpus");
    mkdir(dir.c_str(), 0777);
    std::string stub = dir + "/stub.exe", out = dir + "/out.exe";
    WriteFileBytes(stub, StubImage());
    int packed = 0;
    for (const CorpusRow& row : rows) {
        std::string path = std::string(UNSPOOL_CORPUS_DIR) + "/" + row.file;
        bool isPacked = Unspool("pack " + stub + " " + path + " " + out).code == 0;
        WalkOutcome walk = WalkFile(isPacked ? out : path);
        packed += isPacked;
        std::string expected = row.walk;
        // As the stub's own file, the lone end record no longer stands at 0.
        if (isPacked && row.file == "zip/py_empty-eocd-only.zip") expected = "RC_OK";
        EXPECT_EQ(ResultName(walk.result), expected)
            << row.file << (isPacked ? " (packed)" : " (as is)");
        EXPECT_EQ(walk.warnings.size(), walk.result == RC_OK ? 0u : 1u) << row.file;
    }
    EXPECT_GT(packed, 50) << "most sound archives pack";
    system(("rm -rf " + dir).c_str());
}

}  // namespace
