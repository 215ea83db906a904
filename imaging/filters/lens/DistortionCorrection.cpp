#include "imaging/filters/lens/DistortionCorrection.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <cstring>
#include <limits>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "core/PixelFormatConversion.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/framework/RoundingDirection.h"
#include "imaging/filters/framework/SharedFilterParams.h"
#include "imaging/filters/framework/SharedFilters.h"
#include "imaging/filters/lens/DistortionModel.h"
#include "imaging/filters/sample/PixelSamplers.h"
#include "platform/ParallelRows.h"

using FilterParamsCompare::Same;

bool CDistortionCorrectionParams::HasSameFields(const CDistortionCorrectionParams& o) const
{
    return Same(m_nCenterX, o.m_nCenterX) && Same(m_nCenterY, o.m_nCenterY) && Same(m_nAmount, o.m_nAmount) &&
           Same(m_nModel, o.m_nModel) && Same(m_bKeepUnmappedOutside, o.m_bKeepUnmappedOutside) &&
           Same(m_bTransparentBackground, o.m_bTransparentBackground) && Same(m_bSmoothEdges, o.m_bSmoothEdges) &&
           Same(m_clrBackground, o.m_clrBackground) && Same(m_nInterpolation, o.m_nInterpolation) &&
           Same(m_nScale, o.m_nScale) && Same(m_bUseFullImage, o.m_bUseFullImage) &&
           Same(m_nFullWidth, o.m_nFullWidth) && Same(m_nFullHeight, o.m_nFullHeight) &&
           Same(m_bUseLensProfile, o.m_bUseLensProfile) && Same(m_bLensProfileTCA, o.m_bLensProfileTCA) &&
           Same(m_nCARed, o.m_nCARed) && Same(m_nCABlue, o.m_nCABlue) &&
           Same(m_nDefringeAmount, o.m_nDefringeAmount) && Same(m_nDefringeRadius, o.m_nDefringeRadius) &&
           Same(m_nDefringeHue, o.m_nDefringeHue) && Same(m_bUseChannelScale, o.m_bUseChannelScale) &&
           Same(m_rcSource, o.m_rcSource) && Same(m_vecChannelScale, o.m_vecChannelScale) &&
           m_LensProfile.IsEqual(o.m_LensProfile);
}

