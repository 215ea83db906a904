// The RAW tone and colour stage against replays of its steps written out in the test: raw scaling,
// highlight recovery, fill light, the camera matrix and the highlight reconstruction, the working
// and output encodings, cross process, split tone, tone curves and contrast, the local settings of
// Tuning adjustments, fringe removal, statistics, progress and cancel, and a synthetic scene taken
// through a known camera and developed back to sRGB.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "develop/support/ColourReplay.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/ProgressLog.h"
#include "develop/support/RawToneReplay.h"
#include "imaging/develop/colour/TemperatureSlider.h"
#include "imaging/develop/effects/DevelopTuningPartIII.h"
#include "imaging/develop/effects/TuningEffectSettings.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/raw/DngColorSpace.h"
#include "imaging/develop/stages/RawToneColorPass.h"
#include "imaging/develop/tone/CrossProcessCurves.h"
#include "imaging/develop/tone/WhiteBalanceMultipliers.h"
#include "imaging/filters/composite/PixelBlend.h"

namespace {

// Runs the RAW stage on small generated 16-bit bitmaps and compares the samples, mostly for exact
// equality, with a replay or with a second run that should give the same image. The usual path is
// a fresh CDevelopProcessor prepared by SetUpRaw, a parameter set, a call through Run or straight
// to ApplyRAWToneColorStage, then a comparison over storage rows. A replay can only be prepared
// after the stage has run, because it reads the tables and matrices which that run left in
// m_RawColorSetup. The form of the dot products and the OpenMP team size outlive a single
// processor, so tests either set them or ask which form is in force.
constexpr int32_t M = kM;

// Adds nothing to RawToneFixture; the separate name only groups these tests, while helpers such as
// SetUpRaw, Source and Run come from outside this class.
class RawToneStageTest : public RawToneFixture {};

// Each case switches on a few steps and predicts every output sample with GlobalReplay, demanding
// equality rather than a tolerance. The steps are therefore replayed in the stage's order and with
// the same precision; a change of order or rounding in the stage shows up here as a mismatch at a
// named pixel.
TEST_F(RawToneStageTest, GlobalStepsAgainstTheirReplay)
{
    // One row per combination of steps. A zero or false field leaves its step off both in the
    // parameters and in the replay, so a new field has to be carried to both places or the two
    // sides drift apart.
    struct Case {
        const char* what;
        bool single;
        double highlight;
        double fill;
        int32_t contrast;
        bool toneCurve, cross, split;
        int32_t balance;
        bool cameraCurve;
    } cases[] = {
        {"plain, single products", true, 0.0, 0.0, 0, false, false, false, 0, false},
        {"plain, double products", false, 0.0, 0.0, 0, false, false, false, 0, false},
        {"highlight and fill", true, 0.7, 0.4, 0, false, false, false, 0, false},
        {"tone curve and contrast", false, 0.0, 0.0, 35, true, false, false, 0, false},
        {"cross process and split tone", true, 0.0, 0.0, -20, false, true, true, 0, false},
        {"split tone unmirrored", false, 1.2, 0.0, 0, true, false, true, -50, false},
        {"camera curves", true, 0.0, 0.0, 0, false, false, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The form is forced before the stage runs and handed to the replay again as r.single.
        // Single and double products can round to different levels, so an exact comparison holds
        // only when both sides use the same one.
        SetRawToneDotProductsForTesting(c.single ? RawToneDotProducts::Single : RawToneDotProducts::Double);
        CDevelopProcessor p;
        SetUpRaw(p);
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.5;
        params.Exposure->HighlightRecovery = c.highlight;
        params.Exposure->FillLight = c.fill;
        params.Exposure->Contrast = c.contrast;
        if (c.toneCurve) {
            // The count says three nodes but only nodes 1 and 2 are written; node 0 keeps the
            // value the parameters were constructed with. The middle node lifts 0.4 to 0.55, so
            // the curve is clearly not the identity.
            DevelopCurveChannel& rgb = params.ToneCurves->Channels[0];
            params.ToneCurves->Active = 1;
            rgb.NodeCount = 3;
            rgb.NodesX[1] = 0.4;
            rgb.NodesY[1] = 0.55;
            rgb.NodesX[2] = 1.0;
            rgb.NodesY[2] = 1.0;
        }
        if (c.cross) {
            params.CrossProcess->Active = 1;
            params.CrossProcess->CrossProcessStrength = 0.6;
        }
        if (c.split) {
            CDevelopSplitToneParams& s = *params.SplitTone;
            s.Active = 1;
            s.ShadowsHue = 200;
            s.ShadowsSaturation = 60;
            s.HighlightsHue = 40;
            s.HighlightsSaturation = 30;
            s.Balance = c.balance;
        }
        if (c.cameraCurve) {
            // The camera curves belong to the processor's input and not to CDevelopParams, so they
            // must be in place before Run. Channel 2 is the one that GetCurveG is checked for
            // after the run.
            LegacyCameraCurveBlock& block = p.m_Input.LegacyCameraCurve;
            block.Present = 1;
            block.Channels[2].NodeCount = 3;
            block.Channels[2].NodesX[1] = 0.5;
            block.Channels[2].NodesY[1] = 0.3;
            block.Channels[2].NodesX[2] = 1.0;
            block.Channels[2].NodesY[2] = 1.0;
        }
        CDIBPtr source = Source(29, 13, 5, 17000);
        CDIBPtr out = Run(p, params, source, 0, 1, 1);
        ASSERT_FALSE(out.IsNull());

        GlobalReplay r;
        r.cameraCurves = c.cameraCurve;
        if (c.cameraCurve) {
            // Proves that the camera curve took effect before the replay relies on it. The node at
            // (0.5, 0.3) puts about 0.3 * 65536 = 19661 at the middle entry, where an identity
            // curve would have 32768, so the limit of 30000 separates the two.
            ASSERT_LT(p.m_RawColorSetup.GetCurveG()[32768], 30000);
        }
        r.setup = &p.m_RawColorSetup;
        r.single = c.single;
        // Exposure is in stops, so 0.5 becomes a linear factor of 2^0.5, about 1.414. It must
        // follow the Exposure value set above.
        r.gain = std::pow(2.0, 0.5);
        r.highlightOn = c.highlight > 0.0;
        // Reciprocal of the highlight value taken as a fraction of full scale: a value at 0.8 of
        // full scale would give 1.25. It is worked out for cases without recovery too, where
        // highlightOn keeps the replay from applying it.
        r.hrInv = 1.0 / (p.m_RawColorSetup.HighlightValue(M, c.highlight) / M);
        r.fillOn = c.fill > 0.0;
        r.toneCurveOn = c.toneCurve;
        // Borrowed from the processor, which keeps ownership. The replay is declared after the
        // processor in the same loop body and so is destroyed first, which keeps the pointer valid
        // for as long as it is used.
        r.toneCurves = p.m_pToneCurveCache.get();
        r.contrastOn = c.contrast != 0;
        // The replay builds its own cross process curves instead of borrowing the stage's, so
        // errors in how the stage obtains or applies them are visible. The strength has to repeat
        // the 0.6 given to the parameters.
        if (c.cross) {
            std::unique_ptr<uint8_t[]> unused;
            BuildCrossProcessCurves(r.cross, unused, M, 1);
            r.crossOn = true;
            r.crossStrength = 0.6;
        }
        if (c.split)
            r.SplitTone(*params.SplitTone);
        // Comes after setup and the other fields have been filled in, and before the first call of
        // Linear, which the pixel loop makes.
        r.Matrices();
        for (int32_t y = 0; y < 13; ++y)
            for (int32_t x = 0; x < 29; ++x) {
                // Tone takes the result of Linear, the same two halves that the stage can run as
                // separate calls. The fourth output sample is not predicted from the source: it
                // has to be 0.
                const Pixel expected = r.Tone(r.Linear(At(source, x, y)));
                const uint16_t* actual = At(out, x, y);
                ASSERT_EQ(expected[0], actual[0]) << x << "," << y;
                ASSERT_EQ(expected[1], actual[1]) << x << "," << y;
                ASSERT_EQ(expected[2], actual[2]) << x << "," << y;
                ASSERT_EQ(0, actual[3]);
            }
    }
}

// Splits the work at the linear image: the first call stops there, the second takes that bitmap
// with the linear-input flag set and finishes it. Equality with the single call means that the
// intermediate 16-bit image loses nothing and that no step is left out or applied twice, for
// instance exposure or highlight recovery.
TEST_F(RawToneStageTest, TwoCallsGiveWhatOneCallGives)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    params.Exposure->Active = 1;
    params.Exposure->Exposure = -0.3;
    params.Exposure->HighlightRecovery = 0.5;
    params.Exposure->Contrast = 25;
    params.CrossProcess->Active = 1;
    params.CrossProcess->CrossProcessStrength = 0.3;
    CDIBPtr source = Source(31, 17, 8, 16500);
    CDIBPtr linear = Run(p, params, source, 0, 1, 0);
    ASSERT_FALSE(linear.IsNull());
    CDIBPtr twice = Run(p, params, linear, 1, 0, 1);
    CDIBPtr once = Run(p, params, source, 0, 1, 1);
    ASSERT_FALSE(twice.IsNull());
    ASSERT_FALSE(once.IsNull());
    EXPECT_EQ(Pixels(once), Pixels(twice));
    // Without this check the test would also pass if the second half did nothing, since all three
    // images could then be alike.
    EXPECT_NE(Pixels(once), Pixels(linear));
}

// Compares three routes to the same pixels: the whole image, a region rendered from the whole
// bitmap, and the region rendered from a bitmap that holds nothing else. The result of a pixel
// must not depend on which route supplied it.
TEST_F(RawToneStageTest, ARegionOfTheSourceAndTheSameRegionCutOut)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    params.Exposure->Active = 1;
    params.Exposure->Exposure = 0.4;
    params.Exposure->HighlightRecovery = 0.6;
    params.Exposure->Contrast = -15;
    const int32_t W = 37, H = 23;
    CDIBPtr source = Source(W, H, 12, 17000);
    CDIBPtr whole = Run(p, params, source, 0, 1, 1);
    ASSERT_FALSE(whole.IsNull());

