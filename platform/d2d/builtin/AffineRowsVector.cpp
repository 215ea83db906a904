#include <immintrin.h>

#include "platform/d2d/builtin/AffineRows.h"

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

namespace d2d {

namespace {
// a + b with a as the instruction's first operand, as the baseline's ADDPD takes its sum: of two
// NaNs the first's comes out (the compiler, taking the sum as commutative, may swap them).
inline __m256d AddAfter(__m256d a, __m256d b) {
  __m256d sum;
  asm("vaddpd %2, %1, %0" : "=x"(sum) : "x"(a), "x"(b));
  return sum;
}

// A pixel's two taps along one 8-bit row (8 bytes at p: the left pixel, then the right), each as
// four doubles in the output's channel order, each the double of v / 255.0f scaled by 2^-896.
//
// Every instruction here stays within its 128-bit half, as the conversions of float to double
// and a value's broadcast to a whole vector do not: on the processors this is tuned for those run
// one a cycle and were what held the row back. The bytes are put one to a 32-bit lane, the left
// pixel's first two channels and the right's in the low half, their last two in the high half
// (the order says which byte goes where, so the red and blue swap is free), and decoded as the
// other rows decode them. A float v / 255.0f is +0 or normal and never negative, so its bits
// shifted into the place of a double's (the 8-bit exponent in the low bits of the double's
// 11-bit one) are a double of the same significand and 2^-896 times the value (+0 stays +0):
// the caller's weights carry the 2^896 back, and each product is the same real number as the
// unscaled one, in the normal range, so it rounds to the same double.
struct ByteTaps {
  __m256i order;
  __m256 whole, rest;

  inline void Decode(const unsigned char* p, __m256d& left, __m256d& right) const {
    const __m256i bytes = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    __m256 f = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, order));
    f = _mm256_add_ps(_mm256_mul_ps(f, whole), _mm256_mul_ps(f, rest));
    const __m256i bits = _mm256_castps_si256(f);
    const __m256i low = _mm256_slli_epi32(bits, 29), high = _mm256_srli_epi32(bits, 3);
    left = _mm256_castsi256_pd(_mm256_unpacklo_epi32(low, high));
    right = _mm256_castsi256_pd(_mm256_unpackhi_epi32(low, high));
  }
};

// The byte order for ByteTaps: a 32-bit lane's first byte is the byte taken (its other three
// zero, -1 in the order); low half: left pixel's channels 0 and 1, right pixel's channels 0 and
// 1; high half: the same for channels 2 and 3. Channel c is byte c, or with the swap red and blue
// (bytes 2 and 0) change places.
inline __m256i TapOrder(bool swap) {
  const int c0 = swap ? 2 : 0, c2 = swap ? 0 : 2;
  auto lane = [](int a, int b, int c, int d) {
    return _mm_setr_epi8(char(a), -1, -1, -1, char(b), -1, -1, -1, char(c), -1, -1, -1, char(d), -1, -1, -1);
  };
  return _mm256_setr_m128i(lane(c0, 1, c0 + 4, 5), lane(c2, 3, c2 + 4, 7));
}

}  // namespace

