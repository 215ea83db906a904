#include "imaging/metadata/image/PageDecodeContext.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "core/ColorQuantizer.h"
#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"
#include "imaging/filters/framework/AlphaChannel.h"
#include "imaging/filters/colour/Gamma.h"
#include "imaging/filters/resample/ResizeImage.h"
#include "platform/Handles.h"
#include "platform/ParallelRows.h"
#include "plugins/PlugInKinds.h"

namespace {

// Texts a decoder hands over are read up to this many characters.
constexpr size_t kMostRawInfoChars = 16u << 20;

// The RAW reduction level of the decode's RAW record (-1: none).
int32_t RawReductionLevel(const RAWImageInfo& info)
{
    return info.m_nReductionLevel;
}

// Whether a RAW record's rotation turns the developed image by a quarter.
bool TurnsByAQuarter(const RAWImageInfo& info)
{
    return info.m_nRawRotation == 90 || info.m_nRawRotation == 270;
}

// A zeroed page information record whose global-memory block (handed over with flag 0x800) is
// freed on every way out of a step.
class PageInfoRecord {
public:
    PageInfoRecord() { std::memset(&m_info, 0, sizeof(m_info)); }
    ~PageInfoRecord()
    {
        if ((m_info.flags & kPageInfoHasList) != 0 && m_info.list != nullptr)
            GlobalFree(static_cast<HGLOBAL>(m_info.list));
    }
    PageInfoRecord(const PageInfoRecord&) = delete;
    PageInfoRecord& operator=(const PageInfoRecord&) = delete;

