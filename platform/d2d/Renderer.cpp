#include "platform/d2d/Renderer.h"

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/Effect.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/RenderInfo.h"
#include "platform/d2d/ResourceTexture.h"
#include "platform/d2d/RowLoops.h"
#include "platform/d2d/TransformGraph.h"

#include <emmintrin.h>
#include <omp.h>

#include <atomic>
#include <set>

namespace d2d {
namespace {

constexpr int kMaxDepth = 64;
// About the pixels of a band: 64 KB per float surface (or a row, if longer), so that a thread's
// band stays in its core's own cache from one node to the next; the cache shared by all cores is
// too small to hold every thread's band.
constexpr LONG kBandPixels = LONG(1) << 12;

std::atomic<int> g_bandRows{0};
std::atomic<bool> g_channelDrawing{true};
std::atomic<bool> g_byteDrawing{true};

LONG ExtendCoordinate(LONG v, LONG lo, LONG hi, D2D1_EXTEND_MODE mode) {
  if (v >= lo && v < hi) return v;
  LONG n = hi - lo, i = v - lo;
  switch (mode) {
    case D2D1_EXTEND_MODE_WRAP: {
      LONG r = i % n;
      return lo + (r < 0 ? r + n : r);
    }
    case D2D1_EXTEND_MODE_MIRROR: {
      LONG period = 2 * n, r = i % period;
      if (r < 0) r += period;
      return lo + (r < n ? r : period - 1 - r);
    }
    default: return i < 0 ? lo : hi - 1;
  }
}

// The source range one axis of a border needs for a requested range.
void BorderRange(LONG reqLo, LONG reqHi, LONG lo, LONG hi, D2D1_EXTEND_MODE mode, LONG& outLo, LONG& outHi) {
  if (reqLo >= lo && reqHi <= hi) {
    outLo = reqLo;
    outHi = reqHi;
  } else if (mode == D2D1_EXTEND_MODE_CLAMP) {
    outLo = std::max(lo, std::min(reqLo, hi - 1));
    outHi = std::min(hi, std::max(reqHi, lo + 1));
  } else {
    outLo = lo;
    outHi = hi;
  }
}

}  // namespace

void SetBandRowsForTesting(int rows) { g_bandRows.store(rows); }
void SetChannelDrawingForTesting(bool on) { g_channelDrawing.store(on); }
void SetByteRowDrawingForTesting(bool on) { g_byteDrawing.store(on); }

int Renderer::EmptyNode() {
  if (empty_ < 0) {
    empty_ = int(nodes_.size());
    nodes_.emplace_back();
  }
  return empty_;
}

HRESULT Renderer::FlattenImage(ID2D1Image* image, int depth, int& id) {
  if (!image) {
    id = EmptyNode();
    return S_OK;
  }
  if (depth > kMaxDepth) return D2DERR_CYCLIC_GRAPH;
  if (ComPtr<Bitmap> bitmap = LayerCast<Bitmap>(image)) {
    auto it = images_.find(bitmap.Get());
    if (it != images_.end()) {
      id = it->second;
      return S_OK;
    }
    if (!bitmap->CanDraw()) return D2DERR_BITMAP_CANNOT_DRAW;
    Node n;
    n.kind = Node::Source;
    n.bitmap = bitmap;
    id = int(nodes_.size());
    nodes_.push_back(std::move(n));
    images_[bitmap.Get()] = id;
    return S_OK;
  }
  ComPtr<Effect> effect = LayerCast<Effect>(image);
  if (!effect) return E_INVALIDARG;  // not an image of this layer
  auto it = images_.find(effect.Get());
  if (it != images_.end()) {
    if (it->second < 0) return D2DERR_CYCLIC_GRAPH;
    id = it->second;
    return S_OK;
  }
  images_[effect.Get()] = -1;  // in progress
  Effect* e = effect.Get();
  std::vector<int> resolved(e->GetInputCount(), -2);
  InputResolver inputs = [&, e, depth](UINT32 k, int& out) -> HRESULT {
    if (k >= resolved.size()) {
      out = EmptyNode();
      return S_OK;
    }
    if (resolved[k] == -2) {
      HRESULT hr = FlattenImage(e->Input(k), depth + 1, resolved[k]);
      if (FAILED(hr)) {
        resolved[k] = -2;
        return hr;
      }
    }
    out = resolved[k];
    return S_OK;
  };
  HRESULT hr = FlattenEffect(e, inputs, depth, id);
  if (FAILED(hr)) return hr;
  images_[effect.Get()] = id;
  return S_OK;
}

HRESULT Renderer::FlattenEffect(Effect* effect, const InputResolver& inputs, int depth, int& id) {
  if (depth > kMaxDepth) return D2DERR_CYCLIC_GRAPH;
  HRESULT hr = effect->Prepare();
  if (FAILED(hr)) return hr;
  TransformGraph* graph = effect->Graph();
  if (graph->Passthrough() >= 0) return inputs(UINT32(graph->Passthrough()), id);
  const GraphNode* output = graph->Output();
  if (!output) {
    id = EmptyNode();
    return S_OK;
  }
  std::map<const GraphNode*, int> done;
  std::set<const GraphNode*> active;
  std::function<HRESULT(const GraphNode*, int&)> flatten = [&](const GraphNode* g, int& out) -> HRESULT {
    auto it = done.find(g);
    if (it != done.end()) {
      out = it->second;
      return S_OK;
    }
    if (!active.insert(g).second) return D2DERR_CYCLIC_GRAPH;
    std::vector<int> ins(g->inputs.size());
    for (size_t i = 0; i < g->inputs.size(); ++i) {
      const GraphInput& in = g->inputs[i];
      HRESULT r = S_OK;
      if (in.kind == GraphInput::Node) {
        const GraphNode* from = graph->Find(in.node);
        r = from ? flatten(from, ins[i]) : D2DERR_INVALID_GRAPH_CONFIGURATION;
      } else if (in.kind == GraphInput::EffectInput) {
        r = inputs(in.effectInput, ins[i]);
      } else {
        ins[i] = EmptyNode();
      }
      if (FAILED(r)) return r;
    }
    if (g->kind == GraphNode::Nested) {
      InputResolver nestedInputs = [&ins, this](UINT32 k, int& o) -> HRESULT {
        o = k < ins.size() ? ins[k] : EmptyNode();
        return S_OK;
      };
      HRESULT r = FlattenEffect(g->nested->Inner(), nestedInputs, depth + 1, out);
      if (FAILED(r)) return r;
    } else {
      Node n;
      n.kind = g->kind == GraphNode::Draw ? Node::Draw : g->kind == GraphNode::Compute ? Node::Compute : Node::Border;
      n.draw = g->draw;
      n.compute = g->compute;
      n.border = g->border;
      n.info = g->info;
      n.infoOwner = g->infoOwner;
      n.owner = effect;
      n.inputs = std::move(ins);
      out = int(nodes_.size());
      nodes_.push_back(std::move(n));
    }
    active.erase(g);
    done[g] = out;
    return S_OK;
  };
  return flatten(output, id);
}

HRESULT Renderer::Expand(ID2D1Image* image, int& root) {
  nodes_.clear();
  images_.clear();
  empty_ = -1;
  HRESULT hr = FlattenImage(image, 0, root);
  if (FAILED(hr)) return hr;
  return ForwardBounds();
}

HRESULT Renderer::ForwardBounds() {
  for (Node& n : nodes_) {
    switch (n.kind) {
      case Node::Empty: n.bounds = D2D1_RECT_L{0, 0, 0, 0}; break;
      case Node::Source: n.bounds = n.bitmap->Bounds(); break;
      case Node::Border:
        n.bounds = IsEmpty(nodes_[n.inputs[0]].bounds) ? D2D1_RECT_L{0, 0, 0, 0} : InfiniteRect();
        break;
      case Node::Draw:
      case Node::Compute: {
        ID2D1Transform* t = n.kind == Node::Draw ? static_cast<ID2D1Transform*>(n.draw.Get())
                                                 : static_cast<ID2D1Transform*>(n.compute.Get());
        std::vector<D2D1_RECT_L> in(std::max<size_t>(n.inputs.size(), 1)), opaque(in.size());
        for (size_t i = 0; i < n.inputs.size(); ++i) in[i] = nodes_[n.inputs[i]].bounds;
        D2D1_RECT_L out{0, 0, 0, 0}, outOpaque{0, 0, 0, 0};
        HRESULT hr = t->MapInputRectsToOutputRect(in.data(), opaque.data(), UINT32(n.inputs.size()), &out, &outOpaque);
        if (FAILED(hr)) return hr;
        n.bounds = IsEmpty(out) ? D2D1_RECT_L{0, 0, 0, 0} : out;
        break;
      }
    }
  }
  return S_OK;
}

HRESULT Renderer::BackwardRequests(int root, const D2D1_RECT_L& request) {
  nodes_[root].request = Intersect(request, nodes_[root].bounds);
  for (int i = root; i >= 0; --i) {
    Node& n = nodes_[i];
    if (n.kind == Node::Compute && !IsEmpty(n.request) && !IsInfinite(n.bounds)) n.request = n.bounds;
    if (IsEmpty(n.request)) continue;
    std::vector<D2D1_RECT_L> asked(n.inputs.size(), D2D1_RECT_L{0, 0, 0, 0});
    if (n.kind == Node::Draw || n.kind == Node::Compute) {
      ID2D1Transform* t = n.kind == Node::Draw ? static_cast<ID2D1Transform*>(n.draw.Get())
                                               : static_cast<ID2D1Transform*>(n.compute.Get());
      std::vector<D2D1_RECT_L> rects(std::max<size_t>(n.inputs.size(), 1), D2D1_RECT_L{0, 0, 0, 0});
      HRESULT hr = t->MapOutputRectToInputRects(&n.request, rects.data(), UINT32(n.inputs.size()));
      if (FAILED(hr)) return hr;
      for (size_t k = 0; k < n.inputs.size(); ++k) asked[k] = rects[k];
    } else if (n.kind == Node::Border) {
      const D2D1_RECT_L& b = nodes_[n.inputs[0]].bounds;
      D2D1_RECT_L r;
      BorderRange(n.request.left, n.request.right, b.left, b.right, n.border->GetExtendModeX(), r.left, r.right);
      BorderRange(n.request.top, n.request.bottom, b.top, b.bottom, n.border->GetExtendModeY(), r.top, r.bottom);
      asked[0] = r;
    }
    for (size_t k = 0; k < n.inputs.size(); ++k) {
      Node& in = nodes_[n.inputs[k]];
      D2D1_RECT_L clipped = Intersect(asked[k], in.bounds);
      if (!IsEmpty(clipped)) in.request = Union(in.request, clipped);
    }
  }
  return S_OK;
}

HRESULT Renderer::Run(int index, bool skipKernels) {
  Node& n = nodes_[index];
  // A source's pixels all come from its bitmap when the request lies inside it; only the rest
  // of a surface needs clearing to transparent first.
  const bool filled =
      n.kind == Node::Source && !skipKernels && SameRect(Intersect(n.request, n.bitmap->Bounds()), n.request);
  if (!(filled ? n.surface.AllocateUnset(n.request) : n.surface.Allocate(n.request))) return E_OUTOFMEMORY;
  switch (n.kind) {
    case Node::Empty: return S_OK;
    case Node::Source:
      if (!skipKernels) n.bitmap->Read(n.surface);
      return S_OK;
    case Node::Border: {
      if (skipKernels) return S_OK;
      const Node& in = nodes_[n.inputs[0]];
      const D2D1_RECT_L b = in.bounds;
      D2D1_EXTEND_MODE mx = n.border->GetExtendModeX(), my = n.border->GetExtendModeY();
      const D2D1_RECT_L r = n.request;
      return ForEachRow(r.top, r.bottom, true, [&](LONG y) {
        LONG sy = ExtendCoordinate(y, b.top, b.bottom, my);
        float* o = n.surface.Row(y);
        for (LONG x = r.left; x < r.right; ++x, o += 4) {
          Pixel p = in.surface.Get(ExtendCoordinate(x, b.left, b.right, mx), sy);
          o[0] = p.r;
          o[1] = p.g;
          o[2] = p.b;
          o[3] = p.a;
        }
      });
    }
    case Node::Draw:
    case Node::Compute: break;
  }
  const RenderState& rs = n.info->State();
  if (!rs.hasShader) return D2DERR_INVALID_GRAPH_CONFIGURATION;
  const Kernel* kernel =
      KernelRegistry::Find(rs.shader, n.kind == Node::Compute ? KernelKind::Compute : KernelKind::Pixel);
  if (!kernel) return D2DERR_INVALID_GRAPH_CONFIGURATION;
  KernelCall call;
  std::vector<ComPtr<ResourceTexture>> textures;
  TexturesOf(rs, textures);
  PrepareCall(n, rs, textures, [this](int k) { return &nodes_[k].surface; }, n.surface, call);
  if (n.kind == Node::Compute) {
    HRESULT hr = n.compute->CalculateThreadgroups(&n.request, &call.groups[0], &call.groups[1], &call.groups[2]);
    if (FAILED(hr)) return hr;
    call.origin = D2D1_POINT_2L{n.request.left, n.request.top};
  }
  LogRun(n, rs, call);
  if (skipKernels) return S_OK;
  HRESULT hr = (*kernel)(call);
  if (FAILED(hr)) return hr;
  ClampSurface(n.surface, n, rs);
  return S_OK;
}

void Renderer::TexturesOf(const RenderState& rs, std::vector<ComPtr<ResourceTexture>>& textures) {
  textures.resize(rs.textures.size());
  for (size_t k = 0; k < rs.textures.size(); ++k) textures[k] = LayerCast<ResourceTexture>(rs.textures[k].Get());
}

template <class SurfaceOf>
void Renderer::PrepareCall(const Node& n, const RenderState& rs, const std::vector<ComPtr<ResourceTexture>>& textures,
                           SurfaceOf surfaceOf, Surface& output, KernelCall& call) const {
  call.inputs.resize(n.inputs.size());
  for (size_t k = 0; k < n.inputs.size(); ++k) {
    call.inputs[k].surface = surfaceOf(n.inputs[k]);
    call.inputs[k].bounds = nodes_[n.inputs[k]].bounds;
    auto d = rs.inputs.find(UINT32(k));
    if (d != rs.inputs.end()) call.inputs[k].filter = d->second.filter;
  }
  call.constants = ConstantView(rs.constants.data(), rs.constants.size());
  call.textures.resize(textures.size());
  for (size_t k = 0; k < textures.size(); ++k) call.textures[k] = textures[k].Get();
  call.outputRect = output.rect;
  call.output = &output;
}

void Renderer::LogRun(const Node& n, const RenderState& rs, const KernelCall& call) {
  if (!state_.recorder.Active()) return;
  std::string text = std::string(n.kind == Node::Compute ? "Dispatch " : "Run ") +
                     state_.recorder.Name("info", n.infoOwner.Get()) + " " + Recorder::Guid(rs.shader) + " " +
                     Recorder::Rect(n.request);
  if (n.kind == Node::Compute)
    text += " groups=" + std::to_string(call.groups[0]) + "x" + std::to_string(call.groups[1]) + "x" +
            std::to_string(call.groups[2]);
  state_.recorder.Log(text);
}

bool Renderer::ClampsOutput(const Node& n, const RenderState& rs) {
  D2D1_BUFFER_PRECISION precision = rs.precision != D2D1_BUFFER_PRECISION_UNKNOWN ? rs.precision : n.owner->Precision();
  return IsNormalisedPrecision(precision);
}

void Renderer::ClampSurface(Surface& surface, const Node& n, const RenderState& rs) {
  if (!ClampsOutput(n, rs)) return;
  // A pixel a vector: MAXPS answers its second operand for NaN and for two zeros, so NaN and -0
  // become +0 as v > 0 ? min(v, 1) : 0 makes them.
  const LONG width = surface.Width();
  ForEachRow(surface.rect.top, surface.rect.bottom, true, [&surface, width](LONG y) {
    float* px = surface.Row(y);
    for (LONG i = 0; i < width; ++i, px += 4)
      _mm_storeu_ps(px, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(px), _mm_setzero_ps()), _mm_set1_ps(1.0f)));
  });
}

