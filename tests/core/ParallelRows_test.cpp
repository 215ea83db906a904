// The row runner: every row once on every road, failures of rows and of working memory ending in the
// run's result (never outside the parallel region), and the progress contract (asked on the calling
// thread before the first row, after its rows and after the last; any 0 answer cancels).
#include "platform/ParallelRows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

enum class Road { Serial, Static, Dynamic, InsideRegion };

const char* Name(Road road)
{
    switch (road) {
    case Road::Serial: return "serial";
    case Road::Static: return "static";
    case Road::Dynamic: return "dynamic";
    case Road::InsideRegion: return "inside a region";
    }
    return "?";
}

constexpr Road kRoads[] = {Road::Serial, Road::Static, Road::Dynamic, Road::InsideRegion};

RowsOptions OptionsFor(Road road)
{
    RowsOptions options;
    options.threads = 4;
    options.chunk = road == Road::Dynamic ? 3 : 0;
    options.serial = road == Road::Serial;
    return options;
}

// run() as the road asks: inside a one-thread parallel region for InsideRegion.
template <class Run>
RowsEnd OnRoad(Road road, Run run)
{
    if (road != Road::InsideRegion)
        return run();
    RowsEnd end = RowsEnd::Failed;
#pragma omp parallel num_threads(2)
    {
        if (omp_get_thread_num() == 0)
            end = run();
    }
    return end;
}

struct Visit {
    int32_t row;
    int32_t thread;
    DWORD osThread;
    int level;
};

TEST(ParallelRows, EveryRowRunsOnceOnEveryRoad)
{
    for (const Road road : kRoads) {
        std::mutex lock;
        std::vector<Visit> visits;
        const RowsOptions options = OptionsFor(road);
        const DWORD caller = GetCurrentThreadId();
        const int outerLevel = road == Road::InsideRegion ? 1 : 0;
        const RowsEnd end = OnRoad(road, [&] {
            return ParallelRows(5, 105, options, [&](int32_t row, int32_t thread) {
                std::lock_guard<std::mutex> guard(lock);
                visits.push_back(Visit{row, thread, GetCurrentThreadId(), omp_get_level()});
            });
        });
        ASSERT_EQ(end, RowsEnd::Done) << Name(road);
        std::vector<int32_t> rows;
        for (const Visit& v : visits) {
            rows.push_back(v.row);
            EXPECT_EQ(v.thread == 0, v.osThread == caller) << Name(road) << " row " << v.row;
            EXPECT_LT(v.thread, road == Road::Serial || road == Road::InsideRegion ? 1 : 4) << Name(road);
        }
        std::sort(rows.begin(), rows.end());
        ASSERT_EQ(rows.size(), 100u) << Name(road);
        for (int32_t i = 0; i < 100; ++i)
            EXPECT_EQ(rows[static_cast<size_t>(i)], 5 + i) << Name(road);
        if (road == Road::Serial || road == Road::InsideRegion) {
            // In order on the calling thread, no team of its own.
            for (size_t i = 0; i < visits.size(); ++i) {
                EXPECT_EQ(visits[i].row, 5 + static_cast<int32_t>(i)) << Name(road);
                EXPECT_EQ(visits[i].osThread, caller) << Name(road);
                EXPECT_EQ(visits[i].level, outerLevel) << Name(road);
            }
        }
        if (road == Road::Static) {
            // One contiguous block per thread, the calling thread's first.
            std::vector<int32_t> low(4, 1000), high(4, -1);
            for (const Visit& v : visits) {
                low[static_cast<size_t>(v.thread)] = std::min(low[static_cast<size_t>(v.thread)], v.row);
                high[static_cast<size_t>(v.thread)] = std::max(high[static_cast<size_t>(v.thread)], v.row);
            }
            EXPECT_EQ(low[0], 5);
            for (const Visit& v : visits) {
                for (size_t t = 0; t < 4; ++t) {
                    if (static_cast<int32_t>(t) != v.thread) {
                        EXPECT_FALSE(v.row >= low[t] && v.row <= high[t]) << "row " << v.row << " inside thread " << t;
                    }
                }
            }
        }
    }
}

