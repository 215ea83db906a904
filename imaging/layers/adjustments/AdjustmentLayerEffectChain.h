// The Direct2D effects an adjustment layer renders through, as the kinds' GetAdjustmentEffect
// builds them, and the steps those builders share.
//
// A chain lists its effects in the order the image passes through them; the output of the last
// is the layer's result. The renderer connects the image beneath the layer to the input named by
// every entry whose input index is 0 or more; entries with -1 are left as their kind wired them.
// Chains and entries are made with std::make_shared; the chain owns its entries, each entry its
// effect, and no effect is shared between chains.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "imaging/layers/adjustments/AdjustmentLayerSettings.h"

struct CAdjustmentLayerEffect {
    Microsoft::WRL::ComPtr<ID2D1Effect> m_pEffect;
    int32_t m_nInputIndex = -1;  // the input that receives the image beneath; -1: none
};

// The ColorLUT kind's entry: it also keeps the lookup-table bitmap of the effect's second input
// alive. Destroying it releases the bitmap, then the effect.
struct CColorLUTAdjustmentLayerEffect : CAdjustmentLayerEffect {
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> m_pLookupBitmap;
};

class CAdjustmentLayerEffectChain {
public:
    std::vector<std::shared_ptr<CAdjustmentLayerEffect>> m_vecEffects;
};

namespace adjustmenteffect {

// The device context and the factory of a context wrapper, each a new reference.
struct Devices {
    Microsoft::WRL::ComPtr<ID2D1DeviceContext> context;
    Microsoft::WRL::ComPtr<ID2D1Factory1> factory;
};

// False when there is no wrapper or it holds no device context or no factory.
bool TakeDevices(const std::shared_ptr<CDirect2DContextWrapper>& wrapper, Devices& devices);

// CreateEffect on the device context; a success that hands out no effect counts as E_POINTER.
HRESULT CreateEffect(const Devices& devices, REFCLSID clsid, Microsoft::WRL::ComPtr<ID2D1Effect>& effect);

// Sets a property by index with the value's bytes and the unknown property type, so that the
// effect takes the raw bytes; returns SetValue's result.
template <class T>
HRESULT SetRaw(ID2D1Effect* effect, UINT32 index, const T& value)
{
    return effect->SetValue(index, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
HRESULT SetRawBytes(ID2D1Effect* effect, UINT32 index, const void* data, UINT32 size);

// (width x scale, height x scale) of the render scale, each converted to a float first.
D2D1_VECTOR_2F ScaledImageSize(const AdjustmentRenderScale& renderScale);

// A chain holding one entry for the effect with input index 0; empty when it cannot be made.
std::shared_ptr<CAdjustmentLayerEffectChain> ChainOf(Microsoft::WRL::ComPtr<ID2D1Effect> effect);
// A chain holding the given entry (its input index as it stands); empty when it cannot be made.
std::shared_ptr<CAdjustmentLayerEffectChain> ChainOf(std::shared_ptr<CAdjustmentLayerEffect> entry);
// A chain with no entries; empty when it cannot be made.
std::shared_ptr<CAdjustmentLayerEffectChain> EmptyChain();

// The common road of a kind with one custom effect: the devices, registration (anything but S_OK
// ends it), then CreateEffect. Null on any failure, which it does not report.
Microsoft::WRL::ComPtr<ID2D1Effect> RegisterAndCreate(const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                                      HRESULT (*registration)(ID2D1Factory1*), REFCLSID clsid);
// The same for a built-in effect: nothing to register.
Microsoft::WRL::ComPtr<ID2D1Effect> CreateBuiltIn(const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                                  REFCLSID clsid);

// One float property value: its index and the value.
struct FloatValue {
    UINT32 index;
    float value;
};
// The whole road of a kind whose effect takes float properties only: RegisterAndCreate (or
// CreateBuiltIn without a registration), the values set in the order given, the one-effect
// chain. Empty on any failure, which it does not report.
std::shared_ptr<CAdjustmentLayerEffectChain> FloatEffectChain(const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                                              HRESULT (*registration)(ID2D1Factory1*), REFCLSID clsid,
                                                              std::initializer_list<FloatValue> values);

}  // namespace adjustmenteffect
