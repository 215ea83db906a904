// The media lists built from a property store of the test's own and from the fixture MediaInfo
// library: order, tag numbers, types and conversions, read as the host reads them.
#include <gtest/gtest.h>

#include <string>

#include "mediametadata/support/FakeMediaSource.h"
#include "mediametadata/support/MetadataTesting.h"
#include "plugin/MediaMetadata.h"

using Microsoft::WRL::ComPtr;

namespace {

// Loads the library on the first call and keeps the binding for the rest of the program. A load
// that failed is tried again at the next call, so each test's SetUp makes its own attempt and
// reports its own failure.
const CMediaInfoBinding& Fixture()
{
    static CMediaInfoBinding binding;
    if (!binding.IsBound())
        binding.Load(FixtureLibraryPath(L"complete").c_str());
    return binding;
}

// Load is not called on this binding, so a builder given it has the property store as its one
// source of values.
const CMediaInfoBinding& NoLibrary()
{
    static CMediaInfoBinding unbound;
    return unbound;
}

// Builds, describes and frees a list; the metadata heap must end as it began.
class MediaListTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body but still run TearDown. The
    // heap count is the last step, so loading the fixture library is not part of it.
    void SetUp() override
    {
        ASSERT_TRUE(Fixture().IsBound());
        m_blocks = MetadataBlockCount();
    }
    void TearDown() override { EXPECT_EQ(MetadataBlockCount(), m_blocks) << "metadata blocks leaked"; }

    // The list is turned into text before it is freed, so a test compares a string of its own and
    // holds no entry that could count as a leak.
    static std::string Audio(IPropertyStore* store)
    {
        MetadataTagEntry* list = BuildAudioMetadataList(store);
        std::string text = DescribeMediaList(list);
        FreeMediaEntryList(list);
        return text;
    }
    static std::string Video(IPropertyStore* store, const wchar_t* path, const CMediaInfoBinding& library)
    {
        MetadataTagEntry* list = BuildVideoMetadataList(store, path, library);
        std::string text = DescribeMediaList(list);
        FreeMediaEntryList(list);
        return text;
    }
    // The video list of a file the script describes, without a property store.
    std::string ScriptedVideo(const std::string& fields, IPropertyStore* store = nullptr)
    {
        // The script has to exist while the library opens the file, so it is a local that lives
        // until the return. Its section name is the file name at the end of the path passed below.
        FixtureScript script(m_folder, "[video.mp4]\n" + fields);
        return Video(store, L"C:\\media\\video.mp4", Fixture());
    }

    TestFolder m_folder{L"list"};
    long m_blocks = 0;
};

// ---------------------------------------------------------------------------------------------
// The property store

TEST_F(MediaListTest, AudioFromTheStoreInListOrder)
{
    ComPtr<FakePropertyStore> store = FakePropertyStore::Make();
    // Keys in another order than the list's: the list keeps its own order.
    store->SetUInt32(keys::kSampleRate, 44100);
    store->SetUInt32(keys::kChannels, 2);
    store->SetUInt64(keys::kDuration, 12345678901ull);
    store->SetText(keys::kGenre, L"Classical");
    store->SetUInt32(keys::kTrack, 7);
    store->SetText(keys::kTitle, L"Ode");
    store->SetTextVector(keys::kAuthor, {L"Anna", L"Ben"});  // a vector of strings is no text
    store->SetText(keys::kAlbum, L"Hymns");
    store->SetText(keys::kComment, L"Live");
    store->SetUInt32(keys::kYear, 2001);                      // the year is taken only as text
    store->SetUInt32(keys::kBitRate, 96000);
    store->SetUInt32(keys::kSampleSize, 16);
    // 12345678901 units of 100 ns are 1234.5678901 s in F001 and 1234567 whole milliseconds in
    // F018, the fraction 0.8901 being cut off. F100 and F104 are absent because author and year
    // were stored with types the list does not take for them.
    EXPECT_EQ(Audio(store.Get()),
              "F000:4=4 F101:2=\"Ode\" F102:2=\"Hymns\" F103:2=\"Live\" F105:4=7 F107:2=\"Classical\" "
              "F001:12=1234.5678901 F018:13=1234567 F10C:4=96000 F005:4=16 F003:4=2 F004:4=44100");

    MetadataTagEntry* list = BuildAudioMetadataList(store.Get());
    const MetadataTagEntry* duration = list;
    // The null test ends the walk when the tag is absent, and the ASSERT below then stops before
    // the null pointer is read.
    while (duration != nullptr && duration->tag != 0xF001)
        duration = duration->next;
    ASSERT_NE(duration, nullptr);
    // Compared exactly, not within a tolerance. 12345678901 and 10000000 are both exact as
    // doubles, so one division rounds once and gives the same double as the literal. A
    // multiplication by 1e-7 would round twice and could miss it.
    EXPECT_EQ(*static_cast<const double*>(duration->value.block), 1234.5678901) << "the nearest double";
    FreeMediaEntryList(list);
}

