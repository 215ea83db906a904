/* The host's side of the metadata interfaces, written in C as a host built with another compiler
 * sees them: each interface is a pointer to a table of plain function pointers, called by slot
 * number with the object as first argument, and the payloads are read by byte offset. Nothing here
 * includes the plug-in's headers.
 *
 * The file provides (see HostSide.h):
 *  - HostSide_DriveList: calls every slot of a list (and of its items) made by the plug-in;
 *  - HostSide_DeleteItem: calls the last slot of an item made by the plug-in;
 *  - a list and items implemented here, which the plug-in's code is run against. */
#include "HostSide.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* 4 + 2 + 2 + 8 bytes leave no padding, so kinds can be compared whole with memcmp. */
typedef struct HostGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} HostGuid;

typedef struct ItemObject ItemObject;
typedef struct ListObject ListObject;

/* MD_MetadataItem: five slots. */
typedef struct ItemVtbl {
    /* The kind is written into the caller's buffer, whose address is also the return value, as a
       Windows x64 member function returning a 16-byte struct does. The order of the members is the
       contract: moving one makes calls reach the wrong function. */
    HostGuid* (*slot0_GetKind)(ItemObject* self, HostGuid* kind);
    void* (*slot1_GetData)(ItemObject* self);
    void (*slot2_Release)(ItemObject* self);
    uint32_t (*slot3_AddRef)(ItemObject* self);
    /* Bit 0 of flags asks for the memory to be freed as well; with 0 the object is destroyed in
       place. */
    void* (*slot4_Destructor)(ItemObject* self, unsigned int flags);
} ItemVtbl;

/* MD_MetadataList: eight slots. */
typedef struct ListVtbl {
    int32_t (*slot0_GetCount)(ListObject* self);
    /* The item comes back with a reference added for the caller, who must give it up through the
       item's slot 2. */
    ItemObject* (*slot1_GetItem)(ListObject* self, int32_t index);
    int32_t (*slot2_Add)(ListObject* self, ItemObject* item);
    void (*slot3_RemoveByKind)(ListObject* self, const HostGuid* kind);
    void (*slot4_RemoveAt)(ListObject* self, int32_t index);
    void (*slot5_Release)(ListObject* self);
    uint32_t (*slot6_AddRef)(ListObject* self);
    void* (*slot7_Destructor)(ListObject* self, unsigned int flags);
} ListVtbl;

/* The table pointer is the first member, so any object that begins with one, such as HostItem, can
   be handled through this type. */
struct ItemObject {
    const ItemVtbl* vtbl;
};
struct ListObject {
    const ListVtbl* vtbl;
};

static const HostGuid kExif = {0x51493775, 0xA5B1, 0x4CA7, {0xBB, 0x31, 0x7C, 0x46, 0x85, 0x6D, 0x35, 0xB9}};
static const HostGuid kIptc = {0x0FE63733, 0x3850, 0x4A82, {0x82, 0x59, 0x3D, 0x71, 0x76, 0xD8, 0x5D, 0xEA}};
static const HostGuid kXmp = {0x3B66F00F, 0x4AD0, 0x11D9, {0xB0, 0x8F, 0x00, 0xE0, 0x18, 0x76, 0x3F, 0x3C}};
static const HostGuid kMedia = {0x304286F5, 0xB866, 0x43C8, {0xA3, 0x5C, 0x4C, 0x13, 0x09, 0xC8, 0xE0, 0xFD}};

/* ------------------------------------------------------------------------------------------- */
/* Failure report */

static void Fail(HostReport* report, const char* format, ...)
{
    /* The text must already be NUL-terminated on the first call, since each message is appended to
       what is there. */
    size_t used = strlen(report->text);
    va_list args;
    ++report->failures;
    /* The failure has been counted by now, so failures stays right even when the text has no room
       left. */
    if (used + 2 >= sizeof(report->text))
        return;
    va_start(args, format);
    /* One byte is held back for the newline. With a 100-byte text and 90 used, at most 8
       characters are written, the newline goes to 98 and the NUL to 99. */
    vsnprintf(report->text + used, sizeof(report->text) - used - 1, format, args);
    va_end(args);
    used = strlen(report->text);
    if (used + 1 < sizeof(report->text)) {
        report->text[used] = '\n';
        report->text[used + 1] = '\0';
    }
}

