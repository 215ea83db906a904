// The effects stage that RunBasic runs after a driver: skin tune, dehaze, photo effect, colour
// look-up table, solid colour, gradient map and grain, in this order, each when its settings ask
// for it. The four looks between are blended back over their input by their own opacity and blend
// mode; skin tune, dehaze and grain replace the image.
#include "imaging/develop/pipeline/DevelopProcessor.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "imaging/develop/effects/AddColor.h"
#include "imaging/develop/effects/ColorLUT.h"
#include "imaging/develop/effects/Dehaze.h"
#include "imaging/develop/effects/GradientMap.h"
#include "imaging/develop/effects/Grain.h"
#include "imaging/develop/effects/PhotoEffect.h"
#include "imaging/develop/effects/SkinTune.h"
#include "imaging/filters/composite/BlendModes.h"
#include "imaging/filters/composite/Composite.h"
#include "imaging/filters/framework/AlphaChannel.h"

namespace {

// Every alpha word of a 64-bit bitmap at 65535.
bool IsAlphaOpaque64(const CDIBPtr& dib)
{
    auto lock = dib->Lock(dib);
    if (!lock)
        return false;
    const DIBRowPointerFunctor rows = lock->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < dib->GetHeight(); ++y) {
        const uint8_t* row = rows(y);
        if (row == nullptr)
            return false;
        for (int32_t x = 0; x < dib->GetWidth(); ++x) {
            uint16_t alpha;
            std::memcpy(&alpha, row + static_cast<size_t>(x) * 8 + 6, sizeof alpha);
            if (alpha != 65535)
                return false;
        }
    }
    return true;
}

// The blend mode the compositor is given for a look's mode: Dodge and Burn are blended by their
// linear forms.
int32_t LookBlendMode(int32_t mode)
{
    if (mode == kBlendDodge)
        return kBlendLinearDodge;
    if (mode == kBlendBurn)
        return kBlendLinearBurn;
    return mode;
}

// One look: the filter over the input, then the result itself (opacity 100 in Normal mode) or the
// result blended over the input. Empty when the filter or the blend gives nothing.
CDIBPtr ApplyLook(CImageFilter& filter, CFilterParams& record, const CDIBPtr& input, int32_t opacity, int32_t mode,
                  const CDevelopParams& params)
{
    CDIBPtr in = input;
    CDIBPtr look = filter.RunInStrips(in, &record);
    if (look.IsNull())
        return CDIBPtr();
    if (opacity == 100 && mode == kBlendNormal)
        return look;
    const CompositeParams blend{0, 0, 0, LookBlendMode(mode), opacity, 100, nullptr, nullptr};
    CDIBPtr blended;
    BlendImages(blended, input, CDIBPtr(), look, CDIBPtr(), &blend, params.m_pfnProgress, params.m_pProgressContext);
    return blended;
}

}  // namespace

