// The effect chains of the adjustment kinds: which effect each kind creates, the bytes of every
// property it sets in the order it sets them, and the inputs it wires, for the defaults and the
// cases that matter; then the failure paths with their debugger lines and warning boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/support/DebugCapture.h"
#include "filters/support/D2DTestSupport.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "imaging/layers/adjustments/AdjustmentLayerFactory.h"
#include "imaging/layers/adjustments/AdjustmentLayerKindClasses.h"
#include "layers/support/LayerD2DSupport.h"
#include "layers/support/RefusingLayerObjects.h"

using layertest::EffectRecord;
using layertest::HexOf;
using layertest::HexOfFloats;
using Microsoft::WRL::ComPtr;

namespace {

using namespace layertest::builtin;

using Settings = std::shared_ptr<CAdjustmentLayerSettings>;
using Values = std::vector<std::pair<UINT32, std::string>>;

template <class T>
Settings Make(const std::function<void(T&)>& change = nullptr)
{
    auto settings = std::make_shared<T>();
    if (change)
        change(*settings);
    return settings;
}

std::string Vector2(float x, float y)
{
    return HexOfFloats({x, y});
}

// Each kind's class id as the kinds' descriptions give it (the built-ins' are Direct2D's own).
constexpr const char* kExposure = "{A32255E0-3E16-4E7A-9FF4-4CC4302E3FC6}";
constexpr const char* kAddSolidColor = "{DEC21293-69F0-4B90-9025-1BAC7BA5F832}";
constexpr const char* kThreshold = "{4B27F3E3-B469-4A61-8AB5-9A12D76A45B7}";
constexpr const char* kHSL = "{CE8FC1C1-84A2-47BB-AF77-92FE575F0308}";
constexpr const char* kRGB = "{69BFEB9A-05CE-4F5C-845F-25D83A84A457}";
constexpr const char* kLevels = "{73B13DCD-D440-4E9C-97D8-25CBBD4C1B3F}";
constexpr const char* kClarity = "{37FF32FE-921C-42E0-A669-55B9E5D175DC}";
constexpr const char* kVignette = "{472D12F6-BBE2-41DD-97FE-E7A3AAC59828}";
constexpr const char* kSharpen = "{23D79E58-83AB-427A-427A-8031651874E2}";
constexpr const char* kColorBalance = "{53734151-E68E-4350-A442-36DEDC507D04}";
constexpr const char* kVibrance = "{8784E65B-D656-4BE9-8F4B-4C6113B1EB05}";
constexpr const char* kBlackAndWhite = "{8B7D2140-9E03-4AF1-B644-724BAFF810B8}";
constexpr const char* kAdvancedColor = "{394DBCA0-F732-466C-9451-A7D4344932F7}";
constexpr const char* kLCE = "{D94E824E-3608-4B21-AA22-B640A3119DA5}";
constexpr const char* kGradientMap = "{4E98FDE9-49A9-41E3-9632-B741FFB9B96F}";
constexpr const char* kSkinTune = "{7A6B1899-AD1C-46AC-8B01-C2DB29FF02C6}";
constexpr const char* kPhotoEffect = "{5DABBA1E-2702-4B76-9404-1DE84837F2B1}";
constexpr const char* kLowLight = "{736A71FC-EB90-4E19-9588-D3C494F3F4E0}";
constexpr const char* kWhiteBalance = "{1C53EE20-F664-494E-BA11-04C929671CC0}";
constexpr const char* kDehaze = "{53951A62-D74D-4365-A98D-D71FABD45D3C}";
constexpr const char* kDenoise = "{086D72F6-C9E7-4527-8336-01EE891EA530}";
constexpr const char* kSplitTone = "{1DF1EE61-79D5-4B8E-80D8-AD57D8A6EA38}";
constexpr const char* kColorLUT = "{9C708038-E137-4A9E-B34F-E455A55EDE08}";

GUID ParseGuid(const char* text)
{
    GUID g{};
    unsigned long d1;
    unsigned int d2, d3, b[8];
    std::sscanf(text, "{%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4],
                &b[5], &b[6], &b[7]);
    g.Data1 = d1;
    g.Data2 = static_cast<unsigned short>(d2);
    g.Data3 = static_cast<unsigned short>(d3);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<unsigned char>(b[i]);
    return g;
}

// 0.01 and 1/255 as the nearest floats, the factors the kinds scale percentages and levels by.
constexpr float kPercent = 0.01f;
constexpr float kLevel = 0.003921568859368563f;

std::vector<float> Ramp256()
{
    std::vector<float> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = static_cast<float>(i) * kLevel;
    ramp[255] = 1.0f;
    return ramp;
}

// The posterize steps for four levels as the description puts them: 0 for entries 0 to 33, 1/3
// for 34 to 66, 2/3 for 67 to 98, 1 for entry 99 (thirds as k times the float nearest 1/3).
std::vector<float> FourLevelPosterize()
{
    const float third = 1.0f / 3.0f;
    std::vector<float> table(100);
    for (int i = 0; i < 100; ++i)
        table[i] = i <= 33 ? 0.0f : i <= 66 ? third : i <= 98 ? 2.0f * third : 1.0f;
    return table;
}

// CIE L*a*b* to XYZ (D50) as the low-light layer sends its white, from the written formula.
std::vector<float> LabToXyzFormula(float l, float a, float b)
{
    const float fy = l * 0.00862069f + 0.13793103f;
    const float fx = fy + a * 0.002f;
    const float fz = fy - b * 0.005f;
    auto g = [](float t) { return t > 0.20689656f ? t * t * t : (t - 0.13793103f) * 0.12841856f; };
    const float y = fy > 0.20689656f ? fy * fy * fy : (l * 0.00862069f) * 0.12841856f;
    return {0.96422f * g(fx), y, 0.82521f * g(fz)};
}

struct TranscriptCase {
    const char* name;
    std::function<Settings()> settings;
    AdjustmentRenderScale scale;
    const char* clsid;
    Values values;
    bool lookupInput;  // a bitmap is set on input 1
};

std::vector<TranscriptCase> TranscriptCases()
{
    using E = CAdjustmentLayerExposureSettings;
    using Bl = CAdjustmentLayerBlurSettings;
    using Cu = CAdjustmentLayerCurvesSettings;
    const AdjustmentRenderScale one{1.0f, 640, 480};
    const std::string zero = HexOf(0.0f);
    const std::string hard = HexOf(UINT32{1});
    const std::string invert = HexOfFloats({1.0f, 0.0f});
    const std::string ramp = HexOfFloats(Ramp256());
    std::vector<float> longTable(300, 0.5f);
    std::vector<float> longTableHead(256, 0.5f);
    std::vector<float> curve(256, 0.0f);
    curve[0] = 0.25f;
    curve[1] = 0.5f;
    curve[2] = 0.75f;
    std::vector<float> twoEdgeLut(24);
    for (size_t i = 0; i < twoEdgeLut.size(); ++i)
        twoEdgeLut[i] = static_cast<float>(i) / 24.0f;
    return {
        {"Exposure default", [] { return Make<E>(); }, one, kExposure, {{0, zero}, {1, zero}}, false},
        {"Exposure +100 gives 2", [] { return Make<E>([](E& s) { s.m_nBrightness = 100; }); }, one, kExposure,
         {{0, HexOf(2.0f)}, {1, zero}}, false},
        {"Exposure +150 sends 3 (the effect clamps)", [] { return Make<E>([](E& s) { s.m_nBrightness = 150; }); },
         one, kExposure, {{0, HexOf(3.0f)}, {1, zero}}, false},
        {"Exposure -37", [] { return Make<E>([](E& s) { s.m_nBrightness = -37; }); }, one, kExposure,
         {{0, HexOf(-74.0f * kPercent)}, {1, zero}}, false},
        {"Exposure contrast -250 sends -2.5", [] { return Make<E>([](E& s) { s.m_nContrast = -250; }); }, one,
         kExposure, {{0, zero}, {1, HexOf(-2.5f)}}, false},

        {"Blur default", [] { return Make<Bl>(); }, one, kGaussianBlur, {{0, HexOf(20.0f)}, {2, hard}}, false},
        {"Blur at half size", [] { return Make<Bl>(); }, {0.5f, 640, 480}, kGaussianBlur,
         {{0, HexOf(10.0f)}, {2, hard}}, false},
        {"Blur directional at half size",
         [] { return Make<Bl>([](Bl& s) { s.m_nBlurType = 1; s.m_nAngle = 30; }); }, {0.5f, 640, 480},
         kDirectionalBlur, {{0, HexOf(10.0f)}, {1, HexOf(30.0f)}, {3, hard}}, false},

        {"Saturation default", [] { return Make<CAdjustmentLayerSaturationSettings>(); }, one, kSaturation,
         {{0, HexOf(0.5f)}}, false},
        {"Saturation 0", [] { return Make<CAdjustmentLayerSaturationSettings>([](auto& s) { s.m_nSaturation = 0; }); },
         one, kSaturation, {{0, zero}}, false},
        {"Saturation 200 sends 2",
         [] { return Make<CAdjustmentLayerSaturationSettings>([](auto& s) { s.m_nSaturation = 200; }); }, one,
         kSaturation, {{0, HexOf(2.0f)}}, false},

        {"Posterize default", [] { return Make<CAdjustmentLayerPosterizeSettings>(); }, one, kDiscreteTransfer,
         {{0, HexOfFloats(FourLevelPosterize())}, {2, HexOfFloats(FourLevelPosterize())},
          {4, HexOfFloats(FourLevelPosterize())}},
         false},

        {"Curves default", [] { return Make<Cu>(); }, one, kTableTransfer, {{4, ramp}, {0, ramp}, {2, ramp}}, false},
        {"Curves short, empty and long tables",
         [=] {
             return Make<Cu>([=](Cu& s) {
                 s.m_vecRed = {0.0f, 0.5f, 1.0f};
                 s.m_vecGreen.clear();
                 s.m_vecBlue = longTable;
             });
         },
         one, kTableTransfer,
         {{4, HexOfFloats(longTableHead)}, {0, HexOfFloats({0.0f, 0.5f, 1.0f})}, {2, HexOfFloats({0.0f, 1.0f})}},
         false},

        {"Invert default", [] { return Make<CAdjustmentLayerInvertSettings>(); }, one, kTableTransfer,
         {{4, invert}, {0, invert}, {2, invert}}, false},
        {"Invert ignores its levels",
         [] { return Make<CAdjustmentLayerInvertSettings>([](auto& s) { s.m_nLevels = 9; }); }, one, kTableTransfer,
         {{4, invert}, {0, invert}, {2, invert}}, false},

        {"DirectionalBlur default at half size", [] { return Make<CAdjustmentLayerDirectionalBlurSettings>(); },
         {0.5f, 640, 480}, kDirectionalBlur, {{0, HexOf(40.0f)}, {1, zero}, {3, hard}}, false},

        {"AddSolidColor default", [] { return Make<CAdjustmentLayerAddSolidColorSettings>(); }, one, kAddSolidColor,
         {{0, HexOf(0.78125f)}, {1, HexOf(0.78125f)}, {2, zero}, {3, HexOf(30.0f * kPercent)}}, false},
        {"AddSolidColor 255 is 255/256",
         [] { return Make<CAdjustmentLayerAddSolidColorSettings>([](auto& s) { s.m_nBlue = 255; }); }, one,
         kAddSolidColor,
         {{0, HexOf(0.78125f)}, {1, HexOf(0.78125f)}, {2, HexOf(0.99609375f)}, {3, HexOf(30.0f * kPercent)}}, false},

        {"Threshold default", [] { return Make<CAdjustmentLayerThresholdSettings>(); }, one, kThreshold,
         {{0, HexOf(0.5f)}}, false},
        {"Threshold 150 sends 1.5",
         [] { return Make<CAdjustmentLayerThresholdSettings>([](auto& s) { s.m_nThreshold = 150; }); }, one,
         kThreshold, {{0, HexOf(1.5f)}}, false},

        {"HSL -100 50 0",
         [] {
             return Make<CAdjustmentLayerHSLSettings>([](auto& s) {
                 s.m_nHue = -100;
                 s.m_nSaturation = 50;
             });
         },
         one, kHSL, {{0, HexOf(-1.0f)}, {1, HexOf(0.5f)}, {2, zero}}, false},
        {"RGB default", [] { return Make<CAdjustmentLayerRGBSettings>(); }, one, kRGB,
         {{0, zero}, {1, zero}, {2, zero}}, false},

        {"Clarity default at a quarter of 4000 x 3000", [] { return Make<CAdjustmentLayerClaritySettings>(); },
         {0.25f, 4000, 3000}, kClarity,
         {{0, zero},
          {1, zero},
          {2, zero},
          {3, HexOf(50.0f * kPercent)},
          {4, HexOf(int32_t{1})},
          {5, HexOf(30.0f * 0.0001f + 0.0005f)},
          {6, Vector2(1000.0f, 750.0f)}},
         false},

        {"Levels default", [] { return Make<CAdjustmentLayerLevelsSettings>(); }, one, kLevels,
         {{0, zero}, {1, HexOf(255.0f * kLevel)}, {2, HexOf(1.0f)}, {3, zero}, {4, HexOf(255.0f * kLevel)},
          {5, HexOf(1.0f)}, {6, zero}, {7, HexOf(255.0f * kLevel)}, {8, HexOf(1.0f)}, {9, zero},
          {10, HexOf(255.0f * kLevel)}, {11, HexOf(1.0f)}},
         false},
        {"Levels white point 128 and a gamma",
         [] {
             return Make<CAdjustmentLayerLevelsSettings>([](auto& s) {
                 s.m_nWhitePointRGB = 128;
                 s.m_nBlackPointBlue = 3;
                 s.m_fGammaGreen = 1.7f;
             });
         },
         one, kLevels,
         {{0, zero}, {1, HexOf(128.0f * kLevel)}, {2, HexOf(1.0f)}, {3, zero}, {4, HexOf(255.0f * kLevel)},
          {5, HexOf(1.0f)}, {6, zero}, {7, HexOf(255.0f * kLevel)}, {8, HexOf(1.7f)}, {9, HexOf(3.0f * kLevel)},
          {10, HexOf(255.0f * kLevel)}, {11, HexOf(1.0f)}},
         false},

        {"Vignette default", [] { return Make<CAdjustmentLayerVignetteSettings>(); }, one, kVignette,
         {{0, HexOf(0.5f)}, {1, HexOf(0.5f)}, {2, HexOf(0.5f)}}, false},
        {"Sharpen default", [] { return Make<CAdjustmentLayerSharpenSettings>(); }, one, kSharpen,
         {{0, HexOf(70.0f * kPercent)}, {1, HexOf(3.0f)}, {2, HexOf(kPercent)}, {3, HexOf(50.0f)}}, false},
        {"Sharpen at a quarter scales the radius only", [] { return Make<CAdjustmentLayerSharpenSettings>(); },
         {0.25f, 640, 480}, kSharpen,
         {{0, HexOf(70.0f * kPercent)}, {1, HexOf(0.75f)}, {2, HexOf(kPercent)}, {3, HexOf(50.0f)}}, false},
        {"ColorBalance default", [] { return Make<CAdjustmentLayerColorBalanceSettings>(); }, one, kColorBalance,
         {{0, zero}, {1, zero}, {2, zero}}, true},
        {"Vibrance -40", [] { return Make<CAdjustmentLayerVibranceSettings>([](auto& s) { s.m_nVibrance = -40; }); },
         one, kVibrance, {{0, zero}, {1, zero}, {2, zero}, {3, HexOf(-40.0f * kPercent)}}, false},
        {"BlackAndWhite default never sends Opacity", [] { return Make<CAdjustmentLayerBlackAndWhiteSettings>(); },
         one, kBlackAndWhite,
         {{0, HexOf(30.0f * kPercent)}, {1, HexOf(59.0f * kPercent)}, {2, HexOf(11.0f * kPercent)}, {3, zero}},
         false},

        {"AdvancedColor with hue 3 at -15 and a short lightness list",
         [] {
             return Make<CAdjustmentLayerAdvancedColorSettings>([](auto& s) {
                 s.m_vecHue[3] = -15;
                 s.m_nVibrance = 25;
                 s.m_nActiveChannel = 5;
                 s.m_vecSaturation = {1, 2, 3, 4, 5, 6, 7, 8, 9};
                 s.m_vecLightness = {7};
             });
         },
         one, kAdvancedColor,
         [&] {
             Values v{{0, HexOf(25.0f * kPercent)}};
             for (UINT32 i = 0; i < 8; ++i)
                 v.emplace_back(1 + i, HexOf(i == 3 ? -15.0f : 0.0f));
             for (UINT32 i = 0; i < 8; ++i)
                 v.emplace_back(9 + i, HexOf(static_cast<float>(i + 1)));
             for (UINT32 i = 0; i < 8; ++i)
                 v.emplace_back(17 + i, HexOf(i == 0 ? 7.0f : 0.0f));
             return v;
         }(),
         false},

        {"LCE default at half of 4000 x 3000", [] { return Make<CAdjustmentLayerLCESettings>(); },
         {0.5f, 4000, 3000}, kLCE,
         {{0, HexOf(0.25f)}, {1, zero}, {2, zero}, {3, zero}, {4, zero}, {5, zero}, {6, zero},
          {7, Vector2(2000.0f, 1500.0f)}},
         false},
        {"LCE with two equalizer values",
         [] { return Make<CAdjustmentLayerLCESettings>([](auto& s) { s.m_vecLightEqualizerValues = {0.5f, -0.25f}; }); },
         one, kLCE,
         {{0, HexOf(0.25f)}, {1, zero}, {2, HexOf(0.5f)}, {3, HexOf(-0.25f)}, {4, zero}, {5, zero}, {6, zero},
          {7, Vector2(640.0f, 480.0f)}},
         false},

        {"GradientMap default never sends the alphas", [] { return Make<CAdjustmentLayerGradientMapSettings>(); },
         one, kGradientMap,
         {{0, zero}, {1, zero}, {2, HexOf(0.99609375f)}, {4, HexOf(0.99609375f)}, {5, HexOf(0.484375f)}, {6, zero}},
         false},

        {"SkinTune default", [] { return Make<CAdjustmentLayerSkinTuneSettings>(); }, {2.0f, 100, 50}, kSkinTune,
         {{0, HexOf(0.25f)}, {1, zero}, {2, HexOf(0.5f * 0.5f * 0.02f + 0.0005f)}, {3, Vector2(200.0f, 100.0f)}},
         false},
        {"SkinTune radius 1 and 0",
         [] { return Make<CAdjustmentLayerSkinTuneSettings>([](auto& s) { s.m_fRadius = 1.0f; }); }, one, kSkinTune,
         {{0, HexOf(0.25f)}, {1, zero}, {2, HexOf(0.02f + 0.0005f)}, {3, Vector2(640.0f, 480.0f)}}, false},

        {"PhotoEffect default sends the second id of 110", [] { return Make<CAdjustmentLayerPhotoEffectSettings>(); },
         one, kPhotoEffect, {{0, HexOf(UINT32{8852})}}, false},
        {"PhotoEffect 117",
         [] {
             return Make<CAdjustmentLayerPhotoEffectSettings>([](auto& s) { s.m_nPhotoEffectIndex = 16; });
         },
         one, kPhotoEffect, {{0, HexOf(UINT32{8859})}}, false},

        {"LowLight default", [] { return Make<CAdjustmentLayerLowLightSettings>(); }, one, kLowLight,
         {{0, HexOfFloats(LabToXyzFormula(100.0f, 0.0f, -50.0f))}, {1, HexOfFloats(std::vector<float>(256, 0.0f))}},
         false},
        {"LowLight short white and curve",
         [] {
             return Make<CAdjustmentLayerLowLightSettings>([](auto& s) {
                 s.m_vecScotopicWhite = {50.0f};
                 s.m_vecCurve = {0.25f, 0.5f, 0.75f};
             });
         },
         one, kLowLight,
         {{0, HexOfFloats(LabToXyzFormula(50.0f, 0.0f, -50.0f))}, {1, HexOfFloats(curve)}}, false},

        {"WhiteBalance offsets",
         [] {
             return Make<CAdjustmentLayerWhiteBalanceSettings>([](auto& s) {
                 s.m_fTemperatureOffset = 0.5f;
                 s.m_fTintOffset = -0.25f;
             });
         },
         one, kWhiteBalance, {{0, HexOf(0.5f)}, {1, HexOf(-0.25f)}}, false},
        {"Dehaze default at 640 x 480", [] { return Make<CAdjustmentLayerDehazeSettings>(); }, one, kDehaze,
         {{0, HexOf(0.25f)}, {1, Vector2(640.0f, 480.0f)}}, false},
        {"Denoise default at half of 1000 x 800", [] { return Make<CAdjustmentLayerDenoiseSettings>(); },
         {0.5f, 1000, 800}, kDenoise,
         {{0, HexOf(0.2f)},
          {2, HexOf(1.0f)},
          {1, HexOf(0.5f)},
          {4, HexOf(0.5f)},
          {9, HexOf(UINT32{2})},
          {7, Vector2(500.0f, 400.0f)},
          {8, HexOf(0.5f)}},
         false},
        {"SplitTone shadows 180 and 50, balance -20",
         [] {
             return Make<CAdjustmentLayerSplitToneSettings>([](auto& s) {
                 s.m_nShadowsHue = 180;
                 s.m_nShadowsSaturation = 50;
                 s.m_nHighlightsHue = 90;
                 s.m_nBalance = -20;
             });
         },
         one, kSplitTone,
         {{0, HexOf(0.5f)}, {1, HexOf(0.5f)}, {2, HexOf(90.0f * 0.0027777778f)}, {3, zero}, {4, HexOf(-20.0f)}},
         false},

        {"ColorLUT default renders the identity of 16", [] { return Make<CAdjustmentLayerColorLUTSettings>(); }, one,
         kColorLUT, {{0, Vector2(4.0f, 4.0f)}, {1, HexOf(16.0f)}}, true},
        {"ColorLUT of edge 2",
         [=] {
             return Make<CAdjustmentLayerColorLUTSettings>([=](auto& s) {
                 s.m_nExtents00 = 2;
                 s.m_vecData = twoEdgeLut;
             });
         },
         one, kColorLUT, {{0, Vector2(2.0f, 1.0f)}, {1, HexOf(2.0f)}}, true},
        {"ColorLUT with data too short for its edge",
         [=] {
             return Make<CAdjustmentLayerColorLUTSettings>([=](auto& s) {
                 s.m_nExtents00 = 3;
                 s.m_vecData = twoEdgeLut;
             });
         },
         one, kColorLUT, {{0, Vector2(4.0f, 4.0f)}, {1, HexOf(16.0f)}}, true},
    };
}

class AdjustmentEffectTest : public layertest::LayerD2DTest {
protected:
    std::shared_ptr<CAdjustmentLayerEffectChain> Chain(const Settings& settings,
                                                       const AdjustmentRenderScale& scale = {1.0f, 64, 64})
    {
        return settings->GetAdjustmentEffect(wrapper, &scale);
    }
};

TEST_F(AdjustmentEffectTest, EveryKindSendsItsValuesToItsEffect)
{
    for (const TranscriptCase& c : TranscriptCases()) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CAdjustmentLayerEffectChain> chain;
        const Settings settings = c.settings();
        const std::vector<EffectRecord> records = RecordEffects(
            [&] { chain = settings->GetAdjustmentEffect(wrapper, &c.scale); },
            [&] {
                std::vector<ID2D1Effect*> effects;
                if (chain)
                    for (const auto& entry : chain->m_vecEffects)
                        effects.push_back(entry->m_pEffect.Get());
                return effects;
            });
        ASSERT_NE(nullptr, chain);
        ASSERT_EQ(1u, chain->m_vecEffects.size());
        EXPECT_EQ(0, chain->m_vecEffects[0]->m_nInputIndex);
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(c.clsid, records[0].clsid);
        EXPECT_EQ(c.values, records[0].values);
        ASSERT_EQ(c.lookupInput ? 1u : 0u, records[0].inputs.size());
        if (c.lookupInput) {
            EXPECT_EQ(1u, records[0].inputs[0].first);
            ComPtr<ID2D1Image> input;
            chain->m_vecEffects[0]->m_pEffect->GetInput(1, input.GetAddressOf());
            EXPECT_NE(nullptr, input);
        }
    }
}

