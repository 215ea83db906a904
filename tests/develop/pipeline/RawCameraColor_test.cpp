// The RAW colour set-up's camera colour and per-run set-up: the effective white level, the
// baseline gain, the highlight curve, the raw scaling tables (global and local exposure) against
// double-precision replays of their formulas, the white-balance multipliers of the as-shot and the
// custom white, the camera matrix on a neutral, and the output and working tables that Prepare
// chooses by profile name and camera-curve flag.
#include "imaging/develop/pipeline/RawColorSetup.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "develop/support/ColourReplay.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/MatrixExpectations.h"
#include "imaging/develop/pipeline/DevelopRunInput.h"
#include "imaging/develop/raw/DngColorSpace.h"
#include "imaging/develop/settings/DevelopParams.h"

namespace {

constexpr int32_t M = 65535;
constexpr double kStep = 1.5259021896696422e-5;

double NestedLogReplay(double x)
{
    for (int i = 0; i < 10; ++i)
        x = std::log(x + 1.0);
    return x;
}

// The highlight curve as written: the log term from the table index trunc(x) when a table is in
// use, else from x itself.
double HighlightReplay(double x, double amount, bool table)
{
    const double u = x * kStep;
    double L = table && std::trunc(x) < 200000 ? NestedLogReplay(std::trunc(x) * kStep) : NestedLogReplay(u);
    const double a = amount * 0.5;
    double w = 1.4 * std::min(a, 0.5);
    if (a > 0.5) {
        w += (a - 0.5) * 0.4;
        L /= (a - 0.5) * 4.0 + 1.0;
    }
    return ((1.0 - w) * u + w * L) * 65535.0;
}

uint16_t ClampReplay(double value)
{
    const double t = std::trunc(value);
    return t <= 0.0 ? 0 : t >= M ? static_cast<uint16_t>(M) : static_cast<uint16_t>(t);
}

// XYZ (D65) to linear sRGB with the planes weighted 0.5, 1, 0.7: a plausible three-plane camera
// whose neutral is not white.
dng_matrix CameraMatrix()
{
    return MakeMatrix3x3(0.5 * 3.2404542, 0.5 * -1.5371385, 0.5 * -0.4985314, -0.9692660, 1.8760108, 0.0415560,
                         0.7 * 0.0556434, 0.7 * -0.2040259, 0.7 * 1.0572252);
}

DevelopInput RawInput(int32_t planes = 3)
{
    DevelopInput input;
    input.IsRaw = 1;
    input.RawInfo.m_nColorPlanes = planes;
    input.RawInfo.m_nWhiteLevel = 4095;
    dng_camera_profile& profile = input.RawInfo.m_RenderParams.m_CameraProfile;
    profile.SetColorMatrix1(CameraMatrix());
    profile.SetCalibrationIlluminant1(lsD65);
    profile.SetColorMatrix2(dng_matrix());
    for (double& m : input.AsShotMultipliers)
        m = 1.0;
    return input;
}

class RawCameraColorTest : public DevelopBitmapTest {
protected:
    void AddExposureAdjustment(CDevelopParams& p, double ev)
    {
        CSelectiveAdjustment a;
        a.Mask = Make(4, 4, 8);
        a.Enabled = 1;
        a.Active = 1;
        a.Exposure = ev;
        p.Tuning.Active = 1;
        p.Tuning.Entries.push_back(a);
    }
};

TEST(RawWhiteLevel, TheLegacyOverrideAndItsFallbacks)
{
    struct Case {
        int32_t legacy, whiteValue, offset, factor, infoWhite;
        double expected;
    } cases[] = {
        {0, 5000, 100, 2, 4095, 4095.0},    // the description's level without the legacy curve
        {1, 5000, 100, 2, 4095, 9800.0},    // (white value - offset) x factor
        {1, 0, 100, 2, 4095, 4095.0},       // a white value of 0 is no override
        {1, 50, 100, 2, 4095, 4095.0},      // an override below 1 falls back to the description
        {1, 50, 100, 2, 0, 65535.0},        // ... and to the maximum when that is not above 0
        {0, 0, 0, 1, -7, 65535.0},
    };
    for (const Case& c : cases) {
        CDevelopParams p(false);
        p.CameraCurves->UseLegacyCameraCurve = c.legacy;
        DevelopInput input;
        input.RawInfo.m_nWhiteLevel = c.infoWhite;
        input.RawInfo.m_nScaleOffset = c.offset;
        input.RawInfo.m_nScaleFactor = c.factor;
        input.RawInfo.m_RenderParams.m_nWhiteValue = c.whiteValue;
        EXPECT_EQ(c.expected, GetEffectiveWhiteLevel(input.RawInfo.m_RenderParams, p, input)) << c.whiteValue;
    }
}

TEST(RawWhiteLevel, BaselineGainAndWorkingSpace)
{
    CDevelopParams p(false);
    CRAWRenderParams render;
    render.m_dExposureBias = 1.5;
    EXPECT_EQ(std::pow(2.0, 1.5), GetBaselineExposureGain(render, p));
    EXPECT_TRUE(GetWorkingColorSpace(p).MatrixToPCS() == dng_space_ProPhoto().MatrixToPCS());
    p.CameraCurves->UseLegacyCameraCurve = 1;
    EXPECT_EQ(1.0, GetBaselineExposureGain(render, p));
    EXPECT_TRUE(GetWorkingColorSpace(p).MatrixToPCS() == dng_space_sRGB().MatrixToPCS());
}

TEST(RawHighlight, CurveAgainstItsFormula)
{
    RAWColorSetup s;
    // Amount 0 is the identity.
    for (double x : {0.0, 1.0, 1000.5, 65535.0})
        EXPECT_NEAR(x, s.HighlightValue(x, 0.0), 1e-9 * (x + 1.0));
    for (double amount : {0.3, 1.0, 2.0}) {
        for (double x : {0.0, 17.0, 1000.5, 30000.0, 65535.0, 250000.0})
            EXPECT_EQ(HighlightReplay(x, amount, false), s.HighlightValue(x, amount)) << amount << " " << x;
    }
    // With the log table the term comes from the index trunc(x).
    s.BuildLogTable();
    ASSERT_TRUE(s.m_pLogTable);
    for (double x : {17.0, 1000.5, 199999.9, 200000.0})
        EXPECT_EQ(HighlightReplay(x, 1.0, true), s.HighlightValue(x, 1.0)) << x;
    // Amount 1 blends by 0.7, amount 2 by 0.9 with the log term divided by 3.
    const double u = 30000.0 * kStep;
    EXPECT_NEAR((0.3 * u + 0.7 * NestedLogReplay(u)) * 65535.0, s.HighlightValue(30000.0, 1.0), 1e-6);
    EXPECT_NEAR((0.1 * u + 0.9 * NestedLogReplay(u) / 3.0) * 65535.0, s.HighlightValue(30000.0, 2.0), 1e-6);
}

TEST_F(RawCameraColorTest, GlobalRawScalingAgainstItsFormula)
{
    for (double h : {0.0, 0.8}) {
        RAWColorSetup s;
        CDevelopParams p(false);
        p.Exposure->Active = 1;
        p.Exposure->Exposure = 0.5;
        p.Exposure->HighlightRecovery = h;
        DevelopInput input = RawInput(1);  // one plane: no colour, multipliers 1.0
        input.RawInfo.m_RenderParams.m_dExposureBias = 0.25;
        s.BuildCameraColor(p, input, M, M + 1);
        EXPECT_EQ(1, s.m_bValid);
        const double W = 4095.0;
        const double hrNorm = HighlightReplay(M, h, false) / M;
        const double gain = std::pow(2.0, 0.5) * std::pow(2.0, 0.25);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(1.0, s.m_adMultiplier[c]);
            const uint16_t* table = s.GetRawScale(c);
            ASSERT_NE(nullptr, table);
            for (int32_t v = 0; v <= M; v += (v < 5000 ? 1 : 97)) {
                double value = std::min<double>(v, W) * (M / W) * gain;
                if (h > 0.0)
                    value *= hrNorm;
                ASSERT_EQ(ClampReplay(value + 0.5), table[v]) << h << " " << v;
            }
            // Levels above the white level give the white level's entry.
            EXPECT_EQ(table[4095], table[4096]);
            EXPECT_EQ(table[4095], table[M]);
        }
        if (h == 0.0) {
            EXPECT_EQ(nullptr, s.GetHighlight());
            continue;
        }
        const int32_t* highlight = s.GetHighlight();
        ASSERT_NE(nullptr, highlight);
        const double hrInv = 1.0 / hrNorm;
        for (int32_t i = 0; i <= M; i += 13)
            ASSERT_EQ(static_cast<int32_t>(HighlightReplay(i * hrInv, h, true) + 0.5), highlight[i]) << i;
    }
}

