// What the geometry stage and the region geometry stage share: the record of the lens step (the
// distortion model and its output scale, the outside pixels, the lens profile with its modifier,
// chromatic aberration and, for RGB data, fringe removal; each stage then adds its interpolation,
// the region and full size, and the progress range), and the working bitmap that each step's
// result replaces.
#pragma once

#include <windows.h>

#include <utility>

#include "core/DIB.h"
#include "core/DIBPtr.h"
#include "imaging/filters/lens/DistortionCorrection.h"

class CDevelopParams;
struct DevelopInput;

// size: the bitmap the step runs on (the full frame for a region); restricted: mode 3 without the
// full-pipeline flag; geometryOnly: no chromatic aberration, fringes or transverse aberration.
void FillLensStepRecord(CDistortionCorrectionParams& r, const CDevelopParams& params, const DevelopInput& input,
                        SIZE size, bool restricted, bool geometryOnly);

// The working bitmap of a geometry stage (the caller's handle with in-place work, else a handle of
// the stage's own).
struct GeometryWork {
    CDIBPtr& work;
    // A step's result becomes the working bitmap and keeps the flags of the bitmap it was made
    // from; false for an empty result.
    bool Take(CDIBPtr result)
    {
        if (!result.IsNull() && !work.IsNull())
            result->AddCreateFlags(work->GetCreateFlags());
        work = std::move(result);
        return !work.IsNull();
    }
    // A failed step: the working handle empty, and the empty result.
    CDIBPtr Fail()
    {
        work.Reset();
        return CDIBPtr();
    }
};
