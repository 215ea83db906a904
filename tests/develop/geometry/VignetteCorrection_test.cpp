// The vignette correction: its tone tables and mask against the written formulas, the pixel rules
// of both depths and of linear data, the rectangle mode against a run on the whole image, the mask
// cache, cancel, and thread counts.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <vector>

#include "core/DIB.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/geometry/VignetteCorrection.h"
#include "imaging/filters/framework/FilterMath.h"

namespace {

// Entry x of table i, from the written formula.
double TableEntry(int i, int x, bool brighten, bool sixteen, int maximum)
{
    const double s = sixteen ? 256.0 : 1.0;
    const double M = sixteen ? maximum : 255;
    const double k = brighten ? 1.0 + i * 0.0078125 : 1.0 - i / 256.0;
    const double u = x * s / M;
    const double y =
        std::pow(std::log((std::pow(500.0, u * u * u) - 1.0) * 0.9999999999999999 * (k * k * k) + 1.0) *
                     0.1609111924940025,
                 0.3333333333333333);
    return std::max(0.0, std::min(M, std::trunc(y * M + 0.5)));
}

CVignetteCorrectionParams Record(int radius, int strength)
{
    CVignetteCorrectionParams p;
    p.m_nRadius = radius;
    p.m_nStrength = strength;
    return p;
}

int Cancel(void*, int, int)
{
    return 0;
}

class VignetteCorrectionTest : public DevelopBitmapTest {
protected:
    CDIBPtr Filled24(int w, int h)
    {
        CDIBPtr dib = Make(w, h, 24);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                PutBGR(dib, x, y, static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(128 + x - y),
                       static_cast<uint8_t>(200 - x));
        return dib;
    }
    CDIBPtr Filled64(int w, int h, uint16_t base = 0)
    {
        CDIBPtr dib = Make(w, h, 64);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                PutRGBA64(dib, x, y, static_cast<uint16_t>(base + x * 311 + y * 17), static_cast<uint16_t>(40000 + x),
                          static_cast<uint16_t>(65535 - y * 3), static_cast<uint16_t>(65535 - x));
        return dib;
    }
    std::vector<uint8_t> MaskBytes(CVignetteCorrection& f) { return PixelBytes(f.m_pMask); }
};

TEST_F(VignetteCorrectionTest, TablesFollowTheFormulaAndRepeatTheirLastEntry)
{
    for (int strength : {100, -100, 37}) {
        std::vector<uint8_t> b8, d8;
        ASSERT_TRUE(BuildVignetteTables8(b8, d8, 65535, strength));
        std::vector<uint16_t> b16, d16;
        ASSERT_TRUE(BuildVignetteTables16(b16, d16, 65535, strength));
        const bool brighten = strength > 0;
        const auto& set8 = brighten ? b8 : d8;
        const auto& set16 = brighten ? b16 : d16;
        const auto& other8 = brighten ? d8 : b8;
        ASSERT_EQ(set8.size(), 256u * 257u);
        for (int i : {0, 1, 128, 255})
            for (int x : {0, 1, 17, 128, 200, 254, 255}) {
                EXPECT_EQ(set8[i * 257 + x], TableEntry(i, x, brighten, false, 255)) << i << " " << x;
                EXPECT_EQ(set16[i * 257 + x], TableEntry(i, x, brighten, true, 65535)) << i << " " << x;
            }
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(set8[i * 257 + 256], set8[i * 257 + 255]);
            EXPECT_EQ(set16[i * 257 + 256], set16[i * 257 + 255]);
        }
        // Only one set is filled.
        EXPECT_EQ(std::count(other8.begin(), other8.end(), 0), static_cast<long>(other8.size()));
    }
    // Table 0 is the identity; the corners' table at +-100 is the strongest.
    std::vector<uint8_t> b8, d8;
    ASSERT_TRUE(BuildVignetteTables8(b8, d8, 65535, 100));
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(b8[x], x);
    EXPECT_GT(b8[255 * 257 + 64], 64 * 2);
    ASSERT_TRUE(BuildVignetteTables8(b8, d8, 65535, -100));
    EXPECT_LE(d8[255 * 257 + 255], 64);
}

