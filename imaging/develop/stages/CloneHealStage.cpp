#include "imaging/develop/pipeline/DevelopProcessor.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/DIBFactory.h"
#include "core/DIBUtils.h"
#include "imaging/develop/geometry/DevelopPointMapper.h"
#include "imaging/develop/stages/DriverSteps.h"
#include "imaging/develop/kernels/DevelopHelpers.h"
#include "imaging/develop/tone/LookupTableRoutines.h"
#include "imaging/develop/tone/ScreenTextDC.h"
#include "imaging/filters/composite/Composite.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/layers/repair/FeatheredCircleMask.h"
#include "imaging/layers/repair/RepairBrush.h"
#include "imaging/layers/repair/RepairToolInstructions.h"

namespace {

constexpr int32_t kHealMode = 11;
constexpr int32_t kRecordOnlyMode = 17;

// trunc(size x fraction + 0.5) with the product in single precision.
LONG Scaled(LONG size, float fraction)
{
    return static_cast<LONG>(static_cast<float>(size) * fraction + 0.5f);
}

POINT MapFraction(CDevelopPointMapper& mapper, SIZE unprocessed, float x, float y)
{
    POINT out{0, 0};
    mapper.MapPoints(POINT{Scaled(unprocessed.cx, x), Scaled(unprocessed.cy, y)}, out);
    return out;
}

// The channel scales of a RAW run from the as-shot multipliers: a multiplier that is not a
// positive finite number counts as 1; each is divided by the largest usable one of the first three
// (1 when none is usable) and held to 1, so that the forward tables never leave 0 .. 65535.
void RawChannelScales(const double multipliers[4], double scales[4])
{
    double usable[4];
    double largest = 0.0;
    for (int k = 0; k < 4; ++k) {
        const bool valid = std::isfinite(multipliers[k]) && multipliers[k] > 0.0;
        usable[k] = valid ? multipliers[k] : 1.0;
        if (k < 3 && valid)
            largest = std::max(largest, multipliers[k]);
    }
    if (largest <= 0.0)
        largest = 1.0;
    for (int k = 0; k < 4; ++k)
        scales[k] = std::min(usable[k] / largest, 1.0);
}

CDIBPtr CropOf(const CDIBPtr& image, const RECT& rect)
{
    CCropParams params;
    params.m_rcCrop = rect;
    CCrop crop;
    CDIBPtr source = image;
    return crop.RunInStrips(source, &params);
}

}  // namespace

