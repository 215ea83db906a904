// The tent blur's passes against a direct evaluation of the tent formula written here: every output
// is the tent-weighted mean of the samples around it (edge samples repeated, or the taps outside the
// line left out with renormalisation), first down the columns, then along the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/convolution/TentBlur.h"

namespace {

struct Layout {
    int bits;
    int elements;  // samples per pixel
    int filtered;  // of which the first are blurred
    bool wide;     // 16-bit samples
};

const Layout kLayouts[] = {
    {8, 1, 1, false}, {16, 1, 1, true}, {24, 3, 3, false}, {32, 4, 3, false}, {64, 4, 3, true},
};

// An image in plain memory: storage rows of `elements` samples per pixel.
struct Image {
    int width = 0, height = 0, elements = 1;
    bool wide = false;
    std::vector<uint16_t> samples;  // row-major, every layout held as 16-bit values here

    uint16_t at(int x, int y, int c) const { return samples[(static_cast<size_t>(y) * width + x) * elements + c]; }
    uint16_t& at(int x, int y, int c) { return samples[(static_cast<size_t>(y) * width + x) * elements + c]; }
};

Image RandomImage(int w, int h, const Layout& layout, uint32_t seed)
{
    Image img;
    img.width = w;
    img.height = h;
    img.elements = layout.elements;
    img.wide = layout.wide;
    img.samples.resize(static_cast<size_t>(w) * h * layout.elements);
    std::mt19937 rng(seed);
    const uint32_t max = layout.wide ? 65535 : 255;
    for (auto& s : img.samples)
        s = static_cast<uint16_t>(rng() % (max + 1));
    return img;
}

// Packs an image into storage bytes of its layout (rows padded to 4 bytes) and back.
struct Bytes {
    std::vector<uint8_t> data;
    size_t stride = 0;
};

Bytes Pack(const Image& img)
{
    Bytes b;
    const size_t sampleBytes = img.wide ? 2 : 1;
    b.stride = (img.width * img.elements * sampleBytes + 3) / 4 * 4;
    b.data.assign(b.stride * img.height, 0);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.elements; ++c) {
                const size_t o = y * b.stride + (static_cast<size_t>(x) * img.elements + c) * sampleBytes;
                const uint16_t v = img.at(x, y, c);
                if (img.wide) {
                    b.data[o] = static_cast<uint8_t>(v & 0xFF);
                    b.data[o + 1] = static_cast<uint8_t>(v >> 8);
                } else {
                    b.data[o] = static_cast<uint8_t>(v);
                }
            }
    return b;
}

Image Unpack(const Bytes& b, const Image& shape)
{
    Image img = shape;
    const size_t sampleBytes = img.wide ? 2 : 1;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.elements; ++c) {
                const size_t o = y * b.stride + (static_cast<size_t>(x) * img.elements + c) * sampleBytes;
                img.at(x, y, c) = img.wide ? static_cast<uint16_t>(b.data[o] | (b.data[o + 1] << 8)) : b.data[o];
            }
    return img;
}

struct RunSettings {
    float radius = 1.0f;
    bool integerRule = true;
    bool renorm = true;
    ETentRounding rounding = ETentRounding::Truncate;
    int threads = 0;
    int columnBlock = 0;
    ProgressCallback progress = nullptr;
    void* context = nullptr;
    double start = 0.0, end = 1.0;
    ETentMembers members = ETentMembers::Best;
};

int RunOn(const Image& src, Image& out, const Layout& layout, const RunSettings& s)
{
    Bytes in = Pack(src);
    Bytes dst = in;
    std::fill(dst.data.begin(), dst.data.end(), 0xCD);
    TentBlurJob job;
    job.width = src.width;
    job.height = src.height;
    job.bitCount = layout.bits;
    for (int y = 0; y < src.height; ++y) {
        job.sourceRows.push_back(in.data.data() + y * in.stride);
        job.targetRows.push_back(dst.data.data() + y * dst.stride);
    }
    job.kernel = MakeTentKernel(s.radius, s.integerRule);
    job.renormalizeEdges = s.renorm;
    job.rounding = s.rounding;
    job.threads = s.threads;
    job.columnBlock = s.columnBlock;
    job.progress = s.progress;
    job.progressContext = s.context;
    job.progressStart = s.start;
    job.progressEnd = s.end;
    job.members = s.members;
    const int r = RunTentBlur(job);
    out = Unpack(dst, src);
    return r;
}