/* A failed check is recorded and execution goes on, so code that depends on the condition needs
   its own test. The message arguments are evaluated just on failure; the loop makes the macro one
   statement, fit for an if without braces. */
#define CHECK(report, condition, ...) \
    do { \
        if (!(condition)) \
            Fail((report), __VA_ARGS__); \
    } while (0)

/* These readers copy with memcpy, so the offset need not be aligned and the payload needs no
   declared C type. None of them checks base or the length behind it. */
static uint16_t ReadU16(const void* base, size_t offset)
{
    uint16_t v;
    memcpy(&v, (const uint8_t*)base + offset, sizeof(v));
    return v;
}
static uint32_t ReadU32(const void* base, size_t offset)
{
    uint32_t v;
    memcpy(&v, (const uint8_t*)base + offset, sizeof(v));
    return v;
}
/* Reads a whole pointer of the running process; the payload offsets used here, 8 for the value and
   16 for the link, fit 8-byte pointers. */
static const void* ReadPtr(const void* base, size_t offset)
{
    const void* v;
    memcpy(&v, (const uint8_t*)base + offset, sizeof(v));
    return v;
}

/* Hands on whatever pointer slot 0 returns, which lets a caller check that it is the buffer passed
   in. The buffer must stay alive while the result is used. */
static const HostGuid* KindOf(ItemObject* item, HostGuid* buffer)
{
    return item->vtbl->slot0_GetKind(item, buffer);
}

/* ------------------------------------------------------------------------------------------- */
/* Items and a list of the host's own */

static int g_liveObjects = 0;

/* The item owns its payload and releases it with free(), so the payload must be one malloc or
   calloc block, or NULL. */
typedef struct HostItem {
    const ItemVtbl* vtbl;
    HostGuid kind;
    uint32_t refs;
    void* payload;
} HostItem;

static HostGuid* HostItem_GetKind(ItemObject* self, HostGuid* kind)
{
    memcpy(kind, &((HostItem*)self)->kind, sizeof(*kind));
    return kind;
}
/* Lends the payload without passing ownership; the pointer is good as long as the item lives. */
static void* HostItem_GetData(ItemObject* self)
{
    return ((HostItem*)self)->payload;
}
/* Destroys the item whatever its reference count is. The returned address is for comparison; after
   a call with bit 0 set it must not be dereferenced. */
static void* HostItem_Destructor(ItemObject* self, unsigned int flags)
{
    HostItem* item = (HostItem*)self;
    free(item->payload);
    item->payload = NULL;
    --g_liveObjects;
    if (flags & 1)
        free(item);
    return self;
}
static void HostItem_Release(ItemObject* self)
{
    HostItem* item = (HostItem*)self;
    /* Goes through the table with flag 1, so the last reference frees both the payload and the
       item. */
    if (--item->refs == 0)
        item->vtbl->slot4_Destructor(self, 1);
}
static uint32_t HostItem_AddRef(ItemObject* self)
{
    return ++((HostItem*)self)->refs;
}

static const ItemVtbl kHostItemVtbl = {HostItem_GetKind, HostItem_GetData, HostItem_Release, HostItem_AddRef,
                                       HostItem_Destructor};

/* The caller gets the item with one reference of its own. A payload is copied, so the caller's
   buffer may go away at once; with NULL, payloadBytes is ignored and slot 1 answers NULL. */
void* HostSide_NewItem(const void* kind, const void* payload, size_t payloadBytes)
{
    HostItem* item = (HostItem*)calloc(1, sizeof(HostItem));
    item->vtbl = &kHostItemVtbl;
    memcpy(&item->kind, kind, sizeof(item->kind));
    item->refs = 1;
    if (payload != NULL) {
        item->payload = malloc(payloadBytes);
        memcpy(item->payload, payload, payloadBytes);
    }
    ++g_liveObjects;
    return item;
}

/* Reads the HostItem layout directly, so it must be given an item from HostSide_NewItem and not
   one made by the plug-in. */
uint32_t HostSide_ItemRefs(const void* item)
{
    return ((const HostItem*)item)->refs;
}

/* The host's list keeps items in arrival order and, unlike the plug-in's, does not replace items
 * of the same kind: the plug-in's searches must cope with duplicates. */
typedef struct HostList {
    const ListVtbl* vtbl;
    uint32_t refs;
    int32_t count;
    ItemObject* items[16];
} HostList;