    IDP_PageInfoS* get() { return &m_info; }
    const IDP_PageInfoS& operator*() const { return m_info; }

private:
    IDP_PageInfoS m_info;
};

// Whether a bitmap goes to the standard slot as a DIB section (24 bits or 5-5-5, contiguous rows)
// with the header a new bitmap of its size and bit count gets: no resolution, no colour counts.
bool StoresAsSectionWithPlainHeader(const CDIB& bitmap)
{
    const int32_t format = bitmap.GetFormat();
    if ((format != kPixelFormatBGR24 && format != kPixelFormatRGB555) || bitmap.IsChunked())
        return false;
    const BITMAPINFOHEADER* h = bitmap.GetHeader();
    return h != nullptr && h->biSize == sizeof(BITMAPINFOHEADER) && h->biHeight > 0 && h->biPlanes == 1 &&
           h->biCompression == BI_RGB && h->biSizeImage == 0 && h->biXPelsPerMeter == 0 &&
           h->biYPelsPerMeter == 0 && h->biClrUsed == 0 && h->biClrImportant == 0;
}

// The first rows of an in-place drop to 24 bits, converted one after the other on the calling
// thread before the waves of rows on threads begin.
constexpr int32_t kRowsBeforeWaves = 16;

// One 64-bit row (R, G, B, A words) to blue, green and red bytes, the high byte of each word, with
// the row's padding zeroed. The 24-bit row may begin where the 64-bit one does: each pixel's three
// bytes land at or before the first byte of its own words, so every word is read before it can be
// overwritten.
void DropRowTo24(const uint8_t* from, uint8_t* to, int32_t width, uint32_t stride)
{
    for (int32_t x = 0; x < width; ++x, from += 8, to += 3) {
        uint16_t rgb[3];
        std::memcpy(rgb, from, sizeof rgb);
        to[0] = static_cast<uint8_t>(rgb[2] >> 8);
        to[1] = static_cast<uint8_t>(rgb[1] >> 8);
        to[2] = static_cast<uint8_t>(rgb[0] >> 8);
    }
    const size_t padding = stride - static_cast<size_t>(width) * 3;
    if (padding > 0)
        std::memset(to, 0, padding);
}

// A 64-bit bitmap held by this handle alone, with contiguous rows in memory of its own, dropped to
// 24 bits inside that memory: the result is a 24-bit view over the bitmap's first bytes holding what
// ConvertDIBFormat to 24 bits gives (the same header, rows and zeroed padding), and the view keeps
// the bitmap's memory until it goes. This spares the new bitmap's memory and its first touch.
// Row r of the view lies at r times its stride, below row r of the 64-bit rows (a 24-bit row is at
// most half as long), so rows converted bottom first only overwrite rows already read. The rows run
// in waves on threads: a wave from row a on ends where no row it writes reaches past the start of
// 64-bit row a, so no thread writes bytes that another is still to read.
// Sets *applies to whether the bitmap qualifies; when it does not, the bitmap is left as it is and
// the result is empty. A qualifying bitmap whose view cannot be made is not touched either.
CDIBPtr DropTo24InPlace(CDIBPtr& bitmap, bool* applies)
{
    *applies = false;
    CDIB& deep = *bitmap;
    const CDIB::StorageKind storage = deep.GetStorageKind();
    if (bitmap.GetRefCount() != 1 || deep.GetFormat() != kPixelFormatRGBA64 || deep.IsChunked() ||
        (storage != CDIB::kStorageGlobalMemory && storage != CDIB::kStorageHeapBlock))
        return CDIBPtr();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();
    const int32_t width = deep.GetWidth();
    const int32_t height = deep.GetHeight();
    CDIBPtr view;
    factory->GetSubDIB(view, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24, 0, nullptr, false,
                       bitmap, 0);
    if (view.IsNull())
        return CDIBPtr();
    auto from = bitmap->Lock(bitmap);
    auto to = view->Lock(view);
    if (!from || !to)
        return CDIBPtr();
    uint8_t* bits = from->bits;
    const uint64_t deepStride = deep.GetStride();
    const uint32_t stride = view->GetStride();
    if (to->bits != bits || deepStride < 2 * static_cast<uint64_t>(stride))
        return CDIBPtr();
    *applies = true;
    const auto row = [&](int32_t y) {
        DropRowTo24(bits + deepStride * static_cast<uint64_t>(y), bits + static_cast<uint64_t>(stride) * y, width,
                    stride);
    };
    int32_t done = std::min(height, kRowsBeforeWaves);
    for (int32_t y = 0; y < done; ++y)
        row(y);
    while (done < height) {
        const uint64_t reach = static_cast<uint64_t>(done) * deepStride / stride;
        const int32_t end = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(height), reach));
        if (ParallelRows(done, end, RowsOptions(), row) != RowsEnd::Done)
            return CDIBPtr();
        done = end;
    }
    return view;
}

}  // namespace

PageDecodeRequest::PageDecodeRequest(const PageDecodeRequest& other)
    : PageDecodeRequestHead(other), rawImageInfo(other.rawImageInfo), rawPlugIn(other.rawPlugIn)
{
    rawInfoText = nullptr;
    std::copy(std::begin(other.tailWords), std::end(other.tailWords), tailWords);
    if (other.rawInfoText != nullptr)
        SetRawInfoText(other.rawInfoText, std::wcslen(other.rawInfoText));
}

PageDecodeRequest& PageDecodeRequest::operator=(const PageDecodeRequest& other)
{
    if (this == &other)
        return *this;
    PageDecodeRequest copy(other);
    wchar_t* text = copy.rawInfoText;
    copy.rawInfoText = nullptr;
    delete[] rawInfoText;
    static_cast<PageDecodeRequestHead&>(*this) = copy;
    rawInfoText = text;
    rawImageInfo = copy.rawImageInfo;
    rawPlugIn = copy.rawPlugIn;
    std::copy(std::begin(copy.tailWords), std::end(copy.tailWords), tailWords);
    return *this;
}

PageDecodeRequest::~PageDecodeRequest()
{
    delete[] rawInfoText;
}

