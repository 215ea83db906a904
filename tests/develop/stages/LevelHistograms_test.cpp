// The level histograms of the tone stages against counts replayed in the test, their reuse and
// refusals, the light curve that the Lighting group's modes build (compared with a light curve fed
// the replayed histograms), and the white-balance multipliers of the WhiteBalance group.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/tone/LookupTableRoutines.h"
#include "imaging/develop/tone/WhiteBalanceMultipliers.h"

namespace {

// Each test fills a small bitmap and two level maps with seeded random bytes, runs the processor,
// then walks the same pixels itself and adds the levels it works out to a Counts. That Counts must
// equal the processor's two histograms entry for entry, or feed a reference light curve whose
// curves must equal the processor's. The maps have to be in the local-contrast cache before a
// count, since their bytes choose the histogram row and the pixel only the column. A row and a
// column of 256 values give 65536 entries, the last at 255 * 256 + 255.
constexpr size_t kHistogram = 256 * 256;

// Both arrays hold 256 rows of 256 levels. The row is a map byte: the white map's for the maximum
// channel, the black map's for the separate channels.
struct Counts {
    std::vector<uint32_t> maximum = std::vector<uint32_t>(kHistogram, 0u);
    std::vector<uint32_t> perChannel = std::vector<uint32_t>(kHistogram, 0u);

    // With a = 2, b = 1, colour (10, 200, 30) and weight 3, maximum[712] grows by 3 while
    // perChannel[266], [456] and [286] grow by 1. Weight 3 therefore gives both arrays the same
    // total; weight 1 leaves the first with a third of the second's.
    void Add(int a, int b, int r, int g, int bl, uint32_t weight)
    {
        maximum[a * 256 + std::max({r, g, bl})] += weight;
        // Three separate increments, so a grey pixel adds 3 to a single entry.
        ++perChannel[b * 256 + r];
        ++perChannel[b * 256 + g];
        ++perChannel[b * 256 + bl];
    }
};

class LevelHistogramsTest : public DevelopBitmapTest {
protected:
    // An odd width makes 24-bit rows of 69 bytes and map rows of 23. Neither is a multiple of
    // four, so code that took the row length for the stride would read the wrong pixels.
    static constexpr int32_t kWidth = 23;
    static constexpr int32_t kHeight = 17;

    // The same size, depth and seed give the same bytes on every run. Only the bytes that hold
    // pixels are written, rounded up to whole bytes; row padding is left as Make returned it.
    CDIBPtr Random(int32_t width, int32_t height, uint16_t bits, uint32_t seed)
    {
        CDIBPtr dib = Make(width, height, bits);
        TestRandom random(seed);
        const size_t bytes = (static_cast<size_t>(width) * bits + 7) / 8;
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = RowOf(dib, y);
            for (size_t i = 0; i < bytes; ++i)
                row[i] = static_cast<uint8_t>(random.Next());
        }
        return dib;
    }

    // Random level maps of the given size in the processor's local-contrast cache.
    void SetMaps(CDevelopProcessor& p, int32_t width, int32_t height)
    {
        // Different seeds keep the two maps apart, so a stage that swapped them would fill other
        // rows and fail the comparison.
        p.m_LocalContrast.m_pWhiteMap = Random(width, height, 8, 7);
        p.m_LocalContrast.m_pBlackMap = Random(width, height, 8, 8);
    }

    // Takes the memory row, as the replay loops do for the source, so map and picture stay aligned
    // whichever way up the rows are stored.
    static uint8_t MapByte(const CDIBPtr& map, int32_t x, int32_t y) { return RowOf(map, y)[x]; }

    // Histogram 0 is the maximum-channel one and histogram 1 the per-channel one. All 65536
    // entries are compared, so a count in a wrong place fails even when the totals agree.
    static void ExpectCounts(const CDevelopProcessor& p, const Counts& expected)
    {
        EXPECT_TRUE(std::equal(expected.maximum.begin(), expected.maximum.end(), p.m_pLevelHistograms[0].get()));
        EXPECT_TRUE(
            std::equal(expected.perChannel.begin(), expected.perChannel.end(), p.m_pLevelHistograms[1].get()));
    }
};

