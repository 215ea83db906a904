// The layered-document tests' set-up: fixture container files of the image tests holding pages and
// their page-property texts, images over them with every page decoded through the fixture decoder,
// and the process-wide plug-in manager started with the fixture encoder for saves through the
// export.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/DIBPtr.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/metadata/image/Image.h"
#include "metadata/image/support/ImageTestSupport.h"

namespace lumotest {

class LumoDocumentTest : public imagetest::ImageTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A page of a container: the packed DIB and, unless empty, the page-property text as UTF-8.
    static imagetest::FixturePage PageOf(std::vector<uint8_t> packed, const std::wstring& xml);
    // A Lumo container of the pages in the scratch folder.
    std::wstring Document(const std::wstring& name, const std::vector<imagetest::FixturePage>& pages);
    // An image over the file, every page decoded (pages of 32 bits stay 32-bit).
    std::shared_ptr<Image> Decoded(const std::wstring& path);
    // A decoded document of the page texts (a new file each call), page i holding a 32-bit bitmap
    // 4 + i wide and 3 high; an empty text gives a page without properties.
    std::shared_ptr<Image> Of(const std::vector<std::wstring>& texts);
    std::shared_ptr<CEMLayerManager> NewManager();
    // A layer manager's swap root in the scratch folder, and a folder for layers' archives.
    std::wstring SwapRoot() const { return PathIn(L"swap"); }
    std::wstring Folder() const { return SwapRoot(); }

    // Saves the manager's stack as a layered document through the export, silently, with composite
    // as page 0: the export's answer (1 written).
    int32_t SaveAsLumo(const std::shared_ptr<CEMLayerManager>& manager, const CDIBPtr& composite,
                       const std::wstring& path, int32_t keepDeepBitmaps = 0);

private:
    int m_documents = 0;
};

// The packed DIB (header, colour table, rows) of a bitmap, as a decoder hands one over.
std::vector<uint8_t> PackedBytes(const CDIBPtr& bitmap);

}  // namespace lumotest
