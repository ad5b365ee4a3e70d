// libFuzzer target: the whole directory walk, in listing mode, over any bytes
// appended to a stub image, as the Contents dialog runs it. The seeds are
// archives whose positions were moved by STUB_SIZE, as unspool pack does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "archive/archive.h"
#include "frame/host_ui.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t stub[STUB_SIZE];
    static char path[64];
    if (!path[0]) {
        MakeStub(stub);
        snprintf(path, sizeof path, "/tmp/walk_fuzz-%d.exe", (int)getpid());
    }
    if (!StartOnSfx(path, stub, data, size)) return 0;
    state.contentsList = (HWND)0x600;
    state.listing = 1;
    ResultCode result = ScanArchive();

    Require(state.archiveStream == nullptr, "stream left open");
    Require(hostUi.boxes.size() == (result == RC_OK ? 0u : 1u),
            "not exactly one warning per failed walk");
    Require(strlen(state.entryName) < sizeof state.entryName, "entryName overrun");
    Require(strlen(state.messageText) < sizeof state.messageText, "messageText overrun");
    if (result == RC_OK)
        Require(state.endRecord.centralDirSize + state.endRecord.centralDirOffset ==
                    (uint32_t)state.endRecordPos, "accepted an end record that fails its checks");
    return 0;
}
