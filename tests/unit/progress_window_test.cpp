// The progress window's bar as WM_USER leaves it: a red done part and a blue
// rest that starts one unit inside it, each outlined in black, in dialog
// units (the host maps one unit to one pixel). Whatever a message paints,
// the picture after it is the whole bar of its percentage.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "frame/host_ui.h"
#include "ui/ui.h"

namespace {

const COLORREF RED = RGB(255, 0, 0), BLUE = RGB(0, 0, 255), BLACK = RGB(0, 0, 0);
typedef std::map<std::pair<long, long>, COLORREF> Picture;   // (x, y) -> colour

// Paints rectangles as GDI does: Rectangle outlines the pixels from left to
// right - 1 and top to bottom - 1 with the black pen and fills the inside
// with the brush; FillRect fills the same pixels with the brush alone.
void Paint(Picture& picture, const std::vector<HostRectangle>& drawn) {
    for (const HostRectangle& r : drawn)
        for (long x = r.rect.left; x < r.rect.right; ++x)
            for (long y = r.rect.top; y < r.rect.bottom; ++y) {
                bool edge = x == r.rect.left || x == r.rect.right - 1 || y == r.rect.top ||
                            y == r.rect.bottom - 1;
                picture[{x, y}] = r.outlined && edge ? BLACK : r.brush;
            }
}

// The bar for percent drawn whole, as two outlined rectangles: the done part
// from 13 to doneRight, the rest from doneRight - 1 to 163, rows 38 to 50.
Picture WholeBar(long doneRight) {
    Picture picture;
    Paint(picture,
          {{RED, {13, 38, doneRight, 50}, true}, {BLUE, {doneRight - 1, 38, 163, 50}, true}});
    return picture;
}

TEST(ProgressBar, EveryMessageLeavesTheWholeBarOfItsPercentage) {
    struct { WPARAM percent; long doneRight; } steps[] = {   // 13 + percent * 150 / 100
        {50, 88},    // 75 units done
        {2, 16},     // a new entry: the bar starts again
        {37, 68},    // 55.5 units, truncated
        {38, 70},
        {100, 163},  // the rest is a strip one unit wide at the right end
        {2, 16},
    };
    HWND dialog = (HWND)0x600;
    ProgressDialogProc(dialog, WM_INITDIALOG, 0, 0);
    Picture picture;
    for (const auto& step : steps) {
        hostUi.drawn.clear();
        EXPECT_EQ(ProgressDialogProc(dialog, WM_USER, step.percent, 0), 0);
        Paint(picture, hostUi.drawn);
        EXPECT_EQ(picture, WholeBar(step.doneRight)) << step.percent << " %";
    }

    // An entry's whole run, as ReportProgress sends it.
    for (WPARAM percent = 2; percent <= 100; percent += 2) {
        hostUi.drawn.clear();
        ProgressDialogProc(dialog, WM_USER, percent, 0);
        Paint(picture, hostUi.drawn);
        ASSERT_EQ(picture, WholeBar(13 + (long)percent * 150 / 100)) << percent << " %";
    }
}

// A report that sends many steps at once paints only the last of them: the
// messages are the same, and the bar they leave is the last one's.
TEST(ProgressBar, StepsSentTogetherArePaintedOnce) {
    state = ProgramState();
    ShowProgressWindow();
    state.progressTotal = 1000;
    Picture picture;
    struct { int32_t count; size_t messages; long doneRight; } reports[] = {
        {0, 1, 16},       // 2 %
        {999, 49, 163},   // 4 to 100 %
    };
    for (const auto& report : reports) {
        hostUi.messages.clear();
        hostUi.drawn.clear();
        ReportProgress(report.count);
        EXPECT_EQ(hostUi.messages.size(), report.messages) << report.count;
        EXPECT_LE(hostUi.drawn.size(), 2u) << report.count;
        Paint(picture, hostUi.drawn);
        EXPECT_EQ(picture, WholeBar(report.doneRight)) << report.count;
    }
    HideProgressWindow();
}

// The labels get the default colours from the window itself, unless the
// 3-D look is on, whose colours stand.
TEST(ProgressBar, LabelsTakeTheDefaultColoursUnlessThe3DLookIsOn) {
    state = ProgramState();
    HWND dialog = (HWND)0x600;
    EXPECT_EQ(ProgressDialogProc(dialog, WM_CTLCOLORSTATIC, 0x20, 0x700),
              (INT_PTR)GetSysColorBrush(COLOR_3DFACE));
    state.ctl3dModule = (HMODULE)0x4000;
    EXPECT_EQ(ProgressDialogProc(dialog, WM_CTLCOLORSTATIC, 0x20, 0x700), 0);
    state = ProgramState();
}

// A warning box takes the progress window down and makes it again: a run
// of 70,000 of them (past 65,536 windows) keeps each label with its own
// window, and the host layer keeps nothing of the windows gone while it is
// not recording.
TEST(ProgressWindowHandles, NeverRunOutOrPileUp) {
    HostRecord(false);
    for (int i = 0; i < 70000; ++i) {
        ShowProgressWindow();
        HideProgressWindow();
    }
    EXPECT_TRUE(hostUi.dialogs.empty());
    HostRecord(true);
    ShowProgressWindow();
    SetProgressLabel(IDC_ENTRY_NAME, "LAST.TXT", TEXT_ANSI);
    ASSERT_FALSE(hostUi.labels.empty());
    EXPECT_EQ(hostUi.labels.back().window, state.progressWindow);
    EXPECT_EQ(hostUi.labels.back().id, IDC_ENTRY_NAME);
    EXPECT_EQ(hostUi.labels.back().text, "LAST.TXT");
    EXPECT_EQ(hostUi.dialogs.size(), 1u);
    HideProgressWindow();
}

}  // namespace
