#include "imaging/filters/HSL.h"

#include <algorithm>

#include "imaging/filters/FilterRows.h"
#include "imaging/filters/PixelBlend.h"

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
    const float* entry = table;
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x, entry += 3) {
            float h = entry[0];
            if (h != -1.0f) {
                h += dh;
                if (h < 0.0f)
                    h += 1.0f;
                else if (h > 1.0f)
                    h -= 1.0f;
            }
            const float s = std::clamp(entry[1] + ds, 0.0f, 1.0f);
            const float l = std::clamp(entry[2] + dl, 0.0f, 1.0f);
            if (bits == 24) {
                uint8_t* d = out[y] + 3 * static_cast<size_t>(x);
                HSLToRGB8(h, s, l, &d[2], &d[1], &d[0]);
            } else {
                uint16_t* d = reinterpret_cast<uint16_t*>(out[y]) + 4 * static_cast<size_t>(x);
                HSLToRGB16(h, s, l, &d[0], &d[1], &d[2]);
                d[3] = reinterpret_cast<const uint16_t*>(in[y])[4 * static_cast<size_t>(x) + 3];
            }
        }
        if (!ReportProgress(params, y, H))
            return false;
    }
    return true;
}
