// The settings of a text layer: construction, the layout size, the model in and out, the clone
// and the "TextLayerSetting" XML.
#include "imaging/layers/text/TextLayerSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imaging/develop/xml/XMLNodeHelpers.h"
#include "imaging/layers/text/CustomFormatSpecifier.h"
#include "imaging/layers/text/InlineMetadataObject.h"
#include "layers/support/LayerXmlSupport.h"
#include "layers/support/TextSupport.h"

using layertest::ChildText;
using layertest::ParsedDocument;
using layertest::WrittenDocument;
using layertest::MakeRange;
using Microsoft::WRL::ComPtr;
using ostra::CXMLNode;

namespace {

// A model with two weights, a colour range and an inline object, each starting a weight run.
CStringWithFormating RichModel()
{
    CStringWithFormating model;
    model.Text = L"Plain BOLD red XX end";
    model.Transform = {1.0f, 0.0f, 0.0f, -1.0f, 300.0f, 200.0f};
    model.RenderType = TEXT_RENDER_TYPE_ELLIPSE;
    model.LayoutWidth = 2400.0f;
    model.LayoutHeight = 500.0f;
    model.PathPoints = {{0, 0}, {1, 2}, {3, 4}, {5, 6}};
    model.GlobalProps.TextAlignment = DWRITE_TEXT_ALIGNMENT_CENTER;
    model.GlobalProps.TabStop = 64.0f;
    model.DefaultFormat.FontSize = 77.0f;
    model.Ranges.push_back(MakeRange(0, 6, L"Arial", 80.0f, 400));
    model.Ranges.push_back(MakeRange(6, 5, L"DejaVu Sans", 90.0f, 700));
    RangeProps red = MakeRange(11, 4, L"Arial", 80.0f, 300);
    red.HasCustomSpecifier = 1;
    red.Color = {1.0f, 0.0f, 0.0f, 1.0f};
    red.HasFakeBold = 1;
    model.Ranges.push_back(red);
    RangeProps metadata = MakeRange(15, 2, L"DejaVu Sans", 60.0f, 600);
    metadata.IsInlineMetadata = 1;
    metadata.TagString = L"Exif:Make";
    metadata.ValueString = L"Maker";
    model.Ranges.push_back(metadata);
    model.Ranges.push_back(MakeRange(17, 4, L"Arial", 80.0f, 400));
    return model;
}

void ExpectSameModel(const CStringWithFormating& a, const CStringWithFormating& b)
{
    EXPECT_EQ(a.Text, b.Text);
    EXPECT_EQ(a.Transform.m11, b.Transform.m11);
    EXPECT_EQ(a.Transform.m22, b.Transform.m22);
    EXPECT_EQ(a.Transform.dx, b.Transform.dx);
    EXPECT_EQ(a.Transform.dy, b.Transform.dy);
    EXPECT_EQ(a.RenderType, b.RenderType);
    EXPECT_EQ(a.LayoutWidth, b.LayoutWidth);
    EXPECT_EQ(a.LayoutHeight, b.LayoutHeight);
    EXPECT_EQ(a.PathPoints.size(), b.PathPoints.size());
    EXPECT_EQ(a.GlobalProps.TextAlignment, b.GlobalProps.TextAlignment);
    EXPECT_EQ(a.GlobalProps.ParagraphAlignment, b.GlobalProps.ParagraphAlignment);
    EXPECT_EQ(a.GlobalProps.WordWrapping, b.GlobalProps.WordWrapping);
    EXPECT_EQ(a.GlobalProps.TabStop, b.GlobalProps.TabStop);
    ASSERT_EQ(a.Ranges.size(), b.Ranges.size());
    for (size_t i = 0; i < a.Ranges.size(); ++i) {
        SCOPED_TRACE(i);
        const RangeProps& x = a.Ranges[i];
        const RangeProps& y = b.Ranges[i];
        EXPECT_EQ(x.RangeStart, y.RangeStart);
        EXPECT_EQ(x.RangeLength, y.RangeLength);
        EXPECT_EQ(x.FontFamilyName, y.FontFamilyName);
        EXPECT_EQ(x.LocaleName, y.LocaleName);
        EXPECT_EQ(x.FontSize, y.FontSize);
        EXPECT_EQ(x.FontWeight, y.FontWeight);
        EXPECT_EQ(x.FontStyle, y.FontStyle);
        EXPECT_EQ(x.HasCustomSpecifier, y.HasCustomSpecifier);
        EXPECT_EQ(x.Color.r, y.Color.r);
        EXPECT_EQ(x.HasFakeBold, y.HasFakeBold);
        EXPECT_EQ(x.IsInlineMetadata, y.IsInlineMetadata);
        EXPECT_EQ(x.TagString, y.TagString);
        EXPECT_EQ(x.ValueString, y.ValueString);
    }
}

bool ReadSettings(CTextLayerSettings& settings, const std::wstring& element)
{
    ParsedDocument parsed(L"<r>" + element + L"</r>");
    return settings.ReadXmlNode(parsed.Root()->GetChild(0));
}

}  // namespace

