#include "imaging/develop/effects/DevelopTuningPartIIIRows.h"

#include "imaging/develop/effects/VignetteVector.h"
#include "imaging/develop/effects/VignetteWeight.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CpuFeatures.h"
#include "imaging/develop/kernels/DevelopHelpers.h"
#include "imaging/develop/kernels/NearestRounding.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "imaging/filters/framework/FilterMath.h"

namespace {


template <int32_t M>
inline int32_t Clamp(int32_t v)
{
    return v < 0 ? 0 : (v > M ? M : v);
}

// The soft-focus mix of one channel c with its blurred value bc, for a pixel whose glow weight
// gives mix = q, screen = br g and hardLight = ct g.
template <int32_t M>
inline int32_t SoftFocusChannel(int32_t c, int32_t bc, double mix, double screen, double hardLight)
{
    const int32_t c1 = RoundToNearestInScope((1.0 - mix) * c + mix * bc);
    int32_t c2 = c1;
    if (screen != 0.0) {
        // Unsigned 32-bit products of channel values: the operands are held to 0 .. M.
        const uint32_t p = static_cast<uint32_t>(bc) * static_cast<uint32_t>(Clamp<M>(c1)) / static_cast<uint32_t>(M);
        c2 = RoundToNearestInScope(static_cast<double>(bc - static_cast<int32_t>(p)) * screen + c1);
    }
    int32_t c3 = c2;
    if (hardLight != 0.0) {
        const int32_t p =
            static_cast<int32_t>(static_cast<uint32_t>(Clamp<M>(c2)) * static_cast<uint32_t>(bc) / static_cast<uint32_t>(M));
        const int32_t t = bc >= M / 2.0 ? 2 * (c2 + bc - p) - M : 2 * p;
        c3 = RoundToNearestInScope(static_cast<double>(t - c2) * hardLight + c2);
    }
    return Clamp<M>(c3);
}

// Clarity of one channel: the difference from the blur through the sine table, times the amount
// and the weight.
template <int32_t M>
inline int32_t ClarityChannel(int32_t c, int32_t bc, const double* sine, double amount, double weight)
{
    const int32_t d = c - bc;
    double s = 0.0;
    if (d > 0)
        s = sine[d];
    else if (d < 0)
        s = -sine[-d];
    return Clamp<M>(c + RoundToNearestInScope(s * amount * weight));
}

// The soft-focus glow of a pixel whose luminance lies yOffset from mid-grey.
inline double Glow(double yOffset, const TuningPassRun& run)
{
    return std::exp(run.softExponent * (yOffset * yOffset)) * run.softStrength;
}

// The glow weights of the colour pixels a thread met last, by the exact luminance offset: pixels
// of one colour (and the many colours of one luminance) take the exponential once.
class GlowCache {
public:
    // Slots only for a run that asks (colour soft focus); Get is then valid.
    void Make()
    {
        m_keys.assign(kSlots, ~uint64_t(0));  // a NaN pattern no offset has
        m_values.assign(kSlots, 0.0);
    }
    double Get(double yOffset, const TuningPassRun& run)
    {
        uint64_t key;
        std::memcpy(&key, &yOffset, sizeof key);
        const size_t slot = static_cast<size_t>((key ^ (key >> 29) ^ (key >> 43)) & (kSlots - 1));
        if (m_keys[slot] != key) {
            m_keys[slot] = key;
            m_values[slot] = Glow(yOffset, run);
        }
        return m_values[slot];
    }

private:
    static constexpr size_t kSlots = 2048;
    std::vector<uint64_t> m_keys;
    std::vector<double> m_values;
};

template <bool Sixteen>
struct Depth;
template <>
struct Depth<false> {
    using Sample = uint8_t;
    static constexpr int32_t M = 255;
    static constexpr double kRed = 0.0008337254901960785;
    static constexpr double kBlue = 0.0002831372549019608;
    static constexpr double kGreen = 0.002804705882352941;
    static constexpr double kOverlay = 0.5882352941176471;
};
template <>
struct Depth<true> {
    using Sample = uint16_t;
    static constexpr int32_t M = 65535;
    static constexpr double kRed = 3.2440680552376595e-06;
    static constexpr double kBlue = 1.1017013809414817e-06;
    static constexpr double kGreen = 1.091325246051728e-05;
    static constexpr double kOverlay = 151.1764705882353;
};

// A thread's working memory for its rows: per collected adjustment its mask row and its targeting
// row, and the vignette's blend weight of the row by distance from the centre column.
struct MaskRows {
    std::vector<const uint8_t*> mask;
    std::vector<const uint8_t*> targeting;
    std::vector<const TuningMaskView*> targetingView;
    std::vector<VignetteWeight> kappa;
    GlowCache glow;
    // The lane form of a vignette-only colour row: its weights (five arrays of one entry per
    // distance), the entries whose weight the library's e^x makes, and the shape distances of a
    // rectangle's row.
    std::vector<double> lanes;
    std::vector<int32_t> pending;
    std::vector<double> distance;
};

// Distances of the vignette's weights a thread holds at once on rows that do more than the vignette.
constexpr int32_t kVignetteBlock = 256;

// A run with nothing but the vignette (its rows take every weight of the row at once).
bool VignetteOnly(const TuningPassRun& run)
{
    return run.vignette && !run.clarity && !run.softFocus && run.inputTransfer == nullptr && !run.clippingDisplay &&
           !run.overlay;
}

// The vignette's weight is the same at dx and -dx (the shape is symmetric about its centre), so a
// row needs it once per distance |dx| in [low, high].
struct ColumnDistances {
    int32_t low = 0;
    int32_t high = -1;
};

// True when a run's rows take the AVX2 lane form: nothing but the vignette on colour pixels.
bool LaneRows(const TuningPassRun& run)
{
    return run.vignette && !run.grey && !run.clarity && !run.softFocus && run.inputTransfer == nullptr &&
           !run.clippingDisplay && !run.overlay && ActiveIsa() == Isa::Avx2;
}

// The entries of a row's lane weights: the distances, rounded up to whole groups of four lanes.
size_t LaneEntries(size_t distances)
{
    return (distances + 3) & ~size_t(3);
}

ColumnDistances DistancesOf(const TuningPassRun& run)
{
    const int32_t first = run.processing.left + run.placement.left - run.cx;
    const int32_t last = run.processing.right - 1 + run.placement.left - run.cx;
    ColumnDistances d;
    if (first <= 0 && last >= 0) {
        d.low = 0;
        d.high = std::max(-first, last);
    } else {
        d.low = std::min(std::abs(first), std::abs(last));
        d.high = std::max(std::abs(first), std::abs(last));
    }
    return d;
}

template <bool Sixteen>
class TuningRow {
    using D = Depth<Sixteen>;
    using Sample = typename D::Sample;
    static constexpr int32_t M = D::M;

public:
    // glow: with soft focus on a grey image, the glow weight of every level.
    // lanes: the rows take the lane form (LaneRows), with the thread's memory made for it.
    TuningRow(const TuningPassRun& run, const std::vector<double>& glow, bool lanes)
        : r(run), m_distances(DistancesOf(run)), m_glow(glow), m_weights(run.vignetteStrength, M),
          m_vignetteOnly(VignetteOnly(run)),
          m_laneRows(lanes)
    {
        if (!m_laneRows)
            return;
        const VignetteWeight outside = m_weights.At(1.0, run.shape.twoFF);
        m_lane.magnitude = m_weights.Magnitude();
        m_lane.target = m_weights.Target();
        m_lane.limit = m_weights.Limit();
        m_lane.twoFF = run.shape.twoFF;
        m_lane.outsideA = outside.a0;
        m_lane.outsideB = outside.b0;
        m_lane.powers = m_weights.Powers();
        m_lane.usable = m_weights.Usable();
        // The ellipse's distance is sqrt(dx^2 / a^2 + dy^2 / b^2) - 1: the first term belongs to
        // the column alone.
        if (run.shape.roundness > 0.0) {
            const size_t n = static_cast<size_t>(m_distances.high - m_distances.low + 1);
            m_columnTerm.resize(LaneEntries(n));
            for (size_t i = 0; i < n; ++i) {
                const double x = m_distances.low + static_cast<int32_t>(i);
                m_columnTerm[i] = x * x / run.shape.aa;
            }
        }
    }

