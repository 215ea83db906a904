// CResample: the kernels, the contributor lists, the row resamplers and the filter's paths.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/support/DebugCapture.h"
#include "imaging/filters/resample/Resample.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/resample/ResampleRowsVector.h"
#include "filters/support/FilterTestImages.h"

using namespace filtertest;

namespace {

constexpr double kPi = 3.141592653589793;

// One source position of a list: pixel is the index after reflection into the source, weight is
// 16.16 fixed point, so 65536 stands for 1.0. The same pixel can occur twice in one list, since
// reflected positions are not merged.
struct Entry {
    int pixel;
    int weight;
};

// The contributor rule written out: centre, reach, reflection (held inside the source), 16.16
// weights normalised by truncation.
std::vector<Entry> ReferenceContributors(double s, double support, int n, double (*kernel)(double), int i)
{
    // s is target size over source size. A scale of exactly 1 takes the enlarging branch, whose
    // centre then equals i because the half-pixel term is 0.
    const bool up = s >= 1.0;
    // When shrinking, the kernel is stretched over more source pixels: support 3 at s = 0.5
    // reaches 6 pixels to each side.
    const double width = up ? support : support * (1.0 / s);
    // The half-pixel correction applies to enlarging only. At s = 2, target 0 lies at 0 + (0.5 -
    // 1) x 0.5 = -0.25; at s = 0.5, target 5 lies at 10 with no shift.
    const double c = up ? i * (1.0 / s) + ((1.0 / s) - 1.0) * 0.5 : i * (1.0 / s);
    std::vector<Entry> out;
    double total = 0.0;
    // j runs over the unreflected positions, so it can be negative or reach past n - 1. Both ends
    // are inclusive; a position exactly at the reach is kept even if its weight is 0.
    for (int j = static_cast<int>(std::ceil(c - width)); j <= static_cast<int>(std::floor(c + width)); ++j) {
        // The stretched kernel is multiplied by s so that the weights still add up to roughly 1
        // when about 1/s times as many pixels take part.
        const double w = up ? kernel(c - j) : kernel((c - j) * s) * s;
        // The two edges reflect differently. On the left -1 becomes 1, so pixel 0 is not repeated;
        // on the right, with n = 10, position 10 becomes 9 and 11 becomes 8, so the last pixel is
        // repeated.
        int p = std::abs(j);
        if (p >= n)
            p = std::abs(2 * n - p - 1);
        // One reflection is not enough when the reach exceeds the source. With n = 1, position 2
        // gives |2 - 2 - 1| = 1, which is still outside and is held at 0.
        p = std::min(std::max(p, 0), n - 1);
        total += w;
        // The cast truncates towards zero after adding 0.5: 100.6 becomes 101, while -100.2
        // becomes -99. Results are compared for equality, so this rounding of negative lobes has
        // to be kept.
        out.push_back({p, static_cast<int>(w * 65536.0 + 0.5)});
    }
    // Normalising happens after the weights were rounded to integers and truncates again, so a
    // list can add up to slightly less than 65536. Dividing w by total before the rounding would
    // give other integers.
    for (Entry& e : out)
        e.weight = static_cast<int>(e.weight * (1.0 / total));
    return out;
}

// One pixel of up to four samples, wide enough for 16-bit values. Channels a format lacks stay 0,
// so the comparison of all four works at each depth.
struct Pixel {
    int64_t v[4] = {0, 0, 0, 0};
    bool operator==(const Pixel& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && v[3] == o.v[3]; }
};

// One output of the written rules: flat shortcut, shifted sums clamped, alpha by 1/65535 to the
// nearest, or the single-precision sums divided by 65535.
Pixel Combine(const std::vector<Entry>& list, const std::vector<Pixel>& line, int channels, bool alpha, int maximum,
              bool floatPath)
{
    // The list must hold at least one entry, as list[0] is the reference pixel. Whole pixels are
    // compared: a difference in a single channel sends all channels through the sums.
    bool flat = true;
    for (const Entry& e : list)
        flat = flat && line[e.pixel] == line[list[0].pixel];
    // Returning the pixel itself bypasses the weights. Otherwise a list adding up to 65535 would
    // turn a uniform 200 into 200 x 65535 / 65536 = 199.997, shifted down to 199.
    if (flat)
        return line[list[0].pixel];
    Pixel out;
    for (int ch = 0; ch < channels; ++ch) {
        if (floatPath) {
            // The sum is kept in single precision and in list order. Float addition is not
            // associative, so another order or a double accumulator could round to a different
            // sample.
            float sum = 0.0f;
            for (const Entry& e : list)
                sum += static_cast<float>(e.weight) * static_cast<float>(line[e.pixel].v[ch]);
            // The clamp comes before the rounding. Weights adding up to 65536 over samples of
            // 65535 give 65536 after the division by 65535, which is held at 65535.
            const float r = std::min(std::max(sum / 65535.0f, 0.0f), 65535.0f);
            out.v[ch] = std::nearbyint(r);
            continue;
        }
        int64_t sum = 0;
        for (const Entry& e : list)
            sum += static_cast<int64_t>(e.weight) * line[e.pixel].v[ch];
        if (alpha && ch == channels - 1) {
            // The product is formed in double and only then narrowed to float, the value that is
            // rounded. Samples 255 and 254 at 32768 each sum to 16678912, which gives 254.504 and
            // so 255; a shift by 16 would give 254.
            const float a = static_cast<float>(static_cast<double>(sum) * (1.0 / 65535.0));
            out.v[ch] = std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(std::nearbyint(a)), 0), maximum);
        } else {
            // Integer division truncates towards zero, so negative sums are adjusted to round
            // downwards as an arithmetic shift by 16 does: a sum of -1 yields -1, not 0.
            const int64_t shifted = sum >= 0 ? sum / 65536 : -((-sum + 65535) / 65536);
            out.v[ch] = std::min<int64_t>(std::max<int64_t>(shifted, 0), maximum);
        }
    }
    return out;
}

