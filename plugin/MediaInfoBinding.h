// Run-time binding of the MediaInfo library ("MediaInfo.dll", a third-party library that users keep
// beside the host) through its C interface for dynamic loading. The binding is all or nothing: a
// library that lacks any function of that interface is not used at all.
//
// The library is looked for only in fixed folders, by full path: the host's application folder, the
// plug-in's own folder and the system folders. The current directory is never searched, so a
// MediaInfo.dll planted next to a document cannot run inside the host.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr wchar_t kMediaInfoLibraryName[] = L"MediaInfo.dll";

// Stream kinds of MediaInfo_Get.
enum MediaInfoStreamKind : int {
    kMediaInfoStreamGeneral = 0,
    kMediaInfoStreamVideo = 1,
    kMediaInfoStreamAudio = 2,
};

// The library's C interface for a single file (MediaInfo_*). Every function is bound; only New,
// Open, Get and Delete are called.
struct MediaInfoFunctions {
    void* (*New)();
    void (*Delete)(void* handle);
    size_t (*Open)(void* handle, const wchar_t* path);
    size_t (*OpenBufferInit)(void* handle, uint64_t fileSize, uint64_t fileOffset);
    size_t (*OpenBufferContinue)(void* handle, uint8_t* buffer, size_t bufferSize);
    uint64_t (*OpenBufferContinueGoToGet)(void* handle);
    size_t (*OpenBufferFinalize)(void* handle);
    void (*Close)(void* handle);
    const wchar_t* (*Inform)(void* handle, size_t reserved);
    const wchar_t* (*GetI)(void* handle, int streamKind, size_t streamNumber, size_t parameter, int infoKind);
    const wchar_t* (*Get)(void* handle, int streamKind, size_t streamNumber, const wchar_t* parameter, int infoKind,
                          int searchKind);
    const wchar_t* (*Option)(void* handle, const wchar_t* option, const wchar_t* value);
    size_t (*StateGet)(void* handle);
    size_t (*CountGet)(void* handle, int streamKind, size_t streamNumber);
};

// The export names of MediaInfoFunctions, in member order.
extern const char* const kMediaInfoExportNames[14];

class CMediaInfoBinding {
public:
    CMediaInfoBinding() = default;
    CMediaInfoBinding(const CMediaInfoBinding&) = delete;
    CMediaInfoBinding& operator=(const CMediaInfoBinding&) = delete;

    // Loads the library from a full path and binds every function. On failure (no such file, not
    // loadable, a function missing) nothing stays loaded and the binding stays unbound. A bound
    // library stays loaded for the life of the process.
    bool Load(const wchar_t* fullPath);
    // Tries MediaInfo.dll in each folder in turn; true once one is bound.
    bool LoadFromFolders(const std::vector<std::wstring>& folders);

    bool IsBound() const { return m_module != nullptr; }
    HMODULE Module() const { return m_module; }
    const std::wstring& LoadedPath() const { return m_path; }
    const MediaInfoFunctions& Functions() const { return m_functions; }

private:
    HMODULE m_module = nullptr;
    std::wstring m_path;
    MediaInfoFunctions m_functions{};
};

// The folders MediaInfo.dll is looked for in, in order: the host's application folder, the folder
// of the module that holds this code, the system folder and the Windows folder (duplicates once).
std::vector<std::wstring> MediaInfoSearchFolders();

// The process-wide binding, loaded from MediaInfoSearchFolders on first use and kept.
const CMediaInfoBinding& TheMediaInfoLibrary();

// One file opened with MediaInfo: a handle of its own, freed when the object ends.
class CMediaInfoFile {
public:
    explicit CMediaInfoFile(const CMediaInfoBinding& library);
    ~CMediaInfoFile();
    CMediaInfoFile(const CMediaInfoFile&) = delete;
    CMediaInfoFile& operator=(const CMediaInfoFile&) = delete;

    // Makes a handle and opens the file; false when the library is unbound or cannot open it.
    bool Open(const wchar_t* path);
    // A parameter's value as text (searched by name), empty when unknown or nothing is open.
    std::wstring Get(int streamKind, size_t streamNumber, const wchar_t* parameter) const;

private:
    const CMediaInfoBinding& m_library;
    void* m_handle = nullptr;
    bool m_opened = false;
};