TEST(TextLayerSettings, ANewLayerHasAnEmptyTextAndTheSizeOfText)
{
    CTextLayerSettings settings;
    EXPECT_EQ(settings.GetText(), L"");
    EXPECT_EQ(settings.RenderType, TEXT_RENDER_TYPE_SCALING);
    EXPECT_EQ(settings.GetMajorVersion(), 1u);
    EXPECT_EQ(settings.GetMinorVersion(), 0u);
    EXPECT_EQ(settings.GetType(), 31);
    EXPECT_EQ(settings.LayoutChanged, 1u);
    EXPECT_EQ(settings.IsTransformed, 0u);
    ASSERT_TRUE(settings.GetTextLayout());

    // The size and the centre stay those measured for "Text".
    const DWRITE_TEXT_METRICS text = layertest::MetricsOf(layertest::MakeBaseLayout(L"Text").Get());
    EXPECT_GT(text.widthIncludingTrailingWhitespace, 0.0f);
    EXPECT_EQ(settings.LayoutWidth, text.widthIncludingTrailingWhitespace);
    EXPECT_EQ(settings.LayoutHeight, text.height);
    EXPECT_EQ(settings.TextTransform.dx, text.widthIncludingTrailingWhitespace / 2.0f);
    EXPECT_EQ(settings.TextTransform.dy, text.height / 2.0f);
    EXPECT_EQ(settings.TextTransform.m11, 1.0f);
    EXPECT_EQ(settings.TextTransform.m22, 1.0f);
}

TEST(TextLayerSettings, ATextGivesItsMeasuredBoxCentredOnTheOrigin)
{
    CTextLayerSettings settings(L"Hello there ");
    const DWRITE_TEXT_METRICS text = layertest::MetricsOf(layertest::MakeBaseLayout(L"Hello there ").Get());
    EXPECT_EQ(settings.GetText(), L"Hello there ");
    EXPECT_EQ(settings.LayoutWidth, text.widthIncludingTrailingWhitespace);
    EXPECT_EQ(settings.LayoutHeight, text.height);
    EXPECT_EQ(settings.GetTextLayout()->GetMaxWidth(), std::ceil(text.widthIncludingTrailingWhitespace));
    EXPECT_EQ(settings.GetTextLayout()->GetMaxHeight(), std::ceil(text.height));
    EXPECT_EQ(settings.TextTransform.dx, text.widthIncludingTrailingWhitespace / 2.0f);

    // Other render types measure without the trailing blank.
    const D2D1_SIZE_F scaling = settings.GetTextSize();
    settings.RenderType = TEXT_RENDER_TYPE_BOX;
    const D2D1_SIZE_F box = settings.GetTextSize();
    const DWRITE_TEXT_METRICS now = layertest::MetricsOf(settings.GetTextLayout().Get());
    EXPECT_EQ(scaling.width, now.widthIncludingTrailingWhitespace);
    EXPECT_EQ(box.width, now.width);
    EXPECT_LT(box.width, scaling.width);
    EXPECT_EQ(box.height, now.height);
}

TEST(TextLayerSettings, TheLayoutSizeIsRoundedUpOnTheLayoutOnly)
{
    CTextLayerSettings settings(L"abc");
    settings.LayoutChanged = 0;
    settings.SetLayoutSize(100.2f, 50.0f);
    EXPECT_EQ(settings.LayoutWidth, 100.2f);
    EXPECT_EQ(settings.LayoutHeight, 50.0f);
    EXPECT_EQ(settings.GetTextLayout()->GetMaxWidth(), 101.0f);
    EXPECT_EQ(settings.GetTextLayout()->GetMaxHeight(), 50.0f);
    EXPECT_EQ(settings.LayoutChanged, 1u);
}

