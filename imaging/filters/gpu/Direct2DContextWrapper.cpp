// The Direct2D context wrapper, its bitmap pool and the transfers between CDIBs and GPU bitmaps.
#include "imaging/filters/gpu/Direct2DContextWrapper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/DIBUtils.h"
#include "core/PixelFormatConversion.h"
#include "core/WinUtils.h"
#include "imaging/filters/framework/AlphaChannel.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "platform/ParallelRows.h"

using Microsoft::WRL::ComPtr;

namespace {

PoolBitmapCreateFn g_createForTesting = nullptr;

HRESULT CreateUploadBitmap(ID2D1DeviceContext* context, D2D1_SIZE_U size, const void* bits, UINT32 pitch,
                           const D2D1_BITMAP_PROPERTIES1& properties, ID2D1Bitmap1** bitmap)
{
    if (g_createForTesting != nullptr)
        return g_createForTesting(context, size, bits, pitch, properties, bitmap);
    return context->CreateBitmap(size, bits, pitch, &properties, bitmap);
}

D2D1_BITMAP_PROPERTIES1 BitmapProperties(DXGI_FORMAT format, D2D1_ALPHA_MODE alpha, float dpi,
                                         D2D1_BITMAP_OPTIONS options)
{
    D2D1_BITMAP_PROPERTIES1 properties{};
    properties.pixelFormat.format = format;
    properties.pixelFormat.alphaMode = alpha;
    properties.dpiX = dpi;
    properties.dpiY = dpi;
    properties.bitmapOptions = options;
    properties.colorContext = nullptr;
    return properties;
}

// Switches the factory's chunked fallback off and puts the old value back when it goes.
class ChunkedFallbackOff {
public:
    ChunkedFallbackOff() : m_factory(GetDIBFactory())
    {
        if (m_factory) {
            m_saved = m_factory->GetChunkedFallback();
            m_factory->SetChunkedFallback(false);
        }
    }
    ~ChunkedFallbackOff() { Restore(); }
    ChunkedFallbackOff(const ChunkedFallbackOff&) = delete;
    ChunkedFallbackOff& operator=(const ChunkedFallbackOff&) = delete;

    void Restore()
    {
        if (m_factory) {
            m_factory->SetChunkedFallback(m_saved);
            m_factory.reset();
        }
    }

private:
    std::shared_ptr<CDIBFactory> m_factory;
    bool m_saved = false;
};

bool IsUploadFormat(int32_t format)
{
    return format == kPixelFormatGray8 || format == kPixelFormatRGBA64 || format == kPixelFormatBGRA32;
}

// Writes the rows of a 296 or 48 picture (rows at bits, pitch apart) into the bitmap with colour
// multiplied by alpha as PremultiplyAlpha does it, in one pass over the rows spread over the
// threads: each thread premultiplies a block of rows into a buffer of its own that stays in the
// processor's caches and copies it into the bitmap (CopyFromMemory), so that no premultiplied copy
// of the whole picture is made and no thread waits for the others between blocks. The first block
// goes in on the calling thread before the others start: a pooled bitmap may still share its
// pixels with another bitmap, and that first write makes them its own, so that the copies over the
// threads only write rows.
HRESULT UploadPremultipliedRows(ID2D1Bitmap1* bitmap, const uint8_t* bits, UINT32 pitch, D2D1_SIZE_U size, bool deep)
{
    const size_t rowBytes = static_cast<size_t>(size.width) * (deep ? 8 : 4);
    constexpr size_t kBlockBytes = size_t(256) << 10;
    const UINT32 blockRows = std::min(size.height, static_cast<UINT32>(std::max<size_t>(1, kBlockBytes / rowBytes)));
    const int32_t blocks = static_cast<int32_t>((size.height + blockRows - 1) / blockRows);
    const int32_t width = static_cast<int32_t>(size.width);
    std::atomic<HRESULT> failure{S_OK};
    const auto copyBlock = [&](int32_t block, std::vector<uint8_t>& buffer) {
        const UINT32 top = static_cast<UINT32>(block) * blockRows;
        const UINT32 rows = std::min(blockRows, size.height - top);
        for (UINT32 r = 0; r < rows; ++r) {
            const uint8_t* from = bits + static_cast<size_t>(top + r) * pitch;
            uint8_t* to = buffer.data() + static_cast<size_t>(r) * rowBytes;
            if (deep)
                PremultiplyRow16(reinterpret_cast<const uint16_t*>(from), reinterpret_cast<uint16_t*>(to), width);
            else
                PremultiplyRow8(from, to, width);
        }
        const D2D1_RECT_U rect{0, top, size.width, top + rows};
        const HRESULT hr = bitmap->CopyFromMemory(&rect, buffer.data(), static_cast<UINT32>(rowBytes));
        if (FAILED(hr))
            failure.store(hr);
        return SUCCEEDED(hr);
    };
    RowsOptions options;
    options.chunk = 2;
    PerThreadScratch<std::vector<uint8_t>> buffers;
    if (!buffers.Make(options, [&] { return std::vector<uint8_t>(static_cast<size_t>(blockRows) * rowBytes); }))
        return E_OUTOFMEMORY;
    if (!copyBlock(0, buffers[0]))
        return failure.load();
    const RowsEnd end = ParallelRowsWith(1, blocks, options, buffers, copyBlock);
    if (end == RowsEnd::Done)
        return S_OK;
    return FAILED(failure.load()) ? failure.load() : end == RowsEnd::NoMemory ? E_OUTOFMEMORY : E_FAIL;
}

}  // namespace

