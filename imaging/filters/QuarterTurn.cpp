/*
 * Turns a bitmap by 0, 90, 180 or 270 degrees, reverses its row order, and applies the same turns
 * to points and sizes. The bitmap routines check both bitmaps first and then fill a target that
 * the caller has already made in the right size and depth. A half turn goes row by row on one
 * thread; a quarter turn sends each source row into one target column, spread over OpenMP threads.
 * Turned 1- and 4-bit pixels are OR-ed in, so the target is cleared beforehand. One progress
 * object turns finished rows into callback calls and carries the request to stop back to the
 * loops.
 */
#include "imaging/filters/QuarterTurn.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/DIB.h"

namespace {

bool IsSupportedBitCount(uint16_t bitCount)
{
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
    case 64: return true;
    default: return false;
    }
}

// Reports p(i) = (i / rows x (end - start) + start) x 100, rounded half away from zero, each time
// that number grows; false once the callback asks to stop.
class QuarterTurnProgress {
public:
    QuarterTurnProgress(ProgressCallback callback, void* context, double start, double end, int32_t rows)
        : m_callback(callback), m_context(context), m_start(start), m_end(end), m_rows(rows)
    {
    }

    bool RowDone(int32_t rowsDone) const
    {
        // Without a callback nothing can ask to stop. The row test also keeps Percent from
        // dividing by zero.
        if (m_callback == nullptr || m_rows <= 0)
            return true;
        long now = Percent(rowsDone);
        // With 300 rows over 0 to 1, row 1 gives 0.33, rounds to 0 and stays silent; row 2 gives
        // 0.67, rounds to 1 and is reported; rows 3 and 4 still give 1 and are silent. No earlier
        // value is stored, so counts must arrive one by one: a skipped count could lose a report.
        if (now <= Percent(rowsDone - 1))
            return true;
        return m_callback(m_context, static_cast<int32_t>(now), 100) != 0;
    }

private:
    long Percent(int32_t rowsDone) const
    {
        return std::lround((static_cast<double>(rowsDone) / m_rows * (m_end - m_start) + m_start) * 100.0);
    }

    ProgressCallback m_callback;
    void* m_context;
    // The share of a larger job that this run covers, as fractions: 0.5 to 1.0 makes the rows run
    // from 50 to 100 percent.
    double m_start;
    double m_end;
    int32_t m_rows;
};

