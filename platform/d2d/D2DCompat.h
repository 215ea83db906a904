// What the MinGW-w64 Direct2D headers lack: the compute-shader side of effect authoring, the
// feature-support records, the Scale and Gaussian blur enumerations, and the Direct2D 1.1 error
// codes. Declared from Microsoft's published documentation, methods in their documented vtable
// order, so that objects built here keep the layout the system runtime uses.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <d2d1effectauthor.h>
#include <d2d1effects.h>
#include <d2derr.h>

typedef struct D2D1_FEATURE_DATA_DOUBLES {
    BOOL doublePrecisionFloatShaderOps;
} D2D1_FEATURE_DATA_DOUBLES;

typedef struct D2D1_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS {
    BOOL computeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x;
} D2D1_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS;

// Render information of a compute-shader pass (inherits the draw and compute common part).
interface ID2D1ComputeInfo : public ID2D1RenderInfo
{
    STDMETHOD(SetComputeShaderConstantBuffer)(CONST BYTE *buffer, UINT32 bufferCount) PURE;
    STDMETHOD(SetComputeShader)(REFGUID shaderId) PURE;
    STDMETHOD(SetResourceTexture)(UINT32 textureIndex, ID2D1ResourceTexture *resourceTexture) PURE;
};
DEFINE_GUID(IID_ID2D1ComputeInfo, 0x5598b14b, 0x9fd7, 0x48b7, 0x9b, 0xdb, 0x8f, 0x09, 0x64, 0xeb, 0x38, 0xbc);
__CRT_UUID_DECL(ID2D1ComputeInfo, 0x5598b14b, 0x9fd7, 0x48b7, 0x9b, 0xdb, 0x8f, 0x09, 0x64, 0xeb, 0x38, 0xbc);

// A transform whose pass is a compute shader dispatched over thread groups.
interface ID2D1ComputeTransform : public ID2D1Transform
{
    STDMETHOD(SetComputeInfo)(ID2D1ComputeInfo *computeInfo) PURE;
    STDMETHOD(CalculateThreadgroups)(CONST D2D1_RECT_L *outputRect, UINT32 *dimensionX, UINT32 *dimensionY,
                                     UINT32 *dimensionZ) PURE;
};
DEFINE_GUID(IID_ID2D1ComputeTransform, 0x0d85573c, 0x01e3, 0x4f7d, 0xbf, 0xd9, 0x0d, 0x60, 0x60, 0x8b, 0xf3, 0xc3);
__CRT_UUID_DECL(ID2D1ComputeTransform, 0x0d85573c, 0x01e3, 0x4f7d, 0xbf, 0xd9, 0x0d, 0x60, 0x60, 0x8b, 0xf3, 0xc3);

typedef enum D2D1_SCALE_PROP {
    D2D1_SCALE_PROP_SCALE = 0,
    D2D1_SCALE_PROP_CENTER_POINT = 1,
    D2D1_SCALE_PROP_INTERPOLATION_MODE = 2,
    D2D1_SCALE_PROP_BORDER_MODE = 3,
    D2D1_SCALE_PROP_SHARPNESS = 4,
    D2D1_SCALE_PROP_FORCE_DWORD = 0xffffffff
} D2D1_SCALE_PROP;

typedef enum D2D1_SCALE_INTERPOLATION_MODE {
    D2D1_SCALE_INTERPOLATION_MODE_NEAREST_NEIGHBOR = 0,
    D2D1_SCALE_INTERPOLATION_MODE_LINEAR = 1,
    D2D1_SCALE_INTERPOLATION_MODE_CUBIC = 2,
    D2D1_SCALE_INTERPOLATION_MODE_MULTI_SAMPLE_LINEAR = 3,
    D2D1_SCALE_INTERPOLATION_MODE_ANISOTROPIC = 4,
    D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC = 5,
    D2D1_SCALE_INTERPOLATION_MODE_FORCE_DWORD = 0xffffffff
} D2D1_SCALE_INTERPOLATION_MODE;

typedef enum D2D1_GAUSSIANBLUR_OPTIMIZATION {
    D2D1_GAUSSIANBLUR_OPTIMIZATION_SPEED = 0,
    D2D1_GAUSSIANBLUR_OPTIMIZATION_BALANCED = 1,
    D2D1_GAUSSIANBLUR_OPTIMIZATION_QUALITY = 2,
    D2D1_GAUSSIANBLUR_OPTIMIZATION_FORCE_DWORD = 0xffffffff
} D2D1_GAUSSIANBLUR_OPTIMIZATION;

// Direct2D 1.1 error codes (the MinGW header stops at 1.0).
#ifndef D2DERR_INVALID_GRAPH_CONFIGURATION
#define D2DERR_INVALID_GRAPH_CONFIGURATION ((HRESULT)0x8899001EL)
#endif
#ifndef D2DERR_CYCLIC_GRAPH
#define D2DERR_CYCLIC_GRAPH ((HRESULT)0x88990020L)
#endif
#ifndef D2DERR_BITMAP_CANNOT_DRAW
#define D2DERR_BITMAP_CANNOT_DRAW ((HRESULT)0x88990021L)
#endif
#ifndef D2DERR_INVALID_TARGET
#define D2DERR_INVALID_TARGET ((HRESULT)0x88990024L)
#endif
#ifndef D2DERR_BITMAP_BOUND_AS_TARGET
#define D2DERR_BITMAP_BOUND_AS_TARGET ((HRESULT)0x88990025L)
#endif
#ifndef D2DERR_INSUFFICIENT_DEVICE_CAPABILITIES
#define D2DERR_INSUFFICIENT_DEVICE_CAPABILITIES ((HRESULT)0x88990026L)
#endif
#ifndef D2DERR_EFFECT_IS_NOT_REGISTERED
#define D2DERR_EFFECT_IS_NOT_REGISTERED ((HRESULT)0x88990028L)
#endif
#ifndef D2DERR_INVALID_PROPERTY
#define D2DERR_INVALID_PROPERTY ((HRESULT)0x88990029L)
#endif
#ifndef D2DERR_NO_SUBPROPERTIES
#define D2DERR_NO_SUBPROPERTIES ((HRESULT)0x8899002AL)
#endif
#ifndef D2DERR_TOO_MANY_TRANSFORM_INPUTS
#define D2DERR_TOO_MANY_TRANSFORM_INPUTS ((HRESULT)0x8899002DL)
#endif

#ifndef D2D1_INVALID_PROPERTY_INDEX
#define D2D1_INVALID_PROPERTY_INDEX UINT_MAX
#endif
