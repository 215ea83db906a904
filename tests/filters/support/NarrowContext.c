/* Makes a real Direct2D device context answer that it has no 16-bit buffers, for the tests of the
   paths taken on such devices. Written in C, where the interface's method table is a plain struct:
   the context's table pointer is pointed at a copy whose 16-bit answer is ours. */
#include <windows.h>

#include <d2d1_1.h>

#include "NarrowContext.h"

static ID2D1DeviceContextVtbl g_narrow;
static const ID2D1DeviceContextVtbl* g_original;

static BOOL STDMETHODCALLTYPE NoSixteenBitBuffers(ID2D1DeviceContext* context, D2D1_BUFFER_PRECISION precision)
{
    if (precision == D2D1_BUFFER_PRECISION_16BPC_UNORM)
        return FALSE;
    return g_original->IsBufferPrecisionSupported(context, precision);
}

void DenySixteenBitBuffers(void* deviceContext)
{
    ID2D1DeviceContext* context = (ID2D1DeviceContext*)deviceContext;
    g_original = context->lpVtbl;
    g_narrow = *context->lpVtbl;
    g_narrow.IsBufferPrecisionSupported = &NoSixteenBitBuffers;
    context->lpVtbl = &g_narrow;
}

void AllowSixteenBitBuffers(void* deviceContext)
{
    ID2D1DeviceContext* context = (ID2D1DeviceContext*)deviceContext;
    if (g_original != NULL && context->lpVtbl == &g_narrow)
        context->lpVtbl = (ID2D1DeviceContextVtbl*)g_original;
}