TEST_F(AdjustmentEffectTest, BlurTypesOtherThanGaussianAndDirectionalGiveAnEmptyChain)
{
    for (int32_t type : {2, -1, 100}) {
        auto settings = Make<CAdjustmentLayerBlurSettings>([=](auto& s) { s.m_nBlurType = type; });
        const std::vector<std::string> created = RecordLines([&] {
            const auto chain = Chain(settings);
            ASSERT_NE(nullptr, chain);
            EXPECT_TRUE(chain->m_vecEffects.empty());
        }, {"CreateEffect "});
        EXPECT_TRUE(created.empty()) << type;
    }
}

TEST_F(AdjustmentEffectTest, EveryCallRegistersAgainAndMakesNewEffects)
{
    CountRegistrations(layer.factory.Get());
    const Settings kinds[] = {Make<CAdjustmentLayerExposureSettings>(), Make<CAdjustmentLayerSplitToneSettings>(),
                              Make<CAdjustmentLayerColorLUTSettings>()};
    const char* clsids[] = {kExposure, kSplitTone, kColorLUT};
    for (size_t k = 0; k < std::size(kinds); ++k) {
        SCOPED_TRACE(clsids[k]);
        const GUID clsid = ParseGuid(clsids[k]);
        const auto first = Chain(kinds[k]);
        const auto second = Chain(kinds[k]);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(2, RegistrationCalls(&clsid));
        EXPECT_NE(first->m_vecEffects[0]->m_pEffect.Get(), second->m_vecEffects[0]->m_pEffect.Get());
        EXPECT_NE(first->m_vecEffects[0].get(), second->m_vecEffects[0].get());
    }
}

