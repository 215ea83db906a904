// The RAW tone stage with Tuning adjustments and the steps that read bitmaps beside the source:
// local exposure (its EV sum, clamp and interpolation), a mask half as wide as the source, local fill
// light, white balance with its limits, colour overlays, local contrast, local saturation, the
// black-and-white treatment, the selected adjustment's mask, the mask overlay, fringe removal and
// the light curve in one and in two stages, each against its formula replayed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "develop/support/RawToneReplay.h"
#include "develop/support/TuningAdjustments.h"
#include "imaging/develop/colour/TemperatureSlider.h"
#include "imaging/develop/tone/WhiteBalanceMultipliers.h"

namespace {

constexpr int32_t M = kM;
// 16 / 700: the EV range from -8 to 8 is cut into 700 rows, so neighbouring rows of the local
// tables lie about 0.023 EV apart.
constexpr double kStep = 0.022857142857142857;

class RawToneLocalTest : public RawToneFixture {
protected:
    // An 8-bit mask whose byte at (x, y), y counted from the top, is value(x, y).
    static CDIBPtr Mask(int32_t width, int32_t height, const std::function<uint8_t(int32_t, int32_t)>& value)
    {
        return MakeTuningMask(width, height, value);
    }

    // The tests set the sliders through the returned reference, so it has to name the adjustment
    // that the params hold, not a copy.
    static CSelectiveAdjustment& Add(CDevelopParams& params, const CDIBPtr& mask)
    {
        return AddTuningAdjustment(params, mask);
    }

    static uint8_t MaskAt(const CDIBPtr& mask, int32_t x, int32_t y)
    {
        // RowOf counts storage rows, which start at the bottom of the image, so y is flipped here:
        // in a mask 10 rows high, y = 0 reads storage row 9. The fringe mask and the level maps
        // are read without this flip.
        return RowOf(mask, mask->GetHeight() - 1 - y)[x];
    }

