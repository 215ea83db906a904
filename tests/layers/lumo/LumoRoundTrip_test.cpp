// A layered document written as Lumo by the export through the fixture encoder, read back through
// the fixture decoder by LoadDocument into a new manager: what comes back, and a second save of
// what came back writes the same page texts. A save that fails part-way leaves an existing target
// as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "imaging/layers/adjustments/AdjustmentLayerExposureSettings.h"
#include "imaging/layers/lumo/LumoFileFactory.h"
#include "imaging/layers/stack/CameraSettings.h"
#include "imaging/layers/stack/EMLayerArchive.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "layers/support/LumoDocumentSupport.h"
#include "layers/support/LumoTestSupport.h"

using namespace lumotest;

namespace {

constexpr D2D1_MATRIX_3X2_F kMoved = {{{1.0f, 0.0f, 0.0f, 1.0f, 2.0f, -1.0f}}};

bool SameMatrix(const D2D1_MATRIX_3X2_F& a, const D2D1_MATRIX_3X2_F& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SamePixels(const CDIBPtr& a, const CDIBPtr& b, int channels)
{
    if (a.IsNull() || b.IsNull() || a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight())
        return false;
    for (int r = 0; r < a->GetHeight(); ++r) {
        for (int x = 0; x < a->GetWidth(); ++x) {
            for (int c = 0; c < channels; ++c) {
                if (Sample(a, x, r, c) != Sample(b, x, r, c))
                    return false;
            }
        }
    }
    return true;
}

// The matrix a loaded layer keeps in its swap archive (its own pixels are already transformed).
D2D1_MATRIX_3X2_F UntransformedMatrix(CEMLayer& layer)
{
    CEMLayerArchive* archive = layer.GetArchive();
    if (archive == nullptr)
        return layer.GetMatrix();
    archive->Load();
    const D2D1_MATRIX_3X2_F matrix = layer.GetMatrix();
    archive->Reset();
    return matrix;
}

std::vector<std::wstring> PageTexts(Image& image)
{
    std::vector<std::wstring> texts;
    for (int32_t i = 0; i < image.GetPageCount(); ++i) {
        const wchar_t* text = image.GetPagePropertiesXml(i);
        texts.push_back(text != nullptr ? text : L"");
    }
    return texts;
}

class LumoRoundTripTest : public LumoDocumentTest {
protected:
    static constexpr int kWidth = 6;
    static constexpr int kHeight = 4;

    // A bitmap layer with a mask, camera facts, a matrix and a style; a text layer; an Exposure
    // layer (with the mask every adjustment layer's page needs); a group of two on top.
    std::shared_ptr<CEMLayerManager> Document()
    {
        auto manager = NewManager();
        EXPECT_EQ(manager->AddLayer(Opaque32(kWidth, kHeight, 1), 0, 0, 1.0f, 1.0f, Camera()), 0);
        manager->RenameLayer(L"Photo \u00df\u4e2d", 0);
        manager->SetOpacity(0, 70);
        manager->SetBlendMode(0, 2);
        manager->AddLayerMask(0, Grey8(kWidth, kHeight, 3));
        manager->SetMaskFeathering(0, 5);
        manager->SetLayerMatrix(0, kMoved);
        auto styles = std::make_shared<CLayerEffectStack>();
        StyleAt<CLayerEffectDropShadow>(*styles).active = 1;
        StyleAt<CLayerEffectDropShadow>(*styles).distance = 9.5f;
        StyleAt<CLayerEffectOutline>(*styles).color = 0x00336699;
        manager->SetEffectStack(0, styles);

        EXPECT_EQ(manager->AddLayer(Opaque32(kWidth, kHeight, 2), 1, 0, 1.0f, 1.0f, nullptr), 1);
        manager->GetLayer(1)->SetTextSettings(std::make_shared<CTextLayerSettings>(L"Hello"));
        manager->RenameLayer(L"Title", 1);
        manager->SetBlendMode(1, 1);
        manager->SetOpacity(1, 90);

        EXPECT_EQ(manager->AddLayer(Opaque32(kWidth, kHeight, 3), 2, 0, 1.0f, 1.0f, nullptr), 2);
        auto exposure = std::make_shared<CAdjustmentLayerExposureSettings>();
        exposure->m_nBrightness = 40;
        exposure->m_nContrast = -5;
        manager->GetLayer(2)->SetAdjustmentSettings(exposure);
        manager->RenameLayer(L"Exposure", 2);
        manager->AddLayerMask(2, Grey8(kWidth, kHeight, 7));
        manager->SetMaskToggle(2, 0);
        manager->SetVisible(2, 0);

        EXPECT_EQ(manager->AddGroup(L"Group \"G\" > 1", 3), 3);
        EXPECT_EQ(manager->AddLayer(Opaque32(kWidth, kHeight, 4), 3, 0, 1.0f, 1.0f, nullptr), 3);
        manager->RenameLayer(L"Member A", 3);
        manager->SetClipped(3, 1);
        EXPECT_EQ(manager->AddLayer(Opaque32(kWidth, kHeight, 5), 4, 0, 1.0f, 1.0f, nullptr), 4);
        manager->RenameLayer(L"Member B", 4);
        EXPECT_EQ(manager->GetLayer(5)->GetName(), L"Group \"G\" > 1");
        EXPECT_EQ(manager->GetLayer(3)->GetGroupOwner(), L"Group \"G\" > 1");
        return manager;
    }

    static std::shared_ptr<CameraSettings> Camera()
    {
        auto camera = std::make_shared<CameraSettings>();
        camera->focalLength = 35.0;
        camera->focalDistance = 2.5;
        camera->aperture = 2.8;
        camera->fNumber = 4.0;
        camera->shutterSpeed = 0.01f;
        camera->isoValue = 800;
        camera->lensModel = L"Objektiv \u00df \u4e2d";
        camera->cameraMake = L"Make & Co";
        camera->cameraModel = L"Model <1>";
        return camera;
    }
};

TEST_F(LumoRoundTripTest, WrittenByTheExportAndLoadedIntoANewManager)
{
    std::shared_ptr<CEMLayerManager> source = Document();
    const CDIBPtr composite = Opaque32(kWidth, kHeight, 11);
    const std::wstring path = PathIn(L"document.lumo");
    ASSERT_EQ(SaveAsLumo(source, composite, path), 1);

    std::shared_ptr<Image> image = Decoded(path);
    // Page 0; Photo and its mask page; Title; Exposure (its page carries the mask); the two members.
    ASSERT_EQ(image->GetPageCount(), 7);
    std::shared_ptr<CEMLayerManager> loaded = NewManager();
    CDIBPtr flattened;
    CLumoFileFactory factory;
    ASSERT_EQ(factory.LoadDocument(image, loaded, flattened), 0);
    EXPECT_TRUE(SamePixels(flattened, composite, 3)) << "page 0 is the document's flattened image";

    // The page texts as written name no layer tree, so the group does not come back: its members
    // stand at the top of the stack in their order.
    ASSERT_EQ(loaded->GetLayerCount(), 5);
    const std::wstring names[5] = {L"Photo \u00df\u4e2d", L"Title", L"Exposure", L"Member A", L"Member B"};
    const int32_t sourceIndex[5] = {0, 1, 2, 3, 4};
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const int32_t s = sourceIndex[i];
        EXPECT_EQ(loaded->GetLayer(i)->GetName(), names[i]);
        EXPECT_EQ(loaded->GetOpacity(i), source->GetOpacity(s));
        EXPECT_EQ(loaded->GetBlendMode(i), source->GetBlendMode(s));
        EXPECT_EQ(loaded->IsVisible(i), source->IsVisible(s));
        EXPECT_EQ(loaded->IsClipped(i), source->IsClipped(s));
        EXPECT_EQ(loaded->HasLayerMask(i), source->HasLayerMask(s));
        EXPECT_EQ(loaded->GetMaskFeathering(i), source->GetMaskFeathering(s));
        EXPECT_EQ(loaded->GetMaskToggle(i), source->GetMaskToggle(s));
        EXPECT_EQ(loaded->GetLayer(i)->GetGroupOwner(), L"");
        EXPECT_EQ(loaded->GetLayer(i)->m_depth, 0);
        EXPECT_TRUE(SameMatrix(UntransformedMatrix(*loaded->GetLayer(i)), source->GetLayerMatrix(s)));
        const std::shared_ptr<CLayerEffectStack> styles = loaded->GetEffectStack(i);
        ASSERT_NE(styles, nullptr);
        for (size_t k = 0; k < styles->effects.size(); ++k)
            EXPECT_TRUE(styles->effects[k]->IsEqual(source->GetEffectStack(s)->effects[k].get())) << "style " << k;
    }

    // Pixels: the bitmap layers' own (the moved one keeps its untransformed pixels in its archive),
    // the masks as 8-bit grey.
    CEMLayerArchive* archive = loaded->GetLayer(0)->GetArchive();
    ASSERT_NE(archive, nullptr);
    archive->Load();
    EXPECT_TRUE(SamePixels(loaded->GetLayer(0)->GetBitmap(false), Opaque32(kWidth, kHeight, 1), 4));
    EXPECT_TRUE(SamePixels(loaded->GetLayer(0)->GetMask(), Grey8(kWidth, kHeight, 3), 1));
    archive->Reset();
    EXPECT_TRUE(SamePixels(loaded->GetLayer(3)->GetBitmap(false), Opaque32(kWidth, kHeight, 4), 4));
    EXPECT_TRUE(SamePixels(loaded->GetLayer(2)->GetMask(), Grey8(kWidth, kHeight, 7), 1));

    // Camera facts, with characters outside the ANSI code page.
    const std::shared_ptr<CameraSettings> camera = loaded->GetLayer(0)->GetCameraSettings();
    ASSERT_NE(camera, nullptr);
    const std::shared_ptr<CameraSettings> expected = Camera();
    EXPECT_EQ(camera->focalLength, expected->focalLength);
    EXPECT_EQ(camera->focalDistance, expected->focalDistance);
    EXPECT_EQ(camera->aperture, expected->aperture);
    EXPECT_EQ(camera->fNumber, expected->fNumber);
    EXPECT_EQ(camera->shutterSpeed, expected->shutterSpeed);
    EXPECT_EQ(camera->isoValue, expected->isoValue);
    EXPECT_EQ(std::wstring(camera->lensModel.GetString()), L"Objektiv \u00df \u4e2d");
    EXPECT_EQ(std::wstring(camera->cameraMake.GetString()), L"Make & Co");
    EXPECT_EQ(std::wstring(camera->cameraModel.GetString()), L"Model <1>");
    EXPECT_EQ(loaded->GetLayer(1)->GetCameraSettings(), nullptr);

    // Settings: the text layer's text and the Exposure values.
    ASSERT_NE(loaded->GetTextSettings(1), nullptr);
    EXPECT_EQ(loaded->GetTextSettings(1)->GetText(), L"Hello");
    auto exposure = std::dynamic_pointer_cast<CAdjustmentLayerExposureSettings>(
        loaded->GetLayer(2)->GetAdjustmentSettings());
    ASSERT_NE(exposure, nullptr);
    EXPECT_EQ(exposure->m_nBrightness, 40);
    EXPECT_EQ(exposure->m_nContrast, -5);

    // What came back writes the same page texts again (the group aside, which did not come back).
    std::shared_ptr<Image> first = Decoded(path);
    const std::wstring again = PathIn(L"again.lumo");
    ASSERT_EQ(SaveAsLumo(loaded, composite, again), 1);
    std::shared_ptr<Image> second = Decoded(again);
    EXPECT_EQ(PageTexts(*second), PageTexts(*first));
}

TEST_F(LumoRoundTripTest, ReadPagePropertiesListsTheLayerKindsInPageOrder)
{
    auto manager = NewManager();
    manager->AddLayer(Opaque32(4, 4), 0, 0, 1.0f, 1.0f, nullptr);
    manager->AddLayer(Opaque32(4, 4, 1), 1, 0, 1.0f, 1.0f, nullptr);
    manager->GetLayer(1)->SetTextSettings(std::make_shared<CTextLayerSettings>(L"T"));
    manager->AddLayerMask(1, Grey8(4, 4));
    manager->AddLayer(Opaque32(4, 4, 2), 2, 0, 1.0f, 1.0f, nullptr);
    manager->GetLayer(2)->SetAdjustmentSettings(std::make_shared<CAdjustmentLayerExposureSettings>());
    manager->AddLayerMask(2, Grey8(4, 4));
    const std::wstring path = PathIn(L"kinds.lumo");
    ASSERT_EQ(SaveAsLumo(manager, Opaque32(4, 4, 9), path), 1);

    CLumoFileFactory factory;
    auto kinds = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{77});
    EXPECT_EQ(factory.ReadPageProperties(Decoded(path), kinds), 0);
    EXPECT_EQ(*kinds, (std::vector<int32_t>{0, 31, 1}));
    EXPECT_EQ(factory.QuickVersionCheckFile(Decoded(path)), 1);
    EXPECT_EQ(factory.ReadPageProperties(Decoded(path), nullptr), 6);
}

TEST_F(LumoRoundTripTest, FailedLayeredSaveLeavesTheExistingTargetAndNoTemporary)
{
    const std::wstring path = PathIn(L"existing.lumo");
    const std::vector<uint8_t> before = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};
    ASSERT_TRUE(imagetest::WriteFileBytes(path, before));

    auto manager = NewManager();
    manager->AddLayer(Opaque32(4, 4), 0, 0, 1.0f, 1.0f, nullptr);
    manager->AddLayer(Opaque32(4, 4, 1), 1, 0, 1.0f, 1.0f, nullptr);
    // The second layer's bitmap goes: its page cannot be made, after the root and first pages were.
    manager->GetLayer(1)->SetBitmap(CDIBPtr());
    EXPECT_EQ(SaveAsLumo(manager, Opaque32(4, 4, 9), path), 0);

    EXPECT_EQ(imagetest::ReadFileBytes(path), before) << "the target is byte for byte as it was";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(PathIn(L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> files;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            files.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    EXPECT_EQ(files, std::vector<std::wstring>{L"existing.lumo"}) << "no temporary file is left behind";
    EXPECT_TRUE(CallsTo("ImgFixture", "IEP_ImageEncodePageW").empty()) << "no page reached the encoder";
}

}  // namespace
