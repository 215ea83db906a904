// The non-local-means level pass of the pyramid noise reducer: the search window, the threshold
// and tone factors, and the whole pass against a direct computation (every clipped patch sum
// taken afresh, every accepted pair and block written out) for both depths, both accumulation
// modes and several thread counts.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/develop/denoise/NLMLevelPass.h"
#include "filters/support/FilterTestImages.h"

using namespace filtertest;

namespace {

// One parameter set drives both sides of a comparison: Oracle reads it to compute the expected
// pixels and RunPass hands the same values to the pass. The tests fill it by position, so the
// field order matters; a new field belongs at the end with a default, as centreStep has.
struct Case {
    int bits;
    int w, h;
    float strength, detail, s;
    int r;
    int blockMode;
    int toneCurve;
    int centreStep = 1;  // block centres on every centreStep-th row and column of the image
};

// A smooth ramp with a vertical step and noise, so some pairs are accepted and some not.
std::vector<int> Scene(int w, int h, int bits, unsigned seed)
{
    std::mt19937 rng(seed);
    const int scale = bits == 16 ? 257 : 1;
    std::vector<int> v(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int base = 40 + (x * 120) / w + (y * 50) / h + (x > w / 2 ? 60 : 0);
            base += static_cast<int>(rng() % 31) - 15;
            // A factor of 257 spreads 0..255 over the full 16-bit range, since 255 * 257 = 65535.
            // The extra 0..256 fills the low bits but can pass 65535, hence the cap on the next
            // line.
            base = std::max(0, std::min(255, base)) * scale + (bits == 16 ? static_cast<int>(rng() % 257) : 0);
            v[static_cast<size_t>(y) * w + x] = std::min(base, bits == 16 ? 65535 : 255);
        }
    return v;
}

CDIBPtr ToImage(const std::vector<int>& v, int w, int h, int bits)
{
    CDIBPtr dib = Blank(w, h, bits, bits == 16);
    Fill(dib, [&](int x, int y, int) { return v[static_cast<size_t>(y) * w + x]; });
    return dib;
}

// Reads row by row, so index y * w + x matches the layout of Scene and Oracle and the vectors can
// be compared directly.
std::vector<int> FromImage(const CDIBPtr& dib)
{
    std::vector<int> v;
    for (int y = 0; y < dib->GetHeight(); ++y)
        for (int x = 0; x < dib->GetWidth(); ++x)
            v.push_back(Get(dib, x, y, 0));
    return v;
}

int ClampTo(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The pass as written: patch sums over the clipped window, both partners of every accepted pair
// (or of every pixel of every accepted block) credited, then the move toward the rounded mean.
std::vector<int> Oracle(const std::vector<int>& I, const Case& k)
{
    const int W = k.w, H = k.h;
    const bool wide = k.bits == 16;
    const int max = wide ? 65535 : 255;
    const float K = wide ? 524280.0f : 2040.0f;
    const float side = static_cast<float>(2 * k.r + 1);
    // The patch limit grows with the full window area and is rounded to an integer: strength 1
    // with r 2 at 8 bits gives 2040 * 25 = 51000. It isn't reduced at the borders, where the
    // clipped window sums fewer terms, so a corner pixel with r 2 compares 9 terms with a limit
    // meant for 25.
    const uint64_t t = static_cast<uint64_t>(k.strength * K * (side * side) + 0.5f);
    float tone[256];
    for (int i = 0; i < 256; ++i) {
        float f;
        if (k.toneCurve == 0) {
            // The constant is 0.9 / 255 cubed, so this curve falls from 1.5 at black to 0.6 at
            // white. The other curve peaks in the middle and drops to 0.6 at both ends.
            f = 1.5f - 5.4277777e-8f * (static_cast<float>(i) * static_cast<float>(i) * static_cast<float>(i));
        } else {
            const float d = std::fabs(static_cast<float>(i) - 127.5f) / 127.5f;
            f = 1.5f - 0.9f * (d * d * d);
        }
        // The cap at 1 keeps a pixel from moving past the mean. With detail 0.75, entry 0 is 1.125
        // before the cap and becomes exactly 1, which selects the direct assignment at the end.
        tone[i] = std::min(f * k.detail, 1.0f);
    }
    // Coordinates outside the image take the nearest edge pixel. The patch sums need this because
    // a patch pixel inside the image may have its partner outside.
    auto at = [&](int x, int y) { return I[static_cast<size_t>(ClampTo(y, 0, H - 1)) * W + ClampTo(x, 0, W - 1)]; };
    std::vector<uint64_t> sum(I.size(), 0), count(I.size(), 0);
    std::vector<uint8_t> ok(I.size());
    const int R = static_cast<int>(std::ceil(k.s));
    // With r 1 a block would be the single centre pixel, so that case falls back to pixel mode,
    // where centreStep has no effect.
    const bool blocks = k.blockMode != 0 && k.r > 1;
    const int q = k.r - 1;
    for (int dy = -R; dy <= 0; ++dy)
        for (int dx = -R; dx <= R; ++dx) {
            // Only half of the disc is walked: rows above, plus the pixels to the left on the same
            // row. Each unordered pair then turns up once, and credit serves both of its ends.
            if (dy == 0 && dx >= 0)
                continue;
            if (std::sqrt(static_cast<float>(dx * dx + dy * dy)) > k.s)
                continue;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    uint64_t d = 0;
                    for (int v = std::max(0, y - k.r); v <= std::min(H - 1, y + k.r); ++v)
                        for (int u = std::max(0, x - k.r); u <= std::min(W - 1, x + k.r); ++u) {
                            const int64_t e = at(u, v) - at(u + dx, v + dy);
                            // The 16-bit squares lose their low 8 bits one by one, before summing.
                            // Shifting the finished sum instead would keep the carries and give
                            // different totals, which could flip a pair close to the limit.
                            d += static_cast<uint64_t>(e * e) >> (wide ? 8 : 0);
                        }
                    // The comparison is strict: a sum equal to the limit rejects the pair.
                    ok[static_cast<size_t>(y) * W + x] = d < t;
                }
            // Both ends read the untouched input and write to separate sums, so the order of
            // offsets and pixels can't change the result.
            auto credit = [&](int u, int v) {
                sum[static_cast<size_t>(v) * W + u] += at(u + dx, v + dy);
                count[static_cast<size_t>(v) * W + u] += 1;
                sum[static_cast<size_t>(v + dy) * W + u + dx] += at(u, v);
                count[static_cast<size_t>(v + dy) * W + u + dx] += 1;
            };
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    if (!ok[static_cast<size_t>(y) * W + x])
                        continue;
                    if (blocks && (x % k.centreStep != 0 || y % k.centreStep != 0))
                        continue;
                    if (blocks) {
                        // These bounds keep both the pixel and its shifted partner inside the
                        // image. A block whose centre has its partner outside still credits the
                        // pixels that fit, and a pixel covered by several accepted blocks is
                        // credited once for each.
                        for (int v = std::max({y - q, 0, -dy}); v <= std::min({y + q, H - 1, H - 1 - dy}); ++v)
                            for (int u = std::max({x - q, 0, -dx}); u <= std::min({x + q, W - 1, W - 1 - dx}); ++u)
                                credit(u, v);
                    } else if (x >= std::max(-dx, 0) && x < std::min(W, W - dx) && y >= -dy) {
                        credit(x, y);
                    }
                }
        }
    std::vector<int> out(I.size());
    for (size_t i = 0; i < I.size(); ++i) {
        const uint64_t v = I[i];
        // The pixel counts itself once, so the divisor is at least 1 and a pixel without partners
        // keeps its value. Adding half the divisor rounds to nearest: value 10 with one partner of
        // 13 gives (13 + 10 + 1) / 2 = 12.
        const uint64_t m = (sum[i] + v + (count[i] + 1) / 2) / (count[i] + 1);
        // The factor is looked up by the mean, not by the old pixel value; 16-bit means use their
        // high byte as the index.
        const float f = tone[wide ? m >> 8 : m];
        // The cast truncates toward zero after 0.5 is added, so moves up and down round
        // differently: at factor 0.5 a difference of 3 moves by 2, while -3 moves by -1. The
        // expected pixels depend on this exact form.
        int o = f != 1.0f ? static_cast<int>(v) + static_cast<int>(static_cast<float>(static_cast<int>(m) -
                                                                                      static_cast<int>(v)) * f + 0.5f)
                          : static_cast<int>(m);
        out[i] = ClampTo(o, 0, max);
    }
    return out;
}