// The whole kernel path written out for a source read sample by sample.
std::vector<std::vector<Pixel>> ReferenceResample(const CDIBPtr& src, int Wt, int Ht, double (*kernel)(double),
                                                  double support, bool floatPath)
{
    const int Ws = src->GetWidth(), Hs = src->GetHeight(), bits = src->GetBitCount();
    const int channels = SamplesPerPixel(bits);
    // Only the four-channel depths have an alpha sample, and Combine takes it to be the last
    // channel.
    const bool alpha = bits == 32 || bits == 64;
    const int maximum = Wide(bits) ? 65535 : 255;
    // All samples are first copied into a depth-independent grid, so the two passes below work on
    // Pixel values and never touch the packed row layout.
    std::vector<std::vector<Pixel>> rows(Hs, std::vector<Pixel>(Ws));
    for (int y = 0; y < Hs; ++y)
        for (int x = 0; x < Ws; ++x)
            for (int c = 0; c < channels; ++c)
                rows[y][x].v[c] = Get(src, x, y, c);
    std::vector<std::vector<Pixel>> out(Ht, std::vector<Pixel>(Wt));
    // Each axis has its own scale, so one resize can shrink in x and enlarge in y with different
    // contributor rules for the two passes.
    const double sx = static_cast<double>(Wt) / Ws, sy = static_cast<double>(Ht) / Hs;
    // The horizontal pass comes first and produces one full-height column per target x. Its values
    // are already rounded and clamped when the vertical pass reads them, so swapping the passes
    // would change results.
    for (int x = 0; x < Wt; ++x) {
        const std::vector<Entry> cols = ReferenceContributors(sx, support, Ws, kernel, x);
        std::vector<Pixel> column(Hs);
        for (int y = 0; y < Hs; ++y)
            column[y] = Combine(cols, rows[y], channels, alpha, maximum, floatPath);
        for (int y = 0; y < Ht; ++y) {
            Pixel p = Combine(ReferenceContributors(sy, support, Hs, kernel, y), column, channels, alpha, maximum,
                              floatPath);
            // Float path results are cut to the low 16 bits, the width of a stored 64-bit-format
            // sample. Combine has clamped them to 0 .. 65535, so the cut keeps the value.
            if (floatPath)
                for (int c = 0; c < 4; ++c)
                    p.v[c] &= 0xFFFF;
            out[y][x] = p;
        }
    }
    return out;
}

// Compares sample by sample with no tolerance. The fatal assertions leave only this helper, so a
// caller goes on with its next case after a mismatch. expected must have at least one row.
void ExpectMatchesReference(const CDIBPtr& result, const std::vector<std::vector<Pixel>>& expected,
                            const char* what)
{
    ASSERT_FALSE(result.IsNull()) << what;
    const int channels = SamplesPerPixel(result->GetBitCount());
    // The sizes are checked before the loops because the loops run over the result's dimensions
    // and index expected with them.
    ASSERT_EQ(result->GetHeight(), static_cast<int>(expected.size())) << what;
    ASSERT_EQ(result->GetWidth(), static_cast<int>(expected[0].size())) << what;
    for (int y = 0; y < result->GetHeight(); ++y)
        for (int x = 0; x < result->GetWidth(); ++x)
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(Get(result, x, y, c), expected[y][x].v[c]) << what << " at " << x << "," << y << " c" << c;
}

// Sets size and method only; all other parameters keep the values CResampleParams gives them, and
// tests override single fields afterwards.
CResampleParams Record(int w, int h, int method)
{
    CResampleParams p;
    p.m_nWidth = w;
    p.m_nHeight = h;
    p.m_nMethod = method;
    return p;
}

// The parameters are taken by value, so the filter gets the address of a private copy and the
// caller's record can be reused. Each call builds a new filter, so no state carries over between
// two resizes.
CDIBPtr Resize(CDIBPtr source, CResampleParams p)
{
    CResample filter;
    return filter.RunBasic(source, &p);
}

}  // namespace

TEST(ResampleKernels, ValuesFollowTheirFormulas)
{
    // The box is half open: -0.5 is outside and 0.5 inside. A centre midway between two pixels
    // therefore gives its weight to just one of them.
    EXPECT_EQ(BoxFilterKernel(-0.5), 0.0);
    EXPECT_EQ(BoxFilterKernel(0.5), 1.0);
    EXPECT_EQ(BoxFilterKernel(0.0), 1.0);
    EXPECT_EQ(BoxFilterKernel(0.51), 0.0);
    // The sinc formula is 0/0 at 0, so the value 1 there has to come from a separate branch of the
    // kernel.
    EXPECT_EQ(Lanczos3FilterKernel(0.0), 1.0);
    EXPECT_EQ(Lanczos3FilterKernel(3.0), 0.0);
    EXPECT_EQ(Lanczos3FilterKernel(-3.5), 0.0);
    // Pairs a kernel with an independent formula in a = |x|, valid for 0 < a < support. Testing
    // both signs of x against it also proves the kernel symmetric.
    struct Case {
        double (*kernel)(double);
        double support;
        double (*formula)(double);
    };
    const Case cases[] = {
        {&TriangleFilterKernel, 1.0, [](double a) { return 1.0 - a; }},
        {&HermiteFilterKernel, 1.0, [](double a) { return 2 * a * a * a - 3 * a * a + 1; }},
        {&BellFilterKernel, 1.5, [](double a) { return a < 0.5 ? 0.75 - a * a : 0.5 * (a - 1.5) * (a - 1.5); }},
        {&BSplineFilterKernel, 2.0,
         [](double a) { return a < 1 ? 0.5 * a * a * a - a * a + 2.0 / 3 : (2 - a) * (2 - a) * (2 - a) / 6; }},
        {&MitchellFilterKernel, 2.0,
         [](double a) {
             return a < 1 ? 7.0 / 6 * a * a * a - 2 * a * a + 8.0 / 9
                          : -7.0 / 18 * a * a * a + 2 * a * a - 10.0 / 3 * a + 16.0 / 9;
         }},
        {&Lanczos3FilterKernel, 3.0,
         [](double a) { return std::sin(kPi * a) / (kPi * a) * std::sin(kPi * a / 3) / (kPi * a / 3); }},
    };
    for (const Case& c : cases) {
        // Starting 0.05 inside the support and stepping by 0.1 places the samples between the
        // multiples of 0.1, away from 0 and from the joints of the piecewise kernels at 0.5 and 1.
        for (double x = -c.support + 0.05; x < c.support; x += 0.1) {
            const double a = std::fabs(x);
            // The Lanczos formula divides by a, so a sample at exactly 0 would give NaN.
            if (a == 0.0)
                continue;
            EXPECT_NEAR(c.kernel(x), c.formula(a), 1e-12) << x;
        }
        // The kernels are 0 at the support itself, so the contributor at the inclusive end of the
        // range adds nothing.
        EXPECT_EQ(c.kernel(c.support), 0.0);
        EXPECT_EQ(c.kernel(-c.support - 0.25), 0.0);
    }
}

