// Payloads of metadata items, laid out byte for byte as the host builds and reads them: the linked
// tag-entry list of EXIF and media metadata, the linked IPTC record list and the sized blob.
//
// Every node, value block, string and blob of a payload comes from the metadata heap below, which
// is the process heap: the same heap the host's C runtime allocates from, so a payload may be freed
// on either side of the module boundary.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// The metadata heap

// Allocates a block; throws std::bad_alloc when the heap cannot supply it. The block is zeroed.
void* MetadataAlloc(size_t bytes);
// Frees a block of MetadataAlloc; null is ignored.
void MetadataFree(void* block);
// Copy of a NUL-terminated narrow text on the metadata heap (null gives null).
char* MetadataStrDup(const char* text);
// Number of blocks of the metadata heap currently allocated and not yet freed.
long MetadataBlockCount();

// ---------------------------------------------------------------------------------------------
// Tag entries

// Value types of a tag entry: the TIFF field types 1 to 12, and for media lists 13 and 14.
enum MetadataTagType : uint16_t {
    kTagTypeByte = 1,
    kTagTypeAscii = 2,
    kTagTypeShort = 3,
    kTagTypeLong = 4,
    kTagTypeRational = 5,
    kTagTypeSByte = 6,
    kTagTypeUndefined = 7,
    kTagTypeSShort = 8,
    kTagTypeSLong = 9,
    kTagTypeSRational = 10,
    kTagTypeFloat = 11,
    kTagTypeDouble = 12,
    kTagTypeInt64 = 13,        // media lists: signed 64-bit integer
    kTagTypeStreamLists = 14,  // media lists: array of five nested list heads
};

// The last type of an EXIF list and of a media list.
constexpr unsigned kExifLastTagType = kTagTypeDouble;
constexpr unsigned kMediaLastTagType = kTagTypeStreamLists;
// Number of nested list heads behind a stream-lists entry.
constexpr int kMediaStreamListSlots = 5;

// One node of a tag-entry list (24 bytes).
struct MetadataTagEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    // The values themselves when count x element size <= 4 (packed from the first byte), else a
    // block of count x element size bytes.
    union {
        uint8_t bytes[8];
        void* block;
    } value;
    MetadataTagEntry* next;
};

static_assert(sizeof(MetadataTagEntry) == 24, "tag entry is 24 bytes");
static_assert(offsetof(MetadataTagEntry, tag) == 0 && offsetof(MetadataTagEntry, type) == 2 &&
                  offsetof(MetadataTagEntry, count) == 4 && offsetof(MetadataTagEntry, value) == 8 &&
                  offsetof(MetadataTagEntry, next) == 16,
              "tag entry layout");

// Element size of a type in a list whose types run from 1 to lastType; 0 for type 0 and for
// types past lastType.
unsigned MetadataTypeSize(unsigned type, unsigned lastType = kMediaLastTagType);
// Bytes of the entry's values: count x element size (64-bit, so it cannot wrap).
uint64_t MetadataValueSize(const MetadataTagEntry* entry, unsigned lastType = kMediaLastTagType);
// True when the entry's values are held in a separate block.
bool MetadataValueInBlock(const MetadataTagEntry* entry, unsigned lastType = kMediaLastTagType);
// Address of the entry's values: its inline bytes or its block (null when the block is missing).
const void* MetadataValueData(const MetadataTagEntry* entry, unsigned lastType = kMediaLastTagType);
void* MetadataValueData(MetadataTagEntry* entry, unsigned lastType = kMediaLastTagType);

// A new unlinked node holding count values of a type, copied from values (zeroes when values is
// null), inline or in a new block by the size rule of lists whose types run to lastType. For a
// stream-lists entry (count 1) values is the array of five list heads, which the node takes over
// as a copy; the nested lists then belong to the node.
MetadataTagEntry* NewMetadataTagEntry(uint16_t tag, uint16_t type, uint32_t count, const void* values,
                                      unsigned lastType = kMediaLastTagType);
// A new unlinked ASCII node of a NUL-terminated narrow text; the count includes the NUL.
MetadataTagEntry* NewMetadataTextEntry(uint16_t tag, const char* text);

// Frees an EXIF list: value blocks of types 1 to 12 that are not inline, then each node.
void FreeExifEntryList(MetadataTagEntry* list);
// Frees a media list: as FreeExifEntryList for types 1 to 14; a stream-lists entry first frees its
// nested lists (in order, up to the first empty head), then its array of heads.
void FreeMediaEntryList(MetadataTagEntry* list);

// ---------------------------------------------------------------------------------------------
// IPTC records

// One node of an IPTC record list (24 bytes).
struct IptcRecordNode {
    // Record number in the low 16 bits, dataset number in the high 16 bits.
    uint32_t id;
    // Number of values.
    int32_t count;
    // count 0: null; count 1: one NUL-terminated narrow string; above 1: array of count strings.
    union {
        void* pointer;
        char* text;
        char** texts;
    } value;
    IptcRecordNode* next;
};

static_assert(sizeof(IptcRecordNode) == 24, "IPTC record is 24 bytes");
static_assert(offsetof(IptcRecordNode, id) == 0 && offsetof(IptcRecordNode, count) == 4 &&
                  offsetof(IptcRecordNode, value) == 8 && offsetof(IptcRecordNode, next) == 16,
              "IPTC record layout");

// The dataset id of record r, dataset d (record 2 dataset 55 is 0x00370002).
constexpr uint32_t IptcDatasetId(uint32_t record, uint32_t dataset) { return record | (dataset << 16); }

// Frees an IPTC list: the strings of each node, its value and the node.
void FreeIptcRecordList(IptcRecordNode* list);

// ---------------------------------------------------------------------------------------------
// Blobs

// Blob payload: a 32-bit size n followed by n data bytes.
struct MetadataBlob {
    uint32_t size;
    uint8_t data[4];  // n bytes in fact
};
static_assert(offsetof(MetadataBlob, data) == 4, "blob data follows its size");

// A new blob holding a copy of size bytes (zeroes when data is null).
MetadataBlob* NewMetadataBlob(const void* data, uint32_t size);