    bool operator()(int32_t y, MaskRows& rows) const
    {
        const NearestRounding nearest;
        const RECT& P = r.processing;
        const RECT& Q = r.placement;
        // y counts the processing rectangle's rows from its bottom edge; the storage row is the
        // same row of the bitmap (row 0 at the bottom).
        const int32_t storage = r.resultHeight - P.bottom + (y - P.top);
        uint8_t* row = r.resultRows(storage);
        const uint8_t* blurRow = (r.clarity || r.softFocus) ? r.blurRows(storage) : nullptr;
        if (row == nullptr || ((r.clarity || r.softFocus) && blurRow == nullptr))
            return false;
        row += static_cast<size_t>(P.left) * r.bytesPerPixel;
        if (blurRow != nullptr)
            blurRow += static_cast<size_t>(P.left) * r.bytesPerPixel;

        // Measured from the bottom edge of the whole image.
        const int32_t dy = storage + (r.imageHeight - Q.bottom) - r.cy;
        int32_t ym = 0;
        const size_t count = r.adjustmentMasks.size();
        if (r.masks) {
            ym = TuningTrunc(Q.bottom * r.scaleY) - TuningTrunc(storage * r.scaleY);
            if (r.maskHeight != 0)
                ym = ym < 0 ? 0 : (ym > r.maskHeight - 1 ? r.maskHeight - 1 : ym);
            for (size_t k = 0; k < count; ++k) {
                rows.mask[k] = r.adjustmentMasks[k].RowFor(ym);
                const TuningMaskView* t = TargetingOf(k);
                rows.targetingView[k] = t;
                rows.targeting[k] = t != nullptr ? t->RowFor(ym) : nullptr;
            }
        }
        const uint8_t* overlayTargetRow = r.overlay && r.overlayTargeting != nullptr ? r.overlayTargeting->RowFor(ym) : nullptr;
        if (m_laneRows) {
            LaneRow(reinterpret_cast<Sample*>(row), r.bytesPerPixel / static_cast<int32_t>(sizeof(Sample)), dy, rows);
            return true;
        }
        if (r.vignette && m_vignetteOnly) {
            for (int32_t d = m_distances.low; d <= m_distances.high; ++d)
                rows.kappa[static_cast<size_t>(d - m_distances.low)] = Kappa(d, dy);
        }
        VignetteWeight* kappa = r.vignette ? rows.kappa.data() : nullptr;
        const int32_t overlayY = r.overlayHeight > 0 ? std::clamp(ym, 0, r.overlayHeight - 1) : 0;

        const Sample* blur = reinterpret_cast<const Sample*>(blurRow);
        Sample* pixel = reinterpret_cast<Sample*>(row);
        const int32_t channels = r.bytesPerPixel / static_cast<int32_t>(sizeof(Sample));
        if (m_vignetteOnly) {
            if (r.grey)
                VignetteOnlyRow<1>(pixel, channels, kappa);
            else
                VignetteOnlyRow<3>(pixel, channels, kappa);
            return true;
        }
        // The weights of this row a block of distances at a time (the block holding the pixel's
        // |dx|), so a thread keeps kVignetteBlock of them rather than one per distance of the row.
        int32_t blockLow = m_distances.high + 1;
        int32_t blockHigh = m_distances.high;
        for (int32_t x = P.left; x < P.right; ++x, pixel += channels, blur += (blur != nullptr ? channels : 0)) {
            const int32_t dx = x + Q.left - r.cx;
            const int32_t xm = r.masks ? RoundToNearestInScope((x + Q.left) * r.scaleX) : 0;
            double amount = r.clarityBase;
            if (r.clarity && r.perAdjustmentClarity)
                amount = (AdjustmentClarity(rows, count, xm) + r.clarityBase) * r.clarityScale;
            VignetteWeight* k = nullptr;
            if (kappa != nullptr) {
                const int32_t d = std::abs(dx);
                if (d < blockLow || d > blockHigh) {
                    blockLow = m_distances.low + (d - m_distances.low) / kVignetteBlock * kVignetteBlock;
                    blockHigh = std::min(blockLow + kVignetteBlock - 1, m_distances.high);
                    for (int32_t e = blockLow; e <= blockHigh; ++e)
                        kappa[e - blockLow] = Kappa(e, dy);
                }
                k = kappa + (d - blockLow);
            }
            if (r.grey)
                GreyPixel(pixel, blur, amount, k);
            else
                ColourPixel(pixel, blur, amount, k, xm, overlayY, overlayTargetRow, rows.glow);
        }
        return true;
    }

private:
    // The row of a run with nothing but the vignette: the N colour channels are blended alike and
    // apart; a pixel whose weight leaves it as it is is not touched.
    template <int32_t N>
    void VignetteOnlyRow(Sample* pixel, int32_t channels, VignetteWeight* kappa) const
    {
        const RECT& P = r.processing;
        const int32_t shift = r.placement.left - r.cx;  // dx = x + shift
        for (int32_t x = P.left; x < P.right; ++x, pixel += channels) {
            VignetteWeight& w = kappa[std::abs(x + shift) - m_distances.low];
            if (w.kind == VignetteWeight::kUnchanged)
                continue;
            int32_t values[N];
            for (int32_t i = 0; i < N; ++i)
                values[i] = pixel[i];
            if constexpr (N == 3)
                ApplyVignetteTo3<M>(values, w, m_weights);
            else
                ApplyVignetteTo<M, N>(values, w, m_weights);
            for (int32_t i = 0; i < N; ++i)
                pixel[i] = static_cast<Sample>(values[i]);
        }
    }

