// CDistortionCorrection: the copy when nothing is to be done, the worked pixel positions of the
// radial model and of lateral chromatic aberration (pixels that carry their own coordinates), the
// outside rules, the background alpha, fisheye sharing one position, the edge-mask cache and its
// key, defringing leaving grey pixels alone, the lens modifier per row, negative roots, the rows
// of a source at the full image's bottom, the rounding mode after a run, and the AVX2 members
// against the scalar code.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/DIBMemory.h"
#include "imaging/filters/lens/DistortionCorrection.h"
#include "imaging/filters/lens/DistortionModel.h"
#include "imaging/filters/framework/FilterMath.h"
#include "filters/support/FilterTestImages.h"
#include "core/support/FailingAllocator.h"

using namespace filtertest;

namespace {

// 24-bit pixels that name their own position: B and G the x (low and high byte), R the y.
CDIBPtr CoordinateImage(int w, int h)
{
    CDIBPtr dib = Blank(w, h, 24);
    Fill(dib, [](int x, int y, int c) { return c == 0 ? x & 255 : (c == 1 ? x >> 8 : y & 255); });
    return dib;
}

int SourceX(const CDIBPtr& out, int x, int y)
{
    return Get(out, x, y, 0) | Get(out, x, y, 1) << 8;
}

// Tiles of 4 x 4 pixels for the defringe: grey tiles (achromatic samples inside them), tiles of one
// purple near the fringe hue, and tiles of random pixels, in a pseudo-random pattern.
CDIBPtr FringeTiles(int w, int h, int bits, uint32_t seed)
{
    CDIBPtr dib = Blank(w, h, bits);
    const int scale = bits == 64 ? 257 : 1;
    const auto hash = [seed](uint32_t a, uint32_t b) {
        uint32_t v = (a * 73856093u) ^ (b * 19349663u) ^ (seed * 83492791u);
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        return v ^ (v >> 15);
    };
    Fill(dib, [&](int x, int y, int c) {
        const uint32_t tile = hash(static_cast<uint32_t>(x / 4), static_cast<uint32_t>(y / 4));
        if (c == 3)
            return 255 * scale;
        // Channel c in memory order: B, G, R for 8-bit pixels, R, G, B for 16-bit ones.
        const bool green = c == 1;
        switch (tile % 3) {
        case 0: return static_cast<int>((tile >> 8) % 256) * scale;
        case 1:
            return (green ? 30 + static_cast<int>((tile >> 8) % 40) : 170 + static_cast<int>((tile >> 16) % 80)) *
                   scale;
        default:
            return static_cast<int>(hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y * 4 + c)) % 256) * scale;
        }
    });
    return dib;
}

CDistortionCorrectionParams Params(int amount, int model, int interpolation)
{
    CDistortionCorrectionParams p;
    p.m_nAmount = amount;
    p.m_nModel = model;
    p.m_nInterpolation = interpolation;
    return p;
}

CDIBPtr Correct(CDistortionCorrection& filter, CDIBPtr source, CDistortionCorrectionParams& p)
{
    return filter.RunBasic(source, &p);
}

// Correct with every pixel on the scalar code, the reference of the AVX2 members.
CDIBPtr CorrectOnTheBaseline(CDistortionCorrection& filter, const CDIBPtr& source, CDistortionCorrectionParams& p)
{
    const ScopedIsa baseline(Isa::Baseline);
    return Correct(filter, source, p);
}

// The corrections of source with p by the scalar code and by the vector rows: both made, byte for
// byte the same.
::testing::AssertionResult VectorRowsMatchTheScalarCode(const CDIBPtr& source, CDistortionCorrectionParams& p)
{
    CDistortionCorrection scalarFilter, vectorFilter;
    const CDIBPtr scalar = CorrectOnTheBaseline(scalarFilter, source, p);
    const CDIBPtr vector = Correct(vectorFilter, source, p);
    if (scalar.IsNull() || vector.IsNull())
        return ::testing::AssertionFailure() << "no result from the " << (scalar.IsNull() ? "scalar" : "vector")
                                             << " code";
    if (PixelRowBytes(scalar) != PixelRowBytes(vector))
        return ::testing::AssertionFailure() << "the bytes differ";
    return ::testing::AssertionSuccess();
}

// A modifier that shifts every position by (dx, dy) and records how it was called.
class ShiftModifier final : public CLensFunModWrapper {
public:
    ShiftModifier(float dx, float dy, int32_t init) : m_dx(dx), m_dy(dy), m_init(init) {}
    void* DeleteThis(uint32_t) override
    {
        delete this;
        return nullptr;
    }
    int32_t Initialize(int32_t height, int32_t width) override
    {
        initHeight = height;
        initWidth = width;
        return m_init;
    }
    void MapPoints(float x, float y, int32_t count, int32_t rows, float* out) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++calls;
            if (count != width)
                ++badWidths;
            if (calls == throwAtCall)
                throw std::bad_alloc();
        }
        for (int32_t i = 0; i < count * rows; ++i) {
            out[2 * i] = x + static_cast<float>(i % count) + m_dx;
            out[2 * i + 1] = y + m_dy;
        }
    }
    int32_t Matches(const CLensProfileDesc&, int32_t, int32_t) override { return 1; }
    int32_t HasChannelOutput() override { return 0; }
    void EnableTCA(int32_t) override {}
    void EnableDistortion(int32_t) override {}
    int32_t IsReady() override { return 1; }

    std::mutex lock;
    int calls = 0, badWidths = 0, width = 0;
    int throwAtCall = 0;  // the call that throws std::bad_alloc (0: none)
    int32_t initHeight = 0, initWidth = 0;