TEST_F(RawCameraColorTest, AsShotWhiteBalanceAndTheCameraMatrixOnANeutral)
{
    RAWColorSetup s;
    const CDevelopParams p(false);
    DevelopInput input = RawInput(3);
    // The camera's neutral under D65, largest entry 1; the as-shot multipliers are its reciprocals.
    const double xyz[3] = {0.3127 / 0.3290, 1.0, (1.0 - 0.3127 - 0.3290) / 0.3290};
    const dng_matrix cm = CameraMatrix();
    double neutral[3];
    for (int r = 0; r < 3; ++r)
        neutral[r] = cm[r][0] * xyz[0] + cm[r][1] * xyz[1] + cm[r][2] * xyz[2];
    const double top = std::max({neutral[0], neutral[1], neutral[2]});
    for (int c = 0; c < 3; ++c)
        input.AsShotMultipliers[c] = top / neutral[c];
    s.BuildCameraColor(p, input, M, M + 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(input.AsShotMultipliers[c], s.m_adMultiplier[c]);
    EXPECT_EQ(s.m_adMultiplier[1], s.m_adMultiplier[3]);
    // A white-balanced white pixel lands on the working space's white.
    dng_matrix k;
    s.GetCameraToWorkingMatrix(k);
    ASSERT_EQ(3u, k.Rows());
    ASSERT_EQ(3u, k.Cols());
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(1.0, k[r][0] + k[r][1] + k[r][2], 1e-6) << r;
}

TEST_F(RawCameraColorTest, TheCameraMatrixTakesWhiteBalancedValuesToTheWorkingSpace)
{
    // A camera whose colour matrix is XYZ to linear sRGB, shot under D65 with its neutral as the
    // as-shot white: the working value of a patch is ProPhoto of its XYZ adapted to D50, scaled by
    // the largest entry of the camera's neutral.
    RAWColorSetup s;
    const CDevelopParams p(false);
    DevelopInput input = RawInput(3);
    const dng_matrix cm = CameraMatrix();
    Mat3 camera;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            camera[r][c] = cm[r][c];
    const double d65[3] = {0.3127 / 0.3290, 1.0, (1.0 - 0.3127 - 0.3290) / 0.3290};
    double neutral[3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            neutral[r] += camera[r][c] * d65[c];
    const double top = std::max({neutral[0], neutral[1], neutral[2]});
    for (int c = 0; c < 3; ++c)
        input.AsShotMultipliers[c] = top / neutral[c];
    s.BuildCameraColor(p, input, M, M + 1);
    dng_matrix k;
    s.GetCameraToWorkingMatrix(k);
    ASSERT_EQ(3u, k.Rows());

    const dng_matrix prophoto = dng_space_ProPhoto().MatrixFromPCS();
    Mat3 fromPCS;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            fromPCS[r][c] = prophoto[r][c];
    const Mat3 toWorking = Multiply(fromPCS, BradfordToD50(0.3127, 0.3290));
    // Patches: the XYZ of the sRGB primaries and a grey.
    const double patches[4][3] = {{0.4124, 0.2126, 0.0193}, {0.3576, 0.7152, 0.1192}, {0.1805, 0.0722, 0.9505},
                                  {0.2, 0.2104, 0.2292}};
    for (const auto& xyz : patches) {
        double balanced[3] = {};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                balanced[r] += camera[r][c] * xyz[c];
            balanced[r] *= s.m_adMultiplier[r];
        }
        for (int r = 0; r < 3; ++r) {
            double expected = 0.0, actual = 0.0;
            for (int c = 0; c < 3; ++c) {
                expected += toWorking[r][c] * xyz[c] * top;
                actual += k[r][c] * balanced[c];
            }
            EXPECT_NEAR(expected, actual, 2e-5) << r;
        }
    }
}

TEST_F(RawCameraColorTest, UnusableAsShotMultipliersCountAsOne)
{
    const CDevelopParams p(false);
    DevelopInput ones = RawInput(4);
    ones.RawInfo.m_RenderParams.m_CameraProfile.SetColorMatrix1([] {
        dng_matrix m(4, 3);
        const dng_matrix c = CameraMatrix();
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                m[r][col] = c[r][col];
        for (int col = 0; col < 3; ++col)
            m[3][col] = c[1][col];
        return m;
    }());
    DevelopInput broken = ones;
    broken.AsShotMultipliers[0] = 0.0;
    broken.AsShotMultipliers[1] = -2.0;
    broken.AsShotMultipliers[2] = std::numeric_limits<double>::quiet_NaN();
    broken.AsShotMultipliers[3] = std::numeric_limits<double>::infinity();
    RAWColorSetup a;
    RAWColorSetup b;
    a.BuildCameraColor(p, ones, M, M + 1);
    b.BuildCameraColor(p, broken, M, M + 1);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(1.0, b.m_adMultiplier[c]);
        for (int32_t v = 0; v <= M; v += 251)
            ASSERT_EQ(a.GetRawScale(c)[v], b.GetRawScale(c)[v]);
    }
    EXPECT_TRUE(a.m_CameraToWorking == b.m_CameraToWorking);
    EXPECT_FALSE(b.m_CameraToWorking.IsEmpty());
}

