// The geometry stage: which steps run for which settings, in which order and with which records,
// checked against the step filters run here by themselves on the same bitmap; the in-place rule,
// the lens cache, and the lens modifier's calls through the recording stand-in library.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/DIBUtils.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/LensWrapperTestSupport.h"
#include "imaging/develop/geometry/GeometryCorners.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/filters/geometry/FreeAngleRotate.h"
#include "imaging/filters/geometry/PerspectiveCorrection.h"

namespace {

int Cancel(void*, int, int)
{
    return 0;
}

class GeometryStageTest : public DevelopBitmapTest {
protected:
    void TearDown() override
    {
        ResetLensFunBindingForTesting(nullptr);
        DevelopBitmapTest::TearDown();
    }
    CDIBPtr Source(int w = 64, int h = 48, uint16_t bits = 24)
    {
        CDIBPtr dib = Make(w, h, bits);
        FillPattern(dib, static_cast<uint8_t>(w + h));
        return dib;
    }
    CDIBPtr Run(CDIBPtr source, int inPlace = 0, int skipVignette = 0, int geometryOnly = 0, int ignoreRaw = 0,
                int cloneHeal = 0, int forceFast = 0)
    {
        return processor.ApplyGeometryStage(source, params, inPlace, skipVignette, geometryOnly, ignoreRaw, cloneHeal,
                                            forceFast);
    }
    CDIBPtr Rotated(const CDIBPtr& source, double angle, const RECT* output = nullptr)
    {
        CFreeAngleRotateParams r;
        r.m_dAngle = angle;
        if (output != nullptr) {
            r.m_bUseOutputRect = 1;
            r.m_rcOutput = *output;
        }
        CFreeAngleRotate filter;
        CDIBPtr s = source;
        return filter.RunInStrips(s, &r);
    }
    CDIBPtr Cropped(const CDIBPtr& source, RECT rect)
    {
        CCropParams c;
        c.m_rcCrop = rect;
        CCrop filter;
        CDIBPtr s = source;
        return filter.RunInStrips(s, &c);
    }
    void SetCrop(double l, double t, double r, double b)
    {
        params.Crop->Active = 1;
        params.Crop->Left = l;
        params.Crop->Top = t;
        params.Crop->Right = r;
        params.Crop->Bottom = b;
    }
    CDevelopProcessor processor;
    CDevelopParams params{false};
};

TEST_F(GeometryStageTest, TheProcessorOwnsTheVignetteAndWarpFilters)
{
    EXPECT_EQ(processor.m_DNGLensCorrection.m_vSupportedFormats, (std::vector<int32_t>{40, 48}));
    EXPECT_EQ(processor.m_DNGLensCorrection.m_nAlphaMode, 1);
    EXPECT_EQ(processor.m_VignetteCorrection.m_vSupportedFormats, (std::vector<int32_t>{40, 48}));
}

TEST_F(GeometryStageTest, NothingToDoGivesACopyUnlessInPlace)
{
    CDIBPtr source = Source();
    CDIBPtr handle = source;
    CDIBPtr out = Run(handle);
    ASSERT_FALSE(out.IsNull());
    EXPECT_NE(out.GetSafe(), source.GetSafe());
    EXPECT_EQ(handle.GetSafe(), source.GetSafe()) << "the caller's handle stays";
    EXPECT_EQ(PixelBytes(out), PixelBytes(source));
    // Rotation on with an angle of 0, perspective values without Perspective.Active, a crop of the
    // whole box and a Rotate90 that is no quarter turn: none of them runs.
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = 3;
    params.Perspective->Vertical = 20;
    SetCrop(0, 0, 1, 1);
    out = Run(source);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), PixelBytes(source));
    EXPECT_TRUE(Run(CDIBPtr()).IsNull());
}

