// Runs of a graph effect through the effect runner, as the develop filters drive it: opaque grey
// bitmaps at 8 or 16 bits per channel, the effect registered and created on the runner's own
// context, and the read-back compared with the source.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>

#include "core/DIB.h"

namespace effecttest {

// An opaque grey bitmap at the level in [0, 1]: format 296 from 32 bits, 48 from 64.
CDIBPtr OpaqueGrey(uint32_t width, uint32_t height, uint16_t bits, double level);

// Registers and creates the effect on the runner's context, lets setUp set its properties, renders
// the source and expects every channel of the read-back within one step of the source.
void ExpectRunnerReturnsSource(const CDIBPtr& source, HRESULT (*registerEffect)(ID2D1Factory1*), REFCLSID clsid,
                               const std::function<void(ID2D1Effect*)>& setUp);

}  // namespace effecttest
