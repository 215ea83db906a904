#include "imaging/develop/local/LocalLevels.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ParallelRuntime.h"
#include "core/support/FailingAllocator.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/DevelopTestTuning.h"

namespace {

// ---------------------------------------------------------------------------------------------
// An oracle of the passes, written from their definitions with direct windows (no running sums,
// no rings): planes are width x height bytes without row padding here.

struct Plane {
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint8_t> v;
    uint8_t at(int32_t x, int32_t y) const { return v[static_cast<size_t>(y) * w + x]; }
};

// The box rule over the samples get(i) for i in [lo, hi] kept inside [0, size - 1].
template <class Get>
int32_t BoxOf(int64_t lo, int64_t hi, int32_t size, int64_t b, Get get)
{
    const int64_t first = std::max<int64_t>(lo, 0);
    const int64_t last = std::min<int64_t>(hi, size - 1);
    int64_t sum = 0;
    for (int64_t i = first; i <= last; ++i)
        sum += get(i);
    const int64_t count = last - first + 1;
    const int64_t n = 2 * b + 1;
    if (count == n)
        return static_cast<int32_t>(std::min<int64_t>((sum + b + 1) / n, 255));
    return static_cast<int32_t>(sum / count);
}

int32_t Horizontal(const Plane& p, int64_t b, int32_t x, int32_t y)
{
    return BoxOf(x - b, x + b, p.w, b, [&](int64_t i) { return p.at(static_cast<int32_t>(i), y); });
}

// The box-blurred value at column x of centre row c (c may lie outside the plane).
int32_t Blurred(const Plane& p, int64_t b, int32_t x, int64_t c)
{
    return BoxOf(c - b, c + b, p.h, b, [&](int64_t r) { return Horizontal(p, b, x, static_cast<int32_t>(r)); });
}

int32_t M3(int32_t a, int32_t b, int32_t c)
{
    int32_t v[3] = {a, b, c};
    std::sort(v, v + 3);
    return v[1];
}

Plane OracleMedian(const Plane& in, int32_t radius)
{
    const int64_t b = radius / 2;
    const int64_t d = radius - b;
    Plane out = in;
    for (int32_t y = 0; y < in.h; ++y) {
        const int64_t top = std::max<int64_t>(y - d, 0);
        const int64_t bottom = std::min<int64_t>(y + d, in.h - d);
        for (int32_t x = 0; x < in.w; ++x) {
            const int32_t l = static_cast<int32_t>(std::max<int64_t>(x - d, 0));
            const int32_t r = static_cast<int32_t>(std::min<int64_t>(x + d, in.w - 1));
            const int32_t s = in.at(x, y);
            const int32_t n = Blurred(in, b, x, top), so = Blurred(in, b, x, bottom);
            const int32_t we = Blurred(in, b, l, y), ea = Blurred(in, b, r, y);
            const int32_t nw = Blurred(in, b, l, top), se = Blurred(in, b, r, bottom);
            const int32_t ne = Blurred(in, b, r, top), sw = Blurred(in, b, l, bottom);
            out.v[static_cast<size_t>(y) * in.w + x] = static_cast<uint8_t>(
                M3(s, M3(s, M3(n, so, s), M3(we, ea, s)), M3(s, M3(nw, se, s), M3(ne, sw, s))));
        }
    }
    return out;
}

// Kernel 2 with the default keys: (|k|^p / 120 + 1)^-e on the 4096 scale, centre 4096, where the
// power and the exponent are the keys 100000 and 600000 times 0.00001.
int32_t DefaultGiwoWeight(int32_t k)
{
    if (k == 0)
        return 4096;
    const double p = 100000 * 0.00001;
    const double e = 600000 * 0.00001;
    return static_cast<int32_t>(std::pow(std::pow(std::abs(k), p) / 120.0 + 1.0, -e) * 4096.0);
}

// Kernel 2 with MFac 2, the given DFac and the centre weight of the key 10CenterWeight.
Plane OracleWeighted(const Plane& in, int32_t radius, int32_t dFac = 2, int32_t centreKey = 10)
{
    const int64_t b = radius / 2;  // MFac 2
    const int64_t d = radius - b;
    const int64_t window = 2 * d + 1;
    const int64_t step = std::max<int64_t>(window / dFac, 1);
    const int64_t centre = static_cast<int64_t>(centreKey * 409.6);
    Plane blur = in;
    for (int32_t y = 0; y < in.h; ++y)
        for (int32_t x = 0; x < in.w; ++x)
            blur.v[static_cast<size_t>(y) * in.w + x] = static_cast<uint8_t>(Blurred(in, b, x, y));
    Plane out = in;
    for (int32_t y = 0; y < in.h; ++y) {
        for (int32_t x = 0; x < in.w; ++x) {
            const int32_t s = in.at(x, y);
            int64_t sum = centre * s;
            int64_t weight = centre;
            for (int64_t j = 0; j < window; j += step) {
                const int32_t row = static_cast<int32_t>(std::clamp<int64_t>(y - d + j, 0, in.h - 1));
                for (int64_t i = 0; i < window; i += step) {
                    const int32_t col = static_cast<int32_t>(std::clamp<int64_t>(x - d + i, 0, in.w - 1));
                    const int32_t v = blur.at(col, row);
                    const int32_t wk = DefaultGiwoWeight(v - s);
                    weight += wk;
                    sum += static_cast<int64_t>(wk) * v;
                }
            }
            out.v[static_cast<size_t>(y) * in.w + x] = static_cast<uint8_t>((weight / 2 + sum) / weight);
        }
    }
    return out;
}

// The passes of a radius list, smallest first.
Plane OracleChain(Plane p, const std::vector<int32_t>& radii, int32_t kernel)
{
    for (size_t i = radii.size(); i-- > 0;)
        p = kernel == 0 ? OracleMedian(p, radii[i]) : OracleWeighted(p, radii[i]);
    return p;
}

Plane RandomPlane(int32_t w, int32_t h, uint32_t seed)
{
    TestRandom random(seed);
    Plane p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
    for (auto& value : p.v)
        value = static_cast<uint8_t>(random.Below(256));
    return p;
}

uint32_t Stride(int32_t w)
{
    return (static_cast<uint32_t>(w) + 3u) & ~3u;
}

// Between an oracle plane and the engine's padded rows.
std::vector<uint8_t> Padded(const Plane& p)
{
    std::vector<uint8_t> out(static_cast<size_t>(Stride(p.w)) * p.h, 0);
    for (int32_t y = 0; y < p.h; ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * Stride(p.w), p.v.data() + static_cast<size_t>(y) * p.w,
                    p.w);
    return out;
}

Plane Unpadded(const std::vector<uint8_t>& bits, int32_t w, int32_t h)
{
    Plane p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(p.v.data() + static_cast<size_t>(y) * w, bits.data() + static_cast<size_t>(y) * Stride(w), w);
    return p;
}

BITMAPINFOHEADER HeaderOf(int32_t w, int32_t h)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = 8;
    return header;
}

