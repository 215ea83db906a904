// CDIB: the imaging library's in-memory bitmap.
//
// A device-independent bitmap: a BITMAPINFOHEADER with its colour table, the pixel rows (memory
// row 0 is the bottom line of the image) and one of eight kinds of pixel storage. Bitmaps are made
// by the process-wide CDIBFactory and travel as CDIBPtr handles; their pixels are reached only
// through CDIB::Lock, which also maps file-backed storage on first use.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "core/DIBChunk.h"
#include "core/DIBLock.h"
#include "core/DIBMemory.h"
#include "core/DIBPtr.h"
#include "core/MultiReadSingleWriteMutex.h"
#include "core/PixelFormat.h"

namespace cereal {
class BinaryInputArchive;
}

// A pixel-storage payload that owns one resource and frees it when destroyed.
template <class T, void (*Free)(T)>
struct DIBOwnedResource {
    T value{};

    DIBOwnedResource() = default;
    explicit DIBOwnedResource(T resource) : value(resource) {}
    DIBOwnedResource(DIBOwnedResource&& other) noexcept : value(other.value) { other.value = T{}; }
    DIBOwnedResource& operator=(DIBOwnedResource&& other) noexcept
    {
        if (this != &other) {
            Reset();
            value = other.value;
            other.value = T{};
        }
        return *this;
    }
    DIBOwnedResource(const DIBOwnedResource&) = delete;
    DIBOwnedResource& operator=(const DIBOwnedResource&) = delete;
    ~DIBOwnedResource() { Reset(); }

    void Reset()
    {
        if (value != T{})
            Free(value);
        value = T{};
    }
};

void FreeLockedGlobalBlock(HGLOBAL block);  // GlobalUnlock, then GlobalFree
void DeleteGdiBitmap(HBITMAP bitmap);

using DIBGlobalStorage = DIBOwnedResource<HGLOBAL, &FreeLockedGlobalBlock>;   // kind 1
using DIBGdiStorage = DIBOwnedResource<HBITMAP, &DeleteGdiBitmap>;            // kind 2
using DIBAlignedStorage = DIBOwnedResource<uint8_t*, &FreeAlignedDIBMemory>;  // kind 3
using DIBHeapStorage = DIBOwnedResource<uint8_t*, &FreeHeapDIBMemory>;        // kind 4

struct DIBChunkStorage {  // kind 5
    DIB_ChunkList chunks;
    uint64_t stride = 0;
};

struct DIBViewStorage {  // kind 6
    CDIBPtr parent;
    CDIBLock parentLock;  // the parent in reader mode for the view's whole life
    uint8_t* parentBits = nullptr;

    DIBViewStorage() = default;
    DIBViewStorage(DIBViewStorage&&) noexcept = default;
    DIBViewStorage& operator=(DIBViewStorage&&) noexcept = default;
    ~DIBViewStorage()
    {
        // Leave the parent's reader mode first, then let go of the parent.
        parentLock.Unlock();
        parent.Release();
    }
};

struct DIBFileStorage {  // kind 7
    DIB_MappedFile file;
};

// The storage kinds, in kind-index order.
using DIBStorage = std::variant<std::monostate, DIBGlobalStorage, DIBGdiStorage, DIBAlignedStorage,
                                DIBHeapStorage, DIBChunkStorage, DIBViewStorage, DIBFileStorage>;

// Holder of a DIB-section copy: deletes the section when destroyed while it still owns it.
struct DIBSectionHolder {
    HBITMAP bitmap = nullptr;
    bool owned = false;

    DIBSectionHolder() = default;
    DIBSectionHolder(DIBSectionHolder&& other) noexcept
        : bitmap(std::exchange(other.bitmap, nullptr)), owned(std::exchange(other.owned, false))
    {
    }
    DIBSectionHolder& operator=(DIBSectionHolder&&) = delete;
    DIBSectionHolder(const DIBSectionHolder&) = delete;
    ~DIBSectionHolder()
    {
        if (owned && bitmap != nullptr)
            DeleteObject(bitmap);
    }
    // Gives up ownership and returns the section.
    HBITMAP Detach()
    {
        owned = false;
        return std::exchange(bitmap, nullptr);
    }
};

using CDIBReaderGuard = OstraCore::CReaderLockGuard<OstraCore::CMultiReadSingleWriteMutex_RP>;
using CDIBWriterGuard = OstraCore::CWriterLockGuard<OstraCore::CMultiReadSingleWriteMutex_RP>;

