// The DNG rectilinear warp: positions from the written formula (worked out here under the same
// rounding mode) sampled by the per-channel bicubic samplers, the identity copy, pixels outside,
// the row sampler against the one-pixel one, thread counts and cancel.
#include <gtest/gtest.h>

#include <omp.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "core/CpuFeatures.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/RegionExpectations.h"
#include "imaging/develop/geometry/DNGLensCorrection.h"
#include "imaging/filters/sample/PixelSamplers.h"

namespace {

struct Pos {
    double x[3], y[3];
};

// The source positions of red, green and blue for result pixel (x, y), from the opcode's terms.
Pos Expected(const dng_warp_params_rectilinear& w, int W, int H, int offX, int offY, int x, int y)
{
    const int cx = static_cast<int>(W * w.m_dCenterX), cy = static_cast<int>(H * w.m_dCenterY);
    const double dxm = std::max(std::abs(cx), std::abs(W - cx)), dym = std::max(std::abs(cy), std::abs(H - cy));
    const double m = std::sqrt(dxm * dxm + dym * dym);
    const double nx = (x + offX - cx) / m, ny = (y + offY - cy) / m;
    const double r2 = std::min(nx * nx + ny * ny, 1.0);
    Pos p;
    for (int k = 0; k < 3; ++k) {
        const int plane = static_cast<uint32_t>(k) < w.m_nPlanes ? k : 0;
        const double* kr = w.m_adRadial[plane];
        const double kt0 = w.m_adTangential[plane][0], kt1 = w.m_adTangential[plane][1];
        const double ratio = kr[0] + r2 * (kr[1] + r2 * (kr[2] + r2 * kr[3]));
        const double tv = kt1 * 2.0 * ny * nx + kt0 * (r2 + 2.0 * (ny * ny));
        const double th = kt0 * 2.0 * ny * nx + kt1 * (r2 + 2.0 * (nx * nx));
        p.x[k] = (th + ratio * nx) * m + cx - offX;
        p.y[k] = (tv + ratio * ny) * m + cy - offY;
    }
    return p;
}

bool AllInside(const Pos& p, int w, int h)
{
    for (int k = 0; k < 3; ++k)
        if (!(p.x[k] >= 0 && p.x[k] < w && p.y[k] >= 0 && p.y[k] < h))
            return false;
    return true;
}

dng_warp_params_rectilinear ThreePlaneWarp()
{
    dng_warp_params_rectilinear w;
    w.m_nPlanes = 3;
    w.m_dCenterX = 0.47;
    w.m_dCenterY = 0.55;
    const double radial[3][4] = {{1.004, -0.03, 0.01, -0.002}, {1.0, -0.028, 0.008, 0.0}, {0.996, -0.026, 0.0, 0.001}};
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < 4; ++k)
            w.m_adRadial[p][k] = radial[p][k];
        w.m_adTangential[p][0] = 0.002 * (p + 1);
        w.m_adTangential[p][1] = -0.001 * (p + 1);
    }
    return w;
}

int Cancel(void*, int, int)
{
    return 0;
}

class DNGLensCorrectionTest : public DevelopBitmapTest {
protected:
    void SetUp() override
    {
        DevelopBitmapTest::SetUp();
        filter.m_vSupportedFormats = {40, 48};
        filter.m_nAlphaMode = 1;
    }
    CDIBPtr Source(int w, int h, uint16_t bits)
    {
        CDIBPtr dib = Make(w, h, bits);
        TestRandom random(w * 31 + h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (bits == 24)
                    PutBGR(dib, x, y, random.Below(256), random.Below(256), random.Below(256));
                else
                    PutRGBA64(dib, x, y, random.Below(65536), random.Below(65536), random.Below(65536),
                              random.Below(65536));
            }
        return dib;
    }
    // The result the warp must give, pixel by pixel through the one-pixel samplers.
    std::vector<uint8_t> Reference(const CDIBPtr& src, const CDNGLensCorrectionParams& p)
    {
        const int w = src->GetWidth(), h = src->GetHeight(), bits = src->GetBitCount();
        const int W = p.m_nFullWidth ? p.m_nFullWidth : w, H = p.m_nFullHeight ? p.m_nFullHeight : h;
        const int offX = p.m_rcSource.left, offY = p.m_nFullHeight - p.m_rcSource.bottom;
        CDIBPtr out = Make(w, h, bits);
        std::vector<const uint16_t*> rows(h);
        for (int y = 0; y < h; ++y)
            rows[y] = reinterpret_cast<const uint16_t*>(RowOf(src, y));
        const int stride = static_cast<int>(src->GetStride());
        std::fesetround(FE_DOWNWARD);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Pos q = Expected(p.m_WarpParams, W, H, offX, offY, x, y);
                uint8_t* d = RowOf(out, y) + x * (bits / 8);
                if (!AllInside(q, w, h))
                    continue;  // zero
                if (bits == 24)
                    InterpolateBicubicPerChannel24(RowOf(src, 0), stride, d, w, h, q.x[1], q.y[1], q.x[0], q.y[0],
                                                   q.x[2], q.y[2], 0, 0);
                else
                    InterpolateBicubicPerChannel64(rows.data(), reinterpret_cast<uint16_t*>(d), w, h, q.x[1], q.y[1],
                                                   q.x[0], q.y[0], q.x[2], q.y[2], 0, 0);
            }
        std::fesetround(FE_TONEAREST);
        return PixelBytes(out);
    }
    CDNGLensCorrection filter;
};

