#include "core/QuarterTurn.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"

namespace {

class QuarterTurn : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitDIBFactory();
        factory = GetDIBFactory();
    }
    void TearDown() override
    {
        factory.reset();
        FreeDIBFactory();
        SetDIBBlockSizeLimit(UINT64_MAX);
    }
    CDIBPtr Make(int32_t width, int32_t height, uint16_t bitCount)
    {
        CDIBPtr dib;
        factory->GetDIB(dib, static_cast<uint32_t>(width), static_cast<uint32_t>(height), bitCount);
        return dib;
    }
    std::shared_ptr<CDIBFactory> factory;
};

// Pixel x of a memory row as a number, whatever the bit count.
uint64_t GetValue(const uint8_t* row, int32_t x, uint16_t bitCount)
{
    switch (bitCount) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0xF;
    default: {
        uint64_t value = 0;
        std::memcpy(&value, row + static_cast<size_t>(x) * (bitCount / 8), bitCount / 8);
        return value;
    }
    }
}

void SetValue(uint8_t* row, int32_t x, uint16_t bitCount, uint64_t value)
{
    switch (bitCount) {
    case 1:
        row[x / 8] = static_cast<uint8_t>((row[x / 8] & ~(0x80 >> (x % 8))) | ((value & 1) << (7 - x % 8)));
        return;
    case 4:
        if (x % 2 == 0)
            row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0x0F) | ((value & 0xF) << 4));
        else
            row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | (value & 0xF));
        return;
    default: std::memcpy(row + static_cast<size_t>(x) * (bitCount / 8), &value, bitCount / 8);
    }
}

// A value per pixel that differs between neighbours in every bit count.
uint64_t Expected(int32_t x, int32_t y)
{
    return static_cast<uint64_t>(x * 7 + y * 13 + 1) * 0x0101010101010101ull ^ (static_cast<uint64_t>(y) << 40);
}

uint64_t Mask(uint16_t bitCount)
{
    return bitCount == 64 ? ~0ull : (1ull << bitCount) - 1;
}

void FillValues(const CDIBPtr& dib)
{
    auto access = dib->Lock(dib);
    auto rows = access->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < access->height; ++y)
        for (int32_t x = 0; x < access->width; ++x)
            SetValue(rows(y), x, access->bitCount, Expected(x, y) & Mask(access->bitCount));
}

// Where source pixel (x, y) (memory order) lands for each turn.
void Destination(int32_t angle, int32_t width, int32_t height, int32_t x, int32_t y, int32_t* tx, int32_t* ty)
{
    switch (angle) {
    case 0: *tx = x; *ty = y; return;
    case 90: *tx = y; *ty = width - 1 - x; return;
    case 180: *tx = width - 1 - x; *ty = height - 1 - y; return;
    default: *tx = height - 1 - y; *ty = x; return;
    }
}

void ExpectTurned(const CDIBPtr& source, const CDIBPtr& target, int32_t angle)
{
    auto from = source->Lock(source);
    auto to = target->Lock(target);
    auto sourceRows = from->GetFunctor_GetRowPointer();
    auto targetRows = to->GetFunctor_GetRowPointer();
    int mismatches = 0;
    for (int32_t y = 0; y < from->height && mismatches < 5; ++y)
        for (int32_t x = 0; x < from->width && mismatches < 5; ++x) {
            int32_t tx, ty;
            Destination(angle, from->width, from->height, x, y, &tx, &ty);
            uint64_t want = GetValue(sourceRows(y), x, from->bitCount);
            uint64_t got = GetValue(targetRows(ty), tx, from->bitCount);
            if (want != got) {
                ++mismatches;
                ADD_FAILURE() << from->bitCount << " bpp, " << angle << " degrees: source (" << x << ", " << y
                              << ") to (" << tx << ", " << ty << ")";
            }
        }
}

TEST_F(QuarterTurn, EveryBitCountAndAngle)
{
    // Odd sizes put pixels across byte boundaries; the larger one runs on several threads.
    const SIZE sizes[] = {{13, 9}, {67, 45}, {1, 1}, {8, 17}};
    for (uint16_t bitCount : {1, 4, 8, 16, 24, 32, 64}) {
        for (SIZE size : sizes) {
            CDIBPtr source = Make(size.cx, size.cy, bitCount);
            FillValues(source);
            for (int32_t angle : {0, 90, 180, 270}) {
                const bool quarter = angle == 90 || angle == 270;
                CDIBPtr target = Make(quarter ? size.cy : size.cx, quarter ? size.cx : size.cy, bitCount);
                // A target that is not clean must not leak into 1- and 4-bit results.
                {
                    auto access = target->Lock(target);
                    std::memset(access->bits, 0xFF, static_cast<size_t>(access->stride) * access->height);
                }
                ASSERT_EQ(RotateDIBQuarterTurns(source, target, angle, nullptr, nullptr, 0.0, 1.0), 1)
                    << bitCount << " bpp, " << angle;
                ExpectTurned(source, target, angle);
            }
        }
    }
}

