#include "imaging/develop/denoise/NLMLevelPass.h"

#include <omp.h>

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

// Progress of one pass: positions are fractions of the offsets done, mapped into [start, end].
class PassProgress {
public:
    PassProgress(ProgressCallback callback, void* context, double start, double end, size_t offsets)
        : m_callback(callback), m_context(context), m_start(start), m_end(end),
          m_offsets(static_cast<double>(offsets > 0 ? offsets : 1))
    {
    }

    // The row runner's options of a step: its progress, when there is a callback.
    RowsOptions Options() const
    {
        RowsOptions options;
        if (m_callback != nullptr)
            options.progress = RowsProgress(*this);
        return options;
    }
    // The runner's question, on the calling thread: at a step's start and end the pass's share so
    // far, inside it every further hundredth of the whole pass as chunk 0 finishes its rows.
    bool operator()(const RowsReport& r) const
    {
        const int32_t rows = m_chunk0Rows.load(std::memory_order_relaxed);
        const double within = rows > 0 ? static_cast<double>(m_chunk0Finished.load(std::memory_order_relaxed)) / rows : 0.0;
        const double fraction = (m_done + within) / m_offsets;
        if (r.moment == RowsReport::Moment::Row && fraction < m_last + 0.01)
            return true;
        if (r.moment == RowsReport::Moment::Row)
            m_last = fraction;
        const int32_t percent = static_cast<int32_t>((fraction * (m_end - m_start) + m_start) * 100.0);
        return m_callback(m_context, percent, 100) != 0;
    }
    // Before a step: chunk 0 has finished none of its rows.
    void StepStarts()
    {
        m_chunk0Finished.store(0);
        m_chunk0Rows.store(0);
    }
    // Inside a step, from chunk 0 only.
    void InChunk0(int32_t finished, int32_t rows, RowsControl& control)
    {
        m_chunk0Rows.store(rows, std::memory_order_relaxed);
        m_chunk0Finished.store(finished, std::memory_order_relaxed);
        control.RowDone(finished, finished, rows);
    }
    void OffsetDone()
    {
        ++m_done;
        StepStarts();
    }

private:
    ProgressCallback m_callback;
    void* m_context;
    double m_start, m_end;
    double m_offsets;
    mutable double m_last = 0.0;  // the calling thread's alone
    int32_t m_done = 0;
    std::atomic<int32_t> m_chunk0Finished{0};
    std::atomic<int32_t> m_chunk0Rows{0};
};