CDIBPtr CDevelopProcessor::ApplyEffectsStage(CDIBPtr source, CDevelopParams& params, int32_t width, int32_t height)
{
    // 1.
    if (source.IsNull())
        return CDIBPtr();
    // 2. A 64-bit image leaves the stage opaque. Unless the run works in place, a source that is
    // not opaque yet may be the caller's own bitmap handed through: it is made opaque as a copy.
    if (source->GetBitCount() == 64) {
        if (params.m_bInPlace == 0 && !IsAlphaOpaque64(source)) {
            std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
            CDIBPtr copy;
            if (factory)
                factory->CopyDIB(copy, source);
            if (copy.IsNull())
                return CDIBPtr();
            source = copy;
        }
        SetAlphaOpaque(source);
    }

    // 3. Each step reads the current image, the source until a step has made one.
    CDIBPtr current;
    const auto input = [&]() -> const CDIBPtr& { return current.IsNull() ? source : current; };

    // 4. Skin tune and dehaze replace the image.
    const CDevelopSkinTuneParams& skin = *params.SkinTune;
    if (skin.Active != 0 && (skin.Smoothing != 0 || skin.Glow != 0)) {
        CSkinTuneParams record;
        record.m_fSmoothing = static_cast<float>(skin.Smoothing) * 0.01f;
        record.m_fGlow = static_cast<float>(skin.Glow) * 0.01f;
        record.m_fRadius = static_cast<float>(skin.Radius) * 0.01f;
        record.m_nFullWidth = width;
        record.m_nFullHeight = height;
        CSkinTune filter;
        CDIBPtr in = input();
        current = filter.RunInStrips(in, &record);
        if (current.IsNull())
            return CDIBPtr();
    }
    const CDevelopExposureParams& exposure = *params.Exposure;
    if (exposure.Active != 0 && exposure.Dehaze != 0) {
        CDehazeParams record;
        record.m_fAmount = static_cast<float>(exposure.Dehaze) * 0.01f;
        CDehaze filter;
        CDIBPtr in = input();
        current = filter.RunInStrips(in, &record);
        if (current.IsNull())
            return CDIBPtr();
    }

    // 5. The looks, each blended over its input.
    const CDevelopCrossProcessParams& style = *params.CrossProcess;
    if (style.Active != 0 && style.EnablePhotoEffect != 0) {
        if (style.PhotoEffect < 0 || style.PhotoEffect >= CPhotoEffect::kLooks) {
            // There is no such look: it is left out and the rest of the stage goes on.
            const std::wstring line = L"ApplyEffectsStage: no photo effect " + std::to_wstring(style.PhotoEffect) +
                                      L"; skipped\n";
            OutputDebugStringW(line.c_str());
        } else {
            CPhotoEffectParams record;
            record.m_nEffect = style.PhotoEffect;
            CPhotoEffect filter;
            current = ApplyLook(filter, record, input(), style.PhotoEffectOpacity, style.PhotoEffectBlendMode, params);
            if (current.IsNull())
                return CDIBPtr();
        }
    }
    const CDevelopLUTParams& lut = *params.LUT;
    if (lut.Active != 0 && lut.Extents[0] != 0 && lut.Extents[1] != 0 && lut.Extents[2] != 0 && !lut.Data.empty()) {
        CColorLUTParams record;
        record.m_nExtentX = lut.Extents[0];
        record.m_nExtentY = lut.Extents[1];
        record.m_nExtentZ = lut.Extents[2];
        record.m_vecData = lut.Data;
        record.m_strTitle = lut.Title;
        CColorLUT filter;
        current = ApplyLook(filter, record, input(), lut.Opacity, lut.BlendMode, params);
        if (current.IsNull())
            return CDIBPtr();
    }
    if (style.Active != 0 && style.EnableAddColor != 0) {
        CAddSolidColorParams record;
        record.m_clrColor = style.AddColorColor;
        CAddColor filter;
        current = ApplyLook(filter, record, input(), style.AddColorOpacity, style.AddColorBlendMode, params);
        if (current.IsNull())
            return CDIBPtr();
    }
    if (style.Active != 0 && style.EnableGradientMap != 0) {
        CGradientMapParams record;
        record.m_clrDark = style.GradientMapColorDark;
        record.m_clrLight = style.GradientMapColorLight;
        CGradientMap filter;
        current = ApplyLook(filter, record, input(), style.GradientMapOpacity, style.GradientMapBlendMode, params);
        if (current.IsNull())
            return CDIBPtr();
    }

    // 6. Grain, with a texture made anew by a new filter.
    if (style.Active != 0 && style.GrainAmount != 0) {
        CGrainParams record;
        record.m_nAmount = style.GrainAmount;
        record.m_nSoftness = style.GrainSharpness;
        record.m_nSize = style.GrainSize;
        CGrain filter;
        CDIBPtr in = input();
        current = filter.RunInStrips(in, &record);
        if (current.IsNull())
            return CDIBPtr();
    }

    // 7.
    return current.IsNull() ? source : current;
}
