// The six layer styles of a layer: inner glow, inner shadow, bevel, outline, blur and drop shadow.
// Each is a small parameter object that turns a layer image into a Direct2D effect graph drawing
// the layer with that style (Apply). The members are public: the document's layer-style record
// reads and writes them one by one.
//
// Units: radius, distance, thickness, blur and strength are pixels of the layer at full size,
// multiplied by the style scale when applied; opacity is a percentage; angles are degrees;
// colours are packed 32-bit values with red in the lowest byte, then green and blue (the top byte
// is ignored when drawing, compared all the same); blend modes are layer blend-mode ids.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>

class CDirect2DContextWrapper;

enum LayerEffectType : int32_t {
    LAYER_EFFECT_INNER_GLOW = 0,
    LAYER_EFFECT_INNER_SHADOW = 1,
    LAYER_EFFECT_BEVEL = 2,
    LAYER_EFFECT_OUTLINE = 3,
    LAYER_EFFECT_BLUR = 4,
    LAYER_EFFECT_DROP_SHADOW = 5,
};

// The base of the styles. A style is always made by a shared pointer for its own class and
// destroyed through it, so the class has no virtual destructor.
class CLayerEffect {
public:
    // The virtual operations keep this order.
    //
    // True when other is of this style's own class and its active flag and every member are equal
    // (floats equal when neither is less than the other, 32-bit members exactly); the base answers
    // false.
    virtual bool IsEqual(const CLayerEffect* other) const;
    // The last effect of the style's graph drawn over the input: image when it is not empty, else
    // the output of inputEffect. The three references are released before returning. The base
    // builds nothing and answers empty.
    virtual Microsoft::WRL::ComPtr<ID2D1Effect> Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                                      Microsoft::WRL::ComPtr<ID2D1Image> image,
                                                      Microsoft::WRL::ComPtr<ID2D1Effect> inputEffect, float scale,
                                                      D2D1_SIZE_U size, float maxOpacity) const;
    // The style's type, which is also its index in the stack.
    virtual int32_t GetType() const = 0;

    int32_t active = 0;  // 0: the style is off

protected:
    CLayerEffect() = default;
    CLayerEffect(const CLayerEffect&) = default;
    CLayerEffect& operator=(const CLayerEffect&) = default;
    ~CLayerEffect() = default;
};

// A style's class test and type; Self::SameMembers compares its own members.
template <class Self, LayerEffectType Type>
class CLayerEffectOf : public CLayerEffect {
public:
    static constexpr LayerEffectType kType = Type;

    bool IsEqual(const CLayerEffect* other) const override
    {
        const Self* that = dynamic_cast<const Self*>(other);
        return that != nullptr && that->active == active && static_cast<const Self&>(*this).SameMembers(*that);
    }
    int32_t GetType() const override { return Type; }

protected:
    ~CLayerEffectOf() = default;
};

class CLayerEffectInnerGlow final : public CLayerEffectOf<CLayerEffectInnerGlow, LAYER_EFFECT_INNER_GLOW> {
public:
    bool SameMembers(const CLayerEffectInnerGlow& other) const;
    Microsoft::WRL::ComPtr<ID2D1Effect> Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                              Microsoft::WRL::ComPtr<ID2D1Image> image,
                                              Microsoft::WRL::ComPtr<ID2D1Effect> inputEffect, float scale,
                                              D2D1_SIZE_U size, float maxOpacity) const override;

    float blur = 10.0f;
    float thickness = 30.0f;
    float opacity = 100.0f;
    uint32_t color = 0x00FFFFFF;
    int32_t blendMode = 1;  // Screen
};

class CLayerEffectInnerShadow final : public CLayerEffectOf<CLayerEffectInnerShadow, LAYER_EFFECT_INNER_SHADOW> {
public:
    bool SameMembers(const CLayerEffectInnerShadow& other) const;
    Microsoft::WRL::ComPtr<ID2D1Effect> Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                              Microsoft::WRL::ComPtr<ID2D1Image> image,
                                              Microsoft::WRL::ComPtr<ID2D1Effect> inputEffect, float scale,
                                              D2D1_SIZE_U size, float maxOpacity) const override;

    float radius = 35.0f;
    float distance = 35.0f;
    float opacity = 100.0f;
    float angle = 45.0f;
    uint32_t color = 0;
    int32_t blendMode = 2;  // Multiply
};

class CLayerEffectBevel final : public CLayerEffectOf<CLayerEffectBevel, LAYER_EFFECT_BEVEL> {
public:
    bool SameMembers(const CLayerEffectBevel& other) const;
    Microsoft::WRL::ComPtr<ID2D1Effect> Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                              Microsoft::WRL::ComPtr<ID2D1Image> image,
                                              Microsoft::WRL::ComPtr<ID2D1Effect> inputEffect, float scale,
                                              D2D1_SIZE_U size, float maxOpacity) const override;

    float weight = 0.8f;
    float elevation = 80.0f;
    float radius = 5.0f;
    float angle = 0.0f;
};

class CLayerEffectOutline final : public CLayerEffectOf<CLayerEffectOutline, LAYER_EFFECT_OUTLINE> {
public:
    bool SameMembers(const CLayerEffectOutline& other) const;
    Microsoft::WRL::ComPtr<ID2D1Effect> Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                              Microsoft::WRL::ComPtr<ID2D1Image> image,
                                              Microsoft::WRL::ComPtr<ID2D1Effect> inputEffect, float scale,
                                              D2D1_SIZE_U size, float maxOpacity) const override;

    float thickness = 15.0f;
    float opacity = 100.0f;
    float blur = 5.0f;
    uint32_t color = 0x00FFFFFF;
};

class CLayerEffectBlur final : public CLayerEffectOf<CLayerEffectBlur, LAYER_EFFECT_BLUR> {
public:
    bool SameMembers(const CLayerEffectBlur& other) const;
    Microsoft::WRL::ComPtr<ID2D1Effect> Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                              Microsoft::WRL::ComPtr<ID2D1Image> image,
                                              Microsoft::WRL::ComPtr<ID2D1Effect> inputEffect, float scale,
                                              D2D1_SIZE_U size, float maxOpacity) const override;

    float strength = 10.0f;
};

class CLayerEffectDropShadow final : public CLayerEffectOf<CLayerEffectDropShadow, LAYER_EFFECT_DROP_SHADOW> {
public:
    bool SameMembers(const CLayerEffectDropShadow& other) const;
    Microsoft::WRL::ComPtr<ID2D1Effect> Apply(std::shared_ptr<CDirect2DContextWrapper> context,
                                              Microsoft::WRL::ComPtr<ID2D1Image> image,
                                              Microsoft::WRL::ComPtr<ID2D1Effect> inputEffect, float scale,
                                              D2D1_SIZE_U size, float maxOpacity) const override;

    float radius = 15.0f;
    float distance = 35.0f;
    float opacity = 100.0f;
    float angle = 45.0f;
    uint32_t color = 0;
};
