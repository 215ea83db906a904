/*
 * Sharpens an image by pushing each sample away from a blurred copy of itself, for colour on a
 * luminance plane only. RunBasic sets the progress points and the input image, chooses the output,
 * and sends it either through SharpenPass, which works on cached planes and a cached blur, or
 * through Sharpen64Fast, which blurs in small per-thread windows and leaves those caches alone.
 * Both take the change of each pixel from SharpenValue and an UnsharpCurve. RunEdgeMaskStage may
 * then mix the result back towards the source, using a Sobel image kept between runs under its own
 * keys. The stages rely on m_pInputDIB, so they run after RunBasic has set it.
 */
#include "imaging/filters/convolution/UnsharpMask.h"

#include <omp.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"
#include "core/PixelFormatConverters.h"
#include "imaging/filters/colour/YCbCrPlanes.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/filters/resample/ResizeImage.h"

using FilterParamsCompare::Same;

// The develop record matches by address alone: a record whose contents changed in place still
// compares equal, while an equal copy at another address does not.
bool CUnsharpMaskParams::HasSameFields(const CUnsharpMaskParams& o) const
{
    return Same(m_nAmount, o.m_nAmount) && Same(m_fRadius, o.m_fRadius) && Same(m_nThreshold, o.m_nThreshold) &&
           Same(m_nLimitPercent, o.m_nLimitPercent) && Same(m_bAllowFastPath, o.m_bAllowFastPath) &&
           Same(m_bMaskFromSource, o.m_bMaskFromSource) && Same(m_nMaskMode, o.m_nMaskMode) &&
           Same(m_pMaskDIB, o.m_pMaskDIB) && Same(m_bCropMask, o.m_bCropMask) && Same(m_nMaskWidth, o.m_nMaskWidth) &&
           Same(m_nMaskHeight, o.m_nMaskHeight) && Same(m_nFullWidth, o.m_nFullWidth) &&
           Same(m_nFullHeight, o.m_nFullHeight) && Same(m_rcMask, o.m_rcMask) &&
           m_pDevelopParams == o.m_pDevelopParams && Same(m_bUseDetailMask, o.m_bUseDetailMask);
}

