// The detail stage: when noise reduction runs and with which filter, the GPU request by the device's
// feature level, the local-noise masks, the local blur of negative sharpness and the sharpening
// record (radius and amount scaled, the overlay rule), each result compared with the filter run by
// hand on the record the rules give; the sharpening filter's caches and the progress ranges.
#include <gtest/gtest.h>

#include <d3d11.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/denoise/DenoiseDN.h"
#include "imaging/develop/denoise/PyramidNLMDenoise.h"
#include "imaging/develop/effects/VariableBlur.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/stages/DetailStage.h"
#include "imaging/filters/convolution/UnsharpMask.h"
#include "imaging/filters/gpu/Direct2DManager.h"

namespace {

// The feature level the device probe reports; devices themselves are refused.
D3D_FEATURE_LEVEL g_level = D3D_FEATURE_LEVEL_11_0;

HRESULT WINAPI ProbeOnly(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                         ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext**)
{
    if (device != nullptr)
        return E_FAIL;
    if (level != nullptr)
        *level = g_level;
    return S_OK;
}

void NoAdapters(std::vector<Microsoft::WRL::ComPtr<IDXGIAdapter1>>& adapters)
{
    adapters.clear();
}

// What the DN noise filter was handed.
struct NoiseCall {
    int calls = 0;
    CDenoiseDNParams record;
    SIZE source = {0, 0};
    std::vector<uint8_t> sourceBytes;
};
NoiseCall g_noise;

void ObserveNoise(const CDenoiseDNParams& record, const CDIBPtr& input)
{
    ++g_noise.calls;
    g_noise.record = record;
    g_noise.source = input->GetSize();
    g_noise.sourceBytes = PixelBytes(input);
}

class DetailStageTest : public DevelopBitmapTest {
protected:
    void SetUp() override
    {
        DevelopBitmapTest::SetUp();
        g_level = D3D_FEATURE_LEVEL_11_0;
        g_noise = NoiseCall{};
        SetDirect3DDeviceCreationForTesting(&ProbeOnly, &NoAdapters);
        SetDetailNoiseObserverForTesting(&ObserveNoise);
        processor.m_Input.Interpolation = 2;
    }
    void TearDown() override
    {
        SetDetailNoiseObserverForTesting(nullptr);
        SetDirect3DDeviceCreationForTesting(nullptr, nullptr);
        DevelopBitmapTest::TearDown();
    }

    CDIBPtr Picture(uint32_t seed, int32_t w = 40, int32_t h = 30)
    {
        return FillRandomBytes(Make(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 24), seed);
    }

