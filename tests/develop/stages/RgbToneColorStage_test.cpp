// The RGB tone and colour stage against its steps written out here from their formulas: exposure
// with highlight recovery, levels, fill light and contrast, white balance, cross process, split tone
// and the tone curves at both depths; the local exposure table with its held EV range; local fill
// light, contrast, white balance and curves; the light curve's pairing of the two level maps; the
// statistics and their sampling step; regions, target bitmaps and the selected adjustment; team
// sizes; progress and cancel; every source format left as it is by neutral settings.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/RawToneReplay.h"
#include "develop/support/TuningAdjustments.h"
#include "imaging/develop/colour/AdvancedColorProcessor.h"
#include "imaging/develop/colour/TemperatureSlider.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/stages/RgbToneColorPass.h"
#include "imaging/develop/tone/ChannelCurveTables.h"
#include "imaging/develop/tone/CrossProcessCurves.h"
#include "imaging/develop/tone/DevelopToneMath.h"
#include "imaging/develop/tone/LCELightCurve.h"
#include "imaging/develop/tone/LookupTableRoutines.h"
#include "imaging/develop/tone/WhiteBalanceMultipliers.h"
#include "imaging/filters/composite/PixelBlend.h"

namespace {

using Rgb = std::array<int32_t, 3>;

// Both ends are included, so the result can index a table of M + 1 entries, as Apply does with the
// curve, cross process and split tone tables.
int32_t Clamp(int32_t v, int32_t M)
{
    return std::min(std::max(v, 0), M);
}

// The double to single precision, then to the nearest integer with ties to even.
int32_t Nearest(double v)
{
    // The step through single precision can change the answer at 16-bit sizes, where floats near
    // 40000 lie about 0.004 apart: 40001.4999 becomes 40001.5 and then 40002, while rounding the
    // double directly would give 40001. The tests compare exactly, so the cast has to stay.
    return static_cast<int32_t>(std::nearbyint(static_cast<float>(v)));
}

// Grey8 and PaletteGrey8 are built alike by Source. What makes a palette differ from a plain grey
// ramp is the paletteGreen function the caller passes.
enum class Kind { Bgr24, Bgra32, Rgba64, Grey8, Grey16, PaletteGrey8 };

struct Format {
    Kind kind;
    const char* name;
    uint16_t bits;
};

const Format kFormats[] = {
    {Kind::Bgr24, "24-bit", 24},   {Kind::Bgra32, "32-bit", 32}, {Kind::Rgba64, "64-bit", 64},
    {Kind::Grey8, "8-bit grey", 8}, {Kind::Grey16, "16-bit grey", 16}, {Kind::PaletteGrey8, "palette grey", 8},
};

// The tests of this fixture share one pattern: Source draws a bitmap from a seed, Run sends it
// through the processor's RGB stage, and each output pixel is read with Get and compared with a
// value worked out in the test, by GlobalModel for global settings and by LocalExposure for
// adjustments under a mask. Pixel coordinates count from the top row in Put, Get and the masks,
// and colours travel as red, green, blue whatever the order in memory. Comparisons allow no
// tolerance, so the order of rounding and the choice of float or double in the expected values
// matter.
class RgbToneStageTest : public DevelopBitmapTest {
protected:
    void TearDown() override
    {
        // Some tests set the team to 1, 4 or 15 threads, and OpenMP keeps that setting after the
        // test ends. Without the reset, later tests in the same process would run with the
        // leftover team size.
        omp_set_num_threads(omp_get_num_procs());
        DevelopBitmapTest::TearDown();
    }

    // A source of the format with patterned values; paletteGreen(i) is entry i's green.
    CDIBPtr Source(Kind kind, int32_t width, int32_t height, uint32_t seed,
                   const std::function<uint8_t(int)>& paletteGreen = nullptr)
    {
        // The same kind, size and seed give the same bitmap again. Tests rely on this to get an
        // untouched copy of a target that the run overwrites.
        CDIBPtr dib;
        RGBQUAD palette[256];
        for (int i = 0; i < 256; ++i) {
            const uint8_t g = paletteGreen ? paletteGreen(i) : static_cast<uint8_t>(i);
            // With a paletteGreen function the three channels are made to disagree, so that
            // reading the wrong one shows up. Entry 10 gets blue 70 and red 245 beside its chosen
            // green. Without the function the entry is plain grey, with i in each channel. RGBQUAD
            // lists blue first.
            palette[i] = RGBQUAD{paletteGreen ? static_cast<uint8_t>(i * 7) : g, g,
                                 paletteGreen ? static_cast<uint8_t>(255 - i) : g, 0};
        }
        switch (kind) {
        case Kind::Bgr24: dib = Make(width, height, 24); break;
        case Kind::Bgra32: dib = Make(width, height, 32); break;
        case Kind::Rgba64: dib = Make(width, height, 64); break;
        case Kind::Grey8:
        case Kind::PaletteGrey8: dib = Make(width, height, 8, 256, palette); break;
        case Kind::Grey16: dib = Make(width, height, 16, 0, nullptr, true); break;
        }
        TestRandom random(seed);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Two draws per pixel, in this order and row by row, whatever the format: the
                // first gives red and green, the second blue and alpha. Formats with 8-bit
                // channels keep the low byte of each 16-bit value, so one seed gives related
                // pictures at both depths.
                const uint32_t a = random.Next(), b = random.Next();
                Put(dib, x, y, {static_cast<int32_t>(a & 0xFFFF), static_cast<int32_t>(a >> 16),
                                static_cast<int32_t>(b & 0xFFFF)},
                    static_cast<int32_t>(b >> 16));
            }
        return dib;
    }

    // Decided by the bit count alone, so a bitmap of 16 bits counts as 16-bit grey here and in
    // Grey, Put and Get. A 5-5-5 colour bitmap has the same count and must not be passed to them.
    static bool Sixteen(const CDIBPtr& dib) { return dib->GetBitCount() == 64 || dib->GetBitCount() == 16; }
    static bool Grey(const CDIBPtr& dib) { return dib->GetBitCount() == 8 || dib->GetBitCount() == 16; }

    // Pixel (x, y), y from the top: values are taken to the bitmap's depth.
    static void Put(const CDIBPtr& dib, int32_t x, int32_t y, Rgb v, int32_t alpha = 0)
    {
        // RowOf is given the row counted from the other end: in a bitmap 12 rows high, y = 0 asks
        // for row 11. Get flips in the same way, so the two agree on what (x, y) means.
        uint8_t* row = RowOf(dib, dib->GetHeight() - 1 - y);
        switch (dib->GetBitCount()) {
        case 64: {
            const uint16_t w[4] = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]),
                                   static_cast<uint16_t>(v[2]), static_cast<uint16_t>(alpha)};
            // Copied as bytes because the row is a byte pointer; this needs no alignment and
            // breaks no aliasing rule, unlike a cast to uint16_t.
            std::memcpy(row + 8 * x, w, sizeof w);
            break;
        }
        case 16: {
            // Grey bitmaps store the green of the triple and drop red and blue. Get then returns
            // that one value three times, so a coloured triple does not come back as it was put
            // in.
            const uint16_t w = static_cast<uint16_t>(v[1]);
            std::memcpy(row + 2 * x, &w, sizeof w);
            break;
        }
        case 8: row[x] = static_cast<uint8_t>(v[1]); break;
        default: {
            const int bpp = dib->GetBitCount() / 8;
            // The 24-bit and 32-bit layouts hold blue first, hence the reversed indices here and
            // in Get. The 64-bit layout above holds red first.
            row[bpp * x] = static_cast<uint8_t>(v[2]);
            row[bpp * x + 1] = static_cast<uint8_t>(v[1]);
            row[bpp * x + 2] = static_cast<uint8_t>(v[0]);
            if (bpp == 4)
                row[bpp * x + 3] = static_cast<uint8_t>(alpha);
        }
        }
    }

    static Rgb Get(const CDIBPtr& dib, int32_t x, int32_t y)
    {
        // Alpha is not returned, so tests that compare through Get and ExpectPixel say nothing
        // about it.
        const uint8_t* row = RowOf(dib, dib->GetHeight() - 1 - y);
        switch (dib->GetBitCount()) {
        case 64: {
            uint16_t w[4];
            std::memcpy(w, row + 8 * x, sizeof w);
            return {w[0], w[1], w[2]};
        }
        case 16: {
            uint16_t w;
            std::memcpy(&w, row + 2 * x, sizeof w);
            return {w, w, w};
        }
        case 8: return {row[x], row[x], row[x]};
        default: {
            const int bpp = dib->GetBitCount() / 8;
            return {row[bpp * x + 2], row[bpp * x + 1], row[bpp * x]};
        }
        }
    }

    // An 8-bit mask whose byte at (x, y), y counted from the top, is value(x, y).
    static CDIBPtr Mask(int32_t width, int32_t height, const std::function<uint8_t(int32_t, int32_t)>& value)
    {
        return MakeTuningMask(width, height, value);
    }

    static CSelectiveAdjustment& Add(CDevelopParams& params, const CDIBPtr& mask)
    {
        // The reference lets a test set the fields of the adjustment just added. The tests finish
        // with one adjustment before they add the next, so none depends on an earlier reference
        // outliving a further Add.
        return AddTuningAdjustment(params, mask);
    }

    // Statistics are skipped unless the caller passes 0, so a test that reads the histogram sets
    // must ask for them explicitly.
    static CDIBPtr Run(CDevelopProcessor& p, CDevelopParams& params, const CDIBPtr& source, int32_t skipStatistics = 1,
                       RECT region = RECT{0, 0, 0, 0}, CDIBPtr bright = CDIBPtr(), CDIBPtr dark = CDIBPtr())
    {
        // A right edge of 0 stands for the whole source. A real region always has a larger one, so
        // the default rectangle cannot be mistaken for a request.
        if (region.right == 0)
            region = RECT{0, 0, source->GetWidth(), source->GetHeight()};
        return p.ApplyRGBToneColorStage(source, region, params, skipStatistics, bright, dark, 0, 0, 0, 0, 0, 0);
    }

    static std::vector<uint8_t> Bytes(const CDIBPtr& dib) { return PixelBytes(dib); }
};

