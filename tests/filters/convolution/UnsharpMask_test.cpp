// CUnsharpMask: the threshold curve at both channel depths, the sharpened luminance of grey and
// colour sources against a reference built from the blur and the written curve, in place and not,
// the luminance cache, cancellation at each stage and the alpha kept by the strip runner; the fast
// 64-bit pass; edge masking against an edge image and weights worked out here.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"
#include "core/PixelFormatConverters.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "imaging/filters/resample/ResizeImage.h"
#include "imaging/filters/convolution/UnsharpMask.h"
#include "imaging/filters/colour/YCbCrPlanes.h"
#include "filters/support/FilterTestImages.h"

namespace {

using namespace filtertest;

// The 64-bit product divided with halves rounded away from zero; -1 for a zero divisor or a
// result beyond +-(2^31 - 1) (the Win32 rule).
int64_t MulDivRef(int64_t a, int64_t b, int64_t c)
{
    if (c == 0)
        return -1;
    const int64_t p = a * b;
    int64_t q = p / c;
    const int64_t r = p % c;
    if (2 * std::llabs(r) >= std::llabs(c))
        q += ((p < 0) != (c < 0)) ? -1 : 1;
    if (q > INT32_MAX || q < -INT32_MAX)
        return -1;
    return q;
}

struct Settings {
    int threshold;
    int detail;
    int amount;
};

int HaloRef(int detail, double range)
{
    const double f = 1.0 - (75 - static_cast<double>(MulDivRef(detail, 40, 100))) / 100.0;
    return static_cast<int>(f * f * range);
}

// The curve as written: a ramp up to T, a falloff to T + D, nothing beyond; no change at all for
// an amount below 1 or a divisor of 0.
int SharpenRef(int o, int b, const Settings& s, bool sixteen)
{
    const int T = sixteen ? s.threshold * 256 : s.threshold;
    const int D = HaloRef(s.detail, sixteen ? 65535.0 : 255.0);
    const int max = sixteen ? 65535 : 255;
    if (s.amount < 1)
        return o;
    const int64_t ts = MulDivRef(s.threshold, 51200, s.amount);
    const int64_t ds = MulDivRef(D, 51200, s.amount);
    const int diff = b - o;
    const int x = std::abs(diff);
    int64_t change = 0;
    if (x <= T)
        change = ts == 0 ? 0 : MulDivRef(static_cast<int64_t>(diff) * (sixteen ? 2 : 512), x, ts);
    else if (x < T + D)
        change = ds == 0 ? 0 : MulDivRef(static_cast<int64_t>(diff) * 512, T + D - x, ds);
    const int64_t v = o - change;
    return static_cast<int>(v < 0 ? 0 : (v > max ? max : v));
}

CUnsharpMaskParams Record(const Settings& s, float radius)
{
    CUnsharpMaskParams p;
    p.m_nThreshold = s.threshold;
    p.m_nLimitPercent = s.detail;
    p.m_nAmount = s.amount;
    p.m_fRadius = radius;
    return p;
}

TEST(UnsharpMaskCurve, HaloWidthFromDetail)
{
    const struct {
        int detail;
        int d8;
        int d16;
    } rows[] = {{50, 51, 13270}, {0, 15, 4095}, {100, 107, 27688}, {25, 31, 8028}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.detail);
        EXPECT_EQ(UnsharpHaloWidth(row.detail, 255.0), row.d8);
        EXPECT_EQ(UnsharpHaloWidth(row.detail, 65535.0), row.d16);
    }
}

// The reference division agrees with the platform's on positive, negative and halfway products,
// zero divisors and results beyond 32 bits.
TEST(UnsharpMaskCurve, MulDivReferenceMatchesPlatform)
{
    const int32_t rows[][3] = {{3, 51200, 7},   {-3, 51200, 7},  {5, 1, 2},      {-5, 1, 2},    {5, 1, -2},
                               {51, 51200, 200}, {0, 0, 0},      {7, 3, 0},      {13270, 51200, 3},
                               {65536, 65536, 1}, {-65536, 65536, 2}, {512 * 40, 11, 2048}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2]);
        EXPECT_EQ(MulDiv(r[0], r[1], r[2]), MulDivRef(r[0], r[1], r[2]));
    }
}

// Every difference of an 8-bit and a sampled set of 16-bit differences, for several settings,
// against the written curve; and the shape the curve is meant to have.
TEST(UnsharpMaskCurve, MatchesWrittenCurveAtBothDepths)
{
    const Settings settings[] = {{0, 50, 200}, {4, 50, 200}, {10, 0, 150}, {3, 100, 7},
                                 {1, 50, 900}, {0, 50, 0},   {5, 50, -20}, {255, 80, 100}};
    for (const Settings& s : settings) {
        SCOPED_TRACE(testing::Message() << s.threshold << " " << s.detail << " " << s.amount);
        CUnsharpMaskParams p = Record(s, 1.0f);
        const UnsharpCurve c8 = MakeUnsharpCurve(p, false, s.amount);
        const UnsharpCurve c16 = MakeUnsharpCurve(p, true, s.amount);
        for (int o : {0, 1, 77, 128, 200, 255})
            for (int b = 0; b <= 255; ++b)
                ASSERT_EQ(SharpenValue(o, b, c8), SharpenRef(o, b, s, false)) << o << " " << b;
        for (int o : {0, 300, 32768, 65535})
            for (int b = 0; b <= 65535; b += 37)
                ASSERT_EQ(SharpenValue(o, b, c16), SharpenRef(o, b, s, true)) << o << " " << b;
    }
}

TEST(UnsharpMaskCurve, ShapeOfTheCurve)
{
    const Settings s{6, 50, 250};
    const CUnsharpMaskParams p = Record(s, 1.0f);
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen);
        const UnsharpCurve c = MakeUnsharpCurve(p, sixteen, s.amount);
        const int T = sixteen ? 6 * 256 : 6;
        const int D = sixteen ? 13270 : 51;
        const int o = sixteen ? 30000 : 120;
        EXPECT_EQ(SharpenValue(o, o, c), o);
        // At and beyond T + D the pixel is left alone, on both sides.
        for (int x : {T + D, T + D + 1, T + D + 50}) {
            EXPECT_EQ(SharpenValue(o, o + x, c), o);
            EXPECT_EQ(SharpenValue(o, o - x, c), o);
        }
        // Just inside the falloff: about diff x a / (100 D), pushed away from the blur.
        const int x = T + D - 1;
        const double expected = static_cast<double>(x) * s.amount / (100.0 * D);
        EXPECT_NEAR(o - SharpenValue(o, o + x, c), expected, 0.5 + 1e-9);
        EXPECT_NEAR(SharpenValue(o, o - x, c) - o, expected, 0.5 + 1e-9);
        // At the top of the ramp the full amount applies (Ts carries a rounding of its own).
        const double top = T * s.amount / 100.0;
        EXPECT_NEAR(o - SharpenValue(o, o + T, c), top, 0.5 + top * 1e-3);
    }
}

// With a threshold of 0 a pixel equal to its blur never moves (the ramp's divisor is 0), and an
// amount below 1 leaves every value as it is.
TEST(UnsharpMaskCurve, ZeroDivisorsChangeNothing)
{
    for (bool sixteen : {false, true}) {
        const int max = sixteen ? 65535 : 255;
        const UnsharpCurve zeroThreshold = MakeUnsharpCurve(Record({0, 50, 200}, 1.0f), sixteen, 200);
        for (int v : {0, 1, 100, max - 1, max})
            EXPECT_EQ(SharpenValue(v, v, zeroThreshold), v);
        for (int amount : {0, -1, -400}) {
            const UnsharpCurve c = MakeUnsharpCurve(Record({3, 50, amount}, 1.0f), sixteen, amount);
            for (int o : {0, 50, max})
                for (int d : {-40, -3, -1, 1, 2, 3, 30, 60})
                    EXPECT_EQ(SharpenValue(o, std::min(max, std::max(0, o + d)), c), o);
        }
    }
}

