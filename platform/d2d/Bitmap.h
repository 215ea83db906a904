// ID2D1Bitmap1 in memory: formats B8G8R8A8_UNORM, R16G16B16A16_UNORM, A8_UNORM and
// R32G32B32A32_FLOAT (and R8G8B8A8_UNORM, which the bridge also creates), premultiplied or with alpha ignored, options NONE, TARGET or
// CPU_READ | CANNOT_DRAW; copies between bitmaps and from memory, and Map for CPU reads.
#pragma once

#include "platform/d2d/ComBase.h"
#include "platform/d2d/Surface.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace d2d {

// The pixel bytes of the bitmap freed last, when they are 8 to 256 MB, are kept for the next bitmap
// of exactly that many (a picture uploaded again for the next run of a filter), so that it is
// not paid for again in fresh pages; they need no clearing, since a new bitmap reads as zero until
// its rows are written. At most one such block is kept, and a large bitmap of any other size
// frees it before allocating. The size of the block kept now (0 when none), and its release:
size_t KeptPixelBytes();
void ReleaseKeptPixelBytes();
// While a device context draws (BeginDraw to EndDraw; the calls nest over contexts), up to four
// such blocks of at most 512 MB in all are kept, the oldest going first, and a bitmap of another
// size frees none of them: a drawing that makes and frees bitmaps of a few sizes layer after layer
// then takes its bytes from the ones it freed. When the last drawing ends, the block freed last is
// kept alone again.
void BeginKeepingPixelBytes();
void EndKeepingPixelBytes();

// v / 255.0f for every byte value v: the floats the 8-bit formats' bytes read as.
const float* ByteLevels();


class Bitmap final : public ID2D1Bitmap1 {
  D2D_LAYER_REFCOUNT
 public:
  static const GUID& LayerIid() { return IID_LayerBitmap; }

  // Checks the format, alpha mode and options and allocates pixels that read as zero bytes;
  // copies srcData with its pitch when given.
  static HRESULT Create(ID2D1Factory* factory, D2D1_SIZE_U size, const void* srcData, UINT32 pitch,
                        const D2D1_BITMAP_PROPERTIES1& properties, ComPtr<Bitmap>& out);
  static UINT32 BytesPerPixel(DXGI_FORMAT format);

  // HRESULT STDMETHODCALLTYPE QueryInterface and the ID2D1Bitmap1 methods.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  void STDMETHODCALLTYPE GetFactory(ID2D1Factory** factory) const override;
  D2D1_SIZE_F* STDMETHODCALLTYPE GetSize(D2D1_SIZE_F* size) const override;
  D2D1_SIZE_U* STDMETHODCALLTYPE GetPixelSize(D2D1_SIZE_U* size) const override;
  D2D1_PIXEL_FORMAT* STDMETHODCALLTYPE GetPixelFormat(D2D1_PIXEL_FORMAT* format) const override;
  void STDMETHODCALLTYPE GetDpi(FLOAT* dpiX, FLOAT* dpiY) const override;
  HRESULT STDMETHODCALLTYPE CopyFromBitmap(const D2D1_POINT_2U* destPoint, ID2D1Bitmap* bitmap,
                                           const D2D1_RECT_U* srcRect) override;
  HRESULT STDMETHODCALLTYPE CopyFromRenderTarget(const D2D1_POINT_2U* destPoint, ID2D1RenderTarget* renderTarget,
                                                 const D2D1_RECT_U* srcRect) override;
  // Copies into rows no other call writes may run on several threads at once while the bitmap
  // holds its pixels alone (after any write to it since it last shared them).
  HRESULT STDMETHODCALLTYPE CopyFromMemory(const D2D1_RECT_U* dstRect, const void* srcData, UINT32 pitch) override;
  void STDMETHODCALLTYPE GetColorContext(ID2D1ColorContext** colorContext) const override;
  D2D1_BITMAP_OPTIONS STDMETHODCALLTYPE GetOptions() const override { return options_; }
  HRESULT STDMETHODCALLTYPE GetSurface(IDXGISurface** dxgiSurface) const override;
  HRESULT STDMETHODCALLTYPE Map(D2D1_MAP_OPTIONS options, D2D1_MAPPED_RECT* mappedRect) override;
  HRESULT STDMETHODCALLTYPE Unmap() override;