    // Storage row y of a region's output is storage row y + (H - bottom) of the image.
    const RECT cut{9, 4, 30, 19};
    const int32_t w = cut.right - cut.left, h = cut.bottom - cut.top;
    // Rectangles count rows from the top while storage rows run from the bottom. With H = 23 and
    // bottom = 19 this is 4, so storage row 0 of the region is storage row 4 of the image; using
    // cut.top = 4 gives the same number here only because of the chosen rectangle.
    const int32_t below = H - cut.bottom;
    CDIBPtr part = Make(w, h, 64);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t* s = At(source, x + cut.left, y + below);
            PutRGBA64(part, x, y, s[0], s[1], s[2], s[3]);
        }
    // A working copy is passed and set again from cut before the next call, so both calls start
    // from the same rectangle whatever the stage does with its argument.
    RECT region = cut;
    CDIBPtr fromWhole = p.ApplyRAWToneColorStage(source, region, params, 0, 1, 1, 1, 0, 0, 0, CDIBPtr(), CDIBPtr(),
                                                 CDIBPtr(), CDIBPtr(), 0, 0, 0);
    region = cut;
    // The flag followed by W and H tells the stage that the bitmap is only a piece of a larger
    // image, and the rectangle stays in the coordinates of that larger image. The call on the
    // whole bitmap passes 0, 0, 0 there instead.
    CDIBPtr fromPart = p.ApplyRAWToneColorStage(part, region, params, 0, 1, 1, 1, 1, W, H, CDIBPtr(), CDIBPtr(),
                                                CDIBPtr(), CDIBPtr(), 0, 0, 0);
    ASSERT_FALSE(fromWhole.IsNull());
    ASSERT_FALSE(fromPart.IsNull());
    ASSERT_EQ(w, fromWhole->GetWidth());
    ASSERT_EQ(h, fromWhole->GetHeight());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) {
                // Two links of one chain: the region equals the matching part of the whole image,
                // and the piece equals the region. A failure of the first points at addressing
                // within the bitmap, a failure of the second at the handling of pieces.
                ASSERT_EQ(At(whole, x + cut.left, y + below)[k], At(fromWhole, x, y)[k]) << x << "," << y;
                ASSERT_EQ(At(fromWhole, x, y)[k], At(fromPart, x, y)[k]) << x << "," << y;
            }
}

