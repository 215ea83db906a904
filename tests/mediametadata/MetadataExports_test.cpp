// The metadata exports called inside the test program: arguments of IDP_GetMetadataList, the
// decoder's open on first use, Wine's media sources without a property store, store-backed sources
// through the real MFGetService call, and IDP_FreeMetadata.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <string>
#include <vector>

#include "core/MetadataList.h"
#include "metadata/support/HostSide.h"
#include "mediametadata/support/FakeMediaSource.h"
#include "mediametadata/support/MetadataTesting.h"
#include "plugin/DecodeMF.h"
#include "plugin/Exports.h"
#include "plugin/MediaMetadata.h"
#include "plugin/support/TestApp.h"
#include "plugin/support/TestMedia.h"

using Microsoft::WRL::ComPtr;

namespace {

// Matches neither the media kind nor the Exif kind, so a request that names it shows whether the
// filter passes over kinds it does not look for.
constexpr GUID kOtherKind = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Wrapped sources left alive by resolving a URL, shutting the source down and releasing it.
long SourcesLeftByOneResolution(const std::wstring& url)
{
    const long before = GetWrappedSourceCounts().live;
    {
        // These pointers live in an inner scope so that they are released before the second count
        // is taken. What is still alive then is held by someone other than this function.
        ComPtr<IMFSourceResolver> resolver;
        EXPECT_TRUE(SUCCEEDED(MFCreateSourceResolver(&resolver)));
        MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
        ComPtr<IUnknown> object;
        ComPtr<IMFMediaSource> source;
        EXPECT_TRUE(SUCCEEDED(resolver->CreateObjectFromURL(url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, &type,
                                                             &object)));
        // The EXPECTs above do not stop the function, so a failed resolution arrives here with a
        // null object and there is nothing to shut down.
        if (object != nullptr && SUCCEEDED(object.As(&source)))
            source->Shutdown();
    }
    return GetWrappedSourceCounts().live - before;
}

// Tests open clips through Open, which records each handle, and leave the closing to TearDown.
// Blocks and host objects must be back at the numbers SetUp read.
class MetadataExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application is started before the two counts are read, so anything its start
        // allocates belongs to the starting point and does not look like a leak of the first test.
        StartedTheApp();
        m_blocks = MetadataBlockCount();
        m_hostObjects = HostSide_LiveObjects();
    }
    void TearDown() override
    {
        // The handles are closed before the counts are compared, so nothing that belongs to an
        // open handle is taken for a leak.
        for (void* handle : m_handles)
            IDP_CloseImage(handle);
        EXPECT_EQ(MetadataBlockCount(), m_blocks) << "metadata blocks leaked";
        EXPECT_EQ(HostSide_LiveObjects(), m_hostObjects) << "host objects leaked";
    }

    void* Open(const std::wstring& path)
    {
        // The request holds a plain pointer into path, so the string must outlive the open call.
        // The other fields start as zero.
        DecoderOpenRequestW request{};
        request.fileName = path.c_str();
        void* handle = nullptr;
        // An ASSERT cannot be used in a function that returns a value. A failure is recorded here,
        // and callers stop on the null handle with an ASSERT of their own.
        EXPECT_EQ(IDP_OpenImageW(&request, &handle), 0) << "cannot open the clip";
        if (handle != nullptr)
            m_handles.push_back(handle);
        return handle;
    }

    // The list IDP_GetMetadataList adds to a host list of its own, as the host reads it.
    std::string HostMetadata(void* handle)
    {
        void* list = HostSide_NewList();
        // The media kind comes second on purpose, so every call through this helper also checks
        // that the search goes past the first kind.
        const GUID kinds[] = {kOtherKind, kMetadataKindMedia};
        EXPECT_EQ(IDP_GetMetadataList(handle, 0, 2, kinds, static_cast<MD_MetadataList*>(list)), 0);
        HostReport report{};
        std::vector<char> text(65536);
        // The description is written into the buffer before the list is released. The return then
        // copies the text up to its terminating zero into a string, so the result does not depend
        // on the list or the buffer.
        HostSide_DescribeMediaItem(list, text.data(), text.size(), &report);
        EXPECT_EQ(report.failures, 0) << report.text;
        HostSide_ReleaseList(list);
        return text.data();
    }

    std::vector<void*> m_handles;
    long m_blocks = 0;
    int m_hostObjects = 0;
};

