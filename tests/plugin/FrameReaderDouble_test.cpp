// The frame grabber over a Source Reader double whose seeks land on the key frame before the
// position, as the Windows reader's do: page 0 keeps the first sample it is given, later pages read
// on to their own moment (within a bound), a source that cannot seek is read from its start, a type
// change during the grab is followed, and a failed seek is the decode's answer.
#include <gtest/gtest.h>

#include <mfapi.h>
#include <mferror.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "plugin/DecodeMF.h"
#include "plugin/FrameReader.h"
#include "plugin/support/SourceReaderDouble.h"
#include "plugin/support/TestApp.h"
#include "plugin/support/TestMedia.h"

namespace {

constexpr double kSecond = 1e7;

// The number the double wrote into a grabbed frame.
uint32_t FrameNumber(const std::vector<uint8_t>& frame)
{
    uint32_t number = 0xFFFFFFFFu;
    if (frame.size() >= 4)
        std::memcpy(&number, frame.data(), 4);
    return number;
}

// The page's moment as the page rule writes it: one seek step in (12 s for media over 60 s, else
// a fifth), then the rest of the media shared out evenly among the pages.
double PageSeconds(double durationSeconds, int page, int pages)
{
    const double step = durationSeconds > 60 ? 12 : durationSeconds / 5;
    return step + std::floor((durationSeconds - step) * kSecond / pages) * page / kSecond;
}

struct Grab {
    int result;
    uint32_t frame;
    int samplesRead;
    size_t seeks;
};

Grab GrabPage(const SourceReaderScript& script, int page, int pages)
{
    SourceReaderDoubleScope scope(script);
    CFrameReader reader;
    if (reader.Open(L"C:\\scripted.mp4") != 0)
        return Grab{-100, 0, 0, 0};
    FrameRecord record;
    int result = static_cast<int>(GrabPageFrame(reader, page, pages, &record));
    return Grab{result, FrameNumber(record.frames[0]), scope.Last()->samplesRead, scope.Last()->seeks.size()};
}

TEST(FrameReaderDoubleTest, PageZeroKeepsTheKeyFrameTheSeekLandsOn)
{
    SourceReaderScript script;          // 10 s at 25 frames a second, key frames at 0 and 5 s
    script.keyFrameInterval = 125;
    const Grab grab = GrabPage(script, 0, 5);
    ASSERT_EQ(grab.result, 0);
    // The seek to 2 s lands on the key frame at 0: the first sample read is kept.
    EXPECT_EQ(grab.frame, 0u);
    EXPECT_EQ(grab.samplesRead, 1);
    EXPECT_EQ(grab.seeks, 1u);
}

TEST(FrameReaderDoubleTest, LaterPagesReadOnToTheFrameNearestTheirMoment)
{
    SourceReaderScript script;
    script.keyFrameInterval = 250;      // one key frame, at 0
    const double frameSeconds = script.frameDuration / kSecond;
    struct Row {
        int page;
        int pages;
    };
    for (const Row row : {Row{1, 5}, Row{4, 5}, Row{1, 3}, Row{2, 3}, Row{2, 7}}) {
        const double moment = PageSeconds(10, row.page, row.pages);
        // The first frame that starts no earlier than half a frame before the moment.
        const auto expected = static_cast<uint32_t>(std::ceil((moment - frameSeconds / 2) / frameSeconds - 1e-9));
        const Grab grab = GrabPage(script, row.page, row.pages);
        ASSERT_EQ(grab.result, 0) << row.page << " of " << row.pages;
        EXPECT_EQ(grab.frame, expected) << row.page << " of " << row.pages << " at " << moment << " s";
        EXPECT_EQ(grab.samplesRead, static_cast<int>(expected) + 1) << "read from the key frame at 0";
        // Each page shows its own moment, not the key frame.
        EXPECT_NE(grab.frame, 0u);
    }
}

TEST(FrameReaderDoubleTest, WithoutAFrameRateThePageKeepsTheFirstFrameFromItsMoment)
{
    SourceReaderScript script;
    script.frameRate = false;
    // Page 1 of 3: 2 s + 8 s / 3 = 4.6666... s; frames start every 0.04 s: 4.68 s is frame 117.
    const Grab grab = GrabPage(script, 1, 3);
    ASSERT_EQ(grab.result, 0);
    EXPECT_EQ(grab.frame, 117u);
}

TEST(FrameReaderDoubleTest, ALaterPageReadsAtMostThreeHundredSamples)
{
    SourceReaderScript script;
    script.frameCount = 70 * 25;        // 70 s, a single key frame at 0
    script.keyFrameInterval = 70 * 25;
    // Page 3 of 5 lies at 12 s + 58 s * 3 / 5 = 46.8 s, frame 1170: far beyond the bound.
    const Grab grab = GrabPage(script, 3, 5);
    ASSERT_EQ(grab.result, 0);
    EXPECT_EQ(grab.samplesRead, 300);
    EXPECT_EQ(grab.frame, 299u) << "the last sample read is kept";
}

TEST(FrameReaderDoubleTest, ASourceThatCannotSeekIsReadFromItsStart)
{
    for (ULONG characteristics : {0ul, static_cast<ULONG>(MFMEDIASOURCE_CAN_SEEK | MFMEDIASOURCE_HAS_SLOW_SEEK)}) {
        SourceReaderScript script;
        script.characteristics = characteristics;
        const Grab first = GrabPage(script, 0, 5);
        ASSERT_EQ(first.result, 0);
        EXPECT_EQ(first.seeks, 0u);
        EXPECT_EQ(first.frame, 0u);
        // Page 1 of 5: 3.6 s, frame 90, reached by reading on from the start.
        const Grab later = GrabPage(script, 1, 5);
        ASSERT_EQ(later.result, 0);
        EXPECT_EQ(later.seeks, 0u);
        EXPECT_EQ(later.frame, 90u);
    }
}

TEST(FrameReaderDoubleTest, ATypeChangeDuringTheGrabGivesTheRecordTheNewFormat)
{
    SourceReaderScript script;
    script.keyFrameInterval = 25;       // the seek to 2 s lands on frame 50
    script.typeChangeAt = 50;
    script.changedWidth = 6;
    script.changedHeight = 3;
    SourceReaderDoubleScope scope(script);
    CFrameReader reader;
    ASSERT_EQ(reader.Open(L"C:\\scripted.mp4"), 0);
    FrameRecord record;
    ASSERT_EQ(GrabPageFrame(reader, 0, 5, &record), 0);
    EXPECT_EQ(record.width, 6u);
    EXPECT_EQ(record.height, 3u);
    EXPECT_EQ(record.displayRect.right, 6);
    EXPECT_EQ(record.displayRect.bottom, 3);
    EXPECT_EQ(record.frames[0].size(), 6u * 3u * 4u);
    EXPECT_EQ(FrameNumber(record.frames[0]), 50u);
}

TEST(FrameReaderDoubleTest, AFailedSeekIsTheGrabsResult)
{
    SourceReaderScript script;
    script.seekResult = MF_E_INVALIDREQUEST;
    const Grab grab = GrabPage(script, 2, 5);
    EXPECT_EQ(grab.result, static_cast<int>(MF_E_INVALIDREQUEST));
    EXPECT_EQ(grab.samplesRead, 0);
}

class PageDecodeDoubleTest : public ::testing::Test {
protected:
    void SetUp() override { StartedTheApp(); }
    MediaFoundationScope mediaFoundation;
};

TEST_F(PageDecodeDoubleTest, PageDecodeAnswersTheFailedSeeksHResult)
{
    SourceReaderScript script;
    script.seekResult = MF_E_INVALIDREQUEST;
    SourceReaderDoubleScope scope(script);
    // The name only has to pass the format table: the reader is the double.
    const std::wstring path = MediaPath(L"clip.mp4");
    DecoderOpenRequestW request{};
    request.fileName = path.c_str();
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(request, nullptr));
    ASSERT_NE(decoder, nullptr);
    DecoderDecodeRequest decode;
    std::memset(&decode, 0xCD, sizeof(decode));
    EXPECT_EQ(decoder->PageDecode(1, &decode), static_cast<int32_t>(MF_E_INVALIDREQUEST));
    EXPECT_EQ(decode.packedDib, nullptr);
    EXPECT_EQ(decode.secondHandle, nullptr);
}

TEST_F(PageDecodeDoubleTest, LaterPagesOfALongKeyFrameIntervalShowTheirOwnFrames)
{
    SourceReaderScript script;          // 10 s, one key frame
    SourceReaderDoubleScope scope(script);
    const std::wstring path = MediaPath(L"clip.mp4");
    DecoderOpenRequestW request{};
    request.fileName = path.c_str();
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(request, nullptr));
    ASSERT_NE(decoder, nullptr);
    DecoderImageInfo info{};
    ASSERT_EQ(decoder->GetImageInfo(&info), 0);
    ASSERT_GE(decoder->PageCount(), 3u);
    uint32_t previous = 0;
    for (int page = 1; page < static_cast<int>(decoder->PageCount()); ++page) {
        DecoderDecodeRequest decode{};
        ASSERT_EQ(decoder->PageDecode(page, &decode), 0) << page;
        ASSERT_NE(decode.packedDib, nullptr);
        GlobalFree(decode.packedDib);
        const uint32_t read = static_cast<uint32_t>(scope.Last()->samplesRead);
        EXPECT_GT(read, previous) << "page " << page << " reads on past the page before it";
        previous = read;
    }
}

}  // namespace