static int32_t HostList_GetCount(ListObject* self)
{
    return ((HostList*)self)->count;
}
static ItemObject* HostList_GetItem(ListObject* self, int32_t index)
{
    HostList* list = (HostList*)self;
    if (index < 0 || index >= list->count)
        return NULL;
    /* The reference is added for the caller on top of the list's own; a bad index returns before
       any count changes. */
    list->items[index]->vtbl->slot3_AddRef(list->items[index]);
    return list->items[index];
}
static int32_t HostList_Add(ListObject* self, ItemObject* item)
{
    HostList* list = (HostList*)self;
    /* A full list answers -1 and takes no reference, so the item stays wholly the caller's. */
    if (list->count == 16)
        return -1;
    item->vtbl->slot3_AddRef(item);
    list->items[list->count] = item;
    /* Returns the index just filled: with two items inside, the new one goes to index 2, 2 is
       returned and the count becomes 3. */
    return list->count++;
}
static void HostList_RemoveAt(ListObject* self, int32_t index)
{
    HostList* list = (HostList*)self;
    int32_t i;
    if (index < 0 || index >= list->count)
        return;
    list->items[index]->vtbl->slot2_Release(list->items[index]);
    /* Closes the gap and keeps the order: removing index 0 of A, B, C leaves B, C. The old last
       slot keeps a stale pointer, but it lies beyond count and is not read. */
    for (i = index; i + 1 < list->count; ++i)
        list->items[i] = list->items[i + 1];
    --list->count;
}
static void HostList_RemoveByKind(ListObject* self, const HostGuid* kind)
{
    HostList* list = (HostList*)self;
    int32_t i;
    /* Runs backwards because RemoveAt shifts later items down. With matches at 1 and 2, going
       forwards would move the second into 1 and step past it. */
    for (i = list->count - 1; i >= 0; --i) {
        HostGuid k;
        if (memcmp(KindOf(list->items[i], &k), kind, sizeof(k)) == 0)
            HostList_RemoveAt(self, i);
    }
}
/* Gives up the list's reference on each item; items that somebody else still holds live on. */
static void* HostList_Destructor(ListObject* self, unsigned int flags)
{
    HostList* list = (HostList*)self;
    int32_t i;
    for (i = 0; i < list->count; ++i)
        list->items[i]->vtbl->slot2_Release(list->items[i]);
    list->count = 0;
    --g_liveObjects;
    if (flags & 1)
        free(list);
    return self;
}
static void HostList_Release(ListObject* self)
{
    HostList* list = (HostList*)self;
    if (--list->refs == 0)
        list->vtbl->slot7_Destructor(self, 1);
}
static uint32_t HostList_AddRef(ListObject* self)
{
    return ++((HostList*)self)->refs;
}

static const ListVtbl kHostListVtbl = {HostList_GetCount, HostList_GetItem, HostList_Add, HostList_RemoveByKind,
                                       HostList_RemoveAt, HostList_Release, HostList_AddRef, HostList_Destructor};

/* The new list is empty and carries one reference, owned by the caller; calloc has already set
   count to 0. */
void* HostSide_NewList(void)
{
    HostList* list = (HostList*)calloc(1, sizeof(HostList));
    list->vtbl = &kHostListVtbl;
    list->refs = 1;
    ++g_liveObjects;
    return list;
}

void HostSide_ReleaseList(void* list)
{
    ((ListObject*)list)->vtbl->slot5_Release((ListObject*)list);
}

void HostSide_ReleaseItem(void* item)
{
    ((ItemObject*)item)->vtbl->slot2_Release((ItemObject*)item);
}

/* Counts the host's own items and lists that have not been destroyed yet; plug-in objects are not
   included. A test can compare the number before and after a run to find a lost or surplus
   reference. */
int HostSide_LiveObjects(void)
{
    return g_liveObjects;
}

/* Each 24-byte node has the tag at 0, the type at 2, the count at 4, the value or its pointer at 8
   and the link at 16. As everything sits in one block, the single free() in the item's destructor
   releases the nodes and the text together. */
