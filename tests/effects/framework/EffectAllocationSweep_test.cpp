// A draw of every custom effect with the calling thread's allocations refused in turn, from
// creating the effect to the end of the drawing: each step answers S_OK or a failure and never
// throws, a drawing that succeeds is the whole drawing (the bytes of the run that was refused
// nothing), and nothing the run made is left held once it is released. A step that fails for a
// refused allocation says so (E_OUTOFMEMORY, not a code of some later step that found its work
// missing). An effect whose drawing with its default values fails (the 3D LUT without a tile size)
// must fail the same way, or for want of memory, in every run.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/support/FailingAllocator.h"
#include "core/support/HeapProbe.h"
#include "effects/support/EffectTestSupport.h"
#include "imaging/effects/denoise/D2DEffectDenoise.h"
#include "imaging/effects/looks/D2DEffect3DLUT.h"
#include "imaging/effects/looks/D2DEffectBlackAndWhite.h"
#include "imaging/effects/looks/D2DEffectGradientMap.h"
#include "imaging/effects/looks/D2DEffectLowLight.h"
#include "imaging/effects/looks/D2DEffectPhotoEffect.h"
#include "imaging/effects/looks/D2DEffectSplitTone.h"
#include "imaging/effects/looks/D2DEffectVignette.h"
#include "imaging/effects/neighbourhood/D2DEffectBumpMapBlend.h"
#include "imaging/effects/neighbourhood/D2DEffectClarity.h"
#include "imaging/effects/neighbourhood/D2DEffectDehaze.h"
#include "imaging/effects/neighbourhood/D2DEffectDehazeClarity.h"
#include "imaging/effects/neighbourhood/D2DEffectEmboss.h"
#include "imaging/effects/neighbourhood/D2DEffectLCE.h"
#include "imaging/effects/neighbourhood/D2DEffectLocalToneMap.h"
#include "imaging/effects/neighbourhood/D2DEffectSkinTune.h"
#include "imaging/effects/neighbourhood/D2DEffectUnsharpMask.h"
#include "imaging/effects/point/D2DEffectAddSolidColor.h"
#include "imaging/effects/point/D2DEffectAdjustAlpha.h"
#include "imaging/effects/point/D2DEffectAdvancedColor.h"
#include "imaging/effects/point/D2DEffectAlphaThreshold.h"
#include "imaging/effects/point/D2DEffectColorBalance.h"
#include "imaging/effects/point/D2DEffectExposure.h"
#include "imaging/effects/point/D2DEffectHSL.h"
#include "imaging/effects/point/D2DEffectLevels.h"
#include "imaging/effects/point/D2DEffectRGB.h"
#include "imaging/effects/point/D2DEffectThreshold.h"
#include "imaging/effects/point/D2DEffectVibrance.h"
#include "imaging/effects/point/D2DEffectWhiteBalance.h"

using namespace effecttest;

