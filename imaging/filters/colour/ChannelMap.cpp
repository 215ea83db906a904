#include "imaging/filters/colour/ChannelMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "imaging/filters/composite/PixelBlend.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/framework/SharedFilterParams.h"
#include "imaging/filters/framework/SharedFilters.h"

CChannelMap::CChannelMap()
{
    m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatBGRA32};
}

int32_t CChannelMap::CanSplitIntoStrips(CFilterParams* params)
{
    const CChannelMapParams* map = dynamic_cast<const CChannelMapParams*>(params);
    return map == nullptr || map->m_nChannel != 16;
}

CDIBPtr CChannelMap::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CChannelMapParams* map = dynamic_cast<const CChannelMapParams*>(params);
    if (map == nullptr || source.IsNull())
        return CDIBPtr();
    if (map->m_nChannel == 16) {
        m_pInputDIB = source;
        CDIBPtr result;
        try {
            std::unique_ptr<CImageFilter> sobel = CreateSharedFilter(ESharedFilter::Sobel);
            if (sobel) {
                CSobelParams defaults;
                result = sobel->RunInStrips(source, &defaults);
            }
        } catch (const std::bad_alloc&) {
            // The edge filter or its record could not be made: no result.
            result.Reset();
        }
        ReleaseInput();
        return result;
    }
    CDIBPtr output = params->m_pTargetDIB;
    if (output.IsNull()) {
        output = MakeBitmap(source->GetWidth(), source->GetHeight(), source->GetBitCount());
        if (output.IsNull())
            return CDIBPtr();
    }
    return RunRecordBody<CChannelMapParams>(*this, source, params, &Map, output);
}

namespace {

inline uint8_t Byte(int32_t v)
{
    return static_cast<uint8_t>(v & 0xFF);
}

// The value of one pixel (blue, green, red bytes) for the channel.
int32_t ChannelValue(int32_t channel, int32_t B, int32_t G, int32_t R)
{
    switch (channel) {
    case 1:
        return R;
    case 2:
        return G;
    case 3:
        return B;
    case 4:
    case 5:
    case 6: {
        float h, s, l;
        RGBToHSL8(R, G, B, &h, &s, &l);
        // A grey pixel has no hue (-1): it maps to 0.
        const float v = channel == 4 ? (h < 0.0f ? 0.0f : h) : (channel == 5 ? s : l);
        return static_cast<int32_t>(v * 255.0f);
    }
    case 7:
    case 8:
    case 9: {
        const float r = static_cast<float>(R) * 0.003921569f;
        const float g = static_cast<float>(G) * 0.003921569f;
        const float b = static_cast<float>(B) * 0.003921569f;
        const float m = std::max(r, std::max(g, b));
        const float K = 1.0f - m;
        const float c = channel == 7 ? r : (channel == 8 ? g : b);
        return static_cast<int32_t>(((1.0f - c) - K) * m * 255.0f);
    }
    case 10:
        return std::min(B, std::min(G, R));
    default: {
        // L*a*b* of the sRGB pixel under D65.
        auto linear = [](int32_t v) {
            const float c = static_cast<float>(v) * 0.003921569f;
            return c > 0.04045f ? std::pow(c * 0.94786733f + 0.052132703f, 2.4f) : c * 0.07739938f;
        };
        const float r = linear(R), g = linear(G), b = linear(B);
        const float X = 0.43389064f * r + 0.37623495f * g + 0.18990606f * b;
        const float Y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        const float Z = 0.017725449f * r + 0.10947531f * g + 0.8729554f * b;
        auto f = [](float t) { return t > 0.008856453f ? std::pow(t, 0.33333334f) : 7.787038f * t + 0.13793103f; };
        const float fX = f(X), fY = f(Y), fZ = f(Z);
        const float L = 116.0f * fY - 16.0f;
        const int32_t a = static_cast<int32_t>(500.0f * (fX - fY));
        const int32_t bb = static_cast<int32_t>(200.0f * (fY - fZ));
        switch (channel) {
        case 11:
            return static_cast<int32_t>(L * 2.55f);
        case 12:
            return Byte(a + 128);
        case 13:
            return Byte(bb + 128);
        case 14:
            return Byte(2 * std::abs(a));
        default:
            return Byte(2 * std::abs(bb));
        }
    }
    }
}

}  // namespace

bool CChannelMap::Map(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                      const CChannelMapParams& params)
{
    const int32_t channel = params.m_nChannel;
    const int32_t bits = source.bitCount;
    if (channel < 1 || channel > 15 || (bits != 24 && bits != 32) || destination.bitCount != bits)
        return false;
    std::vector<uint8_t*> in, out;
    if (!CollectBodyRows(destination, source, out, in))
        return false;
    const int32_t W = source.width;
    const int32_t H = source.height;
    int32_t first = 0, last = H;
    if (!StripRows(params, H, first, last))
        return false;
    const int32_t step = bits / 8;
    for (int32_t y = first; y < last; ++y) {
        if (y % 10 == 0 && !ReportProgress(params, 0, 0))
            return false;
        const uint8_t* s = in[y];
        uint8_t* d = out[y];
        for (int32_t x = 0; x < W; ++x, s += step, d += step) {
            const uint8_t v = static_cast<uint8_t>(ChannelValue(channel, s[0], s[1], s[2]));
            d[0] = d[1] = d[2] = v;
            if (step == 4)
                d[3] = s[3];
        }
    }
    return true;
}
