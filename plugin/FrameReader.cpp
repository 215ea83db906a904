/*
 * Opens a media file with a Media Foundation source reader, sets its first video stream to RGB32
 * or to a YUV type converted here, and takes still frames from it. GrabPageFrame fills a
 * FrameRecord with size, rotation, shown rectangle and seekability, works out a position and hands
 * over to GrabFrames, which seeks, reads samples and copies or keeps the chosen one. The reader's
 * methods share m_currentType and m_converter, which TakeCurrentType refreshes after Open and
 * after a format change in mid-stream. Open must succeed first, because the getters answer from
 * m_currentType. A configured converter marks YUV frames, an unconfigured one RGB32.
 */
#include "plugin/FrameReader.h"

#include <mfapi.h>
#include <mferror.h>

#include <cstring>

#include "platform/mf/IsoVideoTrack.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kFirstVideoStream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
constexpr DWORD kCurrentTypeIndex = static_cast<DWORD>(MF_SOURCE_READER_CURRENT_TYPE_INDEX);

// MFVideoArea as stored in the aperture blobs: 16.16 offsets and a size.
HRESULT ReadArea(IMFMediaType* type, const GUID& key, MFVideoArea* area)
{
    UINT32 size = 0;
    HRESULT hr = type->GetBlob(key, reinterpret_cast<UINT8*>(area), sizeof(*area), &size);
    // A blob of another size holds no area.
    if (SUCCEEDED(hr) && size != sizeof(*area))
        hr = MF_E_INVALIDTYPE;
    return hr;
}

// Only a missing attribute lets DisplayRectOfType try the next aperture. Any other failure, such
// as a blob of the wrong size, ends its search with that error.
bool IsAbsent(HRESULT hr) { return hr == MF_E_ATTRIBUTENOTFOUND; }

// The attribute packs the width into the high 32 bits and the height into the low ones: 1920 by
// 1080 is 0x0000078000000438. A type without it gives an empty rectangle.
void FrameSizeRect(IMFMediaType* type, RECT* rect)
{
    UINT64 size = 0;
    type->GetUINT64(MF_MT_FRAME_SIZE, &size);
    *rect = RECT{0, 0, static_cast<LONG>(size >> 32), static_cast<LONG>(static_cast<UINT32>(size))};
}

// A missing ratio counts as square pixels. A stored ratio with a zero term is passed on as it is,
// and ApplyPixelAspectRatio then leaves the size alone.
void PixelAspectRatioOf(IMFMediaType* type, UINT32* numerator, UINT32* denominator)
{
    UINT64 ratio = 0;
    if (FAILED(type->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &ratio))) {
        *numerator = 1;
        *denominator = 1;
        return;
    }
    *numerator = static_cast<UINT32>(ratio >> 32);
    *denominator = static_cast<UINT32>(ratio);
}

// Null selects MFCreateSourceReaderFromURL. Open looks at this on each call, so a change affects
// later opens and not a reader that already exists.
SourceReaderMaker g_sourceReaderMaker = nullptr;

}  // namespace

void SetSourceReaderMakerForTesting(SourceReaderMaker maker)
{
    g_sourceReaderMaker = maker;
}

// Stretches one side and never shrinks the other. With 64:45 a width of 720 becomes (720 * 64 +
// 22) / 45 = 1024; with 8:9 a height of 480 becomes (480 * 9 + 4) / 8 = 540. Equal or zero terms
// change nothing and count as success.
bool ApplyPixelAspectRatio(LONG* width, LONG* height, UINT32 numerator, UINT32 denominator)
{
    if (numerator == 0 || denominator == 0 || numerator == denominator)
        return true;
    // MulDiv's rounding (half away from zero) on the full 64-bit product: terms of 2^31 or more
    // are taken as they are, not as negative ints. A side that no longer fits is refused and both
    // sides stay as they were.
    const bool wider = numerator > denominator;
    const int64_t side = wider ? *width : *height;
    const int64_t multiplier = wider ? numerator : denominator;
    const int64_t divisor = wider ? denominator : numerator;
    // A 32-bit side times a 32-bit term, with half the divisor added, still fits in 64 signed
    // bits, so the range check can wait until after the division.
    const int64_t product = side * multiplier;
    const int64_t half = divisor / 2;
    const int64_t stretched = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
    if (stretched > INT32_MAX || stretched < -INT32_MAX)
        return false;
    (wider ? *width : *height) = static_cast<LONG>(stretched);
    return true;
}

