/*
 * Turns an audio or video file into a linked list of tag entries and adds it, wrapped in one item,
 * to the host's metadata list. AddMediaMetadataItem drives the work: it opens a media source for
 * the path, reads the property store while that source is alive and, for video, goes on to
 * MediaInfo. Static tables pair each tag with a store key or a MediaInfo parameter, and helpers
 * walk them, so table order largely decides entry order. CMediaTagList owns the entries while they
 * are collected; Take passes them on to a nested stream entry or to the final item. A value that
 * is absent or unreadable just leaves its entry out, while an exception unwinds to
 * AddMediaMetadataItem and becomes a failure code.
 */
#include "plugin/MediaMetadata.h"

#include <mfapi.h>
#include <propvarutil.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>

#include "core/MetadataItem.h"
#include "core/WinUtils.h"
#include "plugin/DecoderRecords.h"
#include "plugin/Iso6709.h"
#include "plugin/MediaFieldText.h"
#include "platform/CountedPtr.h"

using Microsoft::WRL::ComPtr;

// ---------------------------------------------------------------------------------------------
// MediaInfo field tables

const MediaInfoField kMediaInfoGeneralFields[16] = {
    {0xF006, kTagTypeAscii, L"Encoded_Hardware_CompanyName"},
    {0xF007, kTagTypeAscii, L"Encoded_Hardware_Name"},
    {0xF011, kTagTypeAscii, L"Format"},
    {0xF012, kTagTypeInt64, L"OverallBitRate"},
    {0xF013, kFieldTypeCode, L"OverallBitRate_Mode"},
    {0xF014, kTagTypeAscii, L"Title"},
    {0xF015, kTagTypeAscii, L"Encoded_Date"},
    {0xF016, kTagTypeAscii, L"Tagged_Date"},
    {kMediaTagLocation, kTagTypeAscii, L"com.apple.quicktime.location.ISO6709"},
    {kMediaTagLocation, kTagTypeAscii, L"Recorded_Location"},
    {0xF00E, kTagTypeRational, L"com.apple.quicktime.location.accuracy.horizontal"},
    {0xF00F, kTagTypeAscii, L"Comment"},
    {0xF010, kTagTypeAscii, L"Encoded_Library"},
    {0xF010, kTagTypeAscii, L"Encoded_Application"},
    {0xF019, kTagTypeLong, L"VideoCount"},
    {0xF01A, kTagTypeLong, L"AudioCount"},
};

// The size is repeated in the header's extern declaration, so a new row means changing both. A
// size larger than the number of rows would leave zeroed rows whose parameter name is null.
const MediaInfoField kMediaInfoVideoFields[17] = {
    {0xF040, kTagTypeAscii, L"CodecID"},
    {0xF041, kTagTypeAscii, L"Format"},
    {0xF042, kTagTypeInt64, L"BitRate"},
    {0xF043, kTagTypeDouble, L"FrameRate"},
    {0xF044, kTagTypeDouble, L"FrameRate_Minimum"},
    {0xF045, kTagTypeDouble, L"FrameRate_Maximum"},
    {0xF046, kTagTypeInt64, L"FrameCount"},
    {kMediaTagVideoAspectRatio, kTagTypeRational, L"DisplayAspectRatio"},
    {kMediaTagVideoWidth, kTagTypeLong, L"Width"},
    {kMediaTagVideoHeight, kTagTypeLong, L"Height"},
    {0xF04A, kFieldTypeCode, L"ScanType"},
    {0xF04B, kTagTypeAscii, L"ColorSpace"},
    {0xF04C, kFieldTypeCode, L"ChromaSubsampling"},
    {0xF04D, kTagTypeLong, L"ID"},
    {0xF04F, kTagTypeAscii, L"Format_Profile"},
    {0xF050, kTagTypeAscii, L"Format_Level"},
    {0xF051, kFieldTypeCode, L"Default"},
};

// A row of type kFieldTypeCode yields an entry only if MediaFieldCode has a case for its tag;
// without one the text is dropped silently.
const MediaInfoField kMediaInfoAudioFields[10] = {
    {0xF080, kTagTypeAscii, L"CodecID"},
    {0xF081, kTagTypeLong, L"Channel(s)"},
    {0xF082, kTagTypeInt64, L"Duration"},
    {0xF084, kTagTypeInt64, L"SamplingRate"},
    {0xF085, kTagTypeInt64, L"BitRate"},
    {0xF086, kFieldTypeCode, L"BitRate_Mode"},
    {0xF087, kTagTypeLong, L"ID"},
    {0xF088, kFieldTypeCode, L"Compression_Mode"},
    {0xF089, kTagTypeInt64, L"Delay"},
    {0xF08A, kFieldTypeCode, L"Default"},
};

