// The develop entry: the parameter set and run input it builds, the caller's masks, the results it
// hands back (the same bitmap for nothing to do, opaque RAW results, settings applied through the
// real stages) and its failures; the pixel-targeting set-up and its luminance curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "core/support/DebugCapture.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/SettingsDocument.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/gpu/Direct2DManager.h"

namespace {

using developtest::SettingsDocument;

const std::wstring kFailed = L"ApplyDevelopProcessing: Failed!\n";

size_t FailureLines(const DebugCapture& capture)
{
    const std::vector<std::wstring> lines = capture.Lines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), kFailed));
}

// What the full-pipeline driver was given, seen through the dispatch hook.
struct SeenRun {
    bool ran = false;
    DevelopInput input;
    int32_t inPlace = -1;
    ProgressCallback progress = nullptr;
    void* context = nullptr;
    int32_t profileActive = 0;
    std::wstring profileName;
    std::vector<const CDIB*> tuningMasks;
    int32_t tuningRotationPending = -1;
    CDIBPtr answer;  // what the driver answers (empty: its working bitmap)
};
SeenRun* g_run = nullptr;

CDIBPtr Driver(CDevelopProcessor& processor, DevelopDriver driver, CDIBPtr working, CDevelopParams& params, int32_t,
               int32_t)
{
    if (driver == DevelopDriver::kEffectsStage)
        return working;
    SeenRun& r = *g_run;
    r.ran = true;
    r.input = processor.GetInput();
    r.inPlace = params.m_bInPlace;
    r.progress = params.m_pfnProgress;
    r.context = params.m_pProgressContext;
    r.profileActive = params.ColorProfile->Active;
    r.profileName = params.ColorProfile->ProfileName;
    for (const CSelectiveAdjustment& a : params.Tuning.Entries)
        r.tuningMasks.push_back(a.Mask.GetSafe());
    r.tuningRotationPending = params.Tuning.RotationPending;
    return r.answer.IsNull() ? working : r.answer;
}

// The middle half of the columns, every row.
std::wstring CropSettings()
{
    return SettingsDocument()
        .Int(L"Crop.Active", 1)
        .Float(L"Crop.Left", 0.25)
        .Float(L"Crop.Top", 0.0)
        .Float(L"Crop.Right", 0.75)
        .Float(L"Crop.Bottom", 1.0)
        .Text();
}

HRESULT WINAPI RefuseDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                            ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**)
{
    return E_FAIL;
}

int32_t Continue(void*, int32_t, int32_t)
{
    return 1;
}

int32_t Cancel(void*, int32_t, int32_t)
{
    return 0;
}

class DevelopEntryTest : public DevelopBitmapTest {
protected:
    void HookDrivers()
    {
        g_run = &m_run;
        m_previous = SetDevelopDriverHookForTesting(&Driver);
        m_hooked = true;
    }
    void TearDown() override
    {
        if (m_hooked)
            SetDevelopDriverHookForTesting(m_previous);
        g_run = nullptr;
        DevelopBitmapTest::TearDown();
    }

    // A 64-bit bitmap whose every alpha sample is the given value.
    CDIBPtr Deep(int32_t width, int32_t height, uint16_t alpha)
    {
        CDIBPtr dib = Make(width, height, 64);
        FillPattern(dib);
        auto access = dib->Lock(dib);
        auto rows = access->GetFunctor_GetRowPointer();
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                reinterpret_cast<uint16_t*>(rows(y))[4 * x + 3] = alpha;
        return dib;
    }

    static std::vector<uint16_t> Alphas(const CDIBPtr& dib)
    {
        std::vector<uint16_t> alphas;
        auto access = dib->Lock(dib);
        auto rows = access->GetFunctor_GetRowPointer();
        for (int32_t y = 0; y < access->height; ++y)
            for (int32_t x = 0; x < access->width; ++x)
                alphas.push_back(reinterpret_cast<const uint16_t*>(rows(y))[4 * x + 3]);
        return alphas;
    }

    SeenRun m_run;
    DevelopDriverHook m_previous = nullptr;
    bool m_hooked = false;
};

TEST_F(DevelopEntryTest, AnRgbSourceWithNothingToDoComesBackAsTheSameBitmap)
{
    const std::wstring unreadable = L"<not a settings document";
    for (const wchar_t* settings : {static_cast<const wchar_t*>(nullptr), L"", unreadable.c_str()}) {
        SCOPED_TRACE(settings == nullptr ? L"null" : settings);
        DebugCapture capture;
        CDIBPtr source = Make(8, 5, 24);
        FillPattern(source);
        CDIBPtr result;
        ApplyDevelopProcessing(result, source, 0, nullptr, nullptr, nullptr, settings, 1.0, nullptr, nullptr, 0, 0,
                               nullptr, 0);
        EXPECT_EQ(result.GetSafe(), source.GetSafe());
        EXPECT_EQ(FailureLines(capture), 0u);
    }
}

