// Direct pixel-format converters between the 24- and 32-bit layouts, the 64-bit layout with 16
// bits per channel and 16-bit grey, and the related operations built the same way: desaturation
// in place, flattening of alpha onto white, reduction of deep bitmaps to 8 bits per channel and the
// grey-depth changes of masks and grey documents.
//
// Each converter reads its source (never modified) under the source's reader lock and returns a new
// bitmap made by the process-wide factory, or an empty handle when the source has another layout,
// memory runs out or the progress callback returns 0. Rows keep their order: row r of the source is
// row r of the result.
#pragma once

#include "core/DIBPtr.h"
#include "core/PixelFormat.h"

CDIBPtr Convert24To32(const CDIBPtr& source, ProgressCallback callback, void* context);
CDIBPtr Convert32To24(const CDIBPtr& source, ProgressCallback callback, void* context);
// The index byte is the grey level; the palette is not read.
CDIBPtr ConvertGray8To32(const CDIBPtr& source, ProgressCallback callback, void* context);
// Grey = the blue byte. Rows run in parallel.
CDIBPtr Convert32ToGray8(const CDIBPtr& source, ProgressCallback callback, void* context);
CDIBPtr Convert24To64(const CDIBPtr& source, ProgressCallback callback, void* context);
// Only format 48 is accepted. Rows run in parallel.
CDIBPtr Convert64To24(const CDIBPtr& source, ProgressCallback callback, void* context);
CDIBPtr Convert32To64(const CDIBPtr& source, ProgressCallback callback, void* context);
CDIBPtr Convert64To32(const CDIBPtr& source, ProgressCallback callback, void* context);
CDIBPtr Convert24ToGray16(const CDIBPtr& source, ProgressCallback callback, void* context);
CDIBPtr Convert64ToGray16(const CDIBPtr& source, ProgressCallback callback, void* context);
CDIBPtr ConvertGray16To24(const CDIBPtr& source, ProgressCallback callback, void* context);
CDIBPtr ConvertGray16To32(const CDIBPtr& source, ProgressCallback callback, void* context);
CDIBPtr ConvertGray16To64(const CDIBPtr& source, ProgressCallback callback, void* context);
// 16-bit grey to an 8-bit bitmap with the identity grey ramp.
CDIBPtr ConvertToGray8(const CDIBPtr& source, ProgressCallback callback, void* context);
// An 8-bit mask to 16-bit grey.
CDIBPtr ConvertToGray16(const CDIBPtr& source, ProgressCallback callback, void* context);
// 32 bits to 24, 64 bits to 64: the colour blended onto white by its alpha.
CDIBPtr FlattenAlphaOntoWhite(const CDIBPtr& source, ProgressCallback callback, void* context);

// Points the handle at an 8-bit-per-channel version of a 48 or 80 bitmap, carrying over its
// creation flags; other formats are left alone. False, with the handle unchanged, when the handle
// is empty or the conversion fails.
bool ConvertTo8BitsPerChannel(CDIBPtr& handle, ProgressCallback callback, void* context);

// Writes the luminance into blue, green and red of a 32- or 64-bit bitmap, alpha kept. False for
// any other bit count. The caller keeps other threads off the bitmap meanwhile.
bool DesaturateInPlace(const CDIBPtr& handle);
