// The filter base classes and the strip runner: base behaviour, format conversion and alpha
// restoring around a filter, the strips of both splitting modes, cancellation, and a filter whose
// number has no filter to rebuild it from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/colour/ChannelMap.h"
#include "imaging/filters/colour/HSL.h"
#include "imaging/filters/framework/ImageFilter.h"

namespace {

constexpr int32_t kSplittingNumber = 70;  // rebuilt through the test seam
constexpr int32_t kOrphanNumber = 3;      // no filter has it

class CopyParams : public CFilterParams {
public:
    CFilterParams* Clone() const override { return new CopyParams(*this); }
    // Worker strips of a run with this set wait for g_release before they ask their run flag.
    int32_t m_bWaitForRelease = 0;
};

// Worker strips that wait for the release: how many are waiting, and the events that say that two
// are and that they may go on (manual reset; made once for the program, reset by the test).
std::atomic<int> g_waiting{0};
HANDLE g_twoWaiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);

// Asks a worker strip's run flag until it says stop: the runner offers the flag only to be asked,
// so this polls it, for a minute at most (the bound only ends a broken run). True once it said stop.
bool WaitForTheFlagToStop(CFilterParams* params, int32_t height)
{
    const ULONGLONG started = GetTickCount64();
    while (params->m_pfnProgress(params->m_pProgressContext, 0, height) != 0) {
        if (GetTickCount64() - started > 60000)
            return false;
        Sleep(1);
    }
    return true;
}

// What the strips of one run looked like.
struct StripLog {
    std::mutex mutex;
    std::vector<std::pair<int32_t, int32_t>> strips;  // (value of the strip's first row, rows)
    std::vector<std::pair<int32_t, int32_t>> rows;    // (first, last) of shared-output strips
    std::atomic<int> stoppedByFlag{0};
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        strips.clear();
        rows.clear();
        stoppedByFlag = 0;
    }
};
StripLog g_log;

struct Behaviour {
    int32_t overlap = 0;
    int32_t shared = 0;
    int32_t split = 1;
    bool slowWorkers = false;
    bool failOnGrey = false;  // RunBasic of an 8-bit grey source fails
    bool throwInRun = false;
} g_behaviour;

// Row value of a test bitmap: every byte of stored row r holds r.
int32_t RowValue(const uint8_t* row)
{
    return row[0];
}

// Copies its source (or writes the target rows of its strip); each run notes its strip.
class CopyFilter : public CImageFilter {
public:
    explicit CopyFilter(int32_t number = kSplittingNumber) : m_number(number) {}
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override
    {
        if (g_behaviour.throwInRun)
            throw std::runtime_error("filter failed");
        if (g_behaviour.failOnGrey && source->GetFormat() == kPixelFormatGray8)
            return CDIBPtr();
        m_pInputDIB = source;
        auto from = source->Lock(source);
        const int32_t height = from->height;
        if (params->m_pTargetDIB) {
            auto to = params->m_pTargetDIB->Lock(params->m_pTargetDIB);
            for (int32_t r = params->m_nFirstRow; r < params->m_nLastRow; ++r)
                std::memcpy(to->GetFunctor_GetRowPointer()(r), from->GetFunctor_GetRowPointer()(r), from->stride);
            std::lock_guard<std::mutex> lock(g_log.mutex);
            g_log.rows.emplace_back(params->m_nFirstRow, params->m_nLastRow);
            ReleaseInput();
            return params->m_pTargetDIB;
        }
        const bool worker = params->m_pfnProgress == &IsStripRunActive;
        if (worker && static_cast<CopyParams*>(params)->m_bWaitForRelease) {
            if (++g_waiting == 2)
                SetEvent(g_twoWaiting);
            WaitForSingleObject(g_release, 60000);
            if (params->m_pfnProgress(params->m_pProgressContext, 0, height) == 0) {
                ++g_log.stoppedByFlag;
                ReleaseInput();
                return CDIBPtr();
            }
        } else if (g_behaviour.slowWorkers && worker) {
            // A worker strip that goes on until the run's flag says stop.
            if (WaitForTheFlagToStop(params, height)) {
                ++g_log.stoppedByFlag;
                ReleaseInput();
                return CDIBPtr();
            }
        }
        if (params->m_pfnProgress != nullptr && params->m_pfnProgress != &IsStripRunActive &&
            params->m_pfnProgress(params->m_pProgressContext, 1, height) == 0) {
            ReleaseInput();
            return CDIBPtr();
        }
        CDIBPtr out;
        GetDIBFactory()->CopyDIB(out, source);
        {
            std::lock_guard<std::mutex> lock(g_log.mutex);
            g_log.strips.emplace_back(RowValue(from->GetFunctor_GetRowPointer()(0)), height);
        }
        ReleaseInput();
        return out;
    }
    int32_t GetFilterId() override { return m_number; }
    int32_t CanSplitIntoStrips(CFilterParams*) override { return g_behaviour.split; }
    int32_t WritesIntoSharedOutput() override { return g_behaviour.shared; }
    int32_t GetStripOverlap(int32_t, CFilterParams*) override { return g_behaviour.overlap; }

private:
    int32_t m_number;
};

