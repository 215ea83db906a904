#include "imaging/filters/resample/BandScaler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/filters/resample/BandScalerVector.h"
#include "imaging/filters/framework/FilterMath.h"

namespace {

// Bytes past a row's pixels that the vector members may read (their spare weights are 0).
constexpr size_t kRowSlack = 64;

// The horizontal reduction's walk along a row, as StoreRow makes it: emit(k, pixel, weight) for
// every part of a source pixel given to target pixel k, in order. Pixels past the source's end
// repeat its last one.
template <class Emit>
void WalkRow(int32_t sourceWidth, int32_t targetWidth, uint32_t h, Emit emit)
{
    uint32_t capacity = 2048, weight = h;
    int32_t source = 0;
    for (int32_t k = 0; k < targetWidth;) {
        const int32_t pixel = std::min(source, sourceWidth - 1);
        if (weight >= capacity) {
            emit(k, pixel, capacity);
            weight -= capacity;
            capacity += 4096;
            ++k;
        }
        if (k < targetWidth)
            emit(k, pixel, weight);
        weight = h;
        capacity -= h;
        ++source;
    }
}

int32_t RowStride(int32_t width, int32_t bits)
{
    return static_cast<int32_t>((static_cast<int64_t>(width) * bits + 31) / 32 * 4);
}

// sums[i] += values[i] x weight for a weight of at most 4096, eight samples at a time: the
// products (below 2^20) are put together from the low and high halves of 16-bit products.
void AddWeighted(uint32_t* sums, const uint8_t* values, uint32_t weight, size_t n)
{
    size_t i = 0;
    const __m128i w = _mm_set1_epi16(static_cast<short>(weight));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + i)), zero);
        const __m128i lo = _mm_mullo_epi16(v, w);
        const __m128i hi = _mm_mulhi_epu16(v, w);
        __m128i* s = reinterpret_cast<__m128i*>(sums + i);
        _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), _mm_unpacklo_epi16(lo, hi)));
        _mm_storeu_si128(s + 1, _mm_add_epi32(_mm_loadu_si128(s + 1), _mm_unpackhi_epi16(lo, hi)));
    }
    for (; i < n; ++i)
        sums[i] += values[i] * weight;
}

// A 5-bit channel to 8 bits.
inline uint8_t Expand5(uint32_t c)
{
    return static_cast<uint8_t>((c * 255 + 16) / 31);
}

}  // namespace

// ---- CThreeRowSharpener

int32_t CThreeRowSharpener::Init(SIZE size, int32_t bits)
{
    m_width = size.cx;
    m_height = size.cy;
    m_bits = bits;
    m_stride = RowStride(m_width, m_bits);
    m_received = 0;
    const size_t bytes = static_cast<size_t>(m_stride) * 3;
    m_block.reset(new (std::nothrow) uint8_t[bytes]());
    if (!m_block)
        return -1;
    m_oldest = m_block.get();
    m_middle = m_oldest + m_stride;
    m_newest = m_middle + m_stride;
    return 0;
}

int32_t CThreeRowSharpener::AddRow(const uint8_t* inputRow, uint8_t* outputRow)
{
    if (m_width < 3 || m_height < 3) {
        std::memcpy(outputRow, inputRow, static_cast<size_t>(m_stride));
        return 1;
    }
    const int32_t before = m_received++;
    if (before < m_height) {
        uint8_t* reused = m_oldest;
        m_oldest = m_middle;
        m_middle = m_newest;
        m_newest = reused;
        std::memcpy(m_newest, inputRow, static_cast<size_t>(m_stride));
    }
    const int32_t count = m_received;
    if (count == 1)
        return 0;
    if (count == 2) {
        std::memcpy(outputRow, m_middle, static_cast<size_t>(m_stride));
        return 1;
    }
    if (count == m_height + 1) {
        std::memcpy(outputRow, m_newest, static_cast<size_t>(m_stride));
        return 1;
    }
    if (count > m_height + 1)
        return 0;
    SharpenRowBetween(m_oldest, m_middle, m_newest, m_width, m_bits / 8, outputRow);
    return 1;
}