TEST_F(AdjustmentEffectTest, ClarityAndLCERegisterTheLocalToneMapTheyUse)
{
    CountRegistrations(layer.factory.Get());
    const GUID toneMap = ParseGuid("{DA149F50-71C1-4DCA-9E14-6D821A5924E4}");
    ASSERT_NE(nullptr, Chain(Make<CAdjustmentLayerClaritySettings>()));
    EXPECT_EQ(1, RegistrationCalls(&toneMap));
    ASSERT_NE(nullptr, Chain(Make<CAdjustmentLayerLCESettings>()));
    EXPECT_EQ(2, RegistrationCalls(&toneMap));
}

TEST_F(AdjustmentEffectTest, TheColorBalanceLookupHoldsItsLevels)
{
    const auto chain = Chain(Make<CAdjustmentLayerColorBalanceSettings>());
    ASSERT_NE(nullptr, chain);
    ComPtr<ID2D1Image> input;
    chain->m_vecEffects[0]->m_pEffect->GetInput(1, input.GetAddressOf());
    ComPtr<ID2D1Bitmap1> lookup;
    ASSERT_EQ(S_OK, input.As(&lookup));
    EXPECT_EQ(DXGI_FORMAT_R32G32B32A32_FLOAT, lookup->GetPixelFormat().format);
    const D2D1_SIZE_U size = lookup->GetPixelSize();
    ASSERT_EQ(256u, size.width);
    ASSERT_EQ(4u, size.height);
    const std::vector<float> floats = d2dtest::ReadFloats(layer.dc.Get(), lookup.Get());
    ASSERT_EQ(256u * 4u * 4u, floats.size());
    for (size_t i = 0; i < floats.size(); ++i) {
        const size_t row = i / 1024, column = (i / 4) % 256, channel = i % 4;
        const float expected = row < 3 && column == 1 && channel == 0 ? 1.0f : 0.5f;
        ASSERT_EQ(expected, floats[i]) << "row " << row << " column " << column << " channel " << channel;
    }
}

