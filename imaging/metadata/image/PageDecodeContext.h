// One page decode through a decoder plug-in and the conversion of what it returns.
//
// The decoder answers a packed DIB in global memory or an enhanced metafile. The context turns that
// into the library's bitmap: a metafile is played into a 24-bit bitmap, premultiplied alpha is
// undone, RAW pages and pages with develop settings run through the develop pipeline, 64-bit
// results drop to 24 bits unless the request is plain, oversized results are resized, colours are
// reduced to a palette when fewer bits are asked for, and a gamma other than 1.0 is applied. The
// result lands in the deep slot (16 bits per channel) or the standard slot (up to 8 bits per
// channel, with a GDI palette for palette bitmaps).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "core/DIBPtr.h"
#include "core/PixelFormat.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "plugins/PlugInRecords.h"

class ID_PlugIn;

// Request flags.
constexpr uint32_t kDecodeRequestTopDown = 1;          // a played metafile is a top-down bitmap
constexpr uint32_t kDecodeRequestReduceColors = 2;     // reduce to a palette
constexpr uint32_t kDecodeRequestRenderMetafile = 4;   // play a returned metafile into a bitmap
constexpr uint32_t kDecodeRequestNearestResize = 8;    // resize by copying the nearest pixels
constexpr uint32_t kDecodeRequestOversample = 16;      // play a metafile at a multiple of the target
constexpr uint32_t kDecodeRequestUnpremultiply = 32;   // undo premultiplied alpha

// The fields of a page decode request up to its RAW record (128 bytes).
struct PageDecodeRequestHead {
    int32_t page = 0;                     // 0
    int32_t targetWidth = 0;              // 4
    int32_t targetHeight = 0;             // 8
    int32_t preferredWidth = 0;           // 12: used instead of the target when both sides are > 0
    int32_t preferredHeight = 0;          // 16
    uint8_t reserved20[8] = {};           // 20
    int32_t bitsPerPixel = 24;            // 28
    int32_t colorMode = 1;                // 32: quantiser method of the colour reduction
    uint32_t reserved36 = 0;              // 36
    double gamma = 1.0;                   // 40
    uint32_t flags = kDecodeRequestOversample;  // 48
    int32_t rawMode = 1;                  // 52
    int32_t secondMode = 0;               // 56
    uint32_t reserved60 = 0;              // 60
    ProgressCallback progress = nullptr;  // 64
    void* progressContext = nullptr;      // 72
    int32_t plain = 0;                    // 80
    uint32_t reserved84 = 0;              // 84
    const wchar_t* developSettings = nullptr;  // 88: not owned
    int32_t developSettingsLength = 0;    // 96
    int32_t keepRawInfo = 0;              // 100
    wchar_t* rawInfoText = nullptr;       // 104: owned; the decoder's RAW information text
    float returnedValues[4] = {};         // 112: returned by the decoder
};
static_assert(sizeof(PageDecodeRequestHead) == 128 && offsetof(PageDecodeRequestHead, preferredHeight) == 16 &&
              offsetof(PageDecodeRequestHead, bitsPerPixel) == 28 && offsetof(PageDecodeRequestHead, gamma) == 40 &&
              offsetof(PageDecodeRequestHead, flags) == 48 && offsetof(PageDecodeRequestHead, secondMode) == 56 &&
              offsetof(PageDecodeRequestHead, progress) == 64 && offsetof(PageDecodeRequestHead, plain) == 80 &&
              offsetof(PageDecodeRequestHead, developSettings) == 88 &&
              offsetof(PageDecodeRequestHead, keepRawInfo) == 100 &&
              offsetof(PageDecodeRequestHead, rawInfoText) == 104 &&
              offsetof(PageDecodeRequestHead, returnedValues) == 112);

// A page decode request: the head, the RAW record of the decode and the tail words.
struct PageDecodeRequest : PageDecodeRequestHead {
    PageDecodeRequest() = default;
    PageDecodeRequest(const PageDecodeRequest& other);
    PageDecodeRequest& operator=(const PageDecodeRequest& other);
    ~PageDecodeRequest();

