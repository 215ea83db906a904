#include "imaging/develop/kernels/DevelopHelpers.h"

#include <cpuid.h>
#include <omp.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "core/DIB.h"
#include "platform/ParallelRows.h"

namespace {

constexpr uint64_t kLargestBuffer = 0x1FFFFFFFFFFFFFFFull;

// A mask that applies to an image of the given size: a bitmap of that size with one of the
// accepted depths. Its lock, when one was taken, keeps it readable.
struct MaskView {
    std::optional<CDIBLockedBitsPointerAccess> access;
    DIBRowPointerFunctor rows;
    uint16_t bitCount = 0;  // 0: no usable mask
};

MaskView OpenMask(const CDIBPtr& mask, int32_t width, int32_t height, bool sixteenBitsAccepted)
{
    MaskView view;
    if (mask.IsNull() || mask->GetWidth() != width || mask->GetHeight() != height)
        return view;
    const uint16_t bitCount = mask->GetBitCount();
    if (bitCount != 8 && !(sixteenBitsAccepted && bitCount == 16))
        return view;
    view.access = mask->Lock(mask);
    if (!view.access)
        return view;
    view.rows = view.access->GetFunctor_GetRowPointer();
    if (height > 0 && view.rows(0) == nullptr)
        return view;
    view.bitCount = bitCount;
    return view;
}

bool MaskSelects(const MaskView& mask, const uint8_t* maskRow, int32_t x)
{
    if (mask.bitCount == 8)
        return maskRow[x] != 0;
    uint16_t value;
    std::memcpy(&value, maskRow + 2 * static_cast<size_t>(x), sizeof value);
    return value != 0;
}

// The mean of pixelValue over the pixels of an image of the given bit count that the mask selects
// (every pixel without a usable mask). Rows run on OpenMP threads; the sums are integers, so the
// result does not depend on the thread count.
template <class PixelValue>
int32_t AverageIntensity(const CDIBPtr& image, const CDIBPtr& mask, uint16_t bitCount, bool sixteenBitMasks,
                         PixelValue pixelValue)
{
    if (image.IsNull() || image->GetBitCount() != bitCount)
        return -1;
    auto access = image->Lock(image);
    if (!access)
        return -1;
    const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    const int32_t width = access->width;
    const int32_t height = access->height;
    if (height <= 0 || rows(0) == nullptr)
        return -1;
    const MaskView maskView = OpenMask(mask, width, height, sixteenBitMasks);

    // Each thread's sum and count of the rows it ran, added up afterwards.
    struct Tally {
        uint64_t sum = 0;
        uint64_t count = 0;
    };
    const RowsOptions options;
    PerThreadScratch<Tally> tallies;
    if (!tallies.Make(options))
        return -1;
    const RowsEnd end = ParallelRowsWith(0, height, options, tallies, [&](int32_t y, Tally& own) {
        const uint8_t* row = rows(y);
        const uint8_t* maskRow = maskView.bitCount != 0 ? maskView.rows(y) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            if (maskRow != nullptr && !MaskSelects(maskView, maskRow, x))
                continue;
            own.sum += pixelValue(row, x);
            ++own.count;
        }
    });
    if (end != RowsEnd::Done)
        return -1;
    uint64_t sum = 0;
    uint64_t count = 0;
    for (const Tally& own : tallies.All()) {
        sum += own.sum;
        count += own.count;
    }
    return count != 0 ? static_cast<int32_t>(sum / count) : 0;
}

int32_t TruncateToInt32(double value)
{
    if (!(value > -2147483649.0))
        return std::isnan(value) ? 0 : std::numeric_limits<int32_t>::min();
    if (value >= 2147483648.0)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

int32_t RoundToNearestEven(float value)
{
    return static_cast<int32_t>(std::nearbyint(value));
}

bool IsEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

}  // namespace

