// The effect graphs of the six layer styles. Each style wires Direct2D built-ins and our own effects
// on the wrapper's device context over its input (the image when one is given, else the output of
// the input effect) and returns the last effect; the bevel and the outline also render one stage
// into a bitmap of their own on the way. Creation and property failures are neither checked nor
// reported: a missing effect simply leaves the inputs that would have read it empty.
#include "imaging/layers/styles/LayerEffect.h"

#include <cmath>

#include "imaging/develop/kernels/DevelopHelpers.h"
#include "imaging/effects/neighbourhood/D2DEffectBumpMapBlend.h"
#include "imaging/effects/neighbourhood/D2DEffectEmboss.h"
#include "imaging/effects/point/D2DEffectAdjustAlpha.h"
#include "imaging/effects/point/D2DEffectAlphaThreshold.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "platform/d2d/D2DCompat.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPerLevel = 0.003921569f;     // 1/255, for the style colours
constexpr float kPerDegree = 0.017453292f;    // radians per degree, for the shadow angles
constexpr UINT32 kQuality = 2;                // the optimization "quality" of Shadow and Gaussian blur
constexpr UINT32 kHardBorder = D2D1_BORDER_MODE_HARD;

// What every graph starts from: the device context, the factory and the style's input.
struct GraphStart {
    ComPtr<ID2D1DeviceContext> context;
    ComPtr<ID2D1Factory1> factory;
    ComPtr<ID2D1Image> input;
};

bool Start(const std::shared_ptr<CDirect2DContextWrapper>& wrapper, const ComPtr<ID2D1Image>& image,
           const ComPtr<ID2D1Effect>& inputEffect, GraphStart& start)
{
    if (wrapper == nullptr)
        return false;
    wrapper->GetDeviceContext(start.context);
    wrapper->GetFactory(start.factory);
    if (start.context == nullptr)
        return false;
    if (image != nullptr)
        start.input = image;
    else if (inputEffect != nullptr)
        inputEffect->GetOutput(start.input.GetAddressOf());
    return true;
}

// A new effect, null when it cannot be made.
ComPtr<ID2D1Effect> Make(ID2D1DeviceContext* context, REFCLSID clsid)
{
    ComPtr<ID2D1Effect> effect;
    if (FAILED(context->CreateEffect(clsid, effect.GetAddressOf())))
        effect.Reset();
    return effect;
}

// True when the registration function registered the effect on the factory.
bool Registered(ID2D1Factory1* factory, HRESULT (*registration)(ID2D1Factory1*))
{
    return factory != nullptr && registration(factory) == S_OK;
}

