#include "imaging/develop/pipeline/DevelopProcessor.h"

// The demosaic hand-off is not part of this module yet: it answers an empty bitmap, so a RAW run
// that has a mosaic to resolve fails.
CDIBPtr CDevelopProcessor::ApplyDemosaicStage(CDIBPtr, const RECT&, CDevelopParams&, int32_t)
{
    return CDIBPtr();
}
