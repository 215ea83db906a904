#include "imaging/develop/local/PixelTargetingMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"
#include "imaging/develop/colour/AdvancedColorProcessor.h"
#include "imaging/develop/colour/ColorCurveBuilders.h"
#include "imaging/develop/local/HueWeightTable.h"
#include "imaging/develop/local/PixelTargetingRows.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/convolution/Sobel.h"
#include "imaging/filters/framework/SharedFilterParams.h"

namespace {

bool AllFull(const int32_t* weights, int32_t count)
{
    return std::all_of(weights, weights + count, [](int32_t w) { return w == 255; });
}

// An 8-bit grey bitmap of the size, empty when it cannot be made.
CDIBPtr NewGreyMask(int32_t width, int32_t height)
{
    CDIBPtr mask;
    if (std::shared_ptr<CDIBFactory> factory = GetDIBFactory())
        factory->GetGray8DIB(mask, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    return mask;
}

bool FillMask(const CDIBPtr& mask, uint8_t value)
{
    std::optional<CDIBLockedBitsPointerAccess> lock = mask->Lock(mask);
    if (!lock)
        return false;
    const DIBRowPointerFunctor rows = lock->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < lock->height; ++y) {
        uint8_t* row = rows(y);
        if (row == nullptr)
            return false;
        std::memset(row, value, static_cast<size_t>(lock->width));
    }
    return true;
}

bool IsPassFormat(int32_t format)
{
    return format == kPixelFormatBGR24 || format == kPixelFormatBGRA32 || format == kPixelFormatGray8 ||
           format == kPixelFormatRGBA64 || format == kPixelFormatGray16;
}

CDIBPtr Blurred(const CDIBPtr& image, float radius, ProgressCallback progress, void* context)
{
    CGaussianBlur blur;
    CGaussianBlurParams params;
    params.m_fRadius = radius;
    params.m_pfnProgress = progress;
    params.m_pProgressContext = context;
    CDIBPtr work = image;
    return blur.RunInStrips(work, &params);
}

}  // namespace

CPixelTargetingMask::~CPixelTargetingMask() = default;

void CPixelTargetingMask::SetParameters(const int32_t* toneWeights, const int32_t* sectorWeights, int32_t skin,
                                        const PixelTargetingParams& luma, std::vector<ColorWheelSelection> selections,
                                        int32_t colourWheel)
{
    {
        std::lock_guard<std::mutex> lock(m_lumaMutex);
        PixelTargetingParams& s = m_settings;
        const bool changed = s.UseLuma == 0 || std::memcmp(s.LumaTable0, luma.LumaTable0, sizeof s.LumaTable0) != 0 ||
                             s.LumaRadius != luma.LumaRadius || s.LumaSensitivity != luma.LumaSensitivity ||
                             !std::equal(toneWeights, toneWeights + 5, s.TargetLevels);
        if (changed) {
            m_bToneTableValid = 0;
            std::copy(toneWeights, toneWeights + 5, s.TargetLevels);
            s.CopyLumaSettings(luma);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_colourMutex);
        PixelTargetingParams& s = m_settings;
        if (!std::equal(sectorWeights, sectorWeights + 8, s.TargetLevels + 5)) {
            m_bHueSectorTableValid = 0;
            std::copy(sectorWeights, sectorWeights + 8, s.TargetLevels + 5);
        }
        if (m_bReset != 0) {
            m_bReset = 0;
            m_bHueSectorTableValid = 0;
        }
        s.Selections = std::move(selections);
        s.IsActive = colourWheel;
    }
    {
        std::lock_guard<std::mutex> lock(m_skinMutex);
        if (!(skin == m_settings.Skin && skin != 0)) {
            m_settings.Skin = skin;
            m_pSkinFilter.reset();
        }
    }
}

