#include "core/DIB.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/DIBFactory.h"
#include "core/GammaTable.h"
#include "platform/Handles.h"
#include "platform/PixelBudget.h"

namespace {

constexpr uint64_t kMaxContiguousBytes = 0x2000000000000000ull;  // 2^61
constexpr uint64_t kMaxStride = 0x7FFFFFFF;

uint8_t* PaletteAddress(BITMAPINFOHEADER* header)
{
    return reinterpret_cast<uint8_t*>(header) + sizeof(BITMAPINFOHEADER);
}

// |value| of a header field, 0 for the one value that has no positive counterpart.
int32_t AbsoluteField(LONG value)
{
    return value == LONG(0x80000000) ? 0 : std::abs(value);
}

void ReverseRowsInPlace(uint8_t* rows, uint64_t rowBytes, int32_t height)
{
    std::vector<uint8_t> scratch(static_cast<size_t>(rowBytes));
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = rows + static_cast<size_t>(top) * rowBytes;
        uint8_t* b = rows + static_cast<size_t>(bottom) * rowBytes;
        std::memcpy(scratch.data(), a, static_cast<size_t>(rowBytes));
        std::memcpy(a, b, static_cast<size_t>(rowBytes));
        std::memcpy(b, scratch.data(), static_cast<size_t>(rowBytes));
    }
}

// 5-6-5 pixels to the library's 5-5-5 layout (green loses its lowest bit).
void Convert565To555(uint8_t* rows, uint64_t rowBytes, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows + static_cast<size_t>(y) * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            uint16_t p;
            std::memcpy(&p, row + 2 * x, 2);
            p = static_cast<uint16_t>(((p >> 1) & 0x7FE0) | (p & 0x001F));
            std::memcpy(row + 2 * x, &p, 2);
        }
    }
}

enum class MaskLayout { Standard, Rgb565, Unsupported };

// The colour masks of a BI_BITFIELDS image: the library's own layouts are accepted as they are,
// 16-bit 5-6-5 is converted, anything else is refused.
MaskLayout ClassifyMasks(uint16_t bitCount, const DWORD masks[3])
{
    if (bitCount == 16) {
        if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)
            return MaskLayout::Standard;
        if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
            return MaskLayout::Rgb565;
        return MaskLayout::Unsupported;
    }
    if (bitCount == 32 && masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF)
        return MaskLayout::Standard;
    return MaskLayout::Unsupported;
}

// Rows taken over from a block or a section are put in the library's bottom-up order and 5-6-5
// pixels in its 5-5-5 layout.
void NormaliseRowsInPlace(uint8_t* rows, uint64_t rowBytes, int32_t width, int32_t height, bool topDown,
                          MaskLayout masks)
{
    if (topDown)
        ReverseRowsInPlace(rows, rowBytes, height);
    if (masks == MaskLayout::Rgb565)
        Convert565To555(rows, rowBytes, width, height);
}

}  // namespace

void FreeLockedGlobalBlock(HGLOBAL block)
{
    GlobalUnlock(block);
    GlobalFree(block);
}

void DeleteGdiBitmap(HBITMAP bitmap)
{
    DeleteObject(bitmap);
}

// ---------------------------------------------------------------------------------------------
// Header

void BuildDIBHeader(CDIB& dib, uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                    const RGBQUAD* palette, bool gray16)
{
    uint32_t entries = paletteEntries;
    // A palette bitmap whose table is not given, or given with no entries, gets the full grey
    // ramp: a header claiming 2^bits entries must carry them.
    if (bitCount <= 8 && (palette == nullptr || entries == 0)) {
        entries = 1u << bitCount;
        palette = nullptr;
    }
    BITMAPINFOHEADER* header = dib.AllocateHeader(entries);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = static_cast<LONG>(width);
    header->biHeight = static_cast<LONG>(height);
    header->biPlanes = 1;
    header->biBitCount = bitCount;
    DWORD compression = gray16 ? kCompressionGray16 : BI_RGB;
    if (bitCount == 48 || bitCount == 64)
        compression = kCompressionRGBA64;
    else if (bitCount == 32)
        compression = kCompressionBGRA32;
    header->biCompression = compression;
    header->biClrUsed = entries;
    header->biClrImportant = entries;
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(PaletteAddress(header));
    if (entries > 0 && palette != nullptr) {
        std::memcpy(table, palette, static_cast<size_t>(entries) * sizeof(RGBQUAD));
    } else if (entries > 1) {
        for (uint32_t i = 0; i < entries; ++i) {
            BYTE level = static_cast<BYTE>(MulDiv(static_cast<int>(i), 255, static_cast<int>(entries - 1)));
            table[i] = RGBQUAD{level, level, level, 0};
        }
    }
}

