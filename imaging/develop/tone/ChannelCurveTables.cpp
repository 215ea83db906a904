#include "imaging/develop/tone/ChannelCurveTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/ToneCurveSpline.h"
#include "platform/ParallelRows.h"

namespace {

constexpr int32_t kTableStride = 65536;
// Entries of one part of a table built on the threads.
constexpr int32_t kBlock = 2048;

void FillIdentity(int32_t* table, int32_t first, int32_t last)
{
    for (int32_t i = first; i < last; ++i)
        table[i] = i;
}

bool IsStraight(int32_t count, const double* x, const double* y)
{
    return count == 2 && x[0] == 0.0 && y[0] == 0.0 && x[1] == 1.0 && y[1] == 1.0;
}

// Loads the points of a curve that is not the straight one, on the 0..1000 grid with y turned
// over, into spline in its cubic mode and prepares it.
void PrepareSpline(int32_t count, const double* x, const double* y, CToneCurveSpline& spline)
{
    const int32_t n = std::max(count, 0);
    int32_t points[2 * CToneCurveSpline::kMaxPoints];
    for (int32_t i = 0; i < n; ++i) {
        points[2 * i] = static_cast<int32_t>(x[i] * 1000.0 + 0.5);
        points[2 * i + 1] = static_cast<int32_t>((1.0 - y[i]) * 1000.0 + 0.5);
    }
    spline.SetMode(CToneCurveSpline::kCubic);
    spline.SetPoints(points, n);
    spline.Prepare();
}

// Entries first .. last - 1 of a prepared curve's table of size entries.
void SampleSpline(const CToneCurveSpline& spline, int32_t* table, int32_t size, int32_t first, int32_t last)
{
    spline.BuildTableRange(table, 1000.0, 0.0, 1000.0, 0.0, size, first, last);
}

// The composition's result for the master value v: (v / top)^exponent x top + 0.5 truncated and
// held to 0..top, 0 for a negative v. A power of 1 is the value itself (pow is exact there), so
// the RAW tone stage's curves skip the call.
uint16_t PowerEntry(int32_t v, double exponent, double topD, int32_t top)
{
    int32_t result = 0;
    if (v >= 0) {
        const double x = v / topD;
        const double value = (exponent == 1.0 ? x : std::pow(x, exponent)) * topD + 0.5;
        if (value >= topD)
            result = top;
        else if (value > 0.0)
            result = static_cast<int32_t>(value);
    }
    return static_cast<uint16_t>(result);
}

int32_t Blocks(int32_t size) { return (size + kBlock - 1) / kBlock; }

// The power tables of the exponents used last, kept between builds: a curve edited point by point
// keeps its gammas, so the next build of its tables finds its powers here. A table is a function
// of its exponent (compared bit by bit) and size alone. Four are kept, 128 KB each at most; the one
// used longest ago makes room for a new one.
class PowerTables {
public:
    std::shared_ptr<const uint16_t[]> Find(double exponent, int32_t size)
    {
        const uint64_t bits = Bits(exponent);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Entry& entry : m_entries) {
            if (entry.table && entry.bits == bits && entry.size == size) {
                entry.used = ++m_clock;
                return entry.table;
            }
        }
        return nullptr;
    }

    void Keep(double exponent, int32_t size, const std::shared_ptr<const uint16_t[]>& table)
    {
        const uint64_t bits = Bits(exponent);
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry* slot = &m_entries[0];
        for (Entry& entry : m_entries) {
            if (entry.table && entry.bits == bits && entry.size == size) {
                slot = &entry;
                break;
            }
            if (!entry.table || entry.used < slot->used)
                slot = &entry;
            if (!slot->table)
                break;
        }
        *slot = Entry{bits, size, ++m_clock, table};
    }

private:
    struct Entry {
        uint64_t bits = 0;
        int32_t size = 0;
        uint64_t used = 0;
        std::shared_ptr<const uint16_t[]> table;
    };

    static uint64_t Bits(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }

    std::mutex m_mutex;
    uint64_t m_clock = 0;
    Entry m_entries[4];
};

PowerTables& KeptPowerTables()
{
    static PowerTables tables;
    return tables;
}

}  // namespace

int32_t BuildSplineCurveTable(int32_t count, const double* x, const double* y, int32_t* table, int32_t size)
{
    if (count > CToneCurveSpline::kMaxPoints)
        return 0;
    if (IsStraight(count, x, y)) {
        FillIdentity(table, 0, size);
        return 1;
    }
    CToneCurveSpline spline;
    PrepareSpline(count, x, y, spline);
    SampleSpline(spline, table, size, 0, size);
    return 1;
}

