// Compositing one bitmap over another: placement, clipping, masks, opacity, the fast paths and the
// general row loop, accumulation, progress and cancellation, and the two entry points around the
// engine.
#include "imaging/filters/composite/Composite.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"
#include "core/PixelFormatConverters.h"
#include "imaging/filters/composite/BlendModes.h"
#include "imaging/filters/composite/PixelBlend.h"

namespace {

CompositeParams Params(int x, int y, int mode = kBlendNormal, int opacity = 100, int alphaMode = 0)
{
    CompositeParams p{};
    p.alphaMode = alphaMode;
    p.x = x;
    p.y = y;
    p.blendMode = mode;
    p.opacity = opacity;
    p.coverageLimit = 100;
    return p;
}

class CompositeTest : public ::testing::Test {
protected:
    void SetUp() override { InitDIBFactory(); }
    void TearDown() override { FreeDIBFactory(); }

    static CDIBPtr Make(int width, int height, int bits)
    {
        CDIBPtr dib;
        GetDIBFactory()->GetDIB(dib, width, height, static_cast<uint16_t>(bits), 0, nullptr, bits == 16);
        EXPECT_FALSE(dib.IsNull());
        return dib;
    }
    static uint8_t* Row(const CDIBPtr& dib, int row) { return dib->Lock(dib)->GetFunctor_GetRowPointer()(row); }
    static size_t RowBytes(const CDIBPtr& dib) { return (size_t(dib->GetWidth()) * dib->GetBitCount() + 7) / 8; }
    static void Fill(const CDIBPtr& dib, uint32_t seed)
    {
        for (int y = 0; y < dib->GetHeight(); ++y) {
            uint8_t* row = Row(dib, y);
            for (size_t i = 0; i < RowBytes(dib); ++i) {
                seed = seed * 1664525u + 1013904223u;
                row[i] = static_cast<uint8_t>(seed >> 24);
            }
        }
    }
    static void FillValue(const CDIBPtr& dib, uint8_t value)
    {
        for (int y = 0; y < dib->GetHeight(); ++y)
            std::memset(Row(dib, y), value, RowBytes(dib));
    }
    static std::vector<uint8_t> Bytes(const CDIBPtr& dib)
    {
        std::vector<uint8_t> out;
        for (int y = 0; y < dib->GetHeight(); ++y) {
            const uint8_t* row = Row(dib, y);
            out.insert(out.end(), row, row + RowBytes(dib));
        }
        return out;
    }
    static CDIBPtr Copy(const CDIBPtr& dib)
    {
        CDIBPtr copy;
        GetDIBFactory()->CopyDIB(copy, dib);
        return copy;
    }
    static int32_t Core(const CDIBPtr& a, const CDIBPtr& b, const CDIBPtr& c, const CDIBPtr& d,
                        const CompositeParams& p, ProgressCallback progress = nullptr, void* context = nullptr,
                        CDIBPtr e = CDIBPtr(), CDIBPtr f = CDIBPtr(), CDIBPtr g = CDIBPtr())
    {
        return CompositeImageCore(a, b, c, d, &p, progress, context, e, f, g);
    }
};

const int kDepths[] = {8, 16, 24, 32, 64};

TEST_F(CompositeTest, PlacementChangesExactlyTheCoveredPixels)
{
    for (int bits : kDepths) {
        for (int mode : {kBlendNormal, kBlendMultiply}) {
            CDIBPtr dest = Make(100, 100, bits);
            CDIBPtr source = Make(10, 10, bits);
            Fill(dest, 1);
            Fill(source, 2);
            const CDIBPtr before = Copy(dest);
            ASSERT_EQ(Core(dest, CDIBPtr(), source, CDIBPtr(), Params(5, 0, mode)), 1);
            const size_t pixel = bits / 8;
            for (int y = 0; y < 100; ++y) {
                const uint8_t* now = Row(dest, y);
                const uint8_t* was = Row(before, y);
                for (int x = 0; x < 100; ++x) {
                    const bool covered = y >= 90 && x >= 5 && x < 15;  // the top ten rows are stored last
                    const uint8_t* src = covered ? Row(source, y - 90) + (x - 5) * pixel : nullptr;
                    if (!covered) {
                        ASSERT_EQ(std::memcmp(now + x * pixel, was + x * pixel, pixel), 0)
                            << bits << " " << mode << " x " << x << " y " << y;
                    } else if (mode == kBlendNormal) {
                        ASSERT_EQ(std::memcmp(now + x * pixel, src, pixel), 0) << bits << " x " << x << " y " << y;
                    }
                }
            }
            // Multiply: the covered pixels are the pixel operation's result.
            if (mode == kBlendMultiply && bits == 24) {
                uint8_t expected[3];
                std::memcpy(expected, Row(before, 95) + 7 * 3, 3);
                BlendPixel8(expected, Row(source, 5) + 2 * 3, 255, kBlendMultiply, 3, nullptr);
                EXPECT_EQ(std::memcmp(Row(dest, 95) + 7 * 3, expected, 3), 0);
            }
        }
    }
}

TEST_F(CompositeTest, NegativeXTakesTheSourceFromItsFourthColumn)
{
    for (int bits : {1, 4, 8, 16, 24, 32, 64}) {
        CDIBPtr dest = Make(20, 6, bits);
        CDIBPtr source = Make(8, 6, bits);
        FillValue(dest, 0);
        // Source column c holds the value c (bits: c odd; nibbles: c; bytes and words: c + 1 in every byte).
        for (int y = 0; y < 6; ++y) {
            uint8_t* row = Row(source, y);
            std::memset(row, 0, RowBytes(source));
            for (int c = 0; c < 8; ++c) {
                if (bits == 1)
                    row[0] |= static_cast<uint8_t>((c & 1) << (7 - c));
                else if (bits == 4)
                    row[c / 2] |= static_cast<uint8_t>(c % 2 == 0 ? (c + 1) << 4 : c + 1);
                else
                    std::memset(row + c * bits / 8, c + 1, bits / 8);
            }
        }
        ASSERT_EQ(Core(dest, CDIBPtr(), source, CDIBPtr(), Params(-3, 0)), 1) << bits;
        for (int y = 0; y < 6; ++y) {
            const uint8_t* row = Row(dest, y);
            for (int x = 0; x < 20; ++x) {
                const int c = x + 3;  // the source column expected here, or none
                int value;
                if (bits == 1)
                    value = (row[x / 8] >> (7 - x % 8)) & 1;
                else if (bits == 4)
                    value = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
                else
                    value = row[x * bits / 8 + bits / 8 - 1];
                const int expected = c < 8 ? (bits == 1 ? c & 1 : c + 1) : 0;
                ASSERT_EQ(value, expected) << bits << " x " << x << " y " << y;
            }
        }
    }
}

TEST_F(CompositeTest, RowsOfOneOpacityMatchThePixelOperations)
{
    for (int bits : {24, 32}) {
        for (int mode = 0; mode <= 27; ++mode) {
            if (mode == kBlendDissolve)
                continue;
            for (int opacity : {100, 60, 0}) {
                if (mode == kBlendNormal && opacity == 100)
                    continue;  // the row copy
                CDIBPtr dest = Make(37, 9, bits);
                CDIBPtr source = Make(30, 9, bits);
                Fill(dest, 20 + mode);
                Fill(source, 40 + opacity);
                CDIBPtr expected = Copy(dest);
                const int alphaMode = bits == 32 ? (mode == kBlendNormal ? 1 : 2) : 0;
                ASSERT_EQ(Core(dest, CDIBPtr(), source, CDIBPtr(), Params(4, 0, mode, opacity, alphaMode)), 1);
                const int op = opacity * 255 / 100;
                const int n = bits / 8;
                for (int y = 0; y < 9; ++y)
                    for (int x = 4; x < 34 && op != 0; ++x)
                        if (mode == kBlendNormal)
                            BlendPixelNormal8(Row(expected, y) + n * x, Row(source, y) + n * (x - 4), op, n, alphaMode);
                        else
                            BlendPixel8(Row(expected, y) + n * x, Row(source, y) + n * (x - 4), op, mode, n, nullptr);
                ASSERT_EQ(Bytes(dest), Bytes(expected)) << bits << " mode " << mode << " opacity " << opacity;
            }
        }
    }
}

TEST_F(CompositeTest, PlacementOutsideOrClippedAwayChangesNothing)
{
    const CompositeParams outside[] = {Params(100, 0), Params(-10, 0), Params(0, 100), Params(0, -10),
                                       Params(2000000000, 2000000000), Params(-2000000000, 0)};
    for (int bits : kDepths) {
        CDIBPtr dest = Make(100, 100, bits);
        CDIBPtr source = Make(10, 10, bits);
        Fill(dest, 3);
        Fill(source, 4);
        const std::vector<uint8_t> before = Bytes(dest);
        for (const CompositeParams& p : outside)
            EXPECT_EQ(Core(dest, CDIBPtr(), source, CDIBPtr(), p), 1);
        RECT away{50, 50, 60, 60};
        CompositeParams clipped = Params(0, 0, kBlendScreen, 80);
        clipped.clipRect = &away;
        EXPECT_EQ(Core(dest, CDIBPtr(), source, CDIBPtr(), clipped), 1);
        EXPECT_EQ(Bytes(dest), before) << bits;
    }
}

TEST_F(CompositeTest, ClipRectangleIsInTopDownCoordinates)
{
    CDIBPtr dest = Make(100, 100, 24);
    CDIBPtr source = Make(10, 10, 24);
    FillValue(dest, 0);
    FillValue(source, 200);
    RECT clip{0, 0, 3, 2};
    CompositeParams p = Params(0, 0);
    p.clipRect = &clip;
    ASSERT_EQ(Core(dest, CDIBPtr(), source, CDIBPtr(), p), 1);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(Row(dest, y)[3 * x], (y >= 98 && x < 3) ? 200 : 0) << x << " " << y;
}

TEST_F(CompositeTest, OpacityPercentBecomesTheChannelScale)
{
    // 50 percent is op 127 at 8 bits and 32767 at 16: one step short of a half.
    struct Case {
        int bits;
        int expected;
    };
    const Case cases[] = {{8, 127}, {24, 127}, {32, 127}, {16, 32766}, {64, 32766}};
    for (const Case& c : cases) {
        CDIBPtr dest = Make(4, 4, c.bits);
        CDIBPtr source = Make(4, 4, c.bits);
        FillValue(dest, 0);
        FillValue(source, 255);
        ASSERT_EQ(Core(dest, CDIBPtr(), source, CDIBPtr(), Params(0, 0, kBlendNormal, 50)), 1);
        const uint8_t* p = Row(dest, 2);
        const int value = (c.bits == 16 || c.bits == 64) ? reinterpret_cast<const uint16_t*>(p)[0] : p[0];
        EXPECT_EQ(value, c.expected) << c.bits;
    }
}

TEST_F(CompositeTest, RejectedInputsChangeNothing)
{
    CDIBPtr dest = Make(20, 20, 24);
    Fill(dest, 5);
    const std::vector<uint8_t> before = Bytes(dest);
    CDIBPtr source = Make(10, 10, 24);
    CDIBPtr source32 = Make(10, 10, 32);
    CDIBPtr mask8 = Make(10, 10, 8);
    CDIBPtr wrongSizeMask = Make(11, 10, 8);
    CDIBPtr mask16 = Make(10, 10, 16);
    CDIBPtr destMask16 = Make(20, 20, 16);
    CDIBPtr destMaskSmall = Make(19, 20, 8);
    CDIBPtr colourMask = Make(20, 20, 24);
    const CompositeParams p = Params(0, 0, kBlendScreen, 70);
    EXPECT_EQ(Core(CDIBPtr(), CDIBPtr(), source, CDIBPtr(), p), 0);
    EXPECT_EQ(Core(dest, CDIBPtr(), CDIBPtr(), CDIBPtr(), p), 0);
    EXPECT_EQ(Core(dest, CDIBPtr(), source32, CDIBPtr(), p), 0);        // unequal bit counts
    EXPECT_EQ(Core(dest, colourMask, source, CDIBPtr(), p), 0);        // mask of 24 bits
    EXPECT_EQ(Core(dest, CDIBPtr(), source, wrongSizeMask, p), 0);     // source mask of another size
    EXPECT_EQ(Core(dest, destMaskSmall, source, CDIBPtr(), p), 0);     // destination mask of another size
    EXPECT_EQ(Core(dest, CDIBPtr(), source, mask16, p), 0);            // 16-bit mask on an 8-bit image
    EXPECT_EQ(Core(dest, destMask16, source, CDIBPtr(), p), 0);
    EXPECT_EQ(CompositeImageCore(dest, CDIBPtr(), source, CDIBPtr(), nullptr, nullptr, nullptr, CDIBPtr(),
                                 CDIBPtr(), CDIBPtr()),
              0);
    // Accumulation bitmaps must match the destination they are read with.
    CDIBPtr dest32 = Make(20, 20, 32);
    Fill(dest32, 6);
    const std::vector<uint8_t> before32 = Bytes(dest32);
    CDIBPtr small32 = Make(10, 10, 32);
    CDIBPtr full32 = Make(20, 20, 32);
    EXPECT_EQ(Core(dest32, CDIBPtr(), source32, CDIBPtr(), Params(0, 0, kBlendScreen, 70, 1), nullptr, nullptr,
                   small32, full32),
              0);
    EXPECT_EQ(Bytes(dest), before);
    EXPECT_EQ(Bytes(dest32), before32);
}

TEST_F(CompositeTest, SixteenBitColourWordsAreRefused)
{
    // A 5-5-5 bitmap is 16 bits per pixel but not grey: blending its words as grey would be wrong.
    CDIBPtr rgb555;
    GetDIBFactory()->GetDIB(rgb555, 8, 8, 16, 0, nullptr, false);
    ASSERT_EQ(rgb555->GetFormat(), kPixelFormatRGB555);
    CDIBPtr grey = Make(8, 8, 16);
    Fill(rgb555, 7);
    Fill(grey, 8);
    const std::vector<uint8_t> before = Bytes(rgb555);
    const std::vector<uint8_t> greyBefore = Bytes(grey);
    EXPECT_EQ(Core(rgb555, CDIBPtr(), grey, CDIBPtr(), Params(0, 0, kBlendScreen)), 0);
    EXPECT_EQ(Core(grey, CDIBPtr(), rgb555, CDIBPtr(), Params(0, 0, kBlendScreen)), 0);
    EXPECT_EQ(Bytes(rgb555), before);
    EXPECT_EQ(Bytes(grey), greyBefore);
}

TEST_F(CompositeTest, MasksCombine)
{
    struct Case {
        int bits;
        int sourceMask;  // value of D, or -1 for none
        int destMask;    // value of B, or -1 for none
        int opacity;
        int expected;
    };
    const Case cases[] = {
        {24, 255, 128, 100, 127},        // floor(255 x 128 / 256)
        {32, 255, 128, 100, 127},
        {8, 255, 128, 100, 128},         // grey: rint(255 x 128 / 255)
        {24, -1, 128, 100, 128},         // one mask: its value
        {24, 128, -1, 100, 128},         // the masked Normal fast path
        {24, 0, -1, 100, 0},             // a zero mask leaves the pixel
        {8, 100, -1, 100, 100},
        {16, 65535, 32768, 100, 32766},  // floor(65535 x 32768 / 65536) = 32767, then the shift
        {16, 40000, -1, 100, 39999},     // fast path: floor(65535 x 40000 / 65536)
        {64, 65535, 32768, 100, 32766},
        {24, 200, 200, 60, 93},          // m = floor(200 x 200 / 256) = 156, op 153, a = floor(156 x 153 / 255)
    };
    for (const Case& c : cases) {
        const bool deep = c.bits == 16 || c.bits == 64;
        CDIBPtr dest = Make(6, 5, c.bits);
        CDIBPtr source = Make(6, 5, c.bits);
        FillValue(dest, 0);
        FillValue(source, 255);
        CDIBPtr d, b;
        auto fillMask = [&](CDIBPtr& mask, int value) {
            if (value < 0)
                return;
            mask = Make(6, 5, deep ? 16 : 8);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) {
                    if (deep)
                        reinterpret_cast<uint16_t*>(Row(mask, y))[x] = static_cast<uint16_t>(value);
                    else
                        Row(mask, y)[x] = static_cast<uint8_t>(value);
                }
        };
        fillMask(d, c.sourceMask);
        fillMask(b, c.destMask);
        ASSERT_EQ(Core(dest, b, source, d, Params(0, 0, kBlendNormal, c.opacity)), 1);
        const uint8_t* p = Row(dest, 3);
        const int value = deep ? reinterpret_cast<const uint16_t*>(p)[4 * (c.bits == 64)] : p[c.bits / 8];
        EXPECT_EQ(value, c.expected) << c.bits << " " << c.sourceMask << " " << c.destMask;
    }
}