// What a row throws or answers on the failing row, and the end it gives.
struct FailureCase {
    const char* what;
    int kind;  // 0 std::bad_alloc, 1 std::runtime_error, 2 an int, 3 a false answer
    RowsEnd end;
};

constexpr FailureCase kFailures[] = {
    {"bad_alloc", 0, RowsEnd::NoMemory},
    {"runtime_error", 1, RowsEnd::Failed},
    {"an int", 2, RowsEnd::Failed},
    {"false", 3, RowsEnd::Failed},
};

TEST(ParallelRows, AFailingRowEndsTheRunWithItsFailureOnEveryRoad)
{
    for (const Road road : kRoads) {
        for (const FailureCase& failure : kFailures) {
            std::atomic<int32_t> ran{0};
            std::atomic<int32_t> after{0};
            const RowsEnd end = OnRoad(road, [&] {
                return ParallelRows(0, 400, OptionsFor(road), [&](int32_t row) -> bool {
                    ran.fetch_add(1);
                    if (row > 7)
                        after.fetch_add(1);
                    if (row == 7) {
                        switch (failure.kind) {
                        case 0: throw std::bad_alloc();
                        case 1: throw std::runtime_error("row");
                        case 2: throw 7;
                        default: return false;
                        }
                    }
                    return true;
                });
            });
            EXPECT_EQ(end, failure.end) << Name(road) << ", " << failure.what;
            EXPECT_GE(ran.load(), 1);
            if (road == Road::Serial || road == Road::InsideRegion) {
                // In order: nothing after the failing row begins.
                EXPECT_EQ(ran.load(), 8) << Name(road) << ", " << failure.what;
                EXPECT_EQ(after.load(), 0) << Name(road) << ", " << failure.what;
            }
        }
    }
}

// Every question a run asked, in order, with the rows the body had run when it was asked.
struct Question {
    RowsReport report;
    int32_t rowsRunBefore;
    DWORD osThread;
};

struct Recorder {
    std::vector<Question> questions;
    std::atomic<int32_t> rowsRun{0};
    // The answer to the question of this index (-1: always yes; -2: always no).
    int32_t stopAt = -1;

    bool operator()(const RowsReport& report)
    {
        questions.push_back(Question{report, rowsRun.load(), GetCurrentThreadId()});
        if (stopAt == -2)
            return false;
        return static_cast<int32_t>(questions.size()) - 1 != stopAt;
    }
};

