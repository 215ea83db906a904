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

// The sum of i % 7 for i below n: 21 for each whole cycle of seven, then 0 + 1 + ... of the rest.
long ExpectedSum(int n)
{
    const long rest = n % 7;
    return (n / 7) * 21L + rest * (rest - 1) / 2;
}

TEST(ParallelRuntime, ShutdownJoinsThePoolOfTheCallingThread)
{
    EXPECT_EQ(ParallelSum(100000), ExpectedSum(100000));
    EXPECT_GE(TrackedWorkerThreadCount(), 3u) << "a four-thread region parks three workers in the pool";
    EXPECT_TRUE(ShutdownParallelRuntime());
    EXPECT_EQ(TrackedWorkerThreadCount(), 0u);
    // The runtime starts a new pool on demand afterwards.
    EXPECT_EQ(ParallelSum(1000), ExpectedSum(1000));
    EXPECT_TRUE(ShutdownParallelRuntime());
}

TEST(ParallelRuntime, PoolsOfEndedThreadsAreJoinedToo)
{
    ASSERT_TRUE(ShutdownParallelRuntime());
    ASSERT_EQ(TrackedWorkerThreadCount(), 0u);
    long sum = 0;
    std::thread worker([&sum] { sum = ParallelSum(50000); });
    worker.join();
    EXPECT_EQ(sum, ExpectedSum(50000));
    // The ended thread's region left its workers behind, tracked until the shutdown joins them.
    EXPECT_GE(TrackedWorkerThreadCount(), 3u);
    EXPECT_TRUE(ShutdownParallelRuntime());
    EXPECT_EQ(TrackedWorkerThreadCount(), 0u);
}

TEST(ParallelRuntime, AThreadReleasesItsOwnPoolOnly)
{
    ASSERT_TRUE(ShutdownParallelRuntime());
    // The calling thread's pool stays ...
    EXPECT_EQ(ParallelSum(7000), ExpectedSum(7000));
    const size_t own = TrackedWorkerThreadCount();
    ASSERT_GE(own, 3u);
    // ... while a thread that ran its own region and released its pool leaves nothing behind.
    long sum = 0;
    bool released = false;
    std::thread worker([&] {
        sum = ParallelSum(50000);
        released = ReleaseCallingThreadPool();
    });
    worker.join();
    EXPECT_EQ(sum, ExpectedSum(50000));
    EXPECT_TRUE(released);
    EXPECT_EQ(TrackedWorkerThreadCount(), own);
    EXPECT_EQ(ParallelSum(1000), ExpectedSum(1000)) << "the caller's pool still works";
    EXPECT_TRUE(ShutdownParallelRuntime());
}

TEST(ParallelRuntime, OrdinaryThreadsAreNotTracked)
{
    ASSERT_TRUE(ShutdownParallelRuntime());
    // A region's workers are tracked ...
    EXPECT_EQ(ParallelSum(7000), ExpectedSum(7000));
    const size_t tracked = TrackedWorkerThreadCount();
    EXPECT_GE(tracked, 3u);
    // ... a plain thread is not.
    std::atomic<int> ran{0};
    std::thread plain([&] { ran = 1; });
    plain.join();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(TrackedWorkerThreadCount(), tracked);
    EXPECT_TRUE(ShutdownParallelRuntime());
}

}  // namespace
