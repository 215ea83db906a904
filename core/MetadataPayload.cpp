#include "core/MetadataPayload.h"

#include <windows.h>

#include <cstring>
#include <new>

// A value of 2^32 elements of 8 bytes is still a size_t.
static_assert(sizeof(size_t) == 8, "64-bit build");

namespace {

volatile LONG g_liveBlocks = 0;

}  // namespace

void* MetadataAlloc(size_t bytes)
{
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes != 0 ? bytes : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    InterlockedIncrement(&g_liveBlocks);
    return block;
}

void MetadataFree(void* block)
{
    if (block == nullptr)
        return;
    HeapFree(GetProcessHeap(), 0, block);
    InterlockedDecrement(&g_liveBlocks);
}

char* MetadataStrDup(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(MetadataAlloc(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

long MetadataBlockCount()
{
    return InterlockedCompareExchange(&g_liveBlocks, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Tag entries

unsigned MetadataTypeSize(unsigned type, unsigned lastType)
{
    static const unsigned char sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 8, 8};
    if (type == 0 || type > lastType || type >= sizeof(sizes))
        return 0;
    return sizes[type];
}

uint64_t MetadataValueSize(const MetadataTagEntry* entry, unsigned lastType)
{
    return static_cast<uint64_t>(entry->count) * MetadataTypeSize(entry->type, lastType);
}

bool MetadataValueInBlock(const MetadataTagEntry* entry, unsigned lastType)
{
    return MetadataValueSize(entry, lastType) > 4;
}

const void* MetadataValueData(const MetadataTagEntry* entry, unsigned lastType)
{
    return MetadataValueInBlock(entry, lastType) ? entry->value.block : entry->value.bytes;
}

void* MetadataValueData(MetadataTagEntry* entry, unsigned lastType)
{
    return MetadataValueInBlock(entry, lastType) ? entry->value.block : entry->value.bytes;
}

MetadataTagEntry* NewMetadataTagEntry(uint16_t tag, uint16_t type, uint32_t count, const void* values,
                                      unsigned lastType)
{
    auto* entry = static_cast<MetadataTagEntry*>(MetadataAlloc(sizeof(MetadataTagEntry)));
    entry->tag = tag;
    entry->type = type;
    entry->count = count;
    uint64_t size = MetadataValueSize(entry, lastType);
    // A stream-lists entry counts one 8-byte value, which is the address of its array of heads.
    if (type == kTagTypeStreamLists && size > 4)
        size = sizeof(MetadataTagEntry*) * kMediaStreamListSlots;
    if (size > 4) {
        try {
            entry->value.block = MetadataAlloc(static_cast<size_t>(size));
        } catch (...) {
            MetadataFree(entry);
            throw;
        }
        if (values != nullptr)
            std::memcpy(entry->value.block, values, static_cast<size_t>(size));
    } else if (values != nullptr && size != 0) {
        std::memcpy(entry->value.bytes, values, static_cast<size_t>(size));
    }
    return entry;
}

MetadataTagEntry* NewMetadataTextEntry(uint16_t tag, const char* text)
{
    if (text == nullptr)
        text = "";
    return NewMetadataTagEntry(tag, kTagTypeAscii, static_cast<uint32_t>(std::strlen(text) + 1), text);
}

namespace {

void FreeTagEntryList(MetadataTagEntry* list, unsigned lastType)
{
    while (list != nullptr) {
        MetadataTagEntry* next = list->next;
        if (MetadataValueInBlock(list, lastType)) {
            if (list->type == kTagTypeStreamLists && list->value.block != nullptr) {
                auto** heads = static_cast<MetadataTagEntry**>(list->value.block);
                for (int i = 0; i < kMediaStreamListSlots && heads[i] != nullptr; ++i)
                    FreeTagEntryList(heads[i], lastType);
            }
            MetadataFree(list->value.block);
        }
        MetadataFree(list);
        list = next;
    }
}

}  // namespace

void FreeExifEntryList(MetadataTagEntry* list)
{
    FreeTagEntryList(list, kExifLastTagType);
}

void FreeMediaEntryList(MetadataTagEntry* list)
{
    FreeTagEntryList(list, kMediaLastTagType);
}

// ---------------------------------------------------------------------------------------------
// IPTC records

void FreeIptcRecordList(IptcRecordNode* list)
{
    while (list != nullptr) {
        IptcRecordNode* next = list->next;
        if (list->count != 1 && list->value.texts != nullptr) {
            for (int32_t i = 0; i < list->count; ++i)
                MetadataFree(list->value.texts[i]);
        }
        MetadataFree(list->value.pointer);
        MetadataFree(list);
        list = next;
    }
}

// ---------------------------------------------------------------------------------------------
// Blobs

MetadataBlob* NewMetadataBlob(const void* data, uint32_t size)
{
    size_t bytes = offsetof(MetadataBlob, data) + static_cast<size_t>(size);
    if (bytes < sizeof(MetadataBlob))
        bytes = sizeof(MetadataBlob);
    auto* blob = static_cast<MetadataBlob*>(MetadataAlloc(bytes));
    blob->size = size;
    if (data != nullptr && size != 0)
        std::memcpy(blob->data, data, size);
    return blob;
}
