#include "core/DIBMemory.h"

#include <windows.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<uint64_t> g_blockSizeLimit{UINT64_MAX};

bool IsWithinLimit(uint64_t bytes)
{
    return bytes <= g_blockSizeLimit.load(std::memory_order_relaxed) && bytes <= SIZE_MAX - 64;
}

std::atomic<uint64_t> g_spareMinimumBytes{kSpareMinimumBytes};

bool IsSpareSize(uint64_t bytes)
{
    return bytes >= g_spareMinimumBytes.load(std::memory_order_relaxed) && bytes <= kSpareMaximumBytes;
}

// Every block is preceded by 16 bytes: the pointer calloc gave and the size asked for.
struct BlockHeader {
    void* raw;
    uint64_t bytes;
};
static_assert(sizeof(BlockHeader) == 16, "the header keeps blocks 16-byte aligned");

BlockHeader ReadHeader(const uint8_t* block)
{
    BlockHeader header;
    std::memcpy(&header, block - sizeof header, sizeof header);
    return header;
}

// calloc hands out zeroed memory without touching fresh pages; the block is aligned by hand.
uint8_t* NewBlock(uint64_t bytes)
{
    const size_t extra = 16 + sizeof(BlockHeader);
    uint8_t* raw = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(bytes) + extra));
    if (raw == nullptr)
        return nullptr;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + sizeof(BlockHeader) + 15) & ~uintptr_t(15);
    uint8_t* block = reinterpret_cast<uint8_t*>(aligned);
    const BlockHeader header{raw, bytes};
    std::memcpy(block - sizeof header, &header, sizeof header);
    return block;
}

void DeleteBlock(uint8_t* block)
{
    if (block != nullptr)
        std::free(ReadHeader(block).raw);
}

// The one spare block. The lock is a slim reader/writer lock (statically initialised, nothing to
// destroy); once the module's statics are torn down, released blocks are freed at once.
struct SpareSlot {
    SRWLOCK lock = SRWLOCK_INIT;
    uint8_t* block = nullptr;
    uint64_t bytes = 0;
    std::atomic<bool> closed{false};

    // Takes the spare when it has the size; any other spare is given back to be freed.
    uint8_t* Take(uint64_t wanted, uint8_t*& unwanted)
    {
        uint8_t* taken = nullptr;
        AcquireSRWLockExclusive(&lock);
        if (block != nullptr) {
            if (bytes == wanted)
                taken = block;
            else
                unwanted = block;
            block = nullptr;
            bytes = 0;
        }
        ReleaseSRWLockExclusive(&lock);
        return taken;
    }

    // Keeps the block; returns the one it replaces (or the block itself once closed).
    uint8_t* Keep(uint8_t* kept, uint64_t keptBytes)
    {
        if (closed.load())
            return kept;
        AcquireSRWLockExclusive(&lock);
        uint8_t* previous = block;
        block = kept;
        bytes = keptBytes;
        ReleaseSRWLockExclusive(&lock);
        return previous;
    }

    uint8_t* Clear()
    {
        AcquireSRWLockExclusive(&lock);
        uint8_t* previous = block;
        block = nullptr;
        bytes = 0;
        ReleaseSRWLockExclusive(&lock);
        return previous;
    }

    uint64_t Bytes()
    {
        AcquireSRWLockShared(&lock);
        const uint64_t held = bytes;
        ReleaseSRWLockShared(&lock);
        return held;
    }

    ~SpareSlot()
    {
        closed.store(true);
        DeleteBlock(Clear());
    }
};

SpareSlot g_spare;

// Clears a spare on its way out. Clearing tens of megabytes is bound by memory bandwidth that one
// core cannot use up, so outside a parallel region the block is cleared in pieces of at least
// kClearPieceBytes on up to the OpenMP thread count of threads of its own, all joined before it
// returns (a thread that cannot be started leaves its piece to the caller).
constexpr uint64_t kClearPieceBytes = uint64_t{4} << 20;

void ClearBlock(uint8_t* block, uint64_t bytes)
{
    const uint64_t most = std::max<uint64_t>(1, bytes / kClearPieceBytes);
    const uint64_t pieces = omp_in_parallel() ? 1 : std::min<uint64_t>(most, std::max(1, omp_get_max_threads()));
    auto clear = [block, bytes, pieces](uint64_t piece) {
        const uint64_t from = bytes * piece / pieces;
        const uint64_t to = bytes * (piece + 1) / pieces;
        std::memset(block + from, 0, static_cast<size_t>(to - from));
    };
    std::vector<std::thread> helpers;
    uint64_t started = 0;
    try {
        helpers.reserve(static_cast<size_t>(pieces - 1));
        for (; started + 1 < pieces; ++started)
            helpers.emplace_back(clear, started);
    } catch (const std::exception&) {
        // std::system_error or std::bad_alloc: the pieces not handed out are cleared here.
    }
    for (uint64_t piece = started; piece < pieces; ++piece)
        clear(piece);
    for (std::thread& helper : helpers)
        helper.join();
}

// A new block; the spare of its size comes back as its last owner left it unless zeroed is set.
uint8_t* AllocateBlock(uint64_t bytes, bool zeroed)
{
    if (!IsWithinLimit(bytes))
        return nullptr;
    if (bytes >= g_spareMinimumBytes.load(std::memory_order_relaxed)) {
        uint8_t* unwanted = nullptr;
        uint8_t* block = g_spare.Take(bytes, unwanted);
        DeleteBlock(unwanted);
        if (block != nullptr) {
            if (zeroed)
                ClearBlock(block, bytes);
            return block;
        }
    }
    uint8_t* block = NewBlock(bytes);
    if (block == nullptr) {
        // Memory may be short only because of the spare.
        uint8_t* spare = g_spare.Clear();
        if (spare != nullptr) {
            DeleteBlock(spare);
            block = NewBlock(bytes);
        }
    }
    return block;
}

void ReleaseBlock(uint8_t* block)
{
    if (block == nullptr)
        return;
    const uint64_t bytes = ReadHeader(block).bytes;
    DeleteBlock(IsSpareSize(bytes) ? g_spare.Keep(block, bytes) : block);
}

}  // namespace

uint8_t* AllocateAlignedDIBMemory(uint64_t bytes)
{
    return AllocateBlock(bytes, true);
}

uint8_t* AllocateAlignedDIBMemoryForOverwrite(uint64_t bytes)
{
    return AllocateBlock(bytes, false);
}

void FreeAlignedDIBMemory(uint8_t* block)
{
    ReleaseBlock(block);
}

uint8_t* AllocateHeapDIBMemory(uint64_t bytes)
{
    return AllocateBlock(bytes, true);
}

uint8_t* AllocateHeapDIBMemoryForOverwrite(uint64_t bytes)
{
    return AllocateBlock(bytes, false);
}

void FreeHeapDIBMemory(uint8_t* block)
{
    ReleaseBlock(block);
}

void ReleaseSpareDIBMemory()
{
    DeleteBlock(g_spare.Clear());
}

uint64_t GetSpareDIBMemoryBytes()
{
    return g_spare.Bytes();
}

uint64_t SetDIBBlockSizeLimit(uint64_t bytes)
{
    return g_blockSizeLimit.exchange(bytes);
}

uint64_t SetSpareMinimumBytesForTesting(uint64_t bytes)
{
    return g_spareMinimumBytes.exchange(std::max<uint64_t>(bytes, 1));
}
