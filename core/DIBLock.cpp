/*
 * Holds a bitmap in reader mode while its pixels are read, and turns row numbers and coordinates
 * into addresses and colours. A non-null handle in the lock means that reader mode is held. The
 * row functor copies chunk addresses when it is made, so file chunks must be mapped before that;
 * the pixel functor asks it for a row and gives black when there is none.
 */
#include "core/DIBLock.h"

#include "core/DIB.h"

CDIBLock::CDIBLock(const CDIBPtr& dib)
{
    if (dib.IsNull())
        return;
    dib->GetMutex().ReaderLock();
    m_dib = dib;
}

CDIBLock& CDIBLock::operator=(CDIBLock&& other) noexcept
{
    if (this != &other) {
        Unlock();
        m_dib = std::move(other.m_dib);
    }
    return *this;
}

void CDIBLock::Unlock()
{
    if (m_dib.IsNull())
        return;
    m_dib->GetMutex().ReaderUnlock();
    // The handle may be the bitmap's last one: release it only after leaving reader mode.
    m_dib.Release();
}

DIBRowPointerFunctor::DIBRowPointerFunctor(uint8_t* bits, int32_t height, uint32_t stride, const DIB_ChunkList* chunks)
    : m_bits(bits), m_height(height < 0 ? 0 : height), m_stride(stride)
{
    if (chunks == nullptr)
        return;
    m_bits = nullptr;
    if (chunks->empty()) {
        m_height = 0;
        return;
    }
    // A non-zero value selects the chunk path in operator(). Every chunk but the last must have
    // this many rows, since rows are found by division.
    m_rowsPerChunk = (*chunks)[0].rowCount;
    if (m_rowsPerChunk == 0) {
        m_height = 0;
        return;
    }
    m_bases.reserve(chunks->size());
    for (const DIB_Chunk& chunk : *chunks)
        m_bases.push_back(chunk.GetBase());
    // Rows beyond the chunks that exist have no address.
    uint64_t covered = static_cast<uint64_t>(m_rowsPerChunk) * (chunks->size() - 1) + chunks->back().rowCount;
    // Chunks of 100, 100 and 50 rows cover 250, so a height of 300 is cut to 250.
    if (covered < static_cast<uint64_t>(m_height))
        m_height = static_cast<int32_t>(covered);
}

RGBTRIPLE DIBPixelFunctor::FromPalette(uint32_t index) const
{
    if (m_palette == nullptr || index >= m_paletteEntries)
        return RGBTRIPLE{0, 0, 0};
    const RGBQUAD& entry = m_palette[index];
    return RGBTRIPLE{entry.rgbBlue, entry.rgbGreen, entry.rgbRed};
}

RGBTRIPLE DIBPixelFunctor::operator()(int32_t x, int32_t y) const
{
    if (x < 0 || x >= m_width || y < 0 || y >= m_height)
        return RGBTRIPLE{0, 0, 0};
    // Memory runs bottom-up: with height 100, y = 0 reads row 99.
    const uint8_t* row = m_rows(m_height - 1 - y);
    if (row == nullptr)
        return RGBTRIPLE{0, 0, 0};
    switch (m_bitCount) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
    case 1: return FromPalette((row[x / 8] >> (7 - x % 8)) & 1);
    case 4: return FromPalette(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
    case 8: return FromPalette(row[x]);
    case 15:
    case 16: {
        // Five bits per channel, blue lowest: 0x7C00 gives red 0xF8 and no green or blue. The low
        // three bits stay 0, so full intensity is 248.
        uint32_t word = row[2 * x] | (row[2 * x + 1] << 8);
        return RGBTRIPLE{static_cast<BYTE>((word * 8) & 0xF8), static_cast<BYTE>((word / 4) & 0xF8),
                         static_cast<BYTE>((word / 128) & 0xF8)};
    }
    case 24: return RGBTRIPLE{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case 32: return RGBTRIPLE{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    case 64: {
        // Words red, green, blue, alpha, little-endian: the high byte of each is its second byte.
        const uint8_t* pixel = row + 8 * x;
        return RGBTRIPLE{pixel[5], pixel[3], pixel[1]};
    }
    default: return RGBTRIPLE{0, 0, 0};
    }
}