private:
    ~ShiftModifier() = default;
    float m_dx, m_dy;
    int32_t m_init;
};

// A modifier that gives no position (NaN) for the first columns of every row, in x or in y, and
// the pixel's own position elsewhere.
class HoleModifier final : public CLensFunModWrapper {
public:
    HoleModifier(int32_t columns, bool inY) : m_columns(columns), m_inY(inY) {}
    void* DeleteThis(uint32_t) override
    {
        delete this;
        return nullptr;
    }
    int32_t Initialize(int32_t, int32_t) override { return 1; }
    void MapPoints(float x, float y, int32_t count, int32_t rows, float* out) override
    {
        for (int32_t i = 0; i < count * rows; ++i) {
            const int32_t column = i % count;
            out[2 * i] = x + static_cast<float>(column);
            out[2 * i + 1] = y + static_cast<float>(i / count);
            if (column < m_columns)
                out[2 * i + (m_inY ? 1 : 0)] = std::nanf("");
        }
    }
    int32_t Matches(const CLensProfileDesc&, int32_t, int32_t) override { return 1; }
    int32_t HasChannelOutput() override { return 0; }
    void EnableTCA(int32_t) override {}
    void EnableDistortion(int32_t) override {}
    int32_t IsReady() override { return 1; }

private:
    ~HoleModifier() = default;
    int32_t m_columns;
    bool m_inY;
};

}  // namespace

