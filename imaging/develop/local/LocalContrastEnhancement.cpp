#include "imaging/develop/local/LocalContrastEnhancement.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "imaging/develop/local/LocalLevels.h"
#include "imaging/develop/settings/DevelopTuning.h"
#include "imaging/develop/tone/LCELightCurve.h"
#include "imaging/filters/framework/FilterRows.h"
#include "platform/ParallelRows.h"

using FilterParamsCompare::Same;

bool CLocalContrastEnhancementParams::HasSameFields(const CLocalContrastEnhancementParams& o) const
{
    return Same(m_vBrightenCurve, o.m_vBrightenCurve) && Same(m_vDarkenCurve, o.m_vDarkenCurve) &&
           Same(m_nWhiteRadius, o.m_nWhiteRadius) && Same(m_nBlackRadius, o.m_nBlackRadius) &&
           Same(m_nColorMix, o.m_nColorMix) && Same(m_bLogTone, o.m_bLogTone) && Same(m_bSineTone, o.m_bSineTone) &&
           Same(m_bToneSpace, o.m_bToneSpace) && Same(m_nTwoPlane, o.m_nTwoPlane) &&
           Same(m_bScaleDarkening, o.m_bScaleDarkening) && Same(m_nKernel, o.m_nKernel) &&
           Same(m_nLogContrast, o.m_nLogContrast) && Same(m_nSCurve, o.m_nSCurve) &&
           Same(m_bShowClipping, o.m_bShowClipping) && Same(m_rcRegion, o.m_rcRegion) &&
           Same(m_bNormalizeMaps, o.m_bNormalizeMaps);
}

namespace {

constexpr wchar_t kSection[] = L"LocalLevels";
constexpr DevelopTuningKey kDebug{L"Debug", 0, -0x7fffffff - 1, 0x7fffffff};
// The pixel pass asks its callback after every hundredth row of the calling thread.
constexpr int32_t kReportEveryRows = 100;
constexpr double kPi = 3.14159265358979323846;

// The tuning key of a clipping side, whose default depends on how the maps were made.
int32_t ReadClippingType(const wchar_t* name, int32_t defaultValue)
{
    const DevelopTuningKey key{name, defaultValue, -0x7fffffff - 1, 0x7fffffff};
    return ReadDevelopTuningValue(kSection, key);
}

// Both maps' bits, locked; null bits when a map cannot be locked.
struct LockedMaps {
    LockedMaps(const CDIBPtr& black, const CDIBPtr& white)
    {
        if (!black.IsNull())
            blackAccess = black->Lock(black);
        if (!white.IsNull())
            whiteAccess = white->Lock(white);
        if (blackAccess && whiteAccess && blackAccess->bits != nullptr && whiteAccess->bits != nullptr) {
            blackBits = blackAccess->bits;
            whiteBits = whiteAccess->bits;
            stride = blackAccess->stride;
        }
    }
    std::optional<CDIBLockedBitsPointerAccess> blackAccess;
    std::optional<CDIBLockedBitsPointerAccess> whiteAccess;
    uint8_t* blackBits = nullptr;
    uint8_t* whiteBits = nullptr;
    uint32_t stride = 0;
};

// Stretches a map's levels lo .. hi over 0 .. 255 (a constant map becomes 128).
void RemapLevels(const CDIBLockedBitsPointerAccess& map, int32_t lo, int32_t hi)
{
    uint8_t table[256];
    for (int32_t i = 0; i < 256; ++i) {
        table[i] = hi == lo ? 128 : static_cast<uint8_t>(std::clamp((i - lo) * 255 / (hi - lo), 0, 255));
    }
    for (int32_t y = 0; y < map.height; ++y) {
        uint8_t* row = map.bits + static_cast<size_t>(y) * map.stride;
        for (int32_t x = 0; x < map.width; ++x)
            row[x] = table[row[x]];
    }
}

void LevelRange(const CDIBLockedBitsPointerAccess& map, int32_t& lo, int32_t& hi)
{
    lo = 255;
    hi = 0;
    for (int32_t y = 0; y < map.height; ++y) {
        const uint8_t* row = map.bits + static_cast<size_t>(y) * map.stride;
        for (int32_t x = 0; x < map.width; ++x) {
            lo = std::min<int32_t>(lo, row[x]);
            hi = std::max<int32_t>(hi, row[x]);
        }
    }
}

inline int32_t Luminance(int32_t r, int32_t g, int32_t b)
{
    return (306 * r + 601 * g + 117 * b + 512) >> 10;
}

// A value held to 0 .. top, then truncated.
inline int32_t HoldAndTruncate(double value, int32_t top)
{
    if (!(value > 0.0))
        return 0;
    if (value >= top)
        return top;
    return static_cast<int32_t>(value);
}

// Everything the pixel pass computes once per run.
struct PassTables {
    int32_t top = 255;  // M
    bool deep = false;  // 16-bit channels
    const double* brighten = nullptr;
    const double* darken = nullptr;
    int32_t colourMix = 100;
    double mix = 1.0;  // a
    double darkening[256] = {};   // D
    double ownSplit[256] = {};    // a D
    double restSplit[256] = {};   // D - a D
    bool darkeningActive = false;
    bool scaleDarkening = false;
    std::vector<uint16_t> logContrast;  // empty when off
    std::vector<uint16_t> sCurve;
    std::vector<uint16_t> extraTone;
    std::unique_ptr<float[]> tone;  // 256 x 256, row = white level

