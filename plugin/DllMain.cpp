// Module entry point of TRELMO.KVX. Loading the library constructs the application object (a static
// object) and then runs its start-up with the module as resource handle; unloading runs
// ExitInstance before the static destructors. Only loader-safe work happens here: COM, Media
// Foundation and threads start in IDP_Init.
#include <windows.h>

#include "platform/afx/AfxBoundary.h"
#include "plugin/TrelmoApp.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    // The loader is a caller too: a start-up that throws refuses the load, a throwing shutdown step
    // is dropped.
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        return AfxCallGuarded<BOOL>("DllMain (attach)", FALSE, [instance] { return theApp.InitInstance(instance); });
    }
    if (reason == DLL_PROCESS_DETACH)
        AfxCallGuardedStep("DllMain (detach)", [] { theApp.ExitInstance(); });
    return TRUE;
}
