// Which adjustments keep, lose or transform their masks before the tone stages, by group state,
// adjustment switches and the kind of run.
#include <gtest/gtest.h>

#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

namespace {

class MasksStageTest : public DevelopBitmapTest {
protected:
    void Add(CDevelopParams& p, int32_t enabled, int32_t active, bool withMask)
    {
        CSelectiveAdjustment a;
        if (withMask)
            a.Mask = Make(6, 4, 8);
        a.Enabled = enabled;
        a.Active = active;
        a.Exposure = 0.5;
        p.Tuning.Active = 1;
        p.Tuning.Entries.push_back(a);
    }
};

TEST_F(MasksStageTest, AGroupWithoutAnAdjustmentInUseLosesEveryMask)
{
    CDevelopParams p(true);
    Add(p, 1, 0, true);
    Add(p, 0, 1, true);
    DevelopInput input;
    TransformSelectiveAdjustmentMasks(p.Tuning, p, input, 1);
    for (const CSelectiveAdjustment& a : p.Tuning.Entries)
        EXPECT_TRUE(a.Mask.IsNull());
}

TEST_F(MasksStageTest, TheMaskFrameStateDecidesByTheKindOfRun)
{
    struct Case {
        int32_t state, isRaw;
        bool transforms;
    } cases[] = {{0, 1, true}, {1, 1, true}, {2, 1, false}, {0, 0, true}, {1, 0, false}};
    for (const Case& c : cases) {
        CDevelopParams p(true);
        Add(p, 1, 1, true);   // in use
        Add(p, 1, 0, true);   // enabled, not active: loses its mask when the group is transformed
        Add(p, 1, 1, false);  // active without a mask
        p.Tuning.RotationPending = c.state;
        CDIBPtr kept = p.Tuning.Entries[1].Mask;
        DevelopInput input;
        TransformSelectiveAdjustmentMasks(p.Tuning, p, input, c.isRaw);
        EXPECT_EQ(c.transforms, p.Tuning.Entries[1].Mask.IsNull()) << c.state << " " << c.isRaw;
        if (!c.transforms) {
            EXPECT_EQ(kept.GetSafe(), p.Tuning.Entries[1].Mask.GetSafe());
        }
        EXPECT_TRUE(p.Tuning.Entries[2].Mask.IsNull());
    }
}

TEST_F(MasksStageTest, AnAdjustmentInUseTakesTheGeometryResult)
{
    CDevelopParams p(true);
    Add(p, 1, 1, true);
    CSelectiveAdjustment& a = p.Tuning.Entries[0];
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            PutByte(a.Mask, x, y, static_cast<uint8_t>(10 * x + y));
    a.TargetingMask = Make(6, 4, 8);
    PutByte(a.TargetingMask, 2, 2, 99);
    CDIBPtr before = a.Mask;
    CDIBPtr targetingBefore = a.TargetingMask;
    DevelopInput input;
    // What the geometry stage makes of a mask without any geometry setting.
    CDevelopProcessor probe;
    probe.SetInput(input);
    CDIBPtr probeSource = before;
    CDIBPtr copy = probe.ApplyGeometryStage(probeSource, p, 0, 1, 1, 0, 0, 1);
    TransformSelectiveAdjustmentMasks(p.Tuning, p, input, 1);
    ASSERT_FALSE(copy.IsNull());
    // A new bitmap with the same pixels, never the caller's own.
    ASSERT_FALSE(a.Mask.IsNull());
    EXPECT_NE(before.GetSafe(), a.Mask.GetSafe());
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(10 * x + y, RowOf(a.Mask, y)[x]);
    ASSERT_FALSE(a.TargetingMask.IsNull());
    EXPECT_NE(targetingBefore.GetSafe(), a.TargetingMask.GetSafe());
    EXPECT_EQ(99, RowOf(a.TargetingMask, 2)[2]);
}

}  // namespace
