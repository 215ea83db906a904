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

namespace {

template <class C>
size_t MultiStringCharsOf(const C* list)
{
    if (list == nullptr)
        return 0;
    size_t at = 0;
    while (list[at] != 0) {
        while (list[at] != 0)
            ++at;
        ++at;
    }
    return at + 1;
}

}  // namespace

size_t MultiStringChars(const wchar_t* list)
{
    return MultiStringCharsOf(list);
}

size_t MultiStringChars(const char* list)
{
    return MultiStringCharsOf(list);
}

uint32_t FormatCodeFromExtension(const wchar_t* extension)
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

PlugIn::PlugIn(PlugInManager* manager, void** exports, int exportCount, const PlugInExportName* names)
    : m_manager(manager), m_exports(exports), m_exportCount(exportCount), m_exportNames(names)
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
    if (m_module != nullptr) {
        DebugTrace(L"PIM: Unloading %s\n", GetFileName());
        FreeLibrary(m_module);
        m_module = nullptr;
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
    for (int slot = 0; slot < m_exportCount; ++slot)
        m_exports[slot] = m_exportNames[slot].current != nullptr
                              ? reinterpret_cast<void*>(GetProcAddress(m_module, m_exportNames[slot].current))
                              : nullptr;
    for (int slot = 0; slot < m_exportCount; ++slot) {
        if (m_exports[slot] == nullptr && m_exportNames[slot].legacy != nullptr)
            m_exports[slot] = reinterpret_cast<void*>(GetProcAddress(m_module, m_exportNames[slot].legacy));
    }
    return HasRequiredExports();
}

int PlugIn::ClearExports()
{
    for (int slot = 0; slot < m_exportCount; ++slot)
        m_exports[slot] = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Load and unload

void PlugIn::ReleaseAfterFailedLoad()
{
    ClearExports();
    if (m_module != nullptr) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

int PlugIn::Load()
{
    PlugInLock lock(m_lock);
    if (m_module == nullptr) {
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
        m_module = module;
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
        if (Bound(DialogSlot()))
            m_flags = static_cast<uint16_t>(m_flags | kFlagHasDialog);
        if (Bound(HelpSlot()))
            m_flags = static_cast<uint16_t>(m_flags | kFlagHasHelp);
        m_flags = static_cast<uint16_t>(m_flags | kFlagInitialised);
        FreeInfo();
    } else if (m_info != nullptr) {
        m_loaded = 1;
        return kLoaded;
    }

    if (CallGetPlugInInfo() != 0 || m_module == nullptr) {
        ReleaseAfterFailedLoad();
        return kNoInformation;
    }
    m_loaded = 1;
    return kLoaded;
}

void PlugIn::CallFree()
{
    int slot = FreeSlot();
    if (slot < 0 || !Bound(slot))
        return;
    auto call = [this, slot] { return Export<int32_t (*)()>(slot)(); };
    Invoke(call);
}

void PlugIn::Unload()
{
    PlugInLock lock(m_lock);
    if (m_module != nullptr)
        CallFree();
    m_loaded = 0;
    if (m_module != nullptr) {
        DebugTrace(L"PIM: Unloading %s\n", GetFileName());
        FreeLibrary(m_module);
        m_module = nullptr;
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
    int slot = DialogSlot();
    return Guarded(slot, [this, slot, owner] { return Export<int32_t (*)(HWND)>(slot)(owner); });
}

int PlugIn::Help(HWND window, int32_t a, int32_t b)
{
    int slot = HelpSlot();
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

void PlugIn::HandleException(UINT_PTR handle)
{
    PlugInLock lock(m_lock);
    if (!IsEnabled() || m_exceptionDepth > 0)
        return;
    ExceptionFlowScope scope(m_exceptionDepth);
    int code = CallErrorHandler();
    Quarantine* quarantine = m_manager != nullptr ? m_manager->GetQuarantine() : nullptr;
    int promptFree = m_manager != nullptr ? m_manager->GetPromptFreeQuarantine() : 0;
    if (handle != 0 && quarantine != nullptr &&
        quarantine->OfferQuarantine(reinterpret_cast<void*>(handle), promptFree))
        code = 0;
    ReportError(code);
}

void PlugIn::HandleException(const wchar_t* path)
{
    PlugInLock lock(m_lock);
    if (!IsEnabled() || m_exceptionDepth > 0)
        return;
    ExceptionFlowScope scope(m_exceptionDepth);
    int code = CallErrorHandler();
    Quarantine* quarantine = m_manager != nullptr ? m_manager->GetQuarantine() : nullptr;
    int promptFree = m_manager != nullptr ? m_manager->GetPromptFreeQuarantine() : 0;
    if (path != nullptr && *path != L'\0' && quarantine != nullptr && quarantine->AddToQuarantine(path, promptFree))
        code = 0;
    ReportError(code);
}

int PlugIn::CallErrorHandler()
{
    // Only the plug-in's own answer counts as report bits. When it cannot be asked (no export, the
    // library is not loaded, or it crashes again) the answer is 1, a report only: the wrapper's own
    // failure codes are never read as bits, and asking never loads the library again.
    int slot = ErrorHandlerSlot();
    if (slot < 0 || m_module == nullptr || !Bound(slot))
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

void PlugIn::BuildCacheRecord(BYTE (&record)[kCacheRecordBytes]) const
{
    uint16_t length = kCacheRecordBytes - 2;
    uint16_t version = kCacheRecordVersion;
    std::memcpy(record + 0, &length, 2);
    std::memcpy(record + 2, &m_sortPosition, 2);
    std::memcpy(record + 4, &m_flags, 2);
    std::memcpy(record + 6, &m_fileSize, 4);
    std::memcpy(record + 10, &m_fileTime, 8);
    std::memcpy(record + 18, &version, 2);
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
    BYTE block[18] = {};
    std::memcpy(block, value.get() + 2, length < 18 ? length : 18);

    uint16_t position = 0;
    uint16_t flags = 0;
    uint32_t fileSize = 0;
    FILETIME fileTime{};
    uint16_t version = 0;
    std::memcpy(&position, block + 0, 2);
    std::memcpy(&flags, block + 2, 2);
    std::memcpy(&fileSize, block + 4, 4);
    std::memcpy(&fileTime, block + 8, 8);
    std::memcpy(&version, block + 16, 2);

    m_sortPosition = position;
    if (fileSize != m_fileSize || fileTime.dwLowDateTime != m_fileTime.dwLowDateTime ||
        fileTime.dwHighDateTime != m_fileTime.dwHighDateTime || version < kCacheRecordVersion)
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
