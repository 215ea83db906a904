/*
 * Owns the storage behind a run of bitmap rows, either an aligned memory block or a temporary file
 * mapped into memory, and moves it between objects without releasing it twice. Allocating first
 * releases what the chunk held, then records the sizes and fills the variant. A file chunk has no
 * address until MapView has run on it, so GetBase gives null before that. File cleanup goes
 * through ReleaseFileMapping, which resets each field as it goes and can therefore run again on
 * the same object without effect.
 */
#include "core/DIBChunk.h"

#include <cstring>
#include <utility>

#include "core/DIBMemory.h"

// ---------------------------------------------------------------------------------------------
// Mapped-file block

DIB_MappedFile::DIB_MappedFile(DIB_MappedFile&& other) noexcept
    : file(std::exchange(other.file, INVALID_HANDLE_VALUE)),
      mapping(std::exchange(other.mapping, nullptr)),
      view(std::exchange(other.view, nullptr)),
      path(std::move(other.path))
{
    // A moved-from wstring may hold anything; if it kept the name, the destructor of other would
    // try to delete the file that now belongs here.
    other.path.clear();
}

DIB_MappedFile& DIB_MappedFile::operator=(DIB_MappedFile&& other) noexcept
{
    if (this != &other) {
        DIB_Chunk::ReleaseFileMapping(*this);
        file = std::exchange(other.file, INVALID_HANDLE_VALUE);
        mapping = std::exchange(other.mapping, nullptr);
        view = std::exchange(other.view, nullptr);
        path = std::move(other.path);
        other.path.clear();
    }
    return *this;
}

DIB_MappedFile::~DIB_MappedFile()
{
    DIB_Chunk::ReleaseFileMapping(*this);
}

bool DIB_MappedFile::Create(uint64_t bytes)
{
    DIB_Chunk::ReleaseFileMapping(*this);
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too short;
    // neither leaves a usable folder.
    if (length == 0 || length > MAX_PATH)
        return false;
    wchar_t name[MAX_PATH];
    // With a unique number of 0 this call also creates the empty file to reserve its name, so each
    // failure below has to delete it.
    if (GetTempFileNameW(folder, L"DIB", 0, name) == 0)
        return false;
    path = name;
    file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        path.clear();
        return false;
    }
    // A file extended with SetEndOfFile reads as zeros.
    LARGE_INTEGER size;
    size.QuadPart = static_cast<LONGLONG>(bytes);
    // An empty file cannot be mapped, so a size of zero counts as a failure.
    if (bytes == 0 || !SetFilePointerEx(file, size, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        DIB_Chunk::ReleaseFileMapping(*this);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Chunk

DIB_Chunk::DIB_Chunk(DIB_Chunk&& other) noexcept
    : storage(std::move(other.storage)), byteSize(other.byteSize), rowCount(other.rowCount)
{
    // A moved memory chunk must not free the block twice.
    if (auto* memory = std::get_if<Memory>(&other.storage))
        memory->block = nullptr;
    other.byteSize = 0;
    other.rowCount = 0;
}

DIB_Chunk& DIB_Chunk::operator=(DIB_Chunk&& other) noexcept
{
    if (this != &other) {
        ReleaseStorage();
        storage = std::move(other.storage);
        if (auto* memory = std::get_if<Memory>(&other.storage))
            memory->block = nullptr;
        byteSize = std::exchange(other.byteSize, 0);
        rowCount = std::exchange(other.rowCount, 0);
    }
    return *this;
}

DIB_Chunk::~DIB_Chunk()
{
    ReleaseStorage();
}

void DIB_Chunk::ReleaseStorage()
{
    if (auto* memory = std::get_if<Memory>(&storage)) {
        FreeAlignedDIBMemory(memory->block);
        memory->block = nullptr;
    } else if (auto* file = std::get_if<DIB_MappedFile>(&storage)) {
        ReleaseFileMapping(*file);
    }
    // Replacing a file alternative runs its destructor, which finds every field already reset.
    // byteSize and rowCount are left alone; the callers set them.
    storage = Memory{};
}

bool DIB_Chunk::AllocateMemory(uint64_t bytes, uint32_t rows)
{
    ReleaseStorage();
    byteSize = bytes;
    rowCount = rows;
    uint8_t* block = AllocateAlignedDIBMemory(bytes);
    // A failed allocation still stores the null block, so the chunk keeps the requested sizes but
    // reports itself as not ready.
    storage = Memory{block};
    return block != nullptr;
}

bool DIB_Chunk::AllocateFile(uint64_t bytes, uint32_t rows)
{
    ReleaseStorage();
    byteSize = bytes;
    rowCount = rows;
    storage = DIB_MappedFile{};
    return std::get<DIB_MappedFile>(storage).Create(bytes);
}

uint8_t* DIB_Chunk::GetBase() const
{
    if (const auto* memory = std::get_if<Memory>(&storage))
        return memory->block;
    return static_cast<uint8_t*>(std::get<DIB_MappedFile>(storage).view);
}

void* DIB_Chunk::MapView(DIB_MappedFile& file)
{
    if (file.file == INVALID_HANDLE_VALUE)
        return nullptr;
    if (file.mapping == nullptr) {
        file.mapping = CreateFileMappingW(file.file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
        if (file.mapping == nullptr)
            return nullptr;
    }
    if (file.view != nullptr)
        return file.view;
    // A length of 0 maps to the end of the file. If this fails, the mapping stays open and a later
    // call retries only the view.
    file.view = MapViewOfFile(file.mapping, FILE_MAP_WRITE, 0, 0, 0);
    return file.view;
}

void DIB_Chunk::ReleaseFileMapping(DIB_MappedFile& file)
{
    if (file.view != nullptr) {
        UnmapViewOfFile(file.view);
        file.view = nullptr;
    }
    if (file.mapping != nullptr) {
        CloseHandle(file.mapping);
        file.mapping = nullptr;
    }
    if (file.file != INVALID_HANDLE_VALUE) {
        CloseHandle(file.file);
        file.file = INVALID_HANDLE_VALUE;
    }
    if (!file.path.empty()) {
        // The file was opened without sharing, so it can be deleted only after its handle is
        // closed; hence the order view, mapping, handle, file.
        DeleteFileW(file.path.c_str());
        file.path.clear();
    }
}

void ZeroDIBChunks(DIB_ChunkList& chunks)
{
    for (DIB_Chunk& chunk : chunks) {
        uint8_t* base = chunk.GetBase();
        if (base != nullptr)
            std::memset(base, 0, static_cast<size_t>(chunk.byteSize));
    }
}
