// Module entry point of TRELMO.KVX. Only loader-safe work happens here: the module becomes the
// imaging library's resource module. COM, Media Foundation and threads start in IDP_Init.
#include <windows.h>

#include "core/WinUtils.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_hImagingResources = instance;
    return TRUE;
}