class CDIB {
public:
    enum StorageKind : uint8_t {
        kStorageNone = 0,
        kStorageGlobalMemory = 1,
        kStorageGdiBitmap = 2,
        kStorageAlignedBlock = 3,
        kStorageHeapBlock = 4,
        kStorageChunks = 5,
        kStorageView = 6,
        kStorageMappedFile = 7,
    };

    // Rows per chunk are what fits into this budget.
    static constexpr uint64_t kChunkBudgetBytes = 0x400000;

    // An empty bitmap: every field 0, no storage.
    CDIB() = default;
    ~CDIB();
    CDIB(const CDIB&) = delete;
    CDIB& operator=(const CDIB&) = delete;

    // ---- creation (each throws the integer -1 on failure, with everything built so far released)

    // A bitmap with fresh zero-filled storage. Bit counts other than 32 get a heap block; when
    // that cannot be had and chunkedFallback is set, bitmaps of 48 bits or more fall back to chunks.
    void Create(uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                const RGBQUAD* palette, bool gray16, bool chunkedFallback, uint32_t creationFlags);
    // Create for a creator that writes every byte of every row, row padding included, before
    // anything reads them: the contiguous block may hold an earlier bitmap's bytes (the pixel
    // memory's kept spare, handed out without the clear). Chunks of the fallback are zero-filled.
    void CreateForOverwrite(uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                            const RGBQUAD* palette, bool gray16, bool chunkedFallback, uint32_t creationFlags);
    // A bitmap whose rows lie inside the parent's contiguous rows, from the byte offset on. The
    // view's rows (its own stride times its height) must lie inside the parent's pixel memory.
    void CreateView(uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                    const RGBQUAD* palette, bool gray16, const CDIBPtr& parent, int32_t byteOffset);
    // Takes over a DIB section: a 32-bit section is copied (and deleted), any other is kept as
    // the storage. On failure the section stays the caller's.
    void InitFromHBITMAP(HBITMAP bitmap);
    // Takes over a packed DIB in global memory: a 32-bit block is copied (and freed), any other
    // stays locked as the storage. On failure the block stays the caller's, unlocked and unchanged.
    void InitFromPackedDIB(HGLOBAL block);
    // Reads one bitmap record of a binary archive into an empty bitmap; false when the record is
    // refused or memory cannot be had (the archive throws when the stream ends early).
    bool Load(cereal::BinaryInputArchive& archive, bool chunkedFallback);

    // ---- storage

    uint32_t GetStride() const;
    bool IsAllocationSizeValid() const;
    void UpdateFromHeader();
    // 32-bit storage: a 16-byte-aligned block with 16-byte rows; optional source rows are packed
    // at 4 x width bytes each.
    bool AllocateAlignedBits(const void* sourceRows);
    // Chunked storage: rows in chunks of at most 4 MiB with a 16-byte-multiple stride.
    bool AllocateChunks();
    // Chunked storage whose chunks are temporary files, mapped on first use.
    bool AllocateFileChunks();
    // One temporary file behind the whole contiguous bitmap, mapped on first use.
    bool AllocateMappedFile();
    void DestroyStorage();
    StorageKind GetStorageKind() const;

    // ---- whole-bitmap operations (false, and nothing changed, when the bits cannot be made ready)

    // Copies height rows of stride bytes from the buffer.
    bool SetBits(const void* buffer);
    bool Clear();
    // Writes the rows in memory order, each (width x bit count + 31) / 32 x 4 bytes long.
    bool CopyBitsTo(void* buffer);
    std::unique_ptr<uint8_t[]> GetBitsCopy();

    // ---- locking and pixel access

    // Enters reader mode on the bitmap held by self (which must hold this bitmap).
    CDIBLock ReaderLock(const CDIBPtr& self);
    CDIBWriterGuard WriterLock() { return CDIBWriterGuard(m_lock); }
    OstraCore::CMultiReadSingleWriteMutex_RP& GetMutex() { return m_lock; }
    // Locks the bits for use; empty when self does not hold this bitmap or the bits cannot be made
    // ready.
    std::optional<CDIBLockedBitsPointerAccess> Lock(const CDIBPtr& self);
    // Maps every unmapped file of the storage under the writer side.
    bool MapChunkViews();
    static DIBRowPointerFunctor GetFunctor_GetRowPointer(uint8_t* bits, int32_t height, uint32_t stride,
                                                         const DIB_ChunkList* chunks)
    {
        return DIBRowPointerFunctor(bits, height, stride, chunks);
    }

    // ---- packed DIB and GDI exchange

