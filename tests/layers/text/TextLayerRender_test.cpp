// Rendering a text layer: the characters' offsets along a path, the bitmap and its placement,
// the ink against DirectWrite's own rasterisation, fake italic and bold, path mode, the box
// clip, inline objects, and what the device context is left with.
#include "imaging/layers/text/TextLayerSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "d2d/support/LayerFixture.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/layers/text/CustomTextRenderer.h"
#include "imaging/layers/text/InlineMetadataObject.h"
#include "imaging/layers/text/TextDrawingContext.h"
#include "layers/support/TextSupport.h"
#include "platform/d2d/DeviceContext.h"
#include "platform/d2d/Recorder.h"

using Microsoft::WRL::ComPtr;

namespace {

// Each code unit's offset from the layout's own clusters: the widths of the clusters before its
// cluster; the last entry the sum of all.
std::vector<float> ExpectedOffsets(IDWriteTextLayout* layout, size_t count)
{
    std::vector<float> offsets(count + 1, 0.0f);
    float x = 0.0f;
    size_t unit = 0;
    for (const DWRITE_CLUSTER_METRICS& cluster : layertest::ClustersOf(layout)) {
        for (UINT16 k = 0; k < cluster.length; ++k)
            offsets[unit++] = x;
        x += cluster.width;
    }
    offsets[count] = x;
    return offsets;
}

}  // namespace

TEST(PathCharacterPositions, FollowTheClustersAndTheAlignment)
{
    const std::wstring text = L"Wave ffi path";
    ComPtr<IDWriteTextLayout> layout = layertest::MakeBaseLayout(text);
    ASSERT_TRUE(layout);
    const std::vector<float> leading = ExpectedOffsets(layout.Get(), text.size());
    const float pathLength = 3000.0f;
    struct Case {
        DWRITE_TEXT_ALIGNMENT alignment;
        float shift;
    };
    const float total = leading.back();
    for (const Case& c : {Case{DWRITE_TEXT_ALIGNMENT_LEADING, 0.0f}, Case{DWRITE_TEXT_ALIGNMENT_JUSTIFIED, 0.0f},
                          Case{DWRITE_TEXT_ALIGNMENT_TRAILING, pathLength - total},
                          Case{DWRITE_TEXT_ALIGNMENT_CENTER, (pathLength - total) * 0.5f}}) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        layout->SetTextAlignment(c.alignment);
        std::vector<float> positions = {42.0f};
        ComputePathCharacterPositions(layout.Get(), static_cast<uint32_t>(text.size()), pathLength, positions);
        ASSERT_EQ(positions.size(), text.size() + 1);
        for (size_t i = 0; i < positions.size(); ++i)
            EXPECT_NEAR(positions[i], leading[i] + c.shift, 1e-3) << i;
    }
    layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_LEADING);
    // A shorter count stops at it: its entry is the end of the characters before it.
    std::vector<float> positions;
    ComputePathCharacterPositions(layout.Get(), 4, pathLength, positions);
    ASSERT_EQ(positions.size(), 5u);
    EXPECT_NEAR(positions[4], leading[4], 1e-3);

    ComputePathCharacterPositions(nullptr, 4, pathLength, positions);
    EXPECT_TRUE(positions.empty());
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

constexpr float kTan12 = 0.21255656f;

