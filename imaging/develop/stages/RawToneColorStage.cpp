#include "imaging/develop/pipeline/DevelopProcessor.h"

// The RAW tone and colour stage is not part of this module yet: it answers an empty bitmap, so
// every RAW run fails.
CDIBPtr CDevelopProcessor::ApplyRAWToneColorStage(CDIBPtr, RECT&, CDevelopParams&, int32_t, int32_t, int32_t,
                                                  int32_t, int32_t, int32_t, int32_t, CDIBPtr, CDIBPtr, CDIBPtr,
                                                  CDIBPtr, int32_t, int32_t, int32_t)
{
    return CDIBPtr();
}
