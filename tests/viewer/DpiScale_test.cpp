#include "viewer/DpiScale.h"

#include <gtest/gtest.h>

namespace {

class DpiScaleTest : public ::testing::Test {
protected:
    void TearDown() override { CDpiScale::SetDpiForTesting(0, 0); }
};

TEST_F(DpiScaleTest, ScalesAtEveryDpi)
{
    struct Case {
        int dpi;
        int scaled35;      // ScaleX(35)
        int stepped71;     // ScaleXByStep(71)
        double step;       // GetStepFactor
        int picked;        // PickByDpi(1, 2, 3, 4)
        RECT rect;         // ScaleRect of (5, 25, 29, 49)
    };
    const Case cases[] = {
        {96, 35, 71, 1.0, 1, {5, 25, 29, 49}},
        {120, 43, 88, 1.25, 2, {6, 31, 36, 61}},
        {144, 52, 106, 1.5, 3, {7, 37, 43, 73}},
        {168, 61, 106, 1.5, 3, {8, 43, 50, 85}},  // 1.75 is below 2.0
        {192, 70, 142, 2.0, 4, {10, 50, 58, 98}},
    };
    for (const Case& c : cases) {
        CDpiScale::SetDpiForTesting(c.dpi, c.dpi);
        EXPECT_EQ(CDpiScale::ScaleX(35), c.scaled35) << c.dpi;
        EXPECT_EQ(CDpiScale::ScaleY(35), c.scaled35) << c.dpi;
        EXPECT_EQ(CDpiScale::ScaleXByStep(71, false), c.stepped71) << c.dpi;
        EXPECT_EQ(CDpiScale::ScaleYByStep(71, true), c.stepped71) << c.dpi;
        EXPECT_DOUBLE_EQ(CDpiScale::GetStepFactor(c.dpi, true), c.step) << c.dpi;
        EXPECT_EQ(CDpiScale::PickByDpi(1, 2, 3, 4), c.picked) << c.dpi;
        RECT rect = {5, 25, 29, 49};
        CDpiScale::ScaleRect(&rect);
        EXPECT_EQ(rect.left, c.rect.left) << c.dpi;
        EXPECT_EQ(rect.top, c.rect.top) << c.dpi;
        EXPECT_EQ(rect.right, c.rect.right) << c.dpi;
        EXPECT_EQ(rect.bottom, c.rect.bottom) << c.dpi;
    }
}

TEST_F(DpiScaleTest, HorizontalAndVerticalDpiScaleTheirOwnAxis)
{
    CDpiScale::SetDpiForTesting(96, 192);
    EXPECT_EQ(CDpiScale::ScaleX(40), 40);
    EXPECT_EQ(CDpiScale::ScaleY(40), 80);
    EXPECT_EQ(CDpiScale::ScaleXByStep(23, false), 23);
    EXPECT_EQ(CDpiScale::ScaleYByStep(20, false), 40);
    // PickByDpi follows the vertical DPI.
    EXPECT_EQ(CDpiScale::PickByDpi(1, 2, 3, 4), 4);
}

TEST_F(DpiScaleTest, StepFactorOfTwoAndAHalfOnlyWhenAllowed)
{
    EXPECT_DOUBLE_EQ(CDpiScale::GetStepFactor(240, true), 2.5);
    EXPECT_DOUBLE_EQ(CDpiScale::GetStepFactor(240, false), 2.0);
    EXPECT_DOUBLE_EQ(CDpiScale::GetStepFactor(239, true), 2.0);
    EXPECT_DOUBLE_EQ(CDpiScale::GetStepFactor(119, true), 1.0);
    EXPECT_DOUBLE_EQ(CDpiScale::GetStepFactor(120, true), 1.25);
    CDpiScale::SetDpiForTesting(240, 240);
    EXPECT_EQ(CDpiScale::ScaleXByStep(10, true), 25);
    EXPECT_EQ(CDpiScale::ScaleXByStep(10, false), 20);
}

TEST_F(DpiScaleTest, PickByDpiFallsBackToTheNextSmallerValue)
{
    struct Case {
        int dpi;
        int a, b, c, d;
        int expected;
    };
    const Case cases[] = {
        {120, 1, 0, 3, 4, 1},   // no 120 value: the 96 one
        {130, 1, -5, 3, 4, 1},
        {144, 1, 2, 0, 4, 2},   // no 144 value: as for 120
        {144, 1, 0, 0, 4, 1},
        {192, 1, 2, 3, 0, 3},   // no 192 value: as for 144
        {192, 1, 2, 0, 0, 2},
        {192, 1, 0, 0, 0, 1},
        {95, 1, 2, 3, 4, 1},
        {143, 1, 2, 3, 4, 2},
        {191, 1, 2, 3, 4, 3},
    };
    for (const Case& c : cases) {
        CDpiScale::SetDpiForTesting(c.dpi, c.dpi);
        EXPECT_EQ(CDpiScale::PickByDpi(c.a, c.b, c.c, c.d), c.expected) << c.dpi << " " << c.b << c.c << c.d;
    }
}

TEST_F(DpiScaleTest, ReadsTheScreenWhenNotInjected)
{
    CDpiScale::SetDpiForTesting(0, 0);
    HDC screen = ::GetDC(nullptr);
    int x = ::GetDeviceCaps(screen, LOGPIXELSX);
    int y = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    EXPECT_EQ(CDpiScale::DpiX(), x);
    EXPECT_EQ(CDpiScale::DpiY(), y);
    EXPECT_EQ(CDpiScale::ScaleY(32), static_cast<int>(static_cast<float>(y) * 32.0f / 96.0f));
}

}  // namespace
