// The full pipeline's walk through its stages: which stages run, in which order, with which share
// of the progress range, inputs and flags, and how a failure ends the run. The stages stand behind
// the driver's test hook, which answers copies of their inputs; the weights are the driver's
// documented ones, written out per case.
#include "imaging/develop/stages/FullPipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/effects/RedEyeParams.h"
#include "imaging/develop/geometry/DNGLensCorrectionParams.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

namespace {

using Stage = FullPipelineStage;

const char* NameOf(Stage s)
{
    static const char* const names[] = {"demosaic",      "dng warp",  "geometry",        "clone/heal",
                                        "local levels",  "raw tone linear", "defringe mask", "raw tone finish",
                                        "rgb tone",      "red eye",   "detail"};
    return names[static_cast<int>(s)];
}

struct Seen {
    Stage stage;
    CDIBPtr input;
    CDIBPtr output;
    const CFilterParams* record;
    double from;
    double to;
    int32_t inPlace;
    int32_t skipStatistics;
    CDIBPtr spare;
    CDIBPtr fringeMask;
    // Copies from the stage's own record, which lives only during the call.
    const CRedEyeParams* eyeRecord = nullptr;
    CRedEyeParams eyes;
    const CDNGLensCorrectionParams* warpRecord = nullptr;
    double warpRadial01 = 0.0;
};

// What the hook does: which stage fails, the marks the geometry and demosaic results carry, the
// bit count of the finishing tone stage's result.
struct Script {
    bool failAtStage = false;
    Stage failAt = Stage::kDemosaic;
    uint32_t demosaicMarks = 0;
    uint32_t geometryMarks = 0;
    std::vector<Seen> seen;
};
Script* g_script = nullptr;

CDIBPtr CopyOf(const CDIBPtr& input)
{
    CDIBPtr copy;
    GetDIBFactory()->CopyDIB(copy, input);
    return copy;
}

CDIBPtr Hook(CDevelopProcessor&, const FullPipelineStageCall& call)
{
    Script& s = *g_script;
    Seen seen{call.stage, call.input, CDIBPtr(), call.record, call.progressStart, call.progressEnd,
              call.inPlace, call.skipStatistics, call.spare, call.fringeMask};
    if (const auto* eyes = dynamic_cast<const CRedEyeParams*>(call.record)) {
        seen.eyeRecord = eyes;
        seen.eyes = *eyes;
    }
    if (const auto* warp = dynamic_cast<const CDNGLensCorrectionParams*>(call.record)) {
        seen.warpRecord = warp;
        seen.warpRadial01 = warp->m_WarpParams.m_adRadial[0][1];
    }
    CDIBPtr out;
    if (!(s.failAtStage && s.failAt == call.stage)) {
        if (call.stage == Stage::kLocalLevels) {
            out = call.input;
        } else {
            out = CopyOf(call.input);
            if (call.stage == Stage::kDemosaic)
                out->AddCreateFlags(s.demosaicMarks);
            if (call.stage == Stage::kGeometry)
                out->AddCreateFlags(s.geometryMarks);
        }
    }
    seen.output = out;
    s.seen.push_back(seen);
    return out;
}

// One expected stage: its share [done, done + weight] of the total T.
struct Expected {
    Stage stage;
    double done;
    double weight;
    int32_t inPlace;
};

class FullPipelineTest : public DevelopBitmapTest {
protected:
    void SetUp() override
    {
        DevelopBitmapTest::SetUp();
        g_script = &m_script;
        m_previous = SetFullPipelineStageHookForTesting(&Hook);
    }
    void TearDown() override
    {
        SetFullPipelineStageHookForTesting(m_previous);
        g_script = nullptr;
        DevelopBitmapTest::TearDown();
    }