TEST(DistortionCorrection, NothingToDoGivesACopy)
{
    CDistortionCorrection filter;
    CDIBPtr source = Random(31, 17, 24, 4);
    CDistortionCorrectionParams p = Params(0, 0, 2);
    p.m_nScale = 150;
    const CDIBPtr out = Correct(filter, source, p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_NE(out.Get(), source.Get());
    EXPECT_TRUE(SameSamples(out, source));
}

TEST(DistortionCorrection, RadialModelPositions)
{
    // Model 0, amount 10, 1000 x 1000, nearest: (903, 500) takes (899, 500), (0, 500) takes (6, 500),
    // the centre takes itself.
    CDistortionCorrection filter;
    CDIBPtr source = CoordinateImage(1000, 1000);
    CDistortionCorrectionParams p = Params(10, 0, 0);
    const CDIBPtr out = Correct(filter, source, p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(SourceX(out, 903, 500), 899);
    EXPECT_EQ(SourceX(out, 0, 500), 6);
    EXPECT_EQ(SourceX(out, 500, 500), 500);
    EXPECT_EQ(Get(out, 500, 500, 2), 500 & 255);
    // The row through the centre maps along itself.
    EXPECT_EQ(Get(out, 903, 500, 2), 500 & 255);
}

TEST(DistortionCorrection, LateralChromaticAberration)
{
    // CA 100/100, nearest, no model: red at 0.992 of the offset from the centre, blue at 1.008,
    // green at the pixel. All channels of the source carry x, so each channel shows where it was read.
    const int w = 201, h = 9;
    CDIBPtr source = Blank(w, h, 24);
    Fill(source, [](int x, int, int) { return x; });
    CDistortionCorrection filter;
    CDistortionCorrectionParams p = Params(0, 0, 0);
    p.m_nCARed = 100;
    p.m_nCABlue = 100;
    const CDIBPtr out = Correct(filter, source, p);
    ASSERT_FALSE(out.IsNull());
    const double cx = w * 500 * 0.001;
    for (int x : {10, 57, 120, 190}) {
        EXPECT_EQ(Get(out, x, 4, 1), x);
        EXPECT_EQ(Get(out, x, 4, 2), static_cast<int>(std::floor(cx + 0.992 * (x - cx)))) << x;
        const int blue = static_cast<int>(std::floor(cx + 1.008 * (x - cx)));
        if (blue >= 0 && blue < w) {
            EXPECT_EQ(Get(out, x, 4, 0), blue) << x;
        }
    }
}

TEST(DistortionCorrection, FisheyeSharesOnePositionForAllChannels)
{
    const int w = 120, h = 80;
    CDIBPtr source = Random(w, h, 24, 8);
    CDistortionCorrection filter;
    CDistortionCorrectionParams plain = Params(20, 2, 0);
    CDistortionCorrectionParams aberrated = Params(20, 2, 0);
    aberrated.m_nCARed = 300;
    aberrated.m_nCABlue = -200;
    EXPECT_TRUE(SameSamples(Correct(filter, source, plain), Correct(filter, source, aberrated)));
}

TEST(DistortionCorrection, OutsideRules)
{
    // Pincushion correction pulls the border in: the output corners read beyond the source.
    const int w = 60, h = 40;
    CDIBPtr source = Blank(w, h, 32);
    Fill(source, [](int, int, int c) { return c == 3 ? 255 : 100; });
    struct Case {
        const char* what;
        int interpolation;
        bool smooth, keep, transparent;
    };
    const Case cases[] = {{"nearest", 0, false, false, false},   {"bilinear", 1, false, false, false},
                          {"bicubic", 2, false, false, false},   {"bicubic smooth", 2, true, false, false},
                          {"keep unmapped", 0, false, true, false}, {"transparent", 0, false, false, true}};
    for (const Case& c : cases) {
        CDistortionCorrection filter;
        CDistortionCorrectionParams p = Params(40, 1, c.interpolation);
        p.m_clrBackground = RGB(200, 20, 10);
        p.m_bSmoothEdges = c.smooth ? 1 : 0;
        p.m_bKeepUnmappedOutside = c.keep ? 1 : 0;
        p.m_bTransparentBackground = c.transparent ? 1 : 0;
        const CDIBPtr out = Correct(filter, source, p);
        ASSERT_FALSE(out.IsNull()) << c.what;
        const int b = Get(out, 0, 0, 0), g = Get(out, 0, 0, 1), r = Get(out, 0, 0, 2), a = Get(out, 0, 0, 3);
        if (c.keep) {
            EXPECT_EQ(b, 100) << c.what;
            EXPECT_EQ(r, 100) << c.what;
        } else if (c.smooth) {
            // Far out the background alone; at the mapped border a blend of background and image.
            EXPECT_EQ(r, 200) << c.what;
            bool blended = false;
            for (int x = 0; x < w / 2; ++x)
                blended = blended || (Get(out, x, h / 2, 2) > 100 && Get(out, x, h / 2, 2) < 200);
            EXPECT_TRUE(blended) << c.what;
        } else {
            EXPECT_EQ(b, 10) << c.what;
            EXPECT_EQ(g, 20) << c.what;
            EXPECT_EQ(r, 200) << c.what;
            EXPECT_EQ(a, c.transparent ? 0 : 255) << c.what;
        }
        // The centre lies inside in every case.
        EXPECT_EQ(Get(out, w / 2, h / 2, 2), 100) << c.what;
    }
}

TEST(DistortionCorrection, EdgeMaskCacheAndItsKey)
{
    CDistortionCorrection filter;
    CDistortionCorrectionParams p = Params(0, 0, 1);
    p.m_nDefringeAmount = 50;
    p.m_nDefringeRadius = 2;
    CDIBPtr source = Random(40, 30, 24, 3);
    ASSERT_FALSE(Correct(filter, source, p).IsNull());
    const CDIB* first = filter.m_pEdgeMask.Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(filter.m_pEdgeMask->GetBitCount(), 8);
    CDIBPtr other = Random(40, 30, 24, 4);
    ASSERT_FALSE(Correct(filter, other, p).IsNull());
    EXPECT_EQ(filter.m_pEdgeMask.Get(), first) << "same key and source size: the mask is reused";
    CDIBPtr bigger = Random(44, 30, 24, 3);
    ASSERT_FALSE(Correct(filter, bigger, p).IsNull());
    EXPECT_NE(filter.m_pEdgeMask.Get(), first) << "another source size needs its own mask";
    EXPECT_EQ(filter.m_pEdgeMask->GetWidth(), 44);
    p.m_nDefringeRadius = 5;
    const CDIB* second = filter.m_pEdgeMask.Get();
    ASSERT_FALSE(Correct(filter, bigger, p).IsNull());
    EXPECT_NE(filter.m_pEdgeMask.Get(), second) << "another radius";

    // A greyscale source builds no mask and is not defringed.
    CDistortionCorrection grey;
    CDIBPtr plane = Blank(40, 30, 8);
    GetDIBFactory()->GetGray8DIB(plane, 40, 30);
    Fill(plane, [](int x, int, int) { return x * 6; });
    ASSERT_FALSE(Correct(grey, plane, p).IsNull());
    EXPECT_TRUE(grey.m_pEdgeMask.IsNull());
}

TEST(DistortionCorrection, DefringingLeavesGreyPixelsAlone)
{
    // A grey image with a hard edge: the mask is strong beside it, but grey pixels have no hue.
    const int w = 40, h = 30;
    CDIBPtr source = Blank(w, h, 24);
    Fill(source, [](int x, int, int) { return x < 20 ? 30 : 220; });
    CDistortionCorrection filter;
    CDistortionCorrectionParams p = Params(0, 0, 0);
    p.m_nDefringeAmount = 100;
    p.m_nDefringeHue = 0;
    const CDIBPtr out = Correct(filter, source, p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_TRUE(SameSamples(out, source));

    // A fringe-coloured edge (purple next to white) loses saturation beside the edge only.
    CDIBPtr fringe = Blank(w, h, 24);
    Fill(fringe, [](int x, int, int c) { return x < 20 ? (c == 1 ? 40 : 200) : 255; });
    CDistortionCorrection again;
    CDistortionCorrectionParams q = Params(0, 0, 0);
    q.m_nDefringeAmount = 100;
    q.m_nDefringeHue = 50;
    const CDIBPtr cleaned = Correct(again, fringe, q);
    ASSERT_FALSE(cleaned.IsNull());
    const auto spread = [](const CDIBPtr& d, int x) {
        return std::max({Get(d, x, 15, 0), Get(d, x, 15, 1), Get(d, x, 15, 2)}) -
               std::min({Get(d, x, 15, 0), Get(d, x, 15, 1), Get(d, x, 15, 2)});
    };
    EXPECT_LT(spread(cleaned, 19), spread(fringe, 19));
    EXPECT_EQ(spread(cleaned, 2), spread(fringe, 2));
}

TEST(DistortionCorrection, ModifierRunsOncePerRow)
{
    const int w = 50, h = 20;
    CDIBPtr source = CoordinateImage(w, h);
    for (int32_t init : {1, 0}) {
        CDistortionCorrection filter;
        CDistortionCorrectionParams p = Params(0, 0, 0);
        ShiftModifier* modifier = new ShiftModifier(3.0f, 0.0f, init);
        modifier->width = w;
        p.m_pLensModifier.Reset(modifier);
        p.m_bUseLensProfile = 1;
        const CDIBPtr out = Correct(filter, source, p);
        ASSERT_FALSE(out.IsNull());
        EXPECT_EQ(modifier->initWidth, w);
        EXPECT_EQ(modifier->initHeight, h);
        if (init == 1) {
            EXPECT_EQ(modifier->calls, h);
            EXPECT_EQ(modifier->badWidths, 0);
            EXPECT_EQ(SourceX(out, 10, 5), 13);
        } else {
            EXPECT_EQ(modifier->calls, 0);
            EXPECT_EQ(SourceX(out, 10, 5), 10);
        }
    }
}

// A row that fails (here the modifier throws on one of them, on whichever thread runs it) ends the
// run with an empty result; the host's process goes on, and so does the filter.
TEST(DistortionCorrection, AFailingRowGivesAnEmptyResult)
{
    const int w = 40, h = 64;
    CDIBPtr source = CoordinateImage(w, h);
    for (const int throwAt : {1, 7, h}) {
        CDistortionCorrection filter;
        CDistortionCorrectionParams p = Params(20, 0, 1);
        ShiftModifier* modifier = new ShiftModifier(1.0f, 0.0f, 1);
        modifier->width = w;
        modifier->throwAtCall = throwAt;
        p.m_pLensModifier.Reset(modifier);
        p.m_bUseLensProfile = 1;
        EXPECT_TRUE(Correct(filter, source, p).IsNull()) << "throw at call " << throwAt;
        modifier->throwAtCall = 0;
        EXPECT_FALSE(Correct(filter, source, p).IsNull()) << "after a failure at call " << throwAt;
    }
}

// Every allocation of a run may fail (the rows' working memory, the radius table, the edge mask,
// the lens modifier's buffers): the result is then empty, and the run after it is whole.
TEST(DistortionCorrection, AFailedAllocationGivesAnEmptyResult)
{
    const int w = 31, h = 22;
    const CDIBPtr source = FringeTiles(w, h, 24, 5);
    struct Case {
        const char* what;
        int amount, model, interpolation, red, defringe;
        bool profile;
    };
    const Case cases[] = {
        {"radial, bilinear", 25, 0, 1, 0, 0, false},   {"radial with aberration, bicubic", -30, 1, 2, 40, 0, false},
        {"fisheye", 20, 2, 0, 0, 0, false},             {"lens profile", 0, 0, 1, 0, 0, true},
        {"defringe", 10, 0, 1, 0, 40, false},
    };
    struct Run {
        std::unique_ptr<CDistortionCorrection> filter = std::make_unique<CDistortionCorrection>();
        CDistortionCorrectionParams p;
        CDIBPtr in, out;
    };
    for (const Case& c : cases) {
        const auto make = [&] {
            Run r;
            r.p.m_nAmount = c.amount;
            r.p.m_nModel = c.model;
            r.p.m_nInterpolation = c.interpolation;
            r.p.m_nCARed = c.red;
            r.p.m_nDefringeAmount = c.defringe;
            if (c.profile) {
                ShiftModifier* modifier = new ShiftModifier(2.0f, 1.0f, 1);
                modifier->width = w;
                r.p.m_pLensModifier.Reset(modifier);
                r.p.m_bUseLensProfile = 1;
            }
            r.in = source;
            return r;
        };
        const auto run = [](Run& r) { r.out = r.filter->RunBasic(r.in, &r.p); };
        CDIBPtr expected;
        {
            Run reference = make();
            run(reference);
            expected = reference.out;
        }
        ASSERT_FALSE(expected.IsNull()) << c.what;
        const long refused = SweepAllocationFailures(make, run, [&](const Run& r, bool wasRefused, long n) {
            if (wasRefused) {
                EXPECT_TRUE(r.out.IsNull()) << c.what << ", allocation " << n;
                return;
            }
            ASSERT_FALSE(r.out.IsNull()) << c.what;
            EXPECT_TRUE(PixelRowBytes(r.out) == PixelRowBytes(expected)) << c.what;
        });
        EXPECT_GT(refused, 0) << c.what;
    }
}

TEST(DistortionCorrection, PositionsWithoutARootAreOutside)
{
    // A large pincushion amount leaves the outer radii without a non-negative root: those pixels
    // get the background instead of the mirrored position.
    EXPECT_LT(SolveRadialDistortionCubic(-0.6, 0.5), 0.0);
    const int w = 100, h = 100;
    CDIBPtr source = Blank(w, h, 24);
    Fill(source, [](int, int, int) { return 90; });
    CDistortionCorrection filter;
    CDistortionCorrectionParams p = Params(80, 1, 0);
    p.m_nScale = 50;  // reach far out
    p.m_clrBackground = RGB(1, 2, 3);
    const CDIBPtr out = Correct(filter, source, p);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(Get(out, 0, 0, 2), 1);
    EXPECT_EQ(Get(out, w / 2, h / 2, 2), 90);
}

TEST(DistortionCorrection, SourceAtTheBottomOfTheFullImage)
{
    // The source is the lower half of a 60 x 40 full image; with no model the output equals the
    // source (the part's first stored row is the full image's bottom row).
    CDIBPtr full = CoordinateImage(60, 40);
    CDIBPtr half = CoordinateImage(60, 20);
    CDistortionCorrection filter;
    CDistortionCorrectionParams p = Params(0, 0, 0);
    p.m_nCARed = 1;  // something to do, red factor 0.99992
    p.m_bUseFullImage = 1;
    p.m_nFullWidth = 60;
    p.m_nFullHeight = 40;
    p.m_rcSource = RECT{0, 20, 60, 40};
    const CDIBPtr out = Correct(filter, half, p);
    ASSERT_FALSE(out.IsNull());
    for (int y : {0, 7, 19})
        EXPECT_EQ(Get(out, 30, y, 2), y) << y;
}

TEST(DistortionCorrection, RoundingModeIsRestoredOnEveryThread)
{
    CDistortionCorrection filter;
    CDIBPtr source = Random(64, 64, 24, 2);
    CDistortionCorrectionParams p = Params(10, 0, 2);
    ASSERT_FALSE(Correct(filter, source, p).IsNull());
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    std::vector<int> modes(static_cast<size_t>(omp_get_max_threads()), -1);
#pragma omp parallel
    modes[static_cast<size_t>(omp_get_thread_num())] = std::fegetround();
    for (int m : modes)
        EXPECT_EQ(m, FE_TONEAREST);
}

// The radius table is shared out among the threads; every entry must still be computed in the
// caller's floating-point environment, as a run on one thread computes it. A 64-bit random source
// with bilinear sampling turns the smallest change of a table entry into other output words.
TEST(DistortionCorrection, RadiusTableFollowsTheCallersEnvironmentOnEveryThread)
{
    CDIBPtr source = Random(97, 61, 64, 11);
    const int threads = std::max(4, omp_get_num_procs());
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO}) {
        CDistortionCorrectionParams p = Params(45, 1, 1);
        p.m_nCARed = 70;
        p.m_nCABlue = -30;
        std::vector<uint8_t> bytes[2];
        for (int run = 0; run < 2; ++run) {
            omp_set_num_threads(run == 0 ? 1 : threads);
            CDistortionCorrection filter;
            std::fesetround(mode);
            const CDIBPtr out = Correct(filter, source, p);
            std::fesetround(FE_TONEAREST);
            ASSERT_FALSE(out.IsNull());
            bytes[run] = PixelRowBytes(out);
        }
        omp_set_num_threads(omp_get_num_procs());
        EXPECT_TRUE(bytes[0] == bytes[1]) << "rounding mode " << mode;
    }
}

// The AVX2 positions and samplers against the scalar code, byte for byte: every depth, odd sizes
// (one with no bicubic interior at all), barrel and pincushion amounts, lateral aberration alone
// and at its extremes, pixels without a root, zoom, an off-centre centre, the outside rules (plain,
// smooth, keep-unmapped, transparent), a tile of a larger image and defringing.
TEST(DistortionCorrection, VectorRowsMatchTheScalarCode)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar code runs";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    const struct {
        int amount, model, red, blue, interpolation, scale, centreX, centreY;
        bool smooth, keep, transparent, tile, defringe;
    } cases[] = {
        {10, 0, 40, 40, 2, 100, 500, 500, false, false, false, false, false},
        {10, 0, 40, 40, 1, 100, 500, 500, false, false, false, false, false},
        {10, 0, 40, 40, 0, 100, 500, 500, false, false, false, false, false},
        {-25, 0, -100, 100, 2, 100, 437, 611, true, false, true, false, false},
        {-25, 0, 100, -100, 1, 130, 437, 611, false, true, false, false, false},
        {0, 0, 100, 100, 2, 100, 500, 500, true, false, false, false, false},
        {0, 0, -60, 20, 1, 100, 500, 500, false, false, true, false, false},
        {80, 1, 30, 30, 2, 50, 500, 500, false, false, false, false, false},
        {80, 1, 30, 30, 1, 50, 500, 500, false, true, false, false, false},
        {80, 1, 30, 30, 1, 100, 500, 500, false, false, false, false, false},
        {35, 1, 0, 0, 2, 100, 520, 480, true, false, false, false, false},
        {60, 0, 10, 90, 2, 150, 500, 500, false, false, false, true, false},
        {-25, 0, 40, -40, 1, 100, 500, 500, false, false, false, true, false},
        {15, 2, 40, 40, 2, 100, 500, 500, false, false, false, false, false},
        {10, 0, 40, 40, 2, 100, 500, 500, false, false, false, false, true},
        {10, 0, 40, 40, 1, 100, 500, 500, false, false, false, false, true},
        {20, 0, 0, 0, 1, 100, 500, 500, false, false, true, false, false},
    };
    const struct {
        int w, h;
    } sizes[] = {{61, 37}, {7, 5}, {150, 9}};
    for (int bits : {8, 24, 32, 64})
        for (const auto& size : sizes)
            for (size_t n = 0; n < 2 * std::size(cases); ++n) {
                // The defringe cases once more on grey, purple and random tiles.
                const bool tiles = n >= std::size(cases);
                const size_t i = n % std::size(cases);
                const auto& c = cases[i];
                if (tiles && !c.defringe)
                    continue;
                CDIBPtr source = tiles ? FringeTiles(size.w, size.h, bits, static_cast<uint32_t>(i + bits))
                                       : Random(size.w, size.h, bits, static_cast<uint32_t>(5 + i + bits));
                CDistortionCorrectionParams p = Params(c.amount, c.model, c.interpolation);
                p.m_nCARed = c.red;
                p.m_nCABlue = c.blue;
                p.m_nScale = c.scale;
                p.m_nCenterX = c.centreX;
                p.m_nCenterY = c.centreY;
                p.m_bSmoothEdges = c.smooth ? 1 : 0;
                p.m_bKeepUnmappedOutside = c.keep ? 1 : 0;
                p.m_bTransparentBackground = c.transparent ? 1 : 0;
                p.m_clrBackground = RGB(200, 17, 90);
                if (c.tile) {
                    p.m_bUseFullImage = 1;
                    p.m_nFullWidth = size.w + 40;
                    p.m_nFullHeight = size.h + 25;
                    p.m_rcSource = RECT{13, 4, 13 + size.w, 4 + size.h};
                }
                if (c.defringe) {
                    p.m_nDefringeAmount = 80;
                    p.m_nDefringeRadius = 2;
                }
                CDistortionCorrection scalarFilter, vectorFilter;
                const CDIBPtr scalar = CorrectOnTheBaseline(scalarFilter, source, p);
                const CDIBPtr vector = Correct(vectorFilter, source, p);
                ASSERT_FALSE(scalar.IsNull()) << bits << " bits, case " << i;
                ASSERT_FALSE(vector.IsNull()) << bits << " bits, case " << i;
                const std::vector<uint8_t> one = PixelRowBytes(scalar), other = PixelRowBytes(vector);
                ASSERT_EQ(one.size(), other.size());
                const auto differ = std::mismatch(one.begin(), one.end(), other.begin());
                EXPECT_TRUE(differ.first == one.end())
                    << bits << " bits, " << size.w << "x" << size.h << ", case " << i << (tiles ? " on tiles" : "")
                    << ": byte "
                    << (differ.first - one.begin()) << " of " << one.size() << " is " << int(*differ.first)
                    << ", not " << int(*differ.second);
            }
}