template <class T>
void Set(const ComPtr<ID2D1Effect>& effect, UINT32 index, const T& value)
{
    if (effect != nullptr)
        effect->SetValue(index, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void Wire(const ComPtr<ID2D1Effect>& effect, UINT32 index, ID2D1Image* image)
{
    if (effect != nullptr)
        effect->SetInput(index, image, TRUE);
}

ComPtr<ID2D1Image> Output(const ComPtr<ID2D1Effect>& effect)
{
    ComPtr<ID2D1Image> output;
    if (effect != nullptr)
        effect->GetOutput(output.GetAddressOf());
    return output;
}

// A new effect of the class whose input 0 is source.
ComPtr<ID2D1Effect> MakeOn(ID2D1DeviceContext* context, REFCLSID clsid, ID2D1Image* source)
{
    ComPtr<ID2D1Effect> effect = Make(context, clsid);
    Wire(effect, 0, source);
    return effect;
}

// The style colour (red in the lowest byte) as an opaque Direct2D colour.
D2D1_VECTOR_4F Colour(uint32_t packed)
{
    return D2D1_VECTOR_4F{static_cast<float>(packed & 0xFF) * kPerLevel,
                          static_cast<float>((packed >> 8) & 0xFF) * kPerLevel,
                          static_cast<float>((packed >> 16) & 0xFF) * kPerLevel, 1.0f};
}

// The shadows' offset: (trunc(distance x scale), 0) turned by the angle in degrees.
D2D1_MATRIX_3X2_F ShadowOffset(float distance, float angle, float scale)
{
    const POINT along{static_cast<LONG>(std::trunc(distance * scale)), 0};
    const POINT turned = RotateOffset(along, static_cast<double>(angle * kPerDegree));
    return D2D1_MATRIX_3X2_F{1.0f, 0.0f, 0.0f, 1.0f, static_cast<float>(turned.x), static_cast<float>(turned.y)};
}

// The size of the intermediate bitmaps: the image's (a bitmap's size, truncated) when one is
// given, else the size the caller passes.
D2D1_SIZE_U StageSize(const ComPtr<ID2D1Image>& image, D2D1_SIZE_U size)
{
    ComPtr<ID2D1Bitmap> bitmap;
    if (image == nullptr || FAILED(image.As(&bitmap)))
        return size;
    const D2D1_SIZE_F s = bitmap->GetSize();
    return D2D1_SIZE_U{static_cast<UINT32>(s.width), static_cast<UINT32>(s.height)};
}

// The image drawn into a new bitmap of the size (B8G8R8A8, not pooled), cleared to transparent
// first, at the origin with linear interpolation and source-over; the context's target is put
// back. Null when no bitmap can be had.
ComPtr<ID2D1Bitmap1> RenderIntoFreshBitmap(CDirect2DContextWrapper& wrapper, ID2D1DeviceContext* context,
                                           ID2D1Image* image, D2D1_SIZE_U size)
{
    ComPtr<ID2D1Bitmap1> bitmap;
    wrapper.GetBlankD2DBitmap(bitmap, size, DXGI_FORMAT_B8G8R8A8_UNORM, false);
    if (bitmap == nullptr)
        return nullptr;
    ComPtr<ID2D1Image> previous;
    context->GetTarget(previous.GetAddressOf());
    context->SetTarget(bitmap.Get());
    const D2D1_COLOR_F transparent{0.0f, 0.0f, 0.0f, 0.0f};
    context->Clear(&transparent);
    if (image != nullptr)
        context->DrawImage(image, nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
    context->SetTarget(previous.Get());
    return bitmap;
}

// AdjustAlpha scaling the source's opacity by opacity / 100, or null when the effect cannot be
// registered (the stage is then left out).
ComPtr<ID2D1Effect> AdjustAlpha(const GraphStart& g, ID2D1Image* source, float opacity)
{
    if (!Registered(g.factory.Get(), &CD2DEffectAdjustAlpha::Register))
        return nullptr;
    ComPtr<ID2D1Effect> adjust = MakeOn(g.context.Get(), CLSID_D2DEffectAdjustAlpha, source);
    Set(adjust, CD2DEffectAdjustAlpha::kAdjust, opacity * 0.01f);
    return adjust;
}

// A table transfer painting the colour channels with the style colour: each channel's table is
// (c, c).
ComPtr<ID2D1Effect> PaintColour(ID2D1DeviceContext* context, ID2D1Image* source, uint32_t colour)
{
    const D2D1_VECTOR_4F c = Colour(colour);
    ComPtr<ID2D1Effect> table = MakeOn(context, CLSID_D2D1TableTransfer, source);
    const float red[2] = {c.x, c.x}, green[2] = {c.y, c.y}, blue[2] = {c.z, c.z};
    Set(table, D2D1_TABLETRANSFER_PROP_RED_TABLE, red);
    Set(table, D2D1_TABLETRANSFER_PROP_GREEN_TABLE, green);
    Set(table, D2D1_TABLETRANSFER_PROP_BLUE_TABLE, blue);
    return table;
}

// The end of the inner glow and the inner shadow: with blend mode 0 the effect drawn inside the
// layer's shape (source atop the layer); otherwise the effect cut to the shape (source in) and
// blended over the layer in the mode's Direct2D form.
ComPtr<ID2D1Effect> InsideTheShape(const GraphStart& g, ID2D1Image* effect, int32_t blendMode)
{
    ComPtr<ID2D1Effect> composite = MakeOn(g.context.Get(), CLSID_D2D1Composite, g.input.Get());
    Wire(composite, 1, effect);
    if (blendMode == 0) {
        Set(composite, D2D1_COMPOSITE_PROP_MODE, static_cast<UINT32>(D2D1_COMPOSITE_MODE_SOURCE_ATOP));
        return composite;
    }
    Set(composite, D2D1_COMPOSITE_PROP_MODE, static_cast<UINT32>(D2D1_COMPOSITE_MODE_SOURCE_IN));
    ComPtr<ID2D1Effect> blend = MakeOn(g.context.Get(), CLSID_D2D1Blend, g.input.Get());
    Wire(blend, 1, Output(composite).Get());
    Set(blend, D2D1_BLEND_PROP_MODE, static_cast<UINT32>(GetD2DBlendMode(blendMode)));
    return blend;
}

// The style's input over the effect (a source-over composite): the layer lies over its shadow or
// its outline.
ComPtr<ID2D1Effect> UnderTheLayer(const GraphStart& g, ID2D1Image* effect)
{
    ComPtr<ID2D1Effect> composite = MakeOn(g.context.Get(), CLSID_D2D1Composite, effect);
    Wire(composite, 1, g.input.Get());
    return composite;
}

// A Gaussian blur of the quality optimization and the hard border.
void SetHardQualityBlur(const ComPtr<ID2D1Effect>& blur, float deviation)
{
    Set(blur, D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, deviation);
    Set(blur, D2D1_GAUSSIANBLUR_PROP_OPTIMIZATION, kQuality);
    Set(blur, D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, kHardBorder);
}

}  // namespace

ComPtr<ID2D1Effect> CLayerEffectBlur::Apply(std::shared_ptr<CDirect2DContextWrapper> context, ComPtr<ID2D1Image> image,
                                            ComPtr<ID2D1Effect> inputEffect, float scale, D2D1_SIZE_U,
                                            float) const
{
    GraphStart g;
    if (!Start(context, image, inputEffect, g))
        return nullptr;
    ComPtr<ID2D1Effect> blur = MakeOn(g.context.Get(), CLSID_D2D1GaussianBlur, g.input.Get());
    Set(blur, D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, strength * scale);
    return blur;
}

ComPtr<ID2D1Effect> CLayerEffectDropShadow::Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                                  ComPtr<ID2D1Image> image, ComPtr<ID2D1Effect> inputEffect,
                                                  float scale, D2D1_SIZE_U, float) const
{
    GraphStart g;
    if (!Start(context, image, inputEffect, g))
        return nullptr;
    ComPtr<ID2D1Effect> shadow = MakeOn(g.context.Get(), CLSID_D2D1Shadow, g.input.Get());
    Set(shadow, D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, radius * scale);
    Set(shadow, D2D1_SHADOW_PROP_COLOR, Colour(color));
    ComPtr<ID2D1Effect> offset = MakeOn(g.context.Get(), CLSID_D2D12DAffineTransform, Output(shadow).Get());
    Set(offset, D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX, ShadowOffset(distance, angle, scale));
    ComPtr<ID2D1Effect> adjust = AdjustAlpha(g, Output(offset).Get(), opacity);
    return UnderTheLayer(g, Output(adjust).Get());
}

ComPtr<ID2D1Effect> CLayerEffectBevel::Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                             ComPtr<ID2D1Image> image, ComPtr<ID2D1Effect> inputEffect, float scale,
                                             D2D1_SIZE_U size, float) const
{
    GraphStart g;
    if (!Start(context, image, inputEffect, g) || !Registered(g.factory.Get(), &CD2DEffectEmboss::Register))
        return nullptr;
    ID2D1DeviceContext* dc = g.context.Get();
    const D2D1_SIZE_U stage = StageSize(image, size);
    // A white copy of the layer's shape over its brightness-mapped colour: the height map's source.
    ComPtr<ID2D1Effect> shape = MakeOn(dc, CLSID_D2D1Shadow, g.input.Get());
    Set(shape, D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, 0.0f);
    Set(shape, D2D1_SHADOW_PROP_COLOR, D2D1_VECTOR_4F{1.0f, 1.0f, 1.0f, 1.0f});
    Set(shape, D2D1_SHADOW_PROP_OPTIMIZATION, kQuality);
    ComPtr<ID2D1Effect> brightness = MakeOn(dc, CLSID_D2D1Brightness, g.input.Get());
    Set(brightness, D2D1_BRIGHTNESS_PROP_WHITE_POINT, D2D1_VECTOR_2F{0.0f, 0.0f});
    Set(brightness, D2D1_BRIGHTNESS_PROP_BLACK_POINT, D2D1_VECTOR_2F{0.0f, 0.0f});
    ComPtr<ID2D1Effect> composite = MakeOn(dc, CLSID_D2D1Composite, Output(brightness).Get());
    Wire(composite, 1, Output(shape).Get());
    ComPtr<ID2D1Effect> blur = MakeOn(dc, CLSID_D2D1GaussianBlur, Output(composite).Get());
    SetHardQualityBlur(blur, radius * scale);
    const ComPtr<ID2D1Bitmap1> heights = RenderIntoFreshBitmap(*context, dc, Output(blur).Get(), stage);

    ComPtr<ID2D1Effect> emboss = MakeOn(dc, CLSID_D2DEffectEmboss, heights.Get());
    Set(emboss, CD2DEffectEmboss::kAzimuth, angle * 0.0055555557f);
    Set(emboss, CD2DEffectEmboss::kElevation, elevation * 0.00125f);
    Set(emboss, CD2DEffectEmboss::kWeight, weight * 0.6666667f);
    // The same blur, now softening the lighting.
    Wire(blur, 0, Output(emboss).Get());
    SetHardQualityBlur(blur, radius * 0.2f * scale);

    if (!Registered(g.factory.Get(), &CD2DEffectBumpMapBlend::Register))
        return nullptr;
    ComPtr<ID2D1Image> source = image;
    ComPtr<ID2D1Bitmap1> rendered;
    if (source == nullptr) {
        rendered = RenderIntoFreshBitmap(*context, dc, g.input.Get(), stage);
        source = rendered;
    }
    ComPtr<ID2D1Effect> bump = MakeOn(dc, CLSID_D2DEffectBumpMapBlend, source.Get());
    Wire(bump, 1, Output(blur).Get());
    Set(bump, CD2DEffectBumpMapBlend::kExaggerate, 0.0f);
    return bump;
}

