// The RGB tone and colour stage: the tone and colour steps of every develop run on data that is not
// RAW. The set-up below decides what the run does and prepares every table, bitmap and list that
// the per-pixel pass (RgbToneColorPass.cpp) reads; after the pass come the clarity, soft-focus and
// post-crop vignette pass, the statistics thumbnail and the histograms of the result. RAW input
// goes to the RAW tone and colour stage instead.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "imaging/develop/colour/TemperatureSlider.h"
#include "imaging/develop/effects/TuningEffectSettings.h"
#include "imaging/develop/kernels/DevelopHelpers.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/stages/RgbToneColorPass.h"
#include "imaging/develop/stages/ToneStageSupport.h"
#include "imaging/develop/tone/CrossProcessCurves.h"
#include "imaging/develop/tone/LookupTableRoutines.h"
#include "imaging/develop/tone/WhiteBalanceMultipliers.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "platform/ParallelRows.h"

namespace {

constexpr double kLogScale = -0.21714724095162594;  // -1 / (2 ln 10)

// Zero and negative extents both count as empty, so a rectangle that was never set (all zeros) is
// empty too.
bool EmptyRect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// The formats the stage takes: 8-bit palette (grey by its green), 16-bit grey, 24- and 32-bit
// B, G, R and 64-bit R, G, B, A.
bool Supported(const CDIB& dib)
{
    // The bit count alone tells grey from colour later on: 8 and 16 bits are taken as grey. A
    // colour format of 16 bits per pixel must therefore be refused here, or its packed pixels
    // would be read as grey levels.
    switch (dib.GetFormat()) {
    case kPixelFormatGray8:
    case kPixelFormatPalette8:
    case kPixelFormatGray16:
    case kPixelFormatBGR24:
    case kPixelFormatBGRA32:
    case kPixelFormatRGBA64:
        return true;
    default:
        return false;
    }
}

// The local exposure table: entry [v x 256 + k] is level v (the green of palette entry v for a
// palette source) after the highlight recovery and the gain 2^(-8 + k / 16), in 256ths.
void BuildLocalExposureTable(uint16_t* table, const RGBQUAD* greyPalette, double highlight)
{
    // One row is one level v and writes its own 256 entries, so the threads share no output and
    // need no lock.
    ParallelRows(0, 256, RowsOptions{}, [&](int32_t v) {
        const double level = greyPalette != nullptr ? greyPalette[v].rgbGreen : v;
        for (int32_t k = 0; k < 256; ++k) {
            // k = 128 gives 2^0 = 1, the neutral column; 16 entries make one stop, so k = 144
            // doubles and k = 112 halves. The ends are 2^-8 at k = 0 and just under 2^8 at k =
            // 255.
            const double gain = std::pow(2.0, -8.0 + k / 16.0);
            double x = level / 256.0;
            // The log curve maps 0 to 0 and 1 to 1 (ln 0.01 x -1 / (2 ln 10) = 1) and lies lower
            // in between; at most 0.3 of the way to it is taken when the highlight value is 1.
            // Level 255 then goes from 0.996 to about 0.976, which is stored as 250 in the neutral
            // column.
            if (highlight > 0.0)
                x = x + ((std::log(1.0 - 0.99 * x)) * kLogScale - x) * highlight * 0.3;
            // At k = 128 the gain is exactly 1, so the trip through log space is skipped and the
            // column keeps the plain level (after the recovery) without rounding from the
            // logarithms.
            if (gain != 1.0)
                x = ScaleInLog500Space(x, gain);
            table[v * 256 + k] = static_cast<uint16_t>(static_cast<int32_t>(x * 256.0 + 0.5));
        }
    });
}

// entry(i) for every i of a table of n entries, in blocks of 256 on the OpenMP threads (each entry
// depends only on i, so the table is the same for every thread count).
template <class Entry>
void ParallelTable(int32_t n, const Entry& entry)
{
    // The block count is rounded up so that a last partial block is not lost, and the inner end is
    // held to n. A table of 256 entries is one block, one of 65536 entries is 256 blocks.
    ParallelRows(0, (n + 255) / 256, RowsOptions{}, [&](int32_t block) {
        for (int32_t i = block * 256, end = std::min(i + 256, n); i < end; ++i)
            entry(i);
    });
}

}  // namespace

