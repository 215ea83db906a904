#include "imaging/filters/convolution/ImagePyramid.h"

#include <emmintrin.h>

#include <cstdint>
#include <new>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/convolution/ImagePyramidRows.h"

namespace {

bool IsDeep(int32_t format)
{
    return format == kPixelFormatRGBA64 || format == kPixelFormatGray16;
}

// Channels per pixel and whether they are 16-bit, by bit count; false for other layouts.
bool LayoutOf(uint16_t bits, int32_t& channels, bool& wide)
{
    switch (bits) {
    case 8:
        channels = 1;
        wide = false;
        return true;
    case 16:
        channels = 1;
        wide = true;
        return true;
    case 24:
        channels = 3;
        wide = false;
        return true;
    case 32:
        channels = 4;
        wide = false;
        return true;
    case 64:
        channels = 4;
        wide = true;
        return true;
    default:
        return false;
    }
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The progress of a pass's row loops through the row runner: the finished rows' share of
// [start, end) in percent, asked on the calling thread; a loop that does not finish (a cancel, a
// failed row) makes the pass fail.
class RowProgress {
public:
    RowProgress(ProgressCallback progress, void* context, double start, double end, int32_t rows)
        : m_progress(progress), m_context(context), m_start(start), m_end(end), m_rows(rows)
    {
    }
    RowsOptions Options() const
    {
        RowsOptions options;
        if (m_progress != nullptr)
            options.progress = RowsProgress(*this);
        return options;
    }
    bool operator()(const RowsReport& r) const
    {
        const int32_t percent =
            static_cast<int32_t>((static_cast<double>(r.done) / m_rows * (m_end - m_start) + m_start) * 100.0);
        return m_progress(m_context, percent, 100) != 0;
    }
    void Keep(RowsEnd end)
    {
        if (end != RowsEnd::Done)
            m_ok = false;
    }
    bool Active() const { return m_ok; }

private:
    ProgressCallback m_progress;
    void* m_context;
    double m_start, m_end;
    int32_t m_rows;
    bool m_ok = true;
};

// The reductions write every byte of the result's rows, the padding after the pixels included,
// since the result is made for overwrite.
template <class T, class Sum>
void ReduceRows(const std::vector<uint8_t*>& in, const std::vector<uint8_t*>& out,
                const CDIBLockedBitsPointerAccess& target, int32_t w, int32_t h, int32_t rw, int32_t rh,
                int32_t channels, const int32_t* kernel, int32_t kernelSum, RowProgress& progress)
{
    progress.Keep(ParallelRows(0, rh, progress.Options(), [&](int32_t y) {
        const T* rows[5];
        for (int32_t r = 0; r < 5; ++r)
            rows[r] = reinterpret_cast<const T*>(in[Clamp(2 * y - 2 + r, 0, h - 1)]);
        T* d = reinterpret_cast<T*>(out[y]);
        for (int32_t x = 0; x < rw; ++x) {
            int32_t cols[5];
            for (int32_t c = 0; c < 5; ++c)
                cols[c] = Clamp(2 * x - 2 + c, 0, w - 1) * channels;
            for (int32_t ch = 0; ch < channels; ++ch) {
                Sum s = 0;
                for (int32_t r = 0; r < 5; ++r)
                    for (int32_t c = 0; c < 5; ++c)
                        s += static_cast<Sum>(kernel[5 * r + c]) * rows[r][cols[c] + ch];
                d[x * channels + ch] = static_cast<T>((s + kernelSum / 2) / kernelSum);
            }
        }
        ClearRowPadding(target, out[y]);
    }));
}

// The kernel as the product a[r] x a[c] of five non-negative factors summing to at most 128, which
// the separable road below takes; false for any other kernel.
bool SeparableFactors(const int32_t* kernel, int32_t a[5])
{
    int32_t total = 0;
    for (int32_t i = 0; i < 5; ++i) {
        const int32_t d = kernel[6 * i];
        if (d < 0 || d > 128 * 128)
            return false;
        int32_t f = 0;
        while ((f + 1) * (f + 1) <= d)
            ++f;
        a[i] = f;
        total += f;
    }
    if (total == 0 || total > 128)
        return false;
    for (int32_t r = 0; r < 5; ++r)
        for (int32_t c = 0; c < 5; ++c)
            if (kernel[5 * r + c] != a[r] * a[c])
                return false;
    return true;
}

// Division of 0 <= n < 2^31 by d >= 1 as a multiply and shift: m = floor(2^(31 + l) / d) + 1 with
// 2^l >= d gives floor(n / d) exactly over that range.
struct ExactDivider {
    explicit ExactDivider(uint32_t d)
    {
        while ((uint64_t{1} << shift) < d)
            ++shift;
        shift += 31;
        multiplier = ((uint64_t{1} << shift) / d) + 1;
    }
    uint32_t operator()(uint32_t n) const { return static_cast<uint32_t>((n * multiplier) >> shift); }
    uint64_t multiplier = 0;
    int32_t shift = 0;
};

// Sum over the five rows of a[r] x sample into 32-bit column sums, sixteen 8-bit or eight 16-bit
// samples at a time; the products and sums are exact in the lanes used (at most 255 x 128 in 16
// bits, 65535 x 128 in 32).
template <class T>
void ColumnSumsFrom(const T* const* rows, const int32_t* a, int32_t i, int32_t n, uint32_t* out)
{
    for (; i < n; ++i) {
        uint32_t s = 0;
        for (int32_t r = 0; r < 5; ++r)
            s += static_cast<uint32_t>(a[r]) * rows[r][i];
        out[i] = s;
    }
}

void ColumnSums(const uint8_t* const* rows, const int32_t* a, int32_t n, uint32_t* out)
{
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
        for (int32_t r = 0; r < 5; ++r) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + i));
            const __m128i f = _mm_set1_epi16(static_cast<short>(a[r]));
            lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), f));
            hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, _mm_setzero_si128()), f));
        }
        __m128i* d = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(d, _mm_unpacklo_epi16(lo, _mm_setzero_si128()));
        _mm_storeu_si128(d + 1, _mm_unpackhi_epi16(lo, _mm_setzero_si128()));
        _mm_storeu_si128(d + 2, _mm_unpacklo_epi16(hi, _mm_setzero_si128()));
        _mm_storeu_si128(d + 3, _mm_unpackhi_epi16(hi, _mm_setzero_si128()));
    }
    ColumnSumsFrom(rows, a, i, n, out);
}

