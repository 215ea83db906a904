// The tent blur's passes. A pass treats a set of "lanes" at once: independent lines whose samples
// at one position lie next to each other in memory (the channels of one pixel along a row, or the
// channels of a block of adjacent columns down the image). Each lane keeps its own running sums, so
// the result of a lane never depends on how lanes are grouped or on the thread count.
#include "imaging/filters/convolution/TentBlur.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/simd/RowGroupLanes.h"
#include "imaging/filters/convolution/TentBlurVector.h"

TentKernel MakeTentKernel(float radius, bool integerRule)
{
    TentKernel k;
    k.integerRule = integerRule;
    if (integerRule) {
        const float half = 0.75f * radius + 0.5f;
        k.n = static_cast<int32_t>(half) + 1;
        k.f = 0.0f;
        k.integerDivisor = static_cast<int64_t>(k.n) * k.n;
        k.divisor = static_cast<float>(k.integerDivisor);
    } else {
        const float s = std::sqrt(0.5625f * radius * radius + 1.0f);
        k.n = static_cast<int32_t>(std::floor(s));
        k.f = s - static_cast<float>(k.n);
        k.divisor = static_cast<float>(2 * k.n + 1) * k.f + static_cast<float>(k.n * k.n);
        k.integerDivisor = static_cast<int64_t>(k.n) * k.n;
    }
    return k;
}

namespace {

// Weights of the taps that fall outside a line of length L at output k: before the start (c = n -
// k taps with positions below 0) and after the end (e = k + n - L).
struct EdgeWeights {
    int64_t start = 0;  // weight carried by the first sample's repeats
    int64_t end = 0;    // weight carried by the last sample's repeats
};

EdgeWeights IntegerEdgeWeights(int32_t k, int32_t n, int32_t L)
{
    EdgeWeights w;
    const int64_t c = static_cast<int64_t>(n) - k;
    if (c > 0)
        w.start = c * (c - 1) / 2;
    const int64_t e = static_cast<int64_t>(k) + n - L;
    if (e >= 0)
        w.end = e * (e + 1) / 2;
    return w;
}

// Under the fractional rule both sums are formed in single precision and truncated.
EdgeWeights FractionalEdgeWeights(int32_t k, int32_t n, float f, int32_t L)
{
    EdgeWeights w;
    const int64_t c = static_cast<int64_t>(n) - k;
    if (c > 0)
        w.start = static_cast<int64_t>(static_cast<float>(c * (c - 1) / 2) + static_cast<float>(c) * f);
    const int64_t e = static_cast<int64_t>(k) + n - L;
    if (e >= 0)
        w.end = static_cast<int64_t>(static_cast<float>(e * (e + 1) / 2) + static_cast<float>(e + 1) * f);
    return w;
}

template <class T>
constexpr int64_t kMaxSample = sizeof(T) == 1 ? 255 : 65535;

template <class T>
inline T ClampSample(int64_t v)
{
    return static_cast<T>(v < 0 ? 0 : (v > kMaxSample<T> ? kMaxSample<T> : v));
}

// Per-range scratch: the line buffer (positions -(n + 1) .. L - 1 + n of every lane) and the two
// running sums of every lane.
template <class T>
struct LaneScratch {
    std::vector<T> buffer;
    std::vector<int64_t> integerS, integerD;
    std::vector<float> floatS, floatD;