    static CDIBPtr Mask(int32_t w, int32_t h, uint8_t level)
    {
        CDIBPtr mask;
        GetDIBFactory()->GetGray8DIB(mask, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        for (int32_t y = 0; y < h; ++y)
            std::memset(RowOf(mask, y), level, static_cast<size_t>(w));
        return mask;
    }

    static CSelectiveAdjustment Adjustment(const CDIBPtr& mask)
    {
        CSelectiveAdjustment a;
        a.Enabled = 1;
        a.Active = 1;
        a.Mask = mask;
        return a;
    }

    CDIBPtr Stage(const CDIBPtr& source, int32_t useScale = 0, int32_t forceRefresh = 0)
    {
        const RECT rect{0, 0, source->GetWidth(), source->GetHeight()};
        return processor.ApplyDetailStage(source, rect, params, useScale, forceRefresh, 0, 0, SIZE{0, 0}, 0);
    }

    // The sharpening record the rules give for a working bitmap of the image's own frame.
    CUnsharpMaskParams Sharpening(const CDIBPtr& image, double scale, int32_t inputChanged = 0)
    {
        const CDevelopSharpeningParams& s = *params.Sharpening;
        CUnsharpMaskParams r;
        const float radius = static_cast<float>(std::max(s.Radius * scale, 1.0));
        r.m_nAmount = static_cast<int32_t>(std::round(s.Amount * scale * s.Radius / radius));
        r.m_fRadius = radius;
        r.m_nThreshold = s.Threshold;
        r.m_nLimitPercent = s.Detail;
        r.m_bAllowFastPath = 1;
        r.m_bMaskFromSource = processor.m_Input.ForcedSharpening;
        r.m_nMaskMode = s.MaskAmount;
        r.m_nMaskWidth = r.m_nFullWidth = image->GetWidth();
        r.m_nMaskHeight = r.m_nFullHeight = image->GetHeight();
        r.m_rcMask = RECT{0, 0, image->GetWidth(), image->GetHeight()};
        r.m_pDevelopParams = &params;
        r.m_bUseDetailMask = processor.m_Input.MaskOverlay != 0 && processor.m_Input.ForcedSharpening == 0;
        r.m_fScale = static_cast<float>(1.0 / processor.m_Input.ProcessingScale);
        r.m_bInPlace = inputChanged;
        return r;
    }

    static CDIBPtr Sharpen(const CDIBPtr& image, CUnsharpMaskParams& record)
    {
        CUnsharpMask filter;
        CDIBPtr in = image;
        return filter.RunInStrips(in, &record);
    }

    CDevelopProcessor processor;
    CDevelopParams params{false};
};

TEST_F(DetailStageTest, NothingToDoGivesTheWorkingBitmap)
{
    CDIBPtr source = Picture(1);
    EXPECT_EQ(source.GetSafe(), Stage(source).GetSafe());
    // Noise reduction off, no local noise and no noise values: the noise step is skipped even
    // though the noise amounts make the stage look for work.
    params.NoiseReduction->Active = 0;
    params.NoiseReduction->Luma = 0.6;
    params.Detail.Active = 1;
    EXPECT_EQ(source.GetSafe(), Stage(source).GetSafe());
    EXPECT_EQ(0, g_noise.calls);
}

TEST_F(DetailStageTest, QualityPicksTheDenoiserAndTheFeatureLevelTheGpuRequest)
{
    CDIBPtr source = Picture(2);
    params.NoiseReduction->Active = 1;
    params.NoiseReduction->Luma = 0.4;
    params.NoiseReduction->Color = 0.3;
    params.NoiseReduction->LumaStrength = 0.8;
    params.NoiseReduction->TonalRange = 0.7;
    params.NoiseReduction->FrequencyRange = 0.35;
    params.NoiseReduction->PreserveDetail = 0.2;
    params.NoiseReduction->PreserveDetailThreshold = 0.4;
    processor.m_Input.ProcessingScale = 0.5;

    // Quality 0: the pyramid filter, at the processing scale when asked to use it.
    params.NoiseReduction->Quality = 0;
    CPyramidNLMDenoiseParams pyramid;
    pyramid.m_fDenoiseScale = 0.5f;
    pyramid.m_fLumaSigma = 0.4f;
    pyramid.m_fLumaStrength = 0.8f;
    pyramid.m_fColorSigma = 0.3f;
    pyramid.m_fColorStrength = 1.0f;
    pyramid.m_fPreserveDetail = 0.2f;
    pyramid.m_fPreserveDetailThreshold = 0.4f;
    pyramid.m_bInPlace = 0;
    CPyramidNLMDenoise pyramidFilter;
    CDIBPtr in = source;
    const CDIBPtr expected = pyramidFilter.RunInStrips(in, &pyramid);
    ASSERT_FALSE(expected.IsNull());
    CDIBPtr result = Stage(source, 1);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(expected), PixelBytes(result));

    // Quality 1 at feature level 11.0: the DN filter with the GPU request (without the process-wide
    // Direct2D manager the filter still works on the CPU).
    params.NoiseReduction->Quality = 1;
    result = Stage(source, 1);
    ASSERT_FALSE(result.IsNull());
    ASSERT_EQ(1, g_noise.calls);
    const CDenoiseDNParams r = g_noise.record;
    EXPECT_EQ(1, r.m_bUseGpu);
    EXPECT_EQ(0.5f, r.m_fDenoiseScale);
    EXPECT_EQ(0.4f, r.m_fLumaSigma);
    EXPECT_EQ(0.8f, r.m_fLumaStrength);
    EXPECT_EQ(0.7f, r.m_fNoiseRange);
    EXPECT_EQ(0.3f, r.m_fColorSigma);
    EXPECT_EQ(1.0f, r.m_fColorStrength);
    EXPECT_EQ(0.35f, r.m_fNoiseScale);
    EXPECT_TRUE(r.m_pLumaMask.IsNull());

