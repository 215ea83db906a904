#include "core/MetadataTagTables.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cfloat>
#include <string>

#include "core/WinUtils.h"

namespace {

const wchar_t kInvalidTypeLine[] = L"Invalid meta data item typeID\n";

bool IsExifType(unsigned type)
{
    return type >= kTagTypeByte && type <= kExifLastTagType;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

template <class T>
T* NewZeroedItem()
{
    return static_cast<T*>(MetadataAlloc(sizeof(T)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Deleters and comparators

void DeleteExifMetadataItem(ExifMetadataItem* item)
{
    if (item == nullptr)
        return;
    if (MetadataValueInBlock(item, kExifLastTagType))
        MetadataFree(item->value.block);
    MetadataFree(item);
}

void DeleteIptcMetadataItem(IptcMetadataItem* item)
{
    if (item == nullptr)
        return;
    ClearIptcRecord(item);
    MetadataFree(item);
}

int CompareExifItemsByTag(const ExifMetadataItem* a, const ExifMetadataItem* b)
{
    return a->tag < b->tag ? -1 : (a->tag > b->tag ? 1 : 0);
}

int CompareIptcItemsById(const IptcMetadataItem* a, const IptcMetadataItem* b)
{
    return a->id < b->id ? -1 : (a->id > b->id ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Tables

namespace {

// Copy of an EXIF node of a known type; any other node stays all zero.
void CopyValidExifEntry(ExifMetadataItem* target, const ExifMetadataItem* source)
{
    if (IsExifType(source->type))
        CopyExifEntry(target, source);
    else
        DebugTrace(kInvalidTypeLine);
}

// Appends a copy of every node of a list to a table, in list order. A copy fails before it
// touches its zeroed target, so the deleter can always take a half-made item.
template <class Node, class TableType>
void AppendCopies(TableType& table, const Node* list, void (*copy)(Node*, const Node*), void (*destroy)(Node*))
{
    for (const Node* node = list; node != nullptr; node = node->next) {
        Node* item = NewZeroedItem<Node>();
        try {
            copy(item, node);
            table.Add(item);
        } catch (...) {
            destroy(item);
            throw;
        }
    }
}

// A new list of copies of a table's items, each linked in front of the previous one.
template <class Node, class TableType>
Node* ReversedCopies(const TableType& table, void (*copy)(Node*, const Node*), void (*freeList)(Node*))
{
    Node* head = nullptr;
    try {
        for (int i = 0; i < table.GetCount(); ++i) {
            Node* node = NewZeroedItem<Node>();
            node->next = head;
            head = node;
            copy(node, table.GetAt(i));
        }
    } catch (...) {
        freeList(head);
        throw;
    }
    return head;
}

}  // namespace

ExifMetadata::ExifMetadata() : STable<ExifMetadataItem>(&DeleteExifMetadataItem)
{
    SetOwning(true);
}

ExifMetadata::ExifMetadata(const MetadataTagEntry* list) : ExifMetadata()
{
    AppendCopies(*this, list, &CopyValidExifEntry, &DeleteExifMetadataItem);
    Sort(&CompareExifItemsByTag);
}

MetadataTagEntry* ExifMetadata::ToEntryList() const
{
    return ReversedCopies(*this, &CopyValidExifEntry, &FreeExifEntryList);
}

ExifMetadataItem* ExifMetadata::FindTag(uint16_t tag) const
{
    for (int i = 0; i < GetCount(); ++i) {
        if (GetAt(i)->tag == tag)
            return GetAt(i);
    }
    return nullptr;
}

IptcMetadata::IptcMetadata() : STable<IptcMetadataItem>(&DeleteIptcMetadataItem)
{
    SetOwning(true);
}

IptcMetadata::IptcMetadata(const IptcRecordNode* list) : IptcMetadata()
{
    AppendCopies(*this, list, &CopyIptcRecord, &DeleteIptcMetadataItem);
    Sort(&CompareIptcItemsById);
}

IptcRecordNode* IptcMetadata::ToRecordList() const
{
    return ReversedCopies(*this, &CopyIptcRecord, &FreeIptcRecordList);
}

OstraMetadata::OstraMetadata() : STable<OstraMetadataItem>(&DeleteIptcMetadataItem)
{
    SetOwning(true);
}

// ---------------------------------------------------------------------------------------------
// Single EXIF entries

void CopyExifEntry(ExifMetadataItem* target, const ExifMetadataItem* source)
{
    uint64_t size = MetadataValueSize(source, kExifLastTagType);
    void* block = nullptr;
    if (size > 4) {
        block = MetadataAlloc(static_cast<size_t>(size));
        // A node that claims a block but has none copies as zeroes.
        if (source->value.block != nullptr)
            std::memcpy(block, source->value.block, static_cast<size_t>(size));
    }
    target->tag = source->tag;
    target->type = source->type;
    target->count = source->count;
    if (block != nullptr) {
        target->value.block = block;
    } else {
        std::memset(target->value.bytes, 0, sizeof(target->value.bytes));
        std::memcpy(target->value.bytes, source->value.bytes, 4);
    }
}

namespace {

// Replaces the entry's values by count values of a type; the new storage is taken before the old
// block is let go, so a failed allocation leaves the entry as it was.
void ReplaceExifValue(ExifMetadataItem* entry, uint16_t type, uint32_t count, const void* values)
{
    uint64_t size = static_cast<uint64_t>(count) * MetadataTypeSize(type, kExifLastTagType);
    void* block = nullptr;
    if (size > 4) {
        block = MetadataAlloc(static_cast<size_t>(size));
        std::memcpy(block, values, static_cast<size_t>(size));
    }
    if (MetadataValueInBlock(entry, kExifLastTagType))
        MetadataFree(entry->value.block);
    entry->type = type;
    entry->count = count;
    std::memset(entry->value.bytes, 0, sizeof(entry->value.bytes));
    if (block != nullptr)
        entry->value.block = block;
    else if (size != 0)
        std::memcpy(entry->value.bytes, values, static_cast<size_t>(size));
}

}  // namespace

void SetExifEntryShort(ExifMetadataItem* entry, uint16_t value)
{
    ReplaceExifValue(entry, kTagTypeShort, 1, &value);
}

void SetExifEntryRational3(ExifMetadataItem* entry, uint32_t a, uint32_t b, uint32_t c, uint32_t cDenominator)
{
    const uint32_t values[6] = {a, 1, b, 1, c, cDenominator};
    ReplaceExifValue(entry, kTagTypeRational, 3, values);
}

void SetExifEntryUndefined(ExifMetadataItem* entry, const void* bytes, uint32_t n)
{
    ReplaceExifValue(entry, kTagTypeUndefined, n, bytes);
}

// ---------------------------------------------------------------------------------------------
// Text to value

namespace {

// A non-empty run of decimal digits that fits 32 bits unsigned.
bool ParseDigits(const char* text, size_t length, uint32_t* out)
{
    if (length == 0)
        return false;
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!IsDigit(text[i]))
            return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 0xFFFFFFFFull)
            return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// An optional sign, then digits, within [minimum, maximum].
bool ParseSigned(const char* text, size_t length, int64_t minimum, int64_t maximum, int64_t* out)
{
    bool negative = false;
    if (length > 0 && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        ++text;
        --length;
    }
    uint32_t magnitude;
    if (!ParseDigits(text, length, &magnitude))
        return false;
    int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value < minimum || value > maximum)
        return false;
    *out = value;
    return true;
}

bool ParseUnsigned(const char* text, size_t length, uint32_t maximum, uint32_t* out)
{
    return ParseDigits(text, length, out) && *out <= maximum;
}

// An optional sign, then digits with at most one '.', beginning with a digit.
bool ParseDecimal(const char* text, double* out)
{
    const char* p = text;
    if (*p == '+' || *p == '-')
        ++p;
    if (!IsDigit(*p))
        return false;
    int points = 0;
    for (const char* q = p; *q != '\0'; ++q) {
        if (*q == '.') {
            if (++points > 1)
                return false;
        } else if (!IsDigit(*q)) {
            return false;
        }
    }
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == nullptr || *end != '\0' || std::isinf(value))
        return false;
    *out = value;
    return true;
}

}  // namespace

int ParseExifValueFromText(ExifMetadataItem* entry, void* value, const char* text)
{
    if (entry == nullptr || value == nullptr || text == nullptr)
        return 0;
    const size_t length = std::strlen(text);
    uint8_t stored[8] = {};
    size_t storedBytes = 0;
    switch (entry->type) {
    case kTagTypeByte:
    case kTagTypeShort:
    case kTagTypeLong: {
        const uint32_t maximum = entry->type == kTagTypeByte ? 0xFFu : (entry->type == kTagTypeShort ? 0xFFFFu : 0xFFFFFFFFu);
        uint32_t v;
        if (!ParseUnsigned(text, length, maximum, &v))
            return 0;
        storedBytes = MetadataTypeSize(entry->type);
        std::memcpy(stored, &v, storedBytes);  // little-endian: the low bytes
        break;
    }
    case kTagTypeSByte:
    case kTagTypeSShort:
    case kTagTypeSLong: {
        const int64_t maximum = entry->type == kTagTypeSByte ? INT8_MAX : (entry->type == kTagTypeSShort ? INT16_MAX : INT32_MAX);
        int64_t v;
        if (!ParseSigned(text, length, -maximum - 1, maximum, &v))
            return 0;
        int32_t v32 = static_cast<int32_t>(v);
        storedBytes = MetadataTypeSize(entry->type);
        std::memcpy(stored, &v32, storedBytes);
        break;
    }
    case kTagTypeRational:
    case kTagTypeSRational: {
        const char* slash = std::strchr(text, '/');
        if (slash == nullptr)
            return 0;
        const size_t numeratorLength = static_cast<size_t>(slash - text);
        const size_t denominatorLength = length - numeratorLength - 1;
        uint32_t parts[2];
        if (entry->type == kTagTypeRational) {
            if (!ParseDigits(text, numeratorLength, &parts[0]) || !ParseDigits(slash + 1, denominatorLength, &parts[1]))
                return 0;
        } else {
            int64_t n, d;
            if (!ParseSigned(text, numeratorLength, INT32_MIN, INT32_MAX, &n) ||
                !ParseSigned(slash + 1, denominatorLength, INT32_MIN, INT32_MAX, &d))
                return 0;
            parts[0] = static_cast<uint32_t>(static_cast<int32_t>(n));
            parts[1] = static_cast<uint32_t>(static_cast<int32_t>(d));
        }
        storedBytes = sizeof(parts);
        std::memcpy(stored, parts, storedBytes);
        break;
    }
    case kTagTypeFloat:
    case kTagTypeDouble: {
        double v;
        if (!ParseDecimal(text, &v))
            return 0;
        if (entry->type == kTagTypeFloat) {
            if (std::fabs(v) > FLT_MAX)
                return 0;
            float f = static_cast<float>(v);
            storedBytes = sizeof(f);
            std::memcpy(stored, &f, storedBytes);
        } else {
            storedBytes = sizeof(v);
            std::memcpy(stored, &v, storedBytes);
        }
        break;
    }
    case kTagTypeUndefined:
        if (entry->tag != 0x9101 || !IsDigit(text[0]))
            return 0;
        stored[0] = static_cast<uint8_t>(text[0] - '0');
        storedBytes = 1;
        break;
    default:
        return 0;
    }
    std::memcpy(value, stored, storedBytes);
    entry->count = 1;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Dates

int ExifDateToSystemTime(const ExifMetadataItem* entry, SYSTEMTIME* time)
{
    if (entry == nullptr || time == nullptr || entry->type != kTagTypeAscii)
        return 0;
    const bool dateOnly = entry->tag == 0xB01D;
    if (entry->count < (dateOnly ? 11u : 20u))
        return 0;
    const char* text = static_cast<const char*>(MetadataValueData(entry, kExifLastTagType));
    if (text == nullptr)
        return 0;
    const void* end = std::memchr(text, '\0', entry->count);
    const int bytes = end != nullptr ? static_cast<int>(static_cast<const char*>(end) - text) : static_cast<int>(entry->count);
    std::wstring wide(static_cast<size_t>(bytes), L'\0');
    int chars = bytes > 0 ? MultiByteToWideChar(CP_ACP, 0, text, bytes, wide.data(), bytes) : 0;
    wide.resize(static_cast<size_t>(chars > 0 ? chars : 0));

    // Fields separated by runs of ':' and ' '; each must begin with a digit and fit a WORD.
    WORD fields[6] = {};
    const int wanted = dateOnly ? 3 : 6;
    size_t position = 0;
    for (int i = 0; i < wanted; ++i) {
        while (position < wide.size() && (wide[position] == L':' || wide[position] == L' '))
            ++position;
        if (position >= wide.size() || wide[position] < L'0' || wide[position] > L'9')
            return 0;
        unsigned long value = 0;
        while (position < wide.size() && wide[position] >= L'0' && wide[position] <= L'9') {
            value = value * 10 + static_cast<unsigned long>(wide[position] - L'0');
            if (value > 0xFFFF)
                return 0;
            ++position;
        }
        // The rest of a field up to the next separator is not read.
        while (position < wide.size() && wide[position] != L':' && wide[position] != L' ')
            ++position;
        fields[i] = static_cast<WORD>(value);
    }
    SYSTEMTIME result = *time;
    result.wYear = fields[0];
    result.wMonth = fields[1];
    result.wDay = fields[2];
    if (!dateOnly) {
        result.wHour = fields[3];
        result.wMinute = fields[4];
        result.wSecond = fields[5];
    }
    result.wDayOfWeek = 0;
    result.wMilliseconds = 0;
    *time = result;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Single IPTC records

void CopyIptcRecord(IptcMetadataItem* target, const IptcMetadataItem* source)
{
    void* value = nullptr;
    if (source->count == 1) {
        value = MetadataStrDup(source->value.text);
    } else if (source->count > 1) {
        auto** texts = static_cast<char**>(MetadataAlloc(sizeof(char*) * static_cast<size_t>(source->count)));
        try {
            for (int32_t i = 0; i < source->count; ++i) {
                const char* text = source->value.texts != nullptr ? source->value.texts[i] : nullptr;
                texts[i] = MetadataStrDup(text != nullptr ? text : "");
            }
        } catch (...) {
            for (int32_t i = 0; i < source->count; ++i)
                MetadataFree(texts[i]);
            MetadataFree(texts);
            throw;
        }
        value = texts;
    }
    target->id = source->id;
    target->count = source->count;
    target->value.pointer = value;
}

void ClearIptcRecord(IptcMetadataItem* record)
{
    if (record == nullptr)
        return;
    if (record->count > 1 && record->value.texts != nullptr) {
        for (int32_t i = 0; i < record->count; ++i)
            MetadataFree(record->value.texts[i]);
    }
    MetadataFree(record->value.pointer);
    record->count = 0;
    record->value.pointer = nullptr;
}

namespace {

bool IsIptcDateDataset(uint32_t id)
{
    return id == kIptcReleaseDate || id == kIptcDateCreated || id == kIptcDigitalCreationDate;
}

bool IsIptcTimeDataset(uint32_t id)
{
    return id == kIptcReleaseTime || id == kIptcTimeCreated || id == kIptcDigitalCreationTime;
}

// The single text of a count-1 record of exactly length characters, else null.
const char* SingleText(const IptcMetadataItem* record, size_t length)
{
    if (record->count != 1 || record->value.text == nullptr || std::strlen(record->value.text) != length)
        return nullptr;
    return record->value.text;
}

bool DigitsAt(const char* text, size_t first, size_t count, WORD* out)
{
    unsigned value = 0;
    for (size_t i = first; i < first + count; ++i) {
        if (!IsDigit(text[i]))
            return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    *out = static_cast<WORD>(value);
    return true;
}

}  // namespace

int IptcDateToSystemTime(const IptcMetadataItem* record, SYSTEMTIME* time)
{
    if (time == nullptr)
        return 0;
    std::memset(time, 0, sizeof(*time));
    if (record == nullptr || !IsIptcDateDataset(record->id))
        return 0;
    const char* text = SingleText(record, 8);
    SYSTEMTIME result{};
    if (text == nullptr || !DigitsAt(text, 0, 4, &result.wYear) || !DigitsAt(text, 4, 2, &result.wMonth) ||
        !DigitsAt(text, 6, 2, &result.wDay))
        return 0;
    *time = result;
    return 1;
}

int IptcTimeToSystemTime(const IptcMetadataItem* record, SYSTEMTIME* time, int* zoneMinutes)
{
    if (time == nullptr)
        return 0;
    std::memset(time, 0, sizeof(*time));
    if (record == nullptr || !IsIptcTimeDataset(record->id))
        return 0;
    const char* text = SingleText(record, 11);
    SYSTEMTIME result{};
    WORD zoneHours, zoneRest;
    if (text == nullptr || !DigitsAt(text, 0, 2, &result.wHour) || !DigitsAt(text, 2, 2, &result.wMinute) ||
        !DigitsAt(text, 4, 2, &result.wSecond) || !DigitsAt(text, 7, 2, &zoneHours) || !DigitsAt(text, 9, 2, &zoneRest))
        return 0;
    int zone = zoneHours * 60 + zoneRest;
    if (text[6] == '-')
        zone = -zone;
    *time = result;
    if (zoneMinutes != nullptr)
        *zoneMinutes = zone;
    return 1;
}

int SetIptcDateTime(IptcMetadataItem* record, const SYSTEMTIME* time, int zoneMinutes)
{
    if (record == nullptr)
        return 0;
    ClearIptcRecord(record);
    if (time == nullptr)
        return 0;
    char text[64];
    if (IsIptcDateDataset(record->id)) {
        std::snprintf(text, sizeof(text), "%4.4u%2.2u%2.2u", time->wYear, time->wMonth, time->wDay);
    } else if (IsIptcTimeDataset(record->id)) {
        const int magnitude = zoneMinutes < 0 ? -zoneMinutes : zoneMinutes;
        std::snprintf(text, sizeof(text), "%2.2u%2.2u%2.2u%c%2.2d%2.2d", time->wHour, time->wMinute, time->wSecond,
                      zoneMinutes >= 0 ? '+' : '-', magnitude / 60, magnitude % 60);
    } else {
        return 0;
    }
    record->value.text = MetadataStrDup(text);
    record->count = 1;
    return 1;
}