namespace {

int32_t Floor(double v)
{
    return static_cast<int32_t>(std::floor(v));
}

float DefringeRadius(const CDistortionCorrectionParams& p)
{
    return std::max(1.0f, static_cast<float>(p.m_nDefringeRadius) * p.m_fScale + 0.5f);
}

struct Position {
    double x, y;
};

// Everything a row needs, fixed for the run.
struct Run {
    int32_t W, H, bits;
    bool polynomial, fisheye, profile, perChannelProfile, lateral, defringe, perChannel, smooth, keepUnmapped;
    int32_t interpolation;
    double k, cx, cy, cxS, cyS, q, D, fR, fB;
    int32_t left, offY, Wf, Hf;
    std::vector<float> table;
    // Entries 0 .. tableEntries - 1 of the table are filled (all that the rows read).
    int32_t tableEntries = 0;
    int32_t N;
    float strength;
    double h0;
    bool channelScale;
    double scaleR, scaleG, scaleB;
    uint64_t background64;
    uint32_t background32;
    uint8_t background8;
    COLORREF colour;
    const uint8_t* bits0;
    uint32_t stride;
    std::vector<const uint8_t*> rows;
    const uint8_t* mask;
    uint32_t maskStride;
    const float* weights;
    // AVX2 members for the radial positions and the 8-bit per-channel samplers.
    bool vector;
    // Indexed by HueSixth of an 8-bit colour: 1 where the defringe may change a pixel of that
    // sixth, 0 where its hue lies outside every weight the run can give (HueSixths).
    uint8_t sixthMayChange[7];
};

// The channel positions of up to kChunk consecutive pixels of a row and whether each is outside.
constexpr int32_t kChunk = 64;
struct PositionChunk {
    alignas(32) double gx[kChunk];
    alignas(32) double gy[kChunk];
    alignas(32) double rx[kChunk];
    alignas(32) double ry[kChunk];
    alignas(32) double bx[kChunk];
    alignas(32) double by[kChunk];
    uint8_t outside[kChunk];
};

// The radial model's channel ratios of one row's pixels (without a lens modifier). They depend on
// X² + Y² alone, so a pixel whose X is the exact opposite of an earlier pixel's takes that pixel's
// ratios, and a row whose Y² equals the one held keeps them all.
struct RowRatios {
    std::vector<double> g, r, b;
    // All ones where the pixel is outside for want of a root.
    std::vector<uint64_t> noRoot;
    double heldYY = 0.0;
    bool held = false;
    // Groups of four pixels from mirroredBegin to mirroredEnd (multiples of four) hold no ratios of
    // their own: pixel x reads those of pixel mirrorSum - x (RatioPlan).
    int32_t mirroredBegin = 0, mirroredEnd = 0, mirrorSum = 0;
};

// Which pixels of a row compute their ratios (runs of pixels from, to) and which copy them from
// the earlier pixel of the opposite X, fixed for the run.
struct RatioPlan {
    // Pixels to .. to + count - 1 take the ratios of pixels from, from - 1 .. from - count + 1.
    struct Mirror {
        int32_t to, from, count;
    };
    std::vector<std::pair<int32_t, int32_t>> computed;
    std::vector<Mirror> copied;
    // The whole groups of four pixels (from x = 0) inside the longest run of copied, which read
    // their ratios from the pixels they mirror instead of copies (RowRatios).
    int32_t mirroredBegin = 0, mirroredEnd = 0, mirrorSum = 0;
};

// The X of pixel x of every row, as the row computes it: (left + x - cx) q in the row's rounding.
inline double PixelX(const Run& r, int32_t x)
{
    return (r.left + static_cast<double>(x) - r.cx) * r.q;
}

// The Y of row y, likewise.
inline double RowY(const Run& r, int32_t y)
{
    return (r.offY + static_cast<double>(y) - r.cy) * r.q;
}

// The ratios of row y's pixels into held (kept when its Y² is the row's), four pixels at a time in
// AVX2 lanes with the operations of MapPixel in its order (defined at the end of this file).
void RadialRatiosAvx2(const Run& r, const RatioPlan& plan, int32_t y, RowRatios& held);

// The positions of pixels x0 .. x0 + count - 1 of row y (count at most kChunk) without a lens
// modifier, for the radial model (from the row's ratios) or none, four at a time in AVX2 lanes.
void MapRadialPositionsAvx2(const Run& r, const RowRatios* ratios, int32_t x0, int32_t y, int32_t count,
                            PositionChunk& out);

// MapRadialPositionsAvx2 and SampleBilinearChunk without defringe at once for 32-bit rows: groups
// of four whose positions are all interior are sampled as they are computed, without storing their
// positions (none of their pixels is outside); the others go through the chunk and the row members
// with the outside rules.
void SampleRadialBilinearChunk32Avx2(const Run& r, const RowRatios* ratios, int32_t x0, int32_t y, int32_t count,
                                     PositionChunk& chunk, uint8_t* dest);

// The same for whole 24-bit rows: row y and, when other is not -1, row other too, which must have
// the same Y² (and so the same ratios): their x positions and what the samples take from them are
// computed once for both.
void SampleRadialBilinearRows24Avx2(const Run& r, const RowRatios* ratios, int32_t y, int32_t other,
                                    PositionChunk& chunk, uint8_t* dest, uint8_t* otherDest);

// The inverse-model ratio of one channel: T[i] / rho, or 1 at rho 0; false when the table entry has
// no non-negative root (the position is then outside the source).
bool Ratio(const Run& r, double rho, double& ratio)
{
    if (rho == 0.0) {
        ratio = 1.0;
        return true;
    }
    const int32_t i = Floor(static_cast<float>(r.N * rho));
    const float t = r.table[static_cast<size_t>(std::clamp(i, 0, r.N))];
    if (!(t >= 0.0f))
        return false;
    ratio = t / rho;
    return true;
}

// The floating-point environment of a thread, to compute in another thread's: the runtime's
// fegetenv and fesetenv carry the x87 control word (rounding and precision) but not MXCSR, so the
// SSE control bits (rounding, flush-to-zero, exception masks) are copied apart.
class FloatEnvironment {
public:
    FloatEnvironment()
    {
        std::fegetenv(&m_x87);
        m_control = _mm_getcsr() & kControlBits;
    }
    void Enter() const
    {
        std::fesetenv(&m_x87);
        _mm_setcsr((_mm_getcsr() & ~kControlBits) | m_control);
    }

private:
    static constexpr unsigned kControlBits = 0xFFC0u;
    std::fenv_t m_x87;
    unsigned m_control;
};

// How many entries of the radius table, from the first, the rows can read when every pixel maps
// its own coordinates (no lens modifier). Each operation on the way from a pixel's X and Y to its
// radius and from the radius to a channel's table index rounds monotonically, so no pixel's radius
// exceeds the largest of the corners' and no index that radius's highest; computed in the rows'
// rounding, with entries to spare.
int32_t ReachableTableEntries(const Run& r)
{
    RowRounding rounding;
    double rho = 0.0;
    for (const int32_t x : {0, r.W - 1})
        for (const int32_t y : {0, r.H - 1}) {
            const double X = PixelX(r, x), Y = RowY(r, y);
            const double corner = std::sqrt(X * X + Y * Y) / r.D;
            // A corner without a finite radius (a scale of 0): the whole table.
            if (!std::isfinite(corner))
                return r.N + 1;
            rho = std::max(rho, corner);
        }
    const double reach = std::min(1.0, rho * std::max({1.0, r.fR, r.fB}));
    const int32_t last = Floor(static_cast<float>(r.N * reach));
    return std::clamp(last + 3, 1, r.N + 1);
}

// The first entries of the inverted polynomial at the N + 1 radii i / N, to be filled by
// FillRadiusTable; the others (never read) are not a number.
void SizeRadiusTable(Run& r, int32_t entries)
{
    r.table.assign(static_cast<size_t>(r.N) + 1, std::numeric_limits<float>::quiet_NaN());
    r.tableEntries = entries;
}

// The table's entries first .. last - 1, each its own solution, computed in the caller's
// floating-point environment; the calling thread gets its own back afterwards.
void FillRadiusTable(Run& r, const FloatEnvironment& caller, int32_t first, int32_t last)
{
    const FloatEnvironment own;
    caller.Enter();
    for (int32_t i = first; i < last; ++i)
        r.table[static_cast<size_t>(i)] =
            static_cast<float>(SolveRadialDistortionCubic(r.k, static_cast<double>(i) / r.N));
    own.Enter();
}

// The saturation a defringed pixel of mask value m (already scaled) gets, from its hue and
// saturation; false for a pixel that stays as it is: grey pixels (hue -1) and hue distances above 1
// have no weight, and weights up to 0.1 count as none.
inline bool DefringeSaturation(const Run& r, int32_t m, float hue, float sat, float& s)
{
    const int32_t i = static_cast<int32_t>(128.0 - std::fabs(hue - r.h0) * 128.0);
    if (i < 0 || i > 255)
        return false;
    const float w = r.weights[i];
    if (w <= 0.1f)
        return false;
    s = std::clamp((1.0f - static_cast<float>(m) * w * r.strength * 0.00390625f) * sat, 0.0f, 1.0f);
    return true;
}

// The sixth of the hue circle RGBToHSL8 puts a colour in, by which channels are highest and lowest
// (it picks the formula of the hue by them, and each formula gives hues in one sixth): 0 to 5 for
// hues from k / 6 to (k + 1) / 6, 6 for grey (hue -1).
inline int32_t HueSixth(int32_t red, int32_t green, int32_t blue)
{
    const int32_t high = std::max(red, std::max(green, blue)), low = std::min(red, std::min(green, blue));
    if (high == low)
        return 6;
    if (high == red)
        return green == low ? 5 : 0;
    if (high == green)
        return blue == low ? 1 : 2;
    return red == low ? 3 : 4;
}

// r.sixthMayChange from the weights and h0. A pixel changes only where trunc(128 - |hue - h0| 128)
// is an index from 0 to 255 whose weight is above 0.1; the index is at most 128, so with i the
// least such index up to 128 the hue is within (129 - i) / 128 of h0. Each sixth is widened here
// by far more than the rounding of the conversion's float hue.
void HueSixths(Run& r)
{
    int32_t least = -1;
    for (int32_t i = 0; i <= 128 && least < 0; ++i)
        if (!(r.weights[i] <= 0.1f))
            least = i;
    const double reach = (129 - least) / 128.0;
    constexpr double kMargin = 1e-3;
    for (int32_t sixth = 0; sixth <= 6; ++sixth) {
        const double low = sixth == 6 ? -1.0 : sixth / 6.0, high = sixth == 6 ? -1.0 : (sixth + 1) / 6.0;
        r.sixthMayChange[sixth] =
            least >= 0 && high + kMargin >= r.h0 - reach && low - kMargin <= r.h0 + reach ? 1 : 0;
    }
}

template <class T>
void DefringePixel(const Run& r, T* px, const T* written, int32_t mx, int32_t my)
{
    const int32_t m = r.mask[static_cast<size_t>(my) * r.maskStride + static_cast<size_t>(mx)] * (r.channelScale ? 16 : 2);
    if (m == 0)
        return;
    constexpr bool kWide = sizeof(T) == 2;
    // Channel order: 8-bit pixels B, G, R (A); 16-bit pixels R, G, B, A.
    const int iR = kWide ? 0 : 2, iB = kWide ? 2 : 0;
    float hue = 0.0f, sat = 0.0f, light = 0.0f;
    int32_t rs = px[iR], gs = px[1], bs = px[iB];
    if constexpr (kWide) {
        if (r.channelScale) {
            rs = Floor(px[iR] * r.scaleR);
            gs = Floor(px[1] * r.scaleG);
            bs = Floor(px[iB] * r.scaleB);
        }
        RGBToHSL16(rs, gs, bs, &hue, &sat, &light);
    } else {
        RGBToHSL8(rs, gs, bs, &hue, &sat, &light);
    }
    float s = 0.0f;
    if (!DefringeSaturation(r, m, hue, sat, s))
        return;
    if constexpr (kWide) {
        uint16_t R = 0, G = 0, B = 0;
        HSLToRGB16(hue, s, light, &R, &G, &B);
        if (!r.channelScale) {
            px[0] = R;
            px[1] = G;
            px[2] = B;
            return;
        }
        // Back into the unscaled channels; a zero divisor keeps the written value.
        const auto back = [&](uint16_t out, int32_t scaled, uint16_t original) -> uint16_t {
            if (scaled == 0 || G == 0)
                return original;
            const double v = std::trunc(static_cast<double>(out) / scaled * gs / G * original);
            return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
        };
        px[0] = back(R, rs, written[0]);
        px[2] = back(B, bs, written[2]);
        px[1] = written[1];
    } else {
        uint8_t R = 0, G = 0, B = 0;
        HSLToRGB8(hue, s, light, &R, &G, &B);
        px[2] = R;
        px[1] = G;
        px[0] = B;
    }
}

// The channel positions of one output pixel and the outside rule, into entry k of the chunk.
void MapPixel(const Run& r, int32_t x, int32_t y, const float* entry, PositionChunk& chunk, int32_t k)
{
    Position g{static_cast<double>(x), static_cast<double>(y)}, red = g, blue = g;
    if (entry != nullptr) {
        const auto take = [&](const float* pair) {
            return Position{pair[0] < 0.0f ? 0.0 : pair[0] - r.left, pair[1] < 0.0f ? 0.0 : pair[1] - r.offY};
        };
        if (r.perChannelProfile) {
            red = take(entry);
            g = take(entry + 2);
            blue = take(entry + 4);
        } else {
            g = red = blue = take(entry);
        }
    }
    const double Xg = (r.left + g.x - r.cx) * r.q, Yg = (r.offY + g.y - r.cy) * r.q;
    const double Xr = (r.left + red.x - r.cx) * r.q, Yr = (r.offY + red.y - r.cy) * r.q;
    const double Xb = (r.left + blue.x - r.cx) * r.q, Yb = (r.offY + blue.y - r.cy) * r.q;
    bool noRoot = false;
    if (r.fisheye) {
        const double Vx = Xg * r.q, Vy = Yg * r.q;
        const double t = std::sqrt(Vx * Vx + Vy * Vy) * r.k / r.Wf;
        const double f = t == 0.0 ? 1.0 : std::atan(t) / t;
        g = red = blue = Position{f * Vx + r.cx - r.left, f * Vy + r.cy - r.offY};
    } else if (r.polynomial) {
        const double rhoG = std::sqrt(Xg * Xg + Yg * Yg) / r.D;
        double rhoR = rhoG, rhoB = rhoG;
        if (r.perChannelProfile) {
            rhoR = std::sqrt(Xr * Xr + Yr * Yr) / r.D;
            rhoB = std::sqrt(Xb * Xb + Yb * Yb) / r.D;
        }
        const double g1 = std::min(rhoG, 1.0);
        double r1 = rhoR * r.fR, b1 = rhoB * r.fB;
        if (r1 > 1.0)
            r1 = g1;
        if (b1 > 1.0)
            b1 = g1;
        double ratioG = 1.0, ratioR = 1.0, ratioB = 1.0;
        noRoot = !Ratio(r, g1, ratioG) || !Ratio(r, r1, ratioR) || !Ratio(r, b1, ratioB);
        g = Position{ratioG * Xg + r.cxS, ratioG * Yg + r.cyS};
        red = Position{r.fR * Xr * ratioR + r.cxS, r.fR * Yr * ratioR + r.cyS};
        blue = Position{r.fB * Xb * ratioB + r.cxS, r.fB * Yb * ratioB + r.cyS};
    } else {
        g = Position{Xg + r.cxS, Yg + r.cyS};
        red = Position{r.fR * Xr + r.cxS, r.fR * Yr + r.cyS};
        blue = Position{r.fB * Xb + r.cxS, r.fB * Yb + r.cyS};
    }
    bool outside = false;
    // Written so that a NaN (a lens modifier that gives no position) is outside too.
    const auto outX = [&](double v) { return noRoot || !(v >= 0.0) || !(v < r.W); };
    const auto outY = [&](double v) { return noRoot || !(v >= 0.0) || !(v < r.H); };
    if (outX(g.x) || outX(red.x) || outX(blue.x)) {
        if (r.keepUnmapped)
            g.x = red.x = blue.x = x;
        else
            outside = true;
    }
    if (outY(g.y) || outY(red.y) || outY(blue.y)) {
        if (r.keepUnmapped)
            g.y = red.y = blue.y = y;
        else
            outside = true;
    }
    chunk.gx[k] = g.x;
    chunk.gy[k] = g.y;
    chunk.rx[k] = red.x;
    chunk.ry[k] = red.y;
    chunk.bx[k] = blue.x;
    chunk.by[k] = blue.y;
    chunk.outside[k] = outside ? 1 : 0;
}

// One output pixel from its channel positions (entry k of the chunk): the background outside,
// else the sample, then the defringe.
void WriteBackground(const Run& r, uint8_t* out)
{
    switch (r.bits) {
    case 8: out[0] = r.background8; break;
    case 24: std::memcpy(out, &r.background32, 3); break;
    case 32: std::memcpy(out, &r.background32, 4); break;
    default: std::memcpy(out, &r.background64, 8); break;
    }
}

// The defringe of a sampled pixel inside the source (entry k of the chunk).
void DefringeSample(const Run& r, const PositionChunk& chunk, int32_t k, uint8_t* out)
{
    if (r.bits == 64) {
        uint16_t written[4];
        std::memcpy(written, out, 8);
        DefringePixel<uint16_t>(r, reinterpret_cast<uint16_t*>(out), written, Floor(chunk.gx[k]), Floor(chunk.gy[k]));
    } else {
        DefringePixel<uint8_t>(r, out, out, Floor(chunk.gx[k]), Floor(chunk.gy[k]));
    }
}

void SamplePixel(const Run& r, const PositionChunk& chunk, int32_t k, uint8_t* out, bool defringe)
{
    const Position g{chunk.gx[k], chunk.gy[k]}, red{chunk.rx[k], chunk.ry[k]}, blue{chunk.bx[k], chunk.by[k]};
    const bool outside = chunk.outside[k] != 0;
    const int32_t bytes = r.bits / 8;
    if (outside && (r.interpolation == 0 || r.interpolation == 1 || !r.smooth)) {
        WriteBackground(r, out);
        return;
    }
    const auto pixel = [&](const Position& p) {
        return r.rows[static_cast<size_t>(Floor(p.y))] + static_cast<size_t>(Floor(p.x)) * bytes;
    };
    const uint16_t* const* rows16 = reinterpret_cast<const uint16_t* const*>(r.rows.data());
    uint16_t* out16 = reinterpret_cast<uint16_t*>(out);
    if (r.interpolation == 0) {
        if (r.bits == 8) {
            out[0] = *pixel(g);
        } else if (r.bits == 24) {
            out[0] = pixel(blue)[0];
            out[1] = pixel(g)[1];
            out[2] = pixel(red)[2];
        } else if (r.bits == 32 || r.bits == 64) {
            const int32_t c = r.bits == 32 ? 1 : 2;  // bytes per channel
            std::memcpy(out, pixel(g), static_cast<size_t>(bytes));
            if (r.perChannel) {
                // 32-bit B, G, R, A; 64-bit R, G, B, A.
                const int iR = r.bits == 32 ? 2 : 0, iB = r.bits == 32 ? 0 : 2;
                std::memcpy(out + iR * c, pixel(red) + iR * c, static_cast<size_t>(c));
                std::memcpy(out + iB * c, pixel(blue) + iB * c, static_cast<size_t>(c));
            }
        }
    } else if (r.interpolation == 1) {
        switch (r.bits) {
        case 8: InterpolateQuarterPixel8(r.bits0, r.stride, out, r.W, r.H, g.x, g.y); break;
        case 24:
            if (r.perChannel && r.vector)
                InterpolateBilinearPerChannel24Avx2(r.rows.data(), out, r.W, r.H, red.x, red.y, blue.x, blue.y, g.x,
                                                    g.y);
            else if (r.perChannel)
                InterpolateBilinearPerChannel24(r.rows.data(), out, r.W, r.H, red.x, red.y, blue.x, blue.y, g.x, g.y);
            else
                InterpolateQuarterPixel24(r.bits0, r.stride, out, r.W, r.H, g.x, g.y);
            break;
        case 32:
            if (r.vector)
                InterpolateBilinearPerChannel32Avx2(r.rows.data(), out, r.W, r.H, red.x, red.y, blue.x, blue.y, g.x,
                                                    g.y);
            else
                InterpolateBilinearPerChannel32(r.rows.data(), out, r.W, r.H, red.x, red.y, blue.x, blue.y, g.x, g.y);
            break;
        default:
            InterpolateBilinearPerChannel64(rows16, out16, r.W, r.H, red.x, red.y, blue.x, blue.y, g.x, g.y);
            break;
        }
    } else {
        const int32_t smooth = r.smooth ? 1 : 0;
        const uint32_t colour = static_cast<uint32_t>(r.colour);
        switch (r.bits) {
        case 8:
            InterpolateBicubic8(r.bits0, static_cast<int32_t>(r.stride), out, r.W, r.H, g.x, g.y, smooth,
                                r.background8);
            break;
        case 24:
            if (r.perChannel && r.vector)
                InterpolateBicubicPerChannel24Avx2(r.bits0, static_cast<int32_t>(r.stride), out, r.W, r.H, g.x, g.y,
                                                   red.x, red.y, blue.x, blue.y, smooth, colour);
            else if (r.perChannel)
                InterpolateBicubicPerChannel24(r.bits0, static_cast<int32_t>(r.stride), out, r.W, r.H, g.x, g.y, red.x,
                                               red.y, blue.x, blue.y, smooth, colour);
            else
                InterpolateBicubic24(r.bits0, static_cast<int32_t>(r.stride), out, r.W, r.H, g.x, g.y, smooth, colour);
            break;
        default: {
            if (r.perChannel) {
                if (r.bits == 32 && r.vector)
                    InterpolateBicubicPerChannel32Avx2(r.rows.data(), out, r.W, r.H, g.x, g.y, red.x, red.y, blue.x,
                                                       blue.y, smooth, colour);
                else if (r.bits == 32)
                    InterpolateBicubicPerChannel32(r.rows.data(), out, r.W, r.H, g.x, g.y, red.x, red.y, blue.x,
                                                   blue.y, smooth, colour);
                else
                    InterpolateBicubicPerChannel64(rows16, out16, r.W, r.H, g.x, g.y, red.x, red.y, blue.x, blue.y,
                                                   smooth, colour);
                break;
            }
            const int32_t iy = Floor(g.y);
            const bool clamp = iy - 1 < 0 || iy - 1 >= r.H - 4;
            const uint8_t* four[4];
            for (int k = 0; k < 4; ++k) {
                int32_t row = iy - 1 + k;
                if (clamp)
                    row = std::clamp(row, 0, r.H - 1);
                four[k] = r.rows[static_cast<size_t>(row)];
            }
            if (r.bits == 32)
                InterpolateBicubic32(four, out, r.W, r.H, g.x, g.y, iy, smooth, r.background32, 0);
            else
                InterpolateBicubic64(reinterpret_cast<const uint16_t* const*>(four), out16, r.W, r.H, g.x, g.y, iy,
                                     smooth, r.background64, 0);
            break;
        }
        }
    }
    if (defringe && !outside && r.bits != 8)
        DefringeSample(r, chunk, k, out);
}

// DefringeSaturation of n pixels given as planes (n at most kChunk, the planes readable up to n
// rounded up to four), four at a time in AVX2 lanes: the pixels that change are moved to the front
// of hue, sat (their new saturation), light and at, in their order; returns how many (defined at
// the end of this file).
int32_t DefringeSaturationsAvx2(const Run& r, const int32_t* mask, float* hue, float* sat, float* light, int32_t* at,
                                int32_t n);

// Of pixels 0 .. count - 1 of a chunk (bit k for pixel k): in inside, those not outside whose
// green position lies inside the source; in rest, the others not outside (defined at the end of
// this file).
void InsideBitsAvx2(const Run& r, const PositionChunk& chunk, int32_t count, uint64_t& inside, uint64_t& rest);

// Bit k set where pixel k of count 8-bit colour pixels at dest is of a sixth the defringe may
// change (r.sixthMayChange), sixteen pixels at a time (defined at the end of this file).
uint64_t SixthBitsAvx2(const Run& r, const uint8_t* dest, int32_t count);

// DefringeSample of the 8-bit colour pixels 0 .. count - 1 of a chunk at dest, with the colour
// conversions four pixels at a time: the pixels the mask marks and whose hue a weight may reach
// are taken into planes, converted to HSL, given their saturation, and those that change
// converted back.
void DefringeChunk8(const Run& r, const PositionChunk& chunk, int32_t count, uint8_t* dest)
{
    const int32_t bytes = r.bits / 8;
    alignas(16) int32_t red[kChunk], green[kChunk], blue[kChunk];
    alignas(16) float hue[kChunk], sat[kChunk], light[kChunk];
    alignas(16) int32_t mask[kChunk], at[kChunk];
    uint64_t inside = 0, rest = 0;
    InsideBitsAvx2(r, chunk, count, inside, rest);
    for (; rest != 0; rest &= rest - 1) {
        // Not a position inside the source: the one-pixel code takes it as it is.
        const int32_t k = __builtin_ctzll(rest);
        DefringeSample(r, chunk, k, dest + static_cast<size_t>(k) * bytes);
    }
    int32_t n = 0;
    for (uint64_t take = inside & SixthBitsAvx2(r, dest, count); take != 0; take &= take - 1) {
        const int32_t k = __builtin_ctzll(take);
        // Inside the source the whole parts are the floors. A pixel of mask 0 stays as it is: its
        // entry is written and then left behind.
        const int32_t m = r.mask[static_cast<size_t>(static_cast<int32_t>(chunk.gy[k])) * r.maskStride +
                                 static_cast<size_t>(static_cast<int32_t>(chunk.gx[k]))] *
                          2;
        const uint8_t* px = dest + static_cast<size_t>(k) * bytes;
        red[n] = px[2];
        green[n] = px[1];
        blue[n] = px[0];
        mask[n] = m;
        at[n] = k;
        n += m != 0 ? 1 : 0;
    }
    if (n == 0)
        return;
    RGBToHSLBlock(red, green, blue, n, 510.0f, hue, sat, light);
    // The last group of four reads past n: lanes of mask 0 change nothing.
    for (int32_t i = n; i < kChunk && (i & 3) != 0; ++i) {
        hue[i] = sat[i] = light[i] = 0.0f;
        mask[i] = at[i] = 0;
    }
    const int32_t kept = DefringeSaturationsAvx2(r, mask, hue, sat, light, at, n);
    HSLToRGBBlock(hue, sat, light, kept, 255.0f, red, green, blue);
    for (int32_t i = 0; i < kept; ++i) {
        uint8_t* px = dest + static_cast<size_t>(at[i]) * bytes;
        px[2] = static_cast<uint8_t>(red[i]);
        px[1] = static_cast<uint8_t>(green[i]);
        px[0] = static_cast<uint8_t>(blue[i]);
    }
}

// Pixels 0 .. count - 1 of a chunk at dest through the row members of the per-channel bicubic
// samplers of 8-bit colour pixels: the pixels SamplePixel samples (inside, or outside with smooth
// edges) in runs, the others the background; then the defringe of those inside.
void SampleBicubicChunk(const Run& r, const PositionChunk& chunk, int32_t count, uint8_t* dest, bool defringe)
{
    const int32_t bytes = r.bits / 8;
    const int32_t smooth = r.smooth ? 1 : 0;
    const uint32_t colour = static_cast<uint32_t>(r.colour);
    int32_t k = 0;
    while (k < count) {
        if (chunk.outside[k] != 0 && !r.smooth) {
            WriteBackground(r, dest + static_cast<size_t>(k) * bytes);
            ++k;
            continue;
        }
        int32_t end = k + 1;
        while (end < count && (chunk.outside[end] == 0 || r.smooth))
            ++end;
        uint8_t* first = dest + static_cast<size_t>(k) * bytes;
        if (r.bits == 24)
            InterpolateBicubicPerChannelRow24Avx2(r.bits0, static_cast<int32_t>(r.stride), first, r.W, r.H,
                                                  chunk.gx + k, chunk.gy + k, chunk.rx + k, chunk.ry + k, chunk.bx + k,
                                                  chunk.by + k, end - k, smooth, colour);
        else
            InterpolateBicubicPerChannelRow32Avx2(r.rows.data(), first, r.W, r.H, chunk.gx + k, chunk.gy + k,
                                                  chunk.rx + k, chunk.ry + k, chunk.bx + k, chunk.by + k, end - k,
                                                  smooth, colour);
        k = end;
    }
    if (defringe)
        for (k = 0; k < count; ++k)
            if (chunk.outside[k] == 0)
                DefringeSample(r, chunk, k, dest + static_cast<size_t>(k) * bytes);
}

// Pixels 0 .. count - 1 of a chunk at dest through the row members of the per-channel bilinear
// samplers: every pixel is sampled (positions outside are held to the source), then the outside
// ones get the background and the others their defringe, as SamplePixel does one at a time.
void SampleBilinearChunk(const Run& r, const PositionChunk& chunk, int32_t count, uint8_t* dest, bool defringe)
{
    if (r.bits == 24)
        InterpolateBilinearPerChannelRow24Avx2(r.rows.data(), dest, r.W, r.H, chunk.rx, chunk.ry, chunk.bx, chunk.by,
                                               chunk.gx, chunk.gy, count);
    else
        InterpolateBilinearPerChannelRow32Avx2(r.rows.data(), dest, r.W, r.H, chunk.rx, chunk.ry, chunk.bx, chunk.by,
                                               chunk.gx, chunk.gy, count);
    const int32_t bytes = r.bits / 8;
    for (int32_t k = 0; k < count; ++k) {
        uint8_t* out = dest + static_cast<size_t>(k) * bytes;
        if (chunk.outside[k] != 0)
            WriteBackground(r, out);
        else if (defringe)
            DefringeSample(r, chunk, k, out);
    }
}

// The ratio plan of a run, under the rows' rounding: pixel x copies pixel m = M - x (M twice the
// centre's column in the source, where that is whole) when m comes before x and its X is exactly
// -X, so that X² is the same; every other pixel computes.
void PlanRatios(const Run& r, RatioPlan& plan)
{
    const double twice = 2.0 * (r.cx - r.left);
    const bool whole = twice == std::floor(twice) && std::fabs(twice) < 4.0 * r.W;
    const int32_t M = whole ? static_cast<int32_t>(twice) : 0;
    int32_t runStart = -1;
    for (int32_t x = 0; x < r.W; ++x) {
        const int32_t m = M - x;
        const bool copies = whole && m >= 0 && m < x && PixelX(r, m) == -PixelX(r, x);
        if (copies) {
            RatioPlan::Mirror* last = plan.copied.empty() ? nullptr : &plan.copied.back();
            if (last != nullptr && last->to + last->count == x && last->from - last->count == m)
                ++last->count;
            else
                plan.copied.push_back(RatioPlan::Mirror{x, m, 1});
            if (runStart >= 0)
                plan.computed.emplace_back(runStart, x);
            runStart = -1;
        } else if (runStart < 0) {
            runStart = x;
        }
    }
    if (runStart >= 0)
        plan.computed.emplace_back(runStart, r.W);
    const RatioPlan::Mirror* longest = nullptr;
    for (const RatioPlan::Mirror& copy : plan.copied)
        if (longest == nullptr || copy.count > longest->count)
            longest = &copy;
    if (longest != nullptr) {
        const int32_t begin = (longest->to + 3) & ~3, end = (longest->to + longest->count) & ~3;
        if (end > begin) {
            plan.mirroredBegin = begin;
            plan.mirroredEnd = end;
            plan.mirrorSum = longest->to + longest->from;
        }
    }
}

// Rows whose Y² is exactly the same go to one thread together: row y with row M - y (M twice the
// centre's row in the source, where that is whole).
void PairRows(const Run& r, std::vector<std::pair<int32_t, int32_t>>& tasks)
{
    const double twice = 2.0 * (r.cy - r.offY);
    const bool whole = twice == std::floor(twice) && std::fabs(twice) < 4.0 * r.H;
    const int32_t M = whole ? static_cast<int32_t>(twice) : 0;
    std::vector<uint8_t> taken(static_cast<size_t>(r.H), 0);
    for (int32_t y = 0; y < r.H; ++y) {
        if (taken[static_cast<size_t>(y)] != 0)
            continue;
        const int32_t m = M - y;
        const double Y = RowY(r, y);
        if (whole && m > y && m < r.H) {
            const double Ym = RowY(r, m);
            if (Ym * Ym == Y * Y) {
                taken[static_cast<size_t>(m)] = 1;
                tasks.emplace_back(y, m);
                continue;
            }
        }
        tasks.emplace_back(y, -1);
    }
}

}  // namespace