// The estimates a chunk gathers: its own rows go straight into the image-wide sums; the rows
// below it that partners reach (they belong to an earlier chunk) go into a private band that is
// added in after the last offset, so no two chunks ever write the same counter.
struct ChunkRows {
    int32_t first = 0, last = 0;  // own rows [first, last)
    int32_t bandFirst = 0;        // private rows [bandFirst, first)
    std::vector<uint32_t> bandSum, bandCount;
    std::vector<uint32_t> rowWork;    // squared differences of one row
    std::vector<uint64_t> columnSum;  // acceptance: running sums of the chunk's columns
    std::vector<uint32_t> blockWork;  // accumulation: centres covering each pixel of a row
    int32_t columnFirst = 0, columnLast = 0;
};

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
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
    const int32_t R = static_cast<int32_t>(std::ceil(s > 0.0f ? s : 0.0f));
    const int32_t chunkCount = NLMChunkCount(W, H);
    const size_t n = static_cast<size_t>(W) * H;

    std::vector<const T*> I(H);
    for (int32_t y = 0; y < H; ++y)
        I[y] = reinterpret_cast<const T*>(rowPointers[y]);
    std::vector<Distance> distance(n);
    std::vector<uint8_t> weight(n);
    std::vector<uint32_t> sum(n, 0u), count(n, 0u);
    std::vector<ChunkRows> chunks(chunkCount);
    for (int32_t c = 0; c < chunkCount; ++c) {
        ChunkRows& k = chunks[c];
        k.first = static_cast<int32_t>(static_cast<int64_t>(H) * c / chunkCount);
        k.last = static_cast<int32_t>(static_cast<int64_t>(H) * (c + 1) / chunkCount);
        k.bandFirst = std::max(0, k.first - R);
        k.bandSum.assign(static_cast<size_t>(k.first - k.bandFirst) * W, 0u);
        k.bandCount.assign(k.bandSum.size(), 0u);
        k.rowWork.resize(W);
        k.blockWork.resize(W);
        k.columnFirst = static_cast<int32_t>(static_cast<int64_t>(W) * c / chunkCount);
        k.columnLast = static_cast<int32_t>(static_cast<int64_t>(W) * (c + 1) / chunkCount);
        k.columnSum.resize(static_cast<size_t>(k.columnLast - k.columnFirst));
    }

    PassProgress progress(callback, context, start, end, offsets.size());
    for (const NLMOffset& o : offsets) {
        const int32_t dx = o.dx, dy = o.dy;

        // Patch distance, first along each row: the squared differences summed over [x - r, x + r]
        // clipped to the row.
        progress.StepStarts();
        if (ParallelRows(0, chunkCount, progress.Options(), [&](int32_t c, int32_t, RowsControl& control) {
            ChunkRows& k = chunks[c];
            uint32_t* sq = k.rowWork.data();
            for (int32_t y = k.first; y < k.last; ++y) {
                if (control.Stopped())
                    break;
                const T* a = I[y];
                const T* b = I[Clamp(y + dy, 0, H - 1)];
                for (int32_t x = 0; x < W; ++x) {
                    const int32_t d = static_cast<int32_t>(a[x]) - static_cast<int32_t>(b[Clamp(x + dx, 0, W - 1)]);
                    const uint32_t ad = static_cast<uint32_t>(d < 0 ? -d : d);
                    sq[x] = (ad * ad) >> D::kSquareShift;
                }
                uint64_t run = 0;
                for (int32_t x = 0; x <= std::min(r, W - 1); ++x)
                    run += sq[x];
                Distance* out = distance.data() + static_cast<size_t>(y) * W;
                for (int32_t x = 0; x < W; ++x) {
                    out[x] = static_cast<Distance>(std::min(run, D::kDistanceMax));
                    if (x + r + 1 < W)
                        run += sq[x + r + 1];
                    if (x - r >= 0)
                        run -= sq[x - r];
                }
                if (c == 0)
                    progress.InChunk0(y - k.first + 1, k.last - k.first, control);
            }
        }) != RowsEnd::Done)
            return false;

        // Acceptance: the row distances summed down each column over [y - r, y + r] clipped to the
        // image, strictly below the threshold. In block mode only the block centres take part.
        progress.StepStarts();
        if (ParallelRows(0, chunkCount, progress.Options(), [&](int32_t c, int32_t, RowsControl& control) {
            ChunkRows& k = chunks[c];
            const int32_t x0 = k.columnFirst, cw = k.columnLast - k.columnFirst;
            uint64_t* cs = k.columnSum.data();
            std::fill(cs, cs + cw, uint64_t{0});
            for (int32_t y = 0; y <= std::min(r, H - 1); ++y) {
                const Distance* d = distance.data() + static_cast<size_t>(y) * W + x0;
                for (int32_t i = 0; i < cw; ++i)
                    cs[i] += d[i];
            }
            for (int32_t y = 0; y < H; ++y) {
                if (control.Stopped())
                    break;
                uint8_t* w = weight.data() + static_cast<size_t>(y) * W + x0;
                if (centreStep == 1) {
                    for (int32_t i = 0; i < cw; ++i)
                        w[i] = cs[i] < threshold ? 1 : 0;
                } else {
                    const bool centreRow = y % centreStep == 0;
                    for (int32_t i = 0; i < cw; ++i)
                        w[i] = cs[i] < threshold && centreRow && (x0 + i) % centreStep == 0 ? 1 : 0;
                }
                if (y + r + 1 < H) {
                    const Distance* d = distance.data() + static_cast<size_t>(y + r + 1) * W + x0;
                    for (int32_t i = 0; i < cw; ++i)
                        cs[i] += d[i];
                }
                if (y - r >= 0) {
                    const Distance* d = distance.data() + static_cast<size_t>(y - r) * W + x0;
                    for (int32_t i = 0; i < cw; ++i)
                        cs[i] -= d[i];
                }
                if (c == 0)
                    progress.InChunk0(y + 1, H, control);
            }
        }) != RowsEnd::Done)
            return false;

        // Accumulation. A pixel (u, v) whose partner lies inside the image collects one estimate
        // from every accepted centre whose block covers it (pixel mode: the block is the centre
        // alone), and gives as many to its partner: the count is the box sum of the acceptance
        // flags over [u - q, u + q] x [v - q, v + q] clipped to the image.
        const int32_t u0 = std::max(0, -dx), u1 = std::min(W, W - dx);
        progress.StepStarts();
        if (ParallelRows(0, chunkCount, progress.Options(), [&](int32_t c, int32_t, RowsControl& control) {
            ChunkRows& k = chunks[c];
            uint32_t* covered = k.blockWork.data();
            uint32_t* across = k.rowWork.data();
            for (int32_t v = std::max(k.first, -dy); v < k.last; ++v) {
                if (control.Stopped())
                    break;
                if (q == 0) {
                    const uint8_t* w = weight.data() + static_cast<size_t>(v) * W;
                    for (int32_t x = 0; x < W; ++x)
                        covered[x] = w[x];
                } else {
                    std::fill(across, across + W, 0u);
                    for (int32_t y = std::max(0, v - q); y <= std::min(H - 1, v + q); ++y) {
                        const uint8_t* w = weight.data() + static_cast<size_t>(y) * W;
                        for (int32_t x = 0; x < W; ++x)
                            across[x] += w[x];
                    }
                    uint32_t run = 0;
                    for (int32_t x = 0; x <= std::min(q, W - 1); ++x)
                        run += across[x];
                    for (int32_t x = 0; x < W; ++x) {
                        covered[x] = run;
                        if (x + q + 1 < W)
                            run += across[x + q + 1];
                        if (x - q >= 0)
                            run -= across[x - q];
                    }
                }
                const int32_t pv = v + dy;
                uint32_t* ownSum = sum.data() + static_cast<size_t>(v) * W;
                uint32_t* ownCount = count.data() + static_cast<size_t>(v) * W;
                uint32_t* partnerSum;
                uint32_t* partnerCount;
                if (pv >= k.first) {
                    partnerSum = sum.data() + static_cast<size_t>(pv) * W;
                    partnerCount = count.data() + static_cast<size_t>(pv) * W;
                } else {
                    partnerSum = k.bandSum.data() + static_cast<size_t>(pv - k.bandFirst) * W;
                    partnerCount = k.bandCount.data() + static_cast<size_t>(pv - k.bandFirst) * W;
                }
                const T* here = I[v];
                const T* there = I[pv];
                for (int32_t u = u0; u < u1; ++u) {
                    const uint32_t m = covered[u];
                    ownSum[u] += m * there[u + dx];
                    ownCount[u] += m;
                    partnerSum[u + dx] += m * here[u];
                    partnerCount[u + dx] += m;
                }
                if (c == 0)
                    progress.InChunk0(v - k.first + 1, k.last - k.first, control);
            }
        }) != RowsEnd::Done)
            return false;
        progress.OffsetDone();
    }

    for (const ChunkRows& k : chunks) {
        const size_t base = static_cast<size_t>(k.bandFirst) * W;
        for (size_t i = 0; i < k.bandSum.size(); ++i) {
            sum[base + i] += k.bandSum[i];
            count[base + i] += k.bandCount[i];
        }
    }

    // Each pixel toward the rounded mean of its estimates and itself.
    progress.StepStarts();
    return ParallelRows(0, chunkCount, progress.Options(), [&](int32_t c, int32_t, RowsControl& control) {
        const ChunkRows& k = chunks[c];
        for (int32_t y = k.first; y < k.last; ++y) {
            if (control.Stopped())
                break;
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
            if (c == 0)
                progress.InChunk0(y - k.first + 1, k.last - k.first, control);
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

int32_t NLMChunkCount(int32_t width, int32_t height)
{
    const int32_t bySize = std::min(width, height) / 100 + 1;
    return std::max(1, std::min(omp_get_max_threads(), bySize));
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
