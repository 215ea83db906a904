/*
 * Runs a local-contrast filter on small bitmaps and compares its pixels, level maps and histograms
 * with values computed here in plain arithmetic. ApplyLocalLevels makes a black and a white map
 * holding one level from 0 to 255 per pixel. The contrast step then uses the white level to look
 * up a brighten gain A and the black level to look up a darken gain B, and RunBasic goes through
 * both steps. Maps, map key and histograms stay in the filter object, so cache and histogram
 * switches are set before the run whose results a test reads.
 */
#include "imaging/develop/local/LocalContrastEnhancement.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/develop/tone/LCELightCurve.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/DevelopTestTuning.h"
#include "core/support/FailingAllocator.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// With the same gain at all 256 levels, the expected pixel no longer depends on what the maps
// contain, so a formula can be tested apart from the map engine.
std::vector<double> Constant(double value)
{
    return std::vector<double>(256, value);
}

// A curve that differs at every level, so that the map levels matter.
std::vector<double> Ramp(double from, double to)
{
    std::vector<double> curve(256);
    // Dividing by 255 makes both ends exact: entry 0 is from and entry 255 is to. Ramp(1.0, 2.0)
    // gives 1.2 at level 51.
    for (int i = 0; i < 256; ++i)
        curve[i] = from + (to - from) * i / 255.0;
    return curve;
}

// Truncates toward zero and then limits to 0 .. top, so callers add 0.5 first to round. The limit
// comes before the cast because a large double would not fit in an int32_t. Hold(500.5, 255) is
// 255 and Hold(-112.0, 255) is 0.
int32_t Hold(double v, int32_t top)
{
    return static_cast<int32_t>(std::clamp(std::trunc(v), 0.0, static_cast<double>(top)));
}

// Declared as the first local of a test so that it spans all filter calls in that scope. It passes
// the same null text as the rows of the clipping histogram table that expect the default types.
struct NoTuning : ScopedTuningFile {
    NoTuning() : ScopedTuningFile(nullptr) {}
};

class LocalContrastTest : public DevelopBitmapTest {
protected:
    // Random samples of every channel (alpha included).
    CDIBPtr MakeRandom(int32_t w, int32_t h, uint16_t bitCount, uint32_t seed)
    {
        // The last argument is true for 16 bits only, the depth at which these tests treat a pixel
        // as a single grey word.
        CDIBPtr dib = Make(w, h, bitCount, 0, nullptr, bitCount == 16);
        TestRandom random(seed);
        // Rounds up to whole bytes: 19 pixels of 24 bits give 57. Only pixel bytes get random
        // values, so row padding stays as Make left it.
        const int32_t bytes = (w * bitCount + 7) / 8;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = RowOf(dib, y);
            for (int32_t i = 0; i < bytes; ++i)
                row[i] = static_cast<uint8_t>(random.Below(256));
        }
        return dib;
    }
    CDIBPtr MakeUniformGrey8(int32_t w, int32_t h, uint8_t level)
    {
        CDIBPtr dib = Make(w, h, 8);
        for (int32_t y = 0; y < h; ++y)
            std::memset(RowOf(dib, y), level, w);
        return dib;
    }

    // The radii, two-plane flag and kernel are the 12, 4, 1, 2 that several tests also pass to
    // ApplyLocalLevels, so a later RunBasic asks for the same map key. Mix 100 selects the plain
    // per-channel gain. Fields not set here keep the defaults of the parameter class, and tests
    // change single fields afterwards.
    static CLocalContrastEnhancementParams Record(std::vector<double> brighten, std::vector<double> darken)
    {
        CLocalContrastEnhancementParams p;
        p.m_vBrightenCurve = std::move(brighten);
        p.m_vDarkenCurve = std::move(darken);
        p.m_nWhiteRadius = 12;
        p.m_nBlackRadius = 4;
        p.m_nTwoPlane = 1;
        p.m_nKernel = 2;
        p.m_nColorMix = 100;
        return p;
    }

    // Sample c of pixel x in memory row y (bytes or words).
    static int32_t Sample(const CDIBPtr& dib, int32_t x, int32_t y, int32_t c)
    {
        const uint8_t* row = RowOf(dib, y);
        switch (dib->GetBitCount()) {
        case 8:
            return row[x];
        case 16:
        case 64: {
            // One channel at 16 bits, four at 64. Sample 1 of pixel 2 in a 64-bit row therefore
            // starts at byte 2 * (2 * 4 + 1) = 18.
            const int32_t channels = dib->GetBitCount() / 16;
            uint16_t v;
            // Copying the two bytes avoids reading a word through a cast byte pointer, which would
            // depend on alignment and break the aliasing rules.
            std::memcpy(&v, row + 2 * (static_cast<size_t>(x) * channels + c), 2);
            return v;
        }
        default:
            // Three bytes per pixel at 24 bits, four at 32. The index c counts in memory order, so
            // 0 is blue here but red in a 64-bit pixel.
            return row[static_cast<size_t>(x) * (dib->GetBitCount() / 8) + c];
        }
    }
    // A map has one byte per pixel and the same row order as its image, so the same x and memory
    // row y address both.
    static int32_t Level(const CDIBPtr& map, int32_t x, int32_t y) { return RowOf(map, y)[x]; }
};

// ---------------------------------------------------------------------------------------------
// Unchanged pixels, grey and colour formulas

TEST_F(LocalContrastTest, IdentityCurvesKeepEveryPixelAtEveryDepth)
{
    NoTuning tuning;
    for (uint16_t bitCount : {8, 16, 24, 32, 64}) {
        CDIBPtr source = MakeRandom(19, 13, bitCount, bitCount);
        CLocalContrastEnhancement filter;
        CLocalContrastEnhancementParams p = Record(Constant(1.0), Constant(1.0));
        // A mix below 100 takes the blending path. With A = B = 1 the gained sample equals the
        // sample and the gained luminance equals the luminance, so both blend terms are 0 and each
        // pixel must come back unchanged.
        p.m_nColorMix = 40;
        CDIBPtr out = filter.RunBasic(source, &p);
        ASSERT_FALSE(out.IsNull()) << bitCount;
        EXPECT_EQ(out->GetBitCount(), bitCount);
        EXPECT_EQ(out->GetFormat(), source->GetFormat());
        EXPECT_EQ(PixelBytes(out), PixelBytes(source)) << bitCount << " bits (alpha copied)";
    }
}

// One uniform grey image: s is the source sample, A the brighten gain, B the darken gain, and
// scale tells whether the darkening is multiplied by A as well.
struct GreyCase {
    uint16_t bitCount;
    int32_t s;
    double A;
    double B;
    int32_t scale;
};

