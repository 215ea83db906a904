/*
 * Both forms of operator new defined here pass through one function, which consults a plan kept
 * per thread; a scope object arms the plan and disarms it on destruction.
 */
#include "FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace {

struct AllocationPlan {
    bool active = false;
    long allowed = 0;
    long asked = 0;
    bool refused = false;
};

thread_local AllocationPlan t_plan;

void* Allocate(std::size_t size)
{
    if (t_plan.active) {
        ++t_plan.asked;
        // With allowed = 2, two requests pass and the third is refused, leaving asked at 3.
        if (t_plan.allowed <= 0) {
            t_plan.refused = true;
            throw std::bad_alloc();
        }
        --t_plan.allowed;
    }
    // malloc(0) may return null, which would look like exhausted memory.
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}

}  // namespace

FailingAllocations::FailingAllocations(long allowed)
{
    // The whole plan is replaced, so scopes on one thread do not nest.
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

// The replaceable allocation functions of the program; the matching operator delete of the C++
// runtime frees with free().
void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}
