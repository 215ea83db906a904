// The develop effects stage: which settings ask for which effect, the looks' blend by opacity and
// mode (Dodge and Burn reaching the compositor as their linear forms), the order of the effects,
// the source handle when nothing is asked for, the opaque 64-bit result that never writes into a
// caller's bitmap, and the empty result when an effect that was asked for gives nothing.
#include <gtest/gtest.h>

#include <d3d11.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "core/PixelFormatConversion.h"
#include "core/support/DebugCapture.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/effects/GradientMap.h"
#include "imaging/develop/effects/Grain.h"
#include "imaging/develop/effects/PhotoEffect.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/composite/Composite.h"
#include "imaging/filters/gpu/Direct2DManager.h"

namespace {

HRESULT WINAPI RefuseDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                            ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**)
{
    return E_FAIL;
}

class EffectsStageTest : public DevelopBitmapTest {
protected:
    void TearDown() override
    {
        SetDirect3DDeviceCreationForTesting(nullptr, nullptr);
        DevelopBitmapTest::TearDown();
    }

    CDIBPtr Picture(uint16_t bits, uint32_t seed, int32_t w = 30, int32_t h = 20)
    {
        CDIBPtr dib = Make(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits);
        return FillRandomBytes(dib, seed);
    }

    CDIBPtr Stage(const CDIBPtr& source)
    {
        return processor.ApplyEffectsStage(source, params, source->GetWidth(), source->GetHeight());
    }

    void AskGradientMap(int32_t opacity, int32_t mode)
    {
        params.CrossProcess->Active = 1;
        params.CrossProcess->EnableGradientMap = 1;
        params.CrossProcess->GradientMapColorDark = RGB(10, 40, 90);
        params.CrossProcess->GradientMapColorLight = RGB(240, 220, 30);
        params.CrossProcess->GradientMapOpacity = opacity;
        params.CrossProcess->GradientMapBlendMode = mode;
    }

    CDIBPtr GradientOf(const CDIBPtr& source)
    {
        CGradientMapParams record;
        record.m_clrDark = params.CrossProcess->GradientMapColorDark;
        record.m_clrLight = params.CrossProcess->GradientMapColorLight;
        CGradientMap filter;
        CDIBPtr in = source;
        return filter.RunInStrips(in, &record);
    }

    static CDIBPtr Blend(const CDIBPtr& base, const CDIBPtr& top, int32_t mode, int32_t opacity)
    {
        const CompositeParams record{0, 0, 0, mode, opacity, 100, nullptr, nullptr};
        CDIBPtr result;
        BlendImages(result, base, CDIBPtr(), top, CDIBPtr(), &record, nullptr, nullptr);
        return result;
    }

    CDevelopProcessor processor;
    CDevelopParams params{false};
};

TEST_F(EffectsStageTest, NothingAskedForGivesTheSourceHandle)
{
    CDIBPtr colour = Picture(24, 1);
    EXPECT_EQ(colour.GetSafe(), Stage(colour).GetSafe());

    // Settings that look like effects but ask for none: a table with an extent 0 or without data,
    // grain amount 0, the style effects with their group off.
    params.LUT->Active = 1;
    params.LUT->Extents[0] = params.LUT->Extents[1] = 2;
    params.LUT->Extents[2] = 0;
    params.LUT->Data.assign(24, 0.5f);
    params.CrossProcess->GrainAmount = 0;
    params.CrossProcess->GrainSize = 40;
    params.CrossProcess->GrainSharpness = 60;
    params.CrossProcess->Active = 1;
    EXPECT_EQ(colour.GetSafe(), Stage(colour).GetSafe());
    params.LUT->Extents[2] = 2;
    params.LUT->Data.clear();
    EXPECT_EQ(colour.GetSafe(), Stage(colour).GetSafe());
    params.CrossProcess->Active = 0;
    params.CrossProcess->EnableGradientMap = 1;
    params.CrossProcess->GrainAmount = 50;
    EXPECT_EQ(colour.GetSafe(), Stage(colour).GetSafe());
    EXPECT_TRUE(processor.ApplyEffectsStage(CDIBPtr(), params, 1, 1).IsNull());
}