TEST_F(MediaListTest, AudioKeepsOnlyListedPropertiesOfTheirType)
{
    ComPtr<FakePropertyStore> store = FakePropertyStore::Make();
    store->SetText(keys::kAuthor, L"Anna");
    store->SetText(keys::kYear, L"2001");
    store->SetText(keys::kTitle, L"");                 // present and of its type: an empty text
    store->SetUInt64(keys::kTrack, 7);                 // not VT_UI4
    store->SetFailingRead(keys::kChannels);
    // GetCount and GetAt of the fake pass over this key while GetValue would answer it. The
    // absence of F004 below shows that the keys come from the store's enumeration.
    store->SetUnlistedUInt32(keys::kSampleRate, 48000);  // answered, but not listed
    store->SetUInt32(keys::kDuration, 5000);           // not VT_UI8
    store->SetText(keys::kBitRate, L"96000");          // not VT_UI4
    EXPECT_EQ(Audio(store.Get()), "F000:4=4 F100:2=\"Anna\" F101:2=\"\" F104:2=\"2001\"");

    // The temporary pointer lives to the end of the full expression, so the store outlasts the
    // call. An empty store and a null one give the same list, the media kind alone.
    EXPECT_EQ(Audio(FakePropertyStore::Make().Get()), "F000:4=4");
    EXPECT_EQ(Audio(nullptr), "F000:4=4");
}

TEST_F(MediaListTest, VideoFromTheStoreWithoutMediaInfo)
{
    ComPtr<FakePropertyStore> store = FakePropertyStore::Make();
    store->SetUInt32(keys::kSampleSize, 16);
    store->SetUInt32(keys::kSampleRate, 48000);
    store->SetUInt32(keys::kChannels, 6);
    store->SetUInt64(keys::kDuration, 100000000);
    store->SetUInt32(keys::kFrameRate, 29970);
    store->SetText(keys::kTitle, L"not in a video list");
    // A frame rate of 29970 per 1000 s becomes 29.97, and 100000000 units of 100 ns become 10 s
    // and 10000 ms. The frame rate stands before the duration, although it was stored after it.
    EXPECT_EQ(Video(store.Get(), L"C:\\media\\video.mp4", NoLibrary()),
              "F000:4=2 F002:12=29.97 F001:12=10 F018:13=10000 F003:4=6 F004:4=48000 F005:4=16");
    EXPECT_EQ(Video(nullptr, L"C:\\media\\video.mp4", NoLibrary()), "F000:4=2");
}