std::unique_ptr<uint8_t[]>& AllocateBuffer(std::unique_ptr<uint8_t[]>& holder, int32_t count, uint64_t elementSize,
                                           uint64_t& byteCount)
{
    byteCount = static_cast<uint64_t>(static_cast<int64_t>(count)) * elementSize;
    holder.reset();
    if (byteCount > kLargestBuffer)
        return holder;
    try {
        holder.reset(new uint8_t[static_cast<size_t>(byteCount)]);
    } catch (const std::bad_alloc&) {
        holder.reset();
    }
    return holder;
}

int32_t GetAverageIntensity24(const CDIBPtr& image, CDIBPtr mask)
{
    return AverageIntensity(image, mask, 24, false, [](const uint8_t* row, int32_t x) {
        const uint8_t* p = row + 3 * static_cast<size_t>(x);  // B, G, R
        return (static_cast<uint32_t>(p[0]) + p[1] + p[2]) / 3;
    });
}

int32_t GetAverageIntensity64(const CDIBPtr& image, CDIBPtr mask)
{
    return AverageIntensity(image, mask, 64, true, [](const uint8_t* row, int32_t x) {
        uint16_t rgb[3];
        std::memcpy(rgb, row + 8 * static_cast<size_t>(x), sizeof rgb);
        return (static_cast<uint32_t>(rgb[0]) + rgb[1] + rgb[2]) / 3;
    });
}

POINT RotateOffset(POINT offset, double angle)
{
    const int64_t x = offset.x;
    const int64_t y = offset.y;
    const double r = std::sqrt(static_cast<double>(x * x + y * y));
    const double theta = std::atan2(static_cast<double>(y), static_cast<double>(x)) + angle;
    return POINT{TruncateToInt32(r * std::cos(theta) + 0.5), TruncateToInt32(r * std::sin(theta) + 0.5)};
}

int32_t CopyBandRows(const CDIBPtr& band, const CDIBPtr& target, int32_t firstRow, int32_t endRow)
{
    if (band.IsNull() || target.IsNull() || firstRow < 0 || endRow > target->GetHeight())
        return 0;
    const int64_t rowCount = static_cast<int64_t>(endRow) - firstRow;
    if (band->GetHeight() < 8 + rowCount)
        return 0;
    // Rows are copied one band stride at a time: only a target of the same layout can take them.
    if (band->GetStride() != target->GetStride() || band->GetFormat() != target->GetFormat())
        return 0;
    auto bandAccess = band->Lock(band);
    auto targetAccess = target->Lock(target);
    if (!bandAccess || !targetAccess)
        return 0;
    const DIBRowPointerFunctor from = bandAccess->GetFunctor_GetRowPointer();
    const DIBRowPointerFunctor to = targetAccess->GetFunctor_GetRowPointer();
    const size_t stride = bandAccess->stride;
    for (int64_t k = 0; k < rowCount; ++k) {
        const uint8_t* source = from(static_cast<int32_t>(8 + k));
        uint8_t* destination = to(static_cast<int32_t>(firstRow + k));
        if (source == nullptr || destination == nullptr)
            return 0;
        std::memmove(destination, source, stride);
    }
    return 1;
}

int32_t GetMaxThreadCount()
{
    return omp_get_max_threads();
}

void SoftenClippedPixel(int32_t& a, int32_t& b, int32_t& c, int32_t target, int32_t low, int32_t high)
{
    constexpr float kThird = 0.33333334f;
    const int kHigh = (a >= high) + (b >= high) + (c >= high);
    const int kLow = (a <= low) + (b <= low) + (c <= low);
    if (kHigh > 0) {
        const float f = static_cast<float>(kHigh) * kThird;
        const float s = 1.0f - f;
        a = RoundToNearestEven(static_cast<float>(a) * s + static_cast<float>(target) * f);
        b = RoundToNearestEven(static_cast<float>(b) * s);
        c = RoundToNearestEven(static_cast<float>(c) * s);
    } else if (kLow > 0) {
        const float f = static_cast<float>(kLow) * kThird;
        const float s = 1.0f - f;
        a = RoundToNearestEven(static_cast<float>(a) * s);
        b = RoundToNearestEven(static_cast<float>(b) * s + static_cast<float>(target) * f);
        c = RoundToNearestEven(static_cast<float>(c) * s);
    }
}

