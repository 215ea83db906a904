#include "imaging/filters/morphology/MinMaxFilter.h"


#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/morphology/MinMaxFilterVector.h"
#include "imaging/filters/simd/RowGroupLanes.h"
#include "imaging/filters/simd/SampleLanes.h"

MorphologyShape MapMorphologySize(int32_t size)
{
    MorphologyShape shape;
    shape.dilate = size >= 1;
    const int64_t magnitude = size < 1 ? -static_cast<int64_t>(size) : size;
    shape.radius = (magnitude >= 1 && magnitude <= 100) ? static_cast<int32_t>(magnitude) : 1;
    return shape;
}

namespace {

template <class T>
struct MinMaxScratch {
    std::vector<T> g, h;
};

// One pass over `lanes` independent lines of length L whose samples at a position lie side by side:
// the block-wise running extremes of van Herk and Gil and Werman, with positions outside the line
// taking the operation's neutral value so that they never win.
template <class T, class Read, class Write>
void MinMaxLanes(int32_t lanes, int32_t L, int32_t s, bool dilate, MinMaxScratch<T>& scratch, Read read, Write write)
{
    const int32_t w = 2 * s + 1;
    const int32_t padded = (L + 2 * s + w - 1) / w * w;
    scratch.g.resize(static_cast<size_t>(padded) * lanes);
    scratch.h.resize(static_cast<size_t>(padded) * lanes);
    T* g = scratch.g.data();
    T* h = scratch.h.data();
    const T neutral = dilate ? T(0) : T(~T(0));
    auto op = [dilate](T a, T b) { return dilate ? (a > b ? a : b) : (a < b ? a : b); };
    auto sampleAt = [&](int32_t i, T* out) {
        if (i >= s && i < L + s) {
            const T* p = read(i - s);
            for (int32_t l = 0; l < lanes; ++l)
                out[l] = p[l];
        } else {
            for (int32_t l = 0; l < lanes; ++l)
                out[l] = neutral;
        }
    };
    for (int32_t i = 0; i < padded; ++i) {
        T* gi = g + static_cast<size_t>(i) * lanes;
        sampleAt(i, gi);
        if (i % w != 0) {
            const T* prev = gi - lanes;
            for (int32_t l = 0; l < lanes; ++l)
                gi[l] = op(prev[l], gi[l]);
        }
    }
    for (int32_t i = padded - 1; i >= 0; --i) {
        T* hi = h + static_cast<size_t>(i) * lanes;
        sampleAt(i, hi);
        if (i % w != w - 1) {
            const T* next = hi + lanes;
            for (int32_t l = 0; l < lanes; ++l)
                hi[l] = op(next[l], hi[l]);
        }
    }
    for (int32_t x = 0; x < L; ++x) {
        const T* hx = h + static_cast<size_t>(x) * lanes;
        const T* gx = g + static_cast<size_t>(x + 2 * s) * lanes;
        T* out = write(x);
        for (int32_t l = 0; l < lanes; ++l)
            out[l] = op(hx[l], gx[l]);
    }
}

// The samples of one of MinMaxLanes's two running-extreme lines for `lanes` lines of length L.
inline size_t MinMaxScratchSize(int32_t lanes, int32_t L, int32_t s)
{
    const int32_t w = 2 * s + 1;
    return static_cast<size_t>((L + 2 * s + w - 1) / w * w) * static_cast<size_t>(lanes);
}

// One MinMaxScratch per thread with room for `size` samples in each line, so that MinMaxLanes
// never allocates inside a run.
template <class T>
bool MakeMinMaxScratch(const RowsOptions& options, size_t size, PerThreadScratch<MinMaxScratch<T>>& scratch)
{
    return scratch.Make(options, [size] {
        MinMaxScratch<T> m;
        m.g.reserve(size);
        m.h.reserve(size);
        return m;
    });
}

template <class T>
bool RunMinMax(std::vector<const uint8_t*>& sourceRows, std::vector<uint8_t*>& targetRows, int32_t W, int32_t H,
               int32_t elements, const MorphologyShape& shape)
{
    const int32_t s = shape.radius;
    const int32_t block = std::max<int32_t>(1, 64 / elements);
    const int32_t blocks = (W + block - 1) / block;
    const RowsOptions options;
    PerThreadScratch<MinMaxScratch<T>> scratch;
    if (!MakeMinMaxScratch(options,
                           std::max(MinMaxScratchSize(elements, W, s), MinMaxScratchSize(block * elements, H, s)),
                           scratch))
        return false;
    // Along the rows, from the source into the target.
    const RowsEnd rows = ParallelRowsWith(0, H, options, scratch, [&](int32_t y, MinMaxScratch<T>& own) {
        const T* src = reinterpret_cast<const T*>(sourceRows[y]);
        T* dst = reinterpret_cast<T*>(targetRows[y]);
        MinMaxLanes<T>(elements, W, s, shape.dilate, own,
                       [&](int32_t x) { return src + static_cast<size_t>(x) * elements; },
                       [&](int32_t x) { return dst + static_cast<size_t>(x) * elements; });
    });
    if (rows != RowsEnd::Done)
        return false;
    // Down the columns of the target, in blocks of adjacent columns, in place (every position of a
    // block is read before any is written).
    return ParallelRowsWith(0, blocks, options, scratch, [&](int32_t b, MinMaxScratch<T>& own) {
               const int32_t x0 = b * block;
               const int32_t bw = std::min(block, W - x0);
               const size_t offset = static_cast<size_t>(x0) * elements;
               MinMaxLanes<T>(bw * elements, H, s, shape.dilate, own,
                              [&](int32_t y) { return reinterpret_cast<const T*>(targetRows[y]) + offset; },
                              [&](int32_t y) { return reinterpret_cast<T*>(targetRows[y]) + offset; });
           }) == RowsEnd::Done;
}

// ---- the vector passes ----
//
// The same block-wise extremes with the lanes of a whole set of lines in SSE2 registers: down the
// columns a strip of up to about 2 KB of every row, along the rows eight rows at a time turned into
// lanes (RowGroupLanes.h). Only the blocks of positions that outputs still need are kept: the
// outputs of block j - 1 take the backward extremes of their own block and the forward extremes of
// blocks j - 1 and j, as 2s < w.

template <class T, bool Dilate>
inline void CombineLanes(const T* a, const T* b, T* out, int32_t count)
{
    using L = LanesOf<T>;
    int32_t l = 0;
    for (; l + L::kCount <= count; l += L::kCount) {
        const __m128i x = LoadLanes(a + l), y = LoadLanes(b + l);
        StoreLanes(out + l, Dilate ? L::Max(x, y) : L::Min(x, y));
    }
    for (; l < count; ++l)
        out[l] = Dilate ? (a[l] > b[l] ? a[l] : b[l]) : (a[l] < b[l] ? a[l] : b[l]);
}

// in[p] holds position p (0 .. L - 1) of every lane, out[x] receives output x; neutral is one
// position of the operation's neutral value; ring has room for 4 w lanes-wide positions. out may
// address the same memory as in: output x is written after the last read of any position up to
// x + s.
template <class T, bool Dilate>
void MinMaxLinesVector(int32_t lanes, int32_t L, int32_t s, const T* const* in, T* const* out, const T* neutral,
                       T* ring)
{
    const int32_t w = 2 * s + 1;
    const size_t blockSize = static_cast<size_t>(w) * lanes;
    const size_t bytes = sizeof(T) * lanes;
    T* const forward[2] = {ring, ring + blockSize};
    T* const backward[2] = {ring + 2 * blockSize, ring + 3 * blockSize};
    auto sample = [&](int32_t i) -> const T* {
        const int32_t p = i - s;
        return (p >= 0 && p < L) ? in[p] : neutral;
    };
    const int32_t lastBlock = (L - 1 + 2 * s) / w;
    for (int32_t j = 0; j <= lastBlock + 1; ++j) {
        if (j <= lastBlock) {
            T* g = forward[j & 1];
            T* h = backward[j & 1];
            const int32_t base = j * w;
            std::memcpy(g, sample(base), bytes);
            for (int32_t t = 1; t < w; ++t)
                CombineLanes<T, Dilate>(g + static_cast<size_t>(t - 1) * lanes, sample(base + t),
                                        g + static_cast<size_t>(t) * lanes, lanes);
            std::memcpy(h + static_cast<size_t>(w - 1) * lanes, sample(base + w - 1), bytes);
            for (int32_t t = w - 2; t >= 0; --t)
                CombineLanes<T, Dilate>(h + static_cast<size_t>(t + 1) * lanes, sample(base + t),
                                        h + static_cast<size_t>(t) * lanes, lanes);
        }
        if (j >= 1) {
            const int32_t b = j - 1;
            const T* h = backward[b & 1];
            const int32_t end = std::min((b + 1) * w, L);
            for (int32_t x = b * w; x < end; ++x) {
                const int32_t gi = x + 2 * s;
                const int32_t gb = gi / w;
                CombineLanes<T, Dilate>(h + static_cast<size_t>(x - b * w) * lanes,
                                        forward[gb & 1] + static_cast<size_t>(gi - gb * w) * lanes, out[x], lanes);
            }
        }
    }
}

template <class T, bool Dilate>
bool RunMinMaxVector(const std::vector<const uint8_t*>& sourceRows, const std::vector<uint8_t*>& targetRows, int32_t W,
                     int32_t H, int32_t elements, int32_t s)
{
    const int32_t w = 2 * s + 1;
    const T neutralValue = Dilate ? T(0) : T(~T(0));
    const RowsOptions options;
    const int32_t threads = RowsThreads(options);
    // Down the columns, from the source into the target: strips of whole pixels, about 2 KB of
    // each row (less where the kept blocks would pass 256 KB), as many as a multiple of the thread
    // count so that every thread has the same share.
    const int64_t rowSamples = static_cast<int64_t>(W) * elements;
    const int64_t stripSamples = std::max<int64_t>(
        elements, std::min<int64_t>(2048, 262144 / (4 * static_cast<int64_t>(w))) / static_cast<int64_t>(sizeof(T)));
    int64_t strips = (rowSamples + stripSamples - 1) / stripSamples;
    strips = std::min<int64_t>(W, (strips + threads - 1) / threads * threads);
    // The widest strip's lanes.
    const int32_t stripLanes = static_cast<int32_t>((W + strips - 1) / strips) * elements;
    struct ColumnScratch {
        std::vector<T> ring;
        std::vector<const T*> in;
        std::vector<T*> out;
    };
    PerThreadScratch<ColumnScratch> columns;
    if (!columns.Make(options, [&] {
            ColumnScratch c;
            c.ring.reserve(4 * static_cast<size_t>(w) * stripLanes);
            c.in.resize(static_cast<size_t>(H));
            c.out.resize(static_cast<size_t>(H));
            return c;
        }))
        return false;
    const std::vector<T> stripNeutral(static_cast<size_t>(stripLanes), neutralValue);
    const RowsEnd down =
        ParallelRowsWith(0, static_cast<int32_t>(strips), options, columns, [&](int32_t strip, ColumnScratch& own) {
            const int32_t x0 = static_cast<int32_t>(W * static_cast<int64_t>(strip) / strips);
            const int32_t x1 = static_cast<int32_t>(W * (static_cast<int64_t>(strip) + 1) / strips);
            const int32_t lanes = (x1 - x0) * elements;
            own.ring.resize(4 * static_cast<size_t>(w) * lanes);
            for (int32_t y = 0; y < H; ++y) {
                own.in[y] = reinterpret_cast<const T*>(sourceRows[y]) + static_cast<size_t>(x0) * elements;
                own.out[y] = reinterpret_cast<T*>(targetRows[y]) + static_cast<size_t>(x0) * elements;
            }
            MinMaxLinesVector<T, Dilate>(lanes, H, s, own.in.data(), own.out.data(), stripNeutral.data(),
                                         own.ring.data());
        });
    columns.All().clear();
    if (down != RowsEnd::Done)
        return false;
    // Along the rows of the target in place, eight rows at a time; the rows left over take the
    // one-line pass.
    const int32_t groups = H / kRowGroupRows;
    const int32_t count = W * elements;
    const int32_t lanes = kRowGroupRows * elements;
    struct RowScratch {
        std::vector<T> buffer, ring;
        std::vector<T*> positions;
        MinMaxScratch<T> line;
    };
    PerThreadScratch<RowScratch> rows;
    if (!rows.Make(options, [&] {
            RowScratch r;
            r.buffer.resize(static_cast<size_t>(count) * kRowGroupRows);
            r.ring.resize(4 * static_cast<size_t>(w) * lanes);
            r.positions.resize(static_cast<size_t>(W));
            for (int32_t x = 0; x < W; ++x)
                r.positions[x] = r.buffer.data() + static_cast<size_t>(x) * lanes;
            const size_t size = MinMaxScratchSize(elements, W, s);
            r.line.g.reserve(size);
            r.line.h.reserve(size);
            return r;
        }))
        return false;
    const std::vector<T> neutral(static_cast<size_t>(lanes), neutralValue);
    const int32_t leftover = H - groups * kRowGroupRows;
    // Items 0 .. groups - 1 are groups of rows, the others the rows left over.
    return ParallelRowsWith(0, groups + leftover, options, rows, [&](int32_t item, RowScratch& own) {
               if (item < groups) {
                   T* group[kRowGroupRows];
                   for (int32_t r = 0; r < kRowGroupRows; ++r)
                       group[r] = reinterpret_cast<T*>(targetRows[item * kRowGroupRows + r]);
                   GatherRowGroup(group, count, own.buffer.data());
                   MinMaxLinesVector<T, Dilate>(lanes, W, s, own.positions.data(), own.positions.data(),
                                                neutral.data(), own.ring.data());
                   ScatterRowGroup(own.buffer.data(), count, group);
                   return;
               }
               T* row = reinterpret_cast<T*>(targetRows[groups * kRowGroupRows + (item - groups)]);
               MinMaxLanes<T>(elements, W, s, Dilate, own.line,
                              [&](int32_t x) { return static_cast<const T*>(row + static_cast<size_t>(x) * elements); },
                              [&](int32_t x) { return row + static_cast<size_t>(x) * elements; });
           }) == RowsEnd::Done;
}

// Small squares in one pass over bands of target rows, each thread with its own line buffer.
bool RunMinMaxDirect(const std::vector<const uint8_t*>& sourceRows, const std::vector<uint8_t*>& targetRows, int32_t W,
                     int32_t H, int32_t elements, int32_t sampleBytes, const MorphologyShape& shape)
{
    const size_t bufferBytes = static_cast<size_t>(DirectWindowBufferBytes(W, elements, sampleBytes, shape.radius));
    return RunInRowBands(H, bufferBytes, 0, [&](int32_t y0, int32_t y1, uint8_t* buffer) {
        MinMaxDirectRowsAvx2(sourceRows.data(), targetRows.data(), W, H, elements, sampleBytes, shape.radius,
                             shape.dilate, y0, y1, buffer);
    });
}

template <class T>
bool RunMinMaxBlocks(const std::vector<const uint8_t*>& sourceRows, const std::vector<uint8_t*>& targetRows, int32_t W,
                     int32_t H, int32_t elements, const MorphologyShape& shape)
{
    return shape.dilate ? RunMinMaxVector<T, true>(sourceRows, targetRows, W, H, elements, shape.radius)
                        : RunMinMaxVector<T, false>(sourceRows, targetRows, W, H, elements, shape.radius);
}

template <class T>
bool RunMinMaxBest(const std::vector<const uint8_t*>& sourceRows, const std::vector<uint8_t*>& targetRows, int32_t W,
                   int32_t H, int32_t elements, const MorphologyShape& shape)
{
    if (shape.radius <= kDirectWindowMaxRadius && ActiveIsa() == Isa::Avx2)
        return RunMinMaxDirect(sourceRows, targetRows, W, H, elements, static_cast<int32_t>(sizeof(T)), shape);
    return RunMinMaxBlocks<T>(sourceRows, targetRows, W, H, elements, shape);
}

}  // namespace

