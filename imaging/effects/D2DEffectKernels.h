// Pieces shared by the CPU kernels of the custom effects. Kernels work on straight colour (0 where
// alpha is 0) and premultiply again at the end; luma uses the Rec. 709 weights.
#pragma once

#include "platform/d2d/KernelRegistry.h"

namespace effectkernel {

struct Straight {
    float r, g, b, a;
};

inline Straight Unpremultiply(const d2d::Pixel& p)
{
    if (!(p.a > 0.0f))
        return Straight{0.0f, 0.0f, 0.0f, p.a > 0.0f ? p.a : 0.0f};
    return Straight{p.r / p.a, p.g / p.a, p.b / p.a, p.a};
}

inline d2d::Pixel Premultiply(float r, float g, float b, float a)
{
    return d2d::Pixel{r * a, g * a, b * a, a};
}

inline float Clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

inline float Luma709(float r, float g, float b)
{
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

// Writes fn(x, y) to every pixel of the output rectangle, rows spread over the threads (every
// pixel depends on the inputs only, so the result does not depend on the thread count).
template <class PixelFn>
HRESULT ForEachOutputPixel(const d2d::KernelCall& call, PixelFn fn)
{
    if (call.output == nullptr)
        return E_INVALIDARG;
    const D2D1_RECT_L r = call.outputRect;
#pragma omp parallel for schedule(static)
    for (LONG y = r.top; y < r.bottom; ++y) {
        float* o = call.output->At(r.left, y);
        for (LONG x = r.left; x < r.right; ++x, o += 4) {
            const d2d::Pixel p = fn(x, y);
            o[0] = p.r;
            o[1] = p.g;
            o[2] = p.b;
            o[3] = p.a;
        }
    }
    return S_OK;
}

}  // namespace effectkernel
