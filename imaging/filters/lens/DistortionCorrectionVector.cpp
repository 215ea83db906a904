// The AVX2 members of the distortion correction's rows (DistortionCorrectionRows.h).
//
// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/filters/lens/DistortionCorrectionRows.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/filters/sample/PixelSamplerLanes.h"
#include "imaging/filters/sample/PixelSamplers.h"

namespace lensrows {

namespace {

// Ratio lane by lane: T[i] / rho with i = floor(float(N rho)) held to 0 .. N, 1 where rho is 0;
// ok is set where the entry has a non-negative root (and where rho is 0), and the ratio is 1 where
// it is not, as Ratio leaves it.
inline __m256d RatioLanes(const Run& r, __m256d rho, __m256d& ok)
{
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m256d atCentre = _mm256_cmp_pd(rho, zero, _CMP_EQ_OQ);
    const __m128 scaled = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_set1_pd(static_cast<double>(r.N)), rho));
    __m128i index = _mm_cvttps_epi32(_mm_floor_ps(scaled));
    index = _mm_max_epi32(_mm_min_epi32(index, _mm_set1_epi32(r.N)), _mm_setzero_si128());
    // Four scalar loads: a gather of four floats is slower on the CPUs this runs on.
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const float* table = r.table.data();
    const __m256d entry = _mm256_cvtps_pd(_mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]]));
    ok = _mm256_or_pd(_mm256_cmp_pd(entry, zero, _CMP_GE_OQ), atCentre);
    const __m256d ratio = _mm256_div_pd(entry, _mm256_blendv_pd(rho, one, atCentre));
    return _mm256_blendv_pd(one, ratio, _mm256_andnot_pd(atCentre, ok));
}

// The ratios of pixels x0 .. x0 + count - 1 (rounded up to a multiple of four) of a row of Y² YY,
// in two passes over blocks of 64 so that the square roots and divisions of successive groups
// overlap: the three radii first, then the table entries and their divisions.
void RatioRunAvx2(const Run& r, double YY, int32_t x0, int32_t count, RowRatios& out)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d left = _mm256_set1_pd(static_cast<double>(r.left)), cx = _mm256_set1_pd(r.cx);
    const __m256d q = _mm256_set1_pd(r.q), D = _mm256_set1_pd(r.D);
    const __m256d fR = _mm256_set1_pd(r.fR), fB = _mm256_set1_pd(r.fB);
    const __m256d YYv = _mm256_set1_pd(YY);
    const __m256d steps = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    constexpr int32_t kBlock = 64;
    alignas(32) double g1s[kBlock], r1s[kBlock], b1s[kBlock];
    for (int32_t b0 = 0; b0 < count; b0 += kBlock) {
        const int32_t n = std::min(kBlock, count - b0);
        for (int32_t k = 0; k < n; k += 4) {
            const __m256d x = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(x0 + b0 + k)), steps);
            const __m256d X = _mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(left, x), cx), q);
            const __m256d rho = _mm256_div_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(X, X), YYv)), D);
            const __m256d g1 = _mm256_min_pd(one, rho);
            __m256d r1 = _mm256_mul_pd(rho, fR), b1 = _mm256_mul_pd(rho, fB);
            r1 = _mm256_blendv_pd(r1, g1, _mm256_cmp_pd(r1, one, _CMP_GT_OQ));
            b1 = _mm256_blendv_pd(b1, g1, _mm256_cmp_pd(b1, one, _CMP_GT_OQ));
            _mm256_store_pd(g1s + k, g1);
            _mm256_store_pd(r1s + k, r1);
            _mm256_store_pd(b1s + k, b1);
        }
        for (int32_t k = 0; k < n; k += 4) {
            __m256d okG, okR, okB;
            const __m256d ratioG = RatioLanes(r, _mm256_load_pd(g1s + k), okG);
            __m256d ratioR = RatioLanes(r, _mm256_load_pd(r1s + k), okR);
            __m256d ratioB = RatioLanes(r, _mm256_load_pd(b1s + k), okB);
            // MapPixel stops at the first channel without a root: the later ratios stay 1 (the
            // positions still count where smooth bicubic edges sample outside pixels).
            ratioR = _mm256_blendv_pd(one, ratioR, okG);
            ratioB = _mm256_blendv_pd(one, ratioB, _mm256_and_pd(okG, okR));
            const __m256d noRoot =
                _mm256_xor_pd(_mm256_and_pd(_mm256_and_pd(okG, okR), okB), _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
            const size_t at = static_cast<size_t>(x0 + b0 + k);
            _mm256_storeu_pd(out.g.data() + at, ratioG);
            _mm256_storeu_pd(out.r.data() + at, ratioR);
            _mm256_storeu_pd(out.b.data() + at, ratioB);
            _mm256_storeu_pd(reinterpret_cast<double*>(out.noRoot.data() + at), noRoot);
        }
    }
}

}  // namespace