// A layer device context, wrapped as the compositor hands it over, between BeginDraw and
// EndDraw as the compositor draws.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(d2dtest::MakeLayer(layer, error)) << error;
        wrapper = std::make_shared<CDirect2DContextWrapper>(layer.factory.Get(), layer.dc.Get(), nullptr);
        layer.dc->BeginDraw();
    }
    void TearDown() override { EXPECT_EQ(layer.dc->EndDraw(nullptr, nullptr), S_OK); }

    // A settings object of the model's text, format and placement.
    static std::unique_ptr<CTextLayerSettings> Settings(CStringWithFormating model)
    {
        auto settings = std::make_unique<CTextLayerSettings>(L"x");
        settings->SetStringWithFormating(model);
        return settings;
    }
    // A model of the text in one range of family and size, the layout box and render type given,
    // placed upright (m22 = -1) with its centre at (dx, dy) of the document.
    static CStringWithFormating Model(const std::wstring& text, const wchar_t* family, float size,
                                      TextRenderType type, float width, float height, float dx, float dy)
    {
        CStringWithFormating model;
        model.Text = text;
        model.RenderType = type;
        model.LayoutWidth = width;
        model.LayoutHeight = height;
        model.Transform = {1.0f, 0.0f, 0.0f, -1.0f, dx, dy};
        model.Ranges.push_back(layertest::MakeRange(0, static_cast<uint32_t>(text.size()), family, size, 400));
        return model;
    }
    // The bitmap's alpha, one value in [0, 1] per pixel, rows top down.
    std::vector<double> Alpha(ID2D1Bitmap1* bitmap, UINT32& width, UINT32& height)
    {
        const D2D1_SIZE_U size = bitmap->GetPixelSize();
        width = size.width;
        height = size.height;
        const std::vector<BYTE> bytes = d2dtest::ReadBack(layer.dc.Get(), bitmap);
        std::vector<double> alpha(size_t(width) * height);
        for (size_t i = 0; i < alpha.size(); ++i)
            alpha[i] = bytes[4 * i + 3] / 255.0;
        return alpha;
    }
    // The transcript of one render.
    std::vector<std::string> Transcript(CTextLayerSettings& settings, const RECT& rect, float scale = 1.0f)
    {
        d2d::Recorder* recorder = d2d::RecorderOf(layer.dc.Get());
        recorder->Start(false);
        ComPtr<ID2D1Bitmap1> out;
        EXPECT_EQ(settings.RenderLayerText(wrapper, out, scale, rect), 1);
        return recorder->Stop();
    }

    d2dtest::Layer layer;
    std::shared_ptr<CDirect2DContextWrapper> wrapper;
};

std::vector<std::string> Matching(const std::vector<std::string>& lines, const char* prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

// The numbers of a recorded "name=[...]" or "name=(...)" or "name=a,b".
std::vector<double> Numbers(const std::string& line, const std::string& name)
{
    std::smatch match;
    std::vector<double> values;
    if (!std::regex_search(line, match, std::regex(name + "=[\\[(]?([-0-9.e+,]+)")))
        return values;
    const std::string list = match[1];
    size_t at = 0;
    while (at < list.size()) {
        size_t next = list.find(',', at);
        if (next == std::string::npos)
            next = list.size();
        values.push_back(std::stod(list.substr(at, next - at)));
        at = next + 1;
    }
    return values;
}

// A text renderer that keeps the glyph runs a layout draws (in device pixels: the transform of
// the context applied to the baselines) and the decorations.
class ProbeRenderer final : public IDWriteTextRenderer {
public:
    struct Run {
        DWRITE_GLYPH_RUN run;
        std::vector<UINT16> indices;
        std::vector<FLOAT> advances;
        ComPtr<IDWriteFontFace> face;
        float x, y;  // the baseline origin, in device pixels
        uint32_t inlinePosition;
    };
    D2D1_MATRIX_3X2_F transform = {1, 0, 0, 1, 0, 0};
    std::vector<Run> runs;
    std::vector<DWRITE_UNDERLINE> underlines;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDWritePixelSnapping) ||
            riid == __uuidof(IDWriteTextRenderer)) {
            *out = static_cast<IDWriteTextRenderer*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* disabled) override
    {
        *disabled = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* m) override
    {
        *m = DWRITE_MATRIX{transform._11, transform._12, transform._21, transform._22, transform._31, transform._32};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* ppd) override
    {
        *ppd = 1.0f;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void* context, FLOAT x, FLOAT y, DWRITE_MEASURING_MODE,
                                           const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION*,
                                           IUnknown*) override
    {
        Run kept;
        kept.run = *run;
        kept.indices.assign(run->glyphIndices, run->glyphIndices + run->glyphCount);
        kept.advances.assign(run->glyphAdvances, run->glyphAdvances + run->glyphCount);
        kept.face = run->fontFace;
        kept.run.glyphIndices = nullptr;
        kept.run.glyphAdvances = nullptr;
        kept.run.glyphOffsets = nullptr;
        kept.x = x * transform._11 + y * transform._21 + transform._31;
        kept.y = x * transform._12 + y * transform._22 + transform._32;
        kept.inlinePosition = context ? static_cast<TextDrawingContext*>(context)->InlinePosition : 0;
        runs.push_back(std::move(kept));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE* u, IUnknown*) override
    {
        underlines.push_back(*u);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void* context, FLOAT x, FLOAT y, IDWriteInlineObject* object,
                                               BOOL sideways, BOOL rtl, IUnknown* effect) override
    {
        return object->Draw(context, this, x, y, sideways, rtl, effect);
    }

    ULONG refs = 1;
};

}  // namespace

