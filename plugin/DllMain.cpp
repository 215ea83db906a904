// Module entry point of TRELMO.KVX. Loading the library constructs the application object (a static
// object) and then runs its start-up with the module as resource handle; unloading runs
// ExitInstance before the static destructors. Only loader-safe work happens here: COM, Media
// Foundation and threads start in IDP_Init.
#include <windows.h>

#include "plugin/TrelmoApp.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        return theApp.InitInstance(instance);
    }
    if (reason == DLL_PROCESS_DETACH)
        theApp.ExitInstance();
    return TRUE;
}
