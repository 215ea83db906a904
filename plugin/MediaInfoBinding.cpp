/*
 * Loads the MediaInfo library at run time, binds its exports and wraps a single media file opened
 * through it. TheMediaInfoLibrary sets up the shared binding on first use, trying the search
 * folders in order until one holds a library with every export in the table. CMediaInfoFile then
 * works through a binding: Open creates the handle, Get answers only after a successful Open, and
 * the destructor deletes the handle.
 */
#include "plugin/MediaInfoBinding.h"

#include <algorithm>

#include "core/WinUtils.h"
#include "platform/Handles.h"
#include "platform/ModulePath.h"

// The order is tied to the indexes in Load: moving a name here without changing Load would store
// an export's address in a field meant for another function.
const char* const kMediaInfoExportNames[14] = {
    "MediaInfo_New",
    "MediaInfo_Delete",
    "MediaInfo_Open",
    "MediaInfo_Open_Buffer_Init",
    "MediaInfo_Open_Buffer_Continue",
    "MediaInfo_Open_Buffer_Continue_GoTo_Get",
    "MediaInfo_Open_Buffer_Finalize",
    "MediaInfo_Close",
    "MediaInfo_Inform",
    "MediaInfo_GetI",
    "MediaInfo_Get",
    "MediaInfo_Option",
    "MediaInfo_State_Get",
    "MediaInfo_Count_Get",
};

