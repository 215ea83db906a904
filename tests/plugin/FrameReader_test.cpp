// Frame grabbing: the reader's format queries, the seek positions, and grabbed frames compared with
// ffmpeg's decode of the same moment.
#include <gtest/gtest.h>

#include <mfapi.h>
#include <wrl/client.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "plugin/FrameReader.h"
#include "plugin/support/TestMedia.h"

using Microsoft::WRL::ComPtr;

namespace {

// Media Foundation counts time in 100-ns units, so one second is 10,000,000 of them. The constant
// is an integer so that the expected positions below come out exact.
constexpr LONGLONG kSecond = 10000000;

TEST(FrameReaderSeekTest, StepIsTwelveSecondsForLongMediaElseAFifth)
{
    // 90 s lies over the 60 s limit, so the step is the fixed 12 s; a fifth would be 18 s.
    EXPECT_EQ(CFrameReader::GetSeekStep(90 * kSecond, 4), 12 * kSecond);
    EXPECT_EQ(CFrameReader::GetSeekStep(40 * kSecond, 4), 8 * kSecond);
    // At exactly 60 s a fifth is also 12 s, so the two rules meet without a jump. One unit more
    // gives 12 s under either rule too, since 600000001 / 5 truncates to 120000000.
    EXPECT_EQ(CFrameReader::GetSeekStep(60 * kSecond, 4), 12 * kSecond);
    EXPECT_EQ(CFrameReader::GetSeekStep(60 * kSecond + 1, 4), 12 * kSecond);
    EXPECT_EQ(CFrameReader::GetSeekStep(10 * kSecond, 4), 2 * kSecond);
    EXPECT_EQ(CFrameReader::GetSeekStep(0, 4), 0);
}

TEST(FrameReaderSeekTest, PagesSpreadOverTheMediaAfterTheFirstStep)
{
    struct Case {
        LONGLONG duration;
        int pages;
        LONGLONG firstStep;  // 12 s over 60 s of media, else a fifth, written out
    };
    // The 90 s and 1 s rows do not divide evenly. For 1 s and 101 pages the share is 8000000 / 101
    // = 79207 units, with 93 units left over after the last share.
    for (const Case& c : {Case{10 * kSecond, 5, 2 * kSecond}, Case{90 * kSecond, 11, 12 * kSecond},
                          Case{40 * kSecond, 4, 8 * kSecond}, Case{kSecond, 101, kSecond / 5}}) {
        // Page 0 is always one seek step in.
        EXPECT_EQ(CFrameReader::GetPagePosition(c.duration, 0, c.pages), c.firstStep);
        LONGLONG previous = c.firstStep;
        for (int page = 1; page < c.pages; ++page) {
            LONGLONG position = CFrameReader::GetPagePosition(c.duration, page, c.pages);
            // The rest of the media after the first step, shared out evenly (whole 100-ns units).
            const LONGLONG share = (c.duration - c.firstStep) / c.pages;
            // The share is truncated before it is multiplied by the page. Page 100 of 101 of the 1
            // s source is 2000000 + 79207 * 100 = 9920700; multiplying first would give 9920792
            // and fail here.
            EXPECT_EQ(position, c.firstStep + share * page) << "page " << page << " of " << c.pages;
            EXPECT_GT(position, previous) << "page " << page << " of " << c.pages;
            // The last page starts at least one share before the end, so there is still media left
            // to read from its position.
            EXPECT_LT(position, c.duration) << "page " << page << " of " << c.pages;
            previous = position;
        }
    }
    // Page 2 of 5 of a 10 s clip: 2 s + 8 s / 5 * 2 = 5.2 s.
    EXPECT_EQ(CFrameReader::GetPagePosition(10 * kSecond, 2, 5), 52000000);
    // A source of no duration is read from its start, whatever the page.
    EXPECT_EQ(CFrameReader::GetPagePosition(0, 3, 5), 0);
}

// ---------------------------------------------------------------------------------------------
// Display rectangle of a media type

ComPtr<IMFMediaType> VideoType(UINT32 width, UINT32 height)
{
    // The type carries a frame size but no aperture and no pixel aspect ratio, so each test adds
    // only the attributes it is about. The ComPtr passes the single reference to the caller.
    ComPtr<IMFMediaType> type;
    MFCreateMediaType(&type);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
    return type;
}

MFVideoArea Area(int x, int y, LONG width, LONG height)
{
    // Zero initialisation clears the fractional part of both offsets. The whole part is 16 bits
    // wide, so x and y must fit a short.
    MFVideoArea area{};
    area.OffsetX.value = static_cast<short>(x);
    area.OffsetY.value = static_cast<short>(y);
    area.Area.cx = width;
    area.Area.cy = height;
    return area;
}

void SetArea(IMFMediaType* type, const GUID& key, const MFVideoArea& area)
{
    // SetBlob copies the bytes, so callers may pass a temporary area.
    type->SetBlob(key, reinterpret_cast<const UINT8*>(&area), sizeof(area));
}

RECT Rect(LONG width, LONG height) { return RECT{0, 0, width, height}; }

// Checks one answer of DisplayRectOfType; the text tells apart the several calls a test makes. A
// failed assertion here leaves only this helper, and the calling test goes on with its next case.
void ExpectRect(IMFMediaType* type, RECT expected, const char* what)
{
    // Starting from -1 exposes a query that reports success without filling the rectangle, as 0
    // would pass for left and top.
    RECT rect{-1, -1, -1, -1};
    ASSERT_HRESULT_SUCCEEDED(DisplayRectOfType(type, &rect)) << what;
    EXPECT_EQ(rect.left, 0) << what;
    EXPECT_EQ(rect.top, 0) << what;
    EXPECT_EQ(rect.right, expected.right) << what;
    EXPECT_EQ(rect.bottom, expected.bottom) << what;
}

TEST(DisplayRectTest, PixelAspectRatioStretchesWidthOrHeight)
{
    auto type = VideoType(720, 576);
    ExpectRect(type.Get(), Rect(720, 576), "no ratio");
    MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 16, 15);
    // 720 * 16 / 15 = 768: a ratio above 1 widens the picture and keeps its height.
    ExpectRect(type.Get(), Rect(768, 576), "16:15");
    MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 8, 9);
    // A ratio below 1 keeps the width and raises the height instead, 576 * 9 / 8 = 648, so neither
    // side shrinks and no pixels are lost.
    ExpectRect(type.Get(), Rect(720, 648), "8:9");
    MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    ExpectRect(type.Get(), Rect(720, 576), "1:1");
}

