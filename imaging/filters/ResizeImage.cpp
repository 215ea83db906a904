/*
 * Resizes a bitmap by one of three routes: nearest pixel, the resampling filter, or a band scaler
 * that only reduces. ResizeImage picks the route from the mode, the two sizes and the source
 * layout, and sends every enlargement to the filter. The nearest and band routes create their
 * target through the DIB factory, lock both bitmaps and work row by row. An empty pointer is the
 * common answer to bad input, a failed step, an exception or a callback that asks to stop, so a
 * partly filled bitmap is not handed out by those two routes.
 */
#include "imaging/filters/ResizeImage.h"

#include <algorithm>
#include <cstring>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/BandScaler.h"
#include "imaging/filters/FilterParamsGeometry.h"
#include "imaging/filters/Resample.h"

namespace {

constexpr int32_t kModeSharpenedReduction = 1;
constexpr int32_t kModeResample = 2;
constexpr int32_t kModeNearest = 3;

CDIBPtr RunResample(const CDIBPtr& source, SIZE size, int32_t method, int32_t allowFloatPath,
                    ProgressCallback progress, void* context)
{
    CResampleParams params;
    params.m_nWidth = size.cx;
    params.m_nHeight = size.cy;
    params.m_nMethod = method;
    params.m_bAllowFloatPath = allowFloatPath;
    params.m_pfnProgress = progress;
    params.m_pProgressContext = context;
    CResample filter;
    // source is const, so the filter gets a local handle; whatever it does to that handle stays in
    // this function.
    CDIBPtr work = source;
    return filter.RunInStrips(work, &params);
}

// Copies pixel after pixel of bytes bytes, stepping the source by the counter rule.
void StepPixels(const uint8_t* source, int32_t sourceWidth, uint8_t* target, int32_t targetWidth, size_t bytes)
{
    int64_t counter = 0;
    const uint8_t* pixel = source;
    for (int32_t k = 0; k < targetWidth; ++k) {
        std::memcpy(target + static_cast<size_t>(k) * bytes, pixel, bytes);
        counter += sourceWidth;
        // The test is strict, so an exact multiple does not step yet. Going from 10 to 4 pixels,
        // the counter runs 10, 12, 14 before the reductions and the pixels taken are 0, 2, 4 and
        // 7. After the last target pixel the pointer rests on the last source pixel, never beyond
        // it.
        while (counter > targetWidth) {
            counter -= targetWidth;
            pixel += bytes;
        }
    }
}

CDIBPtr ResizeNearest(const CDIBPtr& source, SIZE size, ProgressCallback progress, void* context)
{
    CDIBPtr target;
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return target;
    const uint16_t bits = source->GetBitCount();
    // The target keeps the source's depth and palette, because pixels are copied as raw values and
    // palette indices must keep their meaning.
    factory->GetDIB(target, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy), bits,
                    source->GetPaletteSize(), source->GetPalette(), source->GetFormat() == kPixelFormatGray16, 0);
    if (target.IsNull())
        return target;
    auto from = source->Lock(source);
    auto to = target->Lock(target);
    if (!from || !to)
        return CDIBPtr();
    const DIBRowPointerFunctor sourceRow = from->GetFunctor_GetRowPointer();
    const DIBRowPointerFunctor targetRow = to->GetFunctor_GetRowPointer();
    const int32_t W = source->GetWidth(), H = source->GetHeight();
    for (int32_t y = 0; y < size.cy; ++y) {
        // MulDiv rounds to the nearest row, halves upward: 10 rows to 4 takes rows 0, 3, 5 and 8.
        // Columns follow the counter rules instead, so the two directions do not pick the same
        // positions.
        const uint8_t* in = sourceRow(std::clamp(MulDiv(y, H, size.cy), 0, H - 1));
        uint8_t* out = targetRow(y);
        if (in != nullptr && out != nullptr) {
            switch (bits) {
            case 1:
                ScaleRowNearest1(in, W, out, size.cx);
                break;
            case 4:
                ScaleRowNearest4(in, W, out, size.cx);
                break;
            case 24:
                ScaleRowNearest24(in, W, out, size.cx);
                break;
            case 8:
            case 16:
            case 32:
            case 64:
                StepPixels(in, W, out, size.cx, bits / 8);
                break;
            default:
                break;
            }
        }
        if (progress != nullptr && progress(context, y, H) == 0)
            return CDIBPtr();
    }
    return target;
}

