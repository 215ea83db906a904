// The draw info and compute info a transform node fills: the shader it selects, its constant
// buffer, resource textures by index, input descriptions and the output buffer precision. A
// constant buffer may be set before the shader is selected.
#pragma once

#include "platform/d2d/ComBase.h"
#include "platform/d2d/DeviceState.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace d2d {

// What one info has been told so far. The setters write it field by field in whatever order the
// calls come, and State() exposes it to the rest of the layer.
struct RenderState {
  GUID shader{};
  // Becomes true with the first accepted shader and is not reset by a later rejected one, which
  // leaves the earlier id in force. Test this rather than the id to see whether a shader was
  // selected.
  bool hasShader = false;
  // A copy of the last accepted buffer, replaced as a whole by each successful call and never
  // merged with earlier bytes.
  std::vector<BYTE> constants;
  // Position is the texture index. Slots may be null, and the size is only one past the highest
  // index set so far, so check both before use.
  std::vector<ComPtr<ID2D1ResourceTexture>> textures;
  // Holds only the inputs that were described; an index that is absent was never set.
  std::map<UINT32, D2D1_INPUT_DESCRIPTION> inputs;
  D2D1_BUFFER_PRECISION precision = D2D1_BUFFER_PRECISION_UNKNOWN;
  bool cached = false;
};

// Shared part of both infos.
class RenderInfoCore {
 public:
  // The compute flag is fixed for the object's life and decides which set of loaded shaders
  // DoSetShader searches.
  RenderInfoCore(std::shared_ptr<DeviceState> state, bool compute) : state_(std::move(state)), compute_(compute) {}
  // Returns a reference to the live state, not a snapshot: later setter calls show through it, and
  // it is valid only as long as the info object.
  RenderState& State() { return render_; }
  const RenderState& State() const { return render_; }

 protected:
  // The Do methods take self because this class is a base at its own address inside the object.
  // Passing the derived object's address each time gives the recorder one stable key, and so one
  // name, per info. The method argument is the public method's name as it should appear in the
  // transcript.
  HRESULT DoSetInputDescription(const void* self, UINT32 inputIndex, D2D1_INPUT_DESCRIPTION d);
  HRESULT DoSetOutputBuffer(const void* self, D2D1_BUFFER_PRECISION precision, D2D1_CHANNEL_DEPTH depth);
  HRESULT DoSetConstants(const void* self, const char* method, const BYTE* buffer, UINT32 count);
  HRESULT DoSetShader(const void* self, const char* method, REFGUID shader);
  HRESULT DoSetResourceTexture(const void* self, UINT32 index, ID2D1ResourceTexture* texture);
  void Log(const void* self, const std::string& text, HRESULT hr);

  // Shared ownership keeps the device state, with its recorder and shader sets, alive as long as
  // the info exists.
  std::shared_ptr<DeviceState> state_;
  bool compute_;
  RenderState render_;
};

// The pixel shader variant. Its interface methods forward to the shared Do methods, passing their
// own name where the two variants differ, so validation belongs in RenderInfoCore and not here.
class DrawInfo final : public ID2D1DrawInfo, public RenderInfoCore {
  D2D_LAYER_REFCOUNT
 public:
  explicit DrawInfo(std::shared_ptr<DeviceState> state) : RenderInfoCore(std::move(state), false) {}
  // ComputeInfo returns the same id, so the id alone does not say which of the two an object is.
  static const GUID& LayerIid() { return IID_LayerRenderInfo; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE SetInputDescription(UINT32 inputIndex, D2D1_INPUT_DESCRIPTION d) override {
    return DoSetInputDescription(this, inputIndex, d);
  }
  HRESULT STDMETHODCALLTYPE SetOutputBuffer(D2D1_BUFFER_PRECISION precision, D2D1_CHANNEL_DEPTH depth) override {
    return DoSetOutputBuffer(this, precision, depth);
  }
  // Reduces any nonzero BOOL to true. Unlike the Do methods, this leaves no record in the
  // transcript.
  void STDMETHODCALLTYPE SetCached(BOOL isCached) override { render_.cached = isCached != FALSE; }
  void STDMETHODCALLTYPE SetInstructionCountHint(UINT32) override {}
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantBuffer(const BYTE* buffer, UINT32 bufferCount) override {
    return DoSetConstants(this, "SetPixelShaderConstantBuffer", buffer, bufferCount);
  }
  HRESULT STDMETHODCALLTYPE SetResourceTexture(UINT32 textureIndex, ID2D1ResourceTexture* texture) override {
    return DoSetResourceTexture(this, textureIndex, texture);
  }
  // Vertex stages are refused: this method and SetVertexProcessing return E_NOTIMPL without
  // changing state or logging.
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantBuffer(const BYTE*, UINT32) override { return E_NOTIMPL; }
  // The pixel options are dropped; only the shader id is checked and kept.
  HRESULT STDMETHODCALLTYPE SetPixelShader(REFGUID shaderId, D2D1_PIXEL_OPTIONS) override {
    return DoSetShader(this, "SetPixelShader", shaderId);
  }
  HRESULT STDMETHODCALLTYPE SetVertexProcessing(ID2D1VertexBuffer*, D2D1_VERTEX_OPTIONS, const D2D1_BLEND_DESCRIPTION*,
                                                const D2D1_VERTEX_RANGE*, const GUID*) override {
    return E_NOTIMPL;
  }
};

// The compute variant, differing from DrawInfo in the flag given to the base, which makes
// SetComputeShader accept only ids from the loaded compute shaders.
class ComputeInfo final : public ID2D1ComputeInfo, public RenderInfoCore {
  D2D_LAYER_REFCOUNT
 public:
  explicit ComputeInfo(std::shared_ptr<DeviceState> state) : RenderInfoCore(std::move(state), true) {}
  static const GUID& LayerIid() { return IID_LayerRenderInfo; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE SetInputDescription(UINT32 inputIndex, D2D1_INPUT_DESCRIPTION d) override {
    return DoSetInputDescription(this, inputIndex, d);
  }
  HRESULT STDMETHODCALLTYPE SetOutputBuffer(D2D1_BUFFER_PRECISION precision, D2D1_CHANNEL_DEPTH depth) override {
    return DoSetOutputBuffer(this, precision, depth);
  }
  void STDMETHODCALLTYPE SetCached(BOOL isCached) override { render_.cached = isCached != FALSE; }
  void STDMETHODCALLTYPE SetInstructionCountHint(UINT32) override {}
  HRESULT STDMETHODCALLTYPE SetComputeShaderConstantBuffer(const BYTE* buffer, UINT32 bufferCount) override {
    return DoSetConstants(this, "SetComputeShaderConstantBuffer", buffer, bufferCount);
  }
  HRESULT STDMETHODCALLTYPE SetComputeShader(REFGUID shaderId) override {
    return DoSetShader(this, "SetComputeShader", shaderId);
  }
  HRESULT STDMETHODCALLTYPE SetResourceTexture(UINT32 textureIndex, ID2D1ResourceTexture* texture) override {
    return DoSetResourceTexture(this, textureIndex, texture);
  }
};

}  // namespace d2d