// The global steps written out from their formulas, at depth M.
struct GlobalModel {
    // Set this before calling Cross or Split: both build their tables for levels 0 .. M, and Apply
    // picks the 8-bit or 16-bit table by it.
    int32_t M = 255;
    bool grey = false;
    // These are the values the formulas take, not the slider settings. The caller converts: fill
    // light is squared (0.3 becomes 0.09), contrast is scaled by its sign, and black and white are
    // divided by 255.
    double gain = 1.0, highlight = 0.0, fill = 0.0, contrast = 0.0, black = 0.0, white = 1.0;
    bool wbOn = false;
    double wb[3] = {1.0, 1.0, 1.0};
    double crossStrength = 0.0;
    // Apply reads cross16 when M is 65535 and cross8 otherwise.
    std::unique_ptr<uint16_t[]> cross16;
    std::unique_ptr<uint8_t[]> cross8;
    bool splitOn = false;
    std::vector<double> splitWeights;
    float hueS = 0.0f, hueH = 0.0f, sa = 0.0f, ha = 0.0f;
    std::vector<uint16_t> curves;  // R, G, B at 0, 65536, 131072; empty: no tone curve
    const uint8_t* greens = nullptr;  // palette grey: entry i's green

    // Exposure of level i: the log-curve share of the highlight recovery, then the gain in log-500
    // space; fill light, contrast and levels in one curve.
    int32_t Exposure(int32_t i) const
    {
        // The recovery curve keeps both ends: at x = 0 its log is 0, and at x = 1 it is ln(0.01) x
        // -1 / (2 ln 10) = 1. Levels between are pulled down by a share of highlight x 0.3. For
        // highlight 0.024 the share is 0.0072, and x = 0.5, which the curve takes to 0.148, ends
        // near 0.4975.
        double x = static_cast<double>(greens != nullptr ? greens[i] : i) / M;
        if (highlight > 0.0)
            x = x + ((std::log(1.0 + (0.01 - 1.0) * x) - 0.0) * (-1.0 / (2.0 * std::log(10.0))) - x) * (highlight * 0.3);
        // At 0 EV the trip through log space is left out, so the level comes back exactly and no
        // rounding creeps in.
        if (gain != 1.0)
            x = ScaleInLog500Space(x, gain);
        // Adding 0.5 and cutting off rounds to the nearest level. The result is not limited here;
        // Apply holds it to 0 .. M before passing it to Fill.
        return static_cast<int32_t>(x * M + 0.5);
    }
    int32_t Fill(int32_t i) const
    {
        // Without fill light g is 1 and its logarithm 0, so the inverse on the next line is set to
        // 1 instead of dividing by zero. With fill 0.09, g is 2.8 and the inverse about 0.971.
        const double g = fill > 0.0 ? 20.0 * fill + 1.0 : 1.0;
        const double inv = std::log(g) != 0.0 ? 1.0 / std::log(g) : 1.0;
        return EvaluateLevelsSineLogCurve(i, M, M * 0.5, white, black, contrast, fill, 1.0, g, 0.0, inv);
    }

    void Cross(double strength)
    {
        crossStrength = strength;
        BuildCrossProcessCurves(cross16, cross8, M, M == 65535 ? 1 : 0);
    }

    void Split(int32_t shadowsHue, int32_t shadowsSat, int32_t highlightsHue, int32_t highlightsSat, int32_t balance)
    {
        splitOn = true;
        // The saturations become blend shares: 60 gives 0.45 and 30 gives 0.225. The hues go from
        // degrees to a fraction of the circle by 1/360, so 200 becomes about 0.556.
        sa = static_cast<float>(shadowsSat) * 0.0075f;
        ha = static_cast<float>(highlightsSat) * 0.0075f;
        hueS = static_cast<float>(shadowsHue) * 0.0027777778450399637f;
        hueH = static_cast<float>(highlightsHue) * 0.0027777778450399637f;
        // The centre moves up with the size of the balance, whatever its sign: 0 gives 0.25, 30
        // gives 0.70 and -40 gives 0.85. The sign only decides below whether the weights are
        // mirrored.
        const double c = 0.25 + 0.75 * static_cast<float>(std::abs(balance) * 0.02);
        // Weight 1 below the centre, a Gaussian of sigma 0.216 above it; mirrored for balance >= 0.
        std::vector<double> w(M + 1);
        for (int32_t i = 0; i <= M; ++i) {
            const double x = static_cast<double>(i) / M;
            w[i] = x < c ? 1.0 : std::exp(-(x - c) * (x - c) / (2.0 * 0.216 * 0.216));
        }
        // A weight is the share of the shadow colour. The mirrored form reads from w and writes to
        // the copy, because each entry comes from the opposite end and mirroring in place would
        // read entries already replaced. At balance 0, level 0 gets 1 - w[M], about 0.998, and
        // level M gets 1 - w[0] = 0.
        splitWeights = w;
        if (balance >= 0)
            for (int32_t i = 0; i <= M; ++i)
                splitWeights[i] = 1.0 - w[M - i];
    }

    // The toning colour has full saturation but takes its lightness from the pixel's own level, so
    // it runs from black at level 0 to white at level M.
    Rgb Colour(float hue, int32_t i) const
    {
        const float l = static_cast<float>(i) / static_cast<float>(M);
        if (M == 65535) {
            uint16_t r, g, b;
            HSLToRGB16(hue, 1.0f, l, &r, &g, &b);
            return {r, g, b};
        }
        uint8_t r, g, b;
        HSLToRGB8(hue, 1.0f, l, &r, &g, &b);
        return {r, g, b};
    }

    // Up to the pre-curve histogram (before) and the result.
    Rgb Apply(Rgb c, Rgb* before = nullptr) const
    {
        if (grey)
            c = {c[0], c[0], c[0]};
        // The exposure result is limited before Fill, so the levels curve sees only 0 .. M.
        // Swapping the two steps or moving the clamp would change bright pixels once the gain
        // pushes them past the top.
        for (int32_t& v : c)
            v = Fill(Clamp(Exposure(v), M));
        if (wbOn) {
            // The three luma weights add up to 1024, so a grey pixel gives exactly its own level
            // after the shift by 10. The 512 rounds to nearest.
            const int32_t y = std::min((306 * c[0] + 601 * c[1] + 117 * c[2] + 512) >> 10, M);
            // The strength of the white balance, with 16384 as full. It is full at black, still
            // 16320 at half brightness (1 - 1/256), and 0 at white, so pure white keeps its colour
            // whatever the multipliers are.
            const int64_t h = std::lround((1.0 - std::pow(static_cast<double>(y) / M, 8.0)) * 16384.0);
            const double m[3] = {std::clamp(wb[0], 0.61, 1.85), std::clamp(wb[1], 0.83, 1.299),
                                 std::clamp(wb[2], 0.46, 2.56)};
            for (int k = 0; k < 3; ++k) {
                // 64-bit because 16384 x 65535 x 2.56 is about 2.75 billion, more than an int32_t
                // holds. The product goes through a float before it is rounded, and that is part
                // of the exact result.
                const int64_t s = static_cast<int64_t>(std::nearbyint(static_cast<float>((h * c[k]) * m[k])));
                // Mixes the old value and the multiplied one by h; the shift by 14 divides by
                // 16384. At full strength a value of 100 with multiplier 1.85 ends at 185, at
                // strength 0 it stays 100.
                c[k] = static_cast<int32_t>(std::clamp<int64_t>((c[k] * (16384 - h) + s) >> 14, 0, M));
            }
        }
        if (crossStrength != 0.0) {
            for (int k = 0; k < 3; ++k) {
                const int32_t v = Clamp(c[k], M);
                // Both tables have four entries per level, but the 16-bit one holds them in the
                // order red, green, blue and the 8-bit one in the order blue, green, red, hence 2
                // - k.
                const int32_t X = M == 65535 ? cross16[4 * v + k] : cross8[4 * v + 2 - k];
                c[k] = Clamp(Nearest(X * crossStrength + v * (1.0 - crossStrength)), M);
            }
        }
        if (splitOn) {
            float h, s, l;
            if (M == 65535)
                RGBToHSL16(c[0], c[1], c[2], &h, &s, &l);
            else
                RGBToHSL8(c[0], c[1], c[2], &h, &s, &l);
            // The weight and both toning colours are looked up by the HSL lightness of the pixel
            // as it is after cross process, not by the luma used for the white balance.
            const int32_t i = Clamp(Nearest(static_cast<float>(M) * l), M);
            const double w = splitWeights[i];
            const Rgb S = Colour(hueS, i), H = Colour(hueH, i);
            for (int k = 0; k < 3; ++k) {
                const float v = static_cast<float>(c[k]);
                // Both colour mixes are done in single precision and only the mix of the two by w
                // in double. Changing a type here can move a result by one level, which the exact
                // comparisons would report.
                const float shadow = S[k] * sa + v * (1.0f - sa);
                const float high = H[k] * ha + v * (1.0f - ha);
                c[k] = Clamp(Nearest(high * (1.0 - w) + shadow * w), M);
            }
        }
        // The caller gets the pixel after split tone and before the tone curve, the point at which
        // the first histogram set counts; the returned value is what the second set counts.
        if (before != nullptr)
            *before = c;
        if (!curves.empty())
            for (int k = 0; k < 3; ++k)
                c[k] = curves[k * 65536 + Clamp(c[k], M)];
        return c;
    }
};

