// The per-pixel routines of the local adjustments: weights with and without a targeting mask
// (read at the row counted from the top, held inside the mask), the overlay records and the
// local white-balance sums, against values worked out in the test.
#include "imaging/develop/local/SelectiveAdjustmentPixels.h"

#include <gtest/gtest.h>

#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/settings/DevelopParams.h"

namespace {

class SelectiveAdjustmentPixelsTest : public DevelopBitmapTest {
protected:
    CDIBPtr Grey(int32_t width, int32_t height, uint8_t value)
    {
        CDIBPtr dib = Make(width, height, 8);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                PutByte(dib, x, y, value);
        return dib;
    }

    CSelectiveAdjustment& Add(CDevelopParams& p, float hue, float saturation, int32_t temp, int32_t tint)
    {
        CSelectiveAdjustment a;
        a.Mask = Grey(4, 4, 255);
        a.Enabled = 1;
        a.Active = 1;
        a.OverlayHue = hue;
        a.OverlaySaturation = saturation;
        a.Temp = temp;
        a.Tint = tint;
        p.Tuning.Active = 1;
        p.Tuning.Entries.push_back(a);
        return p.Tuning.Entries.back();
    }
};

TEST_F(SelectiveAdjustmentPixelsTest, WeightsWithAndWithoutTargeting)
{
    CDevelopParams p(false);
    Add(p, 0.1f, 0.5f, 0, 0);
    // A targeting mask 3 wide and 2 high: top row 10, 20, 30; bottom row 40, 50, 60.
    CSelectiveAdjustment& b = Add(p, 0.2f, 0.5f, 0, 0);
    b.TargetingMask = Make(3, 2, 8);
    for (int32_t x = 0; x < 3; ++x) {
        PutByte(b.TargetingMask, x, 1, static_cast<uint8_t>(10 * (x + 1)));
        PutByte(b.TargetingMask, x, 0, static_cast<uint8_t>(10 * (x + 4)));
    }
    const LockedMaskList targeting = LockAdjustmentTargetingMasks(p.Tuning.Entries);
    // No targeting mask: 255 weighs exactly 1.
    EXPECT_EQ(1.0f, LocalWeightF(255, targeting, 0, 2, 1));
    EXPECT_EQ(1.0, LocalWeightD(255, targeting, 0, 2, 1));
    EXPECT_EQ(128 * 0.003921569f, LocalWeightF(128, targeting, 0, 0, 0));
    // Image row 0 is the mask's top row; columns and rows beyond the mask are held inside it.
    struct Case {
        int32_t x, y;
        uint8_t t;
    } cases[] = {{0, 0, 10}, {2, 0, 30}, {1, 1, 50}, {7, 0, 30}, {2, 9, 60}, {-3, -1, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(200 * 0.003921569f * (c.t * 0.003921569f), LocalWeightF(200, targeting, 1, c.x, c.y))
            << c.x << " " << c.y;
        EXPECT_EQ(200 * (1.0 / 255.0) * (c.t * (1.0 / 255.0)), LocalWeightD(200, targeting, 1, c.x, c.y));
    }
}

TEST_F(SelectiveAdjustmentPixelsTest, OverlayRecords)
{
    CDevelopParams p(false);
    Add(p, 0.1f, 0.5f, 0, 0);
    Add(p, 0.2f, 0.0f, 0, 0);  // no saturation: never a record
    CSelectiveAdjustment& c = Add(p, 0.3f, 0.8f, 0, 0);
    c.TargetingMask = Grey(4, 4, 0);  // targeting 0: weight 0, no record
    Add(p, 0.4f, 0.25f, 0, 0);
    CLockedDIBArray list;
    CollectTuningOverlayColors(&p, &list);
    ASSERT_EQ(4, list.count);
    const LockedMaskList targeting = LockAdjustmentTargetingMasks(p.Tuning.Entries);
    const uint8_t row0[2] = {255, 255}, row1[2] = {200, 200}, row2[2] = {255, 255}, row3[2] = {0, 77};
    const LocalMaskRow rows[4] = {{row0, 2}, {row1, 2}, {row2, 2}, {row3, 2}};
    float records[12] = {};
    int32_t count = 0;
    CollectLocalOverlayColors(list, p.Tuning.Entries, targeting, records, count, rows, 0, 0);
    ASSERT_EQ(1, count);
    EXPECT_EQ(0.1f, records[0]);
    EXPECT_EQ(0.5f, records[1]);
    EXPECT_EQ(1.0f, records[2]);
    // At column 5 (held to the last column) the fourth mask gives 77.
    count = 0;
    CollectLocalOverlayColors(list, p.Tuning.Entries, targeting, records, count, rows, 5, 0);
    ASSERT_EQ(2, count);
    EXPECT_EQ(0.4f, records[3]);
    EXPECT_EQ(0.25f, records[4]);
    EXPECT_EQ(77 * 0.003921569f, records[5]);
}

TEST_F(SelectiveAdjustmentPixelsTest, LocalWhiteBalanceSums)
{
    CDevelopParams p(false);
    Add(p, 0.0f, 0.0f, 30, 0);
    Add(p, 0.0f, 0.0f, 0, 0);  // neither temperature nor tint: skipped
    CSelectiveAdjustment& t = Add(p, 0.0f, 0.0f, 0, -20);
    t.TargetingMask = Grey(4, 4, 51);
    CLockedDIBArray list;
    CollectTuningMasks(&p, &list);
    ASSERT_EQ(3, list.count);
    const LockedMaskList targeting = LockAdjustmentTargetingMasks(p.Tuning.Entries);
    const double table[9] = {1.5, 0.9, 0.7, 3.0, 3.0, 3.0, 0.8, 1.2, 1.4};
    const uint8_t row0[1] = {102}, row1[1] = {255}, row2[1] = {255};
    const LocalMaskRow rows[3] = {{row0, 1}, {row1, 1}, {row2, 1}};
    double r = 1.0, g = 1.0, b = 1.0;
    AccumulateLocalWhiteBalance(list, p.Tuning.Entries, targeting, table, r, g, b, rows, 0, 3);
    const float w0 = 102 * 0.003921569f;
    const float w2 = 255 * 0.003921569f * 51 * 0.003921569f;
    EXPECT_EQ(1.0 + (1.5 - 1.0) * w0 + (0.8 - 1.0) * w2, r);
    EXPECT_EQ(1.0 + (0.9 - 1.0) * w0 + (1.2 - 1.0) * w2, g);
    EXPECT_EQ(1.0 + (0.7 - 1.0) * w0 + (1.4 - 1.0) * w2, b);
}

}  // namespace
