// The pixel-targeting mask: what targets and what does not, the first pass at every source format
// against a model of its steps written out here, the edge refinement, the caches that
// SetParameters keeps and drops, and the failures.
#include "imaging/develop/local/PixelTargetingMask.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "core/PixelFormatConversion.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/colour/AdvancedColorProcessor.h"
#include "imaging/develop/colour/ColorCurveBuilders.h"
#include "imaging/develop/colour/SkinFilter.h"
#include "imaging/develop/local/HueWeightTable.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/convolution/Sobel.h"
#include "imaging/filters/framework/SharedFilterParams.h"

namespace {

const int32_t kFull5[5] = {255, 255, 255, 255, 255};
const int32_t kFull8[8] = {255, 255, 255, 255, 255, 255, 255, 255};

// The targeting settings of one adjustment.
struct Targeting {
    int32_t tone[5] = {255, 255, 255, 255, 255};
    int32_t sectors[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    int32_t skin = 0;
    PixelTargetingParams luma;
    std::vector<ColorWheelSelection> selections;
    int32_t wheel = 0;

    void Apply(CPixelTargetingMask& mask) const { mask.SetParameters(tone, sectors, skin, luma, selections, wheel); }
};

// A luma curve with a different weight at every level.
void RampCurve(uint8_t* curve, uint32_t seed)
{
    TestRandom random(seed);
    for (int i = 0; i < 256; ++i)
        curve[i] = static_cast<uint8_t>(random.Below(256));
}

int32_t Rnd(double x)
{
    return static_cast<int32_t>(std::nearbyintf(static_cast<float>(x)));
}

// A source pixel as the pass reads it.
struct Px {
    int32_t r, g, b, a;  // a: -1 without alpha
};

Px PixelAt(const CDIBPtr& dib, int32_t x, int32_t row)
{
    const uint8_t* p = RowOf(dib, row);
    uint16_t w[4] = {};
    switch (dib->GetFormat()) {
    case kPixelFormatBGR24: return {p[3 * x + 2], p[3 * x + 1], p[3 * x], -1};
    case kPixelFormatBGRA32: return {p[4 * x + 2], p[4 * x + 1], p[4 * x], p[4 * x + 3]};
    case kPixelFormatGray8: return {p[x], p[x], p[x], -1};
    case kPixelFormatRGBA64: std::memcpy(w, p + 8 * x, 8); return {w[0], w[1], w[2], w[3]};
    default: std::memcpy(w, p + 2 * x, 2); return {w[0], w[0], w[0], -1};
    }
}

// The first pass from its description, for one pixel. hue: the object's hue-sector table (null
// without sectors); skin table: null without skin; processor: null without the colour wheel.
int32_t ModelPixel(const Px& px, bool sixteen, const int32_t* hueTable, const float* skinTable, int32_t skin,
                   const CAdvancedColorProcessor* wheel, const uint8_t* lumaCurve, const int32_t* toneTable)
{
    int32_t c = 255;
    float H = -1, S = 0, L = 0;
    const bool hsl = hueTable != nullptr || skinTable != nullptr;
    if (hsl) {
        if (sixteen)
            RGBToHSL16(px.r, px.g, px.b, &H, &S, &L);
        else
            RGBToHSL8(px.r, px.g, px.b, &H, &S, &L);
    }
    if (wheel != nullptr) {
        int32_t r = sixteen ? std::min(px.r / 255, 255) : px.r;
        int32_t g = sixteen ? std::min(px.g / 255, 255) : px.g;
        int32_t b = sixteen ? std::min(px.b / 255, 255) : px.b;
        if (wheel->ColorTable() != nullptr)
            wheel->ProcessPixelByCLUT(r, g, b);
        else
            wheel->ProcessPixel(r, g, b, 0, 0, LocalAdjustmentWeights());
        c = (117 * b + 601 * g + 306 * r + 512) >> 10;
    } else if (hueTable != nullptr && H >= 0) {
        c = hueTable[Rnd(H * 255)];
    }
    if (hsl && wheel == nullptr) {
        const float l = L > 0.5f ? 1 - L : L;
        c = Rnd(c * (1 - 0.2 * std::pow(4.8, 1.04 - 2.6 * l)));
        if (S < 0.5f)
            c = Rnd(c * (1 - 0.2 * std::pow(4.8, 1.04 - 2.6 * S)));
    }
    if (skinTable != nullptr && H >= 0) {
        const double v = c * static_cast<double>(skinTable[Rnd(H * 255)]);
        c = skin >= 1 ? static_cast<int32_t>(v) : static_cast<int32_t>(c - v * std::abs(skin) * 0.00390625);
    }
    c = std::min(std::max(c, 0), 255);
    int32_t Y = static_cast<int32_t>(0.11f * px.b + 0.59f * px.g + 0.3f * px.r);
    if (sixteen)
        Y /= 256;
    Y = std::min(Y, 255);
    int32_t m = std::min(c, lumaCurve != nullptr ? static_cast<int32_t>(lumaCurve[Y]) : toneTable[Y]);
    if (px.a >= 0)
        m = m * px.a / (sixteen ? 65535 : 255);
    return m;
}

class PixelTargetingTest : public DevelopBitmapTest {
protected:
    // Random pixels of a format, with some grey pixels and some of alpha 0.
    CDIBPtr Source(int32_t format, int32_t width, int32_t height, uint32_t seed)
    {
        CDIBPtr dib;
        switch (format) {
        case kPixelFormatGray8: factory->GetGray8DIB(dib, width, height); break;
        case kPixelFormatGray16: factory->GetDIB(dib, width, height, 16, 0, nullptr, true); break;
        case kPixelFormatBGR24: factory->GetDIB(dib, width, height, 24); break;
        case kPixelFormatBGRA32: factory->GetDIB(dib, width, height, 32); break;
        default: factory->GetDIB(dib, width, height, 64); break;
        }
        EXPECT_EQ(format, dib->GetFormat());
        TestRandom random(seed);
        const int32_t bytes = (dib->GetBitCount() / 8) * width;
        for (int32_t row = 0; row < height; ++row) {
            uint8_t* p = RowOf(dib, row);
            for (int32_t i = 0; i < bytes; ++i)
                p[i] = static_cast<uint8_t>(random.Below(256));
            if (row % 3 == 0 && format == kPixelFormatBGR24)
                p[1] = p[2] = p[0];  // a grey pixel
        }
        return dib;
    }

