// unspool list: opens the Contents dialog of an SFX on the host window layer
// and prints the lines its list box receives, one per line.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "frame/host_ui.h"
#include "ui/ui.h"

static const char* const LIST_USAGE = "Usage: unspool list SFX [--boxes]\n";

// Runs the real Contents dialog over path, prints every list line on stdout
// and, when the walk failed, why on stderr (with the program's own warning
// before it under --boxes). Returns 0 when the walk read every entry.
int ListCommand(int argc, char** argv) {
    if (argc == 2 && IsHelpOption(argv[1])) {
        fputs(LIST_USAGE, stdout);
        return 0;
    }
    TakeBoxesOption(&argc, argv);
    if (argc != 2 || argv[1][0] == '-') {
        fputs(LIST_USAGE, stderr);
        return 2;
    }
    if (!StartOnSfx("list", argv[1])) return 1;
    HostRecord(true);   // the list box's lines are read from what was sent
    DialogBox(state.instance, "CONTENTSDIALOG", state.mainWindow, ContentsDialogProc);

    for (const HostMessage& message : hostUi.messages)
        if (message.message == LB_ADDSTRING && message.window == state.contentsList)
            printf("%s\n", message.text.c_str());
    for (const HostBox& box : hostUi.boxes) ShowBox(box.text.c_str());
    if (state.lastResult == RC_OK) return 0;
    SayWhyArchiveFailed("list");
    return 1;
}
