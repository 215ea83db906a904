// The detail stage: noise reduction (the pyramid non-local-means filter below quality 1, the DN
// filter from 1 on, with masks of the Detail adjustments' noise settings in the local-noise case),
// the variable blur where Detail adjustments ask for negative sharpness, and the processor's
// sharpening filter. Each filter's result becomes the next one's input; the first empty result
// ends the stage empty.
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/stages/DetailStage.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/LockedDIBArray.h"
#include "imaging/develop/denoise/DenoiseDN.h"
#include "imaging/develop/denoise/PyramidNLMDenoise.h"
#include "imaging/develop/effects/VariableBlur.h"
#include "imaging/develop/kernels/DevelopHelpers.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/filters/gpu/Direct2DManager.h"

namespace {

std::atomic<DetailNoiseObserver> g_noiseObserver{nullptr};

// Setting kinds of the Detail group's queries.
constexpr int32_t kSharpnessAny = 6;
constexpr int32_t kSharpnessNegative = 8;
constexpr int32_t kLumaNoise = 9;
constexpr int32_t kColourNoise = 10;

// The part [from, to] of the weights' whole within the run's range (the whole range when there
// are no weights).
void StepRange(const CFilterParams& run, double from, double to, double total, CFilterParams& step)
{
    const double start = run.m_dProgressStart;
    const double end = run.m_dProgressEnd;
    if (total != 0.0) {
        step.m_dProgressStart = start + (end - start) * from / total;
        step.m_dProgressEnd = start + (end - start) * to / total;
    } else {
        step.m_dProgressStart = start;
        step.m_dProgressEnd = end;
    }
}

// The luma and colour masks of the local-noise case: per pixel the sum of the listed Detail
// adjustments' noise amounts where their strokes cover the mask position, plus the global amounts,
// each in 0 .. 255.
struct NoiseMaskGeometry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    double scale = 1.0;
};

bool FillNoiseMasks(const CDevelopParams& params, bool anyLocal, const NoiseMaskGeometry& g, double luma,
                    double colour, const CDIBPtr& lumaMask, const CDIBPtr& colourMask)
{
    CLockedDIBArray list;
    if (anyLocal) {
        CollectDetailNoise(&params, &list);
        list.LockAll();
        if (list.count > 0 && (static_cast<int32_t>(list.rows.size()) != list.count || !list.scratch[2]))
            return false;
    }
    const LockedMaskList targeting = LockAdjustmentTargetingMasks(params.Detail.Entries);
    auto lumaLock = lumaMask->Lock(lumaMask);
    auto colourLock = colourMask->Lock(colourMask);
    if (!lumaLock || !colourLock)
        return false;
    const DIBRowPointerFunctor lumaRows = lumaLock->GetFunctor_GetRowPointer();
    const DIBRowPointerFunctor colourRows = colourLock->GetFunctor_GetRowPointer();
    const int32_t globalLuma = static_cast<int32_t>(luma * 255);
    const int32_t globalColour = static_cast<int32_t>(colour * 255);

    struct Listed {
        const CDIBPtr* mask;
        int32_t lumaNoise;
        int32_t colourNoise;
        const LockedMask* target;
    };
    std::vector<Listed> listed;
    for (int32_t j = 0; j < list.count; ++j) {
        const size_t index = static_cast<size_t>(list.scratch[2][j]);
        const LockedMask* target = index < targeting.size() ? targeting[index].get() : nullptr;
        if (target != nullptr && target->Lock.GetDIB()->GetBitCount() != 8)
            return false;
        listed.push_back(Listed{&list.dibs[j], list.scratch[0][j], list.scratch[1][j], target});
    }

    for (int32_t y = 0; y < g.height; ++y) {
        uint8_t* lumaRow = lumaRows(y);
        uint8_t* colourRow = colourRows(y);
        const int32_t my = g.maskHeight > 0 ? std::clamp(static_cast<int32_t>(y * g.scale) + static_cast<int32_t>(g.offsetY),
                                                         0, g.maskHeight - 1)
                                            : -1;
        // A row whose mask position lies outside one of the strokes takes the global amounts alone.
        bool inside = my >= 0;
        for (const Listed& l : listed)
            inside = inside && my < (*l.mask)->GetHeight() && (*l.mask)->GetBitCount() == 8;
        for (int32_t x = 0; x < g.width; ++x) {
            int32_t sumLuma = 0;
            int32_t sumColour = 0;
            if (inside) {
                const int32_t mx =
                    std::clamp(static_cast<int32_t>(g.offsetX) + static_cast<int32_t>(x * g.scale), 0, g.maskWidth - 1);
                for (size_t j = 0; j < listed.size(); ++j) {
                    const Listed& l = listed[j];
                    if (mx >= (*l.mask)->GetWidth())
                        continue;
                    const int32_t m = list.rows[j](my)[mx];
                    if (m == 0)
                        continue;
                    double a = l.lumaNoise * 0.01 * m;
                    double b = l.colourNoise * 0.01 * m;
                    if (l.target != nullptr) {
                        const CDIBPtr& t = l.target->Lock.GetDIB();
                        const int32_t row = t->GetHeight() - my - 1;
                        const int32_t value = row >= 0 && mx < t->GetWidth() ? l.target->Rows(row)[mx] : 0;
                        a *= value / 255.0;
                        b *= value / 255.0;
                    }
                    sumLuma += static_cast<int32_t>(a);
                    sumColour += static_cast<int32_t>(b);
                }
            }
            lumaRow[x] = static_cast<uint8_t>(std::clamp(sumLuma + globalLuma, 0, 255));
            colourRow[x] = static_cast<uint8_t>(std::clamp(sumColour + globalColour, 0, 255));
        }
    }
    return true;
}

}  // namespace