    static CDIBPtr Build(CPixelTargetingMask& targeting, const CDIBPtr& source, CDIBPtr edges = CDIBPtr(),
                         const std::atomic<uint8_t>* const* cancel = nullptr)
    {
        CDIBPtr mask;
        targeting.BuildMask(mask, source, edges, cancel);
        return mask;
    }

    static std::vector<uint8_t> MaskBytes(const CDIBPtr& mask)
    {
        std::vector<uint8_t> v;
        for (int32_t row = 0; row < mask->GetHeight(); ++row)
            v.insert(v.end(), RowOf(mask, row), RowOf(mask, row) + mask->GetWidth());
        return v;
    }

    // Checks the first pass pixel by pixel against the model.
    static void ExpectModel(const CDIBPtr& mask, const CDIBPtr& source, const int32_t* hueTable,
                            const float* skinTable, int32_t skin, const CAdvancedColorProcessor* wheel,
                            const uint8_t* lumaCurve, const int32_t* toneTable)
    {
        ASSERT_FALSE(mask.IsNull());
        ASSERT_EQ(kPixelFormatGray8, mask->GetFormat());
        ASSERT_EQ(source->GetWidth(), mask->GetWidth());
        ASSERT_EQ(source->GetHeight(), mask->GetHeight());
        const bool sixteen = source->GetFormat() == kPixelFormatRGBA64 || source->GetFormat() == kPixelFormatGray16;
        int32_t wrong = 0;
        for (int32_t row = 0; row < source->GetHeight(); ++row)
            for (int32_t x = 0; x < source->GetWidth(); ++x) {
                const int32_t expected = ModelPixel(PixelAt(source, x, row), sixteen, hueTable, skinTable, skin, wheel,
                                                    lumaCurve, toneTable);
                if (expected != RowOf(mask, row)[x] && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << ", row " << row << ": expected " << expected << ", got "
                                  << int(RowOf(mask, row)[x]);
            }
        EXPECT_EQ(0, wrong);
    }
};

const int32_t kFormats[] = {kPixelFormatBGR24, kPixelFormatBGRA32, kPixelFormatGray8, kPixelFormatRGBA64,
                            kPixelFormatGray16};

TEST_F(PixelTargetingTest, NothingTargetingGivesAFullMaskOfTheSourcesSize)
{
    CPixelTargetingMask targeting;
    Targeting().Apply(targeting);
    for (int32_t format : kFormats) {
        CDIBPtr mask = Build(targeting, Source(format, 7, 5, 1));
        ASSERT_FALSE(mask.IsNull());
        EXPECT_EQ(kPixelFormatGray8, mask->GetFormat());
        EXPECT_EQ(7, mask->GetWidth());
        EXPECT_EQ(5, mask->GetHeight());
        EXPECT_EQ(std::vector<uint8_t>(35, 255), MaskBytes(mask));
    }
    // A colour-wheel flag without selections targets nothing either; so does skin alone.
    Targeting wheel;
    wheel.wheel = 1;
    wheel.Apply(targeting);
    EXPECT_EQ(std::vector<uint8_t>(35, 255), MaskBytes(Build(targeting, Source(kPixelFormatBGR24, 7, 5, 2))));
    Targeting skin;
    skin.skin = 40;
    skin.Apply(targeting);
    EXPECT_EQ(std::vector<uint8_t>(35, 255), MaskBytes(Build(targeting, Source(kPixelFormatBGR24, 7, 5, 3))));
}

TEST_F(PixelTargetingTest, UseLumaAloneIsTheLumaCurveAtEachPixelsLuminance)
{
    Targeting t;
    t.luma.UseLuma = 1;
    RampCurve(t.luma.LumaTable0, 11);
    CPixelTargetingMask targeting;
    t.Apply(targeting);
    CDIBPtr source = Source(kPixelFormatBGR24, 9, 6, 12);
    PutBGR(source, 0, 0, 10, 20, 30);  // Y = trunc(1.1 + 11.8 + 9.0) = 21
    CDIBPtr mask = Build(targeting, source);
    ASSERT_FALSE(mask.IsNull());
    EXPECT_EQ(t.luma.LumaTable0[21], RowOf(mask, 0)[0]);
    for (int32_t format : kFormats) {
        SCOPED_TRACE(format);
        CDIBPtr s = Source(format, 23, 11, 13);
        ExpectModel(Build(targeting, s), s, nullptr, nullptr, 0, nullptr, t.luma.LumaTable0, nullptr);
    }
}

TEST_F(PixelTargetingTest, SectorsWithLumaAtEveryFormat)
{
    Targeting t;
    const int32_t sectors[8] = {40, 255, 0, 128, 200, 10, 255, 90};
    std::copy(sectors, sectors + 8, t.sectors);
    t.luma.UseLuma = 1;
    RampCurve(t.luma.LumaTable0, 21);
    CPixelTargetingMask targeting;
    t.Apply(targeting);
    for (int32_t format : kFormats) {
        SCOPED_TRACE(format);
        CDIBPtr s = Source(format, 29, 13, 22);
        CDIBPtr mask = Build(targeting, s);
        ASSERT_TRUE(targeting.HasHueSectorTable());
        const std::array<int32_t, 256> table = targeting.HueSectorTable();
        ExpectModel(mask, s, table.data(), nullptr, 0, nullptr, t.luma.LumaTable0, nullptr);
    }
    // The table: trunc(curve x 256) held to 0..255 of the curve of the weights / 255.
    float weights[8];
    for (int k = 0; k < 8; ++k)
        weights[k] = static_cast<float>(sectors[k]) * 0.003921569f;
    float curve[256];
    BuildHueWeightTable(weights, curve);
    const std::array<int32_t, 256> table = targeting.HueSectorTable();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(std::min(255, static_cast<int32_t>(curve[i] * 256.0f)), table[i]) << i;
}

TEST_F(PixelTargetingTest, ToneZonesLimitByTheFivePointCurve)
{
    Targeting t;
    const int32_t tone[5] = {0, 60, 255, 120, 30};
    std::copy(tone, tone + 5, t.tone);
    CPixelTargetingMask targeting;
    t.Apply(targeting);
    int32_t toneTable[256];
    BuildFivePointToneCurve(toneTable, 0, 60, 255, 120, 30, 256);
    for (int32_t format : kFormats) {
        SCOPED_TRACE(format);
        CDIBPtr s = Source(format, 17, 9, 31);
        ExpectModel(Build(targeting, s), s, nullptr, nullptr, 0, nullptr, nullptr, toneTable);
    }
    EXPECT_TRUE(targeting.HasToneTable());
}

TEST_F(PixelTargetingTest, SkinWithLumaWeighsByTheWeakProtectionCurve)
{
    for (int32_t skin : {60, -45}) {
        SCOPED_TRACE(skin);
        Targeting t;
        t.skin = skin;
        t.luma.UseLuma = 1;
        RampCurve(t.luma.LumaTable0, 41);
        CPixelTargetingMask targeting;
        t.Apply(targeting);
        CSkinFilter filter;
        ASSERT_TRUE(filter.BuildTables(CSkinFilter::Settings{50, 50, std::abs(skin), std::abs(skin)}, 256));
        for (int32_t format : kFormats) {
            SCOPED_TRACE(format);
            CDIBPtr s = Source(format, 19, 7, 42);
            ExpectModel(Build(targeting, s), s, nullptr, filter.WeakProtection(), skin, nullptr, t.luma.LumaTable0,
                        nullptr);
        }
        ASSERT_TRUE(targeting.SkinFilter());
    }
}

TEST_F(PixelTargetingTest, ColourWheelSelectionsWeighByTheProcessorsMembership)
{
    Targeting t;
    t.wheel = 1;
    ColorWheelSelection a;
    a.HueRangeX = 0.05f;
    a.HueRangeY = 0.3f;
    a.Smoothness = 30;
    ColorWheelSelection b;
    b.HueRangeX = 0.55f;
    b.HueRangeY = 0.7f;
    b.SatRangeLow = 0.2f;
    t.selections = {a, b};
    t.luma.UseLuma = 1;
    RampCurve(t.luma.LumaTable0, 51);
    CPixelTargetingMask targeting;
    t.Apply(targeting);
    // The processor as the build sets it up: a copy of the selections, the first selected with
    // its fourth value 1, the mask display on, 8-bit channels.
    CAdvancedColorProcessorParams record;
    record.Selections = t.selections;
    record.SelectedIndex = 0;
    record.Selections[0].Saturation = 1;
    record.MaskDisplay = 1;
    CAdvancedColorProcessor processor;
    ASSERT_TRUE(processor.Setup(record, false));
    for (int32_t format : {kPixelFormatBGR24, kPixelFormatRGBA64}) {
        SCOPED_TRACE(format);
        CDIBPtr s = Source(format, 21, 9, 52);
        CDIBPtr mask = Build(targeting, s);
        ExpectModel(mask, s, nullptr, nullptr, 0, &processor, t.luma.LumaTable0, nullptr);
        EXPECT_NE(std::vector<uint8_t>(mask->GetWidth() * mask->GetHeight(), MaskBytes(mask)[0]), MaskBytes(mask));
    }
    EXPECT_FALSE(targeting.HasHueSectorTable());
}

TEST_F(PixelTargetingTest, GreyPixelsUnderSectorsOrSkinAndTransparentPixelsGetZero)
{
    Targeting sectors;
    sectors.sectors[2] = 0;
    Targeting skin;
    skin.skin = 30;
    skin.luma.UseLuma = 1;
    std::memset(skin.luma.LumaTable0, 255, 256);
    for (const Targeting* t : {&sectors, &skin}) {
        CPixelTargetingMask targeting;
        t->Apply(targeting);
        CDIBPtr source = Source(kPixelFormatBGR24, 4, 2, 61);
        PutBGR(source, 1, 1, 128, 128, 128);
        PutBGR(source, 2, 1, 250, 250, 250);
        CDIBPtr mask = Build(targeting, source);
        ASSERT_FALSE(mask.IsNull());
        EXPECT_EQ(0, RowOf(mask, 1)[1]);
        EXPECT_EQ(0, RowOf(mask, 1)[2]);
    }
    // Alpha 0 gives 0 whatever targets.
    Targeting luma;
    luma.luma.UseLuma = 1;
    std::memset(luma.luma.LumaTable0, 255, 256);
    CPixelTargetingMask targeting;
    luma.Apply(targeting);
    CDIBPtr bgra = Source(kPixelFormatBGRA32, 3, 1, 62);
    RowOf(bgra, 0)[7] = 0;
    EXPECT_EQ(0, RowOf(Build(targeting, bgra), 0)[1]);
    CDIBPtr rgba = Source(kPixelFormatRGBA64, 3, 1, 63);
    PutRGBA64(rgba, 2, 0, 30000, 20000, 10000, 0);
    EXPECT_EQ(0, RowOf(Build(targeting, rgba), 0)[2]);
}

// ---- the edge refinement ----------------------------------------------------------------

// The refinement from its description over a first-pass mask, its blur and an edge image.
std::vector<uint8_t> ModelRefined(const std::vector<uint8_t>& first, const CDIBPtr& blurred, const CDIBPtr& edges,
                                  const CDIBPtr& source, const uint8_t* curve2)
{
    std::vector<uint8_t> out = first;
    const int32_t w = source->GetWidth();
    const bool sixteen = source->GetFormat() == kPixelFormatRGBA64 || source->GetFormat() == kPixelFormatGray16;
    for (int32_t row = 0; row < source->GetHeight(); ++row)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t a = RowOf(blurred, row)[x];
            if (a < 1 || a > 254)
                continue;
            const int32_t m = first[static_cast<size_t>(row) * w + x];
            const int32_t b = RowOf(edges, row)[x];
            Px px = PixelAt(source, x, row);
            if (sixteen)
                px = {px.r >> 8, px.g >> 8, px.b >> 8, -1};
            const int32_t Y = static_cast<int32_t>(0.11f * px.b + 0.59f * px.g + 0.3f * px.r);
            const double k = 1 - m / 255.0;
            const double f = std::min(1.0, b * (2.0 / 255) * k + a / 255.0);
            out[static_cast<size_t>(row) * w + x] =
                static_cast<uint8_t>(static_cast<int32_t>((curve2[Y] * f + (1 - f) * m) * f * k + m * m / 255.0));
        }
    return out;
}

CDIBPtr BlurOf(const CDIBPtr& image, float radius)
{
    CGaussianBlur blur;
    CGaussianBlurParams params;
    params.m_fRadius = radius;
    CDIBPtr work = image;
    return blur.RunInStrips(work, &params);
}

TEST_F(PixelTargetingTest, TheEdgeRefinementReshapesOnlyTheSoftEdge)
{
    for (int32_t format : kFormats) {
        SCOPED_TRACE(format);
        Targeting t;
        t.luma.UseLuma = 1;
        for (int i = 0; i < 256; ++i)
            t.luma.LumaTable0[i] = i < 100 ? 0 : 255;  // a hard band: soft edges only after the blur
        RampCurve(t.luma.LumaTable1, 71);
        t.luma.LumaRadius = 2;
        CDIBPtr source = Source(format, 31, 17, 72);
        // The first pass alone (sensitivity 0) ...
        CPixelTargetingMask plain;
        t.Apply(plain);
        const std::vector<uint8_t> first = MaskBytes(Build(plain, source));
        // ... refined with the caller's edge image, given as 24 bits (made grey by the build).
        CDIBPtr edges24;
        factory->GetDIB(edges24, 31, 17, 24);
        FillPattern(edges24, 5);
        CDIBPtr edges = ConvertDIBFormat(edges24, kPixelFormatGray8, nullptr, nullptr);
        t.luma.LumaSensitivity = 10;
        CPixelTargetingMask refined;
        t.Apply(refined);
        CDIBPtr mask = Build(refined, source, edges24);
        ASSERT_FALSE(mask.IsNull());
        CDIBPtr firstMask;
        factory->GetGray8DIB(firstMask, 31, 17);
        for (int32_t row = 0; row < 17; ++row)
            std::memcpy(RowOf(firstMask, row), first.data() + 31 * row, 31);
        const std::vector<uint8_t> expected =
            ModelRefined(first, BlurOf(firstMask, 2.0f), edges, source, t.luma.LumaTable1);
        EXPECT_EQ(expected, MaskBytes(mask));
        EXPECT_NE(first, expected);
    }
}

TEST_F(PixelTargetingTest, WithoutAnEdgeImageTheSobelEdgesAreUsed)
{
    CDIBPtr source = Source(kPixelFormatBGR24, 27, 15, 81);
    CDIBPtr edges;
    SobelForPixelTargeting(edges, source, nullptr, nullptr);
    ASSERT_FALSE(edges.IsNull());
    // The same chain by hand: Sobel, 8-bit grey, blurred at radius 2.
    CSobel sobel;
    CSobelParams params;
    CDIBPtr work = source;
    CDIBPtr expected = BlurOf(ConvertDIBFormat(sobel.RunInStrips(work, &params), kPixelFormatGray8, nullptr, nullptr), 2.0f);
    ASSERT_FALSE(expected.IsNull());
    EXPECT_EQ(kPixelFormatGray8, edges->GetFormat());
    EXPECT_EQ(MaskBytes(expected), MaskBytes(edges));
    CDIBPtr none;
    SobelForPixelTargeting(edges, none, nullptr, nullptr);
    EXPECT_TRUE(edges.IsNull());

    Targeting t;
    t.luma.UseLuma = 1;
    RampCurve(t.luma.LumaTable0, 82);
    RampCurve(t.luma.LumaTable1, 83);
    t.luma.LumaSensitivity = 1;
    CPixelTargetingMask a;
    t.Apply(a);
    CPixelTargetingMask b;
    t.Apply(b);
    EXPECT_EQ(MaskBytes(Build(a, source, expected)), MaskBytes(Build(b, source)));
}

// ---- the caches -------------------------------------------------------------------------

TEST_F(PixelTargetingTest, SetParametersKeepsAndDropsTheTablesItMustAndNoOthers)
{
    CDIBPtr source = Source(kPixelFormatBGR24, 5, 3, 91);
    Targeting t;
    t.tone[1] = 100;
    t.luma.UseLuma = 1;
    RampCurve(t.luma.LumaTable0, 92);
    CPixelTargetingMask targeting;
    t.Apply(targeting);
    ASSERT_FALSE(Build(targeting, source).IsNull());
    ASSERT_TRUE(targeting.HasToneTable());
    t.Apply(targeting);  // the same settings
    EXPECT_TRUE(targeting.HasToneTable());
    // Invert and the second curve alone are no change.
    Targeting inverted = t;
    inverted.luma.LumaInvert = 1;
    inverted.luma.LumaTable1[7] ^= 1;
    inverted.Apply(targeting);
    EXPECT_TRUE(targeting.HasToneTable());
    EXPECT_EQ(0, targeting.Settings().LumaInvert);  // nor are they stored

    const auto dropsTone = [&](const Targeting& changed) {
        CPixelTargetingMask m;
        t.Apply(m);
        EXPECT_FALSE(Build(m, source).IsNull());
        EXPECT_TRUE(m.HasToneTable());
        changed.Apply(m);
        return !m.HasToneTable();
    };
    Targeting curve = t;
    curve.luma.LumaTable0[200] ^= 0x10;
    EXPECT_TRUE(dropsTone(curve));
    Targeting weight = t;
    weight.tone[4] = 3;
    EXPECT_TRUE(dropsTone(weight));
    Targeting radius = t;
    radius.luma.LumaRadius = 7;
    EXPECT_TRUE(dropsTone(radius));
    Targeting sensitivity = t;
    sensitivity.luma.LumaSensitivity = 2;
    EXPECT_TRUE(dropsTone(sensitivity));
    Targeting colour = t;
    colour.sectors[0] = 1;
    colour.skin = 5;
    EXPECT_FALSE(dropsTone(colour));
    // With UseLuma stored as 0 every call counts as a change.
    Targeting noLuma = t;
    noLuma.luma.UseLuma = 0;
    CPixelTargetingMask m;
    noLuma.Apply(m);
    ASSERT_FALSE(Build(m, source).IsNull());
    ASSERT_TRUE(m.HasToneTable());
    noLuma.Apply(m);
    EXPECT_FALSE(m.HasToneTable());
}

TEST_F(PixelTargetingTest, SectorWeightsAndTheResetFlagDropTheHueSectorTable)
{
    CDIBPtr source = Source(kPixelFormatBGR24, 5, 3, 101);
    Targeting t;
    t.sectors[3] = 0;
    CPixelTargetingMask targeting;
    t.Apply(targeting);
    ASSERT_FALSE(Build(targeting, source).IsNull());
    ASSERT_TRUE(targeting.HasHueSectorTable());
    t.Apply(targeting);
    EXPECT_TRUE(targeting.HasHueSectorTable());
    Targeting other = t;
    other.sectors[3] = 1;
    other.Apply(targeting);
    EXPECT_FALSE(targeting.HasHueSectorTable());
    EXPECT_EQ(1, targeting.Settings().TargetLevels[5 + 3]);

    // While the reset flag is set a build weighs every sector 1.0; the next SetParameters clears
    // the flag and drops the table.
    targeting.SetSectorReset(1);
    ASSERT_FALSE(Build(targeting, source).IsNull());
    const std::array<int32_t, 256> table = targeting.HueSectorTable();
    EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](int32_t v) { return v == 255; }));
    other.Apply(targeting);
    EXPECT_FALSE(targeting.HasHueSectorTable());
    ASSERT_FALSE(Build(targeting, source).IsNull());
    EXPECT_NE(255, targeting.HueSectorTable()[(112 * 256) / 360]);  // sector 3 (weight 1/255) is low again
}

