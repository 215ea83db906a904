#include "platform/d2d/Renderer.h"

#include "core/CpuFeatures.h"
#include "platform/d2d/Bitmap.h"
#include "platform/d2d/BitmapRowsVector.h"
#include "platform/d2d/Effect.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/RenderInfo.h"
#include "platform/d2d/ResourceTexture.h"
#include "platform/d2d/RowLoops.h"
#include "platform/d2d/TransformGraph.h"

#include <emmintrin.h>
#include <omp.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

namespace d2d {
namespace {

constexpr int kMaxDepth = 64;
// About the pixels of a tile of a graph whose nodes read their inputs at their own pixels only,
// when tiles run on all threads at once: 64 KB per float surface (or a row, if longer), so that a
// thread's tile stays in its core's own cache from one node to the next.
constexpr LONG kCacheTilePixels = LONG(1) << 12;
// A tile is high enough when its nodes compute and read at most this many times what one tile
// over the whole output would: four margins high for a node of the same margin above and below.
constexpr double kRecomputed = 1.5;
// How much more the tiles of a graph whose nodes read a few pixels around their own may compute
// and read than one tile over the whole output would, when they run on all threads at once.
constexpr double kRecomputedByRows = 1.25;
// A tile's tail of nodes that read each other at their own pixels runs band by band of about this
// many pixels (16 MB float surfaces), once the tile is more than two such bands high.
constexpr LONG kTailBandPixels = LONG(1) << 20;
// A node whose request is at most this share of the output's is computed once and kept.
constexpr double kSmallShare = 1.0 / 16;
// Where the margins make a pass's tiles taller than the tile size, a node of at most this share
// of its output's pixels is kept when it scales down from its input or is scaled up by a reader:
// a branch of lower resolution is then computed once, its margins left out of the tiles.
constexpr double kLowShare = 1.0 / 4;
// An 8-bit drawing of more bytes than this is stored past the caches.
constexpr uint64_t kStreamedBytes = uint64_t(32) << 20;

std::mutex g_tilingLock;
TilingForTesting g_tiling;
std::atomic<uint64_t> g_bitmapByteDraws{0};
std::atomic<uint64_t> g_rowsFormDraws{0};

TilingForTesting Tiling() {
  std::lock_guard<std::mutex> guard(g_tilingLock);
  return g_tiling;
}

double Area(const D2D1_RECT_L& r) { return IsEmpty(r) ? 0.0 : double(r.right - r.left) * double(r.bottom - r.top); }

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

bool ClampsOutput(const RenderState& rs, const Effect* owner) {
  D2D1_BUFFER_PRECISION precision = rs.precision != D2D1_BUFFER_PRECISION_UNKNOWN ? rs.precision : owner->Precision();
  return IsNormalisedPrecision(precision);
}

// Holds every value of the surface to [0, 1].
void ClampSurface(Surface& surface) {
  const LONG width = surface.Width();
  ForEachRow(surface.rect.top, surface.rect.bottom, true, [&surface, width](LONG y) {
    float* px = surface.Row(y);
    ClampPixels(px, px, width);
  });
}

// n 8-bit pixels s looked up in a table of the bytes made of each pair of colour byte c and alpha
// byte a (entry a 256 + c, from the pixel (c, c, c, a)): colour byte k from the entry of (its own
// byte, alpha), alpha from that of (the first colour byte, alpha). Eight pixels a step in vector
// lanes where the processor has them, from the first output pixel on a 32-byte boundary when
// streamed (the output then stored past the caches).
void LookUpPairs(const uint32_t* table, const BYTE* s, LONG n, BYTE* out, bool streamed) {
  const auto one = [table](const BYTE* p, BYTE* o) {
    const uint32_t* pairsOfAlpha = table + (size_t(p[3]) << 8);
    const uint32_t v = (pairsOfAlpha[p[0]] & 0xFF0000FFu) | (pairsOfAlpha[p[1]] & 0x0000FF00u) |
                       (pairsOfAlpha[p[2]] & 0x00FF0000u);
    std::memcpy(o, &v, 4);
  };
  LONG i = 0;
  if (ActiveIsa() == Isa::Avx2) {
    for (; streamed && i < n && (reinterpret_cast<uintptr_t>(out) & 31) != 0; ++i, s += 4, out += 4) one(s, out);
    const LONG vectored = LONG(LookUpPairs8Avx2(table, s, uint32_t(n - i), out, streamed));
    i += vectored;
    s += size_t(vectored) * 4;
    out += size_t(vectored) * 4;
  }
  for (; i < n; ++i, s += 4, out += 4) one(s, out);
}

// The first failure of work that runs on several threads at once: Run answers nothing, keeping
// the first failure of its body (an exception as E_OUTOFMEMORY or E_FAIL); once one is kept the
// bodies that come after are not run.
class FirstFailure {
 public:
  template <class Body>
  void Run(Body body) noexcept {
    if (FAILED(first_.load(std::memory_order_relaxed))) return;
    HRESULT hr;
    try {
      hr = body();
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    } catch (...) {
      hr = E_FAIL;
    }
    if (FAILED(hr)) {
      HRESULT expected = S_OK;
      first_.compare_exchange_strong(expected, hr);
    }
  }
  HRESULT Result() const { return first_.load(); }