// An ASSERT in a helper leaves only the helper. The caller's pixel loop goes on, so a broken stage
// reports up to one failure for each pixel rather than stopping at the first.
void ExpectPixel(const Rgb& expected, const Rgb& actual, int32_t x, int32_t y)
{
    ASSERT_EQ(expected[0], actual[0]) << x << "," << y;
    ASSERT_EQ(expected[1], actual[1]) << x << "," << y;
    ASSERT_EQ(expected[2], actual[2]) << x << "," << y;
}

TEST_F(RgbToneStageTest, NeutralSettingsLeaveEveryFormatAsItIs)
{
    // Exposure on at 0 EV and nothing else; then also a white balance at the neutral 4990 K, 0.
    for (const Format& f : kFormats) {
        // The second pass has the white balance switched on, so the picture must survive an active
        // step with neutral values and not only a step that is off.
        for (int wb = 0; wb < 2; ++wb) {
            SCOPED_TRACE(f.name);
            SCOPED_TRACE(wb);
            CDevelopProcessor p;
            CDevelopParams params(false);
            params.Exposure->Active = 1;
            if (wb != 0) {
                params.WhiteBalance->Active = 1;
                params.WhiteBalance->AsShot = 0;
                params.WhiteBalance->Temperature = 4990;
                params.WhiteBalance->Tint = 0;
            }
            CDIBPtr source = Source(f.kind, 23, 9, 3);
            CDIBPtr out = Run(p, params, source);
            ASSERT_FALSE(out.IsNull());
            EXPECT_EQ(source->GetFormat(), out->GetFormat());
            EXPECT_EQ(Bytes(source), Bytes(out));
        }
    }
}

TEST_F(RgbToneStageTest, PaletteGreyTablesTakeTheGreenOfEachEntry)
{
    CDevelopProcessor p;
    CDevelopParams params(false);
    params.Exposure->Active = 1;
    CDIBPtr source = Source(Kind::PaletteGrey8, 16, 16, 0, [](int i) { return static_cast<uint8_t>(255 - i); });
    // Overwrites the random bytes so that each palette index occurs exactly once in the 16 x 16
    // picture. Index 3 must come out as 252, the green of its entry; a stage that took the index
    // itself for the level would give 3.
    for (int32_t i = 0; i < 256; ++i)
        PutByte(source, i % 16, i / 16, static_cast<uint8_t>(i));
    CDIBPtr out = Run(p, params, source);
    ASSERT_FALSE(out.IsNull());
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(255 - i, RowOf(out, i / 16)[i % 16]) << i;
}

TEST_F(RgbToneStageTest, GlobalStepsAgainstTheirFormulas)
{
    struct Case {
        const char* what;
        Kind kind;
        double ev, highlight, fill;
        int32_t contrast, black, white;
        bool wb, cross, split;
        int32_t balance;
        bool toneCurve;
    } cases[] = {
        {"8-bit exposure, highlight, fill, contrast, levels", Kind::Bgr24, 0.5, 0.024, 0.3, 20, 10, 240, false, false,
         false, 0, false},
        {"16-bit exposure, highlight, fill, contrast, levels", Kind::Rgba64, 0.5, 0.024, 0.3, 20, 10, 240, false,
         false, false, 0, false},
        {"8-bit negative contrast, white balance, tone curve", Kind::Bgr24, -0.7, 0.0, 0.0, -35, 0, 255, true, false,
         false, 0, true},
        {"16-bit white balance and tone curve", Kind::Rgba64, 1.2, 0.0, 0.6, 0, 0, 255, true, false, false, 0, true},
        {"8-bit cross process, split tone mirrored", Kind::Bgr24, 0.0, 0.0, 0.0, 0, 0, 255, false, true, true, 0,
         false},
        {"16-bit cross process, split tone unmirrored", Kind::Rgba64, 0.25, 0.0, 0.0, 0, 0, 255, false, true, true,
         -40, false},
        {"32-bit everything", Kind::Bgra32, 0.5, 0.02, 0.3, 20, 5, 250, true, true, true, 30, true},
        {"16-bit grey everything", Kind::Grey16, 0.5, 0.02, 0.3, 20, 5, 250, false, true, true, 30, true},
    };
    // (Highlight recovery adds round(20 x highlight) to the saturation, which would bring in the
    // colour processor: the values here keep that share at 0.)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDevelopProcessor p;
        CDevelopParams params(false);
        CDevelopExposureParams& e = *params.Exposure;
        e.Active = 1;
        e.Exposure = c.ev;
        // With 0.024 the saturation share is 20 x 0.024 = 0.48, which rounds to 0. From 0.025 on
        // it would reach 0.5, and the model, which has no colour processor step, would no longer
        // match.
        e.HighlightRecovery = c.highlight;
        e.FillLight = c.fill;
        e.Contrast = c.contrast;
        e.BlackLevel = c.black;
        e.WhiteLevel = c.white;
        if (c.wb) {
            params.WhiteBalance->Active = 1;
            params.WhiteBalance->AsShot = 0;
            params.WhiteBalance->Temperature = 5500;
            params.WhiteBalance->Tint = 10;
            params.WhiteBalance->Strength = 80;
        }
        if (c.cross) {
            params.CrossProcess->Active = 1;
            params.CrossProcess->CrossProcessStrength = 0.4;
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
        if (c.toneCurve) {
            DevelopCurveChannel& rgb = params.ToneCurves->Channels[0];
            params.ToneCurves->Active = 1;
            // Node 0 is left at what the parameters start with; only the middle node and the end
            // node are set. The same shape is used in the other tests with a tone curve.
            rgb.NodeCount = 3;
            rgb.NodesX[1] = 0.4;
            rgb.NodesY[1] = 0.55;
            rgb.NodesX[2] = 1.0;
            rgb.NodesY[2] = 1.0;
        }
        CDIBPtr source = Source(c.kind, 31, 12, 11);
        CDIBPtr out = Run(p, params, source);
        ASSERT_FALSE(out.IsNull());

        GlobalModel m;
        m.M = Sixteen(source) ? 65535 : 255;
        m.grey = Grey(source);
        m.gain = std::pow(2.0, c.ev);
        m.highlight = c.highlight;
        // The slider is squared before it reaches the curve: 0.3 becomes 0.09.
        m.fill = c.fill * c.fill;
        // Positive and negative contrast have different scales: 20 becomes 0.4, while -35 becomes
        // -0.35.
        m.contrast = c.contrast > 0 ? c.contrast * 0.02 : c.contrast * 0.01;
        m.black = c.black / 255.0;
        m.white = c.white / 255.0;
        if (c.wb) {
            m.wbOn = true;
            ComputeWhiteBalanceMultipliers(5500, 10, m.wb[0], m.wb[1], m.wb[2], 0.8);
        }
        if (c.cross)
            m.Cross(0.4);
        if (c.split)
            m.Split(200, 60, 40, 30, c.balance);
        if (c.toneCurve) {
            // Each channel gets 65536 places even at 8 bits, because Apply always steps by 65536
            // from one channel to the next. At 8 bits only the first 256 of each are read.
            m.curves.resize(3 * 65536);
            const DevelopCurveChannel* k = params.ToneCurves->Channels;
            BuildChannelCurveTables(m.curves.data(), k[0].NodeCount, k[0].NodesX, k[0].NodesY, k[0].Gamma,
                                    k[1].NodeCount, k[1].NodesX, k[1].NodesY, k[1].Gamma, k[2].NodeCount, k[2].NodesX,
                                    k[2].NodesY, k[2].Gamma, k[3].NodeCount, k[3].NodesX, k[3].NodesY, k[3].Gamma,
                                    m.M + 1, m.grey ? 1 : 0);
        }
        bool changed = false;
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 31; ++x) {
                const Rgb in = Get(source, x, y);
                Rgb expected = m.Apply(in);
                // Split tone gives the model three different channels even for a grey source, but
                // a grey bitmap keeps a single value. Its green is the one that counts.
                if (m.grey)
                    expected = {expected[1], expected[1], expected[1]};
                changed |= expected != in;
                ExpectPixel(expected, Get(out, x, y), x, y);
            }
        // Guards against a comparison that passes because neither the stage nor the model did
        // anything.
        EXPECT_TRUE(changed);
    }
}

