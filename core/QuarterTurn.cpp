#include "core/QuarterTurn.h"


#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/DIB.h"
#include "platform/ParallelRows.h"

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
        if (m_callback == nullptr || m_rows <= 0)
            return true;
        long now = Percent(rowsDone);
        if (now <= Percent(rowsDone - 1))
            return true;
        return m_callback(m_context, static_cast<int32_t>(now), 100) != 0;
    }
    // p(rowsDone) whether or not it grew.
    bool Always(int32_t rowsDone) const
    {
        return m_callback == nullptr || m_rows <= 0 ||
               m_callback(m_context, static_cast<int32_t>(Percent(rowsDone)), 100) != 0;
    }
    // The row runner's question of a turn whose calling thread has finished `rows` rows: p(0)
    // before the first row, p(rows) as it grows, p(all rows) after the last.
    bool Ask(const RowsReport& r, int32_t rows) const
    {
        switch (r.moment) {
        case RowsReport::Moment::Start: return Always(0);
        case RowsReport::Moment::End: return Always(m_rows);
        default: return RowDone(rows);
        }
    }
    bool Reports() const { return m_callback != nullptr; }

private:
    long Percent(int32_t rowsDone) const
    {
        return std::lround((static_cast<double>(rowsDone) / m_rows * (m_end - m_start) + m_start) * 100.0);
    }

    ProgressCallback m_callback;
    void* m_context;
    double m_start;
    double m_end;
    int32_t m_rows;
};