    // Runs with the level maps given.
    static CDIBPtr RunWithMaps(CDevelopProcessor& p, CDevelopParams& params, const CDIBPtr& source,
                               int32_t linearInput, int32_t linearSteps, int32_t toneSteps, const CDIBPtr& bright,
                               const CDIBPtr& dark)
    {
        // The region covers the whole source, so the output pixel at (x, y) belongs to the source
        // pixel at (x, y).
        RECT region{0, 0, source->GetWidth(), source->GetHeight()};
        return p.ApplyRAWToneColorStage(source, region, params, linearInput, 1, linearSteps, toneSteps, 0, 0, 0, bright,
                                        dark, CDIBPtr(), CDIBPtr(), 0, 0, 0);
    }
};

// The exposure row of the local tables for an EV.
int32_t Row(double ev)
{
    // EV -8 gives row 0. EV 1.5 gives 9.5 / kStep = 415.6, which is cut to row 415 and returned as
    // the offset 415 * 256 = 106240.
    ev = std::clamp(ev, -8.0, 8.0);
    double s = std::fabs(ev + 8.0) / kStep;
    // EV 8 lands on 700, one past the last row, and is held at 699.
    if (s >= 700.0)
        s = 699.0;
    // The row is cut to a whole number before the multiplication. Otherwise the offset would point
    // into the middle of a row.
    return static_cast<int32_t>(s) * 256;
}

// Reads one table row at sample p with linear interpolation. p = 1000 gives 3.90625: entry 3 plus
// 0.90625 of the step to entry 4, so entries of 100 and 200 yield 190. The result is truncated,
// not rounded.
int32_t Interpolate(const uint16_t* L, int32_t row, int32_t p)
{
    const double f = p * 0.00390625;
    const int32_t i = static_cast<int32_t>(f);
    // Index 255 has no right neighbour in its row. Interpolating there would mix in the first
    // entry of the next row, which belongs to another EV.
    return i < 255 ? static_cast<int32_t>(L[row + i] + (L[row + i + 1] - L[row + i]) * (f - i)) : L[row + 255];
}

// The linear steps with local exposure at EV ev (the mask values as weights, no targeting): the
// interpolated local tables, the clip level 2^EV x gain, the matrix or the reconstruction, the
// working encode.
Pixel LocalLinear(const GlobalReplay& r, const uint16_t* p, double ev, double g)
{
    const RAWColorSetup& s = *r.setup;
    const int32_t row = Row(ev);
    int32_t c[4], u[4];
    for (int k = 0; k < 4; ++k)
        c[k] = Interpolate(s.GetLocalScale(k), row, p[k]);
    // The clip level moves with the exposure: at EV 1 and gain 1 it is 2 * M. The gain g enters
    // the replay only here; the table row depends on the EV alone.
    const int32_t T = static_cast<int32_t>(std::pow(2.0, std::clamp(ev, -8.0, 8.0)) * g * M);
    Pixel out;
    // A single sample above the clip level is enough to send the pixel to the reconstruction. A
    // sample equal to it still counts as unclipped.
    if (c[0] <= T && c[1] <= T && c[2] <= T && c[3] <= T) {
        for (int i = 0; i < 3; ++i)
            out[i] = NearestClamp(Dot(r.single, r.A[i], c, 4));
    } else {
        // The samples are cut at T to give the colour ratios, while the uncut ones in c give the
        // total level.
        for (int k = 0; k < 4; ++k)
            u[k] = std::min(Interpolate(s.GetLocalScale(k), row, p[k]), T);
        // s1 sums the matrix output of the uncut samples and s2 that of the cut ones, negative
        // channels counting as 0. Scaling by s1 / s2 keeps the cut ratios and restores the uncut
        // sum: s1 = 90000 with three cut channels of 20000 gives about 30000 in each.
        double s1 = 0.0, s2 = 0.0, e[3];
        for (int i = 0; i < 3; ++i) {
            s1 += std::max(Dot(r.single, r.A[i], c, 4), 0.0);
            e[i] = std::max(Dot(r.single, r.A[i], u, 4), 0.0);
            s2 += e[i];
        }
        // If all cut channels are 0 there is no ratio to scale, so the pixel becomes black instead
        // of dividing by zero.
        for (int i = 0; i < 3; ++i)
            out[i] = s2 == 0.0 ? 0 : NearestClamp(s1 / s2 * e[i] + 0.5);
    }
    // The values serve as indices into the encode table, so this must come after NearestClamp has
    // brought them into range.
    for (int32_t& v : out)
        v = s.GetWorkingEncode()[v];
    return out;
}

void ExpectPixel(const Pixel& expected, const uint16_t* actual, int32_t x, int32_t y)
{
    // A failed ASSERT leaves only this helper, so the calling test goes on to the next pixel and
    // reports at most one channel for each. The fourth channel is not compared.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(expected[i], actual[i]) << x << "," << y << " channel " << i;
}

// The replay keeps a pointer into p, so p must outlive it. The tests call this after the run, so
// that the replay reads the tables which that run left in the setup.
GlobalReplay MakeReplay(const CDevelopProcessor& p)
{
    GlobalReplay r;
    r.setup = &p.m_RawColorSetup;
    r.single = RawToneUsesSingleDotProducts();
    r.Matrices();
    return r;
}

TEST_F(RawToneLocalTest, LocalExposureSumsClampsAndInterpolates)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    // The bias is not part of the local EV sum. It reaches the replay as the gain 2^0.25 of the
    // clip level.
    p.m_Input.RawInfo.m_RenderParams.m_dExposureBias = 0.25;
    CDevelopParams params(false);  // Exposure inactive: the adjustments' EV add to 0
    const int32_t w = 24, h = 10;
    CDIBPtr source = Source(w, h, 31, 16000);
    PutRGBA64(source, 5, 2, 65535, 3000, 2000, 3000);  // sample index 255: its entry without interpolation
    const CDIBPtr a = Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(10 * x + y); });
    // The 255 rows are the top three of the image. There the sum is 9 or more before the clamp; in
    // the other rows the first adjustment acts alone.
    const CDIBPtr b = Mask(w, h, [](int32_t, int32_t y) { return static_cast<uint8_t>(y < 3 ? 255 : 0); });
    Add(params, a).Exposure = 1.5;
    Add(params, b).Exposure = 9.0;  // with it the sum passes 8 and is held there
    CDIBPtr out = Run(p, params, source, 0, 1, 0);
    ASSERT_FALSE(out.IsNull());
    // With local exposure set, the run is expected to leave no global raw scale table, since the
    // local tables take over that step.
    EXPECT_EQ(nullptr, p.m_RawColorSetup.GetRawScale(0));
    const GlobalReplay r = MakeReplay(p);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Storage row y is image row h - 1 - y.
            const int32_t Y = h - 1 - y;
            // The sum goes in unclamped, because Row and the clip level each clamp it. At the top
            // left, a is 0 and b is 255: the sum of 9 is held at 8 and reads row 699.
            const double ev = MaskAt(a, x, Y) * (1.0 / 255.0) * 1.5 + MaskAt(b, x, Y) * (1.0 / 255.0) * 9.0;
            ExpectPixel(LocalLinear(r, At(source, x, y), ev, std::pow(2.0, 0.25)), At(out, x, y), x, y);
        }
}