// Bilinear samples of a flat area are sums of products of one tap value that, rounded toward minus
// infinity as the rows round, mostly come out just below that value or on it, where the whole part
// taken from the sum differs from one taken from a nearby rounding. Sources of flat tiles (every
// channel on its own tiling, the extreme byte values among them) under barrel and pincushion
// amounts, both aberration signs and a zoom: the vector rows give the scalar code's bytes.
TEST(DistortionCorrection, VectorBilinearRowsMatchTheScalarCodeOnFlatAreas)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar code runs";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    const int levels[] = {0, 1, 2, 127, 128, 200, 254, 255};
    const struct {
        int amount, model, red, blue, scale;
    } cases[] = {{10, 0, 40, 40, 100}, {-25, 0, -100, 100, 100}, {45, 1, 70, -30, 100}, {10, 0, 40, 40, 130}};
    for (int bits : {24, 32}) {
        CDIBPtr source = Blank(83, 47, bits);
        Fill(source, [&](int x, int y, int c) {
            const int size = 5 + 3 * c;
            return levels[static_cast<size_t>((x / size) * 5 + (y / size) * 3 + c) % std::size(levels)];
        });
        for (const auto& c : cases) {
            CDistortionCorrectionParams p = Params(c.amount, c.model, 1);
            p.m_nCARed = c.red;
            p.m_nCABlue = c.blue;
            p.m_nScale = c.scale;
            EXPECT_TRUE(VectorRowsMatchTheScalarCode(source, p))
                << bits << " bits, amount " << c.amount << ", model " << c.model << ", scale " << c.scale;
        }
    }
}

