// The RGB32 converter on frames that Wine's Source Reader really decodes, in each YUV layout it
// offers, against ffmpeg's own RGB decode; and on hand-made frames for matrix, range and stride.
#include <gtest/gtest.h>

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/mf/Rgb32Converter.h"
#include "plugin/support/TestMedia.h"

using Microsoft::WRL::ComPtr;

namespace {

// One decode to compare: the position is in units of 100 ns, and firstReference to lastReference
// is the span of ffmpeg frames it is compared with. The expected frame lies inside that span with
// room on both sides, so that a decode which is off by some frames is still matched and reported
// by number.
struct RealFrameCase {
    const wchar_t* clip;
    const GUID* subtype;
    const char* subtypeName;
    uint32_t width;
    uint32_t height;
    LONGLONG position;
    int firstReference;
    int lastReference;
    int expectedFrame;
};

// GoogleTest finds this overload through the namespace of the type and uses it when it prints a
// parameter. Without it a failure would show the raw bytes of the struct.
void PrintTo(const RealFrameCase& c, std::ostream* os) { *os << c.subtypeName; }

class Rgb32ConverterRealFrames : public ::testing::TestWithParam<RealFrameCase> {
protected:
    // As a fixture member it is built before the test body runs and destroyed after it, so the
    // media type and other locals of the body are released first.
    MediaFoundationScope mediaFoundation;
};

TEST_P(Rgb32ConverterRealFrames, MatchesFfmpegsRgbDecode)
{
    const RealFrameCase& c = GetParam();
    ReferenceFrames references = LoadReferenceFrames(c.clip, c.firstReference, c.lastReference, c.width, c.height);
    // Stops here when no reference could be loaded, since there would be nothing to match the
    // picture with.
    ASSERT_FALSE(references.frames.empty()) << "reference frames missing";
    DecodedFrame decoded;
    ASSERT_TRUE(DecodeNative(c.clip, *c.subtype, c.position, &decoded)) << c.subtypeName;

    CRgb32Converter converter;
    // Configured from the type that came with the decoded frame, so size, layout and stride are
    // those of the decoder and not of the table. The table's size is then checked against them.
    ASSERT_TRUE(converter.Configure(decoded.type.Get()));
    EXPECT_EQ(converter.Width(), c.width);
    EXPECT_EQ(converter.Height(), c.height);
    std::vector<uint8_t> rgb;
    // The 0 states no pitch for the buffer, which leaves the row length to be worked out from the
    // type and the format.
    ASSERT_TRUE(converter.Convert(decoded.bytes.data(), decoded.bytes.size(), 0, &rgb))
        << c.subtypeName << ": " << decoded.bytes.size() << " bytes not understood";
    // The output has four bytes per pixel and no row padding, whatever padding the input had: 320
    // * 240 * 4 = 307200 bytes.
    ASSERT_EQ(rgb.size(), static_cast<size_t>(c.width) * c.height * 4);

    ReferenceMatch match = BestReferenceMatch(references, rgb.data());
    std::printf("%s: best frame %d, difference %.3f, worst %.3f\n", c.subtypeName, match.frame, match.difference, match.worst);
    // The limit leaves room for small differences in rounding and chroma scaling between the two
    // decoders, but not for swapped planes or a wrong stride.
    EXPECT_LT(match.difference, 1.5) << c.subtypeName << " best frame " << match.frame;
    // Two frames either way are accepted: for an expected frame of 50, the frames 48 to 52 pass.
    EXPECT_NEAR(match.frame, c.expectedFrame, 2) << c.subtypeName;
    // The comparison tells frames apart: other frames of the scrolling pattern are further off.
    EXPECT_GT(match.worst, match.difference + 1.0);
}

// A position of 20000000 is 2 seconds, and frame 50 at that time means 25 frames a second;
// likewise 8000000 is 0.8 seconds and frame 20. A new row needs a subtypeName of its own, as the
// test names are made from it and must not repeat.
const RealFrameCase kRealFrameCases[] = {
    {L"clip.mp4", &MFVideoFormat_I420, "I420", 320, 240, 20000000, 46, 56, 50},
    {L"clip.mp4", &MFVideoFormat_IYUV, "IYUV", 320, 240, 20000000, 46, 56, 50},
    {L"clip.mp4", &MFVideoFormat_NV12, "NV12", 320, 240, 20000000, 46, 56, 50},
    {L"clip.mp4", &MFVideoFormat_YV12, "YV12", 320, 240, 20000000, 46, 56, 50},
    {L"clip.mp4", &MFVideoFormat_YUY2, "YUY2", 320, 240, 20000000, 46, 56, 50},
    // 322 by 242: rows padded to 4 bytes in every plane.
    {L"odd.mp4", &MFVideoFormat_I420, "I420 padded", 322, 242, 8000000, 16, 24, 20},
    {L"odd.mp4", &MFVideoFormat_NV12, "NV12 padded", 322, 242, 8000000, 16, 24, 20},
    {L"odd.mp4", &MFVideoFormat_YV12, "YV12 padded", 322, 242, 8000000, 16, 24, 20},
    {L"odd.mp4", &MFVideoFormat_YUY2, "YUY2 padded", 322, 242, 8000000, 16, 24, 20},
    {L"clip.wmv", &MFVideoFormat_I420, "I420 from WMV", 320, 240, 20000000, 46, 56, 50},
    {L"clip.avi", &MFVideoFormat_NV12, "NV12 from AVI", 320, 240, 20000000, 46, 56, 50},
};

INSTANTIATE_TEST_SUITE_P(Layouts, Rgb32ConverterRealFrames, ::testing::ValuesIn(kRealFrameCases),
                         [](const ::testing::TestParamInfo<RealFrameCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "NV12 from AVI" becomes "NV12_from_AVI".
                             std::string name = info.param.subtypeName;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

TEST(Rgb32ConverterTest, UyvyIsYuy2WithBytesSwapped)
{
    MediaFoundationScope mediaFoundation;
    DecodedFrame decoded;
    ASSERT_TRUE(DecodeNative(L"clip.mp4", MFVideoFormat_YUY2, 20000000, &decoded));
    std::vector<uint8_t> uyvy = decoded.bytes;
    // YUY2 stores Y U Y V and UYVY stores U Y V Y, so swapping the two bytes of each pair turns
    // one into the other. The test of i + 1 keeps the swap inside the buffer if the length is odd.
    for (size_t i = 0; i + 1 < uyvy.size(); i += 2)
        std::swap(uyvy[i], uyvy[i + 1]);

    CRgb32Converter yuy2;
    CRgb32Converter converter;
    // Both converters get the same size and the same zeros, so the byte order is the one
    // difference between them and the results can be compared for exact equality.
    ASSERT_TRUE(yuy2.Configure(YuvFormat::YUY2, 320, 240, 0, 0, 0));
    ASSERT_TRUE(converter.Configure(YuvFormat::UYVY, 320, 240, 0, 0, 0));
    std::vector<uint8_t> expected, actual;
    ASSERT_TRUE(yuy2.Convert(decoded.bytes.data(), decoded.bytes.size(), 0, &expected));
    ASSERT_TRUE(converter.Convert(uyvy.data(), uyvy.size(), 0, &actual));
    EXPECT_EQ(actual, expected);
}

// ---------------------------------------------------------------------------------------------
// Hand-made frames

// An I420 frame of one colour.
std::vector<uint8_t> SolidI420(uint32_t width, uint32_t height, uint8_t y, uint8_t u, uint8_t v)
{
    // Chroma has half the width and height, rounded up so that an odd last column or row keeps its
    // sample. For 64 by 48 this gives 3072 luma bytes and twice 768 chroma bytes, 4608 in all. U
    // comes before V, as I420 demands.
    const size_t luma = static_cast<size_t>(width) * height;
    const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    std::vector<uint8_t> frame(luma + 2 * chroma);
    std::memset(frame.data(), y, luma);
    std::memset(frame.data() + luma, u, chroma);
    std::memset(frame.data() + luma + chroma, v, chroma);
    return frame;
}

// The input colour and attributes with the RGB they should give. The effectiveMatrix is the one
// the converter must settle on, which matters most where the matrix attribute is left out and the
// frame size decides.
struct ColourCase {
    const char* name;
    uint32_t width;
    uint32_t height;
    uint32_t matrix;  // attribute value, 0 = not set
    uint32_t range;   // attribute value, 0 = not set
    uint8_t y, u, v;
    uint8_t red, green, blue;
    uint32_t effectiveMatrix;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class Rgb32ConverterColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Rgb32ConverterColours, FollowsMatrixAndRangeAttributes)
{
    const ColourCase& c = GetParam();
    ComPtr<IMFMediaType> type;
    ASSERT_HRESULT_SUCCEEDED(MFCreateMediaType(&type));
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_I420);
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, c.width, c.height);
    // A zero leaves the attribute out of the type altogether, which is how the default cases reach
    // the converter's own choice.
    if (c.matrix != 0)
        type->SetUINT32(MF_MT_YUV_MATRIX, c.matrix);
    if (c.range != 0)
        type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, c.range);

