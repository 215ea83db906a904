// The page and record rules of the Lumo page model read from page elements: the version checks of
// pages and records, the pages that accept older forms, the required and optional values, the value
// forms, the records of the root page and the group pages, and the names that travel in attributes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/layers/adjustments/AdjustmentLayerExposureSettings.h"
#include "imaging/layers/lumo/LumoFileFactory.h"
#include "imaging/layers/lumo/LumoImageRecords.h"
#include "imaging/layers/lumo/LumoLayerRecords.h"
#include "imaging/layers/lumo/LumoPageTypes.h"
#include "imaging/layers/stack/CameraSettings.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "layers/support/LumoTestSupport.h"

using namespace lumotest;

namespace {

// A page element: "LumoPageProperties" of the type and version (none when major is null) holding
// the given record elements.
std::wstring Page(const wchar_t* type, const wchar_t* major, const std::wstring& records)
{
    // Only the major version varies between callers; the minor is fixed at 0. The type written
    // here is also the one the tests hand to Check, so the page object and its text agree.
    std::wstring text = std::wstring(L"<LumoPageProperties Type=\"") + type + L"\"";
    // A null major leaves the attribute out, while an empty string writes it with no text. The
    // version tests use both forms, so they must stay distinct.
    if (major != nullptr)
        text += std::wstring(L" MajorVersion=\"") + major + L"\"";
    return text + L" MinorVersion=\"0\">" + records + L"</LumoPageProperties>";
}

// A record element in the same manner as Page, with null again meaning no major version. The minor
// version is deliberately not a number: records built here still read with result 0, which shows
// that the minor takes no part in the check.
std::wstring Record(const wchar_t* name, const wchar_t* major, const std::wstring& values)
{
    std::wstring text = std::wstring(L"<") + name;
    if (major != nullptr)
        text += std::wstring(L" MajorVersion=\"") + major + L"\"";
    return text + L" MinorVersion=\"x\">" + values + L"</" + name + L">";
}

// Together these two make up the record set of a MaskPage, so Page with both of them is the
// smallest text that passes. Cases then spoil one of the two and keep the other valid.
const std::wstring kLayerPage = Record(L"LayerPageProperties", L"1", L"<Position>4</Position>");
const std::wstring kMask = Record(L"LayerMaskProperties", L"1", L"<MaskFeathering>3</MaskFeathering>");

// The page made for reading of the type, checked against the text.
int32_t Check(const wchar_t* type, const std::wstring& text)
{
    // CreatePage gives an object holding the records its type expects, and CheckVersion reads the
    // text into them. The results seen in these tests are 0 for read, 2 for a version that is not
    // accepted, 5 for a missing record and 6 for a value that is missing or cannot be read.
    CLumoFileFactory factory;
    std::unique_ptr<CLumoFilePage> page = factory.CreatePage(type);
    // The value lies outside the codes the tests expect, so a type the factory does not know
    // cannot pass for a result of the check.
    if (!page)
        return -100;
    PageText parsed(text);
    return page->CheckVersion(parsed.Element());
}

// The values of an RGB image record as this system writes them, for a layer of the given name.
std::wstring WrittenDrawingRecord(const std::wstring& folder)
{
    CRefPtr<CEMLayer> layer = MakeLayer(folder, Opaque32(2, 2), nullptr);
    layer->m_name = L"L";
    CLumoFileRGBImagePageProps record(layer);
    auto page = std::make_unique<ostra::CXMLNode>(L"p");
    // The record goes under a parent element because ReadXml is given the page element and looks
    // for the record among its children. The name p is arbitrary and is cut off again below.
    page->AddChild(record.ToXml());
    ostra::CXMLParser document;
    // The release keeps the unique_ptr from deleting a node the document still has to write.
    document.SetRoot(page.release());
    CStringW text;
    document.Write(text);
    std::wstring written = text.str();
    // Cuts off the wrapper: 3 characters for the opening p tag and 4 for the closing one, 7 in
    // all. What remains is the whole record element with its own tags, ready to be joined to other
    // records.
    return written.substr(3, written.size() - 7);
}

// The text with the first element named name (with its content) taken out.
std::wstring Without(std::wstring text, const std::wstring& name)
{
    // The opening tag is matched by its beginning, without the closing bracket, so that attributes
    // may follow the name. An earlier element whose name merely starts the same way would be found
    // instead, so callers pass names for which that does not happen.
    const size_t open = text.find(L"<" + name);
    if (open == std::wstring::npos)
        return text;
    const size_t selfClosing = text.find(L"/>", open);
    const size_t closing = text.find(L"</" + name + L">", open);
    // Whichever end comes first decides the form of the element, so the element taken out must not
    // contain a self-closed child. The 3 added to the name's length covers the two characters
    // before the name and the one after it in the closing tag; the 2 further down covers the
    // self-closing end.
    if (closing != std::wstring::npos && (selfClosing == std::wstring::npos || closing < selfClosing))
        return text.erase(open, closing + name.size() + 3 - open);
    return text.erase(open, selfClosing + 2 - open);
}

class LumoPageRecordsTest : public LumoLayerTest {};

TEST_F(LumoPageRecordsTest, PageVersionIsCheckedAgainstThePagesOwnMajorVersion)
{
    struct Case {
        const wchar_t* major;  // null: no attribute
        int32_t result;
    };
    // A mask page's own version is 1. An older 0 passes, 2 and -1 do not, and neither does an
    // attribute that is empty or absent. Other text is read as a leading number: abc passes just
    // as 0 does, and the blank and the trailing x around 1 are ignored.
    for (const Case& c : {Case{L"1", 0}, Case{L"0", 0}, Case{L"2", 2}, Case{L"-1", 2}, Case{L"", 2},
                          Case{nullptr, 2}, Case{L"abc", 0}, Case{L" 1x", 0}}) {
        SCOPED_TRACE(c.major != nullptr ? c.major : L"(none)");
        EXPECT_EQ(Check(L"MaskPage", Page(L"MaskPage", c.major, kLayerPage + kMask)), c.result);
    }
}

TEST_F(LumoPageRecordsTest, RecordVersionMissingRecordAndFirstFailureInPageOrder)
{
    struct Case {
        const char* what;
        std::wstring records;
        int32_t result;
    };
    // The cases separate the three failures: 2 for a record's version, 5 for a record that is not
    // there, 6 for a value. In the last case the layer page record lacks its position (6) and the
    // mask record has version 5 (2). The result 6 shows that records are checked in the page's
    // order and that the first failure ends the check.
    const std::vector<Case> cases = {
        {"record version above its own", Record(L"LayerPageProperties", L"2", L"<Position>4</Position>") + kMask, 2},
        {"record without a version", Record(L"LayerPageProperties", nullptr, L"<Position>4</Position>") + kMask, 2},
        {"record with an empty version", Record(L"LayerPageProperties", L"", L"<Position>4</Position>") + kMask, 2},
        {"record missing", kLayerPage, 5},
        {"required value missing", Record(L"LayerPageProperties", L"1", L"") + kMask, 6},
        {"required value without text", Record(L"LayerPageProperties", L"1", L"<Position></Position>") + kMask, 6},
        {"records in another order", kMask + kLayerPage, 0},
        {"first failure in page order wins", Record(L"LayerPageProperties", L"1", L"") +
                                                 Record(L"LayerMaskProperties", L"5", L""), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Check(L"MaskPage", Page(L"MaskPage", L"1", c.records)), c.result);
    }
}

TEST_F(LumoPageRecordsTest, OlderRootAndBitmapPagesMayLackTheirNewestRecord)
{
    // The name is the Base64 of the UTF-16LE text A. The version element has no text, which still
    // counts as present, so this record is complete.
    const std::wstring flattened = Record(L"FlattenedPageProperties", L"1",
                                          L"<ApplicationName>QQA=</ApplicationName><ApplicationVersion />");
    const std::wstring guides = Record(L"GuidelinePageProperties", L"2", L"");
    const std::wstring drawing = WrittenDrawingRecord(Folder());
    // The style record is written from its defaults as the document's root, so there is no wrapper
    // to cut off here, unlike in WrittenDrawingRecord.
    const std::wstring styles = [this] {
        CLumoFileLayerStyleProperties record;
        ostra::CXMLParser document;
        document.SetRoot(record.ToXml().release());
        CStringW text;
        document.Write(text);
        return text.str();
    }();
    struct Case {
        const wchar_t* type;
        const wchar_t* major;
        std::wstring records;
        int32_t result;
    };
    // The record a page type gained last may be missing from older pages: guides from a root page
    // below 2, styles from an image page below 2. At version 2 the same omission gives 5. A text
    // page needs its text record even at version 0, and a text record whose content cannot be used
    // gives 6. The final case also lacks the text record but gives 2, so the page's version is
    // judged before its records.
    const std::vector<Case> cases = {
        {L"RootPage", L"0", flattened, 0},
        {L"RootPage", L"1", flattened, 0},
        {L"RootPage", L"2", flattened + guides, 0},
        {L"RootPage", L"3", flattened + guides, 2},
        {L"RootPage", L"2", flattened, 5},  // no guides from version 2 on
        {L"RGBImagePage", L"1", kLayerPage + drawing, 0},
        {L"RGBImagePage", L"2", kLayerPage + drawing, 5},
        {L"RGBImagePage", L"2", kLayerPage + drawing + styles, 0},
        {L"TextPage", L"1", kLayerPage + Record(L"TextLayerSetting", L"2", L"<x />") + drawing, 6},
        {L"TextPage", L"0", kLayerPage + drawing, 5},
        {L"TextPage", L"2", kLayerPage + drawing + styles, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.type) + L" " + c.major);
        EXPECT_EQ(Check(c.type, Page(c.type, c.major, c.records)), c.result);
    }
}

