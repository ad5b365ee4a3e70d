// Start-up: the buffers come first; without them no dialog opens and the one
// box says so.
#include <gtest/gtest.h>

#include "frame/host_ui.h"
#include "frame/state.h"

// The tests start the program through WinMain, or RunExtractor below it, with a chosen memory
// allocation made to fail, and then read what the host layer recorded. State, recorded windows and
// allocation records are global, so they are reset before each case.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

struct StartupCase { int failingAllocation; bool dialogOpens; };
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StartupCase.
void PrintTo(const StartupCase& c, std::ostream* os) {
    if (c.failingAllocation == 0) *os << "memory enough";
    else *os << "allocation " << c.failingAllocation << " fails";
}

class Startup : public ::testing::TestWithParam<StartupCase> {
protected:
    void SetUp() override {
        state = ProgramState();
        HostResetUi();
        HostResetAllocations();
        hostUi.moduleFileName = "/nonexistent/UNSPOOLX.EXE";
    }
};

TEST_P(Startup, AllocatesBothBuffersBeforeTheDialog) {
    HostFailAllocation(GetParam().failingAllocation);
    // The return value is 1 either way; only the recorded dialogs and boxes tell the cases apart.
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 1);
    bool opened = !hostUi.dialogs.empty();
    EXPECT_EQ(opened, GetParam().dialogOpens);
    if (GetParam().dialogOpens) {
        const std::vector<long>& sizes = HostAllocationSizes();
        ASSERT_GE(sizes.size(), 2u);
        EXPECT_EQ(sizes[0], 2052) << "the input buffer first";
        EXPECT_EQ(sizes[1], 2049) << "then the output buffer";
        EXPECT_EQ(hostUi.dialogs[0].name, "MainDialog");
        // Other boxes may appear in a good start, so only this text is ruled out; the empty check
        // guards the index.
        EXPECT_TRUE(hostUi.boxes.empty() ||
                    hostUi.boxes[0].text != "Error allocating unzip buffers");
    } else {
        ASSERT_EQ(hostUi.boxes.size(), 1u);
        EXPECT_EQ(hostUi.boxes[0].text, "Error allocating unzip buffers");
        EXPECT_EQ(hostUi.boxes[0].caption, "Halvard Unspool");
        EXPECT_EQ(hostUi.boxes[0].style, (UINT)(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_EQ(hostUi.boxes[0].owner, nullptr);
        // When the second allocation fails, the input buffer already obtained must have been
        // released.
        EXPECT_EQ(HostAllocations().live, 0) << "a failed start holds no buffer";

        // RunExtractor itself only reports the failure; WinMain shows the box.
        HostResetUi();
        // Starts the allocation records afresh for the second run.
        HostResetAllocations();
        HostFailAllocation(GetParam().failingAllocation);
        EXPECT_EQ(RunExtractor(), RC_NO_MEMORY);
        EXPECT_TRUE(hostUi.dialogs.empty());
        EXPECT_TRUE(hostUi.boxes.empty());
        // The failure applies to one start only, and nothing it leaves behind may block the next.
        EXPECT_EQ(RunExtractor(), RC_OK) << "a later start with memory runs normally";
    }
}

INSTANTIATE_TEST_SUITE_P(, Startup, ::testing::Values(
    StartupCase{0, true},     // memory enough
    StartupCase{1, false},    // no 2052-byte input buffer
    StartupCase{2, false}));  // input buffer, but no 2049-byte output buffer

}  // namespace