TEST_F(DNGLensCorrectionTest, TheIdentityWarpGivesACopy)
{
    CDIBPtr src = Source(40, 30, 24);
    CDNGLensCorrectionParams p;
    p.m_WarpParams.m_nPlanes = 3;
    CDIBPtr out = filter.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_NE(out.GetSafe(), src.GetSafe());
    EXPECT_EQ(PixelBytes(out), PixelBytes(src));
}

TEST_F(DNGLensCorrectionTest, EveryPixelSamplesItsPlanesPositions)
{
    for (uint16_t bits : {24, 64}) {
        for (uint32_t planes : {1u, 3u}) {
            CDIBPtr src = Source(97, 71, bits);
            CDNGLensCorrectionParams p;
            p.m_WarpParams = ThreePlaneWarp();
            p.m_WarpParams.m_nPlanes = planes;
            CDIBPtr out = filter.RunBasic(src, &p);
            ASSERT_FALSE(out.IsNull());
            EXPECT_EQ(PixelBytes(out), Reference(src, p)) << bits << " bits, " << planes << " planes";
        }
    }
}

// Tangential terms alone keep the radial position: the ratio stays 1.
TEST_F(DNGLensCorrectionTest, TangentialTermsAloneMoveByTheirDisplacement)
{
    CDIBPtr src = Source(80, 60, 24);
    CDNGLensCorrectionParams p;
    p.m_WarpParams.m_adTangential[0][0] = 0.01;
    p.m_WarpParams.m_adTangential[0][1] = 0.02;
    CDIBPtr out = filter.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), Reference(src, p));
    EXPECT_NE(PixelBytes(out), PixelBytes(src));
}

// A cut-out of a larger image: its rectangle and the full size place it; rows count from the
// bottom.
TEST_F(DNGLensCorrectionTest, ACutOutUsesTheFullImagesCentre)
{
    CDIBPtr src = Source(60, 40, 64);
    CDNGLensCorrectionParams p;
    p.m_WarpParams = ThreePlaneWarp();
    p.m_rcSource = RECT{25, 10, 85, 50};
    p.m_nFullWidth = 120;
    p.m_nFullHeight = 90;
    CDIBPtr out = filter.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), Reference(src, p));
}

// A strong enlargement takes the border's positions outside: every channel 0, alpha too.
TEST_F(DNGLensCorrectionTest, PositionsOutsideGiveZeroInEveryChannel)
{
    CDIBPtr src = Source(50, 40, 64);
    CDNGLensCorrectionParams p;
    p.m_WarpParams.m_adRadial[0][0] = 1.6;
    CDIBPtr out = filter.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    const uint16_t* corner = reinterpret_cast<const uint16_t*>(RowOf(out, 0));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(corner[c], 0);
    const uint16_t* centre = reinterpret_cast<const uint16_t*>(RowOf(out, 20)) + 4 * 25;
    EXPECT_NE(centre[3], 0);
    EXPECT_EQ(PixelBytes(out), Reference(src, p));
    // A position that is not a number counts as outside.
    p.m_WarpParams.m_adRadial[0][1] = std::nan("");
    CDIBPtr nan = filter.RunBasic(src, &p);
    ASSERT_FALSE(nan.IsNull());
    const std::vector<uint8_t> bytes = PixelBytes(nan);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size()));
}