TEST_F(RawToneLocalTest, AMaskHalfAsWideIsReadAtItsLastColumnForTheLastColumns)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    const int32_t w = 20, h = 8;
    CDIBPtr source = Source(w, h, 32, 9000);
    // Mask scale 2: column X reads mask column nearest(X / 2); X = 19 gives 10, one past the mask.
    const CDIBPtr mask = Mask(10, 4, [](int32_t x, int32_t) { return static_cast<uint8_t>(x == 9 ? 255 : 0); });
    // A mask byte of 255 is weight 1, so the EV is exactly 2 where the mask is set. The mask
    // varies only along x, so its halved height does not affect the expected values.
    Add(params, mask).Exposure = 2.0;
    CDIBPtr out = Run(p, params, source, 0, 1, 0);
    ASSERT_FALSE(out.IsNull());
    const GlobalReplay r = MakeReplay(p);
    // Halves go to the even column: X = 17 gives 8.5, reads mask column 8 and gets 0. X = 18 reads
    // column 9, and X = 19 is held there too, so the exposure starts at 18.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            ExpectPixel(LocalLinear(r, At(source, x, y), x >= 18 ? 2.0 : 0.0, 1.0), At(out, x, y), x, y);
}

TEST_F(RawToneLocalTest, LocalFillLight)
{
    // Alone, and after the highlight curve (which the global path composes with raw scaling).
    for (const double highlight : {0.0, 0.8}) {
        SCOPED_TRACE(highlight);
        CDevelopProcessor p;
        SetUpRaw(p);
        CDevelopParams params(false);
        params.Exposure->Active = highlight > 0.0 ? 1 : 0;
        params.Exposure->HighlightRecovery = highlight;
        const int32_t w = 16, h = 6;
        CDIBPtr source = Source(w, h, 33, 15000);
        // In the last column the value passes 255 from y = 1 on and wraps, 258 becoming 2. That
        // does no harm, as the replay reads its weight from the finished mask.
        const CDIBPtr mask = Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(17 * x + 3 * y); });
        Add(params, mask).FillLight = 0.6;
        CDIBPtr out = Run(p, params, source, 0, 1, 0);
        ASSERT_FALSE(out.IsNull());
        GlobalReplay r = MakeReplay(p);
        r.highlightOn = highlight > 0.0;
        // The reciprocal of what the highlight curve makes of full scale, expressed as a fraction
        // of M.
        r.hrInv = 1.0 / (p.m_RawColorSetup.HighlightValue(M, highlight) / M);
        const uint16_t* table = p.m_RawColorSetup.GetLocalFillLight();
        ASSERT_NE(nullptr, table);
        // The hook receives only the samples, so it takes the mask byte through this captured
        // variable. The loop must set it before each call of Linear.
        uint8_t m = 0;
        r.fill = [&](int32_t* c) {
            const double a = m * (1.0 / 255.0) * 0.6;
            // The amount picks a column of the table: a full mask gives 0.6 * 256 = 153.6, so
            // column 154. Amounts that round to column 0 leave the samples as they are.
            const int32_t i = std::min(NearestF(a * 256.0), 255);
            if (i < 1)
                return;
            for (int k = 0; k < 4; ++k) {
                // The high byte picks the table row and the low byte interpolates towards the next
                // one: 1000 lies in row 3 (offset 768) with 232 / 256 of the step to row 4. A
                // sample from 65280 up would read row 256, so the table needs one row beyond 255.
                const int32_t b = c[k] & ~0xFF;
                const int32_t e0 = table[b + i], e1 = table[b + 256 + i];
                c[k] = e0 + NearestF((e1 - e0) * (c[k] % 256) * 0.00390625);
            }
        };
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                m = MaskAt(mask, x, h - 1 - y);
                ExpectPixel(r.Linear(At(source, x, y)), At(out, x, y), x, y);
            }
    }
}

