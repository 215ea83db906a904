// Error reporting, shader loading, lookup-table textures and conversion tables for Direct2D.
#include "imaging/filters/gpu/Direct2DUtils.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "core/PixelFormat.h"
#include "core/WinUtils.h"
#include "platform/Handles.h"
#include "platform/d2d/KernelRegistry.h"
#include "imaging/filters/gpu/GpuWarningStrings.h"

namespace {

// Null stands for MessageBoxW; ShowGpuWarning looks it up at each call.
GpuWarningBoxFn g_warningBox = nullptr;

// The narrow text widened into a fixed buffer (cut to fit), so that reporting never allocates.
template <size_t N>
const wchar_t* Widen(const char* text, wchar_t (&buffer)[N])
{
    // Terminated at once, so a null or empty text gives an empty string.
    buffer[0] = L'\0';
    if (text == nullptr || text[0] == '\0')
        return buffer;
    // One element is kept for the terminator: a 600-byte text in a buffer of 512 is cut to 511
    // bytes.
    const int length = static_cast<int>(std::min<size_t>(std::strlen(text), N - 1));
    const int chars = MultiByteToWideChar(CP_ACP, 0, text, length, buffer, static_cast<int>(N - 1));
    // With an explicit length the conversion writes no terminator. It returns 0 on failure, which
    // leaves an empty string here.
    buffer[chars > 0 ? chars : 0] = L'\0';
    return buffer;
}

using ShaderLoad = HRESULT (STDMETHODCALLTYPE ID2D1EffectContext::*)(REFGUID, const BYTE*, UINT32);

// Pixel and compute shaders differ only in the context method called, so that method comes in as a
// member pointer. Three results are told apart: E_OUTOFMEMORY when the bytes could not be held,
// E_FAIL when there is no shader to read, and otherwise what the context answers. Only a failure
// of the context is reported.
HRESULT LoadShaderFromCustomEffectsFolder(ID2D1EffectContext* context, REFGUID shaderId, const wchar_t* fileName,
                                          ShaderLoad load, const char* function)
{
    std::unique_ptr<uint8_t[]> bytes;
    DWORD count = 0;
    const HRESULT read = ReadCustomEffectsShader(fileName, bytes, count);
    if (read == E_OUTOFMEMORY)
        return read;
    if (read != S_OK)
        return E_FAIL;
    // Checked after the read, so a missing shader gives E_FAIL even with a null context.
    if (context == nullptr)
        return E_POINTER;
    const HRESULT hr = (context->*load)(shaderId, bytes.get(), count);
    if (FAILED(hr))
        ReportD2DFailure(hr, D2DSourceName(__FILE__), __LINE__, function);
    return hr;
}

// A two-dimensional resource texture of the extents: created (with no id) when the reference is
// empty, else updated over the whole extent. Not reported.
HRESULT CreateOrUpdateTexture2D(ID2D1EffectContext* context, const UINT32 (&extents)[2],
                                D2D1_BUFFER_PRECISION precision, D2D1_CHANNEL_DEPTH channels, const BYTE* data,
                                UINT32 stride, UINT32 dataSize, Microsoft::WRL::ComPtr<ID2D1ResourceTexture>& texture)
{
    // A texture of two dimensions needs one stride, the bytes from one row to the next.
    const UINT32 strides[1] = {stride};
    // The update path uses only extents, stride and data; precision and channel count stay those
    // of the creation. A caller that keeps the reference must therefore keep the same format, and
    // extents that fit the existing texture.
    if (texture) {
        const UINT32 minimum[2] = {0, 0};
        return texture->Update(minimum, extents, strides, 2, data, dataSize);
    }
    if (context == nullptr)
        return E_POINTER;
    // Lookups beyond the table's ends return the edge entry instead of wrapping to the other side.
    const D2D1_EXTEND_MODE extendModes[2] = {D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP};
    D2D1_RESOURCE_TEXTURE_PROPERTIES properties{};
    properties.extents = extents;
    properties.dimensions = 2;
    properties.bufferPrecision = precision;
    properties.channelDepth = channels;
    // Values between two table entries are interpolated, so a coarse table still gives smooth
    // results.
    properties.filter = D2D1_FILTER_MIN_MAG_MIP_LINEAR;
    properties.extendModes = extendModes;
    // Created into a local pointer, so a failed call leaves the caller's reference empty and the
    // next call tries to create again.
    Microsoft::WRL::ComPtr<ID2D1ResourceTexture> created;
    const HRESULT hr =
        context->CreateResourceTexture(nullptr, &properties, data, strides, dataSize, created.GetAddressOf());
    if (SUCCEEDED(hr))
        texture = created;
    return hr;
}

// <executable's folder>\D2DCustomEffects\<fileName>; false (path empty) when the executable has no
// folder or the path does not fit MAX_PATH.
bool GetCustomEffectsFilePath(const wchar_t* fileName, wchar_t (&path)[MAX_PATH + 1])
{
    path[0] = L'\0';
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    // A truncated path is returned with a length equal to the buffer size, here MAX_PATH + 1, so
    // that value counts as a failure too.
    if (length == 0 || length >= MAX_PATH + 1) {
        path[0] = L'\0';
        return false;
    }
    // Without a folder the name would be looked up relative to the current folder, which is not
    // where our shaders live: no file then.
    wchar_t* slash = std::wcsrchr(path, L'\\');
    if (slash == nullptr) {
        path[0] = L'\0';
        return false;
    }
    *slash = L'\0';
    // At this point only the folder is left: "C:\App\tool.exe" has become "C:\App" and grows to
    // "C:\App\D2DCustomEffects\" plus the file name. PathAppendW refuses results longer than
    // MAX_PATH. A null file name adds nothing, which leaves the folder itself.
    if (!PathAppendW(path, L"D2DCustomEffects") || !PathAppendW(path, fileName != nullptr ? fileName : L"")) {
        path[0] = L'\0';
        return false;
    }
    return true;
}

// The tag resource that stands for a missing file of the "D2DCustomEffects" folder; other paths
// have none (S_FALSE). E_OUTOFMEMORY when its bytes cannot be held.
HRESULT LoadShaderTag(const wchar_t* path, uint8_t** buffer, DWORD* bytesRead)
{
    // Splits the path from its end. For "C:\App\D2DCustomEffects\blur.cso" name stops at the last
    // backslash and folder walks back to the "D" after the one before, so the 16 characters
    // between them are the folder name.
    const wchar_t* name = std::wcsrchr(path, L'\\');
    if (name == nullptr || name == path)
        return S_FALSE;
    const wchar_t* folder = name;
    while (folder > path && folder[-1] != L'\\')
        --folder;
    static const wchar_t kFolder[] = L"D2DCustomEffects";
    // The length is compared first, so a longer name such as "D2DCustomEffectsOld" does not pass
    // on its prefix. Case is ignored, as in Windows file names.
    if (static_cast<size_t>(name - folder) != std::size(kFolder) - 1 ||
        _wcsnicmp(folder, kFolder, std::size(kFolder) - 1) != 0)
        return S_FALSE;
    std::vector<BYTE> tag;
    try {
        if (!d2d::ReadShaderTag(name + 1, tag))
            return S_FALSE;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[tag.size()]);
    if (!bytes)
        return E_OUTOFMEMORY;
    // The outputs are written only after every step that can fail, so a failure leaves them as
    // ReadWholeFile cleared them.
    std::memcpy(bytes.get(), tag.data(), tag.size());
    *bytesRead = static_cast<DWORD>(tag.size());
    *buffer = bytes.release();
    return S_OK;
}

// LoadEffectFromFile's steps: S_OK with the bytes, S_FALSE when the file cannot be read,
// E_OUTOFMEMORY when its bytes cannot be held (a shader that exists but does not fit in memory is
// not a missing one).
HRESULT ReadWholeFile(const wchar_t* path, uint8_t** buffer, DWORD* bytesRead)
{
    // Each output is cleared before the arguments are judged, so each failure leaves a null buffer
    // and a count of 0.
    if (buffer != nullptr)
        *buffer = nullptr;
    if (bytesRead != nullptr)
        *bytesRead = 0;
    // An empty path names no file: a plain failure rather than an attempt to open one.
    if (path == nullptr || path[0] == L'\0' || buffer == nullptr || bytesRead == nullptr)
        return S_FALSE;
    CUniqueFile file(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Any failure to open leads to the tag resource, a locked file as well as a missing one.
    if (!file)
        return LoadShaderTag(path, buffer, bytesRead);
    const DWORD size = GetFileSize(file.get(), nullptr);
    if (size == INVALID_FILE_SIZE) {
        DebugTrace(L"    GetFileSize() FAILED in LoadEffectFromFile()\n");
        return S_FALSE;
    }
    // An empty file still gets one byte, so it succeeds with a valid buffer and a count of 0.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (!bytes)
        return E_OUTOFMEMORY;
    // The count handed out is what was really read, not the size asked for. The buffer then
    // belongs to the caller, who frees it with delete[].
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.get(), size, &read, nullptr)) {
        DebugTrace(L"    ReadFile FAILED in LoadEffectFromFile()\n");
        return S_FALSE;
    }
    *bytesRead = read;
    *buffer = bytes.release();
    return S_OK;
}

}  // namespace

