// The plug-in kinds whose working exports this program binds but never calls: archives, context
// commands, cameras and devices, panes and image filters. Each runs the life-cycle exports (Init,
// Free, GetPlugInInfo, the settings dialog, help and the ErrorHandler) and keeps its information
// record.
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "core/RegKeyPair.h"
#include "plugins/PlugInKinds.h"

namespace {

typedef int32_t (*DialogWithMaskFn)(HWND, int32_t);

}  // namespace

// =============================================================================================
// Archives

const PlugInExportName AM_PlugIn::kExportNames[AM_PlugIn::kSlotCount] = {
    {"AMP_Init", nullptr},
    {"AMP_InitW", "AM_Init"},
    {"AMP_Free", "AM_Free"},
    {"AMP_GetPlugInInfo", nullptr},
    {"AMP_GetPlugInInfoW", "AM_GetPlugInInfo"},
    {"AMP_ShowPlugInDialog", "AM_ShowPlugInDialog"},
    {"AMP_GetError", nullptr},
    {"AMP_GetErrorW", "AM_GetError"},
    {"AMP_OpenArchive", nullptr},
    {"AMP_OpenArchiveW", nullptr},
    {"AMP_OpenArchiveWW", "AM_OpenArchive"},
    {"AMP_CloseArchive", nullptr},
    {"AMP_CloseArchiveW", "AM_CloseArchive"},
    {"AMP_GetArchiveInfo", nullptr},
    {"AMP_GetArchiveInfoW", nullptr},
    {"AMP_GetArchiveInfoWW", "AM_GetArchiveInfo"},
    {"AMP_FileDecode", nullptr},
    {"AMP_FileDecodeW", nullptr},
    {"AMP_FileDecodeWW", "AM_FileDecode"},
    {"AMP_FileDecodeStart", nullptr},
    {"AMP_FileDecodeStartW", nullptr},
    {"AMP_FileDecodeStartWW", "AM_FileDecodeStart"},
    {"AMP_FileDecodeStep", nullptr},
    {"AMP_FileDecodeStepW", "AM_FileDecodeStep"},
    {"AMP_FileDecodeStop", nullptr},
    {"AMP_FileDecodeStopW", "AM_FileDecodeStop"},
    {"AMP_CreateArchive", nullptr},
    {"AMP_CreateArchiveW", nullptr},
    {"AMP_CreateArchiveWW", "AM_CreateArchive"},
    {"AMP_AddFiles", nullptr},
    {"AMP_AddFilesW", nullptr},
    {"AMP_AddFilesWW", "AM_AddFiles"},
    {"AMP_RenameFiles", nullptr},
    {"AMP_RenameFilesW", nullptr},
    {"AMP_RenameFilesWW", "AM_RenameFiles"},
    {"AMP_DeleteFiles", nullptr},
    {"AMP_DeleteFilesW", nullptr},
    {"AMP_DeleteFilesWW", "AM_DeleteFiles"},
    {"AMP_GetDefaultAddParams", "AM_GetDefaultAddParams"},
    {"AMP_ShowAddParamsDialog", "AM_ShowAddParamsDialog"},
    {"AMP_Help", "AM_Help"},
    {"AMP_ErrorHandler", "AM_ErrorHandler"},
};

const PlugInKindTraits AM_PlugIn::kTraits = {kPlugInKindArchive, -12, -7, kExportNames, kSlotCount,
                                             kFree,              kShowPlugInDialog, kHelp, kErrorHandler};

AM_PlugIn::AM_PlugIn(PlugInManager* manager) : PlugIn(manager, kTraits, m_table) {}

AM_PlugIn::~AM_PlugIn()
{
    ReleaseForDestruction();
}

bool AM_PlugIn::HasRequiredExports() const
{
    return (Bound(kInit) || Bound(kInitW)) && (Bound(kGetPlugInInfo) || Bound(kGetPlugInInfoW)) &&
           (Bound(kOpenArchive) || Bound(kOpenArchiveW) || Bound(kOpenArchiveWW)) &&
           (Bound(kCloseArchive) || Bound(kCloseArchiveW)) &&
           (Bound(kGetArchiveInfo) || Bound(kGetArchiveInfoW) || Bound(kGetArchiveInfoWW)) &&
           (Bound(kFileDecode) || Bound(kFileDecodeW) || Bound(kFileDecodeWW));
}

