/*
 * Moves what a layer looks like between the live layer objects and the XML of its page, in both
 * directions. For writing, a record's layer constructor copies the layer into public fields and
 * ToXml turns those fields into child elements. For reading, a default-constructed record takes
 * its fields from ReadXml, and the Create methods then build new objects from them. The style
 * record has no code for single values: its constructors, ToXml, ReadXml and CreateEffectStack all
 * walk kStyleValues, whose row i describes values[i]. ReadXml fills the fields as it goes, so a
 * caller should check for result 0 before using a Create method.
 */
#include "imaging/layers/lumo/LumoImageRecords.h"

#include "imaging/filters/composite/BlendModes.h"
#include "imaging/layers/stack/CameraSettings.h"
#include "imaging/layers/stack/EMLayer.h"
#include "imaging/layers/styles/LayerEffectStack.h"

using namespace lumovalue;

namespace {

// ---------------------------------------------------------------------------------------------
// "RGBImagePageProperties"

const wchar_t* const kMatrixKeys[6] = {L"Matrix11", L"Matrix12", L"Matrix21", L"Matrix22", L"Matrix31", L"Matrix32"};

// The value's text when present; fills out and answers true, else leaves it.
bool ReadOptionalReal(ostra::CXMLNode* record, const wchar_t* key, double& out)
{
    // ValueText answers null both for an absent element and for one without text, so either case
    // leaves the caller's default in place.
    const wchar_t* text = ValueText(record, key);
    if (text == nullptr)
        return false;
    out = ReadReal(text);
    return true;
}

// ---------------------------------------------------------------------------------------------
// "LayerStyleProperties": one row per value, in key order, with the style member it stands for.

using Form = CLumoFileLayerStyleProperties::Form;
using Value = CLumoFileLayerStyleProperties::Value;

// The member inside a style of the class Style, or null for a style of another class.
template <class Style, auto Member>
void* MemberOf(CLayerEffect& style)
{
    // The cast guards against a stack that holds a different class at the expected index. A null
    // result tells callers to skip the value; without the check the member offset would be applied
    // to the wrong object.
    Style* own = dynamic_cast<Style*>(&style);
    return own != nullptr ? static_cast<void*>(&(own->*Member)) : nullptr;
}

// One row ties an XML key to a place inside a style object. The accessor returns void*, which
// drops the member's type, so form is the only record of what the pointer refers to. Form, member
// and the helper that makes the initial value must agree in each row, and the compiler does not
// check this.
struct StyleValue {
    const wchar_t* key;
    Form form;
    int32_t type;  // the style's type: its index in the stack
    void* (*member)(CLayerEffect& style);
    Value initial;
};

// Int, Colour and Real each set a different member of the union. Value itself does not remember
// which one was set, so it must be read back through the form of its row.
constexpr Value Int(int32_t v)
{
    Value value{};
    value.integer = v;
    return value;
}
constexpr Value Colour(uint32_t v)
{
    Value value{};
    value.colour = v;
    return value;
}
constexpr Value Real(float v)
{
    Value value{};
    value.real = v;
    return value;
}

using Glow = CLayerEffectInnerGlow;
using InnerShadow = CLayerEffectInnerShadow;
using Bevel = CLayerEffectBevel;
using Outline = CLayerEffectOutline;
using Blur = CLayerEffectBlur;
using Shadow = CLayerEffectDropShadow;

// The row number is also the index into values and the argument of KeyAt and FormAt, so inserting
// or moving a row shifts all three together and changes the order of the written elements. The row
// count must equal kValueCount: a missing row would be zero-filled, with a null key and a null
// accessor that the loops would then call. Example: row 1 starts as 10.0f, is written as
// FX_BLUR_STRENGTH with the text 10.000000000000, and on loading goes back into the strength
// member of the blur style.
const StyleValue kStyleValues[CLumoFileLayerStyleProperties::kValueCount] = {
    {L"FX_BLUR_ACTIVE", Form::Integer, LAYER_EFFECT_BLUR, &MemberOf<Blur, &Blur::active>, Int(0)},
    {L"FX_BLUR_STRENGTH", Form::Real, LAYER_EFFECT_BLUR, &MemberOf<Blur, &Blur::strength>, Real(10.0f)},
    {L"FX_SHADOW_ACTIVE", Form::Integer, LAYER_EFFECT_DROP_SHADOW, &MemberOf<Shadow, &Shadow::active>, Int(0)},
    {L"FX_SHADOW_RADIUS", Form::Real, LAYER_EFFECT_DROP_SHADOW, &MemberOf<Shadow, &Shadow::radius>, Real(15.0f)},
    {L"FX_SHADOW_OPACITY", Form::Real, LAYER_EFFECT_DROP_SHADOW, &MemberOf<Shadow, &Shadow::opacity>, Real(100.0f)},
    {L"FX_SHADOW_DISTANCE", Form::Real, LAYER_EFFECT_DROP_SHADOW, &MemberOf<Shadow, &Shadow::distance>, Real(35.0f)},
    {L"FX_SHADOW_ANGLE", Form::Real, LAYER_EFFECT_DROP_SHADOW, &MemberOf<Shadow, &Shadow::angle>, Real(45.0f)},
    {L"FX_SHADOW_COLOUR", Form::Colour, LAYER_EFFECT_DROP_SHADOW, &MemberOf<Shadow, &Shadow::color>, Colour(0)},
    {L"FX_3D_ACTIVE", Form::Integer, LAYER_EFFECT_BEVEL, &MemberOf<Bevel, &Bevel::active>, Int(0)},
    {L"FX_3D_WEIGHT", Form::Real, LAYER_EFFECT_BEVEL, &MemberOf<Bevel, &Bevel::weight>, Real(0.8f)},
    {L"FX_3D_ELEVATION", Form::Real, LAYER_EFFECT_BEVEL, &MemberOf<Bevel, &Bevel::elevation>, Real(80.0f)},
    {L"FX_3D_RADIUS", Form::Real, LAYER_EFFECT_BEVEL, &MemberOf<Bevel, &Bevel::radius>, Real(5.0f)},
    {L"FX_3D_ANGLE", Form::Real, LAYER_EFFECT_BEVEL, &MemberOf<Bevel, &Bevel::angle>, Real(0.0f)},
    {L"FX_OUTLINE_ACTIVE", Form::Integer, LAYER_EFFECT_OUTLINE, &MemberOf<Outline, &Outline::active>, Int(0)},
    {L"FX_OUTLINE_THICKNESS", Form::Real, LAYER_EFFECT_OUTLINE, &MemberOf<Outline, &Outline::thickness>, Real(15.0f)},
    {L"FX_OUTLINE_BLUR", Form::Real, LAYER_EFFECT_OUTLINE, &MemberOf<Outline, &Outline::blur>, Real(5.0f)},
    {L"FX_OUTLINE_OPACITY", Form::Real, LAYER_EFFECT_OUTLINE, &MemberOf<Outline, &Outline::opacity>, Real(100.0f)},
    {L"FX_OUTLINE_COLOUR", Form::Colour, LAYER_EFFECT_OUTLINE, &MemberOf<Outline, &Outline::color>,
     Colour(0x00FFFFFF)},
    {L"FX_INNER_GLOW_ACTIVE", Form::Integer, LAYER_EFFECT_INNER_GLOW, &MemberOf<Glow, &Glow::active>, Int(0)},
    {L"FX_INNER_GLOW_BLUR", Form::Real, LAYER_EFFECT_INNER_GLOW, &MemberOf<Glow, &Glow::blur>, Real(10.0f)},
    {L"FX_INNER_GLOW_THICKNESS", Form::Real, LAYER_EFFECT_INNER_GLOW, &MemberOf<Glow, &Glow::thickness>, Real(30.0f)},
    {L"FX_INNER_GLOW_OPACITY", Form::Real, LAYER_EFFECT_INNER_GLOW, &MemberOf<Glow, &Glow::opacity>, Real(100.0f)},
    {L"FX_INNER_GLOW_COLOUR", Form::Colour, LAYER_EFFECT_INNER_GLOW, &MemberOf<Glow, &Glow::color>,
     Colour(0x00FFFFFF)},
    {L"FX_INNER_GLOW_BLEND_MODE", Form::Integer, LAYER_EFFECT_INNER_GLOW, &MemberOf<Glow, &Glow::blendMode>, Int(1)},
    {L"FX_INNER_SHADOW_ACTIVE", Form::Integer, LAYER_EFFECT_INNER_SHADOW,
     &MemberOf<InnerShadow, &InnerShadow::active>, Int(0)},
    {L"FX_INNER_SHADOW_RADIUS", Form::Real, LAYER_EFFECT_INNER_SHADOW, &MemberOf<InnerShadow, &InnerShadow::radius>,
     Real(35.0f)},
    {L"FX_INNER_SHADOW_OPACITY", Form::Real, LAYER_EFFECT_INNER_SHADOW,
     &MemberOf<InnerShadow, &InnerShadow::opacity>, Real(100.0f)},
    {L"FX_INNER_SHADOW_DISTANCE", Form::Real, LAYER_EFFECT_INNER_SHADOW,
     &MemberOf<InnerShadow, &InnerShadow::distance>, Real(35.0f)},
    {L"FX_INNER_SHADOW_ANGLE", Form::Real, LAYER_EFFECT_INNER_SHADOW, &MemberOf<InnerShadow, &InnerShadow::angle>,
     Real(45.0f)},
    {L"FX_INNER_SHADOW_COLOUR", Form::Colour, LAYER_EFFECT_INNER_SHADOW, &MemberOf<InnerShadow, &InnerShadow::color>,
     Colour(0)},
    {L"FX_INNER_SHADOW_BLEND_MODE", Form::Integer, LAYER_EFFECT_INNER_SHADOW,
     &MemberOf<InnerShadow, &InnerShadow::blendMode>, Int(2)},
};

// Copies between a record value and a style member of the value's form.
void StoreIntoMember(const StyleValue& row, const Value& value, void* member)
{
    // The pointer is cast purely on the word of the row's form. The style member must really be an
    // int32_t, a uint32_t or a float, since another type would be overwritten with the wrong size
    // or bit pattern.
    switch (row.form) {
    case Form::Integer:
        *static_cast<int32_t*>(member) = value.integer;
        break;
    case Form::Colour:
        *static_cast<uint32_t*>(member) = value.colour;
        break;
    case Form::Real:
        *static_cast<float*>(member) = value.real;
        break;
    }
}

Value LoadFromMember(const StyleValue& row, const void* member)
{
    switch (row.form) {
    case Form::Integer:
        return Int(*static_cast<const int32_t*>(member));
    case Form::Colour:
        return Colour(*static_cast<const uint32_t*>(member));
    case Form::Real:
        break;
    }
    // Real is returned after the switch, so every path through the function ends in a return.
    return Real(*static_cast<const float*>(member));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CLumoFileRGBImagePageProps

CLumoFileRGBImagePageProps::CLumoFileRGBImagePageProps() : CLumoFilePageProperties(lumoname::kRGBImageRecord, 1, 0) {}

// Delegating to the default constructor first means that a null layer, or a layer without camera
// settings, still yields a complete record that ToXml can write.
CLumoFileRGBImagePageProps::CLumoFileRGBImagePageProps(const CRefPtr<CEMLayer>& layer) : CLumoFileRGBImagePageProps()
{
    CEMLayer* source = layer.Get();
    if (source == nullptr)
        return;
    name = source->m_name;
    opacity = source->m_opacity;
    GetBlendModeName(&blendMode, source->m_blendMode);
    visibility = static_cast<int32_t>(source->m_visibility);
    clipped = static_cast<int32_t>(source->m_clipped);
    // The six floats are stored in the order of kMatrixKeys, so matrix[4] and matrix[5] hold the
    // translation. A layer moved by 12.5 to the right has matrix[4] = 12.5 and is written as
    // Matrix31 with the text 12.500000000000.
    const D2D1_MATRIX_3X2_F m = source->GetMatrix();
    matrix = {m._11, m._12, m._21, m._22, m._31, m._32};
    // Without camera settings the camera fields keep their defaults, and the empty cameraModel
    // later makes CreateCameraSettings answer null.
    if (const std::shared_ptr<CameraSettings> camera = source->GetCameraSettings()) {
        focalLength = camera->focalLength;
        focalDistance = camera->focalDistance;
        aperture = camera->aperture;
        lensModel = camera->lensModel.GetString();
        cameraMake = camera->cameraMake.GetString();
        cameraModel = camera->cameraModel.GetString();
        shutterSpeed = camera->shutterSpeed;
        // The value is held signed because the record writes it with AddInt; CreateCameraSettings
        // casts it back to unsigned.
        isoValue = static_cast<int32_t>(camera->isoValue);
        fNumber = camera->fNumber;
    }
}

std::unique_ptr<ostra::CXMLNode> CLumoFileRGBImagePageProps::ToXml() const
{
    std::unique_ptr<ostra::CXMLNode> element = MakeRecordElement();
    ostra::CXMLNode* e = element.get();
    // The key strings from here on must match those in ReadXml letter for letter, because children
    // are found by exact name. Changing a spelling on both sides would still cut off files already
    // written with the old one.
    AddBase64Text(e, L"Name", name);
    AddInt(e, L"Opacity", opacity);
    AddText(e, L"BlendMode", blendMode);
    AddInt(e, L"Visibility", visibility);
    AddInt(e, L"Clipped", clipped);
    for (size_t i = 0; i < 6; ++i)
        AddReal(e, kMatrixKeys[i], matrix[i]);
    // The camera elements are written even when the layer has no camera, as zeros and empty texts.
    AddReal(e, L"FocalLength", focalLength);
    AddReal(e, L"FocalDistance", focalDistance);
    AddReal(e, L"Aperature", aperture);
    AddText(e, L"LensModel", lensModel);
    AddText(e, L"CameraMake", cameraMake);
    AddText(e, L"CameraModel", cameraModel);
    AddReal(e, L"ShutterSpeed", shutterSpeed);
    AddInt(e, L"ISOValue", isoValue);
    AddReal(e, L"FNumber", fNumber);
    return element;
}

int32_t CLumoFileRGBImagePageProps::ReadXml(ostra::CXMLNode* pageElement)
{
    // FindRecordElement sets e only when it answers 0, so any other result has to return before e
    // is used.
    ostra::CXMLNode* e = nullptr;
    if (const int32_t result = FindRecordElement(pageElement, &e))
        return result;

    // The answers are ignored on purpose: a missing camera value is no error and leaves the field
    // as it was. These optional values come before the required ones, so they are filled in even
    // when the reading fails further down.
    ReadOptionalReal(e, L"FocalLength", focalLength);
    ReadOptionalReal(e, L"FocalDistance", focalDistance);
    ReadOptionalReal(e, L"Aperature", aperture);
    ReadOptionalReal(e, L"FNumber", fNumber);
    // The field is a float while the helper fills a double, so the value passes through a local
    // and is narrowed only when it was present.
    double shutter = 0.0;
    if (ReadOptionalReal(e, L"ShutterSpeed", shutter))
        shutterSpeed = static_cast<float>(shutter);
    if (const wchar_t* text = ValueText(e, L"ISOValue"))
        isoValue = ReadInt(text);
    for (auto [key, field] : {std::pair{L"LensModel", &lensModel}, std::pair{L"CameraMake", &cameraMake},
                              std::pair{L"CameraModel", &cameraModel}}) {
        // Find is used instead of ValueText to tell an absent element from an empty one. Absent
        // keeps the field, while present without text clears it.
        if (ostra::CXMLNode* value = Find(e, key)) {
            const wchar_t* text = TextOf(value);
            *field = text != nullptr ? text : L"";
        }
    }

    // Only the element is required, not its text. An unnamed layer is written with an empty Name
    // element, and ValueText would report that as missing and reject the page.
    ostra::CXMLNode* nameElement = Find(e, L"Name");
    if (nameElement == nullptr)
        return kLumoFailed;
    name = ReadBase64Text(nameElement);
    ostra::CXMLNode* modeElement = Find(e, L"BlendMode");
    if (modeElement == nullptr)
        return kLumoFailed;
    const wchar_t* mode = TextOf(modeElement);
    blendMode = mode != nullptr ? mode : L"";
    for (auto [key, field] : {std::pair{L"Opacity", &opacity}, std::pair{L"Visibility", &visibility},
                              std::pair{L"Clipped", &clipped}}) {
        // Unlike the name and the blend mode, these need text as well. Text that does not start
        // with a number passes and reads as 0, and no range is checked here, so an opacity of 250
        // is stored as 250.
        const wchar_t* text = ValueText(e, key);
        if (text == nullptr)
            return kLumoFailed;
        *field = ReadInt(text);
    }
    for (size_t i = 0; i < 6; ++i) {
        const wchar_t* text = ValueText(e, kMatrixKeys[i]);
        if (text == nullptr)
            return kLumoFailed;
        // Each entry is stored at once: if Matrix22 is missing, the first three entries are
        // already replaced while the last three keep their earlier values.
        matrix[i] = static_cast<float>(ReadReal(text));
    }
    return kLumoOk;
}

std::shared_ptr<CameraSettings> CLumoFileRGBImagePageProps::CreateCameraSettings() const
{
    // The record has no flag of its own for the presence of a camera, so the model text serves as
    // one. Other camera values are dropped when it is empty.
    if (cameraModel.empty())
        return nullptr;
    auto camera = std::make_shared<CameraSettings>();
    camera->focalLength = focalLength;
    camera->focalDistance = focalDistance;
    camera->aperture = aperture;
    camera->lensModel = lensModel.c_str();
    camera->cameraMake = cameraMake.c_str();
    camera->cameraModel = cameraModel.c_str();
    camera->shutterSpeed = shutterSpeed;
    camera->isoValue = static_cast<uint32_t>(isoValue);
    camera->fNumber = fNumber;
    return camera;
}

// ---------------------------------------------------------------------------------------------
// CLumoFileLayerStyleProperties

CLumoFileLayerStyleProperties::CLumoFileLayerStyleProperties()
    : CLumoFilePageProperties(lumoname::kLayerStyleRecord, 1, 0)
{
    // The values array has no initialiser in its declaration, so this loop is what gives each slot
    // a defined value and makes the right union member active for its form.
    for (size_t i = 0; i < kValueCount; ++i)
        values[i] = kStyleValues[i].initial;
}

CLumoFileLayerStyleProperties::CLumoFileLayerStyleProperties(const CRefPtr<CEMLayer>& layer)
    : CLumoFileLayerStyleProperties()
{
    // A null layer and a layer without an effect stack are treated alike: the record keeps the
    // defaults, in which all six active flags are 0.
    const std::shared_ptr<CLayerEffectStack> stack = layer ? layer->GetEffectStack() : nullptr;
    if (!stack)
        return;
    for (size_t i = 0; i < kValueCount; ++i) {
        // The style's type doubles as its index in the stack. Rows of the same style fetch the
        // same object again, which keeps the loop free of any grouping by style.
        const std::shared_ptr<CLayerEffect> style = stack->GetEffectAt(kStyleValues[i].type);
        if (!style)
            continue;
        // A style of another class at that index gives no member: the default stays.
        if (const void* member = kStyleValues[i].member(*style))
            values[i] = LoadFromMember(kStyleValues[i], member);
    }
}

const wchar_t* CLumoFileLayerStyleProperties::KeyAt(size_t index)
{
    return index < kValueCount ? kStyleValues[index].key : nullptr;
}

CLumoFileLayerStyleProperties::Form CLumoFileLayerStyleProperties::FormAt(size_t index)
{
    // An index past the end answers Real, which is also a valid form, so only the null from KeyAt
    // marks the end of the rows.
    return index < kValueCount ? kStyleValues[index].form : Form::Real;
}

std::unique_ptr<ostra::CXMLNode> CLumoFileLayerStyleProperties::ToXml() const
{
    std::unique_ptr<ostra::CXMLNode> element = MakeRecordElement();
    for (size_t i = 0; i < kValueCount; ++i) {
        const StyleValue& row = kStyleValues[i];
        switch (row.form) {
        case Form::Integer:
            AddInt(element.get(), row.key, values[i].integer);
            break;
        case Form::Colour:
            AddColour(element.get(), row.key, values[i].colour);
            break;
        case Form::Real:
            // The float is widened to double before it is printed, so the text shows the stored
            // value and not the literal: the default 0.8f of FX_3D_WEIGHT is written as
            // 0.800000011921, which narrows to the same float on reading.
            AddReal(element.get(), row.key, values[i].real);
            break;
        }
    }
    return element;
}

int32_t CLumoFileLayerStyleProperties::ReadXml(ostra::CXMLNode* pageElement)
{
    ostra::CXMLNode* e = nullptr;
    if (const int32_t result = FindRecordElement(pageElement, &e))
        return result;
    for (size_t i = 0; i < kValueCount; ++i) {
        const StyleValue& row = kStyleValues[i];
        // No style value is optional, so a key added to the table makes ReadXml answer 6 for pages
        // written without it. On such a failure the rows before the missing one already hold the
        // values from the file.
        const wchar_t* text = ValueText(e, row.key);
        if (text == nullptr)
            return kLumoFailed;
        switch (row.form) {
        case Form::Integer:
            values[i] = Int(ReadInt(text));
            break;
        case Form::Colour:
            values[i] = Colour(ReadColour(text));
            break;
        case Form::Real:
            values[i] = Real(static_cast<float>(ReadReal(text)));
            break;
        }
    }
    return kLumoOk;
}

std::shared_ptr<CLayerEffectStack> CLumoFileLayerStyleProperties::CreateEffectStack() const
{
    auto stack = std::make_shared<CLayerEffectStack>();
    for (size_t i = 0; i < kValueCount; ++i) {
        // The new stack brings its own style objects, and the shared pointer refers to the one
        // inside the stack. Storing through the member pointer therefore changes the stack
        // directly, and nothing has to be put back.
        const std::shared_ptr<CLayerEffect> style = stack->GetEffectAt(kStyleValues[i].type);
        if (!style)
            continue;
        // A null member skips the row, so a style of an unexpected class keeps the state it was
        // constructed with.
        if (void* member = kStyleValues[i].member(*style))
            StoreIntoMember(kStyleValues[i], values[i], member);
    }
    return stack;
}