TEST_F(PixelTargetingTest, TheSkinFilterIsKeptOnlyForTheSameNonZeroSkin)
{
    CDIBPtr source = Source(kPixelFormatBGR24, 5, 3, 111);
    Targeting t;
    t.skin = 40;
    t.luma.UseLuma = 1;
    CPixelTargetingMask targeting;
    t.Apply(targeting);
    ASSERT_FALSE(Build(targeting, source).IsNull());
    const std::shared_ptr<CSkinFilter> first = targeting.SkinFilter();
    ASSERT_TRUE(first);
    t.Apply(targeting);
    EXPECT_EQ(first, targeting.SkinFilter());
    Targeting changed = t;
    changed.skin = -40;
    changed.Apply(targeting);
    EXPECT_FALSE(targeting.SkinFilter());
    ASSERT_FALSE(Build(targeting, source).IsNull());
    ASSERT_TRUE(targeting.SkinFilter());
    Targeting off = t;
    off.skin = 0;
    off.Apply(targeting);
    EXPECT_FALSE(targeting.SkinFilter());
    off.Apply(targeting);
    EXPECT_FALSE(targeting.SkinFilter());
}

// ---- failures and threads ---------------------------------------------------------------

TEST_F(PixelTargetingTest, EmptySourceCancelAndUnreadFormatsGiveNoMask)
{
    Targeting t;
    t.luma.UseLuma = 1;
    CPixelTargetingMask targeting;
    t.Apply(targeting);
    CDIBPtr empty;
    EXPECT_TRUE(Build(targeting, empty).IsNull());
    std::atomic<uint8_t> flag{1};
    const std::atomic<uint8_t>* flagAddress = &flag;
    EXPECT_TRUE(Build(targeting, Source(kPixelFormatBGR24, 4, 4, 121), CDIBPtr(), &flagAddress).IsNull());
    flag.store(0);
    EXPECT_FALSE(Build(targeting, Source(kPixelFormatBGR24, 4, 4, 121), CDIBPtr(), &flagAddress).IsNull());
    const std::atomic<uint8_t>* noFlag = nullptr;
    EXPECT_FALSE(Build(targeting, Source(kPixelFormatBGR24, 4, 4, 121), CDIBPtr(), &noFlag).IsNull());
    // A 5-5-5 source: no mask rather than unwritten bytes; with nothing targeting, still the full mask.
    CDIBPtr rgb555 = Make(4, 4, 16);
    ASSERT_EQ(kPixelFormatRGB555, rgb555->GetFormat());
    EXPECT_TRUE(Build(targeting, rgb555).IsNull());
    CPixelTargetingMask nothing;
    Targeting().Apply(nothing);
    EXPECT_FALSE(Build(nothing, rgb555).IsNull());
}

TEST_F(PixelTargetingTest, TeamSizesGiveTheSameMask)
{
    Targeting t;
    t.sectors[1] = 30;
    t.skin = -20;
    t.luma.UseLuma = 1;
    RampCurve(t.luma.LumaTable0, 131);
    RampCurve(t.luma.LumaTable1, 132);
    t.luma.LumaSensitivity = 5;
    t.luma.LumaRadius = 3;
    CDIBPtr source = Source(kPixelFormatBGR24, 53, 41, 133);
    std::vector<uint8_t> reference;
    const int32_t before = omp_get_max_threads();
    for (int32_t threads : {1, 4, 15}) {
        omp_set_num_threads(threads);
        CPixelTargetingMask targeting;
        t.Apply(targeting);
        const std::vector<uint8_t> bytes = MaskBytes(Build(targeting, source));
        if (reference.empty())
            reference = bytes;
        EXPECT_EQ(reference, bytes) << threads;
    }
    omp_set_num_threads(before);
}

}  // namespace