void SharpenRowBetween(const uint8_t* above, const uint8_t* centre, const uint8_t* below, int32_t width,
                       int32_t channels, uint8_t* out)
{
    const int32_t n = channels;
    for (int32_t c = 0; c < n; ++c) {
        out[c] = centre[c];
        out[(width - 1) * n + c] = centre[(width - 1) * n + c];
    }
    for (int32_t x = 1; x < width - 1; ++x) {
        for (int32_t c = 0; c < n; ++c) {
            const int32_t i = x * n + c;
            const int32_t s = 28 * centre[i] - 2 * (centre[i - n] + centre[i + n] + above[i] + below[i]) -
                              (above[i - n] + above[i + n] + below[i - n] + below[i + n]);
            out[i] = static_cast<uint8_t>(s < 0 ? 0 : (s > 4080 ? 255 : (s + 7) >> 4));
        }
    }
}

// ---- CBandScaler

int32_t CBandScaler::Init(SIZE sourceSize, SIZE targetSize, int32_t sourceBits, int32_t grey, const RGBQUAD* palette,
                          uint32_t paletteEntries, int32_t sharpen)
{
    m_vector = ActiveIsa() == Isa::Avx2;
    m_sourceWidth = sourceSize.cx;
    m_sourceHeight = sourceSize.cy;
    m_targetWidth = targetSize.cx;
    m_targetHeight = targetSize.cy;
    m_sourceBits = sourceBits;
    m_grey = grey != 0 ? 1 : 0;
    m_outputBits = m_grey ? 8 : 24;
    m_sharpen = sharpen != 0 ? 1 : 0;
    if (m_sourceWidth <= 0 || m_sourceHeight <= 0 || m_targetWidth <= 0 || m_targetHeight <= 0)
        return -1;
    // A growing side would let one source pixel complete two target pixels.
    if (m_targetWidth > m_sourceWidth || m_targetHeight > m_sourceHeight)
        return -1;
    m_palette.reset();
    if (sourceBits >= 1 && sourceBits <= 8) {
        const uint32_t entries = 1u << sourceBits;
        m_palette.reset(new (std::nothrow) RGBQUAD[entries]());
        if (!m_palette)
            return -1;
        if (palette != nullptr)
            std::copy(palette, palette + std::min(entries, paletteEntries), m_palette.get());
    }
    return Allocate();
}

int32_t CBandScaler::Allocate()
{
    m_targetStride = RowStride(m_targetWidth, m_outputBits);
    const size_t width = static_cast<size_t>(m_sourceWidth);
    m_sums.reset(new (std::nothrow) uint32_t[width * 3]());
    m_rowBuffer.reset(new (std::nothrow) uint8_t[width * 4 + kRowSlack]());
    m_decoded.reset(new (std::nothrow) uint8_t[width * 3]());
    m_sharpenerInput.reset(new (std::nothrow) uint8_t[(static_cast<size_t>(m_targetWidth) + 1) * 3]());
    if (!m_sums || !m_rowBuffer || !m_decoded || !m_sharpenerInput)
        return -1;
    m_horizontalStep = MulDiv(m_targetWidth, 4096, m_sourceWidth);
    m_verticalStep = MulDiv(m_targetHeight, 4096, m_sourceHeight);
    // Beyond about 8192 : 1 a step is 0 and no target pixel would ever be completed.
    if (m_horizontalStep <= 0 || m_verticalStep <= 0)
        return -1;
    m_rowWeight = m_verticalStep;
    m_distance = 2048;
    m_rowsFinished = 0;
    if (m_sharpen && m_sharpener.Init(SIZE{m_targetWidth, m_targetHeight}, m_outputBits) != 0)
        return -1;
    return BuildSpans();
}

int32_t CBandScaler::BuildSpans()
{
    m_spanFirst.reset();
    m_spanOffset.reset();
    m_spanWeights.reset();
    if (!m_vector || m_grey || m_targetWidth == m_sourceWidth)
        return 0;
    const int32_t targets = m_targetWidth;
    m_spanFirst.reset(new (std::nothrow) int32_t[static_cast<size_t>(targets)]());
    m_spanOffset.reset(new (std::nothrow) int32_t[static_cast<size_t>(targets) + 1]());
    if (!m_spanFirst || !m_spanOffset)
        return -1;
    // Each target pixel's run: the pixels that give it a part, the repeated last pixel's parts
    // added into one weight (a target gathers at most 4096, so every weight fits 16 bits).
    std::unique_ptr<int32_t[]> last(new (std::nothrow) int32_t[static_cast<size_t>(targets)]);
    if (!last)
        return -1;
    std::fill(last.get(), last.get() + targets, -1);
    int32_t* first = m_spanFirst.get();
    int32_t* count = m_spanOffset.get() + 1;
    WalkRow(m_sourceWidth, targets, static_cast<uint32_t>(m_horizontalStep), [&](int32_t k, int32_t pixel, uint32_t w) {
        if (w == 0 || pixel == last[k])
            return;
        if (last[k] < 0)
            first[k] = pixel;
        last[k] = pixel;
        ++count[k];
    });
    int32_t* offset = m_spanOffset.get();
    for (int32_t k = 0; k < targets; ++k)
        offset[k + 1] = offset[k] + (count[k] + 3) / 4 * 4;
    m_spanWeights.reset(new (std::nothrow) int16_t[static_cast<size_t>(offset[targets])]());
    if (!m_spanWeights)
        return -1;
    int16_t* weights = m_spanWeights.get();
    WalkRow(m_sourceWidth, targets, static_cast<uint32_t>(m_horizontalStep), [&](int32_t k, int32_t pixel, uint32_t w) {
        if (w != 0)
            weights[offset[k] + (pixel - first[k])] += static_cast<int16_t>(w);
    });
    return 0;
}