TEST_F(LevelHistogramsTest, RgbSourcesThroughTheWhiteBalanceAndExposureTables)
{
    for (uint16_t bits : {24, 32, 64}) {
        CDevelopProcessor p;
        SetMaps(p, kWidth, kHeight);
        CDIBPtr source = Random(kWidth, kHeight, bits, 3);
        CDevelopParams params(false);
        params.WhiteBalance->Active = 1;
        params.WhiteBalance->AsShot = 0;
        params.WhiteBalance->Temperature = 4200;
        params.WhiteBalance->Tint = 12;
        params.WhiteBalance->Strength = 80;
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.4;
        ASSERT_EQ(1, p.ComputeLevelHistogramsRGB(source, params)) << bits;

        // 64-bit sources are worked out at the full 16-bit scale and cut to 8 bits only at the
        // end.
        const int32_t M = bits == 64 ? 65535 : 255;
        double m[3];
        // The group's strength is a percentage, the function's a fraction: 80 becomes 0.8.
        ComputeWhiteBalanceMultipliers(4200, 12, m[0], m[1], m[2], 0.8);
        // Exposure is applied first, on the 0 to 1 scale, and the channel's multiplier second.
        // Adding 0.5 before truncating rounds to nearest: a product of 0.5 at M = 255 gives 127.5
        // + 0.5 = 128. At 16 bits a result of 51400 becomes level 51400 >> 8 = 200. The clamp
        // keeps a multiplier above 1 from leaving the 256 columns.
        const auto level = [&](int c, int32_t v) {
            const double x = ScaleInLog500Space(static_cast<double>(v) / M, std::pow(2.0, 0.4));
            const double t = std::clamp(std::trunc(M * (x * m[c]) + 0.5), 0.0, double(M));
            return bits == 64 ? static_cast<int32_t>(t) >> 8 : static_cast<int32_t>(t);
        };
        Counts expected;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                // Steps of 3, 4 or 8 bytes; the fourth byte or word of the wider formats is not
                // counted.
                const uint8_t* px = RowOf(source, y) + static_cast<size_t>(x) * (bits / 8);
                int32_t r, g, b;
                if (bits == 64) {
                    const uint16_t* w = reinterpret_cast<const uint16_t*>(px);
                    r = level(0, w[0]);
                    g = level(1, w[1]);
                    b = level(2, w[2]);
                } else {
                    // The 8-bit formats store blue first and the 64-bit one red first, hence the
                    // reversed indices here.
                    r = level(0, px[2]);
                    g = level(1, px[1]);
                    b = level(2, px[0]);
                }
                expected.Add(MapByte(p.m_LocalContrast.m_pWhiteMap, x, y), MapByte(p.m_LocalContrast.m_pBlackMap, x, y),
                             r, g, b, 3);
            }
        ExpectCounts(p, expected);
        // A count also marks the tables valid and keeps the parameters it used.
        EXPECT_EQ(1, p.m_bTablesValid);
        EXPECT_EQ(4200, p.m_pToneTableParams->WhiteBalance->Temperature);
    }
}

