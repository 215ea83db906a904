// The RAW tone and colour stage: demosaiced camera values into the output colour space. The set-up
// below decides what the run does and prepares every table, bitmap and list that the per-pixel
// pass (RawToneColorPass.cpp) reads; after the pass come the clarity, soft-focus and post-crop
// vignette pass, the thumbnail and the statistics of the result.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConverters.h"
#include "imaging/develop/colour/TemperatureSlider.h"
#include "imaging/develop/effects/TuningEffectSettings.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/stages/RawToneColorPass.h"
#include "imaging/develop/stages/ToneStageSupport.h"
#include "imaging/develop/tone/ChannelCurveTables.h"
#include "imaging/develop/tone/CrossProcessCurves.h"
#include "imaging/develop/tone/WhiteBalanceMultipliers.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "imaging/filters/framework/FilterMath.h"
#include "platform/ParallelRows.h"

namespace {

constexpr int32_t M = 65535;
constexpr int32_t N = 65536;

bool EmptyRect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

}  // namespace

CDIBPtr CDevelopProcessor::ApplyRAWToneColorStage(CDIBPtr source, RECT& region, CDevelopParams& params,
                                                  int32_t linearInput, int32_t skipStatistics, int32_t linearSteps,
                                                  int32_t toneSteps, int32_t fullSize, int32_t fullWidth,
                                                  int32_t fullHeight, CDIBPtr brighteningMap, CDIBPtr darkeningMap,
                                                  CDIBPtr spare, CDIBPtr fringeMask, int32_t skipPostCropVignette,
                                                  int32_t maskOffsetX, int32_t maskOffsetY)
{
    spare.Release();
    // 1. Only 64-bit demosaiced values.
    if (source.IsNull() || source->GetBitCount() != 64)
        return CDIBPtr();
    const DevelopInput& input = m_Input;
    CSelectiveAdjustmentGroup& tuning = params.Tuning;
    const CDevelopExposureParams& exposure = *params.Exposure;
    const bool exposureActive = exposure.Active != 0;
    const bool hasActive = tuning.HasActiveAdjustment();

    // 2. The Tuning group's render rectangle and selection.
    int32_t selected = -1;
    if (hasActive) {
        if (input.StatisticsOff != 0)
            skipStatistics = 1;
        if (!EmptyRect(tuning.RenderRect))
            region = tuning.RenderRect;
        selected = tuning.SelectedIndex;
    }
    // 3. - 6. Sizes, the mask scale, the statistics step and the region.
    const SIZE bitmapSize = source->GetSize();
    const double P = static_cast<double>(bitmapSize.cx) * bitmapSize.cy;
    int32_t W = bitmapSize.cx;
    int32_t H = bitmapSize.cy;
    if (fullSize != 0) {
        W = fullWidth;
        H = fullHeight;
    }
    const int32_t regionWidth = region.right - region.left;
    const int32_t regionHeight = region.bottom - region.top;
    double maskScale = 1.0;
    SIZE maskSize = {0, 0};
    GetSelectiveAdjustmentMask(CSelectiveAdjustmentGroup::kTuning, params, maskSize);
    if (maskSize.cx != 0 && maskSize.cy != 0)
        maskScale = static_cast<double>(W) / maskSize.cx;
    const int32_t step = std::max(static_cast<int32_t>(std::sqrt(P * 1e-5)), 1);
    // The region lies inside the image (and inside a cut-out source with the full-size flag).
    if (region.right > W || region.bottom > H || region.left < 0 || region.top < 0 || regionWidth <= 0 ||
        regionHeight <= 0)
        return CDIBPtr();
    if (fullSize != 0 && (bitmapSize.cx < regionWidth || bitmapSize.cy < regionHeight))
        return CDIBPtr();

    // 7. Level maps from the local-contrast cache.
    if (brighteningMap.IsNull())
        brighteningMap = GetBrighteningLevelMap();
    if (darkeningMap.IsNull())
        darkeningMap = GetDarkeningLevelMap();

    // 8. The output.
    CDIBPtr output = params.m_pTargetDIB;
    if (!output.IsNull()) {
        if (output->GetBitCount() != 64 || output->GetWidth() < regionWidth || output->GetHeight() < regionHeight)
            return CDIBPtr();
    } else {
        std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
        if (factory)
            factory->GetDIB(output, static_cast<uint32_t>(regionWidth), static_cast<uint32_t>(regionHeight), 64, 0,
                            nullptr, false, source->GetCreateFlags());
        if (output.IsNull())
            return CDIBPtr();
    }

    // 9. Local flags, per-run values and switches.
    RawTonePass pass;
    if (hasActive) {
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
    if (exposureActive && exposure.Treatment == 1) {
        pass.localWhiteBalance = false;
        pass.localOverlay = false;
        pass.localVibrance = false;
    }
    const CRAWRenderParams& render = input.RawInfo.m_RenderParams;
    const double g = GetBaselineExposureGain(render, params);
    const double ev = exposureActive ? exposure.Exposure : 0.0;
    pass.gain = pass.localExposure ? ev : std::pow(2.0, ev) * g;
    pass.baselineGain = g;
    const double h = exposureActive ? exposure.HighlightRecovery : 0.0;
    const double fillLight = exposureActive ? exposure.FillLight : 0.0;
    pass.fill = pass.localFill ? fillLight : fillLight * fillLight;
    pass.contrast = exposureActive ? exposure.Contrast : 0;
    pass.saturationTotal = exposureActive ? exposure.Saturation : 0;
    pass.vibrance = exposureActive ? exposure.Vibrance : 0;

    pass.highlightOn = h > 0.0;
    pass.fillOn = pass.fill > 0.0 || pass.localFill;
    pass.contrastOn = (exposureActive && exposure.Contrast != 0) || (pass.localContrast && tuning.Active != 0);
    const bool saturationOn = NeedsColorAdjustment(params) != 0 || pass.localSaturation || pass.localBand;
    const bool vibranceOn = pass.vibrance != 0 || pass.localVibrance;
    const bool colourWheelOn = IsColorWheelActive(params) != 0;
    const bool toneWheelOn = IsToneWheelActive(params) != 0;
    pass.crossProcessOn = IsCrossProcessActive(params) != 0;
    pass.splitToneOn = IsSplitToneActive(params) != 0;
    pass.toneCurveOn = IsToneCurveActive(params) != 0;
    const bool lightCurvePredicate = IsLightCurveActive(params) != 0;
    pass.lightCurveOn = lightCurvePredicate && (toneSteps != 0 || params.Lighting->TwoStageLightCurve != 0);
    pass.twoStage = pass.lightCurveOn && params.Lighting->TwoStageLightCurve != 0;
    const CDevelopChromaticAberrationParams& aberration = *params.ChromaticAberration;
    pass.fringeOn = aberration.nDefringeStrength > 0 && !fringeMask.IsNull() && fringeMask->GetBitCount() == 8;
    const bool postCropVignette =
        IsPostCropVignetteActive(params) != 0 && toneSteps != 0 && skipPostCropVignette == 0;
    const bool clarity = toneSteps != 0 && (IsClarityActive(params) != 0 || tuning.HasActiveSetting(5));
    const bool softFocus = IsSoftFocusActive(params) != 0 && toneSteps != 0;
    pass.extraPass = postCropVignette || clarity || softFocus;
    const int32_t planes = input.RawInfo.m_nColorPlanes;
    pass.clippingDisplay = input.ClippingDisplay != 0 && planes > 1 &&
                           !(params.ColorWheel->Active != 0 && params.ColorWheel->ForceApply != 0);
    pass.colourWheelOnly = params.ColorWheel->ForceApply != 0;
    pass.statistics = input.StatisticsRequest != 0 && skipStatistics == 0 && toneSteps != 0 && fullSize == 0;
    pass.thumbnailNeeded = pass.statistics && (pass.extraPass || params.NeedsEffectsPass());
    pass.colourProcessorOn = saturationOn || vibranceOn || pass.saturationTotal != 0 || colourWheelOn || toneWheelOn;

    // 10. Fringe removal.
    std::vector<float> defringeWeights(256);
    if (pass.fringeOn)
        FillGaussianCurveF(128.0f, 0.0f, 1.0f, 8.0f, defringeWeights.data(), 256);
    pass.defringeHue = 0.8 + (aberration.nDefringeColor - 50) * 0.005;
    pass.defringeAmount = static_cast<float>(aberration.nDefringeStrength) * 0.1f;
    if (pass.fringeOn)
        pass.defringeAmount *= 1.0f + (static_cast<float>(aberration.nDefringeRadius) *
                                           static_cast<float>(input.ProcessingScale) -
                                       1.0f) *
                                          0.1f;
    pass.defringeWeights = defringeWeights.data();

    // 11. The level maps of the light curve.
    if (pass.lightCurveOn) {
        if (brighteningMap.IsNull() || darkeningMap.IsNull())
            return CDIBPtr();
        for (const CDIBPtr* map : {&brighteningMap, &darkeningMap})
            if ((*map)->GetWidth() < regionWidth || (*map)->GetHeight() < regionHeight || (*map)->GetBitCount() != 8)
                return CDIBPtr();
        pass.levelOffsetX = region.right > brighteningMap->GetWidth() ? -region.left : 0;
        pass.levelOffsetY = region.bottom > darkeningMap->GetHeight() ? region.bottom - H : 0;
        pass.levelWidth = std::min(brighteningMap->GetWidth(), darkeningMap->GetWidth());
    }

    // 12. - 14. Level histograms, light curves and the colour set-up.
    if (input.LevelHistogramRequest != 0 && m_bTablesValid == 0)
        ComputeLevelHistogramsRAW(source, params, linearSteps);
    std::vector<double> curves;
    std::unique_ptr<float[]> lightCurveTone;
    if (lightCurvePredicate || IsHighlightRecoveryActive(params) != 0) {
        if (lightCurvePredicate) {
            PrepareLightCurve(source, params);
        } else {
            m_LightCurve.ResetBrightenCurve();
            m_LightCurve.ResetDarkenCurve();
        }
        curves.resize(512);
        m_LightCurve.GetBrightenCurve(curves.data());
        m_LightCurve.GetDarkenCurve(curves.data() + 256);
        lightCurveTone = BuildLCEToneTable(curves.data(), 1);
    }
    RAWColorSetup& setup = m_RawColorSetup;
    setup.Prepare(params, input, curves.empty() ? nullptr : curves.data(),
                  curves.empty() ? nullptr : curves.data() + 256, M, N);

    // 15. The set-up's tables.
    for (int c = 0; c < 4; ++c) {
        pass.rawScale[c] = setup.GetRawScale(c);
        pass.localScale[c] = setup.GetLocalScale(c);
    }
    if (linearInput == 0) {
        for (int c = 0; c < 4; ++c)
            if ((pass.localExposure ? pass.localScale[c] : pass.rawScale[c]) == nullptr)
                return CDIBPtr();
    }
    pass.legacyCurve = params.CameraCurves->UseLegacyCameraCurve != 0;
    // The encodings in 16 bits, half the memory the pass reads them from.
    std::vector<uint16_t> encodings[3];
    const int32_t* tables[3] = {setup.GetWorkingEncode(), setup.GetWorkingDecode(), setup.GetOutputEncode()};
    const uint16_t** targets[3] = {&pass.workingEncode, &pass.workingDecode, &pass.outputEncode};
    for (int k = 0; k < 3; ++k) {
        if (tables[k] == nullptr)
            continue;
        encodings[k].resize(N);
        for (int32_t v = 0; v < N; ++v)
            encodings[k][v] = static_cast<uint16_t>(std::clamp(tables[k][v], 0, M));
        *targets[k] = encodings[k].data();
    }
    pass.highlight = setup.GetHighlight();
    pass.fillLight = setup.GetFillLight();
    pass.localFillLight = setup.GetLocalFillLight();
    pass.contrastTable = setup.GetContrast();
    pass.localContrastTable = setup.GetLocalContrast();
    pass.brightenTable = setup.GetBrightenTable();
    pass.darkenTable = setup.GetDarkenTable();
    pass.darkenOffsetTable = setup.GetDarkenOffsetTable();
    pass.curves[0] = setup.GetCurveR();
    pass.curves[1] = setup.GetCurveG();
    pass.curves[2] = setup.GetCurveB();
    pass.cameraCurves = input.LegacyCameraCurve.Present != 0 && pass.curves[0] != nullptr;
    pass.lightCurveTone = lightCurveTone.get();
    pass.darkenCurve = curves.empty() ? nullptr : curves.data() + 256;

    // 17. The tone-curve cache, kept while the tone curves equal those of the last run.
    if (pass.toneCurveOn) {
        pass.toneCurves = PrepareToneCurveCache(params, N, 0);
        if (pass.toneCurves == nullptr)
            return CDIBPtr();
    }

    // 18. Highlight normalisation and the two matrices (the fourth camera column unused for three
    // planes).
    pass.hrInv = 1.0 / (setup.HighlightValue(M, h) / M);
    dng_matrix camera;
    dng_matrix outputMatrix;
    setup.GetCameraToWorkingMatrix(camera);
    setup.GetWorkingToOutputMatrix(outputMatrix);
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 4; ++c)
            pass.camera[r][c] = r < camera.Rows() && c < camera.Cols() && !(planes == 3 && c == 3) ? camera[r][c] : 0.0;
        for (uint32_t c = 0; c < 3; ++c)
            pass.output[r][c] = r < outputMatrix.Rows() && c < outputMatrix.Cols() ? outputMatrix[r][c] : 0.0;
    }

    // 19. The colour processor.
    if (pass.colourProcessorOn && m_pColorProcessor) {
        CAdvancedColorProcessorParams record;
        FillToneStageColourRecord(record, params, colourWheelOn, toneWheelOn, pass.saturationTotal, pass.vibrance,
                         pass.localSaturation);
        m_pColorProcessor->Setup(record, true);
        m_pColorProcessor->PrepareLocalAdjustments(params);
        pass.colourProcessor = m_pColorProcessor.get();
    }

    // 20. The single-precision matrices of the SSE4.1 dot products.
    pass.singleDot = RawToneUsesSingleDotProducts();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            pass.cameraF[r][c] = static_cast<float>(pass.camera[r][c]);
        for (int c = 0; c < 3; ++c)
            pass.outputF[r][c] = static_cast<float>(pass.output[r][c]);
    }

    // 21. Cross process.
    std::unique_ptr<uint16_t[]> crossProcess;
    std::unique_ptr<uint8_t[]> crossProcess8;
    if (pass.crossProcessOn) {
        BuildCrossProcessCurves(crossProcess, crossProcess8, M, 1);
        pass.crossProcess = crossProcess.get();
        pass.crossStrength = params.CrossProcess->CrossProcessStrength;
    }

    // 22. Split tone: the share of the shadow colour by lightness, and the two colours.
    std::vector<double> splitWeights;
    std::vector<uint16_t> splitColours;
    if (pass.splitToneOn) {
        const CDevelopSplitToneParams& split = *params.SplitTone;
        pass.splitShadowAmount = static_cast<float>(split.ShadowsSaturation) * 0.0075f;
        pass.splitHighlightAmount = static_cast<float>(split.HighlightsSaturation) * 0.0075f;
        const double balance = static_cast<float>(std::abs(split.Balance) * 0.02);
        const double centre = 0.25 + 0.75 * balance;
        splitWeights.resize(N);
        CLCELightCurve::MakeGaussianCurve(centre, 0.0, 1.0, 0.216, 1, 0, splitWeights.data(), N);
        if (split.Balance >= 0) {
            const std::vector<double> old = splitWeights;
            for (int32_t i = 0; i <= M; ++i)
                splitWeights[i] = 1.0 - old[M - i];
        }
        splitColours.resize(2 * 4 * static_cast<size_t>(N));
        constexpr float kDegree = 0.0027777778f;
        const float shadowHue = static_cast<float>(split.ShadowsHue) * kDegree;
        const float highlightHue = static_cast<float>(split.HighlightsHue) * kDegree;
        uint16_t* shadow = splitColours.data();
        uint16_t* highlight = shadow + 4 * static_cast<size_t>(N);
        for (int32_t i = 0; i <= M; ++i) {
            const float l = static_cast<float>(i) / static_cast<float>(M);
            HSLToRGB16(shadowHue, 1.0f, l, &shadow[4 * i], &shadow[4 * i + 1], &shadow[4 * i + 2]);
            HSLToRGB16(highlightHue, 1.0f, l, &highlight[4 * i], &highlight[4 * i + 1], &highlight[4 * i + 2]);
        }
        pass.splitWeights = splitWeights.data();
        pass.splitShadow = shadow;
        pass.splitHighlight = highlight;
    }

    // Tone curves, contrast and the working decode are lookups one after the other on each channel
    // unless a Tuning adjustment changes curves or contrast: one composed table serves the pass.
    std::vector<uint16_t> toneDecode;
    if (toneSteps != 0 && pass.workingDecode != nullptr && !pass.extraPass && !pass.localCurves &&
        !pass.localContrast && (pass.toneCurveOn || pass.contrastOn)) {
        toneDecode.resize(3 * static_cast<size_t>(N));
        const uint16_t* curvesTable = pass.toneCurveOn ? pass.toneCurves : nullptr;
        const uint32_t* contrastTable = pass.contrastOn ? pass.contrastTable : nullptr;
        const uint16_t* decode = pass.workingDecode;
        uint16_t* out = toneDecode.data();
        ParallelRows(0, 3 * 256, RowsOptions{}, [&](int32_t block) {
            const int32_t channel = block / 256;
            for (int32_t v = (block % 256) * 256, end = v + 256; v < end; ++v) {
                int32_t c = v;
                if (curvesTable != nullptr)
                    c = curvesTable[channel * N + c];
                if (contrastTable != nullptr)
                    c = static_cast<int32_t>(contrastTable[std::clamp(c, 0, M)]);
                out[channel * N + v] = decode[std::clamp(c, 0, M)];
            }
        });
        pass.toneDecode = out;
    }

    // The first lookups of the linear steps (raw scaling, highlight, fill light) composed per plane,
    // and the reconstruction's raw scaling with the highlight rounding; planes of equal tables share
    // one.
    std::vector<int32_t> linearTables[4];
    std::vector<int32_t> reconstructTables[4];
    if (linearSteps != 0 && !pass.localExposure) {
        const bool highlightStep = pass.highlightOn && pass.highlight != nullptr;
        const bool fillStep = pass.fillOn && !pass.localFill && pass.fillLight != nullptr;
        const bool reconstruct = pass.highlightOn && planes > 1;
        for (int k = 0; k < 4; ++k) {
            const uint16_t* base = linearInput != 0 ? nullptr : pass.rawScale[k];
            int32_t share = -1;
            for (int j = 0; j < k && share < 0; ++j)
                if (linearInput != 0 || std::equal(base, base + N, pass.rawScale[j]))
                    share = j;
            if (share >= 0) {
                pass.linearTables[k] = pass.linearTables[share];
                pass.reconstructTables[k] = pass.reconstructTables[share];
                continue;
            }
            if (highlightStep || fillStep) {
                linearTables[k].resize(N);
                for (int32_t v = 0; v < N; ++v) {
                    int32_t c = base != nullptr ? base[v] : v;
                    if (highlightStep)
                        c = pass.highlight[std::clamp(c, 0, M)];
                    if (fillStep)
                        c = pass.fillLight[std::clamp(c, 0, M)];
                    linearTables[k][v] = c;
                }
                pass.linearTables[k] = linearTables[k].data();
            }
            if (reconstruct) {
                reconstructTables[k].resize(N);
                for (int32_t v = 0; v < N; ++v) {
                    const int32_t u = base != nullptr ? base[v] : v;
                    reconstructTables[k][v] = RoundHalfEven(static_cast<float>(std::clamp(u * pass.hrInv + 0.5, -2e9, 2e9)));
                }
                pass.reconstructTables[k] = reconstructTables[k].data();
            }
        }
    }

    // 23. - 26. Statistics blocks, level rows, the work rectangle and the thumbnail.
    pass.statisticsPosition = input.StatisticsPositionFlag != 0;
    pass.setB = !(pass.thumbnailNeeded || (!pass.toneCurveOn && !pass.contrastOn && !pass.statisticsPosition &&
                                           pass.workingDecode == nullptr));
    pass.levelRowsMatch = !brighteningMap.IsNull() && !darkeningMap.IsNull() &&
                          brighteningMap->GetHeight() == darkeningMap->GetHeight() &&
                          brighteningMap->GetHeight() == bitmapSize.cy;
    pass.work = pass.statistics ? RECT{0, 0, W, H} : region;
    CDIBPtr thumbnail;
    if (pass.thumbnailNeeded) {
        std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
        if (factory)
            factory->GetDIB(thumbnail, static_cast<uint32_t>((W - 1) / step + 1),
                            static_cast<uint32_t>((H - 1) / step + 1), 64);
        if (thumbnail.IsNull())
            return CDIBPtr();
    }

    // 27. The overlay of the adjustment being edited.
    LockedRows overlay;
    if (input.MaskOverlay != 0 && !pass.extraPass) {
        CDIBPtr mask;
        uint8_t colour8[3];
        params.GetActiveTuningMask(mask, colour8, pass.overlayColour);
        if (!mask.IsNull() && overlay.Lock(mask)) {
            pass.overlayMask = overlay.access->GetFunctor_GetPixel();
            pass.overlayWidth = overlay.access->width;
            pass.overlayHeight = overlay.access->height;
            pass.overlayAdjustment = tuning.FindActiveAdjustment();
        }
    }

    // 28. - 32. Approximate power, the neutral preview, the Tuning lists, the local white balances
    // and the highlight weights.
    pass.approximatePower = hasActive && tuning.ApproximatePower != 0;
    pass.neutralPreview = params.WhiteBalance->NeutralPixelPreview != 0;
    pass.neutralLut = pass.neutralPreview ? GetHighlightWeightLUT16(*m_pNeutralPreview) : nullptr;
    if (pass.localExposure)
        CollectTuningExposure(&params, &pass.exposureList.record);
    if (pass.localCurves || pass.localBand || pass.localWhiteBalance)
        CollectTuningMasks(&params, &pass.masksList.record);
    if (pass.localFill)
        CollectTuningFillLight(&params, &pass.fillList.record);
    if (pass.localSaturation)
        CollectTuningSaturation(&params, &pass.saturationList.record);
    if (pass.localContrast)
        CollectTuningContrast(&params, &pass.contrastList.record);
    if (pass.localVibrance)
        CollectTuningVibrance(&params, &pass.vibranceList.record);
    if (pass.localOverlay)
        CollectTuningOverlayColors(&params, &pass.overlayList.record);
    for (RawToneTuningList* list : {&pass.exposureList, &pass.masksList, &pass.fillList, &pass.saturationList,
                                    &pass.contrastList, &pass.vibranceList, &pass.overlayList})
        list->Lock(tuning);
    pass.whiteBalance.assign(3 * tuning.Entries.size(), 1.0);
    if (pass.localWhiteBalance) {
        for (size_t j = 0; j < tuning.Entries.size(); ++j) {
            const CSelectiveAdjustment& a = tuning.Entries[j];
            if (a.Active != 0 && a.Enabled != 0 && (a.Temp != 0 || a.Tint != 0))
                ComputeWhiteBalanceMultipliers(SliderToColorTemperature(a.Temp), a.Tint, pass.whiteBalance[3 * j],
                                               pass.whiteBalance[3 * j + 1], pass.whiteBalance[3 * j + 2], 1.0);
        }
    }
    std::vector<int32_t> highlightWeights(N);
    for (int32_t i = 0; i <= M; ++i)
        highlightWeights[i] = static_cast<int32_t>(std::lround((1.0 - std::pow(static_cast<double>(i) / M, 8.0)) * 16384.0));
    pass.highlightWeights = highlightWeights.data();

    // 33. The first adjustment's targeting mask must match its mask in width.
    if (hasActive && tuning.Active != 0 && !tuning.Entries.empty()) {
        const CSelectiveAdjustment& first = tuning.Entries[0];
        if (!first.TargetingMask.IsNull() && !first.Mask.IsNull() && first.Active != 0 &&
            first.TargetingMask->GetWidth() != first.Mask->GetWidth())
            return CDIBPtr();
    }

    // 34. The selected adjustment's mask.
    LockedRows selectedMask;
    if (selected > -1 && !params.m_pTargetDIB.IsNull() && static_cast<size_t>(selected) < tuning.Entries.size()) {
        const CDIBPtr mask = tuning.Entries[static_cast<size_t>(selected)].GetMask();
        if (!mask.IsNull() && selectedMask.Lock(mask)) {
            pass.selectedMask = selectedMask.access->GetFunctor_GetPixel();
            pass.selectedWidth = selectedMask.access->width;
            pass.selectedHeight = selectedMask.access->height;
        }
    }

    // 35. Locks.
    LockedRows sourceLock, outputLock, thumbnailLock, fringeLock, brighteningLock, darkeningLock;
    if (!sourceLock.Lock(source) || !outputLock.Lock(output))
        return CDIBPtr();
    if (!thumbnail.IsNull() && !thumbnailLock.Lock(thumbnail))
        return CDIBPtr();
    if (pass.fringeOn && fringeLock.Lock(fringeMask)) {
        pass.fringeRows = fringeLock.rows;
        pass.fringeWidth = fringeLock.access->width;
    } else {
        pass.fringeOn = false;
    }
    if (pass.lightCurveOn) {
        if (!brighteningLock.Lock(brighteningMap) || !darkeningLock.Lock(darkeningMap))
            return CDIBPtr();
        pass.brighteningRows = brighteningLock.rows;
        pass.darkeningRows = darkeningLock.rows;
    }
    const LockedMaskList targeting = LockAdjustmentTargetingMasks(tuning.Entries);

    pass.sourceRows = sourceLock.rows;
    pass.sourceHeight = H;
    pass.outputRows = outputLock.rows;
    pass.region = region;
    pass.planes = planes;
    pass.linearInput = linearInput;
    pass.linearSteps = linearSteps;
    pass.toneSteps = toneSteps;
    pass.fullSize = fullSize;
    pass.hasActiveAdjustment = hasActive;
    pass.maskScale = maskScale;
    pass.maskWidth = maskSize.cx;
    pass.maskHeight = maskSize.cy;
    pass.maskOffsetX = maskOffsetX;
    pass.maskOffsetY = maskOffsetY;
    pass.adjustments = &tuning.Entries;
    pass.targeting = &targeting;
    pass.step = step;
    if (!thumbnail.IsNull()) {
        pass.thumbnailRows = thumbnailLock.rows;
        pass.thumbnailWidth = thumbnail->GetWidth();
        pass.thumbnailHeight = thumbnail->GetHeight();
    }
    pass.progress = params.m_pfnProgress;
    pass.context = params.m_pProgressContext;
    pass.progressStart = params.m_dProgressStart;
    pass.progressEnd = params.m_dProgressEnd;

    // 36. The pixel pass.
    std::vector<RawToneCounts> counts;
    const bool done = RunRawTonePass(pass, counts);

    // After the pass: the locks go first.
    sourceLock = LockedRows();
    outputLock = LockedRows();
    thumbnailLock = LockedRows();
    fringeLock = LockedRows();
    brighteningLock = LockedRows();
    darkeningLock = LockedRows();
    selectedMask = LockedRows();
    overlay = LockedRows();
    if (!done)
        return CDIBPtr();

    if (pass.extraPass) {
        CDevelopTuningPartIIIParams record;
        CopyTuningEffectSettings(record, params, postCropVignette, clarity, softFocus);
        record.m_nBlurRadius = ExtraPassBlurRadius(W, H);
        record.m_bInPlace = 1;
        record.m_bClippingDisplay = pass.clippingDisplay ? 1 : 0;
        record.m_bMaskOverlay = hasActive && input.MaskOverlay != 0 ? 1 : 0;
        record.m_nShadowClippingLevel = 255;
        record.m_nHighlightClippingLevel = 65280;
        record.m_ColorMatrix = outputMatrix;
        record.m_nInputTransferKind = setup.GetWorkingDecodeType();
        record.m_nOutputTransferKind = setup.GetOutputType();
        record.m_nFullWidth = W;
        record.m_nFullHeight = H;
        record.m_rcRegion = region;
        output = RunToneStageExtraPass(output, record);
        if (!thumbnail.IsNull()) {
            CDevelopTuningPartIIIParams small;
            CopyTuningEffectSettings(small, params, postCropVignette, clarity, softFocus);
            small.m_nBlurRadius = ExtraPassBlurRadius(thumbnail->GetWidth(), thumbnail->GetHeight());
            small.m_bInPlace = 1;
            small.m_ColorMatrix = outputMatrix;
            small.m_nInputTransferKind = setup.GetWorkingDecodeType();
            small.m_nOutputTransferKind = setup.GetOutputType();
            small.m_nFullWidth = thumbnail->GetWidth();
            small.m_nFullHeight = thumbnail->GetHeight();
            small.m_rcRegion = RECT{0, 0, thumbnail->GetWidth(), thumbnail->GetHeight()};
            thumbnail = RunToneStageExtraPass(thumbnail, small);
            ConvertTo8BitsPerChannel(thumbnail, nullptr, nullptr);
        }
    }

    if (pass.statistics) {
        const bool thumbnailMade = pass.thumbnailNeeded;
        FourChannelHistogram totalA;
        FourChannelHistogram totalB;
        uint64_t samples = 0;
        for (const RawToneCounts& c : counts) {
            AddHistogramBlock(totalA, c.setA);
            if (pass.setB && !thumbnailMade)
                AddHistogramBlock(totalB, c.setB);
            samples += c.samples;
        }
        if (!pass.setB && !thumbnailMade)
            totalB = totalA;
        const uint32_t pixels = static_cast<uint32_t>(samples / 3);
        if (!(pass.statisticsPosition && linearSteps == 0))
            SetHistogramChannels(m_HistogramSets[0], totalA, pixels);
        if (thumbnailMade) {
            // An empty thumbnail (or effects result) leaves the final set as it was.
            if (!thumbnail.IsNull()) {
                CDIBPtr shown = ApplyEffectsStage(thumbnail, params, W, H);
                if (!shown.IsNull())
                    m_HistogramSets[1].Compute(shown, CHistogramSet::kCurrent);
            }
        } else {
            SetHistogramChannels(m_HistogramSets[1], totalB, pixels);
        }
        m_HistogramSets[1].GetClippedFractions(m_dClippedHigh, m_dClippedLow);
    }
    return output;
}
