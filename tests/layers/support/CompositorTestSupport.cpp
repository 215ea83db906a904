#include "CompositorTestSupport.h"

#include <algorithm>
#include <cstring>

#include "filters/support/FilterTestImages.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "platform/d2d/D2DCompat.h"

namespace compositortest {

CDIBPtr Solid(int width, int height, const Colour& colour)
{
    CDIBPtr dib = filtertest::Blank(width, height, 32);
    const int values[4] = {colour.b, colour.g, colour.r, colour.a};
    filtertest::Fill(dib, [&](int, int, int c) { return values[c]; });
    return dib;
}

CDIBPtr Grey(int width, int height, int level)
{
    CDIBPtr dib = filtertest::Blank(width, height, 8);
    filtertest::Fill(dib, [&](int, int, int) { return level; });
    return dib;
}

bool PassRecorder::Fails(const std::string& pass) const
{
    return std::find(failing.begin(), failing.end(), pass) != failing.end();
}

ComPtr<ID2D1Bitmap1> PassRecorder::Fresh(D2D1_SIZE_U size)
{
    ComPtr<ID2D1Bitmap1> bitmap;
    if (size.width > 0 && size.height > 0)
        m_wrapper->GetBlankD2DBitmap(bitmap, size, DXGI_FORMAT_B8G8R8A8_UNORM, false);
    return bitmap;
}

std::vector<PassCall> PassRecorder::Of(const std::string& pass) const
{
    std::vector<PassCall> of;
    for (const PassCall& call : calls) {
        if (call.pass == pass)
            of.push_back(call);
    }
    return of;
}

LayerCompositorPasses PassRecorder::Table()
{
    LayerCompositorPasses passes;
    passes.renderLayerEffects = [this](const LayerRenderRequest& request) {
        PassCall call;
        call.pass = "effects";
        call.request = request;
        if (!Fails(call.pass) && request.background)
            call.result = Fresh(request.background->GetPixelSize());
        calls.push_back(call);
        return call.result;
    };
    passes.renderMaskedBitmap = [this](const ComPtr<ID2D1Bitmap1>& bitmap, const LayerCompositorPasses::Wrapper&,
                                       const ComPtr<ID2D1Bitmap1>& mask, D2D1_SIZE_U size, float opacity,
                                       const D2D1_MATRIX_3X2_F* transform, int32_t premultiplied, float feather) {
        PassCall call;
        call.pass = "masked";
        call.bitmap = bitmap;
        call.mask = mask;
        call.size = size;
        call.opacity = opacity;
        call.hasTransform = transform != nullptr;
        if (transform != nullptr)
            call.transform = *transform;
        call.premultiplied = premultiplied;
        call.feather = feather;
        if (!Fails(call.pass) && bitmap)
            call.result = Fresh(size);
        calls.push_back(call);
        return call.result;
    };
    passes.transformBitmap = [this](const ComPtr<ID2D1Bitmap1>& bitmap, const LayerCompositorPasses::Wrapper&,
                                    const D2D1_MATRIX_3X2_F& transform, DXGI_FORMAT format) {
        PassCall call;
        call.pass = "transform";
        call.bitmap = bitmap;
        call.transform = transform;
        call.format = format;
        if (!Fails(call.pass) && bitmap)
            call.result = Fresh(bitmap->GetPixelSize());
        calls.push_back(call);
        return call.result;
    };
    passes.renderLayerText = [this](CTextLayerSettings& settings, const LayerCompositorPasses::Wrapper&,
                                    ComPtr<ID2D1Bitmap1>& output, float scale, const RECT& rect) {
        PassCall call;
        call.pass = "text";
        call.object = &settings;
        call.scale = scale;
        call.rect = rect;
        if (!Fails(call.pass))
            call.result = Fresh(D2D1_SIZE_U{static_cast<UINT32>(rect.right - rect.left),
                                            static_cast<UINT32>(rect.bottom - rect.top)});
        calls.push_back(call);
        if (!call.result)
            return 0;
        output = call.result;
        return 1;
    };
    passes.getAdjustmentEffect = [this](const CAdjustmentLayerSettings& settings, const LayerCompositorPasses::Wrapper&,
                                        const AdjustmentRenderScale* scale) {
        PassCall call;
        call.pass = "chain";
        call.object = &settings;
        if (scale != nullptr)
            call.renderScale = *scale;
        calls.push_back(call);
        if (Fails(call.pass))
            return std::shared_ptr<CAdjustmentLayerEffectChain>();
        return chain ? chain : std::make_shared<CAdjustmentLayerEffectChain>();
    };
    passes.applyStyles = [this](const CLayerEffectStack& styles, const LayerCompositorPasses::Wrapper& context,
                                ComPtr<ID2D1Image> image, ComPtr<ID2D1Effect>, float scale, D2D1_SIZE_U size,
                                float maxOpacity) {
        PassCall call;
        call.pass = "styles";
        call.object = &styles;
        call.image = image;
        call.scale = scale;
        call.size = size;
        call.maxOpacity = maxOpacity;
        calls.push_back(call);
        ComPtr<ID2D1Effect> effect;
        ComPtr<ID2D1DeviceContext> dc;
        context->GetDeviceContext(dc);
        if (!Fails(call.pass) && dc && SUCCEEDED(dc->CreateEffect(CLSID_D2D1Premultiply, effect.GetAddressOf())))
            effect->SetInput(0, image.Get());
        return effect;
    };
    return passes;
}

Colour FirstPixel(CDirect2DContextWrapper& wrapper, const ComPtr<ID2D1Bitmap1>& bitmap)
{
    CDIBPtr dib;
    wrapper.GetDIBFromD2DBitmap(dib, bitmap);
    if (dib.IsNull())
        return Colour{-1, -1, -1, -1};
    if (dib->GetBitCount() == 8) {
        const int level = filtertest::Get(dib, 0, 0, 0);
        return Colour{level, level, level, level};
    }
    return Colour{filtertest::Get(dib, 0, 0, 0), filtertest::Get(dib, 0, 0, 1), filtertest::Get(dib, 0, 0, 2),
                  filtertest::Get(dib, 0, 0, 3)};
}

void ExpectSameScalars(const LayerRenderRequest& got, const LayerRenderRequest& want, const std::string& where)
{
    EXPECT_EQ(got.context, want.context) << where << ": context";
    EXPECT_EQ(got.opacity, want.opacity) << where << ": opacity";
    EXPECT_EQ(got.blendMode, want.blendMode) << where << ": blend mode";
    EXPECT_EQ(got.adjustmentChain, want.adjustmentChain) << where << ": adjustment chain";
    EXPECT_EQ(got.maskFeather, want.maskFeather) << where << ": mask feather";
    EXPECT_EQ(0, std::memcmp(&got.transform, &want.transform, sizeof got.transform))
        << where << ": transform " << got.transform._11 << " " << got.transform._12 << " " << got.transform._21 << " "
        << got.transform._22 << " " << got.transform._31 << " " << got.transform._32;
    EXPECT_EQ(got.layerPremultiplied, want.layerPremultiplied) << where << ": layer premultiplied";
    EXPECT_EQ(got.backgroundPremultiplied, want.backgroundPremultiplied) << where << ": background premultiplied";
    EXPECT_EQ(got.usePool, want.usePool) << where << ": use pool";
    EXPECT_EQ(got.featherScale, want.featherScale) << where << ": feather scale";
    EXPECT_EQ(got.fullSize.width, want.fullSize.width) << where << ": full width";
    EXPECT_EQ(got.fullSize.height, want.fullSize.height) << where << ": full height";
    EXPECT_TRUE(EqualRect(&got.region, &want.region))
        << where << ": region " << got.region.left << "," << got.region.top << "," << got.region.right << ","
        << got.region.bottom;
    EXPECT_EQ(got.regionValid, want.regionValid) << where << ": region valid";
    EXPECT_EQ(got.storedSize.width, want.storedSize.width) << where << ": stored width";
    EXPECT_EQ(got.storedSize.height, want.storedSize.height) << where << ": stored height";
    EXPECT_EQ(got.cropToRegion, want.cropToRegion) << where << ": crop to region";
    EXPECT_EQ(got.keepLayerSize, want.keepLayerSize) << where << ": keep layer size";
    EXPECT_EQ(got.styles, want.styles) << where << ": styles";
    EXPECT_EQ(got.styleScale, want.styleScale) << where << ": style scale";
}

}  // namespace compositortest
