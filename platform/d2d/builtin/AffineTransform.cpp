// 2D affine transform (CLSID_D2D12DAffineTransform): InterpolationMode (0, enum, linear),
// BorderMode (1, enum, soft), TransformMatrix (2, matrix3x2, identity), Sharpness (3, float, 0,
// bounded to 0..1; used by no mode built here).
//
// A point p of the input maps to p M (x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy). Output
// pixel (x, y) samples the input at M^-1 of its centre (x + 0.5, y + 0.5), pixel centres at
// i + 0.5: nearest neighbour takes the pixel containing the point, linear the bilinear mix of the
// four nearest centres, cubic Catmull-Rom over 4 x 4 centres (as the Scale effect's). Soft
// border: the input is transparent outside its bounds and the output bounds are the input's
// corners mapped and rounded out. Hard border: reads clamp to the input's edge pixels and the
// output bounds are those cut to the input's. A matrix that cannot be inverted gives an empty
// image. The multi-sample, anisotropic and high-quality cubic modes are not built: a draw with
// them fails with E_NOTIMPL.
#include "platform/d2d/builtin/AffineBytes.h"
#include "platform/d2d/builtin/AffineRows.h"
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/Builtins.h"
#include "platform/d2d/builtin/Sampling.h"

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/EffectRegistry.h"
#include "platform/d2d/Matrix.h"

#include "core/CpuFeatures.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>

namespace d2d {
namespace {

// Two pixels of bytes from p as floats, red first (swap for B, G, R, A bytes): v / 255.0f as
// Bitmap::ReadRow reads it, v x 0x10101 / 2^24 + v / (255 x 2^24), two products and a sum that
// give the correctly rounded quotient of every byte.
inline void DecodeTwo(const BYTE* p, bool swap, __m128& first, __m128& second) {
  const __m128i zero = _mm_setzero_si128();
  __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  if (swap) v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
  const __m128 whole = _mm_set1_ps(65793.0f / 16777216.0f), rest = _mm_set1_ps(1.0f / 16777216.0f / 255.0f);
  const __m128 a = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)), b = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero));
  first = _mm_add_ps(_mm_mul_ps(a, whole), _mm_mul_ps(a, rest));
  second = _mm_add_ps(_mm_mul_ps(b, whole), _mm_mul_ps(b, rest));
}

// The input's pixels one by one: an 8-bit bitmap that comes as it stands (KernelInput::bitmap) has
// its bytes read here as Bitmap::ReadRow reads them, v / 255.0f red first, transparent outside
// what a surface would hold; anything else through the input's Get.
class Reader {
 public:
  explicit Reader(const KernelInput& in) : in_(in), bitmap_(in.surface ? nullptr : in.bitmap), held_(in.held) {
    const DXGI_FORMAT format = bitmap_ ? bitmap_->Format() : DXGI_FORMAT_UNKNOWN;
    bytes_ = (format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM) &&
             bitmap_->AlphaMode() != D2D1_ALPHA_MODE_IGNORE;
    red_ = format == DXGI_FORMAT_B8G8R8A8_UNORM ? 2 : 0;
  }
  // Whether the input is an 8-bit bitmap read here.
  bool Bytes() const { return bytes_; }
  Pixel Get(LONG x, LONG y) const {
    if (!bytes_) return in_.Get(x, y);
    if (x < held_.left || x >= held_.right || y < held_.top || y >= held_.bottom) return Pixel{};
    const BYTE* row = bitmap_->HeldRowBytes(UINT32(y));
    if (!row) return Pixel{};
    const BYTE* p = row + size_t(x) * 4;
    return Pixel{level_[p[red_]], level_[p[1]], level_[p[2 - red_]], level_[p[3]]};
  }

 private:
  const KernelInput& in_;
  const Bitmap* bitmap_;
  D2D1_RECT_L held_;
  bool bytes_ = false;
  int red_ = 0;
  const float* level_ = ByteLevels();
};

// The byte road's margin (kAffineByteMargin unless a test sets it) and its counts over all draws.
std::atomic<float> g_byteMargin{kAffineByteMargin};
std::atomic<uint64_t> g_certifiedBytes{0}, g_uncertainBytes{0};

