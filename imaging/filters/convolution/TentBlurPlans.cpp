// The plans of the tent blur's AVX2 passes (TentBlurVector.h), made before a pass is chosen: whether
// the running sums fit in 32 bits, the direct form's exact division and its line buffer. Baseline
// code, since it runs before ActiveIsa() has decided (and in the tests on any processor).
#include "imaging/filters/convolution/TentBlurVector.h"

bool TentSumsFitIn32Bits(const TentKernel& kernel, int32_t sampleBytes)
{
    if (!kernel.integerRule)
        return true;
    const int64_t maxSample = sampleBytes == 1 ? 255 : 65535;
    const int64_t W = kernel.integerDivisor;
    // S never exceeds maxSample * W + W / 2; |D| stays below maxSample * (n + 1).
    return maxSample * W + W < (int64_t{1} << 31) && maxSample * (kernel.n + 2) < (int64_t{1} << 31);
}

bool MakeTentDirectPlan(const TentKernel& kernel, bool renormalize, int32_t elements, TentDirectPlan& plan)
{
    if (!kernel.integerRule || kernel.n < 1 || kernel.n > kTentDirectMaxHalfWidth)
        return false;
    const uint32_t W = static_cast<uint32_t>(kernel.integerDivisor);
    const uint32_t largest = 255 * W + W / 2;
    for (int32_t shift = 0; shift < 16; ++shift) {
        const uint32_t magic = ((uint32_t{1} << (16 + shift)) + W - 1) / W;
        if (magic > 0xFFFF)
            break;
        bool exact = true;
        for (uint32_t x = 0; x <= largest && exact; ++x)
            exact = (((x * magic) >> 16) >> shift) == x / W;
        if (exact) {
            plan.n = kernel.n;
            plan.elements = elements;
            plan.renormalize = renormalize;
            plan.magic = static_cast<uint16_t>(magic);
            plan.shift = shift;
            return true;
        }
    }
    return false;
}

uint64_t TentDirectBufferBytes(int32_t width, const TentDirectPlan& plan)
{
    return (static_cast<uint64_t>(width) + 2 * static_cast<uint64_t>(plan.n - 1)) * plan.elements;
}