TEST(ParallelRows, TheProgressIsAskedBeforeTheFirstRowAfterTheCallersRowsAndAfterTheLast)
{
    for (const Road road : kRoads) {
        for (const int32_t every : {1, 10}) {
            Recorder recorder;
            const auto ask = [&recorder](const RowsReport& r) { return recorder(r); };
            RowsOptions options = OptionsFor(road);
            options.progress = RowsProgress(ask, every);
            const DWORD caller = GetCurrentThreadId();
            const RowsEnd end = OnRoad(road, [&] {
                return ParallelRows(0, 25, options, [&](int32_t) { recorder.rowsRun.fetch_add(1); });
            });
            ASSERT_EQ(end, RowsEnd::Done) << Name(road);
            const auto& q = recorder.questions;
            ASSERT_GE(q.size(), 2u) << Name(road);
            EXPECT_EQ(q.front().report.moment, RowsReport::Moment::Start);
            EXPECT_EQ(q.front().report.done, 0);
            EXPECT_EQ(q.front().report.total, 25);
            EXPECT_EQ(q.front().rowsRunBefore, 0) << "asked before the first row: " << Name(road);
            // The last question is End and saw every row done.
            EXPECT_EQ(q.back().report.moment, RowsReport::Moment::End) << Name(road);
            EXPECT_EQ(q.back().report.done, 25) << Name(road);
            EXPECT_EQ(q.back().rowsRunBefore, 25) << Name(road);
            int32_t previousDone = 0;
            for (size_t i = 0; i < q.size(); ++i) {
                EXPECT_EQ(q[i].osThread, caller) << "asked on the calling thread only: " << Name(road);
                EXPECT_GE(q[i].report.done, previousDone);
                previousDone = q[i].report.done;
                if (q[i].report.moment == RowsReport::Moment::Row) {
                    EXPECT_EQ(q[i].report.row % every, 0) << Name(road);
                }
                if (i > 0 && i + 1 < q.size()) {
                    EXPECT_EQ(q[i].report.moment, RowsReport::Moment::Row) << Name(road);
                }
            }
            if (road == Road::Serial || road == Road::InsideRegion) {
                // In order on one thread: Start, each row of the step, End.
                std::vector<std::pair<int32_t, int32_t>> expected{{-1, 0}};
                for (int32_t row = 0; row < 25; ++row)
                    if (row % every == 0)
                        expected.emplace_back(row, row + 1);
                expected.emplace_back(-1, 25);
                ASSERT_EQ(q.size(), expected.size()) << Name(road) << " every " << every;
                for (size_t i = 0; i < q.size(); ++i) {
                    EXPECT_EQ(q[i].report.row, expected[i].first) << Name(road) << " question " << i;
                    EXPECT_EQ(q[i].report.done, expected[i].second) << Name(road) << " question " << i;
                }
            }
        }
    }
}

TEST(ParallelRows, AZeroAnswerAtAnyMomentCancelsTheRun)
{
    for (const Road road : kRoads) {
        // Stop at Start: no row runs.
        {
            Recorder recorder;
            recorder.stopAt = 0;
            const auto ask = [&recorder](const RowsReport& r) { return recorder(r); };
            RowsOptions options = OptionsFor(road);
            options.progress = RowsProgress(ask);
            const RowsEnd end = OnRoad(road, [&] {
                return ParallelRows(0, 50, options, [&](int32_t) { recorder.rowsRun.fetch_add(1); });
            });
            EXPECT_EQ(end, RowsEnd::Cancelled) << Name(road);
            EXPECT_EQ(recorder.rowsRun.load(), 0) << Name(road);
            EXPECT_EQ(recorder.questions.size(), 1u) << Name(road);
        }
        // Stop at the first question after Start (a Row one, or End when the calling thread ran
        // no row): rows not begun do not run.
        {
            Recorder recorder;
            recorder.stopAt = 1;
            const auto ask = [&recorder](const RowsReport& r) { return recorder(r); };
            RowsOptions options = OptionsFor(road);
            options.progress = RowsProgress(ask);
            const RowsEnd end = OnRoad(road, [&] {
                return ParallelRows(0, 2000, options, [&](int32_t) { recorder.rowsRun.fetch_add(1); });
            });
            EXPECT_EQ(end, RowsEnd::Cancelled) << Name(road);
            ASSERT_EQ(recorder.questions.size(), 2u) << Name(road);
            if (road == Road::Serial || road == Road::InsideRegion) {
                EXPECT_EQ(recorder.rowsRun.load(), 1) << Name(road);
            }
        }
        // Stop at the last question, which sees every row done: the run still counts as cancelled.
        {
            int32_t asked = 0;
            const auto ask = [&asked](const RowsReport& r) {
                ++asked;
                return r.done != r.total;
            };
            RowsOptions options = OptionsFor(road);
            options.progress = RowsProgress(ask, 1000);
            const RowsEnd end = OnRoad(road, [&] { return ParallelRows(0, 30, options, [](int32_t) {}); });
            EXPECT_EQ(end, RowsEnd::Cancelled) << Name(road);
            EXPECT_GE(asked, 2) << Name(road);
        }
    }
}

