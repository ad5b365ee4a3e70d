// The tool's progress line on a pseudo-terminal of the test's own: drawn at
// once, then at most every tenth of a second however often it changes;
// its last state shown right when it ends; cut to the terminal's width;
// and nothing at all on a file.
#include <cstdio>
#include <regex>
#include <thread>

#include "progress_line.h"
#include "terminal_fixture.h"

namespace {

class ProgressLine : public ::testing::Test {
protected:
    int master = -1, terminal = -1;
    FILE* stream = nullptr;

    void SetUp() override { Open(200); }
    void TearDown() override {
        if (stream) fclose(stream);
        close(master);
    }
    void Open(int columns) {
        if (stream) fclose(stream);
        if (master >= 0) close(master);
        struct winsize size = {};
        size.ws_row = 24;
        size.ws_col = (unsigned short)columns;
        ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, &size), 0);
        stream = fdopen(terminal, "w");
    }
};

TEST_F(ProgressLine, ABurstOfEntriesIsDrawnTwiceAndEndsOnItsLastState) {
    StartEntryProgress(stream, "Extracting", 1000);
    for (uint32_t number = 1; number <= 1000; ++number) {
        std::string name = "F" + std::to_string(number) + ".TXT";
        ShowProgressEntry(number, name.c_str(), "40");
        for (int percent = 2; percent <= 100; percent += 2) ShowProgressPercent(percent);
    }
    std::string drawn = termfix::Drain(master);
    std::string first = "\rExtracting 1/1000 F1.TXT (40 bytes)   0%\033[K";
    EXPECT_EQ(drawn.substr(0, first.size()), first) << "the first entry is drawn at once";
    EXPECT_LE(termfix::Redraws(drawn), 3) << "a thousand entries in well under a second";

    EndProgressLine();
    EndProgressLine();   // a second end adds nothing
    drawn += termfix::Drain(master);
    EXPECT_EQ(termfix::Screen(drawn),
              std::vector<std::string>{"Extracting 1000/1000 F1000.TXT (40 bytes) 100%"});
    EXPECT_EQ(drawn.substr(drawn.size() - 2), "\r\n");
}

TEST_F(ProgressLine, MovesAgainOnceATenthOfASecondHasPassed) {
    StartEntryProgress(stream, "Checking", 2);
    ShowProgressEntry(1, "BIG.BIN", nullptr);
    ShowProgressPercent(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    ShowProgressPercent(40);
    EXPECT_EQ(termfix::Screen(termfix::Drain(master)),
              std::vector<std::string>{"Checking 1/2 BIG.BIN  40%"});
}

// A message starts on a clean line: wiped, the line leaves nothing; ended,
// it stays in its true state; and the next entry starts a line of its own.
TEST_F(ProgressLine, WipedOrEndedBeforeAMessage) {
    StartEntryProgress(stream, "Checking", 3);
    ShowProgressEntry(1, "A.TXT", nullptr);
    ShowProgressPercent(100);
    WipeProgressLine();
    fputs("A.TXT: bad CRC\n", stream);
    ShowProgressEntry(2, "B.TXT", "4");
    ShowProgressPercent(64);
    EndProgressLine();
    fputs("B.TXT: kept\n", stream);
    ShowProgressEntry(3, "C.TXT", "5");
    WipeProgressLine();
    fflush(stream);
    EXPECT_EQ(termfix::Screen(termfix::Drain(master)),
              (std::vector<std::string>{"A.TXT: bad CRC", "Checking 2/3 B.TXT (4 bytes)  64%",
                                        "B.TXT: kept"}));
}

TEST_F(ProgressLine, BytesOfTheRunWithTheirRate) {
    StartByteProgress(stream, "Packing", 2, 3000000);
    EXPECT_EQ(termfix::Screen(termfix::Drain(master)),
              std::vector<std::string>{"Packing: 0/2 files, 0.0/3.0 MB,   0%"});
    std::thread piece([] { AddProgress(0, 1000000); });   // a worker's piece
    piece.join();
    AddProgress(1, 1000000);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    AddProgress(1, 1000000);
    EndProgressLine();
    std::vector<std::string> screen = termfix::Screen(termfix::Drain(master));
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_TRUE(std::regex_match(screen[0], std::regex(R"(Packing: 2/2 files, 3\.0/3\.0 MB, 100%, )"
                                                       R"([0-9]+\.[0-9] MB/s)")))
        << screen[0];
}

// A line that would wrap could not be drawn over from its start: the name
// loses its start, whole characters of it, and the line fits.
TEST_F(ProgressLine, CutsTheNameToTheTerminalsWidth) {
    std::string longName = std::string(3000, 'x') + "/a/long/path/end.txt";
    struct { int columns; const char* name; const char* shown; } cases[] = {
        {40, "short.txt", "Checking 1/1 short.txt 100%"},
        {40, "a/long/path/with/many/parts/file.txt", "Checking 1/1 ...any/parts/file.txt 100%"},
        {40, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "Checking 1/1 ...\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 100%"},
        {10, "file.txt", "Checking 1/1 ... 100%"},
        {40, longName.c_str(), "Checking 1/1 .../long/path/end.txt 100%"},
    };
    for (const auto& c : cases) {
        Open(c.columns);
        StartEntryProgress(stream, "Checking", 1);
        ShowProgressEntry(1, c.name, nullptr);
        ShowProgressPercent(100);
        EndProgressLine();
        EXPECT_EQ(termfix::Screen(termfix::Drain(master)), std::vector<std::string>{c.shown})
            << c.shown;
    }
}

TEST_F(ProgressLine, NothingOnAFile) {
    FILE* file = tmpfile();
    StartEntryProgress(file, "Extracting", 1);
    ShowProgressEntry(1, "A.TXT", "5");
    ShowProgressPercent(100);
    EndProgressLine();
    StartByteProgress(file, "Packing", 1, 5);
    AddProgress(1, 5);
    WipeProgressLine();
    EndProgressLine();
    EXPECT_EQ(ftell(file), 0);
    fclose(file);
}

}  // namespace
