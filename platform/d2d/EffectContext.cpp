#include "platform/d2d/EffectContext.h"

#include "platform/d2d/Effect.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/ResourceTexture.h"
#include "platform/d2d/TransformGraph.h"

namespace d2d {
namespace {

std::string LevelText(D3D_FEATURE_LEVEL level) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%04X", unsigned(level));
  return s;
}

}  // namespace

HRESULT STDMETHODCALLTYPE EffectContext::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1EffectContext)) {
    *out = static_cast<ID2D1EffectContext*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void STDMETHODCALLTYPE EffectContext::GetDpi(FLOAT* dpiX, FLOAT* dpiY) const {
  if (dpiX) *dpiX = 96.0f;
  if (dpiY) *dpiY = 96.0f;
}

HRESULT STDMETHODCALLTYPE EffectContext::CreateEffect(REFCLSID effectId, ID2D1Effect** effect) {
  return ComGuard([&]() -> HRESULT {
    return deviceContext_->CreateEffect(effectId, effect);
  });
}

HRESULT STDMETHODCALLTYPE EffectContext::GetMaximumSupportedFeatureLevel(const D3D_FEATURE_LEVEL* levels, UINT32 count,
                                                                         D3D_FEATURE_LEVEL* maximum) const {
  HRESULT hr = S_OK;
  std::string asked;
  if (!levels || !count || !maximum) {
    hr = E_INVALIDARG;
  } else {
    bool found = false;
    D3D_FEATURE_LEVEL best = D3D_FEATURE_LEVEL(0);
    for (UINT32 i = 0; i < count; ++i) {
      asked += (i ? "," : "") + LevelText(levels[i]);
      if (levels[i] <= state_->featureLevel && (!found || levels[i] > best)) {
        best = levels[i];
        found = true;
      }
    }
    if (found)
      *maximum = best;
    else
      hr = D2DERR_INSUFFICIENT_DEVICE_CAPABILITIES;
  }
  if (state_->recorder.Active())
    state_->recorder.Log("GetMaximumSupportedFeatureLevel " + asked +
                             (SUCCEEDED(hr) ? " = " + LevelText(*maximum) : std::string()),
                         hr);
  return hr;
}

HRESULT STDMETHODCALLTYPE EffectContext::CreateTransformNodeFromEffect(ID2D1Effect* effect,
                                                                       ID2D1TransformNode** transformNode) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    ComPtr<Effect> inner = LayerCast<Effect>(effect);
    ComPtr<EffectNode> node;
    if (!transformNode) {
      hr = E_POINTER;
    } else if (!inner) {
      *transformNode = nullptr;
      hr = E_INVALIDARG;
    } else {
      node = Adopt(new (std::nothrow) EffectNode(inner));
      hr = node ? Hand<ID2D1TransformNode>(ComPtr<ID2D1TransformNode>(node.Get()), transformNode) : E_OUTOFMEMORY;
    }
    if (state_->recorder.Active())
      state_->recorder.Log("CreateTransformNodeFromEffect " + state_->recorder.Name("effect", inner.Get()) + " " +
                               state_->recorder.Name("node", static_cast<ID2D1TransformNode*>(node.Get())),
                           hr);
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE EffectContext::CreateBlendTransform(UINT32, const D2D1_BLEND_DESCRIPTION*,
                                                              ID2D1BlendTransform** transform) {
  return ComGuard([&]() -> HRESULT {
    if (transform) *transform = nullptr;
    return E_NOTIMPL;
  });
}

HRESULT STDMETHODCALLTYPE EffectContext::CreateBorderTransform(D2D1_EXTEND_MODE x, D2D1_EXTEND_MODE y,
                                                               ID2D1BorderTransform** transform) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    ComPtr<BorderTransform> border;
    auto valid = [](D2D1_EXTEND_MODE m) { return m == D2D1_EXTEND_MODE_CLAMP || m == D2D1_EXTEND_MODE_WRAP || m == D2D1_EXTEND_MODE_MIRROR; };
    if (!transform) {
      hr = E_POINTER;
    } else if (!valid(x) || !valid(y)) {
      *transform = nullptr;
      hr = E_INVALIDARG;
    } else {
      border = Adopt(new (std::nothrow) BorderTransform(x, y));
      hr = border ? Hand<ID2D1BorderTransform>(ComPtr<ID2D1BorderTransform>(border.Get()), transform) : E_OUTOFMEMORY;
    }
    if (state_->recorder.Active())
      state_->recorder.Log("CreateBorderTransform " +
                               state_->recorder.Name("node", static_cast<ID2D1TransformNode*>(border.Get())) +
                               " x=" + std::to_string(x) + " y=" + std::to_string(y),
                           hr);
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE EffectContext::CreateOffsetTransform(D2D1_POINT_2L, ID2D1OffsetTransform** transform) {
  return ComGuard([&]() -> HRESULT {
    if (transform) *transform = nullptr;
    return E_NOTIMPL;
  });
}

HRESULT STDMETHODCALLTYPE EffectContext::CreateBoundsAdjustmentTransform(const D2D1_RECT_L*,
                                                                         ID2D1BoundsAdjustmentTransform** transform) {
  return ComGuard([&]() -> HRESULT {
    if (transform) *transform = nullptr;
    return E_NOTIMPL;
  });
}

HRESULT EffectContext::LoadShader(bool compute, REFGUID shaderId, const BYTE* buffer, UINT32 count) {
  HRESULT hr = S_OK;
  if (!buffer || !count)
    hr = E_INVALIDARG;
  else if (!KernelRegistry::Find(shaderId, compute ? KernelKind::Compute : KernelKind::Pixel))
    hr = D2DERR_SHADER_COMPILE_FAILED;  // no CPU kernel stands behind this shader
  else if (compute && state_->featureLevel < D3D_FEATURE_LEVEL_11_0)
    hr = D2DERR_INSUFFICIENT_DEVICE_CAPABILITIES;
  if (SUCCEEDED(hr)) {
    std::lock_guard<std::mutex> guard(state_->lock);
    (compute ? state_->computeShaders : state_->pixelShaders).insert(shaderId);
  }
  if (state_->recorder.Active())
    state_->recorder.Log(std::string(compute ? "LoadComputeShader " : "LoadPixelShader ") + Recorder::Guid(shaderId) +
                             " size=" + std::to_string(count),
                         hr);
  return hr;
}

HRESULT STDMETHODCALLTYPE EffectContext::LoadPixelShader(REFGUID shaderId, const BYTE* buffer, UINT32 count) {
  return ComGuard([&]() -> HRESULT {
    return LoadShader(false, shaderId, buffer, count);
  });
}

HRESULT STDMETHODCALLTYPE EffectContext::LoadVertexShader(REFGUID, const BYTE*, UINT32) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE EffectContext::LoadComputeShader(REFGUID shaderId, const BYTE* buffer, UINT32 count) {
  return ComGuard([&]() -> HRESULT {
    return LoadShader(true, shaderId, buffer, count);
  });
}

BOOL STDMETHODCALLTYPE EffectContext::IsShaderLoaded(REFGUID shaderId) {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->pixelShaders.count(shaderId) || state_->computeShaders.count(shaderId);
}

HRESULT STDMETHODCALLTYPE EffectContext::CreateResourceTexture(const GUID* resourceId,
                                                               const D2D1_RESOURCE_TEXTURE_PROPERTIES* properties,
                                                               const BYTE* data, const UINT32* strides,
                                                               UINT32 dataSize, ID2D1ResourceTexture** out) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    ComPtr<ResourceTexture> texture;
    if (!out || !properties) {
      hr = E_INVALIDARG;
    } else {
      *out = nullptr;
      hr = ResourceTexture::Create(*properties, data, strides, dataSize, state_, texture);
      if (SUCCEEDED(hr)) {
        if (resourceId) {
          std::lock_guard<std::mutex> guard(state_->lock);
          state_->textures[*resourceId] = texture.Get();
        }
        *out = texture.Detach();
      }
    }
    if (state_->recorder.Active()) {
      Recorder& r = state_->recorder;
      std::string text = "CreateResourceTexture " + r.Name("texture", out ? static_cast<void*>(*out) : nullptr);
      if (resourceId) text += " id=" + Recorder::Guid(*resourceId);
      if (properties) {
        text += " dims=" + std::to_string(properties->dimensions) + " extents=";
        for (UINT32 i = 0; properties->extents && i < properties->dimensions && i < 3; ++i)
          text += (i ? "x" : "") + std::to_string(properties->extents[i]);
        text += " precision=" + std::to_string(properties->bufferPrecision) +
                " depth=" + std::to_string(properties->channelDepth) + " filter=" + std::to_string(properties->filter) +
                " extend=";
        for (UINT32 i = 0; properties->extendModes && i < properties->dimensions && i < 3; ++i)
          text += (i ? "," : "") + std::to_string(properties->extendModes[i]);
        if (strides && properties->dimensions > 1) {
          text += " strides=";
          for (UINT32 i = 0; i + 1 < properties->dimensions && i < 2; ++i) text += (i ? "," : "") + std::to_string(strides[i]);
        }
      }
      text += " data=" + Recorder::Hex(data, data ? dataSize : 0);
      r.Log(text, hr);
    }
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE EffectContext::FindResourceTexture(const GUID* resourceId, ID2D1ResourceTexture** out) {
  return ComGuard([&]() -> HRESULT {
    if (!out || !resourceId) return E_INVALIDARG;
    *out = nullptr;
    std::lock_guard<std::mutex> guard(state_->lock);
    auto it = state_->textures.find(*resourceId);
    if (it == state_->textures.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return Hand(it->second, out);
  });
}

HRESULT STDMETHODCALLTYPE EffectContext::CreateVertexBuffer(const D2D1_VERTEX_BUFFER_PROPERTIES*, const GUID*,
                                                            const D2D1_CUSTOM_VERTEX_BUFFER_PROPERTIES*,
                                                            ID2D1VertexBuffer** buffer) {
  if (buffer) *buffer = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE EffectContext::FindVertexBuffer(const GUID*, ID2D1VertexBuffer** buffer) {
  if (buffer) *buffer = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE EffectContext::CreateColorContext(D2D1_COLOR_SPACE, const BYTE*, UINT32,
                                                            ID2D1ColorContext** context) {
  if (context) *context = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE EffectContext::CreateColorContextFromFilename(PCWSTR, ID2D1ColorContext** context) {
  if (context) *context = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE EffectContext::CreateColorContextFromWicColorContext(IWICColorContext*,
                                                                               ID2D1ColorContext** context) {
  if (context) *context = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE EffectContext::CheckFeatureSupport(D2D1_FEATURE feature, void* data, UINT32 size) const {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    if (!data) {
      hr = E_INVALIDARG;
    } else if (feature == D2D1_FEATURE_DOUBLES) {
      // The kernels run on the CPU, where double precision is always there.
      if (size != sizeof(D2D1_FEATURE_DATA_DOUBLES))
        hr = E_INVALIDARG;
      else
        static_cast<D2D1_FEATURE_DATA_DOUBLES*>(data)->doublePrecisionFloatShaderOps = TRUE;
    } else if (feature == D2D1_FEATURE_D3D10_X_HARDWARE_OPTIONS) {
      if (size != sizeof(D2D1_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS))
        hr = E_INVALIDARG;
      else
        static_cast<D2D1_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS*>(data)
            ->computeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x = TRUE;
    } else {
      hr = E_INVALIDARG;
    }
    if (state_->recorder.Active())
      state_->recorder.Log("CheckFeatureSupport " + std::to_string(feature) + " size=" + std::to_string(size), hr);
    return hr;
  });
}

BOOL STDMETHODCALLTYPE EffectContext::IsBufferPrecisionSupported(D2D1_BUFFER_PRECISION precision) const {
  return deviceContext_->IsBufferPrecisionSupported(precision);
}

}  // namespace d2d