// The vector bilinear rows test each group's channels for the interior together. With the two
// aberration factors apart (one channel scaled, the others not, or the two scaled oppositely) on a
// source large enough for the channels to lie pixels apart near its edges, a group has one
// channel past the last interior column or row while the others are still inside; with
// keep-unmapped the positions outside come back to the pixels' own. The vector rows give the
// scalar code's bytes.
TEST(DistortionCorrection, VectorBilinearRowsMatchTheScalarCodeWhereOneChannelLeavesTheInterior)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar code runs";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    const struct {
        int amount, red, blue, scale;
        bool keep;
    } cases[] = {{0, -100, 0, 100, false},  {10, 0, 100, 100, false}, {-25, 100, -100, 100, false},
                 {10, -100, 0, 103, true},  {0, 0, 100, 98, false}};
    for (int bits : {24, 32}) {
        const CDIBPtr source = Random(301, 263, bits, static_cast<uint32_t>(bits));
        for (const auto& c : cases) {
            CDistortionCorrectionParams p = Params(c.amount, 0, 1);
            p.m_nCARed = c.red;
            p.m_nCABlue = c.blue;
            p.m_nScale = c.scale;
            p.m_bKeepUnmappedOutside = c.keep ? 1 : 0;
            EXPECT_TRUE(VectorRowsMatchTheScalarCode(source, p))
                << bits << " bits, amount " << c.amount << ", red " << c.red << ", blue " << c.blue << ", scale "
                << c.scale << (c.keep ? ", keep-unmapped" : "");
        }
    }
}

