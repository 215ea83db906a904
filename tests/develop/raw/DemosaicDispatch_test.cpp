// The strip dispatcher, the frame means, the 6 x 6 neighbour tables and interpolation, the LMMSE
// interpolation, and the 6 x 6 road of the demosaic filter.
#include "imaging/develop/raw/DemosaicDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/develop/raw/Demosaic.h"
#include "develop/support/DemosaicTestImages.h"

using namespace demosaictest;

namespace {

const uint8_t kDefaultPattern[36] = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                                     1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
const uint32_t kRGGB = BayerWord(0, 1, 1, 2);

int PatternColour(const uint8_t* pattern, int r, int x)
{
    return pattern[6 * (((r % 6) + 6) % 6) + ((x % 6) + 6) % 6];
}

DemosaicImageRecord RecordOf(Mosaic& m, uint32_t word, const uint8_t* pattern = kDefaultPattern)
{
    DemosaicImageRecord record{};
    record.height = m.H;
    record.width = m.W;
    record.pixels = m.px.data();
    record.filters = word;
    std::memcpy(record.pattern, pattern, 36);
    return record;
}

// A mosaic whose raw samples follow the 6 x 6 pattern (or a Bayer word) and whose other channels
// hold garbage.
Mosaic Mosaic6x6(int w, int h, uint32_t seed, uint32_t range = 65536)
{
    return RandomMosaic(w, h, seed, range);
}

std::vector<std::pair<int, int>> Positions(const NeighbourTerm* terms)
{
    std::vector<std::pair<int, int>> out;
    for (const NeighbourTerm* t = terms; t->weight != 0; ++t)
        out.push_back({t->dy, t->dx});
    return out;
}

// Thread starts that keep a handle of their own to every started thread.
std::vector<HANDLE> g_threads;
HANDLE __stdcall RecordingStarter(LPTHREAD_START_ROUTINE routine, void* argument, SIZE_T stack)
{
    HANDLE thread = CreateThread(nullptr, stack, routine, argument, 0, nullptr);
    HANDLE mine = nullptr;
    DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &mine, 0, FALSE, DUPLICATE_SAME_ACCESS);
    g_threads.push_back(mine);
    return thread;
}

HANDLE __stdcall RefuseToStart(LPTHREAD_START_ROUTINE, void*, SIZE_T)
{
    return nullptr;
}

struct StarterReset {
    ~StarterReset() { SetDemosaicThreadStarterForTesting(nullptr); }
};

}  // namespace

TEST(DemosaicStrips, SixteenStripsFromRowSixteen)
{
    int first[16], end[16];
    DemosaicStripRows(1000, first, end);
    EXPECT_EQ(first[0], 16);
    EXPECT_EQ(end[0], 61);
    for (int i = 1; i < 15; ++i) {
        EXPECT_EQ(first[i], 61 * i);
        EXPECT_EQ(end[i], 61 * (i + 1));
    }
    EXPECT_EQ(first[15], 915);
    EXPECT_EQ(end[15], 984);

    // 100 rows: q = 5. No strip starts above row 16, so no tile reads above the first row.
    DemosaicStripRows(100, first, end);
    for (int i = 0; i < 16; ++i) {
        EXPECT_GE(first[i], 16) << i;
        EXPECT_EQ(end[i], i < 15 ? 5 * (i + 1) : 84) << i;
    }
    EXPECT_EQ(first[15], 75);
    EXPECT_EQ(first[3], 16);
    EXPECT_EQ(end[3], 20);
}

