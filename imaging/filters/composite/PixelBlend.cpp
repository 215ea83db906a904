#include "imaging/filters/composite/PixelBlend.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/filters/composite/BlendModes.h"
#include "imaging/filters/composite/Composite.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/composite/PixelBlendVector.h"

namespace {

template <class T>
T Clamp(T value, T low, T high)
{
    return value < low ? low : (value > high ? high : value);
}

// ---- colour-model conversions

// twiceMaximum is 2 x the channel maximum (510, 131070, or 2 for values in 0..1). Sums and
// differences of integer channel values are exact in single precision.
void RGBToHSLScaled(float red, float green, float blue, float twiceMaximum, float* hue, float* saturation,
                    float* lightness)
{
    const float high = std::max(red, std::max(green, blue));
    const float low = std::min(red, std::min(green, blue));
    *lightness = (high + low) / twiceMaximum;
    if (high == low) {
        *hue = -1.0f;
        *saturation = 0.0f;
        return;
    }
    const float delta = high - low;
    *saturation = *lightness <= 0.5f ? delta / (high + low) : delta / (twiceMaximum - high - low);
    const float k = 1.0f / (6.0f * delta);
    if (high != red && high == green)
        *hue = blue != low ? 0.5f - (high - blue) * k : 1.0f / 6.0f + (high - red) * k;
    else if (high != red)
        *hue = red == low ? 0.5f + (high - green) * k : 5.0f / 6.0f - (high - red) * k;
    else
        *hue = green == low ? 5.0f / 6.0f + (high - blue) * k : 1.0f / 6.0f - (high - green) * k;
}

// HSL to R, G, B in 0..1.
void HSLToRGBUnit(float hue, float saturation, float lightness, float* red, float* green, float* blue)
{
    if (saturation == 0.0f || hue == -1.0f) {
        *red = *green = *blue = lightness;
        return;
    }
    const float m2 =
        lightness <= 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
    const float m1 = 2.0f * lightness - m2;
    const int sector = static_cast<int>(6.0f * hue);
    const float f = (6.0f * hue - static_cast<float>(sector)) * (m2 - m1);
    switch (sector) {
    case 1: *red = m2 - f; *green = m2; *blue = m1; break;
    case 2: *red = m1; *green = m2; *blue = m1 + f; break;
    case 3: *red = m1; *green = m2 - f; *blue = m2; break;
    case 4: *red = m1 + f; *green = m1; *blue = m2; break;
    case 5: *red = m2; *green = m1; *blue = m2 - f; break;
    default: *red = m2; *green = m1 + f; *blue = m1; break;
    }
}

uint8_t UnitToByte(float value)
{
    return static_cast<uint8_t>(static_cast<int>(value * 255.0f + 0.5f));
}

uint16_t UnitToWord(float value)
{
    return static_cast<uint16_t>(static_cast<int>(value * 65535.0f + 0.5f));
}

// ---- separable modes, 8 bits: b base, s blend, m the base average

inline int Screen8(int b, int s)
{
    return b + s - b * s / 255;
}

inline int Overlay8(int b, int s)
{
    return b < 128 ? 2 * ((b * s) >> 8) : 2 * Screen8(b, s) - 255;
}

inline int HardLight8(int b, int s)
{
    return s < 128 ? 2 * ((b * s) >> 8) : 2 * Screen8(b, s) - 255;
}

// Floor division by a positive divisor.
inline int FloorDiv(int numerator, int divisor)
{
    const int q = numerator / divisor;
    return (numerator % divisor != 0 && numerator < 0) ? q - 1 : q;
}

bool IsSeparable8(int32_t mode)
{
    return (mode >= kBlendNormal && mode <= kBlendSoftLight) || (mode >= kBlendExclusion && mode <= kBlendDivide) ||
           mode == kBlendLinearBurn || mode == kBlendLinearDodge || mode == kBlendScreenOverlay;
}

[[gnu::always_inline]] inline int Separable8(int32_t mode, int b, int s, int m, const int32_t* amount)
{
    switch (mode) {
    case kBlendNormal: return s;
    case kBlendScreen: return Screen8(b, s);
    case kBlendMultiply: return (b * s) >> 8;
    case kBlendDodge: return std::min(255, b + s * m / 128);
    case kBlendBurn: return std::max(0, b - (255 - s) * (255 - m) / 256);
    case kBlendOverlay: return Overlay8(b, s);
    case kBlendDifference: return std::abs(b - s);
    case kBlendDarken: return std::min(b, s);
    case kBlendLighten: return std::max(b, s);
    case kBlendHardLight: return HardLight8(b, s);
    case kBlendSoftLight: {
        int low = b - (255 - m) * (255 - s) / 1024;
        if (low <= 0)
            low = 0;
        const int high = std::min(255, (m * s / 128 + b) / 2);
        const double w = s / 255.0;
        return static_cast<int>((1.0 - w) * low + w * high);
    }
    case kBlendExclusion: return std::min(255, b + s - 2 * ((b * s) >> 8));
    case kBlendVividLight:
        if (b == 0)
            return 0;
        if (b <= 127)
            return std::max(0, 255 + (s - 255) * 256 / (2 * b));
        if (b <= 254)
            return std::min(255, s * 256 / (511 - 2 * b));
        return 255;
    case kBlendPinLight:
        if (b < 2 * s - 255)
            return 2 * s - 255;
        if (b > 2 * s)
            return 2 * s;
        return b;
    case kBlendLinearLight:
        return Clamp(s <= 128 ? b + 2 * s - 255 : b + 2 * s - 256, 0, 255);
    case kBlendHardMix: return s < 255 - b ? 0 : 255;
    case kBlendSubtract: return std::max(0, b - s);
    case kBlendDivide: return (s > b && b != 0) ? 256 * b / (s + 1) : 255;
    case kBlendLinearBurn: return std::max(0, b + s - 255);
    case kBlendLinearDodge: return std::min(255, b + s);
    case kBlendScreenOverlay: {
        if (amount == nullptr)
            return s;
        const int screen = Screen8(b, s);
        if (*amount >= 255)
            return screen;
        const int overlay = Overlay8(b, s);
        return Clamp(overlay + FloorDiv((screen - overlay) * *amount, 256), 0, 255);
    }
    default: return b;
    }
}

// ---- separable modes, 16 bits. colourAverage is the base sum over 196605 (grey: b / 65535).

inline int64_t Screen16(int64_t b, int64_t s)
{
    return b + s - b * s / 65535;
}

bool IsSeparable16(int32_t mode)
{
    return (mode >= kBlendNormal && mode <= kBlendSoftLight) || (mode >= kBlendExclusion && mode <= kBlendDivide) ||
           mode == kBlendLinearBurn || mode == kBlendLinearDodge;
}

int Separable16(int32_t mode, int64_t b, int64_t s, int64_t m, double colourAverage, bool grey)
{
    switch (mode) {
    case kBlendNormal: return static_cast<int>(s);
    case kBlendScreen: return static_cast<int>(Screen16(b, s));
    case kBlendMultiply: return static_cast<int>((b * s) >> 16);
    case kBlendDodge: return static_cast<int>(std::min<int64_t>(65535, b + s * m / 32768));
    case kBlendBurn: {
        const double value = grey ? static_cast<double>(b) - (65535.0 - b - s + s * static_cast<double>(b) / 65535.0)
                                  : static_cast<double>(b) - (65535.0 - s) * (1.0 - colourAverage);
        return static_cast<int>(std::max(0.0, value));
    }
    case kBlendOverlay: return static_cast<int>(b < 32768 ? 2 * ((b * s) >> 16) : 2 * Screen16(b, s) - 65535);
    case kBlendDifference: return static_cast<int>(b > s ? b - s : s - b);
    case kBlendDarken: return static_cast<int>(std::min(b, s));
    case kBlendLighten: return static_cast<int>(std::max(b, s));
    case kBlendHardLight: return static_cast<int>(s < 32768 ? 2 * ((b * s) >> 16) : 2 * Screen16(b, s) - 65535);
    case kBlendSoftLight: {
        const double bn = b / 65535.0;
        const double sn = s / 65535.0;
        const double c = colourAverage;
        const double high = static_cast<double>(static_cast<int>(std::min(1.0, c * sn + bn / 2.0) * 65535.0));
        const double low =
            static_cast<double>(static_cast<int>(std::max(0.0, bn - (1.0 - c) * (1.0 - sn) / 4.0) * 65535.0));
        return static_cast<int>(high * sn + low * (1.0 - sn));
    }
    case kBlendExclusion: {
        const uint64_t product = static_cast<uint64_t>(b) * static_cast<uint64_t>(s);
        return static_cast<int>(std::min<int64_t>(65535, b + s - 2 * static_cast<int64_t>(product >> 16)));
    }
    case kBlendVividLight: {
        float value;
        if (b == 0)
            value = 0.0f;
        else if (b < 32768)
            value = 65535.0f - static_cast<float>(65535 - s) * (32768.0f / static_cast<float>(b));
        else if (b < 65535)
            value = static_cast<float>(s) * 65536.0f / static_cast<float>(65535 - 2 * (b - 32768));
        else
            value = 65535.0f;
        return static_cast<int>(Clamp(value, 0.0f, 65535.0f));
    }
    case kBlendPinLight:
        if (b < 2 * s - 65535)
            return static_cast<int>(2 * s - 65535);
        if (b > 2 * s)
            return static_cast<int>(2 * s);
        return static_cast<int>(b);
    case kBlendLinearLight:
        return static_cast<int>(Clamp<int64_t>(s <= 32768 ? b + 2 * s - 65535 : b + 2 * s - 65536, 0, 65535));
    case kBlendHardMix: return s >= 65535 - b ? 65535 : 0;
    case kBlendSubtract: return static_cast<int>(std::max<int64_t>(0, b - s));
    case kBlendDivide:
        if (s > b && b != 0)
            return static_cast<int>(
                std::min(65535.0f, static_cast<float>(b) * 65791.0f / static_cast<float>(s + 255)));
        return 65535;
    case kBlendLinearBurn: return static_cast<int>(std::max<int64_t>(0, b + s - 65535));
    case kBlendLinearDodge: return static_cast<int>(std::min<int64_t>(65535, b + s));
    default: return static_cast<int>(b);
    }
}

// Luma of DarkerColor and LighterColor on raw channel values.
inline int Luma(int red, int green, int blue)
{
    return (306 * red + 601 * green + 117 * blue + 512) >> 10;
}

inline double Luminance(double red, double green, double blue)
{
    return 0.3 * red + 0.59 * green + 0.11 * blue;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// colour-model conversions

void RGBToHSL8(int red, int green, int blue, float* hue, float* saturation, float* lightness)
{
    RGBToHSLScaled(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), 510.0f, hue,
                   saturation, lightness);
}

void RGBToHSL16(int red, int green, int blue, float* hue, float* saturation, float* lightness)
{
    RGBToHSLScaled(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), 131070.0f, hue,
                   saturation, lightness);
}