// The counterpart of the image page, where version 1 may come without styles. A text page has no
// such allowance, so 0 and 1 both give 5.
TEST_F(LumoPageRecordsTest, TextPageWithoutStylesFailsAtEveryVersion)
{
    CRefPtr<CEMLayer> layer = MakeLayer(Folder(), Opaque32(4, 2), nullptr);
    layer->SetTextSettings(std::make_shared<CTextLayerSettings>(L"Hi"));
    CLumoFileTextPage written(layer, 0);
    // Starting from a page as written means that the styles are the one thing missing; a text page
    // put together by hand could fail with 6 on its text record first.
    const std::wstring text = Without(written.GetXmlString(), L"LayerStyleProperties");
    for (const wchar_t* major : {L"0", L"1"}) {
        std::wstring changed = text;
        // The 16 characters are the attribute with its quotes. The first match is the page's own
        // version, since the page element opens before its records. Should text pages come to be
        // written with another version, find would return npos and replace would throw.
        changed.replace(changed.find(L"MajorVersion=\"1\""), 16, std::wstring(L"MajorVersion=\"") + major + L"\"");
        EXPECT_EQ(Check(L"TextPage", changed), 5) << major;
    }
    EXPECT_EQ(Check(L"TextPage", written.GetXmlString()), 0) << "the text page as written reads";
}

