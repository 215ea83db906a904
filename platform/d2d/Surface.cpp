#include "platform/d2d/Surface.h"

#include "platform/d2d/RowLoops.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace d2d {

namespace {

constexpr size_t kKeptMinimumBytes = size_t(8) << 20;

struct KeptBlocks {
  KeptBlocks();
  ~KeptBlocks();
  std::mutex lock;
  std::vector<SurfaceBlock> blocks;  // oldest first
  size_t bytes = 0;
};
// Whether the holder has been destroyed (at exit or when the module unloads): surfaces that static
// objects still hold then free their blocks themselves.
std::atomic<bool> g_keptGone{false};
KeptBlocks::KeptBlocks() = default;
KeptBlocks::~KeptBlocks() { g_keptGone.store(true); }
KeptBlocks& Kept() {
  static KeptBlocks kept;
  return kept;
}

size_t BlockBytes(const SurfaceBlock& block) { return block.capacity() * sizeof(float); }

}  // namespace

SurfaceBlock TakeSurfaceBlock(size_t count) {
  SurfaceBlock out;
  if (g_keptGone.load()) return out;
  // Freed outside the lock when nothing fits.
  std::vector<SurfaceBlock> freed;
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  size_t best = kept.blocks.size();
  for (size_t i = 0; i < kept.blocks.size(); ++i) {
    const size_t capacity = kept.blocks[i].capacity();
    if (capacity >= count && capacity - count <= count / 64 &&
        (best == kept.blocks.size() || capacity < kept.blocks[best].capacity()))
      best = i;
  }
  if (best < kept.blocks.size()) {
    out.swap(kept.blocks[best]);
    kept.blocks.erase(kept.blocks.begin() + std::ptrdiff_t(best));
    kept.bytes -= BlockBytes(out);
    return out;
  }
  if (count * sizeof(float) >= kKeptMinimumBytes) {
    freed.swap(kept.blocks);
    kept.bytes = 0;
  }
  return out;
}

void KeepSurfaceBlock(SurfaceBlock& block) {
  SurfaceBlock taken;
  taken.swap(block);
  const size_t bytes = BlockBytes(taken);
  if (bytes < kKeptMinimumBytes || bytes > kKeptSurfaceBytes || g_keptGone.load()) return;
  std::vector<SurfaceBlock> freed;
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  // The oldest blocks make room; they are freed outside the lock.
  size_t drop = 0;
  size_t left = kept.bytes;
  while (drop < kept.blocks.size() &&
         (kept.blocks.size() - drop >= kKeptSurfaceBlocks || left + bytes > kKeptSurfaceBytes))
    left -= BlockBytes(kept.blocks[drop++]);
  try {
    freed.reserve(drop);
    kept.blocks.reserve(kKeptSurfaceBlocks);
  } catch (...) {
    return;  // taken is freed
  }
  for (size_t i = 0; i < drop; ++i) freed.push_back(std::move(kept.blocks[i]));
  kept.blocks.erase(kept.blocks.begin(), kept.blocks.begin() + std::ptrdiff_t(drop));
  kept.bytes = left + bytes;
  kept.blocks.push_back(std::move(taken));
}

size_t KeptSurfaceBytes() {
  if (g_keptGone.load()) return 0;
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  return kept.bytes;
}

void ReleaseKeptSurfaceBlocks() {
  if (g_keptGone.load()) return;
  std::vector<SurfaceBlock> freed;
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  freed.swap(kept.blocks);
  kept.bytes = 0;
}

void ClearMemory(void* data, size_t bytes) {
  // Blocks of 256 KB: a large buffer is cleared (and its pages first touched) by every thread.
  constexpr size_t kBlock = size_t(1) << 18;
  BYTE* const base = static_cast<BYTE*>(data);
  const LONG blocks = LONG((bytes + kBlock - 1) / kBlock);
  ForEachRow(0, blocks, blocks > 4, [&](LONG b) {
    const size_t first = size_t(b) * kBlock;
    std::memset(base + first, 0, std::min(kBlock, bytes - first));
  });
}

}  // namespace d2d
