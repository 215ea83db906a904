// Whole-bitmap utilities: rotation by quarter turns and top-to-bottom flipping into new bitmaps,
// tests of the alpha channel, and filling with one colour.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/DIBPtr.h"
#include "core/PixelFormat.h"

// A new bitmap turned by a multiple of 90 degrees (normalised as (angle + 360) mod 360, so -90 is
// 270 and 450 is 90; 45 and -450 give an empty handle). The progress callback, its context and
// range go to RotateDIBQuarterTurns unchanged; empty on failure or cancel.
CDIBPtr RotateDIB(const CDIBPtr& source, int32_t angle, ProgressCallback progress, void* context,
                  double progressStart, double progressEnd);
// A new bitmap with the source's rows in reverse order; empty on failure or cancel.
CDIBPtr FlipDIB(const CDIBPtr& source, ProgressCallback progress, void* context, double progressStart,
                double progressEnd);

// True when every alpha value of a 32-bit (format 296) or 64-bit (format 48) bitmap is 0.
bool IsAlphaChannelEmpty(const CDIBPtr& dib);
// True when every alpha value of a 32-bit or 64-bit bitmap is at its maximum.
bool IsAlphaChannelOpaque(const CDIBPtr& dib);

// Fills the bitmap with one colour (0x00BBGGRR, red in the low byte) and alpha. 8-bit bitmaps take
// the red byte, 16-bit ones red x 257, 32-bit ones the alpha's high byte; 1-, 4- and 48-bit
// bitmaps are refused unless colour and alpha are all 0, which clears any bitmap.
bool FillDIB(const CDIBPtr& dib, COLORREF color, uint16_t alpha);