    // The extra tone curve blended in by the brighten gain; held to 0 .. M.
    int32_t ExtraTone(int32_t v, double gain) const
    {
        if (extraTone.empty())
            return v;
        const double f = std::min(gain - 1.0, 1.0);
        return HoldAndTruncate(extraTone[v] * f + v * (1.0 - f) + 0.5, top);
    }
    int32_t FinalCurves(int32_t v) const
    {
        if (!logContrast.empty())
            v = logContrast[v];
        if (!sCurve.empty())
            v = sCurve[v];
        return v;
    }
    // Level form for 8-bit channels, ratio form (times the sample) for 16-bit ones.
    double Tone(int32_t white, int32_t sample) const
    {
        if (deep)
            return static_cast<double>(tone[static_cast<size_t>(white) * 256 + (sample >> 8)] * sample);
        return tone[static_cast<size_t>(white) * 256 + sample];
    }
};

// The clip rule of colour channels.
inline int32_t ClipChannel(double v, int32_t top, bool& low, bool& high)
{
    if (v <= -0.5) {
        low = true;
        return 0;
    }
    if (v >= top + 0.5) {
        high = true;
        return top;
    }
    return static_cast<int32_t>(v + 0.5);
}

int32_t GreyPixel(const PassTables& t, int32_t s, int32_t white, int32_t black)
{
    const double A = t.brighten[white];
    const double B = t.darken[black];
    int32_t v;
    if (t.tone) {
        v = HoldAndTruncate(t.Tone(white, s) * B + (1.0 - B) * t.top + 0.5, t.top);
    } else {
        const double offset = t.darkening[black] * (t.scaleDarkening ? A : 1.0);
        v = HoldAndTruncate(s * A * B - offset + 0.5, t.top);
        v = t.ExtraTone(v, A);
    }
    return t.FinalCurves(v);
}

// One colour pixel: rgb in and out (R, G, B), with the luminance histogram's level of 64-bit
// pixels.
void ColourPixel(const PassTables& t, const int32_t (&in)[3], int32_t white, int32_t black, bool showClipping,
                 int32_t (&out)[3], double& histogramLevel)
{
    const double A = t.brighten[white];
    const double B = t.darken[black];
    const double D = t.darkening[black];
    const int32_t Y = Luminance(in[0], in[1], in[2]);
    bool low[3] = {false, false, false};
    bool high[3] = {false, false, false};
    double values[3];
    if (t.tone) {
        for (int c = 0; c < 3; ++c)
            values[c] = t.Tone(white, in[c]) * B + (1.0 - B) * t.top;
        histogramLevel = 0.0;
    } else {
        const double g = A * B;
        const double Yg = Y * g;
        const double a = t.mix;
        for (int c = 0; c < 3; ++c) {
            const double s = in[c];
            values[c] = s * g;
            if (t.colourMix < 100)
                values[c] = s + a * (s * g - s) + (1.0 - a) * (Yg - Y);
        }
        const double scale = t.scaleDarkening ? A : 1.0;
        if (!t.deep) {
            if (t.darkeningActive) {
                if (t.colourMix == 100 || Yg == 0.0) {
                    for (double& v : values)
                        v = v - D * scale;
                } else {
                    const double aD = t.ownSplit[black] * scale;
                    const double rD = t.restSplit[black] * scale;
                    for (double& v : values)
                        v = v * (Yg - rD) / Yg - aD;
                }
            }
        } else if (D > 0.0) {
            if (t.colourMix == 100) {
                for (double& v : values)
                    v = v - D * scale;
            } else if (Yg == 0.0) {
                for (double& v : values)
                    v = -1.0;  // clipped low
            } else {
                const double aD = t.ownSplit[black] * scale;
                const double rD = t.restSplit[black] * scale;
                const double factor = std::max((Yg - rD) / Yg, 0.0);
                for (double& v : values)
                    v = v * factor - aD;
            }
        }
        histogramLevel = Yg;
        if (t.colourMix < 100 && D > 0.0)
            histogramLevel = Yg - D;
        histogramLevel = std::clamp(histogramLevel, 0.0, 65535.0);
    }
    for (int c = 0; c < 3; ++c) {
        int32_t v = ClipChannel(values[c], t.top, low[c], high[c]);
        if (!t.tone)
            v = t.ExtraTone(v, A);
        out[c] = t.FinalCurves(v);
    }
    if (showClipping) {
        if (high[0] || high[1] || high[2]) {
            out[0] = t.top;
            out[1] = 0;
            out[2] = 0;
        } else if (low[0] && low[1] && low[2]) {
            out[0] = 0;
            out[1] = t.top;
            out[2] = 0;
        }
    }
}

}  // namespace

