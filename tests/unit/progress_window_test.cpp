// The progress window's bar as WM_USER draws it: a red done part and a blue
// rest that starts one unit inside it, in dialog units (the host maps one
// unit to one pixel), whole for every percentage.
#include <gtest/gtest.h>

#include "frame/host_ui.h"
#include "ui/ui.h"

namespace {

const COLORREF RED = RGB(255, 0, 0), BLUE = RGB(0, 0, 255);

struct BarCase {
    WPARAM percent;
    long doneRight;   // 13 + percent * 150 / 100, truncated
};

TEST(ProgressBar, EachMessageDrawsTheDonePartThenTheRest) {
    const BarCase cases[] = {
        {50, 88},    // 75 units done
        {2, 16},     // 3 units
        {37, 68},    // 55.5 units, truncated
        {100, 163},  // the rest is a strip one unit wide at the right end
        {0, 13},     // never sent: an empty done part, the rest one unit wider
    };
    HWND dialog = (HWND)0x600;
    for (const BarCase& c : cases) {
        HostResetUi();
        EXPECT_EQ(ProgressDialogProc(dialog, WM_USER, c.percent, 0), 0);
        ASSERT_EQ(hostUi.drawn.size(), 2u) << c.percent;
        const HostRectangle& done = hostUi.drawn[0];
        const HostRectangle& rest = hostUi.drawn[1];
        EXPECT_EQ(done.brush, RED) << c.percent;
        EXPECT_EQ(done.rect.left, 13);
        EXPECT_EQ(done.rect.top, 38);
        EXPECT_EQ(done.rect.right, c.doneRight) << c.percent;
        EXPECT_EQ(done.rect.bottom, 50);
        EXPECT_EQ(rest.brush, BLUE) << c.percent;
        EXPECT_EQ(rest.rect.left, c.doneRight - 1) << c.percent;
        EXPECT_EQ(rest.rect.top, 38);
        EXPECT_EQ(rest.rect.right, 163);
        EXPECT_EQ(rest.rect.bottom, 50);
    }
}

}  // namespace