// {8d1c3e52-6f0a-4b7e-a1d2-3b4c5d6e7f06}
constexpr GUID kAffineShader = {0x8d1c3e52, 0x6f0a, 0x4b7e, {0xa1, 0xd2, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0x06}};

struct AffineConstants {
  float matrix[6];
  UINT32 mode, hard;
};

// The inverse of the matrix in double; false when it has none.
bool InverseOf(const float m[6], double inv[6]) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return false;
  inv[0] = d / det, inv[1] = -b / det, inv[2] = -c / det, inv[3] = a / det;
  inv[4] = (c * f - d * e) / det, inv[5] = (b * e - a * f) / det;
  return std::isfinite(inv[4]) && std::isfinite(inv[5]);
}

// The bounding box of a rectangle's corners mapped by m, rounded out; infinite when r is.
D2D1_RECT_L MapRect(const D2D1_RECT_L& r, const double m[6]) {
  if (IsEmpty(r)) return D2D1_RECT_L{0, 0, 0, 0};
  if (IsInfinite(r)) return InfiniteRect();
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (int i = 0; i < 4; ++i) {
    const double x = i & 1 ? r.right : r.left, y = i & 2 ? r.bottom : r.top;
    const double p[2] = {x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]};
    for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  }
  auto edge = [](double v) -> LONG {
    if (v <= double(kInfiniteMin)) return kInfiniteMin;
    if (v >= double(kInfiniteMax)) return kInfiniteMax;
    return LONG(v);
  };
  D2D1_RECT_L out{edge(std::floor(lo[0])), edge(std::floor(lo[1])), edge(std::ceil(hi[0])), edge(std::ceil(hi[1]))};
  return IsEmpty(out) ? D2D1_RECT_L{0, 0, 0, 0} : out;
}

class AffineTransform final : public BuiltinEffect<AffineTransform> {
 public:
  static constexpr GUID kShader = kAffineShader;
  static constexpr UINT32 kInputs = 1;

  HRESULT Check() const {
    return mode_ <= D2D1_2DAFFINETRANSFORM_INTERPOLATION_MODE_CUBIC ? S_OK : E_NOTIMPL;
  }
  AffineConstants MakeConstants() const {
    AffineConstants c{};
    std::memcpy(c.matrix, matrix_, sizeof matrix_);
    c.mode = mode_;
    c.hard = border_ == D2D1_BORDER_MODE_HARD;
    return c;
  }
  // The output rectangle's corners mapped back, grown by the sampler's reach; for the hard
  // border, pulled into the input's bounds so that the clamped reads are inside.
  void OutputToInputs(const D2D1_RECT_L& out, D2D1_RECT_L* in) const {
    double inv[6];
    if (IsEmpty(out) || !InverseOf(matrix_, inv)) {
      in[0] = D2D1_RECT_L{0, 0, 0, 0};
      return;
    }
    const LONG reach = mode_ == D2D1_2DAFFINETRANSFORM_INTERPOLATION_MODE_CUBIC ? 3 : 2;
    D2D1_RECT_L r = Inflate(MapRect(out, inv), reach, reach);
    if (border_ == D2D1_BORDER_MODE_HARD) {
      const D2D1_RECT_L& b = inputBounds_[0];
      if (IsEmpty(b)) {
        in[0] = D2D1_RECT_L{0, 0, 0, 0};
        return;
      }
      r.left = std::min(std::max(r.left, b.left), b.right - 1);
      r.top = std::min(std::max(r.top, b.top), b.bottom - 1);
      r.right = std::max(std::min(r.right, b.right), b.left + 1);
      r.bottom = std::max(std::min(r.bottom, b.bottom), b.top + 1);
      if (r.right <= r.left) r.right = r.left + 1;
      if (r.bottom <= r.top) r.bottom = r.top + 1;
    }
    in[0] = r;
  }
  D2D1_RECT_L InputsToOutput(const D2D1_RECT_L* in) {
    double m[6];
    for (int k = 0; k < 6; ++k) m[k] = matrix_[k];
    double inv[6];
    if (!InverseOf(matrix_, inv)) return D2D1_RECT_L{0, 0, 0, 0};
    const D2D1_RECT_L r = MapRect(in[0], m);
    return border_ == D2D1_BORDER_MODE_HARD ? Intersect(r, in[0]) : r;
  }

