#include "imaging/develop/pipeline/DevelopProcessor.h"

// Taking the adjustment masks through the run's geometry is not part of this module yet: the
// masks stay as they are.
void TransformSelectiveAdjustmentMasks(CSelectiveAdjustmentGroup&, CDevelopParams&, const DevelopInput&, int32_t)
{
}