TEST(DisplayRectTest, RatioTermsOfTwoToTheThirtyFirstAreNotNegative)
{
    // Each term is read as the unsigned 32-bit value it is; the stretched side is rounded to the
    // nearest whole pixel, as MulDiv does. Expectations in double from the written ratio.
    struct Row {
        UINT32 numerator;
        UINT32 denominator;
    };
    // Read as signed, 0x80000000 and above would turn negative. The first two rows are so close to
    // 1 that the size stays 720 x 576; the third widens to 768 and the last, 1.125, to 810.
    for (const Row row : {Row{0x80000000u, 0x7FFFFFFFu}, Row{0x7FFFFFFFu, 0x80000000u},
                          Row{0xFFFFFFFFu, 0xF0000000u}, Row{0x90000000u, 0x80000000u}}) {
        auto type = VideoType(720, 576);
        MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, row.numerator, row.denominator);
        // A double holds every 32-bit term exactly, so the expectation does not depend on the
        // integer arithmetic under test.
        const double ratio = static_cast<double>(row.numerator) / row.denominator;
        const LONG width = ratio > 1 ? static_cast<LONG>(std::floor(720 * ratio + 0.5)) : 720;
        const LONG height = ratio < 1 ? static_cast<LONG>(std::floor(576 / ratio + 0.5)) : 576;
        ExpectRect(type.Get(), Rect(width, height), "large terms");
    }
}