CDistortionCorrection::CDistortionCorrection()
{
    m_vSupportedFormats = {kPixelFormatGray8, kPixelFormatBGR24, kPixelFormatBGRA32, kPixelFormatRGBA64};
    m_nAlphaMode = 2;
    FillGaussianCurveF(128.0f, 0.0f, 1.0f, 8.0f, m_afHueWeights, 256);
}

CDistortionCorrection::~CDistortionCorrection() = default;

int32_t CDistortionCorrection::BuildEdgeMask(const CDIBPtr& source, SIZE fullSize, const RECT& rect, float radius)
{
    if (source.IsNull())
        return 0;
    const SIZE sourceSize{source->GetWidth(), source->GetHeight()};
    if (!m_pEdgeMask.IsNull() && m_EdgeMaskFullSize.cx == fullSize.cx && m_EdgeMaskFullSize.cy == fullSize.cy &&
        EqualRect(&m_rcEdgeMask, &rect) && std::fabs(m_fEdgeMaskRadius - radius) < 1e-5f &&
        m_EdgeMaskSourceSize.cx == sourceSize.cx && m_EdgeMaskSourceSize.cy == sourceSize.cy &&
        m_nEdgeMaskSourceFormat == source->GetFormat())
        return 1;
    std::unique_ptr<CImageFilter> edges = CreateSharedFilter(ESharedFilter::EdgeDetect);
    std::unique_ptr<CImageFilter> blur = CreateSharedFilter(ESharedFilter::GaussianBlur);
    if (!edges || !blur)
        return 0;
    CDIBPtr input = source;
    CEdgeDetectParams edgeParams;
    const CDIBPtr edged = edges->RunInStrips(input, &edgeParams);
    if (edged.IsNull())
        return 0;
    CDIBPtr grey = ConvertDIBFormat(edged, kPixelFormatGray8, nullptr, nullptr);
    if (grey.IsNull())
        return 0;
    CGaussianBlurParams blurParams;
    blurParams.m_fRadius = radius;
    m_pEdgeMask = blur->RunInStrips(grey, &blurParams);
    if (m_pEdgeMask.IsNull())
        return 0;
    m_EdgeMaskFullSize = fullSize;
    m_rcEdgeMask = rect;
    m_fEdgeMaskRadius = radius;
    m_EdgeMaskSourceSize = sourceSize;
    m_nEdgeMaskSourceFormat = source->GetFormat();
    return 1;
}

