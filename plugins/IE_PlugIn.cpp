#include <cstring>
#include <memory>
#include <vector>

#include "core/WinUtils.h"
#include "plugins/PlugInKinds.h"

const PlugInExportName IE_PlugIn::kExportNames[IE_PlugIn::kSlotCount] = {
    {"IEP_Init", nullptr},
    {"IEP_InitW", "IE_Init"},
    {"IEP_Free", "IE_Free"},
    {"IEP_GetPlugInInfo", nullptr},
    {"IEP_GetPlugInInfoW", "IE_GetPlugInInfo"},
    {"IEP_ShowPlugInDialog", "IE_ShowPlugInDialog"},
    {"IEP_GetError", nullptr},
    {"IEP_GetErrorW", "IE_GetError"},
    {"IEP_GetDefaultEncodeParams", "IE_GetDefaultEncodeParams"},
    {"IEP_ShowEncodeParamsDialog", "IE_ShowEncodeParamsDialog"},
    {"IEP_GetValidPixelFormats", "IE_GetValidPixelFormats"},
    {"IEP_ImageEncode", nullptr},
    {"IEP_ImageEncodeW", "IE_ImageEncode"},
    {"IEP_ImageEncodeToBuffer", nullptr},
    {"IEP_ImageEncodeToBufferW", "IE_ImageEncodeToBuffer"},
    {"IEP_ImageEncodeStart", nullptr},
    {"IEP_ImageEncodeStartW", "IE_ImageEncodeStart"},
    {"IEP_ImageEncodePage", nullptr},
    {"IEP_ImageEncodePageW", "IE_ImageEncodePage"},
    {"IEP_ImageEncodeFinish", "IE_ImageEncodeFinish"},
    {"IEP_SetMetadataList", nullptr},
    {"IEP_SetMetadataListW", "IE_SetMetadataList"},
    {"IEP_GetSupportedMetadata", "IE_GetSupportedMetadata"},
    {"IEP_GetNativelySupportedMetadata", "IE_GetNativelySupportedMetadata"},
    {"IEP_Help", "IE_Help"},
    {"IEP_ErrorHandler", "IE_ErrorHandler"},
    {"IEP_SetEncodingInfo", "IE_SetEncodingInfo"},
    {"IEP_SetAudio", "IE_SetAudio"},
    {"IEP_SetColorProfile", "IE_SetColorProfile"},
    {"IEP_SetMetadata", "IE_SetMetadata"},
};

namespace {

typedef int32_t (*GetDefaultEncodeParamsFn)(uint32_t, uint32_t*, void*);
typedef int32_t (*ShowEncodeParamsDialogFn)(uint32_t, HWND, void*);
typedef int32_t (*GetValidPixelFormatsFn)(uint32_t, void*, uint32_t*, uint32_t*);
typedef int32_t (*ImageEncodeWFn)(const IEP_FileS*, void*, void*, const IEP_PageS*, void*);
typedef int32_t (*ImageEncodeAFn)(const IEP_FileSA*, void*, void*, const IEP_PageSA*, void*);
typedef int32_t (*ImageEncodeStartWFn)(uint32_t, const IEP_FileS*, void*, void**);
typedef int32_t (*ImageEncodeStartAFn)(uint32_t, const IEP_FileSA*, void*, void**);
typedef int32_t (*ImageEncodePageWFn)(void*, uint32_t, void*, const IEP_PageS*, void*);
typedef int32_t (*ImageEncodePageAFn)(void*, uint32_t, void*, const IEP_PageSA*, void*);
typedef int32_t (*ImageEncodeFinishFn)(void*, void*);
typedef int32_t (*GetSupportedMetadataFn)(uint32_t, uint32_t*, GUID**);

// The narrow copy of a file record, with the converted path it owns.
struct NarrowFile {
    IEP_FileSA record{};
    std::unique_ptr<char[]> path;
    const IEP_FileSA* Make(const IEP_FileS* file)
    {
        if (file == nullptr)
            return nullptr;
        record.word0 = file->word0;
        record.formatCode = file->formatCode;
        path.reset(NewNarrowString(file->path));
        record.path = path.get();
        return &record;
    }
};

// The narrow copy of a page record: every field by position, the two texts converted.
struct NarrowPage {
    IEP_PageSA record{};
    std::unique_ptr<char[]> text64;
    std::unique_ptr<char[]> text80;
    const IEP_PageSA* Make(const IEP_PageS* page)
    {
        if (page == nullptr)
            return nullptr;
        std::memcpy(&record, page, sizeof(record));
        text64.reset(NewNarrowString(page->text64));
        text80.reset(NewNarrowString(page->text80));
        record.text64 = text64.get();
        record.text80 = text80.get();
        return &record;
    }
};

}  // namespace

const PlugInKindTraits IE_PlugIn::kTraits = {kPlugInKindEncoder, kFailure,   kMissing, kExportNames, kSlotCount,
                                             kFree,              kShowPlugInDialog, kHelp, kErrorHandler};

IE_PlugIn::IE_PlugIn(PlugInManager* manager, int layeredFormatAllowed)
    : PlugIn(manager, kTraits, m_table), m_layeredFormatAllowed(layeredFormatAllowed)
{
}