TEST_F(GeometryStageTest, InPlaceTheCallersHandleFollowsTheResult)
{
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = 1;
    CDIBPtr source = Source(40, 30);
    CDIBPtr handle = source;
    CDIBPtr out = processor.ApplyGeometryStage(handle, params, 1, 0, 0, 0, 0, 0);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(handle.GetSafe(), out.GetSafe());
    EXPECT_EQ(out->GetWidth(), 30);
    // In place with nothing to do, the result is the source itself.
    params.Rotation->Active = 0;
    CDIBPtr again = source;
    EXPECT_EQ(processor.ApplyGeometryStage(again, params, 1, 0, 0, 0, 0, 0).GetSafe(), source.GetSafe());
    // A failing step empties the caller's handle too.
    SetCrop(0.6, 0, 0.4, 1);
    CDIBPtr failing = Source(40, 30);
    EXPECT_TRUE(processor.ApplyGeometryStage(failing, params, 1, 0, 0, 0, 0, 0).IsNull());
    EXPECT_TRUE(failing.IsNull());
}

TEST_F(GeometryStageTest, QuarterTurnsAddTheRawTurnAndTheFlipReversesRows)
{
    CDIBPtr source = Source(40, 30);
    processor.m_Input.IsRaw = 1;
    processor.m_Input.RawInfo.m_nRawRotation = 90;
    params.Rotation->Active = 1;
    params.Rotation->Rotate90 = -1;
    CDIBPtr out = Run(source);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), PixelBytes(source)) << "90 - 90: no turn";

    params.Rotation->Rotate90 = 2;
    out = Run(source);
    EXPECT_EQ(PixelBytes(out), PixelBytes(RotateDIB(source, 270, nullptr, nullptr, 0, 1)));
    // Ignoring the RAW orientation leaves the settings' turn alone.
    out = Run(source, 0, 0, 0, 1);
    EXPECT_EQ(PixelBytes(out), PixelBytes(RotateDIB(source, 180, nullptr, nullptr, 0, 1)));

    params.Rotation->Active = 0;
    processor.m_Input.RawInfo.m_nRawRotation = 0;
    processor.m_Input.RawInfo.m_bRawFlip = 1;
    out = Run(source);
    EXPECT_EQ(PixelBytes(out), PixelBytes(FlipDIB(source, nullptr, nullptr, 0, 1)));
    // Not RAW: no flip.
    processor.m_Input.IsRaw = 0;
    EXPECT_EQ(PixelBytes(Run(source)), PixelBytes(source));
}

TEST_F(GeometryStageTest, ANegativeStraightenAngleTurnsBy360MinusItsMagnitude)
{
    CDIBPtr source = Source(60, 40);
    params.Rotation->Active = 1;
    params.Rotation->StraightenAngle = -5.0;
    CDIBPtr out = Run(source);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), PixelBytes(Rotated(source, 355.0)));
}

// The crop of a straightening is done by the rotation, in the rotated frame.
TEST_F(GeometryStageTest, AStraighteningsCropIsTheRotationsOutputRectangle)
{
    CDIBPtr source = Source(60, 40);
    params.Rotation->Active = 1;
    params.Rotation->StraightenAngle = 7.0;
    SetCrop(0.1, 0.2, 0.8, 0.9);
    const SIZE box = GetRotatedBoundingSize(SIZE{60, 40}, 7.0);
    const RECT rect{static_cast<LONG>(0.1 * box.cx + 0.5), static_cast<LONG>(0.2 * box.cy + 0.5),
                    static_cast<LONG>(0.1 * box.cx + 0.5) + static_cast<LONG>(0.7 * box.cx + 0.5),
                    static_cast<LONG>(0.2 * box.cy + 0.5) + static_cast<LONG>((0.9 - 0.2) * box.cy + 0.5)};
    CDIBPtr out = Run(source);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), PixelBytes(Rotated(source, 7.0, &rect)));
}