  static HRESULT CALLBACK SetMode(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->mode_, data, size, D2D1_2DAFFINETRANSFORM_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC);
  }
  static HRESULT CALLBACK GetMode(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->mode_, data, size, actual);
  }
  static HRESULT CALLBACK SetBorder(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->border_, data, size, D2D1_BORDER_MODE_HARD);
  }
  static HRESULT CALLBACK GetBorder(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->border_, data, size, actual);
  }
  static HRESULT CALLBACK SetMatrix(IUnknown* o, const BYTE* data, UINT32 size) {
    float v[6];
    HRESULT hr = StoreProperty(v, data, size);
    if (FAILED(hr)) return hr;
    for (float f : v)
      if (!std::isfinite(f)) return E_INVALIDARG;
    std::memcpy(From(o)->matrix_, v, sizeof v);
    return S_OK;
  }
  static HRESULT CALLBACK GetMatrix(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->matrix_, data, size, actual);
  }
  static HRESULT CALLBACK SetSharpness(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->sharpness_, data, size, 0.0f, 1.0f);
  }
  static HRESULT CALLBACK GetSharpness(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->sharpness_, data, size, actual);
  }

  // The rows form (KernelRegistry::EnsureRowsForm) of the soft border's bilinear sampling, in
  // pieces of rows that stay in the cache until the sink has taken them.
  static HRESULT Rows(const KernelCall& call, const RowsSink& sink) {
    AffineConstants c;
    double inv[6];
    if (!call.constants.Read(c) || call.inputs.size() != 1 || c.mode != D2D1_2DAFFINETRANSFORM_INTERPOLATION_MODE_LINEAR ||
        c.hard || !InverseOf(c.matrix, inv) || WholePixelShift(inv))
      return S_FALSE;
    if (!sink.row) return S_OK;
    LinearPlan plan(call.inputs[0]);
    if (!plan.Make(call, inv)) return E_OUTOFMEMORY;
    constexpr LONG kPiece = 256;
    const D2D1_RECT_L out = call.outputRect;
    if (sink.bytes && plan.vector && !call.inputs[0].surface) {
      // Straight into the target's bytes, the four channels of most pixels from single-precision
      // sums whose byte is certain (AffineBytes.h), the others through the exact row.
      const DXGI_FORMAT format = sink.byteFormat;
      const bool reorder = plan.swap != (format == DXGI_FORMAT_B8G8R8A8_UNORM);
      const float margin = g_byteMargin.load(std::memory_order_relaxed);
      const std::ptrdiff_t pitch = plan.Pitch();
      AffineByteCounts counts;
      // Columns of 64 pixels down the call's rows: the taps of a column's rows (a strip of the
      // source slanting with the turn) stay in the first-level cache from row to row.
      constexpr LONG kColumn = 64;
      for (LONG x = out.left; x < out.right; x += kColumn)
        for (LONG y = out.top; y < out.bottom; ++y) {
          LinearRow row{inv, y + 0.5, nullptr, &plan.reader, plan.in.held, plan.swap, plan.in.bitmap};
          ExactBytes exact{&row, format};
          AffineLinearBytesAvx2(inv, row.py, x, std::min(kColumn, out.right - x), plan.source, pitch, reorder, margin,
                                sink.bytes(sink.context, y, x), &ExactBytes::Run, &exact, counts);
        }
      g_certifiedBytes.fetch_add(counts.certified, std::memory_order_relaxed);
      g_uncertainBytes.fetch_add(counts.uncertain, std::memory_order_relaxed);
      return S_OK;
    }
    alignas(16) float piece[kPiece * 4];
    for (LONG y = out.top; y < out.bottom; ++y)
      for (LONG x = out.left; x < out.right; x += kPiece) {
        const LONG n = std::min(kPiece, out.right - x);
        plan.Row(y, x, n, piece);
        sink.row(sink.context, y, x, n, piece);
      }
    return S_OK;
  }

  static HRESULT Kernel(const KernelCall& call) {
    AffineConstants c;
    if (!call.constants.Read(c) || call.inputs.size() != 1) return E_INVALIDARG;
    if (c.mode > D2D1_2DAFFINETRANSFORM_INTERPOLATION_MODE_CUBIC) return E_NOTIMPL;
    double inv[6];
    if (!InverseOf(c.matrix, inv)) return S_OK;
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect, b = in.bounds;
    const bool hard = c.hard != 0;
    const bool shift = WholePixelShift(inv), linear = c.mode == D2D1_2DAFFINETRANSFORM_INTERPOLATION_MODE_LINEAR;
    if (shift) return Shift(call, c, LONG(-inv[4]), LONG(-inv[5]));
    if (linear && !hard) return Linear(call, inv);
    const Reader reader(in);
    auto fetch = [&](LONG x, LONG y) {
      if (hard) {
        x = std::max(b.left, std::min(x, b.right - 1));
        y = std::max(b.top, std::min(y, b.bottom - 1));
      }
      return reader.Get(x, y);
    };
    ForEachRow(out.top, out.bottom, true, [&](LONG y) {
      float* o = call.output->At(out.left, y);
      for (LONG x = out.left; x < out.right; ++x, o += 4) {
        const double px = x + 0.5, py = y + 0.5;
        const double u = px * inv[0] + py * inv[2] + inv[4], v = px * inv[1] + py * inv[3] + inv[5];
        std::array<double, 4> acc{0, 0, 0, 0};
        if (c.mode == D2D1_2DAFFINETRANSFORM_INTERPOLATION_MODE_NEAREST_NEIGHBOR) {
          const Pixel p = fetch(LONG(FloorOf(u)), LONG(FloorOf(v)));
          acc = {p.r, p.g, p.b, p.a};
        } else {
          const double fx = u - 0.5, fy = v - 0.5, x0 = FloorOf(fx), y0 = FloorOf(fy);
          const LONG ix = LONG(x0), iy = LONG(y0);
          const bool cubic = c.mode == D2D1_2DAFFINETRANSFORM_INTERPOLATION_MODE_CUBIC;
          // Linear: the two nearest centres each way; cubic: the four nearest, weights normalised.
          const LONG from = cubic ? -1 : 0, to = cubic ? 2 : 1;
          double wsum = 0;
          for (LONG j = from; j <= to; ++j) {
            const double wy = cubic ? CatmullRom(fy - (iy + j)) : (j == 0 ? 1 - (fy - y0) : fy - y0);
            if (wy == 0) continue;
            for (LONG i = from; i <= to; ++i) {
              const double wx = cubic ? CatmullRom(fx - (ix + i)) : (i == 0 ? 1 - (fx - x0) : fx - x0);
              if (wx == 0) continue;
              const Pixel p = fetch(ix + i, iy + j);
              const double w = wx * wy;
              acc[0] += w * p.r, acc[1] += w * p.g, acc[2] += w * p.b, acc[3] += w * p.a;
              wsum += w;
            }
          }
          if (cubic && wsum != 0)
            for (double& a : acc) a /= wsum;
        }
        for (int k = 0; k < 4; ++k) o[k] = float(acc[k]);
      }
    });
    return S_OK;
  }

 private:
  friend class BuiltinEffect<AffineTransform>;
  // The soft border's bilinear sampling with the general loop's arithmetic in its order (taps of
  // zero weight skipped, the sums in double, a pair of channels a vector), reading the four
  // pixels straight from the input's surface where it holds them all, or from an 8-bit bitmap's
  // rows two pixels at a time.
  static HRESULT Linear(const KernelCall& call, const double inv[6]) {
    const D2D1_RECT_L out = call.outputRect;
    LinearPlan plan(call.inputs[0]);
    if (!plan.Make(call, inv)) return E_OUTOFMEMORY;
    ForEachRow(out.top, out.bottom, true,
               [&](LONG y) { plan.Row(y, out.left, out.right - out.left, call.output->At(out.left, y)); });
    return S_OK;
  }

  // What the rows of the soft border's bilinear sampling read, made once for a call: the input
  // as Reader reads it, and for the AVX2 form the surface or the 8-bit rows its taps come from.
  struct LinearPlan {
    explicit LinearPlan(const KernelInput& input) : in(input), reader(input) {}
    const KernelInput& in;
    const Reader reader;
    const double* inv = nullptr;
    bool swap = false;
    // The AVX2 form takes four pixels a vector from the surface or the 8-bit rows (each row's
    // bytes from column held.left, a row that holds none read from zero bytes).
    bool vector = false;
    AffineSource source;

    // False when the room for the rows' table cannot be had.
    bool Make(const KernelCall& call, const double* matrix) {
      inv = matrix;
      const Surface* s = in.surface;
      const D2D1_RECT_L held = in.held;
      swap = reader.Bytes() && in.bitmap->Format() == DXGI_FORMAT_B8G8R8A8_UNORM;
      vector = ActiveIsa() == Isa::Avx2 && (s || reader.Bytes());
      if (vector && s) {
        source.surface = s->px.data();
        source.stride = ptrdiff_t(s->Width()) * 4;
        source.left = s->rect.left, source.top = s->rect.top, source.right = s->rect.right, source.bottom = s->rect.bottom;
      } else if (vector) {
        // Only the rows the output's taps can reach (the output's corners mapped back, grown by
        // the sampler's reach): a tap outside them is outside what the bitmap holds here too.
        const D2D1_RECT_L reach = Intersect(Inflate(MapRect(call.outputRect, inv), 2, 2), held);
        if (IsEmpty(reach)) return true;  // nothing held: every tap reads transparent
        const size_t rows = size_t(reach.bottom - reach.top), zeroBytes = size_t(held.right - held.left) * 4 + 8;
        const BYTE** table = call.scratch.Get<const BYTE*>(rows + (zeroBytes + 7) / 8);
        if (!table) return false;
        BYTE* zeros = reinterpret_cast<BYTE*>(table + rows);
        std::memset(zeros, 0, zeroBytes);
        for (LONG y = reach.top; y < reach.bottom; ++y) {
          const BYTE* row = in.bitmap->HeldRowBytes(UINT32(y));
          table[size_t(y - reach.top)] = row ? row + size_t(held.left) * 4 : zeros;
        }
        source.rows = table;
        source.swap = swap;
        source.left = held.left, source.top = reach.top, source.right = held.right, source.bottom = reach.bottom;
      }
      return true;
    }
    // The bytes from each row of the 8-bit rows' table to the next when that is the same for all
    // of them, positive, and the whole table lies within 2^31 bytes of its first row; else 0.
    std::ptrdiff_t Pitch() const {
      const LONG rows = source.bottom - source.top;
      if (!source.rows || rows < 2) return 0;
      const std::ptrdiff_t pitch = source.rows[1] - source.rows[0];
      if (pitch <= 0 || pitch > (std::ptrdiff_t(1) << 31) / rows) return 0;
      for (LONG k = 2; k < rows; ++k)
        if (source.rows[k] != source.rows[0] + k * pitch) return 0;
      return pitch;
    }
    // Pixels x = left .. left + count - 1 of output row y into o.
    void Row(LONG y, LONG left, LONG count, float* o) const {
      LinearRow row{inv, y + 0.5, in.surface, &reader, in.held, swap, in.bitmap};
      if (vector)
        AffineLinearRowAvx2(inv, row.py, left, count, source, o, &LinearRow::Run, &row);
      else
        for (LONG x = left; x < left + count; ++x, o += 4) row.At(x, o);
    }
  };

  // One output row of the soft border's bilinear sampling, pixel by pixel.
  struct LinearRow {
    const double* inv;
    double py;
    const Surface* s;
    const Reader* reader;
    D2D1_RECT_L held;
    bool swap;
    const Bitmap* bitmap;
    // The bitmap rows of the last pixel's taps.
    LONG rowsAt = LONG_MIN;
    const BYTE* rows[2] = {nullptr, nullptr};

    static void Run(void* context, long x, float* o) { static_cast<LinearRow*>(context)->At(LONG(x), o); }
    void At(LONG x, float* o) {
      const double px = x + 0.5;
      const double u = px * inv[0] + py * inv[2] + inv[4], v = px * inv[1] + py * inv[3] + inv[5];
      const double fx = u - 0.5, fy = v - 0.5, x0 = FloorOf(fx), y0 = FloorOf(fy);
      const LONG ix = LONG(x0), iy = LONG(y0);
      __m128 taps[4];
      if (s && ix >= s->rect.left && ix + 1 < s->rect.right && iy >= s->rect.top && iy + 1 < s->rect.bottom) {
        const float* p0 = s->At(ix, iy);
        const float* p1 = s->At(ix, iy + 1);
        taps[0] = _mm_loadu_ps(p0), taps[1] = _mm_loadu_ps(p0 + 4);
        taps[2] = _mm_loadu_ps(p1), taps[3] = _mm_loadu_ps(p1 + 4);
      } else if (reader->Bytes() && ix >= held.left && ix + 1 < held.right && iy >= held.top && iy + 1 < held.bottom) {
        if (iy != rowsAt) {
          rows[0] = bitmap->HeldRowBytes(UINT32(iy));
          rows[1] = bitmap->HeldRowBytes(UINT32(iy + 1));
          rowsAt = iy;
        }
        static const BYTE kZero[8] = {};
        DecodeTwo(rows[0] ? rows[0] + size_t(ix) * 4 : kZero, swap, taps[0], taps[1]);
        DecodeTwo(rows[1] ? rows[1] + size_t(ix) * 4 : kZero, swap, taps[2], taps[3]);
      } else {
        for (int k = 0; k < 4; ++k) {
          const d2d::Pixel p = reader->Get(ix + (k & 1), iy + (k >> 1));
          taps[k] = _mm_setr_ps(p.r, p.g, p.b, p.a);
        }
      }
      const double ty = fy - y0, tx = fx - x0;
      const double wy[2] = {1 - ty, ty}, wx[2] = {1 - tx, tx};
      __m128d rg = _mm_setzero_pd(), ba = _mm_setzero_pd();
      for (int j = 0; j < 2; ++j) {
        if (wy[j] == 0) continue;
        for (int i = 0; i < 2; ++i) {
          if (wx[i] == 0) continue;
          const __m128d w = _mm_set1_pd(wx[i] * wy[j]);
          const __m128 p = taps[j * 2 + i];
          rg = _mm_add_pd(rg, _mm_mul_pd(w, _mm_cvtps_pd(p)));
          ba = _mm_add_pd(ba, _mm_mul_pd(w, _mm_cvtps_pd(_mm_movehl_ps(p, p))));
        }
      }
      _mm_storeu_ps(o, _mm_movelh_ps(_mm_cvtpd_ps(rg), _mm_cvtpd_ps(ba)));
    }
  };

  // A pixel of the byte road through the exact row: its floats encoded as the target's bytes.
  struct ExactBytes {
    LinearRow* row;
    DXGI_FORMAT format;
    static void Run(void* context, long x, unsigned char* out) {
      const ExactBytes& e = *static_cast<ExactBytes*>(context);
      alignas(16) float p[4];
      e.row->At(LONG(x), p);
      Bitmap::EncodeRow(e.format, D2D1_ALPHA_MODE_PREMULTIPLIED, p, 1, out);
    }
  };

  // A whole-pixel shift: every pixel centre maps onto a pixel centre.
  static bool WholePixelShift(const double inv[6]) {
    return inv[0] == 1 && inv[1] == 0 && inv[2] == 0 && inv[3] == 1 && inv[4] == std::floor(inv[4]) &&
           inv[5] == std::floor(inv[5]) && std::fabs(inv[4]) < 1e9 && std::fabs(inv[5]) < 1e9;
  }
  // Output (x, y) is input (x - dx, y - dy) (clamped into the input for the hard border), as the
  // samplers give it: nearest takes the pixel itself, linear and cubic weigh it by 1 and its
  // neighbours by 0, which they skip, and add it to 0 (so -0 comes out as +0).
  static HRESULT Shift(const KernelCall& call, const AffineConstants& c, LONG dx, LONG dy) {
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect, b = in.bounds;
    const bool hard = c.hard != 0, nearest = c.mode == D2D1_2DAFFINETRANSFORM_INTERPOLATION_MODE_NEAREST_NEIGHBOR;
    const LONG width = out.right - out.left;
    const Reader reader(in);
    RowScratch<float> scratch;
    if (!scratch.Allocate(size_t(width) * 4)) return E_OUTOFMEMORY;
    const __m128 zero = _mm_setzero_ps();
    ForEachRow(out.top, out.bottom, true, [&](LONG y) {
      float* o = call.output->At(out.left, y);
      if (hard) {
        const LONG sy = std::max(b.top, std::min(y - dy, b.bottom - 1));
        for (LONG x = out.left; x < out.right; ++x, o += 4) {
          const Pixel p = reader.Get(std::max(b.left, std::min(x - dx, b.right - 1)), sy);
          o[0] = p.r, o[1] = p.g, o[2] = p.b, o[3] = p.a;
        }
      } else {
        const float* src = InputRow(in, y - dy, out.left - dx, width, scratch.Get());
        std::memcpy(o, src, size_t(width) * 4 * sizeof(float));
      }
      if (!nearest) {
        o = call.output->At(out.left, y);
        for (LONG i = 0; i < width * 4; i += 4) _mm_storeu_ps(o + i, _mm_add_ps(zero, _mm_loadu_ps(o + i)));
      }
    });
    return S_OK;
  }

  UINT32 mode_ = D2D1_2DAFFINETRANSFORM_INTERPOLATION_MODE_LINEAR;
  UINT32 border_ = D2D1_BORDER_MODE_SOFT;
  float matrix_[6] = {1, 0, 0, 1, 0, 0};
  float sharpness_ = 0.0f;
};

