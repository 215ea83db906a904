// The drivers of modes 1 to 4 on RAW input: demosaiced camera values of 16 bits a channel with a
// camera description, developed to 8 bits. Each mode shows the pixels that the full develop
// (mode 0) gives for the same part of the picture: mode 1 and mode 4's view on the display image,
// mode 2's regions (without geometry from the caller's image, with it from the full-resolution
// image, the DNG warp read through its source rectangle), mode 3 with its tone before an exact
// quarter turn.
#include <gtest/gtest.h>

#include "develop/support/RawToneReplay.h"
#include "develop/support/RegionExpectations.h"
#include "imaging/develop/geometry/GeometryFit.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

namespace {

class DriverRawInputTest : public RawToneFixture {
protected:
    void SetUp() override
    {
        RawToneFixture::SetUp();
        // Smooth camera values below the white level with a fine checker on top.
        source = Make(96, 72, 64);
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 96; ++x) {
                const int t = (x + y) % 2 * 300;
                const uint16_t g = static_cast<uint16_t>(1000 + 60 * x + 100 * y + t);
                PutRGBA64(source, x, y, static_cast<uint16_t>(1500 + 120 * x + 30 * y + t), g,
                          static_cast<uint16_t>(3000 + 40 * x + 80 * y + t), g);
            }
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.3;
    }
    // A RAW input of the mode: the camera of the RAW tone tests, 8 bits out.
    DevelopInput RawInput(int32_t mode) const
    {
        CDevelopProcessor scratch;
        SetUpRaw(scratch);
        DevelopInput input = scratch.m_Input;
        input.Mode = mode;
        input.EightBitsPerChannel = 1;
        input.RawInfo.m_RenderParams.m_WarpParams = warp;
        return input;
    }
    CDIBPtr Run(const DevelopInput& input)
    {
        CDevelopProcessor processor;
        processor.SetInput(input);
        CDIBPtr s = input.Mode == 1 || input.Mode == 4 ? input.DisplayImage : source;
        return processor.RunBasic(s, &params);
    }
    CDIBPtr FullDevelop() { return Run(RawInput(0)); }
    // Mode 2 with a display image of the developed frame's size.
    CDIBPtr Region(RECT region)
    {
        DevelopInput input = RawInput(2);
        input.FullImage = source;
        const SIZE d = GetGeometryOutputSize(SIZE{96, 72}, params, input);
        input.DisplayImage = Make(static_cast<uint32_t>(d.cx), static_cast<uint32_t>(d.cy), 64);
        input.RegionRect = region;
        return Run(input);
    }
    void ExpectRegionsAsFull()
    {
        const CDIBPtr full = FullDevelop();
        ASSERT_FALSE(full.IsNull());
        const SIZE d = full->GetSize();
        for (const RECT& r : {RECT{0, 0, 40, 30}, RECT{d.cx / 2 - 20, d.cy / 2 - 15, d.cx / 2 + 20, d.cy / 2 + 15},
                              RECT{d.cx - 40, d.cy - 30, d.cx, d.cy}}) {
            SCOPED_TRACE(::testing::Message() << "region " << r.left << "," << r.top);
            const CDIBPtr part = Region(r);
            ASSERT_FALSE(part.IsNull());
            const CDIBPtr expected = Cut(full, r);
            ASSERT_FALSE(expected.IsNull());
            EXPECT_LE(MaxDifference(part, expected, 3), 1);
        }
    }
    CDIBPtr source;
    dng_warp_params_rectilinear warp;
    CDevelopParams params{false};
};

}  // namespace

TEST_F(DriverRawInputTest, ToneOnlyDevelopsTheDisplayImageAsTheFullDevelop)
{
    const CDIBPtr full = FullDevelop();
    ASSERT_FALSE(full.IsNull());
    DevelopInput input = RawInput(1);
    input.DisplayImage = source;
    const CDIBPtr result = Run(input);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetBitCount(), full->GetBitCount());
    EXPECT_LE(MaxDifference(result, full, 0), 1);
    // A part of the display image: that part of the full develop.
    input.RegionRect = RECT{12, 9, 60, 50};
    const CDIBPtr part = Run(input);
    ASSERT_FALSE(part.IsNull());
    EXPECT_LE(MaxDifference(part, Cut(full, input.RegionRect), 0), 1);
}

TEST_F(DriverRawInputTest, RegionRendersShowTheFullDevelopsPixels)
{
    const RegionGeometryCase cases[] = {
        {"no geometry", 0, 0, 0, 0, 0.0, false},
        {"quarter turn with crop", 1, 0, 0, 0, 0.0, true},
        {"straighten with crop", 0, 0, 0, 0, 4.0, true},
        {"perspective", 0, 10, -12, 0, 0.0, false},
    };
    for (const RegionGeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetRegionGeometry(params, c);
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.3;
        ExpectRegionsAsFull();
    }
}

TEST_F(DriverRawInputTest, RegionRendersReadTheDngWarpsSourceRectangle)
{
    // A radial warp of plane 0: mode 0 warps the whole image, mode 2 (whose region geometry is a
    // crop, then a straightening as well) only the source rectangle that the region needs.
    warp.m_adRadial[0][1] = 0.02;
    ASSERT_FALSE(warp.IsNOPAll());
    SetCropBox(params, 0.1, 0.1, 0.9, 0.85);
    ExpectRegionsAsFull();
    params.Rotation->Active = 1;
    params.Rotation->StraightenAngle = -3.0;
    ExpectRegionsAsFull();
}

TEST_F(DriverRawInputTest, PreGeometryCachedTonesBeforeAnExactTurn)
{
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = 1;
    const CDIBPtr full = FullDevelop();
    ASSERT_FALSE(full.IsNull());
    ASSERT_EQ(full->GetWidth(), 72);
    DevelopInput input = RawInput(3);
    input.FullImage = source;
    const CDIBPtr result = Run(input);
    ASSERT_FALSE(result.IsNull());
    EXPECT_LE(MaxDifference(result, full, 0), 1);
}

TEST_F(DriverRawInputTest, ClonePreviewDevelopsTheViewAsTheFullDevelop)
{
    const CDIBPtr full = FullDevelop();
    ASSERT_FALSE(full.IsNull());
    DevelopInput input = RawInput(4);
    input.DisplayImage = source;
    input.RegionRect = RECT{10, 8, 70, 50};
    const CDIBPtr result = Run(input);
    ASSERT_FALSE(result.IsNull());
    EXPECT_LE(MaxDifference(result, Cut(full, input.RegionRect), 0), 1);
}