int AM_PlugIn::CallInit()
{
    return CallInitWideOrNarrow(kInitW, kInit);
}

int AM_PlugIn::CallGetPlugInInfo()
{
    void* record = nullptr;
    bool wide = Bound(kGetPlugInInfoW);
    int result = CallInfoExport(wide ? kGetPlugInInfoW : kGetPlugInInfo, &record);
    if (result != 0)
        return result;
    if (record == nullptr)
        return -1;

    std::unique_ptr<AMP_PlugInInfoS> kept(new AMP_PlugInInfoS());
    int count;
    if (wide) {
        const AMP_PlugInInfoS* from = static_cast<const AMP_PlugInInfoS*>(record);
        CopyInfoHead(*kept, *from);
        count = EntryCountOf(from->formatCount, from->formats);
        kept->formats = new AMP_FormatInfoS[static_cast<size_t>(count > 0 ? count : 1)]();
        for (int i = 0; i < count; ++i)
            CopyFormatEntry(kept->formats[i], from->formats[i]);
    } else {
        const AMP_PlugInInfoSA* from = static_cast<const AMP_PlugInInfoSA*>(record);
        CopyNarrowInfoHead(*kept, *from);
        count = EntryCountOf(from->formatCount, from->formats);
        kept->formats = new AMP_FormatInfoS[static_cast<size_t>(count > 0 ? count : 1)]();
        for (int i = 0; i < count; ++i)
            CopyFormatEntry(kept->formats[i], from->formats[i]);
    }
    kept->formatCount = count;
    FreeInfo();
    m_info = kept.release();
    return 0;
}

void AM_PlugIn::FreeInfo()
{
    AMP_PlugInInfoS* info = static_cast<AMP_PlugInInfoS*>(m_info);
    if (info != nullptr) {
        for (int i = 0; i < info->formatCount; ++i)
            FreeFormatEntry(info->formats[i]);
        delete[] info->formats;
        delete info;
    }
    m_info = nullptr;
}

int AM_PlugIn::GetFormatCount() const
{
    const AMP_PlugInInfoS* info = static_cast<const AMP_PlugInInfoS*>(m_info);
    return info != nullptr ? info->formatCount : 0;
}

const AMP_FormatInfoS* AM_PlugIn::GetFormat(int index) const
{
    const AMP_PlugInInfoS* info = static_cast<const AMP_PlugInInfoS*>(m_info);
    if (info == nullptr || index < 0 || index >= info->formatCount)
        return nullptr;
    return &info->formats[index];
}

void AM_PlugIn::GetString(PlugInStringRequest& request)
{
    const AMP_PlugInInfoS* info = static_cast<const AMP_PlugInInfoS*>(m_info);
    if (request.query == 4) {
        std::vector<const wchar_t*> names;
        for (int i = 0; i < GetFormatCount(); ++i)
            names.push_back(info->formats[i].shortName);
        AppendShortNames(request, names.data(), static_cast<int>(names.size()));
        return;
    }
    AnswerCommonString(request, info != nullptr ? info->name : nullptr);
}

// =============================================================================================
// Context commands

const PlugInExportName CX_PlugIn::kExportNames[CX_PlugIn::kSlotCount] = {
    {"CXP_Init", nullptr},
    {"CXP_InitW", "CX_Init"},
    {"CXP_Free", "CX_Free"},
    {"CXP_GetPlugInInfo", nullptr},
    {"CXP_GetPlugInInfoW", "CX_GetPlugInInfo"},
    {"CXP_ShowPlugInDialog", "CX_ShowPlugInDialog"},
    {"CXP_InvokeCommand", nullptr},
    {"CXP_InvokeCommandW", "CX_InvokeCommand"},
    {"CXP_Help", "CX_Help"},
    {"CXP_ErrorHandler", "CX_ErrorHandler"},
};

const PlugInKindTraits CX_PlugIn::kTraits = {kPlugInKindContextCommand, -11, -4, kExportNames, kSlotCount,
                                             kFree, kShowPlugInDialog, kHelp, kErrorHandler};