TEST_F(CompositeTest, FullOpacityNormalCopiesTheSourceAlphaUnlessSourceOver)
{
    CDIBPtr dest = Make(4, 4, 32);
    CDIBPtr source = Make(4, 4, 32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* d = Row(dest, y) + 4 * x;
            uint8_t* s = Row(source, y) + 4 * x;
            d[0] = d[1] = d[2] = 100;
            d[3] = x == 0 ? 200 : 255;
            s[0] = s[1] = s[2] = 200;
            s[3] = 128;
        }
    CDIBPtr copied = Copy(dest);
    ASSERT_EQ(Core(copied, CDIBPtr(), source, CDIBPtr(), Params(0, 0)), 1);
    EXPECT_EQ(Row(copied, 1)[3], 128);  // alpha mode 0 copies the alpha too
    EXPECT_EQ(Row(copied, 1)[0], 200);

    ASSERT_EQ(Core(dest, CDIBPtr(), source, CDIBPtr(), Params(0, 0, kBlendNormal, 100, 1)), 1);
    // Opaque destination: s x f + d x (1 - f) with f = 128 / 255, truncated; alpha stays opaque.
    EXPECT_EQ(Row(dest, 1)[4 + 0], static_cast<int>(200 * (128 / 255.0) + 100 * (127 / 255.0)));
    EXPECT_EQ(Row(dest, 1)[4 + 3], 255);
    // A translucent destination pixel goes through source-over.
    uint8_t expected[4] = {100, 100, 100, 200};
    const uint8_t src[4] = {200, 200, 200, 128};
    BlendPixelNormal8(expected, src, 255, 4, 1);
    EXPECT_EQ(std::memcmp(Row(dest, 1), expected, 4), 0);
}

