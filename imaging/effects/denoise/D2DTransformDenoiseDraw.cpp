// The Y'CbCr planes the Denoise effect's pixel-shader kernels read.
#include "imaging/effects/denoise/D2DTransformDenoiseDraw.h"

#include "imaging/effects/framework/D2DEffectKernels.h"

void MakeDenoisePlanes(const d2d::KernelInput& input, DenoisePlanes& planes)
{
    planes.rect = DenoiseReadableRect(input);
    planes.width = planes.rect.right - planes.rect.left;
    planes.height = planes.rect.bottom - planes.rect.top;
    const size_t count = static_cast<size_t>(planes.width) * static_cast<size_t>(planes.height);
    planes.y.resize(count);
    planes.cb.resize(count);
    planes.cr.resize(count);
    planes.alpha.resize(count);
    const D2D1_RECT_L r = planes.rect;
    // The conversions cannot fail.
    d2d::ForEachRow(r.top, r.bottom, true, [&](LONG y) {
        for (LONG x = r.left; x < r.right; ++x) {
            const effectkernel::Straight s = effectkernel::Unpremultiply(input.Get(x, y));
            const DenoiseYCbCr v = DenoiseToYCbCr(kDenoiseDNDefaults.rows, s.r, s.g, s.b);
            const size_t k = planes.Index(x, y);
            planes.y[k] = v.y;
            planes.cb[k] = v.cb;
            planes.cr[k] = v.cr;
            planes.alpha[k] = s.a;
        }
    });
}

d2d::Pixel DenoiseTapSums::Mix(const DenoisePlanes& planes, size_t centre, float lumaStrength,
                               float colorStrength) const
{
    const float Y = planes.y[centre], Cb = planes.cb[centre], Cr = planes.cr[centre];
    const DenoiseYCbCr out{Y + lumaStrength * (sumY / weightY - Y), Cb + colorStrength * (sumCb / weightC - Cb),
                           Cr + colorStrength * (sumCr / weightC - Cr)};
    float r, g, b;
    DenoiseFromYCbCr(kDenoiseDNDefaults.rows, out, r, g, b);
    return effectkernel::Premultiply(effectkernel::Clamp01(r), effectkernel::Clamp01(g), effectkernel::Clamp01(b),
                                     planes.alpha[centre]);
}
