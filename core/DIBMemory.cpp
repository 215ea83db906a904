#include "core/DIBMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<uint64_t> g_blockSizeLimit{UINT64_MAX};

bool IsWithinLimit(uint64_t bytes)
{
    return bytes <= g_blockSizeLimit.load(std::memory_order_relaxed) && bytes <= SIZE_MAX - 64;
}

}  // namespace

uint8_t* AllocateAlignedDIBMemory(uint64_t bytes)
{
    if (!IsWithinLimit(bytes))
        return nullptr;
    // calloc hands out zeroed memory without touching fresh pages; the block is aligned by hand and
    // the pointer calloc gave is kept in the word before it.
    const size_t extra = 16 + sizeof(void*);
    uint8_t* raw = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(bytes) + extra));
    if (raw == nullptr)
        return nullptr;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + 15) & ~uintptr_t(15);
    uint8_t* block = reinterpret_cast<uint8_t*>(aligned);
    std::memcpy(block - sizeof(void*), &raw, sizeof(void*));
    return block;
}

void FreeAlignedDIBMemory(uint8_t* block)
{
    if (block == nullptr)
        return;
    void* raw;
    std::memcpy(&raw, block - sizeof(void*), sizeof(void*));
    std::free(raw);
}

uint8_t* AllocateHeapDIBMemory(uint64_t bytes)
{
    if (!IsWithinLimit(bytes))
        return nullptr;
    return static_cast<uint8_t*>(std::calloc(1, bytes == 0 ? 1 : static_cast<size_t>(bytes)));
}

void FreeHeapDIBMemory(uint8_t* block)
{
    std::free(block);
}

uint64_t SetDIBBlockSizeLimit(uint64_t bytes)
{
    return g_blockSizeLimit.exchange(bytes);
}
