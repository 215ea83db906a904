// Gaussian blur (CLSID_D2D1GaussianBlur): StandardDeviation (0, float, 3), Optimization (1,
// enum, balanced; the CPU kernel is exact whatever the hint), BorderMode (2, enum, soft).
//
// out(x, y) = sum over |i|, |j| <= r of w(i) w(j) in(x - i, y - j), with w(k) proportional to
// exp(-k^2 / (2 sigma^2)), normalised to sum 1 over [-r, r], r = ceil(3 sigma), run as a
// horizontal then a vertical pass in double. From deviation kRecursiveFrom on, the kernel has
// more than 37 taps per pass and the same separable passes run the recursive approximation of
// RecursiveGaussian.h instead, whose cost does not grow with the deviation; it follows the
// untruncated Gaussian, so it differs from the truncated direct kernel by the tails beyond 3 sigma
// (within 3e-3 of full scale).
//
// The recursions of the recursive form start on a grid fixed to the input's bounds, so that a
// pixel's value depends on the input alone, never on the rectangle drawn: along each axis the
// line is cut into cells of c = ceil(5 sigma) samples from the bounds' left (top) edge (from 0
// for infinite bounds), and the outputs of a cell are those of RecursiveGaussian::FilterLine over
// the cell and the cell on either side, the causal recursion starting at the window's first
// sample and the anticausal one at its last. Each recursion so has at least c samples to settle
// from its start, where it takes the line to continue with its first (last) sample: its error
// there is the Gaussian's tail beyond c, under 3e-7 of the start's difference from the line,
// which keeps a single pixel's blur within 0.02 % of its peak up to deviation 250. It reads up to
// 2c - 1 pixels beyond the output on each side, the direct form r.
//
// Soft border: pixels outside the input are transparent and the output grows by r on every side.
// Hard border: the output keeps the input's bounds and reads mirror the image at its edges, so
// the blur keeps the image's sum.
//
// The standard deviation is bounded to the documented range 0..250: a negative value stores 0,
// a larger one 250, and NaN is refused (E_INVALIDARG, value unchanged).
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/Builtins.h"

#include "platform/d2d/builtin/DirectBlurPasses.h"
#include "platform/d2d/builtin/RecursiveGaussian.h"
#include "platform/d2d/builtin/Sampling.h"

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/EffectRegistry.h"
#include "platform/d2d/RowLoops.h"

#include "core/CpuFeatures.h"