// Rebuilds the two halves by hand, the working values from the replay and the filter from a record
// filled here, so the stage's record is checked indirectly: a wrong field in it changes the
// pixels.
TEST_F(RawToneStageTest, TheExtraPassTakesTheWorkingValuesOfTheRegion)
{
    // A post-crop vignette asks for the extra pass: the pixel pass stops before the output
    // conversion, and the clarity, soft-focus and vignette filter decodes, converts and encodes
    // with the record the stage fills.
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    params.Exposure->Active = 1;
    params.Exposure->Exposure = 0.3;
    params.Exposure->Contrast = 20;
    params.PostCropVignette->Active = 1;
    params.PostCropVignette->Strength = -0.6;
    params.PostCropVignette->Radius = 0.3;
    params.PostCropVignette->Feathering = 0.4;
    const int32_t W = 29, H = 17;
    CDIBPtr source = Source(W, H, 21, 16000);
    const RECT cut{3, 2, 25, 15};
    RECT region = cut;
    CDIBPtr out = p.ApplyRAWToneColorStage(source, region, params, 0, 1, 1, 1, 0, 0, 0, CDIBPtr(), CDIBPtr(),
                                           CDIBPtr(), CDIBPtr(), 0, 0, 0);
    ASSERT_FALSE(out.IsNull());
    const int32_t w = cut.right - cut.left, h = cut.bottom - cut.top;
    ASSERT_EQ(w, out->GetWidth());
    ASSERT_EQ(h, out->GetHeight());

    // The working values of the region, replayed, then the filter with the record of the stage.
    GlobalReplay r;
    r.setup = &p.m_RawColorSetup;
    // This test does not choose a form for the products, so it asks which one is in force and
    // replays with that.
    r.single = RawToneUsesSingleDotProducts();
    r.gain = std::pow(2.0, 0.3);
    r.contrastOn = true;
    // Makes Tone stop at the working values, which is where the pixel pass stops when the filter
    // takes over the output conversion. Leaving it on would convert twice.
    r.output = false;
    r.Matrices();
    CDIBPtr working = Make(w, h, 64);
    const int32_t below = H - cut.bottom;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Pixel c = r.Tone(r.Linear(At(source, x + cut.left, y + below)));
            PutRGBA64(working, x, y, static_cast<uint16_t>(c[0]), static_cast<uint16_t>(c[1]),
                      static_cast<uint16_t>(c[2]), 0);
        }
    // A second bitmap is needed because the record asks for in-place work: the first filter run
    // may overwrite working, and the run without the vignette must start from the untouched
    // values.
    CDIBPtr plain = Make(w, h, 64);  // the same values without the vignette
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t* c = At(working, x, y);
            PutRGBA64(plain, x, y, c[0], c[1], c[2], 0);
        }
    CDevelopTuningPartIIIParams record;
    CopyTuningEffectSettings(record, params, 1, 0, 0);
    // The radius follows the diagonal of the full image and not that of the region. For 29 x 17
    // the diagonal is about 33.6, 2 percent of it is 0.67, and the lower limit raises this to 1.
    record.m_nBlurRadius = static_cast<int32_t>(std::nearbyint(std::max(0.02 * std::sqrt(double(W * W + H * H)), 1.0)));
    record.m_bInPlace = 1;
    record.m_nShadowClippingLevel = 255;
    record.m_nHighlightClippingLevel = 65280;
    p.m_RawColorSetup.GetWorkingToOutputMatrix(record.m_ColorMatrix);
    record.m_nInputTransferKind = 3;   // out of ProPhoto
    record.m_nOutputTransferKind = 0;  // into sRGB
    // Full size and region together let the filter place the vignette in the frame of the whole
    // image. Given only the 22 x 13 region, it would be centred on the wrong point.
    record.m_nFullWidth = W;
    record.m_nFullHeight = H;
    record.m_rcRegion = cut;
    CDevelopTuningPartIII filter;
    CDIBPtr expected = filter.RunInStrips(working, &record);
    ASSERT_FALSE(expected.IsNull());
    // The same record with only the strength changed, so a difference between the two results can
    // come from nothing but the vignette.
    CDevelopTuningPartIIIParams noVignette = record;
    noVignette.m_dVignetteStrength = 0.0;
    CDevelopTuningPartIII other;
    CDIBPtr converted = other.RunInStrips(plain, &noVignette);
    ASSERT_FALSE(converted.IsNull());
    EXPECT_EQ(Pixels(expected), Pixels(out));
    EXPECT_NE(Pixels(converted), Pixels(out));  // the vignette did darken
    // Without the vignette the filter's conversion is the pass's own output conversion.
    params.PostCropVignette->Active = 0;
    region = cut;
    CDIBPtr direct = p.ApplyRAWToneColorStage(source, region, params, 0, 1, 1, 1, 0, 0, 0, CDIBPtr(), CDIBPtr(),
                                              CDIBPtr(), CDIBPtr(), 0, 0, 0);
    ASSERT_FALSE(direct.IsNull());
    // The two routes convert in different code, so they may part by one level from rounding but no
    // more. The samples are promoted to int before the subtraction, so a negative difference does
    // not wrap.
    int32_t largest = 0;
    const std::vector<uint16_t> a = Pixels(direct), b = Pixels(converted);
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    EXPECT_LE(largest, 1);
}