    // Replaces the RAW information text by a copy of the first length characters (null: none).
    void SetRawInfoText(const wchar_t* text, size_t length);

    RAWImageInfo rawImageInfo;            // 128
    int32_t rawPlugIn = 0;                // the decoder is a RAW plug-in
    int32_t tailWords[3] = {};            // passed through: in-record flag 8, and two resize skips
};

class PageDecodeContext {
public:
    PageDecodeContext(ID_PlugIn* decoder, void* handle);
    ~PageDecodeContext();
    PageDecodeContext(const PageDecodeContext&) = delete;
    PageDecodeContext& operator=(const PageDecodeContext&) = delete;

    // Decodes the request's page: 0 done (with or without a bitmap), -11 when the decoder answered
    // -11, -1 for any other decoder failure or an empty answer, or the result of a failed page
    // information read while a metafile is played. requested is the caller's box.
    int32_t Decode(const PageDecodeRequest& request, SIZE requested);
    // Stops a running decode and lets go of the bitmaps, palette and metafiles. Returns 0.
    int32_t Reset();

    const PageDecodeRequest& GetRequest() const { return m_request; }
    uint32_t GetOutputFlags() const { return m_outputFlags; }
    const RECT& GetDisplayRect() const { return m_display; }
    bool IsDeep() const { return m_deep != 0; }
    const CDIBPtr& GetStandardDIB() const { return m_standard; }
    const CDIBPtr& GetDeepDIB() const { return m_deepDIB; }
    // Hands the palette and the metafile over: the context forgets them; owned tells whether the
    // receiver must delete it.
    HPALETTE TakePalette(bool* owned);
    HENHMETAFILE TakeMetafile(bool* owned);
    void ReleaseBitmaps();

private:
    // Plays the metafile into a packed 24-bit DIB at the request's size: 0 with the block (which
    // may hold no bits when GDI refuses the section), -1 when the block's size is beyond reach, or
    // the page information's failure.
    int32_t PlayMetafile(HGLOBAL* block);
    // The decoded bitmap through the steps after the decode; empty when a step failed. isSection
    // tells that the result is already the DIB section the standard slot takes.
    CDIBPtr Convert(CDIBPtr bitmap, SIZE requested, bool* isSection);
    void Store(const CDIBPtr& bitmap, bool isSection);

    ID_PlugIn* m_decoder;
    void* m_handle;
    PageDecodeRequest m_request;
    uint32_t m_outputFlags = 0;
    int32_t m_running = 0;
    RECT m_display{};
    CDIBPtr m_standard;
    CDIBPtr m_deepDIB;
    int32_t m_deep = 0;
    HENHMETAFILE m_metafile = nullptr;
    bool m_metafileOwned = false;
    HPALETTE m_palette = nullptr;
    bool m_paletteOwned = false;
    HENHMETAFILE m_secondMetafile = nullptr;
};

// Copies from the decoder's RAW information block into the request, by the block's flags: the RAW
// information text (flag 1, when not empty), the four returned values (flag 2), and from the
// decoder's RAWImageInfo (when the block points to one) the image information (flag 4; with
// flag 0x80 the channel gains, with flag 0x100 the 64-bit caller words and their value), the
// camera information (flag 8), the orientation (flag 0x10), the four caller values (flag 0x20)
// and the render parameters (flag 0x40, through their assignment).
void CopyRawInfoBlock(const IDP_RawInfoBlockS& block, PageDecodeRequest& request);
// Copies the camera information of a RAW record: the caller value and block before the texts, and
// the camera make, camera model and third text.
void CopyRawCameraInformation(const RAWImageInfo& from, RAWImageInfo& to);

// The block size of a played metafile: 44 + height x ((width + 1) x 3 with the two low bits
// cleared), in 64 bits; -1 when it is beyond 2 GiB or a side is negative.
int64_t MetafileBlockSize(int32_t width, int32_t height);
// The oversampling factor of a played metafile for a target: 4 below 4000 on the larger side, 2
// below 8000, else 1.
int32_t MetafileFactor(int32_t targetWidth, int32_t targetHeight);