#include <emmintrin.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace d2d {
namespace {

// {8d1c3e52-6f0a-4b7e-a1d2-3b4c5d6e7f01}
constexpr GUID kBlurShader = {0x8d1c3e52, 0x6f0a, 0x4b7e, {0xa1, 0xd2, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0x01}};

struct BlurConstants {
  float sigma;
  UINT32 hardBorder;
};

constexpr float kRecursiveFrom = 6.0f;
// The direct passes' pieces: bands of at most this many output rows, strips of about this many
// columns (or 16 radii, so that the strip's 2r columns read on either side stay a small share).
constexpr LONG kBandRows = 256;
constexpr LONG kStripColumns = 256;

// a / b rounded down, for b > 0.
LONG FloorDiv(LONG a, LONG b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The cells of the recursive form's grid.
LONG RecursiveCell(float sigma) { return LONG(std::ceil(5.0 * sigma)); }

// The recursive form's grid along one axis: cells of `cell` samples from `anchor`, each filtered
// over a window of the cell and `cell` samples on either side.
struct Grid {
  LONG anchor, cell;
  LONG Of(LONG v) const { return FloorDiv(v - anchor, cell); }
  LONG Start(LONG k) const { return anchor + k * cell; }
  // The samples the outputs [lo, hi) read.
  void Reach(LONG lo, LONG hi, LONG& from, LONG& to) const {
    from = Start(Of(lo) - 1);
    to = Start(Of(hi - 1) + 2);
  }
};

// The samples [from, to) of a line of samples [lo, hi) mirrored at its ends, as one range: those
// inside it, and the images of those before lo and after hi.
void Mirrored(LONG lo, LONG hi, LONG& from, LONG& to) {
  if (hi <= lo) return;
  LONG a = std::max(from, lo), b = std::min(to, hi);
  if (from < lo) b = std::max(b, lo + std::min(hi - lo, lo - from));
  if (to > hi) a = std::min(a, hi - std::min(hi - lo, to - hi));
  from = a, to = b;
}

// The grid of an input of these bounds along x (or y): from their first column (row), or from 0
// when they are infinite.
Grid GridOf(const D2D1_RECT_L& bounds, bool y, LONG cell) {
  const LONG edge = y ? bounds.top : bounds.left;
  return Grid{IsInfinite(bounds) ? 0 : edge, cell};
}

// n pixels of floats widened to doubles, two values a conversion (each exact, as the plain cast).
void WidenPixels(const float* p, double* d, size_t n) {
  for (size_t i = 0; i < n * 4; i += 4) {
    const __m128 v = _mm_loadu_ps(p + i);
    _mm_storeu_pd(d + i, _mm_cvtps_pd(v));
    _mm_storeu_pd(d + i + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
  }
}

// Row y of the input from column left on, count pixels as doubles (4 per pixel); a hard border
// mirrors the coordinates into the input's bounds, a soft one reads transparent outside them.
void ReadRow(const KernelInput& in, bool hard, LONG y, LONG left, LONG count, double* line) {
  const D2D1_RECT_L& b = in.bounds;
  const LONG sy = hard ? Mirror(y, b.top, b.bottom) : y;
  // The columns [lo, hi) that the input's surface (or the bitmap read where it stands) holds are
  // read straight from its row, the others pixel by pixel. Neither holds a pixel outside the
  // input's bounds (requests are clipped to them), where alone a hard border's mirror moves a
  // column.
  const Surface* s = in.surface;
  const D2D1_RECT_L held = s ? s->rect : in.bitmap ? in.held : D2D1_RECT_L{0, 0, 0, 0};
  LONG lo = left, hi = left;
  if (sy >= held.top && sy < held.bottom) {
    lo = std::max(left, held.left);
    hi = std::min(left + count, held.right);
    if (hi < lo) lo = hi = left;
  }
  const auto pixels = [&](LONG from, LONG to) {
    for (LONG x = from; x < to; ++x) {
      const Pixel p = in.Get(hard ? Mirror(x, b.left, b.right) : x, sy);
      double* d = line + size_t(x - left) * 4;
      d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
    }
  };
  pixels(left, lo);
  if (hi > lo && s) {
    WidenPixels(s->At(lo, sy), line + size_t(lo - left) * 4, size_t(hi - lo));
  } else if (hi > lo) {
    // The bitmap's row decoded a piece at a time, the floats a surface of it would hold.
    constexpr LONG kPiece = 256;
    float floats[kPiece * 4];
    for (LONG x = lo; x < hi; x += kPiece) {
      const LONG n = std::min(kPiece, hi - x);
      in.bitmap->ReadRow(UINT32(x), UINT32(sy), UINT32(n), floats);
      WidenPixels(floats, line + size_t(x - left) * 4, size_t(n));
    }
  }
  pixels(hi, left + count);
}

class GaussianBlur final : public BuiltinEffect<GaussianBlur> {
 public:
  static constexpr GUID kShader = kBlurShader;
  static constexpr UINT32 kInputs = 1;

  BlurConstants MakeConstants() const { return BlurConstants{sigma_, border_ == D2D1_BORDER_MODE_HARD}; }

  void OutputToInputs(const D2D1_RECT_L& out, D2D1_RECT_L* in) const {
    LONG r = GaussianRadius(sigma_);
    if (sigma_ < kRecursiveFrom || IsEmpty(out)) {
      in[0] = Inflate(out, r, r);
      return;
    }
    const LONG cell = RecursiveCell(sigma_);
    GridOf(inputBounds_, false, cell).Reach(out.left, out.right, in[0].left, in[0].right);
    GridOf(inputBounds_, true, cell).Reach(out.top, out.bottom, in[0].top, in[0].bottom);
    if (border_ == D2D1_BORDER_MODE_HARD && !IsInfinite(inputBounds_)) {
      // Reads beyond the bounds are mirrored back inside them.
      Mirrored(inputBounds_.left, inputBounds_.right, in[0].left, in[0].right);
      Mirrored(inputBounds_.top, inputBounds_.bottom, in[0].top, in[0].bottom);
    }
  }
  D2D1_RECT_L InputsToOutput(const D2D1_RECT_L* in) {
    inputBounds_ = in[0];
    if (border_ == D2D1_BORDER_MODE_HARD) return in[0];
    LONG r = GaussianRadius(sigma_);
    return Inflate(in[0], r, r);
  }

  static HRESULT CALLBACK SetSigma(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->sigma_, data, size, 0.0f, 250.0f);
  }
  static HRESULT CALLBACK GetSigma(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->sigma_, data, size, actual);
  }
  static HRESULT CALLBACK SetOptimization(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->optimization_, data, size, D2D1_GAUSSIANBLUR_OPTIMIZATION_QUALITY);
  }
  static HRESULT CALLBACK GetOptimization(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->optimization_, data, size, actual);
  }
  static HRESULT CALLBACK SetBorder(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->border_, data, size, D2D1_BORDER_MODE_HARD);
  }
  static HRESULT CALLBACK GetBorder(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->border_, data, size, actual);
  }

  static HRESULT Kernel(const KernelCall& call) {
    BlurConstants c;
    if (!call.constants.Read(c) || call.inputs.size() != 1) return E_INVALIDARG;
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect;
    const LONG r = GaussianRadius(c.sigma);
    if (r == 0) {
      for (LONG y = out.top; y < out.bottom; ++y)
        for (LONG x = out.left; x < out.right; ++x) {
          Pixel p = in.Get(x, y);
          float* o = call.output->At(x, y);
          o[0] = p.r, o[1] = p.g, o[2] = p.b, o[3] = p.a;
        }
      return S_OK;
    }
    if (c.sigma >= kRecursiveFrom) return RecursiveKernel(call, c, RecursiveCell(c.sigma));
    return DirectKernel(call, c, r);
  }

 private:
  // The direct passes, piece by piece of the output: bands of at most kBandRows rows, each cut
  // into strips of columns, a whole number of pieces for every thread. Each piece runs on one
  // thread: the horizontal pass over the piece's columns of the rows it needs (the band grown by r
  // above and below) into a buffer of the thread's own, then the vertical pass over them. Every
  // sum is formed as a whole-image pass forms it (taps from -r to r, in double, from 0), so the
  // pieces change no bit; rows and columns shared by two pieces are only computed twice. Cutting
  // columns rather than rows keeps a tile of rows from paying its 2r rows again for every thread,
  // and a piece's buffer in its core's caches; the buffers stay with the call for its next tile.
  // Under AVX2 both passes run through DirectBlurPasses.h, a pixel a vector across and sixteen sums
  // held in registers over the taps down: the same sums in the same order, so the same bits.
  static HRESULT DirectKernel(const KernelCall& call, const BlurConstants& c, LONG r) {
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect;
    std::vector<double> w;
    try {
      w = GaussianTaps(c.sigma);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    const bool hard = c.hardBorder != 0;
    const LONG width = out.right - out.left, height = out.bottom - out.top;
    if (width <= 0 || height <= 0) return S_OK;
    RowsOptions options;
    options.chunk = 1;
    const int threads = RowsThreads(options);
    const bool vector = ActiveIsa() == Isa::Avx2;
    const LONG bands = (height + kBandRows - 1) / kBandRows, bandRows = (height + bands - 1) / bands;
    const LONG columns = StripRows(width, std::max<LONG>(kStripColumns, 16 * r), threads);
    const LONG strips = (width + columns - 1) / columns;
    const size_t lineSize = size_t(columns + 2 * r) * 4, rowsSize = size_t(bandRows + 2 * r) * size_t(columns) * 4,
                 sumSize = size_t(columns) * 4, threadSize = lineSize + rowsSize + sumSize;
    // Everything is allocated before the parallel passes, which must not throw; every value is
    // written before it is read.
    double* const buffers = call.scratch.Get<double>(size_t(threads) * threadSize);
    if (!buffers) return E_OUTOFMEMORY;
    options.threads = threads;
    // Each output row clamped as soon as it is written, when the renderer asks for its clamp.
    const bool clamp = call.clampOutput;
    const HRESULT hr = RowsResult(ParallelRows(0, int32_t(bands * strips), options, [&](int32_t piece, int32_t thread) {
        double* line = buffers + size_t(thread) * threadSize;
        double* rows = line + lineSize;
        double* sums = rows + rowsSize;
        const LONG band = piece / strips, strip = piece % strips;
        const LONG y0 = out.top + band * bandRows, y1 = std::min(y0 + bandRows, out.bottom);
        const LONG x0 = out.left + strip * columns, n = std::min(columns, out.right - x0);
        const LONG top = y0 - r;
        if (AlphaOnlyPiece(in, hard, w, r, x0, n, y0, y1, line, rows, sums, *call.output, vector, clamp)) return;
        const size_t sumCount = size_t(n) * 4;
        if (vector) {
          for (LONG y = top; y < y1 + r; ++y) {
            ReadRow(in, hard, y, x0 - r, n + 2 * r, line);
            DirectAcrossPixelsAvx2(line, w.data(), r, n, rows + size_t(y - top) * sumCount);
          }
          for (LONG y = y0; y < y1; ++y) {
            float* o = call.output->At(x0, y);
            DirectDownAvx2(rows + size_t(y + r - top) * sumCount, -std::ptrdiff_t(sumCount), w.data(), 2 * r + 1,
                           LONG(sumCount), o, false);
            if (clamp) ClampPixels(o, o, n);
          }
          return;
        }
        for (LONG y = top; y < y1 + r; ++y) {
          ReadRow(in, hard, y, x0 - r, n + 2 * r, line);
          double* row = rows + size_t(y - top) * size_t(n) * 4;
          for (LONG x = 0; x < n; ++x) {
            // Tap k reads the pixel at x - k: line index x + r - k.
            const double* p = line + size_t(x + 2 * r) * 4;
            __m128d rg = _mm_setzero_pd(), ba = _mm_setzero_pd();
            for (LONG k = -r; k <= r; ++k, p -= 4) {
              const __m128d wk = _mm_set1_pd(w[size_t(k + r)]);
              rg = _mm_add_pd(rg, _mm_mul_pd(wk, _mm_loadu_pd(p)));
              ba = _mm_add_pd(ba, _mm_mul_pd(wk, _mm_loadu_pd(p + 2)));
            }
            _mm_storeu_pd(row + size_t(x) * 4, rg);
            _mm_storeu_pd(row + size_t(x) * 4 + 2, ba);
          }
        }
        for (LONG y = y0; y < y1; ++y) {
          for (size_t i = 0; i < sumCount; ++i) sums[i] = 0.0;
          // Tap k reads row y - k, from k = -r on, every pixel of the piece's row at once.
          for (LONG k = -r; k <= r; ++k) {
            const __m128d wk = _mm_set1_pd(w[size_t(k + r)]);
            const double* src = rows + size_t(y - k - top) * size_t(n) * 4;
            for (size_t i = 0; i < sumCount; i += 2)
              _mm_storeu_pd(sums + i, _mm_add_pd(_mm_loadu_pd(sums + i), _mm_mul_pd(wk, _mm_loadu_pd(src + i))));
          }
          float* o = call.output->At(x0, y);
          for (size_t i = 0; i < sumCount; ++i) o[i] = float(sums[i]);
          if (clamp) ClampPixels(o, o, n);
        }
    }));
    call.clamped = clamp && SUCCEEDED(hr);
    return hr;
  }

  // A piece of the direct passes whose every colour value read is a zero (an alpha-only bitmap,
  // a mask): the whole form's colour sums are then +0 in both passes (w x 0 is a zero, and +0 plus
  // a zero is +0), so they are written as +0 and the alphas alone are summed, two pixels a vector,
  // each with the whole form's taps in its order: the same bits for a quarter of the work. False,
  // with nothing written, as soon as a row read holds another colour: the piece then takes the
  // whole form. line, rows and sums are the piece's buffers of the whole form, which hold the
  // alphas' (each with room for one more value). Under AVX2 the alphas' passes run through
  // DirectBlurPasses.h, four values a vector, in the same order.
  static bool AlphaOnlyPiece(const KernelInput& in, bool hard, const std::vector<double>& w, LONG r, LONG x0, LONG n,
                             LONG y0, LONG y1, double* line, double* rows, double* sums, Surface& output,
                             bool vector, bool clamp) {
    const LONG top = y0 - r, span = n + 2 * r;
    const size_t stride = size_t(n) + 1;
    for (LONG y = top; y < y1 + r; ++y) {
      ReadRow(in, hard, y, x0 - r, span, line);
      bool zero = true;
      for (LONG i = 0; i < span && zero; ++i) zero = line[4 * i] == 0.0 && line[4 * i + 1] == 0.0 && line[4 * i + 2] == 0.0;
      if (!zero) return false;
      // The alphas packed in place (value i moves down from 4 i + 3), one more for the last pair.
      for (LONG i = 0; i < span; ++i) line[i] = line[4 * i + 3];
      line[span] = 0.0;
      double* row = rows + size_t(y - top) * stride;
      if (vector) {
        DirectAcrossValuesAvx2(line, w.data(), r, n, row);
        continue;
      }
      for (LONG x = 0; x < n; x += 2) {
        // Tap k reads the pixel at x - k: line index x + r - k.
        __m128d a = _mm_setzero_pd();
        for (LONG k = -r; k <= r; ++k)
          a = _mm_add_pd(a, _mm_mul_pd(_mm_set1_pd(w[size_t(k + r)]), _mm_loadu_pd(line + (x + r - k))));
        _mm_storeu_pd(row + x, a);
      }
    }
    if (vector) {
      for (LONG y = y0; y < y1; ++y) {
        float* o = output.At(x0, y);
        DirectDownAvx2(rows + size_t(y + r - top) * stride, -std::ptrdiff_t(stride), w.data(), 2 * r + 1, n, o, true);
        if (clamp) ClampPixels(o, o, n);
      }
      return true;
    }
    for (LONG y = y0; y < y1; ++y) {
      for (LONG i = 0; i < n; i += 2) _mm_storeu_pd(sums + i, _mm_setzero_pd());
      for (LONG k = -r; k <= r; ++k) {
        const __m128d wk = _mm_set1_pd(w[size_t(k + r)]);
        const double* src = rows + size_t(y - k - top) * stride;
        for (LONG i = 0; i < n; i += 2)
          _mm_storeu_pd(sums + i, _mm_add_pd(_mm_loadu_pd(sums + i), _mm_mul_pd(wk, _mm_loadu_pd(src + i))));
      }
      float* o = output.At(x0, y);
      for (LONG i = 0; i < n; ++i) o[4 * i] = o[4 * i + 1] = o[4 * i + 2] = 0.0f, o[4 * i + 3] = float(sums[i]);
      if (clamp) ClampPixels(o, o, n);
    }
    return true;
  }

  // The recursive form on its grid (cells of r samples). The output's columns are cut into
  // chunks of whole horizontal cells, each chunk filtered on one thread (chunks on all threads at
  // once): the rows of each cell of output rows and of the cells on either side are filtered
  // across, cell by horizontal cell, into one of three buffers of a cell's rows of the chunk each;
  // then the columns of the cell are filtered down over the three buffers, the buffer of the cell
  // above making room for the cell below the next one. A chunk's buffers stay in its core's
  // caches. The AVX2 passes take the rows four at a time and the columns in blocks of 64 pixels,
  // the causal recursion through the cell above and the anticausal one back through the cell
  // below in pieces, the band of output rows from their states, writing the column results
  // straight into the output; the scalar passes (FilterLine over each window) are their
  // reference, every value the same to the bit.
  static HRESULT RecursiveKernel(const KernelCall& call, const BlurConstants& c, LONG r) {
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect;
    if (out.right <= out.left || out.bottom <= out.top) return S_OK;
    const RecursiveGaussian filter(c.sigma);
    const bool hard = c.hardBorder != 0;
    const bool vector = ActiveIsa() == Isa::Avx2;
    const Grid across = GridOf(in.bounds, false, r), down = GridOf(in.bounds, true, r);
    const LONG window = 3 * r;
    const LONG firstCell = down.Of(out.top), lastCell = down.Of(out.bottom - 1);
    // Chunks of about 256 columns of whole cells.
    const LONG chunkCells = std::max<LONG>(1, (256 + r / 2) / r);
    const LONG firstColumnCell = across.Of(out.left), lastColumnCell = across.Of(out.right - 1);
    const LONG chunks = (lastColumnCell - firstColumnCell + chunkCells) / chunkCells;
    const LONG chunkWidth = chunkCells * r, chunkSpan = chunkWidth + 2 * r;
    const size_t rowDoubles = size_t(chunkWidth) * 4, cellDoubles = size_t(r) * rowDoubles;
    constexpr LONG kRowGroup = RecursiveGaussian::kMaxPixelLines;
    const LONG block = (vector ? RecursiveGaussian::kMaxLanesAvx2 : RecursiveGaussian::kMaxLanes) / 4;
    constexpr size_t kCausal = RecursiveGaussian::kCausalStateAvx2, kAnticausal = RecursiveGaussian::kAnticausalStateAvx2;
    // Per thread: the three cell buffers of a chunk, the lines of a group of rows and the row
    // pass's working memory (vector only: its size is the AVX2 unit's, asked only on that road),
    // or a block's states and band (vector) or window and results (scalar).
    const size_t rowsSize =
        size_t(chunkSpan) * 4 * kRowGroup + (vector ? RecursiveGaussian::ScratchAvx2(0, r, kRowGroup) : 0);
    const size_t columnsSize = vector ? size_t(block) * (kCausal + kAnticausal) + size_t(r) * size_t(block) * 4
                                      : size_t(window) * size_t(block) * 4 * 2;
    const size_t threadSize = 3 * cellDoubles + std::max(rowsSize, columnsSize) + 4;
    const std::ptrdiff_t outStride = std::ptrdiff_t(call.output->Width()) * 4;
    const int threads = omp_get_max_threads();
    // Everything is allocated before the parallel passes, which must not throw; every value is
    // written before it is read.
    double* const memory = call.scratch.Get<double>(size_t(threads) * threadSize);
    if (!memory) return E_OUTOFMEMORY;
#pragma omp parallel num_threads(threads)
    {
      double* const own = memory + size_t(omp_get_thread_num()) * threadSize;
      // The cells from a 32-byte boundary, so that the vector passes can store whole rows without
      // reading them first.
      double* const cells = own + ((32 - (reinterpret_cast<std::uintptr_t>(own) & 31)) & 31) / 8;
      double* const line = cells + 3 * cellDoubles;
      const auto buffer = [&](LONG k) { return cells + size_t(((k % 3) + 3) % 3) * cellDoubles; };
#pragma omp for schedule(dynamic, 1)
      for (LONG chunk = 0; chunk < chunks; ++chunk) {
        const LONG cell0 = firstColumnCell + chunk * chunkCells;
        const LONG cell1 = std::min(lastColumnCell + 1, cell0 + chunkCells);
        const LONG left = std::max(out.left, across.Start(cell0)), right = std::min(out.right, across.Start(cell1));
        const LONG from = across.Start(cell0 - 1), span = across.Start(cell1 + 1) - from, width = right - left;
        // The rows of cell k filtered across into its buffer, over the chunk's columns.
        const auto filterRows = [&](LONG k) {
          double* into = buffer(k);
          const LONG top = down.Start(k);
          for (LONG y0 = 0; y0 < r; y0 += kRowGroup) {
            const LONG n = std::min(kRowGroup, r - y0);
            for (LONG j = 0; j < n; ++j) ReadRow(in, hard, top + y0 + j, from, span, line + size_t(j) * size_t(span) * 4);
            for (LONG cell = cell0; cell < cell1; ++cell) {
              const LONG start = across.Start(cell - 1);
              const LONG lo = std::max(left, across.Start(cell)), hi = std::min(right, across.Start(cell + 1));
              const double* ins[kRowGroup];
              double* outs[kRowGroup];
              for (LONG j = 0; j < n; ++j) {
                ins[j] = line + size_t(j) * size_t(span) * 4 + size_t(start - from) * 4;
                outs[j] = into + size_t(y0 + j) * rowDoubles + size_t(lo - left) * 4;
              }
              if (vector) {
                filter.FilterPixelLinesAvx2(ins, int(n), window, lo - start, hi - start, outs,
                                            line + size_t(span) * 4 * kRowGroup);
              } else {
                for (LONG j = 0; j < n; ++j) filter.FilterLine(ins[j], 4, window, 4, lo - start, hi - start, outs[j]);
              }
            }
          }
        };
        // The output rows of cell k, down the chunk's columns over the buffers of cells k - 1, k
        // and k + 1.
        const auto filterColumns = [&](LONG k) {
          const LONG top = down.Start(k), lo = std::max(out.top, top), hi = std::min(out.bottom, down.Start(k + 1));
          const double *above = buffer(k - 1), *middle = buffer(k), *below = buffer(k + 1);
          const std::ptrdiff_t stride = std::ptrdiff_t(rowDoubles);
          for (LONG x0 = 0; x0 < width; x0 += block) {
            const LONG lanes = std::min(block, width - x0) * 4;
            const size_t offset = size_t(x0) * 4;
            float* o = call.output->At(left + x0, lo);
            if (vector) {
              double* causal = line;
              double* anticausal = causal + size_t(block) * kCausal;
              double* scratch = anticausal + size_t(block) * kAnticausal;
              filter.StartCausalAvx2(above + offset, int(lanes), causal);
              filter.CausalLanesAvx2(above + offset, stride, r, int(lanes), causal, causal);
              if (lo > top) filter.CausalLanesAvx2(middle + offset, stride, lo - top, int(lanes), causal, causal);
              filter.StartAnticausalAvx2(below + offset + size_t(r - 1) * rowDoubles, int(lanes), anticausal);
              filter.AnticausalLanesAvx2(below + offset, stride, r, int(lanes), anticausal);
              if (hi < top + r)
                filter.AnticausalLanesAvx2(middle + offset + size_t(hi - top) * rowDoubles, stride, top + r - hi,
                                           int(lanes), anticausal);
              filter.BandLanesToFloatAvx2(middle + offset + size_t(lo - top) * rowDoubles, stride, hi - lo,
                                          int(lanes), causal, anticausal, scratch, o, outStride);
              continue;
            }
            // The window's samples of the block, packed, then FilterLine over them.
            double* samples = line;
            double* results = samples + size_t(window) * size_t(lanes);
            const double* parts[3] = {above, middle, below};
            for (LONG i = 0; i < window; ++i)
              std::memcpy(samples + size_t(i) * size_t(lanes), parts[i / r] + size_t(i % r) * rowDoubles + offset,
                          size_t(lanes) * sizeof(double));
            filter.FilterLine(samples, lanes, window, int(lanes), lo - top + r, hi - top + r, results);
            for (LONG y = lo; y < hi; ++y, o += outStride) {
              const double* v = results + size_t(y - lo) * size_t(lanes);
              for (LONG i = 0; i < lanes; ++i) o[i] = float(v[i]);
            }
          }
        };
        filterRows(firstCell - 1);
        filterRows(firstCell);
        for (LONG k = firstCell; k <= lastCell; ++k) {
          filterRows(k + 1);
          filterColumns(k);
        }
      }
    }
    return S_OK;
  }

  friend class BuiltinEffect<GaussianBlur>;
  float sigma_ = 3.0f;
  // The input's bounds as the last mapping saw them: the recursive form's grid.
  D2D1_RECT_L inputBounds_{0, 0, 0, 0};
  UINT32 optimization_ = D2D1_GAUSSIANBLUR_OPTIMIZATION_BALANCED;
  UINT32 border_ = D2D1_BORDER_MODE_SOFT;
};

