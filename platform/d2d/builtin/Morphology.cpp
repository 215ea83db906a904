// Morphology (CLSID_D2D1Morphology): Mode (0, enum, erode; 1 dilate), Width (1, UINT32, 1),
// Height (2, UINT32, 1), each size bounded to 1..100.
//
// out(x, y) = the least (erode) or greatest (dilate) value of each premultiplied channel over the
// columns x - floor((W - 1) / 2) .. x + ceil((W - 1) / 2) and the rows y - floor((H - 1) / 2) ..
// y + ceil((H - 1) / 2) (ours: a width of 1 keeps the column, 3 reaches one pixel each way),
// reading transparent outside the input. Run as a pass over rows and one over columns, which
// gives the same values. Output bounds: grown by the reach for dilate, shrunk by it for erode.
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/Builtins.h"
#include "platform/d2d/builtin/MorphologyRows.h"

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/EffectRegistry.h"

#include "core/CpuFeatures.h"

#include <emmintrin.h>

#include <cstring>

namespace d2d {
namespace {

// {8d1c3e52-6f0a-4b7e-a1d2-3b4c5d6e7f0b}
constexpr GUID kMorphologyShader = {0x8d1c3e52, 0x6f0a, 0x4b7e, {0xa1, 0xd2, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0x0b}};

struct MorphologyConstants {
  UINT32 dilate, width, height;
};

// Whether any of the n floats is NaN.
bool HasNaN(const float* s, size_t n) {
  __m128 any = _mm_setzero_ps();
  for (size_t i = 0; i < n; i += 4) {
    const __m128 v = _mm_loadu_ps(s + i);
    any = _mm_or_ps(any, _mm_cmpunord_ps(v, v));
  }
  return _mm_movemask_ps(any) != 0;
}

// The reach of a window of n taps: before (floor((n - 1) / 2)) and after (ceil((n - 1) / 2)).
LONG Before(UINT32 n) { return LONG((n - 1) / 2); }
LONG After(UINT32 n) { return LONG(n / 2); }

class Morphology final : public BuiltinEffect<Morphology> {
 public:
  static constexpr GUID kShader = kMorphologyShader;
  static constexpr UINT32 kInputs = 1;

  MorphologyConstants MakeConstants() const { return MorphologyConstants{mode_, width_, height_}; }
  void OutputToInputs(const D2D1_RECT_L& out, D2D1_RECT_L* in) const {
    in[0] = Grow(out, Before(width_), Before(height_), After(width_), After(height_));
  }
  D2D1_RECT_L InputsToOutput(const D2D1_RECT_L* in) {
    // Dilate: x is not transparent when its window meets the input; erode: when it lies inside.
    if (mode_ == D2D1_MORPHOLOGY_MODE_DILATE)
      return Grow(in[0], After(width_), After(height_), Before(width_), Before(height_));
    return Grow(in[0], -Before(width_), -Before(height_), -After(width_), -After(height_));
  }