void ColumnSums(const uint16_t* const* rows, const int32_t* a, int32_t n, uint32_t* out)
{
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
        for (int32_t r = 0; r < 5; ++r) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + i));
            const __m128i f = _mm_set1_epi16(static_cast<short>(a[r]));
            // Full 32-bit products of unsigned 16-bit lanes from their low and high halves.
            const __m128i pl = _mm_mullo_epi16(v, f), ph = _mm_mulhi_epu16(v, f);
            lo = _mm_add_epi32(lo, _mm_unpacklo_epi16(pl, ph));
            hi = _mm_add_epi32(hi, _mm_unpackhi_epi16(pl, ph));
        }
        __m128i* d = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(d, lo);
        _mm_storeu_si128(d + 1, hi);
    }
    ColumnSumsFrom(rows, a, i, n, out);
}

// The coarse sample x of every channel from the column sums v of its five rows, with the columns
// clamped into the row.
template <class T, class V>
void ReduceEdgeSample(const V* v, int32_t x, int32_t w, int32_t channels, const int32_t* a, uint32_t half,
                      const ExactDivider& divide, T* d)
{
    int32_t cols[5];
    for (int32_t c = 0; c < 5; ++c)
        cols[c] = Clamp(2 * x - 2 + c, 0, w - 1) * channels;
    for (int32_t ch = 0; ch < channels; ++ch) {
        uint32_t s = 0;
        for (int32_t c = 0; c < 5; ++c)
            s += static_cast<uint32_t>(a[c]) * v[cols[c] + ch];
        d[x * channels + ch] = static_cast<T>(divide(s + half));
    }
}