CDIBPtr CDistortionCorrection::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CDistortionCorrectionParams* p = dynamic_cast<const CDistortionCorrectionParams*>(params);
    if (source.IsNull() || p == nullptr)
        return CDIBPtr();
    try {
        if (p->m_nAmount == 0 && p->m_bUseLensProfile == 0 && p->m_nCABlue == 0 && p->m_nCARed == 0 &&
            p->m_nDefringeAmount == 0) {
            std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
            CDIBPtr copy;
            if (factory)
                factory->CopyDIB(copy, source);
            return copy;
        }
        if (p->m_nDefringeAmount > 0 && !source->IsGrayscale()) {
            const RECT rect = p->m_bUseFullImage ? p->m_rcSource : RECT{0, 0, source->GetWidth(), source->GetHeight()};
            if (!BuildEdgeMask(source, SIZE{p->m_nFullWidth, p->m_nFullHeight}, rect, DefringeRadius(*p)))
                return CDIBPtr();
        }
        m_pInputDIB = source;
        // Every pixel of every row is written; in a bitmap of our own the rows' padding too.
        const bool own = p->m_pTargetDIB.IsNull();
        CDIBPtr output = own ? MakeBitmapLikeForOverwrite(source) : p->m_pTargetDIB;
        CDIBPtr result;
        if (!output.IsNull() && RemapRows(output, source, *p, own))
            result = output;
        ReleaseInput();
        return result;
    } catch (const std::bad_alloc&) {
        ReleaseInput();
        return CDIBPtr();
    }
}