// Tries the pan-scan aperture (only when enabled), the minimum display aperture, the geometric
// aperture and at last the whole frame size. The result starts at 0,0 and has the pixel aspect
// ratio applied, but not the rotation; callers turn it with RotateDisplayRect.
HRESULT DisplayRectOfType(IMFMediaType* type, RECT* rect)
{
    if (type == nullptr || rect == nullptr)
        return E_POINTER;
    MFVideoArea area{};
    // Starting as "not found" makes the chain begin at the minimum display aperture when pan-scan
    // is off.
    HRESULT hr = MF_E_ATTRIBUTENOTFOUND;
    if (MFGetAttributeUINT32(type, MF_MT_PAN_SCAN_ENABLED, 0) != 0)
        hr = ReadArea(type, MF_MT_PAN_SCAN_APERTURE, &area);
    if (IsAbsent(hr))
        hr = ReadArea(type, MF_MT_MINIMUM_DISPLAY_APERTURE, &area);
    if (IsAbsent(hr))
        hr = ReadArea(type, MF_MT_GEOMETRIC_APERTURE, &area);
    RECT shown{};
    if (IsAbsent(hr)) {
        FrameSizeRect(type, &shown);
    } else if (FAILED(hr)) {
        return hr;
    } else {
        // Only the whole-pixel part of the offset is used, and it cancels out below, since just
        // the width and height are returned.
        shown.left = area.OffsetX.value;
        shown.top = area.OffsetY.value;
        shown.right = shown.left + area.Area.cx;
        shown.bottom = shown.top + area.Area.cy;
    }
    LONG width = shown.right - shown.left;
    LONG height = shown.bottom - shown.top;
    UINT32 numerator = 1;
    UINT32 denominator = 1;
    PixelAspectRatioOf(type, &numerator, &denominator);
    // The result is ignored on purpose of the fallback: a side too large to stretch keeps its
    // unstretched size and the call still succeeds.
    ApplyPixelAspectRatio(&width, &height, numerator, denominator);
    *rect = RECT{0, 0, width, height};
    return S_OK;
}

// True for 90 and 270 (270 % 180 is 90), false for 0 and 180, where width and height keep their
// places.
bool IsQuarterTurn(uint32_t rotation) { return rotation % 180 == 90; }

// At 90 or 270 a 1920 by 1080 rectangle becomes 1080 by 1920. A second call would swap the sides
// back, so it must run once for each freshly computed rectangle.
void RotateDisplayRect(RECT* rect, uint32_t rotation)
{
    if (rect != nullptr && IsQuarterTurn(rotation))
        *rect = RECT{0, 0, rect->bottom - rect->top, rect->right - rect->left};
}

// ---------------------------------------------------------------------------------------------

int CFrameReader::Open(const wchar_t* path)
{
    // The video processing attribute has to be there when the reader is created; it lets the
    // reader convert decoded video to RGB32 itself.
    ComPtr<IMFAttributes> attributes;
    if (FAILED(MFCreateAttributes(&attributes, 1)) ||
        FAILED(attributes->SetUINT32(MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, TRUE)))
        return -1;
    // The former file's state is dropped before the new reader is made, so a failed creation does
    // not leave the old media type answering the getters.
    m_reader.Reset();
    m_currentType.Reset();
    m_converter = CRgb32Converter();
    m_hasContainerFacts = false;
    const SourceReaderMaker make = g_sourceReaderMaker != nullptr ? g_sourceReaderMaker : MFCreateSourceReaderFromURL;
    if (path == nullptr || FAILED(make(path, attributes.Get(), &m_reader)) || !m_reader)
        return -1;
    // The container facts must be read before TakeCurrentType, which merges them into the media
    // type. They are kept because a later format change needs them again.
    m_hasContainerFacts = ReadIsoVideoTrackFacts(path, &m_containerFacts);
    if (FAILED(SetRGB32Output(kFirstVideoStream)) || FAILED(TakeCurrentType()))
        return -1;
    return 0;
}

