#include "imaging/layers/repair/RepairBrush.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"
#include "imaging/develop/kernels/DevelopHelpers.h"
#include "imaging/filters/composite/Composite.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/framework/SharedFilterParams.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/layers/repair/ExtractTexture.h"
#include "imaging/layers/repair/OutsideIn.h"
#include "imaging/layers/repair/Repair.h"
#include "imaging/layers/repair/RepairRows.h"
#include "platform/ParallelRows.h"

namespace {

CDIBPtr Cut(CDIBPtr image, const RECT& rect)
{
    CCrop crop;
    CCropParams params;
    params.m_rcCrop = rect;
    return crop.RunInStrips(image, &params);
}

// The Gaussian blur with the integer width rule; the fourth flag is the blur's 64-bit GPU choice.
CDIBPtr Blur(CDIBPtr image, float radius, const CFilterParams* progress, bool gpuFor64Bit)
{
    CGaussianBlur blur;
    CGaussianBlurParams params;
    params.m_fRadius = radius;
    params.m_bIntegerWidth = 1;
    params.m_bGpuFor64Bit = gpuFor64Bit ? 1 : 0;
    if (progress != nullptr) {
        params.m_pfnProgress = progress->m_pfnProgress;
        params.m_pProgressContext = progress->m_pProgressContext;
    }
    return blur.RunInStrips(image, &params);
}

// The healing filters take 24-bit and 64-bit colour.
template <class Filter>
void AcceptColourFormats(Filter& filter)
{
    filter.m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatRGBA64};
}

// Moves the texture's colour channels by average - m, m the mean of the source patch blurred by
// 0.6 diameter at that pixel; nothing changes when that blur gives nothing.
void LevelTexture(const CDIBPtr& texture, const CDIBPtr& sourcePatch, int32_t average, int32_t diameter)
{
    CDIBPtr blurred = Blur(sourcePatch, static_cast<float>(diameter * 0.6), nullptr, false);
    if (blurred.IsNull() || blurred->GetWidth() != texture->GetWidth() ||
        blurred->GetHeight() != texture->GetHeight() || blurred->GetBitCount() != texture->GetBitCount())
        return;
    auto to = texture->Lock(texture);
    auto from = blurred->Lock(blurred);
    std::vector<uint8_t*> out, in;
    if (!to || !from || !CollectRows(*to, out) || !CollectRows(*from, in))
        return;
    const uint16_t bits = to->bitCount;
    const int32_t max = repairrows::Max(bits), width = to->width, height = to->height;
    const auto level = [&](auto* t, const auto* b, int step) {
        for (int32_t x = 0; x < width; ++x, t += step, b += step) {
            const int32_t shift = average - (b[0] + b[1] + b[2]) / 3;
            for (int c = 0; c < 3; ++c)
                t[c] = static_cast<std::remove_reference_t<decltype(*t)>>(repairrows::Clamp(t[c] + shift, max));
        }
    };
    // The levels cannot fail.
    ParallelRows(0, height, RowsOptions{}, [&](int32_t y) {
        if (bits == 64)
            level(reinterpret_cast<uint16_t*>(out[y]), reinterpret_cast<const uint16_t*>(in[y]), 4);
        else
            level(out[y], static_cast<const uint8_t*>(in[y]), 3);
    });
}

