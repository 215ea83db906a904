// Rotation and pixel aspect ratio read from MP4 and MOV files, and the frame reader completing the
// media type with them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/mf/IsoVideoTrack.h"
#include "plugin/FrameReader.h"
#include "plugin/support/TestMedia.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Box fields are big-endian, so the highest byte goes out first: 0x10000 becomes 00 01 00 00. The
// shift is a signed int because the loop ends when it drops from 0 to -8; an unsigned one would
// wrap and never end.
void PutU32(Bytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// The size field counts its own four bytes and the four of the type as well as the body, so an
// 8-byte pasp body gives a box of size 16. Exactly four characters of the type are copied, without
// the terminating NUL.
Bytes MakeBox(const char* type, const Bytes& body)
{
    Bytes box;
    PutU32(box, static_cast<uint32_t>(body.size() + 8));
    box.insert(box.end(), type, type + 4);
    box.insert(box.end(), body.begin(), body.end());
    return box;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A version-0 track header with the matrix entries a, b, c, d (16.16).
Bytes TrackHeader(int32_t a, int32_t b, int32_t c, int32_t d)
{
    // In a version-0 header 40 bytes of body come before the matrix: version and flags, times,
    // track ID, duration, layer, volume and reserved fields. They may stay zero here, but their
    // number fixes where the matrix is found.
    Bytes body(40, 0);
    // The matrix is stored row by row as a, b, u, c, d, v, x, y, w. The last entry has 30 fraction
    // bits instead of 16, so 1.0 is 0x40000000 there and not 0x10000.
    const int32_t matrix[9] = {a, b, 0, c, d, 0, 0, 0, 0x40000000};
    for (int32_t value : matrix)
        PutU32(body, static_cast<uint32_t>(value));
    body.resize(body.size() + 8, 0);  // width and height
    return MakeBox("tkhd", body);
}

// The handler type sits 8 bytes into the body, after version, flags and a zero field. The 12 bytes
// behind it are reserved.
Bytes Handler(const char* kind)
{
    Bytes body(8, 0);
    body.insert(body.end(), kind, kind + 4);
    body.resize(body.size() + 12, 0);
    return MakeBox("hdlr", body);
}

Bytes SampleDescription(bool withRatio, uint32_t h, uint32_t v)
{
    // The fixed fields of a video sample entry take 78 bytes after the box header. Child boxes
    // such as pasp start right behind them, so another length would hide the ratio from the
    // parser.
    Bytes entryBody(78, 0);
    if (withRatio) {
        Bytes pasp;
        PutU32(pasp, h);
        PutU32(pasp, v);
        Bytes box = MakeBox("pasp", pasp);
        entryBody.insert(entryBody.end(), box.begin(), box.end());
    }
    // Version and flags, then an entry count of 1, come before the sample entry itself.
    Bytes stsdBody(4, 0);
    PutU32(stsdBody, 1);
    Bytes entry = MakeBox("avc1", entryBody);
    stsdBody.insert(stsdBody.end(), entry.begin(), entry.end());
    return MakeBox("stsd", stsdBody);
}

// Nests the boxes as trak { tkhd, mdia { hdlr, minf { stbl { stsd } } } }. The values h and v have
// an effect only when withRatio is true; otherwise no pasp box is written at all.
Bytes Track(const char* kind, const Bytes& tkhd, bool withRatio = false, uint32_t h = 1, uint32_t v = 1)
{
    Bytes stbl = MakeBox("stbl", SampleDescription(withRatio, h, v));
    Bytes mdia = MakeBox("mdia", Concat({Handler(kind), MakeBox("minf", stbl)}));
    return MakeBox("trak", Concat({tkhd, mdia}));
}

constexpr int32_t kOne = 0x10000;

TEST(IsoVideoTrackTest, MatrixGivesTheClockwiseTurn)
{
    struct Case {
        int32_t a, b, c, d;
        uint32_t rotation;
    };
    // The matrix sends (x, y) to (ax + cy, bx + dy). With a = 0, b = 1, c = -1, d = 0 the point
    // (1, 0) goes to (0, 1), from right to down as y grows downwards, which is 90 degrees
    // clockwise.
    const Case cases[] = {
        {kOne, 0, 0, kOne, 0},   {0, kOne, -kOne, 0, 90}, {-kOne, 0, 0, -kOne, 180},
        {0, -kOne, kOne, 0, 270}, {-kOne, 0, 0, kOne, 0},  // mirrored: not a turn
    };
    for (const Case& c : cases) {
        Bytes movie = Track("vide", TrackHeader(c.a, c.b, c.c, c.d));
        // A fresh record for each case, so that a rotation left by the case before cannot make
        // this one pass.
        IsoVideoTrackFacts facts;
        ASSERT_TRUE(ParseIsoMovieBox(movie.data(), movie.size(), &facts));
        EXPECT_EQ(facts.rotation, c.rotation) << c.a << " " << c.b << " " << c.c << " " << c.d;
        EXPECT_FALSE(facts.hasPixelAspectRatio);
    }
}

TEST(IsoVideoTrackTest, FirstVideoTrackCountsAndSoundTracksAreSkipped)
{
    // The sound track and the second video track both carry a 90 degree matrix, and the latter
    // another ratio. Taking the wrong track would therefore show as 90 instead of 180, or as 8:9
    // instead of 16:15.
    Bytes movie = Concat({Track("soun", TrackHeader(0, kOne, -kOne, 0)),
                          Track("vide", TrackHeader(-kOne, 0, 0, -kOne), true, 16, 15),
                          Track("vide", TrackHeader(0, kOne, -kOne, 0), true, 8, 9)});
    IsoVideoTrackFacts facts;
    ASSERT_TRUE(ParseIsoMovieBox(movie.data(), movie.size(), &facts));
    EXPECT_EQ(facts.rotation, 180u);
    EXPECT_TRUE(facts.hasPixelAspectRatio);
    EXPECT_EQ(facts.parNumerator, 16u);
    EXPECT_EQ(facts.parDenominator, 15u);

    // A well-formed movie without a video track is a failure, not a success with default facts.
    Bytes soundOnly = Track("soun", TrackHeader(kOne, 0, 0, kOne));
    EXPECT_FALSE(ParseIsoMovieBox(soundOnly.data(), soundOnly.size(), &facts));
}

TEST(IsoVideoTrackTest, CutOrOversizedBoxesAreNotReadPast)
{
    Bytes movie = Track("vide", TrackHeader(0, kOne, -kOne, 0), true, 16, 15);
    IsoVideoTrackFacts facts;
    // Every cut of the box ends cleanly, never reading beyond the bytes given.
    for (size_t size = 0; size < movie.size(); ++size) {
        Bytes cut(movie.begin(), movie.begin() + static_cast<std::ptrdiff_t>(size));
        // Asks for a buffer no larger than the cut, so that a memory checker can notice a read of
        // even one byte too many. The result of the parse is not compared; the call just has to
        // return.
        cut.shrink_to_fit();
        ParseIsoMovieBox(cut.data(), cut.size(), &facts);
    }
    // A child claiming more bytes than its parent holds is not followed.
    Bytes broken = movie;
    // The first four bytes are the size of the trak box, 274 or 0x00000112 here. Setting the two
    // low bytes makes it 0x0000FFFF, or 65535, far beyond the buffer.
    broken[3] = 0xFF;
    broken[2] = 0xFF;
    EXPECT_FALSE(ParseIsoMovieBox(broken.data(), broken.size(), &facts));
    // A zero pixel spacing is no ratio.
    Bytes zero = Track("vide", TrackHeader(kOne, 0, 0, kOne), true, 0, 15);
    // The zero spacing drops the ratio alone; the track still counts as found.
    ASSERT_TRUE(ParseIsoMovieBox(zero.data(), zero.size(), &facts));
    EXPECT_FALSE(facts.hasPixelAspectRatio);
}

TEST(IsoVideoTrackTest, GeneratedClips)
{
    IsoVideoTrackFacts facts;
    ASSERT_TRUE(ReadIsoVideoTrackFacts(MediaPath(L"rotated.mp4").c_str(), &facts));
    EXPECT_EQ(facts.rotation, 270u);
    // The same record is used again after the 270 degree clip, so the 0 expected next also shows
    // that the rotation is overwritten.
    ASSERT_TRUE(ReadIsoVideoTrackFacts(MediaPath(L"anamorphic.mp4").c_str(), &facts));
    EXPECT_EQ(facts.rotation, 0u);
    EXPECT_TRUE(facts.hasPixelAspectRatio);
    EXPECT_EQ(facts.parNumerator, 16u);
    EXPECT_EQ(facts.parDenominator, 15u);
    ASSERT_TRUE(ReadIsoVideoTrackFacts(MediaPath(L"clip.mov").c_str(), &facts));
    EXPECT_EQ(facts.rotation, 0u);
    // AVI and WMV are not built from ISO boxes, and the last file does not exist; all of these
    // must end in false.
    EXPECT_FALSE(ReadIsoVideoTrackFacts(MediaPath(L"clip.avi").c_str(), &facts));
    EXPECT_FALSE(ReadIsoVideoTrackFacts(MediaPath(L"clip.wmv").c_str(), &facts));
    EXPECT_FALSE(ReadIsoVideoTrackFacts(MediaPath(L"missing.mp4").c_str(), &facts));
}

TEST(IsoVideoTrackTest, FrameReaderReportsRotationAndShownSize)
{
    // Declared before the loop so that it outlives the readers made inside it.
    MediaFoundationScope mediaFoundation;
    struct Case {
        const wchar_t* clip;
        uint32_t rotation;
        LONG shownWidth;
        LONG shownHeight;
    };
    // A quarter turn puts the longer side upright, hence 242 by 322. For the anamorphic clip the
    // ratio of 16:15 widens the picture: 720 columns * 16 / 15 = 768, with the height left at 576.
    const Case cases[] = {
        {L"rotated.mp4", 270, 242, 322},
        {L"anamorphic.mp4", 0, 768, 576},
        {L"clip.mp4", 0, 320, 240},
    };
    for (const Case& c : cases) {
        CFrameReader reader;
        ASSERT_EQ(reader.Open(MediaPath(c.clip).c_str()), 0);
        FrameRecord record;
        ASSERT_EQ(GrabPageFrame(reader, 0, 5, &record), 0);
        EXPECT_EQ(record.rotation, c.rotation);
        // Right and bottom stand for width and height, which takes the rectangle to start at 0, 0.
        EXPECT_EQ(record.displayRect.right, c.shownWidth);
        EXPECT_EQ(record.displayRect.bottom, c.shownHeight);
    }
}

}  // namespace