TEST(TextLayerSettings, EqualityComparesTheMajorVersionsOnly)
{
    CTextLayerSettings a(L"one");
    CTextLayerSettings b(L"two");
    b.RenderType = TEXT_RENDER_TYPE_PATH;
    EXPECT_TRUE(a.IsEqual(b));
    b.MajorVersion = 2;
    EXPECT_FALSE(a.IsEqual(b));
}

TEST(TextLayerSettings, AModelAppliedAndReadBackKeepsWhatTheLayoutCarries)
{
    CStringWithFormating model = RichModel();
    CTextLayerSettings settings(L"old");
    settings.SetStringWithFormating(model);
    EXPECT_EQ(settings.GetText(), model.Text);
    EXPECT_EQ(settings.RenderType, TEXT_RENDER_TYPE_ELLIPSE);
    EXPECT_EQ(settings.DefaultFormat.FontSize, 77.0f);
    EXPECT_EQ(settings.PathPoints.size(), 4u);
    EXPECT_EQ(settings.TextTransform.dx, 300.0f);

    std::shared_ptr<CStringWithFormating> read = settings.GetStringWithFormating();
    ASSERT_TRUE(read);
    // What the layout does not carry: the model's own word wrapping and paragraph alignment are
    // replaced by those of the render type.
    model.GlobalProps.WordWrapping = DWRITE_WORD_WRAPPING_NO_WRAP;
    model.GlobalProps.ParagraphAlignment = DWRITE_PARAGRAPH_ALIGNMENT_FAR;
    ExpectSameModel(*read, model);
    EXPECT_EQ(read->DefaultFormat.FontSize, 77.0f);
}

TEST(TextLayerSettings, TheBoxTypeAlwaysWrapsAndTheOthersNever)
{
    for (TextRenderType type : {TEXT_RENDER_TYPE_SCALING, TEXT_RENDER_TYPE_BOX, TEXT_RENDER_TYPE_PATH,
                                TEXT_RENDER_TYPE_ELLIPSE, TEXT_RENDER_TYPE_RECTANGLE}) {
        SCOPED_TRACE(static_cast<int>(type));
        CStringWithFormating model;
        model.Text = L"words to wrap";
        model.RenderType = type;
        model.LayoutWidth = 200.0f;
        model.LayoutHeight = 1000.0f;
        model.GlobalProps.WordWrapping = type == TEXT_RENDER_TYPE_BOX ? DWRITE_WORD_WRAPPING_NO_WRAP
                                                                       : DWRITE_WORD_WRAPPING_WRAP;
        CTextLayerSettings settings(L"x");
        settings.SetStringWithFormating(model);
        ComPtr<IDWriteTextLayout> layout = settings.GetTextLayout();
        const bool box = type == TEXT_RENDER_TYPE_BOX;
        EXPECT_EQ(layout->GetWordWrapping(),
                  box ? DWRITE_WORD_WRAPPING_EMERGENCY_BREAK : DWRITE_WORD_WRAPPING_NO_WRAP);
        EXPECT_EQ(layout->GetParagraphAlignment(),
                  box ? DWRITE_PARAGRAPH_ALIGNMENT_NEAR : DWRITE_PARAGRAPH_ALIGNMENT_FAR);
        EXPECT_EQ(layertest::MetricsOf(layout.Get()).lineCount > 1, box);
    }
}

TEST(TextLayerSettings, AppliedModelDropsThePathGeometry)
{
    CTextLayerSettings settings(L"x");
    settings.LayoutChanged = 0;
    CStringWithFormating model = RichModel();
    settings.SetStringWithFormating(model);
    EXPECT_FALSE(settings.PathGeometry);
    EXPECT_EQ(settings.LayoutChanged, 1u);
    EXPECT_EQ(settings.LayoutWidth, 2400.0f);
    EXPECT_EQ(settings.GetTextLayout()->GetMaxWidth(), 2400.0f);
}