TEST_F(RenderTest, AnEmptyTextGivesATransparentBitmapOfTheRectanglesSize)
{
    CTextLayerSettings settings;
    ComPtr<ID2D1Bitmap1> before = d2dtest::MakeBitmap(layer.dc.Get(), 4, 4, DXGI_FORMAT_B8G8R8A8_UNORM,
                                                      D2D1_BITMAP_OPTIONS_TARGET);
    layer.dc->SetTarget(before.Get());
    ComPtr<ID2D1Bitmap1> out;
    ASSERT_EQ(settings.RenderLayerText(wrapper, out, 1.0f, RECT{10, 20, 110, 70}), 1);
    ASSERT_TRUE(out);
    UINT32 w = 0, h = 0;
    const std::vector<double> alpha = Alpha(out.Get(), w, h);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 50u);
    for (double a : alpha)
        ASSERT_EQ(a, 0.0);
    ComPtr<ID2D1Image> target;
    layer.dc->GetTarget(target.GetAddressOf());
    EXPECT_EQ(target.Get(), static_cast<ID2D1Image*>(before.Get()));
    const D2D1_PIXEL_FORMAT format = out->GetPixelFormat();
    EXPECT_EQ(format.format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(format.alphaMode, D2D1_ALPHA_MODE_PREMULTIPLIED);
    EXPECT_TRUE(out->GetOptions() & D2D1_BITMAP_OPTIONS_TARGET);
}

TEST_F(RenderTest, NoContextOrNoBitmapGivesZeroAndKeepsTheOutput)
{
    CTextLayerSettings settings(L"Text");
    ComPtr<ID2D1Bitmap1> keep = d2dtest::MakeBitmap(layer.dc.Get(), 2, 2, DXGI_FORMAT_B8G8R8A8_UNORM,
                                                    D2D1_BITMAP_OPTIONS_TARGET);
    ComPtr<ID2D1Bitmap1> out = keep;
    auto empty = std::make_shared<CDirect2DContextWrapper>(nullptr, nullptr, nullptr);
    EXPECT_EQ(settings.RenderLayerText(empty, out, 1.0f, RECT{0, 0, 10, 10}), 0);
    EXPECT_EQ(settings.RenderLayerText(nullptr, out, 1.0f, RECT{0, 0, 10, 10}), 0);
    for (const RECT& bad : {RECT{5, 0, 5, 10}, RECT{0, 10, 10, 0}, RECT{-2147483647, 0, 2147483647, 10},
                            RECT{0, 0, 70000, 10}}) {
        EXPECT_EQ(settings.RenderLayerText(wrapper, out, 1.0f, bad), 0);
        EXPECT_EQ(out.Get(), keep.Get());
    }
}

