// The program's entry and exit: WinMain learns the program's own path and
// size, RunExtractor allocates the two I/O buffers (AllocateBuffers, which the
// tool and the fuzzers use too), switches the 3-D look on when CTL3D.DLL is
// there, and runs the main dialog.
#include "frame/state.h"
#include "ui/ui.h"

ProgramState state;
uint8_t decodeStorage[DECODE_STORAGE_SIZE];

typedef BOOL (WINAPI* Ctl3dCall)(HINSTANCE);

// Looks up a CTL3D.DLL entry by name and calls it, if the library has it.
static void CallCtl3d(const char* entry) {
    Ctl3dCall call = (Ctl3dCall)(void*)GetProcAddress(state.ctl3dModule, entry);
    if (call) call(state.instance);
}

// Gives state its two I/O buffers from the far heap, the input buffer first.
// Returns RC_NO_MEMORY, with neither buffer held, when either cannot be had;
// else RC_OK.
ResultCode AllocateBuffers() {
    state.inBuffer = (uint8_t*)_fmalloc(IN_BUFFER_SIZE);
    state.outBuffer = state.inBuffer ? (uint8_t*)_fmalloc(OUT_BUFFER_SIZE) : nullptr;
    if (state.outBuffer) return RC_OK;
    _ffree(state.inBuffer);
    state.inBuffer = nullptr;
    return RC_NO_MEMORY;
}

// Expects ctl3dAvailable and instance set. Returns RC_NO_MEMORY when a buffer
// cannot be had (no dialog is shown then), else RC_OK once the main dialog
// has been closed. The buffers live until the program ends.
ResultCode RunExtractor() {
    state.percentShown = 0;
    state.bytesDone = 0;
    state.lastResult = 0;
    state.inCount = 0;
    state.outCount = 0;
    state.writeError = 0;

    if (AllocateBuffers() != RC_OK) return RC_NO_MEMORY;

    bool ctl3dLoaded = false;
    if (state.ctl3dAvailable != -1) {
        state.ctl3dModule = LoadLibrary("CTL3D.DLL");
        ctl3dLoaded = (uintptr_t)state.ctl3dModule >= HINSTANCE_ERROR;
        if (ctl3dLoaded) {
            CallCtl3d("Ctl3dRegister");
            CallCtl3d("Ctl3dAutoSubClass");
        }
    }

    DialogBox(state.instance, "MainDialog", nullptr,
              MakeProcInstance(MainDialogProc, state.instance));

    if (ctl3dLoaded) {
        CallCtl3d("Ctl3dUnregister");
        FreeLibrary(state.ctl3dModule);
    }
    return RC_OK;
}

// Records the program's instance, its own path and size and whether CTL3D.DLL
// can be found, then runs the extractor; a failed buffer allocation is the
// one failure shown here. Always returns 1, the exit code of every run.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    state.instance = instance;
    GetModuleFileName(instance, state.archivePath, PATH_TEXT_LIMIT);
    _stat(state.archivePath, &state.fileStatus);
    state.archiveSize = (int32_t)state.fileStatus.st_size;
    OFSTRUCT record;
    state.ctl3dAvailable = (int16_t)OpenFile("CTL3D.DLL", &record, OF_EXIST);
    if (RunExtractor() > 0)
        MessageBox(nullptr, ALLOCATION_WARNING, PROGRAM_CAPTION,
                   MB_OK | MB_ICONEXCLAMATION);
    return 1;
}