TEST_F(EffectsStageTest, SixtyFourBitResultsAreOpaqueWithoutWritingIntoACallersBitmap)
{
    CDIBPtr opaque = Picture(64, 2);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            const uint16_t full = 65535;
            std::memcpy(RowOf(opaque, y) + 8 * x + 6, &full, 2);
        }
    EXPECT_EQ(opaque.GetSafe(), Stage(opaque).GetSafe());

    CDIBPtr translucent = Picture(64, 3);
    const std::vector<uint8_t> before = PixelBytes(translucent);
    params.m_bInPlace = 0;
    CDIBPtr result = Stage(translucent);
    ASSERT_FALSE(result.IsNull());
    EXPECT_NE(translucent.GetSafe(), result.GetSafe());
    EXPECT_EQ(before, PixelBytes(translucent));
    std::vector<uint8_t> expected = before;
    for (size_t i = 6; i < expected.size(); i += 8)
        expected[i] = expected[i + 1] = 0xFF;
    EXPECT_EQ(expected, PixelBytes(result));

    // A run in place may make the bitmap itself opaque.
    params.m_bInPlace = 1;
    EXPECT_EQ(translucent.GetSafe(), Stage(translucent).GetSafe());
    EXPECT_EQ(expected, PixelBytes(translucent));
}

TEST_F(EffectsStageTest, LooksReplaceAtFullOpacityInNormalModeAndBlendOtherwise)
{
    CDIBPtr source = Picture(24, 4);
    struct Case {
        int32_t opacity, mode, compositorMode;
    };
    const Case cases[] = {{99, 0, 0}, {100, 3, 26}, {60, 4, 25}, {100, 5, 5}, {45, 9, 9}};
    AskGradientMap(100, 0);
    EXPECT_EQ(PixelBytes(GradientOf(source)), PixelBytes(Stage(source)));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opacity " << c.opacity << ", mode " << c.mode);
        AskGradientMap(c.opacity, c.mode);
        CDIBPtr result = Stage(source);
        ASSERT_FALSE(result.IsNull());
        const CDIBPtr expected = Blend(source, GradientOf(source), c.compositorMode, c.opacity);
        EXPECT_EQ(PixelBytes(expected), PixelBytes(result));
    }
}

TEST_F(EffectsStageTest, PhotoEffectReplacesAtFullOpacityAndIsBlendedAt99)
{
    CDIBPtr source = Picture(32, 5);
    params.CrossProcess->Active = 1;
    params.CrossProcess->EnablePhotoEffect = 1;
    params.CrossProcess->PhotoEffect = 6;
    params.CrossProcess->PhotoEffectOpacity = 100;
    params.CrossProcess->PhotoEffectBlendMode = 0;
    CPhotoEffectParams record;
    record.m_nEffect = 6;
    CPhotoEffect filter;
    CDIBPtr in = source;
    const CDIBPtr look = filter.RunInStrips(in, &record);
    ASSERT_FALSE(look.IsNull());
    CDIBPtr result = Stage(source);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(look), PixelBytes(result));
    params.CrossProcess->PhotoEffectOpacity = 99;
    result = Stage(source);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(Blend(source, look, 0, 99)), PixelBytes(result));
}

TEST_F(EffectsStageTest, GradientMapThenGrainInThatOrder)
{
    CDIBPtr source = Picture(24, 6, 64, 40);
    AskGradientMap(70, 2);
    params.CrossProcess->GrainAmount = 45;
    params.CrossProcess->GrainSharpness = 20;
    params.CrossProcess->GrainSize = 30;
    CDIBPtr result = Stage(source);
    ASSERT_FALSE(result.IsNull());
    CDIBPtr mapped = Blend(source, GradientOf(source), 2, 70);
    CGrainParams grain;
    grain.m_nAmount = 45;
    grain.m_nSoftness = 20;
    grain.m_nSize = 30;
    CGrain filter;
    CDIBPtr expected = filter.RunInStrips(mapped, &grain);
    ASSERT_FALSE(expected.IsNull());
    EXPECT_EQ(PixelBytes(expected), PixelBytes(result));
}

