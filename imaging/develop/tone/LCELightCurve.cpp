#include "imaging/develop/tone/LCELightCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/develop/settings/DevelopTuning.h"
#include "platform/ParallelRows.h"

namespace {

constexpr int kLevels = CLCELightCurve::kLevels;
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// The section "LCE": gains are limits of at least 1, widths positive, the bump count at least 2
// (the bump spacing divides by count - 1) and small enough to allocate, percentages 0 .. 100.
const wchar_t kSection[] = L"LCE";
const DevelopTuningKey kMaxBrighteningFac{L"MaxBrighteningFac", 6, 1, kIntMax};
const DevelopTuningKey kMaxDarkeningFac{L"MaxDarkeningFac", 3, 1, kIntMax};
const DevelopTuningKey kModifyCurveSigma{L"ModifyCurveSigma", 40, 1, kIntMax};
const DevelopTuningKey kMaxAutoBrightnessAddAmp{L"100MaxAutoBrightnessAddAmp", 150, 0, kIntMax};
const DevelopTuningKey kMaxAutoDarknessAddAmp{L"100MaxAutoDarknessAddAmp", 120, 0, kIntMax};
const DevelopTuningKey kFTGBrightenSigma{L"FTGBrightenSigma", 60, 1, kIntMax};
const DevelopTuningKey kFTGDarkenSigma{L"FTGDarkenSigma", 60, 1, kIntMax};
const DevelopTuningKey kFTGBrightenOffsetDelta{L"FTGBrightenOffsetDelta", 60, kIntMin, kIntMax};
const DevelopTuningKey kFTGDarkenOffsetDelta{L"FTGDarkenOffsetDelta", 70, kIntMin, kIntMax};
const DevelopTuningKey kMOGBrightenSigma{L"MOGBrightenSigma", 60, 1, kIntMax};
const DevelopTuningKey kMOGDarkenSigma{L"MOGDarkenSigma", 70, 1, kIntMax};
const DevelopTuningKey kMOGNumCurves{L"MOGNumCurves", 15, 2, 1024};
const DevelopTuningKey kAutoBrightenPercentile{L"AutoBrightenPercentile", 50, 0, 100};
const DevelopTuningKey kAutoDarkenPercentile{L"AutoDarkenPercentile", 50, 0, 100};
const DevelopTuningKey kBrightenLevelPercent{L"BrightenLevelPercent", 70, 0, 100};
const DevelopTuningKey kDarkenLevelPercent{L"DarkenLevelPercent", 70, 0, 100};

double Read(const DevelopTuningKey& key)
{
    return static_cast<double>(ReadDevelopTuningValue(kSection, key));
}

// 1 / 255^3.
constexpr double kInverseCube255 = 6.030862941101084e-8;

// The samples of a row of a 256 x 256 histogram.
inline const uint32_t* Row(const std::unique_ptr<uint32_t[]>& table, int r)
{
    return table.get() + static_cast<size_t>(r) * kLevels;
}

inline uint32_t Saturate(uint64_t value)
{
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// Replaces copy by a copy of the 256 x 256 histogram and sums by its running sums along each row:
// from column 255 down (sums[v] = entries v .. 255) or from column 0 up (sums[v] = entries
// 0 .. v). Returns the sum of all entries.
uint32_t CopyWithRunningSums(const uint32_t* histogram, bool fromTop, std::unique_ptr<uint32_t[]>& copy,
                             std::unique_ptr<uint32_t[]>& sums)
{
    const size_t entries = CLCELightCurve::kHistogramEntries;
    std::unique_ptr<uint32_t[]> newCopy(new uint32_t[entries]);
    std::unique_ptr<uint32_t[]> newSums(new uint32_t[entries]);
    uint32_t total = 0;
    for (int r = 0; r < kLevels; ++r) {
        uint32_t running = 0;
        for (int step = 0; step < kLevels; ++step) {
            const int v = fromTop ? kLevels - 1 - step : step;
            const size_t i = static_cast<size_t>(r) * kLevels + v;
            newCopy[i] = histogram[i];
            running += histogram[i];
            newSums[i] = running;
        }
        total += running;
    }
    copy = std::move(newCopy);
    sums = std::move(newSums);
    return total;
}

}  // namespace

CLCELightCurve::CLCELightCurve()
    : m_maxBrighteningFactor(Read(kMaxBrighteningFac)),
      m_maxDarkeningFactor(Read(kMaxDarkeningFac)),
      m_modifyCurveSigma(Read(kModifyCurveSigma)),
      m_maxAutoBrightnessAddAmp(Read(kMaxAutoBrightnessAddAmp) * 0.01),
      m_maxAutoDarknessAddAmp(Read(kMaxAutoDarknessAddAmp) * 0.01),
      m_ftgBrightenSigma(Read(kFTGBrightenSigma)),
      m_ftgDarkenSigma(Read(kFTGDarkenSigma)),
      m_ftgBrightenOffsetDelta(Read(kFTGBrightenOffsetDelta)),
      m_ftgDarkenOffsetDelta(Read(kFTGDarkenOffsetDelta)),
      m_mogBrightenSigma(Read(kMOGBrightenSigma)),
      m_mogDarkenSigma(Read(kMOGDarkenSigma)),
      m_gaussianCount(ReadDevelopTuningValue(kSection, kMOGNumCurves)),
      m_autoBrightenPercentile(Read(kAutoBrightenPercentile)),
      m_autoDarkenPercentile(Read(kAutoDarkenPercentile)),
      m_brightenLevelPercent(Read(kBrightenLevelPercent)),
      m_darkenLevelPercent(Read(kDarkenLevelPercent))
{
    for (int i = 0; i < kLevels; ++i) {
        m_brighten[i] = 1.0;
        m_darken[i] = 1.0;
        m_brightenLimit[i] = 0.0;
        m_darkenLimit[i] = 0.0;
    }
}

CLCELightCurve::~CLCELightCurve() = default;

void CLCELightCurve::CurvesChanged() {}

void CLCELightCurve::ResetBrightenCurve()
{
    std::fill(m_brighten, m_brighten + kLevels, 1.0);
    CurvesChanged();
}

void CLCELightCurve::ResetDarkenCurve()
{
    std::fill(m_darken, m_darken + kLevels, 1.0);
    CurvesChanged();
}

void CLCELightCurve::GetBrightenCurve(double* out) const
{
    std::memcpy(out, m_brighten, sizeof m_brighten);
}

void CLCELightCurve::GetDarkenCurve(double* out) const
{
    std::memcpy(out, m_darken, sizeof m_darken);
}

void CLCELightCurve::SetHistograms(const uint32_t* brighten, const uint32_t* darken)
{
    constexpr size_t kBytes = kHistogramEntries * sizeof(uint32_t);
    const bool brightenChanged = !(brighten != nullptr && m_brightenHistogram &&
                                   std::memcmp(brighten, m_brightenHistogram.get(), kBytes) == 0);
    const bool darkenChanged = !(darken != nullptr && m_darkenHistogram &&
                                 std::memcmp(darken, m_darkenHistogram.get(), kBytes) == 0);
    if (!brightenChanged && !darkenChanged)
        return;

    if (brighten != nullptr)
        m_totalCount = CopyWithRunningSums(brighten, true, m_brightenHistogram, m_brightenTailSums);
    if (darken != nullptr)
        m_totalCount = CopyWithRunningSums(darken, false, m_darkenHistogram, m_darkenHeadSums);
    ComputeLimits();
    CurvesChanged();
}

void CLCELightCurve::ComputeLimits()
{
    if (m_brightenHistogram) {
        for (int r = 0; r < kLevels; ++r) {
            const uint32_t total = Row(m_brightenTailSums, r)[0];
            if (total == 0) {
                m_brightenLimit[r] = 0.0;
                continue;
            }
            // W: the level below which 99.9 % of the row's samples lie.
            const uint32_t threshold = static_cast<uint32_t>(total * 0.999 + 0.5);
            const uint32_t* samples = Row(m_brightenHistogram, r);
            uint32_t remaining = total;
            int white = -1;
            for (int v = kLevels - 1; v >= 0; --v) {
                remaining -= samples[v];
                if (remaining < threshold) {
                    white = v;
                    break;
                }
            }
            if (white <= 0) {
                m_brightenLimit[r] = 0.0;
            } else if (m_toneSpace != 0) {
                const double w3 = static_cast<double>(white) * white * white;
                m_brightenLimit[r] = std::cbrt(49.13695076095712 / (std::pow(50.0, w3 * kInverseCube255) - 1.0));
            } else {
                m_brightenLimit[r] = 255.5 / white;
            }
        }
    }
    if (m_darkenHistogram) {
        for (int r = 0; r < kLevels; ++r) {
            const uint32_t total = Row(m_darkenHeadSums, r)[kLevels - 1];
            if (total == 0) {
                m_darkenLimit[r] = 0.0;
                continue;
            }
            // B: the levels passed before the darkest 0.1 % of the row's samples are used up.
            const uint32_t threshold = static_cast<uint32_t>(total * 0.999 + 0.5);
            const uint32_t* samples = Row(m_darkenHistogram, r);
            uint32_t remaining = total;
            int passed = 0;
            for (int v = 0; v < kLevels; ++v) {
                remaining -= samples[v];
                if (remaining < threshold)
                    break;
                ++passed;
            }
            m_darkenLimit[r] = 256.0 / (256.0 - (passed + 0.5));
        }
    }
}

void CLCELightCurve::MakeGaussianCurve(double centre, double offset, double amplitude, double sigma,
                                       int32_t flatBelow, int32_t flatAbove, double* out, int32_t count)
{
    if (count < 1)
        return;
    const double twoSigmaSquared = 2.0 * sigma * sigma;
    for (int32_t i = 0; i < count; ++i) {
        // A single value sits at position 0.
        const double x = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
        double y;
        if ((flatBelow != 0 && x < centre) || (flatAbove != 0 && x > centre))
            y = amplitude;
        else
            y = amplitude * std::exp(-(x - centre) * (x - centre) / twoSigmaSquared);
        out[i] = y + offset;
    }
}

void CLCELightCurve::MakeLevelGaussian(double centre, double offset, double sigma, int32_t flatBelow,
                                       int32_t flatAbove, double* out)
{
    const double twoSigmaSquared = 2.0 * sigma * sigma;
    for (int i = 0; i < kLevels; ++i) {
        double y;
        if ((flatBelow != 0 && i < centre) || (flatAbove != 0 && i > centre))
            y = 1.0;
        else
            y = std::exp(-(i - centre) * (i - centre) / twoSigmaSquared);
        out[i] = y + offset;
    }
}

void CLCELightCurve::ScaleCurve(double* source, double scale, double maximum, double* target)
{
    double* out = target != nullptr ? target : source;
    for (int i = 0; i < kLevels; ++i) {
        double y = (source[i] - 1.0) * scale + 1.0;
        if (y < 1.0)
            y = 1.0;
        if (maximum >= 1.0 && y > maximum)
            y = maximum;
        out[i] = y;
    }
}

uint32_t CLCELightCurve::CountBrightenClipping(const double* curve, double amplitude) const
{
    if (!m_brightenTailSums)
        return 0;
    const double* c = curve != nullptr ? curve : m_brighten;
    const double ln50 = std::log(50.0);
    uint64_t sum = 0;
    for (int r = 0; r < kLevels; ++r) {
        const double g = std::max((c[r] - 1.0) * amplitude + 1.0, 1.0);
        double first;
        if (m_toneSpace != 0)
            first = std::trunc(std::cbrt(std::log(54.00430622663161 / (g * g * g) + 1.0) / ln50) * 255.0 + 0.5);
        else
            first = std::ceil(257.5 / g);
        const uint32_t* tails = Row(m_brightenTailSums, r);
        for (int v = std::max(0, static_cast<int>(std::min(first, 256.0))); v < kLevels; ++v)
            sum += tails[v];
    }
    return Saturate(sum);
}

uint32_t CLCELightCurve::CountDarkenClipping(const double* curve, double amplitude) const
{
    if (!m_darkenHeadSums)
        return 0;
    const double* c = curve != nullptr ? curve : m_darken;
    uint64_t sum = 0;
    for (int r = 0; r < kLevels; ++r) {
        const double g = std::max((c[r] - 1.0) * amplitude + 1.0, 1.0);
        const int last = static_cast<int>(std::trunc(255.0 - 255.5 / g));  // g = 1 gives 0
        const uint32_t* heads = Row(m_darkenHeadSums, r);
        for (int v = 0; v <= std::min(last, kLevels - 1); ++v)
            sum += heads[v];
    }
    return Saturate(sum);
}

double CLCELightCurve::SolveCurveAmplitude(const double* curve, double fraction, bool darkSide) const
{
    const uint32_t target = std::max(static_cast<uint32_t>(m_totalCount * fraction + 0.5), 1u);
    double peak = 0.0;
    for (int i = 0; i < kLevels; ++i)
        peak = std::max(peak, curve[i]);
    const double tolerance = (1.0 / 255.0) / peak;
    double a = 1.0, low = -1.0, high = -1.0;
    for (int step = 0; step < 20; ++step) {
        const uint32_t count = darkSide ? CountDarkenClipping(curve, a) : CountBrightenClipping(curve, a);
        if (low >= 0.0 && high >= 0.0 && high - low < tolerance)
            break;
        if (count < target) {
            low = a;
            a = high >= 0.0 ? (a + high) / 2.0 : a * 1.5;
        } else if (count == target) {
            return a;
        } else {
            high = a;
            a = low >= 0.0 ? low / 2.0 + a / 2.0 : a - a / 2.0;
        }
        if (a < 0.0)
            a = 0.0;
    }
    return a;
}

int32_t CLCELightCurve::BuildCurvesFromAmounts(double shadows, double midtones, double highlights)
{
    auto plus = [](double x) { return std::max(x, 0.0); };
    auto minus = [](double x) { return std::min(x, 0.0); };
    const double brightenA = 5.0 * plus(shadows) - 0.05 * minus(shadows);
    const double brightenB = 3.0 * plus(midtones) - 0.25 * minus(midtones);
    const double brightenC = 2.0 * plus(highlights) - 0.25 * minus(highlights);
    const double darkenA = -0.1 * minus(shadows);
    const double darkenB = 0.1 * plus(midtones) - 0.5 * minus(midtones);
    const double darkenC = 0.1 * plus(highlights) - minus(highlights);
    for (int i = 0; i < kLevels; ++i) {
        const double a = i < 30 ? 1.0 : std::exp(-(i - 30.0) * (i - 30.0) * 0.0002);
        const double b = std::exp(-(i - 90.0) * (i - 90.0) * 0.0002);
        const double c = i > 150 ? 1.0 : std::exp(-(i - 150.0) * (i - 150.0) * 0.0002);
        m_brighten[i] = 1.0 + brightenA * a + brightenB * b + brightenC * c;
        m_darken[i] = 1.0 + darkenA * a + darkenB * b + darkenC * c;
    }
    CurvesChanged();
    return 1;
}

void CLCELightCurve::BuildCurvesFromBands(int32_t count, const double* brightenAmounts,
                                          const double* darkenAmounts, double sigma)
{
    if (count >= 1) {
        const double width = sigma == 0.0 ? 150.0 / count : sigma;
        const double twoSigmaSquared = 2.0 * width * width;
        for (int32_t k = 0; k < count; ++k) {
            const double centre = count == 1 ? 127.5 : static_cast<double>(k) / (count - 1) * 255.0;
            for (int i = 0; i < kLevels; ++i) {
                const double g = std::exp(-(i - centre) * (i - centre) / twoSigmaSquared);
                m_brighten[i] += 2.5 * brightenAmounts[k] * g;
                m_darken[i] += 0.5 * darkenAmounts[k] * g;
                // The floor follows each band, so with negative amounts the order of bands counts.
                if (m_brighten[i] < 1.0)
                    m_brighten[i] = 1.0;
                if (m_darken[i] < 1.0)
                    m_darken[i] = 1.0;
            }
        }
    }
    CurvesChanged();
}

int32_t CLCELightCurve::BuildDarkenComponent(double level, double sigma, double* out) const
{
    if (!m_darkenHistogram)
        return 0;
    const double centre = (m_ftgDarkenOffsetDelta + 255.0) * level;
    MakeLevelGaussian(centre, 1.0, sigma, 0, 1, out);
    const double a = SolveCurveAmplitude(out, 0.01, true);
    ScaleCurve(out, a, m_maxDarkeningFactor, nullptr);
    return 1;
}

void CLCELightCurve::ScaleEnvelope(const std::vector<double>& bumps, double* out, double fraction, bool darkSide,
                                   double amount, double maximum) const
{
    const size_t n = bumps.size() / kLevels;
    for (int i = 0; i < kLevels; ++i) {
        double y = 1.0;
        for (size_t k = 0; k < n; ++k)
            y = std::max(y, bumps[k * kLevels + i]);
        out[i] = y;
    }
    const double a = SolveCurveAmplitude(out, fraction, darkSide);
    ScaleCurve(out, a * amount, maximum, nullptr);
}

int32_t CLCELightCurve::BuildAutoBrightenCurve(double spread, double sigma, double amount, double* out) const
{
    if (!m_brightenHistogram)
        return 0;
    const int32_t n = m_gaussianCount;
    std::vector<double> bumps(static_cast<size_t>(n) * kLevels);
    if (ParallelRows(0, n, RowsOptions{}, [&](int32_t k) {
            double* bump = bumps.data() + static_cast<size_t>(k) * kLevels;
            const double centre = 255.0 - (k * spread / (n - 1)) * (m_ftgBrightenOffsetDelta + 255.0);
            MakeLevelGaussian(centre, 1.0, sigma, 1, 0, bump);
            const double a = SolveCurveAmplitude(bump, 0.001, false);
            ScaleCurve(bump, a, m_maxBrighteningFactor, nullptr);
        }) != RowsEnd::Done)
        return 0;
    ScaleEnvelope(bumps, out, 0.001, false, amount, m_maxBrighteningFactor);
    return 1;
}

int32_t CLCELightCurve::BuildAutoDarkenCurve(double spread, double sigma, double amount, double* out) const
{
    if (!m_darkenHistogram)
        return 0;
    const int32_t n = m_gaussianCount;
    std::vector<double> bumps(static_cast<size_t>(n) * kLevels);
    for (int32_t k = 0; k < n; ++k)
        BuildDarkenComponent(k * spread / (n - 1), sigma, bumps.data() + static_cast<size_t>(k) * kLevels);
    ScaleEnvelope(bumps, out, 0.01, true, amount, m_maxDarkeningFactor);
    return 1;
}

std::unique_ptr<float[]> BuildLCEToneTable(const double* curve, int32_t ratio)
{
    std::unique_ptr<float[]> table(new float[CLCELightCurve::kHistogramEntries]);
    float weights[kLevels];
    for (int i = 0; i < kLevels; ++i) {
        const float c = static_cast<float>(curve[i]);
        weights[i] = 49.0f * (c * c * c);
    }
    constexpr float kLn50 = 3.912023f;
    constexpr float kThird = 1.0f / 3.0f;
    float* out = table.get();
    if (ParallelRows(0, kLevels, RowsOptions{}, [&](int32_t j) {
        if (j == 0) {
            for (int i = 0; i < kLevels; ++i)
                out[static_cast<size_t>(i) * kLevels] = 0.0f;
            return;
        }
        const float cube = static_cast<float>(j * j * j);
        const float u = (std::pow(50.0f, cube * 6.030864e-8f) - 1.0f) / 49.0f;
        for (int i = 0; i < kLevels; ++i) {
            float level = std::pow(std::log(u * weights[i] + 1.0f) / kLn50, kThird) * 255.0f;
            if (ratio != 0)
                level /= static_cast<float>(j);
            out[static_cast<size_t>(i) * kLevels + j] = level;
        }
    }) != RowsEnd::Done)
        return nullptr;
    return table;
}