int32_t BuildChannelCurveTables(uint16_t* out, int32_t masterCount, const double* masterX, const double* masterY,
                                double masterGamma, int32_t rCount, const double* rX, const double* rY, double rGamma,
                                int32_t gCount, const double* gX, const double* gY, double gGamma, int32_t bCount,
                                const double* bX, const double* bY, double bGamma, int32_t size, int32_t masterOnly)
{
    if (out == nullptr || size < 2 || size > kTableStride)
        return 0;
    const double p = 1.0 / masterGamma;
    if (masterOnly != 0)
        rGamma = gGamma = bGamma = 1.0;
    const double exponent[3] = {p / rGamma, p / gGamma, p / bGamma};

    const struct {
        int32_t count;
        const double* x;
        const double* y;
    } curves[4] = {{masterCount, masterX, masterY}, {rCount, rX, rY}, {gCount, gX, gY}, {bCount, bX, bY}};
    for (int k = 0; k < (masterOnly != 0 ? 1 : 4); ++k)
        if (curves[k].count > CToneCurveSpline::kMaxPoints)
            return 0;

    // The power depends only on the master value and the exponent: one table of it over the
    // master values 0..top for each distinct exponent, which the channels that have that exponent
    // share. (A master value beyond top, where the cubic overshoots, is worked out where it is met.)
    int32_t powerOf[3];
    double distinct[3];
    int32_t distinctCount = 0;
    for (int c = 0; c < 3; ++c) {
        int32_t k = 0;
        while (k < distinctCount && std::memcmp(&distinct[k], &exponent[c], sizeof(double)) != 0)
            ++k;
        if (k == distinctCount)
            distinct[distinctCount++] = exponent[c];
        powerOf[c] = k;
    }

    const size_t entries = static_cast<size_t>(size);
    std::unique_ptr<int32_t[]> tables(new (std::nothrow) int32_t[4 * entries]);
    std::unique_ptr<CToneCurveSpline[]> splines(new (std::nothrow) CToneCurveSpline[4]);
    if (!tables || !splines)
        return 0;
    // The power tables kept from earlier builds, and new ones for the exponents not among them.
    std::shared_ptr<const uint16_t[]> powers[3];
    uint16_t* fresh[3] = {nullptr, nullptr, nullptr};
    int32_t missing[3];
    int32_t missingCount = 0;
    for (int32_t k = 0; k < distinctCount; ++k) {
        powers[k] = KeptPowerTables().Find(distinct[k], size);
        if (powers[k])
            continue;
        uint16_t* table = new (std::nothrow) uint16_t[entries];
        if (table == nullptr)
            return 0;
        try {
            powers[k] = std::shared_ptr<const uint16_t[]>(table);
        } catch (const std::bad_alloc&) {
            return 0;  // the table was released by the failed construction
        }
        fresh[k] = table;
        missing[missingCount++] = k;
    }
    int32_t* master = tables.get();
    int32_t* table[4] = {master, master + entries, master + 2 * entries, master + 3 * entries};
    bool identity[4];
    for (int k = 0; k < 4; ++k) {
        identity[k] = (k > 0 && masterOnly != 0) || IsStraight(curves[k].count, curves[k].x, curves[k].y);
        if (!identity[k])
            PrepareSpline(curves[k].count, curves[k].x, curves[k].y, splines[k]);
    }

    const int32_t top = size - 1;
    const double topD = static_cast<double>(top);
    const int32_t blocks = Blocks(size);
    // Rows are parts of tables, handed to whichever thread is free: the four curves' tables, then
    // the power tables (their costs differ from part to part), then the composition.
    RowsOptions shared;
    shared.chunk = 1;
    // Nothing here fails or asks a progress, so every run ends Done; a table that did not would
    // be neither kept nor used.
    const RowsEnd curvesEnd = ParallelRows(0, 4 * blocks, shared, [&](int32_t row) {
        const int32_t k = row / blocks;
        const int32_t first = (row % blocks) * kBlock;
        const int32_t last = std::min(first + kBlock, size);
        if (identity[k])
            FillIdentity(table[k], first, last);
        else
            SampleSpline(splines[k], table[k], size, first, last);
    });
    const RowsEnd powersEnd = ParallelRows(0, missingCount * blocks, shared, [&](int32_t row) {
        const int32_t k = missing[row / blocks];
        const int32_t first = (row % blocks) * kBlock;
        const int32_t last = std::min(first + kBlock, size);
        uint16_t* power = fresh[k];
        for (int32_t v = first; v < last; ++v)
            power[v] = PowerEntry(v, distinct[k], topD, top);
    });
    if (curvesEnd != RowsEnd::Done || powersEnd != RowsEnd::Done)
        return 0;
    for (int32_t m = 0; m < missingCount; ++m)
        KeptPowerTables().Keep(distinct[missing[m]], size, powers[missing[m]]);
    ParallelRows(0, blocks, RowsOptions{}, [&](int32_t row) {
        const int32_t first = row * kBlock;
        const int32_t last = std::min(first + kBlock, size);
        for (int c = 0; c < 3; ++c) {
            const int32_t* channel = table[c + 1];
            const uint16_t* power = powers[powerOf[c]].get();
            uint16_t* result = out + c * kTableStride;
            for (int32_t i = first; i < last; ++i) {
                const int32_t v = master[std::clamp(channel[i], 0, top)];
                result[i] = v >= 0 && v <= top ? power[v] : PowerEntry(v, exponent[c], topD, top);
            }
        }
    });
    return 1;
}