namespace {

// ---------------------------------------------------------------------------------------------
// Property keys of the media source's property store

constexpr GUID kMediaFormat = {0x64440490, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
// Differs from kMediaFormat only in the last digit of the first group, so the two are easily
// swapped without any build error.
constexpr GUID kVideoFormat = {0x64440491, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
constexpr GUID kSummaryFormat = {0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
constexpr GUID kMusicFormat = {0x56A3372E, 0xCE9C, 0x11D2, {0x9F, 0x0E, 0x00, 0x60, 0x97, 0xC6, 0x86, 0xF6}};

constexpr PROPERTYKEY kKeyDuration = {kMediaFormat, 3};
// The format id matters as much as the number: 6 means the frame rate here but the sample size
// under kMediaFormat.
constexpr PROPERTYKEY kKeyFrameRate = {kVideoFormat, 6};
constexpr PROPERTYKEY kKeyChannels = {kMediaFormat, 7};
constexpr PROPERTYKEY kKeySampleRate = {kMediaFormat, 5};
constexpr PROPERTYKEY kKeySampleSize = {kMediaFormat, 6};
constexpr PROPERTYKEY kKeyBitRate = {kMediaFormat, 4};

// One row links a tag to a store property. AppendStoreTags takes VT_UI4 rows as numbers and treats
// every other type as text, so a third type needs a branch of its own there.
struct StoreTag {
    uint16_t tag;
    VARTYPE type;  // VT_LPWSTR: text; VT_UI4: LONG
    PROPERTYKEY key;
};

// The audio list's tags, in list order, before the durations.
const StoreTag kAudioDescriptionTags[] = {
    {0xF100, VT_LPWSTR, {kSummaryFormat, 4}},  // author
    {0xF101, VT_LPWSTR, {kSummaryFormat, 2}},  // title
    {0xF102, VT_LPWSTR, {kMusicFormat, 4}},    // album
    {0xF103, VT_LPWSTR, {kSummaryFormat, 6}},  // comment
    {0xF104, VT_LPWSTR, {kMusicFormat, 5}},    // year
    {0xF105, VT_UI4, {kMusicFormat, 7}},       // track number
    {0xF107, VT_LPWSTR, {kMusicFormat, 11}},   // genre
};
// The audio list's sound tags, after the durations.
const StoreTag kAudioSoundTags[] = {
    {0xF10C, VT_UI4, kKeyBitRate},
    {kMediaTagSampleSize, VT_UI4, kKeySampleSize},
    {kMediaTagChannels, VT_UI4, kKeyChannels},
    {kMediaTagSampleRate, VT_UI4, kKeySampleRate},
};
// The video list's sound tags, after the durations.
const StoreTag kVideoSoundTags[] = {
    {kMediaTagChannels, VT_UI4, kKeyChannels},
    {kMediaTagSampleRate, VT_UI4, kKeySampleRate},
    {kMediaTagSampleSize, VT_UI4, kKeySampleSize},
};

// PROPERTYKEY has no built-in equality in C++, and both halves must match because property numbers
// repeat between format ids.
bool SameKey(const PROPERTYKEY& a, const PROPERTYKEY& b)
{
    return a.pid == b.pid && IsEqualGUID(a.fmtid, b.fmtid);
}

// A property of one variant type, cleared when the object ends.
class StoreValue {
public:
    // The type is matched exactly, with no conversion: a number stored under a variant type other
    // than the one asked for counts as not present.
    StoreValue(IPropertyStore* store, const PROPERTYKEY& key, VARTYPE type)
    {
        // Must come first, because the destructor clears m_value even when the store is null and
        // nothing was ever read into it.
        PropVariantInit(&m_value);
        m_present = store != nullptr && ReadListedProperty(store, key, &m_value) && m_value.vt == type;
    }
    // Runs for a value of the wrong type too, since such a value may still own memory. Text
    // obtained through Value() is therefore valid only while this object lives.
    ~StoreValue() { PropVariantClear(&m_value); }
    // A copy would hold the same string pointer and free it a second time.
    StoreValue(const StoreValue&) = delete;
    StoreValue& operator=(const StoreValue&) = delete;

    bool Present() const { return m_present; }
    const PROPVARIANT& Value() const { return m_value; }

private:
    PROPVARIANT m_value;
    bool m_present = false;
};

// Leaves *value untouched on failure, so callers must test the result before using it.
bool ReadUInt32(IPropertyStore* store, const PROPERTYKEY& key, uint32_t* value)
{
    StoreValue property(store, key, VT_UI4);
    // PropVariantToUInt32 wants a ULONG pointer, which in C++ is a different type from uint32_t
    // even though both have 32 bits.
    ULONG read = 0;
    if (!property.Present() || FAILED(PropVariantToUInt32(property.Value(), &read)))
        return false;
    *value = read;
    return true;
}

void AppendStoreTags(CMediaTagList* list, IPropertyStore* store, const StoreTag* tags, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const StoreTag& tag = tags[i];
        if (tag.type == VT_UI4) {
            uint32_t value = 0;
            if (ReadUInt32(store, tag.key, &value))
                list->AppendLong(tag.tag, value);
        } else {
            StoreValue property(store, tag.key, VT_LPWSTR);
            // A VT_LPWSTR variant can carry a null pointer, and the wide AppendText measures its
            // argument with wcslen, which needs a real string.
            if (property.Present() && property.Value().pwszVal != nullptr)
                list->AppendText(tag.tag, property.Value().pwszVal);
        }
    }
}

// The duration in 100-ns units as seconds and whole milliseconds. Both are computed so that no
// binary rounding can cost the last digit: seconds by one division (correctly rounded), the
// milliseconds by integer division.
void AppendStoreDurations(CMediaTagList* list, IPropertyStore* store)
{
    // Both duration entries come from this one read, so they appear together or not at all.
    StoreValue duration(store, kKeyDuration, VT_UI8);
    if (!duration.Present())
        return;
    const uint64_t units = duration.Value().uhVal.QuadPart;
    // For 12345678 units this gives 1.2345678 seconds, and the next line gives 1234 milliseconds,
    // the remainder being cut off. After the division by 10000 even the largest 64-bit count fits
    // a signed integer.
    list->AppendDouble(kMediaTagDuration, static_cast<double>(units) / 1e7);
    list->AppendInt64(kMediaTagDurationMs, static_cast<int64_t>(units / 10000));
}

// Frames per 1000 s as frames per second with two decimals, truncated: 29970 gives 29.97 and
// 23976 gives 23.97. Truncating in integers keeps values like 290 from losing a hundredth.
void AppendStoreFrameRate(CMediaTagList* list, IPropertyStore* store)
{
    uint32_t framesPer1000s = 0;
    // The integer division by 10 is what truncates: 23976 becomes 2397, then 23.97. Going through
    // 0.29 * 100 in binary would give slightly less than 29, and truncating that would yield 0.28
    // for an input of 290.
    if (ReadUInt32(store, kKeyFrameRate, &framesPer1000s))
        list->AppendDouble(kMediaTagFrameRate, static_cast<double>(framesPer1000s / 10) / 100.0);
}

// ---------------------------------------------------------------------------------------------
// MediaInfo fields

bool ReadLong(const std::wstring& text, uint32_t* value)
{
    int64_t number = 0;
    // The limits match the range of uint32_t, so that the narrowing cast below does not change the
    // number.
    if (!ParseLeadingInteger(text.c_str(), 0, UINT32_MAX, &number))
        return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// Splits one point into separate entries, with the hemispheres and the side of sea level in
// reference tags of their own.
void AppendLocation(CMediaTagList* list, const Iso6709Point& point)
{
    list->AppendDouble(kMediaTagLatitude, point.latitude);
    list->AppendText(kMediaTagLatitudeRef, point.south ? "S" : "N");
    list->AppendDouble(kMediaTagLongitude, point.longitude);
    list->AppendText(kMediaTagLongitudeRef, point.west ? "W" : "E");
    uint32_t numerator = 0;
    uint32_t denominator = 1;
    // An altitude of exactly 0 writes neither altitude entry, and neither does one that cannot be
    // turned into a fraction. The value and its reference thus stay paired.
    if (point.altitude != 0 && NearestFraction(point.altitude, &numerator, &denominator)) {
        list->AppendRational(kMediaTagAltitude, numerator, denominator);
        list->AppendLong(kMediaTagAltitudeRef, point.belowSeaLevel ? 1 : 0);
    }
}

// The fields of one stream, in table order; an empty text skips its field, and so does a text
// that does not read as the field's type.
void AppendStreamFields(CMediaTagList* list, const CMediaInfoFile& file, int streamKind, size_t stream,
                        const MediaInfoField* fields, size_t count)
{
    // Set once a location has been parsed. Two rows of the general table share the location tag,
    // and a text that fails to parse leaves this false, so the second row still gets its turn.
    bool locationRead = false;
    // The ratio cannot be written when its row is reached, because the Width and Height rows come
    // later in the video table. The row only leaves this note.
    bool aspectRatioWanted = false;
    int64_t width = 0;
    int64_t height = 0;
    for (size_t i = 0; i < count; ++i) {
        const MediaInfoField& field = fields[i];
        const std::wstring text = file.Get(streamKind, stream, field.parameter);
        if (text.empty())
            continue;
        switch (field.fieldType) {
        case kTagTypeAscii:
            if (field.tag == kMediaTagLocation && !locationRead) {
                Iso6709Point point;
                if (ParseIso6709Point(text.c_str(), &point)) {
                    AppendLocation(list, point);
                    locationRead = true;
                }
            } else {
                list->AppendText(field.tag, text.c_str());
            }
            break;
        case kFieldTypeCode: {
            uint32_t code = 0;
            // A text without a code, such as a Default field that is not "Yes", adds no entry.
            if (MediaFieldCode(field.tag, text.c_str(), &code))
                list->AppendLong(field.tag, code);
            break;
        }
        case kTagTypeLong: {
            uint32_t value = 0;
            // The break leaves the switch, not the loop, so an unreadable number costs only its
            // own field.
            if (!ReadLong(text, &value))
                break;
            list->AppendLong(field.tag, value);
            // Remembered for the aspect ratio that is written after the loop.
            if (field.tag == kMediaTagVideoWidth)
                width = value;
            else if (field.tag == kMediaTagVideoHeight)
                height = value;
            break;
        }
        case kTagTypeRational: {
            if (field.tag == kMediaTagVideoAspectRatio) {
                // Only the presence of the text counts; its value is not used.
                aspectRatioWanted = true;
                break;
            }
            // An unsigned rational holds no negative number.
            DecimalText number;
            uint32_t numerator = 0;
            uint32_t denominator = 1;
            if (ParseLeadingDecimal(text.c_str(), &number) && !number.negative &&
                NearestFraction(number.value, &numerator, &denominator))
                list->AppendRational(field.tag, numerator, denominator);
            break;
        }
        case kTagTypeDouble: {
            DecimalText number;
            if (ParseLeadingDecimal(text.c_str(), &number))
                list->AppendDouble(field.tag, TruncatedToHundredths(number));
            break;
        }
        case kTagTypeInt64: {
            int64_t value = 0;
            if (ParseLeadingInteger(text.c_str(), INT64_MIN, INT64_MAX, &value))
                list->AppendInt64(field.tag, value);
            break;
        }
        default:
            break;
        }
    }
    // Written last, from the pixel size and without reducing: 1920 by 1080 is stored as 1920/1080.
    // The test for positive sizes also keeps a zero out of the denominator. Both numbers came from
    // ReadLong, so the casts lose nothing.
    if (aspectRatioWanted && width > 0 && height > 0)
        list->AppendRational(kMediaTagVideoAspectRatio, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

// Duration, frame rate and sound values from MediaInfo, for a video whose media source gave no
// property store.
void AppendStreamValues(CMediaTagList* list, const CMediaInfoFile& file)
{
    const std::wstring duration = file.Get(kMediaInfoStreamGeneral, 0, L"Duration");
    int64_t milliseconds = 0;
    if (!duration.empty() && ParseLeadingInteger(duration.c_str(), INT64_MIN, INT64_MAX, &milliseconds)) {
        // The text counts milliseconds: "12345" gives 12.345 seconds here and 12345 in the next
        // entry.
        list->AppendDouble(kMediaTagDuration, static_cast<double>(milliseconds) / 1000.0);
        list->AppendInt64(kMediaTagDurationMs, milliseconds);
    }
    DecimalText frameRate;
    if (ParseLeadingDecimal(file.Get(kMediaInfoStreamGeneral, 0, L"FrameRate").c_str(), &frameRate))
        list->AppendDouble(kMediaTagFrameRate, TruncatedToHundredths(frameRate));
    const struct {
        uint16_t tag;
        const wchar_t* parameter;
    } kSound[] = {
        {kMediaTagChannels, L"Channel(s)"},
        {kMediaTagSampleRate, L"SamplingRate"},
        {kMediaTagSampleSize, L"BitDepth"},
    };
    for (const auto& sound : kSound) {
        uint32_t value = 0;
        // Only the first audio stream is asked, so these entries describe that stream even if
        // others differ.
        if (ReadLong(file.Get(kMediaInfoStreamAudio, 0, sound.parameter), &value))
            list->AppendLong(sound.tag, value);
    }
}

// Tag `tag` with the field lists of the first streams of a kind (at most five); a stream whose list
// is empty takes no slot. Nothing without a positive stream count.
void AppendStreamLists(CMediaTagList* list, const CMediaInfoFile& file, int streamKind, const wchar_t* countParameter,
                       uint16_t tag, const MediaInfoField* fields, size_t fieldCount)
{
    uint32_t streams = 0;
    if (!ReadLong(file.Get(kMediaInfoStreamGeneral, 0, countParameter), &streams) || streams == 0)
        return;
    // All slots start as null, which marks the unused ones and lets the cleanup below run over the
    // whole array at any point.
    MetadataTagEntry* heads[kMediaStreamListSlots] = {};
    int filled = 0;
    try {
        // Bounds the writes to heads: streams beyond the number of slots are left out, and each
        // listed stream fills at most one slot.
        const uint32_t listed = std::min<uint32_t>(streams, kMaxStreamLists);
        for (uint32_t stream = 0; stream < listed; ++stream) {
            // A fresh builder per stream. If reading a field throws, its destructor frees the
            // unfinished list, while the finished ones are in heads.
            CMediaTagList streamList;
            AppendStreamFields(&streamList, file, streamKind, stream, fields, fieldCount);
            // filled advances separately from stream, so the lists are packed: if stream 1 of 0 to
            // 2 is empty, streams 0 and 2 land in slots 0 and 1.
            if (!streamList.Empty())
                heads[filled++] = streamList.Take();
        }
        // Once this entry exists it is linked in without further allocation, so the handler below
        // runs only while the lists still belong to heads.
        list->Append(NewMetadataTagEntry(tag, kTagTypeStreamLists, 1, heads));
    } catch (...) {
        for (MetadataTagEntry* head : heads)
            FreeMediaEntryList(head);
        throw;
    }
}

// Compares the first three characters only, so "CBR / CBR" still counts as "CBR". A shorter text
// ends the comparison early and does not match.
bool StartsWith3(const wchar_t* text, const wchar_t* prefix) { return std::wcsncmp(text, prefix, 3) == 0; }

struct CodeText {
    const wchar_t* text;
    uint32_t code;
};

// The code of an exactly matching text, else fallback.
uint32_t ExactCode(const wchar_t* text, const CodeText* codes, size_t count, uint32_t fallback)
{
    // The comparison is case-sensitive and covers the whole text, so "progressive" gets the
    // fallback.
    for (size_t i = 0; i < count; ++i)
        if (std::wcscmp(text, codes[i].text) == 0)
            return codes[i].code;
    return fallback;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool MediaFieldCode(uint16_t tag, const wchar_t* text, uint32_t* code)
{
    if (text == nullptr)
        return false;
    // For the mode, scan, chroma and compression tags every text gets a code, with the number
    // after the last known one standing for anything else: an unknown scan type gives 4. The
    // Default tags work differently, as only "Yes" has a code. When the result is false, *code is
    // not written.
    switch (tag) {
    case 0xF013:
    case kMediaTagAudioBitRateMode:
        *code = StartsWith3(text, L"CBR") ? 0 : StartsWith3(text, L"VBR") ? 1 : StartsWith3(text, L"ABR") ? 2 : 3;
        return true;
    case kMediaTagVideoScanType: {
        static const CodeText kScan[] = {{L"Progressive", 0}, {L"Interlaced", 1}, {L"MBAFF", 2}, {L"Mixed", 3}};
        *code = ExactCode(text, kScan, std::size(kScan), 4);
        return true;
    }
    case kMediaTagVideoChroma: {
        static const CodeText kChroma[] = {{L"4:4:4", 0},     {L"4:2:2", 1}, {L"4:2:0", 2},
                                           {L"Grayscale", 3}, {L"4:1:1", 4}, {L"4:1:0", 5}};
        *code = ExactCode(text, kChroma, std::size(kChroma), 6);
        return true;
    }
    case kMediaTagAudioCompressionMode: {
        static const CodeText kCompression[] = {{L"Lossy", 0}, {L"Lossless", 1}};
        *code = ExactCode(text, kCompression, std::size(kCompression), 2);
        return true;
    }
    case kMediaTagVideoDefault:
    case kMediaTagAudioDefault:
        if (std::wcscmp(text, L"Yes") != 0)
            return false;
        *code = 1;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------

CMediaTagList::~CMediaTagList() { FreeMediaEntryList(m_head); }

// Takes ownership of one entry. The tail moves to exactly this entry, so a chain passed here would
// lose its later members on the next append; nested lists go in as the value of an entry instead.
void CMediaTagList::Append(MetadataTagEntry* entry)
{
    if (m_tail != nullptr)
        m_tail->next = entry;
    else
        m_head = entry;
    m_tail = entry;
}

void CMediaTagList::AppendLong(uint16_t tag, uint32_t value) { Append(NewMetadataTagEntry(tag, kTagTypeLong, 1, &value)); }

void CMediaTagList::AppendDouble(uint16_t tag, double value)
{
    Append(NewMetadataTagEntry(tag, kTagTypeDouble, 1, &value));
}

void CMediaTagList::AppendInt64(uint16_t tag, int64_t value)
{
    Append(NewMetadataTagEntry(tag, kTagTypeInt64, 1, &value));
}

void CMediaTagList::AppendRational(uint16_t tag, uint32_t numerator, uint32_t denominator)
{
    // One rational is a pair of 32-bit numbers, numerator first, which is why the entry's count is
    // 1 although two values are passed.
    const uint32_t values[2] = {numerator, denominator};
    Append(NewMetadataTagEntry(tag, kTagTypeRational, 1, values));
}

void CMediaTagList::AppendText(uint16_t tag, const char* utf8) { Append(NewMetadataTextEntry(tag, utf8)); }

void CMediaTagList::AppendText(uint16_t tag, const wchar_t* text)
{
    // The text must not be null. The converted string is a temporary that lasts until the end of
    // this statement, long enough for the call that builds the entry.
    AppendText(tag, WideToUtf8(text, std::wcslen(text)).c_str());
}

MetadataTagEntry* CMediaTagList::Take()
{
    MetadataTagEntry* head = m_head;
    m_head = nullptr;
    // Clearing the tail matters as much as clearing the head: Append looks at the tail, and would
    // otherwise link new entries to a list that now belongs to someone else.
    m_tail = nullptr;
    return head;
}

// ---------------------------------------------------------------------------------------------

CMediaSourceProperties::CMediaSourceProperties(const wchar_t* path)
{
    // Each early return leaves both members null, and callers see that as a file without a
    // property store rather than as an error. Media Foundation must already have been started with
    // MFStartup.
    ComPtr<IMFSourceResolver> resolver;
    if (path == nullptr || FAILED(MFCreateSourceResolver(&resolver)))
        return;
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    ComPtr<IUnknown> object;
    if (FAILED(resolver->CreateObjectFromURL(path, MF_RESOLUTION_MEDIASOURCE, nullptr, &type, &object)) ||
        object == nullptr || FAILED(object.As(&m_source)))
        return;
    // Media sources that have no property handler (Wine's among them) answer E_NOINTERFACE.
    if (FAILED(MFGetService(m_source.Get(), MF_PROPERTY_HANDLER_SERVICE, IID_PPV_ARGS(&m_store))))
        m_store.Reset();
}

CMediaSourceProperties::~CMediaSourceProperties()
{
    // A media source has to be shut down explicitly; releasing the last pointer does not do it.
    // The call comes first because it needs m_source, which is released last.
    if (m_source != nullptr)
        m_source->Shutdown();
    m_store.Reset();
    m_source.Reset();
}

// The value must be initialised by the caller, since a failing read clears it. Looking through the
// listed keys first separates a missing property from one that is present but empty, as GetValue
// can succeed for both.
bool ReadListedProperty(IPropertyStore* store, const PROPERTYKEY& key, PROPVARIANT* value)
{
    DWORD count = 0;
    if (store == nullptr || FAILED(store->GetCount(&count)) || count == 0)
        return false;
    for (DWORD i = 0; i < count; ++i) {
        PROPERTYKEY listed{};
        // An index that cannot be read is skipped, so one bad entry does not hide the keys after
        // it.
        if (FAILED(store->GetAt(i, &listed)) || !SameKey(listed, key))
            continue;
        // The first match decides; a failing read ends the search.
        if (SUCCEEDED(store->GetValue(key, value)))
            return true;
        PropVariantClear(value);
        return false;
    }
    return false;
}

MetadataTagEntry* BuildAudioMetadataList(IPropertyStore* store)
{
    // Owns the entries until Take, so an exception in any of the steps below frees what was
    // collected so far.
    CMediaTagList list;
    list.AppendLong(kMediaTagKind, kDecoderMediaAudio);
    if (store != nullptr) {
        AppendStoreTags(&list, store, kAudioDescriptionTags, std::size(kAudioDescriptionTags));
        AppendStoreDurations(&list, store);
        AppendStoreTags(&list, store, kAudioSoundTags, std::size(kAudioSoundTags));
    }
    return list.Take();
}

MetadataTagEntry* BuildVideoMetadataList(IPropertyStore* store, const wchar_t* path, const CMediaInfoBinding& mediaInfo)
{
    CMediaTagList list;
    list.AppendLong(kMediaTagKind, kDecoderMediaVideo);
    if (store != nullptr) {
        AppendStoreFrameRate(&list, store);
        AppendStoreDurations(&list, store);
        AppendStoreTags(&list, store, kVideoSoundTags, std::size(kVideoSoundTags));
    }
    // Passing store == nullptr makes the store and MediaInfo alternatives for duration, frame rate
    // and sound, which avoids entering the same tags twice. A store that exists but lacks one of
    // these values is not completed from MediaInfo.
    AppendMediaInfoPart(&list, path, mediaInfo, store == nullptr);
    return list.Take();
}

void AppendMediaInfoPart(CMediaTagList* list, const wchar_t* path, const CMediaInfoBinding& mediaInfo,
                         bool withStreamValues)
{
    CMediaInfoFile file(mediaInfo);
    // An unbound library ends here as well, leaving the list as it was. That is not treated as a
    // failure.
    if (!file.Open(path))
        return;
    if (withStreamValues)
        AppendStreamValues(list, file);
    AppendStreamFields(list, file, kMediaInfoStreamGeneral, 0, kMediaInfoGeneralFields,
                       std::size(kMediaInfoGeneralFields));
    AppendStreamLists(list, file, kMediaInfoStreamVideo, L"VideoCount", kMediaTagVideoStreams, kMediaInfoVideoFields,
                      std::size(kMediaInfoVideoFields));
    AppendStreamLists(list, file, kMediaInfoStreamAudio, L"AudioCount", kMediaTagAudioStreams, kMediaInfoAudioFields,
                      std::size(kMediaInfoAudioFields));
}

int32_t AddMediaMetadataItem(uint32_t mediaKind, const wchar_t* path, MD_MetadataList* list)
{
    // Tested before the list pointer, so another media kind succeeds even with a null list.
    if (mediaKind != kDecoderMediaAudio && mediaKind != kDecoderMediaVideo)
        return kDecoderOk;
    if (list == nullptr)
        return kDecoderBadArgument;
    // Everything that can throw stays inside, and an exception turns into kDecoderFailed instead
    // of reaching the caller.
    try {
        MetadataTagEntry* entries = nullptr;
        {
            // Every request makes its own media source; it is shut down once the list is built.
            CMediaSourceProperties source(path);
            // TheMediaInfoLibrary is called only in the video branch, so an audio file never
            // triggers loading the library.
            entries = mediaKind == kDecoderMediaAudio
                          ? BuildAudioMetadataList(source.Store())
                          : BuildVideoMetadataList(source.Store(), path, TheMediaInfoLibrary());
        }
        CCountedPtr<CMediaMetadataItem> item;
        try {
            item.reset(new CMediaMetadataItem(entries));
        } catch (...) {
            // Until the item has been constructed the entries are held by a bare pointer, and
            // nothing else would free them.
            FreeMediaEntryList(entries);
            throw;
        }
        // The list takes a reference of its own.
        list->Add(item.get());
        return kDecoderOk;
    } catch (...) {
        return kDecoderFailed;
    }
}