const KernelRegistrar g_blurKernel(kBlurShader, KernelKind::Pixel, &GaussianBlur::Kernel);
// The passes read a bitmap input's rows where it stands (ReadRow), so no surface is made of it.
const bool g_blurReadsBitmaps = KernelRegistry::EnsureBitmapReads(kBlurShader);

const wchar_t kBlurXml[] =
    L"<?xml version='1.0'?>"
    L"<Effect>"
    L"<Property name='DisplayName' type='string' value='Gaussian Blur'/>"
    L"<Property name='Author' type='string' value='Microsoft Corporation'/>"
    L"<Property name='Category' type='string' value='Blur'/>"
    L"<Property name='Description' type='string' value='Blurs an image with a Gaussian kernel'/>"
    L"<Inputs><Input name='Source'/></Inputs>"
    L"<Property name='StandardDeviation' type='float'>"
    L"  <Property name='DisplayName' type='string' value='Standard Deviation'/>"
    L"  <Property name='Min' type='float' value='0.0'/>"
    L"  <Property name='Max' type='float' value='250.0'/>"
    L"  <Property name='Default' type='float' value='3.0'/>"
    L"</Property>"
    L"<Property name='Optimization' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Optimization'/>"
    L"  <Property name='Default' type='enum' value='1'/>"
    L"  <Fields><Field name='Speed' displayname='Speed' index='0'/><Field name='Balanced' displayname='Balanced' index='1'/>"
    L"  <Field name='Quality' displayname='Quality' index='2'/></Fields>"
    L"</Property>"
    L"<Property name='BorderMode' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Border Mode'/>"
    L"  <Property name='Default' type='enum' value='0'/>"
    L"  <Fields><Field name='Soft' displayname='Soft' index='0'/><Field name='Hard' displayname='Hard' index='1'/></Fields>"
    L"</Property>"
    L"</Effect>";

}  // namespace

void RegisterGaussianBlurEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"StandardDeviation", &GaussianBlur::SetSigma, &GaussianBlur::GetSigma},
      {L"Optimization", &GaussianBlur::SetOptimization, &GaussianBlur::GetOptimization},
      {L"BorderMode", &GaussianBlur::SetBorder, &GaussianBlur::GetBorder},
  };
  registry.Register(CLSID_D2D1GaussianBlur, kBlurXml, bindings, 3, &GaussianBlur::Create, true);
}

}  // namespace d2d
