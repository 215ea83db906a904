// The size questions of the develop geometry: the developed size of a source and the shrinking
// that makes it fit a box, against sizes worked out here.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/develop/geometry/GeometryFit.h"
#include "imaging/develop/pipeline/DevelopRunInput.h"
#include "imaging/develop/settings/DevelopParams.h"

namespace {

void ExpectSize(SIZE s, LONG w, LONG h)
{
    EXPECT_EQ(s.cx, w);
    EXPECT_EQ(s.cy, h);
}

// The bounding box of a w x h rectangle turned by a small positive angle.
SIZE TurnedBox(SIZE s, double degrees)
{
    const double t = degrees * 0.017453292519943295, c = std::cos(t), si = std::sin(t);
    return SIZE{static_cast<LONG>(c * s.cx + si * s.cy), static_cast<LONG>(c * s.cy + si * s.cx)};
}

class GeometryFitTest : public ::testing::Test {
protected:
    CDevelopParams params{false};
    DevelopInput input;
};

TEST_F(GeometryFitTest, QuarterTurnThenCrop)
{
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = 1;
    params.Crop->Active = 1;
    params.Crop->Left = 0.1;
    params.Crop->Top = 0.1;
    params.Crop->Right = 0.9;
    params.Crop->Bottom = 0.9;
    ExpectSize(GetGeometryOutputSize(SIZE{3000, 2000}, params, input), 1600, 2400);
}

TEST_F(GeometryFitTest, ARawTurnCancelsTheSettingsTurn)
{
    input.IsRaw = 1;
    input.RawInfo.m_nRawRotation = 90;
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = -1;
    ExpectSize(GetGeometryOutputSize(SIZE{3000, 2000}, params, input), 3000, 2000);
    // Without the settings' turn the RAW turn swaps.
    params.Rotation->Rotate90 = 0;
    ExpectSize(GetGeometryOutputSize(SIZE{3000, 2000}, params, input), 2000, 3000);
    // A RAW rotation of a source that is not RAW counts for nothing.
    input.IsRaw = 0;
    ExpectSize(GetGeometryOutputSize(SIZE{3000, 2000}, params, input), 3000, 2000);
}

TEST_F(GeometryFitTest, WithoutGeometryTheFitIsTheBoxItself)
{
    ExpectSize(GetGeometryOutputSize(SIZE{4000, 3000}, params, input), 4000, 3000);
    ExpectSize(FitSourceSizeToGeometry(SIZE{500, 900}, SIZE{4000, 3000}, params, input), 500, 900);
    ExpectSize(FitSourceSizeToGeometry(SIZE{5000, 9000}, SIZE{4000, 3000}, params, input), 5000, 9000);
}

TEST_F(GeometryFitTest, ASourceThatFitsUntransformedIsReturnedAsItIs)
{
    params.Rotation->Active = 1;
    params.Rotation->StraightenAngle = 30.0;  // 800 x 600 turned is larger than 1000 x 1000
    ExpectSize(FitSourceSizeToGeometry(SIZE{1000, 1000}, SIZE{800, 600}, params, input), 800, 600);
}

// 4000 x 3000 straightened by 5 degrees into 1000 x 1000: the answer is one percent step above
// the first candidate whose turned box fits.
TEST_F(GeometryFitTest, TheFitIsOneStepLargerThanTheFirstFittingCandidate)
{
    params.Rotation->Active = 1;
    params.Rotation->StraightenAngle = 5.0;
    const SIZE box{1000, 1000};
    SIZE expected{0, 0}, previous{4000, 3000};
    for (int k = 2; k <= 99; ++k) {
        const SIZE c{4000 * (101 - k) / 100, 3000 * (101 - k) / 100};
        const SIZE t = TurnedBox(c, 5.0);
        if (t.cx <= box.cx && t.cy <= box.cy) {
            expected = previous;
            break;
        }
        previous = c;
    }
    ASSERT_GT(expected.cx, 0);
    const SIZE fitted = FitSourceSizeToGeometry(box, SIZE{4000, 3000}, params, input);
    ExpectSize(fitted, expected.cx, expected.cy);
    const SIZE developed = GetGeometryOutputSize(fitted, params, input);
    EXPECT_TRUE(developed.cx > 1000 || developed.cy > 1000) << "the answer's developed size does not fit";
}

TEST_F(GeometryFitTest, ASourceWhoseDevelopedSizeFitsAtOnceIsItsOwnAnswer)
{
    // A crop to a quarter makes 1200 x 900 fit 400 x 400 at full size.
    params.Crop->Active = 1;
    params.Crop->Right = 0.25;
    params.Crop->Bottom = 0.25;
    ExpectSize(FitSourceSizeToGeometry(SIZE{400, 400}, SIZE{1200, 900}, params, input), 1200, 900);
}

TEST_F(GeometryFitTest, WhenNothingFitsTheAnswerIsThreePercent)
{
    params.Rotation->Active = 1;
    params.Rotation->StraightenAngle = 5.0;
    ExpectSize(FitSourceSizeToGeometry(SIZE{10, 10}, SIZE{4000, 3000}, params, input), 120, 90);
}

}  // namespace
