// ID2D1EffectContext of one effect: nested effects, transform nodes made from effects, border
// transforms, shader loading through the kernel registry, resource textures and the device's
// feature level. Blend, offset and bounds-adjustment transforms, vertex buffers and colour
// contexts answer E_NOTIMPL.
#pragma once

#include "platform/d2d/ComBase.h"
#include "platform/d2d/DeviceState.h"

#include <memory>

namespace d2d {

class EffectContext final : public ID2D1EffectContext {
  D2D_LAYER_REFCOUNT
 public:
  EffectContext(ID2D1DeviceContext* deviceContext, std::shared_ptr<DeviceState> state)
      : deviceContext_(deviceContext), state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  void STDMETHODCALLTYPE GetDpi(FLOAT* dpiX, FLOAT* dpiY) const override;
  HRESULT STDMETHODCALLTYPE CreateEffect(REFCLSID effectId, ID2D1Effect** effect) override;
  HRESULT STDMETHODCALLTYPE GetMaximumSupportedFeatureLevel(const D3D_FEATURE_LEVEL* featureLevels,
                                                            UINT32 featureLevelsCount,
                                                            D3D_FEATURE_LEVEL* maximumSupportedFeatureLevel) const override;
  HRESULT STDMETHODCALLTYPE CreateTransformNodeFromEffect(ID2D1Effect* effect,
                                                          ID2D1TransformNode** transformNode) override;
  HRESULT STDMETHODCALLTYPE CreateBlendTransform(UINT32, const D2D1_BLEND_DESCRIPTION*, ID2D1BlendTransform**) override;
  HRESULT STDMETHODCALLTYPE CreateBorderTransform(D2D1_EXTEND_MODE extendModeX, D2D1_EXTEND_MODE extendModeY,
                                                  ID2D1BorderTransform** transform) override;
  HRESULT STDMETHODCALLTYPE CreateOffsetTransform(D2D1_POINT_2L, ID2D1OffsetTransform**) override;
  HRESULT STDMETHODCALLTYPE CreateBoundsAdjustmentTransform(const D2D1_RECT_L*, ID2D1BoundsAdjustmentTransform**) override;
  HRESULT STDMETHODCALLTYPE LoadPixelShader(REFGUID shaderId, const BYTE* shaderBuffer, UINT32 shaderBufferCount) override;
  HRESULT STDMETHODCALLTYPE LoadVertexShader(REFGUID, const BYTE*, UINT32) override;
  HRESULT STDMETHODCALLTYPE LoadComputeShader(REFGUID resourceId, const BYTE* shaderBuffer,
                                              UINT32 shaderBufferCount) override;
  BOOL STDMETHODCALLTYPE IsShaderLoaded(REFGUID shaderId) override;
  HRESULT STDMETHODCALLTYPE CreateResourceTexture(const GUID* resourceId,
                                                  const D2D1_RESOURCE_TEXTURE_PROPERTIES* resourceTextureProperties,
                                                  const BYTE* data, const UINT32* strides, UINT32 dataSize,
                                                  ID2D1ResourceTexture** resourceTexture) override;
  HRESULT STDMETHODCALLTYPE FindResourceTexture(const GUID* resourceId, ID2D1ResourceTexture** resourceTexture) override;
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(const D2D1_VERTEX_BUFFER_PROPERTIES*, const GUID*,
                                               const D2D1_CUSTOM_VERTEX_BUFFER_PROPERTIES*,
                                               ID2D1VertexBuffer**) override;
  HRESULT STDMETHODCALLTYPE FindVertexBuffer(const GUID*, ID2D1VertexBuffer**) override;
  HRESULT STDMETHODCALLTYPE CreateColorContext(D2D1_COLOR_SPACE, const BYTE*, UINT32, ID2D1ColorContext**) override;
  HRESULT STDMETHODCALLTYPE CreateColorContextFromFilename(PCWSTR, ID2D1ColorContext**) override;
  HRESULT STDMETHODCALLTYPE CreateColorContextFromWicColorContext(IWICColorContext*, ID2D1ColorContext**) override;
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D2D1_FEATURE feature, void* featureSupportData,
                                                UINT32 featureSupportDataSize) const override;
  BOOL STDMETHODCALLTYPE IsBufferPrecisionSupported(D2D1_BUFFER_PRECISION bufferPrecision) const override;

 private:
  HRESULT LoadShader(bool compute, REFGUID shaderId, const BYTE* buffer, UINT32 count);
  ComPtr<ID2D1DeviceContext> deviceContext_;
  std::shared_ptr<DeviceState> state_;
};

}  // namespace d2d
