// CThreshold: black, white or kept by brightness on 24-bit, 32-bit and grey sources, and its
// progress as a percentage of the caller's range.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/filters/colour/Threshold.h"
#include "filters/support/FilterTestImages.h"

using namespace filtertest;

TEST(Threshold, FormatsAndKeepColour)
{
    for (int bits : {24, 32, 8}) {
        CDIBPtr src = Random(13, 27, bits, 7);
        for (int keep : {0, 1}) {
            CThreshold filter;
            CThresholdParams p;
            p.m_nThreshold = 120;
            p.m_bKeepColor = keep;
            const CDIBPtr out = filter.RunInStrips(src, &p);
            ASSERT_FALSE(out.IsNull()) << bits;
            ASSERT_EQ(out->GetFormat(), src->GetFormat());
            for (int y = 0; y < 27; ++y)
                for (int x = 0; x < 13; ++x) {
                    const int v = bits == 8 ? Get(src, x, y, 0)
                                            : (Get(src, x, y, 0) + Get(src, x, y, 1) + Get(src, x, y, 2)) / 3;
                    for (int c = 0; c < (bits == 8 ? 1 : 3); ++c) {
                        const int expected = v <= 120 ? 0 : (keep ? Get(src, x, y, c) : 255);
                        ASSERT_EQ(Get(out, x, y, c), expected) << bits << " keep " << keep;
                    }
                    if (bits == 32) {
                        ASSERT_EQ(Get(out, x, y, 3), Get(src, x, y, 3));
                    }
                }
        }
    }
}

TEST(Threshold, BrightnessHundredIsBlackHundredAndOneIsNot)
{
    CDIBPtr src = Blank(2, 1, 24);
    const int px[2][3] = {{90, 100, 110}, {93, 100, 110}};
    Fill(src, [&](int x, int, int c) { return px[x][c]; });
    for (int keep : {0, 1}) {
        CThreshold filter;
        CThresholdParams p;
        p.m_nThreshold = 100;
        p.m_bKeepColor = keep;
        const CDIBPtr out = filter.RunBasic(src, &p);
        ASSERT_FALSE(out.IsNull());
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(Get(out, 0, 0, c), 0);
            EXPECT_EQ(Get(out, 1, 0, c), keep ? px[1][c] : 255);
        }
    }
}

TEST(Threshold, OtherFormatsGiveNothing)
{
    CThreshold filter;
    CThresholdParams p;
    CDIBPtr deep = Random(4, 4, 64, 1);
    EXPECT_TRUE(filter.RunBasic(deep, &p).IsNull());
    CDIBPtr grey16 = Random(4, 4, 16, 1, true);
    EXPECT_TRUE(filter.RunBasic(grey16, &p).IsNull());
    // Through the runner a 64-bit source is converted to an accepted format and back.
    EXPECT_FALSE(filter.RunInStrips(deep, &p).IsNull());
}

namespace {

struct Progress {
    std::vector<int> done;
    std::vector<int> total;
    int stopAt = -1;
};

int32_t Record(void* context, int32_t done, int32_t total)
{
    Progress* p = static_cast<Progress*>(context);
    p->done.push_back(done);
    p->total.push_back(total);
    return static_cast<int>(p->done.size()) == p->stopAt ? 0 : 1;
}

}  // namespace

TEST(Threshold, ProgressRunsOverTheCallersRange)
{
    // Whatever the thread count, the first call reports the start of the range, and each later
    // one lies inside [low, low + span x calls / rows per thread].
    CDIBPtr src = Random(5, 200, 24, 3);
    CThreshold filter;
    CThresholdParams p;
    Progress seen;
    p.m_pfnProgress = &Record;
    p.m_pProgressContext = &seen;
    p.m_dProgressStart = 0.2;
    p.m_dProgressEnd = 0.6;
    ASSERT_FALSE(filter.RunBasic(src, &p).IsNull());
    ASSERT_FALSE(seen.done.empty());
    EXPECT_EQ(seen.done[0], 20);
    for (size_t i = 0; i < seen.done.size(); ++i) {
        EXPECT_EQ(seen.total[i], 100);
        EXPECT_GE(seen.done[i], 20);
        if (i > 0) {
            EXPECT_GE(seen.done[i], seen.done[i - 1]);
        }
    }
    // Rows fewer than threads: the steps stay finite. The callback is asked before the row, after
    // it when the calling thread ran it, and after the last.
    CDIBPtr tiny = Random(5, 1, 24, 3);
    Progress one;
    p.m_pProgressContext = &one;
    ASSERT_FALSE(filter.RunBasic(tiny, &p).IsNull());
    ASSERT_GE(one.done.size(), 2u);
    ASSERT_LE(one.done.size(), 3u);
    EXPECT_EQ(one.done[0], 20);
    for (int32_t done : one.done) {
        EXPECT_GE(done, 20);
        EXPECT_LE(done, 20 + 40 * 2);
    }
    Progress stop;
    stop.stopAt = 1;
    p.m_pProgressContext = &stop;
    EXPECT_TRUE(filter.RunBasic(src, &p).IsNull());
}