void* HostSide_NewExifPayload(size_t* bytes)
{
    /* Two tag entries laid out as the host builds them: orientation (SHORT 6, inline) linked to
     * the make (ASCII "Kelv" + NUL, five bytes, so by pointer). The whole payload is one block:
     * nodes at 0 and 24, the make's text at 48. */
    uint8_t* block = (uint8_t*)calloc(1, 64);
    uint8_t* first = block;
    uint8_t* second = block + 24;
    char* text = (char*)(block + 48);
    uint16_t tag = 0x0112, type = 3, value = 6;
    uint32_t count = 1;
    void* next = second;
    memcpy(first + 0, &tag, 2);
    memcpy(first + 2, &type, 2);
    memcpy(first + 4, &count, 4);
    /* The SHORT fills two bytes of the value field, and the rest stay zero from calloc. */
    memcpy(first + 8, &value, 2);
    memcpy(first + 16, &next, 8);
    tag = 0x010F;
    type = 2;
    count = 5;
    memcpy(text, "Kelv", 5);
    memcpy(second + 0, &tag, 2);
    memcpy(second + 2, &type, 2);
    memcpy(second + 4, &count, 4);
    /* The second node's link at offset 16 is left at the NULL that calloc gave it, which ends the
       list. */
    memcpy(second + 8, &text, 8);
    *bytes = 64;
    return block;
}

/* ------------------------------------------------------------------------------------------- */
/* Driving a list made by the plug-in */

/* The list arrives with reference count 1 and holds, in this order, an EXIF item whose payload is
 * {0x0112 SHORT 6 inline} -> {0x010F ASCII "Canon" by pointer} and an XMP-packet item whose blob
 * holds "<x/>". The host owns the list's one reference; this function releases it through the
 * last slot. */
