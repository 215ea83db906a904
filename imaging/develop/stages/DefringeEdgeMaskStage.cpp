#include "imaging/develop/pipeline/DevelopProcessor.h"

// The defringe edge mask is not part of this module yet: no mask (a run goes on without one).
CDIBPtr CDevelopProcessor::BuildDefringeEdgeMask(CDIBPtr, CDevelopParams&, float)
{
    return CDIBPtr();
}