namespace {

// Rows 0 .. rows - 1 in contiguous blocks on `threads` threads (thread numbers below `threads`).
// The calling thread reports r / height between the progress points a and b every tenth row,
// before the first and after the last; a return of 0 stops every thread at its next row. False
// when cancelled or when a row failed.
template <class Row>
bool RunSharpenRows(int32_t rows, int32_t threads, int32_t height, ProgressCallback progress, void* context, double a,
                    double b, Row&& row)
{
    // With rows below height, as under a render rectangle, the row reports cover only part of the
    // span and the closing one jumps to b. With a = 0.2, b = 0.4 and height 1000, row 500 reports
    // 0.5 * 0.2 + 0.2, which is 30 of 100. The callback is called without a null test because ask
    // is installed only when there is one.
    const auto ask = [&](const RowsReport& r) {
        const int32_t at = r.moment == RowsReport::Moment::Row ? r.row : (r.done < rows ? 0 : height);
        return progress(context, static_cast<int32_t>((static_cast<double>(at) / height * (b - a) + a) * 100.0),
                        100) != 0;
    };
    RowsOptions options;
    options.threads = threads;
    if (progress != nullptr)
        options.progress = RowsProgress(ask, 10);
    return ParallelRows(0, rows, options, row) == RowsEnd::Done;
}

// An 8-bit plane with the grey ramp palette, or a 16-bit grey plane.
CDIBPtr MakePlane(int32_t width, int32_t height, bool sixteen)
{
    CDIBPtr plane;
    // Without a factory the plane stays null, so callers have to test IsNull before they lock it.
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return plane;
    if (sixteen) {
        factory->GetDIB(plane, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 16, 0, nullptr, true, 0);
    } else {
        RGBQUAD ramp[256];
        for (int i = 0; i < 256; ++i)
            ramp[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        factory->GetDIB(plane, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8, 256, ramp, false, 0);
    }
    return plane;
}

// The null test comes first, so callers may pass an image that was never made and simply get
// false.
bool SameShape(const CDIBPtr& dib, int32_t width, int32_t height, uint16_t bits)
{
    return !dib.IsNull() && dib->GetWidth() == width && dib->GetHeight() == height && dib->GetBitCount() == bits;
}

// The row pointers lead into the locked pixels, so the caller must keep lock alive for as long as
// it uses rows. That is why the lock goes out through a parameter and does not end here.
bool LockRows(const CDIBPtr& dib, std::optional<CDIBLockedBitsPointerAccess>& lock, std::vector<uint8_t*>& rows)
{
    lock = dib->Lock(dib);
    return lock && CollectRows(*lock, rows);
}

// The rectangle (top row first) of image through the crop filter; empty when it does not lie
// inside the image.
CDIBPtr CutOut(const CDIBPtr& image, const RECT& rect)
{
    CCrop crop;
    CCropParams params;
    params.m_rcCrop = rect;
    // A second handle to the same image, so that nothing done to the argument of the crop can
    // change the caller's pointer.
    CDIBPtr source = image;
    return crop.RunInStrips(source, &params);
}

// The Sobel magnitude of storage row y (1 .. height - 2) of p, columns 1 .. width - 2: the single
// precision root of gx^2 + gy^2, rounded half to even and held to 0..maximum.
template <class Sample, class Sum>
void EdgeRow(const std::vector<uint8_t*>& p, uint8_t* out, int32_t y, int32_t width, int32_t maximum)
{
    const Sample* a = reinterpret_cast<const Sample*>(p[static_cast<size_t>(y) - 1]);
    const Sample* m = reinterpret_cast<const Sample*>(p[static_cast<size_t>(y)]);
    const Sample* b = reinterpret_cast<const Sample*>(p[static_cast<size_t>(y) + 1]);
    // The first and last column are not written and keep what the target held; BuildEdgeMask
    // passes a cleared image, so they read as no edge. A width below 3 writes nothing at all.
    Sample* e = reinterpret_cast<Sample*>(out);
    for (int32_t x = 1; x + 1 < width; ++x) {
        // Sum has to hold gx * gx + gy * gy. With 8-bit samples a gradient reaches 4 * 255 = 1020
        // and the two squares about 2.1 million, which fits 32 bits. With 16-bit samples it
        // reaches 262140 and one square alone is about 6.9e10, hence the 64-bit Sum there.
        const Sum gx = (Sum(a[x - 1]) + 2 * Sum(m[x - 1]) + Sum(b[x - 1])) - (Sum(a[x + 1]) + 2 * Sum(m[x + 1]) + Sum(b[x + 1]));
        const Sum gy = (Sum(a[x - 1]) + 2 * Sum(a[x]) + Sum(a[x + 1])) - (Sum(b[x - 1]) + 2 * Sum(b[x]) + Sum(b[x + 1]));
        const float magnitude = std::sqrt(static_cast<float>(gx * gx + gy * gy));
        // Only the upper end needs a limit, since a root is not negative. A vertical step of 10
        // gives gx = 40 and the value 40, while a step of 255 gives 1020 and is held to 255.
        e[x] = static_cast<Sample>(std::min(maximum, RoundHalfEven(magnitude)));
    }
}

// One row of the edge blend: each of the first `channels` samples of a pixel becomes the mix of
// blend source and output by the weight of its edge value, or the shown value of that weight.
template <class Sample>
void BlendEdgeRow(const Sample* from, Sample* to, const Sample* edges, int32_t width, int32_t step, int32_t channels,
                  const std::vector<double>& weight, const std::vector<Sample>& shown, bool show, int32_t maximum)
{
    for (int32_t x = 0; x < width; ++x) {
        // The edge value is used directly as a table index, so weight and shown need maximum + 1
        // entries.
        const Sample e = edges[x];
        const size_t at = static_cast<size_t>(x) * step;
        if (show) {
            for (int32_t c = 0; c < channels; ++c)
                to[at + c] = shown[e];
            continue;
        }
        const double k = weight[e];
        for (int32_t c = 0; c < channels; ++c) {
            // A weight of 1 keeps the sharpened sample and 0 brings back the blend source. With
            // from = 100, to = 120 and k = 0.25 the mix is 75 + 30 = 105. Samples past `channels`,
            // such as the fourth of a 32-bit pixel, keep what the output had.
            const double mixed = static_cast<double>(from[at + c]) * (1.0 - k) + static_cast<double>(to[at + c]) * k;
            const int32_t v = RoundHalfEven(static_cast<float>(mixed));
            to[at + c] = static_cast<Sample>(v < 0 ? 0 : (v > maximum ? maximum : v));
        }
    }
}

}  // namespace

// Width of the band above the threshold in which the change fades out, growing with the square of
// a factor between 0.25 (detail 0) and 0.65 (detail 100). For the 8-bit range that gives 0.0625 *
// 255, cut to 15, and 0.4225 * 255, cut to 107.
int32_t UnsharpHaloWidth(int32_t detail, double range)
{
    const double falloff = 1.0 - (75 - MulDiv(detail, 40, 100)) * 0.01;
    return static_cast<int32_t>(falloff * falloff * range);
}

// Turns the record's settings and one amount into the integers SharpenValue needs. The amount is a
// parameter of its own because SharpenPass builds one curve for each local amount from the same
// record. The divisors carry a factor of 512 * 100, so that an amount of 100 means a change of
// once the difference at the top of the curve.
UnsharpCurve MakeUnsharpCurve(const CUnsharpMaskParams& params, bool sixteen, int32_t amount)
{
    UnsharpCurve curve;
    // The setting is in 8-bit steps: 4 becomes 1024 on the 16-bit scale.
    curve.threshold = sixteen ? params.m_nThreshold * 256 : params.m_nThreshold;
    curve.halo = UnsharpHaloWidth(params.m_nLimitPercent, sixteen ? 65535.0 : 255.0);
    // The ramp divisor is built from the threshold setting before its scaling by 256, so in 16
    // bits the numerator has to be 256 times smaller as well: 2 to the power 1 in place of 2 to
    // the power 9. Changing the shift, the threshold scaling or the divisor alone would break the
    // match between the depths.
    curve.shift = sixteen ? 1 : 9;
    curve.maximum = sixteen ? 65535 : 255;
    // Below an amount of 1 both divisors would be -1 or negative; zero divisors make the change 0,
    // the curve's limit as the amount goes to 0.
    if (amount >= 1) {
        curve.rampDivisor = MulDiv(params.m_nThreshold, 51200, amount);
        curve.falloffDivisor = MulDiv(curve.halo, 51200, amount);
    }
    return curve;
}

// The change rises from nothing to its full share at the threshold, then falls linearly to nothing
// at threshold + halo, so both faint noise and strong edges are spared. With threshold 4 and
// amount 100 in 8 bits the ramp divisor is 2048; for o = 100 and b = 98 the change is -2 * 512 * 2
// / 2048 = -1 and the result 101.
int32_t SharpenValue(int32_t o, int32_t b, const UnsharpCurve& curve)
{
    const int32_t diff = b - o;
    const int32_t x = std::abs(diff);
    int32_t change = 0;
    if (x <= curve.threshold) {
        // With a threshold of 0 only x = 0 gets here, the divisor is 0 and the sample stays as it
        // is. MulDiv keeps a 64-bit product, so the large 16-bit numerators do not overflow before
        // the division.
        if (curve.rampDivisor != 0)
            change = MulDiv(diff * (1 << curve.shift), x, curve.rampDivisor);
    } else if (x < curve.threshold + curve.halo) {
        // The factor is 512 at both depths here, because halo and threshold are already in the
        // units of the samples. Just above the threshold the remaining width is nearly the whole
        // halo, so the curve joins the ramp without a visible step.
        if (curve.falloffDivisor != 0)
            change = MulDiv(diff * 512, curve.threshold + curve.halo - x, curve.falloffDivisor);
    }
    // diff is blur less original, so subtracting moves the sample away from the blur: one brighter
    // than its surroundings becomes brighter still. The result can pass either end of the range
    // and is held there.
    const int32_t value = o - change;
    return value < 0 ? 0 : (value > curve.maximum ? curve.maximum : value);
}

CUnsharpMask::CUnsharpMask()
{
    m_vSupportedFormats = {kPixelFormatGray8, kPixelFormatGray16, kPixelFormatBGR24, kPixelFormatBGRA32,
                           kPixelFormatRGBA64};
}

CUnsharpMask::~CUnsharpMask()
{
    m_pPlaneY.Reset();
    m_pPlaneCb.Reset();
    m_pPlaneCr.Reset();
    m_pEdgeMask.Reset();
}

// The keys of the edge image are left as they are. IsEdgeMaskValid looks at the image before it
// looks at them, so keys without an image do no harm.
void CUnsharpMask::ReleaseCachedImages()
{
    m_pEdgeMask.Reset();
    m_pPlaneY.Reset();
    m_pPlaneCb.Reset();
    m_pPlaneCr.Reset();
    if (m_pBlurCache)
        m_pBlurCache->Reset();
}

// Tells whether the stored planes belong to an input of this shape. A grey input has no planes, so
// leftover ones mean that the last blur came from a colour image and must not be taken for this
// one. m_pInputDIB has to be set; both callers test it first.
bool CUnsharpMask::PlanesFitInput() const
{
    const CDIBPtr& input = m_pInputDIB;
    const uint16_t bits = input->GetBitCount();
    if (bits == 8 || bits == 16)
        return m_pPlaneY.IsNull() && m_pPlaneCb.IsNull() && m_pPlaneCr.IsNull();
    const uint16_t planeBits = bits == 64 ? 16 : 8;
    const int32_t w = input->GetWidth();
    const int32_t h = input->GetHeight();
    return SameShape(m_pPlaneY, w, h, planeBits) && SameShape(m_pPlaneCb, w, h, planeBits) &&
           SameShape(m_pPlaneCr, w, h, planeBits);
}

// Returns the blurred luminance of m_pInputDIB, or null on failure. For a colour input it also
// leaves the three planes filled, and SharpenPass depends on that: it sharpens m_pPlaneY and joins
// it again with the two chroma planes. A reused blur therefore requires reusable planes too.
CDIBPtr CUnsharpMask::BlurLuminance(float radius, ProgressCallback progress, void* context)
{
    if (m_pInputDIB.IsNull())
        return CDIBPtr();
    const CDIBPtr input = m_pInputDIB;
    const uint16_t bits = input->GetBitCount();
    const bool grey = bits == 8 || bits == 16;
    const double blurStart = m_dProgressPoints[2];
    const double blurEnd = m_dProgressPoints[3];

    // The planes and blur of the last run serve again only when they were made from an input of
    // this size and depth; the content is the caller's to vouch for.
    if (m_pBlurCache && !m_pBlurCache->m_pBlurred.IsNull() &&
        std::fabs(radius - m_pBlurCache->m_fRadius) < 1e-5 && m_pBlurCache->m_nMode == 1 && PlanesFitInput() &&
        m_pBlurCache->FitsSource(grey ? input : m_pPlaneY))
        return GetBlurFromCache(radius, 0, progress, context, grey ? input : m_pPlaneY, blurStart, blurEnd, 1);

    // Planes and blur are dropped together before anything new is made, so that planes of one
    // image cannot end up beside the blur of another if a later step fails.
    m_pPlaneY.Reset();
    m_pPlaneCb.Reset();
    m_pPlaneCr.Reset();
    if (m_pBlurCache)
        m_pBlurCache->Reset();

    // A grey image is its own luminance, so it is blurred directly and the planes stay null, as
    // PlanesFitInput expects.
    if (grey)
        return GetBlurFromCache(radius, 0, progress, context, input, blurStart, blurEnd, 1);
    if (bits != 24 && bits != 32 && bits != 64)
        return CDIBPtr();

    const bool sixteen = bits == 64;
    const int32_t width = input->GetWidth();
    const int32_t height = input->GetHeight();
    m_pPlaneY = MakePlane(width, height, sixteen);
    m_pPlaneCb = MakePlane(width, height, sixteen);
    m_pPlaneCr = MakePlane(width, height, sixteen);
    bool converted = false;
    if (!m_pPlaneY.IsNull() && !m_pPlaneCb.IsNull() && !m_pPlaneCr.IsNull()) {
        // The locks end with this block, before the planes are given to the blur or dropped.
        std::optional<CDIBLockedBitsPointerAccess> in, yLock, cbLock, crLock;
        std::vector<uint8_t*> inRows, yRows, cbRows, crRows;
        if (LockRows(input, in, inRows) && LockRows(m_pPlaneY, yLock, yRows) && LockRows(m_pPlaneCb, cbLock, cbRows) &&
            LockRows(m_pPlaneCr, crLock, crRows)) {
            const int32_t threads = GetThreadCount();
            std::vector<std::unique_ptr<CRGBToYCbCrTables8>> tables;
            // One converter for each thread, picked by the thread number that the row function
            // receives, so no two threads share one. The 16-bit conversion takes none and the list
            // stays empty.
            if (!sixteen)
                for (int32_t t = 0; t < threads; ++t)
                    tables.push_back(std::make_unique<CRGBToYCbCrTables8>());
            const int32_t step = bits / 8;
            converted = RunSharpenRows(
                height, threads, height, progress, context, m_dProgressPoints[1], m_dProgressPoints[2],
                [&](int32_t y, int32_t thread) {
                    if (sixteen)
                        RGBToYCbCrRow16(reinterpret_cast<const uint16_t*>(inRows[y]),
                                        reinterpret_cast<uint16_t*>(yRows[y]), reinterpret_cast<uint16_t*>(cbRows[y]),
                                        reinterpret_cast<uint16_t*>(crRows[y]), width, 4);
                    else
                        BGRToYCbCrRow8(*tables[thread], inRows[y], yRows[y], cbRows[y], crRows[y], width, step);
                });
        }
    }
    // This covers a plane that could not be made, a lock that failed and a cancelled run alike.
    // Planes that are only partly filled must not remain, since a shape test could not tell them
    // from good ones.
    if (!converted) {
        m_pPlaneY.Reset();
        m_pPlaneCb.Reset();
        m_pPlaneCr.Reset();
        return CDIBPtr();
    }
    return GetBlurFromCache(radius, 0, progress, context, m_pPlaneY, blurStart, blurEnd, 1);
}

int32_t CUnsharpMask::Sharpen8(const CDIBPtr& output, const CDIBPtr& source, const CUnsharpMaskParams& params)
{
    return SharpenPass(output, source, params, false);
}

int32_t CUnsharpMask::Sharpen16(const CDIBPtr& output, const CDIBPtr& source, const CUnsharpMaskParams& params)
{
    return SharpenPass(output, source, params, true);
}

// Works out which part of the source is sharpened into the output and where each pixel lies in the
// masks. Columns count from the left edge of the rectangles but rows from the bottom edge, since
// storage rows run upwards. On false, geometry is left untouched.
bool MakeUnsharpGeometry(const CUnsharpMaskParams& params, SIZE source, SIZE output, UnsharpGeometry& geometry)
{
    UnsharpGeometry g;
    const CDevelopParams* develop = params.m_pDevelopParams;
    UnsharpDevelopDetail detail;
    if (develop != nullptr)
        ReadUnsharpDevelopDetail(*develop, detail);
    RECT maskRect = {0, 0, 0, 0};
    if (develop != nullptr) {
        if (detail.hasMask) {
            g.maskWidth = detail.maskSize.cx;
            g.maskHeight = detail.maskSize.cy;
        }
        maskRect = detail.maskRect;
        maskRect.left = std::max<LONG>(maskRect.left, 0);
        maskRect.top = std::max<LONG>(maskRect.top, 0);
        // Right and bottom are held to the last valid index, not to the size, which is why the
        // start row below is height - bottom - 1: a bottom of 99 in a mask of 100 rows gives row
        // 0.
        maskRect.right = std::min<LONG>(maskRect.right, g.maskWidth - 1);
        maskRect.bottom = std::min<LONG>(maskRect.bottom, g.maskHeight - 1);
    }
    // Mask pixels for each pixel of the full image, taken from the widths and used for the rows as
    // well. The test keeps a missing full width from being a divisor.
    if (g.maskWidth != 0 && params.m_nFullWidth != 0)
        g.scale = static_cast<double>(g.maskWidth) / params.m_nFullWidth;

    // The region the pass covers, in the coordinates of the rectangle it came from.
    RECT region = {0, 0, source.cx, source.cy};
    g.cols = source.cx;
    g.rows = source.cy;
    const RECT& placed = params.m_rcMask;  // the source's part of the full image
    if (develop != nullptr && !IsRectEmpty(&detail.renderRect)) {
        const RECT& render = detail.renderRect;
        region = render;
        if (output.cx != source.cx || output.cy != source.cy) {
            // With the source placed at (0, 0, 1000, 800) and a render rectangle of (100, 200,
            // 500, 600), the offsets are 100 columns and 800 - 600 = 200 rows, and 400 x 400
            // pixels are covered.
            g.colOffset = render.left - placed.left;
            g.rowOffset = std::max<LONG>(0, placed.bottom - render.bottom);
            g.rows = render.bottom - render.top;
            g.cols = render.right - render.left;
        }
    }
    if (!IsRectEmpty(&maskRect)) {
        g.maskColumn0 = maskRect.left;
        g.maskRow0 = g.maskHeight - maskRect.bottom - 1;
    } else if (!IsRectEmpty(&placed)) {
        // Without a rectangle in mask coordinates the position comes from the source's place in
        // the full image. At a scale of 0.1 and a mask height of 100, a bottom of 600 gives row
        // 100 - 60 - 1 = 39; a bottom of 1000 would give -1 and is held to 0.
        g.maskColumn0 = static_cast<int32_t>(std::trunc(placed.left * g.scale));
        g.maskRow0 = std::max(0, g.maskHeight - static_cast<int32_t>(std::trunc(placed.bottom * g.scale)) - 1);
    }
    // Refuses an output of the full source size together with a smaller render rectangle: the
    // offsets were not set in that case and the pass would cover more than the rectangle.
    if (g.cols > region.right - region.left || g.rows > region.bottom - region.top)
        return false;
    // A render rectangle that leaves the source's part of the full image would be read outside
    // the source's rows or leave output rows unwritten.
    if (g.cols <= 0 || g.rows <= 0 || g.colOffset < 0 || g.colOffset + g.cols > source.cx ||
        g.rowOffset + g.rows > source.cy || g.cols > output.cx || g.rows > output.cy)
        return false;
    // Assigned only after every test, so a caller never sees half a geometry.
    geometry = g;
    return true;
}

// The planar sharpening pass behind Sharpen8 and Sharpen16; 1 when every row was written, 0 on
// refusal, failure or cancel. Blurring comes first because it fills the planes. Then all images
// and masks are tested against the geometry and locked, so that the row function can index them
// without further tests.
int32_t CUnsharpMask::SharpenPass(const CDIBPtr& output, const CDIBPtr& source, const CUnsharpMaskParams& params,
                                  bool sixteen)
{
    if (output.IsNull() || source.IsNull() || m_pInputDIB.IsNull())
        return 0;
    const uint16_t bits = source->GetBitCount();
    const bool grey = bits == 8 || bits == 16;
    if (sixteen ? (bits != 16 && bits != 64) : (bits != 8 && bits != 24 && bits != 32))
        return 0;
    const UnsharpCurve curve = MakeUnsharpCurve(params, sixteen, params.m_nAmount);
    const CDIBPtr blurred = BlurLuminance(params.m_fRadius, params.m_pfnProgress, params.m_pProgressContext);
    if (blurred.IsNull()) {
        m_pPlaneY.Reset();
        m_pPlaneCb.Reset();
        m_pPlaneCr.Reset();
        return 0;
    }

    // Every image read or written must hold the rows and columns the loop touches.
    const SIZE sourceSize = source->GetSize();
    UnsharpGeometry g;
    if (!MakeUnsharpGeometry(params, sourceSize, output->GetSize(), g) || output->GetBitCount() != bits ||
        blurred->GetWidth() != sourceSize.cx || blurred->GetHeight() != sourceSize.cy ||
        (!grey && !PlanesFitInput()))
        return 0;

    // Local sharpness: the masks of the Detail adjustments with their Sharpness and list
    // positions, and every adjustment's targeting mask.
    const CDevelopParams* develop = params.m_pDevelopParams;
    UnsharpDevelopDetail detail;
    if (develop != nullptr)
        ReadUnsharpDevelopDetail(*develop, detail);
    // Local sharpness needs active Detail settings and at least one active adjustment. Otherwise
    // every pixel uses the one curve made from the record's amount.
    const bool local = develop != nullptr && detail.detailActive && detail.hasActiveAdjustment;
    CLockedDIBArray masks;
    LockedMaskList targeting;
    if (local) {
        CollectUnsharpSharpness(*develop, masks);
        masks.LockAll();
        // The targeting masks are indexed by the list positions stored with the sharpness masks,
        // so without any sharpness mask there is nothing to look up and the list stays empty.
        if (masks.count > 0)
            targeting = LockUnsharpTargetingMasks(*develop);
    }
    CDIBPtr overlay;
    uint8_t overlayColour[3] = {0, 0, 0};
    uint16_t overlayColour16[4] = {0, 0, 0, 0};
    if (develop != nullptr && params.m_bUseDetailMask != 0)
        GetUnsharpDetailOverlay(*develop, overlay, overlayColour, overlayColour16);
    // The overlay is drawn on 8-bit colour only. Since it requires local, the mask columns
    // computed for local mode are there for it too.
    const bool drawOverlay = local && !overlay.IsNull() && !sixteen && !grey && g.maskWidth > 0 && g.maskHeight > 0;
    const bool readMasks = local && masks.count > 0 && g.maskWidth > 0 && g.maskHeight > 0;

    // Masks are read one byte per pixel at clamped positions inside maskWidth x maskHeight.
    auto fits = [&](const CDIBLockedBitsPointerAccess& lock) {
        return lock.bitCount == 8 && lock.width >= g.maskWidth && lock.height >= g.maskHeight;
    };
    // These may be null when no masks were collected; they are tested below before their first
    // use, and only under readMasks.
    const int32_t* sharpness = masks.scratch[0].get();
    const int32_t* positions = masks.scratch[1].get();
    if (readMasks) {
        // Masks, sharpness values and positions are parallel lists read with one index, so a
        // shorter or missing list would pair values wrongly or be read past its end.
        if (static_cast<int32_t>(masks.locks.size()) != masks.count || sharpness == nullptr || positions == nullptr)
            return 0;
        for (int32_t k = 0; k < masks.count; ++k) {
            if (!fits(masks.locks[static_cast<size_t>(k)]) || positions[k] < 0 ||
                static_cast<size_t>(positions[k]) >= targeting.size())
                return 0;
            // An empty entry is allowed and means that the adjustment is not restricted by a
            // targeting mask; the row function then leaves out its factor.
            const std::unique_ptr<LockedMask>& t = targeting[static_cast<size_t>(positions[k])];
            if (t && !fits(t->Lock))
                return 0;
        }
    }
    std::optional<CDIBLockedBitsPointerAccess> overlayLock;
    DIBRowPointerFunctor overlayRows;
    const LockedMask* overlayTargeting = nullptr;
    if (drawOverlay) {
        overlayLock = overlay->Lock(overlay);
        if (!overlayLock || !fits(*overlayLock))
            return 0;
        overlayRows = overlayLock->GetFunctor_GetRowPointer();
        const int32_t selected = detail.activeAdjustment;
        if (selected >= 0 && static_cast<size_t>(selected) < targeting.size() && targeting[static_cast<size_t>(selected)]) {
            // A plain pointer into the targeting list, which has to outlive the row loop.
            overlayTargeting = targeting[static_cast<size_t>(selected)].get();
            if (!fits(overlayTargeting->Lock))
                return 0;
        }
    }

    std::optional<CDIBLockedBitsPointerAccess> in, out, blur, yLock, cbLock, crLock;
    std::vector<uint8_t*> inRows, outRows, blurRows, yRows, cbRows, crRows;
    if (!LockRows(source, in, inRows) || !LockRows(output, out, outRows) || !LockRows(blurred, blur, blurRows))
        return 0;
    if (!grey && (!LockRows(m_pPlaneY, yLock, yRows) || !LockRows(m_pPlaneCb, cbLock, cbRows) ||
                  !LockRows(m_pPlaneCr, crLock, crRows)))
        return 0;

    // In local mode every amount 1..900 has its own curve; the mask column of each output column
    // is the same on every row.
    std::vector<UnsharpCurve> curves;
    std::vector<int32_t> maskColumns;
    if (local || drawOverlay) {
        maskColumns.resize(static_cast<size_t>(g.cols));
        // At a scale of 0.25 and a start column of 10, x = 6 gives 1.5, rounded half to even to 2,
        // and column 12. With a mask width of 0 the limits leave column 0, which is not read
        // because readMasks and drawOverlay are then both false.
        for (int32_t x = 0; x < g.cols; ++x) {
            const int32_t mx = RoundHalfEven(static_cast<float>(x * g.scale)) + g.maskColumn0;
            maskColumns[static_cast<size_t>(x)] = std::max(0, std::min(g.maskWidth - 1, mx));
        }
    }
    if (local) {
        // The index is the amount itself. Entry 0 is never chosen, as curveAt holds the amount to
        // 1 or more. Building all curves beforehand saves two divisions for each pixel.
        curves.resize(901);
        for (int32_t a = 1; a <= 900; ++a)
            curves[static_cast<size_t>(a)] = MakeUnsharpCurve(params, sixteen, a);
    }
    // With sharpening switched off in the develop record, local mode starts from 0 and only the
    // masks contribute. A pixel outside every mask then gets amount 1, the weakest curve.
    const double base = (local && detail.sharpeningActive) ? static_cast<double>(params.m_nAmount) : 0.0;

    const int32_t threads = GetThreadCount();
    std::vector<std::unique_ptr<CYCbCrToRGBTables8>> tables;
    // One row of sharpened luminance for each thread. Elements of 16 bits are wide enough for
    // either depth; the 8-bit path uses the same memory as bytes. Grey images write straight to
    // the output and need none.
    std::vector<std::vector<uint16_t>> buffers(static_cast<size_t>(threads));
    std::vector<std::vector<const uint8_t*>> maskRowsOf(static_cast<size_t>(threads));
    std::vector<std::vector<const uint8_t*>> targetRowsOf(static_cast<size_t>(threads));
    for (int32_t t = 0; t < threads; ++t) {
        if (!grey)
            buffers[static_cast<size_t>(t)].resize(static_cast<size_t>(g.cols));
        if (readMasks) {
            maskRowsOf[static_cast<size_t>(t)].resize(static_cast<size_t>(masks.count));
            targetRowsOf[static_cast<size_t>(t)].resize(static_cast<size_t>(masks.count));
        }
        if (!grey && !sixteen)
            tables.push_back(std::make_unique<CYCbCrToRGBTables8>());
    }
    const int32_t step = sixteen ? 4 : bits / 8;
    const size_t sampleBytes = sixteen ? 2 : 1;
    const size_t outputPixelBytes = bits / 8;

    const bool done = RunSharpenRows(
        g.rows, threads, sourceSize.cy, params.m_pfnProgress, params.m_pProgressContext, m_dProgressPoints[3],
        m_dProgressPoints[4], [&](int32_t r, int32_t thread) {
            // Source, blur and planes are read at the offset row and column, whereas the output is
            // written from its own row r and column 0.
            const size_t row = static_cast<size_t>(g.rowOffset + r);
            const size_t column = static_cast<size_t>(g.colOffset);
            int32_t mr = 0;
            const uint8_t* const* maskRows = nullptr;
            const uint8_t* const* targetRows = nullptr;
            if (local || drawOverlay) {
                // Rows are truncated where columns are rounded: r = 6 at a scale of 0.25 gives 1,
                // not 2. The limit keeps rows past the mask on its last row.
                mr = static_cast<int32_t>(std::trunc(r * g.scale)) + g.maskRow0;
                mr = std::max(0, std::min(g.maskHeight - 1, mr));
            }
            if (readMasks) {
                std::vector<const uint8_t*>& m = maskRowsOf[static_cast<size_t>(thread)];
                std::vector<const uint8_t*>& t = targetRowsOf[static_cast<size_t>(thread)];
                for (int32_t k = 0; k < masks.count; ++k) {
                    // Sharpness masks are read one row before the targeting masks, held at row 0,
                    // so mr = 0 and mr = 1 read the same row here.
                    m[static_cast<size_t>(k)] = masks.rows[static_cast<size_t>(k)](std::max(mr - 1, 0));
                    const std::unique_ptr<LockedMask>& target = targeting[static_cast<size_t>(positions[k])];
                    t[static_cast<size_t>(k)] = target ? target->Rows(mr) : nullptr;
                }
                maskRows = m.data();
                targetRows = t.data();
            }
            // The curve of each pixel: the record's, or in local mode that of the pixel's amount.
            auto curveAt = [&](int32_t x) -> const UnsharpCurve& {
                if (!local)
                    return curve;
                double sum = 0.0;
                if (readMasks) {
                    const size_t mx = static_cast<size_t>(maskColumns[static_cast<size_t>(x)]);
                    for (int32_t k = 0; k < masks.count; ++k) {
                        const uint8_t m = maskRows[k][mx];
                        if (m == 0)
                            continue;
                        // A full mask value with sharpness 40 under a targeting value of 128 adds
                        // 40 * 128 / 255, about 20.08. Truncated and tripled that is 60, and with
                        // a base of 100 the pixel uses curve 160. Negative sharpness lowers the
                        // amount in the same way, down to 1.
                        double term = m / 255.0 * sharpness[k];
                        if (targetRows[k] != nullptr)
                            term *= targetRows[k][mx] / 255.0;
                        sum += term;
                    }
                }
                const double amount = std::max(1.0, std::min(900.0, 3.0 * std::trunc(sum) + base));
                // The sum was truncated and the base is a whole number, so the conversion to an
                // index loses nothing.
                return curves[static_cast<size_t>(amount)];
            };
            // Shared by both depths and by grey and luminance rows; the sample type follows from
            // the target. Every sample is read before its own position is written, so a grey image
            // may be sharpened into itself.
            auto sharpen = [&](auto* o, const auto* b, auto* d) {
                using Sample = std::remove_cv_t<std::remove_pointer_t<decltype(d)>>;
                for (int32_t x = 0; x < g.cols; ++x)
                    d[x] = static_cast<Sample>(SharpenValue(o[x], b[x], curveAt(x)));
            };
            uint8_t* destination = outRows[static_cast<size_t>(r)];
            const uint8_t* blurRow = blurRows[row] + column * sampleBytes;
            if (grey) {
                if (sixteen)
                    sharpen(reinterpret_cast<const uint16_t*>(inRows[row]) + column,
                            reinterpret_cast<const uint16_t*>(blurRow), reinterpret_cast<uint16_t*>(destination));
                else
                    sharpen(inRows[row] + column, blurRow, destination);
                return;
            }
            const uint8_t* yRow = yRows[row] + column * sampleBytes;
            const uint8_t* cbRow = cbRows[row] + column * sampleBytes;
            const uint8_t* crRow = crRows[row] + column * sampleBytes;
            uint16_t* buffer = buffers[static_cast<size_t>(thread)].data();
            if (sixteen) {
                sharpen(reinterpret_cast<const uint16_t*>(yRow), reinterpret_cast<const uint16_t*>(blurRow), buffer);
                YCbCrToRGBRow16(buffer, reinterpret_cast<const uint16_t*>(cbRow),
                                reinterpret_cast<const uint16_t*>(crRow), reinterpret_cast<uint16_t*>(destination),
                                g.cols, step);
                return;
            }
            uint8_t* buffer8 = reinterpret_cast<uint8_t*>(buffer);
            sharpen(yRow, blurRow, buffer8);
            YCbCrToBGRRow8(*tables[static_cast<size_t>(thread)], buffer8, cbRow, crRow, destination, g.cols, step);
            if (!drawOverlay)
                return;
            // The selected adjustment's mask over the sharpened pixels, at up to 150 / 255.
            const uint8_t* overlayRow = overlayRows(std::max(mr - 1, 0));
            const uint8_t* overlayTarget = overlayTargeting != nullptr ? overlayTargeting->Rows(mr) : nullptr;
            for (int32_t x = 0; x < g.cols; ++x) {
                const size_t mx = static_cast<size_t>(maskColumns[static_cast<size_t>(x)]);
                const int32_t v = overlayRow[mx];
                if (v == 0)
                    continue;
                // A mask value of 255 gives 150 and one of 100 gives 58. A targeting value of 128
                // then lowers 150 to 75.
                int32_t opacity = v * 150 / 255;
                if (overlayTarget != nullptr)
                    opacity = static_cast<int32_t>(overlayTarget[mx] / 255.0 * opacity);
                BlendPixel8(destination + static_cast<size_t>(x) * outputPixelBytes, overlayColour, opacity, 0, 3,
                            nullptr);
            }
        });
    return done ? 1 : 0;
}

// Sharpens a 64-bit image without full-size planes or a stored blur: each thread slides a window
// of rows down its chunk and blurs across, then down, as it goes. Pixels come from m_pInputDIB.
// Returns 0 for anything outside its limits; the negated radius test also turns away a radius that
// is not a number.
int32_t CUnsharpMask::Sharpen64Fast(const CDIBPtr& output, const CDIBPtr& source, const CUnsharpMaskParams& params)
{
    const CDIBPtr input = m_pInputDIB;
    if (output.IsNull() || source.IsNull() || input.IsNull() || input->GetBitCount() != 64 ||
        !(params.m_fRadius >= 1.0f) || params.m_fRadius >= 16.0f || params.m_nAmount <= 0)
        return 0;
    const int32_t width = input->GetWidth();
    const int32_t height = input->GetHeight();
    if (!SameShape(output, width, height, 64))
        return 0;
    const int32_t channels = 4;
    const UnsharpCurve curve = MakeUnsharpCurve(params, true, params.m_nAmount);
    // The fraction is dropped, so a radius of 2.7 blurs like 2. The weights fall off as squares:
    // for R = 2 they are 1, 4, 9, 4, 1 with S = 19.
    const int32_t R = static_cast<int32_t>(params.m_fRadius);
    const int32_t K = 2 * R + 1;
    std::vector<uint32_t> w(static_cast<size_t>(K));
    uint32_t S = 0;
    for (int32_t j = 0; j < K; ++j) {
        const uint32_t t = static_cast<uint32_t>(R + 1 - std::abs(j - R));
        w[j] = t * t;
        S += w[j];
    }

    std::optional<CDIBLockedBitsPointerAccess> in, out;
    std::vector<uint8_t*> inRows, outRows;
    if (!LockRows(input, in, inRows) || !LockRows(output, out, outRows))
        return 0;
    // Written into its own source, a chunk's last R rows are also read by the next chunk's
    // thread; they wait with the first R rows until every thread is done.
    const bool inPlace = output.Get() == input.Get();

    const int32_t threads = std::max(1, GetThreadCount());
    // Rounded up so that the chunks cover every row: 10 rows on 4 threads give 3, 3, 3 and 1. With
    // fewer rows than threads the surplus chunks start and end at height and do nothing.
    const int32_t chunk = (height + threads - 1) / threads;
    // Per thread: a window of K rows (Y, Cb, Cr and the horizontally blurred Y of each, tagged
    // with the row they hold), the sharpened row, and the rows held back.
    struct HeldRow {
        int32_t row;
        std::vector<uint16_t> pixels;
    };
    struct Window {
        std::vector<int32_t> tag;
        std::vector<std::vector<uint16_t>> y, cb, cr, blur;
        std::vector<uint16_t> sharpened;
        std::vector<uint32_t> acc;
        std::vector<HeldRow> held;
    };
    std::vector<Window> windows(static_cast<size_t>(threads));
    for (Window& window : windows) {
        // No row has the number -1, so every slot counts as empty until it is filled for the first
        // time.
        window.tag.assign(static_cast<size_t>(K), -1);
        window.y.assign(static_cast<size_t>(K), std::vector<uint16_t>(static_cast<size_t>(width)));
        window.cb = window.cr = window.blur = window.y;
        window.sharpened.resize(static_cast<size_t>(width));
        window.acc.resize(static_cast<size_t>(width));
        // Room for every row the loop will hold back: the first R, and in place the last R too. A
        // chunk shorter than that holds all its rows and needs no more than its own length.
        const int32_t rowsHeld = std::min(chunk, inPlace ? 2 * R : R);
        window.held.reserve(static_cast<size_t>(rowsHeld));
        for (int32_t i = 0; i < rowsHeld; ++i)
            window.held.push_back(HeldRow{-1, std::vector<uint16_t>(static_cast<size_t>(width) * channels)});
    }

    const ProgressCallback progress = params.m_pfnProgress;
    const double a = m_dProgressPoints[3];
    const double b = m_dProgressPoints[4];
    // Every hundredth row of the calling thread's chunk reports y / height between the two points.
    const auto ask = [&](const RowsReport& r) {
        const double share = r.total > 0 ? static_cast<double>(r.done) / r.total : 0.0;
        return progress(params.m_pProgressContext, static_cast<int32_t>((share * (b - a) + a) * 100.0), 100) != 0;
    };
    RowsOptions options;
    options.threads = threads;
    if (progress != nullptr)
        options.progress = RowsProgress(ask, 100);
    // One chunk of rows per thread, each with its own window.
    const RowsEnd end = ParallelRows(0, threads, options, [&](int32_t c, int32_t, RowsControl& control) {
        const int32_t y0 = std::min(height, c * chunk);
        const int32_t y1 = std::min(height, y0 + chunk);
        Window& window = windows[static_cast<size_t>(c)];
        // Held rows are numbered in the order they are met. Unused entries keep row -1, which the
        // final copy skips.
        size_t heldCount = 0;
        for (int32_t y = y0; y < y1; ++y) {
            if (control.Stopped())
                break;
            // The rows y - R .. y + R that exist, each converted and blurred across once.
            for (int32_t s = 0; s < K; ++s) {
                const int32_t row = y - R + s;
                if (row < 0 || row >= height)
                    continue;
                // Any K neighbouring rows fall into K different slots. Row y stays in its slot
                // until row y + K arrives, which is first needed for output y + R + 1, when y is
                // no longer read. So in place a row already overwritten by this thread is not
                // converted again.
                const size_t slot = static_cast<size_t>(row % K);
                if (window.tag[slot] == row)
                    continue;
                uint16_t* Y = window.y[slot].data();
                RGBToYCbCrRow16(reinterpret_cast<const uint16_t*>(inRows[row]), Y, window.cb[slot].data(),
                                window.cr[slot].data(), width, channels);
                uint16_t* H = window.blur[slot].data();
                // Inside, every tap exists: the weighted sums column by column in 32 bits (at
                // most 65535 x 2736 for R = 15), divided by S; at the borders the taps that exist.
                uint32_t* acc = window.acc.data();
                // Columns lo to hi - 1 have all their taps inside the row. For width 100 and R = 2
                // that is 2 to 97. For width 3 both limits become 2, the inner part is empty and
                // every column goes through border.
                const int32_t lo = std::min(R, width);
                const int32_t hi = std::max(lo, width - R);
                std::fill(acc + lo, acc + hi, 0u);
                for (int32_t k = 0; k < K; ++k) {
                    const uint32_t wk = w[static_cast<size_t>(k)];
                    // from[x] stands for Y[x + k - R]; the range of x keeps that index inside the
                    // row for every k.
                    const uint16_t* from = Y + (k - R);
                    for (int32_t x = lo; x < hi; ++x)
                        acc[x] += from[x] * wk;
                }
                for (int32_t x = lo; x < hi; ++x)
                    H[x] = static_cast<uint16_t>(acc[x] / S);
                // Dividing by the weights actually used keeps a flat area flat up to the edge. For
                // R = 2 at x = 0 the weights 9, 4 and 1 remain and the sum is divided by 14. The
                // centre tap always exists, so the divisor is not 0.
                auto border = [&](int32_t x) {
                    uint32_t sum = 0;
                    uint32_t used = 0;
                    for (int32_t k = -R; k <= R; ++k) {
                        if (x + k < 0 || x + k >= width)
                            continue;
                        sum += Y[x + k] * w[static_cast<size_t>(k + R)];
                        used += w[static_cast<size_t>(k + R)];
                    }
                    H[x] = static_cast<uint16_t>(sum / used);
                };
                for (int32_t x = 0; x < lo; ++x)
                    border(x);
                for (int32_t x = hi; x < width; ++x)
                    border(x);
                window.tag[slot] = row;
            }
            // Down the rows of the window that exist, with the sum of their weights.
            const size_t centre = static_cast<size_t>(y % K);
            // The luminance before blurring, against which the blurred value is compared; the
            // chroma of the same slot joins the result below.
            const uint16_t* o = window.y[centre].data();
            uint32_t* acc = window.acc.data();
            std::fill(acc, acc + width, 0u);
            uint32_t used = 0;
            for (int32_t s = 0; s < K; ++s) {
                const int32_t row = y - R + s;
                if (row < 0 || row >= height)
                    continue;
                const uint32_t ws = w[static_cast<size_t>(s)];
                const uint16_t* H = window.blur[static_cast<size_t>(row % K)].data();
                // Row y itself is always among the rows that exist, so the divisor cannot be 0. At
                // the top and bottom it is smaller than S, as at the borders of a row.
                used += ws;
                for (int32_t x = 0; x < width; ++x)
                    acc[x] += H[x] * ws;
            }
            for (int32_t x = 0; x < width; ++x)
                window.sharpened[x] = static_cast<uint16_t>(SharpenValue(o[x], static_cast<int32_t>(acc[x] / used), curve));
            const int32_t inChunk = y - y0;
            // In place, these are the rows that neighbouring threads may still read. Chunks longer
            // than 2 * R are reached only R rows deep from either side, and shorter ones are held
            // whole, so a row written directly is read by no other thread.
            const bool hold = inChunk < R || (inPlace && inChunk >= (y1 - y0) - R);
            uint16_t* destination = reinterpret_cast<uint16_t*>(outRows[y]);
            if (hold && heldCount < window.held.size()) {
                window.held[heldCount].row = y;
                destination = window.held[heldCount].pixels.data();
                ++heldCount;
            }
            YCbCrToRGBRow16(window.sharpened.data(), window.cb[centre].data(), window.cr[centre].data(), destination,
                            width, channels);
            control.RowDone(y, y, height);
        }
    });
    // Runs after all threads have ended, when no one reads the input any more, so the held rows
    // can overwrite it. Each pixel is four samples of two bytes.
    for (const Window& window : windows)
        for (const HeldRow& held : window.held)
            if (held.row >= 0)
                std::memcpy(outRows[held.row], held.pixels.data(), static_cast<size_t>(width) * 8);
    return end == RowsEnd::Done ? 1 : 0;
}

// Decides by shape, depth and keys whether the stored edge image can serve again; pixels are not
// compared, so a changed mask of the same size under the same keys is not noticed.
// ReleaseCachedImages forces a new one.
bool CUnsharpMask::IsEdgeMaskValid(const CDIBPtr& maskSource, const CUnsharpMaskParams& params) const
{
    if (m_pEdgeMask.IsNull() || maskSource.IsNull())
        return false;
    const uint16_t bits = maskSource->GetBitCount();
    const uint16_t depth = (bits == 16 || bits == 64) ? 16 : 8;
    if (!SameShape(m_pEdgeMask, maskSource->GetWidth(), maskSource->GetHeight(), depth))
        return false;
    // A record without mask dimensions stores a key size of 0, so its edge image is made afresh on
    // each run.
    if (m_EdgeMaskKeySize.cx == 0 || m_EdgeMaskKeySize.cy == 0)
        return false;
    // An uncropped mask is known by its size, a cropped one by its rectangle. The crop flag is
    // part of both tests, so one kind cannot pass for the other.
    if (params.m_bCropMask == 0)
        return m_EdgeMaskKeySize.cx == params.m_nMaskWidth && m_EdgeMaskKeySize.cy == params.m_nMaskHeight &&
               m_bEdgeMaskKeyCrop == 0;
    return m_bEdgeMaskKeyCrop == params.m_bCropMask && EqualRect(&m_rcEdgeMaskKey, &params.m_rcMask) != 0;
}

int32_t CUnsharpMask::BuildEdgeMask8(const CDIBPtr& maskSource, const CUnsharpMaskParams& params)
{
    return BuildEdgeMask(maskSource, params, false);
}

int32_t CUnsharpMask::BuildEdgeMask16(const CDIBPtr& maskSource, const CUnsharpMaskParams& params)
{
    return BuildEdgeMask(maskSource, params, true);
}

// Returns 0 only when the Sobel pass was stopped or failed. A 1 may come with m_pEdgeMask null,
// meaning that no edge image could be made; RunEdgeMaskStage then leaves the sharpened output
// unmasked.
int32_t CUnsharpMask::BuildEdgeMask(const CDIBPtr& maskSource, const CUnsharpMaskParams& params, bool sixteen)
{
    if (IsEdgeMaskValid(maskSource, params))
        return 1;
    m_pEdgeMask.Reset();
    if (maskSource.IsNull())
        return 1;
    // One grey channel of the mask source's channel depth.
    CDIBPtr grey;
    if (sixteen) {
        if (maskSource->GetBitCount() == 64)
            grey = Convert64ToGray16(maskSource, nullptr, nullptr);
        else if (maskSource->GetFormat() == kPixelFormatGray16)
            grey = maskSource;
    } else {
        grey = ConvertDIBFormat(maskSource, kPixelFormatGray8, nullptr, nullptr);
    }
    const uint16_t depth = sixteen ? 16 : 8;
    if (grey.IsNull() || grey->GetBitCount() != depth)
        return 1;
    // A new image, cleared, because the Sobel pass leaves the outermost rows and columns alone and
    // they must read as no edge.
    CDIBPtr edges = MakeBitmapLike(grey);
    if (edges.IsNull() || !edges->Clear())
        return 1;
    m_pEdgeMask = edges;

    // A failed blur leaves the edge image all zero, so the blend keeps the unsharpened values; its
    // keys are not stored, so the next run tries again.
    CGaussianBlur blur;
    CGaussianBlurParams blurParams;
    blurParams.m_fRadius = 1.0f;
    CDIBPtr blurred = blur.RunInStrips(grey, &blurParams);
    const int32_t width = grey->GetWidth();
    const int32_t height = grey->GetHeight();
    if (!SameShape(blurred, width, height, depth))
        return 1;
    std::optional<CDIBLockedBitsPointerAccess> in, out;
    std::vector<uint8_t*> inRows, outRows;
    if (!LockRows(blurred, in, inRows) || !LockRows(edges, out, outRows))
        return 1;
    // The first and last row have no neighbour on one side, and EdgeRow reads both neighbours, so
    // they are skipped.
    const bool done = RunSharpenRows(height, omp_get_max_threads(), height, params.m_pfnProgress,
                                     params.m_pProgressContext, m_dProgressPoints[4], m_dProgressPoints[5],
                                     [&](int32_t y, int32_t) {
                                         if (y == 0 || y + 1 >= height)
                                             return;
                                         if (sixteen)
                                             EdgeRow<uint16_t, int64_t>(inRows, outRows[y], y, width, 65535);
                                         else
                                             EdgeRow<uint8_t, int32_t>(inRows, outRows[y], y, width, 255);
                                     });
    // A half-filled edge image would look complete to a later run, so it is dropped.
    if (!done) {
        m_pEdgeMask.Reset();
        return 0;
    }
    // Stored last, once the image is complete, so that these keys describe finished edges.
    m_EdgeMaskKeySize = SIZE{params.m_nMaskWidth, params.m_nMaskHeight};
    m_rcEdgeMaskKey = params.m_rcMask;
    m_bEdgeMaskKeyCrop = params.m_bCropMask;
    return 1;
}

void CUnsharpMask::ApplyEdgeMask8(const CDIBPtr& blendSource, CDIBPtr& output, const CDIBPtr& edges,
                                  const CUnsharpMaskParams& params)
{
    ApplyEdgeMask(blendSource, output, edges, params, false);
}

void CUnsharpMask::ApplyEdgeMask16(const CDIBPtr& blendSource, CDIBPtr& output, const CDIBPtr& edges,
                                   const CUnsharpMaskParams& params)
{
    ApplyEdgeMask(blendSource, output, edges, params, true);
}

// Mixes the sharpened output with blendSource by edge strength, in place in output. When an image
// does not fit it returns with the output unchanged; when the pass is stopped it empties output,
// which is why that parameter is a reference to the pointer.
void CUnsharpMask::ApplyEdgeMask(const CDIBPtr& blendSource, CDIBPtr& output, const CDIBPtr& edges,
                                 const CUnsharpMaskParams& params, bool sixteen)
{
    if (blendSource.IsNull() || output.IsNull() || edges.IsNull())
        return;
    const uint16_t bits = output->GetBitCount();
    const int32_t width = output->GetWidth();
    const int32_t height = output->GetHeight();
    // The edge image is read at the output's size and in the output's channel depth; one of
    // another size or depth (a mask source of the other depth, or a region that does not match)
    // would be read outside its rows.
    if (sixteen ? (bits != 16 && bits != 64) : (bits != 8 && bits != 24 && bits != 32))
        return;
    if (!SameShape(blendSource, width, height, bits) || !SameShape(edges, width, height, sixteen ? 16 : 8))
        return;
    // Colour pixels have three samples blended even when the step is 4, so a fourth sample is not
    // touched.
    const int32_t channels = (bits == 8 || bits == 16) ? 1 : 3;
    const int32_t step = sixteen ? bits / 16 : bits / 8;
    const int32_t maximum = sixteen ? 65535 : 255;
    const bool show = params.m_bMaskFromSource != 0;

    // The weight depends on the edge value alone: one table entry per value.
    const double m = params.m_nMaskMode * 0.01;
    std::vector<double> weight(static_cast<size_t>(maximum) + 1);
    std::vector<uint16_t> shown16(sixteen ? weight.size() : 0);
    std::vector<uint8_t> shown8(sixteen ? 0 : weight.size());
    for (int32_t e = 0; e <= maximum; ++e) {
        // Mode 0 gets here only when the mask itself is to be shown. A weight of 1 then avoids
        // dividing by 0 and shows the maximum everywhere.
        double k = 1.0;
        if (m > 0.0)
            k = std::min(1.0, std::max(0.0, 1.3 - 1.5 * std::exp(-(e / static_cast<double>(maximum)) / m)));
        // With mode 50 in 8 bits, edge values up to 18 give 0 and those from 206 give 1, with a
        // smooth rise between. A larger mode moves both points up, so fewer edges keep their
        // sharpening.
        weight[static_cast<size_t>(e)] = k;
        const int32_t v = std::min(maximum, std::max(0, RoundHalfEven(static_cast<float>(k * maximum))));
        if (sixteen)
            shown16[static_cast<size_t>(e)] = static_cast<uint16_t>(v);
        else
            shown8[static_cast<size_t>(e)] = static_cast<uint8_t>(v);
    }

    std::optional<CDIBLockedBitsPointerAccess> from, to, mask;
    std::vector<uint8_t*> fromRows, toRows, maskRows;
    if (!LockRows(blendSource, from, fromRows) || !LockRows(output, to, toRows) || !LockRows(edges, mask, maskRows))
        return;
    const bool done = RunSharpenRows(
        height, omp_get_max_threads(), height, params.m_pfnProgress, params.m_pProgressContext, m_dProgressPoints[5],
        m_dProgressPoints[6], [&](int32_t y, int32_t) {
            if (sixteen)
                BlendEdgeRow<uint16_t>(reinterpret_cast<const uint16_t*>(fromRows[y]),
                                       reinterpret_cast<uint16_t*>(toRows[y]),
                                       reinterpret_cast<const uint16_t*>(maskRows[y]), width, step, channels, weight,
                                       shown16, show, maximum);
            else
                BlendEdgeRow<uint8_t>(fromRows[y], toRows[y], maskRows[y], width, step, channels, weight, shown8, show,
                                      maximum);
        });
    if (!done) {
        // The lock on the output is given up before the image it belongs to is released.
        to.reset();
        output.Reset();
    }
}

// Prepares the edge image, brings it to the output's size and blends. False means that making the
// edges was stopped. If the mask cannot be scaled or cut it returns true and the sharpened output
// stands as it is; if the blend is stopped it also returns true, but with output empty, which
// RunBasic tests separately.
bool CUnsharpMask::RunEdgeMaskStage(const CDIBPtr& source, CDIBPtr& output, const CUnsharpMaskParams& params)
{
    // Showing the mask takes precedence over a supplied mask image: the edges then come from the
    // source.
    const CDIBPtr maskSource =
        (!params.m_pMaskDIB.IsNull() && params.m_bMaskFromSource == 0) ? params.m_pMaskDIB : source;
    const uint16_t maskBits = maskSource->GetBitCount();
    const int32_t built = (maskBits == 16 || maskBits == 64) ? BuildEdgeMask16(maskSource, params)
                                                             : BuildEdgeMask8(maskSource, params);
    if (built == 0)
        return false;
    if (m_pEdgeMask.IsNull())
        return true;

    // The cached edge image stays as made; scaling and cutting make new images.
    CDIBPtr working = m_pEdgeMask;
    // The mask may have been made at another scale than the full image, so it is first brought to
    // full size; only then does m_rcMask, given in full-image coordinates, cut the right part.
    if (params.m_nMaskWidth != 0 && params.m_nMaskHeight != 0 &&
        (params.m_nMaskWidth != params.m_nFullWidth || params.m_nMaskHeight != params.m_nFullHeight))
        working = ResizeImage(working, SIZE{params.m_nFullWidth, params.m_nFullHeight}, 2, nullptr, nullptr, 5, 1);
    if (!working.IsNull() && params.m_bCropMask != 0 &&
        (working->GetWidth() != source->GetWidth() || working->GetHeight() != source->GetHeight()))
        working = CutOut(working, params.m_rcMask);
    if (working.IsNull())
        return true;

    const uint16_t bits = output->GetBitCount();
    const bool sixteen = bits == 16 || bits == 64;
    const CDevelopParams* develop = params.m_pDevelopParams;
    UnsharpDevelopDetail detail;
    if (develop != nullptr)
        ReadUnsharpDevelopDetail(*develop, detail);
    if (develop == nullptr || IsRectEmpty(&detail.renderRect)) {
        ApplyEdgeMask(source, output, working, params, sixteen);
        return true;
    }
    // Under a render rectangle the output covers only that part of the region.
    RECT cut = detail.renderRect;
    // From full-image coordinates to those of the source. A render rectangle of (100, 200, 500,
    // 600) with the source placed at left 50 and top 100 becomes (50, 100, 450, 500).
    OffsetRect(&cut, -params.m_rcMask.left, -params.m_rcMask.top);
    const SIZE size = output->GetSize();
    const CDIBPtr blendSource =
        (size.cx != source->GetWidth() || size.cy != source->GetHeight()) ? CutOut(source, cut) : source;
    const CDIBPtr blendMask =
        (size.cx != working->GetWidth() || size.cy != working->GetHeight()) ? CutOut(working, cut) : working;
    // If either cut fails the blend is left out, because the images would not match pixel for
    // pixel.
    if (!blendSource.IsNull() && !blendMask.IsNull())
        ApplyEdgeMask(blendSource, output, blendMask, params, sixteen);
    return true;
}

// Runs one sharpening and returns the new image, the source itself when working in place, or null
// on failure, cancel or lack of memory. A parameter record of another type also gives null.
CDIBPtr CUnsharpMask::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CUnsharpMaskParams* record = dynamic_cast<const CUnsharpMaskParams*>(params);
    if (record == nullptr || source.IsNull())
        return CDIBPtr();
    const double start = record->m_dProgressStart;
    const double end = record->m_dProgressEnd;
    const double d = end - start;
    // For a span of 0 to 1 the points are 0, 0, 0.2, 0.4, 0.6, 0.8 and 1. Conversion runs from
    // point 1 to 2, the blur to 3, sharpening to 4, the edge image to 5 and the blend to 6.
    // Without edge masking the last report is therefore at point 4.
    const double points[7] = {start, start, start + 0.2 * d, start + 0.4 * d, start + 0.6 * d, start + 0.8 * d, end};
    for (int i = 0; i < 7; ++i)
        m_dProgressPoints[i] = points[i];
    // Has to precede the passes: they read or test this member and return 0 while it is null.
    m_pInputDIB = source;

