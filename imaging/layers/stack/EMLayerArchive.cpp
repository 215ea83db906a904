#include "imaging/layers/stack/EMLayerArchive.h"

#include <cereal/archives/binary.hpp>

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/WinUtils.h"
#include "imaging/filters/framework/AlphaChannel.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/layers/stack/DIBAndCachedVersions.h"

namespace {

constexpr D2D1_MATRIX_3X2_F kIdentity = {{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}};
// The file stream's buffer: rows go out and come in through it in large pieces.
constexpr size_t kStreamBufferBytes = size_t(1) << 20;

std::atomic<uint64_t> g_writeLimit{UINT64_MAX};

bool IsStoredBitmapFormat(const CDIBPtr& dib)
{
    switch (dib->GetFormat()) {
    case kPixelFormatBGR24:
    case kPixelFormatRGBA64:
    case kPixelFormatGray8:
    case kPixelFormatGray16:
    case kPixelFormatBGRA32: return true;
    default: return dib->GetBitCount() == 1;
    }
}

bool IsStoredMaskFormat(const CDIBPtr& dib)
{
    return dib->GetFormat() == kPixelFormatGray8 || dib->GetFormat() == kPixelFormatGray16;
}

// Passes writes on to another buffer until a byte budget is spent; every write after that fails.
class LimitedWriteBuffer : public std::streambuf {
public:
    LimitedWriteBuffer(std::streambuf& target, uint64_t budget) : m_target(target), m_budget(budget) {}

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        const std::streamsize allowed = static_cast<std::streamsize>(std::min<uint64_t>(m_budget, count));
        const std::streamsize written = m_target.sputn(data, allowed);
        m_budget -= static_cast<uint64_t>(written);
        return written;
    }
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    int sync() override { return m_target.pubsync(); }

private:
    std::streambuf& m_target;
    uint64_t m_budget;
};

// The five values and the rows of one bitmap block; every row exactly stride bytes, the bytes
// past the pixels written as 0. Throws when the bits cannot be read or a write fails. The rows go
// out in pieces of about kStreamBufferBytes: runs of rows that lie one after the other in memory
// and have no bytes past their pixels straight from the bitmap, other rows gathered into a piece
// first. (A stream writes a large piece through at once, but each row alone would cost a write
// of its own.)
void WriteBitmapBlock(cereal::BinaryOutputArchive& archive, const CDIBPtr& dib)
{
    auto access = dib->Lock(dib);
    if (!access)
        throw -1;
    const uint32_t width = static_cast<uint32_t>(access->width);
    const uint32_t height = static_cast<uint32_t>(access->height);
    const uint32_t bitCount = access->bitCount;
    const uint32_t stride = access->stride;
    const uint32_t compression = dib->GetHeader()->biCompression;
    archive(width, height, bitCount, stride, compression);
    if (height == 0 || stride == 0)
        return;
    const size_t used = std::min<size_t>(stride, (static_cast<size_t>(width) * bitCount + 7) / 8);
    const uint32_t rowsPerPiece = static_cast<uint32_t>(std::max<size_t>(1, kStreamBufferBytes / stride));
    const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    std::vector<uint8_t> piece;
    for (uint32_t r = 0; r < height;) {
        const uint32_t end = std::min(height, r + rowsPerPiece);
        const uint8_t* from = rows(static_cast<int32_t>(r));
        if (from == nullptr)
            throw -1;
        if (used == stride) {
            // Row r and the rows of [r, end) that follow it in memory.
            uint32_t run = r + 1;
            while (run < end && rows(static_cast<int32_t>(run)) == from + static_cast<size_t>(run - r) * stride)
                ++run;
            archive.saveBinary(from, static_cast<size_t>(run - r) * stride);
            r = run;
            continue;
        }
        if (piece.empty())
            piece.assign(static_cast<size_t>(rowsPerPiece) * stride, 0);
        uint32_t n = 0;
        for (; r + n < end; ++n) {
            const uint8_t* row = rows(static_cast<int32_t>(r + n));
            if (row == nullptr)
                throw -1;
            std::memcpy(piece.data() + static_cast<size_t>(n) * stride, row, used);
        }
        archive.saveBinary(piece.data(), static_cast<size_t>(n) * stride);
        r += n;
    }
}