    // The vignette-only colour row in AVX2 lanes: the row's weights, then the pixels left of the
    // centre column (distances falling) and those from it on (distances rising). Pixels the lanes
    // leave (a weight that does not decide them, the last few) take the scalar steps.
    void LaneRow(Sample* pixel, int32_t channels, int32_t dy, MaskRows& rows) const
    {
        const int32_t n = m_distances.high - m_distances.low + 1;
        const size_t entries = LaneEntries(static_cast<size_t>(n));
        double* base = rows.lanes.data();
        const VignetteLaneWeights w{base, base + entries, base + 2 * entries, base + 3 * entries, base + 4 * entries};
        int32_t pending;
        if (r.shape.roundness > 0.0) {
            const double y = dy;
            pending = VignetteEllipseWeightsAvx2(m_columnTerm.data(), y * y / r.shape.bb, n, m_lane, w, rows.pending.data());
        } else {
            for (int32_t i = 0; i < n; ++i)
                rows.distance[static_cast<size_t>(i)] = PostCropVignetteDistance(m_distances.low + i, dy, r.shape);
            pending = VignetteWeightsOfDistancesAvx2(rows.distance.data(), n, m_lane, w, rows.pending.data());
        }
        for (int32_t j = 0; j < pending; ++j)
            MakeExact(w, rows.pending[static_cast<size_t>(j)]);

        const RECT& P = r.processing;
        const int32_t shift = r.placement.left - r.cx;  // dx = x + shift
        const int32_t split = std::clamp<int32_t>(-shift, P.left, P.right);
        // Left of the centre: pixel x takes entry -(x + shift) - low.
        LaneSegment(pixel, split - P.left, channels, w, -(P.left + shift) - m_distances.low, -1);
        LaneSegment(pixel + static_cast<size_t>(split - P.left) * channels, P.right - split, channels, w,
                    split + shift - m_distances.low, 1);
    }