HRESULT Renderer::Bounds(ID2D1Image* image, D2D1_RECT_L& bounds) {
  int root = -1;
  HRESULT hr = Expand(image, root);
  if (FAILED(hr)) return hr;
  bounds = nodes_[root].bounds;
  nodes_.clear();
  return S_OK;
}

HRESULT Renderer::Plan(ID2D1Image* image, const D2D1_RECT_L& request, int& root) {
  HRESULT hr = Expand(image, root);
  if (SUCCEEDED(hr)) hr = BackwardRequests(root, request);
  return hr;
}

HRESULT Renderer::RunNodes(int root, int through, bool skipKernels) {
  for (int i = 0; i <= root; ++i)
    if (!IsEmpty(nodes_[i].request))
      for (int k : nodes_[i].inputs) ++nodes_[k].consumers;
  HRESULT hr = S_OK;
  for (int i = 0; i <= through && SUCCEEDED(hr); ++i) {
    Node& n = nodes_[i];
    if (IsEmpty(n.request)) continue;
    hr = Run(i, skipKernels);
    for (int k : n.inputs)
      if (--nodes_[k].consumers == 0) nodes_[k].surface.Free();
  }
  return hr;
}

HRESULT Renderer::RunWhole(int root, bool skipKernels, Surface& out) {
  HRESULT hr = RunNodes(root, root, skipKernels);
  if (SUCCEEDED(hr)) {
    out = std::move(nodes_[root].surface);
    if (IsEmpty(out.rect)) out.Allocate(D2D1_RECT_L{0, 0, 0, 0});
  }
  return hr;
}