// Fails the test at the first differing pixel.
void ExpectSamePlane(const Plane& expected, const Plane& actual, const char* what)
{
    ASSERT_EQ(expected.v.size(), actual.v.size()) << what;
    for (int32_t y = 0; y < expected.h; ++y)
        for (int32_t x = 0; x < expected.w; ++x)
            ASSERT_EQ(expected.at(x, y), actual.at(x, y)) << what << " at (" << x << ", " << y << ")";
}

// A tuning file that does not exist: every key gives its default.
struct NoTuning : ScopedTuningFile {
    NoTuning() : ScopedTuningFile(nullptr) {}
};

// ---------------------------------------------------------------------------------------------
// Radius lists, box table, weights

struct RadiusCase {
    const char* tuning;  // null: no tuning file
    int32_t start;
    int32_t kernel;
    std::vector<int32_t> expected;
};

TEST(LocalLevelsRadii, ListsShrinkToTheirMinimumAndEnd)
{
    const RadiusCase cases[] = {
        {nullptr, 10, 0, {10}},
        {nullptr, 100, 0, {100, 50, 25, 13}},
        {nullptr, 9, 0, {9}},  // the start radius is always in
        {nullptr, 400, 2, {400, 80, 16, 3}},
        {nullptr, 4, 2, {4, 1}},
        {nullptr, 400, 1, {400, 80, 16, 3}},
        {"[LocalLevels]\nIterDivFac=2\nIterMinRad=1\n", 4, 3, {4, 2, 1}},  // 1 gives 1: the list ends
        {"[LocalLevels]\nIterDivFac=3\nIterMinRad=5\n", 100, 2, {100, 33, 11}},
        {"[LocalLevels]\nIterDivFac=1\n", 400, 2, {400, 80, 16, 3}},  // divisor below 2: default
        {"[LocalLevels]\nIterDivFac=0\n", 400, 2, {400, 80, 16, 3}},
        {"[LocalLevels]\nIterDivFac=2\nIterMinRad=-1000\n", 6, 2, {6, 3, 2, 1}},
        {"[LocalLevels]\nIterDivFac=2\n", 100, 0, {100, 50, 25, 13}},  // kernel 0 ignores the keys
        {nullptr, 100, 4, {}},   // no such kernel
        {nullptr, 100, -1, {}},
        {nullptr, -3, 0, {}},
    };
    for (const RadiusCase& c : cases) {
        ScopedTuningFile tuning(c.tuning);
        EXPECT_EQ(BuildLocalLevelsRadiiForKernel(c.start, c.kernel), c.expected)
            << "start " << c.start << " kernel " << c.kernel << " tuning " << (c.tuning ? c.tuning : "none");
    }
}

TEST(LocalLevelsRadii, LongListsEndAtTheirLimit)
{
    // Halving from the largest radius reaches 1 after 31 steps: 32 radii, the most a list holds.
    const std::vector<int32_t> list = BuildLocalLevelsRadii(0x7fffffff, 2, -5);
    ASSERT_EQ(list.size(), 32u);
    EXPECT_EQ(list[1], 1 << 30);
    EXPECT_EQ(list.back(), 1);
}