void HostSide_DriveList(void* dllList, HostReport* report)
{
    ListObject* list = (ListObject*)dllList;
    const ListVtbl* v = list->vtbl;
    ItemObject* item;
    HostGuid kind;
    const uint8_t* entry;
    const uint8_t* blob;
    HostItem* hostExif;
    HostItem* hostIptc;
    HostItem* hostExif2;
    int32_t index;
    void* returned;

    /* Release returns nothing, so its effect is seen through the next AddRef: 1 to 2, back to 1,
       and 2 again. The final Release restores the single reference that the rest relies on. */
    CHECK(report, v->slot6_AddRef(list) == 2, "slot 6 AddRef must return 2");
    v->slot5_Release(list);
    CHECK(report, v->slot6_AddRef(list) == 2, "slot 5 Release must bring the count back to 1");
    v->slot5_Release(list);

    CHECK(report, v->slot0_GetCount(list) == 2, "slot 0 GetCount: %d", v->slot0_GetCount(list));
    CHECK(report, v->slot1_GetItem(list, -1) == NULL, "GetItem(-1) must be null");
    CHECK(report, v->slot1_GetItem(list, 2) == NULL, "GetItem(count) must be null");

    /* Item 0: EXIF, payload read by byte offsets. */
    item = v->slot1_GetItem(list, 0);
    CHECK(report, item != NULL, "GetItem(0) is null");
    if (item == NULL)
        return;
    CHECK(report, KindOf(item, &kind) == &kind, "slot 0 GetKind must return its buffer");
    CHECK(report, memcmp(&kind, &kExif, sizeof(kind)) == 0, "item 0 is not of the EXIF kind");
    entry = (const uint8_t*)item->vtbl->slot1_GetData(item);
    CHECK(report, entry != NULL, "EXIF payload missing");
    if (entry != NULL) {
        const uint8_t* second = (const uint8_t*)ReadPtr(entry, 16);
        CHECK(report, ReadU16(entry, 0) == 0x0112 && ReadU16(entry, 2) == 3 && ReadU32(entry, 4) == 1,
              "first entry header");
        CHECK(report, ReadU16(entry, 8) == 6, "SHORT value inline at offset 8");
        CHECK(report, second != NULL, "first entry must link to the second");
        if (second != NULL) {
            const char* text = (const char*)ReadPtr(second, 8);
            /* "Canon" is five letters, and the count of 6 includes the NUL. */
            CHECK(report, ReadU16(second, 0) == 0x010F && ReadU16(second, 2) == 2 && ReadU32(second, 4) == 6,
                  "second entry header");
            CHECK(report, text != NULL && strcmp(text, "Canon") == 0, "ASCII value by pointer at offset 8");
            CHECK(report, ReadPtr(second, 16) == NULL, "list must end after two entries");
        }
    }
    /* GetItem gave one reference on top of the list's: 1 + 1, then AddRef makes 3. */
    CHECK(report, item->vtbl->slot3_AddRef(item) == 3, "item AddRef after GetItem must return 3");
    /* The first Release undoes the AddRef above, the second the one from GetItem, which leaves the
       list's reference alone. */
    item->vtbl->slot2_Release(item);
    item->vtbl->slot2_Release(item);

    /* Item 1: XMP packet blob {size 5; "<x/>" NUL}. */
    item = v->slot1_GetItem(list, 1);
    CHECK(report, item != NULL, "GetItem(1) is null");
    if (item != NULL) {
        CHECK(report, memcmp(KindOf(item, &kind), &kXmp, sizeof(kind)) == 0, "item 1 is not the XMP packet");
        blob = (const uint8_t*)item->vtbl->slot1_GetData(item);
        /* The size 5 counts the NUL, and comparing five bytes checks that the NUL is really there. */
        CHECK(report, blob != NULL && ReadU32(blob, 0) == 5 && memcmp(blob + 4, "<x/>", 5) == 0,
              "XMP blob must be {5, \"<x/>\\0\"}");
        item->vtbl->slot2_Release(item);
    }

    /* A host-made EXIF item replaces the plug-in's EXIF item and lands at the end. */
    {
        size_t bytes;
        void* payload = HostSide_NewExifPayload(&bytes);
        /* Created without a payload and given the block afterwards: HostSide_NewItem would copy
           the bytes, while this way the item takes over the block itself and later frees it. */
        hostExif = (HostItem*)HostSide_NewItem(&kExif, NULL, 0);
        hostExif->payload = payload;
    }
    /* The list was EXIF, XMP. Dropping the old EXIF item moves XMP to 0, so the new item lands at
       1 and the count stays 2. */
    index = v->slot2_Add(list, (ItemObject*)hostExif);
    CHECK(report, index == 1, "slot 2 Add must return index 1, got %d", index);
    CHECK(report, hostExif->refs == 2, "the list must hold one reference on the host item (refs %u)",
          hostExif->refs);
    CHECK(report, v->slot0_GetCount(list) == 2, "Add must replace the item of the same kind");
    item = v->slot1_GetItem(list, 0);
    if (item != NULL) {
        CHECK(report, memcmp(KindOf(item, &kind), &kXmp, sizeof(kind)) == 0, "XMP item must move to index 0");
        item->vtbl->slot2_Release(item);
    }
    item = v->slot1_GetItem(list, 1);
    CHECK(report, item == (ItemObject*)hostExif, "GetItem(1) must hand back the host's own item");
    if (item != NULL)
        item->vtbl->slot2_Release(item);

    /* Adding the same object again keeps it once, with one reference for the list. */
    index = v->slot2_Add(list, (ItemObject*)hostExif);
    CHECK(report, index == 1 && v->slot0_GetCount(list) == 2 && hostExif->refs == 2,
          "adding the same item twice must keep it once (index %d, refs %u)", index, hostExif->refs);

    /* A second host EXIF item replaces the first, which the list releases. */
    hostExif2 = (HostItem*)HostSide_NewItem(&kExif, "x", 1);
    v->slot2_Add(list, (ItemObject*)hostExif2);
    /* The host still holds its own reference, so refs can be read after the list has let go. The
       Release that follows is the last and destroys the item. */
    CHECK(report, hostExif->refs == 1, "the replaced item must be released by the list (refs %u)", hostExif->refs);
    HostItem_Release((ItemObject*)hostExif);

    /* RemoveByKind and RemoveAt. */
    hostIptc = (HostItem*)HostSide_NewItem(&kIptc, NULL, 0);
    /* The list is now XMP, the second EXIF item and IPTC, in that order. */
    v->slot2_Add(list, (ItemObject*)hostIptc);
    CHECK(report, v->slot0_GetCount(list) == 3, "count after adding IPTC");
    v->slot3_RemoveByKind(list, &kMedia);
    CHECK(report, v->slot0_GetCount(list) == 3, "RemoveByKind of an absent kind must remove nothing");
    v->slot3_RemoveByKind(list, &kExif);
    CHECK(report, v->slot0_GetCount(list) == 2, "RemoveByKind(EXIF) must remove one item");
    CHECK(report, hostExif2->refs == 1, "RemoveByKind must release the removed item");
    /* One index past the end and one below zero; both must leave XMP and IPTC in place. */
    v->slot4_RemoveAt(list, 5);
    v->slot4_RemoveAt(list, -1);
    CHECK(report, v->slot0_GetCount(list) == 2, "RemoveAt of a bad index must remove nothing");
    v->slot4_RemoveAt(list, 0); /* the XMP item */
    CHECK(report, v->slot0_GetCount(list) == 1, "RemoveAt(0) must remove one item");
    item = v->slot1_GetItem(list, 0);
    CHECK(report, item == (ItemObject*)hostIptc, "the IPTC item must be left at index 0");
    if (item != NULL)
        item->vtbl->slot2_Release(item);
    HostItem_Release((ItemObject*)hostExif2);

    /* The host lets go of the list through its last slot, which releases the items it holds. */
    returned = v->slot7_Destructor(list, 1);
    CHECK(report, returned == (void*)list, "slot 7 must return the object's address");
    CHECK(report, hostIptc->refs == 1, "deleting the list must release its items (refs %u)", hostIptc->refs);
    /* Gives up the last host reference. If the plug-in kept its counts right, the three host items
       made in this function are now destroyed. */
    HostItem_Release((ItemObject*)hostIptc);
}