// A smooth ramp with noise, so that differences fall on every piece of the curve.
CDIBPtr Textured(int w, int h, int bits, uint32_t seed, bool gray16 = false)
{
    CDIBPtr dib = Blank(w, h, bits, gray16);
    std::mt19937 rng(seed);
    const bool wide = Wide(bits);
    Fill(dib, [&](int x, int y, int c) {
        const int v = 60 + 7 * x + 5 * y + 11 * c + static_cast<int>(rng() % 40);
        const int clamped = std::min(255, v);
        return wide ? clamped * 257 + static_cast<int>(rng() % 200) : clamped;
    });
    return dib;
}

CDIBPtr GreyPlane(int w, int h, bool sixteen)
{
    InitDIBFactory();
    CDIBPtr dib;
    if (sixteen) {
        GetDIBFactory()->GetDIB(dib, w, h, 16, 0, nullptr, true, 0);
    } else {
        RGBQUAD ramp[256];
        for (int i = 0; i < 256; ++i)
            ramp[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        GetDIBFactory()->GetDIB(dib, w, h, 8, 256, ramp, false, 0);
    }
    return dib;
}

CDIBPtr BlurOf(CDIBPtr plane, float radius)
{
    CGaussianBlur blur;
    CGaussianBlurParams p;
    p.m_fRadius = radius;
    return blur.RunInStrips(plane, &p);
}

// Where the expected output comes from: cols x rows pixels of the source from (colOffset,
// rowOffset) (storage rows), and the amount of output pixel (x, r).
struct Part {
    int colOffset = 0;
    int rowOffset = 0;
    int cols = 0;  // 0: the source's width and height
    int rows = 0;
    std::function<int(int, int)> amountAt;  // empty: the settings' amount
};

// The expected result: the luminance (or grey value) of the whole source blurred by the Gaussian
// blur, each value of the part sharpened by the written curve, the chroma kept.
CDIBPtr Expected(const CDIBPtr& source, const Settings& s, float radius, const Part& part = Part())
{
    const int w = source->GetWidth();
    const int h = source->GetHeight();
    const int bits = source->GetBitCount();
    const bool sixteen = Wide(bits);
    const int cols = part.cols != 0 ? part.cols : w;
    const int rows = part.rows != 0 ? part.rows : h;
    auto sharpen = [&](int o, int b, int x, int r) {
        Settings at = s;
        if (part.amountAt)
            at.amount = part.amountAt(x, r);
        return SharpenRef(o, b, at, sixteen);
    };
    if (bits == 8 || bits == 16) {
        CDIBPtr blurred = BlurOf(source, radius);
        CDIBPtr out = Blank(cols, rows, bits, bits == 16);
        Fill(out, [&](int x, int r, int) {
            const int sx = x + part.colOffset, sy = r + part.rowOffset;
            return sharpen(Get(source, sx, sy, 0), Get(blurred, sx, sy, 0), x, r);
        });
        return out;
    }
    CDIBPtr planes[3] = {GreyPlane(w, h, sixteen), GreyPlane(w, h, sixteen), GreyPlane(w, h, sixteen)};
    CRGBToYCbCrTables8 forward;
    CYCbCrToRGBTables8 inverse;
    auto in = source->Lock(source);
    {
        auto l0 = planes[0]->Lock(planes[0]);
        auto l1 = planes[1]->Lock(planes[1]);
        auto l2 = planes[2]->Lock(planes[2]);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = in->GetFunctor_GetRowPointer()(y);
            uint8_t* p0 = l0->GetFunctor_GetRowPointer()(y);
            uint8_t* p1 = l1->GetFunctor_GetRowPointer()(y);
            uint8_t* p2 = l2->GetFunctor_GetRowPointer()(y);
            if (sixteen)
                RGBToYCbCrRow16(reinterpret_cast<const uint16_t*>(row), reinterpret_cast<uint16_t*>(p0),
                                reinterpret_cast<uint16_t*>(p1), reinterpret_cast<uint16_t*>(p2), w, 4);
            else
                BGRToYCbCrRow8(forward, row, p0, p1, p2, w, bits / 8);
        }
    }
    CDIBPtr blurred = BlurOf(planes[0], radius);
    CDIBPtr out = Blank(cols, rows, bits);
    auto lo = out->Lock(out);
    for (int r = 0; r < rows; ++r) {
        const int sy = r + part.rowOffset;
        std::vector<uint16_t> y16(cols), cb16(cols), cr16(cols);
        std::vector<uint8_t> y8(cols), cb8(cols), cr8(cols);
        for (int x = 0; x < cols; ++x) {
            const int sx = x + part.colOffset;
            const int v = sharpen(Get(planes[0], sx, sy, 0), Get(blurred, sx, sy, 0), x, r);
            y16[x] = static_cast<uint16_t>(v);
            y8[x] = static_cast<uint8_t>(v);
            cb16[x] = static_cast<uint16_t>(Get(planes[1], sx, sy, 0));
            cr16[x] = static_cast<uint16_t>(Get(planes[2], sx, sy, 0));
            cb8[x] = static_cast<uint8_t>(cb16[x]);
            cr8[x] = static_cast<uint8_t>(cr16[x]);
        }
        uint8_t* row = lo->GetFunctor_GetRowPointer()(r);
        if (sixteen)
            YCbCrToRGBRow16(y16.data(), cb16.data(), cr16.data(), reinterpret_cast<uint16_t*>(row), cols, 4);
        else
            YCbCrToBGRRow8(inverse, y8.data(), cb8.data(), cr8.data(), row, cols, bits / 8);
    }
    return out;
}

// The first `channels` samples of every pixel agree.
void ExpectSameColour(const CDIBPtr& a, const CDIBPtr& b, int channels)
{
    ASSERT_FALSE(a.IsNull());
    ASSERT_FALSE(b.IsNull());
    ASSERT_EQ(a->GetWidth(), b->GetWidth());
    ASSERT_EQ(a->GetHeight(), b->GetHeight());
    for (int y = 0; y < a->GetHeight(); ++y)
        for (int x = 0; x < a->GetWidth(); ++x)
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(Get(a, x, y, c), Get(b, x, y, c)) << x << " " << y << " " << c;
}

struct DepthRow {
    int bits;
    bool gray16;
    int channels;  // compared
    Settings settings;
    float radius;
    int threads;
};

TEST(UnsharpMask, SharpensLuminanceAtEveryDepth)
{
    const DepthRow rows[] = {
        {8, false, 1, {0, 50, 200}, 2.0f, 1},    {8, false, 1, {4, 20, 350}, 4.5f, 8},
        {16, true, 1, {2, 50, 180}, 3.0f, 4},    {24, false, 3, {0, 50, 200}, 2.0f, 1},
        {24, false, 3, {5, 70, 120}, 1.5f, 8},   {32, false, 3, {3, 50, 300}, 4.0f, 3},
        {64, false, 3, {2, 100, 200}, 2.5f, 6},  {64, false, 3, {0, 40, 90}, 1.0f, 1},
    };
    for (const DepthRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bits << " bits, " << row.threads << " threads");
        CDIBPtr source = Textured(13, 23, row.bits, 7u + row.bits, row.gray16);
        CDIBPtr expected = Expected(source, row.settings, row.radius);
        CUnsharpMask filter;
        filter.m_nMaxThreads = row.threads;
        CUnsharpMaskParams p = Record(row.settings, row.radius);
        CDIBPtr out = filter.RunBasic(source, &p);
        ExpectSameColour(out, expected, row.channels);
        EXPECT_NE(out.Get(), source.Get());
    }
}

