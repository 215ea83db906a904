// CImagePyramid: Reduce and the expand step against their formulas written here, the band
// invariants, the exact round trip without saturation, and the failure states.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "core/CpuFeatures.h"
#include "core/DIBMemory.h"
#include "imaging/filters/convolution/ImagePyramid.h"
#include "imaging/filters/convolution/ImagePyramidRows.h"
#include "filters/support/FilterTestImages.h"

using namespace filtertest;

namespace {

const int kFactor[5] = {1, 5, 8, 5, 1};

int ExpectedReduce(const CDIBPtr& s, int x, int y, int c)
{
    const int w = s->GetWidth(), h = s->GetHeight();
    int64_t sum = 0;
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 5; ++k) {
            const int xx = std::clamp(2 * x - 2 + k, 0, w - 1), yy = std::clamp(2 * y - 2 + r, 0, h - 1);
            sum += kFactor[r] * kFactor[k] * Get(s, xx, yy, c);
        }
    return static_cast<int>((sum + 200) / 400);
}

// The expand of the coarse level at fine pixel (x, y), minus the offset, rounded as the pyramid does.
int ExpectedQ(const CDIBPtr& coarse, int x, int y, int c, int offset)
{
    std::vector<std::pair<int, int>> cols, rows;  // (position, weight)
    if (x % 2 == 0)
        cols = {{x / 2 - 1, 1}, {x / 2, 8}, {x / 2 + 1, 1}};
    else
        cols = {{x / 2, 5}, {x / 2 + 1, 5}};
    if (y % 2 == 0)
        rows = {{y / 2 - 1, 1}, {y / 2, 8}, {y / 2 + 1, 1}};
    else
        rows = {{y / 2, 5}, {y / 2 + 1, 5}};
    int64_t s = 0;
    for (auto [cx, cw] : cols)
        for (auto [ry, rw] : rows) {
            const int xx = std::clamp(cx, 0, coarse->GetWidth() - 1), yy = std::clamp(ry, 0, coarse->GetHeight() - 1);
            s += cw * rw * (Get(coarse, xx, yy, c) - offset);
        }
    return static_cast<int>((s + 50) / 100);
}

}  // namespace

TEST(ImagePyramid, ReduceHalvesAndBlursEveryLayout)
{
    CImagePyramid pyramid;
    for (int bits : {8, 16, 24, 32, 64}) {
        CDIBPtr src = Random(9, 7, bits, bits, bits == 16);
        const CDIBPtr r = pyramid.Reduce(src, nullptr, nullptr, 0.0, 1.0);
        ASSERT_FALSE(r.IsNull()) << bits;
        EXPECT_EQ(r->GetWidth(), 5);
        EXPECT_EQ(r->GetHeight(), 4);
        EXPECT_EQ(r->GetFormat(), src->GetFormat());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < SamplesPerPixel(bits); ++c)
                    ASSERT_EQ(Get(r, x, y, c), ExpectedReduce(src, x, y, c)) << bits << " " << x << "," << y;
    }
    CDIBPtr a = Random(5, 3, 24, 1), b = Random(4, 4, 24, 1), thin = Random(1, 9, 24, 1);
    EXPECT_EQ(pyramid.Reduce(a, nullptr, nullptr, 0, 1)->GetWidth(), 3);
    EXPECT_EQ(pyramid.Reduce(a, nullptr, nullptr, 0, 1)->GetHeight(), 2);
    EXPECT_EQ(pyramid.Reduce(b, nullptr, nullptr, 0, 1)->GetWidth(), 2);
    EXPECT_TRUE(pyramid.Reduce(thin, nullptr, nullptr, 0, 1).IsNull());
}