// With the input marked as linear and no step active the stage must act as a plain copy of the
// colours. Row 2 is overwritten with extremes, 65535 beside 7, and a nonzero fourth sample, to
// show that nothing is clamped or mixed between channels and that the fourth sample is still
// cleared.
TEST_F(RawToneStageTest, LinearInputWithoutStepsCopiesTheFirstThreeSamples)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    CDIBPtr source = Source(9, 7, 3, 65536);
    for (int32_t x = 0; x < 9; ++x)
        PutRGBA64(source, x, 2, static_cast<uint16_t>(1000 * x), 65535, 7, 4321);
    CDIBPtr out = Run(p, params, source, 1, 0, 0);
    ASSERT_FALSE(out.IsNull());
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(At(source, x, y)[k], At(out, x, y)[k]);
            ASSERT_EQ(0, At(out, x, y)[3]);
        }
}

// Works the clipped case out per pixel from the stage's own raw scale tables and matrices, then
// passes the result through the working encode, since that is the form in which this call leaves
// its output.
TEST_F(RawToneStageTest, TheHighlightReconstruction)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    // At -1 EV the clip level is T = trunc(0.5 M), which red (as-shot 1.6) passes near the white
    // level. Pixels: below it; red clipped; only the fourth sample clipped; black.
    params.Exposure->Active = 1;
    params.Exposure->Exposure = -1.0;
    CDIBPtr source = Make(4, 1, 64);
    PutRGBA64(source, 0, 0, 6000, 7000, 5000, 7000);
    PutRGBA64(source, 1, 0, 16383, 7000, 5000, 7000);
    PutRGBA64(source, 2, 0, 6000, 7000, 5000, 16383);
    PutRGBA64(source, 3, 0, 0, 0, 0, 0);
    CDIBPtr out = Run(p, params, source, 0, 1, 0);
    ASSERT_FALSE(out.IsNull());
    GlobalReplay r;
    r.setup = &p.m_RawColorSetup;
    r.single = RawToneUsesSingleDotProducts();
    r.Matrices();
    const RAWColorSetup& s = p.m_RawColorSetup;
    const int32_t T = M / 2;
    for (int32_t x = 0; x < 4; ++x) {
        const uint16_t* px = At(source, x, 0);
        int32_t c[4], u[4];
        for (int k = 0; k < 4; ++k) {
            // Keeps each sample in two versions, as scaled and cut at T. The decision is taken on
            // the four scaled samples, and both versions are needed for the ratio below.
            c[k] = s.GetRawScale(k)[px[k]];
            u[k] = std::min(c[k], T);
        }
        const bool clipped = c[0] > T || c[1] > T || c[2] > T || c[3] > T;
        // Checks the test's own pixels: if a change to the as-shot values or the white level moved
        // a sample across T, the case meant to be covered would silently disappear.
        EXPECT_EQ(x == 1 || x == 2, clipped) << x;
        // s1 sums the unclipped products and s2 the clipped ones, with negative products floored
        // at 0 in both. For s1 = 30000 and clipped products of 10000, 6000 and 4000, s2 is 20000
        // and the ratio 1.5, giving 15000, 9000 and 6000, which again add up to 30000. When s2 is
        // 0 there is no colour to scale and the division must not happen, so the result is 0.
        double s1 = 0.0, s2 = 0.0, e[3];
        for (int i = 0; i < 3; ++i) {
            s1 += std::max(Dot(r.single, r.A[i], c, 4), 0.0);
            e[i] = std::max(Dot(r.single, r.A[i], u, 4), 0.0);
            s2 += e[i];
        }
        for (int i = 0; i < 3; ++i) {
            // The reconstruction keeps the channel sum of the unclipped product and the colour of
            // the clipped one; the fourth sample adds nothing to the products of three planes.
            const int32_t expected = !clipped ? NearestClamp(Dot(r.single, r.A[i], c, 4))
                                     : s2 == 0.0 ? 0
                                                 : NearestClamp(s1 / s2 * e[i] + 0.5);
            EXPECT_EQ(s.GetWorkingEncode()[expected], At(out, x, 0)[i]) << x << " " << i;
        }
    }
    // Pixel 2 differs from pixel 0 only in its fourth sample, which sent it to the reconstruction
    // (whose + 0.5 moves the values).
    EXPECT_EQ(0, At(out, 3, 0)[0]);
    EXPECT_EQ(0, At(out, 3, 0)[2]);
}