TEST_F(RenderTest, TheContextsTargetTransformAndAntialiasModeAreRestored)
{
    CTextLayerSettings settings(L"Restore");
    ComPtr<ID2D1Bitmap1> before = d2dtest::MakeBitmap(layer.dc.Get(), 4, 4, DXGI_FORMAT_B8G8R8A8_UNORM,
                                                      D2D1_BITMAP_OPTIONS_TARGET);
    layer.dc->SetTarget(before.Get());
    const D2D1_MATRIX_3X2_F m = {2, 0, 0, 3, 4, 5};
    layer.dc->SetTransform(&m);
    layer.dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
    ComPtr<ID2D1Bitmap1> out;
    ASSERT_EQ(settings.RenderLayerText(wrapper, out, 1.0f, RECT{0, 0, 600, 300}), 1);
    ComPtr<ID2D1Image> target;
    layer.dc->GetTarget(target.GetAddressOf());
    EXPECT_EQ(target.Get(), static_cast<ID2D1Image*>(before.Get()));
    D2D1_MATRIX_3X2_F now;
    layer.dc->GetTransform(&now);
    EXPECT_EQ(now._11, 2.0f);
    EXPECT_EQ(now._32, 5.0f);
    EXPECT_EQ(layer.dc->GetAntialiasMode(), D2D1_ANTIALIAS_MODE_ALIASED);
    // The brush is made once per device context and kept.
    ID2D1SolidColorBrush* brush = settings.TextBrush.Get();
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(settings.CachedDeviceContext.Get(), layer.dc.Get());
    ASSERT_EQ(settings.RenderLayerText(wrapper, out, 1.0f, RECT{0, 0, 600, 300}), 1);
    EXPECT_EQ(settings.TextBrush.Get(), brush);
}

// With identity transforms the layout's baseline lands at x = s x - left, y = bottom - s y: the
// text is mirrored top to bottom. A scale above 1 counts as 1.
TEST_F(RenderTest, IdentityTransformsPlaceTheLayoutWithTheYAxisUp)
{
    CStringWithFormating model = Model(L"Hamburg", L"Arial", 48.0f, TEXT_RENDER_TYPE_ELLIPSE, 400, 100, 0, 0);
    model.Transform = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    auto settings = Settings(model);
    IDWriteTextLayout* layout = settings->GetTextLayout().Get();
    const DWRITE_TEXT_METRICS metrics = layertest::MetricsOf(layout);
    const std::vector<DWRITE_LINE_METRICS> lines = layertest::LinesOf(layout);
    ASSERT_FALSE(lines.empty());
    // The first run's baseline in layout units: the drawing origin (-W/2, -H/2) plus the text's
    // place in the layout box.
    const double baselineX = -200.0 + metrics.left;
    const double baselineY = -50.0 + metrics.top + lines[0].baseline;
    struct Case {
        float scale, s;
        RECT rect;
    };
    for (const Case& c : {Case{1.0f, 1.0f, RECT{0, 0, 200, 100}}, Case{0.5f, 0.5f, RECT{0, 0, 200, 100}},
                          Case{2.5f, 1.0f, RECT{0, 0, 200, 100}}, Case{1.0f, 1.0f, RECT{-30, 40, 170, 140}}}) {
        SCOPED_TRACE(c.scale);
        const std::vector<std::string> runs = Matching(Transcript(*settings, c.rect, c.scale), "DrawGlyphRun");
        ASSERT_FALSE(runs.empty());
        const std::vector<double> m = Numbers(runs[0], "transform");
        ASSERT_EQ(m.size(), 6u) << runs[0];
        EXPECT_NEAR(m[0], c.s, 1e-6);
        EXPECT_NEAR(m[3], -c.s, 1e-6);
        // Pixel snapping may move the baseline by up to half a pixel.
        EXPECT_NEAR(m[4], c.s * baselineX - c.rect.left, 0.51);
        EXPECT_NEAR(m[5], c.rect.bottom - c.s * baselineY, 0.51);
    }
}

TEST_F(RenderTest, TheMirroredTextIsTheUprightTextTurnedOver)
{
    // m22 = -1 puts pixel y at y + 50, m22 = +1 at 50 - y: row r of one is row 99 - r of the other.
    CStringWithFormating upright = Model(L"Hamburg", L"Arial", 40.0f, TEXT_RENDER_TYPE_ELLIPSE, 300, 60, 150, 50);
    CStringWithFormating mirrored = upright;
    mirrored.Transform.m22 = 1.0f;
    ComPtr<ID2D1Bitmap1> a, b;
    auto uprightSettings = Settings(upright);
    IDWriteTextLayout* layout = uprightSettings->GetTextLayout().Get();
    const double baselineRow =
        50.0 - 30.0 + layertest::MetricsOf(layout).top + layertest::LinesOf(layout)[0].baseline;
    ASSERT_EQ(uprightSettings->RenderLayerText(wrapper, a, 1.0f, RECT{0, 0, 300, 100}), 1);
    ASSERT_EQ(Settings(mirrored)->RenderLayerText(wrapper, b, 1.0f, RECT{0, 0, 300, 100}), 1);
    UINT32 w = 0, h = 0;
    const std::vector<double> up = Alpha(a.Get(), w, h);
    const std::vector<double> down = Alpha(b.Get(), w, h);
    double ink = 0, difference = 0, rows = 0;
    for (UINT32 y = 0; y < h; ++y)
        for (UINT32 x = 0; x < w; ++x) {
            const double p = up[size_t(y) * w + x];
            ink += p;
            difference += std::fabs(p - down[size_t(h - 1 - y) * w + x]);
            rows += p * (y + 0.5);
        }
    ASSERT_GT(ink, 500.0);
    EXPECT_LT(difference / ink, 0.02);
    // Upright, the letters stand on the baseline: the ink lies above its row.
    EXPECT_LT(rows / ink, baselineRow);
    EXPECT_GT(rows / ink, baselineRow - 40.0);
}

