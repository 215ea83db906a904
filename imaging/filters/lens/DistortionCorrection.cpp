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
#include "imaging/filters/lens/DistortionCorrectionRows.h"
#include "imaging/filters/lens/DistortionModel.h"
#include "imaging/filters/sample/PixelSamplers.h"
#include "platform/ParallelRows.h"

using FilterParamsCompare::Same;
using namespace lensrows;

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

// The X of pixel x of every row, as the row computes it: (left + x - cx) q in the row's rounding.
inline double PixelX(const Run& r, int32_t x)
{
    return (r.left + static_cast<double>(x) - r.cx) * r.q;
}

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

// One output pixel from its channel positions (entry k of the chunk): the background outside,
// else the sample, then the defringe.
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