// An end-to-end check of the colour science with two yardsticks: a step-by-step calculation in
// double precision with a tight tolerance, and the ideal sRGB value of the patch with a wider one.
// Errors shared by the stage and a step-by-step calculation would still show against the ideal
// value.
TEST_F(RawToneStageTest, ASyntheticSceneDevelopsBackToSRGB)
{
    // Linear ProPhoto patches, adapted to D65 and seen through the camera matrix, with the camera's
    // D65 neutral as the as-shot white: the output is the sRGB encoding of the patches.
    for (RawToneDotProducts form : {RawToneDotProducts::Single, RawToneDotProducts::Double}) {
        SetRawToneDotProductsForTesting(form);
        CDevelopProcessor p;
        SetUpRaw(p);
        const dng_matrix cm = CameraMatrix();
        Mat3 camera;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                camera[r][c] = cm[r][c];
        // The XYZ of the white point from its chromaticity, x/y, 1 and (1 - x - y)/y, which is
        // about 0.950, 1, 1.089. The luminance of 1 makes the neutral below a response to unit
        // white.
        const std::array<double, 3> d65 = {0.3127 / 0.3290, 1.0, (1.0 - 0.3127 - 0.3290) / 0.3290};
        const std::array<double, 3> neutral = Apply(camera, d65);
        // Dividing the largest plane by each plane makes the smallest multiplier exactly 1, so no
        // plane is scaled down. A neutral of 0.5, 1.0 and 0.8 would give multipliers of 2, 1 and
        // 1.25.
        const double top = std::max({neutral[0], neutral[1], neutral[2]});
        for (int c = 0; c < 3; ++c)
            p.m_Input.AsShotMultipliers[c] = top / neutral[c];
        // The fourth plane is treated as a second green: it takes the multiplier of plane 1, and
        // the source below stores the plane 1 value in it as well.
        p.m_Input.AsShotMultipliers[3] = top / neutral[1];
        const dng_matrix toPCS = dng_space_ProPhoto().MatrixToPCS();
        const dng_matrix srgbFromPCS = dng_space_sRGB().MatrixFromPCS();
        Mat3 prophoto, srgb;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                prophoto[r][c] = toPCS[r][c];
                srgb[r][c] = srgbFromPCS[r][c];
            }
        // Read from right to left: ProPhoto to XYZ at D50, adaptation from D50 to D65, then the
        // camera. The inverse further down runs the same chain backwards, so a changed order here
        // has to be mirrored there.
        const Mat3 sceneToCamera = Multiply(camera, Multiply(Bradford(0.3457, 0.3585, 0.3127, 0.3290), prophoto));
        // ProPhoto patches of colours inside the sRGB gamut (so that the camera sees no negative
        // values).
        const Mat3 toSRGB = Multiply(srgb, prophoto);
        std::vector<std::array<double, 3>> patches;
        // The colours are listed as linear sRGB and turned into ProPhoto by the inverse matrix, so
        // their expected output is known from the list itself.
        for (const std::array<double, 3>& colour : std::vector<std::array<double, 3>>{
                 {0.18, 0.18, 0.18}, {0.40, 0.20, 0.10}, {0.12, 0.35, 0.15}, {0.10, 0.15, 0.42}, {0.55, 0.50, 0.30},
                 {0.30, 0.12, 0.33}, {0.70, 0.68, 0.66}, {0.22, 0.30, 0.26}})
            patches.push_back(Apply(Inverse(toSRGB), colour));
        // Raw values: the camera's response scaled so that the neutral's largest plane of a patch of
        // 1.0 would sit at 12000 of the 16383 white level.
        const double rawScale = 12000.0 / top;
        CDIBPtr source = Make(static_cast<uint32_t>(patches.size()), 1, 64);
        for (size_t i = 0; i < patches.size(); ++i) {
            const std::array<double, 3> raw = Apply(sceneToCamera, patches[i]);
            // Adding 0.5 before the truncating cast rounds to the nearest level. This is right
            // only for values that are not negative, which the choice of patches provides for.
            PutRGBA64(source, static_cast<int32_t>(i), 0, static_cast<uint16_t>(raw[0] * rawScale + 0.5),
                      static_cast<uint16_t>(raw[1] * rawScale + 0.5), static_cast<uint16_t>(raw[2] * rawScale + 0.5),
                      static_cast<uint16_t>(raw[1] * rawScale + 0.5));
        }
        CDevelopParams params(false);
        CDIBPtr out = Run(p, params, source, 0, 1, 1);
        ASSERT_FALSE(out.IsNull());
        // The replay in double precision from the raw values: the raw scaling (65535 / 16383 and the
        // as-shot multipliers, to the nearest level), the camera matrix worked out here (the
        // multipliers undone, the camera inverted, D65 adapted to D50, scaled by the neutral's
        // largest plane, into ProPhoto), the working encode and decode (power 1 / 1.8 and 1.8 on
        // 65536 steps), the sRGB matrix and the sRGB encode.
        Mat3 prophotoFromPCS = Inverse(prophoto);
        // The reverse of sceneToCamera: camera to XYZ, D65 back to D50, then into ProPhoto.
        const Mat3 cameraToWorking =
            Multiply(prophotoFromPCS, Multiply(Bradford(0.3127, 0.3290, 0.3457, 0.3585), Inverse(camera)));
        // Imitates a lookup table: the argument is a level on 65536 steps and the result is cut to
        // a whole level, not rounded. Both the working curves and the sRGB encode go through it,
        // so their truncation is part of the expected value.
        const auto table = [](double v, auto f) { return std::trunc(f(v / 65536.0) * 65536.0); };
        const auto encode = [&](double l) {
            return table(l, [](double v) { return v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v; });
        };
        for (size_t i = 0; i < patches.size(); ++i) {
            const uint16_t* raw = At(source, static_cast<int32_t>(i), 0);
            std::array<double, 3> native;
            for (int c = 0; c < 3; ++c) {
                // A raw value of 12000 with a multiplier of 1 becomes 12000 * 4.000183 = 48002.2
                // and is stored as 48002. The next line undoes the multiplier but keeps this
                // rounding, which is why the division comes after the truncation and the two do
                // not simply cancel.
                const double scaled = std::trunc(raw[c] * (65535.0 / 16383.0) * p.m_Input.AsShotMultipliers[c] + 0.5);
                native[c] = scaled / p.m_Input.AsShotMultipliers[c] * top;
            }
            const std::array<double, 3> camera3 = Apply(cameraToWorking, native);
            std::array<double, 3> working;
            for (int c = 0; c < 3; ++c) {
                const double w = std::clamp(std::nearbyint(camera3[c]), 0.0, 65535.0);
                const double e = table(w, [](double v) { return std::pow(v, 1.0 / 1.8); });
                working[c] = table(e, [](double v) { return std::pow(v, 1.8); });
            }
            const std::array<double, 3> linear = Apply(toSRGB, working);
            // The patch's own sRGB value, for the colour science as a whole.
            const std::array<double, 3> ideal = Apply(toSRGB, patches[i]);
            // The factor from a linear patch value to a level. Since rawScale contains 1 / top, it
            // comes to 12000 * 4.000183, about 48002, so a linear value of 0.18 lands near level
            // 8640 before the encode.
            const double exposure = top * rawScale * (65535.0 / 16383.0);
            for (int c = 0; c < 3; ++c) {
                const double expected = encode(std::clamp(std::nearbyint(linear[c]), 0.0, 65535.0));
                const double actual = At(out, static_cast<int32_t>(i), 0)[c];
                // The replay repeats the stage's rounding steps and may differ by 2 levels. The
                // ideal value knows nothing of whole raw levels or truncated tables, whose errors
                // add up, hence the allowance of 16 on the next line.
                EXPECT_NEAR(expected, actual, 2.0) << i << " " << c;
                EXPECT_NEAR(encode(std::clamp(ideal[c] * exposure, 0.0, 65535.0)), actual, 16.0) << i << " " << c;
            }
        }
    }
}

