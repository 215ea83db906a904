// ID2D1Effect over a registered effect implementation: its properties (custom ones through the
// bindings, system ones kept here), its inputs, its transform graph and its ID2D1Image face.
// The description's defaults are not pushed through the setters: a new effect keeps the values
// its constructor gave it.
#pragma once

#include "platform/d2d/ComBase.h"
#include "platform/d2d/DeviceState.h"
#include "platform/d2d/EffectRegistry.h"
#include "platform/d2d/Properties.h"

#include <memory>
#include <vector>

namespace d2d {

class TransformGraph;
class EffectContext;

class Effect final : public ID2D1Effect {
 public:
  static const GUID& LayerIid() { return IID_LayerEffect; }

  // Creates the implementation through the registration's factory, then its context and graph,
  // and calls Initialize. The effect's failure from Initialize is returned and nothing is made.
  static HRESULT Create(std::shared_ptr<const EffectRegistration> registration, ID2D1DeviceContext* deviceContext,
                        std::shared_ptr<DeviceState> state, ComPtr<Effect>& out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;

  // ID2D1Properties
  UINT32 STDMETHODCALLTYPE GetPropertyCount() const override { return table_.CustomCount(); }
  HRESULT STDMETHODCALLTYPE GetPropertyName(UINT32 index, PWSTR name, UINT32 nameCount) const override {
    return table_.GetPropertyName(index, name, nameCount);
  }
  UINT32 STDMETHODCALLTYPE GetPropertyNameLength(UINT32 index) const override {
    return table_.GetPropertyNameLength(index);
  }
  D2D1_PROPERTY_TYPE STDMETHODCALLTYPE GetType(UINT32 index) const override { return table_.GetType(index); }
  UINT32 STDMETHODCALLTYPE GetPropertyIndex(PCWSTR name) const override { return table_.GetPropertyIndex(name); }
  HRESULT STDMETHODCALLTYPE SetValueByName(PCWSTR name, D2D1_PROPERTY_TYPE type, const BYTE* data,
                                           UINT32 dataSize) override;
  HRESULT STDMETHODCALLTYPE SetValue(UINT32 index, D2D1_PROPERTY_TYPE type, const BYTE* data,
                                     UINT32 dataSize) override;
  HRESULT STDMETHODCALLTYPE GetValueByName(PCWSTR name, D2D1_PROPERTY_TYPE type, BYTE* data,
                                           UINT32 dataSize) const override {
    return table_.GetValue(table_.GetPropertyIndex(name), type, data, dataSize);
  }
  HRESULT STDMETHODCALLTYPE GetValue(UINT32 index, D2D1_PROPERTY_TYPE type, BYTE* data,
                                     UINT32 dataSize) const override {
    return table_.GetValue(index, type, data, dataSize);
  }
  UINT32 STDMETHODCALLTYPE GetValueSize(UINT32 index) const override { return table_.GetValueSize(index); }
  HRESULT STDMETHODCALLTYPE GetSubProperties(UINT32 index, ID2D1Properties** sub) const override {
    return table_.GetSubProperties(index, sub);
  }

  // ID2D1Effect
  void STDMETHODCALLTYPE SetInput(UINT32 index, ID2D1Image* input, BOOL invalidate) override;
  HRESULT STDMETHODCALLTYPE SetInputCount(UINT32 inputCount) override;
  void STDMETHODCALLTYPE GetInput(UINT32 index, ID2D1Image** input) const override;
  UINT32 STDMETHODCALLTYPE GetInputCount() const override { return UINT32(inputs_.size()); }
  void STDMETHODCALLTYPE GetOutput(ID2D1Image** outputImage) const override;

  // Renderer side.
  // Calls PrepareForRender when the effect is new or changed since its last render.
  HRESULT Prepare();
  TransformGraph* Graph() const { return graph_.Get(); }
  ID2D1Image* Input(UINT32 index) const { return index < inputs_.size() ? inputs_[index].Get() : nullptr; }
  // The effect's precision, or the context's buffer precision when the effect has none.
  D2D1_BUFFER_PRECISION Precision() const;
  ID2D1Image* Image() { return &image_; }
  const EffectRegistration& Registration() const { return *registration_; }

 private:
  Effect() = default;
  ~Effect();
  void BuildProperties();
  void MarkChanged(D2D1_CHANGE_TYPE change);
  std::string Name() const;

  // The ID2D1Image face: one identity for images, counted with the effect.
  class ImageFace final : public ID2D1Image {
   public:
    explicit ImageFace(Effect* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
    void STDMETHODCALLTYPE GetFactory(ID2D1Factory** factory) const override;

   private:
    Effect* owner_;
  };

  std::atomic<ULONG> refs_{1};
  ImageFace image_{this};
  std::shared_ptr<const EffectRegistration> registration_;
  std::shared_ptr<DeviceState> state_;
  ComPtr<ID2D1DeviceContext> deviceContext_;
  ComPtr<IUnknown> implUnknown_;
  ComPtr<ID2D1EffectImpl> impl_;
  ComPtr<EffectContext> context_;
  ComPtr<TransformGraph> graph_;
  std::vector<ComPtr<ID2D1Image>> inputs_;
  PropertyTable table_;
  // Values of custom properties that have no binding.
  std::vector<std::vector<BYTE>> unbound_;
  BOOL cached_ = FALSE;
  D2D1_BUFFER_PRECISION precision_ = D2D1_BUFFER_PRECISION_UNKNOWN;
  bool prepared_ = false;
  bool changed_ = false;
  D2D1_CHANGE_TYPE change_ = D2D1_CHANGE_TYPE_NONE;
};

}  // namespace d2d
