#include "imaging/filters/resample/ResizeImage.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/resample/BandScaler.h"
#include "imaging/filters/resample/Resample.h"

namespace {

constexpr int32_t kModeSharpenedReduction = 1;
constexpr int32_t kModeResample = 2;
constexpr int32_t kModeNearest = 3;

// Below this many source pixels a reduction stays in one stream. A band costs one source row
// more than its share (the one that finishes the target row before it; two target rows' worth
// with sharpening) and a scaler of its own, so bands can be short: at least this many rows.
constexpr int64_t kBandedMinimumPixels = 1 << 18;
constexpr int32_t kMinimumBandRows = 8;

int32_t ChooseReductionBands(int32_t W, int32_t H, int32_t targetRows, int32_t threads)
{
    if (threads < 2 || static_cast<int64_t>(W) * H < kBandedMinimumPixels)
        return 1;
    // Several bands a thread, taken as threads come free, so that a thread held up on a loaded
    // machine delays the whole less.
    return std::max(1, std::min(4 * threads, targetRows / kMinimumBandRows));
}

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
    return !grey && (bits == 16 || bits == 24) && source->GetFormat() != kPixelFormatGray16;
}

// The band scaler's result: 8-bit with the grey ramp for a grey source, else 24-bit.
CDIBPtr MakeReductionTarget(bool grey, SIZE size)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    CDIBPtr target;
    if (!factory)
        return target;
    if (grey) {
        RGBQUAD ramp[256];
        for (int i = 0; i < 256; ++i)
            ramp[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        factory->GetDIB(target, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy), 8, 256, ramp, false,
                        0);
    } else {
        factory->GetDIB(target, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy), 24, 0, nullptr,
                        false, 0);
    }
    return target;
}

int32_t InitScaler(CBandScaler& scaler, const CDIBPtr& source, SIZE size, bool grey, bool sharpen)
{
    return scaler.Init(SIZE{source->GetWidth(), source->GetHeight()}, size, source->GetBitCount(), grey ? 1 : 0,
                       source->GetPalette(), source->GetPaletteSize(), sharpen ? 1 : 0);
}

// Every target row takes at most 4096 / step + 1 source rows (and one more to flush the
// sharpener); a scaler that asks for more than that has gone wrong and must not loop on.
int64_t FeedLimit(int32_t sourceHeight, int32_t targetRows, int32_t verticalStep)
{
    return static_cast<int64_t>(sourceHeight) + 4096ll * targetRows / verticalStep + 8;
}

// Target rows [first, last) of a reduction, built by a scaler of their own. Without sharpening
// the scaler writes them straight into the target. With sharpening each output row needs the
// finished rows on either side, so the scaler builds the rows from first - 1 to last (those the
// target has) into a ring of three and the kernel runs here, as the sharpener would run it on
// the whole stream: the first and last target rows copied, the others sharpened. Results of
// fewer than 3 rows or columns pass the sharpener unchanged, as without it.
bool ReduceBand(const CDIBPtr& source, SIZE size, bool grey, bool sharpen, const std::vector<uint8_t*>& sourceRows,
                const std::vector<uint8_t*>& targetRows, int32_t first, int32_t last)
{
    const int32_t H = static_cast<int32_t>(sourceRows.size());
    const int32_t rows = size.cy;
    sharpen = sharpen && size.cx >= 3 && rows >= 3;
    const int32_t from = sharpen ? std::max(first - 1, 0) : first;
    const int32_t to = sharpen ? std::min(last + 1, rows) : last;
    CBandScaler scaler;
    if (InitScaler(scaler, source, size, grey, false) != 0)
        return false;
    const int32_t start = scaler.SkipToTargetRow(from);
    if (start < 0)
        return false;
    const size_t stride = static_cast<size_t>(scaler.GetTargetStride());
    // Three ring rows and one for the dropped row; cleared like a new bitmap's rows, since a
    // copied row takes its padding along.
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[stride * 4]());
    if (!work)
        return false;
    uint8_t* ring = work.get();
    uint8_t* dropped = ring + 3 * stride;
    auto ringRow = [&](int32_t y) { return ring + static_cast<size_t>(y % 3) * stride; };
    const int64_t limit = static_cast<int64_t>(start) + FeedLimit(H, to - from + 1, scaler.GetVerticalStep());
    int64_t fed = start;
    // Feeds rows until one target row is written at out; once the source is used up its last
    // row is fed again.
    auto build = [&](uint8_t* out) {
        while (fed <= limit) {
            // The rows that only add to the sums go in together.
            for (int32_t plain = scaler.RowsBeforeNextFinish(); plain > 0;) {
                const uint8_t* batch[32];
                const int32_t take = std::min(plain, 32);
                for (int32_t j = 0; j < take; ++j)
                    batch[j] = sourceRows[static_cast<size_t>(std::min<int64_t>(fed + j, H - 1))];
                if (scaler.AddRowsWithinTargetRow(batch, take) != 0)
                    return false;
                fed += take;
                plain -= take;
            }
            const int32_t done = scaler.AddRow(sourceRows[static_cast<size_t>(std::min<int64_t>(fed, H - 1))], out);
            ++fed;
            if (done == 1)
                return true;
        }
        return false;
    };
    const int32_t channels = grey ? 1 : 3;
    auto emit = [&](int32_t y) {
        if (y < first || y >= last)
            return;
        if (y == 0 || y == rows - 1)
            std::memcpy(targetRows[y], ringRow(y), stride);
        else
            SharpenRowBetween(ringRow(y - 1), ringRow(y), ringRow(y + 1), size.cx, channels, targetRows[y]);
    };
    if (from > 0 && !build(dropped))
        return false;
    for (int32_t y = from; y < to; ++y) {
        if (!build(sharpen ? ringRow(y) : targetRows[y]))
            return false;
        if (sharpen) {
            if (y > 0)
                emit(y - 1);
            if (y == rows - 1)
                emit(y);
        }
    }
    return true;
}

}  // namespace

