// A glyph run as a path geometry: the font face's outline of the run's glyphs (its size,
// advances, offsets, sideways flag, and right to left for an odd bidi level) written through the
// geometry's sink, with the baseline origin at (0, 0) and y down as the run is drawn. The fills
// of glyph runs use the non-zero rule.
#pragma once

#include "platform/d2d/ComBase.h"
#include "platform/d2d/D2DCompat.h"

#include <dwrite.h>

namespace d2d {

HRESULT GlyphRunOutline(ID2D1Factory* factory, const DWRITE_GLYPH_RUN& run, ComPtr<ID2D1PathGeometry>& outline);

}  // namespace d2d
