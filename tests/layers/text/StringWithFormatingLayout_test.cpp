// Formatted text as a DirectWrite layout: what CreateTextLayout puts on the layout, what the
// read-back constructor takes from one, and the two attachments (format specifiers through the
// range editor, inline metadata objects).
#include "imaging/layers/text/StringWithFormating.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/layers/text/CustomFormatSpecifier.h"
#include "imaging/layers/text/DWriteFactory.h"
#include "imaging/layers/text/InlineMetadataObject.h"
#include "imaging/layers/text/TextDrawingContext.h"
#include "layers/support/ForwardingTextLayout.h"
#include "layers/support/TextSupport.h"

using layertest::ForwardingTextLayout;
using layertest::MakeRange;
using Microsoft::WRL::ComPtr;

namespace {

ComPtr<IDWriteTextLayout> Create(CStringWithFormating& model)
{
    ComPtr<IDWriteTextLayout> layout;
    EXPECT_HRESULT_SUCCEEDED(model.CreateTextLayout(layout.GetAddressOf(), GetDWriteFactory()));
    return layout;
}

// The specifier of the drawing effect at a position, with the run it covers (null when none).
ComPtr<CustomFormatSpecifier> SpecifierAt(IDWriteTextLayout* layout, UINT32 position, DWRITE_TEXT_RANGE* run)
{
    ComPtr<IUnknown> effect;
    layout->GetDrawingEffect(position, effect.GetAddressOf(), run);
    ComPtr<CustomFormatSpecifier> specifier;
    *specifier.GetAddressOf() = CustomFormatSpecifier::FromDrawingEffect(effect.Get());
    return specifier;
}

void ExpectColor(const D2D1_COLOR_F& color, float r, float g, float b, float a)
{
    EXPECT_EQ(color.r, r);
    EXPECT_EQ(color.g, g);
    EXPECT_EQ(color.b, b);
    EXPECT_EQ(color.a, a);
}

}  // namespace

TEST(StringWithFormatingLayout, TheLayoutCarriesTheParagraphPropertiesAndEveryRange)
{
    CStringWithFormating model;
    model.Text = L"Hello bold world";
    model.LayoutWidth = 700.0f;
    model.LayoutHeight = 300.0f;
    model.GlobalProps.TextAlignment = DWRITE_TEXT_ALIGNMENT_CENTER;
    model.GlobalProps.ParagraphAlignment = DWRITE_PARAGRAPH_ALIGNMENT_CENTER;
    model.GlobalProps.WordWrapping = DWRITE_WORD_WRAPPING_WRAP;
    model.GlobalProps.ReadingDirection = DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
    model.GlobalProps.FlowDirection = DWRITE_FLOW_DIRECTION_TOP_TO_BOTTOM;
    model.GlobalProps.TabStop = 48.0f;
    RangeProps bold = MakeRange(6, 4, L"DejaVu Sans", 40.0f, 700);
    bold.FontStyle = DWRITE_FONT_STYLE_ITALIC;
    bold.FontStretch = 3;
    bold.HasUnderline = 1;
    bold.HasStrikethrough = 1;
    bold.LocaleName = L"de-de";
    model.Ranges.push_back(bold);

    ComPtr<IDWriteTextLayout> layout = Create(model);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->GetMaxWidth(), 700.0f);
    EXPECT_EQ(layout->GetMaxHeight(), 300.0f);
    EXPECT_EQ(layout->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_CENTER);
    EXPECT_EQ(layout->GetParagraphAlignment(), DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    EXPECT_EQ(layout->GetWordWrapping(), DWRITE_WORD_WRAPPING_WRAP);
    EXPECT_EQ(layout->GetIncrementalTabStop(), 48.0f);

    DWRITE_FONT_WEIGHT weight = DWRITE_FONT_WEIGHT_NORMAL;
    DWRITE_TEXT_RANGE run = {};
    ASSERT_HRESULT_SUCCEEDED(layout->GetFontWeight(7, &weight, &run));
    EXPECT_EQ(weight, DWRITE_FONT_WEIGHT_BOLD);
    EXPECT_EQ(run.startPosition, 6u);
    EXPECT_EQ(run.length, 4u);
    EXPECT_EQ(ReadFontFamilyName(layout.Get(), 7), L"DejaVu Sans");
    EXPECT_EQ(ReadLocaleName(layout.Get(), 7), L"de-de");
    EXPECT_EQ(ReadFontFamilyName(layout.Get(), 0), L"Arial");  // the base format outside the range
    FLOAT size = 0;
    layout->GetFontSize(7, &size);
    EXPECT_EQ(size, 40.0f);
    layout->GetFontSize(0, &size);
    EXPECT_EQ(size, 132.0f);
    DWRITE_FONT_STYLE style = DWRITE_FONT_STYLE_NORMAL;
    layout->GetFontStyle(7, &style);
    EXPECT_EQ(style, DWRITE_FONT_STYLE_ITALIC);
    DWRITE_FONT_STRETCH stretch = DWRITE_FONT_STRETCH_NORMAL;
    layout->GetFontStretch(7, &stretch);
    EXPECT_EQ(stretch, 3);
    BOOL underline = FALSE, strikethrough = FALSE;
    layout->GetUnderline(7, &underline);
    layout->GetStrikethrough(7, &strikethrough);
    EXPECT_TRUE(underline);
    EXPECT_TRUE(strikethrough);
    // No specifier where the model asks for none.
    EXPECT_FALSE(SpecifierAt(layout.Get(), 7, nullptr));
}