TEST(ResampleKernels, MethodsChooseKernelsAndSmallTargetsTheBox)
{
    struct Case {
        int method, w, h;
        double (*kernel)(double);
        double support;
    };
    // Methods 8 and -3 have no kernel of their own here and get Lanczos3. A side of 1 or 2 pixels
    // forces the box whatever the other side is, as 2x500 and 500x2 show, while 3x3 keeps Lanczos3
    // and the 1x1 target with method 1 keeps the triangle.
    const Case cases[] = {
        {0, 50, 50, &BoxFilterKernel, 0.5},      {1, 50, 50, &TriangleFilterKernel, 1.0},
        {2, 50, 50, &HermiteFilterKernel, 1.0},  {3, 50, 50, &BellFilterKernel, 1.5},
        {4, 50, 50, &BSplineFilterKernel, 2.0},  {5, 50, 50, &Lanczos3FilterKernel, 3.0},
        {6, 50, 50, &MitchellFilterKernel, 2.0}, {8, 50, 50, &Lanczos3FilterKernel, 3.0},
        {-3, 50, 50, &Lanczos3FilterKernel, 3.0}, {5, 2, 500, &BoxFilterKernel, 0.5},
        {5, 500, 2, &BoxFilterKernel, 0.5},      {3, 1, 50, &BoxFilterKernel, 0.5},
        {1, 1, 1, &TriangleFilterKernel, 1.0},   {5, 3, 3, &Lanczos3FilterKernel, 3.0},
    };
    for (const Case& c : cases) {
        // Both outputs start at values no case expects, so a call that leaves one unset fails.
        ResampleKernel kernel = nullptr;
        double support = 0;
        SelectResampleKernel(c.method, c.w, c.h, kernel, support);
        EXPECT_EQ(kernel, c.kernel) << c.method << " " << c.w << "x" << c.h;
        EXPECT_EQ(support, c.support) << c.method;
    }
}

TEST(ResampleContributors, ListsOfTheWorkedExamples)
{
    // One list object is reused for all the calls below, so each call has to replace both the
    // count and the entries of the one before.
    ResampleContributorList list;
    // Triangle 1:2, target 0: centre -0.25.
    ASSERT_EQ(ComputeContributors(list, 2.0, 1.0, 10, &TriangleFilterKernel, 0), 0);
    // The range is ceil(-1.25) = -1 to floor(0.75) = 0. Position -1 is 0.75 away and weighs 0.25,
    // that is 16384, and reflects to pixel 1; position 0 is 0.25 away and weighs 0.75, that is
    // 49152. Entries stay in position order, so pixel 1 comes before pixel 0.
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.contributors[0].pixel, 1);
    EXPECT_EQ(list.contributors[0].weight, 16384);
    EXPECT_EQ(list.contributors[1].pixel, 0);
    EXPECT_EQ(list.contributors[1].weight, 49152);

    // Lanczos3 2:1: width 6, centre 2i, 13 positions, symmetric weights.
    ASSERT_EQ(ComputeContributors(list, 0.5, 3.0, 100, &Lanczos3FilterKernel, 5), 0);
    // Target 5 has centre 10, so positions 4 to 16 take part and none needs reflection in a source
    // of 100.
    ASSERT_EQ(list.count, 13);
    for (int k = 0; k < 13; ++k) {
        EXPECT_EQ(list.contributors[k].pixel, 4 + k);
        EXPECT_EQ(list.contributors[k].weight, list.contributors[12 - k].weight);
    }
    EXPECT_EQ(list.contributors[0].weight, 0);  // the kernel's zero at distance 3

    // Box enlarging: one entry of 65536, or two (65536, 0) when c - 0.5 is whole.
    ASSERT_EQ(ComputeContributors(list, 3.0, 0.5, 10, &BoxFilterKernel, 4), 0);  // c = 4/3 - 1/3 = 1
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.contributors[0].weight, 65536);
    ASSERT_EQ(ComputeContributors(list, 2.0, 0.5, 10, &BoxFilterKernel, 4), 0);  // c = 1.75
    // The range is ceil(1.25) = 2 to floor(2.25) = 2, leaving pixel 2 alone.
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.contributors[0].pixel, 2);
    ASSERT_EQ(ComputeContributors(list, 1.0, 0.5, 10, &BoxFilterKernel, 3), 0);  // c = 3
    ASSERT_EQ(list.count, 1);
    ASSERT_EQ(ComputeContributors(list, 4.0, 0.5, 10, &BoxFilterKernel, 1), 0);  // c = 1/4 - 3/8 = -0.125
    // The range is ceil(-0.625) = 0 to floor(0.375) = 0: a negative centre still yields the first
    // pixel without any reflection.
    ASSERT_EQ(list.count, 1);
    // 2 -> 5, target 2: c = 2 x 0.4 - 0.3 = 0.5.
    ASSERT_EQ(ComputeContributors(list, 2.5, 0.5, 2, &BoxFilterKernel, 2), 0);
    // The range is 0 to 1, both 0.5 away. The half-open box gives 1 to pixel 0 and 0 to pixel 1,
    // and the entry of weight 0 stays in the list.
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.contributors[0].pixel, 0);
    EXPECT_EQ(list.contributors[0].weight, 65536);
    EXPECT_EQ(list.contributors[1].pixel, 1);
    EXPECT_EQ(list.contributors[1].weight, 0);
}

TEST(ResampleContributors, ShortSourcesKeepEveryIndexInside)
{
    // These sources are shorter than most reaches, so one reflection can land outside. At scale
    // 0.1 Lanczos3 reaches 30 pixels each way over a source of at most 3.
    for (int n : {1, 2, 3}) {
        for (double scale : {0.1, 0.5, 1.0, 2.0, 7.0}) {
            for (int method : {1, 3, 4, 5, 6}) {
                ResampleKernel kernel = nullptr;
                double support = 0;
                SelectResampleKernel(method, 100, 100, kernel, support);
                // A product below 1, such as 3 x 0.1, truncates to 0; one target is tested even
                // then.
                const int targets = std::max(1, static_cast<int>(n * scale));
                for (int i = 0; i < targets; ++i) {
                    ResampleContributorList list;
                    ASSERT_EQ(ComputeContributors(list, scale, support, n, kernel, i), 0);
                    ASSERT_GT(list.count, 0);
                    // A closed range of length 2 x width holds at most floor(2 x width) + 1 whole
                    // positions. For width 6 the bound is 13.5, cut to 13, which is the exact
                    // maximum.
                    ASSERT_LE(list.count, static_cast<int>(2 * (scale >= 1 ? support : support / scale) + 1.5));
                    for (int k = 0; k < list.count; ++k) {
                        ASSERT_GE(list.contributors[k].pixel, 0) << n << " " << scale << " " << method;
                        ASSERT_LT(list.contributors[k].pixel, n) << n << " " << scale << " " << method;
                    }
                }
            }
        }
    }
}