CDIBPtr ReduceWithBandScaler(const CDIBPtr& source, SIZE size, bool sharpen, ProgressCallback progress,
                             void* context)
{
    if (source.IsNull())
        return CDIBPtr();
    const bool grey = source->IsGrayscale();
    if (!BandScalerReads(source, grey))
        return CDIBPtr();
    CDIBPtr target = MakeReductionTarget(grey, size);
    if (target.IsNull())
        return target;

    const int32_t H = source->GetHeight();
    CBandScaler scaler;
    if (InitScaler(scaler, source, size, grey, sharpen) != 0)
        return CDIBPtr();
    auto from = source->Lock(source);
    auto to = target->Lock(target);
    if (!from || !to)
        return CDIBPtr();
    const DIBRowPointerFunctor sourceRow = from->GetFunctor_GetRowPointer();
    const DIBRowPointerFunctor targetRow = to->GetFunctor_GetRowPointer();

    const int64_t feedLimit = FeedLimit(H, size.cy, scaler.GetVerticalStep());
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

CDIBPtr ReduceWithBandScalerInBands(const CDIBPtr& source, SIZE size, bool sharpen, int32_t bands)
{
    if (source.IsNull() || bands < 1)
        return CDIBPtr();
    const bool grey = source->IsGrayscale();
    if (!BandScalerReads(source, grey))
        return CDIBPtr();
    // A scaler that cannot be made for the whole would fail in every band.
    {
        CBandScaler probe;
        if (InitScaler(probe, source, size, grey, false) != 0)
            return CDIBPtr();
    }
    CDIBPtr target = MakeReductionTarget(grey, size);
    if (target.IsNull())
        return target;
    auto from = source->Lock(source);
    auto to = target->Lock(target);
    std::vector<uint8_t*> sourceRows, targetRows;
    if (!from || !to || !CollectRows(*from, sourceRows) || !CollectRows(*to, targetRows))
        return CDIBPtr();
    bands = std::min<int32_t>(bands, size.cy);
    RowsOptions options;
    options.chunk = 1;
    const RowsEnd end = ParallelRows(0, bands, options, [&](int32_t band) {
        const int32_t first = static_cast<int32_t>(static_cast<int64_t>(size.cy) * band / bands);
        const int32_t last = static_cast<int32_t>(static_cast<int64_t>(size.cy) * (band + 1) / bands);
        return ReduceBand(source, size, grey, sharpen, sourceRows, targetRows, first, last);
    });
    if (end != RowsEnd::Done)
        return CDIBPtr();
    return target;
}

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
    std::memset(targetRow, 0, static_cast<size_t>((targetWidth + 1) / 2));
    int64_t counter = 0;
    int32_t s = 0;
    for (int32_t k = 0; k < targetWidth; ++k) {
        const uint8_t nibble = (s & 1) ? (sourceRow[s >> 1] & 0x0F) : (sourceRow[s >> 1] >> 4);
        targetRow[k >> 1] |= static_cast<uint8_t>((k & 1) ? nibble : nibble << 4);
        counter += sourceWidth;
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

CDIBPtr ResizeImage(const CDIBPtr& source, SIZE size, int32_t mode, ProgressCallback progress, void* context,
                    int32_t method, int32_t allowFloatPath)
{
    if (source.IsNull() || size.cx <= 0 || size.cy <= 0)
        return CDIBPtr();
    try {
        const int32_t W = source->GetWidth(), H = source->GetHeight();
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
        const bool sharpen = mode == kModeSharpenedReduction;
        // Without a progress function to call after every source row, a large reduction is
        // split into bands of target rows on the worker threads; the bands give the same bytes.
        const int32_t bands = ChooseReductionBands(W, H, size.cy, omp_get_max_threads());
        if (progress == nullptr && bands > 1)
            return ReduceWithBandScalerInBands(source, size, sharpen, bands);
        return ReduceWithBandScaler(source, size, sharpen, progress, context);
    } catch (...) {
        return CDIBPtr();
    }
}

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