TEST(StringWithFormatingLayout, ACustomRangeSetsAllThreePropertiesOverAnEarlierOne)
{
    CStringWithFormating model;
    model.Text = L"abcdefgh";
    model.LayoutWidth = model.LayoutHeight = 1000.0f;
    RangeProps first = MakeRange(0, 6, L"Arial", 50.0f, 400);
    first.HasCustomSpecifier = 1;
    first.Color = {0.0f, 1.0f, 0.0f, 1.0f};
    first.HasFakeBold = 1;
    first.HasFakeItalic = 1;
    RangeProps second = MakeRange(3, 5, L"Arial", 50.0f, 400);
    second.HasCustomSpecifier = 1;
    second.Color = {0.0f, 0.0f, 1.0f, 0.5f};
    model.Ranges = {first, second};
    ComPtr<IDWriteTextLayout> layout = Create(model);
    ASSERT_TRUE(layout);

    ComPtr<CustomFormatSpecifier> early = SpecifierAt(layout.Get(), 1, nullptr);
    ASSERT_TRUE(early);
    ExpectColor(early->Color, 0, 1, 0, 1);
    EXPECT_TRUE(early->FakeBold);
    EXPECT_TRUE(early->FakeItalic);
    ComPtr<CustomFormatSpecifier> late = SpecifierAt(layout.Get(), 4, nullptr);
    ASSERT_TRUE(late);
    ExpectColor(late->Color, 0, 0, 1, 0.5f);
    EXPECT_FALSE(late->FakeBold);
    EXPECT_FALSE(late->FakeItalic);
}

TEST(StringWithFormatingLayout, AVersionOneModelWithoutASizeTakesItsTextsSize)
{
    const std::wstring text = L"Hamburgefonstiv";
    CStringWithFormating model;
    model.MajorVersion = 1;
    model.Text = text;
    ComPtr<IDWriteTextLayout> layout = Create(model);
    ASSERT_TRUE(layout);
    const DWRITE_TEXT_METRICS expected = layertest::MetricsOf(layertest::MakeBaseLayout(text).Get());
    EXPECT_EQ(model.LayoutWidth, expected.widthIncludingTrailingWhitespace);
    EXPECT_EQ(model.LayoutHeight, expected.height);
    EXPECT_EQ(layout->GetMaxWidth(), expected.widthIncludingTrailingWhitespace);
    EXPECT_EQ(layout->GetMaxHeight(), expected.height);

    // From version 2 on a size of 0 x 0 stays.
    CStringWithFormating current;
    current.Text = text;
    ComPtr<IDWriteTextLayout> unsized = Create(current);
    ASSERT_TRUE(unsized);
    EXPECT_EQ(current.LayoutWidth, 0.0f);
    EXPECT_EQ(unsized->GetMaxWidth(), 0.0f);
}