int32_t CDistortionCorrection::RemapRows(const CDIBPtr& output, const CDIBPtr& source,
                                         const CDistortionCorrectionParams& p, bool writePadding)
{
    if (output.IsNull() || source.IsNull())
        return 0;
    // The radius table is computed in the caller's floating-point environment, whichever thread
    // computes an entry; the row rounding used below ends at nearest.
    const FloatEnvironment caller;
    Run r;
    r.W = source->GetWidth();
    r.H = source->GetHeight();
    r.bits = source->GetBitCount();
    if (r.bits != 8 && r.bits != 24 && r.bits != 32 && r.bits != 64)
        return 0;
    if (output->GetWidth() != r.W || output->GetHeight() != r.H || output->GetBitCount() != r.bits)
        return 0;
    CLensFunModWrapper* modifier = p.m_pLensModifier.Get();
    r.polynomial = p.m_nAmount != 0;
    r.profile = p.m_bUseLensProfile != 0 && modifier != nullptr;
    r.perChannelProfile = p.m_bLensProfileTCA != 0 && modifier != nullptr;
    r.lateral = p.m_nCARed != 0 || p.m_nCABlue != 0;
    r.defringe = p.m_nDefringeAmount > 0;
    if (source->IsGrayscale()) {
        r.perChannelProfile = r.lateral = r.defringe = false;
        if (modifier != nullptr)
            modifier->EnablePerChannel(0);
    }
    const float radius = DefringeRadius(p);
    r.strength = static_cast<float>(p.m_nDefringeAmount) * 0.1f;
    if (r.defringe)
        r.strength *= (radius - 1.0f) * 0.1f + 1.0f;

    RECT rect{0, 0, r.W, r.H};
    r.Wf = r.W;
    r.Hf = r.H;
    if (p.m_bUseFullImage) {
        r.Wf = p.m_nFullWidth;
        r.Hf = p.m_nFullHeight;
        rect = p.m_rcSource;
        // A source that reaches the full image's bottom starts at its bottom row.
        rect.bottom = std::clamp<LONG>(rect.bottom, 0, r.Hf);
    }
    r.left = rect.left;
    r.offY = p.m_bUseFullImage ? r.Hf - rect.bottom : 0;
    r.D = PointDistanceFromOrigin(POINT{r.Wf, r.Hf});
    r.cx = r.Wf * p.m_nCenterX * 0.001;
    r.cy = r.Hf * p.m_nCenterY * 0.001;
    r.cxS = r.cx - r.left;
    r.cyS = r.cy - r.offY;
    r.q = 100.0 / p.m_nScale;
    r.fisheye = p.m_nModel == 2;
    r.k = DistortionCoefficient(p.m_nAmount, p.m_nModel);
    r.fR = 1.0 - p.m_nCARed * 8e-5;
    r.fB = 1.0 + p.m_nCABlue * 8e-5;
    r.polynomial = r.polynomial && !r.fisheye;
    r.N = static_cast<int32_t>(std::trunc(r.D)) * 10;

    const uint8_t R = GetRValue(p.m_clrBackground), G = GetGValue(p.m_clrBackground), B = GetBValue(p.m_clrBackground);
    const bool clear = p.m_bTransparentBackground != 0;
    r.background64 = static_cast<uint64_t>(R * 256u) | static_cast<uint64_t>(G * 256u) << 16 |
                     static_cast<uint64_t>(B * 256u) << 32 | static_cast<uint64_t>(clear ? 0u : 0xFFFFu) << 48;
    r.background32 = static_cast<uint32_t>(B) | static_cast<uint32_t>(G) << 8 | static_cast<uint32_t>(R) << 16 |
                     static_cast<uint32_t>(clear ? 0u : 255u) << 24;
    r.background8 = static_cast<uint8_t>((R + G + B) / 3);
    r.colour = p.m_clrBackground;
    r.smooth = p.m_bSmoothEdges != 0 && p.m_bKeepUnmappedOutside == 0;
    r.keepUnmapped = p.m_bKeepUnmappedOutside != 0;
    r.interpolation = p.m_nInterpolation;
    r.perChannel = r.lateral || r.perChannelProfile;
    r.h0 = 0.8 + (p.m_nDefringeHue - 50) * 0.005;
    r.channelScale = p.m_bUseChannelScale != 0 && r.bits == 64 && p.m_vecChannelScale.size() >= 3;
    if (r.channelScale) {
        r.scaleR = p.m_vecChannelScale[0];
        r.scaleG = p.m_vecChannelScale[1];
        r.scaleB = p.m_vecChannelScale[2];
    }
    r.weights = m_afHueWeights;
    HueSixths(r);
    if (r.profile && modifier->Initialize(r.Hf, r.Wf) == 0)
        r.profile = false;

    std::optional<CDIBLockedBitsPointerAccess> maskLock;
    r.mask = nullptr;
    if (r.defringe) {
        if (m_pEdgeMask.IsNull() || m_pEdgeMask->GetWidth() != r.W || m_pEdgeMask->GetHeight() != r.H)
            return 0;
        maskLock = m_pEdgeMask->Lock(m_pEdgeMask);
        std::vector<uint8_t*> maskRows;
        if (!maskLock || !CollectRows(*maskLock, maskRows))
            return 0;
        r.mask = maskRows[0];
        r.maskStride = m_pEdgeMask->GetStride();
    }
    auto from = source->Lock(source);
    auto to = output->Lock(output);
    std::vector<uint8_t*> in, out;
    if (!from || !to || !CollectRows(*from, in) || !CollectRows(*to, out))
        return 0;
    r.rows.assign(in.begin(), in.end());
    r.bits0 = in[0];
    r.stride = source->GetStride();
    // The samplers of 8- and 24-bit pixels read the source as one block of rows.
    if (r.bits <= 24)
        for (int32_t y = 1; y < r.H; ++y)
            if (in[static_cast<size_t>(y)] != in[0] + static_cast<size_t>(y) * r.stride)
                return 0;

    const int32_t bytes = r.bits / 8;
    const size_t entry = r.perChannelProfile ? 6 : 2;
    r.vector = ActiveIsa() == Isa::Avx2;
    // Without a lens modifier every pixel of the radial model (or of none) has the same steps.
    const bool vectorPositions = r.vector && !r.profile && !r.fisheye;
    // Per-channel bilinear samples of 8-bit colour pixels, a chunk at a time.
    const bool bilinearRows = r.vector && r.interpolation == 1 && (r.bits == 32 || (r.bits == 24 && r.perChannel));
    // Per-channel bicubic samples of 8-bit colour pixels, a chunk at a time.
    const bool bicubicRows = r.vector && r.interpolation != 0 && r.interpolation != 1 && r.perChannel &&
                             (r.bits == 24 || r.bits == 32);
    // The defringe of 8-bit colour pixels a chunk at a time, after its samples.
    const bool chunkDefringe = r.vector && r.defringe && (r.bits == 24 || r.bits == 32);
    const bool pixelDefringe = r.defringe && !chunkDefringe;
    // Bilinear rows without defringe sample each group of four as its positions are computed.
    const bool fusedBilinear = bilinearRows && vectorPositions && !r.defringe;
    // 24-bit ones take the rows of a pair together.
    const bool fusedBilinear24 = fusedBilinear && r.bits == 24;
    const bool sharedRatios = vectorPositions && r.polynomial;
    // The radius table is filled by the threads of the rows as they start; for the shared ratios
    // (no lens modifier) only as far as the pixels reach.
    if (r.polynomial)
        SizeRadiusTable(r, sharedRatios ? ReachableTableEntries(r) : r.N + 1);
    RatioPlan plan;
    // Rows in pairs of equal Y² where there are such (each pair goes to one thread, which computes
    // the ratios once), otherwise one at a time.
    std::vector<std::pair<int32_t, int32_t>> tasks;
    tasks.reserve(static_cast<size_t>(r.H));
    if (sharedRatios) {
        RowRounding rounding;
        PlanRatios(r, plan);
        PairRows(r, tasks);
    } else {
        for (int32_t y = 0; y < r.H; ++y)
            tasks.emplace_back(y, -1);
    }
    // Each thread's working memory, made before any row.
    struct ThreadRows {
        std::vector<float> buffer;
        // Value-initialised: the vector members read whole groups of four past a short chunk.
        PositionChunk chunk{};
        RowRatios ratios;
    };
    RowsOptions options;
    PerThreadScratch<ThreadRows> scratch;
    if (!scratch.Make(options, [&] {
            ThreadRows t;
            if (r.profile)
                t.buffer.resize(static_cast<size_t>(r.W) * entry);
            if (sharedRatios) {
                // Room for the last group of four to run past the row's end.
                const size_t n = static_cast<size_t>(r.W) + 4;
                t.ratios.g.resize(n);
                t.ratios.r.resize(n);
                t.ratios.b.resize(n);
                t.ratios.noRoot.resize(n);
                t.ratios.mirroredBegin = plan.mirroredBegin;
                t.ratios.mirroredEnd = plan.mirroredEnd;
                t.ratios.mirrorSum = plan.mirrorSum;
            }
            return t;
        }))
        return 0;
    if (r.polynomial) {
        // Blocks of entries, each computed in the caller's floating-point environment.
        constexpr int32_t kEntries = 256;
        const RowsEnd filled =
            ParallelRows(0, (r.tableEntries + kEntries - 1) / kEntries, options, [&](int32_t block) {
                FillRadiusTable(r, caller, block * kEntries, std::min(r.tableEntries, (block + 1) * kEntries));
            });
        if (filled != RowsEnd::Done)
            return 0;
    }
    // Rows finished (a task is one row or a pair), reported against the height.
    std::atomic<int32_t> rowsDone{0};
    const auto ask = [&](const RowsReport&) { return ReportProgress(p, rowsDone.load(), r.H); };
    if (p.m_pfnProgress != nullptr)
        options.progress = RowsProgress(ask);
    // One task at a time: a pair of rows is short work, so the threads end close together.
    options.chunk = 1;
    const RowsEnd end = ParallelRowsWith(0, static_cast<int32_t>(tasks.size()), options, scratch,
                                         [&](int32_t t, ThreadRows& own) {
        const auto [first, second] = tasks[static_cast<size_t>(t)];
        PositionChunk& chunk = own.chunk;
        RowRatios& ratios = own.ratios;
        if (fusedBilinear24) {
            // Both rows of a pair at once (they share their columns).
            uint8_t* const dest = out[static_cast<size_t>(first)];
            uint8_t* const otherDest = second >= 0 ? out[static_cast<size_t>(second)] : nullptr;
            {
                RowRounding rounding;
                if (sharedRatios)
                    RadialRatiosAvx2(r, plan, first, ratios);
                SampleRadialBilinearRows24Avx2(r, sharedRatios ? &ratios : nullptr, first, second, chunk, dest,
                                               otherDest);
                if (writePadding) {
                    ClearRowPadding(*to, dest);
                    if (otherDest != nullptr)
                        ClearRowPadding(*to, otherDest);
                }
            }
            rowsDone.fetch_add(second >= 0 ? 2 : 1);
            return;
        }
        for (const int32_t y : {first, second}) {
            if (y < 0)
                continue;
            {
                RowRounding rounding;
                if (r.profile)
                    modifier->ApplyGeometryDistortion(static_cast<float>(r.left), static_cast<float>(r.offY + y), r.W,
                                                      1, own.buffer.data());
                if (sharedRatios)
                    RadialRatiosAvx2(r, plan, y, ratios);
                uint8_t* dest = out[static_cast<size_t>(y)];
                for (int32_t x0 = 0; x0 < r.W; x0 += kChunk) {
                    const int32_t count = std::min(kChunk, r.W - x0);
                    uint8_t* first = dest + static_cast<size_t>(x0) * bytes;
                    if (fusedBilinear) {
                        SampleRadialBilinearChunk32Avx2(r, sharedRatios ? &ratios : nullptr, x0, y, count, chunk,
                                                        first);
                        continue;
                    }
                    if (vectorPositions) {
                        MapRadialPositionsAvx2(r, sharedRatios ? &ratios : nullptr, x0, y, count, chunk);
                    } else {
                        for (int32_t k = 0; k < count; ++k) {
                            const int32_t x = x0 + k;
                            MapPixel(r, x, y, r.profile ? own.buffer.data() + static_cast<size_t>(x) * entry : nullptr,
                                     chunk, k);
                        }
                    }
                    if (bilinearRows)
                        SampleBilinearChunk(r, chunk, count, first, pixelDefringe);
                    else if (bicubicRows)
                        SampleBicubicChunk(r, chunk, count, first, pixelDefringe);
                    else
                        for (int32_t k = 0; k < count; ++k)
                            SamplePixel(r, chunk, k, first + static_cast<size_t>(k) * bytes, pixelDefringe);
                    if (chunkDefringe)
                        DefringeChunk8(r, chunk, count, first);
                }
                if (writePadding)
                    ClearRowPadding(*to, dest);
            }
            rowsDone.fetch_add(1);
        }
    });
    return end == RowsEnd::Done ? 1 : 0;
}