TEST_F(LocalContrastTest, GreyPixelsGainAndDarken)
{
    NoTuning tuning;
    // Written results of the formula trunc(s A B - (B - 1) M (scaled ? A : 1) + 0.5).
    {
        CDIBPtr source = MakeUniformGrey8(6, 5, 100);
        CLocalContrastEnhancement filter;
        CLocalContrastEnhancementParams p = Record(Constant(1.5), Constant(1.2));
        // 100 * 1.5 * 1.2 is 180, and the darkening 0.2 * 255 = 51 leaves 129. With scaled
        // darkening below, 51 * 1.5 = 76.5 is taken off instead, and 103.5 rounds to 104.
        EXPECT_EQ(RowOf(filter.RunBasic(source, &p), 2)[3], 129);
        p.m_bScaleDarkening = 1;
        EXPECT_EQ(RowOf(filter.RunBasic(source, &p), 2)[3], 104);
    }
    // The rows reach both limits as well as the middle: 250 * 2.0 is held at 255, and 10 * 1.5 -
    // 127.5 is negative and becomes 0. The scaled row with 37 gives 52.91 - 33.15 = 19.76, hence
    // 20.
    const GreyCase cases[] = {
        {8, 100, 1.5, 1.2, 0},   {8, 250, 2.0, 1.0, 0},     {8, 10, 1.0, 1.5, 0},   {8, 37, 1.3, 1.1, 1},
        {16, 40000, 1.2, 1.05, 0}, {16, 65535, 1.5, 1.0, 0}, {16, 1000, 1.0, 1.3, 1}, {16, 777, 3.0, 1.0, 0},
    };
    for (const GreyCase& c : cases) {
        const int32_t M = c.bitCount == 8 ? 255 : 65535;
        CDIBPtr source = Make(7, 6, c.bitCount, 0, nullptr, c.bitCount == 16);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 7; ++x)
                c.bitCount == 8 ? PutByte(source, x, y, static_cast<uint8_t>(c.s))
                                : PutWord(source, x, y, static_cast<uint16_t>(c.s));
        CLocalContrastEnhancement filter;
        CLocalContrastEnhancementParams p = Record(Constant(c.A), Constant(c.B));
        p.m_bScaleDarkening = c.scale;
        p.m_bShowClipping = 1;  // grey is never painted
        CDIBPtr out = filter.RunBasic(source, &p);
        ASSERT_FALSE(out.IsNull());
        const double expected = c.s * c.A * c.B - (c.B - 1.0) * M * (c.scale ? c.A : 1.0) + 0.5;
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 7; ++x)
                ASSERT_EQ(Sample(out, x, y, 0), Hold(expected, M))
                    << c.bitCount << " bits, s " << c.s << " A " << c.A << " B " << c.B;
    }
}

// The written colour formulas for one pixel (R, G, B), independent of the filter's code.
struct ColourExpectation {
    // Ordered red, green, blue whatever the bitmap layout is; the caller reorders the samples it
    // reads.
    int32_t rgb[3];
};

// Computes one pixel in three stages: gain with colour mix, then darkening, then rounding with
// clip detection. The order matters, because the darkening is measured against the gained
// luminance Yg and the clip flags look at the values before rounding. The flag deep stands for
// 16-bit samples, whose darkening rules differ in places from those for bytes.
ColourExpectation ExpectColour(const int32_t (&s)[3], double A, double B, int32_t mix, int32_t scale, bool deep,
                               bool paint)
{
    const int32_t M = deep ? 65535 : 255;
    const double a = mix / 100.0;
    const double D = (B - 1.0) * M;
    // The weights add up to 1024, so a grey pixel keeps its value: (1024 * 255 + 512) >> 10 is
    // 255. Even three samples of 65535 stay within int32_t. R 12, G 9, B 5 give 10178 >> 10 = 9.
    const int32_t Y = (306 * s[0] + 601 * s[1] + 117 * s[2] + 512) >> 10;
    const double g = A * B;
    const double Yg = Y * g;
    double v[3];
    // At mix 100 each channel is multiplied by g. At mix 0 all three are shifted by the same
    // luminance change Yg - Y, which keeps their differences. In between the two are weighted:
    // with g 1.2, Y 80 and mix 60, a sample of 100 becomes 100 + 0.6 * 20 + 0.4 * 16 = 118.4.
    for (int c = 0; c < 3; ++c)
        v[c] = mix < 100 ? s[c] + a * (s[c] * g - s[c]) + (1 - a) * (Yg - Y) : s[c] * g;
    const double k = scale ? A : 1.0;
    // A darken gain of 1 or less skips this stage for colour pixels, so it does not lift the black
    // end; B then acts through g alone.
    const bool darken = deep ? D > 0 : B > 1.0;
    if (darken) {
        // The darkening D * k is split by the mix. The part a * D * k is subtracted evenly; the
        // rest scales the channels by (Yg - rest) / Yg, which keeps their ratios. At mix 0 with D
        // 153 and Yg 200 the factor is 0.235, so 100 becomes 23.5. A Yg of 0 cannot be a divisor:
        // bytes then lose all of D * k, while words become -1 and so count as low. For words the
        // factor is also held at 0 when the darkening exceeds the luminance.
        for (double& value : v) {
            if (mix == 100 || (!deep && Yg == 0))
                value -= D * k;
            else if (deep && Yg == 0)
                value = -1;
            else if (deep)
                value = value * std::max((Yg - (D - a * D) * k) / Yg, 0.0) - a * D * k;
            else
                value = value * (Yg - (D - a * D) * k) / Yg - a * D * k;
        }
    }
    ColourExpectation e{};
    // allLow starts true and is cleared by the first channel above the lower limit, while anyHigh
    // is set by a single channel.
    bool anyHigh = false, allLow = true;
    for (int c = 0; c < 3; ++c) {
        // The limits lie half a step outside the range, matching the rounding below. 255.4 rounds
        // to 255 without counting as clipped, but 255.5 counts as high. Likewise -0.3 becomes 0
        // yet is not low, so such a pixel is not painted green.
        if (v[c] <= -0.5) {
            e.rgb[c] = 0;
        } else if (v[c] >= M + 0.5) {
            e.rgb[c] = M;
            anyHigh = true;
        } else {
            e.rgb[c] = static_cast<int32_t>(v[c] + 0.5);
        }
        allLow = allLow && v[c] <= -0.5;
    }
    // One high channel is enough for red, whereas green needs all three channels low, so the two
    // conditions exclude each other.
    if (paint && anyHigh)
        e = ColourExpectation{{M, 0, 0}};
    else if (paint && allLow)
        e = ColourExpectation{{0, M, 0}};
    return e;
}

// A and B are the constant gains, mix is in percent, scale multiplies the darkening by A, and
// paint turns on the clip colours.
struct ColourCase {
    uint16_t bitCount;
    double A;
    double B;
    int32_t mix;
    int32_t scale;
    int32_t paint;
};

