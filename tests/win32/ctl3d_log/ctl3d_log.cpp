// Test build of CTL3D.DLL: the three entries the program looks up by name,
// each appending "<entry> <argument in hex>" to ctl3d.log beside the DLL.
#include <windows.h>

static HINSTANCE self;

// Appends one line naming the entry and the instance handle it was given.
static void Record(const char* entry, HINSTANCE argument) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\') length--;
    lstrcpyA(path + length, "ctl3d.log");
    HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    char line[80];
    int size = wsprintfA(line, "%s %08lX\r\n", entry, (unsigned long)(UINT_PTR)argument);
    DWORD written;
    WriteFile(log, line, (DWORD)size, &written, nullptr);
    CloseHandle(log);
}

extern "C" __declspec(dllexport) BOOL WINAPI Ctl3dRegister(HINSTANCE instance) {
    Record("Ctl3dRegister", instance);
    return TRUE;
}

extern "C" __declspec(dllexport) BOOL WINAPI Ctl3dAutoSubClass(HINSTANCE instance) {
    Record("Ctl3dAutoSubClass", instance);
    return TRUE;
}

extern "C" __declspec(dllexport) BOOL WINAPI Ctl3dUnregister(HINSTANCE instance) {
    Record("Ctl3dUnregister", instance);
    return TRUE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}