const KernelRegistrar g_affineKernel(kAffineShader, KernelKind::Pixel, &AffineTransform::Kernel);
const bool g_affineReadsBitmaps = KernelRegistry::EnsureBitmapReads(kAffineShader, true);
const bool g_affineRows = KernelRegistry::EnsureRowsForm(kAffineShader, &AffineTransform::Rows);

const wchar_t kAffineXml[] =
    L"<?xml version='1.0'?>"
    L"<Effect>"
    L"<Property name='DisplayName' type='string' value='2D Affine Transform'/>"
    L"<Property name='Author' type='string' value='Microsoft Corporation'/>"
    L"<Property name='Category' type='string' value='Transform'/>"
    L"<Property name='Description' type='string' value='Maps an image through a 3 x 2 matrix'/>"
    L"<Inputs><Input name='Source'/></Inputs>"
    L"<Property name='InterpolationMode' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Interpolation Mode'/>"
    L"  <Property name='Default' type='enum' value='1'/>"
    L"  <Fields><Field name='NearestNeighbor' displayname='Nearest Neighbor' index='0'/>"
    L"  <Field name='Linear' displayname='Linear' index='1'/><Field name='Cubic' displayname='Cubic' index='2'/>"
    L"  <Field name='MultiSampleLinear' displayname='Multi Sample Linear' index='3'/>"
    L"  <Field name='Anisotropic' displayname='Anisotropic' index='4'/>"
    L"  <Field name='HighQualityCubic' displayname='High Quality Cubic' index='5'/></Fields>"
    L"</Property>"
    L"<Property name='BorderMode' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Border Mode'/>"
    L"  <Property name='Default' type='enum' value='0'/>"
    L"  <Fields><Field name='Soft' displayname='Soft' index='0'/><Field name='Hard' displayname='Hard' index='1'/></Fields>"
    L"</Property>"
    L"<Property name='TransformMatrix' type='matrix3x2'>"
    L"  <Property name='DisplayName' type='string' value='Transform Matrix'/>"
    L"  <Property name='Default' type='matrix3x2' value='(1.0, 0.0, 0.0, 1.0, 0.0, 0.0)'/>"
    L"</Property>"
    L"<Property name='Sharpness' type='float'>"
    L"  <Property name='DisplayName' type='string' value='Sharpness'/>"
    L"  <Property name='Min' type='float' value='0.0'/>"
    L"  <Property name='Max' type='float' value='1.0'/>"
    L"  <Property name='Default' type='float' value='0.0'/>"
    L"</Property>"
    L"</Effect>";

}  // namespace

void SetAffineByteMarginForTesting(float margin) { g_byteMargin.store(margin); }

AffineByteCounts AffineByteCountsForTesting() {
  AffineByteCounts counts;
  counts.certified = g_certifiedBytes.load();
  counts.uncertain = g_uncertainBytes.load();
  return counts;
}

void RegisterAffineTransformEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"InterpolationMode", &AffineTransform::SetMode, &AffineTransform::GetMode},
      {L"BorderMode", &AffineTransform::SetBorder, &AffineTransform::GetBorder},
      {L"TransformMatrix", &AffineTransform::SetMatrix, &AffineTransform::GetMatrix},
      {L"Sharpness", &AffineTransform::SetSharpness, &AffineTransform::GetSharpness},
  };
  registry.Register(CLSID_D2D12DAffineTransform, kAffineXml, bindings, 4, &AffineTransform::Create, true);
}

}  // namespace d2d