void DensifyStrokePoints(std::vector<POINT>& points)
{
    if (points.size() < 2)
        return;
    constexpr double kSqrt2 = 1.4142135623730951;
    POINT walk = points[0];
    std::vector<POINT> result(1, walk);
    for (size_t i = 1; i < points.size(); ++i) {
        const POINT q = points[i];
        // Each pass inserts the unit steps from the walk position toward q; the walk then goes on
        // from the last inserted point, whose successor is q again.
        for (;;) {
            const POINT p = walk;
            const double dx = static_cast<double>(q.x) - p.x;
            const double dy = static_cast<double>(q.y) - p.y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (!(d > kSqrt2))
                break;
            const double stepX = dx / d;
            const double stepY = dy / d;
            for (double t = 1.0; t <= d; t += 1.0) {
                walk = POINT{static_cast<LONG>(p.x + static_cast<int64_t>(t * stepX)),
                             static_cast<LONG>(p.y + static_cast<int64_t>(t * stepY))};
                result.push_back(walk);
            }
            if (walk.x == p.x && walk.y == p.y)
                break;  // no progress toward q: another pass would insert the same points
        }
        walk = q;
        result.push_back(q);
    }
    points.swap(result);
}

void MapProcessingRegion(const RECT& selection, const RECT& region, RECT& regionOut, const RECT& reference,
                         SIZE regionSize, SIZE imageSize, int32_t workingWidth, SIZE fullSize, int32_t clip,
                         uint32_t baseHeight, uint32_t& heightOut, uint32_t baseWidth, uint32_t& widthOut,
                         uint32_t& bottomMarginOut, uint32_t& leftMarginOut, uint32_t& yOut, uint32_t& xOut,
                         double& scaleOut)
{
    double scale = 1.0;
    if (fullSize.cx != 0 && workingWidth != 0)
        scale = static_cast<double>(fullSize.cx) / workingWidth;
    scaleOut = scale;

    RECT clipped{0, 0, 0, 0};
    if (clip != 0) {
        clipped.left = selection.left >= 0 ? selection.left : 0;
        clipped.top = selection.top >= 0 ? selection.top : 0;
        clipped.right = selection.right < fullSize.cx - 1 ? selection.right : fullSize.cx - 1;
        clipped.bottom = selection.bottom < fullSize.cy - 1 ? selection.bottom : fullSize.cy - 1;
    }

    if (!IsEmpty(region)) {
        const int32_t w = region.right - region.left;
        int32_t h = region.bottom - region.top;
        regionOut = region;
        if (regionSize.cx != imageSize.cx || regionSize.cy != imageSize.cy) {
            leftMarginOut = static_cast<uint32_t>(region.left - reference.left);
            const int32_t m = reference.bottom - region.bottom > 0 ? reference.bottom - region.bottom : 0;
            bottomMarginOut = static_cast<uint32_t>(m);
            if (m + h > imageSize.cy)
                h = imageSize.cy - m;
            widthOut = baseWidth + static_cast<uint32_t>(w);
            heightOut = baseHeight + static_cast<uint32_t>(h);
        }
    }

    if (!IsEmpty(clipped)) {
        xOut = static_cast<uint32_t>(clipped.left);
        yOut = static_cast<uint32_t>(fullSize.cy - clipped.bottom - 1);
    } else if (!IsEmpty(reference)) {
        xOut = static_cast<uint32_t>(TruncateToInt32(reference.left * scale));
        const int32_t y = fullSize.cy - TruncateToInt32(reference.bottom * scale) - 1;
        yOut = static_cast<uint32_t>(y > 0 ? y : 0);
    }
}