BITMAPINFOHEADER* CDIB::AllocateHeader(uint32_t entries)
{
    FreeHeader();
    size_t bytes = sizeof(BITMAPINFOHEADER) + static_cast<size_t>(entries) * sizeof(RGBQUAD) + 4;
    m_header = reinterpret_cast<BITMAPINFOHEADER*>(new uint8_t[bytes]());
    return m_header;
}

void CDIB::FreeHeader()
{
    delete[] reinterpret_cast<uint8_t*>(m_header);
    m_header = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Creation and teardown

CDIB::~CDIB()
{
    DestroyStorage();
    FreeHeader();
}

void CDIB::Fail()
{
    DestroyStorage();
    FreeHeader();
    m_width = m_height = m_format = 0;
    m_paletteEntries = 0;
    throw -1;
}

void CDIB::Create(uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                  const RGBQUAD* palette, bool gray16, bool chunkedFallback, uint32_t creationFlags)
{
    CreateStorage(width, height, bitCount, paletteEntries, palette, gray16, chunkedFallback, creationFlags, true);
}

void CDIB::CreateForOverwrite(uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                              const RGBQUAD* palette, bool gray16, bool chunkedFallback, uint32_t creationFlags)
{
    CreateStorage(width, height, bitCount, paletteEntries, palette, gray16, chunkedFallback, creationFlags, false);
}

void CDIB::CreateStorage(uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                         const RGBQUAD* palette, bool gray16, bool chunkedFallback, uint32_t creationFlags,
                         bool zeroed)
{
    DestroyStorage();
    FreeHeader();
    m_width = m_height = m_format = 0;
    m_paletteEntries = 0;
    m_creationFlags = creationFlags;
    // The header holds signed sizes: larger values cannot be described. A size beyond the pixel
    // budget is refused before any memory is asked for (the factory writes the failure's line).
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || !FitsPixelBudget(width, height, (bitCount + 7u) / 8u, nullptr))
        Fail();
    BuildDIBHeader(*this, width, height, bitCount, paletteEntries, palette, gray16);
    if (m_header->biWidth == 0 || m_header->biHeight == 0 || m_header->biBitCount == 0)
        Fail();
    UpdateFromHeader();
    if (!IsAllocationSizeValid())
        Fail();
    if (bitCount == 32) {
        if (!AllocateAlignedBlock(zeroed))
            Fail();
        return;
    }
    const uint64_t bytes = static_cast<uint64_t>(GetStride()) * m_height;
    uint8_t* block = zeroed ? AllocateHeapDIBMemory(bytes) : AllocateHeapDIBMemoryForOverwrite(bytes);
    if (block != nullptr) {
        m_storage.emplace<DIBHeapStorage>(block);
        m_bits = block;
        return;
    }
    if (chunkedFallback && bitCount >= 48 && AllocateChunks())
        return;
    Fail();
}

