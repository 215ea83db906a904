// The layer: its initial state, the mask and settings rules, the accessors that answer from a
// loaded swap archive, the swap-out and the transform of a pending matrix or an oversize bitmap.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>

#include "core/DIB.h"
#include "core/DIBMemory.h"
#include "core/RefPtr.h"
#include "imaging/layers/LayerMatrix.h"
#include "imaging/layers/adjustments/AdjustmentLayerFactory.h"
#include "imaging/layers/stack/CameraSettings.h"
#include "imaging/layers/stack/DIBAndCachedVersions.h"
#include "imaging/layers/stack/EMLayer.h"
#include "imaging/layers/stack/EMLayerArchive.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "layers/support/LayerStackTestSupport.h"

using namespace layerstacktest;

namespace {

constexpr D2D1_MATRIX_3X2_F kIdentity = {{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}};

bool SameMatrix(const D2D1_MATRIX_3X2_F& a, const D2D1_MATRIX_3X2_F& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// An 8-bit grey mask whose value codes the position.
CDIBPtr CodedMask(int width, int height)
{
    return Coded(width, height, 8, [](int x, int r, int) { return (x * 13 + r * 5 + 1) & 255; });
}

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitDIBFactory();
        m_folder = m_scratch.Path() + L"\\LayerArchive\\";
    }
    void TearDown() override { SetDIBBlockSizeLimit(UINT64_MAX); }

    std::unique_ptr<CEMLayer> NewLayer() { return std::make_unique<CEMLayer>(m_folder, nullptr); }

    ScratchFolder m_scratch;
    std::wstring m_folder;
};