void HSLToRGB8(float hue, float saturation, float lightness, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    float r, g, b;
    HSLToRGBUnit(hue, saturation, lightness, &r, &g, &b);
    *red = UnitToByte(r);
    *green = UnitToByte(g);
    *blue = UnitToByte(b);
}

void HSLToRGB16(float hue, float saturation, float lightness, uint16_t* red, uint16_t* green, uint16_t* blue)
{
    float r, g, b;
    HSLToRGBUnit(hue, saturation, lightness, &r, &g, &b);
    *red = UnitToWord(r);
    *green = UnitToWord(g);
    *blue = UnitToWord(b);
}

namespace {

// Four lanes of HSLToRGBUnit followed by the truncated (x * maximum + 0.5) of every channel.
void HSLToRGB4(__m128 h, __m128 s, __m128 l, __m128 maximum, __m128i& red, __m128i& green, __m128i& blue)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 grey = _mm_or_ps(_mm_cmpeq_ps(s, _mm_setzero_ps()), _mm_cmpeq_ps(h, _mm_set1_ps(-1.0f)));
    const __m128 low = _mm_cmple_ps(l, _mm_set1_ps(0.5f));
    const __m128 m2a = _mm_mul_ps(l, _mm_add_ps(one, s));
    const __m128 m2b = _mm_sub_ps(_mm_add_ps(l, s), _mm_mul_ps(l, s));
    const __m128 m2 = _mm_or_ps(_mm_and_ps(low, m2a), _mm_andnot_ps(low, m2b));
    const __m128 m1 = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), l), m2);
    const __m128 h6 = _mm_mul_ps(_mm_set1_ps(6.0f), h);
    const __m128i sector = _mm_cvttps_epi32(h6);
    const __m128 f = _mm_mul_ps(_mm_sub_ps(h6, _mm_cvtepi32_ps(sector)), _mm_sub_ps(m2, m1));
    const __m128 down = _mm_sub_ps(m2, f);
    const __m128 up = _mm_add_ps(m1, f);
    // Sector 0 and any other value take the default case: m2, m1 + f, m1.
    __m128 r = m2, g = up, b = m1;
    auto pick = [&](int32_t n, __m128 rn, __m128 gn, __m128 bn) {
        const __m128 is = _mm_castsi128_ps(_mm_cmpeq_epi32(sector, _mm_set1_epi32(n)));
        r = _mm_or_ps(_mm_and_ps(is, rn), _mm_andnot_ps(is, r));
        g = _mm_or_ps(_mm_and_ps(is, gn), _mm_andnot_ps(is, g));
        b = _mm_or_ps(_mm_and_ps(is, bn), _mm_andnot_ps(is, b));
    };
    pick(1, down, m2, m1);
    pick(2, m1, m2, up);
    pick(3, m1, down, m2);
    pick(4, up, m1, m2);
    pick(5, m2, m1, down);
    r = _mm_or_ps(_mm_and_ps(grey, l), _mm_andnot_ps(grey, r));
    g = _mm_or_ps(_mm_and_ps(grey, l), _mm_andnot_ps(grey, g));
    b = _mm_or_ps(_mm_and_ps(grey, l), _mm_andnot_ps(grey, b));
    const __m128 half = _mm_set1_ps(0.5f);
    red = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(r, maximum), half));
    green = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(g, maximum), half));
    blue = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(b, maximum), half));
}

