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
// Columns of one vertical strip.
constexpr int32_t kStripColumns = 16;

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
        for (int32_t g = 0; g < n; ++g)
            for (int c = 0; c < L::kColours; ++c)
                after[g * L::kColours + c] = before[g * L::kColours + c] + row[static_cast<size_t>(g) * L::kSamples + c];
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
inline Sum WindowMean(const Sum* sums, size_t stride, int c, int32_t lo, int32_t hi, const double* inv)
{
    const Sum total = sums[static_cast<size_t>(hi) * stride + c] - sums[static_cast<size_t>(lo) * stride + c];
    return static_cast<Sum>(static_cast<double>(total) * inv[hi - lo] + 0x1p-24);
}

// The box rule at position i of a line of n samples for radius R >= 1 and its fraction rf:
// trunc((B - A) (R - rf) + A) with A and B the means of the windows of radius R and R - 1. A
// radius of n or more reaches over the whole line in both windows, whose means are then equal.
template <class L>
inline void BoxPixel(const typename L::Sum* sums, size_t stride, int32_t n, int32_t i, int32_t R, float rf,
                     const double* inv, typename L::Sample* out)
{
    using T = typename L::Sample;
    if (R >= n) {
        for (int c = 0; c < L::kColours; ++c)
            out[c] = static_cast<T>(WindowMean(sums, stride, c, 0, n, inv));
    } else {
        const int32_t loA = std::max(i - R, 0);
        const int32_t hiA = std::min(i + R + 1, n);
        const int32_t loB = std::max(i - R + 1, 0);
        const int32_t hiB = std::min(i + R, n);
        const float weight = static_cast<float>(R) - rf;
        for (int c = 0; c < L::kColours; ++c) {
            const int64_t a = static_cast<int64_t>(WindowMean(sums, stride, c, loA, hiA, inv));
            const int64_t b = static_cast<int64_t>(WindowMean(sums, stride, c, loB, hiB, inv));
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
                    BoxPixel<L>(sums, C, w, x, radii.R[m], radii.rf[m], inv, out + static_cast<size_t>(x) * P);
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
                    BoxPixel<L>(sums + static_cast<size_t>(g) * C, stride, h, y, radii.R[m], radii.rf[m], inv,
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
    PerThreadScratch<LineScratch<L>> scratch;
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
    if (!MakeScratch<L>(scratch, region.width, region.height))
        return 0;
    const int32_t w = region.width;
    const int32_t h = region.height;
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
        LineScratch<L>& s = scratch[thread];
        LineSums<L>(in, w, P, s.sums.data(), C);
        field.Row(y, 0, w, s.radii.data());
        for (int32_t x = 0; x < w; ++x) {
            const float r = s.radii[static_cast<size_t>(x)];
            const T* centre = in + static_cast<size_t>(x) * P;
            T* px = out + static_cast<size_t>(x) * P;
            if (!(r >= 0.01f)) {
                CopyPixel<L>(centre, px);
            } else if (r >= 2.0f || x == 0 || x == w - 1) {
                const float up = std::ceil(r);
                const int32_t R = up >= static_cast<float>(w) ? w : std::max(1, static_cast<int32_t>(up));
                BoxPixel<L>(s.sums.data(), C, w, x, R, r, inv, px);
            } else {
                // In place (in is out) the left neighbour is already written.
                const T* left = in + static_cast<size_t>(x - 1) * P;
                ThreeTapPixel<L>(left, centre, centre + P, r, px);
                if constexpr (L::kAlpha)
                    px[3] = centre[3];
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
        LineScratch<L>& s = scratch[thread];
        typename L::Sum* sums = s.sums.data();
        StripSums<L>(b.out, x0, n, h, sums);
        for (int32_t y = 0; y < h; ++y) {
            T* row = reinterpret_cast<T*>(b.out[static_cast<size_t>(y)]) + static_cast<size_t>(x0) * P;
            field.Row(y, x0, x0 + n, s.radii.data());
            for (int32_t g = 0; g < n; ++g) {
                const float r = s.radii[static_cast<size_t>(g)];
                if (r < 0.0f)
                    continue;
                T* px = row + static_cast<size_t>(g) * P;
                const float v = -r;
                if (v < -1.99f || y == 0 || y == h - 1) {
                    const int32_t R = -v >= static_cast<float>(h) ? h : RoundToInt(-v);
                    const int32_t lo = std::max(y - R, 0);
                    const int32_t hi = std::min(y + R + 1, h);
                    for (int c = 0; c < C; ++c)
                        px[c] = static_cast<T>(WindowMean(sums + static_cast<size_t>(g) * C, stride, c, lo, hi, inv));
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
    return RunSteps(strips, progress, vertical) ? 1 : 0;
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
    CDIBPtr output;
    factory->GetDIB(output, static_cast<uint32_t>(outSize.cx), static_cast<uint32_t>(outSize.cy),
                    working->GetBitCount(), working->GetPaletteSize(), working->GetPalette(), IsSixteenBitGrey(working));
    if (output.IsNull())
        return CDIBPtr();

    // 4. Progress.
    m_pInputDIB = working;
    m_nProgressCounter.store(0);
    m_nProgressTotal = (working->GetWidth() + working->GetHeight()) * params->m_nIterations;

    // 5. The passes: the first reads the working input, later ones work in place.
    bool ok = true;
    for (int32_t pass = 0; pass < params->m_nIterations && ok; ++pass) {
        const CDIBPtr& input = pass == 0 ? working : output;
        ok = (adjustment ? AdjustmentPass(output, input, *params) : MaskPass(output, input, mask, *params)) != 0;
    }
    m_pInputDIB.Reset();
    if (!ok)
        return CDIBPtr();

    // 6. Back to the source's format.
    if (output->GetFormat() != sourceFormat)
        output = ConvertDIBFormat(output, sourceFormat, params->m_pfnProgress, params->m_pProgressContext);
    return output;
}