TEST_F(LumoPageRecordsTest, PageOfAnAbsentLayerHoldsOnlyItsPositionAndRecordsAreHeldOncePerClass)
{
    // Without a layer there is nothing to fill the drawing and style records from, so the page is
    // written with its position alone. The position comes from the second argument, not from a
    // layer.
    CLumoFileRGBImagePage page(CRefPtr<CEMLayer>(), 7);
    EXPECT_EQ(page.GetXmlString(),
              L"<?xml version=\"1.0\" encoding=\"utf-8\"?><LumoPageProperties Type=\"RGBImagePage\" "
              L"MajorVersion=\"2\" MinorVersion=\"0\"><LayerPageProperties MajorVersion=\"1\" MinorVersion=\"0\">"
              L"<Position>7</Position></LayerPageProperties></LumoPageProperties>");
    // A page made without arguments is one for reading: it already holds an empty record of each
    // class its type takes. AddRecord therefore refuses a second mask record as well as a class
    // that does not belong to the type, and the count stays at 2.
    CLumoFileMaskPage mask;
    ASSERT_EQ(mask.GetRecords().size(), 2u);
    EXPECT_FALSE(mask.AddRecord(std::make_shared<CLumoFileMaskPageProps>())) << "a second mask record";
    EXPECT_FALSE(mask.AddRecord(std::make_shared<CLumoFileFlattenedPageProps>())) << "a record the type lacks";
    EXPECT_EQ(mask.GetRecords().size(), 2u);
    CLumoFileAdjustmentLayerPage adjustment;
    ASSERT_EQ(adjustment.GetRecords().size(), 4u);
    // The settings record stands ahead of the layer page record here. This order matters beyond
    // the written text, because it also decides which failure a check reports first.
    const wchar_t* order[] = {L"AdjustmentLayerSetting", L"LayerPageProperties", L"LayerMaskProperties",
                              L"RGBImagePageProperties"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(adjustment.GetRecords()[i]->GetName(), order[i]) << "page order, record " << i;
}

TEST_F(LumoPageRecordsTest, AppendingToNoPageDocumentThrowsMinusOne)
{
    CLumoFileMaskPage mask(CRefPtr<CEMLayer>(), 0);
    ostra::CXMLNode empty(L"xml");
    // The cast gives both list entries the same pointer type; a bare nullptr would leave the
    // loop's list without a common type. The two cases are no parent at all and an element that
    // holds no page.
    for (ostra::CXMLNode* parent : {static_cast<ostra::CXMLNode*>(nullptr), &empty}) {
        // Starts at 0 so that a call which returns without throwing fails the expectation below.
        int thrown = 0;
        try {
            mask.AppendToParent(parent);
        } catch (int code) {
            thrown = code;
        }
        EXPECT_EQ(thrown, -1);
    }
    CLumoFileRootPage root(L"a", L"b", {});
    // BuildXml hands out the tree the root page keeps, so the appended page shows up when the root
    // writes its text afterwards. It lands inside the root's element, behind the root's own
    // records.
    mask.AppendToParent(root.BuildXml());
    EXPECT_NE(root.GetXmlString().find(L"</GuidelinePageProperties><LumoPageProperties Type=\"MaskPage\""),
              std::wstring::npos);
}

// ---------------------------------------------------------------------------------------------
// "RGBImagePageProperties" and "LayerStyleProperties"

TEST_F(LumoPageRecordsTest, UnknownBlendModeIdIsWrittenAsNormalAndNoCameraAsDefaults)
{
    CRefPtr<CEMLayer> layer = MakeLayer(Folder(), Opaque32(2, 2), nullptr);
    layer->m_blendMode = 25;  // an id without a name
    CLumoFileRGBImagePageProps record(layer);
    EXPECT_EQ(record.blendMode, L"Normal");
    std::unique_ptr<ostra::CXMLNode> element = record.ToXml();
    for (const wchar_t* key : {L"LensModel", L"CameraMake", L"CameraModel"}) {
        ostra::CXMLNode* value = element->FindChild(key);
        ASSERT_NE(value, nullptr) << key;
        // An element without text may give either a null pointer or an empty string, and both
        // count as empty here. What matters is that the element itself is written.
        EXPECT_TRUE(value->GetText() == nullptr || value->GetText()[0] == 0) << key;
    }
    EXPECT_STREQ(element->FindChild(L"FocalDistance")->GetText(), L"0.000000000000");
    // The camera elements are present with empty and zero values, yet no settings object is made
    // from them, so a layer without a camera does not gain one by being saved and loaded.
    EXPECT_EQ(record.CreateCameraSettings(), nullptr);
}

TEST_F(LumoPageRecordsTest, DrawingRecordRequiredAndOptionalValues)
{
    const std::wstring written = WrittenDrawingRecord(Folder());
    struct Case {
        const wchar_t* removed;
        int32_t result;
    };
    // Removes one value at a time from a record that is otherwise complete. The camera values may
    // be missing; name, blend mode, opacity, visibility, clipping and the matrix may not, and
    // their absence gives 6.
    for (const Case& c : {Case{L"LensModel", 0}, Case{L"FocalLength", 0}, Case{L"ISOValue", 0},
                          Case{L"ShutterSpeed", 0}, Case{L"Name", 6}, Case{L"BlendMode", 6}, Case{L"Opacity", 6},
                          Case{L"Visibility", 6}, Case{L"Clipped", 6}, Case{L"Matrix11", 6},
                          Case{L"Matrix32", 6}}) {
        SCOPED_TRACE(c.removed);
        CLumoFileRGBImagePageProps record;
        // These are values the written record does not contain, so they tell a member left alone
        // from one that was overwritten. With FocalLength removed, for example, 9.0 stays while
        // the lens model becomes empty.
        record.lensModel = L"kept";
        record.focalLength = 9.0;
        PageText page(L"<p>" + Without(written, c.removed) + L"</p>");
        EXPECT_EQ(record.ReadXml(page.Element()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(record.name, L"L");
            // An optional value that is missing keeps what the record held; the strings become the
            // element's text (empty here) when the element is there.
            EXPECT_EQ(record.lensModel, std::wstring(c.removed) == L"LensModel" ? L"kept" : L"");
            EXPECT_EQ(record.focalLength, std::wstring(c.removed) == L"FocalLength" ? 9.0 : 0.0);
        }
    }
    // A name element without text reads as an empty name; a matrix value without text fails.
    CLumoFileRGBImagePageProps record;
    std::wstring noName = written;
    // The 7 is the length of the closing tag, so the span replaced runs from the start of the
    // opening tag to the end of the closing one. The 11 for the matrix value below is counted the
    // same way.
    noName.replace(noName.find(L"<Name>"), noName.find(L"</Name>") + 7 - noName.find(L"<Name>"), L"<Name />");
    PageText emptyName(L"<p>" + noName + L"</p>");
    EXPECT_EQ(record.ReadXml(emptyName.Element()), 0);
    EXPECT_EQ(record.name, L"");
    std::wstring noMatrix = written;
    noMatrix.replace(noMatrix.find(L"<Matrix22>"), noMatrix.find(L"</Matrix22>") + 11 - noMatrix.find(L"<Matrix22>"),
                     L"<Matrix22 />");
    PageText emptyMatrix(L"<p>" + noMatrix + L"</p>");
    EXPECT_EQ(record.ReadXml(emptyMatrix.Element()), 6);
}

TEST_F(LumoPageRecordsTest, CameraValuesComeBackAsCameraSettings)
{
    CLumoFileRGBImagePageProps record;
    // The name travels as Base64, whereas the lens, make and model are plain text with XML
    // entities. The key Aperature must keep this spelling, since it is the one that fills the
    // aperture. Visibility is given as 2 to show that the number is kept and not reduced to 0 or
    // 1.
    PageText page(L"<p>" +
                  Record(L"RGBImagePageProperties", L"1",
                         L"<Name>QQA=</Name><Opacity>50</Opacity><BlendMode>Screen</BlendMode><Visibility>2"
                         L"</Visibility><Clipped>1</Clipped><Matrix11>1.5</Matrix11><Matrix12>0.25</Matrix12>"
                         L"<Matrix21>0</Matrix21><Matrix22>2</Matrix22><Matrix31>-7.5</Matrix31><Matrix32>3"
                         L"</Matrix32><FocalLength>50.5</FocalLength><FocalDistance>3.25</FocalDistance>"
                         L"<Aperature>4</Aperature><LensModel>Lens &amp; Co</LensModel><CameraMake>Make"
                         L"</CameraMake><CameraModel>Model</CameraModel><ShutterSpeed>0.125</ShutterSpeed>"
                         L"<ISOValue>1600</ISOValue><FNumber>5.6</FNumber>") +
                  L"</p>");
    ASSERT_EQ(record.ReadXml(page.Element()), 0);
    EXPECT_EQ(record.name, L"A");
    EXPECT_EQ(record.opacity, 50);
    EXPECT_EQ(record.blendMode, L"Screen");
    EXPECT_EQ(record.visibility, 2);
    EXPECT_EQ(record.clipped, 1);
    // The order is row by row: 11, 12, 21, 22, 31, 32, so the last two are the offsets. The
    // numbers chosen are exact in binary, which allows a plain comparison.
    const std::array<float, 6> matrix{1.5f, 0.25f, 0.0f, 2.0f, -7.5f, 3.0f};
    EXPECT_EQ(record.matrix, matrix);
    std::shared_ptr<CameraSettings> camera = record.CreateCameraSettings();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->focalLength, 50.5);
    EXPECT_EQ(camera->focalDistance, 3.25);
    EXPECT_EQ(camera->aperture, 4.0);
    EXPECT_EQ(std::wstring(camera->lensModel.GetString()), L"Lens & Co");
    EXPECT_EQ(std::wstring(camera->cameraMake.GetString()), L"Make");
    EXPECT_EQ(std::wstring(camera->cameraModel.GetString()), L"Model");
    EXPECT_EQ(camera->shutterSpeed, 0.125f);
    EXPECT_EQ(camera->isoValue, 1600u);
    EXPECT_EQ(camera->fNumber, 5.6);
}

// The style record's element with every key at a text, one key's text replaced (or the key left
// out when text is null).
std::wstring StyleElement(const wchar_t* key, const wchar_t* text)
{
    std::wstring values;
    for (size_t i = 0; i < CLumoFileLayerStyleProperties::kValueCount; ++i) {
        const std::wstring name = CLumoFileLayerStyleProperties::KeyAt(i);
        // Leaving the key out here also keeps a null text from reaching the string made below. A
        // key that matches no name, such as the none used by EveryStyleValueIsRequired, yields the
        // complete element.
        if (name == key && text == nullptr)
            continue;
        const std::wstring value = name == key ? text : L"1";
        values += L"<" + name + L">" + value + L"</" + name + L">";
    }
    return Record(L"LayerStyleProperties", L"1", values);
}

TEST_F(LumoPageRecordsTest, EveryStyleValueIsRequired)
{
    // Goes through the record's own key table, so a key added there is tested without a change
    // here. Each key is tried both absent and present without text, and both give 6.
    for (size_t i = 0; i < CLumoFileLayerStyleProperties::kValueCount; ++i) {
        const wchar_t* key = CLumoFileLayerStyleProperties::KeyAt(i);
        SCOPED_TRACE(key);
        CLumoFileLayerStyleProperties missing;
        PageText page(L"<p>" + StyleElement(key, nullptr) + L"</p>");
        EXPECT_EQ(missing.ReadXml(page.Element()), 6);
        CLumoFileLayerStyleProperties empty;
        PageText emptyPage(L"<p>" + StyleElement(key, L"") + L"</p>");
        EXPECT_EQ(empty.ReadXml(emptyPage.Element()), 6);
    }
    CLumoFileLayerStyleProperties all;
    PageText page(L"<p>" + StyleElement(L"none", nullptr) + L"</p>");
    // The control for the loop above: the same helper with nothing removed reads, so each 6 came
    // from the one key that was changed.
    EXPECT_EQ(all.ReadXml(page.Element()), 0);
}

TEST_F(LumoPageRecordsTest, StyleValuesReachTheirStyleMembers)
{
    CLumoFileLayerStyleProperties record;
    std::wstring values;
    // Each key gets a value of its own; the expected member values are listed with the keys.
    struct Expect {
        const wchar_t* key;
        const wchar_t* text;
    };
    // The texts cover the number forms: hexadecimal 0x80 is 128, octal 010 is 8, decimal 16777215
    // is 0x00FFFFFF, and a leading blank before -2 is skipped. Keys not listed here get 3, which
    // the checks on angle, strength and the shadow's blend mode rely on.
    const Expect given[] = {
        {L"FX_INNER_SHADOW_OPACITY", L"40"}, {L"FX_INNER_SHADOW_DISTANCE", L"12"}, {L"FX_OUTLINE_COLOUR", L"0x80"},
        {L"FX_SHADOW_COLOUR", L"16777215"},  {L"FX_INNER_GLOW_COLOUR", L"010"},  {L"FX_3D_WEIGHT", L"0.3"},
        {L"FX_BLUR_ACTIVE", L" -2"},         {L"FX_INNER_GLOW_BLEND_MODE", L"7"}};
    for (size_t i = 0; i < CLumoFileLayerStyleProperties::kValueCount; ++i) {
        const std::wstring name = CLumoFileLayerStyleProperties::KeyAt(i);
        std::wstring text = L"3";
        for (const Expect& e : given) {
            if (name == e.key)
                text = e.text;
        }
        values += L"<" + name + L">" + text + L"</" + name + L">";
    }
    PageText page(L"<p>" + Record(L"LayerStyleProperties", L"1", values) + L"</p>");
    ASSERT_EQ(record.ReadXml(page.Element()), 0);
    std::shared_ptr<CLayerEffectStack> stack = record.CreateEffectStack();
    EXPECT_EQ(StyleAt<CLayerEffectInnerShadow>(*stack).opacity, 40.0f);
    EXPECT_EQ(StyleAt<CLayerEffectInnerShadow>(*stack).distance, 12.0f);
    EXPECT_EQ(StyleAt<CLayerEffectInnerShadow>(*stack).angle, 3.0f);
    EXPECT_EQ(StyleAt<CLayerEffectOutline>(*stack).color, 128u) << "hexadecimal with 0x";
    EXPECT_EQ(StyleAt<CLayerEffectDropShadow>(*stack).color, 0x00FFFFFFu);
    EXPECT_EQ(StyleAt<CLayerEffectInnerGlow>(*stack).color, 8u) << "a leading 0 is octal";
    // The FX_3D keys belong to the bevel style, and the FX_SHADOW keys to the drop shadow.
    EXPECT_EQ(StyleAt<CLayerEffectBevel>(*stack).weight, 0.3f);
    EXPECT_EQ(StyleAt<CLayerEffectBlur>(*stack).active, -2);
    EXPECT_EQ(StyleAt<CLayerEffectInnerGlow>(*stack).blendMode, 7);
    EXPECT_EQ(StyleAt<CLayerEffectInnerShadow>(*stack).blendMode, 3);
    EXPECT_EQ(StyleAt<CLayerEffectBlur>(*stack).strength, 3.0f);

    // Written back: the colour in decimal.
    std::unique_ptr<ostra::CXMLNode> element = record.ToXml();
    // The form a colour was read in is not remembered: 0x80 came in and 128 goes out.
    EXPECT_STREQ(element->FindChild(L"FX_OUTLINE_COLOUR")->GetText(), L"128");
    EXPECT_STREQ(element->FindChild(L"FX_SHADOW_COLOUR")->GetText(), L"16777215");
    // The weight is held as a float, and the float nearest to 0.3 is about 0.3000000119. Written
    // with twelve decimals, that difference becomes visible, so the text is not 0.3 followed by
    // zeros.
    EXPECT_STREQ(element->FindChild(L"FX_3D_WEIGHT")->GetText(), L"0.300000011921");
}

TEST_F(LumoPageRecordsTest, StyleOfAnotherClassOrMissingKeepsItsDefaults)
{
    CRefPtr<CEMLayer> layer = MakeLayer(Folder(), Opaque32(2, 2), nullptr);
    auto stack = std::make_shared<CLayerEffectStack>();
    StyleAt<CLayerEffectOutline>(*stack).thickness = 2.0f;
    StyleAt<CLayerEffectBlur>(*stack).strength = 4.0f;
    StyleAt<CLayerEffectDropShadow>(*stack).radius = 1.0f;
    // Each slot of the stack is expected to hold its own class. An outline in the blur slot must
    // not be read as a blur, so the record keeps its default strength of 10 and the 4 set above is
    // gone. The empty slot likewise gives the default radius of 15 instead of 1. The outline's own
    // slot is untouched and still writes 2.
    stack->effects[LAYER_EFFECT_BLUR] = std::make_shared<CLayerEffectOutline>();  // another class
    stack->effects[LAYER_EFFECT_DROP_SHADOW] = nullptr;                          // none
    layer->SetEffectStack(stack);
    CLumoFileLayerStyleProperties record(layer);
    std::unique_ptr<ostra::CXMLNode> element = record.ToXml();
    EXPECT_STREQ(element->FindChild(L"FX_OUTLINE_THICKNESS")->GetText(), L"2.000000000000");
    EXPECT_STREQ(element->FindChild(L"FX_BLUR_STRENGTH")->GetText(), L"10.000000000000");
    EXPECT_STREQ(element->FindChild(L"FX_SHADOW_RADIUS")->GetText(), L"15.000000000000");
}

// ---------------------------------------------------------------------------------------------
// The eight records

TEST_F(LumoPageRecordsTest, MaskRecordWithoutToggleIsSwitchedOn)
{
    CLumoFileMaskPageProps record;
    // Set to 0 first, so that the 1 below can come only from reading. A missing toggle is thus not
    // left as it was, unlike a missing camera value in the drawing record.
    record.maskToggle = 0;
    PageText page(L"<p>" + kMask + L"</p>");
    ASSERT_EQ(record.ReadXml(page.Element()), 0);
    EXPECT_EQ(record.maskFeathering, 3);
    EXPECT_EQ(record.maskToggle, 1);
}

TEST_F(LumoPageRecordsTest, AdjustmentRecordMakesTheKindItsChildNames)
{
    struct Case {
        std::wstring content;
        int32_t result;
    };
    // The child's name selects the class of settings to make, and the child then reads its own
    // values. A name without a class, no child at all and a child version that is not accepted all
    // give 6; the version failure is not reported as 2, as it would be for a record.
    const std::vector<Case> cases = {
        {L"<AdjustmentLayerExposure version=\"1\"><Brightness>-30</Brightness><Contrast>7</Contrast>"
         L"</AdjustmentLayerExposure>",
         0},
        {L"<AdjustmentLayerNoSuchKind version=\"1\" />", 6},
        {L"", 6},
        {L"<AdjustmentLayerExposure version=\"9\" />", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        CLumoFileAdjustmentPageProperties record;
        PageText page(L"<p>" + Record(L"AdjustmentLayerSetting", L"1", c.content) + L"</p>");
        EXPECT_EQ(record.ReadXml(page.Element()), c.result);
        if (c.result == 0) {
            auto exposure = std::dynamic_pointer_cast<CAdjustmentLayerExposureSettings>(record.settings);
            ASSERT_NE(exposure, nullptr);
            EXPECT_EQ(exposure->m_nBrightness, -30);
            EXPECT_EQ(exposure->m_nContrast, 7);
        }
    }
}

TEST_F(LumoPageRecordsTest, GuidesAreWrittenReversedAndReadBackInOrder)
{
    // The list goes out last entry first and is read in the order of the file, so one trip turns
    // it round: the guide at 40 was second and comes back first.
    CLumoGuidelinePageProperties written({{9, 1, 250}, {9, 0, 40}});
    ostra::CXMLParser document;
    auto page = std::make_unique<ostra::CXMLNode>(L"LumoPageProperties");
    // Reading guides depends on the page's version as well as the record's; on a version 1 page
    // the record would be passed over and the list would stay empty.
    page->AddAttribute(L"MajorVersion", L"2");
    page->AddChild(written.ToXml());
    document.SetRoot(page.release());
    CLumoGuidelinePageProperties read;
    ASSERT_EQ(read.ReadXml(document.GetRoot()), 0);
    ASSERT_EQ(read.guidelines.size(), 2u);
    // The first field is not stored.
    EXPECT_EQ(read.guidelines[0].field0, 0);
    EXPECT_EQ(read.guidelines[0].h, 0);
    EXPECT_EQ(read.guidelines[0].p, 40);
    EXPECT_EQ(read.guidelines[1].h, 1);
    EXPECT_EQ(read.guidelines[1].p, 250);
}

TEST_F(LumoPageRecordsTest, GuideReadingRules)
{
    // Base64 of the UTF-16LE texts: "2" MgA=, "3" MwA=, "0" MAA=, "7" NwA=, "-1" LQAxAA==,
    // "2147483647" MgAxADQANwA0ADgAMwA2ADQANwA=.
    struct Case {
        const char* what;
        const wchar_t* pageMajor;
        std::wstring values;
        int32_t result;
        std::vector<std::pair<int32_t, int32_t>> hp;
    };
    // Each guide starts from the values of the one before, or from 0 for the first. In the case
    // with a count of 3, entry 1 has neither value and repeats (0, 7), and entry 2 has only H2 and
    // becomes (2, 7). The huge count is limited by the record's children: the count, P0 and H0
    // make 3, so 3 guides result and not two thousand million.
    const std::vector<Case> cases = {
        {"version 1 pages have none", L"1", L"<NumberOfGuidelines>MgA=</NumberOfGuidelines>", 0, {}},
        {"no count", L"2", L"", 0, {}},
        {"count below 1", L"2", L"<NumberOfGuidelines>LQAxAA==</NumberOfGuidelines>", 0, {}},
        {"a missing entry repeats the one before",
         L"2",
         L"<NumberOfGuidelines>MwA=</NumberOfGuidelines><GuidelineNumber_P0>NwA=</GuidelineNumber_P0>"
         L"<GuidelineNumber_H0>MAA=</GuidelineNumber_H0><GuidelineNumber_H2>MgA=</GuidelineNumber_H2>",
         0,
         {{0, 7}, {0, 7}, {2, 7}}},
        {"the first entry missing reads 0", L"2",
         L"<NumberOfGuidelines>MgA=</NumberOfGuidelines><GuidelineNumber_P1>NwA=</GuidelineNumber_P1>", 0,
         {{0, 0}, {0, 7}}},
        {"a huge count is cut to the record's children",
         L"2",
         L"<NumberOfGuidelines>MgAxADQANwA0ADgAMwA2ADQANwA=</NumberOfGuidelines>"
         L"<GuidelineNumber_P0>NwA=</GuidelineNumber_P0><GuidelineNumber_H0>MAA=</GuidelineNumber_H0>",
         0,
         {{0, 7}, {0, 7}, {0, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One guide is there beforehand to tell skipping from clearing: a version 1 page leaves it
        // in place, while a version 2 page without a usable count empties the list.
        CLumoGuidelinePageProperties record({{0, 5, 5}});
        PageText page(std::wstring(L"<LumoPageProperties MajorVersion=\"") + c.pageMajor + L"\">" +
                      Record(L"GuidelinePageProperties", L"2", c.values) + L"</LumoPageProperties>");
        EXPECT_EQ(record.ReadXml(page.Element()), c.result);
        if (std::wstring(c.pageMajor) == L"1") {
            EXPECT_EQ(record.guidelines.size(), 1u) << "nothing read";
            continue;
        }
        ASSERT_EQ(record.guidelines.size(), c.hp.size());
        for (size_t i = 0; i < c.hp.size(); ++i) {
            EXPECT_EQ(record.guidelines[i].h, c.hp[i].first) << i;
            EXPECT_EQ(record.guidelines[i].p, c.hp[i].second) << i;
        }
    }
    // The same rule seen through a whole page: at version 1 the guides record may be missing, the
    // check still gives 0, and the page's record stays in place with an empty list.
    CLumoFileRootPage root;
    PageText withoutGuides(Page(L"RootPage", L"1",
                                Record(L"FlattenedPageProperties", L"1",
                                       L"<ApplicationName /><ApplicationVersion />")));
    EXPECT_EQ(root.CheckVersion(withoutGuides.Element()), 0);
    EXPECT_TRUE(root.FindRecord<CLumoGuidelinePageProperties>()->guidelines.empty());
}

TEST_F(LumoPageRecordsTest, LayerTreeChildrenOfAnyNameAreNodes)
{
    CLumoLayerTreePageProperties empty;
    ostra::CXMLParser document;
    document.SetRoot(empty.ToXml().release());
    CStringW text;
    document.Write(text);
    EXPECT_EQ(text.str(), L"<LayerTreePageProperties MajorVersion=\"1\" MinorVersion=\"0\" />");

    CLumoLayerTreePageProperties record;
    // Only the name Group, in either case, marks a group; Layer and Node are both taken as layers.
    // The last element has no attributes and still becomes a node.
    PageText page(Page(L"RootPage", L"2",
                       Record(L"LayerTreePageProperties", L"1",
                              L"<Layer Name=\"a\" Owner=\"G\" Mode=\"Screen\" Opacity=\"40\" />"
                              L"<GROUP Name=\"G\" /><Node Name=\"n\" Opacity=\"-3\" /><group />")));
    ASSERT_EQ(record.ReadXml(page.Element()), 0);
    ASSERT_EQ(record.nodes.size(), 4u);
    EXPECT_EQ(record.nodes[0].isGroup, 0u);
    EXPECT_EQ(record.nodes[0].owner, L"G");
    EXPECT_EQ(record.nodes[0].mode, L"Screen");
    EXPECT_EQ(record.nodes[0].opacity, 40u);
    EXPECT_EQ(record.nodes[1].isGroup, 1u) << "Group in capitals";
    EXPECT_EQ(record.nodes[1].owner, L"");
    EXPECT_EQ(record.nodes[2].isGroup, 0u) << "any other name is a layer";
    // Opacity is unsigned, so -3 is stored wrapped round; the cast turns it back for the
    // comparison. Nothing limits the value to a range on reading.
    EXPECT_EQ(static_cast<int32_t>(record.nodes[2].opacity), -3);
    EXPECT_EQ(record.nodes[3].isGroup, 1u);
    // The record still holds the four nodes from above, so an empty list shows that a version 0
    // page clears them. The guides record differs here, as it keeps what it held on an old page.
    PageText old(Page(L"RootPage", L"0", L""));
    EXPECT_EQ(record.ReadXml(old.Element()), 0);
    EXPECT_TRUE(record.nodes.empty()) << "version 0 pages have no tree";
}

TEST_F(LumoPageRecordsTest, NamesWithQuotesAndAngleBracketsRoundTripInAttributes)
{
    const std::wstring name = L"A \"quoted\" > group & <more>";
    const LayerTreeNodeRecord node{name, L"own\"er>", L"Mode\"", 1, 77};
    CLumoFileLayerGroupPage written(node, 3);
    const std::wstring text = written.GetXmlString();
    // Quotes and closing angle brackets are written as entities, while the ampersand and the
    // opening bracket stay as typed. Reader and writer have to agree on this, which the comparison
    // with the original name below confirms.
    EXPECT_NE(text.find(L"Name=\"A &quot;quoted&quot; &gt; group & <more&gt;\""), std::wstring::npos) << text.c_str();
    CLumoFileLayerGroupPage read;
    PageText parsed(text);
    ASSERT_EQ(read.CheckVersion(parsed.Element()), 0);
    auto group = read.FindRecord<CLumoLayerGroupPageProperties>();
    EXPECT_EQ(group->name, name);
    EXPECT_EQ(group->owner, L"own\"er>");
    EXPECT_EQ(group->mode, L"Mode\"");
    EXPECT_TRUE(group->isGroup);
    EXPECT_EQ(group->opacity, 77);
    EXPECT_EQ(read.FindRecord<CLumoFileLayerPageProps>()->position, 3);

    // The same node once more through the tree record, which stores names in attributes of its
    // own, so both places that carry a group's name are covered.
    CLumoLayerTreePageProperties tree;
    tree.nodes = {node};
    auto page = std::make_unique<ostra::CXMLNode>(L"LumoPageProperties");
    page->AddAttribute(L"MajorVersion", L"2");
    page->AddChild(tree.ToXml());
    ostra::CXMLParser document;
    document.SetRoot(page.release());
    CStringW out;
    document.Write(out);
    CLumoLayerTreePageProperties back;
    PageText again(out.str());
    ASSERT_EQ(back.ReadXml(again.Element()), 0);
    ASSERT_EQ(back.nodes.size(), 1u);
    EXPECT_EQ(back.nodes[0].name, name);
    EXPECT_EQ(back.nodes[0].owner, L"own\"er>");
}

TEST_F(LumoPageRecordsTest, GroupRecordNeedsItsNodeAndFlattenedRecordBothStrings)
{
    CLumoLayerGroupPageProperties group;
    // The record itself is present with an accepted version, so the 6 comes from its content: the
    // child is not the node the group is read from.
    PageText noNode(Page(L"FileLayerGroupPage", L"1", Record(L"LayerGroupPageProperties", L"1", L"<Other />")));
    EXPECT_EQ(group.ReadXml(noNode.Element()), 6);

    CLumoFileFlattenedPageProps written(L"Kelvane \u00e9\u4e2d", L"");
    auto page = std::make_unique<ostra::CXMLNode>(L"p");
    page->AddChild(written.ToXml());
    ostra::CXMLParser document;
    document.SetRoot(page.release());
    // Starts with other strings so that both must be replaced. The empty version has to overwrite
    // y, and the name checks that characters beyond ASCII survive the trip.
    CLumoFileFlattenedPageProps read(L"x", L"y");
    ASSERT_EQ(read.ReadXml(document.GetRoot()), 0);
    EXPECT_EQ(read.applicationName, L"Kelvane \u00e9\u4e2d");
    EXPECT_EQ(read.applicationVersion, L"");
    // An empty version element is accepted, as the root pages above show; an absent one is not and
    // gives 6.
    PageText oneMissing(L"<p>" + Record(L"FlattenedPageProperties", L"1", L"<ApplicationName>QQA=</ApplicationName>") +
                        L"</p>");
    EXPECT_EQ(read.ReadXml(oneMissing.Element()), 6);
}

}  // namespace