CLocalContrastEnhancement::CLocalContrastEnhancement()
{
    m_vSupportedFormats = {kPixelFormatGray8, kPixelFormatGray16, kPixelFormatBGR24, kPixelFormatBGRA32,
                           kPixelFormatRGBA64};
}

CLocalContrastEnhancement::~CLocalContrastEnhancement()
{
    ClearCache();
}

void CLocalContrastEnhancement::EnableCache(int32_t enable)
{
    if (enable == 0) {
        m_bCacheEnabled = 0;
        ClearCache();
    } else {
        m_bCacheEnabled = 1;
    }
}

int32_t CLocalContrastEnhancement::SupportsAlpha(CFilterParams*)
{
    return 1;
}

void CLocalContrastEnhancement::ClearCache()
{
    m_pBlackMap.Reset();
    m_pWhiteMap.Reset();
}

bool CLocalContrastEnhancement::MapsFit(const CDIBPtr& source, int32_t whiteRadius, int32_t blackRadius,
                                        int32_t twoPlane, int32_t kernel) const
{
    return m_bCacheEnabled != 0 && !m_pBlackMap.IsNull() && !m_pWhiteMap.IsNull() &&
           whiteRadius == m_nWhiteRadiusKey && blackRadius == m_nBlackRadiusKey && twoPlane == m_nTwoPlaneKey &&
           kernel == m_nKernelKey && m_pBlackMap->GetSize().cx == source->GetWidth() &&
           m_pBlackMap->GetSize().cy == source->GetHeight() && m_pWhiteMap->GetSize().cx == source->GetWidth() &&
           m_pWhiteMap->GetSize().cy == source->GetHeight();
}

