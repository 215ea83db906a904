#include "imaging/filters/colour/Threshold.h"

#include <omp.h>

#include <algorithm>

#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"

CThreshold::CThreshold()
{
    m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatBGRA32, kPixelFormatGray8};
}

CDIBPtr CThreshold::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    if (source.IsNull() || dynamic_cast<const CThresholdParams*>(params) == nullptr)
        return CDIBPtr();
    // No palette entries: an 8-bit result has the grey ramp.
    CDIBPtr output = MakeBitmap(source->GetWidth(), source->GetHeight(), source->GetBitCount());
    if (output.IsNull())
        return CDIBPtr();
    return RunRecordBody<CThresholdParams>(*this, source, params, &Threshold, output);
}

bool CThreshold::Threshold(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                           const CThresholdParams& params)
{
    const int32_t format = source.format;
    if (format != kPixelFormatBGR24 && format != kPixelFormatBGRA32 && format != kPixelFormatGray8)
        return false;
    std::vector<uint8_t*> in, out;
    if (destination.bitCount != source.bitCount || !CollectBodyRows(destination, source, out, in))
        return false;
    const int32_t W = source.width;
    const int32_t H = source.height;

    const int32_t low = static_cast<int32_t>(params.m_dProgressStart * 100.0);
    const int32_t high = static_cast<int32_t>(params.m_dProgressEnd * 100.0);
    const int32_t span = high - low;
    // An image with fewer rows than threads still reports: every thread has at least one row.
    const int32_t rowsPerThread = std::max(1, H / std::max(1, omp_get_max_threads()));
    const int32_t limit = params.m_nThreshold;
    const bool keep = params.m_bKeepColor != 0;
    const int32_t step = format == kPixelFormatGray8 ? 1 : (format == kPixelFormatBGR24 ? 3 : 4);
    // Asked before the first row, at every tenth row of the calling thread and after the last;
    // each call reports low + q, q growing with the calls made before it.
    int32_t calls = 0;
    const auto ask = [&](const RowsReport&) {
        const int32_t q = RoundHalfEven(static_cast<float>(static_cast<double>(calls) / rowsPerThread * span));
        ++calls;
        return ReportProgress(params, low + q, 100);
    };
    RowsOptions options;
    if (params.m_pfnProgress != nullptr)
        options.progress = RowsProgress(ask, 10);
    return ParallelRows(0, H, options, [&](int32_t y) {
               const uint8_t* s = in[y];
               uint8_t* d = out[y];
               if (step == 1) {
                   for (int32_t x = 0; x < W; ++x)
                       d[x] = s[x] <= limit ? 0 : (keep ? s[x] : 255);
               } else {
                   for (int32_t x = 0; x < W; ++x, s += step, d += step) {
                       const int32_t b = (s[0] + s[1] + s[2]) / 3;
                       for (int32_t c = 0; c < 3; ++c)
                           d[c] = b <= limit ? 0 : (keep ? s[c] : 255);
                       if (step == 4)
                           d[3] = s[3];
                   }
               }
           }) == RowsEnd::Done;
}
