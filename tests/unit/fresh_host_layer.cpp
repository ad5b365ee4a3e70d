// Linked into every unit test: each test starts on a fresh host layer (no
// write limit, failing allocation, answers or names left by the one before)
// that records what the program shows, sends, draws and asks.
#include <gtest/gtest.h>

#include "frame/host_ui.h"

namespace {

struct FreshHostLayer : testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        HostReset();
        HostRecord(true);
    }
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHostLayer);
    return true;
}();

}  // namespace