// In place the source itself is sharpened and returned, with what a new output would hold.
TEST(UnsharpMask, InPlaceEqualsNewOutput)
{
    for (int bits : {8, 24, 32, 64}) {
        SCOPED_TRACE(bits);
        const Settings s{2, 50, 250};
        CDIBPtr a = Textured(17, 11, bits, 99u);
        CDIBPtr b = Textured(17, 11, bits, 99u);
        CUnsharpMask fa, fb;
        CUnsharpMaskParams pa = Record(s, 3.0f);
        CUnsharpMaskParams pb = Record(s, 3.0f);
        pb.m_bInPlace = 1;
        CDIBPtr outA = fa.RunBasic(a, &pa);
        CDIBPtr before = Textured(17, 11, bits, 99u);
        CDIBPtr outB = fb.RunBasic(b, &pb);
        ASSERT_FALSE(outB.IsNull());
        EXPECT_EQ(outB.Get(), b.Get());
        ExpectSameColour(outA, outB, bits == 8 ? 1 : 3);
        // The fourth byte of an in-place 32-bit source is not touched by the 8-bit pass.
        if (bits == 32) {
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 17; ++x)
                    ASSERT_EQ(Get(outB, x, y, 3), Get(before, x, y, 3));
        }
    }
}

// Below an amount of 1 the luminance is left alone: a grey source comes back unchanged.
TEST(UnsharpMask, AmountBelowOneKeepsGreyValues)
{
    for (int bits : {8, 16})
        for (int amount : {0, -5}) {
            SCOPED_TRACE(testing::Message() << bits << " " << amount);
            CDIBPtr source = Textured(9, 8, bits, 3u, bits == 16);
            CUnsharpMask filter;
            CUnsharpMaskParams p = Record({4, 50, amount}, 2.0f);
            CDIBPtr out = filter.RunBasic(source, &p);
            ASSERT_FALSE(out.IsNull());
            EXPECT_TRUE(SameSamples(out, source));
        }
}

TEST(UnsharpMask, FlatImageWithZeroThresholdIsUnchanged)
{
    for (int v : {0, 1, 128, 255}) {
        CDIBPtr source = Flat(10, 6, 8, v);
        CUnsharpMask filter;
        CUnsharpMaskParams p = Record({0, 50, 400}, 3.0f);
        CDIBPtr out = filter.RunBasic(source, &p);
        ASSERT_FALSE(out.IsNull());
        EXPECT_TRUE(SameSamples(out, source)) << v;
    }
}

// Counts the progress reports of the plane conversion, which lie below the blur's share (20 % of
// a 0..1 range).
struct ProgressLog {
    int conversionReports = 0;
    int stopFrom = -1;  // first percentage answered with 0
    int stopTo = -1;
    static int32_t Report(void* context, int32_t done, int32_t)
    {
        ProgressLog* log = static_cast<ProgressLog*>(context);
        if (done < 20)
            ++log->conversionReports;
        return (done >= log->stopFrom && done < log->stopTo) ? 0 : 1;
    }
};

TEST(UnsharpMask, LuminanceCacheIsReusedOnlyForTheSameRadiusAndShape)
{
    CDIBPtr source = Textured(16, 12, 24, 5u);
    CUnsharpMask filter;
    ProgressLog log;
    CUnsharpMaskParams p = Record({2, 50, 200}, 2.0f);
    p.m_pfnProgress = &ProgressLog::Report;
    p.m_pProgressContext = &log;

    CDIBPtr first = filter.RunBasic(source, &p);
    ASSERT_FALSE(first.IsNull());
    EXPECT_GT(log.conversionReports, 0);
    ASSERT_FALSE(filter.m_pPlaneY.IsNull());
    ASSERT_TRUE(filter.m_pBlurCache);
    const CDIB* plane = filter.m_pPlaneY.Get();
    const CDIB* blur = filter.m_pBlurCache->m_pBlurred.Get();

    log.conversionReports = 0;
    CDIBPtr second = filter.RunBasic(source, &p);
    EXPECT_EQ(log.conversionReports, 0);
    EXPECT_EQ(filter.m_pPlaneY.Get(), plane);
    EXPECT_EQ(filter.m_pBlurCache->m_pBlurred.Get(), blur);
    EXPECT_TRUE(SameSamples(first, second));

    // Another radius converts and blurs again.
    p.m_fRadius = 3.0f;
    CDIBPtr third = filter.RunBasic(source, &p);
    ASSERT_FALSE(third.IsNull());
    EXPECT_GT(log.conversionReports, 0);
    EXPECT_NEAR(filter.m_pBlurCache->m_fRadius, 3.0f, 0.0f);
    ExpectSameColour(third, Expected(source, {2, 50, 200}, 3.0f), 3);

    // After ReleaseCachedImages nothing is held, and the next run builds everything.
    filter.ReleaseCachedImages();
    EXPECT_TRUE(filter.m_pPlaneY.IsNull());
    EXPECT_TRUE(filter.m_pBlurCache->m_pBlurred.IsNull());
    log.conversionReports = 0;
    ASSERT_FALSE(filter.RunBasic(source, &p).IsNull());
    EXPECT_GT(log.conversionReports, 0);

    // An image of another size with the same radius is never given the old planes or blur.
    CDIBPtr other = Textured(9, 20, 24, 6u);
    CDIBPtr out = filter.RunBasic(other, &p);
    ExpectSameColour(out, Expected(other, {2, 50, 200}, 3.0f), 3);
    EXPECT_EQ(filter.m_pPlaneY->GetWidth(), 9);
    EXPECT_EQ(filter.m_pPlaneY->GetHeight(), 20);

    // A grey source is blurred directly and leaves no planes.
    CDIBPtr grey = Textured(9, 20, 8, 6u);
    out = filter.RunBasic(grey, &p);
    ExpectSameColour(out, Expected(grey, {2, 50, 200}, 3.0f), 1);
    EXPECT_TRUE(filter.m_pPlaneY.IsNull());
    EXPECT_TRUE(filter.m_pPlaneCb.IsNull());
    EXPECT_TRUE(filter.m_pPlaneCr.IsNull());
}

// Detail 100 keeps a 64-bit source off the fast road even when it is allowed.
TEST(UnsharpMask, DetailHundredUsesTheSixteenBitPass)
{
    const Settings s{1, 100, 220};
    CDIBPtr source = Textured(12, 9, 64, 8u);
    CUnsharpMask filter;
    CUnsharpMaskParams p = Record(s, 2.0f);
    p.m_bAllowFastPath = 1;
    ExpectSameColour(filter.RunBasic(source, &p), Expected(source, s, 2.0f), 3);
}

// A callback that stops the conversion (0..20 %), the blur (20..40 %) or the sharpening
// (40..60 %) empties the result. The image is wide enough that the blur's first thread has two
// columns and so reports before the blur is done.
TEST(UnsharpMask, CancelAtEachStageGivesEmptyResult)
{
    const struct {
        int from, to;
    } stages[] = {{0, 20}, {20, 40}, {40, 60}};
    for (const auto& stage : stages)
        for (int bits : {8, 24, 64}) {
            if (bits == 8 && stage.from == 0)
                continue;  // grey sources have no conversion
            SCOPED_TRACE(testing::Message() << bits << " bits, stop at " << stage.from);
            CDIBPtr source = Textured(40, 30, bits, 2u);
            CUnsharpMask filter;
            ProgressLog log;
            log.stopFrom = stage.from;
            log.stopTo = stage.to;
            CUnsharpMaskParams p = Record({2, 50, 200}, 2.0f);
            p.m_pfnProgress = &ProgressLog::Report;
            p.m_pProgressContext = &log;
            EXPECT_TRUE(filter.RunBasic(source, &p).IsNull());
            // The same object works again once the caller lets it.
            log.stopFrom = log.stopTo = -1;
            EXPECT_FALSE(filter.RunBasic(source, &p).IsNull());
        }
}

TEST(UnsharpMask, UnsupportedDepthFails)
{
    CDIBPtr source = Blank(8, 8, 4);
    CUnsharpMask filter;
    CUnsharpMaskParams p;
    EXPECT_TRUE(filter.RunBasic(source, &p).IsNull());
}