// Runs each case twice, with the adjustments enabled and disabled. The disabled run supplies the
// values before the step, so only white balance or the overlay has to be replayed and not the
// linear steps ahead of it.
TEST_F(RawToneLocalTest, LocalWhiteBalanceAndOverlaysBeforeTheWorkingEncode)
{
    struct Case {
        const char* what;
        int32_t temp, tint;
        float overlayHue, overlaySaturation;
        int32_t count;  // identical adjustments over each other
    } cases[] = {{"white balance to its limits", -100, 0, 0.0f, 0.0f, 2},
                 {"white balance with a tint", 40, -60, 0.0f, 0.0f, 1},
                 {"colour overlay", 0, 0, 0.3f, 0.7f, 1}};
    const int32_t w = 18, h = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDIBPtr source = Source(w, h, 34, 16000);
        const CDIBPtr mask = Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x == 0 ? 255 : 14 * x + y); });
        CDIBPtr outputs[2];
        for (int run = 0; run < 2; ++run) {
            CDevelopProcessor p;
            SetUpRaw(p);
            CDevelopParams params(false);
            params.CameraCurves->UseLegacyCameraCurve = 1;  // no working encode in the linear steps
            for (int32_t k = 0; k < c.count; ++k) {
                CSelectiveAdjustment& a = Add(params, mask);
                a.Temp = c.temp;
                a.Tint = c.tint;
                a.OverlayHue = c.overlayHue;
                a.OverlaySaturation = c.overlaySaturation;
                a.Enabled = run == 0 ? 1 : 0;  // the second run: the same without the adjustments
            }
            outputs[run] = Run(p, params, source, 0, 1, 0);
            ASSERT_FALSE(outputs[run].IsNull());
        }
        double table[3];
        // These are the multipliers at full slider strength. The mask weight is applied below to
        // their distance from 1, so that a weight of 0 means no change.
        ComputeWhiteBalanceMultipliers(SliderToColorTemperature(c.temp), c.tint, table[0], table[1], table[2], 1.0);
        bool limited = false;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t* before = At(outputs[1], x, y);
                Pixel v = {before[0], before[1], before[2]};
                const float weight = MaskAt(mask, x, h - 1 - y) * 0.003921569f;
                if (c.temp != 0 || c.tint != 0) {
                    // Lower and upper limits of the multipliers for red, green and blue, applied
                    // after all adjustments have been summed.
                    const double lo[3] = {0.61, 0.83, 0.46}, hi[3] = {1.85, 1.299, 2.56};
                    double m[3];
                    for (int i = 0; i < 3; ++i) {
                        double sum = 1.0;
                        for (int32_t k = 0; k < c.count; ++k)
                            sum += (table[i] - 1.0) * weight;
                        // Half of the summed distance from 1 is used. A table value of 3 at weight
                        // 1 with two adjustments gives a sum of 5 and a raw multiplier of 3, which
                        // the red limit cuts to 1.85.
                        const double raw = (sum - 1.0) * 0.5 + 1.0;
                        m[i] = std::clamp(raw, lo[i], hi[i]);
                        limited = limited || m[i] != raw;
                    }
                    // The weights add up to 1024, so the shift by 10 divides by their sum, and 512
                    // rounds to nearest.
                    const int32_t Y = std::min((306 * v[0] + 601 * v[1] + 117 * v[2] + 512) >> 10, M);
                    // The share of the white balance in 1/16384 steps. It falls with the eighth
                    // power of the luminance: 16384 at black, 16320 at half of M and 0 at M, so
                    // the brightest pixels keep their colour.
                    const int64_t hw = std::lround((1.0 - std::pow(static_cast<double>(Y) / M, 8.0)) * 16384.0);
                    for (int i = 0; i < 3; ++i) {
                        // The product is formed in double, narrowed to float and only then
                        // rounded. The comparison is exact, so a change to this order could shift
                        // a result by one.
                        const int64_t scaled = static_cast<int64_t>(std::nearbyint(static_cast<float>(static_cast<double>(hw * v[i]) * m[i])));
                        // Mixes the unchanged and the multiplied value by hw. The sum needs 64
                        // bits: 65535 * 16384 * 2.56 is about 2.75 billion, beyond int32_t.
                        v[i] = static_cast<int32_t>(std::clamp<int64_t>((v[i] * (16384 - hw) + scaled) >> 14, 0, M));
                    }
                } else if (weight > 0.0f) {
                    const float sw = c.overlaySaturation * weight;
                    // The overlay hue is treated as an angle and its strength as a length. S and C
                    // are the two components, averaged with sw as the weight; with one overlay
                    // this comes back to a strength of sw and the hue that was set.
                    const float S = sw * sw * std::sin(6.2831855f * c.overlayHue) / sw;
                    const float C = sw * sw * std::cos(6.2831855f * c.overlayHue) / sw;
                    const float strength = std::sqrt(S * S + C * C);
                    float hue = std::atan2(S, C) / 6.2831855f;
                    // atan2 returns negative angles for hues above one half, so a full turn is
                    // added to bring them back to 0 to 1.
                    if (hue < 0.0f)
                        hue += 1.0f;
                    float h0, s0, l0;
                    RGBToHSL16(v[0], v[1], v[2], &h0, &s0, &l0);
                    uint16_t t[3];
                    // The tint takes the overlay's hue but keeps the pixel's lightness, and its
                    // saturation is never below the pixel's own.
                    HSLToRGB16(hue, std::max(s0, strength), l0, &t[0], &t[1], &t[2]);
                    // The tint is mixed in by 0.4 of the strength, in 1/65536 steps: a strength of
                    // 0.7 gives about 18349, or 28 percent.
                    const int64_t k = static_cast<int64_t>(strength * 26214.0f);
                    for (int i = 0; i < 3; ++i)
                        v[i] = static_cast<int32_t>(v[i] + (((t[i] - v[i]) * k) >> 16));
                }
                ExpectPixel(v, At(outputs[0], x, y), x, y);
            }
        // Makes sure that the first case really reaches a limit. Without this it could pass with
        // multipliers that stay inside the range.
        if (c.temp == -100) {
            EXPECT_TRUE(limited);
        }
    }
}