void RadialRatiosAvx2(const Run& r, const RatioPlan& plan, int32_t y, RowRatios& held)
{
    const double Y = RowY(r, y);
    const double YY = Y * Y;
    if (held.held && held.heldYY == YY)
        return;
    for (const auto& run : plan.computed)
        RatioRunAvx2(r, YY, run.first, run.second - run.first, held);
    // After every computed run: a run's last group may have written past its end. The pixels
    // copied from are all computed ones (each lies before its mirror).
    double* const planes[4] = {held.g.data(), held.r.data(), held.b.data(),
                               reinterpret_cast<double*>(held.noRoot.data())};
    // The pixels of the mirrored groups are left out: they read the pixels they mirror.
    const auto copyPart = [&](const RatioPlan::Mirror& copy, int32_t i, int32_t end) {
        for (double* plane : planes) {
            int32_t j = i;
            for (; j + 4 <= end; j += 4) {
                const __m256d from = _mm256_loadu_pd(plane + copy.from - j - 3);
                _mm256_storeu_pd(plane + copy.to + j, _mm256_permute4x64_pd(from, 0x1B));
            }
            for (; j < end; ++j)
                std::memcpy(plane + copy.to + j, plane + copy.from - j, sizeof(double));
        }
    };
    for (const RatioPlan::Mirror& copy : plan.copied) {
        if (copy.to + copy.from == held.mirrorSum && copy.to <= held.mirroredBegin &&
            held.mirroredEnd <= copy.to + copy.count && held.mirroredEnd > held.mirroredBegin) {
            copyPart(copy, 0, held.mirroredBegin - copy.to);
            copyPart(copy, held.mirroredEnd - copy.to, copy.count);
        } else {
            copyPart(copy, 0, copy.count);
        }
    }
    held.heldYY = YY;
    held.held = true;
}

void InsideBitsAvx2(const Run& r, const PositionChunk& chunk, int32_t count, uint64_t& inside, uint64_t& rest)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d W = _mm256_set1_pd(static_cast<double>(r.W)), H = _mm256_set1_pd(static_cast<double>(r.H));
    uint64_t in = 0, notOutside = 0;
    for (int32_t k = 0; k < count; k += 4) {
        const __m256d gx = _mm256_load_pd(chunk.gx + k), gy = _mm256_load_pd(chunk.gy + k);
        // Ordered compares: a not-a-number position is not inside.
        const __m256d x = _mm256_and_pd(_mm256_cmp_pd(gx, zero, _CMP_GE_OQ), _mm256_cmp_pd(gx, W, _CMP_LT_OQ));
        const __m256d y = _mm256_and_pd(_mm256_cmp_pd(gy, zero, _CMP_GE_OQ), _mm256_cmp_pd(gy, H, _CMP_LT_OQ));
        in |= static_cast<uint64_t>(_mm256_movemask_pd(_mm256_and_pd(x, y))) << k;
        int32_t flags;
        std::memcpy(&flags, chunk.outside + k, 4);
        notOutside |= static_cast<uint64_t>(
                          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_cvtsi32_si128(flags), _mm_setzero_si128())) & 15)
                      << k;
    }
    const uint64_t all = count >= 64 ? ~0ull : (1ull << count) - 1;
    inside = in & notOutside & all;
    rest = ~in & notOutside & all;
}