TEST_F(QuarterTurn, ChunkedDeepBitmaps)
{
    factory->SetChunkedFallback(true);
    SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    CDIBPtr source = Make(700, 800, 64);  // 5600-byte rows, 748 rows a chunk
    ASSERT_TRUE(source->IsChunked());
    FillValues(source);
    for (int32_t angle : {0, 90, 180, 270}) {
        const bool quarter = angle == 90 || angle == 270;
        CDIBPtr target = Make(quarter ? 800 : 700, quarter ? 700 : 800, 64);
        ASSERT_TRUE(target->IsChunked());
        ASSERT_EQ(RotateDIBQuarterTurns(source, target, angle, nullptr, nullptr, 0.0, 1.0), 1) << angle;
        ExpectTurned(source, target, angle);
    }
    // Between chunked and contiguous storage the row lengths differ.
    SetDIBBlockSizeLimit(UINT64_MAX);
    CDIBPtr contiguous = Make(700, 800, 64);
    ASSERT_FALSE(contiguous->IsChunked());
    ASSERT_EQ(RotateDIBQuarterTurns(source, contiguous, 0, nullptr, nullptr, 0.0, 1.0), 1);
    ExpectTurned(source, contiguous, 0);
    ASSERT_EQ(FlipDIBVertical(source, contiguous, nullptr, nullptr, 0.0, 1.0), 1);
}

TEST_F(QuarterTurn, NamedPixels)
{
    {  // 1 bit, width 9, 180 degrees: target pixel 0 is source pixel 8 and the other way round
        CDIBPtr source = Make(9, 1, 1);
        CDIBPtr target = Make(9, 1, 1);
        source->Lock(source)->bits[1] = 0x80;  // pixel 8
        ASSERT_EQ(RotateDIBQuarterTurns(source, target, 180, nullptr, nullptr, 0.0, 1.0), 1);
        auto access = target->Lock(target);
        EXPECT_EQ(access->bits[0], 0x80);
        EXPECT_EQ(access->bits[1], 0x00);
    }
    {  // 4 bits, height 3, 270 degrees: source row 0 lands in target column 2, the high nibble of byte 1
        CDIBPtr source = Make(2, 3, 4);
        CDIBPtr target = Make(3, 2, 4);
        source->Lock(source)->bits[0] = 0xAB;  // row 0: pixels A, B
        ASSERT_EQ(RotateDIBQuarterTurns(source, target, 270, nullptr, nullptr, 0.0, 1.0), 1);
        auto access = target->Lock(target);
        auto rows = access->GetFunctor_GetRowPointer();
        EXPECT_EQ(rows(0)[1], 0xA0);
        EXPECT_EQ(rows(1)[1], 0xB0);
        EXPECT_EQ(rows(0)[0], 0x00);
    }
}

TEST_F(QuarterTurn, RefusedTurns)
{
    CDIBPtr source = Make(6, 4, 8);
    CDIBPtr same = Make(6, 4, 8);
    CDIBPtr swapped = Make(4, 6, 8);
    EXPECT_EQ(RotateDIBQuarterTurns(source, same, 45, nullptr, nullptr, 0.0, 1.0), 0);
    EXPECT_EQ(RotateDIBQuarterTurns(source, same, -450, nullptr, nullptr, 0.0, 1.0), 0);
    EXPECT_EQ(RotateDIBQuarterTurns(source, swapped, -90, nullptr, nullptr, 0.0, 1.0), 1);
    EXPECT_EQ(RotateDIBQuarterTurns(source, swapped, 450, nullptr, nullptr, 0.0, 1.0), 1);
    EXPECT_EQ(RotateDIBQuarterTurns(CDIBPtr(), same, 0, nullptr, nullptr, 0.0, 1.0), 0);
    EXPECT_EQ(RotateDIBQuarterTurns(source, CDIBPtr(), 0, nullptr, nullptr, 0.0, 1.0), 0);
    // Targets that do not fit the turn would be written past their rows.
    EXPECT_EQ(RotateDIBQuarterTurns(source, same, 90, nullptr, nullptr, 0.0, 1.0), 0);
    EXPECT_EQ(RotateDIBQuarterTurns(source, swapped, 180, nullptr, nullptr, 0.0, 1.0), 0);
    EXPECT_EQ(RotateDIBQuarterTurns(source, Make(6, 4, 24), 0, nullptr, nullptr, 0.0, 1.0), 0);
    EXPECT_EQ(FlipDIBVertical(source, swapped, nullptr, nullptr, 0.0, 1.0), 0);
    EXPECT_EQ(FlipDIBVertical(source, Make(6, 4, 16), nullptr, nullptr, 0.0, 1.0), 0);
    for (uint16_t bitCount : {2, 48}) {
        CDIBPtr odd = Make(6, 4, bitCount);
        CDIBPtr oddTarget = Make(6, 4, bitCount);
        EXPECT_EQ(RotateDIBQuarterTurns(odd, oddTarget, 0, nullptr, nullptr, 0.0, 1.0), 0) << bitCount;
        EXPECT_EQ(FlipDIBVertical(odd, oddTarget, nullptr, nullptr, 0.0, 1.0), 0) << bitCount;
    }
}