TEST_F(RgbToneStageTest, RawInputIsTheRawStagesResult)
{
    // The RAW stage's own set-up: a known camera, as shot multipliers, camera values.
    struct Raw : RawToneFixture {
        // gtest declares TestBody pure virtual, so a concrete fixture type has to define it.
        // Nothing runs it here: only the static SetUpRaw is used, which the using line makes
        // callable from this test.
        void TestBody() override {}
        using RawToneFixture::SetUpRaw;
    };
    // One processor for each road with the same set-up, so that state left by the first run cannot
    // influence the second.
    CDevelopProcessor direct, handed;
    Raw::SetUpRaw(direct);
    Raw::SetUpRaw(handed);
    CDevelopParams params(false);
    params.Exposure->Active = 1;
    params.Exposure->Exposure = 0.4;
    params.Exposure->Contrast = 15;
    CDIBPtr source = Make(19, 7, 64);
    TestRandom random(5);
    // The order in which the four draws of a call are evaluated is up to the compiler. That does
    // no harm, since both stages read this same bitmap and no expected value is written down.
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 19; ++x)
            PutRGBA64(source, x, y, static_cast<uint16_t>(random.Below(16000)), static_cast<uint16_t>(random.Below(16000)),
                      static_cast<uint16_t>(random.Below(16000)), static_cast<uint16_t>(random.Below(16000)));
    RECT region{2, 1, 17, 6};
    CDIBPtr none1, none2;
    CDIBPtr viaRgb = handed.ApplyRGBToneColorStage(source, region, params, 1, none1, none2, 0, 0, 0, 0, 0, 0);
    RECT rawRegion{2, 1, 17, 6};
    CDIBPtr viaRaw = direct.ApplyRAWToneColorStage(source, rawRegion, params, 0, 1, 1, 1, 0, 0, 0, CDIBPtr(), CDIBPtr(),
                                                   CDIBPtr(), CDIBPtr(), 0, 0, 0);
    ASSERT_FALSE(viaRgb.IsNull());
    ASSERT_FALSE(viaRaw.IsNull());
    EXPECT_EQ(Bytes(viaRaw), Bytes(viaRgb));
}

TEST_F(RgbToneStageTest, RefusedRunsGiveNothing)
{
    CDevelopProcessor p;
    CDevelopParams params(false);
    params.Exposure->Active = 1;
    CDIBPtr source = Source(Kind::Bgr24, 10, 8, 1);
    // A region wider than the source, one reaching below it, one with a negative left.
    for (const RECT& r : {RECT{0, 0, 11, 8}, RECT{0, 0, 10, 9}, RECT{-1, 0, 5, 5}}) {
        RECT region = r;
        CDIBPtr a, b;
        EXPECT_TRUE(p.ApplyRGBToneColorStage(source, region, params, 1, a, b, 0, 0, 0, 0, 0, 0).IsNull());
    }
    // The light curve without level maps, with the filter's cache empty.
    params.Lighting->Active = 1;
    // Non-zero shadows give the light curve something to do, so the stage needs the level maps
    // that Run leaves empty by default.
    params.Lighting->Mode = 0;
    params.Lighting->UseCurves = 0;
    params.Lighting->Simple.Shadows = 0.5;
    EXPECT_TRUE(Run(p, params, source).IsNull());
    // A 16-bit RGB 5-5-5 source.
    params.Lighting->Active = 0;
    // The light curve is switched off again first, so this refusal comes from the pixel format and
    // not from the absent level maps.
    EXPECT_TRUE(Run(p, params, Make(4, 4, 16)).IsNull());
    RECT region{0, 0, 1, 1};
    CDIBPtr a, b;
    EXPECT_TRUE(p.ApplyRGBToneColorStage(CDIBPtr(), region, params, 1, a, b, 0, 0, 0, 0, 0, 0).IsNull());
}

TEST_F(RgbToneStageTest, StatisticsSampleOnePixelInStepByStep)
{
    // A picture of 200 x 1000 = 200000 pixels is still counted in full, while one of a million
    // takes a pixel in 3 along both axes. That gives 999 / 3 + 1 = 334 columns and as many rows,
    // 111556 samples.
    struct Case {
        int32_t width, height, step;
    } cases[] = {{1000, 1000, 3}, {447, 447, 1}, {200, 1000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        CDIBPtr source = Make(c.width, c.height, 24);
        ASSERT_FALSE(Run(p, params, source, 0).IsNull());
        const uint32_t samples =
            static_cast<uint32_t>(((c.width - 1) / c.step + 1) * ((c.height - 1) / c.step + 1));
        EXPECT_EQ(samples, p.m_HistogramSets[0].GetPixelCount());
        // Nothing is drawn into the source after Make, and this check counts on its pixels being
        // black: the whole sample must sit in green bin 0.
        EXPECT_EQ(samples, p.m_HistogramSets[0].GetHistogram(0)->GetBins(CChannelHistogram::kGreen)[0]);
    }
}

TEST_F(RgbToneStageTest, StatisticsOfTheWholeSourceWhileOnlyTheRegionIsWritten)
{
    for (Kind kind : {Kind::Bgr24, Kind::Rgba64}) {
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.6;
        params.ToneCurves->Active = 1;
        DevelopCurveChannel& rgb = params.ToneCurves->Channels[0];
        rgb.NodeCount = 3;
        rgb.NodesX[1] = 0.5;
        rgb.NodesY[1] = 0.3;
        rgb.NodesX[2] = 1.0;
        rgb.NodesY[2] = 1.0;
        CDIBPtr source = Source(kind, 17, 11, 21);
        // The run writes into the target, so the same seed is drawn a second time for the copy
        // that shows what the target held before.
        CDIBPtr target = Source(kind, 17, 11, 99);
        const CDIBPtr before = Source(kind, 17, 11, 99);
        params.m_pTargetDIB = target;
        const RECT region{3, 2, 9, 7};
        CDIBPtr out = Run(p, params, source, 0, region);
        ASSERT_FALSE(out.IsNull());
        // The stage must hand back the target bitmap itself, not a copy of it.
        EXPECT_EQ(target.Get(), out.Get());

        GlobalModel m;
        m.M = Sixteen(source) ? 65535 : 255;
        m.gain = std::pow(2.0, 0.6);
        m.curves.resize(3 * 65536);
        const DevelopCurveChannel* k = params.ToneCurves->Channels;
        BuildChannelCurveTables(m.curves.data(), k[0].NodeCount, k[0].NodesX, k[0].NodesY, k[0].Gamma, k[1].NodeCount,
                                k[1].NodesX, k[1].NodesY, k[1].Gamma, k[2].NodeCount, k[2].NodesX, k[2].NodesY,
                                k[2].Gamma, k[3].NodeCount, k[3].NodesX, k[3].NodesY, k[3].Gamma, m.M + 1, 0);
        uint32_t pre[4][256] = {}, post[4][256] = {};
        // The histograms have 256 bins at both depths, so 16-bit values are counted by their high
        // byte.
        const int shift = m.M == 65535 ? 8 : 0;
        const auto count = [&](uint32_t (*h)[256], const Rgb& c) {
            for (int k = 0; k < 3; ++k)
                ++h[k][c[k] >> shift];
            // Set index 3 is the luma. It is computed at full depth and shifted afterwards;
            // shifting the channels first could land in a neighbouring bin.
            ++h[3][((306 * c[0] + 601 * c[1] + 117 * c[2] + 512) >> 10) >> shift];
        };
        for (int32_t y = 0; y < 11; ++y)
            for (int32_t x = 0; x < 17; ++x) {
                Rgb b;
                const Rgb a = m.Apply(Get(source, x, y), &b);
                // The counting takes in pixels outside the region as well: 17 x 11 = 187 are
                // counted, while only the 6 x 5 = 30 inside the rectangle are written.
                count(pre, b);
                count(post, a);
                const bool inside = x >= 3 && x < 9 && y >= 2 && y < 7;
                ExpectPixel(inside ? a : Get(before, x, y), Get(out, x, y), x, y);
            }
        EXPECT_EQ(17u * 11u, p.m_HistogramSets[0].GetPixelCount());
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 256; ++i) {
                ASSERT_EQ(pre[k][i], p.m_HistogramSets[0].GetHistogram(0)->GetBins(k)[i]) << k << " " << i;
                ASSERT_EQ(post[k][i], p.m_HistogramSets[1].GetHistogram(0)->GetBins(k)[i]) << k << " " << i;
            }
    }
}

