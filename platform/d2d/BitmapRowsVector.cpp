#include "platform/d2d/BitmapRowsVector.h"

#include <immintrin.h>

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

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

uint32_t LookUpPairs8Avx2(const uint32_t* table, const uint8_t* s, uint32_t count, uint8_t* out, bool streamed) {
  // A pixel's four bytes are one little-endian 32-bit lane: alpha in the top byte gives the row of
  // the table, each colour byte the entry in that row.
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i firstAndAlpha = _mm256_set1_epi32(static_cast<int>(0xFF0000FFu));
  const __m256i second = _mm256_set1_epi32(0x0000FF00), third = _mm256_set1_epi32(0x00FF0000);
  const int* entries = reinterpret_cast<const int*>(table);
  uint32_t x = 0;
  for (; x + 8 <= count; x += 8, s += 32, out += 32) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i row = _mm256_slli_epi32(_mm256_srli_epi32(p, 24), 8);
    const __m256i at0 = _mm256_or_si256(row, _mm256_and_si256(p, low));
    const __m256i at1 = _mm256_or_si256(row, _mm256_and_si256(_mm256_srli_epi32(p, 8), low));
    const __m256i at2 = _mm256_or_si256(row, _mm256_and_si256(_mm256_srli_epi32(p, 16), low));
    const __m256i v = _mm256_or_si256(
        _mm256_and_si256(_mm256_i32gather_epi32(entries, at0, 4), firstAndAlpha),
        _mm256_or_si256(_mm256_and_si256(_mm256_i32gather_epi32(entries, at1, 4), second),
                        _mm256_and_si256(_mm256_i32gather_epi32(entries, at2, 4), third)));
    if (streamed)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out), v);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  }
  if (streamed) _mm_sfence();
  return x;
}

}  // namespace d2d