TEST_F(QuarterTurn, FailedAngleLeavesTheTargetOrClearsIt)
{
    for (uint16_t bitCount : {4, 8}) {
        CDIBPtr source = Make(6, 4, bitCount);
        CDIBPtr target = Make(6, 4, bitCount);
        auto bits = [&] { return target->Lock(target)->bits; };
        std::memset(bits(), 0x77, target->GetStride() * 4);
        EXPECT_EQ(RotateDIBQuarterTurns(source, target, 45, nullptr, nullptr, 0.0, 1.0), 0);
        EXPECT_EQ(bits()[0], bitCount == 4 ? 0x00 : 0x77) << bitCount;  // 1- and 4-bit targets are cleared first
    }
}

struct Calls {
    std::vector<int32_t> done;
    int32_t stopAt = -1;
    int32_t total = 0;
};

int32_t Record(void* context, int32_t done, int32_t total)
{
    Calls* calls = static_cast<Calls*>(context);
    calls->done.push_back(done);
    calls->total = total;
    return done == calls->stopAt ? 0 : 1;
}

TEST_F(QuarterTurn, ProgressCountsToOneHundred)
{
    CDIBPtr source = Make(5, 100, 24);
    CDIBPtr target = Make(5, 100, 24);
    // On many threads: from the start of the range to its end, never back.
    Calls spread;
    ASSERT_EQ(RotateDIBQuarterTurns(source, target, 180, Record, &spread, 0.0, 1.0), 1);
    ASSERT_GE(spread.done.size(), 2u);
    EXPECT_EQ(spread.done.front(), 0);
    EXPECT_EQ(spread.done.back(), 100);
    for (size_t i = 1; i < spread.done.size(); ++i)
        EXPECT_GE(spread.done[i], spread.done[i - 1]);
    // On one thread: before the first row, after every row, after the last.
    const int previousThreads = omp_get_max_threads();
    omp_set_num_threads(1);
    Calls calls;
    ASSERT_EQ(RotateDIBQuarterTurns(source, target, 180, Record, &calls, 0.0, 1.0), 1);
    omp_set_num_threads(previousThreads);
    ASSERT_EQ(calls.done.size(), 102u);
    EXPECT_EQ(calls.done.front(), 0);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(calls.done[i + 1], i + 1);
    EXPECT_EQ(calls.done.back(), 100);
    EXPECT_EQ(calls.total, 100);

    // Half of a larger task: 50 to 100 in steps that grow only every second row.
    Calls half;
    ASSERT_EQ(FlipDIBVertical(source, target, Record, &half, 0.5, 1.0), 1);
    ASSERT_EQ(half.done.size(), 50u);
    EXPECT_EQ(half.done.front(), 51);
    EXPECT_EQ(half.done.back(), 100);

    Calls none;
    ASSERT_EQ(RotateDIBQuarterTurns(source, target, 0, Record, &none, 0.0, 1.0), 1);
    EXPECT_TRUE(none.done.empty());
}