TEST_F(AdjustmentEffectTest, TheColorTableBitmapHoldsTheTableOrTheIdentity)
{
    // Edge 2: tiles across 2, down 1, so 4 x 2 texels; the texel of red r (column), green g (row)
    // and blue b (tile) holds the colour at (r x 2 + g) x 2 + b.
    std::vector<float> data(24);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = 0.125f + static_cast<float>(i) / 32.0f;
    auto two = Make<CAdjustmentLayerColorLUTSettings>([&](auto& s) {
        s.m_nExtents00 = 2;
        s.m_vecData = data;
    });
    auto chain = Chain(two);
    ASSERT_NE(nullptr, chain);
    auto entry = std::static_pointer_cast<CColorLUTAdjustmentLayerEffect>(chain->m_vecEffects[0]);
    ASSERT_NE(nullptr, entry->m_pLookupBitmap);
    ASSERT_EQ(4u, entry->m_pLookupBitmap->GetPixelSize().width);
    ASSERT_EQ(2u, entry->m_pLookupBitmap->GetPixelSize().height);
    std::vector<float> texels = d2dtest::ReadFloats(layer.dc.Get(), entry->m_pLookupBitmap.Get());
    ASSERT_EQ(4u * 2u * 4u, texels.size());
    for (size_t b = 0; b < 2; ++b)
        for (size_t g = 0; g < 2; ++g)
            for (size_t r = 0; r < 2; ++r) {
                const size_t texel = (g * 4 + b * 2 + r) * 4;
                const size_t colour = ((r * 2 + g) * 2 + b) * 3;
                for (size_t c = 0; c < 3; ++c)
                    EXPECT_EQ(data[colour + c], texels[texel + c]) << r << g << b << c;
                EXPECT_EQ(1.0f, texels[texel + 3]);
            }

    // No table: 64 x 64 texels of the identity of 16.
    chain = Chain(Make<CAdjustmentLayerColorLUTSettings>());
    ASSERT_NE(nullptr, chain);
    entry = std::static_pointer_cast<CColorLUTAdjustmentLayerEffect>(chain->m_vecEffects[0]);
    ASSERT_NE(nullptr, entry->m_pLookupBitmap);
    EXPECT_EQ(64u, entry->m_pLookupBitmap->GetPixelSize().width);
    texels = d2dtest::ReadFloats(layer.dc.Get(), entry->m_pLookupBitmap.Get());
    ASSERT_EQ(64u * 64u * 4u, texels.size());
    // Blue level 5 lies in tile column 1, tile row 1; red 3, green 7 inside it.
    const size_t at = ((16 + 7) * 64 + 16 + 3) * 4;
    EXPECT_FLOAT_EQ(3.0f / 15.0f, texels[at]);
    EXPECT_FLOAT_EQ(7.0f / 15.0f, texels[at + 1]);
    EXPECT_FLOAT_EQ(5.0f / 15.0f, texels[at + 2]);
}