    // A GMEM_FIXED block (header, colour table, bottom-up 4-byte-aligned rows) owned by the
    // caller, or null.
    HGLOBAL CopyToGlobalMemory();
    // A DIB section holding a copy of the pixels (or, without copyRows, GDI's zero rows); GDI gets
    // a standard header (BI_RGB) in place of the library's private compression values.
    DIBSectionHolder CreateDIBSectionCopy(bool copyRows = true);
    // A new bitmap backed by a DIB section, made through the process-wide factory, or empty.
    CDIBPtr CloneAsDIBSection();
    // A bitmap backed by a new GDI DIB section made from this bitmap's header and palette, as
    // CloneAsDIBSection makes it, but without copying the pixels: its rows are zero, as GDI
    // makes them. For a caller that writes every row itself.
    CDIBPtr NewDIBSectionLike();
    // A GDI palette of the colour table, mapped through a gamma table unless gamma is 1.0; null
    // above 8 bits per pixel.
    HPALETTE CreateHPalette(double gamma);

    // ---- accessors

    const BITMAPINFOHEADER* GetHeader() const { return m_header; }
    BITMAPINFOHEADER* GetHeader() { return m_header; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    SIZE GetSize() const { return SIZE{m_width, m_height}; }
    uint16_t GetBitCount() const { return m_header != nullptr ? m_header->biBitCount : 0; }
    int32_t GetFormat() const { return m_format; }
    uint32_t GetPaletteSize() const { return m_paletteEntries; }
    RGBQUAD* GetPalette() const;
    bool IsGrayscale() const;
    bool Is16BitPerChannel() const { return m_format == kPixelFormatRGBA64 || m_format == kPixelFormatGray16; }
    bool HasAlpha() const { return m_format == kPixelFormatBGRA32 || m_format == kPixelFormatRGBA64; }
    int GetChannelCount() const;
    double GetDiagonal() const;
    RECT GetRect() const { return RECT{0, 0, m_width, m_height}; }
    bool IsChunked() const { return m_chunked != 0; }
    bool IsRowsPadded() const { return m_rowsPadded != 0; }
    uint32_t GetCreateFlags() const { return m_creationFlags; }
    // ORs creation flags into the bitmap's own (copies carry their source's flags).
    void AddCreateFlags(uint32_t flags) { m_creationFlags |= flags; }
    // The chunk list of chunked storage, else null.
    DIB_ChunkList* GetChunks();
    const DIBStorage& GetStorage() const { return m_storage; }

private:
    friend void BuildDIBHeader(CDIB& dib, uint32_t width, uint32_t height, uint16_t bitCount,
                               uint32_t paletteEntries, const RGBQUAD* palette, bool gray16);

    // Zeroed header block of 40 + 4 x entries + 4 bytes.
    BITMAPINFOHEADER* AllocateHeader(uint32_t entries);
    void FreeHeader();
    // Releases storage and header and throws -1.
    [[noreturn]] void Fail();
    CDIBPtr DIBSectionBitmap(bool copyRows);
    bool AllocateChunkList(bool files);
    void CreateStorage(uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                       const RGBQUAD* palette, bool gray16, bool chunkedFallback, uint32_t creationFlags,
                       bool zeroed);
    // The 32-bit block of AllocateAlignedBits, zero-filled or for overwrite.
    bool AllocateAlignedBlock(bool zeroed);
    bool IsReady() const;
    std::optional<CDIBLock> EnsureBitsReadyForUse(const CDIBPtr& self);
    std::optional<CDIBReaderGuard> EnsureBitsReadyForUse();
    DIBRowPointerFunctor RowPointers();
    void CopyPackedRowsIn(const uint8_t* rows, uint64_t rowBytes, bool topDown);
    // Writes every memory row, (width x bit count + 31) / 32 x 4 bytes each; the bits are ready.
    void WritePackedRows(uint8_t* out);

    BITMAPINFOHEADER* m_header = nullptr;
    uint8_t* m_bits = nullptr;
    uint8_t m_rowsPadded = 0;
    uint8_t m_chunked = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_format = 0;
    uint32_t m_paletteEntries = 0;
    DIBStorage m_storage;
    OstraCore::CMultiReadSingleWriteMutex_RP m_lock;
    uint32_t m_creationFlags = 0;
};

// Builds the header and colour table the library gives its bitmaps: biSize 40, the size as
// given, the private compression values, and a grey ramp when no palette is given.
void BuildDIBHeader(CDIB& dib, uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                    const RGBQUAD* palette, bool gray16);