bool RunPass(const CDIBPtr& image, const Case& k, ProgressCallback cb = nullptr, void* ctx = nullptr,
             double start = 0.0, double end = 1.0)
{
    // The depth comes from the case, not from the image, which lets a test pass an image of the
    // wrong depth on purpose. The pass works in place, so callers read the result from the same
    // image.
    auto pass = k.bits == 16 ? &NLMLevelPass16 : &NLMLevelPass8;
    return pass(image, k.strength, k.detail, k.s, k.r, k.blockMode, k.centreStep, 1, k.toneCurve, cb, ctx, start,
                end);
}

// Sets the OpenMP thread count for a scope. The old value is saved before the change and comes
// back in the destructor, even when a failed ASSERT returns from the test early.
class Threads {
public:
    explicit Threads(int n) : m_saved(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(m_saved); }

private:
    int m_saved;
};

struct Log {
    std::vector<int> values;
    // The size of the list is at least 1 when it is compared, so -1 means the run isn't cancelled.
    int stopAt = -1;
};

int32_t Record(void* context, int32_t done, int32_t total)
{
    Log* log = static_cast<Log*>(context);
    EXPECT_EQ(total, 100);
    // The report is stored before the comparison, so stopAt 4 cancels on the fourth report itself.
    // There is no lock here: the list relies on reports arriving from one thread at a time.
    log->values.push_back(done);
    return static_cast<int>(log->values.size()) == log->stopAt ? 0 : 1;
}

}  // namespace

