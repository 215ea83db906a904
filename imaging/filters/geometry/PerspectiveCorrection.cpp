/*
 * Warps a bitmap so that its four corners land on four given points, and applies the same map to
 * loose points. RunBasic stores the normalised corners in m_dCornerX and m_dCornerY, which
 * IsConvexQuad and ComputeHomography then read, so neither gives a meaningful answer before that
 * step. Remap walks the target and uses the inverse map to find the source position of each pixel,
 * so no target pixel is left without a value. The free functions build their own QuadMap from the
 * corners they are handed and use no filter state.
 */
#include "imaging/filters/geometry/PerspectiveCorrection.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/geometry/FreeAngleRotate.h"
#include "imaging/filters/geometry/GeometryRemap.h"

using FilterParamsCompare::Same;

// The progress range, callback and context that Remap also reads are not compared, so two sets
// that differ just in these count as equal. A setting that changes pixels but is not listed here
// would go unnoticed.
bool CPerspectiveCorrectionParams::HasSameFields(const CPerspectiveCorrectionParams& o) const
{
    return Same(m_vecCorners, o.m_vecCorners) && Same(m_bKeepUnmappedOutside, o.m_bKeepUnmappedOutside) &&
           Same(m_bTransparentBackground, o.m_bTransparentBackground) && Same(m_bSmoothEdges, o.m_bSmoothEdges) &&
           Same(m_clrBackground, o.m_clrBackground) && Same(m_nInterpolation, o.m_nInterpolation) &&
           Same(m_rcReference, o.m_rcReference) && Same(m_nOutputWidth, o.m_nOutputWidth) &&
           Same(m_nOutputHeight, o.m_nOutputHeight) && Same(m_bUseOutputRect, o.m_bUseOutputRect) &&
           Same(m_rcSource, o.m_rcSource) && Same(m_rcOutput, o.m_rcOutput) &&
           Same(m_bSkipConvexityTest, o.m_bSkipConvexityTest) &&
           Same(m_bNearestAtTransparency, o.m_bNearestAtTransparency);
}

namespace {

// The square-to-quadrilateral map of four corners in the unit frame: the unit square's (0, 0),
// (1, 0), (1, 1) and (0, 1) go to corners 0 to 3; (u, v) goes to
// ((a u + b v + c) / (g u + h v + 1), (d u + e v + f) / (g u + h v + 1)).
struct QuadMap {
    double a, b, c, d, e, f, g, h;
    double D;

    QuadMap(const double* X, const double* Y)
    {
        // Sx and Sy measure how far the corners are from a parallelogram. When both are 0, g and h
        // become 0 and the map is affine, with no perspective division.
        const double Sx = X[0] - X[1] + X[2] - X[3];
        const double Sy = Y[0] - Y[1] + Y[2] - Y[3];
        // D is the cross product of the edges from corner 2 to corners 1 and 3, so it is 0 when
        // those three lie on one line. The divisions below then give infinities or NaN instead of
        // failing, which is why a map has to pass IsValid before it is used.
        D = (Y[3] - Y[2]) * (X[1] - X[2]) - (Y[1] - Y[2]) * (X[3] - X[2]);
        g = ((Y[3] - Y[2]) * Sx - (X[3] - X[2]) * Sy) / D;
        h = ((X[1] - X[2]) * Sy - (Y[1] - Y[2]) * Sx) / D;
        // Follows from corner 1: at (1, 0) the map gives (a + c) / (g + 1), which must equal X[1].
        // The other coefficients come from corners 1 and 3 in the same way.
        a = X[1] - X[0] + g * X[1];
        b = X[3] - X[0] + h * X[3];
        c = X[0];
        d = Y[1] - Y[0] + g * Y[1];
        e = Y[3] - Y[0] + h * Y[3];
        f = Y[0];
    }