// ---- the oracle: the tent formula evaluated directly, one output at a time ----

struct OracleKernel {
    int n;
    double f;            // 0 under the integer rule
    bool integerRule;
};

OracleKernel OracleFor(float radius, bool integerRule)
{
    OracleKernel k;
    k.integerRule = integerRule;
    if (integerRule) {
        k.n = static_cast<int>(0.75f * radius + 0.5f) + 1;
        k.f = 0.0;
    } else {
        const float s = std::sqrt(0.5625f * radius * radius + 1.0f);
        k.n = static_cast<int>(std::floor(s));
        k.f = s - static_cast<float>(k.n);
    }
    return k;
}

// One line: y[k] from x[] under the kernel.
std::vector<int64_t> OracleLine(const std::vector<int64_t>& x, const OracleKernel& K, bool renorm,
                                ETentRounding rounding, int64_t max)
{
    const int L = static_cast<int>(x.size());
    const int n = K.n;
    std::vector<int64_t> y(L);
    for (int k = 0; k < L; ++k) {
        if (K.integerRule) {
            int64_t inside = 0, insideWeight = 0, all = 0;
            for (int j = -n; j <= n; ++j) {
                const int64_t w = n - std::abs(j);
                const int p = k + j;
                const int q = p < 0 ? 0 : (p >= L ? L - 1 : p);
                all += w * x[q];
                if (p >= 0 && p < L) {
                    inside += w * x[p];
                    insideWeight += w;
                }
            }
            const int64_t W = static_cast<int64_t>(n) * n;
            y[k] = renorm ? (inside + insideWeight / 2) / insideWeight : (all + W / 2) / W;
        } else {
            // Tap weights s - |j| (the outer taps weigh f); with renormalisation the repeated edge
            // samples come off as the truncated single-precision sums of their weights.
            const double W = (2.0 * n + 1) * K.f + static_cast<double>(n) * n;
            double all = 0;
            for (int j = -n; j <= n; ++j) {
                const double w = (n - std::abs(j)) + K.f;
                const int p = k + j;
                const int q = p < 0 ? 0 : (p >= L ? L - 1 : p);
                all += w * static_cast<double>(x[q]);
            }
            double V = 0, E = 0;
            if (renorm) {
                const int c = n - k;
                if (c > 0) {
                    const int64_t v = static_cast<int64_t>(static_cast<float>(c * (c - 1) / 2) + static_cast<float>(c) * static_cast<float>(K.f));
                    V += v;
                    E += static_cast<double>(x[0] * v);
                }
                const int e = k + n - L;
                if (e >= 0) {
                    const int64_t v = static_cast<int64_t>(static_cast<float>(e * (e + 1) / 2) + static_cast<float>(e + 1) * static_cast<float>(K.f));
                    V += v;
                    E += static_cast<double>(x[L - 1] * v);
                }
            }
            const double value = (all - E) / (W - V);
            int64_t v = rounding == ETentRounding::Nearest ? static_cast<int64_t>(value + 0.5) : static_cast<int64_t>(value);
            y[k] = v < 0 ? 0 : (v > max ? max : v);
        }
    }
    return y;
}

