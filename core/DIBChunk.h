// DIB_Chunk: one run of rows of a bitmap stored in chunks, held in a 16-byte-aligned memory block
// or in a temporary file that is mapped on first use; and the mapped-file block itself.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// A temporary file behind pixel rows. The file handle stays open from creation; the mapping and
// the view exist once the bits have been made ready (CDIB::MapChunkViews).
struct DIB_MappedFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    void* view = nullptr;
    std::wstring path;

    DIB_MappedFile() = default;
    DIB_MappedFile(DIB_MappedFile&& other) noexcept;
    DIB_MappedFile& operator=(DIB_MappedFile&& other) noexcept;
    DIB_MappedFile(const DIB_MappedFile&) = delete;
    DIB_MappedFile& operator=(const DIB_MappedFile&) = delete;
    ~DIB_MappedFile();

    // Creates a zero-filled temporary file of the given size, its handle left open.
    bool Create(uint64_t bytes);
};

// A chunk's rows in a 16-byte-aligned memory block.
struct DIB_ChunkMemory {
    uint8_t* block = nullptr;
};

class DIB_Chunk {
public:
    using Memory = DIB_ChunkMemory;

    DIB_Chunk() = default;
    DIB_Chunk(DIB_Chunk&& other) noexcept;
    DIB_Chunk& operator=(DIB_Chunk&& other) noexcept;
    DIB_Chunk(const DIB_Chunk&) = delete;
    DIB_Chunk& operator=(const DIB_Chunk&) = delete;
    ~DIB_Chunk();

    // Allocates the chunk's rows as a zeroed 16-byte-aligned memory block.
    bool AllocateMemory(uint64_t bytes, uint32_t rows);
    // Backs the chunk's rows by a zero-filled temporary file, left unmapped.
    bool AllocateFile(uint64_t bytes, uint32_t rows);

    bool IsFile() const { return storage.index() == 1; }
    // Memory block, or the mapped view of a file chunk (null while unmapped).
    uint8_t* GetBase() const;
    bool IsReady() const { return GetBase() != nullptr; }

    // Maps a file block: creates the mapping over the whole file when there is none, then the view.
    // Null when there is no file or a step fails.
    static void* MapView(DIB_MappedFile& file);
    // Unmaps the view, closes the mapping and the file and deletes the file.
    static void ReleaseFileMapping(DIB_MappedFile& file);

    std::variant<Memory, DIB_MappedFile> storage;
    uint64_t byteSize = 0;
    uint32_t rowCount = 0;

private:
    void ReleaseStorage();
};

using DIB_ChunkList = std::vector<DIB_Chunk>;

// Sets every byte of every chunk to 0 (file chunks only while mapped).
void ZeroDIBChunks(DIB_ChunkList& chunks);
