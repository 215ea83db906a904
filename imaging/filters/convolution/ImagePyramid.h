// CImagePyramid: a Laplacian pyramid of a bitmap, built and collapsed in place. Building makes the
// Gaussian levels (each a 5 x 5 blur of the one before at half the width and height), then turns
// every level but the coarsest into a band: the level minus the expanded next-coarser level around
// a mid-grey offset (127, or 32767 for 16-bit channels), clamped to 0 .. 2 x offset. Collapsing adds
// the expanded coarser levels back. The blur kernel is the outer product of 1, 5, 8, 5, 1 unless a
// caller sets another one. Level 0 is the caller's own bitmap. Every channel is treated
// alike, alpha included; 8-, 16-, 24-, 32- and 64-bit layouts.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DIBPtr.h"
#include "core/PixelFormat.h"

class CImagePyramid {
public:
    CImagePyramid();
    ~CImagePyramid();
    CImagePyramid(const CImagePyramid&) = delete;
    CImagePyramid& operator=(const CImagePyramid&) = delete;

    void Clear();
    // A blurred copy of half the size ((w + 1) / 2 x (h + 1) / 2); empty for a side below 2, an
    // unreadable layout, a failed allocation or a cancel. The pyramid is not changed.
    CDIBPtr Reduce(CDIBPtr& source, ProgressCallback progress, void* context, double start, double end);
    // The coarse level expanded to the fine level's size and subtracted from it (add false) or added
    // to it (add true), in place, around the band offset; false on a cancel or an unreadable layout.
    bool CombineWithExpanded(CDIBPtr& coarse, CDIBPtr& fine, bool add, ProgressCallback progress, void* context,
                             double start, double end);
    bool BuildGaussianLevels(CDIBPtr source, int32_t levels, ProgressCallback progress, void* context, double start,
                             double end);
    bool Build(CDIBPtr source, int32_t levels, ProgressCallback progress, void* context, double start, double end);
    // Appends one coarser level and turns the previous coarsest into a band; the new coarsest level,
    // or empty on failure.
    CDIBPtr AddLevel(ProgressCallback progress, void* context, double start, double end);
    // Merges the coarsest level into the next one and drops it; the new coarsest level, or empty.
    CDIBPtr CollapseTopLevel(ProgressCallback progress, void* context, double start, double end);
    // Merges every level down to level 0 and returns it; empty for an empty pyramid or on failure
    // (which empties the pyramid).
    CDIBPtr Collapse(ProgressCallback progress, void* context, double start, double end);
    CDIBPtr GetLevel(int32_t index) const;
    void SetLevel(int32_t index, CDIBPtr level);
    // Replaces the 5 x 5 blur kernel (row by row; symmetric). Reduce divides by the sum of all
    // entries, the expand step by the sum of the taps it uses (a quarter of the total for the
    // kernels this pyramid is given), both rounding half up. False, and the kernel kept, when a
    // sum is not positive.
    bool SetKernel(const int32_t kernel[25]);

    int32_t m_nLevelCount = 0;

private:
    std::vector<CDIBPtr> m_levels;
    int32_t m_kernel[25];
    int32_t m_kernelSum = 400;
    int32_t m_expandSums[2][2] = {{100, 100}, {100, 100}};  // by row parity, then column parity
};

