// Camera profiles and the colour specification built from them: the validity rules, the
// illuminant temperatures, the interpolation of the matrices by inverse temperature, the
// neutral-to-white iteration and the camera-to-PCS matrix, checked against what the matrices
// themselves say (a white's camera values must map back to it, and to D50 after adaptation).
#include <gtest/gtest.h>

#include <cmath>

#include "develop/support/MatrixExpectations.h"
#include "imaging/develop/raw/DngCameraProfile.h"
#include "imaging/develop/raw/DngColorSpec.h"
#include "imaging/develop/raw/DngNegative.h"
#include "imaging/develop/raw/DngTemperature.h"
#include "imaging/develop/raw/DngXYCoord.h"

namespace {

// XYZ to camera values of two made-up illuminant calibrations (rows are colour planes).
const dng_matrix kMatrixA = MakeMatrix3x3(1.2, -0.3, -0.1, -0.5, 1.4, 0.1, -0.1, 0.2, 0.6);
const dng_matrix kMatrixD65 = MakeMatrix3x3(0.9, -0.2, -0.15, -0.4, 1.3, 0.15, -0.05, 0.15, 0.8);
// White-balanced camera values to XYZ (D50), rows summing to the D50 white.
const dng_matrix kForward = MakeMatrix3x3(0.6, 0.3, 0.064296, 0.25, 0.7, 0.05, 0.02, 0.1, 0.705105);

dng_negative Negative(uint32_t planes)
{
    dng_host host;
    std::unique_ptr<dng_negative> negative = host.Make_dng_negative();
    EXPECT_TRUE(negative);
    EXPECT_EQ(0u, negative->ColorChannels());
    negative->SetColorChannels(planes);
    return *negative;
}

dng_camera_profile TwoIlluminantProfile()
{
    dng_camera_profile p;
    p.SetCalibrationIlluminant1(lsStandardLightA);
    p.SetCalibrationIlluminant2(lsD65);
    p.SetColorMatrix1(kMatrixA);
    p.SetColorMatrix2(kMatrixD65);
    return p;
}

TEST(DngCameraProfile, EverySetterClearsTheFingerprint)
{
    const uint8_t print[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    void (*const setters[])(dng_camera_profile&) = {
        [](dng_camera_profile& p) { p.SetName(L"Camera Standard"); },
        [](dng_camera_profile& p) { p.SetCalibrationIlluminant1(lsD50); },
        [](dng_camera_profile& p) { p.SetCalibrationIlluminant2(lsD55); },
        [](dng_camera_profile& p) { p.SetColorMatrix1(kMatrixA); },
        [](dng_camera_profile& p) { p.SetColorMatrix2(kMatrixD65); },
        [](dng_camera_profile& p) { p.SetForwardMatrix1(kForward); },
        [](dng_camera_profile& p) { p.SetForwardMatrix2(kForward); },
    };
    int i = 0;
    for (auto setter : setters) {
        SCOPED_TRACE(i++);
        dng_camera_profile p;
        p.SetFingerprint(print);
        ASSERT_TRUE(p.HasFingerprint());
        setter(p);
        EXPECT_FALSE(p.HasFingerprint());
    }
}

TEST(DngCameraProfile, Validity)
{
    const dng_matrix fourByThree(4, 3);
    const dng_matrix threeByFour(3, 4);
    const struct {
        const char* what;
        dng_matrix m1, m2, f1, f2;
        uint32_t planes;
        bool valid;
    } cases[] = {
        {"three planes, one matrix", kMatrixA, {}, {}, {}, 3, true},
        {"two matrices and forward matrices", kMatrixA, kMatrixD65, kForward, kForward, 3, true},
        {"no first matrix", {}, kMatrixD65, {}, {}, 3, false},
        {"first matrix of the wrong shape", dng_matrix(3, 4), {}, {}, {}, 3, false},
        {"second matrix of the wrong shape", kMatrixA, dng_matrix(2, 3), {}, {}, 3, false},
        {"forward matrix of the wrong shape", kMatrixA, {}, dng_matrix(4, 3), {}, 3, false},
        {"four planes", fourByThree, fourByThree, threeByFour, {}, 4, true},
        {"four-plane matrix for three planes", fourByThree, {}, {}, {}, 3, false},
        {"no planes", kMatrixA, {}, {}, {}, 0, false},
        {"too many planes", kMatrixA, {}, {}, {}, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dng_camera_profile p;
        p.SetColorMatrix1(c.m1);
        p.SetColorMatrix2(c.m2);
        p.SetForwardMatrix1(c.f1);
        p.SetForwardMatrix2(c.f2);
        EXPECT_EQ(c.valid, p.IsValid(c.planes));
    }
    dng_camera_profile nan;
    dng_matrix m = kMatrixA;
    m[1][1] = std::nan("");
    nan.SetColorMatrix1(m);
    EXPECT_FALSE(nan.IsValid(3));
}

TEST(DngCameraProfile, IlluminantTemperatures)
{
    const struct {
        uint32_t light;
        double kelvin;
    } cases[] = {{lsStandardLightA, 2856}, {lsD65, 6504}, {lsD50, 5003}, {lsD55, 5503}, {lsD75, 7504},
                 {lsStandardLightB, 4874}, {lsStandardLightC, 6774}, {lsTungsten, 2856}, {lsISOStudioTungsten, 3200},
                 {lsCoolWhiteFluorescent, 4200}, {lsUnknown, 0}, {lsOther, 0}, {99, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.kelvin, IlluminantToTemperature(c.light)) << c.light;
}

TEST(DngColorSpec, MatricesInterpolatedByInverseTemperature)
{
    const dng_camera_profile profile = TwoIlluminantProfile();
    const dng_color_spec spec(Negative(3), &profile);
    ASSERT_EQ(3u, spec.Channels());
    for (double kelvin : {3000.0, 4000.0, 5500.0, 6400.0}) {
        SCOPED_TRACE(kelvin);
        const dng_xy_coord white = dng_temperature(kelvin, 0.0).Get_xy_coord();
        const double t = dng_temperature(white).Temperature();
        const double g = (1.0 / t - 1.0 / 6504.0) / (1.0 / 2856.0 - 1.0 / 6504.0);
        ExpectNear(g * kMatrixA + (1.0 - g) * kMatrixD65, spec.FindXYZtoCamera(white), 1e-12);
    }
    // Beyond the calibration temperatures the weight is held: the nearer matrix alone.
    EXPECT_EQ(kMatrixA, spec.FindXYZtoCamera(dng_temperature(2000.0, 0.0).Get_xy_coord()));
    EXPECT_EQ(kMatrixD65, spec.FindXYZtoCamera(dng_temperature(12000.0, 0.0).Get_xy_coord()));

    // The calibration order in the profile does not matter.
    dng_camera_profile swapped;
    swapped.SetCalibrationIlluminant1(lsD65);
    swapped.SetCalibrationIlluminant2(lsStandardLightA);
    swapped.SetColorMatrix1(kMatrixD65);
    swapped.SetColorMatrix2(kMatrixA);
    const dng_color_spec other(Negative(3), &swapped);
    const dng_xy_coord white = dng_temperature(4000.0, 10.0).Get_xy_coord();
    ExpectNear(spec.FindXYZtoCamera(white), other.FindXYZtoCamera(white), 1e-15);
}

TEST(DngColorSpec, OneMatrixOrUnknownIlluminantsUseTheFirstMatrix)
{
    dng_camera_profile single;
    single.SetColorMatrix1(kMatrixA);
    dng_camera_profile unknown = TwoIlluminantProfile();
    unknown.SetCalibrationIlluminant2(lsOther);
    for (const dng_camera_profile* p : {&single, &unknown}) {
        const dng_color_spec spec(Negative(3), p);
        EXPECT_EQ(kMatrixA, spec.FindXYZtoCamera(dng_temperature(6000.0, 0.0).Get_xy_coord()));
    }
}

TEST(DngColorSpec, WhiteWithoutForwardMatrixMapsToD50)
{
    const dng_camera_profile profile = TwoIlluminantProfile();
    dng_color_spec spec(Negative(3), &profile);
    const dng_xy_coord white = dng_temperature(4500.0, 8.0).Get_xy_coord();
    spec.SetWhiteXY(white);
    EXPECT_EQ(white, spec.WhiteXY());
    // The camera white: the camera values of the white's XYZ, largest entry 1.
    const dng_vector raw = spec.FindXYZtoCamera(white) * XYtoXYZ(white);
    const double largest = std::fmax(raw[0], std::fmax(raw[1], raw[2]));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(raw[i] / largest, spec.CameraWhite()[i], 1e-15);
    EXPECT_EQ(1.0, spec.CameraWhite().MaxEntry());
    // The camera white lands on the D50 white with Y = 1, and PCS to camera is the inverse.
    const dng_vector pcs = spec.CameraToPCS() * spec.CameraWhite();
    EXPECT_NEAR(0.964296, pcs[0], 1e-6);
    EXPECT_NEAR(1.0, pcs[1], 1e-14);
    EXPECT_NEAR(0.825105, pcs[2], 1e-6);
    const dng_matrix round = spec.PCStoCamera() * spec.CameraToPCS();
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(r == c ? 1.0 : 0.0, round[r][c], 1e-12);
    // Without the scaling the matrix is the adaptation times the inverse camera matrix.
    const dng_matrix unscaled = MapWhiteMatrix(white, PCStoXY()) * Invert(spec.FindXYZtoCamera(white));
    const double k = spec.CameraToPCS()[1][1] / unscaled[1][1];
    ExpectNear(k * unscaled, spec.CameraToPCS(), 1e-12);
}

TEST(DngColorSpec, WhiteWithForwardMatrix)
{
    dng_camera_profile profile = TwoIlluminantProfile();
    profile.SetForwardMatrix1(kForward);
    profile.SetForwardMatrix2(kForward);
    dng_color_spec spec(Negative(3), &profile);
    spec.SetWhiteXY(dng_temperature(3500.0, 0.0).Get_xy_coord());
    // Forward matrix times the inverse diagonal of the camera white: the white goes to FM (1, 1, 1).
    const dng_vector cw = spec.CameraWhite();
    ExpectNear(kForward * Invert(cw.AsDiagonal()), spec.CameraToPCS(), 1e-12);
    const dng_vector pcs = spec.CameraToPCS() * cw;
    EXPECT_NEAR(0.964296, pcs[0], 1e-12);
    EXPECT_NEAR(1.0, pcs[1], 1e-12);
    EXPECT_NEAR(0.825105, pcs[2], 1e-12);
}

TEST(DngColorSpec, NeutralToWhiteFindsTheWhiteBack)
{
    const dng_camera_profile profile = TwoIlluminantProfile();
    const dng_color_spec spec(Negative(3), &profile);
    for (double kelvin : {2400.0, 3200.0, 5000.0, 7500.0})
        for (double tint : {-20.0, 0.0, 25.0}) {
            SCOPED_TRACE(kelvin);
            const dng_xy_coord white = dng_temperature(kelvin, tint).Get_xy_coord();
            dng_color_spec probe = spec;
            probe.SetWhiteXY(white);
            const dng_xy_coord found = spec.NeutralToXY(probe.CameraWhite());
            EXPECT_NEAR(white.x, found.x, 1e-6);
            EXPECT_NEAR(white.y, found.y, 1e-6);
        }
}

TEST(DngColorSpec, FourPlaneCameraGoesThroughThePseudoInverse)
{
    dng_matrix m(4, 3);
    const double values[12] = {1.1, -0.2, -0.1, -0.4, 1.3, 0.1, -0.1, 0.2, 0.7, 0.3, 0.6, -0.05};
    for (int i = 0; i < 12; ++i)
        m[i / 3][i % 3] = values[i];
    dng_camera_profile profile;
    profile.SetColorMatrix1(m);
    ASSERT_TRUE(profile.IsValid(4));
    dng_color_spec spec(Negative(4), &profile);
    const dng_xy_coord white = dng_temperature(5200.0, 0.0).Get_xy_coord();
    spec.SetWhiteXY(white);
    ASSERT_EQ(4u, spec.CameraWhite().Count());
    ASSERT_EQ(3u, spec.CameraToPCS().Rows());
    ASSERT_EQ(4u, spec.CameraToPCS().Cols());
    const dng_vector pcs = spec.CameraToPCS() * spec.CameraWhite();
    EXPECT_NEAR(0.964296, pcs[0], 1e-6);
    EXPECT_NEAR(1.0, pcs[1], 1e-12);
    EXPECT_NEAR(0.825105, pcs[2], 1e-6);
    const dng_xy_coord found = spec.NeutralToXY(spec.CameraWhite());
    EXPECT_NEAR(white.x, found.x, 1e-9);
    EXPECT_NEAR(white.y, found.y, 1e-9);
}

TEST(DngColorSpec, AProfileThatDoesNotFitHasNoMatrices)
{
    const dng_camera_profile profile = TwoIlluminantProfile();
    dng_color_spec spec(Negative(4), &profile);
    EXPECT_TRUE(spec.FindXYZtoCamera(PCStoXY()).IsEmpty());
    spec.SetWhiteXY(PCStoXY());
    EXPECT_TRUE(spec.CameraToPCS().IsEmpty());
    dng_color_spec none(Negative(3), nullptr);
    EXPECT_TRUE(none.FindXYZtoCamera(PCStoXY()).IsEmpty());
    // A neutral it cannot map gives the D50 white.
    EXPECT_EQ(PCStoXY(), none.NeutralToXY(MakeVector3(1, 1, 1)));
}

TEST(DngNegative, ColourChannelsStayInRange)
{
    dng_negative n;
    n.SetColorChannels(4);
    EXPECT_EQ(4u, n.ColorChannels());
    n.SetColorChannels(9);
    EXPECT_EQ(0u, n.ColorChannels());
}

}  // namespace