HRESULT CFrameReader::SetRGB32Output(DWORD stream)
{
    if (!m_reader)
        return E_POINTER;
    ComPtr<IMFMediaType> rgb;
    HRESULT hr = MFCreateMediaType(&rgb);
    if (SUCCEEDED(hr))
        hr = rgb->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr))
        hr = rgb->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    if (SUCCEEDED(hr))
        hr = m_reader->SetCurrentMediaType(stream, nullptr, rgb.Get());
    if (FAILED(hr)) {
        // The reader cannot convert to RGB32 (Wine's reader has no video processor). Take the
        // stream's current native type, or failing that another native type, that this reader
        // converts itself.
        hr = MF_E_INVALIDMEDIATYPE;
        // Tries the current native type first, then index 0, 1, 2 and so on until the reader has
        // no more. A failure at the current-type index only moves on to 0. A type is taken when
        // its subtype is a known YUV format and the reader accepts it as output.
        for (DWORD index = kCurrentTypeIndex;; index = index == kCurrentTypeIndex ? 0 : index + 1) {
            ComPtr<IMFMediaType> native;
            HRESULT found = m_reader->GetNativeMediaType(stream, index, &native);
            if (FAILED(found)) {
                if (index == kCurrentTypeIndex)
                    continue;
                break;
            }
            GUID subtype{};
            if (SUCCEEDED(native->GetGUID(MF_MT_SUBTYPE, &subtype)) &&
                YuvFormatFromSubtype(subtype) != YuvFormat::None &&
                SUCCEEDED(m_reader->SetCurrentMediaType(stream, nullptr, native.Get()))) {
                hr = S_OK;
                break;
            }
        }
        if (FAILED(hr))
            return hr;
    }
    // Only this stream is read: the others would be decoded and queued for nothing.
    m_reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    // This comes last because switching off all streams has just switched off this one too.
    return m_reader->SetStreamSelection(stream, TRUE);
}

// Must run after every change of the output type, so that m_currentType and m_converter describe
// the samples the reader delivers next.
HRESULT CFrameReader::TakeCurrentType()
{
    m_currentType.Reset();
    // The reset has to come before the RGB32 return below: a converter left configured would make
    // CopyFrame and KeepFrame treat RGB32 bytes as YUV.
    m_converter = CRgb32Converter();
    HRESULT hr = m_reader->GetCurrentMediaType(kFirstVideoStream, &m_currentType);
    if (FAILED(hr))
        return hr;
    if (m_hasContainerFacts)
        AddContainerFacts();
    GUID subtype{};
    hr = m_currentType->GetGUID(MF_MT_SUBTYPE, &subtype);
    if (FAILED(hr))
        return hr;
    if (subtype == MFVideoFormat_RGB32)
        return S_OK;
    return m_converter.Configure(m_currentType.Get()) ? S_OK : MF_E_INVALIDMEDIATYPE;
}

void CFrameReader::AddContainerFacts()
{
    // What the source left out of the media type is taken from the file: the pixel aspect ratio
    // when the type has none, the rotation when the type says 0 or nothing.
    const bool needsRatio = m_containerFacts.hasPixelAspectRatio &&
                            m_currentType->GetItem(MF_MT_PIXEL_ASPECT_RATIO, nullptr) == MF_E_ATTRIBUTENOTFOUND;
    const bool needsRotation = m_containerFacts.rotation != 0 &&
                               MFGetAttributeUINT32(m_currentType.Get(), MF_MT_VIDEO_ROTATION, 0) == 0;
    if (!needsRatio && !needsRotation)
        return;
    // The additions go into a copy, which replaces m_currentType only once it is complete. If the
    // copy cannot be made, the type stays as the reader gave it.
    ComPtr<IMFMediaType> completed;
    if (FAILED(MFCreateMediaType(&completed)) || FAILED(m_currentType->CopyAllItems(completed.Get())))
        return;
    if (needsRatio)
        MFSetAttributeRatio(completed.Get(), MF_MT_PIXEL_ASPECT_RATIO, m_containerFacts.parNumerator,
                            m_containerFacts.parDenominator);
    if (needsRotation)
        completed->SetUINT32(MF_MT_VIDEO_ROTATION, m_containerFacts.rotation);
    m_currentType = completed;
}

int CFrameReader::GetWidth(uint32_t* width) const
{
    UINT64 size = 0;
    if (!m_currentType || FAILED(m_currentType->GetUINT64(MF_MT_FRAME_SIZE, &size)))
        return -1;
    *width = static_cast<uint32_t>(size >> 32);
    return 0;
}

int CFrameReader::GetHeight(uint32_t* height) const
{
    UINT64 size = 0;
    if (!m_currentType || FAILED(m_currentType->GetUINT64(MF_MT_FRAME_SIZE, &size)))
        return -1;
    *height = static_cast<uint32_t>(size);
    return 0;
}