inline int GetBit(const uint8_t* row, int32_t x)
{
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

inline uint8_t GetNibble(const uint8_t* row, int32_t x)
{
    return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
}

inline void OrNibble(uint8_t* row, int32_t x, uint8_t value)
{
    row[x / 2] |= x % 2 == 0 ? static_cast<uint8_t>(value << 4) : value;
}

inline uint32_t Load24(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

// The 3 bytes of the pixel and the byte after it (the caller knows it lies inside the row).
inline uint32_t Load24Wide(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

inline void Store32(uint8_t* p, uint32_t value)
{
    std::memcpy(p, &value, 4);
}

// Four 24-bit pixels (the low 3 bytes of each value) as 12 consecutive bytes.
inline void StoreFour24(uint8_t* target, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    Store32(target, (p0 & 0xFFFFFFu) | p1 << 24);
    Store32(target + 4, ((p1 >> 8) & 0xFFFFu) | p2 << 16);
    Store32(target + 8, ((p2 >> 16) & 0xFFu) | p3 << 8);
}

// 24-bit rows four pixels at a time: source pixels s .. s + 3 are 12 bytes read as three words
// and written back as target pixels in reverse order.
void ReversePixels24(const uint8_t* source, uint8_t* target, int32_t width)
{
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const uint8_t* from = source + static_cast<size_t>(width - 4 - x) * 3;
        uint32_t w0, w1, w2;
        std::memcpy(&w0, from, 4);
        std::memcpy(&w1, from + 4, 4);
        std::memcpy(&w2, from + 8, 4);
        const uint32_t q0 = w0;
        const uint32_t q1 = w0 >> 24 | w1 << 8;
        const uint32_t q2 = w1 >> 16 | w2 << 16;
        const uint32_t q3 = w2 >> 8;
        StoreFour24(target + static_cast<size_t>(x) * 3, q3, q2, q1, q0);
    }
    for (; x < width; ++x)
        std::memcpy(target + static_cast<size_t>(x) * 3, source + static_cast<size_t>(width - 1 - x) * 3, 3);
}

template <size_t Bytes>
void ReversePixels(const uint8_t* source, uint8_t* target, int32_t width)
{
    const uint8_t* from = source + static_cast<size_t>(width - 1) * Bytes;
    for (int32_t x = 0; x < width; ++x, from -= Bytes)
        std::memcpy(target + static_cast<size_t>(x) * Bytes, from, Bytes);
}

// Target row of memory row y, with its pixels in reverse order (target pixel x = source W - 1 - x).
void ReverseRow(const uint8_t* source, uint8_t* target, int32_t width, uint16_t bitCount)
{
    switch (bitCount) {
    case 1:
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
    case 24: ReversePixels24(source, target, width); return;
    case 32: ReversePixels<4>(source, target, width); return;
    case 64: ReversePixels<8>(source, target, width); return;
    default: return;
    }
}

struct TurnContext {
    DIBRowPointerFunctor sourceRows;
    DIBRowPointerFunctor targetRows;
    uint8_t* targetBits;
    int64_t targetStride;
    int32_t sourceWidth;
    int32_t sourceHeight;
    uint16_t bitCount;
    bool clockwise;  // 90 (else 270)
};

// One source row y of a 1- or 4-bit bitmap into target column (y for 90, Hs - 1 - y for 270),
// target row Ws - 1 - x (90) or x (270) for source pixel x, walking the target column one stored
// row at a time and OR-ing the pixel into its byte.
void TurnPackedBitsRow(const TurnContext& turn, int32_t y)
{
    const uint8_t* source = turn.sourceRows(y);
    const int32_t width = turn.sourceWidth;
    const int32_t column = turn.clockwise ? y : turn.sourceHeight - 1 - y;
    const int64_t step = turn.clockwise ? -turn.targetStride : turn.targetStride;
    uint8_t* target = turn.targetBits + (turn.clockwise ? static_cast<int64_t>(width - 1) * turn.targetStride : 0);
    if (turn.bitCount == 1) {
        target += column / 8;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (column % 8));
        for (int32_t x = 0; x < width; ++x, target += step)
            if (GetBit(source, x))
                *target |= mask;
        return;
    }
    target += column / 2;
    const bool high = column % 2 == 0;
    for (int32_t x = 0; x < width; ++x, target += step) {
        uint8_t value = GetNibble(source, x);
        *target |= high ? static_cast<uint8_t>(value << 4) : value;
    }
}

// Whole-byte pixels are turned a strip of source rows at a time, across the width in tiles: a tile
// reads kTileRows x kTileColumns source pixels and writes them as kTileColumns runs of kTileRows
// pixels, one run per target row, so that both sides stay in the cache while the tile is written
// instead of every target row being touched once per source row.
constexpr int32_t kTileRows = 64;
constexpr int32_t kTileColumns = 64;

// Source rows first .. first + rows - 1 (rows <= kTileRows) into their target columns. The run a
// target row receives is in ascending target column order: source rows upward for 90, downward
// for 270.
template <size_t Bytes>
void TurnStrip(const TurnContext& turn, int32_t first, int32_t rows)
{
    const uint8_t* source[kTileRows];
    for (int32_t j = 0; j < rows; ++j)
        source[j] = turn.sourceRows(turn.clockwise ? first + j : first + rows - 1 - j);
    const int32_t width = turn.sourceWidth;
    const int32_t lowColumn = turn.clockwise ? first : turn.sourceHeight - first - rows;
    // 8 to 24 bits are one block with the header's stride; deeper rows may be padded or chunked
    // and are reached through the row accessor.
    auto targetRun = [&](int32_t x, int32_t j) {
        const int32_t row = turn.clockwise ? width - 1 - x : x;
        uint8_t* start = Bytes <= 3 ? turn.targetBits + row * turn.targetStride : turn.targetRows(row);
        return start + static_cast<size_t>(lowColumn + j) * Bytes;
    };
    for (int32_t x0 = 0; x0 < width; x0 += kTileColumns) {
        const int32_t x1 = std::min(x0 + kTileColumns, width);
        int32_t j = 0;
        if (Bytes == 3) {
            // Four source rows at a time become 12 bytes of each target row. A pixel is read
            // with the byte after it except the last one of the row.
            const int32_t wide = std::min(x1, width - 1);
            for (; j + 4 <= rows; j += 4) {
                const uint8_t* a = source[j];
                const uint8_t* b = source[j + 1];
                const uint8_t* c = source[j + 2];
                const uint8_t* d = source[j + 3];
                int32_t x = x0;
                for (; x < wide; ++x) {
                    const size_t at = static_cast<size_t>(x) * 3;
                    StoreFour24(targetRun(x, j), Load24Wide(a + at), Load24Wide(b + at), Load24Wide(c + at),
                                Load24Wide(d + at));
                }
                for (; x < x1; ++x) {
                    const size_t at = static_cast<size_t>(x) * 3;
                    StoreFour24(targetRun(x, j), Load24(a + at), Load24(b + at), Load24(c + at), Load24(d + at));
                }
            }
        }
        for (; j < rows; ++j) {
            const uint8_t* from = source[j];
            for (int32_t x = x0; x < x1; ++x)
                std::memcpy(targetRun(x, j), from + static_cast<size_t>(x) * Bytes, Bytes);
        }
    }
}

void TurnStrip(const TurnContext& turn, int32_t first, int32_t rows)
{
    switch (turn.bitCount) {
    case 8: TurnStrip<1>(turn, first, rows); return;
    case 16: TurnStrip<2>(turn, first, rows); return;
    case 24: TurnStrip<3>(turn, first, rows); return;
    case 32: TurnStrip<4>(turn, first, rows); return;
    case 64: TurnStrip<8>(turn, first, rows); return;
    default: return;
    }
}

// One locked OR of zero: a single instruction that reads and writes and changes nothing, so an
// unmapped page takes one write fault (a plain read then write would first map the shared zero
// page and then fault again).
inline void TouchForWriting(uint8_t* byte)
{
    __atomic_fetch_or(byte, static_cast<uint8_t>(0), __ATOMIC_RELAXED);
}

// Touches one byte of every memory page in this thread's share of the target (an equal part of
// the block, or of the rows when they are reached one by one). The turn writes every page of the
// target but each thread a narrow band of columns across all of them; a new bitmap's pages are
// mapped at their first touch, and touched this way they are mapped by the threads side by side,
// each in its own part, instead of by all threads at once in the same place.
void TouchTargetShare(const TurnContext& turn, int32_t thread, int32_t threads)
{
    constexpr size_t kPage = 4096;
    const int32_t rows = turn.sourceWidth;
    const size_t rowBytes = static_cast<size_t>(AlignedRowBytes(turn.sourceHeight, turn.bitCount));
    if (turn.bitCount <= 24) {
        const size_t bytes = static_cast<size_t>(turn.targetStride) * rows;
        const size_t pages = (bytes + kPage - 1) / kPage;
        const size_t firstPage = pages * thread / threads;
        const size_t endPage = pages * (thread + 1) / threads;
        for (size_t page = firstPage; page < endPage; ++page)
            TouchForWriting(turn.targetBits + page * kPage);
        return;
    }
    const int32_t firstRow = static_cast<int32_t>(static_cast<int64_t>(rows) * thread / threads);
    const int32_t endRow = static_cast<int32_t>(static_cast<int64_t>(rows) * (thread + 1) / threads);
    for (int32_t r = firstRow; r < endRow; ++r) {
        uint8_t* row = turn.targetRows(r);
        for (size_t at = 0; at < rowBytes; at += kPage)
            TouchForWriting(row + at);
        TouchForWriting(row + rowBytes - 1);
    }
}

// The question a parallel turn asks its progress: the calling thread counts its own rows and
// reports each as it finishes, inside a piece of many rows; the runner's report after the piece,
// which would repeat the last of them, is let through only when a row was added since.
class CallerRowsAsk {
public:
    explicit CallerRowsAsk(const QuarterTurnProgress& progress) : m_progress(progress) {}

    bool operator()(const RowsReport& r) const
    {
        if (r.moment == RowsReport::Moment::Row) {
            if (m_rows == m_asked)
                return true;
            m_asked = m_rows;
        }
        return m_progress.Ask(r, m_rows);
    }
    // One more row of the calling thread (thread 0 only).
    void RowDone(RowsControl& control, int32_t total) const
    {
        ++m_rows;
        control.RowDone(m_rows, m_rows, total);
    }

private:
    const QuarterTurnProgress& m_progress;
    mutable int32_t m_rows = 0;
    mutable int32_t m_asked = -1;
};

// The 90 and 270 turns of whole-byte pixels on the row runner. The threads first touch their
// shares of the target's pages; then each of T pieces takes the contiguous block of source rows
// a static schedule would give a thread (the first Hs mod T pieces one row more) and works through
// it in strips whose target columns start at multiples of kTileRows; the calling thread reports
// its rows after each strip.
bool TurnTiledInParallel(const TurnContext& turn, const QuarterTurnProgress& progress)
{
    const int32_t height = turn.sourceHeight;
    const CallerRowsAsk ask(progress);
    RowsOptions options;
    const int32_t threads = RowsThreads(options);
    options.threads = threads;
    if (ParallelRows(0, threads, options, [&](int32_t piece) { TouchTargetShare(turn, piece, threads); }) !=
        RowsEnd::Done)
        return false;
    if (progress.Reports())
        options.progress = RowsProgress(ask);
    return ParallelRows(0, threads, options, [&](int32_t piece, int32_t thread, RowsControl& control) {
               const int32_t share = height / threads;
               const int32_t extra = height % threads;
               const int32_t first = piece * share + std::min(piece, extra);
               const int32_t end = first + share + (piece < extra ? 1 : 0);
               for (int32_t y = first; y < end;) {
                   if (control.Stopped())
                       return;
                   // Source row y is target column y (90) or Hs - 1 - y (270).
                   const int32_t toBoundary =
                       turn.clockwise ? kTileRows - y % kTileRows : (height - y - 1) % kTileRows + 1;
                   const int32_t rows = std::min(toBoundary, end - y);
                   TurnStrip(turn, y, rows);
                   y += rows;
                   if (thread == 0)
                       for (int32_t i = 0; i < rows; ++i)
                           ask.RowDone(control, height);
               }
           }) == RowsEnd::Done;
}

// The 90 and 270 turns of 1- and 4-bit pixels, shared out over the row runner's threads (static
// schedule). Those targets hold several target columns in one byte; the loop runs over groups of
// source rows whose target columns share their bytes, so that no two threads update one byte.
bool TurnPackedBitsInParallel(const TurnContext& turn, const QuarterTurnProgress& progress)
{
    const int32_t height = turn.sourceHeight;
    const int32_t perGroup = turn.bitCount == 1 ? 8 : 2;
    const int32_t groups = (height + perGroup - 1) / perGroup;
    const CallerRowsAsk ask(progress);
    RowsOptions options;
    if (progress.Reports())
        options.progress = RowsProgress(ask);
    return ParallelRows(0, groups, options, [&](int32_t group, int32_t thread, RowsControl& control) {
               const int32_t first = group * perGroup;
               const int32_t last = std::min(first + perGroup, height);
               for (int32_t column = first; column < last; ++column) {
                   // Target column c comes from source row c (90) or Hs - 1 - c (270).
                   const int32_t y = turn.clockwise ? column : height - 1 - column;
                   TurnPackedBitsRow(turn, y);
                   if (thread == 0)
                       ask.RowDone(control, height);
               }
           }) == RowsEnd::Done;
}

}  // namespace