TEST(BorderInterpolate, FrameGetsTheMeansOfTheFiveByFiveWindow)
{
    struct Case {
        int W, H;
        uint32_t word;
    };
    const Case cases[] = {{40, 38, 9}, {30, 36, 9}, {40, 40, kRGGB}, {7, 5, 9}};
    for (const Case& c : cases) {
        const Mosaic input = Mosaic6x6(c.W, c.H, static_cast<uint32_t>(c.W * c.H));
        Mosaic m = input;
        BorderInterpolate(RecordOf(m, c.word));
        auto colour = [&](int r, int x) {
            return c.word == 9 ? PatternColour(kDefaultPattern, r, x) : PackedColour(c.word, r, x);
        };
        for (int r = 0; r < c.H; ++r)
            for (int x = 0; x < c.W; ++x) {
                const bool frame = c.W <= 32 || r < 16 || r >= c.H - 16 || x < 16 || x >= c.W - 16;
                const int own = colour(r, x);
                long sum[4] = {}, count[4] = {};
                for (int y = std::max(r - 2, 0); y <= std::min(r + 2, c.H - 1); ++y)
                    for (int xx = std::max(x - 2, 0); xx <= std::min(x + 2, c.W - 1); ++xx) {
                        sum[colour(y, xx)] += input.at(y, xx, colour(y, xx));
                        ++count[colour(y, xx)];
                    }
                for (int k = 0; k < 4; ++k) {
                    const long expected = frame && k < 3 && k != own && count[k] > 0 ? sum[k] / count[k]
                                                                                      : input.at(r, x, k);
                    ASSERT_EQ(m.at(r, x, k), expected) << c.W << "x" << c.H << " " << r << "," << x << " ch " << k;
                }
            }
    }
}

TEST(NeighbourTables, GreenEstimatorsOfTheDefaultPattern)
{
    Mosaic m(64, 64);
    const DemosaicImageRecord record = RecordOf(m, 9);
    auto tables = std::make_unique<NeighbourTables>();
    ASSERT_TRUE(BuildNeighbourTables(record, *tables));
    EXPECT_EQ(tables->periodRows, 6u);
    EXPECT_EQ(tables->periodColumns, 6u);
    const NeighbourCell& cell = tables->cells[0][2];
    EXPECT_EQ(cell.colour, 0u);

    struct Term {
        int dy, dx, channel, weight;
    };
    auto check = [&](const GreenEstimator& e, std::vector<Term> expected, int divisor,
                     std::vector<std::pair<int, int>> clamp) {
        size_t n = 0;
        for (const NeighbourTerm* t = e.terms; t->weight != 0; ++t, ++n) {
            ASSERT_LT(n, expected.size());
            EXPECT_EQ(t->dy, expected[n].dy);
            EXPECT_EQ(t->dx, expected[n].dx);
            EXPECT_EQ(t->channel, expected[n].channel);
            EXPECT_EQ(t->weight, expected[n].weight);
            EXPECT_EQ(t->position, expected[n].channel + 4 * (expected[n].dy * 64 + expected[n].dx));
        }
        EXPECT_EQ(n, expected.size());
        EXPECT_EQ(e.divisor, divisor);
        ASSERT_EQ(e.clampCount, static_cast<int>(clamp.size()));
        for (size_t i = 0; i < clamp.size(); ++i) {
            EXPECT_EQ(e.clamp[i].dy, clamp[i].first);
            EXPECT_EQ(e.clamp[i].dx, clamp[i].second);
        }
    };
    check(cell.vertical, {{0, 0, 0, 36}, {-2, 0, 0, -12}, {2, -1, 0, -12}, {2, 1, 0, -12}, {-1, 0, 1, 96}, {2, 0, 1, 48}},
          144, {{-1, 0}, {2, 0}});
    check(cell.horizontal, {{0, 0, 0, 32}, {-1, -2, 0, -16}, {-1, 2, 0, -16}, {0, -1, 1, 64}, {0, 1, 1, 64}}, 128,
          {{0, -1}, {0, 1}});

    // Colour-difference tables: the like-coloured neighbours in reading order.
    EXPECT_EQ(Positions(cell.blue.raw), (std::vector<std::pair<int, int>>{{-1, -1}, {-1, 1}, {1, 0}}));
    EXPECT_EQ(cell.blue.divisor, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cell.blue.raw[i].channel, 2);
        EXPECT_EQ(cell.blue.raw[i].weight, 1);
        EXPECT_EQ(cell.blue.candidate[i].channel, 1);
        EXPECT_EQ(cell.blue.candidate[i].weight, -1);
    }
    EXPECT_EQ(Positions(tables->cells[0][0].red.raw), (std::vector<std::pair<int, int>>{{-1, 0}, {1, -1}}));
    EXPECT_EQ(tables->cells[0][0].red.divisor, 2);
    EXPECT_EQ(tables->cells[0][0].vertical.divisor, 0) << "no green tables for a green cell";
}