// Through the strip runner the framework keeps the alpha of an opaque 32- or 64-bit source.
TEST(UnsharpMask, StripRunnerKeepsOpaqueAlpha)
{
    for (int bits : {32, 64}) {
        SCOPED_TRACE(bits);
        const int opaque = bits == 32 ? 255 : 65535;
        CDIBPtr source = Textured(11, 14, bits, 4u);
        Fill(source, [&, copy = Textured(11, 14, bits, 4u)](int x, int y, int c) {
            return c == 3 ? opaque : Get(copy, x, y, c);
        });
        CUnsharpMask filter;
        CUnsharpMaskParams p = Record({2, 50, 200}, 2.0f);
        CDIBPtr out = filter.RunInStrips(source, &p);
        ASSERT_FALSE(out.IsNull());
        ExpectSameColour(out, Expected(source, {2, 50, 200}, 2.0f), 3);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 11; ++x)
                ASSERT_EQ(Get(out, x, y, 3), opaque);
    }
}


// The fast 64-bit road written out plainly: the whole image converted, each row blurred across
// and then down by the squared tent of R = trunc(radius) with the taps that exist, the luminance
// sharpened by the written curve and converted back with a fourth component of 0.
CDIBPtr FastReference(const CDIBPtr& source, const Settings& s, float radius)
{
    const int w = source->GetWidth();
    const int h = source->GetHeight();
    const int R = static_cast<int>(radius);
    auto weight = [R](int j) { return static_cast<uint64_t>((R + 1 - std::abs(j - R)) * (R + 1 - std::abs(j - R))); };
    std::vector<std::vector<uint16_t>> Y(h, std::vector<uint16_t>(w)), Cb = Y, Cr = Y, H = Y;
    auto in = source->Lock(source);
    for (int y = 0; y < h; ++y)
        RGBToYCbCrRow16(reinterpret_cast<const uint16_t*>(in->GetFunctor_GetRowPointer()(y)), Y[y].data(),
                        Cb[y].data(), Cr[y].data(), w, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint64_t sum = 0, used = 0;
            for (int j = 0; j <= 2 * R; ++j) {
                const int xx = x + j - R;
                if (xx >= 0 && xx < w) {
                    sum += Y[y][xx] * weight(j);
                    used += weight(j);
                }
            }
            H[y][x] = static_cast<uint16_t>(sum / used);
        }
    CDIBPtr out = Blank(w, h, 64);
    auto lo = out->Lock(out);
    for (int y = 0; y < h; ++y) {
        std::vector<uint16_t> sharpened(w);
        for (int x = 0; x < w; ++x) {
            uint64_t sum = 0, used = 0;
            for (int j = 0; j <= 2 * R; ++j) {
                const int yy = y + j - R;
                if (yy >= 0 && yy < h) {
                    sum += H[yy][x] * weight(j);
                    used += weight(j);
                }
            }
            sharpened[x] = static_cast<uint16_t>(SharpenRef(Y[y][x], static_cast<int>(sum / used), s, true));
        }
        YCbCrToRGBRow16(sharpened.data(), Cb[y].data(), Cr[y].data(),
                        reinterpret_cast<uint16_t*>(lo->GetFunctor_GetRowPointer()(y)), w, 4);
    }
    return out;
}

struct FastRow {
    int w, h;
    float radius;
    int threads;
    bool inPlace;
};

TEST(UnsharpMaskFast, MatchesPlainReference)
{
    const Settings s{2, 40, 230};
    const FastRow rows[] = {
        {19, 33, 1.0f, 1, false},  {19, 33, 2.7f, 4, false}, {19, 33, 2.7f, 4, true},  {23, 40, 4.0f, 7, true},
        {11, 5, 3.0f, 8, false},   {11, 5, 3.0f, 8, true},   {9, 37, 15.9f, 3, false}, {9, 37, 15.9f, 3, true},
        {30, 64, 1.5f, 16, true},
    };
    for (const FastRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.w << "x" << row.h << " radius " << row.radius << " threads "
                                        << row.threads << (row.inPlace ? " in place" : ""));
        CDIBPtr source = Textured(row.w, row.h, 64, 31u);
        CDIBPtr expected = FastReference(source, s, row.radius);
        CUnsharpMask filter;
        filter.m_nMaxThreads = row.threads;
        CUnsharpMaskParams p = Record(s, row.radius);
        p.m_bAllowFastPath = 1;
        p.m_bInPlace = row.inPlace ? 1 : 0;
        CDIBPtr out = filter.RunBasic(source, &p);
        ExpectSameColour(out, expected, 4);
        EXPECT_EQ(out.Get() == source.Get(), row.inPlace);
        // The fast road makes no planes and no blur.
        EXPECT_TRUE(filter.m_pPlaneY.IsNull());
        EXPECT_FALSE(filter.m_pBlurCache && !filter.m_pBlurCache->m_pBlurred.IsNull());
    }
}

TEST(UnsharpMaskFast, RefusesRadiusBelowOneAndAmountBelowOne)
{
    const struct {
        float radius;
        int amount;
    } rows[] = {{0.5f, 200}, {0.99f, 200}, {2.0f, 0}, {2.0f, -10}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.radius << " " << row.amount);
        CDIBPtr source = Textured(8, 8, 64, 1u);
        CUnsharpMask filter;
        CUnsharpMaskParams p = Record({2, 50, row.amount}, row.radius);
        p.m_bAllowFastPath = 1;
        EXPECT_TRUE(filter.RunBasic(source, &p).IsNull());
    }
}


// ---- Edge masking ----

// Rows of texture with a bright block, so that the edge values cover weak gradients (weights
// between 0 and 1) and a step strong enough for the full weight.
CDIBPtr Edged(int w, int h, int bits, uint32_t seed, bool gray16 = false)
{
    CDIBPtr dib = Textured(w, h, bits, seed, gray16);
    CDIBPtr copy = Textured(w, h, bits, seed, gray16);
    const int top = Wide(bits) ? 65535 : 255;
    Fill(dib, [&](int x, int y, int c) {
        return (x >= w / 3 && x < 2 * w / 3 && y >= h / 4 && y < h / 2) ? top - 3 * c : Get(copy, x, y, c);
    });
    return dib;
}

// The edge image as written: the grey copy blurred with radius 1, the Sobel gradients of each
// inner pixel, the single-precision root of their squares' sum rounded half to even (the
// default rounding mode of lrintf), 0 on the outer ring. Storage rows, w x h values.
std::vector<int> EdgeRef(const CDIBPtr& maskSource)
{
    const int bits = maskSource->GetBitCount();
    CDIBPtr grey = maskSource;
    if (bits == 64)
        grey = Convert64ToGray16(maskSource, nullptr, nullptr);
    else if (bits == 24 || bits == 32)
        grey = ConvertDIBFormat(maskSource, kPixelFormatGray8, nullptr, nullptr);
    CDIBPtr p = BlurOf(grey, 1.0f);
    const int w = maskSource->GetWidth();
    const int h = maskSource->GetHeight();
    const int64_t max = Wide(bits) ? 65535 : 255;
    std::vector<int> values(static_cast<size_t>(w) * h, 0);
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            auto P = [&](int dx, int dy) { return static_cast<int64_t>(Get(p, x + dx, y + dy, 0)); };
            const int64_t gx = P(-1, -1) + 2 * P(-1, 0) + P(-1, 1) - P(1, -1) - 2 * P(1, 0) - P(1, 1);
            const int64_t gy = P(-1, -1) + 2 * P(0, -1) + P(1, -1) - P(-1, 1) - 2 * P(0, 1) - P(1, 1);
            const long v = std::lrintf(std::sqrt(static_cast<float>(gx * gx + gy * gy)));
            values[static_cast<size_t>(y) * w + x] = static_cast<int>(std::min<int64_t>(max, v));
        }
    return values;
}