TEST(LocalLevelsBoxTable, OffsetsByBPlusOneAndHoldsAt255)
{
    for (int32_t b : {0, 1, 3, 7}) {
        const std::vector<uint8_t> table = BuildLocalLevelsBoxTable(b);
        const int32_t n = 2 * b + 1;
        ASSERT_EQ(table.size(), static_cast<size_t>(n) * 256);
        for (int32_t s = 0; s < n * 256; ++s)
            ASSERT_EQ(table[s], std::min((s + b + 1) / n, 255)) << "b " << b << " s " << s;
    }
    // b = 0: every level one up.
    EXPECT_EQ(BuildLocalLevelsBoxTable(0)[100], 101);
    EXPECT_EQ(BuildLocalLevelsBoxTable(0)[255], 255);
}

TEST(LocalLevelsBoxFilterRow, FullBoxesUseTheTableCutBoxesTheirCount)
{
    const uint8_t input[6] = {10, 20, 31, 40, 255, 3};
    const std::vector<uint8_t> table = BuildLocalLevelsBoxTable(1);
    uint8_t out[6] = {};
    BoxFilterRow(input, out, 6, 1, table.data(), false);
    const uint8_t expected[6] = {(10 + 20) / 2,          (10 + 20 + 31 + 2) / 3, (20 + 31 + 40 + 2) / 3,
                                 (31 + 40 + 255 + 2) / 3, (40 + 255 + 3 + 2) / 3, (255 + 3) / 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;

    // Two bytes per sample: the second (high) byte is read.
    const uint8_t words[8] = {0xff, 10, 0x00, 20, 0x80, 30, 0x01, 40};
    uint8_t wordOut[4] = {};
    const std::vector<uint8_t> table0 = BuildLocalLevelsBoxTable(0);
    BoxFilterRow(words, wordOut, 4, 0, table0.data(), true);
    EXPECT_EQ(wordOut[0], 11);
    EXPECT_EQ(wordOut[3], 41);

    // A row shorter than the box: every box is cut.
    uint8_t shortOut[2] = {};
    const std::vector<uint8_t> table5 = BuildLocalLevelsBoxTable(5);
    BoxFilterRow(input, shortOut, 2, 5, table5.data(), false);
    EXPECT_EQ(shortOut[0], 15);
    EXPECT_EQ(shortOut[1], 15);
}

TEST(LocalLevelsWeights, DefaultKernelsFollowTheirFormulas)
{
    NoTuning tuning;
    int32_t weights[512];
    int32_t centre = 0;
    ASSERT_TRUE(BuildLocalLevelsWeights(2, weights, centre));
    EXPECT_EQ(centre, 4096);
    EXPECT_EQ(weights[256], 4096);
    for (int32_t k = -256; k < 256; ++k)
        ASSERT_EQ(weights[k + 256], DefaultGiwoWeight(k)) << k;

    ASSERT_TRUE(BuildLocalLevelsWeights(3, weights, centre));
    EXPECT_EQ(centre, 4096);
    for (int32_t k = -256; k < 256; ++k)
        ASSERT_EQ(weights[k + 256], static_cast<int32_t>(std::pow(271828 * 0.00001, -(k * k) / 1225.0) * 4096.0)) << k;

    ASSERT_TRUE(BuildLocalLevelsWeights(1, weights, centre));
    EXPECT_EQ(centre, 4096);
    for (int32_t k = -256; k < 256; ++k)
        ASSERT_EQ(weights[k + 256], std::abs(k) <= 30 ? 4096 : 0) << k;

    EXPECT_FALSE(BuildLocalLevelsWeights(0, weights, centre));
    EXPECT_FALSE(BuildLocalLevelsWeights(4, weights, centre));
}

TEST(LocalLevelsWeights, KernelSectionsChangeThem)
{
    ScopedTuningFile tuning("[Sigma]\nSigma=5\n10CenterWeight=20\n"
                            "[GIWO]\nDivFac=10\n100000exp=200000\n100000pow=200000\n10CenterWeight=5\n"
                            "[SMCM]\n100000e=200000\nT=10\n10CenterWeight=1\n");
    int32_t weights[512];
    int32_t centre = 0;
    ASSERT_TRUE(BuildLocalLevelsWeights(1, weights, centre));
    EXPECT_EQ(centre, 8192);
    EXPECT_EQ(weights[256 + 5], 4096);
    EXPECT_EQ(weights[256 - 6], 0);
    ASSERT_TRUE(BuildLocalLevelsWeights(2, weights, centre));
    EXPECT_EQ(centre, 2048);
    EXPECT_EQ(weights[256 + 7], static_cast<int32_t>(std::pow(std::pow(7.0, 200000 * 0.00001) / 10.0 + 1.0,
                                                              -(200000 * 0.00001)) *
                                                     4096.0));
    ASSERT_TRUE(BuildLocalLevelsWeights(3, weights, centre));
    EXPECT_EQ(centre, 409);
    EXPECT_EQ(weights[256 - 9], static_cast<int32_t>(std::pow(200000 * 0.00001, -81.0 / 100.0) * 4096.0));
}

// ---------------------------------------------------------------------------------------------
// The passes against the oracle

struct PassShape {
    int32_t w;
    int32_t h;
};

TEST(LocalLevelsPasses, EqualTheOracleBitForBit)
{
    NoTuning tuning;
    const PassShape shapes[] = {{41, 37}, {1, 37}, {41, 1}};
    uint32_t seed = 1;
    for (const PassShape& shape : shapes) {
        for (int32_t kernel : {0, 2}) {
            for (int32_t radius : {1, 2, 5, 13}) {
                const Plane in = RandomPlane(shape.w, shape.h, seed++);
                const Plane expected = kernel == 0 ? OracleMedian(in, radius) : OracleWeighted(in, radius);
                const std::vector<uint8_t> input = Padded(in);
                std::vector<uint8_t> output(input.size(), 0);
                const BITMAPINFOHEADER header = HeaderOf(shape.w, shape.h);
                const int32_t ok = kernel == 0
                                       ? LocalLevelsMedianPass(header, input.data(), output.data(), radius, nullptr,
                                                               nullptr)
                                       : LocalLevelsWeightedPass(header, input.data(), output.data(), radius, kernel,
                                                                 nullptr, nullptr);
                ASSERT_EQ(ok, 1);
                ExpectSamePlane(expected, Unpadded(output, shape.w, shape.h),
                                (std::to_string(shape.w) + "x" + std::to_string(shape.h) + " kernel " +
                                 std::to_string(kernel) + " radius " + std::to_string(radius))
                                    .c_str());
            }
        }
    }
}

TEST(LocalLevelsPasses, WeightedGridsOfOtherStepsAndCentresEqualTheOracle)
{
    struct Case {
        const char* tuning;
        int32_t dFac;
        int32_t centreKey;
    };
    const Case cases[] = {
        {"[LocalLevels]\nDFac=3\n", 3, 10},
        {"[LocalLevels]\nDFac=7\n", 7, 10},
        {"[LocalLevels]\nDFac=1\n", 1, 10},
        {"[GIWO]\n10CenterWeight=1000000\n", 2, 1000000},
        {"[LocalLevels]\nDFac=5\n[GIWO]\n10CenterWeight=3\n", 5, 3},
    };
    uint32_t seed = 500;
    for (const Case& c : cases) {
        ScopedTuningFile tuning(c.tuning);
        for (int32_t radius : {5, 13}) {
            const Plane in = RandomPlane(41, 37, seed++);
            const std::vector<uint8_t> input = Padded(in);
            std::vector<uint8_t> output(input.size(), 0);
            ASSERT_EQ(LocalLevelsWeightedPass(HeaderOf(41, 37), input.data(), output.data(), radius, 2, nullptr,
                                              nullptr),
                      1);
            ExpectSamePlane(OracleWeighted(in, radius, c.dFac, c.centreKey), Unpadded(output, 41, 37), c.tuning);
        }
    }
}

TEST(LocalLevelsPasses, WeightedRadiusOneWeighsTheTwoUpBlurAgainstTheCentre)
{
    // b = 0: both box directions add one level, so the blur plane is the input plus 2 (held at
    // 255); the 3 x 3 samples of a constant plane then all lie 2 above the centre.
    NoTuning tuning;
    for (int32_t level : {100, 254, 255}) {
        Plane in{5, 4, std::vector<uint8_t>(20, static_cast<uint8_t>(level))};
        const int32_t blur = std::min(level + 2, 255);
        const int64_t wk = DefaultGiwoWeight(blur - level);
        const int64_t weight = 4096 + 9 * wk;
        const int64_t sum = 4096LL * level + 9 * wk * blur;
        const uint8_t expected = static_cast<uint8_t>((weight / 2 + sum) / weight);
        const std::vector<uint8_t> input = Padded(in);
        std::vector<uint8_t> output(input.size(), 0);
        ASSERT_EQ(LocalLevelsWeightedPass(HeaderOf(5, 4), input.data(), output.data(), 1, 2, nullptr, nullptr), 1);
        for (uint8_t value : Unpadded(output, 5, 4).v)
            ASSERT_EQ(value, expected) << "level " << level;
    }
}

TEST(LocalLevelsPasses, WeightedPassNeedsEightBitPlanesAndAKnownKernel)
{
    NoTuning tuning;
    std::vector<uint8_t> input(8 * 4, 7), output(8 * 4, 0);
    BITMAPINFOHEADER header = HeaderOf(8, 4);
    header.biBitCount = 16;
    EXPECT_EQ(LocalLevelsWeightedPass(header, input.data(), output.data(), 2, 2, nullptr, nullptr), 0);
    EXPECT_EQ(LocalLevelsWeightedPass(HeaderOf(8, 4), input.data(), output.data(), 2, 5, nullptr, nullptr), 0);
}

int32_t StopAtOnce(LocalLevelsProgress*, int32_t, int32_t)
{
    return 0;
}

TEST(LocalLevelsPasses, AStoppedReportEndsThePass)
{
    NoTuning tuning;
    const Plane in = RandomPlane(9, 9, 77);
    const std::vector<uint8_t> input = Padded(in);
    std::vector<uint8_t> output(input.size(), 0);
    EXPECT_EQ(LocalLevelsMedianPass(HeaderOf(9, 9), input.data(), output.data(), 3, StopAtOnce, nullptr), 0);
    EXPECT_EQ(LocalLevelsWeightedPass(HeaderOf(9, 9), input.data(), output.data(), 3, 2, StopAtOnce, nullptr), 0);
}

TEST(LocalLevelsPasses, MedianKeepsAPixelInsideItsSurroundings)
{
    // On a linear ramp every pixel lies between its opposite neighbours, so the pass keeps it
    // wherever the boxes are not cut by an edge.
    Plane in{40, 40, std::vector<uint8_t>(1600)};
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x)
            in.v[static_cast<size_t>(y) * 40 + x] = static_cast<uint8_t>(3 * x + 2 * y);
    const std::vector<uint8_t> input = Padded(in);
    std::vector<uint8_t> output(input.size(), 0);
    ASSERT_EQ(LocalLevelsMedianPass(HeaderOf(40, 40), input.data(), output.data(), 4, nullptr, nullptr), 1);
    const Plane out = Unpadded(output, 40, 40);
    for (int32_t y = 6; y < 34; ++y)
        for (int32_t x = 6; x < 34; ++x)
            ASSERT_EQ(out.at(x, y), in.at(x, y)) << x << ", " << y;
}