TEST_F(RawCameraColorTest, CustomWhiteMultipliersComeFromTheCameraWhite)
{
    // Strength 0 keeps the as-shot white point, but the multipliers are k / camera white rather
    // than the as-shot ones: k = 3 m for a smallest entry m below 0.33, else 1.
    struct Case {
        double neutral[3];
        double expected[3];
    } cases[] = {
        {{1.0, 1.0, 0.2}, {0.6, 0.6, 3.0}},
        {{1.0, 0.5, 0.8}, {1.0, 2.0, 1.25}},
    };
    for (const Case& c : cases) {
        RAWColorSetup s;
        CDevelopParams p(false);
        p.WhiteBalance->Active = 1;
        p.WhiteBalance->AsShot = 0;
        p.WhiteBalance->Temperature = 3000;
        p.WhiteBalance->Tint = 20;
        p.WhiteBalance->Strength = 0;
        DevelopInput input = RawInput(3);
        for (int i = 0; i < 3; ++i)
            input.AsShotMultipliers[i] = 1.0 / c.neutral[i];
        s.BuildCameraColor(p, input, M, M + 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.expected[i], s.m_adMultiplier[i], 1e-5) << i;
        EXPECT_EQ(s.m_adMultiplier[1], s.m_adMultiplier[3]);
        // The same settings as shot give the as-shot multipliers.
        p.WhiteBalance->AsShot = 1;
        s.BuildCameraColor(p, input, M, M + 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(1.0 / c.neutral[i], s.m_adMultiplier[i]);
    }
}

TEST_F(RawCameraColorTest, LocalExposureTablesAndTheirKey)
{
    RAWColorSetup s;
    CDevelopParams p(false);
    p.Exposure->Active = 1;
    p.Exposure->Exposure = 1.0;  // not part of the local tables
    AddExposureAdjustment(p, 0.5);
    DevelopInput input = RawInput(1);
    input.RawInfo.m_RenderParams.m_dExposureBias = 0.5;
    s.BuildCameraColor(p, input, M, M + 1);
    EXPECT_EQ(nullptr, s.GetRawScale(0));
    const double g = std::pow(2.0, 0.5);
    const double rsf = M / 4095.0;
    for (int c = 0; c < 4; ++c) {
        const uint16_t* t = s.GetLocalScale(c);
        ASSERT_NE(nullptr, t);
        for (int32_t k = 0; k < 256; ++k) {
            const double base = std::min(256.0 * k, 4095.0) * rsf;
            // Step 350 is 0 EV, step 0 is -8 EV.
            EXPECT_EQ(ClampReplay(base * g + 0.5), t[350 * 256 + k]) << k;
            EXPECT_EQ(ClampReplay(base * (std::pow(2.0, -8.0) * g) + 0.5), t[k]) << k;
            const double e699 = std::pow(2.0, 699 * 0.022857142857142857 - 8.0) * g;
            EXPECT_EQ(ClampReplay(base * e699 + 0.5), t[699 * 256 + k]) << k;
        }
    }
    // Unchanged inputs keep the tables (a marked entry stays); a changed baseline gain rebuilds them.
    const uint16_t* before = s.GetLocalScale(2);
    s.m_pLocalScale[2][1000] = 12345;
    p.Exposure->Exposure = -2.0;
    s.BuildCameraColor(p, input, M, M + 1);
    EXPECT_EQ(before, s.GetLocalScale(2));
    EXPECT_EQ(12345, s.GetLocalScale(2)[1000]);
    input.RawInfo.m_RenderParams.m_dExposureBias = 0.0;
    s.BuildCameraColor(p, input, M, M + 1);
    EXPECT_NE(12345, s.GetLocalScale(2)[1000]);
    EXPECT_EQ(nullptr, s.GetRawScale(0));
}

TEST_F(RawCameraColorTest, PrepareChoosesTheOutputProfileByItsExactName)
{
    struct Case {
        int32_t active;
        const wchar_t* name;
        int32_t type;
        dng_color_space space;
    } cases[] = {
        {0, L"ProPhoto.icm", 0, dng_space_sRGB()},
        {1, L"ProPhoto.icm", 2, dng_space_ProPhoto()},
        {1, L"prophoto.icm", 0, dng_space_sRGB()},
        {1, L"ColorMatchRGB.icc", 2, dng_space_ColorMatch()},
        {1, L"AdobeRGB1998.icc", 4, dng_space_AdobeRGB()},
        {1, L"Other.icc", 0, dng_space_sRGB()},
    };
    for (const Case& c : cases) {
        RAWColorSetup s;
        CDevelopParams p(false);
        p.ColorProfile->Active = c.active;
        wcscpy(p.ColorProfile->ProfileName, c.name);
        const DevelopInput input = RawInput(3);
        s.Prepare(p, input, nullptr, nullptr, M, M + 1);
        EXPECT_EQ(c.type, s.GetOutputType()) << c.active << " " << c.name;
        dng_matrix out;
        s.GetWorkingToOutputMatrix(out);
        ExpectNear(c.space.MatrixFromPCS() * dng_space_ProPhoto().MatrixToPCS(), out, 1e-12);
        const int32_t* encode = s.GetOutputEncode();
        ASSERT_NE(nullptr, encode);
        for (int32_t i : {1, 100, 30000, 65535}) {
            const double v = i / 65536.0;
            double f = v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
            if (c.type == 2)
                f = std::pow(v, 1.0 / 1.8);
            else if (c.type == 4)
                f = std::pow(v, 1.0 / 2.2);
            EXPECT_NEAR(f * 65536.0, encode[i], 1.0) << i;
        }
        EXPECT_EQ(3, s.GetWorkingDecodeType());
        EXPECT_TRUE(s.m_pLastParams->ColorProfile->IsEqual(*p.ColorProfile));
    }
}

TEST_F(RawCameraColorTest, TheLegacyCurveSwitchesWorkingTablesAndSpace)
{
    RAWColorSetup s;
    CDevelopParams p(false);
    const DevelopInput input = RawInput(3);
    s.Prepare(p, input, nullptr, nullptr, M, M + 1);
    ASSERT_NE(nullptr, s.GetWorkingEncode());
    EXPECT_EQ(3, s.GetWorkingDecodeType());
    EXPECT_NEAR(std::pow(0.5, 1.0 / 1.8) * 65536.0, s.GetWorkingEncode()[32768], 1.0);
    EXPECT_NEAR(std::pow(0.5, 1.8) * 65536.0, s.GetWorkingDecode()[32768], 1.0);

    p.CameraCurves->UseLegacyCameraCurve = 1;
    s.Prepare(p, input, nullptr, nullptr, M, M + 1);
    EXPECT_EQ(1, s.GetWorkingDecodeType());
    EXPECT_NEAR((1.055 * std::pow(0.5, 1.0 / 2.4) - 0.055) * 65536.0, s.GetWorkingEncode()[32768], 1.0);
    EXPECT_NEAR(std::pow((0.5 + 0.055) / 1.055, 2.4) * 65536.0, s.GetWorkingDecode()[32768], 1.0);
    // sRGB working space into sRGB output: the identity.
    dng_matrix out;
    s.GetWorkingToOutputMatrix(out);
    dng_matrix identity;
    identity.SetIdentity(3);
    ExpectNear(identity, out, 1e-9);
}

TEST_F(RawCameraColorTest, OnlyPrepareUpdatesTheKeptParameters)
{
    RAWColorSetup s;
    CDevelopParams p(false);
    p.Exposure->Active = 1;
    p.Exposure->Exposure = 1.25;
    const DevelopInput input = RawInput(3);
    s.BuildCameraColor(p, input, M, M + 1);
    EXPECT_EQ(0, s.m_pLastParams->Exposure->Active);
    s.Prepare(p, input, nullptr, nullptr, M, M + 1);
    EXPECT_EQ(1, s.m_pLastParams->Exposure->Active);
    EXPECT_EQ(1.25, s.m_pLastParams->Exposure->Exposure);

    // An RGB input gets no output or working tables.
    RAWColorSetup rgb;
    DevelopInput notRaw = input;
    notRaw.IsRaw = 0;
    rgb.Prepare(p, notRaw, nullptr, nullptr, M, M + 1);
    EXPECT_EQ(nullptr, rgb.GetOutputEncode());
    EXPECT_EQ(nullptr, rgb.GetWorkingEncode());
    EXPECT_EQ(nullptr, rgb.GetWorkingDecode());
}

}  // namespace
