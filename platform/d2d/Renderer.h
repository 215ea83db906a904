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
//
// When every node that runs is a bitmap or a kernel that reads its inputs at its own pixel only
// (KernelReach::SamePixel), or reads its first input so and its others as tables that are bitmaps
// (KernelReach::SamePixelWithTables; such a bitmap is read whole once, before the bands, and
// shared by them), step 3 may instead run over the request a band of rows at a time:
// each band goes through every node on one thread (bands on all threads at once), each node
// computing the rows of its request inside the band into a band-sized surface that the thread's
// next band reuses, and the band is handed on as soon as it is done. A pixel then sees exactly
// the values it sees over whole surfaces, so the result is the same to the bit, without a surface
// of the whole request per node. Otherwise, when the output node alone is such a kernel
// (KernelReach::SamePixel or SameChannel), every other node runs over whole surfaces and the
// output node then runs in bands over them, so that its result too is handed on band by band
// without a surface of the whole request.
#pragma once

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/DeviceState.h"
#include "platform/d2d/KernelRegistry.h"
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
class ResourceTexture;
struct RenderState;

// Test seam: the rows of a band (0, the default, picks them from the width and the thread count;
// a negative value never renders in bands).
void SetBandRowsForTesting(int rows);
// Test seam: off makes RenderBands ignore its channel drawing (see ChannelDraw); on by default.
void SetChannelDrawingForTesting(bool on);
// Test seam: off makes RenderBands ignore its byte drawing (see ByteDraw); on by default.
void SetByteRowDrawingForTesting(bool on);

class Renderer {
 public:
  explicit Renderer(DeviceState& state) : state_(state) {}

  // The image's bounds in its own plane.
  HRESULT Bounds(ID2D1Image* image, D2D1_RECT_L& bounds);
  // Renders the image over request (clipped to its bounds) and hands the result to sink: band by
  // band when the graph allows it and kernels run (bands of whole rows covering the clipped
  // request, each handed on once, from several threads at once and in no fixed order), else once
  // as a whole surface covering the clipped request. covered receives what the result covers in
  // all. When a band fails, other bands may have been handed on already. skipKernels runs every
  // callback but no kernel (the recorder's record-only mode). sinkClamps tells the renderer that
  // the sink holds every value to [0, 1] itself as it quantises (v > 0 ? min(v, 1) : 0, NaN and
  // -0 giving +0): a band whose output precision asks for that clamp may then be handed on without
  // it, and the sink's unclamped argument says so; otherwise it is false.
  using BandSink = std::function<void(const Surface& band, bool unclamped)>;
  // A graph that is one draw of a kernel of KernelReach::SameChannel whose input is a bitmap
  // holding every pixel of the draw's request may be drawn by the caller instead: RenderBands
  // hands the bitmap, that request and a ChannelKernel to the caller's ChannelDraw, which draws
  // the request itself and answers S_OK or its failure (RenderBands then answers that, covered
  // being the request on success), or S_FALSE to have the graph drawn as usual.
  // ChannelKernel runs the draw's kernel over in (float pixels as the bitmap reads, at any place),
  // making out over in's rectangle with the clamp the drawing gives the root, and unclamped as
  // BandSink is told; it fails as the kernel does.
  using ChannelKernel = std::function<HRESULT(const Surface& in, Surface& out, bool& unclamped)>;
  using ChannelDraw = std::function<HRESULT(const Bitmap& source, const D2D1_RECT_L& request, const ChannelKernel& run)>;
  // Likewise a graph that is one draw of a pixel kernel of KernelReach::SamePixel with an 8-bit
  // form (KernelRegistry::FindByteRowForm), whose output the drawing clamps to [0, 1] and whose
  // input is a premultiplied B8G8R8A8 bitmap holding every pixel of the draw's request, may be
  // drawn by the caller's ByteDraw from the bitmap's bytes, answering as ChannelDraw does.
  // ByteKernel runs that form with the draw's constants and textures (see ByteRowKernel).
  using ByteKernel = std::function<HRESULT(const BYTE* const* in, BYTE* const* out, UINT32 rows, UINT32 width)>;
  using ByteDraw = std::function<HRESULT(const Bitmap& source, const D2D1_RECT_L& request, const ByteKernel& run)>;
  HRESULT RenderBands(ID2D1Image* image, const D2D1_RECT_L& request, bool skipKernels, const BandSink& sink,
                      D2D1_RECT_L& covered, bool sinkClamps = false, const ChannelDraw* channelDraw = nullptr,
                      const ByteDraw* byteDraw = nullptr);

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
  // Expands the image and works out every node's request.
  HRESULT Plan(ID2D1Image* image, const D2D1_RECT_L& request, int& root);
  // Runs the planned nodes over whole surfaces; the root's surface is left in out.
  HRESULT RunWhole(int root, bool skipKernels, Surface& out);
  // Runs the planned nodes up to through (of a graph whose output is root) over whole surfaces,
  // freeing each surface once its last consumer up to root has run.
  HRESULT RunNodes(int root, int through, bool skipKernels);
  // The reach of a draw node's pixel kernel; false when n is no draw or its shader has no kernel.
  static bool DrawReach(const Node& n, KernelReach& reach);
  // Whether a kernel of that reach reads each input at its own pixel only.
  static bool ReadsOwnPixel(KernelReach reach) {
    return reach == KernelReach::SamePixel || reach == KernelReach::SameChannel;
  }
  // True when every planned node that runs is a bitmap, a kernel of KernelReach::SamePixel or one
  // of KernelReach::SamePixelWithTables whose tables are bitmaps.
  bool RunsInBands(int root) const;
  // True when root is a kernel of KernelReach::SamePixel or SameChannel: whatever its inputs, it
  // can run in bands over their whole surfaces.
  bool RootRunsInBands(int root) const;
  // rootOnly: every node but the root has run over its whole surface (RunNodes), and only the root
  // runs in bands, reading those surfaces.
  HRESULT RunBands(int root, const BandSink& sink, bool sinkClamps, bool rootOnly = false);
  // The source node of a root that ChannelDraw may draw (see RenderBands); -1 when it is not one.
  int ChannelSource(int root) const;
  HRESULT RunChannelKernel(int root, bool sinkClamps, const Surface& in, Surface& out, bool& unclamped) const;
  // The source node of a root that ByteDraw may draw (see RenderBands); -1 when it is not one.
  int ByteSource(int root) const;
  // Hands the root's draw to byteDraw with its 8-bit form; S_FALSE when byteDraw declines.
  HRESULT DrawBytes(int root, int source, const ByteDraw& byteDraw) const;
  static void TexturesOf(const RenderState& rs, std::vector<ComPtr<ResourceTexture>>& textures);
  // The kernel call of a draw or compute node writing output over its rectangle, input k read
  // from surfaceOf(node index of input k).
  template <class SurfaceOf>
  void PrepareCall(const Node& n, const RenderState& rs, const std::vector<ComPtr<ResourceTexture>>& textures,
                   SurfaceOf surfaceOf, Surface& output, KernelCall& call) const;
  // Whether n's output is clamped to [0, 1] (its precision is a normalised one), and the clamp of
  // its surface (or a band of it) when so.
  static bool ClampsOutput(const Node& n, const RenderState& rs);
  static void ClampSurface(Surface& surface, const Node& n, const RenderState& rs);
  void LogRun(const Node& n, const RenderState& rs, const KernelCall& call);

  DeviceState& state_;
  std::vector<Node> nodes_;
  std::map<const void*, int> images_;
  int empty_ = -1;
};

}  // namespace d2d
