#include <windows.h>

#include <algorithm>
#include <new>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/settings/DevelopSettingsReader.h"
#include "imaging/develop/settings/LegacyDevelopSettings.h"
#include "imaging/filters/framework/AlphaChannel.h"

namespace {

// The run input of a RAW source: the as-shot multipliers (when given), the description, the
// demosaic request and the camera curves.
void FillRawInput(DevelopInput& input, const float* asShot, const RAWImageInfo& rawInfo, const wchar_t* cameraCurves)
{
    if (asShot != nullptr) {
        for (int c = 0; c < 4; ++c)
            input.AsShotMultipliers[c] = static_cast<double>(asShot[c]);
    }
    input.RawInfo = rawInfo;
    input.RawInputFlag = 1;
    input.DemosaicFlag = 1;
    if (cameraCurves != nullptr && cameraCurves[0] != L'\0')
        ReadLegacyCurvesXml(cameraCurves, &input.LegacyCameraCurve);
}

// The ColorProfile group switched on with the output profile of the render parameters.
void UseRenderProfile(CDevelopParams& params, const CRAWRenderParams& render)
{
    params.ColorProfile->Active = 1;
    lstrcpynW(params.ColorProfile->ProfileName, render.m_szOutputProfileName, CDevelopColorProfileParams::kNameChars);
}

bool TargetsPixels(const CSelectiveAdjustment& a)
{
    return a.PixelTargeting.UseLuma != 0 || a.PixelTargeting.IsActive != 0;
}

bool AnyTargetsPixels(const CDevelopParams& params)
{
    for (const CSelectiveAdjustmentGroup* group : {&params.Tuning, &params.Detail}) {
        for (const CSelectiveAdjustment& a : group->Entries) {
            if (TargetsPixels(a))
                return true;
        }
    }
    return false;
}

// The caller's stroke masks into the groups the keys name, masks 0 .. min(8, count) - 1.
void ApplyMaskMap(CDevelopParams& params, const AdjustmentMaskMap& masks, int32_t masksRotation)
{
    for (const auto& [key, array] : masks) {
        if (array == nullptr)
            continue;
        for (CSelectiveAdjustmentGroup* group : {&params.Tuning, &params.Detail}) {
            if (group->TagValue != key.TagValue || group->Kind != key.Kind)
                continue;
            const size_t count = std::min<size_t>(8, group->Entries.size());
            for (size_t i = 0; i < count; ++i) {
                const CDIBPtr& mask = (*array)[i];
                if (mask.IsNull())
                    continue;
                group->Entries[i].SetMask(mask);
                group->RotationPending = masksRotation;
            }
        }
    }
}

void ApplyDevelopProcessingOrThrow(CDIBPtr& result, CDIBPtr source, int32_t isRaw, const float* asShot,
                                   const RAWImageInfo* rawInfo, const wchar_t* cameraCurves, const wchar_t* settings,
                                   double scale, ProgressCallback progress, void* context, int32_t inPlace,
                                   int32_t eightBits, const AdjustmentMaskMap* masks, int32_t masksRotation)
{
    // A RAW run needs the description of its data.
    if (isRaw != 0 && rawInfo == nullptr)
        return;

    CDevelopParams params(isRaw != 0);
    if (settings != nullptr && settings[0] != L'\0') {
        DevelopGroupFlags found;
        ReadDevelopSettingsXml(settings, params, found);
    }

    DevelopInput input;
    if (masks != nullptr && !masks->empty())
        ApplyMaskMap(params, *masks, masksRotation);
    input.Mode = 0;
    input.ProcessingScale = scale;
    input.Interpolation = 2;
    input.EightBitsPerChannel = eightBits;
    input.IsRaw = isRaw;
    if (isRaw != 0) {
        FillRawInput(input, asShot, *rawInfo, cameraCurves);
        if (params.ColorProfile->Active == 0)
            UseRenderProfile(params, input.RawInfo.m_RenderParams);
    }

    std::unique_ptr<CDevelopProcessor> processor;
    CreateDevelopProcessor(processor);
    if (!processor)
        return;
    processor->SetInput(input);

    params.m_pfnProgress = progress;
    params.m_pProgressContext = context;
    params.m_bInPlace = inPlace;

    CDIBPtr maskImage = source;
    if (isRaw != 0 && AnyTargetsPixels(params))
        RenderRAWForMasks(maskImage, source, scale, asShot, rawInfo, cameraCurves);
    PreparePixelTargetingMasks(params, maskImage);
    maskImage.Reset();
    for (CSelectiveAdjustment& a : params.Tuning.Entries)
        a.UpdateRefinedMask();
    for (CSelectiveAdjustment& a : params.Detail.Entries)
        a.UpdateRefinedMask();

    result = processor->RunInStrips(source, &params);
    if (!result.IsNull() && isRaw != 0 && result->GetFormat() == kPixelFormatRGBA64)
        SetAlphaOpaque(result);
}

}  // namespace

void CreateDevelopProcessor(std::unique_ptr<CDevelopProcessor>& out)
{
    out.reset(new (std::nothrow) CDevelopProcessor());
}

void ApplyDevelopProcessing(CDIBPtr& result, CDIBPtr source, int32_t isRaw, const float* asShot,
                            const RAWImageInfo* rawInfo, const wchar_t* cameraCurves, const wchar_t* settings,
                            double scale, ProgressCallback progress, void* context, int32_t inPlace,
                            int32_t eightBits, const AdjustmentMaskMap* masks, int32_t masksRotation)
{
    result.Reset();
    try {
        ApplyDevelopProcessingOrThrow(result, source, isRaw, asShot, rawInfo, cameraCurves, settings, scale,
                                      progress, context, inPlace, eightBits, masks, masksRotation);
    } catch (...) {
        // Nothing leaves the develop entry: a failure of any kind is an empty result.
        result.Reset();
    }
    if (result.IsNull())
        OutputDebugStringW(L"ApplyDevelopProcessing: Failed!\n");
}

void RenderRAWForMasks(CDIBPtr& result, CDIBPtr source, double scale, const float* asShot,
                       const RAWImageInfo* rawInfo, const wchar_t* cameraCurves)
{
    result.Reset();
    if (source.IsNull() || rawInfo == nullptr)
        return;
    try {
        DevelopInput input;
        input.Mode = 0;
        input.ProcessingScale = scale;
        input.Interpolation = 2;
        input.EightBitsPerChannel = 1;
        input.IsRaw = 1;
        FillRawInput(input, asShot, *rawInfo, cameraCurves);

        std::unique_ptr<CDevelopProcessor> processor;
        CreateDevelopProcessor(processor);
        if (!processor)
            return;
        processor->SetInput(input);

        CDevelopParams params(false);
        UseRenderProfile(params, processor->GetInput().RawInfo.m_RenderParams);
        CDIBPtr rendered = processor->ApplyDemosaicStage(source, source->GetRect(), params, 0);
        if (!rendered.IsNull()) {
            RECT whole = rendered->GetRect();
            CDIBPtr brightening;
            CDIBPtr darkening;
            rendered = processor->ApplyRGBToneColorStage(rendered, whole, params, 1, brightening, darkening, 0, 0, 0,
                                                         0, 0, 0);
        }
        if (!rendered.IsNull() && rendered->GetBitCount() == 64)
            SetAlphaOpaque(rendered);
        result = rendered;
    } catch (...) {
        result.Reset();
    }
}