// In the 16-bit table path a value from 65280 up goes through entry 255 alone; with the identity
// table such values come out as 65280 and values below unchanged. Radius 0 leaves every pixel but
// the corners at mask value 0.
TEST_F(VignetteCorrectionTest, SixteenBitIdentityTableCapsAt65280)
{
    CDIBPtr src = Make(64, 48, 64);
    const uint16_t values[] = {0, 1, 255, 256, 12345, 65279, 65280, 65281, 65535};
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint16_t v = values[(x + y) % 9];
            PutRGBA64(src, x, y, v, v, v, v);
        }
    CVignetteCorrection f;
    CVignetteCorrectionParams p = Record(0, 60);
    CDIBPtr out = f.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    for (int y = 10; y < 38; ++y)
        for (int x = 10; x < 54; ++x) {
            const uint16_t v = values[(x + y) % 9];
            const uint16_t* px = reinterpret_cast<const uint16_t*>(RowOf(out, y)) + 4 * x;
            const uint16_t want = v >= 65280 ? 65280 : v;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(px[c], want) << x << "," << y;
        }
}

// The linear mask is the profile itself: S x 256 e^(-i^2 / (2 sigma^2)), sigma = F / 4, at
// index trunc(d - sqrt(dy^2 + (n - x)^2)), mirrored on both axes.
TEST_F(VignetteCorrectionTest, TheLinearMaskIsTheRoundedProfileAtEachDistance)
{
    const int W = 41, H = 30, radius = 60, strength = -50;
    CVignetteCorrection f;
    ASSERT_TRUE(f.BuildMask(radius / 2, W, H, 127 * 256, 1));
    ASSERT_EQ(f.m_pMask->GetHeight(), H / 2 + 1);
    const int hw = W / 2, hh = H / 2;
    const double d = std::sqrt(double(hw * hw + hh * hh));
    const int R = static_cast<int>(d + 0.5);
    const int F = std::min(R, std::max(1, static_cast<int>(30 * 0.01 * (2.0 * R))));
    std::vector<float> profile(R);
    FillGaussianCurveF(0.0f, 0.0f, 127.0f * 256, 0.25f * F, profile.data(), R);
    const int n = W / 2 + 1;
    for (int j = 0; j <= hh; ++j)
        for (int x = 0; x < W; ++x) {
            const int cx = x < n ? x : W - 1 - x;
            const int dy = hh - j;
            const int index = std::clamp(static_cast<int>(d - std::sqrt(double(dy * dy + (n - cx) * (n - cx)))), 0, R - 1);
            const uint16_t want = static_cast<uint16_t>(profile[index] + 0.5f);
            uint16_t got;
            std::memcpy(&got, RowOf(f.m_pMask, j) + 2 * x, 2);
            ASSERT_EQ(got, want) << x << "," << j;
        }
    (void)strength;
}

// Every 8-bit mask value is the undithered profile's value or that of a neighbouring step.
TEST_F(VignetteCorrectionTest, TheDitheredMaskKeepsToTheProfilesSteps)
{
    const int W = 300, H = 200;
    CVignetteCorrection f;
    ASSERT_TRUE(f.BuildMask(25, W, H, 255, 0));
    const int hw = W / 2, hh = H / 2;
    const double d = std::sqrt(double(hw * hw + hh * hh));
    const int R = static_cast<int>(d + 0.5);
    const int F = std::min(R, std::max(1, static_cast<int>(25 * 0.01 * (2.0 * R))));
    std::vector<float> profile(R);
    FillGaussianCurveF(0.0f, 0.0f, 255.0f, 0.25f * F, profile.data(), R);
    std::vector<int> q(R);
    for (int i = 0; i < R; ++i)
        q[i] = static_cast<int>(profile[i] + 0.5f);
    const int n = W / 2 + 1;
    int dithered = 0;
    for (int j = 0; j <= hh; ++j)
        for (int x = 0; x < n; ++x) {
            const int dy = hh - j;
            const int index = std::clamp(static_cast<int>(d - std::sqrt(double(dy * dy + (n - x) * (n - x)))), 0, R - 1);
            const int got = RowOf(f.m_pMask, j)[x];
            EXPECT_EQ(RowOf(f.m_pMask, j)[W - 1 - x], got);
            if (got == q[index])
                continue;
            ++dithered;
            // The value of the next step outwards (smaller index, larger value) or inwards.
            int lo = index, hi = index;
            while (lo > 0 && q[lo] == q[index])
                --lo;
            while (hi < R - 1 && q[hi] == q[index])
                ++hi;
            EXPECT_TRUE(got == q[lo] || got == q[hi]) << x << "," << j << " " << got << " vs " << q[index];
        }
    EXPECT_GT(dithered, 0);
}

