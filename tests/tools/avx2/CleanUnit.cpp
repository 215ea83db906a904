// A unit compiled with -mavx2 whose helper is its own (internal linkage, kept out of line all the
// same): it defines no link-once code and runs nothing at load, and tools/check-avx2-units.sh must
// pass it.
#include <immintrin.h>

namespace {

__attribute__((noinline)) __m256 FixtureCleanTwice(__m256 v)
{
    return _mm256_add_ps(v, v);
}

}  // namespace

void FixtureCleanRowAvx2(const float* values, float* out)
{
    _mm256_storeu_ps(out, FixtureCleanTwice(_mm256_loadu_ps(values)));
}