// The angle may come from the container, since AddContainerFacts has already filled it in. A type
// that names none gives 0.
int CFrameReader::GetRotation(uint32_t* rotation) const
{
    if (!m_currentType)
        return -1;
    *rotation = MFGetAttributeUINT32(m_currentType.Get(), MF_MT_VIDEO_ROTATION, 0);
    return 0;
}

int CFrameReader::GetDisplayRect(RECT* rect) const
{
    if (!m_currentType || FAILED(DisplayRectOfType(m_currentType.Get(), rect)))
        return -1;
    return 0;
}

// Reports 1 only for a source that can seek and is not marked as slow at it. A slow or unknown one
// gets 0 with a successful return, and GrabFrames then reads it from its start without seeking.
int CFrameReader::CanSeek(uint32_t* seekable) const
{
    if (!m_currentType)
        return -1;
    *seekable = 0;
    PROPVARIANT value;
    PropVariantInit(&value);
    if (SUCCEEDED(m_reader->GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE),
                                                     MF_SOURCE_READER_MEDIASOURCE_CHARACTERISTICS, &value)) &&
        value.vt == VT_UI4) {
        const ULONG bits = value.ulVal & (MFMEDIASOURCE_CAN_SEEK | MFMEDIASOURCE_HAS_SLOW_SEEK);
        *seekable = bits == MFMEDIASOURCE_CAN_SEEK ? 1 : 0;
    }
    PropVariantClear(&value);
    return 0;
}

// The duration is in units of 100 ns. A value of another variant type is refused, and *duration is
// then left as it was.
HRESULT CFrameReader::GetDuration(LONGLONG* duration) const
{
    if (!m_reader)
        return E_POINTER;
    PROPVARIANT value;
    PropVariantInit(&value);
    HRESULT hr = m_reader->GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE),
                                                    MF_PD_DURATION, &value);
    if (SUCCEEDED(hr)) {
        if (value.vt == VT_UI8)
            *duration = static_cast<LONGLONG>(value.uhVal.QuadPart);
        else
            hr = MF_E_INVALIDTYPE;
    }
    PropVariantClear(&value);
    return hr;
}

// Dividing by n + 1 keeps n steps inside the media: for a duration of 1000 below the limit and n =
// 4 the step is 200, giving 200, 400, 600 and 800. Longer media use a fixed step instead.
LONGLONG CFrameReader::GetSeekStep(LONGLONG duration, int n)
{
    if (duration > kLongMediaDuration)
        return kLongMediaSeekStep;
    return duration / (n + 1);
}

// Page 0 sits one step in, and the rest of the duration is shared out evenly. With duration 1000,
// step 200 and 4 pages, each share is 800 / 4 = 200, so page 1 is at 400 and page 3 at 800, short
// of the end. Pages past the last are treated as the last.
LONGLONG CFrameReader::GetPagePosition(LONGLONG duration, int page, int pageCount)
{
    const LONGLONG step = GetSeekStep(duration, kSeekStepDivisions);
    if (page <= 0 || pageCount <= 1 || duration <= step)
        return step;
    if (page >= pageCount)
        page = pageCount - 1;
    return step + (duration - step) / pageCount * page;
}

// Brings the record in line with a format that changed while reading. The rotation is taken from
// the record, so it must have been filled in before the grab.
HRESULT CFrameReader::TakeNewFormat(FrameRecord* record)
{
    HRESULT hr = TakeCurrentType();
    if (FAILED(hr))
        return hr;
    UINT64 size = 0;
    hr = m_currentType->GetUINT64(MF_MT_FRAME_SIZE, &size);
    if (FAILED(hr))
        return hr;
    record->width = static_cast<uint32_t>(size >> 32);
    record->height = static_cast<uint32_t>(size);
    LONG width = static_cast<LONG>(record->width);
    LONG height = static_cast<LONG>(record->height);
    UINT32 numerator = 1;
    UINT32 denominator = 1;
    PixelAspectRatioOf(m_currentType.Get(), &numerator, &denominator);
    ApplyPixelAspectRatio(&width, &height, numerator, denominator);
    record->displayRect = RECT{0, 0, width, height};
    RotateDisplayRect(&record->displayRect, record->rotation);
    return S_OK;
}