    // (u, v) through the map.
    void Forward(double u, double v, double& U, double& V) const
    {
        const double q = g * u + h * v + 1.0;
        U = (a * u + b * v + c) / q;
        V = (d * u + e * v + f) / q;
    }

    // The adjugate, which maps the quadrilateral back onto the unit square up to scale.
    void Adjugate(double* A) const
    {
        // This is the inverse without the division by the determinant. Callers divide the first
        // two results by the third, which cancels the missing factor, so the nine values are
        // usable only as a ratio.
        A[0] = e - f * h;
        A[1] = c * h - b;
        A[2] = b * f - c * e;
        A[3] = f * g - d;
        A[4] = a - c * g;
        A[5] = c * d - a * f;
        A[6] = d * h - e * g;
        A[7] = b * g - a * h;
        A[8] = a * e - b * d;
    }

    // A map exists: the corners are not degenerate and every coefficient is a number.
    bool IsValid() const
    {
        double A[9];
        Adjugate(A);
        if (D == 0.0)
            return false;
        for (double v : {a, b, c, d, e, f, g, h})
            if (!std::isfinite(v))
                return false;
        for (double v : A)
            if (!std::isfinite(v))
                return false;
        return true;
    }
};

// Corners of a picture of size pw x ph (y downward) in the unit frame (y upward).
void NormaliseCorners(const POINT* corners, double pw, double ph, double* X, double* Y)
{
    for (int k = 0; k < 4; ++k) {
        X[k] = corners[k].x / pw;
        // The flip turns a downward y into an upward one: in a picture 100 high, y = 25 becomes
        // 0.75.
        Y[k] = (ph - corners[k].y) / ph;
    }
}

// The map of corners given in a picture of this size; none for an empty picture or corners that
// give no map.
std::optional<QuadMap> PictureMap(SIZE picture, const double* cornerX, const double* cornerY)
{
    // Only a zero size is refused here, as it would divide by zero below.
    if (picture.cx == 0 || picture.cy == 0)
        return std::nullopt;
    double X[4], Y[4];
    for (int k = 0; k < 4; ++k) {
        X[k] = cornerX[k] / picture.cx;
        Y[k] = (picture.cy - cornerY[k]) / picture.cy;
    }
    const QuadMap M(X, Y);
    if (!M.IsValid())
        return std::nullopt;
    return M;
}

std::optional<QuadMap> PictureMap(SIZE picture, const POINT* corners)
{
    double x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        x[k] = corners[k].x;
        y[k] = corners[k].y;
    }
    // Goes through the double overload so that whole and fractional corners share one calculation.
    return PictureMap(picture, x, y);
}

// The slope of an edge, 1000 for a vertical one.
double EdgeSlope(double xa, double ya, double xb, double yb)
{
    // The fixed value avoids a division by zero; IsConvexQuad needs a finite slope, since it
    // multiplies and subtracts them.
    return xa == xb ? 1000.0 : (yb - ya) / (xb - xa);
}

// Truncation toward zero of a source row that may lie far outside (or be no number).
int32_t TruncatedRow(double v)
{
    constexpr double kFar = 1 << 29;
    // Written as a negated comparison so that NaN is caught here too. Converting NaN or an
    // out-of-range double to an integer is undefined, and the limit of 2^29 leaves room for the
    // small row offsets that are added later.
    if (!(v > -kFar))
        return -(1 << 29);
    if (!(v < kFar))
        return 1 << 29;
    // Truncation is not floor: -0.5 gives row 0, not -1.
    return static_cast<int32_t>(v);
}

}  // namespace

