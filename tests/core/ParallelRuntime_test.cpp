#include "platform/ParallelRuntime.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <thread>

namespace {

long ParallelSum(int n)
{
    long sum = 0;
#pragma omp parallel for reduction(+ : sum) num_threads(4)
    for (int i = 0; i < n; ++i)
        sum += i % 7;
    return sum;
}

TEST(ParallelRuntime, ShutdownJoinsThePoolOfTheCallingThread)
{
    EXPECT_EQ(ParallelSum(100000), ParallelSum(100000));
    EXPECT_GE(TrackedWorkerThreadCount(), 3u) << "a four-thread region parks three workers in the pool";
    EXPECT_TRUE(ShutdownParallelRuntime());
    EXPECT_EQ(TrackedWorkerThreadCount(), 0u);
    // The runtime starts a new pool on demand afterwards.
    EXPECT_EQ(ParallelSum(1000), 2997);
    EXPECT_TRUE(ShutdownParallelRuntime());
}

TEST(ParallelRuntime, PoolsOfEndedThreadsAreJoinedToo)
{
    std::thread worker([] { ParallelSum(50000); });
    worker.join();
    EXPECT_TRUE(ShutdownParallelRuntime());
    EXPECT_EQ(TrackedWorkerThreadCount(), 0u);
}

TEST(ParallelRuntime, OrdinaryThreadsAreNotTracked)
{
    ASSERT_TRUE(ShutdownParallelRuntime());
    std::atomic<int> ran{0};
    std::thread plain([&] { ran = 1; });
    plain.join();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(TrackedWorkerThreadCount(), 0u);
}

}  // namespace