TEST_F(RawToneLocalTest, LocalContrastAndLocalSaturation)
{
    const int32_t w = 12, h = 4;
    // Linear input: the source holds working values.
    CDIBPtr source = Source(w, h, 35, 65536);
    // Columns 0-3 mask 0 (no change), 4-7 half, 8-11 full (total 100: the last entry of the table).
    const CDIBPtr mask = Mask(w, h, [](int32_t x, int32_t) { return static_cast<uint8_t>(x < 4 ? 0 : x < 8 ? 128 : 255); });
    for (int kind = 0; kind < 2; ++kind) {
        CDevelopProcessor p;
        SetUpRaw(p);
        CDevelopParams params(false);
        CSelectiveAdjustment& a = Add(params, mask);
        if (kind == 0)
            a.Contrast = 100;
        else
            a.Saturation = 40;
        // Linear input with the linear steps off and the tone steps on, so the source pixels go
        // straight into the replayed tone steps.
        CDIBPtr out = Run(p, params, source, 1, 0, 1);
        ASSERT_FALSE(out.IsNull());
        GlobalReplay r = MakeReplay(p);
        uint8_t m = 0;
        const uint32_t* L = p.m_RawColorSetup.GetLocalContrast();
        if (kind == 0) {
            ASSERT_NE(nullptr, L);
            r.contrast = [&m, L](Pixel& c) {
                // Half mask: 128 / 255 * 100 = 50.2 gives q = 192.25, so entry 192 plus a quarter
                // of the step to 193. A total of 0 returns early and leaves the value untouched,
                // without a trip through the table.
                const double total = m * (1.0 / 255.0) * 100.0;
                if (total == 0.0)
                    return;
                const double q = (total + 100.0) * 1.28;
                const int32_t i = q < 0.0 ? 0 : static_cast<int32_t>(q);
                for (int32_t& v : c) {
                    // Only the high byte of the value picks the row and the low byte is dropped,
                    // so 800 and 1000 both read row 3.
                    const int32_t b = v & ~0xFF;
                    // A full mask gives q = 256, past the end of the row, and takes the last
                    // entry. The entries are unsigned, so one is cast to double before the
                    // subtraction to let a falling curve give a negative step.
                    v = i > 254 ? static_cast<int32_t>(L[b + 255])
                                : static_cast<int32_t>(L[b + i] + (static_cast<double>(L[b + i + 1]) - L[b + i]) *
                                                                      (q - std::trunc(q)));
                }
            };
        } else {
            const CAdvancedColorProcessor* colour = p.m_pColorProcessor.get();
            r.beforeCross = [&m, colour](Pixel& c) {
                // The slider is scaled by the mask and rounded to a whole number: 128 gives 20 and
                // 255 gives 40. At 0 the pixel still passes through the plain colour transform, so
                // columns 0 to 3 are not simply copied.
                const int32_t sat = static_cast<int32_t>(std::lround(m * 0.003921569f * 40.0f));
                if (sat != 0)
                    colour->ProcessPixelDispatch(c[0], c[1], c[2], sat, 0, LocalAdjustmentWeights());
                else
                    colour->TransformPixel(c[0], c[1], c[2]);
            };
        }
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                m = MaskAt(mask, x, h - 1 - y);
                const uint16_t* s = At(source, x, y);
                ExpectPixel(r.Tone({s[0], s[1], s[2]}), At(out, x, y), x, y);
            }
    }
}

// The two runs differ only in the temperature slider, so equal pixels show that it has no effect
// under this treatment. The exposure stays set in both, which keeps a local adjustment at work in
// the run without a temperature.
TEST_F(RawToneLocalTest, BlackAndWhiteTreatmentTurnsLocalWhiteBalanceOff)
{
    const int32_t w = 10, h = 4;
    CDIBPtr source = Source(w, h, 36, 16000);
    const CDIBPtr mask = Mask(w, h, [](int32_t x, int32_t) { return static_cast<uint8_t>(25 * x); });
    std::vector<uint16_t> results[2];
    for (int run = 0; run < 2; ++run) {
        CDevelopProcessor p;
        SetUpRaw(p);
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        params.Exposure->Treatment = 1;
        CSelectiveAdjustment& a = Add(params, mask);
        a.Exposure = 0.5;
        a.Temp = run == 0 ? 60 : 0;
        CDIBPtr out = Run(p, params, source, 0, 1, 1);
        ASSERT_FALSE(out.IsNull());
        EXPECT_EQ(2, p.m_pColorProcessor->GetMode());
        results[run] = Pixels(out);
    }
    EXPECT_EQ(results[1], results[0]);
}

