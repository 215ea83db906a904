// The shared shape of the custom effects, seen through the effects that use it: property
// bindings, registration descriptions, the two interface faces and their counting, rectangle
// mapping, and loading shaders with and without the shader folder.
#include "imaging/effects/framework/D2DCustomEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string>
#include <vector>

#include "core/support/DebugCapture.h"
#include "core/support/FailingAllocator.h"
#include "filters/support/D2DFakes.h"
#include "imaging/effects/point/D2DEffectAddSolidColor.h"
#include "imaging/effects/point/D2DEffectAdjustAlpha.h"
#include "imaging/effects/point/D2DEffectAlphaThreshold.h"
#include "imaging/effects/neighbourhood/D2DEffectBumpMapBlend.h"
#include "imaging/effects/neighbourhood/D2DEffectEmboss.h"
#include "platform/d2d/DeviceContext.h"
#include "platform/d2d/KernelRegistry.h"
#include "effects/support/EffectTestSupport.h"

using Microsoft::WRL::ComPtr;

namespace {

using RegisterFn = HRESULT (*)(ID2D1Factory1*);

// One row for each effect under test. It carries two ways to reach the effect: registerEffect and
// clsid go through Direct2D, as Create does, while create calls the factory function directly and
// yields the bare COM object with its creation reference.
struct EffectId {
    const char* name;
    RegisterFn registerEffect;
    CLSID clsid;
    PD2D1_EFFECT_FACTORY create;
    // The count the transform's own GetInputCount must answer. It also says how many inputs are
    // set before a render, and the rectangle mapping test skips rows where it is not 1.
    UINT32 transformInputs;
};

// The order of the rows matters, because the named references below pick rows by position. A new
// row belongs at the end, or those indices must move with it. Tests that loop over the table pick
// up a new row by themselves.
const EffectId kEffects[] = {
    {"AddSolidColor", &CD2DEffectAddSolidColor::Register, CLSID_D2DEffectAddSolidColor,
     &CD2DEffectAddSolidColor::CreateEffect, 1},
    {"AdjustAlpha", &CD2DEffectAdjustAlpha::Register, CLSID_D2DEffectAdjustAlpha, &CD2DEffectAdjustAlpha::CreateEffect,
     1},
    {"Emboss", &CD2DEffectEmboss::Register, CLSID_D2DEffectEmboss, &CD2DEffectEmboss::CreateEffect, 1},
    {"BumpMapBlend", &CD2DEffectBumpMapBlend::Register, CLSID_D2DEffectBumpMapBlend,
     &CD2DEffectBumpMapBlend::CreateEffect, 2},
    {"AlphaThreshold", &CD2DEffectAlphaThreshold::Register, CLSID_D2DEffectAlphaThreshold,
     &CD2DEffectAlphaThreshold::CreateEffect, 1},
};
// These are references into kEffects, not copies, so the tests' case tables can bind their own
// reference members to them for the whole run.
const EffectId& kSolid = kEffects[0];
const EffectId& kAdjust = kEffects[1];
const EffectId& kEmboss = kEffects[2];
const EffectId& kBump = kEffects[3];
const EffectId& kThreshold = kEffects[4];

// Joins the layer of the base fixture with helpers that read properties back through the public
// Direct2D interfaces, so values are checked as a client of the effect would see them.
class CustomEffectTest : public effecttest::EffectTest {
protected:
    // Some tests switch the tag fallback off. Turning it on here also covers a test that leaves
    // early through a fatal assertion, so the next test doesn't start with the fallback disabled.
    void TearDown() override { d2d::SetShaderTagFallbackEnabled(true); }