    void Prepare(size_t positions, size_t lanes, bool integerRule)
    {
        buffer.resize(positions * lanes);
        if (integerRule) {
            integerS.resize(lanes);
            integerD.resize(lanes);
        } else {
            floatS.resize(lanes);
            floatD.resize(lanes);
        }
    }
};

// Filters `lanes` lines of length L. read(p) gives the samples of position p (0 .. L - 1) of every
// lane, write(k) where output k goes. Every position is read into the buffer before anything is
// written, so read and write may address the same memory.
template <class T, class Read, class Write>
void FilterLanes(int32_t lanes, int32_t L, const TentKernel& K, bool renorm, ETentRounding rounding,
                 LaneScratch<T>& scratch, Read read, Write write)
{
    const int32_t n = K.n;
    T* buf = scratch.buffer.data();
    auto at = [&](int32_t p) { return buf + static_cast<size_t>(p + n + 1) * lanes; };

    // b[p] = x[clamp(p)]
    for (int32_t p = -(n + 1); p <= L - 1 + n; ++p) {
        const int32_t q = p < 0 ? 0 : (p > L - 1 ? L - 1 : p);
        std::memcpy(at(p), read(q), sizeof(T) * lanes);
    }
    const T* first = at(0);
    const T* last = at(L - 1);

    if (K.integerRule) {
        int64_t* S = scratch.integerS.data();
        int64_t* D = scratch.integerD.data();
        const int64_t W = K.integerDivisor;
        const int64_t half = W / 2;
        for (int32_t l = 0; l < lanes; ++l) {
            S[l] = half;
            D[l] = 0;
        }
        for (int32_t k = -2 * n; k < L; ++k) {
            const T* bk = at(k);
            if (k >= 0) {
                const T* bkn = at(k - n);
                T* out = write(k);
                const EdgeWeights ew = renorm ? IntegerEdgeWeights(k, n, L) : EdgeWeights{};
                const int64_t V = ew.start + ew.end;
                if (V == 0) {
                    for (int32_t l = 0; l < lanes; ++l) {
                        D[l] += static_cast<int64_t>(bkn[l]) - 2 * static_cast<int64_t>(bk[l]);
                        out[l] = ClampSample<T>(S[l] / W);
                    }
                } else {
                    const int64_t Wp = W - V;
                    const int64_t offset = Wp / 2 - half;
                    for (int32_t l = 0; l < lanes; ++l) {
                        D[l] += static_cast<int64_t>(bkn[l]) - 2 * static_cast<int64_t>(bk[l]);
                        const int64_t E = static_cast<int64_t>(first[l]) * ew.start + static_cast<int64_t>(last[l]) * ew.end;
                        out[l] = ClampSample<T>(Wp > 0 ? (S[l] + offset - E) / Wp : 0);
                    }
                }
            } else if (k >= -n) {
                for (int32_t l = 0; l < lanes; ++l)
                    D[l] -= 2 * static_cast<int64_t>(bk[l]);
            }
            const T* bx = at(k + n);
            for (int32_t l = 0; l < lanes; ++l) {
                D[l] += bx[l];
                S[l] += D[l];
            }
        }
        return;
    }

    float* S = scratch.floatS.data();
    float* D = scratch.floatD.data();
    const float f = K.f;
    const float W = K.divisor;
    const float reciprocal = 1.0f / W;
    for (int32_t l = 0; l < lanes; ++l) {
        S[l] = static_cast<float>(first[l]);
        D[l] = -static_cast<float>(first[l]);
    }
    for (int32_t k = -2 * n - 1; k < L; ++k) {
        const T* bx = at(k + n);
        for (int32_t l = 0; l < lanes; ++l) {
            const float x = static_cast<float>(bx[l]);
            const float t = f * x + D[l];
            D[l] += x;
            S[l] += t;
        }
        const T* bk = at(k);
        if (k >= 0) {
            const T* b1 = at(k - n - 1);
            const T* bkn = at(k - n);
            T* out = write(k);
            const EdgeWeights ew = renorm ? FractionalEdgeWeights(k, n, f, L) : EdgeWeights{};
            const int64_t V = ew.start + ew.end;
            const float Wp = W - static_cast<float>(V);
            const float r = V == 0 ? reciprocal : 1.0f / Wp;
            for (int32_t l = 0; l < lanes; ++l) {
                S[l] -= f * static_cast<float>(b1[l]);
                D[l] += static_cast<float>(static_cast<int32_t>(bkn[l]) - 2 * static_cast<int32_t>(bk[l]));
                float num = S[l];
                if (V != 0)
                    num = S[l] - static_cast<float>(static_cast<int64_t>(first[l]) * ew.start +
                                                    static_cast<int64_t>(last[l]) * ew.end);
                int64_t v;
                if (rounding == ETentRounding::Nearest)
                    v = static_cast<int64_t>(num * r + 0.5f);
                else
                    v = static_cast<int64_t>(num / Wp);
                out[l] = ClampSample<T>(v);
            }
        } else if (k >= -n) {
            for (int32_t l = 0; l < lanes; ++l)
                D[l] -= static_cast<float>(2 * static_cast<int32_t>(bk[l]));
        }
    }
}

// The weights of the repeated edge samples for every output of a line of length L (zero without
// renormalisation).
void FillEdgeWeights(const TentKernel& K, bool renorm, int32_t L, std::vector<int64_t>& start,
                     std::vector<int64_t>& end)
{
    start.assign(static_cast<size_t>(L), 0);
    end.assign(static_cast<size_t>(L), 0);
    if (!renorm)
        return;
    for (int32_t k = 0; k < L; ++k) {
        const EdgeWeights ew = K.integerRule ? IntegerEdgeWeights(k, K.n, L) : FractionalEdgeWeights(k, K.n, K.f, L);
        start[k] = ew.start;
        end[k] = ew.end;
    }
}

// Whether no source row shares memory with a target row, so that pass 1 may write a target row
// while source rows near it are still to be read.
bool RowsApart(const TentBlurJob& job, size_t rowBytes)
try {
    std::vector<const uint8_t*> targets(job.targetRows.begin(), job.targetRows.end());
    std::sort(targets.begin(), targets.end());
    for (const uint8_t* s : job.sourceRows) {
        // The first target row starting at or after s, and the one before it.
        auto it = std::lower_bound(targets.begin(), targets.end(), s);
        if (it != targets.end() && *it < s + rowBytes)
            return false;
        if (it != targets.begin() && *(it - 1) + rowBytes > s)
            return false;
    }
    return true;
} catch (const std::bad_alloc&) {
    return false;  // the scalar member needs no table
}

// Per-range scratch of the vector member: the position tables, the running sums and, for pass 2,
// the eight rows of a group as lanes before and after filtering.
template <class T>
struct VectorScratch {
    std::vector<const uint8_t*> in;
    std::vector<uint8_t*> out;
    std::vector<int32_t> integerS, integerD;
    std::vector<float> floatS, floatD;
    std::vector<T> before, after;
    std::vector<int64_t> edgeStart, edgeEnd;