// The vector defringe leaves out pixels whose hue no weight can reach before converting them; the
// scalar code converts every pixel. Both must give the same bytes at every hue setting (fringe hues
// from below 0 to past 1, so that grey pixels and each sixth of the circle come near the window;
// with the narrow weights the window of each of 7, 40 and 73 lies inside one sixth) and for weight
// tables of every width: the usual one, all ones (the widest reach), ones only near the centre,
// weights just above and at 0.1, and none. The source mixes channel values
// that tie (0, 1, 127, 128, 254, 255), where the highest and lowest channels pick the sixth,
// with random ones; bilinear samples (the defringe follows whichever sampler).
TEST(DistortionCorrection, VectorDefringeMatchesTheScalarCodeAtEveryHueSetting)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar code runs";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    enum Weights { Usual, Ones, Narrow, Threshold, None };
    const CDistortionCorrection usual;
    const auto setWeights = [&usual](CDistortionCorrection& filter, Weights kind) {
        for (int i = 0; i < 256; ++i) {
            float w = usual.m_afHueWeights[i];
            if (kind == None)
                w = 0.0f;
            else if (kind == Ones)
                w = 1.0f;
            else if (kind == Narrow)
                w = i >= 121 && i <= 135 ? 1.0f : 0.0f;
            else if (kind == Threshold)
                w = i >= 100 ? std::nextafter(0.1f, 1.0f) : 0.1f;
            filter.m_afHueWeights[i] = w;
        }
    };
    const int tied[] = {0, 1, 127, 128, 254, 255};
    for (int bits : {24, 32}) {
        CDIBPtr source = Blank(37, 23, bits);
        Fill(source, [&](int x, int y, int c) {
            if (c == 3)
                return 255;
            const uint32_t v = static_cast<uint32_t>((x * 7919 + y * 104729 + c * 15485863) ^ (x * y * 31));
            return (x / 3 + y) % 3 == 0 ? static_cast<int>(v % 251) : tied[(v >> 3) % 6];
        });
        // One pair of filters for the source: the edge mask is made once and reused.
        CDistortionCorrection scalarFilter, vectorFilter;
        for (int hue : {-220, -108, -60, 7, 13, 40, 50, 73, 100, 160})
            for (Weights kind : {Usual, Ones, Narrow, Threshold, None}) {
                CDistortionCorrectionParams p = Params(10, 0, 1);
                p.m_nCARed = 40;
                p.m_nCABlue = 40;
                p.m_nDefringeAmount = 80;
                p.m_nDefringeRadius = 2;
                p.m_nDefringeHue = hue;
                setWeights(scalarFilter, kind);
                setWeights(vectorFilter, kind);
                const CDIBPtr scalar = CorrectOnTheBaseline(scalarFilter, source, p);
                const CDIBPtr vector = Correct(vectorFilter, source, p);
                ASSERT_FALSE(scalar.IsNull());
                ASSERT_FALSE(vector.IsNull());
                EXPECT_TRUE(PixelRowBytes(scalar) == PixelRowBytes(vector))
                    << bits << " bits, hue " << hue << ", weights " << kind;
            }
    }
}

