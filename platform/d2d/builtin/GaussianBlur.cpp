// Gaussian blur (CLSID_D2D1GaussianBlur): StandardDeviation (0, float, 3), Optimization (1,
// enum, balanced; the CPU kernel is exact whatever the hint), BorderMode (2, enum, soft).
//
// out(x, y) = sum over |i|, |j| <= r of w(i) w(j) in(x - i, y - j), with w(k) proportional to
// exp(-k^2 / (2 sigma^2)), normalised to sum 1 over [-r, r], r = ceil(3 sigma), run as a
// horizontal then a vertical pass in double. From deviation kRecursiveFrom on, the kernel has
// more than 37 taps per pass and the same separable passes run the recursive approximation of
// RecursiveGaussian.h instead, whose cost does not grow with the deviation; it follows the
// untruncated Gaussian, so it differs from the truncated direct kernel by the tails beyond 3 sigma
// (within 3e-3 of full scale). Both read the same input rectangle. Soft border: pixels outside the input are
// transparent and the output grows by r on every side. Hard border: the output keeps the
// input's bounds and reads mirror the image at its edges, so the blur keeps the image's sum.
//
// The standard deviation is bounded to the documented range 0..250: a negative value stores 0,
// a larger one 250, and NaN is refused (E_INVALIDARG, value unchanged).
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/Builtins.h"

#include "platform/d2d/builtin/RecursiveGaussian.h"
#include "platform/d2d/builtin/Sampling.h"

#include "platform/d2d/EffectRegistry.h"
#include "platform/HResult.h"

#include "core/CpuFeatures.h"

#include <emmintrin.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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

std::atomic<int> g_bandRows{0};

// Output rows a band of the recursive form's banded passes holds by default.
constexpr LONG kBandRows = 128;