void CPixelTargetingMask::BuildMask(CDIBPtr& mask, CDIBPtr source, CDIBPtr edges,
                                    const std::atomic<uint8_t>* const* cancel)
{
    mask.Release();
    if (source.IsNull() || IsTargetingCancelled(cancel))
        return;
    try {
        const int32_t width = source->GetWidth();
        const int32_t height = source->GetHeight();

        int32_t skin;
        {
            std::lock_guard<std::mutex> lock(m_skinMutex);
            skin = m_settings.Skin;
        }

        // The luminance settings, and the tone limit table when tone zones are on.
        bool toneZones, lumaCurve;
        int32_t useLuma, sensitivity, radius;
        uint8_t curve[256];
        uint8_t refinementCurve[256];
        std::array<int32_t, 256> toneLimit;
        {
            std::lock_guard<std::mutex> lock(m_lumaMutex);
            const PixelTargetingParams& s = m_settings;
            toneZones = !AllFull(s.TargetLevels, 5);
            useLuma = s.UseLuma;
            lumaCurve = !toneZones && useLuma != 0;
            sensitivity = s.LumaSensitivity;
            radius = s.LumaRadius;
            std::memcpy(curve, s.LumaTable0, sizeof curve);
            std::memcpy(refinementCurve, s.LumaTable1, sizeof refinementCurve);
            if (toneZones) {
                if (m_bToneTableValid == 0) {
                    const int32_t* t = s.TargetLevels;
                    BuildFivePointToneCurve(m_toneTable.data(), t[0], t[1], t[2], t[3], t[4], 256);
                    m_bToneTableValid = 1;
                }
                toneLimit = m_toneTable;
            } else {
                toneLimit.fill(255);
            }
        }

        // The colour settings: the hue-sector table, or the colour-wheel processor.
        bool sectors, wheel;
        int32_t wheelFlag;
        std::array<int32_t, 256> hueSectors{};
        std::unique_ptr<CAdvancedColorProcessor> processor;
        {
            std::lock_guard<std::mutex> lock(m_colourMutex);
            const PixelTargetingParams& s = m_settings;
            sectors = !AllFull(s.TargetLevels + 5, 8);
            wheelFlag = s.IsActive;
            wheel = !sectors && wheelFlag != 0 && !s.Selections.empty();
            if (!toneZones && !lumaCurve && !sectors && !wheel && skin == 0) {
                // Nothing targets: the adjustment acts everywhere.
                CDIBPtr full = NewGreyMask(width, height);
                if (!full.IsNull() && FillMask(full, 255))
                    mask = std::move(full);
                return;
            }
            if (skin != 0)
                wheel = false;  // skin takes the place of the colour wheel
            if (sectors) {
                float weights[8];
                for (int32_t k = 0; k < 8; ++k)
                    weights[k] = m_bReset != 0 ? 1.0f : static_cast<float>(s.TargetLevels[5 + k]) * 0.003921569f;
                float table[256];
                BuildHueWeightTable(weights, table);
                for (int32_t i = 0; i < 256; ++i)
                    m_hueSectorTable[i] = std::clamp(static_cast<int32_t>(table[i] * 256.0f), 0, 255);
                m_bHueSectorTableValid = 1;
                hueSectors = m_hueSectorTable;
            } else if (wheel) {
                m_bHueSectorTableValid = 0;
                m_hueSectorTable.fill(0);
                auto record = std::make_unique<CAdvancedColorProcessorParams>();
                record->Selections = s.Selections;
                record->SelectedIndex = 0;
                record->Selections[0].Saturation = 1;
                record->MaskDisplay = 1;
                processor = std::make_unique<CAdvancedColorProcessor>();
                if (!processor->Setup(*record, false))
                    return;
            }
        }

        // The skin weight table: the weak protection curve of the object's skin filter.
        std::shared_ptr<CSkinFilter> skinFilter;
        if (skin != 0) {
            std::lock_guard<std::mutex> lock(m_skinMutex);
            if (!m_pSkinFilter) {
                auto made = std::make_shared<CSkinFilter>();
                const CSkinFilter::Settings settings{50, 50, std::abs(skin), std::abs(skin)};
                if (!made->BuildTables(settings, 256))
                    return;
                m_pSkinFilter = std::move(made);
            }
            skinFilter = m_pSkinFilter;
            if (skinFilter->WeakProtection() == nullptr)
                return;  // no table to weigh skin by: no mask
        }

        if (IsTargetingCancelled(cancel))
            return;
        CDIBPtr result = NewGreyMask(width, height);
        if (result.IsNull())
            return;
        if (wheelFlag == 0 && useLuma == 0 && !toneZones && !sectors && skin != 0) {
            // Skin alone does not target.
            if (FillMask(result, 255))
                mask = std::move(result);
            return;
        }
        const int32_t format = source->GetFormat();
        if (!IsPassFormat(format))
            return;  // a layout the pass does not read gives no mask rather than unwritten bytes

        std::optional<CDIBLockedBitsPointerAccess> sourceLock = source->Lock(source);
        std::optional<CDIBLockedBitsPointerAccess> maskLock = result->Lock(result);
        if (!sourceLock || !maskLock)
            return;
        TargetingFirstPass pass;
        pass.source = sourceLock->GetFunctor_GetRowPointer();
        pass.format = format;
        pass.width = width;
        pass.height = height;
        pass.mask = maskLock->GetFunctor_GetRowPointer();
        pass.hueSectors = sectors ? hueSectors.data() : nullptr;
        pass.wheel = processor.get();
        pass.wheelByTable = processor && processor->ColorTable() != nullptr;
        pass.skinTable = skinFilter ? skinFilter->WeakProtection() : nullptr;
        pass.skin = skin;
        pass.lumaCurve = useLuma != 0 ? curve : nullptr;
        pass.toneTable = toneLimit.data();
        pass.cancel = cancel;
        const bool hsl = pass.hueSectors != nullptr || pass.skinTable != nullptr;
        const bool eightBit = format != kPixelFormatRGBA64 && format != kPixelFormatGray16;
        if (hsl && pass.wheel == nullptr && eightBit && !MakeTargetingAttenuationTables(pass))
            return;
        if (!RunTargetingFirstPass(pass))
            return;

        if (lumaCurve && sensitivity > 0) {
            // The soft edge of the luminance mask follows the image's edges.
            CDIBPtr blurred = Blurred(result, static_cast<float>(radius), nullptr, nullptr);
            CDIBPtr edgeImage = edges;
            if (edgeImage.IsNull())
                SobelForPixelTargeting(edgeImage, source, nullptr, nullptr);
            if (!edgeImage.IsNull() && edgeImage->GetFormat() != kPixelFormatGray8)
                edgeImage = ConvertDIBFormat(edgeImage, kPixelFormatGray8, nullptr, nullptr);
            if (blurred.IsNull() || edgeImage.IsNull() || blurred->GetFormat() != kPixelFormatGray8 ||
                edgeImage->GetWidth() != width || edgeImage->GetHeight() != height)
                return;
            std::optional<CDIBLockedBitsPointerAccess> blurLock = blurred->Lock(blurred);
            std::optional<CDIBLockedBitsPointerAccess> edgeLock = edgeImage->Lock(edgeImage);
            if (!blurLock || !edgeLock)
                return;
            TargetingRefinement refinement;
            refinement.source = pass.source;
            refinement.format = format;
            refinement.width = width;
            refinement.height = height;
            refinement.mask = pass.mask;
            refinement.blurred = blurLock->GetFunctor_GetRowPointer();
            refinement.edges = edgeLock->GetFunctor_GetRowPointer();
            refinement.curve = refinementCurve;
            refinement.cancel = cancel;
            if (!RunTargetingRefinement(refinement))
                return;
        }
        maskLock.reset();
        mask = std::move(result);
    } catch (...) {
        // A table, a processor or a bitmap that cannot be had: no mask.
        mask.Release();
    }
}