TEST_F(CompositeTest, SixtyFourBitMaskedNormalKeepsTheDestinationAlphaInAlphaModeZero)
{
    CDIBPtr dest = Make(3, 2, 64);
    CDIBPtr source = Make(3, 2, 64);
    CDIBPtr mask = Make(3, 2, 16);
    FillValue(dest, 0x10);
    FillValue(source, 0xF0);
    FillValue(mask, 0xFF);
    ASSERT_EQ(Core(dest, CDIBPtr(), source, mask, Params(0, 0)), 1);
    const uint16_t* p = reinterpret_cast<const uint16_t*>(Row(dest, 0));
    EXPECT_EQ(p[0], 0xF0F0);
    EXPECT_EQ(p[3], 0x1010);
}

TEST_F(CompositeTest, CompositeImageConvertsTheSourceAndTheCoreDoesNot)
{
    CDIBPtr dest = Make(8, 8, 32);
    CDIBPtr source = Make(4, 4, 24);
    FillValue(dest, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* s = Row(source, y) + 3 * x;
            s[0] = 10;
            s[1] = 20;
            s[2] = 30;
        }
    EXPECT_EQ(Core(dest, CDIBPtr(), source, CDIBPtr(), Params(0, 0)), 0);
    const CompositeParams p = Params(2, 2);
    ASSERT_EQ(CompositeImage(dest, CDIBPtr(), source, CDIBPtr(), &p, nullptr, nullptr, CDIBPtr(), CDIBPtr(),
                             CDIBPtr()),
              1);
    const uint8_t* pixel = Row(dest, 8 - 1 - 3) + 4 * 3;
    EXPECT_EQ(pixel[0], 10);
    EXPECT_EQ(pixel[1], 20);
    EXPECT_EQ(pixel[2], 30);
    EXPECT_EQ(pixel[3], 255);
    EXPECT_EQ(Row(dest, 0)[0], 0);
    EXPECT_EQ(CompositeImage(CDIBPtr(), CDIBPtr(), source, CDIBPtr(), &p, nullptr, nullptr, CDIBPtr(), CDIBPtr(),
                             CDIBPtr()),
              0);
}

