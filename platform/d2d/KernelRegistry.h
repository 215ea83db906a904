// Shader GUID to CPU kernel. Each effect's kernel registers under the effect's shader GUID; the
// effect context's LoadPixelShader and LoadComputeShader succeed only for registered GUIDs, and
// the renderer runs the kernel wherever a draw or compute info selects that shader.
//
// The compiled shader bytes themselves are never executed. Effects read them from the
// "D2DCustomEffects" folder beside the host executable; a plug-in cannot install files there,
// so the loaders fall back to a small tag resource per shader inside this module (resource type
// "D2DSHADERTAG", named after the shader file without ".cso"). A seam turns the fallback off.
#pragma once

#include "platform/d2d/Surface.h"

#include <d2d1effectauthor.h>

#include <cstring>
#include <functional>
#include <vector>

namespace d2d {

class Bitmap;
class ResourceTexture;

// One input of a kernel: the pixels computed for it (a surface covering at least the region
// the transform asked for), the input's full image bounds, and the sampling its input
// description asks for. For a kernel that reads bitmaps (KernelRegistry::EnsureBitmapReads), an
// input that is a bitmap may come as the bitmap itself instead: surface is then null, and the
// input's pixels are the bitmap's inside `held` (what a surface would have held), read as
// Bitmap::ReadRow reads them, and transparent elsewhere.
struct KernelInput {
  const Surface* surface = nullptr;
  D2D1_RECT_L bounds{0, 0, 0, 0};
  D2D1_FILTER filter = D2D1_FILTER_MIN_MAG_MIP_LINEAR;
  const Bitmap* bitmap = nullptr;
  D2D1_RECT_L held{0, 0, 0, 0};

  Pixel Get(LONG x, LONG y) const { return surface ? surface->Get(x, y) : bitmap ? BitmapPixel(x, y) : Pixel{}; }
  // The bitmap's pixel at (x, y) (transparent outside held).
  Pixel BitmapPixel(LONG x, LONG y) const;
  // Pixels [x, x + n) of row y of the bitmap, 4 floats each, transparent outside held.
  void ReadBitmapRow(LONG y, LONG x, LONG n, float* out) const;
  // Their alphas, one float each.
  void ReadBitmapAlphas(LONG y, LONG x, LONG n, float* out) const;
  // Pixels [x, x + n) of row y, 4 floats each, as Get reads them: the surface's own row where it
  // holds them all, else read into room (4 n floats), which is then returned.
  const float* Row(LONG y, LONG x, LONG n, float* room) const;
  Pixel Sample(double x, double y) const {
    if (filter == D2D1_FILTER_MIN_MAG_MIP_POINT) return Get(LONG(std::floor(x)), LONG(std::floor(y)));
    if (surface) return surface->SampleLinear(x, y);
    if (!bitmap) return Pixel{};
    return Surface::SampleLinearOf([this](LONG i, LONG j) { return BitmapPixel(i, j); }, x, y);
  }
};

// The constant buffer, read through size-checked typed views.
class ConstantView {
 public:
  ConstantView() = default;
  ConstantView(const BYTE* data, size_t size) : data_(data), size_(size) {}
  size_t Size() const { return size_; }
  const BYTE* Data() const { return data_; }
  // Copies a T from the start of the buffer; false (out untouched) when the buffer is shorter.
  template <class T>
  bool Read(T& out, size_t offset = 0) const {
    if (!data_ || offset > size_ || size_ - offset < sizeof(T)) return false;
    std::memcpy(&out, data_ + offset, sizeof(T));
    return true;
  }

 private:
  const BYTE* data_ = nullptr;
  size_t size_ = 0;
};

// Working memory that a kernel keeps from one call to the next on the same KernelCall: the
// renderer keeps each node's call from tile to tile of a worker, so that the buffers a kernel takes
// for one tile serve the next ones instead of fresh pages every tile. Its values are unset (a
// kernel writes every value before reading it) and not kept from call to call; a copy of a call
// starts without any.
class KernelScratch {
 public:
  KernelScratch() = default;
  KernelScratch(const KernelScratch&) noexcept {}
  KernelScratch& operator=(const KernelScratch&) noexcept { return *this; }
  KernelScratch(KernelScratch&&) noexcept = default;
  KernelScratch& operator=(KernelScratch&&) noexcept = default;

  // Room for count values of T (float or double), 16-byte aligned; null when it cannot be had.
  template <class T>
  T* Get(size_t count) noexcept {
    static_assert(sizeof(T) <= 16 && 16 % sizeof(T) == 0, "whole values to a block");
    const size_t blocks = (count * sizeof(T) + 15) / 16;
    if (blocks > memory_.size()) {
      try {
        // The old room goes first: its values need not be kept.
        std::vector<Block, UnsetAllocator<Block>>().swap(memory_);
        memory_.resize(blocks);
      } catch (...) {
        std::vector<Block, UnsetAllocator<Block>>().swap(memory_);
        return nullptr;
      }
    }
    return reinterpret_cast<T*>(memory_.data());
  }

