#include "plugins/PlugIn.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "core/RegKeyPair.h"
#include "core/WinUtils.h"
#include "plugins/PlugInErrorReport.h"
#include "plugins/PlugInManager.h"
#include "plugins/Quarantine.h"

// ---------------------------------------------------------------------------------------------
// Text helpers

void CopyTextField(wchar_t* field, int fieldChars, const wchar_t* text)
{
    if (fieldChars <= 0)
        return;
    if (text == nullptr) {
        field[0] = L'\0';
        return;
    }
    lstrcpynW(field, text, fieldChars);
}

void CopyNarrowTextField(wchar_t* field, int fieldChars, const char* text, int textBytes)
{
    if (fieldChars <= 0)
        return;
    field[0] = L'\0';
    if (text == nullptr)
        return;
    int length = static_cast<int>(strnlen(text, static_cast<size_t>(textBytes)));
    if (length == 0)
        return;
    int chars = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (chars <= 0)
        return;
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), chars);
    lstrcpynW(field, wide.c_str(), fieldChars);
}

void CopyTextFieldToNarrow(char* field, int fieldBytes, const wchar_t* text)
{
    if (fieldBytes <= 0)
        return;
    field[0] = '\0';
    if (text == nullptr || *text == L'\0')
        return;
    std::unique_ptr<char[]> narrow(NewNarrowString(text));
    if (narrow)
        lstrcpynA(field, narrow.get(), fieldBytes);
}

char* NewNarrowString(const wchar_t* text)
{
    if (text == nullptr)
        return nullptr;
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        char* empty = new char[1];
        empty[0] = '\0';
        return empty;
    }
    char* narrow = new char[static_cast<size_t>(bytes)];
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, bytes, nullptr, nullptr);
    return narrow;
}

wchar_t* NewWideString(const char* text)
{
    if (text == nullptr)
        text = "";
    int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (chars <= 0) {
        wchar_t* empty = new wchar_t[1];
        empty[0] = L'\0';
        return empty;
    }
    wchar_t* wide = new wchar_t[static_cast<size_t>(chars)];
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, chars);
    return wide;
}

wchar_t* NewWideCopy(const wchar_t* text)
{
    if (text == nullptr)
        text = L"";
    size_t length = std::wcslen(text);
    wchar_t* copy = new wchar_t[length + 1];
    std::wmemcpy(copy, text, length + 1);
    return copy;
}

namespace {

wchar_t* EmptyList()
{
    wchar_t* empty = new wchar_t[2];
    empty[0] = empty[1] = L'\0';
    return empty;
}

}  // namespace

void CopyFormatEntry(IDP_FormatInfoS& to, const IDP_FormatInfoS& from)
{
    to.flags = from.flags;
    to.formatCode = from.formatCode;
    CopyTextField(to.name, 40, from.name);
    CopyTextField(to.shortName, 8, from.shortName);
    to.extensions = from.extensions != nullptr ? DuplicateMultiStringW(from.extensions) : EmptyList();
    CopyTextField(to.shortName2, 8, from.shortName2);
    to.word128 = from.word128;
    to.word132 = from.word132;
    to.text = NewWideCopy(from.text);
}

void CopyFormatEntry(IDP_FormatInfoS& to, const IDP_FormatInfoSA& from)
{
    to.flags = from.flags;
    to.formatCode = from.formatCode;
    CopyNarrowTextField(to.name, 40, from.name, 40);
    CopyNarrowTextField(to.shortName, 8, from.shortName, 8);
    to.extensions = from.extensions != nullptr ? MultiStringAToW(from.extensions) : nullptr;
    if (to.extensions == nullptr)
        to.extensions = EmptyList();
    CopyNarrowTextField(to.shortName2, 8, from.shortName2, 8);
    to.word128 = from.word72;
    to.word132 = from.word76;
    to.text = NewWideString(from.text);
}

namespace {

template <class Unit>
bool ListEndsWithin(const Unit* list, size_t most)
{
    // Names ended by an empty name: two terminators in a row, or one at the very start.
    for (size_t at = 0; at < most; ++at) {
        if (list[at] == 0 && (at == 0 || list[at - 1] == 0))
            return true;
    }
    return false;
}

}  // namespace