// Zero multipliers must behave like multipliers of 1 and not produce black or divide by zero. Each
// run has its own processor, so no table from the first can serve the second.
TEST_F(RawToneStageTest, UnusableAsShotMultipliersDevelopAsOne)
{
    CDIBPtr source = Source(11, 9, 12);
    std::vector<uint16_t> results[2];
    for (int run = 0; run < 2; ++run) {
        CDevelopProcessor p;
        SetUpRaw(p);
        for (double& m : p.m_Input.AsShotMultipliers)
            m = run == 0 ? 0.0 : 1.0;
        CDevelopParams params(false);
        CDIBPtr out = Run(p, params, source, 0, 1, 1);
        ASSERT_FALSE(out.IsNull());
        results[run] = Pixels(out);
    }
    EXPECT_EQ(results[1], results[0]);
    // Two black images would also be equal, so at least one sample has to be well above zero.
    EXPECT_TRUE(std::any_of(results[0].begin(), results[0].end(), [](uint16_t v) { return v > 1000; }));
}

// Develops the same source under the four rounding modes and expects identical samples, and
// expects the mode to be unchanged when the stage returns.
TEST_F(RawToneStageTest, ACallersRoundingModeDoesNotReachThePixels)
{
    // One thread, so that the calling thread makes every table and runs every row: the highlight
    // tables, the split-tone colours and the pass round to nearest in any mode of the caller.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    CDIBPtr source = Source(41, 23, 5, 17000);
    std::vector<uint16_t> reference;
    for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        // A new processor for each mode forces the tables to be built under that mode. A reused
        // one could hand back tables made under the first mode and hide a dependence on it.
        CDevelopProcessor p;
        SetUpRaw(p);
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.35;
        params.Exposure->HighlightRecovery = 0.7;
        params.Exposure->FillLight = 0.3;
        CDevelopSplitToneParams& split = *params.SplitTone;
        split.Active = 1;
        split.ShadowsHue = 210;
        split.ShadowsSaturation = 40;
        split.HighlightsHue = 35;
        split.HighlightsSaturation = 25;
        split.Balance = 20;
        // The mode is changed only around the stage call. Whether it was kept is read before it is
        // restored, and the restore comes before the checks so that they run in the usual mode.
        const int previous = std::fegetround();
        std::fesetround(mode);
        CDIBPtr out = Run(p, params, source, 0, 1, 1);
        const bool kept = std::fegetround() == mode;
        std::fesetround(previous);
        ASSERT_FALSE(out.IsNull());
        EXPECT_TRUE(kept) << mode;  // the caller's mode is left as it was
        if (reference.empty())
            reference = Pixels(out);
        EXPECT_EQ(reference, Pixels(out)) << mode;
    }
    omp_set_num_threads(saved);
}

// Runs with 1, 4 and 15 threads over 101 rows, a count that neither 4 nor 15 divides, so the
// threads' shares are uneven. Pixels and histogram counts must both match the single-threaded run,
// which is the reference.
TEST_F(RawToneStageTest, TheSameResultOnAnyTeamSize)
{
    CDIBPtr source = Source(137, 101, 21);
    const int saved = omp_get_max_threads();
    std::vector<uint16_t> reference;
    std::vector<uint32_t> referenceBins;
    for (int threads : {1, 4, 15}) {
        omp_set_num_threads(threads);
        CDevelopProcessor p;
        SetUpRaw(p);
        p.m_Input.StatisticsRequest = 1;
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        params.Exposure->HighlightRecovery = 0.4;
        params.Exposure->Contrast = 30;
        CDIBPtr out = Run(p, params, source, 0, 1, 1, CDIBPtr(), 0);
        ASSERT_FALSE(out.IsNull());
        std::vector<uint32_t> bins;
        // Puts the pixel count and the 256 bins of four channels of each set into one vector, so a
        // single comparison covers the statistics.
        for (CHistogramSet& set : p.m_HistogramSets) {
            bins.push_back(set.GetPixelCount());
            for (int c = 0; c < 4; ++c) {
                const uint32_t* b = set.GetHistogram(-1)->GetBins(c);
                bins.insert(bins.end(), b, b + 256);
            }
        }
        if (reference.empty()) {
            reference = Pixels(out);
            referenceBins = bins;
        }
        EXPECT_EQ(reference, Pixels(out)) << threads;
        EXPECT_EQ(referenceBins, bins) << threads;
    }
    omp_set_num_threads(saved);
}

