#include "imaging/develop/denoise/NLMLevelPass.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "core/DIB.h"
#include "imaging/filters/framework/FilterRows.h"
#include "platform/ParallelRows.h"

namespace {

template <class T>
struct Depth;

template <>
struct Depth<uint8_t> {
    using Distance = uint16_t;
    static constexpr uint64_t kDistanceMax = 65535;
    static constexpr int32_t kSquareShift = 0;
    static constexpr int32_t kToneShift = 0;
    static constexpr int32_t kMax = 255;
    static constexpr uint16_t kBits = 8;
};

template <>
struct Depth<uint16_t> {
    using Distance = uint32_t;
    static constexpr uint64_t kDistanceMax = 0xFFFFFFFFu;
    static constexpr int32_t kSquareShift = 8;
    static constexpr int32_t kToneShift = 8;
    static constexpr int32_t kMax = 65535;
    static constexpr uint16_t kBits = 16;
};

// Tiles of the pass: every thread takes a tile of own pixels and runs all offsets over it, so
// that what one offset reads and writes (the tile's distances, flags and estimates) stays in the
// thread's cache instead of streaming the whole image's working planes once per offset.
std::atomic<int32_t> g_tileWidth{128};
std::atomic<int32_t> g_tileHeight{64};

// Progress of one pass: positions are fractions of the tiles done, mapped into [start, end]. The
// runner asks at the start and end of the tiles; after a tile of the calling thread the callback
// hears of every further hundredth of the tiles. The final normalisation asks at its start and
// end, at the end of the range.
class PassProgress {
public:
    PassProgress(ProgressCallback callback, void* context, double start, double end)
        : m_callback(callback), m_context(context), m_start(start), m_end(end)
    {
    }

    RowsOptions Options(int32_t chunk) const
    {
        RowsOptions options;
        options.chunk = chunk;
        if (m_callback != nullptr)
            options.progress = RowsProgress(*this);
        return options;
    }
    bool operator()(const RowsReport& r) const
    {
        const double fraction = m_final ? 1.0 : r.total > 0 ? static_cast<double>(r.done) / r.total : 0.0;
        if (r.moment == RowsReport::Moment::Row && (m_final || fraction < m_last + 0.01))
            return true;
        if (r.moment == RowsReport::Moment::Row)
            m_last = fraction;
        const int32_t percent = static_cast<int32_t>((fraction * (m_end - m_start) + m_start) * 100.0);
        return m_callback(m_context, percent, 100) != 0;
    }
    void Final() { m_final = true; }

private:
    ProgressCallback m_callback;
    void* m_context;
    double m_start, m_end;
    mutable double m_last = 0.0;  // the calling thread's alone
    bool m_final = false;
};

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The rectangles one tile works on. Own pixels [x0, x1) x [y0, y1) collect the estimates of their
// accepted pairs; the blocks covering them read acceptance flags q further out on every side, the
// flags read distances r further out in rows, the distances squared differences r further out in
// columns (all clipped to the image). Partners lie up to R rows above and R columns beside the
// own pixels: the tile's estimates cover [ax0, ax1) x [ay0, y1).
struct TileFrame {
    int32_t x0, x1, y0, y1;
    int32_t wx0, wx1, wy0, wy1;
    int32_t dy0, dy1;
    int32_t sx0, sx1;
    int32_t ax0, ax1, ay0;

    TileFrame(int32_t tx, int32_t ty, int32_t tileW, int32_t tileH, int32_t W, int32_t H, int32_t r, int32_t q,
              int32_t R)
    {
        x0 = tx * tileW;
        x1 = std::min(W, x0 + tileW);
        y0 = ty * tileH;
        y1 = std::min(H, y0 + tileH);
        wx0 = std::max(0, x0 - q);
        wx1 = std::min(W, x1 + q);
        wy0 = std::max(0, y0 - q);
        wy1 = std::min(H, y1 + q);
        dy0 = std::max(0, wy0 - r);
        dy1 = std::min(H, wy1 + r);
        sx0 = std::max(0, wx0 - r);
        sx1 = std::min(W, wx1 + r);
        ax0 = std::max(0, x0 - R);
        ax1 = std::min(W, x1 + R);
        ay0 = std::max(0, y0 - R);
    }
    int32_t FlagWidth() const { return wx1 - wx0; }
    int32_t EstimateWidth() const { return ax1 - ax0; }
};

// Working storage of one thread, sized for the largest tile.
template <class Distance>
struct TileScratch {
    std::vector<uint32_t> squares;   // one row of squared differences
    std::vector<Distance> distance;  // distance rows of the tile
    std::vector<uint64_t> column;    // running column sums of the distances
    std::vector<uint8_t> weight;     // acceptance flags of the tile
    std::vector<uint32_t> across;    // block mode: flags summed over the block's rows
    std::vector<uint32_t> covered;   // centres covering each own pixel of a row
    std::vector<uint32_t> sum, count;
};

// The squared differences of n samples against their partners (b[i], or b[0] for all when the
// partner is held at the image's side), shifted right by `shift`.
template <class T, bool HeldPartner>
inline void SquaredDifferences(const T* a, const T* b, int32_t n, int32_t shift, uint32_t* out)
{
#pragma omp simd
    for (int32_t i = 0; i < n; ++i) {
        const int32_t d = static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[HeldPartner ? 0 : i]);
        const uint32_t ad = static_cast<uint32_t>(d < 0 ? -d : d);
        out[i] = (ad * ad) >> shift;
    }
}

