#include "core/DIBUtils.h"

#include <atomic>
#include <cstring>
#include <optional>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/QuarterTurn.h"
#include "platform/ParallelRows.h"

namespace {

// A new bitmap like the source (width and height exchanged when asked) through the process-wide
// factory; empty without a factory or memory.
CDIBPtr MakeTargetLike(const CDIBPtr& source, bool exchangeSize)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();
    const CDIB* from = source.Get();
    const uint32_t width = static_cast<uint32_t>(from->GetWidth());
    const uint32_t height = static_cast<uint32_t>(from->GetHeight());
    CDIBPtr target;
    factory->GetDIB(target, exchangeSize ? height : width, exchangeSize ? width : height, from->GetBitCount(),
                    from->GetPaletteSize(), from->GetPalette(),
                    from->GetHeader()->biCompression == kCompressionGray16, 0);
    return target;
}

}  // namespace

CDIBPtr RotateDIB(const CDIBPtr& source, int32_t angle, ProgressCallback progress, void* context,
                  double progressStart, double progressEnd)
{
    const int32_t turn = NormalizeQuarterTurnAngle(angle);
    if (turn != 0 && turn != 90 && turn != 180 && turn != 270)
        return CDIBPtr();
    if (source.IsNull())
        return CDIBPtr();
    CDIBPtr target = MakeTargetLike(source, turn == 90 || turn == 270);
    if (target.IsNull())
        return CDIBPtr();
    if (RotateDIBQuarterTurns(source, target, turn, progress, context, progressStart, progressEnd) == 0)
        return CDIBPtr();
    return target;
}

CDIBPtr FlipDIB(const CDIBPtr& source, ProgressCallback progress, void* context, double progressStart,
                double progressEnd)
{
    if (source.IsNull())
        return CDIBPtr();
    CDIBPtr target = MakeTargetLike(source, false);
    if (target.IsNull())
        return CDIBPtr();
    if (FlipDIBVertical(source, target, progress, context, progressStart, progressEnd) == 0)
        return CDIBPtr();
    return target;
}

namespace {

// The alpha value of pixel x of a row: the fourth byte of a 4-byte pixel, or the fourth word of
// an 8-byte one.
inline uint32_t AlphaAt(const uint8_t* row, int32_t x, bool deep)
{
    if (!deep)
        return row[4 * x + 3];
    uint16_t alpha;
    std::memcpy(&alpha, row + 8 * x + 6, 2);
    return alpha;
}

// Locks a bitmap with an alpha channel; empty for any other bitmap.
std::optional<CDIBLockedBitsPointerAccess> LockAlpha(const CDIBPtr& dib)
{
    if (dib.IsNull())
        return std::nullopt;
    const int32_t format = dib->GetFormat();
    if (format != kPixelFormatBGRA32 && format != kPixelFormatRGBA64)
        return std::nullopt;
    return dib->Lock(dib);
}

}  // namespace

bool IsAlphaChannelEmpty(const CDIBPtr& dib)
{
    auto access = LockAlpha(dib);
    if (!access)
        return false;
    const bool deep = access->format == kPixelFormatRGBA64;
    const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < access->height; ++y) {
        const uint8_t* row = rows(y);
        for (int32_t x = 0; x < access->width; ++x)
            if (AlphaAt(row, x, deep) != 0)
                return false;
    }
    return true;
}

bool IsAlphaChannelOpaque(const CDIBPtr& dib)
{
    auto access = LockAlpha(dib);
    if (!access)
        return false;
    const bool deep = access->format == kPixelFormatRGBA64;
    const uint32_t opaqueValue = deep ? 65535 : 255;
    const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    const int32_t width = access->width;
    const int32_t height = access->height;
    // A row with a pixel below opaque fails the run: the rows not yet begun are skipped once the
    // answer is known.
    return ParallelRows(0, height, RowsOptions{}, [&](int32_t y) {
               const uint8_t* row = rows(y);
               for (int32_t x = 0; x < width; ++x)
                   if (AlphaAt(row, x, deep) < opaqueValue)
                       return false;
               return true;
           }) == RowsEnd::Done;
}

bool FillDIB(const CDIBPtr& dib, COLORREF color, uint16_t alpha)
{
    if (dib.IsNull())
        return false;
    const uint8_t red = GetRValue(color);
    const uint8_t green = GetGValue(color);
    const uint8_t blue = GetBValue(color);
    if (red == 0 && green == 0 && blue == 0 && alpha == 0)
        return dib->Clear();
    auto access = dib->Lock(dib);
    if (!access)
        return false;
    const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    const int32_t width = access->width;
    const int32_t height = access->height;
    if (access->bitCount == 64) {
        const uint16_t pixel[4] = {static_cast<uint16_t>(red * 257), static_cast<uint16_t>(green * 257),
                                   static_cast<uint16_t>(blue * 257), alpha};
        return ParallelRows(0, height, RowsOptions{}, [&](int32_t y) {
                   uint8_t* row = rows(y);
                   for (int32_t x = 0; x < width; ++x)
                       std::memcpy(row + 8 * x, pixel, sizeof(pixel));
               }) == RowsEnd::Done;
    }
    // One row is built, then copied to every other row.
    uint8_t* first = rows(0);
    switch (access->bitCount) {
    case 8:
        std::memset(first, red, access->stride);
        break;
    case 16:
    case 24:
    case 32: {
        // 16 bits: red in both bytes of the word; 24 and 32 bits: blue, green, red (, alpha's high byte).
        const uint8_t pixel[4] = {access->bitCount == 16 ? red : blue, access->bitCount == 16 ? red : green, red,
                                  static_cast<uint8_t>(alpha >> 8)};
        const size_t bytes = access->bitCount / 8;
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(first + x * bytes, pixel, bytes);
        break;
    }
    default: return false;
    }
    for (int32_t y = 1; y < height; ++y)
        std::memcpy(rows(y), first, access->stride);
    return true;
}
