// The third step of a save: the progress window, the one bitmap to be saved and its metadata.
#include <windows.h>

#include <commdlg.h>

#include <cstring>
#include <cwchar>

#include "core/DIB.h"
#include "core/DIBUtils.h"
#include "core/PixelFormatConversion.h"
#include "core/WinUtils.h"
#include "export/ExportResources.h"
#include "export/SaveImageHelper.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/geometry/Crop.h"
#include "core/FeatureSwitches.h"
#include "imaging/layers/LayerStack.h"
#include "imaging/metadata/image/Image.h"
#include "plugins/PlugInRecords.h"

namespace {

constexpr uint32_t kProgressShowDelayMs = 500;
constexpr uint32_t kRawParameterBlockBytes = 88;
constexpr size_t kRawParameterPointerOffset = 80;

// "<text of the string> <file title of the path>", at most 300 characters.
void FormatStepMessage(wchar_t (&message)[300], HINSTANCE module, UINT stringId, const wchar_t* path)
{
    wchar_t label[100] = {};
    LoadStringW(module, stringId, label, 100);
    wchar_t title[MAX_PATH] = {};
    if (path != nullptr && *path != L'\0')
        GetFileTitleW(path, title, MAX_PATH);
    _snwprintf(message, 299, L"%s %s", label, title);
    message[299] = L'\0';
}

// The ANSI text of an EXIF entry of the table, converted from the system code page.
void CopyExifText(const ExifMetadata& table, uint16_t tag, wchar_t* out, int outChars)
{
    const MetadataTagEntry* e = table.FindTag(tag);
    if (e == nullptr || e->type != kTagTypeAscii)
        return;
    const char* text = static_cast<const char*>(MetadataValueData(e, kExifLastTagType));
    if (text != nullptr)
        AnsiToWide(out, outChars, text, static_cast<int>(strnlen(text, e->count)));
}

void SendShowNow(const std::shared_ptr<IProgressWindow>& progress)
{
    if (progress && progress->GetWindow() != nullptr)
        SendMessageW(progress->GetWindow(), WM_TIMER, CGenericProgressWindow::kDelayTimer, 0);
}

}  // namespace

void CSaveImageHelper::BuildRawRenderParams(Image& image)
{
    m_rawImageInfo = std::make_unique<RAWImageInfo>();
    RAWImageInfo& info = *m_rawImageInfo;
    if (RAWImageInfo* attached = image.GetRAWImageInfo())
        info = *attached;
    // Each text takes at most 255 units, its terminator included.
    constexpr int kTextUnits = RAWImageInfo::kShortTextChars;
    lstrcpynW(info.m_szSourcePath, m_request.sourcePath.c_str(), kTextUnits);
    info.m_nImageWidth = image.GetPageWidth(-1);
    info.m_nImageHeight = image.GetPageHeight(-1);
    if (const ExifMetadata* entries = image.ReadPageXmpMetadata(0)) {
        CopyExifText(*entries, 0x010F, info.m_szCameraMake, kTextUnits - 1);
        CopyExifText(*entries, 0x0110, info.m_szCameraModel, kTextUnits - 1);
    }
    RAWImageInfo* address = m_rawImageInfo.get();
    std::memcpy(m_request.encodeSettings.Data() + kRawParameterPointerOffset, &address, sizeof(address));
}