void SetPoolBitmapCreateForTesting(PoolBitmapCreateFn create)
{
    g_createForTesting = create;
}

CDirect2DContextWrapper::CDirect2DContextWrapper(ID2D1Factory1* factory, ID2D1DeviceContext* context,
                                                 ID3D11Device1* device)
    : m_pDeviceContext(context), m_pFactory(factory), m_pD3DDevice(device)
{
}

CDirect2DContextWrapper::~CDirect2DContextWrapper()
{
    m_BitmapPool.clear();
    m_PendingRelease.clear();
    m_pDeviceContext.Reset();
    m_pD3DDevice.Reset();
    m_pFactory.Reset();
}

void CDirect2DContextWrapper::GetDeviceContext(ComPtr<ID2D1DeviceContext>& context) const
{
    context = m_pDeviceContext;
}

void CDirect2DContextWrapper::GetFactory(ComPtr<ID2D1Factory1>& factory) const
{
    factory = m_pFactory;
}

void CDirect2DContextWrapper::GetD3DDevice(ComPtr<ID3D11Device1>& device) const
{
    device = m_pD3DDevice;
}

HRESULT CDirect2DContextWrapper::EndDraw()
{
    HRESULT hr = E_POINTER;
    if (m_pDeviceContext) {
        hr = m_pDeviceContext->EndDraw(nullptr, nullptr);
        TRELMO_REPORT_D2D(hr, "CDirect2DContextWrapper::EndDraw");
    }
    ReleaseAllBitmaps();
    return hr;
}

void CDirect2DContextWrapper::ReleaseBitmap(ComPtr<ID2D1Bitmap1>& bitmap)
{
    if (bitmap) {
        std::lock_guard<std::recursive_mutex> guard(m_Mutex);
        for (const auto& entry : m_BitmapPool) {
            if (entry.second->m_pBitmap.Get() == bitmap.Get()) {
                try {
                    m_PendingRelease.insert(entry.second);
                } catch (const std::bad_alloc&) {
                    // Without memory for the set the bitmap stays marked in use.
                }
                break;
            }
        }
    }
    bitmap.Reset();
}

void CDirect2DContextWrapper::ReleaseAllBitmaps()
{
    std::lock_guard<std::recursive_mutex> guard(m_Mutex);
    for (const Record& record : m_PendingRelease)
        record->m_bInUse = 0;
    m_PendingRelease.clear();
}