// All offsets over one tile, the estimates gathered in the thread's own rectangle and added into
// the image-wide sums at the end. Integer sums (modulo 2^32, as the image-wide ones) do not depend
// on the order they are formed in, so the tiles give the sums of the offset-by-offset walk.
template <class T>
bool RunTile(const TileFrame& f, const std::vector<const T*>& I, int32_t W, int32_t H, int32_t r, int32_t q,
             int32_t centreStep, uint64_t threshold, const std::vector<NLMOffset>& offsets,
             TileScratch<typename Depth<T>::Distance>& s, uint32_t* sum, uint32_t* count, RowsControl& control)
{
    using D = Depth<T>;
    using Distance = typename D::Distance;
    const int32_t FW = f.FlagWidth();
    const int32_t AW = f.EstimateWidth();
    const size_t estimates = static_cast<size_t>(AW) * (f.y1 - f.ay0);
    std::fill(s.sum.begin(), s.sum.begin() + estimates, 0u);
    std::fill(s.count.begin(), s.count.begin() + estimates, 0u);
    uint32_t* sq = s.squares.data();
    uint64_t* cs = s.column.data();
    for (const NLMOffset& o : offsets) {
        if (control.Stopped())
            return false;
        const int32_t dx = o.dx, dy = o.dy;

        // Patch distance along the rows: squared differences summed over [x - r, x + r] clipped
        // to the row.
        for (int32_t y = f.dy0; y < f.dy1; ++y) {
            const T* a = I[y];
            const T* b = I[Clamp(y + dy, 0, H - 1)];
            // Columns whose partner lies left of the image, inside it, right of it.
            const int32_t left = Clamp(-dx, f.sx0, f.sx1);
            const int32_t right = Clamp(W - dx, left, f.sx1);
            SquaredDifferences<T, true>(a + f.sx0, b, left - f.sx0, D::kSquareShift, sq);
            SquaredDifferences<T, false>(a + left, b + left + dx, right - left, D::kSquareShift, sq + (left - f.sx0));
            SquaredDifferences<T, true>(a + right, b + (W - 1), f.sx1 - right, D::kSquareShift, sq + (right - f.sx0));
            uint64_t run = 0;
            for (int32_t x = f.sx0; x <= std::min(f.sx1 - 1, f.wx0 + r); ++x)
                run += sq[x - f.sx0];
            Distance* out = s.distance.data() + static_cast<size_t>(y - f.dy0) * FW;
            for (int32_t x = f.wx0; x < f.wx1; ++x) {
                out[x - f.wx0] = static_cast<Distance>(std::min(run, D::kDistanceMax));
                if (x + r + 1 < f.sx1)
                    run += sq[x + r + 1 - f.sx0];
                if (x - r >= f.sx0)
                    run -= sq[x - r - f.sx0];
            }
        }

        // Acceptance: the row distances summed down each column over [y - r, y + r] clipped to the
        // image, strictly below the threshold; in block mode only the block centres take part.
        std::fill(cs, cs + FW, uint64_t{0});
        for (int32_t y = f.dy0; y <= std::min(f.dy1 - 1, f.wy0 + r); ++y) {
            const Distance* d = s.distance.data() + static_cast<size_t>(y - f.dy0) * FW;
#pragma omp simd
            for (int32_t i = 0; i < FW; ++i)
                cs[i] += d[i];
        }
        for (int32_t y = f.wy0; y < f.wy1; ++y) {
            uint8_t* w = s.weight.data() + static_cast<size_t>(y - f.wy0) * FW;
            if (centreStep == 1) {
#pragma omp simd
                for (int32_t i = 0; i < FW; ++i)
                    w[i] = cs[i] < threshold ? 1 : 0;
            } else {
                const bool centreRow = y % centreStep == 0;
                for (int32_t i = 0; i < FW; ++i)
                    w[i] = cs[i] < threshold && centreRow && (f.wx0 + i) % centreStep == 0 ? 1 : 0;
            }
            if (y + r + 1 < f.dy1) {
                const Distance* d = s.distance.data() + static_cast<size_t>(y + r + 1 - f.dy0) * FW;
#pragma omp simd
                for (int32_t i = 0; i < FW; ++i)
                    cs[i] += d[i];
            }
            if (y - r >= f.dy0) {
                const Distance* d = s.distance.data() + static_cast<size_t>(y - r - f.dy0) * FW;
#pragma omp simd
                for (int32_t i = 0; i < FW; ++i)
                    cs[i] -= d[i];
            }
        }

        // Accumulation. A pixel (u, v) whose partner lies inside the image collects one estimate
        // from every accepted centre whose block covers it (pixel mode: the block is the centre
        // alone), and gives as many to its partner: the count is the box sum of the acceptance
        // flags over [u - q, u + q] x [v - q, v + q] clipped to the image.
        const int32_t u0 = std::max(f.x0, -dx), u1 = std::min(f.x1, W - dx);
        if (u0 >= u1)
            continue;
        const int32_t un = u1 - u0;
        uint32_t* covered = s.covered.data();  // covered[i]: own column u0 + i
        uint32_t* across = s.across.data();    // across[i]: flag column wx0 + i
        for (int32_t v = std::max(f.y0, -dy); v < f.y1; ++v) {
            if (q == 0) {
                const uint8_t* w = s.weight.data() + static_cast<size_t>(v - f.wy0) * FW + (u0 - f.wx0);
#pragma omp simd
                for (int32_t i = 0; i < un; ++i)
                    covered[i] = w[i];
            } else {
                std::fill(across, across + FW, 0u);
                for (int32_t y = std::max(0, v - q); y <= std::min(H - 1, v + q); ++y) {
                    const uint8_t* w = s.weight.data() + static_cast<size_t>(y - f.wy0) * FW;
#pragma omp simd
                    for (int32_t i = 0; i < FW; ++i)
                        across[i] += w[i];
                }
                // Columns away from the image's sides take the whole window [u - q, u + q], the
                // others the window clipped to the image.
                const int32_t in0 = Clamp(q, u0, u1), in1 = Clamp(W - q, in0, u1);
                const auto clipped = [&](int32_t u) {
                    uint32_t c = 0;
                    for (int32_t x = std::max(0, u - q); x <= std::min(W - 1, u + q); ++x)
                        c += across[x - f.wx0];
                    covered[u - u0] = c;
                };
                for (int32_t u = u0; u < in0; ++u)
                    clipped(u);
                const int32_t inner = in1 - in0;
                uint32_t* c = covered + (in0 - u0);
                std::fill(c, c + inner, 0u);
                for (int32_t k = -q; k <= q; ++k) {
                    const uint32_t* a = across + (in0 + k - f.wx0);
#pragma omp simd
                    for (int32_t i = 0; i < inner; ++i)
                        c[i] += a[i];
                }
                for (int32_t u = in1; u < u1; ++u)
                    clipped(u);
            }
            const int32_t pv = v + dy;
            const size_t own = static_cast<size_t>(v - f.ay0) * AW + (u0 - f.ax0);
            const size_t partner = static_cast<size_t>(pv - f.ay0) * AW + (u0 + dx - f.ax0);
            uint32_t* ownSum = s.sum.data() + own;
            uint32_t* ownCount = s.count.data() + own;
            uint32_t* partnerSum = s.sum.data() + partner;
            uint32_t* partnerCount = s.count.data() + partner;
            const T* here = I[v] + u0;
            const T* there = I[pv] + u0 + dx;
            // Own and partner rows may be the same row (dy = 0): two loops, each writing every
            // element once.
#pragma omp simd
            for (int32_t i = 0; i < un; ++i) {
                ownSum[i] += covered[i] * there[i];
                ownCount[i] += covered[i];
            }
#pragma omp simd
            for (int32_t i = 0; i < un; ++i) {
                partnerSum[i] += covered[i] * here[i];
                partnerCount[i] += covered[i];
            }
        }
    }

    for (int32_t y = f.ay0; y < f.y1; ++y) {
        const uint32_t* ts = s.sum.data() + static_cast<size_t>(y - f.ay0) * AW;
        const uint32_t* tc = s.count.data() + static_cast<size_t>(y - f.ay0) * AW;
        uint32_t* gs = sum + static_cast<size_t>(y) * W + f.ax0;
        uint32_t* gc = count + static_cast<size_t>(y) * W + f.ax0;
        for (int32_t i = 0; i < AW; ++i) {
            if (tc[i] == 0 && ts[i] == 0)
                continue;
            std::atomic_ref<uint32_t>(gs[i]).fetch_add(ts[i], std::memory_order_relaxed);
            std::atomic_ref<uint32_t>(gc[i]).fetch_add(tc[i], std::memory_order_relaxed);
        }
    }
    return true;
}