TEST(ParallelRows, AnAlwaysCancellingProgressIsAskedEvenWhenTheCallingThreadGetsNoRow)
{
    // Fewer rows than threads, handed out to whichever thread is free: the calling thread may run
    // none of them, and the question before the first row still cancels.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::atomic<int32_t> rows{0};
        int32_t asked = 0;
        const auto ask = [&asked](const RowsReport&) {
            ++asked;
            return false;
        };
        RowsOptions options;
        options.threads = 8;
        options.chunk = 1;
        options.progress = RowsProgress(ask);
        EXPECT_EQ(ParallelRows(0, 3, options, [&](int32_t) { rows.fetch_add(1); }), RowsEnd::Cancelled);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(rows.load(), 0);
    }
}

TEST(ParallelRows, AProgressThatThrowsEndsTheRun)
{
    for (const Road road : kRoads) {
        // Throws at the first question after Start (a Row one, or End when the calling thread ran no row).
        const auto ask = [](const RowsReport& r) -> bool {
            if (r.moment != RowsReport::Moment::Start)
                throw std::bad_alloc();
            return true;
        };
        RowsOptions options = OptionsFor(road);
        options.progress = RowsProgress(ask);
        const RowsEnd end = OnRoad(road, [&] { return ParallelRows(0, 100, options, [](int32_t) {}); });
        EXPECT_EQ(end, RowsEnd::NoMemory) << Name(road);
    }
}

TEST(ParallelRows, AnEmptyRangeAsksAtStartAndEndAndRunsNothing)
{
    int32_t asked = 0;
    const auto ask = [&asked](const RowsReport& r) {
        ++asked;
        EXPECT_EQ(r.total, 0);
        return true;
    };
    RowsOptions options;
    options.progress = RowsProgress(ask);
    bool ran = false;
    EXPECT_EQ(ParallelRows(10, 10, options, [&](int32_t) { ran = true; }), RowsEnd::Done);
    EXPECT_EQ(ParallelRows(10, 3, options, [&](int32_t) { ran = true; }), RowsEnd::Done);
    EXPECT_FALSE(ran);
    EXPECT_EQ(asked, 4);  // Start and End of each run
}

TEST(ParallelRows, EachThreadWorksOnItsOwnScratchMadeBeforeTheRun)
{
    for (const Road road : kRoads) {
        const RowsOptions options = OptionsFor(road);
        RowsEnd end = RowsEnd::Failed;
        std::mutex lock;
        bool shared = false;
        int32_t count = 0;
        std::vector<int32_t> rowsSeen;
        OnRoad(road, [&] {
            PerThreadScratch<std::vector<int32_t>> scratch;
            // Made on the calling thread before any row: each holds its owner's thread id, once set.
            EXPECT_TRUE(scratch.Make(options, [&] { return std::vector<int32_t>(2, -1); }));
            count = scratch.Count();
            end = ParallelRowsWith(0, 64, options, scratch, [&](int32_t row, std::vector<int32_t>& own) {
                const int32_t me = omp_get_thread_num();
                std::lock_guard<std::mutex> guard(lock);
                if (own[0] != -1 && own[0] != me)
                    shared = true;
                own[0] = me;
                rowsSeen.push_back(row);
            });
            return end;
        });
        EXPECT_EQ(end, RowsEnd::Done) << Name(road);
        EXPECT_FALSE(shared) << Name(road);
        EXPECT_EQ(count, road == Road::Serial || road == Road::InsideRegion ? 1 : 4) << Name(road);
        EXPECT_EQ(rowsSeen.size(), 64u) << Name(road);
    }
}

TEST(ParallelRows, AScratchThatCannotBeMadeKeepsNothingAndTheRunFails)
{
    RowsOptions options;
    options.threads = 4;
    PerThreadScratch<std::vector<uint8_t>> scratch;
    int32_t made = 0;
    EXPECT_FALSE(scratch.Make(options, [&made] {
        if (++made == 3)
            throw std::bad_alloc();
        return std::vector<uint8_t>(16);
    }));
    EXPECT_EQ(scratch.Count(), 0);
    bool ran = false;
    EXPECT_EQ(ParallelRowsWith(0, 10, options, scratch, [&](int32_t, std::vector<uint8_t>&) { ran = true; }),
              RowsEnd::Failed);
    EXPECT_FALSE(ran);
    // A working size the process cannot have fails the same way, before any row.
    EXPECT_FALSE(scratch.Make(options, [] { return std::vector<uint8_t>(size_t(1) << 62); }));
    EXPECT_EQ(scratch.Count(), 0);
}