bool Heal(const CDIBPtr& work, CDIBPtr source, const CRepairBrushParams& params)
{
    const uint16_t bits = source->GetBitCount();
    if (bits != 24 && bits != 64)
        return false;
    RECT target, sourceRect;
    int32_t ok = 0;
    ClipRepairSourceAndTargetRects(target, sourceRect, source, params, ok);
    if (ok == 0)
        return false;
    const int32_t diameter = params.m_nBlendWidth;
    const int32_t feather = params.m_nFeather;

    CDIBPtr maskPatch = Cut(params.m_pSourceDIB, target);
    CDIBPtr sourcePatch = Cut(source, sourceRect);
    if (maskPatch.IsNull() || sourcePatch.IsNull())
        return false;

    COutsideIn outsideIn;
    AcceptColourFormats(outsideIn);
    COutsideInParams fillParams;
    fillParams.m_nBlendWidth = diameter;
    fillParams.m_bBorderBlend = 1;
    fillParams.m_rcRegion = target;
    fillParams.m_vecPoints = params.m_vecPoints;
    CDIBPtr fill = outsideIn.RunInStrips(source, &fillParams);
    if (fill.IsNull())
        return false;

    CDIBPtr softMask;
    if (feather > 0)
        softMask = Blur(maskPatch, static_cast<float>(feather), &params, true);
    else
        GetDIBFactory()->CopyDIB(softMask, maskPatch);
    if (softMask.IsNull())
        return false;

    const int32_t average =
        bits == 64 ? GetAverageIntensity64(sourcePatch, maskPatch) : GetAverageIntensity24(sourcePatch, maskPatch);
    if (average == -1)
        return false;

    CExtractTexture extract;
    AcceptColourFormats(extract);
    CExtractTextureParams textureParams;
    textureParams.m_nLevel = average;
    CDIBPtr texture = extract.RunInStrips(sourcePatch, &textureParams);
    if (texture.IsNull())
        return false;
    LevelTexture(texture, sourcePatch, average, diameter);

    CDIBPtr smoothFill =
        Blur(fill, static_cast<float>(diameter * 0.2), &params, fill->GetFormat() != kPixelFormatRGBA64);
    if (smoothFill.IsNull())
        return false;

    CRepair repair;
    AcceptColourFormats(repair);
    CRepairParams repairParams;
    repairParams.m_pTextureDIB = texture;
    repairParams.m_pBaseDIB = smoothFill;
    CDIBPtr repaired = repair.RunInStrips(sourcePatch, &repairParams);
    if (repaired.IsNull())
        return false;

    CDIBPtr blendMask = ConvertDIBFormat(
        softMask, source->GetFormat() == kPixelFormatRGBA64 ? kPixelFormatGray16 : kPixelFormatGray8, nullptr, nullptr);
    if (blendMask.IsNull())
        return false;

    CompositeParams place{};
    place.alphaMode = 0;
    place.x = target.left;
    place.y = target.top;
    place.blendMode = 0;
    place.opacity = 100;
    place.coverageLimit = 100;
    CompositeImage(work, CDIBPtr(), repaired, blendMask, &place, nullptr, nullptr, CDIBPtr(), CDIBPtr(), CDIBPtr());
    return true;
}

}  // namespace

void ClipRepairSourceAndTargetRects(RECT& target, RECT& source, CDIBPtr image, const CRepairBrushParams& params,
                                    int32_t& ok)
{
    const LONG width = image.IsNull() ? 0 : image->GetWidth();
    const LONG height = image.IsNull() ? 0 : image->GetHeight();
    ok = 1;
    target = params.m_rcTarget;
    source = RECT{target.left + params.m_ptSourceOffset.x, target.top + params.m_ptSourceOffset.y,
                  target.right + params.m_ptSourceOffset.x, target.bottom + params.m_ptSourceOffset.y};
    if (source.left < 0) {
        target.left -= source.left;
        source.left = 0;
    }
    if (source.top < 0) {
        target.top -= source.top;
        source.top = 0;
    }
    source.right = std::min(source.right, width);
    source.bottom = std::min(source.bottom, height);
    target.left = std::max(target.left, LONG(0));
    target.top = std::max(target.top, LONG(0));
    target.right = std::min(target.right, width);
    target.bottom = std::min(target.bottom, height);
    if (target.right - target.left < source.right - source.left)
        source.right = source.left + (target.right - target.left);
    else if (source.right - source.left < target.right - target.left)
        target.right = target.left + (source.right - source.left);
    if (target.bottom - target.top < source.bottom - source.top)
        source.bottom = source.top + (target.bottom - target.top);
    else if (source.bottom - source.top < target.bottom - target.top)
        target.bottom = target.top + (source.bottom - source.top);
    if (target.right <= target.left || target.bottom <= target.top)
        ok = 0;
}

CDIBPtr CRepairBrush::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CRepairBrushParams* record = dynamic_cast<const CRepairBrushParams*>(params);
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (record == nullptr || source.IsNull() || !factory)
        return CDIBPtr();
    m_pInputDIB = source;
    CDIBPtr work;
    try {
        if (record->m_bInPlace != 0)
            work = source;
        else
            factory->CopyDIB(work, source);
        if (!work.IsNull() && !Heal(work, source, *record))
            work.Reset();
    } catch (const std::bad_alloc&) {
        work.Reset();
    }
    ReleaseInput();
    return work;
}
