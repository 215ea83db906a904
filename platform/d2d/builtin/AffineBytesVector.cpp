#include <immintrin.h>

#include "platform/d2d/builtin/AffineBytes.h"

#include <cstddef>

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line (tools/check-avx2-units.sh).
//
// Why a byte found by the single-precision sums is the exact one. Let a step be one float rounding
// in any rounding mode: relative error at most 2^-23 (double: 2^-52). All values are >= 0, the
// weights w_t are the exact form's doubles (each in [0, 1], summing to 1 within 2^-50) and
// T = sum of w_t v_t (real arithmetic) is 255 times the real sum of w_t v_t / 255, at most 255.
// - The exact byte. v / 255.0f is within two steps of v / 255 (its two products and a sum); the
//   double products and sums add under 2^-48; float(acc) one step; times 255 one step: the product
//   is T (1 + e), |e| < 4.3 x 2^-23, off T by under 255 x 5.2e-7 < 1.33e-4; adding 0.5 (a value
//   below 256) rounds by under 2^-15 < 3.1e-5. So Q = fl32(fl32(f 255) + 0.5) is within
//   e2 = 1.64e-4 of T + 0.5 (f clamped to 1 only when T > 255 - 2e-4, and then q = 255).
// - The sum here. float(w_t) one step, each product one step, three sums one step each of a partial
//   sum of terms >= 0: S = sum of w_t v_t (1 + d_t), |d_t| < 5.1 x 2^-23, so |S - T| < e1 = 1.55e-4.
// - If |S - k| <= 1/2 - m for a whole k (d = S - k is exact: k is S + 1/2 rounded to a whole
//   number, and S - k is a multiple of S's last place below 1), T + 1/2 lies in
//   [k + m - e1, k + 1 - m + e1] and Q in (k, k + 1) when m > e1 + e2 = 3.2e-4, so the byte
//   int(Q) is k (k <= 255: S < 255.01). kAffineByteMargin = 1/512 is six times that.
// The coordinates, floors and weights are AffineLinearRowAvx2's, in the same double arithmetic, and
// its inside test is made on the whole-number column and row (the same pixels), so the taps and
// weights are the exact form's.

namespace d2d {

namespace {

// Byte c of each 32-bit lane, widened to the lane.
inline __m256i ChannelPick(int c) {
  const char z = char(0x80);
  const char b = char(c);
  return _mm256_setr_epi8(b, z, z, z, char(b + 4), z, z, z, char(b + 8), z, z, z, char(b + 12), z, z, z,  //
                          b, z, z, z, char(b + 4), z, z, z, char(b + 8), z, z, z, char(b + 12), z, z, z);
}

// After the packs each half holds its four pixels' bytes channel by channel (channel c of pixel i
// at 4 c + i); this puts them pixel by pixel in the target's order (red and blue exchanged when
// reorder).
inline __m256i PixelOrder(bool reorder) {
  alignas(32) char m[32];
  for (int half = 0; half < 2; ++half)
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 4; ++c) {
        const int from = reorder && c != 1 && c != 3 ? 2 - c : c;
        m[half * 16 + 4 * i + c] = char(4 * from + i);
      }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

// 8 bytes at a and at b in one half, at c and d in the other.
inline __m256i Pairs(const unsigned char* a, const unsigned char* b, const unsigned char* c, const unsigned char* d) {
  const __m128d lo = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(a)), reinterpret_cast<const double*>(b));
  const __m128d hi = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(c)), reinterpret_cast<const double*>(d));
  return _mm256_castpd_si256(_mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1));
}

}  // namespace

