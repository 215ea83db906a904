#include "imaging/develop/local/LocalLevels.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/develop/kernels/DevelopHelpers.h"
#include "imaging/develop/settings/DevelopTuning.h"
#include "imaging/develop/local/LocalLevelsRows.h"
#include "platform/Handles.h"
#include "platform/ParallelRows.h"
#include "platform/ParallelRuntime.h"

namespace {

using KernelHandle = CUniqueHandle<handle_traits::Kernel>;

constexpr int32_t kIntMax = 0x7fffffff;
constexpr int32_t kIntMin = -kIntMax - 1;

// Radius lists.
constexpr wchar_t kLevelsSection[] = L"LocalLevels";
constexpr DevelopTuningKey kIterDivFac{L"IterDivFac", 5, 2, kIntMax};
constexpr DevelopTuningKey kIterMinRad{L"IterMinRad", 1, kIntMin, kIntMax};
// Weighted pass.
constexpr DevelopTuningKey kMFac{L"MFac", 2, 1, kIntMax};
constexpr DevelopTuningKey kDFac{L"DFac", 2, 1, kIntMax};
// Centre weights are kept positive, so that a pixel's weight sum is never 0, and small enough for
// their 12-bit fixed-point value to fit 32 bits.
constexpr DevelopTuningKey kCenterWeight{L"10CenterWeight", 10, 1, 1000000};
constexpr DevelopTuningKey kSigma{L"Sigma", 30, kIntMin, kIntMax};
constexpr DevelopTuningKey kGiwoDivFac{L"DivFac", 120, 1, kIntMax};
// Exponents, powers and bases that keep every neighbour weight within 0 .. 4096.
constexpr DevelopTuningKey kGiwoExp{L"100000exp", 600000, 0, kIntMax};
constexpr DevelopTuningKey kGiwoPow{L"100000pow", 100000, 0, kIntMax};
constexpr DevelopTuningKey kSmcmBase{L"100000e", 271828, 100000, kIntMax};
constexpr DevelopTuningKey kSmcmWidth{L"T", 35, 1, kIntMax};

// The row loops ask their report after every hundredth row (and before the first and after the
// last): often enough for a cancel to come soon, rarely enough to cost nothing.
constexpr int32_t kReportEveryRows = 100;
constexpr uint64_t kPlaneSizeLimit = uint64_t{1} << 61;

uint32_t PlaneStride(int32_t width)
{
    return (static_cast<uint32_t>(width) + 3u) & ~3u;
}

// The runner's progress for a row loop that reports (record, rows finished, rows); a 0 answer stops
// the rows not yet begun unless the loop goes on regardless (the cancel still reaches the next pass
// through the record).
struct RowLoopReport {
    LocalLevelsReport report;
    LocalLevelsProgress* record;
    bool stopOnCancel = true;