    TentLaneSums Sums(size_t lanes, bool integerRule)
    {
        TentLaneSums sums;
        if (integerRule) {
            integerS.resize(lanes);
            integerD.resize(lanes);
            sums.integerS = integerS.data();
            sums.integerD = integerD.data();
        } else {
            floatS.resize(lanes);
            floatD.resize(lanes);
            sums.floatS = floatS.data();
            sums.floatD = floatD.data();
        }
        return sums;
    }

    // The lane buffers of a group of eight rows of `width` pixels, before and after filtering,
    // and the position tables into them.
    void PrepareRowGroups(int32_t width, int32_t elements)
    {
        const size_t lanes = static_cast<size_t>(kRowGroupRows) * elements;
        before.resize(static_cast<size_t>(width) * lanes);
        after.resize(before.size());
        in.resize(static_cast<size_t>(width));
        out.resize(static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x) {
            in[x] = reinterpret_cast<const uint8_t*>(before.data() + static_cast<size_t>(x) * lanes);
            out[x] = reinterpret_cast<uint8_t*>(after.data() + static_cast<size_t>(x) * lanes);
        }
    }

    // The lines of the position tables and edge weights as they stand.
    TentLaneSet Set(int32_t lanes, int32_t length) const
    {
        TentLaneSet set;
        set.lanes = lanes;
        set.length = length;
        set.sampleBytes = static_cast<int32_t>(sizeof(T));
        set.in = in.data();
        set.out = out.data();
        set.edgeStart = edgeStart.data();
        set.edgeEnd = edgeEnd.data();
        return set;
    }
};

// Pixels per strip of the vector member's column pass over columns x0 .. x1 - 1: the given block
// size, or equal strips of about 2 KB of every row (wide enough for the rows to stream, narrow
// enough for the rows a kernel spans to stay in the core's cache), a multiple of eight pixels.
int32_t ColumnStripPixels(int32_t block, int32_t x0, int32_t x1, int32_t elements, size_t sampleBytes)
{
    if (block > 0 || x1 <= x0)
        return block;
    const int32_t target = std::max<int32_t>(8, static_cast<int32_t>(2048 / (elements * sampleBytes)));
    const int32_t strips = (x1 - x0 + target - 1) / target;
    return ((x1 - x0 + strips - 1) / strips + 7) / 8 * 8;
}

// The fourth sample of 32- and 64-bit pixels is the source's.
template <class T>
void RestoreFourthSample(const TentBlurJob& job, int32_t elements, int32_t threads)
{
    if (elements != 4)
        return;
    const int32_t W = job.width;
    RowsOptions options;
    options.threads = threads;
    ParallelRows(0, job.height, options, [&](int32_t y) {
        const T* s = reinterpret_cast<const T*>(job.sourceRows[y]);
        T* d = reinterpret_cast<T*>(job.targetRows[y]);
        for (int32_t x = 0; x < W; ++x)
            d[4 * x + 3] = s[4 * x + 3];
    });
}

// Both passes at once by the direct form (TentBlurVector.h), over bands of target rows. 1 when
// done, -1 when a buffer could not be had.
int32_t RunDirectPasses(const TentBlurJob& job, TentDirectPlan plan, int32_t threads)
{
    const int32_t W = job.width;
    const int32_t H = job.height;
    std::vector<int64_t> rowStart, rowEnd, pixelStart, pixelEnd;
    try {
        FillEdgeWeights(job.kernel, job.renormalizeEdges, H, rowStart, rowEnd);
        FillEdgeWeights(job.kernel, job.renormalizeEdges, W, pixelStart, pixelEnd);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    plan.rowStart = rowStart.data();
    plan.rowEnd = rowEnd.data();
    plan.pixelStart = pixelStart.data();
    plan.pixelEnd = pixelEnd.data();
    const size_t bufferBytes = static_cast<size_t>(TentDirectBufferBytes(W, plan));
    const bool done = RunInRowBands(H, bufferBytes, threads, [&](int32_t y0, int32_t y1, uint8_t* buffer) {
        FilterTentDirectRowsAvx2(job.sourceRows.data(), job.targetRows.data(), W, H, plan, y0, y1, buffer);
    });
    return done ? 1 : -1;
}

// The swept row pass takes a row in pieces of about kRowPieceOutputs outputs, so that a piece's
// positions and outputs stay in the core's first cache. A piece ends kRowPieceOutputs past the
// first output of the blocks of eight (TentWindowBlocks) or past its start, and so never cuts a
// block; the last piece ends with the row.
constexpr int32_t kRowPieceOutputs = 256;  // a multiple of eight

int32_t RowPieceEnd(int32_t from, int32_t width, const TentWindowBlocks& windows)
{
    const int32_t start = from == 0 ? windows.first : from;
    return static_cast<int32_t>(std::min<int64_t>(width, static_cast<int64_t>(start) + kRowPieceOutputs));
}

// Both passes of the fractional rule in one sweep down bands of rows, without a progress function
// (which follows the two passes line by line). Each thread takes the column pass of its column
// range band by band, the running sums of its strips kept between bands; a band's rows are ready
// for the row pass once every strip has passed it, and the groups of eight rows of ready bands go
// to whichever thread is free, between its own bands and after its last one. The row pass so finds
// the column pass's results in the caches, and no thread waits for another but at the end. The
// threads wait for one another's bands, so every range's memory is made before they start and
// nothing in the sweep allocates. 1 when done, -1 when a buffer could not be had, 2 when the
// runtime gives fewer threads than the ranges need (the separate passes then run instead).
template <class T>
int32_t RunSweptPasses(const TentBlurJob& job, int32_t elements, int32_t threads)
{
    constexpr int32_t kBandRows = 32;  // a multiple of the row groups' eight
    const int32_t W = job.width;
    const int32_t H = job.height;
    const TentKernel& K = job.kernel;
    const int32_t bands = (H + kBandRows - 1) / kBandRows;
    const int32_t groups = H / kRowGroupRows;
    // Units of the row pass: the groups, then the rows after the last group as one more.
    const int32_t units = groups + (H % kRowGroupRows != 0 ? 1 : 0);
    const int32_t lanes = kRowGroupRows * elements;
    // The column pass's strips as in the separate pass: equal pieces of about 2 KB of every row.
    // A strip reads and writes the image's rows through the job's row tables, at its offset.
    struct Strip {
        std::vector<float> S, D;
        TentLaneSet set;
        TentWindowBlocks windows;
    };
    // What the thread of one column range works with.
    struct Range {
        std::vector<Strip> own;
        // The lane buffers of a piece of a group of eight rows before and after filtering
        // (`lanes` samples a position), the first and the last position of the row, and the
        // position tables of the whole row, which point into them; all in the scratch block.
        T* before = nullptr;
        T* after = nullptr;
        T* firstSlot = nullptr;
        T* lastSlot = nullptr;
        const uint8_t** rowIn = nullptr;
        uint8_t** rowOut = nullptr;
        std::vector<float> rowS, rowD;
        LaneScratch<T> restScratch;
        TentLaneSet rowSet;
        TentLaneSums rowSums;
        TentWindowBlocks rowWindows;
    };
    std::unique_ptr<std::atomic<int32_t>[]> bandDone;
    std::vector<int64_t> columnStart, columnEnd, rowStart, rowEnd;
    std::vector<Range> ranges;
    // The row pass's position tables and lane buffers of every range live in one block that is
    // not cleared: each thread fills its own pieces in the team, so the block's pages are first
    // touched by the threads that use them, side by side, and not one after another by the
    // calling thread. Pieces start on 64-byte boundaries.
    std::unique_ptr<uint8_t[]> block;
    int32_t allStrips = 0;
    try {
        bandDone.reset(new std::atomic<int32_t>[static_cast<size_t>(bands)]);
        FillEdgeWeights(K, job.renormalizeEdges, H, columnStart, columnEnd);
        FillEdgeWeights(K, job.renormalizeEdges, W, rowStart, rowEnd);
        ranges.resize(static_cast<size_t>(threads));
        // First the offsets of the pieces in the block, then the block.
        size_t blockBytes = 0;
        const auto piece = [&blockBytes](size_t bytes) {
            const size_t at = blockBytes;
            blockBytes += (bytes + 63) / 64 * 64;
            return at;
        };
        const size_t laneTableBytes = static_cast<size_t>(W) * sizeof(uint8_t*);
        struct Pieces {
            size_t before = 0, after = 0, firstSlot = 0, lastSlot = 0, rowIn = 0, rowOut = 0;
        };
        std::vector<Pieces> pieces(static_cast<size_t>(threads));
        for (int32_t range = 0; range < threads; ++range) {
            Range& r = ranges[static_cast<size_t>(range)];
            Pieces& at = pieces[static_cast<size_t>(range)];
            const int32_t x0 = static_cast<int32_t>(static_cast<int64_t>(W) * range / threads);
            const int32_t x1 = static_cast<int32_t>(static_cast<int64_t>(W) * (range + 1) / threads);
            const int32_t strip = ColumnStripPixels(job.columnBlock, x0, x1, elements, sizeof(T));
            const size_t strips = strip > 0 ? static_cast<size_t>((x1 - x0 + strip - 1) / strip) : 0;
            r.own.reserve(strips);
            for (int32_t xb = x0; xb < x1; xb += strip) {
                r.own.emplace_back();
                Strip& st = r.own.back();
                const int32_t bw = std::min(strip, x1 - xb);
                st.set.in = job.sourceRows.data();
                st.set.out = job.targetRows.data();
                st.set.offset = static_cast<size_t>(xb) * elements * sizeof(T);
                st.S.resize(static_cast<size_t>(bw) * elements);
                st.D.resize(st.S.size());
                st.set.lanes = bw * elements;
                st.set.length = H;
                st.set.sampleBytes = static_cast<int32_t>(sizeof(T));
                st.set.edgeStart = columnStart.data();
                st.set.edgeEnd = columnEnd.data();
                st.windows = FindWindowBlocks(st.set, K);
            }
            allStrips += static_cast<int32_t>(r.own.size());
            r.rowSet.lanes = lanes;
            r.rowSet.length = W;
            r.rowSet.sampleBytes = static_cast<int32_t>(sizeof(T));
            r.rowSet.edgeStart = rowStart.data();
            r.rowSet.edgeEnd = rowEnd.data();
            r.rowWindows = FindWindowBlocks(r.rowSet, K);
            const size_t laneBytes = static_cast<size_t>(lanes) * sizeof(T);
            const int32_t pieceOutputs = RowPieceEnd(0, W, r.rowWindows);
            at.before = piece(static_cast<size_t>(std::min(W, pieceOutputs + 2 * K.n + 1)) * laneBytes);
            at.after = piece(static_cast<size_t>(pieceOutputs) * laneBytes);
            at.firstSlot = piece(laneBytes);
            at.lastSlot = piece(laneBytes);
            at.rowIn = piece(laneTableBytes);
            at.rowOut = piece(laneTableBytes);
            r.rowS.resize(static_cast<size_t>(lanes));
            r.rowD.resize(static_cast<size_t>(lanes));
            r.rowSums.floatS = r.rowS.data();
            r.rowSums.floatD = r.rowD.data();
            if (H % kRowGroupRows != 0)
                r.restScratch.Prepare(static_cast<size_t>(W) + 2 * K.n + 2, static_cast<size_t>(elements), false);
        }
        block.reset(new uint8_t[blockBytes + 63]);
        uint8_t* const base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block.get()) + 63) & ~uintptr_t(63));
        for (int32_t range = 0; range < threads; ++range) {
            Range& r = ranges[static_cast<size_t>(range)];
            const Pieces& at = pieces[static_cast<size_t>(range)];
            r.before = reinterpret_cast<T*>(base + at.before);
            r.after = reinterpret_cast<T*>(base + at.after);
            r.firstSlot = reinterpret_cast<T*>(base + at.firstSlot);
            r.lastSlot = reinterpret_cast<T*>(base + at.lastSlot);
            r.rowIn = reinterpret_cast<const uint8_t**>(base + at.rowIn);
            r.rowOut = reinterpret_cast<uint8_t**>(base + at.rowOut);
            r.rowSet.in = r.rowIn;
            r.rowSet.out = r.rowOut;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int32_t b = 0; b < bands; ++b)
        bandDone[b].store(0, std::memory_order_relaxed);
    std::atomic<int32_t> nextUnit{0};

