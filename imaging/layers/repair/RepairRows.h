// Row loops shared by the healing filters: rows of a locked bitmap on OpenMP threads, thread 0
// calling the record's progress with (row, height), a 0 answer making every thread skip its
// remaining rows.
#pragma once


#include <atomic>
#include <cstdint>

#include "imaging/filters/framework/FilterRows.h"

namespace repairrows {

// row(y) for every row 0 .. height - 1 on the row runner; false after a cancel or a failed row.
template <class Row>
bool ForEachRow(const CFilterParams& params, int32_t height, Row row)
{
    const RecordRowsProgress ask{params, ReportedRow::Index};
    return ParallelRows(0, height, RecordRows(ask), row) == RowsEnd::Done;
}

// The middle and the top of a channel of a pixel of bitCount bits (24: bytes, 64: words).
inline int32_t Mid(uint16_t bitCount)
{
    return bitCount == 64 ? 32768 : 128;
}
inline int32_t Max(uint16_t bitCount)
{
    return bitCount == 64 ? 65535 : 255;
}

inline int32_t Clamp(int32_t v, int32_t high)
{
    return v < 0 ? 0 : (v > high ? high : v);
}

}  // namespace repairrows