TEST_F(AdjustmentEffectTest, KindsThatReadTheRenderSizeNeedIt)
{
    const Settings needing[] = {Make<CAdjustmentLayerBlurSettings>(),   Make<CAdjustmentLayerClaritySettings>(),
                                Make<CAdjustmentLayerSharpenSettings>(), Make<CAdjustmentLayerLCESettings>(),
                                Make<CAdjustmentLayerSkinTuneSettings>(), Make<CAdjustmentLayerDehazeSettings>(),
                                Make<CAdjustmentLayerDenoiseSettings>()};
    for (const Settings& s : needing)
        EXPECT_EQ(nullptr, s->GetAdjustmentEffect(wrapper, nullptr)) << s->GetType();
    EXPECT_NE(nullptr, Make<CAdjustmentLayerExposureSettings>()->GetAdjustmentEffect(wrapper, nullptr));
}

TEST_F(AdjustmentEffectTest, AWrapperWithoutAContextOrAFactoryBuildsNothing)
{
    const AdjustmentRenderScale scale{1.0f, 8, 8};
    auto noFactory = std::make_shared<CDirect2DContextWrapper>(nullptr, layer.dc.Get(), nullptr);
    auto noContext = std::make_shared<CDirect2DContextWrapper>(layer.factory.Get(), nullptr, nullptr);
    for (int id = 1; id <= 30; ++id) {
        if (id == 29)
            continue;
        const Settings settings = CAdjustmentLayerFactory().CreateById(id);
        ASSERT_NE(nullptr, settings);
        EXPECT_EQ(nullptr, settings->GetAdjustmentEffect(nullptr, &scale)) << id;
        EXPECT_EQ(nullptr, settings->GetAdjustmentEffect(noContext, &scale)) << id;
        EXPECT_EQ(nullptr, settings->GetAdjustmentEffect(noFactory, &scale)) << id;
    }
}