CImageFilter* MakeForJob(int32_t number)
{
    return number == kSplittingNumber ? new CopyFilter() : nullptr;
}

class StripRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitDIBFactory();
        SetFilterJobFactoryForTesting(&MakeForJob);
        g_behaviour = Behaviour();
        g_log.Reset();
    }
    void TearDown() override
    {
        SetFilterJobFactoryForTesting(nullptr);
        FreeDIBFactory();
    }

    // 24-bit, every byte of stored row r equal to r.
    static CDIBPtr Rows(int32_t height, uint16_t bits = 24, int32_t width = 5)
    {
        CDIBPtr dib;
        GetDIBFactory()->GetDIB(dib, static_cast<uint32_t>(width), static_cast<uint32_t>(height), bits);
        auto access = dib->Lock(dib);
        for (int32_t r = 0; r < height; ++r)
            std::memset(access->GetFunctor_GetRowPointer()(r), r & 0xFF, access->stride);
        return dib;
    }
    static bool SameRows(const CDIBPtr& a, const CDIBPtr& b)
    {
        auto x = a->Lock(a);
        auto y = b->Lock(b);
        if (x->height != y->height || x->width != y->width || x->bitCount != y->bitCount)
            return false;
        const size_t used = (static_cast<size_t>(x->width) * x->bitCount + 7) / 8;
        for (int32_t r = 0; r < x->height; ++r) {
            if (std::memcmp(x->GetFunctor_GetRowPointer()(r), y->GetFunctor_GetRowPointer()(r), used) != 0)
                return false;
        }
        return true;
    }
    std::vector<std::pair<int32_t, int32_t>> SortedStrips()
    {
        std::vector<std::pair<int32_t, int32_t>> strips = g_log.strips;
        std::sort(strips.begin(), strips.end());
        return strips;
    }
};

TEST_F(StripRunnerTest, SeparateStripsOverlapAndAreStitchedBack)
{
    if (GetProcessorCount() < 4)
        GTEST_SKIP() << "needs 4 processors";
    g_behaviour.overlap = 3;
    CopyFilter filter;
    filter.m_nMaxThreads = 4;
    CDIBPtr source = Rows(100);
    source->AddCreateFlags(0x40);
    CopyParams params;
    CDIBPtr result = filter.RunInStrips(source, &params);
    ASSERT_FALSE(result.IsNull());
    // Rows 0-27, 22-52, 47-77 on workers and 72-99 on the caller's thread.
    EXPECT_EQ(SortedStrips(), (std::vector<std::pair<int32_t, int32_t>>{{0, 28}, {22, 31}, {47, 31}, {72, 28}}));
    EXPECT_TRUE(SameRows(result, source));
    EXPECT_EQ(result->GetCreateFlags() & 0x40, 0x40u);
}

TEST_F(StripRunnerTest, SharedOutputStripsWriteTheirOwnRows)
{
    if (GetProcessorCount() < 8)
        GTEST_SKIP() << "needs 8 processors";
    g_behaviour.shared = 1;
    CopyFilter filter;
    filter.m_nMaxThreads = 8;
    CDIBPtr source = Rows(100);
    CopyParams params;
    CDIBPtr result = filter.RunInStrips(source, &params);
    ASSERT_FALSE(result.IsNull());
    std::vector<std::pair<int32_t, int32_t>> rows = g_log.rows;
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::pair<int32_t, int32_t>>{
                        {0, 13}, {13, 26}, {26, 39}, {39, 52}, {52, 65}, {65, 78}, {78, 91}, {87, 100}}));
    EXPECT_TRUE(SameRows(result, source));
    EXPECT_FALSE(result == source);
}