TEST_F(MetadataExportsTest, KindFilterAndArguments)
{
    void* handle = Open(MediaPath(L"tone.mp3"));
    ASSERT_NE(handle, nullptr);
    // The test owns the reference this object starts with and gives it back in the last line.
    auto* list = new CMetadataList;
    const GUID neither[] = {kOtherKind, kMetadataKindExif};
    const GUID mediaSecond[] = {kMetadataKindExif, kMetadataKindMedia};

    // The export reports a wrong page as a bad argument, while the decoder class called directly
    // reports kDecoderBadPage, as the next test shows.
    EXPECT_EQ(IDP_GetMetadataList(handle, 1, 0, nullptr, list), kDecoderBadArgument);
    EXPECT_EQ(IDP_GetMetadataList(handle, 0, -1, mediaSecond, list), 0);
    EXPECT_EQ(IDP_GetMetadataList(handle, 0, 2, neither, list), 0);
    // Only the first `count` kinds are looked at.
    EXPECT_EQ(IDP_GetMetadataList(handle, 0, 1, mediaSecond, list), 0);
    // A count of 1 with no array of kinds succeeds and adds nothing. It differs from the later
    // call with a count of 0 and no array, which asks for every kind and does add the item.
    EXPECT_EQ(IDP_GetMetadataList(handle, 0, 1, nullptr, list), 0);
    EXPECT_EQ(list->GetCount(), 0) << "no call above may touch the list";

    EXPECT_EQ(IDP_GetMetadataList(handle, 0, 2, mediaSecond, list), 0);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(IDP_GetMetadataList(handle, 0, 0, nullptr, list), 0);
    ASSERT_EQ(list->GetCount(), 1) << "the new media item replaces the old one";
    MD_MetadataItem* item = list->GetItem(0);
    GUID kind{};
    item->GetKind(&kind);
    EXPECT_TRUE(IsSameMetadataKind(kind, kMetadataKindMedia));
    EXPECT_EQ(item->AddRef(), 3u) << "the list's reference, GetItem's and this one: the maker kept none";
    // The first call gives back the AddRef just above and the second the reference from GetItem.
    // The list's own reference goes with the list.
    item->Release();
    item->Release();

    // The missing list and the missing handle have different results, so the two checks cannot be
    // swapped for one another.
    EXPECT_EQ(IDP_GetMetadataList(handle, 0, 0, nullptr, nullptr), kDecoderBadArgument);
    EXPECT_EQ(IDP_GetMetadataList(nullptr, 0, 0, nullptr, list), kDecoderFailed);
    list->Release();
}

TEST_F(MetadataExportsTest, TheDecoderOpensOnFirstUseAndChecksItsPage)
{
    struct Case {
        std::wstring name;
        int32_t result;
        const char* list;
    };
    // The first and last two columns belong together: an empty description goes with a failure,
    // which must leave the list without an item.
    const Case cases[] = {
        {L"C:\\media\\noextension", kDecoderCannotOpen, ""},
        {L"C:\\media\\song.mpeg", kDecoderFailed, ""},
        {MediaPath(L"tone.mp3"), 0, "F000:4=4"},
        {MediaPath(L"clip.mp4"), 0, "F000:4=2"},
        {L"C:\\media\\missing.mp4", kDecoderFailed, ""},
    };
    for (const Case& c : cases) {
        DecoderOpenRequestW request{};
        request.fileName = c.name.c_str();
        // A new decoder for each case, so each one goes through its own first open. It is built
        // from a name alone, and a name that cannot be opened shows up at the first call that
        // needs the file.
        DecodeMF decoder(request);
        auto* list = new CMetadataList;
        // The page is checked before the file is opened. For the names that cannot be opened, the
        // other order would give their open error here and not kDecoderBadPage.
        EXPECT_EQ(decoder.GetMetadataList(1, 0, nullptr, list), kDecoderBadPage);
        EXPECT_EQ(decoder.GetMetadataList(0, 0, nullptr, list), c.result);
        EXPECT_EQ(list->GetCount(), c.result == 0 ? 1 : 0);
        std::string text;
        if (list->GetCount() == 1) {
            MD_MetadataItem* item = list->GetItem(0);
            // The entries are read while the reference from GetItem is held, and the text is kept
            // instead of the pointer.
            text = DescribeMediaList(static_cast<MetadataTagEntry*>(item->GetData()));
            item->Release();
        }
        EXPECT_EQ(text, c.list);
        list->Release();
    }
}