int32_t CLocalContrastEnhancement::ApplyLocalLevels(CDIBPtr source, int32_t whiteRadius, int32_t blackRadius,
                                                    int32_t twoPlane, int32_t kernel, int32_t normalise,
                                                    ProgressCallback callback, void* context, float rangeStart,
                                                    float rangeEnd)
{
    if (source.IsNull())
        return 0;
    if (MapsFit(source, whiteRadius, blackRadius, twoPlane, kernel))
        return 1;
    ClearCache();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return 0;
    const uint32_t w = static_cast<uint32_t>(source->GetWidth());
    const uint32_t h = static_cast<uint32_t>(source->GetHeight());
    CDIBPtr black;
    CDIBPtr white;
    factory->GetGray8DIB(black, w, h);
    factory->GetGray8DIB(white, w, h);
    // The engine writes the maps as single blocks of rows.
    black = MakeContiguousDIB(black);
    white = MakeContiguousDIB(white);
    if (black.IsNull() || white.IsNull())
        return 0;
    m_pBlackMap = black;
    m_pWhiteMap = white;

    LockedMaps maps(m_pBlackMap, m_pWhiteMap);
    const int32_t made = maps.blackBits != nullptr
                             ? RunLocalLevels(source, maps.blackBits, maps.whiteBits, blackRadius, whiteRadius,
                                              twoPlane, kernel, callback, context, rangeStart, rangeEnd)
                             : 0;
    m_nWhiteRadiusKey = whiteRadius;
    m_nBlackRadiusKey = blackRadius;
    m_nTwoPlaneKey = twoPlane;
    m_nKernelKey = kernel;
    if (made == 0) {
        ClearCache();
        return 0;
    }
    if (normalise != 0) {
        int32_t lo1, hi1, lo2, hi2;
        LevelRange(*maps.blackAccess, lo1, hi1);
        LevelRange(*maps.whiteAccess, lo2, hi2);
        if (!(lo1 <= 0 && hi1 >= 255 && lo2 <= 0 && hi2 >= 255)) {
            RemapLevels(*maps.blackAccess, lo1, hi1);
            RemapLevels(*maps.whiteAccess, lo2, hi2);
        }
    }
    if (m_bComputeClippingHistograms != 0)
        ComputeClippingHistograms(source);
    return 1;
}