void PageDecodeRequest::SetRawInfoText(const wchar_t* text, size_t length)
{
    wchar_t* copy = nullptr;
    if (text != nullptr) {
        copy = new wchar_t[length + 1];
        std::wmemcpy(copy, text, length);
        copy[length] = L'\0';
    }
    delete[] rawInfoText;
    rawInfoText = copy;
}

void CopyRawCameraInformation(const RAWImageInfo& from, RAWImageInfo& to)
{
    to.m_nCallerValue = from.m_nCallerValue;
    std::memcpy(to.m_abCallerBlock, from.m_abCallerBlock, sizeof to.m_abCallerBlock);
    std::memcpy(to.m_szCameraMake, from.m_szCameraMake, sizeof to.m_szCameraMake);
    std::memcpy(to.m_szCameraModel, from.m_szCameraModel, sizeof to.m_szCameraModel);
    std::memcpy(to.m_szSourcePath, from.m_szSourcePath, sizeof to.m_szSourcePath);
}

void CopyRawInfoBlock(const IDP_RawInfoBlockS& block, PageDecodeRequest& request)
{
    if ((block.flags & kRawInfoHasText) != 0 && block.text != nullptr && block.text[0] != L'\0')
        request.SetRawInfoText(block.text, wcsnlen(block.text, kMostRawInfoChars));
    if ((block.flags & kRawInfoHasValues) != 0)
        std::memcpy(request.returnedValues, block.values, sizeof(request.returnedValues));
    if (block.info == nullptr)
        return;
    const RAWImageInfo& from = *block.info;
    RAWImageInfo& to = request.rawImageInfo;
    if ((block.flags & kRawInfoHasImageInfo) != 0) {
        to.m_nScaleFactor = from.m_nScaleFactor;
        to.m_nScaleOffset = from.m_nScaleOffset;
        to.m_nColorPlanes = from.m_nColorPlanes;
        to.m_nWhiteLevel = from.m_nWhiteLevel;
        to.m_nCFAPattern = from.m_nCFAPattern;
        std::memcpy(to.m_aCFATable, from.m_aCFATable, sizeof to.m_aCFATable);
        to.m_nVerticalFactor = from.m_nVerticalFactor;
        to.m_nHorizontalFactor = from.m_nHorizontalFactor;
        to.m_nReductionLevel = from.m_nReductionLevel;
        to.m_nImageWidth = from.m_nImageWidth;
        to.m_nImageHeight = from.m_nImageHeight;
        if ((block.flags & kRawInfoHasChannelGains) != 0)
            std::memcpy(to.m_adChannelGains, from.m_adChannelGains, sizeof to.m_adChannelGains);
        if ((block.flags & kRawInfoHasCallerWords) != 0) {
            std::memcpy(to.m_aCallerBlock64, from.m_aCallerBlock64, sizeof to.m_aCallerBlock64);
            to.m_nCallerValue2 = from.m_nCallerValue2;
        }
    }
    if ((block.flags & kRawInfoHasCamera) != 0)
        CopyRawCameraInformation(from, to);
    if ((block.flags & kRawInfoHasOrientation) != 0) {
        to.m_nRawRotation = from.m_nRawRotation;
        to.m_bRawFlip = from.m_bRawFlip;
    }
    if ((block.flags & kRawInfoHasCallerValues) != 0)
        std::memcpy(to.m_anCallerValues, from.m_anCallerValues, sizeof to.m_anCallerValues);
    if ((block.flags & kRawInfoHasRenderParams) != 0)
        to.m_RenderParams = from.m_RenderParams;
}

int64_t MetafileBlockSize(int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return -1;
    const int64_t row = ((static_cast<int64_t>(width) + 1) * 3) & ~int64_t{3};
    const int64_t size = 44 + static_cast<int64_t>(height) * row;
    return size > 0x7FFFFFFFLL ? -1 : size;
}