TEST_F(QuarterTurn, CancelStopsAfterTheReportedRow)
{
    CDIBPtr source = Make(5, 100, 8);
    FillValues(source);
    CDIBPtr target = Make(5, 100, 8);
    Calls calls;
    calls.stopAt = 50;
    // On one thread the rows go in order: the rows after the answer never begin.
    const int previousThreads = omp_get_max_threads();
    omp_set_num_threads(1);
    EXPECT_EQ(RotateDIBQuarterTurns(source, target, 180, Record, &calls, 0.0, 1.0), 0);
    omp_set_num_threads(previousThreads);
    EXPECT_EQ(calls.done.back(), 50);
    auto access = target->Lock(target);
    auto rows = access->GetFunctor_GetRowPointer();
    // Source rows 0 to 49 went to target rows 99 to 50; rows 0 to 49 were never written.
    EXPECT_EQ(rows(50)[0], GetValue(source->Lock(source)->GetFunctor_GetRowPointer()(49), 4, 8));
    for (int32_t r = 0; r < 50; ++r)
        EXPECT_EQ(rows(r)[0], 0) << r;

    Calls flip;
    flip.stopAt = 10;
    EXPECT_EQ(FlipDIBVertical(source, target, Record, &flip, 0.0, 1.0), 0);
    EXPECT_EQ(flip.done.back(), 10);

    // The parallel turns report from the calling thread and stop all threads.
    for (int32_t angle : {90, 270}) {
        CDIBPtr wide = Make(300, 200, 32);
        CDIBPtr turned = Make(200, 300, 32);
        Calls parallel;
        parallel.stopAt = 1;
        EXPECT_EQ(RotateDIBQuarterTurns(wide, turned, angle, Record, &parallel, 0.0, 1.0), 0) << angle;
        // 0 before the first row, then the first percent, which stops it.
        ASSERT_EQ(parallel.done.size(), 2u);
        EXPECT_EQ(parallel.done.front(), 0);
    }
}

// Sizes that cross the turn's strips and tiles at odd places, on one thread and on several (an
// odd count, so that thread shares start inside strips): every pixel lands where the turn puts it,
// the bytes the turn does not write (row padding of the target) keep what they held, and every
// thread count gives the same bytes.
TEST_F(QuarterTurn, LargerSizesOnAnyThreadCount)
{
    const int previousThreads = omp_get_max_threads();
    const SIZE sizes[] = {{131, 203}, {203, 131}, {66, 129}, {257, 5}};
    for (uint16_t bitCount : {8, 16, 24, 32, 64}) {
        for (SIZE size : sizes) {
            CDIBPtr source = Make(size.cx, size.cy, bitCount);
            FillValues(source);
            for (int32_t angle : {90, 270}) {
                std::vector<uint8_t> first;
                for (int threads : {1, 7, previousThreads}) {
                    omp_set_num_threads(threads);
                    CDIBPtr target = Make(size.cy, size.cx, bitCount);
                    std::vector<uint8_t> before;
                    {
                        auto access = target->Lock(target);
                        auto rows = access->GetFunctor_GetRowPointer();
                        for (int32_t r = 0; r < access->height; ++r)
                            for (uint32_t b = 0; b < access->stride; ++b)
                                rows(r)[b] = static_cast<uint8_t>(r * 31 + b * 17 + 5);
                    }
                    ASSERT_EQ(RotateDIBQuarterTurns(source, target, angle, nullptr, nullptr, 0.0, 1.0), 1)
                        << bitCount << " bpp, " << angle << ", " << threads << " threads";
                    ExpectTurned(source, target, angle);
                    auto access = target->Lock(target);
                    auto rows = access->GetFunctor_GetRowPointer();
                    const uint32_t used = static_cast<uint32_t>(access->width) * bitCount / 8;
                    std::vector<uint8_t> bytes;
                    int mismatches = 0;
                    for (int32_t r = 0; r < access->height; ++r) {
                        bytes.insert(bytes.end(), rows(r), rows(r) + access->stride);
                        for (uint32_t b = used; b < access->stride && mismatches < 3; ++b)
                            if (rows(r)[b] != static_cast<uint8_t>(r * 31 + b * 17 + 5)) {
                                ++mismatches;
                                ADD_FAILURE() << bitCount << " bpp, " << angle << ": padding byte " << b
                                              << " of row " << r << " changed";
                            }
                    }
                    if (first.empty())
                        first = bytes;
                    else
                        EXPECT_TRUE(bytes == first) << bitCount << " bpp, " << angle << ", " << threads << " threads";
                }
            }
        }
    }
    omp_set_num_threads(previousThreads);
}

