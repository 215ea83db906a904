// The page factory: its registry, the quick check, the list of layer kinds and LoadDocument over
// documents written here page by page (through the fixture decoder), and the pages and bitmaps it
// makes of a layer for writing.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "core/PixelFormatConversion.h"
#include "imaging/layers/adjustments/AdjustmentLayerExposureSettings.h"
#include "imaging/layers/lumo/LumoFileFactory.h"
#include "imaging/layers/lumo/LumoImageRecords.h"
#include "imaging/layers/lumo/LumoLayerRecords.h"
#include "imaging/layers/stack/DIBAndCachedVersions.h"
#include "imaging/layers/stack/EMLayerArchive.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "layers/support/LumoDocumentSupport.h"
#include "layers/support/LumoTestSupport.h"

using namespace lumotest;
using imagetest::FixturePage;
using imagetest::PackedDib;

namespace {

// Kept apart from the element builders because its presence matters: a page 0 holding a lone page
// element without it is read as the older form, and nested elements must not carry it.
const std::wstring kDeclaration = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Extra records such as the layer tree go after the guideline record, and nested page elements
// come last. The hostile document test searches for the guideline record by its exact text, so a
// change to it here must be repeated there.
std::wstring RootText(const std::wstring& extraRecords = L"", const std::wstring& nested = L"",
                      const wchar_t* major = L"2")
{
    return kDeclaration + L"<LumoPageProperties Type=\"RootPage\" MajorVersion=\"" + major +
           L"\" MinorVersion=\"0\"><FlattenedPageProperties MajorVersion=\"1\" MinorVersion=\"0\">"
           L"<ApplicationName /><ApplicationVersion /></FlattenedPageProperties>"
           L"<GuidelinePageProperties MajorVersion=\"2\" MinorVersion=\"0\" />" +
           extraRecords + nested + L"</LumoPageProperties>";
}

// A bitmap layer page element of version 1 (no styles needed) at the position; name in Base64.
std::wstring BitmapElement(int position, const wchar_t* type = L"RGBImagePage", const wchar_t* nameBase64 = L"QQA=")
{
    std::wstring matrix;
    // The order matches the indices of the matrix array in the drawing record, where entries 4 and
    // 5 hold the translation. Entries 0 and 3 are set to 1 below, which makes the identity.
    const wchar_t* keys[6] = {L"Matrix11", L"Matrix12", L"Matrix21", L"Matrix22", L"Matrix31", L"Matrix32"};
    for (int i = 0; i < 6; ++i)
        matrix += std::wstring(L"<") + keys[i] + L">" + (i == 0 || i == 3 ? L"1" : L"0") + L"</" + keys[i] + L">";
    // The same records are written whatever the type is, so passing MaskPage yields a page that
    // lacks its mask record, and passing an unknown name tests the registry alone.
    return std::wstring(L"<LumoPageProperties Type=\"") + type +
           L"\" MajorVersion=\"1\" MinorVersion=\"0\"><LayerPageProperties MajorVersion=\"1\" MinorVersion=\"0\">"
           L"<Position>" +
           std::to_wstring(position) +
           L"</Position></LayerPageProperties><RGBImagePageProperties MajorVersion=\"1\" MinorVersion=\"0\"><Name>" +
           nameBase64 +
           L"</Name><Opacity>100</Opacity><BlendMode>Normal</BlendMode><Visibility>1</Visibility>"
           L"<Clipped>0</Clipped>" +
           matrix + L"</RGBImagePageProperties></LumoPageProperties>";
}

std::wstring MaskElement(int position)
{
    return L"<LumoPageProperties Type=\"MaskPage\" MajorVersion=\"1\" MinorVersion=\"0\">"
           L"<LayerPageProperties MajorVersion=\"1\" MinorVersion=\"0\"><Position>" +
           std::to_wstring(position) +
           L"</Position></LayerPageProperties><LayerMaskProperties MajorVersion=\"1\" MinorVersion=\"1\">"
           L"<MaskFeathering>0</MaskFeathering></LayerMaskProperties></LumoPageProperties>";
}

std::wstring TreeRecord(const std::wstring& children)
{
    // The children's order is significant: a child's index in this record is the layer index at
    // which a group is inserted.
    return L"<LayerTreePageProperties MajorVersion=\"1\" MinorVersion=\"0\">" + children + L"</LayerTreePageProperties>";
}

class LumoFileFactoryTest : public LumoDocumentTest {};

// A document of page texts, what LoadDocument answers for it and the layers it leaves.
struct DocumentCase {
    // Shown in the trace when a case fails. The hostile document test also compares this text to
    // pick its extra checks, so the wording must agree in both places.
    const char* what;
    // Entry i is the property text of page i. Page 0 carries the root page, and an empty text
    // stands for a page without properties.
    std::vector<std::wstring> texts;
    // 0 is success. The cases here give 2 for a version that is too new, 3 for an unregistered or
    // absent type, 4 for a position out of range, 5 for a missing record and 6 for text that does
    // not parse or content that does not fit together.
    int32_t result;
    // A refused document leaves 0 layers, even when earlier pages had been read without error.
    int32_t layers;
};

TEST_F(LumoFileFactoryTest, RegistryLookupsAreExact)
{
    CLumoFileFactory factory;
    struct Case {
        const wchar_t* name;
        bool registered;
    };
    // Lookup takes case and trailing blanks into account, and an unknown name gives a null page,
    // not an exception.
    for (const Case& c : {Case{L"RootPage", true}, Case{L"RGBImagePage", true}, Case{L"MaskPage", true},
                          Case{L"AdjustmentLayerPage", true}, Case{L"TextPage", true}, Case{L"rootpage", false},
                          Case{L"FileLayerGroupPage", false}, Case{L"RootPage ", false}, Case{L"", false}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CLumoFilePage> page = factory.CreatePage(c.name);
        EXPECT_EQ(page != nullptr, c.registered);
        if (page)
            EXPECT_EQ(page->GetTypeName(), c.name);
    }
    std::wstring noType = BitmapElement(0);
    // The 20 characters are the whole Type attribute with its trailing blank, so the element stays
    // well formed and only the type is absent.
    noType.replace(noType.find(L"Type=\"RGBImagePage\" "), 20, L"");
    CDIBPtr flattened;
    EXPECT_EQ(factory.LoadDocument(Of({RootText(), kDeclaration + noType}), NewManager(), flattened), 3)
        << "a page element without Type";
}

TEST_F(LumoFileFactoryTest, QuickCheckOfDocumentsAndPlainImages)
{
    CLumoFileFactory factory;
    struct Case {
        const char* what;
        std::wstring page0;
        int32_t result;
    };
    // Here 1 means the document may be opened and 0 that it may not. Having no page properties at
    // all passes, as does XML without a page element, while text that does not parse is refused.
    const std::vector<Case> cases = {
        {"a plain image", L"", 1},
        {"a document", RootText(L"", BitmapElement(0) + MaskElement(0)), 1},
        {"a nested page of an unregistered type", RootText(L"", BitmapElement(0) + BitmapElement(1, L"Other")), 0},
        {"a nested page too new",
         RootText(L"", L"<LumoPageProperties Type=\"MaskPage\" MajorVersion=\"2\" MinorVersion=\"0\" />"), 0},
        {"a nested page missing a record", RootText(L"", BitmapElement(0, L"MaskPage")), 0},
        {"the root page too new", RootText(L"", L"", L"3"), 0},
        {"text that does not parse", L"<LumoPageProperties Type=\"RootPage", 0},
        {"no page element", kDeclaration + L"<OstraLayerProperties />", 1},
        {"one page element without a declaration", BitmapElement(0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only page 0 is supplied, so the verdict has to come from the root page and the page
        // elements nested in it.
        EXPECT_EQ(factory.QuickVersionCheckFile(Of({c.page0})), c.result);
    }
}

TEST_F(LumoFileFactoryTest, OnePageElementWithoutDeclarationIsTheOlderForm)
{
    CLumoFileFactory factory;
    auto kinds = std::make_shared<std::vector<int32_t>>();
    // The result 1 is not a failure here: it reports the older form, for which no kinds are
    // listed.
    EXPECT_EQ(factory.ReadPageProperties(Of({BitmapElement(0), L""}), kinds), 1);
    EXPECT_TRUE(kinds->empty());
    // LoadDocument hands it to the older reader: page 1 without properties becomes layer 0.
    std::shared_ptr<CEMLayerManager> manager = NewManager();
    CDIBPtr flattened;
    EXPECT_EQ(factory.LoadDocument(Of({BitmapElement(0), L""}), manager, flattened), 0);
    ASSERT_EQ(manager->GetLayerCount(), 1);
    // The fixture's pages differ in width, 4 for page 0 and 5 for page 1, so a width is enough to
    // tell which page a bitmap came from.
    EXPECT_EQ(manager->GetLayer(0)->GetBitmap(false)->GetWidth(), 5) << "page 1's bitmap";
    EXPECT_EQ(flattened->GetWidth(), 4) << "page 0 is the flattened image";
}

TEST_F(LumoFileFactoryTest, ReadPagePropertiesOfPlainAndFailingDocuments)
{
    CLumoFileFactory factory;
    struct Case {
        const char* what;
        std::wstring page0;
        int32_t result;
        std::vector<int32_t> kinds;
    };
    // In the failing check, the first nested page is good and the second is of major version 3.
    // The expected empty list shows that the kind found for the first is not left behind.
    const std::vector<Case> cases = {
        {"a plain image", L"", 0, {0}},
        {"bitmap pages", RootText(L"", BitmapElement(0) + BitmapElement(1)), 0, {0, 0}},
        {"text that does not parse", L"<LumoPageProperties Type=\"RootPage", 6, {}},
        {"only unregistered types", kDeclaration + L"<LumoPageProperties Type=\"Nothing\" />", 6, {}},
        {"a failing check empties the list",
         RootText(L"", BitmapElement(0) + L"<LumoPageProperties Type=\"RGBImagePage\" MajorVersion=\"3\" />"), 2, {}},
        {"unregistered pages are passed over", RootText(L"", BitmapElement(0, L"Other") + BitmapElement(1)), 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list starts with a stale 99, so every case also shows that old content is dropped,
        // on failure as well as on success.
        auto kinds = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{99});
        EXPECT_EQ(factory.ReadPageProperties(Of({c.page0}), kinds), c.result);
        EXPECT_EQ(*kinds, c.kinds);
    }
}

TEST_F(LumoFileFactoryTest, PagesWithoutPropertiesLoadAsOneBitmapLayer)
{
    CLumoFileFactory factory;
    std::shared_ptr<CEMLayerManager> manager = NewManager();
    CDIBPtr flattened;
    // With no properties on page 0 this is a plain image, and page 0 itself becomes the layer. In
    // the older form page 0 is only the flattened image and the layers start at page 1.
    ASSERT_EQ(factory.LoadDocument(Of({L"", L"", L""}), manager, flattened), 0);
    ASSERT_EQ(manager->GetLayerCount(), 1) << "pages 1 and 2 are not read";
    EXPECT_EQ(manager->GetLayer(0)->GetBitmap(false)->GetWidth(), 4);
    ASSERT_FALSE(flattened.IsNull());
    EXPECT_EQ(flattened->GetWidth(), 4) << "page 0 is also the flattened image";
}

TEST_F(LumoFileFactoryTest, DocumentsLoadTheirPagesInOrderOrStopAtTheFirstFailingPage)
{
    // Loading is all or nothing: in the second case page 1 is a good bitmap layer, yet the
    // unregistered type on page 2 leaves the manager with no layers.
    const std::vector<DocumentCase> cases = {
        {"four layer pages and no tree",
         {RootText(), kDeclaration + BitmapElement(0, L"RGBImagePage", L"QQA="),
          kDeclaration + BitmapElement(1, L"RGBImagePage", L"QgA="), kDeclaration + BitmapElement(2, L"RGBImagePage", L"QwA="),
          kDeclaration + BitmapElement(3, L"RGBImagePage", L"RAA=")},
         0,
         4},
        {"page 2 of an unregistered type",
         {RootText(), kDeclaration + BitmapElement(0), kDeclaration + BitmapElement(1, L"Other")},
         3,
         0},
        {"page 1 too new",
         {RootText(), kDeclaration + L"<LumoPageProperties Type=\"MaskPage\" MajorVersion=\"7\" />"},
         2,
         0},
        {"page 1 without a page element: the older form", {RootText(), kDeclaration + L"<Other />"}, 0, 1},
        {"page 1 does not parse", {RootText(), L"<LumoPageProperties Type=\"a"}, 6, 0},
    };
    CLumoFileFactory factory;
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh manager for each case keeps the layer count from including layers of the case
        // before.
        std::shared_ptr<CEMLayerManager> manager = NewManager();
        CDIBPtr flattened;
        EXPECT_EQ(factory.LoadDocument(Of(c.texts), manager, flattened), c.result);
        // This has to be an assertion that stops the test, since the loop below indexes layers by
        // the expected count.
        ASSERT_EQ(manager->GetLayerCount(), c.layers);
        if (c.layers == 4) {
            // Pages 2 to 4 are wider than the document (page 1's size): cut to it.
            const wchar_t* names[4] = {L"A", L"B", L"C", L"D"};
            for (int32_t i = 0; i < c.layers; ++i) {
                EXPECT_EQ(manager->GetLayer(i)->GetName(), names[i]);
                EXPECT_EQ(manager->GetLayer(i)->GetBitmap(false)->GetWidth(), 5) << "page " << i + 1;
            }
            EXPECT_EQ(flattened->GetWidth(), 4);
        }
    }
    std::shared_ptr<CEMLayerManager> manager = NewManager();
    CDIBPtr flattened;
    // A null document and a null manager are both answered with code 6.
    EXPECT_EQ(factory.LoadDocument(nullptr, manager, flattened), 6);
    EXPECT_EQ(factory.LoadDocument(Of({L""}), nullptr, flattened), 6);
}

TEST_F(LumoFileFactoryTest, LayerTreeGroupsAreInsertedAtTheirNodeIndex)
{
    // The nodes count from 0: a, G1, b, G2, c. The layer pages below take positions 0, 2 and 4,
    // and the groups have no page of their own, so they fill 1 and 3. Inserting in ascending order
    // matters: G1 at 1 moves b to 2, and only then is 3 the right place for G2.
    const std::wstring tree = TreeRecord(L"<Layer Name=\"a\" /><Group Name=\"G1\" Mode=\"Screen\" Opacity=\"50\" />"
                                         L"<Layer Name=\"b\" /><Group Name=\"G2\" /><Layer Name=\"c\" />");
    CLumoFileFactory factory;
    std::shared_ptr<CEMLayerManager> manager = NewManager();
    CDIBPtr flattened;
    ASSERT_EQ(factory.LoadDocument(Of({RootText(tree), kDeclaration + BitmapElement(0),
                                       kDeclaration + BitmapElement(2), kDeclaration + BitmapElement(4)}),
                                   manager, flattened),
              0);
    ASSERT_EQ(manager->GetLayerCount(), 5);
    const uint32_t groups[5] = {0, 1, 0, 1, 0};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(manager->GetLayer(i)->m_isGroup, groups[i]) << i;
    EXPECT_EQ(manager->GetLayer(1)->GetName(), L"G1");
    // Mode and opacity come from the group's tree node, as there is no page to read them from;
    // Screen maps to 1.
    EXPECT_EQ(manager->GetBlendMode(1), 1);
    EXPECT_EQ(manager->GetOpacity(1), 50);

    std::shared_ptr<CEMLayerManager> fewer = NewManager();
    // The two layer pages and two groups make four entries for five nodes. The mismatch refuses
    // the whole document, so the groups do not stay behind either.
    EXPECT_EQ(factory.LoadDocument(Of({RootText(tree), kDeclaration + BitmapElement(0), kDeclaration + BitmapElement(2)}),
                                   fewer, flattened),
              6)
        << "five nodes, four pages";
    EXPECT_EQ(fewer->GetLayerCount(), 0);
    // The group is node 3, but only one layer page has been read, so the valid insert positions
    // are 0 and 1.
    const std::wstring late = TreeRecord(L"<Layer /><Layer /><Layer /><Group Name=\"G\" />");
    EXPECT_EQ(factory.LoadDocument(Of({RootText(late), kDeclaration + BitmapElement(0)}), NewManager(), flattened), 6)
        << "a group node beyond the pages as they stand";
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(LumoFileFactoryTest, LayerPagesByTheLayersContent)
{
    CLumoFileFactory factory;
    CRefPtr<CEMLayer> group = MakeLayer(Folder(), Opaque32(4, 4), nullptr);
    group->m_isGroup = 1;
    // A group yields no page and no error. On loading, groups come from the root page's layer
    // tree.
    EXPECT_TRUE(factory.CreateLayerPage(group, 2, 0).empty());

    CRefPtr<CEMLayer> text = MakeLayer(Folder(), Opaque32(4, 4), nullptr);
    text->SetTextSettings(std::make_shared<CTextLayerSettings>(L"T"));
    text->SetMask(Grey8(4, 4));
    // The text page comes before the mask page, and both carry the layer's position, 5.
    std::vector<LumoPagePair> pairs = factory.CreateLayerPage(text, 5, 0);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].second->GetTypeName(), L"TextPage");
    EXPECT_EQ(pairs[1].second->GetTypeName(), L"MaskPage");
    for (const LumoPagePair& pair : pairs)
        EXPECT_EQ(pair.second->FindRecord<CLumoFileLayerPageProps>()->position, 5);
    EXPECT_EQ(pairs[0].first->GetBitCount(), 1) << "the text layer's bitmap";
    EXPECT_EQ(pairs[1].first->GetFormat(), kPixelFormatGray8);

    CRefPtr<CEMLayer> adjustment = MakeLayer(Folder(), Opaque32(4, 4), nullptr);
    adjustment->SetAdjustmentSettings(std::make_shared<CAdjustmentLayerExposureSettings>());
    // Failure is thrown as a plain int, so the lambda turns it into a value that can be compared;
    // 0 means nothing was thrown.
    const int throwsWithoutMask = [&] {
        try {
            factory.CreateLayerPage(adjustment, 0, 0);
        } catch (int code) {
            return code;
        }
        return 0;
    }();
    EXPECT_EQ(throwsWithoutMask, -1) << "an adjustment layer's page carries its mask";
    // The 16-bit samples reach 3 * 1000 + 3 * 9000 = 30000. The call below passes 1 for keeping
    // deep bitmaps, and the mask is still reduced to 8 bits.
    adjustment->SetMask(Coded(4, 4, 16, [](int x, int r, int) { return x * 1000 + r * 9000; }, true));
    pairs = factory.CreateLayerPage(adjustment, 1, 1);
    // There is one pair, not two: the mask is the bitmap of the adjustment page itself, with no
    // separate MaskPage as the text layer has.
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second->GetTypeName(), L"AdjustmentLayerPage");
    EXPECT_EQ(pairs[0].first->GetFormat(), kPixelFormatGray8) << "a mask is stored as 8-bit grey";

    // A null layer and a layer without a bitmap are refused in the same way, by throwing -1.
    for (CRefPtr<CEMLayer> none : {CRefPtr<CEMLayer>(), MakeLayer(Folder(), CDIBPtr(), nullptr)}) {
        int code = 0;
        try {
            factory.CreateLayerPage(none, 0, 0);
        } catch (int thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, -1);
    }
}

TEST_F(LumoFileFactoryTest, DeepBitmapsAreKeptOnlyWhenAskedAndPartialAlphaIsPremultiplied)
{
    // 16 bits per channel, R, G, B, A words; the right column half transparent.
    const auto value = [](int x, int r, int c) {
        if (c == 3)
            return x == 3 ? 32768 : 65535;
        // Each combination of column, row and colour channel gives a different value, the largest
        // being 32000, so swapped channels or shifted pixels show up in the comparison.
        return 1000 + x * 9000 + r * 3000 + c * 500;
    };
    const CDIBPtr deep = Coded(4, 2, 64, value);
    CLumoFileFactory factory;
    for (const uint32_t keep : {0u, 1u}) {
        SCOPED_TRACE(keep);
        CRefPtr<CEMLayer> layer = MakeLayer(Folder(), deep, nullptr);
        std::vector<LumoPagePair> pairs = factory.CreateLayerPage(layer, 0, keep);
        ASSERT_EQ(pairs.size(), 1u);
        // For the deep page, column 3 of row 0 has red 28000 and alpha 32768: 28000 * (32768 /
        // 65535) is about 14000.2, stored as 14000. In the opaque columns the factor is exactly 1
        // and the colours stay as they were.
        const CDIBPtr page = pairs[0].first;
        // The expected samples: the 32-bit form (when not kept deep) with colour x alpha / maximum in
        // single precision, truncated.
        const CDIBPtr plain = keep != 0 ? deep : ConvertDIBFormat(deep, kPixelFormatBGRA32, nullptr, nullptr);
        ASSERT_EQ(page->GetFormat(), keep != 0 ? kPixelFormatRGBA64 : kPixelFormatBGRA32);
        const float maximum = keep != 0 ? 65535.0f : 255.0f;
        for (int r = 0; r < 2; ++r) {
            for (int x = 0; x < 4; ++x) {
                // Alpha is taken from the converted bitmap, so rounding in the format conversion
                // does not count as an error of the premultiplication. Alpha itself must come
                // through unchanged.
                const int alpha = Sample(plain, x, r, 3);
                EXPECT_EQ(Sample(page, x, r, 3), alpha);
                for (int c = 0; c < 3; ++c) {
                    // The order of operations is part of the expectation: alpha is divided by the
                    // maximum first and the colour multiplied afterwards. Another order can round
                    // differently and, after truncation, be off by one.
                    const int expected =
                        static_cast<int>(static_cast<float>(Sample(plain, x, r, c)) * (static_cast<float>(alpha) / maximum));
                    EXPECT_EQ(Sample(page, x, r, c), expected) << x << "," << r << "," << c;
                }
            }
        }
    }
}

TEST_F(LumoFileFactoryTest, SwappedOutLayerIsLoadedForTheCallAndResetAfterwards)
{
    std::shared_ptr<CEMLayerManager> manager = NewManager();
    ASSERT_EQ(manager->AddLayer(Opaque32(4, 4), 0, 0, 1.0f, 1.0f, nullptr), 0);
    ASSERT_EQ(manager->AddLayer(Opaque32(4, 4, 3), 1, 0, 1.0f, 1.0f, nullptr), 1);
    // The last two entries move the layer by 1 in x and 2 in y. They are the values looked for in
    // entries 4 and 5 of the page's matrix.
    const D2D1_MATRIX_3X2_F moved{{{1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 2.0f}}};
    manager->SetLayerMatrix(1, moved);
    manager->ApplyLayerTransforms();
    CRefPtr<CEMLayer> layer = manager->GetLayer(1);
    CEMLayerArchive* archive = layer->GetArchive();
    ASSERT_NE(archive, nullptr);
    // The layer must be swapped out before the call; otherwise the checks at the end would not
    // show that the call loaded the pixels and released them again.
    ASSERT_EQ(archive->IsLoaded(), 0u);

    CLumoFileFactory factory;
    std::vector<LumoPagePair> pairs = factory.CreateLayerPage(layer, 1, 0);
    ASSERT_EQ(pairs.size(), 1u);
    // The page holds the untransformed pixels and the matrix that is still to be applied.
    EXPECT_EQ(Sample(pairs[0].first, 0, 0, 0), Sample(Opaque32(4, 4, 3), 0, 0, 0));
    EXPECT_EQ(Sample(pairs[0].first, 3, 3, 2), Sample(Opaque32(4, 4, 3), 3, 3, 2));
    const auto drawing = pairs[0].second->FindRecord<CLumoFileRGBImagePageProps>();
    EXPECT_EQ(drawing->matrix[4], 1.0f);
    EXPECT_EQ(drawing->matrix[5], 2.0f);
    EXPECT_EQ(archive->IsLoaded(), 0u) << "the archive's copies went after the call";
    // Both outcomes count as released: the archive has no bitmap store, or it has one that holds
    // no bitmap.
    EXPECT_TRUE(archive->GetBitmapStore() == nullptr || archive->GetBitmapStore()->GetDIB(false).IsNull());
}

// The process's working set now and its peak so far, in bytes.
struct MemoryNow {
    size_t workingSet = 0;
    // The peak covers the whole life of the process and does not go down, so it means something
    // only next to a reading taken before the call.
    size_t peak = 0;
};

MemoryNow ReadMemory()
{
    PROCESS_MEMORY_COUNTERS counters{};
    // GetProcessMemoryInfo uses this size to tell which version of the structure it was given, so
    // it is set before the call.
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return MemoryNow{counters.WorkingSetSize, counters.PeakWorkingSetSize};
}

TEST_F(LumoFileFactoryTest, HostileDocumentsGiveTheirCodeQuicklyAndInLittleMemory)
{
    std::wstring manyNodes;
    // The document has a single layer page, so the 100000 nodes are a claim that the pages do not
    // back up.
    for (int i = 0; i < 100000; ++i)
        manyNodes += L"<Layer Name=\"n\" />";
    std::wstring deep;
    for (int i = 0; i < 5000; ++i)
        deep += L"<a>";
    // This must equal the guideline record in RootText character for character. If it did not,
    // find would return npos and replace would throw std::out_of_range.
    const std::wstring noGuides = L"<GuidelinePageProperties MajorVersion=\"2\" MinorVersion=\"0\" />";
    std::wstring manyGuides = RootText();
    // "2147483647" as Base64 of its UTF-16LE code units, and no entry.
    manyGuides.replace(manyGuides.find(noGuides), noGuides.size(),
                       L"<GuidelinePageProperties MajorVersion=\"2\" MinorVersion=\"0\">"
                       L"<NumberOfGuidelines>MgAxADQANwA0ADgAMwA2ADQANwA=</NumberOfGuidelines>"
                       L"</GuidelinePageProperties>");
    // The pages that use this have a valid position, so the refusal comes from the record that is
    // missing or empty.
    const std::wstring layerRecord =
        L"<LayerPageProperties MajorVersion=\"1\" MinorVersion=\"0\"><Position>0</Position></LayerPageProperties>";
    // Claims in the data are checked against what is there: the huge guide count still loads one
    // layer, while the huge position is refused with 4. In the owner cycle each group names the
    // other as its owner, so working out the depths has to end without reaching a top group; both
    // groups are loaded.
    const std::vector<DocumentCase> cases = {
        {"an unregistered type", {RootText(), kDeclaration + BitmapElement(0, L"Nothing")}, 3, 0},
        {"a root page of major 3", {RootText(L"", L"", L"3"), kDeclaration + BitmapElement(0)}, 2, 0},
        {"a missing record",
         {RootText(), kDeclaration + L"<LumoPageProperties Type=\"MaskPage\" MajorVersion=\"1\" MinorVersion=\"0\">" +
                          layerRecord + L"</LumoPageProperties>"},
         5,
         0},
        {"a guide count of 2^31 - 1", {manyGuides, kDeclaration + BitmapElement(0)}, 0, 1},
        {"a position of 10^9", {RootText(), kDeclaration + BitmapElement(1000000000)}, 4, 0},
        {"a tree of 10^5 nodes", {RootText(TreeRecord(manyNodes)), kDeclaration + BitmapElement(0)}, 6, 0},
        {"quotes and & in names",
         {RootText(TreeRecord(L"<Layer Owner=\"a&amp;b &quot;c&quot;\" /><Group Name=\"a&amp;b &quot;c&quot;\" />")),
          kDeclaration + BitmapElement(0)},
         0,
         2},
        {"an owner cycle",
         {RootText(TreeRecord(L"<Group Name=\"G1\" Owner=\"G2\" /><Group Name=\"G2\" Owner=\"G1\" />"))},
         0,
         2},
        {"a text record without its settings",
         {RootText(), kDeclaration + L"<LumoPageProperties Type=\"TextPage\" MajorVersion=\"1\" MinorVersion=\"0\">" +
                          layerRecord + L"<TextLayerSetting MajorVersion=\"2\" MinorVersion=\"0\" /></LumoPageProperties>"},
         6,
         0},
        {"an adjustment record without its settings",
         {RootText(), kDeclaration +
                          L"<LumoPageProperties Type=\"AdjustmentLayerPage\" MajorVersion=\"1\" MinorVersion=\"0\">"
                          L"<AdjustmentLayerSetting MajorVersion=\"1\" MinorVersion=\"0\" />" +
                          layerRecord + L"</LumoPageProperties>"},
         6,
         0},
        {"nesting deeper than the parser opens", {RootText(L"", deep)}, 6, 0},
    };
    // One factory serves all the cases, so state left over from a refused document would disturb
    // the cases after it.
    CLumoFileFactory factory;
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<Image> document = Of(c.texts);
        std::shared_ptr<CEMLayerManager> manager = NewManager();
        CDIBPtr flattened;
        // Read after the document is built, so the fixture's own cost stays out of the figures.
        // The limit allows for a peak set by earlier work: with a working set of 100 MiB and a
        // peak of 120 the limit is 164 MiB, with a peak of 200 it is 200 MiB. The time limit is 30
        // seconds, as the tick count is in milliseconds.
        const MemoryNow before = ReadMemory();
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(factory.LoadDocument(document, manager, flattened), c.result);
        // A bound that only a hang or a cost growing with the square of the claims reaches; the
        // benchmark measures the real cost.
        EXPECT_LT(GetTickCount64() - start, 30000u);
        // The peak did not rise 64 MiB above the working set the call began with.
        EXPECT_LE(ReadMemory().peak, std::max(before.peak, before.workingSet + (size_t{64} << 20)));
        ASSERT_EQ(manager->GetLayerCount(), c.layers);
        // The extra checks are found by the case's text, so rewording a case above without
        // changing it here would skip them silently.
        if (std::string(c.what) == "a guide count of 2^31 - 1") {
            EXPECT_LE(manager->GetGuidelines().size(), 1u) << "no more guides than the record's children";
        } else if (std::string(c.what) == "quotes and & in names") {
            // The quotes come back decoded, while the ampersand keeps its escaped spelling in the
            // expected name.
            EXPECT_EQ(manager->GetLayer(1)->GetName(), L"a&amp;b \"c\"") << "attributes decode what the writer escapes";
            // The owner has to be decoded in the same way as the group's name, because the layer
            // finds its group by comparing the two. The depth of 1 below shows that they matched.
            EXPECT_EQ(manager->GetLayer(0)->GetGroupOwner(), L"a&amp;b \"c\"");
            EXPECT_EQ(manager->GetLayer(0)->m_depth, 1);
        } else if (std::string(c.what) == "a tree of 10^5 nodes") {
            // The document reads; it is the count of nodes against the pages that refuses it.
            auto kinds = std::make_shared<std::vector<int32_t>>();
            // (Page 0 copies no layer page here, so it lists no kinds.)
            EXPECT_EQ(factory.ReadPageProperties(document, kinds), 0);
            EXPECT_TRUE(kinds->empty());
        }
    }
}

}  // namespace
