// The red-eye step of the develop drivers: the RedEye group's eyes, sizes and darkening amounts
// removed from the working bitmap by a CDevelopRedEye.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/DIBPtr.h"

class CDevelopParams;
struct DevelopInput;

// region: where the working bitmap lies in the target frame; base: the size the eye positions are
// fractions of (through the geometry); target: the size of the frame region lies in. The RAW
// description's turn and mirror come from the input. inPlace: the filter may write into the
// working bitmap. The corrected bitmap, or empty on failure.
CDIBPtr RunRedEyeStep(const CDIBPtr& working, const CDevelopParams& params, const DevelopInput& input,
                      const RECT& region, SIZE base, SIZE target, int32_t inPlace);
