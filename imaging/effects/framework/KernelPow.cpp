// Rows of powers: the AVX2 lanes where the processor has them, Pow for the values they leave and
// for the rest.
#include "imaging/effects/framework/KernelPow.h"

#include "core/CpuFeatures.h"
#include "imaging/effects/framework/KernelPowVector.h"

namespace effectkernel {

void PowRow(float* v, size_t n, float y, uint32_t* scratch)
{
    size_t done = 0;
    if (y != 1.0f && std::isfinite(y) && ActiveIsa() == Isa::Avx2) {
        size_t unsettled = 0;
        done = PowRowAvx2(v, n, y, std::pow(0.0f, y), scratch, unsettled);
        for (size_t j = 0; j < unsettled; ++j)
            v[scratch[j]] = Pow(v[scratch[j]], y);
    }
    for (size_t i = done; i < n; ++i)
        v[i] = Pow(v[i], y);
}

}  // namespace effectkernel