struct ProgressLog {
    std::vector<std::pair<int, int>> calls;
    DWORD thread = 0;
    bool otherThread = false;
    int cancelAfter = -1;
};

int32_t RecordProgress(void* context, int32_t done, int32_t total)
{
    auto* log = static_cast<ProgressLog*>(context);
    if (GetCurrentThreadId() != log->thread)
        log->otherThread = true;
    log->calls.emplace_back(done, total);
    return log->cancelAfter >= 0 && static_cast<int>(log->calls.size()) > log->cancelAfter ? 0 : 1;
}

int g_contextlessCalls = 0;
int32_t CountContextless(void*, int32_t, int32_t)
{
    ++g_contextlessCalls;
    return 1;
}

TEST_F(CompositeTest, BlendImagesMakesANewBitmapAndReportsProgress)
{
    CDIBPtr base = Make(30, 95, 24);
    CDIBPtr top = Make(30, 95, 24);
    Fill(base, 9);
    Fill(top, 10);
    const std::vector<uint8_t> before = Bytes(base);
    ProgressLog log;
    log.thread = GetCurrentThreadId();
    const CompositeParams p = Params(0, 0, kBlendScreen, 100);
    CDIBPtr result;
    CDIBPtr& returned = BlendImages(result, base, CDIBPtr(), top, CDIBPtr(), &p, RecordProgress, &log);
    EXPECT_EQ(&returned, &result);
    ASSERT_FALSE(result.IsNull());
    EXPECT_FALSE(result == base);
    EXPECT_EQ(Bytes(base), before);
    uint8_t expected[3];
    std::memcpy(expected, Row(base, 40) + 3 * 7, 3);
    BlendPixel8(expected, Row(top, 40) + 3 * 7, 255, kBlendScreen, 3, nullptr);
    EXPECT_EQ(std::memcmp(Row(result, 40) + 3 * 7, expected, 3), 0);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_FALSE(log.otherThread);
    // Every tenth row of the calling thread, the first call before any row and the last after
    // every row.
    EXPECT_EQ(log.calls.front().first, 0);
    EXPECT_EQ(log.calls.back().first, 95);
    for (size_t i = 0; i + 1 < log.calls.size(); ++i) {
        EXPECT_EQ(log.calls[i].first % 10, 0);
        EXPECT_LT(log.calls[i].first, 95);
    }
    for (const auto& call : log.calls)
        EXPECT_EQ(call.second, 95);
    // Without a context there are no reports.
    g_contextlessCalls = 0;
    BlendImages(result, base, CDIBPtr(), top, CDIBPtr(), &p, CountContextless, nullptr);
    EXPECT_FALSE(result.IsNull());
    EXPECT_EQ(g_contextlessCalls, 0);
}