void SetGpuWarningBoxForTesting(GpuWarningBoxFn box)
{
    g_warningBox = box;
}

// Writes to the debug trace only and shows nothing to the user. The texts are widened into stack
// buffers, which keeps it usable after an out-of-memory failure.
void LogD2DError(HRESULT hr, const char* file, int line, const char* function)
{
    wchar_t fileText[512];
    wchar_t functionText[512];
    DebugTrace(L"   *** D2D ERROR *** 0x%X occurred in %ls at line %d in function %ls\n",
               static_cast<unsigned int>(hr), Widen(file, fileText), line, Widen(function, functionText));
}

void ShowGpuWarning()
{
    // Both buffers start zeroed, so a string that cannot be loaded shows as empty and the box
    // still appears.
    wchar_t text[300] = {};
    wchar_t caption[2000] = {};
    LoadStringW(g_hImagingResources, IDS_GPU_WARNING_TEXT, text, 300);
    LoadStringW(g_hImagingResources, IDS_GPU_WARNING_CAPTION, caption, 2000);
    GpuWarningBoxFn box = g_warningBox != nullptr ? g_warningBox : &MessageBoxW;
    // MessageBoxW returns only when the user closes the box, so the thread that reported the
    // failure waits here.
    box(nullptr, text, caption, MB_OK | MB_ICONWARNING);
}