TEST_F(RawToneLocalTest, ASelectedMaskOfZeroLeavesThePixelAndShiftsNothing)
{
    const int32_t w = 11, h = 3;
    CDIBPtr source = Source(w, h, 37, 16000);
    const CDIBPtr mask = Mask(w, h, [](int32_t x, int32_t) { return static_cast<uint8_t>(x == 3 || x == 7 ? 0 : 200); });
    CDIBPtr results[2];
    for (int run = 0; run < 2; ++run) {
        CDevelopProcessor p;
        SetUpRaw(p);
        CDevelopParams params(false);
        Add(params, mask).Exposure = 0.8;
        // The adjustment is selected in both runs, but only the first has a target bitmap, so the
        // second shows every pixel processed.
        params.Tuning.SelectedIndex = 0;
        if (run == 0) {
            // The selected mask is read only for a target bitmap.
            params.m_pTargetDIB = Make(w, h, 64);
            // A fixed value in all four channels makes a pixel that was skipped recognisable.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    PutRGBA64(params.m_pTargetDIB, x, y, 1234, 1234, 1234, 1234);
        }
        results[run] = Run(p, params, source, 0, 1, 1);
        ASSERT_FALSE(results[run].IsNull());
        if (run == 0) {
            // The stage must return the target itself and not a new bitmap; otherwise the skipped
            // pixels would not show their old contents.
            EXPECT_EQ(params.m_pTargetDIB.GetSafe(), results[run].GetSafe());
        }
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t* a = At(results[0], x, y);
            const uint16_t* b = At(results[1], x, y);
            // Columns 3 and 7 keep the target's value. The others must match the full run at the
            // same x, which would fail if skipping a pixel did not also advance the reading and
            // writing positions.
            if (x == 3 || x == 7) {
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(1234, a[k]) << x << "," << y;
            } else {
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(b[k], a[k]) << x << "," << y;
            }
        }
}

TEST_F(RawToneLocalTest, TheMaskOverlayOfTheActiveAdjustment)
{
    const int32_t w = 9, h = 4;
    CDIBPtr source = Source(w, h, 38, 16000);
    const CDIBPtr mask = Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 30 + y); });
    const CDIBPtr targeting = Mask(w, h, [](int32_t x, int32_t) { return static_cast<uint8_t>(255 - 20 * x); });
    for (bool withTargeting : {false, true}) {
        SCOPED_TRACE(withTargeting ? "with a targeting mask" : "without a targeting mask");
        CDIBPtr outputs[2];
        for (int run = 0; run < 2; ++run) {
            CDevelopProcessor p;
            SetUpRaw(p);
            // Only the overlay switch differs between the runs. The exposure and the targeting
            // mask are the same in both, so the second output is the exact background of the
            // blend.
            p.m_Input.MaskOverlay = run == 0 ? 1 : 0;
            CDevelopParams params(false);
            CSelectiveAdjustment& a = Add(params, mask);
            a.Exposure = 0.4;
            a.MaskSelected = 1;
            if (withTargeting)
                a.TargetingMask = targeting;
            outputs[run] = Run(p, params, source, 0, 1, 1);
            ASSERT_FALSE(outputs[run].IsNull());
        }
        const int32_t colour[3] = {255 * 256, 0, 0};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t o = MaskAt(mask, x, h - 1 - y);
                const uint16_t* b = At(outputs[1], x, y);
                // The blend share in 1/65536 steps, truncated: a mask byte of 240 gives 36282, and
                // 255 gives about 38550, so even a full mask lets the picture show through.
                int32_t alpha = static_cast<int32_t>(o * 151.1764705882353);
                // Targeting scales the share that is already truncated and truncates it again:
                // 36282 with a targeting byte of 95 gives 13516. Scaling in one step could differ
                // by one.
                if (withTargeting)
                    alpha = static_cast<int32_t>(MaskAt(targeting, x, h - 1 - y) / 255.0 * alpha);
                for (int i = 0; i < 3; ++i) {
                    const int32_t expected = o == 0 ? b[i] : static_cast<int32_t>(b[i] + (((colour[i] - b[i]) * int64_t{alpha}) >> 16));
                    EXPECT_EQ(expected, At(outputs[0], x, y)[i]) << x << "," << y;
                }
                EXPECT_EQ(0, At(outputs[0], x, y)[3]);
            }
    }
}