TEST(ResampleRows, FlatShortcutClampingAndAlphaRounding)
{
    // Builds a contributor list from literal entries, so the row functions can be given weights
    // that ComputeContributors would not produce.
    auto list = [](std::vector<Entry> entries) {
        ResampleContributorList l;
        l.count = static_cast<int32_t>(entries.size());
        l.contributors.reset(new ResampleContributor[entries.size()]);
        for (size_t i = 0; i < entries.size(); ++i)
            l.contributors[i] = {entries[i].pixel, entries[i].weight};
        return l;
    };
    // Grey: weights summing below 65536 leave a flat run alone; shifted sums -20 and 300 clamp.
    uint8_t grey[3] = {200, 200, 200};
    uint8_t* rows[1] = {grey};
    uint8_t out[1];
    // The weights add up to 60000. Without the shortcut the result would be 200 x 60000 / 65536 =
    // 183.
    ResampleRowHorizontal(rows, 8, out, list({{0, 20000}, {1, 20000}, {2, 20000}}), 0, 1, false);
    EXPECT_EQ(out[0], 200);
    uint8_t edge[2] = {20, 0};
    rows[0] = edge;
    ResampleRowHorizontal(rows, 8, out, list({{0, -65536}, {1, 65536}}), 0, 1, false);  // -20
    EXPECT_EQ(out[0], 0);
    // The second pixel has weight 0 and is there only to make the run uneven; two equal pixels
    // would take the shortcut and return 150 without reaching the clamp.
    uint8_t bright[2] = {150, 1};
    rows[0] = bright;
    ResampleRowHorizontal(rows, 8, out, list({{0, 131072}, {1, 0}}), 0, 1, false);  // 300
    EXPECT_EQ(out[0], 255);

    // 32-bit: alpha 255/254 and blue 255/254 at 32768 each: alpha to the nearest of 254.50..,
    // blue shifted.
    uint8_t bgra[8] = {255, 10, 10, 255, 254, 10, 10, 254};
    // The pixels differ in blue and alpha only, but that is enough to send green through the sum
    // too: 10 x 65536 shifted by 16 is 10 again.
    rows[0] = bgra;
    uint8_t px[4];
    ResampleRowHorizontal(rows, 32, px, list({{0, 32768}, {1, 32768}}), 0, 1, false);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(px[0], 254);
    EXPECT_EQ(px[1], 10);

    // 64-bit float path: flat values stay, other sums are divided by 65535.
    uint16_t wide[8] = {40000, 7, 65535, 1, 40002, 7, 65535, 1};
    rows[0] = reinterpret_cast<uint8_t*>(wide);
    // The float path writes four 32-bit integers per pixel, 16 bytes, where the integer path
    // writes the 16-bit samples of the format.
    int32_t entry[4];
    ResampleRowHorizontal(rows, 64, reinterpret_cast<uint8_t*>(entry), list({{0, 32768}, {1, 32768}}), 0, 1, true);
    EXPECT_EQ(entry[0], 40002);  // 2621505536 / 65535 = 40001.6
    EXPECT_EQ(entry[1], 7);      // 458752 / 65535 = 7.0001
    EXPECT_EQ(entry[2], 65535);  // clamped
    // The weights add up to 60000, so a summed 123 would come out as 113. Getting 123 back shows
    // that the float path has the flat shortcut too.
    uint16_t flat[8] = {123, 4567, 65535, 9, 123, 4567, 65535, 9};
    rows[0] = reinterpret_cast<uint8_t*>(flat);
    ResampleRowHorizontal(rows, 64, reinterpret_cast<uint8_t*>(entry), list({{0, 30000}, {1, 30000}}), 0, 1, true);
    EXPECT_EQ(entry[0], 123);
    EXPECT_EQ(entry[1], 4567);
    EXPECT_EQ(entry[3], 9);
    // The integer 64-bit member keeps every channel inside 0 .. 65535 at a hard edge.
    uint16_t hard[12] = {0, 0, 0, 0, 65535, 65535, 65535, 65535, 0, 0, 0, 0};
    rows[0] = reinterpret_cast<uint8_t*>(hard);
    uint16_t e16[4];
    ResampleRowHorizontal(rows, 64, reinterpret_cast<uint8_t*>(e16), list({{0, -8000}, {1, 81536}, {2, -8000}}), 0, 1,
                          false);
    EXPECT_EQ(e16[0], 65535);
    EXPECT_EQ(e16[3], 65535);
}

