// Test seam of the full pipeline (CDevelopProcessor::RunFullPipeline): a hook that stands in for
// every stage the driver calls, and sees what the driver hands each one.
#pragma once

#include <cstdint>

#include "core/DIBPtr.h"

class CDevelopProcessor;
class CFilterParams;

// The stages of the full pipeline in the order the driver may reach them.
enum class FullPipelineStage : int32_t {
    kDemosaic,
    kDngWarp,
    kGeometry,
    kCloneHeal,
    kLocalLevels,
    kRawToneLinear,
    kDefringeMask,
    kRawToneFinish,
    kRgbTone,
    kRedEye,
    kDetail,
};

// What the driver hands one stage.
struct FullPipelineStageCall {
    FullPipelineStage stage;
    CDIBPtr input;                   // the working bitmap (the levels input for kLocalLevels)
    const CFilterParams* record;     // the record the stage gets: the private copy of the develop
                                     // parameters, the caller's (defringe mask), or the stage's own
                                     // (CDNGLensCorrectionParams, CRedEyeParams)
    double progressStart;            // the stage's share of the progress range, as in the record
    double progressEnd;
    int32_t inPlace;                 // demosaic: whole source; geometry: in place; red eye: the
                                     // record's flag; detail: force refresh
    int32_t skipStatistics;          // tone stages
    CDIBPtr spare;                   // second RAW tone pass
    CDIBPtr fringeMask;              // second RAW tone pass
};

// Called in place of each stage; its answer is the stage's (for kLocalLevels a non-empty bitmap
// is success, for kDefringeMask the mask). Null restores the stages. Returns the previous hook.
using FullPipelineStageHook = CDIBPtr (*)(CDevelopProcessor& processor, const FullPipelineStageCall& call);
FullPipelineStageHook SetFullPipelineStageHookForTesting(FullPipelineStageHook hook);