// A debugger line the failure paths must give: the file, the line when it is fixed (else any
// positive line) and the function. An effect's own registration names its source file, with or
// without the extension.
struct ExpectedLine {
    std::wstring file;
    int line;
    std::wstring function;
    bool effectSource = false;
};

void ExpectLines(const std::vector<std::wstring>& lines, const std::vector<ExpectedLine>& expected, HRESULT hr)
{
    ASSERT_EQ(expected.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        layertest::ErrorLine parsed;
        ASSERT_TRUE(layertest::ParseErrorLine(lines[i], parsed));
        EXPECT_EQ(hr, parsed.hr);
        if (expected[i].effectSource)
            EXPECT_TRUE(parsed.file == expected[i].file || parsed.file == expected[i].file + L".cpp")
                << std::string(parsed.file.begin(), parsed.file.end());
        else
            EXPECT_EQ(expected[i].file, parsed.file);
        if (expected[i].line != 0)
            EXPECT_EQ(expected[i].line, parsed.line);
        else
            EXPECT_GT(parsed.line, 0);
        EXPECT_EQ(expected[i].function, parsed.function);
    }
}

struct FailureCase {
    int kind;
    std::vector<ExpectedLine> lines;
};

TEST_F(AdjustmentEffectTest, ARefusedRegistrationEndsTheCallWithTheKindsOwnLines)
{
    // Every registration refused; the built-in kinds register nothing and still build their chain.
    const std::vector<FailureCase> cases = {
        {1, {}},  {8, {}},  {9, {}},  {10, {}}, {11, {}}, {12, {}}, {14, {}}, {15, {}}, {16, {}},
        {17, {}}, {18, {}}, {19, {}}, {21, {}}, {24, {}}, {27, {}},
        {13, {{L"D2DEffectClarity", 0, L"CD2DEffectClarity::Register"}}},
        {20,
         {{L"D2DEffectLocalToneMap", 0, L"CD2DEffectLocalToneMap::Register", true},
          {L"D2DEffectLCE", 48, L"CD2DEffectLCE::Register"}}},
        {22, {{L"D2DEffectSkinTune", 0, L"CD2DEffectSkinTune::Register", true}}},
        {23, {{L"D2DEffectPhotoEffect", 0, L"CD2DEffectPhotoEffect::Register", true}}},
        {25, {{L"D2DEffectDehaze", 0, L"CD2DEffectDehaze::Register", true}}},
        {26, {{L"D2DEffectDenoise", 0, L"CD2DEffectDenoise::Register", true}}},
        {28, {{L"D2DEffectSplitTone", 107, L"CD2DEffectSplitTone::Register"}}},
        {30, {{L"D2DEffect3DLUT", 0, L"CD2DEffect3DLUT::Register", true}}},
    };
    for (HRESULT hr : {E_NOINTERFACE, E_FAIL}) {
        RestoreRefusingObjects();
        RefuseRegistration(layer.factory.Get(), nullptr, hr);
        for (const FailureCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " answer " << std::hex << hr);
            const Settings settings = CAdjustmentLayerFactory().CreateById(c.kind);
            WarningBoxCapture boxes;
            DebugCapture capture;
            EXPECT_EQ(nullptr, Chain(settings));
            ExpectLines(capture.Lines(), c.lines, hr);
            EXPECT_EQ(hr == E_NOINTERFACE && !c.lines.empty() ? 1u : 0u, boxes.Boxes().size());
        }
        for (int builtIn : {2, 3, 4, 5, 6, 7}) {
            DebugCapture capture;
            EXPECT_NE(nullptr, Chain(CAdjustmentLayerFactory().CreateById(builtIn))) << builtIn;
            EXPECT_TRUE(capture.Lines().empty());
        }
    }
}

