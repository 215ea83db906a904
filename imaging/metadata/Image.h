// Images opened through the host's decoder plug-ins, as the still-image export uses them.
//
// Opening and decoding go through decoder plug-ins, and this module registers none (its plug-in
// manager scans for image encoders only), so nothing can be opened yet: every open fails with -6,
// a decode fails, and an image has no pages, bitmaps or metadata. A save that needs a decoded
// source image therefore ends on its failure path.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/DIBPtr.h"
#include "core/MetadataList.h"
#include "core/PixelFormat.h"

class RAWImageInfo;

// The input of an image: one file.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    // The source's file path.
    virtual const wchar_t* GetFileName(int32_t which) = 0;
};

class FileImageSource : public ImageSource {
public:
    explicit FileImageSource(const wchar_t* path) : m_path(path != nullptr ? path : L"") {}
    const wchar_t* GetFileName(int32_t) override { return m_path.c_str(); }

private:
    std::wstring m_path;
};

class Image {
public:
    // Result of an open when no decoder plug-in takes the file.
    static constexpr int32_t kNoDecoder = -6;

    Image(const wchar_t* path, uint32_t flags);
    explicit Image(std::shared_ptr<ImageSource> source);
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    const std::shared_ptr<ImageSource>& GetSource() const { return m_source; }
    int32_t GetLastResult() const { return m_lastResult; }

    // The four-character format code; 1 while it is undetermined.
    uint32_t GetFormatCode();
    bool IsDeepFormat();
    bool IsLumoFormat();
    int32_t GetPageCount();
    // 0, or the open result when the image cannot be opened (also kept as the last result).
    int32_t CountPages();
    // 0, or -9 when the page cannot be selected.
    int32_t SelectPage(int32_t page);
    int32_t GetPageWidth(int32_t page);
    int32_t GetPageHeight(int32_t page);
    bool IsHighBitDepth(int32_t page);
    // Index -1 is the current page: its rendered bitmap when there is one, else the decoded one.
    CDIBPtr GetPageDIB(int32_t page);
    CDIBPtr GetRenderedPageDIB(int32_t page);
    CDIBPtr GetDecodedPageDIB(int32_t page);
    // A new metadata list (the caller releases it), or null.
    MD_MetadataList* GetPageMetadata(int32_t page, int32_t count, const GUID* kinds);
    // The page's EXIF entries derived from its XMP, or null.
    MetadataTagEntry* ReadPageXmpMetadata(int32_t page);
    // The RAW image information attached to the image, or null.
    RAWImageInfo* GetAttachedRecord();
    // The stored wide text, or null.
    const wchar_t* GetStoredText() const { return m_storedText.empty() ? nullptr : m_storedText.c_str(); }
    void SetStoredText(const wchar_t* text, size_t length) { m_storedText.assign(text, length); }
    // Frees the page records (handing them to the page callback first when asked).
    void ClearPages(int32_t handToCallback);

    // Called by DecodeImagePage.
    void SetLastResult(int32_t result) { m_lastResult = result; }

private:
    std::shared_ptr<ImageSource> m_source;
    uint32_t m_flags = 0;
    int32_t m_lastResult = 0;
    std::wstring m_storedText;
};

// The options of one page decode (byte offsets as the decoder reads them; 100 bytes).
struct DecodeImageOptions {
    uint64_t reserved0 = 0;          // 0
    uint32_t bitsPerPixel = 24;      // 8: 24 or 64
    uint32_t one12 = 1;              // 12
    double scale = 1.0;              // 16
    uint64_t reserved24 = 0;         // 24
    uint64_t reserved32 = 0;         // 32
    uint32_t one40 = 1;              // 40
    uint32_t deepSource = 0;         // 44
    uint32_t zero48 = 0;             // 48
    uint32_t one52 = 1;              // 52
    uint32_t decodeMode = 2;         // 56
    uint32_t one60 = 1;              // 60
    ProgressCallback progress = nullptr;  // 64
    void* progressContext = nullptr;      // 72
    uint32_t highBitDepth = 0;       // 80
    uint32_t rawParameters = 0;      // 84
    uint8_t reserved88[12] = {};     // 88 .. 99
};
static_assert(offsetof(DecodeImageOptions, bitsPerPixel) == 8 && offsetof(DecodeImageOptions, scale) == 16 &&
              offsetof(DecodeImageOptions, deepSource) == 44 && offsetof(DecodeImageOptions, decodeMode) == 56 &&
              offsetof(DecodeImageOptions, progress) == 64 && offsetof(DecodeImageOptions, highBitDepth) == 80 &&
              offsetof(DecodeImageOptions, rawParameters) == 84 && offsetof(DecodeImageOptions, reserved88) == 88);

// Decodes the selected page; nonzero on success, after which the page's bitmaps are available.
int32_t DecodeImagePage(Image& image, const DecodeImageOptions& options);
// Keeps a copy of the text in the image (and takes the cropped-and-rotated size from it).
void WriteCroppedRotatedSizeXml(Image& image, const wchar_t* text, size_t length);
