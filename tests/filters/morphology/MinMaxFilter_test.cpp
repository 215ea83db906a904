// Erosion and dilation on the CPU against a direct minimum or maximum over the clipped square.
#include <gtest/gtest.h>

#include <omp.h>

#include <climits>
#include <random>

#include "core/CpuFeatures.h"
#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/morphology/MinMaxFilter.h"
#include "filters/support/FilterTestImages.h"
#include "core/support/FailingAllocator.h"

namespace {

class MinMaxFilterTest : public ::testing::Test {
protected:
    void SetUp() override { InitDIBFactory(); }
};

CDIBPtr MakeBitmap(int w, int h, int bits, uint32_t seed)
{
    CDIBPtr dib;
    GetDIBFactory()->GetDIB(dib, w, h, static_cast<uint16_t>(bits), 0, nullptr, bits == 16, 0);
    filtertest::FillRandomBytes(dib, seed);
    return dib;
}

// Sample c of pixel (x, y) as an integer, whatever the layout.
int Sample(const CDIBLockedBitsPointerAccess& lock, int x, int y, int c)
{
    const uint8_t* row = lock.GetFunctor_GetRowPointer()(y);
    switch (lock.bitCount) {
    case 8:
        return row[x];
    case 16:
        return reinterpret_cast<const uint16_t*>(row)[x];
    case 24:
        return row[3 * x + c];
    case 32:
        return row[4 * x + c];
    default:
        return reinterpret_cast<const uint16_t*>(row)[4 * x + c];
    }
}

int Channels(int bits)
{
    return bits == 24 ? 3 : (bits == 32 || bits == 64 ? 4 : 1);
}

}  // namespace

TEST(MorphologySize, SignedSizesMapToTheEffectsShape)
{
    struct Case {
        int32_t size;
        bool dilate;
        int32_t radius;
    } cases[] = {{-3, false, 3}, {3, true, 3}, {0, false, 1}, {1, true, 1}, {100, true, 100},
                 {101, true, 1}, {-100, false, 100}, {-101, false, 1}, {INT_MIN, false, 1}};
    for (const Case& c : cases) {
        const MorphologyShape s = MapMorphologySize(c.size);
        EXPECT_EQ(s.dilate, c.dilate) << c.size;
        EXPECT_EQ(s.radius, c.radius) << c.size;
    }
}

TEST_F(MinMaxFilterTest, EqualsTheDirectExtremeOverTheClippedSquare)
{
    for (int bits : {8, 16, 24, 32, 64})
        for (int radius : {1, 2, 5})
            for (bool dilate : {false, true}) {
                const CDIBPtr src = MakeBitmap(23, 14, bits, bits * 100 + radius);
                MorphologyShape shape;
                shape.dilate = dilate;
                shape.radius = radius;
                const CDIBPtr out = ApplyMinMaxFilter(src, shape);
                ASSERT_FALSE(out.IsNull());
                EXPECT_EQ(out->GetFormat(), src->GetFormat());
                auto s = src->Lock(src);
                auto o = out->Lock(out);
                for (int y = 0; y < 14; ++y)
                    for (int x = 0; x < 23; ++x)
                        for (int c = 0; c < Channels(bits); ++c) {
                            int best = dilate ? INT_MIN : INT_MAX;
                            for (int dy = -radius; dy <= radius; ++dy)
                                for (int dx = -radius; dx <= radius; ++dx) {
                                    const int xx = x + dx, yy = y + dy;
                                    if (xx < 0 || yy < 0 || xx >= 23 || yy >= 14)
                                        continue;
                                    const int v = Sample(*s, xx, yy, c);
                                    best = dilate ? std::max(best, v) : std::min(best, v);
                                }
                            ASSERT_EQ(Sample(*o, x, y, c), best)
                                << bits << " bits, radius " << radius << ", dilate " << dilate << " at " << x << ","
                                << y << "," << c;
                        }
            }
}

