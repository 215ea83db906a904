// The per-row work of the refinement steps, shared by the demosaic filter (which works on the
// image through its rows, with two difference planes and rows on OpenMP threads) and the buffer
// worker of the line-skip driver (a contiguous copy, one interleaved difference buffer, rows in
// order). Both fill the missing colours of a Bayer-type image whose colours follow the packed 2 x 8
// rule of the filter word; where the two differ the row functions take a Variant.
#pragma once


#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/PixelFormat.h"
#include "imaging/filters/framework/ImageFilter.h"
#include "imaging/develop/raw/DemosaicRecords.h"
#include "imaging/filters/framework/FilterMath.h"
#include "platform/ParallelRows.h"

namespace demosaic {

// The multipliers as single-precision gains: gain i = m i x (1 / M), M the largest of the first
// three; inverse gain i = 1 / gain i. Without a positive M (all three 0, or not numbers) every gain
// is 1: the quotients would not be finite.
void ComputeGains(const double multipliers[4], float gains[4], float inverseGains[4]);

inline uint16_t Clamp16(int32_t value)
{
    return static_cast<uint16_t>(value < 0 ? 0 : (value > 65535 ? 65535 : value));
}

// The product to the nearest integer (halves to even), kept to its low 16 bits. A product beyond
// the 32-bit range keeps 0, as the processor's conversion of such a value does.
inline uint16_t ScaleTo16Bits(uint16_t value, float gain)
{
    const float product = static_cast<float>(value) * gain;
    if (!(product > -2147483648.0f && product < 2147483648.0f))
        return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(RoundHalfEven(product)) & 0xFFFFu);
}

// The product to the nearest integer (halves to even), clamped to 0..65535 (not a number gives 0).
inline uint16_t ScaleClamped(uint16_t value, float gain)
{
    const float product = static_cast<float>(value) * gain;
    if (!(product > 0.0f))
        return 0;
    if (product >= 65535.0f)
        return 65535;
    return static_cast<uint16_t>(RoundHalfEven(product));
}

// Where the two users of the steps part ways.
enum class Variant {
    Filter,  // the demosaic filter's own road: colour 3 is skipped everywhere
    Worker,  // the buffer worker: colour 3 counts as green in the green, the red-and-blue-at-green
             // and the border steps
};

// The image and the difference planes of one run. rows[r] is row r's first channel.
struct StepImage {
    uint16_t* const* rows;
    int32_t width;
    int32_t height;
    uint32_t filters;
    // Red difference (G - R) and blue difference (G - B) of pixel (r, x) lie at
    // diff[r x rowPitch + x x step] and diff[... + blueOffset].
    int32_t* redPlane;
    int32_t* bluePlane;
    int32_t step;  // 1 for two planes, 2 for one interleaved buffer
    int32_t rowPitch;

    int32_t Colour(int32_t r, int32_t x) const { return static_cast<int32_t>(PackedCfaColor(filters, r, x)); }
    uint16_t* Pixel(int32_t r, int32_t x) const { return rows[r] + 4 * static_cast<size_t>(x); }
    // The raw sample of a pixel: the channel of its own colour.
    int32_t Raw(int32_t r, int32_t x) const { return Pixel(r, x)[Colour(r, x)]; }
    int32_t& DR(int32_t r, int32_t x) const
    {
        return redPlane[static_cast<size_t>(r) * rowPitch + static_cast<size_t>(x) * step];
    }
    int32_t& DB(int32_t r, int32_t x) const
    {
        return bluePlane[static_cast<size_t>(r) * rowPitch + static_cast<size_t>(x) * step];
    }
};

// The samples around a red or blue pixel (r, x) of colour c: C its own, the raw samples of the four
// neighbours, and channel c of the pixels two away in the same directions.
struct CrossSamples {
    int32_t C, gu, gd, gl, gr, cu2, cd2, cl2, cr2;
};
inline CrossSamples CrossOf(const StepImage& im, int32_t r, int32_t x, int32_t c)
{
    return CrossSamples{im.Pixel(r, x)[c],     im.Raw(r - 1, x),       im.Raw(r + 1, x),
                        im.Raw(r, x - 1),      im.Raw(r, x + 1),       im.Pixel(r - 2, x)[c],
                        im.Pixel(r + 2, x)[c], im.Pixel(r, x - 2)[c], im.Pixel(r, x + 2)[c]};
}

// Progress of one step: percent = 100 x (start + (end - start) x (done + offset) / total).
struct StepProgress {
    ProgressCallback callback = nullptr;
    void* context = nullptr;
    double start = 0.0;
    double end = 1.0;
    int64_t offset = 0;
    int64_t total = 1;

