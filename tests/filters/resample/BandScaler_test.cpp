// CBandScaler and CThreeRowSharpener, and ResizeImage's band-scaler modes built on them.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/CpuFeatures.h"
#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/resample/BandScaler.h"
#include "imaging/filters/resample/ResizeImage.h"
#include "filters/support/FilterTestImages.h"

using namespace filtertest;

namespace {

// Area averaging written as overlaps: source pixel s covers [s x step, (s + 1) x step) in 1/4096
// of a target pixel; target 0 covers [0, 2048) and is divided by 2048, target k covers
// [2048 + 4096 (k - 1), 2048 + 4096 k), starts from 2048 and is divided by 4096. Pixels past the
// source's end repeat its last one. Rows of equal width are copied; columns of equal height are
// still averaged.
std::vector<int> ReduceLine(const std::vector<int>& line, int targets, bool copyEqual)
{
    const int n = static_cast<int>(line.size());
    if (copyEqual && targets == n)
        return line;
    const int64_t step = MulDiv(targets, 4096, n);
    std::vector<int> out(targets);
    for (int k = 0; k < targets; ++k) {
        const int64_t lo = k == 0 ? 0 : 2048 + 4096ll * (k - 1);
        const int64_t hi = 2048 + 4096ll * k;
        int64_t sum = k == 0 ? 0 : 2048;
        for (int64_t s = lo / step; s * step < hi; ++s) {
            const int64_t overlap = std::min(hi, (s + 1) * step) - std::max(lo, s * step);
            if (overlap > 0)
                sum += line[std::min<int64_t>(s, n - 1)] * overlap;
        }
        out[k] = static_cast<int>(sum >> (k == 0 ? 11 : 12));
    }
    return out;
}

// The reference of a whole reduction: columns through the rows first (rows in storage order),
// then each finished row across. planes[c][y][x].
std::vector<std::vector<std::vector<int>>> ReduceImage(const std::vector<std::vector<std::vector<int>>>& planes,
                                                       int tw, int th)
{
    std::vector<std::vector<std::vector<int>>> out;
    for (const auto& plane : planes) {
        const int h = static_cast<int>(plane.size()), w = static_cast<int>(plane[0].size());
        std::vector<std::vector<int>> rows(th, std::vector<int>(w));
        for (int x = 0; x < w; ++x) {
            std::vector<int> column(h);
            for (int y = 0; y < h; ++y)
                column[y] = plane[y][x];
            const std::vector<int> reduced = ReduceLine(column, th, false);
            for (int y = 0; y < th; ++y)
                rows[y][x] = reduced[y];
        }
        for (auto& row : rows)
            row = ReduceLine(row, tw, true);
        out.push_back(rows);
    }
    return out;
}

// B, G, R planes of any source the band scaler reads (grey: the palette's green).
std::vector<std::vector<std::vector<int>>> Planes(const CDIBPtr& dib, bool grey)
{
    auto lock = dib->Lock(dib);
    const int w = lock->width, h = lock->height, bits = lock->bitCount;
    const RGBQUAD* palette = lock->palette;
    const int channels = grey ? 1 : 3;
    std::vector<std::vector<std::vector<int>>> planes(channels, std::vector<std::vector<int>>(h, std::vector<int>(w)));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = lock->GetFunctor_GetRowPointer()(y);
        for (int x = 0; x < w; ++x) {
            int bgr[3];
            if (bits == 24) {
                for (int c = 0; c < 3; ++c)
                    bgr[c] = row[3 * x + c];
            } else if (bits == 16) {
                const int v = row[2 * x] | (row[2 * x + 1] << 8);
                for (int c = 0; c < 3; ++c)
                    bgr[c] = (((v >> (5 * c)) & 31) * 255 + 16) / 31;
            } else {
                int index = bits == 8 ? row[x]
                                      : (bits == 4 ? ((x % 2) ? row[x / 2] & 15 : row[x / 2] >> 4)
                                                   : (row[x / 8] >> (7 - x % 8)) & 1);
                bgr[0] = palette[index].rgbBlue;
                bgr[1] = palette[index].rgbGreen;
                bgr[2] = palette[index].rgbRed;
            }
            if (grey)
                planes[0][y][x] = bgr[1];
            else
                for (int c = 0; c < 3; ++c)
                    planes[c][y][x] = bgr[c];
        }
    }
    return planes;
}

