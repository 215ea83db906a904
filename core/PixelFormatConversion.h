// Conversion between pixel formats: the cost table, the choice of the cheapest accepted format,
// the dispatcher that routes a conversion to the direct converters or to the general converter,
// and the general converter towards the palette and 5-5-5 layouts with its row helpers.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/DIBPtr.h"
#include "core/PixelFormat.h"

// Cost of converting between two format codes: 0 for the same code, more for a lossier or
// costlier conversion, -1 when either code is not one of the eleven convertible codes.
int32_t GetFormatConversionCost(int32_t source, int32_t target);

// The code of the list that is cheapest to reach from source; among equal costs the one nearest
// the end of the list. -1 when the list is empty or holds nothing reachable.
int32_t ChooseBestSupportedFormat(int32_t source, const int32_t* list, int32_t count);

// The source in the target layout, or an empty handle. Asking for the code the bitmap already has
// returns the same bitmap through a second handle, unless it has 8 bits or fewer and a palette is
// given: then the 4- and 8-bit colour targets re-map it onto that palette. palette and colours
// (0: the default of the target depth) only reach the 4- and 8-bit colour-palette targets.
CDIBPtr ConvertDIBFormat(const CDIBPtr& source, int32_t target, ProgressCallback callback, void* context,
                         const RGBQUAD* palette = nullptr, int32_t colours = 0);

// Converts 5-5-5, 24-bit and palette bitmaps into the codes 37, 40, 65, 68, 72, 129, 132 and 136
// (and 32-bit bitmaps to 24 bits). Arguments as ConvertDIBFormat.
CDIBPtr ConvertDIBFormatGeneral(const CDIBPtr& source, int32_t target, ProgressCallback callback, void* context,
                                const RGBQUAD* palette = nullptr, int32_t colours = 0);

// Row expansion to blue, green, red bytes (the reserved byte of a palette entry is not used). The
// palette expansions work from the last pixel to the first, so the target may be the source
// buffer; an 8-bit row may hold any index, so callers pass a table of 256 entries.
void ExpandRGB555RowTo24(const uint8_t* source, uint8_t* target, int32_t width);
void ExpandPalette1RowTo24(const uint8_t* source, uint8_t* target, int32_t width, const RGBQUAD* palette);
void ExpandPalette4RowTo24(const uint8_t* source, uint8_t* target, int32_t width, const RGBQUAD* palette);
void ExpandPalette8RowTo24(const uint8_t* source, uint8_t* target, int32_t width, const RGBQUAD* palette);
// 4-bit indices to one index a byte, high nibble first, from the last pixel to the first.
void ExpandIndex4RowTo8(const uint8_t* source, uint8_t* target, int32_t width);
