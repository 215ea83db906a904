// The clone/heal preview pipeline of mode 4: the view rectangle of the display image developed
// once (no geometry) and kept in the output cache; while a stroke is being painted (the CloneHeal
// group's current stroke mask, CachedImage, over the stroke rectangle CachedRect, with the source
// and target anchors in CachedArea's left/top and right/bottom), only the patch under the stroke
// comes back, the stroke's source pixels blended in through the stroke mask.
#include <cmath>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConverters.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/stages/DriverSteps.h"
#include "imaging/filters/composite/Composite.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/filters/resample/Resample.h"
#include "imaging/filters/resample/ResizeImage.h"

namespace {

constexpr uint32_t kCloneHealMark = 16;

LONG R(double v)
{
    return static_cast<LONG>(v + 0.5);
}

RECT Moved(const RECT& r, LONG dx, LONG dy)
{
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace

CDIBPtr CDevelopProcessor::RenderPreviewRegion(CDIBPtr source, CDevelopParams& params, RECT region, int32_t maskX,
                                               int32_t maskY)
{
    const DevelopInput& input = m_Input;
    if (source.IsNull() || input.DisplayImage.IsNull())
        return CDIBPtr();
    const SIZE D = input.DisplayImage->GetSize();
    CDIBPtr working = source;
    const auto differs = [&]() { return SameSize(working->GetSize(), D) ? 0 : 1; };

    if (params.CloneHeal->Active != 0 && !params.CloneHeal->Strokes.empty()) {
        if (!m_CloneHealCache || m_CloneHealCache->GetCachedImage().IsNull()) {
            if (input.CloneHealCache && !input.CloneHealCache->GetCachedImage().IsNull())
                m_CloneHealCache = input.CloneHealCache;
            else if (m_CloneHealCache)
                m_CloneHealCache->SetCachedImage(working);
        }
        if (!m_CloneHealCache)
            return CDIBPtr();
        SIZE unprocessed{0, 0};
        if (!input.FullImage.IsNull())
            unprocessed = SIZE{static_cast<LONG>(std::round(input.FullImage->GetWidth() * input.FirstScale)),
                               static_cast<LONG>(std::round(input.FullImage->GetHeight() * input.FirstScale))};
        CDIBPtr healed;
        ApplyCloneHealStage(healed, params, m_CloneHealCache, unprocessed, nullptr);
        if (healed.IsNull())
            return CDIBPtr();
        working = healed;
        if (differs() != 0) {
            const uint32_t flags = working->GetCreateFlags();
            working = ResampleToSize(working, D);
            if (working.IsNull())
                return CDIBPtr();
            working->AddCreateFlags(flags);
        }
    }

    if (IsLightCurveActive(params) != 0 && ApplyLocalLevelsStage(working, params) == 0)
        return CDIBPtr();

    working = ApplyDriverToneStages(working, region, params, D, 0, maskX, maskY);
    if (working.IsNull())
        return CDIBPtr();
    if (input.EightBitsPerChannel != 0 && !ConvertTo8BitsKeepingFlags(working))
        return CDIBPtr();
    return working;
}

CDIBPtr CDevelopProcessor::RunCloneHealPreviewPipeline(CDIBPtr source, CDevelopParams& params)
{
    const DevelopInput& input = m_Input;
    if (source.IsNull())
        return CDIBPtr();
    const RECT V = IsRectEmpty(&input.RegionRect) ? source->GetRect() : input.RegionRect;
    const SIZE D = input.DisplayImage.IsNull() ? source->GetSize() : input.DisplayImage->GetSize();

    // The stroke being painted.
    const CDevelopCloneHealParams& group = *params.CloneHeal;
    const CDIBPtr M0 = group.CachedImage;
    const RECT C = group.CachedRect;
    RECT S{};
    POINT clip{0, 0};
    bool outside = false;
    const POINT A{group.CachedArea.left, group.CachedArea.top};
    const POINT B{group.CachedArea.right, group.CachedArea.bottom};
    if (!M0.IsNull()) {
        if (IsRectEmpty(&C) || M0->GetWidth() <= 0)
            return CDIBPtr();
        const double k = static_cast<double>(D.cx) / M0->GetWidth();
        const POINT a{R(A.x * k), R(A.y * k)}, b{R(B.x * k), R(B.y * k)};
        if (OffsetAndClipRect(C, a, b, D, clip, S) == 0)
            return CDIBPtr();
        outside = S.left < V.left || S.right > V.right || S.top < V.top || S.bottom > V.bottom;
    }

    CDIBPtr working;
    if (!m_pOutputCache.IsNull()) {
        working = m_pOutputCache;
    } else {
        working = RenderPreviewRegion(source, params, V, 0, 0);
        if (working.IsNull())
            return CDIBPtr();
        if (input.AllowFullPipeline == 0)
            m_pOutputCache = working;
    }

    CDIBPtr target;
    if (!M0.IsNull()) {
        const bool masks = params.Tuning.HasActiveAdjustment();
        const bool revive = group.Active == 0 && !group.Strokes.empty();
        CDIBPtr patch;
        if (!outside && !masks && !revive) {
            patch = CropStep(working, Moved(S, -V.left, -V.top));
        } else {
            CDevelopParams copy(params);
            if (revive) {
                copy.CloneHeal->Active = 1;
                const CDIBPtr first = m_LocalContrast.GetWhiteLevelMap();
                if (IsLightCurveActive(params) != 0 && !first.IsNull() &&
                    (first->GetCreateFlags() & kCloneHealMark) == 0)
                    m_LocalContrast.ClearCache();
            }
            int32_t ox = 0, oy = 0;
            SIZE maskSize{0, 0};
            if (masks && GetSelectiveAdjustmentMask(2, params, maskSize) != 0) {
                const double q = static_cast<double>(maskSize.cx) / M0->GetWidth();
                ox = R(B.x * q) - R(A.x * q);
                oy = R(B.y * q) - R(A.y * q);
            }
            patch = RenderPreviewRegion(source, copy, S, ox, oy);
        }
        target = CropStep(working, Moved(C, -V.left, -V.top));
        if (patch.IsNull() || target.IsNull())
            return CDIBPtr();
        const CompositeParams place = NormalPlacement(clip.x, clip.y);
        if (CompositeImage(target, CDIBPtr(), patch, CDIBPtr(), &place, nullptr, nullptr, CDIBPtr(), CDIBPtr(),
                           CDIBPtr()) == 0)
            return CDIBPtr();
    }

    if (!SameSize(working->GetSize(), SIZE{V.right - V.left, V.bottom - V.top})) {
        working = CropStep(working, V);
        if (working.IsNull())
            return CDIBPtr();
    }

    const auto held = [&](const CDIBPtr& dib) {
        return dib.GetSafe() == m_pOutputCache.GetSafe() || dib.GetSafe() == input.DisplayImage.GetSafe() ||
               dib.GetSafe() == source.GetSafe();
    };
    if (params.RedEye->Active != 0) {
        const SIZE base = input.FullImage.IsNull() ? D : input.FullImage->GetSize();
        working = RunRedEyeStep(working, params, input, V, base, D, held(working) ? 0 : 1);
        if (working.IsNull())
            return CDIBPtr();
    }

    if (!target.IsNull()) {
        const LONG w = M0->GetWidth(), h = M0->GetHeight();
        const double scale = static_cast<double>(w) / D.cx;
        const RECT c{std::max<LONG>(0, R(C.left * scale)), std::max<LONG>(0, R(C.top * scale)),
                     std::min<LONG>(w, R(C.right * scale)), std::min<LONG>(h, R(C.bottom * scale))};
        CDIBPtr mask = CropStep(M0, c);
        CDIBPtr patch = CropStep(working, Moved(C, -V.left, -V.top));
        if (mask.IsNull() || patch.IsNull())
            return CDIBPtr();
        CResampleParams resize;
        resize.m_nWidth = patch->GetWidth();
        resize.m_nHeight = patch->GetHeight();
        CResample resample;
        mask = resample.RunInStrips(mask, &resize);
        if (mask.IsNull())
            return CDIBPtr();
        const CompositeParams place = NormalPlacement(0, 0);
        if (CompositeImage(patch, CDIBPtr(), target, mask, &place, nullptr, nullptr, CDIBPtr(), CDIBPtr(),
                           CDIBPtr()) == 0)
            return CDIBPtr();
        working = patch;
    }

    if (input.Interpolation != 0 && NeedsDetailStage(params, input) != 0) {
        const RECT area = IsRectEmpty(&input.RegionRect) ? working->GetRect() : input.RegionRect;
        const CDIB* cloneCache =
            m_CloneHealCache ? m_CloneHealCache->GetCachedImage().GetSafe() : nullptr;
        const bool refresh = !held(working) && working.GetSafe() != cloneCache;
        working = ApplyDetailStage(working, area, params, 1, refresh ? 1 : 0, 1,
                                   SameSize(working->GetSize(), D) ? 0 : 1, D, 0);
        if (working.IsNull())
            return CDIBPtr();
    }

    working = NotTheCache(working, m_pOutputCache);
    if (working.IsNull())
        return CDIBPtr();
    m_nRunStatus = kStatusDone;
    return working;
}