inline __m128 Select(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// Four lanes of RGBToHSLScaled; sixth and fiveSixths are its 1 / 6 and 5 / 6 as the caller divided
// them.
void RGBToHSL4(__m128 red, __m128 green, __m128 blue, __m128 twiceMaximum, __m128 sixth, __m128 fiveSixths,
               __m128& hue, __m128& saturation, __m128& lightness)
{
    // Channel values are whole numbers (no NaN, no negative zero), so the vector maximum and
    // minimum pick what std::max and std::min pick.
    const __m128 high = _mm_max_ps(red, _mm_max_ps(green, blue));
    const __m128 low = _mm_min_ps(red, _mm_min_ps(green, blue));
    const __m128 sum = _mm_add_ps(high, low);
    lightness = _mm_div_ps(sum, twiceMaximum);
    const __m128 grey = _mm_cmpeq_ps(high, low);
    const __m128 delta = _mm_sub_ps(high, low);
    const __m128 darkHalf = _mm_cmple_ps(lightness, _mm_set1_ps(0.5f));
    const __m128 rest = _mm_sub_ps(_mm_sub_ps(twiceMaximum, high), low);
    // One division: the quotient of the half the lightness picks.
    const __m128 s = _mm_div_ps(delta, Select(darkHalf, sum, rest));
    const __m128 k = _mm_div_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(6.0f), delta));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 fromRed = _mm_mul_ps(_mm_sub_ps(high, red), k);
    const __m128 fromGreen = _mm_mul_ps(_mm_sub_ps(high, green), k);
    const __m128 fromBlue = _mm_mul_ps(_mm_sub_ps(high, blue), k);
    const __m128 redHigh = _mm_cmpeq_ps(high, red);
    const __m128 greenHigh = _mm_andnot_ps(redHigh, _mm_cmpeq_ps(high, green));
    // Green highest (and not red): blue != low ? 0.5 - (high - blue) k : 1/6 + (high - red) k.
    const __m128 byGreen =
        Select(_mm_cmpneq_ps(blue, low), _mm_sub_ps(half, fromBlue), _mm_add_ps(sixth, fromRed));
    // Blue highest: red == low ? 0.5 + (high - green) k : 5/6 - (high - red) k.
    const __m128 byBlue =
        Select(_mm_cmpeq_ps(red, low), _mm_add_ps(half, fromGreen), _mm_sub_ps(fiveSixths, fromRed));
    // Red highest: green == low ? 5/6 + (high - blue) k : 1/6 - (high - green) k.
    const __m128 byRed =
        Select(_mm_cmpeq_ps(green, low), _mm_add_ps(fiveSixths, fromBlue), _mm_sub_ps(sixth, fromGreen));
    const __m128 h = Select(greenHigh, byGreen, Select(redHigh, byRed, byBlue));
    hue = Select(grey, _mm_set1_ps(-1.0f), h);
    saturation = _mm_andnot_ps(grey, s);
}

}  // namespace

namespace {

// four(a, b, c, x, y, z) converts the four pixels of three input planes at a, b, c into three output
// planes at x, y, z; this runs it over count pixels, the last one to three in lanes of their own
// (the unused ones first-plane fill and zeros).
template <class In, class Out, class Four>
void InFours(const In* a, const In* b, const In* c, In fill, int32_t count, Out* x, Out* y, Out* z, Four four)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        four(a + i, b + i, c + i, x + i, y + i, z + i);
    if (i == count)
        return;
    alignas(16) In pa[4] = {fill, fill, fill, fill}, pb[4] = {}, pc[4] = {};
    alignas(16) Out px[4], py[4], pz[4];
    const int32_t rest = count - i;
    for (int32_t k = 0; k < rest; ++k) {
        pa[k] = a[i + k];
        pb[k] = b[i + k];
        pc[k] = c[i + k];
    }
    four(pa, pb, pc, px, py, pz);
    for (int32_t k = 0; k < rest; ++k) {
        x[i + k] = px[k];
        y[i + k] = py[k];
        z[i + k] = pz[k];
    }
}

}  // namespace

void RGBToHSLBlock(const int32_t* red, const int32_t* green, const int32_t* blue, int32_t count, float twiceMaximum,
                   float* hue, float* saturation, float* lightness)
{
    // The one-pixel form divides these in the current rounding mode, so they are divided here too.
    const float sixth = 1.0f / 6.0f, fiveSixths = 5.0f / 6.0f;
    const __m128 top = _mm_set1_ps(twiceMaximum), sixthV = _mm_set1_ps(sixth), fiveSixthsV = _mm_set1_ps(fiveSixths);
    const auto lanes = [](const int32_t* p) {
        return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    };
    // Unused lanes are black.
    InFours(red, green, blue, 0, count, hue, saturation, lightness,
            [&](const int32_t* r, const int32_t* g, const int32_t* b, float* h, float* s, float* l) {
                __m128 hv, sv, lv;
                RGBToHSL4(lanes(r), lanes(g), lanes(b), top, sixthV, fiveSixthsV, hv, sv, lv);
                _mm_storeu_ps(h, hv);
                _mm_storeu_ps(s, sv);
                _mm_storeu_ps(l, lv);
            });
}