// Reduce with a separable kernel a x a: the column sums of the five rows first, then the five
// columns of each coarse sample. The integer sum is the one of the direct 5 x 5 loop, so are the
// results. 8-bit rows take the AVX2 member where the processor has it and the kernel's sum has a
// 16-bit division.
template <class T>
void ReduceRowsSeparable(const std::vector<uint8_t*>& in, const std::vector<uint8_t*>& out,
                         const CDIBLockedBitsPointerAccess& target, int32_t w, int32_t h, int32_t rw, int32_t rh,
                         int32_t channels, const int32_t* a, int32_t kernelSum, RowProgress& progress)
{
    const int32_t n = w * channels;
    ReduceDivision division;
    const bool vectorRows = sizeof(T) == 1 && ActiveIsa() == Isa::Avx2 &&
                            PlanReduceDivision(static_cast<uint32_t>(kernelSum), division);
    // Each thread's column sums: 32-bit ones for the plain road, 16-bit sums and bytes for the
    // vector one.
    struct Lines {
        std::vector<uint32_t> scratch;
        std::vector<uint16_t> sums;
        std::vector<uint8_t> bytes;
    };
    const RowsOptions options = progress.Options();
    PerThreadScratch<Lines> lines;
    if (!lines.Make(options, [&] {
            Lines l;
            l.scratch.resize(vectorRows ? 0 : static_cast<size_t>(n));
            l.sums.resize(vectorRows ? static_cast<size_t>(n) : 0);
            l.bytes.resize(vectorRows ? static_cast<size_t>(n) : 0);
            return l;
        })) {
        progress.Keep(RowsEnd::NoMemory);
        return;
    }
    const ExactDivider divide(static_cast<uint32_t>(kernelSum));
    const uint32_t half = static_cast<uint32_t>(kernelSum / 2);
    const uint32_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    // Coarse columns whose five taps all lie inside the row.
    const int32_t innerFirst = std::min(1, rw), innerLast = std::max(std::min((w - 3) / 2 + 1, rw), innerFirst);
    progress.Keep(ParallelRowsWith(0, rh, options, lines, [&](int32_t y, Lines& own) {
        const T* rows[5];
        for (int32_t r = 0; r < 5; ++r)
            rows[r] = reinterpret_cast<const T*>(in[Clamp(2 * y - 2 + r, 0, h - 1)]);
        T* d = reinterpret_cast<T*>(out[y]);
        if (vectorRows) {
            ReduceRow8Avx2(reinterpret_cast<const uint8_t* const*>(rows), a, w, channels, innerFirst, innerLast,
                           division, own.sums.data(), own.bytes.data(), reinterpret_cast<uint8_t*>(d));
            for (int32_t x = 0; x < innerFirst; ++x)
                ReduceEdgeSample(own.sums.data(), x, w, channels, a, half, divide, d);
            for (int32_t x = innerLast; x < rw; ++x)
                ReduceEdgeSample(own.sums.data(), x, w, channels, a, half, divide, d);
            ClearRowPadding(target, out[y]);
            return;
        }
        uint32_t* v = own.scratch.data();
        ColumnSums(rows, a, n, v);
        for (int32_t x = 0; x < innerFirst; ++x)
            ReduceEdgeSample(v, x, w, channels, a, half, divide, d);
        for (int32_t x = innerFirst; x < innerLast; ++x) {
            const uint32_t* p = v + (2 * x - 2) * channels;
            T* o = d + x * channels;
            for (int32_t ch = 0; ch < channels; ++ch) {
                const uint32_t s = a0 * p[ch] + a1 * p[channels + ch] + a2 * p[2 * channels + ch] +
                                   a3 * p[3 * channels + ch] + a4 * p[4 * channels + ch];
                o[ch] = static_cast<T>(divide(s + half));
            }
        }
        for (int32_t x = innerLast; x < rw; ++x)
            ReduceEdgeSample(v, x, w, channels, a, half, divide, d);
        ClearRowPadding(target, out[y]);
    }));
}