CDIBPtr WithPalette(int w, int h, int bits, const std::vector<RGBQUAD>& palette, uint32_t seed)
{
    InitDIBFactory();
    CDIBPtr dib;
    GetDIBFactory()->GetDIB(dib, w, h, static_cast<uint16_t>(bits), static_cast<uint32_t>(palette.size()),
                            palette.data(), false, 0);
    FillRandomBytes(dib, seed);
    return dib;
}

std::vector<RGBQUAD> RandomPalette(int entries, uint32_t seed, bool grey)
{
    std::mt19937 rng(seed);
    std::vector<RGBQUAD> p(entries);
    for (RGBQUAD& e : p) {
        e.rgbBlue = static_cast<BYTE>(rng());
        e.rgbGreen = grey ? e.rgbBlue : static_cast<BYTE>(rng());
        e.rgbRed = grey ? e.rgbBlue : static_cast<BYTE>(rng());
        e.rgbReserved = 0;
    }
    return p;
}

void ExpectReduction(const CDIBPtr& source, int tw, int th, const char* what)
{
    const bool grey = source->IsGrayscale();
    const CDIBPtr result = ResizeImage(source, SIZE{tw, th}, 0, nullptr, nullptr, 5, 1);
    ASSERT_FALSE(result.IsNull()) << what;
    ASSERT_EQ(result->GetBitCount(), grey ? 8 : 24) << what;
    const auto expected = ReduceImage(Planes(source, grey), tw, th);
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
            for (int c = 0; c < (grey ? 1 : 3); ++c)
                ASSERT_EQ(Get(result, x, y, c), expected[c][y][x]) << what << " at " << x << "," << y << " c" << c;
}

// The sharpener's rows one after the other; returns what each call wrote (empty when nothing).
std::vector<std::vector<uint8_t>> Sharpen(const std::vector<std::vector<uint8_t>>& rows, int width, int bits)
{
    CThreeRowSharpener sharpener;
    EXPECT_EQ(sharpener.Init(SIZE{width, static_cast<LONG>(rows.size())}, bits), 0);
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i <= rows.size(); ++i) {
        std::vector<uint8_t> in(stride), written(stride, 0xEE);
        if (i < rows.size())
            std::copy(rows[i].begin(), rows[i].end(), in.begin());
        if (sharpener.AddRow(in.data(), written.data()) == 1)
            out.push_back(written);
    }
    return out;
}

// A source of one of the layouts the band scaler reads, random pixels (and palette).
CDIBPtr ReducibleSource(int bits, int w, int h, bool greyPalette, uint32_t seed)
{
    if (bits <= 8)
        return WithPalette(w, h, bits, RandomPalette(1 << bits, seed, greyPalette), seed + 1);
    return Random(w, h, bits, seed);
}

struct ProgressLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
};

int32_t LogProgress(void* context, int32_t done, int32_t total)
{
    static_cast<ProgressLog*>(context)->calls.push_back({done, total});
    return 1;
}

}  // namespace