// Success codes are ignored, so a result can be passed in unchecked. The trace is written before
// the box, which may block. Only E_NOINTERFACE, a queried interface that the system does not
// offer, is shown to the user.
void ReportD2DFailure(HRESULT hr, const char* file, int line, const char* function)
{
    if (SUCCEEDED(hr))
        return;
    LogD2DError(hr, file, line, function);
    if (hr == E_NOINTERFACE)
        ShowGpuWarning();
}

// Returns a pointer into the given path, not a copy: "gpu/Direct2DUtils.cpp" gives its tail
// "Direct2DUtils.cpp". It lives as long as the path, and the path must not be null.
const char* D2DSourceName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

// S_FALSE is a success code to SUCCEEDED, so callers must compare with S_OK to know that there are
// bytes.
HRESULT ReadCustomEffectsShader(const wchar_t* fileName, std::unique_ptr<uint8_t[]>& bytes, DWORD& size)
{
    bytes.reset();
    size = 0;
    wchar_t path[MAX_PATH + 1] = {};
    if (!GetCustomEffectsFilePath(fileName, path))
        return S_FALSE;
    uint8_t* read = nullptr;
    const HRESULT hr = ReadWholeFile(path, &read, &size);
    if (hr != S_OK)
        return hr;
    // Takes over the array that ReadWholeFile released; from here the unique_ptr frees it.
    bytes.reset(read);
    return S_OK;
}

// Folds a missing file and a lack of memory into false. On true the caller owns the buffer and
// frees it with delete[].
bool LoadEffectFromFile(const wchar_t* path, uint8_t** buffer, DWORD* bytesRead)
{
    return ReadWholeFile(path, buffer, bytesRead) == S_OK;
}

// Expects a bare file name, which is looked up in the D2DCustomEffects folder beside the
// executable.
HRESULT LoadPixelShaderFromCustomEffectsFolder(ID2D1EffectContext* context, REFGUID shaderId, const wchar_t* fileName)
{
    return LoadShaderFromCustomEffectsFolder(context, shaderId, fileName, &ID2D1EffectContext::LoadPixelShader,
                                             "LoadPixelShaderFromCustomEffectsFolder");
}

HRESULT LoadComputeShaderFromCustomEffectsFolder(ID2D1EffectContext* context, REFGUID shaderId,
                                                 const wchar_t* fileName)
{
    return LoadShaderFromCustomEffectsFolder(context, shaderId, fileName, &ID2D1EffectContext::LoadComputeShader,
                                             "LoadComputeShaderFromCustomEffectsFolder");
}