void HSLToRGBBlock(const float* hue, const float* saturation, const float* lightness, int32_t count, float maximum,
                   int32_t* red, int32_t* green, int32_t* blue)
{
    const __m128 top = _mm_set1_ps(maximum);
    // Unused lanes are grey black.
    InFours(hue, saturation, lightness, -1.0f, count, red, green, blue,
            [&](const float* h, const float* s, const float* l, int32_t* r, int32_t* g, int32_t* b) {
                __m128i rv, gv, bv;
                HSLToRGB4(_mm_loadu_ps(h), _mm_loadu_ps(s), _mm_loadu_ps(l), top, rv, gv, bv);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(r), rv);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(g), gv);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(b), bv);
            });
}

int RoundToInt(double value)
{
    return RoundHalfEven(static_cast<float>(value));
}

// ---------------------------------------------------------------------------------------------
// blend modes

void BlendPixel8(uint8_t* base, const uint8_t* blend, int32_t opacity, int32_t mode, int32_t channels,
                 const int32_t* amount)
{
    if (channels != 3 && channels != 4)
        return;
    if (mode == kBlendDissolve) {
        if (FilterRand() % 100 < opacity * 100 / 255)
            std::copy(blend, blend + channels, base);
        return;
    }
    int result[4];
    for (int c = 0; c < channels; ++c)
        result[c] = base[c];
    if (IsSeparable8(mode)) {
        const int m = (base[0] + base[1] + base[2]) / 3;
        for (int c = 0; c < channels; ++c)
            result[c] = Separable8(mode, base[c], blend[c], m, amount);
    } else if (mode == kBlendHue || mode == kBlendSaturation || mode == kBlendColor) {
        float bh, bs, bl, sh, ss, sl;
        RGBToHSL8(base[2], base[1], base[0], &bh, &bs, &bl);
        RGBToHSL8(blend[2], blend[1], blend[0], &sh, &ss, &sl);
        const float h = mode == kBlendSaturation ? bh : sh;
        const float s = mode == kBlendHue ? bs : ss;
        uint8_t r, g, b;
        HSLToRGB8(h, s, bl, &r, &g, &b);
        result[0] = b;
        result[1] = g;
        result[2] = r;
    } else if (mode == kBlendLuminosity) {
        const double d = Luminance(blend[2], blend[1], blend[0]) - Luminance(base[2], base[1], base[0]);
        for (int c = 0; c < 3; ++c)
            result[c] = static_cast<int>(Clamp(base[c] + d, 0.0, 255.0));
    } else if (mode == kBlendDarkerColor || mode == kBlendLighterColor) {
        const int yBlend = Luma(blend[2], blend[1], blend[0]);
        const int yBase = Luma(base[2], base[1], base[0]);
        if (mode == kBlendDarkerColor ? yBlend < yBase : yBlend > yBase) {
            for (int c = 0; c < channels; ++c)
                result[c] = blend[c];
        }
    } else {
        return;  // no operation for this mode
    }
    for (int c = 0; c < channels; ++c)
        base[c] = static_cast<uint8_t>(opacity >= 255 ? result[c] : MixToward8(base[c], result[c], opacity));
}

void BlendPixelGrey8(uint8_t* base, const uint8_t* blend, int32_t opacity, int32_t mode, const int32_t* amount)
{
    const int b = *base;
    const int s = *blend;
    int result;
    if (mode == kBlendDissolve) {
        if (FilterRand() % 100 < opacity * 100 / 255)
            *base = *blend;
        return;
    }
    if (mode == kBlendLinearBurn)
        return;
    if (IsSeparable8(mode))
        result = Separable8(mode, b, s, b, amount);
    else if (mode == kBlendHue || mode == kBlendSaturation || mode == kBlendColor)
        result = b;
    else if (mode == kBlendLuminosity)
        result = s;
    else if (mode == kBlendDarkerColor)
        result = std::min(b, s);
    else if (mode == kBlendLighterColor)
        result = std::max(b, s);
    else
        return;
    *base = static_cast<uint8_t>(opacity >= 255 ? result : MixToward8(b, result, opacity));
}

namespace {

// One mode over a run of bytes, every byte blended on its own (the mode's formula does not look at
// the other channels of the pixel). The mode is fixed for the run, so the loop vectorises.
template <int32_t kMode>
void BlendByteRun(uint8_t* base, const uint8_t* blend, int32_t count, int32_t opacity)
{
    if (opacity >= 255) {
#pragma omp simd
        for (int32_t i = 0; i < count; ++i)
            base[i] = static_cast<uint8_t>(Separable8(kMode, base[i], blend[i], 0, nullptr));
    } else {
#pragma omp simd
        for (int32_t i = 0; i < count; ++i)
            base[i] = static_cast<uint8_t>(
                MixToward8(base[i], Separable8(kMode, base[i], blend[i], 0, nullptr), opacity));
    }
}

}  // namespace

bool BlendBytes8(uint8_t* base, const uint8_t* blend, int32_t count, int32_t opacity, int32_t mode)
{
    switch (mode) {
    case kBlendScreen: BlendByteRun<kBlendScreen>(base, blend, count, opacity); return true;
    case kBlendMultiply: BlendByteRun<kBlendMultiply>(base, blend, count, opacity); return true;
    case kBlendOverlay: BlendByteRun<kBlendOverlay>(base, blend, count, opacity); return true;
    case kBlendDifference: BlendByteRun<kBlendDifference>(base, blend, count, opacity); return true;
    case kBlendDarken: BlendByteRun<kBlendDarken>(base, blend, count, opacity); return true;
    case kBlendLighten: BlendByteRun<kBlendLighten>(base, blend, count, opacity); return true;
    case kBlendHardLight: BlendByteRun<kBlendHardLight>(base, blend, count, opacity); return true;
    case kBlendExclusion: BlendByteRun<kBlendExclusion>(base, blend, count, opacity); return true;
    case kBlendVividLight: BlendByteRun<kBlendVividLight>(base, blend, count, opacity); return true;
    case kBlendPinLight: BlendByteRun<kBlendPinLight>(base, blend, count, opacity); return true;
    case kBlendLinearLight: BlendByteRun<kBlendLinearLight>(base, blend, count, opacity); return true;
    case kBlendHardMix: BlendByteRun<kBlendHardMix>(base, blend, count, opacity); return true;
    case kBlendSubtract: BlendByteRun<kBlendSubtract>(base, blend, count, opacity); return true;
    case kBlendDivide: BlendByteRun<kBlendDivide>(base, blend, count, opacity); return true;
    case kBlendLinearBurn: BlendByteRun<kBlendLinearBurn>(base, blend, count, opacity); return true;
    case kBlendLinearDodge: BlendByteRun<kBlendLinearDodge>(base, blend, count, opacity); return true;
    default: return false;
    }
}

