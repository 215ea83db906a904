#include "imaging/filters/FilterMath.h"

#include <emmintrin.h>

#include <cmath>

namespace {

thread_local uint32_t t_randState = 1;

template <class T>
int32_t RoundHalfEvenOf(T value)
{
    // floor is exact, and so is value - floor(value) for every value that has a fraction.
    const T below = std::floor(value);
    const T fraction = value - below;
    int32_t result = static_cast<int32_t>(below);
    if (fraction > T(0.5) || (fraction == T(0.5) && (result & 1) != 0))
        ++result;
    return result;
}

}  // namespace

int32_t FilterRand()
{
    return FilterRandStep(t_randState);
}

void FilterSrand(uint32_t seed)
{
    t_randState = seed;
}

int32_t RoundHalfEven(float value)
{
    return RoundHalfEvenOf(value);
}

int32_t RoundHalfEven(double value)
{
    return RoundHalfEvenOf(value);
}

// cvtss2si and cvtsd2si round by the MXCSR rounding field, which fesetround sets.
int32_t ConvertInCurrentMode(float value)
{
    return _mm_cvtss_si32(_mm_set_ss(value));
}

int32_t ConvertInCurrentMode(double value)
{
    return _mm_cvtsd_si32(_mm_set_sd(value));
}