 private:
  std::atomic<HRESULT> first_{S_OK};
};

}  // namespace

void SetTilingForTesting(const TilingForTesting& tiling) {
  std::lock_guard<std::mutex> guard(g_tilingLock);
  g_tiling = tiling;
}

uint64_t BitmapByteDrawsForTesting() { return g_bitmapByteDraws.load(); }
uint64_t RowsFormDrawsForTesting() { return g_rowsFormDraws.load(); }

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

HRESULT Renderer::Ask(const Node& n, const D2D1_RECT_L& out, D2D1_RECT_L* asked) const {
  for (size_t k = 0; k < n.inputs.size(); ++k) asked[k] = D2D1_RECT_L{0, 0, 0, 0};
  if (n.kind == Node::Draw || n.kind == Node::Compute) {
    ID2D1Transform* t = n.kind == Node::Draw ? static_cast<ID2D1Transform*>(n.draw.Get())
                                             : static_cast<ID2D1Transform*>(n.compute.Get());
    D2D1_RECT_L rects[8];
    std::vector<D2D1_RECT_L> more;
    D2D1_RECT_L* r = rects;
    if (n.inputs.size() > 8) {
      more.assign(n.inputs.size(), D2D1_RECT_L{0, 0, 0, 0});
      r = more.data();
    } else {
      for (D2D1_RECT_L& v : rects) v = D2D1_RECT_L{0, 0, 0, 0};
    }
    HRESULT hr = t->MapOutputRectToInputRects(&out, r, UINT32(n.inputs.size()));
    if (FAILED(hr)) return hr;
    for (size_t k = 0; k < n.inputs.size(); ++k) asked[k] = Intersect(r[k], nodes_[n.inputs[k]].bounds);
  } else if (n.kind == Node::Border) {
    const D2D1_RECT_L& b = nodes_[n.inputs[0]].bounds;
    D2D1_RECT_L r;
    BorderRange(out.left, out.right, b.left, b.right, n.border->GetExtendModeX(), r.left, r.right);
    BorderRange(out.top, out.bottom, b.top, b.bottom, n.border->GetExtendModeY(), r.top, r.bottom);
    asked[0] = Intersect(r, b);
  }
  return S_OK;
}

D2D1_RECT_L Renderer::Reach(const Node& n, const D2D1_RECT_L& out) const {
  if (n.margin <= 0 || IsEmpty(out)) return out;
  const D2D1_RECT_L grown{out.left - n.margin, out.top - n.margin, out.right + n.margin, out.bottom + n.margin};
  return Intersect(grown, n.request);
}

HRESULT Renderer::BackwardRequests(int root, const D2D1_RECT_L& request) {
  nodes_[root].request = Intersect(request, nodes_[root].bounds);
  std::vector<D2D1_RECT_L> asked;
  for (int i = root; i >= 0; --i) {
    Node& n = nodes_[i];
    if (n.kind == Node::Compute && !IsEmpty(n.request) && !IsInfinite(n.bounds)) n.request = n.bounds;
    if (IsEmpty(n.request)) continue;
    asked.resize(n.inputs.size());
    HRESULT hr = Ask(n, n.request, asked.data());
    if (FAILED(hr)) return hr;
    for (size_t k = 0; k < n.inputs.size(); ++k) {
      Node& in = nodes_[n.inputs[k]];
      if (!IsEmpty(asked[k])) in.request = Union(in.request, asked[k]);
    }
  }
  return S_OK;
}

void Renderer::LogRun(const Node& n) {
  if (!state_.recorder.Active()) return;
  const RenderState& rs = n.info->State();
  std::string text = std::string(n.kind == Node::Compute ? "Dispatch " : "Run ") +
                     state_.recorder.Name("info", n.infoOwner.Get()) + " " + Recorder::Guid(rs.shader) + " " +
                     Recorder::Rect(n.request);
  if (n.kind == Node::Compute)
    text += " groups=" + std::to_string(n.groups[0]) + "x" + std::to_string(n.groups[1]) + "x" +
            std::to_string(n.groups[2]);
  state_.recorder.Log(text);
}

HRESULT Renderer::Prepare(int root) {
  for (int i = 0; i <= root; ++i) {
    Node& n = nodes_[i];
    if (IsEmpty(n.request) || (n.kind != Node::Draw && n.kind != Node::Compute)) continue;
    const RenderState& rs = n.info->State();
    if (!rs.hasShader) return D2DERR_INVALID_GRAPH_CONFIGURATION;
    KernelReach reach = KernelReach::Region;
    n.kernel = KernelRegistry::Find(rs.shader, n.kind == Node::Compute ? KernelKind::Compute : KernelKind::Pixel, &reach,
                                    &n.margin);
    if (!n.kernel) return D2DERR_INVALID_GRAPH_CONFIGURATION;
    n.writesAll = n.kind == Node::Draw && reach != KernelReach::Region;
    n.readsBitmaps = n.kind == Node::Draw && KernelRegistry::ReadsBitmaps(rs.shader, &n.sparseReads);
    n.clamps = ClampsOutput(rs, n.owner);
    n.textures.resize(rs.textures.size());
    for (size_t k = 0; k < rs.textures.size(); ++k) n.textures[k] = LayerCast<ResourceTexture>(rs.textures[k].Get());
    if (n.kind == Node::Compute) {
      HRESULT hr = n.compute->CalculateThreadgroups(&n.request, &n.groups[0], &n.groups[1], &n.groups[2]);
      if (FAILED(hr)) return hr;
    }
    LogRun(n);
  }
  return S_OK;
}

void Renderer::MarkDirectBitmaps(int root) {
  const bool surfaces = Tiling().bitmapSurfaces;
  std::vector<int> readers(nodes_.size(), 0), able(nodes_.size(), 0);
  for (int i = 0; i <= root; ++i) {
    const Node& n = nodes_[size_t(i)];
    if (IsEmpty(n.request)) continue;
    for (int k : n.inputs) {
      ++readers[size_t(k)];
      if (n.readsBitmaps) ++able[size_t(k)];
    }
  }
  for (int i = 0; i < root; ++i) {
    Node& n = nodes_[size_t(i)];
    n.direct = !surfaces && n.kind == Node::Source && !IsEmpty(n.request) && readers[size_t(i)] > 0 &&
               able[size_t(i)] == readers[size_t(i)];
  }
}

HRESULT Renderer::Bounds(ID2D1Image* image, D2D1_RECT_L& bounds) {
  int root = -1;
  HRESULT hr = Expand(image, root);
  if (SUCCEEDED(hr)) bounds = nodes_[root].bounds;
  nodes_.clear();
  images_.clear();
  return hr;
}

HRESULT Renderer::ReadsOwnPixels(ID2D1Image* image, bool& own) {
  own = false;
  int root = -1;
  HRESULT hr = Expand(image, root);
  if (SUCCEEDED(hr)) {
    own = true;
    for (const Node& n : nodes_) {
      if (n.kind == Node::Empty || n.kind == Node::Source) continue;
      KernelReach reach = KernelReach::Region;
      own = n.kind == Node::Draw && n.info->State().hasShader &&
            KernelRegistry::Find(n.info->State().shader, KernelKind::Pixel, &reach) &&
            (reach == KernelReach::SamePixel || reach == KernelReach::SameChannel);
      if (!own) break;
    }
  }
  nodes_.clear();
  images_.clear();
  return hr;
}

void Renderer::PassNodes(int output, Pass& pass) const {
  pass.output = output;
  pass.local.assign(nodes_.size(), -1);
  std::vector<int> stack{output};
  std::vector<bool> seen(nodes_.size(), false);
  seen[size_t(output)] = true;
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    pass.nodes.push_back(i);
    for (int k : nodes_[size_t(i)].inputs)
      if (!seen[size_t(k)] && !nodes_[size_t(k)].kept) {
        seen[size_t(k)] = true;
        stack.push_back(k);
      }
  }
  std::sort(pass.nodes.begin(), pass.nodes.end());
  for (size_t k = 0; k < pass.nodes.size(); ++k) pass.local[size_t(pass.nodes[k])] = int(k);
}