// Wine's media sources have no property handler: audio lists hold the media kind alone, video
// lists what MediaInfo adds, and this program has no MediaInfo library in its folders.
TEST_F(MetadataExportsTest, MediaSourcesWithoutAStore)
{
    for (const wchar_t* clip : {L"tone.mp3", L"tone.wav", L"tone.m4a", L"tone.wma", L"tone.aac"}) {
        void* handle = Open(MediaPath(clip));
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(HostMetadata(handle), "F000:4=4") << clip;
    }
    for (const wchar_t* clip : {L"clip.mp4", L"clip.mov", L"clip.wmv", L"clip.avi"}) {
        void* handle = Open(MediaPath(clip));
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(HostMetadata(handle), "F000:4=2") << clip;
    }
    // The bare video lists above rest on this: a bound library could add tags of its own to them.
    EXPECT_FALSE(TheMediaInfoLibrary().IsBound());
}

TEST_F(MetadataExportsTest, StoresOfMediaSourcesThroughThePropertyHandlerService)
{
    // The media source of a "trelmo-store:" URL is the file's own, wrapped with a store.
    const std::wstring sound = StoreBackedUrl(MediaPath(L"tone.aac"));
    const std::wstring video = StoreBackedUrl(MediaPath(L"clip.mp4"));

    ComPtr<FakePropertyStore> soundStore = FakePropertyStore::Make();
    soundStore->SetText(keys::kTitle, L"Tone");
    soundStore->SetUInt32(keys::kTrack, 7);
    soundStore->SetUInt64(keys::kDuration, 30000000);
    soundStore->SetUInt32(keys::kChannels, 1);
    soundStore->SetUInt32(keys::kSampleRate, 44100);
    // The stores are in place before the sources are made, because a wrapped source takes its
    // store when it is created. The key is the file name without its folder.
    SetStoreForFile(L"tone.aac", soundStore.Get());
    ComPtr<FakePropertyStore> videoStore = FakePropertyStore::Make();
    videoStore->SetUInt32(keys::kFrameRate, 25000);
    videoStore->SetUInt64(keys::kDuration, 100000000);
    videoStore->SetUInt32(keys::kSampleRate, 44100);
    SetStoreForFile(L"clip.mp4", videoStore.Get());

    void* soundHandle = Open(sound);
    void* videoHandle = Open(video);
    ASSERT_NE(soundHandle, nullptr);
    ASSERT_NE(videoHandle, nullptr);

    // Measured before the counts are read on the next line, so the source made by this measurement
    // is not part of the differences below.
    const long leftByWine = SourcesLeftByOneResolution(sound);
    const WrappedSourceCounts before = GetWrappedSourceCounts();
    // 30000000 units of 100 ns give 3 s and 3000 ms. For the video, 25000 frames per 1000 s give
    // 25.
    EXPECT_EQ(HostMetadata(soundHandle), "F000:4=4 F101:2=\"Tone\" F105:4=7 F001:12=3 F018:13=3000 F003:4=1 F004:4=44100");
    EXPECT_EQ(HostMetadata(videoHandle), "F000:4=2 F002:12=25 F001:12=10 F018:13=10000 F004:4=44100");
    const WrappedSourceCounts after = GetWrappedSourceCounts();
    EXPECT_EQ(after.made - before.made, 2) << "every request makes its own media source";
    EXPECT_EQ(after.storesHandedOut - before.storesHandedOut, 2);
    EXPECT_EQ(after.shutdowns - before.shutdowns, 2) << "the media source must be shut down";
    // Wine's source resolver keeps a reference on each source it makes: what one resolution by the
    // test itself leaves alive is what each of the plug-in's two may leave.
    EXPECT_EQ(after.live - before.live, 2 * leftByWine)
        << "the plug-in must release the media source";

    // The same source without a store answers as Wine's do.
    SetStoreForFile(L"tone.aac", nullptr);
    // The null replaces the stored pointer, which releases the map's reference to the store. The
    // handle opened earlier sees the change because each request resolves the URL again.
    SetStoreForFile(L"clip.mp4", nullptr);
    EXPECT_EQ(HostMetadata(soundHandle), "F000:4=4");
    // One request was made since the last reading, for the sound alone, so the shutdowns grow by
    // one. It covers the path where no store is found.
    EXPECT_EQ(GetWrappedSourceCounts().shutdowns - after.shutdowns, 1);
}

