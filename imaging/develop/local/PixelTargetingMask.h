// CPixelTargetingMask: a local adjustment's pixel-targeting mask. From the adjustment's targeting
// settings (a luminance band, tone-zone or colour-sector weights, colour-wheel selections, skin)
// and the image it makes an 8-bit grey mask of the image's size: 255 where the adjustment acts
// fully, 0 where it does not act. The develop passes multiply the adjustment's stroke mask by it.
//
// SetParameters and BuildMask may be called from different threads on one object: a mutex each
// guards the luminance, the colour and the skin settings with the tables made from them (the
// tone table, the hue-sector table, the skin filter). The tables are kept between builds until
// SetParameters changes what they were made from.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/DIBPtr.h"
#include "core/PixelFormat.h"
#include "imaging/develop/colour/SkinFilter.h"
#include "imaging/develop/settings/SelectiveAdjustment.h"

class CPixelTargetingMask {
public:
    CPixelTargetingMask() = default;
    virtual ~CPixelTargetingMask();
    CPixelTargetingMask(const CPixelTargetingMask&) = delete;
    CPixelTargetingMask& operator=(const CPixelTargetingMask&) = delete;

    // Stores the settings; of luma only its luma block (UseLuma through LumaInvert) is read. Drops
    // the tone table when the luminance settings changed, the hue-sector table when a sector weight
    // changed, and the skin filter unless the skin value is the same non-zero value as before.
    void SetParameters(const int32_t* toneWeights, const int32_t* sectorWeights, int32_t skin,
                       const PixelTargetingParams& luma, std::vector<ColorWheelSelection> selections,
                       int32_t colourWheel);

    // The targeting mask of the source: a new 8-bit grey bitmap of its size, all 255 when nothing
    // targets. mask is empty for an empty source, a cancel (when cancel points to a flag that is or
    // becomes non-zero), a bitmap or table that cannot be made, and a source format the pass does
    // not read (72, 80, 40, 296 and 48 are read). edges: an edge image of the source for the edge
    // refinement, or empty to make one with SobelForPixelTargeting.
    void BuildMask(CDIBPtr& mask, CDIBPtr source, CDIBPtr edges, const std::atomic<uint8_t>* const* cancel);

    // While set, builds use the weight 1.0 for all eight sectors; the next SetParameters clears it
    // and drops the hue-sector table.
    void SetSectorReset(int32_t reset);

    // The stored settings and the state of the tables, as the last calls left them.
    PixelTargetingParams Settings() const;
    bool HasToneTable() const;
    bool HasHueSectorTable() const;
    std::array<int32_t, 256> HueSectorTable() const;
    std::shared_ptr<CSkinFilter> SkinFilter() const;

private:
    PixelTargetingParams m_settings;
    mutable std::mutex m_lumaMutex;
    mutable std::mutex m_colourMutex;
    mutable std::mutex m_skinMutex;
    std::array<int32_t, 256> m_toneTable{};
    int32_t m_bToneTableValid = 0;
    std::array<int32_t, 256> m_hueSectorTable{};
    int32_t m_bHueSectorTableValid = 0;
    std::shared_ptr<CSkinFilter> m_pSkinFilter;
    int32_t m_bReset = 0;
};

// The edge image that the refinement uses when the caller gives none: the Sobel edges of the
// source, made 8-bit grey and blurred at radius 2. Empty when any step gives nothing.
void SobelForPixelTargeting(CDIBPtr& edges, CDIBPtr source, ProgressCallback progress, void* context);