// The ink of an upright run against DirectWrite's own rasterisation of the same glyphs at the
// same (snapped) baselines. The layout is GDI-compatible so that every glyph stands on a whole
// pixel, as the oracle places them.
TEST_F(RenderTest, UprightInkMatchesDirectWritesRasterisation)
{
    const std::wstring text = L"Hamburgefonstiv";
    CStringWithFormating model = Model(text, L"Arial", 48.0f, TEXT_RENDER_TYPE_ELLIPSE, 420, 80, 210, 50);
    auto settings = Settings(model);
    ComPtr<IDWriteTextFormat> format;
    ASSERT_HRESULT_SUCCEEDED(CreateBaseTextFormat(GetDWriteFactory(), format));
    ComPtr<IDWriteTextLayout> gdi;
    ASSERT_HRESULT_SUCCEEDED(GetDWriteFactory()->CreateGdiCompatibleTextLayout(
        text.c_str(), UINT32(text.size()), format.Get(), 420.0f, 80.0f, 1.0f, nullptr, FALSE, gdi.GetAddressOf()));
    gdi->SetFontSize(48.0f, {0, UINT32(text.size())});
    settings->SetTextAndLayout(text, gdi.Get());

    const RECT rect = {0, 0, 440, 100};
    ComPtr<ID2D1Bitmap1> out;
    ASSERT_EQ(settings->RenderLayerText(wrapper, out, 1.0f, rect), 1);
    UINT32 w = 0, h = 0;
    const std::vector<double> ours = Alpha(out.Get(), w, h);

    // The same layout drawn into the probe with the transform the render uses.
    ProbeRenderer probe;
    probe.transform = {1.0f, 0.0f, 0.0f, 1.0f, 210.0f, 100.0f - 50.0f};
    gdi->Draw(nullptr, &probe, -210.0f, -40.0f);
    std::vector<double> oracle(ours.size(), 0.0);
    for (ProbeRenderer::Run& run : probe.runs) {
        run.run.glyphIndices = run.indices.data();
        run.run.glyphAdvances = run.advances.data();
        ComPtr<IDWriteGlyphRunAnalysis> analysis;
        ASSERT_HRESULT_SUCCEEDED(GetDWriteFactory()->CreateGlyphRunAnalysis(
            &run.run, 1.0f, nullptr, DWRITE_RENDERING_MODE_NATURAL, DWRITE_MEASURING_MODE_NATURAL, run.x, run.y,
            analysis.GetAddressOf()));
        RECT bounds;
        ASSERT_HRESULT_SUCCEEDED(analysis->GetAlphaTextureBounds(DWRITE_TEXTURE_CLEARTYPE_3x1, &bounds));
        std::vector<BYTE> texture(size_t(bounds.right - bounds.left) * (bounds.bottom - bounds.top) * 3);
        if (texture.empty())
            continue;
        ASSERT_HRESULT_SUCCEEDED(
            analysis->CreateAlphaTexture(DWRITE_TEXTURE_CLEARTYPE_3x1, &bounds, texture.data(), UINT32(texture.size())));
        for (LONG y = bounds.top; y < bounds.bottom; ++y)
            for (LONG x = bounds.left; x < bounds.right; ++x) {
                if (x < 0 || y < 0 || x >= LONG(w) || y >= LONG(h))
                    continue;
                const BYTE* t = &texture[(size_t(y - bounds.top) * (bounds.right - bounds.left) + (x - bounds.left)) * 3];
                double& o = oracle[size_t(y) * w + x];
                o = std::min(1.0, o + (t[0] + t[1] + t[2]) / (3.0 * 255.0));
            }
    }
    double inkOurs = 0, inkOracle = 0, difference = 0;
    size_t counted = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        inkOurs += ours[i];
        inkOracle += oracle[i];
        if (ours[i] > 0 || oracle[i] > 0) {
            difference += std::fabs(ours[i] - oracle[i]);
            ++counted;
        }
    }
    ASSERT_GT(inkOracle, 1000.0);
    EXPECT_LT(difference / double(counted), 0.08);
    EXPECT_NEAR(inkOurs, inkOracle, 0.04 * inkOracle);
}