// ---- AVX2 members -------------------------------------------------------------------------------
//
// Everything below is compiled for AVX2 and runs only behind ActiveIsa() == Isa::Avx2.

#pragma GCC push_options
#pragma GCC target("avx2")

#include "imaging/filters/sample/PixelSamplerLanes.h"

namespace {

// Ratio lane by lane: T[i] / rho with i = floor(float(N rho)) held to 0 .. N, 1 where rho is 0;
// ok is set where the entry has a non-negative root (and where rho is 0), and the ratio is 1 where
// it is not, as Ratio leaves it.
inline __m256d RatioLanes(const Run& r, __m256d rho, __m256d& ok)
{
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m256d atCentre = _mm256_cmp_pd(rho, zero, _CMP_EQ_OQ);
    const __m128 scaled = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_set1_pd(static_cast<double>(r.N)), rho));
    __m128i index = _mm_cvttps_epi32(_mm_floor_ps(scaled));
    index = _mm_max_epi32(_mm_min_epi32(index, _mm_set1_epi32(r.N)), _mm_setzero_si128());
    // Four scalar loads: a gather of four floats is slower on the CPUs this runs on.
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const float* table = r.table.data();
    const __m256d entry = _mm256_cvtps_pd(_mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]]));
    ok = _mm256_or_pd(_mm256_cmp_pd(entry, zero, _CMP_GE_OQ), atCentre);
    const __m256d ratio = _mm256_div_pd(entry, _mm256_blendv_pd(rho, one, atCentre));
    return _mm256_blendv_pd(one, ratio, _mm256_andnot_pd(atCentre, ok));
}

// The ratios of pixels x0 .. x0 + count - 1 (rounded up to a multiple of four) of a row of Y² YY,
// in two passes over blocks of 64 so that the square roots and divisions of successive groups
// overlap: the three radii first, then the table entries and their divisions.
void RatioRunAvx2(const Run& r, double YY, int32_t x0, int32_t count, RowRatios& out)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d left = _mm256_set1_pd(static_cast<double>(r.left)), cx = _mm256_set1_pd(r.cx);
    const __m256d q = _mm256_set1_pd(r.q), D = _mm256_set1_pd(r.D);
    const __m256d fR = _mm256_set1_pd(r.fR), fB = _mm256_set1_pd(r.fB);
    const __m256d YYv = _mm256_set1_pd(YY);
    const __m256d steps = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    constexpr int32_t kBlock = 64;
    alignas(32) double g1s[kBlock], r1s[kBlock], b1s[kBlock];
    for (int32_t b0 = 0; b0 < count; b0 += kBlock) {
        const int32_t n = std::min(kBlock, count - b0);
        for (int32_t k = 0; k < n; k += 4) {
            const __m256d x = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(x0 + b0 + k)), steps);
            const __m256d X = _mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(left, x), cx), q);
            const __m256d rho = _mm256_div_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(X, X), YYv)), D);
            const __m256d g1 = _mm256_min_pd(one, rho);
            __m256d r1 = _mm256_mul_pd(rho, fR), b1 = _mm256_mul_pd(rho, fB);
            r1 = _mm256_blendv_pd(r1, g1, _mm256_cmp_pd(r1, one, _CMP_GT_OQ));
            b1 = _mm256_blendv_pd(b1, g1, _mm256_cmp_pd(b1, one, _CMP_GT_OQ));
            _mm256_store_pd(g1s + k, g1);
            _mm256_store_pd(r1s + k, r1);
            _mm256_store_pd(b1s + k, b1);
        }
        for (int32_t k = 0; k < n; k += 4) {
            __m256d okG, okR, okB;
            const __m256d ratioG = RatioLanes(r, _mm256_load_pd(g1s + k), okG);
            __m256d ratioR = RatioLanes(r, _mm256_load_pd(r1s + k), okR);
            __m256d ratioB = RatioLanes(r, _mm256_load_pd(b1s + k), okB);
            // MapPixel stops at the first channel without a root: the later ratios stay 1 (the
            // positions still count where smooth bicubic edges sample outside pixels).
            ratioR = _mm256_blendv_pd(one, ratioR, okG);
            ratioB = _mm256_blendv_pd(one, ratioB, _mm256_and_pd(okG, okR));
            const __m256d noRoot =
                _mm256_xor_pd(_mm256_and_pd(_mm256_and_pd(okG, okR), okB), _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
            const size_t at = static_cast<size_t>(x0 + b0 + k);
            _mm256_storeu_pd(out.g.data() + at, ratioG);
            _mm256_storeu_pd(out.r.data() + at, ratioR);
            _mm256_storeu_pd(out.b.data() + at, ratioB);
            _mm256_storeu_pd(reinterpret_cast<double*>(out.noRoot.data() + at), noRoot);
        }
    }
}

void RadialRatiosAvx2(const Run& r, const RatioPlan& plan, int32_t y, RowRatios& held)
{
    const double Y = RowY(r, y);
    const double YY = Y * Y;
    if (held.held && held.heldYY == YY)
        return;
    for (const auto& run : plan.computed)
        RatioRunAvx2(r, YY, run.first, run.second - run.first, held);
    // After every computed run: a run's last group may have written past its end. The pixels
    // copied from are all computed ones (each lies before its mirror).
    double* const planes[4] = {held.g.data(), held.r.data(), held.b.data(),
                               reinterpret_cast<double*>(held.noRoot.data())};
    // The pixels of the mirrored groups are left out: they read the pixels they mirror.
    const auto copyPart = [&](const RatioPlan::Mirror& copy, int32_t i, int32_t end) {
        for (double* plane : planes) {
            int32_t j = i;
            for (; j + 4 <= end; j += 4) {
                const __m256d from = _mm256_loadu_pd(plane + copy.from - j - 3);
                _mm256_storeu_pd(plane + copy.to + j, _mm256_permute4x64_pd(from, 0x1B));
            }
            for (; j < end; ++j)
                std::memcpy(plane + copy.to + j, plane + copy.from - j, sizeof(double));
        }
    };
    for (const RatioPlan::Mirror& copy : plan.copied) {
        if (copy.to + copy.from == held.mirrorSum && copy.to <= held.mirroredBegin &&
            held.mirroredEnd <= copy.to + copy.count && held.mirroredEnd > held.mirroredBegin) {
            copyPart(copy, 0, held.mirroredBegin - copy.to);
            copyPart(copy, held.mirroredEnd - copy.to, copy.count);
        } else {
            copyPart(copy, 0, copy.count);
        }
    }
    held.heldYY = YY;
    held.held = true;
}

void InsideBitsAvx2(const Run& r, const PositionChunk& chunk, int32_t count, uint64_t& inside, uint64_t& rest)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d W = _mm256_set1_pd(static_cast<double>(r.W)), H = _mm256_set1_pd(static_cast<double>(r.H));
    uint64_t in = 0, notOutside = 0;
    for (int32_t k = 0; k < count; k += 4) {
        const __m256d gx = _mm256_load_pd(chunk.gx + k), gy = _mm256_load_pd(chunk.gy + k);
        // Ordered compares: a not-a-number position is not inside.
        const __m256d x = _mm256_and_pd(_mm256_cmp_pd(gx, zero, _CMP_GE_OQ), _mm256_cmp_pd(gx, W, _CMP_LT_OQ));
        const __m256d y = _mm256_and_pd(_mm256_cmp_pd(gy, zero, _CMP_GE_OQ), _mm256_cmp_pd(gy, H, _CMP_LT_OQ));
        in |= static_cast<uint64_t>(_mm256_movemask_pd(_mm256_and_pd(x, y))) << k;
        int32_t flags;
        std::memcpy(&flags, chunk.outside + k, 4);
        notOutside |= static_cast<uint64_t>(
                          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_cvtsi32_si128(flags), _mm_setzero_si128())) & 15)
                      << k;
    }
    const uint64_t all = count >= 64 ? ~0ull : (1ull << count) - 1;
    inside = in & notOutside & all;
    rest = ~in & notOutside & all;
}

// Selectors that take channel c of sixteen pixels of N bytes (from N loads of 16 bytes, load v
// the v-th) into one vector: selector [c][v] moves the bytes of load v to their pixels' places.
template <int N>
struct PlaneSelectors {
    alignas(16) int8_t bytes[3][4][16];
};

template <int N>
constexpr PlaneSelectors<N> MakePlaneSelectors()
{
    PlaneSelectors<N> table{};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 4; ++v)
            for (int j = 0; j < 16; ++j) {
                const int from = N * j + c - 16 * v;
                table.bytes[c][v][j] = static_cast<int8_t>(v < N && from >= 0 && from < 16 ? from : -128);
            }
    return table;
}

template <int N>
constexpr PlaneSelectors<N> kPlaneSelectors = MakePlaneSelectors<N>();

// Channel c of sixteen pixels of N bytes at p.
template <int N>
inline __m128i Plane(const uint8_t* p, int c)
{
    __m128i plane = _mm_setzero_si128();
    for (int v = 0; v < N; ++v) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * v));
        const __m128i select = _mm_load_si128(reinterpret_cast<const __m128i*>(kPlaneSelectors<N>.bytes[c][v]));
        plane = _mm_or_si128(plane, _mm_shuffle_epi8(bytes, select));
    }
    return plane;
}

