// Drawn in tiles, every custom effect, the layer transform's effect and every built-in effect
// gives the bytes of its drawing as one tile (tiles of 1, 3, 17 and 64 rows and columns, the
// renderer's own choice of the nodes it keeps and every node recomputed, 8-bit, 16-bit and float
// precision, and the 8-bit forms onto an 8-bit target; EffectTest::ExpectTilesGiveTheWholeDrawing),
// with settings under which each kernel does its work. The kernels these drawings run are every
// kernel the module registers: one added without a case here fails the last test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/DIBFactory.h"
#include "d2d/support/LayerFixture.h"
#include "effects/support/EffectTestSupport.h"
#include "effects/support/GraphTranscript.h"
#include "imaging/effects/denoise/D2DEffectDenoise.h"
#include "imaging/effects/looks/D2DEffect3DLUT.h"
#include "imaging/effects/looks/D2DEffectBlackAndWhite.h"
#include "imaging/effects/looks/D2DEffectGradientMap.h"
#include "imaging/effects/looks/D2DEffectLowLight.h"
#include "imaging/effects/looks/D2DEffectPhotoEffect.h"
#include "imaging/effects/looks/D2DEffectSplitTone.h"
#include "imaging/effects/looks/D2DEffectVignette.h"
#include "imaging/effects/looks/PhotoEffectResourceSource.h"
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
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/layers/stack/TransformEffect.h"
#include "platform/d2d/D2DCompat.h"
#include "platform/d2d/DeviceContext.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/Recorder.h"

using namespace effecttest;

namespace {

constexpr UINT32 kWidth = 29, kHeight = 23;

// Premultiplied pixels of every kind over the picture: transparent ones, a transparent row,
// opaque ones, colours apart within each alpha.
std::vector<Bgra> Picture(UINT32 w, UINT32 h, uint32_t seed)
{
    std::vector<Bgra> px(size_t(w) * h);
    for (UINT32 y = 0; y < h; ++y)
        for (UINT32 x = 0; x < w; ++x) {
            const uint32_t alpha = y == 5 ? 0 : (x + y) % 7 == 0 ? 255 : (x * 37 + y * 53 + seed * 11) % 256;
            const auto channel = [&](uint32_t k) {
                return alpha == 0 ? 0u : (x * 29 + y * 17 + k * 71 + seed * 5 + (x * y) % 13) % (alpha + 1);
            };
            px[size_t(y) * w + x] = Bgra{uint8_t(channel(0)), uint8_t(channel(1)), uint8_t(channel(2)), uint8_t(alpha)};
        }
    return px;
}

// A look of 32 levels a channel for the photo effect: 1024 x 32 pixels of 32 bits, red level r,
// green g and blue b at column b 32 + r of row g, a curve of each level.
class CurvedLook : public CD2DEffectPhotoEffect::IResourceSource {
public:
    void Load(CDIBPtr& image, uint16_t) override
    {
        GetDIBFactory()->GetDIB(image, 1024, 32, 32);
        if (image.IsNull())
            return;
        auto lock = image->Lock(image);
        std::vector<uint8_t*> rows;
        if (!lock || !CollectRows(*lock, rows))
            return;
        for (int g = 0; g < 32; ++g) {
            uint8_t* row = rows[31 - g];
            for (int b = 0; b < 32; ++b)
                for (int r = 0; r < 32; ++r, row += 4) {
                    row[0] = uint8_t(255 - b * 7);
                    row[1] = uint8_t(std::min(255, g * g / 3));
                    row[2] = uint8_t(std::sqrt(r / 31.0) * 255.0);
                    row[3] = 255;
                }
        }
    }
};

// What a case makes: the effect and whatever it draws from (kept alive with it).
struct Made {
    ComPtr<ID2D1Effect> effect;
    std::vector<ComPtr<IUnknown>> keep;
};

class EffectTiles : public EffectTest {
public:
    using EffectTest::Create;
    using EffectTest::ExpectTilesGiveTheWholeDrawing;
    using EffectTest::layer;
    using EffectTest::Render;
    using EffectTest::Source;

protected:
    void SetUp() override
    {
        EffectTest::SetUp();
        // The photo effect's looks are decoded into bitmaps of the factory.
        InitDIBFactory();
        wrapper = std::make_shared<CDirect2DContextWrapper>(layer.factory.Get(), layer.dc.Get(), nullptr);
        source = Source(Picture(kWidth, kHeight, 3), kWidth, kHeight);
    }
    void TearDown() override
    {
        CD2DEffectPhotoEffect::SetResourceSourceForTesting(nullptr);
        wrapper.reset();
        FreeDIBFactory();
    }

public:
    ComPtr<ID2D1Effect> Builtin(REFCLSID clsid)
    {
        ComPtr<ID2D1Effect> e;
        EXPECT_EQ(S_OK, layer.dc->CreateEffect(clsid, e.GetAddressOf()));
        return e;
    }
    template <class T>
    void Set(ID2D1Effect* e, UINT32 index, const T& value)
    {
        EXPECT_EQ(S_OK, e->SetValue(index, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&value), sizeof(T)))
            << "property " << index;
    }
    void Floats(ID2D1Effect* e, const std::vector<float>& values)
    {
        for (UINT32 i = 0; i < values.size(); ++i)
            Set(e, i, values[i]);
    }
    // The effect made by registerEffect and clsid with the source as input 0.
    Made Custom(HRESULT (*registerEffect)(ID2D1Factory1*), REFCLSID clsid)
    {
        Made m;
        m.effect = Create(registerEffect, clsid);
        if (m.effect)
            m.effect->SetInput(0, source.Get(), TRUE);
        return m;
    }
    Made OverSource(ComPtr<ID2D1Effect> e)
    {
        Made m;
        m.effect = std::move(e);
        if (m.effect)
            m.effect->SetInput(0, source.Get(), TRUE);
        return m;
    }