// On one thread the calling thread does every row, so the parallel turns report like the others:
// each whole percent once, in order, up to the end of the range.
TEST_F(QuarterTurn, ParallelTurnProgressOnOneThread)
{
    const int previousThreads = omp_get_max_threads();
    omp_set_num_threads(1);
    for (uint16_t bitCount : {24, 64, 4}) {
        CDIBPtr source = Make(70, 200, bitCount);
        CDIBPtr target = Make(200, 70, bitCount);
        for (int32_t angle : {90, 270}) {
            Calls calls;
            ASSERT_EQ(RotateDIBQuarterTurns(source, target, angle, Record, &calls, 0.2, 0.6), 1) << bitCount;
            // p(i) = (i / 200 x 0.4 + 0.2) x 100 grows from 20 to 60: 20 before the first row, 21 ..
            // 60, one call each, and 60 again after the last.
            ASSERT_EQ(calls.done.size(), 42u) << bitCount << " bpp, " << angle;
            for (size_t i = 0; i < calls.done.size(); ++i)
                EXPECT_EQ(calls.done[i], static_cast<int32_t>(std::min<size_t>(20 + i, 60))) << bitCount << " bpp, "
                                                                                           << angle;
            // A cancel at 30 stops the turn at once.
            Calls cancelled;
            cancelled.stopAt = 30;
            EXPECT_EQ(RotateDIBQuarterTurns(source, target, angle, Record, &cancelled, 0.2, 0.6), 0);
            EXPECT_EQ(cancelled.done.back(), 30);
            EXPECT_EQ(cancelled.done.size(), 11u);
        }
    }
    omp_set_num_threads(previousThreads);
}

// 180 degrees on 24-bit rows of every length modulo four.
TEST_F(QuarterTurn, HalfTurnOfEveryRowLength)
{
    for (int32_t width = 1; width <= 13; ++width) {
        CDIBPtr source = Make(width, 3, 24);
        FillValues(source);
        CDIBPtr target = Make(width, 3, 24);
        ASSERT_EQ(RotateDIBQuarterTurns(source, target, 180, nullptr, nullptr, 0.0, 1.0), 1) << width;
        ExpectTurned(source, target, 180);
    }
}

TEST(QuarterTurnGeometry, PointsAndSizes)
{
    struct Case { int32_t angle; POINT expected; };
    for (const Case& c : {Case{90, {2, 0}}, Case{180, {3, 2}}, Case{270, {0, 3}}, Case{-90, {0, 3}},
                          Case{0, {0, 0}}, Case{45, {0, 0}}, Case{-450, {0, 0}}}) {
        POINT point{0, 0};
        RotatePointsQuarterTurn(SIZE{4, 3}, c.angle, &point, 1);
        EXPECT_EQ(point.x, c.expected.x) << c.angle;
        EXPECT_EQ(point.y, c.expected.y) << c.angle;
    }
    // Every point of the picture lands inside the turned picture, and four turns are the identity.
    POINT points[12];
    for (int i = 0; i < 12; ++i)
        points[i] = POINT{i % 4, i / 4};
    for (int turn = 0; turn < 4; ++turn) {
        SIZE size = turn % 2 == 0 ? SIZE{4, 3} : SIZE{3, 4};
        RotatePointsQuarterTurn(size, 90, points, 12);
        SIZE after = RotateSizeQuarterTurn(size, 90);
        for (const POINT& p : points) {
            EXPECT_GE(p.x, 0);
            EXPECT_LT(p.x, after.cx);
            EXPECT_LT(p.y, after.cy);
        }
    }
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(points[i].x, i % 4);
        EXPECT_EQ(points[i].y, i / 4);
    }
    POINT untouched{5, 5};
    RotatePointsQuarterTurn(SIZE{4, 3}, 90, &untouched, 0);
    EXPECT_EQ(untouched.x, 5);

    SIZE turned = RotateSizeQuarterTurn(SIZE{640, 480}, -270);
    EXPECT_EQ(turned.cx, 480);
    EXPECT_EQ(turned.cy, 640);
    EXPECT_EQ(RotateSizeQuarterTurn(SIZE{640, 480}, 180).cx, 640);
    EXPECT_EQ(RotateSizeQuarterTurn(SIZE{640, 480}, -450).cx, 640);
}

// The pixel turn and the point turn describe one motion: a picture point (y downward) maps as
// the pixel it names.
TEST_F(QuarterTurn, PixelAndPointTurnsAgree)
{
    CDIBPtr source = Make(5, 3, 8);
    FillValues(source);
    for (int32_t angle : {90, 180, 270}) {
        const bool quarter = angle != 180;
        CDIBPtr target = Make(quarter ? 3 : 5, quarter ? 5 : 3, 8);
        ASSERT_EQ(RotateDIBQuarterTurns(source, target, angle, nullptr, nullptr, 0.0, 1.0), 1);
        auto from = source->Lock(source)->GetFunctor_GetPixel();
        auto to = target->Lock(target)->GetFunctor_GetPixel();
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                POINT p{x, y};
                RotatePointsQuarterTurn(SIZE{5, 3}, angle, &p, 1);
                EXPECT_EQ(to(p.x, p.y).rgbtGreen, from(x, y).rgbtGreen) << angle << ": " << x << ", " << y;
            }
    }
}

}  // namespace
