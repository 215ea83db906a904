#include "platform/d2d/Bitmap.h"

#include "core/CpuFeatures.h"
#include "platform/d2d/BitmapRowsVector.h"
#include "platform/d2d/RowLoops.h"
#include "platform/PixelBudget.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace d2d {
namespace {

float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

// Rounding to nearest: the sums are at least 0.5, so truncation is their floor.
uint8_t Quantise8(float v) { return uint8_t(int(Clamp01(v) * 255.0f + 0.5f)); }
uint16_t Quantise16(float v) { return uint16_t(int(double(Clamp01(v)) * 65535.0 + 0.5)); }


// Swaps the first and third of each four 16-bit lanes (B, G, R, A to R, G, B, A and back).
inline __m128i SwapRedBlue(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
}

// Four pixels of bytes as sixteen floats v / 255.0f (exactly the levels of ByteLevels: the same
// correctly rounded quotient), red first; swapRedBlue for B, G, R, A bytes. The quotient is
// v / 255 = v x 0x10101 / 2^24 + v / (255 x 2^24): the first part is exact in single precision
// and the second, rounded, still falls on the right side of every rounding boundary of the sum,
// so two products and a sum give the quotient without a division (checked for every byte).
inline void ReadFourPixels8(const BYTE* p, float* out, bool swapRedBlue) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i lo = _mm_unpacklo_epi8(in, zero), hi = _mm_unpackhi_epi8(in, zero);
  if (swapRedBlue) {
    lo = SwapRedBlue(lo);
    hi = SwapRedBlue(hi);
  }
  const __m128 whole = _mm_set1_ps(65793.0f / 16777216.0f), rest = _mm_set1_ps(1.0f / 16777216.0f / 255.0f);
  const __m128i channels[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero), _mm_unpacklo_epi16(hi, zero),
                               _mm_unpackhi_epi16(hi, zero)};
  for (int k = 0; k < 4; ++k) {
    const __m128 v = _mm_cvtepi32_ps(channels[k]);
    _mm_storeu_ps(out + 4 * k, _mm_add_ps(_mm_mul_ps(v, whole), _mm_mul_ps(v, rest)));
  }
}

// Clamp01 of four floats: MAXPS answers its second operand for NaN and for two zeros, so NaN and
// -0 give +0 as in the scalar form.
inline __m128 Clamp01x4(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }

// Sixteen floats (four pixels, red first) quantised as Quantise8 does and stored as bytes;
// swapRedBlue for B, G, R, A bytes; alpha 255 when opaque.
inline void WriteFourPixels8(const float* in, BYTE* p, bool swapRedBlue, bool opaque) {
  const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  __m128i q[4];
  for (int k = 0; k < 4; ++k)
    q[k] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Clamp01x4(_mm_loadu_ps(in + 4 * k)), scale), half));
  __m128i lo = _mm_packs_epi32(q[0], q[1]), hi = _mm_packs_epi32(q[2], q[3]);
  if (swapRedBlue) {
    lo = SwapRedBlue(lo);
    hi = SwapRedBlue(hi);
  }
  __m128i bytes = _mm_packus_epi16(lo, hi);
  if (opaque) bytes = _mm_or_si128(bytes, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
}


// Row copies of more than this many bytes in all are spread over the OpenMP threads.
constexpr uint64_t kParallelBytes = uint64_t(1) << 20;

// The pixel bytes kept for the next bitmaps of their size: outside drawing the block freed last;
// while some context draws, up to kDrawingBlocks blocks of at most kDrawingBytes in all, the
// oldest going first.
using PixelBytes = std::vector<BYTE, UnsetAllocator<BYTE>>;
constexpr size_t kKeptMinimumBytes = size_t(8) << 20;
constexpr size_t kKeptMaximumBytes = size_t(256) << 20;
constexpr size_t kDrawingBlocks = 4;
constexpr size_t kDrawingBytes = size_t(512) << 20;
struct KeptBytes {
  KeptBytes();
  ~KeptBytes();
  std::mutex lock;
  std::vector<PixelBytes> blocks;  // oldest first
  int drawing = 0;                 // contexts between BeginDraw and EndDraw
  size_t Total() const {
    size_t n = 0;
    for (const PixelBytes& b : blocks) n += b.size();
    return n;
  }
  // Drops the oldest blocks until at most count blocks and bytes in all are left; the dropped
  // ones go to freed, to be freed outside the lock.
  void Trim(size_t count, size_t bytes, std::vector<PixelBytes>& freed) {
    size_t total = Total(), drop = 0;
    while (drop < blocks.size() && (blocks.size() - drop > count || total > bytes)) total -= blocks[drop++].size();
    for (size_t i = 0; i < drop; ++i) freed.push_back(std::move(blocks[i]));
    blocks.erase(blocks.begin(), blocks.begin() + std::ptrdiff_t(drop));
  }
};
// Whether the kept blocks' holder has been destroyed (at exit or when the module unloads): a
// bitmap a static object still holds then frees its bytes itself.
std::atomic<bool> g_keptGone{false};
KeptBytes::KeptBytes() = default;
KeptBytes::~KeptBytes() { g_keptGone.store(true); }
KeptBytes& Kept() {
  static KeptBytes kept;
  return kept;
}