Image OracleBlur(const Image& src, const Layout& layout, const RunSettings& s)
{
    const OracleKernel K = OracleFor(s.radius, s.integerRule);
    const int64_t max = layout.wide ? 65535 : 255;
    Image mid = src;
    for (int c = 0; c < layout.filtered; ++c)
        for (int x = 0; x < src.width; ++x) {
            std::vector<int64_t> line(src.height);
            for (int y = 0; y < src.height; ++y)
                line[y] = src.at(x, y, c);
            const auto out = OracleLine(line, K, s.renorm, s.rounding, max);
            for (int y = 0; y < src.height; ++y)
                mid.at(x, y, c) = static_cast<uint16_t>(out[y]);
        }
    Image dst = mid;
    for (int c = 0; c < layout.filtered; ++c)
        for (int y = 0; y < src.height; ++y) {
            std::vector<int64_t> line(src.width);
            for (int x = 0; x < src.width; ++x)
                line[x] = mid.at(x, y, c);
            const auto out = OracleLine(line, K, s.renorm, s.rounding, max);
            for (int x = 0; x < src.width; ++x)
                dst.at(x, y, c) = static_cast<uint16_t>(out[x]);
        }
    // The unfiltered fourth sample is the source's.
    for (int c = layout.filtered; c < layout.elements; ++c)
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x)
                dst.at(x, y, c) = src.at(x, y, c);
    return dst;
}

int MaxDifference(const Image& a, const Image& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(a.samples[i]) - static_cast<int>(b.samples[i])));
    return worst;
}

}  // namespace

TEST(TentKernel, WidthRulesGiveTheTabledKernels)
{
    struct Case {
        float radius;
        bool integerRule;
        int n;
        double f;
        double divisor;
    } cases[] = {
        {0.0f, true, 1, 0.0, 1.0},       {0.0f, false, 1, 0.0, 1.0},   {1.0f, true, 2, 0.0, 4.0},
        {1.0f, false, 1, 0.25, 1.75},    {10.0f, true, 9, 0.0, 81.0},  {10.0f, false, 7, 0.5664, 57.4956},
        {127.0f, true, 96, 0.0, 9216.0},
    };
    for (const Case& c : cases) {
        const TentKernel k = MakeTentKernel(c.radius, c.integerRule);
        EXPECT_EQ(k.n, c.n) << c.radius << " " << c.integerRule;
        EXPECT_NEAR(k.f, c.f, 1e-4) << c.radius;
        EXPECT_NEAR(k.divisor, c.divisor, 1e-3) << c.radius;
        if (c.integerRule)
            { EXPECT_EQ(k.integerDivisor, static_cast<int64_t>(c.n) * c.n); }
    }
}

TEST(TentBlur, IntegerRuleEqualsTheDirectFormulaOnEveryLayout)
{
    const float radii[] = {0.0f, 1.0f, 2.0f, 10.0f, 50.0f, 200.0f};
    const struct {
        int w, h;
    } sizes[] = {{13, 7}, {1, 9}, {9, 1}, {23, 17}};
    uint32_t seed = 1;
    for (const Layout& layout : kLayouts)
        for (const auto& size : sizes)
            for (float radius : radii)
                for (bool renorm : {true, false}) {
                    const Image src = RandomImage(size.w, size.h, layout, seed++);
                    RunSettings s;
                    s.radius = radius;
                    s.integerRule = true;
                    s.renorm = renorm;
                    Image out;
                    ASSERT_EQ(RunOn(src, out, layout, s), 1);
                    const Image expected = OracleBlur(src, layout, s);
                    ASSERT_EQ(MaxDifference(out, expected), 0)
                        << layout.bits << " bits, " << size.w << "x" << size.h << ", radius " << radius
                        << ", renorm " << renorm;
                }
}

TEST(TentBlur, FractionalRuleFollowsTheDirectFormulaWithinRounding)
{
    const float radii[] = {0.0f, 1.0f, 2.0f, 10.0f, 50.0f, 200.0f};
    uint32_t seed = 100;
    for (const Layout& layout : kLayouts)
        for (float radius : radii)
            for (ETentRounding rounding : {ETentRounding::Nearest, ETentRounding::Truncate})
                for (bool renorm : {true, false}) {
                    const Image src = RandomImage(19, 11, layout, seed++);
                    RunSettings s;
                    s.radius = radius;
                    s.integerRule = false;
                    s.renorm = renorm;
                    s.rounding = rounding;
                    Image out;
                    ASSERT_EQ(RunOn(src, out, layout, s), 1);
                    const Image expected = OracleBlur(src, layout, s);
                    // Single-precision running sums against a double-precision oracle: one level
                    // per pass at most.
                    EXPECT_LE(MaxDifference(out, expected), 2)
                        << layout.bits << " bits, radius " << radius << ", renorm " << renorm;
                }
}