TEST_F(RgbToneStageTest, SkippedStatisticsLeaveTheSetsAlone)
{
    CDevelopProcessor p;
    CDevelopParams params(false);
    params.Exposure->Active = 1;
    // Made-up contents that no count of this picture could give: 12 x 12 pixels cannot add up to
    // 1234. A reset as well as a fresh count would therefore show.
    std::vector<uint32_t> bins(256, 7);
    p.m_HistogramSets[0].SetChannels(bins.data(), bins.data(), bins.data(), bins.data(), 256, 1234, 0);
    CDIBPtr source = Source(Kind::Bgr24, 12, 12, 4);
    ASSERT_FALSE(Run(p, params, source, 1, RECT{2, 2, 6, 6}).IsNull());
    EXPECT_EQ(1234u, p.m_HistogramSets[0].GetPixelCount());
    EXPECT_EQ(7u, p.m_HistogramSets[0].GetHistogram(0)->GetBins(0)[100]);
}

// The local exposure table of one 8-bit level at step k (EV -8 + k / 16), written out.
int32_t LocalTable(int32_t v, int32_t k, double highlight)
{
    // Levels are divided by 256 here, not by 255 as in GlobalModel, and multiplied by 256 at the
    // end. Step 128 is EV 0, where the gain is 1 and level v comes back unchanged if there is no
    // highlight recovery.
    double x = v / 256.0;
    if (highlight > 0.0)
        x = x + (std::log(1.0 - 0.99 * x) * -0.21714724095162594 - x) * highlight * 0.3;
    const double gain = std::pow(2.0, -8.0 + k / 16.0);
    if (gain != 1.0)
        x = ScaleInLog500Space(x, gain);
    // Can pass 255 for high steps. The limit comes last, in the callers, after the interpolation
    // between columns.
    return static_cast<int32_t>(x * 256.0 + 0.5);
}

// Local exposure at EV e of an 8-bit level v: the total held to -8 .. 8, interpolated between two
// columns.
int32_t LocalExposure(int32_t v, double e, double highlight, int32_t scale)
{
    e = std::clamp(e, -8.0, 8.0);
    // Sixteen columns per EV: a total of 0.55 gives t = 136.8, so column 136 and 0.8 of the way to
    // 137. A total of -9 is held to -8 and reads column 0.
    const double t = (e + 8.0) * 16.0;
    const int32_t k = static_cast<int32_t>(t);
    // Column 255 is the last, at EV 7.9375, and has no neighbour to interpolate with. Totals from
    // there up to 8 all read it; without this branch, EV 8 would ask for column 256.
    if (k >= 255)
        return LocalTable(v, 255, highlight) * scale;
    // Scaled before interpolating, so 16-bit results can fall between two 8-bit levels. Between
    // 100 and 104 at a share of 0.3, scale 1 gives 101 and scale 256 gives 25907. The fraction is
    // cut off, not rounded.
    const int32_t a = LocalTable(v, k, highlight) * scale, b = LocalTable(v, k + 1, highlight) * scale;
    return static_cast<int32_t>(a + (b - a) * (t - k));
}

TEST_F(RgbToneStageTest, LocalExposureHoldsItsTotalToTheTable)
{
    // Global EV, the adjustment's EV (full mask); the column each total must read.
    struct Case {
        // Totals of -9 and -12 lie below the table and 9 above it, 7.9375 is exactly the last
        // column, and 0.55 falls between two. In the last case the exposure is off and only the
        // adjustment counts.
        double global, local;
        bool exposureActive;
    } cases[] = {{0.0, -9.0, true},  {-4.0, -8.0, true}, {0.0, -12.0, true}, {0.3, 0.25, true},
                 {7.0, 0.9375, true}, {0.0, 9.0, true},   {0.0, 1.5, false}};
    for (Kind kind : {Kind::Bgr24, Kind::Rgba64}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.global + c.local);
            CDevelopProcessor p;
            CDevelopParams params(false);
            params.Exposure->Active = c.exposureActive ? 1 : 0;
            params.Exposure->Exposure = c.global;
            params.Exposure->HighlightRecovery = 0.02;
            CDIBPtr source = Source(kind, 20, 6, 8);
            Add(params, Mask(20, 6, [](int32_t, int32_t) { return 255; })).Exposure = c.local;
            CDIBPtr out = Run(p, params, source);
            ASSERT_FALSE(out.IsNull());
            const bool sixteen = kind == Kind::Rgba64;
            const int32_t M = sixteen ? 65535 : 255;
            // Inactive exposure: EV 0 plus the adjustments, the other tone values at their defaults.
            const double highlight = c.exposureActive ? 0.02 : 0.0;
            // The mask weight stays written as a product, as in the other local tests. When a
            // total falls right on a column, the smallest difference in e can select the column
            // before it, and cutting off the interpolated value could then lose a level.
            const double e = (c.exposureActive ? c.global : 0.0) + 255 * (1.0 / 255.0) * c.local;
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 20; ++x) {
                    Rgb v = Get(source, x, y);
                    Rgb expected;
                    for (int k = 0; k < 3; ++k) {
                        // At 16 bits the table is read by the high byte and the low byte is lost.
                        // Even at EV 0 the value 0x80FE comes out as 0x8000, and 65535 as 65280.
                        const int32_t level = sixteen ? v[k] >> 8 : v[k];
                        // The fill table is the identity at these settings.
                        expected[k] = Clamp(LocalExposure(level, e, highlight, sixteen ? 256 : 1), M);
                    }
                    ExpectPixel(expected, Get(out, x, y), x, y);
                }
        }
    }
}

TEST_F(RgbToneStageTest, SixteenBitLocalExposureLooksAtTheHighBytes)
{
    CDevelopProcessor p;
    CDevelopParams params(false);
    params.Exposure->Active = 1;
    CDIBPtr source = Make(4, 1, 64);
    // The first three pixels share the high bytes 0x40, 0x80 and 0xC0 and differ only in the low
    // ones, so they must come out equal. The fourth is one step higher in each high byte and must
    // differ.
    PutRGBA64(source, 0, 0, 0x4000, 0x8000, 0xC000);
    PutRGBA64(source, 1, 0, 0x40FF, 0x8012, 0xC0AB);
    PutRGBA64(source, 2, 0, 0x4001, 0x80FE, 0xC080);
    PutRGBA64(source, 3, 0, 0x4100, 0x8100, 0xC100);
    Add(params, Mask(4, 1, [](int32_t, int32_t) { return 200; })).Exposure = 0.7;
    CDIBPtr out = Run(p, params, source);
    ASSERT_FALSE(out.IsNull());
    EXPECT_EQ(Get(out, 0, 0), Get(out, 1, 0));
    EXPECT_EQ(Get(out, 0, 0), Get(out, 2, 0));
    EXPECT_NE(Get(out, 0, 0), Get(out, 3, 0));
}

TEST_F(RgbToneStageTest, EveryMaskReadStaysInsideItsMask)
{
    // The first adjustment's mask sets the mask frame; the second's is half as wide and one row
    // high, so its columns and rows beyond run past it: they read its last column and only row.
    CDevelopProcessor p;
    CDevelopParams params(false);
    params.Exposure->Active = 1;
    CDIBPtr source = Source(Kind::Bgr24, 16, 5, 2);
    // The mask is zero everywhere, so this adjustment adds nothing to a pixel and is here to set
    // the frame. Its 3 EV would be plain to see if a byte were read wrongly.
    Add(params, Mask(16, 5, [](int32_t, int32_t) { return 0; })).Exposure = 3.0;
    Add(params, Mask(8, 1, [](int32_t x, int32_t) { return x == 7 ? 255 : 0; })).Exposure = 1.0;
    CDIBPtr out = Run(p, params, source);
    ASSERT_FALSE(out.IsNull());
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // Column 7 is the last of the second mask and the only one with 255. Columns 8 to 15
            // must repeat it, and rows 1 to 4 must repeat row 0, so the full 1 EV applies from x =
            // 7 on in each row.
            const double e = x >= 7 ? 1.0 : 0.0;
            const Rgb v = Get(source, x, y);
            ExpectPixel({Clamp(LocalExposure(v[0], e, 0.0, 1), 255), Clamp(LocalExposure(v[1], e, 0.0, 1), 255),
                         Clamp(LocalExposure(v[2], e, 0.0, 1), 255)},
                        Get(out, x, y), x, y);
        }
}