bool CDirect2DContextWrapper::Supports16BitBuffers() const
{
    return m_pDeviceContext && m_pDeviceContext->IsBufferPrecisionSupported(D2D1_BUFFER_PRECISION_16BPC_UNORM);
}

ID2D1Bitmap1* CDirect2DContextWrapper::TakePooled(D2D1_SIZE_U size, DXGI_FORMAT format, D2D1_BITMAP_OPTIONS options)
{
    auto slot = m_BitmapPool.find(SizeKey{size.width, size.height});
    if (slot == m_BitmapPool.end())
        return nullptr;
    CDirect2DReusableBitmap& record = *slot->second;
    if (record.m_bInUse != 0 || !record.m_pBitmap)
        return nullptr;
    if (record.m_pBitmap->GetPixelFormat().format != format || record.m_pBitmap->GetOptions() != options)
        return nullptr;
    record.m_bInUse = 1;
    return record.m_pBitmap.Get();
}

void CDirect2DContextWrapper::AddToPool(D2D1_SIZE_U size, ID2D1Bitmap1* bitmap)
{
    const SizeKey key{size.width, size.height};
    if (m_BitmapPool.count(key) != 0)
        return;
    try {
        auto record = std::make_shared<CDirect2DReusableBitmap>();
        record->m_pBitmap = bitmap;
        record->m_bInUse = 1;
        m_BitmapPool.emplace(key, std::move(record));
    } catch (const std::bad_alloc&) {
        // Not pooled: the bitmap is still handed out and lives as long as its user keeps it.
    }
}

void CDirect2DContextWrapper::GetBlankD2DBitmap(ComPtr<ID2D1Bitmap1>& bitmap, D2D1_SIZE_U size, DXGI_FORMAT format,
                                                bool reusable)
{
    bitmap.Reset();
    if (!m_pDeviceContext)
        return;
    if (format == DXGI_FORMAT_R16G16B16A16_UNORM && !Supports16BitBuffers())
        format = DXGI_FORMAT_B8G8R8A8_UNORM;

    std::lock_guard<std::recursive_mutex> guard(m_Mutex);
    if (reusable) {
        if (ID2D1Bitmap1* pooled = TakePooled(size, format, D2D1_BITMAP_OPTIONS_TARGET)) {
            bitmap = pooled;
            return;
        }
    }
    const D2D1_BITMAP_PROPERTIES1 properties =
        BitmapProperties(format, D2D1_ALPHA_MODE_PREMULTIPLIED, 0.0f, D2D1_BITMAP_OPTIONS_TARGET);
    ComPtr<ID2D1Bitmap1> created;
    const HRESULT hr = m_pDeviceContext->CreateBitmap(size, nullptr, 0, &properties, created.GetAddressOf());
    if (FAILED(hr)) {
        TRELMO_REPORT_D2D(hr, "CDirect2DContextWrapper::GetBlankD2DBitmap");
        return;
    }
    if (reusable)
        AddToPool(size, created.Get());
    bitmap = created;
}