template <class T>
void CombineRows(const std::vector<uint8_t*>& coarseRows, const std::vector<uint8_t*>& fineRows, int32_t wc,
                 int32_t hc, int32_t wf, int32_t hf, int32_t channels, int32_t offset, bool add, const int32_t* kernel,
                 const int32_t (*expandSums)[2], RowProgress& progress)
{
    const int32_t limit = 2 * offset;
    progress.Keep(ParallelRows(0, hf, progress.Options(), [&](int32_t y) {
        const int32_t j = y / 2;
        // Row taps (index into the 1-D factor) for even and odd rows.
        int32_t rowCount, rowAt[3], rowIndex[3];
        if (y % 2 == 0) {
            rowCount = 3;
            rowAt[0] = j - 1, rowAt[1] = j, rowAt[2] = j + 1;
            rowIndex[0] = 0, rowIndex[1] = 2, rowIndex[2] = 4;
        } else {
            rowCount = 2;
            rowAt[0] = j, rowAt[1] = j + 1;
            rowIndex[0] = 3, rowIndex[1] = 1;
        }
        const T* rows[3];
        for (int32_t r = 0; r < rowCount; ++r)
            rows[r] = reinterpret_cast<const T*>(coarseRows[Clamp(rowAt[r], 0, hc - 1)]);
        T* d = reinterpret_cast<T*>(fineRows[y]);
        for (int32_t x = 0; x < wf; ++x) {
            const int32_t i = x / 2;
            int32_t colCount, colAt[3], colIndex[3];
            if (x % 2 == 0) {
                colCount = 3;
                colAt[0] = i - 1, colAt[1] = i, colAt[2] = i + 1;
                colIndex[0] = 0, colIndex[1] = 2, colIndex[2] = 4;
            } else {
                colCount = 2;
                colAt[0] = i, colAt[1] = i + 1;
                colIndex[0] = 1, colIndex[1] = 3;
            }
            for (int32_t c = 0; c < colCount; ++c)
                colAt[c] = Clamp(colAt[c], 0, wc - 1) * channels;
            const int32_t weightSum = expandSums[y % 2][x % 2];
            for (int32_t ch = 0; ch < channels; ++ch) {
                int64_t s = 0;
                for (int32_t r = 0; r < rowCount; ++r)
                    for (int32_t c = 0; c < colCount; ++c)
                        s += static_cast<int64_t>(kernel[5 * colIndex[c] + rowIndex[r]]) *
                             (static_cast<int32_t>(rows[r][colAt[c] + ch]) - offset);
                const int32_t q = static_cast<int32_t>((s + weightSum / 2) / weightSum);
                const int32_t v = d[x * channels + ch];
                d[x * channels + ch] = static_cast<T>(Clamp(add ? v + q : v - q, 0, limit));
            }
        }
    }));
}

}  // namespace

CImagePyramid::CImagePyramid()
{
    static const int32_t factor[5] = {1, 5, 8, 5, 1};
    for (int32_t r = 0; r < 5; ++r)
        for (int32_t c = 0; c < 5; ++c)
            m_kernel[5 * r + c] = factor[r] * factor[c];
}

bool CImagePyramid::SetKernel(const int32_t kernel[25])
{
    // The taps of the expand step: even positions use kernel indices 0, 2, 4, odd ones 1, 3.
    static const int32_t taps[2][3] = {{0, 2, 4}, {1, 3, -1}};
    int64_t total = 0;
    for (int32_t i = 0; i < 25; ++i)
        total += kernel[i];
    int32_t sums[2][2];
    for (int32_t rowParity = 0; rowParity < 2; ++rowParity)
        for (int32_t colParity = 0; colParity < 2; ++colParity) {
            int64_t s = 0;
            for (int32_t c : taps[colParity])
                for (int32_t r : taps[rowParity])
                    if (c >= 0 && r >= 0)
                        s += kernel[5 * c + r];
            if (s <= 0 || s > INT32_MAX)
                return false;
            sums[rowParity][colParity] = static_cast<int32_t>(s);
        }
    if (total <= 0 || total > INT32_MAX)
        return false;
    for (int32_t i = 0; i < 25; ++i)
        m_kernel[i] = kernel[i];
    m_kernelSum = static_cast<int32_t>(total);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c)
            m_expandSums[r][c] = sums[r][c];
    return true;
}

