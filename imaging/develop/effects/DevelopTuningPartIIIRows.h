// The row pass of CDevelopTuningPartIII: what its set-up hands over (one run's values, all made
// before the rows start and only read by them) and the pass itself, for grey and colour images at
// 8 and 16 bits per channel.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/DIBLock.h"
#include "core/PixelFormat.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/develop/effects/DevelopTuningPartIII.h"
#include "platform/ParallelRows.h"

// Rounding of the pass: to single precision, then to the nearest integer with ties to even. The
// value is held to +-2^30 first (NaN to the low end), which no channel formula reaches with
// settings in their ranges and which the clamps that follow take to 0 or M all the same.
inline int32_t TuningRound(double value)
{
    float f = static_cast<float>(value);
    if (!(f > -1073741824.0f))
        f = -1073741824.0f;
    else if (!(f < 1073741824.0f))
        f = 1073741824.0f;
    return RoundHalfEven(f);
}

inline int32_t TuningTrunc(double value)
{
    if (!(value > -1073741824.0))
        return -1073741824;
    if (!(value < 1073741824.0))
        return 1073741824;
    return static_cast<int32_t>(value);
}

// An 8-bit mask as the pass reads it: every column and row is held to the mask's own size, so
// masks of any size are read inside their bits.
struct TuningMaskView {
    DIBRowPointerFunctor rows;
    int32_t width = 0;
    int32_t height = 0;

    bool Present() const { return width > 0 && height > 0; }
    // The row that image row ym (from the top, in the Tuning mask's scale) reads: height - ym - 1
    // held to 0 .. height - 1; null without a mask.
    const uint8_t* RowFor(int32_t ym) const
    {
        if (!Present())
            return nullptr;
        int32_t row = height - ym - 1;
        row = row < 0 ? 0 : (row >= height ? height - 1 : row);
        return rows(row);
    }
    int32_t Column(int32_t xm) const { return xm < 0 ? 0 : (xm >= width ? width - 1 : xm); }
};

struct TuningPassRun {
    bool grey = false;
    int32_t bytesPerPixel = 0;
    int32_t resultHeight = 0;  // H_b
    int32_t imageWidth = 0;    // W
    int32_t imageHeight = 0;   // H
    RECT placement = {};       // Q: where the source lies in the image
    RECT processing = {};      // P: the source pixels the pass writes, inside the source
    int32_t cx = 0;            // vignette centre, cy from the bottom edge of the image
    int32_t cy = 0;

    bool clarity = false;
    bool perAdjustmentClarity = false;
    bool softFocus = false;
    bool vignette = false;
    bool overlay = false;  // allowed, a colour image and an overlay mask
    bool masks = false;    // the mask position is needed

    double clarityBase = 0.0;   // the amount, or with per-adjustment clarity the unscaled base
    double clarityScale = 0.0;  // M / 4
    const double* gaussian = nullptr;
    const double* sine = nullptr;

    double softStrength = 0.0;
    double softBrightness = 0.0;
    double softContrast = 0.0;
    double softExponent = 0.0;  // -2 / s^2

    PostCropVignetteShape shape;
    double vignetteStrength = 0.0;

    const int32_t* inputTransfer = nullptr;  // the matrix step runs while this is set
    const int32_t* outputTransfer = nullptr;
    double matrix[3][3] = {};

    bool clippingDisplay = false;
    int32_t shadowLevel = 0;
    int32_t highlightLevel = 0;

    DIBRowPointerFunctor resultRows;
    DIBRowPointerFunctor blurRows;  // rows of the blurred image when clarity or soft focus is on

    // The Tuning mask's size and the scales from image to mask columns and rows.
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
    double scaleX = 0.0;
    double scaleY = 0.0;
    // Per collected adjustment k: its mask, clarity value and place in the group's list; the
    // targeting masks by place in the list.
    std::vector<TuningMaskView> adjustmentMasks;
    const int32_t* clarityValues = nullptr;
    const int32_t* adjustmentIndices = nullptr;
    std::vector<TuningMaskView> targetingMasks;

    // The overlay mask's pixel reader (rows from the top) and size, the active adjustment's
    // targeting mask, and the overlay colour as B, G, R and as 16-bit R, G, B, 0.
    const DIBPixelFunctor* overlayPixels = nullptr;
    int32_t overlayWidth = 0;
    int32_t overlayHeight = 0;
    const TuningMaskView* overlayTargeting = nullptr;
    uint8_t overlayColour8[3] = {};
    uint16_t overlayColour16[4] = {};

    ProgressCallback progress = nullptr;
    void* progressContext = nullptr;
    double progress70 = 0.0;
    double progressEnd = 1.0;
};

// The pass over the processing rectangle's rows on the OpenMP threads (every row on the calling
// thread inside a parallel region). Done unless the progress cancelled (Cancelled), per-row
// memory could not be had (NoMemory) or a row of the result or the blur could not be reached.
template <bool Sixteen>
RowsEnd RunTuningPass(const TuningPassRun& run);
