#include "imaging/filters/colour/SplitTone.h"


#include <algorithm>
#include <cmath>

#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/composite/PixelBlend.h"

CSplitTone::CSplitTone()
{
    m_vSupportedFormats = {kPixelFormatRGBA64, kPixelFormatBGR24};
}

CDIBPtr CSplitTone::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CSplitToneParams* tone = dynamic_cast<const CSplitToneParams*>(params);
    if (tone == nullptr || source.IsNull())
        return CDIBPtr();
    if (tone->m_nShadowAmount == 0 && tone->m_nHighlightAmount == 0)
        return source;
    return RunRecordBody<CSplitToneParams>(*this, source, params, &Tone);
}

std::vector<double> CSplitTone::ShadowWeights(int32_t balance, int32_t maximum)
{
    const float t = static_cast<float>(balance) + 50.0f;
    const float d = t >= 50.0f ? t - 50.0f : 50.0f - t;
    const double pivot = static_cast<double>(d * 0.02f) * 0.75 + 0.25;
    std::vector<double> w(static_cast<size_t>(maximum) + 1);
    const double step = 1.0 / maximum;
    for (int32_t i = 0; i <= maximum; ++i) {
        const double x = i * step;
        w[i] = x >= pivot ? std::pow(2.718281828459045, (x - pivot) * (x - pivot) * -10.716735253772292) : 1.0;
    }
    // From balance 0 on, the highlights take the weight the shadows had at the mirrored lightness.
    if (t >= 50.0f) {
        std::vector<double> mirrored(w.size());
        for (int32_t j = 0; j <= maximum; ++j)
            mirrored[j] = 1.0 - w[maximum - j];
        w.swap(mirrored);
    }
    return w;
}

namespace {

struct Tints {
    std::vector<float> shadow;  // per lightness step: the channels in the pixel's memory order
    std::vector<float> highlight;
};

template <class Sample>
void ToneRow(const Sample* s, Sample* d, int32_t width, int32_t step, int32_t maximum, float lightScale,
             const std::vector<double>& weights, const Tints& tints, float aS, float aH)
{
    for (int32_t x = 0; x < width; ++x, s += step, d += step) {
        const int32_t high = std::max<int32_t>(s[0], std::max<int32_t>(s[1], s[2]));
        const int32_t low = std::min<int32_t>(s[0], std::min<int32_t>(s[1], s[2]));
        const float l = static_cast<float>(high + low) * lightScale;
        const int32_t idx = std::clamp(RoundHalfEven(static_cast<float>(maximum) * l), 0, maximum);
        const double ws = weights[idx];
        const float* tS = &tints.shadow[static_cast<size_t>(idx) * 3];
        const float* tH = &tints.highlight[static_cast<size_t>(idx) * 3];
        for (int32_t c = 0; c < 3; ++c) {
            const float value = static_cast<float>(s[c]);
            const float sh = tS[c] * aS + value * (1.0f - aS);
            const float hi = tH[c] * aH + value * (1.0f - aH);
            const float mixed = static_cast<float>(hi * (1.0 - ws) + sh * ws);
            // Amounts beyond 133 push the mix past the channel range: it is held there.
            d[c] = static_cast<Sample>(std::clamp(RoundHalfEven(mixed), 0, maximum));
        }
        if (step == 4)
            d[3] = s[3];
    }
}

}  // namespace

bool CSplitTone::Tone(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                      const CSplitToneParams& params)
{
    const int32_t bits = source.bitCount;
    std::vector<uint8_t*> in, out;
    if ((bits != 24 && bits != 64) || destination.bitCount != bits || !CollectBodyRows(destination, source, out, in))
        return false;
    const bool deep = bits == 64;
    const int32_t M = deep ? 65535 : 255;
    const float aS = static_cast<float>(params.m_nShadowAmount) * 0.0075f;
    const float aH = static_cast<float>(params.m_nHighlightAmount) * 0.0075f;
    const std::vector<double> weights = ShadowWeights(params.m_nBalance, M);

    // Tints of full saturation at every lightness step.
    Tints tints;
    tints.shadow.resize(static_cast<size_t>(M + 1) * 3);
    tints.highlight.resize(tints.shadow.size());
    const float shadowHue = static_cast<float>(params.m_nShadowHue) * 0.0027777778f;
    const float highlightHue = static_cast<float>(params.m_nHighlightHue) * 0.0027777778f;
    for (int32_t i = 0; i <= M; ++i) {
        const float L = static_cast<float>(i) / static_cast<float>(M);
        float* ts = &tints.shadow[static_cast<size_t>(i) * 3];
        float* th = &tints.highlight[static_cast<size_t>(i) * 3];
        if (deep) {
            uint16_t r, g, b;
            HSLToRGB16(shadowHue, 1.0f, L, &r, &g, &b);
            ts[0] = r, ts[1] = g, ts[2] = b;
            HSLToRGB16(highlightHue, 1.0f, L, &r, &g, &b);
            th[0] = r, th[1] = g, th[2] = b;
        } else {
            uint8_t r, g, b;
            HSLToRGB8(shadowHue, 1.0f, L, &r, &g, &b);
            ts[0] = b, ts[1] = g, ts[2] = r;
            HSLToRGB8(highlightHue, 1.0f, L, &r, &g, &b);
            th[0] = b, th[1] = g, th[2] = r;
        }
    }

    const int32_t W = source.width;
    const int32_t H = source.height;
    const RecordRowsProgress ask{params};
    return ParallelRows(0, H, RecordRows(ask), [&](int32_t y) {
               if (deep)
                   ToneRow(reinterpret_cast<const uint16_t*>(in[y]), reinterpret_cast<uint16_t*>(out[y]), W, 4, M,
                           7.629511e-6f, weights, tints, aS, aH);
               else
                   ToneRow(in[y], out[y], W, 3, M, 0.0019607844f, weights, tints, aS, aH);
           }) == RowsEnd::Done;
}
