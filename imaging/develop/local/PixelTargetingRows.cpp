#include "imaging/develop/local/PixelTargetingRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/PixelFormat.h"
#include "imaging/develop/colour/AdvancedColorProcessor.h"
#include "imaging/develop/kernels/NearestRounding.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "imaging/filters/framework/FilterMath.h"
#include "platform/ParallelRows.h"

namespace {

struct SourcePixel {
    int32_t r, g, b;
    int32_t alpha;  // -1 without alpha
};

template <int32_t Format>
constexpr bool kSixteen = Format == kPixelFormatRGBA64 || Format == kPixelFormatGray16;

template <int32_t Format>
inline SourcePixel ReadPixel(const uint8_t* row, int32_t x)
{
    if constexpr (Format == kPixelFormatBGR24) {
        const uint8_t* p = row + 3 * static_cast<size_t>(x);
        return {p[2], p[1], p[0], -1};
    } else if constexpr (Format == kPixelFormatBGRA32) {
        const uint8_t* p = row + 4 * static_cast<size_t>(x);
        return {p[2], p[1], p[0], p[3]};
    } else if constexpr (Format == kPixelFormatGray8) {
        return {row[x], row[x], row[x], -1};
    } else if constexpr (Format == kPixelFormatRGBA64) {
        uint16_t p[4];
        std::memcpy(p, row + 8 * static_cast<size_t>(x), sizeof p);
        return {p[0], p[1], p[2], p[3]};
    } else {
        uint16_t v;
        std::memcpy(&v, row + 2 * static_cast<size_t>(x), sizeof v);
        return {v, v, v, -1};
    }
}

// The luminance step of the pass: trunc(0.11 B + 0.59 G + 0.3 R) in single precision.
inline int32_t Luminance(int32_t r, int32_t g, int32_t b)
{
    return static_cast<int32_t>(0.11f * static_cast<float>(b) + 0.59f * static_cast<float>(g) +
                                0.3f * static_cast<float>(r));
}

// Inside the rows' NearestRounding scope.
inline int32_t HueIndex(float hue)
{
    return std::clamp(RoundToNearestInScope(hue * 255.0f), 0, 255);
}

// The colour-wheel processor weighs a pixel without local adjustments.
const LocalAdjustmentWeights kNoWeights;

template <int32_t Format>
void FirstPassRow(const TargetingFirstPass& p, int32_t y)
{
    constexpr bool sixteen = kSixteen<Format>;
    const uint8_t* row = p.source(y);
    uint8_t* out = p.mask(y);
    const bool hsl = p.hueSectors != nullptr || p.skinTable != nullptr;
    for (int32_t x = 0; x < p.width; ++x) {
        if (IsTargetingCancelled(p.cancel))
            return;
        const SourcePixel px = ReadPixel<Format>(row, x);
        int32_t c = 255;
        float hue = -1.0f, saturation = 0.0f, lightness = 0.0f;
        if (hsl) {
            if constexpr (sixteen)
                RGBToHSL16(px.r, px.g, px.b, &hue, &saturation, &lightness);
            else
                RGBToHSL8(px.r, px.g, px.b, &hue, &saturation, &lightness);
        }
        if (p.wheel != nullptr) {
            // The processor works on 8-bit channels; 16-bit channels are divided by 255 and held.
            int32_t r = sixteen ? std::min(px.r / 255, 255) : px.r;
            int32_t g = sixteen ? std::min(px.g / 255, 255) : px.g;
            int32_t b = sixteen ? std::min(px.b / 255, 255) : px.b;
            if (p.wheelByTable)
                p.wheel->ProcessPixelByCLUT(r, g, b);
            else
                p.wheel->ProcessPixel(r, g, b, 0, 0, kNoWeights);
            c = (117 * b + 601 * g + 306 * r + 512) >> 10;
        } else if (p.hueSectors != nullptr && hue >= 0.0f) {
            c = p.hueSectors[HueIndex(hue)];
        }
        if (hsl && p.wheel == nullptr) {
            // Very dark, very light and weakly saturated pixels lose weight.
            double lightFactor, saturationFactor;
            if constexpr (sixteen) {
                const float l = lightness > 0.5f ? 1 - lightness : lightness;
                lightFactor = TargetingAttenuation(l);
                saturationFactor = saturation < 0.5f ? TargetingAttenuation(saturation)
                                                     : std::numeric_limits<double>::quiet_NaN();
            } else {
                const int32_t high = std::max(px.r, std::max(px.g, px.b));
                const int32_t low = std::min(px.r, std::min(px.g, px.b));
                lightFactor = p.lightnessFactor[static_cast<size_t>(high + low)];
                saturationFactor = p.saturationFactor[static_cast<size_t>(high) * 256 + low];
            }
            c = RoundToNearestInScope(c * lightFactor);
            if (saturationFactor == saturationFactor)
                c = RoundToNearestInScope(c * saturationFactor);
        }
        if (p.skinTable != nullptr && hue >= 0.0f) {
            const double v = c * static_cast<double>(p.skinTable[HueIndex(hue)]);
            if (p.skin >= 1)
                c = static_cast<int32_t>(v);
            else
                c = static_cast<int32_t>(c - v * std::abs(p.skin) * 0.00390625);
        }
        c = std::clamp(c, 0, 255);
        int32_t luma = Luminance(px.r, px.g, px.b);
        if constexpr (sixteen)
            luma /= 256;
        luma = std::clamp(luma, 0, 255);
        const int32_t limit = p.lumaCurve != nullptr ? p.lumaCurve[luma] : p.toneTable[luma];
        int32_t m = std::min(c, limit);
        if (px.alpha >= 0)
            m = static_cast<int32_t>(static_cast<uint32_t>(m) * static_cast<uint32_t>(px.alpha) / (sixteen ? 65535u : 255u));
        out[x] = static_cast<uint8_t>(std::clamp(m, 0, 255));
    }
}

template <int32_t Format>
bool RunFirstPass(const TargetingFirstPass& p)
{
    const RowsEnd end = ParallelRows(0, p.height, RowsOptions(), [&p](int32_t y) {
        if (IsTargetingCancelled(p.cancel))
            return true;
        if (p.source(y) == nullptr || p.mask(y) == nullptr)
            return false;
        const NearestRounding nearest;
        FirstPassRow<Format>(p, y);
        return true;
    });
    return end == RowsEnd::Done && !IsTargetingCancelled(p.cancel);
}

// The refinement's luminance of a source pixel in 8-bit units (16-bit channels by their high byte).
template <int32_t Format>
inline int32_t RefinementLuminance(const uint8_t* row, int32_t x)
{
    const SourcePixel px = ReadPixel<Format>(row, x);
    if constexpr (kSixteen<Format>)
        return Luminance(px.r >> 8, px.g >> 8, px.b >> 8);
    else
        return Luminance(px.r, px.g, px.b);
}

template <int32_t Format>
bool RunRefinement(const TargetingRefinement& p)
{
    const RowsEnd end = ParallelRows(0, p.height, RowsOptions(), [&p](int32_t y) {
        const uint8_t* row = p.source(y);
        uint8_t* mask = p.mask(y);
        const uint8_t* blurred = p.blurred(y);
        const uint8_t* edges = p.edges(y);
        if (row == nullptr || mask == nullptr || blurred == nullptr || edges == nullptr)
            return false;
        const NearestRounding nearest;
        for (int32_t x = 0; x < p.width; ++x) {
            const int32_t a = blurred[x];
            if (a < 1 || a > 254)
                continue;  // only the soft edge of the mask changes
            const int32_t m = mask[x];
            const int32_t b = edges[x];
            const int32_t luma = std::clamp(RefinementLuminance<Format>(row, x), 0, 255);
            const double k = 1.0 - m / 255.0;
            const double f = std::min(1.0, b * (2.0 / 255) * k + a / 255.0);
            const double refined = (p.curve[luma] * f + (1.0 - f) * m) * f * k + m * m / 255.0;
            mask[x] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(refined), 0, 255));
        }
        return true;
    });
    return end == RowsEnd::Done;
}

