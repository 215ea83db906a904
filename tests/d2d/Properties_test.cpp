// Effect properties through the bindings: constructor values stand (no description default is
// pushed), the bindings' own errors come back unchanged, typed and untyped access, interfaces
// and reference counts of an effect and its image.
#include "d2d/support/LayerFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace d2dtest;

namespace {

// Gives each test a new layer and a new probe effect, whose property 0 is a float named Value that
// starts at 0.25.
class PropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeLayer(layer_, error)) << error;
    // Next() is static, so a behaviour set by another test is not tied to that test's fixture; a
    // default one has to be in place before CreateEffect makes the effect.
    ProbeEffect::Next() = ProbeBehaviour{};
    ASSERT_EQ(S_OK, ProbeEffect::Register(layer_.factory.Get(), ProbeClsid(30), 1));
    ASSERT_EQ(S_OK, layer_.dc->CreateEffect(ProbeClsid(30), effect_.GetAddressOf()));
  }
  // Starts from -1, which no test here stores, so a failed read cannot pass for a value. The check
  // is an EXPECT because a fatal ASSERT needs a function returning void.
  float Read() {
    float v = -1;
    EXPECT_EQ(S_OK, effect_->GetValue(0, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<BYTE*>(&v), 4));
    return v;
  }
  Layer layer_;
  // Declared after layer_, so it is released first, while the layer still exists.
  ComPtr<ID2D1Effect> effect_;
};

TEST_F(PropertiesTest, ConstructorValueStandsAgainstTheDescriptionDefault) {
  EXPECT_EQ(0.25f, Read());
  ComPtr<ID2D1Properties> sub;
  // The description's default is read through the sub-properties of property 0; 0.75 there against
  // 0.25 on the effect shows that creation kept the constructor's value.
  ASSERT_EQ(S_OK, effect_->GetSubProperties(0, sub.GetAddressOf()));
  float def = 0;
  ASSERT_EQ(S_OK, sub->GetValue(D2D1_SUBPROPERTY_DEFAULT, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<BYTE*>(&def), 4));
  EXPECT_EQ(0.75f, def);
}

TEST_F(PropertiesTest, WrongSizeReturnsTheBindingsErrorAndKeepsTheValue) {
  double wide = 0.5;
  // UNKNOWN names no type to check, so the 8 bytes of a double get as far as the binding of a
  // 4-byte float, and the error is the binding's own.
  EXPECT_EQ(E_INVALIDARG, effect_->SetValue(0, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&wide), 8));
  EXPECT_EQ(0.25f, Read());
  float v = 0.5f;
  EXPECT_EQ(S_OK, effect_->SetValue(0, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<const BYTE*>(&v), 4));
  EXPECT_EQ(0.5f, Read());
  // A typed call with the wrong type never reaches the binding.
  UINT32 u = 1;
  EXPECT_EQ(E_INVALIDARG, effect_->SetValue(0, D2D1_PROPERTY_TYPE_UINT32, reinterpret_cast<const BYTE*>(&u), 4));
  EXPECT_EQ(0.5f, Read());
}

TEST_F(PropertiesTest, ShortGetterBufferReturnsInsufficientBufferAndWritesNothing) {
  BYTE buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // 0x8007007A is the HRESULT form of ERROR_INSUFFICIENT_BUFFER. Three bytes are one short of the
  // float, and the 0xAA filling would show even a partial write.
  EXPECT_EQ(HRESULT(0x8007007A), effect_->GetValue(0, D2D1_PROPERTY_TYPE_UNKNOWN, buffer, 3));
  for (BYTE b : buffer) EXPECT_EQ(0xAA, b);
  EXPECT_EQ(4u, effect_->GetValueSize(0));
}

