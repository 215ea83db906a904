// The older per-layer form of layered documents: whole documents read page by page through the
// fixture decoder, and single layers in both older forms ("OstraLayerProperties" with one child per
// value, and the typed parameter document) with their values, masks, settings and refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "imaging/layers/adjustments/AdjustmentLayerExposureSettings.h"
#include "imaging/layers/lumo/LumoFileFactory.h"
#include "imaging/layers/lumo/LumoLegacyDocument.h"
#include "imaging/layers/stack/EMLayer.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "layers/support/LayerXmlSupport.h"
#include "layers/support/LumoDocumentSupport.h"
#include "layers/support/LumoTestSupport.h"

using namespace lumotest;
using imagetest::FixturePage;
using imagetest::PackedDib;

namespace {

// An "OstraLayerProperties" text with the given value children.
std::wstring LayerText(const std::wstring& values)
{
    // The values go in as raw markup, without escaping, so nested elements such as a settings
    // block stay elements. Plain text holding a markup character has to be escaped by the caller.
    return L"<?xml version=\"1.0\" encoding=\"utf-8\"?><OstraLayerProperties>" + values + L"</OstraLayerProperties>";
}

// Builds one child element named after the value, so Value(L"Opacity", L"40") is an Opacity
// element holding 40. An empty text still gives an element that is present but empty, which is a
// case of its own in the tests below.
std::wstring Value(const wchar_t* name, const std::wstring& text)
{
    return std::wstring(L"<") + name + L">" + text + L"</" + name + L">";
}

// A typed parameter document with the given parameter elements.
std::wstring TypedText(const std::wstring& parameters)
{
    return L"<?xml version=\"1.0\" encoding=\"utf-8\"?><command name=\"Layer\"><parameters>" + parameters +
           L"</parameters></command>";
}

// Builds one parameter: the element name is the type and the id attribute is the key.
// Typed(L"int", L"LayerOpacity", L"70") is thus an int element with the id LayerOpacity. Both
// parts count for the reader, so the right id under another type is not found.
std::wstring Typed(const wchar_t* type, const wchar_t* key, const std::wstring& text)
{
    return std::wstring(L"<") + type + L" id=\"" + key + L"\">" + text + L"</" + type + L">";
}

// Adds no members; the name gives these tests a suite of their own on top of the base's set-up.
class LumoLegacyDocumentTest : public LumoDocumentTest {};

// Loads whole documents and checks the result code, the layers left in the stack and the flattened
// image. The bitmap widths tell the pages apart: page 0 is 4 wide and page 1 is 5, so a layer 5
// wide cannot be page 0's bitmap.
TEST_F(LumoLegacyDocumentTest, DocumentsArePagesOfOneLayerEach)
{
    const std::wstring bitmapAt0 = LayerText(Value(L"Position", L"0") + Value(L"Name", L"TwBsAGQA"));
    // There is one text per page, and an empty string means a page that carries no text, not an
    // absent page.
    struct Case {
        const char* what;
        std::vector<std::wstring> texts;
        int32_t result;
        std::vector<int> widths;  // of the layers' bitmaps, bottom up
        int flattenedWidth;
    };
    // In the mask case page 1 becomes layer 0; page 2 names no Position, falls to 0 and becomes
    // that layer's mask, so one layer remains. A failing page gives 6 but does not undo the pages
    // before it: the unreadable third page still leaves the layer of width 5. On an empty stack 0
    // is the one position accepted, so the position cases leave no layers.
    const std::vector<Case> cases = {
        {"page 1 without text is layer 0", {L"", L""}, 0, {5}, 4},
        {"a one-page document is its own layer", {L""}, 0, {4}, 4},
        // Page 2 goes beneath page 1, conformed to the stack and cut to the document (page 1's size).
        {"pages without text are added at 0", {L"", L"", L""}, 0, {5, 5}, 4},
        {"a layer and its mask", {L"", bitmapAt0, LayerText(Value(L"ImageType", L"2"))}, 0, {5}, 4},
        {"an unreadable page stops the document", {L"", bitmapAt0, L"<OstraLayerProperties"}, 6, {5}, 4},
        {"a position beyond the stack stops it", {L"", LayerText(Value(L"Position", L"1000000000"))}, 6, {}, 4},
        {"a negative position stops it", {L"", LayerText(Value(L"Position", L"-1"))}, 6, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh stack per case keeps one case's layers out of the next one's count.
        std::shared_ptr<CEMLayerManager> manager = NewManager();
        CDIBPtr flattened;
        EXPECT_EQ(LoadLegacyDocument(Of(c.texts), manager, flattened), c.result);
        // Ends the test on a mismatch, because the loop below indexes the stack by the expected
        // count.
        ASSERT_EQ(manager->GetLayerCount(), static_cast<int32_t>(c.widths.size()));
        for (size_t i = 0; i < c.widths.size(); ++i)
            EXPECT_EQ(manager->GetLayer(static_cast<int32_t>(i))->GetBitmap(false)->GetWidth(), c.widths[i]);
        // The flattened image is expected after a failure too: page 0's bitmap is handed out even
        // when a later page stops the document with 6.
        ASSERT_FALSE(flattened.IsNull());
        EXPECT_EQ(flattened->GetWidth(), c.flattenedWidth) << "page 0 is the flattened image";
    }
    std::shared_ptr<CEMLayerManager> manager = NewManager();
    CDIBPtr flattened;
    // A missing stack or a missing document gives 6, the same code as a page that cannot be read.
    EXPECT_EQ(LoadLegacyDocument(Of({L"", L""}), nullptr, flattened), 6);
    EXPECT_EQ(LoadLegacyDocument(nullptr, manager, flattened), 6);
}

// Page 1 has no text, so none of these values comes from the document. The test fixes the defaults
// a reader must supply: full opacity, blend mode 0, visible, unclipped and no mask.
TEST_F(LumoLegacyDocumentTest, PageWithoutTextIsAPlainVisibleLayer)
{
    std::shared_ptr<CEMLayerManager> manager = NewManager();
    CDIBPtr flattened;
    ASSERT_EQ(LoadLegacyDocument(Of({L"", L""}), manager, flattened), 0);
    ASSERT_EQ(manager->GetLayerCount(), 1);
    EXPECT_EQ(manager->GetOpacity(0), 100);
    EXPECT_EQ(manager->GetBlendMode(0), 0);
    EXPECT_EQ(manager->IsVisible(0), 1u);
    EXPECT_EQ(manager->IsClipped(0), 0u);
    EXPECT_EQ(manager->GetMaskFeathering(0), 0);
    EXPECT_FALSE(manager->HasLayerMask(0));
}

// Enters through the factory's general load, which has to recognise the older form and answer as
// LoadLegacyDocument does: 0 for a good document, 6 for an unreadable page.
TEST_F(LumoLegacyDocumentTest, LoadDocumentHandsTheOlderFormOn)
{
    // Page 0's text has no page element: the whole document is of the older form.
    CLumoFileFactory factory;
    std::shared_ptr<CEMLayerManager> manager = NewManager();
    CDIBPtr flattened;
    // Both pages carry this same text, so the opacity of 40 alone would not show which page made
    // the layer; the width of 5 checked below does.
    const std::wstring layer = LayerText(Value(L"Position", L"0") + Value(L"Opacity", L"40"));
    ASSERT_EQ(factory.LoadDocument(Of({layer, layer}), manager, flattened), 0);
    ASSERT_EQ(manager->GetLayerCount(), 1) << "page 0 is the flattened image only";
    EXPECT_EQ(manager->GetOpacity(0), 40);
    EXPECT_EQ(manager->GetLayer(0)->GetBitmap(false)->GetWidth(), 5);
    EXPECT_EQ(flattened->GetWidth(), 4);
    EXPECT_EQ(factory.LoadDocument(Of({layer, L"<OstraLayerProperties"}), NewManager(), flattened), 6);
}

// Reads one text per case into an empty stack and compares the layer's values. The cases cover
// absent, empty and unexpected values as well as plain ones.
TEST_F(LumoLegacyDocumentTest, LayerValuesOfTheOstraForm)
{
    struct Case {
        const char* what;
        std::wstring values;
        uint32_t visible;
        int32_t opacity, blendMode, clipped, feathering;
        std::wstring name;
        D2D1_MATRIX_3X2_F matrix;
    };
    const D2D1_MATRIX_3X2_F identity{{{1, 0, 0, 1, 0, 0}}};
    // Visibility 0 hides, 2 becomes 3, and 5 falls back to 1. Matrix values default one by one:
    // with Matrix22 left out the other five are taken and _22 stays 1. ImageType 257 is 256 + 1;
    // taken whole it would be another image type, which adds no layer, and the count check below
    // would fail.
    const std::vector<Case> cases = {
        {"defaults", L"", 1, 100, 0, 0, 0, L"", identity},
        {"hidden", Value(L"Visibility", L"0"), 0, 100, 0, 0, 0, L"", identity},
        {"visibility 2 is 3", Value(L"Visibility", L"2"), 3, 100, 0, 0, 0, L"", identity},
        {"visibility 5 is visible", Value(L"Visibility", L"5"), 1, 100, 0, 0, 0, L"", identity},
        {"every value",
         Value(L"Opacity", L"35") + Value(L"BlendMode", L"3") + Value(L"Clipped", L"1") +
             Value(L"MaskFeathering", L"6") + Value(L"Name", L"UwBrAHkA"),
         1, 35, 3, 1, 6, L"Sky", identity},
        {"empty values take their defaults", Value(L"Opacity", L"") + Value(L"Visibility", L""), 1, 100, 0, 0, 0, L"",
         identity},
        {"a matrix without Matrix22",
         Value(L"Matrix11", L"0.5") + Value(L"Matrix12", L"0.25") + Value(L"Matrix21", L"-0.25") +
             Value(L"Matrix31", L"7") + Value(L"Matrix32", L"-3.5"),
         1, 100, 0, 0, 0, L"", D2D1_MATRIX_3X2_F{{{0.5f, 0.25f, -0.25f, 1.0f, 7.0f, -3.5f}}}},
        {"the image type's high bits are passed over", Value(L"ImageType", L"257") + Value(L"Opacity", L"12"), 1, 12, 0,
         0, 0, L"", identity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<CEMLayerManager> manager = NewManager();
        // ReadLegacyLayer answers 1 for read and 0 for refused, the opposite sense to
        // LoadLegacyDocument, where 0 is success.
        ASSERT_EQ(ReadLegacyLayer(manager, LayerText(c.values).c_str(), Opaque32(6, 4)), 1u);
        ASSERT_EQ(manager->GetLayerCount(), 1);
        EXPECT_EQ(manager->IsVisible(0), c.visible);
        EXPECT_EQ(manager->GetOpacity(0), c.opacity);
        EXPECT_EQ(manager->GetBlendMode(0), c.blendMode);
        EXPECT_EQ(manager->IsClipped(0), static_cast<uint32_t>(c.clipped));
        EXPECT_EQ(manager->GetMaskFeathering(0), c.feathering);
        // An empty expected name stands for a text without a Name element. The layer then has a
        // name from the stack, whose wording is not fixed here.
        if (!c.name.empty())
            EXPECT_EQ(manager->GetLayer(0)->GetName(), c.name);
        else
            EXPECT_FALSE(manager->GetLayer(0)->GetName().empty()) << "the stack's own name stays";
        const D2D1_MATRIX_3X2_F m = manager->GetLayerMatrix(0);
        // The comparison is exact, without a tolerance. That works because values such as 0.5,
        // -0.25 and -3.5 have exact float forms; a new case should mind the rounding of other
        // fractions.
        const float got[6] = {m._11, m._12, m._21, m._22, m._31, m._32};
        const float want[6] = {c.matrix._11, c.matrix._12, c.matrix._21, c.matrix._22, c.matrix._31, c.matrix._32};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i], want[i]) << "matrix value " << i;
    }
}

TEST_F(LumoLegacyDocumentTest, MasksOtherImageTypesAndRefusals)
{
    std::shared_ptr<CEMLayerManager> manager = NewManager();
    // Puts one 6 by 4 layer into the stack, on which the mask, the other image type and the
    // refusals below then act.
    ASSERT_EQ(ReadLegacyLayer(manager, LayerText(Value(L"Position", L"0")).c_str(), Opaque32(6, 4)), 1u);
    // Image type 2: the page is the mask of the layer at its position, with the feathering.
    ASSERT_EQ(ReadLegacyLayer(manager, LayerText(Value(L"ImageType", L"2") + Value(L"MaskFeathering", L"9")).c_str(),
                              Grey8(6, 4)),
              1u);
    // The mask's text has no Position and so goes to 0. A count still at 1 shows that the page was
    // attached to the layer, not inserted as another.
    ASSERT_EQ(manager->GetLayerCount(), 1);
    EXPECT_TRUE(manager->HasLayerMask(0));
    EXPECT_EQ(manager->GetMaskFeathering(0), 9);
    // Another image type changes nothing and still counts as read.
    EXPECT_EQ(ReadLegacyLayer(manager, LayerText(Value(L"ImageType", L"3")).c_str(), Opaque32(6, 4)), 1u);
    EXPECT_EQ(manager->GetLayerCount(), 1);

    struct Refusal {
        const char* what;
        std::wstring text;
    };
    // With one layer in the stack, position 1 would still append; 2 is the first that would leave
    // a gap.
    for (const Refusal& r : {Refusal{"unreadable XML", L"<OstraLayerProperties Position=\""},
                             Refusal{"a position above the layers added", LayerText(Value(L"Position", L"2"))},
                             Refusal{"a negative position", LayerText(Value(L"Position", L"-3"))}}) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(ReadLegacyLayer(manager, r.text.c_str(), Opaque32(6, 4)), 0u);
        EXPECT_EQ(manager->GetLayerCount(), 1);
    }
    EXPECT_EQ(ReadLegacyLayer(nullptr, L"", Opaque32(6, 4)), 0u);
}