TEST_F(LevelHistogramsTest, RawSourcesByHighBytesOrThroughTheColourSetUp)
{
    CDIBPtr source = Random(kWidth, kHeight, 64, 11);
    for (int32_t planes : {1, 3}) {
        CDevelopProcessor p;
        SetMaps(p, kWidth, kHeight);
        p.m_Input.IsRaw = 1;
        p.m_Input.RawInfo.m_nColorPlanes = planes;
        CDevelopParams params(true);
        // A last argument of 0 takes the high bytes of the samples as they are; the second half of
        // the test passes 1 to go through the colour set-up.
        ASSERT_EQ(1, p.ComputeLevelHistogramsRAW(source, params, 0));
        Counts expected;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint16_t* w = reinterpret_cast<const uint16_t*>(RowOf(source, y) + 8 * static_cast<size_t>(x));
                const int r = w[0] >> 8;
                // Single-plane data has one sample per pixel, so the first word stands for all
                // three channels and the other words, random here, must be ignored.
                const int g = planes == 1 ? r : w[1] >> 8;
                const int b = planes == 1 ? r : w[2] >> 8;
                // RAW pixels weigh 1 in the maximum histogram, where RGB pixels weigh 3.
                expected.Add(MapByte(p.m_LocalContrast.m_pWhiteMap, x, y), MapByte(p.m_LocalContrast.m_pBlackMap, x, y),
                             r, g, b, 1);
            }
        ExpectCounts(p, expected);
    }

    // Converted: raw scaling held to the scaled white level, the camera matrix (its fourth column
    // unused for three planes), the working encode once it exists, then the curve tables.
    for (int32_t planes : {3, 4}) {
        SCOPED_TRACE(planes);
        CDevelopProcessor p;
        SetMaps(p, kWidth, kHeight);
        p.m_Input.IsRaw = 1;
        p.m_Input.RawInfo.m_nColorPlanes = planes;
        p.m_Input.RawInfo.m_nWhiteLevel = 16383;
        // One row per camera plane and three columns; the camera-to-working matrix read back below
        // is the other way round, three rows with a column per plane.
        dng_matrix colour(static_cast<uint32_t>(planes), 3);
        const double rows[4][3] = {{1.2, -0.3, -0.1}, {-0.4, 1.5, 0.1}, {0.05, -0.3, 1.1}, {-0.3, 1.4, 0.15}};
        for (int32_t r = 0; r < planes; ++r)
            for (int c = 0; c < 3; ++c)
                colour[r][c] = rows[r][c];
        p.m_Input.RawInfo.m_RenderParams.m_CameraProfile.SetColorMatrix1(colour);
        p.m_Input.RawInfo.m_RenderParams.m_CameraProfile.SetColorMatrix2(dng_matrix());
        p.m_Input.RawInfo.m_RenderParams.m_dExposureBias = 0.5;
        for (double& m : p.m_Input.AsShotMultipliers)
            m = 1.5;
        p.m_Input.AsShotMultipliers[3] = 1.4;
        CDevelopParams params(true);
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 0.25;
        // The same processor counts twice: first without a working encode, then after Prepare has
        // built one.
        for (int run = 0; run < 2; ++run) {
            if (run == 1)
                p.m_RawColorSetup.Prepare(params, p.m_Input, nullptr, nullptr, 65535, 65536);  // working encode
            ASSERT_EQ(1, p.ComputeLevelHistogramsRAW(source, params, 1));
            const RAWColorSetup& s = p.m_RawColorSetup;
            dng_matrix k;
            // Read after the count, because in the first run nothing else has prepared the set-up.
            s.GetCameraToWorkingMatrix(k);
            ASSERT_EQ(static_cast<uint32_t>(planes), k.Cols());
            if (planes == 4) {
                // If the fourth column were zero, a stage that dropped the fourth plane would
                // still match.
                ASSERT_NE(0.0, k[0][3]);
            }
            // The two exposures add up in stops: 16383 * 2^0.75 is about 27552.8, truncated to
            // 27552.
            const double white = std::trunc(16383.0 * (std::pow(2.0, 0.25) * std::pow(2.0, 0.5)));
            const int32_t* encode = run == 1 ? s.GetWorkingEncode() : nullptr;
            ASSERT_EQ(run == 1, encode != nullptr);
            const uint16_t* curves[3] = {s.GetCurveR(), s.GetCurveG(), s.GetCurveB()};
            Counts expected;
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x) {
                    const uint16_t* w = reinterpret_cast<const uint16_t*>(RowOf(source, y) + 8 * static_cast<size_t>(x));
                    int levels[3];
                    for (int r = 0; r < 3; ++r) {
                        double sum = 0.0;
                        // Samples are capped plane by plane before the matrix mixes them; capping
                        // the sum instead would give other levels.
                        for (int j = 0; j < planes; ++j)
                            sum += k[r][j] * std::min<double>(s.GetRawScale(j)[w[j]], white);
                        // Negative coefficients can take the sum below zero, and v indexes tables
                        // of 16-bit range, so it is clamped first.
                        int32_t v = static_cast<int32_t>(std::clamp(std::trunc(sum), 0.0, 65535.0));
                        // The encode table holds signed 32-bit values, so its result is clamped
                        // again before it indexes the curves.
                        if (encode != nullptr)
                            v = std::clamp(encode[v], 0, 65535);
                        levels[r] = curves[r][v] >> 8;
                    }
                    expected.Add(MapByte(p.m_LocalContrast.m_pWhiteMap, x, y),
                                 MapByte(p.m_LocalContrast.m_pBlackMap, x, y), levels[0], levels[1], levels[2], 1);
                }
            ExpectCounts(p, expected);
        }
    }
}