void CDirect2DContextWrapper::GetD2DBitmapFromDIB(ComPtr<ID2D1Bitmap1>& bitmap, const CDIBPtr& source, bool reusable,
                                                  bool gray16AsA8, bool premultiply)
{
    bitmap.Reset();
    if (source.IsNull() || !m_pDeviceContext)
        return;
    const D2D1_SIZE_U size = D2D1::SizeU(static_cast<UINT32>(source->GetWidth()),
                                         static_cast<UINT32>(source->GetHeight()));

    CDIBPtr working = source;
    const int32_t sourceFormat = source->GetFormat();

    // The cheapest format the GPU can hold; the earlier candidate wins a tie.
    const bool wide = Supports16BitBuffers();
    static const int32_t kWideCandidates[] = {kPixelFormatRGBA64, kPixelFormatGray8, kPixelFormatBGRA32};
    static const int32_t kNarrowCandidates[] = {kPixelFormatGray8, kPixelFormatBGRA32};
    const int32_t* candidates = wide ? kWideCandidates : kNarrowCandidates;
    const int count = wide ? 3 : 2;
    // (Premultiplication keeps the format.)
    const int32_t workingFormat = sourceFormat;
    int32_t chosen = -1;
    int32_t best = -1;
    for (int i = 0; i < count; ++i) {
        const int32_t cost = GetFormatConversionCost(workingFormat, candidates[i]);
        if (cost >= 0 && (best < 0 || cost < best)) {
            best = cost;
            chosen = candidates[i];
        }
    }
    if (wide && gray16AsA8 && workingFormat == kPixelFormatGray16)
        chosen = kPixelFormatGray8;
    if (chosen < 0)
        return;
    // A picture that goes up in its own format is premultiplied on its way into the bitmap;
    // otherwise a premultiplied copy is converted. Opaque pixels need no premultiplying, but
    // opaque 296 rows come through it unchanged (c x 255 / 255 is c), so such a picture goes in
    // by the rows without a look at its alpha first; any other alpha picture is looked at once.
    const bool alphaFormat = sourceFormat == kPixelFormatBGRA32 || sourceFormat == kPixelFormatRGBA64;
    const bool ownFormat = chosen == sourceFormat && !source->IsChunked();
    const bool rowsUnlooked = premultiply && ownFormat && sourceFormat == kPixelFormatBGRA32;
    const bool translucent = premultiply && alphaFormat && !rowsUnlooked && !IsAlphaChannelOpaque(source);
    const bool premultiplyRows = rowsUnlooked || (translucent && ownFormat);
    if (translucent && !premultiplyRows) {
        working = PremultiplyAlpha(source);
        if (working.IsNull())
            return;
    }

    ChunkedFallbackOff fallbackOff;
    CDIBPtr upload = ConvertDIBFormat(working, chosen, nullptr, nullptr);
    working.Reset();
    if (upload.IsNull() || !IsUploadFormat(upload->GetFormat()))
        return;
    if (upload->IsChunked()) {
        upload = MakeContiguousDIB(upload);
        if (upload.IsNull())
            return;
    }
    fallbackOff.Restore();

    auto lock = upload->Lock(upload);
    if (!lock || lock->bits == nullptr)
        return;
    const DXGI_FORMAT format = GetDXGIFormatForDIB(upload->GetFormat());
    // The upload's pixels: the rows as they are, or premultiplied band by band.
    auto writeRows = [&](ID2D1Bitmap1* target) {
        if (premultiplyRows)
            return UploadPremultipliedRows(target, lock->bits, lock->stride, size, sourceFormat == kPixelFormatRGBA64);
        return target->CopyFromMemory(nullptr, lock->bits, lock->stride);
    };
    const void* createBits = premultiplyRows ? nullptr : lock->bits;
    std::lock_guard<std::recursive_mutex> guard(m_Mutex);
    if (reusable) {
        auto slot = m_BitmapPool.find(SizeKey{size.width, size.height});
        if (slot != m_BitmapPool.end()) {
            CDirect2DReusableBitmap& record = *slot->second;
            if (record.m_bInUse == 0 && record.m_pBitmap && record.m_pBitmap->GetPixelFormat().format == format &&
                record.m_pBitmap->GetOptions() == D2D1_BITMAP_OPTIONS_NONE) {
                const HRESULT hr = writeRows(record.m_pBitmap.Get());
                if (SUCCEEDED(hr)) {
                    record.m_bInUse = 1;
                    bitmap = record.m_pBitmap;
                }
                return;
            }
        }
    }

    const D2D1_BITMAP_PROPERTIES1 properties =
        BitmapProperties(format, D2D1_ALPHA_MODE_PREMULTIPLIED, 0.0f, D2D1_BITMAP_OPTIONS_NONE);
    ComPtr<ID2D1Bitmap1> created;
    HRESULT hr = CreateUploadBitmap(m_pDeviceContext.Get(), size, createBits, lock->stride, properties,
                                    created.GetAddressOf());
    if (hr == E_OUTOFMEMORY) {
        DebugTrace(L"   *** CreateBitmap failed! Not enough VRAM available!  About to try freeing up some memory ***\n");
        for (auto entry = m_BitmapPool.begin(); entry != m_BitmapPool.end();) {
            if (entry->second->m_bInUse == 0) {
                entry = m_BitmapPool.erase(entry);
                DebugTrace(L"   *** Deleted an unused GPU bitmap ***\n");
            } else {
                ++entry;
            }
        }
        created.Reset();
        hr = CreateUploadBitmap(m_pDeviceContext.Get(), size, createBits, lock->stride, properties,
                                created.GetAddressOf());
    }
    if (SUCCEEDED(hr) && premultiplyRows)
        hr = writeRows(created.Get());
    if (FAILED(hr)) {
        TRELMO_REPORT_D2D(hr, "CDirect2DContextWrapper::GetD2DBitmapFromDIB");
        return;
    }
    if (reusable)
        AddToPool(size, created.Get());
    bitmap = created;
}

