/*
 * Implements the setters shared by the draw and compute infos, plus QueryInterface for each. A
 * setter checks its arguments where needed, updates render_ only on success, then logs the call
 * with its result, so rejected calls appear in the transcript too. Shader ids are checked against
 * the sets held in the shared DeviceState.
 */
#include "platform/d2d/RenderInfo.h"

#include "platform/d2d/ResourceTexture.h"

namespace d2d {

void RenderInfoCore::Log(const void* self, const std::string& text, HRESULT hr) {
  // Puts the object's name after the method name: "SetOutputBuffer 1 0" is logged as
  // "SetOutputBuffer info#1 1 0". Text without a space gets the name at its end.
  if (state_ && state_->recorder.Active())
    state_->recorder.Log(text.substr(0, text.find(' ')) + " " + state_->recorder.Name("info", self) +
                             text.substr(text.find(' ') == std::string::npos ? text.size() : text.find(' ')),
                         hr);
}

HRESULT RenderInfoCore::DoSetInputDescription(const void* self, UINT32 inputIndex, D2D1_INPUT_DESCRIPTION d) {
  return ComGuard([&]() -> HRESULT {
    // Any index is accepted here, and a second call for the same index replaces the first
    // description.
    render_.inputs[inputIndex] = d;
    Log(self,
        "SetInputDescription " + std::to_string(inputIndex) + " filter=" + std::to_string(d.filter) +
            " lod=" + std::to_string(d.levelOfDetailCount),
        S_OK);
    return S_OK;
  });
}

HRESULT RenderInfoCore::DoSetOutputBuffer(const void* self, D2D1_BUFFER_PRECISION precision,
                                          D2D1_CHANNEL_DEPTH depth) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    // The depth is only validated and logged; the precision alone is kept. On failure the earlier
    // precision stays.
    if (precision > D2D1_BUFFER_PRECISION_32BPC_FLOAT ||
        (depth != D2D1_CHANNEL_DEPTH_DEFAULT && depth != D2D1_CHANNEL_DEPTH_1 && depth != D2D1_CHANNEL_DEPTH_4))
      hr = E_INVALIDARG;
    else
      render_.precision = precision;
    Log(self, "SetOutputBuffer " + std::to_string(precision) + " " + std::to_string(depth), hr);
    return hr;
  });
}

HRESULT RenderInfoCore::DoSetConstants(const void* self, const char* method, const BYTE* buffer, UINT32 count) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    // A count of 0 is valid even with a null buffer and clears the constants. Otherwise the bytes
    // are copied, so the caller may reuse its buffer.
    if (count && !buffer)
      hr = E_INVALIDARG;
    else
      render_.constants.assign(buffer, buffer + count);
    Log(self, std::string(method) + " " + Recorder::Hex(buffer, buffer ? count : 0), hr);
    return hr;
  });
}

HRESULT RenderInfoCore::DoSetShader(const void* self, const char* method, REFGUID shader) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    {
      // The block limits the device lock to the lookup, so it is released before Log takes the
      // recorder's own mutex.
      std::lock_guard<std::mutex> guard(state_->lock);
      const auto& loaded = compute_ ? state_->computeShaders : state_->pixelShaders;
      if (!loaded.count(shader)) hr = E_INVALIDARG;
    }
    if (SUCCEEDED(hr)) {
      render_.shader = shader;
      render_.hasShader = true;
    }
    Log(self, std::string(method) + " " + Recorder::Guid(shader), hr);
    return hr;
  });
}

HRESULT RenderInfoCore::DoSetResourceTexture(const void* self, UINT32 index, ID2D1ResourceTexture* texture) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    if (index > 64 || (texture && !LayerCast<ResourceTexture>(texture))) {
      hr = E_INVALIDARG;
    } else {
      // Grows the list to reach the index: index 3 on an empty list makes four slots, with 0 to 2
      // null. A null texture clears its slot.
      if (render_.textures.size() <= index) render_.textures.resize(index + 1);
      render_.textures[index] = texture;
    }
    // Runs before Log names the info, so if both are new the texture gets the lower number. A
    // rejected texture is named as well.
    std::string name = state_ && state_->recorder.Active() ? state_->recorder.Name("texture", texture) : "";
    Log(self, "SetResourceTexture " + std::to_string(index) + " " + name, hr);
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE DrawInfo::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1RenderInfo) || riid == __uuidof(ID2D1DrawInfo)) {
    *out = static_cast<ID2D1DrawInfo*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// Answers for the compute interface but not for ID2D1DrawInfo, so a caller can tell the two infos
// apart by querying.
HRESULT STDMETHODCALLTYPE ComputeInfo::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1RenderInfo) || riid == __uuidof(ID2D1ComputeInfo)) {
    *out = static_cast<ID2D1ComputeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

}  // namespace d2d
