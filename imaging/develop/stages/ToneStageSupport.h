// What the RAW and the RGB tone and colour stages share around their pixel passes: the colour
// processor's record of a run, the sums of the per-thread histogram blocks, a bitmap locked with
// its row accessor, and the clarity, soft-focus and post-crop vignette pass that follows a pass.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/DIBLock.h"
#include "core/DIBPtr.h"
#include "imaging/develop/effects/DevelopTuningPartIIIParams.h"
#include "imaging/develop/settings/AdvancedColorProcessorParams.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/develop/tone/DevelopToneMath.h"
#include "imaging/develop/tone/HistogramSet.h"

// The colour processor's record for a run: the mode (the HSL mode, else the colour wheel's when the
// wheel is on, 2 for a black-and-white treatment), saturation and vibrance in hundredths, then by
// mode the HSL curves (0), the band sliders with the wheel's selections and the tone wheel (1), or
// the black-and-white bands with the wheel's selections (2). Mode 2 clears localSaturation.
void FillToneStageColourRecord(CAdvancedColorProcessorParams& record, const CDevelopParams& params,
                               bool colourWheelOn, bool toneWheelOn, int32_t saturationTotal, int32_t vibrance,
                               bool& localSaturation);

// total += block, bin by bin.
void AddHistogramBlock(FourChannelHistogram& total, const FourChannelHistogram& block);
// The set takes the block's R, G, B and luminance bins (256 each) and the pixel count.
void SetHistogramChannels(CHistogramSet& set, const FourChannelHistogram& block, uint32_t pixels);

// The blur radius of the extra pass on an image of that size: 2 percent of its diagonal, at least
// 1, to the nearest integer (halves to even).
int32_t ExtraPassBlurRadius(int32_t width, int32_t height);

// Runs the clarity, soft-focus and post-crop vignette filter on the bitmap with the record; its
// result (the bitmap itself with the record's in-place flag), empty on failure or cancel.
CDIBPtr RunToneStageExtraPass(CDIBPtr& bitmap, CDevelopTuningPartIIIParams& record);

// A bitmap locked with its row accessor; empty until Lock succeeds.
struct LockedRows {
    std::optional<CDIBLockedBitsPointerAccess> access;
    DIBRowPointerFunctor rows;

    bool Lock(const CDIBPtr& dib);
};

// A mask byte through a top-based pixel reader, the position held inside the mask; 0 for an empty
// mask.
inline uint8_t HeldMaskByte(const DIBPixelFunctor& reader, int32_t width, int32_t height, int32_t x, int32_t y)
{
    if (width <= 0 || height <= 0)
        return 0;
    return reader(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1)).rgbtRed;
}

// A level-map row's byte at column x, held inside the row.
inline uint8_t HeldLevelByte(const uint8_t* row, int32_t width, int32_t x)
{
    return row[std::clamp(x, 0, std::max(width - 1, 0))];
}