// Works in place. When there is no map the points stay as they were, and the caller gets no sign
// of it.
void PerspectiveTransformPoints(SIZE picture, const POINT* corners, POINT* points, int32_t count)
{
    if (corners == nullptr || points == nullptr)
        return;
    const std::optional<QuadMap> M = PictureMap(picture, corners);
    if (!M)
        return;
    const double pw = picture.cx, ph = picture.cy;
    for (int32_t k = 0; k < count; ++k) {
        double U, V;
        // The input y goes in unflipped because v runs downward from corner 0, while the result V
        // runs upward and is flipped back below.
        M->Forward(points[k].x / pw, points[k].y / ph, U, V);
        const double x = U * pw + 0.5, y = ph - V * ph + 0.5;
        // A point on the horizon of the map divides by zero. The infinity or NaN fails this test,
        // so the point keeps its old value instead of reaching an undefined conversion.
        if (std::fabs(x) < 2147483647.0 && std::fabs(y) < 2147483647.0) {
            points[k].x = static_cast<LONG>(x);
            points[k].y = static_cast<LONG>(y);
        }
    }
}

// Expects four entries in each array. Results are neither rounded nor range-checked, so a point on
// the horizon comes back as infinity or NaN.
void PerspectiveTransformPointsD(SIZE picture, const double* cornerX, const double* cornerY, double* pointX,
                                 double* pointY)
{
    if (cornerX == nullptr || cornerY == nullptr || pointX == nullptr || pointY == nullptr)
        return;
    const std::optional<QuadMap> M = PictureMap(picture, cornerX, cornerY);
    if (!M)
        return;
    const double pw = picture.cx, ph = picture.cy;
    for (int k = 0; k < 4; ++k) {
        double U, V;
        M->Forward(pointX[k] / pw, pointY[k] / ph, U, V);
        pointX[k] = U * pw;
        pointY[k] = ph - V * ph;
    }
}

// The opposite direction of PerspectiveTransformPoints, for exactly four points: a corner of the
// quadrilateral goes back to a corner of the picture.
void PerspectiveInverseTransformQuad(SIZE picture, const POINT* corners, POINT* points)
{
    if (corners == nullptr || points == nullptr)
        return;
    const std::optional<QuadMap> M = PictureMap(picture, corners);
    if (!M)
        return;
    const double pw = picture.cx, ph = picture.cy;
    double A[9];
    M->Adjugate(A);
    for (int k = 0; k < 4; ++k) {
        // Here the input lies in the upward frame and needs the flip, while the resulting v
        // already runs downward.
        const double xq = points[k].x / pw, yq = (ph - points[k].y) / ph;
        const double s = A[6] * xq + A[7] * yq + A[8];
        const double u = (A[0] * xq + A[1] * yq + A[2]) / s;
        const double v = (A[3] * xq + A[4] * yq + A[5]) / s;
        const double x = u * pw + 0.5, y = v * ph + 0.5;
        if (std::fabs(x) < 2147483647.0 && std::fabs(y) < 2147483647.0) {
            points[k].x = static_cast<LONG>(x);
            points[k].y = static_cast<LONG>(y);
        }
    }
}

CPerspectiveCorrection::CPerspectiveCorrection()
{
    // The four formats have the 8, 24, 32 and 64 bits per pixel that RemapBitmaps::Open accepts.
    m_vSupportedFormats = {kPixelFormatGray8, kPixelFormatBGR24, kPixelFormatBGRA32, kPixelFormatRGBA64};
    m_nAlphaMode = 2;
}

void CPerspectiveCorrection::ComputeHomography(double* coefficients) const
{
    // Does not test the map; RunBasic has already checked IsValid on the same corners before Remap
    // gets here.
    QuadMap(m_dCornerX, m_dCornerY).Adjugate(coefficients);
}

