// The caches a filter object keeps between uses of the same input: the blurred image and the
// per-pixel HSL table.
#include <emmintrin.h>

#include <algorithm>
#include <new>

#include "core/CpuFeatures.h"
#include "core/DIB.h"
#include "imaging/filters/framework/HSLTableVector.h"
#include "imaging/filters/framework/ImageFilter.h"
#include "platform/ParallelRows.h"

CDIBPtr CImageFilter::GetBlurFromCache(float radius, int32_t widthRule, ProgressCallback progress, void* context,
                                       CDIBPtr source, double progressStart, double progressEnd, int32_t mode)
{
    try {
        if (!m_pBlurCache)
            m_pBlurCache = std::make_shared<CBlurDIBCache>();
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
    return m_pBlurCache->GetBlurredDIB(source.IsNull() ? m_pInputDIB : source, radius, widthRule, progress, context,
                                       progressStart, progressEnd, mode);
}

float* CImageFilter::GetHSLTableCache(ProgressCallback progress, void* context)
{
    try {
        if (!m_pHSLTableCache)
            m_pHSLTableCache = std::make_shared<CHSLTableCache>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    CHSLTableCache& cache = *m_pHSLTableCache;
    if (cache.m_pTable && cache.FitsSource(m_pInputDIB))
        return cache.m_pTable.get();
    cache.Fill(m_pInputDIB, progress, context);
    return cache.m_pTable.get();
}

bool CHSLTableCache::FitsSource(const CDIBPtr& source) const
{
    return !source.IsNull() && source->GetWidth() == m_nWidth && source->GetHeight() == m_nHeight &&
           source->GetFormat() == m_nFormat;
}

namespace {

// Hue, saturation and lightness of a block of pixels given as separate red, green and blue
// samples; full is 255 or 65535 and lightScale 1 / (2 x full) as the single-precision constant of
// its depth. Four pixels at a time with SSE2: every lane does the same single-precision operations
// in the same order as the branches below (a maximum in red tested first, then green, then blue),
// so the packed loop gives the bits of the one-pixel form:
//   max = R: 5/6 + (R - B) k when G is the minimum, else 1/6 - (R - G) k;
//   max = G: 1/2 - (G - B) k when B is not the minimum, else 1/6 + (G - R) k;
//   max = B: 5/6 - (B - R) k when R is not the minimum, else 1/2 + (B - G) k;
// with d = max - min, k = 0.16666667 / d, S = d / (max + min) when L <= 0.5, else
// d / (2 full - max - min). Equal samples give hue -1 and saturation 0.
constexpr int32_t kBlock = 256;

// One pixel, as each lane of the SSE2 loop computes it; also the block's tail.
inline void PixelToHSL(int32_t r, int32_t g, int32_t b, int32_t full, float lightScale, float* hue,
                       float* saturation, float* lightness)
{
    const int32_t mx = std::max(r, std::max(g, b));
    const int32_t mn = std::min(r, std::min(g, b));
    const int32_t sum = mx + mn;
    const float L = static_cast<float>(sum) * lightScale;
    *lightness = L;
    if (mx == mn) {
        *hue = -1.0f;
        *saturation = 0.0f;
        return;
    }
    const float d = static_cast<float>(mx - mn);
    *saturation = d / static_cast<float>(L <= 0.5f ? sum : 2 * full - sum);
    const float k = 0.16666667f / d;
    if (mx == r)
        *hue = g == mn ? 5.0f / 6.0f + static_cast<float>(r - b) * k : 1.0f / 6.0f - static_cast<float>(r - g) * k;
    else if (mx == g)
        *hue = b != mn ? 0.5f - static_cast<float>(g - b) * k : 1.0f / 6.0f + static_cast<float>(g - r) * k;
    else
        *hue = r != mn ? 5.0f / 6.0f - static_cast<float>(b - r) * k : 0.5f + static_cast<float>(b - g) * k;
}

inline __m128i Select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128 Select(__m128i mask, __m128 a, __m128 b)
{
    return _mm_castsi128_ps(Select(mask, _mm_castps_si128(a), _mm_castps_si128(b)));
}

void BlockToHSL(const int32_t* R, const int32_t* G, const int32_t* B, int32_t count, int32_t full, float lightScale,
                float* hue, float* saturation, float* lightness)
{
    const __m128 scale = _mm_set1_ps(lightScale);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 sixth = _mm_set1_ps(0.16666667f);
    const __m128 fiveSixths = _mm_set1_ps(5.0f / 6.0f);
    const __m128 oneSixth = _mm_set1_ps(1.0f / 6.0f);
    const __m128 noHue = _mm_set1_ps(-1.0f);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i twiceFull = _mm_set1_epi32(2 * full);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(R + i));
        const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(G + i));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(B + i));
        const __m128i gb = Select(_mm_cmpgt_epi32(g, b), g, b);
        const __m128i mx = Select(_mm_cmpgt_epi32(r, gb), r, gb);
        const __m128i gbMin = Select(_mm_cmplt_epi32(g, b), g, b);
        const __m128i mn = Select(_mm_cmplt_epi32(r, gbMin), r, gbMin);
        const __m128i sum = _mm_add_epi32(mx, mn);
        const __m128 L = _mm_mul_ps(_mm_cvtepi32_ps(sum), scale);
        const __m128i grey = _mm_cmpeq_epi32(mx, mn);
        // Grey lanes divide by 1 and are replaced below.
        const __m128 d = _mm_cvtepi32_ps(Select(grey, one, _mm_sub_epi32(mx, mn)));
        const __m128i low = _mm_castps_si128(_mm_cmple_ps(L, half));
        const __m128i below = Select(grey, one, Select(low, sum, _mm_sub_epi32(twiceFull, sum)));
        const __m128 S = _mm_div_ps(d, _mm_cvtepi32_ps(below));
        const __m128 k = _mm_div_ps(sixth, d);
        const __m128i rMax = _mm_cmpeq_epi32(mx, r);
        const __m128i gMax = _mm_andnot_si128(rMax, _mm_cmpeq_epi32(mx, g));
        const __m128i gMin = _mm_cmpeq_epi32(g, mn);
        const __m128i bMin = _mm_cmpeq_epi32(b, mn);
        const __m128i rMin = _mm_cmpeq_epi32(r, mn);
        const __m128 base = Select(rMax, Select(gMin, fiveSixths, oneSixth),
                                   Select(gMax, Select(bMin, oneSixth, half), Select(rMin, half, fiveSixths)));
        const __m128i diff =
            Select(rMax, Select(gMin, _mm_sub_epi32(r, b), _mm_sub_epi32(r, g)),
                   Select(gMax, Select(bMin, _mm_sub_epi32(g, r), _mm_sub_epi32(g, b)),
                          Select(rMin, _mm_sub_epi32(b, g), _mm_sub_epi32(b, r))));
        const __m128i plus = Select(rMax, gMin, Select(gMax, bMin, rMin));
        const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(diff), k);
        const __m128 H = Select(plus, _mm_add_ps(base, t), _mm_sub_ps(base, t));
        _mm_store_ps(hue + i, Select(grey, noHue, H));
        _mm_store_ps(saturation + i, Select(grey, _mm_setzero_ps(), S));
        _mm_store_ps(lightness + i, L);
    }
    for (; i < count; ++i)
        PixelToHSL(R[i], G[i], B[i], full, lightScale, hue + i, saturation + i, lightness + i);
}

