// The main dialog's Extract command driven through its dialog procedure:
// the typed destination made a full path and upper-cased, its drive and
// directory entered, and the two warnings when that cannot be done.
#include <algorithm>
#include "zip_fixture.h"

using namespace zipfix;

namespace {

// Each test types a destination through Extract and reads the outcome from the return value, from
// the boxes and dialogs recorded in hostUi, and from the files under root. A run enters its
// destination folder, so a test that extracts repeatedly must return to root before each run, or
// the next relative text would resolve below the last one.
class MainDialogExtract : public Extraction {
protected:
    HWND dialog = (HWND)0x7000;
    std::string upperRoot;   // the scratch folder as the program spells it

    void SetUp() override {
        Extraction::SetUp();
        ASSERT_EQ(chdir(root.c_str()), 0);
        upperRoot = DosPath(root);
        std::transform(upperRoot.begin(), upperRoot.end(), upperRoot.begin(), ::toupper);
        Pack({{"A.TXT", "alpha"}, {"SUB/B.TXT", "beta", 8}});
        MainDialogProc(dialog, WM_INITDIALOG, 0, 0);
        // Drops whatever opening the dialog recorded, so the tests see the Extract command's boxes
        // and windows alone.
        HostResetUi();
    }

    INT_PTR Extract(const std::string& typed) {
        hostUi.editTexts = {typed};
        return MainDialogProc(dialog, WM_COMMAND, IDC_EXTRACT, 0);
    }

    // Counts dialogs since the last HostResetUi, so it fits exactly one run after a reset.
    bool ProgressWindowCameAndWent() const {
        return hostUi.dialogs.size() == 1 && hostUi.dialogs[0].name == "PERCENTDIALOG" &&
               hostUi.dialogs[0].owner == dialog && hostUi.dialogs[0].ended &&
               state.progressVisible == 0;
    }
};

TEST_F(MainDialogExtract, ARelativeTextBecomesTheFullPathUpperCased) {
    // "c:work\" has a drive but no root, so it resolves against the current folder as "out/sub"
    // does. In the third text "." drops out and "x/.." cancels, leaving DEEP\Y. destDir ends in a
    // backslash whether or not one was typed.
    struct { const char* typed; const char* destDir; const char* folder; } cases[] = {
        {"out/sub", "\\OUT\\SUB\\", "/OUT/SUB"},
        {"c:work\\", "\\WORK\\", "/WORK"},
        {"deep/./x/../y", "\\DEEP\\Y\\", "/DEEP/Y"},
    };
    for (const auto& c : cases) {
        HostResetUi();
        ASSERT_EQ(chdir(root.c_str()), 0);
        EXPECT_EQ(Extract(c.typed), 1) << c.typed;
        EXPECT_EQ(std::string(state.destDir), upperRoot + c.destDir);
        EXPECT_TRUE(hostUi.boxes.empty());
        EXPECT_TRUE(ProgressWindowCameAndWent());
        EXPECT_EQ(ReadAll(root + c.folder + "/A.TXT"), "alpha") << c.typed;
        EXPECT_EQ(ReadAll(root + c.folder + "/SUB/B.TXT"), "beta") << c.typed;
    }
}

TEST_F(MainDialogExtract, ExtractTwiceAsksForEachEntry) {
    ASSERT_EQ(Extract("twice"), 1);
    HostResetUi();
    ASSERT_EQ(chdir(root.c_str()), 0);
    // One No per entry; declining both still returns 1.
    hostUi.answers = {IDNO, IDNO};
    EXPECT_EQ(Extract("twice"), 1);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
        "A.TXT already exists in the destination \ndirectory.  Overwrite?",
        "SUB/B.TXT already exists in the destination \ndirectory.  Overwrite?"}));
}

TEST_F(MainDialogExtract, DestinationsThatCannotBeUsedGetAWarningAndNothingMore) {
    WriteAll(root + "/blocker", "a file in the way");
    std::string overlong(300, 'y');
    std::string deep(70, 'z');   // a short text whose full path passes 78
    // The z and y texts are quoted as typed, the 300 characters cut to 259, while the blocker case
    // quotes the upper-cased full path.
    struct { std::string typed, warning; } cases[] = {
        {"", " is not a valid directory"},
        {"d:\\out", "Unable to change to drive D:"},
        {deep, deep + " is not a valid directory"},
        {overlong, overlong.substr(0, 259) + " is not a valid directory"},
        {"blocker\\sub", upperRoot + "\\BLOCKER\\SUB is not a valid directory"},
    };
    // Taken after blocker is written, so one snapshot serves all the cases.
    std::string before = Tree();
    for (const auto& c : cases) {
        HostResetUi();
        ASSERT_EQ(chdir(root.c_str()), 0);
        EXPECT_EQ(Extract(c.typed), 0) << c.typed;
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.warning});
        EXPECT_EQ(hostUi.boxes[0].style, (UINT)(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_EQ(hostUi.boxes[0].owner, dialog);
        EXPECT_TRUE(hostUi.dialogs.empty()) << "no progress window";
    }
    EXPECT_EQ(Tree(), before);
}

}  // namespace
