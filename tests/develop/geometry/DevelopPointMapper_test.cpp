// The point mapper: the stage sizes and each step of a point's way, against values worked out
// here from the written rules; the lens modifier's calls through the recording stand-in library.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imaging/develop/geometry/DevelopPointMapper.h"
#include "imaging/develop/geometry/GeometryCorners.h"
#include "imaging/develop/geometry/LensFunBinding.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "develop/support/LensWrapperTestSupport.h"

namespace {

POINT Map(CDevelopPointMapper& mapper, LONG x, LONG y)
{
    POINT out{-12345, -12345};
    mapper.MapPoints(POINT{x, y}, out);
    return out;
}

void ExpectSize(SIZE s, LONG w, LONG h)
{
    EXPECT_EQ(s.cx, w);
    EXPECT_EQ(s.cy, h);
}

void ExpectPoint(POINT p, LONG x, LONG y)
{
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
}

// The radial model of the distortion correction applied to a point, as its filter documents it:
// centre (w / 2, h / 2) in whole pixels, radius over the diagonal, r' = (k rn^2 + 1) rn D, times
// the scale, + 0.5 truncated.
POINT RadialForward(SIZE size, int amount, int model, int scale, POINT p)
{
    const double k = model == 0 ? amount * 0.01 : -amount * 0.01;
    const double cx = size.cx / 2, cy = size.cy / 2;
    const double D = std::sqrt(double(size.cx) * size.cx + double(size.cy) * size.cy);
    const double dx = p.x - cx, dy = p.y - cy;
    const double rn = std::sqrt(dx * dx + dy * dy) / D;
    const double rd = (k * rn * rn + 1.0) * rn * D;
    const double th = std::atan2(dy, dx);
    return POINT{static_cast<LONG>(std::cos(th) * rd * scale * 0.01 + cx + 0.5),
                 static_cast<LONG>(std::sin(th) * rd * scale * 0.01 + cy + 0.5)};
}

class DevelopPointMapperTest : public ::testing::Test {
protected:
    void TearDown() override { ResetLensFunBindingForTesting(nullptr); }
    CDevelopParams params{false};
};

TEST_F(DevelopPointMapperTest, AnExtraQuarterTurnSwapsTheFrameAndTurnsThePoint)
{
    CDevelopPointMapper m(&params, SIZE{400, 300}, 90, 0, 0, nullptr);
    m.PrepareGeometry();
    ExpectSize(m.m_SizeBeforeQuarterTurn, 400, 300);
    ExpectSize(m.m_SizeAfterQuarterTurn, 300, 400);
    ExpectSize(m.m_PerspectiveFrame, 300, 400);
    ExpectSize(m.m_FinalSize, 300, 400);
    // 90 degrees: (x, y) -> (h - 1 - y, x).
    ExpectPoint(Map(m, 10, 20), 299 - 20, 10);
}

TEST_F(DevelopPointMapperTest, TheTurnsAddUpUnreducedForThePointAndReducedForTheSize)
{
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = -1;
    CDevelopPointMapper m(&params, SIZE{400, 300}, -90, 0, 0, nullptr);
    m.PrepareGeometry();
    // (-180 + 360) mod 360 = 180: no swap.
    ExpectSize(m.m_SizeAfterQuarterTurn, 400, 300);
    // -180 turns as 180: (x, y) -> (w - 1 - x, h - 1 - y).
    ExpectPoint(Map(m, 10, 20), 389, 279);
}

TEST_F(DevelopPointMapperTest, OtherRotate90ValuesAndAnInactiveGroupGiveNoTurn)
{
    for (int value : {3, -2, 0}) {
        params.Rotation->Active = 1;
        params.Rotation->Rotate90 = value;
        CDevelopPointMapper m(&params, SIZE{400, 300}, 0, 0, 0, nullptr);
        m.PrepareGeometry();
        ExpectSize(m.m_SizeAfterQuarterTurn, 400, 300);
        ExpectPoint(Map(m, 10, 20), 10, 20);
    }
    params.Rotation->Active = 0;
    params.Rotation->Rotate90 = 1;
    CDevelopPointMapper m(&params, SIZE{400, 300}, 0, 0, 0, nullptr);
    m.PrepareGeometry();
    ExpectPoint(Map(m, 10, 20), 10, 20);
}

TEST_F(DevelopPointMapperTest, TheCropShiftsByItsRoundedOriginAndSetsTheFinalSize)
{
    params.Crop->Active = 1;
    params.Crop->Left = 0.1;
    params.Crop->Top = 0.2;
    params.Crop->Right = 0.9;
    params.Crop->Bottom = 0.8;
    CDevelopPointMapper m(&params, SIZE{1000, 500}, 0, 0, 0, nullptr);
    m.PrepareGeometry();
    ExpectSize(m.m_SizeBeforeCrop, 1000, 500);
    ExpectSize(m.m_FinalSize, 800, 300);
    ExpectPoint(Map(m, 500, 250), 400, 150);

    // Crop-off clears the crop; an override sets its box.
    CDevelopPointMapper off(&params, SIZE{1000, 500}, 0, 0, 1, nullptr);
    off.PrepareGeometry();
    ExpectSize(off.m_FinalSize, 1000, 500);
    ExpectPoint(Map(off, 500, 250), 500, 250);
    CDevelopCropParams override;
    override.Active = 1;
    override.Left = 0.5;
    override.Top = 0.0;
    override.Right = 1.0;
    override.Bottom = 0.5;
    CDevelopPointMapper overridden(&params, SIZE{1000, 500}, 0, 0, 1, &override);
    overridden.PrepareGeometry();
    ExpectSize(overridden.m_FinalSize, 500, 250);
    ExpectPoint(Map(overridden, 600, 100), 100, 100);
}

TEST_F(DevelopPointMapperTest, TheMirrorTakesXToWidthMinusOneMinusX)
{
    CDevelopPointMapper m(nullptr, SIZE{400, 300}, 0, 1, 0, nullptr);
    m.PrepareGeometry();
    ExpectPoint(Map(m, 0, 7), 399, 7);
    ExpectPoint(Map(m, 399, 7), 0, 7);
}

// Straightening alone: the bounding box of the turned frame, and the centre of the frame goes to
// the centre of the box.
TEST_F(DevelopPointMapperTest, StraighteningTurnsAboutTheWholePixelCentres)
{
    params.Rotation->Active = 1;
    params.Rotation->StraightenAngle = 10.0;
    CDevelopPointMapper m(&params, SIZE{400, 300}, 0, 0, 0, nullptr);
    m.PrepareGeometry();
    const double c = std::cos(10.0 * 0.017453292519943295), s = std::sin(10.0 * 0.017453292519943295);
    const LONG bw = static_cast<LONG>(c * 400 + s * 300), bh = static_cast<LONG>(c * 300 + s * 400);
    ExpectSize(m.m_SizeBeforeStraighten, 400, 300);
    ExpectSize(m.m_SizeAfterStraighten, bw, bh);
    ExpectSize(m.m_FinalSize, bw, bh);
    ExpectPoint(Map(m, 200, 150), (bw + 1) / 2, (bh + 1) / 2);
    // A corner: angle 10 turns by theta = 350 degrees.
    const double t = 350.0 * 0.017453292519943295;
    const double dx = 0 - 200, dy = 0 - 150;
    ExpectPoint(Map(m, 0, 0), static_cast<LONG>(dy * std::sin(t) + dx * std::cos(t) + (bw + 1) / 2 + 0.5),
                static_cast<LONG>(dy * std::cos(t) - dx * std::sin(t) + (bh + 1) / 2 + 0.5));
}

TEST_F(DevelopPointMapperTest, RotatePointTakesNegativeAnglesAsTheirMagnitude)
{
    POINT p{10, 40};
    CDevelopPointMapper::RotatePoint(p, SIZE{101, 61}, SIZE{121, 81}, -30.0);
    const double t = 30.0 * 0.017453292519943295;
    const double dx = 10 - 51, dy = 40 - 31;
    EXPECT_EQ(p.x, static_cast<LONG>(dy * std::sin(t) + dx * std::cos(t) + 61 + 0.5));
    EXPECT_EQ(p.y, static_cast<LONG>(dy * std::cos(t) - dx * std::sin(t) + 41 + 0.5));
}

// With perspective the straightening is part of the corners: the frame's top-left corner lands
// on the first corner, with no turn of its own after it.
TEST_F(DevelopPointMapperTest, StraighteningWithPerspectiveHasNoStepOfItsOwn)
{
    params.Rotation->Active = 1;
    params.Rotation->StraightenAngle = 4.0;
    params.Perspective->Active = 1;
    params.Perspective->Vertical = 12;
    CDevelopPointMapper m(&params, SIZE{400, 300}, 0, 0, 0, nullptr);
    m.PrepareGeometry();
    POINT corners[4];
    SIZE out;
    TransformImageCorners(SIZE{400, 300}, params, corners, out);
    ExpectSize(m.m_SizeAfterPerspective, out.cx, out.cy);
    ExpectSize(m.m_SizeBeforeStraighten, out.cx, out.cy);
    ExpectSize(m.m_SizeAfterStraighten, out.cx, out.cy);
    ExpectSize(m.m_FinalSize, out.cx, out.cy);
    ExpectPoint(Map(m, 0, 0), corners[0].x, corners[0].y);
    ExpectPoint(Map(m, 400, 300), corners[2].x, corners[2].y);
}

TEST_F(DevelopPointMapperTest, TheLensScaleFollowsTheCorrectionsSignAndTheLegacyRule)
{
    const SIZE frame{600, 400};
    const POINT p{550, 50};
    struct Case {
        int n, legacy, model, scale;
    };
    const double rd = 400 * 0.5 / std::sqrt(600.0 * 600 + 400 * 400);
    // Cardano's root of k r^3 + r = rd for k = 0.2: the one real root.
    const double k = 0.2, a = rd / k, pp = 1.0 / k;
    const double disc = std::sqrt(a * a / 4 + pp * pp * pp / 27);
    const double root = std::cbrt(a / 2 + disc) + std::cbrt(a / 2 - disc);
    const Case cases[] = {
        {-30, 0, 1, 103},
        {-55, 0, 1, 105},
        {28, 1, 0, 98},
        {20, 0, 0, static_cast<int>(root * 100 / rd)},
    };
    for (const Case& c : cases) {
        params.LensDistortion->Active = 1;
        params.LensDistortion->nCorrection = c.n;
        params.LensDistortion->bLegacyScaleCalculation = c.legacy;
        CDevelopPointMapper m(&params, frame, 0, 0, 0, nullptr);
        m.PrepareGeometry();
        const POINT want = RadialForward(frame, std::abs(c.n), c.model, c.scale, p);
        SCOPED_TRACE(c.n);
        ExpectPoint(Map(m, p.x, p.y), want.x, want.y);
    }
}

// The profile's modifier maps corrected to source positions; the mapper inverts it, so a source
// point lands where the corrected image shows it. poly3 t0 = 0.05 on 2001 x 1001 takes the
// corrected (1800, 500) to the source (1862.1955, 500).
TEST_F(DevelopPointMapperTest, TheLensProfileMovesASourcePointToWhereTheCorrectionShowsIt)
{
    ResetLensFunBindingForTesting(nullptr);
    params.LensDistortion->Active = 1;
    params.LensDistortion->bIsAutoCorrectionEnabled = 1;
    *params.LensDistortion->AutoLensCorrectionParams = lenstest::Profile(1, 0.05);
    CDevelopPointMapper m(&params, SIZE{2001, 1001}, 0, 0, 0, nullptr);
    m.PrepareGeometry();
    ExpectPoint(Map(m, 1862, 500), 1800, 500);
    ExpectPoint(Map(m, 1000, 500), 1000, 500);
    // The pixel's row moves too: (1862, 900) comes from a point nearer the centre on both axes.
    const POINT q = Map(m, 1862, 900);
    EXPECT_LT(q.x, 1862);
    EXPECT_LT(q.y, 900);
    EXPECT_GT(q.y, 500);
}

// The modifier is made once and kept while it matches; one that refuses its size is dropped, so
// points go without the lens profile and the next point asks for a new one.
TEST_F(DevelopPointMapperTest, TheModifierIsKeptWhileItMatchesAndDroppedWhenItRefuses)
{
    ResetLensFunBindingForTesting(lenstest::FixtureFolder(L"recording").c_str());
    ASSERT_NE(GetLensFunBinding()->create, nullptr);
    lenstest::ClearRecordedCalls();
    params.LensDistortion->Active = 1;
    params.LensDistortion->bIsAutoCorrectionEnabled = 1;
    *params.LensDistortion->AutoLensCorrectionParams = lenstest::Profile(1, 0.05);
    {
        CDevelopPointMapper m(&params, SIZE{300, 200}, 0, 0, 0, nullptr);
        m.PrepareGeometry();
        Map(m, 10, 10);
        Map(m, 20, 20);
    }
    EXPECT_EQ(lenstest::RecordedCalls(),
              "Create notca\nInitialize 200 300\nHasChannelOutput\nMatches 200 300\nHasChannelOutput\nDeleteThis 1\n");

    lenstest::ClearRecordedCalls();
    params.LensDistortion->AutoLensCorrectionParams->m_strLensModel = L"refuse";
    {
        CDevelopPointMapper m(&params, SIZE{300, 200}, 0, 0, 0, nullptr);
        m.PrepareGeometry();
        ExpectPoint(Map(m, 10, 10), 10, 10);
        Map(m, 20, 20);
    }
    EXPECT_EQ(lenstest::RecordedCalls(),
              "Create notca\nInitialize 200 300\nDeleteThis 1\nCreate notca\nInitialize 200 300\nDeleteThis 1\n");
}

TEST_F(DevelopPointMapperTest, WithoutTheLibraryTheLensStepUsesTheRadialModelAlone)
{
    lenstest::ScopedFolder empty;
    ResetLensFunBindingForTesting(empty.Path().c_str());
    params.LensDistortion->Active = 1;
    params.LensDistortion->bIsAutoCorrectionEnabled = 1;
    params.LensDistortion->nCorrection = -20;
    CDevelopPointMapper m(&params, SIZE{600, 400}, 0, 0, 0, nullptr);
    m.PrepareGeometry();
    const POINT want = RadialForward(SIZE{600, 400}, 20, 1, 102, POINT{30, 370});
    ExpectPoint(Map(m, 30, 370), want.x, want.y);
}

// All steps in their order: quarter turn, perspective, crop.
TEST_F(DevelopPointMapperTest, StepsRunInTheGeometrysOrder)
{
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = 1;
    params.Perspective->Active = 1;
    params.Perspective->TrapezoidV = 5;
    params.Crop->Active = 1;
    params.Crop->Left = 0.25;
    params.Crop->Top = 0.0;
    params.Crop->Right = 1.0;
    params.Crop->Bottom = 1.0;
    CDevelopPointMapper m(&params, SIZE{400, 300}, 0, 0, 0, nullptr);
    m.PrepareGeometry();
    POINT corners[4];
    SIZE out;
    TransformImageCorners(SIZE{300, 400}, params, corners, out);
    ExpectSize(m.m_PerspectiveFrame, 300, 400);
    ExpectSize(m.m_SizeBeforeCrop, out.cx, out.cy);
    // The source's bottom-left pixel (0, 299) turns to (0, 0), the turned frame's first corner,
    // which the perspective takes to corners[0]; the crop then moves it left.
    const POINT p = Map(m, 0, 299);
    EXPECT_EQ(p.x, corners[0].x - static_cast<LONG>(out.cx * 0.25 + 0.5));
    EXPECT_EQ(p.y, corners[0].y);
}

}  // namespace
