// The five Direct2D-backed develop effects on the module's CPU Direct2D layer: each gives a bitmap,
// the property values reach the effect (as the layer's recorder shows them), the runner filters
// keep runner and effect, the look-up table's special cases, and every filter's empty result when
// no Direct3D device can be made.
#include <gtest/gtest.h>

#include <d3d11.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/PixelFormat.h"
#include "core/support/DebugCapture.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/effects/AddColor.h"
#include "imaging/develop/effects/ColorLUT.h"
#include "imaging/develop/effects/Dehaze.h"
#include "imaging/develop/effects/DevelopEffectContext.h"
#include "imaging/develop/effects/PhotoEffect.h"
#include "imaging/develop/effects/SkinTune.h"
#include "imaging/effects/looks/PhotoEffectResourceSource.h"
#include "imaging/filters/gpu/Direct2DManager.h"
#include "platform/d2d/DeviceContext.h"
#include "platform/d2d/Recorder.h"

using Microsoft::WRL::ComPtr;

namespace {

// The contexts the filters drew on during a test, kept alive so that their transcripts can be read.
std::vector<ComPtr<ID2D1DeviceContext>> g_contexts;

void StartRecording(ID2D1DeviceContext* context)
{
    if (d2d::Recorder* recorder = d2d::RecorderOf(context)) {
        recorder->Start(false);
        g_contexts.push_back(context);
    }
}

HRESULT WINAPI RefuseDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                            ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**)
{
    return E_FAIL;
}

template <class T>
std::string SetValueTail(UINT32 index, const T& value)
{
    return " " + std::to_string(index) + " " + d2d::Recorder::Hex(&value, sizeof value) + " -> 0x00000000";
}

class DevelopEffectsTest : public DevelopBitmapTest {
protected:
    void SetUp() override
    {
        DevelopBitmapTest::SetUp();
        g_contexts.clear();
        SetDevelopEffectContextHookForTesting(&StartRecording);
    }
    void TearDown() override
    {
        SetDevelopEffectContextHookForTesting(nullptr);
        SetDirect3DDeviceCreationForTesting(nullptr, nullptr);
        g_contexts.clear();
        DevelopBitmapTest::TearDown();
    }

    CDIBPtr Picture(uint16_t bits, int32_t w = 24, int32_t h = 16)
    {
        CDIBPtr dib = FillRandomBytes(Make(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits), bits);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = RowOf(dib, y);
            // Opaque alpha, so that the read-back's undone premultiplication keeps the colours.
            for (int32_t x = 0; x < w; ++x) {
                if (bits == 32)
                    row[4 * x + 3] = 255;
                if (bits == 64)
                    row[8 * x + 6] = row[8 * x + 7] = 255;
            }
        }
        return dib;
    }

    // Every SetValue line of the contexts drawn on so far.
    static std::vector<std::string> SetValueLines()
    {
        std::vector<std::string> lines;
        for (const ComPtr<ID2D1DeviceContext>& context : g_contexts)
            for (const std::string& line : d2d::RecorderOf(context.Get())->Stop())
                if (line.rfind("SetValue ", 0) == 0)
                    lines.push_back(line);
        return lines;
    }

    static bool HasValue(const std::vector<std::string>& lines, const std::string& tail)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        });
    }
};

TEST_F(DevelopEffectsTest, EveryEffectGivesABitmapOfTheSourceAtBothDepths)
{
    CSkinTuneParams skin;
    skin.m_fSmoothing = 0.4f;
    skin.m_fGlow = 0.25f;
    skin.m_fRadius = 0.5f;
    CDehazeParams dehaze;
    dehaze.m_fAmount = 0.3f;
    CPhotoEffectParams photo;
    photo.m_nEffect = 4;
    CAddSolidColorParams colour;
    colour.m_clrColor = RGB(255, 128, 0);
    CColorLUTParams lut;
    lut.m_nExtentX = lut.m_nExtentY = lut.m_nExtentZ = 5;
    for (int r = 0; r < 5; ++r)
        for (int g = 0; g < 5; ++g)
            for (int b = 0; b < 5; ++b) {
                lut.m_vecData.push_back(b / 4.0f);
                lut.m_vecData.push_back(g / 4.0f);
                lut.m_vecData.push_back(r / 4.0f);
            }
    for (uint16_t bits : {32, 64}) {
        SCOPED_TRACE(bits);
        CSkinTune skinFilter;
        CDehaze dehazeFilter;
        CPhotoEffect photoFilter;
        CAddColor colourFilter;
        CColorLUT lutFilter;
        struct Run {
            const char* name;
            CImageFilter* filter;
            CFilterParams* record;
        };
        const Run runs[] = {{"skin tune", &skinFilter, &skin},
                            {"dehaze", &dehazeFilter, &dehaze},
                            {"photo effect", &photoFilter, &photo},
                            {"solid colour", &colourFilter, &colour},
                            {"look-up table", &lutFilter, &lut}};
        for (const Run& run : runs) {
            SCOPED_TRACE(run.name);
            CDIBPtr source = Picture(bits);
            CDIBPtr result = run.filter->RunInStrips(source, run.record);
            ASSERT_FALSE(result.IsNull());
            EXPECT_EQ(24, result->GetWidth());
            EXPECT_EQ(16, result->GetHeight());
            EXPECT_EQ(bits == 64 ? kPixelFormatRGBA64 : kPixelFormatBGRA32, result->GetFormat());
            EXPECT_NE(source.GetSafe(), result.GetSafe());
        }
    }
}