TEST_F(CompositeTest, CancelledBlendIsEmptyAndLeavesTheBase)
{
    CDIBPtr base = Make(30, 200, 24);
    CDIBPtr top = Make(30, 200, 24);
    Fill(base, 11);
    Fill(top, 12);
    const std::vector<uint8_t> before = Bytes(base);
    ProgressLog log;
    log.thread = GetCurrentThreadId();
    log.cancelAfter = 0;
    const CompositeParams p = Params(0, 0, kBlendMultiply, 80);
    CDIBPtr result;
    BlendImages(result, base, CDIBPtr(), top, CDIBPtr(), &p, RecordProgress, &log);
    EXPECT_TRUE(result.IsNull());
    EXPECT_EQ(Bytes(base), before);
    EXPECT_EQ(log.calls.size(), 1u);
    // The engine itself returns 0 after a cancellation.
    CDIBPtr dest = Copy(base);
    ProgressLog again;
    again.thread = GetCurrentThreadId();
    again.cancelAfter = 0;
    EXPECT_EQ(Core(dest, CDIBPtr(), top, CDIBPtr(), p, RecordProgress, &again), 0);
}

TEST_F(CompositeTest, BlendImagesConvertsTheTopAndWidensMasks)
{
    CDIBPtr base = Make(6, 6, 64);
    CDIBPtr top = Make(6, 6, 32);
    CDIBPtr topMask = Make(6, 6, 8);
    FillValue(base, 0);
    FillValue(top, 255);
    FillValue(topMask, 255);
    const CompositeParams p = Params(0, 0, kBlendNormal, 100);
    CDIBPtr result;
    BlendImages(result, base, CDIBPtr(), top, topMask, &p, nullptr, nullptr);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetFormat(), kPixelFormatRGBA64);
    // The top in 64 bits and the mask in 16-bit grey, as the format conversions make them; the
    // masked Normal moves 0 toward the top by the widened mask value.
    const CDIBPtr wideTop = ConvertDIBFormat(top, kPixelFormatRGBA64, nullptr, nullptr);
    const CDIBPtr wideMask = ConvertToGray16(topMask, nullptr, nullptr);
    ASSERT_FALSE(wideTop.IsNull());
    ASSERT_FALSE(wideMask.IsNull());
    const uint64_t value = reinterpret_cast<const uint16_t*>(Row(wideTop, 2))[0];
    const uint64_t weight = reinterpret_cast<const uint16_t*>(Row(wideMask, 2))[0];
    ASSERT_GT(weight, 255u);  // really widened
    const uint64_t expected = weight == 65535 ? value : value * weight / 65536;
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(Row(result, 2))[0], expected);
    // Empty inputs give an empty result.
    BlendImages(result, CDIBPtr(), CDIBPtr(), top, CDIBPtr(), &p, nullptr, nullptr);
    EXPECT_TRUE(result.IsNull());
    BlendImages(result, base, CDIBPtr(), CDIBPtr(), CDIBPtr(), &p, nullptr, nullptr);
    EXPECT_TRUE(result.IsNull());
}

