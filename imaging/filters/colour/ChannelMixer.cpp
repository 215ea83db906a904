#include "imaging/filters/colour/ChannelMixer.h"


#include <algorithm>
#include <cmath>

#include "imaging/filters/framework/FilterRows.h"

CChannelMixer::CChannelMixer()
{
    m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatBGRA32, kPixelFormatRGBA64};
}

CDIBPtr CChannelMixer::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    return RunRecordBody<CChannelMixerParams>(*this, source, params, &Mix);
}

namespace {

// red, green, blue: sample indices within a pixel of step samples.
template <class Sample>
void MixRow(const Sample* s, Sample* d, int32_t width, int32_t step, int32_t red, int32_t blue, double wR,
            double wG, double wB, double offset, int32_t maximum)
{
    for (int32_t x = 0; x < width; ++x, s += step, d += step) {
        // Truncated, offset and held in range in double, so that no weight can overflow an integer.
        const double v = std::trunc((s[blue] * wB + s[red] * wR) + (s[1] * wG + 0.5)) + offset;
        const Sample grey = static_cast<Sample>(std::clamp(v, 0.0, static_cast<double>(maximum)));
        d[0] = d[1] = d[2] = grey;
        if (step == 4)
            d[3] = s[3];
    }
}

}  // namespace

bool CChannelMixer::Mix(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                        const CChannelMixerParams& params)
{
    const int32_t bits = source.bitCount;
    std::vector<uint8_t*> in, out;
    if ((bits != 24 && bits != 32 && bits != 64) || destination.bitCount != bits ||
        !CollectBodyRows(destination, source, out, in))
        return false;
    const bool deep = bits == 64;
    const int32_t maximum = deep ? 65535 : 255;
    const double offset = deep ? params.m_nConstant * 256.0 : params.m_nConstant;
    const double wR = params.m_nRed * 0.01;
    const double wG = params.m_nGreen * 0.01;
    const double wB = params.m_nBlue * 0.01;
    const int32_t step = bits == 24 ? 3 : 4;
    const int32_t W = source.width;
    const int32_t H = source.height;
    const RecordRowsProgress ask{params, ReportedRow::Index};
    return ParallelRows(0, H, RecordRows(ask), [&](int32_t y) {
               if (deep)
                   MixRow(reinterpret_cast<const uint16_t*>(in[y]), reinterpret_cast<uint16_t*>(out[y]), W, 4, 0, 2,
                          wR, wG, wB, offset, maximum);
               else
                   MixRow(in[y], out[y], W, step, 2, 0, wR, wG, wB, offset, maximum);
           }) == RowsEnd::Done;
}