namespace {

// MediaInfo_Get's kinds of information and search.
constexpr int kInfoText = 1;
constexpr int kSearchByName = 0;

// Function is deduced from the field passed in, so the field's declared type alone decides how the
// export will be called; the cast checks nothing. A missing export stores null and returns false.
template <class Function>
bool Bind(HMODULE module, const char* name, Function* function)
{
    FARPROC address = GetProcAddress(module, name);
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
    return address != nullptr;
}

bool FileExists(const std::wstring& path)
{
    // A directory that happens to have the library's name does not count.
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring WithBackslash(std::wstring folder)
{
    // An empty folder stays empty instead of turning into "\", the root of the current drive.
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
        folder += L'\\';
    return folder;
}

}  // namespace

bool CMediaInfoBinding::Load(const wchar_t* fullPath)
{
    // A binding loads at most once. A second call returns false although the library is bound, so
    // the result tells whether this call loaded it, not whether it is usable.
    if (m_module != nullptr || fullPath == nullptr || !FileExists(fullPath))
        return false;
    // By full path; the library's own dependencies come from its folder and the system folder,
    // never from the current directory.
    HMODULE module = LoadLibraryFromFullPath(fullPath);
    // Holds the module until every export is found; release() below then hands it over to
    // m_module.
    CUniqueModule owner(module);
    if (!owner)
        return false;

    // Filled locally, and the chain below stops at the first missing export, so m_functions never
    // receives a partly bound set.
    MediaInfoFunctions f{};
    const bool bound = Bind(module, kMediaInfoExportNames[0], &f.New) &&
                       Bind(module, kMediaInfoExportNames[1], &f.Delete) &&
                       Bind(module, kMediaInfoExportNames[2], &f.Open) &&
                       Bind(module, kMediaInfoExportNames[3], &f.OpenBufferInit) &&
                       Bind(module, kMediaInfoExportNames[4], &f.OpenBufferContinue) &&
                       Bind(module, kMediaInfoExportNames[5], &f.OpenBufferContinueGoToGet) &&
                       Bind(module, kMediaInfoExportNames[6], &f.OpenBufferFinalize) &&
                       Bind(module, kMediaInfoExportNames[7], &f.Close) &&
                       Bind(module, kMediaInfoExportNames[8], &f.Inform) &&
                       Bind(module, kMediaInfoExportNames[9], &f.GetI) &&
                       Bind(module, kMediaInfoExportNames[10], &f.Get) &&
                       Bind(module, kMediaInfoExportNames[11], &f.Option) &&
                       Bind(module, kMediaInfoExportNames[12], &f.StateGet) &&
                       Bind(module, kMediaInfoExportNames[13], &f.CountGet);
    if (!bound)
        return false;
    // The library stays loaded for the rest of the process: its functions are bound once.
    m_module = owner.release();
    m_path = fullPath;
    m_functions = f;
    return true;
}

bool CMediaInfoBinding::LoadFromFolders(const std::vector<std::wstring>& folders)
{
    for (const std::wstring& folder : folders) {
        // Without a folder the bare file name would be looked up in the current directory.
        if (folder.empty())
            continue;
        // A folder whose library is absent or lacks an export does not end the search; the next
        // one is tried.
        if (Load((WithBackslash(folder) + kMediaInfoLibraryName).c_str()))
            return true;
    }
    return false;
}

std::vector<std::wstring> MediaInfoSearchFolders()
{
    std::vector<std::wstring> candidates;
    candidates.push_back(ModuleFolder(nullptr));
    // The address of this very function lies in the module that contains this code, which need not
    // be the program's executable.
    candidates.push_back(ModuleFolder(ModuleOfAddress(reinterpret_cast<const void*>(&MediaInfoSearchFolders))));
    wchar_t folder[MAX_PATH] = {};
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // The call returns 0 on failure and the needed size when the buffer is too small. Both cases
    // add an empty entry, which the loop below skips.
    candidates.push_back(length != 0 && length < MAX_PATH ? WithBackslash(folder) : std::wstring());
    length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
    candidates.push_back(length != 0 && length < MAX_PATH ? WithBackslash(folder) : std::wstring());

    std::vector<std::wstring> folders;
    for (const std::wstring& candidate : candidates) {
        if (candidate.empty())
            continue;
        // Folders are compared in lower case because Windows paths normally ignore case. The first
        // occurrence is kept with its own spelling, so the order of the candidates remains the
        // order of the search.
        const std::wstring key = Lowered(candidate.c_str());
        if (std::none_of(folders.begin(), folders.end(),
                         [&](const std::wstring& known) { return Lowered(known.c_str()) == key; }))
            folders.push_back(candidate);
    }
    return folders;
}

const CMediaInfoBinding& TheMediaInfoLibrary()
{
    // The initializer runs once, and threads arriving meanwhile wait for it. A failed search is
    // kept too: later calls return the same unbound object without searching again, so users have
    // to check IsBound as CMediaInfoFile::Open does.
    static CMediaInfoBinding* library = [] {
        // Never destroyed: the library stays loaded until the process ends.
        auto* binding = new CMediaInfoBinding;
        binding->LoadFromFolders(MediaInfoSearchFolders());
        return binding;
    }();
    return *library;
}

// ---------------------------------------------------------------------------------------------

CMediaInfoFile::CMediaInfoFile(const CMediaInfoBinding& library) : m_library(library) {}

CMediaInfoFile::~CMediaInfoFile()
{
    // The handle exists even when the library could not open the file, so this tests m_handle and
    // not m_opened.
    if (m_handle != nullptr)
        m_library.Functions().Delete(m_handle);
}

bool CMediaInfoFile::Open(const wchar_t* path)
{
    // An object serves one file. After a failed open the handle stays set, so another attempt
    // needs a new object.
    if (!m_library.IsBound() || m_handle != nullptr || path == nullptr)
        return false;
    m_handle = m_library.Functions().New();
    if (m_handle == nullptr)
        return false;
    m_opened = m_library.Functions().Open(m_handle, path) != 0;
    return m_opened;
}

std::wstring CMediaInfoFile::Get(int streamKind, size_t streamNumber, const wchar_t* parameter) const
{
    // m_opened also implies a bound library and a valid handle, so neither is tested again here.
    if (!m_opened)
        return std::wstring();
    const wchar_t* value = m_library.Functions().Get(m_handle, streamKind, streamNumber, parameter, kInfoText,
                                                     kSearchByName);
    // Copied at once because the returned text belongs to the library. A null result becomes an
    // empty string, the same answer as for a file that is not open.
    return value != nullptr ? std::wstring(value) : std::wstring();
}