void CDIB::CreateView(uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                      const RGBQUAD* palette, bool gray16, const CDIBPtr& parent, int32_t byteOffset)
{
    DestroyStorage();
    FreeHeader();
    m_width = m_height = m_format = 0;
    m_paletteEntries = 0;
    m_creationFlags = 0;
    if (parent.IsNull() || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        Fail();
    BuildDIBHeader(*this, width, height, bitCount, paletteEntries, palette, gray16);
    if (m_header->biWidth == 0 || m_header->biHeight == 0 || m_header->biBitCount == 0)
        Fail();
    UpdateFromHeader();

    DIBViewStorage view;
    view.parentLock = CDIBLock(parent);
    CDIB* parentDib = parent.Get();
    if (parentDib->m_bits == nullptr || parentDib->IsChunked())
        Fail();
    // The view's rows must lie inside the parent's pixel memory.
    uint64_t parentBytes = static_cast<uint64_t>(parentDib->GetStride()) * parentDib->m_height;
    uint64_t viewBytes = AlignedRowBytes(m_width, bitCount);
    if (bitCount == 32)
        viewBytes = RoundUpTo16(viewBytes);
    viewBytes *= static_cast<uint64_t>(m_height);
    if (byteOffset < 0 || static_cast<uint64_t>(byteOffset) > parentBytes ||
        viewBytes > parentBytes - static_cast<uint64_t>(byteOffset))
        Fail();
    view.parent = parent;
    view.parentBits = parentDib->m_bits;
    m_bits = parentDib->m_bits + static_cast<int64_t>(byteOffset);
    m_storage.emplace<DIBViewStorage>(std::move(view));
}

void CDIB::DestroyStorage()
{
    m_storage.emplace<std::monostate>();
    m_bits = nullptr;
    m_chunked = 0;
    m_rowsPadded = 0;
}

CDIB::StorageKind CDIB::GetStorageKind() const
{
    if (m_storage.valueless_by_exception())
        return kStorageNone;
    return static_cast<StorageKind>(m_storage.index());
}

DIB_ChunkList* CDIB::GetChunks()
{
    auto* chunks = std::get_if<DIBChunkStorage>(&m_storage);
    return chunks != nullptr ? &chunks->chunks : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Storage

uint32_t CDIB::GetStride() const
{
    uint16_t bitCount = GetBitCount();
    uint64_t aligned = AlignedRowBytes(static_cast<uint64_t>(m_width), bitCount);
    if (m_chunked)
        return static_cast<uint32_t>(RoundUpTo16(aligned));
    if (bitCount == 32)
        return static_cast<uint32_t>(RoundUpTo16(4ull * m_width));
    return static_cast<uint32_t>(aligned);
}

bool CDIB::IsAllocationSizeValid() const
{
    if (m_header == nullptr)
        return false;
    uint16_t bitCount = GetBitCount();
    uint64_t stride = bitCount == 32 ? RoundUpTo16(4ull * m_width) : AlignedRowBytes(m_width, bitCount);
    if (stride > kMaxStride)
        return false;
    return static_cast<uint64_t>(m_height) * stride < kMaxContiguousBytes;
}

void CDIB::UpdateFromHeader()
{
    if (m_header == nullptr) {
        m_width = m_height = m_format = 0;
        m_paletteEntries = 0;
        return;
    }
    m_width = AbsoluteField(m_header->biWidth);
    m_height = AbsoluteField(m_header->biHeight);
    m_format = PixelFormatFromHeader(m_header);
    m_paletteEntries = GetDIBPaletteEntryCount(m_header);
}

void CDIB::CopyPackedRowsIn(const uint8_t* rows, uint64_t rowBytes, bool topDown)
{
    const uint32_t stride = GetStride();
    const uint64_t copy = rowBytes < stride ? rowBytes : stride;
    for (int32_t r = 0; r < m_height; ++r) {
        int32_t from = topDown ? m_height - 1 - r : r;
        std::memcpy(m_bits + static_cast<size_t>(r) * stride, rows + static_cast<size_t>(from) * rowBytes,
                    static_cast<size_t>(copy));
    }
}

bool CDIB::AllocateAlignedBits(const void* sourceRows)
{
    // The packed rows leave the padding of 16-byte rows to the zero fill.
    if (!AllocateAlignedBlock(true))
        return false;
    if (sourceRows != nullptr)
        CopyPackedRowsIn(static_cast<const uint8_t*>(sourceRows), 4ull * m_width, false);
    return true;
}

bool CDIB::AllocateAlignedBlock(bool zeroed)
{
    DestroyStorage();
    m_storage.emplace<DIBAlignedStorage>();
    const uint64_t stride = GetStride();
    const uint64_t size = stride * static_cast<uint64_t>(m_height);
    uint8_t* block = nullptr;
    if (size < kMaxContiguousBytes)
        block = zeroed ? AllocateAlignedDIBMemory(size) : AllocateAlignedDIBMemoryForOverwrite(size);
    std::get<DIBAlignedStorage>(m_storage).value = block;
    m_bits = block;
    if (block == nullptr)
        return false;
    m_rowsPadded = stride != 4ull * m_width ? 1 : 0;
    return true;
}

bool CDIB::AllocateChunks()
{
    return AllocateChunkList(false);
}

bool CDIB::AllocateFileChunks()
{
    return AllocateChunkList(true);
}

bool CDIB::AllocateChunkList(bool files)
{
    const uint64_t stride = RoundUpTo16(AlignedRowBytes(m_width, GetBitCount()));
    const uint64_t rowsPerChunk = kChunkBudgetBytes / stride;
    if (rowsPerChunk == 0)
        return false;  // a padded row longer than the budget
    const uint64_t height = static_cast<uint64_t>(m_height);
    const uint64_t count = height / rowsPerChunk + (height % rowsPerChunk != 0 ? 1 : 0);
    if (count == 0)
        return false;
    DestroyStorage();
    DIBChunkStorage& storage = m_storage.emplace<DIBChunkStorage>();
    storage.stride = stride;
    storage.chunks.resize(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        // Every chunk but the last holds the same number of rows.
        const uint64_t rows = (i == count - 1 && height % rowsPerChunk != 0) ? height % rowsPerChunk : rowsPerChunk;
        DIB_Chunk& chunk = storage.chunks[i];
        const bool made = files ? chunk.AllocateFile(rows * stride, static_cast<uint32_t>(rows))
                                : chunk.AllocateMemory(rows * stride, static_cast<uint32_t>(rows));
        if (!made)
            return false;  // the chunks made so far are released with the storage
    }
    m_chunked = 1;
    return true;
}

bool CDIB::AllocateMappedFile()
{
    if (!IsAllocationSizeValid() || m_height == 0)
        return false;
    DestroyStorage();
    DIBFileStorage& storage = m_storage.emplace<DIBFileStorage>();
    return storage.file.Create(static_cast<uint64_t>(GetStride()) * m_height);
}

// ---------------------------------------------------------------------------------------------
// Locking

bool CDIB::IsReady() const
{
    if (const auto* storage = std::get_if<DIBChunkStorage>(&m_storage)) {
        if (storage->chunks.empty())
            return false;
        for (const DIB_Chunk& chunk : storage->chunks)
            if (!chunk.IsReady())
                return false;
        return true;
    }
    return m_bits != nullptr;
}

bool CDIB::MapChunkViews()
{
    CDIBWriterGuard writer = WriterLock();
    if (auto* storage = std::get_if<DIBFileStorage>(&m_storage)) {
        void* view = DIB_Chunk::MapView(storage->file);
        m_bits = static_cast<uint8_t*>(view);
        return view != nullptr;
    }
    if (auto* storage = std::get_if<DIBChunkStorage>(&m_storage)) {
        if (storage->chunks.empty())
            return false;
        for (DIB_Chunk& chunk : storage->chunks) {
            if (auto* file = std::get_if<DIB_MappedFile>(&chunk.storage)) {
                if (DIB_Chunk::MapView(*file) == nullptr)
                    return false;
            } else if (chunk.GetBase() == nullptr) {
                return false;  // a memory chunk without its block can never become ready
            }
        }
        return true;
    }
    return false;
}

std::optional<CDIBLock> CDIB::EnsureBitsReadyForUse(const CDIBPtr& self)
{
    for (;;) {
        m_lock.ReaderLock();
        CDIBLock lock(self, CDIBLock::AdoptReaderMode{});
        if (IsReady())
            return std::optional<CDIBLock>(std::move(lock));
        // Mapping needs the writer side, which waits for every reader: leave reader mode first,
        // then check again under a fresh reader lock.
        lock.Unlock();
        if (!MapChunkViews())
            return std::nullopt;
    }
}

std::optional<CDIBReaderGuard> CDIB::EnsureBitsReadyForUse()
{
    for (;;) {
        m_lock.ReaderLock();
        CDIBReaderGuard guard(&m_lock);
        if (IsReady())
            return std::optional<CDIBReaderGuard>(std::move(guard));
        guard.Unlock();
        if (!MapChunkViews())
            return std::nullopt;
    }
}

CDIBLock CDIB::ReaderLock(const CDIBPtr& self)
{
    if (self.IsNull() || !self.IsSame(this))
        return CDIBLock();
    return CDIBLock(self);
}

std::optional<CDIBLockedBitsPointerAccess> CDIB::Lock(const CDIBPtr& self)
{
    if (self.IsNull() || !self.IsSame(this))
        return std::nullopt;
    std::optional<CDIBLock> lock = EnsureBitsReadyForUse(self);
    if (!lock)
        return std::nullopt;
    std::optional<CDIBLockedBitsPointerAccess> access(std::in_place);
    access->bits = m_bits;
    access->width = m_width;
    access->height = m_height;
    access->bitCount = GetBitCount();
    access->stride = GetStride();
    access->format = m_format;
    access->palette = GetPalette();
    access->paletteEntries = m_paletteEntries;
    access->chunks = GetChunks();
    access->lock = std::move(*lock);
    return access;
}

DIBRowPointerFunctor CDIB::RowPointers()
{
    return DIBRowPointerFunctor(m_bits, m_height, GetStride(), GetChunks());
}

// ---------------------------------------------------------------------------------------------
// Whole-bitmap operations

bool CDIB::SetBits(const void* buffer)
{
    if (buffer == nullptr)
        return false;
    auto guard = EnsureBitsReadyForUse();
    if (!guard)
        return false;
    const uint32_t stride = GetStride();
    const uint8_t* source = static_cast<const uint8_t*>(buffer);
    if (IsChunked()) {
        DIBRowPointerFunctor rows = RowPointers();
        for (int32_t r = 0; r < m_height; ++r)
            std::memcpy(rows(r), source + static_cast<size_t>(r) * stride, stride);
    } else {
        std::memcpy(m_bits, source, static_cast<size_t>(stride) * m_height);
    }
    return true;
}

bool CDIB::Clear()
{
    auto guard = EnsureBitsReadyForUse();
    if (!guard)
        return false;
    if (DIB_ChunkList* chunks = GetChunks())
        ZeroDIBChunks(*chunks);
    else
        std::memset(m_bits, 0, static_cast<size_t>(GetStride()) * m_height);
    return true;
}

bool CDIB::CopyBitsTo(void* buffer)
{
    if (buffer == nullptr)
        return false;
    auto guard = EnsureBitsReadyForUse();
    if (!guard)
        return false;
    WritePackedRows(static_cast<uint8_t*>(buffer));
    return true;
}

void CDIB::WritePackedRows(uint8_t* out)
{
    const uint64_t rowBytes = AlignedRowBytes(m_width, GetBitCount());
    if (!IsChunked() && GetStride() == rowBytes) {
        std::memcpy(out, m_bits, static_cast<size_t>(rowBytes * m_height));
        return;
    }
    DIBRowPointerFunctor rows = RowPointers();
    for (int32_t r = 0; r < m_height; ++r)
        std::memcpy(out + static_cast<size_t>(r) * rowBytes, rows(r), static_cast<size_t>(rowBytes));
}

std::unique_ptr<uint8_t[]> CDIB::GetBitsCopy()
{
    const uint64_t bytes = AlignedRowBytes(m_width, GetBitCount()) * static_cast<uint64_t>(m_height);
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!copy || !CopyBitsTo(copy.get()))
        return nullptr;
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Accessors

RGBQUAD* CDIB::GetPalette() const
{
    if (m_paletteEntries == 0 || m_header == nullptr)
        return nullptr;
    return reinterpret_cast<RGBQUAD*>(PaletteAddress(m_header));
}

bool CDIB::IsGrayscale() const
{
    if (m_header == nullptr)
        return false;
    if (m_header->biCompression == kCompressionGray16)
        return true;
    if (m_header->biBitCount > 8)
        return false;
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(PaletteAddress(m_header));
    uint32_t count = GetDIBPaletteEntryCount(m_header);
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].rgbRed != table[i].rgbGreen || table[i].rgbGreen != table[i].rgbBlue)
            return false;
    return true;
}

