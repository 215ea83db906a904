// A layered document saved as one flat page: the export takes the page from the compositor's
// RenderFlattened, and the fixture BMP encoder writes it. A simple document comes from its
// visible layer on the CPU; any other is composited on the Direct2D layer.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "export/SaveImageHelper.h"
#include "export/support/ExportTestSupport.h"
#include "filters/support/FilterTestImages.h"
#include "imaging/layers/stack/EMLayerCompositor.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "viewer/FrameExtract.h"

using namespace exporttest;

namespace {

// An opaque 32-bit bitmap whose channels code the place and the seed.
CDIBPtr Coded(int width, int height, int seed)
{
    CDIBPtr dib = filtertest::Blank(width, height, 32);
    filtertest::Fill(dib, [seed](int x, int y, int c) {
        const int values[4] = {(x * 31 + seed) & 255, (y * 57 + seed * 3) & 255, (x * y + seed * 7) & 255, 255};
        return values[c];
    });
    return dib;
}

class LayeredFlatSaveTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        m_owner = CreateWindowExW(0, L"STATIC", L"Document window", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                  nullptr, nullptr, nullptr);
        m_manager = std::make_shared<CEMLayerManager>(std::wstring(), kPixelFormatBGRA32, 1);
    }
    void TearDown() override
    {
        m_manager.reset();
        DestroyWindow(m_owner);
        ExportTest::TearDown();
    }

    void Select(int32_t index)
    {
        std::lock_guard<std::recursive_mutex> guard(m_manager->GetLock());
        m_manager->ClearSelection();
        m_manager->GetLayer(index)->m_selected = 1;
    }

    // Saves the document silently as a BMP file in the scratch folder; the save's result.
    int32_t SaveFlat(const wchar_t* name)
    {
        SaveImageRequest request;
        FillExtractRequest(request, GetModuleHandleW(nullptr), m_owner, CDIBPtr(), PathIn(L"document.lumo").c_str(),
                           m_settingsKey.c_str());
        request.imageToSave.Reset();
        request.layerManager = m_manager;
        request.layerCompositor = std::make_shared<CEMLayerCompositor>(m_manager);
        request.mode = SaveImageRequest::kModeSilent;
        request.formatCode = MakeFourCC('B', 'M', 'P');
        lstrcpynW(request.targetPath, PathIn(name).c_str(), MAX_PATH);
        return SaveFrameAsImage(request);
    }

    HWND m_owner = nullptr;
    std::shared_ptr<CEMLayerManager> m_manager;
};

TEST_F(LayeredFlatSaveTest, ADocumentSavedFlatIsItsVisibleLayersPixels)
{
    // Two opaque layers. With the top one hidden the document is simple and comes from the bottom
    // layer on the CPU; with both visible it is composited on the Direct2D layer, and the top one,
    // Normal at full opacity, covers the bottom one exactly.
    const struct {
        const char* name;
        uint32_t topVisible;
        int32_t current;
        bool simple;
    } cases[] = {{"simple", 0, 0, true}, {"composited", 1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_manager = std::make_shared<CEMLayerManager>(std::wstring(), kPixelFormatBGRA32, 1);
        const CDIBPtr bottom = Coded(7, 5, 1), top = Coded(7, 5, 2);
        ASSERT_EQ(m_manager->AddLayer(bottom, 0, 0, 1.0f, 1.0f, nullptr), 0);
        ASSERT_EQ(m_manager->AddLayer(top, 1, 0, 1.0f, 1.0f, nullptr), 1);
        m_manager->SetVisible(1, c.topVisible);
        Select(c.current);
        ASSERT_EQ(m_manager->IsSimpleDocument(), c.simple);
        const std::wstring file = std::wstring(L"flat-") + (c.simple ? L"simple" : L"composited") + L".bmp";
        ASSERT_EQ(SaveFlat(file.c_str()), 1);
        const BmpFile written = ReadBmp(PathIn(file));
        ASSERT_TRUE(written.ok);
        EXPECT_EQ(written.bitCount, 32);
        EXPECT_EQ(written.rows, PackedRows(c.topVisible != 0 ? top : bottom));
    }
}

TEST_F(LayeredFlatSaveTest, ADocumentWithoutACurrentLayerSavesNothing)
{
    ASSERT_EQ(m_manager->AddLayer(Coded(7, 5, 5), 0, 0, 1.0f, 1.0f, nullptr), 0);
    m_manager->ClearSelection();
    DialogDriver driver;
    driver.Expect(L"Save failed", DialogDriver::Press(IDOK));
    EXPECT_EQ(SaveFlat(L"none.bmp"), 0);
    ASSERT_EQ(driver.SeenWindows().size(), 1u) << "the missing page is reported";
    EXPECT_NE(driver.SeenWindows()[0].texts.find(L"Could not load image."), std::wstring::npos);
    EXPECT_TRUE(FolderFiles().empty());
}

}  // namespace