  static HRESULT CALLBACK SetMode(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->mode_, data, size, D2D1_MORPHOLOGY_MODE_DILATE);
  }
  static HRESULT CALLBACK GetMode(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->mode_, data, size, actual);
  }
  static HRESULT CALLBACK SetWidth(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->width_, data, size, 1u, 100u);
  }
  static HRESULT CALLBACK GetWidth(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->width_, data, size, actual);
  }
  static HRESULT CALLBACK SetHeight(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->height_, data, size, 1u, 100u);
  }
  static HRESULT CALLBACK GetHeight(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->height_, data, size, actual);
  }

  // The output is cut into chunks of kColumns columns, each chunk on one thread: the chunk's
  // rows out.top - before .. out.bottom + after are reduced over the window's columns, then its
  // output rows over the window's rows (MorphologyDown), with buffers of the chunk's width that
  // stay in the core's caches. Each pass takes the van Herk / Gil-Werman form: the line is cut
  // into blocks of the window's length, every value gets the extreme of its block up to it (from
  // the block's start) and from it (to the block's end), and a window, which meets at most two
  // blocks, is the extreme of the one value after its start and the other before its end: three
  // comparisons a value whatever the window. The extreme of a set does not depend on the order it
  // is taken in (NaN wins every comparison and zeros come out as +0), so the blocks' places and
  // the chunks change no bit.
  static HRESULT Kernel(const KernelCall& call) {
    MorphologyConstants c;
    if (!call.constants.Read(c) || call.inputs.size() != 1 || c.width < 1 || c.height < 1) return E_INVALIDARG;
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect;
    const LONG bx = Before(c.width), ax = After(c.width), by = Before(c.height), ay = After(c.height);
    const LONG nx = bx + ax + 1, ny = by + ay + 1;
    const LONG width = out.right - out.left, height = out.bottom - out.top;
    if (width <= 0 || height <= 0) return S_OK;
    const DXGI_FORMAT format = !in.surface && in.bitmap ? in.bitmap->Format() : DXGI_FORMAT_UNKNOWN;
    if ((format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM) &&
        in.bitmap->AlphaMode() != D2D1_ALPHA_MODE_IGNORE)
      return Bytes(call, c);
    const LONG columns = std::min(width, kColumns), chunks = (width + columns - 1) / columns;
    const LONG total = height + ny - 1;
    // The line room also holds the vertical pass's running row (columns <= its span).
    const size_t lineSize = size_t(columns + nx - 1) * 4, rowsSize = size_t(total) * size_t(columns) * 4;
    RowScratch<float> scratch;
    // The line read, its blocks' extremes from each value, the rows reduced and theirs.
    if (!scratch.Allocate(2 * lineSize + 2 * rowsSize)) return E_OUTOFMEMORY;
    const bool dilate = c.dilate != 0;
    const auto down = ActiveIsa() == Isa::Avx2 ? &MorphologyDownAvx2 : &MorphologyDown;
    // The extreme of two values, NaN winning either way round; where no NaN is about, one MAXPS
    // (MINPS), whose values are the same but for the sign of a zero, which the final + 0 makes +0.
    const auto pick = [dilate](__m128 a, __m128 b) {
      return dilate ? _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(b, a)) : _mm_min_ps(_mm_min_ps(a, b), _mm_min_ps(b, a));
    };
    const auto plainPick = [dilate](__m128 a, __m128 b) { return dilate ? _mm_max_ps(a, b) : _mm_min_ps(a, b); };
    const __m128 zero = _mm_setzero_ps();
    // The extremes of the windows of n values (stride floats apart) starting at each of count
    // places of src, into out (stride apart too); after holds each value's extreme to its block's
    // end.
    const auto windows = [&](const auto& pick, const float* src, LONG count, LONG n, size_t stride, float* after,
                             float* out) {
      const LONG total = count + n - 1;
      for (LONG start = 0; start < total; start += n) {
        // Block [start, end): the extremes to its end, from its last value back.
        const LONG end = std::min(start + n, total);
        __m128 v = _mm_loadu_ps(src + size_t(end - 1) * stride);
        _mm_storeu_ps(after + size_t(end - 1) * stride, v);
        for (LONG i = end - 2; i >= start; --i) {
          v = pick(v, _mm_loadu_ps(src + size_t(i) * stride));
          _mm_storeu_ps(after + size_t(i) * stride, v);
        }
      }
      for (LONG start = 0; start < total; start += n) {
        // Block [start, end): the extremes from its start; the window ending at i starts at
        // i - (n - 1), in this block or the one before.
        const LONG end = std::min(start + n, total);
        __m128 before = zero;
        for (LONG i = start; i < end; ++i) {
          const __m128 v = _mm_loadu_ps(src + size_t(i) * stride);
          before = i == start ? v : pick(before, v);
          if (i < n - 1) continue;
          const LONG x = i - (n - 1);
          const __m128 window = pick(_mm_loadu_ps(after + size_t(x) * stride), before);
          _mm_storeu_ps(out + size_t(x) * stride, _mm_add_ps(window, zero));
        }
      }
    };
    const size_t outStride = size_t(call.output->Width()) * 4;
    return ForEachRow(0, chunks, true, [&](LONG chunk) {
      float* line = scratch.Get();
      float* lineAfter = line + lineSize;
      float* rows = lineAfter + lineSize;
      float* rowsAfter = rows + rowsSize;
      const LONG x0 = out.left + chunk * columns, count = std::min(columns, out.right - x0);
      const size_t stride = size_t(count) * 4;
      bool plain = true;
      for (LONG i = 0; i < total; ++i) {
        const float* src = InputRow(in, out.top - by + i, x0 - bx, count + nx - 1, line);
        // A row without NaN takes one comparison a pick across, and so do the columns of rows
        // that have none.
        if (HasNaN(src, size_t(count + nx - 1) * 4)) {
          plain = false;
          windows(pick, src, count, nx, 4, lineAfter, rows + size_t(i) * stride);
        } else {
          windows(plainPick, src, count, nx, 4, lineAfter, rows + size_t(i) * stride);
        }
      }
      down(rows, rowsAfter, line, total, ny, stride, dilate, plain, call.output->At(x0, out.top), outStride);
    });
  }

 private:
  friend class BuiltinEffect<Morphology>;
  // Output columns a chunk.
  static constexpr LONG kColumns = 128;

  // Over an 8-bit bitmap read where it stands: every channel reads as v / 255.0f of its byte v,
  // which grows with v (0 reading +0), so the extreme of the values read is the value of the
  // extreme byte, and the kernel takes the extremes of the bytes (transparent read as zero
  // bytes), then reads the result as the bitmap's row reading would; the + 0 changes nothing, no
  // value being -0. Each chunk of columns is one buffer of its rows' bytes; each pass takes
  // windows of 1, 2, 4, ... up to the greatest power of two P <= n by the extreme of two of the
  // last, and a window of n is then that of the windows of P at its start and end.
  static HRESULT Bytes(const KernelCall& call, const MorphologyConstants& c) {
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect, held = in.held;
    const LONG bx = Before(c.width), by = Before(c.height);
    const LONG nx = LONG(c.width), ny = LONG(c.height);
    const LONG width = out.right - out.left, height = out.bottom - out.top;
    const LONG columns = std::min(width, kByteColumns), chunks = (width + columns - 1) / columns;
    const LONG total = height + ny - 1, span = columns + nx - 1;
    const size_t lineBytes = size_t(span) * 4, rowBytes = size_t(columns) * 4;
    KernelRoom<BYTE> scratch;
    if (!scratch.Take(call, 0, size_t(total) * (lineBytes + rowBytes))) return E_OUTOFMEMORY;
    const bool dilate = c.dilate != 0;
    const auto extreme = ActiveIsa() == Isa::Avx2 ? &ExtremeBytesAvx2 : &ExtremeBytes;
    const DXGI_FORMAT format = in.bitmap->Format();
    const D2D1_ALPHA_MODE alphaMode = in.bitmap->AlphaMode();
    // The greatest power of two of at most n.
    const auto power = [](LONG n) {
      LONG p = 1;
      while (2 * p <= n) p *= 2;
      return p;
    };
    // Windows of n elements of size bytes over buffer (count elements), in place: element i
    // then holds the extreme of elements i .. i + n - 1 for i <= count - n (the rest is left
    // over). Elements of lines laid one after the other may run into the next line: such an
    // element's windows are never read for one inside its line.
    const auto windows = [&](BYTE* buffer, LONG count, LONG n, size_t size) {
      for (LONG p = 1; 2 * p <= n; p *= 2)
        extreme(buffer, buffer + size_t(p) * size, size_t(count - 2 * p + 1) * size, dilate, buffer);
    };
    const LONG px = power(nx), py = power(ny);
    return ForEachRow(0, chunks, true, [&](LONG chunk) {
      BYTE* lines = scratch.Get();
      BYTE* rows = lines + size_t(total) * lineBytes;
      const LONG x0 = out.left + chunk * columns, count = std::min(columns, out.right - x0);
      const LONG from = x0 - bx, length = count + nx - 1;
      const size_t line = size_t(length) * 4, row = size_t(count) * 4;
      for (LONG i = 0; i < total; ++i) {
        BYTE* l = lines + size_t(i) * line;
        const LONG y = out.top - by + i;
        LONG lo = from, hi = from;
        const BYTE* bytes = y >= held.top && y < held.bottom ? in.bitmap->HeldRowBytes(UINT32(y)) : nullptr;
        if (bytes) {
          lo = std::max(from, held.left);
          hi = std::min(from + length, held.right);
          if (hi < lo) lo = hi = from;
        }
        std::memset(l, 0, size_t(lo - from) * 4);
        if (hi > lo) std::memcpy(l + size_t(lo - from) * 4, bytes + size_t(lo) * 4, size_t(hi - lo) * 4);
        std::memset(l + size_t(hi - from) * 4, 0, size_t(from + length - hi) * 4);
      }
      // Across: every line's windows at once, then each line's of nx into its row.
      windows(lines, total * length, nx, 4);
      for (LONG i = 0; i < total; ++i) {
        const BYTE* l = lines + size_t(i) * line;
        extreme(l, l + size_t(nx - px) * 4, row, dilate, rows + size_t(i) * row);
      }
      // Down: the rows' windows of py, then of ny, in place.
      windows(rows, total, ny, row);
      extreme(rows, rows + size_t(ny - py) * row, size_t(height) * row, dilate, rows);
      for (LONG j = 0; j < height; ++j)
        Bitmap::DecodeRow(format, alphaMode, rows + size_t(j) * row, UINT32(count), call.output->At(x0, out.top + j));
    });
  }
  // Output columns a chunk of the bytes' form.
  static constexpr LONG kByteColumns = 256;
  UINT32 mode_ = D2D1_MORPHOLOGY_MODE_ERODE;
  UINT32 width_ = 1, height_ = 1;
};

