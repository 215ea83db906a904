#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

#include <new>
#include <utility>

#include "imaging/filters/gpu/Direct2DContextWrapper.h"

using Microsoft::WRL::ComPtr;

namespace adjustmenteffect {

bool TakeDevices(const std::shared_ptr<CDirect2DContextWrapper>& wrapper, Devices& devices)
{
    if (wrapper == nullptr)
        return false;
    wrapper->GetDeviceContext(devices.context);
    wrapper->GetFactory(devices.factory);
    return devices.context != nullptr && devices.factory != nullptr;
}

HRESULT CreateEffect(const Devices& devices, REFCLSID clsid, ComPtr<ID2D1Effect>& effect)
{
    effect.Reset();
    const HRESULT hr = devices.context->CreateEffect(clsid, effect.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && effect == nullptr)
        return E_POINTER;
    if (FAILED(hr))
        effect.Reset();
    return hr;
}

HRESULT SetRawBytes(ID2D1Effect* effect, UINT32 index, const void* data, UINT32 size)
{
    return effect->SetValue(index, D2D1_PROPERTY_TYPE_UNKNOWN, static_cast<const BYTE*>(data), size);
}

D2D1_VECTOR_2F ScaledImageSize(const AdjustmentRenderScale& renderScale)
{
    return D2D1_VECTOR_2F{static_cast<float>(renderScale.width) * renderScale.scale,
                          static_cast<float>(renderScale.height) * renderScale.scale};
}

std::shared_ptr<CAdjustmentLayerEffectChain> ChainOf(std::shared_ptr<CAdjustmentLayerEffect> entry)
{
    try {
        auto chain = std::make_shared<CAdjustmentLayerEffectChain>();
        chain->m_vecEffects.push_back(std::move(entry));
        return chain;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<CAdjustmentLayerEffectChain> ChainOf(ComPtr<ID2D1Effect> effect)
{
    try {
        auto entry = std::make_shared<CAdjustmentLayerEffect>();
        entry->m_pEffect = std::move(effect);
        entry->m_nInputIndex = 0;
        return ChainOf(std::move(entry));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<CAdjustmentLayerEffectChain> EmptyChain()
{
    try {
        return std::make_shared<CAdjustmentLayerEffectChain>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ComPtr<ID2D1Effect> RegisterAndCreate(const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                      HRESULT (*registration)(ID2D1Factory1*), REFCLSID clsid)
{
    Devices devices;
    if (!TakeDevices(wrapper, devices) || registration(devices.factory.Get()) != S_OK)
        return nullptr;
    ComPtr<ID2D1Effect> effect;
    CreateEffect(devices, clsid, effect);
    return effect;
}

ComPtr<ID2D1Effect> CreateBuiltIn(const std::shared_ptr<CDirect2DContextWrapper>& wrapper, REFCLSID clsid)
{
    Devices devices;
    if (!TakeDevices(wrapper, devices))
        return nullptr;
    ComPtr<ID2D1Effect> effect;
    CreateEffect(devices, clsid, effect);
    return effect;
}

std::shared_ptr<CAdjustmentLayerEffectChain> FloatEffectChain(const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                                              HRESULT (*registration)(ID2D1Factory1*), REFCLSID clsid,
                                                              std::initializer_list<FloatValue> values)
{
    ComPtr<ID2D1Effect> effect =
        registration != nullptr ? RegisterAndCreate(wrapper, registration, clsid) : CreateBuiltIn(wrapper, clsid);
    if (effect == nullptr)
        return nullptr;
    for (const FloatValue& v : values)
        SetRaw(effect.Get(), v.index, v.value);
    return ChainOf(std::move(effect));
}

}  // namespace adjustmenteffect