TEST_F(StripRunnerTest, WhenTheImageRunsInOnePiece)
{
    struct Case {
        const char* name;
        int32_t height, overlap, maxThreads, allowThreads, split;
        size_t strips;
    };
    const Case cases[] = {
        {"shorter than 20 rows", 19, 0, 4, 1, 1, 1},
        {"overlap above 40 percent", 20, 9, 2, 1, 1, 1},
        {"overlap of 40 percent", 20, 8, 2, 1, 1, 2},
        // With four strips an overlap of 8 would reach outside a 20-row image.
        {"views would leave the image", 20, 8, 4, 1, 1, 1},
        {"one thread", 100, 0, 1, 1, 1, 1},
        {"threads not allowed", 100, 0, 4, 0, 1, 1},
        {"filter does not split", 100, 0, 4, 1, 0, 1},
    };
    for (const Case& c : cases) {
        if (GetProcessorCount() < c.maxThreads)
            continue;
        g_log.Reset();
        g_behaviour.overlap = c.overlap;
        g_behaviour.split = c.split;
        CopyFilter filter;
        filter.m_nMaxThreads = c.maxThreads;
        CDIBPtr source = Rows(c.height);
        CopyParams params;
        params.m_bAllowThreads = c.allowThreads;
        CDIBPtr result = filter.RunInStrips(source, &params);
        ASSERT_FALSE(result.IsNull()) << c.name;
        EXPECT_EQ(g_log.strips.size(), c.strips) << c.name;
        EXPECT_TRUE(SameRows(result, source)) << c.name;
    }
}

TEST_F(StripRunnerTest, FilterWithoutAFilterForItsNumberFailsWhenSplit)
{
    if (GetProcessorCount() < 2)
        GTEST_SKIP() << "needs 2 processors";
    CopyFilter filter(kOrphanNumber);
    filter.m_nMaxThreads = 2;
    CDIBPtr source = Rows(50);
    CopyParams params;
    EXPECT_TRUE(filter.RunInStrips(source, &params).IsNull());
    params.m_bAllowThreads = 0;
    EXPECT_FALSE(filter.RunInStrips(source, &params).IsNull());
}

int32_t Refuse(void*, int32_t, int32_t)
{
    return 0;
}

TEST_F(StripRunnerTest, CancelByTheCallerStopsEveryWorker)
{
    if (GetProcessorCount() < 3)
        GTEST_SKIP() << "needs 3 processors";
    g_behaviour.slowWorkers = true;
    CopyFilter filter;
    filter.m_nMaxThreads = 3;
    CDIBPtr source = Rows(60);
    CopyParams params;
    params.m_pfnProgress = &Refuse;
    EXPECT_TRUE(filter.RunInStrips(source, &params).IsNull());
    EXPECT_EQ(g_log.stoppedByFlag.load(), 2);
}

TEST_F(StripRunnerTest, CancellingOneRunLeavesAConcurrentRunWhole)
{
    if (GetProcessorCount() < 3)
        GTEST_SKIP() << "needs 3 processors";
    g_waiting = 0;
    ResetEvent(g_twoWaiting);
    ResetEvent(g_release);
    // Run B's workers wait until run A has been cancelled and has returned; then they ask their
    // own run's flag, which A's cancel must not have touched.
    CDIBPtr sourceB = Rows(90);
    CDIBPtr resultB;
    std::thread runB([&] {
        CopyFilter filter;
        filter.m_nMaxThreads = 3;
        CopyParams params;
        params.m_bWaitForRelease = 1;
        resultB = filter.RunInStrips(sourceB, &params);
    });
    if (WaitForSingleObject(g_twoWaiting, 60000) != WAIT_OBJECT_0) {
        SetEvent(g_release);
        runB.join();
        FAIL() << "run B's workers never started";
    }
    ASSERT_EQ(g_waiting.load(), 2);

    g_behaviour.slowWorkers = true;
    CopyFilter filterA;
    filterA.m_nMaxThreads = 3;
    CDIBPtr sourceA = Rows(60);
    CopyParams paramsA;
    paramsA.m_pfnProgress = &Refuse;
    EXPECT_TRUE(filterA.RunInStrips(sourceA, &paramsA).IsNull());
    EXPECT_EQ(g_log.stoppedByFlag.load(), 2) << "both of A's workers stop";

    SetEvent(g_release);
    runB.join();
    ASSERT_FALSE(resultB.IsNull());
    EXPECT_TRUE(SameRows(resultB, sourceB));
    EXPECT_EQ(g_log.stoppedByFlag.load(), 2) << "none of B's workers stops";
}