TEST_F(MediaListTest, FrameRatesAreTruncatedToTwoDecimals)
{
    struct Case {
        ULONG framesPer1000s;
        double frameRate;
    };
    // The third decimal is dropped, not rounded: 23976 gives 23.97 and 14985 gives 14.98. The 290
    // case catches truncation done in floating point, where 0.29 * 100 is slightly below 29 and
    // would end as 0.28. Dividing the integer first, 290 / 10 = 29, keeps 0.29.
    const Case cases[] = {{29970, 29.97}, {23976, 23.97}, {25000, 25}, {59940, 59.94},
                          {14985, 14.98}, {290, 0.29},    {9, 0},       {0, 0}};
    for (const Case& c : cases) {
        ComPtr<FakePropertyStore> store = FakePropertyStore::Make();
        store->SetUInt32(keys::kFrameRate, c.framesPer1000s);
        MetadataTagEntry* list = BuildVideoMetadataList(store.Get(), L"C:\\x.mp4", NoLibrary());
        // The frame rate directly follows the media kind entry. This must hold for the rates 9 and
        // 0 too, which give an entry with the value 0 and not a missing one.
        ASSERT_NE(list->next, nullptr);
        EXPECT_EQ(list->next->tag, 0xF002);
        EXPECT_EQ(list->next->type, kTagTypeDouble);
        EXPECT_EQ(*static_cast<const double*>(list->next->value.block), c.frameRate) << c.framesPer1000s;
        FreeMediaEntryList(list);
    }
}

// ---------------------------------------------------------------------------------------------
// MediaInfo

const char kFullScript[] =
    "0 0 Duration=10000\n"
    "0 0 FrameRate=29.970\n"
    "2 0 Channel(s)=2\n"
    "2 0 SamplingRate=48000\n"
    "2 0 BitDepth=16\n"
    "0 0 Encoded_Hardware_CompanyName=Apple\n"
    "0 0 Encoded_Hardware_Name=iPhone 12\n"
    "0 0 Format=MPEG-4\n"
    "0 0 OverallBitRate=2500000\n"
    "0 0 OverallBitRate_Mode=VBR\n"
    "0 0 Title=Caf\xC3\xA9 at noon\n"
    "0 0 Encoded_Date=UTC 2021-06-01 10:00:00\n"
    "0 0 Tagged_Date=UTC 2021-06-01 10:05:00\n"
    "0 0 com.apple.quicktime.location.ISO6709=+27.5916+086.5640+8850/\n"
    "0 0 Recorded_Location=+40.7484-073.9857/\n"
    "0 0 com.apple.quicktime.location.accuracy.horizontal=4.5\n"
    "0 0 Comment=Summit\n"
    "0 0 Encoded_Library=x264 core 164\n"
    "0 0 Encoded_Application=Lavf60.3.100\n"
    "0 0 VideoCount=1\n"
    "0 0 AudioCount=1\n"
    "1 0 CodecID=avc1\n"
    "1 0 Format=AVC\n"
    "1 0 BitRate=2300000\n"
    "1 0 FrameRate=29.970\n"
    "1 0 FrameRate_Minimum=23.976\n"
    "1 0 FrameRate_Maximum=59.940\n"
    "1 0 FrameCount=300\n"
    "1 0 DisplayAspectRatio=1.778\n"
    "1 0 Width=1920\n"
    "1 0 Height=1080\n"
    "1 0 ScanType=Progressive\n"
    "1 0 ColorSpace=YUV\n"
    "1 0 ChromaSubsampling=4:2:0\n"
    "1 0 ID=1\n"
    "1 0 Format_Profile=High\n"
    "1 0 Format_Level=4\n"
    "1 0 Default=Yes\n"
    "2 0 CodecID=mp4a-40-2\n"
    "2 0 Duration=9985.333\n"
    "2 0 BitRate=128000\n"
    "2 0 BitRate_Mode=CBR\n"
    "2 0 ID=2\n"
    "2 0 Compression_Mode=Lossy\n"
    "2 0 Delay=-21\n"
    "2 0 Default=No\n";