// The vector members against the scalar ones on random lists: block widths from one column to
// several parts of 64 (tails of every length), weights that push the sums below 0 and above the
// maximum, empty lists, repeated and out-of-order indices and flat runs that take the shortcut.
TEST(ResampleRows, VectorMembersMatchTheScalarMembers)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar members run";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    // sourceBytes is the size of a pixel in source and target rows, entryBytes its size in the
    // buffer between the two passes. They differ only for the 64-bit float path, which keeps four
    // 32-bit values per pixel.
    struct Depth {
        int bits;
        bool floatPath;
        int sourceBytes, entryBytes;
    };
    const Depth depths[] = {{8, false, 1, 1}, {24, false, 3, 3}, {32, false, 4, 4}, {64, true, 8, 16}};
    // A fixed seed repeats the same sequence on each run, so a failing byte can be reproduced.
    // Inserting or removing a draw changes all the data after it.
    std::mt19937 random(20261229);
    auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    constexpr int kLength = 41;          // source pixels per row, buffer rows
    constexpr int kFlatFirst = 12, kFlatLast = 21;  // a run of equal pixels in every row
    // Makes count random lists: about one in ten is empty, and about one in four draws all its
    // pixels from the flat run. The indices serve as source pixels in the horizontal test and as
    // buffer rows in the vertical one, which is why both have kLength of them.
    auto makeLists = [&](int count) {
        std::vector<ResampleContributorList> lists(count);
        for (ResampleContributorList& l : lists) {
            const int n = uniform(0, 9) == 0 ? 0 : uniform(1, 14);
            l.count = n;
            // An empty list still gets one allocated element, so its pointer is not null and only
            // the count says that there is nothing to read.
            l.contributors.reset(new ResampleContributor[std::max(n, 1)]);
            const bool flat = uniform(0, 3) == 0;
            const int start = flat ? uniform(kFlatFirst, kFlatLast) : uniform(0, kLength - 1);
            for (int i = 0; i < n; ++i) {
                // Outside the flat lists the indices mostly run on from start and wrap at the
                // row's end, while one in five is drawn anywhere. That yields adjacent runs, gaps,
                // repeats and backward jumps within the same list.
                const int pixel = flat ? uniform(kFlatFirst, kFlatLast) : (uniform(0, 4) == 0 ? uniform(0, kLength - 1)
                                                                                              : (start + i) % kLength);
                // Mostly weights of a normalised list, sometimes large lobes either way.
                const int weight = uniform(0, 5) == 0 ? uniform(-70000, 140000) : uniform(-9000, 30000);
                l.contributors[i] = {pixel, weight};
            }
        }
        return lists;
    };
    // The 8-bit depth takes part in the vertical comparison only; the horizontal block below
    // leaves it out.
    for (const Depth& d : depths) {
        // The widths sit on and around multiples of 64: 63, 64 and 65 lie about one part, while
        // 129 and 257 leave a single column after two and four full parts.
        for (int columns : {1, 2, 5, 8, 11, 16, 28, 33, 63, 64, 65, 100, 129, 257}) {
            const std::string what = std::to_string(d.bits) + " bits, " + std::to_string(columns) + " columns";
            // Horizontal: 4 source rows of kLength pixels into entries.
            if (d.bits != 8) {
                constexpr int kRows = 4;
                std::vector<std::vector<uint8_t>> source(kRows, std::vector<uint8_t>(kLength * d.sourceBytes));
                std::vector<uint8_t*> rows;
                for (int r = 0; r < kRows; ++r) {
                    for (uint8_t& b : source[r])
                        b = static_cast<uint8_t>(uniform(0, 255));
                    // Pixels 13 to 21 become copies of pixel 12, so a list drawn from the run sees
                    // equal pixels in the first three rows.
                    for (int p = kFlatFirst + 1; p <= kFlatLast; ++p) {
                        std::memcpy(&source[r][p * d.sourceBytes], &source[r][kFlatFirst * d.sourceBytes],
                                    d.sourceBytes);
                        // In the last row the run differs only in its last byte here and there.
                        if (r == kRows - 1 && p % 3 == 0)
                            source[r][(p + 1) * d.sourceBytes - 1] ^= 1;
                    }
                    rows.push_back(source[r].data());
                }
                const std::vector<ResampleContributorList> lists = makeLists(columns);
                const size_t bytes = static_cast<size_t>(kRows) * columns * d.entryBytes;
                // Both outputs start with the same fill and carry 16 bytes beyond the block. The
                // comparison covers these too, so a store past the end by one member alone shows
                // up.
                std::vector<uint8_t> scalar(bytes + 16, 0x5A), vector(bytes + 16, 0x5A);
                {
                    // The braces limit the baseline choice to the first call; the second one has
                    // to run with the AVX2 choice made at the top, or the scalar member would be
                    // compared with itself.
                    const ScopedIsa reference(Isa::Baseline);
                    ResampleColumnsHorizontal(rows.data(), d.bits, scalar.data(), lists.data(), columns, 0, kRows,
                                              d.floatPath);
                }
                ResampleColumnsHorizontal(rows.data(), d.bits, vector.data(), lists.data(), columns, 0, kRows,
                                          d.floatPath);
                for (size_t i = 0; i < scalar.size(); ++i)
                    ASSERT_EQ(scalar[i], vector[i]) << "horizontal, " << what << ", byte " << i;
                if (d.bits == 24 || d.bits == 32) {
                    // Lists of adjacent pixels, which a plan sums four at a time: anywhere in the row up
                    // to its last pixel, inside the flat run, of every length; made as part of a longer
                    // run of lists of which these come from entry 3 on.
                    std::vector<ResampleContributorList> runs = makeLists(3 + columns);
                    // Only the entries from 3 on are replaced by adjacent runs. The three before
                    // them keep the random lists from makeLists, and the plan has to cope with
                    // those as well.
                    for (int k = 3; k < 3 + columns; ++k) {
                        ResampleContributorList& l = runs[k];
                        const int n = uniform(1, 14);
                        // The flat run has 21 - 12 + 1 = 10 pixels, so longer lists cannot lie
                        // inside it. The start is then limited so that start + n - 1 is at most
                        // 21, or at most 40 for a list placed anywhere.
                        const bool flat = n <= kFlatLast - kFlatFirst + 1 && uniform(0, 2) == 0;
                        const int start = flat ? uniform(kFlatFirst, kFlatLast + 1 - n) : uniform(0, kLength - n);
                        l.count = n;
                        l.contributors.reset(new ResampleContributor[n]);
                        for (int i = 0; i < n; ++i)
                            l.contributors[i] = {start + i, uniform(0, 5) == 0 ? uniform(-70000, 140000)
                                                                               : uniform(-9000, 30000)};
                    }
                    ResampleColumnPlan plan;
                    // The plan is built over all columns + 3 lists and is given the row length, so
                    // its indices count from the first list of the run and not from the first one
                    // resampled below.
                    ASSERT_EQ(MakeResampleColumnPlan(plan, runs.data(), columns + 3, d.bits, kLength), 0);
                    ASSERT_TRUE(plan.first);
                    // A list counts as planned when its first value is not negative. Without this
                    // count the test could pass with an empty plan, where both calls would take
                    // the unplanned route.
                    int planned = 0;
                    for (int k = 3; k < 3 + columns; ++k)
                        planned += plan.first[k] >= 0 ? 1 : 0;
                    // With only a few columns, chance alone could place most lists near the row's
                    // end, so the share is checked from 8 columns on.
                    if (columns >= 8) {
                        EXPECT_GT(planned, columns / 2) << what;  // most runs end 16 bytes before the row's end
                    }
                    std::vector<uint8_t> plain(bytes + 16, 0x5A), fast(bytes + 16, 0x5A);
                    {
                        const ScopedIsa reference(Isa::Baseline);
                        ResampleColumnsHorizontal(rows.data(), d.bits, plain.data(), runs.data() + 3, columns, 0, kRows,
                                                  d.floatPath);
                    }
                    // The list pointer is advanced by 3 and the last argument is 3 as well. The
                    // two must agree, otherwise a column would be summed with the plan of another
                    // list.
                    ResampleColumnsHorizontal(rows.data(), d.bits, fast.data(), runs.data() + 3, columns, 0, kRows,
                                              d.floatPath, &plan, 3);
                    for (size_t i = 0; i < plain.size(); ++i)
                        ASSERT_EQ(plain[i], fast[i]) << "horizontal with a plan, " << what << ", byte " << i;
                }
            }
            // Vertical: buffer rows of the block into 5 target rows, at column 3 of rows with room
            // on both sides (whatever lies outside the block must stay as it was).
            {
                constexpr int kTargetRows = 5, kLeft = 3;
                // The buffer holds kLength rows of columns entries without padding, and a
                // contributor's pixel selects a row in it.
                std::vector<uint8_t> buffer(static_cast<size_t>(kLength) * columns * d.entryBytes);
                const int rowBytes = columns * d.entryBytes;
                for (int i = 0; i < kLength; ++i) {
                    uint8_t* row = &buffer[static_cast<size_t>(i) * rowBytes];
                    if (d.floatPath) {
                        for (int v = 0; v < columns * 4; ++v) {
                            // One value in four lies within 3 of 65535, so sums with weights above
                            // 65536 often reach the upper clamp.
                            const int32_t value = uniform(0, 3) == 0 ? 65535 - uniform(0, 3) : uniform(0, 65535);
                            std::memcpy(row + 4 * v, &value, 4);
                        }
                    } else {
                        for (int b = 0; b < rowBytes; ++b)
                            row[b] = static_cast<uint8_t>(uniform(0, 255));
                    }
                    // Rows 13 to 21 repeat row 12, so lists drawn from the run are flat in each
                    // column. Row 21 is changed below, which breaks the flatness only for lists
                    // that include it.
                    if (i > kFlatFirst && i <= kFlatLast) {
                        std::memcpy(row, &buffer[static_cast<size_t>(kFlatFirst) * rowBytes], rowBytes);
                        // One row of the run differs from the others in one byte of each entry.
                        if (i == kFlatLast)
                            for (int k = 0; k < columns; ++k)
                                row[k * d.entryBytes + (k % d.entryBytes)] ^= 1;
                    }
                }
                const std::vector<ResampleContributorList> lists = makeLists(kTargetRows);
                // Target rows are in the source format: 3 pixels to the left of the block, the
                // block itself and 2 pixels to the right.
                const size_t targetBytes = static_cast<size_t>(kLeft + columns + 2) * d.sourceBytes;
                std::vector<std::vector<uint8_t>> scalar(kTargetRows, std::vector<uint8_t>(targetBytes, 0xA5));
                // Copied before either call, so both targets start from the same bytes and a stray
                // write by one member appears as a difference.
                std::vector<std::vector<uint8_t>> vector = scalar;
                std::vector<uint8_t*> scalarRows, vectorRows;
                for (int y = 0; y < kTargetRows; ++y) {
                    scalarRows.push_back(scalar[y].data());
                    vectorRows.push_back(vector[y].data());
                }
                {
                    const ScopedIsa reference(Isa::Baseline);
                    ResampleColumnsVertical(buffer.data(), scalarRows.data(), d.bits, kLeft, columns, lists.data(), 0,
                                            kTargetRows, d.floatPath);
                }
                ResampleColumnsVertical(buffer.data(), vectorRows.data(), d.bits, kLeft, columns, lists.data(), 0,
                                        kTargetRows, d.floatPath);
                for (int y = 0; y < kTargetRows; ++y)
                    for (size_t i = 0; i < targetBytes; ++i)
                        ASSERT_EQ(scalar[y][i], vector[y][i]) << "vertical, " << what << ", row " << y << " byte " << i;
            }
        }
    }
}

