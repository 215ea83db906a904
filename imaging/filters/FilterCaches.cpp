// The caches a filter object keeps between uses of the same input: the blurred image and the
// per-pixel HSL table.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "core/DIB.h"
#include "imaging/filters/ImageFilter.h"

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

// One pixel's hue, saturation and lightness; full is 255 or 65535 and lightScale 1 / (2 x full)
// as the single-precision constant of its depth.
inline void PixelToHSL(int32_t R, int32_t G, int32_t B, int32_t full, float lightScale, float* out)
{
    const int32_t mx = std::max(R, std::max(G, B));
    const int32_t mn = std::min(R, std::min(G, B));
    const float L = static_cast<float>(mx + mn) * lightScale;
    if (mx == mn) {
        out[0] = -1.0f;
        out[1] = 0.0f;
        out[2] = L;
        return;
    }
    const float d = static_cast<float>(mx - mn);
    const float denominator = L <= 0.5f ? static_cast<float>(mx + mn) : static_cast<float>(2 * full - (mx + mn));
    const float S = d / denominator;
    const float k = 0.16666667f / d;
    float H;
    if (mx == R)
        H = G == mn ? 5.0f / 6.0f + static_cast<float>(R - B) * k : 1.0f / 6.0f - static_cast<float>(R - G) * k;
    else if (mx == G)
        H = B != mn ? 0.5f - static_cast<float>(G - B) * k : 1.0f / 6.0f + static_cast<float>(G - R) * k;
    else
        H = R != mn ? 5.0f / 6.0f - static_cast<float>(B - R) * k : 0.5f + static_cast<float>(B - G) * k;
    out[0] = H;
    out[1] = S;
    out[2] = L;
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
    std::atomic<int32_t> keepGoing{1};
    std::atomic<int32_t> finished{0};
    float* entries = table.get();

#pragma omp parallel for schedule(static)
    for (int32_t y = 0; y < height; ++y) {
        if (!keepGoing.load(std::memory_order_relaxed))
            continue;
        const uint8_t* row = rows(y);
        float* out = entries + static_cast<size_t>(y) * width * 3;
        if (deep) {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(row);
            for (int32_t x = 0; x < width; ++x, p += 4, out += 3)
                PixelToHSL(p[0], p[1], p[2], 65535, 7.629511e-6f, out);
        } else {
            const uint8_t* p = row;
            for (int32_t x = 0; x < width; ++x, p += step, out += 3)
                PixelToHSL(p[2], p[1], p[0], 255, 0.0019607844f, out);
        }
        const int32_t done = finished.fetch_add(1) + 1;
        if (omp_get_thread_num() == 0 && progress != nullptr && progress(context, done, height) == 0)
            keepGoing.store(0);
    }

    if (!keepGoing.load())
        return;
    m_pTable = std::move(table);
    m_nWidth = width;
    m_nHeight = height;
    m_nFormat = source->GetFormat();
}
