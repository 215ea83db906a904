#include "imaging/filters/colour/Gamma.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/filters/framework/FilterRows.h"
#include "platform/ParallelRows.h"

using FilterParamsCompare::Same;

bool CGammaParams::HasSameFields(const CGammaParams& o) const
{
    return Same(m_dGamma, o.m_dGamma) && Same(m_vecPalette, o.m_vecPalette);
}

CGamma::CGamma()
{
    m_vSupportedFormats = {kPixelFormatGray1,    kPixelFormatPalette1, kPixelFormatGray4, kPixelFormatPalette4,
                           kPixelFormatGray8,    kPixelFormatPalette8, kPixelFormatRGB555, kPixelFormatBGR24};
}

CDIBPtr CGamma::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    CGammaParams* gamma = dynamic_cast<CGammaParams*>(params);
    if (gamma == nullptr || source.IsNull())
        return CDIBPtr();
    if (gamma->m_bInPlace == 0)
        return RunPixelBody(*this, source, CDIBPtr(),
                            [&](const CDIBLockedBitsPointerAccess& to, const CDIBLockedBitsPointerAccess& from) {
                                return Correct(to, from, *gamma);
                            });
    // In place: one lock of the source serves as both sides, and the source is the result.
    m_pInputDIB = source;
    CDIBPtr result;
    try {
        auto access = source->Lock(source);
        if (access && Correct(*access, *access, *gamma))
            result = source;
    } catch (const std::bad_alloc&) {
        result.Reset();
    }
    ReleaseInput();
    return result;
}

bool CGamma::Correct(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                     CGammaParams& params)
{
    if (source.bits == nullptr || destination.bits == nullptr)
        return false;
    if (destination.width != source.width || destination.height != source.height ||
        destination.bitCount != source.bitCount)
        return false;
    GammaTable table;
    BuildGammaTable(table, params.m_dGamma);
    const int32_t W = source.width;
    const int32_t H = source.height;
    const size_t stride = (static_cast<size_t>(source.bitCount) * static_cast<uint32_t>(W) + 31) / 32 * 4;
    switch (source.bitCount) {
    // Each value is looked up on its own, so the rows can go to threads in any order; in place
    // (the same bits on both sides) each byte is read before it is written.
    case 24:
        return ParallelRows(0, H, RowsOptions(), [&](int32_t y) {
                   const uint8_t* s = source.bits + y * stride;
                   uint8_t* d = destination.bits + y * stride;
                   for (int32_t i = 0; i < 3 * W; ++i)
                       d[i] = table.table8[s[i]];
               }) == RowsEnd::Done;
    case 16:
        return ParallelRows(0, H, RowsOptions(), [&](int32_t y) {
                   const uint16_t* s = reinterpret_cast<const uint16_t*>(source.bits + y * stride);
                   uint16_t* d = reinterpret_cast<uint16_t*>(destination.bits + y * stride);
                   for (int32_t x = 0; x < W; ++x) {
                       const uint32_t p = s[x];
                       d[x] = static_cast<uint16_t>((table.table5[(p >> 10) & 31] << 10) |
                                                    (table.table5[(p >> 5) & 31] << 5) | table.table5[p & 31]);
                   }
               }) == RowsEnd::Done;
    case 1:
    case 4:
    case 8: {
        // The indices stay; only the colours behind them change.
        if (params.m_vecPalette.empty())
            return false;
        for (RGBQUAD& entry : params.m_vecPalette) {
            entry.rgbBlue = table.table8[entry.rgbBlue];
            entry.rgbGreen = table.table8[entry.rgbGreen];
            entry.rgbRed = table.table8[entry.rgbRed];
        }
        if (destination.bits != source.bits && H > 0)
            std::memcpy(destination.bits, source.bits, static_cast<size_t>(H) * stride);
        if (destination.palette != nullptr) {
            const size_t n = std::min<size_t>(destination.paletteEntries, params.m_vecPalette.size());
            for (size_t i = 0; i < n; ++i)
                destination.palette[i] = params.m_vecPalette[i];
        }
        return true;
    }
    default:
        return false;
    }
}