    void LaneSegment(Sample* pixel, int32_t count, int32_t channels, const VignetteLaneWeights& w, int32_t first,
                     int32_t step) const
    {
        int32_t k = 0;
        while (k < count) {
            Sample* at = pixel + static_cast<size_t>(k) * channels;
            if constexpr (Sixteen)
                k += VignetteBlendRow16Avx2(at, count - k, w, first + k * step, step);
            else
                k += VignetteBlendRow8Avx2(at, count - k, w, first + k * step, step);
            if (k >= count)
                break;
            LanePixel(pixel + static_cast<size_t>(k) * channels, w, first + k * step);
            ++k;
        }
    }

    // One pixel with entry i by the scalar steps: both ends, and where they do not agree the
    // exact weight.
    void LanePixel(Sample* pixel, const VignetteLaneWeights& w, int32_t i) const
    {
        int32_t decided[3];
        bool same = true;
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t lo = RoundToNearestInScope(w.a0[i] * pixel[c] + w.b0[i]);
            const int32_t hi = RoundToNearestInScope(w.a1[i] * pixel[c] + w.b1[i]);
            same = same && lo == hi;
            decided[c] = Clamp<M>(lo);
        }
        if (!same) {
            MakeExact(w, i);
            for (int32_t c = 0; c < 3; ++c)
                decided[c] = VignetteBlend<M>(pixel[c], w.a0[i], w.b0[i]);
        }
        for (int32_t c = 0; c < 3; ++c)
            pixel[c] = static_cast<Sample>(decided[c]);
    }

