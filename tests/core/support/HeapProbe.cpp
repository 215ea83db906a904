/*
 * Routes the program's global operator new and delete through Allocate and Release, which sit on
 * malloc and free. The thread_local variables here hold all the state: HeapProbe and
 * FailingAllocations objects only set, reset and read them, so each must be used on the thread it
 * was made on.
 */
#include "core/support/HeapProbe.h"

#include "core/support/FailingAllocator.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// Only this thread's blocks count, and only while a probe of this thread lives.
thread_local int t_probes = 0;
thread_local long long t_held = 0;
thread_local long long t_peak = 0;
thread_local size_t t_largest = 0;

// The FailingAllocations scope of this thread.
struct AllocationPlan {
    bool active = false;
    long allowed = 0;
    long asked = 0;
    bool refused = false;
};

thread_local AllocationPlan t_plan;

void* Allocate(size_t size)
{
    if (t_plan.active) {
        ++t_plan.asked;
        // The count stays at 0 once used up, so with 2 allowed, the third request and all later
        // ones in the scope throw.
        if (t_plan.allowed <= 0) {
            t_plan.refused = true;
            throw std::bad_alloc();
        }
        --t_plan.allowed;
    }
    // malloc may answer null for size 0, which would look like a failure.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    if (t_probes > 0) {
        if (size > t_largest)
            t_largest = size;
        // Measured with _msize, as in Release, so that taking and freeing a block cancel out
        // exactly.
        t_held += static_cast<long long>(_msize(block));
        if (t_held > t_peak)
            t_peak = t_held;
    }
    return block;
}

void Release(void* block)
{
    if (block == nullptr)
        return;
    if (t_probes > 0)
        t_held -= static_cast<long long>(_msize(block));
    std::free(block);
}

}  // namespace

void* operator new(size_t size)
{
    return Allocate(size);
}

void* operator new[](size_t size)
{
    return Allocate(size);
}

void operator delete(void* block) noexcept
{
    Release(block);
}

void operator delete[](void* block) noexcept
{
    Release(block);
}

void operator delete(void* block, size_t) noexcept
{
    Release(block);
}

void operator delete[](void* block, size_t) noexcept
{
    Release(block);
}

namespace testsupport {

HeapProbe::HeapProbe()
{
    // Only the outermost probe resets the counters; a nested one shares its figures.
    if (t_probes++ == 0) {
        t_held = 0;
        t_peak = 0;
        t_largest = 0;
    }
}

HeapProbe::~HeapProbe()
{
    --t_probes;
}

size_t HeapProbe::Peak() const
{
    return static_cast<size_t>(t_peak);
}

long long HeapProbe::Held() const
{
    return t_held;
}

size_t HeapProbe::Largest() const
{
    return t_largest;
}

}  // namespace testsupport

FailingAllocations::FailingAllocations(long allowed)
{
    // Overwrites the whole plan, so a nested scope would replace the outer one, and its end would
    // switch refusals off for both.
    t_plan = AllocationPlan{true, allowed, 0, false};
}

FailingAllocations::~FailingAllocations()
{
    t_plan.active = false;
}

bool FailingAllocations::Refused() const
{
    return t_plan.refused;
}

long FailingAllocations::Asked() const
{
    return t_plan.asked;
}