TEST_F(MetadataExportsTest, FreeMetadataFreesTheBlocksOfTiffTypes)
{
    EXPECT_EQ(IDP_FreeMetadata(nullptr), 0);

    // One entry of every type, each with values too large to sit inline.
    const long empty = MetadataBlockCount();
    // Sixteen zero bytes are enough for every entry that copies from here, the largest taking 8,
    // such as four shorts or one double.
    const uint8_t bytes[16] = {};
    MetadataTagEntry* list = nullptr;
    // tail points at the link to fill next, at first the head itself, so the first entry needs no
    // special case and the entries stay in the order they are added.
    MetadataTagEntry** tail = &list;
    auto add = [&](MetadataTagEntry* entry) {
        *tail = entry;
        tail = &entry->next;
    };
    add(NewMetadataTagEntry(0x0001, kTagTypeByte, 8, bytes));
    add(NewMetadataTextEntry(0x0002, "longer than four"));
    add(NewMetadataTagEntry(0x0003, kTagTypeShort, 3, bytes));
    add(NewMetadataTagEntry(0x0004, kTagTypeLong, 2, bytes));
    add(NewMetadataTagEntry(0x0005, kTagTypeRational, 1, bytes));
    add(NewMetadataTagEntry(0x0006, kTagTypeSByte, 5, bytes));
    add(NewMetadataTagEntry(0x0007, kTagTypeUndefined, 6, bytes));
    add(NewMetadataTagEntry(0x0008, kTagTypeSShort, 4, bytes));
    add(NewMetadataTagEntry(0x0009, kTagTypeSLong, 2, bytes));
    add(NewMetadataTagEntry(0x000A, kTagTypeSRational, 1, bytes));
    add(NewMetadataTagEntry(0x000B, kTagTypeFloat, 2, bytes));
    add(NewMetadataTagEntry(0x000C, kTagTypeDouble, 1, bytes));
    add(NewMetadataTagEntry(0x000D, kTagTypeInt64, 1, bytes));
    // This list hangs below the stream list entry and has a value block of its own, so it adds two
    // blocks. The unused slots of the heads array are null.
    MetadataTagEntry* nested = NewMetadataTagEntry(0x00F0, kTagTypeDouble, 1, bytes);
    MetadataTagEntry* heads[kMediaStreamListSlots] = {nested};
    add(NewMetadataTagEntry(0x000E, kTagTypeStreamLists, 1, heads));
    // One long takes exactly 4 bytes and stays in the entry, so this one adds a node but no value
    // block.
    add(NewMetadataTagEntry(0x000F, kTagTypeLong, 1, bytes));  // inline
    void* int64Block = list;
    void* headsBlock = nullptr;
    // The two block addresses are noted now because the nodes that hold them are gone after
    // IDP_FreeMetadata.
    for (MetadataTagEntry* e = list; e != nullptr; e = e->next) {
        if (e->type == kTagTypeInt64)
            int64Block = e->value.block;
        if (e->type == kTagTypeStreamLists)
            headsBlock = e->value.block;
    }
    // 15 nodes, 12 TIFF value blocks, the 64-bit block, the heads and the nested node with its block.
    ASSERT_EQ(MetadataBlockCount() - empty, 15 + 12 + 1 + 1 + 2);

    // Of the 31 blocks, 27 go: the 15 nodes and the 12 blocks of the TIFF types. The 4 that stay
    // are the 64-bit value, the heads array, the nested node and its double. The test then frees
    // these itself to get back to the starting count.
    EXPECT_EQ(IDP_FreeMetadata(list), 0);
    EXPECT_EQ(MetadataBlockCount() - empty, 4) << "types 13 and 14 keep their value blocks";
    MetadataFree(int64Block);
    MetadataFree(headsBlock);
    FreeMediaEntryList(nested);
    EXPECT_EQ(MetadataBlockCount(), empty);
}

}  // namespace