bool ExtensionListFits(const wchar_t* list)
{
    return list == nullptr || ListEndsWithin(list, kMostExtensionListUnits);
}

bool ExtensionListFits(const char* list)
{
    return list == nullptr || ListEndsWithin(list, kMostExtensionListUnits);
}

void FreeFormatEntry(IDP_FormatInfoS& entry)
{
    delete[] entry.extensions;
    delete[] entry.text;
    entry.extensions = nullptr;
    entry.text = nullptr;
}

uint32_t FormatCodeOfExtensionStart(const wchar_t* extension)
{
    uint32_t code = 0;
    if (extension == nullptr)
        return 0;
    for (int i = 0; i < 4 && extension[i] != L'\0'; ++i) {
        wchar_t c = extension[i];
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
        code |= static_cast<uint32_t>(static_cast<uint8_t>(c)) << (8 * i);
    }
    return code;
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

PlugIn::PlugIn(PlugInManager* manager, const PlugInKindTraits& traits, void** exports)
    : m_manager(manager), m_traits(traits), m_exports(exports)
{
    m_path[0] = L'\0';
    m_description[0] = L'\0';
    InitializeCriticalSection(&m_lock);
    if (g_hImagingResources != nullptr)
        LoadStringW(g_hImagingResources, PlugInManager::kDescriptionStringId, m_description, 200);
}

PlugIn::~PlugIn()
{
    // The kinds unload and free their records in their own destructors; a library still loaded
    // here is released all the same.
    if (m_module) {
        DebugTrace(L"PIM: Unloading %s\n", GetFileName());
        m_module.reset();
    }
    DeleteCriticalSection(&m_lock);
}

const wchar_t* PlugIn::GetFileName() const
{
    return PathFindFileNameW(m_path);
}

void PlugIn::SetPath(const wchar_t* path)
{
    CopyTextField(m_path, MAX_PATH, path);
}

void PlugIn::SetEnabled(bool enabled)
{
    if (enabled)
        m_flags = static_cast<uint16_t>(m_flags | kFlagEnabled);
    else
        m_flags = static_cast<uint16_t>(m_flags & ~kFlagEnabled);
}

// ---------------------------------------------------------------------------------------------
// Manager settings

bool PlugIn::HandleExceptionsOn() const
{
    return m_manager == nullptr || m_manager->HandleExceptions();
}

const PlugInInitInfoS& PlugIn::InitRecord() const
{
    static const PlugInInitInfoS kEmpty{0, {}, {}, 1};
    return m_manager != nullptr ? m_manager->GetInitRecord() : kEmpty;
}

void PlugIn::BuildNarrowInitRecord(PlugInInitInfoSA& record) const
{
    const PlugInInitInfoS& wide = InitRecord();
    std::memset(&record, 0, sizeof(record));
    record.hostFlags = wide.hostFlags;
    CopyTextFieldToNarrow(record.company, 40, wide.company);
    CopyTextFieldToNarrow(record.product, 40, wide.product);
}

// ---------------------------------------------------------------------------------------------
// Exports

bool PlugIn::ResolveExports()
{
    const PlugInExportName* names = m_traits.exportNames;
    for (int slot = 0; slot < m_traits.slotCount; ++slot)
        m_exports[slot] = names[slot].current != nullptr
                              ? reinterpret_cast<void*>(GetProcAddress(m_module.get(), names[slot].current))
                              : nullptr;
    for (int slot = 0; slot < m_traits.slotCount; ++slot) {
        if (m_exports[slot] == nullptr && names[slot].legacy != nullptr)
            m_exports[slot] = reinterpret_cast<void*>(GetProcAddress(m_module.get(), names[slot].legacy));
    }
    return HasRequiredExports();
}

int PlugIn::ClearExports()
{
    for (int slot = 0; slot < m_traits.slotCount; ++slot)
        m_exports[slot] = nullptr;
    return 0;
}

int PlugIn::CallInitWideOrNarrow(int wideSlot, int narrowSlot)
{
    if (Bound(wideSlot)) {
        PlugInInitInfoS record = InitRecord();
        PlugInInitInfoS* argument = &record;
        return Invoke([this, wideSlot, argument] { return Export<int32_t (*)(PlugInInitInfoS*)>(wideSlot)(argument); });
    }
    if (narrowSlot < 0 || !Bound(narrowSlot))
        return MissingExportCode();
    PlugInInitInfoSA record;
    BuildNarrowInitRecord(record);
    PlugInInitInfoSA* argument = &record;
    return Invoke([this, narrowSlot, argument] { return Export<int32_t (*)(PlugInInitInfoSA*)>(narrowSlot)(argument); });
}

int PlugIn::CallInfoExport(int slot, void** record)
{
    if (!Bound(slot))
        return MissingExportCode();
    return Invoke([this, slot, record] { return Export<int32_t (*)(void**)>(slot)(record); });
}

// ---------------------------------------------------------------------------------------------
// Load and unload

void PlugIn::ReleaseAfterFailedLoad()
{
    ClearExports();
    m_module.reset();
}

int PlugIn::Load()
{
    PlugInLock lock(m_lock);
    if (!m_module) {
        DebugTrace(L"PIM: Loading %s\n", GetFileName());
        HMODULE module = nullptr;
        if (HandleExceptionsOn()) {
            const wchar_t* path = m_path;
            auto load = [path] { return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH); };
            PlugInFault fault;
            module = reinterpret_cast<HMODULE>(RunPlugInGuarded(load, fault));
            if (fault.caught) {
                // The library's start-up code crashed; the loader keeps whatever it mapped.
                HandleException();
                return kLoadLibraryFailed;
            }
        } else {
            module = LoadLibraryExW(m_path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        }
        if (module == nullptr) {
            DebugTraceLastError(L"PIM: LoadLibrary failed on %s\n", GetFileName());
            return kLoadLibraryFailed;
        }
        m_module.reset(module);
    }

    if (!HasRequiredExports()) {
        if (!ResolveExports()) {
            ReleaseAfterFailedLoad();
            return kMissingExports;
        }
        if (CallInit() != 0) {
            ReleaseAfterFailedLoad();
            return kInitFailed;
        }
        if (Bound(m_traits.dialogSlot))
            m_flags = static_cast<uint16_t>(m_flags | kFlagHasDialog);
        if (Bound(m_traits.helpSlot))
            m_flags = static_cast<uint16_t>(m_flags | kFlagHasHelp);
        m_flags = static_cast<uint16_t>(m_flags | kFlagInitialised);
        FreeInfo();
    } else if (m_info != nullptr) {
        m_loaded = 1;
        return kLoaded;
    }

    if (CallGetPlugInInfo() != 0 || !m_module) {
        ReleaseAfterFailedLoad();
        return kNoInformation;
    }
    m_loaded = 1;
    return kLoaded;
}

void PlugIn::CallFree()
{
    int slot = m_traits.freeSlot;
    if (slot < 0 || !Bound(slot))
        return;
    auto call = [this, slot] { return Export<int32_t (*)()>(slot)(); };
    Invoke(call);
}

void PlugIn::Unload()
{
    PlugInLock lock(m_lock);
    if (m_module)
        CallFree();
    m_loaded = 0;
    if (m_module) {
        DebugTrace(L"PIM: Unloading %s\n", GetFileName());
        m_module.reset();
    }
    ClearExports();
}

// ---------------------------------------------------------------------------------------------
// Guarded pattern

int PlugIn::EnsureLoaded()
{
    if (!IsEnabled())
        return FailureCode();
    if (!m_loaded && Load() != kLoaded)
        return FailureCode();
    return 0;
}

int PlugIn::EnsureReady(int slot)
{
    int ready = EnsureLoaded();
    if (ready != 0)
        return ready;
    if (!Bound(slot))
        return MissingExportCode();
    return 0;
}

int PlugIn::ShowPlugInDialog(HWND owner)
{
    int slot = m_traits.dialogSlot;
    return Guarded(slot, [this, slot, owner] { return Export<int32_t (*)(HWND)>(slot)(owner); });
}

int PlugIn::Help(HWND window, int32_t a, int32_t b)
{
    int slot = m_traits.helpSlot;
    return Guarded(slot, [this, slot, window, a, b] { return Export<int32_t (*)(HWND, int32_t, int32_t)>(slot)(window, a, b); });
}

// ---------------------------------------------------------------------------------------------
// Exception flow

namespace {

struct ExceptionFlowScope {
    explicit ExceptionFlowScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~ExceptionFlowScope() { --m_depth; }
    int& m_depth;
};

}  // namespace

void PlugIn::OnFault(const FaultTarget& target)
{
    if (m_exceptionDepth > 0)
        return;
    switch (target.kind) {
    case FaultTarget::kHandle:
        HandleException(target.handle);
        break;
    case FaultTarget::kPath:
        HandleException(target.path);
        break;
    default:
        HandleException();
        break;
    }
}

template <class Offer>
void PlugIn::RunExceptionFlow(Offer offer)
{
    PlugInLock lock(m_lock);
    if (!IsEnabled() || m_exceptionDepth > 0)
        return;
    ExceptionFlowScope scope(m_exceptionDepth);
    int code = CallErrorHandler();
    Quarantine* quarantine = m_manager != nullptr ? m_manager->GetQuarantine() : nullptr;
    int promptFree = m_manager != nullptr ? m_manager->GetPromptFreeQuarantine() : 0;
    // A file that the user puts into the quarantine takes the blame: nothing else is done.
    if (quarantine != nullptr && offer(*quarantine, promptFree))
        code = 0;
    ReportError(code);
}

void PlugIn::HandleException(UINT_PTR handle)
{
    RunExceptionFlow([handle](Quarantine& quarantine, int promptFree) {
        return handle != 0 && quarantine.OfferQuarantine(reinterpret_cast<void*>(handle), promptFree) != 0;
    });
}

void PlugIn::HandleException(const wchar_t* path)
{
    RunExceptionFlow([path](Quarantine& quarantine, int promptFree) {
        return path != nullptr && *path != L'\0' && quarantine.AddToQuarantine(path, promptFree) != 0;
    });
}

int PlugIn::CallErrorHandler()
{
    // Only the plug-in's own answer counts as report bits. When it cannot be asked (no export, the
    // library is not loaded, or it crashes again) the answer is 1, a report only: the wrapper's own
    // failure codes are never read as bits, and asking never loads the library again.
    int slot = m_traits.errorHandlerSlot;
    if (slot < 0 || !m_module || !Bound(slot))
        return 1;
    uint32_t quiet = (m_manager != nullptr && m_manager->IsHostQuiet()) ? 1 : 0;
    uint32_t* quietValue = &quiet;
    auto call = [this, slot, quietValue] { return Export<int32_t (*)(uint32_t*)>(slot)(quietValue); };
    PlugInFault fault;
    intptr_t answer = RunPlugInGuarded(call, fault);
    if (fault.caught)
        return 1;
    return static_cast<int>(answer);
}

void PlugIn::ReportError(int bits)
{
    if (bits & 1)
        ReportPlugInError(*this);
    if (bits & 4) {
        SetEnabled(false);
        Unload();
    }
    if (bits & 2) {
        SetEnabled(false);
        Unload();
        if (m_manager != nullptr)
            m_manager->WriteAllInfoCaches(kPlugInKindAll);
    }
}

// ---------------------------------------------------------------------------------------------
// Information cache

void PlugIn::GetCacheValueName(wchar_t* name, size_t chars) const
{
    _snwprintf(name, chars, L"%s-PIInfo", m_path);
    name[chars - 1] = L'\0';
}

void PlugIn::WriteCacheState(BYTE* block, uint16_t version) const
{
    std::memcpy(block + 0, &m_sortPosition, 2);
    std::memcpy(block + 2, &m_flags, 2);
    std::memcpy(block + 4, &m_fileSize, 4);
    std::memcpy(block + 8, &m_fileTime, 8);
    std::memcpy(block + 16, &version, 2);
}

bool PlugIn::ReadCacheState(const BYTE* block, uint16_t minimumVersion, uint16_t* flags)
{
    uint32_t fileSize = 0;
    FILETIME fileTime{};
    uint16_t version = 0;
    std::memcpy(&m_sortPosition, block + 0, 2);
    std::memcpy(flags, block + 2, 2);
    std::memcpy(&fileSize, block + 4, 4);
    std::memcpy(&fileTime, block + 8, 8);
    std::memcpy(&version, block + 16, 2);
    return fileSize == m_fileSize && fileTime.dwLowDateTime == m_fileTime.dwLowDateTime &&
           fileTime.dwHighDateTime == m_fileTime.dwHighDateTime && version >= minimumVersion;
}

void PlugIn::BuildCacheRecord(BYTE (&record)[kCacheRecordBytes]) const
{
    uint16_t length = kCacheStateBytes;
    std::memcpy(record + 0, &length, 2);
    WriteCacheState(record + 2, kCacheRecordVersion);
}

int PlugIn::WriteInfoCache(CRegKeyPair& key)
{
    wchar_t name[MAX_PATH + 16];
    GetCacheValueName(name, MAX_PATH + 16);
    BYTE record[kCacheRecordBytes];
    BuildCacheRecord(record);
    return key.SetValue(name, record, kCacheRecordBytes, REG_BINARY) == ERROR_SUCCESS ? 1 : 0;
}

int PlugIn::ReadInfoCache(CRegKeyPair& key)
{
    wchar_t name[MAX_PATH + 16];
    GetCacheValueName(name, MAX_PATH + 16);
    DWORD size = 0;
    std::unique_ptr<BYTE[]> value(key.QueryValue(name, &size));
    if (!value || size < 2)
        return 0;
    uint16_t length = 0;
    std::memcpy(&length, value.get(), 2);
    if (length > size - 2)
        return 0;
    BYTE block[kCacheStateBytes] = {};
    std::memcpy(block, value.get() + 2, length < kCacheStateBytes ? length : kCacheStateBytes);
    uint16_t flags = 0;
    if (!ReadCacheState(block, kCacheRecordVersion, &flags))
        return 0;
    SetEnabled((flags & kFlagEnabled) != 0);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Strings and icons

bool PlugIn::AnswerCommonString(PlugInStringRequest& request, const wchar_t* name) const
{
    if (request.buffer == nullptr || request.capacity <= 0)
        return true;
    switch (request.query) {
    case 0:
        GetFileTitleW(m_path, request.buffer, static_cast<WORD>(request.capacity));
        return true;
    case 2:
        CopyTextField(request.buffer, request.capacity, m_description);
        return true;
    case 3:
        if (name != nullptr)
            CopyTextField(request.buffer, request.capacity, name);
        return true;
    case 5: {
        wchar_t folder[MAX_PATH];
        CopyTextField(folder, MAX_PATH, m_path);
        PathRemoveFileSpecW(folder);
        CopyTextField(request.buffer, request.capacity, folder);
        return true;
    }
    default:
        return false;
    }
}

void PlugIn::AppendShortNames(PlugInStringRequest& request, const wchar_t* const* names, int count)
{
    if (request.buffer == nullptr || request.capacity <= 0)
        return;
    size_t used = wcsnlen(request.buffer, static_cast<size_t>(request.capacity));
    if (used >= static_cast<size_t>(request.capacity)) {
        request.buffer[request.capacity - 1] = L'\0';
        used = static_cast<size_t>(request.capacity - 1);
    }
    // Room left for text, the terminator not counted.
    size_t remaining = static_cast<size_t>(request.capacity) - used - 1;
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (names[i] == nullptr)
            continue;
        size_t length = std::wcslen(names[i]) + (first ? 0 : 1);
        if (remaining < length)
            continue;
        if (!first)
            request.buffer[used++] = L' ';
        std::wmemcpy(request.buffer + used, names[i], std::wcslen(names[i]));
        used += std::wcslen(names[i]);
        request.buffer[used] = L'\0';
        remaining -= length;
        first = false;
    }
    CharUpperW(request.buffer);
}

void PlugIn::GetString(PlugInStringRequest& request)
{
    AnswerCommonString(request, nullptr);
}

HICON PlugIn::ExtractPlugInIcon(uint32_t iconIndex, int large) const
{
    HICON icon = nullptr;
    if (large)
        ExtractIconExW(m_path, static_cast<int>(iconIndex), &icon, nullptr, 1);
    else
        ExtractIconExW(m_path, static_cast<int>(iconIndex), nullptr, &icon, 1);
    return icon;
}

HICON PlugIn::GetIcon(int large)
{
    if (m_info == nullptr)
        return nullptr;
    return ExtractPlugInIcon(static_cast<const PlugInInfoHeadS*>(m_info)->iconIndex, large);
}
