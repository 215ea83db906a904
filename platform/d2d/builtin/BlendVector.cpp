// The AVX2 form of Blend's separable modes. Per pixel, as the kernel computes it in double:
//   f = Fa > 0 ? F / Fa : 0 and b = Ba > 0 ? B / Ba : 0 per colour channel,
//   O = clamp(((mix(f, b) Fa) Ba + (f Fa) (1 - Ba)) + (b Ba) (1 - Fa)) as a float,
//   Oa = clamp(Fa (1 - Ba) + Ba) as a float,
// with clamp(v) = v > 0 ? (v < 1 ? v : 1) : 0, which MAXPD(v, 0) then MINPD(., 1) give exactly
// (MAXPD answers its second operand for NaN and for two zeros). std::min(f, b) is MINPD(b, f) and
// std::max(f, b) MAXPD(b, f), operand for operand.
#include "platform/d2d/builtin/BlendVector.h"

#include <windows.h>

#include <d2d1_1.h>
#include <d2d1effects.h>

#include <immintrin.h>

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

namespace d2d {
namespace {

struct Channels {
  __m256d c[4];  // R, G, B, A of four pixels
};

// Four pixels of four floats as doubles, channel by channel.
inline Channels Load(const float* p) {
  __m128 r = _mm_loadu_ps(p), g = _mm_loadu_ps(p + 4), b = _mm_loadu_ps(p + 8), a = _mm_loadu_ps(p + 12);
  _MM_TRANSPOSE4_PS(r, g, b, a);
  return Channels{{_mm256_cvtps_pd(r), _mm256_cvtps_pd(g), _mm256_cvtps_pd(b), _mm256_cvtps_pd(a)}};
}

inline void Store(const __m256d* c, float* p) {
  __m128 r = _mm256_cvtpd_ps(c[0]), g = _mm256_cvtpd_ps(c[1]), b = _mm256_cvtpd_ps(c[2]), a = _mm256_cvtpd_ps(c[3]);
  _MM_TRANSPOSE4_PS(r, g, b, a);
  _mm_storeu_ps(p, r);
  _mm_storeu_ps(p + 4, g);
  _mm_storeu_ps(p + 8, b);
  _mm_storeu_ps(p + 12, a);
}

inline __m256d Clamp01(__m256d v) {
  return _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(1.0));
}

template <uint32_t Mode>
inline __m256d Mix(__m256d f, __m256d b) {
  const __m256d one = _mm256_set1_pd(1.0);
  switch (Mode) {
    case D2D1_BLEND_MODE_MULTIPLY: return _mm256_mul_pd(f, b);
    case D2D1_BLEND_MODE_SCREEN: return _mm256_sub_pd(_mm256_add_pd(f, b), _mm256_mul_pd(f, b));
    case D2D1_BLEND_MODE_DARKEN: return _mm256_min_pd(b, f);
    case D2D1_BLEND_MODE_LIGHTEN: return _mm256_max_pd(b, f);
    case D2D1_BLEND_MODE_LINEAR_BURN:
      return _mm256_max_pd(_mm256_setzero_pd(), _mm256_sub_pd(_mm256_add_pd(f, b), one));
    case D2D1_BLEND_MODE_LINEAR_DODGE: return _mm256_min_pd(one, _mm256_add_pd(f, b));
    case D2D1_BLEND_MODE_DIFFERENCE:
      return _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(f, b));
    case D2D1_BLEND_MODE_EXCLUSION:
      return _mm256_sub_pd(_mm256_add_pd(f, b), _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), f), b));
    case D2D1_BLEND_MODE_SUBTRACT: return _mm256_sub_pd(b, f);
    default: return _mm256_setzero_pd();
  }
}

template <uint32_t Mode>
uint32_t Rows(const float* back, const float* front, float* out, uint32_t count) {
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  uint32_t x = 0;
  for (; x + 4 <= count; x += 4, back += 16, front += 16, out += 16) {
    const Channels pb = Load(back), pf = Load(front);
    const __m256d fa = pf.c[3], ba = pb.c[3];
    const __m256d fShows = _mm256_cmp_pd(fa, zero, _CMP_GT_OQ), bShows = _mm256_cmp_pd(ba, zero, _CMP_GT_OQ);
    const __m256d fKeep = _mm256_sub_pd(one, ba), bKeep = _mm256_sub_pd(one, fa);
    // Where every alpha of a side is 1 (an opaque background), its quotients are its channels
    // as they stand: v / 1 is v.
    const bool fWhole = _mm256_movemask_pd(_mm256_cmp_pd(fa, one, _CMP_EQ_OQ)) == 0xF;
    const bool bWhole = _mm256_movemask_pd(_mm256_cmp_pd(ba, one, _CMP_EQ_OQ)) == 0xF;
    __m256d o[4];
    for (int k = 0; k < 3; ++k) {
      const __m256d f = fWhole ? pf.c[k] : _mm256_and_pd(fShows, _mm256_div_pd(pf.c[k], fa));
      const __m256d b = bWhole ? pb.c[k] : _mm256_and_pd(bShows, _mm256_div_pd(pb.c[k], ba));
      const __m256d both = _mm256_mul_pd(_mm256_mul_pd(Mix<Mode>(f, b), fa), ba);
      const __m256d sum = _mm256_add_pd(both, _mm256_mul_pd(_mm256_mul_pd(f, fa), fKeep));
      o[k] = Clamp01(_mm256_add_pd(sum, _mm256_mul_pd(_mm256_mul_pd(b, ba), bKeep)));
    }
    o[3] = Clamp01(_mm256_add_pd(_mm256_mul_pd(fa, fKeep), ba));
    Store(o, out);
  }
  return x;
}

}  // namespace

uint32_t BlendRowAvx2(uint32_t mode, const float* back, const float* front, float* out, uint32_t count) {
  switch (mode) {
    case D2D1_BLEND_MODE_MULTIPLY: return Rows<D2D1_BLEND_MODE_MULTIPLY>(back, front, out, count);
    case D2D1_BLEND_MODE_SCREEN: return Rows<D2D1_BLEND_MODE_SCREEN>(back, front, out, count);
    case D2D1_BLEND_MODE_DARKEN: return Rows<D2D1_BLEND_MODE_DARKEN>(back, front, out, count);
    case D2D1_BLEND_MODE_LIGHTEN: return Rows<D2D1_BLEND_MODE_LIGHTEN>(back, front, out, count);
    case D2D1_BLEND_MODE_LINEAR_BURN: return Rows<D2D1_BLEND_MODE_LINEAR_BURN>(back, front, out, count);
    case D2D1_BLEND_MODE_LINEAR_DODGE: return Rows<D2D1_BLEND_MODE_LINEAR_DODGE>(back, front, out, count);
    case D2D1_BLEND_MODE_DIFFERENCE: return Rows<D2D1_BLEND_MODE_DIFFERENCE>(back, front, out, count);
    case D2D1_BLEND_MODE_EXCLUSION: return Rows<D2D1_BLEND_MODE_EXCLUSION>(back, front, out, count);
    case D2D1_BLEND_MODE_SUBTRACT: return Rows<D2D1_BLEND_MODE_SUBTRACT>(back, front, out, count);
    default: return 0;
  }
}

}  // namespace d2d