// A 1-bit bitmap block (the bitmap loader takes 8 to 64 bits only): the five values were read;
// the rows follow. Empty when the values cannot make a bitmap.
CDIBPtr ReadOneBitBlock(cereal::BinaryInputArchive& archive, uint32_t width, uint32_t height, uint32_t rowLength)
{
    CDIBPtr dib;
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        rowLength < (width + 7) / 8)
        return dib;
    factory->GetDIB(dib, width, height, 1);
    if (dib.IsNull())
        return dib;
    auto access = dib->Lock(dib);
    if (!access)
        return CDIBPtr();
    const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    const uint32_t copy = std::min(access->stride, rowLength);
    std::vector<uint8_t> rest(rowLength - copy);
    for (uint32_t r = 0; r < height; ++r) {
        archive.loadBinary(rows(static_cast<int32_t>(r)), copy);
        if (!rest.empty())
            archive.loadBinary(rest.data(), rest.size());
    }
    return dib;
}

// One bitmap block at the stream's position.
CDIBPtr ReadBitmapBlock(cereal::BinaryInputArchive& archive, std::istream& stream)
{
    const std::istream::pos_type start = stream.tellg();
    uint32_t values[5];
    archive.loadBinary(values, sizeof values);
    if (values[2] == 1)
        return ReadOneBitBlock(archive, values[0], values[1], values[3]);
    stream.seekg(start);
    if (!stream)
        return CDIBPtr();
    CDIBPtr dib;
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (factory)
        factory->LoadDIB(dib, archive);
    return dib;
}

// The loaded bitmap placed at the region of a transparent bitmap of the full size, copied byte for
// byte (alpha like any other channel); the loaded bitmap itself when it is the full size. Empty
// when the region does not lie inside the full size, differs from the loaded size, or the full
// bitmap cannot be made.
CDIBPtr PlaceInFullSize(const CDIBPtr& loaded, uint32_t fullWidth, uint32_t fullHeight, const int32_t region[4])
{
    const int64_t left = region[0], top = region[1], right = region[2], bottom = region[3];
    const int64_t width = loaded->GetWidth(), height = loaded->GetHeight();
    if (left < 0 || top < 0 || right > static_cast<int64_t>(fullWidth) || bottom > static_cast<int64_t>(fullHeight) ||
        right - left != width || bottom - top != height)
        return CDIBPtr();
    if (width == fullWidth && height == fullHeight)
        return loaded;
    const uint16_t bitCount = loaded->GetBitCount();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory || bitCount < 8)
        return CDIBPtr();
    CDIBPtr full;
    factory->GetDIB(full, fullWidth, fullHeight, bitCount, 0, nullptr, loaded->GetFormat() == kPixelFormatGray16);
    if (full.IsNull())
        return full;
    auto from = loaded->Lock(loaded);
    auto to = full->Lock(full);
    if (!from || !to)
        return CDIBPtr();
    const DIBRowPointerFunctor fromRows = from->GetFunctor_GetRowPointer();
    const DIBRowPointerFunctor toRows = to->GetFunctor_GetRowPointer();
    const size_t pixelBytes = bitCount / 8;
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    // Memory rows count from the bottom: the region's last row is memory row full height - bottom.
    const int32_t firstRow = static_cast<int32_t>(fullHeight - bottom);
    for (int32_t r = 0; r < static_cast<int32_t>(height); ++r)
        std::memcpy(toRows(firstRow + r) + static_cast<size_t>(left) * pixelBytes, fromRows(r), rowBytes);
    return full;
}

}  // namespace