// Checks how many pixels are counted for three image sizes, and that both histogram sets receive
// the same number.
TEST_F(RawToneStageTest, StatisticsSampleEveryStepthPixel)
{
    struct Case {
        int32_t width, height, step;
    } cases[] = {{1000, 1000, 3}, {800, 500, 2}, {633, 631, 1}};
    for (const Case& c : cases) {
        CDevelopProcessor p;
        SetUpRaw(p);
        p.m_Input.StatisticsRequest = 1;
        CDevelopParams params(false);
        CDIBPtr source = Make(c.width, c.height, 64);
        CDIBPtr out = Run(p, params, source, 0, 1, 1, CDIBPtr(), 0);
        ASSERT_FALSE(out.IsNull());
        // Rounded up because column 0 always counts: width 1000 at step 3 takes columns 0, 3, up
        // to 999, which is (1000 + 2) / 3 = 334. The same holds for rows, giving 334 * 334 =
        // 111556 samples.
        const uint32_t columns = (c.width + c.step - 1) / c.step;
        const uint32_t rows = (c.height + c.step - 1) / c.step;
        EXPECT_EQ(columns * rows, p.m_HistogramSets[0].GetPixelCount()) << c.width;
        EXPECT_EQ(columns * rows, p.m_HistogramSets[1].GetPixelCount());
        // A black image: every sample in the lowest bin.
        EXPECT_EQ(columns * rows, p.m_HistogramSets[1].GetHistogram(-1)->GetBins(CChannelHistogram::kRed)[0]);
        // Clipping is reported as a fraction, so an image that is black throughout gives 1.0.
        EXPECT_EQ(1.0, p.m_dClippedLow);
    }
    // With the full-size flag nothing is counted.
    CDevelopProcessor p;
    SetUpRaw(p);
    p.m_Input.StatisticsRequest = 1;
    CDevelopParams params(false);
    CDIBPtr source = Make(40, 30, 64);
    RECT region{0, 0, 40, 30};
    CDIBPtr out = p.ApplyRAWToneColorStage(source, region, params, 0, 0, 1, 1, 1, 40, 30, CDIBPtr(), CDIBPtr(),
                                           CDIBPtr(), CDIBPtr(), 0, 0, 0);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(0u, p.m_HistogramSets[0].GetPixelCount());
}

// With work for the effects stage the final set counts the effects stage's rendering of the
// statistics thumbnail: every step-th pixel of every step-th row of the result (step 2 at 640 x
// 640), its colour samples as written to the output and its fourth sample 0.
TEST_F(RawToneStageTest, TheFinalSetCountsTheEffectsOfTheSampledThumbnail)
{
    const int32_t W = 640, H = 640, step = 2;
    CDevelopProcessor p;
    SetUpRaw(p);
    p.m_Input.StatisticsRequest = 1;
    CDevelopParams params(false);
    params.Exposure->Active = 1;
    params.Exposure->Dehaze = 20;
    // Makes sure the Dehaze value really calls for the effects stage; otherwise the final set
    // would be filled by another route and the test would check the wrong thing.
    ASSERT_TRUE(params.NeedsEffectsPass());
    CDIBPtr source = Source(W, H, 6);
    CDIBPtr out = Run(p, params, source, 0, 1, 1, CDIBPtr(), 0);
    ASSERT_FALSE(out.IsNull());
    // Both sets sample every step-th pixel of every step-th row.
    EXPECT_EQ(static_cast<uint32_t>((W / step) * (H / step)), p.m_HistogramSets[0].GetPixelCount());

    CDIBPtr thumbnail = Make(W / step, H / step, 64);
    for (int32_t y = 0; y < H / step; ++y)
        for (int32_t x = 0; x < W / step; ++x) {
            const uint16_t* px = At(out, x * step, y * step);
            PutRGBA64(thumbnail, x, y, px[0], px[1], px[2], 0);
        }
    // Clears the fourth samples of a copy, so that the comparison further down sees a change of
    // colour only.
    const auto colours = [](const CDIBPtr& dib) {
        std::vector<uint16_t> v = Pixels(dib);
        for (size_t i = 3; i < v.size(); i += 4)
            v[i] = 0;
        return v;
    };
    // Taken before the effects stage runs, so the comparison stays valid even if that stage writes
    // into the bitmap it is given.
    const std::vector<uint16_t> sampled = colours(thumbnail);
    // The size passed is that of the full image, 640 x 640, although the bitmap is only 320 x 320.
    // Passing the thumbnail's own size would describe a different render from the one the
    // statistics are compared with.
    CDIBPtr shown = p.ApplyEffectsStage(thumbnail, params, W, H);
    ASSERT_FALSE(shown.IsNull());
    ASSERT_NE(colours(shown), sampled) << "the effects stage changes the thumbnail's colours";
    CHistogramSet expected;
    ASSERT_EQ(1, expected.Compute(shown, CHistogramSet::kCurrent));

    const CHistogramSet& finalSet = p.m_HistogramSets[1];
    EXPECT_EQ(expected.GetPixelCount(), finalSet.GetPixelCount());
    const CChannelHistogram* want = expected.GetHistogram(CHistogramSet::kCurrent);
    const CChannelHistogram* got = finalSet.GetHistogram(CHistogramSet::kCurrent);
    ASSERT_EQ(want->GetBinCount(), got->GetBinCount());
    for (int c = CChannelHistogram::kRed; c <= CChannelHistogram::kLuminance; ++c) {
        const std::vector<uint32_t> a(want->GetBins(c), want->GetBins(c) + want->GetBinCount());
        const std::vector<uint32_t> b(got->GetBins(c), got->GetBins(c) + got->GetBinCount());
        EXPECT_EQ(a, b) << "channel " << c;
    }
}

