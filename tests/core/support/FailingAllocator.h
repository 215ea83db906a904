// Allocation failures on demand: the test program's operator new throws std::bad_alloc on the
// calling thread once a FailingAllocations scope has let the given number of allocations through.
// Other threads, and every thread outside such a scope, allocate as usual. The program's one
// replacement of operator new (HeapProbe.cpp, which the program links) keeps the plan.
#pragma once


class FailingAllocations {
public:
    explicit FailingAllocations(long allowed = 0);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // Whether an allocation was refused inside this scope.
    bool Refused() const;
    // How many allocations were asked for inside this scope.
    long Asked() const;
};

// The allocation-failure sweep: for n = 0, 1, 2, ... make() builds a fresh state outside any
// scope, run(state) calls the operation inside a FailingAllocations(n) scope (and keeps its answer
// in the state), and check(state, refused, n) looks at the answer outside the scope again (a
// refused run must fail cleanly, the last must succeed); the sweep ends with the first run that is
// refused no allocation. Returns the number of refused runs, or -1 when the operation still asked
// for more after `limit` runs.
template <class Make, class Run, class Check>
long SweepAllocationFailures(Make make, Run run, Check check, long limit = 20000)
{
    for (long allowed = 0; allowed < limit; ++allowed) {
        auto state = make();
        bool refused = false;
        {
            FailingAllocations failing(allowed);
            run(state);
            refused = failing.Refused();
        }
        check(state, refused, allowed);
        if (!refused)
            return allowed;
    }
    return -1;
}
