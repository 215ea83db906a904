// Small services shared by every part of the imaging library that talks to Direct2D: the debugger
// line of a failed Direct2D, Direct3D or DirectWrite call, the warning box for a graphics driver
// that lacks a required interface, loading the compiled shaders of our custom effects from the
// "D2DCustomEffects" folder beside the executable, two-dimensional lookup-table textures for
// custom effects, and three conversion tables.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <d2d1effectauthor.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>

// Sends "   *** D2D ERROR *** 0x<hr> occurred in <file> at line <line> in function <function>\n"
// to the debugger. Nothing else happens.
void LogD2DError(HRESULT hr, const char* file, int line, const char* function);

// Shows the GPU warning (string 8222 as the text, 8221 as the caption, both from the imaging
// resources) in a modal box without owner, with an OK button and the warning icon; returns when
// the user closes it. Missing strings give empty texts.
void ShowGpuWarning();

// Reports a failed call the way every Direct2D call site does: the error line, and the GPU
// warning as well when the driver lacks an interface (E_NOINTERFACE). Success reports nothing.
void ReportD2DFailure(HRESULT hr, const char* file, int line, const char* function);

// The file name part of a source path (what the error line names).
const char* D2DSourceName(const char* path);

#define TRELMO_REPORT_D2D(hr, function) ReportD2DFailure((hr), D2DSourceName(__FILE__), __LINE__, (function))

// Reads <executable's folder>\D2DCustomEffects\<fileName> (or the shader's tag resource, as
// LoadEffectFromFile does) into a new buffer of exactly its size: S_OK; S_FALSE, with the buffer
// empty, when the shader cannot be read; E_OUTOFMEMORY, with the buffer empty, when its bytes
// cannot be held. Never throws. Both ways of loading a custom effect's shader read through here.
HRESULT ReadCustomEffectsShader(const wchar_t* fileName, std::unique_ptr<uint8_t[]>& bytes, DWORD& size);

// Reads a whole file into a new buffer of exactly its size, which the caller frees with
// delete[]. False, with the buffer output empty, for an empty path, a file that cannot be opened
// (no message), a size that cannot be taken or a read that fails (each with its debugger line),
// and bytes that cannot be held (no message).
// A shader file of the "D2DCustomEffects" folder that cannot be opened is read from its tag
// resource in this module instead (d2d::ReadShaderTag), because a plug-in cannot install files
// beside the host executable; d2d::SetShaderTagFallbackEnabled(false) turns that off.
bool LoadEffectFromFile(const wchar_t* path, uint8_t** buffer, DWORD* bytesRead);

// Reads <executable's folder>\D2DCustomEffects\<fileName> and hands it to the effect context
// under the shader GUID. E_FAIL without a line when the file cannot be read (E_OUTOFMEMORY when
// its bytes cannot be held); the context's own failure is reported and returned.
HRESULT LoadPixelShaderFromCustomEffectsFolder(ID2D1EffectContext* context, REFGUID shaderId, const wchar_t* fileName);
HRESULT LoadComputeShaderFromCustomEffectsFolder(ID2D1EffectContext* context, REFGUID shaderId,
                                                 const wchar_t* fileName);

// Fills rows x 256 single-precision entries, entry (r, c) = generator(r / (rows - 1), c / 255), and
// puts them into a one-channel 32-bit float two-dimensional texture with linear filtering and
// clamping. An existing texture in the reference is updated in place; otherwise a new one is
// created (not cached by the context) and stored there.
using LutGenerator = std::function<float(float rowPosition, float columnPosition)>;
HRESULT CreateOrUpdateResourceTextureLUT2D1(ID2D1EffectContext* context, uint32_t rows, LutGenerator generator,
                                            Microsoft::WRL::ComPtr<ID2D1ResourceTexture>& texture);

// A four-channel two-dimensional lookup texture of width x height texels, with channels of the
// precision (32-bit float or 8-bit UNORM), linear filtering and clamping, from height rows of stride
// bytes. An existing texture in the reference is updated over its whole extent; otherwise a new one
// is created (not cached by the context) and stored there. A failure is reported and returned.
HRESULT CreateOrUpdateResourceTextureLUT2D4(ID2D1EffectContext* context, uint32_t width, uint32_t height,
                                            D2D1_BUFFER_PRECISION precision, const void* data, uint32_t stride,
                                            Microsoft::WRL::ComPtr<ID2D1ResourceTexture>& texture);

// The Direct2D blend mode the layer compositor gives the Blend effect for a layer blend-mode id.
D2D1_BLEND_MODE GetD2DBlendMode(int32_t blendMode);
// 48 -> R16G16B16A16_UNORM, 72 -> A8_UNORM, 296 -> B8G8R8A8_UNORM, anything else UNKNOWN.
DXGI_FORMAT GetDXGIFormatForDIB(int32_t pixelFormat);
// Bits per pixel of a DXGI format; 0 for UNKNOWN and values the definitions do not list.
unsigned int BitsPerPixel(DXGI_FORMAT format);

// Test seam: replaces the message box ShowGpuWarning opens (null restores MessageBoxW).
using GpuWarningBoxFn = int(WINAPI*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
void SetGpuWarningBoxForTesting(GpuWarningBoxFn box);
