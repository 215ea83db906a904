#include "imaging/filters/geometry/Crop.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "platform/ParallelRows.h"

CCropParams::CCropParams() : m_rcCrop{}, m_rcSecond{}, m_bFlag1(0), m_bFlag2(0), m_pSelection(nullptr) {}

bool CCropParams::IsEqual(const CFilterParams& other) const
{
    if (typeid(other) != typeid(*this))
        return false;
    const CCropParams& o = static_cast<const CCropParams&>(other);
    return EqualRect(&m_rcCrop, &o.m_rcCrop) && EqualRect(&m_rcSecond, &o.m_rcSecond) && m_bFlag1 == o.m_bFlag1 &&
           m_bFlag2 == o.m_bFlag2 && m_pSelection == o.m_pSelection;
}

CFilterParams* CCropParams::Clone() const
{
    return new CCropParams(*this);
}

CCrop::CCrop()
{
    m_vSupportedFormats = {kPixelFormatGray1,    kPixelFormatPalette1, kPixelFormatGray4, kPixelFormatPalette4,
                           kPixelFormatGray8,    kPixelFormatPalette8, kPixelFormatRGB555, kPixelFormatBGR24,
                           kPixelFormatBGRA32,   kPixelFormatRGBA64,   kPixelFormatGray16};
    m_nAlphaMode = 2;
}

namespace {

// The nearest integer, halves away from zero.
double Nearest(double value)
{
    return std::round(value);
}

}  // namespace

CDIBPtr CCrop::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    m_pInputDIB = source;
    CDIBPtr result;
    CCropParams* crop = dynamic_cast<CCropParams*>(params);
    if (crop != nullptr && !source.IsNull()) {
        CDIBPtr destination = crop->m_pTargetDIB;
        const RECT& r = crop->m_rcCrop;
        if (destination.IsNull() && r.right > r.left && r.bottom > r.top) {
            std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
            if (factory)
                factory->GetDIB(destination, static_cast<uint32_t>(r.right - r.left),
                                static_cast<uint32_t>(r.bottom - r.top), source->GetBitCount(), source->GetPaletteSize(),
                                source->GetPalette(), source->GetFormat() == kPixelFormatGray16, 0);
        }
        if (!destination.IsNull() && CropRect(source, destination, *crop))
            result = destination;
    }
    ReleaseInput();
    return result;
}

bool CCrop::CropRect(CDIBPtr source, CDIBPtr destination, const CCropParams& params)
{
    const RECT& r = params.m_rcCrop;
    if (source.IsNull() || destination.IsNull())
        return false;
    const int32_t H = source->GetHeight();
    if (r.left < 0 || r.top < 0 || r.right > source->GetWidth() || r.bottom > H || r.left >= r.right ||
        r.top >= r.bottom)
        return false;
    const int32_t w = r.right - r.left;
    const int32_t D = destination->GetHeight();
    const uint16_t bits = destination->GetBitCount();
    // A supplied target must take the rectangle: its width, the source's bit count, and rows that
    // all come from inside the source.
    if (destination->GetWidth() != w || bits != source->GetBitCount() || D > H - r.top || D <= 0)
        return false;

    auto from = source->Lock(source);
    auto to = destination->Lock(destination);
    if (!from || !to)
        return false;
    DIBRowPointerFunctor sourceRows = from->GetFunctor_GetRowPointer();
    DIBRowPointerFunctor targetRows = to->GetFunctor_GetRowPointer();
    const int32_t shift = H - r.top - D;
    const double start = params.m_dProgressStart;
    const double end = params.m_dProgressEnd;

    // Whole-byte pixels with no progress to report: the rows are plain copies, made on the threads.
    if (params.m_pfnProgress == nullptr && (bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64)) {
        const size_t offset = static_cast<size_t>(r.left) * (bits / 8), bytes = static_cast<size_t>(w) * (bits / 8);
        RowsOptions options;
        options.serial = static_cast<uint64_t>(bytes) * static_cast<uint64_t>(D) < (uint64_t(1) << 20);
        const RowsEnd copied = ParallelRows(0, D, options, [&](int32_t d) {
            const uint8_t* s = sourceRows(d + shift);
            uint8_t* t = targetRows(d);
            if (s == nullptr || t == nullptr)
                return false;
            std::memcpy(t, s + offset, bytes);
            return true;
        });
        return copied == RowsEnd::Done;
    }
    int32_t done = 0;
    for (int32_t d = D - 1; d >= 0; --d, ++done) {
        const uint8_t* s = sourceRows(d + shift);
        uint8_t* t = targetRows(d);
        if (s == nullptr || t == nullptr)
            return false;
        switch (bits) {
        case 1:
            std::memset(t, 0, to->stride);
            for (int32_t x = 0; x < w; ++x) {
                const int32_t p = r.left + x;
                if (s[p / 8] & (0x80 >> (p % 8)))
                    t[x / 8] = static_cast<uint8_t>(t[x / 8] | (0x80 >> (x % 8)));
            }
            break;
        case 4:
            std::memset(t, 0, to->stride);
            for (int32_t x = 0; x < w; ++x) {
                const int32_t p = r.left + x;
                const uint8_t nibble = (p % 2 == 0) ? (s[p / 2] >> 4) : (s[p / 2] & 0x0F);
                t[x / 2] = static_cast<uint8_t>(t[x / 2] | ((x % 2 == 0) ? (nibble << 4) : nibble));
            }
            break;
        case 8:
        case 16:
        case 24:
        case 32:
        case 64:
            std::memcpy(t, s + static_cast<size_t>(r.left) * (bits / 8), static_cast<size_t>(w) * (bits / 8));
            break;
        default:
            break;
        }
        if (params.m_pfnProgress != nullptr) {
            const double p0 = Nearest((static_cast<double>(done) / D * (end - start) + start) * 100.0);
            const double p1 = Nearest((static_cast<double>(done + 1) / D * (end - start) + start) * 100.0);
            if (static_cast<int64_t>(p1) > static_cast<int64_t>(p0) &&
                params.m_pfnProgress(params.m_pProgressContext, static_cast<int32_t>(p1), 100) == 0)
                return false;
        }
    }
    return true;
}