DetailNoiseObserver SetDetailNoiseObserverForTesting(DetailNoiseObserver observer)
{
    return g_noiseObserver.exchange(observer);
}

CDIBPtr CDevelopProcessor::ApplyDetailStage(CDIBPtr source, const RECT& imageRect, CDevelopParams& params,
                                            int32_t useProcessingScale, int32_t forceRefresh, int32_t, int32_t useFullSize,
                                            SIZE fullSize, int32_t)
{
    if (source.IsNull())
        return CDIBPtr();
    const DevelopInput& input = m_Input;
    const CSelectiveAdjustmentGroup& detail = params.Detail;

    // Decisions.
    const bool localNoise =
        detail.Active != 0 && (detail.HasActiveSetting(kLumaNoise) || detail.HasActiveSetting(kColourNoise));
    const bool found = detail.Active != 0 && detail.FindActiveAdjustment() >= 0;
    const bool sharpen = NeedsSharpening(params, input) != 0;
    const bool noise = NeedsNoiseReduction(params, input) != 0;
    const double noiseWeight = noise ? 10.0 : 0.0;
    const double sharpenWeight = sharpen ? 1.0 : 0.0;
    const double total = noiseWeight + sharpenWeight;
    const double s = useProcessingScale != 0 ? input.ProcessingScale : 1.0;
    const bool anyLocal = detail.Active != 0 && detail.HasActiveAdjustment();
    const SIZE workingSize = source->GetSize();
    CDIBPtr current = source;
    const auto forceFlag = [&]() { return forceRefresh != 0 || current.GetSafe() != source.GetSafe() ? 1 : 0; };
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();

    // Noise reduction.
    const bool localCase = localNoise && !found;
    if (localCase || noise) {
        const CDevelopNoiseReductionParams& nr = *params.NoiseReduction;
        const double luma = nr.Active != 0 ? nr.Luma : 0.0;
        const double colour = nr.Active != 0 ? nr.Color : 0.0;
        const bool run = luma > 0.0 || colour > 0.0 || input.NoiseValues[0] != 0 || input.NoiseValues[1] != 0 ||
                         localCase;
        if (run) {
            const int32_t quality = nr.Quality;
            const int32_t gpu = quality == 1 && GetMaxFeatureLevel() >= 11.0f ? 1 : 0;
            CDIBPtr denoised;
            if (quality < 1) {
                CPyramidNLMDenoiseParams record;
                record.m_fDenoiseScale = static_cast<float>(s);
                record.m_fLumaSigma = static_cast<float>(luma);
                record.m_fLumaStrength = static_cast<float>(nr.LumaStrength);
                record.m_fColorSigma = static_cast<float>(colour);
                record.m_fColorStrength = 1.0f;
                record.m_bLumaDetailView = input.NoiseValues[0];
                record.m_bColorDetailView = input.NoiseValues[1];
                record.m_bDetailMaskView = input.NoiseValues[2];
                record.m_fPreserveDetail = static_cast<float>(nr.PreserveDetail);
                record.m_fPreserveDetailThreshold = static_cast<float>(nr.PreserveDetailThreshold);
                record.m_pfnProgress = params.m_pfnProgress;
                record.m_pProgressContext = params.m_pProgressContext;
                StepRange(params, 0.0, noiseWeight, total, record);
                record.m_bInPlace = forceFlag();
                CPyramidNLMDenoise filter;
                denoised = filter.RunInStrips(current, &record);
            } else {
                CDenoiseDNParams record;
                record.m_fDenoiseScale = static_cast<float>(s);
                record.m_fLumaSigma = static_cast<float>(luma);
                record.m_fLumaStrength = static_cast<float>(nr.LumaStrength);
                record.m_fNoiseRange = static_cast<float>(nr.TonalRange);
                record.m_fColorSigma = static_cast<float>(colour);
                record.m_fColorStrength = 1.0f;
                record.m_fNoiseScale = static_cast<float>(nr.FrequencyRange);
                record.m_bLumaDetailView = input.NoiseValues[0];
                record.m_bColorDetailView = input.NoiseValues[1];
                record.m_bUseGpu = gpu;
                record.m_pfnProgress = params.m_pfnProgress;
                record.m_pProgressContext = params.m_pProgressContext;
                StepRange(params, 0.0, noiseWeight, total, record);
                record.m_bInPlace = forceFlag();
                CDIBPtr noiseInput = current;
                if (localCase) {
                    record.m_fLumaSigma = 1.0f;
                    record.m_fColorSigma = 1.0f;
                    SIZE maskSize{0, 0};
                    GetSelectiveAdjustmentMask(CSelectiveAdjustmentGroup::kDetail, params, maskSize);
                    const RECT& render = detail.RenderRect;
                    SIZE region{render.right - render.left, render.bottom - render.top};
                    if (region.cx < 1 || region.cy < 1)
                        region = workingSize;
                    const SIZE full = useFullSize != 0 ? fullSize : workingSize;
                    NoiseMaskGeometry g;
                    uint32_t regionWidth = static_cast<uint32_t>(region.cx);
                    uint32_t regionHeight = static_cast<uint32_t>(region.cy);
                    uint32_t left = 0;
                    uint32_t bottom = 0;
                    RECT placed{0, 0, 0, 0};
                    MapProcessingRegion(detail.MaskRect, render, placed, imageRect, region, workingSize, full.cx,
                                        maskSize, 1, 0, regionHeight, 0, regionWidth, bottom, left, g.offsetY,
                                        g.offsetX, g.scale);
                    g.width = static_cast<int32_t>(regionWidth);
                    g.height = static_cast<int32_t>(regionHeight);
                    g.maskWidth = maskSize.cx;
                    g.maskHeight = maskSize.cy;
                    if (g.width < 1 || g.height < 1)
                        return CDIBPtr();
                    if (detail.Active != 0 && !IsRectEmpty(&render)) {
                        CCropParams crop;
                        const int32_t H = workingSize.cy;
                        crop.m_rcCrop = RECT{static_cast<LONG>(left), H - static_cast<LONG>(bottom) - g.height,
                                             static_cast<LONG>(left) + g.width, H - static_cast<LONG>(bottom)};
                        CCrop cropFilter;
                        noiseInput = cropFilter.RunInStrips(current, &crop);
                        if (noiseInput.IsNull())
                            return CDIBPtr();
                    }
                    factory->GetGray8DIB(record.m_pLumaMask, static_cast<uint32_t>(g.width),
                                         static_cast<uint32_t>(g.height));
                    factory->GetGray8DIB(record.m_pColorMask, static_cast<uint32_t>(g.width),
                                         static_cast<uint32_t>(g.height));
                    if (record.m_pLumaMask.IsNull() || record.m_pColorMask.IsNull() ||
                        !FillNoiseMasks(params, anyLocal, g, luma, colour, record.m_pLumaMask, record.m_pColorMask))
                        return CDIBPtr();
                }
                if (DetailNoiseObserver observer = g_noiseObserver.load())
                    observer(record, noiseInput);
                CDenoiseDN filter;
                denoised = filter.RunInStrips(noiseInput, &record);
            }
            if (denoised.IsNull())
                return CDIBPtr();
            current = denoised;
        }
    }

    // Local blur of negative Detail sharpness.
    bool forced = false;
    bool fullSizeGiven = useFullSize != 0;
    SIZE sharpenFullSize = useFullSize != 0 ? fullSize : workingSize;
    if (detail.HasActiveSetting(kSharpnessNegative)) {
        CVariableBlurParams record;
        record.m_fMaxBlur = 50.0f;
        record.m_nIterations = 2;
        record.m_pDevelopParams = &params;
        record.m_bUseDetailMask = sharpen ? 0 : 1;
        record.m_fScale = static_cast<float>(1.0 / input.ProcessingScale);
        record.m_rcMask = imageRect;
        record.m_nFullWidth = useFullSize != 0 ? fullSize.cx : workingSize.cx;
        record.m_nFullHeight = useFullSize != 0 ? fullSize.cy : workingSize.cy;
        record.m_pfnProgress = params.m_pfnProgress;
        record.m_pProgressContext = params.m_pProgressContext;
        CVariableBlur blur;
        const SIZE before = current->GetSize();
        CDIBPtr blurred = blur.RunInStrips(current, &record);
        if (blurred.IsNull())
            return CDIBPtr();
        if (blurred->GetWidth() != before.cx || blurred->GetHeight() != before.cy) {
            // The sharpening then works in the frame the blur gave: the full size the caller gave,
            // or without one the working size the blur started from.
            fullSizeGiven = true;
            sharpenFullSize = useFullSize != 0 ? fullSize : before;
        }
        current = blurred;
    } else if (found) {
        forced = true;
    }

    // Sharpening.
    if (sharpen || forced) {
        const CDevelopSharpeningParams& sharpening = *params.Sharpening;
        const double r = sharpening.Radius;
        const float radius = static_cast<float>(std::max(r * s, 1.0));
        const int32_t amount = static_cast<int32_t>(std::round(sharpening.Amount * s * r / radius));
        const bool anySharp = detail.HasActiveSetting(kSharpnessAny);
        if (amount > 0 || anySharp || input.ForcedSharpening != 0 || forced) {
            CUnsharpMaskParams record;
            record.m_nAmount = amount;
            record.m_fRadius = radius;
            record.m_nThreshold = sharpening.Threshold;
            record.m_nLimitPercent = sharpening.Detail;
            record.m_bAllowFastPath = input.Interpolation == 2 ? 1 : 0;
            record.m_bMaskFromSource = input.ForcedSharpening;
            record.m_nMaskMode = sharpening.MaskAmount;
            record.m_bCropMask = 0;
            const SIZE full = fullSizeGiven ? sharpenFullSize : current->GetSize();
            record.m_nMaskWidth = full.cx;
            record.m_nMaskHeight = full.cy;
            record.m_nFullWidth = full.cx;
            record.m_nFullHeight = full.cy;
            record.m_rcMask = imageRect;
            record.m_pDevelopParams = &params;
            record.m_bUseDetailMask = input.MaskOverlay != 0 && input.ForcedSharpening == 0 ? 1 : 0;
            record.m_fScale = static_cast<float>(1.0 / input.ProcessingScale);
            record.m_pfnProgress = params.m_pfnProgress;
            record.m_pProgressContext = params.m_pProgressContext;
            StepRange(params, noiseWeight, noiseWeight + sharpenWeight, total, record);
            // The sharpening filter writes into its source when told the image is new; the
            // stage's own source may be a bitmap of the caller's, which only a run in place may
            // change.
            const bool own = current.GetSafe() != source.GetSafe() || params.m_bInPlace != 0;
            record.m_bInPlace = !anySharp && !found && forceFlag() == 1 && own ? 1 : 0;
            if (record.m_nMaskMode > 0 && record.m_bUseDetailMask != 0 && params.HasActiveDetailMask())
                record.m_nMaskMode = 0;
            if (!std::equal(std::begin(input.NoiseValues), std::end(input.NoiseValues),
                            std::begin(m_anSharpenedNoiseValues)))
                m_UnsharpMask.ReleaseCachedImages();
            CDIBPtr sharpened = m_UnsharpMask.RunInStrips(current, &record);
            if (sharpened.IsNull())
                return CDIBPtr();
            current = sharpened;
            std::copy(std::begin(input.NoiseValues), std::end(input.NoiseValues), std::begin(m_anSharpenedNoiseValues));
        }
    }
    return current;
}
