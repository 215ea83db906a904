// The row resamplers of CResample's kernel path: the horizontal pass (source rows at one target
// column's contributors into the column buffer) and the vertical pass (column buffer at each
// target row's contributors into the target column), one member per pixel depth.
//
// Every output first checks whether all its contributors hold the same pixel; a flat area gives
// back that pixel unchanged. Otherwise 8-bit channels sum in 32 bits and 16-bit channels in 64
// bits, shifted right by 16 and clamped; alpha is divided by 65535 and rounded to the nearest
// (ties to even). The float members for 64-bit pixels sum in single precision and divide by 65535.
#include <algorithm>
#include <new>
#include <type_traits>

#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/resample/Resample.h"
#include "imaging/filters/resample/ResampleRowsVector.h"

namespace {

struct ClampTable {
    uint8_t values[768];
    ClampTable()
    {
        for (int i = 0; i < 768; ++i)
            values[i] = static_cast<uint8_t>(i < 256 ? 0 : (i < 512 ? i - 256 : 255));
    }
};

constexpr double kInverse65535 = 1.0 / 65535.0;

inline uint8_t Clamp8(int32_t shifted)
{
    return GetResampleClampTable()[std::clamp(shifted + 256, 0, 767)];
}

inline uint16_t Clamp16(int64_t shifted)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(shifted, 0, 65535));
}

// Alpha: the sum times 1/65535, in single precision, to the nearest with ties to even.
template <class Acc>
inline int32_t RoundAlpha(Acc sum, int32_t maximum)
{
    const float scaled = static_cast<float>(static_cast<double>(sum) * kInverse65535);
    return std::clamp(RoundHalfEven(scaled), 0, maximum);
}

// One output of an integer member: T is the channel type, N the channels per pixel, and with
// alphaLast the last channel is alpha. pixelAt(index) is the address of a contributor's pixel.
template <class T, int N, bool alphaLast, class PixelAt>
inline void CombineInteger(const ResampleContributorList& list, PixelAt pixelAt, T* out)
{
    const ResampleContributor* c = list.contributors.get();
    const int32_t n = list.count;
    if (n <= 0) {
        for (int ch = 0; ch < N; ++ch)
            out[ch] = 0;
        return;
    }
    const T* first = pixelAt(c[0].pixel);
    bool flat = true;
    for (int32_t k = 1; k < n && flat; ++k) {
        const T* p = pixelAt(c[k].pixel);
        for (int ch = 0; ch < N; ++ch)
            flat = flat && p[ch] == first[ch];
    }
    if (flat) {
        for (int ch = 0; ch < N; ++ch)
            out[ch] = first[ch];
        return;
    }
    using Acc = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;
    Acc sum[N] = {};
    for (int32_t k = 0; k < n; ++k) {
        const T* p = pixelAt(c[k].pixel);
        const Acc w = c[k].weight;
        for (int ch = 0; ch < N; ++ch)
            sum[ch] += w * static_cast<Acc>(p[ch]);
    }
    constexpr int colour = alphaLast ? N - 1 : N;
    for (int ch = 0; ch < colour; ++ch) {
        if constexpr (sizeof(T) == 1)
            out[ch] = Clamp8(sum[ch] >> 16);
        else
            out[ch] = Clamp16(sum[ch] >> 16);
    }
    if constexpr (alphaLast)
        out[N - 1] = static_cast<T>(RoundAlpha(sum[N - 1], sizeof(T) == 1 ? 255 : 65535));
}

// One output of a float member: four channels of type In summed in single precision into four
// 32-bit results of sum / 65535, clamped to 0 .. 65535 and taken to the nearest.
template <class In, class PixelAt>
inline void CombineFloat(const ResampleContributorList& list, PixelAt pixelAt, int32_t* out)
{
    const ResampleContributor* c = list.contributors.get();
    const int32_t n = list.count;
    if (n <= 0) {
        for (int ch = 0; ch < 4; ++ch)
            out[ch] = 0;
        return;
    }
    const In* first = pixelAt(c[0].pixel);
    bool flat = true;
    for (int32_t k = 1; k < n && flat; ++k) {
        const In* p = pixelAt(c[k].pixel);
        for (int ch = 0; ch < 4; ++ch)
            flat = flat && p[ch] == first[ch];
    }
    if (flat) {
        for (int ch = 0; ch < 4; ++ch)
            out[ch] = static_cast<int32_t>(first[ch]);
        return;
    }
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t k = 0; k < n; ++k) {
        const In* p = pixelAt(c[k].pixel);
        const float w = static_cast<float>(c[k].weight);
        for (int ch = 0; ch < 4; ++ch)
            sum[ch] += w * static_cast<float>(p[ch]);
    }
    for (int ch = 0; ch < 4; ++ch) {
        const float r = std::min(std::max(sum[ch] / 65535.0f, 0.0f), 65535.0f);
        out[ch] = RoundHalfEven(r);
    }
}