namespace {

// Selectors that take channel c of sixteen pixels of N bytes (from N loads of 16 bytes, load v
// the v-th) into one vector: selector [c][v] moves the bytes of load v to their pixels' places.
template <int N>
struct PlaneSelectors {
    alignas(16) int8_t bytes[3][4][16];
};

template <int N>
constexpr PlaneSelectors<N> MakePlaneSelectors()
{
    PlaneSelectors<N> table{};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 4; ++v)
            for (int j = 0; j < 16; ++j) {
                const int from = N * j + c - 16 * v;
                table.bytes[c][v][j] = static_cast<int8_t>(v < N && from >= 0 && from < 16 ? from : -128);
            }
    return table;
}

template <int N>
constexpr PlaneSelectors<N> kPlaneSelectors = MakePlaneSelectors<N>();

// Channel c of sixteen pixels of N bytes at p.
template <int N>
inline __m128i Plane(const uint8_t* p, int c)
{
    __m128i plane = _mm_setzero_si128();
    for (int v = 0; v < N; ++v) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * v));
        const __m128i select = _mm_load_si128(reinterpret_cast<const __m128i*>(kPlaneSelectors<N>.bytes[c][v]));
        plane = _mm_or_si128(plane, _mm_shuffle_epi8(bytes, select));
    }
    return plane;
}

// HueSixth of sixteen pixels as lanes of all ones or zeros, one per sixth, folded with the run's
// flags into the pixels that may change.
inline uint32_t SixteenMayChange(__m128i B, __m128i G, __m128i R, const __m128i* flags)
{
    const __m128i high = _mm_max_epu8(R, _mm_max_epu8(G, B)), low = _mm_min_epu8(R, _mm_min_epu8(G, B));
    const __m128i grey = _mm_cmpeq_epi8(high, low);
    const __m128i redHigh = _mm_cmpeq_epi8(high, R);
    const __m128i greenHigh = _mm_andnot_si128(redHigh, _mm_cmpeq_epi8(high, G));
    const __m128i blueHigh = _mm_andnot_si128(_mm_or_si128(redHigh, greenHigh), _mm_set1_epi8(-1));
    const __m128i greenLow = _mm_cmpeq_epi8(G, low), blueLow = _mm_cmpeq_epi8(B, low), redLow = _mm_cmpeq_epi8(R, low);
    __m128i may = _mm_and_si128(_mm_andnot_si128(greenLow, redHigh), flags[0]);
    may = _mm_or_si128(may, _mm_and_si128(_mm_and_si128(greenHigh, blueLow), flags[1]));
    may = _mm_or_si128(may, _mm_and_si128(_mm_andnot_si128(blueLow, greenHigh), flags[2]));
    may = _mm_or_si128(may, _mm_and_si128(_mm_and_si128(blueHigh, redLow), flags[3]));
    may = _mm_or_si128(may, _mm_and_si128(_mm_andnot_si128(redLow, blueHigh), flags[4]));
    may = _mm_or_si128(may, _mm_and_si128(_mm_and_si128(redHigh, greenLow), flags[5]));
    may = _mm_or_si128(_mm_andnot_si128(grey, may), _mm_and_si128(grey, flags[6]));
    return static_cast<uint32_t>(_mm_movemask_epi8(may));
}

}  // namespace

