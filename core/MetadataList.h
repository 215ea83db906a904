// Metadata lists: reference-counted lists of metadata items, at most one item per kind, shared with
// the host, and the functions that search and merge any such list.
//
// MD_MetadataList keeps the vtable of the host's compiler: eight slots, the last being the scalar
// deleting destructor (see MetadataItem.h).
#pragma once

#include <cstdint>

#include "core/MetadataItem.h"
#include "core/Table.h"

struct MD_MetadataList {
    virtual int GetCount() = 0;                          // slot 0
    virtual MD_MetadataItem* GetItem(int index) = 0;     // slot 1: with a reference for the caller
    virtual int Add(MD_MetadataItem* item) = 0;          // slot 2: index at which the item was stored
    virtual void RemoveByKind(const GUID* kind) = 0;     // slot 3
    virtual void RemoveAt(int index) = 0;                // slot 4
    virtual void Release() = 0;                          // slot 5
    virtual uint32_t AddRef() = 0;                       // slot 6: count after the increment
    virtual void* DeleteThis(unsigned int flags) = 0;    // slot 7: scalar deleting destructor

protected:
    ~MD_MetadataList() = default;
};

// The plug-in's list: holds one reference on each of its items; reference count 1 after
// construction. Released to 0, it releases its items in order and deletes itself.
class CMetadataList final : public MD_MetadataList {
public:
    CMetadataList();

    int GetCount() override;
    MD_MetadataItem* GetItem(int index) override;
    int Add(MD_MetadataItem* item) override;
    void RemoveByKind(const GUID* kind) override;
    void RemoveAt(int index) override;
    void Release() override;
    uint32_t AddRef() override;
    void* DeleteThis(unsigned int flags) override;

    uint32_t RefCount() const { return m_refCount; }

    // Lists live on the metadata heap like their items.
    static void* operator new(size_t bytes);
    static void operator delete(void* block);

private:
    ~CMetadataList();

    Table<MD_MetadataItem> m_items;
    uint32_t m_refCount;
};

// Searches of any list. Each walks the list with GetCount, GetItem and GetKind and releases every
// item it got; with several items of a kind the last one counts. A payload found stays valid
// while the list holds its item.

// Payload of the item of a kind, or null (also for a null list).
void* FindMetadataPayload(MD_MetadataList* list, const GUID& kind);
MetadataTagEntry* FindExifEntryList(MD_MetadataList* list);
IptcRecordNode* FindIptcRecordList(MD_MetadataList* list);
// Text of the XMP-packet item (its blob data), or null.
const char* FindXmpPacketString(MD_MetadataList* list);
// Value of the 32-bit-value item: -1 when no item has that kind (or its blob holds fewer than four
// bytes), 0 for a null list.
int32_t FindMetadataInt32Value(MD_MetadataList* list);
// 1 when any item has the kind, else 0.
int MetadataListHasKind(MD_MetadataList* list, const GUID& kind);
// Adds to target every item of source whose kind target does not hold yet.
void MergeMetadataLists(MD_MetadataList* target, MD_MetadataList* source);
