// Shared pieces of the layer tests that draw: a context wrapper over a Direct2D layer, the
// recorder's lines of the effects a call makes, property bytes written as the recorder writes
// them, and the parts of the library's error line.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "d2d/support/LayerFixture.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "platform/d2d/Recorder.h"

namespace layertest {

using Microsoft::WRL::ComPtr;

// The class ids of Direct2D's built-in effects as the recorder writes them.
namespace builtin {
inline constexpr const char* kAffine = "{6AA97485-6354-4CFC-908C-E4A74F62C96C}";
inline constexpr const char* kBlend = "{81C5B77B-13F8-4CDD-AD20-C890547AC65D}";
inline constexpr const char* kBrightness = "{8CEA8D1E-77B0-4986-B3B9-2F0C0EAE7887}";
inline constexpr const char* kComposite = "{48FC9F51-F6AC-48F1-8B58-3B28AC46F76D}";
inline constexpr const char* kConvolve = "{407F8C08-5533-4331-A341-23CC3877843E}";
inline constexpr const char* kDirectionalBlur = "{174319A6-58E9-49B2-BB63-CAF2C811A3DB}";
inline constexpr const char* kDiscreteTransfer = "{90866FCD-488E-454B-AF06-E5041B66C36C}";
inline constexpr const char* kGaussianBlur = "{1FEB6D69-2FE6-4AC9-8C58-1D7F93E7A6A5}";
inline constexpr const char* kMorphology = "{EAE6C40D-626A-4C2D-BFCB-391001ABE202}";
inline constexpr const char* kSaturation = "{5CB2D9CF-327D-459F-A0CE-40C0B2086BF7}";
inline constexpr const char* kScale = "{9DAF9369-3846-4D0E-A44E-0C607934A5D7}";
inline constexpr const char* kShadow = "{C67EA361-1863-4E69-89DB-695D3E9A5B6B}";
inline constexpr const char* kTableTransfer = "{5BF818C3-5E43-48CB-B631-868396D6A1D4}";
}  // namespace builtin

// The bytes of a value in memory order as lower-case hex, as the recorder writes property data.
std::string Hex(const void* data, size_t size);
template <class T>
std::string HexOf(const T& value)
{
    return Hex(&value, sizeof value);
}
std::string HexOfFloats(std::initializer_list<float> values);
std::string HexOfFloats(const std::vector<float>& values);

// What the recorder saw of one effect: the class id it was created with, its SetValue calls
// (index and bytes, in order) and the inputs set on it (index and the recorder's name of the
// image, in order).
struct EffectRecord {
    std::string clsid;
    std::vector<std::pair<UINT32, std::string>> values;
    std::vector<std::pair<UINT32, std::string>> inputs;
};

// The parts of "   *** D2D ERROR *** 0x<hr> occurred in <file> at line <n> in function <f>\n".
struct ErrorLine {
    HRESULT hr;
    std::wstring file;
    int line;
    std::wstring function;
};
bool ParseErrorLine(const std::wstring& text, ErrorLine& out);

class LayerD2DTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    d2d::Recorder& Recorder();
    // Records while run() makes effects; then the records of the listed effects (got by
    // effects() while the recorder still knows the objects), in that order.
    std::vector<EffectRecord> RecordEffects(const std::function<void()>& run,
                                            const std::function<std::vector<ID2D1Effect*>()>& effects);
    // Every line run() leaves in the recorder's transcript that starts with one of the prefixes.
    std::vector<std::string> RecordLines(const std::function<void()>& run, const std::vector<std::string>& prefixes);
    // The graph run() builds: its CreateEffect, SetInput and SetValue lines, Clear, and DrawImage
    // with the drawn image only; every object renamed "<kind>#<n>" with n counted from 1 in the
    // order of first appearance among these lines.
    std::vector<std::string> RecordGraph(const std::function<void()>& run);

    d2dtest::Layer layer;
    std::shared_ptr<CDirect2DContextWrapper> wrapper;
};

}  // namespace layertest