TEST(BandScaler, WorkedExamplesOfTheReduction)
{
    CDIBPtr colour = Blank(4, 1, 24);
    Fill(colour, [](int x, int, int) { return 10 * (x + 1); });
    CDIBPtr grey = Blank(4, 1, 8);
    Fill(grey, [](int x, int, int) { return 10 * (x + 1); });
    for (const CDIBPtr& source : {colour, grey}) {
        const CDIBPtr result = ResizeImage(source, SIZE{2, 1}, 0, nullptr, nullptr, 5, 1);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(result->GetBitCount(), source->GetBitCount());
        for (int c = 0; c < SamplesPerPixel(source->GetBitCount()); ++c) {
            EXPECT_EQ(Get(result, 0, 0, c), 10);
            EXPECT_EQ(Get(result, 1, 0, c), 25);
        }
    }
    // Equal heights average each row with the one before; four rows to two give row 0 and the
    // rounded mean of rows 1 and 2.
    CDIBPtr column = Blank(3, 4, 8);
    const int values[4] = {11, 40, 101, 250};
    Fill(column, [&](int, int y, int) { return values[y]; });
    const CDIBPtr same = ResizeImage(column, SIZE{3, 4}, 0, nullptr, nullptr, 5, 1);
    EXPECT_EQ(Get(same, 1, 0, 0), 11);
    for (int y = 1; y < 4; ++y)
        EXPECT_EQ(Get(same, 2, y, 0), (values[y - 1] + values[y] + 1) / 2);
    const CDIBPtr half = ResizeImage(column, SIZE{3, 2}, 0, nullptr, nullptr, 5, 1);
    EXPECT_EQ(Get(half, 0, 0, 0), 11);
    EXPECT_EQ(Get(half, 0, 1, 0), (40 + 101 + 1) / 2);
    // A grey ramp gives an 8-bit result with the palette (i, i, i, 0).
    const RGBQUAD* palette = half->GetPalette();
    ASSERT_EQ(half->GetPaletteSize(), 256u);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(palette[i].rgbRed, i);
        ASSERT_EQ(palette[i].rgbReserved, 0);
    }
}

TEST(BandScaler, ReductionsMatchTheOverlapSumsForEveryLayout)
{
    struct Case {
        int bits, w, h, tw, th;
        bool greyPalette;
    };
    const Case cases[] = {
        {24, 37, 23, 11, 7, false}, {24, 40, 17, 13, 17, false}, {24, 9, 30, 9, 4, false},
        {24, 301, 5, 7, 2, false},  {16, 25, 14, 12, 5, false},  {8, 33, 21, 10, 6, true},
        {8, 33, 21, 10, 6, false},  {4, 27, 12, 8, 5, false},    {4, 27, 12, 8, 5, true},
        {1, 10, 6, 5, 3, false},    {1, 43, 9, 17, 4, true},     {8, 3, 1000, 2, 13, true},
        // The step rounds down so far that the last target pixels reach past the row's end.
        {24, 20000, 3, 17, 2, false},
    };
    for (const Case& c : cases) {
        CDIBPtr source;
        if (c.bits <= 8)
            source = WithPalette(c.w, c.h, c.bits, RandomPalette(1 << c.bits, c.w + c.bits, c.greyPalette), c.h);
        else
            source = Random(c.w, c.h, c.bits, c.w * 7 + c.h);
        const std::string what = std::to_string(c.bits) + " bits " + std::to_string(c.w) + "x" + std::to_string(c.h);
        ExpectReduction(source, c.tw, c.th, what.c_str());
    }
}

TEST(BandScaler, OneBitRowsReadTheirLastPixels)
{
    std::vector<RGBQUAD> blackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    CDIBPtr source = WithPalette(10, 2, 1, blackWhite, 1);
    {
        auto lock = source->Lock(source);
        for (int y = 0; y < 2; ++y) {
            uint8_t* row = lock->GetFunctor_GetRowPointer()(y);
            row[0] = 0x00;
            row[1] = 0xC0;  // pixels 8 and 9 white, the rest of the byte padding
        }
    }
    const CDIBPtr copy = ResizeImage(source, SIZE{10, 2}, 0, nullptr, nullptr, 5, 1);
    ASSERT_FALSE(copy.IsNull());
    EXPECT_EQ(Get(copy, 7, 1, 0), 0);
    EXPECT_EQ(Get(copy, 8, 1, 0), 255);
    EXPECT_EQ(Get(copy, 9, 1, 0), 255);
    const CDIBPtr half = ResizeImage(source, SIZE{5, 1}, 0, nullptr, nullptr, 5, 1);
    EXPECT_EQ(Get(half, 4, 0, 0), (255 * 2048 + 2048) >> 12);  // pixels 7 and 8
}