TEST(ImagePyramid, ReduceMatchesTheDirectSumOnWideOddAndSaturatedImages)
{
    // Rows long enough for the blocked column sums, sizes that leave partial blocks and edge
    // columns, and images at the top of the range, under the default kernel, another separable
    // one and one that is not separable.
    const int32_t binomial[25] = {0, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 2, 4, 2, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0};
    int32_t uneven[25];
    for (int i = 0; i < 25; ++i)
        uneven[i] = 1 + (i * 7) % 5;
    int32_t wideFactors[25];  // factors summing to 128, the largest the column sums take
    const int big[5] = {8, 30, 52, 30, 8};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            wideFactors[5 * r + c] = big[r] * big[c];
    // Separable kernels from their factors: not mirrored (the quotient by 484 = 4 x 121 through a
    // 16-bit multiply), mirrored with factors summing to 96 (too large to add mirrored columns
    // first, quotient by 9216 = 1024 x 9) and to 64 (the largest that does), and a sum (127^2) that
    // has no 16-bit quotient and takes the one-sample rows.
    const auto outer = [](const std::array<int, 5>& f) {
        std::array<int32_t, 25> k{};
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                k[5 * r + c] = f[r] * f[c];
        return k;
    };
    const auto uneven2 = outer({2, 7, 3, 9, 1}), mirrored96 = outer({12, 20, 32, 20, 12}),
               mirrored64 = outer({10, 12, 20, 12, 10}), odd127 = outer({20, 30, 27, 30, 20});
    struct Kernel {
        const int32_t* taps;  // null: the default
    };
    const Kernel kernels[] = {{nullptr},          {binomial},          {uneven},          {wideFactors},
                              {uneven2.data()}, {mirrored96.data()}, {mirrored64.data()}, {odd127.data()}};
    // Rows of one block of the AVX2 column sums and rows just past a block (2049 samples at 8 and
    // 24 bits) or several (683 x 4 and 2049 x 4 samples at 32 bits).
    const int sizes[][2] = {{41, 7}, {2, 2}, {3, 5}, {37, 3}, {70, 4}, {133, 5}, {64, 6}, {2049, 3}, {683, 4}};
    // Both the AVX2 rows (where the processor has them) and the one-sample rows.
    for (bool vectorRows : {true, false}) {
        const ScopedIsa form(vectorRows ? Isa::Avx2 : Isa::Baseline);
        for (const Kernel& k : kernels) {
            CImagePyramid pyramid;
            int32_t taps[25];
            for (int i = 0; i < 25; ++i)
                taps[i] = k.taps ? k.taps[i] : kFactor[i / 5] * kFactor[i % 5];
            if (k.taps) {
                ASSERT_TRUE(pyramid.SetKernel(k.taps));
            }
            int64_t total = 0;
            for (int t : taps)
                total += t;
            for (int bits : {8, 16, 24, 32, 64})
                for (const auto& size : sizes)
                    for (bool saturated : {false, true}) {
                        const int w = size[0], h = size[1];
                        // The long rows are for the AVX2 blocks, which only 8-bit samples take.
                        if (w > 200 && (bits == 16 || bits == 64 || !vectorRows))
                            continue;
                        CDIBPtr src = Random(w, h, bits, w * 31 + bits, bits == 16);
                        const int top = bits == 16 || bits == 64 ? 65535 : 255;
                        if (saturated)
                            Fill(src, [&](int x, int y, int c) { return (x + y + c) % 5 == 0 ? top - 1 : top; });
                        const CDIBPtr r = pyramid.Reduce(src, nullptr, nullptr, 0.0, 1.0);
                        ASSERT_FALSE(r.IsNull());
                        const int n = SamplesPerPixel(bits);
                        std::vector<int> samples(static_cast<size_t>(w) * h * n);
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x)
                                for (int c = 0; c < n; ++c)
                                    samples[(static_cast<size_t>(y) * w + x) * n + c] = Get(src, x, y, c);
                        for (int y = 0; y < r->GetHeight(); ++y)
                            for (int x = 0; x < r->GetWidth(); ++x)
                                for (int c = 0; c < n; ++c) {
                                    int64_t sum = 0;
                                    for (int j = 0; j < 5; ++j)
                                        for (int i = 0; i < 5; ++i)
                                            sum += taps[5 * j + i] *
                                                   samples[(static_cast<size_t>(std::clamp(2 * y - 2 + j, 0, h - 1)) *
                                                                w +
                                                            std::clamp(2 * x - 2 + i, 0, w - 1)) *
                                                               n +
                                                           c];
                                    ASSERT_EQ(Get(r, x, y, c), (sum + total / 2) / total)
                                        << bits << " " << w << "x" << h << " " << x << "," << y << "," << c
                                        << (vectorRows ? " vector" : "");
                                }
                    }
        }
    }
}

