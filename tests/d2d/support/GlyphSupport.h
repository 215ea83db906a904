// Glyph runs for the Direct2D layer's text tests: a text in a system font family at a size, with
// its glyph indices and advances taken from the font's design metrics, and DirectWrite's own
// rasterisation of the same run (IDWriteGlyphRunAnalysis) as the oracle.
#pragma once

#include <dwrite.h>
#include <wrl/client.h>

#include <string>
#include <vector>

namespace d2dtest {

struct TestGlyphRun {
  Microsoft::WRL::ComPtr<IDWriteFactory> factory;
  Microsoft::WRL::ComPtr<IDWriteFontFace> face;
  std::vector<UINT16> indices;
  std::vector<FLOAT> advances;
  DWRITE_GLYPH_RUN run{};
};

// False when the family or its face cannot be had (the reason in error).
bool MakeGlyphRun(const wchar_t* family, const std::wstring& text, float size, TestGlyphRun& out, std::string& error);

// DirectWrite's coverage of the run at the baseline origin, one byte (0 to 255) per pixel of
// bounds, from its grayscale or aliased analysis under transform (null: identity).
struct AnalysisCoverage {
  RECT bounds{0, 0, 0, 0};
  std::vector<BYTE> alpha;
};
bool AnalyseGlyphRun(const TestGlyphRun& run, float originX, float originY, const DWRITE_MATRIX* transform,
                     DWRITE_RENDERING_MODE mode, AnalysisCoverage& out);

}  // namespace d2dtest