// ---------------------------------------------------------------------------------------------
// Progress functions

struct Calls {
    std::vector<int32_t> percents;
    int32_t answer = 1;
    int32_t answerAfter = -1;  // >= 0: answer 0 from this call on
};

int32_t Record(void* context, int32_t done, int32_t total)
{
    auto* calls = static_cast<Calls*>(context);
    EXPECT_EQ(total, 100);
    calls->percents.push_back(done);
    if (calls->answerAfter >= 0 && static_cast<int32_t>(calls->percents.size()) > calls->answerAfter)
        return 0;
    return calls->answer;
}

TEST(LocalLevelsProgressReports, DirectReportsScaleIntoTheRangeAndRoundHalvesUp)
{
    Calls calls;
    LocalLevelsProgress record;
    record.callback = Record;
    record.context = &calls;
    record.passesDone = 1;
    record.passesTotal = 8;
    EXPECT_EQ(ReportLocalLevelsProgress(&record, 0, 10), 1);  // 1 / 8 = 12.5 %
    record.passesDone = 1;
    record.passesTotal = 4;
    record.rangeStart = 0.2f;
    record.rangeEnd = 0.6f;
    EXPECT_EQ(ReportLocalLevelsProgress(&record, 1, 2), 1);  // (1.5 / 4) x 0.4 + 0.2 = 0.35
    EXPECT_EQ(calls.percents, (std::vector<int32_t>{13, 35}));

    calls.answer = 0;
    EXPECT_EQ(ReportLocalLevelsProgress(&record, 1, 2), 0);
    EXPECT_EQ(record.cancelled.load(), 1u);
    calls.answer = 1;
    EXPECT_EQ(ReportLocalLevelsProgress(&record, 1, 2), 0) << "a cancelled record stays cancelled";
    EXPECT_EQ(calls.percents.size(), 3u);

    LocalLevelsProgress silent;
    EXPECT_EQ(ReportLocalLevelsProgress(&silent, 3, 4), 1);
}

