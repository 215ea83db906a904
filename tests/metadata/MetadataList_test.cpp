/*
 * Exercises the metadata heap's tag entries, IPTC records, reference-counted items and the list
 * that holds them, checking byte layouts as well as behaviour. A fixture notes the number of live
 * heap blocks and host objects before a test and demands the same numbers afterwards, so a missed
 * or doubled release fails even where no expectation names it. Small builders make a sample list
 * of one EXIF and one XMP item, whose list ends up as sole owner. Later tests pass these lists to
 * host-side helpers, or run the finders and the merge over a host-made list, to check that both
 * sides agree on layout and ownership.
 */
#include "core/MetadataList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/HostSide.h"

namespace {

// Every test must give back every block of the metadata heap it took.
class MetadataHeap : public ::testing::Test {
protected:
    // The counts are taken as a baseline instead of being assumed zero, so blocks that live longer
    // than one test do not matter. Tests also use m_blocks directly when they expect an exact
    // number of survivors.
    void SetUp() override { m_blocks = MetadataBlockCount(); m_hostObjects = HostSide_LiveObjects(); }
    void TearDown() override
    {
        EXPECT_EQ(MetadataBlockCount(), m_blocks) << "metadata blocks leaked or freed twice";
        EXPECT_EQ(HostSide_LiveObjects(), m_hostObjects) << "host objects leaked";
    }
    long m_blocks = 0;
    int m_hostObjects = 0;
};

// Copies the bytes as they lie in memory, so a moved or resized field shows up even if code using
// the field names would still agree with itself.
std::vector<uint8_t> RawBytes(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

const void* PointerAt(const void* base, size_t offset)
{
    const void* v;
    // memcpy reads the pointer without assuming that the address is aligned for it or that a
    // pointer object was declared there.
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof(v));
    return v;
}

// An EXIF list {0x0112 SHORT 6} -> {0x010F ASCII "Canon"}.
MetadataTagEntry* SampleExifList()
{
    uint16_t six = 6;
    // Six in a SHORT takes two bytes and stays inside the node, while "Canon" with its NUL takes
    // six and needs a block of its own. The whole list is therefore three heap blocks: two nodes
    // and one text.
    MetadataTagEntry* first = NewMetadataTagEntry(0x0112, kTagTypeShort, 1, &six, kExifLastTagType);
    first->next = NewMetadataTextEntry(0x010F, "Canon");
    return first;
}

// The caller gets the list with one reference. Index 0 is the EXIF item and index 1 the XMP
// packet; several tests rely on that order.
CMetadataList* SampleList()
{
    auto* list = new CMetadataList();
    auto* exif = new CExifMetadataItem(kMetadataKindExif, SampleExifList());
    auto* xmp = new CStringMetadataItem(kMetadataKindXmpPacket, "<x/>");
    list->Add(exif);
    list->Add(xmp);
    // Add took a reference of its own, so dropping the creating ones leaves the list as the only
    // owner and its release destroys both items.
    exif->Release();
    xmp->Release();
    return list;
}

TEST_F(MetadataHeap, TagEntryValuesInlineOrByPointer)
{
    struct Case {
        uint16_t type;
        uint32_t count;
        std::vector<uint8_t> values;
        bool byPointer;
    };
    // The cases sit on both sides of the four-byte limit: two SHORTs are 4 bytes and stay inline,
    // three are 6 and go to a block. For ASCII the NUL counts, so "abc" is inline and "abcd" is
    // not.
    const Case cases[] = {
        {kTagTypeShort, 2, {0x34, 0x12, 0x78, 0x56}, false},
        {kTagTypeShort, 3, {1, 0, 2, 0, 3, 0}, true},
        {kTagTypeAscii, 4, {'a', 'b', 'c', 0}, false},
        {kTagTypeAscii, 5, {'a', 'b', 'c', 'd', 0}, true},
        {kTagTypeLong, 1, {1, 2, 3, 4}, false},
        {kTagTypeRational, 1, {1, 0, 0, 0, 2, 0, 0, 0}, true},
        {kTagTypeInt64, 1, {1, 2, 3, 4, 5, 6, 7, 8}, true},
    };
    for (const Case& c : cases) {
        MetadataTagEntry* entry = NewMetadataTagEntry(0x1234, c.type, c.count, c.values.data());
        // The node is 24 bytes: tag at 0, type at 2, count at 4, value or block pointer at 8, next
        // at 16. These offsets need 8-byte pointers, and the byte checks below need little-endian
        // order.
        std::vector<uint8_t> raw = RawBytes(entry, 24);
        EXPECT_EQ(raw[0], 0x34);
        EXPECT_EQ(raw[1], 0x12);
        EXPECT_EQ(raw[2], c.type);
        EXPECT_EQ(raw[4], c.count);
        EXPECT_EQ(PointerAt(entry, 16), nullptr);
        if (c.byPointer) {
            const void* block = PointerAt(entry, 8);
            // Stops here on null, because the next line reads through the pointer.
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(RawBytes(block, c.values.size()), c.values) << "type " << c.type << " count " << c.count;
        } else {
            EXPECT_EQ(RawBytes(entry->value.bytes, c.values.size()), c.values) << "type " << c.type;
        }
        EXPECT_EQ(MetadataValueInBlock(entry), c.byPointer);
        // The media variant of the free is used because the last case has a type outside the EXIF
        // range.
        FreeMediaEntryList(entry);
    }
}

TEST_F(MetadataHeap, TypeSizesFollowTheListRange)
{
    // Indexed by type number, in bytes for one component. Types 0 and 15 have no size in either
    // range.
    const unsigned expected[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 8, 8, 0};
    for (unsigned type = 0; type < 16; ++type) {
        EXPECT_EQ(MetadataTypeSize(type, kMediaLastTagType), expected[type]) << type;
        // The EXIF range ends at type 12, so types 13 and 14 measure 8 bytes in a media list but 0
        // in an EXIF list. Code that sizes a value must pass the range of the list it came from.
        EXPECT_EQ(MetadataTypeSize(type, kExifLastTagType), type <= 12 ? expected[type] : 0u) << type;
    }
}

TEST_F(MetadataHeap, FreeingListsReleasesEveryBlock)
{
    // An EXIF list of every TIFF type, some values by pointer.
    MetadataTagEntry* exif = nullptr;
    // A count of 3 mixes both storage forms: three BYTEs fit inline, three SHORTs make 6 bytes and
    // need a block. Each entry is put in front, so the list runs from type 12 down to 1.
    for (uint16_t type = 1; type <= 12; ++type) {
        MetadataTagEntry* entry = NewMetadataTagEntry(type, type, 3, nullptr, kExifLastTagType);
        entry->next = exif;
        exif = entry;
    }
    FreeExifEntryList(exif);
    FreeExifEntryList(nullptr);

    // Media list: a stream-lists entry with two nested lists, and one whose first head is empty.
    MetadataTagEntry* heads[kMediaStreamListSlots] = {SampleExifList(), NewMetadataTextEntry(0xF080, "mp4a")};
    // The nested lists belong to the new entry from here on: nothing else in the test frees them,
    // and the fixture requires their blocks back.
    MetadataTagEntry* media = NewMetadataTagEntry(0xFFF0, kTagTypeStreamLists, 1, heads);
    MetadataTagEntry* noHeads[kMediaStreamListSlots] = {};
    media->next = NewMetadataTagEntry(0xFFF1, kTagTypeStreamLists, 1, noHeads);
    int64_t duration = 1234567;
    media->next->next = NewMetadataTagEntry(0xF018, kTagTypeInt64, 1, &duration);
    FreeMediaEntryList(media);

    // IPTC records of counts 0, 1 and 3.
    auto* none = static_cast<IptcRecordNode*>(MetadataAlloc(sizeof(IptcRecordNode)));
    auto* one = static_cast<IptcRecordNode*>(MetadataAlloc(sizeof(IptcRecordNode)));
    auto* three = static_cast<IptcRecordNode*>(MetadataAlloc(sizeof(IptcRecordNode)));
    none->id = IptcDatasetId(2, 25);
    one->id = IptcDatasetId(2, 5);
    one->count = 1;
    one->value.text = MetadataStrDup("title");
    three->id = IptcDatasetId(2, 25);
    three->count = 3;
    // From two texts on, the value is an array of pointers in its own block, whereas a single text
    // hangs directly on the node. This record takes five blocks: node, array and three strings.
    three->value.texts = static_cast<char**>(MetadataAlloc(3 * sizeof(char*)));
    for (int i = 0; i < 3; ++i)
        three->value.texts[i] = MetadataStrDup("kw");
    none->next = one;
    one->next = three;
    FreeIptcRecordList(none);
}

TEST_F(MetadataHeap, IptcRecordLayout)
{
    // The record number fills the low 16 bits of the id and the dataset the high 16, so 2:55 is
    // 0x00370002 and is stored as 02 00 37 00. The count follows at offset 4 and the value pointer
    // at 8.
    IptcRecordNode record{};
    record.id = IptcDatasetId(2, 55);
    record.count = 1;
    char text[] = "20240229";
    record.value.text = text;
    std::vector<uint8_t> raw = RawBytes(&record, 8);
    EXPECT_EQ(raw, (std::vector<uint8_t>{0x02, 0x00, 0x37, 0x00, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(PointerAt(&record, 8), text);
}

TEST_F(MetadataHeap, StringItemBlobCountsItsNul)
{
    auto* item = new CStringMetadataItem(kMetadataKindXmpPacket, "abc");
    auto* blob = static_cast<const uint8_t*>(item->GetData());
    // A blob starts with its length as a 32-bit little-endian number. The NUL is included, so
    // "abc" gives 4.
    EXPECT_EQ(RawBytes(blob, 8), (std::vector<uint8_t>{4, 0, 0, 0, 'a', 'b', 'c', 0}));
    GUID kind{};
    EXPECT_EQ(item->GetKind(&kind), &kind);
    EXPECT_TRUE(IsSameMetadataKind(kind, kMetadataKindXmpPacket));
    item->Release();
}

TEST_F(MetadataHeap, ListReferenceCounting)
{
    CMetadataList* list = SampleList();
    EXPECT_EQ(list->RefCount(), 1u);
    EXPECT_EQ(list->AddRef(), 2u);
    list->Release();
    EXPECT_EQ(list->GetCount(), 2);

    MD_MetadataItem* exif = list->GetItem(0);
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(exif->AddRef(), 3u);  // the list's, GetItem's and this one
    exif->Release();
    // The first release undoes AddRef, this one gives back the reference that GetItem handed out.
    exif->Release();
    EXPECT_EQ(list->GetItem(-1), nullptr);
    EXPECT_EQ(list->GetItem(2), nullptr);

    // An item outliving its list: the list's release leaves the caller's reference.
    MD_MetadataItem* xmp = list->GetItem(1);
    list->Release();
    GUID kind;
    xmp->GetKind(&kind);
    EXPECT_TRUE(IsSameMetadataKind(kind, kMetadataKindXmpPacket));
    EXPECT_EQ(xmp->AddRef(), 2u);
    xmp->Release();
    xmp->Release();
}

TEST_F(MetadataHeap, AddReplacesTheSameKindAndMovesToTheEnd)
{
    CMetadataList* list = SampleList();
    long before = MetadataBlockCount();
    auto* exif = new CExifMetadataItem(kMetadataKindExif, NewMetadataTextEntry(0x0110, "EOS"));
    // Returns the new item's index: the old EXIF item leaves slot 0, the XMP packet moves down to
    // it and the new item lands at 1.
    EXPECT_EQ(list->Add(exif), 1);
    // The old EXIF item is gone (object, two nodes and the text block of "Canon"); the new one
    // (object and one node, "EOS" inline) stays.
    EXPECT_EQ(MetadataBlockCount(), before - 4 + 2);
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(FindExifEntryList(list), exif->Entries());

    // The same object again: still once, at the end, one reference for the list.
    auto* iptc = new CIptcMetadataItem(kMetadataKindIptc, nullptr);
    list->Add(iptc);
    // The order before was XMP, EXIF, IPTC; adding the EXIF item again makes it XMP, IPTC, EXIF,
    // hence index 2.
    EXPECT_EQ(list->Add(exif), 2);
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(exif->RefCount(), 2u);
    exif->Release();
    EXPECT_EQ(exif->RefCount(), 1u);
    iptc->Release();

    EXPECT_EQ(list->Add(nullptr), -1);
    EXPECT_EQ(list->GetCount(), 3);
    list->Release();
}

TEST_F(MetadataHeap, RemoveByKindAndRemoveAt)
{
    CMetadataList* list = SampleList();
    auto* media = new CMediaMetadataItem(NewMetadataTextEntry(0xF101, "title"));
    list->Add(media);
    media->Release();
    ASSERT_EQ(list->GetCount(), 3);

    // A kind that is not in the list, and a null kind, leave the list as it is.
    list->RemoveByKind(&kMetadataKindIptc);
    EXPECT_EQ(list->GetCount(), 3);
    list->RemoveByKind(nullptr);
    EXPECT_EQ(list->GetCount(), 3);
    list->RemoveByKind(&kMetadataKindExif);
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(FindExifEntryList(list), nullptr);

    // With two items left, 2 is the first index past the end.
    for (int bad : {-1, 2, 1000})
        list->RemoveAt(bad);
    EXPECT_EQ(list->GetCount(), 2);
    list->RemoveAt(0);  // the XMP packet
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(1), nullptr);
    // The test gave up its own reference above; media can still be used because the list holds
    // one.
    EXPECT_EQ(FindMetadataPayload(list, kMetadataKindMedia), media->Entries());
    list->Release();
}

TEST_F(MetadataHeap, ListGrowsPastItsFirstTable)
{
    // Kinds differ in their first four bytes: 100 distinct items.
    auto* list = new CMetadataList();
    for (uint32_t i = 0; i < 100; ++i) {
        GUID kind = kMetadataKindExtraBlob;
        // Each item needs its own kind, since Add would otherwise replace the previous one and the
        // count would stay at 1.
        kind.Data1 = i;
        auto* item = new CBlobMetadataItem(kind, &i, sizeof(i));
        EXPECT_EQ(list->Add(item), static_cast<int>(i));
        item->Release();
    }
    EXPECT_EQ(list->GetCount(), 100);
    MD_MetadataItem* last = list->GetItem(99);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(static_cast<const MetadataBlob*>(last->GetData())->data[0], 99);
    last->Release();
    list->Release();
}

TEST_F(MetadataHeap, FindersOnThePluginList)
{
    EXPECT_EQ(FindExifEntryList(nullptr), nullptr);
    EXPECT_EQ(FindIptcRecordList(nullptr), nullptr);
    EXPECT_EQ(FindXmpPacketString(nullptr), nullptr);
    EXPECT_EQ(FindMetadataInt32Value(nullptr), 0);
    EXPECT_EQ(MetadataListHasKind(nullptr, kMetadataKindExif), 0);

    CMetadataList* list = SampleList();
    MetadataTagEntry* exif = FindExifEntryList(list);
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(exif->tag, 0x0112);
    EXPECT_STREQ(FindXmpPacketString(list), "<x/>");
    EXPECT_EQ(FindIptcRecordList(list), nullptr);
    // A list without the value gives -1, while the null list above gives 0.
    EXPECT_EQ(FindMetadataInt32Value(list), -1);
    EXPECT_EQ(MetadataListHasKind(list, kMetadataKindXmpPacket), 1);
    EXPECT_EQ(MetadataListHasKind(list, kMetadataKindMedia), 0);

    int32_t sync = 1;
    auto* value = new CBlobMetadataItem(kMetadataKindInt32Value, &sync, sizeof(sync));
    list->Add(value);
    value->Release();
    EXPECT_EQ(FindMetadataInt32Value(list), 1);
    // A blob too short to hold the value counts as absent.
    auto* shortValue = new CBlobMetadataItem(kMetadataKindInt32Value, &sync, 2);
    list->Add(shortValue);
    shortValue->Release();
    // The short blob replaced the earlier one of the same kind, so the old value 1 must not turn
    // up either.
    EXPECT_EQ(FindMetadataInt32Value(list), -1);
    // The searches gave back every reference they took.
    MD_MetadataItem* item = list->GetItem(0);
    EXPECT_EQ(item->AddRef(), 3u);
    item->Release();
    item->Release();
    list->Release();
}

TEST_F(MetadataHeap, FindersOnAHostListTakeTheLastOfAKind)
{
    void* hostList = HostSide_NewList();
    auto* list = static_cast<MD_MetadataList*>(hostList);
    size_t bytes = 0;
    void* exifPayload = HostSide_NewExifPayload(&bytes);
    void* first = HostSide_NewItem(&kMetadataKindExif, exifPayload, bytes);
    std::free(exifPayload);
    MetadataTagEntry model{0x0110, kTagTypeAscii, 4, {{'E', 'O', 'S', 0}}, nullptr};
    void* second = HostSide_NewItem(&kMetadataKindExif, &model, sizeof(model));
    // The length says 3 and three characters follow, so a search for the end of the string must
    // stop at the blob's length.
    uint8_t unterminated[] = {3, 0, 0, 0, 'a', 'b', 'c'};
    void* xmp = HostSide_NewItem(&kMetadataKindXmpPacket, unterminated, sizeof(unterminated));
    // The first number is the blob's length prefix, the second the value itself.
    int32_t valueBlob[2] = {4, -7};
    void* value = HostSide_NewItem(&kMetadataKindInt32Value, valueBlob, sizeof(valueBlob));
    for (void* item : {first, second, xmp, value}) {
        list->Add(static_cast<MD_MetadataItem*>(item));
        HostSide_ReleaseItem(item);
    }

    MetadataTagEntry* exif = FindExifEntryList(list);
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(exif->tag, 0x0110);  // the second item's payload
    EXPECT_EQ(FindMetadataInt32Value(list), -7);
    EXPECT_EQ(FindXmpPacketString(list), nullptr);  // no NUL inside the blob
    EXPECT_EQ(MetadataListHasKind(list, kMetadataKindExif), 1);
    // A count of 1 is the host list's own reference. It shows that the finders returned theirs,
    // and that this list keeps both EXIF items where CMetadataList would have replaced the first.
    EXPECT_EQ(HostSide_ItemRefs(first), 1u);
    EXPECT_EQ(HostSide_ItemRefs(value), 1u);
    HostSide_ReleaseList(hostList);
}

TEST_F(MetadataHeap, MergeAddsOnlyMissingKinds)
{
    void* hostList = HostSide_NewList();
    auto* target = static_cast<MD_MetadataList*>(hostList);
    // Length 2, then "h" and its NUL, which makes six bytes with the prefix.
    void* hostXmp = HostSide_NewItem(&kMetadataKindXmpPacket, "\x02\x00\x00\x00h\x00", 6);
    target->Add(static_cast<MD_MetadataItem*>(hostXmp));
    HostSide_ReleaseItem(hostXmp);

    CMetadataList* source = SampleList();
    MergeMetadataLists(target, source);
    EXPECT_EQ(target->GetCount(), 2);
    EXPECT_STREQ(FindXmpPacketString(target), "h");  // the host's packet stays
    // Equal pointers mean that the merge shares the item between both lists instead of copying its
    // payload.
    EXPECT_EQ(FindExifEntryList(target), FindExifEntryList(source));
    MergeMetadataLists(target, source);
    EXPECT_EQ(target->GetCount(), 2);
    MergeMetadataLists(nullptr, source);
    MergeMetadataLists(target, nullptr);

    // The source goes first; the EXIF item lives on in the host's list.
    source->Release();
    ASSERT_NE(FindExifEntryList(target), nullptr);
    EXPECT_EQ(FindExifEntryList(target)->tag, 0x0112);
    HostSide_ReleaseList(hostList);
}

TEST_F(MetadataHeap, HostWrittenInCCallsEveryListSlot)
{
    CMetadataList* list = SampleList();
    HostReport report{};
    // The helper also has to drop the list's last reference, as nothing here releases it and the
    // fixture would report the blocks.
    HostSide_DriveList(list, &report);
    EXPECT_EQ(report.failures, 0) << report.text;
}

TEST_F(MetadataHeap, HostWrittenInCDestroysWithoutFreeing)
{
    // Flags 0: the list and its items are destroyed, the list's own memory stays for its owner.
    CMetadataList* list = SampleList();
    long withList = MetadataBlockCount();
    HostReport report{};
    HostSide_DestroyListInPlace(list, &report);
    EXPECT_EQ(report.failures, 0) << report.text;
    // Only the list object itself is left of everything SampleList allocated.
    EXPECT_EQ(MetadataBlockCount(), m_blocks + 1);
    EXPECT_LT(MetadataBlockCount(), withList);
    // The destructor has already run, so only the raw memory is given back; Release or delete
    // would destroy the list a second time.
    MetadataFree(list);
}

TEST_F(MetadataHeap, HostWrittenInCDeletesItems)
{
    struct Case { unsigned flags; };
    // Flag 1 destroys the item and frees its memory, flag 0 only destroys it and leaves the memory
    // to the caller.
    for (Case c : {Case{1}, Case{0}}) {
        auto* item = new CMediaMetadataItem(SampleExifList());
        HostReport report{};
        HostSide_DeleteItem(item, c.flags, &report);
        EXPECT_EQ(report.failures, 0) << report.text;
        if (c.flags == 0) {
            EXPECT_EQ(MetadataBlockCount(), m_blocks + 1);  // the payload is gone, the object is not
            MetadataFree(item);
        }
        EXPECT_EQ(MetadataBlockCount(), m_blocks);
    }
}

}  // namespace
