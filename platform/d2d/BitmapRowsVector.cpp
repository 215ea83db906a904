#include "platform/d2d/BitmapRowsVector.h"

#include <immintrin.h>

// Everything after the target pragma is compiled for AVX2 and runs only behind ActiveIsa() == Isa::Avx2;
// it calls no inline function of a header, so no shared copy of one is built with those
// instructions.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace d2d {

namespace {

// One pixel's four floats quantised: MAXPS answers its second operand for NaN and for two zeros,
// so NaN and -0 give +0, and the clamp is v > 0 ? (v < 1 ? v : 1) : 0 exactly; the widening to
// double is exact, the product and the sum are the scalar ones, and the conversion truncates.
inline __m128i Quantise16(const float* in) {
  const __m128 held = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in), _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m256d scaled = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(held), _mm256_set1_pd(65535.0)),
                                       _mm256_set1_pd(0.5));
  return _mm256_cvttpd_epi32(scaled);
}

}  // namespace

uint32_t WriteRow16Avx2(const float* in, uint16_t* out, uint32_t count, bool opaque) {
  // The sums lie in [0.5, 65535.5], so every truncated value fits a word and the pack keeps it.
  const __m256i alpha = _mm256_set1_epi64x(opaque ? static_cast<long long>(0xFFFF000000000000ull) : 0);
  uint32_t x = 0;
  for (; x + 4 <= count; x += 4, in += 16, out += 16) {
    const __m128i first = _mm_packus_epi32(Quantise16(in), Quantise16(in + 4));
    const __m128i second = _mm_packus_epi32(Quantise16(in + 8), Quantise16(in + 12));
    const __m256i words = _mm256_or_si256(_mm256_set_m128i(second, first), alpha);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
  }
  return x;
}

uint32_t ReadRow8Avx2(const uint8_t* p, float* out, uint32_t count, bool swapRedBlue) {
  // Two pixels a vector: bytes widened to 32-bit lanes, red and blue swapped within each pixel
  // for B, G, R, A bytes, then v x 0x10101 / 2^24 + v / (255 x 2^24) as the SSE form does it.
  const __m256 whole = _mm256_set1_ps(65793.0f / 16777216.0f), rest = _mm256_set1_ps(1.0f / 16777216.0f / 255.0f);
  uint32_t x = 0;
  for (; x + 4 <= count; x += 4, p += 16, out += 16) {
    for (int half = 0; half < 2; ++half) {
      __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * half)));
      if (swapRedBlue) v = _mm256_shuffle_epi32(v, _MM_SHUFFLE(3, 0, 1, 2));
      const __m256 f = _mm256_cvtepi32_ps(v);
      _mm256_storeu_ps(out + 8 * half, _mm256_add_ps(_mm256_mul_ps(f, whole), _mm256_mul_ps(f, rest)));
    }
  }
  return x;
}

uint32_t RowCensus8Avx2(const uint8_t* p, uint32_t count, uint32_t& done) {
  // Byte lanes 3, 7, 11 and 15 only ever hold alpha bytes, so the lanes' least and greatest need
  // no mask; each pixel's alpha copied into its four bytes leaves a colour above it a nonzero
  // saturated difference (alpha minus itself is 0).
  const __m128i toAlpha = _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  __m128i least = _mm_set1_epi8(-1), greatest = _mm_setzero_si128(), above = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4, p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    least = _mm_min_epu8(least, v);
    greatest = _mm_max_epu8(greatest, v);
    above = _mm_or_si128(above, _mm_subs_epu8(v, _mm_shuffle_epi8(v, toAlpha)));
  }
  done = i;
  alignas(16) uint8_t lo[16], hi[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lo), least);
  _mm_store_si128(reinterpret_cast<__m128i*>(hi), greatest);
  uint32_t leastAlpha = 255, greatestAlpha = 0;
  for (int k = 3; k < 16; k += 4) {
    leastAlpha = lo[k] < leastAlpha ? lo[k] : leastAlpha;
    greatestAlpha = hi[k] > greatestAlpha ? hi[k] : greatestAlpha;
  }
  const bool within = _mm_movemask_epi8(_mm_cmpeq_epi8(above, _mm_setzero_si128())) == 0xFFFF;
  return leastAlpha | greatestAlpha << 8 | uint32_t(within) << 16;
}

}  // namespace d2d

#pragma GCC pop_options