// A vertical stem slants by tan 12 degrees: the ink's centre moves right by h tan 12 at height h.
TEST_F(RenderTest, FakeItalicSlantsByTwelveDegrees)
{
    for (bool italic : {false, true}) {
        SCOPED_TRACE(italic);
        CStringWithFormating model = Model(L"l", L"DejaVu Sans", 200.0f, TEXT_RENDER_TYPE_ELLIPSE, 200, 250, 100, 125);
        model.Ranges[0].HasCustomSpecifier = 1;
        model.Ranges[0].HasFakeItalic = italic ? 1 : 0;
        ComPtr<ID2D1Bitmap1> out;
        ASSERT_EQ(Settings(model)->RenderLayerText(wrapper, out, 1.0f, RECT{0, 0, 200, 250}), 1);
        UINT32 w = 0, h = 0;
        const std::vector<double> alpha = Alpha(out.Get(), w, h);
        // Rows with ink: their centres, and a least-squares slope of centre against height.
        double n = 0, sy = 0, sx = 0, syy = 0, sxy = 0;
        for (UINT32 y = 0; y < h; ++y) {
            double ink = 0, moment = 0;
            for (UINT32 x = 0; x < w; ++x) {
                ink += alpha[size_t(y) * w + x];
                moment += alpha[size_t(y) * w + x] * (x + 0.5);
            }
            if (ink < 10.0)  // the stem's full rows only (the serifless top is rounded)
                continue;
            const double height = -double(y);
            const double centre = moment / ink;
            n += 1, sy += height, sx += centre, syy += height * height, sxy += height * centre;
        }
        ASSERT_GT(n, 100.0);
        const double slope = (n * sxy - sy * sx) / (n * syy - sy * sy);
        EXPECT_NEAR(slope, italic ? kTan12 : 0.0, 0.01);
    }
}

TEST_F(RenderTest, FakeBoldStrokesThreeAndAHalfPercentOfTheSizeAndThickensTheUnderline)
{
    struct Case {
        float size;
        double width;
    };
    for (const Case& c : {Case{100.0f, 3.5}, Case{10.0f, 1.0}}) {
        SCOPED_TRACE(c.size);
        CStringWithFormating model = Model(L"Bold", L"Arial", c.size, TEXT_RENDER_TYPE_ELLIPSE, 400, 150, 200, 75);
        model.Ranges[0].HasCustomSpecifier = 1;
        model.Ranges[0].HasFakeBold = 1;
        model.Ranges[0].HasUnderline = 1;
        model.Ranges[0].Color = {0.0f, 0.5f, 1.0f, 1.0f};
        auto settings = Settings(model);
        const std::vector<std::string> lines = Transcript(*settings, RECT{0, 0, 400, 150});
        const std::vector<std::string> strokes = Matching(lines, "DrawGeometry");
        const std::vector<std::string> fills = Matching(lines, "FillGeometry");
        ASSERT_EQ(strokes.size(), 1u);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(Numbers(strokes[0], "width")[0], c.width) << strokes[0];
        EXPECT_NE(strokes[0].find(" solid (0,0.5,1,1) "), std::string::npos) << strokes[0];
        EXPECT_TRUE(Matching(lines, "DrawGlyphRun").empty());  // the outline is drawn instead

        // The underline's rectangle is 1.15 times the layout's underline thickness.
        ProbeRenderer probe;
        settings->GetTextLayout()->Draw(nullptr, &probe, 0.0f, 0.0f);
        ASSERT_EQ(probe.underlines.size(), 1u);
        const std::vector<std::string> rectangles = Matching(lines, "FillRectangle");
        ASSERT_EQ(rectangles.size(), 1u);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(rectangles[0], match, std::regex("\\(([-0-9.e+]+),([-0-9.e+]+),([-0-9.e+]+),"
                                                                       "([-0-9.e+]+)\\) antialias")));
        const double thickness = std::stod(match[4]) - std::stod(match[2]);
        EXPECT_NEAR(thickness, probe.underlines[0].thickness * 1.15, 1e-4);
        EXPECT_NEAR(std::stod(match[3]) - std::stod(match[1]), probe.underlines[0].width, 1e-3);
    }
}

