#include "imaging/develop/pipeline/DevelopProcessor.h"

// The RGB tone and colour stage is not part of this module yet: it answers an empty bitmap, so an
// RGB run whose settings need the tone stage fails.
CDIBPtr CDevelopProcessor::ApplyRGBToneColorStage(CDIBPtr, RECT&, CDevelopParams&, int32_t, CDIBPtr&, CDIBPtr&,
                                                  int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return CDIBPtr();
}