    // Below 11.0, and with quality 2 at any level, the CPU path without the request.
    CDenoiseDNParams dn = r;
    dn.m_bUseGpu = 0;
    dn.m_pfnProgress = nullptr;
    dn.m_pProgressContext = nullptr;
    CDIBPtr cpu = CDenoiseDN::RunCPUVersion(source, dn);
    ASSERT_FALSE(cpu.IsNull());
    EXPECT_EQ(PixelBytes(cpu), PixelBytes(result));
    g_level = D3D_FEATURE_LEVEL_10_1;
    result = Stage(source, 1);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(0, g_noise.record.m_bUseGpu);
    EXPECT_EQ(PixelBytes(cpu), PixelBytes(result));
    g_level = D3D_FEATURE_LEVEL_11_0;
    params.NoiseReduction->Quality = 2;
    result = Stage(source, 1);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(3, g_noise.calls);
    EXPECT_EQ(0, g_noise.record.m_bUseGpu);
    EXPECT_EQ(PixelBytes(cpu), PixelBytes(result));
}

TEST_F(DetailStageTest, LocalNoiseMasksAddTheAdjustmentsToTheGlobalAmounts)
{
    CDIBPtr source = Picture(3, 40, 30);
    params.NoiseReduction->Active = 1;
    params.NoiseReduction->Quality = 1;
    params.NoiseReduction->Luma = 0.2;
    params.NoiseReduction->Color = 0.1;
    params.Detail.Active = 1;
    // Left half fully covered by LumaNoise 100; the middle band half covered, with a targeting
    // mask of 128 on its upper mask rows.
    CDIBPtr full = Mask(40, 30, 0);
    CDIBPtr half = Mask(40, 30, 0);
    CDIBPtr target = Mask(40, 30, 255);
    for (int32_t y = 0; y < 30; ++y) {
        std::memset(RowOf(full, y), 255, 20);
        std::memset(RowOf(half, y) + 10, 128, 20);
        if (y >= 15)
            std::memset(RowOf(target, y), 128, 40);
    }
    CSelectiveAdjustment a = Adjustment(full);
    a.LumaNoise = 100;
    CSelectiveAdjustment b = Adjustment(half);
    b.LumaNoise = 50;
    b.ColorNoise = 30;
    b.TargetingMask = target;
    params.Detail.Entries = {a, b};
    ASSERT_FALSE(Stage(source).IsNull());
    ASSERT_EQ(1, g_noise.calls);
    const CDenoiseDNParams& r = g_noise.record;
    EXPECT_EQ(1.0f, r.m_fLumaSigma);
    EXPECT_EQ(1.0f, r.m_fColorSigma);
    ASSERT_FALSE(r.m_pLumaMask.IsNull());
    ASSERT_FALSE(r.m_pColorMask.IsNull());
    ASSERT_EQ(40, r.m_pLumaMask->GetWidth());
    ASSERT_EQ(30, r.m_pLumaMask->GetHeight());
    const int32_t globalLuma = static_cast<int32_t>(0.2 * 255);
    const int32_t globalColour = static_cast<int32_t>(0.1 * 255);
    EXPECT_EQ(51, globalLuma);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            int32_t l = 0, c = 0;
            if (x < 20)
                l += static_cast<int32_t>(100 * 0.01 * 255);
            if (x >= 10 && x < 30) {
                // The targeting mask is read at the row counted from its other end.
                const int32_t t = (30 - y - 1) >= 15 ? 128 : 255;
                l += static_cast<int32_t>(50 * 0.01 * 128 * (t / 255.0));
                c += static_cast<int32_t>(30 * 0.01 * 128 * (t / 255.0));
            }
            ASSERT_EQ(std::min(255, l + globalLuma), RowOf(r.m_pLumaMask, y)[x]) << x << " " << y;
            ASSERT_EQ(std::min(255, c + globalColour), RowOf(r.m_pColorMask, y)[x]) << x << " " << y;
        }
    EXPECT_EQ(255, RowOf(r.m_pLumaMask, 0)[0]);
    EXPECT_EQ(51, RowOf(r.m_pLumaMask, 0)[35]);
}