// The settings classes write their own elements, which are then placed in a layer text, so the
// reader is held to what the writers produce. The positions run 0, 1, 2, 3 because each read adds
// a layer and a position above the count is refused.
TEST_F(LumoLegacyDocumentTest, TextAndAdjustmentSettingsOfTheOstraForm)
{
    CTextLayerSettings text(L"Caption");
    layertest::WrittenDocument textDocument;
    ASSERT_NE(text.WriteXmlNode(textDocument.Root()), nullptr);
    CAdjustmentLayerExposureSettings exposure;
    exposure.m_nBrightness = 30;
    exposure.m_nContrast = -12;
    layertest::WrittenDocument exposureDocument;
    ASSERT_NE(exposure.WriteXmlNode(exposureDocument.Root()), nullptr);

    std::shared_ptr<CEMLayerManager> manager = NewManager();
    // The text settings go directly under the root, whereas the adjustment settings below need an
    // AdjustmentLayerSetting element around them.
    ASSERT_EQ(ReadLegacyLayer(manager, LayerText(textDocument.InnerText()).c_str(), Opaque32(6, 4)), 1u);
    ASSERT_TRUE(manager->IsTextLayer(0));
    EXPECT_EQ(manager->GetTextSettings(0)->GetText(), L"Caption");

    const std::wstring adjustment = Value(L"Position", L"1") +
                                    Value(L"AdjustmentLayerSetting", exposureDocument.InnerText());
    ASSERT_EQ(ReadLegacyLayer(manager, LayerText(adjustment).c_str(), Opaque32(6, 4)), 1u);
    // The cast gives null both for a layer without settings and for settings of another class, so
    // the check that follows proves the kind before the values are read.
    auto read = std::dynamic_pointer_cast<CAdjustmentLayerExposureSettings>(
        manager->GetLayer(1)->GetAdjustmentSettings());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_nBrightness, 30);
    EXPECT_EQ(read->m_nContrast, -12);

    // A settings element of no kind gives no settings; the layer is read all the same.
    const std::wstring unknown = Value(L"Position", L"2") +
                                 Value(L"AdjustmentLayerSetting", L"<AdjustmentLayerNothing MajorVersion=\"1\" />");
    ASSERT_EQ(ReadLegacyLayer(manager, LayerText(unknown).c_str(), Opaque32(6, 4)), 1u);
    EXPECT_FALSE(manager->IsAdjustmentLayer(2));
    // A "TextLayerSetting" without children is passed over.
    ASSERT_EQ(ReadLegacyLayer(manager, LayerText(Value(L"Position", L"3") + L"<TextLayerSetting />").c_str(),
                              Opaque32(6, 4)),
              1u);
    EXPECT_FALSE(manager->IsTextLayer(3));
}