// The result's memory may be the kept spare block with an earlier bitmap's bytes: a result made in
// a block full of a pattern equals, byte for byte and row padding included, the one made in fresh
// zeroed memory. Rows of 5 and 13 pixels are padded at every depth but 64 bits; the cases take the
// nearest, bilinear and bicubic roads, keep-unmapped, smooth edges and the defringe.
TEST(DistortionCorrection, ResultMadeInStaleMemoryIsWrittenWhole)
{
    const SmallSpareBlocks smallSpare;
    const struct {
        int interpolation;
        bool keep, smooth, defringe;
    } cases[] = {{0, true, false, false}, {1, false, false, false}, {2, false, true, false}, {2, false, false, true}};
    const int sizes[][2] = {{5, 7}, {13, 6}};
    for (int bits : {8, 24, 32, 64})
        for (const auto& size : sizes)
            for (const auto& c : cases) {
                CDIBPtr source = Random(size[0], size[1], bits, static_cast<uint32_t>(bits + size[0]));
                CDistortionCorrectionParams p = Params(-30, 0, c.interpolation);
                p.m_nCARed = 60;
                p.m_nCABlue = -40;
                p.m_bKeepUnmappedOutside = c.keep ? 1 : 0;
                p.m_bSmoothEdges = c.smooth ? 1 : 0;
                p.m_nDefringeAmount = c.defringe ? 70 : 0;
                CDistortionCorrection filter;
                ReleaseSpareDIBMemory();
                const CDIBPtr fresh = Correct(filter, source, p);
                ASSERT_FALSE(fresh.IsNull());
                const std::vector<uint8_t> expected = StoredBytes(fresh);
                const StaleSpare stale = LeaveStaleSpare(size[0], size[1], bits);
                ASSERT_EQ(stale.bytes, expected.size());
                ASSERT_EQ(GetSpareDIBMemoryBytes(), expected.size());
                const CDIBPtr reused = Correct(filter, source, p);
                ASSERT_FALSE(reused.IsNull());
                const std::string where = std::to_string(bits) + " bits " + std::to_string(size[0]) + "x" +
                                          std::to_string(size[1]) + " interpolation " +
                                          std::to_string(c.interpolation);
                ASSERT_EQ(reused->Lock(reused)->bits, stale.bits) << where << ": the stale block is reused";
                EXPECT_EQ(StoredBytes(reused), expected) << where;
            }
}