TEST(ImagePyramid, ReduceWritesEveryByteOfAResultMadeInStaleMemory)
{
    // The result's memory may be the kept spare block, handed out with an earlier bitmap's bytes:
    // the result made in a block full of a pattern must equal, byte for byte and padding included,
    // the one made in fresh zeroed memory. Coarse rows of 5 and 34 pixels leave padding at every
    // layout but 64 bits (32-bit rows are padded to 16 bytes); the wide rows take the AVX2 road,
    // the one-sample rows and the kernel that is not separable the others.
    const SmallSpareBlocks smallSpare;
    int32_t uneven[25];
    for (int i = 0; i < 25; ++i)
        uneven[i] = 1 + (i * 7) % 5;
    const int sizes[][2] = {{9, 7}, {67, 5}};
    for (bool vectorRows : {true, false})
        for (bool separable : {true, false})
            for (int bits : {8, 16, 24, 32, 64})
                for (const auto& size : sizes) {
                    const ScopedIsa form(vectorRows ? Isa::Avx2 : Isa::Baseline);
                    CImagePyramid pyramid;
                    if (!separable) {
                        ASSERT_TRUE(pyramid.SetKernel(uneven));
                    }
                    const bool gray16 = bits == 16;
                    CDIBPtr src = Random(size[0], size[1], bits, 7 * bits + size[0], gray16);
                    ReleaseSpareDIBMemory();
                    const CDIBPtr fresh = pyramid.Reduce(src, nullptr, nullptr, 0.0, 1.0);
                    ASSERT_FALSE(fresh.IsNull());
                    const std::vector<uint8_t> expected = StoredBytes(fresh);

                    const StaleSpare stale = LeaveStaleSpare(fresh->GetWidth(), fresh->GetHeight(), bits, gray16);
                    ASSERT_EQ(stale.bytes, expected.size());
                    ASSERT_EQ(GetSpareDIBMemoryBytes(), expected.size());
                    const CDIBPtr reused = pyramid.Reduce(src, nullptr, nullptr, 0.0, 1.0);
                    ASSERT_FALSE(reused.IsNull());
                    const std::string where = std::to_string(bits) + " bits " + std::to_string(size[0]) + "x" +
                                              std::to_string(size[1]) + (vectorRows ? " vector" : "") +
                                              (separable ? "" : " not separable");
                    ASSERT_EQ(reused->Lock(reused)->bits, stale.bits) << where << ": the stale block is reused";
                    EXPECT_EQ(StoredBytes(reused), expected) << where;
                }
}

// The 16-bit quotient of the AVX2 rows: wherever a division is planned it is the rounded quotient
// for every sum the rows can make (0 .. 255 D), including divisors whose first multiplier below
// 2^16 is not exact (203, 205 ...); the divisors of the kernels in use have one, and sums whose
// shifted largest value needs 17 bits have none.
TEST(ImagePyramid, PlannedRowDivisionIsTheRoundedQuotient)
{
    for (uint32_t D = 1; D <= 400; ++D) {
        ReduceDivision plan;
        if (!PlanReduceDivision(D, plan))
            continue;
        ASSERT_EQ(plan.half, D / 2);
        for (uint32_t s = 0; s <= 255 * D; ++s) {
            const uint32_t x = (s + plan.half) >> plan.shift;
            ASSERT_LE(x, 0xFFFFu) << D;
            const uint32_t q = plan.multiplier == 0 ? x : (x * plan.multiplier) >> (16 + plan.post);
            ASSERT_EQ(q, (s + D / 2) / D) << "D " << D << " s " << s;
        }
    }
    for (uint32_t D : {16u, 400u, 484u, 4096u, 9216u, 16384u}) {
        ReduceDivision plan;
        EXPECT_TRUE(PlanReduceDivision(D, plan)) << D;
    }
    for (uint32_t D : {0u, 4225u, 16129u}) {
        ReduceDivision plan;
        EXPECT_FALSE(PlanReduceDivision(D, plan)) << D;
    }
}

