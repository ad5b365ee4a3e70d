// unspool extract into a folder as Windows would hold it: names Windows
// cannot make stop the extraction as the EXE's failed create does, names
// equal but for case are one file (asked about, then written into), no
// symbolic link is ever written through, the running SFX is never written,
// and a stored entry's bytes arrive whole through the gathered writes.
#include <csignal>

#include "archive_fixture.h"
#include "zip_fixture.h"

using zipfix::Entry;
using zipfix::Exists;
using zipfix::ReadAll;
using zipfix::WriteAll;

namespace {

class ExtractDestination : public zipfix::Extraction {
protected:
    std::string out;   // made by the first extraction

    void SetUp() override {
        Extraction::SetUp();
        out = root + "/out";
    }

    ToolRun Extract(const std::string& options = "") {
        return Unspool("extract " + archive + " " + out + " " + options + " </dev/null");
    }

    // What the tool says of a stop at entry name.
    static std::string Stop(const std::string& name, const std::string& why) {
        return "unspool extract: " + name + ": " + why + "\n";
    }

    // Extracts with the size of every file written held to blocks of 512
    // bytes, as a full disk would hold it (the signal ignored, so that the
    // write fails instead).
    ToolRun UnderFileSizeLimit(size_t blocks) {
        std::string out_ = ScratchPath("limited-out"), err = ScratchPath("limited-err");
        std::string command = "sh -c \"trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; " +
                              ToolPath() + " extract " + archive + " " + out + "\" </dev/null >" +
                              out_ + " 2>" + err;
        int status = system(command.c_str());
        ToolRun run = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out_), ReadAll(err)};
        unlink(out_.c_str());
        unlink(err.c_str());
        return run;
    }

    static bool IsLink(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
};

TEST_F(ExtractDestination, NamesWindowsCannotMakeStopTheExtraction) {
    const std::string reserved =
        "cannot be created: Windows file names cannot hold < > : \" | ? * or "
        "control characters";
    // out is /tmp/uxXXXXXX/out: C:\tmp\uxXXXXXX\out\ holds 20 characters.
    std::string longest(259 - 20, 'f'), folder(247 - 20, 'd');
    const std::string tooLong =
        "cannot be created: its path is longer than Windows allows (259 characters, "
        "247 for a folder)";
    struct { std::string name; std::string why; } cases[] = {
        {"what?.txt", reserved},
        {"<>", reserved},
        {"sub/a|b.txt", reserved},
        {"\"quoted\".txt", reserved},
        {"star*/x.txt", reserved},
        {longest + "f", tooLong},
        {folder + "d/x", tooLong},   // its folder could not be made
    };
    for (const auto& c : cases) {
        system(("rm -rf '" + out + "'").c_str());
        WriteAll(archive,
                 zipfix::Build({{"A.TXT", "alpha"}, {c.name, "refused"}, {"C.TXT", "never"}}));
        ToolRun run = Extract("--overwrite=yes");
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_EQ(run.err, Stop(c.name, c.why)) << c.name;
        EXPECT_EQ(run.out, "1 written, 0 kept, 1 failed, 1 not reached\n") << c.name;
        EXPECT_EQ(ReadAll(out + "/A.TXT"), "alpha");
        EXPECT_FALSE(Exists(out + "/C.TXT"));
        EXPECT_EQ(Tree().find("refused"), std::string::npos);
    }
    // The longest names Windows makes come out.
    system(("rm -rf '" + out + "'").c_str());
    WriteAll(archive, zipfix::Build({{longest, "file"}, {folder + "/x", "in a folder"}}));
    ToolRun run = Extract();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ReadAll(out + "/" + longest), "file");
    EXPECT_EQ(ReadAll(out + "/" + folder + "/x"), "in a folder");
}