int32_t MetafileFactor(int32_t targetWidth, int32_t targetHeight)
{
    const int32_t larger = std::max(targetWidth, targetHeight);
    return larger < 4000 ? 4 : (larger < 8000 ? 2 : 1);
}

PageDecodeContext::PageDecodeContext(ID_PlugIn* decoder, void* handle) : m_decoder(decoder), m_handle(handle) {}

PageDecodeContext::~PageDecodeContext()
{
    Reset();
}

int32_t PageDecodeContext::Reset()
{
    if (m_running != 0 && m_decoder != nullptr)
        m_decoder->PageDecodeStop(m_handle);
    m_running = 0;
    if (m_palette != nullptr && m_paletteOwned)
        DeleteObject(m_palette);
    if (m_metafile != nullptr && m_metafileOwned)
        DeleteEnhMetaFile(m_metafile);
    if (m_secondMetafile != nullptr)
        DeleteEnhMetaFile(m_secondMetafile);
    m_palette = nullptr;
    m_paletteOwned = false;
    m_metafile = nullptr;
    m_metafileOwned = false;
    m_secondMetafile = nullptr;
    m_outputFlags = 0;
    m_deep = 0;
    m_display = RECT{};
    ReleaseBitmaps();
    return 0;
}

void PageDecodeContext::ReleaseBitmaps()
{
    m_standard.Reset();
    m_deepDIB.Reset();
}

HPALETTE PageDecodeContext::TakePalette(bool* owned)
{
    if (owned != nullptr)
        *owned = m_paletteOwned;
    m_paletteOwned = false;
    return std::exchange(m_palette, nullptr);
}

HENHMETAFILE PageDecodeContext::TakeMetafile(bool* owned)
{
    if (owned != nullptr)
        *owned = m_metafileOwned;
    m_metafileOwned = false;
    return std::exchange(m_metafile, nullptr);
}

int32_t PageDecodeContext::PlayMetafile(HGLOBAL* block)
{
    *block = nullptr;
    {
        PageInfoRecord info;
        const int32_t read = m_decoder->GetPageInfo(m_handle, m_request.page, info.get());
        if (read != 0)
            return read;
    }
    int32_t width = m_request.targetWidth;
    int32_t height = m_request.targetHeight;
    if ((m_request.flags & kDecodeRequestOversample) != 0) {
        const int64_t factor = MetafileFactor(width, height);
        if (static_cast<int64_t>(width) * factor > 0x7FFFFFFF || static_cast<int64_t>(height) * factor > 0x7FFFFFFF)
            return -1;
        width = static_cast<int32_t>(width * factor);
        height = static_cast<int32_t>(height * factor);
    }
    const int64_t size = MetafileBlockSize(width, height);
    if (size < 0)
        return -1;
    CUniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(size)));
    if (!memory)
        return -1;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = (m_request.flags & kDecodeRequestTopDown) != 0 ? -height : height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    {
        CGlobalLock<uint8_t> bytes(memory.get());
        if (!bytes)
            return -1;
        std::memcpy(bytes.get(), &header, sizeof(header));

        CWindowDCHandle screen(nullptr);
        void* bits = nullptr;
        CUniqueBitmap section(CreateDIBSection(screen.get(), reinterpret_cast<const BITMAPINFO*>(&header),
                                               DIB_RGB_COLORS, &bits, nullptr, 0));
        if (section && bits != nullptr) {
            CUniqueDC memoryDC(CreateCompatibleDC(screen.get()));
            if (memoryDC) {
                HGDIOBJ previous = SelectObject(memoryDC.get(), section.get());
                RECT rect{0, 0, width, height};
                CUniqueBrush brush(CreateSolidBrush(GetSysColor(COLOR_WINDOW)));
                FillRect(memoryDC.get(), &rect, brush.get());
                PlayEnhMetaFile(memoryDC.get(), m_metafile, &rect);
                GdiFlush();
                SelectObject(memoryDC.get(), previous);
            }
            const size_t rowBytes = static_cast<size_t>(((static_cast<int64_t>(width) + 1) * 3) & ~int64_t{3});
            std::memcpy(bytes.get() + sizeof(header), bits, rowBytes * static_cast<size_t>(height));
        }
    }
    *block = memory.release();
    return 0;
}