// Fills a table of 256 columns by calling the generator once per entry with row and column
// positions between 0 and about 1, then creates the texture or refreshes the existing one. For a
// refresh, rows should match the texture's first creation.
HRESULT CreateOrUpdateResourceTextureLUT2D1(ID2D1EffectContext* context, uint32_t rows, LutGenerator generator,
                                            Microsoft::WRL::ComPtr<ID2D1ResourceTexture>& texture)
{
    // A row takes 256 * 4 = 1024 bytes, so the largest table accepted below has 4194303 rows.
    constexpr uint32_t kColumns = 256;
    // The data size is a 32-bit byte count: larger tables cannot be described to the context.
    if (rows > UINT32_MAX / (kColumns * sizeof(float))) {
        TRELMO_REPORT_D2D(E_INVALIDARG, "CreateOrUpdateResourceTextureLUT2D1");
        return E_INVALIDARG;
    }
    std::unique_ptr<float[]> table(new (std::nothrow) float[static_cast<size_t>(rows) * kColumns + 1]);
    if (!table) {
        TRELMO_REPORT_D2D(E_OUTOFMEMORY, "CreateOrUpdateResourceTextureLUT2D1");
        return E_OUTOFMEMORY;
    }
    // A one-row table samples row position 0 only; the step is not used then.
    const float rowStep = rows > 1 ? 1.0f / static_cast<float>(rows - 1) : 0.0f;
    // The entries lie row by row. With 3 rows the step is 0.5 and the row positions are 0, 0.5 and
    // 1; columns advance by about 1/255, so column 255 lands at about 1.
    for (uint32_t r = 0; r < rows; ++r) {
        const float rowPosition = rows > 1 ? static_cast<float>(r) * rowStep : 0.0f;
        for (uint32_t c = 0; c < kColumns; ++c)
            table[static_cast<size_t>(r) * kColumns + c] = generator(rowPosition, static_cast<float>(c) * 0.003921569f);
    }
    // The generator's captures are released before the context is called.
    generator = nullptr;

    // Width comes first: columns run along x and rows along y.
    const UINT32 extents[2] = {kColumns, rows};
    const HRESULT hr = CreateOrUpdateTexture2D(context, extents, D2D1_BUFFER_PRECISION_32BPC_FLOAT, D2D1_CHANNEL_DEPTH_1,
                                               reinterpret_cast<const BYTE*>(table.get()), kColumns * sizeof(float),
                                               rows * kColumns * sizeof(float), texture);
    if (FAILED(hr)) {
        TRELMO_REPORT_D2D(hr, "CreateOrUpdateResourceTextureLUT2D1");
        return hr;
    }
    return S_OK;
}

// The data must hold stride * height bytes, with the stride in bytes. It is not compared with the
// width, so a row that fits the stride is the caller's duty.
HRESULT CreateOrUpdateResourceTextureLUT2D4(ID2D1EffectContext* context, uint32_t width, uint32_t height,
                                            D2D1_BUFFER_PRECISION precision, const void* data, uint32_t stride,
                                            Microsoft::WRL::ComPtr<ID2D1ResourceTexture>& texture)
{
    // Multiplied in 64 bits so that the limit can be tested: a stride of 65536 with 65536 rows is
    // 4294967296 bytes, which would wrap to 0 in 32 bits.
    const uint64_t size = static_cast<uint64_t>(stride) * height;
    // Preset so that refused arguments take the same report path as a failing context.
    HRESULT hr = E_INVALIDARG;
    if (data != nullptr && width != 0 && height != 0 && size <= UINT32_MAX) {
        const UINT32 extents[2] = {width, height};
        hr = CreateOrUpdateTexture2D(context, extents, precision, D2D1_CHANNEL_DEPTH_4, static_cast<const BYTE*>(data),
                                     stride, static_cast<UINT32>(size), texture);
    }
    if (FAILED(hr)) {
        TRELMO_REPORT_D2D(hr, "CreateOrUpdateResourceTextureLUT2D4");
        return hr;
    }
    return S_OK;
}

