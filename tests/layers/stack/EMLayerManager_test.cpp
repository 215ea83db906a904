// The layer-stack manager: the empty document, defaults for bad indexes, adding and conforming
// layers, names, masks, the document-wide questions, the cache rule of the setters, the swap
// folder, the lock under several threads, and the mended faults.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "imaging/filters/gpu/Direct2DManager.h"
#include "imaging/layers/adjustments/AdjustmentLayerFactory.h"
#include "imaging/layers/stack/CameraSettings.h"
#include "imaging/layers/stack/DIBAndCachedVersions.h"
#include "imaging/layers/stack/EMLayerArchive.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/layers/stack/LiquifyRenderer.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "layers/support/LayerStackTestSupport.h"

using namespace layerstacktest;

namespace {

constexpr D2D1_MATRIX_3X2_F kIdentity = {{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}};
constexpr D2D1_MATRIX_3X2_F kShift = {{{1.0f, 0.0f, 0.0f, 1.0f, 2.0f, 1.0f}}};
constexpr D2D1_MATRIX_3X2_F kSingular = {{{0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 1.0f}}};

bool SameMatrix(const D2D1_MATRIX_3X2_F& a, const D2D1_MATRIX_3X2_F& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

CDIBPtr Grey8(int width, int height)
{
    return Coded(width, height, 8, [](int x, int r, int) { return (x + 2 * r + 1) & 255; });
}

// Runs body on a thread of its own; the test fails, and the program ends, when it has not
// returned within the limit (a deadlock would otherwise hang the run).
void RunWithWatchdog(const std::function<void()>& body, DWORD limitMs = 120000)
{
    struct Job {
        std::function<void()> body;
    } job{body};
    HANDLE thread = CreateThread(
        nullptr, 0, [](void* p) -> DWORD { static_cast<Job*>(p)->body(); return 0; }, &job, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    if (WaitForSingleObject(thread, limitMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the manager did not return: deadlock";
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(thread);
}

class LayerManagerTest : public ::testing::Test {
protected:
    void SetUp() override { InitDIBFactory(); }

    std::unique_ptr<CEMLayerManager> Make(int32_t format = kPixelFormatBGRA32, uint32_t sizeMode = 0)
    {
        return std::make_unique<CEMLayerManager>(m_scratch.Path(), format, sizeMode);
    }
    // count plain 4 x 4 layers, index 0 the first added.
    std::unique_ptr<CEMLayerManager> WithLayers(int count)
    {
        auto manager = Make();
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(manager->AddLayer(Opaque32(4, 4, i), i, 0, 1.0f, 1.0f, nullptr), i);
        return manager;
    }
    void SetAdjustment(CEMLayerManager& manager, int32_t index, int32_t kind)
    {
        manager.GetLayer(index)->SetAdjustmentSettings(m_factory.CreateById(kind));
    }

    ScratchFolder m_scratch;
    CAdjustmentLayerFactory m_factory;
};

TEST_F(LayerManagerTest, AnEmptyDocumentHasNothingButItsPixelFormat)
{
    auto manager = Make(kPixelFormatGray16);
    EXPECT_EQ(manager->GetLayerCount(), 0);
    EXPECT_FALSE(manager->GetLayer(0));
    EXPECT_TRUE(manager->BuildLayerTreeNodes().empty());
    EXPECT_TRUE(manager->GetGuidelines().empty());
    EXPECT_EQ(manager->GetCurrentLayerIndex(), -1);
    EXPECT_FALSE(manager->GetCurrentLayer());
    EXPECT_EQ(manager->GetPixelFormat(), kPixelFormatGray16);
    EXPECT_EQ(manager->GetDocumentSize().cx, 0);
    EXPECT_EQ(manager->GetFirstVisibleLayerIndex(false), -1);
    EXPECT_TRUE(manager->GetCurrentImage().IsNull());
    EXPECT_EQ(manager->AddLayer(CDIBPtr(), 0, 0, 1.0f, 1.0f, nullptr), -1);
    EXPECT_EQ(manager->GetLayerCount(), 0);
}

TEST_F(LayerManagerTest, BadIndexesGiveTheDefaultsAndSettersChangeNothing)
{
    auto manager = WithLayers(2);
    for (int32_t index : {-1, 2, INT32_MIN}) {
        EXPECT_FALSE(manager->GetLayer(index));
        EXPECT_FALSE(manager->IsValidIndex(index));
        EXPECT_EQ(manager->GetOpacity(index), 100);
        EXPECT_EQ(manager->GetBlendMode(index), 0);
        EXPECT_EQ(manager->IsVisible(index), 0u);
        EXPECT_EQ(manager->IsClipped(index), 0u);
        EXPECT_EQ(manager->GetMaskFeathering(index), 0);
        EXPECT_EQ(manager->GetMaskToggle(index), 0u);
        EXPECT_TRUE(SameMatrix(manager->GetLayerMatrix(index), kIdentity));
        EXPECT_TRUE(SameMatrix(manager->GetLinkedLayerMatrix(index), kIdentity));
        EXPECT_EQ(manager->IsLayerOversize(index), 0u);
        EXPECT_FALSE(manager->HasLayerMask(index));
        EXPECT_FALSE(manager->HasLinkedLayer(index));
        EXPECT_FALSE(manager->IsAdjustmentLayer(index));
        EXPECT_FALSE(manager->IsTextLayer(index));
        EXPECT_EQ(manager->GetTextSettings(index), nullptr);
        EXPECT_EQ(manager->GetEffectStack(index), nullptr);
        EXPECT_TRUE(manager->GetLayerImage(index, 0).IsNull());
        EXPECT_TRUE(manager->GetLayerBitmapOrMask(index, 0, false).IsNull());
        EXPECT_TRUE(manager->GetLayerBitmapScaled(index, SIZE{2, 2}, false).IsNull());
        EXPECT_TRUE(manager->GetLayerImageScaledRect(index, 0, SIZE{4, 4}, RECT{0, 0, 4, 4}, false).IsNull());
        EXPECT_EQ(manager->GetLayerSize(index).cx, 0);
        EXPECT_FALSE(manager->IsLayerTransformed(index));
        EXPECT_FALSE(manager->IsClippingBase(index));
        EXPECT_EQ(manager->CountGroupMembers(index), 0);
        manager->SetOpacity(index, 5);
        manager->SetVisible(index, 0);
        manager->SetLayerMatrix(index, kShift);
        manager->RenameLayer(L"X", index);
        manager->AddLayerMask(index, Grey8(4, 4));
    }
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(manager->GetOpacity(i), 100);
        EXPECT_EQ(manager->IsVisible(i), 1u);
        EXPECT_FALSE(manager->HasLayerMask(i));
        EXPECT_TRUE(SameMatrix(manager->GetLayerMatrix(i), kIdentity));
    }
    // Which is 0 (bitmap) or 1 (mask) only.
    EXPECT_TRUE(manager->GetLayerImage(0, 2).IsNull());
    EXPECT_TRUE(manager->GetLayerBitmapOrMask(0, -1, false).IsNull());
    EXPECT_FALSE(manager->GetLayerImage(0, 0).IsNull());
}

TEST_F(LayerManagerTest, AWiderLowerBitmapIsConformedToTheStackAndCutByTheTransforms)
{
    auto manager = Make();
    ASSERT_EQ(manager->AddLayer(Opaque32(800, 600, 1), -1, 0, 1.0f, 1.0f, nullptr), 0);
    EXPECT_EQ(manager->GetDocumentSize().cx, 800);
    EXPECT_EQ(manager->GetDocumentSize().cy, 600);
    EXPECT_EQ(manager->IsLayerOversize(0), 0u);

    // 24-bit, 1000 x 500: nothing is selected, so it goes to index 0.
    const CDIBPtr wide = Coded(1000, 500, 24, [](int x, int r, int c) { return (x * (c + 1) + r * 5) & 255; });
    ASSERT_EQ(manager->AddLayer(wide, -1, 0, 1.0f, 1.0f, nullptr), 0);
    const CDIBPtr canvas = manager->GetLayerBitmapOrMask(0, 0, false);
    ASSERT_FALSE(canvas.IsNull());
    ASSERT_EQ(canvas->GetWidth(), 1000);
    ASSERT_EQ(canvas->GetHeight(), 600);
    EXPECT_EQ(canvas->GetFormat(), kPixelFormatBGRA32);
    EXPECT_EQ(manager->IsLayerOversize(0), 1u);
    EXPECT_EQ(manager->GetDocumentSize().cx, 800);
    // The bitmap's top row lands 100 rows below the canvas's top: its memory rows keep their
    // numbers, the 100 rows above it are transparent.
    for (int r = 0; r < 600; r += 7)
        for (int x = 0; x < 1000; x += 3)
            for (int c = 0; c < 4; ++c) {
                const int expected = r < 500 ? (c < 3 ? Sample(wide, x, r, c) : 255) : 0;
                ASSERT_EQ(Sample(canvas, x, r, c), expected) << x << "," << r << "," << c;
            }

    manager->ApplyLayerTransforms();
    const CDIBPtr cut = manager->GetLayerBitmapOrMask(0, 0, false);
    ASSERT_EQ(cut->GetWidth(), 800);
    ASSERT_EQ(cut->GetHeight(), 600);
    EXPECT_EQ(manager->IsLayerOversize(0), 0u);
    // The top-left pixel of the added bitmap is still 100 rows from the top (memory row 499).
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(Sample(cut, 0, 499, c), Sample(wide, 0, 499, c));
    for (int r = 0; r < 600; r += 5)
        for (int x = 0; x < 800; x += 9)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(Sample(cut, x, r, c), Sample(canvas, x, r, c)) << x << "," << r;

    // The file keeps the whole canvas; the untouched layer has no archive.
    CEMLayerArchive* archive = manager->GetLayer(0)->GetArchive();
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(archive->Load(), 1u);
    const CDIBPtr stored = archive->GetBitmapStore()->GetDIB(false);
    EXPECT_EQ(stored->GetWidth(), 1000);
    EXPECT_EQ(stored->GetHeight(), 600);
    EXPECT_TRUE(filtertest::SameSamples(stored, canvas));
    EXPECT_EQ(manager->GetLayer(1)->GetArchive(), nullptr);
}

TEST_F(LayerManagerTest, ApplyLayerTransformsTurnsEveryLayerIntoPixelsOfTheDocument)
{
    auto manager = Make();
    ASSERT_EQ(manager->AddLayer(Opaque32(20, 12, 0), 0, 0, 1.0f, 1.0f, nullptr), 0);
    // Five oversize layers (cut), one translated (transformed), one plain (left alone).
    std::vector<CDIBPtr> large;
    for (int i = 0; i < 5; ++i) {
        large.push_back(Opaque32(26 + i, 15 + i, 10 + i));
        ASSERT_EQ(manager->AddLayer(large.back(), i + 1, 1, 1.0f, 1.0f, nullptr), i + 1);
        ASSERT_EQ(manager->IsLayerOversize(i + 1), 1u);
    }
    const CDIBPtr moving = Opaque32(20, 12, 30);
    ASSERT_EQ(manager->AddLayer(moving, 6, 1, 1.0f, 1.0f, nullptr), 6);
    manager->SetLayerMatrix(6, kShift);
    const CDIBPtr plain = manager->GetLayerBitmapOrMask(0, 0, false);
    manager->ApplyLayerTransforms();

    EXPECT_EQ(manager->GetLayerBitmapOrMask(0, 0, false), plain);
    EXPECT_EQ(manager->GetLayer(0)->GetArchive(), nullptr);
    for (int i = 0; i < 5; ++i) {
        const CDIBPtr cut = manager->GetLayerBitmapOrMask(i + 1, 0, false);
        ASSERT_EQ(cut->GetWidth(), 20) << i;
        ASSERT_EQ(cut->GetHeight(), 12) << i;
        EXPECT_EQ(manager->IsLayerOversize(i + 1), 0u);
        for (int r = 0; r < 12; ++r)
            for (int x = 0; x < 20; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(Sample(cut, x, r, c), Sample(large[size_t(i)], x, r, c)) << i << ": " << x << "," << r;
        ASSERT_EQ(manager->GetLayer(i + 1)->GetArchive()->Load(), 1u);
    }
    const CDIBPtr moved = manager->GetLayerBitmapOrMask(6, 0, false);
    ASSERT_EQ(moved->GetWidth(), 20);
    EXPECT_TRUE(SameMatrix(manager->GetLayerMatrix(6), kIdentity));
    // kShift moves by (2, 1): output (x, r) is source (x - 2, r - 1).
    for (int r = 0; r < 12; ++r)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 2 && r >= 1;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(Sample(moved, x, r, c), inside ? Sample(moving, x - 2, r - 1, c) : 0) << x << "," << r;
        }
}

TEST_F(LayerManagerTest, KeepSizeAndScaleAndTheSizeModes)
{
    struct Case {
        uint32_t sizeMode;
        LONG width, height;
    };
    // Layers 800 x 600 (first) and 700 x 900 kept as they are (added above it).
    for (const Case& c : {Case{0, 700, 600}, Case{1, 800, 600}}) {
        auto manager = Make(kPixelFormatBGRA32, c.sizeMode);
        ASSERT_EQ(manager->AddLayer(Opaque32(800, 600), 0, 0, 1.0f, 1.0f, nullptr), 0);
        ASSERT_EQ(manager->AddLayer(Opaque32(700, 900), 1, 1, 0.5f, 2.0f, nullptr), 1);
        EXPECT_EQ(manager->GetLayerSize(1).cx, 700);
        EXPECT_EQ(manager->GetLayerSize(1).cy, 900);
        EXPECT_EQ(manager->IsLayerOversize(1), 1u);
        const D2D1_MATRIX_3X2_F scale = {{{0.5f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f}}};
        EXPECT_TRUE(SameMatrix(manager->GetLayerMatrix(1), scale));
        EXPECT_EQ(manager->ComputeDocumentSize().cx, c.width) << c.sizeMode;
        EXPECT_EQ(manager->ComputeDocumentSize().cy, c.height) << c.sizeMode;
        // The document size was fixed by the first layer.
        EXPECT_EQ(manager->GetDocumentSize().cx, 800);
    }
}

TEST_F(LayerManagerTest, IndexMinusOneGoesAboveTheCurrentLayer)
{
    auto manager = WithLayers(3);
    EXPECT_EQ(manager->AddLayer(Opaque32(4, 4), -1, 0, 1.0f, 1.0f, nullptr), 0);
    manager->GetLayer(2)->m_selected = 1;
    manager->GetLayer(1)->m_selected = 1;
    EXPECT_EQ(manager->GetCurrentLayerIndex(), 2);
    EXPECT_EQ(manager->AddLayer(Opaque32(4, 4), -1, 0, 1.0f, 1.0f, nullptr), 3);
    EXPECT_EQ(manager->GetLayerCount(), 5);
}

TEST_F(LayerManagerTest, AColourBitmapInAGreyDocumentBecomesGreyButKeepsItsFormat)
{
    for (int32_t format : {kPixelFormatGray8, kPixelFormatGray16}) {
        auto manager = Make(format);
        const CDIBPtr colour = Coded(6, 5, 32, [](int x, int r, int c) {
            const int values[4] = {x * 40, r * 50, 255 - x * 30, 200};
            return values[c];
        });
        ASSERT_EQ(manager->AddLayer(colour, 0, 0, 1.0f, 1.0f, nullptr), 0);
        const CDIBPtr grey = manager->GetLayerBitmapOrMask(0, 0, false);
        EXPECT_EQ(grey->GetFormat(), kPixelFormatBGRA32);
        for (int r = 0; r < 5; ++r)
            for (int x = 0; x < 6; ++x) {
                const int b = x * 40, g = r * 50, red = 255 - x * 30;
                const int luminance = (306 * red + 601 * g + 117 * b + 512) >> 10;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(Sample(grey, x, r, c), luminance) << x << "," << r;
                ASSERT_EQ(Sample(grey, x, r, 3), 200);
            }
    }
    // A 24-bit bitmap is left as it is.
    auto manager = Make(kPixelFormatGray8);
    const CDIBPtr colour24 = Coded(3, 3, 24, [](int x, int, int c) { return c == 0 ? 200 : x; });
    manager->AddLayer(colour24, 0, 0, 1.0f, 1.0f, nullptr);
    EXPECT_EQ(Sample(manager->GetLayerBitmapOrMask(0, 0, false), 1, 1, 0), 200);
}

TEST_F(LayerManagerTest, NewLayersAreNamedWithABlankAndTheNextNumber)
{
    auto manager = WithLayers(3);
    std::vector<std::wstring> names;
    for (const LayerTreeNodeRecord& record : manager->BuildLayerTreeNodes())
        names.push_back(record.name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L" 1", L" 2", L" 3"}));
}

TEST_F(LayerManagerTest, MakeUniqueLayerNameTakesTheLargestNumberAfterTheBase)
{
    struct Case {
        std::vector<std::wstring> names;
        std::wstring result;
    };
    const Case cases[] = {
        {{L"Layer 1", L"Layer 4"}, L"Layer 5"},
        {{L"Layer"}, L"Layer 2"},
        {{}, L"Layer 1"},
        {{L"Layer 3x", L"Layer 0", L"Layerabc", L"layer 9", L"X Layer 8"}, L"Layer 1"},
        {{L"Layer  7 ", L"Layer 2"}, L"Layer 8"},
        {{L"Layer 007"}, L"Layer 1"},
        {{L"Layer 2147483647"}, L"Layer 2147483648"},
        {{L"Layer 99999999999"}, L"Layer 1"},
    };
    for (const Case& c : cases) {
        auto manager = Make();
        for (size_t i = 0; i < c.names.size(); ++i)
            manager->AddGroup(c.names[i], static_cast<int32_t>(i));
        EXPECT_EQ(manager->MakeUniqueLayerName(L"Layer"), c.result) << c.result;
    }
}

TEST_F(LayerManagerTest, RenamingALayerRenamesTheOwnerOfItsMembers)
{
    auto manager = WithLayers(1);
    ASSERT_EQ(manager->AddGroup(L"G", 1), 1);
    // Added at the group's own index: each becomes the group's top member.
    ASSERT_EQ(manager->AddLayer(Opaque32(4, 4), 1, 0, 1.0f, 1.0f, nullptr), 1);
    ASSERT_EQ(manager->AddLayer(Opaque32(4, 4), 2, 0, 1.0f, 1.0f, nullptr), 2);
    ASSERT_EQ(manager->GetLayerCount(), 4);
    EXPECT_EQ(manager->GetLayer(3)->GetName(), L"G");
    EXPECT_EQ(manager->CountGroupMembers(3), 2);
    EXPECT_EQ(manager->GetLayer(1)->m_groupOwner, L"G");
    EXPECT_EQ(manager->GetLayer(2)->m_groupOwner, L"G");
    EXPECT_EQ(manager->GetLayer(2)->m_depth, 1);
    EXPECT_EQ(manager->GetLayer(2)->GetName(), L" 3");
    manager->RenameLayer(L"H", 3);
    EXPECT_EQ(manager->GetLayer(3)->GetName(), L"H");
    EXPECT_EQ(manager->GetLayer(1)->m_groupOwner, L"H");
    EXPECT_EQ(manager->GetLayer(2)->m_groupOwner, L"H");
    EXPECT_EQ(manager->GetLayer(0)->m_groupOwner, L"");
    EXPECT_EQ(manager->CountGroupMembers(3), 2);
    EXPECT_EQ(manager->CountGroupMembers(0), 0);
    // An empty name changes nothing.
    manager->RenameLayer(L"", 3);
    EXPECT_EQ(manager->GetLayer(3)->GetName(), L"H");
    EXPECT_TRUE(manager->FindGroupByName(L"H"));
    EXPECT_FALSE(manager->FindGroupByName(L"G"));
    // A plain layer's new name goes to the layers it owned by name as well.
    manager->GetLayer(0)->m_groupOwner = L" 1";
    manager->RenameLayer(L"Base", 0);
    EXPECT_EQ(manager->GetLayer(0)->m_groupOwner, L"Base");
}

TEST_F(LayerManagerTest, AMaskFollowsTheDepthOfItsLayerAndSelectsIt)
{
    struct Case {
        int layerBits;
        CDIBPtr mask;
        int32_t format;
    };
    const Case cases[] = {
        {64, Grey8(6, 4), kPixelFormatGray16},
        {24, Grey8(6, 4), kPixelFormatGray8},
        {32, Coded(6, 4, 16, [](int x, int, int) { return x * 1000; }, true), kPixelFormatGray8},
        {64, Coded(6, 4, 16, [](int x, int, int) { return x * 1000; }, true), kPixelFormatGray16},
    };
    for (const Case& c : cases) {
        auto manager = Make();
        manager->AddLayer(Opaque32(6, 4), 0, 1, 1.0f, 1.0f, nullptr);
        manager->AddLayer(filtertest::Blank(6, 4, c.layerBits), 1, 1, 1.0f, 1.0f, nullptr);
        manager->GetLayer(0)->m_selected = 1;
        manager->AddLayerMask(1, c.mask);
        const CDIBPtr mask = manager->GetLayerBitmapOrMask(1, 1, false);
        ASSERT_FALSE(mask.IsNull()) << c.layerBits;
        EXPECT_EQ(mask->GetFormat(), c.format) << c.layerBits;
        EXPECT_EQ(manager->GetLayer(0)->m_selected, 0u);
        EXPECT_EQ(manager->GetLayer(1)->m_selected, 1u);
        EXPECT_EQ(manager->GetLayer(1)->m_maskEditTarget, 1u);
        EXPECT_EQ(manager->GetEditTarget(), 1u);
        EXPECT_EQ(manager->GetCurrentLayerIndex(), 1);
        EXPECT_EQ(manager->GetCurrentImage(), mask);
        // A second mask is refused.
        manager->AddLayerMask(1, Grey8(6, 4));
        EXPECT_EQ(manager->GetLayerBitmapOrMask(1, 1, false), mask);
    }
    auto manager = WithLayers(1);
    manager->AddLayerMask(0, CDIBPtr());
    EXPECT_FALSE(manager->HasLayerMask(0));
    EXPECT_EQ(manager->GetEditTarget(), 0u);
}

TEST_F(LayerManagerTest, MaskToggleIsReadAndWrittenOnlyWithAMask)
{
    auto manager = WithLayers(2);
    manager->SetMaskToggle(0, 0);
    EXPECT_EQ(manager->GetLayer(0)->m_maskToggle, 1u);
    EXPECT_EQ(manager->GetMaskToggle(0), 0u);
    manager->AddLayerMask(0, Grey8(4, 4));
    EXPECT_EQ(manager->GetMaskToggle(0), 1u);
    manager->SetMaskToggle(0, 0);
    EXPECT_EQ(manager->GetMaskToggle(0), 0u);
}

TEST_F(LayerManagerTest, ClippingQueriesLookAtTheClippedLayersDirectlyAbove)
{
    struct Case {
        std::vector<uint32_t> clipped;
        int32_t adjustmentAt;
        int32_t index;
        bool base, baseOfAll;
        int32_t count;
    };
    const Case cases[] = {
        {{0, 1, 1, 0}, -1, 0, true, false, 2},
        {{0, 1, 1, 1}, -1, 0, true, true, 3},
        {{0, 1, 1, 1}, -1, 3, false, false, 0},
        {{0, 0, 1, 0}, -1, 0, false, false, 0},
        {{0, 0, 1, 0}, -1, 1, true, false, 1},
        {{0, 1, 0, 0}, 0, 0, false, false, 0},
        {{1, 1, 0, 0}, -1, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        auto manager = WithLayers(static_cast<int>(c.clipped.size()));
        for (size_t i = 0; i < c.clipped.size(); ++i)
            manager->SetClipped(static_cast<int32_t>(i), c.clipped[i]);
        if (c.adjustmentAt >= 0)
            SetAdjustment(*manager, c.adjustmentAt, 1);
        EXPECT_EQ(manager->IsClippingBase(c.index), c.base) << c.index;
        EXPECT_EQ(manager->IsClippingBaseOfAllAbove(c.index), c.baseOfAll) << c.index;
        EXPECT_EQ(manager->CountClippedAbove(c.index), c.count) << c.index;
    }
}

TEST_F(LayerManagerTest, TheFlaggedAdjustmentWalkStopsAtTheFirstDecidingLayer)
{
    constexpr int32_t kPlain = 0;
    struct Case {
        std::vector<int32_t> above;  // kinds above index 0, 0 for a plain layer
        bool flagged;
    };
    const Case cases[] = {
        {{5, kPlain}, true},  {{14, 5}, false}, {{1, 6}, true},    {{kPlain, 5}, false}, {{}, false},
        {{1, 3}, false},      {{27}, true},     {{2, 5}, false},   {{4}, false},         {{7}, false},
        {{8}, false},         {{10}, false},    {{11, 12, 13, 6}, true},
    };
    for (const Case& c : cases) {
        auto manager = WithLayers(1 + static_cast<int>(c.above.size()));
        for (size_t i = 0; i < c.above.size(); ++i) {
            if (c.above[i] != kPlain)
                SetAdjustment(*manager, static_cast<int32_t>(i + 1), c.above[i]);
        }
        EXPECT_EQ(manager->IsFlaggedAdjustmentAbove(0), c.flagged) << c.above.size();
    }
}

TEST_F(LayerManagerTest, TransformedLayersAndSimpleDocuments)
{
    struct Case {
        const char* what;
        std::function<void(CEMLayerManager&)> setup;
        bool transformed;  // layer 0
    };
    const Case cases[] = {
        {"plain", [](CEMLayerManager&) {}, false},
        {"translated", [](CEMLayerManager& m) { m.SetLayerMatrix(0, kShift); }, true},
        {"singular matrix", [](CEMLayerManager& m) { m.SetLayerMatrix(0, kSingular); }, false},
        {"oversize", [](CEMLayerManager& m) { m.GetLayer(0)->m_oversize = 1; }, true},
        {"linked and translated",
         [](CEMLayerManager& m) {
             CRefPtr<CEMLayer> linked(new CEMLayer(std::wstring(), nullptr));
             linked->SetMatrix(kShift);
             m.GetLayer(0)->SetLinkedLayer(linked);
         },
         true},
        {"linked and singular",
         [](CEMLayerManager& m) {
             CRefPtr<CEMLayer> linked(new CEMLayer(std::wstring(), nullptr));
             linked->SetMatrix(kSingular);
             m.GetLayer(0)->SetLinkedLayer(linked);
         },
         false},
    };
    for (const Case& c : cases) {
        auto manager = WithLayers(1);
        c.setup(*manager);
        EXPECT_EQ(manager->IsLayerTransformed(0), c.transformed) << c.what;
        EXPECT_EQ(manager->IsSimpleDocument(), !c.transformed) << c.what;
    }

    struct Simple {
        const char* what;
        std::function<void(CEMLayerManager&)> setup;
        bool simple;
    };
    const Simple documents[] = {
        {"two visible layers", [](CEMLayerManager&) {}, false},
        {"the visible one is current",
         [](CEMLayerManager& m) {
             m.SetVisible(0, 0);
             m.GetLayer(1)->m_selected = 1;
         },
         true},
        {"the hidden one is current",
         [](CEMLayerManager& m) {
             m.SetVisible(0, 0);
             m.GetLayer(0)->m_selected = 1;
         },
         false},
        {"half opacity",
         [](CEMLayerManager& m) {
             m.SetVisible(0, 0);
             m.GetLayer(1)->m_selected = 1;
             m.SetOpacity(1, 50);
         },
         false},
        {"masked",
         [](CEMLayerManager& m) {
             m.SetVisible(0, 0);
             m.AddLayerMask(1, Grey8(4, 4));
         },
         false},
        {"a hidden layer is transformed",
         [](CEMLayerManager& m) {
             m.SetVisible(0, 0);
             m.GetLayer(1)->m_selected = 1;
             m.SetLayerMatrix(0, kShift);
         },
         false},
    };
    for (const Simple& d : documents) {
        auto manager = WithLayers(2);
        d.setup(*manager);
        EXPECT_EQ(manager->IsSimpleDocument(), d.simple) << d.what;
    }
}

TEST_F(LayerManagerTest, ATextLayerIsTransformedWhenItsSettingsSaySo)
{
    auto manager = WithLayers(1);
    const auto text = std::make_shared<CTextLayerSettings>(L"Text");
    manager->GetLayer(0)->SetTextSettings(text);
    EXPECT_TRUE(manager->IsTextLayer(0));
    EXPECT_EQ(manager->GetTextSettings(0), text);
    // The flag decides, whatever the matrix and the oversize flag say.
    manager->SetLayerMatrix(0, kShift);
    manager->GetLayer(0)->m_oversize = 1;
    EXPECT_FALSE(manager->IsLayerTransformed(0));
    text->IsTransformed = 1;
    manager->SetLayerMatrix(0, kIdentity);
    manager->GetLayer(0)->m_oversize = 0;
    EXPECT_TRUE(manager->IsLayerTransformed(0));
    EXPECT_FALSE(manager->IsSimpleDocument());
}

TEST_F(LayerManagerTest, ABitmapAddedAboveATextLayerIsConformedToThirtyTwoBits)
{
    auto manager = Make();
    ASSERT_EQ(manager->AddLayer(filtertest::Blank(8, 6, 24), 0, 0, 1.0f, 1.0f, nullptr), 0);
    manager->GetLayer(0)->SetTextSettings(std::make_shared<CTextLayerSettings>(L"Text"));
    ASSERT_EQ(manager->GetLayerBitmapOrMask(0, 0, false)->GetBitCount(), 1);
    // Wider than the 1-bit placeholder: a canvas of 32 bits, not of the placeholder's one bit.
    const CDIBPtr wide = Coded(10, 6, 24, [](int x, int r, int c) { return x + r + c; });
    ASSERT_EQ(manager->AddLayer(wide, 1, 0, 1.0f, 1.0f, nullptr), 1);
    const CDIBPtr canvas = manager->GetLayerBitmapOrMask(1, 0, false);
    EXPECT_EQ(canvas->GetFormat(), kPixelFormatBGRA32);
    EXPECT_EQ(canvas->GetWidth(), 10);
    EXPECT_EQ(canvas->GetHeight(), 6);
    EXPECT_EQ(Sample(canvas, 9, 5, 0), 14);
    // Of the placeholder's own size only the format differs, which a 1-bit reference ignores.
    const CDIBPtr same = filtertest::Blank(8, 6, 24);
    ASSERT_EQ(manager->AddLayer(same, 2, 0, 1.0f, 1.0f, nullptr), 2);
    EXPECT_EQ(manager->GetLayerBitmapOrMask(2, 0, false), same);
}

TEST_F(LayerManagerTest, TheFirstVisibleLayerSkipsHiddenAdjustmentAndEmptyGroupLayers)
{
    auto manager = WithLayers(3);
    manager->AddGroup(L"Empty", 1);
    // 0 plain, 1 empty group, 2 plain, 3 plain.
    manager->SetVisible(0, 3);
    EXPECT_EQ(manager->GetFirstVisibleLayerIndex(false), 2);
    SetAdjustment(*manager, 2, 1);
    EXPECT_EQ(manager->GetFirstVisibleLayerIndex(false), 3);
    EXPECT_EQ(manager->GetFirstNonGroupIndex(), 0);

    // A 64-bit bottom layer that may not be the base is passed over only when asked to.
    auto deep = Make();
    deep->AddLayer(filtertest::Blank(4, 4, 64), 0, 1, 1.0f, 1.0f, nullptr);
    deep->AddLayer(Opaque32(4, 4), 1, 1, 1.0f, 1.0f, nullptr);
    deep->GetLayer(0)->SetBaseLayerAllowed(0);
    EXPECT_EQ(deep->GetFirstVisibleLayerIndex(false), 0);
    EXPECT_EQ(deep->GetFirstVisibleLayerIndex(true), 1);
    EXPECT_TRUE(deep->HasDeepLayer());
    EXPECT_FALSE(manager->HasDeepLayer());

    auto groups = Make();
    groups->AddGroup(L"A", 0);
    groups->AddGroup(L"B", 1);
    EXPECT_EQ(groups->GetFirstNonGroupIndex(), 0);
    EXPECT_EQ(groups->GetFirstVisibleLayerIndex(false), -1);
}

TEST_F(LayerManagerTest, LayerImagesComeFromTheStoresOrAreCutToTheRectangle)
{
    auto manager = Make();
    const CDIBPtr bitmap = Opaque32(10, 8, 4);
    manager->AddLayer(bitmap, 0, 0, 1.0f, 1.0f, nullptr);
    EXPECT_EQ(manager->GetLayerImage(0, 0), bitmap);
    const RECT whole{0, 0, 10, 8};
    EXPECT_EQ(manager->GetLayerImage(0, 0, &whole), bitmap);
    // Rows of the rectangle count from the top: rows 2..5 from the top are memory rows 5..2.
    const RECT part{3, 2, 7, 6};
    const CDIBPtr cut = manager->GetLayerImage(0, 0, &part);
    ASSERT_FALSE(cut.IsNull());
    ASSERT_EQ(cut->GetWidth(), 4);
    ASSERT_EQ(cut->GetHeight(), 4);
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(Sample(cut, x, r, c), Sample(bitmap, x + 3, r + 2, c));
    EXPECT_TRUE(manager->GetLayerImage(0, 1).IsNull());
    const CDIBPtr scaled = manager->GetLayerBitmapScaled(0, SIZE{5, 4}, false);
    ASSERT_FALSE(scaled.IsNull());
    EXPECT_EQ(scaled->GetWidth(), 5);
    EXPECT_EQ(manager->GetLayerSize(0).cx, 10);
    EXPECT_EQ(manager->GetLayerSize(0).cy, 8);

    // The current layer's size; for a group, that of the first layer that is not one.
    manager->AddGroup(L"G", 1);
    manager->GetLayer(1)->m_selected = 1;
    EXPECT_EQ(manager->GetCurrentLayerSize().cx, 10);
}

TEST_F(LayerManagerTest, TreeRecordsListNamesOwnersModesAndOpacities)
{
    auto manager = Make();
    manager->AddGroup(L"G", 0);
    manager->AddLayer(Opaque32(4, 4), 0, 0, 1.0f, 1.0f, nullptr);
    manager->SetBlendMode(0, 2);
    manager->SetOpacity(0, 40);
    manager->SetBlendMode(1, 999);
    const std::vector<LayerTreeNodeRecord> records = manager->BuildLayerTreeNodes();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, L" 1");
    EXPECT_EQ(records[0].owner, L"G");
    EXPECT_EQ(records[0].mode, L"Multiply");
    EXPECT_EQ(records[0].isGroup, 0u);
    EXPECT_EQ(records[0].opacity, 40u);
    EXPECT_EQ(records[1].name, L"G");
    EXPECT_EQ(records[1].mode, L"Normal");
    EXPECT_EQ(records[1].isGroup, 1u);
    EXPECT_EQ(records[1].opacity, 100u);
}

TEST_F(LayerManagerTest, OpacityGoesToTheLinkedLayerAndItsMatrixIsReported)
{
    auto manager = WithLayers(1);
    CRefPtr<CEMLayer> linked(new CEMLayer(std::wstring(), nullptr));
    linked->SetMatrix(kShift);
    manager->GetLayer(0)->SetLinkedLayer(linked);
    EXPECT_TRUE(manager->HasLinkedLayer(0));
    manager->SetOpacity(0, 30);
    EXPECT_EQ(linked->m_opacity, 30);
    EXPECT_TRUE(SameMatrix(manager->GetLinkedLayerMatrix(0), kShift));
    linked->SetBitmap(Opaque32(6, 6));
    EXPECT_FALSE(manager->GetLinkedLayerImageScaledRect(0, 0, SIZE{6, 6}, RECT{0, 0, 6, 6}, false).IsNull());
}

// Each setter against a partial cache stored at index 2 (full cache at 9) in a stack of five
// layers and a group at index 5.
TEST_F(LayerManagerTest, SettersInvalidateTheCachesByTheRule)
{
    struct Setter {
        const char* name;
        bool invalidates;
        bool groupRule;
        std::function<void(CEMLayerManager&, int32_t)> apply;
        bool needsMask = false;
    };
    const Setter setters[] = {
        {"opacity", true, true, [](CEMLayerManager& m, int32_t i) { m.SetOpacity(i, 50); }},
        {"blend mode", true, true, [](CEMLayerManager& m, int32_t i) { m.SetBlendMode(i, 3); }},
        {"visible", true, false, [](CEMLayerManager& m, int32_t i) { m.SetVisible(i, 0); }},
        {"clipped", true, false, [](CEMLayerManager& m, int32_t i) { m.SetClipped(i, 1); }},
        {"feathering", true, false, [](CEMLayerManager& m, int32_t i) { m.SetMaskFeathering(i, 4); }},
        {"matrix", true, false, [](CEMLayerManager& m, int32_t i) { m.SetLayerMatrix(i, kShift); }},
        {"mask", true, false, [](CEMLayerManager& m, int32_t i) { m.AddLayerMask(i, Grey8(4, 4)); }},
        {"add layer", true, false,
         [](CEMLayerManager& m, int32_t i) { m.AddLayer(Opaque32(4, 4), i, 0, 1.0f, 1.0f, nullptr); }},
        {"add group", true, false, [](CEMLayerManager& m, int32_t i) { m.AddGroup(L"N", i); }},
        {"mask toggle", false, false, [](CEMLayerManager& m, int32_t i) { m.SetMaskToggle(i, 0); }, true},
        {"name", false, false, [](CEMLayerManager& m, int32_t i) { m.RenameLayer(L"New", i); }},
        {"camera", false, false,
         [](CEMLayerManager& m, int32_t i) { m.SetCameraSettings(i, std::make_shared<CameraSettings>()); }},
        {"styles", false, false,
         [](CEMLayerManager& m, int32_t i) { m.SetEffectStack(i, std::make_shared<CLayerEffectStack>()); }},
    };
    const auto key = std::make_shared<int>(7);
    const RECT rect{0, 0, 4, 4};
    for (const Setter& s : setters) {
        for (int32_t index : {1, 2, 3, 5}) {
            auto manager = WithLayers(5);
            manager->AddGroup(L"G", 5);
            if (s.needsMask)
                manager->AddLayerMask(index, Grey8(4, 4));
            manager->GetPartialRenderCache()->Store(nullptr, key, 2, rect, 1, 2);
            manager->GetFullRenderCache()->Store(nullptr, key, 9, rect, 1, 2);
            s.apply(*manager, index);
            const bool partialGoes = s.invalidates && (index <= 2 || (index == 5 && s.groupRule));
            EXPECT_EQ(manager->GetPartialRenderCache()->GetLayerIndex(), partialGoes ? -1 : 2)
                << s.name << " at " << index;
            EXPECT_EQ(manager->GetFullRenderCache()->GetLayerIndex(), s.invalidates ? -1 : 9)
                << s.name << " at " << index;
        }
    }
}

TEST_F(LayerManagerTest, TheRenderCacheAnswersOnlyForTheSameKeyRectangleAndBothExtraHalves)
{
    CEMLayerRenderCache cache;
    EXPECT_EQ(cache.GetLayerIndex(), -1);
    Microsoft::WRL::ComPtr<ID2D1Image> image;
    {
        // Any COM image will do: a bitmap of the layer tests' Direct2D layer.
        std::shared_ptr<CDirect2DContextWrapper> wrapper;
        Microsoft::WRL::ComPtr<ID2D1DeviceContext> context;
        ASSERT_TRUE(GetDirect2DContext(wrapper, context, false));
        Microsoft::WRL::ComPtr<ID2D1Bitmap1> bitmap;
        wrapper->GetBlankD2DBitmap(bitmap, D2D1_SIZE_U{4, 4}, DXGI_FORMAT_B8G8R8A8_UNORM, false);
        ASSERT_TRUE(bitmap);
        image = bitmap;
    }
    const auto key = std::make_shared<int>(1);
    const auto equalValueOtherObject = std::make_shared<int>(1);
    const RECT rect{1, 2, 30, 40};
    cache.Store(image, key, 3, rect, 10, 20);
    EXPECT_EQ(cache.GetLayerIndex(), 3);
    EXPECT_EQ(cache.Lookup(key, rect, 10, 20).Get(), image.Get());
    EXPECT_FALSE(cache.Lookup(equalValueOtherObject, rect, 10, 20));
    EXPECT_FALSE(cache.Lookup(key, RECT{1, 2, 30, 41}, 10, 20));
    EXPECT_FALSE(cache.Lookup(key, rect, 11, 20));
    EXPECT_FALSE(cache.Lookup(key, rect, 10, 21));
    cache.Invalidate();
    EXPECT_EQ(cache.GetLayerIndex(), -1);
    EXPECT_FALSE(cache.Lookup(key, rect, 10, 20));
}

TEST_F(LayerManagerTest, TheSwapFolderIsAFreshFolderBelowTheRootsLayerArchive)
{
    for (const std::wstring& root : {m_scratch.Path(), m_scratch.Path() + L"\\"}) {
        CEMLayerManager first(root, kPixelFormatBGRA32, 0);
        CEMLayerManager second(root, kPixelFormatBGRA32, 0);
        const std::wstring a = first.GetSwapFolder();
        const std::wstring b = second.GetSwapFolder();
        const std::wstring prefix = m_scratch.Path() + L"\\LayerArchive\\";
        for (const std::wstring& folder : {a, b}) {
            ASSERT_GT(folder.size(), prefix.size() + 1);
            EXPECT_EQ(folder.substr(0, prefix.size()), prefix);
            const std::wstring unique = folder.substr(prefix.size());
            EXPECT_EQ(unique.find(L'\\'), unique.size() - 1) << unique;
            EXPECT_EQ(unique.substr(0, 3), L"Ost") << unique;
            EXPECT_TRUE(FolderExists(folder));
        }
        EXPECT_NE(a, b);
        EXPECT_EQ(first.GetSwapFolder(), a);
    }
    CEMLayerManager none(std::wstring(), kPixelFormatBGRA32, 0);
    EXPECT_EQ(none.GetSwapFolder(), L"");
    EXPECT_EQ(none.AddLayer(Opaque32(4, 4), 0, 0, 1.0f, 1.0f, nullptr), 0);
}

TEST_F(LayerManagerTest, DestroyingTheManagerRemovesItsFolderUnlessLayersLiveOn)
{
    std::wstring folder;
    {
        auto manager = WithLayers(1);
        manager->SetLayerMatrix(0, kShift);
        manager->ApplyLayerTransforms();
        folder = manager->GetSwapFolder();
        ASSERT_FALSE(manager->GetLayer(0)->GetArchive()->GetFileName().empty());
        EXPECT_TRUE(FolderExists(folder));
    }
    EXPECT_FALSE(FolderExists(folder));

    CRefPtr<CEMLayer> survivor;
    {
        auto manager = WithLayers(1);
        manager->SetLayerMatrix(0, kShift);
        manager->ApplyLayerTransforms();
        folder = manager->GetSwapFolder();
        survivor = manager->GetLayer(0);
    }
    EXPECT_TRUE(FolderExists(folder));
    const std::wstring file = survivor->GetArchive()->GetFileName();
    EXPECT_EQ(GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES, true);
    survivor.Release();
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(LayerManagerTest, InsertionIndexesOutsideTheStackAddNothing)
{
    auto manager = WithLayers(2);
    EXPECT_EQ(manager->AddLayer(Opaque32(4, 4), 3, 0, 1.0f, 1.0f, nullptr), -1);
    EXPECT_EQ(manager->AddLayer(Opaque32(4, 4), -2, 0, 1.0f, 1.0f, nullptr), -1);
    EXPECT_EQ(manager->AddGroup(L"G", 3), -1);
    EXPECT_EQ(manager->AddGroup(L"G", -1), -1);
    EXPECT_EQ(manager->GetLayerCount(), 2);
    EXPECT_EQ(manager->AddLayer(Opaque32(4, 4), 2, 0, 1.0f, 1.0f, nullptr), 2);
    EXPECT_EQ(manager->AddGroup(L"G", 3), 3);
}

TEST_F(LayerManagerTest, HostileOwnersAndSingularMatricesLoseNoLayer)
{
    auto manager = Make();
    ASSERT_EQ(manager->AddGroup(L"A", 0), 0);
    ASSERT_EQ(manager->AddGroup(L"B", 1), 1);
    manager->GetLayer(0)->m_groupOwner = L"B";
    manager->GetLayer(1)->m_groupOwner = L"A";
    const CDIBPtr first = Opaque32(4, 4, 1);
    const CDIBPtr second = Opaque32(4, 4, 2);
    EXPECT_EQ(manager->AddLayer(first, 1, 0, 1.0f, 1.0f, nullptr), 1);
    EXPECT_EQ(manager->AddLayer(second, 0, 0, 1.0f, 1.0f, nullptr), 0);
    ASSERT_EQ(manager->GetLayerCount(), 4);
    manager->SetLayerMatrix(1, kSingular);
    manager->SetLayerMatrix(2, kSingular);
    manager->ApplyLayerTransforms();
    int found = 0;
    for (int32_t i = 0; i < manager->GetLayerCount(); ++i) {
        const CDIBPtr bitmap = manager->GetLayerBitmapOrMask(i, 0, false);
        found += bitmap == first ? 1 : 0;
        found += bitmap == second ? 1 : 0;
    }
    EXPECT_EQ(found, 2);
    // Depths are bounded by the number of layers.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_LE(manager->GetLayer(i)->m_depth, 4);
}

// Two threads add layers for two seconds (at most a bounded number each) while two read the
// layers below them; the whole run is bounded by the watchdog.
TEST_F(LayerManagerTest, FourThreadsAddAndReadLayersConsistently)
{
    constexpr int kInitial = 8, kMaxAddsPerThread = 4000;
    constexpr ULONGLONG kRunMs = 2000;
    auto manager = WithLayers(kInitial);
    std::atomic<int> addersLeft{2};
    std::atomic<int> added{0};
    std::atomic<int> reads{0};
    std::atomic<int> failures{0};
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    RunWithWatchdog([&] {
        auto adder = [&] {
            WaitForSingleObject(start, INFINITE);
            const ULONGLONG end = GetTickCount64() + kRunMs;
            for (int i = 0; i < kMaxAddsPerThread && GetTickCount64() < end; ++i) {
                if (manager->AddLayer(Opaque32(4, 4, i), -1, 0, 1.0f, 1.0f, nullptr) < 0)
                    failures.fetch_add(1);
                else
                    added.fetch_add(1);
            }
            addersLeft.fetch_sub(1);
        };
        auto reader = [&] {
            WaitForSingleObject(start, INFINITE);
            uint32_t seed = GetCurrentThreadId();
            while (addersLeft.load() > 0) {
                seed = seed * 1664525u + 1013904223u;
                const int32_t index = static_cast<int32_t>(seed % kInitial);
                const CRefPtr<CEMLayer> layer = manager->GetLayer(index);
                if (!layer || layer->GetBitmap(false).IsNull() || manager->GetOpacity(index) != 100)
                    failures.fetch_add(1);
                reads.fetch_add(1);
            }
        };
        std::vector<HANDLE> threads;
        std::function<void()> jobs[4] = {adder, adder, reader, reader};
        for (auto& job : jobs)
            threads.push_back(CreateThread(
                nullptr, 0, [](void* p) -> DWORD { (*static_cast<std::function<void()>*>(p))(); return 0; }, &job, 0,
                nullptr));
        SetEvent(start);
        WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
        for (HANDLE t : threads)
            CloseHandle(t);
    });
    CloseHandle(start);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(added.load(), 0);
    EXPECT_GT(reads.load(), 0);
    const int total = kInitial + added.load();
    ASSERT_EQ(manager->GetLayerCount(), total);
    std::set<std::wstring> names;
    for (const LayerTreeNodeRecord& record : manager->BuildLayerTreeNodes())
        names.insert(record.name);
    std::set<std::wstring> expected;
    for (int i = 1; i <= total; ++i)
        expected.insert(L" " + std::to_wstring(i));
    EXPECT_EQ(names, expected);
}

TEST_F(LayerManagerTest, ManagerOperationsCallFromInsideTheLockOnTheSameThread)
{
    auto manager = WithLayers(2);
    int32_t added = -2, opacity = 0, count = 0;
    bool simple = true;
    RunWithWatchdog([&] {
        std::lock_guard<std::recursive_mutex> outer(manager->GetLock());
        added = manager->AddLayer(Opaque32(4, 4), -1, 0, 1.0f, 1.0f, nullptr);
        opacity = manager->GetOpacity(0);
        simple = manager->IsSimpleDocument();
        manager->ApplyLayerTransforms();
        count = manager->GetLayerCount();
    });
    EXPECT_EQ(added, 0);
    EXPECT_EQ(opacity, 100);
    EXPECT_FALSE(simple);
    EXPECT_EQ(count, 3);
}

TEST_F(LayerManagerTest, TheLiquifyLinkHoldsTheRendererWeakly)
{
    auto manager = WithLayers(3);
    auto renderer = std::make_shared<CLiquifyRenderer>();
    EXPECT_FALSE(manager->IsLiquifyActive(1, 0));
    manager->SetLiquifyRenderer(renderer, 1);
    EXPECT_TRUE(manager->IsLiquifyActive(1, 0));
    EXPECT_FALSE(manager->IsLiquifyActive(1, 1));
    EXPECT_FALSE(manager->IsLiquifyActive(0, 0));
    EXPECT_EQ(manager->GetLiquifySize(1).cx, 0);
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> output;
    manager->RenderLiquifyPreview(output, nullptr, 0, RECT{0, 0, 4, 4});
    EXPECT_FALSE(output);
    manager->SetLiquifyRenderer(renderer, 7);
    EXPECT_FALSE(manager->IsLiquifyActive(7, 0));
    manager->SetLiquifyRenderer(renderer, 2);
    renderer.reset();
    EXPECT_FALSE(manager->IsLiquifyActive(2, 0));
}

}  // namespace