TEST_F(RgbToneStageTest, LocalExposureFollowsMasksThatChangeFromPixelToPixel)
{
    // Two adjustments over masks with runs of equal bytes and bytes that change at every pixel, in
    // rows of their own; each pixel's total is its own bytes' whatever the pixel before it had.
    const int32_t w = 37, h = 4;
    const auto first = [](int32_t x, int32_t y) -> uint8_t {
        if (y == 0)
            return static_cast<uint8_t>(x < 12 ? 255 : x < 25 ? 0 : 128);
        return static_cast<uint8_t>((x * 53 + y * 17) % 256);
    };
    const auto second = [](int32_t x, int32_t y) -> uint8_t {
        // Row 1 steps once in five pixels, row 2 falls by one at each pixel, and the other rows
        // alternate between 90 and 0. In the last two columns of row 1, 7 x 40 = 280 wraps to 24;
        // the expected values call the same function, so they wrap too.
        return static_cast<uint8_t>(y == 1 ? (x / 5) * 40 : y == 2 ? 255 - x : x % 2 ? 0 : 90);
    };
    for (Kind kind : {Kind::Bgr24, Kind::Rgba64}) {
        SCOPED_TRACE(kind == Kind::Bgr24 ? "24-bit" : "64-bit");
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        CDIBPtr source = Source(kind, w, h, 19);
        Add(params, Mask(w, h, first)).Exposure = 1.25;
        Add(params, Mask(w, h, second)).Exposure = -2.5;
        CDIBPtr out = Run(p, params, source);
        ASSERT_FALSE(out.IsNull());
        const bool sixteen = kind == Kind::Rgba64;
        const int32_t M = sixteen ? 65535 : 255;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The contributions are added in the order in which the adjustments were added,
                // and a mask byte of 0 adds nothing.
                double e = 0.0;
                if (first(x, y) != 0)
                    e += first(x, y) * (1.0 / 255.0) * 1.25;
                if (second(x, y) != 0)
                    e += second(x, y) * (1.0 / 255.0) * -2.5;
                const Rgb v = Get(source, x, y);
                Rgb expected;
                for (int k = 0; k < 3; ++k)
                    expected[k] = Clamp(LocalExposure(sixteen ? v[k] >> 8 : v[k], e, 0.0, sixteen ? 256 : 1), M);
                ExpectPixel(expected, Get(out, x, y), x, y);
            }
    }
}

TEST_F(RgbToneStageTest, LocalFillContrastWhiteBalanceAndCurves)
{
    for (Kind kind : {Kind::Bgr24, Kind::Rgba64}) {
        const bool sixteen = kind == Kind::Rgba64;
        const int32_t M = sixteen ? 65535 : 255;
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        params.Exposure->FillLight = 0.2;
        params.Exposure->Contrast = 10;
        const int32_t w = 18, h = 6;
        CDIBPtr source = Source(kind, w, h, 17);
        // This weight grows by column from 0 to 238 and the other falls by row from 255 to 55, so
        // the picture covers many mixtures of the two, including a first column that the first
        // adjustment leaves alone.
        const CDIBPtr maskA = Mask(w, h, [](int32_t x, int32_t) { return static_cast<uint8_t>(14 * x); });
        const CDIBPtr maskB = Mask(w, h, [](int32_t, int32_t y) { return static_cast<uint8_t>(255 - 40 * y); });
        CSelectiveAdjustment& a = Add(params, maskA);
        a.FillLight = 0.3;
        a.Contrast = 25;
        a.Temp = 30;
        a.Tint = -10;
        CSelectiveAdjustment& b = Add(params, maskB);
        b.Contrast = -40;
        for (int i = 0; i < 256; ++i)
            b.Curves.GTable[i] = static_cast<uint32_t>(std::min(255, i + 40));
        // The nodes describe the same lift as the table: 40 / 255 is about 0.16. The expected
        // values below are worked out from the table alone.
        b.Curves.GNodes = {{0.0f, 0.16f}, {1.0f, 1.0f}};
        CDIBPtr out = Run(p, params, source);
        ASSERT_FALSE(out.IsNull());

        double wbA[3];
        // The adjustment holds a slider position, which is turned into a colour temperature first.
        // The global white balance in GlobalStepsAgainstTheirFormulas is given in kelvin directly.
        ComputeWhiteBalanceMultipliers(SliderToColorTemperature(30), -10, wbA[0], wbA[1], wbA[2], 1.0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t ma = static_cast<uint8_t>(14 * x), mb = static_cast<uint8_t>(255 - 40 * y);
                Rgb c = Get(source, x, y);
                // Exposure 0 EV leaves the values (the table is the identity).
                const double wa = ma * (1.0 / 255.0), wb2 = mb * (1.0 / 255.0);
                const double F = wa * 0.3 + (mb != 0 ? wb2 * 0.0 : 0.0);
                const double C = (ma != 0 ? wa * 25 : 0.0) + (mb != 0 ? wb2 * -40 : 0.0);
                // The global and local amounts are added first and squared afterwards, which is
                // more than the sum of the squares. At x = 0 only the global 0.2 remains, so f =
                // 0.04 and g = 1.8.
                const double f = (F + 0.2) * (F + 0.2);
                const double g = f > 0.0 ? 20.0 * f + 1.0 : 1.0;
                const double inv = f != 0.0 ? 1.0 / std::log(g) : 1.0;
                // The global contrast is added before the scale is chosen, so the sign of the
                // total decides. At x = 0, y = 0 the sum is -40 + 10 = -30 and k is -0.3, although
                // the global part alone is positive.
                double k = C + 10;
                k = k > 0.0 ? k * 0.02 : k * 0.01;
                for (int32_t& v : c)
                    v = EvaluateLevelsSineLogCurve(v, M, M * 0.5, 1.0, 0.0, k, f, 1.0, g, 0.0, inv);
                // White balance: the adjustment's triple less 1 by its weight, on the global 1.0.
                double m[3] = {1.0, 1.0, 1.0};
                if (ma != 0) {
                    const float wf = ma * 0.003921569f;
                    // The weight acts on the distance from 1, so a weight of 0 leaves the
                    // multiplier neutral. The limits below apply to the sum, not to the single
                    // adjustment.
                    for (int i = 0; i < 3; ++i)
                        m[i] += (wbA[i] - 1.0) * wf;
                }
                m[0] = std::clamp(m[0], 0.61, 1.85);
                m[1] = std::clamp(m[1], 0.83, 1.299);
                m[2] = std::clamp(m[2], 0.46, 2.56);
                const int32_t Y = std::min((306 * c[0] + 601 * c[1] + 117 * c[2] + 512) >> 10, M);
                const int64_t hw = std::lround((1.0 - std::pow(static_cast<double>(Y) / M, 8.0)) * 16384.0);
                for (int i = 0; i < 3; ++i) {
                    const int64_t s = static_cast<int64_t>(std::nearbyint(static_cast<float>((hw * c[i]) * m[i])));
                    c[i] = static_cast<int32_t>(std::clamp<int64_t>((c[i] * (16384 - hw) + s) >> 14, 0, M));
                }
                // The green curve of the second adjustment by its weight.
                if (mb != 0) {
                    const float wgt = mb * 0.003921569f;
                    const int32_t v = c[1];
                    int32_t e;
                    if (sixteen) {
                        // The 256-entry table is spread over 16 bits in steps of 257, as 255 x 257
                        // = 65535. A value of 1000 lies 229 past entry 3, so the result is 0.891
                        // of the way from 43 x 257 = 11051 to 44 x 257 = 11308, about 11280. At
                        // 65535, j1 is held at 255 to stay within the table.
                        const int32_t j = v / 257, j1 = std::min(j + 1, 255);
                        const float fr = static_cast<float>(v - 257 * j) * 0.0038910505827516317f;
                        const int32_t lo = 257 * std::min(255, j + 40), hi = 257 * std::min(255, j1 + 40);
                        e = static_cast<int32_t>(static_cast<float>(lo) + static_cast<float>(hi - lo) * fr);
                    } else {
                        e = std::min(255, v + 40);
                    }
                    // Only the difference is weighted, and its fraction is cut off toward zero
                    // before it is added.
                    c[1] = Clamp(v + static_cast<int32_t>(static_cast<float>(e - v) * wgt), M);
                }
                ExpectPixel(c, Get(out, x, y), x, y);
            }
    }
}