void BlendPixelColor16(uint16_t* base, const uint16_t* blend, int32_t opacity, int32_t mode, int32_t channels)
{
    if (channels != 3 && channels != 4)
        return;
    if (mode == kBlendDissolve) {
        if (FilterRand() % 100 < opacity * 100 / 65535)
            std::copy(blend, blend + channels, base);
        return;
    }
    int result[4];
    for (int c = 0; c < channels; ++c)
        result[c] = base[c];
    if (IsSeparable16(mode)) {
        const int64_t sum = static_cast<int64_t>(base[0]) + base[1] + base[2];
        const double average = static_cast<double>(sum) / 196605.0;
        for (int c = 0; c < channels; ++c)
            result[c] = Separable16(mode, base[c], blend[c], sum / 3, average, false);
    } else if (mode == kBlendHue || mode == kBlendSaturation || mode == kBlendColor) {
        float bh, bs, bl, sh, ss, sl;
        RGBToHSL16(base[0], base[1], base[2], &bh, &bs, &bl);
        RGBToHSL16(blend[0], blend[1], blend[2], &sh, &ss, &sl);
        const float h = mode == kBlendSaturation ? bh : sh;
        const float s = mode == kBlendHue ? bs : ss;
        uint16_t r, g, b;
        HSLToRGB16(h, s, bl, &r, &g, &b);
        result[0] = r;
        result[1] = g;
        result[2] = b;
    } else if (mode == kBlendLuminosity) {
        const int d =
            static_cast<int>(Luminance(blend[0], blend[1], blend[2]) - Luminance(base[0], base[1], base[2]));
        for (int c = 0; c < 3; ++c)
            result[c] = Clamp(base[c] + d, 0, 65535);
    } else if (mode == kBlendDarkerColor || mode == kBlendLighterColor) {
        const int yBlend = Luma(blend[0], blend[1], blend[2]);
        const int yBase = Luma(base[0], base[1], base[2]);
        if (mode == kBlendDarkerColor ? yBlend < yBase : yBlend > yBase) {
            for (int c = 0; c < channels; ++c)
                result[c] = blend[c];
        }
    } else {
        return;
    }
    for (int c = 0; c < channels; ++c)
        base[c] = static_cast<uint16_t>(opacity >= 65535 ? result[c] : MixToward16(base[c], result[c], opacity));
}

void BlendPixelGrey16(uint16_t* base, const uint16_t* blend, int32_t opacity, int32_t mode)
{
    const int64_t b = *base;
    const int64_t s = *blend;
    int result;
    if (mode == kBlendDissolve) {
        if (FilterRand() % 100 < opacity * 100 / 65535)
            *base = *blend;
        return;
    }
    if (mode == kBlendLinearDodge)
        return;
    if (IsSeparable16(mode))
        result = Separable16(mode, b, s, b, b / 65535.0, true);
    else if (mode == kBlendHue || mode == kBlendSaturation || mode == kBlendColor)
        result = static_cast<int>(b);
    else if (mode == kBlendLuminosity)
        result = static_cast<int>(s);
    else if (mode == kBlendDarkerColor)
        result = static_cast<int>(std::min(b, s));
    else if (mode == kBlendLighterColor)
        result = static_cast<int>(std::max(b, s));
    else
        return;
    *base = static_cast<uint16_t>(opacity >= 65535 ? result : MixToward16(b, result, opacity));
}

// ---------------------------------------------------------------------------------------------
// alpha-aware blends