TEST_F(VignetteCorrectionTest, MasksAndResultsDoNotDependOnTheThreadCount)
{
    CDIBPtr src = Filled24(233, 151);
    std::vector<uint8_t> firstMask, firstResult;
    for (int threads : {1, 4, 15}) {
        omp_set_num_threads(threads);
        CVignetteCorrection f;
        CVignetteCorrectionParams p = Record(70, -65);
        CDIBPtr out = f.RunBasic(src, &p);
        ASSERT_FALSE(out.IsNull());
        if (firstMask.empty()) {
            firstMask = MaskBytes(f);
            firstResult = PixelBytes(out);
        } else {
            EXPECT_EQ(MaskBytes(f), firstMask) << threads;
            EXPECT_EQ(PixelBytes(out), firstResult) << threads;
        }
    }
    omp_set_num_threads(omp_get_num_procs());
}

// 24-bit: each channel is table[m][channel]; 64-bit: T[h] + rint((T[h+1] - T[h]) l / 256) on all
// four channels, alpha among them.
TEST_F(VignetteCorrectionTest, PixelsGoThroughTheTableOfTheirMaskValue)
{
    for (int strength : {80, -45}) {
        CVignetteCorrection f;
        CDIBPtr src8 = Filled24(90, 70);
        CVignetteCorrectionParams p = Record(40, strength);
        CDIBPtr out8 = f.RunBasic(src8, &p);
        ASSERT_FALSE(out8.IsNull());
        std::vector<uint8_t> b8, d8;
        ASSERT_TRUE(BuildVignetteTables8(b8, d8, 65535, strength));
        const auto& t8 = strength > 0 ? b8 : d8;
        const int H2 = 70 / 2;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90; ++x) {
                const int m = RowOf(f.m_pMask, H2 - std::abs(y - H2))[x];
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(RowOf(out8, y)[3 * x + c], t8[m * 257 + RowOf(src8, y)[3 * x + c]]);
            }

        CVignetteCorrection g;
        CDIBPtr src16 = Filled64(90, 70);
        CDIBPtr out16 = g.RunBasic(src16, &p);
        ASSERT_FALSE(out16.IsNull());
        std::vector<uint16_t> b16, d16;
        ASSERT_TRUE(BuildVignetteTables16(b16, d16, 65535, strength));
        const auto& t16 = strength > 0 ? b16 : d16;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90; ++x) {
                const int m = RowOf(g.m_pMask, H2 - std::abs(y - H2))[x];
                const uint16_t* s = reinterpret_cast<const uint16_t*>(RowOf(src16, y)) + 4 * x;
                const uint16_t* o = reinterpret_cast<const uint16_t*>(RowOf(out16, y)) + 4 * x;
                for (int c = 0; c < 4; ++c) {
                    const uint16_t* T = &t16[m * 257];
                    const int h = s[c] >> 8, l = s[c] & 255;
                    const float v = static_cast<float>((T[h + 1] - T[h]) * l * 0.00390625);
                    ASSERT_EQ(o[c], T[h] + static_cast<int>(std::nearbyint(v))) << x << "," << y << " c" << c;
                }
            }
    }
}

// Linear 16-bit data: gain 1 + m / 28160 whatever the sign, capped at the maximum value.
TEST_F(VignetteCorrectionTest, LinearDataGetsAGainUpToTheMaximum)
{
    CVignetteCorrection f;
    CDIBPtr src = Filled64(80, 60, 1000);
    CVignetteCorrectionParams p = Record(50, -100);
    p.m_nWhiteLevel = 41000;
    p.m_bUseWhiteLevel = 1;
    CDIBPtr out = f.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    ASSERT_EQ(f.m_pMask->GetBitCount(), 16);
    const int H2 = 30;
    bool brightened = false;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            uint16_t m;
            std::memcpy(&m, RowOf(f.m_pMask, H2 - std::abs(y - H2)) + 2 * x, 2);
            const double g = 1.0 + m * 3.5511363636363635e-5;
            const uint16_t* s = reinterpret_cast<const uint16_t*>(RowOf(src, y)) + 4 * x;
            const uint16_t* o = reinterpret_cast<const uint16_t*>(RowOf(out, y)) + 4 * x;
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(o[c], static_cast<uint16_t>(std::min(s[c] * g, 41000.0)));
                brightened = brightened || o[c] > s[c];
            }
        }
    EXPECT_TRUE(brightened);
}

