#include "platform/d2d/draw/GlyphRun.h"

namespace d2d {

HRESULT GlyphRunOutline(ID2D1Factory* factory, const DWRITE_GLYPH_RUN& run, ComPtr<ID2D1PathGeometry>& outline) {
  outline.Reset();
  if (!factory || !run.fontFace) return E_INVALIDARG;
  ComPtr<ID2D1PathGeometry> geometry;
  HRESULT hr = factory->CreatePathGeometry(geometry.GetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<ID2D1GeometrySink> sink;
  hr = geometry->Open(sink.GetAddressOf());
  if (FAILED(hr)) return hr;
  sink->SetFillMode(D2D1_FILL_MODE_WINDING);
  hr = run.fontFace->GetGlyphRunOutline(run.fontEmSize, run.glyphIndices, run.glyphAdvances, run.glyphOffsets,
                                        run.glyphCount, run.isSideways, (run.bidiLevel & 1) != 0, sink.Get());
  const HRESULT closed = sink->Close();
  if (FAILED(hr)) return hr;
  if (FAILED(closed)) return closed;
  outline = geometry;
  return S_OK;
}

}  // namespace d2d