TEST_F(RawToneLocalTest, FringeRemovalDesaturatesNearItsHueAndKeepsGrey)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    params.ChromaticAberration->nDefringeStrength = 40;
    params.ChromaticAberration->nDefringeRadius = 2;
    params.ChromaticAberration->nDefringeColor = 50;  // hue 0.8
    const int32_t w = 8, h = 3;
    CDIBPtr source = Make(w, h, 64);
    // Grey, magenta near hue 0.8 at several strengths, green, red.
    const uint16_t pixels[8][3] = {{30000, 30000, 30000}, {40000, 12000, 52000}, {45000, 20000, 50000},
                                   {30000, 10000, 40000}, {12000, 40000, 15000}, {50000, 8000, 9000},
                                   {38000, 14000, 47000}, {0, 0, 0}};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            PutRGBA64(source, x, y, pixels[x][0], pixels[x][1], pixels[x][2], 0);
    // Column 6 has a fringe colour but a mask of 0, so it must stay as it is. The other columns
    // get 30, 90 and 150 by storage row.
    CDIBPtr fringe = Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x == 6 ? 0 : 60 * y + 30); });
    CDIBPtr out = Run(p, params, source, 1, 0, 1, fringe);
    ASSERT_FALSE(out.IsNull());
    GlobalReplay r = MakeReplay(p);
    float weights[256];
    FillGaussianCurveF(128.0f, 0.0f, 1.0f, 8.0f, weights, 256);
    // Comes to 40 * 0.1 * 1.1 = 4.4.
    const float amount = 40 * 0.1f * (1.0f + (2.0f * 1.0f - 1.0f) * 0.1f);
    uint8_t m = 0;
    int changed = 0;
    r.beforeCross = [&](Pixel& c) {
        if (m == 0)
            return;
        float hue, s, l;
        RGBToHSL16(c[0], c[1], c[2], &hue, &s, &l);
        // The weight index is 128 at hue 0.8 and falls with the distance on either side: hue 0.7
        // gives 115.2, so 115. A weight of 0.1 or less leaves the pixel alone.
        const int32_t i = static_cast<int32_t>(128.0 - std::fabs(hue - 0.8) * 128.0);
        if (i < 0 || !(weights[i] > 0.1f))
            return;
        const float f = 2.0f * m * weights[i] * amount * 0.00390625f;
        uint16_t rgb[3];
        // The reduction can exceed the whole saturation: mask 30 at weight 1 gives f = 2 * 30 *
        // 4.4 / 256 = 1.03. The clamp then makes the pixel grey instead of passing on a negative
        // saturation.
        HSLToRGB16(hue, std::clamp((1.0f - f) * s, 0.0f, 1.0f), l, &rgb[0], &rgb[1], &rgb[2]);
        c = {rgb[0], rgb[1], rgb[2]};
        ++changed;
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The fringe mask is read at storage row y and column x of the work rectangle.
            m = RowOf(fringe, y)[x];
            const uint16_t* s = At(source, x, y);
            ExpectPixel(r.Tone({s[0], s[1], s[2]}), At(out, x, y), x, y);
        }
    // Guards against an empty check: if the hook changed no pixels, the comparison above would
    // only prove the plain tone steps.
    EXPECT_GT(changed, 3);
    // The grey pixel's saturation stays 0: it leaves as the grey of a run without fringe removal.
    CDevelopProcessor q;
    SetUpRaw(q);
    CDIBPtr plain = Run(q, params, source, 1, 0, 1);
    for (int32_t y = 0; y < h; ++y)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(At(plain, 0, y)[k], At(out, 0, y)[k]);
}