namespace {

// The new bitmap a read-back of a bitmap of the format and size fills: 296, 48, 72 or 296 for
// B8G8R8A8, R16G16B16A16, A8 and R32G32B32A32 float; empty for other formats or on failure.
// overwrite for a caller that writes every byte of it (the rows of the 32- and 64-bit formats
// have no padding): its memory may then hold an earlier bitmap's bytes.
CDIBPtr NewReadBackDIB(DXGI_FORMAT format, uint32_t width, uint32_t height, bool overwrite = false)
{
    uint16_t bitCount = 0;
    switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        bitCount = 32;
        break;
    case DXGI_FORMAT_R16G16B16A16_UNORM:
        bitCount = 64;
        break;
    case DXGI_FORMAT_A8_UNORM:
        bitCount = 8;
        break;
    default:
        return CDIBPtr();
    }
    CDIBPtr dib;
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (factory && overwrite && bitCount >= 32)
        factory->GetDIBForOverwrite(dib, width, height, bitCount, 0, nullptr, false, 0);
    else if (factory)
        factory->GetDIB(dib, width, height, bitCount, 0, nullptr, false, 0);
    return dib;
}

// One row of a bitmap of the format into its read-back's row: colour divided by alpha when
// straighten (the alpha formats), R, G, B, A floats held to 0..1 and truncated to B, G, R, A
// bytes.
void ReadBackRow(DXGI_FORMAT format, bool straighten, const BYTE* from, uint8_t* to, int32_t columns)
{
    if (format != DXGI_FORMAT_R32G32B32A32_FLOAT) {
        if (straighten && format == DXGI_FORMAT_B8G8R8A8_UNORM)
            UnpremultiplyRow8(from, to, columns);
        else if (straighten)
            UnpremultiplyRow16(reinterpret_cast<const uint16_t*>(from), reinterpret_cast<uint16_t*>(to), columns);
        else
            std::memcpy(to, from, static_cast<size_t>(columns) * (format == DXGI_FORMAT_A8_UNORM ? 1 : 8));
        return;
    }
    uint8_t* const row = to;
    // R, G, B, A floats to B, G, R, A bytes; values outside 0..1 are held at the ends.
    const float* pixel = reinterpret_cast<const float*>(from);
    for (int32_t x = 0; x < columns; ++x, pixel += 4, to += 4) {
        auto byte = [](float value) {
            const float scaled = value * 255.0f;
            if (!(scaled > 0.0f))
                return uint8_t{0};
            return scaled >= 255.0f ? uint8_t{255} : static_cast<uint8_t>(scaled);
        };
        to[0] = byte(pixel[2]);
        to[1] = byte(pixel[1]);
        to[2] = byte(pixel[0]);
        to[3] = byte(pixel[3]);
    }
    if (straighten)
        UnpremultiplyRow8(row, row, columns);
}