void SetLayerArchiveWriteLimitForTesting(uint64_t bytes)
{
    g_writeLimit.store(bytes);
}

CEMLayerArchive::CEMLayerArchive(std::wstring folder, CDIBPtr bitmap, CDIBPtr mask, const D2D1_MATRIX_3X2_F& matrix,
                                 uint32_t oversizeFlag)
    : m_folder(std::move(folder)),
      m_bitmapStore(std::make_shared<CDIBAndCachedVersions>()),
      m_maskStore(std::make_shared<CDIBAndCachedVersions>()),
      m_storedMatrix(matrix),
      m_loadedMatrix(kIdentity),
      m_oversizeFlag(oversizeFlag)
{
    MakeFileName();
    if (!bitmap.IsNull()) {
        m_bitmapStore->SetDIB(bitmap);
        m_contentFlags |= kMatrixStored | kBitmapStored;
    }
    if (!mask.IsNull()) {
        m_maskStore->SetDIB(mask);
        m_contentFlags |= kMatrixStored | kMaskStored;
    }
}

CEMLayerArchive::~CEMLayerArchive()
{
    if (!m_fileName.empty())
        DeleteFileW(m_fileName.c_str());
}

void CEMLayerArchive::MakeFileName()
{
    m_fileName.clear();
    CreateDirectoryTree(m_folder.c_str());
    wchar_t name[MAX_PATH] = {};
    if (GetTempFileNameW(m_folder.c_str(), L"Ostra", 0, name) != 0)
        m_fileName = name;
}

void CEMLayerArchive::SetStoredMatrix(const D2D1_MATRIX_3X2_F& matrix)
{
    m_storedMatrix = matrix;
    m_contentFlags |= kMatrixStored;
}

void CEMLayerArchive::Reset()
{
    m_bitmapStore->SetDIB(CDIBPtr());
    m_maskStore->SetDIB(CDIBPtr());
    m_storedMatrix = kIdentity;
    m_loadedMatrix = kIdentity;
    m_contentFlags = 0;
    m_loaded = 0;
    m_oversizeFlag = 0;
}

uint32_t CEMLayerArchive::Save()
{
    std::lock_guard<std::mutex> guard(m_lock);
    try {
        return SaveLocked();
    } catch (...) {
        return 0;
    }
}

uint32_t CEMLayerArchive::SaveLocked()
{
    if (m_fileName.empty())
        return 0;

    // What goes into the blocks, before anything is written.
    CDIBPtr bitmap;
    uint32_t fullWidth = 0, fullHeight = 0;
    int32_t region[4] = {0, 0, 0, 0};
    if (m_contentFlags & kBitmapStored) {
        CDIBPtr whole = m_bitmapStore->GetDIB(false);
        if (whole.IsNull())
            return 0;
        fullWidth = static_cast<uint32_t>(whole->GetWidth());
        fullHeight = static_cast<uint32_t>(whole->GetHeight());
        bitmap = whole;
        region[2] = whole->GetWidth();
        region[3] = whole->GetHeight();
        RECT content = GetContentBoundingRect(whole);
        ++content.right;
        ++content.bottom;
        const LONG width = content.right - content.left;
        const LONG height = content.bottom - content.top;
        if ((width < whole->GetWidth() || height < whole->GetHeight()) && width > 0 && height > 0) {
            CCrop crop;
            CCropParams params;
            params.m_rcCrop = content;
            CDIBPtr cut = crop.RunInStrips(whole, &params);
            // A cut that cannot be made stores the whole bitmap.
            if (!cut.IsNull()) {
                bitmap = cut;
                region[0] = content.left;
                region[1] = content.top;
                region[2] = content.right;
                region[3] = content.bottom;
            }
        }
        if (!IsStoredBitmapFormat(bitmap))
            return 0;
    }
    CDIBPtr mask;
    if (m_contentFlags & kMaskStored) {
        mask = m_maskStore->GetDIB(false);
        if (mask.IsNull() || !IsStoredMaskFormat(mask))
            return 0;
    }

    // The record goes into a new file of the folder, which replaces the old one once it is whole.
    wchar_t temporary[MAX_PATH] = {};
    if (GetTempFileNameW(m_folder.c_str(), L"Ostra", 0, temporary) == 0)
        return 0;
    bool written = false;
    {
        std::vector<char> buffer(kStreamBufferBytes);
        std::filebuf file;
        file.pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (file.open(temporary, std::ios::out | std::ios::binary | std::ios::trunc) != nullptr) {
            try {
                LimitedWriteBuffer limited(file, g_writeLimit.load());
                std::ostream stream(&limited);
                cereal::BinaryOutputArchive archive(stream);
                archive(m_contentFlags);
                if (m_contentFlags & kMatrixStored)
                    archive.saveBinary(&m_storedMatrix, sizeof m_storedMatrix);
                if (!bitmap.IsNull()) {
                    WriteBitmapBlock(archive, bitmap);
                    archive(fullWidth, fullHeight, region[0], region[1], region[2], region[3]);
                }
                if (!mask.IsNull())
                    WriteBitmapBlock(archive, mask);
                archive(m_oversizeFlag);
                written = stream.flush().good();
            } catch (...) {
                written = false;
            }
            written = file.close() != nullptr && written;
        }
    }
    if (!written || !MoveFileExW(temporary, m_fileName.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temporary);
        return 0;
    }
    return 1;
}

