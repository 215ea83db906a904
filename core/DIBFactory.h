// CDIBFactory: the process-wide maker of bitmaps.
//
// Every creating operation hands its bitmap out through a CDIBPtr out parameter; any failure gives
// an empty handle and sets the factory's failure flag. The factory lives in one process-wide shared
// pointer between InitDIBFactory (plug-in start-up) and FreeDIBFactory (shutdown); operations take
// their own copy of it for their duration.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/DIBPtr.h"

namespace cereal {
class BinaryInputArchive;
}

class CDIBFactory {
public:
    CDIBFactory() = default;
    CDIBFactory(const CDIBFactory&) = delete;
    CDIBFactory& operator=(const CDIBFactory&) = delete;

    // A new bitmap with zero-filled pixels. On failure also writes
    // "CDIBFactory::GetDIB: DIB allocation failed (W x H x B BPP - K KB)" to the debugger.
    void GetDIB(CDIBPtr& result, uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries = 0,
                const RGBQUAD* palette = nullptr, bool gray16 = false, uint32_t creationFlags = 0);
    // GetDIB for a caller that writes every byte of every row, row padding included, before
    // anything reads the bitmap (CDIB::CreateForOverwrite): its pixel memory may hold an earlier
    // bitmap's bytes. Fails as GetDIB does, with the same message.
    void GetDIBForOverwrite(CDIBPtr& result, uint32_t width, uint32_t height, uint16_t bitCount,
                            uint32_t paletteEntries = 0, const RGBQUAD* palette = nullptr, bool gray16 = false,
                            uint32_t creationFlags = 0);
    // An 8-bit bitmap with the identity grey palette.
    void GetGray8DIB(CDIBPtr& result, uint32_t width, uint32_t height);
    // A view whose rows lie inside the parent's contiguous rows from the byte offset on.
    void GetSubDIB(CDIBPtr& result, uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                   const RGBQUAD* palette, bool gray16, const CDIBPtr& parent, int32_t byteOffset);
    // A deep copy carrying the source's creation flags.
    void CopyDIB(CDIBPtr& result, const CDIBPtr& source);
    // Takes over a DIB section (a null handle gives an empty result and no failure).
    void GetDIBFromHBITMAP(CDIBPtr& result, HBITMAP bitmap);
    // Takes over a packed DIB in global memory (a null handle gives an empty result and no failure).
    void GetDIBFromPackedDIB(CDIBPtr& result, HGLOBAL block);
    // Reads one bitmap record from a binary archive.
    void LoadDIB(CDIBPtr& result, cereal::BinaryInputArchive& archive);

    void SetChunkedFallback(bool enabled) { m_chunkedFallback.exchange(enabled ? 1 : 0); }
    bool GetChunkedFallback() const { return m_chunkedFallback.load() != 0; }
    // True once any creation has failed since the factory was made.
    bool HasAllocationFailed() const { return m_allocationFailed.load() != 0; }

private:
    void NoteFailure() { m_allocationFailed.exchange(1); }
    // Runs the initialisation on a new bitmap and hands it out; any exception gives an empty
    // handle and sets the failure flag. Returns whether a bitmap was made.
    template <class Initialise>
    bool Build(CDIBPtr& result, Initialise initialise);
    void GetNewDIB(CDIBPtr& result, uint32_t width, uint32_t height, uint16_t bitCount, uint32_t paletteEntries,
                   const RGBQUAD* palette, bool gray16, uint32_t creationFlags, bool zeroed);

    std::atomic<uint8_t> m_allocationFailed{0};
    std::atomic<uint8_t> m_chunkedFallback{0};
};

// Makes the process-wide factory unless one exists; returns 1.
int InitDIBFactory();
// Drops the process-wide factory (it goes when the last copy is released) and frees the spare
// pixel block; returns 1.
int FreeDIBFactory();
std::shared_ptr<CDIBFactory> GetDIBFactory();
void SetDIBFactory(std::shared_ptr<CDIBFactory> factory);

// The source itself when its rows are contiguous, else a contiguous copy made through the
// process-wide factory with chunked fallback switched off meanwhile; empty when it cannot be made.
CDIBPtr MakeContiguousDIB(const CDIBPtr& source);
