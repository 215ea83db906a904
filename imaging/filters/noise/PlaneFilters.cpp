#include "imaging/filters/noise/PlaneFilters.h"


#include <algorithm>
#include <cmath>
#include <vector>

#include "core/DIB.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/simd/SampleLanes.h"

bool OpenPlane(CDIBPtr& plane, PlaneMemory& memory)
{
    memory.lock = plane->Lock(plane);
    std::vector<uint8_t*> rows;
    if (!memory.lock || !CollectRows(*memory.lock, rows) || rows.empty())
        return false;
    const int32_t w = plane->GetWidth(), h = plane->GetHeight();
    const size_t stride = (static_cast<size_t>(w) * plane->GetBitCount() + 31) / 32 * 4;
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i] != rows[0] + i * stride)
            return false;
    memory.bits = rows[0];
    memory.size = SIZE{w, h};
    return true;
}

namespace {

template <class T>
constexpr int64_t kMax = sizeof(T) == 1 ? 255 : 65535;

template <class T>
T ClampTo(int64_t v)
{
    return static_cast<T>(v < 0 ? 0 : (v > kMax<T> ? kMax<T> : v));
}

template <class T>
T Median3(T a, T b, T c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

template <class T>
T Median5Of(T a, T b, T c, T d, T e)
{
    const T X = std::min(std::max(a, b), std::max(d, e));
    const T Y = std::max(std::min(a, b), std::min(d, e));
    return Median3(X, Y, c);
}

size_t PlaneStride(int32_t width, int32_t bits)
{
    return (static_cast<size_t>(width) * bits + 31) / 32 * 4;
}

int32_t FixedWeight(double weight)
{
    return static_cast<int32_t>(weight * 65536.0 + 0.5);
}

bool g_blendLanes = true;

// The hybrid medians of row r[2] at columns 2 .. in sixteen 8-bit (eight 16-bit) lanes, mixed into d
// by mix (or stored as they are at weight 1, where the mix gives the median); the first column
// left to the caller. The median of five is exact in any network, so the lanes give the one-sample
// medians.
template <class T, class Mix>
int32_t BlendMedianLanes(const T* const* r, int32_t W, T* d, int64_t w, const Mix& mix)
{
    using L = LanesOf<T>;
    int32_t x = 2;
    alignas(16) T medians[L::kCount], centres[L::kCount];
    for (; x + L::kCount + 2 <= W; x += L::kCount) {
        const auto at = [&](int32_t k, int32_t dx) { return LoadLanes(r[k] + x + dx); };
        const __m128i c = at(2, 0);
        const __m128i column = Median5Lanes<L>(c, at(1, 0), at(0, 0), at(3, 0), at(4, 0));
        const __m128i row = Median5Lanes<L>(c, at(2, -1), at(2, -2), at(2, 1), at(2, 2));
        const __m128i diagonal = Median5Lanes<L>(c, at(1, -1), at(0, -2), at(3, 1), at(4, 2));
        const __m128i anti = Median5Lanes<L>(c, at(1, 1), at(0, 2), at(3, -1), at(4, -2));
        const __m128i A = Median3Lanes<L>(c, column, diagonal), B = Median3Lanes<L>(c, row, anti);
        const __m128i m = Median3Lanes<L>(c, A, B);
        if (w == 65536) {
            StoreLanes(d + x, m);
            continue;
        }
        StoreLanes(medians, m);
        StoreLanes(centres, c);
        for (int32_t i = 0; i < L::kCount; ++i)
            d[x + i] = mix(medians[i], centres[i]);
    }
    return x;
}

template <class T>
bool Blend(SIZE size, const T* source, T* destination, double weight, ProgressCallback progress, void* context,
           double start, double end)
{
    const int32_t W = size.cx, H = size.cy;
    if (W <= 0 || H <= 0 || source == nullptr || destination == nullptr)
        return false;
    const size_t stride = PlaneStride(W, 8 * sizeof(T)) / sizeof(T);
    const int64_t w = FixedWeight(weight);
    const auto mix = [w](int64_t m, int64_t c) { return ClampTo<T>((m * w + c * (65536 - w) + 32768) >> 16); };
    return RunPlaneRows(H, progress, context, start, end, [&](int32_t y) {
        const T* r[5];
        for (int32_t k = 0; k < 5; ++k)
            r[k] = source + std::clamp(y - 2 + k, 0, H - 1) * stride;
        T* d = destination + y * stride;
        // Columns 2 .. W - 3 have every arm inside the row: BlendMedianLanes takes them a register
        // of samples at a time up to inner; the others go one sample at a time below.
        const int32_t inner = g_blendLanes ? BlendMedianLanes(r, W, d, w, mix) : 2;
        for (int32_t x = 0; x < W; ++x) {
            if (x == 2)
                x = std::max(inner, 2);
            if (x >= W)
                break;
            const int32_t xm2 = std::max(x - 2, 0), xm1 = std::max(x - 1, 0);
            const int32_t xp1 = std::min(x + 1, W - 1), xp2 = std::min(x + 2, W - 1);
            const T c = r[2][x];
            const T column = Median5Of(c, r[1][x], r[0][x], r[3][x], r[4][x]);
            const T row = Median5Of(c, r[2][xm1], r[2][xm2], r[2][xp1], r[2][xp2]);
            const T diagonal = Median5Of(c, r[1][xm1], r[0][xm2], r[3][xp1], r[4][xp2]);
            const T anti = Median5Of(c, r[1][xp1], r[0][xp2], r[3][xm1], r[4][xm2]);
            const T A = Median3(c, column, diagonal);
            const T B = Median3(c, row, anti);
            const T m = Median3(c, A, B);
            d[x] = mix(m, c);
        }
    });
}

template <class T>
void Shrink(CDIBPtr band, double threshold, double weight, int32_t mode, int32_t sampleBits)
{
    if (band.IsNull() || !(threshold > 0.0) || !(weight > 0.0))
        return;
    const int32_t bits = band->GetBitCount();
    if (bits % sampleBits != 0 || bits == 0)
        return;
    const bool deep = band->GetFormat() == kPixelFormatRGBA64 || band->GetFormat() == kPixelFormatGray16;
    int64_t t = static_cast<int64_t>(threshold + 0.5);
    if (deep)
        t *= 256;
    const int64_t o = deep ? 32767 : 127;
    auto lock = band->Lock(band);
    std::vector<uint8_t*> rows;
    if (!lock || !CollectRows(*lock, rows))
        return;
    const int32_t samples = band->GetWidth() * (bits / sampleBits);
    const double w = weight;
    ParallelRows(0, band->GetHeight(), RowsOptions{}, [&](int32_t y) {
        T* p = reinterpret_cast<T*>(rows[y]);
        for (int32_t i = 0; i < samples; ++i) {
            const int64_t v = p[i];
            const int64_t d = v - o;
            const int64_t a = d < 0 ? -d : d;
            double value;
            switch (mode) {
            case 0:
                if (a >= t)
                    continue;
                value = (1.0 - w) * static_cast<double>(v) + w * static_cast<double>(o);
                break;
            case 1: {
                const int64_t n = d < 0 ? std::min<int64_t>(d + t, 0) : (d > 0 ? std::max<int64_t>(d - t, 0) : 0);
                value = static_cast<double>(o + n) * w + (1.0 - w) * static_cast<double>(v);
                break;
            }
            case 2: {
                if (a >= t)
                    continue;
                const int64_t q = (d * d + t / 2) / t;
                value = static_cast<double>(d < 0 ? o - q : o + q) * w + (1.0 - w) * static_cast<double>(v);
                break;
            }
            default:
                continue;
            }
            p[i] = ClampTo<T>(static_cast<int64_t>(value));
        }
    });
}

template <class T>
uint32_t FilterPixel(const RangeWeightTable& table, const T* const* rows, int32_t x, int32_t y, SIZE size,
                     int32_t radius, const uint8_t* mask)
{
    const int32_t r = radius;
    const T c = rows[r][x];
    uint64_t sumG = 0, sumGV = 0;
    const int32_t dy0 = std::max(-r, -y), dy1 = std::min(r, static_cast<int32_t>(size.cy) - 1 - y);
    const int32_t x0 = std::max(x - r, 0), x1 = std::min(x + r, static_cast<int32_t>(size.cx) - 1);
    const int32_t side = 2 * r + 1;
    for (int32_t dy = dy0; dy <= dy1; ++dy) {
        const T* row = rows[dy + r];
        const uint8_t* m = mask + static_cast<size_t>(dy + r) * side;
        for (int32_t xx = x0; xx <= x1; ++xx) {
            if (m[xx - x + r] == 0)
                continue;
            const T v = row[xx];
            const uint64_t g = table[static_cast<int32_t>(c) - static_cast<int32_t>(v)];
            sumG += g;
            sumGV += g * v;
        }
    }
    if (sumG == 0)
        return c;
    return static_cast<uint32_t>((sumGV + sumG / 2) / sumG);
}

// The taps of a disc mask as one span per row: the flags of row dy + r are set exactly for |dx| <=
// half[dy + r]. False when a row's flags are not such a span (then every pixel takes FilterPixel).
bool DiscSpans(const uint8_t* mask, int32_t radius, std::vector<int32_t>& half)
{
    const int32_t side = 2 * radius + 1;
    half.assign(static_cast<size_t>(side), -1);
    for (int32_t row = 0; row < side; ++row) {
        const uint8_t* m = mask + static_cast<size_t>(row) * side;
        int32_t h = -1;
        while (h < radius && m[radius + h + 1] != 0)
            ++h;
        for (int32_t dx = -radius; dx <= radius; ++dx)
            if ((m[dx + radius] != 0) != (dx >= -h && dx <= h))
                return false;
        if (h < 0)
            return false;
        half[static_cast<size_t>(row)] = h;
    }
    return true;
}

// The span half widths of the disc of radius R at compile time, by the integer rule dx^2 + dy^2 <=
// R^2 (the mask's own rule for integer offsets); the row loop checks them against the mask.
template <int32_t R>
struct DiscOf {
    int32_t half[2 * R + 1];
    constexpr DiscOf() : half()
    {
        for (int32_t dy = -R; dy <= R; ++dy) {
            int32_t h = 0;
            while ((h + 1) * (h + 1) + dy * dy <= R * R)
                ++h;
            half[dy + R] = h;
        }
    }
};

// How the interior loops gather sum g and sum gv. While both fit 32 bits for every disc, one 64-bit
// accumulator carries sum g in its low half and sum gv in its high half: from a table of
// g(c - v) x (2^32 v + 1) by centre c and neighbour v (PairTable, 8-bit planes), or from that
// product itself (Packed). Otherwise two 64-bit sums (Wide).
enum class RangeSums { PairTable, Packed, Wide };

struct RangeTaps {
    const uint32_t* zero;  // the weight for difference 0
    const uint64_t* pairs;  // PairTable: 256 entries per centre
    const int32_t* half;  // the disc's span half widths by row
    int32_t radius;
};

// FilterPixel for pixel x of a row whose disc lies inside the plane (rows[k] is the row y + k -
// radius): the taps of a disc of radius R unrolled, or (R < 0) of the spans in taps. The sums are
// exact, so their order is free, and so is the quotient: a quotient of integers whose sum stays
// below 2^53 is exact when truncated from the double quotient (it cannot round up to the next
// integer).
template <class T, int32_t R, RangeSums Sums>
uint32_t FilterInteriorPixel(const RangeTaps& taps, const T* const* rows, int32_t x)
{
    constexpr int32_t kRows = R >= 0 ? 2 * R + 1 : 1;
    constexpr DiscOf<(R >= 0 ? R : 0)> disc;
    const int32_t side = R >= 0 ? kRows : 2 * taps.radius + 1;
    const uint32_t c = rows[side / 2][x];
    const uint32_t* centred = taps.zero + c;
    const uint64_t* pairs = Sums == RangeSums::PairTable ? taps.pairs + 256 * static_cast<size_t>(c) : nullptr;
    uint64_t acc = 0, sg = 0, sgv = 0;
    const auto tap = [&](uint32_t v) {
        if constexpr (Sums == RangeSums::PairTable) {
            acc += pairs[v];
        } else if constexpr (Sums == RangeSums::Packed) {
            acc += static_cast<uint64_t>(*(centred - v)) * ((static_cast<uint64_t>(v) << 32) | 1u);
        } else {
            const uint64_t g = *(centred - v);
            sg += g;
            sgv += g * v;
        }
    };
    if constexpr (R >= 0) {
#pragma GCC unroll 16
        for (int32_t k = 0; k < kRows; ++k) {
            const T* row = rows[k] + x;
#pragma GCC unroll 16
            for (int32_t dx = -disc.half[k]; dx <= disc.half[k]; ++dx)
                tap(row[dx]);
        }
    } else {
        for (int32_t k = 0; k < side; ++k) {
            const T* row = rows[k] + x;
            for (int32_t dx = -taps.half[k]; dx <= taps.half[k]; ++dx)
                tap(row[dx]);
        }
    }
    if constexpr (Sums != RangeSums::Wide) {
        sg = acc & 0xFFFFFFFFu;
        sgv = acc >> 32;
        const uint32_t q = static_cast<uint32_t>(static_cast<double>(sgv + sg / 2) /
                                                 static_cast<double>(sg + (sg == 0 ? 1 : 0)));
        return sg == 0 ? c : q;
    } else {
        return sg == 0 ? c : static_cast<uint32_t>((sgv + sg / 2) / sg);
    }
}

bool g_interiorRows = true;
// The pair table (512 KB) pays for itself on planes from about this size.
int64_t g_pairTablePixels = 1 << 18;

template <class T>
T BlendRange(int64_t f, T c, int64_t w)
{
    return ClampTo<T>((f * w + static_cast<int64_t>(c) * (65536 - w) + 32768) >> 16);
}

// The pixels x from radius to W - 1 - radius of a row whose discs lie inside the plane.
// The taps and row addresses are copied first: the stores through d could otherwise alias them and
// make the loop read them again for every pixel.
template <class T, int32_t R, RangeSums Sums>
void FilterInteriorRun(const RangeTaps& taps, const T* const* rows, int32_t W, const T* s, T* d, int64_t w)
{
    const RangeTaps local = taps;
    const T* at[R >= 0 ? 2 * R + 1 : 1];
    if constexpr (R >= 0) {
        for (int32_t k = 0; k <= 2 * R; ++k)
            at[k] = rows[k];
        rows = at;
    }
    for (int32_t x = local.radius; x < W - local.radius; ++x)
        d[x] = BlendRange<T>(FilterInteriorPixel<T, R, Sums>(local, rows, x), s[x], w);
}

template <int32_t R>
bool SameSpans(const int32_t* half)
{
    constexpr DiscOf<R> disc;
    return std::equal(disc.half, disc.half + 2 * R + 1, half);
}

// The unrolled taps for the radii the noise removers use, the spans for the others (and for a mask
// whose spans differ from the integer rule).
template <class T, RangeSums Sums>
void FilterInteriorRunOf(const RangeTaps& taps, const T* const* rows, int32_t W, const T* s, T* d, int64_t w)
{
    switch (taps.radius) {
    case 1:
        if (SameSpans<1>(taps.half))
            return FilterInteriorRun<T, 1, Sums>(taps, rows, W, s, d, w);
        break;
    case 2:
        if (SameSpans<2>(taps.half))
            return FilterInteriorRun<T, 2, Sums>(taps, rows, W, s, d, w);
        break;
    case 3:
        if (SameSpans<3>(taps.half))
            return FilterInteriorRun<T, 3, Sums>(taps, rows, W, s, d, w);
        break;
    case 4:
        if (SameSpans<4>(taps.half))
            return FilterInteriorRun<T, 4, Sums>(taps, rows, W, s, d, w);
        break;
    default:
        break;
    }
    FilterInteriorRun<T, -1, Sums>(taps, rows, W, s, d, w);
}

template <class T>
bool RangeFilter(SIZE size, const T* source, T* destination, double weight, double scale, int32_t radius,
                 ProgressCallback progress, void* context, double start, double end)
{
    const int32_t W = size.cx, H = size.cy;
    if (W <= 0 || H <= 0 || source == nullptr || destination == nullptr || radius < 0)
        return false;
    const size_t stride = PlaneStride(W, 8 * sizeof(T)) / sizeof(T);
    const int64_t w = FixedWeight(weight);
    const int32_t maxValue = static_cast<int32_t>(kMax<T>);
    const RangeWeightTable table(maxValue, sizeof(T) == 1 ? scale : 256.0 * scale);
    const std::unique_ptr<uint8_t[]> mask = MakeDiscMask(radius);
    const int32_t side = 2 * radius + 1;
    // Rows whose discs lie inside the plane take the span loops; the other rows, the first and last
    // radius pixels of every row, and every pixel when the mask is not one span per row (or has more
    // rows than the loops keep) take the one-pixel routine.
    std::vector<int32_t> half;
    const bool spans = g_interiorRows && side <= 64 && DiscSpans(mask.get(), radius, half);
    RangeSums sums = RangeSums::Wide;
    std::vector<uint64_t> pairs;
    if (spans) {
        uint64_t maxWeight = 0, count = 0;
        for (int32_t dv = -maxValue; dv <= maxValue; ++dv)
            maxWeight = std::max<uint64_t>(maxWeight, table[dv]);
        for (int32_t h : half)
            count += 2 * static_cast<uint64_t>(h) + 1;
        if (maxWeight * count * static_cast<uint64_t>(maxValue) <= 0xFFFFFFFFu) {
            sums = RangeSums::Packed;
            if (sizeof(T) == 1 && static_cast<int64_t>(W) * H >= g_pairTablePixels) {
                sums = RangeSums::PairTable;
                pairs.resize(256 * 256);
                for (uint32_t c = 0; c < 256; ++c)
                    for (uint32_t v = 0; v < 256; ++v)
                        pairs[256 * c + v] = static_cast<uint64_t>(table[static_cast<int32_t>(c) -
                                                                         static_cast<int32_t>(v)]) *
                                             ((static_cast<uint64_t>(v) << 32) | 1u);
            }
        }
    }
    const RangeTaps taps{table.Centre(), pairs.data(), half.data(), radius};
    return RunPlaneRows(H, progress, context, start, end, [&](int32_t y) {
        std::vector<const T*> rows(static_cast<size_t>(side), nullptr);
        for (int32_t dy = -radius; dy <= radius; ++dy)
            if (y + dy >= 0 && y + dy < H)
                rows[dy + radius] = source + (y + dy) * stride;
        T* d = destination + y * stride;
        const T* s = source + y * stride;
        const bool inside = spans && y >= radius && y + radius < H && W > 2 * radius;
        const int32_t first = inside ? radius : W, last = inside ? W - radius : W;
        for (int32_t x = 0; x < first; ++x)
            d[x] = BlendRange<T>(FilterPixel<T>(table, rows.data(), x, y, size, radius, mask.get()), s[x], w);
        if (inside) {
            switch (sums) {
            case RangeSums::PairTable:
                FilterInteriorRunOf<T, RangeSums::PairTable>(taps, rows.data(), W, s, d, w);
                break;
            case RangeSums::Packed:
                FilterInteriorRunOf<T, RangeSums::Packed>(taps, rows.data(), W, s, d, w);
                break;
            case RangeSums::Wide:
                FilterInteriorRunOf<T, RangeSums::Wide>(taps, rows.data(), W, s, d, w);
                break;
            }
        }
        for (int32_t x = last; x < W; ++x)
            d[x] = BlendRange<T>(FilterPixel<T>(table, rows.data(), x, y, size, radius, mask.get()), s[x], w);
    });
}

}  // namespace

uint8_t Median5(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e)
{
    return Median5Of(a, b, c, d, e);
}

uint16_t Median5(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e)
{
    return Median5Of(a, b, c, d, e);
}

bool HybridMedianBlend8(SIZE size, const uint8_t* source, uint8_t* destination, double weight,
                        ProgressCallback progress, void* context, double start, double end)
{
    return Blend(size, source, destination, weight, progress, context, start, end);
}

bool HybridMedianBlend16(SIZE size, const uint16_t* source, uint16_t* destination, double weight,
                         ProgressCallback progress, void* context, double start, double end)
{
    return Blend(size, source, destination, weight, progress, context, start, end);
}

void ShrinkBandDetail8(CDIBPtr band, double threshold, double weight, int32_t mode)
{
    Shrink<uint8_t>(band, threshold, weight, mode, 8);
}

void ShrinkBandDetail16(CDIBPtr band, double threshold, double weight, int32_t mode)
{
    Shrink<uint16_t>(band, threshold, weight, mode, 16);
}

RangeWeightTable::RangeWeightTable(int32_t maxDifference, double scale)
    : m_storage(new uint32_t[2 * static_cast<size_t>(maxDifference) + 1]), m_zero(m_storage.get() + maxDifference)
{
    const double pi = 3.141592653589793;
    for (int32_t d = -maxDifference; d <= maxDifference; ++d) {
        const double u = static_cast<double>(d) / maxDifference;
        const double value = 2048.0 * scale / (pi * u * u + (pi / 4.0) * scale * scale);
        m_storage[static_cast<size_t>(d + maxDifference)] =
            value >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    }
}

std::unique_ptr<uint8_t[]> MakeDiscMask(int32_t radius)
{
    const int32_t side = 2 * radius + 1;
    std::unique_ptr<uint8_t[]> mask(new uint8_t[static_cast<size_t>(side) * side]);
    for (int32_t dy = -radius; dy <= radius; ++dy)
        for (int32_t dx = -radius; dx <= radius; ++dx)
            mask[static_cast<size_t>(dy + radius) * side + (dx + radius)] =
                ((dx == 0 && dy == 0) || std::sqrt(static_cast<double>(dx * dx + dy * dy)) <= radius) ? 1 : 0;
    return mask;
}

uint32_t FilterPixelNeighbourhood8(const RangeWeightTable& table, const uint8_t* const* rows, int32_t x, int32_t y,
                                   SIZE size, int32_t radius, const uint8_t* mask)
{
    return FilterPixel<uint8_t>(table, rows, x, y, size, radius, mask);
}

uint32_t FilterPixelNeighbourhood16(const RangeWeightTable& table, const uint16_t* const* rows, int32_t x, int32_t y,
                                    SIZE size, int32_t radius, const uint8_t* mask)
{
    return FilterPixel<uint16_t>(table, rows, x, y, size, radius, mask);
}

bool RangeFilterLevel8(SIZE size, const uint8_t* source, uint8_t* destination, double weight, double scale,
                       int32_t radius, ProgressCallback progress, void* context, double start, double end)
{
    return RangeFilter(size, source, destination, weight, scale, radius, progress, context, start, end);
}

bool RangeFilterLevel16(SIZE size, const uint16_t* source, uint16_t* destination, double weight, double scale,
                        int32_t radius, ProgressCallback progress, void* context, double start, double end)
{
    return RangeFilter(size, source, destination, weight, scale, radius, progress, context, start, end);
}

void SetRangeFilterRowsForTesting(bool enabled, int64_t pairTablePixels)
{
    g_interiorRows = enabled;
    g_pairTablePixels = pairTablePixels;
}

void SetBlendLanesForTesting(bool enabled)
{
    g_blendLanes = enabled;
}
