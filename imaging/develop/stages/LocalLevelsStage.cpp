#include "imaging/develop/pipeline/DevelopProcessor.h"

// The local-levels stage is not part of this module yet: it fails, so a run with the light curve
// on fails.
int32_t CDevelopProcessor::ApplyLocalLevelsStage(CDIBPtr, CDevelopParams&)
{
    return 0;
}
