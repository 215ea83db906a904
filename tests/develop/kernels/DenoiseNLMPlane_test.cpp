// DenoiseNLMPlane and its progress reporter: the filter against a reference written here in double
// (direct 5 x 5 DCT on the mirrored neighbourhood, the quantised weights of the method), the pass
// through cases, thread-count independence, the eight-sample rows against the one-sample ones and the
// stage arithmetic of CDenoiseProgress.
#include <gtest/gtest.h>

#include <algorithm>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/develop/kernels/DenoiseNLMPlane.h"
#include "imaging/filters/framework/FilterMath.h"

namespace {

int Reflect(int i, int n)
{
    if (i < 0)
        i = -i;
    if (i >= n)
        i = 2 * n - i - 2;
    return std::max(0, std::min(n - 1, i));
}

double Basis(int k, int i)
{
    const double scale = k == 0 ? std::sqrt(1.0 / 5.0) : std::sqrt(2.0 / 5.0);
    return scale * std::cos(3.14159265358979323846 * (2 * i + 1) * k / 10.0);
}

struct Plane {
    int w, h;
    std::vector<float> v;
    float at(int x, int y) const { return v[static_cast<size_t>(Reflect(y, h)) * w + Reflect(x, w)]; }
};

void DirectFeatures(const Plane& p, int x, int y, double f[6])
{
    static const int order[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}};
    for (int k = 0; k < 6; ++k) {
        double c = 0.0;
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i)
                c += Basis(order[k][0], i) * Basis(order[k][1], j) * p.at(x - 2 + i, y - 2 + j);
        f[k] = 0.1 * c;
    }
}

// The features of every position within 4 of the plane, made once per plane.
struct FeatureGrid {
    explicit FeatureGrid(const Plane& p) : w(p.w + 8), cells(static_cast<size_t>(p.w + 8) * (p.h + 8))
    {
        for (int y = -4; y < p.h + 4; ++y)
            for (int x = -4; x < p.w + 4; ++x)
                DirectFeatures(p, x, y, cells[static_cast<size_t>(y + 4) * w + x + 4].f);
    }
    const double* at(int x, int y) const { return cells[static_cast<size_t>(y + 4) * w + x + 4].f; }
    struct Cell {
        double f[6];
    };
    int w;
    std::vector<Cell> cells;
};

// Distance of a value to the nearest rounding boundary (x.5).
double ToBoundary(double v)
{
    return std::fabs(v - std::floor(v) - 0.5);
}

// The expected output of one pixel, or false when a quantisation step of the pixel lies so close to
// a rounding boundary that float and double may round it differently.
bool Expected(const Plane& p, const FeatureGrid& grid, const std::vector<float>* mask, int x, int y, double sigma,
              double strength, double tonal, double& out)
{
    const double margin = 2e-3;
    const double* own = grid.at(x, y);
    double s = sigma, st = strength;
    if (tonal > 0) {
        const double kf = own[0] * own[0] / (2 * tonal * tonal) * 64.0;
        if (ToBoundary(kf) < margin)
            return false;
        const long k = std::lround(kf);
        if (k >= 257)
            s = st = 0;
        else if (k > 0) {
            s *= std::exp(-k / 64.0);
            st *= std::exp(-k / 64.0);
        }
    }
    if (mask != nullptr && s > 0) {
        const double m = (*mask)[static_cast<size_t>(y) * p.w + x];
        s *= m * m;
    }
    const double v = p.at(x, y);
    if (s <= 0) {
        out = v;
        return true;
    }
    const double q = (1.0 / 6.0) / (s * s);
    double W = 0, S = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            if (dx * dx + dy * dy > 16)
                continue;
            const double* other = grid.at(x + dx, y + dy);
            double sum = 0;
            for (int k = 0; k < 6; ++k)
                sum += (own[k] - other[k]) * (own[k] - other[k]);
            const double d = q * sum;
            if (std::fabs(d - 4.0) < margin / 64)
                return false;
            if (d > 4.0)
                continue;
            if (ToBoundary(64 * d) < margin)
                return false;
            const double w = std::exp(-std::lround(64 * d) / 64.0);
            W += w;
            S += w * p.at(x + dx, y + dy);
        }
    out = v + st * (S / W - v);
    return true;
}