int CDIB::GetChannelCount() const
{
    switch (m_format) {
    case kPixelFormatBGRA32:
    case kPixelFormatRGBA64: return 4;
    case kPixelFormatGray1:
    case kPixelFormatGray4:
    case kPixelFormatGray8:
    case kPixelFormatGray16:
    case kPixelFormatPalette1:
    case kPixelFormatPalette4:
    case kPixelFormatPalette8: return 1;
    default: return 3;
    }
}

double CDIB::GetDiagonal() const
{
    return std::sqrt(static_cast<double>(m_width) * m_width + static_cast<double>(m_height) * m_height);
}

// ---------------------------------------------------------------------------------------------
// Packed DIB import

void CDIB::InitFromPackedDIB(HGLOBAL block)
{
    DestroyStorage();
    FreeHeader();
    m_width = m_height = m_format = 0;
    m_paletteEntries = 0;
    m_creationFlags = 0;

    uint8_t* data = static_cast<uint8_t*>(GlobalLock(block));
    if (data == nullptr)
        Fail();
    // Every failure below leaves the block as it came: unlocked, unchanged, the caller's.
    auto fail = [&]() {
        GlobalUnlock(block);
        Fail();
    };
    const uint64_t blockBytes = GlobalSize(block);
    if (blockBytes < sizeof(BITMAPINFOHEADER))
        fail();
    BITMAPINFOHEADER source;
    std::memcpy(&source, data, sizeof(source));
    // V4 and V5 headers are longer; the older 12-byte core header is not a BITMAPINFOHEADER.
    if (source.biSize < sizeof(BITMAPINFOHEADER) || source.biSize > blockBytes)
        fail();
    const uint16_t bitCount = source.biBitCount;
    const bool bitfields = source.biCompression == BI_BITFIELDS;
    if (!(source.biCompression == BI_RGB || IsPrivateCompression(source.biCompression) ||
          (bitfields && (bitCount == 16 || bitCount == 32))))
        fail();  // run-length, JPEG and PNG blocks hold no plain rows
    // The three colour masks sit at offset 40 in both forms: inside a V4/V5 header, or right after
    // a 40-byte one, which they then precede the colour table.
    uint64_t maskBytes = 0;
    MaskLayout masks = MaskLayout::Standard;
    if (bitfields) {
        if (blockBytes < 52)
            fail();
        DWORD values[3];
        std::memcpy(values, data + 40, sizeof(values));
        masks = ClassifyMasks(bitCount, values);
        if (masks == MaskLayout::Unsupported)
            fail();
        if (source.biSize == sizeof(BITMAPINFOHEADER))
            maskBytes = 12;
    }
    const uint32_t entries = GetDIBPaletteEntryCount(&source);
    const uint64_t tableOffset = source.biSize + maskBytes;
    // Deep images carry 8-byte table entries.
    const uint64_t entryBytes = (bitCount == 48 || bitCount == 64) ? 8 : 4;
    const uint64_t rowsOffset = tableOffset + entries * entryBytes;
    if (rowsOffset > blockBytes)
        fail();

    BITMAPINFOHEADER* header = AllocateHeader(entries);
    std::memcpy(header, &source, sizeof(source));
    header->biSize = sizeof(BITMAPINFOHEADER);
    std::memcpy(PaletteAddress(header), data + tableOffset, static_cast<size_t>(entries) * sizeof(RGBQUAD));
    const bool topDown = header->biHeight < 0;
    header->biHeight = AbsoluteField(header->biHeight);
    if (bitCount == 32)
        header->biCompression = kCompressionBGRA32;
    else if (bitfields)
        header->biCompression = BI_RGB;  // the masks were the library's 5-5-5 or are converted to it
    if (header->biWidth == 0 || header->biHeight == 0 || header->biBitCount == 0)
        fail();
    UpdateFromHeader();
    if (!IsAllocationSizeValid())
        fail();
    const uint64_t rowBytes = AlignedRowBytes(m_width, bitCount);
    if (rowBytes * static_cast<uint64_t>(m_height) > blockBytes - rowsOffset)
        fail();  // the rows would run past the end of the block

    uint8_t* rows = data + rowsOffset;
    if (bitCount == 32) {
        if (!AllocateAlignedBits(nullptr))
            fail();
        CopyPackedRowsIn(rows, rowBytes, topDown);
        FreeLockedGlobalBlock(block);
        return;
    }
    // The block becomes the bitmap's own.
    NormaliseRowsInPlace(rows, rowBytes, m_width, m_height, topDown, masks);
    m_storage.emplace<DIBGlobalStorage>(block);
    m_bits = rows;
}