namespace {

// The quotients the 8-bit Normal divides by most: p / 65025 for every product p of a colour and an
// alpha, and a / 255 for every alpha, each the single-precision quotient the division gives.
struct Normal8Tables {
    float premultiplied[65026];
    float unit[256];
    Normal8Tables()
    {
        for (int p = 0; p <= 65025; ++p)
            premultiplied[p] = static_cast<float>(p) / 65025.0f;
        for (int a = 0; a < 256; ++a)
            unit[a] = static_cast<float>(a) / 255.0f;
    }
};
const Normal8Tables g_normal8;

// Channel traits of the Normal mode at 8 and 16 bits.
struct Normal8Traits {
    using Channel = uint8_t;
    static constexpr int kMax = 255;
    static int Move(int b, int s, int32_t opacity) { return MixToward8(b, s, opacity); }
    // alpha over the maximum
    static float Unit(int alpha) { return g_normal8.unit[alpha]; }
    // colour x alpha over the maximum squared
    static float Premultiply(int colour, int alpha) { return g_normal8.premultiplied[colour * alpha]; }
    static void Unpremultiply(Channel* dst, const float* colour, int alpha)
    {
        if (alpha == 0) {
            dst[0] = dst[1] = dst[2] = dst[3] = 0;
            return;
        }
        for (int c = 0; c < 3; ++c)
            dst[c] = static_cast<Channel>(RoundHalfEven(std::min(255.0f, colour[c] * 65025.0f / static_cast<float>(alpha))));
        dst[3] = static_cast<Channel>(alpha);
    }
};

struct Normal16Traits {
    using Channel = uint16_t;
    static constexpr int kMax = 65535;
    static int Move(int b, int s, int32_t opacity) { return MixToward16(b, s, opacity); }
    static float Unit(int alpha) { return static_cast<float>(alpha) / 65535.0f; }
    static float Premultiply(int colour, int alpha)
    {
        return static_cast<float>(static_cast<int64_t>(colour) * alpha) * 2.3283775e-10f;
    }
    static void Unpremultiply(Channel* dst, const float* colour, int alpha)
    {
        const float q = alpha != 0 ? 4294836224.0f / static_cast<float>(alpha) : 0.0f;
        for (int c = 0; c < 3; ++c)
            dst[c] = static_cast<Channel>(static_cast<int>(std::min(65535.0f, colour[c] * q + 0.5f)));
        dst[3] = static_cast<Channel>(alpha);
    }
};

template <class Traits>
void BlendPixelNormalT(typename Traits::Channel* dst, const typename Traits::Channel* src, int32_t opacity,
                       int32_t channels, int32_t alphaMode)
{
    constexpr int kMax = Traits::kMax;
    const bool full = opacity >= kMax;
    if (alphaMode == 1 && channels == 4) {
        if (dst[3] == kMax && src[3] == kMax) {
            // Both opaque: a plain mix that keeps the alpha at the maximum.
            for (int c = 0; c < 4; ++c)
                dst[c] = static_cast<typename Traits::Channel>(full ? src[c] : Traits::Move(dst[c], src[c], opacity));
            return;
        }
        const float as = Traits::Unit(src[3]);
        const float ad = Traits::Unit(dst[3]);
        float colour[3];
        float alpha;
        if (full) {
            for (int c = 0; c < 3; ++c)
                colour[c] = Traits::Premultiply(dst[c], dst[3]) * (1.0f - as) + Traits::Premultiply(src[c], src[3]);
            alpha = ad * (1.0f - as) + as;
        } else {
            const float op = static_cast<float>(opacity) / static_cast<float>(kMax);
            for (int c = 0; c < 3; ++c) {
                const float cd = Traits::Premultiply(dst[c], dst[3]);
                const float over = std::min(1.0f, cd * (1.0f - as) + Traits::Premultiply(src[c], src[3]));
                colour[c] = over * op + cd * (1.0f - op);
            }
            alpha = std::min(1.0f, ad * (1.0f - as) + as) * op + ad * (1.0f - op);
        }
        const int stored = static_cast<int>(std::min(static_cast<float>(kMax), alpha * static_cast<float>(kMax)));
        Traits::Unpremultiply(dst, colour, std::max(0, stored));
        return;
    }
    int first = 0;
    int last = channels;
    if (channels == 4 && alphaMode == 3)
        first = 3;
    else if (channels == 4 && (full ? alphaMode == 0 : alphaMode != 2))
        last = 3;
    for (int c = first; c < last; ++c)
        dst[c] = static_cast<typename Traits::Channel>(full ? src[c] : Traits::Move(dst[c], src[c], opacity));
}

// Source-over in a blend mode: the blend is worked out on the colour the source leaves over the
// destination and weighted by the two coverages.
template <class Channel, int kMax, class Blend>
void BlendSourceOver(Channel* dst, const Channel* src, int32_t opacity, Blend blend)
{
    const float as = static_cast<float>(src[3]) / static_cast<float>(kMax);
    const float ad = static_cast<float>(dst[3]) / static_cast<float>(kMax);
    const float op = static_cast<float>(opacity) / static_cast<float>(kMax);
    Channel k[3] = {dst[0], dst[1], dst[2]};
    Channel s[4];
    for (int c = 0; c < 4; ++c) {
        const Channel kept = static_cast<Channel>(static_cast<int>(static_cast<float>(dst[c]) * (1.0f - as)));
        s[c] = static_cast<Channel>(std::min(kMax, kept + src[c]));
    }
    blend(k, s);
    const float maxF = static_cast<float>(kMax);
    auto store = [maxF](float value) { return static_cast<Channel>(static_cast<int>(Clamp(value, 0.0f, maxF))); };
    const bool srcOpaque = src[3] == kMax;
    const bool dstOpaque = dst[3] == kMax;
    float alpha;
    if (srcOpaque && dstOpaque) {
        alpha = static_cast<float>(s[3]) * op + maxF * (1.0f - op);
        for (int c = 0; c < 3; ++c)
            dst[c] = k[c];
    } else {
        alpha = static_cast<float>(dst[3]) * (1.0f - op) + static_cast<float>(s[3]) * op;
        for (int c = 0; c < 3; ++c) {
            float value;
            if (srcOpaque)
                value = static_cast<float>(k[c]) * ad * as + static_cast<float>(s[c]) * (1.0f - ad) * as;
            else if (dstOpaque)
                value = static_cast<float>(k[c]) * ad * as + static_cast<float>(dst[c]) * (1.0f - as) * ad;
            else
                value = static_cast<float>(s[c]) * (1.0f - ad) * as + static_cast<float>(dst[c]) * (1.0f - as) * ad +
                        static_cast<float>(k[c]) * ad * as;
            dst[c] = store(value);
        }
    }
    dst[3] = store(alpha);
}

}  // namespace

void BlendPixelNormal8(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t channels, int32_t alphaMode)
{
    BlendPixelNormalT<Normal8Traits>(dst, src, opacity, channels, alphaMode);
}

void BlendNormalRun8(uint8_t* dst, const uint8_t* src, int32_t pixels, int32_t opacity, int32_t channels,
                     int32_t alphaMode)
{
    int32_t i = 0;
    if (channels == 4 && alphaMode == 1 && opacity >= 0 && opacity < 255 && ActiveIsa() == Isa::Avx2)
        i = BlendNormalOverRun8Avx2(dst, src, pixels, opacity);
    for (; i < pixels; ++i)
        BlendPixelNormalT<Normal8Traits>(dst + channels * i, src + channels * i, opacity, channels, alphaMode);
}

void BlendPixelNormal16(uint16_t* dst, const uint16_t* src, int32_t opacity, int32_t channels, int32_t alphaMode)
{
    BlendPixelNormalT<Normal16Traits>(dst, src, opacity, channels, alphaMode);
}

void BlendPixelChannels8(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t mode, int32_t channels,
                         int32_t alphaMode, const int32_t* amount, const uint8_t* backdrop, uint8_t* accumulated,
                         int32_t coverageLimit)
{
    if (channels == 1) {
        BlendPixelGrey8(dst, src, opacity, mode, amount);
    } else if (channels == 4 && alphaMode == 2) {
        BlendPixel8(dst, src, opacity, mode, 4, amount);
    } else if (channels == 4 && alphaMode == 1) {
        if (mode != kBlendNormal && backdrop != nullptr && accumulated != nullptr) {
            uint8_t out[4] = {dst[0], dst[1], dst[2], dst[3]};
            BlendPixelAccum8(out, src, backdrop, accumulated, opacity, coverageLimit, mode, channels, amount);
            std::copy(out, out + 4, dst);
            return;
        }
        BlendSourceOver<uint8_t, 255>(dst, src, opacity, [&](uint8_t* k, const uint8_t* s) {
            BlendPixel8(k, s, opacity, mode, 3, amount);
        });
    } else {
        BlendPixel8(dst, src, opacity, mode, 3, amount);
    }
}

void BlendPixelChannels16(uint16_t* dst, const uint16_t* src, int32_t opacity, int32_t mode, int32_t channels,
                          int32_t alphaMode, const int32_t* amount)
{
    if (channels == 1) {
        BlendPixelGrey16(dst, src, opacity, mode);
    } else if (channels == 4 && alphaMode == 2) {
        BlendPixelColor16(dst, src, opacity, mode, 4);
    } else if (channels == 4 && alphaMode == 1) {
        BlendSourceOver<uint16_t, 65535>(dst, src, opacity, [&](uint16_t* k, const uint16_t* s) {
            BlendPixelColor16(k, s, opacity, mode, 3);
        });
    } else {
        BlendPixelColor16(dst, src, opacity, mode, 3);
    }
}