CX_PlugIn::CX_PlugIn(PlugInManager* manager) : PlugIn(manager, kTraits, m_table)
{
    m_narrowInit.options = 100;
}

CX_PlugIn::~CX_PlugIn()
{
    ReleaseForDestruction();
}

bool CX_PlugIn::HasRequiredExports() const
{
    return (Bound(kInit) || Bound(kInitW)) && (Bound(kGetPlugInInfo) || Bound(kGetPlugInInfoW)) &&
           (Bound(kInvokeCommand) || Bound(kInvokeCommandW));
}

int CX_PlugIn::CallInit()
{
    if (Bound(kInitW) || !Bound(kInit))
        return CallInitWideOrNarrow(kInitW, -1);
    // The narrow record lives in the object: filled again from the UTF-16 record, option word
    // included.
    const PlugInInitInfoS& wide = InitRecord();
    PlugInInitInfoSA narrow;
    BuildNarrowInitRecord(narrow);
    m_narrowInit.hostFlags = narrow.hostFlags;
    std::memcpy(m_narrowInit.company, narrow.company, 40);
    std::memcpy(m_narrowInit.product, narrow.product, 40);
    m_narrowInit.options = wide.options;
    CXP_InitInfoSA* argument = &m_narrowInit;
    return Invoke([this, argument] {
        return Export<int32_t (*)(CXP_InitInfoSA*)>(kInit)(argument);
    });
}

int CX_PlugIn::CallGetPlugInInfo()
{
    void* record = nullptr;
    bool wide = Bound(kGetPlugInInfoW);
    int result = CallInfoExport(wide ? kGetPlugInInfoW : kGetPlugInInfo, &record);
    if (result != 0)
        return result;
    if (record == nullptr)
        return -1;

    std::unique_ptr<CXP_PlugInInfoS> kept(new CXP_PlugInInfoS());
    int count;
    if (wide) {
        const CXP_PlugInInfoS* from = static_cast<const CXP_PlugInInfoS*>(record);
        CopyInfoHead(*kept, *from);
        count = EntryCountOf(from->commandCount, from->commands);
        kept->commands = new CXP_CommandInfoS[static_cast<size_t>(count > 0 ? count : 1)]();
        for (int i = 0; i < count; ++i) {
            const CXP_CommandInfoS& f = from->commands[i];
            CXP_CommandInfoS& t = kept->commands[i];
            t.word0 = f.word0;
            t.word4 = f.word4;
            std::memcpy(t.block, f.block, sizeof(t.block));
            CopyTextField(t.text1, 40, f.text1);
            CopyTextField(t.text2, 40, f.text2);
            CopyTextField(t.text3, 80, f.text3);
            t.word392 = f.word392;
            CopyTextField(t.text4, 36, f.text4);
            t.word468 = f.word468;
        }
    } else {
        const CXP_PlugInInfoSA* from = static_cast<const CXP_PlugInInfoSA*>(record);
        CopyNarrowInfoHead(*kept, *from);
        count = EntryCountOf(from->commandCount, from->commands);
        kept->commands = new CXP_CommandInfoS[static_cast<size_t>(count > 0 ? count : 1)]();
        for (int i = 0; i < count; ++i) {
            const CXP_CommandInfoSA& f = from->commands[i];
            CXP_CommandInfoS& t = kept->commands[i];
            t.word0 = f.word0;
            t.word4 = f.word4;
            std::memcpy(t.block, f.block, sizeof(t.block));
            CopyNarrowTextField(t.text1, 40, f.text1, 40);
            CopyNarrowTextField(t.text2, 40, f.text2, 40);
            CopyNarrowTextField(t.text3, 80, f.text3, 80);
            t.word392 = f.word232;
            CopyNarrowTextField(t.text4, 36, f.text4, 36);
            t.word468 = f.word272;
        }
    }
    kept->commandCount = count;
    FreeInfo();
    m_info = kept.release();
    return 0;
}

void CX_PlugIn::FreeInfo()
{
    CXP_PlugInInfoS* info = static_cast<CXP_PlugInInfoS*>(m_info);
    if (info != nullptr) {
        delete[] info->commands;
        delete info;
    }
    m_info = nullptr;
}