TEST(Resample, KernelPathMatchesTheWrittenRulesAtEveryDepth)
{
    // Source size, target size and method. allowFloat is passed both to the filter and to the
    // reference, since the two paths round differently.
    struct Case {
        int bits, w, h, tw, th, method;
        bool allowFloat;
    };
    // Many cases shrink one axis and enlarge the other, so both centre rules are used within one
    // image. The 2x1 source is shorter than the Lanczos3 reach and depends on the held reflection.
    const Case cases[] = {
        {8, 13, 11, 5, 7, 5, false},   {8, 9, 6, 20, 13, 6, false},   {16, 12, 9, 7, 17, 1, false},
        {24, 17, 10, 6, 23, 5, false}, {24, 10, 8, 25, 3, 3, false},  {24, 14, 12, 9, 9, 4, false},
        {32, 15, 9, 8, 19, 5, false},  {32, 11, 13, 4, 5, 2, false},  {64, 12, 11, 5, 16, 5, false},
        {64, 12, 11, 5, 16, 5, true},  {64, 7, 9, 15, 4, 6, true},    {24, 2, 1, 9, 5, 5, false},
        // Targets wide enough for several blocks of columns.
        {24, 150, 6, 140, 4, 5, false}, {64, 90, 5, 70, 3, 5, true},  {8, 60, 4, 190, 3, 1, false},
    };
    for (const Case& c : cases) {
        CDIBPtr src = Random(c.w, c.h, c.bits, 1000 + c.bits + c.w, c.bits == 16);
        // Some flat runs so that the shortcut is taken now and then.
        const int max = Wide(c.bits) ? 65535 : 255;
        // The top left 3 x 4 pixels become a uniform 85, or 21845 at 16 bits per sample. Each
        // other sample is read and written back unchanged, so filling the image from itself is
        // harmless.
        Fill(src, [&](int x, int y, int ch) { return (x < 3 && y < 4) ? max / 3 : Get(src, x, y, ch); });
        CResampleParams p = Record(c.tw, c.th, c.method);
        p.m_bAllowFloatPath = c.allowFloat ? 1 : 0;
        ResampleKernel kernel = nullptr;
        double support = 0;
        // The reference takes its kernel from the same selection the filter is expected to use, so
        // this test checks contributors and sums; a wrong choice of kernel is left to the kernel
        // test.
        SelectResampleKernel(c.method, c.tw, c.th, kernel, support);
        const std::string what = std::to_string(c.bits) + " bits method " + std::to_string(c.method);
        ExpectMatchesReference(Resize(src, p), ReferenceResample(src, c.tw, c.th, kernel, support, c.allowFloat),
                               what.c_str());
    }
}

TEST(Resample, ResultsDoNotDependOnTheThreadCountOrOnChunkedRows)
{
    CDIBPtr plain = Random(2100, 260, 64, 77);
    CDIBPtr chunked = Blank(2100, 260, 64);
    ASSERT_TRUE(chunked->AllocateChunks());
    // With a single chunk the rows would be contiguous again and the comparison would say nothing
    // about rows spread over several chunks.
    ASSERT_GT(chunked->GetChunks()->size(), 1u);
    Fill(chunked, [&](int x, int y, int c) { return Get(plain, x, y, c); });
    const CResampleParams p = Record(333, 97, 5);
    // The OpenMP thread count outlives the test, so it is saved here and put back before the
    // checks on the results, which can leave the test early.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const CDIBPtr single = Resize(plain, p);
    // At least four threads are requested, so that the work is split even where the default is a
    // single thread.
    omp_set_num_threads(std::max(threads, 4));
    const CDIBPtr many = Resize(plain, p);
    const CDIBPtr fromChunks = Resize(chunked, p);
    omp_set_num_threads(threads);
    ASSERT_FALSE(single.IsNull());
    EXPECT_EQ(PixelRowBytes(single), PixelRowBytes(many));
    EXPECT_EQ(PixelRowBytes(single), PixelRowBytes(fromChunks));
}