const KernelRegistrar g_morphologyKernel(kMorphologyShader, KernelKind::Pixel, &Morphology::Kernel);
const bool g_morphologyReadsBitmaps = KernelRegistry::EnsureBitmapReads(kMorphologyShader);

const wchar_t kMorphologyXml[] =
    L"<?xml version='1.0'?>"
    L"<Effect>"
    L"<Property name='DisplayName' type='string' value='Morphology'/>"
    L"<Property name='Author' type='string' value='Microsoft Corporation'/>"
    L"<Property name='Category' type='string' value='Filter'/>"
    L"<Property name='Description' type='string' value='Erodes or dilates an image over a rectangle'/>"
    L"<Inputs><Input name='Source'/></Inputs>"
    L"<Property name='Mode' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Mode'/>"
    L"  <Property name='Default' type='enum' value='0'/>"
    L"  <Fields><Field name='Erode' displayname='Erode' index='0'/>"
    L"  <Field name='Dilate' displayname='Dilate' index='1'/></Fields>"
    L"</Property>"
    L"<Property name='Width' type='uint32'>"
    L"  <Property name='DisplayName' type='string' value='Width'/>"
    L"  <Property name='Min' type='uint32' value='1'/>"
    L"  <Property name='Max' type='uint32' value='100'/>"
    L"  <Property name='Default' type='uint32' value='1'/>"
    L"</Property>"
    L"<Property name='Height' type='uint32'>"
    L"  <Property name='DisplayName' type='string' value='Height'/>"
    L"  <Property name='Min' type='uint32' value='1'/>"
    L"  <Property name='Max' type='uint32' value='100'/>"
    L"  <Property name='Default' type='uint32' value='1'/>"
    L"</Property>"
    L"</Effect>";

}  // namespace

void RegisterMorphologyEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"Mode", &Morphology::SetMode, &Morphology::GetMode},
      {L"Width", &Morphology::SetWidth, &Morphology::GetWidth},
      {L"Height", &Morphology::SetHeight, &Morphology::GetHeight},
  };
  registry.Register(CLSID_D2D1Morphology, kMorphologyXml, bindings, 3, &Morphology::Create, true);
}

}  // namespace d2d