    CDIBPtr result;
    try {
        const bool edgeMasking = record->m_nMaskMode > 0 || record->m_bMaskFromSource != 0;
        CDIBPtr output;
        // Edge masking mixes the sharpened samples with the unsharpened source, so it needs both
        // images at once and overrides the request to work in place.
        if (record->m_bInPlace != 0 && !edgeMasking) {
            output = source;
        } else {
            SIZE size = source->GetSize();
            const CDevelopParams* develop = record->m_pDevelopParams;
            UnsharpDevelopDetail detail;
            if (develop != nullptr)
                ReadUnsharpDevelopDetail(*develop, detail);
            // With active Detail settings and a render rectangle the output has only the size of
            // that rectangle, and MakeUnsharpGeometry finds the matching part of the source.
            if (develop != nullptr && detail.detailActive && !IsRectEmpty(&detail.renderRect))
                size = SIZE{detail.renderRect.right - detail.renderRect.left,
                            detail.renderRect.bottom - detail.renderRect.top};
            output = MakeBitmapLike(source, size);
        }
        if (!output.IsNull()) {
            int32_t ok = 0;
            switch (source->GetBitCount()) {
            case 8:
            case 24:
            case 32:
                ok = Sharpen8(output, source, *record);
                break;
            case 16:
            case 64: {
                // The radius limit keeps the fast path's 32-bit sums from overflowing. A develop
                // record rules it out because that path knows neither local amounts nor a render
                // rectangle.
                const bool fast = record->m_nLimitPercent != 100 && source->GetBitCount() == 64 &&
                                  record->m_fRadius < 16.0f && record->m_bAllowFastPath != 0 &&
                                  record->m_pDevelopParams == nullptr;
                ok = fast ? Sharpen64Fast(output, source, *record) : Sharpen16(output, source, *record);
                break;
            }
            default:
                break;
            }
            // A cancelled edge-mask stage empties the result.
            if (ok == 1 && edgeMasking && !RunEdgeMaskStage(source, output, *record))
                output.Reset();
            // Only a finished pass hands over its image; in every other case result stays null.
            if (ok == 1 && !output.IsNull())
                result = output;
        }
    } catch (const std::bad_alloc&) {
        result.Reset();
    }
    // Placed after the try block so that the input is released after a failed allocation too.
    ReleaseInput();
    return result;
}