TEST(Resample, EmptyResultsForImpossibleTargets)
{
    CDIBPtr src = Random(8, 8, 24, 3);
    EXPECT_TRUE(Resize(src, Record(0, 5, 5)).IsNull());
    EXPECT_TRUE(Resize(src, Record(0, 0, 5)).IsNull());
    EXPECT_TRUE(Resize(src, Record(5, 0, 5)).IsNull());
    EXPECT_TRUE(Resize(src, Record(-4, 5, 5)).IsNull());
    EXPECT_TRUE(Resize(src, Record(5, -4, 8)).IsNull());

    // 3.2 GB of output is refused before anything is allocated.
    InitDIBFactory();
    // The factory is global state. A new one is installed so that its failure flag tells about
    // this part of the test alone, and the old one is put back afterwards.
    std::shared_ptr<CDIBFactory> before = GetDIBFactory();
    auto fresh = std::make_shared<CDIBFactory>();
    SetDIBFactory(fresh);
    CDIBPtr wide = Random(8, 8, 32, 4);
    // 40000 x 20000 pixels of 4 bytes are 3200000000 bytes, more than a signed 32-bit size can
    // hold.
    const CDIBPtr huge = Resize(wide, Record(40000, 20000, 5));
    // These two checks are non-fatal on purpose of the order below: the test has to reach the line
    // that restores the factory even when one of them fails.
    EXPECT_TRUE(huge.IsNull());
    EXPECT_FALSE(fresh->HasAllocationFailed());
    SetDIBFactory(before);

    // 1- and 4-bit rows (auto conversion off) are refused, not summed past the column buffer.
    for (int bits : {1, 4}) {
        CDIBPtr packed = Blank(16, 4, bits);
        EXPECT_TRUE(Resize(packed, Record(8, 2, 5)).IsNull()) << bits;
    }
}

TEST(Resample, MethodsEightAndSevenFallBackToLanczos3WhereTheyDoNotApply)
{
    CDIBPtr colour = Random(23, 17, 24, 5);
    const CDIBPtr lanczos = Resize(colour, Record(11, 30, 5));
    ASSERT_FALSE(lanczos.IsNull());
    // Method 8 takes nearest pixels only for the grey images further down; for this 24-bit source
    // its bytes equal those of method 5.
    EXPECT_EQ(PixelRowBytes(Resize(colour, Record(11, 30, 8))), PixelRowBytes(lanczos));
    const CDIBPtr narrowLanczos = Resize(colour, Record(7, 100, 5));
    EXPECT_EQ(PixelRowBytes(Resize(colour, Record(7, 100, 7))), PixelRowBytes(narrowLanczos));

    // Nearest grey: x * 2.0 to the nearest, no half-pixel correction.
    CDIBPtr grey = Blank(4, 1, 8);
    Fill(grey, [](int x, int, int) { return 10 * (x + 1); });
    // The scale is 4 / 2 = 2, so target 0 reads pixel 0 and target 1 reads pixel 2, values 10 and
    // 30. A half-pixel correction would move both positions by 0.5.
    const CDIBPtr nearest = Resize(grey, Record(2, 1, 8));
    ASSERT_FALSE(nearest.IsNull());
    EXPECT_EQ(Get(nearest, 0, 0, 0), 10);
    EXPECT_EQ(Get(nearest, 1, 0, 0), 30);
    CDIBPtr greyTall = Random(9, 31, 8, 6);
    const CDIBPtr near2 = Resize(greyTall, Record(4, 7, 8));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 4; ++x) {
            // The position is narrowed to float and rounded with ties to even: x = 2 gives 4.5 and
            // so pixel 4, not 5. The minimum holds the index at the last column, 8.
            const int sx = std::min(8, static_cast<int>(std::nearbyint(static_cast<float>(x * (9.0 / 4)))));
            const int sy = std::min(30, static_cast<int>(std::nearbyint(static_cast<float>(y * (31.0 / 7)))));
            ASSERT_EQ(Get(near2, x, y, 0), Get(greyTall, sx, sy, 0)) << x << "," << y;
        }

    // Method 7 refuses grey and 32-bit formats and, run directly on them, gives nothing.
    CResample filter;
    // The answers of IsSupportedFormat and SupportsAlpha depend on the method in the record, so
    // the same filter object gives different ones for methods 7 and 5.
    CResampleParams seven = Record(20, 20, 7);
    EXPECT_FALSE(filter.IsSupportedFormat(kPixelFormatGray8, &seven));
    EXPECT_FALSE(filter.IsSupportedFormat(kPixelFormatBGRA32, &seven));
    EXPECT_TRUE(filter.IsSupportedFormat(kPixelFormatBGR24, &seven));
    EXPECT_FALSE(filter.SupportsAlpha(&seven));
    CResampleParams five = Record(20, 20, 5);
    EXPECT_TRUE(filter.IsSupportedFormat(kPixelFormatBGRA32, &five));
    EXPECT_TRUE(filter.SupportsAlpha(&five));
    CDIBPtr bgra = Random(12, 12, 32, 8);
    EXPECT_TRUE(Resize(bgra, seven).IsNull());
}

TEST(Resample, MethodNineTracesOnceForAlphaFormatsAndRunsLanczos3)
{
    for (int bits : {24, 32, 64}) {
        CDIBPtr src = Random(19, 14, bits, 9);
        const CDIBPtr lanczos = Resize(src, Record(8, 21, 5));
        CResampleParams nine = Record(8, 21, 9);
        CResample filter;
        // Capturing starts after the Lanczos3 reference run, so the lines counted below come from
        // the run with method 9.
        DebugCapture capture;
        const CDIBPtr result = filter.RunBasic(src, &nine);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(PixelRowBytes(result), PixelRowBytes(lanczos)) << bits;
        // The fallback must not be written back into the caller's record, which still has to say 9
        // after the run.
        EXPECT_EQ(nine.m_nMethod, 9);
        int lines = 0;
        for (const std::wstring& line : capture.Lines())
            if (line.find(L"IP_HighQualityCubicOnGPU") != std::wstring::npos) {
                // Counting matches while comparing the whole text, line feed included, catches
                // both a changed message and one repeated per row or per pass.
                ++lines;
                const std::wstring expected = L"IP_HighQualityCubicOnGPU resampling failed to resize a 19 x 14, " +
                                              std::to_wstring(bits) + L" bit image to 8 x 21\n";
                EXPECT_EQ(line, expected);
            }
        // The 24-bit image gives no line, the 32- and 64-bit ones give exactly one each, although
        // all three end in the same Lanczos3 result.
        EXPECT_EQ(lines, bits == 24 ? 0 : 1) << bits;
    }
}