    RowsEnd end = RowsEnd::Done;
    const bool ran = ParallelTeam(threads, end, [&](int32_t range) noexcept {
        Range& r = ranges[static_cast<size_t>(range)];
        // The first and the last position keep slots of their own; the other entries are set
        // piece by piece.
        r.rowIn[0] = reinterpret_cast<const uint8_t*>(r.firstSlot);
        r.rowIn[W - 1] = reinterpret_cast<const uint8_t*>(r.lastSlot);
        // The row pass of a group of eight rows, in place, piece by piece from the row's start:
        // the positions a piece's outputs read (n + 1 before the piece to n - 1 after its end,
        // within the row) are in r.before, those the piece before held already moved to its
        // front and the others gathered from the rows, which the earlier pieces' outputs have
        // overwritten only up to where this piece starts. The outputs go to r.after and back into
        // the rows; the running sums go on from piece to piece. The first and the last position
        // stay in their slots for the whole row, since the repeated edge samples are read there.
        const auto FilterRowGroupInPieces = [&](T* const* rows, Range& r) {
            const int32_t n = K.n;
            T* at[kRowGroupRows];
            GatherRowGroup(rows, elements, r.firstSlot);
            for (int32_t i = 0; i < kRowGroupRows; ++i)
                at[i] = rows[i] + static_cast<size_t>(W - 1) * elements;
            GatherRowGroup(at, elements, r.lastSlot);
            int32_t lo = 0;    // the position whose samples r.before starts with
            int32_t held = 0;  // positions held in r.before from there
            for (int32_t from = 0; from < W;) {
                const int32_t to = RowPieceEnd(from, W, r.rowWindows);
                const int32_t first = std::max(0, from - n - 1);
                const int32_t last = std::min(W - 1, to + n - 1);
                int32_t kept = 0;
                if (held > 0 && first < lo + held) {
                    kept = lo + held - first;
                    std::memmove(r.before, r.before + static_cast<size_t>(first - lo) * lanes,
                                 static_cast<size_t>(kept) * lanes * sizeof(T));
                }
                if (last >= first + kept) {
                    for (int32_t i = 0; i < kRowGroupRows; ++i)
                        at[i] = rows[i] + static_cast<size_t>(first + kept) * elements;
                    GatherRowGroup(at, (last - first - kept + 1) * elements,
                                   r.before + static_cast<size_t>(kept) * lanes);
                }
                lo = first;
                held = last - first + 1;
                for (int32_t p = std::max(first, 1); p <= std::min(last, W - 2); ++p)
                    r.rowIn[p] = reinterpret_cast<const uint8_t*>(r.before + static_cast<size_t>(p - lo) * lanes);
                for (int32_t k = from; k < to; ++k)
                    r.rowOut[k] = reinterpret_cast<uint8_t*>(r.after + static_cast<size_t>(k - from) * lanes);
                FilterFractionalSpanAvx2(r.rowSet, K, job.rounding, r.rowSums, r.rowWindows, from, to);
                for (int32_t i = 0; i < kRowGroupRows; ++i)
                    at[i] = rows[i] + static_cast<size_t>(from) * elements;
                ScatterRowGroup(r.after, (to - from) * elements, at);
                from = to;
            }
        };
        // The row pass of one unit whose rows every strip has passed.
        auto rowUnit = [&](int32_t u) {
            if (u < groups) {
                T* rows[kRowGroupRows];
                for (int32_t i = 0; i < kRowGroupRows; ++i)
                    rows[i] = reinterpret_cast<T*>(job.targetRows[u * kRowGroupRows + i]);
                FilterRowGroupInPieces(rows, r);
                return;
            }
            for (int32_t y = groups * kRowGroupRows; y < H; ++y) {
                T* row = reinterpret_cast<T*>(job.targetRows[y]);
                FilterLanes<T>(
                    elements, W, K, job.renormalizeEdges, job.rounding, r.restScratch,
                    [&](int32_t x) { return static_cast<const T*>(row + static_cast<size_t>(x) * elements); },
                    [&](int32_t x) { return row + static_cast<size_t>(x) * elements; });
            }
        };
        // Takes and runs units while their bands are ready; false once every unit is taken.
        auto takeReadyUnits = [&]() {
            int32_t u = nextUnit.load(std::memory_order_relaxed);
            while (u < units) {
                const int32_t lastRow = std::min(H, (u + 1) * kRowGroupRows) - 1;
                if (bandDone[lastRow / kBandRows].load(std::memory_order_acquire) != allStrips)
                    return true;
                if (nextUnit.compare_exchange_weak(u, u + 1, std::memory_order_relaxed))
                    rowUnit(u++);
                // else u holds the counter as it now stands
                u = nextUnit.load(std::memory_order_relaxed);
            }
            return false;
        };
        for (int32_t b = 0; b < bands; ++b) {
            const int32_t from = b * kBandRows;
            const int32_t to = std::min(H, from + kBandRows);
            for (Strip& st : r.own) {
                TentLaneSums sums;
                sums.floatS = st.S.data();
                sums.floatD = st.D.data();
                FilterFractionalSpanAvx2(st.set, K, job.rounding, sums, st.windows, from, to);
            }
            // The strips that bring a band to the end are the slowest: their thread goes
            // straight on with its next band; the others take the row groups ready so far.
            const int32_t passed = static_cast<int32_t>(r.own.size());
            if (bandDone[b].fetch_add(passed, std::memory_order_release) + passed != allStrips)
                takeReadyUnits();
        }
        while (takeReadyUnits())
            std::this_thread::yield();
    });
    if (!ran)
        return 2;
    return end == RowsEnd::Done ? 1 : -1;
}