bool CPerspectiveCorrection::IsConvexQuad() const
{
    // Pi rounded to single precision, as the corner angles are compared with it.
    constexpr double kPi = 3.1415927410125732;
    const double* X = m_dCornerX;
    const double* Y = m_dCornerY;
    const double m01 = EdgeSlope(X[0], Y[0], X[1], Y[1]);
    const double m12 = EdgeSlope(X[1], Y[1], X[2], Y[2]);
    const double m23 = EdgeSlope(X[2], Y[2], X[3], Y[3]);
    const double m30 = EdgeSlope(X[3], Y[3], X[0], Y[0]);
    // The arctangent gives the angle between two edge slopes, and the x comparison adds half a
    // turn according to the direction of the edge. Corner 1 dented inward to (0.25, 0.25), between
    // (0, 1) and (1, 0), has slopes -3 and -1/3 and gives about 0.93 + 3.14 = 4.07, so it is
    // refused. A straight corner with X[1] < X[2] gives exactly kPi and is refused as well, as is
    // NaN, because the test is negated.
    const double t1 = std::atan2(m12 - m01, 1.0 + m12 * m01) + (X[1] < X[2] ? kPi : 0.0);
    if (!(t1 < kPi))
        return false;
    const double t2 = std::atan2(m23 - m12, 1.0 + m23 * m12) + (X[2] < X[1] ? kPi : 0.0);
    if (!(t2 < kPi))
        return false;
    const double t3 = std::atan2(m30 - m23, 1.0 + m30 * m23) + (X[3] > X[0] ? kPi : 0.0);
    if (!(t3 < kPi))
        return false;
    const double t0 = std::atan2(m01 - m30, 1.0 + m01 * m30) + (X[3] < X[0] ? kPi : 0.0);
    return t0 < kPi;
}

CDIBPtr CPerspectiveCorrection::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CPerspectiveCorrectionParams* p = dynamic_cast<const CPerspectiveCorrectionParams*>(params);
    if (p == nullptr || source.IsNull())
        return CDIBPtr();
    m_pInputDIB = source;
    CDIBPtr result;
    try {
        const double rw = p->m_rcReference.right - p->m_rcReference.left;
        const double rh = p->m_rcReference.bottom - p->m_rcReference.top;
        std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
        // Without four corners and a reference size there is no map to normalise.
        if (factory && p->m_vecCorners.size() >= 4 && rw != 0.0 && rh != 0.0) {
            // Corners are fractions of the reference size, not of the source: x = 50 in a
            // reference 200 wide is 0.25, which is column 200 of a source 800 wide when no output
            // rectangle is set. Corners after the fourth are ignored.
            NormaliseCorners(p->m_vecCorners.data(), rw, rh, m_dCornerX, m_dCornerY);
            if (!p->m_bSkipConvexityTest && !IsConvexQuad()) {
                // A quadrilateral that is not convex yields an unchanged copy, whereas corners
                // without a valid map yield an empty result.
                factory->CopyDIB(result, source);
            } else if (QuadMap(m_dCornerX, m_dCornerY).IsValid()) {
                SIZE size = source->GetSize();
                // The output rectangle wins over the explicit size, which counts only when both
                // its numbers are non-zero; otherwise the target is as large as the source.
                if (p->m_bUseOutputRect)
                    size = SIZE{p->m_rcOutput.right - p->m_rcOutput.left, p->m_rcOutput.bottom - p->m_rcOutput.top};
                else if (p->m_nOutputWidth != 0 && p->m_nOutputHeight != 0)
                    size = SIZE{p->m_nOutputWidth, p->m_nOutputHeight};
                if (size.cx > 0 && size.cy > 0)
                    result = MakeBitmapLike(source, size);
                if (!result.IsNull()) {
                    // False also means that the progress callback stopped the run, so a partly
                    // filled target is dropped and never returned.
                    const bool done = source->GetBitCount() == 64 ? RemapRows64(result, source, *p)
                                                                  : RemapRows(result, source, *p);
                    if (!done)
                        result.Reset();
                }
            }
        }
    } catch (const std::bad_alloc&) {
        result.Reset();
    }
    ReleaseInput();
    return result;
}

bool CPerspectiveCorrection::RemapRows(CDIBPtr target, CDIBPtr source, const CPerspectiveCorrectionParams& params)
{
    return Remap(target, source, params);
}