Plane RandomPlane(int w, int h, unsigned seed, float lo, float hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    Plane p{w, h, std::vector<float>(static_cast<size_t>(w) * h)};
    for (float& s : p.v)
        s = u(rng);
    return p;
}

std::vector<float> Denoise(const Plane& p, const std::vector<float>* mask, float sigma, float strength, float tonal,
                       bool* ok = nullptr)
{
    std::vector<float> out(p.v.size(), -1.0f);
    CDenoiseProgress progress(nullptr, nullptr, 0.0, 1.0);
    const bool result = DenoiseNLMPlane(p.w, p.h, p.v.data(), mask ? mask->data() : nullptr, out.data(), sigma,
                                        strength, tonal, progress);
    if (ok != nullptr)
        *ok = result;
    return out;
}

struct CallLog {
    std::vector<int> percents;
    int cancelAt = -1;  // the call (0-based) that answers 0
};

int32_t LogCall(void* context, int32_t done, int32_t total)
{
    CallLog* log = static_cast<CallLog*>(context);
    EXPECT_EQ(total, 100);
    log->percents.push_back(done);
    return static_cast<int>(log->percents.size()) - 1 == log->cancelAt ? 0 : 1;
}

}  // namespace

TEST(DenoiseNLMPlane, MatchesTheDirectReference)
{
    struct Case {
        int w, h;
        float lo, hi, sigma, strength, tonal;
        bool masked;
    };
    const Case cases[] = {
        {20, 17, 0.0f, 1.0f, 0.02f, 1.0f, 0.0f, false},   // plain, no tonal fade
        {20, 17, 0.0f, 1.0f, 0.05f, 0.6f, 1.25f, false},  // partial strength, luma-like tonal range
        {20, 17, 0.9f, 1.1f, 0.03f, 1.0f, 0.25f, false},  // means near 1: k near 128
        {20, 17, -0.2f, 0.2f, 0.04f, 1.0f, 0.25f, true},  // chroma-like values with a mask
        {13, 13, 0.0f, 1.0f, 0.05f, 1.0f, 0.0f, false},   // smallest filtered size: every mirror index used
        {17, 29, 0.0f, 1.0f, 0.1f, 0.8f, 0.5f, true},
    };
    unsigned seed = 7;
    for (const Case& c : cases) {
        const Plane p = RandomPlane(c.w, c.h, seed++, c.lo, c.hi);
        std::vector<float> mask;
        if (c.masked)
            mask = RandomPlane(c.w, c.h, seed++, 0.0f, 1.0f).v;
        const std::vector<float> out = Denoise(p, c.masked ? &mask : nullptr, c.sigma, c.strength, c.tonal);
        const FeatureGrid grid(p);
        int checked = 0, changed = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                double want;
                if (!Expected(p, grid, c.masked ? &mask : nullptr, x, y, c.sigma, c.strength, c.tonal, want))
                    continue;
                ++checked;
                const float got = out[static_cast<size_t>(y) * c.w + x];
                changed += got != p.v[static_cast<size_t>(y) * c.w + x];
                ASSERT_NEAR(got, want, 1e-5) << c.w << "x" << c.h << " sigma " << c.sigma << " at " << x << "," << y;
            }
        // Nearly every pixel is far from a rounding boundary, and the filter did change the plane.
        EXPECT_GT(checked, c.w * c.h * 3 / 4) << c.w << "x" << c.h;
        // Random features never match exactly, so the smallest scale leaves every pixel as it was.
        if (c.sigma < 1e-20f)
            EXPECT_EQ(changed, 0) << c.w << "x" << c.h;
        else
            EXPECT_GT(changed, c.w * c.h / 4) << c.w << "x" << c.h;
    }
}