TEST_F(CompositeTest, ChunkedBitmapsGiveTheSameResults)
{
    for (int bits : {32, 64}) {
        // Wide enough that the rows fall into several chunks.
        const int width = bits == 32 ? 2048 : 4000;
        const int height = bits == 32 ? 530 : 140;
        CDIBPtr plain = Make(width, height, bits);
        CDIBPtr chunked = Make(width, height, bits);
        ASSERT_TRUE(chunked->AllocateChunks());
        ASSERT_TRUE(chunked->IsChunked());
        ASSERT_GT(chunked->GetChunks()->size(), 1u);
        Fill(plain, 13);
        Fill(chunked, 13);
        CDIBPtr source = Make(width - 100, height - 20, bits);
        CDIBPtr sourceChunked = Make(width - 100, height - 20, bits);
        ASSERT_TRUE(sourceChunked->AllocateChunks());
        Fill(source, 14);
        Fill(sourceChunked, 14);
        for (int mode : {kBlendNormal, kBlendMultiply, kBlendOverlay}) {
            const CompositeParams p = Params(37, 11, mode, mode == kBlendOverlay ? 100 : 70, 1);
            ASSERT_EQ(Core(plain, CDIBPtr(), source, CDIBPtr(), p), 1);
            ASSERT_EQ(Core(chunked, CDIBPtr(), sourceChunked, CDIBPtr(), p), 1);
            ASSERT_EQ(Bytes(plain), Bytes(chunked)) << bits << " mode " << mode;
        }
    }
}