TEST(DisplayRectTest, ARatioWhoseSideDoesNotFitLeavesTheFrameSize)
{
    auto type = VideoType(720, 576);
    // 720 * 4294967295 and 576 * 4294967295 are far beyond a 32-bit side.
    MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 0xFFFFFFFFu, 1);
    // ExpectRect also demands success, so a ratio that cannot be applied is ignored and does not
    // fail the query.
    ExpectRect(type.Get(), Rect(720, 576), "too wide");
    MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 0xFFFFFFFFu);
    ExpectRect(type.Get(), Rect(720, 576), "too tall");
    // Just inside: 720 * 2982616 = 2147483520 fits.
    MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 2982616, 1);
    ExpectRect(type.Get(), Rect(2147483520, 576), "widest that fits");
    LONG width = 720;
    LONG height = 576;
    // 720 * 2982617 = 2147484240 is 593 above the largest LONG. The function answers false and
    // must leave both sides as they were, not just the one that overflows.
    EXPECT_FALSE(ApplyPixelAspectRatio(&width, &height, 2982617, 1));
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 576);
}

TEST(DisplayRectTest, ApertureOrderPanScanOnlyWhenEnabled)
{
    // Each aperture below has a size of its own, so the resulting rectangle shows which one was
    // chosen. Attributes stay on the type as more are added, which is what tests their precedence.
    auto type = VideoType(1920, 1088);
    SetArea(type.Get(), MF_MT_GEOMETRIC_APERTURE, Area(0, 0, 1900, 1070));
    ExpectRect(type.Get(), Rect(1900, 1070), "geometric aperture");
    SetArea(type.Get(), MF_MT_MINIMUM_DISPLAY_APERTURE, Area(0, 0, 1920, 1080));
    ExpectRect(type.Get(), Rect(1920, 1080), "minimum display aperture first");
    SetArea(type.Get(), MF_MT_PAN_SCAN_APERTURE, Area(240, 0, 1440, 1080));
    ExpectRect(type.Get(), Rect(1920, 1080), "pan-scan not enabled");
    type->SetUINT32(MF_MT_PAN_SCAN_ENABLED, 1);
    ExpectRect(type.Get(), Rect(1440, 1080), "pan-scan enabled");
    // An offset moves the rectangle, which is then reported from 0, 0 with its size.
    SetArea(type.Get(), MF_MT_PAN_SCAN_APERTURE, Area(8, 4, 704, 576));
    MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 16, 15);
    // 704 * 16 / 15 = 750.93, which rounds to 751; truncation would give 750. The offsets 8 and 4
    // must not show, as ExpectRect wants left and top at 0.
    ExpectRect(type.Get(), Rect(751, 576), "offset pan-scan with ratio (MulDiv rounds)");
}

TEST(DisplayRectTest, BrokenApertureBlobFailsTheQuery)
{
    auto type = VideoType(640, 480);
    // Too long for an area, too short for one, or not a blob at all.
    const UINT8 longBlob[20] = {};
    // An MFVideoArea takes 16 bytes, so 20 and then 4 miss it on either side. Each call replaces
    // the value under the same key.
    type->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, longBlob, sizeof(longBlob));
    RECT rect{};
    // A malformed aperture is an error, not a reason to fall back to the frame size.
    EXPECT_HRESULT_FAILED(DisplayRectOfType(type.Get(), &rect));
    type->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, longBlob, 4);
    EXPECT_HRESULT_FAILED(DisplayRectOfType(type.Get(), &rect));
    type->SetUINT32(MF_MT_MINIMUM_DISPLAY_APERTURE, 7);
    EXPECT_HRESULT_FAILED(DisplayRectOfType(type.Get(), &rect));
}

TEST(DisplayRectTest, QuarterTurnsExchangeTheSides)
{
    // 450 is a full turn plus 90, so angles past 360 must count by their remainder; likewise 360
    // below acts as 0.
    for (uint32_t rotation : {90u, 270u, 450u}) {
        RECT rect = Rect(1920, 1080);
        RotateDisplayRect(&rect, rotation);
        EXPECT_EQ(rect.right, 1080) << rotation;
        EXPECT_EQ(rect.bottom, 1920) << rotation;
    }
    for (uint32_t rotation : {0u, 180u, 360u}) {
        RECT rect = Rect(1920, 1080);
        RotateDisplayRect(&rect, rotation);
        EXPECT_EQ(rect.right, 1920) << rotation;
        EXPECT_EQ(rect.bottom, 1080) << rotation;
    }
}