TEST(TentBlur, RadiusZeroReproducesTheSource)
{
    for (const Layout& layout : kLayouts)
        for (bool integerRule : {true, false})
            for (ETentRounding rounding : {ETentRounding::Nearest, ETentRounding::Truncate}) {
                if (!integerRule && rounding == ETentRounding::Truncate)
                    continue;  // a quotient just below the sample truncates one level lower
                const Image src = RandomImage(17, 12, layout, 7);
                RunSettings s;
                s.radius = 0.0f;
                s.integerRule = integerRule;
                s.rounding = rounding;
                Image out;
                ASSERT_EQ(RunOn(src, out, layout, s), 1);
                EXPECT_EQ(MaxDifference(out, src), 0) << layout.bits << " " << integerRule;
            }
}

TEST(TentBlur, ResultDoesNotDependOnThreadsOrColumnBlocks)
{
    for (const Layout& layout : kLayouts)
        for (bool integerRule : {true, false}) {
            const Image src = RandomImage(61, 37, layout, 42);
            RunSettings s;
            s.radius = 6.5f;
            s.integerRule = integerRule;
            s.rounding = integerRule ? ETentRounding::Truncate : ETentRounding::Nearest;
            s.threads = 1;
            s.columnBlock = 1;
            Image reference;
            ASSERT_EQ(RunOn(src, reference, layout, s), 1);
            for (int threads : {1, 4, 15})
                for (int block : {1, 3, 0}) {
                    s.threads = threads;
                    s.columnBlock = block;
                    Image out;
                    ASSERT_EQ(RunOn(src, out, layout, s), 1);
                    EXPECT_EQ(MaxDifference(out, reference), 0)
                        << layout.bits << " threads " << threads << " block " << block;
                }
        }
}

namespace {

// Samples that stress the vector members: left random, all the largest sample (the largest sums),
// alternating extremes, or sparse spikes of the largest sample.
enum class Kind { Random, FlatMax, Checker, Spikes };
void ShapeSamples(Image& image, Kind kind, uint16_t max)
{
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < image.elements; ++c) {
                uint16_t& v = image.at(x, y, c);
                if (kind == Kind::FlatMax)
                    v = max;
                else if (kind == Kind::Checker)
                    v = (x + y + c) % 2 == 0 ? max : 0;
                else if (kind == Kind::Spikes)
                    v = (x * 7 + y * 3 + c) % 11 == 0 ? max : 0;
            }
}

// The default members' result against the scalar member's, bit for bit (the members of s are
// set here).
::testing::AssertionResult BestMatchesScalar(const Image& src, const Layout& layout, RunSettings s)
{
    Image reference, out;
    s.members = ETentMembers::Best;
    {
        const ScopedIsa scalar(Isa::Baseline);
        if (RunOn(src, reference, layout, s) != 1)
            return ::testing::AssertionFailure() << "the scalar member failed";
    }
    if (RunOn(src, out, layout, s) != 1)
        return ::testing::AssertionFailure() << "the default members failed";
    const int difference = MaxDifference(out, reference);
    if (difference != 0)
        return ::testing::AssertionFailure() << "up to " << difference << " levels off the scalar member";
    return ::testing::AssertionSuccess();
}

}  // namespace