TEST_F(RawToneLocalTest, TheLightCurveInOneStage)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    params.Lighting->Active = 1;
    params.Lighting->UseCurves = 0;
    params.Lighting->Mode = 0;
    params.Lighting->Simple.Shadows = 0.6;
    params.Lighting->Simple.Highlights = -0.4;
    const int32_t w = 14, h = 5;
    CDIBPtr source = Source(w, h, 39, 65536);
    PutRGBA64(source, 2, 1, 200, 255, 100, 0);  // values below 256 go to 0
    const CDIBPtr bright = Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(19 * x + 7 * y); });
    const CDIBPtr dark = Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(255 - 13 * x - 11 * y); });
    CDIBPtr out = RunWithMaps(p, params, source, 1, 0, 1, bright, dark);
    ASSERT_FALSE(out.IsNull());
    // One buffer holds both curves, brightening in the first 256 entries and darkening in the
    // second, and BuildLCEToneTable is given its start. The darkening curve is therefore read from
    // 256 on.
    std::vector<double> curves(512);
    p.m_LightCurve.GetBrightenCurve(curves.data());
    p.m_LightCurve.GetDarkenCurve(curves.data() + 256);
    const std::unique_ptr<float[]> tone = BuildLCEToneTable(curves.data(), 1);
    GlobalReplay r = MakeReplay(p);
    uint8_t a = 0, b = 0;
    r.beforeCross = [&](Pixel& c) {
        // The brightening map picks the darkening factor, the darkening map the tone row.
        const double wgt = curves[256 + a];
        // Together with the line in the loop this is M + wgt * (toned - M), with 0.5 added. A
        // factor of 1 keeps the toned value, a smaller one moves it towards M and a larger one
        // moves it away, down to the clamp.
        const double base = (1.0 - wgt) * M + 0.5;
        for (int32_t& v : c)
            v = (v >> 8) == 0 ? 0 : NearestClamp(tone[b * 256 + (v >> 8)] * v * wgt + base);
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The level maps are read by storage row, like the source, with no flip.
            a = RowOf(bright, y)[x];
            b = RowOf(dark, y)[x];
            const uint16_t* s = At(source, x, y);
            ExpectPixel(r.Tone({s[0], s[1], s[2]}), At(out, x, y), x, y);
        }
}

// Checks the two stages apart: the first against a run with lighting inactive, the second by
// feeding the first output back in as linear input with only the tone steps on.
TEST_F(RawToneLocalTest, TheLightCurveInTwoStages)
{
    const int32_t w = 14, h = 5;
    CDIBPtr source = Source(w, h, 40, 16000);
    const CDIBPtr bright = Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(19 * x + 7 * y); });
    const CDIBPtr dark = Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(255 - 13 * x - 11 * y); });
    const auto lighting = [](CDevelopParams& params, int32_t active) {
        params.CameraCurves->UseLegacyCameraCurve = 1;  // no working encode in the linear steps
        params.Lighting->Active = active;
        params.Lighting->UseCurves = 0;
        params.Lighting->Mode = 0;
        params.Lighting->Simple.Shadows = 0.7;
        params.Lighting->Simple.Midtones = -0.3;
        params.Lighting->TwoStageLightCurve = 1;
    };
    // The linear steps: the first stage against the same run without a light curve.
    CDevelopProcessor p;
    SetUpRaw(p);
    CDevelopParams params(false);
    lighting(params, 1);
    CDIBPtr first = RunWithMaps(p, params, source, 0, 1, 0, bright, dark);
    CDevelopProcessor q;
    SetUpRaw(q);
    CDevelopParams without(false);
    lighting(without, 0);
    CDIBPtr plain = RunWithMaps(q, without, source, 0, 1, 0, bright, dark);
    ASSERT_FALSE(first.IsNull());
    ASSERT_FALSE(plain.IsNull());
    const RAWColorSetup& s = p.m_RawColorSetup;
    ASSERT_NE(nullptr, s.GetBrightenTable());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The gain is fixed point with 4096 as 1: a gain of 6144 turns 20000 into 30000. It is
            // picked by the darkening map, and results above 65535 are cut.
            const int64_t g1 = s.GetBrightenTable()[RowOf(dark, y)[x]];
            Pixel v;
            for (int i = 0; i < 3; ++i)
                v[i] = static_cast<int32_t>(std::min<int64_t>((At(plain, x, y)[i] * g1) >> 12, 65535));
            ExpectPixel(v, At(first, x, y), x, y);
        }
    // The tone steps on those values: the second stage, then the output conversion.
    CDIBPtr second = RunWithMaps(p, params, first, 1, 0, 1, bright, dark);
    ASSERT_FALSE(second.IsNull());
    GlobalReplay r = MakeReplay(p);
    uint8_t dk = 0;
    r.beforeCross = [&](Pixel& c) {
        // The second stage applies a gain and then an offset, both picked by the darkening map:
        // 20000 with a gain of 8192 and an offset of 500 gives 40500. Clamping comes last, so the
        // offset can still bring a value above 65535 back into range.
        const int64_t g2 = s.GetDarkenTable()[dk];
        const int64_t o = s.GetDarkenOffsetTable()[dk];
        for (int32_t& v : c)
            v = static_cast<int32_t>(std::clamp<int64_t>(((v * g2) >> 12) + o, 0, 65535));
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            dk = RowOf(dark, y)[x];
            const uint16_t* v = At(first, x, y);
            ExpectPixel(r.Tone({v[0], v[1], v[2]}), At(second, x, y), x, y);
        }
}

}  // namespace