TEST_F(LocalContrastTest, ColourPixelsFollowTheMixDarkeningAndClipRules)
{
    NoTuning tuning;
    // The rows combine no darkening (B 1.0) with mixes at 100, at 0 and in between. The scale flag
    // changes the expected value only where A differs from 1, which is the 32-bit row with A 1.3.
    const ColourCase cases[] = {
        {24, 1.4, 1.0, 100, 0, 0}, {24, 1.2, 1.3, 100, 0, 1}, {24, 1.1, 1.4, 60, 0, 1}, {24, 1.0, 1.8, 0, 1, 1},
        {32, 1.3, 1.2, 30, 1, 0},  {32, 2.5, 1.0, 50, 0, 1},  {64, 1.2, 1.3, 100, 0, 1}, {64, 1.1, 1.4, 60, 0, 1},
        {64, 1.0, 1.9, 20, 1, 1},  {64, 1.6, 1.0, 0, 0, 1},  {64, 1.0, 1.6, 0, 0, 1}, {24, 1.0, 1.6, 0, 0, 1},
    };
    for (const ColourCase& c : cases) {
        const bool deep = c.bitCount == 64;
        CDIBPtr source = MakeRandom(17, 11, c.bitCount, 100 + c.bitCount + c.mix);
        // A black pixel and a near-black one (Yg is 0 there), and a dark one, whose luminance lies
        // below the darkening.
        if (deep) {
            // The luminance of (1, 0, 0) is (306 + 512) >> 10 = 0, so the second pixel reaches the
            // branch for Yg 0 with a sample that is not 0. The third has luminance 2185, far below
            // a darkening of 0.3 * 65535, so the held factor of 0 is exercised.
            PutRGBA64(source, 0, 0, 0, 0, 0, 1234);
            PutRGBA64(source, 1, 0, 1, 0, 0, 4321);
            PutRGBA64(source, 2, 0, 3000, 2000, 1000, 999);
        } else {
            // PutBGR takes blue, green, red, so the third pixel is R 12, G 9, B 5 with luminance
            // 9. At B 1.6 the darkening of 153 is much larger than its gained luminance.
            PutBGR(source, 0, 0, 0, 0, 0);
            PutBGR(source, 1, 0, 0, 0, 1);
            PutBGR(source, 2, 0, 5, 9, 12);
        }
        CLocalContrastEnhancement filter;
        CLocalContrastEnhancementParams p = Record(Constant(c.A), Constant(c.B));
        p.m_nColorMix = c.mix;
        p.m_bScaleDarkening = c.scale;
        p.m_bShowClipping = c.paint;
        CDIBPtr out = filter.RunBasic(source, &p);
        ASSERT_FALSE(out.IsNull());
        for (int32_t y = 0; y < 11; ++y) {
            for (int32_t x = 0; x < 17; ++x) {
                int32_t s[3];
                int32_t got[3];
                for (int ch = 0; ch < 3; ++ch) {
                    const int32_t memory = deep ? ch : 2 - ch;  // B, G, R bytes; R, G, B words
                    s[ch] = Sample(source, x, y, memory);
                    got[ch] = Sample(out, x, y, memory);
                }
                const ColourExpectation e = ExpectColour(s, c.A, c.B, c.mix, c.scale, deep, c.paint != 0);
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(got[ch], e.rgb[ch]) << c.bitCount << " bits, A " << c.A << " B " << c.B << " mix "
                                                  << c.mix << " at (" << x << ", " << y << ") channel " << ch;
                // Only these layouts have a fourth sample. In a 24-bit row index 3 would already
                // be the first byte of the next pixel.
                if (c.bitCount == 32 || deep) {
                    ASSERT_EQ(Sample(out, x, y, 3), Sample(source, x, y, 3)) << "alpha";
                }
            }
        }
    }
}