    bool operator()(const RowsReport& r) const
    {
        return report(record, r.done, r.total) != 0 || !stopOnCancel;
    }
};

RowsOptions ReportingRows(const RowLoopReport& ask)
{
    RowsOptions options;
    options.chunk = 100;
    if (ask.report != nullptr)
        options.progress = RowsProgress(ask, kReportEveryRows);
    return options;
}

// The box rule: a full box divides through the table, a cut one by its count.
inline uint8_t BoxAverage(uint32_t sum, int64_t count, int64_t full, const uint8_t* table)
{
    if (count == full)
        return table[sum];
    return static_cast<uint8_t>(sum / static_cast<uint32_t>(count));
}

// The table is only read by full boxes, which need a box no longer than the plane's longer side;
// for wider boxes none is made.
std::vector<uint8_t> BoxTableFor(int64_t b, int32_t width, int32_t height)
{
    if (2 * b + 1 > std::max(width, height))
        return {};
    return BuildLocalLevelsBoxTable(static_cast<int32_t>(b));
}

// The box averages of a row of running sums over count samples: a full box (count == full, that
// is 2b + 1) rounds with b + 1, a box cut by an edge divides by its count.
inline void DivideRowSums(const uint32_t* sums, uint8_t* out, int32_t width, int64_t count, int64_t full)
{
    const int64_t b = full / 2;
    if (count == full)
        DivideBoxSums(sums, out, width, static_cast<uint32_t>(b + 1), static_cast<uint32_t>(full));
    else
        DivideBoxSums(sums, out, width, 0, static_cast<uint32_t>(count));
}

// Vertical box averages of the rows [c - b, c + b] (kept inside the plane) of the horizontal
// averages, for the centres c = 0 .. height - 1, with running column sums. Blocks of columns run
// on OpenMP threads, each with its own sums. The blocks are as wide as the threads allow: walking
// down narrow strips of rows far apart is much slower than reading long stretches of each row.
// False when the sums cannot be had.
bool VerticalBoxPass(const uint8_t* rows, uint8_t* out, int32_t width, int32_t height, uint32_t stride, int64_t b)
{
    RowsOptions options;
    options.chunk = 1;
    const int32_t threads = RowsThreads(options);
    const int32_t perThread = static_cast<int32_t>((static_cast<int64_t>(width) + threads - 1) / threads);
    const int32_t blockWidth = std::max(256, (perThread + 63) & ~63);
    const int32_t blocks = static_cast<int32_t>((static_cast<int64_t>(width) + blockWidth - 1) / blockWidth);
    const int64_t full = 2 * b + 1;
    const size_t sumsPerThread = static_cast<size_t>(std::min(blockWidth, width));
    PerThreadScratch<std::vector<uint32_t>> allSums;
    if (!allSums.Make(options, [sumsPerThread] { return std::vector<uint32_t>(sumsPerThread); }))
        return false;
    return ParallelRowsWith(0, blocks, options, allSums, [&](int32_t block, std::vector<uint32_t>& own) {
            uint32_t* sums = own.data();
            const int32_t first = block * blockWidth;
            const int32_t count = std::min(blockWidth, width - first);
            std::fill(sums, sums + count, 0u);
            for (int64_t t = 0; t < static_cast<int64_t>(height) + b; ++t) {
                if (t < height)
                    AddRowToSums(sums, rows + static_cast<size_t>(t) * stride + first, count);
                const int64_t c = t - b;
                if (c >= 0) {
                    const int64_t window = std::min<int64_t>(t, height - 1) - std::max<int64_t>(0, t - 2 * b) + 1;
                    DivideRowSums(sums, out + static_cast<size_t>(c) * stride + first, count, window, full);
                }
                const int64_t leaving = t - 2 * b;
                if (leaving >= 0 && leaving < height)
                    SubtractRowFromSums(sums, rows + static_cast<size_t>(leaving) * stride + first, count);
            }
        }) == RowsEnd::Done;
}

// The weighted mean of the blurred samples at rows[j][base + cols[i]] against the centre sample s
// with weight C: (weight / 2 + sum) / weight.
template <class Sum>
inline uint8_t WeightedMean(int32_t s, const uint8_t* const* rows, size_t samples, const int32_t* cols, int32_t base,
                            const int32_t* weights, int32_t centre)
{
    const int32_t* weight = weights + 256 - s;
    Sum sum = static_cast<Sum>(s) * centre;
    Sum total = centre;
    for (size_t j = 0; j < samples; ++j) {
        const uint8_t* row = rows[j] + base;
        for (size_t i = 0; i < samples; ++i) {
            const int32_t v = row[cols[i]];
            const int32_t k = weight[v];
            total += k;
            sum += static_cast<Sum>(k) * v;
        }
    }
    return static_cast<uint8_t>((total / 2 + sum) / total);
}

inline uint8_t Med3(uint8_t a, uint8_t b, uint8_t c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace

std::vector<int32_t> BuildLocalLevelsRadii(int32_t startRadius, int32_t divisor, int32_t minimum)
{
    std::vector<int32_t> radii{startRadius};
    if (divisor < 2)
        return radii;
    int64_t radius = startRadius;
    while (static_cast<int32_t>(radii.size()) < kMaxLocalLevelsRadii) {
        const int64_t next = (radius + 1) / divisor;
        if (next < minimum || next >= radius)
            break;
        radii.push_back(static_cast<int32_t>(next));
        radius = next;
    }
    return radii;
}

std::vector<int32_t> BuildLocalLevelsRadiiForKernel(int32_t startRadius, int32_t kernel)
{
    if (kernel < 0 || kernel > 3 || startRadius < 0)
        return {};
    if (kernel == 0)
        return BuildLocalLevelsRadii(startRadius, 2, 10);
    return BuildLocalLevelsRadii(startRadius, ReadDevelopTuningValue(kLevelsSection, kIterDivFac),
                                 ReadDevelopTuningValue(kLevelsSection, kIterMinRad));
}

std::vector<uint8_t> BuildLocalLevelsBoxTable(int32_t b)
{
    const uint32_t n = 2 * static_cast<uint32_t>(b) + 1;
    std::vector<uint8_t> table(static_cast<size_t>(n) * 256);
    for (uint32_t s = 0; s < n * 256; ++s)
        table[s] = static_cast<uint8_t>(std::min<uint32_t>((s + static_cast<uint32_t>(b) + 1) / n, 255));
    return table;
}

bool BuildLocalLevelsWeights(int32_t kernel, int32_t (&weights)[512], int32_t& centreWeight)
{
    const wchar_t* section = nullptr;
    switch (kernel) {
    case 1:
        section = L"Sigma";
        break;
    case 2:
        section = L"GIWO";
        break;
    case 3:
        section = L"SMCM";
        break;
    default:
        return false;
    }
    centreWeight = static_cast<int32_t>(ReadDevelopTuningValue(section, kCenterWeight) * 409.6);
    if (kernel == 1) {
        // Every admitted difference weighs as much as an unweighted neighbour of the other
        // kernels (4096, the scale of the centre weight), so that the pass averages over them.
        const int32_t sigma = ReadDevelopTuningValue(section, kSigma);
        for (int32_t k = -256; k < 256; ++k)
            weights[k + 256] = (std::abs(k) <= sigma) ? 4096 : 0;
    } else if (kernel == 2) {
        const double divisor = ReadDevelopTuningValue(section, kGiwoDivFac);
        const double exponent = ReadDevelopTuningValue(section, kGiwoExp) * 0.00001;
        const double power = ReadDevelopTuningValue(section, kGiwoPow) * 0.00001;
        for (int32_t k = -256; k < 256; ++k) {
            const double difference = std::abs(k);
            weights[k + 256] =
                static_cast<int32_t>(std::pow(std::pow(difference, power) / divisor + 1.0, -exponent) * 4096.0);
        }
        weights[256] = 4096;
    } else {
        const double base = ReadDevelopTuningValue(section, kSmcmBase) * 0.00001;
        const double width = ReadDevelopTuningValue(section, kSmcmWidth);
        for (int32_t k = -256; k < 256; ++k) {
            const double k2 = static_cast<double>(k) * k;
            weights[k + 256] = static_cast<int32_t>(std::pow(base, -k2 / (width * width)) * 4096.0);
        }
    }
    return true;
}

void BoxFilterRow(const uint8_t* input, uint8_t* output, int32_t n, int32_t b, const uint8_t* table, bool highBytes)
{
    if (n <= 0)
        return;
    const int step = highBytes ? 2 : 1;
    const uint8_t* samples = input + (highBytes ? 1 : 0);
    const int64_t full = 2 * static_cast<int64_t>(b) + 1;
    const int64_t last = n - 1;
    uint32_t sum = 0;
    const int64_t firstEnd = std::min<int64_t>(last, b);
    for (int64_t i = 0; i <= firstEnd; ++i)
        sum += samples[i * step];
    // The full boxes of an 8-bit row, b .. n - 1 - b, run eight at a time.
    const bool fast = !highBytes && full <= n && full <= kFloatBoxDivisorLimit;
    const int64_t fastBegin = fast ? b : n;
    const int64_t fastEnd = fast ? n - b : n;
    for (int64_t x = 0; x < n; ++x) {
        if (x > 0) {
            const int64_t entering = x + b;
            const int64_t leaving = x - b - 1;
            if (entering <= last)
                sum += samples[entering * step];
            if (leaving >= 0)
                sum -= samples[leaving * step];
        }
        if (x == fastBegin) {
            sum = FullBoxRow(samples, output, static_cast<int32_t>(fastBegin), static_cast<int32_t>(fastEnd), b, sum);
            x = fastEnd - 1;
            continue;
        }
        const int64_t count = std::min<int64_t>(last, x + b) - std::max<int64_t>(0, x - b) + 1;
        output[x] = BoxAverage(sum, count, full, table);
    }
}

int32_t LocalLevelsMedianPass(const BITMAPINFOHEADER& header, const uint8_t* input, uint8_t* output, int32_t radius,
                              LocalLevelsReport report, LocalLevelsProgress* record)
{
    const int32_t w = header.biWidth;
    const int32_t h = std::abs(header.biHeight);
    if (w <= 0 || h <= 0 || radius < 0)
        return 1;
    const uint32_t stride = PlaneStride(w);
    const int64_t b = radius / 2;
    const int64_t d = radius - b;
    const int64_t n = 2 * b + 1;
    const int64_t blurredCount = 2 * d + 1;
    const std::vector<uint8_t> table = BoxTableFor(b, w, h);

    std::vector<int32_t> left(static_cast<size_t>(w));
    std::vector<int32_t> right(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x) {
        left[x] = static_cast<int32_t>(std::max<int64_t>(x, d) - d);
        right[x] = static_cast<int32_t>(std::min<int64_t>(x, w - 1 - d) + d);
    }
    // Rings: the last n horizontal averages (only rows that exist, so at most h of them) and the
    // last 2d + 1 blurred rows (centres y - d .. y + d, those outside the image included).
    const int64_t averagedRows = std::min<int64_t>(n, h);
    std::vector<uint8_t> averaged(static_cast<size_t>(averagedRows) * w);
    // Centres run from -b to h - 1 + d; a ring that holds them all never wraps.
    std::vector<uint8_t> blurred(static_cast<size_t>(std::min<int64_t>(blurredCount, h + b + d)) * w);
    const int64_t blurredRing = static_cast<int64_t>(blurred.size() / static_cast<size_t>(w));
    std::vector<uint32_t> sums(static_cast<size_t>(w), 0);
    auto averagedRow = [&](int64_t row) { return averaged.data() + static_cast<size_t>(row % averagedRows) * w; };
    auto blurredRow = [&](int64_t centre) {
        const int64_t slot = ((centre % blurredRing) + blurredRing) % blurredRing;
        return blurred.data() + static_cast<size_t>(slot) * w;
    };

    const int64_t steps = static_cast<int64_t>(h) + radius;
    for (int64_t t = 0; t < steps; ++t) {
        if (t < h) {
            uint8_t* row = averagedRow(t);
            BoxFilterRow(input + static_cast<size_t>(t) * stride, row, w, static_cast<int32_t>(b), table.data(),
                         false);
            AddRowToSums(sums.data(), row, w);
        }
        const int64_t count = std::min<int64_t>(t, h - 1) - std::max<int64_t>(0, t - 2 * b) + 1;
        if (count > 0)
            DivideRowSums(sums.data(), blurredRow(t - b), w, count, n);
        const int64_t y = t - radius;
        if (y >= 0 && y < h) {
            const uint8_t* top = blurredRow(std::max<int64_t>(y - d, 0));
            const uint8_t* middle = blurredRow(y);
            const uint8_t* bottom = blurredRow(std::min<int64_t>(y + d, h - d));
            const uint8_t* source = input + static_cast<size_t>(y) * stride;
            uint8_t* target = output + static_cast<size_t>(y) * stride;
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t s = source[x];
                const int32_t l = left[x];
                const int32_t r = right[x];
                const uint8_t straight = Med3(s, Med3(top[x], bottom[x], s), Med3(middle[l], middle[r], s));
                const uint8_t diagonal = Med3(s, Med3(top[l], bottom[r], s), Med3(top[r], bottom[l], s));
                target[x] = Med3(s, straight, diagonal);
            }
        }
        const int64_t leaving = t - 2 * b;
        if (leaving >= 0 && leaving < h) {
            SubtractRowFromSums(sums.data(), averagedRow(leaving), w);
        }
        if (report != nullptr && report(record, static_cast<int32_t>(t), h) == 0)
            return 0;
    }
    return 1;
}

int32_t LocalLevelsWeightedPass(const BITMAPINFOHEADER& header, const uint8_t* input, uint8_t* output,
                                int32_t radius, int32_t kernel, LocalLevelsReport report,
                                LocalLevelsProgress* record)
{
    if (header.biBitCount != 8)
        return 0;
    const int32_t w = header.biWidth;
    const int32_t h = std::abs(header.biHeight);
    int32_t weights[512];
    int32_t centre = 0;
    if (!BuildLocalLevelsWeights(kernel, weights, centre) || radius < 0)
        return 0;
    if (w <= 0 || h <= 0)
        return 1;
    const int32_t mFac = ReadDevelopTuningValue(kLevelsSection, kMFac);
    const int32_t dFac = ReadDevelopTuningValue(kLevelsSection, kDFac);
    const int64_t b = radius / mFac;
    const int64_t d = radius - b;
    const int64_t window = 2 * d + 1;
    const int64_t step = std::max<int64_t>(window / dFac, 1);
    const uint32_t stride = PlaneStride(w);
    const std::vector<uint8_t> table = BoxTableFor(b, w, h);

    std::unique_ptr<uint8_t[]> blur;
    uint64_t bytes = 0;
    if (!AllocateBuffer(blur, h, stride, bytes))
        return 0;

    // Horizontal averages into the output map, then the vertical ones into the blur plane.
    const int32_t boxRadius = static_cast<int32_t>(std::min<int64_t>(b, kIntMax));
    RowsOptions boxRows;
    boxRows.chunk = 100;
    if (ParallelRows(0, h, boxRows, [&](int32_t y) {
            BoxFilterRow(input + static_cast<size_t>(y) * stride, output + static_cast<size_t>(y) * stride, w,
                         boxRadius, table.data(), false);
        }) != RowsEnd::Done)
        return 0;
    if (report != nullptr && report(record, 0, h) == 0)
        return 0;
    if (!VerticalBoxPass(output, blur.get(), w, h, stride, b))
        return 0;
    if (report != nullptr && report(record, 0, h) == 0)
        return 0;

    // The sample grid: offsets -d, -d + step, ... up to d in each direction.
    std::vector<int64_t> offsets;
    for (int64_t j = 0; j < window; j += step)
        offsets.push_back(j - d);
    const size_t samples = offsets.size();
    std::vector<int32_t> columns;  // per x, its sample columns
    columns.resize(static_cast<size_t>(w) * samples);
    for (int32_t x = 0; x < w; ++x) {
        for (size_t i = 0; i < samples; ++i)
            columns[static_cast<size_t>(x) * samples + i] =
                static_cast<int32_t>(std::clamp<int64_t>(x + offsets[i], 0, w - 1));
    }

    // Interior columns [interiorBegin, interiorEnd) and whether 32 bits hold every weighted sum.
    std::vector<int32_t> gridOffsets(samples);
    for (size_t i = 0; i < samples; ++i)
        gridOffsets[i] = static_cast<int32_t>(offsets[i]);
    const int64_t interiorBegin = std::min<int64_t>(d, w);
    const int64_t interiorEnd = std::max<int64_t>(w - d, interiorBegin);
    const bool narrow = (static_cast<int64_t>(samples * samples) * 4096 + centre) * 256 < 0x7fffffff;
    const bool grid3 = samples == 3 && WeightedMeanFitsInt32(weights, centre);
    int64_t packed[512];
    PackLocalLevelsWeights(weights, packed);

    const uint8_t* blurBits = blur.get();
    const RowLoopReport ask{report, record};
    const RowsOptions options = ReportingRows(ask);
    PerThreadScratch<std::vector<const uint8_t*>> rowTables;
    if (!rowTables.Make(options, [samples] { return std::vector<const uint8_t*>(samples); }))
        return 0;
    return ParallelRowsWith(0, h, options, rowTables, [&](int32_t y, std::vector<const uint8_t*>& table) {
            const uint8_t** rows = table.data();
            for (size_t j = 0; j < samples; ++j)
                rows[j] = blurBits + static_cast<size_t>(std::clamp<int64_t>(y + offsets[j], 0, h - 1)) * stride;
            const uint8_t* source = input + static_cast<size_t>(y) * stride;
            uint8_t* target = output + static_cast<size_t>(y) * stride;
            // Columns whose whole grid lies inside the row need no clamped column table.
            int32_t x = 0;
            for (; x < interiorBegin; ++x)
                target[x] = WeightedMean<int64_t>(source[x], rows, samples, columns.data() + static_cast<size_t>(x) * samples, 0,
                                                  weights, centre);
            if (grid3) {
                WeightedMeanRow3(source, rows, gridOffsets.data(), packed, centre, x,
                                 static_cast<int32_t>(interiorEnd), target);
                x = static_cast<int32_t>(interiorEnd);
            } else if (narrow) {
                for (; x < interiorEnd; ++x)
                    target[x] = WeightedMean<int32_t>(source[x], rows, samples, gridOffsets.data(), x, weights, centre);
            }
            for (; x < w; ++x)
                target[x] = WeightedMean<int64_t>(source[x], rows, samples, columns.data() + static_cast<size_t>(x) * samples, 0,
                                                  weights, centre);
        }) == RowsEnd::Done
               ? 1
               : 0;
}

int32_t ReportLocalLevelsProgress(LocalLevelsProgress* record, int32_t row, int32_t rows)
{
    if (record->cancelled.load() != 0)
        return 0;
    if (record->callback == nullptr)
        return 1;
    const float position =
        (static_cast<float>(row) / static_cast<float>(rows) + static_cast<float>(record->passesDone)) /
        static_cast<float>(record->passesTotal);
    const float q = position * (record->rangeEnd - record->rangeStart) + record->rangeStart;
    const int32_t percent = static_cast<int32_t>(std::round(q * 100.0f));
    if (record->callback(record->context, percent, 100) != 0)
        return 1;
    record->cancelled.store(1);
    return 0;
}

int32_t ReportWorkerProgress(LocalLevelsProgress* record, int32_t row, int32_t rows)
{
    if (record->cancelled.load() != 0)
        return 0;
    record->fraction.store((static_cast<double>(row) / rows + record->passesDone) / record->passesTotal);
    SetEvent(record->event);
    // Between the phases of a pass, a worker whose partner has finished takes all the threads.
    if (record->runningWorkers != nullptr && omp_in_parallel() == 0 && record->runningWorkers->load() < 2)
        omp_set_num_threads(record->allThreads);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Plane makers

namespace {

// The rows of a source, locked for as long as the object lives.
struct SourceRows {
    explicit SourceRows(const CDIBPtr& source)
    {
        if (source.IsNull())
            return;
        access = source->Lock(source);
        if (!access || (access->bits == nullptr && access->chunks == nullptr))
            return;
        const DIBRowPointerFunctor row = access->GetFunctor_GetRowPointer();
        rows.resize(static_cast<size_t>(access->height));
        for (int32_t y = 0; y < access->height; ++y) {
            rows[y] = row(y);
            if (rows[y] == nullptr)
                return;
        }
        ok = true;
    }
    std::optional<CDIBLockedBitsPointerAccess> access;
    std::vector<const uint8_t*> rows;
    bool ok = false;
};

// Runs make(sourceRow, planeRowOffset) over the rows in parallel with the makers' reporting;
// stopOnCancel skips the rows left after a 0 answer. Returns whether every row ran and no report
// stopped it.
template <class Make>
bool ForEachPlaneRow(const SourceRows& source, LocalLevelsProgress* record, bool stopOnCancel, Make make)
{
    const uint32_t stride = PlaneStride(source.access->width);
    const RowLoopReport ask{ReportLocalLevelsProgress, record, stopOnCancel};
    return ParallelRows(0, source.access->height, ReportingRows(ask), [&](int32_t y) {
               make(source.rows[y], static_cast<size_t>(y) * stride);
           }) == RowsEnd::Done;
}

bool IsColour24Or32(const CDIBLockedBitsPointerAccess& access)
{
    return access.bitCount == 24 || access.bitCount == 32;
}

}  // namespace

int32_t MakeLuminancePlaneRGB(const CDIBPtr& source, uint8_t* plane, LocalLevelsProgress* record)
{
    SourceRows rows(source);
    if (!rows.ok || !IsColour24Or32(*rows.access))
        return 0;
    const int32_t w = rows.access->width;
    const int32_t bytes = rows.access->bitCount / 8;
    ForEachPlaneRow(rows, record, false, [&](const uint8_t* in, size_t offset) {
        uint8_t* out = plane + offset;
        for (int32_t x = 0; x < w; ++x, in += bytes)
            out[x] = static_cast<uint8_t>((114u * in[0] + 587u * in[1] + 299u * in[2] + 500u) / 1000u);
    });
    return 1;
}

int32_t MakeLuminancePlaneRGB64(const CDIBPtr& source, uint8_t* plane, LocalLevelsProgress* record)
{
    SourceRows rows(source);
    if (!rows.ok || rows.access->bitCount != 64)
        return 0;
    const int32_t w = rows.access->width;
    ForEachPlaneRow(rows, record, false, [&](const uint8_t* in, size_t offset) {
        uint8_t* out = plane + offset;
        for (int32_t x = 0; x < w; ++x, in += 8) {
            uint16_t rgb[3];
            std::memcpy(rgb, in, sizeof rgb);
            out[x] = static_cast<uint8_t>((299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2]) / 256000u);
        }
    });
    return 1;
}

int32_t MakeMinMaxPlanes(const CDIBPtr& source, uint8_t* minPlane, uint8_t* maxPlane, LocalLevelsProgress* record)
{
    SourceRows rows(source);
    if (!rows.ok || !IsColour24Or32(*rows.access))
        return 0;
    const int32_t w = rows.access->width;
    const int32_t bytes = rows.access->bitCount / 8;
    const bool done = ForEachPlaneRow(rows, record, true, [&](const uint8_t* in, size_t offset) {
        for (int32_t x = 0; x < w; ++x, in += bytes) {
            if (minPlane != nullptr)
                minPlane[offset + x] = std::min({in[0], in[1], in[2]});
            if (maxPlane != nullptr)
                maxPlane[offset + x] = std::max({in[0], in[1], in[2]});
        }
    });
    return done ? 1 : 0;
}

int32_t MakeMinMaxPlanes64(const CDIBPtr& source, uint8_t* minPlane, uint8_t* maxPlane,
                           LocalLevelsProgress* record)
{
    SourceRows rows(source);
    if (!rows.ok || rows.access->bitCount != 64)
        return 0;
    const int32_t w = rows.access->width;
    const bool done = ForEachPlaneRow(rows, record, true, [&](const uint8_t* in, size_t offset) {
        for (int32_t x = 0; x < w; ++x, in += 8) {
            uint16_t rgb[3];
            std::memcpy(rgb, in, sizeof rgb);
            if (minPlane != nullptr)
                minPlane[offset + x] = static_cast<uint8_t>(std::min({rgb[0], rgb[1], rgb[2]}) >> 8);
            if (maxPlane != nullptr)
                maxPlane[offset + x] = static_cast<uint8_t>(std::max({rgb[0], rgb[1], rgb[2]}) >> 8);
        }
    });
    return done ? 1 : 0;
}

int32_t MakeLuminancePlane(const CDIBPtr& source, std::unique_ptr<uint8_t[]>& plane, LocalLevelsProgress* record)
{
    plane.reset();
    if (source.IsNull())
        return 0;
    const int32_t format = source->GetFormat();
    const int32_t w = source->GetWidth();
    const int32_t h = source->GetHeight();
    const uint32_t stride = PlaneStride(w);
    std::unique_ptr<uint8_t[]> made;
    uint64_t bytes = 0;
    if (!AllocateBuffer(made, h, stride, bytes))
        return 0;
    int32_t ok = 0;
    if (format == kPixelFormatGray16) {
        SourceRows rows(source);
        ok = rows.ok ? 1 : 0;
        for (int32_t y = 0; y < h && ok != 0; ++y) {
            const uint8_t* in = rows.rows[y];
            uint8_t* out = made.get() + static_cast<size_t>(y) * stride;
            for (int32_t x = 0; x < w; ++x)
                out[x] = in[2 * x + 1];
            ok = ReportLocalLevelsProgress(record, y, h);
        }
    } else if (format == kPixelFormatRGBA64) {
        ok = MakeLuminancePlaneRGB64(source, made.get(), record);
    } else if (format == kPixelFormatBGR24 || format == kPixelFormatBGRA32) {
        ok = MakeLuminancePlaneRGB(source, made.get(), record);
    }
    if (ok == 0)
        return 0;
    plane = std::move(made);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The two roads

namespace {

std::atomic<int32_t> g_failingWorkerStart{0};

// One pass at the radius with the kernel.
int32_t RunPass(const BITMAPINFOHEADER& header, const uint8_t* input, uint8_t* output, int32_t radius,
                int32_t kernel, LocalLevelsReport report, LocalLevelsProgress* record)
{
    if (kernel == 0)
        return LocalLevelsMedianPass(header, input, output, radius, report, record);
    return LocalLevelsWeightedPass(header, input, output, radius, kernel, report, record);
}

// The 40-byte header that describes a plane of the source's size to the passes.
BITMAPINFOHEADER PlaneHeader(const CDIBPtr& source)
{
    BITMAPINFOHEADER header{};
    if (source->GetHeader() != nullptr)
        header = *source->GetHeader();
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = source->GetWidth();
    header.biHeight = source->GetHeight();
    header.biBitCount = 8;
    return header;
}

// Runs the passes of one list, smallest radius first: the first reads first, the others the
// output of the one before, writing alternately into target and scratch. The result ends in
// target. 0 when a pass stops.
int32_t RunList(const BITMAPINFOHEADER& header, const std::vector<int32_t>& radii, int32_t kernel, const uint8_t* first,
                uint8_t* target, uint8_t* scratch, size_t size, LocalLevelsProgress* record)
{
    const uint8_t* input = first;
    uint8_t* output = target;
    for (size_t i = radii.size(); i-- > 0;) {
        if (RunPass(header, input, output, radii[i], kernel, ReportLocalLevelsProgress, record) == 0)
            return 0;
        ++record->passesDone;
        input = output;
        output = (output == target) ? scratch : target;
    }
    if (input != target)
        std::memcpy(target, input, size);
    return 1;
}

// A job's record, not cancelled, with a new auto-reset event that the owner closes.
void SetUpRecord(LocalLevelsProgress& record, KernelHandle& event, ProgressCallback callback, void* context,
                 int32_t passesTotal, float rangeStart, float rangeEnd)
{
    event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    record.event = event.get();
    record.callback = callback;
    record.context = context;
    record.passesTotal = passesTotal;
    record.rangeStart = rangeStart;
    record.rangeEnd = rangeEnd;
}

struct WorkerJob {
    BITMAPINFOHEADER header{};
    uint8_t* input = nullptr;
    uint8_t* output = nullptr;
    std::vector<int32_t> radii;
    int32_t kernel = 0;
    int32_t threads = 1;  // OpenMP threads of the worker's passes while the other worker runs
    LocalLevelsProgress* record = nullptr;
};

int32_t RunWorkerJob(WorkerJob& job)
{
    uint8_t* in = job.input;
    uint8_t* out = job.output;
    for (size_t i = job.radii.size(); i-- > 0;) {
        omp_set_num_threads(job.record->runningWorkers->load() > 1 ? job.threads : job.record->allThreads);
        if (RunPass(job.header, in, out, job.radii[i], job.kernel, ReportWorkerProgress, job.record) == 0)
            return 0;
        ++job.record->passesDone;
        if (i > 0)
            std::swap(in, out);
    }
    if (out == job.input) {
        const size_t size = static_cast<size_t>(PlaneStride(job.header.biWidth)) * std::abs(job.header.biHeight);
        std::memcpy(job.output, out, size);
    }
    return 1;
}

DWORD WINAPI LocalLevelsWorkerThread(void* argument)
{
    WorkerJob& job = *static_cast<WorkerJob*>(argument);
    int32_t result = 0;
    try {
        result = RunWorkerJob(job);
    } catch (...) {
        result = 0;
    }
    job.record->runningWorkers->fetch_sub(1);
    ReleaseCallingThreadPool();
    return static_cast<DWORD>(result);
}

KernelHandle StartWorker(int32_t jobNumber, WorkerJob& job)
{
    if (g_failingWorkerStart.load() == jobNumber)
        return KernelHandle();
    return KernelHandle(CreateThread(nullptr, 0, LocalLevelsWorkerThread, &job, 0, nullptr));
}

int32_t RunLocalLevelsOneThread(const CDIBPtr& source, uint8_t* map1, uint8_t* map2, int32_t radiusA, int32_t radiusB,
                                int32_t twoPlane, int32_t kernel, ProgressCallback callback, void* context,
                                float rangeStart, float rangeEnd)
{
    const int32_t w = source->GetWidth();
    const int32_t h = source->GetHeight();
    const uint16_t bitCount = source->GetBitCount();
    const uint64_t size = static_cast<uint64_t>(PlaneStride(w)) * static_cast<uint64_t>(h);
    if (size >= kPlaneSizeLimit)
        return 0;
    const std::vector<int32_t> listA = BuildLocalLevelsRadiiForKernel(radiusA, kernel);
    const std::vector<int32_t> listB =
        radiusA == radiusB ? std::vector<int32_t>{} : BuildLocalLevelsRadiiForKernel(radiusB, kernel);
    if (listA.empty() || (radiusA != radiusB && listB.empty()))
        return 0;

    LocalLevelsProgress record;
    KernelHandle event;
    SetUpRecord(record, event, callback, context, static_cast<int32_t>(listA.size() + listB.size()), rangeStart,
                rangeEnd);

    const CDIBPtr contiguous = MakeContiguousDIB(source);
    if (contiguous.IsNull())
        return 0;
    std::optional<CDIBLockedBitsPointerAccess> access = contiguous->Lock(contiguous);
    if (!access || access->bits == nullptr)
        return 0;

    std::unique_ptr<uint8_t[]> plane;    // the converted input, later the second list's scratch
    std::unique_ptr<uint8_t[]> scratch;  // 8-bit sources: the second list's scratch
    const uint8_t* input = nullptr;
    uint64_t bytes = 0;
    if (bitCount >= 24) {
        ++record.passesTotal;
        if (twoPlane == 0) {
            if (MakeLuminancePlane(contiguous, plane, &record) == 0)
                return 0;
        } else {
            if (!AllocateBuffer(plane, h, PlaneStride(w), bytes) ||
                (bitCount == 64 ? MakeMinMaxPlanes64(contiguous, nullptr, plane.get(), &record)
                                : MakeMinMaxPlanes(contiguous, nullptr, plane.get(), &record)) == 0)
                return 0;
        }
        ++record.passesDone;
        input = plane.get();
    } else if (bitCount == 16) {
        ++record.passesTotal;
        if (MakeLuminancePlane(contiguous, plane, &record) == 0)
            return 0;
        ++record.passesDone;
        input = plane.get();
    } else {
        if (!AllocateBuffer(scratch, h, PlaneStride(w), bytes))
            return 0;
        input = access->bits;
    }
    const BITMAPINFOHEADER header = PlaneHeader(contiguous);
    if (RunList(header, listA, kernel, input, map1, map2, static_cast<size_t>(size), &record) == 0)
        return 0;
    if (listB.empty()) {
        std::memcpy(map2, map1, static_cast<size_t>(size));
        return 1;
    }
    uint8_t* secondScratch = plane ? plane.get() : scratch.get();
    return RunList(header, listB, kernel, input, map2, secondScratch, static_cast<size_t>(size), &record);
}

int32_t RunLocalLevelsTwoThreads(const CDIBPtr& source, uint8_t* map1, uint8_t* map2, int32_t radiusA,
                                 int32_t radiusB, int32_t kernel, ProgressCallback callback, void* context,
                                 float rangeStart, float rangeEnd)
{
    const uint16_t bitCount = source->GetBitCount();
    if (bitCount < 24)
        return 0;
    const int32_t w = source->GetWidth();
    const int32_t h = source->GetHeight();
    const std::vector<int32_t> listA = BuildLocalLevelsRadiiForKernel(radiusA, kernel);
    const std::vector<int32_t> listB = BuildLocalLevelsRadiiForKernel(radiusB, kernel);
    if (listA.empty() || listB.empty())
        return 0;

    LocalLevelsProgress conversion;
    KernelHandle conversionEvent;
    SetUpRecord(conversion, conversionEvent, callback, context, static_cast<int32_t>(listA.size() + listB.size() + 1),
                rangeStart, rangeEnd);

    std::unique_ptr<uint8_t[]> minPlane;
    std::unique_ptr<uint8_t[]> maxPlane;
    uint64_t bytes = 0;
    if (!AllocateBuffer(minPlane, h, PlaneStride(w), bytes) || !AllocateBuffer(maxPlane, h, PlaneStride(w), bytes))
        return 0;
    const int32_t made = bitCount == 64 ? MakeMinMaxPlanes64(source, minPlane.get(), maxPlane.get(), &conversion)
                                        : MakeMinMaxPlanes(source, minPlane.get(), maxPlane.get(), &conversion);
    if (made == 0)
        return 0;

    const BITMAPINFOHEADER header = PlaneHeader(source);
    // The two maps share the caller's thread count.
    const int32_t allThreads = std::max(1, omp_get_max_threads());
    const int32_t workerThreads = (allThreads + 1) / 2;
    std::atomic<int32_t> running{2};
    LocalLevelsProgress records[2];
    KernelHandle events[2];
    WorkerJob jobs[2];
    uint8_t* inputs[2] = {minPlane.get(), maxPlane.get()};
    uint8_t* outputs[2] = {map1, map2};
    const std::vector<int32_t>* lists[2] = {&listA, &listB};
    for (int i = 0; i < 2; ++i) {
        SetUpRecord(records[i], events[i], nullptr, nullptr, static_cast<int32_t>(lists[i]->size() + 1), rangeStart,
                    rangeEnd);
        if (!events[i])
            return 0;
        records[i].passesDone = 1;
        jobs[i].header = header;
        jobs[i].input = inputs[i];
        jobs[i].output = outputs[i];
        jobs[i].radii = *lists[i];
        jobs[i].kernel = kernel;
        records[i].runningWorkers = &running;
        records[i].allThreads = allThreads;
        jobs[i].threads = workerThreads;
        jobs[i].record = &records[i];
    }

    KernelHandle threads[2];
    bool started = true;
    for (int i = 0; i < 2 && started; ++i) {
        threads[i] = StartWorker(i + 1, jobs[i]);
        started = threads[i].valid();
    }
    if (!started) {
        // A worker that did not start never ends the wait: stop the other one and wait for it.
        for (int i = 0; i < 2; ++i) {
            records[i].cancelled.store(1);
            if (threads[i])
                WaitForSingleObject(threads[i].get(), INFINITE);
        }
        return 0;
    }

    // The callback with the workers' mean position; a 0 answer cancels both.
    const auto ask = [&] {
        const double p = (records[0].fraction.load() + records[1].fraction.load()) * 0.5 *
                             (static_cast<double>(rangeEnd) - rangeStart) +
                         rangeStart;
        if (callback != nullptr && callback(context, static_cast<int32_t>(p * 100.0 + 0.5), 100) == 0) {
            records[0].cancelled.store(1);
            records[1].cancelled.store(1);
        }
    };
    for (;;) {
        HANDLE waitSet[4] = {events[0].get(), events[1].get(), nullptr, nullptr};
        DWORD count = 2;
        for (int i = 0; i < 2; ++i) {
            if (WaitForSingleObject(threads[i].get(), 0) == WAIT_TIMEOUT)
                waitSet[count++] = threads[i].get();
        }
        if (count == 2)
            break;
        WaitForMultipleObjects(count, waitSet, FALSE, INFINITE);
        ask();
    }
    // Asked after the workers' last rows too, however soon they ended.
    if (records[0].cancelled.load() == 0 && records[1].cancelled.load() == 0)
        ask();
    DWORD codes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (!GetExitCodeThread(threads[i].get(), &codes[i]))
            codes[i] = 0;
    }
    return (codes[0] != 0 && codes[1] != 0 && records[0].cancelled.load() == 0 && records[1].cancelled.load() == 0)
               ? 1
               : 0;
}

}  // namespace

int32_t RunLocalLevels(CDIBPtr source, uint8_t* map1, uint8_t* map2, int32_t radiusA, int32_t radiusB,
                       int32_t twoPlane, int32_t kernel, ProgressCallback callback, void* context, float rangeStart,
                       float rangeEnd)
{
    if (source.IsNull() || map1 == nullptr || map2 == nullptr)
        return 0;
    const uint16_t bitCount = source->GetBitCount();
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32 && bitCount != 64)
        return 0;
    if (bitCount >= 24 && twoPlane == 1)
        return RunLocalLevelsThreads(std::move(source), map1, map2, radiusA, radiusB, kernel, callback, context,
                                     rangeStart, rangeEnd);
    try {
        return RunLocalLevelsOneThread(source, map1, map2, radiusA, radiusB, twoPlane, kernel, callback, context,
                                       rangeStart, rangeEnd);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int32_t RunLocalLevelsThreads(CDIBPtr source, uint8_t* map1, uint8_t* map2, int32_t radiusA, int32_t radiusB,
                              int32_t kernel, ProgressCallback callback, void* context, float rangeStart,
                              float rangeEnd)
{
    if (source.IsNull() || map1 == nullptr || map2 == nullptr)
        return 0;
    try {
        return RunLocalLevelsTwoThreads(source, map1, map2, radiusA, radiusB, kernel, callback, context, rangeStart,
                                        rangeEnd);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void SetLocalLevelsWorkerStartFailureForTesting(int32_t job)
{
    g_failingWorkerStart.store(job);
}
