// The per-pixel pass of the RAW tone and colour stage: everything the set-up prepares for it (tables,
// switches, locked bitmaps and the Tuning lists with their masks) in one record that the pass only
// reads, and the pass itself, an OpenMP loop over the rows of the work rectangle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/DIBLock.h"
#include "core/LockedDIBArray.h"
#include "imaging/develop/colour/AdvancedColorProcessor.h"
#include "imaging/develop/local/SelectiveAdjustmentPixels.h"
#include "imaging/develop/settings/SelectiveAdjustment.h"
#include "imaging/develop/tone/DevelopToneMath.h"
#include "imaging/filters/framework/ImageFilter.h"

// How the pass forms its matrix products: as the processor's SSE4.1 dot product forms them
// (single-precision products, summed pairwise) or in double precision. Automatic takes the first
// when the processor has SSE4.1.
enum class RawToneDotProducts : int32_t { Automatic = 0, Single = 1, Double = 2 };
// Test seam: the form every following pass takes; returns the previous setting.
RawToneDotProducts SetRawToneDotProductsForTesting(RawToneDotProducts form);
// The form a pass started now takes.
bool RawToneUsesSingleDotProducts();

// One collected Tuning list: the collector's record, each entry's mask locked (none where it
// could not be locked) and the place of each entry's adjustment in the Tuning list.
struct RawToneTuningList {
    CLockedDIBArray record;
    std::vector<std::unique_ptr<LockedMask>> masks;
    std::vector<int32_t> adjustment;

    int32_t Count() const { return record.count; }
    // Locks the record's masks and finds their adjustments (every Tuning adjustment that is
    // active and has a stroke mask, in list order, as the collectors take them).
    void Lock(const CSelectiveAdjustmentGroup& group);
    // Each entry's mask row for image row y (counted from the top), held inside the mask.
    void Rows(int32_t y, LocalMaskRow* out) const;
};

struct RawTonePass {
    static constexpr int32_t M = 65535;

    // Bitmaps. Source rows are read at storage rows of the source height below; the output holds
    // the region.
    DIBRowPointerFunctor sourceRows;
    int32_t sourceHeight = 0;  // the full height with the full-size flag
    DIBRowPointerFunctor outputRows;
    RECT region = {};
    RECT work = {};
    int32_t planes = 3;
    int32_t linearInput = 0;
    int32_t linearSteps = 0;
    int32_t toneSteps = 0;
    int32_t fullSize = 0;
    int32_t levelRowsMatch = 0;

    // Per-run values.
    double gain = 1.0;      // EV with local exposure, else the linear gain
    double baselineGain = 1.0;
    double hrInv = 1.0;
    double fill = 0.0;
    int32_t contrast = 0;
    int32_t saturationTotal = 0;
    int32_t vibrance = 0;
    float defringeAmount = 0.0f;
    double defringeHue = 0.0;
    float crossProcessStrength = 0.0f;
    double crossStrength = 0.0;
    float splitShadowAmount = 0.0f;
    float splitHighlightAmount = 0.0f;

    // Local flags.
    bool localExposure = false, localCurves = false, localFill = false, localContrast = false;
    bool localSaturation = false, localVibrance = false, localBand = false, localWhiteBalance = false;
    bool localOverlay = false;
    // Switches.
    bool highlightOn = false, fillOn = false, contrastOn = false, colourProcessorOn = false;
    bool crossProcessOn = false, splitToneOn = false, toneCurveOn = false, lightCurveOn = false;
    bool twoStage = false, fringeOn = false, extraPass = false, clippingDisplay = false;
    bool statistics = false, thumbnailNeeded = false, neutralPreview = false, approximatePower = false;
    bool colourWheelOnly = false;  // the colour wheel's second selection setting
    bool legacyCurve = false;
    bool cameraCurves = false;     // the develop input's camera-curve block is present
    bool setB = false;
    bool statisticsPosition = false;
    bool hasActiveAdjustment = false;

