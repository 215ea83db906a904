// The per-pixel pass of the RGB tone and colour stage: everything the set-up prepares for it
// (tables, switches, locked bitmaps and the Tuning lists with their masks) in one record that the
// pass only reads, and the pass itself, an OpenMP loop over the rows of the work rectangle.
//
// Pixels are 8 bits per channel (24- and 32-bit B, G, R; 8-bit grey) or 16 bits per channel (64-bit
// R, G, B, A; 16-bit grey); the channel scale of the pass is 0 .. M with M = 255 or 65535.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/DIBLock.h"
#include "imaging/develop/colour/AdvancedColorProcessor.h"
#include "imaging/develop/stages/RawToneColorPass.h"
#include "imaging/develop/tone/DevelopToneMath.h"
#include "imaging/filters/framework/ImageFilter.h"

struct RgbTonePass {
    // Depth and layout.
    bool sixteen = false;       // 16 bits per channel
    bool grey = false;          // one channel a pixel
    int32_t M = 255;
    int32_t bytesPerPixel = 3;  // 1, 2, 3, 4 or 8
    int32_t histogramShift = 0;

    // Bitmaps. The source is read at storage row H - work top - work bottom + y (H: the source
    // height, or the full height with the full-size flag); the output holds the region, or is the
    // target bitmap written at source coordinates.
    DIBRowPointerFunctor sourceRows;
    int32_t sourceWidth = 0;   // of the bitmap itself
    int32_t sourceHeight = 0;
    int32_t H = 0;
    DIBRowPointerFunctor outputRows;
    bool target = false;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t outputRowBytes = 0;  // a new output's row padding is written as 0
    RECT region = {};
    RECT work = {};
    int32_t fullSize = 0;
    bool levelRowsMatch = false;
    int32_t step = 1;
    bool statistics = false;  // skip-statistics 0

    // Per-run values.
    double gain = 1.0;  // EV with local exposure, else the linear gain
    double fill = 0.0;
    double contrast = 0.0;  // the raw slider value with local fill light or contrast, else scaled
    double black = 0.0;
    double white = 1.0;
    int32_t saturationTotal = 0;
    double wb[3] = {1.0, 1.0, 1.0};  // the global white-balance multipliers
    double crossStrength = 0.0;
    float splitShadowAmount = 0.0f;
    float splitHighlightAmount = 0.0f;

    // Local flags.
    bool localExposure = false, localCurves = false, localFill = false, localContrast = false;
    bool localSaturation = false, localVibrance = false, localBand = false, localWhiteBalance = false;
    bool localOverlay = false;
    // Switches.
    bool whiteBalanceOn = false, colourProcessorOn = false, colourWheelOnly = false;
    bool crossProcessOn = false, splitToneOn = false, toneCurveOn = false, lightCurveOn = false;
    bool extraPass = false, clippingDisplay = false, thumbnailNeeded = false, postCurveBlocks = false;
    bool neutralPreview = false, hasActiveAdjustment = false;

    // Tables (null when absent); every table of N entries is indexed by a value held to 0 .. M.
    const int32_t* exposure = nullptr;          // N
    const uint16_t* localExposureTable = nullptr;  // 256 x 256, [v x 256 + k]
    const int32_t* fillTable = nullptr;         // N
    const int32_t* highlightWeights = nullptr;  // N
    const float* lightCurveTone = nullptr;      // 256 x 256
    const double* darkenGains = nullptr;        // 256
    const uint16_t* toneCurves = nullptr;       // R, G, B at 0, 65536, 131072
    const uint16_t* cross16 = nullptr;          // R, G, B, - a level
    const uint8_t* cross8 = nullptr;            // B, G, R, - a level
    const double* splitWeights = nullptr;       // N
    const uint16_t* splitShadow16 = nullptr;    // R, G, B, - a level
    const uint16_t* splitHighlight16 = nullptr;
    const uint8_t* splitShadow8 = nullptr;      // B, G, R, - a level
    const uint8_t* splitHighlight8 = nullptr;
    const uint16_t* neutral16 = nullptr;
    const uint8_t* neutral8 = nullptr;

    // Level maps (light curve on) and the thumbnail.
    DIBRowPointerFunctor brighteningRows;
    DIBRowPointerFunctor darkeningRows;
    int32_t levelWidth = 0;
    int32_t levelHeight = 0;
    int32_t levelOffsetX = 0;
    int32_t levelOffsetY = 0;
    DIBRowPointerFunctor thumbnailRows;
    int32_t thumbnailWidth = 0;
    int32_t thumbnailHeight = 0;

    // Masks: the Tuning mask frame, the selected adjustment's mask and the overlay.
    double maskScale = 1.0;
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
    int32_t maskOffsetX = 0;
    int32_t maskOffsetY = 0;
    std::optional<DIBPixelFunctor> selectedMask;
    int32_t selectedWidth = 0, selectedHeight = 0;
    std::optional<DIBPixelFunctor> overlayMask;
    int32_t overlayWidth = 0, overlayHeight = 0;
    uint8_t overlayColour8[3] = {};   // B, G, R
    uint16_t overlayColour16[4] = {};  // R, G, B, 0
    int32_t overlayAdjustment = -1;

    // Tuning lists and data.
    const std::vector<CSelectiveAdjustment>* adjustments = nullptr;
    const LockedMaskList* targeting = nullptr;
    const LockedMaskList* effective = nullptr;  // every adjustment's effective mask
    RawToneTuningList exposureList, saturationList, vibranceList, overlayList;
    RawToneTuningList masksList;  // curves, band values and white balance
    std::vector<double> whiteBalance;  // three multipliers per adjustment
    const CAdvancedColorProcessor* colourProcessor = nullptr;

    // Progress.
    ProgressCallback progress = nullptr;
    void* context = nullptr;
    double progressStart = 0.0;
    double progressEnd = 1.0;

    // Rows handed out at a time.
    int32_t rowChunk = 1;
};

// What one thread counts: the pre-curve and post-curve histograms and the sampled values (three a
// sample pixel).
struct RgbToneCounts {
    FourChannelHistogram preCurve;
    FourChannelHistogram postCurve;
    uint64_t samples = 0;
};

// Runs whose steps are all global lookups take a short road through tables composed for the run,
// with the same results as the step-by-step road. Test seam: false makes every run take the
// step-by-step road; returns the previous setting.
bool SetRgbToneShortRoadForTesting(bool enabled);

// Runs the pass over the work rectangle; false when the progress cancelled it or a thread's working
// memory could not be had. counts receives one entry per thread of the team.
bool RunRgbTonePass(const RgbTonePass& pass, std::vector<RgbToneCounts>& counts);
