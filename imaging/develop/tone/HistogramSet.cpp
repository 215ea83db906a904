#include "imaging/develop/tone/HistogramSet.h"


#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "platform/ParallelRows.h"

namespace {

constexpr int32_t kBins8 = 256;
constexpr int32_t kBins16 = 65536;

// The products i x 306, i x 601 and i x 117 of the 8-bit luminance, built once for the process.
struct LuminanceProducts {
    uint32_t red[256];
    uint32_t green[256];
    uint32_t blue[256];
};

const LuminanceProducts& GetLuminanceProducts()
{
    // A function-local static is initialised exactly once, also when threads race to it.
    static const LuminanceProducts products = [] {
        LuminanceProducts p;
        for (uint32_t i = 0; i < 256; ++i) {
            p.red[i] = i * 306;
            p.green[i] = i * 601;
            p.blue[i] = i * 117;
        }
        return p;
    }();
    return products;
}

inline uint32_t Luminance8(const LuminanceProducts& p, uint32_t r, uint32_t g, uint32_t b)
{
    return (p.red[r] + p.green[g] + p.blue[b]) >> 10;
}

inline uint32_t Luminance16(uint32_t r, uint32_t g, uint32_t b)
{
    return (299 * r + 587 * g + 114 * b) / 1000;
}

// Red, green, blue and luminance bins of every palette index; indices beyond the colour table
// are black.
struct PaletteBins {
    uint8_t bins[256][4];
};

PaletteBins MakePaletteBins(const RGBQUAD* palette, uint32_t entries, const LuminanceProducts& p)
{
    PaletteBins result{};
    for (uint32_t i = 0; i < 256; ++i) {
        if (palette == nullptr || i >= entries)
            continue;
        const RGBQUAD& q = palette[i];
        result.bins[i][0] = q.rgbRed;
        result.bins[i][1] = q.rgbGreen;
        result.bins[i][2] = q.rgbBlue;
        result.bins[i][3] = static_cast<uint8_t>(Luminance8(p, q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
    return result;
}

// One thread's four channel arrays, bins entries each, one after the other.
inline void CountIndex(uint32_t* counts, int32_t bins, const uint8_t (&entry)[4])
{
    ++counts[entry[0]];
    ++counts[bins + entry[1]];
    ++counts[2 * bins + entry[2]];
    ++counts[3 * bins + entry[3]];
}

void CountRow(const uint8_t* row, int32_t width, uint16_t bitCount, const PaletteBins& palette,
              const LuminanceProducts& products, uint32_t* counts)
{
    switch (bitCount) {
    case 64:
        for (int32_t x = 0; x < width; ++x) {
            uint16_t rgb[3];
            std::memcpy(rgb, row + 8 * static_cast<size_t>(x), sizeof rgb);
            ++counts[rgb[0]];
            ++counts[kBins16 + rgb[1]];
            ++counts[2 * kBins16 + rgb[2]];
            ++counts[3 * kBins16 + Luminance16(rgb[0], rgb[1], rgb[2])];
        }
        return;
    case 32:
    case 24: {
        const size_t step = bitCount / 8;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + step * static_cast<size_t>(x);  // B, G, R (, A)
            ++counts[p[2]];
            ++counts[kBins8 + p[1]];
            ++counts[2 * kBins8 + p[0]];
            ++counts[3 * kBins8 + Luminance8(products, p[2], p[1], p[0])];
        }
        return;
    }
    case 8:
        for (int32_t x = 0; x < width; ++x)
            CountIndex(counts, kBins8, palette.bins[row[x]]);
        return;
    case 4:
        // Two pixels a byte, the even column in the high nibble.
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t byte = row[x / 2];
            CountIndex(counts, kBins8, palette.bins[x % 2 == 0 ? byte >> 4 : byte & 0x0F]);
        }
        return;
    case 1:
        // Eight pixels a byte, the first column in the most significant bit.
        for (int32_t x = 0; x < width; ++x)
            CountIndex(counts, kBins8, palette.bins[(row[x / 8] >> (7 - x % 8)) & 1]);
        return;
    default: return;
    }
}

bool IsCountedDepth(uint16_t bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32 || bitCount == 64;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CChannelHistogram

CChannelHistogram::CChannelHistogram()
{
    SetBinCount(kBins8);
}

void CChannelHistogram::SetBinCount(int32_t n)
{
    if (n != m_binCount) {
        for (auto& bins : m_bins)
            bins.reset();
        m_binCount = n;
        for (auto& bins : m_bins)
            bins.reset(new uint32_t[static_cast<size_t>(n)]);
    }
    for (uint32_t& peak : m_peaks)
        peak = 0;
    m_valid = 1;
    for (auto& bins : m_bins)
        std::memset(bins.get(), 0, static_cast<size_t>(n) * sizeof(uint32_t));
}

void CChannelHistogram::CollapseTo256Bins()
{
    if (m_binCount != kBins16)
        return;
    std::unique_ptr<uint32_t[]> collapsed[kChannels];
    for (auto& bins : collapsed)
        bins.reset(new uint32_t[kBins8]());
    for (int c = 0; c < kChannels; ++c)
        for (int32_t i = 0; i < kBins16; ++i)
            collapsed[c][i >> 8] += m_bins[c][i];
    for (int c = 0; c < kChannels; ++c)
        m_bins[c] = std::move(collapsed[c]);
    m_binCount = kBins8;
}

void CChannelHistogram::UpdatePeaks()
{
    for (int c = 0; c < kChannels; ++c) {
        int32_t peak = 0;
        for (int32_t i = 0; i < m_binCount; ++i)
            if (static_cast<int32_t>(m_bins[c][i]) > peak)
                peak = static_cast<int32_t>(m_bins[c][i]);
        m_peaks[c] = static_cast<uint32_t>(peak);
    }
}

// ---------------------------------------------------------------------------------------------
// Counting routines

int32_t ComputeColorHistograms(CDIBPtr image, uint32_t* red, uint32_t* green, uint32_t* blue, uint32_t* luminance)
{
    if (image.IsNull() || image->GetHeader() == nullptr)
        return 0;
    const BITMAPINFOHEADER& header = *image->GetHeader();
    const DWORD compression = header.biCompression;
    if (compression != BI_RGB && compression != kCompressionRGBA64 && compression != kCompressionBGRA32)
        return 0;
    const uint16_t bitCount = header.biBitCount;
    if (!IsCountedDepth(bitCount))
        return 0;
    const int32_t bins = bitCount == 64 ? kBins16 : kBins8;
    uint32_t* outputs[CChannelHistogram::kChannels] = {red, green, blue, luminance};
    for (uint32_t* out : outputs)
        if (out != nullptr)
            std::memset(out, 0, static_cast<size_t>(bins) * sizeof(uint32_t));

    auto access = image->Lock(image);
    if (!access)
        return 0;
    const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    const int32_t width = access->width;
    const int32_t height = access->height;
    if (height > 0 && rows(0) == nullptr)
        return 0;
    const LuminanceProducts& products = GetLuminanceProducts();
    const PaletteBins palette = MakePaletteBins(access->palette, access->paletteEntries, products);

    // Each thread counts its rows into arrays of its own; the sums are the same for any split.
    RowsOptions options;
    options.serial = height < 64;
    const size_t perThread = 4 * static_cast<size_t>(bins);
    PerThreadScratch<std::vector<uint32_t>> partial;
    if (!partial.Make(options, [perThread] { return std::vector<uint32_t>(perThread, 0); }))
        return 0;
    if (ParallelRowsWith(0, height, options, partial, [&](int32_t y, std::vector<uint32_t>& counts) {
            CountRow(rows(y), width, bitCount, palette, products, counts.data());
        }) != RowsEnd::Done)
        return 0;
    for (int c = 0; c < CChannelHistogram::kChannels; ++c) {
        uint32_t* out = outputs[c];
        if (out == nullptr)
            continue;
        for (const std::vector<uint32_t>& own : partial.All()) {
            const uint32_t* counts = own.data() + static_cast<size_t>(c) * bins;
            for (int32_t i = 0; i < bins; ++i)
                out[i] += counts[i];
        }
    }
    return 1;
}

int32_t ComputeGreyHistogram8(CDIBPtr image, uint32_t* luminance)
{
    if (luminance == nullptr || image.IsNull())
        return 0;
    std::memset(luminance, 0, kBins8 * sizeof(uint32_t));
    auto access = image->Lock(image);
    if (!access)
        return 0;
    const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < access->height; ++y) {
        const uint8_t* row = rows(y);
        if (row == nullptr)
            return 0;
        for (int32_t x = 0; x < access->width; ++x)
            ++luminance[row[x]];
    }
    return 1;
}

int32_t ComputeGreyHistogram16(const BITMAPINFOHEADER* header, const DIBRowPointerFunctor& rows, uint32_t* luminance)
{
    if (header == nullptr || header->biBitCount != 16 || luminance == nullptr)
        return 0;
    std::memset(luminance, 0, kBins8 * sizeof(uint32_t));
    const int32_t width = header->biWidth < 0 ? -header->biWidth : header->biWidth;
    const int32_t height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows(y);
        if (row == nullptr)
            return 0;
        for (int32_t x = 0; x < width; ++x)
            ++luminance[row[2 * static_cast<size_t>(x) + 1]];  // the high byte of a little-endian value
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// CHistogramSet

CHistogramSet::CHistogramSet() = default;

CChannelHistogram* CHistogramSet::GetHistogram(int32_t index)
{
    const uint32_t i = index == kCurrent ? m_currentIndex : static_cast<uint32_t>(index);
    return i < 3 ? &m_histograms[i] : nullptr;
}

const CChannelHistogram* CHistogramSet::GetHistogram(int32_t index) const
{
    return const_cast<CHistogramSet*>(this)->GetHistogram(index);
}

int32_t CHistogramSet::Compute(const CDIBPtr& image, int32_t index)
{
    CChannelHistogram* h = GetHistogram(index);
    if (h == nullptr)
        return 0;
    auto fail = [h] {
        h->SetBinCount(kBins8);
        h->SetValid(0);
        return 0;
    };
    if (image.IsNull())
        return fail();
    CDIB& dib = *image;
    m_pixelCount = static_cast<uint32_t>(dib.GetWidth()) * static_cast<uint32_t>(dib.GetHeight());

    int32_t counted = 0;
    const uint16_t bitCount = dib.GetBitCount();
    auto zeroColours = [h] {
        for (int c = CChannelHistogram::kRed; c <= CChannelHistogram::kBlue; ++c)
            std::memset(h->GetBins(c), 0, static_cast<size_t>(h->GetBinCount()) * sizeof(uint32_t));
    };
    if (dib.GetFormat() == kPixelFormatGray8) {
        zeroColours();
        counted = ComputeGreyHistogram8(image, h->GetBins(CChannelHistogram::kLuminance));
    } else if (dib.GetFormat() == kPixelFormatGray16) {
        zeroColours();
        auto access = dib.Lock(image);
        if (access)
            counted = ComputeGreyHistogram16(dib.GetHeader(), access->GetFunctor_GetRowPointer(),
                                             h->GetBins(CChannelHistogram::kLuminance));
    } else if (bitCount == 64) {
        h->SetBinCount(kBins16);
        counted = ComputeColorHistograms(image, h->GetBins(0), h->GetBins(1), h->GetBins(2), h->GetBins(3));
        h->CollapseTo256Bins();
    } else if (IsCountedDepth(bitCount)) {
        h->SetBinCount(kBins8);
        counted = ComputeColorHistograms(image, h->GetBins(0), h->GetBins(1), h->GetBins(2), h->GetBins(3));
    } else {
        return fail();
    }
    if (counted == 0)
        return fail();
    h->SetValid(1);
    h->UpdatePeaks();
    m_isGrey = h->GetPeak(CChannelHistogram::kRed) == 0 && h->GetPeak(CChannelHistogram::kGreen) == 0 ? 1 : 0;
    return 1;
}

int32_t CHistogramSet::SetChannels(const uint32_t* red, const uint32_t* green, const uint32_t* blue,
                                   const uint32_t* luminance, int32_t binCount, uint32_t pixelCount, int32_t index)
{
    CChannelHistogram* h = GetHistogram(index);
    if (h == nullptr)
        return 0;
    m_binCount = binCount;
    m_pixelCount = pixelCount;
    if (binCount != kBins8 && binCount != kBins16) {
        h->SetBinCount(kBins8);
        h->SetValid(0);
        return 0;
    }
    h->SetBinCount(binCount);
    const uint32_t* sources[CChannelHistogram::kChannels] = {red, green, blue, luminance};
    for (int c = 0; c < CChannelHistogram::kChannels; ++c)
        std::memcpy(h->GetBins(c), sources[c], static_cast<size_t>(binCount) * sizeof(uint32_t));
    h->CollapseTo256Bins();
    h->SetValid(1);
    h->UpdatePeaks();
    return 1;
}

void CHistogramSet::GetClippedFractions(double& high, double& low) const
{
    if (m_currentIndex > 2)
        return;
    const CChannelHistogram& h = m_histograms[m_currentIndex];
    if (h.IsValid() == 0)
        return;
    if (m_pixelCount == 0) {
        high = 0.0;
        low = 0.0;
        return;
    }
    const int32_t n = h.GetBinCount();
    const double pixels = static_cast<double>(m_pixelCount);
    if (m_isGrey != 0) {
        const uint32_t* lum = h.GetBins(CChannelHistogram::kLuminance);
        high = lum[n - 1] / pixels;
        low = lum[0] / pixels;
        return;
    }
    const uint32_t* r = h.GetBins(CChannelHistogram::kRed);
    const uint32_t* g = h.GetBins(CChannelHistogram::kGreen);
    const uint32_t* b = h.GetBins(CChannelHistogram::kBlue);
    const uint32_t top = r[n - 1] + g[n - 1] + b[n - 1];  // 32-bit sums
    const uint32_t bottom = r[0] + g[0] + b[0];
    high = top * (1.0 / 3.0) / pixels;
    low = bottom * (1.0 / 3.0) / pixels;
}