TEST_F(DetailStageTest, RegionRenderCutsTheRenderRectangleOutBeforeNoiseReduction)
{
    CDIBPtr source = Picture(4, 40, 30);
    params.NoiseReduction->Active = 1;
    params.NoiseReduction->Quality = 1;
    params.Detail.Active = 1;
    params.Detail.RenderRect = RECT{8, 5, 28, 20};
    params.Detail.MaskRect = RECT{8, 5, 28, 20};
    CDIBPtr mask = Mask(40, 30, 0);
    for (int32_t y = 0; y < 30; ++y)
        RowOf(mask, y)[y] = 200;
    CSelectiveAdjustment a = Adjustment(mask);
    a.ColorNoise = 100;
    params.Detail.Entries = {a};
    ASSERT_FALSE(Stage(source).IsNull());
    ASSERT_EQ(1, g_noise.calls);
    EXPECT_EQ(20, g_noise.source.cx);
    EXPECT_EQ(15, g_noise.source.cy);
    // The cut: image rows 5 .. 19 from the top, columns 8 .. 27.
    std::vector<uint8_t> cut;
    for (int32_t y = 30 - 20; y < 30 - 5; ++y)
        cut.insert(cut.end(), RowOf(source, y) + 8 * 3, RowOf(source, y) + 28 * 3);
    EXPECT_EQ(cut, g_noise.sourceBytes);
    // The mask rows start at the mask rectangle's row counted from the bottom: 30 - 20 - 1.
    const CDIBPtr& colour = g_noise.record.m_pColorMask;
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const int32_t my = y + 9;
            const int32_t mx = x + 8;
            const int32_t expected = mx == my ? static_cast<int32_t>(100 * 0.01 * 200) : 0;
            ASSERT_EQ(expected, RowOf(colour, y)[x]) << x << " " << y;
        }
}

TEST_F(DetailStageTest, SharpeningScalesRadiusAndAmountWithTheProcessingScale)
{
    CDIBPtr source = Picture(5);
    params.Sharpening->Active = 1;
    params.Sharpening->Amount = 90;
    params.Sharpening->Radius = 1;
    params.Sharpening->Threshold = 3;
    params.Sharpening->Detail = 40;
    processor.m_Input.ProcessingScale = 0.25;
    // r' = max(0.25, 1) = 1 and A = 90 x 0.25 = 22.5, rounded away from zero.
    CUnsharpMaskParams expected = Sharpening(source, 0.25);
    EXPECT_EQ(1.0f, expected.m_fRadius);
    EXPECT_EQ(23, expected.m_nAmount);
    CDIBPtr result = Stage(source, 1);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(Sharpen(source, expected)), PixelBytes(result));

    // Without the processing scale the amount stays.
    expected = Sharpening(source, 1.0);
    EXPECT_EQ(90, expected.m_nAmount);
    result = Stage(source, 0);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(Sharpen(source, expected)), PixelBytes(result));

    // Radius 3 at scale 0.5: r' = 1.5, A = 90 x 0.5 x 3 / 1.5.
    params.Sharpening->Radius = 3;
    processor.m_Input.ProcessingScale = 0.5;
    expected = Sharpening(source, 0.5);
    EXPECT_EQ(1.5f, expected.m_fRadius);
    EXPECT_EQ(90, expected.m_nAmount);
    result = Stage(source, 1);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(Sharpen(source, expected)), PixelBytes(result));
}