template <template <int32_t> class Run, class Pass>
bool ByFormat(const Pass& p)
{
    switch (p.format) {
    case kPixelFormatBGR24: return Run<kPixelFormatBGR24>::Go(p);
    case kPixelFormatBGRA32: return Run<kPixelFormatBGRA32>::Go(p);
    case kPixelFormatGray8: return Run<kPixelFormatGray8>::Go(p);
    case kPixelFormatRGBA64: return Run<kPixelFormatRGBA64>::Go(p);
    case kPixelFormatGray16: return Run<kPixelFormatGray16>::Go(p);
    default: return false;
    }
}

template <int32_t Format>
struct FirstPassOf {
    static bool Go(const TargetingFirstPass& p) { return RunFirstPass<Format>(p); }
};
template <int32_t Format>
struct RefinementOf {
    static bool Go(const TargetingRefinement& p) { return RunRefinement<Format>(p); }
};

}  // namespace

double TargetingAttenuation(double v)
{
    return 1.0 - 0.2 * std::pow(4.8, 1.04 - 2.6 * v);
}

bool MakeTargetingAttenuationTables(TargetingFirstPass& pass)
{
    try {
        pass.lightnessFactor.assign(511, 0.0);
        pass.saturationFactor.assign(256 * 256, std::numeric_limits<double>::quiet_NaN());
    } catch (const std::bad_alloc&) {
        pass.lightnessFactor.clear();
        pass.saturationFactor.clear();
        return false;
    }
    // The same lightness and saturation as the pass's conversion gives a pixel whose largest and
    // smallest channels are high and low, in the rows' rounding mode.
    const NearestRounding nearest;
    for (int32_t high = 0; high < 256; ++high) {
        for (int32_t low = 0; low <= high; ++low) {
            float hue, saturation, lightness;
            RGBToHSL8(high, low, low, &hue, &saturation, &lightness);
            const float l = lightness > 0.5f ? 1 - lightness : lightness;
            pass.lightnessFactor[static_cast<size_t>(high + low)] = TargetingAttenuation(l);
            if (saturation < 0.5f)
                pass.saturationFactor[static_cast<size_t>(high) * 256 + low] = TargetingAttenuation(saturation);
        }
    }
    return true;
}

bool RunTargetingFirstPass(const TargetingFirstPass& pass)
{
    return ByFormat<FirstPassOf>(pass);
}

bool RunTargetingRefinement(const TargetingRefinement& pass)
{
    return ByFormat<RefinementOf>(pass);
}