    CRgb32Converter converter;
    ASSERT_TRUE(converter.Configure(type.Get()));
    EXPECT_EQ(converter.EffectiveMatrix(), c.effectiveMatrix);
    std::vector<uint8_t> frame = SolidI420(c.width, c.height, c.y, c.u, c.v);
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(converter.Convert(frame.data(), frame.size(), 0, &rgb));
    // Byte offset of the middle pixel: for 64 by 48 it is (24 * 64 + 32) * 4 = 6272.
    const size_t middle = (static_cast<size_t>(c.height / 2) * c.width + c.width / 2) * 4;
    // The bytes of a pixel lie in the order blue, green, red, so red is at offset 2. The tolerance
    // of 2 allows for rounding: limited BT.601 red works out as 1.164 * (81 - 16) + 1.596 * (240 -
    // 128), about 254.4, against 255 in the table.
    EXPECT_NEAR(rgb[middle + 2], c.red, 2) << c.name;
    EXPECT_NEAR(rgb[middle + 1], c.green, 2) << c.name;
    EXPECT_NEAR(rgb[middle + 0], c.blue, 2) << c.name;
}

// The default cases pair 64 by 48 with BT.601 and 1280 by 720 with BT.709; the cases beside them
// set the other matrix and show that a stated attribute wins over the size. In SdWithBt709 the
// green is 1.164 * 65 + 0.213 * 38 - 0.533 * 112, about 24.
const ColourCase kColourCases[] = {
    // BT.601 limited red, the default of SD frames.
    {"SdDefaultIsBt601", 64, 48, 0, 0, 81, 90, 240, 255, 0, 0, MFVideoTransferMatrix_BT601},
    // The same codes read as BT.709 come out orange-red, not red.
    {"SdWithBt709", 64, 48, MFVideoTransferMatrix_BT709, 0, 81, 90, 240, 255, 24, 0, MFVideoTransferMatrix_BT709},
    // BT.709 limited red, the default of HD frames.
    {"HdDefaultIsBt709", 1280, 720, 0, 0, 63, 102, 240, 255, 0, 0, MFVideoTransferMatrix_BT709},
    {"HdWithBt601", 1280, 720, MFVideoTransferMatrix_BT601, 0, 81, 90, 240, 255, 0, 0, MFVideoTransferMatrix_BT601},
    // Full range BT.601 red; limited range would stretch 255 beyond white.
    {"FullRange", 64, 48, MFVideoTransferMatrix_BT601, MFNominalRange_0_255, 76, 85, 255, 254, 0, 0,
     MFVideoTransferMatrix_BT601},
    {"LimitedBlackAndWhite", 64, 48, 0, MFNominalRange_16_235, 235, 128, 128, 255, 255, 255,
     MFVideoTransferMatrix_BT601},
    {"LimitedBlack", 64, 48, 0, MFNominalRange_16_235, 16, 128, 128, 0, 0, 0, MFVideoTransferMatrix_BT601},
    {"FullRangeGrey", 64, 48, 0, MFNominalRange_0_255, 16, 128, 128, 16, 16, 16, MFVideoTransferMatrix_BT601},
};

