// The masks of the local adjustments follow the geometry of the developed image: each enabled,
// active adjustment's stroke mask (and its pixel-targeting mask) goes through the geometry stage of
// a processor of its own, in pure-geometry mode with the fast interpolation.
#include <memory>

#include "imaging/develop/pipeline/DevelopProcessor.h"

void TransformSelectiveAdjustmentMasks(CSelectiveAdjustmentGroup& group, CDevelopParams& params,
                                       const DevelopInput& input, int32_t isRaw)
{
    if (!group.HasActiveAdjustment()) {
        for (CSelectiveAdjustment& a : group.Entries)
            a.SetMask(CDIBPtr());
        return;
    }
    // The mask-frame state: a RAW run transforms masks in state 0 and, without the RAW orientation,
    // in state 1; an RGB run only in state 0.
    const int32_t state = group.RotationPending;
    if (isRaw != 0 ? (state != 0 && state != 1) : state != 0)
        return;
    const int32_t ignoreRawOrientation = isRaw != 0 && state == 1 ? 1 : 0;

    for (CSelectiveAdjustment& a : group.Entries) {
        CDIBPtr mask = a.GetMask();
        if (a.Enabled == 0 || a.Active == 0 || mask.IsNull()) {
            a.SetMask(CDIBPtr());
            continue;
        }
        // A processor that starts without cached intermediates.
        auto processor = std::make_unique<CDevelopProcessor>();
        processor->SetInput(input);
        a.SetMask(processor->ApplyGeometryStage(mask, params, 0, 1, 1, ignoreRawOrientation, 0, 1));
        a.UpdateRefinedMask();
        CDIBPtr targeting = a.GetTargetingMask();
        if (!targeting.IsNull()) {
            CDIBPtr moved = processor->ApplyGeometryStage(targeting, params, 0, 1, 1, ignoreRawOrientation, 0, 1);
            if (moved.GetSafe() != targeting.GetSafe())
                a.SetTargetingMask(moved);
        }
    }
}