TEST(LocalLevelsProgressReports, WorkerReportsStoreTheFractionAndSignal)
{
    LocalLevelsProgress record;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    record.event = event;
    record.passesDone = 1;
    record.passesTotal = 3;
    EXPECT_EQ(ReportWorkerProgress(&record, 5, 10), 1);
    EXPECT_DOUBLE_EQ(record.fraction.load(), 1.5 / 3.0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    record.cancelled.store(1);
    EXPECT_EQ(ReportWorkerProgress(&record, 6, 10), 0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

// ---------------------------------------------------------------------------------------------
// The roads

class LocalLevelsRunTest : public DevelopBitmapTest {
protected:
    // A colour source with random channels; its min, max and luminance planes.
    CDIBPtr MakeColour(int32_t w, int32_t h, uint16_t bitCount, uint32_t seed)
    {
        CDIBPtr dib = Make(w, h, bitCount, 0, nullptr, false);
        TestRandom random(seed);
        minPlane = maxPlane = lumaPlane = Plane{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                if (bitCount == 64) {
                    const uint16_t r = static_cast<uint16_t>(random.Below(65536));
                    const uint16_t g = static_cast<uint16_t>(random.Below(65536));
                    const uint16_t b = static_cast<uint16_t>(random.Below(65536));
                    PutRGBA64(dib, x, y, r, g, b, 65535);
                    minPlane.v[i] = static_cast<uint8_t>(std::min({r, g, b}) >> 8);
                    maxPlane.v[i] = static_cast<uint8_t>(std::max({r, g, b}) >> 8);
                    lumaPlane.v[i] = static_cast<uint8_t>((299.0 * r + 587.0 * g + 114.0 * b) / 256000.0);
                } else {
                    const uint8_t b = static_cast<uint8_t>(random.Below(256));
                    const uint8_t g = static_cast<uint8_t>(random.Below(256));
                    const uint8_t r = static_cast<uint8_t>(random.Below(256));
                    PutBGR(dib, x, y, b, g, r);
                    minPlane.v[i] = std::min({r, g, b});
                    maxPlane.v[i] = std::max({r, g, b});
                    lumaPlane.v[i] = static_cast<uint8_t>(std::floor((114.0 * b + 587.0 * g + 299.0 * r) / 1000.0 + 0.5));
                }
            }
        }
        return dib;
    }

    CDIBPtr MakeGrey8(const Plane& p)
    {
        CDIBPtr dib = Make(p.w, p.h, 8);
        for (int32_t y = 0; y < p.h; ++y)
            for (int32_t x = 0; x < p.w; ++x)
                PutByte(dib, x, y, p.at(x, y));
        return dib;
    }

    struct Maps {
        int32_t result = -1;
        Plane black;
        Plane white;
    };

    Maps Run(const CDIBPtr& source, int32_t radiusA, int32_t radiusB, int32_t twoPlane, int32_t kernel,
             ProgressCallback callback = nullptr, void* context = nullptr)
    {
        const int32_t w = source->GetWidth(), h = source->GetHeight();
        std::vector<uint8_t> map1(static_cast<size_t>(Stride(w)) * h, 0xcd), map2(map1.size(), 0xcd);
        Maps maps;
        maps.result = RunLocalLevels(source, map1.data(), map2.data(), radiusA, radiusB, twoPlane, kernel, callback,
                                     context, 0.0f, 1.0f);
        maps.black = Unpadded(map1, w, h);
        maps.white = Unpadded(map2, w, h);
        return maps;
    }

    Plane minPlane, maxPlane, lumaPlane;
};

// A road of a run: its source, two-plane choice and kernel.
struct Road {
    const CDIBPtr* source;
    int32_t twoPlane;
    int32_t kernel;
};

TEST_F(LocalLevelsRunTest, ColourRoadsMakeTheirMapsFromTheirPlanes)
{
    NoTuning tuning;
    struct Case {
        uint16_t bitCount;
        int32_t twoPlane;
        int32_t kernel;
        int32_t radiusA;
        int32_t radiusB;
    };
    const Case cases[] = {
        {24, 1, 0, 10, 25}, {32, 1, 2, 4, 20}, {64, 1, 2, 20, 4},  // two threads: minimum and maximum
        {24, 0, 2, 20, 4},  {64, 0, 0, 12, 10},                     // one thread, luminance
        {32, 2, 2, 4, 20},  {64, 3, 0, 25, 11},                     // one thread, maximum
        {24, 0, 2, 20, 20},                                         // equal radii: a copy
    };
    uint32_t seed = 5;
    for (const Case& c : cases) {
        const CDIBPtr source = MakeColour(23, 19, c.bitCount, seed++);
        const Plane& first = c.twoPlane == 1 ? minPlane : c.twoPlane == 0 ? lumaPlane : maxPlane;
        const Plane& second = c.twoPlane == 1 ? maxPlane : first;
        const Plane black = OracleChain(first, BuildLocalLevelsRadiiForKernel(c.radiusA, c.kernel), c.kernel);
        const Plane white = OracleChain(second, BuildLocalLevelsRadiiForKernel(c.radiusB, c.kernel), c.kernel);
        const Maps maps = Run(source, c.radiusA, c.radiusB, c.twoPlane, c.kernel);
        const std::string what = std::to_string(c.bitCount) + " bits, two-plane " + std::to_string(c.twoPlane) +
                                 ", kernel " + std::to_string(c.kernel);
        ASSERT_EQ(maps.result, 1) << what;
        ExpectSamePlane(black, maps.black, (what + ", black").c_str());
        ExpectSamePlane(white, maps.white, (what + ", white").c_str());
    }
}

TEST_F(LocalLevelsRunTest, GreySourcesUseTheirLevelsAndAreOnlyRead)
{
    NoTuning tuning;
    const Plane in = RandomPlane(21, 17, 99);
    const CDIBPtr grey8 = MakeGrey8(in);
    const std::vector<uint8_t> before = PixelBytes(grey8);
    for (int32_t kernel : {0, 2}) {
        const Maps maps = Run(grey8, 25, 11, 1, kernel);
        ASSERT_EQ(maps.result, 1);
        EXPECT_EQ(PixelBytes(grey8), before) << "the source is never written";
        ExpectSamePlane(OracleChain(in, BuildLocalLevelsRadiiForKernel(25, kernel), kernel), maps.black, "black");
        ExpectSamePlane(OracleChain(in, BuildLocalLevelsRadiiForKernel(11, kernel), kernel), maps.white, "white");
    }

    // 16-bit grey: the high bytes.
    CDIBPtr grey16 = Make(21, 17, 16, 0, nullptr, true);
    TestRandom random(3);
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 21; ++x)
            PutWord(grey16, x, y, static_cast<uint16_t>(in.at(x, y) << 8 | random.Below(256)));
    const Maps maps = Run(grey16, 100, 12, 1, 2);
    ASSERT_EQ(maps.result, 1);
    ExpectSamePlane(OracleChain(in, BuildLocalLevelsRadiiForKernel(100, 2), 2), maps.black, "16-bit black");
    ExpectSamePlane(OracleChain(in, BuildLocalLevelsRadiiForKernel(12, 2), 2), maps.white, "16-bit white");
}

TEST_F(LocalLevelsRunTest, MapsDoNotDependOnTheThreadCount)
{
    NoTuning tuning;
    const int32_t previous = omp_get_max_threads();
    const CDIBPtr colour = MakeColour(150, 130, 24, 11);
    for (int32_t twoPlane : {1, 0}) {
        omp_set_num_threads(1);
        const Maps one = Run(colour, 40, 8, twoPlane, 2);
        omp_set_num_threads(15);
        const Maps many = Run(colour, 40, 8, twoPlane, 2);
        ASSERT_EQ(one.result, 1);
        ASSERT_EQ(many.result, 1);
        EXPECT_EQ(one.black.v, many.black.v) << "two-plane " << twoPlane;
        EXPECT_EQ(one.white.v, many.white.v) << "two-plane " << twoPlane;
    }
    omp_set_num_threads(previous);
}

TEST_F(LocalLevelsRunTest, WorkersLeaveNoThreadsBehind)
{
    NoTuning tuning;
    const int32_t previous = omp_get_max_threads();
    omp_set_num_threads(4);
    const CDIBPtr colour = MakeColour(120, 110, 32, 12);
    // The calling thread's own pool may grow during the first run; count from after it.
    ASSERT_EQ(Run(colour, 30, 6, 1, 2).result, 1);
    const size_t level = TrackedWorkerThreadCount();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Run(colour, 30, 6, 1, 2).result, 1);
    EXPECT_EQ(TrackedWorkerThreadCount(), level);
    omp_set_num_threads(previous);
}