TEST_F(EffectsStageTest, EachDirect2DEffectAloneGivesABitmap)
{
    struct Case {
        const char* name;
        void (*ask)(CDevelopParams&);
    };
    const Case cases[] = {
        {"skin tune",
         [](CDevelopParams& p) {
             p.SkinTune->Active = 1;
             p.SkinTune->Smoothing = 40;
             p.SkinTune->Glow = 25;
             p.SkinTune->Radius = 50;
         }},
        {"dehaze",
         [](CDevelopParams& p) {
             p.Exposure->Active = 1;
             p.Exposure->Dehaze = 30;
         }},
        {"photo effect",
         [](CDevelopParams& p) {
             p.CrossProcess->Active = 1;
             p.CrossProcess->EnablePhotoEffect = 1;
             p.CrossProcess->PhotoEffect = 12;
             p.CrossProcess->PhotoEffectOpacity = 80;
         }},
        {"look-up table",
         [](CDevelopParams& p) {
             p.LUT->Active = 1;
             p.LUT->Extents[0] = p.LUT->Extents[1] = p.LUT->Extents[2] = 2;
             p.LUT->Data = {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1};
             p.LUT->Opacity = 100;
         }},
        {"solid colour",
         [](CDevelopParams& p) {
             p.CrossProcess->Active = 1;
             p.CrossProcess->EnableAddColor = 1;
             p.CrossProcess->AddColorColor = RGB(255, 128, 0);
             p.CrossProcess->AddColorOpacity = 100;
         }},
    };
    for (uint16_t bits : {24, 64}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << bits << " bits");
            CDevelopParams p(false);
            c.ask(p);
            CDIBPtr source = Picture(bits, 7);
            CDIBPtr result = processor.ApplyEffectsStage(source, p, 30, 20);
            ASSERT_FALSE(result.IsNull());
            EXPECT_NE(source.GetSafe(), result.GetSafe());
            EXPECT_EQ(30, result->GetWidth());
            EXPECT_EQ(20, result->GetHeight());
        }
    }
}

TEST_F(EffectsStageTest, AnEffectAskedForThatGivesNothingEmptiesTheStage)
{
    SetDirect3DDeviceCreationForTesting(&RefuseDevice, nullptr);
    CDIBPtr source = Picture(24, 8);
    params.SkinTune->Active = 1;
    params.SkinTune->Smoothing = 30;
    EXPECT_TRUE(Stage(source).IsNull());
    params.SkinTune->Active = 0;
    params.CrossProcess->Active = 1;
    params.CrossProcess->EnableAddColor = 1;
    params.CrossProcess->AddColorOpacity = 50;
    EXPECT_TRUE(Stage(source).IsNull());
}

TEST_F(EffectsStageTest, PhotoEffectWithoutSuchALookIsLeftOutAndTheRunGoesOn)
{
    CDIBPtr source = Picture(24, 9);
    params.CrossProcess->Active = 1;
    params.CrossProcess->EnablePhotoEffect = 1;
    params.CrossProcess->PhotoEffect = 21;
    params.CrossProcess->PhotoEffectOpacity = 100;
    DebugCapture capture;
    EXPECT_EQ(source.GetSafe(), Stage(source).GetSafe());
    const std::vector<std::wstring> lines = capture.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[0].find(L"21"));

    // The effects after it still run.
    AskGradientMap(100, 0);
    EXPECT_EQ(PixelBytes(GradientOf(source)), PixelBytes(Stage(source)));
}

}  // namespace