// The AVX2 member against the scalar one, bit for bit: lane counts with and without a remainder
// after the groups of eight, row counts around the groups of eight rows of the second pass (and
// thread ranges shorter than a group), lines shorter than the kernel, flat maximum images whose
// integer sums come closest to 32 bits (radius 240 is the last that keeps 16-bit sums in 32 bits,
// 241 the first that does not), alternating extremes and single spikes.
TEST(TentBlur, VectorMembersMatchTheScalarMembers)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar member runs";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    const struct {
        int w, h, threads;
    } sizes[] = {{1, 8, 1}, {7, 9, 1}, {37, 23, 1}, {5, 1, 1}, {37, 35, 3}};
    const float radii[] = {0.0f, 1.0f, 2.0f, 3.7f, 10.0f, 50.0f, 240.0f, 241.0f};
    uint32_t seed = 500;
    for (const Layout& layout : kLayouts)
        for (const auto& size : sizes)
            for (Kind kind : {Kind::Random, Kind::FlatMax, Kind::Checker, Kind::Spikes}) {
                Image src = RandomImage(size.w, size.h, layout, seed++);
                ShapeSamples(src, kind, layout.wide ? 65535 : 255);
                for (float radius : radii)
                    for (bool integerRule : {true, false})
                        for (ETentRounding rounding : {ETentRounding::Nearest, ETentRounding::Truncate})
                            for (bool renorm : {true, false}) {
                                if (integerRule && rounding == ETentRounding::Truncate)
                                    continue;  // the integer rule has one rounding
                                RunSettings s;
                                s.radius = radius;
                                s.integerRule = integerRule;
                                s.rounding = rounding;
                                s.renorm = renorm;
                                s.threads = size.threads;
                                ASSERT_TRUE(BestMatchesScalar(src, layout, s))
                                    << layout.bits << " bits, " << size.w << "x" << size.h << ", kind "
                                    << static_cast<int>(kind) << ", radius " << radius << ", integer " << integerRule
                                    << ", nearest " << (rounding == ETentRounding::Nearest) << ", renorm " << renorm;
                            }
            }
}

// Short tents under the integer rule over 8-bit samples take both passes at once in the direct
// form (when nothing watches the progress): it against the scalar member and against the vector
// passes it stands in for, bit for bit: rows whose samples end inside or just past a 32-byte block,
// images narrower and shorter than the tent (every output renormalised), with and without
// renormalisation, flat maximum images (the largest 16-bit sums), alternating extremes and spikes,
// 1 and 3 threads.
TEST(TentBlur, DirectFormOfShortTentsMatchesTheScalarMember)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: the direct form is not taken";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    const struct {
        int w, h, threads;
    } sizes[] = {{1, 1, 1}, {2, 9, 1}, {11, 6, 1}, {33, 3, 3}, {65, 7, 1}, {37, 35, 3}};
    // Half-widths 2, 3, 3, 4 and 4; 5.0 has 5, past the direct form.
    const float radii[] = {1.0f, 2.0f, 3.0f, 3.7f, 4.6f, 5.0f};
    uint32_t seed = 700;
    for (const Layout& layout : kLayouts) {
        if (layout.wide)
            continue;
        for (const auto& size : sizes)
            for (Kind kind : {Kind::Random, Kind::FlatMax, Kind::Checker, Kind::Spikes}) {
                Image src = RandomImage(size.w, size.h, layout, seed++);
                ShapeSamples(src, kind, 255);
                for (float radius : radii)
                    for (bool renorm : {true, false}) {
                        RunSettings s;
                        s.radius = radius;
                        s.integerRule = true;
                        s.rounding = ETentRounding::Nearest;
                        s.renorm = renorm;
                        s.threads = size.threads;
                        Image reference, out;
                        {
                            const ScopedIsa scalar(Isa::Baseline);
                            ASSERT_EQ(RunOn(src, reference, layout, s), 1);
                        }
                        for (ETentMembers members : {ETentMembers::Best, ETentMembers::Passes}) {
                            s.members = members;
                            ASSERT_EQ(RunOn(src, out, layout, s), 1);
                            ASSERT_EQ(MaxDifference(out, reference), 0)
                                << layout.bits << " bits, " << size.w << "x" << size.h << ", kind "
                                << static_cast<int>(kind) << ", radius " << radius << ", renorm " << renorm
                                << (members == ETentMembers::Best ? ", best" : ", passes");
                        }
                    }
            }
    }
}