// Bytes for a new store: a kept block of exactly this size; outside drawing a large request of
// any other size frees the kept ones first.
PixelBytes TakePixelBytes(size_t bytes) {
  PixelBytes out;
  std::vector<PixelBytes> freed;
  if (bytes >= kKeptMinimumBytes && !g_keptGone.load()) {
    KeptBytes& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    for (size_t i = kept.blocks.size(); i-- > 0;) {
      if (kept.blocks[i].size() != bytes) continue;
      out.swap(kept.blocks[i]);
      kept.blocks.erase(kept.blocks.begin() + std::ptrdiff_t(i));
      return out;
    }
    if (kept.drawing == 0) kept.Trim(0, 0, freed);
  }
  freed.clear();
  out.resize(bytes);
  return out;
}

}  // namespace

const float* ByteLevels() {
  static const std::array<float, 256> levels = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = i / 255.0f;
    return t;
  }();
  return levels.data();
}

size_t KeptPixelBytes() {
  if (g_keptGone.load()) return 0;
  KeptBytes& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  return kept.Total();
}

void ReleaseKeptPixelBytes() {
  if (g_keptGone.load()) return;
  std::vector<PixelBytes> freed;
  KeptBytes& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  freed.swap(kept.blocks);
}

void BeginKeepingPixelBytes() {
  if (g_keptGone.load()) return;
  KeptBytes& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  ++kept.drawing;
}

void EndKeepingPixelBytes() {
  if (g_keptGone.load()) return;
  std::vector<PixelBytes> freed;
  KeptBytes& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  if (kept.drawing > 0 && --kept.drawing == 0) kept.Trim(1, kKeptMaximumBytes, freed);
}

Bitmap::PixelStore::~PixelStore() {
  if (bytes.size() < kKeptMinimumBytes || bytes.size() > kKeptMaximumBytes || g_keptGone.load()) return;
  // The blocks no longer kept go with freed, outside the lock.
  std::vector<PixelBytes> freed;
  KeptBytes& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  const bool drawing = kept.drawing > 0;
  kept.Trim(drawing ? kDrawingBlocks - 1 : 0, drawing ? kDrawingBytes - bytes.size() : 0, freed);
  try {
    kept.blocks.emplace_back();
  } catch (const std::bad_alloc&) {
    return;
  }
  kept.blocks.back().swap(bytes);
}

std::shared_ptr<Bitmap::PixelStore> Bitmap::MakeStore(size_t bytes, UINT32 rows) {
  try {
    auto store = std::make_shared<PixelStore>();
    // Kept bytes hold an earlier bitmap's pixels: every row starts as a zero row, so none is read.
    store->bytes = TakePixelBytes(bytes);
    store->zeroRows.reset(new std::atomic<uint8_t>[rows]);
    for (UINT32 y = 0; y < rows; ++y) store->zeroRows[y].store(1, std::memory_order_relaxed);
    return store;
  } catch (...) {
    return nullptr;
  }
}

BYTE* Bitmap::WritableRow(UINT32 y, bool whole) {
  BYTE* row = Row(y);
  if (ZeroRow(y)) {
    if (!whole) std::memset(row, 0, pitch_);
    store_->zeroRows[y].store(0, std::memory_order_release);
  }
  return row;
}

void Bitmap::SetAllRowsZero() {
  for (UINT32 y = 0; y < height_; ++y) store_->zeroRows[y].store(1, std::memory_order_release);
}