TEST_F(DevelopEntryTest, SettingsTextIsAppliedThroughTheStages)
{
    // Columns 2 .. 5 of an 8 x 5 picture: left trunc(0.25 x 8 + 0.5), width trunc(0.5 x 8 + 0.5).
    const std::wstring settings = CropSettings();
    for (int32_t inPlace : {0, 1}) {
        for (int32_t eightBits : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "in place " << inPlace << ", eight bits " << eightBits);
            CDIBPtr source = Make(8, 5, 24);
            FillPattern(source);
            const std::vector<uint8_t> before = PixelBytes(source);
            CDIBPtr result;
            ApplyDevelopProcessing(result, source, 0, nullptr, nullptr, nullptr, settings.c_str(), 1.0, &Continue,
                                   nullptr, inPlace, eightBits, nullptr, 0);
            ASSERT_FALSE(result.IsNull());
            ASSERT_EQ(result->GetWidth(), 4);
            ASSERT_EQ(result->GetHeight(), 5);
            ASSERT_EQ(result->GetBitCount(), 24);
            std::vector<uint8_t> expected;
            for (int32_t row = 0; row < 5; ++row)
                for (int32_t column = 6; column < 18; ++column)
                    expected.push_back(PatternByte(row, static_cast<uint64_t>(column)));
            EXPECT_EQ(PixelBytes(result), expected);
            if (inPlace == 0)
                EXPECT_EQ(PixelBytes(source), before) << "the caller's bitmap is not written";
        }
    }
}

TEST_F(DevelopEntryTest, ACancelFailsTheRunWithOneFailureLine)
{
    const std::wstring settings = CropSettings();
    for (ProgressCallback progress : {&Continue, &Cancel}) {
        DebugCapture capture;
        CDIBPtr result;
        ApplyDevelopProcessing(result, Make(64, 48, 24), 0, nullptr, nullptr, nullptr, settings.c_str(), 1.0,
                               progress, nullptr, 0, 0, nullptr, 0);
        EXPECT_EQ(result.IsNull(), progress == &Cancel);
        EXPECT_EQ(FailureLines(capture), progress == &Cancel ? 1u : 0u);
    }
}

TEST_F(DevelopEntryTest, ADirect2DEffectDevelopsOnTheCpuLayerAndFailsOnceWithoutADevice)
{
    const std::wstring settings =
        SettingsDocument().Int(L"SkinTune.Active", 1).Int(L"SkinTune.Smoothing", 30).Text();
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "device refused" : "device");
        SetDirect3DDeviceCreationForTesting(refuse ? &RefuseDevice : nullptr, nullptr);
        DebugCapture capture;
        CDIBPtr source = Make(30, 20, 24);
        FillPattern(source);
        CDIBPtr result;
        ApplyDevelopProcessing(result, source, 0, nullptr, nullptr, nullptr, settings.c_str(), 1.0, nullptr, nullptr,
                               0, 0, nullptr, 0);
        SetDirect3DDeviceCreationForTesting(nullptr, nullptr);
        EXPECT_EQ(result.IsNull(), refuse);
        EXPECT_EQ(FailureLines(capture), refuse ? 1u : 0u);
        if (!refuse) {
            EXPECT_EQ(result->GetWidth(), 30);
            EXPECT_NE(result.GetSafe(), source.GetSafe());
        }
    }
}

// A 64 x 48 RGGB mosaic of 12-bit samples (red at even storage rows and columns, blue at odd ones,
// as the sensor's rows are stored): 500 in the left half, 3000 in the right half.
CDIBPtr TwoToneMosaic(const CDIBPtr& dib)
{
    auto access = dib->Lock(dib);
    auto rows = access->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < access->height; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(rows(y));
        for (int32_t x = 0; x < access->width; ++x) {
            const int colour = (y % 2 == 0 && x % 2 == 0) ? 0 : (y % 2 == 1 && x % 2 == 1) ? 2 : 1;
            uint16_t* px = row + 4 * x;
            px[0] = px[1] = px[2] = 0;
            px[colour] = x < access->width / 2 ? 500 : 3000;
            px[3] = 0;
        }
    }
    return dib;
}