TEST(StringWithFormatingLayout, ReadBackFollowsTheWeightRuns)
{
    CStringWithFormating model;
    model.Text = L"light heavy tail";
    model.LayoutWidth = 900.0f;
    model.LayoutHeight = 400.0f;
    model.GlobalProps.TextAlignment = DWRITE_TEXT_ALIGNMENT_TRAILING;
    model.GlobalProps.ParagraphAlignment = DWRITE_PARAGRAPH_ALIGNMENT_NEAR;
    model.GlobalProps.WordWrapping = DWRITE_WORD_WRAPPING_NO_WRAP;
    model.GlobalProps.TabStop = 20.0f;
    RangeProps heavy = MakeRange(6, 5, L"DejaVu Sans", 60.0f, 900);
    heavy.HasCustomSpecifier = 1;
    heavy.Color = {1.0f, 0.0f, 0.0f, 1.0f};
    heavy.HasFakeItalic = 1;
    model.Ranges = {heavy};
    ComPtr<IDWriteTextLayout> layout = Create(model);
    ASSERT_TRUE(layout);

    const D2D1_MATRIX_3X2_F transform = {2.0f, 0.0f, 0.0f, -1.0f, 5.0f, 6.0f};
    CStringWithFormating read(model.Text, layout.Get(), transform);
    EXPECT_EQ(read.Text, model.Text);
    EXPECT_EQ(read.Transform.m11, 2.0f);
    EXPECT_EQ(read.Transform.m22, -1.0f);
    EXPECT_EQ(read.Transform.dy, 6.0f);
    EXPECT_EQ(read.LayoutWidth, 900.0f);
    EXPECT_EQ(read.LayoutHeight, 400.0f);
    EXPECT_EQ(read.GlobalProps.TextAlignment, DWRITE_TEXT_ALIGNMENT_TRAILING);
    EXPECT_EQ(read.GlobalProps.ParagraphAlignment, DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
    EXPECT_EQ(read.GlobalProps.WordWrapping, DWRITE_WORD_WRAPPING_NO_WRAP);
    EXPECT_EQ(read.GlobalProps.TabStop, 20.0f);
    EXPECT_EQ(read.RenderType, TEXT_RENDER_TYPE_SCALING);
    EXPECT_TRUE(read.PathPoints.empty());

    ASSERT_EQ(read.Ranges.size(), 3u);
    const uint32_t starts[] = {0, 6, 11};
    const uint32_t lengths[] = {6, 5, 5};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.Ranges[i].RangeStart, starts[i]);
        EXPECT_EQ(read.Ranges[i].RangeLength, lengths[i]);
        EXPECT_EQ(read.Ranges[i].LocaleName, L"en-us");
    }
    const RangeProps& middle = read.Ranges[1];
    EXPECT_EQ(middle.FontWeight, 900u);
    EXPECT_EQ(middle.FontFamilyName, L"DejaVu Sans");
    EXPECT_EQ(middle.FontSize, 60.0f);
    EXPECT_EQ(middle.HasCustomSpecifier, 1u);
    ExpectColor(middle.Color, 1, 0, 0, 1);
    EXPECT_EQ(middle.HasFakeBold, 0u);
    EXPECT_EQ(middle.HasFakeItalic, 1u);
    const RangeProps& outside = read.Ranges[0];
    EXPECT_EQ(outside.FontWeight, 400u);
    EXPECT_EQ(outside.FontFamilyName, L"Arial");
    EXPECT_EQ(outside.FontSize, 132.0f);
    EXPECT_EQ(outside.HasCustomSpecifier, 0u);
    ExpectColor(outside.Color, 0, 0, 0, 1);
}