int32_t CLocalContrastEnhancement::ComputeClippingHistograms(const CDIBPtr& source)
{
    const int32_t blackType = ReadClippingType(L"BlackClippingType", m_nTwoPlaneKey != 0 ? 1 : 2);
    const int32_t whiteType = ReadClippingType(L"WhiteClippingType", m_nTwoPlaneKey != 0 ? 3 : 2);
    if (source.IsNull() || m_pBlackMap.IsNull() || m_pWhiteMap.IsNull() ||
        m_pBlackMap->GetWidth() != source->GetWidth() || m_pBlackMap->GetHeight() != source->GetHeight() ||
        m_pWhiteMap->GetWidth() != source->GetWidth() || m_pWhiteMap->GetHeight() != source->GetHeight())
        return 0;
    m_pBlackClippingHistogram.reset(new uint32_t[kHistogramEntries]());
    m_pWhiteClippingHistogram.reset(new uint32_t[kHistogramEntries]());
    std::memset(m_aSourceLuminanceHistogram, 0, sizeof m_aSourceLuminanceHistogram);
    uint32_t* blackHistogram = m_pBlackClippingHistogram.get();
    uint32_t* whiteHistogram = m_pWhiteClippingHistogram.get();
    uint32_t* luminance = m_aSourceLuminanceHistogram;

    std::optional<CDIBLockedBitsPointerAccess> access = source->Lock(source);
    LockedMaps maps(m_pBlackMap, m_pWhiteMap);
    std::vector<uint8_t*> rows;
    if (!access || !CollectRows(*access, rows) || maps.blackBits == nullptr)
        return 0;
    const int32_t format = source->GetFormat();
    const uint16_t bitCount = source->GetBitCount();
    const bool grey8 = bitCount == 8;
    const bool grey16 = format == kPixelFormatGray16;
    const bool colour = format == kPixelFormatBGR24 || format == kPixelFormatBGRA32 || format == kPixelFormatRGBA64;
    if (!grey8 && !grey16 && !colour)
        return 0;
    const int32_t w = source->GetWidth();
    for (int32_t y = 0; y < source->GetHeight(); ++y) {
        const uint8_t* in = rows[y];
        const uint8_t* blackRow = maps.blackBits + static_cast<size_t>(y) * maps.stride;
        const uint8_t* whiteRow = maps.whiteBits + static_cast<size_t>(y) * maps.stride;
        for (int32_t x = 0; x < w; ++x) {
            uint32_t* blackCounts = blackHistogram + static_cast<size_t>(blackRow[x]) * 256;
            uint32_t* whiteCounts = whiteHistogram + static_cast<size_t>(whiteRow[x]) * 256;
            if (!colour) {
                const uint8_t s = grey8 ? in[x] : in[2 * x + 1];
                ++whiteCounts[s];
                ++blackCounts[s];
                ++luminance[s];
                continue;
            }
            int32_t r, g, b;
            if (bitCount == 64) {
                r = in[8 * x + 1];
                g = in[8 * x + 3];
                b = in[8 * x + 5];
            } else {
                const uint8_t* p = in + static_cast<size_t>(x) * (bitCount / 8);
                b = p[0];
                g = p[1];
                r = p[2];
            }
            const int32_t Y = Luminance(r, g, b);
            const int32_t lo = std::min({r, g, b});
            const int32_t hi = std::max({r, g, b});
            switch (blackType) {
            case 0: ++blackCounts[lo]; break;
            case 1: ++blackCounts[hi]; break;
            case 2: ++blackCounts[Y]; break;
            case 3: ++blackCounts[r]; ++blackCounts[g]; ++blackCounts[b]; break;
            default: break;
            }
            switch (whiteType) {
            case 0: ++whiteCounts[hi]; break;
            case 1: ++whiteCounts[lo]; break;
            case 2: ++whiteCounts[Y]; break;
            case 3: ++whiteCounts[r]; ++whiteCounts[g]; ++whiteCounts[b]; break;
            default: break;
            }
            ++luminance[Y];
        }
    }
    if (colour) {
        for (size_t i = 0; i < kHistogramEntries; ++i) {
            if (blackType == 3)
                blackHistogram[i] = (blackHistogram[i] + 2) / 3;
            if (whiteType == 3)
                whiteHistogram[i] = (whiteHistogram[i] + 2) / 3;
        }
    }
    return 1;
}