// Short tents under the fractional rule keep each lane's running sums in registers over blocks of
// eight outputs and convert every sample once; the outputs around the blocks, the renormalised
// edge outputs and the lanes after the last group of eight take the per-position steps. Bit for
// bit against the scalar member: half-widths 1 to 3 (radius 0.0 to 5.0, 1.9-2.1 around the common
// radius 2, with f from 0 up) and 4 (5.2, past the blocks); lines with no block, one block, and
// blocks with outputs left over; renormalised edges from half-width 2 on; 1-3 pixel images; all
// five layouts at both sample depths; rows shared out among 1 and 3 threads (a group of eight
// rows each and a row left over). Without a progress function both passes run in one sweep down
// bands of rows, each strip of columns keeping its sums from band to band and a band's row groups
// taken once every strip has passed it: images of one band and a row, of two whole bands and of
// bands with rows left after the last group of eight, strips of 8 and 24 pixels (several per
// thread) and the default ones, 3 and 8 threads. The row pass of the sweep takes a row in pieces
// of a few hundred outputs: rows of 600 pixels take several, with a tent far longer than a piece
// (radius 300) among them.
TEST(TentBlur, WindowedFractionalPassesMatchTheScalarMember)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar member runs";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    // The larger images take the first three radii only, the widest all of them.
    const struct {
        int w, h, threads, columnBlock, radii;
    } sizes[] = {{1, 1, 1, 0, 8},   {3, 2, 1, 0, 8},   {2, 3, 1, 0, 8},   {9, 17, 1, 0, 8},
                 {26, 8, 1, 0, 8},  {41, 25, 3, 0, 8}, {1, 40, 1, 0, 8},  {29, 33, 1, 0, 3},
                 {40, 64, 3, 8, 3}, {50, 71, 8, 0, 3}, {13, 70, 3, 24, 3}, {600, 11, 3, 0, 9}};
    const float radii[] = {2.0f, 5.0f, 5.2f, 2.1f, 1.9f, 0.0f, 3.0f, 3.7f, 300.0f};
    uint32_t seed = 900;
    int shape = 0;
    for (const Layout& layout : kLayouts)
        for (const auto& size : sizes)
            for (int ri = 0; ri < size.radii; ++ri) {
                const float radius = radii[ri];
                Image src = RandomImage(size.w, size.h, layout, seed++);
                const Kind kind = static_cast<Kind>(shape++ % 4);
                ShapeSamples(src, kind, layout.wide ? 65535 : 255);
                for (ETentRounding rounding : {ETentRounding::Nearest, ETentRounding::Truncate})
                    for (bool renorm : {true, false}) {
                        RunSettings s;
                        s.radius = radius;
                        s.integerRule = false;
                        s.rounding = rounding;
                        s.renorm = renorm;
                        s.threads = size.threads;
                        s.columnBlock = size.columnBlock;
                        ASSERT_TRUE(BestMatchesScalar(src, layout, s))
                            << layout.bits << " bits, " << size.w << "x" << size.h << ", " << size.threads
                            << " threads, strips " << size.columnBlock << ", kind " << static_cast<int>(kind)
                            << ", radius " << radius << ", nearest " << (rounding == ETentRounding::Nearest)
                            << ", renorm " << renorm;
                    }
            }
}

TEST(TentBlur, WhiteLineShorterThanTheKernelStaysWhite)
{
    const Layout layout = kLayouts[0];
    Image src;
    src.width = 1;
    src.height = 5;
    src.elements = 1;
    src.samples.assign(5, 255);
    RunSettings s;
    s.radius = 30.0f;  // n = 23, far longer than the line
    s.integerRule = true;
    Image out;
    ASSERT_EQ(RunOn(src, out, layout, s), 1);
    for (uint16_t v : out.samples)
        EXPECT_EQ(v, 255);
}

