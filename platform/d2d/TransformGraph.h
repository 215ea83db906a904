// An effect's transform graph (all of ID2D1TransformGraph), the border transform, and the
// transform node that stands for a whole effect inside another effect's graph.
//
// Draw and compute info are handed over synchronously: AddNode and SetSingleTransformNode call
// the node's SetDrawInfo or SetComputeInfo on every addition, before they return, so an effect
// can select its shader and fill its constants in the call that adds the node. A node keeps its
// info across Clear and re-addition within the same graph.
#pragma once

#include "platform/d2d/ComBase.h"
#include "platform/d2d/DeviceState.h"

#include <memory>
#include <vector>

namespace d2d {

class Effect;
class RenderInfoCore;

class BorderTransform final : public ID2D1BorderTransform {
  D2D_LAYER_REFCOUNT
 public:
  BorderTransform(D2D1_EXTEND_MODE x, D2D1_EXTEND_MODE y) : x_(x), y_(y) {}
  static const GUID& LayerIid() { return IID_LayerBorderTransform; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  UINT32 STDMETHODCALLTYPE GetInputCount() const override { return 1; }
  HRESULT STDMETHODCALLTYPE SetOutputBuffer(D2D1_BUFFER_PRECISION precision, D2D1_CHANNEL_DEPTH) override;
  void STDMETHODCALLTYPE SetCached(BOOL) override {}
  void STDMETHODCALLTYPE SetExtendModeX(D2D1_EXTEND_MODE mode) override { x_ = mode; }
  void STDMETHODCALLTYPE SetExtendModeY(D2D1_EXTEND_MODE mode) override { y_ = mode; }
  D2D1_EXTEND_MODE STDMETHODCALLTYPE GetExtendModeX() const override { return x_; }
  D2D1_EXTEND_MODE STDMETHODCALLTYPE GetExtendModeY() const override { return y_; }
  D2D1_BUFFER_PRECISION Precision() const { return precision_; }

 private:
  D2D1_EXTEND_MODE x_, y_;
  D2D1_BUFFER_PRECISION precision_ = D2D1_BUFFER_PRECISION_UNKNOWN;
};

// A whole effect used as one node (ID2D1EffectContext::CreateTransformNodeFromEffect): its
// inputs are the node's inputs, its output the node's output.
class EffectNode final : public ID2D1TransformNode {
  D2D_LAYER_REFCOUNT
 public:
  explicit EffectNode(ComPtr<Effect> effect);
  ~EffectNode();
  static const GUID& LayerIid() { return IID_LayerEffectNode; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  UINT32 STDMETHODCALLTYPE GetInputCount() const override;
  Effect* Inner() const { return effect_.Get(); }

 private:
  ComPtr<Effect> effect_;
};

// Where a node input comes from.
struct GraphInput {
  enum Kind { None, Node, EffectInput } kind = None;
  ID2D1TransformNode* node = nullptr;  // for Node (the graph holds the reference)
  UINT32 effectInput = 0;              // for EffectInput
};

struct GraphNode {
  enum Kind { Draw, Compute, Border, Nested } kind = Draw;
  ComPtr<ID2D1TransformNode> node;
  ComPtr<ID2D1DrawTransform> draw;
  ComPtr<ID2D1ComputeTransform> compute;
  ComPtr<BorderTransform> border;
  ComPtr<EffectNode> nested;
  RenderInfoCore* info = nullptr;  // owned through infoOwner
  ComPtr<IUnknown> infoOwner;
  std::vector<GraphInput> inputs;
};

class TransformGraph final : public ID2D1TransformGraph {
  D2D_LAYER_REFCOUNT
 public:
  TransformGraph(UINT32 inputCount, std::shared_ptr<DeviceState> state, const void* effectIdentity)
      : inputCount_(inputCount), state_(std::move(state)), effect_(effectIdentity) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  UINT32 STDMETHODCALLTYPE GetInputCount() const override { return inputCount_; }
  HRESULT STDMETHODCALLTYPE SetSingleTransformNode(ID2D1TransformNode* node) override;
  HRESULT STDMETHODCALLTYPE AddNode(ID2D1TransformNode* node) override;
  HRESULT STDMETHODCALLTYPE RemoveNode(ID2D1TransformNode* node) override;
  HRESULT STDMETHODCALLTYPE SetOutputNode(ID2D1TransformNode* node) override;
  HRESULT STDMETHODCALLTYPE ConnectNode(ID2D1TransformNode* fromNode, ID2D1TransformNode* toNode,
                                        UINT32 toNodeInputIndex) override;
  HRESULT STDMETHODCALLTYPE ConnectToEffectInput(UINT32 toEffectInputIndex, ID2D1TransformNode* node,
                                                 UINT32 toNodeInputIndex) override;
  void STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE SetPassthroughGraph(UINT32 effectInputIndex) override;

  // Renderer side.
  void SetInputCount(UINT32 count) { inputCount_ = count; }
  const GraphNode* Find(ID2D1TransformNode* node) const;
  const GraphNode* Output() const { return output_ ? Find(output_) : nullptr; }
  // The effect input the graph passes through, or -1.
  int Passthrough() const { return passthrough_; }
  // Drops every node and kept info (the effect is going away).
  void Release_();

 private:
  GraphNode* FindMutable(ID2D1TransformNode* node);
  HRESULT Add(ID2D1TransformNode* node);
  void Log(const std::string& text, ID2D1TransformNode* node, HRESULT hr);

  UINT32 inputCount_;
  std::shared_ptr<DeviceState> state_;
  const void* effect_;
  std::vector<GraphNode> nodes_;
  ID2D1TransformNode* output_ = nullptr;
  int passthrough_ = -1;
  // Infos handed to nodes, kept for a node added again after Clear.
  struct KeptInfo {
    ComPtr<ID2D1TransformNode> node;
    ComPtr<IUnknown> owner;
    RenderInfoCore* info;
  };
  std::vector<KeptInfo> kept_;
};

}  // namespace d2d