void CX_PlugIn::GetString(PlugInStringRequest& request)
{
    if (request.query == 4 || request.query == 5)
        return;
    const CXP_PlugInInfoS* info = GetInfo();
    AnswerCommonString(request, info != nullptr ? info->name : nullptr);
}

// =============================================================================================
// Cameras and devices

const PlugInExportName DC_PlugIn::kExportNames[DC_PlugIn::kSlotCount] = {
    {"DCP_Init", nullptr},
    {"DCP_InitW", "DC_Init"},
    {"DCP_Free", nullptr},
    {"DCP_GetPlugInInfo", nullptr},
    {"DCP_GetPlugInInfoW", nullptr},
    {"DCP_ShowPlugInDialog", nullptr},
    {"DCP_GetError", nullptr},
    {"DCP_Connect", nullptr},
    {"DCP_Disconnect", nullptr},
    {"DCP_GetDirInfo", nullptr},
    {"DCP_FreeDirInfo", nullptr},
    {"DCP_FreeFileInfo", nullptr},
    {"DCP_GetFileInfo", nullptr},
    {"DCP_GetFile", nullptr},
    {"DCP_GetFileStart", nullptr},
    {"DCP_GetFileStep", nullptr},
    {"DCP_GetFileStop", nullptr},
    {"DCP_DeleteFile", nullptr},
    {"DCP_TakePicture", nullptr},
    {"DCP_TakePictureConfig", nullptr},
    {"DCP_Help", nullptr},
    {"DCP_ErrorHandler", nullptr},
};

const PlugInKindTraits DC_PlugIn::kTraits = {kPlugInKindCamera, -7, -2, kExportNames, kSlotCount,
                                             kFree,             kShowPlugInDialog, kHelp, kErrorHandler};

DC_PlugIn::DC_PlugIn(PlugInManager* manager) : PlugIn(manager, kTraits, m_table) {}

DC_PlugIn::~DC_PlugIn()
{
    ReleaseForDestruction();
}

bool DC_PlugIn::HasRequiredExports() const
{
    return (Bound(kInit) || Bound(kInitW)) && (Bound(kGetPlugInInfo) || Bound(kGetPlugInInfoW)) && Bound(kConnect) &&
           Bound(kDisconnect) && Bound(kGetDirInfo) && Bound(kFreeDirInfo) && Bound(kFreeFileInfo) &&
           Bound(kGetFileInfo) && Bound(kGetFile);
}

int DC_PlugIn::CallInit()
{
    // Cameras take the UTF-16 record through DCP_Init as it stands; DCP_InitW is never called.
    return CallInitWideOrNarrow(kInit, -1);
}

int DC_PlugIn::CallGetPlugInInfo()
{
    void* record = nullptr;
    int result = CallInfoExport(kGetPlugInInfo, &record);
    if (result != 0)
        return result;
    if (record == nullptr)
        return -1;
    const DCP_PlugInInfoS* from = static_cast<const DCP_PlugInInfoS*>(record);
    std::unique_ptr<DCP_PlugInInfoS> kept(new DCP_PlugInInfoS());
    std::memcpy(kept.get(), from, offsetof(DCP_PlugInInfoS, entries));
    int count = EntryCountOf(from->entryCount, from->entries);
    kept->entryCount = count;
    kept->entries = new DCP_EntryInfoS[static_cast<size_t>(count > 0 ? count : 1)]();
    if (count > 0)
        std::memcpy(kept->entries, from->entries, sizeof(DCP_EntryInfoS) * static_cast<size_t>(count));
    FreeInfo();
    m_info = kept.release();
    return 0;
}

void DC_PlugIn::FreeInfo()
{
    DCP_PlugInInfoS* info = static_cast<DCP_PlugInInfoS*>(m_info);
    if (info != nullptr) {
        delete[] info->entries;
        delete info;
    }
    m_info = nullptr;
}

int DC_PlugIn::ShowPlugInDialog(HWND owner)
{
    return Guarded(kShowPlugInDialog,
                   [this, owner] { return Export<DialogWithMaskFn>(kShowPlugInDialog)(owner, -1); });
}

void DC_PlugIn::GetString(PlugInStringRequest& request)
{
    if (request.query == 4 || request.query == 5)
        return;
    wchar_t name[40] = {};
    const DCP_PlugInInfoS* info = GetInfo();
    if (info != nullptr)
        CopyNarrowTextField(name, 40, info->name, 40);
    AnswerCommonString(request, info != nullptr ? name : nullptr);
}