 private:
  struct alignas(16) Block {
    unsigned char bytes[16];
  };
  std::vector<Block, UnsetAllocator<Block>> memory_;
};

struct KernelCall {
  // The kernel's working memory (see KernelScratch); a kernel may use it although the call is const.
  mutable KernelScratch scratch;
  std::vector<KernelInput> inputs;
  ConstantView constants;
  std::vector<ResourceTexture*> textures;  // by texture index; null where none is bound
  D2D1_RECT_L outputRect{0, 0, 0, 0};      // what must be written
  // The rectangle the node computes over the whole draw, of which outputRect is a tile (the same
  // rectangle when the draw runs as one tile). A kernel that reads its inputs beyond its output
  // pixel within this rectangle only registers that reach (see KernelRegistry::Ensure).
  D2D1_RECT_L drawRect{0, 0, 0, 0};
  Surface* output = nullptr;               // covers outputRect, transparent on entry
  // Set when the renderer clamps the node's output to [0, 1] after the call: the kernel may clamp
  // each pixel itself as it writes it (with ClampPixels, so the same bits) and then sets clamped,
  // and the renderer leaves its own pass over the output out.
  bool clampOutput = false;
  mutable bool clamped = false;
  // Compute kernels: the thread groups the transform asked for and the origin of the whole
  // rectangle it reported.
  UINT32 groups[3] = {0, 0, 0};
  D2D1_POINT_2L origin{0, 0};
};

enum class KernelKind { Pixel, Compute };
using Kernel = std::function<HRESULT(const KernelCall&)>;

// The 8-bit form of a pixel kernel of one input and KernelReach::SamePixel: rows rows of width
// premultiplied B8G8R8A8 pixels, in[i] made into out[i] (never the same bytes as any in[j]), each
// out pixel exactly the bytes of the kernel's output pixel over the float pixel Bitmap::ReadRow
// reads from the in pixel, after the draw's clamp to [0, 1] and Bitmap::EncodeRow. call carries
// the draw's constants and resource textures only (no inputs, no output surface). Registering one
// says that the kernel's pixel depends only on its input pixel's bytes, the constants and the
// textures, not on its place or the input's bounds. Calls may run on several threads at once; a
// failure is the draw's.
using ByteRowKernel = HRESULT (*)(const KernelCall& call, const BYTE* const* in, BYTE* const* out, UINT32 rows,
                                  UINT32 width);

// The 8-bit form of a pixel kernel of KernelReach::SamePixel drawn from bitmaps alone, whatever
// its number of inputs: one row of width premultiplied B8G8R8A8 pixels of each input (in[k] for
// input k of inputs) made into out (never the same bytes as any in[k]), each out pixel exactly the
// bytes of the kernel's output pixel over the float pixels Bitmap::ReadRow reads from the in
// pixels at its place, after the draw's clamp to [0, 1] and Bitmap::EncodeRow. call carries the
// draw's constants and resource textures only (no inputs, no output surface). Asked first with
// width 0 (in and out null), it answers S_OK when, under these constants, the kernel's pixel
// depends only on its input pixels' bytes, the constants and the textures (not on its place or
// the inputs' bounds) and it draws them, or S_FALSE when the draw is to keep to the float kernel.
// Calls may run on several threads at once; a failure is the draw's.
using ByteInputsKernel = HRESULT (*)(const KernelCall& call, const BYTE* const* in, UINT32 inputs, BYTE* out,
                                     UINT32 width);

// Where a rows form (below) hands its output: pixels [x, x + count) of row y, four floats each,
// red first. context is the sink's own.
struct RowsSink {
  void (*row)(void* context, LONG y, LONG x, LONG count, const float* pixels) = nullptr;
  void* context = nullptr;
  // When set, the sink's pixels are bytes of byteFormat (B8G8R8A8 or R8G8B8A8, premultiplied), and
  // the form may write a piece's bytes itself instead of handing its floats to row: bytes gives
  // where pixel x of row y goes (the row's pixels from x on, as far as the form's output reaches),
  // and every byte written must be the one Bitmap::EncodeRow makes of the float the form would
  // hand to row there.
  DXGI_FORMAT byteFormat = DXGI_FORMAT_UNKNOWN;
  BYTE* (*bytes)(void* context, LONG y, LONG x) = nullptr;
};

// The rows form of a pixel kernel that reads its bitmap inputs where they stand: the kernel's
// output over call.outputRect made row by row and handed to sink as it is made, each row from top
// to bottom in pieces from left to right, every piece exactly the floats the kernel writes there
// (bytes a form writes itself through sink.bytes may come in any order).
// call is as the kernel's, but for its output (null): each input that is a bitmap comes as the
// bitmap (KernelInput::bitmap, held), the others as surfaces. Asked first with sink.row null, it
// answers S_OK when it makes this call's output (then every call alike does), or S_FALSE when the
// draw is to keep to the kernel. The drawing runs bands of rows on several threads at once, each
// thread through a call of its own (whose scratch the form may keep from band to band); a failure
// is the draw's.
using RowsKernel = HRESULT (*)(const KernelCall& call, const RowsSink& sink);

// What an output pixel of a kernel may read.
enum class KernelReach {
  // Anything inside the rectangles its transform asked for.
  Region,
  // Only the pixel at its own coordinates (x, y) in each input (KernelInput::Get(x, y), or the
  // input surface's pixel there when the surface holds it), besides the constants, the resource
  // textures and the inputs' bounds. Such a kernel writes every pixel of its output rectangle (the
  // output surface is then not cleared first); a pixel's result does not depend on the output
  // rectangle; a call fails or succeeds whatever that rectangle is; and calls on different output
  // rectangles may run at once. With an 8-bit row form (EnsureByteRowForm) the renderer may draw
  // it from a bitmap's bytes.
  SamePixel,
  // As SamePixel for input 0; every other input is a table that the kernel may read anywhere
  // inside the rectangle its transform asked for, at places its pixel's colour or the constants
  // decide (the renderer computes such a table once and shares it between the tiles, as it does
  // any node every tile reads whole).
  SamePixelWithTables,
  // As SamePixel, reading neither the inputs' bounds nor any input but input 0; and each colour
  // channel of an output pixel depends only on the same channel and the alpha of its input pixel,
  // its alpha only on that alpha. Over an 8-bit bitmap the renderer may then work the kernel out
  // once for every pair of colour and alpha byte and look each pixel's bytes up.
  SameChannel,
};

class KernelRegistry {
 public:
  // margin: for a kernel whose output pixel reads its inputs up to margin pixels away from where
  // its transform maps that pixel, within its KernelCall::drawRect only (reads beyond that stay
  // the kernel's own choice, such as zero): each tile's request of the inputs then covers the
  // tile grown by margin inside drawRect, so that the kernel finds the pixels it reads whatever
  // the tiling. Zero for kernels that read only what their transform asks for.
  static void Register(const GUID& shader, KernelKind kind, Kernel kernel, KernelReach reach = KernelReach::Region,
                       LONG margin = 0);
  // Registers the kernel only when none is registered for shader and kind, so that effects can
  // register theirs on every creation: a kernel that is running on another thread is never
  // replaced under it. Throws nothing: false when the table cannot grow (the shader then fails
  // to load).
  static bool Ensure(const GUID& shader, KernelKind kind, Kernel kernel, KernelReach reach = KernelReach::Region,
                     LONG margin = 0) noexcept;
  // The shaders of every registered kernel, each once, in no particular order.
  static std::vector<GUID> Shaders();
  // The kernel registered for shader and kind; null when there is none. reach and margin, when
  // given, receive what the kernel was registered to read.
  static const Kernel* Find(const GUID& shader, KernelKind kind, KernelReach* reach = nullptr,
                            LONG* margin = nullptr);
  // Registers the 8-bit form of the pixel kernel of shader when it has none yet (see Ensure);
  // false when the table cannot grow (the draws then keep to the float kernel).
  static bool EnsureByteRowForm(const GUID& shader, ByteRowKernel form) noexcept;
  // The 8-bit form registered for shader's pixel kernel; null when there is none.
  static ByteRowKernel FindByteRowForm(const GUID& shader);
  // Registers the 8-bit form over bitmap inputs of the pixel kernel of shader when it has none
  // yet (see Ensure); false when the table cannot grow (the draws then keep to the float kernel).
  static bool EnsureByteInputsForm(const GUID& shader, ByteInputsKernel form) noexcept;
  // The 8-bit form over bitmap inputs registered for shader's pixel kernel; null when there is none.
  static ByteInputsKernel FindByteInputsForm(const GUID& shader);
  // Registers the rows form of the pixel kernel of shader when it has none yet (see Ensure); false
  // when the table cannot grow (the draws then keep to the kernel).
  static bool EnsureRowsForm(const GUID& shader, RowsKernel form) noexcept;
  // The rows form registered for shader's pixel kernel; null when there is none.
  static RowsKernel FindRowsForm(const GUID& shader);
  static bool EnsureBitmapReads(const GUID& shader, bool sparse = false) noexcept;
  static bool ReadsBitmaps(const GUID& shader, bool* sparse = nullptr);
};

// Registers a kernel at static initialisation: `static d2d::KernelRegistrar r(guid, kind, fn);`
struct KernelRegistrar {
  KernelRegistrar(const GUID& shader, KernelKind kind, Kernel kernel, KernelReach reach = KernelReach::Region,
                  LONG margin = 0) {
    KernelRegistry::Register(shader, kind, std::move(kernel), reach, margin);
  }
};

// The tag resource of a shader file name (a path or a bare name, with or without ".cso"):
// false when the fallback is off or this module has no tag of that name.
bool ReadShaderTag(const wchar_t* fileName, std::vector<BYTE>& bytes);
// Test seam: with the fallback off the loaders see only the folder beside the executable.
void SetShaderTagFallbackEnabled(bool enabled);
bool ShaderTagFallbackEnabled();

}  // namespace d2d