// Gives GrabFrames its tolerance. At 30000/1001 frames a second one frame lasts 333666 units, so
// the result is 166833. An unknown rate gives 0, meaning no tolerance.
LONGLONG CFrameReader::HalfFrameInterval() const
{
    UINT32 numerator = 0;
    UINT32 denominator = 0;
    if (!m_currentType || FAILED(MFGetAttributeRatio(m_currentType.Get(), MF_MT_FRAME_RATE, &numerator, &denominator)) ||
        numerator == 0 || denominator == 0)
        return 0;
    // frames a second = numerator / denominator; one frame lasts 10^7 * denominator / numerator
    // units of 100 ns.
    return static_cast<LONGLONG>(10000000ull * denominator / numerator / 2);
}

// Returns 0 when the converter is not configured, the buffer has no 2D interface, its lock fails
// or its stride is not positive. The 2D lock is released before LockContiguous takes the plain
// one.
size_t CFrameReader::PitchOf(IMFMediaBuffer* buffer) const
{
    // Only converted frames read their rows by pitch: RGB32 frames are taken as they come.
    size_t pitch = 0;
    ComPtr<IMF2DBuffer> buffer2d;
    if (m_converter.IsConfigured() && SUCCEEDED(buffer->QueryInterface(IID_PPV_ARGS(&buffer2d)))) {
        BYTE* scanline = nullptr;
        LONG stride = 0;
        if (SUCCEEDED(buffer2d->Lock2D(&scanline, &stride))) {
            pitch = stride > 0 ? static_cast<size_t>(stride) : 0;
            buffer2d->Unlock2D();
        }
    }
    return pitch;
}

// On success the buffer is locked and the caller must unlock it; on failure no lock is held. The
// data pointer is valid only until that unlock.
bool CFrameReader::LockContiguous(IMFSample* sample, ComPtr<IMFMediaBuffer>* buffer, size_t* pitch, BYTE** data,
                                  DWORD* length) const
{
    if (FAILED(sample->ConvertToContiguousBuffer(buffer->ReleaseAndGetAddressOf())))
        return false;
    *pitch = PitchOf(buffer->Get());
    return SUCCEEDED((*buffer)->Lock(data, nullptr, length));
}

// The frame is emptied first, so a sample that cannot be locked does not leave an earlier picture
// behind.
bool CFrameReader::CopyFrame(IMFSample* sample, std::vector<uint8_t>* frame) const
{
    frame->clear();
    ComPtr<IMFMediaBuffer> buffer;
    size_t pitch = 0;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (!LockContiguous(sample, &buffer, &pitch, &data, &length))
        return false;
    bool filled;
    if (m_converter.IsConfigured()) {
        filled = m_converter.Convert(data, length, pitch, frame);
    } else {
        frame->assign(data, data + length);
        filled = length != 0;
    }
    buffer->Unlock();
    return filled;
}

// Holds a reference to the sample's buffer instead of copying the pixels, and leaves the
// conversion to the user of the record. The layout is still checked here, so a frame that could
// not be converted is refused now.
bool CFrameReader::KeepFrame(IMFSample* sample, DeliveredFrame* frame) const
{
    *frame = DeliveredFrame();
    ComPtr<IMFMediaBuffer> buffer;
    size_t pitch = 0;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (!LockContiguous(sample, &buffer, &pitch, &data, &length))
        return false;
    // Filled exactly when a copy would have been: a YUV frame whose layout the converter finds, or
    // any RGB32 bytes.
    YuvFrameLayout layout;
    const bool filled = m_converter.IsConfigured() ? data != nullptr && m_converter.ResolveLayout(length, pitch, &layout)
                                                   : length != 0;
    buffer->Unlock();
    if (!filled)
        return false;
    frame->buffer = buffer;
    frame->pitch = pitch;
    // The frame gets its own converter, because a format change or another Open resets m_converter
    // while the kept buffer still has the old layout.
    frame->converter = m_converter;
    return true;
}