    // Every RAW stage on: a mosaic to resolve, a DNG warp, straightening and lens distortion,
    // clone/heal, the light curve, defringing, red eye, noise reduction and sharpening.
    static void EveryRawStage(DevelopInput& in, CDevelopParams& p)
    {
        in.IsRaw = 1;
        in.DemosaicFlag = 1;
        in.RawInfo.m_nCFAPattern = 1;
        in.RawInfo.m_RenderParams.m_WarpParams.m_adRadial[0][1] = 0.01;
        p.Rotation->Active = 1;
        p.Rotation->StraightenAngle = 2.0;
        p.LensDistortion->Active = 1;
        p.LensDistortion->nCorrection = 5;
        p.CloneHeal->Active = 1;
        p.CloneHeal->Strokes = {L"stroke"};
        p.Lighting->Active = 1;
        p.Lighting->Mode = 0;
        p.Lighting->Simple.Shadows = 10.0;
        p.ChromaticAberration->Active = 1;
        p.ChromaticAberration->nDefringeStrength = 3;
        p.RedEye->Active = 1;
        p.RedEye->EyePositions = {EyePosition{0.25, 0.5}};
        p.RedEye->EyeSizes = {0.1};
        p.RedEye->EyeDarkeningAmounts = {0.4};
        p.NoiseReduction->Active = 1;
        p.NoiseReduction->Luma = 10.0;
        p.Sharpening->Active = 1;
        p.Sharpening->Amount = 50;
    }

    CDIBPtr Run(CDevelopProcessor& processor, const DevelopInput& input, CDevelopParams& params, CDIBPtr source)
    {
        processor.SetInput(input);
        processor.m_nRunStatus = CDevelopProcessor::kStatusRunning;
        return processor.RunFullPipeline(source, params);
    }

    void ExpectStages(const std::vector<Expected>& expected, double total, double s, double e)
    {
        ASSERT_EQ(m_script.seen.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const Expected& x = expected[i];
            const Seen& seen = m_script.seen[i];
            SCOPED_TRACE(NameOf(x.stage));
            EXPECT_EQ(seen.stage, x.stage);
            const double from = total == 0.0 ? s : s + (e - s) * x.done / total;
            const double to = total == 0.0 ? e : s + (e - s) * (x.done + x.weight) / total;
            EXPECT_DOUBLE_EQ(seen.from, from);
            EXPECT_DOUBLE_EQ(seen.to, to);
            EXPECT_EQ(seen.inPlace, x.inPlace);
        }
    }

    const Seen* Find(Stage stage) const
    {
        for (const Seen& s : m_script.seen)
            if (s.stage == stage)
                return &s;
        return nullptr;
    }

