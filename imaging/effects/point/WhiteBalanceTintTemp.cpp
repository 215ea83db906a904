// The temperature-tint gains and the white-balance filter.
#include "imaging/effects/point/WhiteBalanceTintTemp.h"


#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "imaging/develop/colour/ColorTemperature.h"
#include "imaging/filters/framework/FilterRows.h"

namespace {

// Offsets beyond [-1, 1] would push the tint below 155 and the Kelvin curve past its table.
float HoldOffset(float v)
{
    if (!(v >= -1.0f))
        return -1.0f;
    return v > 1.0f ? 1.0f : v;
}

// (306 R + 601 G + 117 B) >> 10 of 8-bit channels; 1 instead of 0 so that it can divide.
int32_t IntegerLuma(int32_t r, int32_t g, int32_t b)
{
    const int32_t y = (306 * r + 601 * g + 117 * b) >> 10;
    return y == 0 ? 1 : y;
}

}  // namespace

WhiteBalanceGains CWhiteBalanceTintTemp::TempTintToChannelGains(float temperatureOffset, float tintOffset)
{
    if (temperatureOffset == 0.0f && tintOffset == 0.0f)
        return WhiteBalanceGains{1.0f, 1.0f, 1.0f};
    const float t = HoldOffset(temperatureOffset);
    const float n = HoldOffset(tintOffset);

    // Quadratic above the neutral 4990 K (up to 50000 K), linear below it (down to 1920 K).
    const int32_t kelvin =
        t > 0.0f ? 4990 - static_cast<int32_t>(-45010.0f * (t * t)) : 4990 - static_cast<int32_t>(-3070.0f * t);
    const uint32_t packed = CColorTemperature().TemperatureToRGB(kelvin);
    const int32_t tr = static_cast<int32_t>(packed & 0xFF);
    const int32_t tg = static_cast<int32_t>((packed >> 8) & 0xFF);
    const int32_t tb = static_cast<int32_t>((packed >> 16) & 0xFF);
    const int32_t yt = IntegerLuma(tr, tg, tb);

    // Positive tints take red and blue away (green cast), negative ones green (magenta cast).
    const int32_t m = static_cast<int32_t>(100.0f * n);
    const int32_t k = std::abs(m);
    int32_t nr = 255, ng = 255, nb = 255;
    if (m > 0) {
        nr = 255 - k;
        nb = 255 - k;
    } else if (m < 0) {
        nr = 255 - k / 2;
        ng = 255 - k;
    }
    const int32_t yn = IntegerLuma(nr, ng, nb);

    const double invN = 1.0 / yn;
    const double invT = 1.0 / yt;
    return WhiteBalanceGains{static_cast<float>((nr * invN) * (tr * invT)),
                             static_cast<float>((ng * invN) * (tg * invT)),
                             static_cast<float>((nb * invN) * (tb * invT))};
}

CWhiteBalanceTintTemp::CWhiteBalanceTintTemp() : m_pNeutralPreview(std::make_shared<CNeutralPixelPreview>())
{
    m_vSupportedFormats = {kPixelFormatBGRA32, kPixelFormatRGBA64};
}

CWhiteBalanceTintTemp::~CWhiteBalanceTintTemp() = default;

CDIBPtr CWhiteBalanceTintTemp::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CWhiteBalanceTintTempParams* record = dynamic_cast<const CWhiteBalanceTintTempParams*>(params);
    if (record == nullptr || source.IsNull())
        return CDIBPtr();
    // The pass writes these two layouts only; for any other the new bitmap would come back as it
    // was allocated.
    const int32_t format = source->GetFormat();
    if (format != kPixelFormatBGRA32 && format != kPixelFormatRGBA64)
        return CDIBPtr();
    m_pInputDIB = source;
    try {
        CDIBPtr output = MakeBitmap(source->GetWidth(), source->GetHeight(), source->GetBitCount());
        if (output.IsNull() || ApplyWhiteBalanceGains(output, source, *record) == 0)
            return CDIBPtr();
        return output;
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
}