    double Percent(int64_t done) const
    {
        return 100.0 * (start + (end - start) * static_cast<double>(done + offset) / static_cast<double>(total));
    }
};

// The record's callback, context and range over `total` rows.
inline StepProgress ProgressOf(const CFilterParams& record, int64_t total)
{
    StepProgress p;
    p.callback = record.m_pfnProgress;
    p.context = record.m_pProgressContext;
    p.start = record.m_dProgressStart;
    p.end = record.m_dProgressEnd;
    p.total = total;
    return p;
}

// Runs row(r) for the rows first .. last - 1 on up to `threads` threads of the row runner (static
// schedule): the calling thread reports the nearest percent of the rows finished before the first
// row, after each of its rows and after the last, and a 0 answer stops the rows not yet begun.
// True when every row ran and no answer was 0.
template <class Row>
bool RunRowsInParallel(int32_t first, int32_t last, int32_t threads, const StepProgress& progress, Row row)
{
    const auto ask = [&](const RowsReport& r) {
        return progress.callback(progress.context, RoundHalfEven(progress.Percent(r.done)), 100) != 0;
    };
    RowsOptions options;
    options.threads = threads < 1 ? 1 : threads;
    if (progress.callback != nullptr)
        options.progress = RowsProgress(ask);
    return ParallelRows(first, last, options, row) == RowsEnd::Done;
}

// Runs row(r) for the rows first .. last - 1 in order on the calling thread; after each row the
// truncated percent of (row + offset) goes to the callback (before the first row that of first,
// after the last that of last), whose 0 ends the step with failure.
template <class Row>
bool RunRowsInOrder(int32_t first, int32_t last, const StepProgress& progress, Row row)
{
    const auto ask = [&](const RowsReport& r) {
        const int32_t at = r.moment == RowsReport::Moment::Row ? r.row
                           : r.moment == RowsReport::Moment::Start ? first
                                                                    : last;
        return progress.callback(progress.context, static_cast<int32_t>(progress.Percent(at)), 100) != 0;
    };
    RowsOptions options;
    options.serial = true;
    if (progress.callback != nullptr)
        options.progress = RowsProgress(ask);
    return ParallelRows(first, last, options, row) == RowsEnd::Done;
}

// Forward balance of one row. Filter: R, G, B scaled, A cleared. Worker: all four channels scaled.
void BalanceRow(const StepImage& image, int32_t r, const float gains[4], Variant variant);
// Inverse balance of one row: A = the green before the step, R, G, B scaled and clamped.
void InverseBalanceRow(const StepImage& image, int32_t r, const float inverseGains[4]);
// Green at red and blue pixels from the smaller of the two gradients (columns 2 .. W - 3).
void GreenRow(const StepImage& image, int32_t r, Variant variant);
// Blue at red and red at blue pixels from the diagonal colour differences.
void RedAtBlueRow(const StepImage& image, int32_t r);
// Red and blue at green pixels from the colour differences along the axes.
void RedBlueAtGreenRow(const StepImage& image, int32_t r, Variant variant);
// Green at red and blue pixels again, weighted by four directional gradients.
void EnhanceGreenRow(const StepImage& image, int32_t r);
// The 3 x 3 median of both planes at columns 5 .. W - 6; the planes are only read.
void Median3Row(const StepImage& image, int32_t r);
// The 5 x 5 median of both planes at columns 3 .. W - 8 from running histograms; `histograms`
// holds two zeroed histograms of kHistogramWords counters each and is left zeroed.
void Median5Row(const StepImage& image, int32_t r, uint32_t* histograms);
// The worker's in-place n x n median of the difference pairs (n 3 or 5).
void MedianPairsRow(const StepImage& image, int32_t r, int32_t n);
// The worker's rebuild of R, B and G from the differences (columns 4 .. W - 5).
void RebuildRow(const StepImage& image, int32_t r);
// The 3 x 3 means of the frame pixels of one row (frame: rows below 3 or from last - 3, columns
// below 3 or from W - 3).
void BorderRow(const StepImage& image, int32_t r, int32_t last, Variant variant);

constexpr int32_t kHistogramSize = 131072;
// A histogram's counters: one per difference value, then one per block of 256 values.
constexpr int32_t kHistogramWords = kHistogramSize + kHistogramSize / 256;

// The simple road on the whole image (rows from 0 to the height, whatever the record says): 0 for
// filter word 0, else 1 once the three passes are done.
int32_t RunSimpleInterpolation(const StepImage& image, int32_t threads);

}  // namespace demosaic