uint64_t SixthBitsAvx2(const Run& r, const uint8_t* dest, int32_t count)
{
    __m128i flags[7];
    for (int s = 0; s < 7; ++s)
        flags[s] = _mm_set1_epi8(r.sixthMayChange[s] != 0 ? -1 : 0);
    const int32_t bytes = r.bits / 8;
    uint64_t bits = 0;
    int32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const uint8_t* p = dest + static_cast<size_t>(k) * bytes;
        const uint32_t may = bytes == 3 ? SixteenMayChange(Plane<3>(p, 0), Plane<3>(p, 1), Plane<3>(p, 2), flags)
                                        : SixteenMayChange(Plane<4>(p, 0), Plane<4>(p, 1), Plane<4>(p, 2), flags);
        bits |= static_cast<uint64_t>(may) << k;
    }
    // The last pixels one by one: sixteen at a time would read past the row.
    for (; k < count; ++k) {
        const uint8_t* px = dest + static_cast<size_t>(k) * bytes;
        bits |= static_cast<uint64_t>(r.sixthMayChange[HueSixth(px[2], px[1], px[0])] != 0 ? 1 : 0) << k;
    }
    return bits;
}

int32_t DefringeSaturationsAvx2(const Run& r, const int32_t* mask, float* hue, float* sat, float* light, int32_t* at,
                                int32_t n)
{
    const __m256d h0 = _mm256_set1_pd(r.h0), scale = _mm256_set1_pd(128.0);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 strength = _mm_set1_ps(r.strength), step = _mm_set1_ps(0.00390625f), least = _mm_set1_ps(0.1f);
    const __m128i none = _mm_setzero_si128(), past = _mm_set1_epi32(256);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; i += 4) {
        const __m128 h = _mm_load_ps(hue + i);
        // 128 - |hue - h0| 128 in double, truncated; grey pixels (hue -1) and distances above 1
        // give indices outside the table.
        const __m256d distance = _mm256_and_pd(_mm256_sub_pd(_mm256_cvtps_pd(h), h0), magnitude);
        const __m128i index = _mm256_cvttpd_epi32(_mm256_sub_pd(scale, _mm256_mul_pd(distance, scale)));
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask + i));
        const __m128i valid = _mm_andnot_si128(_mm_cmpeq_epi32(m, none),
                                               _mm_and_si128(_mm_cmpgt_epi32(index, _mm_set1_epi32(-1)),
                                                             _mm_cmplt_epi32(index, past)));
        alignas(16) int32_t entry[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(entry), _mm_and_si128(index, valid));
        const float* weights = r.weights;
        const __m128 w = _mm_setr_ps(weights[entry[0]], weights[entry[1]], weights[entry[2]], weights[entry[3]]);
        // Weights up to 0.1 count as none.
        const __m128 changes = _mm_and_ps(_mm_castsi128_ps(valid), _mm_cmp_ps(w, least, _CMP_NLE_UQ));
        const __m128 product = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(m), w), strength), step);
        const __m128 v = _mm_mul_ps(_mm_sub_ps(one, product), _mm_load_ps(sat + i));
        // Held to [0, 1] as std::clamp holds it (a negative zero stays).
        alignas(16) float s[4];
        _mm_store_ps(s, _mm_min_ps(one, _mm_max_ps(zero, v)));
        const int bits = _mm_movemask_ps(changes);
        for (int lane = 0; lane < 4; ++lane) {
            // Written in any case, kept only where the pixel changes; kept never passes i + lane.
            const int32_t from = i + lane;
            const float hueHere = hue[from], lightHere = light[from];
            const int32_t atHere = at[from];
            hue[kept] = hueHere;
            sat[kept] = s[lane];
            light[kept] = lightHere;
            at[kept] = atHere;
            kept += (bits >> lane) & 1;
        }
    }
    return kept;
}