TEST_F(DNGLensCorrectionTest, TheVectorSamplersGiveTheScalarSamplersBits)
{
    if (SupportedIsa() != Isa::Avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    for (uint16_t bits : {24, 64}) {
        CDIBPtr src = Source(211, 97, bits);
        CDNGLensCorrectionParams p;
        p.m_WarpParams = ThreePlaneWarp();
        p.m_WarpParams.m_adRadial[0][0] = 1.08;
        ScopedIsa avx2(Isa::Avx2);
        CDIBPtr rows = filter.RunBasic(src, &p);
        CDIBPtr pixels;
        {
            const ScopedIsa baseline(Isa::Baseline);
            pixels = filter.RunBasic(src, &p);
        }
        ASSERT_FALSE(rows.IsNull());
        ASSERT_FALSE(pixels.IsNull());
        EXPECT_EQ(PixelBytes(rows), PixelBytes(pixels)) << bits;
    }
}

TEST_F(DNGLensCorrectionTest, ThreadCountsGiveTheSameWarp)
{
    CDIBPtr src = Source(150, 113, 24);
    CDNGLensCorrectionParams p;
    p.m_WarpParams = ThreePlaneWarp();
    std::vector<uint8_t> first;
    for (int threads : {1, 4, 15}) {
        omp_set_num_threads(threads);
        CDIBPtr out = filter.RunBasic(src, &p);
        ASSERT_FALSE(out.IsNull());
        if (first.empty())
            first = PixelBytes(out);
        else
            EXPECT_EQ(PixelBytes(out), first) << threads;
    }
    omp_set_num_threads(omp_get_num_procs());
}

TEST_F(DNGLensCorrectionTest, TargetCancelAndUnsupportedSources)
{
    CDIBPtr src = Source(40, 30, 24);
    CDNGLensCorrectionParams p;
    p.m_WarpParams = ThreePlaneWarp();
    CDIBPtr target = Make(40, 30, 24);
    p.m_pTargetDIB = target;
    EXPECT_EQ(filter.RunBasic(src, &p).GetSafe(), target.GetSafe());
    p.m_pTargetDIB.Reset();
    p.m_pfnProgress = Cancel;
    EXPECT_TRUE(filter.RunBasic(src, &p).IsNull());
    // After a cancelled run the thread rounds to nearest again.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    p.m_pfnProgress = nullptr;
    CDIBPtr grey = Make(40, 30, 8);
    EXPECT_TRUE(filter.RunBasic(grey, &p).IsNull());
    // 1500 x 2000 x 3 bytes take three blocks of rows.
    CDIBPtr chunked = MakeChunked(1500, 2000, 24);
    ASSERT_FALSE(chunked.IsNull());
    EXPECT_TRUE(filter.RunBasic(chunked, &p).IsNull()) << "24-bit rows must be one block";
    CDIBPtr chunked64 = MakeChunked(900, 1000, 64);
    ASSERT_FALSE(chunked64.IsNull());
    EXPECT_FALSE(filter.RunBasic(chunked64, &p).IsNull());
}

}  // namespace