TEST_F(LumoLegacyDocumentTest, TypedParameterLayers)
{
    std::shared_ptr<CEMLayerManager> manager = NewManager();
    const std::wstring first = TypedText(Typed(L"int", L"LayerOpacity", L"70") + Typed(L"int", L"LayerVisibility", L"2") +
                                         Typed(L"int", L"LayerClipped", L"1") + Typed(L"int", L"LayerBlendMode", L"4") +
                                         Typed(L"int", L"MaskFeathering", L"5") +
                                         Typed(L"string", L"LayerName", L"Base")
                                         // A "float" is not the "int" the position is read from.
                                         + Typed(L"float", L"LayerPosition", L"3"));
    // Had the position been taken from the float, 3 would lie beyond the empty stack and the read
    // would be refused. Success shows that it fell back to 0.
    ASSERT_EQ(ReadLegacyLayer(manager, first.c_str(), Opaque32(6, 4)), 1u);
    ASSERT_EQ(manager->GetLayerCount(), 1);
    EXPECT_EQ(manager->GetOpacity(0), 70);
    EXPECT_EQ(manager->IsVisible(0), 3u);
    EXPECT_EQ(manager->IsClipped(0), 1u);
    EXPECT_EQ(manager->GetBlendMode(0), 4);
    EXPECT_EQ(manager->GetMaskFeathering(0), 5);
    // Names are plain text in the typed form, not Base64 as in the other one.
    EXPECT_EQ(manager->GetLayer(0)->GetName(), L"Base");

    // The typed form conforms the bitmap to the stack; names are cut to 260 characters.
    const std::wstring longName(300, L'n');
    const std::wstring second = TypedText(Typed(L"int", L"LayerPosition", L"1") + Typed(L"string", L"LayerName", longName));
    // The bitmap is 3 by 2 while the first layer is 6 by 4, so the size checked below can only
    // come from conforming it.
    ASSERT_EQ(ReadLegacyLayer(manager, second.c_str(), Opaque32(3, 2)), 1u);
    ASSERT_EQ(manager->GetLayerCount(), 2);
    EXPECT_EQ(manager->GetLayer(1)->GetName(), std::wstring(260, L'n'));
    const CDIBPtr conformed = manager->GetLayer(1)->GetBitmap(false);
    EXPECT_EQ(conformed->GetWidth(), 6);
    EXPECT_EQ(conformed->GetHeight(), 4);

    // Image type 2: the mask of the layer at the position (the typed form sets no feathering).
    const std::wstring mask = TypedText(Typed(L"int", L"LayerPosition", L"1") + Typed(L"int", L"LayerImageType", L"2") +
                                        Typed(L"int", L"MaskFeathering", L"8"));
    ASSERT_EQ(ReadLegacyLayer(manager, mask.c_str(), Grey8(6, 4)), 1u);
    EXPECT_TRUE(manager->HasLayerMask(1));
    // The text does hold a MaskFeathering of 8, so 0 shows that a mask page leaves it unused,
    // although an image layer of the same form took its 5 above.
    EXPECT_EQ(manager->GetMaskFeathering(1), 0);

    // Adjustment settings as an escaped typed document of their own, made by their kind id.
    const std::wstring settings =
        L"&lt;command name=\"AdjustmentLayer\"&gt;&lt;parameters&gt;&lt;int id=\"AdjustmentLayerType\"&gt;1&lt;/int&gt;"
        L"&lt;int id=\"Contrast\"&gt;-25&lt;/int&gt;&lt;/parameters&gt;&lt;/command&gt;";
    const std::wstring adjustment = TypedText(Typed(L"int", L"LayerPosition", L"2") +
                                              Typed(L"string", L"AdjustmentLayerSettings", settings));
    // Reading the outer document turns the escaped settings back into markup, and that string is
    // then parsed as a second document. Its AdjustmentLayerType of 1 selects the Exposure
    // settings.
    ASSERT_EQ(ReadLegacyLayer(manager, adjustment.c_str(), Opaque32(6, 4)), 1u);
    auto exposure =
        std::dynamic_pointer_cast<CAdjustmentLayerExposureSettings>(manager->GetLayer(2)->GetAdjustmentSettings());
    ASSERT_NE(exposure, nullptr);
    EXPECT_EQ(exposure->m_nContrast, -25);

    // Once unescaped, the settings break off inside a tag. Position 3 itself would be accepted
    // with three layers in, so the refusal comes from the settings. Compare the unknown settings
    // element of the other form, which leaves the layer readable.
    const std::wstring broken = TypedText(Typed(L"int", L"LayerPosition", L"3") +
                                          Typed(L"string", L"AdjustmentLayerSettings", L"&lt;command&gt;&lt;para"));
    EXPECT_EQ(ReadLegacyLayer(manager, broken.c_str(), Opaque32(6, 4)), 0u) << "unreadable settings";
    EXPECT_EQ(ReadLegacyLayer(manager, TypedText(Typed(L"int", L"LayerPosition", L"9")).c_str(), Opaque32(6, 4)), 0u)
        << "a position beyond the stack";
}

}  // namespace