TEST(DenoiseNLMPlane, PassesThroughWhereNothingIsToBeDone)
{
    const Plane p = RandomPlane(20, 17, 3, 0.0f, 1.0f);
    const std::vector<float> zeros(p.v.size(), 0.0f), ones(p.v.size(), 1.0f);
    struct Case {
        const char* what;
        float sigma, strength;
        const std::vector<float>* mask;
    };
    const Case cases[] = {
        {"sigma 0", 0.0f, 1.0f, nullptr},
        {"negative sigma", -0.1f, 1.0f, nullptr},
        {"strength 0", 0.1f, 0.0f, nullptr},
        {"mask of zeros", 0.1f, 1.0f, &zeros},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = Denoise(p, c.mask, c.sigma, c.strength, 0.0f);
        EXPECT_EQ(std::memcmp(out.data(), p.v.data(), out.size() * sizeof(float)), 0) << c.what;
    }
    const std::vector<float> unmasked = Denoise(p, nullptr, 0.1f, 1.0f, 0.5f);
    const std::vector<float> masked = Denoise(p, &ones, 0.1f, 1.0f, 0.5f);
    EXPECT_EQ(std::memcmp(unmasked.data(), masked.data(), masked.size() * sizeof(float)), 0);
    EXPECT_NE(std::memcmp(unmasked.data(), p.v.data(), p.v.size() * sizeof(float)), 0);
}

TEST(DenoiseNLMPlane, SmallPlanesAreCopiedWithoutReports)
{
    for (auto [w, h] : {std::pair{12, 100}, std::pair{100, 12}, std::pair{1, 1}}) {
        const Plane p = RandomPlane(w, h, 11, 0.0f, 1.0f);
        std::vector<float> out(p.v.size(), -1.0f);
        CallLog log;
        CDenoiseProgress progress(&LogCall, &log, 0.0, 1.0);
        EXPECT_TRUE(DenoiseNLMPlane(w, h, p.v.data(), nullptr, out.data(), 0.5f, 1.0f, 0.0f, progress));
        EXPECT_EQ(out, p.v) << w << "x" << h;
        EXPECT_TRUE(log.percents.empty());
        EXPECT_EQ(progress.stageEnd, 1.0);
    }
}

TEST(DenoiseNLMPlane, ConstantPlanesStayConstant)
{
    for (float value : {0.0f, 0.3f, 0.5f, 1.0f}) {
        Plane p{24, 19, std::vector<float>(24 * 19, value)};
        for (float sigma : {0.01f, 1.0f, 100.0f}) {
            const std::vector<float> out = Denoise(p, nullptr, sigma, 1.0f, 0.0f);
            for (float o : out)
                ASSERT_NEAR(o, value, 1e-6) << value << " sigma " << sigma;
        }
    }
}

TEST(DenoiseNLMPlane, ResultsDoNotDependOnTheThreadCount)
{
    const Plane p = RandomPlane(61, 47, 5, 0.0f, 1.0f);
    const std::vector<float> mask = RandomPlane(61, 47, 6, 0.0f, 1.0f).v;
    const int all = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::vector<float> one = Denoise(p, &mask, 0.05f, 0.9f, 1.25f);
    omp_set_num_threads(15);
    const std::vector<float> many = Denoise(p, &mask, 0.05f, 0.9f, 1.25f);
    omp_set_num_threads(all);
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0);
}