// Perspective with straightening is one warp onto the corner model's quadrilateral, and its crop
// is taken in the frame of the corners' extents.
TEST_F(GeometryStageTest, PerspectiveAndStraighteningAreOneWarpWithTheCropInIt)
{
    CDIBPtr source = Source(80, 60);
    params.Rotation->Active = 1;
    params.Rotation->StraightenAngle = 3.0;
    params.Perspective->Active = 1;
    params.Perspective->Horizontal = 15;
    SetCrop(0.05, 0.1, 0.95, 0.9);
    POINT corners[4];
    SIZE out;
    TransformImageCorners(SIZE{80, 60}, params, corners, out);
    CPerspectiveCorrectionParams r;
    r.m_vecCorners.assign(corners, corners + 4);
    r.m_rcReference = RECT{0, 0, 80, 60};
    r.m_nOutputWidth = out.cx;
    r.m_nOutputHeight = out.cy;
    r.m_bSkipConvexityTest = 1;
    r.m_bKeepUnmappedOutside = 1;
    r.m_bUseOutputRect = 1;
    r.m_rcSource = RECT{0, 0, 80, 60};
    const LONG L = static_cast<LONG>(0.05 * out.cx + 0.5), T = static_cast<LONG>(0.1 * out.cy + 0.5);
    r.m_rcOutput = RECT{L, T, std::min<LONG>(out.cx, L + static_cast<LONG>(0.9 * out.cx + 0.5)),
                        std::min<LONG>(out.cy, T + static_cast<LONG>(0.8 * out.cy + 0.5))};
    CPerspectiveCorrection filter;
    CDIBPtr s = source;
    CDIBPtr expected = filter.RunInStrips(s, &r);
    ASSERT_FALSE(expected.IsNull());
    CDIBPtr result = Run(source);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetWidth(), expected->GetWidth());
    EXPECT_EQ(PixelBytes(result), PixelBytes(expected));
}

// A mode-3 run without the full-pipeline flag: no crop, no RAW orientation, and the outside flags
// reversed (the warp keeps nothing outside and smooths the edges).
TEST_F(GeometryStageTest, AModeThreeRestrictedRunLeavesOutCropAndOrientation)
{
    CDIBPtr source = Source(50, 40);
    processor.m_Input.Mode = 3;
    processor.m_Input.IsRaw = 1;
    processor.m_Input.RawInfo.m_nRawRotation = 90;
    processor.m_Input.RawInfo.m_bRawFlip = 1;
    SetCrop(0.1, 0.1, 0.9, 0.9);
    CDIBPtr out = Run(source);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), PixelBytes(source));

    params.Perspective->Active = 1;
    params.Perspective->TrapezoidV = 10;
    POINT corners[4];
    SIZE size;
    TransformImageCorners(SIZE{50, 40}, params, corners, size);
    CPerspectiveCorrectionParams r;
    r.m_vecCorners.assign(corners, corners + 4);
    r.m_rcReference = RECT{0, 0, 50, 40};
    r.m_nOutputWidth = size.cx;
    r.m_nOutputHeight = size.cy;
    r.m_bSkipConvexityTest = 1;
    r.m_bSmoothEdges = 1;
    CPerspectiveCorrection filter;
    CDIBPtr s = source;
    CDIBPtr expected = filter.RunInStrips(s, &r);
    out = Run(source);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), PixelBytes(expected));
    // With the full-pipeline flag the run is not restricted: the RAW turn (to 40 x 50) and the
    // crop (to 80 %) apply.
    processor.m_Input.AllowFullPipeline = 1;
    params.Perspective->Active = 0;
    out = Run(source);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(out->GetWidth(), 32);
    EXPECT_EQ(out->GetHeight(), 40);
}