TEST(DistortionCorrection, PositionsTheModifierCannotGiveAreOutside)
{
    // A lens modifier is outside code: where it returns NaN for a position, the pixel is outside
    // (the background, or its own position when unmapped pixels are kept), never a read at a
    // position made from NaN. Every sampler, depth and the defringe see such pixels.
    const int w = 40, h = 12, holes = 7;
    struct Case {
        int interpolation;
        bool smooth, keep, defringe;
    };
    const Case cases[] = {{0, false, false, false}, {1, false, false, false}, {2, false, false, false},
                          {2, true, false, false},  {0, false, true, false},  {1, false, false, true},
                          {2, false, false, true},  {2, false, true, true}};
    for (int bits : {8, 24, 32, 64}) {
        CDIBPtr source = FringeTiles(w, h, bits, 5);
        for (const Case& c : cases) {
            for (bool inY : {false, true}) {
                for (bool vector : {true, false}) {
                    CDistortionCorrection filter;
                    CDistortionCorrectionParams p = Params(0, 0, c.interpolation);
                    p.m_pLensModifier.Reset(new HoleModifier(holes, inY));
                    p.m_bUseLensProfile = 1;
                    p.m_clrBackground = RGB(200, 20, 10);
                    p.m_bSmoothEdges = c.smooth ? 1 : 0;
                    p.m_bKeepUnmappedOutside = c.keep ? 1 : 0;
                    p.m_nDefringeRadius = 2;
                    p.m_nDefringeAmount = c.defringe ? 100 : 0;
                    const ScopedIsa form(vector ? Isa::Avx2 : Isa::Baseline);
                    const CDIBPtr out = Correct(filter, source, p);
                    const std::string what = std::to_string(bits) + " bits, interpolation " +
                                             std::to_string(c.interpolation) + (c.smooth ? " smooth" : "") +
                                             (c.keep ? " keep" : "") + (c.defringe ? " defringe" : "") +
                                             (inY ? ", NaN in y" : ", NaN in x") + (vector ? ", vector" : "");
                    ASSERT_FALSE(out.IsNull()) << what;
                    if (c.keep || c.smooth || bits == 8)
                        continue;
                    // Channel 2 of the background is red in 8-bit layouts and blue in 16-bit ones,
                    // whose channels are the colour's bytes moved up by eight bits.
                    const int expected = bits == 64 ? 10 << 8 : 200;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < holes; ++x)
                            ASSERT_EQ(Get(out, x, y, 2), expected) << what << " at " << x << ", " << y;
                }
            }
        }
    }
}
