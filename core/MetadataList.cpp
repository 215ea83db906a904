#include "core/MetadataList.h"

#include <cstring>

CMetadataList::CMetadataList() : m_items(&Table<MD_MetadataItem>::IgnoreItem), m_refCount(1) {}

CMetadataList::~CMetadataList()
{
    for (int i = 0; i < m_items.GetCount(); ++i)
        m_items.GetAt(i)->Release();
}

int CMetadataList::GetCount()
{
    return m_items.GetCount();
}

MD_MetadataItem* CMetadataList::GetItem(int index)
{
    MD_MetadataItem* item = m_items.GetAt(index);
    if (item != nullptr)
        item->AddRef();
    return item;
}

int CMetadataList::Add(MD_MetadataItem* item)
{
    if (item == nullptr)
        return -1;
    // The reference comes first: when the item is already in the list, RemoveByKind releases the
    // list's old reference without destroying it.
    item->AddRef();
    GUID kind;
    item->GetKind(&kind);
    RemoveByKind(&kind);
    m_items.Add(item);
    return m_items.GetCount() - 1;
}

void CMetadataList::RemoveByKind(const GUID* kind)
{
    if (kind == nullptr)
        return;
    for (int i = m_items.GetCount() - 1; i >= 0; --i) {
        GUID itemKind;
        m_items.GetAt(i)->GetKind(&itemKind);
        if (IsSameMetadataKind(itemKind, *kind))
            RemoveAt(i);
    }
}

void CMetadataList::RemoveAt(int index)
{
    MD_MetadataItem* item = m_items.DetachAt(index);
    if (item != nullptr)
        item->Release();
}

void CMetadataList::Release()
{
    if (--m_refCount == 0)
        DeleteThis(1);
}

uint32_t CMetadataList::AddRef()
{
    return ++m_refCount;
}

void* CMetadataList::DeleteThis(unsigned int flags)
{
    if (flags & 1)
        delete this;
    else
        this->~CMetadataList();
    return this;
}

void* CMetadataList::operator new(size_t bytes)
{
    return MetadataAlloc(bytes);
}

void CMetadataList::operator delete(void* block)
{
    MetadataFree(block);
}

// ---------------------------------------------------------------------------------------------
// Searches

namespace {

// Walks the list; found tells whether any item had the kind, the result is the last one's payload.
void* LastPayloadOfKind(MD_MetadataList* list, const GUID& kind, bool* found)
{
    *found = false;
    void* payload = nullptr;
    if (list == nullptr)
        return nullptr;
    int count = list->GetCount();
    for (int i = 0; i < count; ++i) {
        MD_MetadataItem* item = list->GetItem(i);
        if (item == nullptr)
            continue;
        GUID itemKind;
        item->GetKind(&itemKind);
        if (IsSameMetadataKind(itemKind, kind)) {
            *found = true;
            payload = item->GetData();
        }
        item->Release();
    }
    return payload;
}

}  // namespace

void* FindMetadataPayload(MD_MetadataList* list, const GUID& kind)
{
    bool found;
    return LastPayloadOfKind(list, kind, &found);
}

MetadataTagEntry* FindExifEntryList(MD_MetadataList* list)
{
    return static_cast<MetadataTagEntry*>(FindMetadataPayload(list, kMetadataKindExif));
}

IptcRecordNode* FindIptcRecordList(MD_MetadataList* list)
{
    return static_cast<IptcRecordNode*>(FindMetadataPayload(list, kMetadataKindIptc));
}

const char* FindXmpPacketString(MD_MetadataList* list)
{
    auto* blob = static_cast<const MetadataBlob*>(FindMetadataPayload(list, kMetadataKindXmpPacket));
    if (blob == nullptr)
        return nullptr;
    // The packet is read as a C string: it must end inside the blob.
    const char* text = reinterpret_cast<const char*>(blob->data);
    if (blob->size == 0 || std::memchr(text, '\0', blob->size) == nullptr)
        return nullptr;
    return text;
}

int32_t FindMetadataInt32Value(MD_MetadataList* list)
{
    if (list == nullptr)
        return 0;
    bool found;
    auto* blob = static_cast<const MetadataBlob*>(LastPayloadOfKind(list, kMetadataKindInt32Value, &found));
    if (!found || blob == nullptr || blob->size < sizeof(int32_t))
        return -1;
    int32_t value;
    std::memcpy(&value, blob->data, sizeof(value));
    return value;
}

int MetadataListHasKind(MD_MetadataList* list, const GUID& kind)
{
    bool found;
    LastPayloadOfKind(list, kind, &found);
    return found ? 1 : 0;
}

void MergeMetadataLists(MD_MetadataList* target, MD_MetadataList* source)
{
    if (target == nullptr || source == nullptr)
        return;
    int count = source->GetCount();
    for (int i = 0; i < count; ++i) {
        MD_MetadataItem* item = source->GetItem(i);
        if (item == nullptr)
            continue;
        GUID kind;
        item->GetKind(&kind);
        if (!MetadataListHasKind(target, kind))
            target->Add(item);
        item->Release();
    }
}
