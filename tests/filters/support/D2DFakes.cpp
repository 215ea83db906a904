#include "D2DFakes.h"

#include <algorithm>
#include <cstring>

namespace {

std::vector<float> Floats(const BYTE* data, UINT32 bytes)
{
    std::vector<float> values(bytes / sizeof(float));
    if (data != nullptr && !values.empty())
        std::memcpy(values.data(), data, values.size() * sizeof(float));
    return values;
}

}  // namespace

HRESULT FakeResourceTexture::Update(const UINT32* minimumExtents, const UINT32* maximumExtents, const UINT32* strides,
                                    UINT32 dimensions, const BYTE* data, UINT32 dataCount)
{
    UpdateCall call;
    call.minimum.assign(minimumExtents, minimumExtents + dimensions);
    call.maximum.assign(maximumExtents, maximumExtents + dimensions);
    call.strides.assign(strides, strides + (dimensions > 0 ? dimensions - 1 : 0));
    call.dimensions = dimensions;
    call.data = Floats(data, dataCount);
    call.dataCount = dataCount;
    updates.push_back(std::move(call));
    return updateResult;
}

void FakeEffectContext::GetDpi(FLOAT* dpiX, FLOAT* dpiY) const
{
    *dpiX = 96.0f;
    *dpiY = 96.0f;
}

HRESULT FakeEffectContext::LoadPixelShader(REFGUID shaderId, const BYTE* buffer, UINT32 count)
{
    loads.push_back({false, shaderId, std::vector<BYTE>(buffer, buffer + count)});
    return loadResult;
}

HRESULT FakeEffectContext::LoadComputeShader(REFGUID shaderId, const BYTE* buffer, UINT32 count)
{
    loads.push_back({true, shaderId, std::vector<BYTE>(buffer, buffer + count)});
    return loadResult;
}

HRESULT FakeEffectContext::CreateResourceTexture(const GUID* resourceId,
                                                 const D2D1_RESOURCE_TEXTURE_PROPERTIES* properties, const BYTE* data,
                                                 const UINT32* strides, UINT32 dataSize,
                                                 ID2D1ResourceTexture** texture)
{
    TextureCreation creation;
    creation.withId = resourceId != nullptr;
    creation.dimensions = properties->dimensions;
    creation.extents.assign(properties->extents, properties->extents + properties->dimensions);
    creation.precision = properties->bufferPrecision;
    creation.channels = properties->channelDepth;
    creation.filter = properties->filter;
    creation.extendModes.assign(properties->extendModes, properties->extendModes + properties->dimensions);
    creation.strides.assign(strides, strides + (properties->dimensions > 0 ? properties->dimensions - 1 : 0));
    creation.dataSize = dataSize;
    creation.data = Floats(data, dataSize);
    creations.push_back(std::move(creation));
    *texture = nullptr;
    if (FAILED(createResult))
        return createResult;
    lastTexture = new FakeResourceTexture();
    *texture = lastTexture;
    return S_OK;
}

// Both description records start with the same fields.
template <class Description>
HRESULT FillDescription(Description* desc, const std::wstring& text, uint64_t memory, bool fails)
{
    if (fails)
        return E_FAIL;
    *desc = Description{};
    const size_t chars = std::min<size_t>(text.size(), 127);
    std::memcpy(desc->Description, text.c_str(), chars * sizeof(wchar_t));
    desc->DedicatedVideoMemory = static_cast<SIZE_T>(memory);
    return S_OK;
}

HRESULT FakeAdapter::GetDesc(DXGI_ADAPTER_DESC* desc)
{
    return FillDescription(desc, m_description, m_memory, m_fails);
}

HRESULT FakeAdapter::GetDesc1(DXGI_ADAPTER_DESC1* desc)
{
    return FillDescription(desc, m_description, m_memory, m_fails);
}