CDIBPtr ApplyMinMaxFilter(const CDIBPtr& source, const MorphologyShape& shape, EMinMaxMembers members)
{
    if (source.IsNull())
        return CDIBPtr();
    const uint16_t bits = source->GetBitCount();
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        return CDIBPtr();
    const int32_t W = source->GetWidth();
    const int32_t H = source->GetHeight();
    CDIBPtr target = MakeBitmapLike(source);
    if (target.IsNull())
        return CDIBPtr();
    try {
        auto from = source->Lock(source);
        auto to = target->Lock(target);
        std::vector<uint8_t*> rows, targetRows;
        if (!from || !to || !CollectRows(*from, rows) || !CollectRows(*to, targetRows))
            return CDIBPtr();
        std::vector<const uint8_t*> sourceRows(rows.begin(), rows.end());
        bool ok = false;
        const bool best = members != EMinMaxMembers::Scalar;
        switch (bits) {
        case 8:
            ok = best ? RunMinMaxBest<uint8_t>(sourceRows, targetRows, W, H, 1, shape)
                      : RunMinMax<uint8_t>(sourceRows, targetRows, W, H, 1, shape);
            break;
        case 16:
            ok = best ? RunMinMaxBest<uint16_t>(sourceRows, targetRows, W, H, 1, shape)
                      : RunMinMax<uint16_t>(sourceRows, targetRows, W, H, 1, shape);
            break;
        case 24:
            ok = best ? RunMinMaxBest<uint8_t>(sourceRows, targetRows, W, H, 3, shape)
                      : RunMinMax<uint8_t>(sourceRows, targetRows, W, H, 3, shape);
            break;
        case 32:
            ok = best ? RunMinMaxBest<uint8_t>(sourceRows, targetRows, W, H, 4, shape)
                      : RunMinMax<uint8_t>(sourceRows, targetRows, W, H, 4, shape);
            break;
        default:
            ok = best ? RunMinMaxBest<uint16_t>(sourceRows, targetRows, W, H, 4, shape)
                      : RunMinMax<uint16_t>(sourceRows, targetRows, W, H, 4, shape);
            break;
        }
        if (!ok)
            return CDIBPtr();
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
    return target;
}