// Row y of the input from column left on, count pixels as doubles (4 per pixel); a hard border
// mirrors the coordinates into the input's bounds, a soft one reads transparent outside them.
void ReadRow(const KernelInput& in, bool hard, LONG y, LONG left, LONG count, double* line) {
  const D2D1_RECT_L& b = in.bounds;
  const LONG sy = hard ? Mirror(y, b.top, b.bottom) : y;
  // The columns [lo, hi) that the input's surface holds are read straight from its row, the others
  // pixel by pixel. A surface holds no pixel outside the input's bounds (requests are clipped to
  // them), where alone a hard border's mirror moves a column.
  const Surface* s = in.surface;
  LONG lo = left, hi = left;
  if (s && sy >= s->rect.top && sy < s->rect.bottom) {
    lo = std::max(left, s->rect.left);
    hi = std::min(left + count, s->rect.right);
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
  if (hi > lo) {
    const float* p = s->At(lo, sy);
    double* d = line + size_t(lo - left) * 4;
    for (size_t i = 0, n = size_t(hi - lo) * 4; i < n; ++i) d[i] = p[i];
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
    in[0] = Inflate(out, r, r);
  }
  D2D1_RECT_L InputsToOutput(const D2D1_RECT_L* in) {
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
    if (c.sigma >= kRecursiveFrom) {
      const int bandRows = g_bandRows.load();
      if (ActiveIsa() == Isa::Avx2 && bandRows >= 0)
        return BandedKernel(call, c, r, bandRows > 0 ? LONG(bandRows) : kBandRows);
      return RecursiveKernel(call, c, r);
    }
    return DirectKernel(call, c, r);
  }

 private:
  // The direct passes, strip by strip of output rows: each thread runs the horizontal pass over
  // the rows its strip needs (the strip grown by r above and below) into a buffer of its own, then
  // the vertical pass over them. Every sum is formed as a whole-image pass forms it (taps from -r
  // to r, in double, from 0), so the strips change no bit; rows shared by two strips are only
  // computed twice.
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
    const LONG width = out.right - out.left, height = out.bottom - out.top, span = width + 2 * r;
    constexpr LONG kStrip = 64;
    const LONG strips = (height + kStrip - 1) / kStrip;
    const int threads = omp_get_max_threads();
    const size_t lineSize = size_t(span) * 4, rowsSize = size_t(kStrip + 2 * r) * size_t(width) * 4,
                 sumSize = size_t(width) * 4;
    // Everything is allocated before the parallel passes, which must not throw; every value is
    // written before it is read.
    std::vector<double, UnsetAllocator<double>> buffers;
    try {
      buffers.resize(size_t(threads) * (lineSize + rowsSize + sumSize));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    RowsOptions options;
    options.threads = threads;
    options.chunk = 1;
    return RowsResult(ParallelRows(0, int32_t(strips), options, [&](int32_t strip, int32_t thread) {
        double* line = buffers.data() + size_t(thread) * (lineSize + rowsSize + sumSize);
        double* rows = line + lineSize;
        double* sums = rows + rowsSize;
        const LONG y0 = out.top + strip * kStrip, y1 = std::min(y0 + kStrip, out.bottom);
        const LONG top = y0 - r;
        for (LONG y = top; y < y1 + r; ++y) {
          ReadRow(in, hard, y, out.left - r, span, line);
          double* row = rows + size_t(y - top) * size_t(width) * 4;
          for (LONG x = 0; x < width; ++x) {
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
          for (size_t i = 0; i < sumSize; ++i) sums[i] = 0.0;
          // Tap k reads row y - k, from k = -r on, every pixel of the row at once.
          for (LONG k = -r; k <= r; ++k) {
            const __m128d wk = _mm_set1_pd(w[size_t(k + r)]);
            const double* src = rows + size_t(y - k - top) * size_t(width) * 4;
            for (size_t i = 0; i < sumSize; i += 2)
              _mm_storeu_pd(sums + i, _mm_add_pd(_mm_loadu_pd(sums + i), _mm_mul_pd(wk, _mm_loadu_pd(src + i))));
          }
          float* o = call.output->At(out.left, y);
          for (size_t i = 0; i < sumSize; ++i) o[i] = float(sums[i]);
        }
    }));
  }

  // The recursive form over the same rows and columns the direct passes read: each row of the
  // requested rows (out.top - r .. out.bottom + r) is filtered over columns out.left - r ..
  // out.right + r, then blocks of columns over those rows. The AVX2 passes take the rows four at
  // a time, and columns in blocks wide enough that every row of a block is a long run of memory,
  // writing the column results straight into the output; the scalar passes are their reference.
  static HRESULT RecursiveKernel(const KernelCall& call, const BlurConstants& c, LONG r) {
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect;
    const RecursiveGaussian filter(c.sigma);
    const bool hard = c.hardBorder != 0;
    const bool vector = ActiveIsa() == Isa::Avx2;
    const LONG top = out.top - r, bottom = out.bottom + r;
    const LONG width = out.right - out.left, height = out.bottom - out.top, span = width + 2 * r;
    const LONG block = (vector ? RecursiveGaussian::kMaxLanesAvx2 : RecursiveGaussian::kMaxLanes) / 4;
    constexpr LONG kRowGroup = RecursiveGaussian::kMaxPixelLines;
    const LONG blocks = (width + block - 1) / block, groups = (bottom - top + kRowGroup - 1) / kRowGroup;
    const int threads = omp_get_max_threads();
    // Per thread: the lines of one group of rows and the vector passes' working memory, or one
    // block's column results.
    const size_t lineSize =
        vector ? std::max(size_t(span) * 4 * kRowGroup + RecursiveGaussian::ScratchAvx2(r, r + width, kRowGroup),
                          RecursiveGaussian::ScratchAvx2(r, r + height, int(block)))
               : size_t(std::max(span, height)) * RecursiveGaussian::kMaxLanes;
    const std::ptrdiff_t outStride = std::ptrdiff_t(call.output->Width()) * 4;
    // Everything is allocated before the parallel passes, which must not throw.
    std::vector<double, UnsetAllocator<double>> rows, lines;
    try {
      rows.resize(size_t(bottom - top) * size_t(width) * 4 + 3);
      lines.resize(size_t(threads) * lineSize);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // Rows from a 32-byte boundary, so that the vector passes can store whole rows without reading
    // them first.
    double* const rowData = rows.data() + ((32 - (reinterpret_cast<std::uintptr_t>(rows.data()) & 31)) & 31) / 8;
    RowsOptions staticRows, dynamicRows;
    staticRows.threads = dynamicRows.threads = threads;
    dynamicRows.chunk = 1;
    const auto lineOf = [&](int32_t thread) { return lines.data() + size_t(thread) * lineSize; };
    if (vector) {
      RETURN_IF_FAILED(RowsResult(ParallelRows(0, int32_t(groups), staticRows, [&](int32_t g, int32_t thread) {
          double* line = lineOf(thread);
          const LONG y0 = top + g * kRowGroup, n = std::min(kRowGroup, bottom - y0);
          const double* ins[kRowGroup];
          double* outs[kRowGroup];
          for (LONG j = 0; j < n; ++j) {
            double* l = line + size_t(j) * size_t(span) * 4;
            ReadRow(in, hard, y0 + j, out.left - r, span, l);
            ins[j] = l;
            outs[j] = rowData + size_t(y0 + j - top) * size_t(width) * 4;
          }
          filter.FilterPixelLinesAvx2(ins, int(n), span, r, r + width, outs, line + size_t(span) * 4 * kRowGroup);
      })));
      return RowsResult(ParallelRows(0, int32_t(blocks), dynamicRows, [&](int32_t k, int32_t thread) {
          const LONG x0 = k * block, n = std::min(block, width - x0);
          filter.FilterLanesToFloatAvx2(rowData + size_t(x0) * 4, std::ptrdiff_t(width) * 4, bottom - top,
                                        int(n * 4), r, r + height, lineOf(thread),
                                        call.output->At(out.left + x0, out.top), outStride);
      }));
    }
    RETURN_IF_FAILED(RowsResult(ParallelRows(int32_t(top), int32_t(bottom), staticRows, [&](int32_t y, int32_t thread) {
        double* line = lineOf(thread);
        ReadRow(in, hard, y, out.left - r, span, line);
        filter.FilterLine(line, 4, span, 4, r, r + width, rowData + size_t(y - top) * size_t(width) * 4);
    })));
    return RowsResult(ParallelRows(0, int32_t(blocks), staticRows, [&](int32_t k, int32_t thread) {
        double* line = lineOf(thread);
        const LONG x0 = k * block, n = std::min(block, width - x0);
        filter.FilterLine(rowData + size_t(x0) * 4, std::ptrdiff_t(width) * 4, bottom - top, int(n * 4), r,
                          r + height, line);
        for (LONG y = 0; y < height; ++y) {
          float* o = call.output->At(out.left + x0, out.top + y);
          const double* v = line + size_t(y) * size_t(n) * 4;
          for (LONG i = 0; i < n * 4; ++i) o[i] = float(v[i]);
        }
    }));
  }

  // The recursive form's AVX2 passes without a buffer of every row's results: the rows are
  // filtered a band at a time into one band-sized buffer, which the column pass reads before the
  // next band is filtered over it. The column pass runs its causal recursion down the bands,
  // keeping its state before each band of output rows; then the bands are filtered again from the
  // last one up, and the column pass reruns each one's causal recursion from the kept state and
  // goes back over it with the anticausal one, writing the output rows. Every row result is the
  // one the whole-image passes compute and every column sees the same operations in the same
  // order, so the output is theirs to the bit, for rows filtered twice (all but the rows above
  // and below the output and its last band) and about 160 bytes a pixel of a band's width.
  static HRESULT BandedKernel(const KernelCall& call, const BlurConstants& c, LONG r, LONG bandRows) {
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect;
    const RecursiveGaussian filter(c.sigma);
    const bool hard = c.hardBorder != 0;
    const LONG top = out.top - r;
    const LONG width = out.right - out.left, height = out.bottom - out.top, span = width + 2 * r;
    if (width <= 0 || height <= 0) return S_OK;
    const LONG count = height + 2 * r, first = r, last = r + height;
    constexpr LONG kBlock = RecursiveGaussian::kMaxLanesAvx2 / 4;
    constexpr LONG kRowGroup = RecursiveGaussian::kMaxPixelLines;
    constexpr size_t kCausal = RecursiveGaussian::kCausalStateAvx2;
    constexpr size_t kAnticausal = RecursiveGaussian::kAnticausalStateAvx2;
    const LONG blocks = (width + kBlock - 1) / kBlock, bands = (height + bandRows - 1) / bandRows;
    // The pieces of the column, in the order they are filtered: going down, the rows above the
    // output and every band but the last; going up, the rows below the output from the bottom,
    // then every band from the last. band is the output band a piece is, or -1.
    struct Piece {
      LONG begin, end, band;
    };
    std::vector<Piece> down, up;
    const size_t rowDoubles = size_t(width) * 4;
    const size_t lineSize =
        std::max(size_t(span) * 4 * kRowGroup + RecursiveGaussian::ScratchAvx2(r, r + width, kRowGroup),
                 size_t(bandRows) * size_t(kBlock) * 4);
    const std::ptrdiff_t outStride = std::ptrdiff_t(call.output->Width()) * 4;
    const int threads = omp_get_max_threads();
    // Everything is allocated before the parallel passes, which must not throw; every value is
    // written before it is read.
    std::vector<double, UnsetAllocator<double>> rows, causal, anticausal, lines;
    try {
      for (LONG y = 0; y < first; y += bandRows) down.push_back(Piece{y, std::min(y + bandRows, first), -1});
      for (LONG k = 0; k + 1 < bands; ++k) down.push_back(Piece{first + k * bandRows, first + (k + 1) * bandRows, k});
      for (LONG y = count; y > last; y -= bandRows) up.push_back(Piece{std::max(last, y - bandRows), y, -1});
      for (LONG k = bands - 1; k >= 0; --k)
        up.push_back(Piece{first + k * bandRows, std::min(first + (k + 1) * bandRows, last), k});
      rows.resize(size_t(bandRows) * rowDoubles + 3);
      causal.resize(size_t(bands) * size_t(width) * kCausal);
      anticausal.resize(size_t(width) * kAnticausal);
      lines.resize(size_t(threads) * lineSize);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // Rows from a 32-byte boundary, so that the row pass stores whole rows without reading them.
    double* const band = rows.data() + ((32 - (reinterpret_cast<std::uintptr_t>(rows.data()) & 31)) & 31) / 8;
    // The kept causal state before band k of the block at column x0, and the running anticausal one.
    const auto kept = [&causal, width](LONG k, LONG x0) {
      return causal.data() + (size_t(k) * size_t(width) + size_t(x0)) * kCausal;
    };
    double* const back = anticausal.data();
    RowsOptions options;
    options.threads = threads;
    options.chunk = 1;
    const auto lineOf = [&](int32_t thread) { return lines.data() + size_t(thread) * lineSize; };
    // The row pass over rows [p.begin, p.end) of the column into the band buffer.
    const auto filterRows = [&](const Piece& p) {
        const LONG groups = (p.end - p.begin + kRowGroup - 1) / kRowGroup;
        return RowsResult(ParallelRows(0, int32_t(groups), options, [&](int32_t g, int32_t thread) {
          double* line = lineOf(thread);
          const LONG y0 = p.begin + g * kRowGroup, n = std::min(kRowGroup, p.end - y0);
          const double* ins[kRowGroup];
          double* outs[kRowGroup];
          for (LONG j = 0; j < n; ++j) {
            double* l = line + size_t(j) * size_t(span) * 4;
            ReadRow(in, hard, top + y0 + j, out.left - r, span, l);
            ins[j] = l;
            outs[j] = band + size_t(y0 + j - p.begin) * rowDoubles;
          }
          filter.FilterPixelLinesAvx2(ins, int(n), span, r, r + width, outs, line + size_t(span) * 4 * kRowGroup);
        }));
    };
    for (const Piece& p : down) {
        RETURN_IF_FAILED(filterRows(p));
        RETURN_IF_FAILED(RowsResult(ParallelRows(0, int32_t(blocks), options, [&](int32_t k, int32_t) {
          const LONG x0 = k * kBlock, lanes = std::min(kBlock, width - x0) * 4;
          const double* src = band + size_t(x0) * 4;
          // The rows above the output (r >= 1 of them) start the state and carry it to the first
          // band's; a band passes it on to the next one's.
          double* from = kept(p.band < 0 ? 0 : p.band, x0);
          if (p.begin == 0) filter.StartCausalAvx2(src, int(lanes), from);
          filter.CausalLanesAvx2(src, std::ptrdiff_t(rowDoubles), p.end - p.begin, int(lanes), from,
                                 p.band < 0 ? from : kept(p.band + 1, x0));
        })));
    }
    for (const Piece& p : up) {
        RETURN_IF_FAILED(filterRows(p));
        const bool bottom = &p == &up.front();
        RETURN_IF_FAILED(RowsResult(ParallelRows(0, int32_t(blocks), options, [&](int32_t k, int32_t thread) {
          const LONG x0 = k * kBlock, lanes = std::min(kBlock, width - x0) * 4;
          const double* src = band + size_t(x0) * 4;
          double* state = back + size_t(x0) * kAnticausal;
          const std::ptrdiff_t stride = std::ptrdiff_t(rowDoubles);
          if (bottom) filter.StartAnticausalAvx2(src + size_t(count - 1 - p.begin) * rowDoubles, int(lanes), state);
          if (p.band < 0) {
            filter.AnticausalLanesAvx2(src, stride, p.end - p.begin, int(lanes), state);
            return;
          }
          filter.BandLanesToFloatAvx2(src, stride, p.end - p.begin, int(lanes), kept(p.band, x0), state,
                                      lineOf(thread), call.output->At(out.left + x0, out.top + (p.begin - first)),
                                      outStride);
        })));
    }
    return S_OK;
  }

  friend class BuiltinEffect<GaussianBlur>;
  float sigma_ = 3.0f;
  UINT32 optimization_ = D2D1_GAUSSIANBLUR_OPTIMIZATION_BALANCED;
  UINT32 border_ = D2D1_BORDER_MODE_SOFT;
};

const KernelRegistrar g_blurKernel(kBlurShader, KernelKind::Pixel, &GaussianBlur::Kernel);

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

void SetBlurBandRowsForTesting(int rows) { g_bandRows.store(rows); }

void RegisterGaussianBlurEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"StandardDeviation", &GaussianBlur::SetSigma, &GaussianBlur::GetSigma},
      {L"Optimization", &GaussianBlur::SetOptimization, &GaussianBlur::GetOptimization},
      {L"BorderMode", &GaussianBlur::SetBorder, &GaussianBlur::GetBorder},
  };
  registry.Register(CLSID_D2D1GaussianBlur, kBlurXml, bindings, 3, &GaussianBlur::Create, true);
}

}  // namespace d2d
