// Pixel memory of bitmaps. Every block of the ordinary forms comes back zero-filled, so that padding
// bytes and rows a creator leaves unwritten never carry stale heap contents to the host or into a
// file (the ForOverwrite forms below leave that to a creator that writes every byte). Large
// zeroed blocks come straight from fresh pages, so the zeroing costs nothing there.
//
// Fresh pages are paid for when they are first written: under Wine every 4 KB page of a new block
// is a fault in which the kernel clears it, and a 24-megapixel result costs tens of milliseconds
// that way, more than some filters spend on the pixels. So the most recently released block of a
// large size is kept as a spare and handed out again, cleared, to the next request of exactly its
// size (a filter run again on the same picture). At most one block is kept, and only sizes from
// kSpareMinimumBytes to kSpareMaximumBytes; a large request of any other size releases the spare
// before it allocates, so the spare never adds to what large requests hold at one time.
//
// A creator that writes every byte of its block before anything reads it (row padding included)
// asks through the ForOverwrite forms, which hand the spare out as its last owner left it: the
// clear would be thrown away, and for a filter run again on the same picture it costs as much as
// the filter's own writes. A block that does not come from the spare is zero-filled all the same.
#pragma once

#include <cstdint>

constexpr uint64_t kSpareMinimumBytes = uint64_t{8} << 20;
constexpr uint64_t kSpareMaximumBytes = uint64_t{256} << 20;

// A zero-filled block aligned to 16 bytes, or null; release with FreeAlignedDIBMemory.
uint8_t* AllocateAlignedDIBMemory(uint64_t bytes);
void FreeAlignedDIBMemory(uint8_t* block);

// A zero-filled block aligned to 16 bytes, or null; release with FreeHeapDIBMemory.
uint8_t* AllocateHeapDIBMemory(uint64_t bytes);
void FreeHeapDIBMemory(uint8_t* block);

// The same blocks for a caller that writes every byte before any is read: the contents are
// unspecified (stale pixels of an earlier bitmap when the spare is handed out).
uint8_t* AllocateAlignedDIBMemoryForOverwrite(uint64_t bytes);
uint8_t* AllocateHeapDIBMemoryForOverwrite(uint64_t bytes);

// Frees the spare block, if any (the factory does so when it is dropped at shutdown).
void ReleaseSpareDIBMemory();
// The size of the spare block now kept (0 when none).
uint64_t GetSpareDIBMemoryBytes();

// Blocks larger than the limit are refused as if memory were exhausted (default: no limit). Tests
// use it to reach the out-of-memory paths without exhausting the machine. Returns the old limit.
uint64_t SetDIBBlockSizeLimit(uint64_t bytes);

// Test hook: the smallest block kept as the spare (default kSpareMinimumBytes, at least 1), so
// that small bitmaps reach the spare's road. Returns the old value.
uint64_t SetSpareMinimumBytesForTesting(uint64_t bytes);