TEST_F(LocalLevelsRunTest, AFirstCallCancelStopsEveryRoad)
{
    NoTuning tuning;
    const CDIBPtr colour = MakeColour(40, 30, 24, 13);
    const CDIBPtr grey = MakeGrey8(RandomPlane(40, 30, 14));
    const Road cases[] = {{&colour, 1, 0}, {&colour, 1, 2}, {&colour, 0, 2}, {&grey, 1, 0}, {&grey, 1, 2}};
    for (const Road& c : cases) {
        Calls calls;
        calls.answer = 0;
        const Maps maps = Run(*c.source, 20, 10, c.twoPlane, c.kernel, Record, &calls);
        EXPECT_EQ(maps.result, 0) << "two-plane " << c.twoPlane << " kernel " << c.kernel;
        EXPECT_GE(calls.percents.size(), 1u);
    }
    // The callback runs on the calling thread and sees the range in percent.
    Calls calls;
    ASSERT_EQ(Run(colour, 20, 10, 1, 2, Record, &calls).result, 1);
    ASSERT_FALSE(calls.percents.empty());
    for (int32_t percent : calls.percents) {
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
    }
}

// The callback is asked before the first row and after the last on every road, however small the
// image: a 0 at the first call, or at the call that reports the end of the range, fails the run.
TEST_F(LocalLevelsRunTest, AZeroAtTheFirstOrTheLastCallFailsEveryRoadOfATinyImage)
{
    NoTuning tuning;
    const CDIBPtr colour = MakeColour(7, 5, 24, 19);
    const CDIBPtr grey = MakeGrey8(RandomPlane(7, 5, 20));
    const Road cases[] = {{&colour, 1, 0}, {&colour, 1, 2}, {&colour, 0, 2}, {&colour, 2, 0}, {&grey, 1, 0},
                          {&grey, 1, 2}};
    struct AtTheEnd {
        static int32_t Answer(void* context, int32_t done, int32_t total)
        {
            ++*static_cast<int32_t*>(context);
            return done >= total ? 0 : 1;
        }
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        for (const Road& c : cases) {
            const std::string what = "two-plane " + std::to_string(c.twoPlane) + " kernel " + std::to_string(c.kernel);
            Calls first;
            first.answer = 0;
            EXPECT_EQ(Run(*c.source, 6, 3, c.twoPlane, c.kernel, Record, &first).result, 0) << what;
            EXPECT_GE(first.percents.size(), 1u) << what;
            int32_t asked = 0;
            EXPECT_EQ(Run(*c.source, 6, 3, c.twoPlane, c.kernel, AtTheEnd::Answer, &asked).result, 0) << what;
            EXPECT_GE(asked, 1) << what;
            EXPECT_EQ(Run(*c.source, 6, 3, c.twoPlane, c.kernel).result, 1) << what;
        }
    }
}

