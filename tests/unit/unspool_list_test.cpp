// unspool list --long and --json as scripts and people read them: every
// entry's fields from its central header, names safe for the terminal in the
// long listing and as stored in JSON, totals, and the walk's failures (the
// program's warning only with --boxes).
#include <nlohmann/json.hpp>

#include "archive_fixture.h"
#include "zip_fixture.h"

using zipfix::Entry;
using zipfix::WriteAll;

namespace {

// Builds small archives, runs the tool's list command on them and compares what it prints with
// expected text or parsed JSON. One set of seven entries feeds both the long and the JSON test, so
// a field shown in one form is checked in the other. The remaining tests write their own archives:
// one name that is not valid UTF-8, a file with no ZIP structure, and an archive without entries.
class ToolList : public zipfix::Extraction {
protected:
    // A member because the tests deflate its data again to learn the packed size they should see.
    Entry deflated = {"DOCS/B.TXT", std::string(1000, 'b'), 8};
    // The order matters: the JSON test picks entries by index, and the long test spells out the
    // lines in this order.
    std::vector<Entry> Entries() {
        Entry folder = {"DOCS/", ""};
        folder.modTime = 0;
        // A DOS date counts years from 1980 in its top seven bits, so 44 gives 2024, then month 12
        // and day 31.
        folder.modDate = (44 << 9) | (12 << 5) | 31;   // 2024-12-31 00:00:00
        Entry control = {"X\x01Y.TXT", "x"};
        Entry utf8 = {"caf\xC3\xA9.txt", ""};
        utf8.flags = 0x800;
        Entry ansi = {"caf\xE9.txt", ""};
        Entry method = {"Z.TXT", "x", 12};
        return {{"A.TXT", "alpha"}, folder, deflated, control, utf8, ansi, method};
    }
};

TEST_F(ToolList, LongGivesEveryEntrysFieldsAndTheTotals) {
    WriteAll(archive, zipfix::Build(Entries()));
    ToolRun run = Unspool("list --long " + archive);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Computed, not written as a number, so the expectation follows whatever size the deflater
    // yields.
    size_t packed = zipfix::Deflate(deflated.data).size();
    // Right-aligns in ten places: 1007 gets six blanks before it. A number of more than ten digits
    // would wrap the subtraction.
    auto column = [](size_t n) {
        std::string s = std::to_string(n);
        return std::string(10 - s.size(), ' ') + s;
    };
    std::string deflatedLine = "      1000 " + column(packed) +
                               " deflate   2021-06-15 13:45:30 b604a24f DOCS/B.TXT\n";
    // Only four entries hold data, 5, 1000, 1 and 1 bytes, which makes 1007; all but the deflated
    // one pack to their own size.
    std::string totals = column(5 + 1000 + 1 + 1) + " " + column(5 + packed + 2);
    EXPECT_EQ(run.out,
              "      Size     Packed Method    Date       Time     CRC-32   Name\n"
              "         5          5 stored    2021-06-15 13:45:30 d0e0396a A.TXT\n"
              "         0          0 stored    2024-12-31 00:00:00 00000000 DOCS/\n" +
                  deflatedLine +
                  "         1          1 stored    2021-06-15 13:45:30 8cdc1683 X\\x01Y.TXT\n"
                  "         0          0 stored    2021-06-15 13:45:30 00000000 caf\xC3\xA9.txt\n"
                  "         0          0 stored    2021-06-15 13:45:30 00000000 caf\xE9.txt\n"
                  "         1          1 method 12 2021-06-15 13:45:30 8cdc1683 Z.TXT\n"
                  "---------- ----------" + std::string(40, ' ') + "----\n" +
                  totals + std::string(40, ' ') + "7 entries\n");
    EXPECT_EQ(Unspool("list -l " + archive).out, run.out);
}

TEST_F(ToolList, JsonGivesTheSameFieldsWithTheNamesAsStored) {
    WriteAll(archive, zipfix::Build(Entries()));
    ToolRun run = Unspool("list --json " + archive);
    EXPECT_EQ(run.code, 0) << run.err;
    nlohmann::json listing = nlohmann::json::parse(run.out);
    ASSERT_EQ(listing.size(), 7u);
    // Both sides are parsed, so key order and spacing don't count, but a missing or extra key
    // fails.
    EXPECT_EQ(listing[0], nlohmann::json::parse(
        R"({"name": "A.TXT", "utf8": false, "size": 5, "compressedSize": 5, "method": "stored",
            "date": "2021-06-15", "time": "13:45:30", "crc32": "d0e0396a"})"));
    EXPECT_EQ(listing[1]["date"], "2024-12-31");
    EXPECT_EQ(listing[2]["method"], "deflate");
    EXPECT_EQ(listing[2]["compressedSize"], zipfix::Deflate(deflated.data).size());
    EXPECT_EQ(listing[3]["name"], "X\x01Y.TXT") << "as stored, escaped by JSON alone";
    EXPECT_EQ(listing[4]["name"], "caf\xC3\xA9.txt");
    EXPECT_EQ(listing[4]["utf8"], true);
    EXPECT_EQ(listing[5]["name"], "caf\xC3\xA9.txt") << "Windows-1252, in UTF-8";
    EXPECT_EQ(listing[5]["utf8"], false);
    EXPECT_EQ(listing[6]["method"], "method 12");
    // Seven objects plus the lines of the opening and closing brackets make nine.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 9) << "one object to a line";
}

// A name marked UTF-8 that is not still gives valid JSON.
TEST_F(ToolList, JsonOfABadUtf8NameIsValid) {
    Entry bad = {"BAD\xFF.TXT", "x"};
    bad.flags = 0x800;
    WriteAll(archive, zipfix::Build({bad}));
    ToolRun run = Unspool("list --json " + archive);
    EXPECT_EQ(run.code, 0);
    // The byte FF can't occur in UTF-8, so U+FFFD, EF BF BD in UTF-8, stands in its place.
    EXPECT_EQ(nlohmann::json::parse(run.out)[0]["name"], "BAD\xEF\xBF\xBD.TXT");
    EXPECT_NE(Unspool("list --long " + archive).out.find("BAD\\xFF.TXT"), std::string::npos);
}

TEST_F(ToolList, ABrokenArchiveFailsSayingWhy) {
    WriteAll(archive, std::string(300, 'S'));
    std::string why = "unspool list: " + archive + ": no ZIP end record";
    for (const char* option : {"--long", "--json"}) {
        ToolRun run = Unspool(std::string("list ") + option + " " + archive);
        EXPECT_EQ(run.code, 1) << option;
        // Even with --json nothing reaches stdout, not so much as an opening bracket.
        EXPECT_EQ(run.out, "") << option;
        EXPECT_EQ(run.err.rfind(why, 0), 0u) << option << run.err;
        ToolRun boxes = Unspool(std::string("list --boxes ") + option + " " + archive);
        EXPECT_EQ(boxes.err.rfind(std::string(WALK_WARNING) + "\n" + why, 0), 0u)
            << option << boxes.err;
    }
    // An archive without entries is a success, unlike the broken one above: an empty array, and
    // the plural for zero.
    WriteAll(archive, zipfix::Build({}));
    EXPECT_EQ(Unspool("list --json " + archive).out, "[\n]\n");
    EXPECT_NE(Unspool("list --long " + archive).out.find(" 0 entries\n"), std::string::npos);
}

}  // namespace