ComPtr<ID2D1Effect> CLayerEffectOutline::Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                               ComPtr<ID2D1Image> image, ComPtr<ID2D1Effect> inputEffect, float scale,
                                               D2D1_SIZE_U size, float maxOpacity) const
{
    GraphStart g;
    if (!Start(context, image, inputEffect, g))
        return nullptr;
    ID2D1DeviceContext* dc = g.context.Get();
    const float t = thickness * 0.25f;
    ComPtr<ID2D1Effect> spread = MakeOn(dc, CLSID_D2D1Shadow, g.input.Get());
    Set(spread, D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, t * scale);
    Set(spread, D2D1_SHADOW_PROP_OPTIMIZATION, kQuality);
    Set(spread, D2D1_SHADOW_PROP_COLOR, Colour(color));
    // The graph reads the threshold twice; without it there is no outline to draw.
    if (!Registered(g.factory.Get(), &CD2DEffectAlphaThreshold::Register))
        return nullptr;
    ComPtr<ID2D1Effect> threshold = MakeOn(dc, CLSID_D2DEffectAlphaThreshold, Output(spread).Get());
    Set(threshold, CD2DEffectAlphaThreshold::kAlphaThreshold, 0.0f);
    Set(threshold, CD2DEffectAlphaThreshold::kMaxOpacity, maxOpacity);
    ComPtr<ID2D1Effect> first = MakeOn(dc, CLSID_D2D1GaussianBlur, Output(threshold).Get());
    SetHardQualityBlur(first, t * 0.125f * scale);
    ComPtr<ID2D1Effect> second = MakeOn(dc, CLSID_D2D1GaussianBlur, Output(first).Get());
    SetHardQualityBlur(second, t * 0.125f * scale);
    const ComPtr<ID2D1Bitmap1> edge =
        RenderIntoFreshBitmap(*context, dc, Output(second).Get(), StageSize(image, size));
    // The same threshold, now on the rendered edge.
    Wire(threshold, 0, edge.Get());
    Set(threshold, CD2DEffectAlphaThreshold::kAlphaThreshold, 0.0f);
    Set(threshold, CD2DEffectAlphaThreshold::kMaxOpacity, maxOpacity);
    ComPtr<ID2D1Effect> adjust = AdjustAlpha(g, Output(threshold).Get(), opacity);
    ComPtr<ID2D1Effect> soften = MakeOn(dc, CLSID_D2D1GaussianBlur, Output(adjust).Get());
    Set(soften, D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, blur * scale);
    return UnderTheLayer(g, Output(soften).Get());
}

