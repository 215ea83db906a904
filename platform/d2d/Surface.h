// The renderer's pixels between nodes: float premultiplied RGBA over a rectangle of the image
// plane, and the samplers kernels read it with (transparent black outside the rectangle).
#pragma once

#include <windows.h>

#include <d2d1_1.h>

#include <emmintrin.h>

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

// True when the alpha of every one of the n pixels is finite (x - x is 0 for finite x only).
inline bool FiniteAlphas(const float* s, LONG n) {
  __m128 finite = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (LONG i = 0; i < 4 * n; i += 4) {
    const __m128 p = _mm_loadu_ps(s + i);
    finite = _mm_and_ps(finite, _mm_cmpeq_ps(_mm_sub_ps(p, p), _mm_setzero_ps()));
  }
  return (_mm_movemask_ps(finite) & 8) != 0;
}

// The n pixels of in held to [0, 1] into out (which may be in), as v > 0 ? min(v, 1) : 0 holds
// them: a pixel a vector, MAXPS answering its second operand for NaN and for two zeros, so that
// NaN and -0 become +0.
inline void ClampPixels(const float* in, float* out, LONG n) {
  for (LONG i = 0; i < 4 * n; i += 4)
    _mm_storeu_ps(out + i, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i), _mm_setzero_ps()), _mm_set1_ps(1.0f)));
}

struct Surface {
  D2D1_RECT_L rect{0, 0, 0, 0};
  SurfaceBlock px;  // 4 floats per pixel, rows from rect.top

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
      // one is kept (a tile's surface serves the next tiles).
      if (size_t(count) > px.capacity()) SurfaceBlock().swap(px);
      px.resize(size_t(count));
    } catch (...) {
      SurfaceBlock().swap(px);
      return false;
    }
    return true;
  }
  void Free() {
    SurfaceBlock().swap(px);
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
    return SampleLinearOf([this](LONG i, LONG j) { return Get(i, j); }, x, y);
  }
  // The bilinear sample of the pixels get(i, j) gives, in SampleLinear's arithmetic.
  template <class GetPixel>
  static Pixel SampleLinearOf(const GetPixel& get, double x, double y) {
    double fx = x - 0.5, fy = y - 0.5;
    double x0 = std::floor(fx), y0 = std::floor(fy);
    double tx = fx - x0, ty = fy - y0;
    LONG ix = LONG(x0), iy = LONG(y0);
    Pixel p00 = get(ix, iy), p10 = get(ix + 1, iy), p01 = get(ix, iy + 1), p11 = get(ix + 1, iy + 1);
    auto mix = [&](float a, float b, float c, float d) {
      return float((a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty);
    };
    return Pixel{mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.b, p10.b, p01.b, p11.b),
                 mix(p00.a, p10.a, p01.a, p11.a)};
  }
};

}  // namespace d2d
