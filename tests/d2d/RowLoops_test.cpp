// The layer's row loops: every row once; spread over a team outside a parallel region (rows handed
// out a chunk at a time for the dynamic loop), in order on the calling thread inside one (no
// nested region is opened) or when asked not to spread.
#include "platform/d2d/RowLoops.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

struct Visit {
  LONG y;
  int thread;
  int level;
};

// The rows of [top, bottom) as ForEachRow (or ForEachRowWith, with a state counting its own rows)
// visits them from the calling thread.
std::vector<Visit> VisitRows(LONG top, LONG bottom, bool spread, bool withState, int* states, LONG chunk = 0) {
  std::vector<Visit> visits;
  std::mutex lock;
  auto record = [&](LONG y) {
    std::lock_guard<std::mutex> guard(lock);
    visits.push_back(Visit{y, omp_get_thread_num(), omp_get_level()});
  };
  if (withState) {
    std::atomic<int> made{0};
    const auto makeState = [&made] {
      ++made;
      return 0;
    };
    const auto row = [&](int& rowsSoFar, LONG y) {
      ++rowsSoFar;
      record(y);
    };
    if (chunk > 0)
      d2d::ForEachRowDynamicWith(top, bottom, chunk, makeState, row);
    else
      d2d::ForEachRowWith(top, bottom, makeState, row);
    *states = made.load();
  } else {
    d2d::ForEachRow(top, bottom, spread, record);
  }
  return visits;
}

void ExpectEveryRowOnce(const std::vector<Visit>& visits, LONG top, LONG bottom) {
  std::multiset<LONG> rows;
  for (const Visit& v : visits) rows.insert(v.y);
  ASSERT_EQ(rows.size(), size_t(bottom - top));
  for (LONG y = top; y < bottom; ++y) EXPECT_EQ(rows.count(y), 1u) << "row " << y;
}

struct Case {
  const char* name;
  bool spread;
  bool withState;
  LONG chunk;  // rows handed out at a time; 0 for the static loops
};

const Case kCases[] = {
    {"spread", true, false, 0},
    {"not spread", false, false, 0},
    {"with a state", true, true, 0},
    {"with a state, three rows at a time", true, true, 3},
};

TEST(RowLoops, OutsideARegionSpreadsOverTheThreadsWhenAsked) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int states = 0;
    const std::vector<Visit> visits = VisitRows(-3, 61, c.spread, c.withState, &states, c.chunk);
    ExpectEveryRowOnce(visits, -3, 61);
    std::set<int> threads;
    for (const Visit& v : visits) threads.insert(v.thread);
    if (c.spread) {
      // Rows handed out as threads come free may all go to fewer of them.
      if (c.chunk == 0) {
        EXPECT_EQ(threads.size(), 4u);
      }
      for (const Visit& v : visits) EXPECT_EQ(v.level, 1);
    } else {
      EXPECT_EQ(threads.size(), 1u);
      for (size_t i = 0; i < visits.size(); ++i) EXPECT_EQ(visits[i].y, LONG(i) - 3);
      for (const Visit& v : visits) EXPECT_EQ(v.level, 0);
    }
    if (c.withState) {
      EXPECT_EQ(states, 4);
    }
  }
  omp_set_num_threads(saved);
}

TEST(RowLoops, InsideARegionRunsInOrderOnTheCallingThread) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const int team : {1, 3}) {
      std::vector<std::vector<Visit>> perThread(team);
      std::vector<int> states(team, 0);
#pragma omp parallel num_threads(team)
      {
        const int me = omp_get_thread_num();
        perThread[me] = VisitRows(10 * me, 10 * me + 7, c.spread, c.withState, &states[me], c.chunk);
      }
      for (int t = 0; t < team; ++t) {
        ASSERT_EQ(perThread[t].size(), 7u);
        for (LONG i = 0; i < 7; ++i) {
          EXPECT_EQ(perThread[t][i].y, 10 * t + i);
          EXPECT_EQ(perThread[t][i].thread, t);
          EXPECT_EQ(perThread[t][i].level, 1) << "a nested region was opened";
        }
        if (c.withState) {
          EXPECT_EQ(states[t], 1);
        }
      }
    }
  }
}

TEST(RowLoops, EmptyRangesVisitNothing) {
  for (const Case& c : kCases) {
    int states = 0;
    EXPECT_TRUE(VisitRows(5, 5, c.spread, c.withState, &states, c.chunk).empty()) << c.name;
    EXPECT_TRUE(VisitRows(5, 2, c.spread, c.withState, &states, c.chunk).empty()) << c.name;
  }
}

// A row that throws or fails ends the loop with a failure code instead of leaving the region; the
// threads' states are all made on the calling thread before any row, and a state that cannot be
// made fails the loop before any row runs.
TEST(RowLoops, FailuresEndTheLoopWithAnHResult) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  for (const LONG chunk : {LONG(0), LONG(3)}) {
    SCOPED_TRACE(chunk);
    const auto loop = [chunk](auto makeState, auto row) {
      return chunk > 0 ? d2d::ForEachRowDynamicWith(0, 40, chunk, makeState, row)
                       : d2d::ForEachRowWith(0, 40, makeState, row);
    };
    const DWORD caller = GetCurrentThreadId();
    std::atomic<int> elsewhere{0};
    const auto makeState = [&] {
      if (GetCurrentThreadId() != caller) ++elsewhere;
      return 0;
    };
    EXPECT_EQ(loop(makeState, [](int&, LONG y) {
                if (y == 17) throw std::bad_alloc();
              }),
              E_OUTOFMEMORY);
    EXPECT_EQ(loop(makeState, [](int&, LONG y) {
                if (y == 17) throw std::runtime_error("row");
              }),
              E_FAIL);
    EXPECT_EQ(loop(makeState, [](int&, LONG y) { return y == 17 ? E_INVALIDARG : S_OK; }), E_FAIL);
    EXPECT_EQ(loop(makeState, [](int&, LONG y) { return y != 17; }), E_FAIL);
    EXPECT_EQ(loop(makeState, [](int&, LONG) { return S_OK; }), S_OK);
    EXPECT_EQ(elsewhere.load(), 0);
    int made = 0;
    std::atomic<int> rows{0};
    EXPECT_EQ(loop(
                  [&made] {
                    if (++made == 2) throw std::bad_alloc();
                    return 0;
                  },
                  [&](int&, LONG) { ++rows; }),
              E_OUTOFMEMORY);
    EXPECT_EQ(rows.load(), 0);
  }
  EXPECT_EQ(d2d::ForEachRow(0, 40, true, [](LONG y) {
              if (y == 3) throw std::bad_alloc();
            }),
            E_OUTOFMEMORY);
  EXPECT_EQ(d2d::ForEachRow(0, 40, false, [](LONG y) { return y == 39 ? E_ABORT : S_OK; }), E_FAIL);
  omp_set_num_threads(saved);
}

}  // namespace
