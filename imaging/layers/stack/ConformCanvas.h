// The canvas a new layer's bitmap is conformed to: a bitmap of the stack's size and depth holding
// the new bitmap at its left edge and bottom, transparent black elsewhere.
//
// MakeConformCanvas is the plain road: a cleared canvas with the bitmap composited onto it
// (Normal, opacity 100; the bitmap converted to the canvas's format first). PlaceAtBottomLeft is
// the fast road for the pairs that need no blending: a 24-bit bitmap on a 32-bit canvas and a
// bitmap of the canvas's own format; it writes every byte of the canvas once, row padding
// included, rows on the OpenMP threads, and gives the same bytes as the plain road.
#pragma once

#include <cstdint>

#include "core/DIBPtr.h"

// A canvas of width x height and bitCount (16-bit grey with gray16) holding bitmap as above;
// empty when the canvas cannot be made or the bitmap not placed. A bitmap larger than the canvas
// is cut at the canvas's edges.
CDIBPtr MakeConformCanvas(const CDIBPtr& bitmap, int32_t width, int32_t height, uint16_t bitCount, bool gray16);
// The plain road alone.
CDIBPtr MakeConformCanvasReference(const CDIBPtr& bitmap, int32_t width, int32_t height, uint16_t bitCount,
                                   bool gray16);
