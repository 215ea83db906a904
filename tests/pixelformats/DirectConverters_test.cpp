/*
 * Checks converters that each go straight from one pixel layout to another, by building small
 * bitmaps, converting them and reading the result back through the fixture's helpers. One table
 * pins the arithmetic on uniformly filled bitmaps, and further tests cover row placement,
 * palettes, refused layouts and round trips. The converters share one signature, so tables can
 * pair a function pointer with a bit depth and run the same checks over it. The progress tests
 * hand in a log that records calls and can cancel at a chosen call index; a cancelled conversion
 * must yield a null handle. Two helpers that change the caller's bitmap or handle are tested
 * separately.
 */
#include "core/PixelFormatConverters.h"

#include <gtest/gtest.h>

#include "support/PixelTestSupport.h"

namespace {

using Converter = CDIBPtr (*)(const CDIBPtr&, ProgressCallback, void*);

class DirectConverters : public PixelFormatTest {};

// One row of the PixelRules table. The source pixel is written over the whole bitmap, so a case
// describes a colour rule and says nothing about where pixels land.
struct PixelCase {
    const char* name;
    Converter convert;
    uint16_t sourceBits;
    // Passed on to Make, because 16 bits alone would give a 5-5-5 bitmap and not a grey one.
    bool sourceGray16;
    Pixel source;
    int32_t expectedFormat;
    Pixel expected;
};

TEST_F(DirectConverters, PixelRules)
{
    // Pixels of 24 and 32 bits are listed blue, green, red, while 64-bit pixels are words in red,
    // green, blue order, so {1, 2, 3} becomes 0x0300, 0x0200, 0x0100. Colour bytes widen by a
    // shift, so white gives 0xFF00, but alpha is multiplied by 257: 128 gives 32896 and 255 gives
    // 65535. Narrowing keeps the high byte, so 0x00FF becomes 0. The 32-bit to grey 8 cases copy
    // the blue byte and compute no brightness. Grey 16 expects truncation: green is 0.59 x 65535 =
    // 38665.65, stored as 38665.
    const PixelCase cases[] = {
        {"24 to 32", &Convert24To32, 24, false, {10, 20, 30}, 296, {10, 20, 30, 255}},
        {"32 to 24", &Convert32To24, 32, false, {10, 20, 30, 40}, 40, {10, 20, 30}},
        {"grey 8 to 32", &ConvertGray8To32, 8, false, {77}, 296, {77, 77, 77, 255}},
        {"32 to grey 8, red", &Convert32ToGray8, 32, false, {0, 0, 255, 255}, 72, {0}},
        {"32 to grey 8, blue", &Convert32ToGray8, 32, false, {255, 0, 0, 0}, 72, {255}},
        {"24 to 64, white", &Convert24To64, 24, false, {255, 255, 255}, 48, Words({0xFF00, 0xFF00, 0xFF00, 0xFFFF})},
        {"24 to 64, order", &Convert24To64, 24, false, {1, 2, 3}, 48, Words({0x0300, 0x0200, 0x0100, 0xFFFF})},
        {"64 to 24, 0x00FF", &Convert64To24, 64, false, Words({0x00FF, 0x00FF, 0x00FF, 0}), 40, {0, 0, 0}},
        {"64 to 24, 0xFFFF", &Convert64To24, 64, false, Words({0xFFFF, 0xFFFF, 0xFFFF, 0}), 40, {255, 255, 255}},
        {"64 to 24, order", &Convert64To24, 64, false, Words({0x1234, 0x5678, 0x9ABC, 0xDEF0}), 40, {0x9A, 0x56, 0x12}},
        {"32 to 64, alpha 128", &Convert32To64, 32, false, {255, 255, 255, 128}, 48, Words({0xFF00, 0xFF00, 0xFF00, 32896})},
        {"32 to 64, alpha 255", &Convert32To64, 32, false, {1, 2, 3, 255}, 48, Words({0x0300, 0x0200, 0x0100, 65535})},
        {"64 to 32, 0x00FF", &Convert64To32, 64, false, Words({0x00FF, 0x00FF, 0x00FF, 0x00FF}), 296, {0, 0, 0, 0}},
        {"64 to 32, order", &Convert64To32, 64, false, Words({0x1234, 0x5678, 0x9ABC, 0xFFFF}), 296, {0x9A, 0x56, 0x12, 0xFF}},
        {"24 to grey 16, white", &Convert24ToGray16, 24, false, {255, 255, 255}, 80, Words({65535})},
        {"24 to grey 16, black", &Convert24ToGray16, 24, false, {0, 0, 0}, 80, Words({0})},
        {"24 to grey 16, (7, 7, 7)", &Convert24ToGray16, 24, false, {7, 7, 7}, 80, Words({1798})},
        {"24 to grey 16, green", &Convert24ToGray16, 24, false, {0, 255, 0}, 80, Words({38665})},
        {"24 to grey 16, red", &Convert24ToGray16, 24, false, {0, 0, 255}, 80, Words({19660})},
        {"64 to grey 16, white", &Convert64ToGray16, 64, false, Words({65535, 65535, 65535, 0}), 80, Words({65535})},
        {"64 to grey 16, (1, 1, 1)", &Convert64ToGray16, 64, false, Words({1, 1, 1, 65535}), 80, Words({0})},
        {"grey 16 to 24", &ConvertGray16To24, 16, true, Words({0xABCD}), 40, {0xAB, 0xAB, 0xAB}},
        {"grey 16 to 32", &ConvertGray16To32, 16, true, Words({0xABCD}), 296, {0xAB, 0xAB, 0xAB, 255}},
        {"grey 16 to 64", &ConvertGray16To64, 16, true, Words({0xABCD}), 48, Words({0xABCD, 0xABCD, 0xABCD, 0xFFFF})},
        {"to grey 8", &ConvertToGray8, 16, true, Words({0xABCD}), 72, {0xAB}},
        {"to grey 16", &ConvertToGray16, 8, false, {0x7F}, 80, Words({0x7F00})},
        {"flatten 32, opaque", &FlattenAlphaOntoWhite, 32, false, {10, 20, 30, 255}, 40, {10, 20, 30}},
        {"flatten 32, transparent black", &FlattenAlphaOntoWhite, 32, false, {0, 0, 0, 0}, 40, {254, 254, 254}},
        {"flatten 32, half", &FlattenAlphaOntoWhite, 32, false, {100, 0, 200, 128}, 40, {176, 126, 227}},
        {"flatten 64, transparent black", &FlattenAlphaOntoWhite, 64, false, Words({0, 0, 0, 0}), 48,
         Words({65534, 65534, 65534, 65535})},
        {"flatten 64, opaque", &FlattenAlphaOntoWhite, 64, false, Words({1, 2, 3, 65535}), 48, Words({1, 2, 3, 65535})},
    };
    // The flatten cases fit c + ((255 - c) x (255 - a) >> 8). For 100 at alpha 128 that is 155 x
    // 127 = 19685, shifted to 76, giving 176. The shift divides by 256 and not 255, which is why
    // transparent black ends at 254 and not at full white, while an opaque pixel stays exact.
    for (const PixelCase& c : cases) {
        // Adds the case name to failure messages. The ASSERT lines below leave the whole test, so
        // the cases after a null result are not run.
        SCOPED_TRACE(c.name);
        CDIBPtr source = Make(3, 2, c.sourceBits, 0, nullptr, c.sourceGray16);
        ASSERT_FALSE(source.IsNull());
        Fill(source, c.source);
        CDIBPtr result = c.convert(source, nullptr, nullptr);
        ASSERT_FALSE(result.IsNull());
        // The result has to be a new bitmap, since a caller may go on using the source.
        EXPECT_FALSE(result == source);
        EXPECT_EQ(result->GetFormat(), c.expectedFormat);
        EXPECT_EQ(result->GetWidth(), 3);
        EXPECT_EQ(result->GetHeight(), 2);
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(GetPixel(result, x, r), c.expected) << x << "," << r;
        // The source is not touched.
        EXPECT_EQ(GetPixel(source, 2, 1), c.source);
    }
}

TEST_F(DirectConverters, Gray8To32IgnoresThePalette)
{
    // The ramp runs backwards, so entry 10 is grey 245. Looking values up in the palette would
    // turn 10 into 245, and the expected 10 shows that the raw index is used as the grey level.
    RGBQUAD reversed[256];
    for (int i = 0; i < 256; ++i)
        reversed[i] = Quad(255 - i, 255 - i, 255 - i);
    CDIBPtr source = Make(2, 1, 8, 256, reversed);
    // A palette of greys in reverse order still counts as grey format 72, so the converter's input
    // check lets this bitmap through.
    ASSERT_EQ(source->GetFormat(), 72);
    SetPixel(source, 0, 0, {10});
    SetPixel(source, 1, 0, {200});
    CDIBPtr result = ConvertGray8To32(source, nullptr, nullptr);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(GetPixel(result, 0, 0), Pixel({10, 10, 10, 255}));
    EXPECT_EQ(GetPixel(result, 1, 0), Pixel({200, 200, 200, 255}));
}

TEST_F(DirectConverters, Gray8TargetsCarryTheIdentityRamp)
{
    CDIBPtr source32 = Make(2, 2, 32);
    CDIBPtr source16 = Make(2, 2, 16, 0, nullptr, true);
    for (const CDIBPtr& result : {Convert32ToGray8(source32, nullptr, nullptr), ConvertToGray8(source16, nullptr, nullptr)}) {
        ASSERT_FALSE(result.IsNull());
        ASSERT_EQ(result->GetPaletteSize(), 256u);
        const RGBQUAD* palette = result->GetPalette();
        // Steps of 51 sample entries 0, 51, 102, 153, 204 and 255, so both ends of the ramp are
        // covered.
        for (int i = 0; i < 256; i += 51) {
            EXPECT_EQ(palette[i].rgbBlue, i);
            EXPECT_EQ(palette[i].rgbRed, i);
        }
    }
}

TEST_F(DirectConverters, RowsKeepTheirPlaceAndPaddingStaysClear)
{
    // Odd-width 16-bit grey rows have a spare word; it must not show up in the result.
    CDIBPtr source = Make(3, 4, 16, 0, nullptr, true);
    // Three words take 6 bytes and rows are padded to a multiple of 4, which gives 8 and leaves
    // one spare word.
    ASSERT_EQ(source->GetStride(), 8u);
    for (int32_t r = 0; r < 4; ++r) {
        // Each pixel gets its own non-zero high byte, r x 16 + x + 1, so a swapped row or a
        // shifted pixel can't go unnoticed. Row 3, pixel 2 holds 51 << 8 = 0x3300.
        uint16_t* words = reinterpret_cast<uint16_t*>(RowOf(source, r));
        for (int x = 0; x < 3; ++x)
            words[x] = static_cast<uint16_t>((r * 16 + x + 1) << 8);
        words[3] = 0xFFFF;  // the spare word
    }
    CDIBPtr rgb = ConvertGray16To24(source, nullptr, nullptr);
    ASSERT_FALSE(rgb.IsNull());
    // Nine bytes of pixels are padded to 12. Bytes 9 to 11 must be 0: a converter that ran on into
    // the spare word would leave 0xFF there.
    ASSERT_EQ(rgb->GetStride(), 12u);
    for (int32_t r = 0; r < 4; ++r) {
        const std::vector<uint8_t> row = RowBytes(rgb, r);
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(row[3 * x + c], r * 16 + x + 1);
        EXPECT_EQ(row[9], 0);
        EXPECT_EQ(row[10], 0);
        EXPECT_EQ(row[11], 0);
    }
    CDIBPtr deep = ConvertGray16To64(source, nullptr, nullptr);
    ASSERT_FALSE(deep.IsNull());
    for (int32_t r = 0; r < 4; ++r)
        EXPECT_EQ(GetPixel(deep, 2, r), Words({static_cast<uint16_t>((r * 16 + 3) << 8), static_cast<uint16_t>((r * 16 + 3) << 8),
                                               static_cast<uint16_t>((r * 16 + 3) << 8), 0xFFFF}));

    // A 32-bit target 3 pixels wide has 16-byte rows.
    CDIBPtr bgra = ConvertGray16To32(source, nullptr, nullptr);
    ASSERT_EQ(bgra->GetStride(), 16u);
    // Row 3, pixel 0 was written as 3 x 16 + 0 + 1 = 49 in the high byte.
    EXPECT_EQ(GetPixel(bgra, 0, 3), Pixel({49, 49, 49, 255}));
}

TEST_F(DirectConverters, RefuseOtherLayouts)
{
    // Each converter is paired with a depth it must refuse. ConvertToGray8 and ConvertToGray16
    // also refuse input that already has the target depth, so a caller can't use them as a
    // pass-through.
    const std::pair<Converter, uint16_t> wrong[] = {
        {&Convert24To32, 32}, {&Convert32To24, 24}, {&ConvertGray8To32, 24}, {&Convert32ToGray8, 24},
        {&Convert24To64, 32}, {&Convert64To24, 32}, {&Convert32To64, 64}, {&Convert64To32, 32},
        {&Convert24ToGray16, 16}, {&Convert64ToGray16, 32}, {&ConvertGray16To24, 24}, {&ConvertGray16To32, 8},
        {&ConvertGray16To64, 64}, {&ConvertToGray8, 8}, {&ConvertToGray16, 16}, {&FlattenAlphaOntoWhite, 24},
    };
    for (const auto& [convert, bits] : wrong) {
        CDIBPtr source = Make(4, 4, bits);
        ASSERT_FALSE(source.IsNull());
        EXPECT_TRUE(convert(source, nullptr, nullptr).IsNull()) << bits;
        EXPECT_TRUE(convert(CDIBPtr(), nullptr, nullptr).IsNull());
    }
}

TEST_F(DirectConverters, CancelOnTheFirstRowGivesNothing)
{
    // Each converter with a depth it accepts. FlattenAlphaOntoWhite appears twice because it takes
    // both 32 and 64 bits.
    const std::pair<Converter, uint16_t> all[] = {
        {&Convert24To32, 24}, {&Convert32To24, 32}, {&ConvertGray8To32, 8}, {&Convert32ToGray8, 32},
        {&Convert24To64, 24}, {&Convert64To24, 64}, {&Convert32To64, 32}, {&Convert64To32, 64},
        {&Convert24ToGray16, 24}, {&Convert64ToGray16, 64}, {&ConvertGray16To24, 16}, {&ConvertGray16To32, 16},
        {&ConvertGray16To64, 16}, {&ConvertToGray8, 16}, {&ConvertToGray16, 8}, {&FlattenAlphaOntoWhite, 32},
        {&FlattenAlphaOntoWhite, 64},
    };
    for (const auto& [convert, bits] : all) {
        CDIBPtr source = Make(8, 64, bits, 0, nullptr, bits == 16);
        ProgressLog log;
        // cancelAt is the zero-based index of the call that asks to stop, so 0 cancels on the
        // first call and exactly one call is logged.
        log.cancelAt = 0;
        EXPECT_TRUE(convert(source, &ProgressLog::Callback, &log).IsNull()) << bits;
        ASSERT_EQ(log.calls.size(), 1u) << bits;
        // The first report comes before any row is counted as done: position 0 out of the 64 rows.
        EXPECT_EQ(log.calls[0], std::make_pair(0, 64));
        // The early exit must not leave an extra reference to the source behind.
        EXPECT_EQ(source.GetRefCount(), 1);
    }
}

TEST_F(DirectConverters, SerialMembersReportEveryRow)
{
    CDIBPtr source = Make(5, 7, 24);
    ProgressLog log;
    ASSERT_FALSE(Convert24To32(source, &ProgressLog::Callback, &log).IsNull());
    EXPECT_EQ(log.calls, Schedule(0, 7, 7));

    ProgressLog late;
    // Index 6 is the seventh call. By then earlier rows are converted, yet the caller still gets a
    // null handle and no partly filled bitmap.
    late.cancelAt = 6;
    EXPECT_TRUE(Convert24To64(source, &ProgressLog::Callback, &late).IsNull());
    EXPECT_EQ(late.calls.size(), 7u);
}

TEST_F(DirectConverters, ParallelMembersReportFromTheCallingThreadOnly)
{
    const std::pair<Converter, uint16_t> parallel[] = {{&Convert64To24, 64}, {&Convert32ToGray8, 32}};
    for (const auto& [convert, bits] : parallel) {
        CDIBPtr source = Make(4, 100, bits);
        ProgressLog log;
        ASSERT_FALSE(convert(source, &ProgressLog::Callback, &log).IsNull());
        // Thread 0 owns the first contiguous block of rows and reports each of them, after a call
        // before the first row and before one after the last.
        ASSERT_GE(log.calls.size(), 2u);
        // How many calls arrive depends on how the rows are split between threads, so the checks
        // use the log's own size. If thread 0 had 25 rows there would be 27 calls: (0, 100), then
        // (0, 100) to (24, 100) for its rows, then (100, 100). Position 0 is therefore reported
        // twice.
        EXPECT_EQ(log.calls.front(), std::make_pair(0, 100));
        EXPECT_EQ(log.calls.back(), std::make_pair(100, 100));
        for (size_t i = 0; i < log.calls.size(); ++i) {
            if (i > 0 && i + 1 < log.calls.size()) {
                EXPECT_EQ(log.calls[i], std::make_pair(static_cast<int32_t>(i - 1), 100));
            }
            // Callers may have callbacks that are tied to their own thread, so no worker thread
            // may make a report.
            EXPECT_EQ(log.threads[i], GetCurrentThreadId());
        }

        // A cancel later in thread 0's block still gives nothing.
        ProgressLog cancel;
        // Picks the index of the last call of the run before, 26 if there were 27 calls. This
        // relies on the second run splitting the rows the same way; with fewer calls the cancel
        // would not be reached.
        cancel.cancelAt = static_cast<int>(log.calls.size()) - 1;
        EXPECT_TRUE(convert(source, &ProgressLog::Callback, &cancel).IsNull());
    }
}

TEST_F(DirectConverters, Convert64To24WantsFormat48)
{
    // A 64-bit packed DIB marked as 16-bit grey has format 80.
    const size_t bytes = sizeof(BITMAPINFOHEADER) + 8;
    // The zeroed block leaves the remaining header fields and the single 8-byte pixel at 0, so
    // just the fields that matter are set below.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
    ASSERT_NE(block, nullptr);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = 1;
    header->biHeight = 1;
    header->biPlanes = 1;
    header->biBitCount = 64;
    // This value marks the data as 16-bit grey, and it outweighs the bit count when the format is
    // derived. The bitmap ends up with 64 bits per pixel but format 80.
    header->biCompression = 1000;
    GlobalUnlock(block);
    CDIBPtr odd;
    factory->GetDIBFromPackedDIB(odd, block);
    ASSERT_FALSE(odd.IsNull());
    ASSERT_EQ(odd->GetFormat(), 80);
    EXPECT_TRUE(Convert64To24(odd, nullptr, nullptr).IsNull());
    EXPECT_FALSE(Convert64To32(odd, nullptr, nullptr).IsNull());  // the others check the bit count only
}

TEST_F(DirectConverters, ConvertTo8BitsPerChannel)
{
    // The helper works on the caller's handle and returns a success flag. An empty handle counts
    // as failure.
    CDIBPtr empty;
    EXPECT_FALSE(ConvertTo8BitsPerChannel(empty, nullptr, nullptr));

    CDIBPtr rgb = Make(3, 3, 24);
    // Holds the bare pointer so the check below can tell that 24-bit input, which needs no work,
    // succeeds without being replaced.
    CDIB* before = rgb.Get();
    EXPECT_TRUE(ConvertTo8BitsPerChannel(rgb, nullptr, nullptr));
    EXPECT_TRUE(rgb.IsSame(before));

    CDIBPtr grey = Make(3, 3, 16, 0, nullptr, true, 0x30);
    Fill(grey, Words({0x8123}));
    // Keeps the old bitmap alive, so the new one can't be given the same address and the
    // comparison below means something.
    CDIBPtr keep = grey;
    EXPECT_TRUE(ConvertTo8BitsPerChannel(grey, nullptr, nullptr));
    EXPECT_FALSE(grey == keep);
    EXPECT_EQ(grey->GetFormat(), 72);
    // The creation flags of the old bitmap have to survive its replacement.
    EXPECT_EQ(grey->GetCreateFlags() & 0x30u, 0x30u);
    EXPECT_EQ(GetPixel(grey, 1, 1), Pixel({0x81}));

    CDIBPtr deep = Make(3, 3, 64, 0, nullptr, false, 0x4);
    Fill(deep, Words({0x1100, 0x2200, 0x3300, 0xFFFF}));
    EXPECT_TRUE(ConvertTo8BitsPerChannel(deep, nullptr, nullptr));
    EXPECT_EQ(deep->GetFormat(), 40);
    EXPECT_EQ(deep->GetCreateFlags() & 0x4u, 0x4u);
    EXPECT_EQ(GetPixel(deep, 0, 0), Pixel({0x33, 0x22, 0x11}));

    // A failure leaves the handle alone.
    CDIBPtr cancelled = Make(3, 3, 64);
    CDIB* original = cancelled.Get();
    ProgressLog log;
    log.cancelAt = 0;
    EXPECT_FALSE(ConvertTo8BitsPerChannel(cancelled, &ProgressLog::Callback, &log));
    EXPECT_TRUE(cancelled.IsSame(original));
}

TEST_F(DirectConverters, DesaturateInPlace)
{
    // The weights 306, 601 and 117 add up to 1024, so a pixel that is already grey keeps its
    // value: (1024 x 1 + 512) >> 10 = 1. The differing alpha bytes 7 to 10 must come through
    // unchanged.
    CDIBPtr bgra = Make(4, 3, 32);
    SetPixel(bgra, 0, 0, {255, 255, 255, 7});
    SetPixel(bgra, 1, 0, {1, 1, 1, 8});
    SetPixel(bgra, 2, 0, {0, 0, 255, 9});     // red: (306 x 255 + 512) >> 10 = 76
    SetPixel(bgra, 3, 2, {255, 0, 0, 10});    // blue: (117 x 255 + 512) >> 10 = 29
    ASSERT_TRUE(DesaturateInPlace(bgra));
    EXPECT_EQ(GetPixel(bgra, 0, 0), Pixel({255, 255, 255, 7}));
    EXPECT_EQ(GetPixel(bgra, 1, 0), Pixel({1, 1, 1, 8}));
    EXPECT_EQ(GetPixel(bgra, 2, 0), Pixel({76, 76, 76, 9}));
    EXPECT_EQ(GetPixel(bgra, 3, 2), Pixel({29, 29, 29, 10}));

    CDIBPtr deep = Make(2, 2, 64);
    SetPixel(deep, 0, 1, Words({65535, 0, 0, 123}));  // red word
    ASSERT_TRUE(DesaturateInPlace(deep));
    // Works out to 19584. This is not the 19660 that the grey 16 converters expect for full red,
    // because the weights differ slightly, so the two can't be swapped for each other.
    const uint16_t l = static_cast<uint16_t>((306u * 65535 + 512) >> 10);
    EXPECT_EQ(GetPixel(deep, 0, 1), Words({l, l, l, 123}));

    // Only the return value tells the caller that 24-bit input was refused; the pixels stay as
    // they were.
    CDIBPtr rgb = Make(2, 2, 24);
    SetPixel(rgb, 0, 0, {0, 0, 255});
    EXPECT_FALSE(DesaturateInPlace(rgb));
    EXPECT_EQ(GetPixel(rgb, 0, 0), Pixel({0, 0, 255}));
    EXPECT_FALSE(DesaturateInPlace(CDIBPtr()));
}

TEST_F(DirectConverters, LosslessRoundTrips)
{
    // A width of 17 gives 51 bytes of pixels and one of padding. The three formulas peak at 240,
    // 216 and 255, so no cast below cuts a value off.
    CDIBPtr rgb = Make(17, 5, 24);
    for (int32_t r = 0; r < 5; ++r)
        for (int32_t x = 0; x < 17; ++x)
            SetPixel(rgb, x, r, {static_cast<uint8_t>(x * 15), static_cast<uint8_t>(r * 50 + x), static_cast<uint8_t>(255 - x * 3)});
    // ASSERT inside the lambda returns from the lambda alone, so the later round trips still run
    // after a mismatch.
    auto same = [](const CDIBPtr& a, const CDIBPtr& b) {
        ASSERT_EQ(a->GetFormat(), b->GetFormat());
        for (int32_t r = 0; r < a->GetHeight(); ++r)
            for (int32_t x = 0; x < a->GetWidth(); ++x)
                ASSERT_EQ(GetPixel(a, x, r), GetPixel(b, x, r)) << x << "," << r;
    };
    same(rgb, Convert32To24(Convert24To32(rgb, nullptr, nullptr), nullptr, nullptr));
    same(rgb, Convert64To24(Convert24To64(rgb, nullptr, nullptr), nullptr, nullptr));

    CDIBPtr bgra = Convert24To32(rgb, nullptr, nullptr);
    // Adds one pixel that isn't opaque. Alpha 128 widens to 32896 = 0x8080, and its high byte is
    // 128 again.
    SetPixel(bgra, 3, 3, {9, 8, 7, 128});
    same(bgra, Convert64To32(Convert32To64(bgra, nullptr, nullptr), nullptr, nullptr));

    // The mask is the blue channel of bgra. Going through 32 bits and back restores it because the
    // grey value is written to blue, which is where Convert32ToGray8 reads.
    CDIBPtr mask = Convert32ToGray8(bgra, nullptr, nullptr);
    same(mask, ConvertToGray8(ConvertToGray16(mask, nullptr, nullptr), nullptr, nullptr));
    same(mask, Convert32ToGray8(ConvertGray8To32(mask, nullptr, nullptr), nullptr, nullptr));
}

}  // namespace