int32_t CSaveImageHelper::PreparePages()
{
    SaveImageRequest& r = m_request;

    // 1. The progress window.
    if (r.showProgress) {
        m_progress.reset(g_pProgressFactory->CreateProgressWindow());
        m_progress->SetResourceModule(r.resourceModule);
        m_progress->SetOwnerWindow(r.ownerWindow);
        m_progress->SetShowDelay(kProgressShowDelayMs);
        m_progress->SetStyle(0, 0, 0);
        m_progress->Create();
        FormatResourceString(m_text, sizeof(m_text), r.resourceModule, IDS_SAVE_SAVING, m_fileTitle);
        m_progress->SetTitle(m_text);
    }
    ProgressCallback callback = m_progress ? m_progress->GetProgressCallback() : nullptr;
    void* context = m_progress ? static_cast<void*>(m_progress.get()) : nullptr;

    if (r.sourceImage) {
        // 2. From the source image, through a second image over the same source.
        auto second = std::make_shared<Image>(r.sourceImage->GetSource());
        const wchar_t* sourceName = r.sourceImage->GetSource() ? r.sourceImage->GetSource()->GetFileName(0) : nullptr;
        if (r.rawData.IsNull()) {
            if (m_progress) {
                wchar_t message[300];
                FormatStepMessage(message, r.resourceModule, IDS_SAVE_LOADING, sourceName);
                m_progress->SetMessage(message);
            }
            if (const wchar_t* stored = r.sourceImage->GetDevelopSettingsText()) {
                m_storedText = stored;
                second->SetDevelopSettingsText(m_storedText.c_str(), static_cast<int32_t>(m_storedText.size()));
            }
            PageDecodeOptions options;
            options.bitsPerPixel = r.allowHighBitDepth ? 64 : 24;
            options.unpremultiply = IsFeatureEnabled(kFeatureFlattenTransparentPages) && second->IsDeepFormat() ? 1 : 0;
            options.rawMode = r.decodeMode;
            options.plain = r.allowHighBitDepth ? 1 : 0;
            options.progress = callback;
            options.progressContext = context;
            if (m_encoderRawParameters) {
                options.rawMode = 5;
                options.bitsPerPixel = 64;
                options.plain = 1;
                options.keepRawInfo = 1;
            }
            second->SelectPage(r.sourcePageIndex);
            if (!DecodeImagePage(*second, options))
                return 0;
            if (m_progress && second->IsHighBitDepth(-1))
                SendShowNow(m_progress);
            m_page = second->GetPageDIB(-1);
        } else {
            if (m_progress) {
                wchar_t message[300];
                FormatStepMessage(message, r.resourceModule, IDS_SAVE_PREPARING, sourceName);
                m_progress->SetMessage(message);
            }
            ApplyDevelopProcessing(m_page, r.rawData, r.isRaw, r.asShotMultipliers, r.rawImageInfo,
                                   r.cameraCurvesText.c_str(), r.developSettingsText.c_str(), 1.0, callback, context,
                                   0, 0, nullptr, 0);
        }
        if (m_page.IsNull())
            return 0;

        if (m_encoderRawParameters && r.encodeSettings.Size() >= kRawParameterBlockBytes &&
            r.encodeSettings.Word(0) == kRawParameterBlockBytes)
            BuildRawRenderParams(*second);

        // GetPageMetadata hands out a reference of its own.
        CCountedPtr<MD_MetadataList> imageList(second->GetPageMetadata(-1, 0, nullptr));
        if (r.metadataList == nullptr) {
            m_pageMetadata = std::move(imageList);
        } else {
            r.metadataList->AddRef();
            m_pageMetadata.reset(r.metadataList);
            if (imageList)
                MergeMetadataLists(m_pageMetadata.get(), imageList.get());
        }
        second->ClearPages(1);
        m_writeImage = r.sourceImage;
        second.reset();
    } else {
        // 3. The caller's bitmap or the flattened layer stack.
        if (r.metadataList != nullptr)
            r.metadataList->AddRef();
        m_pageMetadata.reset(r.metadataList);
        if (!r.imageToSave.IsNull()) {
            m_page = r.imageToSave;
        } else if (r.layerCompositor) {
            m_page = r.layerCompositor->RenderFlattened();
            if (!m_encoderLayers && !m_page.IsNull()) {
                const bool realTransparency =
                    m_page->HasAlpha() && !IsAlphaChannelOpaque(m_page) && !IsAlphaChannelEmpty(m_page);
                const int32_t documentFormat = r.layerManager ? r.layerManager->GetPixelFormat() : 0;
                if (!realTransparency && documentFormat != 0 && documentFormat != m_page->GetFormat()) {
                    m_page = ConvertDIBFormat(m_page, documentFormat, callback, context);
                    if (m_page.IsNull())
                        return 0;
                }
            }
        }
        if (r.formatCode == kFormatCodeLUMO && !m_page.IsNull() && m_page->GetFormat() == kPixelFormatRGBA64 &&
            !r.keep16BitLayeredComposite) {
            m_page = ConvertDIBFormat(m_page, kPixelFormatBGRA32, callback, context);
            if (m_page.IsNull())
                return 0;
        }
        if (m_progress && !m_page.IsNull() && m_page->Is16BitPerChannel())
            SendShowNow(m_progress);
        if (!r.sourcePath.empty()) {
            m_writeImage = std::make_shared<Image>(r.sourcePath.c_str(), 0);
            m_writeImageFromSourcePath = true;
        }
    }

    // 4. Crop; a failed crop leaves the page as it is.
    if (r.cropRect != nullptr && !m_page.IsNull()) {
        CCrop crop;
        CCropParams params;
        params.m_rcCrop = *r.cropRect;
        CDIBPtr cropped = crop.RunInStrips(m_page, &params);
        if (!cropped.IsNull())
            m_page = cropped;
    }
    return 1;
}