template <class T>
bool LevelPass(const CDIBPtr& image, float h, float detail, float s, int32_t r, int32_t blockMode,
               int32_t centreStep, int32_t toneTableOn, int32_t toneCurve, ProgressCallback callback, void* context,
               double start, double end)
{
    using D = Depth<T>;
    using Distance = typename D::Distance;
    if (image.IsNull() || image->GetBitCount() != D::kBits || r < 0)
        return false;
    auto lock = image->Lock(image);
    std::vector<uint8_t*> rowPointers;
    if (!lock || !CollectRows(*lock, rowPointers))
        return false;
    const int32_t W = image->GetWidth(), H = image->GetHeight();
    if (W <= 0 || H <= 0)
        return true;
    const bool blocks = blockMode != 0 && r > 1;
    const int32_t q = blocks ? r - 1 : 0;
    if (!blocks || centreStep < 1)
        centreStep = 1;

    float tone[256];
    if (toneTableOn != 0)
        FillNLMToneTable(detail, toneCurve, tone);
    const uint64_t threshold = NLMThreshold(h, r, D::kBits == 16);
    const std::vector<NLMOffset> offsets = NLMSearchOffsets(s);
    const int32_t R = static_cast<int32_t>(std::ceil(s > 0.0f ? std::min(s, 4096.0f) : 0.0f));
    const size_t n = static_cast<size_t>(W) * H;

    std::vector<const T*> I(H);
    for (int32_t y = 0; y < H; ++y)
        I[y] = reinterpret_cast<const T*>(rowPointers[y]);
    std::vector<uint32_t> sum(n, 0u), count(n, 0u);

    const int32_t tileW = std::min(W, std::max(1, g_tileWidth.load()));
    const int32_t tileH = std::min(H, std::max(1, g_tileHeight.load()));
    const int32_t tilesX = (W + tileW - 1) / tileW, tilesY = (H + tileH - 1) / tileH;
    PassProgress progress(callback, context, start, end);
    const RowsOptions tileOptions = progress.Options(1);
    PerThreadScratch<TileScratch<Distance>> scratch;
    const auto longest = [](int32_t tile, int32_t extra, int32_t side) {
        return static_cast<size_t>(std::min<int64_t>(side, static_cast<int64_t>(tile) + extra));
    };
    const size_t flagW = longest(tileW, 2 * q, W);
    const size_t flagH = longest(tileH, 2 * q, H);
    const size_t distH = longest(tileH, 2 * (q + r), H);
    const size_t squareW = longest(tileW, 2 * (q + r), W);
    const size_t estimates = longest(tileW, 2 * static_cast<int64_t>(R), W) * longest(tileH, R, H);
    if (!scratch.Make(tileOptions, [&] {
            TileScratch<Distance> t;
            t.squares.resize(squareW);
            t.distance.resize(distH * flagW);
            t.column.resize(flagW);
            t.weight.resize(flagH * flagW);
            t.across.resize(flagW);
            t.covered.resize(static_cast<size_t>(tileW));
            t.sum.resize(estimates);
            t.count.resize(estimates);
            return t;
        }))
        return false;
    if (ParallelRows(0, tilesX * tilesY, tileOptions, [&](int32_t tile, int32_t thread, RowsControl& control) {
            const TileFrame frame(tile % tilesX, tile / tilesX, tileW, tileH, W, H, r, q, R);
            RunTile<T>(frame, I, W, H, r, q, centreStep, threshold, offsets, scratch[thread], sum.data(),
                       count.data(), control);
        }) != RowsEnd::Done)
        return false;

    // Each pixel toward the rounded mean of its estimates and itself.
    progress.Final();
    return ParallelRows(0, H, progress.Options(0), [&](int32_t y) {
        T* row = reinterpret_cast<T*>(rowPointers[y]);
        const uint32_t* sy = sum.data() + static_cast<size_t>(y) * W;
        const uint32_t* cy = count.data() + static_cast<size_t>(y) * W;
        for (int32_t x = 0; x < W; ++x) {
            const uint32_t v = row[x];
            const uint32_t m = (sy[x] + v + (cy[x] + 1) / 2) / (cy[x] + 1);
            const float f = toneTableOn != 0 ? tone[(m >> D::kToneShift) & 255] : detail;
            int32_t out;
            if (f != 1.0f) {
                float move = static_cast<float>(static_cast<int32_t>(m) - static_cast<int32_t>(v)) * f + 0.5f;
                // Far outside the sample range the limit below decides; keeps the conversion defined.
                if (!(move == move))
                    move = 0.0f;
                move = std::max(-131072.0f, std::min(131072.0f, move));
                out = static_cast<int32_t>(v) + static_cast<int32_t>(move);
            } else {
                out = static_cast<int32_t>(m);
            }
            row[x] = static_cast<T>(Clamp(out, 0, D::kMax));
        }
    }) == RowsEnd::Done;
}