    // Entry i's exact weight, from its exponent with the library's e^x.
    void MakeExact(const VignetteLaneWeights& w, int32_t i) const
    {
        const double kappa = m_weights.ExactKappa(w.x[i]);
        w.a0[i] = 1.0 - kappa;
        w.b0[i] = kappa * m_weights.Target();
        w.a1[i] = w.a0[i];
        w.b1[i] = w.b0[i];
    }

    const TuningMaskView* TargetingOf(size_t k) const
    {
        const int32_t index = r.adjustmentIndices != nullptr ? r.adjustmentIndices[k] : -1;
        if (index < 0 || static_cast<size_t>(index) >= r.targetingMasks.size())
            return nullptr;
        const TuningMaskView& view = r.targetingMasks[static_cast<size_t>(index)];
        return view.Present() ? &view : nullptr;
    }

    // The summed clarity of the adjustments at mask column xm, in percent scaled to a fraction.
    double AdjustmentClarity(const MaskRows& rows, size_t count, int32_t xm) const
    {
        double s = 0.0;
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* maskRow = rows.mask[k];
            if (maskRow == nullptr)
                continue;
            const int32_t m = maskRow[r.adjustmentMasks[k].Column(xm)];
            if (m == 0)
                continue;
            double c = m / 255.0 * r.clarityValues[k];
            if (rows.targeting[k] != nullptr)
                c *= rows.targeting[k][rows.targetingView[k]->Column(xm)] / 255.0;
            s += c;
        }
        if (s != 0.0)
            s *= 0.01;
        return s;
    }

    // The vignette's blend weight at offset (dx, dy): full at and beyond the shape's edge, fading
    // towards the centre with the feather width.
    VignetteWeight Kappa(int32_t dx, int32_t dy) const
    {
        return m_weights.At(PostCropVignetteDistance(dx, dy, r.shape), r.shape.twoFF);
    }

    // The glow weights of a pixel of glow g.
    void SoftWeights(double g, double& mix, double& screen, double& hardLight) const
    {
        mix = (1.0 - std::min(r.softBrightness + r.softContrast, 1.0)) * g * 0.75;
        screen = r.softBrightness * g;
        hardLight = r.softContrast * g;
    }

    void GreyPixel(Sample* pixel, const Sample* blur, double amount, VignetteWeight* kappa) const
    {
        int32_t v = *pixel;
        if (r.clarity) {
            const int32_t bl = *blur;
            v = ClarityChannel<M>(v, bl, r.sine, amount, r.gaussian[bl]);
        }
        if (r.softFocus) {
            double mix, screen, hardLight;
            SoftWeights(m_glow[static_cast<size_t>(v)], mix, screen, hardLight);
            v = SoftFocusChannel<M>(v, *blur, mix, screen, hardLight);
        }
        if (r.vignette)
            ApplyVignette<M>(&v, 1, *kappa, m_weights);
        *pixel = static_cast<Sample>(Clamp<M>(v));
    }

    void ColourPixel(Sample* pixel, const Sample* blur, double amount, VignetteWeight* kappa, int32_t xm,
                     int32_t overlayY, const uint8_t* overlayTargetRow, GlowCache& glow) const
    {
        // 8-bit pixels are B, G, R; 16-bit pixels R, G, B, A.
        constexpr int iR = Sixteen ? 0 : 2;
        constexpr int iB = Sixteen ? 2 : 0;
        int32_t R = pixel[iR];
        int32_t G = pixel[1];
        int32_t B = pixel[iB];
        int32_t bR = 0, bG = 0, bB = 0;
        if (blur != nullptr) {
            bR = blur[iR];
            bG = blur[1];
            bB = blur[iB];
        }
        if (r.clarity) {
            // One weight for the three channels, from the luminance before clarity.
            const int32_t Y = Clamp<M>(RoundToNearestInScope(0.2126 * R + 0.7152 * G + 0.0722 * B));
            const double w = r.gaussian[Y];
            R = ClarityChannel<M>(R, bR, r.sine, amount, w);
            G = ClarityChannel<M>(G, bG, r.sine, amount, w);
            B = ClarityChannel<M>(B, bB, r.sine, amount, w);
        }
        if (r.softFocus) {
            double mix, screen, hardLight;
            SoftWeights(glow.Get(R * D::kRed + B * D::kBlue + G * D::kGreen - 0.5, r), mix, screen, hardLight);
            R = SoftFocusChannel<M>(R, bR, mix, screen, hardLight);
            G = SoftFocusChannel<M>(G, bG, mix, screen, hardLight);
            B = SoftFocusChannel<M>(B, bB, mix, screen, hardLight);
        }
        if (r.vignette) {
            int32_t channels[3] = {R, G, B};
            ApplyVignette<M>(channels, 3, *kappa, m_weights);
            R = channels[0];
            G = channels[1];
            B = channels[2];
        }
        if (r.inputTransfer != nullptr) {
            const double lr = r.inputTransfer[R];
            const double lg = r.inputTransfer[G];
            const double lb = r.inputTransfer[B];
            const double(&m)[3][3] = r.matrix;
            R = Clamp<M>(RoundToNearestInScope(m[0][0] * lr + m[0][1] * lg + m[0][2] * lb));
            G = Clamp<M>(RoundToNearestInScope(m[1][0] * lr + m[1][1] * lg + m[1][2] * lb));
            B = Clamp<M>(RoundToNearestInScope(m[2][0] * lr + m[2][1] * lg + m[2][2] * lb));
            if (r.outputTransfer != nullptr) {
                R = r.outputTransfer[R];
                G = r.outputTransfer[G];
                B = r.outputTransfer[B];
            }
        }
        if (r.clippingDisplay)
            SoftenClippedPixel(R, G, B, M, r.shadowLevel, r.highlightLevel);
        pixel[iR] = static_cast<Sample>(Clamp<M>(R));
        pixel[1] = static_cast<Sample>(Clamp<M>(G));
        pixel[iB] = static_cast<Sample>(Clamp<M>(B));
        if (r.overlay)
            Overlay(pixel, xm, overlayY, overlayTargetRow);
    }

    void Overlay(Sample* pixel, int32_t xm, int32_t overlayY, const uint8_t* targetRow) const
    {
        const int32_t overlayX = std::clamp(xm, 0, r.overlayWidth - 1);
        const int32_t v = (*r.overlayPixels)(overlayX, overlayY).rgbtBlue;
        if (v == 0)
            return;
        int32_t opacity = static_cast<int32_t>(v * D::kOverlay);
        if (targetRow != nullptr)
            opacity = static_cast<int32_t>(targetRow[r.overlayTargeting->Column(xm)] / 255.0 * opacity);
        if constexpr (Sixteen)
            BlendPixelNormal16(pixel, r.overlayColour16, opacity, 3, 0);
        else
            BlendPixel8(pixel, r.overlayColour8, opacity, 0, 3, nullptr);
    }

    const TuningPassRun& r;
    const ColumnDistances m_distances;
    const std::vector<double>& m_glow;
    const VignetteWeights m_weights;
    // Nothing but the vignette changes the pixels.
    const bool m_vignetteOnly;
    // ... and the rows take the lane form, with these constants and the ellipse's column terms.
    const bool m_laneRows;
    VignetteLaneConstants m_lane{};
    std::vector<double> m_columnTerm;
};

}  // namespace