void CPixelTargetingMask::SetSectorReset(int32_t reset)
{
    std::lock_guard<std::mutex> lock(m_colourMutex);
    m_bReset = reset;
}

PixelTargetingParams CPixelTargetingMask::Settings() const
{
    std::scoped_lock lock(m_lumaMutex, m_colourMutex, m_skinMutex);
    return m_settings;
}

bool CPixelTargetingMask::HasToneTable() const
{
    std::lock_guard<std::mutex> lock(m_lumaMutex);
    return m_bToneTableValid != 0;
}

bool CPixelTargetingMask::HasHueSectorTable() const
{
    std::lock_guard<std::mutex> lock(m_colourMutex);
    return m_bHueSectorTableValid != 0;
}

std::array<int32_t, 256> CPixelTargetingMask::HueSectorTable() const
{
    std::lock_guard<std::mutex> lock(m_colourMutex);
    return m_hueSectorTable;
}

std::shared_ptr<CSkinFilter> CPixelTargetingMask::SkinFilter() const
{
    std::lock_guard<std::mutex> lock(m_skinMutex);
    return m_pSkinFilter;
}

void SobelForPixelTargeting(CDIBPtr& edges, CDIBPtr source, ProgressCallback progress, void* context)
{
    edges.Release();
    if (source.IsNull())
        return;
    try {
        CSobel sobel;
        CSobelParams params;
        params.m_pfnProgress = progress;
        params.m_pProgressContext = context;
        CDIBPtr sobelled = sobel.RunInStrips(source, &params);
        if (sobelled.IsNull())
            return;
        CDIBPtr grey = ConvertDIBFormat(sobelled, kPixelFormatGray8, nullptr, nullptr);
        if (grey.IsNull())
            return;
        edges = Blurred(grey, 2.0f, nullptr, nullptr);
    } catch (...) {
        edges.Release();
    }
}