HRESULT Renderer::CutTiles(Pass& pass, LONG rows, LONG columns) const {
  const D2D1_RECT_L whole = nodes_[size_t(pass.output)].request;
  rows = std::max<LONG>(1, rows);
  if (columns <= 0) columns = whole.right - whole.left;
  pass.tiles.clear();
  for (LONG y = whole.top; y < whole.bottom; y += std::min(rows, whole.bottom - y))
    for (LONG x = whole.left; x < whole.right; x += std::min(columns, whole.right - x))
      pass.tiles.push_back(D2D1_RECT_L{x, y, x + std::min(columns, whole.right - x), y + std::min(rows, whole.bottom - y)});
  if (pass.tiles.size() == 1) {
    // One tile: every node over its whole request, as the draw worked it out.
    pass.requests.clear();
    for (int i : pass.nodes) pass.requests.push_back(nodes_[size_t(i)].request);
    return S_OK;
  }
  pass.requests.assign(pass.tiles.size() * pass.nodes.size(), D2D1_RECT_L{0, 0, 0, 0});
  for (size_t t = 0; t < pass.tiles.size(); ++t) {
    HRESULT hr = RequestTile(pass, t);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT Renderer::RequestTile(Pass& pass, size_t t) const {
  const size_t count = pass.nodes.size();
  D2D1_RECT_L* req = &pass.requests[t * count];
  req[count - 1] = pass.tiles[t];
  D2D1_RECT_L few[8];
  std::vector<D2D1_RECT_L> more;
  for (size_t k = count; k-- > 0;) {
    const Node& n = nodes_[size_t(pass.nodes[k])];
    if (IsEmpty(req[k]) || n.inputs.empty()) continue;
    if (n.inputs.size() > 8) more.resize(n.inputs.size());
    D2D1_RECT_L* asked = n.inputs.size() > 8 ? more.data() : few;
    HRESULT hr = Ask(n, Reach(n, req[k]), asked);
    if (FAILED(hr)) return hr;
    for (size_t j = 0; j < n.inputs.size(); ++j) {
      const int local = pass.local[size_t(n.inputs[j])];
      if (local >= 0 && !IsEmpty(asked[j])) req[local] = Union(req[local], asked[j]);
    }
  }
  return S_OK;
}

double Renderer::Recomputed(const Pass& pass) const {
  // What a node costs over a rectangle: its pixels and the pixels it reads of its inputs.
  const size_t count = pass.nodes.size();
  std::vector<double> tiled(count, 0.0), single(count, 0.0);
  std::vector<D2D1_RECT_L> asked;
  // (A sampler reading a bitmap where it stands reads about its own pixels' worth of it.)
  const auto cost = [&](const Node& n, const D2D1_RECT_L& r) {
    double c = Area(r);
    asked.resize(n.inputs.size());
    if (!n.inputs.empty() && !IsEmpty(r) && SUCCEEDED(Ask(n, Reach(n, r), asked.data())))
      for (size_t j = 0; j < asked.size(); ++j)
        c += n.sparseReads && nodes_[size_t(n.inputs[j])].direct ? (IsEmpty(asked[j]) ? 0.0 : Area(r)) : Area(asked[j]);
    return c;
  };
  std::vector<D2D1_RECT_L> whole(count, D2D1_RECT_L{0, 0, 0, 0});
  for (size_t t = 0; t < pass.tiles.size(); ++t)
    for (size_t k = 0; k < count; ++k) {
      const D2D1_RECT_L& r = pass.requests[t * count + k];
      whole[k] = Union(whole[k], r);
      tiled[k] += cost(nodes_[size_t(pass.nodes[k])], r);
    }
  double worst = 1.0;
  for (size_t k = 0; k < count; ++k) {
    // A bitmap read where it stands costs its readers' reads alone.
    if (nodes_[size_t(pass.nodes[k])].direct) continue;
    single[k] = cost(nodes_[size_t(pass.nodes[k])], whole[k]);
    if (single[k] > 0) worst = std::max(worst, tiled[k] / single[k]);
  }
  return worst;
}

void Renderer::ReadWhole(const Pass& pass, std::vector<int>& found) const {
  const size_t count = pass.nodes.size();
  for (size_t k = 0; k + 1 < count; ++k) {
    const Node& n = nodes_[size_t(pass.nodes[k])];
    if (n.kind == Node::Empty || n.direct) continue;
    D2D1_RECT_L whole{0, 0, 0, 0};
    double largest = 0;
    size_t reading = 0;
    for (size_t t = 0; t < pass.tiles.size(); ++t) {
      const D2D1_RECT_L& r = pass.requests[t * count + k];
      if (IsEmpty(r)) continue;
      ++reading;
      whole = Union(whole, r);
      largest = std::max(largest, Area(r));
    }
    if (reading >= 3 && 2 * largest >= Area(whole)) found.push_back(pass.nodes[k]);
  }
}

void Renderer::Boundaries(const Pass& pass, std::vector<int>& found) const {
  const double outputArea = Area(nodes_[size_t(pass.output)].request);
  for (size_t k = 0; k + 1 < pass.nodes.size(); ++k) {
    const Node& n = nodes_[size_t(pass.nodes[k])];
    const double area = Area(n.request);
    if ((n.kind != Node::Draw && n.kind != Node::Border) || area <= 0 || area * kLowShare > outputArea) continue;
    // An input of twice the pixels (the node scales down), or a reader in the pass of twice the
    // pixels (it is scaled up).
    bool boundary = false;
    for (int i : n.inputs) boundary = boundary || Area(nodes_[size_t(i)].request) >= 2 * area;
    for (size_t j = k + 1; j < pass.nodes.size() && !boundary; ++j) {
      const Node& reader = nodes_[size_t(pass.nodes[j])];
      if (std::find(reader.inputs.begin(), reader.inputs.end(), pass.nodes[k]) != reader.inputs.end())
        boundary = Area(reader.request) >= 2 * area;
    }
    if (boundary) found.push_back(pass.nodes[k]);
  }
}

HRESULT Renderer::ChooseTiles(Pass& pass, const D2D1_SIZE_U& tileSize) const {
  const Node& out = nodes_[size_t(pass.output)];
  const LONG width = out.request.right - out.request.left, height = out.request.bottom - out.request.top;
  const TilingForTesting seam = Tiling();
  pass.parallelTiles = false;
  pass.marginBound = false;
  // A compute node runs once over the whole rectangle its transform reports.
  if (out.kind == Node::Compute) return CutTiles(pass, height, 0);
  if (seam.rows > 0 || seam.columns > 0) {
    pass.parallelTiles = seam.columns <= 0;
    return CutTiles(pass, seam.rows > 0 ? seam.rows : height, seam.columns);
  }
  // The rows of the tile area the context was given, and of a tile that stays in a core's cache.
  const LONG sized = LONG(std::max<double>(1.0, std::min<double>(height, double(tileSize.width) * tileSize.height / width)));
  const LONG cached = std::max<LONG>(1, kCacheTilePixels / width);
  if (height <= std::min(sized, cached)) return CutTiles(pass, height, 0);
  // A graph whose nodes all read their inputs at their own pixels only: each tile on one thread
  // through every node, small enough to stay in its core's cache. One tile of a row in the middle
  // tells (its nodes' requests are that row).
  {
    Pass probe;
    probe.output = pass.output;
    probe.nodes = pass.nodes;
    probe.local = pass.local;
    const LONG middle = out.request.top + height / 2;
    probe.tiles.push_back(D2D1_RECT_L{out.request.left, middle, out.request.right, middle + 1});
    probe.requests.assign(pass.nodes.size(), D2D1_RECT_L{0, 0, 0, 0});
    HRESULT hr = RequestTile(probe, 0);
    if (FAILED(hr)) return hr;
    // Every node's request and what it asks of its inputs (kept ones too) lie in that row.
    const auto inRow = [&](const D2D1_RECT_L& r) {
      return IsEmpty(r) ||
             (r.top >= middle && r.bottom <= middle + 1 && r.left >= out.request.left && r.right <= out.request.right);
    };
    bool samePixel = true;
    std::vector<D2D1_RECT_L> asked;
    for (size_t k = 0; k < pass.nodes.size() && samePixel; ++k) {
      const Node& n = nodes_[size_t(pass.nodes[k])];
      const D2D1_RECT_L& r = probe.requests[k];
      samePixel = inRow(r);
      if (!samePixel || IsEmpty(r) || n.inputs.empty()) continue;
      asked.resize(n.inputs.size());
      if (FAILED(hr = Ask(n, Reach(n, r), asked.data()))) return hr;
      for (const D2D1_RECT_L& a : asked) samePixel = samePixel && inRow(a);
    }
    if (samePixel) {
      pass.parallelTiles = true;
      return CutTiles(pass, std::min(sized, cached), 0);
    }
  }
  if (height <= sized) return CutTiles(pass, height, 0);
  // A graph whose nodes read only a few pixels around their own (a small convolution, a shift):
  // a tile of the tile size cut into one tile of full-width rows for each thread, the tiles on all
  // threads at once, each through every node on one thread as above, when they recompute at most
  // kRecomputedByRows times what one tile over the whole output would. The threads' surfaces
  // together hold what one tile's would, and stay in the caches from one node to the next.
  if (!InsideParallelRegion() && omp_get_max_threads() > 1) {
    const LONG rows = std::max<LONG>(1, sized / omp_get_max_threads());
    const HRESULT cut = CutTiles(pass, rows, 0);
    if (FAILED(cut)) return cut;
    if (Recomputed(pass) <= kRecomputedByRows) {
      pass.parallelTiles = true;
      return S_OK;
    }
  }
  // The least rows whose tiles recompute at most kRecomputed times what one tile would.
  LONG lo = 1, hi = std::max<LONG>(2, sized);
  HRESULT hr;
  for (;; hi = std::min(height, 2 * hi)) {
    if (FAILED(hr = CutTiles(pass, hi, 0))) return hr;
    if (hi >= height || Recomputed(pass) <= kRecomputed) break;
    lo = hi;
  }
  while (hi - lo > 1 && hi > sized) {
    const LONG mid = lo + (hi - lo) / 2;
    if (FAILED(hr = CutTiles(pass, mid, 0))) return hr;
    (Recomputed(pass) <= kRecomputed ? hi : lo) = mid;
  }
  pass.marginBound = hi > sized;
  return CutTiles(pass, std::max(hi, sized), 0);
}

HRESULT Renderer::Schedule(int root, std::vector<Pass>& passes) {
  const TilingForTesting seam = Tiling();
  const double rootArea = Area(nodes_[size_t(root)].request);
  for (int i = 0; i <= root; ++i) {
    Node& n = nodes_[size_t(i)];
    if (IsEmpty(n.request)) continue;
    if (n.kind == Node::Compute) {
      // A compute kernel reads its inputs whole: they are computed once and kept.
      n.kept = true;
      for (int k : n.inputs)
        if (nodes_[size_t(k)].kind != Node::Empty && nodes_[size_t(k)].kind != Node::Source) nodes_[size_t(k)].kept = true;
    } else if (!seam.recomputeAll && i != root && (n.kind == Node::Draw || n.kind == Node::Border) &&
               Area(n.request) <= kSmallShare * rootArea) {
      n.kept = true;
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    passes.clear();
    for (int i = 0; i <= root; ++i) {
      if ((i != root && !nodes_[size_t(i)].kept) || IsEmpty(nodes_[size_t(i)].request)) continue;
      Pass pass;
      PassNodes(i, pass);
      HRESULT hr = ChooseTiles(pass, state_.tileSize);
      if (FAILED(hr)) return hr;
      if (!seam.recomputeAll) {
        std::vector<int> whole;
        ReadWhole(pass, whole);
        if (pass.marginBound) Boundaries(pass, whole);
        for (int k : whole) nodes_[size_t(k)].kept = changed = true;
      }
      passes.push_back(std::move(pass));
    }
  }
  for (size_t p = 0; p < passes.size(); ++p)
    for (int i : passes[p].nodes)
      for (int k : nodes_[size_t(i)].inputs)
        if (passes[p].local[size_t(k)] < 0) nodes_[size_t(k)].lastReader = int(p);
  return S_OK;
}

struct Renderer::Worker {
  std::vector<Surface> pool;
  std::vector<char> busy;
  std::vector<int> slot;  // per node of the pass: its surface in the pool, or -1
  std::vector<int> uses;  // per node of the pass: its readers in the tile still to run
  std::vector<const Surface*> inputs;
  std::vector<D2D1_RECT_L> held;  // per input: what a bitmap read where it stands holds
  // Per node of the pass: its kernel call, kept from tile to tile so that a tile allocates
  // nothing once the worker has run one (threads would queue for the heap).
  std::vector<KernelCall> calls;

  // A free surface of the pool for count floats: the least that holds them, else the largest.
  int Take(size_t count) {
    int best = -1;
    for (size_t i = 0; i < pool.size(); ++i) {
      if (busy[i]) continue;
      const size_t capacity = pool[i].px.capacity();
      if (best < 0) {
        best = int(i);
        continue;
      }
      const size_t held = pool[size_t(best)].px.capacity();
      if ((capacity >= count && (held < count || capacity < held)) || (held < count && capacity > held)) best = int(i);
    }
    if (best < 0) {
      pool.emplace_back();
      busy.push_back(0);
      best = int(pool.size() - 1);
    }
    busy[size_t(best)] = 1;
    return best;
  }
  void Give(int& s) {
    if (s >= 0) busy[size_t(s)] = 0;
    s = -1;
  }
};

HRESULT Renderer::RunNode(const Node& n, const D2D1_RECT_L& rect, const std::vector<const Surface*>& inputs,
                          Surface& out, KernelCall& call, const std::vector<D2D1_RECT_L>* held) const {
  switch (n.kind) {
    case Node::Empty: return S_OK;
    case Node::Source: {
      // Pixels outside the bitmap read transparent; the others all come from it.
      const bool filled = SameRect(Intersect(rect, n.bitmap->Bounds()), rect);
      if (!(filled ? out.AllocateUnset(rect) : out.Allocate(rect))) return E_OUTOFMEMORY;
      n.bitmap->Read(out);
      return S_OK;
    }
    case Node::Border: {
      if (!out.AllocateUnset(rect)) return E_OUTOFMEMORY;
      const Surface& in = *inputs[0];
      const D2D1_RECT_L b = nodes_[size_t(n.inputs[0])].bounds;
      const D2D1_EXTEND_MODE mx = n.border->GetExtendModeX(), my = n.border->GetExtendModeY();
      ForEachRow(rect.top, rect.bottom, true, [&](LONG y) {
        const LONG sy = ExtendCoordinate(y, b.top, b.bottom, my);
        float* o = out.Row(y);
        for (LONG x = rect.left; x < rect.right; ++x, o += 4) {
          const Pixel p = in.Get(ExtendCoordinate(x, b.left, b.right, mx), sy);
          o[0] = p.r, o[1] = p.g, o[2] = p.b, o[3] = p.a;
        }
      });
      return S_OK;
    }
    case Node::Draw:
    case Node::Compute: break;
  }
  if (!(n.writesAll ? out.AllocateUnset(rect) : out.Allocate(rect))) return E_OUTOFMEMORY;
  const RenderState& rs = n.info->State();
  call.inputs.resize(n.inputs.size());
  for (size_t k = 0; k < n.inputs.size(); ++k) {
    const Node& input = nodes_[size_t(n.inputs[k])];
    call.inputs[k].surface = inputs[k];
    const bool direct = !inputs[k] && input.direct && held;
    call.inputs[k].bitmap = direct ? input.bitmap.Get() : nullptr;
    call.inputs[k].held = direct ? (*held)[k] : D2D1_RECT_L{0, 0, 0, 0};
    call.inputs[k].bounds = input.bounds;
    auto d = rs.inputs.find(UINT32(k));
    if (d != rs.inputs.end()) call.inputs[k].filter = d->second.filter;
  }
  call.constants = ConstantView(rs.constants.data(), rs.constants.size());
  call.textures.resize(n.textures.size());
  for (size_t k = 0; k < n.textures.size(); ++k) call.textures[k] = n.textures[k].Get();
  call.outputRect = out.rect;
  call.drawRect = n.request;
  call.output = &out;
  if (n.kind == Node::Compute) {
    std::memcpy(call.groups, n.groups, sizeof call.groups);
    call.origin = D2D1_POINT_2L{n.request.left, n.request.top};
  }
  return (*n.kernel)(call);
}

bool Renderer::Banded(const Node& n) { return n.kind == Node::Draw && !n.direct; }

size_t Renderer::TailStart(const Pass& pass, const D2D1_RECT_L* req) const {
  const size_t count = pass.nodes.size();
  const D2D1_RECT_L& rect = req[count - 1];
  // Whether node j reads its inputs at its own pixels only.
  const auto ownPixels = [&](size_t j) {
    const Node& n = nodes_[size_t(pass.nodes[j])];
    KernelReach reach = KernelReach::Region;
    return n.kind == Node::Draw && n.margin == 0 && n.info->State().hasShader &&
           KernelRegistry::Find(n.info->State().shader, KernelKind::Pixel, &reach) &&
           (reach == KernelReach::SamePixel || reach == KernelReach::SameChannel);
  };
  size_t first = count;
  for (size_t k = count; k-- > 0;) {
    const Node& n = nodes_[size_t(pass.nodes[k])];
    // Bitmaps and empty nodes among the tail's run over the whole tile before the bands.
    if (k + 1 < count && (n.kind == Node::Source || n.kind == Node::Empty || n.direct)) continue;
    if (!Banded(n) || (!IsEmpty(req[k]) && (req[k].top < rect.top || req[k].bottom > rect.bottom))) break;
    bool readOwn = true;
    for (size_t j = k + 1; j < count && readOwn; ++j) {
      const std::vector<int>& in = nodes_[size_t(pass.nodes[j])].inputs;
      if (std::find(in.begin(), in.end(), pass.nodes[k]) != in.end()) readOwn = ownPixels(j);
    }
    if (!readOwn) break;
    first = k;
  }
  return first;
}

HRESULT Renderer::RunTile(const Pass& pass, size_t tile, Worker& w, bool root, const TileSink& sink) {
  static const Surface kNothing;
  const size_t count = pass.nodes.size();
  const D2D1_RECT_L* req = &pass.requests[tile * count];
  // A tall tile runs its tail of nodes that read each other at their own pixels band by band, so
  // that it holds their surfaces only for a band of rows; the nodes before the tail run over the
  // whole tile as before.
  const D2D1_RECT_L& result = req[count - 1];
  const LONG bandSeam = Tiling().tailBandRows;
  const LONG band =
      bandSeam > 0 ? bandSeam : std::max<LONG>(1, kTailBandPixels / std::max<LONG>(1, result.right - result.left));
  const size_t tail = !IsEmpty(result) && result.bottom - result.top > 2 * band ? TailStart(pass, req) : count;
  w.slot.assign(count, -1);
  w.uses.assign(count, 0);
  w.calls.resize(count);
  for (size_t k = 0; k < count; ++k)
    if (!IsEmpty(req[k]))
      for (int i : nodes_[size_t(pass.nodes[k])].inputs)
        if (pass.local[size_t(i)] >= 0) ++w.uses[size_t(pass.local[size_t(i)])];
  // Node k over rect into a surface of the pool, its inputs from their surfaces.
  const auto run = [&](size_t k, const D2D1_RECT_L& rect) {
    const Node& n = nodes_[size_t(pass.nodes[k])];
    const int s = w.Take(size_t(Area(rect)) * 4);
    w.inputs.resize(n.inputs.size());
    w.held.resize(n.inputs.size());
    for (size_t j = 0; j < n.inputs.size(); ++j) {
      const int local = pass.local[size_t(n.inputs[j])];
      const bool direct = local >= 0 && nodes_[size_t(n.inputs[j])].direct;
      w.inputs[j] = local < 0 ? &nodes_[size_t(n.inputs[j])].whole
                    : direct  ? nullptr
                    : w.slot[size_t(local)] >= 0 ? &w.pool[size_t(w.slot[size_t(local)])]
                                                 : &kNothing;
      w.held[j] = direct ? req[size_t(local)] : D2D1_RECT_L{0, 0, 0, 0};
    }
    Surface& out = w.pool[size_t(s)];
    w.slot[k] = s;
    const bool clamp = n.clamps && !(k + 1 == count && root && sink.clamps);
    w.calls[k].clampOutput = clamp;
    w.calls[k].clamped = false;
    HRESULT hr = RunNode(n, rect, w.inputs, out, w.calls[k], &w.held);
    if (SUCCEEDED(hr) && clamp && !w.calls[k].clamped) ClampSurface(out);
    return hr;
  };
  // The last node's surface handed to the sink, or into the pass's kept surface.
  const auto deliver = [&](const Surface& result) {
    if (root) {
      if (sink.floats) sink.floats(result, nodes_[size_t(pass.output)].clamps && sink.clamps);
      return;
    }
    Surface& whole = nodes_[size_t(pass.output)].whole;
    const D2D1_RECT_L r = result.rect;
    ForEachRow(r.top, r.bottom, true, [&](LONG y) {
      std::memcpy(whole.At(r.left, y), result.Row(y), size_t(r.right - r.left) * 4 * sizeof(float));
    });
  };
  for (size_t k = 0; k < count; ++k) {
    const Node& n = nodes_[size_t(pass.nodes[k])];
    // A bitmap its readers read where it stands is not made a surface.
    if (IsEmpty(req[k]) || n.kind == Node::Empty || n.direct || (k >= tail && Banded(n))) continue;
    HRESULT hr = run(k, req[k]);
    if (FAILED(hr)) return hr;
    for (int i : n.inputs) {
      const int local = pass.local[size_t(i)];
      if (local >= 0 && --w.uses[size_t(local)] == 0) w.Give(w.slot[size_t(local)]);
    }
    if (k + 1 != count && w.uses[k] == 0) w.Give(w.slot[k]);
  }
  if (tail < count) {
    // Every tail node's request lies in the tile's rows; band by band, each node over its request's
    // part in the band's rows, the surfaces before the tail kept until the last band.
    for (LONG top = result.top; top < result.bottom; top += band) {
      const D2D1_RECT_L rows{result.left, top, result.right, std::min(result.bottom, top + band)};
      for (size_t k = tail; k < count; ++k) {
        const D2D1_RECT_L part = Intersect(req[k], rows);
        if (!Banded(nodes_[size_t(pass.nodes[k])]) || IsEmpty(part)) continue;
        HRESULT hr = run(k, part);
        if (FAILED(hr)) return hr;
      }
      if (w.slot[count - 1] >= 0) deliver(w.pool[size_t(w.slot[count - 1])]);
      for (size_t k = tail; k < count; ++k)
        if (Banded(nodes_[size_t(pass.nodes[k])])) w.Give(w.slot[k]);
    }
    for (size_t k = 0; k < count; ++k) w.Give(w.slot[k]);
    return S_OK;
  }
  const int s = w.slot[count - 1];
  if (s < 0) return S_OK;
  deliver(w.pool[size_t(s)]);
  w.Give(w.slot[count - 1]);
  return S_OK;
}

HRESULT Renderer::RunPass(const Pass& pass, bool root, const TileSink& sink) {
  if (root) {
    const HRESULT hr = RunBytes(pass, sink);
    if (hr != S_FALSE) return hr;
  } else if (!nodes_[size_t(pass.output)].whole.AllocateUnset(nodes_[size_t(pass.output)].request)) {
    return E_OUTOFMEMORY;
  }
  FirstFailure failure;
  const auto run = [&](Worker& w, size_t t) { failure.Run([&] { return RunTile(pass, t, w, root, sink); }); };
  const LONG tiles = LONG(pass.tiles.size());
  if (pass.parallelTiles && tiles > 1 && !InsideParallelRegion()) {
    // Each tile runs through every node on one thread, with surfaces of that thread's own that
    // its next tile reuses; parallel loops inside the kernels run on that thread alone.
#pragma omp parallel
    {
      omp_set_num_threads(1);
      Worker w;
#pragma omp for schedule(dynamic, 1)
      for (LONG t = 0; t < tiles; ++t) run(w, size_t(t));
    }
  } else {
    Worker w;
    for (LONG t = 0; t < tiles; ++t) run(w, size_t(t));
  }
  return failure.Result();
}

HRESULT Renderer::RunBytes(const Pass& pass, const TileSink& sink) {
  if (Tiling().floatsOnly || sink.byteFormat == DXGI_FORMAT_UNKNOWN || !sink.byteRow) return S_FALSE;
  const Node& n = nodes_[size_t(pass.output)];
  if (n.kind != Node::Draw || n.inputs.empty()) return S_FALSE;
  if (const ByteInputsKernel inputsForm = KernelRegistry::FindByteInputsForm(n.info->State().shader)) {
    const HRESULT hr = RunBytesOfBitmaps(n, inputsForm, sink);
    if (hr != S_FALSE) return hr;
  }
  if (const RowsKernel rowsForm = KernelRegistry::FindRowsForm(n.info->State().shader)) {
    const HRESULT hr = RunRowsIntoBytes(n, rowsForm, sink);
    if (hr != S_FALSE) return hr;
  }
  if (n.inputs.size() != 1) return S_FALSE;
  const Node& source = nodes_[size_t(n.inputs[0])];
  // Every pixel the kernel reads is the bitmap's own.
  if (source.kind != Node::Source || !SameRect(Intersect(n.request, source.bitmap->Bounds()), n.request)) return S_FALSE;
  const RenderState& rs = n.info->State();
  KernelReach reach = KernelReach::Region;
  KernelRegistry::Find(rs.shader, KernelKind::Pixel, &reach);
  const ByteRowKernel form = KernelRegistry::FindByteRowForm(rs.shader);
  const DXGI_FORMAT format = source.bitmap->Format();
  const bool byForm = form && reach == KernelReach::SamePixel && n.clamps && format == DXGI_FORMAT_B8G8R8A8_UNORM &&
                      source.bitmap->AlphaMode() == D2D1_ALPHA_MODE_PREMULTIPLIED &&
                      sink.byteFormat == DXGI_FORMAT_B8G8R8A8_UNORM;
  const bool byPairs = !byForm && reach == KernelReach::SameChannel && format == sink.byteFormat &&
                       (format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM);
  if (!byForm && !byPairs) return S_FALSE;
  // The constants and textures: the 8-bit form reads no surface.
  KernelCall call;
  call.constants = ConstantView(rs.constants.data(), rs.constants.size());
  call.textures.resize(n.textures.size());
  for (size_t k = 0; k < n.textures.size(); ++k) call.textures[k] = n.textures[k].Get();
  // A kernel of one colour channel and alpha at a time over an 8-bit bitmap of the target's
  // format: each pair of colour byte c and alpha byte a goes through the kernel once, as the
  // pixel (c, c, c, a) of a bitmap like the source, and comes out as the target's bytes (entry
  // a 256 + c); every pixel's bytes are then looked up, channel k's at (its colour byte, its alpha
  // byte) and alpha at (the first colour byte, the alpha byte). The bytes are those of the float
  // tiles, since each comes from the same decoding, kernel, clamp and encoding of the same values.
  std::vector<uint32_t> table;
  if (byPairs) {
    constexpr LONG kLevels = 256;
    std::vector<BYTE> pairBytes(size_t(kLevels) * kLevels * 4);
    for (size_t i = 0; i < size_t(kLevels) * kLevels; ++i) {
      BYTE* p = &pairBytes[i * 4];
      p[0] = p[1] = p[2] = BYTE(i & 0xFF);
      p[3] = BYTE(i >> 8);
    }
    const D2D1_BITMAP_PROPERTIES1 properties{{format, source.bitmap->AlphaMode()}, 96.0f, 96.0f,
                                             D2D1_BITMAP_OPTIONS_NONE, nullptr};
    ComPtr<Bitmap> pairs;
    HRESULT hr = Bitmap::Create(nullptr, D2D1_SIZE_U{kLevels, kLevels}, pairBytes.data(), kLevels * 4, properties, pairs);
    if (FAILED(hr)) return hr;
    Surface in, out;
    if (!in.AllocateUnset(D2D1_RECT_L{0, 0, kLevels, kLevels})) return E_OUTOFMEMORY;
    pairs->Read(in);
    const std::vector<const Surface*> inputs{&in};
    KernelCall pairCall;
    hr = RunNode(n, in.rect, inputs, out, pairCall);
    if (FAILED(hr)) return hr;
    if (n.clamps) ClampSurface(out);
    table.resize(size_t(kLevels) * kLevels);
    BYTE encoded[kLevels * 4];
    float composed[kLevels * 4];
    for (LONG a = 0; a < kLevels; ++a) {
      const float* s = out.Row(a);
      if (sink.byteSourceOver && !FiniteAlphas(s, kLevels)) {
        // Over a transparent target, as the float tiles are composed there.
        for (LONG i = 0; i < 4 * kLevels; i += 4) {
          const float kd = 1 - s[i + 3];
          for (int c = 0; c < 4; ++c) composed[i + c] = s[i + c] + 0.0f * kd;
        }
        s = composed;
      }
      Bitmap::EncodeRow(sink.byteFormat, D2D1_ALPHA_MODE_PREMULTIPLIED, s, kLevels, encoded);
      std::memcpy(&table[size_t(a) * kLevels], encoded, sizeof encoded);
    }
  }
  const D2D1_RECT_L r = n.request;
  const UINT32 columns = UINT32(r.right - r.left);
  const std::vector<BYTE> zeroRow(size_t(columns) * 4, 0);
  // A drawing larger than the caches hold is looked up into the target past them: its rows would
  // have left the caches before anything reads them again.
  const bool streamed = uint64_t(columns) * 4 * uint64_t(r.bottom - r.top) > kStreamedBytes;
  FirstFailure failure;
  // The loop fails before any row runs when the threads' states cannot be made: then no row of
  // the target was written, which must not pass for a drawing.
  const HRESULT rows = ForEachRowDynamicWith(r.top, r.bottom, 4, [] { return 0; }, [&](int, LONG y) {
    failure.Run([&]() -> HRESULT {
      const BYTE* held = source.bitmap->HeldRowBytes(UINT32(y));
      const BYTE* in = held ? held + size_t(r.left) * 4 : zeroRow.data();
      BYTE* out = sink.byteRow(y, r.left, r.right);
      if (byForm) return form(call, &in, &out, 1, columns);
      LookUpPairs(table.data(), in, LONG(columns), out, streamed);
      return S_OK;
    });
  });
  return FAILED(rows) ? rows : failure.Result();
}

HRESULT Renderer::RunBytesOfBitmaps(const Node& n, ByteInputsKernel form, const TileSink& sink) {
  const RenderState& rs = n.info->State();
  KernelReach reach = KernelReach::Region;
  KernelRegistry::Find(rs.shader, KernelKind::Pixel, &reach);
  if (reach != KernelReach::SamePixel || !n.clamps || sink.byteFormat != DXGI_FORMAT_B8G8R8A8_UNORM) return S_FALSE;
  // Every input a premultiplied 8-bit bitmap that holds every pixel the kernel reads.
  std::vector<const Bitmap*> sources;
  for (int k : n.inputs) {
    const Node& source = nodes_[size_t(k)];
    if (source.kind != Node::Source || source.bitmap->Format() != DXGI_FORMAT_B8G8R8A8_UNORM ||
        source.bitmap->AlphaMode() != D2D1_ALPHA_MODE_PREMULTIPLIED ||
        !SameRect(Intersect(n.request, source.bitmap->Bounds()), n.request))
      return S_FALSE;
    sources.push_back(source.bitmap.Get());
  }
  KernelCall call;
  call.constants = ConstantView(rs.constants.data(), rs.constants.size());
  call.textures.resize(n.textures.size());
  for (size_t k = 0; k < n.textures.size(); ++k) call.textures[k] = n.textures[k].Get();
  const UINT32 inputs = UINT32(sources.size());
  // Whether the form takes these constants.
  const HRESULT takes = form(call, nullptr, inputs, nullptr, 0);
  if (takes != S_OK) return FAILED(takes) ? takes : S_FALSE;
  g_bitmapByteDraws.fetch_add(1);
  const D2D1_RECT_L r = n.request;
  const UINT32 columns = UINT32(r.right - r.left);
  const std::vector<BYTE> zeroRow(size_t(columns) * 4, 0);
  FirstFailure failure;
  const HRESULT rows = ForEachRowDynamicWith(
      r.top, r.bottom, 4, [&] { return std::vector<const BYTE*>(inputs); },
      [&](std::vector<const BYTE*>& in, LONG y) {
        failure.Run([&]() -> HRESULT {
          for (UINT32 k = 0; k < inputs; ++k) {
            const BYTE* held = sources[k]->HeldRowBytes(UINT32(y));
            in[k] = held ? held + size_t(r.left) * 4 : zeroRow.data();
          }
          return form(call, in.data(), inputs, sink.byteRow(y, r.left, r.right), columns);
        });
      });
  return FAILED(rows) ? rows : failure.Result();
}

HRESULT Renderer::RunRowsIntoBytes(const Node& n, RowsKernel form, const TileSink& sink) {
  // The tiles would hand the sink the kernel's floats unclamped, for it to clamp and encode them
  // into rows that hold nothing yet (or copy them there): the bytes are then those EncodeRow makes
  // of the floats, which the pieces of rows here give it straight from the form.
  if (!n.clamps || !sink.clamps || !n.readsBitmaps) return S_FALSE;
  const RenderState& rs = n.info->State();
  KernelCall call;
  call.outputRect = call.drawRect = n.request;
  call.constants = ConstantView(rs.constants.data(), rs.constants.size());
  for (const ComPtr<ResourceTexture>& texture : n.textures) call.textures.push_back(texture.Get());
  // Each input the bitmap itself, holding what the whole drawing asks of it.
  for (size_t k = 0; k < n.inputs.size(); ++k) {
    const Node& source = nodes_[size_t(n.inputs[k])];
    if (source.kind != Node::Source || !source.direct) return S_FALSE;
    const auto description = rs.inputs.find(UINT32(k));
    KernelInput in;
    in.bitmap = source.bitmap.Get();
    in.held = source.request;
    in.bounds = source.bounds;
    if (description != rs.inputs.end()) in.filter = description->second.filter;
    call.inputs.push_back(in);
  }
  const HRESULT takes = form(call, RowsSink{});
  if (takes != S_OK) return FAILED(takes) ? takes : S_FALSE;
  g_rowsFormDraws.fetch_add(1);
  // Bands of rows to whichever thread is free, each thread through its own call; the rows of a
  // band follow each other, so the input pixels that neighbouring rows share stay in its cache.
  constexpr LONG kBandRows = 16;
  const D2D1_RECT_L r = n.request;
  const LONG bands = (r.bottom - r.top + kBandRows - 1) / kBandRows;
  struct Band {
    KernelCall call;
    const TileSink* sink = nullptr;
    LONG left = 0, right = 0;
    LONG y = LONG_MIN;  // the row whose bytes `bytes` points at
    BYTE* bytes = nullptr;
    static BYTE* Bytes(void* context, LONG y, LONG x) {
      Band& b = *static_cast<Band*>(context);
      if (y != b.y) {
        b.bytes = b.sink->byteRow(y, b.left, b.right);
        b.y = y;
      }
      return b.bytes + size_t(x - b.left) * 4;
    }
    static void Row(void* context, LONG y, LONG x, LONG count, const float* pixels) {
      Band& b = *static_cast<Band*>(context);
      Bitmap::EncodeRow(b.sink->byteFormat, D2D1_ALPHA_MODE_PREMULTIPLIED, pixels, UINT32(count), Bytes(&b, y, x));
    }
  };
  FirstFailure failure;
  const HRESULT rows = ForEachRowDynamicWith(
      0, bands, 1, [&] { return Band{call, &sink, r.left, r.right}; },
      [&](Band& b, LONG band) {
        failure.Run([&]() -> HRESULT {
          b.call.outputRect = D2D1_RECT_L{r.left, r.top + band * kBandRows, r.right,
                                          std::min(r.bottom, r.top + (band + 1) * kBandRows)};
          b.y = LONG_MIN;
          return form(b.call, RowsSink{&Band::Row, &b, sink.byteFormat, &Band::Bytes});
        });
      });
  return FAILED(rows) ? rows : failure.Result();
}

HRESULT Renderer::Render(ID2D1Image* image, const D2D1_RECT_L& request, bool skipKernels, const TileSink& sink,
                         D2D1_RECT_L& covered) {
  covered = D2D1_RECT_L{0, 0, 0, 0};
  int root = -1;
  HRESULT hr = Expand(image, root);
  if (SUCCEEDED(hr)) hr = BackwardRequests(root, request);
  if (SUCCEEDED(hr)) hr = Prepare(root);
  if (SUCCEEDED(hr) && !skipKernels && !IsEmpty(nodes_[size_t(root)].request)) {
    MarkDirectBitmaps(root);
    std::vector<Pass> passes;
    try {
      hr = Schedule(root, passes);
      for (size_t p = 0; p < passes.size() && SUCCEEDED(hr); ++p) {
        hr = RunPass(passes[p], passes[p].output == root, sink);
        for (Node& n : nodes_)
          if (n.lastReader == int(p)) n.whole.Free();
      }
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  if (SUCCEEDED(hr)) covered = nodes_[size_t(root)].request;
  nodes_.clear();
  images_.clear();
  return hr;
}

HRESULT Renderer::Render(ID2D1Image* image, const D2D1_RECT_L& request, bool skipKernels, const FloatSink& sink,
                         D2D1_RECT_L& covered) {
  TileSink tiles;
  tiles.floats = sink;
  return Render(image, request, skipKernels, tiles, covered);
}

}  // namespace d2d