HICON DC_PlugIn::GetIcon(int large)
{
    const DCP_PlugInInfoS* info = GetInfo();
    return info != nullptr ? ExtractPlugInIcon(info->iconIndex, large) : nullptr;
}

namespace {

constexpr size_t kDcHeadChunk = offsetof(DCP_PlugInInfoS, entries);  // 56 bytes

void PutChunk(std::vector<BYTE>& value, const void* data, uint16_t length)
{
    value.push_back(static_cast<BYTE>(length & 0xFF));
    value.push_back(static_cast<BYTE>(length >> 8));
    const BYTE* bytes = static_cast<const BYTE*>(data);
    value.insert(value.end(), bytes, bytes + length);
}

// Reads the next chunk: its bytes and length. False when it is missing or longer than the rest.
bool NextChunk(const BYTE* value, DWORD size, DWORD& at, const BYTE*& data, uint16_t& length)
{
    if (size - at < 2)
        return false;
    std::memcpy(&length, value + at, 2);
    at += 2;
    if (length > size - at)
        return false;
    data = value + at;
    at += length;
    return true;
}

}  // namespace

int DC_PlugIn::WriteInfoCache(CRegKeyPair& key)
{
    std::vector<BYTE> value;
    value.reserve(1024);
    BYTE first[kCacheStateBytes];
    WriteCacheState(first, kCacheVersion);
    PutChunk(value, first, kCacheStateBytes);
    const DCP_PlugInInfoS* info = GetInfo();
    if (info != nullptr && IsInitialised()) {
        PutChunk(value, info, static_cast<uint16_t>(kDcHeadChunk));
        int count = EntryCountOf(info->entryCount, info->entries);
        for (int i = 0; i < count; ++i)
            PutChunk(value, &info->entries[i], sizeof(DCP_EntryInfoS));
    }
    return key.SetValue(m_path, value.data(), static_cast<DWORD>(value.size()), REG_BINARY) == ERROR_SUCCESS ? 1 : 0;
}

int DC_PlugIn::ReadInfoCache(CRegKeyPair& key)
{
    DWORD size = 0;
    std::unique_ptr<BYTE[]> value(key.QueryValue(m_path, &size));
    if (!value)
        return 0;
    DWORD at = 0;
    const BYTE* chunk = nullptr;
    uint16_t length = 0;
    if (!NextChunk(value.get(), size, at, chunk, length))
        return 0;
    BYTE first[kCacheStateBytes] = {};
    std::memcpy(first, chunk, length < kCacheStateBytes ? length : kCacheStateBytes);
    uint16_t flags = 0;
    if (!ReadCacheState(first, kCacheVersion, &flags))
        return 0;

    FreeInfo();
    SetEnabled((flags & kFlagEnabled) != 0);
    if (flags & kFlagInitialised)
        m_flags = static_cast<uint16_t>(m_flags | kFlagInitialised);
    else
        m_flags = static_cast<uint16_t>(m_flags & ~kFlagInitialised);
    if (!(flags & kFlagInitialised))
        return 1;

    if (!NextChunk(value.get(), size, at, chunk, length))
        return 0;
    std::unique_ptr<DCP_PlugInInfoS> kept(new DCP_PlugInInfoS());
    std::memcpy(kept.get(), chunk, length < kDcHeadChunk ? length : kDcHeadChunk);
    // The stored count is believed only as far as the value holds a chunk for every entry: each
    // needs at least its two length bytes.
    int32_t count = kept->entryCount;
    if (count < 0 || static_cast<DWORD>(count) > (size - at) / 2)
        return 0;
    kept->entries = new DCP_EntryInfoS[static_cast<size_t>(count > 0 ? count : 1)]();
    std::unique_ptr<DCP_EntryInfoS[]> entries(kept->entries);
    for (int32_t i = 0; i < count; ++i) {
        if (!NextChunk(value.get(), size, at, chunk, length))
            return 0;
        std::memcpy(&entries[i], chunk, length < sizeof(DCP_EntryInfoS) ? length : sizeof(DCP_EntryInfoS));
    }
    entries.release();
    m_info = kept.release();
    return 1;
}