// The vector passes (the default choice, which takes the direct window for the small squares, and
// the block-wise passes at every size) against the one-line scalar passes, bit for bit: widths
// whose rows end inside a sixteen- or thirty-two-byte block and strips of one pixel, row counts
// around the groups of eight and below the square's height, squares larger than the image, 1 and 4
// threads, random samples and stripes of the extremes (where the neutral value of the padding
// would show if it leaked).
TEST_F(MinMaxFilterTest, VectorPassesEqualTheScalarPasses)
{
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {3, 8}, {37, 17}, {70, 9}, {5, 40}, {11, 2}, {33, 5}, {22, 3}, {65, 21}};
    struct ThreadCount {
        int before = omp_get_max_threads();
        ~ThreadCount() { omp_set_num_threads(before); }
    } restore;
    uint32_t seed = 900;
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        for (int bits : {8, 16, 24, 32, 64})
            for (const auto& size : sizes)
                for (bool stripes : {false, true}) {
                    const CDIBPtr src = MakeBitmap(size.w, size.h, bits, seed++);
                    if (stripes) {
                        auto lock = src->Lock(src);
                        for (int y = 0; y < size.h; ++y) {
                            uint8_t* row = lock->GetFunctor_GetRowPointer()(y);
                            for (uint32_t i = 0; i < lock->stride; ++i)
                                row[i] = ((i / 3 + y / 2) % 2 == 0) ? 0xFF : 0x00;
                        }
                    }
                    for (int radius : {1, 2, 3, 4, 10, 100})
                        for (bool dilate : {false, true}) {
                            MorphologyShape shape;
                            shape.dilate = dilate;
                            shape.radius = radius;
                            const CDIBPtr expected = ApplyMinMaxFilter(src, shape, EMinMaxMembers::Scalar);
                            ASSERT_FALSE(expected.IsNull());
                            for (Isa members : {Isa::Avx2, Isa::Baseline}) {
                                const ScopedIsa scope(members);
                                const CDIBPtr out = ApplyMinMaxFilter(src, shape);
                                ASSERT_FALSE(out.IsNull());
                                ASSERT_EQ(filtertest::PixelRowBytes(out), filtertest::PixelRowBytes(expected))
                                    << bits << " bits, " << size.w << "x" << size.h << ", stripes " << stripes
                                    << ", radius " << radius << ", dilate " << dilate << ", threads " << threads
                                    << (members == Isa::Avx2 ? ", best" : ", blocks");
                            }
                        }
                }
    }
}

TEST_F(MinMaxFilterTest, OneWhitePixelDilatedByTwoBecomesAFiveByFiveSquare)
{
    CDIBPtr src;
    GetDIBFactory()->GetGray8DIB(src, 11, 11);
    {
        auto lock = src->Lock(src);
        lock->GetFunctor_GetRowPointer()(5)[5] = 255;
    }
    const CDIBPtr out = ApplyMinMaxFilter(src, MapMorphologySize(2));
    ASSERT_FALSE(out.IsNull());
    auto o = out->Lock(out);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            const bool inside = std::abs(x - 5) <= 2 && std::abs(y - 5) <= 2;
            EXPECT_EQ(Sample(*o, x, y, 0), inside ? 255 : 0) << x << "," << y;
        }
}

TEST_F(MinMaxFilterTest, UnreadableLayoutsGiveNothing)
{
    CDIBPtr src;
    GetDIBFactory()->GetDIB(src, 8, 8, 4, 0, nullptr, false, 0);
    EXPECT_TRUE(ApplyMinMaxFilter(src, MapMorphologySize(2)).IsNull());
    EXPECT_TRUE(ApplyMinMaxFilter(CDIBPtr(), MapMorphologySize(2)).IsNull());
}

// Every allocation of a run may fail, on every pass: the result is then empty, never a half-made
// bitmap, and the next run works.
TEST_F(MinMaxFilterTest, AFailedAllocationGivesAnEmptyResult)
{
    for (int bits : {8, 24, 64}) {
        for (int radius : {2, 9}) {
            const CDIBPtr src = MakeBitmap(29, 21, bits, 700 + bits + radius);
            MorphologyShape shape;
            shape.dilate = radius == 2;
            shape.radius = radius;
            const CDIBPtr expected = ApplyMinMaxFilter(src, shape);
            ASSERT_FALSE(expected.IsNull());
            const long refused = SweepAllocationFailures(
                [] { return CDIBPtr(); }, [&](CDIBPtr& out) { out = ApplyMinMaxFilter(src, shape); },
                [&](const CDIBPtr& out, bool wasRefused, long n) {
                    if (wasRefused) {
                        EXPECT_TRUE(out.IsNull()) << bits << " bits, radius " << radius << ", allocation " << n;
                        return;
                    }
                    ASSERT_FALSE(out.IsNull());
                    EXPECT_EQ(filtertest::PixelRowBytes(out), filtertest::PixelRowBytes(expected));
                });
            EXPECT_GT(refused, 0) << bits << " bits, radius " << radius;
        }
    }
}