TEST(DenoiseNLMPlane, ReportsBothStagesAndStopsOnCancel)
{
    const Plane p = RandomPlane(40, 40, 9, 0.0f, 1.0f);
    std::vector<float> out(p.v.size());
    {
        CallLog log;
        CDenoiseProgress progress(&LogCall, &log, 0.0, 1.0);
        ASSERT_TRUE(DenoiseNLMPlane(40, 40, p.v.data(), nullptr, out.data(), 0.05f, 1.0f, 0.0f, progress));
        // The calling thread reports the shared row count, which only grows: percents never fall,
        // each stage asks at its start and its end (where the next one starts), and the run ends at
        // the end of its range.
        ASSERT_FALSE(log.percents.empty());
        EXPECT_EQ(log.percents.front(), 0);
        EXPECT_EQ(log.percents.back(), 100);
        for (size_t i = 1; i < log.percents.size(); ++i)
            EXPECT_GE(log.percents[i], log.percents[i - 1]);
        EXPECT_NE(std::find(log.percents.begin(), log.percents.end(), 20), log.percents.end());
        EXPECT_EQ(progress.stageStart, 0.2);
        EXPECT_EQ(progress.stageEnd, 1.0);
    }
    {
        CallLog log;
        log.cancelAt = 0;
        CDenoiseProgress progress(&LogCall, &log, 0.0, 1.0);
        EXPECT_FALSE(DenoiseNLMPlane(40, 40, p.v.data(), nullptr, out.data(), 0.05f, 1.0f, 0.0f, progress));
        EXPECT_EQ(log.percents.size(), 1u);
        EXPECT_TRUE(progress.IsCancelled());
    }
}

// The eight-sample rows against the one-sample ones: plane widths with and without a remainder
// beside the vector blocks, pixels of one block filtered and copied side by side (mask zeros, a
// tonal fade cutting out near 1), scales so small that only exact matches count, and samples that
// are not numbers or overflow the distances. Every output must have the same bits (any NaN
// matches any NaN: a payload may come from either operand).
TEST(DenoiseNLMPlane, EightSampleRowsGiveTheOneSampleBits)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    struct Case {
        int w, h;
        float lo, hi, sigma, strength, tonal;
        int maskKind;    // 0 none, 1 random, 2 random with every third sample 0
        int oddSamples;  // 0 none, 1 NaN and infinities, 2 huge values
    };
    const Case cases[] = {
        {13, 13, 0.0f, 1.0f, 0.05f, 1.0f, 0.0f, 0, 0},    // one feature block, no filter block
        {21, 13, 0.0f, 1.0f, 0.05f, 0.7f, 0.0f, 0, 0},    // one filter block and a remainder
        {45, 17, 0.0f, 1.0f, 0.02f, 1.0f, 1.25f, 1, 0},   // luma-like tonal fade with a mask
        {64, 15, -0.3f, 0.3f, 0.08f, 0.5f, 0.25f, 2, 0},  // chroma-like; masked-out lanes mixed in
        {37, 20, 0.9f, 1.1f, 2.0f, 1.0f, 0.18f, 0, 0},    // the fade cuts out some pixels of a block
        {29, 14, 0.0f, 1.0f, 1e-30f, 1.0f, 0.0f, 0, 0},   // q clamped: only the pixel itself matches
        {33, 21, 0.0f, 1.0f, 0.05f, 1.0f, 0.5f, 1, 1},    // NaN and infinite samples
        {40, 16, 0.0f, 1.0f, 0.05f, 1.0f, 0.0f, 0, 2},    // squares overflow to infinity
    };
    unsigned seed = 101;
    for (const Case& c : cases) {
        Plane p = RandomPlane(c.w, c.h, seed++, c.lo, c.hi);
        // Equal neighbours make distances of exactly 0 and ties in the table index.
        float* middle = p.v.data() + static_cast<size_t>(c.h / 2) * c.w;
        for (int x = 0; x + 1 < c.w; x += 3)
            middle[x + 1] = middle[x];
        std::mt19937 rng(seed++);
        if (c.oddSamples != 0) {
            const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 3e38f, -3e38f};
            for (int i = 0; i < 12; ++i) {
                const size_t at = rng() % p.v.size();
                p.v[at] = c.oddSamples == 1 ? odd[i % 3] : odd[3 + i % 2];
            }
        }
        std::vector<float> mask;
        if (c.maskKind != 0) {
            mask = RandomPlane(c.w, c.h, seed++, 0.0f, 1.0f).v;
            if (c.maskKind == 2)
                for (size_t i = 0; i < mask.size(); i += 3)
                    mask[i] = 0.0f;
        }
        const float* m = c.maskKind != 0 ? mask.data() : nullptr;
        std::vector<float> one(p.v.size(), -1.0f), eight(p.v.size(), -2.0f);
        CDenoiseProgress a(nullptr, nullptr, 0.0, 1.0), b(nullptr, nullptr, 0.0, 1.0);
        {
            const ScopedIsa baseline(Isa::Baseline);
            ASSERT_TRUE(DenoiseNLMPlane(c.w, c.h, p.v.data(), m, one.data(), c.sigma, c.strength, c.tonal, a));
        }
        ASSERT_TRUE(DenoiseNLMPlane(c.w, c.h, p.v.data(), m, eight.data(), c.sigma, c.strength, c.tonal, b));
        int changed = 0;
        for (size_t i = 0; i < one.size(); ++i) {
            changed += !(one[i] == p.v[i]);
            if (std::isnan(one[i]) && std::isnan(eight[i]))
                continue;
            uint32_t u, v;
            std::memcpy(&u, &one[i], 4);
            std::memcpy(&v, &eight[i], 4);
            ASSERT_EQ(u, v) << c.w << "x" << c.h << " at " << i % c.w << "," << i / c.w << ": " << one[i] << " vs "
                            << eight[i];
        }
        // Random features never match exactly, so the smallest scale leaves every pixel as it was.
        if (c.sigma < 1e-20f)
            EXPECT_EQ(changed, 0) << c.w << "x" << c.h;
        else
            EXPECT_GT(changed, c.w * c.h / 4) << c.w << "x" << c.h;
    }
}

