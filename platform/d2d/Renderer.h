// Renders an image (a bitmap or an effect's output) over a rectangle.
//
// Each draw expands the effect graphs reachable from the image into one node list: effect
// inputs are wired to the images set on them, nested effects and effect nodes are expanded in
// place to any depth, and nodes that the output cannot reach are never visited. Then:
//  1. bounds go forward: every transform's MapInputRectsToOutputRect sees its inputs' full
//     image bounds;
//  2. requests go back: MapOutputRectToInputRects from the output's requested rectangle, each
//     input's request clipped to its bounds; a compute node always covers the whole rectangle
//     its transform reports;
//  3. nodes run in order, each over its request, with float premultiplied surfaces; an output
//     is clamped to [0, 1] at 8- or 16-bit normalised precision and kept as is at float
//     precision; a surface is freed once its last consumer has run.
// Effects that are new or changed get PrepareForRender before their graph is read.
#pragma once

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/DeviceState.h"
#include "platform/d2d/TransformGraph.h"
#include "platform/d2d/Surface.h"

#include <functional>
#include <map>
#include <vector>

namespace d2d {

class Bitmap;
class Effect;
class BorderTransform;
class RenderInfoCore;

class Renderer {
 public:
  explicit Renderer(DeviceState& state) : state_(state) {}

  // The image's bounds in its own plane.
  HRESULT Bounds(ID2D1Image* image, D2D1_RECT_L& bounds);
  // Renders the image over request (clipped to its bounds); out covers the clipped request.
  // skipKernels runs every callback but no kernel (the recorder's record-only mode).
  HRESULT Render(ID2D1Image* image, const D2D1_RECT_L& request, bool skipKernels, Surface& out);

 private:
  struct Node {
    enum Kind { Empty, Source, Draw, Compute, Border } kind = Empty;
    ComPtr<Bitmap> bitmap;
    ComPtr<ID2D1DrawTransform> draw;
    ComPtr<ID2D1ComputeTransform> compute;
    ComPtr<BorderTransform> border;
    ComPtr<IUnknown> infoOwner;
    RenderInfoCore* info = nullptr;
    Effect* owner = nullptr;
    std::vector<int> inputs;
    D2D1_RECT_L bounds{0, 0, 0, 0};
    D2D1_RECT_L request{0, 0, 0, 0};
    int consumers = 0;
    Surface surface;
  };
  using InputResolver = std::function<HRESULT(UINT32, int&)>;

  HRESULT Expand(ID2D1Image* image, int& root);
  HRESULT FlattenImage(ID2D1Image* image, int depth, int& id);
  HRESULT FlattenEffect(Effect* effect, const InputResolver& inputs, int depth, int& id);
  int EmptyNode();
  HRESULT ForwardBounds();
  HRESULT BackwardRequests(int root, const D2D1_RECT_L& request);
  HRESULT Run(int index, bool skipKernels);

  DeviceState& state_;
  std::vector<Node> nodes_;
  std::map<const void*, int> images_;
  int empty_ = -1;
};

}  // namespace d2d