template <class T>
int32_t RunPasses(const TentBlurJob& job, int32_t elements)
{
    const int32_t W = job.width;
    const int32_t H = job.height;
    const TentKernel& K = job.kernel;
    const int32_t threads = job.threads > 0 ? job.threads : omp_get_max_threads();
    const size_t rowBytes = static_cast<size_t>(W) * elements * sizeof(T);
    const bool vector = ActiveIsa() == Isa::Avx2 &&
                        TentSumsFitIn32Bits(K, static_cast<int32_t>(sizeof(T))) && RowsApart(job, rowBytes);
    // Without a progress function (which sees the two passes line by line) short tents under the
    // integer rule take both passes at once.
    TentDirectPlan plan;
    if (sizeof(T) == 1 && vector && job.members == ETentMembers::Best && job.progress == nullptr &&
        MakeTentDirectPlan(K, job.renormalizeEdges, elements, plan)) {
        const int32_t status = RunDirectPasses(job, plan, threads);
        if (status == 1)
            RestoreFourthSample<T>(job, elements, threads);
        return status;
    }
    if (vector && job.members == ETentMembers::Best && job.progress == nullptr && !K.integerRule) {
        const int32_t status = RunSweptPasses<T>(job, elements, threads);
        if (status == 1)
            RestoreFourthSample<T>(job, elements, threads);
        if (status != 2)
            return status;
    }
    int32_t block = job.columnBlock;
    if (block <= 0 && !vector)
        block = std::max<int32_t>(1, (sizeof(T) == 1 ? 96 : 48) / elements);
    const double total = static_cast<double>(W) + H;
    std::atomic<int32_t> lines{0};
    // The share of the lines of both passes done, asked on the calling thread after each of its
    // lines (and before and after each pass).
    const auto ask = [&](const RowsReport&) {
        const double position =
            (lines.load() / total * (job.progressEnd - job.progressStart) + job.progressStart) * 100.0;
        return job.progress(job.progressContext, static_cast<int32_t>(position), 100) != 0;
    };
    // One column or row range per thread; a range's lines report as they end.
    RowsOptions options;
    options.threads = threads;
    if (job.progress != nullptr)
        options.progress = RowsProgress(ask);
    const auto lineDone = [&](RowsControl& control) {
        const int32_t done = lines.fetch_add(1) + 1;
        control.RowDone(done, done, static_cast<int32_t>(total));
    };
    const auto outcome = [](RowsEnd end) { return end == RowsEnd::Cancelled ? 0 : -1; };

    // Pass 1: columns, in blocks of adjacent columns.
    const RowsEnd columns = ParallelRows(0, threads, options, [&](int32_t range, int32_t, RowsControl& control) {
        const int32_t x0 = static_cast<int32_t>(static_cast<int64_t>(W) * range / threads);
        int32_t x1 = static_cast<int32_t>(static_cast<int64_t>(W) * (range + 1) / threads);
        if (vector) {
            // Down a strip of columns straight from the source rows into the target rows.
            const int32_t strip = ColumnStripPixels(block, x0, x1, elements, sizeof(T));
            VectorScratch<T> scratch;
            scratch.in.resize(static_cast<size_t>(H));
            scratch.out.resize(static_cast<size_t>(H));
            FillEdgeWeights(K, job.renormalizeEdges, H, scratch.edgeStart, scratch.edgeEnd);
            const TentLaneSums sums =
                scratch.Sums(static_cast<size_t>(std::min(strip, std::max(x1 - x0, 1))) * elements, K.integerRule);
            for (int32_t xb = x0; xb < x1; xb += strip) {
                if (control.Stopped())
                    return;
                const int32_t bw = std::min(strip, x1 - xb);
                const size_t offset = static_cast<size_t>(xb) * elements * sizeof(T);
                for (int32_t y = 0; y < H; ++y) {
                    scratch.in[y] = job.sourceRows[y] + offset;
                    scratch.out[y] = job.targetRows[y] + offset;
                }
                FilterTentLanesAvx2(scratch.Set(bw * elements, H), K, job.rounding, sums);
                for (int32_t i = 0; i < bw; ++i)
                    lineDone(control);
            }
            x1 = x0;  // nothing left for the scalar member
        }
        LaneScratch<T> scratch;
        if (x1 > x0)
            scratch.Prepare(static_cast<size_t>(H) + 2 * K.n + 2, static_cast<size_t>(std::min(block, x1 - x0)) * elements,
                            K.integerRule);
        for (int32_t xb = x0; xb < x1; xb += block) {
            if (control.Stopped())
                return;
            const int32_t bw = std::min(block, x1 - xb);
            const size_t offset = static_cast<size_t>(xb) * elements;
            FilterLanes<T>(
                bw * elements, H, K, job.renormalizeEdges, job.rounding, scratch,
                [&](int32_t y) { return reinterpret_cast<const T*>(job.sourceRows[y]) + offset; },
                [&](int32_t y) { return reinterpret_cast<T*>(job.targetRows[y]) + offset; });
            for (int32_t i = 0; i < bw; ++i)
                lineDone(control);
        }
    });
    if (columns != RowsEnd::Done)
        return outcome(columns);

    // Pass 2: rows of the destination, in place. Without a progress function, which follows each
    // range's lines, the vector member's groups of eight rows go to whichever thread is free next,
    // so that a thread held up by other work on the machine does not hold up the pass.
    const bool claimGroups = vector && job.progress == nullptr;
    const int32_t groups = H / kRowGroupRows;
    std::atomic<int32_t> nextGroup{0};
    const RowsEnd rows = ParallelRows(0, threads, options, [&](int32_t range, int32_t, RowsControl& control) {
        // The vector member shares out whole groups of eight rows, so that only the rows after
        // the image's last group take the scalar member; the scalar member shares out rows.
        const int32_t unit = vector ? kRowGroupRows : 1;
        const int32_t units = H / unit;
        int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(units) * range / threads) * unit;
        int32_t y1 =
            range == threads - 1 ? H : static_cast<int32_t>(static_cast<int64_t>(units) * (range + 1) / threads) * unit;
        if (claimGroups ? groups > 0 : y1 - y0 >= kRowGroupRows) {
            // Eight rows at a time as one set of lanes; the rows left over take the scalar
            // member below.
            VectorScratch<T> scratch;
            const int32_t count = W * elements;  // samples per row
            const int32_t lanes = kRowGroupRows * elements;
            scratch.PrepareRowGroups(W, elements);
            FillEdgeWeights(K, job.renormalizeEdges, W, scratch.edgeStart, scratch.edgeEnd);
            const TentLaneSums sums = scratch.Sums(static_cast<size_t>(lanes), K.integerRule);
            const TentLaneSet set = scratch.Set(lanes, W);
            auto filterGroup = [&](int32_t first) {
                T* groupRows[kRowGroupRows];
                for (int32_t r = 0; r < kRowGroupRows; ++r)
                    groupRows[r] = reinterpret_cast<T*>(job.targetRows[first + r]);
                GatherRowGroup(groupRows, count, scratch.before.data());
                FilterTentLanesAvx2(set, K, job.rounding, sums);
                ScatterRowGroup(scratch.after.data(), count, groupRows);
                for (int32_t r = 0; r < kRowGroupRows; ++r)
                    lineDone(control);
            };
            if (claimGroups) {
                for (int32_t g = nextGroup.fetch_add(1); g < groups; g = nextGroup.fetch_add(1))
                    filterGroup(g * kRowGroupRows);
            } else {
                for (; y0 + kRowGroupRows <= y1; y0 += kRowGroupRows) {
                    if (control.Stopped())
                        return;
                    filterGroup(y0);
                }
            }
        }
        if (claimGroups) {
            // The rows after the last group go to the last range.
            y0 = groups * kRowGroupRows;
            y1 = range == threads - 1 ? H : y0;
        }
        LaneScratch<T> scratch;
        if (y1 > y0)
            scratch.Prepare(static_cast<size_t>(W) + 2 * K.n + 2, static_cast<size_t>(elements), K.integerRule);
        for (int32_t y = y0; y < y1; ++y) {
            if (control.Stopped())
                return;
            T* row = reinterpret_cast<T*>(job.targetRows[y]);
            FilterLanes<T>(
                elements, W, K, job.renormalizeEdges, job.rounding, scratch,
                [&](int32_t x) { return static_cast<const T*>(row + static_cast<size_t>(x) * elements); },
                [&](int32_t x) { return row + static_cast<size_t>(x) * elements; });
            lineDone(control);
        }
    });
    if (rows != RowsEnd::Done)
        return outcome(rows);

    RestoreFourthSample<T>(job, elements, threads);
    return 1;
}

}  // namespace

int32_t RunTentBlur(const TentBlurJob& job)
{
    if (job.width <= 0 || job.height <= 0 || job.kernel.n < 1)
        return -1;
    if (job.sourceRows.size() != static_cast<size_t>(job.height) ||
        job.targetRows.size() != static_cast<size_t>(job.height))
        return -1;
    for (int32_t y = 0; y < job.height; ++y)
        if (job.sourceRows[y] == nullptr || job.targetRows[y] == nullptr)
            return -1;
    switch (job.bitCount) {
    case 8:
        return RunPasses<uint8_t>(job, 1);
    case 16:
        return RunPasses<uint16_t>(job, 1);
    case 24:
        return RunPasses<uint8_t>(job, 3);
    case 32:
        return RunPasses<uint8_t>(job, 4);
    case 64:
        return RunPasses<uint16_t>(job, 4);
    default:
        return -1;
    }
}