// The source rectangle of a destination rectangle: plane 0's radial ratio at the grid of the
// rectangle's corners, edge midpoints and centre, grown by 5 and clamped to the full image.
namespace {

RECT ExpectedSourceRect(const dng_warp_params_rectilinear& w, int W, int H, RECT d)
{
    const int cx = static_cast<int>(W * w.m_dCenterX), cy = static_cast<int>(H * w.m_dCenterY);
    const double dxm = std::max(std::abs(cx), std::abs(W - cx)), dym = std::max(std::abs(cy), std::abs(H - cy));
    const double m = std::sqrt(dxm * dxm + dym * dym);
    const double* kr = w.m_adRadial[0];
    RECT s = d;
    // Steps of half the side, at least one pixel, up to and including the right and bottom edges.
    const long hw = std::max((d.right - d.left) / 2, 1L), hh = std::max((d.bottom - d.top) / 2, 1L);
    for (long y = d.top; y <= d.bottom; y += hh)
        for (long x = d.left; x <= d.right; x += hw) {
            const double nx = (x - cx) / m, ny = (y - cy) / m;
            const double r2 = std::min(nx * nx + ny * ny, 1.0);
            const double ratio = kr[0] + r2 * (kr[1] + r2 * (kr[2] + r2 * kr[3]));
            const long sx = static_cast<long>(ratio * nx * m + cx), sy = static_cast<long>(ratio * ny * m + cy);
            s.left = std::min(s.left, sx);
            s.top = std::min(s.top, sy);
            s.right = std::max(s.right, sx + 1);
            s.bottom = std::max(s.bottom, sy + 1);
        }
    return RECT{std::max(s.left - 5, 0L), std::max(s.top - 5, 0L), std::min(s.right + 5, static_cast<long>(W)),
                std::min(s.bottom + 5, static_cast<long>(H))};
}

void ExpectSourceRect(const CDNGLensCorrectionParams& p, const RECT& d)
{
    RECT s{};
    CDNGLensCorrection::CalcSourceRect(d, s, p);
    const RECT e = ExpectedSourceRect(p.m_WarpParams, p.m_nFullWidth, p.m_nFullHeight, d);
    SCOPED_TRACE(::testing::Message() << d.left << "," << d.top << "," << d.right << "," << d.bottom);
    ExpectRect(s, e.left, e.top, e.right, e.bottom);
}

}  // namespace

TEST(DNGLensCorrectionSourceRect, IdentityWarpGrowsTheDestinationByFiveAndClamps)
{
    CDNGLensCorrectionParams p;
    p.m_nFullWidth = 400;
    p.m_nFullHeight = 300;
    RECT s{};
    // The grid reaches the right and bottom edges themselves (x = 200, y = 150), which the
    // rectangle then contains: one past them, then 5 more.
    CDNGLensCorrection::CalcSourceRect(RECT{100, 50, 200, 150}, s, p);
    ExpectRect(s, 95, 45, 206, 156);
    // Near the edges the growth stops at the image.
    CDNGLensCorrection::CalcSourceRect(RECT{2, 0, 400, 297}, s, p);
    ExpectRect(s, 0, 0, 400, 300);
}

TEST(DNGLensCorrectionSourceRect, BarrelWarpReachesOutsideTheDestination)
{
    // A ratio above 1 away from the centre: the corners of an off-centre rectangle read farther out.
    dng_warp_params_rectilinear w;
    w.m_dCenterX = 0.5;
    w.m_dCenterY = 0.5;
    w.m_adRadial[0][0] = 1.0;
    w.m_adRadial[0][1] = 0.2;
    // Planes beyond the first and tangential terms take no part.
    w.m_nPlanes = 2;
    w.m_adRadial[1][1] = -0.5;
    w.m_adTangential[0][0] = 0.3;
    CDNGLensCorrectionParams p;
    p.m_WarpParams = w;
    p.m_nFullWidth = 1000;
    p.m_nFullHeight = 800;
    const RECT cases[] = {{600, 500, 900, 700}, {10, 20, 301, 205}, {450, 350, 550, 450}, {0, 0, 1000, 800}};
    for (const RECT& d : cases)
        ExpectSourceRect(p, d);
    RECT s{};
    CDNGLensCorrection::CalcSourceRect(RECT{600, 500, 900, 700}, s, p);
    EXPECT_GT(s.right, 905);
    EXPECT_GT(s.bottom, 705);
}

TEST(DNGLensCorrectionSourceRect, RectanglesUnderTwoPixelsEnd)
{
    // One pixel wide or high (a grid step of 0 by halving), and a point: each ends and covers the
    // samples taken one pixel apart.
    dng_warp_params_rectilinear w;
    w.m_adRadial[0][1] = 0.1;
    CDNGLensCorrectionParams p;
    p.m_WarpParams = w;
    p.m_nFullWidth = 640;
    p.m_nFullHeight = 480;
    const RECT cases[] = {{100, 100, 101, 300}, {100, 100, 400, 101}, {200, 200, 200, 200}, {5, 5, 6, 6}};
    for (const RECT& d : cases) {
        ExpectSourceRect(p, d);
        RECT s{};
        CDNGLensCorrection::CalcSourceRect(d, s, p);
        EXPECT_LE(s.left, d.left - 5);
        EXPECT_LE(s.top, d.top - 5);
        EXPECT_GE(s.right, d.right + 5);
        EXPECT_GE(s.bottom, d.bottom + 5);
        EXPECT_LT(s.right - s.left, 640);
    }
}