uint32_t CEMLayerArchive::Load()
{
    std::lock_guard<std::mutex> guard(m_lock);
    try {
        return LoadLocked();
    } catch (...) {
        return 0;
    }
}

uint32_t CEMLayerArchive::LoadLocked()
{
    if (m_fileName.empty() || !PathFileExistsW(m_fileName.c_str()))
        return 0;
    std::vector<char> buffer(kStreamBufferBytes);
    std::filebuf file;
    file.pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (file.open(m_fileName.c_str(), std::ios::in | std::ios::binary) == nullptr)
        return 0;
    std::istream stream(&file);
    cereal::BinaryInputArchive archive(stream);

    uint32_t flags = 0;
    archive(flags);
    m_contentFlags = flags;
    if (flags != 0) {
        if (flags & kMatrixStored)
            archive.loadBinary(&m_storedMatrix, sizeof m_storedMatrix);
        if (flags & kBitmapStored) {
            CDIBPtr loaded = ReadBitmapBlock(archive, stream);
            if (loaded.IsNull())
                return 0;
            uint32_t fullWidth = 0, fullHeight = 0;
            int32_t region[4];
            archive(fullWidth, fullHeight, region[0], region[1], region[2], region[3]);
            CDIBPtr placed = PlaceInFullSize(loaded, fullWidth, fullHeight, region);
            if (placed.IsNull())
                return 0;
            m_bitmapStore->SetDIB(placed);
        }
        CDIBPtr mask;
        if (flags & kMaskStored) {
            std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
            if (factory)
                factory->LoadDIB(mask, archive);
            if (mask.IsNull())
                return 0;
            m_maskStore->SetDIB(mask);
        }
        if (!(flags & kBitmapStored) && !mask.IsNull()) {
            // A mask alone (an adjustment layer) comes with a blank 1-bit bitmap of its size.
            CDIBPtr blank;
            std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
            if (factory)
                factory->GetDIB(blank, static_cast<uint32_t>(mask->GetWidth()), static_cast<uint32_t>(mask->GetHeight()),
                                1);
            if (blank.IsNull())
                return 0;
            m_bitmapStore->SetDIB(blank);
        }
    }
    uint32_t oversize = 0;
    archive(oversize);
    m_oversizeFlag = oversize;
    m_loadedMatrix = m_storedMatrix;
    m_loaded = 1;
    return 1;
}