TEST_F(DevelopEffectsTest, SkinTuneSetsItsFourPropertiesAndKeepsRunnerAndEffect)
{
    CSkinTuneParams skin;
    skin.m_fSmoothing = 0.4f;
    skin.m_fGlow = 0.25f;
    skin.m_fRadius = 0.5f;
    skin.m_nFullWidth = 24;
    skin.m_nFullHeight = 16;
    CSkinTune filter;
    CDIBPtr source = Picture(32);
    ASSERT_FALSE(filter.RunInStrips(source, &skin).IsNull());
    const float radius = (0.5f * 0.5f * 0.02f + 0.0005f) * (std::sqrt(832.0f) / std::sqrt(832.0f));
    std::vector<std::string> lines = SetValueLines();
    EXPECT_TRUE(HasValue(lines, SetValueTail(0, 0.4f)));
    EXPECT_TRUE(HasValue(lines, SetValueTail(1, 0.25f)));
    EXPECT_TRUE(HasValue(lines, SetValueTail(2, radius)));
    EXPECT_FLOAT_EQ(0.0055f, radius);
    EXPECT_TRUE(HasValue(lines, SetValueTail(3, D2D1_VECTOR_2F{24.0f, 16.0f})));

    ASSERT_TRUE(filter.m_pRunner);
    const CD2DEffectRunner* runner = filter.m_pRunner.get();
    const ComPtr<ID2D1Effect> effect = filter.m_pRunner->GetEffect();
    ASSERT_TRUE(effect);
    // A second run with another reference size: the same runner and effect, the new values.
    skin.m_nFullWidth = 48;
    skin.m_nFullHeight = 32;
    skin.m_fRadius = 0.0f;
    g_contexts.clear();
    ASSERT_FALSE(filter.RunInStrips(source, &skin).IsNull());
    EXPECT_EQ(runner, filter.m_pRunner.get());
    EXPECT_EQ(effect.Get(), filter.m_pRunner->GetEffect().Get());
    const float scaled = 0.0005f * (std::sqrt(static_cast<float>(48 * 48 + 32 * 32)) / std::sqrt(832.0f));
    EXPECT_EQ(scaled, SkinTuneRadius(0.0f, 48, 32, 24, 16));
    EXPECT_TRUE(HasValue(SetValueLines(), SetValueTail(2, scaled)));
}

TEST_F(DevelopEffectsTest, DehazeSetsAmountAndImageSize)
{
    CDehazeParams dehaze;
    dehaze.m_fAmount = 0.37f;
    CDehaze filter;
    CDIBPtr source = Picture(64, 30, 11);
    ASSERT_FALSE(filter.RunInStrips(source, &dehaze).IsNull());
    const std::vector<std::string> lines = SetValueLines();
    EXPECT_TRUE(HasValue(lines, SetValueTail(0, 0.37f)));
    EXPECT_TRUE(HasValue(lines, SetValueTail(1, D2D1_VECTOR_2F{30.0f, 11.0f})));
}

TEST_F(DevelopEffectsTest, SolidColourDividesItsBytesBy256)
{
    CAddSolidColorParams colour;
    colour.m_clrColor = RGB(255, 128, 0);
    CAddColor filter;
    CDIBPtr source = Picture(32);
    ASSERT_FALSE(filter.RunInStrips(source, &colour).IsNull());
    const std::vector<std::string> lines = SetValueLines();
    EXPECT_TRUE(HasValue(lines, SetValueTail(0, 0.99609375f)));
    EXPECT_TRUE(HasValue(lines, SetValueTail(1, 0.5f)));
    EXPECT_TRUE(HasValue(lines, SetValueTail(2, 0.0f)));
    EXPECT_TRUE(HasValue(lines, SetValueTail(3, 0.3f)));
}