TEST_F(GeometryStageTest, CropBoxesAndARightEdgeLeftOfTheLeftOne)
{
    // (0, 0, 1, 0.999) crops: 1000 rows become trunc(999 + 0.5) = 999.
    CDIBPtr tall = Source(20, 1000);
    SetCrop(0, 0, 1, 0.999);
    CDIBPtr out = Run(tall);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(out->GetHeight(), 999);
    EXPECT_EQ(PixelBytes(out), PixelBytes(Cropped(tall, RECT{0, 0, 20, 999})));
    CDIBPtr source = Source(100, 80);
    SetCrop(0.25, 0.1, 0.75, 0.6);
    out = Run(source);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(PixelBytes(out), PixelBytes(Cropped(source, RECT{25, 8, 75, 48})));
    SetCrop(0.6, 0.1, 0.4, 0.6);
    EXPECT_TRUE(Run(source).IsNull());
}

TEST_F(GeometryStageTest, TheVignetteRunsOnceAndMarksItsResult)
{
    CDIBPtr source = Source(60, 40);
    params.Vignette->Active = 1;
    params.Vignette->Strength = 70;
    params.Vignette->Radius = 40;
    CDIBPtr out = Run(source);
    ASSERT_FALSE(out.IsNull());
    EXPECT_NE(out->GetCreateFlags() & 2u, 0u);
    CVignetteCorrection alone;
    CVignetteCorrectionParams v;
    v.m_nRadius = 40;
    v.m_nStrength = 70;
    CDIBPtr s = source;
    EXPECT_EQ(PixelBytes(out), PixelBytes(alone.RunInStrips(s, &v)));
    // A marked bitmap and skip-vignette are left alone.
    EXPECT_EQ(PixelBytes(Run(out)), PixelBytes(out));
    EXPECT_EQ(PixelBytes(Run(source, 0, 1)), PixelBytes(source));
}

// With clone/heal in the stage the crop is its own last step: a straightening then keeps its
// whole frame, which the crop cuts afterwards.
TEST_F(GeometryStageTest, WithCloneHealTheCropIsTheLastStep)
{
    CDIBPtr source = Source(60, 40);
    params.Rotation->Active = 1;
    params.Rotation->StraightenAngle = 7.0;
    SetCrop(0.1, 0.2, 0.8, 0.9);
    params.CloneHeal->Active = 1;
    params.CloneHeal->Strokes = {L"2, 0.5,0.5, 0.5,0.5, 0.01, 0.0, 17, 0.2,0.2, 0.5,0.5, 100"};
    CDIBPtr out = Run(source, 0, 0, 0, 0, 2);  // clone/heal on for the crop only
    ASSERT_FALSE(out.IsNull());
    const CDIBPtr turned = Rotated(source, 7.0);
    const SIZE box{turned->GetWidth(), turned->GetHeight()};
    const LONG L = static_cast<LONG>(0.1 * box.cx + 0.5), T = static_cast<LONG>(0.2 * box.cy + 0.5);
    const RECT rect{L, T, std::min<LONG>(box.cx, L + static_cast<LONG>(0.7 * box.cx + 0.5)),
                    std::min<LONG>(box.cy, T + static_cast<LONG>((0.9 - 0.2) * box.cy + 0.5))};
    EXPECT_EQ(PixelBytes(out), PixelBytes(Cropped(turned, rect)));
    // With clone/heal run inside (a stroke that only records itself), the pixels are the same and
    // the result carries the clone/heal mark.
    CDIBPtr healed = Run(source, 0, 0, 0, 0, 1);
    ASSERT_FALSE(healed.IsNull());
    EXPECT_NE(healed->GetCreateFlags() & 16u, 0u);
    EXPECT_EQ(PixelBytes(healed), PixelBytes(out));
}

