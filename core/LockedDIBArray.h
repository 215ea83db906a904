// CLockedDIBArray: several bitmaps kept locked together, each with its row-address function, and
// the value arrays that the code filling the array allocates and the array frees: up to three
// arrays of 32-bit integers, one of doubles and one of floats, each one element (or, for the
// floats, one pair) per bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/DIBLock.h"
#include "core/DIBPtr.h"

class CLockedDIBArray {
public:
    CLockedDIBArray() = default;
    // An array of count empty handles, to be filled by the caller.
    explicit CLockedDIBArray(int32_t count) { Allocate(count); }
    CLockedDIBArray(const CLockedDIBArray&) = delete;
    CLockedDIBArray& operator=(const CLockedDIBArray&) = delete;
    // Frees the scratch arrays, then releases everything.
    ~CLockedDIBArray();

    // Replaces the handle array by count empty handles.
    void Allocate(int32_t count);
    // Locks every bitmap in order. A bitmap that cannot be locked adds nothing, so entry i of locks
    // and rows belongs to the i-th bitmap that could be locked.
    void LockAll();
    // Destroys the row functions, releases the handle array and unlocks every bitmap.
    void Release();

    int32_t count = 0;
    std::unique_ptr<CDIBPtr[]> dibs;
    std::vector<CDIBLockedBitsPointerAccess> locks;
    std::vector<DIBRowPointerFunctor> rows;
    std::unique_ptr<int32_t[]> scratch[3];
    std::unique_ptr<double[]> doubles;
    std::unique_ptr<float[]> floats;
};