// =============================================================================================
// Panes

const PlugInExportName PX_PlugIn::kExportNames[PX_PlugIn::kSlotCount] = {
    {"PXP_Init", nullptr},
    {"PXP_InitW", "PX_Init"},
    {"PXP_Free", "PX_Free"},
    {"PXP_GetPlugInInfo", nullptr},
    {"PXP_GetPlugInInfoW", "PX_GetPlugInInfo"},
    {"PXP_StartPane", nullptr},
    {"PXP_StartPaneW", "PX_StartPane"},
    {"PXP_PreTranslateMessage", "PX_PreTranslateMessage"},
    {"PXP_ShowPlugInDialog", "PX_ShowPlugInDialog"},
    {"PXP_Help", "PX_Help"},
    {"PXP_ErrorHandler", "PX_ErrorHandler"},
};

const PlugInKindTraits PX_PlugIn::kTraits = {kPlugInKindPane, -6, -4, kExportNames, kSlotCount,
                                             kFree,           kShowPlugInDialog, kHelp, kErrorHandler};

PX_PlugIn::PX_PlugIn(PlugInManager* manager) : PlugIn(manager, kTraits, m_table) {}

PX_PlugIn::~PX_PlugIn()
{
    ReleaseForDestruction();
}

bool PX_PlugIn::HasRequiredExports() const
{
    return (Bound(kInit) || Bound(kInitW)) && (Bound(kGetPlugInInfo) || Bound(kGetPlugInInfoW)) &&
           (Bound(kStartPane) || Bound(kStartPaneW));
}

int PX_PlugIn::CallInit()
{
    return CallInitWideOrNarrow(kInitW, kInit);
}

int PX_PlugIn::CallGetPlugInInfo()
{
    void* record = nullptr;
    bool wide = Bound(kGetPlugInInfoW);
    int result = CallInfoExport(wide ? kGetPlugInInfoW : kGetPlugInInfo, &record);
    if (result != 0)
        return result;
    if (record == nullptr)
        return -1;

    std::unique_ptr<PXP_PlugInInfoS> kept(new PXP_PlugInInfoS());
    kept->size = sizeof(PXP_PlugInInfoS);
    int count;
    if (wide) {
        const PXP_PlugInInfoS* from = static_cast<const PXP_PlugInInfoS*>(record);
        kept->size = from->size;
        kept->version = from->version;
        kept->word8 = from->word8;
        CopyTextField(kept->name, 40, from->name);
        kept->iconIndex = from->iconIndex;
        count = EntryCountOf(from->paneCount, from->panes);
        kept->panes = new PXP_PaneInfoS*[static_cast<size_t>(count > 0 ? count : 1)]();
        kept->paneCount = count;
        for (int i = 0; i < count; ++i) {
            PXP_PaneInfoS* pane = new PXP_PaneInfoS();
            kept->panes[i] = pane;
            pane->size = sizeof(PXP_PaneInfoS);
            const PXP_PaneInfoS* f = from->panes[i];
            if (f == nullptr)
                continue;
            pane->size = f->size;
            pane->word4 = f->word4;
            CopyTextField(pane->name, 40, f->name);
            CopyTextField(pane->description, 80, f->description);
            pane->word248 = f->word248;
            pane->word252 = f->word252;
        }
    } else {
        const PXP_PlugInInfoSA* from = static_cast<const PXP_PlugInInfoSA*>(record);
        kept->size = from->size;
        kept->version = from->version;
        kept->word8 = from->word8;
        CopyNarrowTextField(kept->name, 40, from->name, 40);
        kept->iconIndex = from->iconIndex;
        count = EntryCountOf(from->paneCount, from->panes);
        kept->panes = new PXP_PaneInfoS*[static_cast<size_t>(count > 0 ? count : 1)]();
        kept->paneCount = count;
        for (int i = 0; i < count; ++i) {
            PXP_PaneInfoS* pane = new PXP_PaneInfoS();
            kept->panes[i] = pane;
            pane->size = sizeof(PXP_PaneInfoS);
            const PXP_PaneInfoSA* f = from->panes[i];
            if (f == nullptr)
                continue;
            pane->size = f->size;
            pane->word4 = f->word4;
            CopyNarrowTextField(pane->name, 40, f->name, 40);
            CopyNarrowTextField(pane->description, 80, f->description, 80);
            pane->word248 = f->word128;
            pane->word252 = f->word132;
        }
    }
    FreeInfo();
    m_info = kept.release();
    return 0;
}