TEST(TextLayerSettings, ACloneCopiesTheTextAndPlacementButStartsItsCachesAndDefaultFormatFresh)
{
    CStringWithFormating model = RichModel();
    CTextLayerSettings source(L"x");
    source.SetStringWithFormating(model);
    source.SetLayoutSize(2400.4f, 500.0f);
    source.Renamed = 7;
    source.MinorVersion = 3;
    source.IsTransformed = 1;
    source.LayerTransform = {2.0f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f};
    source.CharacterPositions = {1.0f, 2.0f};
    source.LayoutChanged = 0;

    std::shared_ptr<CTextLayerSettings> copy = source.Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetText(), model.Text);
    EXPECT_EQ(copy->Renamed, 7u);
    EXPECT_EQ(copy->MinorVersion, 3u);
    EXPECT_EQ(copy->RenderType, TEXT_RENDER_TYPE_ELLIPSE);
    EXPECT_EQ(copy->PathPoints.size(), 4u);
    EXPECT_EQ(copy->TextTransform.dx, 300.0f);
    EXPECT_EQ(copy->TextTransform.m22, -1.0f);
    // The box is the source layout's maximum size, a whole number.
    EXPECT_EQ(copy->LayoutWidth, 2401.0f);
    EXPECT_EQ(copy->LayoutHeight, 500.0f);
    EXPECT_EQ(copy->LayerTransform.m11, 1.0f);
    EXPECT_EQ(copy->LayerTransform.dx, 0.0f);
    EXPECT_EQ(copy->IsTransformed, 0u);
    EXPECT_TRUE(copy->CharacterPositions.empty());
    EXPECT_EQ(copy->LayoutChanged, 1u);
    EXPECT_EQ(copy->DefaultFormat.FontSize, 100.0f);  // not the source's 77
    EXPECT_NE(copy->GetTextLayout().Get(), source.GetTextLayout().Get());

    std::shared_ptr<CStringWithFormating> fromCopy = copy->GetStringWithFormating();
    std::shared_ptr<CStringWithFormating> fromSource = source.GetStringWithFormating();
    ASSERT_TRUE(fromCopy && fromSource);
    ASSERT_EQ(fromCopy->Ranges.size(), fromSource->Ranges.size());
    for (size_t i = 0; i < fromCopy->Ranges.size(); ++i) {
        EXPECT_EQ(fromCopy->Ranges[i].FontWeight, fromSource->Ranges[i].FontWeight);
        EXPECT_EQ(fromCopy->Ranges[i].IsInlineMetadata, fromSource->Ranges[i].IsInlineMetadata);
        EXPECT_EQ(fromCopy->Ranges[i].HasFakeBold, fromSource->Ranges[i].HasFakeBold);
    }
}

// ---------------------------------------------------------------------------------------------
// XML

TEST(TextLayerSettingsXml, DefaultSettingsWriteVersionOneWithTheirModelAndRenamed)
{
    CTextLayerSettings settings;
    WrittenDocument document;
    CXMLNode* element = settings.WriteXmlNode(document.Root());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element, document.First());
    EXPECT_STREQ(element->GetName(), L"TextLayerSetting");
    ASSERT_NE(FindAttribute(element, L"version"), nullptr);
    EXPECT_STREQ(FindAttribute(element, L"version")->GetValue(), L"1");
    ASSERT_EQ(element->GetChildCount(), 2u);
    EXPECT_STREQ(element->GetChild(0)->GetName(), L"StringWithFormating");
    EXPECT_STREQ(element->GetChild(1)->GetName(), L"Renamed");
    EXPECT_EQ(ChildText(element, L"Renamed"), L"0");
    EXPECT_EQ(settings.WriteXmlNode(nullptr), nullptr);
}

TEST(TextLayerSettingsXml, WithoutALayoutOnlyRenamedIsWritten)
{
    CTextLayerSettings settings(L"x");
    settings.SetTextAndLayout(L"x", nullptr);
    settings.Renamed = 0xFFFFFFFFu;
    WrittenDocument document;
    CXMLNode* element = settings.WriteXmlNode(document.Root());
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->GetChildCount(), 1u);
    EXPECT_EQ(ChildText(element, L"Renamed"), L"-1");
    EXPECT_FALSE(settings.GetStringWithFormating());
}