double WeightRef(int e, int maskAmount, int max)
{
    const double m = maskAmount * 0.01;
    if (m <= 0)
        return 1.0;
    const double k = 1.3 - 1.5 * std::exp(-(static_cast<double>(e) / max) / m);
    return k < 0 ? 0 : (k > 1 ? 1 : k);
}

// A double-precision mix converted to single precision and rounded half to even.
int RoundedRef(double value, int max)
{
    const long v = std::lrintf(static_cast<float>(value));
    return static_cast<int>(v < 0 ? 0 : (v > max ? max : v));
}

// Source and sharpened image mixed by the weights of the edge values (or, to show the mask, the
// weights themselves) over the colour channels; the result holds channels 0 .. channels - 1.
CDIBPtr MaskedRef(const CDIBPtr& source, const CDIBPtr& sharpened, const std::vector<int>& edges, int maskAmount,
                  bool show)
{
    const int bits = source->GetBitCount();
    const int max = Wide(bits) ? 65535 : 255;
    const int w = source->GetWidth();
    CDIBPtr out = Blank(w, source->GetHeight(), bits, bits == 16);
    Fill(out, [&](int x, int y, int c) {
        if (c == 3)
            return 0;
        const double k = WeightRef(edges[static_cast<size_t>(y) * w + x], maskAmount, max);
        if (show)
            return RoundedRef(k * max, max);
        return RoundedRef(Get(source, x, y, c) * (1.0 - k) + Get(sharpened, x, y, c) * k, max);
    });
    return out;
}

CDIBPtr SharpenedWithoutMask(const CDIBPtr& source, const Settings& s, float radius)
{
    CUnsharpMask filter;
    CUnsharpMaskParams p = Record(s, radius);
    CDIBPtr in = source;
    return filter.RunBasic(in, &p);
}

int ColourChannels(int bits)
{
    return (bits == 8 || bits == 16) ? 1 : 3;
}

struct EdgeBlendRow {
    int bits;
    int maskAmount;
};

// The output is the source and the sharpened image mixed by each pixel's edge weight; on the
// outer ring, where the edge value is 0, the source is kept.
TEST(UnsharpMaskEdges, BlendFollowsTheEdgeWeights)
{
    const Settings s{1, 50, 300};
    const EdgeBlendRow rows[] = {{8, 40}, {16, 100}, {24, 25}, {24, 300}, {32, 60}, {64, 50}, {64, 150}};
    for (const EdgeBlendRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bits << " bits, mask amount " << row.maskAmount);
        CDIBPtr source = Edged(21, 17, row.bits, 12u, row.bits == 16);
        CDIBPtr sharpened = SharpenedWithoutMask(source, s, 2.0f);
        ASSERT_FALSE(sharpened.IsNull());
        const std::vector<int> edges = EdgeRef(source);
        CUnsharpMask filter;
        CUnsharpMaskParams p = Record(s, 2.0f);
        p.m_nMaskMode = row.maskAmount;
        p.m_bInPlace = 1;  // edge masking needs an output of its own
        CDIBPtr out = filter.RunBasic(source, &p);
        ASSERT_FALSE(out.IsNull());
        EXPECT_NE(out.Get(), source.Get());
        const int channels = ColourChannels(row.bits);
        ExpectSameColour(out, MaskedRef(source, sharpened, edges, row.maskAmount, false), channels);
        // The image must give partial weights, and full ones where the mask amount allows them
        // (a weight of 1 needs (e / max) / m of at least ln 5), or the mix shows little.
        const int max = Wide(row.bits) ? 65535 : 255;
        int none = 0, full = 0;
        for (int e : edges) {
            const double k = WeightRef(e, row.maskAmount, max);
            none += k == 0.0;
            full += k == 1.0;
        }
        if (WeightRef(max, row.maskAmount, max) == 1.0) {
            EXPECT_GT(full, 0);
        }
        EXPECT_GT(static_cast<int>(edges.size()) - none - full, 10);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 21; ++x) {
                if (x != 0 && y != 0 && x != 20 && y != 16)
                    continue;
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ(Get(out, x, y, c), Get(source, x, y, c)) << x << " " << y;
            }
        // The edge image is kept at the mask source's size and channel depth.
        ASSERT_FALSE(filter.m_pEdgeMask.IsNull());
        EXPECT_EQ(filter.m_pEdgeMask->GetBitCount(), Wide(row.bits) ? 16 : 8);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 21; ++x)
                ASSERT_EQ(Get(filter.m_pEdgeMask, x, y, 0), edges[static_cast<size_t>(y) * 21 + x]) << x << " " << y;
    }
}

// Shown, the mask replaces the colour channels: full scale everywhere with a mask amount of 0,
// else each pixel's weight; a separate mask source is not used for it.
TEST(UnsharpMaskEdges, ShowMaskWritesTheWeights)
{
    for (int bits : {8, 24, 32, 64}) {
        for (int maskAmount : {0, 70}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, mask amount " << maskAmount);
            CDIBPtr source = Edged(15, 12, bits, 3u);
            CUnsharpMask filter;
            CUnsharpMaskParams p = Record({0, 50, 200}, 1.5f);
            p.m_bMaskFromSource = 1;
            p.m_nMaskMode = maskAmount;
            p.m_pMaskDIB = Flat(15, 12, bits, 9);
            CDIBPtr out = filter.RunBasic(source, &p);
            ASSERT_FALSE(out.IsNull());
            const int max = Wide(bits) ? 65535 : 255;
            const std::vector<int> edges = EdgeRef(source);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 15; ++x)
                    for (int c = 0; c < ColourChannels(bits); ++c) {
                        const int expected =
                            maskAmount == 0 ? max : RoundedRef(WeightRef(edges[y * 15 + x], maskAmount, max) * max, max);
                        ASSERT_EQ(Get(out, x, y, c), expected) << x << " " << y << " " << c;
                    }
        }
    }
}

// A flat image has no edges: the edge image is all zero and the output is the source.
TEST(UnsharpMaskEdges, FlatImageComesBackUnchanged)
{
    for (int bits : {8, 24, 64}) {
        SCOPED_TRACE(bits);
        CDIBPtr source = Flat(12, 9, bits, Wide(bits) ? 40000 : 150);
        CUnsharpMask filter;
        CUnsharpMaskParams p = Record({2, 50, 400}, 3.0f);
        p.m_nMaskMode = 30;
        CDIBPtr out = filter.RunBasic(source, &p);
        ASSERT_FALSE(out.IsNull());
        ExpectSameColour(out, source, ColourChannels(bits));
        ASSERT_FALSE(filter.m_pEdgeMask.IsNull());
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(Get(filter.m_pEdgeMask, x, y, 0), 0);
    }
}

// Counts the progress reports of the edge-image build, which lies between 60 and 80 % of a 0..1
// range, and answers 0 from stopFrom on.
// Counts the reports strictly inside the edge build's range (60 .. 80; its first and last calls
// report the ends, which the stages before and after it report too).
struct EdgeProgress {
    int buildReports = 0;
    int stopFrom = 1000;
    static int32_t Report(void* context, int32_t done, int32_t)
    {
        EdgeProgress* log = static_cast<EdgeProgress*>(context);
        if (done > 60 && done < 80)
            ++log->buildReports;
        return done >= log->stopFrom ? 0 : 1;
    }
};