// ---------------------------------------------------------------------------------------------
// GDI exchange

void CDIB::InitFromHBITMAP(HBITMAP bitmap)
{
    DestroyStorage();
    FreeHeader();
    m_width = m_height = m_format = 0;
    m_paletteEntries = 0;
    m_creationFlags = 0;

    DIBSECTION section{};
    // Only a DIB section has bits the library can use; a device-dependent bitmap is refused.
    if (GetObjectW(bitmap, sizeof(DIBSECTION), &section) != sizeof(DIBSECTION) || section.dsBm.bmBits == nullptr)
        Fail();
    const uint32_t entries = section.dsBm.bmBitsPixel <= 8 ? 1u << section.dsBm.bmBitsPixel : 0;
    BITMAPINFOHEADER* header = AllocateHeader(entries);
    std::memcpy(header, &section.dsBmih, sizeof(BITMAPINFOHEADER));
    header->biSize = sizeof(BITMAPINFOHEADER);
    // The table holds only the entries read below.
    if (header->biClrUsed > entries)
        header->biClrUsed = entries;
    if (header->biClrImportant > entries)
        header->biClrImportant = entries;
    if (entries > 0) {
        CUniqueDC memory;
        {
            CWindowDCHandle screen;
            memory.reset(CreateCompatibleDC(screen.get()));
        }
        HGDIOBJ previous = SelectObject(memory.get(), bitmap);
        GetDIBColorTable(memory.get(), 0, entries, reinterpret_cast<RGBQUAD*>(PaletteAddress(header)));
        SelectObject(memory.get(), previous);
    }
    const uint16_t bitCount = header->biBitCount;
    MaskLayout masks = MaskLayout::Standard;
    if (header->biCompression == BI_BITFIELDS) {
        masks = ClassifyMasks(bitCount, section.dsBitfields);
        if (masks == MaskLayout::Unsupported)
            Fail();
        header->biCompression = BI_RGB;
    }
    if (bitCount == 32)
        header->biCompression = kCompressionBGRA32;
    const bool topDown = header->biHeight < 0;
    header->biHeight = AbsoluteField(header->biHeight);
    if (header->biWidth == 0 || header->biHeight == 0 || bitCount == 0)
        Fail();
    UpdateFromHeader();
    uint8_t* rows = static_cast<uint8_t*>(section.dsBm.bmBits);
    const uint64_t rowBytes = AlignedRowBytes(m_width, bitCount);
    if (bitCount == 32) {
        if (!IsAllocationSizeValid() || !AllocateAlignedBits(nullptr))
            Fail();
        CopyPackedRowsIn(rows, rowBytes, topDown);
        DeleteGdiBitmap(bitmap);
        return;
    }
    NormaliseRowsInPlace(rows, rowBytes, m_width, m_height, topDown, masks);
    m_bits = rows;
    m_storage.emplace<DIBGdiStorage>(bitmap);
}

