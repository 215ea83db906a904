#include "imaging/filters/Convolve.h"

#include <omp.h>

#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "imaging/filters/FilterRows.h"

namespace {

uint8_t Clamp255(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

const std::vector<int32_t> kEdgeKernel = {1, 1, 1, 1, -8, 1, 1, 1, 1};
const std::vector<int32_t> kCrosshatchKernel = {1, 0, -1, 0, 1,  0, 0, 1, 0, 0,  -1, 1, 1, 1, -1,
                                                0, 0, 1, 0, 0,   1, 0, -1, 0, 1};

}  // namespace

CDIBPtr CConvolve::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CConvolveParams* convolve = dynamic_cast<const CConvolveParams*>(params);
    if (convolve == nullptr || source.IsNull())
        return CDIBPtr();
    m_pInputDIB = source;
    CDIBPtr result;
    try {
        CDIBPtr destination = MakeBitmapLike(source);
        if (!destination.IsNull()) {
            auto from = source->Lock(source);
            auto to = destination->Lock(destination);
            if (from && to && ConvolveRows(*to, *from, *convolve))
                result = destination;
        }
    } catch (const std::bad_alloc&) {
        result.Reset();
    }
    ReleaseInput();
    return result;
}

bool CConvolve::ConvolveRows(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                             const CConvolveParams& params)
{
    const std::vector<int32_t>& kernel = params.m_vecKernel;
    const size_t n = kernel.size();
    if (n % 2 == 0 || source.bitCount != 24 || destination.bitCount != 24)
        return false;
    const int32_t side = static_cast<int32_t>(std::sqrt(static_cast<double>(n)));
    // Only a square of an odd side is a kernel: any other odd count would read taps past its end.
    if (static_cast<size_t>(side) * side != n)
        return false;
    const int32_t r = side / 2;
    const int32_t W = source.width;
    const int32_t H = source.height;
    if (W < side || H < side || destination.width != W || destination.height != H)
        return false;
    int32_t sum = 0;
    for (int32_t v : kernel)
        sum += v;
    const int32_t divisor = params.m_nDivisor;
    const int32_t bias = params.m_nBias;
    std::vector<uint8_t*> in, out;
    if (!CollectRows(source, in) || !CollectRows(destination, out))
        return false;
    const ProgressCallback progress = params.m_pfnProgress;
    void* const context = params.m_pProgressContext;
    std::atomic<int32_t> go{1};

    auto finish = [&](int32_t s) {
        if (divisor != 0 && divisor != 1)
            s /= divisor;
        else if (sum != 0 && sum != 1)
            s /= sum;
        if (bias != 0)
            s += bias;
        return Clamp255(s);
    };
    auto report = [&](int32_t y) {
        if (omp_get_thread_num() == 0 && progress != nullptr && progress(context, y, H) == 0)
            go.store(0);
    };

#pragma omp parallel for schedule(static)
    for (int32_t y = 0; y < H; ++y) {
        if (go.load(std::memory_order_relaxed) == 0)
            continue;
        uint8_t* d = out[y];
        const uint8_t* s = in[y];
        const bool interiorRow = y >= r && y < H - r;
        for (int32_t x = 0; x < W; ++x) {
            if (interiorRow && x >= r && x < W - r) {
                int32_t acc[3] = {0, 0, 0};
                for (int32_t k = 0; k < side; ++k) {
                    const uint8_t* row = in[y - r + k] + 3 * (x - r);
                    const int32_t* weights = &kernel[static_cast<size_t>(k) * side];
                    for (int32_t m = 0; m < side; ++m) {
                        acc[0] += weights[m] * row[3 * m];
                        acc[1] += weights[m] * row[3 * m + 1];
                        acc[2] += weights[m] * row[3 * m + 2];
                    }
                }
                for (int32_t c = 0; c < 3; ++c)
                    d[3 * x + c] = finish(acc[c]);
            } else {
                // A border pixel stands in for every tap.
                for (int32_t c = 0; c < 3; ++c)
                    d[3 * x + c] = finish(s[3 * x + c] * sum);
            }
        }
        report(y);
    }
    if (go.load() == 0)
        return false;

    if (params.m_bCopyBorder != 0) {
#pragma omp parallel for schedule(static)
        for (int32_t y = 0; y < H; ++y) {
            if (go.load(std::memory_order_relaxed) == 0)
                continue;
            uint8_t* d = out[y];
            const uint8_t* s = in[y];
            if (y < r || y >= H - r) {
                for (int32_t i = 0; i < 3 * W; ++i)
                    d[i] = s[i];
            } else {
                for (int32_t i = 0; i < 3 * r; ++i) {
                    d[i] = s[i];
                    d[3 * (W - r) + i] = s[3 * (W - r) + i];
                }
            }
            report(y);
        }
    }
    return go.load() != 0;
}

CDIBPtr CEdgeDetect::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    CConvolve convolve;
    CConvolveParams local;
    local.m_vecKernel = kEdgeKernel;
    if (params != nullptr) {
        local.m_pfnProgress = params->m_pfnProgress;
        local.m_pProgressContext = params->m_pProgressContext;
        local.m_dProgressStart = params->m_dProgressStart;
        local.m_dProgressEnd = params->m_dProgressEnd;
    }
    return convolve.RunInStrips(source, &local);
}

CDIBPtr CCrosshatch::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    CConvolve convolve;
    CConvolveParams local;
    local.m_vecKernel = kCrosshatchKernel;
    if (params != nullptr) {
        local.m_pfnProgress = params->m_pfnProgress;
        local.m_pProgressContext = params->m_pProgressContext;
    }
    return convolve.RunInStrips(source, &local);
}