TEST_F(AdjustmentEffectTest, ARefusedCreationIsReportedByExposureAndColorLUTOnly)
{
    for (HRESULT hr : {E_NOINTERFACE, E_FAIL}) {
        RestoreRefusingObjects();
        RefuseEffectCreation(layer.dc.Get(), nullptr, hr);
        for (int kind = 1; kind <= 30; ++kind) {
            if (kind == 29)
                continue;
            SCOPED_TRACE(testing::Message() << "kind " << kind << " answer " << std::hex << hr);
            std::vector<ExpectedLine> expected;
            if (kind == 1)
                expected = {{L"AdjustmentLayerExposureSettings", 0,
                             L"CAdjustmentLayerExposureSettings::GetAdjustmentEffect"}};
            if (kind == 30)
                expected = {{L"AdjustmentLayerColorLUTSettings", 108,
                             L"CAdjustmentLayerColorLUTSettings::GetAdjustmentEffect"}};
            WarningBoxCapture boxes;
            DebugCapture capture;
            EXPECT_EQ(nullptr, Chain(CAdjustmentLayerFactory().CreateById(kind)));
            ExpectLines(capture.Lines(), expected, hr);
            EXPECT_EQ(hr == E_NOINTERFACE && !expected.empty() ? 1u : 0u, boxes.Boxes().size());
        }
    }
}