void AffineLinearBytesAvx2(const double inv[6], double py, long first, long count, const AffineSource& source,
                           std::ptrdiff_t pitch, bool reorder, float margin, unsigned char* out, AffineBytePixel pixel,
                           void* context, AffineByteCounts& counts) {
  const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
  const __m256d m0 = _mm256_set1_pd(inv[0]), m1 = _mm256_set1_pd(inv[1]);
  const __m256d m4 = _mm256_set1_pd(inv[4]), m5 = _mm256_set1_pd(inv[5]);
  const __m256d ym2 = _mm256_set1_pd(py * inv[2]), ym3 = _mm256_set1_pd(py * inv[3]);
  const __m256d left = _mm256_set1_pd(double(source.left)), right = _mm256_set1_pd(double(source.right));
  const __m256d top = _mm256_set1_pd(double(source.top)), bottom = _mm256_set1_pd(double(source.bottom));
  const __m256i rowBytes = _mm256_set1_epi32(int(pitch));
  const __m256d four = _mm256_set1_pd(4.0);
  // A first tap at (left + c, top + r) is inside when c <= width - 2 and r <= height - 2, unsigned
  // (a negative c or r, or one beyond int's range, is a large unsigned number).
  const __m256i lastColumn = _mm256_set1_epi32(int(source.right - source.left - 2));
  const __m256i lastRow = _mm256_set1_epi32(int(source.bottom - source.top - 2));
  const bool holds = source.right - source.left >= 2 && source.bottom - source.top >= 2;
  const __m256 halfStep = _mm256_set1_ps(0.5f), limit = _mm256_set1_ps(0.5f - margin);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256i pick0 = ChannelPick(0), pick1 = ChannelPick(1), pick2 = ChannelPick(2), pick3 = ChannelPick(3);
  const __m256i order = PixelOrder(reorder);
  const unsigned char* const* const rows = source.rows;
  // With rows a fixed pitch apart, each tap as one offset from the first row.
  const unsigned char* const upperBase = pitch ? rows[0] : nullptr;
  const unsigned char* const lowerBase = pitch ? rows[0] + pitch : nullptr;
  alignas(32) int column[8], row[8], offset[8];
  uint64_t certified = 0, uncertain = 0;
  __m256d px = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(double(first)), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0)), half);
  long g = 0;
  for (; g + 8 <= count; g += 8) {
    // The two sets of four pixels as AffineLinearRowAvx2 makes them: the coordinates, the first
    // tap's column and row, the weights (a floor of -0 is kept: only the weights' signs of zero
    // and no tap differ from +0's).
    const __m256d pxB = _mm256_add_pd(px, four);
    const __m256d uA = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(px, m0), ym2), m4);
    const __m256d uB = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(pxB, m0), ym2), m4);
    const __m256d vA = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(px, m1), ym3), m5);
    const __m256d vB = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(pxB, m1), ym3), m5);
    px = _mm256_add_pd(pxB, four);
    const __m256d fxA = _mm256_sub_pd(uA, half), fxB = _mm256_sub_pd(uB, half);
    const __m256d fyA = _mm256_sub_pd(vA, half), fyB = _mm256_sub_pd(vB, half);
    const __m256d x0A = _mm256_floor_pd(fxA), x0B = _mm256_floor_pd(fxB);
    const __m256d y0A = _mm256_floor_pd(fyA), y0B = _mm256_floor_pd(fyB);
    const __m256d cA = _mm256_sub_pd(x0A, left), cB = _mm256_sub_pd(x0B, left);
    const __m256d rA = _mm256_sub_pd(y0A, top), rB = _mm256_sub_pd(y0B, top);
    const __m256i c = _mm256_setr_m128i(_mm256_cvttpd_epi32(cA), _mm256_cvttpd_epi32(cB));
    const __m256i r = _mm256_setr_m128i(_mm256_cvttpd_epi32(rA), _mm256_cvttpd_epi32(rB));
    const __m256i in = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(c, lastColumn), c),
                                        _mm256_cmpeq_epi32(_mm256_min_epu32(r, lastRow), r));
    const int inside = holds ? _mm256_movemask_ps(_mm256_castsi256_ps(in)) : 0;
    unsigned char* o = out + g * 4;
    int clear = 0;
    if (inside != 0xFF) {
      // All four taps outside what the source holds: transparent, as the exact form gives it.
      const auto outside = [&](__m256d x0, __m256d y0) {
        return _mm256_movemask_pd(_mm256_or_pd(
            _mm256_or_pd(_mm256_cmp_pd(_mm256_add_pd(x0, one), left, _CMP_LT_OQ), _mm256_cmp_pd(x0, right, _CMP_GE_OQ)),
            _mm256_or_pd(_mm256_cmp_pd(_mm256_add_pd(y0, one), top, _CMP_LT_OQ), _mm256_cmp_pd(y0, bottom, _CMP_GE_OQ))));
      };
      clear = outside(x0A, y0A) | outside(x0B, y0B) << 4;
      if (inside == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_setzero_si256());
        for (int k = 0; k < 8; ++k)
          if (!(clear & (1 << k))) pixel(context, first + g + k, o + 4 * k);
        continue;
      }
    }
    const __m256d txA = _mm256_sub_pd(fxA, x0A), txB = _mm256_sub_pd(fxB, x0B);
    const __m256d tyA = _mm256_sub_pd(fyA, y0A), tyB = _mm256_sub_pd(fyB, y0B);
    const __m256d sxA = _mm256_sub_pd(one, txA), sxB = _mm256_sub_pd(one, txB);
    const __m256d syA = _mm256_sub_pd(one, tyA), syB = _mm256_sub_pd(one, tyB);
    const auto narrow = [](__m256d a, __m256d b) {
      return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(a)), _mm256_cvtpd_ps(b), 1);
    };
    // The taps in the exact form's order: (0, 0), (1, 0), (0, 1), (1, 1).
    const __m256 w0 = narrow(_mm256_mul_pd(sxA, syA), _mm256_mul_pd(sxB, syB));
    const __m256 w1 = narrow(_mm256_mul_pd(txA, syA), _mm256_mul_pd(txB, syB));
    const __m256 w2 = narrow(_mm256_mul_pd(sxA, tyA), _mm256_mul_pd(sxB, tyB));
    const __m256 w3 = narrow(_mm256_mul_pd(txA, tyA), _mm256_mul_pd(txB, tyB));
    // Each pixel's two taps of its upper row (t = 0, 1) and of its lower row (t = 2, 3), pixels
    // 0, 1, 4, 5 in one vector and 2, 3, 6, 7 in the other, then taps apart in pixel order. A
    // pixel not inside reads the source's first two pixels (its sums are not used).
    __m256 ua, ub, la, lb;
    if (upperBase) {
      // r pitch + 4 c, below 2^31 for a pixel inside (the offsets of the others are not used).
      const __m256i at = _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(r, rowBytes), _mm256_slli_epi32(c, 2)), in);
      _mm256_store_si256(reinterpret_cast<__m256i*>(offset), at);
      ua = _mm256_castsi256_ps(Pairs(upperBase + offset[0], upperBase + offset[1], upperBase + offset[4], upperBase + offset[5]));
      ub = _mm256_castsi256_ps(Pairs(upperBase + offset[2], upperBase + offset[3], upperBase + offset[6], upperBase + offset[7]));
      la = _mm256_castsi256_ps(Pairs(lowerBase + offset[0], lowerBase + offset[1], lowerBase + offset[4], lowerBase + offset[5]));
      lb = _mm256_castsi256_ps(Pairs(lowerBase + offset[2], lowerBase + offset[3], lowerBase + offset[6], lowerBase + offset[7]));
    } else {
      _mm256_store_si256(reinterpret_cast<__m256i*>(column), _mm256_slli_epi32(_mm256_and_si256(c, in), 2));
      _mm256_store_si256(reinterpret_cast<__m256i*>(row), _mm256_and_si256(r, in));
      const auto upper = [&](int k) { return rows[row[k]] + column[k]; };
      const auto lower = [&](int k) { return rows[row[k] + 1] + column[k]; };
      ua = _mm256_castsi256_ps(Pairs(upper(0), upper(1), upper(4), upper(5)));
      ub = _mm256_castsi256_ps(Pairs(upper(2), upper(3), upper(6), upper(7)));
      la = _mm256_castsi256_ps(Pairs(lower(0), lower(1), lower(4), lower(5)));
      lb = _mm256_castsi256_ps(Pairs(lower(2), lower(3), lower(6), lower(7)));
    }
    const __m256i t0 = _mm256_castps_si256(_mm256_shuffle_ps(ua, ub, 0x88));
    const __m256i t1 = _mm256_castps_si256(_mm256_shuffle_ps(ua, ub, 0xDD));
    const __m256i t2 = _mm256_castps_si256(_mm256_shuffle_ps(la, lb, 0x88));
    const __m256i t3 = _mm256_castps_si256(_mm256_shuffle_ps(la, lb, 0xDD));
    // One channel of the eight pixels: its whole number k and how far S lies from it.
    __m256 worst = _mm256_setzero_ps();
    const auto channel = [&](__m256i pick) {
      __m256 sum = _mm256_mul_ps(w0, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(t0, pick)));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(w1, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(t1, pick))));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(w2, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(t2, pick))));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(w3, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(t3, pick))));
      const __m256 k = _mm256_floor_ps(_mm256_add_ps(sum, halfStep));
      worst = _mm256_max_ps(worst, _mm256_and_ps(_mm256_sub_ps(sum, k), magnitude));
      return _mm256_cvttps_epi32(k);
    };
    __m256i k0 = channel(pick0), k1 = channel(pick1), k2 = channel(pick2), k3 = channel(pick3);
    const int sure = _mm256_movemask_ps(_mm256_cmp_ps(worst, limit, _CMP_LE_OQ)) & inside;
    if (inside != 0xFF) {
      // Pixels not inside come out as 0 (those with every tap outside stay so).
      k0 = _mm256_and_si256(k0, in), k1 = _mm256_and_si256(k1, in);
      k2 = _mm256_and_si256(k2, in), k3 = _mm256_and_si256(k3, in);
    }
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(k0, k1), _mm256_packus_epi32(k2, k3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_shuffle_epi8(bytes, order));
    certified += unsigned(__builtin_popcount(unsigned(sure)));
    if (sure != 0xFF) {
      const int exact = 0xFF & ~sure & ~clear;
      for (int k = 0; k < 8; ++k)
        if (exact & (1 << k)) pixel(context, first + g + k, o + 4 * k);
      uncertain += unsigned(__builtin_popcount(unsigned(inside & ~sure)));
    }
  }
  for (; g < count; ++g) pixel(context, first + g, out + g * 4);
  counts.certified += certified;
  counts.uncertain += uncertain;
}

}  // namespace d2d