// HueSixth of sixteen pixels as lanes of all ones or zeros, one per sixth, folded with the run's
// flags into the pixels that may change.
inline uint32_t SixteenMayChange(__m128i B, __m128i G, __m128i R, const __m128i* flags)
{
    const __m128i high = _mm_max_epu8(R, _mm_max_epu8(G, B)), low = _mm_min_epu8(R, _mm_min_epu8(G, B));
    const __m128i grey = _mm_cmpeq_epi8(high, low);
    const __m128i redHigh = _mm_cmpeq_epi8(high, R);
    const __m128i greenHigh = _mm_andnot_si128(redHigh, _mm_cmpeq_epi8(high, G));
    const __m128i blueHigh = _mm_andnot_si128(_mm_or_si128(redHigh, greenHigh), _mm_set1_epi8(-1));
    const __m128i greenLow = _mm_cmpeq_epi8(G, low), blueLow = _mm_cmpeq_epi8(B, low), redLow = _mm_cmpeq_epi8(R, low);
    __m128i may = _mm_and_si128(_mm_andnot_si128(greenLow, redHigh), flags[0]);
    may = _mm_or_si128(may, _mm_and_si128(_mm_and_si128(greenHigh, blueLow), flags[1]));
    may = _mm_or_si128(may, _mm_and_si128(_mm_andnot_si128(blueLow, greenHigh), flags[2]));
    may = _mm_or_si128(may, _mm_and_si128(_mm_and_si128(blueHigh, redLow), flags[3]));
    may = _mm_or_si128(may, _mm_and_si128(_mm_andnot_si128(redLow, blueHigh), flags[4]));
    may = _mm_or_si128(may, _mm_and_si128(_mm_and_si128(redHigh, greenLow), flags[5]));
    may = _mm_or_si128(_mm_andnot_si128(grey, may), _mm_and_si128(grey, flags[6]));
    return static_cast<uint32_t>(_mm_movemask_epi8(may));
}

uint64_t SixthBitsAvx2(const Run& r, const uint8_t* dest, int32_t count)
{
    __m128i flags[7];
    for (int s = 0; s < 7; ++s)
        flags[s] = _mm_set1_epi8(r.sixthMayChange[s] != 0 ? -1 : 0);
    const int32_t bytes = r.bits / 8;
    uint64_t bits = 0;
    int32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const uint8_t* p = dest + static_cast<size_t>(k) * bytes;
        const uint32_t may = bytes == 3 ? SixteenMayChange(Plane<3>(p, 0), Plane<3>(p, 1), Plane<3>(p, 2), flags)
                                        : SixteenMayChange(Plane<4>(p, 0), Plane<4>(p, 1), Plane<4>(p, 2), flags);
        bits |= static_cast<uint64_t>(may) << k;
    }
    // The last pixels one by one: sixteen at a time would read past the row.
    for (; k < count; ++k) {
        const uint8_t* px = dest + static_cast<size_t>(k) * bytes;
        bits |= static_cast<uint64_t>(r.sixthMayChange[HueSixth(px[2], px[1], px[0])] != 0 ? 1 : 0) << k;
    }
    return bits;
}

int32_t DefringeSaturationsAvx2(const Run& r, const int32_t* mask, float* hue, float* sat, float* light, int32_t* at,
                                int32_t n)
{
    const __m256d h0 = _mm256_set1_pd(r.h0), scale = _mm256_set1_pd(128.0);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 strength = _mm_set1_ps(r.strength), step = _mm_set1_ps(0.00390625f), least = _mm_set1_ps(0.1f);
    const __m128i none = _mm_setzero_si128(), past = _mm_set1_epi32(256);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; i += 4) {
        const __m128 h = _mm_load_ps(hue + i);
        // 128 - |hue - h0| 128 in double, truncated; grey pixels (hue -1) and distances above 1
        // give indices outside the table.
        const __m256d distance = _mm256_and_pd(_mm256_sub_pd(_mm256_cvtps_pd(h), h0), magnitude);
        const __m128i index = _mm256_cvttpd_epi32(_mm256_sub_pd(scale, _mm256_mul_pd(distance, scale)));
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask + i));
        const __m128i valid = _mm_andnot_si128(_mm_cmpeq_epi32(m, none),
                                               _mm_and_si128(_mm_cmpgt_epi32(index, _mm_set1_epi32(-1)),
                                                             _mm_cmplt_epi32(index, past)));
        alignas(16) int32_t entry[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(entry), _mm_and_si128(index, valid));
        const float* weights = r.weights;
        const __m128 w = _mm_setr_ps(weights[entry[0]], weights[entry[1]], weights[entry[2]], weights[entry[3]]);
        // Weights up to 0.1 count as none.
        const __m128 changes = _mm_and_ps(_mm_castsi128_ps(valid), _mm_cmp_ps(w, least, _CMP_NLE_UQ));
        const __m128 product = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(m), w), strength), step);
        const __m128 v = _mm_mul_ps(_mm_sub_ps(one, product), _mm_load_ps(sat + i));
        // Held to [0, 1] as std::clamp holds it (a negative zero stays).
        alignas(16) float s[4];
        _mm_store_ps(s, _mm_min_ps(one, _mm_max_ps(zero, v)));
        const int bits = _mm_movemask_ps(changes);
        for (int lane = 0; lane < 4; ++lane) {
            // Written in any case, kept only where the pixel changes; kept never passes i + lane.
            const int32_t from = i + lane;
            const float hueHere = hue[from], lightHere = light[from];
            const int32_t atHere = at[from];
            hue[kept] = hueHere;
            sat[kept] = s[lane];
            light[kept] = lightHere;
            at[kept] = atHere;
            kept += (bits >> lane) & 1;
        }
    }
    return kept;
}

// The channel positions of one row's pixels without a lens modifier, four at a time, with the
// operations of MapPixel in its order: the row's constants, then Group for pixels x .. x + 3 and
// Store to put a group into a chunk with the outside rules.
class RadialLanes {
public:
    RadialLanes(const Run& r, const RowRatios* ratios, int32_t y)
        : m_r(r), m_ratios(ratios), m_zero(_mm256_setzero_pd()), m_one(_mm256_set1_pd(1.0)),
          m_left(_mm256_set1_pd(static_cast<double>(r.left))), m_cx(_mm256_set1_pd(r.cx)), m_q(_mm256_set1_pd(r.q)),
          m_fR(_mm256_set1_pd(r.fR)), m_fB(_mm256_set1_pd(r.fB)), m_cxS(_mm256_set1_pd(r.cxS)),
          m_cyS(_mm256_set1_pd(r.cyS)), m_W(_mm256_set1_pd(static_cast<double>(r.W))),
          m_H(_mm256_set1_pd(static_cast<double>(r.H))), m_Y(_mm256_set1_pd(RowY(r, y))),
          m_ownY(_mm256_set1_pd(static_cast<double>(y))), m_steps(_mm256_setr_pd(0.0, 1.0, 2.0, 3.0))
    {
    }

    struct Group {
        __m256d x, gx, gy, rx, ry, bx, by;
        // All ones where the pixel is outside for want of a root.
        __m256d noRoot;
    };

    // The ratios of pixels x .. x + 3 (ones without the model) and where they have no root.
    struct Ratios {
        __m256d g, r, b;
        // All ones where the pixel is outside for want of a root.
        __m256d noRoot;
    };

    Ratios RatiosAt(int32_t x) const
    {
        Ratios q{m_one, m_one, m_one, m_zero};
        if (m_ratios != nullptr && x >= m_ratios->mirroredBegin && x < m_ratios->mirroredEnd) {
            // Pixels x .. x + 3 take the ratios of pixels S - x .. S - x - 3, in reverse order.
            const size_t at = static_cast<size_t>(m_ratios->mirrorSum - x - 3);
            q.g = _mm256_permute4x64_pd(_mm256_loadu_pd(m_ratios->g.data() + at), 0x1B);
            q.r = _mm256_permute4x64_pd(_mm256_loadu_pd(m_ratios->r.data() + at), 0x1B);
            q.b = _mm256_permute4x64_pd(_mm256_loadu_pd(m_ratios->b.data() + at), 0x1B);
            q.noRoot = _mm256_permute4x64_pd(
                _mm256_loadu_pd(reinterpret_cast<const double*>(m_ratios->noRoot.data() + at)), 0x1B);
        } else if (m_ratios != nullptr) {
            const size_t at = static_cast<size_t>(x);
            q.g = _mm256_loadu_pd(m_ratios->g.data() + at);
            q.r = _mm256_loadu_pd(m_ratios->r.data() + at);
            q.b = _mm256_loadu_pd(m_ratios->b.data() + at);
            q.noRoot = _mm256_loadu_pd(reinterpret_cast<const double*>(m_ratios->noRoot.data() + at));
        }
        return q;
    }

    // The pixels' own x (g.x) and their channels' x positions from their ratios; they do not
    // depend on the row.
    void Columns(int32_t x, const Ratios& q, Group& g) const
    {
        g.x = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(x)), m_steps);
        const __m256d X = _mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(m_left, g.x), m_cx), m_q);
        // A ratio of 1 multiplies exactly, so the lanes without a model give X + cxS and fR X + cxS.
        g.gx = _mm256_add_pd(_mm256_mul_pd(q.g, X), m_cxS);
        g.rx = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(m_fR, X), q.r), m_cxS);
        g.bx = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(m_fB, X), q.b), m_cxS);
    }

    // The channels' y positions in this row from the pixels' ratios.
    void Rows(const Ratios& q, Group& g) const
    {
        g.gy = _mm256_add_pd(_mm256_mul_pd(q.g, m_Y), m_cyS);
        g.ry = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(m_fR, m_Y), q.r), m_cyS);
        g.by = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(m_fB, m_Y), q.b), m_cyS);
    }

    Group At(int32_t x) const
    {
        Group g;
        const Ratios q = RatiosAt(x);
        g.noRoot = q.noRoot;
        Columns(x, q, g);
        Rows(q, g);
        return g;
    }

    // Group g as entries k .. k + 3 of out: outside pixels flagged, or with keep-unmapped moved to
    // their own coordinates.
    void Store(Group g, PositionChunk& out, int32_t k) const
    {
        const auto outside = [&](__m256d v, __m256d size) {
            // Unordered compares: a NaN lane is outside, as in MapPixel.
            return _mm256_or_pd(_mm256_cmp_pd(v, m_zero, _CMP_NGE_UQ), _mm256_cmp_pd(v, size, _CMP_NLT_UQ));
        };
        const __m256d outX =
            _mm256_or_pd(g.noRoot, _mm256_or_pd(outside(g.gx, m_W), _mm256_or_pd(outside(g.rx, m_W), outside(g.bx, m_W))));
        const __m256d outY =
            _mm256_or_pd(g.noRoot, _mm256_or_pd(outside(g.gy, m_H), _mm256_or_pd(outside(g.ry, m_H), outside(g.by, m_H))));
        int outsideBits = 0;
        if (m_r.keepUnmapped) {
            g.gx = _mm256_blendv_pd(g.gx, g.x, outX);
            g.rx = _mm256_blendv_pd(g.rx, g.x, outX);
            g.bx = _mm256_blendv_pd(g.bx, g.x, outX);
            g.gy = _mm256_blendv_pd(g.gy, m_ownY, outY);
            g.ry = _mm256_blendv_pd(g.ry, m_ownY, outY);
            g.by = _mm256_blendv_pd(g.by, m_ownY, outY);
        } else {
            outsideBits = _mm256_movemask_pd(_mm256_or_pd(outX, outY));
        }
        _mm256_store_pd(out.gx + k, g.gx);
        _mm256_store_pd(out.gy + k, g.gy);
        _mm256_store_pd(out.rx + k, g.rx);
        _mm256_store_pd(out.ry + k, g.ry);
        _mm256_store_pd(out.bx + k, g.bx);
        _mm256_store_pd(out.by + k, g.by);
        for (int lane = 0; lane < 4; ++lane)
            out.outside[k + lane] = static_cast<uint8_t>((outsideBits >> lane) & 1);
    }

