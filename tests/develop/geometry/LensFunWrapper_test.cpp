// Our LensFunWrapper.dll as the plug-in sees it: loaded by the binding from beside the module, its
// modifiers called through the record's slot table. Expected positions are worked out here from
// the model's formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "imaging/develop/geometry/LensFunBinding.h"
#include "develop/support/LensWrapperTestSupport.h"

namespace {

using lenstest::Profile;

class LensFunWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLensFunBindingForTesting(nullptr);
        binding = GetLensFunBinding();
        ASSERT_NE(binding, nullptr);
        ASSERT_NE(binding->create, nullptr) << "LensFunWrapper.dll is not beside the test program";
    }
    void TearDown() override { ResetLensFunBindingForTesting(nullptr); }

    LensModifierPtr Make(const CLensProfileDesc& profile, int32_t width, int32_t height)
    {
        LensModifierPtr modifier(CreateLensModifier(binding, profile));
        if (modifier != nullptr) {
            EXPECT_EQ(modifier->Initialize(height, width), 1);
        }
        return modifier;
    }

    const LensFunBinding* binding = nullptr;
};

// The model's position of one point, from its written formula.
struct Expected {
    double x, y;
};
Expected ModelPosition(double px, double py, int w, int h, double scale, double ratioOfRho)
{
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    return {cx + (px - cx) * ratioOfRho, cy + (py - cy) * ratioOfRho};
}

TEST_F(LensFunWrapperTest, AnswersTheInterfaceVersionOfThisBuild)
{
    auto version = reinterpret_cast<LensWrapperInterfaceVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(binding->module, "LensWrapperInterfaceVersion")));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), static_cast<uint32_t>(sizeof(CLensProfileDesc)) << 8 | 1u);
}

TEST_F(LensFunWrapperTest, Poly3MovesAPointOutwardByTheFormula)
{
    LensModifierPtr m = Make(Profile(1, 0.05), 2001, 1001);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->IsReady(), 1);
    EXPECT_EQ(m->HasChannelOutput(), 0);
    float out[4] = {-1, -1, -1, -1};
    m->MapPoints(1800.0f, 500.0f, 1, 1, out);
    EXPECT_NEAR(out[0], 1862.1955, 1e-3);
    EXPECT_NEAR(out[1], 500.0, 1e-3);
    EXPECT_EQ(out[2], -1.0f) << "one point writes two floats only";
    // The centre stays where it is.
    m->MapPoints(1000.0f, 500.0f, 1, 1, out);
    EXPECT_EQ(out[0], 1000.0f);
    EXPECT_EQ(out[1], 500.0f);
}

TEST_F(LensFunWrapperTest, LinearTcaScalesRedAndBlueAroundGreen)
{
    CLensProfileDesc p = Profile(1, 0.05);
    p.m_bDoTCA = 1;
    p.m_eTCAModel = 1;
    p.m_dTCATerms[0] = 1.001;
    p.m_dTCATerms[1] = 0.999;
    LensModifierPtr m = Make(p, 2001, 1001);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->HasChannelOutput(), 1);
    float out[7];
    out[6] = -7.0f;
    m->MapPoints(1800.0f, 500.0f, 1, 1, out);
    EXPECT_NEAR(out[0], 1863.0577, 1e-3);
    EXPECT_NEAR(out[2], 1862.1955, 1e-3);
    EXPECT_NEAR(out[4], 1861.3333, 1e-3);
    for (int k : {1, 3, 5})
        EXPECT_NEAR(out[k], 500.0, 1e-3);
    EXPECT_EQ(out[6], -7.0f) << "one point writes six floats only";

    // EnableTCA(0): two floats a point, the green ones.
    m->EnableTCA(0);
    EXPECT_EQ(m->HasChannelOutput(), 0);
    float two[3] = {0, 0, -3.0f};
    m->MapPoints(1800.0f, 500.0f, 1, 1, two);
    EXPECT_NEAR(two[0], 1862.1955, 1e-3);
    EXPECT_EQ(two[2], -3.0f);
}