// Along a straight path of length L a group is drawn only when its midpoint lies inside (0, L);
// centred text moves by half of what the path has to spare.
TEST_F(RenderTest, PathModeSkipsGlyphsPastTheEndAndCentresText)
{
    const std::wstring text = L"abcdefghijklmnop";
    const float length = 300.0f;
    CStringWithFormating model = Model(text, L"Arial", 40.0f, TEXT_RENDER_TYPE_PATH, 2000, 100, 0, 0);
    model.PathPoints = {{0, 0}, {length / 3, 0}, {2 * length / 3, 0}, {length, 0}, {400, 0}, {500, 0}};
    model.Ranges[0].HasStrikethrough = 1;
    model.Ranges[0].HasUnderline = 1;
    auto settings = Settings(model);
    const std::vector<std::string> lines = Transcript(*settings, RECT{0, 0, 400, 200});
    // The incomplete last group of points makes no segment.
    ASSERT_TRUE(settings->PathGeometry);
    UINT32 segments = 0;
    settings->PathGeometry->GetSegmentCount(&segments);
    EXPECT_EQ(segments, 1u);
    EXPECT_EQ(settings->LayoutChanged, 0u);
    ASSERT_EQ(settings->CharacterPositions.size(), text.size() + 1);

    const std::vector<DWRITE_CLUSTER_METRICS> clusters = layertest::ClustersOf(settings->GetTextLayout().Get());
    size_t inside = 0;
    float x = 0.0f;
    for (const DWRITE_CLUSTER_METRICS& cluster : clusters) {
        const float middle = x + cluster.width / 2;
        inside += middle > 0 && middle < length ? 1 : 0;
        x += cluster.width;
    }
    ASSERT_GT(x, length);  // the text is longer than the path
    EXPECT_EQ(Matching(lines, "DrawGlyphRun").size(), inside);
    EXPECT_TRUE(Matching(lines, "FillRectangle").size() == 1);  // the strikethrough; no underline

    // Centred on a path longer than the text.
    CStringWithFormating centred = Model(L"abc", L"Arial", 40.0f, TEXT_RENDER_TYPE_PATH, 2000, 100, 0, 0);
    centred.GlobalProps.TextAlignment = DWRITE_TEXT_ALIGNMENT_CENTER;
    centred.PathPoints = {{0, 0}, {length / 3, 0}, {2 * length / 3, 0}, {length, 0}};
    auto centredSettings = Settings(centred);
    const std::vector<std::string> runs = Matching(Transcript(*centredSettings, RECT{0, 0, 400, 200}), "DrawGlyphRun");
    const std::vector<DWRITE_CLUSTER_METRICS> abc = layertest::ClustersOf(centredSettings->GetTextLayout().Get());
    ASSERT_EQ(runs.size(), abc.size());
    const float total = abc[0].width + abc[1].width + abc[2].width;
    // Each group is placed with its leading edge at its offset (its midpoint minus half its advance).
    float offset = (length - total) / 2;
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::vector<double> m = Numbers(runs[i], "transform");
        ASSERT_EQ(m.size(), 6u);
        EXPECT_NEAR(m[4], offset, 1e-3) << runs[i];
        offset += abc[i].width;
    }
}