HGLOBAL CDIB::CopyToGlobalMemory()
{
    const uint64_t headerBytes =
        m_header != nullptr ? sizeof(BITMAPINFOHEADER) + 4ull * GetDIBPaletteEntryCount(m_header) : 0;
    const uint64_t rowBytes = AlignedRowBytes(m_width, GetBitCount());
    const uint64_t total = headerBytes + rowBytes * static_cast<uint64_t>(m_height);
    CUniqueGlobal block(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(total)));
    if (!block)
        return nullptr;
    {
        CGlobalLock<uint8_t> out(block.get());
        if (!out)
            return nullptr;
        if (headerBytes != 0)
            std::memcpy(out.get(), m_header, static_cast<size_t>(headerBytes));
        auto guard = EnsureBitsReadyForUse();
        if (!guard)
            return nullptr;
        WritePackedRows(out.get() + headerBytes);
    }
    // The caller owns the block from here on.
    return block.release();
}

DIBSectionHolder CDIB::CreateDIBSectionCopy(bool copyRows)
{
    DIBSectionHolder holder;
    if (m_header == nullptr)
        return holder;
    const uint32_t entries = GetDIBPaletteEntryCount(m_header);
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 4ull * (entries > 0 ? entries : 1));
    std::memcpy(info.data(), m_header, sizeof(BITMAPINFOHEADER) + 4ull * entries);
    BITMAPINFOHEADER* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    // GDI refuses the library's private compression values; the rows are plain rows of their bit
    // count, which is what BI_RGB says.
    if (IsPrivateCompression(header->biCompression))
        header->biCompression = BI_RGB;
    void* sectionBits = nullptr;
    HBITMAP section = nullptr;
    {
        CWindowDCHandle screen;
        section = CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS,
                                   &sectionBits, nullptr, 0);
    }
    if (section == nullptr)
        return holder;
    holder.bitmap = section;
    holder.owned = true;
    if (sectionBits == nullptr || !copyRows)
        return holder;
    auto guard = EnsureBitsReadyForUse();
    if (!guard)
        return DIBSectionHolder();  // the holder frees the section on its way out
    WritePackedRows(static_cast<uint8_t*>(sectionBits));
    return holder;
}