TEST(Resample, TargetsCarryTheGreyPaletteOrTheGreyFlag)
{
    // An 8-bit source with a colour palette (conversion off) gets the grey ramp.
    RGBQUAD palette[256];
    // The palette is deliberately far from grey, with blue falling, green at half speed and red
    // constant, so a copied source palette cannot pass for the ramp.
    for (int i = 0; i < 256; ++i)
        palette[i] = RGBQUAD{static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2), 7, 0};
    CDIBPtr paletted;
    InitDIBFactory();
    GetDIBFactory()->GetDIB(paletted, 10, 10, 8, 256, palette, false, 0);
    // The largest index is 9 x 20 + 9 = 189, which fits a byte.
    Fill(paletted, [](int x, int y, int) { return x * 20 + y; });
    const CDIBPtr result = Resize(paletted, Record(5, 5, 5));
    ASSERT_FALSE(result.IsNull());
    const RGBQUAD* out = result->GetPalette();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(out[i].rgbBlue, i);
        ASSERT_EQ(out[i].rgbRed, i);
        ASSERT_EQ(out[i].rgbReserved, 0);
    }
    CDIBPtr grey16 = Random(10, 10, 16, 11, true);
    const CDIBPtr result16 = Resize(grey16, Record(4, 6, 5));
    ASSERT_FALSE(result16.IsNull());
    EXPECT_EQ(result16->GetFormat(), kPixelFormatGray16);
}

namespace {

// Collects the reported positions. stopAfter is the number of reports answered with 1 before the
// callback starts to answer 0; -1 never stops.
struct ProgressLog {
    std::vector<int> positions;
    int stopAfter = -1;
};

// The context pointer carries the log, so the callback needs no globals. It returns a value, which
// rules out the fatal assertions here.
int32_t LogProgress(void* context, int32_t done, int32_t total)
{
    ProgressLog* log = static_cast<ProgressLog*>(context);
    EXPECT_EQ(total, 100);
    log->positions.push_back(done);
    // The position is stored before the test, so the size already counts this report: stopAfter =
    // 0 refuses the first one, stopAfter = 1 the second.
    return (log->stopAfter >= 0 && static_cast<int>(log->positions.size()) > log->stopAfter) ? 0 : 1;
}

}  // namespace

TEST(Resample, ProgressGrowsInsideItsRangeAndCancels)
{
    CDIBPtr src = Random(60, 40, 24, 12);
    for (int threads : {1, 4}) {
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        ProgressLog log;
        CResampleParams p = Record(200, 30, 5);
        p.m_pfnProgress = &LogProgress;
        p.m_pProgressContext = &log;
        // The range is a fraction of the total of 100, so 0.2 to 0.6 must appear as positions 20
        // to 60.
        p.m_dProgressStart = 0.2;
        p.m_dProgressEnd = 0.6;
        EXPECT_FALSE(Resize(src, p).IsNull());
        ASSERT_FALSE(log.positions.empty());
        for (size_t i = 0; i < log.positions.size(); ++i) {
            EXPECT_GE(log.positions[i], 20);
            EXPECT_LE(log.positions[i], 60);
            if (i > 0) {
                EXPECT_GE(log.positions[i], log.positions[i - 1]);
            }
        }
        // The closing report of 60 is demanded of the single-thread run only; with four threads
        // the test asks just for the range and for positions that never fall.
        if (threads == 1) {
            EXPECT_EQ(log.positions.back(), 60);
        }
        ProgressLog stop;
        stop.stopAfter = 0;  // the first report answers 0
        p.m_pProgressContext = &stop;
        // A cancelled run gives an empty result, not a partly filled image.
        EXPECT_TRUE(Resize(src, p).IsNull()) << threads;
        omp_set_num_threads(saved);
    }
}

TEST(Resample, TwoRowRangesOfASharedTargetMakeTheWholeImage)
{
    CDIBPtr src = Random(31, 40, 24, 13);
    const CDIBPtr whole = Resize(src, Record(17, 22, 5));
    CDIBPtr shared = Blank(17, 22, 24);
    // The ranges are half open: row 11 belongs to the second run alone. Both runs see the whole
    // source, so contributors across the seam match those of the single run.
    for (auto range : {std::pair<int, int>{0, 11}, std::pair<int, int>{11, 22}}) {
        CResampleParams p = Record(17, 22, 5);
        p.m_pTargetDIB = shared;
        p.m_nFirstRow = range.first;
        p.m_nLastRow = range.second;
        ASSERT_FALSE(Resize(src, p).IsNull());
    }
    EXPECT_EQ(PixelRowBytes(shared), PixelRowBytes(whole));
    // A range outside the shared target is refused.
    CResampleParams bad = Record(17, 22, 5);
    bad.m_pTargetDIB = shared;
    bad.m_nFirstRow = 5;
    // The shared target has 22 rows, so a last row of 40 lies outside although the first row is
    // valid.
    bad.m_nLastRow = 40;
    EXPECT_TRUE(Resize(src, bad).IsNull());
}

TEST(Resample, StripRunnerConvertsAndTheDispatcherKnowsTheFilter)
{
    // A 1-bit source through the runner is converted to a format the filter takes.
    CDIBPtr mono = Blank(32, 8, 1);
    CResample filter;
    CResampleParams p = Record(16, 4, 5);
    // RunInStrips does the format conversion. RunBasic, used by Resize, refuses 1-bit rows, as the
    // test of impossible targets shows.
    const CDIBPtr result = filter.RunInStrips(mono, &p);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(result->GetWidth(), 16);
    EXPECT_EQ(result->GetHeight(), 4);

    // The dispatcher is asked by number and returns the base type, so the cast below is what
    // proves that 7 leads to CResample.
    std::unique_ptr<CImageFilter> built = CreateDispatcherFilter(7);
    ASSERT_TRUE(built);
    EXPECT_NE(dynamic_cast<CResample*>(built.get()), nullptr);
    EXPECT_EQ(built->GetFilterId(), 7);
    EXPECT_EQ(built->GetNameStringId(), 8162u);
    EXPECT_EQ(built->m_vSupportedFormats,
              (std::vector<int32_t>{kPixelFormatGray8, kPixelFormatBGR24, kPixelFormatBGRA32, kPixelFormatRGBA64}));
    EXPECT_EQ(built->m_nAlphaMode, 2);
    EXPECT_EQ(built->m_nMaxThreads, 2);
    EXPECT_EQ(built->GetThreadCount(), 2);
    EXPECT_EQ(built->CanSplitIntoStrips(&p), 0);
    EXPECT_EQ(built->WritesIntoSharedOutput(), 0);
    // The output size comes from the parameters: the source is 32 x 8, the answer 16 x 4.
    EXPECT_EQ(built->GetOutputSize(mono, &p).cx, 16);
    EXPECT_EQ(built->GetOutputSize(mono, &p).cy, 4);

    // The job route is checked end to end: the job owns its parameters, finds the filter by number
    // and must give the same bytes as a direct run.
    StripJob job;
    job.source = Random(10, 10, 24, 14);
    job.params.reset(new CResampleParams(Record(5, 5, 5)));
    job.filterNumber = 7;
    RunFilterJob(&job);
    ASSERT_FALSE(job.result.IsNull());
    EXPECT_EQ(PixelRowBytes(job.result), PixelRowBytes(Resize(job.source, Record(5, 5, 5))));
}