CDIBPtr CLocalContrastEnhancement::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    auto* record = dynamic_cast<CLocalContrastEnhancementParams*>(params);
    if (source.IsNull() || record == nullptr)
        return CDIBPtr();
    try {
        const int32_t width = source->GetWidth();
        const int32_t height = source->GetHeight();
        RECT region = record->m_rcRegion;
        if (IsRectEmpty(&region))
            region = RECT{0, 0, width, height};
        if (!(0 <= region.left && region.left <= region.right && region.right <= width && 0 <= region.top &&
              region.top <= region.bottom && region.bottom <= height))
            return CDIBPtr();

        const int32_t debug = ReadDevelopTuningValue(kSection, kDebug);
        const float fStart = static_cast<float>(record->m_dProgressStart);
        const float fEnd = static_cast<float>(record->m_dProgressEnd);
        if (debug != 0) {
            if (ApplyLocalLevels(source, record->m_nWhiteRadius, record->m_nBlackRadius, record->m_nTwoPlane,
                                 record->m_nKernel, record->m_bNormalizeMaps, record->m_pfnProgress,
                                 record->m_pProgressContext, fStart, fEnd) == 0)
                return CDIBPtr();
            CDIBPtr result = debug == 1 ? m_pBlackMap : debug == 2 ? m_pWhiteMap : CDIBPtr();
            ClearCache();
            return result;
        }

        // The pass reads 256 values of each curve.
        if (record->m_vBrightenCurve.size() < 256 || record->m_vDarkenCurve.size() < 256)
            return CDIBPtr();
        float passStart = fStart;
        if (!MapsFit(source, record->m_nWhiteRadius, record->m_nBlackRadius, record->m_nTwoPlane,
                     record->m_nKernel)) {
            const float split = fStart + 0.9f * (fEnd - fStart);
            if (ApplyLocalLevels(source, record->m_nWhiteRadius, record->m_nBlackRadius, record->m_nTwoPlane,
                                 record->m_nKernel, record->m_bNormalizeMaps, record->m_pfnProgress,
                                 record->m_pProgressContext, fStart, split) == 0)
                return CDIBPtr();
            passStart = split;
        }

        std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
        if (!factory)
            return CDIBPtr();
        CDIBPtr output;
        factory->GetDIB(output, static_cast<uint32_t>(region.right - region.left),
                        static_cast<uint32_t>(region.bottom - region.top), source->GetBitCount(),
                        source->GetPaletteSize(), source->GetPalette(), source->GetBitCount() == 16, 0);
        if (output.IsNull())
            return CDIBPtr();
        if (ApplyLocalContrast(output, source, record->m_vBrightenCurve, record->m_vDarkenCurve,
                               record->m_nColorMix, record->m_bLogTone, record->m_bSineTone,
                               record->m_bScaleDarkening, record->m_bToneSpace, record->m_nLogContrast,
                               record->m_nSCurve, record->m_bShowClipping, region, record->m_pfnProgress,
                               record->m_pProgressContext, passStart, fEnd) == 0)
            return CDIBPtr();
        return output;
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
}