template <class T>
bool GuardedLevelPass(const CDIBPtr& image, float h, float detail, float s, int32_t r, int32_t blockMode,
                      int32_t centreStep, int32_t toneTableOn, int32_t toneCurve, ProgressCallback callback,
                      void* context, double start, double end)
{
    try {
        return LevelPass<T>(image, h, detail, s, r, blockMode, centreStep, toneTableOn, toneCurve, callback, context,
                            start, end);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

std::vector<NLMOffset> NLMSearchOffsets(float s)
{
    std::vector<NLMOffset> offsets;
    if (!(s > 0.0f))
        return offsets;
    const int32_t R = static_cast<int32_t>(std::ceil(std::min(s, 4096.0f)));
    for (int32_t dy = -R; dy <= 0; ++dy)
        for (int32_t dx = -R; dx <= R; ++dx) {
            if (dy == 0 && dx >= 0)
                continue;
            const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy));
            if (length <= s)
                offsets.push_back(NLMOffset{dx, dy});
        }
    return offsets;
}

void FillNLMToneTable(float detail, int32_t toneCurve, float table[256])
{
    for (int32_t i = 0; i < 256; ++i) {
        float factor;
        if (toneCurve == 0) {
            const float i3 = static_cast<float>(i) * static_cast<float>(i) * static_cast<float>(i);
            factor = 1.5f - 5.4277777e-8f * i3;
        } else {
            const float d = std::fabs(static_cast<float>(i) - 127.5f) / 127.5f;
            factor = 1.5f - 0.9f * (d * d * d);
        }
        table[i] = std::min(factor * detail, 1.0f);
    }
}