void AffineLinearRowAvx2(const double inv[6], double py, long first, long count, const AffineSource& source,
                         float* out, AffinePixel pixel, void* context) {
  const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  const __m256d m0 = _mm256_set1_pd(inv[0]), m1 = _mm256_set1_pd(inv[1]);
  const __m256d m4 = _mm256_set1_pd(inv[4]), m5 = _mm256_set1_pd(inv[5]);
  // py m2 and py m3 are the same for the whole row: the per-pixel loop's (px m0 + py m2) + m4.
  const __m256d ym2 = _mm256_set1_pd(py * inv[2]), ym3 = _mm256_set1_pd(py * inv[3]);
  const __m256d left = _mm256_set1_pd(double(source.left)), right = _mm256_set1_pd(double(source.right));
  const __m256d top = _mm256_set1_pd(double(source.top)), bottom = _mm256_set1_pd(double(source.bottom));
  const __m256d steps = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
  const bool bytes = source.surface == nullptr;
  // v / 255.0f as v 0x10101 / 2^24 + v / (255 2^24), the two products and their sum in single
  // precision, which gives the correctly rounded quotient of every byte (as DecodeTwo does).
  const __m256 whole = _mm256_set1_ps(65793.0f / 16777216.0f), rest = _mm256_set1_ps(1.0f / 16777216.0f / 255.0f);
  const ByteTaps taps{TapOrder(source.swap), whole, rest};
  // 2^52 + 2^51 less the source's first column (row): a whole number x from it up to 2^31 added
  // to it gives a double whose low 32 bits are x less that column (row), exactly.
  const __m256d columnBase = _mm256_set1_pd(6755399441055744.0 - double(source.left));
  const __m256d rowBase = _mm256_set1_pd(6755399441055744.0 - double(source.top));
  const __m256d scaleUp = _mm256_set1_pd(0x1p896);
  alignas(32) double w[4][4];
  alignas(32) double keep[4][4];
  alignas(16) int ix[4], iy[4];
  // Inside what the source holds: left <= x0 and x0 + 1 < right, that is x0 <= right - 2 (whole numbers).
  const __m256d lastLeft = _mm256_set1_pd(double(source.right) - 1.0), lastTop = _mm256_set1_pd(double(source.bottom) - 1.0);
  const unsigned char* const* const rows = source.rows;
  const float* const surface = source.surface;
  const std::ptrdiff_t stride = source.stride;
  const long sourceLeft = source.left, sourceTop = source.top;
  const bool swapped = source.swap;
  const __m128i firstColumn = _mm_set1_epi32(int(sourceLeft)), firstRow = _mm_set1_epi32(int(sourceTop));

  // Where the four pixels from x = first + g sample: fx, fy, their floors and whether all four
  // taps of each lie inside what the source holds.
  struct Group {
    __m256d fx, fy, x0, y0, inside;
    int mask;
  };
  auto at = [&](long g) {
    Group c;
    const __m256d px = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(double(first + g)), steps), half);
    const __m256d u = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(px, m0), ym2), m4);
    const __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(px, m1), ym3), m5);
    c.fx = _mm256_sub_pd(u, half), c.fy = _mm256_sub_pd(v, half);
    // floor, with a zero made +0 (as the loop's FloorOf gives it).
    c.x0 = _mm256_add_pd(_mm256_floor_pd(c.fx), zero), c.y0 = _mm256_add_pd(_mm256_floor_pd(c.fy), zero);
    // All four taps inside what the source holds (false for NaN).
    c.inside = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(c.x0, left, _CMP_GE_OQ), _mm256_cmp_pd(c.x0, lastLeft, _CMP_LT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(c.y0, top, _CMP_GE_OQ), _mm256_cmp_pd(c.y0, lastTop, _CMP_LT_OQ)));
    c.mask = _mm256_movemask_pd(c.inside);
    return c;
  };

  // A group of 8-bit pixels wholly inside, in two steps: what it reads (each pixel's two tap rows
  // and the weights, made while the group before is summed, so its loads need wait for nothing)
  // and its sums.
  struct Reads {
    const unsigned char* row0[4];
    const unsigned char* row1[4];
    alignas(32) double w[4][4];
  };
  auto plan = [&](const Group& c, Reads& r) {
    alignas(32) long long cell[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(cell), _mm256_castpd_si256(_mm256_add_pd(c.x0, columnBase)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(cell + 4), _mm256_castpd_si256(_mm256_add_pd(c.y0, rowBase)));
    for (int k = 0; k < 4; ++k) {
      const std::ptrdiff_t column = std::ptrdiff_t(static_cast<unsigned>(cell[k])) * 4;
      const unsigned row = static_cast<unsigned>(cell[4 + k]);
      r.row0[k] = rows[row] + column;
      r.row1[k] = rows[row + 1] + column;
    }
    // With ByteTaps' scaled values the weights are 2^896 times the loop's (wy0 and ty scaled,
    // exact: each is +0 or lies in [2^-54, 1], so each weight is +0 or at least 2^-108 and stays
    // far from both ends of the range, scaled or multiplied by a tap).
    const __m256d tx = _mm256_sub_pd(c.fx, c.x0), ty = _mm256_sub_pd(c.fy, c.y0);
    const __m256d wx0 = _mm256_sub_pd(one, tx);
    const __m256d wy0 = _mm256_mul_pd(_mm256_sub_pd(one, ty), scaleUp), wy1 = _mm256_mul_pd(ty, scaleUp);
    _mm256_store_pd(r.w[0], _mm256_mul_pd(wx0, wy0));
    _mm256_store_pd(r.w[1], _mm256_mul_pd(tx, wy0));
    _mm256_store_pd(r.w[2], _mm256_mul_pd(wx0, wy1));
    _mm256_store_pd(r.w[3], _mm256_mul_pd(tx, wy1));
  };
  auto sum = [&](const Reads& r, float* o) {
    for (int k = 0; k < 4; ++k, o += 4) {
      __m256d t00, t10, t01, t11;
      taps.Decode(r.row0[k], t00, t10);
      taps.Decode(r.row1[k], t01, t11);
      // Every product is at least +0, so the sum starts from the first (as the pixel by pixel form
      // below says).
      __m256d acc = _mm256_mul_pd(_mm256_broadcast_sd(&r.w[0][k]), t00);
      acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_broadcast_sd(&r.w[1][k]), t10));
      acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_broadcast_sd(&r.w[2][k]), t01));
      acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_broadcast_sd(&r.w[3][k]), t11));
      _mm_storeu_ps(o, _mm256_cvtpd_ps(acc));
    }
  };

  long g = 0;
  for (; g + 4 <= count; g += 4) {
    const Group c = at(g);
    const int mask = c.mask;
    if (bytes && mask == 0xF) {
      // A run of groups wholly inside: the next group's reads are planned before this one is summed.
      Reads reads[2];
      int now = 0;
      plan(c, reads[0]);
      for (;;) {
        const long next = g + 4;
        bool more = next + 4 <= count;
        if (more) {
          const Group n = at(next);
          more = n.mask == 0xF;
          if (more) plan(n, reads[now ^ 1]);
        }
        sum(reads[now], out + g * 4);
        if (!more) break;  // the loop's step takes g past the group just summed
        g = next, now ^= 1;
      }
      continue;
    }
    const __m256d fx = c.fx, fy = c.fy, x0 = c.x0, y0 = c.y0, inside = c.inside;
    float* o = out + g * 4;
    int clear = 0;
    if (mask != 0xF) {
      // All four taps outside it: each reads transparent, and every tap summed is a weight times
      // +0, +0 (a tap of zero weight is skipped), so the pixel is +0 (false for NaN).
      const __m256d outside = _mm256_or_pd(
          _mm256_or_pd(_mm256_cmp_pd(_mm256_add_pd(x0, one), left, _CMP_LT_OQ), _mm256_cmp_pd(x0, right, _CMP_GE_OQ)),
          _mm256_or_pd(_mm256_cmp_pd(_mm256_add_pd(y0, one), top, _CMP_LT_OQ), _mm256_cmp_pd(y0, bottom, _CMP_GE_OQ)));
      clear = _mm256_movemask_pd(outside);
    }
    if (mask == 0) {
      for (long k = 0; k < 4; ++k)
        if (clear & (1 << k))
          _mm_storeu_ps(o + 4 * k, _mm_setzero_ps());
        else
          pixel(context, first + g + k, o + 4 * k);
      continue;
    }
    const __m256d tx = _mm256_sub_pd(fx, x0), ty = _mm256_sub_pd(fy, y0);
    const __m256d wx0 = _mm256_sub_pd(one, tx), wy0 = _mm256_sub_pd(one, ty);
    // The taps in the loop's order: (0, 0), (1, 0), (0, 1), (1, 1) (x then y).
    _mm256_store_pd(w[0], _mm256_mul_pd(wx0, wy0));
    _mm256_store_pd(w[1], _mm256_mul_pd(tx, wy0));
    _mm256_store_pd(w[2], _mm256_mul_pd(wx0, ty));
    _mm256_store_pd(w[3], _mm256_mul_pd(tx, ty));
    // Each pixel's first tap as a column and row of the source.
    const __m128i column = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_and_pd(x0, inside)), firstColumn);
    const __m128i row = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_and_pd(y0, inside)), firstRow);
    _mm_store_si128(reinterpret_cast<__m128i*>(ix), column);
    _mm_store_si128(reinterpret_cast<__m128i*>(iy), row);
    if (!bytes) {
      // A tap is skipped when its weight across or down is zero (whatever the value: 0 times an
      // infinity would be NaN).
      const __m256d x0n = _mm256_cmp_pd(wx0, zero, _CMP_NEQ_UQ), x1n = _mm256_cmp_pd(tx, zero, _CMP_NEQ_UQ);
      const __m256d y0n = _mm256_cmp_pd(wy0, zero, _CMP_NEQ_UQ), y1n = _mm256_cmp_pd(ty, zero, _CMP_NEQ_UQ);
      _mm256_store_pd(keep[0], _mm256_and_pd(x0n, y0n));
      _mm256_store_pd(keep[1], _mm256_and_pd(x1n, y0n));
      _mm256_store_pd(keep[2], _mm256_and_pd(x0n, y1n));
      _mm256_store_pd(keep[3], _mm256_and_pd(x1n, y1n));
    }
    for (long k = 0; k < 4; ++k, o += 4) {
      if (!(mask & (1 << k))) {
        if (clear & (1 << k))
          _mm_storeu_ps(o, _mm_setzero_ps());
        else
          pixel(context, first + g + k, o);
        continue;
      }
      if (bytes) {
        // Every value and weight is at least +0, so every product is, and a tap of zero weight adds
        // a zero that changes no sum (x + +0 is x): the four taps are summed whatever their
        // weights, the first the sum from +0 as it stands. The channels stay in the bytes' order
        // until the end.
        const unsigned char* r0 = rows[iy[k]] + ix[k] * 4;
        const unsigned char* r1 = rows[iy[k] + 1] + ix[k] * 4;
        __m256 f0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0))));
        __m256 f1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1))));
        f0 = _mm256_add_ps(_mm256_mul_ps(f0, whole), _mm256_mul_ps(f0, rest));
        f1 = _mm256_add_ps(_mm256_mul_ps(f1, whole), _mm256_mul_ps(f1, rest));
        __m256d acc = _mm256_mul_pd(_mm256_broadcast_sd(&w[0][k]), _mm256_cvtps_pd(_mm256_castps256_ps128(f0)));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_broadcast_sd(&w[1][k]), _mm256_cvtps_pd(_mm256_extractf128_ps(f0, 1))));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_broadcast_sd(&w[2][k]), _mm256_cvtps_pd(_mm256_castps256_ps128(f1))));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_broadcast_sd(&w[3][k]), _mm256_cvtps_pd(_mm256_extractf128_ps(f1, 1))));
        __m128 p = _mm256_cvtpd_ps(acc);
        if (swapped) p = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 0, 1, 2));
        _mm_storeu_ps(o, p);
      } else {
        __m256d acc = zero;
        const float* p0 = surface + iy[k] * stride + ix[k] * 4;
        const float* p1 = p0 + stride;
        const float* tap[4] = {p0, p0 + 4, p1, p1 + 4};
        for (int t = 0; t < 4; ++t) {
          const __m256d sum = AddAfter(acc, _mm256_mul_pd(_mm256_broadcast_sd(&w[t][k]), _mm256_cvtps_pd(_mm_loadu_ps(tap[t]))));
          acc = _mm256_blendv_pd(acc, sum, _mm256_broadcast_sd(&keep[t][k]));
        }
        _mm_storeu_ps(o, _mm256_cvtpd_ps(acc));
      }
    }
  }
  for (; g < count; ++g) pixel(context, first + g, out + g * 4);
}

}  // namespace d2d
