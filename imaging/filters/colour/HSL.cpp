#include "imaging/filters/colour/HSL.h"

#include <emmintrin.h>

#include <algorithm>

#include "core/CpuFeatures.h"
#include "imaging/filters/colour/HSLVector.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/composite/PixelBlend.h"

CHSL::CHSL()
{
    m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatRGBA64};
}

CDIBPtr CHSL::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    return RunRecordBody<CHSLParams>(*this, source, params,
                                     [this](const CDIBLockedBitsPointerAccess& to,
                                            const CDIBLockedBitsPointerAccess& from,
                                            const CHSLParams& record) { return Shift(to, from, record); });
}

bool CHSL::Shift(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                 const CHSLParams& params)
{
    const int32_t bits = source.bitCount;
    std::vector<uint8_t*> in, out;
    if ((bits != 24 && bits != 64) || destination.bitCount != bits || !CollectBodyRows(destination, source, out, in))
        return false;
    const float* table = GetHSLTableCache(params.m_pfnProgress, params.m_pProgressContext);
    if (table == nullptr)
        return false;
    const float dh = static_cast<float>(params.m_nHue) * 0.01f;
    const float ds = static_cast<float>(params.m_nSaturation) * 0.01f;
    const float dl = static_cast<float>(params.m_nLightness) * 0.01f;
    const int32_t W = source.width;
    const int32_t H = source.height;
    // A row goes through in blocks: the shifted entries into planes, four pixels at a time, then
    // converted and narrowed into the row.
    constexpr int32_t kBlock = 256;
    alignas(16) float hue[kBlock], saturation[kBlock], lightness[kBlock];
    alignas(16) int32_t red[kBlock], green[kBlock], blue[kBlock];
    const __m128 shiftH = _mm_set1_ps(dh), shiftS = _mm_set1_ps(ds), shiftL = _mm_set1_ps(dl);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), none = _mm_set1_ps(-1.0f);
    // std::clamp(v, 0, 1) as selects (a -0 stays -0, as it does there).
    auto clampUnit = [&](__m128 v) {
        const __m128 below = _mm_cmplt_ps(v, zero);
        const __m128 above = _mm_cmplt_ps(one, v);
        v = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, v));
        return _mm_andnot_ps(below, v);
    };
    // The AVX2 members take each row's groups of eight pixels, the blocks below the rest.
    const bool vector = ActiveIsa() == Isa::Avx2;
    const HSLShift shift{dh, ds, dl};
    const float* entry = table;
    for (int32_t y = 0; y < H; ++y) {
        int32_t done = 0;
        if (vector)
            done = bits == 24 ? ShiftRowToBGR8Avx2(entry, W, shift, out[y])
                              : ShiftRowToRGBA16Avx2(entry, W, shift, reinterpret_cast<const uint16_t*>(in[y]),
                                                     reinterpret_cast<uint16_t*>(out[y]));
        entry += static_cast<size_t>(done) * 3;
        for (int32_t x0 = done; x0 < W; x0 += kBlock) {
            const int32_t count = std::min(kBlock, W - x0);
            const int32_t padded = (count + 3) & ~3;
            for (int32_t i = 0; i < count; ++i, entry += 3) {
                hue[i] = entry[0];
                saturation[i] = entry[1];
                lightness[i] = entry[2];
            }
            for (int32_t i = count; i < padded; ++i) {
                hue[i] = -1.0f;
                saturation[i] = lightness[i] = 0.0f;
            }
            // A hue turns and wraps once round the circle unless the pixel has none.
            for (int32_t i = 0; i < padded; i += 4) {
                const __m128 h = _mm_load_ps(hue + i);
                __m128 t = _mm_add_ps(h, shiftH);
                const __m128 negative = _mm_cmplt_ps(t, zero);
                const __m128 over = _mm_cmpgt_ps(t, one);
                t = _mm_or_ps(_mm_and_ps(negative, _mm_add_ps(t, one)),
                              _mm_andnot_ps(negative, _mm_or_ps(_mm_and_ps(over, _mm_sub_ps(t, one)),
                                                                _mm_andnot_ps(over, t))));
                const __m128 keep = _mm_cmpeq_ps(h, none);
                _mm_store_ps(hue + i, _mm_or_ps(_mm_and_ps(keep, h), _mm_andnot_ps(keep, t)));
                _mm_store_ps(saturation + i, clampUnit(_mm_add_ps(_mm_load_ps(saturation + i), shiftS)));
                _mm_store_ps(lightness + i, clampUnit(_mm_add_ps(_mm_load_ps(lightness + i), shiftL)));
            }
            if (bits == 24) {
                HSLToRGBBlock(hue, saturation, lightness, count, 255.0f, red, green, blue);
                uint8_t* d = out[y] + 3 * static_cast<size_t>(x0);
                for (int32_t i = 0; i < count; ++i, d += 3) {
                    d[0] = static_cast<uint8_t>(blue[i]);
                    d[1] = static_cast<uint8_t>(green[i]);
                    d[2] = static_cast<uint8_t>(red[i]);
                }
            } else {
                HSLToRGBBlock(hue, saturation, lightness, count, 65535.0f, red, green, blue);
                uint16_t* d = reinterpret_cast<uint16_t*>(out[y]) + 4 * static_cast<size_t>(x0);
                const uint16_t* a = reinterpret_cast<const uint16_t*>(in[y]) + 4 * static_cast<size_t>(x0) + 3;
                for (int32_t i = 0; i < count; ++i, d += 4, a += 4) {
                    d[0] = static_cast<uint16_t>(red[i]);
                    d[1] = static_cast<uint16_t>(green[i]);
                    d[2] = static_cast<uint16_t>(blue[i]);
                    d[3] = *a;
                }
            }
        }
        if (!ReportProgress(params, y, H))
            return false;
    }
    return true;
}