TEST(StringWithFormatingLayout, OneWeightWithTwoColoursReadsBackAsOneRangeOfTheFirstColour)
{
    ComPtr<IDWriteTextLayout> layout = layertest::MakeBaseLayout(L"redblue");
    ASSERT_TRUE(layout);
    ASSERT_HRESULT_SUCCEEDED(CustomFormatSpecifier::SetForegroundColor(layout.Get(), {1, 0, 0, 1}, {0, 3}));
    ASSERT_HRESULT_SUCCEEDED(CustomFormatSpecifier::SetForegroundColor(layout.Get(), {0, 0, 1, 1}, {3, 4}));
    CStringWithFormating read(L"redblue", layout.Get(), D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0});
    ASSERT_EQ(read.Ranges.size(), 1u);
    EXPECT_EQ(read.Ranges[0].RangeStart, 0u);
    EXPECT_EQ(read.Ranges[0].RangeLength, 7u);
    EXPECT_EQ(read.Ranges[0].HasCustomSpecifier, 1u);
    ExpectColor(read.Ranges[0].Color, 1, 0, 0, 1);
}

TEST(StringWithFormatingLayout, AnEmptyTextReadsBackWithoutRanges)
{
    ComPtr<IDWriteTextLayout> layout = layertest::MakeBaseLayout(L"");
    ASSERT_TRUE(layout);
    CStringWithFormating read(L"", layout.Get(), D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0});
    EXPECT_TRUE(read.Ranges.empty());
    EXPECT_EQ(read.LayoutWidth, 1000.0f);
}

// (DirectWrite refuses locale names longer than a locale name can be, so only the family can be
// longer than a fixed buffer.)
TEST(StringWithFormatingLayout, ALongFamilyNameReadsBackWhole)
{
    const std::wstring family(130, L'F');
    ComPtr<IDWriteTextLayout> layout = layertest::MakeBaseLayout(L"text");
    ASSERT_TRUE(layout);
    ASSERT_HRESULT_SUCCEEDED(layout->SetFontFamilyName(family.c_str(), {0, 4}));
    ASSERT_HRESULT_SUCCEEDED(layout->SetLocaleName(L"de-de", {0, 4}));
    CStringWithFormating read(L"text", layout.Get(), D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0});
    ASSERT_EQ(read.Ranges.size(), 1u);
    EXPECT_EQ(read.Ranges[0].FontFamilyName, family);
    EXPECT_EQ(read.Ranges[0].LocaleName, L"de-de");
}

// ---------------------------------------------------------------------------------------------
// The range editor

TEST(CustomFormatSpecifier, ColourThenFakeBoldOverOverlappingRangesLeavesThreeRuns)
{
    ComPtr<IDWriteTextLayout> layout = layertest::MakeBaseLayout(L"abcdefgh");
    ASSERT_TRUE(layout);
    ASSERT_HRESULT_SUCCEEDED(CustomFormatSpecifier::SetForegroundColor(layout.Get(), {1, 0, 0, 1}, {0, 5}));
    ASSERT_HRESULT_SUCCEEDED(CustomFormatSpecifier::SetFakeBold(layout.Get(), 1, {2, 6}));

    struct Run {
        UINT32 start, length;
        float r;
        BOOL bold;
    };
    const Run runs[] = {{0, 2, 1.0f, FALSE}, {2, 3, 1.0f, TRUE}, {5, 3, 0.0f, TRUE}};
    std::vector<CustomFormatSpecifier*> seen;
    for (const Run& expected : runs) {
        for (UINT32 position = expected.start; position < expected.start + expected.length; ++position) {
            SCOPED_TRACE(position);
            DWRITE_TEXT_RANGE run = {};
            ComPtr<CustomFormatSpecifier> specifier = SpecifierAt(layout.Get(), position, &run);
            ASSERT_TRUE(specifier);
            EXPECT_EQ(run.startPosition, expected.start);
            EXPECT_EQ(run.length, expected.length);
            ExpectColor(specifier->Color, expected.r, 0, 0, 1);
            EXPECT_EQ(specifier->FakeBold, expected.bold);
            EXPECT_FALSE(specifier->FakeItalic);
            if (position == expected.start)
                seen.push_back(specifier.Get());
        }
    }
    // Runs set separately never share a specifier.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    // Past the range nothing was set.
    EXPECT_FALSE(SpecifierAt(layout.Get(), 8, nullptr));
}