// A rectangle of the full image gives the pixels the whole image's run gives there.
TEST_F(VignetteCorrectionTest, ARectangleOfTheFullImageMatchesTheWholeImagesRun)
{
    const int W = 120, H = 90;
    CDIBPtr full = Filled24(W, H);
    CVignetteCorrection f;
    CVignetteCorrectionParams p = Record(60, 90);
    CDIBPtr whole = f.RunBasic(full, &p);
    ASSERT_FALSE(whole.IsNull());
    // The rectangle (left 30, top 20, right 100, bottom 65) in image rows from the top: storage
    // rows H - 65 .. H - 21.
    const RECT rc{30, 20, 100, 65};
    CDIBPtr cut = Make(70, 45, 24);
    for (int y = 0; y < 45; ++y)
        std::memcpy(RowOf(cut, y), RowOf(full, H - rc.bottom + y) + 3 * rc.left, 70 * 3);
    CVignetteCorrection g;
    CVignetteCorrectionParams q = p;
    q.m_rcSource = rc;
    q.m_nFullWidth = W;
    q.m_nFullHeight = H;
    CDIBPtr part = g.RunBasic(cut, &q);
    ASSERT_FALSE(part.IsNull());
    for (int y = 0; y < 45; ++y)
        ASSERT_EQ(0, std::memcmp(RowOf(part, y), RowOf(whole, H - rc.bottom + y) + 3 * rc.left, 70 * 3)) << y;

    // A rectangle of another size than the source, or outside the full image, fails.
    for (RECT bad : {RECT{30, 20, 101, 65}, RECT{-1, 20, 69, 65}, RECT{60, 50, 130, 95}}) {
        q.m_rcSource = bad;
        EXPECT_TRUE(g.RunBasic(cut, &q).IsNull());
    }
}

TEST_F(VignetteCorrectionTest, TheMaskIsKeptWhileTheRadiusHalfStrengthAndSizeStay)
{
    CVignetteCorrection f;
    CDIBPtr src = Filled24(64, 40);
    CVignetteCorrectionParams p = Record(50, 30);
    ASSERT_FALSE(f.RunBasic(src, &p).IsNull());
    // Held here, so that a new mask cannot take its address.
    const CDIBPtr first = f.m_pMask;
    const CDIB* mask = first.GetSafe();
    p.m_nRadius = 51;  // the same half
    ASSERT_FALSE(f.RunBasic(src, &p).IsNull());
    EXPECT_EQ(f.m_pMask.GetSafe(), mask);
    p.m_nStrength = 31;  // 2.56 x 31 = 79.36: index 78, not 75
    ASSERT_FALSE(f.RunBasic(src, &p).IsNull());
    EXPECT_NE(f.m_pMask.GetSafe(), mask);
    EXPECT_EQ(f.m_nMaskStrength, 78);
}

TEST_F(VignetteCorrectionTest, InPlaceCancelUnsupportedDepthAndOutOfRangeStrength)
{
    CVignetteCorrection f;
    CDIBPtr src = Filled24(50, 40);
    const std::vector<uint8_t> before = PixelBytes(src);
    CVignetteCorrectionParams p = Record(50, 100);
    p.m_pfnProgress = Cancel;
    EXPECT_TRUE(f.RunBasic(src, &p).IsNull());

    p.m_pfnProgress = nullptr;
    CDIBPtr at100 = f.RunBasic(src, &p);
    p.m_nStrength = 250;
    CDIBPtr at250 = f.RunBasic(src, &p);
    ASSERT_FALSE(at250.IsNull());
    EXPECT_EQ(PixelBytes(at250), PixelBytes(at100));
    EXPECT_EQ(PixelBytes(src), before);

    p.m_bInPlace = 1;
    CDIBPtr same = f.RunBasic(src, &p);
    EXPECT_EQ(same.GetSafe(), src.GetSafe());
    EXPECT_EQ(PixelBytes(src), PixelBytes(at100));

    CDIBPtr grey = Make(20, 20, 8);
    EXPECT_TRUE(f.RunBasic(grey, &p).IsNull());
}

TEST_F(VignetteCorrectionTest, OneRowAndOnePixelSourcesRun)
{
    for (auto [w, h] : {std::pair{1, 1}, std::pair{37, 1}, std::pair{1, 23}}) {
        CVignetteCorrection f;
        CDIBPtr src = Filled24(w, h);
        CVignetteCorrectionParams p = Record(50, 70);
        EXPECT_FALSE(f.RunBasic(src, &p).IsNull()) << w << "x" << h;
    }
}

TEST_F(VignetteCorrectionTest, ZeroStrengthLeavesThePixels)
{
    CVignetteCorrection f;
    CDIBPtr src = Filled64(30, 20);
    CVignetteCorrectionParams p = Record(50, 0);
    CDIBPtr out = f.RunBasic(src, &p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_NE(out.GetSafe(), src.GetSafe());
    EXPECT_EQ(PixelBytes(out), PixelBytes(src));
}

}  // namespace
