// The two records that say how a layer is drawn: "RGBImagePageProperties" (name, opacity, blend
// mode, visibility, clipping, matrix and the camera facts of the source photo) and
// "LayerStyleProperties" (the 31 values of the six layer styles). Each is made at its defaults for
// reading or from a layer for writing, and turns back into the layer's objects when a document is
// loaded (CreateCameraSettings, CreateEffectStack).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/RefPtr.h"
#include "imaging/layers/lumo/LumoFilePage.h"

class CEMLayer;
class CLayerEffectStack;
struct CameraSettings;

class CLumoFileRGBImagePageProps final : public CLumoFilePageProperties {
public:
    // The defaults: opacity 100, "Normal", visible, not clipped, the identity matrix, no camera.
    CLumoFileRGBImagePageProps();
    // The defaults, then the layer's name, opacity, blend-mode name ("Normal" for an id without a
    // name), visibility, clipping, matrix (the untransformed one while its archive is loaded) and,
    // when it holds camera settings, their nine values.
    explicit CLumoFileRGBImagePageProps(const CRefPtr<CEMLayer>& layer);
    virtual ~CLumoFileRGBImagePageProps() = default;

    std::unique_ptr<ostra::CXMLNode> ToXml() const override;
    // The camera values and the lens, maker and model texts are optional; the name, the blend mode,
    // the opacity, visibility and clipping and the six matrix values are required (6 when one is
    // missing; the values read before it stay).
    int32_t ReadXml(ostra::CXMLNode* pageElement) override;

    // Empty when the camera model is empty; else new camera settings of the record's nine values.
    std::shared_ptr<CameraSettings> CreateCameraSettings() const;

    std::wstring name;
    int32_t opacity = 100;
    std::wstring blendMode = L"Normal";
    int32_t visibility = 1;
    int32_t clipped = 0;
    std::array<float, 6> matrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};  // m11 m12 m21 m22 dx dy
    double focalLength = 0.0;
    double focalDistance = 0.0;
    double aperture = 0.0;
    std::wstring lensModel;
    std::wstring cameraMake;
    std::wstring cameraModel;
    float shutterSpeed = 0.0f;
    int32_t isoValue = 0;
    double fNumber = 0.0;
};

class CLumoFileLayerStyleProperties final : public CLumoFilePageProperties {
public:
    static constexpr size_t kValueCount = 31;

    // One value of the record: its key, its form and which style member it stands for.
    enum class Form { Integer, Colour, Real };
    union Value {
        int32_t integer;
        uint32_t colour;
        float real;
    };

    // The styles' defaults.
    CLumoFileLayerStyleProperties();
    // The defaults, then, for each of the six styles that the layer's effect stack holds at the
    // index of its type and that is of its own class, that style's values.
    explicit CLumoFileLayerStyleProperties(const CRefPtr<CEMLayer>& layer);
    virtual ~CLumoFileLayerStyleProperties() = default;

    std::unique_ptr<ostra::CXMLNode> ToXml() const override;
    // Every one of the 31 values is required (6 when one is missing or has no text).
    int32_t ReadXml(ostra::CXMLNode* pageElement) override;

    // A new stack of the six styles in which each takes its active flag and members from the
    // record.
    std::shared_ptr<CLayerEffectStack> CreateEffectStack() const;

    // The key of value i and its form.
    static const wchar_t* KeyAt(size_t index);
    static Form FormAt(size_t index);

    // The values in key order.
    std::array<Value, kValueCount> values;
};