namespace {

// The channel positions of one row's pixels without a lens modifier, four at a time, with the
// operations of MapPixel in its order: the row's constants, then Group for pixels x .. x + 3 and
// Store to put a group into a chunk with the outside rules.
class RadialLanes {
public:
    RadialLanes(const Run& r, const RowRatios* ratios, int32_t y)
        : m_r(r), m_ratios(ratios), m_zero(_mm256_setzero_pd()), m_one(_mm256_set1_pd(1.0)),
          m_left(_mm256_set1_pd(static_cast<double>(r.left))), m_cx(_mm256_set1_pd(r.cx)), m_q(_mm256_set1_pd(r.q)),
          m_fR(_mm256_set1_pd(r.fR)), m_fB(_mm256_set1_pd(r.fB)), m_cxS(_mm256_set1_pd(r.cxS)),
          m_cyS(_mm256_set1_pd(r.cyS)), m_W(_mm256_set1_pd(static_cast<double>(r.W))),
          m_H(_mm256_set1_pd(static_cast<double>(r.H))), m_Y(_mm256_set1_pd(RowY(r, y))),
          m_ownY(_mm256_set1_pd(static_cast<double>(y))), m_steps(_mm256_setr_pd(0.0, 1.0, 2.0, 3.0))
    {
    }

    struct Group {
        __m256d x, gx, gy, rx, ry, bx, by;
        // All ones where the pixel is outside for want of a root.
        __m256d noRoot;
    };

    // The ratios of pixels x .. x + 3 (ones without the model) and where they have no root.
    struct Ratios {
        __m256d g, r, b;
        // All ones where the pixel is outside for want of a root.
        __m256d noRoot;
    };

    Ratios RatiosAt(int32_t x) const
    {
        Ratios q{m_one, m_one, m_one, m_zero};
        if (m_ratios != nullptr && x >= m_ratios->mirroredBegin && x < m_ratios->mirroredEnd) {
            // Pixels x .. x + 3 take the ratios of pixels S - x .. S - x - 3, in reverse order.
            const size_t at = static_cast<size_t>(m_ratios->mirrorSum - x - 3);
            q.g = _mm256_permute4x64_pd(_mm256_loadu_pd(m_ratios->g.data() + at), 0x1B);
            q.r = _mm256_permute4x64_pd(_mm256_loadu_pd(m_ratios->r.data() + at), 0x1B);
            q.b = _mm256_permute4x64_pd(_mm256_loadu_pd(m_ratios->b.data() + at), 0x1B);
            q.noRoot = _mm256_permute4x64_pd(
                _mm256_loadu_pd(reinterpret_cast<const double*>(m_ratios->noRoot.data() + at)), 0x1B);
        } else if (m_ratios != nullptr) {
            const size_t at = static_cast<size_t>(x);
            q.g = _mm256_loadu_pd(m_ratios->g.data() + at);
            q.r = _mm256_loadu_pd(m_ratios->r.data() + at);
            q.b = _mm256_loadu_pd(m_ratios->b.data() + at);
            q.noRoot = _mm256_loadu_pd(reinterpret_cast<const double*>(m_ratios->noRoot.data() + at));
        }
        return q;
    }