TEST(ImagePyramid, BandsAreTheLevelLessItsExpandedCoarserLevel)
{
    for (int bits : {8, 64}) {
        CDIBPtr src = Random(13, 11, bits, 40 + bits);
        CDIBPtr copy = Blank(13, 11, bits);
        Fill(copy, [&](int x, int y, int c) { return Get(src, x, y, c); });
        CImagePyramid pyramid;
        ASSERT_TRUE(pyramid.Build(src, 3, nullptr, nullptr, 0.0, 1.0));
        ASSERT_EQ(pyramid.m_nLevelCount, 3);
        EXPECT_EQ(pyramid.GetLevel(0), src);  // level 0 is the caller's bitmap
        // Rebuild the Gaussian levels on the side and check the finest band.
        CImagePyramid side;
        ASSERT_TRUE(side.BuildGaussianLevels(copy, 3, nullptr, nullptr, 0.0, 1.0));
        const CDIBPtr g1 = side.GetLevel(1);
        const int offset = bits == 64 ? 32767 : 127;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 13; ++x)
                for (int c = 0; c < SamplesPerPixel(bits); ++c) {
                    const int expected = std::clamp(Get(copy, x, y, c) - ExpectedQ(g1, x, y, c, offset), 0, 2 * offset);
                    ASSERT_EQ(Get(src, x, y, c), expected) << bits << " " << x << "," << y << "," << c;
                }
        EXPECT_TRUE(SameSamples(pyramid.GetLevel(2), side.GetLevel(2)));  // the coarsest stays Gaussian
    }
}

TEST(ImagePyramid, RoundTripIsExactWithoutSaturation)
{
    for (int bits : {8, 24, 32, 64}) {
        CDIBPtr src = Blank(37, 29, bits);
        std::mt19937 rng(bits);
        const int base = bits == 64 ? 30000 : 100;
        const int span = bits == 64 ? 8000 : 40;
        Fill(src, [&](int, int, int) { return base + static_cast<int>(rng() % span); });
        CDIBPtr original = Blank(37, 29, bits);
        Fill(original, [&](int x, int y, int c) { return Get(src, x, y, c); });
        CImagePyramid pyramid;
        ASSERT_TRUE(pyramid.Build(src, 5, nullptr, nullptr, 0.0, 1.0));
        const CDIBPtr back = pyramid.Collapse(nullptr, nullptr, 0.0, 1.0);
        ASSERT_FALSE(back.IsNull());
        EXPECT_EQ(back, src);
        EXPECT_EQ(pyramid.m_nLevelCount, 1);
        EXPECT_TRUE(SameSamples(back, original)) << bits;
    }
}

TEST(ImagePyramid, FlatImagesBandAtMidGreyAndWhiteComesBackAs254)
{
    // The expand rounds (S + 50) / 100 toward zero, so a flat level below the offset bands one
    // lower (126): q = -36 for 90, not -37. Collapsing undoes it exactly.
    for (int v : {0, 90, 127, 200, 255}) {
        CDIBPtr flat = Flat(16, 12, 8, v);
        CImagePyramid pyramid;
        ASSERT_TRUE(pyramid.Build(flat, 3, nullptr, nullptr, 0.0, 1.0));
        for (int level = 0; level < 2; ++level) {
            const CDIBPtr band = pyramid.GetLevel(level);
            for (int y = 0; y < band->GetHeight(); ++y)
                for (int x = 0; x < band->GetWidth(); ++x)
                    ASSERT_EQ(Get(band, x, y, 0), v >= 127 ? 127 : 126) << v << " level " << level;
        }
        EXPECT_EQ(Get(pyramid.GetLevel(2), 1, 1, 0), v);
        const CDIBPtr back = pyramid.Collapse(nullptr, nullptr, 0.0, 1.0);
        EXPECT_EQ(Get(back, 5, 5, 0), std::min(v, 254));
    }
    // A 32-bit image bands its alpha too.
    CDIBPtr rgba = Flat(8, 8, 32, 200);
    CImagePyramid pyramid;
    ASSERT_TRUE(pyramid.Build(rgba, 2, nullptr, nullptr, 0.0, 1.0));
    EXPECT_EQ(Get(rgba, 3, 3, 3), 127);
}