CDIBPtr CDevelopProcessor::ApplyCloneHealStage(CDIBPtr& result, CDevelopParams& params,
                                               CRefPtr<CCloneHealCacheMgr> holder, SIZE unprocessed,
                                               const CDevelopCropParams* crop)
{
    result.Reset();
    CScreenTextDC screen;
    if (!holder)
        return result;
    const CDIBPtr image = holder->GetCachedImage();
    if (image.IsNull())
        return result;
    if (ValidateCloneHealCache(holder, &params)) {
        result = image;
        return result;
    }
    const std::vector<std::wstring>& strokes = params.CloneHeal->Strokes;
    if (params.CloneHeal->Active == 0 || strokes.empty()) {
        holder->SetCachedImage(CDIBPtr());
        return result;
    }

    const DevelopInput& input = m_Input;
    const bool restricted = input.Mode == 3 && input.AllowFullPipeline == 0;
    CDevelopPointMapper mapper(restricted ? nullptr : &params, unprocessed, input.RawInfo.m_nRawRotation,
                               input.RawInfo.m_bRawFlip, 0, restricted ? nullptr : crop);
    mapper.PrepareGeometry();
    const LONG W = image->GetWidth(), H = image->GetHeight();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return result;

    const bool raw = input.IsRaw != 0;
    double scales[4] = {1.0, 1.0, 1.0, 1.0};
    CDIBPtr working;
    if (raw) {
        RawChannelScales(input.AsShotMultipliers, scales);
        working = BuildChannelGammaTables(image, scales);
    } else {
        factory->CopyDIB(working, image);
    }
    if (working.IsNull())
        return result;

    const int32_t format = image->GetFormat();
    const uint16_t maskBits = format == kPixelFormatRGBA64 || format == kPixelFormatGray16 ? 16 : 8;
    FeatheredMaskCache brushCache;
    for (size_t i = 0; i < strokes.size(); ++i) {
        if (SameStrokeText(strokes[i], holder->GetStroke(static_cast<int32_t>(i))))
            continue;
        CRepairToolInstructions stroke;
        stroke.Parse(strokes[i]);
        const POINT S = MapFraction(mapper, unprocessed, stroke.SourcePoint.x, stroke.SourcePoint.y);
        const POINT T = MapFraction(mapper, unprocessed, stroke.TargetPoint.x, stroke.TargetPoint.y);
        const POINT offset{S.x - T.x, S.y - T.y};
        const LONG d = static_cast<LONG>(static_cast<float>(unprocessed.cx + unprocessed.cy) * stroke.Size + 0.5f);
        const LONG f = static_cast<LONG>(static_cast<float>(d) * stroke.Feather + 0.5f);

        CDIBPtr mask;
        factory->GetDIB(mask, static_cast<uint32_t>(W), static_cast<uint32_t>(H), maskBits, 0, nullptr, maskBits == 16);
        if (mask.IsNull() || !FillDIB(mask, 0, 0))
            return result;

        std::vector<POINT> points;
        RECT box{0, 0, 0, 0};
        for (const StrokePoint& sp : stroke.Points) {
            const POINT p = MapFraction(mapper, unprocessed, sp.x, sp.y);
            if (p.x < 0 || p.x >= W || p.y < 0 || p.y >= H)
                continue;
            if (points.empty())
                box = RECT{p.x, p.y, p.x + 1, p.y + 1};
            box = RECT{std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x + 1),
                       std::max(box.bottom, p.y + 1)};
            points.push_back(p);
        }
        if (points.empty())
            continue;
        const LONG grow = f + d;
        box = RECT{std::max<LONG>(0, box.left - grow), std::max<LONG>(0, box.top - grow),
                   std::min<LONG>(W, box.right + grow), std::min<LONG>(H, box.bottom + grow)};

        CScreenTextDC strokeScreen;
        const LONG n = std::min(W, H);
        const LONG dc = std::min(d, n), fc = std::min(f, n);
        const LONG side = dc + 2 * fc;
        CDIBPtr brush = CreateFeatheredCircleMask(brushCache, dc, fc, maskBits);
        CDIBPtr white;
        if (side > 0)
            factory->GetDIB(white, static_cast<uint32_t>(side), static_cast<uint32_t>(side), maskBits, 0, nullptr,
                            maskBits == 16);
        if (brush.IsNull() || white.IsNull() || !FillDIB(white, 0xFFFFFF, 0))
            return result;
        const LONG r = fc + static_cast<LONG>((dc + 1) * 0.5);
        for (const POINT& p : points) {
            const CompositeParams at = NormalPlacement(p.x - r, p.y - r);
            if (CompositeImage(mask, CDIBPtr(), white, brush, &at, nullptr, nullptr, CDIBPtr(), CDIBPtr(), CDIBPtr()) ==
                0)
                return result;
        }

        if (stroke.Mode == kHealMode || stroke.Mode == kRecordOnlyMode) {
            CRepairBrushParams heal;
            heal.m_pSourceDIB = mask;
            heal.m_rcTarget = box;
            heal.m_ptSourceOffset = offset;
            heal.m_vecPoints = points;
            DensifyStrokePoints(heal.m_vecPoints);
            heal.m_nFeather = fc;
            heal.m_nBlendWidth = dc;
            heal.m_pfnProgress = params.m_pfnProgress;
            heal.m_pProgressContext = params.m_pProgressContext;
            heal.m_bAutoConvertFormat = 1;
            heal.m_bInPlace = 1;
            CRepairBrush repair;
            repair.m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatRGBA64};
            RECT target{}, source{};
            int32_t ok = 0;
            ClipRepairSourceAndTargetRects(target, source, working, heal, ok);
            if (ok == 0 || source.right <= source.left || source.bottom <= source.top)
                continue;
            CDIBPtr healed = stroke.Mode == kHealMode ? repair.RunInStrips(working, &heal) : working;
            if (healed.IsNull())
                return result;
            working = healed;
        } else {
            CDIBPtr targetPatch = CropOf(working, box);
            if (targetPatch.IsNull())
                return result;
            RECT from{box.left + offset.x, box.top + offset.y, box.right + offset.x, box.bottom + offset.y};
            if (!(from.bottom > 0 && from.top < H - 1 && from.right > 0 && from.left < W - 1))
                continue;
            LONG ox = 0, oy = 0;
            if (from.left < 0) {
                ox = -from.left;
                from.left = 0;
            }
            if (from.top < 0) {
                oy = -from.top;
                from.top = 0;
            }
            from.right = std::min(from.right, W - 1);
            from.bottom = std::min(from.bottom, H - 1);
            CDIBPtr sourcePatch = CropOf(working, from);
            if (sourcePatch.IsNull())
                return result;
            const CompositeParams patchAt = NormalPlacement(ox, oy);
            const CompositeParams boxAt = NormalPlacement(box.left, box.top);
            if (CompositeImage(targetPatch, CDIBPtr(), sourcePatch, CDIBPtr(), &patchAt, nullptr, nullptr, CDIBPtr(),
                               CDIBPtr(), CDIBPtr()) == 0 ||
                CompositeImage(working, mask, targetPatch, CDIBPtr(), &boxAt, nullptr, nullptr, CDIBPtr(), CDIBPtr(),
                               CDIBPtr()) == 0)
                return result;
        }
        holder->Strokes.push_back(strokes[i]);
    }

    if (raw) {
        const double inverse[4] = {1.0 / scales[0], 1.0 / scales[1], 1.0 / scales[2], 1.0 / scales[3]};
        if (BuildChannelGammaTablesInPlace(working, inverse) == 0)
            return result;
    }
    holder->SetCachedImage(working);
    working->AddCreateFlags(16);
    result = working;
    return result;
}

