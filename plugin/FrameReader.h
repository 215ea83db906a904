// Frame grabbing with the Media Foundation Source Reader: CFrameReader opens a file, asks for 32-bit
// RGB output of its first video stream, reports the frame format and grabs still frames into a
// frame record.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include "platform/mf/IsoVideoTrack.h"
#include "platform/mf/Rgb32Converter.h"

constexpr int kFrameBufferCount = 4;
constexpr LONGLONG kLongMediaDuration = 600000000;   // 60 s in 100-ns units
constexpr LONGLONG kLongMediaSeekStep = 120000000;   // 12 s
constexpr LONGLONG kEarliestKeptSampleTime = -10000000;  // one second before time 0
constexpr int kSeekStepDivisions = 4;                // a step of a fifth of the duration
// A later page reads at most this many samples after its seek to reach its own moment (10 s of
// key-frame interval at 30 frames a second); then it keeps the last one read.
constexpr int kMostSamplesReadForAPage = 300;

// One frame as the Source Reader delivered it: its contiguous buffer, the buffer's own row pitch (0
// when it states none) and, for a YUV type, the converter configured for it (not configured: the
// buffer holds RGB32 rows).
struct DeliveredFrame {
    Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer;
    size_t pitch = 0;
    CRgb32Converter converter;
};

// What one open or grab learnt about a video: filled by GrabFrame and by the decoder's open.
struct FrameRecord {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rotation = 0;       // degrees from MF_MT_VIDEO_ROTATION
    RECT displayRect{};          // {0, 0, shown width, shown height}
    uint32_t seekable = 0;       // 1 when the source can seek (and not only slowly)
    // Frames as 32-bit B,G,R,X rows from the top without padding; the decoder uses the first.
    std::vector<uint8_t> frames[kFrameBufferCount];
    // Set before a grab by the page decode, which builds its page straight from the sample: the
    // first frame is then kept in `delivered` as the reader gave it, and frames[0] stays empty.
    bool keepFirstFrame = false;
    DeliveredFrame delivered;
};

// The shown size of a frame: the width or height stretched by a pixel aspect ratio other than 1:1.
// False, with both sides left alone, when the stretched side does not fit a 32-bit signed value.
bool ApplyPixelAspectRatio(LONG* width, LONG* height, UINT32 numerator, UINT32 denominator);
// The display rectangle of a video media type: an aperture (pan-scan when enabled, else the minimum
// display aperture, else the geometric aperture, else the whole frame) corrected for the pixel
// aspect ratio. A failing blob read other than absence gives the HRESULT.
HRESULT DisplayRectOfType(IMFMediaType* type, RECT* rect);
// Exchanges width and height of a rectangle {0, 0, w, h} for a rotation of 90 or 270 degrees.
void RotateDisplayRect(RECT* rect, uint32_t rotation);
// Rotation of 90 or 270 degrees (any multiple of 360 apart).
bool IsQuarterTurn(uint32_t rotation);

// How CFrameReader::Open makes its reader for a path: MFCreateSourceReaderFromURL, unless a test has
// put a maker of its own in (null puts the real one back).
using SourceReaderMaker = HRESULT(WINAPI*)(LPCWSTR path, IMFAttributes* attributes, IMFSourceReader** reader);
void SetSourceReaderMakerForTesting(SourceReaderMaker maker);

class CFrameReader {
public:
    CFrameReader() = default;
    CFrameReader(const CFrameReader&) = delete;
    CFrameReader& operator=(const CFrameReader&) = delete;

    // Opens the reader on a file with 32-bit RGB output of the first video stream: 0 or -1.
    int Open(const wchar_t* path);
    // Makes RGB32 the stream's current type; when the reader refuses it, an uncompressed native type
    // that the frame grabber converts itself. Selects the stream (and only it).
    HRESULT SetRGB32Output(DWORD stream);

    // Format queries on the current type: 0, or -1 without a current type.
    int GetWidth(uint32_t* width) const;
    int GetHeight(uint32_t* height) const;
    int GetRotation(uint32_t* rotation) const;  // 0 when absent
    int GetDisplayRect(RECT* rect) const;
    int CanSeek(uint32_t* seekable) const;
    HRESULT GetDuration(LONGLONG* duration) const;
    static LONGLONG GetSeekStep(LONGLONG duration, int n);
    // The position a page's frame is taken from: page 0 one seek step in; further pages spread
    // evenly over the rest of the media, so that no two pages show the same moment.
    static LONGLONG GetPagePosition(LONGLONG duration, int page, int pageCount);

    // Grabs `count` frames (at most kFrameBufferCount) into the record's frame buffers, the first at
    // firstPosition (a page position, 0 meaning one seek step in) and each further one a seek step
    // later. For a page position the samples stamped earlier than the position less half a frame
    // are passed over, reading at most kMostSamplesReadForAPage samples. 0 when the last requested
    // frame was filled, -1 otherwise, or the HRESULT of a failed seek.
    HRESULT GrabFrames(FrameRecord* record, int count, LONGLONG firstPosition = 0);

    IMFSourceReader* Reader() const { return m_reader.Get(); }
    IMFMediaType* CurrentType() const { return m_currentType.Get(); }
    // True when the reader delivers a YUV type that is converted here.
    bool ConvertsFrames() const { return m_converter.IsConfigured(); }

private:
    HRESULT TakeCurrentType();
    void AddContainerFacts();
    HRESULT TakeNewFormat(FrameRecord* record);
    // Half the frame interval of the current type in 100-ns units; 0 without a frame rate.
    LONGLONG HalfFrameInterval() const;
    size_t PitchOf(IMFMediaBuffer* buffer) const;
    // The sample as one buffer, its pitch and its bytes, locked (the caller unlocks); false on failure.
    bool LockContiguous(IMFSample* sample, Microsoft::WRL::ComPtr<IMFMediaBuffer>* buffer, size_t* pitch, BYTE** data,
                        DWORD* length) const;
    bool CopyFrame(IMFSample* sample, std::vector<uint8_t>* frame) const;
    bool KeepFrame(IMFSample* sample, DeliveredFrame* frame) const;

    Microsoft::WRL::ComPtr<IMFSourceReader> m_reader;
    Microsoft::WRL::ComPtr<IMFMediaType> m_currentType;
    CRgb32Converter m_converter;
    bool m_hasContainerFacts = false;
    IsoVideoTrackFacts m_containerFacts;
};

// Fills a fresh frame record from an open reader, stopping at the first failure: size, rotation,
// display rectangle, seekability, then the frame of a page. 0, -1 or the HRESULT of a failed seek.
HRESULT GrabPageFrame(CFrameReader& reader, int page, int pageCount, FrameRecord* record);
