// Renders an image (a bitmap or an effect's output) over a rectangle, tile by tile.
//
// Each draw expands the effect graphs reachable from the image into one node list: effect
// inputs are wired to the images set on them, nested effects and effect nodes are expanded in
// place to any depth, and nodes that the output cannot reach are never visited. Effects that are
// new or changed get PrepareForRender before their graph is read. Then, once for the draw:
//  1. bounds go forward: every transform's MapInputRectsToOutputRect sees its inputs' full
//     image bounds;
//  2. requests go back: MapOutputRectToInputRects from the output's requested rectangle, each
//     input's request clipped to its bounds; a compute node always covers the whole rectangle
//     its transform reports. These whole requests are what the transcript names.
// The nodes then run tile by tile (see docs/d2d.md, "Tiles"): the output's request is cut into
// tiles, full-width bands of rows; for each tile the requests go back through
// MapOutputRectToInputRects again, and every node computes its tile's request into a surface of
// the worker's own that the worker's next tile reuses. A node whose result the tiles share is
// computed once over its whole request instead, in tiles of its own, and kept until its last
// reader is done: a compute node and the inputs it reads, a node whose output is small beside the
// draw's, and a node that every tile reads (nearly) whole. Every kernel gives the same bits
// whatever rectangle it is asked for, so the result is the same whatever the tiling.
//
// Between nodes, pixels are float premultiplied RGBA; an output is clamped to [0, 1] at 8- or
// 16-bit normalised precision and kept as is at float precision.
#pragma once

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/DeviceState.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/ResourceTexture.h"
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
struct RenderState;

// Test seam: how the draws are cut. rows > 0 makes every tile that many rows high and columns > 0
// that many columns wide (whatever the margins; kWholeDrawing draws each pass as one tile);
// recomputeAll keeps to the nodes that must be computed whole (compute nodes and their inputs);
// floatsOnly leaves the kernels' 8-bit forms out; bitmapSurfaces gives every kernel surfaces. The default-constructed value restores the
// renderer's own choices.
struct TilingForTesting {
  static constexpr LONG kWholeDrawing = LONG(1) << 30;
  LONG rows = 0;
  LONG columns = 0;
  bool recomputeAll = false;
  bool floatsOnly = false;
  // Every bitmap is made a surface first, also for the kernels that read bitmaps themselves.
  bool bitmapSurfaces = false;
  // Bands of this many rows for the tails that tiles run band by band (0: the renderer's own).
  LONG tailBandRows = 0;
};
void SetTilingForTesting(const TilingForTesting& tiling);
// Test seam: how many draws so far ran a kernel's 8-bit form over bitmap inputs
// (KernelRegistry::EnsureByteInputsForm).
uint64_t BitmapByteDrawsForTesting();
// Test seam: how many draws so far made their output's bytes through its kernel's rows form
// (KernelRegistry::EnsureRowsForm).
uint64_t RowsFormDrawsForTesting();

// Where a draw's result goes, tile by tile, from several threads at once and in no fixed order;
// every pixel of the covered rectangle is handed on once.
struct TileSink {
  // A tile of the result, float premultiplied. unclamped: the output's precision asks for the
  // clamp to [0, 1] but the tile is handed on without it (only when clamps is set).
  std::function<void(const Surface& tile, bool unclamped)> floats;
  // The sink holds every value to [0, 1] itself as it quantises (v > 0 ? min(v, 1) : 0, NaN and
  // -0 giving +0), before anything else is done with it.
  bool clamps = false;
  // An 8-bit target the draw may write bytes into directly, bytes that equal what floats would
  // store there over the target's present pixels: the target's format (B8G8R8A8 or R8G8B8A8,
  // premultiplied), and where the bytes of the image's pixels [left, right) of row y go (the
  // other bytes of the row kept). DXGI_FORMAT_UNKNOWN when there is none.
  DXGI_FORMAT byteFormat = DXGI_FORMAT_UNKNOWN;
  std::function<BYTE*(LONG y, LONG left, LONG right)> byteRow;
  // Whether the bytes go over transparent pixels source-over (else they are copied).
  bool byteSourceOver = false;
};

class Renderer {
 public:
  explicit Renderer(DeviceState& state) : state_(state) {}