TEST_F(GeometryStageTest, ALensCacheOfAnotherDepthIsNotUsed)
{
    processor.m_Input.Mode = 2;
    CDIBPtr cached = Source(30, 20, 64);
    processor.m_pLensCorrectedCache = cached;
    CDIBPtr source = Source(30, 20, 24);
    CDIBPtr out = Run(source);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(out->GetBitCount(), 24);
    EXPECT_EQ(PixelBytes(out), PixelBytes(source));
    // Of the same depth it stands for the source, and the result is a copy of it.
    CDIBPtr deep = Source(30, 20, 64);
    out = Run(deep);
    ASSERT_FALSE(out.IsNull());
    EXPECT_NE(out.GetSafe(), cached.GetSafe());
    EXPECT_EQ(PixelBytes(out), PixelBytes(cached));
    // Outside modes 2 and 3 the cache is released.
    processor.m_Input.Mode = 0;
    Run(deep);
    EXPECT_TRUE(processor.m_pLensCorrectedCache.IsNull());
}

// Mode 3 keeps the lens step's result for the next runs.
TEST_F(GeometryStageTest, ModeThreeCachesTheLensCorrectedImage)
{
    processor.m_Input.Mode = 3;
    params.LensDistortion->Active = 1;
    params.LensDistortion->nCorrection = 25;
    CDIBPtr source = Source(60, 40);
    CDIBPtr out = Run(source);
    ASSERT_FALSE(out.IsNull());
    ASSERT_FALSE(processor.m_pLensCorrectedCache.IsNull());
    EXPECT_NE(out.GetSafe(), processor.m_pLensCorrectedCache.GetSafe());
    EXPECT_EQ(PixelBytes(out), PixelBytes(processor.m_pLensCorrectedCache));
    EXPECT_NE(PixelBytes(out), PixelBytes(source));
}

// The lens step makes a modifier for the profile and, in a geometry-only run, switches its TCA
// off at once; the distortion correction then sets it up for the bitmap's size.
TEST_F(GeometryStageTest, TheLensModifiersCallsFollowTheStagesOrder)
{
    ResetLensFunBindingForTesting(lenstest::FixtureFolder(L"recording").c_str());
    ASSERT_NE(GetLensFunBinding()->create, nullptr);
    params.LensDistortion->Active = 1;
    params.LensDistortion->bIsAutoCorrectionEnabled = 1;
    *params.LensDistortion->AutoLensCorrectionParams = lenstest::Profile(1, 0.05);
    params.LensDistortion->AutoLensCorrectionParams->m_bDoTCA = 1;
    CDIBPtr source = Source(60, 40);

    lenstest::ClearRecordedCalls();
    ASSERT_FALSE(Run(source, 0, 0, 1).IsNull());
    EXPECT_EQ(lenstest::RecordedCalls(), "Create tca\nEnableTCA 0\nInitialize 40 60\nDeleteThis 1\n");
    EXPECT_EQ(lenstest::RecordedCount("LensFixtureMapPointsCalls"), 40);

    lenstest::ClearRecordedCalls();
    ASSERT_FALSE(Run(source).IsNull());
    EXPECT_EQ(lenstest::RecordedCalls(), "Create tca\nInitialize 40 60\nDeleteThis 1\n");
    // A profile without TCA still gets its modifier in the geometry stage.
    params.LensDistortion->AutoLensCorrectionParams->m_bDoTCA = 0;
    lenstest::ClearRecordedCalls();
    ASSERT_FALSE(Run(source).IsNull());
    EXPECT_EQ(lenstest::RecordedCalls(), "Create notca\nInitialize 40 60\nDeleteThis 1\n");
    // Without automatic correction no modifier is made.
    params.LensDistortion->bIsAutoCorrectionEnabled = 0;
    params.LensDistortion->nCorrection = 10;
    lenstest::ClearRecordedCalls();
    ASSERT_FALSE(Run(source).IsNull());
    EXPECT_EQ(lenstest::RecordedCalls(), "");
}

