#include "imaging/filters/convolution/Convolve.h"

#include <emmintrin.h>

#include <cmath>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "imaging/filters/framework/FilterRows.h"

using FilterParamsCompare::Same;

bool CConvolveParams::HasSameFields(const CConvolveParams& o) const
{
    return Same(m_vecKernel, o.m_vecKernel) && Same(m_nDivisor, o.m_nDivisor) && Same(m_nBias, o.m_nBias) &&
           Same(m_bCopyBorder, o.m_bCopyBorder);
}

namespace {

uint8_t Clamp255(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

const std::vector<int32_t> kEdgeKernel = {1, 1, 1, 1, -8, 1, 1, 1, 1};
const std::vector<int32_t> kCrosshatchKernel = {1, 0, -1, 0, 1,  0, 0, 1, 0, 0,  -1, 1, 1, 1, -1,
                                                0, 0, 1, 0, 0,   1, 0, -1, 0, 1};

// Two taps of the kernel, row k and sample offset of each, for _mm_madd_epi16: the weights
// alternate in the 16-bit lanes.
struct TapPair {
    int32_t rowA, offsetA, rowB, offsetB;
    __m128i weights;
};

// The non-zero taps in pairs (an odd one paired with a zero weight), or nothing when a weight does
// not fit 16 bits; a zero tap adds nothing to the sum, so leaving it out changes no result.
std::vector<TapPair> PairTaps(const std::vector<int32_t>& kernel, int32_t side)
{
    struct Tap {
        int32_t row, offset, weight;
    };
    std::vector<Tap> taps;
    const int32_t r = side / 2;
    for (int32_t k = 0; k < side; ++k)
        for (int32_t m = 0; m < side; ++m) {
            const int32_t w = kernel[static_cast<size_t>(k) * side + m];
            if (w < -32768 || w > 32767)
                return {};
            if (w != 0)
                taps.push_back({k, 3 * (m - r), w});
        }
    if (taps.empty())
        taps.push_back({r, 0, 0});
    if (taps.size() % 2 != 0)
        taps.push_back({taps.back().row, taps.back().offset, 0});
    std::vector<TapPair> pairs;
    for (size_t i = 0; i < taps.size(); i += 2) {
        const Tap& a = taps[i];
        const Tap& b = taps[i + 1];
        const int32_t both = (b.weight << 16) | (a.weight & 0xFFFF);
        pairs.push_back({a.row, a.offset, b.row, b.offset, _mm_set1_epi32(both)});
    }
    return pairs;
}

// Eight samples from sample j of an inner row: the weighted taps summed in 32-bit lanes (exact:
// 8-bit samples times 16-bit weights), divided truncating toward zero (a double quotient of two
// 32-bit integers truncates to the integer one), the bias added, clamped to 0..255.
void ConvolveLanes(const uint8_t* const* rows, const std::vector<TapPair>& pairs, int32_t j, int32_t divisor,
                   int32_t bias, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = zero, hi = zero;
    for (const TapPair& p : pairs) {
        const __m128i a =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[p.rowA] + p.offsetA + j)), zero);
        const __m128i b =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[p.rowB] + p.offsetB + j)), zero);
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), p.weights));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), p.weights));
    }
    if (divisor != 1) {
        const __m128d d = _mm_set1_pd(divisor);
        const auto divide = [&](__m128i v) {
            const __m128i q0 = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(v), d));
            const __m128i q1 = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), d));
            return _mm_unpacklo_epi64(q0, q1);
        };
        lo = divide(lo);
        hi = divide(hi);
    }
    const __m128i b = _mm_set1_epi32(bias);
    const __m128i words = _mm_packs_epi32(_mm_add_epi32(lo, b), _mm_add_epi32(hi, b));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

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

    auto finish = [&](int32_t s) {
        if (divisor != 0 && divisor != 1)
            s /= divisor;
        else if (sum != 0 && sum != 1)
            s /= sum;
        if (bias != 0)
            s += bias;
        return Clamp255(s);
    };
    // The one divisor finish applies (1: none).
    const int32_t divideBy = divisor != 0 && divisor != 1 ? divisor : (sum != 0 && sum != 1 ? sum : 1);
    const std::vector<TapPair> pairs = PairTaps(kernel, side);
    // The samples of the inner pixels of a row, r .. W - r - 1, in blocks of eight; the last block
    // overlaps the one before and rewrites it with the same values.
    const int32_t innerBegin = 3 * r, innerEnd = 3 * (W - r);
    const bool lanes = !pairs.empty() && innerEnd - innerBegin >= 8 && divideBy != -1;
    // Both passes report (row, height) from the calling thread; a 0 answer stops them.
    const RecordRowsProgress ask{params, ReportedRow::Index};
    RowsOptions options = RecordRows(ask);
    options.serial = params.m_bAllowThreads == 0;

    const RowsEnd convolved = ParallelRows(0, H, options, [&](int32_t y) {
        uint8_t* d = out[y];
        const uint8_t* s = in[y];
        const bool interiorRow = y >= r && y < H - r;
        if (interiorRow && lanes) {
            const uint8_t* const* window = in.data() + (y - r);
            for (int32_t j = innerBegin;; j += 8) {
                if (j + 8 > innerEnd)
                    j = innerEnd - 8;
                ConvolveLanes(window, pairs, j, divideBy, bias, d + j);
                if (j + 8 == innerEnd)
                    break;
            }
            for (int32_t i = 0; i < innerBegin; ++i) {
                d[i] = finish(s[i] * sum);
                d[innerEnd + i] = finish(s[innerEnd + i] * sum);
            }
            return;
        }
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
    });
    if (convolved != RowsEnd::Done)
        return false;
    if (params.m_bCopyBorder == 0)
        return true;
    return ParallelRows(0, H, options, [&](int32_t y) {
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
           }) == RowsEnd::Done;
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
    // The convolution and its record allocate: without memory for them there is no result.
    try {
        CConvolve convolve;
        CConvolveParams local;
        local.m_vecKernel = kCrosshatchKernel;
        // The strips are the crosshatch's threads: each convolves its own rows on the thread it
        // runs on (a team of threads per strip would start and oversubscribe a pool in every strip).
        local.m_bAllowThreads = 0;
        if (params != nullptr) {
            local.m_pfnProgress = params->m_pfnProgress;
            local.m_pProgressContext = params->m_pProgressContext;
        }
        return convolve.RunInStrips(source, &local);
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
}