TEST(CustomFormatSpecifier, TheEditorStopsAtTheFirstFailingCall)
{
    ComPtr<IDWriteTextLayout> real = layertest::MakeBaseLayout(L"abcdefgh");
    ASSERT_TRUE(real);
    ASSERT_HRESULT_SUCCEEDED(CustomFormatSpecifier::SetFakeItalic(real.Get(), 1, {3, 2}));
    ComPtr<ForwardingTextLayout> layout = new ForwardingTextLayout(real.Get());
    int sets = 0;
    layout->onSetDrawingEffect = [&](IUnknown* effect, DWRITE_TEXT_RANGE range) {
        return ++sets == 2 ? E_ACCESSDENIED : real->SetDrawingEffect(effect, range);
    };
    EXPECT_EQ(CustomFormatSpecifier::SetFakeBold(layout.Get(), 1, {0, 8}), E_ACCESSDENIED);
    EXPECT_EQ(sets, 2);
    ComPtr<CustomFormatSpecifier> first = SpecifierAt(real.Get(), 0, nullptr);
    ASSERT_TRUE(first);  // the run before the failure keeps its new specifier
    EXPECT_TRUE(first->FakeBold);
    ComPtr<CustomFormatSpecifier> second = SpecifierAt(real.Get(), 3, nullptr);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->FakeBold);
    EXPECT_TRUE(second->FakeItalic);

    // A failing getter is the answer as well; an empty range asks nothing.
    layout->onGetDrawingEffect = [](UINT32, IUnknown**, DWRITE_TEXT_RANGE*) { return E_UNEXPECTED; };
    EXPECT_EQ(CustomFormatSpecifier::SetFakeItalic(layout.Get(), 1, {0, 1}), E_UNEXPECTED);
    EXPECT_EQ(CustomFormatSpecifier::SetFakeItalic(layout.Get(), 1, {4, 0}), S_OK);
}

TEST(CustomFormatSpecifier, AForeignDrawingEffectFailsTheEdit)
{
    ComPtr<IDWriteTextLayout> layout = layertest::MakeBaseLayout(L"abc");
    ASSERT_TRUE(layout);
    ComPtr<IDWriteTextLayout> foreign = layertest::MakeBaseLayout(L"x");  // any COM object not ours
    ASSERT_HRESULT_SUCCEEDED(layout->SetDrawingEffect(foreign.Get(), {0, 3}));
    EXPECT_EQ(CustomFormatSpecifier::SetFakeBold(layout.Get(), 1, {0, 3}), E_NOINTERFACE);
}