CImagePyramid::~CImagePyramid()
{
    Clear();
}

void CImagePyramid::Clear()
{
    m_levels.clear();
    m_nLevelCount = 0;
}

CDIBPtr CImagePyramid::Reduce(CDIBPtr& source, ProgressCallback progress, void* context, double start, double end)
{
    if (source.IsNull())
        return CDIBPtr();
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    if (w < 2 || h < 2)
        return CDIBPtr();
    int32_t channels = 0;
    bool wide = false;
    if (!LayoutOf(source->GetBitCount(), channels, wide))
        return CDIBPtr();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();
    const int32_t rw = (w + 1) / 2, rh = (h + 1) / 2;
    CDIBPtr result;
    factory->GetDIBForOverwrite(result, static_cast<uint32_t>(rw), static_cast<uint32_t>(rh), source->GetBitCount(),
                                0, nullptr, IsDeep(source->GetFormat()), 0);
    if (result.IsNull())
        return CDIBPtr();
    auto from = source->Lock(source);
    auto to = result->Lock(result);
    std::vector<uint8_t*> in, out;
    if (!from || !to || !CollectRows(*from, in) || !CollectRows(*to, out))
        return CDIBPtr();
    RowProgress rows(progress, context, start, end, rh);
    int32_t factors[5];
    if (SeparableFactors(m_kernel, factors)) {
        if (wide)
            ReduceRowsSeparable<uint16_t>(in, out, *to, w, h, rw, rh, channels, factors, m_kernelSum, rows);
        else
            ReduceRowsSeparable<uint8_t>(in, out, *to, w, h, rw, rh, channels, factors, m_kernelSum, rows);
    } else if (wide)
        ReduceRows<uint16_t, int64_t>(in, out, *to, w, h, rw, rh, channels, m_kernel, m_kernelSum, rows);
    else
        ReduceRows<uint8_t, int32_t>(in, out, *to, w, h, rw, rh, channels, m_kernel, m_kernelSum, rows);
    if (!rows.Active())
        return CDIBPtr();
    return result;
}

bool CImagePyramid::CombineWithExpanded(CDIBPtr& coarse, CDIBPtr& fine, bool add, ProgressCallback progress,
                                        void* context, double start, double end)
{
    if (coarse.IsNull() || fine.IsNull())
        return false;
    int32_t channels = 0;
    bool wide = false;
    if (!LayoutOf(fine->GetBitCount(), channels, wide) || coarse->GetBitCount() != fine->GetBitCount())
        return false;
    const int32_t offset = IsDeep(fine->GetFormat()) ? 32767 : 127;
    auto c = coarse->Lock(coarse);
    auto f = fine->Lock(fine);
    std::vector<uint8_t*> coarseRows, fineRows;
    if (!c || !f || !CollectRows(*c, coarseRows) || !CollectRows(*f, fineRows))
        return false;
    RowProgress rows(progress, context, start, end, fine->GetHeight());
    if (wide)
        CombineRows<uint16_t>(coarseRows, fineRows, coarse->GetWidth(), coarse->GetHeight(), fine->GetWidth(),
                              fine->GetHeight(), channels, offset, add, m_kernel, m_expandSums, rows);
    else
        CombineRows<uint8_t>(coarseRows, fineRows, coarse->GetWidth(), coarse->GetHeight(), fine->GetWidth(),
                             fine->GetHeight(), channels, offset, add, m_kernel, m_expandSums, rows);
    return rows.Active();
}