TEST_F(RgbToneStageTest, TheDarkeningLevelPicksTheGainAndTheBrighteningLevelTheRow)
{
    for (Kind kind : {Kind::Bgr24, Kind::Rgba64}) {
        const bool sixteen = kind == Kind::Rgba64;
        const int32_t M = sixteen ? 65535 : 255;
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.Lighting->Active = 1;
        params.Lighting->UseCurves = 0;
        params.Lighting->Mode = 0;
        params.Lighting->Simple.Shadows = 0.6;
        params.Lighting->Simple.Highlights = -0.4;
        const int32_t w = 14, h = 5;
        CDIBPtr source = Source(kind, w, h, 39);
        CDIBPtr bright = Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(19 * x + 7 * y); });
        CDIBPtr dark = Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(255 - 13 * x - 11 * y); });
        CDIBPtr out = Run(p, params, source, 1, RECT{0, 0, 0, 0}, bright, dark);
        ASSERT_FALSE(out.IsNull());
        std::vector<double> curves(512);
        // The curves are read after the run, since the run is what prepares the processor's light
        // curve for these settings. Brightening fills the first 256 entries and darkening the
        // second 256.
        p.m_LightCurve.GetBrightenCurve(curves.data());
        p.m_LightCurve.GetDarkenCurve(curves.data() + 256);
        const std::unique_ptr<float[]> tone = BuildLCEToneTable(curves.data(), sixteen ? 1 : 0);
        bool moved = false;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The same cast as in the mask above, because the sum passes 255 in the far
                // corner: x = 13, y = 4 gives 275, which is stored as 19.
                const uint8_t la = static_cast<uint8_t>(19 * x + 7 * y);
                const uint8_t lb = static_cast<uint8_t>(255 - 13 * x - 11 * y);
                const float d = static_cast<float>(curves[256 + lb]);
                // The darkening curve gives a gain d, and what it takes from the scale is added
                // back as an offset. With d = 0.8 at 8 bits that is 51 plus the 0.5. With d = 1
                // only the 0.5 is left.
                const double add = (1.0 - d) * M + 0.5;
                const Rgb in = Get(source, x, y);
                Rgb c = in;
                for (int32_t& v : c) {
                    // At 16 bits a table entry is a factor on the full value, chosen by its high
                    // byte. At 8 bits the entry is already the raised level. In both cases the
                    // brightening level selects the row of 256.
                    const double raised = sixteen ? static_cast<double>(static_cast<float>(v) * d * tone[la * 256 + (v >> 8)])
                                                  : static_cast<double>(d * tone[la * 256 + v]);
                    v = Clamp(Nearest(raised + add), M);
                }
                moved |= c != in;
                ExpectPixel(c, Get(out, x, y), x, y);
            }
        EXPECT_TRUE(moved);
    }
}

TEST_F(RgbToneStageTest, ClippingDisplayMarksHighlightsRedAndShadowsGreen)
{
    for (Kind kind : {Kind::Bgr24, Kind::Rgba64}) {
        const int32_t M = kind == Kind::Rgba64 ? 65535 : 255;
        CDevelopProcessor p;
        p.m_Input.ClippingDisplay = 1;
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        CDIBPtr source = Source(kind, 3, 1, 1);
        Put(source, 0, 0, {M, M, M});
        Put(source, 1, 0, {0, 0, 0});
        // No channel of this pixel touches either end, so it must pass through unmarked.
        Put(source, 2, 0, {M / 2, M / 3, M / 4});
        CDIBPtr out = Run(p, params, source);
        ASSERT_FALSE(out.IsNull());
        EXPECT_EQ((Rgb{M, 0, 0}), Get(out, 0, 0));
        EXPECT_EQ((Rgb{0, M, 0}), Get(out, 1, 0));
        EXPECT_EQ((Rgb{M / 2, M / 3, M / 4}), Get(out, 2, 0));
    }
}

TEST_F(RgbToneStageTest, TheSelectedAdjustmentChangesOnlyThePixelsUnderItsMask)
{
    for (Kind kind : {Kind::Bgr24, Kind::Rgba64}) {
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        const int32_t w = 12, h = 7;
        CDIBPtr source = Source(kind, w, h, 5);
        CDIBPtr target = Source(kind, w, h, 50);
        const CDIBPtr before = Source(kind, w, h, 50);
        const auto under = [](int32_t x, int32_t y) { return x >= 4 && x < 9 && y >= 1 && y < 5; };
        Add(params, Mask(w, h, [&](int32_t x, int32_t y) { return under(x, y) ? 255 : 0; })).Exposure = 1.0;
        params.Tuning.SelectedIndex = 0;
        params.m_pTargetDIB = target;
        CDIBPtr out = Run(p, params, source);
        ASSERT_FALSE(out.IsNull());
        const bool sixteen = kind == Kind::Rgba64;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Outside the mask the target must keep its own bytes. It is drawn from another
                // seed than the source, so copying source pixels there would be noticed.
                Rgb expected = Get(before, x, y);
                if (under(x, y)) {
                    const Rgb v = Get(source, x, y);
                    for (int k = 0; k < 3; ++k)
                        expected[k] = Clamp(LocalExposure(sixteen ? v[k] >> 8 : v[k], 255 * (1.0 / 255.0), 0.0,
                                                          sixteen ? 256 : 1),
                                            sixteen ? 65535 : 255);
                }
                ExpectPixel(expected, Get(out, x, y), x, y);
            }
    }
}

TEST_F(RgbToneStageTest, TheMaskOverlayBlendsTheSelectedMaskColourIn)
{
    for (Kind kind : {Kind::Bgr24, Kind::Rgba64}) {
        const bool sixteen = kind == Kind::Rgba64;
        CDevelopProcessor p;
        p.m_Input.MaskOverlay = 1;
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        const int32_t w = 17, h = 3;
        CDIBPtr source = Source(kind, w, h, 23);
        Add(params, Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 15 + y); })).MaskSelected = 1;
        params.Tuning.MaskColor = 0x002080F0;
        CDIBPtr mask;
        uint8_t colour8[3];
        uint16_t colour16[4];
        // Gives the overlay colour in both depths. The expected pixels are blended with these
        // values, so the test does not need to know how the colour is packed.
        params.GetActiveTuningMask(mask, colour8, colour16);
        ASSERT_FALSE(mask.IsNull());
        CDIBPtr out = Run(p, params, source);
        ASSERT_FALSE(out.IsNull());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t v = x * 15 + y;
                const Rgb in = Get(source, x, y);
                Rgb expected = in;
                if (v != 0) {
                    if (sixteen) {
                        uint16_t px[4] = {static_cast<uint16_t>(in[0]), static_cast<uint16_t>(in[1]),
                                          static_cast<uint16_t>(in[2]), 0};
                        // The opacity at 16 bits is 257 times the 8-bit one: a full mask would
                        // give 38550 here and 150 below. Fractions are cut off, so v = 100 gives
                        // 15117 and 58.
                        BlendPixel16(px, colour16, static_cast<int32_t>(v * 151.1764705882353), 0, 0);
                        expected = {px[0], px[1], px[2]};
                    } else {
                        uint8_t px[3] = {static_cast<uint8_t>(in[2]), static_cast<uint8_t>(in[1]),
                                         static_cast<uint8_t>(in[0])};
                        BlendPixel8(px, colour8, static_cast<int32_t>(v * 0.5882352941176471), 0, 3, nullptr);
                        expected = {px[2], px[1], px[0]};
                    }
                }
                ExpectPixel(expected, Get(out, x, y), x, y);
            }
        // Mask byte 240 in the last column makes the overlay strong enough that an unchanged pixel
        // there would mean it was not drawn.
        EXPECT_NE(Get(source, w - 1, 0), Get(out, w - 1, 0));
    }
}

TEST_F(RgbToneStageTest, LocalSaturationGoesThroughTheColourProcessorByItsRoundedSum)
{
    for (Kind kind : {Kind::Bgr24, Kind::Rgba64}) {
        const bool sixteen = kind == Kind::Rgba64;
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        params.AdvancedHSL->Active = 1;
        params.AdvancedHSL->Mode = 0;
        const int32_t w = 32, h = 2;
        CDIBPtr source = Source(kind, w, h, 31);
        Add(params, Mask(w, h, [](int32_t x, int32_t) { return static_cast<uint8_t>(x * 8); })).Saturation = 45;
        CDIBPtr out = Run(p, params, source);
        ASSERT_FALSE(out.IsNull());

        // The processor of the run's record: mode 0 with the HSL curves, no global saturation.
        CAdvancedColorProcessor reference;
        CAdvancedColorProcessorParams record;
        record.Mode = 0;
        const CDevelopAdvancedHSLParams& hsl = *params.AdvancedHSL;
        record.HueCurve.assign(hsl.HueCurve, hsl.HueCurve + 256);
        record.SaturationCurve.assign(hsl.SaturationCurve, hsl.SaturationCurve + 256);
        record.BrightnessCurve.assign(hsl.BrightnessCurve, hsl.BrightnessCurve + 256);
        ASSERT_TRUE(reference.Setup(record, sixteen));
        // Comes after Setup and before the first pixel, so that the reference knows the same
        // adjustments as the processor in the run.
        reference.PrepareLocalAdjustments(params);
        bool changed = false;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const float S = static_cast<float>(x * 8) * 0.003921568859368563f * 45.0f;
                // The weighted saturation is rounded to a whole number before it is used. Mask
                // byte 8 gives 8 / 255 x 45 = 1.41, so 1, and byte 248 gives 43.76, so 44.
                const int32_t delta = static_cast<int32_t>(std::lround(S));
                Rgb c = Get(source, x, y);
                const Rgb in = c;
                // Only column 0, with mask byte 0, gets here; the other columns round to at least
                // 1. This way both entry points of the colour processor are compared.
                if (delta == 0)
                    reference.TransformPixel(c[0], c[1], c[2]);
                else
                    reference.ProcessPixelDispatch(c[0], c[1], c[2], delta, 0, LocalAdjustmentWeights());
                changed |= c != in;
                ExpectPixel(c, Get(out, x, y), x, y);
            }
        EXPECT_TRUE(changed);
    }
}