TEST(DenoiseProgress, StagesChainAndRestartAfterOne)
{
    CDenoiseProgress progress(nullptr, nullptr, 0.0, 1.0);
    struct Step {
        double delta, start, end;
    };
    const Step steps[] = {{0.2, 0.0, 0.2}, {0.8, 0.2, 1.0}, {0.3, 0.0, 0.3}, {0.3, 0.3, 0.6}};
    for (const Step& s : steps) {
        progress.NextStage(s.delta);
        EXPECT_EQ(progress.stageStart, s.start) << s.delta;
        EXPECT_DOUBLE_EQ(progress.stageEnd, s.end) << s.delta;
    }
}

TEST(DenoiseProgress, UpdateReportsNewPercentsOfTheWholeRun)
{
    CallLog log;
    CDenoiseProgress progress(&LogCall, &log, 0.2, 0.6);
    progress.NextStage(0.5);
    progress.NextStage(0.5);  // stage [0.5, 1.0] of [0.2, 0.6]: absolute [0.4, 0.6]
    progress.Update(0, 4);
    progress.Update(1, 4);
    progress.Update(1, 4);   // the same percent: no call
    progress.Update(4, 4);
    EXPECT_EQ(log.percents, (std::vector<int>{40, 45, 60}));

    CDenoiseProgress step = progress.MakeStepReporter();
    EXPECT_DOUBLE_EQ(step.start, 0.4);
    EXPECT_DOUBLE_EQ(step.end, 0.6);
    EXPECT_EQ(step.stageStart, 0.0);
    EXPECT_EQ(step.stageEnd, 1.0);
    EXPECT_EQ(step.lastPercent, 0);
    EXPECT_EQ(step.callback, &LogCall);

    log.cancelAt = static_cast<int>(log.percents.size());
    step.Update(1, 2);
    EXPECT_TRUE(step.IsCancelled());
    EXPECT_FALSE(progress.IsCancelled());

    CDenoiseProgress silent(nullptr, nullptr, 0.0, 1.0);
    silent.Update(1, 2);
    EXPECT_EQ(silent.lastPercent, 0);
}