    std::shared_ptr<CDirect2DContextWrapper> wrapper;
    ComPtr<ID2D1Bitmap1> source;
};

struct Case {
    const char* name;
    std::function<Made(EffectTiles&)> make;
};

// The cases, one or more for each kernel. Settings are chosen away from each effect's neutral values; effects
// with several kernels appear once for each road through them.
std::vector<Case> Cases();

// The shader GUIDs that drawing the effect runs (its transcript's Run and Dispatch lines).
std::set<std::string> ShadersRun(EffectTiles& test, ID2D1Effect* effect, d2d::Recorder* recorder)
{
    recorder->Start(false);
    test.Render(effect, kWidth, kHeight);
    std::set<std::string> shaders;
    for (const std::string& line : recorder->Stop())
        if (line.rfind("Run ", 0) == 0 || line.rfind("Dispatch ", 0) == 0) {
            const size_t open = line.find('{');
            if (open != std::string::npos)
                shaders.insert(line.substr(open, 38));
        }
    return shaders;
}

}  // namespace

namespace {

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    const auto add = [&](const char* name, std::function<Made(EffectTiles&)> make) {
        cases.push_back(Case{name, std::move(make)});
    };
    // Pixel by pixel.
    add("add solid colour", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectAddSolidColor::Register, CLSID_D2DEffectAddSolidColor);
        t.Floats(m.effect.Get(), {0.8f, 0.2f, 0.5f, 0.4f});
        return m;
    });
    add("adjust alpha", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectAdjustAlpha::Register, CLSID_D2DEffectAdjustAlpha);
        t.Floats(m.effect.Get(), {0.6f});
        return m;
    });
    add("advanced colour", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectAdvancedColor::Register, CLSID_D2DEffectAdvancedColor);
        t.Set(m.effect.Get(), CD2DEffectAdvancedColor::kVibrance, 0.4f);
        for (UINT32 k = 0; k < CD2DEffectAdvancedColor::kBands; ++k) {
            t.Set(m.effect.Get(), CD2DEffectAdvancedColor::kHue0 + k, 0.1f * float(k % 3) - 0.1f);
            t.Set(m.effect.Get(), CD2DEffectAdvancedColor::kSaturation0 + k, 0.15f * float(k % 4) - 0.2f);
            t.Set(m.effect.Get(), CD2DEffectAdvancedColor::kLightness0 + k, 0.05f * float(k % 5) - 0.1f);
        }
        return m;
    });
    add("alpha threshold", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectAlphaThreshold::Register, CLSID_D2DEffectAlphaThreshold);
        t.Floats(m.effect.Get(), {0.4f, 0.8f});
        return m;
    });
    add("colour balance", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectColorBalance::Register, CLSID_D2DEffectColorBalance);
        t.Floats(m.effect.Get(), {0.3f, -0.4f, 0.5f});
        float lookup[CD2DEffectColorBalance::kLookupFloats];
        CD2DEffectColorBalance::FillLookupBuffer(lookup);
        ComPtr<ID2D1Bitmap1> table = CD2DEffectColorBalance::CreateLookupBitmap(t.wrapper, lookup);
        EXPECT_TRUE(table);
        m.effect->SetInput(1, table.Get(), TRUE);
        m.keep.push_back(table);
        return m;
    });
    add("exposure", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectExposure::Register, CLSID_D2DEffectExposure);
        t.Floats(m.effect.Get(), {0.5f, 0.2f});
        return m;
    });
    add("hsl", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectHSL::Register, CLSID_D2DEffectHSL);
        t.Floats(m.effect.Get(), {0.1f, 0.3f, -0.2f});
        return m;
    });
    add("levels", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectLevels::Register, CLSID_D2DEffectLevels);
        t.Floats(m.effect.Get(), {16 / 255.0f, 235 / 255.0f, 1.2f, 0.1f, 0.8f, 0.7f, 0.0f, 1.0f, 1.0f, 0.3f, 0.3f, 1.0f});
        return m;
    });
    add("rgb", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectRGB::Register, CLSID_D2DEffectRGB);
        t.Floats(m.effect.Get(), {0.2f, -0.3f, 0.05f});
        return m;
    });
    add("threshold", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectThreshold::Register, CLSID_D2DEffectThreshold);
        t.Floats(m.effect.Get(), {0.37f});
        return m;
    });
    add("vibrance", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectVibrance::Register, CLSID_D2DEffectVibrance);
        t.Floats(m.effect.Get(), {0.1f, 0.2f, -0.1f, 0.5f});
        return m;
    });
    add("white balance", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectWhiteBalance::Register, CLSID_D2DEffectWhiteBalance);
        t.Floats(m.effect.Get(), {0.3f, -0.2f});
        return m;
    });
    // Looks.
    add("3D LUT", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffect3DLUT::Register, CLSID_D2DEffect3DLUT);
        const UINT32 n = 5;
        const LUTTileGrid grid = Choose3DLUTTileGrid(n);
        std::vector<float> table;
        for (UINT32 r = 0; r < n; ++r)
            for (UINT32 g = 0; g < n; ++g)
                for (UINT32 b = 0; b < n; ++b)
                    table.insert(table.end(), {std::sqrt(r / float(n - 1)), g * g / float((n - 1) * (n - 1)),
                                               1.0f - b / float(n - 1)});
        ComPtr<ID2D1Bitmap1> bitmap;
        Create3DLUTBitmap(bitmap, t.wrapper, table.data(), table.size(), n, grid);
        EXPECT_TRUE(bitmap);
        t.Set(m.effect.Get(), CD2DEffect3DLUT::kDims, D2D1_VECTOR_2F{float(grid.columns), float(grid.rows)});
        t.Set(m.effect.Get(), CD2DEffect3DLUT::kTileSize, float(n));
        m.effect->SetInput(1, bitmap.Get(), TRUE);
        m.keep.push_back(bitmap);
        return m;
    });
    add("black and white", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectBlackAndWhite::Register, CLSID_D2DEffectBlackAndWhite);
        t.Floats(m.effect.Get(), {0.4f, 0.3f, 0.3f, 0.1f, 0.8f});
        return m;
    });
    add("gradient map", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectGradientMap::Register, CLSID_D2DEffectGradientMap);
        t.Floats(m.effect.Get(), {0.1f, 0.2f, 0.6f, 1.0f, 0.9f, 0.7f, 0.2f, 0.8f});
        return m;
    });
    add("low light", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectLowLight::Register, CLSID_D2DEffectLowLight);
        t.Set(m.effect.Get(), CD2DEffectLowLight::kXYZSw, D2D1_VECTOR_3F{0.3f, 0.6f, 0.9f});
        float curve[CD2DEffectLowLight::kCurveEntries];
        for (UINT32 i = 0; i < CD2DEffectLowLight::kCurveEntries; ++i)
            curve[i] = std::sqrt(i / 255.0f) * 0.9f;
        EXPECT_EQ(S_OK, m.effect->SetValue(CD2DEffectLowLight::kCurve, D2D1_PROPERTY_TYPE_BLOB,
                                           reinterpret_cast<const BYTE*>(curve), sizeof curve));
        return m;
    });
    add("photo effect", [](EffectTiles& t) {
        CD2DEffectPhotoEffect::SetResourceSourceForTesting(std::make_shared<CurvedLook>());
        Made m = t.Custom(&CD2DEffectPhotoEffect::Register, CLSID_D2DEffectPhotoEffect);
        const CPhotoEffectResourceSource looks;
        t.Set(m.effect.Get(), CD2DEffectPhotoEffect::kColorLUTID, UINT32(looks.GetLooks().front().firstResourceId));
        return m;
    });
    add("split tone", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectSplitTone::Register, CLSID_D2DEffectSplitTone);
        t.Floats(m.effect.Get(), {40.0f, 0.6f, 210.0f, 0.5f, 20.0f});
        return m;
    });
    add("vignette", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectVignette::Register, CLSID_D2DEffectVignette);
        t.Floats(m.effect.Get(), {0.6f, 0.3f, 0.5f});
        return m;
    });
    // Neighbourhoods.
    add("bump map blend over emboss", [](EffectTiles& t) {
        Made emboss = t.Custom(&CD2DEffectEmboss::Register, CLSID_D2DEffectEmboss);
        t.Floats(emboss.effect.Get(), {0.3f, 0.4f, 0.7f});
        Made m = t.Custom(&CD2DEffectBumpMapBlend::Register, CLSID_D2DEffectBumpMapBlend);
        t.Floats(m.effect.Get(), {1.5f});
        m.effect->SetInputEffect(1, emboss.effect.Get(), TRUE);
        m.keep.push_back(emboss.effect);
        return m;
    });
    for (const UINT32 enhanced : {0u, 1u})
        add(enhanced ? "clarity, enhanced edges" : "clarity", [enhanced](EffectTiles& t) {
            Made m = t.Custom(&CD2DEffectClarity::Register, CLSID_D2DEffectClarity);
            EXPECT_EQ(S_OK, CD2DEffectLocalToneMap::Register(t.layer.factory.Get()));
            t.Set(m.effect.Get(), CD2DEffectClarity::kClarity, 0.5f);
            t.Set(m.effect.Get(), CD2DEffectClarity::kOrton, 0.3f);
            t.Set(m.effect.Get(), CD2DEffectClarity::kSoftLight, 0.2f);
            t.Set(m.effect.Get(), CD2DEffectClarity::kTonalWidth, 0.5f);
            t.Set(m.effect.Get(), CD2DEffectClarity::kEnhancedEdgeProcessing, enhanced);
            t.Set(m.effect.Get(), CD2DEffectClarity::kRadius, 0.2f);
            t.Set(m.effect.Get(), CD2DEffectClarity::kImageSize, D2D1_VECTOR_2F{float(kWidth), float(kHeight)});
            return m;
        });
    for (const UINT32 quality : {0u, 1u, 2u})
        add(quality == 0 ? "dehaze, quality 0" : quality == 1 ? "dehaze, quality 1" : "dehaze, quality 2",
            [quality](EffectTiles& t) {
                Made m = t.Custom(&CD2DEffectDehaze::Register, CLSID_D2DEffectDehaze);
                t.Set(m.effect.Get(), CD2DEffectDehaze::kAmount, 0.5f);
                t.Set(m.effect.Get(), CD2DEffectDehaze::kImageSize, D2D1_VECTOR_2F{float(kWidth), float(kHeight)});
                t.Set(m.effect.Get(), CD2DEffectDehaze::kQualityLevel, quality);
                for (UINT32 i = 1; i < m.effect->GetInputCount(); ++i)
                    m.effect->SetInput(i, t.source.Get(), TRUE);
                return m;
            });
    add("dehaze clarity", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectDehazeClarity::Register, CLSID_D2DEffectDehazeClarity);
        t.Set(m.effect.Get(), CD2DEffectDehazeClarity::kAmount, 0.7f);
        t.Set(m.effect.Get(), CD2DEffectDehazeClarity::kRadius, 6.0f);
        t.Set(m.effect.Get(), CD2DEffectDehazeClarity::kMultiscaleLevels, UINT32(2));
        ComPtr<ID2D1Bitmap1> mask = t.Source(Picture(kWidth, kHeight, 9), kWidth, kHeight);
        m.effect->SetInput(1, mask.Get(), TRUE);
        m.keep.push_back(mask);
        return m;
    });
    add("emboss", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectEmboss::Register, CLSID_D2DEffectEmboss);
        t.Floats(m.effect.Get(), {0.6f, 0.5f, 0.9f});
        return m;
    });
    add("local contrast enhancement", [](EffectTiles& t) {
        EXPECT_EQ(S_OK, CD2DEffectLocalToneMap::Register(t.layer.factory.Get()));
        Made m = t.Custom(&CD2DEffectLCE::Register, CLSID_D2DEffectLCE);
        t.Set(m.effect.Get(), CD2DEffectLCE::kBrightening, 0.4f);
        t.Set(m.effect.Get(), CD2DEffectLCE::kDarkening, 0.3f);
        for (UINT32 k = 0; k < 5; ++k)
            t.Set(m.effect.Get(), CD2DEffectLCE::kEqualizerValue0 + k, 0.2f * float(k) - 0.3f);
        t.Set(m.effect.Get(), CD2DEffectLCE::kImageSize, D2D1_VECTOR_2F{float(kWidth), float(kHeight)});
        return m;
    });
    for (const INT32 luminance : {0, 1})
        add(luminance ? "local tone map, luminance" : "local tone map", [luminance](EffectTiles& t) {
            Made m = t.Custom(&CD2DEffectLocalToneMap::Register, CLSID_D2DEffectLocalToneMap);
            t.Set(m.effect.Get(), CD2DEffectLocalToneMap::kRadius, 20.0f);
            t.Set(m.effect.Get(), CD2DEffectLocalToneMap::kLuminanceMode, luminance);
            t.Set(m.effect.Get(), CD2DEffectLocalToneMap::kMultiscaleLevels, UINT32(2));
            return m;
        });
    add("skin tune", [](EffectTiles& t) {
        Made m = t.Custom(&CD2DEffectSkinTune::Register, CLSID_D2DEffectSkinTune);
        t.Floats(m.effect.Get(), {0.5f, 0.5f, 0.1f});
        t.Set(m.effect.Get(), CD2DEffectSkinTune::kImageSize, D2D1_VECTOR_2F{float(kWidth), float(kHeight)});
        return m;
    });
    for (const float radius : {3.0f, 20.0f})
        add(radius < 10 ? "unsharp mask" : "unsharp mask, large radius", [radius](EffectTiles& t) {
            Made m = t.Custom(&CD2DEffectUnsharpMask::Register, CLSID_D2DEffectUnsharpMask);
            t.Floats(m.effect.Get(), {0.8f, radius, 0.02f, 40.0f});
            return m;
        });
    // Noise reduction, every method, and the DN pass with masks.
    for (const UINT32 method : {CD2DEffectDenoise::kMethodSWA, CD2DEffectDenoise::kMethodNLM, CD2DEffectDenoise::kMethodDN})
        for (const UINT32 masking : {0u, 1u}) {
            if (masking && method != CD2DEffectDenoise::kMethodDN)
                continue;
            static const char* const kNames[] = {"denoise, SWA", "denoise, NLM", "denoise, DN", "denoise, DN with masks"};
            add(kNames[method + masking], [method, masking](EffectTiles& t) {
                Made m = t.Custom(&CD2DEffectDenoise::Register, CLSID_D2DEffectDenoise);
                using Self = CD2DEffectDenoise;
                t.Set(m.effect.Get(), Self::kLumaSigma, 0.2f);
                t.Set(m.effect.Get(), Self::kColorSigma, 0.3f);
                t.Set(m.effect.Get(), Self::kLumaStrength, 0.7f);
                t.Set(m.effect.Get(), Self::kColorStrength, 0.6f);
                t.Set(m.effect.Get(), Self::kNoiseRange, 0.5f);
                t.Set(m.effect.Get(), Self::kNoiseScale, 1.0f);
                t.Set(m.effect.Get(), Self::kMaskingEnabled, masking);
                t.Set(m.effect.Get(), Self::kImageSize, D2D1_VECTOR_2F{float(kWidth), float(kHeight)});
                t.Set(m.effect.Get(), Self::kScale, 1.0f);
                t.Set(m.effect.Get(), Self::kMethod, method);
                for (UINT32 i = 1; i < m.effect->GetInputCount(); ++i)
                    m.effect->SetInput(i, t.source.Get(), TRUE);
                return m;
            });
        }
    // The layer transform's effect: a turn by 10 degrees about the centre, bicubic.
    add("layer transform", [](EffectTiles& t) {
        EXPECT_EQ(S_OK, CLayerTransformEffect::Register(t.layer.factory.Get()));
        Made m = t.OverSource(t.Builtin(CLSID_LayerTransformEffect));
        LayerTransformArguments a{};
        const double turn = 10.0 * 3.14159265358979 / 180.0, c = std::cos(turn), s = std::sin(turn);
        const double cx = kWidth / 2.0, cy = kHeight / 2.0;
        a.row0[0] = float(c), a.row0[1] = float(s), a.row0[2] = float(cx - c * cx - s * cy);
        a.row1[0] = float(-s), a.row1[1] = float(c), a.row1[2] = float(cy + s * cx - c * cy);
        a.sourceWidth = int32_t(kWidth), a.sourceHeight = int32_t(kHeight);
        a.outputWidth = int32_t(kWidth), a.outputHeight = int32_t(kHeight);
        a.transparentEdgeFallback = 1;
        EXPECT_EQ(S_OK, m.effect->SetValue(CLayerTransformEffect::kArguments, D2D1_PROPERTY_TYPE_UNKNOWN,
                                           reinterpret_cast<const BYTE*>(&a), sizeof a));
        return m;
    });
    // Built-ins.
    for (const float sigma : {1.7f, 7.0f})
        for (const UINT32 border : {UINT32(D2D1_BORDER_MODE_SOFT), UINT32(D2D1_BORDER_MODE_HARD)})
            add(sigma < 6 ? (border ? "gaussian blur, hard" : "gaussian blur")
                          : (border ? "recursive gaussian blur, hard" : "recursive gaussian blur"),
                [sigma, border](EffectTiles& t) {
                    Made m = t.OverSource(t.Builtin(CLSID_D2D1GaussianBlur));
                    t.Set(m.effect.Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, sigma);
                    t.Set(m.effect.Get(), D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, border);
                    return m;
                });
    for (const UINT32 mode : {UINT32(D2D1_SCALE_INTERPOLATION_MODE_LINEAR), UINT32(D2D1_SCALE_INTERPOLATION_MODE_CUBIC),
                              UINT32(D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC)})
        add(mode == 1 ? "scale, linear" : mode == 2 ? "scale, cubic" : "scale, high-quality cubic", [mode](EffectTiles& t) {
                Made m = t.OverSource(t.Builtin(CLSID_D2D1Scale));
                t.Set(m.effect.Get(), D2D1_SCALE_PROP_SCALE, D2D1_VECTOR_2F{0.61f, 1.37f});
                t.Set(m.effect.Get(), D2D1_SCALE_PROP_INTERPOLATION_MODE, mode);
                return m;
            });
    add("border, mirror and wrap, under a blur", [](EffectTiles& t) {
        Made border = t.OverSource(t.Builtin(CLSID_D2D1Border));
        t.Set(border.effect.Get(), D2D1_BORDER_PROP_EDGE_MODE_X, UINT32(D2D1_BORDER_EDGE_MODE_MIRROR));
        t.Set(border.effect.Get(), D2D1_BORDER_PROP_EDGE_MODE_Y, UINT32(D2D1_BORDER_EDGE_MODE_WRAP));
        Made m;
        m.effect = t.Builtin(CLSID_D2D1GaussianBlur);
        t.Set(m.effect.Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, 2.5f);
        m.effect->SetInputEffect(0, border.effect.Get(), TRUE);
        m.keep.push_back(border.effect);
        return m;
    });
    add("crop", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1Crop));
        t.Set(m.effect.Get(), D2D1_CROP_PROP_RECT, D2D1_VECTOR_4F{3.5f, 2.25f, 21.0f, 19.75f});
        return m;
    });
    add("arithmetic composite", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1ArithmeticComposite));
        ComPtr<ID2D1Bitmap1> second = t.Source(Picture(kWidth - 4, kHeight + 3, 7), kWidth - 4, kHeight + 3);
        m.effect->SetInput(1, second.Get(), TRUE);
        t.Set(m.effect.Get(), D2D1_ARITHMETICCOMPOSITE_PROP_COEFFICIENTS, D2D1_VECTOR_4F{0.5f, 1.25f, -0.5f, 0.05f});
        m.keep.push_back(second);
        return m;
    });
    add("shadow", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1Shadow));
        t.Set(m.effect.Get(), D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, 2.0f);
        t.Set(m.effect.Get(), D2D1_SHADOW_PROP_COLOR, D2D1_VECTOR_4F{0.2f, 0.4f, 0.6f, 0.8f});
        return m;
    });
    add("2D affine transform, cubic", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D12DAffineTransform));
        t.Set(m.effect.Get(), D2D1_2DAFFINETRANSFORM_PROP_INTERPOLATION_MODE,
              UINT32(D2D1_2DAFFINETRANSFORM_INTERPOLATION_MODE_CUBIC));
        t.Set(m.effect.Get(), D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX,
              D2D1_MATRIX_3X2_F{0.9f, 0.2f, -0.15f, 1.1f, 2.5f, -1.25f});
        return m;
    });
    add("composite", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1Composite));
        ComPtr<ID2D1Bitmap1> second = t.Source(Picture(kWidth + 2, kHeight - 5, 8), kWidth + 2, kHeight - 5);
        m.effect->SetInput(1, second.Get(), TRUE);
        t.Set(m.effect.Get(), D2D1_COMPOSITE_PROP_MODE, UINT32(D2D1_COMPOSITE_MODE_XOR));
        m.keep.push_back(second);
        return m;
    });
    add("blend", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1Blend));
        ComPtr<ID2D1Bitmap1> second = t.Source(Picture(kWidth, kHeight, 9), kWidth, kHeight);
        m.effect->SetInput(1, second.Get(), TRUE);
        t.Set(m.effect.Get(), D2D1_BLEND_PROP_MODE, UINT32(D2D1_BLEND_MODE_SOFT_LIGHT));
        m.keep.push_back(second);
        return m;
    });
    add("brightness", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1Brightness));
        t.Set(m.effect.Get(), D2D1_BRIGHTNESS_PROP_WHITE_POINT, D2D1_VECTOR_2F{0.8f, 0.9f});
        t.Set(m.effect.Get(), D2D1_BRIGHTNESS_PROP_BLACK_POINT, D2D1_VECTOR_2F{0.1f, 0.2f});
        return m;
    });
    add("convolve matrix", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1ConvolveMatrix));
        t.Set(m.effect.Get(), D2D1_CONVOLVEMATRIX_PROP_KERNEL_SIZE_X, UINT32(3));
        t.Set(m.effect.Get(), D2D1_CONVOLVEMATRIX_PROP_KERNEL_SIZE_Y, UINT32(3));
        const float kernel[9] = {0.0f, -1.0f, 0.5f, -1.0f, 5.0f, -1.0f, 0.25f, -1.0f, 0.0f};
        EXPECT_EQ(S_OK, m.effect->SetValue(D2D1_CONVOLVEMATRIX_PROP_KERNEL_MATRIX, D2D1_PROPERTY_TYPE_UNKNOWN,
                                           reinterpret_cast<const BYTE*>(kernel), sizeof kernel));
        t.Set(m.effect.Get(), D2D1_CONVOLVEMATRIX_PROP_DIVISOR, 1.5f);
        return m;
    });
    add("morphology", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1Morphology));
        t.Set(m.effect.Get(), D2D1_MORPHOLOGY_PROP_MODE, UINT32(D2D1_MORPHOLOGY_MODE_DILATE));
        t.Set(m.effect.Get(), D2D1_MORPHOLOGY_PROP_WIDTH, UINT32(4));
        t.Set(m.effect.Get(), D2D1_MORPHOLOGY_PROP_HEIGHT, UINT32(3));
        return m;
    });
    add("table transfer", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1TableTransfer));
        const float table[3] = {0.1f, 0.7f, 0.4f};
        EXPECT_EQ(S_OK, m.effect->SetValue(D2D1_TABLETRANSFER_PROP_RED_TABLE, D2D1_PROPERTY_TYPE_UNKNOWN,
                                           reinterpret_cast<const BYTE*>(table), sizeof table));
        return m;
    });
    add("discrete transfer", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1DiscreteTransfer));
        const float table[4] = {0.9f, 0.2f, 0.6f, 0.3f};
        EXPECT_EQ(S_OK, m.effect->SetValue(D2D1_DISCRETETRANSFER_PROP_GREEN_TABLE, D2D1_PROPERTY_TYPE_UNKNOWN,
                                           reinterpret_cast<const BYTE*>(table), sizeof table));
        return m;
    });
    add("directional blur", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1DirectionalBlur));
        t.Set(m.effect.Get(), D2D1_DIRECTIONALBLUR_PROP_STANDARD_DEVIATION, 2.5f);
        t.Set(m.effect.Get(), D2D1_DIRECTIONALBLUR_PROP_ANGLE, 33.0f);
        return m;
    });
    add("saturation", [](EffectTiles& t) {
        Made m = t.OverSource(t.Builtin(CLSID_D2D1Saturation));
        t.Set(m.effect.Get(), D2D1_SATURATION_PROP_SATURATION, 0.3f);
        return m;
    });
    add("premultiply", [](EffectTiles& t) { return t.OverSource(t.Builtin(CLSID_D2D1Premultiply)); });
    return cases;
}

}  // namespace