bool Renderer::RunsInBands(int root) const {
  if (g_bandRows.load() < 0 || IsEmpty(nodes_[root].request)) return false;
  for (int i = 0; i <= root; ++i) {
    const Node& n = nodes_[i];
    if (IsEmpty(n.request) || n.kind == Node::Empty || n.kind == Node::Source) continue;
    KernelReach reach = KernelReach::Region;
    if (!DrawReach(n, reach)) return false;
    if (ReadsOwnPixel(reach)) continue;
    if (reach != KernelReach::SamePixelWithTables) return false;
    for (size_t k = 1; k < n.inputs.size(); ++k) {
      const Node::Kind table = nodes_[n.inputs[k]].kind;
      if (table != Node::Source && table != Node::Empty) return false;
    }
  }
  return true;
}

bool Renderer::DrawReach(const Node& n, KernelReach& reach) {
  if (n.kind != Node::Draw) return false;
  const RenderState& rs = n.info->State();
  return rs.hasShader && KernelRegistry::Find(rs.shader, KernelKind::Pixel, &reach);
}

bool Renderer::RootRunsInBands(int root) const {
  const Node& n = nodes_[root];
  if (g_bandRows.load() < 0 || IsEmpty(n.request)) return false;
  KernelReach reach = KernelReach::Region;
  return DrawReach(n, reach) && ReadsOwnPixel(reach);
}