TEST(BandScaler, PalettesShorterThanTheirDepthAreNotReadPast)
{
    // Two entries for an 8-bit source: indices 2 .. 255 read black.
    std::vector<RGBQUAD> two = {{9, 9, 9, 0}, {200, 100, 50, 0}};
    CDIBPtr source = WithPalette(8, 8, 8, two, 3);
    const CDIBPtr result = ResizeImage(source, SIZE{8, 8}, 0, nullptr, nullptr, 5, 1);
    ASSERT_FALSE(result.IsNull());
    std::vector<RGBQUAD> full(256, RGBQUAD{0, 0, 0, 0});
    full[0] = two[0];
    full[1] = two[1];
    CDIBPtr padded = WithPalette(8, 8, 8, full, 3);
    const CDIBPtr expected = ResizeImage(padded, SIZE{8, 8}, 0, nullptr, nullptr, 5, 1);
    EXPECT_TRUE(SameSamples(result, expected));
}

TEST(ThreeRowSharpener, KernelOnAPointAndItsEdgesAndSmallImages)
{
    std::vector<std::vector<uint8_t>> rows(5, std::vector<uint8_t>(5, 0));
    rows[2][2] = 100;
    const auto out = Sharpen(rows, 5, 8);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[2][2], 175);  // (2800 + 7) / 16
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0) {
                EXPECT_EQ(out[2 + dy][2 + dx], 0) << dx << "," << dy;
            }
    // First and last rows, first and last pixels pass unchanged.
    std::vector<std::vector<uint8_t>> edge(4, std::vector<uint8_t>(4 * 3));
    std::mt19937 rng(5);
    for (auto& r : edge)
        for (auto& v : r)
            v = static_cast<uint8_t>(rng());
    const auto sharpened = Sharpen(edge, 4, 24);
    ASSERT_EQ(sharpened.size(), 4u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(sharpened[0][i], edge[0][i]);
        EXPECT_EQ(sharpened[3][i], edge[3][i]);
    }
    for (int y = 1; y < 3; ++y) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(sharpened[y][c], edge[y][c]);
            EXPECT_EQ(sharpened[y][9 + c], edge[y][9 + c]);
            // The inner pixel x = 1 by the kernel.
            auto at = [&](int yy, int xx) { return static_cast<int>(edge[yy][xx * 3 + c]); };
            const int s = 28 * at(y, 1) - 2 * (at(y, 0) + at(y, 2) + at(y - 1, 1) + at(y + 1, 1)) -
                          (at(y - 1, 0) + at(y - 1, 2) + at(y + 1, 0) + at(y + 1, 2));
            EXPECT_EQ(sharpened[y][3 + c], s < 0 ? 0 : (s > 4080 ? 255 : (s + 7) / 16));
        }
    }
    // Two rows or two pixels: unchanged, one row per call.
    std::vector<std::vector<uint8_t>> two = {{1, 2, 3, 4, 5}, {200, 0, 200, 0, 200}};
    const auto flat = Sharpen(two, 5, 8);
    ASSERT_GE(flat.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(flat[0].begin(), flat[0].begin() + 5), two[0]);
    EXPECT_EQ(std::vector<uint8_t>(flat[1].begin(), flat[1].begin() + 5), two[1]);
}

TEST(BandScaler, FlatImagesStayFlatAndSmallResultsAreNotSharpened)
{
    CDIBPtr flat = Flat(31, 19, 24, 77);
    for (int mode : {0, 1}) {
        const CDIBPtr result = ResizeImage(flat, SIZE{12, 7}, mode, nullptr, nullptr, 5, 1);
        ASSERT_FALSE(result.IsNull());
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(Get(result, x, y, 1), 77) << mode;
    }
    CDIBPtr source = Random(30, 20, 24, 21);
    for (SIZE size : {SIZE{2, 9}, SIZE{13, 2}}) {
        const CDIBPtr plain = ResizeImage(source, size, 0, nullptr, nullptr, 5, 1);
        const CDIBPtr sharpened = ResizeImage(source, size, 1, nullptr, nullptr, 5, 1);
        EXPECT_TRUE(SameSamples(plain, sharpened)) << size.cx << "x" << size.cy;
    }
    // Larger results: mode 1 is the reduction run through the sharpener.
    const CDIBPtr plain = ResizeImage(source, SIZE{10, 6}, 0, nullptr, nullptr, 5, 1);
    const CDIBPtr sharpened = ResizeImage(source, SIZE{10, 6}, 1, nullptr, nullptr, 5, 1);
    std::vector<std::vector<uint8_t>> rows(6, std::vector<uint8_t>(30));
    for (int y = 0; y < 6; ++y)
        for (int i = 0; i < 30; ++i)
            rows[y][i] = static_cast<uint8_t>(Get(plain, i / 3, y, i % 3));
    const auto expected = Sharpen(rows, 10, 24);
    ASSERT_EQ(expected.size(), 6u);
    for (int y = 0; y < 6; ++y)
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(Get(sharpened, i / 3, y, i % 3), expected[y][i]) << y << " " << i;
}