// ---------------------------------------------------------------------------------------------
// Real clips

class FrameReaderClipTest : public ::testing::Test {
protected:
    // A fixture member is built before the test body and destroyed after it, so this scope
    // outlives every reader that is local to a test.
    MediaFoundationScope mediaFoundation;
};

TEST_F(FrameReaderClipTest, OpenReportsTheStreamFormat)
{
    CFrameReader reader;
    ASSERT_EQ(reader.Open(MediaPath(L"clip.mp4").c_str()), 0);
    // Rotation starts at 99 because the expected answer is 0, which an unwritten variable could
    // otherwise imitate.
    uint32_t width = 0, height = 0, rotation = 99, seekable = 0;
    RECT rect{};
    EXPECT_EQ(reader.GetWidth(&width), 0);
    EXPECT_EQ(reader.GetHeight(&height), 0);
    EXPECT_EQ(reader.GetRotation(&rotation), 0);
    EXPECT_EQ(reader.GetDisplayRect(&rect), 0);
    EXPECT_EQ(reader.CanSeek(&seekable), 0);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
    EXPECT_EQ(rotation, 0u);
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 240);
    EXPECT_EQ(seekable, 1u);
    LONGLONG duration = 0;
    ASSERT_HRESULT_SUCCEEDED(reader.GetDuration(&duration));
    EXPECT_NEAR(static_cast<double>(duration), 10.0 * kSecond, 0.1 * kSecond);
    // Either the reader delivers RGB32 itself or the frames are converted here.
    GUID subtype{};
    ASSERT_HRESULT_SUCCEEDED(reader.CurrentType()->GetGUID(MF_MT_SUBTYPE, &subtype));
    // Whatever other subtype the reader settles on, ConvertsFrames must then be true, or the
    // grabbed bytes would not be RGB32.
    EXPECT_TRUE(subtype == MFVideoFormat_RGB32 || reader.ConvertsFrames());
}

TEST_F(FrameReaderClipTest, OpenFailsWithoutAVideoStream)
{
    CFrameReader reader;
    // A file with sound only, a missing file and a null name all give -1. The same reader is used
    // throughout, so a failed Open must leave it fit for another try.
    EXPECT_EQ(reader.Open(MediaPath(L"tone.wav").c_str()), -1);
    EXPECT_EQ(reader.Open(MediaPath(L"no such clip.mp4").c_str()), -1);
    EXPECT_EQ(reader.Open(nullptr), -1);
    uint32_t width = 0;
    // After failed opens there is no stream to ask, and both the queries and the grab answer -1.
    EXPECT_EQ(reader.GetWidth(&width), -1);
    FrameRecord record;
    EXPECT_EQ(reader.GrabFrames(&record, 1), -1);
}

// One grab and what it must give. The reference range is wider than the tolerance around
// expectedFrame, so a grab from a slightly wrong moment matches its true frame and is reported by
// number.
struct GrabCase {
    const wchar_t* clip;
    int page;
    int pages;
    uint32_t width;
    uint32_t height;
    int firstReference;
    int lastReference;
    int expectedFrame;
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const GrabCase& c, std::ostream* os) { *os << c.name; }

class FrameGrabTest : public ::testing::TestWithParam<GrabCase> {
protected:
    MediaFoundationScope mediaFoundation;
};