TEST_F(DevelopEntryTest, ARawMosaicDevelopsToAnOpaquePictureOfItsSize)
{
    RAWImageInfo info;
    info.m_nWhiteLevel = 4095;
    info.m_nCFAPattern = static_cast<int32_t>(0x94949494u);  // RGGB
    // A camera whose colour matrix is the identity (its values are XYZ), neutral as shot, with
    // unit channel gains.
    dng_matrix identity;
    identity.SetIdentity(3);
    info.m_RenderParams.m_CameraProfile.SetColorMatrix1(identity);
    for (double& gain : info.m_adChannelGains)
        gain = 1.0;
    const float asShot[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t eightBits : {0, 1}) {
        SCOPED_TRACE(eightBits);
        DebugCapture capture;
        CDIBPtr source = TwoToneMosaic(Make(64, 48, 64));
        const std::vector<uint8_t> before = PixelBytes(source);
        CDIBPtr result;
        ApplyDevelopProcessing(result, source, 1, asShot, &info, nullptr, nullptr, 1.0, nullptr, nullptr, 0,
                               eightBits, nullptr, 0);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(FailureLines(capture), 0u);
        ASSERT_EQ(result->GetWidth(), 64);
        ASSERT_EQ(result->GetHeight(), 48);
        EXPECT_EQ(PixelBytes(source), before) << "the caller's mosaic is not written";
        auto access = result->Lock(result);
        auto rows = access->GetFunctor_GetRowPointer();
        // The dark half stays darker than the bright half, row by row away from the edge between.
        for (int32_t y = 4; y < 44; y += 8) {
            if (eightBits == 0) {
                ASSERT_EQ(result->GetFormat(), kPixelFormatRGBA64);
                const uint16_t* row = reinterpret_cast<const uint16_t*>(rows(y));
                for (int c = 0; c < 3; ++c)
                    EXPECT_LT(row[4 * 8 + c], row[4 * 56 + c]) << "row " << y << " channel " << c;
            } else {
                ASSERT_EQ(result->GetBitCount(), 24);
                const uint8_t* row = rows(y);
                for (int c = 0; c < 3; ++c)
                    EXPECT_LT(row[3 * 8 + c], row[3 * 56 + c]) << "row " << y << " channel " << c;
            }
        }
        if (eightBits == 0)
            EXPECT_EQ(Alphas(result), std::vector<uint16_t>(64 * 48, 65535));
    }
}

TEST_F(DevelopEntryTest, ARawRunWithoutItsDescriptionFails)
{
    HookDrivers();
    DebugCapture capture;
    CDIBPtr result;
    ApplyDevelopProcessing(result, Deep(6, 4, 0), 1, nullptr, nullptr, nullptr, nullptr, 1.0, nullptr, nullptr, 0, 0,
                           nullptr, 0);
    EXPECT_TRUE(result.IsNull());
    EXPECT_EQ(FailureLines(capture), 1u);
    EXPECT_FALSE(m_run.ran);
}

TEST_F(DevelopEntryTest, ARawRunGetsItsInputAndTheRenderProfileAndComesBackOpaque)
{
    HookDrivers();
    RAWImageInfo info;
    info.m_nWhiteLevel = 1023;
    info.m_nCFAPattern = 3;
    lstrcpynW(info.m_RenderParams.m_szOutputProfileName, L"Wide.icc", CRAWRenderParams::kProfileNameChars);
    const float asShot[4] = {2.0f, 1.0f, 1.5f, 0.25f};
    int marker = 0;
    CDIBPtr source = Deep(6, 4, 0x1234);
    CDIBPtr result;
    ApplyDevelopProcessing(result, source, 1, asShot, &info, nullptr, nullptr, 0.5, &Continue, &marker, 0, 1, nullptr,
                           0);
    ASSERT_TRUE(m_run.ran);
    const DevelopInput& in = m_run.input;
    EXPECT_EQ(in.Mode, 0);
    EXPECT_EQ(in.ProcessingScale, 0.5);
    EXPECT_EQ(in.Interpolation, 2);
    EXPECT_EQ(in.EightBitsPerChannel, 1);
    EXPECT_EQ(in.IsRaw, 1);
    EXPECT_EQ(in.RawInputFlag, 1);
    EXPECT_EQ(in.DemosaicFlag, 1);
    EXPECT_EQ(in.RawInfo.m_nWhiteLevel, 1023);
    EXPECT_EQ(in.RawInfo.m_nCFAPattern, 3);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(in.AsShotMultipliers[c], static_cast<double>(asShot[c]));
    EXPECT_EQ(m_run.inPlace, 0);
    EXPECT_EQ(m_run.progress, &Continue);
    EXPECT_EQ(m_run.context, &marker);
    // No ColorProfile in the settings: the render parameters' output profile.
    EXPECT_EQ(m_run.profileActive, 1);
    EXPECT_EQ(m_run.profileName, L"Wide.icc");

    ASSERT_FALSE(result.IsNull());
    EXPECT_NE(result.GetSafe(), source.GetSafe()) << "not in place: the caller's bitmap keeps its alpha";
    EXPECT_EQ(Alphas(result), std::vector<uint16_t>(24, 65535));
    EXPECT_EQ(Alphas(source), std::vector<uint16_t>(24, 0x1234));
}