// The level maps are present in both runs, so the request in the input alone decides whether the
// histograms are built. The first run shows that the tables stay invalid without it.
TEST_F(RawToneStageTest, TheLevelHistogramsWhenTheInputAsksForThem)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    CDIBPtr source = Source(20, 10, 7);
    p.m_LocalContrast.m_pWhiteMap = Make(20, 10, 8);
    p.m_LocalContrast.m_pBlackMap = Make(20, 10, 8);
    CDevelopParams params(false);
    ASSERT_FALSE(Run(p, params, source, 0, 1, 1).IsNull());
    EXPECT_EQ(0, p.m_bTablesValid);
    p.m_Input.LevelHistogramRequest = 1;
    ASSERT_FALSE(Run(p, params, source, 0, 1, 1).IsNull());
    EXPECT_EQ(1, p.m_bTablesValid);
    // Maps of zero: every pixel counted in row 0 of both histograms.
    uint64_t maximum = 0;
    // Despite its name the variable holds a sum: the 256 entries of row 0 in the first histogram
    // have to add up to the 20 * 10 = 200 pixels.
    for (int32_t i = 0; i < 256; ++i)
        maximum += p.m_pLevelHistograms[0][i];
    EXPECT_EQ(200u, maximum);
}

// Inputs the stage cannot handle must give a null bitmap. The processor is shared by several of
// the refusals, so none of them may depend on a successful run before it.
TEST_F(RawToneStageTest, RefusedInputs)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    for (uint16_t bits : {24, 32}) {
        CDIBPtr rgb = Make(8, 8, bits);
        EXPECT_TRUE(Run(p, params, rgb, 0, 1, 1).IsNull());
    }
    // The refusal comes before any table is built: after the two wrong bit depths the colour setup
    // is still empty.
    EXPECT_EQ(nullptr, p.m_RawColorSetup.GetRawScale(0));
    EXPECT_EQ(nullptr, p.m_RawColorSetup.GetOutputEncode());
    CDIBPtr source = Source(8, 8, 1);
    // One column wider than the 8 x 8 bitmap. A region reaching outside the source is refused and
    // not cut to fit.
    RECT wide{0, 0, 9, 8};
    EXPECT_TRUE(p.ApplyRAWToneColorStage(source, wide, params, 0, 1, 1, 1, 0, 0, 0, CDIBPtr(), CDIBPtr(), CDIBPtr(),
                                         CDIBPtr(), 0, 0, 0)
                    .IsNull());
    // A light curve without level maps, given or cached.
    params.Lighting->Active = 1;
    params.Lighting->Mode = 0;
    params.Lighting->Simple.Shadows = 0.5;
    EXPECT_TRUE(Run(p, params, source, 0, 1, 1).IsNull());
    // A first adjustment whose targeting mask and mask differ in width.
    CDevelopParams masked(false);
    CSelectiveAdjustment a;
    a.Mask = Make(8, 8, 8);
    // The mask matches the source at 8 x 8 and only the targeting mask is narrower, so the
    // mismatch between the two is what distinguishes this input.
    a.TargetingMask = Make(4, 8, 8);
    a.Enabled = a.Active = 1;
    a.Exposure = 1.0;
    masked.Tuning.Active = 1;
    masked.Tuning.Entries.push_back(a);
    EXPECT_TRUE(Run(p, masked, source, 0, 1, 1).IsNull());
}

// One thread makes the calls predictable: the calling thread then runs all 35 rows, whereas in a
// larger team it would see only its share of them.
TEST_F(RawToneStageTest, ProgressFromTheCallingThreadOnEveryTenthRow)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    ProgressLog log;
    params.m_pfnProgress = &ProgressLog::Callback;
    params.m_pProgressContext = &log;
    params.m_dProgressStart = 0.2;
    params.m_dProgressEnd = 0.6;
    CDIBPtr source = Source(5, 35, 2);
    CDIBPtr out = Run(p, params, source, 0, 1, 1);
    omp_set_num_threads(saved);
    ASSERT_FALSE(out.IsNull());
    // Rows 0, 10, 20 and 30, after 1, 11, 21 and 31 finished rows of 35.
    ASSERT_EQ(4u, log.calls.size());
    for (int i = 0; i < 4; ++i) {
        // Progress is mapped into the caller's range of 0.2 to 0.6 and then to percent. The four
        // calls come to 21.1, 32.6, 44.0 and 55.4 before rounding, so the last stays below 60
        // because rows 31 to 34 finish without a report.
        const double done = (10.0 * i + 1.0) / 35.0;
        EXPECT_EQ(NearestF((done * 0.4 + 0.2) * 100.0), log.calls[i].first) << i;
        EXPECT_EQ(100, log.calls[i].second);
    }
}

// An answer of 0 cancels. With 60 rows there could be up to six reports, so a single logged call
// shows that nothing more is reported after the refusal.
TEST_F(RawToneStageTest, CancelOnTheFirstCallAndARerun)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    ProgressLog log;
    log.answer = 0;
    params.m_pfnProgress = &ProgressLog::Callback;
    params.m_pProgressContext = &log;
    CDIBPtr source = Source(23, 60, 4);
    EXPECT_TRUE(Run(p, params, source, 0, 1, 1).IsNull());
    EXPECT_EQ(1u, log.calls.size());
    log.answer = 1;
    // Uses the same processor as the cancelled run, so anything that run left half-built would
    // show in the pixels. The third run, without a callback, is the reference and also shows that
    // reporting does not alter the image.
    CDIBPtr rerun = Run(p, params, source, 0, 1, 1);
    params.m_pfnProgress = nullptr;
    CDIBPtr plain = Run(p, params, source, 0, 1, 1);
    ASSERT_FALSE(rerun.IsNull());
    ASSERT_FALSE(plain.IsNull());
    EXPECT_EQ(Pixels(plain), Pixels(rerun));
}

}  // namespace