// With the same keys a second run reuses the edge image; another mask-image size, a changed
// region under cropping, an image of another size or no keys at all build it again.
TEST(UnsharpMaskEdges, EdgeImageIsReusedUnderTheSameKeys)
{
    CDIBPtr source = Edged(20, 14, 24, 8u);
    CUnsharpMask filter;
    EdgeProgress log;
    CUnsharpMaskParams p = Record({1, 50, 250}, 2.0f);
    p.m_nMaskMode = 50;
    p.m_nMaskWidth = p.m_nFullWidth = 20;
    p.m_nMaskHeight = p.m_nFullHeight = 14;
    p.m_pfnProgress = &EdgeProgress::Report;
    p.m_pProgressContext = &log;
    CDIBPtr first = filter.RunBasic(source, &p);
    ASSERT_FALSE(first.IsNull());
    const CDIBPtr kept = filter.m_pEdgeMask;  // held, so that a new build cannot reuse its address
    ASSERT_FALSE(kept.IsNull());
    EXPECT_TRUE(filter.IsEdgeMaskValid(source, p));

    log.buildReports = 0;
    CDIBPtr second = filter.RunBasic(source, &p);
    EXPECT_EQ(log.buildReports, 0);
    EXPECT_EQ(filter.m_pEdgeMask.Get(), kept.Get());
    EXPECT_TRUE(SameSamples(first, second));

    struct Change {
        const char* what;
        void (*apply)(CUnsharpMaskParams&);
    } changes[] = {
        {"no mask-image size", [](CUnsharpMaskParams& q) { q.m_nMaskWidth = 0; }},
        {"another mask-image size", [](CUnsharpMaskParams& q) { q.m_nMaskHeight = 13; q.m_nFullHeight = 13; }},
        {"cropping switched on", [](CUnsharpMaskParams& q) { q.m_bCropMask = 1; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        CUnsharpMaskParams q = p;
        change.apply(q);
        EXPECT_FALSE(filter.IsEdgeMaskValid(source, q));
    }
    // Under cropping the region and the flag are the keys, not the mask-image size.
    CUnsharpMaskParams cropped = p;
    cropped.m_bCropMask = 1;
    cropped.m_rcMask = RECT{0, 0, 20, 14};
    ASSERT_FALSE(filter.RunBasic(source, &cropped).IsNull());
    EXPECT_NE(filter.m_pEdgeMask.Get(), kept.Get());
    cropped.m_nMaskWidth = 7;
    EXPECT_TRUE(filter.IsEdgeMaskValid(source, cropped));
    cropped.m_rcMask.right = 19;
    EXPECT_FALSE(filter.IsEdgeMaskValid(source, cropped));

    // Another image size and ReleaseCachedImages.
    p.m_pfnProgress = nullptr;
    ASSERT_FALSE(filter.RunBasic(source, &p).IsNull());
    EXPECT_FALSE(filter.IsEdgeMaskValid(Edged(19, 14, 24, 8u), p));
    EXPECT_FALSE(filter.IsEdgeMaskValid(Edged(20, 14, 64, 8u), p));
    filter.ReleaseCachedImages();
    EXPECT_TRUE(filter.m_pEdgeMask.IsNull());
    EXPECT_FALSE(filter.IsEdgeMaskValid(source, p));
}

// A separate mask source gives the edges: a flat one keeps the source everywhere; a smaller one
// is scaled to the full image and, under cropping, cut to the region the source covers.
TEST(UnsharpMaskEdges, MaskSourceScaledAndCutToTheRegion)
{
    const Settings s{1, 50, 300};
    CDIBPtr source = Edged(12, 10, 24, 21u);
    CDIBPtr sharpened = SharpenedWithoutMask(source, s, 2.0f);
    {
        CUnsharpMask filter;
        CUnsharpMaskParams p = Record(s, 2.0f);
        p.m_nMaskMode = 40;
        p.m_pMaskDIB = Flat(12, 10, 24, 77);
        ExpectSameColour(filter.RunBasic(source, &p), source, 3);
    }
    // The full image is 30 x 20; the mask image of it 15 x 10; the source is its part
    // (9, 6) - (21, 16).
    CDIBPtr mask = Edged(15, 10, 24, 5u);
    const std::vector<int> small = EdgeRef(mask);
    CDIBPtr smallEdges = GreyPlane(15, 10, false);
    Fill(smallEdges, [&](int x, int y, int) { return small[static_cast<size_t>(y) * 15 + x]; });
    CDIBPtr full = ResizeImage(smallEdges, SIZE{30, 20}, 2, nullptr, nullptr, 5, 1);
    ASSERT_FALSE(full.IsNull());
    const RECT region{9, 6, 21, 16};
    std::vector<int> cut(12 * 10);
    for (int y = 0; y < 10; ++y)  // storage row y of the part is storage row 20 - 16 + y of the full image
        for (int x = 0; x < 12; ++x)
            cut[static_cast<size_t>(y) * 12 + x] = Get(full, x + region.left, 20 - region.bottom + y, 0);

    CUnsharpMask filter;
    CUnsharpMaskParams p = Record(s, 2.0f);
    p.m_nMaskMode = 40;
    p.m_pMaskDIB = mask;
    p.m_nMaskWidth = 15;
    p.m_nMaskHeight = 10;
    p.m_nFullWidth = 30;
    p.m_nFullHeight = 20;
    p.m_bCropMask = 1;
    p.m_rcMask = region;
    ExpectSameColour(filter.RunBasic(source, &p), MaskedRef(source, sharpened, cut, 40, false), 3);
    // The cached edge image is the mask source's own.
    EXPECT_EQ(filter.m_pEdgeMask->GetWidth(), 15);
    EXPECT_EQ(filter.m_pEdgeMask->GetHeight(), 10);

    // A region that leaves the full image cuts nothing out, and the sharpening stays unmasked.
    p.m_rcMask = RECT{25, 6, 37, 16};
    ExpectSameColour(filter.RunBasic(source, &p), sharpened, 3);
}

// An edge image of the other channel depth (a 16-bit mask source for an 8-bit image, and the
// reverse) is not blended: the sharpening stays unmasked instead of reading past the rows.
TEST(UnsharpMaskEdges, MaskSourceOfTheOtherDepthSkipsTheBlend)
{
    const Settings s{1, 50, 300};
    const struct {
        int bits, maskBits;
        bool gray16;
    } rows[] = {{24, 16, true}, {24, 64, false}, {64, 8, false}, {64, 24, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bits << " bits, mask " << row.maskBits);
        CDIBPtr source = Edged(14, 11, row.bits, 2u);
        CUnsharpMask filter;
        CUnsharpMaskParams p = Record(s, 2.0f);
        p.m_nMaskMode = 40;
        p.m_pMaskDIB = Edged(14, 11, row.maskBits, 9u, row.gray16);
        ExpectSameColour(filter.RunBasic(source, &p), SharpenedWithoutMask(source, s, 2.0f), 3);
    }
}

// A cancel while the edge image is built or while it is blended empties the result; a cancelled
// build keeps no edge image. The build's last call reports the end of its range (80), so a 0 there
// cancels the build too.
TEST(UnsharpMaskEdges, CancelInTheEdgeStagesGivesEmptyResult)
{
    for (int bits : {24, 64})
        for (int stopFrom : {60, 80, 81}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, stop at " << stopFrom);
            CDIBPtr source = Edged(16, 25, bits, 4u);
            CUnsharpMask filter;
            EdgeProgress log;
            log.stopFrom = stopFrom;
            CUnsharpMaskParams p = Record({1, 50, 200}, 2.0f);
            p.m_nMaskMode = 50;
            p.m_pfnProgress = &EdgeProgress::Report;
            p.m_pProgressContext = &log;
            EXPECT_TRUE(filter.RunBasic(source, &p).IsNull());
            EXPECT_EQ(filter.m_pEdgeMask.IsNull(), stopFrom <= 80);
            log.stopFrom = 1000;
            EXPECT_FALSE(filter.RunBasic(source, &p).IsNull());
        }
}


// ---- Local sharpness, overlay and render rectangle ----

// An 8-bit mask: seeded values, about a third of them 0, and a block at full strength.
CDIBPtr MaskImage(int w, int h, uint32_t seed)
{
    CDIBPtr mask = GreyPlane(w, h, false);
    std::mt19937 rng(seed);
    Fill(mask, [&](int x, int y, int) {
        if (x < w / 3 && y < h / 3)
            return 255;
        const int v = static_cast<int>(rng() % 384);
        return v < 128 ? 0 : v - 128;
    });
    return mask;
}

struct Adjustment {
    CDIBPtr mask;
    int sharpness;
    CDIBPtr targeting;  // may be empty
    bool selected = false;
};

// A develop set whose Detail group is on and holds the adjustments, enabled and active.
std::unique_ptr<CDevelopParams> DetailSet(const std::vector<Adjustment>& adjustments, bool sharpeningOn)
{
    auto set = std::make_unique<CDevelopParams>(false);
    set->Sharpening->Active = sharpeningOn ? 1 : 0;
    set->Detail.Active = 1;
    for (const Adjustment& a : adjustments) {
        CSelectiveAdjustment entry;
        entry.Enabled = 1;
        entry.Active = 1;
        entry.Sharpness = a.sharpness;
        entry.MaskSelected = a.selected ? 1 : 0;
        entry.SetMask(a.mask);
        if (!a.targeting.IsNull())
            entry.SetTargetingMask(a.targeting);
        set->Detail.Entries.push_back(entry);
    }
    return set;
}

// Where output pixel (x, r) reads the masks: column round(x x scale) + col0 (single precision,
// ties to even), row trunc(r x scale) + row0, both held inside the mask.
struct MaskPlace {
    double scale;
    int col0, row0, mw, mh;
    int Column(int x) const { return std::max(0, std::min(mw - 1, static_cast<int>(std::lrintf(static_cast<float>(x * scale))) + col0)); }
    int Row(int r) const { return std::max(0, std::min(mh - 1, static_cast<int>(std::trunc(r * scale)) + row0)); }
};

// The amount of a pixel as written: the adjustment masks are read one row below the mask row,
// the targeting masks at it; 3 x trunc(sum) + base, held to 1..900.
int LocalAmountRef(const std::vector<Adjustment>& adjustments, const MaskPlace& at, int x, int r, int base)
{
    const int mx = at.Column(x);
    const int mr = at.Row(r);
    double sum = 0.0;
    for (const Adjustment& a : adjustments) {
        const int m = Get(a.mask, mx, std::max(mr - 1, 0), 0);
        if (m == 0)
            continue;
        double term = m / 255.0 * a.sharpness;
        if (!a.targeting.IsNull())
            term *= Get(a.targeting, mx, mr, 0) / 255.0;
        sum += term;
    }
    const double amount = 3.0 * std::trunc(sum) + base;
    return static_cast<int>(std::max(1.0, std::min(900.0, amount)));
}

struct LocalRow {
    int bits;
    bool sharpeningOn;
    int threads;
};

// The amount follows the masks pixel by pixel at every depth, down to 1 where nothing covers a
// pixel and the Sharpening group is off, and up to the limit of 900.
TEST(UnsharpMaskLocal, AmountFollowsTheMasks)
{
    const Settings s{1, 50, 120};
    const LocalRow rows[] = {{24, true, 1}, {24, false, 6}, {32, true, 3}, {8, false, 2}, {64, true, 4}, {16, false, 1}};
    for (const LocalRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bits << " bits, sharpening " << row.sharpeningOn << ", "
                                        << row.threads << " threads");
        const int w = 17, h = 13;
        CDIBPtr source = Textured(w, h, row.bits, 40u, row.bits == 16);
        const std::vector<Adjustment> adjustments = {
            {MaskImage(w, h, 1u), 60, CDIBPtr()},
            {MaskImage(w, h, 2u), -25, MaskImage(w, h, 3u)},
            {MaskImage(w, h, 4u), 400, CDIBPtr()},
        };
        auto set = DetailSet(adjustments, row.sharpeningOn);
        const MaskPlace at{1.0, 0, 0, w, h};
        const int base = row.sharpeningOn ? s.amount : 0;
        Part part;
        part.amountAt = [&](int x, int r) { return LocalAmountRef(adjustments, at, x, r, base); };
        // The fixture must reach both limits and values between them.
        int ones = 0, limits = 0, between = 0;
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const int a = part.amountAt(x, r);
                ones += a == 1;
                limits += a == 900;
                between += a > 1 && a < 900;
            }
        EXPECT_GT(limits, 0);
        EXPECT_GT(between, 10);
        if (!row.sharpeningOn) {
            EXPECT_GT(ones, 0);
        }

        CUnsharpMask filter;
        filter.m_nMaxThreads = row.threads;
        CUnsharpMaskParams p = Record(s, 2.0f);
        p.m_pDevelopParams = set.get();
        p.m_nFullWidth = w;
        ExpectSameColour(filter.RunBasic(source, &p), Expected(source, s, 2.0f, part), ColourChannels(row.bits));
    }
}