// Ends in the same Remap as RemapRows, which reads the depth from the bitmaps, so a change there
// affects both paths.
bool CPerspectiveCorrection::RemapRows64(CDIBPtr target, CDIBPtr source, const CPerspectiveCorrectionParams& params)
{
    return Remap(target, source, params);
}

bool CPerspectiveCorrection::Remap(const CDIBPtr& target, const CDIBPtr& source,
                                   const CPerspectiveCorrectionParams& params)
{
    RemapBitmaps bitmaps;
    if (!bitmaps.Open(target, source))
        return false;
    const RemapSource& src = bitmaps.src;
    const std::vector<uint8_t*>& targetRows = bitmaps.targetRows;
    const int bits = bitmaps.bits;
    const int32_t srcW = src.width, srcH = src.height;
    const int32_t dstW = bitmaps.to->width, dstH = bitmaps.to->height;

    // The frame: the size the corners are normalised to, where target rows and columns start in
    // it, and where the source lies in it.
    double W = srcW, H = srcH, offX = 0, offY = srcH - dstH, shiftX = 0, baseY = srcH;
    // Where unmapped pixels are kept, a target pixel whose source coordinate falls outside takes
    // the source column or row at its own place in the corrected picture, held inside the picture
    // (keepX + min(keepI + i, keepW - 1), keepY + min(keepJ + j, keepH - 1)). With an output
    // rectangle that place is counted in the whole picture, so that a rectangle of it keeps the
    // pixels the whole picture shows there.
    int32_t keepI = 0, keepJ = 0, keepW = srcW, keepH = srcH, keepX = 0, keepY = 0;
    if (params.m_bUseOutputRect) {
        const int32_t referenceW = params.m_rcReference.right - params.m_rcReference.left;
        const int32_t referenceH = params.m_rcReference.bottom - params.m_rcReference.top;
        W = referenceW;
        H = referenceH;
        offX = params.m_rcOutput.left;
        // Rows count upward from the bottom edge. With a reference 100 high and a rectangle from
        // 20 to 60, offY is 40 and target row 0 lies at 0.4 of the frame.
        offY = H - params.m_rcOutput.bottom;
        shiftX = -params.m_rcSource.left;
        baseY = params.m_rcSource.bottom;
        const int32_t outputH =
            params.m_nOutputWidth != 0 && params.m_nOutputHeight != 0 ? params.m_nOutputHeight : referenceH;
        keepI = params.m_rcOutput.left;
        keepJ = outputH - params.m_rcOutput.bottom;
        keepW = referenceW;
        keepH = referenceH;
        keepX = -params.m_rcSource.left;
        keepY = params.m_rcSource.bottom - referenceH;
    }
    const auto keptColumn = [&](int32_t i) {
        // The clamp is needed because the source may cover just part of the picture. std::max
        // keeps the upper bound from falling below 0, which std::clamp does not allow.
        return std::clamp(keepX + std::min(keepI + i, keepW - 1), 0, std::max(srcW - 1, 0));
    };
    const auto keptRow = [&](int32_t j) {
        return std::clamp(keepY + std::min(keepJ + j, keepH - 1), 0, std::max(srcH - 1, 0));
    };

    const RemapBackground bg = MakeRemapBackground(params.m_clrBackground, params.m_bTransparentBackground != 0);
    const bool keep = params.m_bKeepUnmappedOutside != 0;
    // Off when unmapped pixels are kept, because their coordinates are moved inside the source
    // first and no background has to be blended in.
    const int32_t outsideSampling = params.m_bSmoothEdges != 0 && !keep;
    // Smooth edges take effect in the bicubic modes only; nearest and bilinear write plain
    // background outside the source.
    const bool sampleOutside = outsideSampling && params.m_nInterpolation != 0 && params.m_nInterpolation != 1;
    const RemapSampling sampling = {params.m_nInterpolation, outsideSampling, params.m_bNearestAtTransparency,
                                    ActiveIsa() == Isa::Avx2};
    double A[9];
    ComputeHomography(A);
    const size_t pixelBytes = static_cast<size_t>(bits / 8);

    // Bicubic 24-bit pixels that are sampled go in runs to the row sampler, which weighs eight
    // interior pixels at a time.
    const bool bicubicRuns =
        bits == 24 && sampling.vector && sampling.interpolation != 0 && sampling.interpolation != 1;
    // Rows run on several threads. Each call writes only its own target row and keeps its run
    // buffers on its own stack; everything else it captures is only read.
    auto row = [&](int32_t j) {
        uint8_t* dest = targetRows[j];
        // Without an output rectangle, offY aligns the top edges: with 100 source and 80 target
        // rows, row 79 lies at 0.99, the same as source row 99.
        const double yn = (j + offY) / H;
        constexpr int32_t kRun = 64;
        double runX[kRun], runY[kRun];
        int32_t run = 0;
        uint8_t* runDest = dest;
        const auto flush = [&] {
            if (run != 0)
                SampleBicubicRow24Avx2(src, bg, sampling, runX, runY, runDest, run);
            run = 0;
        };
        for (int32_t i = 0; i < dstW; ++i, dest += pixelBytes) {
            const double xn = (i + offX) / W;
            const double q = A[6] * xn + A[7] * yn + A[8];
            // When the corners are those of the full frame, A is (-1, 0, 0, 0, 1, -1, 0, 0, -1).
            // Then u = xn and v = 1 - yn, so with equal sizes pixel (3, 10) reads source (3, 10).
            double sx = (A[0] * xn + A[1] * yn + A[2]) / q * W + shiftX;
            double sy = baseY - (A[3] * xn + A[4] * yn + A[5]) / q * H;
            bool outside = false;
            // The negated form also treats NaN from a zero q as outside. Column and row are tested
            // apart, so a kept pixel may replace one coordinate and still use the computed other
            // one.
            if (!(sx >= 0.0 && sx < srcW)) {
                if (keep)
                    sx = keptColumn(i);
                else
                    outside = true;
            }
            if (!(sy >= 0.0 && sy < srcH)) {
                if (keep)
                    sy = keptRow(j);
                else
                    outside = true;
            }
            if (outside && !sampleOutside) {
                // A run is written as consecutive pixels from runDest, so it has to end before a
                // gap; otherwise the pixels after the gap would land too far left.
                flush();
                WriteBackground(bits, bg, dest);
                continue;
            }
            if (bicubicRuns) {
                if (run == 0)
                    runDest = dest;
                runX[run] = sx;
                runY[run] = sy;
                // A full buffer is emptied at once: an uninterrupted row of 150 pixels goes out as
                // 64, 64 and 22, the last by the flush after the loop.
                if (++run == kRun)
                    flush();
                continue;
            }
            // For nearest and bilinear, iy is a real source row, since outside pixels have been
            // written as background or moved inside by now.
            const int32_t iy = TruncatedRow(sy);
            SampleRemapPixel(bits, src, bg, sampling, dest, sx, sy, iy, outside ? 0 : static_cast<int32_t>(sx), iy);
        }
        flush();
    };
    const double start = params.m_dProgressStart, end = params.m_dProgressEnd;
    auto report = [&](int32_t done) {
        if (params.m_pfnProgress == nullptr)
            return true;
        // Maps finished rows into the caller's share of a longer job: with a range of 0.5 to 1.0,
        // 25 of 100 rows give 62.5, reported as 63.
        const int32_t percent =
            static_cast<int32_t>(std::round((static_cast<double>(done) / dstH * (end - start) + start) * 100.0));
        return params.m_pfnProgress(params.m_pProgressContext, percent, 100) != 0;
    };
    // The bitmaps stay locked until this returns, as the row pointers used by the threads depend
    // on the locks held in bitmaps.
    return RunRemapRows(dstH, row, report);
}