namespace {

// The pixel rows of the pass: output row y reads source and map row y + offset from column left.
struct PassRows {
    std::vector<uint8_t*> source;
    std::vector<uint8_t*> output;
    const uint8_t* blackBits = nullptr;
    const uint8_t* whiteBits = nullptr;
    uint32_t mapStride = 0;
    int32_t offset = 0;
    int32_t left = 0;
    int32_t width = 0;
};

void SetGreyPalette(const CDIBPtr& dib)
{
    RGBQUAD* palette = dib->GetPalette();
    if (palette == nullptr)
        return;
    const uint32_t entries = std::min<uint32_t>(dib->GetPaletteSize(), 256);
    for (uint32_t i = 0; i < entries; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
}

// One output row; the output luminance histogram (when given) counts its levels.
void ProcessRow(const PassTables& t, const PassRows& rows, int32_t y, uint16_t bitCount, bool showClipping,
                uint32_t* histogram)
{
    const int32_t sourceRow = y + rows.offset;
    const uint8_t* black = rows.blackBits + static_cast<size_t>(sourceRow) * rows.mapStride + rows.left;
    const uint8_t* white = rows.whiteBits + static_cast<size_t>(sourceRow) * rows.mapStride + rows.left;
    const uint8_t* in = rows.source[sourceRow];
    uint8_t* out = rows.output[y];
    const int32_t w = rows.width;
    switch (bitCount) {
    case 8:
        in += rows.left;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t v = GreyPixel(t, in[x], white[x], black[x]);
            out[x] = static_cast<uint8_t>(v);
            if (histogram != nullptr)
                ++histogram[v];
        }
        break;
    case 16: {
        const uint16_t* words = reinterpret_cast<const uint16_t*>(in) + rows.left;
        uint16_t* target = reinterpret_cast<uint16_t*>(out);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t v = GreyPixel(t, words[x], white[x], black[x]);
            target[x] = static_cast<uint16_t>(v);
            if (histogram != nullptr)
                ++histogram[std::min((v + 128) >> 8, 255)];
        }
        break;
    }
    case 24:
    case 32: {
        const int32_t bytes = bitCount / 8;
        in += static_cast<size_t>(rows.left) * bytes;
        for (int32_t x = 0; x < w; ++x, in += bytes, out += bytes) {
            const int32_t rgb[3] = {in[2], in[1], in[0]};
            int32_t result[3];
            double level = 0.0;
            ColourPixel(t, rgb, white[x], black[x], showClipping, result, level);
            out[0] = static_cast<uint8_t>(result[2]);
            out[1] = static_cast<uint8_t>(result[1]);
            out[2] = static_cast<uint8_t>(result[0]);
            if (bytes == 4)
                out[3] = in[3];
        }
        break;
    }
    case 64: {
        const uint16_t* words = reinterpret_cast<const uint16_t*>(in) + static_cast<size_t>(rows.left) * 4;
        uint16_t* target = reinterpret_cast<uint16_t*>(out);
        for (int32_t x = 0; x < w; ++x, words += 4, target += 4) {
            const int32_t rgb[3] = {words[0], words[1], words[2]};
            int32_t result[3];
            double level = 0.0;
            ColourPixel(t, rgb, white[x], black[x], showClipping, result, level);
            target[0] = static_cast<uint16_t>(result[0]);
            target[1] = static_cast<uint16_t>(result[1]);
            target[2] = static_cast<uint16_t>(result[2]);
            target[3] = words[3];
            if (histogram != nullptr)
                ++histogram[static_cast<int32_t>(level + 0.5) >> 8];
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace

int32_t CLocalContrastEnhancement::ApplyLocalContrast(const CDIBPtr& output, const CDIBPtr& source,
                                                      const std::vector<double>& brightenCurve,
                                                      const std::vector<double>& darkenCurve, int32_t colourMix,
                                                      int32_t logTone, int32_t sineTone, int32_t scaleDarkening,
                                                      int32_t toneSpace, int32_t logContrast, int32_t sCurve,
                                                      int32_t showClipping, const RECT& region,
                                                      ProgressCallback callback, void* context, float rangeStart,
                                                      float rangeEnd)
{
    if (output.IsNull() || source.IsNull())
        return 0;
    const uint16_t bitCount = source->GetBitCount();
    const bool grey16 = source->GetFormat() == kPixelFormatGray16;
    if ((bitCount != 8 && bitCount != 24 && bitCount != 32 && bitCount != 64 && !(bitCount == 16 && grey16)) ||
        output->GetBitCount() != bitCount)
        return 0;
    std::memset(m_aOutputLuminanceHistogram, 0, sizeof m_aOutputLuminanceHistogram);
    // What the pass reads must be there: both curves, maps of the source's size, a region inside
    // the source with the output's size.
    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    if (brightenCurve.size() < 256 || darkenCurve.size() < 256 || m_pBlackMap.IsNull() || m_pWhiteMap.IsNull() ||
        m_pBlackMap->GetWidth() != width || m_pBlackMap->GetHeight() != height ||
        m_pWhiteMap->GetWidth() != width || m_pWhiteMap->GetHeight() != height || region.left < 0 ||
        region.top < 0 || region.right > width || region.bottom > height ||
        output->GetWidth() != region.right - region.left || output->GetHeight() != region.bottom - region.top)
        return 0;

    PassTables t;
    t.deep = bitCount == 16 || bitCount == 64;
    t.top = t.deep ? 65535 : 255;
    const int32_t M = t.top;
    if (bitCount == 8)
        SetGreyPalette(output);
    t.brighten = brightenCurve.data();
    t.darken = darkenCurve.data();
    // Mixes outside 0 .. 100 would give channel values the pass cannot place.
    t.colourMix = std::clamp(colourMix, 0, 100);
    t.mix = t.colourMix * 0.01;
    t.scaleDarkening = scaleDarkening != 0;
    for (int32_t i = 0; i < 256; ++i) {
        t.darkening[i] = (darkenCurve[i] - 1.0) * M;
        t.ownSplit[i] = t.mix * t.darkening[i];
        t.restSplit[i] = t.darkening[i] - t.mix * t.darkening[i];
        if (darkenCurve[i] > 1.0)
            t.darkeningActive = true;
    }
    const int32_t amount = std::clamp(logContrast, 0, 100);
    if (amount != 0) {
        const double r = amount / 100.0;
        const double K = 20.0 * (r * r) + 1.0;
        t.logContrast.resize(static_cast<size_t>(M) + 1);
        for (int32_t i = 0; i <= M; ++i)
            t.logContrast[i] = static_cast<uint16_t>(std::log(i * (K - 1.0) / M + 1.0) / std::log(K) * M);
    }
    if (sCurve != 0) {
        const double c = sCurve / 100.0;
        const double m = M / 2.0;
        t.sCurve.resize(static_cast<size_t>(M) + 1);
        for (int32_t i = 0; i <= M; ++i) {
            const double value = i + c * ((std::sin((i - m) * kPi / M) + 1.0) * m - i) + 0.5;
            t.sCurve[i] = static_cast<uint16_t>(HoldAndTruncate(value, M));
        }
    }
    if (toneSpace != 0) {
        t.tone = BuildLCEToneTable(brightenCurve.data(), t.deep ? 1 : 0);
    } else if (logTone != 0 || sineTone != 0) {
        t.extraTone.resize(static_cast<size_t>(M) + 1);
        for (int32_t i = 0; i <= M; ++i) {
            double x = static_cast<double>(i) / M;
            if (logTone != 0)
                x = std::log(7.0 * x + 1.0) * 0.48089834696298783;
            if (sineTone != 0)
                x = x + (std::sin((x - 0.5) * kPi) * 0.5 + 0.5 - x) * 0.5;
            t.extraTone[i] = static_cast<uint16_t>(M * x + 0.5);
        }
    }

    std::optional<CDIBLockedBitsPointerAccess> sourceAccess = source->Lock(source);
    std::optional<CDIBLockedBitsPointerAccess> outputAccess = output->Lock(output);
    LockedMaps maps(m_pBlackMap, m_pWhiteMap);
    PassRows rows;
    if (!sourceAccess || !outputAccess || maps.blackBits == nullptr || !CollectRows(*sourceAccess, rows.source) ||
        !CollectRows(*outputAccess, rows.output))
        return 0;
    rows.blackBits = maps.blackBits;
    rows.whiteBits = maps.whiteBits;
    rows.mapStride = maps.stride;
    rows.offset = height - region.bottom;
    rows.left = region.left;
    rows.width = region.right - region.left;

    const int32_t outputRows = output->GetHeight();
    const bool countLevels = m_bComputeOutputHistogram != 0 && bitCount != 24 && bitCount != 32;
    const bool paint = showClipping != 0;
    // Every hundredth row of the calling thread reports, and the run's first and last moments.
    const auto ask = [&](const RowsReport& r) {
        const double position = static_cast<double>(r.done) / outputRows * (rangeEnd - rangeStart) + rangeStart;
        return callback(context, static_cast<int32_t>(std::round(position * 100.0)), 100) != 0;
    };
    RowsOptions options;
    options.chunk = 100;
    if (callback != nullptr)
        options.progress = RowsProgress(ask, kReportEveryRows);
    PerThreadScratch<std::vector<uint32_t>> histograms;
    if (!histograms.Make(options, [countLevels] { return std::vector<uint32_t>(countLevels ? 256 : 0, 0); }))
        return 0;
    const RowsEnd end = ParallelRowsWith(0, outputRows, options, histograms, [&](int32_t y, std::vector<uint32_t>& own) {
        ProcessRow(t, rows, y, bitCount, paint, countLevels ? own.data() : nullptr);
    });
    for (const std::vector<uint32_t>& histogram : histograms.All())
        for (size_t i = 0; i < histogram.size(); ++i)
            m_aOutputLuminanceHistogram[i] += histogram[i];
    return end == RowsEnd::Done ? 1 : 0;
}