TEST(LayerMatrixTest, IsIdentityMatrixComparesEachValueExactly)
{
    struct Case {
        D2D1_MATRIX_3X2_F matrix;
        bool identity;
    };
    const float tiny = 1e-30f;
    const Case cases[] = {
        {{{{1, 0, 0, 1, 0, 0}}}, true},
        {{{{1, -0.0f, -0.0f, 1, -0.0f, -0.0f}}}, true},
        {{{{1 + 1e-7f, 0, 0, 1, 0, 0}}}, false},
        {{{{1, tiny, 0, 1, 0, 0}}}, false},
        {{{{1, 0, tiny, 1, 0, 0}}}, false},
        {{{{1, 0, 0, 0.9999999f, 0, 0}}}, false},
        {{{{1, 0, 0, 1, tiny, 0}}}, false},
        {{{{1, 0, 0, 1, 0, 0.5f}}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsIdentityMatrix(c.matrix), c.identity) << c.matrix._11 << " " << c.matrix._32;
}

TEST_F(LayerTest, ANewLayerIsVisibleOpaqueUntransformedWithoutMaskOrActiveStyle)
{
    auto camera = std::make_shared<CameraSettings>();
    CEMLayer layer(m_folder, camera);
    EXPECT_EQ(layer.m_opacity, 100);
    EXPECT_EQ(layer.m_visibility, 1u);
    EXPECT_EQ(layer.m_maskToggle, 1u);
    EXPECT_EQ(layer.m_blendMode, 0);
    EXPECT_EQ(layer.m_isGroup, 0u);
    EXPECT_EQ(layer.m_oversize, 0u);
    EXPECT_TRUE(SameMatrix(layer.GetMatrix(), kIdentity));
    EXPECT_TRUE(layer.GetMask().IsNull());
    EXPECT_TRUE(layer.GetBitmap(false).IsNull());
    EXPECT_EQ(layer.GetArchive(), nullptr);
    EXPECT_EQ(layer.IsBaseLayerAllowed(), 1u);
    EXPECT_EQ(layer.GetCameraSettings(), camera);
    EXPECT_DOUBLE_EQ(camera->focalDistance, 1000.0);
    EXPECT_DOUBLE_EQ(camera->focalLength, 0.0);
    const std::shared_ptr<CLayerEffectStack> styles = layer.GetEffectStack();
    ASSERT_NE(styles, nullptr);
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(styles->GetEffectAt(i), nullptr);
        EXPECT_EQ(styles->GetEffectAt(i)->active, 0) << i;
    }
    // Every layer gets a stack of its own.
    EXPECT_NE(NewLayer()->GetEffectStack(), styles);
}

TEST_F(LayerTest, SetMaskTurnsTheToggleOnForAFirstMaskAndAnEmptyMaskClearsTheMaskFields)
{
    struct Case {
        bool hadMask;
        bool newMask;
        uint32_t toggleAfter;
        int32_t featherAfter;
        uint32_t editTargetAfter;
    };
    // Before each case: toggle 0, feathering 7, mask edit target 1.
    const Case cases[] = {
        {false, true, 1, 7, 1},
        {true, true, 0, 7, 1},
        {true, false, 0, 0, 0},
        {false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto layer = NewLayer();
        if (c.hadMask)
            layer->SetMask(CodedMask(4, 4));
        layer->m_maskToggle = 0;
        layer->m_maskFeathering = 7;
        layer->m_maskEditTarget = 1;
        const CDIBPtr mask = c.newMask ? CodedMask(4, 4) : CDIBPtr();
        layer->SetMask(mask);
        EXPECT_EQ(layer->m_maskToggle, c.toggleAfter) << c.hadMask << c.newMask;
        EXPECT_EQ(layer->m_maskFeathering, c.featherAfter) << c.hadMask << c.newMask;
        EXPECT_EQ(layer->m_maskEditTarget, c.editTargetAfter) << c.hadMask << c.newMask;
        EXPECT_EQ(layer->GetStoredMask(), mask);
    }
}

TEST_F(LayerTest, AdjustmentSettingsLeaveAOneBitBitmapOfTheSameSizeOnce)
{
    CAdjustmentLayerFactory factory;
    auto layer = NewLayer();
    layer->SetBitmap(Opaque32(640, 480));
    layer->SetAdjustmentSettings(factory.CreateById(5));
    const CDIBPtr placeholder = layer->GetStoredBitmap();
    ASSERT_FALSE(placeholder.IsNull());
    EXPECT_EQ(placeholder->GetBitCount(), 1);
    EXPECT_EQ(placeholder->GetWidth(), 640);
    EXPECT_EQ(placeholder->GetHeight(), 480);
    EXPECT_TRUE(layer->IsAdjustmentLayer());

    layer->SetAdjustmentSettings(factory.CreateById(14));
    EXPECT_EQ(layer->GetStoredBitmap(), placeholder);
    EXPECT_EQ(layer->GetAdjustmentSettings()->GetType(), 14);

    // Clearing the settings keeps the bitmap; a layer without bitmap keeps none.
    layer->SetAdjustmentSettings(nullptr);
    EXPECT_FALSE(layer->IsAdjustmentLayer());
    EXPECT_EQ(layer->GetStoredBitmap(), placeholder);
    auto empty = NewLayer();
    empty->SetAdjustmentSettings(factory.CreateById(1));
    EXPECT_TRUE(empty->GetStoredBitmap().IsNull());
}

TEST_F(LayerTest, TextSettingsLeaveAOneBitBitmapOfTheSameSize)
{
    auto layer = NewLayer();
    layer->SetBitmap(Opaque32(640, 480));
    const auto text = std::make_shared<CTextLayerSettings>(L"Text");
    layer->SetTextSettings(text);
    EXPECT_TRUE(layer->IsTextLayer());
    EXPECT_EQ(layer->GetTextSettings(), text);
    const CDIBPtr placeholder = layer->GetStoredBitmap();
    ASSERT_FALSE(placeholder.IsNull());
    EXPECT_EQ(placeholder->GetBitCount(), 1);
    EXPECT_EQ(placeholder->GetWidth(), 640);
    EXPECT_EQ(placeholder->GetHeight(), 480);
    layer->SetTextSettings(std::make_shared<CTextLayerSettings>(L"Other"));
    EXPECT_EQ(layer->GetStoredBitmap(), placeholder);
    layer->SetTextSettings(nullptr);
    EXPECT_FALSE(layer->IsTextLayer());
}

TEST_F(LayerTest, AFailedPlaceholderAllocationKeepsTheOldBitmap)
{
    CAdjustmentLayerFactory factory;
    auto layer = NewLayer();
    const CDIBPtr bitmap = Opaque32(640, 480);
    layer->SetBitmap(bitmap);
    SetDIBBlockSizeLimit(16);
    layer->SetAdjustmentSettings(factory.CreateById(1));
    SetDIBBlockSizeLimit(UINT64_MAX);
    EXPECT_TRUE(layer->IsAdjustmentLayer());
    EXPECT_EQ(layer->GetStoredBitmap(), bitmap);
}

TEST_F(LayerTest, ALoadedArchiveAnswersForTheBitmapMaskMatrixAndFlagButNotForTheStoredGetters)
{
    const D2D1_MATRIX_3X2_F matrix = {{{2.0f, 0.0f, 0.0f, 0.5f, 3.0f, 4.0f}}};
    auto layer = NewLayer();
    const CDIBPtr original = Opaque32(12, 9, 1);
    const CDIBPtr originalMask = CodedMask(12, 9);
    layer->SetBitmap(original);
    layer->SetMask(originalMask);
    layer->SetMatrix(matrix);
    layer->m_oversize = 1;
    ASSERT_EQ(layer->SwapOut(), 1u);
    CEMLayerArchive* archive = layer->GetArchive();
    ASSERT_NE(archive, nullptr);
    archive->Reset();
    ASSERT_EQ(archive->Load(), 1u);

    const CDIBPtr later = Opaque32(5, 5, 2);
    const CDIBPtr laterMask = CodedMask(5, 5);
    layer->SetBitmap(later);
    layer->SetMask(laterMask);
    layer->m_matrix = kIdentity;
    layer->m_oversize = 0;

    EXPECT_TRUE(filtertest::SameSamples(layer->GetBitmap(false), original));
    EXPECT_TRUE(filtertest::SameSamples(layer->GetMask(), originalMask));
    EXPECT_TRUE(SameMatrix(layer->GetMatrix(), matrix));
    EXPECT_EQ(layer->IsOversize(), 1u);
    const CDIBPtr scaled = layer->GetScaledBitmapRect(SIZE{12, 9}, RECT{0, 0, 12, 9}, false);
    EXPECT_TRUE(filtertest::SameSamples(scaled, original));
    EXPECT_EQ(layer->GetStoredBitmap(), later);
    EXPECT_EQ(layer->GetStoredMask(), laterMask);

    // A matrix set meanwhile goes to the archive and is marked stored there.
    const D2D1_MATRIX_3X2_F next = {{{1.0f, 0.0f, 0.0f, 1.0f, -2.0f, 0.0f}}};
    layer->SetMatrix(next);
    EXPECT_TRUE(SameMatrix(archive->GetStoredMatrix(), next));
    EXPECT_NE(archive->GetContentFlags() & CEMLayerArchive::kMatrixStored, 0u);
    EXPECT_TRUE(SameMatrix(layer->m_matrix, kIdentity));

    // Reset: the layer answers for itself again.
    archive->Reset();
    EXPECT_EQ(layer->GetBitmap(false), later);
    EXPECT_EQ(layer->IsOversize(), 0u);
}

TEST_F(LayerTest, AnAdjustmentLayerArchivesNoBitmap)
{
    CAdjustmentLayerFactory factory;
    auto layer = NewLayer();
    layer->SetBitmap(Opaque32(8, 8));
    layer->SetAdjustmentSettings(factory.CreateById(3));
    layer->SetMask(CodedMask(8, 8));
    ASSERT_EQ(layer->SwapOut(), 1u);
    const uint32_t flags = layer->GetArchive()->GetContentFlags();
    EXPECT_EQ(flags & CEMLayerArchive::kBitmapStored, 0u);
    EXPECT_NE(flags & CEMLayerArchive::kMaskStored, 0u);
}

TEST_F(LayerTest, SwapOutWithoutAFolderReportsFailure)
{
    CEMLayer layer(std::wstring(), nullptr);
    layer.SetBitmap(Opaque32(4, 4));
    EXPECT_EQ(layer.SwapOut(), 0u);
}

TEST_F(LayerTest, AnIdentityLayerThatIsNotOversizeIsLeftAloneWithoutASwapOut)
{
    auto layer = NewLayer();
    const CDIBPtr bitmap = Opaque32(10, 10);
    layer->SetBitmap(bitmap);
    layer->ApplyTransform(4, 4);
    EXPECT_EQ(layer->GetArchive(), nullptr);
    EXPECT_EQ(layer->GetStoredBitmap(), bitmap);
}

TEST_F(LayerTest, ATranslationMovesBitmapAndMaskIntoTheDocumentAndArchivesTheOriginal)
{
    constexpr int kW = 20, kH = 10, kDocW = 24, kDocH = 14, kDx = 3, kDy = 2;
    const D2D1_MATRIX_3X2_F shift = {{{1.0f, 0.0f, 0.0f, 1.0f, float(kDx), float(kDy)}}};
    auto layer = NewLayer();
    const CDIBPtr bitmap = Opaque32(kW, kH, 5);
    const CDIBPtr mask = CodedMask(kW, kH);
    layer->SetBitmap(bitmap);
    layer->SetMask(mask);
    layer->SetMatrix(shift);
    layer->ApplyTransform(kDocW, kDocH);

    const CDIBPtr moved = layer->GetStoredBitmap();
    const CDIBPtr movedMask = layer->GetStoredMask();
    ASSERT_FALSE(moved.IsNull());
    ASSERT_FALSE(movedMask.IsNull());
    EXPECT_EQ(moved->GetFormat(), kPixelFormatBGRA32);
    EXPECT_EQ(movedMask->GetFormat(), kPixelFormatGray8);
    ASSERT_EQ(moved->GetWidth(), kDocW);
    ASSERT_EQ(moved->GetHeight(), kDocH);
    ASSERT_EQ(movedMask->GetWidth(), kDocW);
    // Output (x, r) takes the source point (x - dx, r - dy): whole pixels, so the sample itself;
    // outside the source, transparent black.
    for (int r = 0; r < kDocH; ++r)
        for (int x = 0; x < kDocW; ++x) {
            const int sx = x - kDx, sr = r - kDy;
            const bool inside = sx >= 0 && sx < kW && sr >= 0 && sr < kH;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(Sample(moved, x, r, c), inside ? Sample(bitmap, sx, sr, c) : 0) << x << "," << r << "," << c;
            ASSERT_EQ(Sample(movedMask, x, r, 0), inside ? Sample(mask, sx, sr, 0) : 0) << x << "," << r;
        }
    EXPECT_TRUE(SameMatrix(layer->GetMatrix(), kIdentity));
    EXPECT_EQ(layer->IsOversize(), 0u);

    // The file keeps the untransformed bitmap, mask and matrix.
    CEMLayerArchive* archive = layer->GetArchive();
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->IsLoaded(), 0u);
    ASSERT_EQ(archive->Load(), 1u);
    EXPECT_TRUE(filtertest::SameSamples(archive->GetBitmapStore()->GetDIB(false), bitmap));
    EXPECT_TRUE(filtertest::SameSamples(archive->GetMaskStore()->GetDIB(false), mask));
    EXPECT_TRUE(SameMatrix(archive->GetStoredMatrix(), shift));
}

TEST_F(LayerTest, AnOversizeBitmapIsCutToTheDocumentAndItsMaskWithTheSameRectangle)
{
    constexpr int kW = 30, kH = 20, kDocW = 24, kDocH = 14;
    auto layer = NewLayer();
    const CDIBPtr bitmap = Opaque32(kW, kH, 9);
    const CDIBPtr mask = CodedMask(kW, kH);
    layer->SetBitmap(bitmap);
    layer->SetMask(mask);
    layer->m_oversize = 1;
    layer->ApplyTransform(kDocW, kDocH);

    // The left columns and the bottom rows: memory rows 0 .. kDocH - 1.
    const CDIBPtr cut = layer->GetStoredBitmap();
    const CDIBPtr cutMask = layer->GetStoredMask();
    ASSERT_FALSE(cut.IsNull());
    ASSERT_FALSE(cutMask.IsNull());
    ASSERT_EQ(cut->GetWidth(), kDocW);
    ASSERT_EQ(cut->GetHeight(), kDocH);
    ASSERT_EQ(cutMask->GetWidth(), kDocW);
    ASSERT_EQ(cutMask->GetHeight(), kDocH);
    for (int r = 0; r < kDocH; ++r)
        for (int x = 0; x < kDocW; ++x) {
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(Sample(cut, x, r, c), Sample(bitmap, x, r, c)) << x << "," << r;
            ASSERT_EQ(Sample(cutMask, x, r, 0), Sample(mask, x, r, 0)) << x << "," << r;
        }
    EXPECT_EQ(layer->IsOversize(), 0u);
    ASSERT_EQ(layer->GetArchive()->Load(), 1u);
    EXPECT_TRUE(filtertest::SameSamples(layer->GetArchive()->GetBitmapStore()->GetDIB(false), bitmap));
}

TEST_F(LayerTest, ATransformOrCutWithoutResultKeepsTheLayerAsItWas)
{
    struct Case {
        const char* what;
        D2D1_MATRIX_3X2_F matrix;
        uint32_t oversize;
        int width, height;  // of the bitmap; the document is 24 x 14
    };
    const Case cases[] = {
        {"singular matrix", {{{0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 5.0f}}}, 0, 20, 10},
        {"singular and oversize", {{{1.0f, 2.0f, 2.0f, 4.0f, 0.0f, 0.0f}}}, 1, 30, 20},
        {"cut above the bitmap", {{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}}, 1, 30, 10},
    };
    for (const Case& c : cases) {
        auto layer = NewLayer();
        const CDIBPtr bitmap = Opaque32(c.width, c.height, 3);
        const CDIBPtr mask = CodedMask(c.width, c.height);
        layer->SetBitmap(bitmap);
        layer->SetMask(mask);
        layer->SetMatrix(c.matrix);
        layer->m_oversize = c.oversize;
        layer->ApplyTransform(24, 14);
        EXPECT_EQ(layer->GetStoredBitmap(), bitmap) << c.what;
        EXPECT_EQ(layer->GetStoredMask(), mask) << c.what;
        EXPECT_TRUE(SameMatrix(layer->GetMatrix(), c.matrix)) << c.what;
        EXPECT_EQ(layer->IsOversize(), c.oversize) << c.what;
        // The untransformed state went to the file all the same.
        ASSERT_NE(layer->GetArchive(), nullptr) << c.what;
        ASSERT_EQ(layer->GetArchive()->Load(), 1u) << c.what;
        EXPECT_TRUE(filtertest::SameSamples(layer->GetArchive()->GetBitmapStore()->GetDIB(false), bitmap)) << c.what;
    }
}

TEST_F(LayerTest, TheBaseLayerFlagCountsOnlyForSixtyFourBitBitmaps)
{
    struct Case {
        int bits;
        uint32_t flag;
        uint32_t allowed;
    };
    const Case cases[] = {{64, 0, 0}, {64, 1, 1}, {32, 0, 1}, {24, 0, 1}, {0, 0, 1}};
    for (const Case& c : cases) {
        auto layer = NewLayer();
        if (c.bits != 0)
            layer->SetBitmap(filtertest::Blank(4, 4, c.bits));
        layer->SetBaseLayerAllowed(c.flag);
        EXPECT_EQ(layer->IsBaseLayerAllowed(), c.allowed) << c.bits << " " << c.flag;
    }
}

TEST_F(LayerTest, ALayerDoesNotLinkItself)
{
    CRefPtr<CEMLayer> layer(new CEMLayer(m_folder, nullptr));
    CRefPtr<CEMLayer> other(new CEMLayer(m_folder, nullptr));
    layer->SetLinkedLayer(layer);
    EXPECT_FALSE(layer->HasLinkedLayer());
    EXPECT_EQ(layer.GetRefCount(), 1);
    layer->SetLinkedLayer(other);
    EXPECT_TRUE(layer->HasLinkedLayer());
    EXPECT_EQ(layer->GetLinkedLayer().Get(), other.Get());
}

}  // namespace