    Script m_script;
    FullPipelineStageHook m_previous = nullptr;
};

TEST_F(FullPipelineTest, AnRgbSourceWithNothingToDoLeavesAsTheSameBitmap)
{
    CDevelopProcessor processor;
    DevelopInput input;
    CDevelopParams params(false);
    CDIBPtr source = Make(6, 4, 24);
    const CDIBPtr result = Run(processor, input, params, source);
    EXPECT_EQ(result.GetSafe(), source.GetSafe());
    EXPECT_TRUE(m_script.seen.empty());
    EXPECT_EQ(processor.GetRunStatus(), CDevelopProcessor::kStatusDone);
}

TEST_F(FullPipelineTest, EveryRawStageRunsInOrderInItsShareOfTheRange)
{
    CDevelopProcessor processor;
    DevelopInput input;
    CDevelopParams params(true);
    EveryRawStage(input, params);
    const CDIBPtr levelsImage = Make(6, 4, 64);
    input.LocalLevelsImage = levelsImage;
    params.m_dProgressStart = 0.1;
    params.m_dProgressEnd = 0.9;
    m_script.geometryMarks = 0x10;  // clone/heal ran inside geometry
    CDIBPtr source = Make(6, 4, 64);
    const CDIBPtr result = Run(processor, input, params, source);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(processor.GetRunStatus(), CDevelopProcessor::kStatusDone);

    // Weights: demosaic 3, warp 5, geometry 2 (straightening) + 6 (lens) = 8, clone 3, levels
    // 8 + 1 = 9 (RAW), tone 0.5, red eye 1, detail 5 + 1; T adds the tone weight twice and the
    // light curve once more: 5 + 3 + 1 + 6 + 0.5 + 9 + 0.5 + 1 + 8 + 3 = 37.
    std::vector<Expected> expected = {
        {Stage::kDemosaic, 0, 3, 0},       {Stage::kDngWarp, 3, 5, 1},         {Stage::kGeometry, 8, 8, 1},
        {Stage::kLocalLevels, 19, 9, 1},   {Stage::kRawToneLinear, 28, 0.5, 1},
        {Stage::kDefringeMask, 0, 0, 1},   {Stage::kRawToneFinish, 28.5, 0.5, 1},
        {Stage::kRedEye, 29, 1, 1},        {Stage::kDetail, 30, 6, 1},
    };
    // The defringe mask gets the caller's record, with the caller's range.
    ASSERT_EQ(m_script.seen.size(), expected.size());
    const Seen defringe = m_script.seen[5];
    EXPECT_EQ(defringe.record, &params);
    EXPECT_EQ(defringe.from, 0.1);
    EXPECT_EQ(defringe.to, 0.9);
    m_script.seen.erase(m_script.seen.begin() + 5);
    expected.erase(expected.begin() + 5);
    ExpectStages(expected, 37.0, 0.1, 0.9);

    // Inputs: each stage the one before it; the levels analyse the input's second image; the
    // warp's result carries the warp mark; the finishing pass gets the linear result as spare and
    // the defringe mask; neither tone pass computes statistics without a request.
    EXPECT_EQ(m_script.seen[0].input.GetSafe(), source.GetSafe());
    EXPECT_EQ(m_script.seen[1].input.GetSafe(), m_script.seen[0].output.GetSafe());
    EXPECT_EQ(m_script.seen[2].input.GetSafe(), m_script.seen[1].output.GetSafe());
    EXPECT_EQ(m_script.seen[2].input->GetCreateFlags() & 1u, 1u);
    EXPECT_EQ(m_script.seen[3].input.GetSafe(), levelsImage.GetSafe());
    EXPECT_EQ(m_script.seen[4].input.GetSafe(), m_script.seen[2].output.GetSafe());
    const Seen& finish = m_script.seen[5];
    EXPECT_EQ(finish.input.GetSafe(), m_script.seen[4].output.GetSafe());
    EXPECT_EQ(finish.spare.GetSafe(), m_script.seen[4].output.GetSafe());
    EXPECT_EQ(finish.fringeMask.GetSafe(), defringe.output.GetSafe());
    EXPECT_EQ(m_script.seen[4].skipStatistics, 1);
    EXPECT_EQ(finish.skipStatistics, 1);
    // The stages other than defringe and red eye get the driver's private copy.
    EXPECT_NE(m_script.seen[0].record, &params);
    EXPECT_EQ(result.GetSafe(), m_script.seen.back().output.GetSafe());

    // Red eye: its own record with the group's lists and the in-place value.
    const Seen& redEye = m_script.seen[6];
    ASSERT_NE(redEye.eyeRecord, nullptr);
    ASSERT_EQ(redEye.eyes.m_vecEyePositions.size(), 1u);
    EXPECT_EQ(redEye.eyes.m_vecEyePositions[0].x, 0.25);
    EXPECT_EQ(redEye.eyes.m_vecEyePositions[0].y, 0.5);
    EXPECT_EQ(redEye.eyes.m_vecEyeSizes, std::vector<double>{0.1});
    EXPECT_EQ(redEye.eyes.m_vecDarkeningAmounts, std::vector<double>{0.4});
    EXPECT_EQ(redEye.eyes.m_bInPlace, 1);
    // The DNG warp: its own record with a copy of the render parameters' warp.
    ASSERT_NE(m_script.seen[1].warpRecord, nullptr);
    EXPECT_EQ(m_script.seen[1].warpRadial01, 0.01);
}

struct ShareCase {
    const char* name;
    bool raw;
    void (*setUp)(DevelopInput&, CDevelopParams&, Script&);
    std::vector<Expected> expected;
    double total;
    int32_t callerInPlace;
};

class FullPipelineShares : public FullPipelineTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(FullPipelineShares, StagesAndShares)
{
    const ShareCase& c = GetParam();
    CDevelopProcessor processor;
    DevelopInput input;
    CDevelopParams params(c.raw);
    // The RAW defaults sharpen and reduce noise; these cases ask for their own stages only.
    params.Sharpening->Active = 0;
    params.NoiseReduction->Active = 0;
    c.setUp(input, params, m_script);
    input.IsRaw = c.raw ? 1 : 0;
    params.m_bInPlace = c.callerInPlace;
    params.m_dProgressStart = 0.0;
    params.m_dProgressEnd = 100.0;
    CDIBPtr source = Make(6, 4, c.raw ? 64 : 24, 0, nullptr, false, c.raw ? 1u : 0u);
    ASSERT_FALSE(Run(processor, input, params, source).IsNull());
    ExpectStages(c.expected, c.total, 0.0, 100.0);
}

INSTANTIATE_TEST_SUITE_P(
    FullPipeline, FullPipelineShares,
    ::testing::Values(
        // Geometry 1 (crop only), tone 0.5 at twice its weight in the RGB branch: T = 1 + 0.5 + 0.5.
        ShareCase{"rgb geometry and tone", false,
                  [](DevelopInput&, CDevelopParams& p, Script&) {
                      p.Crop->Active = 1;
                      p.Crop->Left = 0.25;
                      p.Exposure->Active = 1;
                  },
                  {{Stage::kGeometry, 0, 1, 0}, {Stage::kRgbTone, 1, 1, 1}},
                  2.0, 0},
        // Clone/heal on its own (no geometry), the light curve on the working bitmap, tone (the
        // Lighting group): T = 3 + 1 + 0.5 + 0.5 + 1 = 6.
        ShareCase{"rgb clone/heal and local levels", false,
                  [](DevelopInput&, CDevelopParams& p, Script&) {
                      p.CloneHeal->Active = 1;
                      p.CloneHeal->Strokes = {L"stroke"};
                      p.Lighting->Active = 1;
                      p.Lighting->Mode = 2;
                  },
                  {{Stage::kCloneHeal, 0, 3, 1}, {Stage::kLocalLevels, 3, 1, 1}, {Stage::kRgbTone, 4, 1, 1}},
                  6.0, 1},
        // Geometry that did not apply clone/heal: the stage runs after it, and both count its
        // weight (geometry 1, clone 3, detail 1): T = 1 + 3 + 1.
        ShareCase{"rgb clone/heal after geometry", false,
                  [](DevelopInput&, CDevelopParams& p, Script&) {
                      p.Crop->Active = 1;
                      p.Crop->Left = 0.25;
                      p.CloneHeal->Active = 1;
                      p.CloneHeal->Strokes = {L"stroke"};
                      p.Sharpening->Active = 1;
                      p.Sharpening->Amount = 10;
                  },
                  {{Stage::kGeometry, 0, 1, 0}, {Stage::kCloneHeal, 4, 3, 1}, {Stage::kDetail, 7, 1, 1}},
                  5.0, 0},
        // RAW without a mosaic pattern and with the warp already applied (the source carries mark
        // 1): no demosaic, no warp, but the warp's 5 still counts: T = 5 + 0.5 + 0.5.
        ShareCase{"raw without mosaic, warp applied", true,
                  [](DevelopInput& in, CDevelopParams&, Script&) {
                      in.DemosaicFlag = 1;
                      in.RawInfo.m_RenderParams.m_WarpParams.m_adTangential[0][0] = 0.001;
                  },
                  {{Stage::kRawToneLinear, 0, 0.5, 0}, {Stage::kRawToneFinish, 0.5, 0.5, 0}},
                  6.0, 0},
        // A statistics request alone runs the RGB tone stage; no stage has weight, T = 0: the
        // whole range.
        ShareCase{"rgb statistics only", false,
                  [](DevelopInput& in, CDevelopParams&, Script&) { in.StatisticsRequest = 1; },
                  {{Stage::kRgbTone, 0, 0, 0}}, 0.0, 0}),
    [](const ::testing::TestParamInfo<ShareCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST_F(FullPipelineTest, TheFirstEmptyStageEndsTheRunAndAnEmptyDefringeMaskDoesNot)
{
    const Stage stages[] = {Stage::kDemosaic,      Stage::kDngWarp,       Stage::kGeometry,
                            Stage::kLocalLevels,   Stage::kRawToneLinear, Stage::kDefringeMask,
                            Stage::kRawToneFinish, Stage::kRedEye,        Stage::kDetail};
    for (size_t k = 0; k < std::size(stages); ++k) {
        SCOPED_TRACE(NameOf(stages[k]));
        m_script = Script();
        m_script.geometryMarks = 0x10;
        m_script.failAtStage = true;
        m_script.failAt = stages[k];
        CDevelopProcessor processor;
        processor.m_LocalContrast.m_pWhiteMap = Make(6, 4, 8);
        DevelopInput input;
        CDevelopParams params(true);
        EveryRawStage(input, params);
        const CDIBPtr result = Run(processor, input, params, Make(6, 4, 64));
        if (stages[k] == Stage::kDefringeMask) {
            ASSERT_FALSE(result.IsNull());
            const Seen* finish = Find(Stage::kRawToneFinish);
            ASSERT_NE(finish, nullptr);
            EXPECT_TRUE(finish->fringeMask.IsNull());
            continue;
        }
        EXPECT_TRUE(result.IsNull());
        EXPECT_EQ(processor.GetRunStatus(), CDevelopProcessor::kStatusRunning);
        EXPECT_EQ(m_script.seen.size(), k + 1) << "no stage after the failing one";
        // The local-contrast cache is cleared only at the end of the branch.
        EXPECT_EQ(processor.m_LocalContrast.m_pWhiteMap.IsNull(), k > 6);
    }
}

TEST_F(FullPipelineTest, WithoutDefringeStrengthTheFinishingPassGetsNoMask)
{
    CDevelopProcessor processor;
    DevelopInput input;
    CDevelopParams params(true);
    EveryRawStage(input, params);
    params.ChromaticAberration->nDefringeStrength = 0;
    m_script.geometryMarks = 0x10;
    ASSERT_FALSE(Run(processor, input, params, Make(6, 4, 64)).IsNull());
    EXPECT_EQ(Find(Stage::kDefringeMask), nullptr);
    ASSERT_NE(Find(Stage::kRawToneFinish), nullptr);
    EXPECT_TRUE(Find(Stage::kRawToneFinish)->fringeMask.IsNull());
}

TEST_F(FullPipelineTest, EightBitDeliveryConvertsBeforeRedEyeAndDetailKeepingTheMarks)
{
    CDevelopProcessor processor;
    DevelopInput input;
    CDevelopParams params(true);
    EveryRawStage(input, params);
    input.EightBitsPerChannel = 1;
    m_script.demosaicMarks = 0x20;
    m_script.geometryMarks = 0x10;
    const CDIBPtr result = Run(processor, input, params, Make(6, 4, 64));
    ASSERT_FALSE(result.IsNull());
    const Seen* finish = Find(Stage::kRawToneFinish);
    const Seen* eyes = Find(Stage::kRedEye);
    const Seen* detail = Find(Stage::kDetail);
    ASSERT_TRUE(finish && eyes && detail);
    EXPECT_EQ(finish->output->GetBitCount(), 64);
    EXPECT_EQ(eyes->input->GetBitCount(), 24);
    EXPECT_EQ(detail->input->GetBitCount(), 24);
    EXPECT_EQ(eyes->input->GetCreateFlags() & 0x31u, 0x31u) << "warp, clone/heal and demosaiced marks";
    EXPECT_EQ(result->GetBitCount(), 24);
}

TEST_F(FullPipelineTest, AnRgbRunWithOnlyDetailWorkPassesTheCallersInPlaceFlag)
{
    for (int32_t inPlace : {0, 1}) {
        SCOPED_TRACE(inPlace);
        m_script = Script();
        CDevelopProcessor processor;
        DevelopInput input;
        CDevelopParams params(false);
        params.Sharpening->Active = 1;
        params.Sharpening->Amount = 40;
        params.m_bInPlace = inPlace;
        CDIBPtr source = Make(6, 4, 24);
        ASSERT_FALSE(Run(processor, input, params, source).IsNull());
        ASSERT_EQ(m_script.seen.size(), 1u);
        EXPECT_EQ(m_script.seen[0].stage, Stage::kDetail);
        EXPECT_EQ(m_script.seen[0].inPlace, inPlace);
        EXPECT_EQ(m_script.seen[0].input.GetSafe(), source.GetSafe());
    }
}

}  // namespace