// What kFullScript gives after the basic values, shared by the two tests below. The altitude +8850
// becomes 8850/1, the accuracy 4.5 becomes 9/2 and the audio duration 9985.333 becomes 9985. F010
// occurs twice, for the library and for the application. The first location text parsed, so the
// second is kept as the text F017. Inside the video stream F047 comes last, after the width and
// height it is made of.
const char kFullGeneral[] =
    "F006:2=\"Apple\" F007:2=\"iPhone 12\" F011:2=\"MPEG-4\" F012:13=2500000 F013:4=1 "
    "F014:2=\"Caf\xC3\xA9 at noon\" F015:2=\"UTC 2021-06-01 10:00:00\" F016:2=\"UTC 2021-06-01 10:05:00\" "
    "F009:12=27.5916 F008:2=\"N\" F00B:12=86.564 F00A:2=\"E\" F00D:5=8850/1 F00C:4=0 "
    "F017:2=\"+40.7484-073.9857/\" F00E:5=9/2 F00F:2=\"Summit\" F010:2=\"x264 core 164\" "
    "F010:2=\"Lavf60.3.100\" F019:4=1 F01A:4=1 "
    "FFF0:14={F040:2=\"avc1\" F041:2=\"AVC\" F042:13=2300000 F043:12=29.97 F044:12=23.97 F045:12=59.94 "
    "F046:13=300 F048:4=1920 F049:4=1080 F04A:4=0 F04B:2=\"YUV\" F04C:4=2 F04D:4=1 F04F:2=\"High\" "
    "F050:2=\"4\" F051:4=1 F047:5=1920/1080} "
    "FFF1:14={F080:2=\"mp4a-40-2\" F081:4=2 F082:13=9985 F084:13=48000 F085:13=128000 F086:4=0 F087:4=2 "
    "F088:4=0 F089:13=-21}";

// With no store, the duration, frame rate and audio values at the head of the list come from the
// script too. Channels and sampling rate then appear twice, at the top and inside the audio stream
// list.
TEST_F(MediaListTest, VideoWithoutAStoreTakesItsValuesFromMediaInfo)
{
    EXPECT_EQ(ScriptedVideo(kFullScript),
              std::string("F000:4=2 F001:12=10 F018:13=10000 F002:12=29.97 F003:4=2 F004:4=48000 F005:4=16 ") +
                  kFullGeneral);
}

// The store's values win over the script's 10000 ms and 29.970: 99990000 units give 9.999 s and
// 9999 ms. Sampling rate and bit depth are not in the store, and their tags F004 and F005 stay out
// although the script has both.
TEST_F(MediaListTest, VideoWithAStoreTakesOnlyTheFieldsFromMediaInfo)
{
    ComPtr<FakePropertyStore> store = FakePropertyStore::Make();
    store->SetUInt32(keys::kFrameRate, 23976);
    store->SetUInt64(keys::kDuration, 99990000);
    store->SetUInt32(keys::kChannels, 1);
    EXPECT_EQ(ScriptedVideo(kFullScript, store.Get()),
              std::string("F000:4=2 F002:12=23.97 F001:12=9.999 F018:13=9999 F003:4=1 ") + kFullGeneral);
}

// The fixture library stays loaded between tests, so its counts are compared with a reading taken
// here. A failed open is counted as an open as well, hence two. Handles go away without a close
// call, so closes must not move. The bad gets are compared with zero itself, not with the earlier
// reading.
TEST_F(MediaListTest, AFileMediaInfoCannotOpenAddsNothingAndFreesItsHandle)
{
    const FixtureCounts before = ReadFixtureCounts(Fixture().Module());
    FixtureScript script(m_folder, "[other.mp4]\n0 0 Format=MPEG-4\n");
    EXPECT_EQ(Video(nullptr, L"C:\\media\\video.mp4", Fixture()), "F000:4=2");
    EXPECT_EQ(Video(nullptr, L"C:\\media\\other.mp4", Fixture()), "F000:4=2 F011:2=\"MPEG-4\"");
    const FixtureCounts after = ReadFixtureCounts(Fixture().Module());
    EXPECT_EQ(after.opens, before.opens + 2);
    EXPECT_EQ(after.liveHandles, before.liveHandles);
    EXPECT_EQ(after.closes, before.closes);
    EXPECT_EQ(after.badGets, 0);
}