TEST(BandScaler, StepsThatRoundToZeroAreRefused)
{
    CBandScaler scaler;
    EXPECT_NE(scaler.Init(SIZE{1, 20000}, SIZE{1, 1}, 24, 0, nullptr, 0, 0), 0);
    EXPECT_NE(scaler.Init(SIZE{9000, 1}, SIZE{1, 1}, 24, 0, nullptr, 0, 0), 0);
    EXPECT_NE(scaler.Init(SIZE{10, 10}, SIZE{11, 10}, 24, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(scaler.Init(SIZE{8000, 10}, SIZE{1, 10}, 24, 0, nullptr, 0, 0), 0);
}

TEST(BandScaler, VectorMembersMatchTheScalarMembers)
{
    // The vector members where the processor has them, also in the runs with the baseline forced.
    const ScopedIsa vectorForm(Isa::Avx2);
    // Feeds the same rows, as ResizeImage does (the last row again once the source is used up),
    // to a scaler with the vector members and one with the scalar members: every call must
    // answer the same and every finished row hold the same bytes.
    struct Case {
        int bits, w, h, tw, th;
        bool grey;
        int sharpen;
    };
    const Case cases[] = {
        {24, 37, 23, 11, 7, false, 0},    {24, 64, 9, 16, 2, false, 0},     {24, 41, 9, 41, 5, false, 0},
        {24, 97, 13, 31, 13, false, 1},   {24, 1001, 7, 1000, 3, false, 0}, {24, 257, 11, 2, 3, false, 0},
        {24, 9, 5, 1, 1, false, 0},       {24, 7, 6, 3, 4, false, 1},
        // A step rounded down far enough that the last target pixels read about 2500 pixels past
        // the end of the row (the last pixel repeated).
        {24, 20000, 3, 17, 2, false, 0},
        {8, 333, 17, 50, 6, true, 0},     {8, 70, 9, 23, 4, false, 0},      {16, 55, 12, 19, 5, false, 1},
        {4, 29, 8, 10, 3, false, 0},      {1, 75, 6, 9, 2, true, 0},
    };
    for (const Case& c : cases) {
        const size_t stride = (static_cast<size_t>(c.w) * c.bits + 31) / 32 * 4;
        const std::vector<RGBQUAD> palette =
            c.bits <= 8 ? RandomPalette(1 << c.bits, c.w, c.grey) : std::vector<RGBQUAD>();
        // Random bytes, all 255 (the largest sums) and alternating 0 / 255 pixels.
        for (int pattern = 0; pattern < 3; ++pattern) {
            std::vector<std::vector<uint8_t>> rows(c.h, std::vector<uint8_t>(stride));
            std::mt19937 rng(c.w * 31 + c.h + pattern);
            for (int y = 0; y < c.h; ++y)
                for (size_t i = 0; i < stride; ++i)
                    rows[y][i] = pattern == 0 ? static_cast<uint8_t>(rng())
                                              : (pattern == 1 ? 255 : (((i / 3) + y) % 2 ? 255 : 0));
            CBandScaler vector, scalar;
            const RGBQUAD* entries = palette.empty() ? nullptr : palette.data();
            ASSERT_EQ(vector.Init(SIZE{c.w, c.h}, SIZE{c.tw, c.th}, c.bits, c.grey, entries,
                                  static_cast<uint32_t>(palette.size()), c.sharpen),
                      0);
            {
                const ScopedIsa reference(Isa::Baseline);  // the scaler takes its members at Init
                ASSERT_EQ(scalar.Init(SIZE{c.w, c.h}, SIZE{c.tw, c.th}, c.bits, c.grey, entries,
                                      static_cast<uint32_t>(palette.size()), c.sharpen),
                          0);
            }
            const size_t out = static_cast<size_t>(vector.GetTargetStride());
            int finished = 0;
            for (int fed = 0; finished < c.th && fed < 3 * c.h + 4; ++fed) {
                const std::vector<uint8_t>& row = rows[std::min(fed, c.h - 1)];
                std::vector<uint8_t> a(out, 0xA5), b(out, 0xA5);
                const int32_t doneA = vector.AddRow(row.data(), a.data());
                const int32_t doneB = scalar.AddRow(row.data(), b.data());
                ASSERT_EQ(doneA, doneB) << c.bits << " bits " << c.w << "x" << c.h << " row " << fed;
                if (doneA == 1) {
                    ASSERT_EQ(a, b) << c.bits << " bits " << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th
                                    << " pattern " << pattern << " target row " << finished;
                    ++finished;
                }
            }
            EXPECT_EQ(finished, c.th) << c.w << "x" << c.h;
        }
    }
}

TEST(BandScaler, BandsOfTargetRowsGiveTheBytesOfOneStream)
{
    // Each band's scaler starts at the source row that finishes the target row before the band,
    // so every band boundary meets a source row shared by two target rows, the first target
    // row's half weight (or its absence) and, near the end, the repeated last source row.
    struct Case {
        int bits, w, h, tw, th;
        bool greyPalette;
    };
    const Case cases[] = {
        {24, 97, 61, 13, 7, false},  {24, 127, 131, 31, 37, false}, {24, 101, 103, 89, 97, false},
        {24, 64, 64, 8, 8, false},   {24, 41, 29, 41, 29, false},   {24, 50, 50, 37, 37, false},
        {24, 30, 100, 29, 67, false}, {24, 19, 23, 2, 9, false},    {24, 23, 40, 11, 2, false},
        {24, 17, 9, 5, 1, false},    {16, 53, 47, 17, 23, false},   {8, 77, 59, 20, 15, true},
        {8, 61, 43, 19, 41, false},  {4, 45, 38, 13, 11, false},    {4, 45, 38, 13, 11, true},
        {1, 83, 35, 10, 17, true},   {1, 37, 29, 36, 28, false},
        // The rounded step leaves the last 2528 target-row units to the repeated last source row.
        {24, 3, 20000, 2, 17, false},
    };
    const int saved = omp_get_max_threads();
    for (const Case& c : cases) {
        const CDIBPtr source = ReducibleSource(c.bits, c.w, c.h, c.greyPalette, c.w * 13 + c.h);
        const SIZE size{c.tw, c.th};
        const bool grey = source->IsGrayscale();
        const auto expected = ReduceImage(Planes(source, grey), c.tw, c.th);
        for (bool sharpen : {false, true}) {
            const CDIBPtr stream = ReduceWithBandScaler(source, size, sharpen, nullptr, nullptr);
            ASSERT_FALSE(stream.IsNull());
            const std::vector<uint8_t> reference = StoredBytes(stream);
            for (int threads : {1, std::max(saved, 4)}) {
                omp_set_num_threads(threads);
                for (int bands : {2, 3, 5, c.th}) {
                    const std::string what = std::to_string(c.bits) + " bits " + std::to_string(c.w) + "x" +
                                             std::to_string(c.h) + " -> " + std::to_string(c.tw) + "x" +
                                             std::to_string(c.th) + (sharpen ? " sharpened" : "") + ", " +
                                             std::to_string(bands) + " bands, " + std::to_string(threads) +
                                             " threads";
                    const CDIBPtr banded = ReduceWithBandScalerInBands(source, size, sharpen, bands);
                    ASSERT_FALSE(banded.IsNull()) << what;
                    ASSERT_EQ(banded->GetBitCount(), grey ? 8 : 24) << what;
                    EXPECT_EQ(StoredBytes(banded), reference) << what;
                    if (sharpen)
                        continue;
                    // And the overlap sums, independently of the scaler.
                    for (int y = 0; y < c.th; ++y)
                        for (int x = 0; x < c.tw; ++x)
                            for (int ch = 0; ch < (grey ? 1 : 3); ++ch)
                                ASSERT_EQ(Get(banded, x, y, ch), expected[ch][y][x]) << what << " at " << x << "," << y;
                }
            }
            omp_set_num_threads(saved);
        }
    }
    EXPECT_TRUE(ReduceWithBandScalerInBands(Random(20, 20, 32, 1), SIZE{5, 5}, false, 3).IsNull());
    EXPECT_TRUE(ReduceWithBandScalerInBands(Random(20, 20, 24, 1), SIZE{21, 5}, false, 3).IsNull());
}

TEST(BandScaler, ProgressGetsEverySourceRowFedInOrder)
{
    // A source large enough to be split without a progress function. With one, the reduction
    // reports each feed: 1, 2, ... up to the feed that finishes the last target row, the first
    // feed at which the rows fed cover 2048 + 4096 (th - 1) units of step each (one feed more
    // with sharpening, which hands out its last row a call later); the total is the source height.
    const int w = 600, h = 450, tw = 150, th = 111;
    const CDIBPtr source = Random(w, h, 24, 77);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(std::max(saved, 4));
    const int64_t step = MulDiv(th, 4096, h);
    const int64_t rowsForAll = (2048 + 4096ll * (th - 1) + step - 1) / step;
    for (int mode : {0, 1}) {
        ProgressLog log;
        const CDIBPtr reported = ResizeImage(source, SIZE{tw, th}, mode, &LogProgress, &log, 5, 1);
        const CDIBPtr quiet = ResizeImage(source, SIZE{tw, th}, mode, nullptr, nullptr, 5, 1);
        ASSERT_FALSE(reported.IsNull());
        ASSERT_FALSE(quiet.IsNull());
        EXPECT_EQ(StoredBytes(reported), StoredBytes(quiet)) << mode;
        const int64_t expectedCalls = rowsForAll + (mode == 1 ? 1 : 0);
        ASSERT_EQ(static_cast<int64_t>(log.calls.size()), expectedCalls) << mode;
        for (size_t i = 0; i < log.calls.size(); ++i) {
            ASSERT_EQ(log.calls[i].first, static_cast<int32_t>(i + 1)) << mode;
            ASSERT_EQ(log.calls[i].second, h) << mode;
        }
    }
    omp_set_num_threads(saved);
}

TEST(BandScaler, OnlyAFreshScalerWithoutSharpeningSkipsAhead)
{
    std::vector<uint8_t> row(3 * 20, 9), out(64);
    CBandScaler sharpening, fed, fresh;
    ASSERT_EQ(sharpening.Init(SIZE{20, 30}, SIZE{5, 7}, 24, 0, nullptr, 0, 1), 0);
    EXPECT_EQ(sharpening.SkipToTargetRow(2), -1);
    ASSERT_EQ(fed.Init(SIZE{20, 30}, SIZE{5, 7}, 24, 0, nullptr, 0, 0), 0);
    fed.AddRow(row.data(), out.data());
    EXPECT_EQ(fed.SkipToTargetRow(2), -1);
    ASSERT_EQ(fresh.Init(SIZE{20, 30}, SIZE{5, 7}, 24, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(fresh.SkipToTargetRow(7), -1);
    EXPECT_EQ(fresh.SkipToTargetRow(-1), -1);
    // Step 956: target row 2 begins in source row 6, which finishes row 1 ((6 + 1) x 956 >= 6144).
    EXPECT_EQ(fresh.SkipToTargetRow(2), 6);
    EXPECT_EQ(CBandScaler().SkipToTargetRow(0), -1);
}

TEST(BandScaler, RowsTakenTogetherMatchRowsOneAtATime)
{
    // One scaler is fed every row through AddRow; the other takes the rows that only add to the
    // sums in batches (of every size up to the whole run, so also more than the vector member's
    // eight rows at once) and the rest through AddRow. Both on the vector and on the scalar
    // members; the calls must answer the same and every finished row hold the same bytes.
    struct Case {
        int bits, w, h, tw, th;
        bool grey;
    };
    const Case cases[] = {
        {24, 37, 23, 11, 7, false}, {24, 70, 64, 17, 8, false}, {24, 13, 41, 13, 40, false},
        // Steps of 6 and 28: runs of several hundred and of about 150 rows.
        {24, 21, 2000, 5, 3, false}, {24, 45, 300, 44, 2, false}, {8, 50, 33, 9, 4, true},
        {16, 31, 29, 10, 6, false},
    };
    for (const Case& c : cases) {
        for (Isa members : {Isa::Avx2, Isa::Baseline}) {
            const ScopedIsa scope(members);
            for (int batch : {1, 3, 8, 9, 1000}) {
                for (int pattern = 0; pattern < 2; ++pattern) {
                    const size_t stride = (static_cast<size_t>(c.w) * c.bits + 31) / 32 * 4;
                    const std::vector<RGBQUAD> palette =
                        c.bits <= 8 ? RandomPalette(1 << c.bits, c.h, c.grey) : std::vector<RGBQUAD>();
                    std::vector<std::vector<uint8_t>> rows(c.h, std::vector<uint8_t>(stride, 255));
                    std::mt19937 rng(c.w + 7 * c.h + batch);
                    if (pattern == 0)
                        for (auto& row : rows)
                            for (auto& v : row)
                                v = static_cast<uint8_t>(rng());
                    const RGBQUAD* entries = palette.empty() ? nullptr : palette.data();
                    CBandScaler single, batched;
                    ASSERT_EQ(single.Init(SIZE{c.w, c.h}, SIZE{c.tw, c.th}, c.bits, c.grey, entries,
                                          static_cast<uint32_t>(palette.size()), 0),
                              0);
                    ASSERT_EQ(batched.Init(SIZE{c.w, c.h}, SIZE{c.tw, c.th}, c.bits, c.grey, entries,
                                           static_cast<uint32_t>(palette.size()), 0),
                              0);
                    const size_t out = static_cast<size_t>(single.GetTargetStride());
                    const std::string what = std::to_string(c.bits) + " bits " + std::to_string(c.w) + "x" +
                                             std::to_string(c.h) + " batch " + std::to_string(batch) +
                                             (members == Isa::Baseline ? " scalar" : " vector");
                    int fedSingle = 0, fedBatched = 0, finished = 0;
                    auto row = [&](int i) { return rows[std::min(i, c.h - 1)].data(); };
                    while (finished < c.th && fedBatched < 3 * c.h + 4) {
                        const int plain = batched.RowsBeforeNextFinish();
                        // One more than the run is refused and takes nothing.
                        std::vector<const uint8_t*> run;
                        for (int j = 0; j <= plain; ++j)
                            run.push_back(row(fedBatched + j));
                        ASSERT_EQ(batched.AddRowsWithinTargetRow(run.data(), plain + 1), -1) << what;
                        for (int taken = 0; taken < plain;) {
                            const int n = std::min(batch, plain - taken);
                            ASSERT_EQ(batched.AddRowsWithinTargetRow(run.data() + taken, n), 0) << what;
                            taken += n;
                        }
                        fedBatched += plain;
                        std::vector<uint8_t> a(out, 0xA5), b(out, 0xA5);
                        for (; fedSingle < fedBatched; ++fedSingle)
                            ASSERT_EQ(single.AddRow(row(fedSingle), a.data()), 0) << what << " row " << fedSingle;
                        const int32_t doneA = single.AddRow(row(fedSingle++), a.data());
                        const int32_t doneB = batched.AddRow(row(fedBatched++), b.data());
                        ASSERT_EQ(doneA, 1) << what;
                        ASSERT_EQ(doneB, 1) << what;
                        ASSERT_EQ(a, b) << what << " pattern " << pattern << " target row " << finished;
                        ++finished;
                    }
                    EXPECT_EQ(finished, c.th) << what;
                    EXPECT_EQ(batched.RowsBeforeNextFinish(), 0) << what;
                }
            }
        }
    }
}
