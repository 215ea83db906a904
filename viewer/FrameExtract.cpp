#include "viewer/FrameExtract.h"

#include <cwchar>

#include "core/WinUtils.h"
#include "export/SaveImageRequest.h"
#include "export/SaveRunGuard.h"
#include "plugin/resource.h"
#include "plugins/PlugInRecords.h"

namespace {

constexpr int kPlayStatePlaying = 1;
constexpr wchar_t kEncodeSettingsValueName[] = L"SaveEncodeSettings";

}  // namespace

void BuildExtractTarget(const wchar_t* mediaPath, wchar_t (&target)[MAX_PATH])
{
    target[0] = L'\0';
    if (mediaPath == nullptr)
        return;
    wchar_t folder[MAX_PATH] = {};
    wchar_t name[MAX_PATH] = {};
    SplitPathAtLastBackslash(mediaPath, folder, name, 0);
    wchar_t renamed[MAX_PATH] = {};
    if (!ReplaceFileExtension(name, L"jpg", renamed))
        return;
    if (folder[0] != L'\0')
        _snwprintf(target, MAX_PATH - 1, L"%s\\%s", folder, renamed);
    else
        lstrcpynW(target, renamed, MAX_PATH);
    target[MAX_PATH - 1] = L'\0';
}

void FillExtractRequest(SaveImageRequest& request, HINSTANCE module, HWND owner, const CDIBPtr& frame,
                        const wchar_t* mediaPath, const wchar_t* settingsKey)
{
    request.resourceModule = module;
    request.ownerWindow = owner;
    request.imageToSave = frame;
    request.preserveDatabaseInfo = 0;
    request.formatCode = kFormatCodeJPG;
    request.initialFolder = L"";
    request.settingsKey = settingsKey != nullptr ? settingsKey : L"";
    request.settingsValueName = kEncodeSettingsValueName;
    BuildExtractTarget(mediaPath, request.targetPath);
    wchar_t title[256] = {};
    LoadStringW(module, IDS_EXTRACT_TITLE, title, 256);
    request.dialogTitle = title;
    request.mode = SaveImageRequest::kModeDialog;
    request.offerPreserveMetadata = 0;
    request.offerPreserveDatabaseInfo = 0;
}

int32_t ExtractCurrentFrame(IFrameExtractHost& host, HINSTANCE module, const wchar_t* settingsKey)
{
    // A second Extract while a save pumps messages would run over the first one.
    if (IsSaveRunActive())
        return 0;
    host.BeginExtracting();
    const bool wasPlaying = host.GetPlayState() == kPlayStatePlaying;
    if (wasPlaying)
        host.Pause();
    CDIBPtr frame = host.GetCurrentImage();
    if (!frame.IsNull()) {
        SaveImageRequest request;
        FillExtractRequest(request, module, host.GetMediaWindow(), frame, host.GetMediaPath(), settingsKey);
        SaveFrameAsImage(request);
    }
    if (wasPlaying)
        host.Play();
    host.EndExtracting();
    return 1;
}