void BlendPixel16(uint16_t* dst, const uint16_t* src, int32_t opacity, int32_t mode, int32_t alphaMode)
{
    if (mode == kBlendNormal)
        BlendPixelNormal16(dst, src, opacity, 4, alphaMode);
    else
        BlendPixelChannels16(dst, src, opacity, mode, 4, alphaMode, nullptr);
}

// ---------------------------------------------------------------------------------------------
// accumulating composite

namespace {

uint8_t RoundToByte(float value)
{
    return static_cast<uint8_t>(Clamp(RoundHalfEven(value), 0, 255));
}

uint8_t TruncateToByte(float value)
{
    return static_cast<uint8_t>(Clamp(static_cast<int>(value), 0, 255));
}

// The accumulating composite's blend of backdrop e and accumulated colour x, both in 0..1.
float BlendUnit(int32_t mode, float e, float x)
{
    switch (mode) {
    case kBlendScreen: return x + e - x * e;
    case kBlendMultiply: return x * e;
    case kBlendDodge: return x == 1.0f ? x : std::min(1.0f, e / (1.0f - x));
    case kBlendBurn: return x == 0.0f ? x : std::max(0.0f, 1.0f - (1.0f - e) / x);
    case kBlendOverlay: return e < 0.5f ? 2.0f * x * e : 2.0f * (x + e - x * e) - 1.0f;
    case kBlendDifference: return std::fabs(e - x);
    case kBlendDarken: return std::min(x, e);
    case kBlendLighten: return std::max(x, e);
    case kBlendHardLight: return x < 0.5f ? 2.0f * x * e : 2.0f * (x + e - x * e) - 1.0f;
    case kBlendSoftLight:
        return x >= 0.5f ? std::sqrt(e) * (2.0f * x - 1.0f) + (1.0f - x) * 2.0f * e
                         : x * e * (1.0f - 2.0f * x) + 2.0f * e * x;
    case kBlendExclusion: return x + e - 2.0f * x * e;
    case kBlendVividLight: {
        float value;
        if (e > 0.5f)
            value = e == 1.0f ? 1.0f : x / (1.0f - 2.0f * (e - 0.5f));
        else
            value = e == 0.0f ? 0.0f : 1.0f - (0.5f / e) * (1.0f - x);
        return Clamp(value, 0.0f, 1.0f);
    }
    case kBlendPinLight: return e >= 2.0f * x - 1.0f ? std::min(2.0f * x, e) : 2.0f * x - 1.0f;
    case kBlendLinearLight:
        return x > 0.5f ? std::min(1.0f, e + 2.0f * x - 1.0f) : std::max(0.0f, 2.0f * x + e - 1.0f);
    case kBlendHardMix: return static_cast<double>(x) >= 1.0 - static_cast<double>(e) ? 1.0f : 0.0f;
    case kBlendSubtract: return std::max(0.0f, e - x);
    case kBlendDivide: return std::min(1.0f, e * 1.0039215f / (x + 0.0039215f));
    case kBlendLinearDodge: return std::min(1.0f, x + e);
    default: return x;  // Normal and the modes that keep the accumulated colour as it is
    }
}

}  // namespace

void BlendPixelGreyNormalAccum8(uint8_t* dst, const uint8_t* src, int32_t maskValue, const uint8_t* backdrop,
                                uint8_t* accumulated, uint8_t* coverage, int32_t coverageLimit)
{
    if (coverageLimit > 100)
        return;
    if (coverageLimit == 100) {
        *dst = static_cast<uint8_t>(MixToward8(*dst, *src, maskValue));
        return;
    }
    const float limit = static_cast<float>(coverageLimit) / 100.0f;
    const float e = static_cast<float>(*backdrop);
    if (*coverage == 0)
        *accumulated = *backdrop;
    const float a = static_cast<float>(maskValue) / 255.0f;
    const float g = std::min(static_cast<float>(*coverage) / 255.0f + a, limit);
    const float f = static_cast<float>(*accumulated) / 255.0f * (1.0f - a) + static_cast<float>(*src) / 255.0f * a;
    *dst = RoundToByte((1.0f - g) * e + g * f * 255.0f);
    *accumulated = TruncateToByte(f * 255.0f);
    *coverage = TruncateToByte(g * 255.0f);
}

void BlendPixelGreyAccum8(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t mode,
                          const uint8_t* backdrop, uint8_t* accumulated, uint8_t* coverage, int32_t coverageLimit)
{
    if (mode < kBlendNormal || mode > kBlendLinearDodge || mode == kBlendLinearBurn)
        return;
    const float e = static_cast<float>(*backdrop) / 255.0f;
    const float s = static_cast<float>(*src) / 255.0f;
    const float fOld = *coverage == 0 ? e : static_cast<float>(*accumulated) / 255.0f;
    const float g = static_cast<float>(*coverage) / 255.0f;
    const float a = static_cast<float>(opacity) / 255.0f;
    const float limit = static_cast<float>(coverageLimit) / 100.0f;
    const float gNew = std::min(a + g, limit);
    const float f = (1.0f - a) * fOld + a * s;
    if (mode == kBlendDissolve) {
        const int n = FilterRand() % 100;
        *dst = RoundToByte(255.0f * (static_cast<float>(n) <= 100.0f * gNew - 1.0f ? f : e));
    } else {
        float r;
        if (mode == kBlendDarkerColor)
            r = std::min(s, e);
        else if (mode == kBlendLighterColor)
            r = std::max(s, e);
        else
            r = BlendUnit(mode, e, f);
        *dst = RoundToByte(((1.0f - gNew) * e + gNew * r) * 255.0f);
    }
    *accumulated = TruncateToByte(f * 255.0f);
    *coverage = TruncateToByte(gNew * 255.0f);
}