// Without the library the manual distortion still applies.
TEST_F(GeometryStageTest, WithoutTheLibraryTheManualDistortionStillRuns)
{
    lenstest::ScopedFolder empty;
    ResetLensFunBindingForTesting(empty.Path().c_str());
    params.LensDistortion->Active = 1;
    params.LensDistortion->bIsAutoCorrectionEnabled = 1;
    params.LensDistortion->nCorrection = -30;
    CDIBPtr source = Source(60, 40);
    CDIBPtr out = Run(source);
    ASSERT_FALSE(out.IsNull());
    CDistortionCorrectionParams r;
    r.m_nAmount = 30;
    r.m_nModel = 1;
    r.m_nScale = 103;
    r.m_bKeepUnmappedOutside = 1;
    r.m_bUseLensProfile = 1;
    CDIBPtr s = source;
    EXPECT_EQ(PixelBytes(out), PixelBytes(processor.m_DistortionCorrection.RunInStrips(s, &r)));
}

// Chromatic aberration goes into the lens step's record unless the run is geometry-only; fringe
// removal only for a source that is not RAW.
TEST_F(GeometryStageTest, ChromaticAberrationAndFringesGoIntoTheLensStep)
{
    CDIBPtr source = Source(60, 40);
    params.ChromaticAberration->Active = 1;
    params.ChromaticAberration->nRedCyan = 40;
    params.ChromaticAberration->nBlueYellow = -25;
    params.ChromaticAberration->nDefringeStrength = 30;
    params.ChromaticAberration->nDefringeRadius = 2;
    params.ChromaticAberration->nDefringeColor = 60;
    struct Case {
        int raw, geometryOnly;
        bool shift, defringe;
    };
    for (const Case c : {Case{0, 0, true, true}, Case{1, 0, true, false}, Case{0, 1, false, false}}) {
        processor.m_Input.IsRaw = c.raw;
        CDistortionCorrectionParams r;
        r.m_bKeepUnmappedOutside = 1;
        if (c.shift) {
            r.m_nCARed = 40;
            r.m_nCABlue = -25;
        }
        if (c.defringe) {
            r.m_nDefringeAmount = 30;
            r.m_nDefringeRadius = 2;
            r.m_nDefringeHue = 60;
        }
        CDistortionCorrection alone;
        CDIBPtr s = source;
        const CDIBPtr expected = alone.RunInStrips(s, &r);
        const CDIBPtr out = Run(source, 0, 0, c.geometryOnly);
        ASSERT_FALSE(out.IsNull());
        EXPECT_EQ(PixelBytes(out), PixelBytes(expected)) << "raw " << c.raw << " geometry-only " << c.geometryOnly;
    }
}

struct ProgressLog {
    std::vector<int> positions;
};

int Record(void* context, int done, int total)
{
    static_cast<ProgressLog*>(context)->positions.push_back(total == 100 ? done : done * 100 / total);
    return 1;
}

// Flip (weight 0.2) and quarter turn (1.0): the flip reports up to 0.2 / 1.2 of the range, the
// turn from there to the end (one thread, so that the turn's reports reach its end).
TEST_F(GeometryStageTest, StepsReportInsideTheirShareOfTheRange)
{
    omp_set_num_threads(1);
    CDIBPtr source = Source(40, 300);
    processor.m_Input.IsRaw = 1;
    processor.m_Input.RawInfo.m_bRawFlip = 1;
    processor.m_Input.RawInfo.m_nRawRotation = 90;
    ProgressLog log;
    params.m_pfnProgress = Record;
    params.m_pProgressContext = &log;
    ASSERT_FALSE(Run(source).IsNull());
    ASSERT_FALSE(log.positions.empty());
    EXPECT_EQ(log.positions.back(), 100);
    const int flipEnd = static_cast<int>(0.2 / 1.2 * 100);
    EXPECT_NE(std::find(log.positions.begin(), log.positions.end(), flipEnd), log.positions.end());
    for (int p : log.positions)
        EXPECT_LE(p, 100);
    params.m_pfnProgress = Cancel;
    EXPECT_TRUE(Run(source).IsNull());
    omp_set_num_threads(omp_get_num_procs());
}

}  // namespace