TEST_F(DetailStageTest, OverlayOfTheActiveMaskTurnsEdgeMaskingOff)
{
    CDIBPtr source = Picture(6);
    params.Sharpening->Active = 1;
    params.Sharpening->Amount = 70;
    params.Sharpening->Radius = 2;
    params.Sharpening->MaskAmount = 60;
    processor.m_Input.MaskOverlay = 1;
    params.Detail.Active = 1;
    CSelectiveAdjustment a = Adjustment(Mask(40, 30, 180));
    a.Sharpness = 20;
    a.MaskSelected = 1;
    params.Detail.Entries = {a};
    CUnsharpMaskParams expected = Sharpening(source, 1.0);
    expected.m_nMaskMode = 0;
    CDIBPtr result = Stage(source);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(Sharpen(source, expected)), PixelBytes(result));
    // Without the overlay the edge masking stays.
    processor.m_Input.MaskOverlay = 0;
    expected = Sharpening(source, 1.0);
    ASSERT_EQ(60, expected.m_nMaskMode);
    result = Stage(source);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(Sharpen(source, expected)), PixelBytes(result));
}

TEST_F(DetailStageTest, NegativeSharpnessBlursLocallyAndSharpeningStaysOff)
{
    CDIBPtr source = Picture(7);
    params.Detail.Active = 1;
    CDIBPtr mask = Mask(40, 30, 0);
    for (int32_t y = 0; y < 30; ++y)
        std::memset(RowOf(mask, y) + 5, 230, 25);
    CSelectiveAdjustment a = Adjustment(mask);
    a.Sharpness = -70;
    params.Detail.Entries = {a};
    processor.m_Input.ProcessingScale = 0.5;
    CVariableBlurParams blur;
    blur.m_fMaxBlur = 50.0f;
    blur.m_nIterations = 2;
    blur.m_pDevelopParams = &params;
    blur.m_bUseDetailMask = 1;
    blur.m_fScale = 2.0f;
    blur.m_rcMask = RECT{0, 0, 40, 30};
    blur.m_nFullWidth = 40;
    blur.m_nFullHeight = 30;
    CVariableBlur filter;
    CDIBPtr in = source;
    const CDIBPtr expected = filter.RunInStrips(in, &blur);
    ASSERT_FALSE(expected.IsNull());
    CDIBPtr result = Stage(source);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(PixelBytes(expected), PixelBytes(result));
}

TEST_F(DetailStageTest, ChangedNoiseValuesDropTheSharpeningFiltersImages)
{
    CDIBPtr source = Picture(8);
    params.Sharpening->Active = 1;
    params.Sharpening->Amount = 50;
    params.Sharpening->Radius = 2;
    ASSERT_FALSE(Stage(source).IsNull());
    const CDIB* planes = processor.m_UnsharpMask.m_pPlaneY.GetSafe();
    ASSERT_NE(nullptr, planes);
    ASSERT_FALSE(Stage(source).IsNull());
    EXPECT_EQ(planes, processor.m_UnsharpMask.m_pPlaneY.GetSafe());
    // The third noise value asks for no noise reduction of its own, only for other images.
    processor.m_Input.NoiseValues[2] = 1;
    ASSERT_FALSE(Stage(source).IsNull());
    EXPECT_NE(planes, processor.m_UnsharpMask.m_pPlaneY.GetSafe());
    EXPECT_EQ(1, processor.m_anSharpenedNoiseValues[2]);
}

TEST_F(DetailStageTest, NoiseReductionReportsInItsShareOfTheRange)
{
    CDIBPtr source = Picture(9);
    params.NoiseReduction->Active = 1;
    params.NoiseReduction->Quality = 1;
    params.NoiseReduction->Luma = 0.3;
    params.Sharpening->Active = 1;
    params.Sharpening->Amount = 40;
    params.Sharpening->Radius = 1;
    params.m_dProgressStart = 0.2;
    params.m_dProgressEnd = 0.75;
    ASSERT_FALSE(Stage(source).IsNull());
    ASSERT_EQ(1, g_noise.calls);
    EXPECT_DOUBLE_EQ(0.2, g_noise.record.m_dProgressStart);
    EXPECT_DOUBLE_EQ(0.2 + (0.75 - 0.2) * 10.0 / 11.0, g_noise.record.m_dProgressEnd);
    // Without sharpening the whole range.
    params.Sharpening->Active = 0;
    ASSERT_FALSE(Stage(source).IsNull());
    EXPECT_DOUBLE_EQ(0.75, g_noise.record.m_dProgressEnd);
}

}  // namespace