// The layouts the band scaler reads for each output.
bool BandScalerReads(const CDIBPtr& source, bool grey)
{
    const uint16_t bits = source->GetBitCount();
    if (bits == 1 || bits == 4 || bits == 8)
        return true;
    // Grey output is limited to the palette depths accepted above; 32- and 64-bit sources are
    // refused for both outputs.
    return !grey && (bits == 16 || bits == 24) && source->GetFormat() != kPixelFormatGray16;
}

CDIBPtr ReduceWithBandScaler(const CDIBPtr& source, SIZE size, bool sharpen, ProgressCallback progress,
                             void* context)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();
    const bool grey = source->IsGrayscale();
    CDIBPtr target;
    if (grey) {
        RGBQUAD ramp[256];
        // An identity ramp, so that an 8-bit value in the target is its own grey level.
        for (int i = 0; i < 256; ++i)
            ramp[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        factory->GetDIB(target, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy), 8, 256, ramp, false,
                        0);
    } else {
        factory->GetDIB(target, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy), 24, 0, nullptr,
                        false, 0);
    }
    if (target.IsNull())
        return target;

    const int32_t W = source->GetWidth(), H = source->GetHeight();
    CBandScaler scaler;
    // Init answers 0 on success, unlike AddRow, where 1 means a finished row.
    if (scaler.Init(SIZE{W, H}, size, source->GetBitCount(), grey ? 1 : 0, source->GetPalette(),
                    source->GetPaletteSize(), sharpen ? 1 : 0) != 0)
        return CDIBPtr();
    auto from = source->Lock(source);
    auto to = target->Lock(target);
    if (!from || !to)
        return CDIBPtr();
    const DIBRowPointerFunctor sourceRow = from->GetFunctor_GetRowPointer();
    const DIBRowPointerFunctor targetRow = to->GetFunctor_GetRowPointer();

    // Every target row takes at most 4096 / step + 1 source rows (and one more to flush the
    // sharpener); a scaler that asks for more than that has gone wrong and must not loop on.
    const int64_t feedLimit = static_cast<int64_t>(H) + 4096ll * size.cy / scaler.GetVerticalStep() + 8;
    int64_t fed = 0;
    for (int32_t y = 0; y < size.cy; ++y) {
        uint8_t* out = targetRow(y);
        if (out == nullptr)
            return CDIBPtr();
        for (;;) {
            // Once the source is used up its last row is fed again.
            const uint8_t* in = sourceRow(static_cast<int32_t>(std::min<int64_t>(fed, H - 1)));
            if (in == nullptr)
                return CDIBPtr();
            // The same target row is offered again until the scaler reports it finished, so one
            // output row may take several source rows. fed runs on across target rows and is not
            // reset.
            const int32_t done = scaler.AddRow(in, out);
            ++fed;
            if (progress != nullptr && progress(context, static_cast<int32_t>(std::min<int64_t>(fed, INT32_MAX)), H) == 0)
                return CDIBPtr();
            if (done == 1)
                break;
            if (fed > feedLimit)
                return CDIBPtr();
        }
    }
    return target;
}

}  // namespace