int32_t PageDecodeContext::Decode(const PageDecodeRequest& request, SIZE requested)
{
    // 1. The request, the records and the call.
    m_request = request;
    IDP_PageDecodeInS in{};
    in.flags = (m_request.plain != 0 ? kPageDecodeInPlain : 0u) |
               ((m_request.flags & kDecodeRequestUnpremultiply) != 0 ? kPageDecodeInUnpremultiply : 0u) |
               (m_request.tailWords[0] != 0 ? kPageDecodeInTailWord : 0u);
    in.page = m_request.page;
    const bool preferred = m_request.preferredWidth > 0 && m_request.preferredHeight > 0;
    in.width = preferred ? m_request.preferredWidth : m_request.targetWidth;
    in.height = preferred ? m_request.preferredHeight : m_request.targetHeight;
    in.rawMode = m_request.rawMode;
    in.progress = m_request.progress;
    in.progressContext = m_request.progressContext;
    std::unique_ptr<wchar_t[]> textCopy;
    if (m_request.developSettingsLength > 0 && m_request.developSettings != nullptr) {
        const size_t length = static_cast<size_t>(m_request.developSettingsLength);
        textCopy.reset(new wchar_t[length + 1]);
        std::wmemcpy(textCopy.get(), m_request.developSettings, length);
        textCopy[length] = L'\0';
        in.developSettings = textCopy.get();
    }
    IDP_PageDecodeOutS out{};
    m_running = 1;
    const int32_t result = m_decoder->PageDecode(m_handle, &in, &out);
    m_running = 0;
    m_outputFlags = out.flags;
    m_display = out.display;
    CUniqueGlobal dib(out.dib);
    CUniqueEnhMetaFile metafile(out.metafile);

    // 2. A failure, or nothing to show.
    if (result != 0 || (!dib && !metafile))
        return result == -11 ? -11 : -1;

    // 3. A metafile stays with the context; played into a bitmap when asked and no bitmap came.
    if (metafile) {
        if (m_metafile != nullptr && m_metafileOwned)
            DeleteEnhMetaFile(m_metafile);
        m_metafile = metafile.release();
        m_metafileOwned = true;
        if ((m_request.flags & kDecodeRequestRenderMetafile) != 0 && !dib) {
            HGLOBAL played = nullptr;
            const int32_t playedResult = PlayMetafile(&played);
            if (playedResult != 0)
                return playedResult;
            dib.reset(played);
        }
    }

    // 4. What the decoder tells about RAW data.
    if ((m_outputFlags & kPageDecodeOutRawInfo) != 0 && out.rawInfo != nullptr)
        CopyRawInfoBlock(*static_cast<const IDP_RawInfoBlockS*>(out.rawInfo), m_request);

    // 5. No bitmap.
    if (!dib)
        return 0;

    // 6. The bitmap takes the block over; a block it refuses stays ours and goes.
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return 0;
    CDIBPtr bitmap;
    factory->GetDIBFromPackedDIB(bitmap, dib.get());
    if (bitmap.IsNull())
        return 0;
    (void)dib.release();

    // Handed on, so that each step's input goes as soon as its output stands.
    bool isSection = false;
    CDIBPtr converted = Convert(std::move(bitmap), requested, &isSection);
    if (!converted.IsNull())
        Store(converted, isSection);
    return 0;
}