void BlendPixelNormalAccum8(uint8_t* dst, const uint8_t* src, int32_t opacity, int32_t channels,
                            const CompositeParams* params, const uint8_t* backdrop, uint8_t* accumulated)
{
    const int32_t alphaMode = params != nullptr ? params->alphaMode : 0;
    if (params == nullptr || backdrop == nullptr || accumulated == nullptr || channels != 4 || alphaMode != 1 ||
        params->coverageLimit >= 100) {
        BlendPixelNormal8(dst, src, opacity, channels, alphaMode);
        return;
    }
    const float limit = static_cast<float>(params->coverageLimit) / 100.0f;
    // The accumulated pixel: its coverage grows by the limit; its colour follows the source by the
    // same weight. The destination below is computed from the backdrop alone.
    const float oldCoverage = static_cast<float>(accumulated[3]) / 255.0f;
    for (int c = 0; c < 3; ++c) {
        const float value = static_cast<float>(accumulated[c]) / 255.0f * oldCoverage +
                            static_cast<float>(src[c]) / 255.0f * limit;
        accumulated[c] = RoundToByte(std::min(255.0f, std::min(1.0f, value) * 255.0f));
    }
    accumulated[3] = RoundToByte(std::min(255.0f, std::min(1.0f, oldCoverage + limit) * 255.0f));

    const float backdropAlpha = static_cast<float>(backdrop[3]) / 255.0f;
    const float v = std::min(255.0f, (backdropAlpha * (1.0f - limit) + limit) * 255.0f);
    float layer[4];
    for (int c = 0; c < 3; ++c) {
        float u = static_cast<float>(backdrop[c]) / 255.0f * backdropAlpha * (1.0f - limit) +
                  static_cast<float>(src[c]) / 255.0f * limit;
        if (v != 0.0f)
            u = std::min(255.0f, u * 255.0f);
        layer[c] = u;
    }
    layer[3] = v;
    const float w = static_cast<float>(opacity * src[3]) / 65025.0f;
    float premultiplied[4];
    for (int c = 0; c < 3; ++c)
        premultiplied[c] = std::min(1.0f, layer[c] / 255.0f) * w +
                           (1.0f - w) * (static_cast<float>(dst[c] * dst[3]) / 65025.0f);
    premultiplied[3] = std::min(1.0f, layer[3] / 255.0f) * w + (1.0f - w) * (static_cast<float>(dst[3]) / 255.0f);
    const int alpha = Clamp(static_cast<int>(std::min(255.0f, premultiplied[3] * 255.0f)), 0, 255);
    if (alpha == 0) {
        dst[0] = dst[1] = dst[2] = dst[3] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c)
        dst[c] = RoundToByte(std::min(255.0f, premultiplied[c] * 65025.0f / static_cast<float>(alpha)));
    dst[3] = static_cast<uint8_t>(std::min(alpha, RoundHalfEven(v)));
}

void BlendPixelAccum8(uint8_t* out, const uint8_t* src, const uint8_t* backdrop, uint8_t* accumulated,
                      int32_t opacity, int32_t coverageLimit, int32_t mode, int32_t channels, const int32_t* amount)
{
    if (mode < kBlendScreen || mode > kBlendLighterColor || channels != 4)
        return;
    float a = static_cast<float>(opacity * src[3]) / 65025.0f;
    if (mode == kBlendDodge || mode == kBlendBurn)
        a *= 0.99f;
    const float g = static_cast<float>(accumulated[3]) / 255.0f;
    float e[3], f[3];
    for (int c = 0; c < 3; ++c) {
        e[c] = static_cast<float>(backdrop[c]) / 255.0f;
        f[c] = static_cast<float>(accumulated[c]) / 255.0f;
    }
    if (accumulated[3] == 0) {
        switch (mode) {
        case kBlendMultiply:
        case kBlendDivide:
        case kBlendDarkerColor:
            f[0] = f[1] = f[2] = 1.0f;
            break;
        case kBlendOverlay: case kBlendDifference: case kBlendDarken: case kBlendLighten: case kBlendHardLight:
        case kBlendSoftLight: case kBlendLuminosity: case kBlendDissolve: case kBlendVividLight:
        case kBlendPinLight: case kBlendLinearLight: case kBlendHardMix:
            std::copy(e, e + 3, f);
            break;
        default:
            break;
        }
    }
    for (int c = 0; c < 3; ++c)
        f[c] = static_cast<float>(src[c]) / 255.0f * a + f[c] * (1.0f - a);
    const float gNew = std::min(g + a, static_cast<float>(coverageLimit) / 100.0f);
    const float t = std::min(gNew, 1.0f);

    float blended[3];
    bool mixed = true;  // Dissolve writes the chosen colour without the coverage mix
    if (mode == kBlendHue || mode == kBlendSaturation || mode == kBlendColor || mode == kBlendLuminosity) {
        float eh, es, el, fh, fs, fl;
        RGBToHSLScaled(e[2], e[1], e[0], 2.0f, &eh, &es, &el);
        RGBToHSLScaled(f[2], f[1], f[0], 2.0f, &fh, &fs, &fl);
        float h = eh, s = es, l = el;
        if (mode == kBlendHue) {
            h = fh;
        } else if (mode == kBlendSaturation) {
            s = fs;
        } else if (mode == kBlendColor) {
            h = fh;
            s = fs;
        } else {
            l = fl;
        }
        HSLToRGBUnit(h, s, l, &blended[2], &blended[1], &blended[0]);
    } else if (mode == kBlendDarkerColor || mode == kBlendLighterColor) {
        const float yf = (306.0f * f[2] + 601.0f * f[1] + 117.0f * f[0]) / 1024.0f;
        const float ye = (306.0f * e[2] + 601.0f * e[1] + 117.0f * e[0]) / 1024.0f;
        const bool takeAccumulated = mode == kBlendDarkerColor ? yf < ye : yf > ye;
        std::copy(takeAccumulated ? f : e, (takeAccumulated ? f : e) + 3, blended);
    } else if (mode == kBlendDissolve) {
        const int n = FilterRand() % 100;
        const bool takeAccumulated = static_cast<float>(n) <= 100.0f * gNew - 1.0f;
        std::copy(takeAccumulated ? f : e, (takeAccumulated ? f : e) + 3, blended);
        mixed = false;
    } else {
        for (int c = 0; c < 3; ++c)
            blended[c] = BlendUnit(mode, e[c], f[c]);
    }
    for (int c = 0; c < 3; ++c)
        out[c] = RoundToByte((mixed ? t * blended[c] + e[c] * (1.0f - t) : blended[c]) * 255.0f);
    out[3] = RoundToByte(std::min(255.0f, (t + static_cast<float>(backdrop[3]) / 255.0f) * 255.0f));
    for (int c = 0; c < 3; ++c)
        accumulated[c] = RoundToByte(f[c] * 255.0f);
    accumulated[3] = RoundToByte(gNew * 255.0f);
}