TEST_F(MediaListTest, Locations)
{
    struct Case {
        const char* fields;
        const char* list;
    };
    // The third case is written in degrees, minutes and seconds: 40 + 44/60 + 54.24/3600 =
    // 40.7484. Values are stored without sign, with the hemisphere letter or F00C = 1 for an
    // altitude below zero. An altitude of +000.000 gives no altitude tags. In the last case the
    // latitude has 60 minutes, which is out of range.
    const Case cases[] = {
        // The first text does not parse: the second becomes the location.
        {"0 0 com.apple.quicktime.location.ISO6709=somewhere\n"
         "0 0 Recorded_Location=+40.7484-073.9857+000.000/\n",
         "F000:4=2 F009:12=40.7484 F008:2=\"N\" F00B:12=73.9857 F00A:2=\"W\""},
        {"0 0 Recorded_Location=-33.8688+151.2093-12/\n",
         "F000:4=2 F009:12=33.8688 F008:2=\"S\" F00B:12=151.2093 F00A:2=\"E\" F00D:5=12/1 F00C:4=1"},
        {"0 0 Recorded_Location=+404454.24-0735908.52+1.5/\n",
         "F000:4=2 F009:12=40.7484 F008:2=\"N\" F00B:12=73.9857 F00A:2=\"W\" F00D:5=3/2 F00C:4=0"},
        // Out of range: neither location tags nor a text.
        {"0 0 Recorded_Location=+95.0+010.0/\n", "F000:4=2"},
        {"0 0 com.apple.quicktime.location.ISO6709=+4060.0-07359.1/\n", "F000:4=2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptedVideo(c.fields), c.list) << c.fields;
}

TEST_F(MediaListTest, DisplayAspectRatioIsWidthOverHeight)
{
    struct Case {
        const char* fields;
        const char* streams;
    };
    // The text of the ratio is not used, so even "nonsense" gives 720/576, but without that field
    // there is no F047. It also needs both sizes as numbers and a width other than 0. The fraction
    // is not reduced: 1920/1080, not 16/9. A stream whose one field gives no tag leaves an empty
    // list, not a missing one.
    const Case cases[] = {
        {"1 0 DisplayAspectRatio=1.778\n1 0 Width=1920\n1 0 Height=1080\n",
         "FFF0:14={F048:4=1920 F049:4=1080 F047:5=1920/1080}"},
        {"1 0 DisplayAspectRatio=nonsense\n1 0 Width=720\n1 0 Height=576\n",
         "FFF0:14={F048:4=720 F049:4=576 F047:5=720/576}"},
        {"1 0 Width=1920\n1 0 Height=1080\n", "FFF0:14={F048:4=1920 F049:4=1080}"},
        {"1 0 DisplayAspectRatio=1.778\n1 0 Width=1920\n1 0 Height=tall\n", "FFF0:14={F048:4=1920}"},
        {"1 0 DisplayAspectRatio=1.333\n1 0 Width=0\n1 0 Height=480\n", "FFF0:14={F048:4=0 F049:4=480}"},
        {"1 0 DisplayAspectRatio=1.333\n", "FFF0:14={}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptedVideo(std::string("0 0 VideoCount=1\n") + c.fields),
                  std::string("F000:4=2 F019:4=1 ") + c.streams)
            << c.fields;
}

TEST_F(MediaListTest, AtMostFiveStreamsPerListAndEmptyStreamsTakeNoSlot)
{
    std::string six = "0 0 VideoCount=6\n0 0 AudioCount=2\n";
    for (int stream = 0; stream < 6; ++stream)
        six += "1 " + std::to_string(stream) + " ID=" + std::to_string(stream + 1) + "\n";
    // F019 still says 6 while the stream with ID 6 is cut off. In the audio list, stream 1 moves
    // up into the first slot because stream 0 gave nothing.
    six += "2 1 ID=8\n";  // audio stream 0 has no field
    EXPECT_EQ(ScriptedVideo(six),
              "F000:4=2 F019:4=6 F01A:4=2 FFF0:14={F04D:4=1 | F04D:4=2 | F04D:4=3 | F04D:4=4 | F04D:4=5} "
              "FFF1:14={F087:4=8}");

    // A count of 4 covers streams 0 to 3. Stream 1 is empty and leaves no gap, and AV1 at index 4
    // lies beyond the count and is not read.
    std::string gaps = "0 0 VideoCount=4\n1 0 Format=AVC\n1 2 Format=HEVC\n1 3 Format=VP9\n1 4 Format=AV1\n";
    EXPECT_EQ(ScriptedVideo(gaps),
              "F000:4=2 F019:4=4 FFF0:14={F041:2=\"AVC\" | F041:2=\"HEVC\" | F041:2=\"VP9\"}");
}

TEST_F(MediaListTest, StreamCountsThatAreNoPositiveNumberGiveNoStreamLists)
{
    struct Case {
        const char* counts;
        const char* list;
    };
    // Zero is a valid number, so it keeps its count tag but brings no list. 4294967296 is one more
    // than 32 bits hold, and it and -1 lose the tag as well. The streams appended below have a
    // field in every case, so a list would show. Format gives no tag in an audio stream, which
    // leaves the last list empty.
    const Case cases[] = {
        {"0 0 VideoCount=0\n", "F000:4=2 F019:4=0"},
        {"0 0 VideoCount=many\n", "F000:4=2"},
        {"0 0 AudioCount=4294967296\n", "F000:4=2"},
        {"0 0 AudioCount=-1\n", "F000:4=2"},
        {"0 0 AudioCount=1\n", "F000:4=2 F01A:4=1 FFF1:14={}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptedVideo(std::string(c.counts) + "1 0 Format=AVC\n2 0 Format=AAC\n"), c.list) << c.counts;
}

// A bad text costs its own field and nothing else: the comment, the stream count and the scan type
// around the bad ones survive. An empty Title gives no entry, unlike an empty text in a property
// store. 99999999999 is too large for 32 bits and 99999999999999999999 for 64. In the last check
// 10000.75 ms is cut to 10000 first, so the seconds are 10 and not 10.00075.
TEST_F(MediaListTest, TextsOfUnexpectedFormLeaveTheirFieldOut)
{
    const char kOdd[] =
        "0 0 Duration=unknown\n"
        "0 0 FrameRate=fast\n"
        "2 0 Channel(s)=stereo\n"
        "2 0 SamplingRate=99999999999\n"
        "2 0 BitDepth=-8\n"
        "0 0 Title=\n"
        "0 0 OverallBitRate=99999999999999999999\n"
        "0 0 OverallBitRate_Mode=\n"
        "0 0 com.apple.quicktime.location.accuracy.horizontal=-5\n"
        "0 0 Comment=kept\n"
        "0 0 VideoCount=1\n"
        "1 0 Width=wide\n"
        "1 0 FrameRate=n/a\n"
        "1 0 FrameCount=12345678901234567890123\n"
        "1 0 ScanType=Progressive\n";
    EXPECT_EQ(ScriptedVideo(kOdd), "F000:4=2 F00F:2=\"kept\" F019:4=1 FFF0:14={F04A:4=0}");

    // The accuracy is a fraction of 32-bit numbers, and 5000000000 does not fit as its numerator.
    // The whole number 65 fits and gets the denominator 1.
    EXPECT_EQ(ScriptedVideo("0 0 com.apple.quicktime.location.accuracy.horizontal=5000000000\n"), "F000:4=2");
    EXPECT_EQ(ScriptedVideo("0 0 com.apple.quicktime.location.accuracy.horizontal=65\n"), "F000:4=2 F00E:5=65/1");
    // Leading numbers of a text with more after them.
    EXPECT_EQ(ScriptedVideo("0 0 Duration=10000.75\n0 0 FrameRate=25.000 (25/1) FPS\n"),
              "F000:4=2 F001:12=10 F018:13=10000 F002:12=25");
}

}  // namespace