private:
    const Run& m_r;
    const RowRatios* m_ratios;
    const __m256d m_zero, m_one, m_left, m_cx, m_q, m_fR, m_fB, m_cxS, m_cyS, m_W, m_H, m_Y, m_ownY, m_steps;
};

void MapRadialPositionsAvx2(const Run& r, const RowRatios* ratios, int32_t x0, int32_t y, int32_t count,
                            PositionChunk& out)
{
    const RadialLanes lanes(r, ratios, y);
    for (int32_t k = 0; k < count; k += 4)
        lanes.Store(lanes.At(x0 + k), out, k);
}

// The groups of a chunk that did not sample at once (bit j for pixels 4j .. 4j + 3), from their
// positions in the chunk through the row members and the outside rules.
template <int N>
void SampleRestOfChunk8(const Run& r, const PositionChunk& chunk, uint32_t rest, int32_t count, uint8_t* dest)
{
    for (; rest != 0; rest &= rest - 1) {
        const int32_t k = 4 * __builtin_ctz(rest), n = std::min(4, count - k);
        uint8_t* first = dest + static_cast<size_t>(k) * N;
        if (N == 3)
            InterpolateBilinearPerChannelRow24Avx2(r.rows.data(), first, r.W, r.H, chunk.rx + k, chunk.ry + k,
                                                   chunk.bx + k, chunk.by + k, chunk.gx + k, chunk.gy + k, n);
        else
            InterpolateBilinearPerChannelRow32Avx2(r.rows.data(), first, r.W, r.H, chunk.rx + k, chunk.ry + k,
                                                   chunk.bx + k, chunk.by + k, chunk.gx + k, chunk.gy + k, n);
        for (int32_t i = k; i < k + n; ++i)
            if (chunk.outside[i] != 0)
                WriteBackground(r, dest + static_cast<size_t>(i) * N);
    }
}

// Group k of a chunk with all its positions at once: sampled straight away when interior
// (SampleInteriorGroup), else stored into the chunk for SampleRestOfChunk8 (bit set in rest).
template <int N>
[[gnu::always_inline]] inline void SampleGroup8(const Run& r, const RadialLanes& lanes, int32_t x0, int32_t k,
                                                int32_t count, PositionChunk& chunk, uint8_t* dest, uint32_t& rest)
{
    const RadialLanes::Group g = lanes.At(x0 + k);
    if (k + 4 <= count && _mm256_movemask_pd(g.noRoot) == 0) {
        // The positions of the pixel's bytes: blue, green, red (and alpha with green).
        const __m256d xs[4] = {g.bx, g.gx, g.rx, g.gx}, ys[4] = {g.by, g.gy, g.ry, g.gy};
        // Interior groups have no pixel outside the source. The rows round toward minus infinity.
        if (samplerlanes::SampleInteriorGroup<N, true>(r.rows.data(), r.W, r.H, xs, ys,
                                                       dest + static_cast<size_t>(k) * N))
            return;
    }
    lanes.Store(g, chunk, k);
    rest |= 1u << (k / 4);
}

void SampleRadialBilinearChunk32Avx2(const Run& r, const RowRatios* ratios, int32_t x0, int32_t y, int32_t count,
                                     PositionChunk& chunk, uint8_t* dest)
{
    const RadialLanes lanes(r, ratios, y);
    uint32_t rest = 0;
    for (int32_t k = 0; k < count; k += 4)
        SampleGroup8<4>(r, lanes, x0, k, count, chunk, dest, rest);
    SampleRestOfChunk8<4>(r, chunk, rest, count, dest);
}

// What the bilinear samples of a chunk's 24-bit groups take from their columns alone: the x
// positions depend on the ratios and X, not on the row, so rows of equal Y² (which hold the same
// ratios) share them. Channel c in the pixel's byte order (blue, green, red).
struct SharedColumns24 {
    alignas(32) double ratio[3][kChunk];
    alignas(32) double fx[3][kChunk];
    __m128i select[kChunk / 4][3];
    int32_t at[kChunk / 4][3];
    // Bit j: group j (pixels 4j .. 4j + 3) is whole, every pixel has a root and the channels' x
    // positions are interior with their taps in one window (samplerlanes::WindowColumns24Of3).
    uint32_t interior;
};

void ShareColumns24(const Run& r, const RadialLanes& lanes, int32_t x0, int32_t count, SharedColumns24& s)
{
    s.interior = 0;
    for (int32_t k = 0; k + 4 <= count; k += 4) {
        const RadialLanes::Ratios q = lanes.RatiosAt(x0 + k);
        RadialLanes::Group g;
        lanes.Columns(x0 + k, q, g);
        const __m256d xs[3] = {g.bx, g.gx, g.rx}, ratios[3] = {q.b, q.g, q.r};
        // A pixel without a root has its noRoot lane's sign bit set. Positions below 0 have whole
        // parts below 0 (refused with the windows), and -0 samples as 0 does.
        const int signs = _mm256_movemask_pd(q.noRoot);
        __m128i ix[3];
#pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) {
            ix[c] = _mm256_cvtpd_epi32(xs[c]);
            _mm256_store_pd(s.ratio[c] + k, ratios[c]);
            // The whole part by rounding in the current mode, as the conversion to ix rounds.
            _mm256_store_pd(s.fx[c] + k, _mm256_sub_pd(xs[c], _mm256_round_pd(xs[c], _MM_FROUND_CUR_DIRECTION)));
        }
        // The windows lie inside the rows only where every lane's taps do.
        const int32_t j = k / 4;
        if (samplerlanes::WindowColumns24Of3(r.W, ix, s.at[j], s.select[j]) && signs == 0)
            s.interior |= 1u << j;
    }
}

// Pixels x0 .. x0 + count - 1 of one 24-bit row from the chunk's shared columns: groups whose y
// positions are interior too, with each channel's taps in its row and the next or one row lower,
// sample at once; the others one group at a time with all their positions (SampleGroup8).
void SampleSharedRow24(const Run& r, const RadialLanes& lanes, const SharedColumns24& s, int32_t x0, int32_t count,
                       PositionChunk& chunk, uint8_t* dest)
{
    const int32_t lastY = r.H - 2;
    const __m128i limitY = _mm_set1_epi32(lastY);
    uint32_t rest = 0;
    for (int32_t k = 0; k < count; k += 4) {
        const int32_t j = k / 4;
        if ((s.interior >> j & 1) != 0 && lastY >= 0) {
            RadialLanes::Ratios q;
            q.b = _mm256_load_pd(s.ratio[0] + k);
            q.g = _mm256_load_pd(s.ratio[1] + k);
            q.r = _mm256_load_pd(s.ratio[2] + k);
            RadialLanes::Group g;
            lanes.Rows(q, g);
            const __m256d ys[3] = {g.by, g.gy, g.ry};
            // No test of the sign bits: a position below 0 has a whole part below 0, and -0 samples
            // as 0 does (its fraction is a zero too, whose sign no weighted sum keeps).
            {
                __m128i iy[3];
                __m256d fx[3], fy[3];
#pragma GCC unroll 4
                for (int c = 0; c < 3; ++c) {
                    iy[c] = _mm256_cvtpd_epi32(ys[c]);
                    fx[c] = _mm256_load_pd(s.fx[c] + k);
                    fy[c] = _mm256_sub_pd(ys[c], _mm256_round_pd(ys[c], _MM_FROUND_CUR_DIRECTION));
                }
                // Unsigned, as for the columns.
                const __m128i highest = _mm_max_epu32(limitY, _mm_max_epu32(iy[0], _mm_max_epu32(iy[1], iy[2])));
                __m128i whole[3];
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(highest, limitY)) == 0xFFFF &&
                    samplerlanes::WindowRows24Of3<true>(r.rows.data(), s.at[j], s.select[j], iy, fx, fy, whole)) {
                    samplerlanes::StorePixels<3>(whole, dest + static_cast<size_t>(k) * 3);
                    continue;
                }
            }
        }
        SampleGroup8<3>(r, lanes, x0, k, count, chunk, dest, rest);
    }
    SampleRestOfChunk8<3>(r, chunk, rest, count, dest);
}

void SampleRadialBilinearRows24Avx2(const Run& r, const RowRatios* ratios, int32_t y, int32_t other,
                                    PositionChunk& chunk, uint8_t* dest, uint8_t* otherDest)
{
    const RadialLanes lanes(r, ratios, y), otherLanes(r, ratios, other >= 0 ? other : y);
    SharedColumns24 shared;
    for (int32_t x0 = 0; x0 < r.W; x0 += kChunk) {
        const int32_t count = std::min(kChunk, r.W - x0);
        ShareColumns24(r, lanes, x0, count, shared);
        SampleSharedRow24(r, lanes, shared, x0, count, chunk, dest + static_cast<size_t>(x0) * 3);
        if (other >= 0)
            SampleSharedRow24(r, otherLanes, shared, x0, count, chunk, otherDest + static_cast<size_t>(x0) * 3);
    }
}

}  // namespace

#pragma GCC pop_options
