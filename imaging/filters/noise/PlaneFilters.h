// Filters on raw grey planes (one byte or one 16-bit value per pixel, rows at the DWORD-aligned
// stride ((width x bits + 31) / 32) x 4) and on pyramid band images, shared by the noise removers:
// the 5 x 5 hybrid median blend, the band shrink and the Cauchy range filter. The plane operations
// run their rows on OpenMP threads, report from thread 0 and can be cancelled.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "core/DIBLock.h"
#include "core/DIBPtr.h"
#include "core/PixelFormat.h"
#include "platform/ParallelRows.h"

// The pixel memory of a plane as one block of rows at the DWORD-aligned stride, in storage order,
// as the plane operations below read and write it. The lock keeps the memory in place while it
// lives.
struct PlaneMemory {
    std::optional<CDIBLockedBitsPointerAccess> lock;
    uint8_t* bits = nullptr;
    SIZE size = {0, 0};
};

// Locks the plane and finds its memory; false when the plane cannot be read or its rows are not
// one block (chunked storage).
bool OpenPlane(CDIBPtr& plane, PlaneMemory& memory);

// The row loop of a plane operation: row(y) for every row on the row runner in equal contiguous
// blocks, progress trunc(100 x (start + count / height x (end - start))) with the count of finished
// rows, asked on the calling thread only (before the first row, after each of its rows, after the
// last). False when cancelled or when a row failed.
template <class Row>
bool RunPlaneRows(int32_t height, ProgressCallback progress, void* context, double start, double end, Row row)
{
    const auto ask = [&](const RowsReport& r) {
        const int32_t percent = static_cast<int32_t>(100.0 * (start + static_cast<double>(r.done) / height * (end - start)));
        return progress(context, percent, 100) != 0;
    };
    RowsOptions options;
    if (progress != nullptr)
        options.progress = RowsProgress(ask);
    return ParallelRows(0, height, options, row) == RowsEnd::Done;
}

// Every pixel mixed with its 5 x 5 hybrid median (the median of the centre and the two medians of
// the column/diagonal and row/antidiagonal arm pairs) by the weight in 16.16 fixed point; edges
// repeat. Source and destination are separate blocks. False when the callback cancelled.
bool HybridMedianBlend8(SIZE size, const uint8_t* source, uint8_t* destination, double weight,
                        ProgressCallback progress, void* context, double start, double end);
bool HybridMedianBlend16(SIZE size, const uint16_t* source, uint16_t* destination, double weight,
                         ProgressCallback progress, void* context, double start, double end);

// Test hook: false keeps the hybrid median blend on its one-sample loop, the reference of its lanes.
void SetBlendLanesForTesting(bool enabled);

// The median of five values by the min/max formula (exact for every order).
uint8_t Median5(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e);
uint16_t Median5(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e);

// Pulls small coefficients of a band image towards its centre (127, or 32767 for formats 48 and
// 80), in place: mode 0 mixes values below the threshold towards the centre, mode 1 subtracts the
// threshold, mode 2 maps a coefficient d below the threshold to about d^2 / t. Nothing happens
// unless threshold and weight are positive.
void ShrinkBandDetail8(CDIBPtr band, double threshold, double weight, int32_t mode);
void ShrinkBandDetail16(CDIBPtr band, double threshold, double weight, int32_t mode);

// Cauchy range weights over the differences centre - neighbour, read through the entry for 0.
class RangeWeightTable {
public:
    RangeWeightTable(int32_t maxDifference, double scale);
    uint32_t operator[](int32_t difference) const { return m_zero[difference]; }
    // The entry for 0, with those for -max .. max around it.
    const uint32_t* Centre() const { return m_zero; }

private:
    std::unique_ptr<uint32_t[]> m_storage;
    const uint32_t* m_zero;
};

// Flags of a (2r + 1) x (2r + 1) disc in row order.
std::unique_ptr<uint8_t[]> MakeDiscMask(int32_t radius);

// The range-weighted mean of pixel (x, y) over the masked disc clipped to the plane; rows[dy + r] is
// the row y + dy. The centre value when every weight is 0.
uint32_t FilterPixelNeighbourhood8(const RangeWeightTable& table, const uint8_t* const* rows, int32_t x, int32_t y,
                                   SIZE size, int32_t radius, const uint8_t* mask);
uint32_t FilterPixelNeighbourhood16(const RangeWeightTable& table, const uint16_t* const* rows, int32_t x, int32_t y,
                                    SIZE size, int32_t radius, const uint8_t* mask);

// Every pixel mixed with its range-weighted disc mean by the weight in 16.16 fixed point. False
// when the callback cancelled.
bool RangeFilterLevel8(SIZE size, const uint8_t* source, uint8_t* destination, double weight, double scale,
                       int32_t radius, ProgressCallback progress, void* context, double start, double end);
bool RangeFilterLevel16(SIZE size, const uint16_t* source, uint16_t* destination, double weight, double scale,
                        int32_t radius, ProgressCallback progress, void* context, double start, double end);

// Test hook: false keeps every pixel of the range filters on FilterPixelNeighbourhood8/16, the
// reference their row loops are held to; 8-bit planes of at least pairTablePixels pixels read their
// sums from a table by centre and neighbour (1 << 18 unless a test sets it).
void SetRangeFilterRowsForTesting(bool enabled, int64_t pairTablePixels);