UINT32 Bitmap::BytesPerPixel(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM: return 4;
    case DXGI_FORMAT_R16G16B16A16_UNORM: return 8;
    case DXGI_FORMAT_A8_UNORM: return 1;
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return 16;
    default: return 0;
  }
}

HRESULT Bitmap::Create(ID2D1Factory* factory, D2D1_SIZE_U size, const void* srcData, UINT32 pitch,
                       const D2D1_BITMAP_PROPERTIES1& properties, ComPtr<Bitmap>& out) {
  UINT32 bpp = BytesPerPixel(properties.pixelFormat.format);
  if (!bpp) return D2DERR_UNSUPPORTED_PIXEL_FORMAT;
  D2D1_ALPHA_MODE alpha = properties.pixelFormat.alphaMode;
  if (alpha == D2D1_ALPHA_MODE_UNKNOWN) alpha = D2D1_ALPHA_MODE_PREMULTIPLIED;
  bool alphaOk = alpha == D2D1_ALPHA_MODE_PREMULTIPLIED || alpha == D2D1_ALPHA_MODE_IGNORE ||
                 (alpha == D2D1_ALPHA_MODE_STRAIGHT && properties.pixelFormat.format == DXGI_FORMAT_A8_UNORM);
  if (!alphaOk) return D2DERR_UNSUPPORTED_PIXEL_FORMAT;
  D2D1_BITMAP_OPTIONS options = properties.bitmapOptions;
  const D2D1_BITMAP_OPTIONS cpuRead = D2D1_BITMAP_OPTIONS(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW);
  if (options != D2D1_BITMAP_OPTIONS_NONE && options != D2D1_BITMAP_OPTIONS_TARGET && options != cpuRead &&
      options != D2D1_BITMAP_OPTIONS(D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW))
    return E_INVALIDARG;
  if (size.width == 0 || size.height == 0 || size.width > 65536 || size.height > 65536) return E_INVALIDARG;
  uint64_t bytes = uint64_t(size.width) * bpp * size.height;
  if (bytes > (uint64_t(1) << 33) || !FitsPixelBudget(size.width, size.height, bpp, "Direct2D bitmap"))
    return E_OUTOFMEMORY;
  ComPtr<Bitmap> b;
  b = Adopt(new (std::nothrow) Bitmap());
  if (!b) return E_OUTOFMEMORY;
  b->factory_ = factory;
  b->width_ = size.width;
  b->height_ = size.height;
  b->pitch_ = size.width * bpp;
  b->format_ = properties.pixelFormat.format;
  b->alphaMode_ = alpha;
  b->options_ = options;
  if (properties.dpiX > 0) b->dpiX_ = properties.dpiX;
  if (properties.dpiY > 0) b->dpiY_ = properties.dpiY;
  b->store_ = MakeStore(size_t(bytes), size.height);
  if (!b->store_) return E_OUTOFMEMORY;
  if (srcData) {
    HRESULT hr = b->CopyFromMemory(nullptr, srcData, pitch);
    if (FAILED(hr)) return hr;
  }
  out = std::move(b);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Bitmap::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_LayerBitmap || riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1Resource) ||
      riid == __uuidof(ID2D1Image) || riid == __uuidof(ID2D1Bitmap) || riid == __uuidof(ID2D1Bitmap1)) {
    *out = static_cast<ID2D1Bitmap1*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void STDMETHODCALLTYPE Bitmap::GetFactory(ID2D1Factory** factory) const {
  if (!factory) return;
  *factory = factory_.Get();
  if (*factory) (*factory)->AddRef();
}

D2D1_SIZE_F* STDMETHODCALLTYPE Bitmap::GetSize(D2D1_SIZE_F* size) const {
  *size = D2D1_SIZE_F{width_ * 96.0f / dpiX_, height_ * 96.0f / dpiY_};
  return size;
}

D2D1_SIZE_U* STDMETHODCALLTYPE Bitmap::GetPixelSize(D2D1_SIZE_U* size) const {
  *size = D2D1_SIZE_U{width_, height_};
  return size;
}

D2D1_PIXEL_FORMAT* STDMETHODCALLTYPE Bitmap::GetPixelFormat(D2D1_PIXEL_FORMAT* format) const {
  *format = D2D1_PIXEL_FORMAT{format_, alphaMode_};
  return format;
}

void STDMETHODCALLTYPE Bitmap::GetDpi(FLOAT* dpiX, FLOAT* dpiY) const {
  if (dpiX) *dpiX = dpiX_;
  if (dpiY) *dpiY = dpiY_;
}

HRESULT STDMETHODCALLTYPE Bitmap::CopyFromBitmap(const D2D1_POINT_2U* destPoint, ID2D1Bitmap* bitmap,
                                                 const D2D1_RECT_U* srcRect) {
  ComPtr<Bitmap> source = LayerCast<Bitmap>(bitmap);
  if (!source) return E_INVALIDARG;
  if (source->format_ != format_) return D2DERR_UNSUPPORTED_PIXEL_FORMAT;
  D2D1_RECT_U src = srcRect ? *srcRect : D2D1_RECT_U{0, 0, source->width_, source->height_};
  D2D1_POINT_2U dst = destPoint ? *destPoint : D2D1_POINT_2U{0, 0};
  if (src.right < src.left || src.bottom < src.top || src.right > source->width_ || src.bottom > source->height_)
    return E_INVALIDARG;
  UINT32 w = src.right - src.left, h = src.bottom - src.top;
  if (dst.x > width_ || dst.y > height_ || w > width_ - dst.x || h > height_ - dst.y) return E_INVALIDARG;
  UINT32 bpp = BytesPerPixel(format_);
  const size_t rowBytes = size_t(w) * bpp;
  const bool whole = dst.x == 0 && dst.y == 0 && w == width_ && h == height_;
  if (source.Get() != this && whole && w == source->width_ && h == source->height_ && !mapped_) {
    // Every pixel from a bitmap of the same size and format: the two share the source's store
    // until either is written.
    store_ = source->store_;
    return S_OK;
  }
  HRESULT hr = PrepareWrite(!whole || source.Get() == this);
  if (FAILED(hr)) return hr;
  const bool wholeRows = dst.x == 0 && w == width_;
  // One row: the source's bytes, or zeros for a row whose zero bytes it does not hold.
  auto copyRow = [&](UINT32 y, BYTE* buffer) {
    const UINT32 from = src.top + y;
    if (source->ZeroRow(from))
      std::memset(buffer, 0, rowBytes);
    else
      std::memcpy(buffer, source->Row(from) + size_t(src.left) * bpp, rowBytes);
  };
  if (source.Get() != this) {
    ForEachRow(0, LONG(h), uint64_t(rowBytes) * h > kParallelBytes, [&](LONG y) {
      copyRow(UINT32(y), WritableRow(dst.y + UINT32(y), wholeRows) + size_t(dst.x) * bpp);
    });
    return S_OK;
  }
  // Rows are copied through a buffer so that a bitmap may copy from itself.
  std::vector<BYTE> row(rowBytes);
  auto move = [&](UINT32 y) {
    copyRow(y, row.data());
    std::memcpy(WritableRow(dst.y + y, wholeRows) + size_t(dst.x) * bpp, row.data(), row.size());
  };
  if (dst.y > src.top) {
    for (UINT32 y = h; y-- > 0;) move(y);
  } else {
    for (UINT32 y = 0; y < h; ++y) move(y);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Bitmap::CopyFromRenderTarget(const D2D1_POINT_2U*, ID2D1RenderTarget*, const D2D1_RECT_U*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Bitmap::CopyFromMemory(const D2D1_RECT_U* dstRect, const void* srcData, UINT32 pitch) {
  if (!srcData) return E_INVALIDARG;
  D2D1_RECT_U r = dstRect ? *dstRect : D2D1_RECT_U{0, 0, width_, height_};
  if (r.right < r.left || r.bottom < r.top || r.right > width_ || r.bottom > height_) return E_INVALIDARG;
  UINT32 bpp = BytesPerPixel(format_);
  size_t rowBytes = size_t(r.right - r.left) * bpp;
  if (r.bottom - r.top > 1 && pitch < rowBytes) return E_INVALIDARG;
  const BYTE* src = static_cast<const BYTE*>(srcData);
  HRESULT hr = PrepareWrite(!(r.left == 0 && r.top == 0 && r.right == width_ && r.bottom == height_));
  if (FAILED(hr)) return hr;
  const bool wholeRows = r.left == 0 && r.right == width_;
  // A large copy is spread over the threads. A copy into a large bitmap (the whole of it, or one
  // block of rows of many that fill it) is stored past the caches: its rows are not read again
  // before they would have left them, and their old bytes are not read in first.
  const bool large = uint64_t(rowBytes) * (r.bottom - r.top) > kParallelBytes;
  const bool streamed = large || uint64_t(pitch_) * height_ > kParallelBytes;
  ForEachRow(LONG(r.top), LONG(r.bottom), large, [&](LONG y) {
    BYTE* to = WritableRow(UINT32(y), wholeRows) + size_t(r.left) * bpp;
    const BYTE* from = src + size_t(y - LONG(r.top)) * pitch;
    if (streamed) {
      StoreStreaming(to, from, rowBytes);
      _mm_sfence();
    } else {
      std::memcpy(to, from, rowBytes);
    }
  });
  return S_OK;
}

void STDMETHODCALLTYPE Bitmap::GetColorContext(ID2D1ColorContext** colorContext) const {
  if (colorContext) *colorContext = nullptr;
}

HRESULT STDMETHODCALLTYPE Bitmap::GetSurface(IDXGISurface** dxgiSurface) const {
  if (dxgiSurface) *dxgiSurface = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Bitmap::Map(D2D1_MAP_OPTIONS options, D2D1_MAPPED_RECT* mappedRect) {
  if (!mappedRect) return E_INVALIDARG;
  mappedRect->pitch = 0;
  mappedRect->bits = nullptr;
  if (!(options_ & D2D1_BITMAP_OPTIONS_CPU_READ) || options != D2D1_MAP_OPTIONS_READ || mapped_) return E_INVALIDARG;
  {
    // The mapping shows every byte, so zero rows get theirs now (in a shared store too: its
    // pixels stay what they were for every bitmap holding it).
    std::lock_guard<std::mutex> guard(store_->storing);
    ForEachRow(0, LONG(height_), uint64_t(pitch_) * height_ > kParallelBytes, [&](LONG y) {
      if (ZeroRow(UINT32(y))) WritableRow(UINT32(y), false);
    });
  }
  mapped_ = true;
  mappedStore_ = store_;
  mappedRect->pitch = pitch_;
  mappedRect->bits = store_->bytes.data();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Bitmap::Unmap() {
  if (!mapped_) return D2DERR_WRONG_STATE;
  mapped_ = false;
  mappedStore_.reset();
  return S_OK;
}

Pixel Bitmap::ReadPixel(UINT32 x, UINT32 y) const {
  static const BYTE kZero[16] = {};
  const BYTE* p = ZeroRow(y) ? kZero : Row(y) + size_t(x) * BytesPerPixel(format_);
  Pixel out;
  switch (format_) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      out = Pixel{p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
      break;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      out = Pixel{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
      break;
    case DXGI_FORMAT_R16G16B16A16_UNORM: {
      uint16_t v[4];
      std::memcpy(v, p, 8);
      out = Pixel{v[0] / 65535.0f, v[1] / 65535.0f, v[2] / 65535.0f, v[3] / 65535.0f};
      break;
    }
    case DXGI_FORMAT_A8_UNORM:
      out = Pixel{0, 0, 0, p[0] / 255.0f};
      break;
    case DXGI_FORMAT_R32G32B32A32_FLOAT: {
      float v[4];
      std::memcpy(v, p, 16);
      out = Pixel{v[0], v[1], v[2], v[3]};
      break;
    }
    default: break;
  }
  if (alphaMode_ == D2D1_ALPHA_MODE_IGNORE) out.a = 1.0f;
  return out;
}

void Bitmap::ReadRow(UINT32 x, UINT32 y, UINT32 count, float* out) const {
  const BYTE* p = Row(y) + size_t(x) * BytesPerPixel(format_);
  // Zero bytes read as 0 in every format.
  DecodeRow(ZeroRow(y) ? DXGI_FORMAT_UNKNOWN : format_, alphaMode_, p, count, out);
}
void Bitmap::DecodeRow(DXGI_FORMAT format, D2D1_ALPHA_MODE alphaMode, const BYTE* p, UINT32 count, float* out) {
  const size_t n = size_t(count) * 4;
  switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM: {
      const float* level = ByteLevels();
      size_t i = ActiveIsa() == Isa::Avx2
                     ? size_t(ReadRow8Avx2(p, out, count, true)) * 4
                     : 0;
      for (; i + 16 <= n; i += 16) ReadFourPixels8(p + i, out + i, true);
      for (; i < n; i += 4) {
        out[i] = level[p[i + 2]];
        out[i + 1] = level[p[i + 1]];
        out[i + 2] = level[p[i]];
        out[i + 3] = level[p[i + 3]];
      }
      break;
    }
    case DXGI_FORMAT_R8G8B8A8_UNORM: {
      const float* level = ByteLevels();
      size_t i = ActiveIsa() == Isa::Avx2
                     ? size_t(ReadRow8Avx2(p, out, count, false)) * 4
                     : 0;
      for (; i + 16 <= n; i += 16) ReadFourPixels8(p + i, out + i, false);
      for (; i < n; ++i) out[i] = level[p[i]];
      break;
    }
    case DXGI_FORMAT_R16G16B16A16_UNORM: {
      const uint16_t* v = reinterpret_cast<const uint16_t*>(p);
      size_t i = 0;
      // Two pixels at a time: the same correctly rounded quotients v / 65535.0f.
      const __m128i zero = _mm_setzero_si128();
      const __m128 levels = _mm_set1_ps(65535.0f);
      for (; i + 8 <= n; i += 8) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        _mm_storeu_ps(out + i, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(in, zero)), levels));
        _mm_storeu_ps(out + i + 4, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(in, zero)), levels));
      }
      for (; i < n; ++i) out[i] = v[i] / 65535.0f;
      break;
    }
    case DXGI_FORMAT_A8_UNORM: {
      const float* level = ByteLevels();
      for (size_t i = 0; i < n; i += 4) {
        out[i] = out[i + 1] = out[i + 2] = 0.0f;
        out[i + 3] = level[p[i / 4]];
      }
      break;
    }
    case DXGI_FORMAT_R32G32B32A32_FLOAT: std::memcpy(out, p, n * sizeof(float)); break;
    default: std::fill(out, out + n, 0.0f); break;
  }
  if (alphaMode == D2D1_ALPHA_MODE_IGNORE)
    for (size_t i = 3; i < n; i += 4) out[i] = 1.0f;
}

void Bitmap::ReadAlphaRow(UINT32 x, UINT32 y, UINT32 count, float* out) const {
  const bool bytes = format_ == DXGI_FORMAT_B8G8R8A8_UNORM || format_ == DXGI_FORMAT_R8G8B8A8_UNORM;
  if (ZeroRow(y) || alphaMode_ == D2D1_ALPHA_MODE_IGNORE || !bytes) {
    for (UINT32 i = 0; i < count; ++i) out[i] = ReadPixel(x + i, y).a;
    return;
  }
  const float* level = ByteLevels();
  const BYTE* p = Row(y) + size_t(x) * 4 + 3;
  for (UINT32 i = 0; i < count; ++i, p += 4) out[i] = level[*p];
}

void Bitmap::Read(Surface& out) const {
  D2D1_RECT_L r = Intersect(out.rect, Bounds());
  if (IsEmpty(r)) return;
  ForEachRow(r.top, r.bottom, true,
             [&](LONG y) { ReadRow(UINT32(r.left), UINT32(y), UINT32(r.right - r.left), out.At(r.left, y)); });
}

bool Bitmap::SharesPixels() const {
  // The reference a mapping of this bitmap holds is not another bitmap's.
  return store_.use_count() - (mapped_ && mappedStore_ == store_ ? 1 : 0) > 1;
}

HRESULT Bitmap::PrepareWrite(bool keepPixels) {
  if (!SharesPixels()) return S_OK;
  std::shared_ptr<PixelStore> own = MakeStore(store_->bytes.size(), height_);
  if (!own) return E_OUTOFMEMORY;
  if (keepPixels) {
    // The held rows come along; the zero ones stay zero rows.
    const std::shared_ptr<PixelStore> shared = store_;
    ForEachRow(0, LONG(height_), uint64_t(pitch_) * height_ > kParallelBytes, [&](LONG y) {
      if (shared->zeroRows[y].load(std::memory_order_acquire) != 0) return;
      std::memcpy(own->bytes.data() + size_t(y) * pitch_, shared->bytes.data() + size_t(y) * pitch_, pitch_);
      own->zeroRows[y].store(0, std::memory_order_relaxed);
    });
  }
  store_ = std::move(own);
  return S_OK;
}

void Bitmap::EncodePixel(const Pixel& in, BYTE* p) const {
  Pixel v = in;
  if (alphaMode_ == D2D1_ALPHA_MODE_IGNORE) v.a = 1.0f;
  switch (format_) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      p[0] = Quantise8(v.b);
      p[1] = Quantise8(v.g);
      p[2] = Quantise8(v.r);
      p[3] = Quantise8(v.a);
      break;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      p[0] = Quantise8(v.r);
      p[1] = Quantise8(v.g);
      p[2] = Quantise8(v.b);
      p[3] = Quantise8(v.a);
      break;
    case DXGI_FORMAT_R16G16B16A16_UNORM: {
      uint16_t q[4] = {Quantise16(v.r), Quantise16(v.g), Quantise16(v.b), Quantise16(v.a)};
      std::memcpy(p, q, 8);
      break;
    }
    case DXGI_FORMAT_A8_UNORM:
      p[0] = Quantise8(v.a);
      break;
    case DXGI_FORMAT_R32G32B32A32_FLOAT: {
      float q[4] = {v.r, v.g, v.b, v.a};
      std::memcpy(p, q, 16);
      break;
    }
    default: break;
  }
}