uint32_t NLMThreshold(float h, int32_t r, bool sixteenBit)
{
    const float K = sixteenBit ? 524280.0f : 2040.0f;
    const float side = static_cast<float>(2 * r + 1);
    const float t = h * K * (side * side) + 0.5f;
    if (!(t > 0.0f))
        return 0;
    if (t >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(t);
}

void SetNLMTileSizeForTesting(int32_t width, int32_t height)
{
    g_tileWidth.store(width > 0 ? width : 128);
    g_tileHeight.store(height > 0 ? height : 64);
}

bool NLMLevelPass8(const CDIBPtr& image, float h, float detail, float s, int32_t r, int32_t blockMode,
                   int32_t centreStep, int32_t toneTableOn, int32_t toneCurve, ProgressCallback callback,
                   void* context, double start, double end)
{
    return GuardedLevelPass<uint8_t>(image, h, detail, s, r, blockMode, centreStep, toneTableOn, toneCurve, callback,
                                     context, start, end);
}

bool NLMLevelPass16(const CDIBPtr& image, float h, float detail, float s, int32_t r, int32_t blockMode,
                    int32_t centreStep, int32_t toneTableOn, int32_t toneCurve, ProgressCallback callback,
                    void* context, double start, double end)
{
    return GuardedLevelPass<uint16_t>(image, h, detail, s, r, blockMode, centreStep, toneTableOn, toneCurve, callback,
                                      context, start, end);
}
