// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).
#include "imaging/filters/morphology/MinMaxFilterVector.h"

#include <immintrin.h>

namespace {

// The extreme of two vectors of samples, and of two samples.
template <class T, bool Dilate>
struct Extreme {
    static __m256i Of(__m256i a, __m256i b)
    {
        if constexpr (sizeof(T) == 1)
            return Dilate ? _mm256_max_epu8(a, b) : _mm256_min_epu8(a, b);
        else
            return Dilate ? _mm256_max_epu16(a, b) : _mm256_min_epu16(a, b);
    }
    static T Of(T a, T b) { return Dilate ? (a > b ? a : b) : (a < b ? a : b); }
};

inline __m256i Load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

inline void Store(void* p, __m256i v)
{
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

template <class T, bool Dilate>
void DirectRows(const uint8_t* const* sourceRows, uint8_t* const* targetRows, int32_t W, int32_t H, int32_t elements,
                int32_t s, int32_t y0, int32_t y1, uint8_t* buffer)
{
    using E = Extreme<T, Dilate>;
    constexpr int32_t kStep = static_cast<int32_t>(32 / sizeof(T));
    const int32_t count = W * elements;  // samples per row
    const int32_t pad = s * elements;
    T* line = reinterpret_cast<T*>(buffer);
    T* middle = line + pad;
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t r0 = y - s < 0 ? 0 : y - s;
        const int32_t r1 = y + s > H - 1 ? H - 1 : y + s;
        const T* first = reinterpret_cast<const T*>(sourceRows[r0]);
        // Down: the extreme of the rows r0 .. r1 into the middle of the line.
        int32_t i = 0;
        for (; i + kStep <= count; i += kStep) {
            __m256i v = Load(first + i);
            for (int32_t r = r0 + 1; r <= r1; ++r)
                v = E::Of(v, Load(reinterpret_cast<const T*>(sourceRows[r]) + i));
            Store(middle + i, v);
        }
        for (; i < count; ++i) {
            T v = first[i];
            for (int32_t r = r0 + 1; r <= r1; ++r)
                v = E::Of(v, reinterpret_cast<const T*>(sourceRows[r])[i]);
            middle[i] = v;
        }
        // The first and last pixel repeated s times on either side.
        for (int32_t k = 1; k <= s; ++k)
            for (int32_t c = 0; c < elements; ++c) {
                middle[-k * elements + c] = middle[c];
                middle[count - elements + k * elements + c] = middle[count - elements + c];
            }
        // Along: sample i of the target is the extreme of line[i + j * elements], j = 0 .. 2s
        // (pixels x - s .. x + s).
        T* out = reinterpret_cast<T*>(targetRows[y]);
        i = 0;
        for (; i + kStep <= count; i += kStep) {
            __m256i v = Load(line + i);
            for (int32_t j = 1; j <= 2 * s; ++j)
                v = E::Of(v, Load(line + i + j * elements));
            Store(out + i, v);
        }
        for (; i < count; ++i) {
            T v = line[i];
            for (int32_t j = 1; j <= 2 * s; ++j)
                v = E::Of(v, line[i + j * elements]);
            out[i] = v;
        }
    }
}

}  // namespace

void MinMaxDirectRowsAvx2(const uint8_t* const* sourceRows, uint8_t* const* targetRows, int32_t W, int32_t H,
                          int32_t elements, int32_t sampleBytes, int32_t s, bool dilate, int32_t y0, int32_t y1,
                          uint8_t* buffer)
{
    if (sampleBytes == 1) {
        if (dilate)
            DirectRows<uint8_t, true>(sourceRows, targetRows, W, H, elements, s, y0, y1, buffer);
        else
            DirectRows<uint8_t, false>(sourceRows, targetRows, W, H, elements, s, y0, y1, buffer);
    } else {
        if (dilate)
            DirectRows<uint16_t, true>(sourceRows, targetRows, W, H, elements, s, y0, y1, buffer);
        else
            DirectRows<uint16_t, false>(sourceRows, targetRows, W, H, elements, s, y0, y1, buffer);
    }
}
