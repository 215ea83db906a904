// The bitmap record of binary archives: five little-endian 32-bit values (width, height, bit
// count, bytes per stored row, compression), then the rows in memory order (bottom line first).
#include <cereal/archives/binary.hpp>

#include <algorithm>
#include <cstring>

#include "core/DIB.h"

bool CDIB::Load(cereal::BinaryInputArchive& archive, bool chunkedFallback)
{
    uint32_t width = 0, height = 0, bitCount = 0, rowLength = 0, compression = 0;
    archive.loadBinary(&width, sizeof(width));
    archive.loadBinary(&height, sizeof(height));
    archive.loadBinary(&bitCount, sizeof(bitCount));
    archive.loadBinary(&rowLength, sizeof(rowLength));
    archive.loadBinary(&compression, sizeof(compression));

    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32 && bitCount != 64)
        return false;
    // Sizes beyond the header's signed fields cannot be described.
    if (width == 0 || height == 0 || rowLength == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return false;

    DestroyStorage();
    m_creationFlags = 0;
    // A record carries no colour table: 8-bit records are grey.
    const uint32_t entries = bitCount == 8 ? 256 : 0;
    BITMAPINFOHEADER* header = AllocateHeader(entries);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = static_cast<LONG>(width);
    header->biHeight = static_cast<LONG>(height);
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bitCount);
    header->biClrUsed = entries;
    header->biClrImportant = entries;
    switch (bitCount) {
    case 64: header->biCompression = kCompressionRGBA64; break;
    case 32: header->biCompression = kCompressionBGRA32; break;
    case 16: header->biCompression = compression; break;
    default: header->biCompression = BI_RGB; break;
    }
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(header) + sizeof(BITMAPINFOHEADER));
    for (uint32_t i = 0; i < entries; ++i) {
        BYTE level = static_cast<BYTE>(MulDiv(static_cast<int>(i), 255, 255));
        table[i] = RGBQUAD{level, level, level, 0};
    }
    UpdateFromHeader();
    if (!IsAllocationSizeValid()) {
        FreeHeader();
        return false;
    }
    if (bitCount == 32) {
        if (!AllocateAlignedBits(nullptr)) {
            FreeHeader();
            return false;
        }
    } else {
        uint8_t* block = AllocateHeapDIBMemory(static_cast<uint64_t>(GetStride()) * m_height);
        if (block != nullptr) {
            m_storage.emplace<DIBHeapStorage>(block);
            m_bits = block;
        } else if (!(chunkedFallback && bitCount >= 48 && AllocateChunks())) {
            FreeHeader();
            return false;
        }
    }

    // Each stored row gives its first min(stride, row length) bytes; the rest of a longer stored
    // row is read past so that the stream stays in step, and the rest of a longer memory row stays
    // zero.
    const uint32_t stride = GetStride();
    const uint32_t copy = std::min(stride, rowLength);
    DIBRowPointerFunctor rows = GetFunctor_GetRowPointer(m_bits, m_height, stride, GetChunks());
    uint8_t scratch[4096];
    for (int32_t r = 0; r < m_height; ++r) {
        archive.loadBinary(rows(r), copy);
        for (uint64_t left = rowLength - copy; left > 0;) {
            uint64_t piece = std::min<uint64_t>(left, sizeof(scratch));
            archive.loadBinary(scratch, static_cast<std::streamsize>(piece));
            left -= piece;
        }
    }
    return true;
}