TEST_F(CompositeTest, ResultsDoNotDependOnTheThreadCount)
{
    for (int bits : kDepths) {
        CDIBPtr source = Make(300, 97, bits);
        CDIBPtr mask = Make(300, 97, (bits == 16 || bits == 64) ? 16 : 8);
        CDIBPtr dest = Make(320, 120, bits);
        Fill(source, 15);
        Fill(mask, 16);
        Fill(dest, 17);
        CDIBPtr one = Copy(dest);
        CDIBPtr many = Copy(dest);
        const CompositeParams p = Params(-5, 7, kBlendSoftLight, 90, 1);
        omp_set_num_threads(1);
        ASSERT_EQ(Core(one, CDIBPtr(), source, mask, p), 1);
        omp_set_num_threads(8);
        ASSERT_EQ(Core(many, CDIBPtr(), source, mask, p), 1);
        omp_set_num_threads(omp_get_num_procs());
        EXPECT_EQ(Bytes(one), Bytes(many)) << bits;
        EXPECT_NE(Bytes(one), Bytes(dest)) << bits;
    }
}

TEST_F(CompositeTest, DissolvePatternsDifferFromRunToRun)
{
    CDIBPtr dest = Make(64, 64, 24);
    CDIBPtr source = Make(64, 64, 24);
    FillValue(dest, 0);
    FillValue(source, 255);
    omp_set_num_threads(1);
    CDIBPtr first = Copy(dest);
    CDIBPtr second = Copy(dest);
    const CompositeParams half = Params(0, 0, kBlendDissolve, 50);
    // Each run seeds its pattern from the performance counter, which the first run itself moves on
    // by many ticks before the second reads it.
    ASSERT_EQ(Core(first, CDIBPtr(), source, CDIBPtr(), half), 1);
    ASSERT_EQ(Core(second, CDIBPtr(), source, CDIBPtr(), half), 1);
    CDIBPtr all = Copy(dest);
    ASSERT_EQ(Core(all, CDIBPtr(), source, CDIBPtr(), Params(0, 0, kBlendDissolve, 100)), 1);
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_NE(Bytes(first), Bytes(second));
    int taken = 0;
    for (uint8_t v : Bytes(first)) {
        ASSERT_TRUE(v == 0 || v == 255);  // whole pixels, no mix
        taken += v == 255;
    }
    // threshold floor(127 x 100 / 255) = 49 of 100
    EXPECT_NEAR(taken / double(64 * 64 * 3), 0.49, 0.05);
    for (uint8_t v : Bytes(all))
        ASSERT_EQ(v, 255);
}