TEST(TentBlur, FlatImageStaysFlatUnderTheIntegerRule)
{
    for (const Layout& layout : kLayouts)
        for (bool renorm : {true, false}) {
            Image src = RandomImage(20, 15, layout, 3);
            for (auto& v : src.samples)
                v = layout.wide ? 40000 : 77;
            RunSettings s;
            s.radius = 12.0f;
            s.renorm = renorm;
            Image out;
            ASSERT_EQ(RunOn(src, out, layout, s), 1);
            EXPECT_EQ(MaxDifference(out, src), 0) << layout.bits;
        }
}

namespace {

struct ProgressLog {
    std::vector<int> values;
    std::vector<int> totals;
    int cancelAt = -1;  // call index answering 0
};

int32_t Record(void* context, int32_t value, int32_t total)
{
    ProgressLog* log = static_cast<ProgressLog*>(context);
    log->values.push_back(value);
    log->totals.push_back(total);
    return static_cast<int>(log->values.size()) - 1 == log->cancelAt ? 0 : 1;
}

}  // namespace

TEST(TentBlur, ProgressRisesThroughBothPassesOnTheCallingThread)
{
    const Layout layout = kLayouts[2];
    const Image src = RandomImage(30, 20, layout, 9);
    ProgressLog log;
    RunSettings s;
    s.radius = 3.0f;
    s.threads = 1;
    s.progress = &Record;
    s.context = &log;
    Image out;
    ASSERT_EQ(RunOn(src, out, layout, s), 1);
    // One call per column and per row, and before and after each pass.
    ASSERT_GE(log.values.size(), 54u);
    for (size_t i = 1; i < log.values.size(); ++i)
        EXPECT_GE(log.values[i], log.values[i - 1]);
    for (int total : log.totals)
        EXPECT_EQ(total, 100);
    EXPECT_EQ(log.values.front(), 0);
    // Every column's line, the last of them the end of the vertical pass.
    for (int line = 1; line <= 50; ++line) {
        const int expected = static_cast<int>(line / 50.0 * 100.0);
        EXPECT_NE(std::find(log.values.begin(), log.values.end(), expected), log.values.end()) << "line " << line;
    }
    EXPECT_EQ(log.values.back(), 100);

    ProgressLog half;
    s.progress = &Record;
    s.context = &half;
    s.start = 0.5;
    s.end = 1.0;
    ASSERT_EQ(RunOn(src, out, layout, s), 1);
    EXPECT_EQ(half.values.front(), 50);
    EXPECT_EQ(half.values[1], static_cast<int>((1.0 / 50.0 * 0.5 + 0.5) * 100.0));
}

TEST(TentBlur, CancelAtTheFirstCallStopsBeforeTheSecondPass)
{
    for (int threads : {1, 4}) {
        const Layout layout = kLayouts[2];
        const Image src = RandomImage(40, 30, layout, 11);
        ProgressLog log;
        log.cancelAt = 0;
        RunSettings s;
        s.radius = 2.0f;
        s.threads = threads;
        s.progress = &Record;
        s.context = &log;
        Image out;
        EXPECT_EQ(RunOn(src, out, layout, s), 0);
        EXPECT_EQ(log.values.size(), 1u);
    }
}

TEST(TentBlur, MalformedJobsFail)
{
    TentBlurJob job;
    EXPECT_EQ(RunTentBlur(job), -1);  // no size
    std::vector<uint8_t> row(12);
    job.width = 4;
    job.height = 1;
    job.bitCount = 12;
    job.sourceRows = {row.data()};
    job.targetRows = {row.data()};
    job.kernel = MakeTentKernel(1.0f, true);
    EXPECT_EQ(RunTentBlur(job), -1);  // bit count
    job.bitCount = 24;
    job.targetRows = {nullptr};
    EXPECT_EQ(RunTentBlur(job), -1);  // missing row
}