TEST_F(LevelHistogramsTest, RefusalsLeaveTheHistogramsAndReuseComputesOnce)
{
    CDevelopProcessor p;
    CDIBPtr source = Random(kWidth, kHeight, 24, 5);
    CDevelopParams params(false);
    // The value 77 is a marker: it must survive both refused calls.
    std::fill(p.m_pLevelHistograms[0].get(), p.m_pLevelHistograms[0].get() + kHistogram, 77u);
    // No maps, then maps of another size.
    EXPECT_EQ(0, p.ComputeLevelHistograms(source, params));
    // One column too wide is enough for a refusal.
    SetMaps(p, kWidth + 1, kHeight);
    EXPECT_EQ(0, p.ComputeLevelHistograms(source, params));
    EXPECT_EQ(0, p.m_bTablesValid);
    EXPECT_EQ(77u, p.m_pLevelHistograms[0][12345]);

    SetMaps(p, kWidth, kHeight);
    ASSERT_EQ(1, p.ComputeLevelHistograms(source, params));
    const std::vector<uint32_t> first(p.m_pLevelHistograms[0].get(), p.m_pLevelHistograms[0].get() + kHistogram);
    // Another image with the histograms valid: nothing is counted again.
    CDIBPtr other = Random(kWidth, kHeight, 24, 6);
    ASSERT_EQ(1, p.ComputeLevelHistograms(other, params));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), p.m_pLevelHistograms[0].get()));
    // The flag decides about reuse, not the image: with the same parameters a new picture is
    // counted only once the flag is cleared.
    p.m_bTablesValid = 0;
    ASSERT_EQ(1, p.ComputeLevelHistograms(other, params));
    EXPECT_FALSE(std::equal(first.begin(), first.end(), p.m_pLevelHistograms[0].get()));
}

TEST_F(LevelHistogramsTest, TheSameCountsOnAnyTeamSize)
{
    // 97 rows divide evenly among neither 4 nor 15 threads, so shares of unequal size are covered
    // too.
    CDIBPtr source = Random(301, 97, 64, 9);
    std::vector<uint32_t> reference;
    // The thread count outlives the test, so it is put back at the end.
    const int saved = omp_get_max_threads();
    for (int threads : {1, 4, 15}) {
        omp_set_num_threads(threads);
        CDevelopProcessor p;
        SetMaps(p, 301, 97);
        CDevelopParams params(false);
        ASSERT_EQ(1, p.ComputeLevelHistogramsRGB(source, params));
        std::vector<uint32_t> counts(p.m_pLevelHistograms[0].get(), p.m_pLevelHistograms[0].get() + kHistogram);
        counts.insert(counts.end(), p.m_pLevelHistograms[1].get(), p.m_pLevelHistograms[1].get() + kHistogram);
        // The single-thread run comes first and sets the reference for the larger teams.
        if (reference.empty())
            reference = counts;
        EXPECT_EQ(reference, counts) << threads;
    }
    omp_set_num_threads(saved);
}

