// The renderer's pixels between nodes: float premultiplied RGBA over a rectangle of the image
// plane, and the samplers kernels read it with (transparent black outside the rectangle).
#pragma once

#include <windows.h>

#include <d2d1_1.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/PixelBudget.h"

namespace d2d {

struct Pixel {
  float r = 0, g = 0, b = 0, a = 0;
};

// Rectangles of the image plane; "infinite" bounds use the whole long range.
constexpr LONG kInfiniteMin = LONG_MIN / 2;
constexpr LONG kInfiniteMax = LONG_MAX / 2;
inline D2D1_RECT_L InfiniteRect() { return D2D1_RECT_L{kInfiniteMin, kInfiniteMin, kInfiniteMax, kInfiniteMax}; }
inline bool IsEmpty(const D2D1_RECT_L& r) { return r.right <= r.left || r.bottom <= r.top; }
inline bool IsInfinite(const D2D1_RECT_L& r) {
  return r.left <= kInfiniteMin || r.top <= kInfiniteMin || r.right >= kInfiniteMax || r.bottom >= kInfiniteMax;
}
inline D2D1_RECT_L Intersect(const D2D1_RECT_L& a, const D2D1_RECT_L& b) {
  D2D1_RECT_L r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
  if (IsEmpty(r)) r = D2D1_RECT_L{0, 0, 0, 0};
  return r;
}
inline D2D1_RECT_L Union(const D2D1_RECT_L& a, const D2D1_RECT_L& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return D2D1_RECT_L{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
}
inline bool SameRect(const D2D1_RECT_L& a, const D2D1_RECT_L& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Leaves the elements a vector grows by unset, so that a pixel buffer is written once: by the
// parallel clear of Allocate, or by whoever fills every pixel of it.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() noexcept = default;
  template <class U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Sets bytes bytes from data to zero, over the OpenMP threads when there are many of them.
void ClearMemory(void* data, size_t bytes);

using SurfaceBlock = std::vector<float, UnsetAllocator<float>>;

// The float blocks of large surfaces (8 MB and more) are kept when the surfaces go, for the next
// surfaces of about their size (a filter drawn again over the same picture), so that those are
// not paid for again in fresh pages. At most kKeptSurfaceBlocks blocks and kKeptSurfaceBytes
// bytes are kept, the newest first. A surface takes a block of at least its size and at most a
// sixty-fourth more; a large surface that none of them fits gives all of them back before
// allocating, so that kept blocks raise the peak of a drawing by that sixty-fourth at most.
constexpr size_t kKeptSurfaceBlocks = 4;
constexpr size_t kKeptSurfaceBytes = size_t(1536) << 20;
// A kept block of capacity in [count, count + count / 64] floats; empty when none fits, with every
// kept block freed first when count is large.
SurfaceBlock TakeSurfaceBlock(size_t count);
// Keeps the block when it is large (block is left empty either way).
void KeepSurfaceBlock(SurfaceBlock& block);
// The bytes kept now, and their release.
size_t KeptSurfaceBytes();
void ReleaseKeptSurfaceBlocks();

struct Surface {
  D2D1_RECT_L rect{0, 0, 0, 0};
  SurfaceBlock px;  // 4 floats per pixel, rows from rect.top

  Surface() = default;
  Surface(const Surface&) = default;
  Surface& operator=(const Surface&) = default;
  Surface(Surface&& other) noexcept : rect(other.rect), px(std::move(other.px)) {}
  Surface& operator=(Surface&& other) noexcept {
    if (this != &other) {
      KeepSurfaceBlock(px);
      px = std::move(other.px);
      rect = other.rect;
    }
    return *this;
  }
  ~Surface() { KeepSurfaceBlock(px); }

  // Allocates a transparent surface; false when the rectangle is too large to hold.
  bool Allocate(const D2D1_RECT_L& r) {
    if (!AllocateUnset(r)) return false;
    ClearMemory(px.data(), px.size() * sizeof(float));
    return true;
  }
  // Allocates the surface without clearing it, for a caller that writes every pixel.
  bool AllocateUnset(const D2D1_RECT_L& r) {
    rect = IsEmpty(r) ? D2D1_RECT_L{0, 0, 0, 0} : r;
    uint64_t count = uint64_t(Width()) * uint64_t(Height()) * 4;
    if (count > (uint64_t(1) << 34) || !FitsPixelBudget(uint64_t(Width()), uint64_t(Height()), 16, "surface"))
      return false;
    try {
      // A buffer too small is given back first, so that two never live at once; a large enough
      // one is kept (a band's surface serves every band).
      if (size_t(count) > px.capacity()) {
        KeepSurfaceBlock(px);
        px = TakeSurfaceBlock(size_t(count));
      }
      px.resize(size_t(count));
    } catch (...) {
      SurfaceBlock().swap(px);
      return false;
    }
    return true;
  }
  void Free() {
    KeepSurfaceBlock(px);
    rect = D2D1_RECT_L{0, 0, 0, 0};
  }
  LONG Width() const { return rect.right - rect.left; }
  LONG Height() const { return rect.bottom - rect.top; }
  bool Contains(LONG x, LONG y) const { return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom; }
  float* Row(LONG y) { return px.data() + size_t(y - rect.top) * size_t(Width()) * 4; }
  const float* Row(LONG y) const { return px.data() + size_t(y - rect.top) * size_t(Width()) * 4; }
  float* At(LONG x, LONG y) { return Row(y) + size_t(x - rect.left) * 4; }
  const float* At(LONG x, LONG y) const { return Row(y) + size_t(x - rect.left) * 4; }
  // The pixel at integer coordinates; transparent outside.
  Pixel Get(LONG x, LONG y) const {
    if (!Contains(x, y)) return Pixel{};
    const float* p = Row(y) + size_t(x - rect.left) * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
  }
  // Bilinear sample at a point of the plane, pixel centres at i + 0.5.
  Pixel SampleLinear(double x, double y) const {
    double fx = x - 0.5, fy = y - 0.5;
    double x0 = std::floor(fx), y0 = std::floor(fy);
    double tx = fx - x0, ty = fy - y0;
    LONG ix = LONG(x0), iy = LONG(y0);
    Pixel p00 = Get(ix, iy), p10 = Get(ix + 1, iy), p01 = Get(ix, iy + 1), p11 = Get(ix + 1, iy + 1);
    auto mix = [&](float a, float b, float c, float d) {
      return float((a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty);
    };
    return Pixel{mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.b, p10.b, p01.b, p11.b),
                 mix(p00.a, p10.a, p01.a, p11.a)};
  }
};

}  // namespace d2d