TEST_F(DevelopEffectsTest, PhotoEffectTakesTheSecondIdOfItsLookAndRefusesOthers)
{
    const CPhotoEffectResourceSource looks;
    for (int32_t index : {0, 17, 20}) {
        SCOPED_TRACE(index);
        CPhotoEffectParams photo;
        photo.m_nEffect = index;
        CPhotoEffect filter;
        CDIBPtr source = Picture(32);
        g_contexts.clear();
        ASSERT_FALSE(filter.RunInStrips(source, &photo).IsNull());
        const UINT32 id = looks.GetLooks()[static_cast<size_t>(index)].secondResourceId;
        EXPECT_TRUE(HasValue(SetValueLines(), SetValueTail(0, id)));
    }
    EXPECT_EQ(8852u, looks.GetLooks()[0].secondResourceId);
    for (int32_t index : {-1, 21, 1000}) {
        CPhotoEffectParams photo;
        photo.m_nEffect = index;
        CPhotoEffect filter;
        CDIBPtr source = Picture(32);
        EXPECT_TRUE(filter.RunInStrips(source, &photo).IsNull()) << index;
    }
}

TEST_F(DevelopEffectsTest, LookUpTableTilesItsTextureAndWithoutDataReturnsTheSource)
{
    struct Case {
        int32_t n;
        float columns, rows;
    };
    for (const Case& c : {Case{64, 8.0f, 8.0f}, Case{17, 5.0f, 4.0f}, Case{33, 6.0f, 6.0f}}) {
        SCOPED_TRACE(c.n);
        CColorLUTParams lut;
        lut.m_nExtentX = lut.m_nExtentY = lut.m_nExtentZ = c.n;
        lut.m_vecData.assign(static_cast<size_t>(c.n) * c.n * c.n * 3, 0.5f);
        CColorLUT filter;
        CDIBPtr source = Picture(32, 8, 6);
        g_contexts.clear();
        ASSERT_FALSE(filter.RunInStrips(source, &lut).IsNull());
        EXPECT_TRUE(filter.m_pLUTTexture);
        const std::vector<std::string> lines = SetValueLines();
        EXPECT_TRUE(HasValue(lines, SetValueTail(0, D2D1_VECTOR_2F{c.columns, c.rows})));
        EXPECT_TRUE(HasValue(lines, SetValueTail(1, static_cast<float>(c.n))));
    }
    CColorLUTParams empty;
    CColorLUT filter;
    CDIBPtr source = Picture(32);
    EXPECT_EQ(source.GetSafe(), filter.RunBasic(source, &empty).GetSafe());
    EXPECT_EQ(source.GetSafe(), filter.RunBasic(source, nullptr).GetSafe());
    // A table shorter than its edge asks for cannot be made into a texture.
    CColorLUTParams shortTable;
    shortTable.m_nExtentX = 9;
    shortTable.m_vecData.assign(30, 0.0f);
    EXPECT_TRUE(filter.RunBasic(source, &shortTable).IsNull());
}

TEST_F(DevelopEffectsTest, WithoutADeviceEveryEffectIsEmptyButAnEmptyTable)
{
    SetDirect3DDeviceCreationForTesting(&RefuseDevice, nullptr);
    CSkinTuneParams skin;
    skin.m_fSmoothing = 0.5f;
    CDehazeParams dehaze;
    dehaze.m_fAmount = 0.5f;
    CPhotoEffectParams photo;
    CAddSolidColorParams colour;
    CColorLUTParams lut;
    lut.m_nExtentX = 2;
    lut.m_vecData.assign(24, 0.25f);
    CSkinTune skinFilter;
    CDehaze dehazeFilter;
    CPhotoEffect photoFilter;
    CAddColor colourFilter;
    CColorLUT lutFilter;
    CDIBPtr source = Picture(32);
    EXPECT_TRUE(skinFilter.RunInStrips(source, &skin).IsNull());
    EXPECT_TRUE(dehazeFilter.RunInStrips(source, &dehaze).IsNull());
    EXPECT_TRUE(photoFilter.RunInStrips(source, &photo).IsNull());
    EXPECT_TRUE(colourFilter.RunInStrips(source, &colour).IsNull());
    EXPECT_TRUE(lutFilter.RunInStrips(source, &lut).IsNull());
    CColorLUTParams empty;
    EXPECT_EQ(source.GetSafe(), lutFilter.RunBasic(source, &empty).GetSafe());
}

}  // namespace