TEST(ImagePyramid, LargeDifferencesSaturate)
{
    CDIBPtr dot = Flat(9, 9, 8, 0);
    Fill(dot, [](int x, int y, int) { return x == 4 && y == 4 ? 255 : 0; });
    CImagePyramid pyramid;
    ASSERT_TRUE(pyramid.Build(dot, 2, nullptr, nullptr, 0.0, 1.0));
    EXPECT_EQ(Get(dot, 4, 4, 0), 254);  // 255 less a small expand, far beyond +127
    CDIBPtr hole = Flat(9, 9, 8, 255);
    Fill(hole, [](int x, int y, int) { return x == 4 && y == 4 ? 0 : 255; });
    ASSERT_TRUE(pyramid.Build(hole, 2, nullptr, nullptr, 0.0, 1.0));
    EXPECT_EQ(Get(hole, 4, 4, 0), 0);
}

TEST(ImagePyramid, AddLevelGivesWhatBuildGives)
{
    CDIBPtr a = Random(30, 22, 24, 5);
    CDIBPtr b = Blank(30, 22, 24);
    Fill(b, [&](int x, int y, int c) { return Get(a, x, y, c); });
    CImagePyramid whole, stepwise;
    ASSERT_TRUE(whole.Build(a, 3, nullptr, nullptr, 0.0, 1.0));
    ASSERT_TRUE(stepwise.Build(b, 1, nullptr, nullptr, 0.0, 1.0));
    EXPECT_TRUE(SameSamples(stepwise.GetLevel(0), b));  // one level: the source untouched
    ASSERT_FALSE(stepwise.AddLevel(nullptr, nullptr, 0.0, 1.0).IsNull());
    ASSERT_FALSE(stepwise.AddLevel(nullptr, nullptr, 0.0, 1.0).IsNull());
    ASSERT_EQ(stepwise.m_nLevelCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SameSamples(whole.GetLevel(i), stepwise.GetLevel(i))) << i;
}

namespace {

int g_calls = 0;
int32_t StopAtOnce(void*, int32_t, int32_t)
{
    ++g_calls;
    return 0;
}

std::vector<int> g_percents;
int32_t Record(void*, int32_t percent, int32_t total)
{
    EXPECT_EQ(total, 100);
    g_percents.push_back(percent);
    return 1;
}

}  // namespace

TEST(ImagePyramid, FailuresLeaveTheDocumentedStates)
{
    CImagePyramid pyramid;
    EXPECT_TRUE(pyramid.Collapse(nullptr, nullptr, 0.0, 1.0).IsNull());  // nothing to collapse
    CDIBPtr thin = Random(1, 40, 8, 2);
    EXPECT_FALSE(pyramid.Build(thin, 2, nullptr, nullptr, 0.0, 1.0));
    EXPECT_EQ(pyramid.m_nLevelCount, 0);
    CDIBPtr src = Random(40, 40, 24, 3);
    ASSERT_TRUE(pyramid.Build(src, 1, nullptr, nullptr, 0.0, 1.0));
    EXPECT_EQ(pyramid.Collapse(nullptr, nullptr, 0.0, 1.0), src);
    g_calls = 0;
    EXPECT_FALSE(pyramid.Build(src, 3, &StopAtOnce, nullptr, 0.0, 1.0));
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(pyramid.m_nLevelCount, 0);
    ASSERT_TRUE(pyramid.Build(src, 2, nullptr, nullptr, 0.0, 1.0));
    EXPECT_TRUE(pyramid.GetLevel(-1).IsNull());
    EXPECT_TRUE(pyramid.GetLevel(2).IsNull());
    CDIBPtr other = Random(20, 20, 24, 4);
    pyramid.SetLevel(2, other);
    EXPECT_TRUE(pyramid.GetLevel(2).IsNull());
    pyramid.SetLevel(1, other);
    EXPECT_EQ(pyramid.GetLevel(1), other);
    // An unreadable depth leaves what the pyramid held.
    CDIBPtr fourBit = Blank(20, 20, 4);
    EXPECT_FALSE(pyramid.Build(fourBit, 2, nullptr, nullptr, 0.0, 1.0));
    EXPECT_EQ(pyramid.m_nLevelCount, 2);
    // Progress rises from the range's start in percent of 100.
    g_percents.clear();
    CDIBPtr again = Random(40, 40, 24, 6);
    ASSERT_TRUE(pyramid.Build(again, 3, &Record, nullptr, 0.0, 1.0));
    ASSERT_FALSE(g_percents.empty());
    EXPECT_TRUE(std::is_sorted(g_percents.begin(), g_percents.end()));
    // Only the calling thread reports, so the last value can stay below 100; it lies in the last
    // step's range (0.75 .. 1.0 of the whole).
    EXPECT_GE(g_percents.back(), 75);
    EXPECT_LE(g_percents.back(), 100);
}