inline int GetBit(const uint8_t* row, int32_t x)
{
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 5.
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

inline uint8_t GetNibble(const uint8_t* row, int32_t x)
{
    // The even pixel of a pair sits in the high half of the byte.
    return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
}

inline void OrNibble(uint8_t* row, int32_t x, uint8_t value)
{
    // This can only add bits, so the target nibble must be zero beforehand, and value must not
    // exceed 15 or it would spill into the neighbouring pixel.
    row[x / 2] |= x % 2 == 0 ? static_cast<uint8_t>(value << 4) : value;
}

template <size_t Bytes>
void ReversePixels(const uint8_t* source, uint8_t* target, int32_t width)
{
    // Starts at the last source pixel and walks back while the target walks forward. Whole pixels
    // are copied, so the byte order inside a pixel is kept.
    const uint8_t* from = source + static_cast<size_t>(width - 1) * Bytes;
    for (int32_t x = 0; x < width; ++x, from -= Bytes)
        std::memcpy(target + static_cast<size_t>(x) * Bytes, from, Bytes);
}

// Target row of memory row y, with its pixels in reverse order (target pixel x = source W - 1 - x).
void ReverseRow(const uint8_t* source, uint8_t* target, int32_t width, uint16_t bitCount)
{
    switch (bitCount) {
    case 1:
        // Only set bits are written; clear ones rely on the zeroed target. With width 10, target
        // pixel 0 takes source pixel 9.
        for (int32_t x = 0; x < width; ++x)
            if (GetBit(source, width - 1 - x))
                target[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        return;
    case 4:
        for (int32_t x = 0; x < width; ++x)
            OrNibble(target, x, GetNibble(source, width - 1 - x));
        return;
    case 8: ReversePixels<1>(source, target, width); return;
    case 16: ReversePixels<2>(source, target, width); return;
    case 24: ReversePixels<3>(source, target, width); return;
    case 32: ReversePixels<4>(source, target, width); return;
    case 64: ReversePixels<8>(source, target, width); return;
    default: return;
    }
}

struct TurnContext {
    DIBRowPointerFunctor sourceRows;
    DIBRowPointerFunctor targetRows;
    // First byte of a contiguous target. Depths up to 24 bits reach their rows from here by adding
    // targetStride, without calling targetRows.
    uint8_t* targetBits;
    int64_t targetStride;
    int32_t sourceWidth;
    int32_t sourceHeight;
    uint16_t bitCount;
    bool clockwise;  // 90 (else 270)
};

// Pixels of 32 and 64 bits: the target row is fetched through the row function for every pixel.
template <size_t Bytes>
void TurnDeepRow(const TurnContext& turn, const uint8_t* source, int32_t column)
{
    const int32_t width = turn.sourceWidth;
    for (int32_t x = 0; x < width; ++x) {
        // Asking for each row by number means that the target rows need no fixed distance between
        // them.
        uint8_t* row = turn.targetRows(turn.clockwise ? width - 1 - x : x);
        std::memcpy(row + static_cast<size_t>(column) * Bytes, source + static_cast<size_t>(x) * Bytes, Bytes);
    }
}

// Pixels of 8 to 24 bits in a contiguous target: walk the target column one stored row at a time.
template <size_t Bytes>
void TurnPackedRow(const uint8_t* source, uint8_t* target, int64_t step, int32_t width)
{
    for (int32_t x = 0; x < width; ++x, target += step)
        std::memcpy(target, source + static_cast<size_t>(x) * Bytes, Bytes);
}

// One source row y into target column (y for 90, Hs - 1 - y for 270), target row Ws - 1 - x
// (90) or x (270) for source pixel x.
void TurnRow(const TurnContext& turn, int32_t y)
{
    const uint8_t* source = turn.sourceRows(y);
    const int32_t width = turn.sourceWidth;
    const int32_t column = turn.clockwise ? y : turn.sourceHeight - 1 - y;
    // These two depths return before targetBits is used, because RotateDIBQuarterTurns insists on
    // contiguous storage only up to 24 bits.
    if (turn.bitCount == 32)
        return TurnDeepRow<4>(turn, source, column);
    if (turn.bitCount == 64)
        return TurnDeepRow<8>(turn, source, column);
    // For 90 degrees source pixel 0 belongs in the last target row, so the walk starts there and
    // steps back by a negative stride: with width 5 and stride 8 it goes from byte 32 to byte 0.
    // For 270 degrees it starts at row 0 and steps forward.
    const int64_t step = turn.clockwise ? -turn.targetStride : turn.targetStride;
    uint8_t* target = turn.targetBits + (turn.clockwise ? static_cast<int64_t>(width - 1) * turn.targetStride : 0);
    switch (turn.bitCount) {
    case 1: {
        target += column / 8;
        // The target column is the same for the whole source row, so one mask serves every pixel:
        // column 10 gives byte 1 and mask 0x20.
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (column % 8));
        for (int32_t x = 0; x < width; ++x, target += step)
            if (GetBit(source, x))
                *target |= mask;
        return;
    }
    case 4: {
        target += column / 2;
        const bool high = column % 2 == 0;
        for (int32_t x = 0; x < width; ++x, target += step) {
            uint8_t value = GetNibble(source, x);
            *target |= high ? static_cast<uint8_t>(value << 4) : value;
        }
        return;
    }
    case 8: TurnPackedRow<1>(source, target + column, step, width); return;
    case 16: TurnPackedRow<2>(source, target + column * 2, step, width); return;
    case 24: TurnPackedRow<3>(source, target + column * 3, step, width); return;
    default: return;
    }
}

// The 90 and 270 turns, shared out over the threads of one parallel loop (static schedule). 1- and
// 4-bit targets hold several target columns in one byte; there the loop runs over groups of source
// rows whose target columns share their bytes, so that no two threads update one byte.
bool TurnInParallel(const TurnContext& turn, const QuarterTurnProgress& progress)
{
    // Stop flag shared by the threads. Relaxed order is enough, since it only tells them to skip
    // work and no other data is handed over through it.
    std::atomic<int> proceed{1};
    const int32_t height = turn.sourceHeight;
    const int32_t perGroup = turn.bitCount == 1 ? 8 : turn.bitCount == 4 ? 2 : 1;
    // Rounded up to keep a short last group: 20 one-bit rows make three groups, 0 to 7, 8 to 15
    // and 16 to 19.
    const int32_t groups = (height + perGroup - 1) / perGroup;
    int32_t callerRowsDone = 0;
#pragma omp parallel for schedule(static)
    for (int32_t group = 0; group < groups; ++group) {
        // An OpenMP loop cannot be left with break, so after a stop the remaining groups are
        // passed over one by one. A group that has already begun is still finished.
        if (proceed.load(std::memory_order_relaxed) == 0)
            continue;
        const int32_t first = group * perGroup;
        const int32_t last = std::min(first + perGroup, height);
        for (int32_t column = first; column < last; ++column) {
            // Target column c comes from source row c (90) or Hs - 1 - c (270).
            const int32_t y = (perGroup == 1 || turn.clockwise) ? column : height - 1 - column;
            // At 1 bit, 270 degrees and height 20, group 0 fills columns 0 to 7 from rows 19 down
            // to 12. Grouping by source row would break the byte rule: rows 0 to 7 land in columns
            // 19 to 12, which straddle bytes 1 and 2.
            TurnRow(turn, y);
            // Thread 0 is the thread that entered the loop. Keeping the count and the callback on
            // it means the counter needs no atomic and the callback is not entered by two threads
            // at once.
            if (omp_get_thread_num() == 0) {
                ++callerRowsDone;
                if (!progress.RowDone(callerRowsDone))
                    proceed.store(0, std::memory_order_relaxed);
            }
        }
    }
    return proceed.load() != 0;
}

}  // namespace