const uint8_t* CBandScaler::DecodeRow(const uint8_t* row)
{
    uint8_t* out = m_decoded.get();
    const int32_t w = m_sourceWidth;
    auto fromPalette = [&](int32_t x, uint32_t index) {
        const RGBQUAD& e = m_palette[index];
        if (m_grey) {
            out[x] = e.rgbGreen;
        } else {
            out[3 * x] = e.rgbBlue;
            out[3 * x + 1] = e.rgbGreen;
            out[3 * x + 2] = e.rgbRed;
        }
    };
    switch (m_sourceBits) {
    case 1:
        for (int32_t x = 0; x < w; ++x)
            fromPalette(x, (row[x >> 3] >> (7 - (x & 7))) & 1u);
        return out;
    case 4:
        for (int32_t x = 0; x < w; ++x)
            fromPalette(x, (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4));
        return out;
    case 8:
        for (int32_t x = 0; x < w; ++x)
            fromPalette(x, row[x]);
        return out;
    case 16:
        if (m_grey)
            return nullptr;
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = static_cast<uint32_t>(row[2 * x]) | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
            out[3 * x] = Expand5(v & 31);
            out[3 * x + 1] = Expand5((v >> 5) & 31);
            out[3 * x + 2] = Expand5((v >> 10) & 31);
        }
        return out;
    case 24:
        // Already blue, green, red bytes.
        return m_grey ? nullptr : row;
    default:
        return nullptr;
    }
}

void CBandScaler::AccumulateSourceRow(const uint8_t* sourceRow)
{
    const uint8_t* v = DecodeRow(sourceRow);
    if (v == nullptr)
        return;
    const size_t n = static_cast<size_t>(m_sourceWidth) * (m_grey ? 1 : 3);
    if (m_vector)
        BandAccumulateAvx2(m_sums.get(), v, static_cast<uint32_t>(m_rowWeight), n);
    else
        AddWeighted(m_sums.get(), v, static_cast<uint32_t>(m_rowWeight), n);
}

void CBandScaler::FinishTargetRow(const uint8_t* sourceRow)
{
    const uint8_t* v = DecodeRow(sourceRow);
    ++m_rowsFinished;
    if (v == nullptr)
        return;
    // The first target row gathers 2048 units, every later one 4096 with the bias 2048.
    const int shift = m_rowsFinished == 1 ? 11 : 12;
    const size_t n = static_cast<size_t>(m_sourceWidth) * (m_grey ? 1 : 3);
    uint32_t* sums = m_sums.get();
    AddWeighted(sums, v, static_cast<uint32_t>(m_distance), n);
    uint8_t* out = m_rowBuffer.get();
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(sums[i] >> shift);
        sums[i] = 2048;
    }
}