// The box type clips to the box's height (and its width widened by the last character's).
TEST_F(RenderTest, ABoxLayerIsClippedToItsBox)
{
    CStringWithFormating model = Model(L"wrapping words in a small box that overflows below", L"Arial", 40.0f,
                                       TEXT_RENDER_TYPE_BOX, 300, 100, 200, 200);
    auto settings = Settings(model);
    ASSERT_GT(layertest::MetricsOf(settings->GetTextLayout().Get()).height, 150.0f);
    ComPtr<ID2D1Bitmap1> out;
    ASSERT_EQ(settings->RenderLayerText(wrapper, out, 1.0f, RECT{0, 0, 400, 400}), 1);
    UINT32 w = 0, h = 0;
    const std::vector<double> alpha = Alpha(out.Get(), w, h);
    // The box covers layout y in [-50, 50]: pixel rows 150 to 250.
    double inside = 0, outside = 0;
    for (UINT32 y = 0; y < h; ++y)
        for (UINT32 x = 0; x < w; ++x)
            (y >= 150 && y < 250 ? inside : outside) += alpha[size_t(y) * w + x];
    EXPECT_GT(inside, 500.0);
    EXPECT_EQ(outside, 0.0);
    const std::vector<std::string> lines = Transcript(*settings, RECT{0, 0, 400, 400});
    ASSERT_EQ(Matching(lines, "PushLayer").size(), 1u);
    EXPECT_EQ(Matching(lines, "PopLayer").size(), 1u);
    // Its bounds: the box widened on both sides by the width of the last character of positive
    // width.
    float last = 0.0f;
    for (const DWRITE_CLUSTER_METRICS& cluster : layertest::ClustersOf(settings->GetTextLayout().Get()))
        if (cluster.width > 0.0f)
            last = cluster.width;
    std::smatch match;
    const std::string push = Matching(lines, "PushLayer")[0];
    ASSERT_TRUE(std::regex_search(push, match, std::regex("^PushLayer \\(([-0-9.e+]+),([-0-9.e+]+),([-0-9.e+]+),"
                                                          "([-0-9.e+]+)\\)")))
        << push;
    EXPECT_NEAR(std::stod(match[1]), -150.0 - last, 1e-3);
    EXPECT_NEAR(std::stod(match[2]), -50.0, 1e-6);
    EXPECT_NEAR(std::stod(match[3]), 150.0 + last, 1e-3);
    EXPECT_NEAR(std::stod(match[4]), 50.0, 1e-6);
}

// While an inline object draws its own value, the drawing context carries the object's position.
TEST(InlineMetadataDraw, TheContextCarriesThePositionWhileTheValueDraws)
{
    CStringWithFormating model;
    model.Text = L"ab XX cd";
    model.LayoutWidth = model.LayoutHeight = 1000.0f;
    RangeProps range = layertest::MakeRange(3, 2, L"Arial", 50.0f, 400);
    range.IsInlineMetadata = 1;
    range.ValueString = L"Value";
    model.Ranges = {range};
    ComPtr<IDWriteTextLayout> layout;
    ASSERT_HRESULT_SUCCEEDED(model.CreateTextLayout(layout.GetAddressOf(), GetDWriteFactory()));
    ComPtr<IDWriteInlineObject> object;
    ASSERT_HRESULT_SUCCEEDED(layout->GetInlineObject(3, object.GetAddressOf()));
    ComPtr<CInlineMetadataObject> metadata;
    *metadata.GetAddressOf() = CInlineMetadataObject::FromInlineObject(object.Get());
    ASSERT_TRUE(metadata);
    metadata->SetTextPosition(3);

    TextDrawingContext context;
    ProbeRenderer probe;
    ASSERT_HRESULT_SUCCEEDED(layout->Draw(&context, &probe, 0.0f, 0.0f));
    bool sawValue = false;
    for (const ProbeRenderer::Run& run : probe.runs) {
        if (run.inlinePosition == 3)
            sawValue = run.run.glyphCount == 5;  // "Value"
        else
            EXPECT_EQ(run.inlinePosition, 0u);
    }
    EXPECT_TRUE(sawValue);
    EXPECT_EQ(context.InlinePosition, 0u);
}