TEST_F(AdjustmentEffectTest, ClarityReportsEveryRefusedPropertyAndSetsTheRestAllTheSame)
{
    // A stand-in with one float property takes the Clarity class id: the first value is taken,
    // the six others are refused one by one.
    const GUID clarity = ParseGuid(kClarity);
    ASSERT_EQ(S_OK, d2dtest::ProbeEffect::Register(layer.factory.Get(), clarity, 1));
    RefuseRegistration(layer.factory.Get(), &clarity, S_OK);
    WarningBoxCapture boxes;
    DebugCapture capture;
    std::shared_ptr<CAdjustmentLayerEffectChain> chain;
    const std::vector<std::string> sets =
        RecordLines([&] { chain = Chain(Make<CAdjustmentLayerClaritySettings>()); }, {"SetValue "});
    ASSERT_NE(nullptr, chain);
    ASSERT_EQ(7u, sets.size());
    const std::vector<std::wstring> lines = capture.Lines();
    ASSERT_EQ(6u, lines.size());
    int previous = 0;
    for (const std::wstring& line : lines) {
        layertest::ErrorLine parsed;
        ASSERT_TRUE(layertest::ParseErrorLine(line, parsed));
        EXPECT_TRUE(FAILED(parsed.hr));
        EXPECT_EQ(L"AdjustmentLayerClaritySettings", parsed.file);
        EXPECT_EQ(L"CAdjustmentLayerClaritySettings::GetAdjustmentEffect", parsed.function);
        EXPECT_GT(parsed.line, previous);
        previous = parsed.line;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace

namespace {

// A property's display name from its sub-properties, empty when it has none.
std::wstring DisplayName(ID2D1Effect* effect, UINT32 index)
{
    ComPtr<ID2D1Properties> sub;
    if (FAILED(effect->GetSubProperties(index, sub.GetAddressOf())) || sub == nullptr)
        return L"";
    wchar_t text[64] = {};
    if (FAILED(sub->GetValue(D2D1_SUBPROPERTY_DISPLAYNAME, D2D1_PROPERTY_TYPE_STRING, reinterpret_cast<BYTE*>(text),
                             sizeof text)))
        return L"";
    return text;
}

std::vector<std::wstring> Numbered(const wchar_t* stem, int count)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < count; ++i)
        names.push_back(stem + std::to_wstring(i));
    return names;
}

std::vector<std::wstring> Joined(std::initializer_list<std::vector<std::wstring>> parts)
{
    std::vector<std::wstring> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(AdjustmentEffectTest, TheKindsEffectsAreRegisteredWithTheirPropertiesInIndexOrder)
{
    const struct {
        int kind;
        UINT32 inputs;
        std::vector<std::wstring> names;
        std::vector<std::pair<UINT32, std::wstring>> displayNames;
    } cases[] = {
        {1, 1, {L"Exposure", L"Contrast"}, {{0, L"Exposure"}}},
        {8, 1, {L"Red", L"Green", L"Blue", L"Alpha"}, {}},
        {10, 1, {L"Threshold"}, {}},
        {11, 1, {L"Hue", L"Saturation", L"Lightness"}, {}},
        {12, 1, {L"Red", L"Green", L"Blue"}, {}},
        {13, 1, {L"Clarity", L"Orton", L"SoftLight", L"TonalWidth", L"EnhancedEdgeProcessing", L"Radius", L"ImageSize"}, {}},
        {14, 1,
         {L"BlackPointRGB", L"WhitePointRGB", L"GammaRGB", L"BlackPointRed", L"WhitePointRed", L"GammaRed",
          L"BlackPointGreen", L"WhitePointGreen", L"GammaGreen", L"BlackPointBlue", L"WhitePointBlue", L"GammaBlue"},
         {}},
        {15, 1, {L"Strength", L"Distance", L"Shape"}, {}},
        {16, 2, {L"Strength", L"Radius", L"Threshold", L"Detail"}, {}},
        {17, 2, {L"Hue", L"Saturation", L"Lightness"}, {}},
        {18, 1, {L"Hue", L"Saturation", L"Lightness", L"Vibrance"}, {}},
        {9, 1, {L"Red", L"Green", L"Blue", L"Brightness", L"Opacity"},
         {{0, L"Frequency"}, {1, L"Phase"}, {2, L"Amplitude"}, {3, L"Spread"}}},
        {19, 2, Joined({{L"Vibrance"}, Numbered(L"Hue_", 8), Numbered(L"Saturation_", 8), Numbered(L"Lightness_", 8)}),
         {}},
        {20, 1, Joined({{L"Brightening", L"Darkening"}, Numbered(L"EqualizerValue", 5), {L"ImageSize"}}),
         {{2, L"EQ 1"}, {6, L"EQ 5"}, {7, L"Image Size"}}},
        {21, 1, {L"Red", L"Green", L"Blue", L"Alpha", L"RedEnd", L"GreenEnd", L"BlueEnd", L"AlphaEnd"},
         {{3, L"Spread"}, {4, L"Frequency"}}},
        {22, 1, {L"Smoothing", L"Glow", L"Radius", L"ImageSize"}, {}},
        {23, 1, {L"ColorLUTID"}, {}},
        {27, 2, {L"XYZ_sw", L"curve"}, {{0, L"ScotopicWhite"}, {1, L"Curve"}}},
        {24, 1, {L"TemperatureOffset", L"TintOffset"}, {{0, L"Temperature Offset"}}},
        {25, 1, {L"Amount", L"ImageSize", L"QualityLevel"}, {}},
        {26, 3,
         {L"LumaSigma", L"ColorSigma", L"LumaStrength", L"ColorStrength", L"NoiseRange", L"NoiseScale",
          L"MaskingEnabled", L"ImageSize", L"Scale", L"Method"},
         {}},
        {28, 1, {L"ShadowsHue", L"ShadowsSaturation", L"HighlightsHue", L"HighlightsSaturation", L"Balance"}, {}},
        {30, 2, {L"Dims", L"TileSize"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto chain = Chain(CAdjustmentLayerFactory().CreateById(c.kind));
        ASSERT_NE(nullptr, chain);
        ID2D1Effect* effect = chain->m_vecEffects[0]->m_pEffect.Get();
        EXPECT_EQ(c.inputs, effect->GetInputCount());
        ASSERT_EQ(c.names.size(), effect->GetPropertyCount());
        for (UINT32 i = 0; i < c.names.size(); ++i) {
            wchar_t name[64] = {};
            ASSERT_EQ(S_OK, effect->GetPropertyName(i, name, 64));
            EXPECT_EQ(c.names[i], name) << i;
        }
        for (const auto& [index, display] : c.displayNames)
            EXPECT_EQ(display, DisplayName(effect, index)) << index;
    }
}

}  // namespace

namespace {

TEST_F(AdjustmentEffectTest, ARefusedLocalToneMapGivesItsOwnLineThenTheKindsAndOneWarning)
{
    const GUID toneMap = ParseGuid("{DA149F50-71C1-4DCA-9E14-6D821A5924E4}");
    RefuseRegistration(layer.factory.Get(), &toneMap, E_NOINTERFACE);
    const struct {
        int kind;
        ExpectedLine kindLine;
    } cases[] = {{13, {L"D2DEffectClarity", 0, L"CD2DEffectClarity::Register"}},
                 {20, {L"D2DEffectLCE", 48, L"CD2DEffectLCE::Register"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        WarningBoxCapture boxes;
        DebugCapture capture;
        EXPECT_EQ(nullptr, Chain(CAdjustmentLayerFactory().CreateById(c.kind)));
        ExpectLines(capture.Lines(),
                    {{L"D2DEffectLocalToneMap", 0, L"CD2DEffectLocalToneMap::Register", true}, c.kindLine},
                    E_NOINTERFACE);
        EXPECT_EQ(1u, boxes.Boxes().size());
    }
}

}  // namespace