IE_PlugIn::~IE_PlugIn()
{
    ReleaseForDestruction();
}

bool IE_PlugIn::HasRequiredExports() const
{
    return (Bound(kInit) || Bound(kInitW)) && (Bound(kGetPlugInInfo) || Bound(kGetPlugInInfoW)) &&
           Bound(kGetValidPixelFormats) && (Bound(kImageEncode) || Bound(kImageEncodeW));
}

int IE_PlugIn::CallInit()
{
    return CallInitWideOrNarrow(kInitW, kInit);
}

namespace {

// The kept UTF-16 copy of an encoder's record, from either form.
void CopyEncoderHead(IEP_PlugInInfoS& to, const IEP_PlugInInfoS& from) { CopyInfoHead(to, from); }
void CopyEncoderHead(IEP_PlugInInfoS& to, const IEP_PlugInInfoSA& from) { CopyNarrowInfoHead(to, from); }

void CopyEncoderFormat(IEP_FormatInfoS& to, const IEP_FormatInfoS& from)
{
    to.flags = from.flags;
    to.formatCode = from.formatCode;
    CopyTextField(to.name, 40, from.name);
    CopyTextField(to.shortName, 8, from.shortName);
    CopyTextField(to.extension, 8, from.extension);
    to.flags2 = from.flags2;
}

void CopyEncoderFormat(IEP_FormatInfoS& to, const IEP_FormatInfoSA& from)
{
    to.flags = from.flags;
    to.formatCode = from.formatCode;
    CopyNarrowTextField(to.name, 40, from.name, 40);
    CopyNarrowTextField(to.shortName, 8, from.shortName, 8);
    CopyNarrowTextField(to.extension, 8, from.extension, 8);
    to.flags2 = from.flags2;
}

}  // namespace

template <class Record>
int IE_PlugIn::KeepInfo(int slot)
{
    Record* record = nullptr;
    Record** out = &record;
    int result = Invoke([this, slot, out] { return Export<int32_t (*)(Record**)>(slot)(out); });
    if (result != 0)
        return result;
    if (record == nullptr)
        return -1;

    // The record lies in the plug-in's memory: it is read inside the guard, and its count is
    // bounded before anything is allocated for it.
    std::unique_ptr<IEP_PlugInInfoS> kept(new IEP_PlugInInfoS());
    IEP_PlugInInfoS* head = kept.get();
    int32_t count = 0;
    int32_t* countOut = &count;
    result = Invoke([record, head, countOut] {
        CopyEncoderHead(*head, *record);
        *countOut = EntryCountOf(record->formatCount, record->formats);
        return 0;
    });
    if (result != 0) {
        RefuseRecord();
        return result;
    }
    if (!EntryCountFits(count)) {
        DebugTrace(L"PIM: %s offers %d formats, more than a record may hold\n", GetFileName(), count);
        RefuseRecord();
        return -1;
    }
    std::unique_ptr<IEP_FormatInfoS[]> formats;
    if (count > 0) {
        formats.reset(new IEP_FormatInfoS[static_cast<size_t>(count)]());
        IEP_FormatInfoS* to = formats.get();
        result = Invoke([record, to, count] {
            for (int i = 0; i < count; ++i)
                CopyEncoderFormat(to[i], record->formats[i]);
            return 0;
        });
        if (result != 0) {
            RefuseRecord();
            return result;
        }
    }
    kept->formatCount = count;
    FreeInfo();
    kept->formats = formats.release();
    m_info = kept.release();
    return 0;
}

int IE_PlugIn::CallGetPlugInInfo()
{
    if (Bound(kGetPlugInInfoW))
        return KeepInfo<IEP_PlugInInfoS>(kGetPlugInInfoW);
    if (Bound(kGetPlugInInfo))
        return KeepInfo<IEP_PlugInInfoSA>(kGetPlugInInfo);
    return kMissing;
}

void IE_PlugIn::FreeInfo()
{
    IEP_PlugInInfoS* info = static_cast<IEP_PlugInInfoS*>(m_info);
    if (info != nullptr) {
        delete[] info->formats;
        delete info;
    }
    m_info = nullptr;
}

int IE_PlugIn::GetFormatCount() const
{
    const IEP_PlugInInfoS* info = GetInfo();
    return info != nullptr ? info->formatCount : 0;
}

const IEP_FormatInfoS* IE_PlugIn::GetFormat(int index) const
{
    const IEP_PlugInInfoS* info = GetInfo();
    if (info == nullptr || index < 0 || index >= info->formatCount)
        return nullptr;
    return &info->formats[index];
}

void IE_PlugIn::GetString(PlugInStringRequest& request)
{
    const IEP_PlugInInfoS* info = GetInfo();
    if (request.query == 4) {
        std::vector<const wchar_t*> names;
        for (int i = 0; i < GetFormatCount(); ++i) {
            const wchar_t* shortName = info->formats[i].shortName;
            if (lstrcmpiW(shortName, L"lumo") == 0 && !m_layeredFormatAllowed)
                continue;
            names.push_back(shortName);
        }
        AppendShortNames(request, names.data(), static_cast<int>(names.size()));
        return;
    }
    AnswerCommonString(request, info != nullptr ? info->name : nullptr);
}