TEST_F(StripRunnerTest, FailedAlphaPassGivesNoResult)
{
    // The filter takes 24-bit and 8-bit grey: the colour runs at 24 bits, the alpha pass on the
    // extracted 8-bit alpha, which this filter refuses.
    for (bool fail : {false, true}) {
        for (int32_t mode : {0, 2}) {
            g_behaviour.failOnGrey = fail;
            CopyFilter filter;
            filter.m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatGray8};
            filter.m_nAlphaMode = mode;
            CDIBPtr source = Rows(30, 32);
            CopyParams params;
            CDIBPtr result = filter.RunInStrips(source, &params);
            EXPECT_EQ(result.IsNull(), fail && mode == 2) << "fail " << fail << " mode " << mode;
        }
    }
}

TEST_F(StripRunnerTest, WorkerJobsThatCannotRun)
{
    // Every number in range gets a filter here (the module's own class where it has one), so a
    // job that still has no result was refused before a filter was built, or its filter failed.
    SetFilterJobFactoryForTesting([](int32_t) -> CImageFilter* { return new CopyFilter(); });
    enum Record { kNone, kCopy, kHSL, kChannelMap };
    struct Case {
        const char* name;
        int32_t number;
        bool source;
        Record params;
        bool throws, result;
    };
    const Case cases[] = {
        {"number 0", 0, true, kCopy, false, false},
        {"number 77", 77, true, kCopy, false, false},
        {"no record", 5, true, kNone, false, false},
        {"no source", 5, false, kCopy, false, false},
        {"filter throws", 5, true, kCopy, true, false},
        {"numbers 1 and 76 run", 1, true, kHSL, false, true},
        {"numbers 1 and 76 run", 76, true, kChannelMap, false, true},
    };
    for (const Case& c : cases) {
        g_behaviour.throwInRun = c.throws;
        StripJob job;
        if (c.source)
            job.source = Rows(4);
        if (c.params == kCopy)
            job.params.reset(new CopyParams());
        else if (c.params == kHSL)
            job.params.reset(new CHSLParams());
        else if (c.params == kChannelMap) {
            auto map = std::make_unique<CChannelMapParams>();
            map->m_nChannel = 1;
            job.params = std::move(map);
        }
        job.filterNumber = c.number;
        EXPECT_EQ(RunFilterJob(&job), 0u) << c.name;
        EXPECT_EQ(!job.result.IsNull(), c.result) << c.name;
    }
    g_behaviour.throwInRun = false;
    SetFilterJobFactoryForTesting(&MakeForJob);
    StripJob orphan;
    orphan.source = Rows(4);
    orphan.params.reset(new CopyParams());
    orphan.filterNumber = kOrphanNumber;
    RunFilterJob(&orphan);
    EXPECT_TRUE(orphan.result.IsNull());
}

TEST_F(StripRunnerTest, AlphaIsRestoredAroundAFilterOfTwentyFourBits)
{
    // The filter accepts format 40 only: the run converts 296 to 40 and back in one strip and
    // puts the alpha back by the filter's alpha mode.
    for (int32_t mode : {0, 2, 3}) {
        g_log.Reset();
        CopyFilter filter;
        filter.m_nAlphaMode = mode;
        filter.m_nMaxThreads = 4;
        CDIBPtr source = Rows(40, 32);
        {
            auto access = source->Lock(source);
            for (int32_t r = 0; r < 40; ++r)
                for (int32_t x = 0; x < 5; ++x)
                    access->GetFunctor_GetRowPointer()(r)[4 * x + 3] = static_cast<uint8_t>(r * 5 + x);
        }
        CopyParams params;
        CDIBPtr result = filter.RunInStrips(source, &params);
        ASSERT_FALSE(result.IsNull()) << mode;
        EXPECT_EQ(result->GetFormat(), kPixelFormatBGRA32);
        EXPECT_EQ(g_log.strips.size(), mode == 2 ? 2u : 1u) << "the alpha pass runs the filter once more";
        auto access = result->Lock(result);
        for (int32_t r = 0; r < 40; ++r) {
            const uint8_t* row = access->GetFunctor_GetRowPointer()(r);
            for (int32_t x = 0; x < 5; ++x) {
                EXPECT_EQ(row[4 * x], r & 0xFF);
                EXPECT_EQ(row[4 * x + 3], mode == 3 ? 255 : r * 5 + x) << mode << " " << r << "," << x;
            }
        }
    }
}

