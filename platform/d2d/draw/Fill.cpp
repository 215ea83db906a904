#include "platform/d2d/draw/Fill.h"

#include "platform/d2d/Compose.h"
#include "platform/d2d/Matrix.h"
#include "platform/d2d/RowLoops.h"
#include "platform/d2d/draw/Brush.h"

#include <emmintrin.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

namespace d2d {
namespace {

std::atomic<bool> g_perPixelMaskSampling{false};

// The alpha of a rectangle of a mask bitmap, one float a pixel, sampled linearly at target pixel
// centres mapped into it.
class MaskSampler {
 public:
  // world maps destination space to the target; the destination rectangle is stretched onto
  // the source rectangle of the mask.
  HRESULT Prepare(Bitmap* mask, const D2D1_MATRIX_3X2_F& world, const D2D1_RECT_F& destination,
                  const D2D1_RECT_F& source, const D2D1_RECT_L& area, bool skipPixels) {
    D2D1_MATRIX_3X2_F m = world;
    empty_ = !Invert(m) || !(destination.right > destination.left) || !(destination.bottom > destination.top) ||
             !(source.right > source.left) || !(source.bottom > source.top);
    if (empty_) return S_OK;
    // Target point -> destination point -> mask point.
    const double sx = (double(source.right) - source.left) / (double(destination.right) - destination.left);
    const double sy = (double(source.bottom) - source.top) / (double(destination.bottom) - destination.top);
    map_[0] = m._11 * sx, map_[1] = m._12 * sy, map_[2] = m._21 * sx, map_[3] = m._22 * sy;
    map_[4] = (m._31 - destination.left) * sx + source.left, map_[5] = (m._32 - destination.top) * sy + source.top;
    const double edges[2][2] = {{source.left, source.right}, {source.top, source.bottom}};
    for (int k = 0; k < 2; ++k) {
      lo_[k] = edges[k][0] + 0.5, hi_[k] = edges[k][1] - 0.5;
      if (hi_[k] < lo_[k]) lo_[k] = hi_[k] = (edges[k][0] + edges[k][1]) / 2;
    }
    // Pixel centres that land on the mask's (a whole-pixel shift, a source of whole pixels) take
    // its pixels as they stand, which is what the linear sampling gives there.
    const bool whole = source.left == std::floor(source.left) && source.top == std::floor(source.top) &&
                       source.right == std::floor(source.right) && source.bottom == std::floor(source.bottom);
    exact_ = whole && map_[0] == 1 && map_[1] == 0 && map_[2] == 0 && map_[3] == 1 && map_[4] == std::floor(map_[4]) &&
             map_[5] == std::floor(map_[5]) && std::fabs(map_[4]) < 1e9 && std::fabs(map_[5]) < 1e9;
    if (exact_) {
      shift_[0] = LONG(map_[4]), shift_[1] = LONG(map_[5]);
      source_ = D2D1_RECT_L{LONG(source.left), LONG(source.top), LONG(source.right), LONG(source.bottom)};
    }
    // The mask pixels the area's centres sample, read as alpha.
    double u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
      const double x = (i & 1 ? area.right - 0.5 : area.left + 0.5), y = (i & 2 ? area.bottom - 0.5 : area.top + 0.5);
      double u, v;
      Map(x, y, u, v);
      u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
    }
    rect_ = Intersect(D2D1_RECT_L{LONG(std::floor(u0 - 0.5)), LONG(std::floor(v0 - 0.5)), LONG(std::floor(u1 - 0.5)) + 2,
                                  LONG(std::floor(v1 - 0.5)) + 2},
                      mask->Bounds());
    if (IsEmpty(rect_) || skipPixels) return S_OK;
    // A mapping without rotation or skew: a column's u is the same on every row and a row's v the
    // same in every column (the other coordinate's term is the same signed zero at every pixel
    // centre of the area, which lies at positive coordinates), so each is worked out once.
    separable_ = !exact_ && map_[1] == 0 && map_[2] == 0 && area.left >= 0 && area.top >= 0 &&
                 !g_perPixelMaskSampling.load();
    if (separable_) {
      try {
        columns_.resize(size_t(area.right - area.left));
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      columnsLeft_ = area.left;
      anyRow_ = area.top + 0.5;
      for (size_t i = 0; i < columns_.size(); ++i) {
        const double x = double(area.left + LONG(i)) + 0.5;
        double u, v;
        Map(x, anyRow_, u, v);
        const double fx = u - 0.5, x0 = std::floor(fx);
        Column& c = columns_[i];
        c.ix = LONG(x0);
        c.tx = fx - x0;
        c.first = c.ix >= rect_.left && c.ix < rect_.right;
        c.second = c.ix + 1 >= rect_.left && c.ix + 1 < rect_.right;
      }
    }
    const LONG width = rect_.right - rect_.left;
    // Under a separable mapping each row reads its two mask rows itself (Row), as they are
    // needed; otherwise the mask's alpha is read once, whole.
    mask_ = mask;
    if (separable_) return S_OK;
    try {
      alpha_.resize(size_t(width) * size_t(rect_.bottom - rect_.top));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    RowScratch<float> rows;
    if (!rows.Allocate(size_t(width) * 4)) return E_OUTOFMEMORY;
    ForEachRow(rect_.top, rect_.bottom, true, [&](LONG y) {
      float* line = rows.Get();
      mask->ReadRow(UINT32(rect_.left), UINT32(y), UINT32(width), line);
      float* a = alpha_.data() + size_t(y - rect_.top) * size_t(width);
      for (LONG i = 0; i < width; ++i) a[i] = line[4 * i + 3];
    });
    return S_OK;
  }
  bool Empty() const { return empty_; }
  // A thread's mask rows for Row: two rows of alpha as the mask reads them, and which rows they are.
  struct Lines {
    std::vector<float> decoded, alpha[2];
    LONG row[2] = {LONG_MIN, LONG_MIN};
  };
  // At(x, y) for the n pixels of row y from x, into out.
  void Row(LONG x, LONG y, LONG n, float* out, Lines& lines) const {
    if (!separable_) {
      for (LONG i = 0; i < n; ++i) out[i] = At(x + i, y);
      return;
    }
    double u, v;
    Map(double(columnsLeft_) + 0.5, y + 0.5, u, v);
    const double fy = v - 0.5, y0 = std::floor(fy), ty = fy - y0;
    const LONG iy = LONG(y0);
    const float* upper = MaskLine(iy, lines);
    const float* lower = MaskLine(iy + 1, lines);
    const Column* column = columns_.data() + (x - columnsLeft_);
    for (LONG i = 0; i < n; ++i) {
      const Column& c = column[i];
      const size_t at = size_t(c.ix - rect_.left);
      const double a00 = upper && c.first ? double(upper[at]) : 0.0, a10 = upper && c.second ? double(upper[at + 1]) : 0.0;
      const double a01 = lower && c.first ? double(lower[at]) : 0.0, a11 = lower && c.second ? double(lower[at + 1]) : 0.0;
      const double tx = c.tx;
      out[i] = float((a00 * (1 - tx) + a10 * tx) * (1 - ty) + (a01 * (1 - tx) + a11 * tx) * ty);
    }
  }
  // The alpha of mask row y over rect_'s columns, null outside rect_: one of the two rows lines
  // holds, read into the one the other row does not need (rows are asked for in pairs, y and y + 1).
  const float* MaskLine(LONG y, Lines& lines) const {
    if (y < rect_.top || y >= rect_.bottom) return nullptr;
    for (int k = 0; k < 2; ++k)
      if (lines.row[k] == y) return lines.alpha[k].data();
    const int k = lines.row[0] == y - 1 ? 1 : 0;
    const LONG width = rect_.right - rect_.left;
    lines.decoded.resize(size_t(width) * 4);
    lines.alpha[k].resize(size_t(width));
    mask_->ReadRow(UINT32(rect_.left), UINT32(y), UINT32(width), lines.decoded.data());
    for (LONG i = 0; i < width; ++i) lines.alpha[k][size_t(i)] = lines.decoded[size_t(i) * 4 + 3];
    lines.row[k] = y;
    return lines.alpha[k].data();
  }
  // The mask's alpha at the centre of target pixel (x, y).
  float At(LONG x, LONG y) const {
    if (exact_)
      return float(Get(std::max(source_.left, std::min(x + shift_[0], source_.right - 1)),
                       std::max(source_.top, std::min(y + shift_[1], source_.bottom - 1))));
    double u, v;
    Map(x + 0.5, y + 0.5, u, v);
    const double fx = u - 0.5, fy = v - 0.5, x0 = std::floor(fx), y0 = std::floor(fy), tx = fx - x0, ty = fy - y0;
    const LONG ix = LONG(x0), iy = LONG(y0);
    const double a00 = Get(ix, iy), a10 = Get(ix + 1, iy), a01 = Get(ix, iy + 1), a11 = Get(ix + 1, iy + 1);
    return float((a00 * (1 - tx) + a10 * tx) * (1 - ty) + (a01 * (1 - tx) + a11 * tx) * ty);
  }

 private:
  void Map(double x, double y, double& u, double& v) const {
    u = std::min(std::max(x * map_[0] + y * map_[2] + map_[4], lo_[0]), hi_[0]);
    v = std::min(std::max(x * map_[1] + y * map_[3] + map_[5], lo_[1]), hi_[1]);
  }
  double Get(LONG x, LONG y) const {
    if (x < rect_.left || x >= rect_.right || y < rect_.top || y >= rect_.bottom) return 0;
    return alpha_[size_t(y - rect_.top) * size_t(rect_.right - rect_.left) + size_t(x - rect_.left)];
  }

  // A column of the area under a separable mapping: its first mask column and the weight of the next.
  struct Column {
    LONG ix = 0;
    double tx = 0;
    bool first = false, second = false;  // whether columns ix and ix + 1 lie in rect_
  };

  bool empty_ = true;
  bool exact_ = false;
  bool separable_ = false;
  Bitmap* mask_ = nullptr;
  std::vector<Column> columns_;
  LONG columnsLeft_ = 0;
  double anyRow_ = 0;
  LONG shift_[2] = {0, 0};
  D2D1_RECT_L source_{0, 0, 0, 0};
  double map_[6] = {1, 0, 0, 1, 0, 0};
  double lo_[2] = {0, 0}, hi_[2] = {0, 0};
  D2D1_RECT_L rect_{0, 0, 0, 0};
  std::vector<float, UnsetAllocator<float>> alpha_;
};

std::atomic<bool> g_floatFillsOnly{false};
std::atomic<uint64_t> g_byteFillRows{0};

// The byte road of Compose, for a brush that reads an 8-bit bitmap row by row (BrushPaint's
// whole-pixel shift) onto a target of the same format whose row holds no bytes yet (neither of
// them opaque). The float road reads each source byte v as ByteLevels()[v], times the opacity
// unless it is 1, times the pixel's weight (coverage, times the mask's alpha), composes that over
// the target's zeros and quantises once. Every factor is finite and +0 or positive, so the
// composition s + 0 (1 - sa) adds +0 to s and leaves it as it is; the channels are worked on alike,
// so the bytes stay in their order. Here each byte takes those same steps, and where the weight is
// 1 (inside a shape) a table of the 256 results made with them.
class ByteRows {
 public:
  bool Prepare(const FillTarget& t, const BrushPaint& paint) {
    source_ = paint.RowsRead();
    const Bitmap* s = source_.bitmap;
    const Bitmap* d = t.target;
    usable_ = s && d && s != d && !g_floatFillsOnly.load() && s->Format() == d->Format() &&
              (d->Format() == DXGI_FORMAT_B8G8R8A8_UNORM || d->Format() == DXGI_FORMAT_R8G8B8A8_UNORM) &&
              s->AlphaMode() != D2D1_ALPHA_MODE_IGNORE && d->AlphaMode() != D2D1_ALPHA_MODE_IGNORE;
    if (!usable_) return false;
    level_ = ByteLevels();
    for (int v = 0; v < 256; ++v) table_[v] = Quantise(Level(BYTE(v)));
    return true;
  }
  // Whether the n pixels of row y from x go this road: the target row holds no bytes and the
  // stretch reads source columns only (no repeated edge pixels).
  bool Takes(const Bitmap& target, LONG y, LONG x, LONG n) const {
    if (!usable_ || !target.RowIsZero(UINT32(y))) return false;
    const LONG first = x + source_.shift[0];
    return first >= source_.source.left && first + n <= source_.source.right;
  }
  // The n pixels of row y from x, weights[i] (and alpha[i] when there is a mask) the weight of
  // pixel x + i.
  void Write(Bitmap& target, LONG y, LONG x, LONG n, const float* weights, const float* alpha) const {
    const LONG sy = std::max(source_.source.top, std::min(y + source_.shift[1], source_.source.bottom - 1));
    const BYTE* row = source_.bitmap->HeldRowBytes(UINT32(sy));
    static const BYTE kZeros[4] = {0, 0, 0, 0};
    const BYTE* from = row ? row + size_t(x + source_.shift[0]) * 4 : kZeros;
    const size_t step = row ? 4 : 0;
    BYTE* to = target.WritableRowBytes(UINT32(y), x == 0 && UINT32(n) == target.Width()) + size_t(x) * 4;
    LONG i = 0;
    if (row) {
      // Four pixels a step: the bytes as ReadRow's vector forms read them (v x 0x10101 / 2^24 +
      // v / (255 x 2^24), exactly ByteLevels), the same products (x 1 leaves a float as it is), the
      // clamp and rounding of WriteRow's vector form.
      const __m128i zero = _mm_setzero_si128();
      const __m128 whole = _mm_set1_ps(65793.0f / 16777216.0f), rest = _mm_set1_ps(1.0f / 16777216.0f / 255.0f);
      const __m128 opacity = _mm_set1_ps(source_.opacity), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
      const __m128 one = _mm_set1_ps(1.0f);
      const bool scaled = source_.opacity != 1.0f;
      for (; i + 4 <= n; i += 4, from += 16, to += 16) {
        __m128 k = _mm_loadu_ps(weights + i);
        if (alpha) k = _mm_mul_ps(k, _mm_loadu_ps(alpha + i));
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i lo = _mm_unpacklo_epi8(in, zero), hi = _mm_unpackhi_epi8(in, zero);
        const __m128i pixels[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                   _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
        const __m128 weight[4] = {_mm_shuffle_ps(k, k, _MM_SHUFFLE(0, 0, 0, 0)), _mm_shuffle_ps(k, k, _MM_SHUFFLE(1, 1, 1, 1)),
                                  _mm_shuffle_ps(k, k, _MM_SHUFFLE(2, 2, 2, 2)), _mm_shuffle_ps(k, k, _MM_SHUFFLE(3, 3, 3, 3))};
        __m128i q[4];
        for (int p = 0; p < 4; ++p) {
          const __m128 v = _mm_cvtepi32_ps(pixels[p]);
          __m128 f = _mm_add_ps(_mm_mul_ps(v, whole), _mm_mul_ps(v, rest));
          if (scaled) f = _mm_mul_ps(f, opacity);
          f = _mm_mul_ps(f, weight[p]);
          f = _mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), one);
          q[p] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(f, scale), half));
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
      }
    }
    for (; i < n; ++i, from += step, to += 4) {
      float k = weights[i];
      if (alpha) k *= alpha[i];
      if (k == 1.0f) {
        to[0] = table_[from[0]], to[1] = table_[from[1]], to[2] = table_[from[2]], to[3] = table_[from[3]];
      } else {
        for (int c = 0; c < 4; ++c) to[c] = Quantise(Level(from[c]) * k);
      }
    }
    g_byteFillRows.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  float Level(BYTE v) const {
    const float f = level_[v];
    return source_.opacity != 1.0f ? f * source_.opacity : f;
  }
  // Bitmap::WriteRow's rounding: the clamp to [0, 1], then to nearest (the sum is at least 0.5).
  static BYTE Quantise(float v) { return BYTE(int((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f + 0.5f)); }

  BrushPaint::RowSource source_;
  bool usable_ = false;
  const float* level_ = nullptr;
  BYTE table_[256] = {};
};

// Small fills (a glyph, a decoration) stay on the calling thread: handing a few thousand pixels
// to the pool costs more than it saves.
constexpr double kSpreadPixels = 65536;
// The pixels of the shapes of a fill of many (FillShapes) for each thread that spreads it.
constexpr double kThreadPixels = 32768;

// A thread's working memory for the rows of fills at most width pixels wide.
struct RowBuffers {
  CoverageRasteriser::Scratch scratch;
  std::vector<float> coverage, clip, colour, target, alpha;
  MaskSampler::Lines maskLines;
  // Throws std::bad_alloc.
  void Make(LONG width, bool clipped, bool masked) {
    coverage.resize(size_t(width));
    if (clipped) clip.resize(size_t(width));
    colour.resize(size_t(width) * 4);
    if (masked) alpha.resize(size_t(width));
    target.resize(size_t(width) * 4);
  }
};

// Row y of a fill over area: the row's covered stretch shaded, weighed, read from the target,
// composed and written back once. False, with nothing written, when the coverage's scratch could
// not grow.
bool ComposeRow(const FillTarget& t, const D2D1_RECT_L& area, const CoverageRasteriser& shape, D2D1_FILL_MODE rule,
                const BrushPaint& paint, const MaskSampler* mask, const ByteRows& bytes, LONG y, RowBuffers& b) {
  const LONG width = area.right - area.left;
  try {
    shape.Row(y, area.left, area.right, rule, t.aliased, b.scratch, b.coverage.data());
    if (t.clips) {
      for (const LayerClip& clip : *t.clips) {
        clip.shape.Row(y, area.left, area.right, D2D1_FILL_MODE_WINDING, clip.aliased, b.scratch, b.clip.data());
        for (LONG i = 0; i < width; ++i) b.coverage[size_t(i)] *= b.clip[size_t(i)];
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  const float* c = b.coverage.data();
  LONG from = 0, to = width;
  while (from < to && c[from] == 0) ++from;
  while (to > from && c[to - 1] == 0) --to;
  if (from == to) return true;
  const LONG n = to - from, x0 = area.left + from;
  if (bytes.Takes(*t.target, y, x0, n)) {
    if (mask) mask->Row(x0, y, n, b.alpha.data(), b.maskLines);
    bytes.Write(*t.target, y, x0, n, c + from, mask ? b.alpha.data() : nullptr);
    return true;
  }
  float* colour = b.colour.data();
  paint.Shade(y, x0, n, colour);
  if (mask) mask->Row(x0, y, n, b.alpha.data(), b.maskLines);
  // A pixel a vector: each channel times the pixel's weight, the same products.
  for (LONG i = 0; i < n; ++i) {
    float k = c[from + i];
    if (mask) k *= b.alpha[size_t(i)];
    _mm_storeu_ps(colour + 4 * i, _mm_mul_ps(_mm_loadu_ps(colour + 4 * i), _mm_set1_ps(k)));
  }
  float* d = b.target.data();
  t.target->ReadRow(UINT32(x0), UINT32(y), UINT32(n), d);
  ComposeSourceOver(colour, d, n);
  t.target->WriteRow(UINT32(x0), UINT32(y), UINT32(n), d);
  return true;
}

// Coverage times the brush (times the mask's alpha when there is one) composed onto the target
// over area, row by row on the threads.
HRESULT Compose(const FillTarget& t, const D2D1_RECT_L& area, const CoverageRasteriser& shape, D2D1_FILL_MODE rule,
                const BrushPaint& paint, const MaskSampler* mask) {
  if (IsEmpty(area) || t.skipPixels) return S_OK;
  HRESULT hr = t.target->PrepareWrite(true);
  if (FAILED(hr)) return hr;
  const LONG width = area.right - area.left;
  const bool spread = !InsideParallelRegion() && double(width) * double(area.bottom - area.top) >= kSpreadPixels;
  const int threads = spread ? omp_get_max_threads() : 1;
  std::vector<RowBuffers> buffers;
  try {
    buffers.resize(size_t(threads));
    for (RowBuffers& b : buffers) b.Make(width, t.clips && !t.clips->empty(), mask != nullptr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ByteRows bytes;
  bytes.Prepare(t, paint);
  std::atomic<HRESULT> failure{S_OK};
  ForEachRow(area.top, area.bottom, spread, [&](LONG y) {
    RowBuffers& b = buffers[threads > 1 ? size_t(omp_get_thread_num()) : 0];
    if (!ComposeRow(t, area, shape, rule, paint, mask, bytes, y, b)) {
      HRESULT expected = S_OK;
      failure.compare_exchange_strong(expected, E_OUTOFMEMORY);
    }
  });
  return failure.load();
}

// Compose over the area, a band of rows at a time where the brush renders its image band by band.
HRESULT Paint(const FillTarget& t, const D2D1_RECT_L& area, const CoverageRasteriser& shape, D2D1_FILL_MODE rule,
              BrushPaint& paint, const MaskSampler* mask) {
  const LONG rows = paint.BandRows();
  if (rows <= 0) return Compose(t, area, shape, rule, paint, mask);
  for (LONG y = area.top; y < area.bottom; y += rows) {
    const D2D1_RECT_L band{area.left, y, area.right, std::min(area.bottom, y + rows)};
    HRESULT hr = paint.RenderBand(band);
    if (SUCCEEDED(hr)) hr = Compose(t, band, shape, rule, paint, mask);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The target pixels a shape may touch (inside every clip).
D2D1_RECT_L FillArea(const FillTarget& t, const CoverageRasteriser& shape) {
  D2D1_RECT_L area = Intersect(shape.Bounds(), t.target->Bounds());
  if (t.clips)
    for (const LayerClip& clip : *t.clips) area = Intersect(area, clip.shape.Bounds());
  return IsEmpty(area) ? D2D1_RECT_L{0, 0, 0, 0} : area;
}

// The rectangle's corners under the transform, as a contour.
bool AddRectangle(CoverageRasteriser& shape, const D2D1_RECT_F& r, const D2D1_MATRIX_3X2_F& m) {
  const double xs[4] = {r.left, r.right, r.right, r.left}, ys[4] = {r.top, r.top, r.bottom, r.bottom};
  CoverageRasteriser::Point p[4];
  for (int i = 0; i < 4; ++i)
    p[i] = {xs[i] * m._11 + ys[i] * m._21 + m._31, xs[i] * m._12 + ys[i] * m._22 + m._32};
  return shape.AddContour(p, 4);
}

}  // namespace

void SetPerPixelMaskSamplingForTesting(bool perPixel) { g_perPixelMaskSampling.store(perPixel); }
void SetFloatFillsOnlyForTesting(bool floatsOnly) { g_floatFillsOnly.store(floatsOnly); }
uint64_t ByteFillRowsForTesting() { return g_byteFillRows.load(); }

HRESULT FillShape(const FillTarget& t, const CoverageRasteriser& shape, D2D1_FILL_MODE rule, ID2D1Brush* brush) {
  if (!t.target || !t.state) return E_INVALIDARG;
  const D2D1_RECT_L area = FillArea(t, shape);
  BrushPaint paint;
  HRESULT hr = paint.Prepare(brush, t.world, area, *t.state, t.skipPixels);
  if (FAILED(hr)) return hr;
  return Paint(t, area, shape, rule, paint, nullptr);
}

HRESULT FillShapes(const FillTarget& t, const CoverageRasteriser* shapes, size_t count, D2D1_FILL_MODE rule,
                   ID2D1Brush* brush) {
  if (!t.target || !t.state) return E_INVALIDARG;
  // Only a solid brush is filled row by row across the shapes: its paint is its colour alone,
  // whereas an image brush reads pixels (perhaps the target's own, or an effect rendered for each
  // fill) that the fills before it may have changed.
  if (count < 2 || t.skipPixels || !LayerCast<SolidColorBrush>(brush)) {
    for (size_t i = 0; i < count; ++i) {
      HRESULT hr = FillShape(t, shapes[i], rule, brush);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  struct Part {
    D2D1_RECT_L area;
    BrushPaint paint;
  };
  std::vector<Part> parts;
  try {
    parts.resize(count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Every shape's paint is made first; the shapes before one whose paint fails are drawn, as
  // one fill after another would have drawn them, and its failure is the result.
  HRESULT result = S_OK;
  size_t drawn = 0;
  LONG top = LONG_MAX, bottom = LONG_MIN, widest = 0;
  double pixels = 0;
  for (; drawn < count; ++drawn) {
    Part& part = parts[drawn];
    part.area = FillArea(t, shapes[drawn]);
    result = part.paint.Prepare(brush, t.world, part.area, *t.state, false);
    if (FAILED(result)) break;
    if (IsEmpty(part.area)) continue;
    top = std::min(top, part.area.top), bottom = std::max(bottom, part.area.bottom);
    const LONG width = part.area.right - part.area.left;
    widest = std::max(widest, width);
    pixels += double(width) * double(part.area.bottom - part.area.top);
  }
  if (widest == 0) return result;
  HRESULT hr = t.target->PrepareWrite(true);
  if (FAILED(hr)) return hr;
  // Each row is composed with the shapes in their order, so every pixel takes the same steps as
  // under one fill after another, on whichever thread runs its row. The rows through the middle
  // of a line of glyphs cost far more than those of its ascenders and descenders, so they are
  // handed out one at a time, to no more threads than have kThreadPixels each: every thread of
  // the team must come round before the fill ends, which costs more than a few rows on a busy
  // machine.
  RowsOptions options;
  options.serial = InsideParallelRegion() || pixels < kSpreadPixels;
  options.chunk = 1;
  options.threads = int32_t(std::min<double>(omp_get_max_threads(), std::max(2.0, std::floor(pixels / kThreadPixels))));
  const int threads = RowsThreads(options);
  std::vector<RowBuffers> buffers;
  try {
    buffers.resize(size_t(threads));
    for (RowBuffers& b : buffers) b.Make(widest, t.clips && !t.clips->empty(), false);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const ByteRows bytes;  // a solid brush reads no bitmap
  std::atomic<HRESULT> failure{S_OK};
  ParallelRows(int32_t(top), int32_t(bottom), options, [&](int32_t y, int32_t thread) {
    RowBuffers& b = buffers[size_t(thread)];
    for (size_t i = 0; i < drawn; ++i) {
      const D2D1_RECT_L& area = parts[i].area;
      if (y < area.top || y >= area.bottom || IsEmpty(area)) continue;
      if (!ComposeRow(t, area, shapes[i], rule, parts[i].paint, nullptr, bytes, LONG(y), b)) {
        HRESULT expected = S_OK;
        failure.compare_exchange_strong(expected, E_OUTOFMEMORY);
      }
    }
  });
  return FAILED(failure.load()) ? failure.load() : result;
}

HRESULT FillRectangle(const FillTarget& t, const D2D1_RECT_F& rect, ID2D1Brush* brush) {
  CoverageRasteriser shape;
  try {
    if (!AddRectangle(shape, rect, t.world)) return E_INVALIDARG;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return FillShape(t, shape, D2D1_FILL_MODE_WINDING, brush);
}

HRESULT FillOpacityMask(const FillTarget& t, Bitmap* mask, ID2D1Brush* brush, const D2D1_RECT_F* destination,
                        const D2D1_RECT_F* source) {
  if (!t.target || !t.state || !mask) return E_INVALIDARG;
  const D2D1_RECT_F whole{0, 0, float(mask->Width()), float(mask->Height())};
  const D2D1_RECT_F dest = destination ? *destination : whole, src = source ? *source : whole;
  CoverageRasteriser shape;
  try {
    if (!AddRectangle(shape, dest, t.world)) return E_INVALIDARG;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  FillTarget aliased = t;
  aliased.aliased = true;
  const D2D1_RECT_L area = FillArea(t, shape);
  BrushPaint paint;
  HRESULT hr = paint.Prepare(brush, t.world, area, *t.state, t.skipPixels);
  if (FAILED(hr)) return hr;
  MaskSampler sampler;
  hr = sampler.Prepare(mask, t.world, dest, src, area, t.skipPixels);
  if (FAILED(hr) || sampler.Empty()) return hr;
  return Paint(aliased, area, shape, D2D1_FILL_MODE_WINDING, paint, &sampler);
}

}  // namespace d2d