TEST_F(RgbToneStageTest, TheShortRoadGivesWhatTheStepByStepRoadGives)
{
    // Runs of global lookups only take composed tables; the step-by-step road is the reference.
    struct Case {
        const char* what;
        bool wb, cross, curve;
        int32_t black, white;
        int32_t skipStatistics;
        bool local;  // a local exposure: the step-by-step road with the white-balance table
    } cases[] = {{"all", true, true, true, 0, 255, 1, false},
                 {"levels past the ends", true, false, true, 20, 200, 0, false},
                 {"levels past the ends, no white balance", false, true, false, 20, 200, 1, false},
                 {"white balance only, statistics", true, false, false, 0, 255, 0, false},
                 {"curve only", false, false, true, 0, 255, 0, false},
                 {"local exposure and white balance", true, true, true, 0, 255, 0, true},
                 {"local exposure, levels past the ends", true, false, false, 20, 200, 1, true}};
    // The switch outlives a single processor, and a failed ASSERT leaves the test early. The
    // destructor turns the short road on again in either case, so later tests are not affected.
    const struct Restore {
        ~Restore() { SetRgbToneShortRoadForTesting(true); }
    } restore;
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(f.name);
            SCOPED_TRACE(c.what);
            CDIBPtr source = Source(f.kind, 37, 21, 7);
            std::vector<uint8_t> bytes[2];
            std::vector<uint32_t> bins[2];
            // Run 0 allows the short road, run 1 forbids it and supplies the expected values. Each
            // has a processor and parameters of its own, so nothing prepared by one run can be
            // reused by the other.
            for (int road = 0; road < 2; ++road) {
                SetRgbToneShortRoadForTesting(road == 0);
                CDevelopProcessor p;
                CDevelopParams params(false);
                params.Exposure->Active = 1;
                params.Exposure->Exposure = 0.4;
                params.Exposure->FillLight = 0.25;
                params.Exposure->Contrast = -15;
                params.Exposure->BlackLevel = c.black;
                params.Exposure->WhiteLevel = c.white;
                if (c.wb) {
                    params.WhiteBalance->Active = 1;
                    params.WhiteBalance->Temperature = 3000;
                    params.WhiteBalance->Tint = -20;
                }
                if (c.cross) {
                    params.CrossProcess->Active = 1;
                    params.CrossProcess->CrossProcessStrength = 0.7;
                }
                if (c.curve) {
                    params.ToneCurves->Active = 1;
                    params.ToneCurves->Channels[0].NodeCount = 3;
                    params.ToneCurves->Channels[0].NodesX[1] = 0.6;
                    params.ToneCurves->Channels[0].NodesY[1] = 0.45;
                    params.ToneCurves->Channels[0].NodesX[2] = 1.0;
                    params.ToneCurves->Channels[0].NodesY[2] = 1.0;
                }
                if (c.local)
                    Add(params, Mask(37, 21, [](int32_t x, int32_t y) { return static_cast<uint8_t>(7 * x + y); }))
                        .Exposure = -0.6;
                CDIBPtr out = Run(p, params, source, c.skipStatistics);
                ASSERT_FALSE(out.IsNull());
                bytes[road] = Bytes(out);
                // Both sets are compared, before and after the tone curve. When statistics are
                // skipped, this checks that the two roads leave the sets in the same state.
                for (int set = 0; set < 2; ++set)
                    for (int k = 0; k < 4; ++k)
                        bins[road].insert(bins[road].end(), p.m_HistogramSets[set].GetHistogram(0)->GetBins(k),
                                          p.m_HistogramSets[set].GetHistogram(0)->GetBins(k) + 256);
            }
            EXPECT_EQ(bytes[1], bytes[0]);
            EXPECT_EQ(bins[1], bins[0]);
        }
    }
}

TEST_F(RgbToneStageTest, TeamSizesGiveTheSameBytesAndHistograms)
{
    const int32_t w = 61, h = 47;
    CDIBPtr source = Source(Kind::Rgba64, w, h, 13);
    const auto run = [&](int threads, std::vector<uint8_t>& bytes, std::vector<uint32_t>& bins) {
        // This setting stays in force after the lambda returns; TearDown puts the normal team size
        // back.
        omp_set_num_threads(threads);
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.3;
        params.Exposure->FillLight = 0.2;
        params.SplitTone->Active = 1;
        params.SplitTone->ShadowsSaturation = 40;
        params.SplitTone->HighlightsHue = 50;
        params.SplitTone->HighlightsSaturation = 20;
        params.ToneCurves->Active = 1;
        params.ToneCurves->Channels[0].NodeCount = 3;
        params.ToneCurves->Channels[0].NodesX[1] = 0.3;
        params.ToneCurves->Channels[0].NodesY[1] = 0.4;
        params.ToneCurves->Channels[0].NodesX[2] = 1.0;
        params.ToneCurves->Channels[0].NodesY[2] = 1.0;
        Add(params, Mask(w, h, [](int32_t x, int32_t y) { return static_cast<uint8_t>(3 * x + 2 * y); })).Exposure = 0.8;
        CDIBPtr out = Run(p, params, source, 0);
        ASSERT_FALSE(out.IsNull());
        bytes = Bytes(out);
        bins.clear();
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < 4; ++k)
                bins.insert(bins.end(), p.m_HistogramSets[s].GetHistogram(0)->GetBins(k),
                            p.m_HistogramSets[s].GetHistogram(0)->GetBins(k) + 256);
        // The pixel count goes in last, so that binsOne.back() can be checked against 61 x 47 =
        // 2867. That also shows that no pixel was skipped by sampling.
        bins.push_back(p.m_HistogramSets[0].GetPixelCount());
    };
    std::vector<uint8_t> one, other;
    std::vector<uint32_t> binsOne, binsOther;
    run(1, one, binsOne);
    EXPECT_EQ(static_cast<uint32_t>(w * h), binsOne.back());
    // The 47 rows divide evenly by neither number, so the threads get unequal shares. The result
    // must not depend on how the rows are split or on the order in which the partial histograms
    // are added up.
    for (int threads : {4, 15}) {
        SCOPED_TRACE(threads);
        run(threads, other, binsOther);
        EXPECT_EQ(one, other);
        EXPECT_EQ(binsOne, binsOther);
    }
}

TEST_F(RgbToneStageTest, ProgressFromTheCallingThreadAndCancel)
{
    struct Log {
        std::vector<int32_t> positions;
        int32_t stopAfter = -1;
        DWORD thread = 0;
        bool otherThread = false;
    };
    // The lambda captures nothing, so it converts to the plain function pointer the parameters
    // hold. The log reaches it through the context pointer instead.
    const auto callback = [](void* context, int32_t position, int32_t range) -> int32_t {
        Log& log = *static_cast<Log*>(context);
        // The flag covers two mistakes at once: a call from another thread and a range other than
        // 100.
        if (GetCurrentThreadId() != log.thread || range != 100)
            log.otherThread = true;
        log.positions.push_back(position);
        // Returning 0 asks the stage to stop. With stopAfter = 2 the first two calls answer 1 and
        // the third answers 0.
        return log.stopAfter >= 0 && static_cast<int32_t>(log.positions.size()) > log.stopAfter ? 0 : 1;
    };
    CDIBPtr source = Source(Kind::Bgr24, 40, 64, 3);
    // One thread, so that the last question comes after the last row.
    omp_set_num_threads(1);
    for (int cancel = 0; cancel < 2; ++cancel) {
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        Log log;
        log.thread = GetCurrentThreadId();
        log.stopAfter = cancel != 0 ? 2 : -1;
        params.m_pfnProgress = callback;
        params.m_pProgressContext = &log;
        // The stage has the stretch from 0.2 to 0.6 of the whole job, so with a range of 100 its
        // positions must stay within 20 .. 60.
        params.m_dProgressStart = 0.2;
        params.m_dProgressEnd = 0.6;
        CDIBPtr out = Run(p, params, source);
        EXPECT_EQ(cancel != 0, out.IsNull());
        ASSERT_FALSE(log.positions.empty());
        EXPECT_FALSE(log.otherThread);
        for (size_t i = 0; i < log.positions.size(); ++i) {
            EXPECT_GE(log.positions[i], 20);
            EXPECT_LE(log.positions[i], 60);
            if (i > 0)
                EXPECT_GE(log.positions[i], log.positions[i - 1]);
        }
        // After the refusal in the third call there must be no further one. An uncancelled run has
        // to finish exactly at the end of its stretch.
        if (cancel != 0)
            EXPECT_EQ(3u, log.positions.size());
        else
            EXPECT_EQ(60, log.positions.back());
    }
}

}  // namespace