TEST_F(PropertiesTest, ByNameAndRawBytes) {
  const float v = 0.125f;
  EXPECT_EQ(S_OK, effect_->SetValueByName(L"Value", D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&v), 4));
  BYTE raw[4];
  ASSERT_EQ(S_OK, effect_->GetValueByName(L"Value", D2D1_PROPERTY_TYPE_UNKNOWN, raw, 4));
  EXPECT_EQ(0, std::memcmp(raw, &v, 4));
  EXPECT_EQ(D2DERR_INVALID_PROPERTY, effect_->SetValueByName(L"Nope", D2D1_PROPERTY_TYPE_UNKNOWN, raw, 4));
  EXPECT_EQ(D2DERR_INVALID_PROPERTY, effect_->GetValue(5, D2D1_PROPERTY_TYPE_UNKNOWN, raw, 4));
}

TEST_F(PropertiesTest, SystemPropertiesCachedAndPrecisionAreWritableOthersAreNot) {
  UINT32 precision = D2D1_BUFFER_PRECISION_32BPC_FLOAT;
  EXPECT_EQ(S_OK, effect_->SetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM,
                                    reinterpret_cast<const BYTE*>(&precision), 4));
  UINT32 back = 0;
  EXPECT_EQ(S_OK, effect_->GetValue(D2D1_PROPERTY_PRECISION, D2D1_PROPERTY_TYPE_ENUM, reinterpret_cast<BYTE*>(&back), 4));
  EXPECT_EQ(precision, back);
  BOOL cached = TRUE;
  EXPECT_EQ(S_OK, effect_->SetValue(D2D1_PROPERTY_CACHED, D2D1_PROPERTY_TYPE_BOOL, reinterpret_cast<const BYTE*>(&cached), 4));
  UINT32 count = 5;
  EXPECT_EQ(E_INVALIDARG, effect_->SetValue(D2D1_PROPERTY_MIN_INPUTS, D2D1_PROPERTY_TYPE_UINT32,
                                            reinterpret_cast<const BYTE*>(&count), 4));
  wchar_t shortName[3];
  // The size is in bytes, not characters: three wide characters, terminator included, are too few
  // for the display name.
  EXPECT_EQ(HRESULT(0x8007007A), effect_->GetValue(D2D1_PROPERTY_DISPLAYNAME, D2D1_PROPERTY_TYPE_STRING,
                                                   reinterpret_cast<BYTE*>(shortName), sizeof shortName));
}

TEST_F(PropertiesTest, EffectAndImageInterfacesCountTogether) {
  ComPtr<ID2D1Properties> properties;
  ASSERT_EQ(S_OK, effect_.As(&properties));
  ComPtr<ID2D1Image> image;
  effect_->GetOutput(image.GetAddressOf());
  ASSERT_NE(nullptr, image.Get());
  ComPtr<ID2D1Image> again;
  effect_->GetOutput(again.GetAddressOf());
  EXPECT_EQ(image.Get(), again.Get());
  ComPtr<ID2D1Effect> notAnEffect;
  EXPECT_EQ(E_NOINTERFACE, image.As(&notAnEffect));
  // The image keeps the effect alive.
  ID2D1Effect* raw = effect_.Get();
  // Release returns the count that is left, so an AddRef and Release pair reads it without
  // changing it. Dropping one image pointer then lowers the effect's count by one, because both
  // share a single count.
  raw->AddRef();
  ULONG before = raw->Release();
  again.Reset();
  raw->AddRef();
  EXPECT_EQ(before - 1, raw->Release());
  effect_.Reset();
  // From here the image pointer is the only reference the test itself holds, so GetFactory has a
  // live object to work on only if that reference counts for the effect too.
  properties.Reset();
  ComPtr<ID2D1Factory> factory;
  image->GetFactory(factory.GetAddressOf());
  EXPECT_NE(nullptr, factory.Get());
}

TEST_F(PropertiesTest, InputCountFollowsTheDescriptionRange) {
  EXPECT_EQ(1u, effect_->GetInputCount());
  EXPECT_EQ(E_INVALIDARG, effect_->SetInputCount(2));
  EXPECT_EQ(S_OK, effect_->SetInputCount(1));
  ComPtr<ID2D1Image> none;
  // GetInput returns no HRESULT; an input that was never set shows as a null pointer.
  effect_->GetInput(0, none.GetAddressOf());
  EXPECT_EQ(nullptr, none.Get());
}

}  // namespace