TEST_P(FrameGrabTest, GrabbedFrameIsFfmpegsFrameOfThatMoment)
{
    const GrabCase& c = GetParam();
    ReferenceFrames references = LoadReferenceFrames(c.clip, c.firstReference, c.lastReference, c.width, c.height);
    ASSERT_FALSE(references.frames.empty());
    CFrameReader reader;
    ASSERT_EQ(reader.Open(MediaPath(c.clip).c_str()), 0);
    FrameRecord record;
    ASSERT_EQ(GrabPageFrame(reader, c.page, c.pages, &record), 0);
    EXPECT_EQ(record.width, c.width);
    EXPECT_EQ(record.height, c.height);
    EXPECT_EQ(record.seekable, 1u);
    // Rows must be packed without padding: 322 x 242 gives 322 * 242 * 4 = 311696 bytes, even if
    // the decoder's own rows are longer.
    ASSERT_EQ(record.frames[0].size(), static_cast<size_t>(c.width) * c.height * 4);
    ReferenceMatch match = BestReferenceMatch(references, record.frames[0].data());
    std::printf("%s: best frame %d, difference %.3f\n", c.name, match.frame, match.difference);
    // Some reference is always the best one, so its difference must be small as well as its number
    // right. Two frames of tolerance are 80 ms at 25 frames a second.
    EXPECT_LT(match.difference, 1.5);
    EXPECT_NEAR(match.frame, c.expectedFrame, 2);
    for (int i = 1; i < kFrameBufferCount; ++i)
        EXPECT_TRUE(record.frames[i].empty());
}

const GrabCase kGrabCases[] = {
    // 10 s at 25 frames a second: a fifth is 2 s, frame 50.
    {L"clip.mp4", 0, 5, 320, 240, 46, 56, 50, "Mp4Page0At2s"},
    {L"clip.avi", 0, 5, 320, 240, 46, 56, 50, "AviPage0At2s"},
    {L"clip.wmv", 0, 5, 320, 240, 46, 56, 50, "WmvPage0At2s"},
    // 70 s at 10 frames a second: 12 s in, frame 120.
    {L"long.mp4", 0, 5, 160, 120, 116, 124, 120, "LongClipAt12s"},
    // Page 1 of 4 of the 10 s clip: 2 s + 8 s / 4 = 4 s, frame 100.
    {L"clip.mp4", 1, 4, 320, 240, 96, 104, 100, "Mp4Page1Of4At4s"},
    {L"odd.mp4", 0, 5, 322, 242, 16, 24, 20, "PaddedRowsAt0_8s"},
};

// GoogleTest allows only letters, digits and underscores in these names, hence At0_8s for 0.8 s;
// they must also be unique.
INSTANTIATE_TEST_SUITE_P(Clips, FrameGrabTest, ::testing::ValuesIn(kGrabCases),
                         [](const ::testing::TestParamInfo<GrabCase>& info) { return std::string(info.param.name); });

TEST_F(FrameReaderClipTest, SuccessiveFramesAreOneStepApart)
{
    // The step for 10 s is 2 s, so the second of two frames belongs at 4 s, which is frame 100.
    ReferenceFrames second = LoadReferenceFrames(L"clip.mp4", 96, 104, 320, 240);
    ASSERT_FALSE(second.frames.empty());
    CFrameReader reader;
    ASSERT_EQ(reader.Open(MediaPath(L"clip.mp4").c_str()), 0);
    FrameRecord record;
    // GrabFrames is called directly here, so the test fills in the size and seekability itself;
    // with GrabPageFrame the record can be passed in blank.
    ASSERT_EQ(reader.GetWidth(&record.width), 0);
    ASSERT_EQ(reader.GetHeight(&record.height), 0);
    ASSERT_EQ(reader.CanSeek(&record.seekable), 0);
    ASSERT_EQ(reader.GrabFrames(&record, 2), 0);
    ASSERT_FALSE(record.frames[0].empty());
    ASSERT_EQ(record.frames[1].size(), 320u * 240u * 4u);
    ReferenceMatch match = BestReferenceMatch(second, record.frames[1].data());
    EXPECT_LT(match.difference, 1.5);
    EXPECT_NEAR(match.frame, 100, 2);
    // A count of zero is refused even though the reader is open and has just delivered frames.
    EXPECT_EQ(reader.GrabFrames(&record, 0), -1);
}

}  // namespace