TEST_F(CompositeTest, AccumulatedDabsNeverPassTheCoverageLimit)
{
    // 8-bit grey through a mask (the masked Normal path) and 32-bit source-over in a mode.
    CDIBPtr dest = Make(16, 16, 8);
    CDIBPtr backdrop = Make(16, 16, 8);
    CDIBPtr colour = Make(16, 16, 8);
    CDIBPtr coverage = Make(16, 16, 8);
    CDIBPtr source = Make(16, 16, 8);
    CDIBPtr mask = Make(16, 16, 8);
    FillValue(dest, 40);
    FillValue(backdrop, 40);
    FillValue(colour, 0);
    FillValue(coverage, 0);
    FillValue(source, 240);
    FillValue(mask, 255);
    CompositeParams p = Params(0, 0);
    p.coverageLimit = 50;
    for (int dab = 0; dab < 3; ++dab) {
        ASSERT_EQ(CompositeImage(dest, CDIBPtr(), source, mask, &p, nullptr, nullptr, backdrop, colour, coverage), 1);
        for (uint8_t v : Bytes(dest))
            ASSERT_EQ(v, 140) << dab;
    }
    // Without the coverage bitmap an 8-bit composite is a plain one.
    FillValue(dest, 40);
    ASSERT_EQ(CompositeImage(dest, CDIBPtr(), source, mask, &p, nullptr, nullptr, backdrop, colour, CDIBPtr()), 1);
    EXPECT_EQ(Row(dest, 3)[3], 240);

    CDIBPtr dest32 = Make(8, 8, 32);
    CDIBPtr backdrop32 = Make(8, 8, 32);
    CDIBPtr colour32 = Make(8, 8, 32);
    CDIBPtr source32 = Make(8, 8, 32);
    FillValue(dest32, 200);
    FillValue(backdrop32, 200);
    FillValue(colour32, 0);
    FillValue(source32, 100);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            Row(dest32, y)[4 * x + 3] = Row(backdrop32, y)[4 * x + 3] = Row(source32, y)[4 * x + 3] = 255;
    CompositeParams m = Params(0, 0, kBlendMultiply, 100, 1);
    m.coverageLimit = 50;
    const double e = 200 / 255.0, s = 100 / 255.0;
    for (int dab = 0; dab < 3; ++dab) {
        ASSERT_EQ(Core(dest32, CDIBPtr(), source32, CDIBPtr(), m, nullptr, nullptr, backdrop32, colour32), 1);
        EXPECT_NEAR(Row(dest32, 4)[4], (0.5 * e * s + 0.5 * e) * 255, 0.5 + 1e-3) << dab;
        EXPECT_EQ(Row(dest32, 4)[7], 255);
    }
}

TEST_F(CompositeTest, IndexedPixelsAreCopiedWhereTheMaskIsSet)
{
    for (int bits : {1, 4}) {
        CDIBPtr dest = Make(16, 2, bits);
        CDIBPtr source = Make(16, 2, bits);
        CDIBPtr mask = Make(16, 2, 8);
        FillValue(dest, 0);
        FillValue(source, 0xFF);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 16; ++x)
                Row(mask, y)[x] = x % 3 == 0 ? 0 : 7;
        // opacity does not scale indices: any non-zero mask copies
        ASSERT_EQ(Core(dest, CDIBPtr(), source, mask, Params(0, 0, kBlendMultiply, 10)), 1);
        for (int x = 0; x < 16; ++x) {
            const uint8_t* row = Row(dest, 1);
            const int value = bits == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15);
            EXPECT_EQ(value, x % 3 == 0 ? 0 : (bits == 1 ? 1 : 15)) << bits << " x " << x;
        }
    }
}

TEST_F(CompositeTest, GreyAccumulationInABlendModeGoesThroughTheBackdrop)
{
    CDIBPtr dest = Make(8, 8, 8);
    CDIBPtr backdrop = Make(8, 8, 8);
    CDIBPtr colour = Make(8, 8, 8);
    CDIBPtr coverage = Make(8, 8, 8);
    CDIBPtr source = Make(8, 8, 8);
    FillValue(dest, 7);  // the destination itself is never read
    FillValue(backdrop, 200);
    FillValue(colour, 0);
    FillValue(coverage, 0);
    FillValue(source, 100);
    CompositeParams p = Params(0, 0, kBlendMultiply, 100);
    p.coverageLimit = 50;
    const double e = 200 / 255.0, s = 100 / 255.0;
    for (int dab = 0; dab < 2; ++dab) {
        ASSERT_EQ(Core(dest, CDIBPtr(), source, CDIBPtr(), p, nullptr, nullptr, backdrop, colour, coverage), 1);
        EXPECT_NEAR(Row(dest, 2)[5], (0.5 * e + 0.5 * e * s) * 255, 0.5 + 1e-3) << dab;
        EXPECT_EQ(Row(coverage, 2)[5], 127);  // truncated 0.5 x 255
    }
    EXPECT_EQ(Row(backdrop, 2)[5], 200);
}

}  // namespace
