// The Contents dialog fills its list with one walk in listing mode as it
// opens; it and the About box close on command 2 alone.
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "ui/ui.h"

namespace {

// Opens the Contents dialog over bytes as the program's own file and returns
// the dialog's window.
HWND OpenContents(const Bytes& bytes) {
    std::string path = ScratchPath("contents.exe");
    WriteFileBytes(path, bytes);
    // Both resets come before the fields are set, since clearing the state afterwards would wipe
    // the path and size. They also drop messages and dialogs left by an earlier test.
    state = ProgramState();
    HostResetUi();
    snprintf(state.archivePath, sizeof state.archivePath, "%s", path.c_str());
    state.archiveSize = (int32_t)bytes.size();
    state.mainWindow = (HWND)0x500;
    DialogBox(nullptr, "CONTENTSDIALOG", state.mainWindow, ContentsDialogProc);
    // The dialog reads the archive while it opens, so the file can go once DialogBox returns; the
    // host's DialogBox returns with the dialog still open.
    unlink(path.c_str());
    return hostUi.dialogs.at(0).window;
}

std::vector<std::string> ListLines() {
    std::vector<std::string> lines;
    // Messages to other windows and other list messages, such as the tab stop, are skipped; order
    // of arrival is kept.
    for (const HostMessage& m : hostUi.messages)
        if (m.message == LB_ADDSTRING && m.window == state.contentsList) lines.push_back(m.text);
    return lines;
}

TEST(ContentsDialog, SetsTheTabStopThenListsAndLeavesListingOff) {
    FixtureZip zip;
    zip.entries = {{"A.TXT", "abc"}, {"SUB\\B.TXT", "b"}};
    HWND dialog = OpenContents(BuildSfx(zip));
    EXPECT_EQ(state.contentsList, GetDlgItem(dialog, IDC_CONTENTS_LIST));
    EXPECT_EQ(state.listing, 0);
    // Stops the test here if nothing was sent, as the next checks index the first message.
    ASSERT_FALSE(hostUi.messages.empty());
    EXPECT_EQ(hostUi.messages[0].message, (UINT)LB_SETTABSTOPS);
    EXPECT_EQ(hostUi.messages[0].window, state.contentsList);
    EXPECT_EQ(hostUi.messages[0].wParam, 1u);
    // Two entries give three rows: A.TXT is padded to 15 characters with its size after the tab,
    // while SUB\B.TXT has its size on a row of its own.
    EXPECT_EQ(ListLines(), (std::vector<std::string>{"A.TXT          \t3       ", "SUB\\B.TXT",
                                                      "\t1       "}));
    EXPECT_TRUE(hostUi.boxes.empty());
}

TEST(ContentsDialog, BareStubWarnsAndOpensEmpty) {
    OpenContents(StubImage());
    EXPECT_TRUE(ListLines().empty());
    ASSERT_EQ(hostUi.boxes.size(), 1u);
    EXPECT_EQ(hostUi.boxes[0].text, WALK_WARNING);
    EXPECT_EQ(hostUi.boxes[0].owner, state.mainWindow);
    EXPECT_FALSE(hostUi.dialogs[0].ended);
}

TEST(InfoDialogs, CloseOnCommandTwoOnly) {
    for (DLGPROC proc : {ContentsDialogProc, AboutDialogProc}) {
        // Clears the previous pass's dialog, so that index 0 is the one pushed below.
        HostResetUi();
        HWND dialog = (HWND)0x700;
        hostUi.dialogs.push_back({"", nullptr, dialog, true, false});
        EXPECT_EQ(proc(dialog, WM_COMMAND, 1, 0), 0);
        EXPECT_EQ(proc(dialog, WM_COMMAND, 1006, 0), 0);
        EXPECT_FALSE(hostUi.dialogs[0].ended);
        EXPECT_EQ(proc(dialog, WM_COMMAND, IDC_CLOSE, 0), 1);
        EXPECT_TRUE(hostUi.dialogs[0].ended);
    }
}

}  // namespace
