#include "layers/support/LumoDocumentSupport.h"

#include <windows.h>

#include <cstring>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "core/WinUtils.h"
#include "export/SaveImageHelper.h"
#include "plugins/PlugInManager.h"

namespace lumotest {

void LumoDocumentTest::SetUp()
{
    ImageTest::SetUp();
    g_hImagingResources = GetModuleHandleW(nullptr);
    // The export finds its encoders through the process-wide manager.
    StartManager(ThePlugInManager());
    ThePlugInManager().Scan(kPlugInKindEncoder);
    CreateDirectoryW(SwapRoot().c_str(), nullptr);
}

void LumoDocumentTest::TearDown()
{
    ThePlugInManager().Stop();
    ImageTest::TearDown();
}

imagetest::FixturePage LumoDocumentTest::PageOf(std::vector<uint8_t> packed, const std::wstring& xml)
{
    imagetest::FixturePage page;
    page.Dib(std::move(packed));
    if (!xml.empty())
        page.Text(imagetest::ChunkTag('X', 'M', 'L', ' '), WideToUtf8(xml.c_str(), xml.size()));
    return page;
}

std::wstring LumoDocumentTest::Document(const std::wstring& name, const std::vector<imagetest::FixturePage>& pages)
{
    // Image-information flag 2: the decoder holds several pages.
    return WriteFixture(name, imagetest::kLumoCode, pages, 2);
}

std::shared_ptr<Image> LumoDocumentTest::Decoded(const std::wstring& path)
{
    auto image = std::make_shared<Image>(path.c_str(), 0);
    image->SetPlugInManager(&Manager());
    PageDecodeOptions all;
    all.allPages = 1;
    all.bitsPerPixel = 64;
    all.plain = 1;
    EXPECT_EQ(DecodeImagePage(*image, all), 1) << "every page decoded";
    return image;
}

std::shared_ptr<Image> LumoDocumentTest::Of(const std::vector<std::wstring>& texts)
{
    std::vector<imagetest::FixturePage> pages;
    for (size_t i = 0; i < texts.size(); ++i)
        pages.push_back(PageOf(imagetest::PackedDib(4 + static_cast<int>(i), 3, 32), texts[i]));
    return Decoded(Document(L"doc" + std::to_wstring(++m_documents) + L".lumo", pages));
}

std::shared_ptr<CEMLayerManager> LumoDocumentTest::NewManager()
{
    return std::make_shared<CEMLayerManager>(SwapRoot(), kPixelFormatBGRA32, 0);
}

int32_t LumoDocumentTest::SaveAsLumo(const std::shared_ptr<CEMLayerManager>& manager, const CDIBPtr& composite,
                                     const std::wstring& path, int32_t keepDeepBitmaps)
{
    SaveImageRequest request;
    request.resourceModule = GetModuleHandleW(nullptr);
    request.imageToSave = composite;
    request.layerManager = manager;
    request.formatCode = kFormatCodeLUMO;
    request.settingsKey = L"Software\\TrelmoTests\\Lumo";
    request.mode = SaveImageRequest::kModeSilent;
    request.preserve16Bit = keepDeepBitmaps;
    request.applicationName = L"Kelvane";
    request.applicationVersion = L"5.1";
    lstrcpynW(request.targetPath, path.c_str(), MAX_PATH);
    return SaveFrameAsImage(request);
}

std::vector<uint8_t> PackedBytes(const CDIBPtr& bitmap)
{
    std::vector<uint8_t> bytes;
    HGLOBAL block = bitmap->CopyToGlobalMemory();
    if (block == nullptr)
        return bytes;
    const void* data = GlobalLock(block);
    if (data != nullptr) {
        bytes.resize(GlobalSize(block));
        std::memcpy(bytes.data(), data, bytes.size());
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return bytes;
}

}  // namespace lumotest