int IE_PlugIn::GetDefaultEncodeParams(uint32_t formatCode, uint32_t* size, void* params)
{
    return Guarded(kGetDefaultEncodeParams, [this, formatCode, size, params] {
        return Export<GetDefaultEncodeParamsFn>(kGetDefaultEncodeParams)(formatCode, size, params);
    });
}

int IE_PlugIn::ShowEncodeParamsDialog(uint32_t formatCode, HWND owner, void* params)
{
    return Guarded(kShowEncodeParamsDialog, [this, formatCode, owner, params] {
        return Export<ShowEncodeParamsDialogFn>(kShowEncodeParamsDialog)(formatCode, owner, params);
    });
}

int IE_PlugIn::GetValidPixelFormats(uint32_t formatCode, void* params, uint32_t* count, uint32_t* formats)
{
    return Guarded(kGetValidPixelFormats, [this, formatCode, params, count, formats] {
        return Export<GetValidPixelFormatsFn>(kGetValidPixelFormats)(formatCode, params, count, formats);
    });
}

int IE_PlugIn::ImageEncode(const IEP_FileS* file, void* params, void* third, const IEP_PageS* page, void* fifth)
{
    int ready = EnsureLoaded();
    if (ready != 0)
        return ready;
    if (Bound(kImageEncodeW)) {
        return Invoke([this, file, params, third, page, fifth] {
            return Export<ImageEncodeWFn>(kImageEncodeW)(file, params, third, page, fifth);
        });
    }
    if (!Bound(kImageEncode))
        return kMissing;
    NarrowFile narrowFile;
    NarrowPage narrowPage;
    const IEP_FileSA* fileA = narrowFile.Make(file);
    const IEP_PageSA* pageA = narrowPage.Make(page);
    return Invoke([this, fileA, params, third, pageA, fifth] {
        return Export<ImageEncodeAFn>(kImageEncode)(fileA, params, third, pageA, fifth);
    });
}

int IE_PlugIn::ImageEncodeStart(uint32_t value, const IEP_FileS* file, void* third, void** handle)
{
    int ready = EnsureLoaded();
    if (ready != 0)
        return ready;
    if (Bound(kImageEncodeStartW)) {
        return Invoke([this, value, file, third, handle] {
            return Export<ImageEncodeStartWFn>(kImageEncodeStartW)(value, file, third, handle);
        });
    }
    if (!Bound(kImageEncodeStart))
        return kMissing;
    NarrowFile narrowFile;
    const IEP_FileSA* fileA = narrowFile.Make(file);
    return Invoke([this, value, fileA, third, handle] {
        return Export<ImageEncodeStartAFn>(kImageEncodeStart)(value, fileA, third, handle);
    });
}

int IE_PlugIn::ImageEncodePage(void* handle, uint32_t pageNumber, void* params, const IEP_PageS* page, void* fifth)
{
    int ready = EnsureLoaded();
    if (ready != 0)
        return ready;
    if (Bound(kImageEncodePageW)) {
        return Invoke([this, handle, pageNumber, params, page, fifth] {
            return Export<ImageEncodePageWFn>(kImageEncodePageW)(handle, pageNumber, params, page, fifth);
        });
    }
    if (!Bound(kImageEncodePage))
        return kMissing;
    NarrowPage narrowPage;
    const IEP_PageSA* pageA = narrowPage.Make(page);
    return Invoke([this, handle, pageNumber, params, pageA, fifth] {
        return Export<ImageEncodePageAFn>(kImageEncodePage)(handle, pageNumber, params, pageA, fifth);
    });
}

int IE_PlugIn::ImageEncodeFinish(void* handle, void* second)
{
    return Guarded(kImageEncodeFinish,
                   [this, handle, second] { return Export<ImageEncodeFinishFn>(kImageEncodeFinish)(handle, second); });
}

int IE_PlugIn::GetSupportedMetadata(uint32_t formatCode, uint32_t* count, GUID** kinds)
{
    return Guarded(kGetSupportedMetadata, [this, formatCode, count, kinds] {
        return Export<GetSupportedMetadataFn>(kGetSupportedMetadata)(formatCode, count, kinds);
    });
}

int IE_PlugIn::GetNativelySupportedMetadata(uint32_t formatCode, uint32_t* count, GUID** kinds)
{
    return Guarded(kGetNativelySupportedMetadata, [this, formatCode, count, kinds] {
        return Export<GetSupportedMetadataFn>(kGetNativelySupportedMetadata)(formatCode, count, kinds);
    });
}

int IE_PlugIn::SupportsMetadataType(uint32_t formatCode, const GUID& kind)
{
    uint32_t count = 0;
    GUID* kinds = nullptr;
    if (GetSupportedMetadata(formatCode, &count, &kinds) != 0 || count < 1 || kinds == nullptr)
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (std::memcmp(&kinds[i], &kind, sizeof(GUID)) == 0)
            return 1;
    }
    return 0;
}