// Every model and TCA form against its formula at a few points of a 640 x 480 frame, the scale
// of the profile included.
TEST_F(LensFunWrapperTest, EveryModelFollowsItsFormula)
{
    struct Case {
        int dist;
        double t[3];
        int tca;
        double tt[6];
        double scale;
    };
    const Case cases[] = {
        {0, {0, 0, 0}, 0, {}, 0.0},
        {1, {-0.03, 0, 0}, 0, {}, 0.0},
        {2, {0.02, -0.004, 0}, 0, {}, 0.0},
        {3, {0.01, -0.02, 0.005}, 0, {}, 1.5},
        {2, {0.02, 0.001, 0}, 2, {1.0005, 0.0002, -0.0001, 0.9995, -0.0003, 0.00005}, 0.0},
        {1, {0.04, 0, 0}, 2, {0.0, 0.001, 0.0, 0.0, -0.001, 0.0}, 0.0},  // leading factors 0 count as 1
        {3, {0.01, 0.0, 0.0}, 1, {0.0, 0.0}, 0.0},                        // linear factors 0 count as 1
    };
    const int w = 640, h = 480;
    const double points[][2] = {{0, 0}, {639, 479}, {100.5, 400.25}, {320, 10}};
    for (const Case& c : cases) {
        CLensProfileDesc p = Profile(c.dist, c.t[0], c.t[1], c.t[2]);
        p.m_dScale = c.scale;
        p.m_bDoTCA = c.tca != 0;
        p.m_eTCAModel = c.tca;
        for (int k = 0; k < 6; ++k)
            p.m_dTCATerms[k] = c.tt[k];
        LensModifierPtr m = Make(p, w, h);
        ASSERT_NE(m, nullptr);
        for (const auto& pt : points) {
            const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
            const double rho = std::hypot(pt[0] - cx, pt[1] - cy) / (240.0 * (c.scale > 0 ? c.scale : 1.0));
            double rd = rho;
            if (c.dist == 1)
                rd = rho * (1 - c.t[0] + c.t[0] * rho * rho);
            if (c.dist == 2)
                rd = rho * (1 + c.t[0] * rho * rho + c.t[1] * std::pow(rho, 4));
            if (c.dist == 3)
                rd = rho * (c.t[0] * std::pow(rho, 3) + c.t[1] * rho * rho + c.t[2] * rho + 1 - c.t[0] - c.t[1] - c.t[2]);
            double red = 1, blue = 1;
            auto lead = [](double v) { return v == 0.0 ? 1.0 : v; };
            if (c.tca == 1) {
                red = lead(c.tt[0]);
                blue = lead(c.tt[1]);
            }
            if (c.tca == 2) {
                red = lead(c.tt[0]) + c.tt[1] * rd + c.tt[2] * rd * rd;
                blue = lead(c.tt[3]) + c.tt[4] * rd + c.tt[5] * rd * rd;
            }
            float out[6];
            m->MapPoints(static_cast<float>(pt[0]), static_cast<float>(pt[1]), 1, 1, out);
            const Expected g = ModelPosition(pt[0], pt[1], w, h, c.scale, rd / rho);
            const int gi = c.tca != 0 ? 2 : 0;
            EXPECT_NEAR(out[gi], g.x, 2e-3);
            EXPECT_NEAR(out[gi + 1], g.y, 2e-3);
            if (c.tca != 0) {
                const Expected r = ModelPosition(pt[0], pt[1], w, h, c.scale, rd * red / rho);
                const Expected b = ModelPosition(pt[0], pt[1], w, h, c.scale, rd * blue / rho);
                EXPECT_NEAR(out[0], r.x, 2e-3);
                EXPECT_NEAR(out[1], r.y, 2e-3);
                EXPECT_NEAR(out[4], b.x, 2e-3);
                EXPECT_NEAR(out[5], b.y, 2e-3);
            }
        }
    }
}