    // The pixels' own x (g.x) and their channels' x positions from their ratios; they do not
    // depend on the row.
    void Columns(int32_t x, const Ratios& q, Group& g) const
    {
        g.x = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(x)), m_steps);
        const __m256d X = _mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(m_left, g.x), m_cx), m_q);
        // A ratio of 1 multiplies exactly, so the lanes without a model give X + cxS and fR X + cxS.
        g.gx = _mm256_add_pd(_mm256_mul_pd(q.g, X), m_cxS);
        g.rx = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(m_fR, X), q.r), m_cxS);
        g.bx = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(m_fB, X), q.b), m_cxS);
    }

    // The channels' y positions in this row from the pixels' ratios.
    void Rows(const Ratios& q, Group& g) const
    {
        g.gy = _mm256_add_pd(_mm256_mul_pd(q.g, m_Y), m_cyS);
        g.ry = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(m_fR, m_Y), q.r), m_cyS);
        g.by = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(m_fB, m_Y), q.b), m_cyS);
    }

    Group At(int32_t x) const
    {
        Group g;
        const Ratios q = RatiosAt(x);
        g.noRoot = q.noRoot;
        Columns(x, q, g);
        Rows(q, g);
        return g;
    }

    // Group g as entries k .. k + 3 of out: outside pixels flagged, or with keep-unmapped moved to
    // their own coordinates.
    void Store(Group g, PositionChunk& out, int32_t k) const
    {
        const auto outside = [&](__m256d v, __m256d size) {
            // Unordered compares: a NaN lane is outside, as in MapPixel.
            return _mm256_or_pd(_mm256_cmp_pd(v, m_zero, _CMP_NGE_UQ), _mm256_cmp_pd(v, size, _CMP_NLT_UQ));
        };
        const __m256d outX =
            _mm256_or_pd(g.noRoot, _mm256_or_pd(outside(g.gx, m_W), _mm256_or_pd(outside(g.rx, m_W), outside(g.bx, m_W))));
        const __m256d outY =
            _mm256_or_pd(g.noRoot, _mm256_or_pd(outside(g.gy, m_H), _mm256_or_pd(outside(g.ry, m_H), outside(g.by, m_H))));
        int outsideBits = 0;
        if (m_r.keepUnmapped) {
            g.gx = _mm256_blendv_pd(g.gx, g.x, outX);
            g.rx = _mm256_blendv_pd(g.rx, g.x, outX);
            g.bx = _mm256_blendv_pd(g.bx, g.x, outX);
            g.gy = _mm256_blendv_pd(g.gy, m_ownY, outY);
            g.ry = _mm256_blendv_pd(g.ry, m_ownY, outY);
            g.by = _mm256_blendv_pd(g.by, m_ownY, outY);
        } else {
            outsideBits = _mm256_movemask_pd(_mm256_or_pd(outX, outY));
        }
        _mm256_store_pd(out.gx + k, g.gx);
        _mm256_store_pd(out.gy + k, g.gy);
        _mm256_store_pd(out.rx + k, g.rx);
        _mm256_store_pd(out.ry + k, g.ry);
        _mm256_store_pd(out.bx + k, g.bx);
        _mm256_store_pd(out.by + k, g.by);
        for (int lane = 0; lane < 4; ++lane)
            out.outside[k + lane] = static_cast<uint8_t>((outsideBits >> lane) & 1);
    }

private:
    const Run& m_r;
    const RowRatios* m_ratios;
    const __m256d m_zero, m_one, m_left, m_cx, m_q, m_fR, m_fB, m_cxS, m_cyS, m_W, m_H, m_Y, m_ownY, m_steps;
};

}  // namespace

void MapRadialPositionsAvx2(const Run& r, const RowRatios* ratios, int32_t x0, int32_t y, int32_t count,
                            PositionChunk& out)
{
    const RadialLanes lanes(r, ratios, y);
    for (int32_t k = 0; k < count; k += 4)
        lanes.Store(lanes.At(x0 + k), out, k);
}