bool Straightens(const CDIBPtr& dib)
{
    return dib->GetFormat() == kPixelFormatBGRA32 || dib->GetFormat() == kPixelFormatRGBA64;
}

}  // namespace

void CDirect2DContextWrapper::GetDIBFromD2DBitmap(CDIBPtr& result, const ComPtr<ID2D1Bitmap1>& bitmap)
{
    result.Reset();
    if (!bitmap || !m_pDeviceContext)
        return;
    const D2D1_SIZE_F extent = bitmap->GetSize();
    const uint32_t width = static_cast<uint32_t>(extent.width);
    const uint32_t height = static_cast<uint32_t>(extent.height);
    const D2D1_PIXEL_FORMAT pixelFormat = bitmap->GetPixelFormat();
    // Every row is written below.
    CDIBPtr dib = NewReadBackDIB(pixelFormat.format, width, height, true);
    if (dib.IsNull())
        return;

    const D2D1_BITMAP_PROPERTIES1 properties = BitmapProperties(
        pixelFormat.format, pixelFormat.alphaMode, 0.0f,
        static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW));
    ComPtr<ID2D1Bitmap1> staging;
    if (FAILED(m_pDeviceContext->CreateBitmap(D2D1::SizeU(width, height), nullptr, 0, &properties,
                                              staging.GetAddressOf())))
        return;
    if (FAILED(staging->CopyFromBitmap(nullptr, bitmap.Get(), nullptr)))
        return;
    D2D1_MAPPED_RECT mapped{};
    if (FAILED(staging->Map(D2D1_MAP_OPTIONS_READ, &mapped)))
        return;
    // Colour is divided by alpha row by row on the way (the alpha formats), as UnpremultiplyAlpha
    // would do it afterwards.
    const bool straighten = Straightens(dib);
    RowsEnd read = RowsEnd::Failed;
    {
        auto lock = dib->Lock(dib);
        if (!lock) {
            staging->Unmap();
            return;
        }
        DIBRowPointerFunctor rows = lock->GetFunctor_GetRowPointer();
        const int32_t rowCount = static_cast<int32_t>(height);
        const int32_t columns = static_cast<int32_t>(width);
        read = ParallelRows(0, rowCount, RowsOptions{}, [&](int32_t r) {
            ReadBackRow(pixelFormat.format, straighten, mapped.bits + static_cast<size_t>(r) * mapped.pitch, rows(r),
                        columns);
        });
    }
    staging->Unmap();
    if (read == RowsEnd::Done)
        result = dib;
}

void RenderImageToBitmap(ComPtr<ID2D1Bitmap1>& bitmap, const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                         ComPtr<ID2D1Image>& image, D2D1_SIZE_U size)
{
    bitmap.Reset();
    ComPtr<ID2D1DeviceContext> context;
    if (wrapper)
        wrapper->GetDeviceContext(context);
    if (!context)
        return;
    const D2D1_BITMAP_PROPERTIES1 properties =
        BitmapProperties(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, 96.0f, D2D1_BITMAP_OPTIONS_TARGET);
    ComPtr<ID2D1Bitmap1> target;
    if (FAILED(context->CreateBitmap(size, nullptr, 0, &properties, target.GetAddressOf())))
        return;
    ComPtr<ID2D1Image> previous;
    context->GetTarget(previous.GetAddressOf());
    context->SetTarget(target.Get());
    context->Clear(D2D1::ColorF(0.0f, 0.0f, 0.0f, 0.0f));
    if (image)
        context->DrawImage(image.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                           D2D1_COMPOSITE_MODE_SOURCE_OVER);
    context->SetTarget(previous.Get());
    bitmap = target;
    image.Reset();
}
