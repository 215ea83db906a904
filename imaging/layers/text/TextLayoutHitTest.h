// Hit-testing a text position of a DirectWrite layout, also where the runtime does not implement
// IDWriteTextLayout::HitTestTextPosition (it answers E_NOTIMPL there).
#pragma once

#include <dwrite.h>

// IDWriteTextLayout::HitTestTextPosition; only when that answers E_NOTIMPL, the answer is built
// from the layout's cluster and line metrics instead: the cluster holding the position (its first
// code unit, its length and its width), left = the widths of the clusters before it on its line,
// top and height from its line (the lines' heights added up from the text's top). A position at
// or past the end of the text answers the end: that position, length 0, width 0, on the last
// line, left of nothing after it. The point is the cluster's leading edge, or its trailing edge
// when trailing is set. Both point outputs may be null; metrics may not.
HRESULT HitTestTextPosition(IDWriteTextLayout* layout, UINT32 textPosition, BOOL isTrailingHit, FLOAT* pointX,
                            FLOAT* pointY, DWRITE_HIT_TEST_METRICS* metrics);

// The cluster and line answer alone (what HitTestTextPosition falls back to).
HRESULT HitTestTextPositionFromClusters(IDWriteTextLayout* layout, UINT32 textPosition, BOOL isTrailingHit,
                                        FLOAT* pointX, FLOAT* pointY, DWRITE_HIT_TEST_METRICS* metrics);