namespace {

struct EffectRow {
    const char* name;
    HRESULT (*registerEffect)(ID2D1Factory1*);
    CLSID clsid;
    // Sets the properties the row draws with (none: the defaults).
    HRESULT (*configure)(ID2D1Effect*) = nullptr;
};

// The local contrast effect draws through the local tone map, which its creator registers.
HRESULT RegisterLCE(ID2D1Factory1* factory)
{
    const HRESULT hr = CD2DEffectLocalToneMap::Register(factory);
    return FAILED(hr) ? hr : CD2DEffectLCE::Register(factory);
}

// The 3D LUT reading the source as a table of edge 2 in a grid of two tiles by one (its 4 x 2
// top-left texels): without a tile size its drawing fails.
HRESULT UseTheSourceAsTable(ID2D1Effect* effect)
{
    const HRESULT hr = effect->SetValue(0, D2D1::Vector2F(2.0f, 1.0f));
    return FAILED(hr) ? hr : effect->SetValue(1, 2.0f);
}

const EffectRow kEffects[] = {
    {"Denoise", &CD2DEffectDenoise::Register, CLSID_D2DEffectDenoise},
    {"3DLUT", &CD2DEffect3DLUT::Register, CLSID_D2DEffect3DLUT},
    {"3DLUTWithATable", &CD2DEffect3DLUT::Register, CLSID_D2DEffect3DLUT, &UseTheSourceAsTable},
    {"BlackAndWhite", &CD2DEffectBlackAndWhite::Register, CLSID_D2DEffectBlackAndWhite},
    {"GradientMap", &CD2DEffectGradientMap::Register, CLSID_D2DEffectGradientMap},
    {"PhotoEffect", &CD2DEffectPhotoEffect::Register, CLSID_D2DEffectPhotoEffect},
    {"SplitTone", &CD2DEffectSplitTone::Register, CLSID_D2DEffectSplitTone},
    {"Vignette", &CD2DEffectVignette::Register, CLSID_D2DEffectVignette},
    {"BumpMapBlend", &CD2DEffectBumpMapBlend::Register, CLSID_D2DEffectBumpMapBlend},
    {"Clarity", &CD2DEffectClarity::Register, CLSID_D2DEffectClarity},
    {"Dehaze", &CD2DEffectDehaze::Register, CLSID_D2DEffectDehaze},
    {"DehazeClarity", &CD2DEffectDehazeClarity::Register, CLSID_D2DEffectDehazeClarity},
    {"Emboss", &CD2DEffectEmboss::Register, CLSID_D2DEffectEmboss},
    {"LCE", &RegisterLCE, CLSID_D2DEffectLCE},
    {"LocalToneMap", &CD2DEffectLocalToneMap::Register, CLSID_D2DEffectLocalToneMap},
    {"SkinTune", &CD2DEffectSkinTune::Register, CLSID_D2DEffectSkinTune},
    {"UnsharpMask", &CD2DEffectUnsharpMask::Register, CLSID_D2DEffectUnsharpMask},
    {"AddSolidColor", &CD2DEffectAddSolidColor::Register, CLSID_D2DEffectAddSolidColor},
    {"AdjustAlpha", &CD2DEffectAdjustAlpha::Register, CLSID_D2DEffectAdjustAlpha},
    {"AdvancedColor", &CD2DEffectAdvancedColor::Register, CLSID_D2DEffectAdvancedColor},
    {"AlphaThreshold", &CD2DEffectAlphaThreshold::Register, CLSID_D2DEffectAlphaThreshold},
    {"ColorBalance", &CD2DEffectColorBalance::Register, CLSID_D2DEffectColorBalance},
    {"HSL", &CD2DEffectHSL::Register, CLSID_D2DEffectHSL},
    {"Vibrance", &CD2DEffectVibrance::Register, CLSID_D2DEffectVibrance},
    {"WhiteBalance", &CD2DEffectWhiteBalance::Register, CLSID_D2DEffectWhiteBalance},
};

// The effects drawn through the renderer's 8-bit roads (the kernel's own byte form, or a table of
// every colour and alpha byte pair): a loop whose threads' states could not be made wrote no row
// of the target and once ended S_OK.
const EffectRow kByteRoadEffects[] = {
    {"LowLight", &CD2DEffectLowLight::Register, CLSID_D2DEffectLowLight},
    {"Exposure", &CD2DEffectExposure::Register, CLSID_D2DEffectExposure},
    {"Levels", &CD2DEffectLevels::Register, CLSID_D2DEffectLevels},
    {"RGB", &CD2DEffectRGB::Register, CLSID_D2DEffectRGB},
    {"Threshold", &CD2DEffectThreshold::Register, CLSID_D2DEffectThreshold},
};

void PrintTo(const EffectRow& row, std::ostream* os)
{
    *os << row.name;
}

class EffectAllocationSweep : public EffectTest, public ::testing::WithParamInterface<EffectRow> {
protected:
    struct Run {
        HRESULT created = E_PENDING, drawn = E_PENDING;
        std::vector<BYTE> bytes;
        long long held = 0;
    };