HRESULT Renderer::RunBands(int root, const BandSink& sink, bool sinkClamps, bool rootOnly) {
  const D2D1_RECT_L whole = nodes_[root].request;
  LONG rows = g_bandRows.load();
  if (rows <= 0) rows = std::max<LONG>(1, (kBandPixels + whole.right - whole.left - 1) / (whole.right - whole.left));
  const LONG bands = (whole.bottom - whole.top + rows - 1) / rows;
  // What each draw node runs, gathered once: its kernel, state and textures. The transcript
  // names each node's whole request once, as over whole surfaces.
  struct Step {
    const Kernel* kernel = nullptr;
    const RenderState* state = nullptr;
    std::vector<ComPtr<ResourceTexture>> textures;
    KernelReach reach = KernelReach::SamePixel;
  };
  std::vector<Step> steps(size_t(root) + 1);
  // The bitmaps that kernels read as tables, read whole once and shared by every band (read-only
  // from here on); a bitmap only read as a table is not read band by band as well.
  std::vector<Surface> tables(size_t(root) + 1);
  std::vector<bool> banded(size_t(root) + 1, false);
  banded[size_t(root)] = true;
  for (int i = rootOnly ? root : 0; i <= root; ++i) {
    Node& n = nodes_[i];
    if (IsEmpty(n.request) || n.kind != Node::Draw) continue;
    Step& step = steps[size_t(i)];
    step.state = &n.info->State();
    step.kernel = KernelRegistry::Find(step.state->shader, KernelKind::Pixel, &step.reach);
    TexturesOf(*step.state, step.textures);
    KernelCall call;
    LogRun(n, *step.state, call);
    for (size_t k = 0; k < n.inputs.size(); ++k) {
      const int in = n.inputs[k];
      if (k == 0 || step.reach != KernelReach::SamePixelWithTables) {
        banded[size_t(in)] = true;
        continue;
      }
      Node& table = nodes_[in];
      if (table.kind != Node::Source || IsEmpty(table.request) || !IsEmpty(tables[size_t(in)].rect)) continue;
      Surface& whole = tables[size_t(in)];
      const bool filled = SameRect(Intersect(table.request, table.bitmap->Bounds()), table.request);
      if (!(filled ? whole.AllocateUnset(table.request) : whole.Allocate(table.request))) return E_OUTOFMEMORY;
      table.bitmap->Read(whole);
    }
  }
  // Each band runs through every node on one thread, with surfaces and kernel calls of that
  // thread's own that the thread's next band reuses (made before the bands start: no allocation a
  // band, which would make the threads queue for the heap); the row loops inside the kernels run
  // on that thread alone.
  struct BandState {
    std::vector<Surface> surfaces;
    std::vector<KernelCall> calls;
  };
  RowsOptions options;
  options.chunk = 1;
  PerThreadScratch<BandState> states;
  if (!states.Make(options, [root] {
        BandState state;
        state.surfaces.resize(size_t(root) + 1);
        state.calls.resize(size_t(root) + 1);
        return state;
      }))
    return E_OUTOFMEMORY;
  std::atomic<HRESULT> failure{S_OK};
  const RowsEnd ran = ParallelRowsWith(0, int32_t(bands), options, states, [&](int32_t b, BandState& state) {
      std::vector<Surface>& surfaces = state.surfaces;
      std::vector<KernelCall>& calls = state.calls;
      const LONG top = whole.top + b * rows, bottom = std::min(whole.bottom, top + rows);
      HRESULT hr = S_OK;
      bool unclamped = false;
      try {
        for (int i = rootOnly ? root : 0; i <= root && SUCCEEDED(hr); ++i) {
          const Node& n = nodes_[i];
          Surface& out = surfaces[size_t(i)];
          if (IsEmpty(n.request) || n.kind == Node::Empty) continue;
          const D2D1_RECT_L band = Intersect(n.request, D2D1_RECT_L{n.request.left, top, n.request.right, bottom});
          if (IsEmpty(band)) {
            out.rect = D2D1_RECT_L{0, 0, 0, 0};
            out.px.clear();
            continue;
          }
          if (n.kind == Node::Source) {
            if (!banded[size_t(i)]) continue;
            const bool filled = SameRect(Intersect(band, n.bitmap->Bounds()), band);
            if (!(filled ? out.AllocateUnset(band) : out.Allocate(band))) {
              hr = E_OUTOFMEMORY;
              break;
            }
            n.bitmap->Read(out);
            continue;
          }
          // Such a kernel writes every pixel of its band, so the surface needs no clearing.
          if (!out.AllocateUnset(band)) {
            hr = E_OUTOFMEMORY;
            break;
          }
          const Step& step = steps[size_t(i)];
          KernelCall& call = calls[size_t(i)];
          // Over whole inputs, the root's come from their nodes' surfaces.
          PrepareCall(
              n, *step.state, step.textures,
              [&](int k) { return rootOnly ? &nodes_[size_t(k)].surface : &surfaces[size_t(k)]; }, out, call);
          if (step.reach == KernelReach::SamePixelWithTables)
            for (size_t k = 1; k < n.inputs.size(); ++k) call.inputs[k].surface = &tables[size_t(n.inputs[k])];
          hr = (*step.kernel)(call);
          if (FAILED(hr)) break;
          // The sink's own quantisation gives the root's output the same clamp.
          if (i == root && sinkClamps && ClampsOutput(n, *step.state))
            unclamped = true;
          else
            ClampSurface(out, n, *step.state);
        }
        if (SUCCEEDED(hr) && !IsEmpty(surfaces[size_t(root)].rect)) sink(surfaces[size_t(root)], unclamped);
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      } catch (...) {
        hr = E_FAIL;
      }
      if (FAILED(hr)) {
        HRESULT expected = S_OK;
        failure.compare_exchange_strong(expected, hr);
        return false;
      }
      return true;
  });
  return FAILED(failure.load()) ? failure.load() : RowsResult(ran);
}