TEST(CustomFormatSpecifier, AnswersItsOwnInterfaceAndIUnknownOnly)
{
    ComPtr<IDWriteTextLayout> layout = layertest::MakeBaseLayout(L"a");
    ASSERT_HRESULT_SUCCEEDED(CustomFormatSpecifier::SetFakeBold(layout.Get(), 1, {0, 1}));
    ComPtr<IUnknown> effect;
    ASSERT_HRESULT_SUCCEEDED(layout->GetDrawingEffect(0, effect.GetAddressOf()));
    void* out = nullptr;
    ASSERT_HRESULT_SUCCEEDED(effect->QueryInterface(__uuidof(CustomFormatSpecifier), &out));
    static_cast<IUnknown*>(out)->Release();
    ASSERT_HRESULT_SUCCEEDED(effect->QueryInterface(__uuidof(IUnknown), &out));
    static_cast<IUnknown*>(out)->Release();
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(effect->QueryInterface(__uuidof(IDWriteInlineObject), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Inline metadata objects

namespace {

// The metrics of a base-format layout of text in a size and family, made as high as its text.
DWRITE_INLINE_OBJECT_METRICS ExpectedInlineMetrics(const std::wstring& text, float size, const wchar_t* family)
{
    ComPtr<IDWriteTextLayout> layout = layertest::MakeBaseLayout(text, 1.0f, 1.0f);
    layout->SetFontSize(size, {0, 0xFFFFFFFFu});
    layout->SetFontFamilyName(family, {0, 0xFFFFFFFFu});
    layout->SetMaxHeight(layertest::MetricsOf(layout.Get()).height);
    const DWRITE_TEXT_METRICS metrics = layertest::MetricsOf(layout.Get());
    const std::vector<DWRITE_LINE_METRICS> lines = layertest::LinesOf(layout.Get());
    return DWRITE_INLINE_OBJECT_METRICS{metrics.width, metrics.height, lines.empty() ? 0.0f : lines[0].baseline,
                                        FALSE};
}

ComPtr<CInlineMetadataObject> MakeInline(const std::wstring& value, float size, const wchar_t* family)
{
    ComPtr<CInlineMetadataObject> object = new CInlineMetadataObject(GetDWriteFactory(), L"Exif:Model", value);
    FormatProps format;
    format.FontFamilyName = family;
    format.FontSize = size;
    object->SetFormat(format);
    return object;
}

}  // namespace

TEST(InlineMetadataObject, MeasuresItsValueOrAStandInLetter)
{
    struct Case {
        const wchar_t* value;
        const wchar_t* measured;
    };
    for (const Case& c : {Case{L"Camera 5", L"Camera 5"}, Case{L"", L"T"}}) {
        SCOPED_TRACE(std::string(c.measured, c.measured + wcslen(c.measured)));
        ComPtr<CInlineMetadataObject> object = MakeInline(c.value, 48.0f, L"DejaVu Sans");
        DWRITE_INLINE_OBJECT_METRICS metrics = {};
        ASSERT_HRESULT_SUCCEEDED(object->GetMetrics(&metrics));
        const DWRITE_INLINE_OBJECT_METRICS expected = ExpectedInlineMetrics(c.measured, 48.0f, L"DejaVu Sans");
        EXPECT_GT(metrics.height, 0.0f);
        EXPECT_EQ(metrics.width, expected.width);
        EXPECT_EQ(metrics.height, expected.height);
        EXPECT_EQ(metrics.baseline, expected.baseline);
        EXPECT_FALSE(metrics.supportsSideways);
    }
}

TEST(InlineMetadataObject, ReadsItsFormatBackAndHasNoOverhangsOrBreakPreferences)
{
    ComPtr<CInlineMetadataObject> object = new CInlineMetadataObject(GetDWriteFactory(), L"tag", L"value");
    FormatProps format;
    format.FontFamilyName = L"DejaVu Sans";
    format.FontSize = 30.0f;
    format.FontWeight = 700;
    format.HasUnderline = 1;
    format.HasCustomSpecifier = 1;
    format.Color = {0.25f, 0.5f, 0.75f, 1.0f};
    format.HasFakeItalic = 1;
    object->SetFormat(format);
    const FormatProps read = object->ReadFormat();
    EXPECT_EQ(read.FontFamilyName, L"DejaVu Sans");
    EXPECT_EQ(read.FontSize, 30.0f);
    EXPECT_EQ(read.FontWeight, 700u);
    EXPECT_EQ(read.HasUnderline, 1u);
    EXPECT_EQ(read.HasStrikethrough, 0u);
    EXPECT_EQ(read.HasCustomSpecifier, 1u);
    ExpectColor(read.Color, 0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(read.HasFakeBold, 0u);
    EXPECT_EQ(read.HasFakeItalic, 1u);
    // The layout is as high as the value.
    EXPECT_EQ(object->GetLayout()->GetMaxHeight(), layertest::MetricsOf(object->GetLayout()).height);

    DWRITE_OVERHANG_METRICS overhangs = {1, 1, 1, 1};
    ASSERT_HRESULT_SUCCEEDED(object->GetOverhangMetrics(&overhangs));
    EXPECT_EQ(overhangs.left, 0.0f);
    EXPECT_EQ(overhangs.top, 0.0f);
    EXPECT_EQ(overhangs.right, 0.0f);
    EXPECT_EQ(overhangs.bottom, 0.0f);
    DWRITE_BREAK_CONDITION before = DWRITE_BREAK_CONDITION_MUST_BREAK, after = DWRITE_BREAK_CONDITION_MUST_BREAK;
    ASSERT_HRESULT_SUCCEEDED(object->GetBreakConditions(&before, &after));
    EXPECT_EQ(before, DWRITE_BREAK_CONDITION_NEUTRAL);
    EXPECT_EQ(after, DWRITE_BREAK_CONDITION_NEUTRAL);

    void* out = nullptr;
    for (const GUID& iid : {__uuidof(IDWriteInlineObject), __uuidof(CInlineMetadataObject), __uuidof(IUnknown)}) {
        ASSERT_HRESULT_SUCCEEDED(object->QueryInterface(iid, &out));
        static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(object->QueryInterface(__uuidof(CustomFormatSpecifier), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST(InlineMetadataObject, AModelsInlineRangeBecomesAnObjectThatReadsBack)
{
    CStringWithFormating model;
    model.Text = L"Shot on XXXX today";
    model.LayoutWidth = model.LayoutHeight = 3000.0f;
    RangeProps range = MakeRange(8, 4, L"DejaVu Sans", 40.0f, 700);
    range.IsInlineMetadata = 1;
    range.TagString = L"Exif:Model";
    range.ValueString = L"Camera 5";
    model.Ranges = {range};
    ComPtr<IDWriteTextLayout> layout = Create(model);
    ASSERT_TRUE(layout);

    ComPtr<IDWriteInlineObject> inlineObject;
    DWRITE_TEXT_RANGE run = {};
    ASSERT_HRESULT_SUCCEEDED(layout->GetInlineObject(9, inlineObject.GetAddressOf(), &run));
    ComPtr<CInlineMetadataObject> object;
    *object.GetAddressOf() = CInlineMetadataObject::FromInlineObject(inlineObject.Get());
    ASSERT_TRUE(object);
    EXPECT_EQ(run.startPosition, 8u);
    EXPECT_EQ(run.length, 4u);
    EXPECT_EQ(object->GetTagString(), L"Exif:Model");
    EXPECT_EQ(object->GetValueString(), L"Camera 5");
    const FormatProps format = object->ReadFormat();
    EXPECT_EQ(format.FontFamilyName, L"DejaVu Sans");
    EXPECT_EQ(format.FontSize, 40.0f);
    EXPECT_EQ(format.FontWeight, 700u);

    CStringWithFormating read(model.Text, layout.Get(), D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0});
    ASSERT_EQ(read.Ranges.size(), 3u);
    EXPECT_EQ(read.Ranges[1].IsInlineMetadata, 1u);
    EXPECT_EQ(read.Ranges[1].TagString, L"Exif:Model");
    EXPECT_EQ(read.Ranges[1].ValueString, L"Camera 5");
    EXPECT_EQ(read.Ranges[0].IsInlineMetadata, 0u);
}