struct GeometryRow {
    const char* what;
    SIZE mask;
    SIZE full;
    RECT region;
    RECT maskRect;
    RECT renderRect;
    bool renderOn;  // the output has the render rectangle's size, not the source's
    MaskPlace place;  // worked out by hand from the rectangles
    int colOffset, rowOffset, cols, rows;
};

// Masks of another resolution than the image are read at the scaled position, from the mask
// rectangle's corner or from the region's scaled corner; a render rectangle picks the part of the
// source the output covers.
TEST(UnsharpMaskLocal, MaskPositionsAndRenderRectangle)
{
    const Settings s{1, 50, 150};
    const int w = 16, h = 12;
    const GeometryRow rows[] = {
        // mask 8 x 8 of a full image of 16 x 12: scale 0.5; mask rectangle (1, 1) - (7, 5): column 1,
        // row 8 - 5 - 1 = 2.
        {"mask rectangle", {8, 8}, {16, 12}, {0, 0, 16, 12}, {1, 1, 7, 5}, {0, 0, 0, 0}, false, {0.5, 1, 2, 8, 8},
         0, 0, 16, 12},
        // mask 16 x 12 of a full image of 32 x 24, region (4, 2) - (20, 14): scale 0.5; column
        // trunc(4 x 0.5) = 2, row 12 - trunc(14 x 0.5) - 1 = 4.
        {"region corner", {16, 12}, {32, 24}, {4, 2, 20, 14}, {0, 0, 0, 0}, {0, 0, 0, 0}, false, {0.5, 2, 4, 16, 12},
         0, 0, 16, 12},
        // the mask rectangle's right and bottom reach past the mask and are held to 11 and 9:
        // column 3, row 10 - 9 - 1 = 0.
        {"mask rectangle held to the mask", {12, 10}, {16, 12}, {0, 0, 16, 12}, {3, 2, 40, 30}, {0, 0, 0, 0}, false,
         {0.75, 3, 0, 12, 10}, 0, 0, 16, 12},
        // the source is the part (2, 1) - (18, 13) of the full image; the render rectangle
        // (6, 3) - (15, 10) is 9 x 7 pixels from column 4 and storage row 13 - 10 = 3.
        {"render rectangle", {20, 14}, {20, 14}, {2, 1, 18, 13}, {0, 0, 0, 0}, {6, 3, 15, 10}, true,
         {1.0, 2, 0, 20, 14}, 4, 3, 9, 7},
        // a render rectangle covering the source, with an output of the source's size
        {"covering render rectangle", {20, 14}, {20, 14}, {2, 1, 18, 13}, {0, 0, 0, 0}, {2, 1, 18, 13}, false,
         {1.0, 2, 0, 20, 14}, 0, 0, 16, 12},
    };
    for (const GeometryRow& row : rows) {
        SCOPED_TRACE(row.what);
        for (int bits : {24, 64}) {
            SCOPED_TRACE(bits);
            CDIBPtr source = Textured(w, h, bits, 41u);
            const std::vector<Adjustment> adjustments = {
                {MaskImage(row.mask.cx, row.mask.cy, 7u), 70, MaskImage(row.mask.cx, row.mask.cy, 8u)},
                {MaskImage(row.mask.cx, row.mask.cy, 9u), -30, CDIBPtr()},
            };
            auto set = DetailSet(adjustments, true);
            set->Detail.MaskRect = row.maskRect;
            set->Detail.RenderRect = row.renderRect;
            Part part{row.colOffset, row.rowOffset, row.cols, row.rows,
                      [&](int x, int r) { return LocalAmountRef(adjustments, row.place, x, r, s.amount); }};
            UnsharpGeometry g;
            CUnsharpMaskParams p = Record(s, 2.5f);
            p.m_pDevelopParams = set.get();
            p.m_nFullWidth = row.full.cx;
            p.m_nFullHeight = row.full.cy;
            p.m_rcMask = row.region;
            const SIZE output = row.renderOn ? SIZE{row.cols, row.rows} : SIZE{w, h};
            ASSERT_TRUE(MakeUnsharpGeometry(p, SIZE{w, h}, output, g));
            EXPECT_EQ(g.colOffset, row.colOffset);
            EXPECT_EQ(g.rowOffset, row.rowOffset);
            EXPECT_EQ(g.maskColumn0, row.place.col0);
            EXPECT_EQ(g.maskRow0, row.place.row0);
            CUnsharpMask filter;
            CDIBPtr out = filter.RunBasic(source, &p);
            ExpectSameColour(out, Expected(source, s, 2.5f, part), 3);
        }
    }
}

