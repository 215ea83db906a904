// The media metadata list of an audio or video file: a tag-entry list of the host's private media
// tags (from 0xF000), made from the Windows property store of the file's media source and, for
// video, from the MediaInfo library (container fields and nested lists per video and audio
// stream). The host receives it as the payload of a CMediaMetadataItem.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <propsys.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>

#include "core/MetadataList.h"
#include "core/MetadataPayload.h"
#include "plugin/DecodeMF.h"
#include "plugin/MediaInfoBinding.h"

// Media tags.
enum MediaTag : uint16_t {
    kMediaTagKind = 0xF000,               // LONG: the decoder's media kind, 2 video or 4 audio
    kMediaTagDuration = 0xF001,           // DOUBLE seconds
    kMediaTagFrameRate = 0xF002,          // DOUBLE, two decimals
    kMediaTagChannels = 0xF003,
    kMediaTagSampleRate = 0xF004,
    kMediaTagSampleSize = 0xF005,
    kMediaTagHardwareCompany = 0xF006,
    kMediaTagHardwareName = 0xF007,
    kMediaTagLatitudeRef = 0xF008,        // "N" or "S"
    kMediaTagLatitude = 0xF009,           // DOUBLE degrees
    kMediaTagLongitudeRef = 0xF00A,       // "E" or "W"
    kMediaTagLongitude = 0xF00B,          // DOUBLE degrees
    kMediaTagAltitudeRef = 0xF00C,        // LONG: 0 above, 1 below sea level
    kMediaTagAltitude = 0xF00D,           // RATIONAL metres
    kMediaTagLocationAccuracy = 0xF00E,
    kMediaTagComment = 0xF00F,
    kMediaTagEncoder = 0xF010,
    kMediaTagFormat = 0xF011,
    kMediaTagOverallBitRate = 0xF012,
    kMediaTagOverallBitRateMode = 0xF013,
    kMediaTagTitle = 0xF014,
    kMediaTagEncodedDate = 0xF015,
    kMediaTagTaggedDate = 0xF016,
    kMediaTagLocation = 0xF017,
    kMediaTagDurationMs = 0xF018,         // INT64 milliseconds
    kMediaTagVideoCount = 0xF019,
    kMediaTagAudioCount = 0xF01A,
    kMediaTagVideoCodecId = 0xF040,
    kMediaTagVideoScanType = 0xF04A,
    kMediaTagVideoWidth = 0xF048,
    kMediaTagVideoHeight = 0xF049,
    kMediaTagVideoAspectRatio = 0xF047,   // RATIONAL width/height
    kMediaTagVideoChroma = 0xF04C,
    kMediaTagVideoDefault = 0xF051,
    kMediaTagAudioBitRateMode = 0xF086,
    kMediaTagAudioCompressionMode = 0xF088,
    kMediaTagAudioDefault = 0xF08A,
    kMediaTagAuthor = 0xF100,
    kMediaTagStoreTitle = 0xF101,
    kMediaTagAlbum = 0xF102,
    kMediaTagStoreComment = 0xF103,
    kMediaTagYear = 0xF104,
    kMediaTagTrack = 0xF105,
    kMediaTagGenre = 0xF107,
    kMediaTagAudioBitRate = 0xF10C,
    kMediaTagVideoStreams = 0xFFF0,       // stream lists
    kMediaTagAudioStreams = 0xFFF1,       // stream lists
};

// Field types of the MediaInfo tables: the tag types, and 3 for a text mapped to a LONG code.
constexpr uint16_t kFieldTypeCode = 3;

struct MediaInfoField {
    uint16_t tag;
    uint16_t fieldType;
    const wchar_t* parameter;
};

extern const MediaInfoField kMediaInfoGeneralFields[16];
extern const MediaInfoField kMediaInfoVideoFields[17];
extern const MediaInfoField kMediaInfoAudioFields[10];

// Most streams of one kind that get a nested list.
constexpr int kMaxStreamLists = kMediaStreamListSlots;

// The LONG code of a code-mapped text (field type 3); false when the tag has no code for it.
bool MediaFieldCode(uint16_t tag, const wchar_t* text, uint32_t* code);

// Builds a media list by appending entries; frees what it holds unless it was taken.
class CMediaTagList {
public:
    CMediaTagList() = default;
    ~CMediaTagList();
    CMediaTagList(const CMediaTagList&) = delete;
    CMediaTagList& operator=(const CMediaTagList&) = delete;

    void Append(MetadataTagEntry* entry);
    void AppendLong(uint16_t tag, uint32_t value);
    void AppendDouble(uint16_t tag, double value);
    void AppendInt64(uint16_t tag, int64_t value);
    void AppendRational(uint16_t tag, uint32_t numerator, uint32_t denominator);
    void AppendText(uint16_t tag, const char* utf8);
    void AppendText(uint16_t tag, const wchar_t* text);

    bool Empty() const { return m_head == nullptr; }
    const MetadataTagEntry* Head() const { return m_head; }
    // Hands the list over; the builder is empty afterwards.
    MetadataTagEntry* Take();

private:
    MetadataTagEntry* m_head = nullptr;
    MetadataTagEntry* m_tail = nullptr;
};

// The property store of a file's media source (made with the source resolver and asked for its
// property handler service). The source is shut down and released when the object ends.
class CMediaSourceProperties {
public:
    explicit CMediaSourceProperties(const wchar_t* path);
    ~CMediaSourceProperties();
    CMediaSourceProperties(const CMediaSourceProperties&) = delete;
    CMediaSourceProperties& operator=(const CMediaSourceProperties&) = delete;

    IMFMediaSource* Source() const { return m_source.Get(); }
    IPropertyStore* Store() const { return m_store.Get(); }

private:
    Microsoft::WRL::ComPtr<IMFMediaSource> m_source;
    Microsoft::WRL::ComPtr<IPropertyStore> m_store;
};

// Reads a property only when the store lists its key; false (value left empty) for a missing key
// or a failing read. The caller clears the value.
bool ReadListedProperty(IPropertyStore* store, const PROPERTYKEY& key, PROPVARIANT* value);

// The lists. A null store stands for a media source without one; an unbound library leaves the
// MediaInfo part out.
MetadataTagEntry* BuildAudioMetadataList(IPropertyStore* store);
MetadataTagEntry* BuildVideoMetadataList(IPropertyStore* store, const wchar_t* path,
                                         const CMediaInfoBinding& mediaInfo);

// The MediaInfo part of a video list, appended to list (see BuildVideoMetadataList); withStreamValues
// adds the duration, frame rate and sound values that the property store did not give.
void AppendMediaInfoPart(CMediaTagList* list, const wchar_t* path, const CMediaInfoBinding& mediaInfo,
                         bool withStreamValues);

// The list of a file of a media kind (kDecoderMediaAudio or kDecoderMediaVideo) wrapped in a new
// CMediaMetadataItem and added to the host's list; 0, or -1 when the list could not be made.
// Another media kind adds nothing and gives 0.
int32_t AddMediaMetadataItem(uint32_t mediaKind, const wchar_t* path, MD_MetadataList* list);

extern "C" {
// The media metadata list of a decoder handle's page, added to the host's list.
int32_t IDP_GetMetadataList(void* handle, uint32_t page, int32_t kindCount, const GUID* kinds, MD_MetadataList* list);
// Frees a tag-entry list of TIFF types; value blocks of types 13 and 14 are kept.
int32_t IDP_FreeMetadata(MetadataTagEntry* list);
}