CDIBPtr PageDecodeContext::Convert(CDIBPtr bitmap, SIZE requested, bool* isSection)
{
    *isSection = false;
    const PageDecodeRequest& r = m_request;

    // 7. Develop applies to RAW pages with RAW information, and to other pages with settings.
    const bool hasSettings = r.developSettings != nullptr && r.developSettingsLength > 0;
    const bool develop =
        r.keepRawInfo == 0 && (r.rawPlugIn != 0 ? (r.rawInfoText != nullptr && r.rawInfoText[0] != L'\0') : hasSettings);

    // 8. Premultiplied alpha undone.
    const int32_t format = bitmap->GetFormat();
    if ((r.flags & kDecodeRequestUnpremultiply) != 0 &&
        (format == kPixelFormatBGRA32 || format == kPixelFormatRGBA64) &&
        (m_outputFlags & kPageDecodeOutPremultiplied) != 0) {
        bitmap = UnpremultiplyAlpha(bitmap);
        if (bitmap.IsNull())
            return CDIBPtr();
    }

    // 9. Develop; a failed develop keeps the bitmap as decoded.
    if (develop && bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0) {
        const int32_t level = RawReductionLevel(r.rawImageInfo);
        const double scale = (r.rawPlugIn != 0 && level >= 0) ? 1.0 / static_cast<double>(1u << std::min(level, 30)) : 1.0;
        CDIBPtr developed;
        ApplyDevelopProcessing(developed, bitmap, r.rawPlugIn, r.returnedValues, &r.rawImageInfo, r.rawInfoText,
                               r.developSettings, scale, r.progress, r.progressContext, 1, r.plain == 0 ? 1 : 0,
                               nullptr, 0);
        if (!developed.IsNull()) {
            bitmap = developed;
            // The develop turns RAW data by its RAW rotation; the page then lies the other way.
            if (r.rawPlugIn != 0 && TurnsByAQuarter(r.rawImageInfo))
                m_outputFlags |= kPageDecodeOutQuarterTurn;
        }
    }

    // 10. 64 bits drop to 24 unless the request is plain.
    // The bitmap made from the decoder's block is this handle's alone: the drop is done in place.
    if (bitmap->GetBitCount() == 64 && r.plain == 0) {
        bool inPlace = false;
        CDIBPtr dropped = DropTo24InPlace(bitmap, &inPlace);
        if (!inPlace)
            dropped = ConvertDIBFormat(bitmap, kPixelFormatBGR24, nullptr, nullptr);
        bitmap = std::move(dropped);
        if (bitmap.IsNull())
            return CDIBPtr();
    }

    // 11. The page information, for the resize method.
    PageInfoRecord info;
    if (m_decoder->GetPageInfo(m_handle, r.page, info.get()) != 0)
        return CDIBPtr();

    // 12. Resize to the target.
    const bool skipResize = r.plain != 0 || r.keepRawInfo != 0 || r.tailWords[2] != 0 ||
                            (r.tailWords[1] != 0 && RawReductionLevel(r.rawImageInfo) == 0);
    // A zero side of the target sets no limit: a page whose decoder gives no size before the
    // decode (its target is fitted from a size of 0) keeps its own size on that side.
    const bool wider = r.targetWidth > 0 && bitmap->GetWidth() > r.targetWidth;
    const bool taller = r.targetHeight > 0 && bitmap->GetHeight() > r.targetHeight;
    if (!skipResize && (wider || taller)) {
        SIZE target{r.targetWidth > 0 ? r.targetWidth : bitmap->GetWidth(),
                    r.targetHeight > 0 ? r.targetHeight : bitmap->GetHeight()};
        if (r.secondMode == 0 && (r.rawMode == 0 || r.rawMode == 3)) {
            // A zero side of the caller's box sets no limit, as in the box fit.
            const float width = static_cast<float>(bitmap->GetWidth());
            const float height = static_cast<float>(bitmap->GetHeight());
            float f = 1.0f;
            if (requested.cx > 0 && requested.cy > 0)
                f = std::min(static_cast<float>(requested.cx) / width, static_cast<float>(requested.cy) / height);
            else if (requested.cx > 0)
                f = static_cast<float>(requested.cx) / width;
            else if (requested.cy > 0)
                f = static_cast<float>(requested.cy) / height;
            if (f <= 1.0f) {
                target.cx = std::max<int32_t>(1, static_cast<int32_t>(width * f + 0.5f));
                target.cy = std::max<int32_t>(1, static_cast<int32_t>(height * f + 0.5f));
            }
        }
        if (target.cx < 1 || target.cy < 1)
            return CDIBPtr();
        int32_t method = ((*info).width / static_cast<uint32_t>(target.cx) >= 4 ||
                          (*info).height / static_cast<uint32_t>(target.cy) >= 4)
                             ? 1
                             : 0;
        if ((r.flags & kDecodeRequestNearestResize) != 0 &&
            (bitmap->GetBitCount() > 8 || (bitmap->GetBitCount() == 8 && bitmap->IsGrayscale())))
            method = 3;
        bitmap = ResizeImage(bitmap, target, method, nullptr, nullptr, 5, 1);
        if (bitmap.IsNull())
            return CDIBPtr();
    }

    // 13. Colour reduction, to a palette for 8 bits and to 5-5-5 for fewer than 24.
    const bool reduce = (r.flags & kDecodeRequestReduceColors) != 0;
    int32_t colorMode = r.colorMode;
    if (reduce && colorMode == 3)
        colorMode = 2;
    if ((r.bitsPerPixel < bitmap->GetBitCount() || reduce) && (reduce || r.bitsPerPixel < 24)) {
        const bool toPalette = reduce || r.bitsPerPixel == 8;
        const int32_t colors = toPalette ? (colorMode == 3 ? 236 : 240) : 0;
        CDIBPtr reduced;
        ReduceColorsToPalette(reduced, bitmap, colorMode, toPalette ? 8 : 16, colors, 0);
        if (reduced.IsNull())
            return CDIBPtr();
        bitmap = reduced;
    }

    // 14. Gamma.
    if (r.gamma != 1.0) {
        CGamma filter;
        CGammaParams params;
        params.m_dGamma = r.gamma;
        // A 24-bit or 5-5-5 page ends as a DIB section: the corrected values go straight into one,
        // instead of into a new bitmap that the store then copies. Only for a header that a new
        // bitmap of this size and format would carry, so that the section is the same either way.
        if (StoresAsSectionWithPlainHeader(*bitmap)) {
            CDIBPtr section = bitmap->NewDIBSectionLike();
            if (!section.IsNull()) {
                auto from = bitmap->Lock(bitmap);
                auto to = section->Lock(section);
                if (!from || !to || !CGamma::Correct(*to, *from, params))
                    return CDIBPtr();
                *isSection = true;
                return section;
            }
        }
        if (const RGBQUAD* palette = bitmap->GetPalette())
            params.m_vecPalette.assign(palette, palette + bitmap->GetPaletteSize());
        bitmap = filter.RunInStrips(bitmap, &params);
        if (bitmap.IsNull())
            return CDIBPtr();
    }
    return bitmap;
}

void PageDecodeContext::Store(const CDIBPtr& bitmap, bool isSection)
{
    // 15. Deep bitmaps to the deep slot; 32-bit ones as they are; the rest as DIB sections.
    const int32_t format = bitmap->GetFormat();
    if (format == kPixelFormatRGBA64 || format == kPixelFormatGray16) {
        m_deepDIB = bitmap;
        m_deep = 1;
        return;
    }
    if (format == kPixelFormatBGRA32) {
        m_standard = bitmap;
        return;
    }
    CDIBPtr section = isSection ? bitmap : bitmap->CloneAsDIBSection();
    if (section.IsNull())
        return;
    m_standard = section;
    if (m_palette != nullptr && m_paletteOwned)
        DeleteObject(m_palette);
    m_palette = section->CreateHPalette(1.0);
    m_paletteOwned = m_palette != nullptr;
}