TEST(ImagePyramid, AnotherKernelDividesByItsOwnSums)
{
    // The 3 x 3 binomial kernel in the 5 x 5 slot: reduce divides by 16, the expand by 4.
    const int32_t binomial[25] = {0, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 2, 4, 2, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0};
    const int f[5] = {0, 1, 2, 1, 0};
    for (int bits : {8, 64}) {
        CDIBPtr src = Random(11, 9, bits, 90 + bits);
        CImagePyramid pyramid;
        ASSERT_TRUE(pyramid.SetKernel(binomial));
        const CDIBPtr r = pyramid.Reduce(src, nullptr, nullptr, 0.0, 1.0);
        ASSERT_FALSE(r.IsNull());
        const int n = SamplesPerPixel(bits);
        for (int y = 0; y < r->GetHeight(); ++y)
            for (int x = 0; x < r->GetWidth(); ++x)
                for (int c = 0; c < n; ++c) {
                    int64_t sum = 0;
                    for (int j = 0; j < 5; ++j)
                        for (int i = 0; i < 5; ++i)
                            sum += f[j] * f[i] *
                                   Get(src, std::clamp(2 * x - 2 + i, 0, 10), std::clamp(2 * y - 2 + j, 0, 8), c);
                    ASSERT_EQ(Get(r, x, y, c), (sum + 8) / 16) << bits << " " << x << "," << y;
                }
        // The band of a fine level: v - round(expand) + offset, with the expand's taps summing to 4.
        CDIBPtr fine = Random(11, 9, bits, 7 + bits);
        CDIBPtr before = Blank(11, 9, bits);
        Fill(before, [&](int x, int y, int c) { return Get(fine, x, y, c); });
        CDIBPtr coarse = pyramid.Reduce(fine, nullptr, nullptr, 0.0, 1.0);
        const int offset = bits == 64 ? 32767 : 127;
        ASSERT_TRUE(pyramid.CombineWithExpanded(coarse, fine, false, nullptr, nullptr, 0.0, 1.0));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 11; ++x)
                for (int c = 0; c < n; ++c) {
                    std::vector<std::pair<int, int>> cols, rows;
                    cols = x % 2 == 0 ? std::vector<std::pair<int, int>>{{x / 2, 2}}
                                      : std::vector<std::pair<int, int>>{{x / 2, 1}, {x / 2 + 1, 1}};
                    rows = y % 2 == 0 ? std::vector<std::pair<int, int>>{{y / 2, 2}}
                                      : std::vector<std::pair<int, int>>{{y / 2, 1}, {y / 2 + 1, 1}};
                    int64_t s = 0;
                    for (auto [cx, cw] : cols)
                        for (auto [ry, rw] : rows)
                            s += cw * rw *
                                 (Get(coarse, std::min(cx, coarse->GetWidth() - 1),
                                      std::min(ry, coarse->GetHeight() - 1), c) -
                                  offset);
                    const int q = static_cast<int>((s + 2) / 4);
                    const int want = std::clamp(Get(before, x, y, c) - q, 0, 2 * offset);
                    ASSERT_EQ(Get(fine, x, y, c), want) << bits << " " << x << "," << y;
                }
    }
    CImagePyramid pyramid;
    const int32_t zeros[25] = {};
    int32_t centreOnly[25] = {};
    centreOnly[12] = 1;  // odd positions would take no weight
    EXPECT_FALSE(pyramid.SetKernel(zeros));
    EXPECT_FALSE(pyramid.SetKernel(centreOnly));
    // A refused kernel keeps the default one.
    CDIBPtr src = Random(9, 7, 8, 8);
    const CDIBPtr r = pyramid.Reduce(src, nullptr, nullptr, 0.0, 1.0);
    EXPECT_EQ(Get(r, 1, 1, 0), ExpectedReduce(src, 1, 1, 0));
}