    // Tables (null when absent).
    const uint16_t* rawScale[4] = {};
    const uint16_t* localScale[4] = {};
    // The set-up's encode and decode tables as 16-bit copies (their entries lie in 0 .. 65535).
    const uint16_t* workingEncode = nullptr;
    const uint16_t* workingDecode = nullptr;
    const uint16_t* outputEncode = nullptr;
    const int32_t* highlight = nullptr;
    const uint16_t* fillLight = nullptr;
    const uint16_t* localFillLight = nullptr;
    const uint32_t* contrastTable = nullptr;
    const uint32_t* localContrastTable = nullptr;
    const int32_t* brightenTable = nullptr;
    const int32_t* darkenTable = nullptr;
    const int32_t* darkenOffsetTable = nullptr;
    const uint16_t* curves[3] = {};      // composed camera curves
    const uint16_t* toneCurves = nullptr;  // R, G, B at 0, 65536, 131072
    const int32_t* highlightWeights = nullptr;
    const uint16_t* neutralLut = nullptr;
    const uint16_t* crossProcess = nullptr;  // four values a level
    const double* splitWeights = nullptr;
    const uint16_t* splitShadow = nullptr;   // four values a level
    const uint16_t* splitHighlight = nullptr;
    const float* lightCurveTone = nullptr;   // 256 x 256
    const double* darkenCurve = nullptr;     // 256
    const float* defringeWeights = nullptr;  // 256
    // Tone curves, contrast and the working decode composed into one table per channel (R, G, B at
    // 0, 65536, 131072), when no Tuning adjustment changes curves or contrast; null otherwise.
    const uint16_t* toneDecode = nullptr;
    // Raw scaling, highlight and fill light composed per plane (the linear steps' first lookups,
    // without local exposure or local fill light), and the raw scaling of the highlight
    // reconstruction with its + 0.5 and rounding; null where not made.
    const int32_t* linearTables[4] = {};
    const int32_t* reconstructTables[4] = {};

    // Matrices: camera (3 x 4) and output (3 x 3), and their single-precision copies.
    double camera[3][4] = {};
    double output[3][3] = {};
    float cameraF[3][4] = {};
    float outputF[3][3] = {};
    bool singleDot = false;

    // Level maps (light curve on), fringe mask (fringe removal on), thumbnail.
    DIBRowPointerFunctor brighteningRows;
    DIBRowPointerFunctor darkeningRows;
    int32_t levelWidth = 0;
    int32_t levelOffsetX = 0;
    int32_t levelOffsetY = 0;
    DIBRowPointerFunctor fringeRows;
    int32_t fringeWidth = 0;
    DIBRowPointerFunctor thumbnailRows;
    int32_t thumbnailWidth = 0;
    int32_t thumbnailHeight = 0;
    int32_t step = 1;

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
    uint16_t overlayColour[4] = {};
    int32_t overlayAdjustment = -1;  // the active adjustment, for its targeting mask

    // Tuning lists and data.
    const std::vector<CSelectiveAdjustment>* adjustments = nullptr;
    const LockedMaskList* targeting = nullptr;
    RawToneTuningList exposureList, fillList, contrastList, saturationList, vibranceList, overlayList;
    RawToneTuningList masksList;  // curves, band values and white balance
    std::vector<double> whiteBalance;  // three multipliers per adjustment
    const CAdvancedColorProcessor* colourProcessor = nullptr;

    // Progress.
    ProgressCallback progress = nullptr;
    void* context = nullptr;
    double progressStart = 0.0;
    double progressEnd = 1.0;
};

// What the pass counts: statistics of set A and set B and the sampled values (three a sample).
struct RawToneCounts {
    FourChannelHistogram setA;
    FourChannelHistogram setB;
    uint64_t samples = 0;
};

// Runs the pass over the work rectangle; false when the progress cancelled it or a thread's working
// memory could not be had. counts receives one entry per thread.
bool RunRawTonePass(const RawTonePass& pass, std::vector<RawToneCounts>& counts);