// The case's name as a test name: its words run together, each capitalised.
std::string CaseName(const testing::TestParamInfo<size_t>& info)
{
    std::string out;
    bool up = true;
    for (const char ch : std::string(Cases()[info.param].name)) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            up = true;
            continue;
        }
        out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
        up = false;
    }
    return out;
}

class EffectTilesTest : public EffectTiles, public testing::WithParamInterface<size_t> {};

TEST_P(EffectTilesTest, TilesGiveTheWholeDrawing)
{
    const Case c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    Made m = c.make(*this);
    ASSERT_TRUE(m.effect);
    ExpectTilesGiveTheWholeDrawing(m.effect.Get(), kWidth, kHeight);
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, EffectTilesTest, testing::Range<size_t>(0, Cases().size()), CaseName);

// Every kernel the module registers (the layer's test probes aside) runs in one of the cases.
TEST_F(EffectTiles, TheCasesRunEveryRegisteredKernel)
{
    d2d::Recorder* recorder = d2d::RecorderOf(layer.dc.Get());
    ASSERT_NE(nullptr, recorder);
    std::set<std::string> ran;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Made m = c.make(*this);
        ASSERT_TRUE(m.effect);
        const std::set<std::string> shaders = ShadersRun(*this, m.effect.Get(), recorder);
        EXPECT_FALSE(shaders.empty());
        ran.insert(shaders.begin(), shaders.end());
    }
    const std::set<std::string> probes = {
        d2d::Recorder::Guid(d2dtest::kCopyShader),    d2d::Recorder::Guid(d2dtest::kSumShader),
        d2d::Recorder::Guid(d2dtest::kConstantShader), d2d::Recorder::Guid(d2dtest::kBoundsShader),
        d2d::Recorder::Guid(d2dtest::kComputeShader), d2d::Recorder::Guid(d2dtest::kProbeShader)};
    size_t registered = 0;
    for (const GUID& shader : d2d::KernelRegistry::Shaders()) {
        const std::string name = d2d::Recorder::Guid(shader);
        if (probes.count(name))
            continue;
        ++registered;
        EXPECT_TRUE(ran.count(name)) << "no case runs the kernel " << name;
    }
    EXPECT_GE(ran.size(), registered);
}