// Windows takes names equal but for case for one file, for letters of
// every script and of the ANSI code page: the tool asks about the file
// that is there and writes into it, and a folder's entries join the folder.
TEST_F(ExtractDestination, NamesEqualButForCaseAreOneFile) {
    struct {
        std::string there, folder;
        std::string name;
        uint16_t flags;
    } cases[] = {
        {"Docs/Read.Me", "Docs", "DOCS/READ.ME", 0},
        {"\xC3\x89t\xC3\xA9/\xC3\x84rger.txt", "\xC3\x89t\xC3\xA9",
         "\xC3\xA9T\xC3\x89/\xC3\xA4RGER.TXT", FLAG_UTF8_NAME},   // Été/Ärger.txt
        {"\xCE\xA3/\xD0\x94.txt", "\xCE\xA3", "\xCF\x83/\xD0\xB4.TXT",
         FLAG_UTF8_NAME},   // Σ/Д, σ/д
        {"\xC9t\xE9/\x8A.txt", "\xC9t\xE9", "\xE9T\xC9/\x9A.TXT",
         0},   // Windows-1252: Été/Š, éTÉ/š
    };
    for (const auto& c : cases) {
        system(("rm -rf '" + out + "'").c_str());
        ASSERT_EQ(system(("mkdir -p '" + out + "/" + c.folder + "'").c_str()), 0);
        WriteAll(out + "/" + c.there, "there before");
        Entry entry = {c.name, "from the archive"};
        entry.flags = c.flags;
        WriteAll(archive, zipfix::Build({entry}));

        ToolRun kept = Extract("--overwrite=no");
        EXPECT_EQ(kept.code, 1) << c.name;
        EXPECT_NE(kept.err.find(": kept"), std::string::npos) << kept.err;
        EXPECT_EQ(ReadAll(out + "/" + c.there), "there before");

        ToolRun run = Extract("--overwrite=yes");
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(ReadAll(out + "/" + c.there), "from the archive") << c.name;
        EXPECT_EQ(Tree(),
                  ".\n./SFX.EXE\n./dest\n./out\n./out/" + c.folder + "\n./out/" + c.there + "\n")
            << "nothing made beside them";
    }
}

// A link in the destination is never followed: where a file goes it is a
// file that is there (asked about, and replaced by the entry's file, its
// target untouched), and where a folder goes it stops the extraction.
TEST_F(ExtractDestination, NoSymbolicLinkIsWrittenThrough) {
    std::string outside = root + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0777), 0);
    WriteAll(outside + "/target.txt", "outside");
    WriteAll(archive, zipfix::Build({{"a.txt", "alpha"}, {"b.txt", "beta"}}));
    for (const char* option : {"--overwrite=no", "--overwrite=ask", "--overwrite=yes"}) {
        system(("rm -rf '" + out + "'; mkdir '" + out + "'").c_str());
        ASSERT_EQ(symlink("../outside/planted.txt", (out + "/a.txt").c_str()), 0);   // dangling
        ASSERT_EQ(symlink("../outside/target.txt", (out + "/b.txt").c_str()), 0);
        ToolRun run = Extract(option);
        bool yes = std::string(option) == "--overwrite=yes";
        EXPECT_EQ(run.code, yes ? 0 : 1) << option << run.err;
        EXPECT_EQ(run.out, yes ? "2 written, 0 kept, 0 failed\n" : "0 written, 2 kept, 0 failed\n")
            << option;
        EXPECT_FALSE(Exists(outside + "/planted.txt")) << option;
        EXPECT_EQ(ReadAll(outside + "/target.txt"), "outside") << option;
        EXPECT_EQ(IsLink(out + "/a.txt"), !yes) << option;
        EXPECT_EQ(IsLink(out + "/b.txt"), !yes) << option;
        if (yes) {
            EXPECT_EQ(ReadAll(out + "/a.txt"), "alpha");
            EXPECT_EQ(ReadAll(out + "/b.txt"), "beta");
        }
    }

    // The destination itself, as the user names it, may be reached through a link.
    system(("rm -rf '" + out + "'").c_str());
    ASSERT_EQ(symlink("outside", out.c_str()), 0);
    WriteAll(archive, zipfix::Build({{"sub/c.txt", "gamma"}}));
    EXPECT_EQ(Extract().code, 0);
    EXPECT_EQ(ReadAll(outside + "/sub/c.txt"), "gamma");
    ASSERT_EQ(unlink(out.c_str()), 0);
    ASSERT_EQ(system(("rm -rf '" + outside + "/sub'").c_str()), 0);

    // Where a folder goes: as a folder of the path, and as a folder entry.
    struct {
        const char* name;
        const char* why;
    } folders[] = {
        {"sub/x.txt", "cannot be created: a symbolic link stands where one of its folders goes"},
        {"SUB/deeper/x.txt",
         "cannot be created: a symbolic link stands where one of its folders goes"},
        {"sub/", "cannot be created: a symbolic link stands in its place"},
    };
    for (const auto& f : folders) {
        system(("rm -rf '" + out + "'; mkdir '" + out + "'").c_str());
        ASSERT_EQ(symlink("../outside", (out + "/sub").c_str()), 0);
        WriteAll(archive,
                 zipfix::Build({{f.name, f.name[strlen(f.name) - 1] == '/' ? "" : "data"}}));
        ToolRun run = Extract("--overwrite=yes");
        EXPECT_EQ(run.code, 1) << f.name;
        EXPECT_EQ(run.err, Stop(f.name, f.why)) << f.name;
        EXPECT_TRUE(IsLink(out + "/sub"));
        EXPECT_EQ(system(("test \"$(ls '" + outside + "')\" = target.txt").c_str()), 0)
            << "nothing made outside for " << f.name;
    }
}