// Pieces of many rows each: the calling thread's pieces report their rows as they go, every piece
// sees a cancel at its next row, and no other thread ever asks.
TEST(ParallelRows, LongPiecesReportTheirRowsAndSeeACancel)
{
    const DWORD caller = GetCurrentThreadId();
    std::vector<RowsReport> asked;
    bool elsewhere = false;
    int32_t stopAfter = -1;  // the Row question after which the answer is 0 (-1: never)
    const auto ask = [&](const RowsReport& r) {
        elsewhere = elsewhere || GetCurrentThreadId() != caller;
        asked.push_back(r);
        int32_t rows = 0;
        for (const RowsReport& q : asked)
            rows += q.moment == RowsReport::Moment::Row && q.total == 1000 ? 1 : 0;
        return stopAfter < 0 || rows < stopAfter;
    };
    RowsOptions options;
    options.threads = 4;
    options.progress = RowsProgress(ask, 10);
    std::atomic<int32_t> rowsRun{0};
    const auto piece = [&](int32_t p, int32_t, RowsControl& control) {
        for (int32_t y = p * 250; y < (p + 1) * 250; ++y) {
            if (control.Stopped())
                return;
            rowsRun.fetch_add(1);
            control.RowDone(y, y + 1, 1000);
        }
    };
    EXPECT_EQ(ParallelRows(0, 4, options, piece), RowsEnd::Done);
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(rowsRun.load(), 1000);
    // The calling thread ran at least one piece of 250 rows: 25 of its rows were asked about.
    int32_t rowQuestions = 0;
    for (const RowsReport& r : asked) {
        if (r.moment == RowsReport::Moment::Row && r.total == 1000) {
            ++rowQuestions;
            EXPECT_EQ(r.row % 10, 0);
        }
    }
    EXPECT_GE(rowQuestions, 25);
    // A 0 after the calling thread's second row question: every piece ends at its next row.
    asked.clear();
    rowsRun = 0;
    stopAfter = 2;
    EXPECT_EQ(ParallelRows(0, 4, options, piece), RowsEnd::Cancelled);
    EXPECT_LT(rowsRun.load(), 1000);
}

// A team for work whose threads wait for one another: exactly the threads asked for, or nothing
// (inside a parallel region); a thread's exception ends the team's result.
TEST(ParallelRows, ATeamRunsOncePerThreadOrNotAtAll)
{
    std::atomic<int32_t> arrived{0};
    std::vector<int32_t> seen(4, 0);
    RowsEnd end = RowsEnd::Failed;
    ASSERT_TRUE(ParallelTeam(4, end, [&](int32_t thread) {
        ++seen[static_cast<size_t>(thread)];
        // Every thread waits for the others: a team of fewer threads would never get past this.
        arrived.fetch_add(1);
        while (arrived.load() < 4)
            std::this_thread::yield();
    }));
    EXPECT_EQ(end, RowsEnd::Done);
    EXPECT_EQ(seen, std::vector<int32_t>(4, 1));
    EXPECT_TRUE(ParallelTeam(3, end, [](int32_t thread) {
        if (thread == 2)
            throw std::bad_alloc();
    }));
    EXPECT_EQ(end, RowsEnd::NoMemory);
    bool inside = true;
    bool ran = false;
#pragma omp parallel num_threads(1)
    inside = ParallelTeam(2, end, [&](int32_t) { ran = true; });
    EXPECT_FALSE(inside);
    EXPECT_FALSE(ran);
}

}  // namespace