void Bitmap::WritePixel(UINT32 x, UINT32 y, const Pixel& in) {
  if (FAILED(PrepareWrite(true))) return;
  EncodePixel(in, WritableRow(y, false) + size_t(x) * BytesPerPixel(format_));
}

void Bitmap::WriteRow(UINT32 x, UINT32 y, UINT32 count, const float* in) {
  if (FAILED(PrepareWrite(true))) return;
  BYTE* p = WritableRow(y, x == 0 && count == width_) + size_t(x) * BytesPerPixel(format_);
  if (!EncodeRow(format_, alphaMode_, in, count, p))
    for (UINT32 i = 0; i < count; ++i, in += 4) WritePixel(x + i, y, Pixel{in[0], in[1], in[2], in[3]});
}

bool Bitmap::EncodeRow(DXGI_FORMAT format, D2D1_ALPHA_MODE alphaMode, const float* in, UINT32 count, BYTE* p) {
  const bool opaque = alphaMode == D2D1_ALPHA_MODE_IGNORE;
  switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM: {
      const int red = format == DXGI_FORMAT_B8G8R8A8_UNORM ? 2 : 0, blue = 2 - red;
      UINT32 i = 0;
      for (; i + 4 <= count; i += 4, p += 16, in += 16) WriteFourPixels8(in, p, red == 2, opaque);
      for (; i < count; ++i, p += 4, in += 4) {
        p[red] = Quantise8(in[0]);
        p[1] = Quantise8(in[1]);
        p[blue] = Quantise8(in[2]);
        p[3] = Quantise8(opaque ? 1.0f : in[3]);
      }
      return true;
    }
    case DXGI_FORMAT_R16G16B16A16_UNORM: {
      const UINT32 done = ActiveIsa() == Isa::Avx2 ? WriteRow16Avx2(in, reinterpret_cast<uint16_t*>(p), count, opaque) : 0;
      uint16_t* q = reinterpret_cast<uint16_t*>(p) + size_t(done) * 4;
      in += size_t(done) * 4;
      for (UINT32 i = done; i < count; ++i, q += 4, in += 4) {
        q[0] = Quantise16(in[0]);
        q[1] = Quantise16(in[1]);
        q[2] = Quantise16(in[2]);
        q[3] = Quantise16(opaque ? 1.0f : in[3]);
      }
      return true;
    }
    case DXGI_FORMAT_A8_UNORM:
      for (UINT32 i = 0; i < count; ++i, in += 4) p[i] = Quantise8(opaque ? 1.0f : in[3]);
      return true;
    default: return false;
  }
}

void Bitmap::Fill(const Pixel& p) {
  if (FAILED(PrepareWrite(false))) return;
  BYTE pixel[16] = {};
  EncodePixel(p, pixel);
  const UINT32 bpp = BytesPerPixel(format_);
  if (std::all_of(pixel, pixel + bpp, [](BYTE b) { return b == 0; })) {
    // Transparent black (or +0 floats): every row a zero row, nothing written.
    SetAllRowsZero();
    return;
  }
  BYTE* first = WritableRow(0, true);
  for (UINT32 x = 0; x < width_; ++x) std::memcpy(first + size_t(x) * bpp, pixel, bpp);
  ForEachRow(1, LONG(height_), uint64_t(pitch_) * height_ > kParallelBytes,
             [&](LONG y) { std::memcpy(WritableRow(UINT32(y), true), first, pitch_); });
}

}  // namespace d2d