template <bool Sixteen>
RowsEnd RunTuningPass(const TuningPassRun& run)
{
    const RECT& P = run.processing;
    if (P.right <= P.left || P.bottom <= P.top)
        return RowsEnd::Done;
    RowsOptions options;
    // Thread 0 reports after each of its rows whose index is a multiple of 10, as a percentage of
    // the range from the 70 % point to the end.
    const auto ask = [&run](const RowsReport& report) {
        if (report.moment != RowsReport::Moment::Row)
            return true;
        const double fraction = static_cast<double>(report.row) / run.resultHeight;
        const int32_t position = TuningTrunc((fraction * (run.progressEnd - run.progress70) + run.progress70) * 100);
        return run.progress(run.progressContext, position, 100) != 0;
    };
    if (run.progress != nullptr)
        options.progress = RowsProgress(ask, 10);
    const size_t count = run.adjustmentMasks.size();
    const ColumnDistances distances = DistancesOf(run);
    const size_t kappas = run.vignette ? static_cast<size_t>(distances.high - distances.low + 1) : 0;
    const bool lanes = LaneRows(run);
    // The vignette's rows cost more the farther they lie from the centre (fewer pixels it leaves
    // alone): blocks of 10 rows go to whichever thread is free, so the outer bands do not wait on
    // one thread. Thread 0 still reports after each of its rows whose index is a multiple of 10.
    if (lanes)
        options.chunk = 10;
    PerThreadScratch<MaskRows> scratch;
    const bool colourGlow = run.softFocus && !run.grey;
    // Rows that do more than the vignette take its weights a block of distances at a time.
    const size_t kappaRoom = VignetteOnly(run) ? kappas : std::min(kappas, static_cast<size_t>(kVignetteBlock));
    if (!scratch.Make(options, [count, kappas, kappaRoom, lanes, colourGlow, &run] {
            MaskRows rows;
            rows.mask.resize(count);
            rows.targeting.resize(count);
            rows.targetingView.resize(count);
            if (lanes) {
                rows.lanes.resize(5 * LaneEntries(kappas));
                rows.pending.resize(kappas);
                if (run.shape.roundness <= 0.0)
                    rows.distance.resize(LaneEntries(kappas));
            } else {
                rows.kappa.resize(kappaRoom);
            }
            if (colourGlow)
                rows.glow.Make();
            return rows;
        }))
        return RowsEnd::NoMemory;
    // A grey level gives its glow weight directly.
    std::vector<double> glow;
    if (run.softFocus && run.grey) {
        glow.resize(static_cast<size_t>(Depth<Sixteen>::M) + 1);
        for (size_t v = 0; v < glow.size(); ++v)
            glow[v] = Glow(static_cast<int32_t>(v) / static_cast<double>(Depth<Sixteen>::M) - 0.5, run);
    }
    const TuningRow<Sixteen> row(run, glow, lanes);
    return ParallelRowsWith(P.top, P.bottom, options, scratch, [&row](int32_t y, MaskRows& rows) { return row(y, rows); });
}

template RowsEnd RunTuningPass<false>(const TuningPassRun& run);
template RowsEnd RunTuningPass<true>(const TuningPassRun& run);