int Renderer::ChannelSource(int root) const {
  const Node& n = nodes_[root];
  KernelReach reach = KernelReach::Region;
  if (IsEmpty(n.request) || n.inputs.size() != 1 || !DrawReach(n, reach) || reach != KernelReach::SameChannel)
    return -1;
  const int in = n.inputs[0];
  const Node& source = nodes_[in];
  // Every pixel the kernel reads is then the bitmap's own.
  if (source.kind != Node::Source || !SameRect(Intersect(n.request, source.request), n.request) ||
      !SameRect(Intersect(n.request, source.bitmap->Bounds()), n.request))
    return -1;
  return in;
}

HRESULT Renderer::RunChannelKernel(int root, bool sinkClamps, const Surface& in, Surface& out, bool& unclamped) const {
  // As RunBands runs the root over a band.
  const Node& n = nodes_[root];
  const RenderState& rs = n.info->State();
  const Kernel* kernel = KernelRegistry::Find(rs.shader, KernelKind::Pixel);
  if (!kernel) return D2DERR_INVALID_GRAPH_CONFIGURATION;
  std::vector<ComPtr<ResourceTexture>> textures;
  TexturesOf(rs, textures);
  if (!out.AllocateUnset(in.rect)) return E_OUTOFMEMORY;
  KernelCall call;
  PrepareCall(n, rs, textures, [&in](int) { return &in; }, out, call);
  const HRESULT hr = (*kernel)(call);
  if (FAILED(hr)) return hr;
  unclamped = sinkClamps && ClampsOutput(n, rs);
  if (!unclamped) ClampSurface(out, n, rs);
  return S_OK;
}