    // Registers on every call, so a test looping over cases registers the same effect repeatedly
    // and each time must get S_OK. The checks are EXPECT because a fatal assertion can't return
    // from a function with a result; callers therefore test the returned pointer with ASSERT_TRUE.
    ComPtr<ID2D1Effect> Create(const EffectId& id)
    {
        ComPtr<ID2D1Effect> effect;
        EXPECT_EQ(S_OK, id.registerEffect(layer.factory.Get()));
        EXPECT_EQ(S_OK, layer.dc->CreateEffect(id.clsid, effect.GetAddressOf()));
        return effect;
    }
    static float Get(ID2D1Effect* effect, UINT32 index)
    {
        // A value outside every range used in these tests, so a GetValue that reports success
        // without writing shows up as -123 instead of passing for a stored 0.
        float value = -123.0f;
        EXPECT_EQ(S_OK, effect->GetValue(index, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<BYTE*>(&value), 4));
        return value;
    }
    static std::wstring Text(ID2D1Properties* properties, UINT32 index)
    {
        // The size is in bytes and includes the terminator. "Red" takes 8 bytes with two-byte
        // characters, which makes a string of 4 that the resize below cuts to 3.
        const UINT32 size = properties->GetValueSize(index);
        std::wstring text(size / sizeof(wchar_t), L'\0');
        if (size == 0 || FAILED(properties->GetValue(index, D2D1_PROPERTY_TYPE_STRING,
                                                     reinterpret_cast<BYTE*>(&text[0]), size)))
            return L"<none>";
        text.resize(std::wcslen(text.c_str()));
        return text;
    }
    // The text of a property's sub-property by name ("DisplayName", "Min", ...), or "<none>".
    static std::wstring SubText(ID2D1Properties* properties, UINT32 index, const wchar_t* name)
    {
        ComPtr<ID2D1Properties> sub;
        if (FAILED(properties->GetSubProperties(index, sub.GetAddressOf())) || !sub)
            return L"<none>";
        // An absent sub-property is found by its index rather than by a failed read, so a property
        // registered without a Min is told apart from one whose Min is 0.
        const UINT32 subIndex = sub->GetPropertyIndex(name);
        if (subIndex == D2D1_INVALID_PROPERTY_INDEX)
            return L"<none>";
        // The stored type decides how the value is read: display names are strings, while the
        // bounds and defaults of float properties come back as floats. Other types give a text
        // that no case expects.
        const D2D1_PROPERTY_TYPE type = sub->GetType(subIndex);
        if (type == D2D1_PROPERTY_TYPE_STRING)
            return Text(sub.Get(), subIndex);
        float value = 0.0f;
        if (type != D2D1_PROPERTY_TYPE_FLOAT ||
            FAILED(sub->GetValue(subIndex, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<BYTE*>(&value), 4)))
            return L"<not a float>";
        // Six decimals are printed, so 0.0001 becomes "0.000100". The expected texts have to be
        // made with the same conversion to compare equal.
        return std::to_wstring(value);
    }
};

// NaN never compares equal to itself, so a setter that let it through would fail the equality
// check whatever was expected. The NaN cases expect the lower bound.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Direct2D calls an effect's factory: each allocation it makes may fail in turn, and the factory
// answers E_OUTOFMEMORY with no object, never an exception; the run that is refused nothing makes
// the effect.
TEST_F(CustomEffectTest, TheFactoryAnswersEveryFailedAllocationWithoutThrowing)
{
    for (const EffectId& id : kEffects) {
        SCOPED_TRACE(id.name);
        // Starts as E_PENDING, which is neither of the two accepted answers, so a result that was
        // never assigned can't pass as success or as a refused allocation.
        struct Made {
            HRESULT hr = E_PENDING;
            IUnknown* effect = nullptr;
        };
        const long refused = SweepAllocationFailures(
            [] { return Made{}; },
            [&](Made& made) {
                // An escaping exception is turned into a result code here, so the check step
                // reports it as a mismatch with E_OUTOFMEMORY instead of the exception unwinding
                // through the sweep.
                try {
                    made.hr = id.create(&made.effect);
                } catch (...) {
                    made.hr = E_UNEXPECTED;  // an exception out of the factory
                }
            },
            [&](Made& made, bool refusedOne, long allowed) {
                if (refusedOne) {
                    EXPECT_EQ(E_OUTOFMEMORY, made.hr) << allowed;
                    EXPECT_EQ(nullptr, made.effect) << allowed;
                } else {
                    EXPECT_EQ(S_OK, made.hr);
                    EXPECT_NE(nullptr, made.effect);
                }
                // Released in either branch, so an object wrongly returned along with an error
                // fails its expectation but doesn't leak as well.
                if (made.effect != nullptr)
                    made.effect->Release();
            });
        // Without at least one refused run the out-of-memory branch above would never have been
        // checked, and the test would pass without proving anything.
        EXPECT_GE(refused, 1) << "the object itself is allocated";
    }
}

// The first half sends out-of-range values through SetValue and reads back what was kept; the
// second half probes property 0 of each effect with wrong, zero and oversized buffers.
TEST_F(CustomEffectTest, FloatSettersClampAndGettersFollowTheSizeRules)
{
    struct Case {
        const char* what;
        const EffectId& effect;
        UINT32 index;
        float value;
        float stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The limits tested are those of the setters, which can be narrower than the registered ones:
    // Green is described as -100 to 100, yet -5 ends up as 0. The colour, adjust, exaggerate and
    // threshold cases clamp at 0 and 1, the Emboss cases at -1 and 1.
    const Case cases[] = {
        {"NaN stores the lower bound", kSolid, CD2DEffectAddSolidColor::kRed, kNaN, 0.0f},
        {"Green -5 (inside the description's range) stores 0", kSolid, CD2DEffectAddSolidColor::kGreen, -5.0f, 0.0f},
        {"Red 2 stores 1", kSolid, CD2DEffectAddSolidColor::kRed, 2.0f, 1.0f},
        {"Alpha above the range stores 1", kSolid, CD2DEffectAddSolidColor::kAlpha, 700.0f, 1.0f},
        {"a colour inside stays", kSolid, CD2DEffectAddSolidColor::kBlue, 0.375f, 0.375f},
        {"infinity stores the upper bound", kSolid, CD2DEffectAddSolidColor::kBlue, inf, 1.0f},
        {"minus infinity stores the lower bound", kSolid, CD2DEffectAddSolidColor::kAlpha, -inf, 0.0f},
        {"Adjust NaN stores 0", kAdjust, CD2DEffectAdjustAlpha::kAdjust, kNaN, 0.0f},
        {"Adjust 1.5 stores 1", kAdjust, CD2DEffectAdjustAlpha::kAdjust, 1.5f, 1.0f},
        {"Azimuth -3 stores -1", kEmboss, CD2DEffectEmboss::kAzimuth, -3.0f, -1.0f},
        {"Azimuth NaN stores -1", kEmboss, CD2DEffectEmboss::kAzimuth, kNaN, -1.0f},
        {"Elevation -0.5 stays", kEmboss, CD2DEffectEmboss::kElevation, -0.5f, -0.5f},
        {"Elevation 2 stores 1", kEmboss, CD2DEffectEmboss::kElevation, 2.0f, 1.0f},
        {"Weight -1.25 stores -1", kEmboss, CD2DEffectEmboss::kWeight, -1.25f, -1.0f},
        {"Exaggerate -0.5 stores 0", kBump, CD2DEffectBumpMapBlend::kExaggerate, -0.5f, 0.0f},
        {"Exaggerate 0.75 stays", kBump, CD2DEffectBumpMapBlend::kExaggerate, 0.75f, 0.75f},
        {"AlphaThreshold 500 stores 1, not the description's 1000", kThreshold,
         CD2DEffectAlphaThreshold::kAlphaThreshold, 500.0f, 1.0f},
        {"AlphaThreshold NaN stores 0", kThreshold, CD2DEffectAlphaThreshold::kAlphaThreshold, kNaN, 0.0f},
        {"MaxOpacity -1 stores 0", kThreshold, CD2DEffectAlphaThreshold::kMaxOpacity, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new effect for each case, so the value read back can't be left over from an earlier
        // case on the same property.
        ComPtr<ID2D1Effect> effect = Create(c.effect);
        ASSERT_TRUE(effect);
        SetFloat(effect.Get(), c.index, c.value);
        EXPECT_EQ(c.stored, Get(effect.Get(), c.index));
    }

    for (const EffectId& id : kEffects) {
        SCOPED_TRACE(id.name);
        ComPtr<ID2D1Effect> effect = Create(id);
        ASSERT_TRUE(effect);
        // 0.25 lies inside the setter range of property 0 of every effect in the table, so it is
        // stored unchanged and serves as the known value for the checks that follow.
        SetFloat(effect.Get(), 0, 0.25f);
        // A wrong size changes nothing.
        const float two[2] = {0.5f, 0.75f};
        // The type is passed as unknown so that the size is what gets refused. With 8 bytes the
        // first four are a valid 0.5; had the setter simply taken them, the read below would give
        // 0.5 instead of 0.25.
        EXPECT_EQ(E_INVALIDARG, effect->SetValue(0, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(two), 8));
        EXPECT_EQ(E_INVALIDARG, effect->SetValue(0, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(two), 3));
        EXPECT_EQ(0.25f, Get(effect.Get(), 0));
        // The getter reports the size; a null buffer is answered without writing.
        EXPECT_EQ(4u, effect->GetValueSize(0));
        EXPECT_EQ(S_OK, effect->GetValue(0, D2D1_PROPERTY_TYPE_UNKNOWN, nullptr, 4));
        // The fill pattern marks bytes that nobody has written. It is checked after both the
        // zero-size and the three-byte call, so a partial copy of the float would be noticed.
        BYTE bytes[8] = {0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab};
        EXPECT_EQ(S_OK, effect->GetValue(0, D2D1_PROPERTY_TYPE_UNKNOWN, bytes, 0));
        EXPECT_EQ(HRESULT(0x8007007A), effect->GetValue(0, D2D1_PROPERTY_TYPE_UNKNOWN, bytes, 3));
        for (BYTE b : bytes)
            EXPECT_EQ(0xab, b);
        // A larger buffer receives the four bytes only.
        EXPECT_EQ(S_OK, effect->GetValue(0, D2D1_PROPERTY_TYPE_UNKNOWN, bytes, 8));
        float value;
        // Copied out rather than read through a cast pointer, since the byte array has neither the
        // type nor the guaranteed alignment of a float.
        std::memcpy(&value, bytes, 4);
        EXPECT_EQ(0.25f, value);
        // The fifth byte still holds the pattern, which shows that the copy length comes from the
        // property and not from the size of the buffer.
        EXPECT_EQ(0xab, bytes[4]);
    }
}

TEST_F(CustomEffectTest, FreshEffectsHoldTheirConstructorValues)
{
    struct Case {
        const EffectId& effect;
        // Expected values in property index order; the length is also the expected number of
        // properties.
        std::vector<float> values;
    };
    // BumpMapBlend holds 0.5 although its description's default is 0, and AlphaThreshold's
    // MaxOpacity starts at 1: description defaults are not pushed through the setters.
    const Case cases[] = {
        {kSolid, {0.0f, 0.0f, 0.0f, 0.0f}}, {kAdjust, {0.0f}},         {kEmboss, {0.0f, 0.0f, 0.0f}},
        {kBump, {0.5f}},                    {kThreshold, {0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect.name);
        ComPtr<ID2D1Effect> effect = Create(c.effect);
        ASSERT_TRUE(effect);
        // Fatal, because the loop indexes by the expected count. It also makes a property added to
        // an effect fail here until its starting value is listed.
        ASSERT_EQ(c.values.size(), effect->GetPropertyCount());
        for (UINT32 i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(c.values[i], Get(effect.Get(), i)) << "property " << i;
    }
}

TEST_F(CustomEffectTest, DescriptionsReadBackAsRegistered)
{
    // Holds bare pointers, some of them into strings built at run time. Those strings must outlive
    // the case table.
    struct PropertyText {
        const wchar_t* name;
        const wchar_t* displayName;
        const wchar_t* minimum;  // as the float the text stands for, or "<none>"
        const wchar_t* maximum;
        const wchar_t* defaultValue;
    };
    struct Case {
        const EffectId& effect;
        const wchar_t* displayName;
        const wchar_t* author;
        const wchar_t* category;
        const wchar_t* description;
        std::vector<const wchar_t*> inputs;
        std::vector<PropertyText> properties;
    };
    // The same conversion as in SubText, so a bound of 0.0001 is expected as "0.000100" and not in
    // the spelling used at registration.
    auto f = [](float v) { return std::to_wstring(v); };
    // Named variables, because the table keeps their c_str() pointers. Calling f directly inside
    // the table would leave pointers to destroyed temporaries.
    const std::wstring zero = f(0.0f), one = f(1.0f), big = f(1000.0f), tiny = f(0.0001f), hundred = f(100.0f),
                       minusHundred = f(-100.0f);
    const Case cases[] = {
        {kEffects[0],
         L"Ripple",
         L"Microsoft Corporation",
         L"Stylize",
         L"Adds a ripple effect that can be animated",
         {L"Source"},
         {{L"Red", L"Frequency", zero.c_str(), big.c_str(), zero.c_str()},
          {L"Green", L"Phase", minusHundred.c_str(), hundred.c_str(), zero.c_str()},
          {L"Blue", L"Amplitude", tiny.c_str(), big.c_str(), zero.c_str()},
          {L"Alpha", L"Spread", tiny.c_str(), big.c_str(), zero.c_str()}}},
        {kAdjust,
         L"AdjustAlpha",
         L"Microsoft Corporation",
         L"Stylize",
         L"Adds a ripple effect that can be animated",
         {L"Source"},
         {{L"Adjust", L"Adjust", zero.c_str(), one.c_str(), one.c_str()}}},
        {kEmboss,
         L"Emboss",
         L"Microsoft Corporation",
         L"Stylize",
         L"Adds a ripple effect that can be animated",
         {L"Source"},
         {{L"Azimuth", L"Azimuth", L"<none>", L"<none>", L"<none>"},
          {L"Elevation", L"Elevation", L"<none>", L"<none>", L"<none>"},
          {L"Weight", L"Weight", L"<none>", L"<none>", L"<none>"}}},
        {kBump,
         L"BumpMapBlend",
         L"Microsoft Corporation",
         L"Stylize",
         L"Blends a lighting image with a base image to producve a bump map effect",
         {L"Source", L"SecondaryTex"},
         {{L"Exaggerate", L"Exaggerate", zero.c_str(), one.c_str(), zero.c_str()}}},
        {kThreshold,
         L"Ripple",
         L"Microsoft Corporation",
         L"Stylize",
         L"Adds a ripple effect that can be animated",
         {L"Source"},
         {{L"AlphaThreshold", L"AlphaThreshold", zero.c_str(), big.c_str(), zero.c_str()},
          {L"MaxOpacity", L"MaxOpacity", zero.c_str(), one.c_str(), one.c_str()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect.name);
        ComPtr<ID2D1Effect> effect = Create(c.effect);
        ASSERT_TRUE(effect);
        // One side is a std::wstring, so this compares contents although the expected side is a
        // bare pointer.
        EXPECT_EQ(c.displayName, Text(effect.Get(), D2D1_PROPERTY_DISPLAYNAME));
        EXPECT_EQ(c.author, Text(effect.Get(), D2D1_PROPERTY_AUTHOR));
        EXPECT_EQ(c.category, Text(effect.Get(), D2D1_PROPERTY_CATEGORY));
        EXPECT_EQ(c.description, Text(effect.Get(), D2D1_PROPERTY_DESCRIPTION));
        ASSERT_EQ(c.inputs.size(), effect->GetInputCount());
        ComPtr<ID2D1Properties> inputs;
        // The input names are sub-properties of the inputs property, indexed in input order, so
        // the same Text helper can read them.
        ASSERT_EQ(S_OK, effect->GetSubProperties(D2D1_PROPERTY_INPUTS, inputs.GetAddressOf()));
        for (UINT32 i = 0; i < c.inputs.size(); ++i)
            EXPECT_EQ(c.inputs[i], Text(inputs.Get(), i));
        ASSERT_EQ(c.properties.size(), effect->GetPropertyCount());
        for (UINT32 i = 0; i < c.properties.size(); ++i) {
            const PropertyText& p = c.properties[i];
            SCOPED_TRACE(i);
            wchar_t name[64] = {};
            ASSERT_EQ(S_OK, effect->GetPropertyName(i, name, 64));
            // Both sides are character pointers here; EXPECT_EQ would compare their addresses
            // instead of the text.
            EXPECT_STREQ(p.name, name);
            EXPECT_EQ(D2D1_PROPERTY_TYPE_FLOAT, effect->GetType(i));
            EXPECT_EQ(p.displayName, SubText(effect.Get(), i, L"DisplayName"));
            EXPECT_EQ(p.minimum, SubText(effect.Get(), i, L"Min"));
            EXPECT_EQ(p.maximum, SubText(effect.Get(), i, L"Max"));
            EXPECT_EQ(p.defaultValue, SubText(effect.Get(), i, L"Default"));
        }
    }
}

// Checks the bytes that reach the pixel shader. The property values have to appear as floats
// packed in index order, with no padding: AlphaThreshold hands over 8 bytes, 0.375 followed by
// 0.5.
TEST_F(CustomEffectTest, PrepareForRenderHandsThePropertiesOverAsConstants)
{
    struct Case {
        const EffectId& effect;
        std::vector<float> values;  // set by index; also the expected buffer, in order
    };
    // All values lie inside the setters' ranges, so what is set equals what is expected in the
    // buffer. A value that gets clamped could not serve as both.
    const Case cases[] = {
        {kAdjust, {0.625f}},
        {kBump, {0.75f}},
        {kThreshold, {0.375f, 0.5f}},
    };
    ComPtr<ID2D1Bitmap1> source = Source(effecttest::Pattern8x8(), 8, 8);
    d2d::Recorder* recorder = d2d::RecorderOf(layer.dc.Get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect.name);
        ComPtr<ID2D1Effect> effect = Create(c.effect);
        ASSERT_TRUE(effect);
        for (UINT32 i = 0; i < c.values.size(); ++i)
            SetFloat(effect.Get(), i, c.values[i]);
        // Every input gets the same bitmap. BumpMapBlend needs two of them, and its picture
        // doesn't matter here because the recorded calls are what is checked.
        for (UINT32 i = 0; i < c.effect.transformInputs; ++i)
            effect->SetInput(i, source.Get(), TRUE);
        // Started after the effect has been created and its properties set, so the transcript
        // covers the draw and the entries can be picked by fixed position.
        recorder->Start(true);
        Render(effect.Get(), 8, 8);
        const std::vector<std::string> transcript = recorder->Stop();
        ASSERT_GE(transcript.size(), 3u);
        EXPECT_EQ("SetPixelShaderConstantBuffer info#1 " +
                      d2d::Recorder::Hex(c.values.data(), c.values.size() * sizeof(float)) + " -> 0x00000000",
                  transcript[1]);
        // An entry carries the result of its call, so it is written when the call returns. That is
        // why PrepareForRender comes after the constant buffer call it makes.
        EXPECT_EQ("PrepareForRender effect#2 0 -> 0x00000000", transcript[2]);
    }
}

// The effect is one object with two COM interface pointers. The test follows the reference count
// step by step through both and checks that a query from either leads to the same object.
TEST_F(CustomEffectTest, BothFacesAnswerQueriesAndShareOneCount)
{
    for (const EffectId& id : kEffects) {
        SCOPED_TRACE(id.name);
        IUnknown* raw = nullptr;
        ASSERT_EQ(S_OK, id.create(&raw));
        ASSERT_NE(nullptr, raw);
        // Writing through ReleaseAndGetAddressOf adopts the creation reference without an AddRef.
        // Assigning the raw pointer would raise the count to 2 and upset every number below.
        ComPtr<IUnknown> object;
        *object.ReleaseAndGetAddressOf() = raw;

        void* out = reinterpret_cast<void*>(0x1234);
        ASSERT_EQ(S_OK, raw->QueryInterface(__uuidof(ID2D1Transform), &out));
        ID2D1Transform* transform = static_cast<ID2D1Transform*>(out);
        // The transform interface is a separate base of the object, so its pointer differs from
        // the one the factory returned.
        EXPECT_NE(static_cast<void*>(raw), out);
        // One reference from creation, one from the query: the next AddRef answers 3.
        EXPECT_EQ(3u, raw->AddRef());
        EXPECT_EQ(2u, raw->Release());
        EXPECT_EQ(id.transformInputs, transform->GetInputCount());
        // Draw transform, transform and transform node form a single inheritance chain, so all
        // three queries must give the same address. Each reference gained is released at once,
        // which keeps the count at 2.
        for (REFIID iid : {__uuidof(ID2D1DrawTransform), __uuidof(ID2D1TransformNode)}) {
            void* face = nullptr;
            ASSERT_EQ(S_OK, transform->QueryInterface(iid, &face));
            EXPECT_EQ(out, face);
            static_cast<IUnknown*>(face)->Release();
        }
        // COM identity requires that a query for IUnknown gives the same pointer from any
        // interface of an object. Asked through the transform, it must lead back to the pointer
        // from creation.
        for (REFIID iid : {__uuidof(IUnknown), __uuidof(ID2D1EffectImpl)}) {
            void* face = nullptr;
            ASSERT_EQ(S_OK, transform->QueryInterface(iid, &face));
            EXPECT_EQ(static_cast<void*>(raw), face);
            static_cast<IUnknown*>(face)->Release();
        }
        // The transform face's Release lowers the object's count.
        EXPECT_EQ(1u, transform->Release());

        for (REFIID iid : {__uuidof(ID2D1ComputeTransform), __uuidof(ID2D1Effect), __uuidof(ID2D1Properties)}) {
            // Starts non-null so the test can see that a refused query clears the output pointer,
            // as COM demands.
            void* none = reinterpret_cast<void*>(0x1234);
            EXPECT_EQ(E_NOINTERFACE, raw->QueryInterface(iid, &none));
            EXPECT_EQ(nullptr, none);
        }
        // The refused queries must not have added a reference: from 1 this goes to 2 and back. The
        // last reference is released by the ComPtr at the end of the loop body.
        EXPECT_EQ(2u, raw->AddRef());
        EXPECT_EQ(1u, raw->Release());
    }
}

TEST_F(CustomEffectTest, OneInputTransformsMapEveryRectangleToItself)
{
    for (const EffectId& id : kEffects) {
        // BumpMapBlend has two inputs and is left out, since the counts passed below assume one.
        if (id.transformInputs != 1)
            continue;
        SCOPED_TRACE(id.name);
        IUnknown* raw = nullptr;
        ASSERT_EQ(S_OK, id.create(&raw));
        ComPtr<IUnknown> object;
        *object.ReleaseAndGetAddressOf() = raw;
        ComPtr<ID2D1DrawTransform> transform;
        ASSERT_EQ(S_OK, object.As(&transform));
        ComPtr<ID2D1EffectImpl> impl;
        ASSERT_EQ(S_OK, object.As(&impl));

        // Negative and unaligned edges, so clipping at zero or rounding would be noticed.
        const D2D1_RECT_L out{3, -4, 17, 9};
        // Two elements although one is mapped, so the call that wrongly claims two inputs still
        // points at valid memory.
        D2D1_RECT_L in[2] = {};
        EXPECT_EQ(E_INVALIDARG, transform->MapOutputRectToInputRects(&out, in, 2));
        EXPECT_EQ(E_INVALIDARG, transform->MapOutputRectToInputRects(&out, in, 0));
        ASSERT_EQ(S_OK, transform->MapOutputRectToInputRects(&out, in, 1));
        EXPECT_TRUE(d2d::SameRect(out, in[0]));

        const D2D1_RECT_L inputs[2] = {{-2, 5, 40, 30}, {0, 0, 1, 1}};
        const D2D1_RECT_L opaque[2] = {{0, 0, 10, 10}, {0, 0, 1, 1}};
        // Preset to a value that differs from the expected results, so an output that was never
        // written can't pass. This matters most for the opaque rectangle, which is expected to be
        // all zeros.
        D2D1_RECT_L mapped{9, 9, 9, 9}, mappedOpaque{9, 9, 9, 9};
        EXPECT_EQ(E_INVALIDARG, transform->MapInputRectsToOutputRect(inputs, opaque, 2, &mapped, &mappedOpaque));
        // This call also stores the input rectangle that MapInvalidRect answers with further down,
        // so it has to come first.
        ASSERT_EQ(S_OK, transform->MapInputRectsToOutputRect(inputs, opaque, 1, &mapped, &mappedOpaque));
        EXPECT_TRUE(d2d::SameRect(inputs[0], mapped));
        // The opaque input rectangle is not passed on: {0, 0, 10, 10} goes in and an empty one
        // comes out, so the effect claims no opaque area for its output.
        EXPECT_TRUE(d2d::SameRect(D2D1_RECT_L{0, 0, 0, 0}, mappedOpaque));
        // The invalid rectangle is the stored input rectangle, whatever the index and rectangle.
        for (UINT32 index : {0u, 1u, 7u}) {
            D2D1_RECT_L invalid{};
            ASSERT_EQ(S_OK, transform->MapInvalidRect(index, D2D1_RECT_L{100, 100, 101, 101}, &invalid));
            EXPECT_TRUE(d2d::SameRect(inputs[0], invalid));
        }
        // These effects have a fixed number of inputs, and Direct2D calls SetGraph for effects
        // whose input count can vary.
        EXPECT_EQ(E_NOTIMPL, impl->SetGraph(nullptr));
        // Without a draw info there is nothing to hand the constants to.
        EXPECT_EQ(D2DERR_NOT_INITIALIZED, impl->PrepareForRender(D2D1_CHANGE_TYPE_NONE));
    }
}

TEST_F(CustomEffectTest, WithoutShaderFolderOrTagThePathFormInitialisesToSFalse)
{
    // With the fallback off and no shader folder present, the loader has no source left for the
    // bytes.
    d2d::SetShaderTagFallbackEnabled(false);
    d2d::Recorder* recorder = d2d::RecorderOf(layer.dc.Get());
    ASSERT_NE(nullptr, recorder);
    for (const EffectId& id : kEffects) {
        SCOPED_TRACE(id.name);
        // Registered here instead of through Create, so that the recorder can be started between
        // registration and creation and sees just the latter.
        ASSERT_EQ(S_OK, id.registerEffect(layer.factory.Get()));
        recorder->Start(false);
        ComPtr<ID2D1Effect> effect;
        // Creation succeeds because S_FALSE, the 0x00000001 in the transcript, is a success code.
        // The missing shader therefore doesn't show until the effect is drawn.
        EXPECT_EQ(S_OK, layer.dc->CreateEffect(id.clsid, effect.GetAddressOf()));
        // No shader was offered to the context and no node was set.
        const std::vector<std::string> expected = {
            "Initialize effect#1 -> 0x00000001",
            "CreateEffect " + d2d::Recorder::Guid(id.clsid) + " effect#1 -> 0x00000000",
        };
        EXPECT_EQ(expected, recorder->Stop());
        // Drawing it fails the frame rather than drawing nothing as if it had worked.
        ASSERT_TRUE(effect);
        ComPtr<ID2D1Bitmap1> source = Source(effecttest::Pattern8x8(), 8, 8);
        // One input is enough even for BumpMapBlend, as the draw is expected to fail and give no
        // pixels.
        effect->SetInput(0, source.Get(), TRUE);
        HRESULT endDraw = S_OK;
        EXPECT_TRUE(Render(effect.Get(), 8, 8, &endDraw).empty());
        EXPECT_EQ(D2DERR_NOT_INITIALIZED, endDraw);
    }
}

// Each of the three blocks has its own context and capture, so loads and debug lines from one
// can't be counted in another. The effect name, the number 321 and the function name are plain
// arguments that must come back in the reported text.
TEST_F(CustomEffectTest, FolderFormReportsAMissingShaderUnderTheEffect)
{
    const GUID shader = CD2DEffectAddSolidColor::kShaderId;
    {
        d2d::SetShaderTagFallbackEnabled(false);
        FakeEffectContext context;
        DebugCapture capture;
        // With neither folder nor tag this form fails with E_FAIL, the 0x80004005 in the text,
        // whereas LoadPixelShaderBesideExecutable answers S_FALSE and stays silent.
        EXPECT_EQ(E_FAIL, LoadPixelShaderFolderForm(&context, shader, L"D2DEffectAddSolidColor.cso", "D2DEffectProbe",
                                                    321, "CD2DEffectProbe::Initialize"));
        EXPECT_TRUE(context.loads.empty());
        const std::vector<std::wstring> expected = {
            L"   *** D2D ERROR *** 0x80004005 occurred in D2DEffectProbe at line 321 in function "
            L"CD2DEffectProbe::Initialize\n"};
        EXPECT_EQ(expected, capture.Lines());
    }
    {
        // With the tag the shader loads, and nothing is reported.
        d2d::SetShaderTagFallbackEnabled(true);
        FakeEffectContext context;
        DebugCapture capture;
        EXPECT_EQ(S_OK, LoadPixelShaderFolderForm(&context, shader, L"D2DEffectAddSolidColor.cso", "D2DEffectProbe",
                                                  321, "CD2DEffectProbe::Initialize"));
        ASSERT_EQ(1u, context.loads.size());
        EXPECT_FALSE(context.loads[0].compute);
        EXPECT_TRUE(IsEqualGUID(shader, context.loads[0].id));
        std::vector<BYTE> tag;
        // The tag is looked up by the shader's file name without its extension, and the context
        // must have received exactly those bytes.
        ASSERT_TRUE(d2d::ReadShaderTag(L"D2DEffectAddSolidColor", tag));
        EXPECT_EQ(tag, context.loads[0].bytes);
        EXPECT_TRUE(capture.Lines().empty());
    }
    {
        // A refusing context is reported by the loader and again under the effect.
        FakeEffectContext context;
        // The fallback is still on from the block before. It has to be, or the loader would stop
        // before offering the shader and this refusal would never be seen.
        context.loadResult = E_OUTOFMEMORY;
        DebugCapture capture;
        EXPECT_EQ(E_OUTOFMEMORY, LoadPixelShaderFolderForm(&context, shader, L"D2DEffectAddSolidColor.cso",
                                                           "D2DEffectProbe", 321, "CD2DEffectProbe::Initialize"));
        const std::vector<std::wstring> lines = capture.Lines();
        ASSERT_EQ(2u, lines.size());
        // The loader's own line is matched by function name alone, so changes elsewhere in its
        // text don't break the test. The second line is built from the arguments and is compared
        // whole.
        EXPECT_NE(std::wstring::npos, lines[0].find(L"LoadPixelShaderFromCustomEffectsFolder"));
        EXPECT_EQ(L"   *** D2D ERROR *** 0x8007000E occurred in D2DEffectProbe at line 321 in function "
                  L"CD2DEffectProbe::Initialize\n",
                  lines[1]);
    }
}

// Relies on the tag fallback being on, the state that TearDown puts back after each test.
TEST_F(CustomEffectTest, PathFormReadsTheTagWhenTheFolderIsMissing)
{
    FakeEffectContext context;
    EXPECT_EQ(S_OK, LoadPixelShaderBesideExecutable(&context, CD2DEffectAddSolidColor::kShaderId,
                                                    L"D2DEffectAddSolidColor.cso"));
    ASSERT_EQ(1u, context.loads.size());
    std::vector<BYTE> tag;
    ASSERT_TRUE(d2d::ReadShaderTag(L"D2DEffectAddSolidColor", tag));
    EXPECT_EQ(tag, context.loads[0].bytes);
    // A refusal of the context is returned as it is.
    FakeEffectContext refusing;
    refusing.loadResult = E_INVALIDARG;
    // Captured to show that this form leaves reporting to its caller: the same kind of refusal
    // that gives two lines in the folder form gives none here.
    DebugCapture capture;
    EXPECT_EQ(E_INVALIDARG, LoadPixelShaderBesideExecutable(&refusing, CD2DEffectAddSolidColor::kShaderId,
                                                            L"D2DEffectAddSolidColor.cso"));
    EXPECT_TRUE(capture.Lines().empty());
    // A shader without file or tag is not offered to the context at all.
    FakeEffectContext untouched;
    // The fallback is on, but no tag exists under this name. The result is S_FALSE rather than an
    // error.
    EXPECT_EQ(S_FALSE, LoadPixelShaderBesideExecutable(&untouched, CD2DEffectAddSolidColor::kShaderId,
                                                       L"D2DEffectNoSuchShader.cso"));
    EXPECT_TRUE(untouched.loads.empty());
}

TEST(CustomEffectDescriptionTest, RegistrationTextHasItsFixedShape)
{
    // The property fields are name, type, display name, minimum, maximum and default. A null
    // pointer leaves its line out: A has no maximum, so its text goes from Min straight to
    // Default, and B keeps just its display name.
    const EffectDescriptionText text{L"Name", L"Author", L"Cat", L"Says what", {L"Source", L"Second"},
                                     {{L"A", L"float", L"Shown", L"0.0", nullptr, L"1.5"},
                                      {L"B", L"vector2", L"Other", nullptr, nullptr, nullptr}}};
    const std::wstring expected =
        L"<?xml version = '1.0'?>\n"
        L"<Effect>\n"
        L"    <!-- System Properties -->\n"
        L"    <Property name = 'DisplayName' type = 'string' value = 'Name'/>\n"
        L"    <Property name = 'Author' type = 'string' value = 'Author'/>\n"
        L"    <Property name = 'Category' type = 'string' value = 'Cat'/>\n"
        L"    <Property name = 'Description' type = 'string' value = 'Says what'/>\n"
        L"    <Inputs>\n"
        L"        <Input name = 'Source'/>\n"
        L"        <Input name = 'Second'/>\n"
        L"    </Inputs>\n"
        L"    <!-- Custom Properties go here -->\n"
        L"    <Property name = 'A' type = 'float'>\n"
        L"        <Property name = 'DisplayName' type = 'string' value = 'Shown'/>\n"
        L"        <Property name = 'Min' type = 'float' value = '0.0'/>\n"
        L"        <Property name = 'Default' type = 'float' value = '1.5'/>\n"
        L"    </Property>\n"
        L"    <Property name = 'B' type = 'vector2'>\n"
        L"        <Property name = 'DisplayName' type = 'string' value = 'Other'/>\n"
        L"    </Property>\n"
        L"</Effect>\n";
    // The whole text is compared at once, so indentation, quotes, line ends and the order of
    // elements all count.
    EXPECT_EQ(expected, BuildEffectDescription(text));
}

}  // namespace

namespace {

TEST(CustomEffectRegistrationTest, FailedRegistrationIsReportedOnlyWhenAsked)
{
    // No properties, which goes with the null binding list and the count of 0 in the calls below.
    const EffectDescriptionText text{L"Name", L"Author", L"Cat", L"Says what", {L"Source"}, {}};
    {
        DebugCapture capture;
        // The null factory is a sure way to make registration fail. This call gives no component
        // name, so the error is returned and nothing is written.
        EXPECT_EQ(E_POINTER, RegisterCustomEffect(nullptr, CLSID_D2DEffectAddSolidColor, text, nullptr, 0,
                                                  &CD2DEffectAddSolidColor::CreateEffect));
        EXPECT_TRUE(capture.Lines().empty());
    }
    DebugCapture capture;
    // The same failure with the caller's name, number and function added. The result stays
    // E_POINTER, and exactly one line reports it as 0x80004003.
    EXPECT_EQ(E_POINTER, RegisterCustomEffect(nullptr, CLSID_D2DEffectAddSolidColor, text, nullptr, 0,
                                              &CD2DEffectAddSolidColor::CreateEffect, "D2DEffectProbe", 77,
                                              "CD2DEffectProbe::Register"));
    const std::vector<std::wstring> expected = {
        L"   *** D2D ERROR *** 0x80004003 occurred in D2DEffectProbe at line 77 in function "
        L"CD2DEffectProbe::Register\n"};
    EXPECT_EQ(expected, capture.Lines());
}

}  // namespace

namespace {

// Transform nodes and a graph-only effect of the shared shapes, each noting its kernel
// registrations and its live objects.
struct ShapeCounts {
    // Raised by RegisterKernel, which nothing in the probe classes calls. A count of 1 after
    // construction shows that the shared base made the call.
    int kernels = 0;
    // Constructors raise it and destructors lower it, so 0 after the last Release proves that the
    // object was really destroyed.
    int alive = 0;
};
// One set for each shape, so their counts don't mix. They are globals because RegisterKernel is
// static, and each test resets the set it uses before creating anything.
ShapeCounts g_draw, g_compute, g_graph;

// The class passes itself to the base template, which is how the base can reach its static
// RegisterKernel. Counting and interface queries come from the base; what is written here is what
// the draw interface leaves open.
class ProbeDrawNode final : public CD2DTransformNode<ProbeDrawNode, ID2D1DrawTransform> {
public:
    static void RegisterKernel() { ++g_draw.kernels; }
    ProbeDrawNode() { ++g_draw.alive; }
    ~ProbeDrawNode() { --g_draw.alive; }
    IFACEMETHODIMP_(UINT32) GetInputCount() const override { return 1; }
    // The mapping methods answer S_OK without writing their outputs. That is enough because these
    // nodes are tested for lifetime and queries and are never put into a graph.
    IFACEMETHODIMP MapOutputRectToInputRects(const D2D1_RECT_L*, D2D1_RECT_L*, UINT32) const override { return S_OK; }
    IFACEMETHODIMP MapInputRectsToOutputRect(const D2D1_RECT_L*, const D2D1_RECT_L*, UINT32, D2D1_RECT_L*,
                                             D2D1_RECT_L*) override
    {
        return S_OK;
    }
    IFACEMETHODIMP MapInvalidRect(UINT32, D2D1_RECT_L, D2D1_RECT_L*) const override { return S_OK; }
    IFACEMETHODIMP SetDrawInfo(ID2D1DrawInfo*) override { return S_OK; }
};

// The compute twin of the draw probe. It shows that the same base works for another transform
// interface, with the two methods that the compute interface asks for in place of SetDrawInfo.
class ProbeComputeNode final : public CD2DTransformNode<ProbeComputeNode, ID2D1ComputeTransform> {
public:
    static void RegisterKernel() { ++g_compute.kernels; }
    ProbeComputeNode() { ++g_compute.alive; }
    ~ProbeComputeNode() { --g_compute.alive; }
    IFACEMETHODIMP_(UINT32) GetInputCount() const override { return 1; }
    IFACEMETHODIMP MapOutputRectToInputRects(const D2D1_RECT_L*, D2D1_RECT_L*, UINT32) const override { return S_OK; }
    IFACEMETHODIMP MapInputRectsToOutputRect(const D2D1_RECT_L*, const D2D1_RECT_L*, UINT32, D2D1_RECT_L*,
                                             D2D1_RECT_L*) override
    {
        return S_OK;
    }
    IFACEMETHODIMP MapInvalidRect(UINT32, D2D1_RECT_L, D2D1_RECT_L*) const override { return S_OK; }
    IFACEMETHODIMP SetComputeInfo(ID2D1ComputeInfo*) override { return S_OK; }
    IFACEMETHODIMP CalculateThreadgroups(const D2D1_RECT_L*, UINT32*, UINT32*, UINT32*) override { return S_OK; }
};

// {B38E0001-5EFC-4C2A-9A61-0C3B2D7E9F10}
constexpr CLSID kProbeGraphClsid = {0xb38e0001, 0x5efc, 0x4c2a, {0x9a, 0x61, 0x0c, 0x3b, 0x2d, 0x7e, 0x9f, 0x10}};

// A graph-only effect that passes its input through.
class ProbeGraphEffect final : public CD2DGraphEffect<ProbeGraphEffect> {
public:
    static void RegisterKernel() { ++g_graph.kernels; }
    static HRESULT Register(ID2D1Factory1* factory)
    {
        const EffectDescriptionText text{L"Probe", L"Tests", L"Test", L"Passes through", {L"Source"}, {}};
        // Null and 0 stand for an empty binding list, and the factory function is the CreateEffect
        // inherited from the base.
        return RegisterCustomEffect(factory, kProbeGraphClsid, text, nullptr, 0, &CreateEffect);
    }
    ProbeGraphEffect() { ++g_graph.alive; }
    ~ProbeGraphEffect() { --g_graph.alive; }
    IFACEMETHODIMP Initialize(ID2D1EffectContext*, ID2D1TransformGraph* graph) override
    {
        // Connects input 0 directly to the output, so the effect needs no transform node or shader
        // and keeps no reference to the context or the graph.
        return graph->SetPassthroughGraph(0);
    }
    IFACEMETHODIMP PrepareForRender(D2D1_CHANGE_TYPE) override { return S_OK; }
    IFACEMETHODIMP SetGraph(ID2D1TransformGraph*) override { return E_NOTIMPL; }
};

// Checks one node type from construction to destruction. The counts passed in must be the set that
// this Node type changes, and otherFace must be a transform interface it doesn't implement.
template <class Node>
void ExpectNodeShape(ShapeCounts& counts, REFIID face, REFIID otherFace)
{
    counts = ShapeCounts{};
    // Held by a bare pointer, because the test needs to see each count itself. A ComPtr would add
    // and release references between the checks.
    Node* node = new Node();
    EXPECT_EQ(1, counts.kernels);
    EXPECT_EQ(1, counts.alive);
    // The creator takes the first reference: a new node counts 0.
    EXPECT_EQ(1u, node->AddRef());
    for (REFIID iid : {__uuidof(IUnknown), __uuidof(ID2D1TransformNode), __uuidof(ID2D1Transform), face}) {
        void* out = reinterpret_cast<void*>(0x1234);
        ASSERT_EQ(S_OK, node->QueryInterface(iid, &out));
        // A node has a single chain of interfaces, so every accepted query returns the node's own
        // address, unlike the effects with their separate transform pointer. The query raises the
        // count to 2 and the Release brings it back to 1.
        EXPECT_EQ(static_cast<void*>(node), out);
        EXPECT_EQ(1u, static_cast<IUnknown*>(out)->Release());
    }
    for (REFIID iid : {otherFace, __uuidof(ID2D1EffectImpl)}) {
        void* out = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(E_NOINTERFACE, node->QueryInterface(iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    // The last Release destroys the node, so afterwards only the counter is looked at, not the
    // pointer.
    EXPECT_EQ(0u, node->Release());
    EXPECT_EQ(0, counts.alive);
}

// Each node type is tried with the other's interface as the one to refuse, so accepting any
// transform interface at all would fail.
TEST(CustomEffectShapesTest, TransformNodesStartUncountedAndAnswerTheirFaceOnly)
{
    ExpectNodeShape<ProbeDrawNode>(g_draw, __uuidof(ID2D1DrawTransform), __uuidof(ID2D1ComputeTransform));
    ExpectNodeShape<ProbeComputeNode>(g_compute, __uuidof(ID2D1ComputeTransform), __uuidof(ID2D1DrawTransform));
}

// First takes a bare effect through its whole life by hand, then registers the same class and
// draws with it through Direct2D.
TEST_F(CustomEffectTest, GraphOnlyEffectIsNoTransform)
{
    g_graph = ShapeCounts{};
    {
        IUnknown* raw = nullptr;
        ASSERT_EQ(S_OK, ProbeGraphEffect::CreateEffect(&raw));
        EXPECT_EQ(1, g_graph.kernels);
        // Unlike a transform node, an effect from CreateEffect already holds its creator's
        // reference, so the first AddRef answers 2.
        EXPECT_EQ(2u, raw->AddRef());
        EXPECT_EQ(1u, raw->Release());
        for (REFIID iid : {__uuidof(ID2D1DrawTransform), __uuidof(ID2D1Transform), __uuidof(ID2D1TransformNode)}) {
            void* out = reinterpret_cast<void*>(0x1234);
            EXPECT_EQ(E_NOINTERFACE, raw->QueryInterface(iid, &out));
            EXPECT_EQ(nullptr, out);
        }
        void* impl = nullptr;
        ASSERT_EQ(S_OK, raw->QueryInterface(__uuidof(ID2D1EffectImpl), &impl));
        // With no transform interface beside it, the effect interface sits at the same address
        // that creation returned.
        EXPECT_EQ(static_cast<void*>(raw), impl);
        // The first Release gives back the query's reference and the second the one from creation,
        // which destroys the effect. The raw pointer is not used after that.
        EXPECT_EQ(1u, raw->Release());
        EXPECT_EQ(0u, raw->Release());
        EXPECT_EQ(0, g_graph.alive);
    }
    // Registered and drawn on the layer it passes its input through.
    ASSERT_EQ(S_OK, ProbeGraphEffect::Register(layer.factory.Get()));
    ComPtr<ID2D1Effect> effect;
    ASSERT_EQ(S_OK, layer.dc->CreateEffect(kProbeGraphClsid, effect.GetAddressOf()));
    const std::vector<effecttest::Bgra> pixels = effecttest::Pattern8x8(7);
    ComPtr<ID2D1Bitmap1> source = Source(pixels, 8, 8);
    effect->SetInput(0, source.Get(), TRUE);
    // All 64 pixels of the 8 by 8 picture are compared with the source converted to red, green,
    // blue and alpha, so a swapped channel or a shifted pixel would fail.
    effecttest::ExpectPixels(Render(effect.Get(), 8, 8), 64, [&](size_t i) {
        const effecttest::Rgba in = effecttest::ToRgba(pixels[i]);
        return std::array<double, 4>{in.r, in.g, in.b, in.a};
    });
    // Dropping the last client reference must destroy the implementation as well. A live count
    // above 0 here would mean that a reference was kept from creation or from the draw.
    effect.Reset();
    EXPECT_EQ(0, g_graph.alive);
}

}  // namespace