// The running SFX cannot be written, under any name that reaches it: the
// question is asked, and a Yes stops the extraction as a failed create does.
TEST_F(ExtractDestination, TheSfxBeingExtractedStaysWhole) {
    std::string bytes =
        zipfix::Build({{"A.TXT", "alpha"}, {"sfx.exe", "not the SFX"}, {"C.TXT", "gamma"}});
    WriteAll(archive, bytes);
    out = root;
    ToolRun kept = Extract("--overwrite=no");
    EXPECT_EQ(kept.code, 1);
    EXPECT_NE(kept.err.find("sfx.exe: kept"), std::string::npos) << kept.err;
    EXPECT_EQ(kept.out, "2 written, 1 kept, 0 failed\n");

    ToolRun run = Extract("--overwrite=yes");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, Stop("sfx.exe",
                            "cannot be created: it is the SFX being extracted, which cannot be "
                            "written while it runs"));
    EXPECT_EQ(run.out, "1 written, 0 kept, 1 failed, 1 not reached\n");
    EXPECT_EQ(ReadAll(archive), bytes);

    // A hard link to it in another folder is the same file.
    out = root + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(link(archive.c_str(), (out + "/SFX.EXE").c_str()), 0);
    ASSERT_EQ(Extract("--overwrite=yes").code, 1);
    EXPECT_EQ(ReadAll(archive), bytes);
}

// A stored entry goes through the host's gathered writes: its bytes, the
// entry not aligned to the archive's blocks, reach the file exactly; and a
// file system that stops taking them fails the entry, however few bytes of
// the last run it refuses.
TEST_F(ExtractDestination, AStoredEntryArrivesWholeOrFails) {
    std::string data = zipfix::Noise(3 * 1024 * 1024 + 12345, 17);
    WriteAll(
        archive,
        zipfix::Build({{"SMALL.TXT", "x"}, {"STORED.BIN", data}, {"AFTER.TXT", "after"}}, 1001));
    ToolRun run = Extract();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(ReadAll(out + "/STORED.BIN") == data) << "the stored bytes, exactly";
    EXPECT_EQ(ReadAll(out + "/AFTER.TXT"), "after");

    // ulimit -f counts blocks of 512 bytes; the limit falls in the last
    // 256 KiB run, which only the entry's end sends.
    for (size_t limit : {data.size() - 100, data.size() - 300000, (size_t)1000000}) {
        system(("rm -rf '" + out + "'").c_str());
        ToolRun limited = UnderFileSizeLimit(limit / 512);
        EXPECT_EQ(limited.code, 1) << limit;
        EXPECT_EQ(limited.err, Stop("STORED.BIN", "cannot be written: File too large")) << limit;
        EXPECT_EQ(limited.out, "1 written, 0 kept, 1 failed, 1 not reached\n") << limit;
    }
}

}  // namespace