void PX_PlugIn::FreeInfo()
{
    PXP_PlugInInfoS* info = static_cast<PXP_PlugInInfoS*>(m_info);
    if (info != nullptr) {
        for (int i = 0; i < info->paneCount; ++i)
            delete info->panes[i];
        delete[] info->panes;
        delete info;
    }
    m_info = nullptr;
}

void PX_PlugIn::GetString(PlugInStringRequest& request)
{
    if (request.query == 4 || request.query == 5)
        return;
    const PXP_PlugInInfoS* info = GetInfo();
    AnswerCommonString(request, info != nullptr ? info->name : nullptr);
}

HICON PX_PlugIn::GetIcon(int large)
{
    const PXP_PlugInInfoS* info = GetInfo();
    return info != nullptr ? ExtractPlugInIcon(info->iconIndex, large) : nullptr;
}

// =============================================================================================
// Image filters

const PlugInExportName IF_PlugIn::kExportNames[IF_PlugIn::kSlotCount] = {
    {"IF_Init", nullptr},
    {"IF_Free", nullptr},
    {"IF_GetPlugInInfo", nullptr},
    {"IF_ShowPlugInDialog", nullptr},
    {"IF_RunFilter", nullptr},
    {"IF_RunMenuFilter", nullptr},
    {"IF_RunMenuFilterAction", nullptr},
    {"IF_FreeAllocatedParams", nullptr},
    {"IF_Help", nullptr},
    {"IF_ErrorHandler", nullptr},
};

// The filters' ErrorHandler export is bound but never asked.
const PlugInKindTraits IF_PlugIn::kTraits = {kPlugInKindFilter, -10, -4, kExportNames, kSlotCount,
                                             kFree,             kShowPlugInDialog, kHelp, -1};

IF_PlugIn::IF_PlugIn(PlugInManager* manager) : PlugIn(manager, kTraits, m_table) {}

IF_PlugIn::~IF_PlugIn()
{
    ReleaseForDestruction();
}

bool IF_PlugIn::HasRequiredExports() const
{
    return Bound(kInit) && Bound(kGetPlugInInfo) &&
           (Bound(kRunFilter) || (Bound(kRunMenuFilter) && Bound(kRunMenuFilterAction) && Bound(kFreeAllocatedParams)));
}

int IF_PlugIn::CallInit()
{
    return CallInitWideOrNarrow(kInit, -1);
}