TEST_F(DevelopEntryTest, AnActiveColorProfileOfTheSettingsStays)
{
    HookDrivers();
    RAWImageInfo info;
    lstrcpynW(info.m_RenderParams.m_szOutputProfileName, L"Wide.icc", CRAWRenderParams::kProfileNameChars);
    const std::wstring settings =
        SettingsDocument().Int(L"ColorProfile.Active", 1).String(L"ColorProfile.ProfileName", L"ProPhoto.icm").Text();
    CDIBPtr result;
    ApplyDevelopProcessing(result, Deep(6, 4, 0), 1, nullptr, &info, nullptr, settings.c_str(), 1.0, nullptr, nullptr,
                           1, 0, nullptr, 0);
    ASSERT_TRUE(m_run.ran);
    EXPECT_EQ(m_run.profileName, L"ProPhoto.icm");
    EXPECT_EQ(m_run.inPlace, 1);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(m_run.input.AsShotMultipliers[c], 0.0) << "no multipliers given";
}

TEST_F(DevelopEntryTest, TheMaskMapGivesMasksToTheGroupItNamesUpToItsAdjustmentCount)
{
    HookDrivers();
    SettingsDocument doc;
    doc.Int(L"TuningBrushes.Active", 1).Int(L"TuningBrushes.Version", 10).Int(L"TuningBrushes.NumBrushes", 3);
    for (int i = 0; i < 3; ++i) {
        const std::wstring stem = L"TuningBrushes.[" + std::to_wstring(i) + L"]";
        doc.Int(stem + L".Enabled", 1).Int(stem + L".Type", 2).Int(stem + L".NumStrokes", 1);
        doc.String(stem + L"[0]", L"1, 0.5, 0.5, 0.2, 0.3, 0, 0, 0, 0, 0, 44, 100, 0, 7, 8, 12,");
    }
    const std::wstring settings = doc.Text();

    AdjustmentMaskArray tuning;
    tuning[0] = Make(6, 4, 8);
    tuning[2] = Make(6, 4, 8);
    tuning[3] = Make(6, 4, 8);  // beyond the group's three adjustments
    AdjustmentMaskArray other;
    other[1] = Make(6, 4, 8);
    AdjustmentMaskMap masks;
    masks[AdjustmentMaskKey{0, CSelectiveAdjustmentGroup::kTuning}] = &tuning;
    masks[AdjustmentMaskKey{5, CSelectiveAdjustmentGroup::kTuning}] = &other;  // no group has tag 5

    CDIBPtr result;
    ApplyDevelopProcessing(result, Make(6, 4, 24), 0, nullptr, nullptr, nullptr, settings.c_str(), 1.0, nullptr,
                           nullptr, 0, 0, &masks, 7);
    ASSERT_TRUE(m_run.ran);
    ASSERT_EQ(m_run.tuningMasks.size(), 3u);
    EXPECT_EQ(m_run.tuningMasks[0], tuning[0].GetSafe());
    EXPECT_EQ(m_run.tuningMasks[1], nullptr) << "an empty handle leaves the adjustment's mask";
    EXPECT_EQ(m_run.tuningMasks[2], tuning[2].GetSafe());
    EXPECT_EQ(m_run.tuningRotationPending, 7);

    // Without a map the masks stay as the settings left them.
    m_run = SeenRun();
    ApplyDevelopProcessing(result, Make(6, 4, 24), 0, nullptr, nullptr, nullptr, settings.c_str(), 1.0, nullptr,
                           nullptr, 0, 0, nullptr, 7);
    ASSERT_EQ(m_run.tuningMasks.size(), 3u);
    EXPECT_EQ(m_run.tuningMasks[0], nullptr);
    EXPECT_EQ(m_run.tuningRotationPending, 0);
}