TEST_F(LevelHistogramsTest, LightCurveModes)
{
    CDIBPtr source = Random(kWidth, kHeight, 24, 21);
    double curve[256];
    // The default Lighting group: its stored curves, all 1.0.
    {
        CDevelopProcessor p;
        // Spoils one entry, so the check below passes only if the call really replaces the curve.
        p.m_LightCurve.BrightenCurve()[3] = 2.0;
        CDevelopParams params(false);
        EXPECT_EQ(1, p.PrepareLightCurve(source, params));
        p.m_LightCurve.GetBrightenCurve(curve);
        EXPECT_TRUE(std::all_of(curve, curve + 256, [](double v) { return v == 1.0; }));
    }
    // The sliders and the bands.
    {
        CDevelopProcessor p;
        CDevelopParams params(false);
        // With UseCurves at 0 the stored curves step aside and Mode chooses how they are built.
        params.Lighting->UseCurves = 0;
        params.Lighting->Mode = 0;
        params.Lighting->Simple = {0.4, -0.2, 0.3};
        EXPECT_EQ(1, p.PrepareLightCurve(source, params));
        CLCELightCurve reference;
        reference.SetToneSpace(1);
        reference.BuildCurvesFromAmounts(0.4, -0.2, 0.3);
        double expected[256];
        reference.GetDarkenCurve(expected);
        p.m_LightCurve.GetDarkenCurve(curve);
        EXPECT_TRUE(std::equal(expected, expected + 256, curve));

        params.Lighting->Mode = 1;
        params.Lighting->LightEQ.NumEQPoints = 4;
        for (int i = 0; i < 4; ++i) {
            params.Lighting->LightEQ.BrighteningEQPoints[i] = 0.1 * (i + 1);
            params.Lighting->LightEQ.DarkeningEQPoints[i] = 0.05 * i;
        }
        EXPECT_EQ(1, p.PrepareLightCurve(source, params));
        // The reference still holds the slider curves, so both are reset before the bands are
        // built.
        reference.ResetBrightenCurve();
        reference.ResetDarkenCurve();
        reference.BuildCurvesFromBands(4, params.Lighting->LightEQ.BrighteningEQPoints,
                                       params.Lighting->LightEQ.DarkeningEQPoints, 37.5);
        reference.GetBrightenCurve(expected);
        p.m_LightCurve.GetBrightenCurve(curve);
        EXPECT_TRUE(std::equal(expected, expected + 256, curve));

        // A mode outside those handled is refused with 0.
        params.Lighting->Mode = 5;
        EXPECT_EQ(0, p.PrepareLightCurve(source, params));
    }
    // Automatic: without level maps nothing changes; with them, the curves of a light curve that
    // was given the replayed histograms (maximum channel as the brightening one).
    {
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.Lighting->UseCurves = 0;
        params.Lighting->Mode = 2;
        params.Lighting->Advanced.BrighteningComp = 0.3;
        params.Lighting->Advanced.DarkeningComp = 0.2;
        params.Lighting->Advanced.BrighteningAmp = 0.9;
        params.Lighting->Advanced.DarkeningAmp = 0.7;
        // Another marker: the refused call must leave 1.5 in place.
        p.m_LightCurve.BrightenCurve()[9] = 1.5;
        EXPECT_EQ(0, p.PrepareLightCurve(source, params));
        p.m_LightCurve.GetBrightenCurve(curve);
        EXPECT_EQ(1.5, curve[9]);

        SetMaps(p, kWidth, kHeight);
        ASSERT_EQ(1, p.PrepareLightCurve(source, params));
        Counts counts;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint8_t* px = RowOf(source, y) + 3 * static_cast<size_t>(x);
                // White balance and exposure are left at their defaults, so the stored bytes serve
                // directly as levels.
                counts.Add(MapByte(p.m_LocalContrast.m_pWhiteMap, x, y), MapByte(p.m_LocalContrast.m_pBlackMap, x, y),
                           px[2], px[1], px[0], 3);
            }
        CLCELightCurve reference;
        reference.SetToneSpace(1);
        reference.SetHistograms(counts.maximum.data(), counts.perChannel.data());
        double brighten[256], darken[256];
        // The automatic builders work on these buffers, which start from the reference's present
        // curves and are themselves compared below.
        reference.GetBrightenCurve(brighten);
        reference.GetDarkenCurve(darken);
        ASSERT_EQ(1, reference.BuildAutoBrightenCurve(0.3, reference.GetMOGBrightenSigma(), 0.9, brighten));
        ASSERT_EQ(1, reference.BuildAutoDarkenCurve(0.2, reference.GetMOGDarkenSigma(), 0.7, darken));
        p.m_LightCurve.GetBrightenCurve(curve);
        EXPECT_TRUE(std::equal(brighten, brighten + 256, curve));
        p.m_LightCurve.GetDarkenCurve(curve);
        EXPECT_TRUE(std::equal(darken, darken + 256, curve));
    }
}

TEST_F(LevelHistogramsTest, WhiteBalanceGroupMultipliers)
{
    CDevelopProcessor p;
    CDevelopParams params(false);
    params.WhiteBalance->Active = 1;
    params.WhiteBalance->AsShot = 1;
    params.WhiteBalance->Temperature = 3000;
    params.WhiteBalance->Tint = 50;
    double r, g, b;
    // As-shot balance gives exact ones whatever the temperature and tint say.
    p.GetWhiteBalanceMultipliers(params, r, g, b, 1.0);
    EXPECT_EQ(1.0, r);
    EXPECT_EQ(1.0, g);
    EXPECT_EQ(1.0, b);
    params.WhiteBalance->AsShot = 0;
    // The strength comes from the last argument, so the same 0.5 goes to the function used for
    // comparison.
    p.GetWhiteBalanceMultipliers(params, r, g, b, 0.5);
    double er, eg, eb;
    ComputeWhiteBalanceMultipliers(3000, 50, er, eg, eb, 0.5);
    EXPECT_EQ(er, r);
    EXPECT_EQ(eg, g);
    EXPECT_EQ(eb, b);
    // Shows that the settings really move red, so the equalities above do not merely compare ones.
    EXPECT_NE(1.0, r);
}

}  // namespace