namespace {

// c + (c / g - c) w in float, held to [0, maximum] and truncated.
inline int32_t Corrected(int32_t c, float gain, float weight, float maximum)
{
    const float v = static_cast<float>(c);
    const float corrected = v + (v / gain - v) * weight;
    if (!(corrected > 0.0f))
        return 0;
    return corrected >= maximum ? static_cast<int32_t>(maximum) : static_cast<int32_t>(corrected);
}

// The weight of a luma: (1 - L^8 scale) strength, the eighth power by three squarings in float;
// scale is the channel maximum to the power -8.
inline float HighlightWeight(int32_t luma, float scale, float strength)
{
    const float l = static_cast<float>(luma);
    const float l2 = l * l;
    const float l4 = l2 * l2;
    return (1.0f - l4 * l4 * scale) * strength;
}

// The neutral-map index of an 8-bit colour: 255 - trunc(255 s), s its HSL saturation.
inline int32_t NeutralIndex(int32_t r, int32_t g, int32_t b)
{
    const int32_t hi = std::max({r, g, b});
    const int32_t lo = std::min({r, g, b});
    if (hi == lo)
        return 255;
    int32_t d = hi + lo;
    if (static_cast<float>(d) / 510.0f > 0.5f)
        d = 510 - d;
    const float s = static_cast<float>(hi - lo) / static_cast<float>(d);
    return std::clamp(255 - static_cast<int32_t>(255.0f * s), 0, 255);
}

void BalanceRow32(const uint8_t* s, uint8_t* d, int32_t width, const WhiteBalanceGains& g, float strength,
                  const uint8_t* neutral)
{
    for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
        const int32_t luma = (117 * s[0] + 601 * s[1] + 306 * s[2] + 512) >> 10;
        const float w = HighlightWeight(luma, 5.593437e-20f, strength);
        const int32_t b = Corrected(s[0], g.blue, w, 255.0f);
        const int32_t gr = Corrected(s[1], g.green, w, 255.0f);
        const int32_t r = Corrected(s[2], g.red, w, 255.0f);
        if (neutral != nullptr) {
            const uint8_t v = neutral[NeutralIndex(r, gr, b)];
            d[0] = d[1] = d[2] = v;
        } else {
            d[0] = static_cast<uint8_t>(b);
            d[1] = static_cast<uint8_t>(gr);
            d[2] = static_cast<uint8_t>(r);
        }
        d[3] = s[3];
    }
}

void BalanceRow64(const uint16_t* s, uint16_t* d, int32_t width, const WhiteBalanceGains& g, float strength)
{
    for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
        const int32_t luma = (306 * s[0] + 601 * s[1] + 117 * s[2] + 512) >> 10;
        const float w = HighlightWeight(luma, 2.939095e-39f, strength);
        d[0] = static_cast<uint16_t>(Corrected(s[0], g.red, w, 65535.0f));
        d[1] = static_cast<uint16_t>(Corrected(s[1], g.green, w, 65535.0f));
        d[2] = static_cast<uint16_t>(Corrected(s[2], g.blue, w, 65535.0f));
        d[3] = s[3];
    }
}

}  // namespace

int32_t CWhiteBalanceTintTemp::ApplyWhiteBalanceGains(const CDIBPtr& output, const CDIBPtr& source,
                                                      const CWhiteBalanceTintTempParams& params)
{
    if (output.IsNull() || source.IsNull() || !m_pNeutralPreview)
        return 0;
    try {
        const WhiteBalanceGains gains = TempTintToChannelGains(params.m_fTemperatureOffset, params.m_fTintOffset);
        // Built here, before any thread reads it.
        const uint8_t* table = GetHighlightWeightLUT8(*m_pNeutralPreview);
        if (table == nullptr)
            return 0;
        auto from = source->Lock(source);
        auto to = output->Lock(output);
        std::vector<uint8_t*> in, out;
        if (!from || !to || from->format != to->format || !CollectBodyRows(*to, *from, out, in))
            return 0;
        const int32_t format = from->format;
        if (format != kPixelFormatBGRA32 && format != kPixelFormatRGBA64)
            return 0;
        const uint8_t* neutral = params.m_bNeutralPreview != 0 ? table : nullptr;
        const float strength = params.m_fStrength;
        const int32_t W = from->width;
        const int32_t H = from->height;
        // The calling thread reports (row, height); a 0 answer stops every thread at its next row.
        const RecordRowsProgress ask{params, ReportedRow::Index};
        return ParallelRows(0, H, RecordRows(ask), [&](int32_t y) {
                   if (format == kPixelFormatBGRA32)
                       BalanceRow32(in[y], out[y], W, gains, strength, neutral);
                   else
                       BalanceRow64(reinterpret_cast<const uint16_t*>(in[y]), reinterpret_cast<uint16_t*>(out[y]), W,
                                    gains, strength);
               }) == RowsEnd::Done
                   ? 1
                   : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