TEST(NLMLevelPass, SearchWindowIsTheHalfDiscInOrder)
{
    const std::vector<NLMOffset> two = NLMSearchOffsets(2.0f);
    // The order is checked too, rows from top to bottom and left to right within a row. A disc of
    // radius 2 holds 13 points; without the centre, half of them are these 6.
    const int expected[6][2] = {{0, -2}, {-1, -1}, {0, -1}, {1, -1}, {-2, 0}, {-1, 0}};
    ASSERT_EQ(two.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(two[i].dx, expected[i][0]) << i;
        EXPECT_EQ(two[i].dy, expected[i][1]) << i;
    }
    EXPECT_EQ(NLMSearchOffsets(3.0f).size(), 14u);
    EXPECT_EQ(NLMSearchOffsets(4.0f).size(), 24u);
    // 2.83 reaches (2, 2) (length 2.8284) but not (3, 0).
    EXPECT_EQ(NLMSearchOffsets(2.83f).size(), 12u);
}

TEST(NLMLevelPass, ThresholdAndToneFactors)
{
    EXPECT_EQ(NLMThreshold(1.0f, 2, false), 51000u);
    EXPECT_EQ(NLMThreshold(1.0f, 1, true), 4718520u);
    EXPECT_EQ(NLMThreshold(0.5f, 1, false), 9180u);
    float dark[256], mid[256];
    FillNLMToneTable(0.75f, 0, dark);
    FillNLMToneTable(0.5f, 1, mid);
    EXPECT_EQ(dark[0], 1.0f);
    // White has factor 0.6 on this curve, times detail 0.75 gives 0.45, which is below the cap.
    EXPECT_NEAR(dark[255], 0.45, 1e-6);
    EXPECT_NEAR(dark[230], (1.5 - 0.9 * std::pow(230.0 / 255.0, 3)) * 0.75, 1e-6);
    EXPECT_NEAR(mid[0], 0.3, 1e-6);
    EXPECT_NEAR(mid[255], 0.3, 1e-6);
    EXPECT_NEAR(mid[127], (1.5 - 0.9 * std::pow(0.5 / 127.5, 3)) * 0.5, 1e-6);
}

TEST(NLMLevelPass, MatchesTheDirectComputationAtEveryThreadCount)
{
    const Case cases[] = {
        {8, 37, 29, 0.2f, 0.75f, 4.0f, 2, 1, 0},   {8, 37, 29, 0.2f, 0.75f, 3.0f, 2, 0, 0},
        {8, 37, 29, 0.5f, 0.9f, 2.0f, 1, 0, 1},    {16, 37, 29, 0.2f, 0.8f, 4.0f, 2, 1, 0},
        {16, 37, 29, 0.5f, 0.9f, 2.0f, 1, 0, 1},   {8, 250, 230, 0.15f, 0.75f, 2.0f, 2, 1, 0},
        {16, 250, 230, 0.5f, 0.9f, 2.0f, 1, 0, 1}, {8, 250, 230, 0.3f, 1.0f, 2.0f, 1, 0, 1},
        {8, 250, 230, 0.15f, 0.75f, 2.0f, 3, 1, 0, 2}, {16, 37, 29, 0.2f, 0.8f, 3.0f, 3, 1, 0, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << "-bit " << k.w << " x " << k.h << " r " << k.r << " blocks "
                                        << k.blockMode << " s " << k.s);
        const std::vector<int> scene = Scene(k.w, k.h, k.bits, static_cast<unsigned>(k.w * 7 + k.r));
        const std::vector<int> expected = Oracle(scene, k);
        ASSERT_NE(expected, scene) << "the case must move some pixels";
        for (int threads : {1, 4, 15}) {
            Threads use(threads);
            // A fresh image is built for each thread count because the previous run overwrote its
            // pixels.
            CDIBPtr image = ToImage(scene, k.w, k.h, k.bits);
            ASSERT_TRUE(RunPass(image, k));
            EXPECT_EQ(FromImage(image), expected) << threads << " threads";
        }
    }
}