bool CImagePyramid::BuildGaussianLevels(CDIBPtr source, int32_t levels, ProgressCallback progress, void* context,
                                        double start, double end)
{
    if (source.IsNull()) {
        Clear();
        return false;
    }
    int32_t channels = 0;
    bool wide = false;
    if (levels < 1 || !LayoutOf(source->GetBitCount(), channels, wide))
        return false;
    Clear();
    try {
        m_levels.assign(static_cast<size_t>(levels), CDIBPtr());
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_levels[0] = source;
    m_nLevelCount = 1;
    const double step = levels > 1 ? (end - start) / (levels - 1) : 0.0;
    double at = start;
    for (int32_t i = 1; i < levels; ++i) {
        CDIBPtr reduced = Reduce(m_levels[i - 1], progress, context, at, at + step);
        at += step;
        if (reduced.IsNull()) {
            Clear();
            return false;
        }
        m_levels[i] = reduced;
        m_nLevelCount = i + 1;
    }
    return true;
}

bool CImagePyramid::Build(CDIBPtr source, int32_t levels, ProgressCallback progress, void* context, double start,
                          double end)
{
    const double mid = start + (end - start) * 0.5;
    if (!BuildGaussianLevels(source, levels, progress, context, start, mid))
        return false;
    if (m_nLevelCount < 2)
        return true;
    const double step = (end - mid) / (m_nLevelCount - 1);
    for (int32_t i = 0; i + 1 < m_nLevelCount; ++i) {
        if (!CombineWithExpanded(m_levels[i + 1], m_levels[i], false, progress, context, mid + i * step,
                                 mid + (i + 1) * step)) {
            Clear();
            return false;
        }
    }
    return true;
}

CDIBPtr CImagePyramid::AddLevel(ProgressCallback progress, void* context, double start, double end)
{
    if (m_nLevelCount == 0)
        return CDIBPtr();
    const double mid = start + (end - start) * 0.5;
    CDIBPtr reduced = Reduce(m_levels[m_nLevelCount - 1], progress, context, start, mid);
    if (reduced.IsNull())
        return CDIBPtr();
    try {
        m_levels.resize(static_cast<size_t>(m_nLevelCount));
        m_levels.push_back(reduced);
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
    if (!CombineWithExpanded(reduced, m_levels[m_nLevelCount - 1], false, progress, context, mid, end))
        return CDIBPtr();
    ++m_nLevelCount;
    return reduced;
}

CDIBPtr CImagePyramid::CollapseTopLevel(ProgressCallback progress, void* context, double start, double end)
{
    if (m_nLevelCount < 2)
        return CDIBPtr();
    if (!CombineWithExpanded(m_levels[m_nLevelCount - 1], m_levels[m_nLevelCount - 2], true, progress, context,
                             start, end))
        return CDIBPtr();
    m_levels[m_nLevelCount - 1].Reset();
    m_levels.resize(static_cast<size_t>(m_nLevelCount - 1));
    --m_nLevelCount;
    return m_levels[m_nLevelCount - 1];
}

CDIBPtr CImagePyramid::Collapse(ProgressCallback progress, void* context, double start, double end)
{
    if (m_nLevelCount == 0)
        return CDIBPtr();
    const double step = m_nLevelCount > 1 ? (end - start) / (m_nLevelCount - 1) : 0.0;
    double at = start;
    while (m_nLevelCount >= 2) {
        if (CollapseTopLevel(progress, context, at, at + step).IsNull()) {
            Clear();
            return CDIBPtr();
        }
        at += step;
    }
    return m_levels[0];
}

CDIBPtr CImagePyramid::GetLevel(int32_t index) const
{
    if (index < 0 || index >= m_nLevelCount)
        return CDIBPtr();
    return m_levels[static_cast<size_t>(index)];
}

void CImagePyramid::SetLevel(int32_t index, CDIBPtr level)
{
    if (index >= 0 && index < m_nLevelCount)
        m_levels[static_cast<size_t>(index)] = level;
}