    // Creates the effect, gives every input the source, and draws it into the target.
    void CreateAndDraw(Run& run, ID2D1Bitmap1* source, ID2D1Bitmap1* target)
    {
        ComPtr<ID2D1Effect> effect;
        run.created = layer.dc->CreateEffect(GetParam().clsid, effect.GetAddressOf());
        if (FAILED(run.created))
            return;
        if (GetParam().configure != nullptr && FAILED(run.created = GetParam().configure(effect.Get())))
            return;
        for (UINT32 i = 0; i < effect->GetInputCount(); ++i)
            effect->SetInput(i, source, TRUE);
        ComPtr<ID2D1Image> output;
        effect->GetOutput(output.GetAddressOf());
        layer.dc->SetTarget(target);
        layer.dc->BeginDraw();
        layer.dc->Clear(nullptr);
        layer.dc->DrawImage(output.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                            D2D1_COMPOSITE_MODE_SOURCE_OVER);
        run.drawn = layer.dc->EndDraw(nullptr, nullptr);
        layer.dc->SetTarget(nullptr);
    }
};

TEST_P(EffectAllocationSweep, EveryAllocationFromCreateToEndDrawMayFail)
{
    ASSERT_EQ(S_OK, GetParam().registerEffect(layer.factory.Get()));
    const std::vector<Bgra> pixels = Pattern8x8(3);
    ComPtr<ID2D1Bitmap1> source = Source(pixels, 8, 8);
    ComPtr<ID2D1Bitmap1> target =
        d2dtest::MakeBitmap(layer.dc.Get(), 8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
    ASSERT_TRUE(source);
    ASSERT_TRUE(target);
    // A first run outside the sweep: the reference, and what the layer keeps for later draws.
    Run reference;
    CreateAndDraw(reference, source.Get(), target.Get());
    ASSERT_EQ(S_OK, reference.created);
    const bool draws = reference.drawn == S_OK;
    // A row that sets its properties sets what a drawing needs.
    if (GetParam().configure != nullptr) {
        ASSERT_EQ(S_OK, reference.drawn);
    }
    const std::vector<BYTE> expected = draws ? d2dtest::ReadBack(layer.dc.Get(), target.Get()) : std::vector<BYTE>();
    if (draws) {
        ASSERT_EQ(expected.size(), 8u * 8u * 4u);
    }

    const long refused = SweepAllocationFailures(
        [] { return Run{}; },
        [&](Run& run) {
            testsupport::HeapProbe probe;
            CreateAndDraw(run, source.Get(), target.Get());
            run.held = probe.Held();
        },
        [&](const Run& run, bool refusedOne, long allowed) {
            EXPECT_LE(run.held, 0) << "bytes left held at " << allowed;
            if (!refusedOne) {
                EXPECT_EQ(S_OK, run.created);
                EXPECT_EQ(reference.drawn, run.drawn);
            }
            // A refused allocation ends a step with E_OUTOFMEMORY or the whole drawing, never
            // with another code or success and other bytes.
            if (FAILED(run.created)) {
                EXPECT_EQ(E_OUTOFMEMORY, run.created) << std::hex << run.created << " at " << std::dec << allowed;
            }
            if (FAILED(run.drawn) && run.drawn != E_PENDING && draws) {
                EXPECT_EQ(E_OUTOFMEMORY, run.drawn) << std::hex << run.drawn << " at " << std::dec << allowed;
            }
            if (run.drawn == S_OK) {
                EXPECT_TRUE(draws) << "a drawing that fails with nothing refused succeeded at " << allowed;
                EXPECT_EQ(expected, d2dtest::ReadBack(layer.dc.Get(), target.Get())) << "a whole drawing at " << allowed;
            } else if (run.drawn != E_PENDING && !draws) {
                EXPECT_TRUE(run.drawn == reference.drawn || run.drawn == E_OUTOFMEMORY)
                    << std::hex << run.drawn << " at " << std::dec << allowed;
            }
        });
    EXPECT_GT(refused, 0);
}

std::string RowName(const ::testing::TestParamInfo<EffectRow>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectAllocationSweep, ::testing::ValuesIn(kEffects), RowName);
INSTANTIATE_TEST_SUITE_P(ByteRoadEffects, EffectAllocationSweep, ::testing::ValuesIn(kByteRoadEffects), RowName);

}  // namespace