TEST(NeighbourTables, GreensBesideTheAxisWhenNoneLiesOnIt)
{
    // Cell (0, 0) is red. Below it: (1, 0) blue and (2, 0) red, but greens at (1, -1) and (1, 1).
    uint8_t pattern[36];
    for (int i = 0; i < 36; ++i)
        pattern[i] = 1;
    pattern[0] = 0;            // (0, 0)
    pattern[6 * 1 + 0] = 2;    // (1, 0)
    pattern[6 * 2 + 0] = 0;    // (2, 0)
    pattern[6 * 4 + 0] = 2;    // (-2, 0): blue, so the sideways reds are looked at: none
    pattern[6 * 5 + 0] = 1;    // (-1, 0) green
    Mosaic m(64, 64);
    auto tables = std::make_unique<NeighbourTables>();
    BuildNeighbourTables(RecordOf(m, 9, pattern), *tables);
    const GreenEstimator& v = tables->cells[0][0].vertical;
    // Same colour: (2, 0) only, L = 8. Greens: (-1, 0) weight 4; below, (1, -1) and (1, 1) weight 2
    // each; S = 8. Scaled: own 2 x 8, red -2 x 8, greens x 8; divisor 64.
    std::vector<std::pair<int, int>> expected = {{0, 0}, {2, 0}, {-1, 0}, {1, -1}, {1, 1}};
    EXPECT_EQ(Positions(v.terms), expected);
    EXPECT_EQ(v.terms[0].weight, 16);
    EXPECT_EQ(v.terms[1].weight, -16);
    EXPECT_EQ(v.terms[2].weight, 32);
    EXPECT_EQ(v.terms[3].weight, 16);
    EXPECT_EQ(v.terms[4].weight, 16);
    EXPECT_EQ(v.divisor, 64);
}

TEST(NeighbourTables, PatternWithoutADivisorIsRefused)
{
    uint8_t allRed[36] = {};
    Mosaic m(64, 64);
    auto tables = std::make_unique<NeighbourTables>();
    EXPECT_FALSE(BuildNeighbourTables(RecordOf(m, 9, allRed), *tables));
    EXPECT_TRUE(BuildNeighbourTables(RecordOf(m, 9), *tables));
}

TEST(DemosaicDispatch, SixBySixStripsGiveOneResultInAnyOrder)
{
    const int W = 300, H = 300;
    const Mosaic input = Mosaic6x6(W, H, 17, 3000);
    Mosaic dispatched = input;
    ASSERT_EQ(DemosaicDispatch(RecordOf(dispatched, 9), nullptr, nullptr), 1);

    // The same strips run one by one on the calling thread, in order and reversed.
    for (bool reversed : {false, true}) {
        Mosaic m = input;
        const DemosaicImageRecord record = RecordOf(m, 9);
        auto tables = std::make_unique<NeighbourTables>();
        ASSERT_TRUE(BuildNeighbourTables(record, *tables));
        BorderInterpolate(record);
        const std::vector<uint16_t> raw = m.px;
        int first[16], end[16];
        DemosaicStripRows(H, first, end);
        DemosaicCancelFlag cancel{0};
        for (int n = 0; n < 16; ++n) {
            const int i = reversed ? 15 - n : n;
            DemosaicStripRecord strip{};
            strip.height = H;
            strip.width = W;
            strip.pixels = m.px.data();
            strip.filters = 9;
            std::memcpy(strip.pattern, kDefaultPattern, 36);
            strip.firstRow = first[i];
            strip.endRow = end[i];
            strip.tables = tables.get();
            strip.rawCopy = raw.data();
            strip.cancel = &cancel;
            InterpolateCfa6x6Strip(strip);
            EXPECT_EQ(strip.failed, 0);
        }
        EXPECT_TRUE(m == dispatched) << (reversed ? "reversed" : "in order");
    }
    // Inside the strips every colour channel was rewritten, the raw one included; alpha never.
    int changed = 0;
    for (int r = 16; r < H - 16; ++r)
        for (int x = 16; x < W - 16; ++x) {
            EXPECT_EQ(dispatched.at(r, x, 3), input.at(r, x, 3));
            changed += dispatched.at(r, x, PatternColour(kDefaultPattern, r, x)) !=
                       input.at(r, x, PatternColour(kDefaultPattern, r, x));
        }
    EXPECT_GT(changed, 0);
}

