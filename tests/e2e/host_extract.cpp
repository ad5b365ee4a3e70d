// host_extract: the host's side of running the peer corpus through the EXE.
// Runs `unspool extract SFX DIR --overwrite=yes` in this process and writes
// every message box it met to LOG, one line each in the driver's format.
#include <cstdio>

#include "box_log.h"
#include "commands.h"
#include "frame/host_ui.h"

// The buttons of a box of this style, named as the driver names them (the
// program asks with Yes and No, and warns with OK).
static const char* Buttons(UINT style) { return (style & MB_YESNO) ? "YES NO" : "OK"; }

// Exit code: that of the command, or 2 for a usage error or an unwritable LOG.
int main(int argc, char** argv) {
    if (argc != 4) {
        fputs("usage: host_extract SFX DIR LOG\n", stderr);
        return 2;
    }
    char extract[] = "extract", overwrite[] = "--overwrite=yes";
    char* args[] = {extract, argv[1], argv[2], overwrite, nullptr};
    HostRecord(true);   // the boxes are read from the host layer's record
    int code = ExtractCommand(4, args);
    FILE* log = fopen(argv[3], "wb");
    if (!log) {
        perror(argv[3]);
        return 2;
    }
    for (const HostBox& box : hostUi.boxes)
        fputs(BoxLogLine(box.caption, Buttons(box.style), box.text).c_str(), log);
    fclose(log);
    return code;
}
