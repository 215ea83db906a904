#include "imaging/filters/geometry/FreeAngleRotate.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/geometry/GeometryRemap.h"

using FilterParamsCompare::Same;

bool CFreeAngleRotateParams::HasSameFields(const CFreeAngleRotateParams& o) const
{
    return Same(m_dAngle, o.m_dAngle) && Same(m_nInterpolation, o.m_nInterpolation) &&
           Same(m_clrBackground, o.m_clrBackground) && Same(m_bSmoothEdges, o.m_bSmoothEdges) &&
           Same(m_bTransparentBackground, o.m_bTransparentBackground) && Same(m_bUseFullImage, o.m_bUseFullImage) &&
           Same(m_rcSource, o.m_rcSource) && Same(m_nFullWidth, o.m_nFullWidth) &&
           Same(m_nFullHeight, o.m_nFullHeight) && Same(m_bUseOutputRect, o.m_bUseOutputRect) &&
           Same(m_rcOutput, o.m_rcOutput) && Same(m_bNearestAtTransparency, o.m_bNearestAtTransparency);
}

SIZE GetRotatedBoundingSize(SIZE size, double degrees)
{
    double a = degrees;
    if (a < 0)
        a += 360.0;
    if (a > 90.0 && a < 180.0)
        a = 180.0 - a;
    else if (a >= 270.0)
        a = 360.0 - a;
    const double r = a * 0.017453292519943295;
    const double s = std::sin(r), c = std::cos(r);
    const double w = size.cx, h = size.cy;
    const int32_t width = static_cast<int32_t>(c * w + s * h);
    const int32_t height = static_cast<int32_t>(c * h + s * w);
    return SIZE{std::abs(width), std::abs(height)};
}

void RotatePointsFreeAngle(SIZE size, double degrees, POINT* points)
{
    const double a = degrees > 0 ? 360.0 - degrees : -degrees;
    const int32_t cx = (size.cx + 1) / 2, cy = (size.cy + 1) / 2;
    const SIZE bounds = GetRotatedBoundingSize(size, a);
    const int32_t bx = (bounds.cx + 1) / 2, by = (bounds.cy + 1) / 2;
    const double r = a * 0.017453292519943295;
    const double s = std::sin(r), c = std::cos(r);
    for (int k = 0; k < 4; ++k) {
        const double dx = points[k].x - cx, dy = points[k].y - cy;
        points[k].x = static_cast<LONG>(dx * c + dy * s + bx + 0.5);
        points[k].y = static_cast<LONG>(dy * c - dx * s + by + 0.5);
    }
}

CFreeAngleRotate::CFreeAngleRotate()
{
    m_vSupportedFormats = {kPixelFormatGray8, kPixelFormatBGR24, kPixelFormatBGRA32, kPixelFormatRGBA64};
    m_nAlphaMode = 2;
}

SIZE CFreeAngleRotate::GetOutputSize(const CDIBPtr& source, CFilterParams* params)
{
    const CFreeAngleRotateParams* rotate = dynamic_cast<const CFreeAngleRotateParams*>(params);
    if (source.IsNull())
        return SIZE{0, 0};
    return GetRotatedBoundingSize(source->GetSize(), rotate != nullptr ? rotate->m_dAngle : 0.0);
}

CDIBPtr CFreeAngleRotate::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CFreeAngleRotateParams* rotate = dynamic_cast<const CFreeAngleRotateParams*>(params);
    if (rotate == nullptr || source.IsNull())
        return CDIBPtr();
    m_pInputDIB = source;
    CDIBPtr target;
    try {
        const SIZE full = rotate->m_bUseFullImage ? SIZE{rotate->m_nFullWidth, rotate->m_nFullHeight}
                                                  : source->GetSize();
        const SIZE bounds = GetRotatedBoundingSize(full, rotate->m_dAngle);
        const RECT& out = rotate->m_rcOutput;
        const SIZE size = rotate->m_bUseOutputRect ? SIZE{out.right - out.left, out.bottom - out.top} : bounds;
        if (!rotate->m_pTargetDIB.IsNull()) {
            // A given target is filled over its own size, so it must have the source's pixel size.
            if (rotate->m_pTargetDIB->GetBitCount() == source->GetBitCount())
                target = rotate->m_pTargetDIB;
        } else if (size.cx > 0 && size.cy > 0) {
            target = MakeBitmapLike(source, size);
        }
        if (!target.IsNull()) {
            const bool done = source->GetBitCount() == 64 ? RotateRows64(target, source, *rotate)
                                                          : RotateRows(target, source, *rotate);
            if (!done)
                target.Reset();
        }
    } catch (const std::bad_alloc&) {
        target.Reset();
    }
    ReleaseInput();
    return target;
}