int Renderer::ByteSource(int root) const {
  const Node& n = nodes_[root];
  KernelReach reach = KernelReach::Region;
  if (IsEmpty(n.request) || n.inputs.size() != 1 || !DrawReach(n, reach) || reach != KernelReach::SamePixel)
    return -1;
  const RenderState& rs = n.info->State();
  if (!ClampsOutput(n, rs) || !KernelRegistry::FindByteRowForm(rs.shader)) return -1;
  const int in = n.inputs[0];
  const Node& source = nodes_[in];
  // Every pixel the kernel reads is then the bitmap's own, read from premultiplied bytes.
  if (source.kind != Node::Source || !SameRect(Intersect(n.request, source.request), n.request) ||
      !SameRect(Intersect(n.request, source.bitmap->Bounds()), n.request) ||
      source.bitmap->Format() != DXGI_FORMAT_B8G8R8A8_UNORM ||
      source.bitmap->AlphaMode() != D2D1_ALPHA_MODE_PREMULTIPLIED)
    return -1;
  return in;
}

HRESULT Renderer::DrawBytes(int root, int source, const ByteDraw& byteDraw) const {
  const Node& n = nodes_[root];
  const RenderState& rs = n.info->State();
  const ByteRowKernel form = KernelRegistry::FindByteRowForm(rs.shader);
  if (!form) return S_FALSE;
  std::vector<ComPtr<ResourceTexture>> textures;
  TexturesOf(rs, textures);
  // The constants and textures alone: the form reads no surface.
  KernelCall call;
  call.constants = ConstantView(rs.constants.data(), rs.constants.size());
  call.textures.resize(textures.size());
  for (size_t k = 0; k < textures.size(); ++k) call.textures[k] = textures[k].Get();
  const ByteKernel run = [&call, form](const BYTE* const* in, BYTE* const* out, UINT32 rows, UINT32 width) {
    return form(call, in, out, rows, width);
  };
  return byteDraw(*nodes_[source].bitmap.Get(), n.request, run);
}

