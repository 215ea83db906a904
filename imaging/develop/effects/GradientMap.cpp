// The gradient map and its row pass.
#include "imaging/develop/effects/GradientMap.h"

#include <cstring>
#include <vector>

#include "core/CpuFeatures.h"
#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "imaging/develop/effects/GradientMapVector.h"
#include "platform/ParallelRows.h"

namespace {

struct Gradient {
    int32_t dark[3];   // red, green, blue
    int32_t light[3];
};

Gradient MakeGradient(const CGradientMapParams& params, int32_t scale)
{
    Gradient g;
    for (int c = 0; c < 3; ++c) {
        g.dark[c] = static_cast<int32_t>((params.m_clrDark >> (8 * c)) & 0xFF) * scale;
        g.light[c] = static_cast<int32_t>((params.m_clrLight >> (8 * c)) & 0xFF) * scale;
    }
    return g;
}

inline int32_t Mix(int32_t dark, int32_t light, double t, double l)
{
    return static_cast<int32_t>(dark * t + light * l);
}

// Rows of B, G, R bytes with `step` bytes a pixel; a fourth byte is left as copied.
void MapRow8(const uint8_t* in, uint8_t* out, int32_t width, int32_t step, const Gradient& g)
{
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = in + static_cast<size_t>(x) * step;
        uint8_t* q = out + static_cast<size_t>(x) * step;
        const double l = p[1] * 0.002313725490196078 + p[2] * 0.001176470588235294 + p[0] * 0.00043137254901960784;
        const double t = 1.0 - l;
        q[0] = static_cast<uint8_t>(Mix(g.dark[2], g.light[2], t, l));
        q[1] = static_cast<uint8_t>(Mix(g.dark[1], g.light[1], t, l));
        q[2] = static_cast<uint8_t>(Mix(g.dark[0], g.light[0], t, l));
        if (step == 4)
            q[3] = p[3];
    }
}

// Rows of R, G, B, A words.
void MapRow16(const uint16_t* in, uint16_t* out, int32_t width, const Gradient& g)
{
    for (int32_t x = 0; x < width; ++x) {
        const uint16_t* p = in + static_cast<size_t>(x) * 4;
        uint16_t* q = out + static_cast<size_t>(x) * 4;
        const double l = p[0] * 4.577706569008927e-6 + p[1] * 9.002822919050888e-6 + p[2] * 1.6784924086366063e-6;
        const double t = 1.0 - l;
        for (int c = 0; c < 3; ++c)
            q[c] = static_cast<uint16_t>(Mix(g.dark[c], g.light[c], t, l));
        q[3] = p[3];
    }
}

// The rows of result from source; false when nothing was written (no bitmap, another format, no
// lock). With whole rows the row padding is cleared too, and so is every row left out (by a
// cancel, or a row the bitmap cannot give).
bool MapRows(const CDIBPtr& result, const CDIBPtr& source, const CGradientMapParams& params, bool writeWholeRows)
{
    if (result.IsNull() || source.IsNull())
        return false;
    const int32_t format = source->GetFormat();
    if (format != kPixelFormatBGR24 && format != kPixelFormatBGRA32 && format != kPixelFormatRGBA64)
        return false;
    auto in = source->Lock(source);
    auto out = result->Lock(result);
    if (!in || !out)
        return false;
    const DIBRowPointerFunctor inRows = in->GetFunctor_GetRowPointer();
    const DIBRowPointerFunctor outRows = out->GetFunctor_GetRowPointer();
    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    const Gradient g = MakeGradient(params, format == kPixelFormatRGBA64 ? 255 : 1);
    const bool vector = ActiveIsa() == Isa::Avx2;
    const int32_t step = format == kPixelFormatRGBA64 ? 8 : format == kPixelFormatBGRA32 ? 4 : 3;
    const size_t used = static_cast<size_t>(width) * step;
    const size_t stride = out->stride;
    std::vector<uint8_t> written;
    if (writeWholeRows)
        written.assign(static_cast<size_t>(height), 0);

    const auto ask = [&](const RowsReport& report) {
        if (report.moment != RowsReport::Moment::Row || params.m_pfnProgress == nullptr)
            return true;
        return params.m_pfnProgress(params.m_pProgressContext, report.done, report.total) != 0;
    };
    RowsOptions options;
    options.progress = RowsProgress(ask);
    ParallelRows(0, height, options, [&](int32_t y) {
        const uint8_t* from = inRows(y);
        uint8_t* to = outRows(y);
        if (from == nullptr || to == nullptr)
            return;
        if (format == kPixelFormatRGBA64) {
            const uint16_t* a = reinterpret_cast<const uint16_t*>(from);
            uint16_t* b = reinterpret_cast<uint16_t*>(to);
            const int32_t x = vector ? GradientMapRow16Avx2(a, b, width, g.dark, g.light) : 0;
            MapRow16(a + 4 * static_cast<size_t>(x), b + 4 * static_cast<size_t>(x), width - x, g);
        } else {
            const int32_t x = vector ? GradientMapRow8Avx2(from, to, width, step, g.dark, g.light) : 0;
            MapRow8(from + static_cast<size_t>(x) * step, to + static_cast<size_t>(x) * step, width - x, step, g);
        }
        if (writeWholeRows) {
            std::memset(to + used, 0, stride - used);
            written[static_cast<size_t>(y)] = 1;
        }
    });
    if (writeWholeRows) {
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* to = outRows(y);
            if (written[static_cast<size_t>(y)] == 0 && to != nullptr)
                std::memset(to, 0, stride);
        }
    }
    return true;
}

}  // namespace

bool ApplyGradientMap(const CDIBPtr& result, const CDIBPtr& source, const CGradientMapParams& params)
{
    MapRows(result, source, params, false);
    return true;
}

CGradientMap::CGradientMap()
{
    m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatBGRA32, kPixelFormatRGBA64};
}

CDIBPtr CGradientMap::RunBasic(CDIBPtr& source, CFilterParams* filterParams)
{
    const CGradientMapParams* params = dynamic_cast<const CGradientMapParams*>(filterParams);
    if (params == nullptr || source.IsNull())
        return CDIBPtr();
    m_pInputDIB = source;
    CDIBPtr result = params->m_pTargetDIB;
    if (!result.IsNull()) {
        // The rows are written at the source's coordinates: a target of another shape would be
        // written past its rows.
        if (result->GetWidth() != source->GetWidth() || result->GetHeight() != source->GetHeight() ||
            result->GetBitCount() != source->GetBitCount())
            result.Reset();
    } else if (std::shared_ptr<CDIBFactory> factory = GetDIBFactory()) {
        // Every byte of a new bitmap is written below (rows a cancel leaves out are cleared), so it
        // needs no clearing first.
        factory->GetDIBForOverwrite(result, static_cast<uint32_t>(source->GetWidth()),
                                    static_cast<uint32_t>(source->GetHeight()), source->GetBitCount(),
                                    source->GetPaletteSize(), source->GetPalette());
        // A bitmap the map does not write (another format, no lock) is cleared as it always was.
        if (!result.IsNull() && !MapRows(result, source, *params, true) && !result->Clear())
            result.Reset();
        m_pInputDIB.Reset();
        return result;
    }
    if (!result.IsNull())
        ApplyGradientMap(result, source, *params);
    m_pInputDIB.Reset();
    return result;
}
