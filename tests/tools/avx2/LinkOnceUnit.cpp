// A unit compiled with -mavx2 that defines link-once code, as a unit does that calls an inline
// function of a header which the compiler keeps out of line (noinline makes that certain here),
// and that initialises a variable at load: tools/check-avx2-units.sh must report both.
#include <immintrin.h>

inline __attribute__((noinline)) float FixtureLinkOnceSum(const float* values, int count)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += values[i];
    return sum;
}

float FixtureLinkOnceRowAvx2(const float* values)
{
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, _mm256_add_ps(_mm256_loadu_ps(values), _mm256_loadu_ps(values + 8)));
    return FixtureLinkOnceSum(lanes, 8);
}

extern const float kFixtureLinkOnceOnes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
// Initialised by a call, so at load.
extern const float kFixtureLinkOnceEight = FixtureLinkOnceSum(kFixtureLinkOnceOnes, 8);