// Every allocation of a run may fail, on either road: the run then fails (or, where the failure
// only cost a shortcut, gives the same maps), and the run after it succeeds.
TEST_F(LocalLevelsRunTest, AFailedAllocationFailsTheRunOnEveryRoad)
{
    NoTuning tuning;
    const CDIBPtr colour = MakeColour(19, 13, 24, 21);
    const CDIBPtr grey = MakeGrey8(RandomPlane(19, 13, 22));
    const Road cases[] = {{&colour, 1, 2}, {&colour, 0, 0}, {&colour, 2, 2}, {&grey, 1, 2}, {&grey, 1, 0}};
    for (const Road& c : cases) {
        const std::string what = "two-plane " + std::to_string(c.twoPlane) + " kernel " + std::to_string(c.kernel);
        const Maps expected = Run(*c.source, 12, 5, c.twoPlane, c.kernel);
        ASSERT_EQ(expected.result, 1) << what;
        const int32_t w = (*c.source)->GetWidth(), h = (*c.source)->GetHeight();
        struct Attempt {
            std::vector<uint8_t> map1, map2;
            int32_t result = -1;
        };
        const long refused = SweepAllocationFailures(
            [&] {
                Attempt a;
                a.map1.assign(static_cast<size_t>(Stride(w)) * h, 0xcd);
                a.map2 = a.map1;
                return a;
            },
            [&](Attempt& a) {
                a.result = RunLocalLevels(*c.source, a.map1.data(), a.map2.data(), 12, 5, c.twoPlane, c.kernel,
                                          nullptr, nullptr, 0.0f, 1.0f);
            },
            [&](const Attempt& a, bool wasRefused, long n) {
                if (wasRefused && a.result == 0)
                    return;
                ASSERT_EQ(a.result, 1) << what << ", allocation " << n;
                EXPECT_EQ(Unpadded(a.map1, w, h).v, expected.black.v) << what << ", allocation " << n;
                EXPECT_EQ(Unpadded(a.map2, w, h).v, expected.white.v) << what << ", allocation " << n;
            });
        EXPECT_GT(refused, 0) << what;
    }
}