// With an output of the source's size a render rectangle must cover the source; in a render
// rectangle's output the rectangle must lie inside the source's part of the full image.
TEST(UnsharpMaskLocal, RenderRectangleThatDoesNotFitFails)
{
    const struct {
        const char* what;
        RECT render;
        bool groupOn;
    } rows[] = {
        {"inside, output of the source's size", {6, 3, 15, 10}, false},
        {"left of the source", {0, 3, 9, 10}, true},
        {"right of the source", {12, 3, 21, 10}, true},
        {"above the source", {6, 0, 15, 7}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (int bits : {8, 24, 64}) {
            SCOPED_TRACE(bits);
            CDIBPtr source = Textured(16, 12, bits, 42u);
            auto set = std::make_unique<CDevelopParams>(false);
            set->Detail.Active = row.groupOn ? 1 : 0;
            set->Detail.RenderRect = row.render;
            CUnsharpMask filter;
            CUnsharpMaskParams p = Record({1, 50, 200}, 2.0f);
            p.m_pDevelopParams = set.get();
            p.m_rcMask = RECT{2, 1, 18, 13};
            EXPECT_TRUE(filter.RunBasic(source, &p).IsNull());
            // The same rectangle inside the source, or switched off, works.
            set->Detail.RenderRect = RECT{0, 0, 0, 0};
            EXPECT_FALSE(filter.RunBasic(source, &p).IsNull());
        }
    }
}

// Under a render rectangle the sharpening stays a part of the whole image's, and so does the edge
// masking, whose source and edge image are cut to the rectangle.
TEST(UnsharpMaskLocal, RenderRectangleCutsTheWholeResult)
{
    for (int bits : {8, 24, 32, 64}) {
        for (int maskAmount : {0, 50}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, mask amount " << maskAmount);
            CDIBPtr source = Edged(16, 12, bits, 43u);
            CUnsharpMask whole;
            CUnsharpMaskParams p = Record({1, 50, 250}, 2.0f);
            p.m_nMaskMode = maskAmount;
            CDIBPtr full = whole.RunBasic(source, &p);
            ASSERT_FALSE(full.IsNull());

            auto set = std::make_unique<CDevelopParams>(false);
            set->Detail.Active = 1;
            set->Detail.RenderRect = RECT{6, 3, 15, 10};
            CUnsharpMask part;
            CUnsharpMaskParams q = p;
            q.m_pDevelopParams = set.get();
            q.m_rcMask = RECT{2, 1, 18, 13};
            CDIBPtr out = part.RunBasic(source, &q);
            ASSERT_FALSE(out.IsNull());
            ASSERT_EQ(out->GetWidth(), 9);
            ASSERT_EQ(out->GetHeight(), 7);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x)
                    for (int c = 0; c < ColourChannels(bits); ++c)
                        ASSERT_EQ(Get(out, x, y, c), Get(full, x + 4, y + 3, c)) << x << " " << y << " " << c;
        }
    }
}

// The selected adjustment's mask is drawn in the group's colour over 8-bit colour images at
// trunc(v x 150 / 255), weakened by its targeting mask; 64-bit and grey images get none.
TEST(UnsharpMaskLocal, OverlayOfTheSelectedMask)
{
    const Settings s{1, 50, 150};
    const int w = 15, h = 11;
    for (int bits : {24, 32, 64, 8}) {
        for (bool targeted : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, targeting " << targeted);
            CDIBPtr source = Textured(w, h, bits, 44u);
            const std::vector<Adjustment> adjustments = {
                {MaskImage(w, h, 11u), 20, CDIBPtr()},
                {MaskImage(w, h, 12u), 35, targeted ? MaskImage(w, h, 13u) : CDIBPtr(), true},
            };
            auto set = DetailSet(adjustments, true);
            set->Detail.MaskColor = 0x00C03010;  // red 0x10, green 0x30, blue 0xC0
            const MaskPlace at{1.0, 0, 0, w, h};
            Part part;
            part.amountAt = [&](int x, int r) { return LocalAmountRef(adjustments, at, x, r, s.amount); };
            CDIBPtr expected = Expected(source, s, 2.0f, part);
            if (bits == 24 || bits == 32) {
                const uint8_t colour[3] = {0xC0, 0x30, 0x10};
                auto lock = expected->Lock(expected);
                for (int r = 0; r < h; ++r)
                    for (int x = 0; x < w; ++x) {
                        const int v = Get(adjustments[1].mask, at.Column(x), std::max(at.Row(r) - 1, 0), 0);
                        if (v == 0)
                            continue;
                        int opacity = v * 150 / 255;
                        if (targeted)
                            opacity = static_cast<int>(Get(adjustments[1].targeting, at.Column(x), at.Row(r), 0) / 255.0 *
                                                       opacity);
                        BlendPixel8(lock->GetFunctor_GetRowPointer()(r) + x * (bits / 8), colour, opacity, 0, 3, nullptr);
                    }
            }
            CUnsharpMask filter;
            CUnsharpMaskParams p = Record(s, 2.0f);
            p.m_pDevelopParams = set.get();
            p.m_bUseDetailMask = 1;
            CDIBPtr out = filter.RunBasic(source, &p);
            ExpectSameColour(out, expected, ColourChannels(bits));
            if (bits == 24) {
                // The overlay shows: the image differs from the one without it.
                p.m_bUseDetailMask = 0;
                CUnsharpMask plain;
                EXPECT_FALSE(SameSamples(out, plain.RunBasic(source, &p)));
            }
        }
    }
}

// Masks are read one byte per pixel inside the first mask's size: a smaller mask, a targeting
// mask of another size or a mask of another depth fails the pass instead of being read outside.
TEST(UnsharpMaskLocal, MasksThatDoNotFitFail)
{
    const int w = 12, h = 10;
    const struct {
        const char* what;
        std::vector<Adjustment> adjustments;
    } rows[] = {
        {"smaller second mask", {{MaskImage(w, h, 1u), 30, CDIBPtr()}, {MaskImage(w - 1, h, 2u), 30, CDIBPtr()}}},
        {"smaller targeting mask", {{MaskImage(w, h, 1u), 30, MaskImage(w, h - 2, 3u)}}},
        {"32-bit mask", {{MaskImage(w, h, 1u), 30, CDIBPtr()}, {Random(w, h, 32, 4u), 30, CDIBPtr()}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CDIBPtr source = Textured(w, h, 24, 45u);
        auto set = DetailSet(row.adjustments, true);
        CUnsharpMask filter;
        CUnsharpMaskParams p = Record({1, 50, 200}, 2.0f);
        p.m_pDevelopParams = set.get();
        EXPECT_TRUE(filter.RunBasic(source, &p).IsNull());
    }
}

}  // namespace