void CDevelopProcessor::ExtendRegionForCloneHeal(const RECT& in, RECT& out, const CDevelopParams& params,
                                                 SIZE unprocessed)
{
    out = in;
    const std::vector<std::wstring>& strokes = params.CloneHeal->Strokes;
    if (params.CloneHeal->Active == 0 || strokes.empty())
        return;
    const DevelopInput& input = m_Input;
    const bool restricted = input.Mode == 3 && input.AllowFullPipeline == 0;
    CDevelopPointMapper mapper(restricted ? nullptr : &params, unprocessed, input.RawInfo.m_nRawRotation,
                               input.RawInfo.m_bRawFlip, 0, nullptr);
    mapper.PrepareGeometry();
    // Grows out to take in the square of radius r about p.
    const auto take = [&out](POINT p, LONG r) {
        out.left = std::min(out.left, p.x - r);
        out.top = std::min(out.top, p.y - r);
        out.right = std::max(out.right, p.x + r);
        out.bottom = std::max(out.bottom, p.y + r);
    };
    for (const std::wstring& text : strokes) {
        CRepairToolInstructions stroke;
        stroke.Parse(text);
        const LONG d = static_cast<LONG>(static_cast<float>(unprocessed.cx + unprocessed.cy) * stroke.Size + 0.5f);
        const LONG r = static_cast<LONG>(static_cast<float>(d) * stroke.Feather + 0.5f) + d / 2;
        const POINT S = MapFraction(mapper, unprocessed, stroke.SourcePoint.x, stroke.SourcePoint.y);
        const POINT T = MapFraction(mapper, unprocessed, stroke.TargetPoint.x, stroke.TargetPoint.y);
        const POINT delta{S.x - T.x, S.y - T.y};
        for (const StrokePoint& sp : stroke.Points) {
            const POINT p = MapFraction(mapper, unprocessed, sp.x, sp.y);
            // The point of the region nearest to p.
            const LONG cx = std::clamp(p.x, std::min(in.left, in.right), std::max(in.left, in.right));
            const LONG cy = std::clamp(p.y, std::min(in.top, in.bottom), std::max(in.top, in.bottom));
            const int64_t dx = p.x - cx, dy = p.y - cy;
            if (dx * dx + dy * dy < static_cast<int64_t>(r) * r) {
                take(p, r);
                take(POINT{p.x + delta.x, p.y + delta.y}, r);
            }
        }
    }
}