TEST(DemosaicDispatch, FlatImagesStayFlat)
{
    struct Case {
        uint32_t word;
        int W, H;
    };
    const Case cases[] = {{9, 80, 120}, {kRGGB, 80, 120}, {kRGGB, 300, 290}};
    for (const Case& c : cases) {
        Mosaic m(c.W, c.H);
        for (int r = 0; r < c.H; ++r)
            for (int x = 0; x < c.W; ++x)
                for (int k = 0; k < 3; ++k)
                    m.at(r, x, k) = 20000;
        ASSERT_EQ(DemosaicDispatch(RecordOf(m, c.word), nullptr, nullptr), 1);
        for (int r = 0; r < c.H; ++r)
            for (int x = 0; x < c.W; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(m.at(r, x, k), 20000) << c.word << ": " << r << "," << x << " ch " << k;
    }
}

TEST(DemosaicDispatch, NarrowImagesGetOnlyTheFrame)
{
    // LMMSE tiles need more than 28 columns, 6 x 6 tiles more than 32.
    struct Case {
        uint32_t word;
        int W;
        bool tiles;
    };
    const Case cases[] = {{kRGGB, 28, false}, {kRGGB, 40, true}, {9, 32, false}, {9, 40, true}};
    for (const Case& c : cases) {
        const Mosaic input = Mosaic6x6(c.W, 80, 3, 5000);
        Mosaic bordered = input;
        BorderInterpolate(RecordOf(bordered, c.word));
        Mosaic m = input;
        ASSERT_EQ(DemosaicDispatch(RecordOf(m, c.word), nullptr, nullptr), 1);
        EXPECT_EQ(m == bordered, !c.tiles) << c.word << " width " << c.W;
    }
}

TEST(DemosaicDispatch, LmmseWritesOnlyTheMissingChannels)
{
    const Mosaic input = Mosaic6x6(60, 300, 8, 4000);
    Mosaic m = input;
    ASSERT_EQ(DemosaicDispatch(RecordOf(m, kRGGB), nullptr, nullptr), 1);
    int changed = 0;
    for (int r = 0; r < 300; ++r)
        for (int x = 0; x < 60; ++x) {
            const int own = PackedColour(kRGGB, r, x);
            ASSERT_EQ(m.at(r, x, own), input.at(r, x, own));
            ASSERT_EQ(m.at(r, x, 3), input.at(r, x, 3));
            changed += m.at(r, x, (own + 1) % 3) != input.at(r, x, (own + 1) % 3);
        }
    EXPECT_GT(changed, 60 * 250);
    // One thread or sixteen: the same result.
    StarterReset reset;
    SetDemosaicThreadStarterForTesting(&RefuseToStart);
    Mosaic inline_ = input;
    ASSERT_EQ(DemosaicDispatch(RecordOf(inline_, kRGGB), nullptr, nullptr), 1);
    EXPECT_TRUE(inline_ == m);
}

TEST(DemosaicDispatch, CancelThroughTheLastStripEndsAfterEveryThread)
{
    struct Log {
        std::vector<std::pair<int, int>> calls;
        static int32_t __cdecl Stop(void* context, int32_t position, int32_t range)
        {
            static_cast<Log*>(context)->calls.push_back({position, range});
            return 0;
        }
    } log;
    StarterReset reset;
    g_threads.clear();
    SetDemosaicThreadStarterForTesting(&RecordingStarter);
    Mosaic m = Mosaic6x6(60, 400, 2, 4000);
    EXPECT_EQ(DemosaicDispatch(RecordOf(m, 9), &Log::Stop, &log), 0);
    ASSERT_EQ(log.calls.size(), 1u);
    int first[16], end[16];
    DemosaicStripRows(400, first, end);
    EXPECT_EQ(log.calls[0].first, first[15]);
    EXPECT_EQ(log.calls[0].second, end[15] - 2);
    ASSERT_EQ(g_threads.size(), 15u);
    for (HANDLE thread : g_threads) {
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "a strip thread still runs";
        CloseHandle(thread);
    }
    g_threads.clear();
}

TEST(DemosaicDispatch, CancellingOneRunLeavesAnotherRunAlone)
{
    const Mosaic input = Mosaic6x6(60, 400, 5, 4000);
    Mosaic solo = input;
    ASSERT_EQ(DemosaicDispatch(RecordOf(solo, 9), nullptr, nullptr), 1);

    // The other run's callback waits until the first run has cancelled before it lets its own run go
    // on, so that the cancel happens while both runs are under way.
    // (The bound of a minute only ends a broken run.)
    static HANDLE cancelled;
    cancelled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(cancelled, nullptr);
    struct Callbacks {
        static int32_t __cdecl Cancel(void*, int32_t, int32_t)
        {
            SetEvent(cancelled);
            return 0;
        }
        static int32_t __cdecl Wait(void*, int32_t, int32_t)
        {
            WaitForSingleObject(cancelled, 60000);
            return 1;
        }
    };
    Mosaic a = input, b = input;
    int32_t resultA = -1, resultB = -1;
    std::thread other([&] { resultB = DemosaicDispatch(RecordOf(b, 9), &Callbacks::Wait, nullptr); });
    resultA = DemosaicDispatch(RecordOf(a, 9), &Callbacks::Cancel, nullptr);
    other.join();
    CloseHandle(cancelled);
    EXPECT_EQ(resultA, 0);
    EXPECT_EQ(resultB, 1);
    EXPECT_TRUE(b == solo);
}

// ---- the 6 x 6 road of the filter ----

class Demosaik6x6Test : public DemosaicTest {
protected:
    std::unique_ptr<CDemosaikParams> Params(int height)
    {
        auto p = std::make_unique<CDemosaikParams>();
        p->m_nFilters = 9;
        p->m_nFirstRow = 0;
        p->m_nLastRow = height;
        p->m_bAutoConvertFormat = 0;
        p->m_adMultipliers[0] = 2.0;
        p->m_adMultipliers[2] = 1.25;
        return p;
    }
};

TEST_F(Demosaik6x6Test, ChunkedAndContiguousImagesAgree)
{
    const Mosaic input = Mosaic6x6(70, 90, 12, 20000);
    std::vector<Mosaic> results;
    for (bool balance : {true, false}) {
        results.clear();
        for (bool chunked : {false, true}) {
            CDIBPtr image = ToDIB(input, chunked);
            auto params = Params(90);
            params->m_bBalanceChannels = balance ? 1 : 0;
            CDemosaik filter;
            CDIBPtr result = filter.RunBasic(image, params.get());
            ASSERT_EQ(result.GetSafe(), image.GetSafe());
            results.push_back(ReadFrom(image));
        }
        EXPECT_TRUE(results[0] == results[1]) << "balance " << balance;
    }
    // Without balance alpha is never written.
    for (int r = 0; r < 90; ++r)
        EXPECT_EQ(results[1].at(r, 40, 3), input.at(r, 40, 3));
}

TEST_F(Demosaik6x6Test, BalanceScalesAroundTheDispatch)
{
    // Balance, dispatch on the balanced samples (alpha cleared), inverse balance: computed here
    // from the dispatcher itself, which the tests above check.
    const Mosaic input = Mosaic6x6(50, 60, 4, 30000);
    Mosaic expected = input;
    const float gains[3] = {1.0f, 0.5f, 0.625f};  // 2, 1, 1.25 over 2
    for (int r = 0; r < 60; ++r)
        for (int x = 0; x < 50; ++x) {
            for (int c = 0; c < 3; ++c)
                expected.at(r, x, c) = static_cast<uint16_t>(std::lrint(expected.at(r, x, c) * gains[c]));
            expected.at(r, x, 3) = 0;
        }
    ASSERT_EQ(DemosaicDispatch(RecordOf(expected, 9), nullptr, nullptr), 1);
    for (int r = 0; r < 60; ++r)
        for (int x = 0; x < 50; ++x) {
            const uint16_t green = expected.at(r, x, 1);
            for (int c = 0; c < 3; ++c) {
                const long v = std::lrint(expected.at(r, x, c) * (1.0f / gains[c]));
                expected.at(r, x, c) = static_cast<uint16_t>(std::min(v, 65535L));
            }
            expected.at(r, x, 3) = green;
        }
    CDIBPtr image = ToDIB(input);
    auto params = Params(60);
    CDemosaik filter;
    ASSERT_FALSE(filter.RunBasic(image, params.get()).IsNull());
    EXPECT_TRUE(ReadFrom(image) == expected);
}

TEST_F(Demosaik6x6Test, DemosaicedMarkAndUnusablePatternsLeaveTheImageAlone)
{
    const Mosaic input = Mosaic6x6(50, 50, 9, 30000);
    {
        CDIBPtr image = Make(50, 50, 64, 0, nullptr, false, 0x20);
        WriteInto(image, input);
        auto params = Params(50);
        CDemosaik filter;
        EXPECT_EQ(filter.RunBasic(image, params.get()).GetSafe(), image.GetSafe());
        EXPECT_TRUE(ReadFrom(image) == input);
    }
    {
        CDIBPtr image = ToDIB(input);
        auto params = Params(50);
        std::memset(params->m_aXTransPattern, 0, sizeof params->m_aXTransPattern);
        CDemosaik filter;
        EXPECT_TRUE(filter.RunBasic(image, params.get()).IsNull());
        EXPECT_TRUE(ReadFrom(image) == input) << "not even balanced";
    }
}

TEST_F(Demosaik6x6Test, BalanceReportsStayInTheRange)
{
    struct Log {
        std::vector<int> percents;
        static int32_t __cdecl Record(void* context, int32_t done, int32_t total)
        {
            EXPECT_EQ(total, 100);
            static_cast<Log*>(context)->percents.push_back(done);
            return 1;
        }
    } log;
    // 32 columns: no tiles, so only the two balance passes report.
    CDIBPtr image = ToDIB(Mosaic6x6(32, 40, 1, 9000));
    auto params = Params(40);
    params->m_pfnProgress = &Log::Record;
    params->m_pProgressContext = &log;
    params->m_dProgressStart = 0.2;
    params->m_dProgressEnd = 0.4;
    CDemosaik filter;
    filter.m_nMaxThreads = 1;
    ASSERT_FALSE(filter.RunBasic(image, params.get()).IsNull());
    // Each pass on one thread: before its first row, after each of its 40 rows, after the last.
    ASSERT_EQ(log.percents.size(), 84u);
    for (int p : log.percents) {
        EXPECT_GE(p, 20);
        EXPECT_LE(p, 40);
    }
    EXPECT_EQ(log.percents[40], 40);
    EXPECT_EQ(log.percents[41], 40);
    EXPECT_EQ(log.percents.back(), 40);
}

TEST(DemosaicDispatch, SmoothScenesComeBackClose)
{
    // A smooth colour scene sampled through the filter pattern: away from the frame each
    // interpolation must find the colours it never saw within a small error.
    struct Case {
        uint32_t word;
        double meanLimit;
    };
    const Case cases[] = {{kRGGB, 40.0}, {9, 40.0}};
    const int W = 120, H = 120;
    auto scene = [](int r, int x, int c) {
        const double t = c == 0 ? 20000 + 90.0 * x + 30.0 * r : (c == 1 ? 30000 - 40.0 * x + 70.0 * r
                                                                           : 15000 + 20.0 * x + 20.0 * r);
        return static_cast<uint16_t>(t + 800.0 * std::sin(x / 9.0 + c) * std::cos(r / 11.0));
    };
    for (const Case& c : cases) {
        Mosaic m(W, H);
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x) {
                const int own = c.word == 9 ? PatternColour(kDefaultPattern, r, x) : PackedColour(c.word, r, x);
                m.at(r, x, own) = scene(r, x, own);
            }
        ASSERT_EQ(DemosaicDispatch(RecordOf(m, c.word), nullptr, nullptr), 1);
        double sum = 0.0;
        long count = 0, worst = 0;
        for (int r = 20; r < H - 20; ++r)
            for (int x = 20; x < W - 20; ++x)
                for (int k = 0; k < 3; ++k) {
                    const long e = std::labs(static_cast<long>(m.at(r, x, k)) - scene(r, x, k));
                    sum += static_cast<double>(e);
                    worst = std::max(worst, e);
                    ++count;
                }
        EXPECT_LT(sum / static_cast<double>(count), c.meanLimit) << c.word;
        EXPECT_LT(worst, 1500) << c.word;
    }
}
