// The heap memory a piece of code holds at its worst: while a probe lives, the program's operator
// new and delete (replaced in HeapProbe.cpp) count the bytes this thread takes and gives back, and
// the probe answers the most it held at any moment beyond what it held when the probe started.
// A program links HeapProbe.cpp once; it replaces the global operator new for the whole program,
// and also refuses allocations for FailingAllocations (FailingAllocator.h).
#pragma once

#include <cstddef>

namespace testsupport {

class HeapProbe {
public:
    HeapProbe();
    ~HeapProbe();
    HeapProbe(const HeapProbe&) = delete;
    HeapProbe& operator=(const HeapProbe&) = delete;

    // The most bytes held at once since the probe started (blocks of this thread's operator new,
    // at the size the heap gave them). Blocks freed that were taken before the probe lower what
    // is held, so a piece of code that frees as much as it takes peaks near 0.
    size_t Peak() const;
    // Bytes held now beyond what was held when the probe started (negative when more was freed).
    long long Held() const;
    // The largest single block asked for since the probe started (the size asked, not the heap's).
    size_t Largest() const;
};

}  // namespace testsupport
