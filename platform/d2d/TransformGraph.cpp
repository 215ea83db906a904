#include "platform/d2d/TransformGraph.h"

#include "platform/d2d/Effect.h"
#include "platform/d2d/RenderInfo.h"

#include <algorithm>

namespace d2d {
namespace {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

}  // namespace

HRESULT STDMETHODCALLTYPE BorderTransform::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_LayerBorderTransform || riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1TransformNode) ||
      riid == __uuidof(ID2D1ConcreteTransform) || riid == __uuidof(ID2D1BorderTransform)) {
    *out = static_cast<ID2D1BorderTransform*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE BorderTransform::SetOutputBuffer(D2D1_BUFFER_PRECISION precision, D2D1_CHANNEL_DEPTH) {
  return ComGuard([&]() -> HRESULT {
    if (precision > D2D1_BUFFER_PRECISION_32BPC_FLOAT) return E_INVALIDARG;
    precision_ = precision;
    return S_OK;
  });
}

EffectNode::EffectNode(ComPtr<Effect> effect) : effect_(std::move(effect)) {}
EffectNode::~EffectNode() = default;

HRESULT STDMETHODCALLTYPE EffectNode::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_LayerEffectNode || riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1TransformNode)) {
    *out = static_cast<ID2D1TransformNode*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

UINT32 STDMETHODCALLTYPE EffectNode::GetInputCount() const { return effect_ ? effect_->GetInputCount() : 0; }

HRESULT STDMETHODCALLTYPE TransformGraph::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1TransformGraph)) {
    *out = static_cast<ID2D1TransformGraph*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void TransformGraph::Log(const std::string& text, ID2D1TransformNode* node, HRESULT hr) {
  if (!state_ || !state_->recorder.Active()) return;
  Recorder& r = state_->recorder;
  std::string line = text.substr(0, text.find(' ')) + " " + r.Name("graph", this);
  if (node) line += " " + r.Name("node", node);
  if (text.find(' ') != std::string::npos) line += text.substr(text.find(' '));
  r.Log(line, hr);
}

const GraphNode* TransformGraph::Find(ID2D1TransformNode* node) const {
  for (const auto& n : nodes_)
    if (n.node.Get() == node) return &n;
  return nullptr;
}

GraphNode* TransformGraph::FindMutable(ID2D1TransformNode* node) {
  for (auto& n : nodes_)
    if (n.node.Get() == node) return &n;
  return nullptr;
}

HRESULT TransformGraph::Add(ID2D1TransformNode* node) {
  if (!node) return E_INVALIDARG;
  if (FindMutable(node)) return E_INVALIDARG;
  GraphNode entry;
  entry.node = node;
  UINT32 count = node->GetInputCount();
  if (count > 64) return D2DERR_TOO_MANY_TRANSFORM_INPUTS;
  entry.inputs.resize(count);
  ComPtr<IUnknown> info;
  RenderInfoCore* core = nullptr;
  for (const auto& k : kept_)
    if (k.node.Get() == node) {
      info = k.owner;
      core = k.info;
    }
  if ((entry.nested = LayerCast<EffectNode>(node))) {
    entry.kind = GraphNode::Nested;
  } else if ((entry.border = LayerCast<BorderTransform>(node))) {
    entry.kind = GraphNode::Border;
  } else if (SUCCEEDED(node->QueryInterface(__uuidof(ID2D1ComputeTransform),
                                            reinterpret_cast<void**>(entry.compute.GetAddressOf())))) {
    entry.kind = GraphNode::Compute;
    if (!info) {
      ComPtr<ComputeInfo> created;
      created = Adopt(new (std::nothrow) ComputeInfo(state_));
      if (!created) return E_OUTOFMEMORY;
      core = created.Get();
      info = static_cast<ID2D1ComputeInfo*>(created.Get());
      kept_.push_back(KeptInfo{node, info, core});
    }
    HRESULT hr = entry.compute->SetComputeInfo(static_cast<ComputeInfo*>(core));
    Log("SetComputeInfo " + (state_->recorder.Active() ? state_->recorder.Name("info", info.Get()) : std::string()),
        node, hr);
    if (FAILED(hr)) return hr;
  } else if (SUCCEEDED(node->QueryInterface(__uuidof(ID2D1DrawTransform),
                                            reinterpret_cast<void**>(entry.draw.GetAddressOf())))) {
    entry.kind = GraphNode::Draw;
    if (!info) {
      ComPtr<DrawInfo> created;
      created = Adopt(new (std::nothrow) DrawInfo(state_));
      if (!created) return E_OUTOFMEMORY;
      core = created.Get();
      info = static_cast<ID2D1DrawInfo*>(created.Get());
      kept_.push_back(KeptInfo{node, info, core});
    }
    HRESULT hr = entry.draw->SetDrawInfo(static_cast<DrawInfo*>(core));
    Log("SetDrawInfo " + (state_->recorder.Active() ? state_->recorder.Name("info", info.Get()) : std::string()), node,
        hr);
    if (FAILED(hr)) return hr;
  } else {
    return E_INVALIDARG;
  }
  entry.info = core;
  entry.infoOwner = info;
  nodes_.push_back(std::move(entry));
  passthrough_ = -1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TransformGraph::AddNode(ID2D1TransformNode* node) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = Add(node);
    Log("AddNode", node, hr);
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE TransformGraph::SetSingleTransformNode(ID2D1TransformNode* node) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    if (!node) {
      hr = E_INVALIDARG;
    } else {
      nodes_.clear();
      output_ = nullptr;
      passthrough_ = -1;
      hr = Add(node);
      if (SUCCEEDED(hr)) {
        GraphNode* n = FindMutable(node);
        for (UINT32 i = 0; i < n->inputs.size(); ++i)
          if (i < inputCount_) n->inputs[i] = GraphInput{GraphInput::EffectInput, nullptr, i};
        output_ = node;
      }
    }
    Log("SetSingleTransformNode", node, hr);
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE TransformGraph::RemoveNode(ID2D1TransformNode* node) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const GraphNode& n) { return n.node.Get() == node; });
    if (!node || it == nodes_.end()) {
      hr = kNotFound;
    } else {
      for (auto& n : nodes_)
        for (auto& in : n.inputs)
          if (in.kind == GraphInput::Node && in.node == node) in = GraphInput{};
      if (output_ == node) output_ = nullptr;
      nodes_.erase(it);
    }
    Log("RemoveNode", node, hr);
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE TransformGraph::SetOutputNode(ID2D1TransformNode* node) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    if (!node || !FindMutable(node)) {
      hr = kNotFound;
    } else {
      output_ = node;
      passthrough_ = -1;
    }
    Log("SetOutputNode", node, hr);
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE TransformGraph::ConnectNode(ID2D1TransformNode* fromNode, ID2D1TransformNode* toNode,
                                                      UINT32 toNodeInputIndex) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    GraphNode* to = FindMutable(toNode);
    if (!fromNode || !toNode || !FindMutable(fromNode) || !to) {
      hr = kNotFound;
    } else if (toNodeInputIndex >= to->inputs.size()) {
      hr = E_INVALIDARG;
    } else {
      to->inputs[toNodeInputIndex] = GraphInput{GraphInput::Node, fromNode, 0};
    }
    if (state_ && state_->recorder.Active())
      Log("ConnectNode " + state_->recorder.Name("node", toNode) + " " + std::to_string(toNodeInputIndex), fromNode,
          hr);
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE TransformGraph::ConnectToEffectInput(UINT32 toEffectInputIndex, ID2D1TransformNode* node,
                                                               UINT32 toNodeInputIndex) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    GraphNode* to = FindMutable(node);
    if (!to) {
      hr = kNotFound;
    } else if (toEffectInputIndex >= inputCount_ || toNodeInputIndex >= to->inputs.size()) {
      hr = E_INVALIDARG;
    } else {
      to->inputs[toNodeInputIndex] = GraphInput{GraphInput::EffectInput, nullptr, toEffectInputIndex};
    }
    Log("ConnectToEffectInput " + std::to_string(toEffectInputIndex) + " " + std::to_string(toNodeInputIndex), node, hr);
    return hr;
  });
}

void STDMETHODCALLTYPE TransformGraph::Clear() {
  // Only the recording can fail here; the call itself does not.
  (void)ComGuard([&] {
    nodes_.clear();
    output_ = nullptr;
    passthrough_ = -1;
    Log("Clear", nullptr, S_OK);
  });
}

HRESULT STDMETHODCALLTYPE TransformGraph::SetPassthroughGraph(UINT32 effectInputIndex) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = S_OK;
    if (effectInputIndex >= inputCount_) {
      hr = E_INVALIDARG;
    } else {
      nodes_.clear();
      output_ = nullptr;
      passthrough_ = int(effectInputIndex);
    }
    Log("SetPassthroughGraph " + std::to_string(effectInputIndex), nullptr, hr);
    return hr;
  });
}

void TransformGraph::Release_() {
  nodes_.clear();
  kept_.clear();
  output_ = nullptr;
  passthrough_ = -1;
}

}  // namespace d2d