// Tiles far smaller than the search window: partners of a tile's pixels lie in tiles several
// tiles away, above and to both sides, and image sides cut through tiles.
TEST(NLMLevelPass, TilesSmallerThanTheSearchWindowGiveTheDirectComputation)
{
    struct TileSize {
        int w, h;
    };
    // The tile size set below outlives the test, so a destructor resets it on every exit,
    // including a failed ASSERT.
    struct BuiltInTilesAfterwards {
        ~BuiltInTilesAfterwards() { SetNLMTileSizeForTesting(0, 0); }
    } restore;
    const Case cases[] = {
        {8, 70, 45, 0.2f, 0.75f, 9.5f, 2, 1, 0},
        {16, 70, 45, 0.2f, 0.8f, 9.5f, 2, 1, 0},
        {16, 70, 45, 0.5f, 0.9f, 7.0f, 1, 0, 1},
        {8, 53, 61, 0.4f, 1.0f, 6.0f, 3, 1, 0, 2},
    };
    // With s 9.5 a partner can lie 9 rows up, which is three tiles away when tiles are 3 rows high
    // and nine when they are 1.
    const TileSize tiles[] = {{16, 8}, {5, 3}, {1, 1}};
    for (const Case& k : cases) {
        const std::vector<int> scene = Scene(k.w, k.h, k.bits, static_cast<unsigned>(k.h * 5 + k.r));
        const std::vector<int> expected = Oracle(scene, k);
        ASSERT_NE(expected, scene) << "the case must move some pixels";
        for (const TileSize& t : tiles) {
            SetNLMTileSizeForTesting(t.w, t.h);
            for (int threads : {1, 4, 15}) {
                SCOPED_TRACE(testing::Message() << k.bits << "-bit r " << k.r << " s " << k.s << ", tiles " << t.w
                                                << " x " << t.h << ", " << threads << " threads");
                Threads use(threads);
                CDIBPtr image = ToImage(scene, k.w, k.h, k.bits);
                ASSERT_TRUE(RunPass(image, k));
                EXPECT_EQ(FromImage(image), expected);
            }
        }
    }
}

TEST(NLMLevelPass, UniformAndSinglePixelImagesStay)
{
    for (int bits : {8, 16}) {
        const int v = bits == 16 ? 40000 : 150;
        const Case k{bits, 40, 30, 1.0f, 0.75f, 4.0f, 2, 1, 0};
        CDIBPtr flat = ToImage(std::vector<int>(40 * 30, v), 40, 30, bits);
        ASSERT_TRUE(RunPass(flat, k));
        EXPECT_EQ(FromImage(flat), std::vector<int>(40 * 30, v));
        // The braces make a vector with one element of value v / 3. With no partner in the image,
        // the pixel's mean is itself.
        CDIBPtr one = ToImage({v / 3}, 1, 1, bits);
        ASSERT_TRUE(RunPass(one, k));
        EXPECT_EQ(Get(one, 0, 0, 0), v / 3);
    }
}

TEST(NLMLevelPass, ReportsWithinItsRangeAndCancels)
{
    const Case k{8, 60, 50, 0.3f, 0.75f, 2.0f, 2, 1, 0};
    const std::vector<int> scene = Scene(60, 50, 8, 3);
    {
        Log log;
        CDIBPtr image = ToImage(scene, 60, 50, 8);
        ASSERT_TRUE(RunPass(image, k, &Record, &log, 0.2, 0.4));
        ASSERT_FALSE(log.values.empty());
        // Progress is on a scale of 100, so a range of 0.2 to 0.4 must open with 20 and stay
        // within 20..40.
        EXPECT_EQ(log.values.front(), 20);
        // Reports from the calling thread as the tiles finish; the last tile ends the range, where
        // the final normalisation reports too.
        EXPECT_NE(std::find(log.values.begin(), log.values.end(), 40), log.values.end());
        for (int v : log.values) {
            EXPECT_GE(v, 20);
            EXPECT_LE(v, 40);
        }
    }
    {
        Log log;
        log.stopAt = 4;
        CDIBPtr image = ToImage(scene, 60, 50, 8);
        EXPECT_FALSE(RunPass(image, k, &Record, &log));
        // Exactly four entries means that no report followed the one that returned 0.
        EXPECT_EQ(log.values.size(), 4u);
    }
}

TEST(NLMLevelPass, RefusesTheOtherDepth)
{
    const Case k8{8, 10, 10, 0.3f, 0.75f, 2.0f, 2, 1, 0};
    CDIBPtr wide = ToImage(std::vector<int>(100, 1000), 10, 10, 16);
    // The case selects the 8-bit pass for a 16-bit image, and the call after it tries the reverse;
    // both must return false.
    EXPECT_FALSE(RunPass(wide, k8));
    EXPECT_FALSE(NLMLevelPass16(ToImage(std::vector<int>(100, 10), 10, 10, 8), 0.3f, 0.75f, 2.0f, 1, 0, 1, 1, 1,
                                nullptr, nullptr, 0.0, 1.0));
}