// The block members: columns lists[0 .. columns - 1] side by side. Buffer entry (row i, column k)
// sits at (i x columns + k); rows go outermost so that the source is read row by row and the
// target written row by row.
template <class T, int N, bool alphaLast>
void HorizontalInteger(uint8_t* const* rows, uint8_t* buffer, const ResampleContributorList* lists, int32_t columns,
                       int32_t first, int32_t last)
{
    T* out = reinterpret_cast<T*>(buffer);
    for (int32_t r = first; r < last; ++r) {
        const T* row = reinterpret_cast<const T*>(rows[r]);
        const auto pixelAt = [row](int32_t i) { return row + static_cast<size_t>(i) * N; };
        for (int32_t k = 0; k < columns; ++k, out += N)
            CombineInteger<T, N, alphaLast>(lists[k], pixelAt, out);
    }
}

void HorizontalFloat(uint8_t* const* rows, uint8_t* buffer, const ResampleContributorList* lists, int32_t columns,
                     int32_t first, int32_t last)
{
    int32_t* out = reinterpret_cast<int32_t*>(buffer);
    for (int32_t r = first; r < last; ++r) {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(rows[r]);
        const auto pixelAt = [row](int32_t i) { return row + static_cast<size_t>(i) * 4; };
        for (int32_t k = 0; k < columns; ++k, out += 4)
            CombineFloat<uint16_t>(lists[k], pixelAt, out);
    }
}

template <class T, int N, bool alphaLast>
void VerticalInteger(const uint8_t* buffer, uint8_t* const* rows, int32_t x, int32_t columns,
                     const ResampleContributorList* lists, int32_t first, int32_t last)
{
    const size_t entryStride = static_cast<size_t>(columns) * N;
    for (int32_t y = first; y < last; ++y) {
        T* out = reinterpret_cast<T*>(rows[y]) + static_cast<size_t>(x) * N;
        for (int32_t k = 0; k < columns; ++k, out += N) {
            const T* entries = reinterpret_cast<const T*>(buffer) + static_cast<size_t>(k) * N;
            CombineInteger<T, N, alphaLast>(
                lists[y], [entries, entryStride](int32_t i) { return entries + static_cast<size_t>(i) * entryStride; },
                out);
        }
    }
}

void VerticalFloat(const uint8_t* buffer, uint8_t* const* rows, int32_t x, int32_t columns,
                   const ResampleContributorList* lists, int32_t first, int32_t last)
{
    const size_t entryStride = static_cast<size_t>(columns) * 4;
    for (int32_t y = first; y < last; ++y) {
        uint16_t* out = reinterpret_cast<uint16_t*>(rows[y]) + static_cast<size_t>(x) * 4;
        for (int32_t k = 0; k < columns; ++k, out += 4) {
            const int32_t* entries = reinterpret_cast<const int32_t*>(buffer) + static_cast<size_t>(k) * 4;
            int32_t result[4];
            CombineFloat<int32_t>(
                lists[y], [entries, entryStride](int32_t i) { return entries + static_cast<size_t>(i) * entryStride; },
                result);
            for (int ch = 0; ch < 4; ++ch)
                out[ch] = static_cast<uint16_t>(result[ch]);
        }
    }
}

}  // namespace

const uint8_t* GetResampleClampTable()
{
    static const ClampTable table;
    return table.values;
}

int32_t ResampleBufferEntryBytes(int32_t bitCount, bool floatPath)
{
    switch (bitCount) {
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    case 64:
        return floatPath ? 16 : 8;
    default:
        return 0;
    }
}

void ResampleRowHorizontal(uint8_t* const* sourceRows, int32_t bitCount, uint8_t* buffer,
                           const ResampleContributorList& list, int32_t firstSourceRow, int32_t lastSourceRow,
                           bool floatPath)
{
    ResampleColumnsHorizontal(sourceRows, bitCount, buffer, &list, 1, firstSourceRow, lastSourceRow, floatPath);
}

void ResampleRowVertical(const uint8_t* buffer, uint8_t* const* targetRows, int32_t bitCount, int32_t x,
                         const ResampleContributorList* rowLists, int32_t firstTargetRow, int32_t lastTargetRow,
                         bool floatPath)
{
    ResampleColumnsVertical(buffer, targetRows, bitCount, x, 1, rowLists, firstTargetRow, lastTargetRow, floatPath);
}