  // The image's bounds in its own plane.
  HRESULT Bounds(ID2D1Image* image, D2D1_RECT_L& bounds);
  // Whether every node of the image's graph makes each pixel from its inputs' pixels at the same
  // place only (bitmaps, and kernels of KernelReach::SamePixel or SameChannel): no compute node,
  // border, table or kernel that reads around its pixel. Its pixels over a rectangle are then
  // those of any larger drawing, and the graph computes nothing beyond what is asked, so that
  // drawing it in parts of rows costs what drawing it once does.
  HRESULT ReadsOwnPixels(ID2D1Image* image, bool& own);
  // Renders the image over request (clipped to its bounds) and hands the result to sink. covered
  // receives what the result covers in all. When a tile fails, other tiles may have been handed
  // on already; the draw then answers the first failure. skipKernels runs every callback but no
  // kernel (the recorder's record-only mode) and hands nothing on.
  HRESULT Render(ID2D1Image* image, const D2D1_RECT_L& request, bool skipKernels, const TileSink& sink,
                 D2D1_RECT_L& covered);
  // As Render, handing on float tiles only.
  using FloatSink = std::function<void(const Surface& tile, bool unclamped)>;
  HRESULT Render(ID2D1Image* image, const D2D1_RECT_L& request, bool skipKernels, const FloatSink& sink,
                 D2D1_RECT_L& covered);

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
    // What a draw or compute node runs, gathered once for the draw.
    const Kernel* kernel = nullptr;
    std::vector<ComPtr<ResourceTexture>> textures;
    bool writesAll = false;  // the kernel writes every pixel of its rectangle
    LONG margin = 0;         // how far past its transform's request the kernel reads (KernelRegistry)
    bool clamps = false;     // its output is clamped to [0, 1]
    bool readsBitmaps = false;  // its kernel reads an input that is a bitmap from the bitmap
    bool sparseReads = false;   // and samples a few of its pixels an output pixel
    // A bitmap every reader of which reads it itself: no surface is made of it.
    bool direct = false;
    UINT32 groups[3] = {0, 0, 0};
    // Computed once over its whole request (whole), and the last pass that reads it.
    bool kept = false;
    Surface whole;
    int lastReader = -1;
  };
  // The nodes that run together tile by tile towards one output: the draw's root or a kept node.
  struct Pass {
    int output = -1;
    std::vector<int> nodes;  // ascending; the output last
    std::vector<int> local;  // node index to its place in nodes, -1 for nodes of other passes
    std::vector<D2D1_RECT_L> tiles;
    std::vector<D2D1_RECT_L> requests;  // tiles x nodes, each tile's request of each node
    bool parallelTiles = false;         // tiles on all threads at once, each on one thread
    bool marginBound = false;           // the margins made the tiles taller than the tile size
  };
  struct Worker;
  using InputResolver = std::function<HRESULT(UINT32, int&)>;

  HRESULT Expand(ID2D1Image* image, int& root);
  HRESULT FlattenImage(ID2D1Image* image, int depth, int& id);
  HRESULT FlattenEffect(Effect* effect, const InputResolver& inputs, int depth, int& id);
  int EmptyNode();
  HRESULT ForwardBounds();
  // What node n asks of each input for its output rectangle out, clipped to the inputs' bounds.
  HRESULT Ask(const Node& n, const D2D1_RECT_L& out, D2D1_RECT_L* asked) const;
  HRESULT BackwardRequests(int root, const D2D1_RECT_L& request);
  // The output rectangle whose inputs node n reads to compute out, a tile of its request: out
  // grown by the kernel's margin, inside the request.
  D2D1_RECT_L Reach(const Node& n, const D2D1_RECT_L& out) const;
  // Checks that every node that runs has its kernel, gathers what it runs and logs it.
  HRESULT Prepare(int root);
  // Marks the bitmaps whose readers all read bitmaps themselves.
  void MarkDirectBitmaps(int root);
  void LogRun(const Node& n);
  // Picks the kept nodes and cuts every pass into tiles.
  HRESULT Schedule(int root, std::vector<Pass>& passes);
  void PassNodes(int output, Pass& pass) const;
  // Every tile's request of every node of the pass, for tiles of the given rows and columns.
  HRESULT CutTiles(Pass& pass, LONG rows, LONG columns) const;
  // The requests of tile t of the pass, back from its output.
  HRESULT RequestTile(Pass& pass, size_t t) const;
  // How much more the tiles of the pass compute than the pass over one tile: the greatest, over
  // its nodes, of the pixels each node computes and reads in all tiles over those of one tile.
  double Recomputed(const Pass& pass) const;
  // Nodes of the pass (not its output) that nearly every tile reads whole.
  void ReadWhole(const Pass& pass, std::vector<int>& nodes) const;
  // Nodes of the pass (not its output) of much lower resolution than its output where they
  // meet nodes of a higher one: those that scale down from their inputs and those scaled up.
  void Boundaries(const Pass& pass, std::vector<int>& nodes) const;
  HRESULT ChooseTiles(Pass& pass, const D2D1_SIZE_U& tileSize) const;
  HRESULT RunPass(const Pass& pass, bool root, const TileSink& sink);
  HRESULT RunTile(const Pass& pass, size_t tile, Worker& worker, bool root, const TileSink& sink);
  // The first of the pass's last nodes (up to the output) that a tile may run band by band: the
  // draw nodes among them (Banded) have requests in the tile (req, one per node) within the
  // output's rows and the nodes after them read them at their own pixels only; the other nodes among them (bitmaps,
  // empty nodes) run over the whole tile first. The node count when there are none.
  size_t TailStart(const Pass& pass, const D2D1_RECT_L* req) const;
  // Whether the node is one that a tile's tail runs band by band: a draw node made a surface.
  static bool Banded(const Node& n);
  // Runs node n over rect into out, its inputs' pixels in inputs, through call (whose vectors
  // keep their room from one call to the next). held: for each input, what its surface would
  // hold, for the bitmaps that come to the kernel as they are (null inputs of direct nodes).
  HRESULT RunNode(const Node& n, const D2D1_RECT_L& rect, const std::vector<const Surface*>& inputs, Surface& out,
                  KernelCall& call, const std::vector<D2D1_RECT_L>* held = nullptr) const;
  // The 8-bit drawing of the root pass, when its output is a kernel with an 8-bit form over a
  // bitmap and the sink takes bytes: S_FALSE when it does not apply.
  HRESULT RunBytes(const Pass& pass, const TileSink& sink);
  // RunBytes for node n, whose kernel has an 8-bit form over bitmap inputs: S_FALSE when its
  // inputs are not all such bitmaps or the form does not take the constants.
  HRESULT RunBytesOfBitmaps(const Node& n, ByteInputsKernel form, const TileSink& sink);
  // RunBytes for node n, whose kernel has a rows form: its rows made band by band and each piece
  // encoded into the sink's bytes as it comes, with no surface between; S_FALSE when its inputs
  // are not all bitmaps it reads where they stand or the form does not take the call.
  HRESULT RunRowsIntoBytes(const Node& n, RowsKernel form, const TileSink& sink);

  DeviceState& state_;
  std::vector<Node> nodes_;
  std::map<const void*, int> images_;
  int empty_ = -1;
};

}  // namespace d2d
