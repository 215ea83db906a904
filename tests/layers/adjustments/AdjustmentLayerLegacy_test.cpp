// The legacy typed-parameter form of the adjustment settings, read through ReadFromXmlString as
// the older layer records hand it over: which keys each kind reads, the legacy arrays with their
// counts, Curves' node counts and keys, and the kinds that have no legacy form.
#include "imaging/layers/adjustments/AdjustmentLayerFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/layers/adjustments/AdjustmentLayerKindClasses.h"
#include "core/support/HeapProbe.h"

namespace {

// A legacy document holding the given parameter elements.
std::wstring Legacy(const std::wstring& parameters)
{
    return L"<?xml version=\"1.0\" encoding=\"utf-8\"?><command name=\"AdjustmentLayer\"><parameters>" + parameters +
           L"</parameters></command>";
}

std::wstring Int(const wchar_t* key, const std::wstring& value)
{
    return std::wstring(L"<int id=\"") + key + L"\">" + value + L"</int>";
}

std::wstring Float(const wchar_t* key, const std::wstring& value)
{
    return std::wstring(L"<float id=\"") + key + L"\">" + value + L"</float>";
}

TEST(AdjustmentLayerLegacy, TextThatIsNoXmlChangesNothingAndFails)
{
    CAdjustmentLayerExposureSettings exposure;
    exposure.m_nBrightness = 4;
    EXPECT_FALSE(exposure.ReadFromXmlString(L"Brightness=12"));
    EXPECT_FALSE(exposure.ReadFromXmlString(L""));
    EXPECT_EQ(4, exposure.m_nBrightness);
    // A document without any of the kind's keys succeeds and changes nothing.
    EXPECT_TRUE(exposure.ReadFromXmlString(Legacy(Int(L"Radius", L"12") + Int(L"brightness", L"3"))));
    EXPECT_EQ(4, exposure.m_nBrightness);
    EXPECT_EQ(0, exposure.m_nContrast);
    EXPECT_EQ(1u, exposure.GetMajorVersion());
}

TEST(AdjustmentLayerLegacy, EachKeyFoundSetsItsFieldAndTheVersionStays)
{
    CAdjustmentLayerExposureSettings exposure;
    ASSERT_TRUE(exposure.ReadFromXmlString(
        Legacy(Int(L"AdjustmentLayerType", L"1") + Int(L"Contrast", L" -25x") + Float(L"Brightness", L"9"))));
    EXPECT_EQ(0, exposure.m_nBrightness);  // a "float" is not the "int" the kind reads
    EXPECT_EQ(-25, exposure.m_nContrast);

    CAdjustmentLayerBlurSettings blur;
    ASSERT_TRUE(blur.ReadFromXmlString(Legacy(Int(L"blurType", L"1") + Int(L"Radius", L"5"))));
    EXPECT_EQ(0, blur.m_nBlurType);
    EXPECT_EQ(5, blur.m_nRadius);
    ASSERT_TRUE(blur.ReadFromXmlString(Legacy(Int(L"BlurType", L"1"))));
    EXPECT_EQ(1, blur.m_nBlurType);

    CAdjustmentLayerClaritySettings clarity;
    ASSERT_TRUE(clarity.ReadFromXmlString(
        Legacy(Int(L"TonalWidth", L"10") + Int(L"EnhancedEdgeProcessing", L"0") + Int(L"Radius", L"99"))));
    EXPECT_EQ(10, clarity.m_nTonalWidth);
    EXPECT_EQ(0, clarity.m_nEnhancedEdgeProcessing);
    EXPECT_EQ(99, clarity.m_nRadius);

    CAdjustmentLayerSharpenSettings sharpen;
    ASSERT_TRUE(sharpen.ReadFromXmlString(
        Legacy(Int(L"Strength", L"10") + Int(L"Radius", L"4") + Int(L"Threshold", L"2"))));
    EXPECT_EQ(10, sharpen.m_nStrength);
    EXPECT_EQ(4, sharpen.m_nRadius);
    EXPECT_EQ(2, sharpen.m_nThreshold);
    EXPECT_EQ(50, sharpen.m_nDetail);

    CAdjustmentLayerSkinTuneSettings skin;
    ASSERT_TRUE(skin.ReadFromXmlString(Legacy(Float(L"Glow", L"0.1") + Int(L"Radius", L"3"))));
    EXPECT_EQ(0.1f, skin.m_fGlow);
    EXPECT_EQ(0.5f, skin.m_fRadius);
}

TEST(AdjustmentLayerLegacy, LevelsReadsGammasAsFloatsAndNoChannel)
{
    CAdjustmentLayerLevelsSettings levels;
    levels.m_fGammaGreen = 3.0f;
    ASSERT_TRUE(levels.ReadFromXmlString(Legacy(Int(L"BlackPointRGB", L"10") + Float(L"GammaRGB", L"0.75") +
                                                Float(L"GammaRed", L"1.5") + Int(L"WhitePointBlue", L"200") +
                                                Int(L"CurrentChannel", L"0") + Int(L"GammaBlue", L"2"))));
    EXPECT_EQ(10, levels.m_nBlackPointRGB);
    EXPECT_EQ(0.75f, levels.m_fGammaRGB);
    EXPECT_EQ(1.5f, levels.m_fGammaRed);
    EXPECT_EQ(3.0f, levels.m_fGammaGreen);
    EXPECT_EQ(1.0f, levels.m_fGammaBlue);
    EXPECT_EQ(200, levels.m_nWhitePointBlue);
    EXPECT_EQ(3, levels.m_nCurrentChannel);
}

TEST(AdjustmentLayerLegacy, ArraysFillTheFirstEntriesAndKeepTheListsLength)
{
    const struct {
        const wchar_t* text;
        std::vector<int32_t> hue;
    } cases[] = {
        {L"3 10 20 30", {10, 20, 30, 4, 5, 6, 7, 8}},
        {L"3 10", {10, 2, 3, 4, 5, 6, 7, 8}},             // the text runs out: entry 0 only
        {L"0 10 20", {1, 2, 3, 4, 5, 6, 7, 8}},           // a count below 1 reads nothing
        {L"-4 10 20", {1, 2, 3, 4, 5, 6, 7, 8}},
        {L"10 11 12 13 14 15 16 17 18 19 20", {11, 12, 13, 14, 15, 16, 17, 18}},  // longer than the list
        {L"2000000000 1 2", {1, 2, 3, 4, 5, 6, 7, 8}},    // more values than the text could hold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CAdjustmentLayerAdvancedColorSettings colour;
        colour.m_vecHue = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_TRUE(colour.ReadFromXmlString(Legacy(std::wstring(L"<int-array id=\"Hue\">") + c.text +
                                                    L"</int-array>" + Int(L"ActiveChannel", L"6"))));
        EXPECT_EQ(c.hue, colour.m_vecHue);
        EXPECT_EQ(6, colour.m_nActiveChannel);
        EXPECT_EQ(std::vector<int32_t>(8, 0), colour.m_vecSaturation);
    }
}

TEST(AdjustmentLayerLegacy, AHugeClaimedCountAllocatesNothing)
{
    CAdjustmentLayerLCESettings lce;
    const std::wstring text = Legacy(L"<floatingPoint-array id=\"LightEqualizerValues\">2000000000 0.5 0.25"
                                     L"</floatingPoint-array>" +
                                     Float(L"Darkening", L"0.125"));
    testsupport::HeapProbe probe;
    ASSERT_TRUE(lce.ReadFromXmlString(text));
    EXPECT_LT(probe.Largest(), size_t{1} << 20);
    EXPECT_EQ(std::vector<float>(5, 0.0f), lce.m_vecLightEqualizerValues);
    EXPECT_EQ(0.125f, lce.m_fDarkening);
    EXPECT_EQ(0.25f, lce.m_fBrightening);
}

TEST(AdjustmentLayerLegacy, FloatArraysAreReadAsFloats)
{
    CAdjustmentLayerLCESettings lce;
    ASSERT_TRUE(lce.ReadFromXmlString(Legacy(L"<floatingPoint-array id=\"LightEqualizerValues\">7 0.1 -0.5 1e-1 x 4 "
                                             L"5 6</floatingPoint-array>" +
                                             Float(L"Brightening", L"0.75"))));
    EXPECT_EQ((std::vector<float>{0.1f, -0.5f, 0.1f, 0.0f, 4.0f}), lce.m_vecLightEqualizerValues);
    EXPECT_EQ(0.75f, lce.m_fBrightening);
    // The "int-array" of the same key is another parameter.
    CAdjustmentLayerLCESettings other;
    ASSERT_TRUE(other.ReadFromXmlString(Legacy(L"<int-array id=\"LightEqualizerValues\">1 5</int-array>")));
    EXPECT_EQ(std::vector<float>(5, 0.0f), other.m_vecLightEqualizerValues);
}

TEST(AdjustmentLayerLegacy, CurvesNodeCountsResizeTheListsAndKeysSetThePoints)
{
    CAdjustmentLayerCurvesSettings curves;
    ASSERT_TRUE(curves.ReadFromXmlString(Legacy(Int(L"NumRedNodes", L"3") + Float(L"RedNodesX0", L"0.25") +
                                                Float(L"RedNodesY7", L"0.5") + Int(L"NumBlueNodes", L"1") +
                                                Float(L"BlueNodesY0", L"0.125") + Int(L"ShowHistogram", L"0"))));
    ASSERT_EQ(3u, curves.m_vecRedNodes.size());
    EXPECT_EQ(0.25, curves.m_vecRedNodes[0].x);
    EXPECT_EQ(1.0, curves.m_vecRedNodes[0].y);
    EXPECT_EQ(1.0, curves.m_vecRedNodes[1].x);
    EXPECT_EQ(0.0, curves.m_vecRedNodes[1].y);
    EXPECT_EQ(0.0, curves.m_vecRedNodes[2].x);
    EXPECT_EQ(0.0, curves.m_vecRedNodes[2].y);
    ASSERT_EQ(1u, curves.m_vecBlueNodes.size());
    EXPECT_EQ(0.0, curves.m_vecBlueNodes[0].x);
    EXPECT_EQ(0.125, curves.m_vecBlueNodes[0].y);
    EXPECT_EQ(2u, curves.m_vecGreenNodes.size());
    EXPECT_EQ(2u, curves.m_vecRGBNodes.size());
    EXPECT_EQ(0, curves.m_nShowHistogram);
    EXPECT_EQ(3, curves.m_nCurrentChannel);
}

TEST(AdjustmentLayerLegacy, CurvesNodeCountsAreBoundedByTheDocument)
{
    CAdjustmentLayerCurvesSettings curves;
    // Four parameters in all: no list can claim more points than that.
    ASSERT_TRUE(curves.ReadFromXmlString(Legacy(Int(L"NumGreenNodes", L"-3") + Int(L"NumRGBNodes", L"2000000000") +
                                                Float(L"RGBNodesX3", L"0.5") + Float(L"RGBNodesY4", L"0.5"))));
    EXPECT_TRUE(curves.m_vecGreenNodes.empty());
    ASSERT_EQ(4u, curves.m_vecRGBNodes.size());
    EXPECT_EQ(0.5, curves.m_vecRGBNodes[3].x);
}

TEST(AdjustmentLayerLegacy, CurvesTablesTakeAtMostTheirFirst256Values)
{
    std::wstring values = L"300";
    for (int i = 0; i < 300; ++i)
        values += i < 256 ? L" 0.5" : L" 0.25";
    CAdjustmentLayerCurvesSettings curves;
    ASSERT_TRUE(curves.ReadFromXmlString(
        Legacy(L"<floatingPoint-array id=\"GreenCurveArray\">" + values + L"</floatingPoint-array>" +
               L"<floatingPoint-array id=\"BlueCurveArray\">2 0.75 0.5</floatingPoint-array>")));
    EXPECT_EQ(std::vector<float>(256, 0.5f), curves.m_vecGreen);
    ASSERT_EQ(256u, curves.m_vecBlue.size());
    EXPECT_EQ(0.75f, curves.m_vecBlue[0]);
    EXPECT_EQ(0.5f, curves.m_vecBlue[1]);
    EXPECT_EQ(2.0f * 0.003921568859368563f, curves.m_vecBlue[2]);
    EXPECT_TRUE(curves.m_vecRed == CAdjustmentLayerCurvesSettings().m_vecRed);
}

TEST(AdjustmentLayerLegacy, DenoiseReadsTheAmountsAndMeansMethodOne)
{
    CAdjustmentLayerDenoiseSettings denoise;
    ASSERT_TRUE(denoise.ReadFromXmlString(Legacy(Float(L"ColorAmount", L"0.75") + Float(L"LumaStrength", L"0.1"))));
    EXPECT_EQ(0.2f, denoise.m_fLumaAmount);
    EXPECT_EQ(0.75f, denoise.m_fColorAmount);
    EXPECT_EQ(1.0f, denoise.m_fLumaStrength);
    EXPECT_EQ(1, denoise.m_nMethod);
    EXPECT_EQ(2u, denoise.GetMajorVersion());
}

TEST(AdjustmentLayerLegacy, PhotoEffectReadsTheLookName)
{
    CAdjustmentLayerPhotoEffectSettings look;
    ASSERT_TRUE(look.ReadFromXmlString(Legacy(L"<string id=\"PhotoEffectName\">105</string>")));
    EXPECT_EQ(14, look.m_nPhotoEffectIndex);
    ASSERT_TRUE(look.ReadFromXmlString(Legacy(Int(L"PhotoEffectName", L"105"))));
    EXPECT_EQ(14, look.m_nPhotoEffectIndex);
    ASSERT_TRUE(look.ReadFromXmlString(Legacy(L"<string id=\"PhotoEffectName\">nope</string>")));
    EXPECT_EQ(0, look.m_nPhotoEffectIndex);
}

TEST(AdjustmentLayerLegacy, KindsWithoutALegacyFormReadNothing)
{
    CAdjustmentLayerInvertSettings invert;
    ASSERT_TRUE(invert.ReadFromXmlString(Legacy(Int(L"Levels", L"9"))));
    EXPECT_EQ(4, invert.m_nLevels);

    CAdjustmentLayerSplitToneSettings split;
    ASSERT_TRUE(split.ReadFromXmlString(Legacy(Int(L"ShadowsHue", L"90") + Int(L"Balance", L"3"))));
    EXPECT_TRUE(split.IsEqual(CAdjustmentLayerSplitToneSettings()));

    CAdjustmentLayerLowLightSettings lowLight;
    ASSERT_TRUE(lowLight.ReadFromXmlString(
        Legacy(std::wstring(L"<floatingPoint-array id=\"ScotopicWhite\">3 1 2 3</floatingPoint-array>") +
               L"<floatingPoint-array id=\"Curve\">1 0.5</floatingPoint-array>")));
    EXPECT_TRUE(lowLight.IsEqual(CAdjustmentLayerLowLightSettings()));

    CAdjustmentLayerColorLUTSettings lut;
    ASSERT_TRUE(lut.ReadFromXmlString(Legacy(Int(L"Extents00", L"2") + L"<string id=\"Title\">t</string>")));
    EXPECT_EQ(0, lut.m_nExtents00);
    EXPECT_TRUE(lut.m_strTitle.empty());
}

}  // namespace