int32_t MakeResampleColumnPlan(ResampleColumnPlan& plan, const ResampleContributorList* lists, int32_t columns,
                               int32_t bitCount, int32_t sourceWidth)
{
    plan = ResampleColumnPlan();
    if ((bitCount != 24 && bitCount != 32) || columns <= 0 || ActiveIsa() != Isa::Avx2)
        return 0;
    const int32_t n = bitCount / 8;
    plan.first.reset(new (std::nothrow) int32_t[static_cast<size_t>(columns)]);
    plan.offset.reset(new (std::nothrow) int32_t[static_cast<size_t>(columns) + 1]);
    if (!plan.first || !plan.offset) {
        plan = ResampleColumnPlan();
        return -1;
    }
    plan.offset[0] = 0;
    for (int32_t k = 0; k < columns; ++k) {
        const ResampleContributor* c = lists[k].contributors.get();
        const int32_t count = lists[k].count;
        const int32_t groups = (count + 3) / 4;
        bool run = count > 0;
        for (int32_t i = 1; i < count && run; ++i)
            run = c[i].pixel == c[0].pixel + i;
        // The member reads 16 bytes from each group's first pixel: they must lie in the row.
        if (run)
            run = c[0].pixel >= 0 &&
                  static_cast<int64_t>(c[0].pixel + 4 * (groups - 1)) * n + 16 <= static_cast<int64_t>(sourceWidth) * n;
        plan.first[k] = run ? c[0].pixel : -1;
        plan.offset[k + 1] = plan.offset[k] + (run ? groups : 0);
    }
    plan.weights.reset(new (std::nothrow) int16_t[static_cast<size_t>(plan.offset[columns]) * 32 + 1]());
    if (!plan.weights) {
        plan = ResampleColumnPlan();
        return -1;
    }
    for (int32_t k = 0; k < columns; ++k) {
        if (plan.first[k] < 0)
            continue;
        int16_t* w = plan.weights.get() + static_cast<size_t>(plan.offset[k]) * 32;
        const ResampleContributor* c = lists[k].contributors.get();
        for (int32_t i = 0; i < lists[k].count; ++i) {
            // weight = high x 32768 + low, low in 0 .. 32767; entries 0 and 1 of a group pair up
            // in words 0 .. 7 of its vectors, entries 2 and 3 in words 8 .. 15.
            int16_t* group = w + (i / 4) * 32;
            const int32_t e = i % 4;
            for (int32_t lane = 0; lane < 4; ++lane) {
                const int32_t word = (e / 2) * 8 + lane * 2 + e % 2;
                group[word] = static_cast<int16_t>(c[i].weight & 32767);
                group[16 + word] = static_cast<int16_t>(c[i].weight >> 15);
            }
        }
    }
    return 0;
}

void ResampleColumnsHorizontal(uint8_t* const* sourceRows, int32_t bitCount, uint8_t* buffer,
                               const ResampleContributorList* lists, int32_t columns, int32_t firstSourceRow,
                               int32_t lastSourceRow, bool floatPath, const ResampleColumnPlan* plan, int32_t planColumn)
{
    const bool planned = plan != nullptr && plan->first && plan->weights;
    if (ActiveIsa() == Isa::Avx2 &&
        ResampleColumnsHorizontalVector(sourceRows, bitCount, buffer, lists, columns, firstSourceRow, lastSourceRow,
                                        floatPath, planned ? plan->first.get() + planColumn : nullptr,
                                        planned ? plan->offset.get() + planColumn : nullptr,
                                        planned ? plan->weights.get() : nullptr))
        return;
    const int32_t f = firstSourceRow, l = lastSourceRow;
    switch (bitCount) {
    case 8:
        HorizontalInteger<uint8_t, 1, false>(sourceRows, buffer, lists, columns, f, l);
        break;
    case 16:
        HorizontalInteger<uint16_t, 1, false>(sourceRows, buffer, lists, columns, f, l);
        break;
    case 24:
        HorizontalInteger<uint8_t, 3, false>(sourceRows, buffer, lists, columns, f, l);
        break;
    case 32:
        HorizontalInteger<uint8_t, 4, true>(sourceRows, buffer, lists, columns, f, l);
        break;
    case 64:
        if (floatPath)
            HorizontalFloat(sourceRows, buffer, lists, columns, f, l);
        else
            HorizontalInteger<uint16_t, 4, true>(sourceRows, buffer, lists, columns, f, l);
        break;
    default:
        break;
    }
}

void ResampleColumnsVertical(const uint8_t* buffer, uint8_t* const* targetRows, int32_t bitCount, int32_t x,
                             int32_t columns, const ResampleContributorList* rowLists, int32_t firstTargetRow,
                             int32_t lastTargetRow, bool floatPath)
{
    if (ActiveIsa() == Isa::Avx2 &&
        ResampleColumnsVerticalVector(buffer, targetRows, bitCount, x, columns, rowLists, firstTargetRow,
                                      lastTargetRow, floatPath))
        return;
    const int32_t f = firstTargetRow, l = lastTargetRow;
    switch (bitCount) {
    case 8:
        VerticalInteger<uint8_t, 1, false>(buffer, targetRows, x, columns, rowLists, f, l);
        break;
    case 16:
        VerticalInteger<uint16_t, 1, false>(buffer, targetRows, x, columns, rowLists, f, l);
        break;
    case 24:
        VerticalInteger<uint8_t, 3, false>(buffer, targetRows, x, columns, rowLists, f, l);
        break;
    case 32:
        VerticalInteger<uint8_t, 4, true>(buffer, targetRows, x, columns, rowLists, f, l);
        break;
    case 64:
        if (floatPath)
            VerticalFloat(buffer, targetRows, x, columns, rowLists, f, l);
        else
            VerticalInteger<uint16_t, 4, true>(buffer, targetRows, x, columns, rowLists, f, l);
        break;
    default:
        break;
    }
}