TEST_F(LocalLevelsRunTest, AWorkerThatCannotStartFailsTheRunAtOnce)
{
    NoTuning tuning;
    const CDIBPtr colour = MakeColour(30, 20, 24, 15);
    for (int32_t job : {1, 2}) {
        SetLocalLevelsWorkerStartFailureForTesting(job);
        const Maps maps = Run(colour, 20, 10, 1, 2);
        SetLocalLevelsWorkerStartFailureForTesting(0);
        EXPECT_EQ(maps.result, 0) << "job " << job;
    }
    EXPECT_EQ(Run(colour, 20, 10, 1, 2).result, 1);
}

TEST_F(LocalLevelsRunTest, SusanKeysChangeNothing)
{
    const CDIBPtr colour = MakeColour(30, 25, 24, 16);
    Maps plain;
    {
        NoTuning tuning;
        plain = Run(colour, 20, 6, 0, 2);
    }
    ScopedTuningFile susan("[SUSAN]\n100000e=150000\nT=5\n100000s=300000\n");
    const Maps withSusan = Run(colour, 20, 6, 0, 2);
    ASSERT_EQ(plain.result, 1);
    ASSERT_EQ(withSusan.result, 1);
    EXPECT_EQ(plain.black.v, withSusan.black.v);
    EXPECT_EQ(plain.white.v, withSusan.white.v);
}

TEST_F(LocalLevelsRunTest, UnusableInputsFail)
{
    NoTuning tuning;
    const CDIBPtr colour = MakeColour(10, 10, 24, 17);
    EXPECT_EQ(Run(colour, 20, 10, 0, 4).result, 0) << "kernel above 3";
    EXPECT_EQ(Run(colour, 20, 10, 1, 4).result, 0);
    EXPECT_EQ(Run(colour, -1, 10, 0, 0).result, 0) << "negative radius";
    const CDIBPtr grey = MakeGrey8(RandomPlane(10, 10, 18));
    std::vector<uint8_t> map1(40 * 10), map2(40 * 10);
    EXPECT_EQ(RunLocalLevelsThreads(grey, map1.data(), map2.data(), 10, 20, 0, nullptr, nullptr, 0.0f, 1.0f), 0)
        << "the two-thread road needs colour";
    const CDIBPtr palette4 = Make(10, 10, 4, 16);
    EXPECT_EQ(RunLocalLevels(palette4, map1.data(), map2.data(), 10, 20, 0, 0, nullptr, nullptr, 0.0f, 1.0f), 0);
    EXPECT_EQ(RunLocalLevels(CDIBPtr(), map1.data(), map2.data(), 10, 20, 0, 0, nullptr, nullptr, 0.0f, 1.0f), 0);
}

}  // namespace
