/* Real objects made to refuse one step of the device set-up (see RefusingObjects.c). */
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The Direct3D device answers E_NOINTERFACE when asked for the interface; it stays changed. */
void RefuseDeviceInterface(void* d3dDevice, const GUID* iid);
/* The Direct2D factory's CreateDevice answers the failure until restored. */
void RefuseFactoryCreateDevice(void* d2dFactory, HRESULT answer);
void RestoreFactory(void* d2dFactory);

#ifdef __cplusplus
}
#endif