namespace {

// The groups of a chunk that did not sample at once (bit j for pixels 4j .. 4j + 3), from their
// positions in the chunk through the row members and the outside rules.
template <int N>
void SampleRestOfChunk8(const Run& r, const PositionChunk& chunk, uint32_t rest, int32_t count, uint8_t* dest)
{
    for (; rest != 0; rest &= rest - 1) {
        const int32_t k = 4 * __builtin_ctz(rest), n = std::min(4, count - k);
        uint8_t* first = dest + static_cast<size_t>(k) * N;
        if (N == 3)
            InterpolateBilinearPerChannelRow24Avx2(r.rows.data(), first, r.W, r.H, chunk.rx + k, chunk.ry + k,
                                                   chunk.bx + k, chunk.by + k, chunk.gx + k, chunk.gy + k, n);
        else
            InterpolateBilinearPerChannelRow32Avx2(r.rows.data(), first, r.W, r.H, chunk.rx + k, chunk.ry + k,
                                                   chunk.bx + k, chunk.by + k, chunk.gx + k, chunk.gy + k, n);
        for (int32_t i = k; i < k + n; ++i)
            if (chunk.outside[i] != 0)
                WriteBackground(r, dest + static_cast<size_t>(i) * N);
    }
}

// Group k of a chunk with all its positions at once: sampled straight away when interior
// (SampleInteriorGroup), else stored into the chunk for SampleRestOfChunk8 (bit set in rest).
template <int N>
[[gnu::always_inline]] inline void SampleGroup8(const Run& r, const RadialLanes& lanes, int32_t x0, int32_t k,
                                                int32_t count, PositionChunk& chunk, uint8_t* dest, uint32_t& rest)
{
    const RadialLanes::Group g = lanes.At(x0 + k);
    if (k + 4 <= count && _mm256_movemask_pd(g.noRoot) == 0) {
        // The positions of the pixel's bytes: blue, green, red (and alpha with green).
        const __m256d xs[4] = {g.bx, g.gx, g.rx, g.gx}, ys[4] = {g.by, g.gy, g.ry, g.gy};
        // Interior groups have no pixel outside the source. The rows round toward minus infinity.
        if (samplerlanes::SampleInteriorGroup<N, true>(r.rows.data(), r.W, r.H, xs, ys,
                                                       dest + static_cast<size_t>(k) * N))
            return;
    }
    lanes.Store(g, chunk, k);
    rest |= 1u << (k / 4);
}

}  // namespace

void SampleRadialBilinearChunk32Avx2(const Run& r, const RowRatios* ratios, int32_t x0, int32_t y, int32_t count,
                                     PositionChunk& chunk, uint8_t* dest)
{
    const RadialLanes lanes(r, ratios, y);
    uint32_t rest = 0;
    for (int32_t k = 0; k < count; k += 4)
        SampleGroup8<4>(r, lanes, x0, k, count, chunk, dest, rest);
    SampleRestOfChunk8<4>(r, chunk, rest, count, dest);
}

namespace {

// What the bilinear samples of a chunk's 24-bit groups take from their columns alone: the x
// positions depend on the ratios and X, not on the row, so rows of equal Y² (which hold the same
// ratios) share them. Channel c in the pixel's byte order (blue, green, red).
struct SharedColumns24 {
    alignas(32) double ratio[3][kChunk];
    alignas(32) double fx[3][kChunk];
    __m128i select[kChunk / 4][3];
    int32_t at[kChunk / 4][3];
    // Bit j: group j (pixels 4j .. 4j + 3) is whole, every pixel has a root and the channels' x
    // positions are interior with their taps in one window (samplerlanes::WindowColumns24Of3).
    uint32_t interior;
};

void ShareColumns24(const Run& r, const RadialLanes& lanes, int32_t x0, int32_t count, SharedColumns24& s)
{
    s.interior = 0;
    for (int32_t k = 0; k + 4 <= count; k += 4) {
        const RadialLanes::Ratios q = lanes.RatiosAt(x0 + k);
        RadialLanes::Group g;
        lanes.Columns(x0 + k, q, g);
        const __m256d xs[3] = {g.bx, g.gx, g.rx}, ratios[3] = {q.b, q.g, q.r};
        // A pixel without a root has its noRoot lane's sign bit set. Positions below 0 have whole
        // parts below 0 (refused with the windows), and -0 samples as 0 does.
        const int signs = _mm256_movemask_pd(q.noRoot);
        __m128i ix[3];
#pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) {
            ix[c] = _mm256_cvtpd_epi32(xs[c]);
            _mm256_store_pd(s.ratio[c] + k, ratios[c]);
            // The whole part by rounding in the current mode, as the conversion to ix rounds.
            _mm256_store_pd(s.fx[c] + k, _mm256_sub_pd(xs[c], _mm256_round_pd(xs[c], _MM_FROUND_CUR_DIRECTION)));
        }
        // The windows lie inside the rows only where every lane's taps do.
        const int32_t j = k / 4;
        if (samplerlanes::WindowColumns24Of3(r.W, ix, s.at[j], s.select[j]) && signs == 0)
            s.interior |= 1u << j;
    }
}