// Fills up to count frames of the record, each from its own seek when the source can seek. The
// result speaks for the last frame only: 0 when that one was filled. record->seekable must be set
// beforehand.
HRESULT CFrameReader::GrabFrames(FrameRecord* record, int count, LONGLONG firstPosition)
{
    if (!m_reader || record == nullptr)
        return -1;
    LONGLONG step = 0;
    if (record->seekable != 0) {
        LONGLONG duration = 0;
        if (FAILED(GetDuration(&duration)))
            return -1;
        step = GetSeekStep(duration, kSeekStepDivisions);
    }
    if (count < 1)
        return -1;
    if (count > kFrameBufferCount)
        count = kFrameBufferCount;

    // A seek may land on the key frame before the position (the Windows reader does; Wine's seeks
    // exactly). Page 0 keeps the first sample the reader delivers; a later page passes over what
    // comes before its own moment, up to a bound, so that pages spread through a clip with long
    // key-frame intervals do not all show that one key frame.
    const bool catchUp = record->seekable != 0 && step > 0 && firstPosition > 0;
    bool lastFilled = false;
    LONGLONG position = 0;
    for (int i = 0; i < count; ++i) {
        lastFilled = false;
        // A source that cannot seek is read from its start; for a later page the samples before the
        // page's position are passed over.
        LONGLONG earliest = kEarliestKeptSampleTime;
        if (record->seekable != 0 && step > 0) {
            // The first frame uses firstPosition if one is given, otherwise one step in; each
            // later frame is a step further. With step 200 that is 200, 400, 600, or from 500 on
            // 500, 700, 900.
            position = (i == 0 && firstPosition > 0) ? firstPosition : position + step;
            // Half a frame of slack accepts a sample stamped just before the position, which would
            // otherwise be passed over for the next one.
            if (catchUp)
                earliest = position - HalfFrameInterval();
            PROPVARIANT where;
            PropVariantInit(&where);
            where.vt = VT_I8;
            where.hVal.QuadPart = position;
            HRESULT hr = m_reader->SetCurrentPosition(GUID_NULL, where);
            if (FAILED(hr))
                return hr;
        } else if (record->seekable == 0 && firstPosition > 0) {
            earliest = firstPosition + i * step;
        }

        ComPtr<IMFSample> kept;
        // Remembered for the end of the stream: a position after the last sample still yields that
        // sample. If none was read, nothing is kept and the frame counts as unfilled.
        ComPtr<IMFSample> lastRead;
        int samplesRead = 0;
        for (;;) {
            DWORD streamIndex = 0;
            DWORD flags = 0;
            LONGLONG timestamp = 0;
            ComPtr<IMFSample> sample;
            HRESULT hr = m_reader->ReadSample(kFirstVideoStream, 0, &streamIndex, &flags, &timestamp, &sample);
            if (FAILED(hr))
                return -1;
            // Handled before the sample is used, because a sample delivered with this flag already
            // has the new format and needs the matching converter and record size.
            if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
                if (FAILED(TakeNewFormat(record)))
                    break;
            }
            if (sample)
                lastRead = sample;
            if (flags & MF_SOURCE_READERF_ENDOFSTREAM) {
                kept = lastRead;
                break;
            }
            // A successful read can carry no sample, for example at a gap in the stream. It does
            // not count towards the bound on samples read.
            if (!sample)
                continue;
            ++samplesRead;
            LONGLONG sampleTime = 0;
            // A sample without a time is taken at once, since it cannot be compared. The bound
            // applies only while catching up after a seek, not to a source read from its start.
            if (FAILED(sample->GetSampleTime(&sampleTime)) || sampleTime >= earliest ||
                (catchUp && samplesRead >= kMostSamplesReadForAPage)) {
                kept = sample;
                break;
            }
        }
        // Only frame 0 can be kept as delivered, and only when the record asks for it; the others
        // are copied into their own frame buffers.
        if (kept && (i == 0 && record->keepFirstFrame ? KeepFrame(kept.Get(), &record->delivered)
                                                      : CopyFrame(kept.Get(), &record->frames[i])))
            lastFilled = true;
    }
    return lastFilled ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------

HRESULT GrabPageFrame(CFrameReader& reader, int page, int pageCount, FrameRecord* record)
{
    // Rotation and seekability must be known before the steps below: the first turns the
    // rectangle, the second decides whether GrabFrames seeks. Width and height stay as stored,
    // unturned.
    if (reader.GetWidth(&record->width) != 0 || reader.GetHeight(&record->height) != 0 ||
        reader.GetRotation(&record->rotation) != 0 || reader.GetDisplayRect(&record->displayRect) != 0 ||
        reader.CanSeek(&record->seekable) != 0)
        return -1;
    // The shown rectangle turns with the picture, like the bitmap and the image information.
    RotateDisplayRect(&record->displayRect, record->rotation);
    // Stays 0 for page 0 or an unknown duration. GrabFrames then starts one step in if the source
    // can seek, and otherwise takes an early sample.
    LONGLONG position = 0;
    if (page > 0) {
        LONGLONG duration = 0;
        if (SUCCEEDED(reader.GetDuration(&duration)))
            position = CFrameReader::GetPagePosition(duration, page, pageCount);
    }
    return reader.GrabFrames(record, 1, position);
}
