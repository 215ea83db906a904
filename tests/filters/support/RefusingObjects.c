/* Real Direct3D and Direct2D objects made to refuse one step, for the tests of the device set-up's
   failure paths: a device that answers E_NOINTERFACE for one interface, and a factory whose
   CreateDevice answers a given failure. Written in C, where an interface's method table is a plain
   struct: the object's table pointer is pointed at a copy with one entry of ours. Only the
   interface's own entries are copied, so a changed object must be used through that interface. */
#include <windows.h>

#include <d2d1_1.h>
#include <d3d11.h>

#include "RefusingObjects.h"

static ID3D11DeviceVtbl g_device;
static const ID3D11DeviceVtbl* g_deviceOriginal;
static IID g_refused;

static HRESULT STDMETHODCALLTYPE RefusingQueryInterface(ID3D11Device* device, REFIID riid, void** object)
{
    if (IsEqualIID(riid, &g_refused)) {
        *object = NULL;
        return E_NOINTERFACE;
    }
    return g_deviceOriginal->QueryInterface(device, riid, object);
}

void RefuseDeviceInterface(void* d3dDevice, const GUID* iid)
{
    ID3D11Device* device = (ID3D11Device*)d3dDevice;
    g_refused = *iid;
    g_deviceOriginal = device->lpVtbl;
    g_device = *device->lpVtbl;
    g_device.QueryInterface = &RefusingQueryInterface;
    device->lpVtbl = &g_device;
}

static ID2D1Factory1Vtbl g_factory;
static const ID2D1Factory1Vtbl* g_factoryOriginal;
static HRESULT g_createDeviceAnswer;

static HRESULT STDMETHODCALLTYPE RefusingCreateDevice(ID2D1Factory1* factory, IDXGIDevice* dxgiDevice,
                                                      ID2D1Device** device)
{
    (void)factory;
    (void)dxgiDevice;
    *device = NULL;
    return g_createDeviceAnswer;
}

void RefuseFactoryCreateDevice(void* d2dFactory, HRESULT answer)
{
    ID2D1Factory1* factory = (ID2D1Factory1*)d2dFactory;
    g_createDeviceAnswer = answer;
    g_factoryOriginal = factory->lpVtbl;
    g_factory = *factory->lpVtbl;
    g_factory.CreateDevice = &RefusingCreateDevice;
    factory->lpVtbl = &g_factory;
}

void RestoreFactory(void* d2dFactory)
{
    ID2D1Factory1* factory = (ID2D1Factory1*)d2dFactory;
    if (g_factoryOriginal != NULL && factory->lpVtbl == &g_factory)
        factory->lpVtbl = g_factoryOriginal;
}