HRESULT Renderer::RenderBands(ID2D1Image* image, const D2D1_RECT_L& request, bool skipKernels, const BandSink& sink,
                              D2D1_RECT_L& covered, bool sinkClamps, const ChannelDraw* channelDraw,
                              const ByteDraw* byteDraw) {
  covered = D2D1_RECT_L{0, 0, 0, 0};
  int root = -1;
  HRESULT hr = Plan(image, request, root);
  // The caller's own drawing of the graph, when one applies: its answer unless it declines (S_FALSE).
  HRESULT drawn = S_FALSE;
  const int byteSource =
      SUCCEEDED(hr) && !skipKernels && byteDraw && *byteDraw && g_byteDrawing.load() ? ByteSource(root) : -1;
  if (byteSource >= 0) drawn = DrawBytes(root, byteSource, *byteDraw);
  const int channelSource = drawn == S_FALSE && SUCCEEDED(hr) && !skipKernels && channelDraw && *channelDraw &&
                                    g_channelDrawing.load()
                                ? ChannelSource(root)
                                : -1;
  if (channelSource >= 0) {
    const ChannelKernel run = [this, root, sinkClamps](const Surface& in, Surface& out, bool& unclamped) {
      return RunChannelKernel(root, sinkClamps, in, out, unclamped);
    };
    drawn = (*channelDraw)(*nodes_[channelSource].bitmap.Get(), nodes_[root].request, run);
  }
  if (drawn != S_FALSE) {
    if (SUCCEEDED(drawn)) covered = nodes_[root].request;
    nodes_.clear();
    images_.clear();
    return drawn;
  }
  if (SUCCEEDED(hr)) {
    if (!skipKernels && RunsInBands(root)) {
      hr = RunBands(root, sink, sinkClamps);
      if (SUCCEEDED(hr)) covered = nodes_[root].request;
    } else if (!skipKernels && RootRunsInBands(root)) {
      hr = RunNodes(root, root - 1, false);
      if (SUCCEEDED(hr)) hr = RunBands(root, sink, sinkClamps, true);
      if (SUCCEEDED(hr)) covered = nodes_[root].request;
    } else {
      Surface out;
      hr = RunWhole(root, skipKernels, out);
      if (SUCCEEDED(hr)) {
        covered = out.rect;
        sink(out, false);
      }
    }
  }
  nodes_.clear();
  images_.clear();
  return hr;
}

}  // namespace d2d