// A null result means the input was refused, something could not be allocated or locked, or the
// pass stopped early. Besides the returned bitmap the method changes its reference parameters:
// region may become the Tuning render rectangle and empty level maps are filled from the cache.
// With statistics on it also updates the processor's histogram sets and clipped fractions.
CDIBPtr CDevelopProcessor::ApplyRGBToneColorStage(CDIBPtr source, RECT& region, CDevelopParams& params,
                                                  int32_t skipStatistics, CDIBPtr& brighteningMap,
                                                  CDIBPtr& darkeningMap, int32_t fullSize, int32_t fullWidth,
                                                  int32_t fullHeight, int32_t skipPostCropVignette, int32_t maskOffsetX,
                                                  int32_t maskOffsetY)
{
    const DevelopInput& input = m_Input;
    // 1. RAW data belongs to the RAW stage, with both its step groups.
    if (input.IsRaw != 0) {
        // The RAW stage works on a copy, so the caller's rectangle stays as it was on this road.
        RECT rawRegion = region;
        return ApplyRAWToneColorStage(source, rawRegion, params, 0, skipStatistics, 1, 1, 0, 0, 0, brighteningMap,
                                      darkeningMap, CDIBPtr(), CDIBPtr(), skipPostCropVignette, 0, 0);
    }
    if (source.IsNull() || !Supported(*source))
        return CDIBPtr();

    CSelectiveAdjustmentGroup& tuning = params.Tuning;
    const CDevelopExposureParams& exposure = *params.Exposure;
    const bool exposureActive = exposure.Active != 0;
    const bool hasActive = tuning.HasActiveAdjustment();

    // 2. The Tuning group's statistics switch, render rectangle and selection.
    int32_t selected = -1;
    // The input's statistics switch, the render rectangle and the selection count only while some
    // adjustment is active; otherwise the caller's region and skipStatistics stand and selected
    // stays -1.
    if (hasActive) {
        if (input.StatisticsOff != 0)
            skipStatistics = 1;
        // region is the caller's own rectangle, so the caller sees this change. It has to come
        // before the width, height and bounds checks below, which must judge the rectangle that is
        // really rendered.
        if (!EmptyRect(tuning.RenderRect))
            region = tuning.RenderRect;
        selected = tuning.SelectedIndex;
    }

    // 3. Classification and sizes.
    RgbTonePass pass;
    const int32_t bits = source->GetBitCount();
    pass.sixteen = bits == 64 || bits == 16;
    pass.grey = bits == 8 || bits == 16;
    const bool paletteGrey = bits == 8;
    pass.M = pass.sixteen ? 65535 : 255;
    const int32_t M = pass.M;
    const int32_t N = M + 1;
    pass.bytesPerPixel = bits / 8;
    // Shifting by 8 brings 0 .. 65535 down to 0 .. 255 (65535 >> 8 = 255); 8-bit values are
    // already in that range.
    pass.histogramShift = pass.sixteen ? 8 : 0;
    const RGBQUAD* palette = paletteGrey ? source->GetPalette() : nullptr;
    // The tables below look up the green of every entry 0 .. 255, so a shorter palette would be
    // read past its end.
    if (paletteGrey && (palette == nullptr || source->GetPaletteSize() < 256))
        return CDIBPtr();
    const SIZE bitmapSize = source->GetSize();
    // The product is formed in double, since width times height of a very large bitmap can exceed
    // 32 bits. P is the size of the bitmap itself, even when W and H become the full size below.
    const double P = static_cast<double>(bitmapSize.cx) * bitmapSize.cy;
    int32_t W = bitmapSize.cx;
    int32_t H = bitmapSize.cy;
    // With the full-size flag the bitmap may be a cut-out of a larger image: W and H then describe
    // the whole image, in whose coordinates the region is given, while bitmapSize keeps the real
    // extent of the storage.
    if (fullSize != 0) {
        W = fullWidth;
        H = fullHeight;
    }
    const int32_t regionWidth = region.right - region.left;
    const int32_t regionHeight = region.bottom - region.top;

    // 4. - 6. The mask scale, the statistics step and the region, which lies inside the image (and
    // a cut-out source holds it).
    double maskScale = 1.0;
    // The size starts at zero, and a zero width or height keeps the scale at 1.0 instead of
    // dividing by zero. An image 6000 wide with a mask 1500 wide gives 4.0.
    SIZE maskSize = {0, 0};
    GetSelectiveAdjustmentMask(CSelectiveAdjustmentGroup::kTuning, params, maskSize);
    if (maskSize.cx != 0 && maskSize.cy != 0)
        maskScale = static_cast<double>(W) / maskSize.cx;
    // This aims at roughly 100,000 sample pixels: 6000 x 4000 gives sqrt(240) = 15.5, cut to 15,
    // so a grid of 400 x 267 samples. Below 100,000 pixels the root is under 1 and the maximum
    // keeps the step at 1; a step of 0 would divide by zero at the thumbnail size.
    const int32_t step = std::max(static_cast<int32_t>(std::sqrt(P * 1e-5)), 1);
    if (region.right > W || region.bottom > H || region.left < 0 || region.top < 0 || regionWidth <= 0 ||
        regionHeight <= 0)
        return CDIBPtr();
    if (fullSize != 0 && (bitmapSize.cx < regionWidth || bitmapSize.cy < regionHeight))
        return CDIBPtr();

    // 7. Level maps from the local-contrast cache.
    if (brighteningMap.IsNull())
        brighteningMap = GetBrighteningLevelMap();
    // Both map parameters are references, so a map taken from the cache here is also handed back
    // to the caller. Either may still be null afterwards; that matters just to the light curve,
    // which checks it in step 15.
    if (darkeningMap.IsNull())
        darkeningMap = GetDarkeningLevelMap();

    // 8. The output: the target bitmap (written at source coordinates, so it has the source's
    // layout and holds the region) or a new bitmap of the region.
    CDIBPtr output = params.m_pTargetDIB;
    pass.target = !output.IsNull();
    // A target is written in place at source coordinates, so its size is tested against the image:
    // the width has to reach the region's right edge, the height has to be the whole H.
    if (pass.target) {
        if (output->GetFormat() != source->GetFormat() || output->GetWidth() < region.right ||
            output->GetHeight() < H)
            return CDIBPtr();
    } else {
        std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
        // The pass writes every byte of every row of a new output, its padding included.
        if (factory)
            factory->GetDIBForOverwrite(output, static_cast<uint32_t>(regionWidth),
                                        static_cast<uint32_t>(regionHeight), static_cast<uint16_t>(bits),
                                        source->GetPaletteSize(), source->GetPalette(),
                                        source->GetFormat() == kPixelFormatGray16, source->GetCreateFlags());
        // A missing factory and a failed allocation both leave the pointer null, so one test
        // covers the two.
        if (output.IsNull())
            return CDIBPtr();
    }

    // 9. Local flags, per-run values and switches.
    if (hasActive) {
        // Without an active adjustment all these flags keep their default of false, and the run
        // uses the global tables and values.
        pass.localExposure = tuning.HasActiveSetting(1);
        pass.localCurves = tuning.HasActiveSetting(13);
        pass.localFill = tuning.HasActiveSetting(2);
        pass.localContrast = tuning.HasActiveSetting(3);
        pass.localSaturation = tuning.HasActiveSetting(4);
        pass.localVibrance = tuning.HasActiveSetting(11);
        pass.localBand = tuning.HasActiveSetting(12);
        pass.localWhiteBalance = tuning.HasActiveSetting(14);
        pass.localOverlay = tuning.HasActiveSetting(15);
    }
    const bool clarityFlag = hasActive && tuning.HasActiveSetting(5);
    // These flags are cleared before anything tests them, so this treatment also turns off the
    // switches and the lists of step 26 that depend on them. Local saturation and band values stay
    // on.
    if (exposureActive && exposure.Treatment == 1) {
        pass.localWhiteBalance = false;
        pass.localOverlay = false;
        pass.localVibrance = false;
    }
    // This flag chooses the form of the fill and contrast values: raw slider values when they vary
    // from pixel to pixel, or scaled ones that go into the single table of step 13. The two must
    // change together, as the pass is given the table in the second case only.
    const bool localTone = pass.localFill || pass.localContrast;
    double highlight = 0.0;
    int32_t vibrance = 0;
    if (exposureActive) {
        // With local exposure the gain stays in EV; otherwise it is linear. An exposure of 1 is
        // kept as 1 in the first case and becomes 2 in the second.
        pass.gain = pass.localExposure ? exposure.Exposure : std::pow(2.0, exposure.Exposure);
        // For the global table the slider is squared, which makes small settings gentler: 0.5
        // becomes 0.25.
        pass.fill = localTone ? exposure.FillLight : exposure.FillLight * exposure.FillLight;
        // The global scale is steeper upwards than downwards: a contrast of 50 becomes 1.0, one of
        // -50 becomes -0.5.
        pass.contrast = localTone ? exposure.Contrast
                        : exposure.Contrast > 0 ? exposure.Contrast * 0.02
                                                : exposure.Contrast * 0.01;
        highlight = exposure.HighlightRecovery;
        pass.black = exposure.BlackLevel / 255.0;
        pass.white = exposure.WhiteLevel / 255.0;
        // Highlight recovery adds to the saturation: a recovery of 0.5 adds 10. The sum can turn
        // the colour processor on even when the saturation slider is at 0.
        pass.saturationTotal = exposure.Saturation + static_cast<int32_t>(std::lround(highlight * 20.0));
        vibrance = exposure.Vibrance;
    } else {
        // Both values mean no change: 0 EV where the gain is an exponent, 1.0 where it is a
        // factor.
        pass.gain = pass.localExposure ? 0.0 : 1.0;
    }

    const CDevelopWhiteBalanceParams& wb = *params.WhiteBalance;
    // A global setting of 4990 with tint 0 counts as neutral and leaves the step off, as does the
    // as-shot setting. A local white balance turns the step on whatever the global setting is.
    pass.whiteBalanceOn = pass.localWhiteBalance ||
                          (wb.Active != 0 && wb.AsShot == 0 && (wb.Temperature != 4990 || wb.Tint != 0));
    const bool saturationOn = NeedsColorAdjustment(params) != 0 || pass.localSaturation || pass.localBand;
    const bool vibranceOn = (exposureActive && exposure.Vibrance != 0) || pass.localVibrance;
    const bool colourWheelOn = IsColorWheelActive(params) != 0;
    const bool toneWheelOn = IsToneWheelActive(params) != 0;
    pass.splitToneOn = IsSplitToneActive(params) != 0;
    pass.crossProcessOn = IsCrossProcessActive(params) != 0;
    pass.lightCurveOn = IsLightCurveActive(params) != 0;
    pass.toneCurveOn = IsToneCurveActive(params) != 0;
    const bool postCropVignette = IsPostCropVignetteActive(params) != 0 && skipPostCropVignette == 0;
    const bool clarity = IsClarityActive(params) != 0 || clarityFlag;
    const bool softFocus = IsSoftFocusActive(params) != 0;
    // This switch has effects beyond the extra pass itself: it makes the statistics go through the
    // thumbnail, and it keeps the mask overlay out of the per-pixel pass.
    pass.extraPass = postCropVignette || clarity || softFocus;
    pass.colourWheelOnly = params.ColorWheel->ForceApply != 0;
    // Clipping marks are left out for grey pixels, and also when the colour wheel is active with
    // its force switch, where the pass shows the wheel alone.
    pass.clippingDisplay =
        input.ClippingDisplay != 0 && !pass.grey && !(params.ColorWheel->Active != 0 && pass.colourWheelOnly);
    pass.colourProcessorOn = saturationOn || vibranceOn || pass.saturationTotal != 0 || colourWheelOn || toneWheelOn;

    // The tables below are indexed by level, or by palette entry for the first lookup of palette
    // grey.
    const auto level = [&](int32_t i) { return palette != nullptr ? palette[i].rgbGreen : i; };

    // 10. - 11. The global white balance and its highlight weights.
    GetWhiteBalanceMultipliers(params, pass.wb[0], pass.wb[1], pass.wb[2], wb.Strength * 0.01);
    std::vector<int32_t> highlightWeights;
    if (pass.whiteBalanceOn) {
        highlightWeights.resize(N);
        // The weights are fixed-point numbers with 16384 for 1.0. The eighth power keeps them near
        // full for most of the range and drops them to 0 at white: level 0 gives 16384, half of M
        // about 16320, M gives 0.
        ParallelTable(N, [&](int32_t i) {
            highlightWeights[i] =
                static_cast<int32_t>(std::lround((1.0 - std::pow(static_cast<double>(i) / M, 8.0)) * 16384.0));
        });
        pass.highlightWeights = highlightWeights.data();
    }

    // 12. Exposure: the processor's local table for the highlight value, or the run's table.
    std::vector<int32_t> exposureTable;
    std::vector<uint16_t> paletteExposureTable;
    if (pass.localExposure && paletteGrey) {
        // The table of a palette source depends on its palette: made for the run, not kept.
        paletteExposureTable.resize(256 * 256);
        BuildLocalExposureTable(paletteExposureTable.data(), palette, highlight);
        pass.localExposureTable = paletteExposureTable.data();
    } else if (pass.localExposure) {
        // The kept table depends on nothing but the highlight value, so it is reused as long as
        // that value is within 0.0001 of the one it was built for. Any new input to
        // BuildLocalExposureTable must become part of this test.
        if (m_pLocalExposureTable && std::fabs(m_dLocalExposureKey - highlight) > 0.0001)
            m_pLocalExposureTable.reset();
        if (!m_pLocalExposureTable) {
            m_pLocalExposureTable.reset(new uint16_t[256 * 256]);
            BuildLocalExposureTable(m_pLocalExposureTable.get(), nullptr, highlight);
            // The key is set only when a table is built, not when one is reused. Many tiny slider
            // moves therefore cannot add up to a stale table, as each is compared with the value
            // really used.
            m_dLocalExposureKey = highlight;
        }
        pass.localExposureTable = m_pLocalExposureTable.get();
    } else {
        // Without local exposure one gain holds for all pixels, so a table with one entry per
        // level is enough. For palette grey, i is the stored palette index, and the result already
        // includes the palette lookup.
        exposureTable.resize(N);
        ParallelTable(N, [&](int32_t i) {
            exposureTable[i] = EvaluateLogBrightnessCurve(i, paletteGrey ? 1 : 0, level(i), M, highlight, 1.0, 0.01,
                                                          0.0, kLogScale, pass.gain);
        });
        pass.exposure = exposureTable.data();
    }

    // 13. Fill light, contrast and levels as one table.
    std::vector<int32_t> fillTable;
    // With local fill light or contrast these values differ from pixel to pixel and no single
    // table can hold them; the pointer then stays null.
    if (!localTone) {
        const double f = pass.fill;
        // g is the base of the logarithm that lifts the shadows. A slider of 0.5 gives f = 0.25, g
        // = 20 x 0.25 + 1 = 6 and inv = 1 / ln 6 = 0.558.
        const double g = f > 0.0 ? 20.0 * f + 1.0 : f < 0.0 ? f + 1e-6 + 1.0 : 1.0;
        const double lg = std::log(g);
        // Without fill light g is 1 and its logarithm 0; the value 1.0 avoids a division by zero.
        const double inv = lg != 0.0 ? 1.0 / lg : 1.0;
        fillTable.resize(N);
        ParallelTable(N, [&](int32_t i) {
            fillTable[i] = EvaluateLevelsSineLogCurve(i, M, M * 0.5, pass.white, pass.black, pass.contrast, f, 1.0, g,
                                                      0.0, inv);
        });
        pass.fillTable = fillTable.data();
    }

    // 14. Level histograms when the input asks for them.
    if (input.LevelHistogramRequest != 0)
        ComputeLevelHistograms(source, params);

    // 15. The light curve and its level maps.
    std::vector<double> gains;
    std::unique_ptr<float[]> lightCurveTone;
    if (pass.lightCurveOn) {
        PrepareLightCurve(source, params);
        // One buffer holds both curves, the brightening gains in entries 0 .. 255 and the
        // darkening gains in 256 .. 511. BuildLCEToneTable takes the pair, and the pass gets the
        // address of the second half.
        gains.resize(512);
        m_LightCurve.GetBrightenCurve(gains.data());
        m_LightCurve.GetDarkenCurve(gains.data() + 256);
        lightCurveTone = BuildLCEToneTable(gains.data(), pass.sixteen ? 1 : 0);
        if (!lightCurveTone || brighteningMap.IsNull() || darkeningMap.IsNull())
            return CDIBPtr();
        // The maps are read as one byte per pixel and must cover at least the region; a map of any
        // other depth would be read with the wrong pixel width.
        for (const CDIBPtr* map : {&brighteningMap, &darkeningMap})
            if ((*map)->GetBitCount() != 8 || regionWidth > (*map)->GetWidth() || regionHeight > (*map)->GetHeight())
                return CDIBPtr();
        // A map narrower than the region's right edge cannot be in image coordinates, so it is
        // taken to begin at the region. With a region from 1000 to 1500 and a map 500 wide the
        // offset is -1000, and column 1000 reads map column 0.
        pass.levelOffsetX = region.right > brighteningMap->GetWidth() ? -region.left : 0;
        pass.levelOffsetY = region.bottom > darkeningMap->GetHeight() ? region.bottom - H : 0;
        // The smaller extent of the two maps serves as one common bound, so a position held to it
        // lies inside both.
        pass.levelWidth = std::min(brighteningMap->GetWidth(), darkeningMap->GetWidth());
        pass.levelHeight = std::min(brighteningMap->GetHeight(), darkeningMap->GetHeight());
        pass.lightCurveTone = lightCurveTone.get();
        pass.darkenGains = gains.data() + 256;
    }

    // 16. The tone-curve cache.
    if (pass.toneCurveOn) {
        pass.toneCurves = PrepareToneCurveCache(params, N, pass.grey ? 1 : 0);
        // The switch is already on at this point, so a missing table ends the run instead of
        // leaving the pass to read through a null pointer.
        if (pass.toneCurves == nullptr)
            return CDIBPtr();
    }

    // 17. The colour processor.
    if (pass.colourProcessorOn && m_pColorProcessor) {
        CAdvancedColorProcessorParams record;
        FillToneStageColourRecord(record, params, colourWheelOn, toneWheelOn, pass.saturationTotal, vibrance,
                                  pass.localSaturation);
        // All preparation of the processor belongs here, before the pass: the threads share this
        // one object through a const pointer and do not set it up themselves.
        m_pColorProcessor->Setup(record, pass.sixteen);
        m_pColorProcessor->PrepareLocalAdjustments(params);
        pass.colourProcessor = m_pColorProcessor.get();
    }

    // 18. - 20. Statistics: the post-curve blocks, the work rectangle and the thumbnail.
    pass.statistics = skipStatistics == 0;
    // Clarity, soft focus, vignette and effects change the picture after the per-pixel pass, so
    // the pass cannot count the final histogram itself. A small sampled image is sent through the
    // same steps instead and counted at the end.
    pass.thumbnailNeeded = pass.statistics && (pass.extraPass || params.NeedsEffectsPass());
    pass.postCurveBlocks = pass.toneCurveOn && !pass.thumbnailNeeded;
    // Statistics describe the whole image, so the pass then walks all of W x H even if the output
    // holds a small region.
    pass.work = pass.statistics ? RECT{0, 0, W, H} : region;
    CDIBPtr thumbnail;
    if (pass.thumbnailNeeded) {
        std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
        // The size is rounded up so that the samples at 0, step, 2 x step and so on all have a
        // place: at step 15 a width of 6000 gives 400 and a width of 6001 gives 401. The thumbnail
        // has 8 bits per channel even for a 16-bit source.
        if (factory)
            factory->GetDIB(thumbnail, static_cast<uint32_t>((W - 1) / step + 1),
                            static_cast<uint32_t>((H - 1) / step + 1), pass.grey ? 8 : 24);
        if (thumbnail.IsNull())
            return CDIBPtr();
    }

    // 21. Cross process.
    std::unique_ptr<uint16_t[]> cross16;
    std::unique_ptr<uint8_t[]> cross8;
    if (pass.crossProcessOn) {
        BuildCrossProcessCurves(cross16, cross8, M, pass.sixteen ? 1 : 0);
        pass.cross16 = cross16.get();
        pass.cross8 = cross8.get();
        if (pass.cross16 == nullptr && pass.cross8 == nullptr)
            return CDIBPtr();
        pass.crossStrength = params.CrossProcess->CrossProcessStrength;
    }

    // 22. Split tone: the share of the shadow colour by lightness, and the two colours.
    std::vector<double> splitWeights;
    std::vector<uint16_t> split16;
    std::vector<uint8_t> split8;
    if (pass.splitToneOn) {
        const CDevelopSplitToneParams& split = *params.SplitTone;
        // A slider at 100 gives an amount of 0.75, so even the full setting does not reach 1.
        pass.splitShadowAmount = static_cast<float>(split.ShadowsSaturation) * 0.0075f;
        pass.splitHighlightAmount = static_cast<float>(split.HighlightsSaturation) * 0.0075f;
        // Balance moves the centre by its distance from 0, without regard to sign: 0 gives 0.25,
        // 25 gives 0.625 and 50 gives 1.0. The sign decides below whether the curve is mirrored.
        const double centre = 0.25 + 0.75 * static_cast<double>(static_cast<float>(std::abs(split.Balance) * 0.02));
        splitWeights.resize(N);
        CLCELightCurve::MakeGaussianCurve(centre, 0.0, 1.0, 0.216, 1, 0, splitWeights.data(), N);
        // For a balance of 0 or more the curve is turned round and inverted, so at 8 bits entry 0
        // becomes 1 - old[255]. The copy is needed because the loop reads from the opposite end,
        // which from the middle on would already be overwritten.
        if (split.Balance >= 0) {
            const std::vector<double> old = splitWeights;
            for (int32_t i = 0; i <= M; ++i)
                splitWeights[i] = 1.0 - old[M - i];
        }
        // This is 1 / 360: it turns a hue in degrees into the 0 .. 1 range, so 180 becomes 0.5.
        constexpr float kDegree = 0.0027777778450399637f;
        const float shadowHue = static_cast<float>(split.ShadowsHue) * kDegree;
        const float highlightHue = static_cast<float>(split.HighlightsHue) * kDegree;
        if (pass.sixteen) {
            split16.resize(2 * 4 * static_cast<size_t>(N));
            // Shadow and highlight colours share one buffer of four values a level: the shadow
            // table fills the first 4 x N values, the highlight table the rest. The fourth value
            // of a level keeps the 0 from resize.
            uint16_t* s = split16.data();
            uint16_t* h = s + 4 * static_cast<size_t>(N);
            for (int32_t i = 0; i <= M; ++i) {
                const float l = static_cast<float>(i) / static_cast<float>(M);
                HSLToRGB16(shadowHue, 1.0f, l, &s[4 * i], &s[4 * i + 1], &s[4 * i + 2]);
                HSLToRGB16(highlightHue, 1.0f, l, &h[4 * i], &h[4 * i + 1], &h[4 * i + 2]);
            }
            pass.splitShadow16 = s;
            pass.splitHighlight16 = h;
        } else {
            split8.resize(2 * 4 * static_cast<size_t>(N));
            uint8_t* s = split8.data();
            uint8_t* h = s + 4 * static_cast<size_t>(N);
            for (int32_t i = 0; i <= M; ++i) {
                const float l = static_cast<float>(i) / static_cast<float>(M);
                // The helper returns R, G, B, but the 8-bit tables are stored B, G, R like the
                // pixels, so the red pointer goes to offset 2 and the blue one to offset 0.
                HSLToRGB8(shadowHue, 1.0f, l, &s[4 * i + 2], &s[4 * i + 1], &s[4 * i]);
                HSLToRGB8(highlightHue, 1.0f, l, &h[4 * i + 2], &h[4 * i + 1], &h[4 * i]);
            }
            pass.splitShadow8 = s;
            pass.splitHighlight8 = h;
        }
        pass.splitWeights = splitWeights.data();
    }

    // 23. The overlay of the adjustment being edited.
    LockedRows overlay;
    // With an extra pass the overlay is left out here and requested from that pass through
    // m_bMaskOverlay, so that clarity, soft focus and vignette are not applied on top of the
    // overlay colour.
    if (hasActive && !pass.grey && input.MaskOverlay != 0 && !pass.extraPass) {
        CDIBPtr mask;
        params.GetActiveTuningMask(mask, pass.overlayColour8, pass.overlayColour16);
        if (!mask.IsNull() && overlay.Lock(mask)) {
            // The functor reads through the locked bitmap, so the lock has to last until the pass
            // is over. If the mask is missing or cannot be locked, overlayMask stays empty and the
            // run goes on without an overlay.
            pass.overlayMask = overlay.access->GetFunctor_GetPixel();
            pass.overlayWidth = overlay.access->width;
            pass.overlayHeight = overlay.access->height;
            pass.overlayAdjustment = tuning.FindActiveAdjustment();
        }
    }

    // 24. - 25. Level rows and the neutral-pixel preview.
    pass.levelRowsMatch = !brighteningMap.IsNull() && !darkeningMap.IsNull() &&
                          brighteningMap->GetHeight() == darkeningMap->GetHeight() &&
                          brighteningMap->GetHeight() == bitmapSize.cy;
    pass.neutralPreview = wb.NeutralPixelPreview != 0 && m_pNeutralPreview;
    if (pass.neutralPreview) {
        if (pass.sixteen)
            pass.neutral16 = GetHighlightWeightLUT16(*m_pNeutralPreview);
        else
            pass.neutral8 = GetHighlightWeightLUT8(*m_pNeutralPreview);
        // The preview is dropped when the table for this depth is missing, so a true switch
        // guarantees that one of the two pointers is set.
        pass.neutralPreview = pass.neutral16 != nullptr || pass.neutral8 != nullptr;
    }

    // 26. The Tuning lists and the local white balances.
    if (pass.localExposure)
        CollectTuningExposure(&params, &pass.exposureList.record);
    if (pass.localCurves || pass.localBand || pass.localWhiteBalance)
        CollectTuningMasks(&params, &pass.masksList.record);
    if (pass.localSaturation)
        CollectTuningSaturation(&params, &pass.saturationList.record);
    if (pass.localVibrance)
        CollectTuningVibrance(&params, &pass.vibranceList.record);
    if (pass.localOverlay)
        CollectTuningOverlayColors(&params, &pass.overlayList.record);
    for (RawToneTuningList* list :
         {&pass.exposureList, &pass.masksList, &pass.saturationList, &pass.vibranceList, &pass.overlayList})
        list->Lock(tuning);
    // Every adjustment gets three places, used or not, so adjustment j is found at 3 x j without a
    // search (j = 2 at 6, 7 and 8). Those not computed below keep 1.0 and change nothing.
    pass.whiteBalance.assign(3 * tuning.Entries.size(), 1.0);
    if (pass.localWhiteBalance) {
        for (size_t j = 0; j < tuning.Entries.size(); ++j) {
            const CSelectiveAdjustment& a = tuning.Entries[j];
            if (a.Active != 0 && a.Enabled != 0 && (a.Temp != 0 || a.Tint != 0))
                ComputeWhiteBalanceMultipliers(SliderToColorTemperature(a.Temp), a.Tint, pass.whiteBalance[3 * j],
                                               pass.whiteBalance[3 * j + 1], pass.whiteBalance[3 * j + 2], 1.0);
        }
    }

    // 27. The selected adjustment: only pixels under its mask change in the target bitmap.
    LockedRows selectedMask;
    // The test for -1 has to come before the conversion to size_t, which would turn a negative
    // index into a huge one.
    if (selected > -1 && pass.target && static_cast<size_t>(selected) < tuning.Entries.size()) {
        const CDIBPtr mask = tuning.Entries[static_cast<size_t>(selected)].GetEffectiveMask();
        if (!mask.IsNull() && selectedMask.Lock(mask)) {
            pass.selectedMask = selectedMask.access->GetFunctor_GetPixel();
            pass.selectedWidth = selectedMask.access->width;
            pass.selectedHeight = selectedMask.access->height;
        }
    }

    // 28. Rows handed out at a time.
    pass.rowChunk = hasActive ? 10 : std::max(regionHeight / std::max(GetThreadCount(), 1), 1);

    // 29. Locks and the pass.
    LockedRows sourceLock, outputLock, thumbnailLock, brighteningLock, darkeningLock;
    // Failed locks return early without any clean-up code, because the lock objects are locals and
    // let go of their bitmaps when they go out of scope.
    if (!sourceLock.Lock(source) || !outputLock.Lock(output))
        return CDIBPtr();
    if (!thumbnail.IsNull() && !thumbnailLock.Lock(thumbnail))
        return CDIBPtr();
    if (pass.lightCurveOn) {
        if (!brighteningLock.Lock(brighteningMap) || !darkeningLock.Lock(darkeningMap))
            return CDIBPtr();
        pass.brighteningRows = brighteningLock.rows;
        pass.darkeningRows = darkeningLock.rows;
    }
    // The pass receives the addresses of these two lists, so they must stay alive and unchanged
    // while it runs. Unlike the locks released below they are held until the method returns.
    const LockedMaskList effective = LockAdjustmentEffectiveMasks(tuning.Entries);
    const LockedMaskList targeting = LockAdjustmentTargetingMasks(tuning.Entries);

    pass.sourceRows = sourceLock.rows;
    // The bitmap's own size is passed beside the full height H because the two differ for a
    // cut-out: one limits what may be read, the other fixes where a row lies in the image.
    pass.sourceWidth = bitmapSize.cx;
    pass.sourceHeight = bitmapSize.cy;
    pass.H = H;
    pass.outputRows = outputLock.rows;
    pass.outputWidth = output->GetWidth();
    pass.outputHeight = output->GetHeight();
    pass.outputRowBytes = static_cast<int32_t>(output->GetStride());
    pass.region = region;
    pass.fullSize = fullSize;
    pass.step = step;
    pass.hasActiveAdjustment = hasActive;
    pass.maskScale = maskScale;
    pass.maskWidth = maskSize.cx;
    pass.maskHeight = maskSize.cy;
    pass.maskOffsetX = maskOffsetX;
    pass.maskOffsetY = maskOffsetY;
    pass.adjustments = &tuning.Entries;
    pass.targeting = &targeting;
    pass.effective = &effective;
    if (!thumbnail.IsNull()) {
        pass.thumbnailRows = thumbnailLock.rows;
        pass.thumbnailWidth = thumbnail->GetWidth();
        pass.thumbnailHeight = thumbnail->GetHeight();
    }
    pass.progress = params.m_pfnProgress;
    pass.context = params.m_pProgressContext;
    pass.progressStart = params.m_dProgressStart;
    pass.progressEnd = params.m_dProgressEnd;

    std::vector<RgbToneCounts> counts;
    const bool done = RunRgbTonePass(pass, counts);

    // After the pass: the locks go first.
    sourceLock = LockedRows();
    outputLock = LockedRows();
    thumbnailLock = LockedRows();
    brighteningLock = LockedRows();
    darkeningLock = LockedRows();
    selectedMask = LockedRows();
    overlay = LockedRows();
    // The locks are released before this return too. When the run wrote into a target bitmap, rows
    // finished before a cancel may already have changed there, although the result is null.
    if (!done)
        return CDIBPtr();

    // The clarity, soft-focus and post-crop vignette pass on the output, then on the thumbnail.
    if (pass.extraPass) {
        CDevelopTuningPartIIIParams record;
        CopyTuningEffectSettings(record, params, postCropVignette, clarity, softFocus);
        record.m_bClippingDisplay = pass.clippingDisplay ? 1 : 0;
        record.m_nShadowClippingLevel = 0;
        record.m_nHighlightClippingLevel = M;
        record.m_bMaskOverlay = hasActive && input.MaskOverlay != 0 ? 1 : 0;
        // The radius comes from the full image size, not from the region, so a rendered detail
        // gets the same blur as the same place in a render of the whole image.
        record.m_nBlurRadius = ExtraPassBlurRadius(W, H);
        record.m_bInPlace = 1;
        record.m_nFullWidth = W;
        record.m_nFullHeight = H;
        record.m_rcRegion = region;
        output = RunToneStageExtraPass(output, record);
        if (output.IsNull())
            return CDIBPtr();
        // The thumbnail shows the whole image at a smaller size, so it gets its own record: its
        // blur radius, full size and region are taken from its own extent, while settings and
        // clipping levels match those of the output.
        if (!thumbnail.IsNull()) {
            CDevelopTuningPartIIIParams small;
            CopyTuningEffectSettings(small, params, postCropVignette, clarity, softFocus);
            small.m_bClippingDisplay = record.m_bClippingDisplay;
            small.m_nShadowClippingLevel = record.m_nShadowClippingLevel;
            small.m_nHighlightClippingLevel = record.m_nHighlightClippingLevel;
            small.m_bMaskOverlay = record.m_bMaskOverlay;
            small.m_nBlurRadius = ExtraPassBlurRadius(thumbnail->GetWidth(), thumbnail->GetHeight());
            small.m_bInPlace = 1;
            small.m_nFullWidth = thumbnail->GetWidth();
            small.m_nFullHeight = thumbnail->GetHeight();
            small.m_rcRegion = RECT{0, 0, thumbnail->GetWidth(), thumbnail->GetHeight()};
            thumbnail = RunToneStageExtraPass(thumbnail, small);
        }
    }

    // Statistics: the pre-curve set, and the final set from the post-curve blocks or from the
    // thumbnail as the effects stage shows it.
    if (pass.statistics) {
        FourChannelHistogram preCurve;
        FourChannelHistogram postCurve;
        uint64_t samples = 0;
        // Threads count into separate entries during the pass and the sums are formed here on one
        // thread, so the counting needs no locks and the totals do not depend on how rows were
        // shared out.
        for (const RgbToneCounts& c : counts) {
            AddHistogramBlock(preCurve, c.preCurve);
            if (pass.postCurveBlocks)
                AddHistogramBlock(postCurve, c.postCurve);
            samples += c.samples;
        }
        // Without a tone curve nothing separates the two counts, so the final set equals the
        // pre-curve set. In the thumbnail case this copy is not used.
        if (!pass.postCurveBlocks)
            postCurve = preCurve;
        // Three values are counted for one sample pixel: 320400 samples stand for 106800 pixels.
        const uint32_t pixels = static_cast<uint32_t>(samples / 3);
        if (pass.thumbnailNeeded) {
            // An empty thumbnail (or effects result) leaves the final set as it was.
            if (!thumbnail.IsNull()) {
                // The effects stage is given the full W and H although it works on the small
                // bitmap, so it knows the size of the image the thumbnail stands for.
                CDIBPtr shown = ApplyEffectsStage(thumbnail, params, W, H);
                if (!shown.IsNull())
                    m_HistogramSets[1].Compute(shown, CHistogramSet::kCurrent);
            }
        } else {
            SetHistogramChannels(m_HistogramSets[1], postCurve, pixels);
        }
        SetHistogramChannels(m_HistogramSets[0], preCurve, pixels);
        // The clipped fractions are read from the final set, so this has to follow the branches
        // above that fill it.
        m_HistogramSets[1].GetClippedFractions(m_dClippedHigh, m_dClippedLow);
    }
    return output;
}