int32_t NormalizeQuarterTurnAngle(int32_t angle)
{
    // -90 gives 270 and 450 gives 90. The sum is formed in 64 bits so that adding 360 to a very
    // large angle cannot overflow.
    return static_cast<int32_t>((static_cast<int64_t>(angle) + 360) % 360);
}

// Returns 1 when the target is complete and 0 when the input is refused, a lock fails or the
// callback stops the run; after a stop the target is left partly written. Angles other than
// quarter turns end in 0.
int32_t RotateDIBQuarterTurns(CDIBPtr source, CDIBPtr target, int32_t angle, ProgressCallback progress,
                              void* context, double progressStart, double progressEnd)
{
    if (source.IsNull() || target.IsNull())
        return 0;
    CDIB* from = source.Get();
    CDIB* to = target.Get();
    auto targetLock = to->Lock(target);
    if (!targetLock)
        return 0;
    const uint16_t bitCount = from->GetBitCount();
    if (!IsSupportedBitCount(bitCount))
        return 0;
    const int32_t turn = NormalizeQuarterTurnAngle(angle);
    const bool quarter = turn == 90 || turn == 270;
    // The target must be exactly what the turn writes: writing a smaller one would run past its rows.
    if (turn == 0 || turn == 90 || turn == 180 || turn == 270) {
        // A quarter turn swaps the sides: a 100 x 60 source needs a 60 x 100 target.
        const int32_t wantWidth = quarter ? from->GetHeight() : from->GetWidth();
        const int32_t wantHeight = quarter ? from->GetWidth() : from->GetHeight();
        if (to->GetBitCount() != bitCount || to->GetWidth() != wantWidth || to->GetHeight() != wantHeight)
            return 0;
        // TurnRow steps through the target with a fixed stride at these depths, so one contiguous
        // block is required.
        if (bitCount <= 24 && (targetLock->bits == nullptr || from->IsChunked()))
            return 0;
    }
    // 1- and 4-bit pixels are OR-ed into place.
    if (bitCount == 1 || bitCount == 4) {
        // Clearing must come before the first pixel is written: an OR cannot remove a bit, so old
        // contents would show through.
        if (targetLock->chunks != nullptr)
            ZeroDIBChunks(*targetLock->chunks);
        else
            std::memset(targetLock->bits, 0, static_cast<size_t>(targetLock->stride) * targetLock->height);
    }
    auto sourceLock = from->Lock(source);
    if (!sourceLock)
        return 0;
    DIBRowPointerFunctor sourceRows = sourceLock->GetFunctor_GetRowPointer();
    DIBRowPointerFunctor targetRows = targetLock->GetFunctor_GetRowPointer();
    const int32_t height = from->GetHeight();
    const int32_t width = from->GetWidth();
    QuarterTurnProgress report(progress, context, progressStart, progressEnd, height);

    switch (turn) {
    case 0: {
        // The strides may differ; the shorter one keeps the copy inside both rows.
        const size_t bytes = std::min(sourceLock->stride, targetLock->stride);
        for (int32_t y = 0; y < targetLock->height; ++y)
            std::memcpy(targetRows(y), sourceRows(y), bytes);
        return 1;
    }
    case 180:
        for (int32_t y = 0; y < targetLock->height; ++y) {
            // Moving the row to the opposite end and reversing it within itself together make the
            // half turn. With height 4, row 0 goes to row 3.
            ReverseRow(sourceRows(y), targetRows(height - 1 - y), width, bitCount);
            if (!report.RowDone(y + 1))
                return 0;
        }
        return 1;
    case 90:
    case 270: {
        // This local hides the callback's context parameter, which report already holds.
        TurnContext context{sourceRows, targetRows, targetLock->bits,
                            static_cast<int64_t>(AlignedRowBytes(to->GetWidth(), bitCount)),
                            width, height, bitCount, turn == 90};
        return TurnInParallel(context, report) ? 1 : 0;
    }
    default: return 0;
    }
}

