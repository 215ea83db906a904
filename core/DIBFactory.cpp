/*
 * Makes, copies and loads bitmaps, and holds the shared factory that does so. The creating
 * operations clear the result first and then run their initialiser through Build, which turns any
 * exception into an empty handle plus the failure flag. CopyDIB and MakeContiguousDIB go through
 * GetDIB for the new bitmap, lock both sides where rows are copied, and let CopyRows bridge
 * different strides and storage. The process-wide pointer is read and replaced under one mutex,
 * and callers work on their own shared copy.
 */
#include "core/DIBFactory.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/DIB.h"
#include "core/DIBMemory.h"
#include "core/WinUtils.h"

namespace {

// Guards the pointer g_factory, not the factory's state, whose two flags are atomics.
std::mutex g_factoryMutex;
// Released once more by its destructor at process exit.
std::shared_ptr<CDIBFactory> g_factory;

// Copies every memory row, the smaller of the two strides in bytes per row.
void CopyRows(const CDIBLockedBitsPointerAccess& from, const CDIBLockedBitsPointerAccess& to)
{
    DIBRowPointerFunctor source = from.GetFunctor_GetRowPointer();
    DIBRowPointerFunctor target = to.GetFunctor_GetRowPointer();
    // Strides can differ between chunked and contiguous storage; the smaller one keeps each memcpy
    // inside both rows.
    const size_t bytes = std::min(from.stride, to.stride);
    const int32_t height = std::min(from.height, to.height);
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(target(r), source(r), bytes);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Process-wide factory

int InitDIBFactory()
{
    std::lock_guard<std::mutex> guard(g_factoryMutex);
    if (!g_factory)
        g_factory = std::make_shared<CDIBFactory>();
    return 1;
}

int FreeDIBFactory()
{
    SetDIBFactory(nullptr);
    // Releases the one block that DIBMemory keeps for reuse, which would otherwise stay allocated
    // after shutdown.
    ReleaseSpareDIBMemory();
    return 1;
}

std::shared_ptr<CDIBFactory> GetDIBFactory()
{
    std::lock_guard<std::mutex> guard(g_factoryMutex);
    return g_factory;
}

void SetDIBFactory(std::shared_ptr<CDIBFactory> factory)
{
    // Declared outside the inner block so that it outlives the guard: a factory destroyed here
    // runs its destructor with the mutex free.
    std::shared_ptr<CDIBFactory> previous;
    {
        std::lock_guard<std::mutex> guard(g_factoryMutex);
        previous = std::move(g_factory);
        g_factory = std::move(factory);
    }
    // The previous factory goes outside the lock.
}

// ---------------------------------------------------------------------------------------------
// Creating operations

template <class Initialise>
bool CDIBFactory::Build(CDIBPtr& result, Initialise initialise)
{
    // Stays null if the allocation itself throws, in which case the delete in the handler does
    // nothing. Until Attach, this function owns the bitmap.
    CDIB* dib = nullptr;
    try {
        dib = new CDIB();
        initialise(*dib);
        result.Attach(dib);
        return true;
    } catch (...) {
        delete dib;
        result.Reset();
        NoteFailure();
        return false;
    }
}

void CDIBFactory::GetDIB(CDIBPtr& result, uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                         const RGBQUAD* palette, bool gray16, uint32_t creationFlags)
{
    GetNewDIB(result, width, height, bitCount, paletteEntries, palette, gray16, creationFlags, true);
}

void CDIBFactory::GetDIBForOverwrite(CDIBPtr& result, uint32_t width, uint32_t height, uint16_t bitCount,
                                     uint32_t paletteEntries, const RGBQUAD* palette, bool gray16,
                                     uint32_t creationFlags)
{
    GetNewDIB(result, width, height, bitCount, paletteEntries, palette, gray16, creationFlags, false);
}

void CDIBFactory::GetNewDIB(CDIBPtr& result, uint32_t width, uint32_t height, uint16_t bitCount,
                            uint32_t paletteEntries, const RGBQUAD* palette, bool gray16, uint32_t creationFlags,
                            bool zeroed)
{
    result.Reset();
    // Read once, so a change of the setting by another thread cannot affect a creation already
    // under way.
    const bool chunkedFallback = GetChunkedFallback();
    if (!Build(result, [&](CDIB& dib) {
            if (zeroed)
                dib.Create(width, height, bitCount, paletteEntries, palette, gray16, chunkedFallback, creationFlags);
            else
                dib.CreateForOverwrite(width, height, bitCount, paletteEntries, palette, gray16, chunkedFallback,
                                       creationFlags);
        })) {
        // The product bit count x width is a 32-bit value, as in the line's historical form.
        int kilobytes = MulDiv(static_cast<int>(static_cast<uint32_t>(bitCount) * width), static_cast<int>(height), 8192);
        // The size is bits per row times height, divided by 8 x 1024 and rounded to nearest,
        // without row padding: 24 bits x 1000 x 1000 / 8192 = 2929.7, shown as 2930 KB.
        DebugTrace(L"CDIBFactory::GetDIB: DIB allocation failed (%d x %d x %d BPP - %d KB)\n", static_cast<int>(width),
                   static_cast<int>(height), static_cast<int>(bitCount), kilobytes);
    }
}

void CDIBFactory::GetGray8DIB(CDIBPtr& result, uint32_t width, uint32_t height)
{
    RGBQUAD palette[256];
    // Index i maps to blue, green and red all equal to i, so pixel value 200 is shown as grey 200.
    for (int i = 0; i < 256; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    GetDIB(result, width, height, 8, 256, palette, false, 0);
}

void CDIBFactory::GetSubDIB(CDIBPtr& result, uint32_t width, uint32_t height, uint16_t bitCount,
                            uint32_t paletteEntries, const RGBQUAD* palette, bool gray16, const CDIBPtr& parent,
                            int32_t byteOffset)
{
    // Because result is cleared before parent is looked at, the two must be different handles. A
    // null parent gives an empty result without setting the failure flag.
    result.Reset();
    if (parent.IsNull())
        return;
    Build(result, [&](CDIB& dib) {
        dib.CreateView(width, height, bitCount, paletteEntries, palette, gray16, parent, byteOffset);
    });
}

void CDIBFactory::CopyDIB(CDIBPtr& result, const CDIBPtr& source)
{
    // The same holds here: result must not be the handle passed as source, or the source would be
    // cleared before it is read.
    result.Reset();
    if (source.IsNull())
        return;
    try {
        CDIB* from = source.Get();
        // The copy is built in a local handle and moved to result only at the end, so an early
        // return never hands out a partly copied bitmap.
        CDIBPtr copy;
        GetDIB(copy, static_cast<uint32_t>(from->GetWidth()), static_cast<uint32_t>(from->GetHeight()),
               from->GetBitCount(), from->GetPaletteSize(), from->GetPalette(),
               from->IsGrayscale() && from->Is16BitPerChannel(), 0);
        // Build has already recorded this failure inside GetDIB.
        if (copy.IsNull())
            return;
        auto sourceLock = from->Lock(source);
        if (!sourceLock)
            return;
        // One block when both are contiguous with one stride; row by row otherwise (a copy may
        // itself have fallen back to chunks, whose stride differs).
        if (!from->IsChunked() && !copy->IsChunked() && from->GetFormat() != kPixelFormatBGRA32 &&
            from->GetStride() == copy->GetStride()) {
            if (!copy->SetBits(sourceLock->bits))
                return;
        } else {
            auto targetLock = copy->Lock(copy);
            if (!targetLock)
                return;
            CopyRows(*sourceLock, *targetLock);
        }
        copy->AddCreateFlags(from->GetCreateFlags());
        result = std::move(copy);
    } catch (...) {
        result.Reset();
        NoteFailure();
    }
}

void CDIBFactory::GetDIBFromHBITMAP(CDIBPtr& result, HBITMAP bitmap)
{
    result.Reset();
    if (bitmap != nullptr)
        Build(result, [bitmap](CDIB& dib) { dib.InitFromHBITMAP(bitmap); });
}

void CDIBFactory::GetDIBFromPackedDIB(CDIBPtr& result, HGLOBAL block)
{
    result.Reset();
    if (block != nullptr)
        Build(result, [block](CDIB& dib) { dib.InitFromPackedDIB(block); });
}

void CDIBFactory::LoadDIB(CDIBPtr& result, cereal::BinaryInputArchive& archive)
{
    result.Reset();
    const bool chunkedFallback = GetChunkedFallback();
    Build(result, [&](CDIB& dib) {
        // Build recognises failure only by an exception, so a false return is turned into one; the
        // value thrown is not looked at.
        if (!dib.Load(archive, chunkedFallback))
            throw -1;
    });
}

CDIBPtr MakeContiguousDIB(const CDIBPtr& source)
{
    // No copy is made here: the caller gets a handle to the same bitmap, so writing through it
    // changes the source.
    if (source.IsNull() || !source->IsChunked())
        return source;
    // This shared copy keeps the factory alive to the end of the function even if FreeDIBFactory
    // runs meanwhile.
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();
    const bool previous = factory->GetChunkedFallback();
    factory->SetChunkedFallback(false);
    CDIBPtr copy;
    CDIB* from = source.Get();
    factory->GetDIB(copy, static_cast<uint32_t>(from->GetWidth()), static_cast<uint32_t>(from->GetHeight()),
                    from->GetBitCount(), 0, nullptr, false, 0);
    if (!copy.IsNull()) {
        copy->AddCreateFlags(from->GetCreateFlags());
        auto sourceLock = from->Lock(source);
        auto targetLock = copy->Lock(copy);
        // Without both locks the pixels would still be zeros, so the copy is dropped rather than
        // returned as if it were the image.
        if (sourceLock && targetLock)
            CopyRows(*sourceLock, *targetLock);
        else
            copy.Reset();
    }
    factory->SetChunkedFallback(previous);
    return copy;
}