// The ids are the library's own and follow no Direct2D order, so each is mapped by hand. Ids 7 and
// 25 to 27 have no case and end in the default; 1 and 28 both give Screen.
D2D1_BLEND_MODE GetD2DBlendMode(int32_t blendMode)
{
    switch (blendMode) {
    case 1:
        return D2D1_BLEND_MODE_SCREEN;
    case 2:
        return D2D1_BLEND_MODE_MULTIPLY;
    case 3:
        return D2D1_BLEND_MODE_LINEAR_DODGE;
    case 4:
        return D2D1_BLEND_MODE_LINEAR_BURN;
    case 5:
        return D2D1_BLEND_MODE_OVERLAY;
    case 6:
        return D2D1_BLEND_MODE_DIFFERENCE;
    case 8:
        return D2D1_BLEND_MODE_LIGHTEN;
    case 9:
        return D2D1_BLEND_MODE_HARD_LIGHT;
    case 10:
        return D2D1_BLEND_MODE_SOFT_LIGHT;
    case 11:
        return D2D1_BLEND_MODE_HUE;
    case 12:
        return D2D1_BLEND_MODE_SATURATION;
    case 13:
        return D2D1_BLEND_MODE_COLOR;
    case 14:
        return D2D1_BLEND_MODE_LUMINOSITY;
    case 15:
        return D2D1_BLEND_MODE_DISSOLVE;
    case 16:
        return D2D1_BLEND_MODE_EXCLUSION;
    case 17:
        return D2D1_BLEND_MODE_VIVID_LIGHT;
    case 18:
        return D2D1_BLEND_MODE_PIN_LIGHT;
    case 19:
        return D2D1_BLEND_MODE_LINEAR_LIGHT;
    case 20:
        return D2D1_BLEND_MODE_HARD_MIX;
    case 21:
        return D2D1_BLEND_MODE_SUBTRACT;
    case 22:
        return D2D1_BLEND_MODE_DIVISION;
    case 23:
        return D2D1_BLEND_MODE_DARKER_COLOR;
    case 24:
        return D2D1_BLEND_MODE_LIGHTER_COLOR;
    case 28:
        return D2D1_BLEND_MODE_SCREEN;
    default:
        // Normal, Darken, ScreenOverlay and ids without a Direct2D counterpart.
        return D2D1_BLEND_MODE_DARKEN;
    }
}

// 8-bit grey becomes an alpha-only format, so its values arrive in the alpha channel. A format
// without a case, 16-bit grey included, gives DXGI_FORMAT_UNKNOWN, which callers have to check
// for.
DXGI_FORMAT GetDXGIFormatForDIB(int32_t pixelFormat)
{
    switch (pixelFormat) {
    case kPixelFormatRGBA64:
        return DXGI_FORMAT_R16G16B16A16_UNORM;
    case kPixelFormatGray8:
        return DXGI_FORMAT_A8_UNORM;
    case kPixelFormatBGRA32:
        return DXGI_FORMAT_B8G8R8A8_UNORM;
    default:
        return DXGI_FORMAT_UNKNOWN;
    }
}

// Works on the numeric values of DXGI_FORMAT, where formats of one size mostly sit in runs. For
// example DXGI_FORMAT_R16G16B16A16_UNORM is 11 and gives 64, DXGI_FORMAT_B8G8R8A8_UNORM is 87 and
// gives 32, and DXGI_FORMAT_A8_UNORM is 65 and gives 8.
unsigned int BitsPerPixel(DXGI_FORMAT format)
{
    const unsigned int f = static_cast<unsigned int>(format);
    auto in = [f](unsigned int low, unsigned int high) { return f >= low && f <= high; };
    if (in(1, 4))
        return 128;
    if (in(5, 8))
        return 96;
    if (in(9, 22) || f == 102 || f == 108 || f == 109)
        return 64;
    if (in(23, 47) || in(67, 69) || in(87, 93) || f == 100 || f == 101 || f == 107)
        return 32;
    if (in(48, 59) || f == 85 || f == 86 || f == 114 || f == 115)
        return 16;
    if (in(60, 65) || in(73, 78) || in(82, 84) || in(94, 99) || in(111, 113))
        return 8;
    if (f == 66)
        return 1;
    // Block-compressed formats are counted as an average: 8 bytes for a block of 4 by 4 pixels
    // make 64 / 16 = 4 bits. Those with 16-byte blocks are among the 8-bit ranges above.
    if (in(70, 72) || in(79, 81))
        return 4;
    // Planar video formats average too: 8 bits of luma plus chroma at a quarter of the resolution
    // make 12 bits, and 16-bit samples make 24.
    if (f == 103 || f == 106 || f == 110)
        return 12;
    if (f == 104 || f == 105)
        return 24;
    // Unknown and unlisted formats give 0, so a row size computed from it would be 0 as well.
    return 0;
}