// Returns 1 on success and 0 on refused input, a failed lock or a stop. The two bitmaps must not
// share pixels: target row 0 is overwritten first, yet source row 0 is read last.
int32_t FlipDIBVertical(CDIBPtr source, CDIBPtr target, ProgressCallback progress, void* context,
                        double progressStart, double progressEnd)
{
    if (source.IsNull() || target.IsNull())
        return 0;
    CDIB* from = source.Get();
    CDIB* to = target.Get();
    auto sourceLock = from->Lock(source);
    auto targetLock = to->Lock(target);
    if (!sourceLock || !targetLock)
        return 0;
    const uint16_t bitCount = from->GetBitCount();
    if (!IsSupportedBitCount(bitCount))
        return 0;
    if (to->GetBitCount() != bitCount || to->GetWidth() != from->GetWidth() || to->GetHeight() != from->GetHeight())
        return 0;
    DIBRowPointerFunctor sourceRows = sourceLock->GetFunctor_GetRowPointer();
    DIBRowPointerFunctor targetRows = targetLock->GetFunctor_GetRowPointer();
    // A chunked bitmap has longer rows than a contiguous one of the same size.
    const size_t bytes = std::min(sourceLock->stride, targetLock->stride);
    const int32_t height = from->GetHeight();
    QuarterTurnProgress report(progress, context, progressStart, progressEnd, height);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(targetRows(y), sourceRows(height - 1 - y), bytes);
        if (!report.RowDone(y + 1))
            return 0;
    }
    return 1;
}

// Moves points in place; size is the size before the turn. For 10 x 4, point (0, 0) goes to (3, 0)
// at 90, (9, 3) at 180 and (0, 9) at 270 degrees. Other angles leave the points as they are.
void RotatePointsQuarterTurn(SIZE size, int32_t angle, POINT* points, int32_t count)
{
    if (points == nullptr || count < 1)
        return;
    const int32_t turn = NormalizeQuarterTurnAngle(angle);
    for (int32_t i = 0; i < count; ++i) {
        const LONG x = points[i].x;
        const LONG y = points[i].y;
        switch (turn) {
        // TurnRow's formulas look different because they count rows from the opposite edge;
        // swapping y for height - 1 - y on both sides turns one form into the other.
        case 90: points[i] = POINT{size.cy - 1 - y, x}; break;
        case 180: points[i] = POINT{size.cx - 1 - x, size.cy - 1 - y}; break;
        case 270: points[i] = POINT{y, size.cx - 1 - x}; break;
        default: break;
        }
    }
}

SIZE RotateSizeQuarterTurn(SIZE size, int32_t angle)
{
    const int32_t turn = NormalizeQuarterTurnAngle(angle);
    if (turn == 90 || turn == 270)
        return SIZE{size.cy, size.cx};
    return size;
}