namespace {

template <class Item>
Item* CopyItems(const Item* from, int32_t count)
{
    int n = EntryCountOf(count, from);
    if (n == 0)
        return nullptr;
    return new Item[static_cast<size_t>(n)]();
}

void CopyParams(const IF_ParamDescS& from, IF_ParamDescS& to)
{
    to.word0 = from.word0;
    to.word4 = from.word4;
    to.word8 = from.word8;

    to.items540 = CopyItems(from.items540, from.count540);
    to.count540 = EntryCountOf(from.count540, from.items540);
    for (int i = 0; i < to.count540; ++i) {
        const IF_ParamItem540S& f = from.items540[i];
        IF_ParamItem540S& t = to.items540[i];
        CopyTextField(t.text, 256, f.text);
        t.word512 = f.word512;
        t.word516 = f.word516;
        t.word520 = f.word520;
        t.word524 = f.word524;
        t.word528 = f.word528;
        t.word536 = f.word536;
    }

    to.items520 = CopyItems(from.items520, from.count520);
    to.count520 = EntryCountOf(from.count520, from.items520);
    for (int i = 0; i < to.count520; ++i) {
        CopyTextField(to.items520[i].text, 256, from.items520[i].text);
        to.items520[i].word512 = from.items520[i].word512;
        to.items520[i].word516 = from.items520[i].word516;
    }

    to.items1040 = CopyItems(from.items1040, from.count1040);
    to.count1040 = EntryCountOf(from.count1040, from.items1040);
    for (int i = 0; i < to.count1040; ++i) {
        const IF_ParamItem1040S& f = from.items1040[i];
        IF_ParamItem1040S& t = to.items1040[i];
        CopyTextField(t.text, 256, f.text);
        t.word512 = f.word512;
        t.word516 = f.word516;
        t.word520 = f.word520;
        CopyTextField(t.text2, 256, f.text2);
        t.word1036 = f.word1036;
    }

    to.items536 = CopyItems(from.items536, from.count536);
    to.count536 = EntryCountOf(from.count536, from.items536);
    for (int i = 0; i < to.count536; ++i) {
        const IF_ParamItem536S& f = from.items536[i];
        IF_ParamItem536S& t = to.items536[i];
        CopyTextField(t.text, 256, f.text);
        t.word512 = f.word512;
        t.word516 = f.word516;
        t.subItems = CopyItems(f.subItems, static_cast<int32_t>(f.subCount));
        int sub = EntryCountOf(static_cast<int32_t>(f.subCount), f.subItems);
        t.subCount = static_cast<uint32_t>(sub);
        for (int j = 0; j < sub; ++j) {
            CopyTextField(t.subItems[j].text, 256, f.subItems[j].text);
            t.subItems[j].word512 = f.subItems[j].word512;
            t.subItems[j].word516 = f.subItems[j].word516;
        }
    }
}

void FreeParams(IF_ParamDescS& params)
{
    if (params.items536 == nullptr)
        params.count536 = 0;
    delete[] params.items540;
    delete[] params.items520;
    delete[] params.items1040;
    for (int i = 0; i < params.count536; ++i)
        delete[] params.items536[i].subItems;
    delete[] params.items536;
}

void FreeFilterRecord(IF_PlugInInfoS* info)
{
    if (info == nullptr)
        return;
    for (int i = 0; i < info->filterCount; ++i)
        FreeParams(info->filters[i].params);
    delete[] info->filters;
    delete info;
}

}  // namespace

int IF_PlugIn::CallGetPlugInInfo()
{
    void* record = nullptr;
    int result = CallInfoExport(kGetPlugInInfo, &record);
    if (result != 0)
        return result;
    if (record == nullptr)
        return -1;
    const IF_PlugInInfoS* from = static_cast<const IF_PlugInInfoS*>(record);
    IF_PlugInInfoS* kept = new IF_PlugInInfoS();
    try {
        kept->word0 = from->word0;
        std::memcpy(kept->block, from->block, sizeof(kept->block));
        kept->word20 = from->word20;
        CopyTextField(kept->name, 40, from->name);
        kept->iconIndex = from->iconIndex;
        int count = EntryCountOf(from->filterCount, from->filters);
        kept->filters = new IF_FilterInfoS[static_cast<size_t>(count > 0 ? count : 1)]();
        for (int i = 0; i < count; ++i) {
            const IF_FilterInfoS& f = from->filters[i];
            IF_FilterInfoS& t = kept->filters[i];
            t.word0 = f.word0;
            t.word4 = f.word4;
            CopyTextField(t.name, 40, f.name);
            CopyTextField(t.shortName, 8, f.shortName);
            t.word104 = f.word104;
            t.word108 = f.word108;
            kept->filterCount = i + 1;  // counted first, so that a partial copy is freed whole
            CopyParams(f.params, t.params);
        }
    } catch (...) {
        FreeFilterRecord(kept);
        throw;
    }
    FreeInfo();
    m_info = kept;
    return 0;
}

void IF_PlugIn::FreeInfo()
{
    FreeFilterRecord(static_cast<IF_PlugInInfoS*>(m_info));
    m_info = nullptr;
}

void IF_PlugIn::GetString(PlugInStringRequest& request)
{
    if (request.query == 4 || request.query == 5)
        return;
    const IF_PlugInInfoS* info = GetInfo();
    AnswerCommonString(request, info != nullptr ? info->name : nullptr);
}

HICON IF_PlugIn::GetIcon(int large)
{
    if (!HasRequiredExports() && EnsureLoaded() != 0)
        return nullptr;
    const IF_PlugInInfoS* info = GetInfo();
    return info != nullptr ? ExtractPlugInIcon(info->iconIndex, large) : nullptr;
}