/* Flags 0 asks for destruction without freeing, so the memory of the list remains the caller's to
   dispose of. */
void HostSide_DestroyListInPlace(void* dllList, HostReport* report)
{
    ListObject* list = (ListObject*)dllList;
    void* returned = list->vtbl->slot7_Destructor(list, 0);
    CHECK(report, returned == dllList, "slot 7 with flags 0 must return the object's address");
}

void HostSide_DeleteItem(void* dllItem, unsigned int flags, HostReport* report)
{
    ItemObject* item = (ItemObject*)dllItem;
    void* returned = item->vtbl->slot4_Destructor(item, flags);
    CHECK(report, returned == dllItem, "item slot 4 must return the object's address");
}

/* ------------------------------------------------------------------------------------------- */
/* Reading a media tag-entry list */

typedef struct TextOut {
    /* used counts the characters without the NUL and stays below size, so text + used is where the
       next piece begins. */
    char* text;
    size_t size;
    size_t used;
} TextOut;

static void Put(TextOut* out, const char* format, ...)
{
    va_list args;
    int written;
    /* Room for the NUL alone counts as full. Text that does not fit is dropped without a failure
       in the report, so the caller must supply a large enough buffer. */
    if (out->used + 1 >= out->size)
        return;
    va_start(args, format);
    written = vsnprintf(out->text + out->used, out->size - out->used, format, args);
    va_end(args);
    /* vsnprintf returns the length it would have needed, so a cut piece is clamped. With size 10
       and used 7, "12345" returns 5 but stores "12", and used becomes 9, not 12. */
    if (written > 0)
        out->used += (size_t)written < out->size - out->used ? (size_t)written : out->size - out->used - 1;
}

/* Writes one list as tag:type=value words split by blanks, such as 0100:4=640 for tag 0x0100 of
   type 4, and calls itself for the lists inside a type 14 entry. depth is 0 for the outer list. */
