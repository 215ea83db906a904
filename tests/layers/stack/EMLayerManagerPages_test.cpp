// The layer stack made from the pages of a layered document: guides, layers of each page kind with
// their drawing values, settings, styles and masks, the refusals, oversize pages, and the group
// membership the root page's layer tree gives, with the tree's guards against hostile owners.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "core/support/DebugCapture.h"
#include "imaging/layers/adjustments/AdjustmentLayerExposureSettings.h"
#include "imaging/layers/lumo/LumoImageRecords.h"
#include "imaging/layers/lumo/LumoLayerRecords.h"
#include "imaging/layers/lumo/LumoPageTypes.h"
#include "imaging/layers/stack/CameraSettings.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "layers/support/LumoTestSupport.h"

using namespace lumotest;

namespace {

using Pages = std::vector<LumoPagePair>;

template <class Page>
std::unique_ptr<Page> At(std::unique_ptr<Page> page, int32_t position)
{
    page->template FindRecord<CLumoFileLayerPageProps>()->position = position;
    return page;
}

// A bitmap layer page at the position with the given name (other values at their defaults).
LumoPagePair BitmapPage(int32_t position, const std::wstring& name, CDIBPtr bitmap)
{
    auto page = At(MakeRGBImagePage(), position);
    page->FindRecord<CLumoFileRGBImagePageProps>()->name = name;
    return {std::move(bitmap), std::move(page)};
}

LumoPagePair GroupPage(int32_t position, const std::wstring& name, const std::wstring& mode, int32_t opacity)
{
    return {CDIBPtr(), MakeLayerGroupPage(LayerTreeNodeRecord{name, L"", mode, 1, static_cast<uint32_t>(opacity)},
                                          static_cast<uint32_t>(position))};
}

std::unique_ptr<CLumoFilePage> RootWithTree(std::vector<LayerTreeNodeRecord> nodes, std::vector<Guideline> guides = {})
{
    auto root = std::make_unique<CLumoFileRootPage>();
    root->FindRecord<CLumoLayerTreePageProperties>()->nodes = std::move(nodes);
    root->FindRecord<CLumoGuidelinePageProperties>()->guidelines = std::move(guides);
    return root;
}

class LayerManagerPagesTest : public LumoLayerTest {
protected:
    std::shared_ptr<CEMLayerManager> Make() { return std::make_shared<CEMLayerManager>(Folder(), kPixelFormatBGRA32, 0); }
    template <class... Pair>
    static Pages Of(Pair&&... pairs)
    {
        Pages list;
        (list.push_back(std::move(pairs)), ...);
        return list;
    }
    static std::vector<std::wstring> Names(CEMLayerManager& manager)
    {
        std::vector<std::wstring> names;
        for (int32_t i = 0; i < manager.GetLayerCount(); ++i)
            names.push_back(manager.GetLayer(i)->GetName());
        return names;
    }
};

TEST_F(LayerManagerPagesTest, NoPagesAndNoRootEmptiesTheGuidesAndLoads)
{
    auto manager = Make();
    auto guides = std::make_unique<CLumoFileRootPage>(L"", L"", std::vector<Guideline>{{0, 1, 2}});
    ASSERT_EQ(manager->LoadFromPages(std::move(guides), {}), 1u);
    ASSERT_EQ(manager->GetGuidelines().size(), 1u);
    auto withoutGuides = std::make_unique<CLumoFileMaskPage>();  // a root page would hold the record
    EXPECT_EQ(manager->LoadFromPages(std::move(withoutGuides), {}), 1u);
    EXPECT_EQ(manager->GetGuidelines().size(), 1u) << "a root page without guides keeps them";
    EXPECT_EQ(manager->LoadFromPages(nullptr, {}), 1u);
    EXPECT_TRUE(manager->GetGuidelines().empty());
    EXPECT_EQ(manager->GetLayerCount(), 0);
}

TEST_F(LayerManagerPagesTest, DrawingValuesCameraAndStylesReachTheLayer)
{
    auto manager = Make();
    LumoPagePair pair = BitmapPage(0, L"Photo", Opaque32(4, 4));
    auto& drawing = *pair.second->FindRecord<CLumoFileRGBImagePageProps>();
    drawing.opacity = 35;
    drawing.blendMode = L"Overlay";
    drawing.visibility = 3;
    drawing.clipped = 1;
    drawing.cameraModel = L"Model";
    drawing.cameraMake = L"Make";
    drawing.isoValue = 400;
    auto& styles = *pair.second->FindRecord<CLumoFileLayerStyleProperties>();
    styles.values[2].integer = 1;  // FX_SHADOW_ACTIVE
    ASSERT_EQ(std::wstring(CLumoFileLayerStyleProperties::KeyAt(2)), L"FX_SHADOW_ACTIVE");
    ASSERT_EQ(manager->LoadFromPages(nullptr, Of(std::move(pair))), 1u);

    ASSERT_EQ(manager->GetLayerCount(), 1);
    EXPECT_EQ(manager->GetLayer(0)->GetName(), L"Photo");
    EXPECT_EQ(manager->GetOpacity(0), 35);
    EXPECT_EQ(manager->GetBlendMode(0), 5);
    EXPECT_EQ(manager->IsVisible(0), 3u);
    EXPECT_EQ(manager->IsClipped(0), 1u);
    std::shared_ptr<CameraSettings> camera = manager->GetLayer(0)->GetCameraSettings();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(std::wstring(camera->cameraMake.GetString()), L"Make");
    EXPECT_EQ(camera->isoValue, 400u);
    EXPECT_EQ(StyleAt<CLayerEffectDropShadow>(*manager->GetEffectStack(0)).active, 1);
}

TEST_F(LayerManagerPagesTest, RefusedPagesKeepTheLayersAddedBefore)
{
    struct Case {
        const char* what;
        int32_t position;
        bool layerRecord;
    };
    for (const Case& c : {Case{"negative position", -1, true}, Case{"a position past the stack", 2, true},
                          Case{"a very large position", 1000000000, true}, Case{"no layer-page record", 0, false}}) {
        SCOPED_TRACE(c.what);
        auto manager = Make();
        Pages pages = Of(BitmapPage(0, L"first", Opaque32(4, 4)));
        if (c.layerRecord) {
            pages.push_back(BitmapPage(c.position, L"second", Opaque32(4, 4, 3)));
        } else {
            auto root = std::make_unique<CLumoFileRootPage>();  // no layer-page record
            pages.emplace_back(Opaque32(4, 4), std::move(root));
        }
        pages.push_back(BitmapPage(1, L"third", Opaque32(4, 4, 5)));
        EXPECT_EQ(manager->LoadFromPages(nullptr, std::move(pages)), 0u);
        EXPECT_EQ(Names(*manager), std::vector<std::wstring>{L"first"});
    }
}

TEST_F(LayerManagerPagesTest, SettingsPagesGetACanvasOfThePageImagesSize)
{
    auto manager = Make();
    Pages pages = Of(BitmapPage(0, L"base", Opaque32(6, 5)));
    auto adjustment = At(std::make_unique<CLumoFileAdjustmentLayerPage>(), 1);
    auto exposure = std::make_shared<CAdjustmentLayerExposureSettings>();
    exposure->m_nBrightness = 12;
    adjustment->FindRecord<CLumoFileAdjustmentPageProperties>()->settings = exposure;
    adjustment->FindRecord<CLumoFileMaskPageProps>()->maskFeathering = 4;
    adjustment->FindRecord<CLumoFileMaskPageProps>()->maskToggle = 0;
    adjustment->FindRecord<CLumoFileRGBImagePageProps>()->name = L"exposure";
    pages.emplace_back(Grey8(6, 5), std::move(adjustment));
    auto text = At(std::make_unique<CLumoFileTextPage>(), 2);
    auto settings = std::make_shared<CTextLayerSettings>(L"Title");
    text->FindRecord<CLumoFileTextPageProperties>()->settings = settings;
    pages.emplace_back(Opaque32(6, 5), std::move(text));
    ASSERT_EQ(manager->LoadFromPages(nullptr, std::move(pages)), 1u);

    ASSERT_EQ(manager->GetLayerCount(), 3);
    EXPECT_EQ(manager->GetLayer(1)->GetAdjustmentSettings(), exposure);
    const CDIBPtr placeholder = manager->GetLayer(1)->GetBitmap(false);
    ASSERT_FALSE(placeholder.IsNull());
    EXPECT_EQ(placeholder->GetBitCount(), 1);
    EXPECT_EQ(placeholder->GetWidth(), 6);
    EXPECT_EQ(placeholder->GetHeight(), 5);
    EXPECT_EQ(manager->GetLayer(1)->GetName(), L"exposure");
    ASSERT_TRUE(manager->HasLayerMask(1)) << "the adjustment page's image is its mask";
    EXPECT_EQ(manager->GetMaskFeathering(1), 4);
    EXPECT_EQ(manager->GetMaskToggle(1), 0u);
    EXPECT_EQ(Sample(manager->GetLayer(1)->GetMask(), 3, 2, 0), Sample(Grey8(6, 5), 3, 2, 0));
    EXPECT_EQ(manager->GetTextSettings(2), settings);
    EXPECT_EQ(manager->GetLayer(2)->GetBitmap(false)->GetBitCount(), 1);

    // An adjustment page without an image cannot be given a canvas: refused.
    auto refusing = Make();
    auto empty = At(std::make_unique<CLumoFileAdjustmentLayerPage>(), 0);
    empty->FindRecord<CLumoFileAdjustmentPageProperties>()->settings = exposure;
    EXPECT_EQ(refusing->LoadFromPages(nullptr, Of(LumoPagePair{CDIBPtr(), std::move(empty)})), 0u);
    EXPECT_EQ(refusing->GetLayerCount(), 0);
}

TEST_F(LayerManagerPagesTest, MatrixAndOversizePagesAreTurnedIntoPixelsOfTheDocumentsSize)
{
    auto manager = Make();
    Pages pages = Of(BitmapPage(0, L"base", Opaque32(4, 3)), BitmapPage(1, L"wide", Opaque32(7, 5, 9)),
                     BitmapPage(2, L"moved", Opaque32(4, 3, 2)));
    auto& matrix = pages[2].second->FindRecord<CLumoFileRGBImagePageProps>()->matrix;
    matrix = {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
    ASSERT_EQ(manager->LoadFromPages(nullptr, std::move(pages)), 1u);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CDIBPtr bitmap = manager->GetLayer(i)->GetStoredBitmap();
        EXPECT_EQ(bitmap->GetWidth(), 4);
        EXPECT_EQ(bitmap->GetHeight(), 3);
        EXPECT_EQ(manager->IsLayerOversize(i), 0u);
    }
    // The cut keeps the wide page's top-left corner (memory rows count from the bottom).
    const CDIBPtr wide = manager->GetLayer(1)->GetStoredBitmap();
    EXPECT_EQ(Sample(wide, 3, 2, 0), Sample(Opaque32(7, 5, 9), 3, 4, 0));
    // The untransformed state went to the swap archive.
    ASSERT_NE(manager->GetLayer(1)->GetArchive(), nullptr);
    ASSERT_NE(manager->GetLayer(2)->GetArchive(), nullptr);
}

TEST_F(LayerManagerPagesTest, LayerTreeMakesMembersOfGroupsInPageOrder)
{
    auto manager = Make();
    // Flat order as written: a, b (members of G), G, c.
    std::vector<LayerTreeNodeRecord> nodes = {{L"a", L"G", L"Normal", 0, 100},
                                              {L"b", L"G", L"Normal", 0, 100},
                                              {L"G", L"", L"Screen", 1, 80},
                                              {L"c", L"", L"Normal", 0, 100}};
    Pages pages = Of(BitmapPage(0, L"a", Opaque32(4, 4)), BitmapPage(1, L"b", Opaque32(4, 4, 1)),
                     GroupPage(2, L"G", L"Screen", 80), BitmapPage(3, L"c", Opaque32(4, 4, 2)));
    ASSERT_EQ(manager->LoadFromPages(RootWithTree(nodes), std::move(pages)), 1u);
    EXPECT_EQ(Names(*manager), (std::vector<std::wstring>{L"a", L"b", L"G", L"c"}));
    EXPECT_EQ(manager->GetLayer(0)->GetGroupOwner(), L"G");
    EXPECT_EQ(manager->GetLayer(1)->GetGroupOwner(), L"G");
    EXPECT_EQ(manager->GetLayer(0)->m_depth, 1);
    EXPECT_EQ(manager->GetLayer(1)->m_depth, 1);
    EXPECT_EQ(manager->GetLayer(2)->m_depth, 0);
    EXPECT_EQ(manager->GetLayer(3)->GetGroupOwner(), L"");
    EXPECT_EQ(manager->CountGroupMembers(2), 2);
    EXPECT_EQ(manager->GetBlendMode(2), 1);
    EXPECT_EQ(manager->GetOpacity(2), 80);
}

TEST_F(LayerManagerPagesTest, HostileOwnersAreCaughtByTheTreesGuards)
{
    struct Case {
        const char* what;
        std::vector<LayerTreeNodeRecord> nodes;
        std::vector<std::wstring> owners;  // per flat index after loading
    };
    const std::vector<Case> cases = {
        {"a group that owns itself", {{L"G", L"G", L"Normal", 1, 100}}, {L""}},
        {"two groups that own each other",
         {{L"A", L"B", L"Normal", 1, 100}, {L"B", L"A", L"Normal", 1, 100}},
         {L"A", L""}},  // B goes into A; A into B would put A inside itself
        {"an owner that names no group", {{L"x", L"nobody", L"Normal", 0, 100}}, {L""}},
        {"more node records than layers",
         {{L"x", L"", L"Normal", 0, 100}, {L"y", L"x", L"Normal", 0, 100}, {L"z", L"x", L"Normal", 0, 100}},
         {L""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto manager = Make();
        Pages pages;
        for (size_t i = 0; i < c.owners.size(); ++i) {
            if (c.nodes[i].isGroup != 0)
                pages.push_back(GroupPage(static_cast<int32_t>(i), c.nodes[i].name, L"Normal", 100));
            else
                pages.push_back(BitmapPage(static_cast<int32_t>(i), c.nodes[i].name, Opaque32(4, 4)));
        }
        ASSERT_EQ(manager->LoadFromPages(RootWithTree(c.nodes), std::move(pages)), 1u);
        ASSERT_EQ(manager->GetLayerCount(), static_cast<int32_t>(c.owners.size()));
        for (size_t i = 0; i < c.owners.size(); ++i) {
            EXPECT_EQ(manager->GetLayer(static_cast<int32_t>(i))->GetGroupOwner(), c.owners[i]) << i;
            EXPECT_LE(manager->GetLayer(static_cast<int32_t>(i))->m_depth, 1) << i;
        }
    }
}

TEST_F(LayerManagerPagesTest, NestingDeeperThanTheTreeAllowsStopsAtItsLimit)
{
    // Groups G0 ... G69 in flat order, each owned by the next one: a chain 70 deep.
    constexpr int kGroups = 70;
    std::vector<LayerTreeNodeRecord> nodes;
    Pages pages;
    for (int i = 0; i < kGroups; ++i) {
        const std::wstring name = L"G" + std::to_wstring(i);
        const std::wstring owner = i + 1 < kGroups ? L"G" + std::to_wstring(i + 1) : L"";
        nodes.push_back({name, owner, L"Normal", 1, 100});
        pages.push_back(GroupPage(i, name, L"Normal", 100));
    }
    auto manager = Make();
    ASSERT_EQ(manager->LoadFromPages(RootWithTree(nodes), std::move(pages)), 1u);
    ASSERT_EQ(manager->GetLayerCount(), kGroups);
    int32_t deepest = 0;
    for (int32_t i = 0; i < kGroups; ++i)
        deepest = std::max(deepest, manager->GetLayer(i)->m_depth);
    EXPECT_LE(deepest, LayerTreeNode::kMaxNesting);
    EXPECT_GE(deepest, LayerTreeNode::kMaxNesting - 1) << "the chain is followed up to the limit";
}

TEST_F(LayerManagerPagesTest, EachInsertionAboveTheBottomWritesTheTreeToTheDebugger)
{
    // Every text the load sends to the debugger, one entry per DebugTrace call.
    auto manager = Make();
    std::vector<std::wstring> lines;
    {
        DebugCapture capture;
        EXPECT_EQ(manager->LoadFromPages(RootWithTree({{L"A", L"", L"Normal", 0, 100},
                                                       {L"B", L"G", L"Normal", 0, 100},
                                                       {L"G", L"", L"Normal", 1, 100}}),
                                         Of(BitmapPage(0, L"A", Opaque32(4, 4)), BitmapPage(1, L"B", Opaque32(4, 4)),
                                            GroupPage(2, L"G", L"Normal", 100))),
                  1u);
        lines = capture.Lines();
    }
    // A at index 0 writes nothing. B is inserted under the next default name and renamed after
    // its dump; G's insertion writes the three layers top first. The membership moves of the
    // root page's tree write nothing.
    const std::vector<std::wstring> expected = {
        L"\n\n", L" 1, GroupOwner = \n", L"A, GroupOwner = \n",
        L"\n\n", L"G, GroupOwner = \n", L"B, GroupOwner = \n", L"A, GroupOwner = \n",
    };
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(Names(*manager), (std::vector<std::wstring>{L"A", L"B", L"G"}));
    EXPECT_EQ(manager->GetLayer(1)->m_groupOwner, L"G");

    // A refused load has written the tree for each insertion it made before the refusal.
    auto refused = Make();
    {
        DebugCapture capture;
        EXPECT_EQ(refused->LoadFromPages(nullptr, Of(BitmapPage(0, L"A", Opaque32(4, 4)),
                                                     BitmapPage(1, L"B", Opaque32(4, 4)),
                                                     BitmapPage(-1, L"C", Opaque32(4, 4)))),
                  0u);
        lines = capture.Lines();
    }
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"\n\n", L" 1, GroupOwner = \n", L"A, GroupOwner = \n"}));
}

}  // namespace