void RotateRow(const RemapSource& src, const RemapBackground& bg, const RemapSampling& sampling, int bits,
               bool outsideSampling, const RotateRowTerms& t, uint8_t* dest, int32_t count, bool allowVector)
{
    // The vector member computes X0 + i directly, which equals the stepped X while every value is
    // a whole or half number below 2^22 in magnitude.
    const float twiceX0 = t.X0 * 2.0f;
    const bool exactSteps = twiceX0 == std::trunc(twiceX0) && std::fabs(t.X0) + static_cast<float>(count) < 4194304.0f;
    // Bilinear sampling has no outside taps, so only covered pixels are sampled there.
    if (allowVector && exactSteps && sampling.interpolation == 1 && !outsideSampling && (bits == 24 || bits == 32) &&
        ActiveIsa() == Isa::Avx2 && RotateRowVector(src, bg, bits, t, dest, count))
        return;
    if (allowVector && exactSteps && sampling.interpolation != 0 && sampling.interpolation != 1 && bits == 24 &&
        ActiveIsa() == Isa::Avx2 && RotateRowBicubic24(src, bg, sampling, outsideSampling, t, dest, count))
        return;
    const int32_t w = src.width, h = src.height;
    const size_t pixelBytes = static_cast<size_t>(bits / 8);
    float X = t.X0;
    for (int32_t i = 0; i < count; ++i, X += 1.0f, dest += pixelBytes) {
        const float sx = t.c * X + t.s * t.Y + t.halfSw - t.shiftX;
        const float sy = t.c * t.Y - t.s * X + t.halfSh - t.shiftY;
        const int32_t px = RoundHalfEven(sx), py = RoundHalfEven(sy);
        const bool covered = px >= 0 && px < w && py >= 0 && py < h;
        if (!covered && !outsideSampling) {
            WriteBackground(bits, bg, dest);
            continue;
        }
        SampleRemapPixel(bits, src, bg, sampling, dest, sx, sy, static_cast<int32_t>(sy), px, py);
    }
}

namespace {

bool Rotate(const CDIBPtr& target, const CDIBPtr& source, const CFreeAngleRotateParams& params)
{
    RemapBitmaps bitmaps;
    if (!bitmaps.Open(target, source))
        return false;
    const RemapSource& src = bitmaps.src;
    const std::vector<uint8_t*>& targetRows = bitmaps.targetRows;
    const int bits = bitmaps.bits;

    // Frames: the full picture S with its bounding box B, the source rectangle A of S and the
    // output rectangle R of B; picture rectangles have y downward, rows are stored bottom-up.
    const SIZE S = params.m_bUseFullImage ? SIZE{params.m_nFullWidth, params.m_nFullHeight} : source->GetSize();
    const SIZE B = GetRotatedBoundingSize(S, params.m_dAngle);
    const RECT A = params.m_bUseFullImage ? params.m_rcSource : RECT{0, 0, S.cx, S.cy};
    const RECT R = params.m_bUseOutputRect ? params.m_rcOutput : RECT{0, 0, B.cx, B.cy};

    const RemapBackground bg = MakeRemapBackground(params.m_clrBackground, params.m_bTransparentBackground != 0);
    const bool outsideSampling = params.m_bSmoothEdges != 0 && params.m_nInterpolation == 2;
    const RemapSampling sampling = {params.m_nInterpolation, params.m_bSmoothEdges, params.m_bNearestAtTransparency,
                                    ActiveIsa() == Isa::Avx2};

    const float t = -static_cast<float>(params.m_dAngle * 0.0174532925);
    const float c = std::cos(t), s = std::sin(t);
    const float halfSw = static_cast<float>(S.cx) / 2.0f, halfSh = static_cast<float>(S.cy) / 2.0f;
    const float halfBw = static_cast<float>(B.cx) / 2.0f, halfBh = static_cast<float>(B.cy) / 2.0f;
    const float shiftX = static_cast<float>(A.left), shiftY = static_cast<float>(S.cy - A.bottom);
    const int32_t dstW = bitmaps.to->width, dstH = bitmaps.to->height;

    const float X0 = static_cast<float>(R.left) - halfBw;
    const size_t pixelBytes = static_cast<size_t>(bits / 8);
    auto span = [&](int32_t j, int32_t i0, int32_t count) {
        const float Y = static_cast<float>(B.cy - R.bottom + j) - halfBh;
        const RotateRowTerms terms{c, s, X0 + static_cast<float>(i0), Y, halfSw, halfSh, shiftX, shiftY};
        RotateRow(src, bg, sampling, bits, outsideSampling, terms, targetRows[j] + static_cast<size_t>(i0) * pixelBytes,
                  count, true);
    };
    auto report = [&](int32_t done) { return ReportProgress(params, done, dstH); };
    // A span starting at X0 + i0 steps through the very values the whole row steps through while
    // every X is a whole or half number below 2^22 in magnitude; otherwise rows stay whole.
    const float twiceX0 = X0 * 2.0f;
    const bool exactSpans = twiceX0 == std::trunc(twiceX0) && std::fabs(X0) + static_cast<float>(dstW) < 4194304.0f;
    return RunRemapBands(dstH, dstW, kRemapBandRows, exactSpans ? kRemapSpanPixels : dstW, span, report);
}

}  // namespace

bool CFreeAngleRotate::RotateRows(CDIBPtr target, CDIBPtr source, const CFreeAngleRotateParams& params)
{
    return Rotate(target, source, params);
}

bool CFreeAngleRotate::RotateRows64(CDIBPtr target, CDIBPtr source, const CFreeAngleRotateParams& params)
{
    return Rotate(target, source, params);
}