// One row: samples split into planes a block at a time, the block computed, then interleaved
// into the table's hue, saturation, lightness triplets.
template <class Sample>
void RowToHSL(const Sample* row, int32_t width, int32_t step, int32_t red, int32_t blue, int32_t full,
              float lightScale, float* out)
{
    alignas(16) int32_t R[kBlock], G[kBlock], B[kBlock];
    alignas(16) float H[kBlock], S[kBlock], L[kBlock];
    for (int32_t x0 = 0; x0 < width; x0 += kBlock) {
        const int32_t count = std::min(kBlock, width - x0);
        const Sample* p = row + static_cast<size_t>(x0) * step;
        for (int32_t i = 0; i < count; ++i, p += step) {
            R[i] = p[red];
            G[i] = p[1];
            B[i] = p[blue];
        }
        BlockToHSL(R, G, B, count, full, lightScale, H, S, L);
        float* o = out + static_cast<size_t>(x0) * 3;
        for (int32_t i = 0; i < count; ++i, o += 3) {
            o[0] = H[i];
            o[1] = S[i];
            o[2] = L[i];
        }
    }
}

}  // namespace

void CHSLTableCache::Fill(CDIBPtr source, ProgressCallback progress, void* context)
{
    Reset();
    if (source.IsNull())
        return;
    const int32_t bits = source->GetBitCount();
    if (bits != 24 && bits != 32 && bits != 64)
        return;
    auto access = source->Lock(source);
    if (!access)
        return;
    const int32_t width = access->width;
    const int32_t height = access->height;
    if (width <= 0 || height <= 0)
        return;
    std::unique_ptr<float[]> table(new (std::nothrow) float[static_cast<size_t>(width) * height * 3]);
    if (!table)
        return;
    DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    const bool deep = bits == 64;
    const int32_t step = bits == 24 ? 3 : 4;
    float* entries = table.get();
    // The AVX2 members take each row's groups of eight pixels, the SSE2 blocks the rest.
    const bool vector = ActiveIsa() == Isa::Avx2;
    const auto ask = [&](const RowsReport& r) { return progress(context, r.done, height) != 0; };
    RowsOptions options;
    if (progress != nullptr)
        options.progress = RowsProgress(ask);
    const RowsEnd end = ParallelRows(0, height, options, [&](int32_t y) {
        const uint8_t* row = rows(y);
        float* out = entries + static_cast<size_t>(y) * width * 3;
        if (deep) {
            const uint16_t* words = reinterpret_cast<const uint16_t*>(row);
            const int32_t done = vector ? RowToHSL16Avx2(words, width, out) : 0;
            RowToHSL(words + static_cast<size_t>(done) * 4, width - done, 4, 0, 2, 65535, 7.629511e-6f,
                     out + static_cast<size_t>(done) * 3);
        } else {
            const int32_t done = vector ? RowToHSL8Avx2(row, width, step, out) : 0;
            RowToHSL(row + static_cast<size_t>(done) * step, width - done, step, 2, 0, 255, 0.0019607844f,
                     out + static_cast<size_t>(done) * 3);
        }
    });
    if (end != RowsEnd::Done)
        return;
    m_pTable = std::move(table);
    m_nWidth = width;
    m_nHeight = height;
    m_nFormat = source->GetFormat();
}
