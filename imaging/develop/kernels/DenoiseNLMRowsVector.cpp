// The AVX2 members of the non-local means row passes: eight neighbouring cells or pixels in the
// lanes, each lane doing the one-sample member's operations in its order (DenoiseNLMRows.h). Cells
// and pixels near the ends of a row, whose reads are mirrored, go to the one-sample members.
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/develop/kernels/DenoiseNLMRows.h"

#include <immintrin.h>

#include <cstddef>

#include "imaging/develop/kernels/DenoiseNLMPlane.h"

void NLMFeatureRowAvx2(const NLMPlaneView& view, int32_t y)
{
    // Cells 2 <= x < width - 2 read columns x - 2 .. x + 2 of the plane itself.
    const int32_t first = 2, last = view.width - 2;
    NLMFeatureCells(view, y, -kNLMGridMargin, first);
    const float* rows[5];
    for (int32_t j = 0; j < 5; ++j)
        rows[j] = view.rows[y - 2 + j];
    __m256 basis[3][5];
    for (int32_t h = 0; h < 3; ++h)
        for (int32_t i = 0; i < 5; ++i)
            basis[h][i] = _mm256_set1_ps(kDenoiseDctBasis[h][i]);
    const __m256 tenth = _mm256_set1_ps(0.1f);
    const size_t rowAt = static_cast<size_t>(y + kNLMGridMargin) * view.gridWidth + kNLMGridMargin;
    int32_t x = first;
    for (; x + 8 <= last; x += 8) {
        __m256 c[kNLMFeatures];
        for (int32_t k = 0; k < kNLMFeatures; ++k)
            c[k] = _mm256_setzero_ps();
        for (int32_t j = 0; j < 5; ++j) {
            __m256 horizontal[3];
            for (int32_t h = 0; h < 3; ++h) {
                __m256 s = _mm256_setzero_ps();
                for (int32_t i = 0; i < 5; ++i)
                    s = _mm256_add_ps(s, _mm256_mul_ps(basis[h][i], _mm256_loadu_ps(rows[j] + x - 2 + i)));
                horizontal[h] = s;
            }
            for (int32_t k = 0; k < kNLMFeatures; ++k) {
                const int32_t h = kNLMFeatureBasis[k][0], v = kNLMFeatureBasis[k][1];
                c[k] = _mm256_add_ps(c[k], _mm256_mul_ps(basis[v][j], horizontal[h]));
            }
        }
        for (int32_t k = 0; k < kNLMFeatures; ++k)
            _mm256_storeu_ps(view.features[k] + rowAt + x, _mm256_mul_ps(tenth, c[k]));
    }
    NLMFeatureCells(view, y, x, view.width + kNLMGridMargin);
}

void NLMFilterRowAvx2(const NLMPlaneView& view, const float* mask, int32_t y, float* out)
{
    // Pixels 4 <= x < width - 4 read every offset's sample from the row itself.
    const int32_t first = 4, last = view.width - 4;
    NLMFilterPixels(view, mask, y, 0, first, out);
    const float* in = view.rows[y];
    const __m256 four = _mm256_set1_ps(4.0f), sixtyFour = _mm256_set1_ps(64.0f);
    alignas(32) float st[8], q[8];
    alignas(32) int32_t filtered[8];
    const size_t rowAt = static_cast<size_t>(y + kNLMGridMargin) * view.gridWidth + kNLMGridMargin;
    int32_t x = first;
    for (; x + 8 <= last; x += 8) {
        const __m256 v = _mm256_loadu_ps(in + x);
        if (!NLMPixelScales(view, mask, y, x, st, q, filtered)) {
            _mm256_storeu_ps(out + x, v);
            continue;
        }
        const size_t own = rowAt + x;
        __m256 f[kNLMFeatures];
        for (int32_t k = 0; k < kNLMFeatures; ++k)
            f[k] = _mm256_loadu_ps(view.features[k] + own);
        const __m256 Q = _mm256_load_ps(q);
        __m256 W = _mm256_setzero_ps(), S = _mm256_setzero_ps();
        for (int32_t o = 0; o < view.offsetCount; ++o) {
            const ptrdiff_t other = static_cast<ptrdiff_t>(own) + view.offsetCell[o];
            // The one-sample sum starts from zero; adding a square to zero gives the square itself.
            __m256 diff = _mm256_sub_ps(f[0], _mm256_loadu_ps(view.features[0] + other));
            __m256 sum = _mm256_mul_ps(diff, diff);
            for (int32_t k = 1; k < kNLMFeatures; ++k) {
                diff = _mm256_sub_ps(f[k], _mm256_loadu_ps(view.features[k] + other));
                sum = _mm256_add_ps(sum, _mm256_mul_ps(diff, diff));
            }
            const __m256 d = _mm256_mul_ps(Q, sum);
            // Lanes with d above 4 or not a number add nothing; the others add the weight of the
            // nearest table index, ties to even.
            const __m256 close = _mm256_cmp_ps(d, four, _CMP_LE_OQ);
            const __m256i index = _mm256_cvttps_epi32(
                _mm256_round_ps(_mm256_mul_ps(sixtyFour, d), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
            const __m256 w = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), view.weights, index, close, 4);
            W = _mm256_add_ps(W, w);
            const __m256 sample = _mm256_loadu_ps(view.rows[y + view.offsetY[o]] + x + view.offsetX[o]);
            S = _mm256_add_ps(S, _mm256_and_ps(close, _mm256_mul_ps(w, sample)));
        }
        const __m256 result =
            _mm256_add_ps(v, _mm256_mul_ps(_mm256_load_ps(st), _mm256_sub_ps(_mm256_div_ps(S, W), v)));
        const __m256 keep = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(filtered)));
        _mm256_storeu_ps(out + x, _mm256_blendv_ps(v, result, keep));
    }
    NLMFilterPixels(view, mask, y, x, view.width, out);
}