INSTANTIATE_TEST_SUITE_P(Colours, Rgb32ConverterColours, ::testing::ValuesIn(kColourCases),
                         [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST(Rgb32ConverterTest, DefaultStrideSkipsRowPadding)
{
    // NV12, 10 by 4 pixels in rows of 16 bytes; the padding holds codes that would show as
    // bright green if they were read as pixels.
    const uint32_t width = 10, height = 4, stride = 16;
    // Four luma rows and two rows of interleaved chroma, 16 bytes each: 64 + 32 = 96 bytes.
    std::vector<uint8_t> frame(stride * height + stride * height / 2, 0);
    for (uint32_t row = 0; row < height; ++row)
        for (uint32_t x = 0; x < stride; ++x)
            frame[row * stride + x] = x < width ? 235 : 0;
    // Ten of the 16 bytes are pixels here too: five U and V pairs, each serving two columns. 128
    // is the neutral value, so the frame is plain white.
    for (uint32_t row = 0; row < height / 2; ++row)
        for (uint32_t x = 0; x < stride; ++x)
            frame[stride * height + row * stride + x] = x < width ? 128 : 0;

    CRgb32Converter converter;
    ASSERT_TRUE(converter.Configure(YuvFormat::NV12, width, height, stride, 0, 0));
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(converter.Convert(frame.data(), frame.size(), 0, &rgb));
    ASSERT_EQ(rgb.size(), width * height * 4u);
    // The fourth byte of the pixel is left out of the comparison.
    for (size_t i = 0; i < rgb.size(); i += 4)
        ASSERT_TRUE(rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 255) << "pixel " << i / 4;

    // The buffer's own pitch serves as well when the type has none.
    CRgb32Converter byBuffer;
    // A stride of 0 here means the type states none; the 16 is passed to Convert instead and must
    // lead to the same picture.
    ASSERT_TRUE(byBuffer.Configure(YuvFormat::NV12, width, height, 0, 0, 0));
    std::vector<uint8_t> again;
    ASSERT_TRUE(byBuffer.Convert(frame.data(), frame.size(), stride, &again));
    EXPECT_EQ(again, rgb);
}

TEST(Rgb32ConverterTest, RefusesBuffersThatHoldNoFrameOfTheFormat)
{
    CRgb32Converter converter;
    ASSERT_TRUE(converter.Configure(YuvFormat::I420, 320, 240, 0, 0, 0));
    // Starts with seven stray bytes, which the first conversion has to replace. After that the
    // buffer holds a good picture, so finding it empty below proves that a failed call clears it.
    std::vector<uint8_t> rgb(7, 1);
    std::vector<uint8_t> frame(320 * 240 * 3 / 2);
    EXPECT_TRUE(converter.Convert(frame.data(), frame.size(), 0, &rgb));
    EXPECT_FALSE(converter.Convert(frame.data(), frame.size() - 1, 0, &rgb));
    EXPECT_TRUE(rgb.empty());
    // Without a stated pitch the length has to fit the format: 320 bytes more than the 115200 of
    // the frame are refused just like one byte less.
    EXPECT_FALSE(converter.Convert(frame.data(), frame.size() + 320, 0, &rgb));
    // A stated pitch shorter than a row, or a buffer too short for it, is refused too.
    EXPECT_FALSE(converter.Convert(frame.data(), frame.size(), 300, &rgb));
    // Rows of 336 bytes would need 336 * 240 * 3 / 2 = 120960 bytes, more than the 115200 given.
    EXPECT_FALSE(converter.Convert(frame.data(), frame.size(), 336, &rgb));

    EXPECT_FALSE(converter.Configure(YuvFormat::None, 320, 240, 0, 0, 0));
    EXPECT_FALSE(converter.Configure(YuvFormat::NV12, 0, 240, 0, 0, 0));
    // This frame was accepted at the start of the test. It is refused now because the failed
    // Configure calls leave the converter without a usable format.
    EXPECT_FALSE(converter.Convert(frame.data(), frame.size(), 0, &rgb));
}

}  // namespace