void CBandScaler::StoreRow(uint8_t* out) const
{
    const uint8_t* row = m_rowBuffer.get();
    if (m_targetWidth == m_sourceWidth) {
        std::memcpy(out, row, static_cast<size_t>(m_targetStride));
        return;
    }
    if (m_spanWeights) {
        BandReduceRowBGRAvx2(row, m_spanFirst.get(), m_spanOffset.get(), m_spanWeights.get(), m_targetWidth, out);
        return;
    }
    const int32_t channels = m_grey ? 1 : 3;
    const uint32_t h = static_cast<uint32_t>(m_horizontalStep);
    uint32_t capacity = 2048, weight = h;
    uint32_t sum[3] = {0, 0, 0};
    int32_t source = 0;
    for (int32_t k = 0; k < m_targetWidth;) {
        // Rounded steps can ask for a little more than the row holds: its last pixel repeats.
        const uint8_t* v = row + static_cast<size_t>(std::min(source, m_sourceWidth - 1)) * channels;
        if (weight >= capacity) {
            const int shift = k == 0 ? 11 : 12;
            for (int32_t c = 0; c < channels; ++c) {
                out[k * channels + c] = static_cast<uint8_t>((v[c] * capacity + sum[c]) >> shift);
                sum[c] = 2048;
            }
            weight -= capacity;
            capacity += 4096;
            ++k;
        }
        for (int32_t c = 0; c < channels; ++c)
            sum[c] += v[c] * weight;
        weight = h;
        capacity -= h;
        ++source;
    }
}

int32_t CBandScaler::AddRow(const uint8_t* sourceRow, uint8_t* targetRow)
{
    if (m_rowsFinished >= m_targetHeight)
        return m_sharpen ? m_sharpener.AddRow(m_sharpenerInput.get(), targetRow) : 0;
    int32_t result = 0;
    bool accumulated = false;
    if (m_rowWeight >= m_distance) {
        if (m_vector) {
            // The finishing row and the start of the next target row in one pass over the sums.
            const uint8_t* v = DecodeRow(sourceRow);
            ++m_rowsFinished;
            if (v != nullptr)
                BandFinishAvx2(m_sums.get(), v, static_cast<uint32_t>(m_distance),
                               static_cast<uint32_t>(m_rowWeight - m_distance), m_rowsFinished == 1 ? 11 : 12,
                               m_rowBuffer.get(), static_cast<size_t>(m_sourceWidth) * (m_grey ? 1 : 3));
            accumulated = true;
        } else {
            FinishTargetRow(sourceRow);
        }
        StoreRow(m_sharpen ? m_sharpenerInput.get() : targetRow);
        m_rowWeight -= m_distance;
        m_distance += 4096;
        result = m_sharpen ? m_sharpener.AddRow(m_sharpenerInput.get(), targetRow) : 1;
    }
    if (!accumulated)
        AccumulateSourceRow(sourceRow);
    m_distance -= m_verticalStep;
    m_rowWeight = m_verticalStep;
    return result;
}

int32_t CBandScaler::SkipToTargetRow(int32_t targetRow)
{
    // A fresh scaler: nothing finished and the first boundary still 2048 away (the distance only
    // falls until the first target row is finished).
    if (m_sharpen || m_verticalStep <= 0 || m_rowsFinished != 0 || m_distance != 2048 || targetRow < 0 ||
        targetRow >= m_targetHeight)
        return -1;
    if (targetRow == 0)
        return 0;
    // AddRow's bookkeeping without the pixels. Every source row moves the next boundary one step
    // closer, so a target row is finished at least every 4096 / step + 1 rows.
    int32_t fed = 0;
    for (;;) {
        if (m_rowWeight >= m_distance) {
            if (m_rowsFinished == targetRow - 1)
                return fed;
            ++m_rowsFinished;
            m_rowWeight -= m_distance;
            m_distance += 4096;
        }
        m_distance -= m_verticalStep;
        m_rowWeight = m_verticalStep;
        ++fed;
    }
}

int32_t CBandScaler::RowsBeforeNextFinish() const
{
    if (m_verticalStep <= 0 || m_rowsFinished >= m_targetHeight || m_distance <= 0)
        return 0;
    // Between calls a row weighs one step; the row j places on finishes the target row when
    // (j + 1) x step reaches the distance to its boundary.
    return (m_distance - 1) / m_verticalStep;
}

int32_t CBandScaler::AddRowsWithinTargetRow(const uint8_t* const* rows, int32_t count)
{
    if (count < 0 || count > RowsBeforeNextFinish())
        return -1;
    if (m_vector && m_sourceBits == 24 && !m_grey) {
        const size_t n = static_cast<size_t>(m_sourceWidth) * 3;
        for (int32_t done = 0; done < count; done += 8)
            BandAccumulateRowsAvx2(m_sums.get(), rows + done, std::min(8, count - done),
                                   static_cast<uint32_t>(m_verticalStep), n);
    } else {
        for (int32_t j = 0; j < count; ++j)
            AccumulateSourceRow(rows[j]);
    }
    m_distance -= count * m_verticalStep;
    return 0;
}
