// Small pieces the pixel filters share: a new bitmap shaped like a source, and the row table of a
// locked bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DIBLock.h"
#include "core/DIBPtr.h"

// A new bitmap with the source's width, height, bit count and palette (16-bit grey stays grey),
// through the process-wide factory; empty when none can be made.
CDIBPtr MakeBitmapLike(const CDIBPtr& source);

// The address of every storage row of a locked bitmap (row 0 is the bottom row); false when a row
// has no address.
bool CollectRows(const CDIBLockedBitsPointerAccess& lock, std::vector<uint8_t*>& rows);
