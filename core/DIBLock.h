// Locked access to a bitmap's pixels: CDIBLock holds a bitmap in reader mode, and
// CDIBLockedBitsPointerAccess (what CDIB::Lock hands out) adds a snapshot of the bits with the
// row-address and pixel-reader functions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/DIBChunk.h"
#include "core/DIBPtr.h"

// Holds a bitmap's mutex in reader mode and a handle to the bitmap for as long as it lives.
class CDIBLock {
public:
    CDIBLock() = default;
    // Enters reader mode of the bitmap (nothing for an empty handle).
    explicit CDIBLock(const CDIBPtr& dib);
    struct AdoptReaderMode {};
    // Takes over reader mode that the caller has already entered on the bitmap.
    CDIBLock(const CDIBPtr& dib, AdoptReaderMode) : m_dib(dib) {}
    CDIBLock(CDIBLock&& other) noexcept : m_dib(std::move(other.m_dib)) {}
    CDIBLock& operator=(CDIBLock&& other) noexcept;
    CDIBLock(const CDIBLock&) = delete;
    CDIBLock& operator=(const CDIBLock&) = delete;
    ~CDIBLock() { Unlock(); }

    // Leaves reader mode, then releases the handle.
    void Unlock();
    bool IsLocked() const { return !m_dib.IsNull(); }
    const CDIBPtr& GetDIB() const { return m_dib; }

private:
    CDIBPtr m_dib;
};

// Row number (memory order, 0 = bottom line) to row address; null outside 0 .. height - 1.
// Chunk base addresses are copied when the function is made, so a row costs one division.
class DIBRowPointerFunctor {
public:
    DIBRowPointerFunctor() = default;
    DIBRowPointerFunctor(uint8_t* bits, int32_t height, uint32_t stride, const DIB_ChunkList* chunks);

    uint8_t* operator()(int32_t row) const
    {
        if (row < 0 || row >= m_height)
            return nullptr;
        if (m_rowsPerChunk != 0) {
            uint8_t* base = m_bases[static_cast<uint32_t>(row) / m_rowsPerChunk];
            if (base == nullptr)
                return nullptr;
            return base + static_cast<size_t>(static_cast<uint32_t>(row) % m_rowsPerChunk) * m_stride;
        }
        if (m_bits == nullptr)
            return nullptr;
        return m_bits + static_cast<size_t>(row) * m_stride;
    }

private:
    uint8_t* m_bits = nullptr;
    int32_t m_height = 0;
    uint32_t m_stride = 0;
    uint32_t m_rowsPerChunk = 0;
    std::vector<uint8_t*> m_bases;
};

// (x, y) with y counted from the top of the image to {blue, green, red}; black outside the
// bitmap, for bit counts it cannot read and for palette indices beyond the colour table.
class DIBPixelFunctor {
public:
    DIBPixelFunctor(DIBRowPointerFunctor rows, int32_t width, int32_t height, uint16_t bitCount,
                    const RGBQUAD* palette, uint32_t paletteEntries)
        : m_rows(std::move(rows)), m_width(width), m_height(height), m_bitCount(bitCount),
          m_palette(palette), m_paletteEntries(paletteEntries)
    {
    }

    RGBTRIPLE operator()(int32_t x, int32_t y) const;

private:
    RGBTRIPLE FromPalette(uint32_t index) const;

    DIBRowPointerFunctor m_rows;
    int32_t m_width;
    int32_t m_height;
    uint16_t m_bitCount;
    const RGBQUAD* m_palette;
    uint32_t m_paletteEntries;
};

// A snapshot of a locked bitmap. It keeps the bitmap alive and in reader mode until it is destroyed.
struct CDIBLockedBitsPointerAccess {
    uint8_t* bits = nullptr;            // memory row 0; null for chunked storage
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t stride = 0;
    int32_t format = 0;
    RGBQUAD* palette = nullptr;         // null without palette entries
    uint32_t paletteEntries = 0;
    DIB_ChunkList* chunks = nullptr;    // the chunk list of chunked storage, else null
    CDIBLock lock;

    DIBRowPointerFunctor GetFunctor_GetRowPointer() const
    {
        return DIBRowPointerFunctor(bits, height, stride, chunks);
    }
    DIBPixelFunctor GetFunctor_GetPixel() const
    {
        return DIBPixelFunctor(GetFunctor_GetRowPointer(), width, height, bitCount, palette, paletteEntries);
    }
    const CDIBPtr& GetDIB() const { return lock.GetDIB(); }
};