// Pixels x0 .. x0 + count - 1 of one 24-bit row from the chunk's shared columns: groups whose y
// positions are interior too, with each channel's taps in its row and the next or one row lower,
// sample at once; the others one group at a time with all their positions (SampleGroup8).
void SampleSharedRow24(const Run& r, const RadialLanes& lanes, const SharedColumns24& s, int32_t x0, int32_t count,
                       PositionChunk& chunk, uint8_t* dest)
{
    const int32_t lastY = r.H - 2;
    const __m128i limitY = _mm_set1_epi32(lastY);
    uint32_t rest = 0;
    for (int32_t k = 0; k < count; k += 4) {
        const int32_t j = k / 4;
        if ((s.interior >> j & 1) != 0 && lastY >= 0) {
            RadialLanes::Ratios q;
            q.b = _mm256_load_pd(s.ratio[0] + k);
            q.g = _mm256_load_pd(s.ratio[1] + k);
            q.r = _mm256_load_pd(s.ratio[2] + k);
            RadialLanes::Group g;
            lanes.Rows(q, g);
            const __m256d ys[3] = {g.by, g.gy, g.ry};
            // No test of the sign bits: a position below 0 has a whole part below 0, and -0 samples
            // as 0 does (its fraction is a zero too, whose sign no weighted sum keeps).
            {
                __m128i iy[3];
                __m256d fx[3], fy[3];
#pragma GCC unroll 4
                for (int c = 0; c < 3; ++c) {
                    iy[c] = _mm256_cvtpd_epi32(ys[c]);
                    fx[c] = _mm256_load_pd(s.fx[c] + k);
                    fy[c] = _mm256_sub_pd(ys[c], _mm256_round_pd(ys[c], _MM_FROUND_CUR_DIRECTION));
                }
                // Unsigned, as for the columns.
                const __m128i highest = _mm_max_epu32(limitY, _mm_max_epu32(iy[0], _mm_max_epu32(iy[1], iy[2])));
                __m128i whole[3];
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(highest, limitY)) == 0xFFFF &&
                    samplerlanes::WindowRows24Of3<true>(r.rows.data(), s.at[j], s.select[j], iy, fx, fy, whole)) {
                    samplerlanes::StorePixels<3>(whole, dest + static_cast<size_t>(k) * 3);
                    continue;
                }
            }
        }
        SampleGroup8<3>(r, lanes, x0, k, count, chunk, dest, rest);
    }
    SampleRestOfChunk8<3>(r, chunk, rest, count, dest);
}

}  // namespace

void SampleRadialBilinearRows24Avx2(const Run& r, const RowRatios* ratios, int32_t y, int32_t other,
                                    PositionChunk& chunk, uint8_t* dest, uint8_t* otherDest)
{
    const RadialLanes lanes(r, ratios, y), otherLanes(r, ratios, other >= 0 ? other : y);
    SharedColumns24 shared;
    for (int32_t x0 = 0; x0 < r.W; x0 += kChunk) {
        const int32_t count = std::min(kChunk, r.W - x0);
        ShareColumns24(r, lanes, x0, count, shared);
        SampleSharedRow24(r, lanes, shared, x0, count, chunk, dest + static_cast<size_t>(x0) * 3);
        if (other >= 0)
            SampleSharedRow24(r, otherLanes, shared, x0, count, chunk, otherDest + static_cast<size_t>(x0) * 3);
    }
}

}  // namespace lensrows
