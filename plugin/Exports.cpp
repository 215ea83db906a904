// The exported image-decoder interface of TRELMO.KVX. The host calls every function on its
// user-interface thread, one at a time; each returns a signed 32-bit status.
#include <windows.h>
#include <commctrl.h>
#include <htmlhelp.h>
#include <mfapi.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/DIBFactory.h"
#include "core/MetadataItem.h"
#include "core/WinUtils.h"
#include "platform/ParallelRuntime.h"
#include "platform/afx/AfxBoundary.h"
#include "plugin/DecodeMF.h"
#include "plugin/DecoderRecords.h"
#include "plugin/Exports.h"
#include "plugin/TrelmoApp.h"
#include "plugins/PlugInManager.h"
#include "viewer/SettingsSheet.h"
#include "viewer/MainViewer.h"

namespace {

constexpr ULONG kMediaFoundationVersion = 0x20070;
constexpr UINT kHelpContext = 1500;
// The product name is read at most this far: a longer one cannot fit a settings key anyway.
constexpr size_t kProductNameBytes = kSettingsKeyMaxChars + 1;

// What IDP_Init started and IDP_Free must end on the same thread.
bool g_comInitialized = false;
bool g_mediaFoundationStarted = false;
HINSTANCE g_helpInstance = nullptr;

using HtmlHelpWFunction = HWND(WINAPI*)(HWND, LPCWSTR, UINT, DWORD_PTR);

// HH_GET_LAST_ERROR's record (htmlhelp.h of this tool chain does not declare it).
struct HelpLastError {
    int cbStruct;
    HRESULT hr;
    BSTR description;
};

// HTML Help lives in hhctrl.ocx, loaded once from the system folder by its full path (a bare name
// would also search the current directory) and kept for the help window's lifetime.
HtmlHelpWFunction HtmlHelpEntry()
{
    static HtmlHelpWFunction entry = nullptr;
    static bool tried = false;
    if (!tried) {
        wchar_t path[MAX_PATH] = {};
        UINT length = GetSystemDirectoryW(path, MAX_PATH);
        const wchar_t kName[] = L"\\hhctrl.ocx";
        if (length != 0 && length + std::size(kName) <= MAX_PATH) {
            std::wstring full(path, length);
            full += kName;
            if (HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
                entry = reinterpret_cast<HtmlHelpWFunction>(
                    reinterpret_cast<void*>(GetProcAddress(module, "HtmlHelpW")));
        }
        // Only a try that ran to the end counts: one cut short by a failed allocation is repeated.
        tried = true;
    }
    return entry;
}

const wchar_t* HelpFilePath()
{
    static wchar_t path[MAX_PATH] = {};
    static bool built = false;
    if (!built) {
        built = true;
        wchar_t module[MAX_PATH] = {};
        DWORD length = GetModuleFileNameW(g_helpInstance, module, MAX_PATH);
        if (length == 0 || length >= MAX_PATH || !ReplaceFileExtension(module, L".chm", path))
            path[0] = L'\0';
    }
    return path;
}

DecodeImg* Decoder(void* handle) { return static_cast<DecodeImg*>(handle); }

}  // namespace

CStringW HelpFilePathForTesting() { return CStringW(HelpFilePath()); }

extern "C" {

int32_t IDP_Init(const DecoderInitRecord* init)
{
    return AfxCallExport("IDP_Init", kDecoderFailed, [&]() -> int32_t {
        // A thread already in a single-threaded apartment gets RPC_E_CHANGED_MODE and keeps its
        // apartment; only a successful call is balanced in IDP_Free.
        g_comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        g_mediaFoundationStarted = SUCCEEDED(MFStartup(kMediaFoundationVersion, MFSTARTUP_FULL));

        std::string keyPath;
        if (init != nullptr)
            keyPath = CTrelmoMFCApp::MakeSettingsKeyPath(init->companyName, sizeof(init->companyName),
                                                         init->productName, kProductNameBytes);
        theApp.LoadSettings(keyPath.c_str());

        theApp.BuildFormatTable();
        theApp.BuildPlugInInfo();
        theApp.SaveFormatFlags();

        g_helpInstance = theApp.ModuleInstance();
        InitCommonControls();

        InitDIBFactory();

        // Host plug-in manager start-up: the host information record from the init record's names,
        // the manager initialised with it and the options 1 and 1, then a scan for image encoders only.
        // The names are copied with their bounds: the host's record need not end them.
        std::string company;
        std::string product;
        if (init != nullptr) {
            company.assign(init->companyName, strnlen(init->companyName, sizeof(init->companyName)));
            product.assign(init->productName, strnlen(init->productName, kProductNameBytes));
        }
        StartPlugInManager(theApp.ModuleInstance(), company.c_str(), product.c_str());
        return kDecoderOk;
    });
}

int32_t IDP_Free()
{
    // Every step is tried even when one before it throws; the host is told 0 all the same.
    AfxCallGuardedStep("IDP_Free (settings)", [] { theApp.SaveSettings(); });
    // The plug-ins the manager loaded (an encoder of a frame export) are freed now, while the host
    // still holds this module, not by a static destructor under the loader lock.
    AfxCallGuardedStep("IDP_Free (plug-in manager)", [] { StopPlugInManager(); });
    AfxCallGuardedStep("IDP_Free (bitmap factory)", [] { FreeDIBFactory(); });
    if (g_mediaFoundationStarted)
        MFShutdown();
    g_mediaFoundationStarted = false;
    if (g_comInitialized)
        CoUninitialize();
    g_comInitialized = false;
    // The frame conversion's worker threads run this module's code: they end before the host can
    // unload it.
    AfxCallGuardedStep("IDP_Free (worker threads)", [] { ShutdownParallelRuntime(); });
    return kDecoderOk;
}

int32_t IDP_GetPlugInInfo(DecoderInfoRecord** info)
{
    return AfxCallExport("IDP_GetPlugInInfo", kDecoderFailed, [&]() -> int32_t {
        if (info != nullptr)
            *info = theApp.PlugInInfo();
        return kDecoderOk;
    });
}

int32_t IDP_OpenImageW(const DecoderOpenRequestW* request, void** handle)
{
    return AfxCallExport("IDP_OpenImageW", kDecoderCannotOpen, [&]() -> int32_t {
        if (handle != nullptr)
            *handle = nullptr;
        if (request == nullptr || handle == nullptr)
            return kDecoderCannotOpen;
        int32_t detail = 0;
        DecodeMF* decoder = DecodeMF::Create(*request, &detail);
        if (decoder == nullptr)
            return kDecoderCannotOpen;
        *handle = static_cast<DecodeImg*>(decoder);
        return kDecoderOk;
    });
}

int32_t IDP_OpenImage(const DecoderOpenRequestA* request, void** handle)
{
    return AfxCallExport("IDP_OpenImage", kDecoderCannotOpen, [&]() -> int32_t {
        if (handle != nullptr)
            *handle = nullptr;
        if (request == nullptr)
            return kDecoderCannotOpen;
        DecoderOpenRequestW wide{};
        wide.flags = request->flags;
        wide.data = request->data;
        wide.dataSize = request->dataSize;
        wide.callback = request->callback;
        wide.callbackContext = request->callbackContext;
        std::wstring name;
        if (request->fileName != nullptr) {
            int chars = MultiByteToWideChar(CP_THREAD_ACP, 0, request->fileName, -1, nullptr, 0);
            if (chars > 0) {
                name.assign(static_cast<size_t>(chars), L'\0');
                if (MultiByteToWideChar(CP_THREAD_ACP, 0, request->fileName, -1, name.data(), chars) > 0)
                    wide.fileName = name.c_str();
            }
        }
        return IDP_OpenImageW(&wide, handle);
    });
}

int32_t IDP_GetImageInfo(void* handle, DecoderImageInfo* info)
{
    return AfxCallExport("IDP_GetImageInfo", kDecoderFailed, [&]() -> int32_t {
        if (handle == nullptr)
            return kDecoderFailed;
        return Decoder(handle)->GetImageInfo(info);
    });
}

int32_t IDP_GetPageInfo(void* handle, int32_t page, DecoderPageInfo* info)
{
    return AfxCallExport("IDP_GetPageInfo", kDecoderFailed, [&]() -> int32_t {
        if (handle == nullptr)
            return kDecoderFailed;
        return Decoder(handle)->GetPageInfo(page, info);
    });
}

int32_t IDP_PageDecode(void* handle, int32_t page, DecoderDecodeRequest* request)
{
    return AfxCallExport("IDP_PageDecode", kDecoderFailed, [&]() -> int32_t {
        if (handle == nullptr)
            return kDecoderFailed;
        return Decoder(handle)->PageDecode(page, request);
    });
}

int32_t IDP_CloseImage(void* handle)
{
    return AfxCallExport("IDP_CloseImage", kDecoderFailed, [&]() -> int32_t {
        delete Decoder(handle);
        return kDecoderOk;
    });
}

int32_t IDP_GetMetadata(void* handle, void* first, void* second, void* third)
{
    return AfxCallExport("IDP_GetMetadata", kDecoderFailed, [&]() -> int32_t {
        if (handle == nullptr)
            return kDecoderFailed;
        return Decoder(handle)->GetMetadata(first, second, third);
    });
}

int32_t IDP_GetSupportedMetadata(void* /*unused*/, uint32_t* count, const GUID** kinds)
{
    return AfxCallExport("IDP_GetSupportedMetadata", kDecoderFailed, [&]() -> int32_t {
        if (count != nullptr)
            *count = 1;
        if (kinds != nullptr)
            *kinds = &kMetadataKindMedia;
        return kDecoderOk;
    });
}

int32_t IDP_Help(HWND owner, void* /*unused*/, void* /*unused*/)
{
    return AfxCallExport("IDP_Help", kDecoderFailed, [&]() -> int32_t {
        const wchar_t* path = HelpFilePath();
        HtmlHelpWFunction htmlHelp = HtmlHelpEntry();
        if (htmlHelp == nullptr)
            return kDecoderOk;
        HWND window = htmlHelp(GetDesktopWindow(), path, HH_HELP_CONTEXT, kHelpContext);
        if (window != nullptr) {
            SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
            return kDecoderOk;
        }
        HelpLastError last{};
        last.cbStruct = sizeof(last);
        if (htmlHelp(nullptr, nullptr, HH_GET_LAST_ERROR, reinterpret_cast<DWORD_PTR>(&last)) != nullptr) {
            if (FAILED(last.hr) && last.description != nullptr)
                MessageBoxW(owner, last.description, path, MB_OK);
            if (last.description != nullptr)
                SysFreeString(last.description);
        }
        return kDecoderOk;
    });
}

int32_t IDP_CreateView(DecoderViewRequest* request)
{
    return AfxCallExport("IDP_CreateView", kDecoderFailed, [&]() -> int32_t {
        if (request == nullptr || (request->flags & 1) == 0)
            return kDecoderFailed;
        HWND view = CMainViewer::CreateViewWindow(request->parent);
        request->view = view;
        return view != nullptr ? kDecoderOk : kDecoderFailed;
    });
}

int32_t IDP_PreTranslateMessage(HWND view, MSG* message)
{
    return AfxCallExport("IDP_PreTranslateMessage", kDecoderFailed, [&]() -> int32_t {
        SendMessageW(view, kViewPreTranslateMessage, 0, reinterpret_cast<LPARAM>(message));
        return kDecoderOk;
    });
}

int32_t IDP_ShowPlugInDialog(void* /*unused*/)
{
    return AfxCallExport("IDP_ShowPlugInDialog", kDecoderFailed, [&]() -> int32_t {
        // The settings sheet reaches the application object through this small host interface.
        class CAppSettingsHost : public ISettingsSheetHost {
        public:
            std::vector<SettingsFormatRecord> GetSettingsFormats() override
            {
                std::vector<SettingsFormatRecord> formats;
                STable<FI>& table = theApp.Formats();
                for (int i = 0; i < table.GetCount(); ++i) {
                    FI* record = table[i];
                    formats.push_back({record->type, record->extensionText, record->mediaKind, &record->enabled});
                }
                return formats;
            }
            void BuildPlugInInfo() override { theApp.BuildPlugInInfo(); }
            void SaveFormatFlags() override { theApp.SaveFormatFlags(); }
        } host;
        return RunSettingsSheet(host);
    });
}

}  // extern "C"
