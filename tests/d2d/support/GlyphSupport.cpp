#include "d2d/support/GlyphSupport.h"

namespace d2dtest {

bool MakeGlyphRun(const wchar_t* family, const std::wstring& text, float size, TestGlyphRun& out, std::string& error) {
  out = TestGlyphRun{};
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(out.factory.GetAddressOf())))) {
    error = "no DirectWrite factory";
    return false;
  }
  Microsoft::WRL::ComPtr<IDWriteFontCollection> collection;
  out.factory->GetSystemFontCollection(collection.GetAddressOf(), FALSE);
  UINT32 index = 0;
  BOOL exists = FALSE;
  if (!collection || FAILED(collection->FindFamilyName(family, &index, &exists)) || !exists) {
    error = "the font family is not installed";
    return false;
  }
  Microsoft::WRL::ComPtr<IDWriteFontFamily> fontFamily;
  Microsoft::WRL::ComPtr<IDWriteFont> font;
  if (FAILED(collection->GetFontFamily(index, fontFamily.GetAddressOf())) ||
      FAILED(fontFamily->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                              DWRITE_FONT_STYLE_NORMAL, font.GetAddressOf())) ||
      FAILED(font->CreateFontFace(out.face.GetAddressOf()))) {
    error = "no font face";
    return false;
  }
  std::vector<UINT32> codePoints(text.begin(), text.end());
  out.indices.resize(text.size());
  if (FAILED(out.face->GetGlyphIndices(codePoints.data(), UINT32(codePoints.size()), out.indices.data()))) {
    error = "no glyph indices";
    return false;
  }
  DWRITE_FONT_METRICS metrics{};
  out.face->GetMetrics(&metrics);
  std::vector<DWRITE_GLYPH_METRICS> glyphs(text.size());
  out.face->GetDesignGlyphMetrics(out.indices.data(), UINT32(out.indices.size()), glyphs.data(), FALSE);
  out.advances.resize(text.size());
  for (size_t i = 0; i < glyphs.size(); ++i)
    out.advances[i] = float(glyphs[i].advanceWidth) * size / float(metrics.designUnitsPerEm);
  out.run.fontFace = out.face.Get();
  out.run.fontEmSize = size;
  out.run.glyphCount = UINT32(out.indices.size());
  out.run.glyphIndices = out.indices.data();
  out.run.glyphAdvances = out.advances.data();
  return true;
}

bool AnalyseGlyphRun(const TestGlyphRun& run, float originX, float originY, const DWRITE_MATRIX* transform,
                     DWRITE_RENDERING_MODE mode, AnalysisCoverage& out) {
  Microsoft::WRL::ComPtr<IDWriteGlyphRunAnalysis> analysis;
  if (FAILED(run.factory->CreateGlyphRunAnalysis(&run.run, 1.0f, transform, mode, DWRITE_MEASURING_MODE_NATURAL,
                                                 originX, originY, analysis.GetAddressOf())))
    return false;
  const DWRITE_TEXTURE_TYPE type =
      mode == DWRITE_RENDERING_MODE_ALIASED ? DWRITE_TEXTURE_ALIASED_1x1 : DWRITE_TEXTURE_CLEARTYPE_3x1;
  if (FAILED(analysis->GetAlphaTextureBounds(type, &out.bounds))) return false;
  const size_t width = size_t(out.bounds.right - out.bounds.left), height = size_t(out.bounds.bottom - out.bounds.top);
  const size_t channels = type == DWRITE_TEXTURE_ALIASED_1x1 ? 1 : 3;
  std::vector<BYTE> texture(width * height * channels);
  if (!texture.empty() && FAILED(analysis->CreateAlphaTexture(type, &out.bounds, texture.data(), UINT32(texture.size()))))
    return false;
  out.alpha.resize(width * height);
  for (size_t i = 0; i < out.alpha.size(); ++i) {
    unsigned sum = 0;
    for (size_t c = 0; c < channels; ++c) sum += texture[i * channels + c];
    out.alpha[i] = BYTE(sum / channels);
  }
  return true;
}

}  // namespace d2dtest