TEST_F(StripRunnerTest, AlphaPassOfADeepDestinationIsMergedAsSixteenBitGrey)
{
    CopyFilter filter;
    CDIBPtr source;
    GetDIBFactory()->GetDIB(source, 3, 2, 64);
    CDIBPtr destination;
    GetDIBFactory()->GetDIB(destination, 3, 2, 64);
    {
        auto access = source->Lock(source);
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t x = 0; x < 3; ++x)
                reinterpret_cast<uint16_t*>(access->GetFunctor_GetRowPointer()(r))[4 * x + 3] =
                    static_cast<uint16_t>(257 * (40 * r + 10 * x + 5));
    }
    CopyParams params;
    ASSERT_EQ(filter.RunOnAlphaChannel(source, destination, &params), 1);
    auto access = destination->Lock(destination);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(reinterpret_cast<uint16_t*>(access->GetFunctor_GetRowPointer()(r))[4 * x + 3],
                      257 * (40 * r + 10 * x + 5));
}

TEST_F(StripRunnerTest, BaseConversionAndThreadCount)
{
    CopyFilter filter;
    CDIBPtr accepted = Rows(4);
    CopyParams params;
    EXPECT_TRUE(filter.ConvertToSupportedFormat(accepted, &params) == accepted);
    CDIBPtr deep = Rows(4, 64);
    CDIBPtr converted = filter.ConvertToSupportedFormat(deep, &params);
    ASSERT_FALSE(converted.IsNull());
    EXPECT_EQ(converted->GetFormat(), kPixelFormatBGR24);
    filter.m_vSupportedFormats.clear();
    EXPECT_TRUE(filter.ConvertToSupportedFormat(accepted, &params).IsNull());
    EXPECT_TRUE(filter.RunInStrips(deep, &params).IsNull());

    const int32_t processors = GetProcessorCount();
    filter.m_nMaxThreads = -1;
    EXPECT_EQ(filter.GetThreadCount(), processors);
    filter.m_nMaxThreads = 2;
    EXPECT_EQ(filter.GetThreadCount(), std::min(processors, 2));
    filter.m_nMaxThreads = processors + 8;
    EXPECT_EQ(filter.GetThreadCount(), processors);
    EXPECT_EQ(filter.GetNameStringId(), 8134u);
    EXPECT_EQ(filter.SupportsAlpha(&params), 0);
}

TEST_F(StripRunnerTest, ParameterRecordsShareTargetsAndCompareByIdentity)
{
    CopyParams a;
    CDIBPtr target = Rows(2);
    a.m_pTargetDIB = target;
    EXPECT_EQ(target.GetRefCount(), 2);
    CopyParams b(a);
    EXPECT_EQ(target.GetRefCount(), 3);
    b = b;
    b = a;
    EXPECT_EQ(target.GetRefCount(), 3);
    EXPECT_TRUE(a.IsEqual(b));
    CopyParams c(a);
    c.m_pTargetDIB = Rows(2);  // same content, another bitmap
    EXPECT_FALSE(a.IsEqual(c));
    a.m_dProgressStart = std::numeric_limits<double>::quiet_NaN();
    b.m_dProgressStart = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(a.IsEqual(b));
    b.m_fScale = 0.5f;
    EXPECT_FALSE(a.IsEqual(b));
    a.Reset();
    EXPECT_TRUE(a.m_pTargetDIB.IsNull());
    EXPECT_EQ(target.GetRefCount(), 2);
    EXPECT_EQ(a.m_dProgressEnd, 1.0);
    EXPECT_EQ(a.m_fScale, 1.0f);
    std::unique_ptr<CFilterParams> clone(b.Clone());
    EXPECT_EQ(typeid(*clone), typeid(CopyParams));
    EXPECT_TRUE(clone->IsEqual(b));
}

}  // namespace
