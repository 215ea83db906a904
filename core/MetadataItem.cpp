#include "core/MetadataItem.h"

#include <cstring>

bool IsSameMetadataKind(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

CMetadataItem::CMetadataItem(const GUID& kind, void* payload)
    : m_kind(kind), m_refCount(1), m_payload(payload)
{
}

GUID* CMetadataItem::GetKind(GUID* kind)
{
    std::memcpy(kind, &m_kind, sizeof(GUID));
    return kind;
}

uint32_t CMetadataItem::AddRef()
{
    return ++m_refCount;
}

void CMetadataItem::Release()
{
    if (--m_refCount == 0)
        DeleteThis(1);
}

void* CMetadataItem::DeleteThis(unsigned int flags)
{
    if (flags & 1)
        delete this;
    else
        this->~CMetadataItem();
    return this;
}

void* CMetadataItem::operator new(size_t bytes)
{
    return MetadataAlloc(bytes);
}

void CMetadataItem::operator delete(void* block)
{
    MetadataFree(block);
}

CExifMetadataItem::CExifMetadataItem(const GUID& kind, MetadataTagEntry* list) : CMetadataItem(kind, list) {}

CExifMetadataItem::~CExifMetadataItem()
{
    FreeExifEntryList(Entries());
}

void* CExifMetadataItem::GetData()
{
    return m_payload;
}

CIptcMetadataItem::CIptcMetadataItem(const GUID& kind, IptcRecordNode* list) : CMetadataItem(kind, list) {}

CIptcMetadataItem::~CIptcMetadataItem()
{
    FreeIptcRecordList(Records());
}

void* CIptcMetadataItem::GetData()
{
    return m_payload;
}

CMediaMetadataItem::CMediaMetadataItem(MetadataTagEntry* list) : CMetadataItem(kMetadataKindMedia, list) {}

CMediaMetadataItem::~CMediaMetadataItem()
{
    FreeMediaEntryList(Entries());
}

void* CMediaMetadataItem::GetData()
{
    return m_payload;
}

CBlobMetadataItem::CBlobMetadataItem(const GUID& kind, const void* data, uint32_t size)
    : CMetadataItem(kind, NewMetadataBlob(data, size))
{
}

CBlobMetadataItem::~CBlobMetadataItem()
{
    MetadataFree(m_payload);
}

void* CBlobMetadataItem::GetData()
{
    return m_payload;
}

CStringMetadataItem::CStringMetadataItem(const GUID& kind, const char* text)
    : CBlobMetadataItem(kind, text != nullptr ? text : "",
                        static_cast<uint32_t>(std::strlen(text != nullptr ? text : "") + 1))
{
}
