// A glyph run's outline as a path geometry: its bounds agree with DirectWrite's own aliased
// rasterisation of the run, and the geometry fills by the non-zero rule.
#include "platform/d2d/draw/GlyphRun.h"

#include <gtest/gtest.h>

#include <vector>

#include "d2d/support/GlyphSupport.h"
#include "platform/d2d/Factory.h"
#include "platform/d2d/draw/PathGeometry.h"

using Microsoft::WRL::ComPtr;

TEST(GlyphRunOutline, HasTheBoundsOfTheRunsInk) {
  d2dtest::TestGlyphRun glyphs;
  std::string error;
  ASSERT_TRUE(d2dtest::MakeGlyphRun(L"Arial", L"Hamburgefonstiv", 48.0f, glyphs, error)) << error;
  ComPtr<ID2D1Factory1> factory;
  ASSERT_HRESULT_SUCCEEDED(d2d::CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), nullptr,
                                              reinterpret_cast<void**>(factory.GetAddressOf())));
  ComPtr<ID2D1PathGeometry> outline;
  ASSERT_HRESULT_SUCCEEDED(d2d::GlyphRunOutline(factory.Get(), glyphs.run, outline));
  UINT32 figures = 0;
  ASSERT_HRESULT_SUCCEEDED(outline->GetFigureCount(&figures));
  EXPECT_GE(figures, 15u);  // at least one contour per glyph

  const D2D1_MATRIX_3X2_F at{1, 0, 0, 1, 20.0f, 70.0f};
  D2D1_RECT_F bounds{};
  ASSERT_HRESULT_SUCCEEDED(outline->GetBounds(&at, &bounds));
  d2dtest::AnalysisCoverage aliased;
  ASSERT_TRUE(d2dtest::AnalyseGlyphRun(glyphs, 20.0f, 70.0f, nullptr, DWRITE_RENDERING_MODE_ALIASED, aliased));
  // The aliased texture holds the pixels whose centres the outline covers: its bounds lie within
  // a pixel of the outline's.
  EXPECT_NEAR(bounds.left, aliased.bounds.left, 1.0);
  EXPECT_NEAR(bounds.top, aliased.bounds.top, 1.0);
  EXPECT_NEAR(bounds.right, aliased.bounds.right, 1.0);
  EXPECT_NEAR(bounds.bottom, aliased.bounds.bottom, 1.0);
  EXPECT_LT(bounds.top, 70.0f);  // above the baseline, y down
  EXPECT_GT(bounds.right - bounds.left, 200.0f);

  std::vector<d2d::FlatFigure> flat;
  D2D1_FILL_MODE mode = D2D1_FILL_MODE_ALTERNATE;
  ASSERT_HRESULT_SUCCEEDED(d2d::FlattenPathGeometry(outline.Get(), nullptr, 0.25f, flat, &mode));
  EXPECT_EQ(mode, D2D1_FILL_MODE_WINDING);
  for (const d2d::FlatFigure& figure : flat) EXPECT_TRUE(figure.filled);

  DWRITE_GLYPH_RUN noFace = glyphs.run;
  noFace.fontFace = nullptr;
  EXPECT_EQ(d2d::GlyphRunOutline(factory.Get(), noFace, outline), E_INVALIDARG);
  EXPECT_FALSE(outline);
}