// Takes the source pixel on which the counter fills up, so 10 to 4 pixels picks 2, 4, 7 and 9,
// where StepPixels picks 0, 2, 4 and 7. One source pixel yields at most one target pixel, so the
// target must not be wider than the source; otherwise its tail stays 0.
void ScaleRowNearest1(const uint8_t* sourceRow, int32_t sourceWidth, uint8_t* targetRow, int32_t targetWidth)
{
    std::memset(targetRow, 0, static_cast<size_t>((targetWidth + 7) / 8));
    int64_t counter = 0;
    int32_t j = 0;
    for (int32_t i = 0; i < sourceWidth && j < targetWidth; ++i) {
        counter += targetWidth;
        if (counter >= sourceWidth) {
            counter -= sourceWidth;
            if (sourceRow[i >> 3] & (0x80 >> (i & 7)))
                targetRow[j >> 3] |= static_cast<uint8_t>(0x80 >> (j & 7));
            ++j;
        }
    }
}

void ScaleRowNearest4(const uint8_t* sourceRow, int32_t sourceWidth, uint8_t* targetRow, int32_t targetWidth)
{
    // Both nibbles of a byte are OR-ed in, so the row is cleared first, with an odd width rounded
    // up to a whole byte.
    std::memset(targetRow, 0, static_cast<size_t>((targetWidth + 1) / 2));
    int64_t counter = 0;
    int32_t s = 0;
    for (int32_t k = 0; k < targetWidth; ++k) {
        const uint8_t nibble = (s & 1) ? (sourceRow[s >> 1] & 0x0F) : (sourceRow[s >> 1] >> 4);
        targetRow[k >> 1] |= static_cast<uint8_t>((k & 1) ? nibble : nibble << 4);
        counter += sourceWidth;
        // Same stepping as StepPixels, but on a pixel index, since a nibble has no address of its
        // own.
        while (counter > targetWidth) {
            counter -= targetWidth;
            ++s;
        }
    }
}

void ScaleRowNearest24(const uint8_t* sourceRow, int32_t sourceWidth, uint8_t* targetRow, int32_t targetWidth)
{
    StepPixels(sourceRow, sourceWidth, targetRow, targetWidth, 3);
}

// A mode other than the three constants reduces without sharpening. method counts only when the
// resample mode is asked for or forced by an enlargement; the fallback from the band scaler uses
// method 5.
CDIBPtr ResizeImage(const CDIBPtr& source, SIZE size, int32_t mode, ProgressCallback progress, void* context,
                    int32_t method, int32_t allowFloatPath)
{
    if (source.IsNull() || size.cx <= 0 || size.cy <= 0)
        return CDIBPtr();
    try {
        const int32_t W = source->GetWidth(), H = source->GetHeight();
        // One larger side is enough to force resampling, even when nearest was requested; the
        // reducing routes rely on this.
        if (W < size.cx || H < size.cy)
            mode = kModeResample;
        if (mode == kModeNearest)
            return ResizeNearest(source, size, progress, context);
        if (mode == kModeResample)
            return RunResample(source, size, method, allowFloatPath, progress, context);
        // The band scaler reads palette, 5-5-5 and 24-bit rows and counts in 1/4096 of a target
        // pixel; every other source, and a reduction whose step would round to 0, is resampled.
        if (!BandScalerReads(source, source->IsGrayscale()) || MulDiv(size.cx, 4096, W) == 0 ||
            MulDiv(size.cy, 4096, H) == 0)
            return RunResample(source, size, 5, allowFloatPath, progress, context);
        return ReduceWithBandScaler(source, size, mode == kModeSharpenedReduction, progress, context);
    } catch (...) {
        return CDIBPtr();
    }
}

// Resamples directly with fixed settings and no progress, bypassing the choice of route, so a
// reduction also goes through the filter.
CDIBPtr ResampleToSize(const CDIBPtr& source, SIZE size)
{
    if (source.IsNull())
        return CDIBPtr();
    try {
        return RunResample(source, size, 5, 1, nullptr, nullptr);
    } catch (...) {
        return CDIBPtr();
    }
}