static void DescribeEntries(const uint8_t* entry, TextOut* out, HostReport* report, int depth)
{
    int first = 1;
    int guard = 0;
    /* The guard ends the walk when the links form a loop. It counts per list, and a list that
       reaches 1000 entries is reported below. */
    for (; entry != NULL && guard < 1000; entry = (const uint8_t*)ReadPtr(entry, 16), ++guard) {
        uint16_t tag = ReadU16(entry, 0);
        uint16_t type = ReadU16(entry, 2);
        uint32_t count = ReadU32(entry, 4);
        /* Read before the type is known: for an inline value these eight bytes are no address, so
           block may be followed just in the cases that store a pointer. */
        const uint8_t* block = (const uint8_t*)ReadPtr(entry, 8);
        if (!first)
            Put(out, " ");
        first = 0;
        Put(out, "%04X:%u=", tag, type);
        if (type == 2) {
            /* UTF-8 text with its NUL: inline up to four bytes, else by pointer. */
            const char* text = count <= 4 ? (const char*)(entry + 8) : (const char*)block;
            /* The order matters: count is tested before text[count - 1], and the NUL found there
               bounds strlen. The last part rejects a NUL in the middle: count 4 for "a", NUL, "b",
               NUL gives 2 and fails. */
            CHECK(report, count >= 1 && text != NULL && text[count - 1] == '\0' && strlen(text) + 1 == count,
                  "tag %04X: text count %u does not match its text", tag, count);
            if (text != NULL && count >= 1 && text[count - 1] == '\0')
                Put(out, "\"%s\"", text);
            /* Skips the count check below, which holds for single values and not for text; the
               loop still moves on to the next entry. */
            continue;
        }
        CHECK(report, count == 1, "tag %04X type %u: count %u, expected 1", tag, type, count);
        switch (type) {
        case 4:
            Put(out, "%u", ReadU32(entry, 8));
            break;
        case 5:
            CHECK(report, block != NULL, "tag %04X: rational without its block", tag);
            /* The block holds the numerator in its first four bytes and the denominator in the
               next four, printed unreduced. */
            if (block != NULL)
                Put(out, "%u/%u", ReadU32(block, 0), ReadU32(block, 4));
            break;
        case 12: {
            double value = 0;
            CHECK(report, block != NULL, "tag %04X: double without its block", tag);
            if (block != NULL) {
                memcpy(&value, block, 8);
                /* Fifteen significant digits print 0.1 as 0.1, without the rounding tail that more
                   digits would show. */
                Put(out, "%.15g", value);
            }
            break;
        }
        case 13: {
            long long value = 0;
            CHECK(report, block != NULL, "tag %04X: 64-bit value without its block", tag);
            if (block != NULL) {
                memcpy(&value, block, 8);
                Put(out, "%lld", value);
            }
            break;
        }
        case 14: {
            int slot;
            int ended = 0;
            CHECK(report, depth == 0, "tag %04X: stream lists inside a stream list", tag);
            CHECK(report, block != NULL, "tag %04X: stream lists without their heads", tag);
            Put(out, "{");
            /* The block is an array of five list heads, filled from the front. An empty head sets
               ended, and a later head that is not empty is reported but still described. Two lists
               come out as {first | second}, none as {}. */
            for (slot = 0; block != NULL && slot < 5; ++slot) {
                const uint8_t* head = (const uint8_t*)ReadPtr(block, (size_t)slot * 8);
                if (head == NULL) {
                    ended = 1;
                    continue;
                }
                CHECK(report, !ended, "tag %04X: a stream list after an empty head", tag);
                if (slot > 0)
                    Put(out, " | ");
                DescribeEntries(head, out, report, depth + 1);
            }
            Put(out, "}");
            break;
        }
        default:
            Put(out, "?");
            /* A type outside the cases above leaves a "?" in the text and counts as a failure, and
               the walk goes on with the next entry. */
            Fail(report, "tag %04X: unexpected type %u", tag, type);
            break;
        }
    }
    CHECK(report, guard < 1000, "tag-entry list does not end");
}

void HostSide_DescribeMediaEntries(const void* first, char* out, size_t outBytes, HostReport* report)
{
    TextOut text;
    text.text = out;
    text.size = outBytes;
    text.used = 0;
    /* With no room for even a NUL nothing is walked, so the entry checks do not run either. */
    if (outBytes == 0)
        return;
    out[0] = '\0';
    DescribeEntries((const uint8_t*)first, &text, report, 0);
}

/* Uses the table slots alone, so it works on a list of the plug-in as well as on one from
   HostSide_NewList. */
void HostSide_DescribeMediaItem(void* dllOrHostList, char* out, size_t outBytes, HostReport* report)
{
    ListObject* list = (ListObject*)dllOrHostList;
    int32_t count = list->vtbl->slot0_GetCount(list);
    int32_t i;
    int found = 0;
    if (outBytes != 0)
        out[0] = '\0';
    for (i = 0; i < count; ++i) {
        ItemObject* item = list->vtbl->slot1_GetItem(list, i);
        HostGuid kind;
        if (item == NULL)
            continue;
        if (memcmp(KindOf(item, &kind), &kMedia, sizeof(kind)) == 0) {
            ++found;
            /* Each call starts the text afresh, so with several media items the last one's
               description remains, and the count check below reports the surplus. The data belongs
               to the item, so it is read before the Release. */
            HostSide_DescribeMediaEntries(item->vtbl->slot1_GetData(item), out, outBytes, report);
        }
        /* Balances the reference from GetItem for every item, whether or not its kind matched. */
        item->vtbl->slot2_Release(item);
    }
    CHECK(report, found == 1, "the list holds %d media items, expected 1", found);
}
