// Allocation failures on demand: the test program's operator new throws std::bad_alloc on the
// calling thread once a FailingAllocations scope has let the given number of allocations through.
// Other threads, and every thread outside such a scope, allocate as usual.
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
