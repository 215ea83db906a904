// Pixel memory of bitmaps. Every block comes back zero-filled, so that padding bytes and rows a
// creator leaves unwritten never carry stale heap contents to the host or into a file. Large
// zeroed blocks come straight from fresh pages, so the zeroing costs nothing there.
#pragma once

#include <cstdint>

// A zero-filled block aligned to 16 bytes, or null; release with FreeAlignedDIBMemory.
uint8_t* AllocateAlignedDIBMemory(uint64_t bytes);
void FreeAlignedDIBMemory(uint8_t* block);

// A zero-filled block from the ordinary heap, or null; release with FreeHeapDIBMemory.
uint8_t* AllocateHeapDIBMemory(uint64_t bytes);
void FreeHeapDIBMemory(uint8_t* block);

// Blocks larger than the limit are refused as if memory were exhausted (default: no limit). Tests
// use it to reach the out-of-memory paths without exhausting the machine. Returns the old limit.
uint64_t SetDIBBlockSizeLimit(uint64_t bytes);