TEST_F(LensFunWrapperTest, DistortionSwitchedOffMapsEveryPointToItself)
{
    LensModifierPtr m = Make(Profile(2, 0.3, 0.1), 300, 200);
    ASSERT_NE(m, nullptr);
    m->EnableDistortion(0);
    float out[2];
    m->MapPoints(12.0f, 190.0f, 1, 1, out);
    EXPECT_FLOAT_EQ(out[0], 12.0f);
    EXPECT_FLOAT_EQ(out[1], 190.0f);
}

// Points one pixel apart along each row, rows one after another.
TEST_F(LensFunWrapperTest, ARunOfRowsMapsEachPointLikeASinglePoint)
{
    LensModifierPtr m = Make(Profile(1, 0.08), 120, 90);
    ASSERT_NE(m, nullptr);
    std::vector<float> block(5 * 3 * 2 + 1, -9.0f);
    m->MapPoints(10.0f, 20.0f, 5, 3, block.data());
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i) {
            float one[2];
            m->MapPoints(10.0f + i, 20.0f + j, 1, 1, one);
            EXPECT_EQ(block[2 * (j * 5 + i)], one[0]);
            EXPECT_EQ(block[2 * (j * 5 + i) + 1], one[1]);
        }
    EXPECT_EQ(block.back(), -9.0f);
}

TEST_F(LensFunWrapperTest, ConcurrentCallsOnOneModifierGiveTheSameRows)
{
    CLensProfileDesc p = Profile(2, 0.02, -0.01);
    p.m_bDoTCA = 1;
    p.m_eTCAModel = 1;
    p.m_dTCATerms[0] = 1.002;
    p.m_dTCATerms[1] = 0.998;
    LensModifierPtr m = Make(p, 800, 600);
    ASSERT_NE(m, nullptr);
    std::vector<float> alone(800 * 6);
    m->MapPoints(0.0f, 77.0f, 800, 1, alone.data());
    std::vector<std::vector<float>> seen(8, std::vector<float>(800 * 6));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 50; ++k)
                m->MapPoints(0.0f, 77.0f, 800, 1, seen[t].data());
        });
    for (auto& t : threads)
        t.join();
    for (const auto& s : seen)
        EXPECT_EQ(s, alone);
}

TEST_F(LensFunWrapperTest, InitializeMatchesAndUnknownModels)
{
    const CLensProfileDesc p = Profile(1, 0.05);
    LensModifierPtr m(CreateLensModifier(binding, p));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->IsReady(), 0);
    EXPECT_EQ(m->Matches(p, 100, 200), 0) << "not set up for a size yet";
    EXPECT_EQ(m->Initialize(0, 200), 0);
    EXPECT_EQ(m->Initialize(100, -1), 0);
    EXPECT_EQ(m->IsReady(), 0);
    ASSERT_EQ(m->Initialize(100, 200), 1);
    EXPECT_EQ(m->IsReady(), 1);
    EXPECT_EQ(m->Matches(p, 100, 200), 1);
    EXPECT_EQ(m->Matches(p, 200, 100), 0);
    CLensProfileDesc other = p;
    other.m_strLensModel = L"lens 24-70";  // case counts
    EXPECT_EQ(m->Matches(other, 100, 200), 0);
    other = p;
    other.m_bSecondaryFlag = 0;
    EXPECT_EQ(m->Matches(other, 100, 200), 0);

    for (int dist : {-1, 4, 99})
        EXPECT_EQ(CreateLensModifier(binding, Profile(dist, 0.1)), nullptr) << dist;
    CLensProfileDesc tca = p;
    tca.m_eTCAModel = 3;
    EXPECT_EQ(CreateLensModifier(binding, tca), nullptr);
}

}  // namespace