ComPtr<ID2D1Effect> CLayerEffectInnerGlow::Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                                 ComPtr<ID2D1Image> image, ComPtr<ID2D1Effect> inputEffect,
                                                 float scale, D2D1_SIZE_U, float) const
{
    GraphStart g;
    if (!Start(context, image, inputEffect, g))
        return nullptr;
    ID2D1DeviceContext* dc = g.context.Get();
    // The layer's edges, widened, painted in the glow colour and softened.
    ComPtr<ID2D1Effect> edges = MakeOn(dc, CLSID_D2D1ConvolveMatrix, g.input.Get());
    const float kernel[9] = {-1.0f, -1.0f, -1.0f, -1.0f, 8.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    Set(edges, D2D1_CONVOLVEMATRIX_PROP_KERNEL_MATRIX, kernel);
    Set(edges, D2D1_CONVOLVEMATRIX_PROP_CLAMP_OUTPUT, BOOL{TRUE});
    ComPtr<ID2D1Effect> widen = MakeOn(dc, CLSID_D2D1Morphology, Output(edges).Get());
    const UINT32 width = static_cast<UINT32>(static_cast<int32_t>(std::trunc(thickness * scale)));
    Set(widen, D2D1_MORPHOLOGY_PROP_MODE, static_cast<UINT32>(D2D1_MORPHOLOGY_MODE_DILATE));
    Set(widen, D2D1_MORPHOLOGY_PROP_WIDTH, width);
    Set(widen, D2D1_MORPHOLOGY_PROP_HEIGHT, width);
    ComPtr<ID2D1Effect> paint = PaintColour(dc, Output(widen).Get(), color);
    Set(paint, D2D1_TABLETRANSFER_PROP_ALPHA_DISABLE, BOOL{TRUE});
    ComPtr<ID2D1Effect> soften = MakeOn(dc, CLSID_D2D1GaussianBlur, Output(paint).Get());
    Set(soften, D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, blur * scale);
    ComPtr<ID2D1Effect> adjust = AdjustAlpha(g, Output(soften).Get(), opacity);
    return InsideTheShape(g, Output(adjust).Get(), blendMode);
}

ComPtr<ID2D1Effect> CLayerEffectInnerShadow::Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                                   ComPtr<ID2D1Image> image, ComPtr<ID2D1Effect> inputEffect,
                                                   float scale, D2D1_SIZE_U, float) const
{
    GraphStart g;
    if (!Start(context, image, inputEffect, g))
        return nullptr;
    ID2D1DeviceContext* dc = g.context.Get();
    ComPtr<ID2D1Effect> shadow = MakeOn(dc, CLSID_D2D1Shadow, g.input.Get());
    Set(shadow, D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, radius * scale);
    Set(shadow, D2D1_SHADOW_PROP_COLOR, Colour(color));
    // The shadow's alpha inverted: the area outside the layer's shape becomes the shadow.
    ComPtr<ID2D1Effect> paint = PaintColour(dc, Output(shadow).Get(), color);
    const float inverted[2] = {1.0f, 0.0f};
    Set(paint, D2D1_TABLETRANSFER_PROP_ALPHA_TABLE, inverted);
    Set(paint, D2D1_TABLETRANSFER_PROP_ALPHA_DISABLE, BOOL{FALSE});
    ComPtr<ID2D1Effect> offset = MakeOn(dc, CLSID_D2D12DAffineTransform, Output(paint).Get());
    Set(offset, D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX, ShadowOffset(distance, angle, scale));
    ComPtr<ID2D1Effect> adjust = AdjustAlpha(g, Output(offset).Get(), opacity);
    return InsideTheShape(g, Output(adjust).Get(), blendMode);
}
