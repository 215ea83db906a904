// The first pixel stage of a RAW run: the region of the mosaic copied out (or the whole source
// taken as it is), demosaiced by the processor's demosaic filter with the RAW description's
// pattern, sampling factors and channel gains, and marked as demosaiced so that a later call on
// the whole source passes it through.
#include <cmath>
#include <cstring>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "platform/ParallelRows.h"

namespace {

constexpr uint32_t kDemosaicedMark = 0x20;

// The region of the mosaic as a bitmap of its own (rows in image order, so storage row i of the
// copy is storage row source height - region.bottom + i of the source). Progress: from thread 0 on
// every 100th row, the stage's start as a percentage of 100; a 0 answer cancels (empty result).
CDIBPtr CopyRegion(const CDIBPtr& source, const RECT& region, const CFilterParams& params)
{
    const int32_t w = region.right - region.left;
    const int32_t h = region.bottom - region.top;
    const SIZE size = source->GetSize();
    if (w <= 0 || h <= 0 || region.left < 0 || region.top < 0 || region.right > size.cx || region.bottom > size.cy)
        return CDIBPtr();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();
    CDIBPtr copy;
    factory->GetDIBForOverwrite(copy, static_cast<uint32_t>(w), static_cast<uint32_t>(h), source->GetBitCount(), 0,
                                nullptr, false, source->GetCreateFlags());
    if (copy.IsNull())
        return CDIBPtr();
    auto from = source->Lock(source);
    auto to = copy->Lock(copy);
    if (!from || !to)
        return CDIBPtr();
    const DIBRowPointerFunctor sourceRows = from->GetFunctor_GetRowPointer();
    const DIBRowPointerFunctor copyRows = to->GetFunctor_GetRowPointer();
    const int32_t firstRow = size.cy - region.bottom;
    const size_t stride = to->stride;  // the copy's rows are written whole, padding included

    const int32_t percent = static_cast<int32_t>(std::lround(params.m_dProgressStart * 100.0));
    const auto ask = [&](const RowsReport& report) {
        if (report.moment != RowsReport::Moment::Row || params.m_pfnProgress == nullptr)
            return true;
        return params.m_pfnProgress(params.m_pProgressContext, percent, 100) != 0;
    };
    RowsOptions options;
    options.progress = RowsProgress(ask, 100);
    const RowsEnd end = ParallelRows(0, h, options, [&](int32_t i) {
        const uint8_t* in = sourceRows(firstRow + i);
        uint8_t* out = copyRows(i);
        if (in == nullptr || out == nullptr)
            return false;
        const size_t bytes = 8 * static_cast<size_t>(w);
        std::memcpy(out, in + 8 * static_cast<size_t>(region.left), bytes);
        if (stride > bytes)
            std::memset(out + bytes, 0, stride - bytes);
        return true;
    });
    if (end != RowsEnd::Done)
        return CDIBPtr();
    return copy;
}

}  // namespace

CDIBPtr CDevelopProcessor::ApplyDemosaicStage(CDIBPtr source, const RECT& region, CDevelopParams& params,
                                              int32_t wholeSource)
{
    if (wholeSource != 0 && !source.IsNull() && (source->GetCreateFlags() & kDemosaicedMark) != 0)
        return source;
    // The copy moves whole 64-bit pixels and the record divides by the vertical factor.
    const RAWImageInfo& info = m_Input.RawInfo;
    if (source.IsNull() || source->GetBitCount() != 64 || info.m_nVerticalFactor == 0 || !m_pDemosaic)
        return CDIBPtr();
    CDIBPtr input = wholeSource != 0 ? source : CopyRegion(source, region, params);
    if (input.IsNull())
        return CDIBPtr();

    CDemosaikParams record;
    record.m_bAutoConvertFormat = 0;
    record.m_nFirstRow = 0;
    record.m_nLastRow = input->GetHeight() / info.m_nVerticalFactor;
    record.m_pfnProgress = params.m_pfnProgress;
    record.m_pProgressContext = params.m_pProgressContext;
    record.m_dProgressStart = params.m_dProgressStart;
    record.m_dProgressEnd = params.m_dProgressEnd;
    record.m_nFilters = info.m_nCFAPattern;
    std::memcpy(record.m_aXTransPattern, info.m_aCFATable, sizeof record.m_aXTransPattern);
    record.m_nInputLayout = m_Input.DemosaicMethod;
    record.m_nQuality = 1;
    record.m_nRowFactor = info.m_nVerticalFactor;
    record.m_nColumnFactor = info.m_nHorizontalFactor;
    record.m_nColors = info.m_nColorPlanes;
    std::memcpy(record.m_adMultipliers, info.m_adChannelGains, sizeof record.m_adMultipliers);
    record.m_bBalanceChannels = 1;
    CDIBPtr result = m_pDemosaic->RunInStrips(input, &record);
    if (!result.IsNull())
        result->AddCreateFlags(kDemosaicedMark);
    return result;
}
