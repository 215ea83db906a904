#include "imaging/filters/MinMaxFilter.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/FilterRows.h"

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

template <class T>
bool RunMinMax(std::vector<const uint8_t*>& sourceRows, std::vector<uint8_t*>& targetRows, int32_t W, int32_t H,
               int32_t elements, const MorphologyShape& shape)
{
    std::atomic<int32_t> failed{0};
    const int32_t s = shape.radius;
    // Along the rows, from the source into the target.
#pragma omp parallel for schedule(static)
    for (int32_t y = 0; y < H; ++y) {
        if (failed.load(std::memory_order_relaxed) != 0)
            continue;
        try {
            MinMaxScratch<T> scratch;
            const T* src = reinterpret_cast<const T*>(sourceRows[y]);
            T* dst = reinterpret_cast<T*>(targetRows[y]);
            MinMaxLanes<T>(elements, W, s, shape.dilate, scratch,
                           [&](int32_t x) { return src + static_cast<size_t>(x) * elements; },
                           [&](int32_t x) { return dst + static_cast<size_t>(x) * elements; });
        } catch (const std::bad_alloc&) {
            failed.store(1);
        }
    }
    if (failed.load() != 0)
        return false;
    // Down the columns of the target, in blocks of adjacent columns, in place (every position of a
    // block is read before any is written).
    const int32_t block = std::max<int32_t>(1, 64 / elements);
    const int32_t blocks = (W + block - 1) / block;
#pragma omp parallel for schedule(static)
    for (int32_t b = 0; b < blocks; ++b) {
        if (failed.load(std::memory_order_relaxed) != 0)
            continue;
        try {
            MinMaxScratch<T> scratch;
            const int32_t x0 = b * block;
            const int32_t bw = std::min(block, W - x0);
            const size_t offset = static_cast<size_t>(x0) * elements;
            MinMaxLanes<T>(bw * elements, H, s, shape.dilate, scratch,
                           [&](int32_t y) { return reinterpret_cast<const T*>(targetRows[y]) + offset; },
                           [&](int32_t y) { return reinterpret_cast<T*>(targetRows[y]) + offset; });
        } catch (const std::bad_alloc&) {
            failed.store(1);
        }
    }
    return failed.load() == 0;
}

}  // namespace

CDIBPtr ApplyMinMaxFilter(const CDIBPtr& source, const MorphologyShape& shape)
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
        switch (bits) {
        case 8:
            ok = RunMinMax<uint8_t>(sourceRows, targetRows, W, H, 1, shape);
            break;
        case 16:
            ok = RunMinMax<uint16_t>(sourceRows, targetRows, W, H, 1, shape);
            break;
        case 24:
            ok = RunMinMax<uint8_t>(sourceRows, targetRows, W, H, 3, shape);
            break;
        case 32:
            ok = RunMinMax<uint8_t>(sourceRows, targetRows, W, H, 4, shape);
            break;
        default:
            ok = RunMinMax<uint16_t>(sourceRows, targetRows, W, H, 4, shape);
            break;
        }
        if (!ok)
            return CDIBPtr();
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
    return target;
}
