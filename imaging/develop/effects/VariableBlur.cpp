// The variable blur: the run with its format rules, and the passes of both modes.
//
// Every step works on lines (rows for the horizontal step, columns for the vertical one) through
// running sums taken before the line is written, so a step may work in place. The vertical step
// takes its columns a strip at a time and walks the strip's rows in order, which gives the same
// values as a walk down each column alone (each column's sums are its own, and a pixel reads the
// row before it only once that row is written).
#include "imaging/develop/effects/VariableBlur.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/LockedDIBArray.h"
#include "core/PixelFormat.h"
#include "core/PixelFormatConversion.h"
#include "imaging/develop/kernels/DevelopHelpers.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/filters/composite/BlendModes.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "platform/ParallelRows.h"

namespace {

constexpr float kInv255 = 0.003921569f;
// The radius of a pixel whose sharpness sum is not negative: no blur.
constexpr float kNoBlur = -1.0f;
// Columns of one vertical strip: mask mode keeps the running sums of its strip's whole height,
// adjustment mode a ring of the rows its largest radius reaches.
constexpr int32_t kStripColumns = 16;
constexpr int32_t kRingStripColumns = 64;

// Sample type, colour channels and samples per pixel (the fourth sample of a 64-bit pixel is alpha).
template <class T, int C, int P>
struct Layout {
    using Sample = T;
    using Sum = std::conditional_t<sizeof(T) == 1, uint32_t, uint64_t>;
    static constexpr int kColours = C;
    static constexpr int kSamples = P;
    static constexpr bool kAlpha = P == 4;
};
using Grey8 = Layout<uint8_t, 1, 1>;
using Grey16 = Layout<uint16_t, 1, 1>;
using Bgr24 = Layout<uint8_t, 3, 3>;
using Rgba64 = Layout<uint16_t, 3, 4>;

// Running sums of a line: sum[(i + 1) * stride + c] holds the first i + 1 samples of channel c.
template <class L>
using Sums = std::vector<typename L::Sum>;

template <class L>
void LineSums(const typename L::Sample* line, int32_t n, size_t step, typename L::Sum* sums, size_t stride)
{
    for (int c = 0; c < L::kColours; ++c)
        sums[c] = 0;
    for (int32_t i = 0; i < n; ++i) {
        const typename L::Sample* px = line + static_cast<size_t>(i) * step;
        const typename L::Sum* before = sums + static_cast<size_t>(i) * stride;
        typename L::Sum* after = sums + static_cast<size_t>(i + 1) * stride;
        for (int c = 0; c < L::kColours; ++c)
            after[c] = before[c] + px[c];
    }
}

// The running sums of columns x0 .. x0 + n - 1 over rows 0 .. h - 1: sum[(y + 1) * n * C + g * C + c]
// holds the first y + 1 samples of channel c of column x0 + g.
template <class L>
void StripSums(const std::vector<uint8_t*>& rows, int32_t x0, int32_t n, int32_t h, typename L::Sum* sums)
{
    const size_t stride = static_cast<size_t>(n) * L::kColours;
    for (size_t i = 0; i < stride; ++i)
        sums[i] = 0;
    for (int32_t y = 0; y < h; ++y) {
        const typename L::Sample* row =
            reinterpret_cast<const typename L::Sample*>(rows[static_cast<size_t>(y)]) + static_cast<size_t>(x0) * L::kSamples;
        const typename L::Sum* before = sums + static_cast<size_t>(y) * stride;
        typename L::Sum* after = sums + static_cast<size_t>(y + 1) * stride;
        if constexpr (L::kSamples == L::kColours) {
            const int32_t count = n * L::kColours;
#pragma omp simd
            for (int32_t i = 0; i < count; ++i)
                after[i] = before[i] + row[i];
        } else {
            for (int32_t g = 0; g < n; ++g)
                for (int c = 0; c < L::kColours; ++c)
                    after[g * L::kColours + c] =
                        before[g * L::kColours + c] + row[static_cast<size_t>(g) * L::kSamples + c];
        }
    }
}

// Reciprocals of the window lengths 1 .. n, for window means without a division per sample;
// false when there is no memory for them.
bool MakeReciprocals(std::vector<double>& inv, int32_t n)
{
    try {
        inv.assign(static_cast<size_t>(n) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t d = 1; d <= n; ++d)
        inv[static_cast<size_t>(d)] = 1.0 / d;
    return true;
}

// The integer mean of samples lo .. hi - 1 of channel c: the sum times the reciprocal of the count,
// plus 2^-24, truncated. A mean is at most 65535, so the product lies within 2^-35 of the quotient;
// the addend lifts an exact quotient that the product missed from below, and a quotient short of
// the next integer by at least the reciprocal of the count (more than 2^-24 for lines shorter than
// 2^24) stays short of it: the truncation is the integer division.
template <class Sum>
inline Sum MeanOf(Sum total, double reciprocal)
{
    return static_cast<Sum>(static_cast<double>(total) * reciprocal + 0x1p-24);
}

// MeanOf as a sample. 8-bit sums and means fit 32-bit signed integers, whose conversions to and
// from double give the same values and run in vector lanes.
template <class L>
inline typename L::Sample MeanSample(typename L::Sum total, double reciprocal)
{
    using T = typename L::Sample;
    if constexpr (sizeof(T) == 1)
        return static_cast<T>(static_cast<int32_t>(static_cast<double>(static_cast<int32_t>(total)) * reciprocal + 0x1p-24));
    else
        return static_cast<T>(MeanOf(total, reciprocal));
}

template <class Sum>
inline Sum WindowMean(const Sum* sums, size_t stride, size_t c, int32_t lo, int32_t hi, const double* inv)
{
    return MeanOf<Sum>(sums[static_cast<size_t>(hi) * stride + c] - sums[static_cast<size_t>(lo) * stride + c],
                       inv[hi - lo]);
}

// The box rule at position i of a line of n samples for radius R >= 1 and its fraction rf:
// trunc((B - A) (R - rf) + A) with A and B the means of the windows of radius R and R - 1. A
// radius of n or more reaches over the whole line in both windows, whose means are then equal.
// The sums of channel c lie channelStep apart (1 for interleaved sums, a plane for planar ones).
template <class L>
inline void BoxPixel(const typename L::Sum* sums, size_t stride, size_t channelStep, int32_t n, int32_t i, int32_t R,
                     float rf, const double* inv, typename L::Sample* out)
{
    using T = typename L::Sample;
    if (R >= n) {
        for (int c = 0; c < L::kColours; ++c)
            out[c] = static_cast<T>(WindowMean(sums, stride, c * channelStep, 0, n, inv));
    } else {
        const int32_t loA = std::max(i - R, 0);
        const int32_t hiA = std::min(i + R + 1, n);
        const int32_t loB = std::max(i - R + 1, 0);
        const int32_t hiB = std::min(i + R, n);
        const float weight = static_cast<float>(R) - rf;
        for (int c = 0; c < L::kColours; ++c) {
            const int64_t a = static_cast<int64_t>(WindowMean(sums, stride, c * channelStep, loA, hiA, inv));
            const int64_t b = static_cast<int64_t>(WindowMean(sums, stride, c * channelStep, loB, hiB, inv));
            out[c] = static_cast<T>(static_cast<int64_t>(static_cast<float>(b - a) * weight + static_cast<float>(a)));
        }
    }
    if constexpr (L::kAlpha)
        out[3] = 65535;
}

// The three-tap rule: trunc(((left + right) / 2) (r / 2) + centre (1 - r / 2)) per colour channel.
template <class L>
inline void ThreeTapPixel(const typename L::Sample* left, const typename L::Sample* centre,
                          const typename L::Sample* right, float r, typename L::Sample* out)
{
    using T = typename L::Sample;
    const float half = r / 2;
    const float rest = 1 - r / 2;
    for (int c = 0; c < L::kColours; ++c) {
        const int32_t pair = (static_cast<int32_t>(left[c]) + static_cast<int32_t>(right[c])) / 2;
        out[c] = static_cast<T>(
            static_cast<int64_t>(static_cast<float>(pair) * half + static_cast<float>(centre[c]) * rest));
    }
}

template <class L>
inline void CopyPixel(const typename L::Sample* in, typename L::Sample* out)
{
    if (in != out)
        std::memcpy(out, in, sizeof(typename L::Sample) * L::kSamples);
}

// The rows of a locked bitmap, bottom row first.
bool GatherRows(const CDIBPtr& dib, std::optional<CDIBLockedBitsPointerAccess>& lock, std::vector<uint8_t*>& rows)
{
    lock = dib->Lock(dib);
    if (!lock)
        return false;
    const DIBRowPointerFunctor functor = lock->GetFunctor_GetRowPointer();
    rows.resize(static_cast<size_t>(dib->GetHeight()));
    for (int32_t y = 0; y < dib->GetHeight(); ++y) {
        rows[static_cast<size_t>(y)] = functor(y);
        if (rows[static_cast<size_t>(y)] == nullptr)
            return false;
    }
    return true;
}

// The locked input and output of a pass (one lock when they are the same bitmap).
struct PassBitmaps {
    std::optional<CDIBLockedBitsPointerAccess> inLock, outLock;
    std::vector<uint8_t*> in, out;
    bool inPlace = false;

    bool Lock(const CDIBPtr& output, const CDIBPtr& input)
    {
        try {
            if (!GatherRows(input, inLock, in))
                return false;
            if (output.GetSafe() == input.GetSafe()) {
                inPlace = true;
                out = in;
                return true;
            }
            return GatherRows(output, outLock, out);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
};

// Reports the filter's progress after a row of the calling thread: trunc((counter / total x
// (end - start) + start) x 100) out of 100.
class PassProgress {
public:
    PassProgress(const CVariableBlur& filter, const CFilterParams& params) : m_filter(filter), m_params(params) {}

    bool operator()(const RowsReport& report) const
    {
        if (report.moment != RowsReport::Moment::Row || m_params.m_pfnProgress == nullptr)
            return true;
        const double fraction = m_filter.m_nProgressTotal > 0
                                    ? static_cast<double>(m_filter.m_nProgressCounter.load()) / m_filter.m_nProgressTotal
                                    : 0.0;
        const double start = m_params.m_dProgressStart;
        const double position = (fraction * (m_params.m_dProgressEnd - start) + start) * 100.0;
        return m_params.m_pfnProgress(m_params.m_pProgressContext, static_cast<int32_t>(position), 100) != 0;
    }

private:
    const CVariableBlur& m_filter;
    const CFilterParams& m_params;
};

template <class Body>
bool RunSteps(int32_t count, const PassProgress& progress, Body&& body)
{
    RowsOptions options;
    options.progress = RowsProgress(progress);
    return ParallelRows(0, count, options, body) == RowsEnd::Done;
}

// Scratch of one thread: running sums of one line or strip and one row of radii.
template <class L>
struct LineScratch {
    Sums<L> sums;
    std::vector<float> radii;
};

template <class L>
bool MakeScratch(PerThreadScratch<LineScratch<L>>& scratch, int32_t width, int32_t height)
{
    RowsOptions options;
    const size_t longest = static_cast<size_t>(std::max(width, height)) + 1;
    return scratch.Make(options, [&] {
        LineScratch<L> s;
        s.sums.resize(std::max(longest, static_cast<size_t>(height + 1) * kStripColumns) * L::kColours);
        s.radii.resize(static_cast<size_t>(std::max(width, kStripColumns)));
        return s;
    });
}

// ---- mask mode

struct MaskRadii {
    float rf[256];
    int32_t R[256];
};

MaskRadii MakeMaskRadii(float radius, int32_t passes)
{
    MaskRadii t;
    const float k = std::max(radius, 0.0f) * 0.7f / static_cast<float>(passes) * (1.0f / 255.0f);
    for (int m = 0; m < 256; ++m) {
        t.rf[m] = static_cast<float>(m) * k;
        const float up = std::ceil(t.rf[m]);
        t.R[m] = up >= 1073741824.0f ? 1073741824 : static_cast<int32_t>(up);
    }
    return t;
}

template <class L>
int32_t MaskPassOf(CVariableBlur& filter, PassBitmaps& b, const std::vector<uint8_t*>& mask, int32_t w, int32_t h,
                   const MaskRadii& radii, const CVariableBlurParams& params)
{
    using T = typename L::Sample;
    constexpr int P = L::kSamples;
    constexpr int C = L::kColours;
    PerThreadScratch<LineScratch<L>> scratch;
    if (!MakeScratch<L>(scratch, w, h))
        return 0;
    std::vector<double> reciprocals;
    if (!MakeReciprocals(reciprocals, std::max(w, h)))
        return 0;
    const double* inv = reciprocals.data();
    const PassProgress progress(filter, params);
    const size_t rowBytes = sizeof(T) * P * static_cast<size_t>(w);

    const auto horizontal = [&](int32_t y, int32_t thread) {
        const uint8_t* levels = mask[static_cast<size_t>(y)];
        const T* in = reinterpret_cast<const T*>(b.in[static_cast<size_t>(y)]);
        T* out = reinterpret_cast<T*>(b.out[static_cast<size_t>(y)]);
        bool blank = true;
        for (int32_t x = 0; x < w && blank; ++x)
            blank = levels[x] == 0;
        if (blank) {
            if (static_cast<const void*>(in) != out)
                std::memcpy(out, in, rowBytes);
        } else {
            typename L::Sum* sums = scratch[thread].sums.data();
            LineSums<L>(in, w, P, sums, C);
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t m = levels[x];
                if (radii.R[m] == 0)
                    CopyPixel<L>(in + static_cast<size_t>(x) * P, out + static_cast<size_t>(x) * P);
                else
                    BoxPixel<L>(sums, C, 1, w, x, radii.R[m], radii.rf[m], inv, out + static_cast<size_t>(x) * P);
            }
        }
        filter.m_nProgressCounter.fetch_add(1);
    };
    if (!RunSteps(h, progress, horizontal))
        return 0;

    const int32_t strips = (w + kStripColumns - 1) / kStripColumns;
    const auto vertical = [&](int32_t strip, int32_t thread) {
        const int32_t x0 = strip * kStripColumns;
        const int32_t n = std::min(kStripColumns, w - x0);
        const size_t stride = static_cast<size_t>(n) * C;
        typename L::Sum* sums = scratch[thread].sums.data();
        StripSums<L>(b.out, x0, n, h, sums);
        for (int32_t y = 0; y < h; ++y) {
            T* row = reinterpret_cast<T*>(b.out[static_cast<size_t>(y)]) + static_cast<size_t>(x0) * P;
            const uint8_t* levels = mask[static_cast<size_t>(y)] + x0;
            for (int32_t g = 0; g < n; ++g) {
                const uint8_t m = levels[g];
                if (radii.R[m] != 0)
                    BoxPixel<L>(sums + static_cast<size_t>(g) * C, stride, 1, h, y, radii.R[m], radii.rf[m], inv,
                                row + static_cast<size_t>(g) * P);
            }
        }
        filter.m_nProgressCounter.fetch_add(n);
    };
    return RunSteps(strips, progress, vertical) ? 1 : 0;
}

// ---- adjustment mode

// The blur radius of every output pixel from the Detail adjustments' negative sharpness.
class SharpnessField {
public:
    // False without a Detail mask, with a listed stroke or targeting mask that is not an 8-bit
    // bitmap of at least the mask size, or when memory fails.
    bool Prepare(const CVariableBlurParams& params, int32_t outputWidth)
    {
        const CDevelopParams& develop = *params.m_pDevelopParams;
        SIZE maskSize{0, 0};
        if (GetSelectiveAdjustmentMask(CSelectiveAdjustmentGroup::kDetail, develop, maskSize) == 0 ||
            maskSize.cx < 1 || maskSize.cy < 1)
            return false;
        m_maskWidth = maskSize.cx;
        m_maskHeight = maskSize.cy;
        const CSelectiveAdjustmentGroup& group = develop.Detail;
        RECT unused{0, 0, 0, 0};
        uint32_t ignored = 0;
        uint32_t x = 0;
        uint32_t y = 0;
        MapProcessingRegion(group.MaskRect, RECT{0, 0, 0, 0}, unused, params.m_rcMask, SIZE{0, 0}, SIZE{0, 0},
                            params.m_nFullWidth, maskSize, 1, 0, ignored, 0, ignored, ignored, ignored, y, x,
                            m_scale);
        m_offsetX = static_cast<int32_t>(x);
        m_offsetY = static_cast<int32_t>(y);
        m_amountTerm = static_cast<float>(develop.Sharpening->Amount) * 0.33333334f;
        m_divisor = params.m_fScale;

        m_columns.resize(static_cast<size_t>(outputWidth));
        for (int32_t i = 0; i < outputWidth; ++i)
            m_columns[static_cast<size_t>(i)] = MaskColumn(i);

        if (group.Active != 0 && group.HasActiveAdjustment()) {
            CollectDetailSharpness(&develop, &m_masks);
            m_masks.LockAll();
            if (m_masks.count > 0 && (static_cast<int32_t>(m_masks.rows.size()) != m_masks.count ||
                                      !m_masks.scratch[0] || !m_masks.scratch[1]))
                return false;
            for (int32_t j = 0; j < m_masks.count; ++j) {
                if (!Fits(m_masks.dibs[j]))
                    return false;
            }
            m_targeting = LockAdjustmentTargetingMasks(group.Entries);
            m_targetOf.assign(static_cast<size_t>(m_masks.count), nullptr);
            for (int32_t j = 0; j < m_masks.count; ++j) {
                const size_t index = static_cast<size_t>(m_masks.scratch[1][j]);
                if (index < m_targeting.size() && m_targeting[index]) {
                    if (!Fits(m_targeting[index]->Lock.GetDIB()))
                        return false;
                    m_targetOf[static_cast<size_t>(j)] = m_targeting[index].get();
                }
            }
        }
        return true;
    }

    int32_t MaskColumn(int32_t x) const
    {
        return std::clamp(static_cast<int32_t>(x * m_scale) + m_offsetX, 0, m_maskWidth - 1);
    }
    int32_t MaskRow(int32_t y) const
    {
        return std::clamp(static_cast<int32_t>(y * m_scale) + m_offsetY, 0, m_maskHeight - 1);
    }

    // The radii of output columns x0 .. x1 - 1 of output row y: -sum x 0.2 / f where the sum is
    // negative, else kNoBlur.
    void Row(int32_t y, int32_t x0, int32_t x1, float* radii) const
    {
        const int32_t my = MaskRow(y);
        constexpr int32_t kMostAtOnce = 64;
        const uint8_t* strokes[kMostAtOnce];
        const uint8_t* targets[kMostAtOnce];
        for (int32_t x = x0; x < x1; ++x)
            radii[x - x0] = 0.0f;
        // The sum of each pixel is formed over the adjustments in list order, whatever their number.
        for (int32_t first = 0; first < m_masks.count; first += kMostAtOnce) {
            const int32_t count = std::min(kMostAtOnce, m_masks.count - first);
            for (int32_t j = 0; j < count; ++j) {
                strokes[j] = m_masks.rows[static_cast<size_t>(first + j)](my);
                const LockedMask* target = m_targetOf[static_cast<size_t>(first + j)];
                targets[j] = target != nullptr ? target->Rows(my) : nullptr;
            }
            for (int32_t x = x0; x < x1; ++x) {
                const int32_t mx = m_columns[static_cast<size_t>(x)];
                float sum = radii[x - x0];
                for (int32_t j = 0; j < count; ++j) {
                    const uint8_t m = strokes[j][mx];
                    if (m == 0)
                        continue;
                    float term = static_cast<float>(m) * kInv255 * static_cast<float>(m_masks.scratch[0][first + j]);
                    if (targets[j] != nullptr)
                        term = term * (static_cast<float>(targets[j][mx]) * kInv255);
                    sum += term;
                }
                radii[x - x0] = sum;
            }
        }
        for (int32_t x = x0; x < x1; ++x) {
            const float sum = radii[x - x0] + m_amountTerm;
            radii[x - x0] = sum < 0.0f ? -sum * 0.2f / m_divisor : kNoBlur;
        }
    }

    double Scale() const { return m_scale; }
    int32_t OffsetX() const { return m_offsetX; }
    int32_t OffsetY() const { return m_offsetY; }

private:
    bool Fits(const CDIBPtr& mask) const
    {
        return !mask.IsNull() && mask->GetBitCount() == 8 && mask->GetWidth() >= m_maskWidth &&
               mask->GetHeight() >= m_maskHeight;
    }

    int32_t m_maskWidth = 0;
    int32_t m_maskHeight = 0;
    double m_scale = 1.0;
    int32_t m_offsetX = 0;
    int32_t m_offsetY = 0;
    float m_amountTerm = 0.0f;
    float m_divisor = 1.0f;
    std::vector<int32_t> m_columns;
    CLockedDIBArray m_masks;
    LockedMaskList m_targeting;
    std::vector<const LockedMask*> m_targetOf;
};

// Where a pass reads: the region's size and its place in the input.
struct Region {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;    // column offset into the input
    int32_t bottom = 0;  // row offset into the input (rows from the bottom)
};

// The Detail group's render rectangle when it is set and the output is not of the input's size,
// else the whole input. False when the region does not lie inside both bitmaps.
bool MakeRegion(const CVariableBlurParams& params, SIZE input, SIZE output, Region& region)
{
    const RECT& render = params.m_pDevelopParams->Detail.RenderRect;
    const RECT& image = params.m_rcMask;
    if (!IsRectEmpty(&render) && (output.cx != input.cx || output.cy != input.cy)) {
        region.left = render.left - image.left;
        region.bottom = std::max<int32_t>(0, image.bottom - render.bottom);
        region.width = render.right - render.left;
        region.height = render.bottom - render.top;
        if (region.bottom + region.height > input.cy)
            region.height = input.cy - region.bottom;
    } else {
        region = Region{input.cx, input.cy, 0, 0};
    }
    return region.width >= 1 && region.height >= 1 && region.left >= 0 && region.left + region.width <= input.cx &&
           region.width <= output.cx && region.height <= output.cy;
}

// The Detail overlay on an in-place row: each pixel blended toward the group's colour with
// opacity trunc(level x 150 / 255) of the active mask (16-bit colour and opacity x 257 on 64-bit
// rows).
struct Overlay {
    CDIBPtr mask;
    std::optional<CDIBLockedBitsPointerAccess> lock;
    DIBRowPointerFunctor rows;
    uint8_t colour8[3] = {};
    uint16_t colour16[4] = {};

    bool Take(const CDevelopParams& develop)
    {
        develop.GetActiveDetailMask(mask, colour8, colour16);
        if (mask.IsNull() || mask->GetBitCount() != 8)
            return false;
        lock = mask->Lock(mask);
        if (!lock)
            return false;
        rows = lock->GetFunctor_GetRowPointer();
        return true;
    }
};

template <class L>
void OverlayRow(const Overlay& overlay, const SharpnessField& field, int32_t y, int32_t width,
                typename L::Sample* row)
{
    const int32_t maskWidth = overlay.mask->GetWidth();
    const int32_t maskHeight = overlay.mask->GetHeight();
    const int32_t my = std::clamp(static_cast<int32_t>(y * field.Scale()) + field.OffsetY(), 0, maskHeight - 1);
    const uint8_t* levels = overlay.rows(my);
    for (int32_t x = 0; x < width; ++x) {
        const int32_t mx = std::clamp(static_cast<int32_t>(x * field.Scale()) + field.OffsetX(), 0, maskWidth - 1);
        const int32_t opacity = static_cast<int32_t>(levels[mx] * 0.5882352941176471);
        typename L::Sample* px = row + static_cast<size_t>(x) * L::kSamples;
        if constexpr (L::kAlpha)
            BlendPixel16(px, overlay.colour16, opacity * 257, kBlendNormal, 0);
        else
            BlendPixel8(px, overlay.colour8, opacity, kBlendNormal, 3, nullptr);
    }
}

// True when the n >= 1 floats all have the bits of the first.
inline bool SameBits(const float* values, int32_t n)
{
    uint32_t first;
    std::memcpy(&first, values, sizeof first);
    uint32_t differ = 0;
    for (int32_t i = 1; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        differ |= bits ^ first;
    }
    return differ == 0;
}

// Scratch of one thread in adjustment mode: the running sums of one row a plane per colour
// channel, the row as it was before an in-place step wrote it, one channel of a run of box
// results, and a ring of running sums down the columns of one vertical strip.
template <class L>
struct AdjustmentScratch {
    std::vector<typename L::Sum> planes;
    std::vector<typename L::Sample> original;
    std::vector<typename L::Sample> channel;
    Sums<L> ring;
    std::vector<float> radii;
};

// planes[c * (n + 1) + i]: the first i samples of channel c.
template <class L>
void PlaneSums(const typename L::Sample* line, int32_t n, typename L::Sum* planes)
{
    const size_t length = static_cast<size_t>(n) + 1;
    for (int c = 0; c < L::kColours; ++c) {
        typename L::Sum* sum = planes + c * length;
        typename L::Sum run = 0;
        sum[0] = 0;
        for (int32_t i = 0; i < n; ++i) {
            run += line[static_cast<size_t>(i) * L::kSamples + c];
            sum[i + 1] = run;
        }
    }
}

// The box rule for pixels a .. e - 1 of one radius R < n whose windows lie inside the line: the
// same values as BoxPixel, a channel at a time. 8-bit sums, means and their differences fit 32-bit
// integers (and convert to double and float exactly as the 64-bit ones), which lets the loop run
// in vector lanes.
template <class L>
void BoxRun(const typename L::Sum* planes, int32_t n, int32_t a, int32_t e, int32_t R, float rf, const double* inv,
            typename L::Sample* channel, typename L::Sample* out)
{
    using T = typename L::Sample;
    using W = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;
    const size_t length = static_cast<size_t>(n) + 1;
    const double invA = inv[2 * R + 1];
    const double invB = inv[2 * R - 1];
    const float weight = static_cast<float>(R) - rf;
    const int32_t count = e - a;
    for (int c = 0; c < L::kColours; ++c) {
        const typename L::Sum* S = planes + c * length + a;
#pragma omp simd
        for (int32_t i = 0; i < count; ++i) {
            const W tA = static_cast<W>(S[i + R + 1] - S[i - R]);
            const W tB = static_cast<W>(S[i + R] - S[i - R + 1]);
            const W ma = static_cast<W>(static_cast<double>(tA) * invA + 0x1p-24);
            const W mb = static_cast<W>(static_cast<double>(tB) * invB + 0x1p-24);
            channel[i] = static_cast<T>(static_cast<W>(static_cast<float>(mb - ma) * weight + static_cast<float>(ma)));
        }
        T* to = out + static_cast<size_t>(a) * L::kSamples + c;
        for (int32_t i = 0; i < count; ++i)
            to[static_cast<size_t>(i) * L::kSamples] = channel[i];
    }
    if constexpr (L::kAlpha) {
        for (int32_t i = a; i < e; ++i)
            out[static_cast<size_t>(i) * L::kSamples + 3] = 65535;
    }
}

template <class L>
int32_t AdjustmentPassOf(CVariableBlur& filter, PassBitmaps& b, SIZE input, SIZE output,
                         const CVariableBlurParams& params)
{
    using T = typename L::Sample;
    constexpr int P = L::kSamples;
    constexpr int C = L::kColours;
    Region region;
    if (!MakeRegion(params, input, output, region))
        return 0;
    SharpnessField field;
    Overlay overlay;
    PerThreadScratch<AdjustmentScratch<L>> scratch;
    try {
        if (!field.Prepare(params, output.cx))
            return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The first pass writes every pixel of the region from the source after the overlay would
    // have been drawn, so the overlay shows only on the passes that work in place.
    const bool inPlace = b.inPlace;
    const bool withOverlay = inPlace && params.m_bUseDetailMask != 0 && overlay.Take(*params.m_pDevelopParams);
    const int32_t w = region.width;
    const int32_t h = region.height;
    RowsOptions options;
    if (!scratch.Make(options, [&] {
            AdjustmentScratch<L> s;
            s.planes.resize((static_cast<size_t>(w) + 1) * C);
            s.original.resize(static_cast<size_t>(w) * P);
            s.channel.resize(static_cast<size_t>(w));
            s.radii.resize(static_cast<size_t>(w));
            return s;
        }))
        return 0;
    // The radius of every pixel, found by the horizontal step and read by the vertical one; the
    // passes of one run share it (the field depends on the settings alone).
    CVariableBlur::RadiusMap& map = filter.m_radiusMap;
    const bool mapped = map.keep && map.ready && map.width == w && map.rows.size() == static_cast<size_t>(h);
    if (!mapped) {
        map.Release();
        try {
            map.rows.resize(static_cast<size_t>(h));
            map.uniform.assign(static_cast<size_t>(h), 0.0f);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        map.width = w;
    }
    std::atomic<bool> noMemory{false};
    // Per row, the largest radius of a pixel that blurs (for the reach of the vertical boxes).
    std::vector<float> rowReach;
    try {
        rowReach.assign(static_cast<size_t>(h), 0.0f);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::vector<double> reciprocals;
    if (!MakeReciprocals(reciprocals, std::max(w, h)))
        return 0;
    const double* inv = reciprocals.data();
    const PassProgress progress(filter, params);

    const auto horizontal = [&](int32_t y, int32_t thread) {
        const T* in = reinterpret_cast<const T*>(b.in[static_cast<size_t>(y + region.bottom)]) +
                      static_cast<size_t>(region.left) * P;
        T* out = reinterpret_cast<T*>(b.out[static_cast<size_t>(y)]);
        if (withOverlay)
            OverlayRow<L>(overlay, field, y, w, out);
        AdjustmentScratch<L>& s = scratch[thread];
        // In place the box sums and the three-tap centres and right neighbours read the row as
        // it was before the step; the left neighbour of a three-tap pixel is the written one.
        const T* source = in;
        if (inPlace) {
            std::memcpy(s.original.data(), in, sizeof(T) * P * static_cast<size_t>(w));
            source = s.original.data();
        }
        PlaneSums<L>(source, w, s.planes.data());
        const size_t planeLength = static_cast<size_t>(w) + 1;
        float* radii = s.radii.data();
        bool uniform = false;
        if (mapped) {
            float* stored = map.rows[static_cast<size_t>(y)].get();
            uniform = stored == nullptr;
            if (uniform)
                std::fill(radii, radii + w, map.uniform[static_cast<size_t>(y)]);
            else
                radii = stored;
        } else {
            field.Row(y, 0, w, radii);
            uniform = SameBits(radii, w);
            if (uniform) {
                map.uniform[static_cast<size_t>(y)] = radii[0];
            } else {
                float* stored = new (std::nothrow) float[static_cast<size_t>(w)];
                if (stored == nullptr) {
                    noMemory.store(true, std::memory_order_relaxed);
                    return;
                }
                std::memcpy(stored, radii, sizeof(float) * static_cast<size_t>(w));
                map.rows[static_cast<size_t>(y)].reset(stored);
            }
        }
        float reach = 0.0f;
        bool unknown = false;
        for (int32_t x = 0, scan = uniform ? 1 : w; x < scan; ++x) {
            const float r = radii[x];
            reach = r > reach ? r : reach;
            unknown = unknown || r != r;
        }
        // A radius that is not a number reaches as far as any.
        rowReach[static_cast<size_t>(y)] = unknown ? static_cast<float>(h) : reach;
        // Copies and box pixels, runs of one radius at a time.
        for (int32_t x = 0; x < w;) {
            const float r = radii[x];
            if (!(r >= 0.01f)) {
                // In place the pixel is already as it was.
                if (!inPlace)
                    CopyPixel<L>(in + static_cast<size_t>(x) * P, out + static_cast<size_t>(x) * P);
                ++x;
                continue;
            }
            if (!(r >= 2.0f || x == 0 || x == w - 1)) {
                ++x;
                continue;
            }
            const float up = std::ceil(r);
            const int32_t R = up >= static_cast<float>(w) ? w : std::max(1, static_cast<int32_t>(up));
            int32_t e = x + 1;
            if (r >= 2.0f) {
                if (uniform)
                    e = w;
                while (e < w && radii[e] == r)
                    ++e;
            }
            // Windows inside the line for pixels R .. w - R - 1.
            const int32_t a0 = R >= w ? e : std::clamp(R, x, e);
            const int32_t a1 = R >= w ? e : std::clamp(w - R, a0, e);
            for (int32_t i = x; i < a0; ++i)
                BoxPixel<L>(s.planes.data(), 1, planeLength, w, i, R, r, inv, out + static_cast<size_t>(i) * P);
            if (a1 > a0)
                BoxRun<L>(s.planes.data(), w, a0, a1, R, r, inv, s.channel.data(), out);
            for (int32_t i = a1; i < e; ++i)
                BoxPixel<L>(s.planes.data(), 1, planeLength, w, i, R, r, inv, out + static_cast<size_t>(i) * P);
            x = e;
        }
        // Three-tap pixels, left to right (none in a row of one radius of 2 or more or below 0.01).
        const bool threeTaps = !uniform || (radii[0] >= 0.01f && !(radii[0] >= 2.0f));
        for (int32_t x = 1; x < w - 1 && threeTaps; ++x) {
            const float r = radii[x];
            if (!(r >= 0.01f) || r >= 2.0f)
                continue;
            const T* centre = source + static_cast<size_t>(x) * P;
            const T* left = (inPlace ? out : in) + static_cast<size_t>(x - 1) * P;
            T* px = out + static_cast<size_t>(x) * P;
            ThreeTapPixel<L>(left, centre, centre + P, r, px);
            if constexpr (L::kAlpha)
                px[3] = centre[3];
        }
        filter.m_nProgressCounter.fetch_add(1);
    };
    if (!RunSteps(h, progress, horizontal) || noMemory.load())
        return 0;
    map.ready = true;

    // The vertical boxes of radius R read the running sums of rows y - R and y + R + 1 at row y:
    // a ring of 2 Rmax + 2 rows of them (the whole height at most) serves every row of a strip.
    float farthest = 0.0f;
    for (const float reach : rowReach)
        farthest = std::max(farthest, reach);
    const int32_t reachRows = farthest >= static_cast<float>(h) ? h : static_cast<int32_t>(std::ceil(farthest));
    const int32_t slots = static_cast<int32_t>(std::min<int64_t>(h + 1, 2 * static_cast<int64_t>(reachRows) + 2));
    for (int32_t t = 0; t < scratch.Count(); ++t) {
        try {
            scratch[t].ring.resize(static_cast<size_t>(slots) * kRingStripColumns * C);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    const int32_t strips = (w + kRingStripColumns - 1) / kRingStripColumns;
    const auto vertical = [&](int32_t strip, int32_t thread) {
        const int32_t x0 = strip * kRingStripColumns;
        const int32_t n = std::min(kRingStripColumns, w - x0);
        const size_t stride = static_cast<size_t>(n) * C;
        AdjustmentScratch<L>& s = scratch[thread];
        using Sum = typename L::Sum;
        // Running sums of rows 0 .. k - 1 of the strip's columns, in slot k mod slots; a row's
        // samples go in before the row is written.
        const auto slot = [&](int32_t k) { return s.ring.data() + static_cast<size_t>(k % slots) * stride; };
        std::fill(slot(0), slot(0) + stride, Sum{0});
        int32_t top = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (const int32_t need = std::min(y + reachRows + 1, h); top < need; ++top) {
                const T* from = reinterpret_cast<const T*>(b.out[static_cast<size_t>(top)]) + static_cast<size_t>(x0) * P;
                const Sum* before = slot(top);
                Sum* after = slot(top + 1);
                if constexpr (P == C) {
                    const int32_t count = n * C;
#pragma omp simd
                    for (int32_t i = 0; i < count; ++i)
                        after[i] = before[i] + from[i];
                } else {
                    for (int32_t g = 0; g < n; ++g)
                        for (int c = 0; c < C; ++c)
                            after[g * C + c] = before[g * C + c] + from[static_cast<size_t>(g) * P + c];
                }
            }
            T* row = reinterpret_cast<T*>(b.out[static_cast<size_t>(y)]) + static_cast<size_t>(x0) * P;
            const float* stored = map.rows[static_cast<size_t>(y)].get();
            const float* radii = stored != nullptr ? stored + x0 : nullptr;
            const bool edge = y == 0 || y == h - 1;
            // A strip row whose pixels all take the box of one radius: one window for all.
            const float first = radii != nullptr ? radii[0] : map.uniform[static_cast<size_t>(y)];
            bool common = first >= 0.0f && (-first < -1.99f || edge);
            if (common && radii != nullptr)
                common = SameBits(radii, n);
            if (common) {
                const int32_t R = first >= static_cast<float>(h) ? h : RoundToInt(first);
                const int32_t lo = std::max(y - R, 0);
                const int32_t hi = std::min(y + R + 1, h);
                const Sum* upper = slot(hi);
                const Sum* lower = slot(lo);
                const double k = inv[hi - lo];
                if constexpr (P == C) {
                    const int32_t count = n * C;
#pragma omp simd
                    for (int32_t i = 0; i < count; ++i)
                        row[i] = MeanSample<L>(upper[i] - lower[i], k);
                } else {
                    for (int32_t g = 0; g < n; ++g) {
                        T* px = row + static_cast<size_t>(g) * P;
                        for (int c = 0; c < C; ++c)
                            px[c] = MeanSample<L>(upper[g * C + c] - lower[g * C + c], k);
                        if constexpr (L::kAlpha)
                            px[3] = 65535;
                    }
                }
                continue;
            }
            if (radii == nullptr) {
                if (!(first >= 0.0f) && first == first)
                    continue;
                std::fill(s.radii.data(), s.radii.data() + n, first);
                radii = s.radii.data();
            }
            for (int32_t g = 0; g < n; ++g) {
                const float r = radii[g];
                if (r < 0.0f)
                    continue;
                T* px = row + static_cast<size_t>(g) * P;
                const float v = -r;
                if (v < -1.99f || edge) {
                    const int32_t R = -v >= static_cast<float>(h) ? h : RoundToInt(-v);
                    const int32_t lo = std::max(y - R, 0);
                    const int32_t hi = std::min(y + R + 1, h);
                    const Sum* upper = slot(hi) + static_cast<size_t>(g) * C;
                    const Sum* lower = slot(lo) + static_cast<size_t>(g) * C;
                    for (int c = 0; c < C; ++c)
                        px[c] = MeanSample<L>(upper[c] - lower[c], inv[hi - lo]);
                    if constexpr (L::kAlpha)
                        px[3] = 65535;
                } else {
                    const T* above = reinterpret_cast<const T*>(b.out[static_cast<size_t>(y - 1)]) +
                                     static_cast<size_t>(x0 + g) * P;
                    const T* below = reinterpret_cast<const T*>(b.out[static_cast<size_t>(y + 1)]) +
                                     static_cast<size_t>(x0 + g) * P;
                    ThreeTapPixel<L>(above, px, below, -v, px);
                }
            }
        }
        filter.m_nProgressCounter.fetch_add(n);
    };
    const bool done = RunSteps(strips, progress, vertical);
    if (!map.keep)
        map.Release();
    return done ? 1 : 0;
}

// Clears every byte of the bitmap outside its first width x height pixels (rows from the bottom):
// the row padding and whatever lies past them. False without a lock or a row.
bool ClearPastWritten(const CDIBPtr& dib, int32_t width, int32_t height)
{
    auto lock = dib->Lock(dib);
    if (!lock)
        return false;
    const DIBRowPointerFunctor rows = lock->GetFunctor_GetRowPointer();
    const size_t stride = lock->stride;
    const size_t used = std::min(stride, static_cast<size_t>(width) * ((dib->GetBitCount() + 7) / 8));
    for (int32_t y = 0; y < dib->GetHeight(); ++y) {
        uint8_t* row = rows(y);
        if (row == nullptr)
            return false;
        if (y < height)
            std::memset(row + used, 0, stride - used);
        else
            std::memset(row, 0, stride);
    }
    return true;
}

bool IsSixteenBitGrey(const CDIBPtr& dib)
{
    return dib->GetBitCount() == 16 && dib->IsGrayscale();
}

}  // namespace

CVariableBlur::CVariableBlur()
{
    m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatRGBA64, kPixelFormatGray8, kPixelFormatGray16};
}

int32_t CVariableBlur::MaskPass(const CDIBPtr& output, const CDIBPtr& input, const CDIBPtr& mask,
                                const CVariableBlurParams& params)
{
    if (output.IsNull() || input.IsNull() || mask.IsNull() || mask->GetBitCount() != 8 ||
        output->GetSize().cx != input->GetWidth() || output->GetHeight() != input->GetHeight() ||
        mask->GetWidth() != input->GetWidth() || mask->GetHeight() != input->GetHeight() ||
        output->GetBitCount() != input->GetBitCount())
        return 0;
    if (!std::isfinite(params.m_fMaxBlur) || params.m_nIterations < 1)
        return 0;
    PassBitmaps b;
    std::optional<CDIBLockedBitsPointerAccess> maskLock;
    std::vector<uint8_t*> maskRows;
    if (!b.Lock(output, input))
        return 0;
    try {
        if (!GatherRows(mask, maskLock, maskRows))
            return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const MaskRadii radii = MakeMaskRadii(params.m_fMaxBlur, params.m_nIterations);
    const int32_t w = input->GetWidth();
    const int32_t h = input->GetHeight();
    switch (input->GetBitCount()) {
    case 8:
        return MaskPassOf<Grey8>(*this, b, maskRows, w, h, radii, params);
    case 16:
        return MaskPassOf<Grey16>(*this, b, maskRows, w, h, radii, params);
    case 24:
        return MaskPassOf<Bgr24>(*this, b, maskRows, w, h, radii, params);
    case 64:
        return MaskPassOf<Rgba64>(*this, b, maskRows, w, h, radii, params);
    default:
        return 0;
    }
}

int32_t CVariableBlur::AdjustmentPass(const CDIBPtr& output, const CDIBPtr& input, const CVariableBlurParams& params)
{
    if (output.IsNull() || input.IsNull() || params.m_pDevelopParams == nullptr ||
        output->GetBitCount() != input->GetBitCount())
        return 0;
    if (!(params.m_fScale > 0.0f) || !std::isfinite(params.m_fScale))
        return 0;
    PassBitmaps b;
    if (!b.Lock(output, input))
        return 0;
    switch (input->GetBitCount()) {
    case 24:
        return AdjustmentPassOf<Bgr24>(*this, b, input->GetSize(), output->GetSize(), params);
    case 64:
        return AdjustmentPassOf<Rgba64>(*this, b, input->GetSize(), output->GetSize(), params);
    default:
        return 0;
    }
}

CDIBPtr CVariableBlur::RunBasic(CDIBPtr& source, CFilterParams* filterParams)
{
    const CVariableBlurParams* params = dynamic_cast<const CVariableBlurParams*>(filterParams);
    if (params == nullptr || source.IsNull())
        return CDIBPtr();
    const bool adjustment = params->m_pDevelopParams != nullptr;
    const int32_t sourceFormat = source->GetFormat();

    // 1. Formats.
    CDIBPtr working = source;
    if (adjustment && sourceFormat == kPixelFormatGray8) {
        working = ConvertDIBFormat(source, kPixelFormatBGR24, params->m_pfnProgress, params->m_pProgressContext);
    } else if (sourceFormat == kPixelFormatGray16) {
        working = ConvertDIBFormat(source, kPixelFormatRGBA64, params->m_pfnProgress, params->m_pProgressContext);
        if (working.IsNull())
            working = ConvertDIBFormat(source, kPixelFormatBGR24, params->m_pfnProgress, params->m_pProgressContext);
    }
    if (working.IsNull())
        return CDIBPtr();

    // 2. What the run needs.
    const CDIBPtr& mask = params->m_pMaskDIB;
    if ((mask.IsNull() && !adjustment) || params->m_nIterations < 1)
        return CDIBPtr();
    if (!mask.IsNull() && mask->GetBitCount() != 8)
        return CDIBPtr();
    if (!adjustment && (mask->GetWidth() != working->GetWidth() || mask->GetHeight() != working->GetHeight()))
        return CDIBPtr();

    // 3. The output.
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();
    SIZE outSize = working->GetSize();
    if (adjustment) {
        const RECT& render = params->m_pDevelopParams->Detail.RenderRect;
        if (!IsRectEmpty(&render))
            outSize = SIZE{render.right - render.left, render.bottom - render.top};
    }
    // Made for overwrite: the first pass writes every pixel of its region, and what it leaves (row
    // padding, the output past the region) is cleared right after it.
    CDIBPtr output;
    factory->GetDIBForOverwrite(output, static_cast<uint32_t>(outSize.cx), static_cast<uint32_t>(outSize.cy),
                    working->GetBitCount(), working->GetPaletteSize(), working->GetPalette(), IsSixteenBitGrey(working));
    if (output.IsNull())
        return CDIBPtr();

    // 4. Progress.
    m_pInputDIB = working;
    m_nProgressCounter.store(0);
    m_nProgressTotal = (working->GetWidth() + working->GetHeight()) * params->m_nIterations;

    // 5. The passes: the first reads the working input, later ones work in place; the radius map
    // of the first adjustment pass serves the later ones.
    bool ok = true;
    m_radiusMap.keep = true;
    m_radiusMap.ready = false;
    for (int32_t pass = 0; pass < params->m_nIterations && ok; ++pass) {
        const CDIBPtr& input = pass == 0 ? working : output;
        ok = (adjustment ? AdjustmentPass(output, input, *params) : MaskPass(output, input, mask, *params)) != 0;
        // What the first pass leaves is cleared before a later pass reads it.
        if (ok && pass == 0) {
            Region region{output->GetWidth(), output->GetHeight(), 0, 0};
            ok = (!adjustment || MakeRegion(*params, working->GetSize(), outSize, region)) &&
                 ClearPastWritten(output, region.width, region.height);
        }
    }
    m_radiusMap.keep = false;
    m_radiusMap.Release();
    m_pInputDIB.Reset();
    if (!ok)
        return CDIBPtr();

    // 6. Back to the source's format.
    if (output->GetFormat() != sourceFormat)
        output = ConvertDIBFormat(output, sourceFormat, params->m_pfnProgress, params->m_pProgressContext);
    return output;
}