TEST(TextLayerSettingsXml, ARichLayerSurvivesWritingAndReading)
{
    CStringWithFormating model = RichModel();
    CTextLayerSettings source(L"x");
    source.SetStringWithFormating(model);
    source.Renamed = 12;
    WrittenDocument document;
    source.WriteXmlNode(document.Root());
    // Through text, as a page stores it.
    ParsedDocument parsed(document.Text());

    CTextLayerSettings read;
    ASSERT_TRUE(read.ReadXmlNode(parsed.Root()->GetChild(0)));
    EXPECT_EQ(read.Renamed, 12u);
    EXPECT_EQ(read.GetMajorVersion(), 1u);
    std::shared_ptr<CStringWithFormating> a = source.GetStringWithFormating();
    std::shared_ptr<CStringWithFormating> b = read.GetStringWithFormating();
    ASSERT_TRUE(a && b);
    ExpectSameModel(*b, *a);
    EXPECT_EQ(b->DefaultFormat.FontSize, 77.0f);
    EXPECT_EQ(b->PathPoints[3].y, 6.0f);
}

TEST(TextLayerSettingsXml, TheVersionDecidesWhetherAnythingIsRead)
{
    const std::wstring model = L"<StringWithFormating version=\"2.0\"><Text>SABpAA==</Text></StringWithFormating>";
    struct Case {
        std::wstring element;
        bool read;
        uint32_t major, minor;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"<TextLayerSetting version=\"2\">" + model + L"</TextLayerSetting>", false, 0, 0, L"keep"},
        {L"<TextLayerSetting version=\"x\">" + model + L"</TextLayerSetting>", false, 0, 0, L"keep"},
        {L"<TextLayerSetting>" + model + L"</TextLayerSetting>", false, 0, 0, L"keep"},
        {L"<TextLayerSettings version=\"1\">" + model + L"</TextLayerSettings>", false, 0, 0, L"keep"},
        // No "MatrixTransform" and no "GlobalProps" are fine, but version 2 needs the layout items.
        {L"<TextLayerSetting version=\"1.3\">" + model + L"</TextLayerSetting>", false, 1, 3, L"Hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element.begin(), c.element.begin() + 40));
        CTextLayerSettings settings(L"keep");
        settings.Renamed = 5;
        EXPECT_EQ(ReadSettings(settings, c.element), c.read);
        EXPECT_EQ(settings.GetMajorVersion(), c.major);
        EXPECT_EQ(settings.GetMinorVersion(), c.minor);
        EXPECT_EQ(settings.GetText(), c.text);
        EXPECT_EQ(settings.Renamed, 5u);
    }
    CTextLayerSettings settings(L"keep");
    EXPECT_FALSE(settings.ReadXmlNode(nullptr));
}

TEST(TextLayerSettingsXml, RenamedIsReadAsADecimalWhenItHasText)
{
    struct Case {
        const wchar_t* renamed;
        uint32_t expected;
    };
    const Case cases[] = {{L"<Renamed>  -5x</Renamed>", static_cast<uint32_t>(-5)},
                          {L"<Renamed>abc</Renamed>", 0},
                          {L"<Renamed></Renamed>", 9},
                          {L"", 9}};
    for (const Case& c : cases) {
        CTextLayerSettings settings(L"x");
        settings.Renamed = 9;
        ReadSettings(settings, std::wstring(L"<TextLayerSetting version=\"1\">") + c.renamed + L"</TextLayerSetting>");
        EXPECT_EQ(settings.Renamed, c.expected) << std::string(c.renamed, c.renamed + wcslen(c.renamed));
    }
}

TEST(TextLayerSettingsXml, AModelWithoutATabStopIsAppliedAndReportsFalse)
{
    CStringWithFormating model = RichModel();
    CTextLayerSettings source(L"x");
    source.SetStringWithFormating(model);
    WrittenDocument document;
    source.WriteXmlNode(document.Root());
    std::wstring text = document.Text();
    const size_t at = text.find(L"<TabStop>");
    ASSERT_NE(at, std::wstring::npos);
    text.erase(at, text.find(L"</TabStop>") + 10 - at);
    ParsedDocument withoutTabStop(text);

    CTextLayerSettings read(L"before");
    EXPECT_FALSE(read.ReadXmlNode(withoutTabStop.Root()->GetChild(0)));
    EXPECT_EQ(read.GetText(), model.Text);
    EXPECT_EQ(read.RenderType, TEXT_RENDER_TYPE_ELLIPSE);
    EXPECT_EQ(read.LayoutWidth, 2400.0f);
    EXPECT_EQ(read.GetMajorVersion(), 1u);
}