TEST_F(LocalContrastTest, ClippedPixelsArePaintedRedOverGreen)
{
    NoTuning tuning;
    CDIBPtr source = Make(3, 1, 24);
    PutBGR(source, 0, 0, 250, 2, 3);   // blue clips high, the others low: red wins
    PutBGR(source, 1, 0, 1, 2, 3);     // all low: green
    PutBGR(source, 2, 0, 90, 100, 80); // nothing clips
    CLocalContrastEnhancement filter;
    // Both gains together are 1.56 and the darkening is 0.2 * 255 = 51. Blue 250 becomes 339 and
    // clips high, while samples of 1 to 3 end near -49 to -46 and clip low.
    CLocalContrastEnhancementParams p = Record(Constant(1.3), Constant(1.2));
    p.m_bShowClipping = 1;
    CDIBPtr out = filter.RunBasic(source, &p);
    ASSERT_FALSE(out.IsNull());
    const uint8_t* row = RowOf(out, 0);
    // The bytes are in the order blue, green, red, so red reads as 0, 0, 255.
    EXPECT_EQ((std::vector<int>{row[0], row[1], row[2]}), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ((std::vector<int>{row[3], row[4], row[5]}), (std::vector<int>{0, 255, 0}));
    // 90 x 1.56 - 51 = 89.4 and so on: unpainted.
    EXPECT_EQ(row[6], static_cast<int>(90 * 1.56 - 51 + 0.5));
}

TEST_F(LocalContrastTest, MixesOutsideTheRangeStillWriteEveryPixel)
{
    NoTuning tuning;
    for (uint16_t bitCount : {24, 32, 64}) {
        CDIBPtr source = MakeRandom(15, 9, bitCount, 7);
        CLocalContrastEnhancement filter;
        filter.EnableCache(1);
        // The maps are made once and stay in the filter. Each ApplyLocalContrast call below works
        // from them, so two runs can differ only through the mix and the previous content of the
        // target.
        ASSERT_EQ(filter.ApplyLocalLevels(source, 12, 4, 1, 2, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
        const std::vector<double> brighten = Ramp(1.0, 1.6);
        const std::vector<double> darken = Ramp(1.3, 1.0);
        const RECT all{0, 0, 15, 9};
        // The two runs of a pair start from differently filled targets, 0xab and 0x00. A pixel
        // that the filter left unwritten would keep its fill and make the byte comparison fail, so
        // equal results show both the limited mix and full coverage.
        auto run = [&](int32_t mix, uint8_t fill) {
            CDIBPtr out = Make(15, 9, bitCount);
            for (int32_t y = 0; y < 9; ++y)
                std::memset(RowOf(out, y), fill, static_cast<size_t>(15) * bitCount / 8);
            EXPECT_EQ(filter.ApplyLocalContrast(out, source, brighten, darken, mix, 0, 0, 0, 0, 0, 0, 0, all, nullptr,
                                                nullptr, 0.0f, 1.0f),
                      1);
            return PixelBytes(out);
        };
        EXPECT_EQ(run(150, 0xab), run(100, 0x00)) << bitCount << ": 150 acts as 100";
        EXPECT_EQ(run(-20, 0xab), run(0, 0x00)) << bitCount << ": -20 acts as 0";
    }
}

// ---------------------------------------------------------------------------------------------
// Tables

TEST_F(LocalContrastTest, FinalAndExtraToneCurvesFollowTheirFormulas)
{
    NoTuning tuning;
    struct Case {
        int32_t logContrast;
        int32_t sCurve;
        int32_t logTone;
        int32_t sineTone;
    };
    // The first rows switch on one stage at a time, and the last two combine stages, which also
    // checks their order. A log contrast of 150 lies above the limit of 100, and the -30 runs the
    // S-curve in the opposite direction.
    const Case cases[] = {{40, 0, 0, 0}, {150, 0, 0, 0}, {0, 70, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                          {0, 0, 1, 1},  {25, -30, 1, 0}};
    for (uint16_t bitCount : {8, 16}) {
        const int32_t M = bitCount == 8 ? 255 : 65535;
        CDIBPtr source = MakeRandom(16, 16, bitCount, 21);
        for (const Case& c : cases) {
            const double A = 1.5;
            CLocalContrastEnhancement filter;
            CLocalContrastEnhancementParams p = Record(Constant(A), Constant(1.0));
            p.m_nLogContrast = c.logContrast;
            p.m_nSCurve = c.sCurve;
            p.m_bLogTone = c.logTone;
            p.m_bSineTone = c.sineTone;
            CDIBPtr out = filter.RunBasic(source, &p);
            ASSERT_FALSE(out.IsNull());
            // Amounts above 100 act as 100. K grows with the square of the amount: 40 gives 20 *
            // 0.16 + 1 = 4.2, and 150 gives 21.
            const double amount = std::min(c.logContrast, 100) / 100.0;
            const double K = 20 * amount * amount + 1;
            for (int32_t y = 0; y < 16; ++y) {
                for (int32_t x = 0; x < 16; ++x) {
                    const int32_t s = Sample(source, x, y, 0);
                    // Each stage hands a whole number to the next: gain, extra tone, log contrast,
                    // S-curve. The expectation has to cut to an integer at the same places,
                    // because keeping fractions up to the end would give other levels.
                    int32_t v = Hold(s * A + 0.5, M);
                    if (c.logTone || c.sineTone) {
                        // Both tone curves work on 0 .. 1 and keep the ends: the log form gives ln
                        // 8 / ln 8 = 1 at t = 1. The sine form moves t halfway toward a sine
                        // S-shape, so 0.25 becomes about 0.198. With both on, the sine gets the
                        // result of the log.
                        double t = static_cast<double>(v) / M;
                        if (c.logTone)
                            t = std::log(7 * t + 1) * 0.48089834696298783;  // / ln 8
                        if (c.sineTone)
                            t = t + (std::sin((t - 0.5) * kPi) * 0.5 + 0.5 - t) * 0.5;
                        const int32_t e = static_cast<int32_t>(M * t + 0.5);
                        v = static_cast<int32_t>(e * 0.5 + v * 0.5 + 0.5);  // f = min(A - 1, 1) = 0.5
                    }
                    // The argument of the logarithm runs from 1 to K, so 0 maps to 0. An amount of
                    // 0 makes K 1 and ln K 0, hence the test before the division. With K 4.2, a
                    // byte of 128 becomes 0.6675 * 255, cut to 170.
                    if (c.logContrast)
                        v = static_cast<int32_t>(std::log(v * (K - 1) / M + 1) / std::log(K) * M);
                    if (c.sCurve) {
                        // The target is a sine S-curve around the middle m, and the amount says
                        // how far v moves toward it; a negative amount moves v away. For bytes at
                        // 70, v 64 has the target 37.6 and becomes 64 - 18.5 + 0.5, cut to 46.
                        const double m = M / 2.0;
                        v = Hold(v + c.sCurve / 100.0 * ((std::sin((v - m) * kPi / M) + 1) * m - v) + 0.5, M);
                    }
                    ASSERT_EQ(Sample(out, x, y, 0), v)
                        << bitCount << " bits, case " << c.logContrast << "/" << c.sCurve << "/" << c.logTone << "/"
                        << c.sineTone << " s " << s;
                }
            }
        }
    }
}

TEST_F(LocalContrastTest, ToneSpaceBrightensThroughTheToneTable)
{
    NoTuning tuning;
    const std::vector<double> brighten = Ramp(1.0, 1.8);
    const double B = 1.1;
    for (uint16_t bitCount : {8, 16, 24, 64}) {
        const int32_t M = (bitCount == 16 || bitCount == 64) ? 65535 : 255;
        const bool deep = M == 65535;
        CDIBPtr source = MakeRandom(14, 10, bitCount, 31);
        CLocalContrastEnhancement filter;
        // The white map is read back after the run to find the table row of each pixel, so the
        // filter must keep its maps.
        filter.EnableCache(1);
        CLocalContrastEnhancementParams p = Record(brighten, Constant(B));
        p.m_bToneSpace = 1;
        p.m_bLogTone = 1;  // ignored beside the tone table
        CDIBPtr out = filter.RunBasic(source, &p);
        ASSERT_FALSE(out.IsNull());
        CDIBPtr white = filter.GetWhiteLevelMap();
        ASSERT_FALSE(white.IsNull());
        // The table has 256 rows of 256 floats, one row per white level. Without the deep flag an
        // entry is the brightened level itself; with it, an entry is a factor that is multiplied
        // by the sample.
        const std::unique_ptr<float[]> table = BuildLCEToneTable(brighten.data(), deep ? 1 : 0);
        const int32_t channels = (bitCount == 8 || bitCount == 16) ? 1 : 3;
        for (int32_t y = 0; y < 10; ++y) {
            for (int32_t x = 0; x < 14; ++x) {
                const int32_t w = Level(white, x, y);
                for (int32_t ch = 0; ch < channels; ++ch) {
                    const int32_t s = Sample(source, x, y, ch);
                    // A 16-bit sample picks its column by the high byte, yet the factor multiplies
                    // the full sample, so the low byte still counts. The product is formed in
                    // float before it is widened, since a double product could round differently.
                    const double t = deep ? static_cast<double>(table[w * 256 + (s >> 8)] * static_cast<float>(s))
                                          : table[w * 256 + s];
                    // The darken gain is applied to the brightened value t. For bytes a B of 1.1
                    // adds a tenth of t and takes off 0.1 * 255 = 25.5.
                    const double v = t * B + (1 - B) * M + 0.5;
                    ASSERT_EQ(Sample(out, x, y, ch), Hold(v, M)) << bitCount << " bits at " << x << ", " << y;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Maps, cache, region

int32_t Count(void* context, int32_t, int32_t)
{
    // The context must point to an int32_t that outlives the run. Returning 1 lets the work go on,
    // so the counter records how often the filter asked.
    ++*static_cast<int32_t*>(context);
    return 1;
}

int32_t Cancel(void*, int32_t, int32_t)
{
    // A result of 0 stops the run. The context is not touched, so callers may pass null.
    return 0;
}

TEST_F(LocalContrastTest, CurvesGoThroughTheMapLevels)
{
    NoTuning tuning;
    // Gains that differ by level: each pixel takes the brighten gain of its white level and the
    // darken gain of its black level.
    CDIBPtr source = MakeRandom(20, 12, 8, 41);
    CLocalContrastEnhancement filter;
    // Both maps are needed after RunBasic to recompute each pixel, so they have to stay in the
    // filter.
    filter.EnableCache(1);
    const std::vector<double> brighten = Ramp(1.0, 2.0);
    const std::vector<double> darken = Ramp(1.5, 1.0);
    CLocalContrastEnhancementParams p = Record(brighten, darken);
    CDIBPtr out = filter.RunBasic(source, &p);
    ASSERT_FALSE(out.IsNull());
    CDIBPtr black = filter.GetBlackLevelMap(), white = filter.GetWhiteLevelMap();
    ASSERT_FALSE(black.IsNull());
    EXPECT_EQ(black->GetFormat(), kPixelFormatGray8);
    // The map is a viewable grey image: its palette has 256 entries, and entry 77 is checked to
    // hold the level 77.
    EXPECT_EQ(black->GetPaletteSize(), 256u);
    EXPECT_EQ(black->GetPalette()[77].rgbGreen, 77);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            // Level 51 in both maps gives A 1.2 and B 1.4. A sample of 200 then becomes 200 * 1.68
            // - 0.4 * 255 = 234. Using the black level for A, or the white one for B, would show
            // as wrong pixels.
            const double A = brighten[Level(white, x, y)];
            const double B = darken[Level(black, x, y)];
            const double v = Sample(source, x, y, 0) * A * B - (B - 1) * 255 + 0.5;
            ASSERT_EQ(Sample(out, x, y, 0), Hold(v, 255)) << x << ", " << y;
        }
    }
}

TEST_F(LocalContrastTest, RegionsReadTheirOwnRowsAndMustFit)
{
    NoTuning tuning;
    for (uint16_t bitCount : {8, 24, 64}) {
        CDIBPtr source = MakeRandom(21, 15, bitCount, 51);
        CLocalContrastEnhancement filter;
        filter.EnableCache(1);
        CLocalContrastEnhancementParams p = Record(Ramp(1.0, 1.7), Ramp(1.4, 1.0));
        CDIBPtr whole = filter.RunBasic(source, &p);
        ASSERT_FALSE(whole.IsNull());
        p.m_rcRegion = RECT{3, 2, 17, 11};  // picture rows 2 .. 10 from the top
        // The part must equal a cut-out of the whole result. Its levels therefore have to come
        // from the full picture, since maps made from the region alone would see other neighbours
        // near its edges.
        CDIBPtr part = filter.RunBasic(source, &p);
        ASSERT_FALSE(part.IsNull());
        ASSERT_EQ(part->GetWidth(), 14);
        ASSERT_EQ(part->GetHeight(), 9);
        const size_t bytes = bitCount / 8;
        for (int32_t y = 0; y < 9; ++y) {
            // Memory row y of the part is memory row y + (15 - 11) of the whole.
            const uint8_t* expected = RowOf(whole, y + 4) + 3 * bytes;
            // The comparison covers 14 pixels and leaves out the row padding, whose content is not
            // part of the result.
            ASSERT_EQ(std::memcmp(RowOf(part, y), expected, 14 * bytes), 0) << bitCount << " bits, row " << y;
        }
        // Each rectangle crosses one edge of the 21 x 15 image: left, right, bottom and top in
        // turn. Such a region gives an empty result and is not trimmed to fit.
        for (RECT outside : {RECT{-1, 0, 5, 5}, RECT{0, 0, 22, 5}, RECT{0, 3, 5, 16}, RECT{0, -2, 5, 4}}) {
            p.m_rcRegion = outside;
            EXPECT_TRUE(filter.RunBasic(source, &p).IsNull()) << outside.left << " " << outside.top;
        }
    }
}

TEST_F(LocalContrastTest, MapsAreReusedOnlyForTheSameKeyAndSize)
{
    // A run that computes the maps makes new map bitmaps (the old ones are held here, so a new map
    // cannot be an old one at the same address) and asks the callback however small the image is;
    // a reuse asks nothing.
    NoTuning tuning;
    CDIBPtr source = MakeRandom(18, 14, 24, 61);
    CLocalContrastEnhancement filter;
    ASSERT_EQ(filter.ApplyLocalLevels(source, 12, 4, 1, 2, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
    EXPECT_EQ(filter.m_nWhiteRadiusKey, 12);
    EXPECT_EQ(filter.m_nBlackRadiusKey, 4);
    EXPECT_EQ(filter.m_nKernelKey, 2);
    const CDIBPtr black = filter.GetBlackLevelMap();
    const CDIBPtr white = filter.GetWhiteLevelMap();
    ASSERT_FALSE(black.IsNull());
    ASSERT_FALSE(white.IsNull());

    int32_t calls = 0;
    EXPECT_EQ(filter.ApplyLocalLevels(source, 12, 4, 1, 2, 0, Count, &calls, 0.0f, 1.0f), 1);
    EXPECT_EQ(calls, 0) << "reused";
    EXPECT_TRUE(filter.GetBlackLevelMap().IsSame(black.GetSafe()));
    EXPECT_TRUE(filter.GetWhiteLevelMap().IsSame(white.GetSafe()));

    struct Change {
        int32_t white, blackRadius, twoPlane, kernel;
    };
    // Each entry differs from 12, 4, 1, 2 in exactly one value, so each part of the key is shown
    // to matter by itself.
    for (const Change& c : {Change{13, 4, 1, 2}, Change{12, 5, 1, 2}, Change{12, 4, 0, 2}, Change{12, 4, 1, 0}}) {
        // Goes back to the base key first. Otherwise the maps of the previous entry would still be
        // held, and the next request would differ from them in two values.
        ASSERT_EQ(filter.ApplyLocalLevels(source, 12, 4, 1, 2, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
        const CDIBPtr before = filter.GetBlackLevelMap();
        int32_t engineCalls = 0;
        EXPECT_EQ(filter.ApplyLocalLevels(source, c.white, c.blackRadius, c.twoPlane, c.kernel, 0, Count, &engineCalls,
                                          0.0f, 1.0f),
                  1);
        EXPECT_FALSE(filter.GetBlackLevelMap().IsSame(before.GetSafe()))
            << "a new key runs the engine: " << c.white << " " << c.blackRadius << " " << c.twoPlane << " " << c.kernel;
        EXPECT_GT(engineCalls, 0) << "the engine asks: " << c.white << " " << c.blackRadius << " " << c.twoPlane << " "
                                  << c.kernel;
    }
    CDIBPtr other = MakeRandom(18, 13, 24, 62);
    // Kernel 0 matches the key left by the last loop entry, 12, 4, 1, 0. Only the height differs
    // from the maps held, so new maps here must be due to the size.
    ASSERT_EQ(filter.ApplyLocalLevels(other, 12, 4, 1, 0, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
    EXPECT_EQ(filter.GetBlackLevelMap()->GetHeight(), 13) << "another size";

    filter.EnableCache(0);
    // Switching the cache off drops the held maps at once, without waiting for the next run.
    EXPECT_TRUE(filter.GetBlackLevelMap().IsNull());
    ASSERT_EQ(filter.ApplyLocalLevels(other, 12, 4, 1, 0, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
    // With the cache off, a run still leaves its maps readable. Holding this one keeps its address
    // in use, so the map of the next run cannot match it by accident.
    const CDIBPtr uncached = filter.GetBlackLevelMap();
    EXPECT_EQ(filter.ApplyLocalLevels(other, 12, 4, 1, 0, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
    EXPECT_FALSE(filter.GetBlackLevelMap().IsSame(uncached.GetSafe())) << "no reuse with the cache off";

    // A failed run leaves no maps but keeps its key.
    filter.EnableCache(1);
    EXPECT_EQ(filter.ApplyLocalLevels(other, 30, 9, 1, 2, 0, Cancel, nullptr, 0.0f, 1.0f), 0);
    EXPECT_TRUE(filter.GetBlackLevelMap().IsNull());
    EXPECT_TRUE(filter.GetWhiteLevelMap().IsNull());
    EXPECT_EQ(filter.m_nWhiteRadiusKey, 30);
    EXPECT_EQ(filter.m_nBlackRadiusKey, 9);

    // The base's alpha-channel run switches the cache off.
    ASSERT_EQ(filter.ApplyLocalLevels(other, 12, 4, 1, 0, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
    CDIBPtr alpha = MakeRandom(18, 13, 32, 63);
    CDIBPtr target = MakeRandom(18, 13, 32, 64);
    CLocalContrastEnhancementParams p = Record(Constant(1.0), Constant(1.0));
    EXPECT_EQ(filter.RunOnAlphaChannel(alpha, target, &p), 1);
    EXPECT_EQ(filter.m_bCacheEnabled, 0u);
    EXPECT_TRUE(filter.GetBlackLevelMap().IsNull());
}

TEST_F(LocalContrastTest, NormalisingStretchesMapsThatDoNotSpanTheRange)
{
    NoTuning tuning;
    // A constant image: constant maps, which become 128.
    {
        CLocalContrastEnhancement filter;
        ASSERT_EQ(filter.ApplyLocalLevels(MakeUniformGrey8(12, 10, 90), 20, 10, 1, 0, 1, nullptr, nullptr, 0.0f,
                                          1.0f),
                  1);
        // A constant map has equal lowest and highest levels, so the stretch would divide by 0;
        // the fixed level 128 takes its place.
        for (uint8_t v : PixelBytes(filter.GetBlackLevelMap()))
            ASSERT_EQ(v, 128);
        for (uint8_t v : PixelBytes(filter.GetWhiteLevelMap()))
            ASSERT_EQ(v, 128);
    }
    // Black and white halves: both maps already span 0 .. 255 and stay as made.
    {
        CDIBPtr source = Make(24, 20, 8);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 24; ++x)
                PutByte(source, x, y, x < 12 ? 0 : 255);
        CLocalContrastEnhancement plain, normalised;
        ASSERT_EQ(plain.ApplyLocalLevels(source, 10, 10, 1, 0, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
        ASSERT_EQ(normalised.ApplyLocalLevels(source, 10, 10, 1, 0, 1, nullptr, nullptr, 0.0f, 1.0f), 1);
        const std::vector<uint8_t> map = PixelBytes(plain.GetBlackLevelMap());
        // These two checks make sure that the map really spans 0 .. 255. Only then does an
        // unchanged normalised map say something about the rule.
        ASSERT_EQ(*std::min_element(map.begin(), map.end()), 0);
        ASSERT_EQ(*std::max_element(map.begin(), map.end()), 255);
        EXPECT_EQ(PixelBytes(normalised.GetBlackLevelMap()), map);
        EXPECT_EQ(PixelBytes(normalised.GetWhiteLevelMap()), PixelBytes(plain.GetWhiteLevelMap()));
    }
    // A narrow image: each map through its own stretch.
    {
        CDIBPtr source = MakeRandom(16, 12, 24, 71);
        // Overwrites the random pixels with smooth ramps: blue 60 .. 135, green 70 .. 103, red 100
        // .. 126. All samples stay far from 0 and 255, which leaves room for stretching.
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x)
                PutBGR(source, x, y, static_cast<uint8_t>(60 + 5 * x), static_cast<uint8_t>(70 + 3 * y),
                       static_cast<uint8_t>(100 + x + y));
        CLocalContrastEnhancement plain, normalised;
        ASSERT_EQ(plain.ApplyLocalLevels(source, 8, 3, 1, 2, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
        ASSERT_EQ(normalised.ApplyLocalLevels(source, 8, 3, 1, 2, 1, nullptr, nullptr, 0.0f, 1.0f), 1);
        // Black and white maps have their own lowest and highest level, so each is checked against
        // its own range and not a shared one.
        for (bool blackSide : {true, false}) {
            const std::vector<uint8_t> made =
                PixelBytes(blackSide ? plain.GetBlackLevelMap() : plain.GetWhiteLevelMap());
            const std::vector<uint8_t> stretched =
                PixelBytes(blackSide ? normalised.GetBlackLevelMap() : normalised.GetWhiteLevelMap());
            const int32_t lo = *std::min_element(made.begin(), made.end());
            const int32_t hi = *std::max_element(made.begin(), made.end());
            ASSERT_LT(hi - lo, 255);
            ASSERT_GT(hi, lo);
            // The lowest level goes to 0, the highest to 255, and the division cuts off fractions.
            // With lo 60 and hi 135, a level of 90 becomes 30 * 255 / 75 = 102.
            for (size_t i = 0; i < made.size(); ++i)
                ASSERT_EQ(stretched[i], (made[i] - lo) * 255 / (hi - lo)) << (blackSide ? "black " : "white ") << i;
        }
    }
}

TEST_F(LocalContrastTest, DebugKeyReturnsAMapOrNothingAndEmptiesTheCache)
{
    CDIBPtr source = MakeRandom(16, 12, 24, 81);
    CLocalContrastEnhancementParams p = Record(Constant(1.2), Constant(1.1));
    for (int32_t debug : {1, 2}) {
        ScopedTuningFile tuning(debug == 1 ? "[LocalLevels]\nDebug=1\n" : "[LocalLevels]\nDebug=2\n");
        CLocalContrastEnhancement filter;
        filter.EnableCache(1);
        // Making the maps beforehand with the same key lets RunBasic reuse them, which is what
        // allows the test to compare bitmap identity and not just content.
        ASSERT_EQ(filter.ApplyLocalLevels(source, p.m_nWhiteRadius, p.m_nBlackRadius, p.m_nTwoPlane, p.m_nKernel, 0,
                                          nullptr, nullptr, 0.0f, 1.0f),
                  1);
        // The map is noted before RunBasic, because the filter no longer holds one afterwards.
        const CDIB* map = (debug == 1 ? filter.GetBlackLevelMap() : filter.GetWhiteLevelMap()).GetSafe();
        CDIBPtr result = filter.RunBasic(source, &p);
        EXPECT_TRUE(result.IsSame(map)) << "the map itself, debug " << debug;
        EXPECT_TRUE(filter.GetBlackLevelMap().IsNull());
        EXPECT_TRUE(filter.GetWhiteLevelMap().IsNull());
    }
    // With 3 there is no image to return, so the progress counter is the only sign that the level
    // step ran.
    ScopedTuningFile tuning("[LocalLevels]\nDebug=3\n");
    CLocalContrastEnhancement filter;
    int32_t calls = 0;
    p.m_pfnProgress = Count;
    p.m_pProgressContext = &calls;
    EXPECT_TRUE(filter.RunBasic(source, &p).IsNull());
    EXPECT_GT(calls, 0) << "the maps were made";
    EXPECT_TRUE(filter.GetBlackLevelMap().IsNull());
}

TEST_F(LocalContrastTest, FailuresGiveAnEmptyResult)
{
    NoTuning tuning;
    CDIBPtr source = MakeRandom(16, 12, 24, 91);
    CLocalContrastEnhancement filter;
    // Curves are indexed by map levels 0 .. 255, so 255 entries are one too few and the run is
    // refused. The empty curve below is refused as well.
    CLocalContrastEnhancementParams p = Record(Constant(1.2), std::vector<double>(255, 1.0));
    EXPECT_TRUE(filter.RunBasic(source, &p).IsNull()) << "a short curve";
    p = Record(std::vector<double>(), Constant(1.0));
    EXPECT_TRUE(filter.RunBasic(source, &p).IsNull());
    p = Record(Constant(1.2), Constant(1.0));
    p.m_pfnProgress = Cancel;
    EXPECT_TRUE(filter.RunBasic(source, &p).IsNull()) << "cancelled";
    CDIBPtr palette4 = Make(8, 8, 4, 16);
    // The callback is cleared so that the empty result below comes from the 4-bit format and not
    // from the cancelling callback.
    p.m_pfnProgress = nullptr;
    EXPECT_TRUE(filter.RunBasic(palette4, &p).IsNull());
}

// Every allocation of a run may fail: the result is then empty (or the same image, where the
// failure only cost a shortcut), and the next run works.
TEST_F(LocalContrastTest, AFailedAllocationGivesAnEmptyResult)
{
    NoTuning tuning;
    CDIBPtr source = MakeRandom(17, 11, 24, 95);
    CLocalContrastEnhancementParams p = Record(Constant(1.2), Constant(0.9));
    CLocalContrastEnhancement reference;
    ASSERT_EQ(reference.ApplyLocalLevels(source, 12, 4, 1, 2, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
    const CDIBPtr expected = reference.RunBasic(source, &p);
    ASSERT_FALSE(expected.IsNull());
    // Each attempt owns a new filter, so no map or key from an earlier attempt can hide a failed
    // allocation. The pointer also lets an attempt be moved without moving the filter.
    struct Attempt {
        std::unique_ptr<CLocalContrastEnhancement> filter = std::make_unique<CLocalContrastEnhancement>();
        CDIBPtr in, out;
    };
    const long refused = SweepAllocationFailures(
        [&] {
            Attempt a;
            a.in = source;
            return a;
        },
        [&](Attempt& a) {
            // RunBasic is called only after the level step succeeds. If that step fails, out stays
            // null, which the check accepts for a refused allocation.
            if (a.filter->ApplyLocalLevels(a.in, 12, 4, 1, 2, 0, nullptr, nullptr, 0.0f, 1.0f) == 1)
                a.out = a.filter->RunBasic(a.in, &p);
        },
        [&](const Attempt& a, bool wasRefused, long n) {
            // An empty result is accepted only when an allocation was refused. Any image that does
            // come back must match the reference byte for byte, so a half-finished picture fails
            // the test.
            if (wasRefused && a.out.IsNull())
                return;
            ASSERT_FALSE(a.out.IsNull()) << "allocation " << n;
            EXPECT_EQ(PixelBytes(a.out), PixelBytes(expected)) << "allocation " << n;
        });
    // Shows that the sweep refused at least one allocation; otherwise the checks above would have
    // tested ordinary runs only.
    EXPECT_GT(refused, 0);
}

// ---------------------------------------------------------------------------------------------
// Histograms

TEST_F(LocalContrastTest, ClippingHistogramsCountByTheirTypes)
{
    struct Case {
        const char* tuning;
        int32_t twoPlane;
        int32_t blackType;  // expected
        int32_t whiteType;
    };
    // Without tuning the types depend on the two-plane flag: 1 and 3 with it, 2 and 2 without.
    // Tuning values replace both. Type 7 matches no counting rule, so that histogram is expected
    // to stay all zero.
    const Case cases[] = {
        {nullptr, 1, 1, 3}, {nullptr, 0, 2, 2}, {"[LocalLevels]\nBlackClippingType=3\nWhiteClippingType=0\n", 1, 3, 0},
        {"[LocalLevels]\nBlackClippingType=0\nWhiteClippingType=1\n", 0, 0, 1},
        {"[LocalLevels]\nBlackClippingType=7\nWhiteClippingType=2\n", 0, 7, 2},
    };
    for (uint16_t bitCount : {24, 32, 64}) {
        CDIBPtr source = MakeRandom(13, 9, bitCount, 101);
        for (const Case& c : cases) {
            ScopedTuningFile tuning(c.tuning);
            CLocalContrastEnhancement filter;
            // Has to be set before ApplyLocalLevels, because the histograms are filled during that
            // call.
            filter.m_bComputeClippingHistograms = 1;
            ASSERT_EQ(filter.ApplyLocalLevels(source, 9, 3, c.twoPlane, 2, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
            ASSERT_TRUE(filter.m_pBlackClippingHistogram);
            // The clipping histograms are tables of 256 map levels by 256 sample values. Level 3
            // with sample 5 is bin 3 * 256 + 5 = 773.
            std::vector<uint32_t> black(65536, 0), white(65536, 0), luminance(256, 0);
            auto count = [](std::vector<uint32_t>& h, int32_t type, int32_t level, int32_t r, int32_t g, int32_t b,
                            int32_t Y, bool blackSide) {
                const int32_t lo = std::min({r, g, b}), hi = std::max({r, g, b});
                uint32_t* row = h.data() + level * 256;
                // Types 0 and 1 swap their meaning between the sides: type 0 counts the lowest
                // channel for black and the highest for white, type 1 the reverse. Type 2 counts
                // the luminance, and type 3 adds all three channels.
                if (type == 0)
                    ++row[blackSide ? lo : hi];
                else if (type == 1)
                    ++row[blackSide ? hi : lo];
                else if (type == 2)
                    ++row[Y];
                else if (type == 3) {
                    ++row[r];
                    ++row[g];
                    ++row[b];
                }
            };
            for (int32_t y = 0; y < 9; ++y) {
                for (int32_t x = 0; x < 13; ++x) {
                    const bool deep = bitCount == 64;
                    // 64-bit samples are counted by their high byte, and the luminance is computed
                    // from those reduced values, not reduced afterwards.
                    const int32_t r = deep ? Sample(source, x, y, 0) >> 8 : Sample(source, x, y, 2);
                    const int32_t g = deep ? Sample(source, x, y, 1) >> 8 : Sample(source, x, y, 1);
                    const int32_t b = deep ? Sample(source, x, y, 2) >> 8 : Sample(source, x, y, 0);
                    const int32_t Y = (306 * r + 601 * g + 117 * b + 512) >> 10;
                    count(black, c.blackType, Level(filter.GetBlackLevelMap(), x, y), r, g, b, Y, true);
                    count(white, c.whiteType, Level(filter.GetWhiteLevelMap(), x, y), r, g, b, Y, false);
                    ++luminance[Y];
                }
            }
            // Type 3 made three entries per pixel, so its bins are divided by 3 after all pixels
            // are counted. Adding 2 rounds up, so a used bin stays above 0: 1 becomes 1, 3 becomes
            // 1 and 4 becomes 2.
            for (size_t i = 0; i < 65536; ++i) {
                if (c.blackType == 3)
                    black[i] = (black[i] + 2) / 3;
                if (c.whiteType == 3)
                    white[i] = (white[i] + 2) / 3;
            }
            const std::string what = std::to_string(bitCount) + " bits, types " + std::to_string(c.blackType) + "/" +
                                     std::to_string(c.whiteType);
            EXPECT_TRUE(std::equal(black.begin(), black.end(), filter.m_pBlackClippingHistogram.get())) << what;
            EXPECT_TRUE(std::equal(white.begin(), white.end(), filter.m_pWhiteClippingHistogram.get())) << what;
            EXPECT_TRUE(std::equal(luminance.begin(), luminance.end(), filter.m_aSourceLuminanceHistogram)) << what;
        }
    }
}

TEST_F(LocalContrastTest, GreyClippingHistogramsCountTheSample)
{
    NoTuning tuning;
    for (uint16_t bitCount : {8, 16}) {
        CDIBPtr source = MakeRandom(11, 7, bitCount, 111);
        CLocalContrastEnhancement filter;
        filter.m_bComputeClippingHistograms = 1;
        ASSERT_EQ(filter.ApplyLocalLevels(source, 9, 3, 1, 0, 0, nullptr, nullptr, 0.0f, 1.0f), 1);
        std::vector<uint32_t> black(65536, 0), white(65536, 0), luminance(256, 0);
        for (int32_t y = 0; y < 7; ++y) {
            for (int32_t x = 0; x < 11; ++x) {
                const int32_t s = bitCount == 8 ? Sample(source, x, y, 0) : Sample(source, x, y, 0) >> 8;
                // A grey pixel adds one count to each histogram, also on the white side, where the
                // colour test expects type 3 by default.
                ++black[Level(filter.GetBlackLevelMap(), x, y) * 256 + s];
                ++white[Level(filter.GetWhiteLevelMap(), x, y) * 256 + s];
                ++luminance[s];
            }
        }
        EXPECT_TRUE(std::equal(black.begin(), black.end(), filter.m_pBlackClippingHistogram.get())) << bitCount;
        EXPECT_TRUE(std::equal(white.begin(), white.end(), filter.m_pWhiteClippingHistogram.get())) << bitCount;
        EXPECT_TRUE(std::equal(luminance.begin(), luminance.end(), filter.m_aSourceLuminanceHistogram)) << bitCount;
        // The maps held are 11 x 7. An image of 8 rows has no level for its last row, so the call
        // returns 0.
        EXPECT_EQ(filter.ComputeClippingHistograms(MakeRandom(11, 8, bitCount, 1)), 0) << "another size";
    }
}

TEST_F(LocalContrastTest, OutputHistogramOf64BitPixelsCountsTheDarkenedLuminance)
{
    NoTuning tuning;
    struct Case {
        double A;
        double B;
        int32_t mix;
    };
    for (const Case& c : {Case{1.2, 1.0, 100}, Case{1.1, 1.2, 50}, Case{1.3, 1.1, 100}, Case{1.0, 1.5, 0}}) {
        CDIBPtr source = MakeRandom(12, 9, 64, 131);
        CLocalContrastEnhancement filter;
        filter.m_bComputeOutputHistogram = 1;
        CLocalContrastEnhancementParams p = Record(Constant(c.A), Constant(c.B));
        p.m_nColorMix = c.mix;
        ASSERT_FALSE(filter.RunBasic(source, &p).IsNull());
        std::vector<uint32_t> expected(256, 0);
        const double D = (c.B - 1.0) * 65535;
        for (int32_t y = 0; y < 9; ++y) {
            for (int32_t x = 0; x < 12; ++x) {
                const int32_t Y = (306 * Sample(source, x, y, 0) + 601 * Sample(source, x, y, 1) +
                                   117 * Sample(source, x, y, 2) + 512) >>
                                  10;
                // The expected bin comes from the gained luminance, not from the written channels.
                // Darkening is taken off only for mixes below 100; at mix 100 it is left out of
                // the count. With A 1.1, B 1.2 and mix 50, a Y of 30000 gives 39600 - 13107 =
                // 26493, which is bin 103.
                double L = Y * (c.A * c.B);
                if (c.mix < 100 && D > 0)
                    L -= D;
                // Holding L within 0 .. 65535 keeps the bin index within 0 .. 255, since 65535.5
                // is cut to 65535 and shifted to 255.
                L = std::clamp(L, 0.0, 65535.0);
                ++expected[static_cast<int32_t>(L + 0.5) >> 8];
            }
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), filter.m_aOutputLuminanceHistogram))
            << "A " << c.A << " B " << c.B << " mix " << c.mix;
    }
}

TEST_F(LocalContrastTest, OutputHistogramCountsLevelsAndIgnoresThreads)
{
    NoTuning tuning;
    // 16-bit grey: bins (v + 128) >> 8, the top values in bin 255.
    {
        CDIBPtr source = Make(10, 6, 16, 0, nullptr, true);
        // The right half holds 65413 .. 65417. Adding 128 takes these and 65535 past 65536, so the
        // shift gives 256, one beyond the table; all 60 pixels must land in bin 255.
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 10; ++x)
                PutWord(source, x, y, static_cast<uint16_t>(x < 5 ? 65535 : 65408 + x));
        CLocalContrastEnhancement filter;
        filter.m_bComputeOutputHistogram = 1;
        CLocalContrastEnhancementParams p = Record(Constant(1.0), Constant(1.0));
        ASSERT_FALSE(filter.RunBasic(source, &p).IsNull());
        EXPECT_EQ(filter.m_aOutputLuminanceHistogram[255], 60u);
    }
    // The OpenMP thread setting outlasts this test, so the old value is kept and put back after
    // each pair of runs.
    const int32_t previous = omp_get_max_threads();
    for (uint16_t bitCount : {8, 16, 24, 64}) {
        // The 230 rows do not divide evenly among 15 threads, so the shares differ in size, which
        // tests that no row is lost or counted twice.
        CDIBPtr source = MakeRandom(40, 230, bitCount, 121);
        CLocalContrastEnhancementParams p = Record(Ramp(1.0, 1.5), Ramp(1.3, 1.0));
        p.m_nColorMix = 70;
        std::vector<uint32_t> counts[2];
        std::vector<uint8_t> pixels[2];
        for (int run = 0; run < 2; ++run) {
            omp_set_num_threads(run == 0 ? 1 : 15);
            // A new filter for each run, so that the second run makes its own maps and counts and
            // does not reuse those of the first.
            CLocalContrastEnhancement filter;
            filter.m_bComputeOutputHistogram = 1;
            CDIBPtr out = filter.RunBasic(source, &p);
            ASSERT_FALSE(out.IsNull());
            counts[run].assign(filter.m_aOutputLuminanceHistogram, filter.m_aOutputLuminanceHistogram + 256);
            pixels[run] = PixelBytes(out);
        }
        omp_set_num_threads(previous);
        EXPECT_EQ(counts[0], counts[1]) << bitCount;
        EXPECT_EQ(pixels[0], pixels[1]) << bitCount;
        uint32_t total = 0;
        for (uint32_t c : counts[0])
            total += c;
        // Each pixel is counted once, so the bins of a counted depth add up to 40 * 230 = 9200.
        EXPECT_EQ(total, (bitCount == 24) ? 0u : 40u * 230u) << bitCount << ": 24- and 32-bit pixels are not counted";
        if (bitCount == 8) {
            std::vector<uint32_t> levels(256, 0);
            for (uint8_t v : pixels[0])
                ++levels[v];
            EXPECT_EQ(counts[0], levels) << "8-bit grey counts its output levels";
        }
    }
}

}  // namespace
