// Metadata in table form: EXIF entries keyed by tag, IPTC records and the host's own records keyed
// by dataset id, and the operations on single entries: copies, value setters, display texts, text
// parsing and date conversions.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/MetadataPayload.h"
#include "core/Table.h"

// An EXIF entry of a table: the fields of a tag entry, its next pointer null.
using ExifMetadataItem = MetadataTagEntry;
// An IPTC record, or a host record of the same layout, of a table; its next pointer null.
using IptcMetadataItem = IptcRecordNode;
using OstraMetadataItem = IptcRecordNode;

// Frees the value block (when the values take more than 4 bytes), then the item; null is ignored.
void DeleteExifMetadataItem(ExifMetadataItem* item);
// ClearIptcRecord, then frees the item; null is ignored.
void DeleteIptcMetadataItem(IptcMetadataItem* item);
// -1, 0 or 1 on the 16-bit tags.
int CompareExifItemsByTag(const ExifMetadataItem* a, const ExifMetadataItem* b);
// -1, 0 or 1 on the unsigned dataset ids.
int CompareIptcItemsById(const IptcMetadataItem* a, const IptcMetadataItem* b);

// Owning table of EXIF entries, sorted ascending by tag once filled from a list.
class ExifMetadata : public STable<ExifMetadataItem> {
public:
    ExifMetadata();
    // Copies every node of an EXIF list in list order, then sorts by tag. A node of a type outside
    // 1 to 12 gives an all-zero item (and a line to the debugger).
    explicit ExifMetadata(const MetadataTagEntry* list);

    // A new EXIF list holding a copy of every item, in the reverse of the table's order; null for
    // an empty table.
    MetadataTagEntry* ToEntryList() const;
    // The first item with the tag, or null.
    ExifMetadataItem* FindTag(uint16_t tag) const;
};

// Owning table of IPTC records, sorted ascending by dataset id once filled from a list.
class IptcMetadata : public STable<IptcMetadataItem> {
public:
    IptcMetadata();
    explicit IptcMetadata(const IptcRecordNode* list);

    // A new IPTC list holding a deep copy of every record, in the reverse of the table's order;
    // null for an empty table.
    IptcRecordNode* ToRecordList() const;
};

// Owning table of the host's own records (IPTC layout), filled by the XMP mapping.
class OstraMetadata : public STable<OstraMetadataItem> {
public:
    OstraMetadata();
};

// ---------------------------------------------------------------------------------------------
// Single EXIF entries

// Copies tag, type, count and the values (a block of more than 4 bytes into a new block). The
// target's own value block, if any, is not freed and its next pointer is left as it was.
void CopyExifEntry(ExifMetadataItem* target, const ExifMetadataItem* source);
// Frees the entry's value block, then makes it one SHORT.
void SetExifEntryShort(ExifMetadataItem* entry, uint16_t value);
// Frees the entry's value block, then makes it three RATIONALs {a/1, b/1, c/cDenominator}.
void SetExifEntryRational3(ExifMetadataItem* entry, uint32_t a, uint32_t b, uint32_t c, uint32_t cDenominator);
// Frees the entry's value block, then makes it n UNDEFINED bytes (inline up to 4).
void SetExifEntryUndefined(ExifMetadataItem* entry, const void* bytes, uint32_t n);

// Narrow text of one component (index < count) into a buffer of 32 characters. 1 on success; 0
// for a bad index, a type without component text (ASCII, and UNDEFINED outside 0x9101, 0xA300
// and 0xA301) or a text that does not fit.
constexpr int kExifComponentChars = 32;
int FormatExifComponent(const ExifMetadataItem* entry, char* buffer, uint32_t index);

// Parses one value of the entry's type from a narrow text into value (8 bytes of storage) and
// sets the entry's count to 1. 0, count unchanged, when the text is not a value of that type:
// malformed, or outside the type's range.
int ParseExifValueFromText(ExifMetadataItem* entry, void* value, const char* text);

// Display text of the entry into a UTF-16 buffer of length characters (cleared first). 1 on
// success; 0 when the text does not fit or the entry cannot be shown. Named value texts come from
// the string resources of the imaging library's resource module; a missing string is empty.
int FormatExifValueText(const ExifMetadataItem* entry, wchar_t* buffer, int length);

// EXIF date and time text "YYYY:MM:DD hh:mm:ss" (the date alone for the GPS date stamp 0xB01D)
// into a SYSTEMTIME; 1 on success, 0 (output untouched) when a field is missing or not numeric.
int ExifDateToSystemTime(const ExifMetadataItem* entry, SYSTEMTIME* time);

// ---------------------------------------------------------------------------------------------
// Single IPTC records

constexpr uint32_t kIptcDateCreated = IptcDatasetId(2, 55);
constexpr uint32_t kIptcTimeCreated = IptcDatasetId(2, 60);
constexpr uint32_t kIptcReleaseDate = IptcDatasetId(2, 30);
constexpr uint32_t kIptcReleaseTime = IptcDatasetId(2, 35);
constexpr uint32_t kIptcDigitalCreationDate = IptcDatasetId(2, 62);
constexpr uint32_t kIptcDigitalCreationTime = IptcDatasetId(2, 63);

// Copies id and count and deep-copies the strings; in an array a null string becomes empty. The
// target's own strings, if any, are not freed and its next pointer is left as it was.
void CopyIptcRecord(IptcMetadataItem* target, const IptcMetadataItem* source);
// Frees the record's strings, then sets count 0 and value null.
void ClearIptcRecord(IptcMetadataItem* record);
// "YYYYMMDD" of a date record into year, month and day (the rest zero); 1 on success.
int IptcDateToSystemTime(const IptcMetadataItem* record, SYSTEMTIME* time);
// "hhmmss+hhmm" of a time record into hour, minute and second (the rest zero) and the zone offset
// in minutes; 1 on success (the zone is written only then).
int IptcTimeToSystemTime(const IptcMetadataItem* record, SYSTEMTIME* time, int* zoneMinutes);
// Replaces the record's values by one date or time text; 0, record cleared, for a dataset that is
// neither a date nor a time.
int SetIptcDateTime(IptcMetadataItem* record, const SYSTEMTIME* time, int zoneMinutes);