CDIBPtr CDIB::CloneAsDIBSection()
{
    return DIBSectionBitmap(true);
}

CDIBPtr CDIB::NewDIBSectionLike()
{
    return DIBSectionBitmap(false);
}

CDIBPtr CDIB::DIBSectionBitmap(bool copyRows)
{
    DIBSectionHolder holder = CreateDIBSectionCopy(copyRows);
    if (holder.bitmap == nullptr)
        return CDIBPtr();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();
    CDIBPtr result;
    factory->GetDIBFromHBITMAP(result, holder.bitmap);
    if (result.IsNull())
        return result;  // the holder still owns the section and deletes it
    holder.Detach();
    // The section's header says BI_RGB; a 16-bit grey image stays 16-bit grey.
    if (m_header->biCompression == kCompressionGray16 && result->GetBitCount() == GetBitCount()) {
        result->GetHeader()->biCompression = kCompressionGray16;
        result->UpdateFromHeader();
    }
    return result;
}

HPALETTE CDIB::CreateHPalette(double gamma)
{
    if (m_header == nullptr || GetBitCount() > 8)
        return nullptr;
    const uint32_t count = m_paletteEntries;
    std::vector<RGBQUAD> entries(count);
    if (count > 0)
        std::memcpy(entries.data(), PaletteAddress(m_header), count * sizeof(RGBQUAD));
    if (gamma != 1.0) {
        GammaTable table;
        BuildGammaTable(table, gamma);
        for (RGBQUAD& entry : entries) {
            entry.rgbBlue = table.table8[entry.rgbBlue];
            entry.rgbGreen = table.table8[entry.rgbGreen];
            entry.rgbRed = table.table8[entry.rgbRed];
        }
    }
    std::vector<uint8_t> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * (count > 0 ? count : 1));
    LOGPALETTE* palette = reinterpret_cast<LOGPALETTE*>(storage.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(count);
    for (uint32_t i = 0; i < count; ++i)
        palette->palPalEntry[i] = PALETTEENTRY{entries[i].rgbRed, entries[i].rgbGreen, entries[i].rgbBlue, 0};
    return CreatePalette(palette);
}