  // Layer side.
  UINT32 Width() const { return width_; }
  UINT32 Height() const { return height_; }
  DXGI_FORMAT Format() const { return format_; }
  D2D1_ALPHA_MODE AlphaMode() const { return alphaMode_; }
  bool CanDraw() const { return !(options_ & D2D1_BITMAP_OPTIONS_CANNOT_DRAW); }
  bool IsTarget() const { return (options_ & D2D1_BITMAP_OPTIONS_TARGET) != 0; }
  D2D1_RECT_L Bounds() const { return D2D1_RECT_L{0, 0, LONG(width_), LONG(height_)}; }
  // Float premultiplied pixels of a rectangle (transparent outside the bitmap).
  void Read(Surface& out) const;
  // The pixel at (x, y) as float premultiplied RGBA.
  Pixel ReadPixel(UINT32 x, UINT32 y) const;
  // Makes the pixels this bitmap's own before they change: a whole-bitmap CopyFromBitmap lets
  // two bitmaps share one store until either is written (copy on write). keepPixels false when
  // every pixel is about to be overwritten. E_OUTOFMEMORY leaves the pixels shared and unchanged.
  // The writers below call it themselves (and write nothing when it fails); a caller that writes
  // from several threads at once calls it first, on one thread, and writes each row from one
  // thread only.
  HRESULT PrepareWrite(bool keepPixels);
  // Writes a float premultiplied pixel, quantised once with rounding to nearest and a clamp.
  void WritePixel(UINT32 x, UINT32 y, const Pixel& p);
  // ReadPixel and WritePixel over count pixels of row y from x, 4 floats (R, G, B, A) each.
  void ReadRow(UINT32 x, UINT32 y, UINT32 count, float* out) const;
  // The alphas ReadRow reads there, one float each.
  void ReadAlphaRow(UINT32 x, UINT32 y, UINT32 count, float* out) const;
  void WriteRow(UINT32 x, UINT32 y, UINT32 count, const float* in);
  // Row y's bytes to be written in the bitmap's format, its zero bytes stored first unless whole
  // (every byte of it is about to be written). As for WriteRow, the caller has called
  // PrepareWrite, and writes each row from one thread at a time.
  BYTE* WritableRowBytes(UINT32 y, bool whole) { return WritableRow(y, whole); }
  // The bytes WriteRow stores for count pixels of 4 floats in a bitmap of the format and alpha
  // mode, written to out; false (nothing written) for the format it stores pixel by pixel
  // (R32G32B32A32_FLOAT).
  static bool EncodeRow(DXGI_FORMAT format, D2D1_ALPHA_MODE alphaMode, const float* in, UINT32 count, BYTE* out);
  // The floats ReadRow reads from count pixels of bytes p held in a bitmap of the format and alpha
  // mode (DXGI_FORMAT_UNKNOWN: zero bytes, read as 0), 4 floats (R, G, B, A) each, written to out.
  static void DecodeRow(DXGI_FORMAT format, D2D1_ALPHA_MODE alphaMode, const BYTE* p, UINT32 count, float* out);
  // Every pixel set to p, quantised as WritePixel does.
  void Fill(const Pixel& p);
  UINT32 Pitch() const { return pitch_; }
  // True while another bitmap holds the same pixel store.
  bool SharesPixels() const;
  // True while row y holds no bytes (it reads as zero bytes, every pixel alike).
  bool RowIsZero(UINT32 y) const { return ZeroRow(y); }
  // Row y's bytes in the bitmap's format (Pitch() of them), or null while it holds none.
  const BYTE* HeldRowBytes(UINT32 y) const { return ZeroRow(y) ? nullptr : Row(y); }

 private:
  // The pixels: bytes, and for each row whether its bytes are held. A row not written since the
  // bitmap was made, or since it was filled with zero bytes, reads as zero bytes without holding
  // them; they are stored when something needs them (a Map, a write to part of the row), so a
  // bitmap that is then overwritten is never cleared first.
  struct PixelStore {
    // Keeps large bytes as the spare (see KeptPixelBytes).
    ~PixelStore();
    std::vector<BYTE, UnsetAllocator<BYTE>> bytes;
    std::unique_ptr<std::atomic<uint8_t>[]> zeroRows;  // 1 while the row's zero bytes are not held
    std::mutex storing;                                // Map's storing of zero rows
  };
  Bitmap() = default;
  BYTE* Row(UINT32 y) { return store_->bytes.data() + size_t(y) * pitch_; }
  const BYTE* Row(UINT32 y) const { return store_->bytes.data() + size_t(y) * pitch_; }
  bool ZeroRow(UINT32 y) const { return store_->zeroRows[y].load(std::memory_order_acquire) != 0; }
  // Row y about to be written (all of it when whole): its zero bytes stored first if needed.
  BYTE* WritableRow(UINT32 y, bool whole);
  void SetAllRowsZero();
  // The bytes of p as WritePixel stores them.
  void EncodePixel(const Pixel& p, BYTE* out) const;
  static std::shared_ptr<PixelStore> MakeStore(size_t bytes, UINT32 rows);
  ComPtr<ID2D1Factory> factory_;
  UINT32 width_ = 0, height_ = 0, pitch_ = 0;
  DXGI_FORMAT format_ = DXGI_FORMAT_UNKNOWN;
  D2D1_ALPHA_MODE alphaMode_ = D2D1_ALPHA_MODE_PREMULTIPLIED;
  D2D1_BITMAP_OPTIONS options_ = D2D1_BITMAP_OPTIONS_NONE;
  float dpiX_ = 96, dpiY_ = 96;
  std::shared_ptr<PixelStore> store_;  // shared after a whole copy
  bool mapped_ = false;
  // The store a mapping points into, kept until Unmap even when the bitmap gets one of its own.
  std::shared_ptr<PixelStore> mappedStore_;
};

}  // namespace d2d