int32_t NormalizeQuarterTurnAngle(int32_t angle)
{
    return static_cast<int32_t>((static_cast<int64_t>(angle) + 360) % 360);
}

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
        const int32_t wantWidth = quarter ? from->GetHeight() : from->GetWidth();
        const int32_t wantHeight = quarter ? from->GetWidth() : from->GetHeight();
        if (to->GetBitCount() != bitCount || to->GetWidth() != wantWidth || to->GetHeight() != wantHeight)
            return 0;
        if (bitCount <= 24 && (targetLock->bits == nullptr || from->IsChunked()))
            return 0;
    }
    // 1- and 4-bit pixels are OR-ed into place.
    if (bitCount == 1 || bitCount == 4) {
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
        const size_t bytes = std::min(sourceLock->stride, targetLock->stride);
        for (int32_t y = 0; y < targetLock->height; ++y)
            std::memcpy(targetRows(y), sourceRows(y), bytes);
        return 1;
    }
    case 180: {
        // Rows on the row runner; the progress follows the rows finished on every thread.
        const auto ask = [&](const RowsReport& r) { return report.Ask(r, r.done); };
        RowsOptions options;
        if (report.Reports())
            options.progress = RowsProgress(ask);
        return ParallelRows(0, targetLock->height, options, [&](int32_t y) {
                   ReverseRow(sourceRows(y), targetRows(height - 1 - y), width, bitCount);
               }) == RowsEnd::Done
                   ? 1
                   : 0;
    }
    case 90:
    case 270: {
        TurnContext context{sourceRows, targetRows, targetLock->bits,
                            static_cast<int64_t>(AlignedRowBytes(to->GetWidth(), bitCount)),
                            width, height, bitCount, turn == 90};
        const bool done = bitCount == 1 || bitCount == 4 ? TurnPackedBitsInParallel(context, report)
                                                         : TurnTiledInParallel(context, report);
        return done ? 1 : 0;
    }
    default: return 0;
    }
}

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

void RotatePointsQuarterTurn(SIZE size, int32_t angle, POINT* points, int32_t count)
{
    if (points == nullptr || count < 1)
        return;
    const int32_t turn = NormalizeQuarterTurnAngle(angle);
    for (int32_t i = 0; i < count; ++i) {
        const LONG x = points[i].x;
        const LONG y = points[i].y;
        switch (turn) {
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