TEST(PixelTargetingLumaCurve, FollowsTheBandWithEachValueTruncated)
{
    struct Case {
        int32_t a, b, c, d, invert;
    };
    const Case cases[] = {{0, 64, 192, 255, 0}, {10, 40, 200, 230, 0}, {10, 40, 200, 230, 1},
                          {50, 50, 100, 100, 0}, {0, 0, 255, 255, 0}, {100, 90, 80, 70, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a << " " << k.b << " " << k.c << " " << k.d << " " << k.invert);
        PixelTargetingParams settings;
        settings.Luma0 = k.a;
        settings.Luma1 = k.b;
        settings.Luma2 = k.c;
        settings.Luma3 = k.d;
        settings.LumaInvert = k.invert;
        uint8_t curve[256];
        BuildPixelTargetingLumaCurve(settings, curve);
        for (int i = 0; i < 256; ++i) {
            int expected;
            if (i < k.a)
                expected = 0;
            else if (i < k.b)
                expected = static_cast<int>(std::trunc(double(i - k.a) / double(k.b - k.a) * 255.0));
            else if (i <= k.c)
                expected = 255;
            else if (i < k.d)
                expected = static_cast<int>(std::trunc(255.0 - double(i - k.c) / double(k.d - k.c) * 255.0));
            else
                expected = 0;
            if (k.invert)
                expected = 255 - expected;
            ASSERT_EQ(curve[i], expected) << "level " << i;
        }
    }
}

TEST_F(DevelopEntryTest, TargetingMasksOfAdjustmentsThatDoNotTargetAreReleased)
{
    CDevelopParams params(false);
    params.Tuning.Entries.resize(2);
    params.Detail.Entries.resize(1);
    for (CSelectiveAdjustmentGroup* group : {&params.Tuning, &params.Detail})
        for (CSelectiveAdjustment& a : group->Entries)
            a.SetTargetingMask(Make(6, 4, 8));

    // Without an image nothing changes.
    PreparePixelTargetingMasks(params, CDIBPtr());
    EXPECT_FALSE(params.Tuning.Entries[1].GetTargetingMask().IsNull());

    PreparePixelTargetingMasks(params, Make(6, 4, 24));
    EXPECT_TRUE(params.Tuning.Entries[0].GetTargetingMask().IsNull());
    EXPECT_TRUE(params.Tuning.Entries[1].GetTargetingMask().IsNull());
    EXPECT_TRUE(params.Detail.Entries[0].GetTargetingMask().IsNull());
}

TEST_F(DevelopEntryTest, AnAdjustmentTargetingALuminanceBandGetsItsMaskFromTheCurve)
{
    // Uniform grey images: every pixel's luminance is the grey level, so the mask is the band's
    // weight at that level everywhere: 0 below Luma0, trunc((v - a) / (b - a) x 255) on the rise,
    // 255 on the flat, the complement when inverted.
    struct Case {
        uint8_t grey;
        int32_t invert;
        uint8_t expected;
    };
    const Case cases[] = {{128, 0, 255}, {0, 0, 0}, {40, 0, 170}, {40, 1, 85}, {250, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.grey) << " invert " << c.invert);
        CDIBPtr image = Make(6, 4, 24);
        {
            auto access = image->Lock(image);
            auto rows = access->GetFunctor_GetRowPointer();
            for (int32_t y = 0; y < 4; ++y)
                std::memset(rows(y), c.grey, 18);
        }
        CDevelopParams params(false);
        params.Detail.Entries.resize(1);
        PixelTargetingParams& t = params.Detail.Entries[0].PixelTargeting;
        t.UseLuma = 1;
        t.Luma0 = 10;
        t.Luma1 = 55;
        t.Luma2 = 200;
        t.Luma3 = 240;
        t.LumaInvert = c.invert;
        PreparePixelTargetingMasks(params, image);
        const CDIBPtr mask = params.Detail.Entries[0].GetTargetingMask();
        ASSERT_FALSE(mask.IsNull());
        ASSERT_EQ(mask->GetWidth(), 6);
        ASSERT_EQ(mask->GetHeight(), 4);
        ASSERT_EQ(mask->GetBitCount(), 8);
        EXPECT_EQ(PixelBytes(mask), std::vector<uint8_t>(24, c.expected));
    }
}

TEST(CreateDevelopProcessor, MakesAProcessorOfItsOwn)
{
    std::unique_ptr<CDevelopProcessor> a;
    std::unique_ptr<CDevelopProcessor> b;
    CreateDevelopProcessor(a);
    CreateDevelopProcessor(b);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->GetInput().Mode, 0);
}

}  // namespace
