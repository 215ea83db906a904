// DecodeMF: the media decoder behind every decoder handle. Made over a copy of the host's open
// request, it decides once whether the file is audio or video, brings media given in memory onto
// disk as a temporary file, learns a video's frame size and rotation, and then answers the image
// information, page information and page decode calls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "plugin/DecodeImg.h"
#include "plugin/FrameReader.h"

constexpr int kLocalPathChars = 260;  // 259 characters and a NUL
constexpr uint32_t kDecoderMediaVideo = 2;
constexpr uint32_t kDecoderMediaAudio = 4;
constexpr int kAudioPageSize = 32;

class DecodeMF : public DecodeImg {
public:
    explicit DecodeMF(const DecoderOpenRequestW& request);
    ~DecodeMF() override;

    // Makes a decoder and runs its first image-information step on a zeroed record; the decoder,
    // or null with the step's result in *result.
    static DecodeMF* Create(const DecoderOpenRequestW& request, int32_t* result);

    int32_t GetImageInfo(DecoderImageInfo* info) override;
    int32_t GetPageInfo(int32_t page, DecoderPageInfo* info) override;
    int32_t PageDecode(int32_t page, DecoderDecodeRequest* request) override;
    // The media metadata list (plugin/MetadataExports.cpp).
    int32_t GetMetadataList(int32_t page, uint32_t kindCount, const GUID* kinds, MD_MetadataList* list) override;
    int32_t ReservedOperation8() override { return kDecoderFailed; }
    int32_t ReservedOperation9() override { return kDecoderFailed; }
    int32_t ReservedOperation10() override { return kDecoderOk; }

    // Turns frame buffer `index` of the frame record into the page bitmap and exports it as a
    // packed 24-bit DIB; 0 or -1.
    // Frame 0 kept as the reader delivered it (the page decode's grab) is converted straight into
    // the page bitmap: the same bitmap as through an RGB32 frame buffer, without that buffer.
    int32_t BuildFrameDIB(int index, HGLOBAL* packedDib);

    const wchar_t* LocalPath() const { return m_localPath; }
    bool HasTemporaryFile() const { return m_temporaryFile != 0; }
    bool IsAudio() const { return m_audio != 0; }
    uint32_t MediaKind() const { return m_mediaKind; }
    uint32_t PageCount() const { return m_pageCount; }
    uint32_t FormatCode() const { return m_formatCode; }
    const FrameRecord* Frame() const { return m_frame.get(); }
    // For tests and the frame grab: replaces the frame record.
    void SetFrame(std::unique_ptr<FrameRecord> frame) { m_frame = std::move(frame); }

private:
    int32_t Open();
    int32_t WriteTemporaryFile(const wchar_t* extension);
    void FillImageInfo(DecoderImageInfo* info) const;
    int32_t BuildFrameDIBFromDelivered(HGLOBAL* packedDib);

    DecoderOpenRequestW m_request;
    uint32_t m_available = 0;
    uint32_t m_temporaryFile = 0;
    uint32_t m_audio = 0;
    wchar_t m_localPath[kLocalPathChars] = {};
    uint32_t m_formatCode = 0;
    uint32_t m_mediaKind = 0;
    uint32_t m_opened = 0;
    uint32_t m_pageCount = 0;
    std::unique_ptr<FrameRecord> m_frame;
};

// Deletes a temporary media file, waiting up to a few seconds while a media source still has it
// open; false when it could not be deleted.
bool DeleteTemporaryMediaFile(const wchar_t* path);

// The audio page: the file's shell icon drawn at 32 by 32 on black, as a packed 24-bit DIB in
// fixed global memory, or null.
HGLOBAL MakeAudioPage(const wchar_t* path);

// Copies a frame of 32-bit B,G,R,X rows from the top into 24-bit bottom-up rows: source row y goes
// to the memory row height - 1 - y that rowAt(memoryRow) points to.
template <class RowAt>
void CopyFrameToBottomUpRows(const uint8_t* frame, uint32_t width, uint32_t height, RowAt rowAt)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* source = frame + static_cast<size_t>(y) * width * 4;
        uint8_t* target = rowAt(height - 1 - y);
        for (uint32_t x = 0; x < width; ++x) {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
            target += 3;
            source += 4;
        }
    }
}
