// The temperature-tint gains against the written routine, worked in double in the test: the
// Kelvin and tint colour of each offset pair given as literals. The white-balance filter against
// its per-pixel formula, written out in the test: black and white, the neutral-pixel map, 64-bit
// sources, refusals, cancelling and the thread count.
#include "imaging/effects/point/WhiteBalanceTintTemp.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "filters/support/FilterTestImages.h"
#include "imaging/develop/colour/ColorTemperature.h"

namespace {

int Luma(int r, int g, int b)
{
    const int y = (306 * r + 601 * g + 117 * b) >> 10;
    return y == 0 ? 1 : y;
}

TEST(WhiteBalanceGains, ZeroOffsetsAreExactlyOne)
{
    const WhiteBalanceGains g = CWhiteBalanceTintTemp::TempTintToChannelGains(0.0f, 0.0f);
    EXPECT_EQ(1.0f, g.red);
    EXPECT_EQ(1.0f, g.green);
    EXPECT_EQ(1.0f, g.blue);
}

TEST(WhiteBalanceGains, TemperatureAndTintColoursNormalisedByTheirLuma)
{
    const struct {
        float t, n;
        int kelvin;
        int tint[3];
    } cases[] = {
        {1.0f, 0.0f, 50000, {255, 255, 255}},
        {-1.0f, 0.0f, 1920, {255, 255, 255}},
        {0.5f, 0.0f, 16242, {255, 255, 255}},
        {-0.5f, 0.0f, 3455, {255, 255, 255}},
        // trunc(0.4) = 0: a white tint, the neutral temperature still applies.
        {0.0f, 0.004f, 4990, {255, 255, 255}},
        {0.0f, 0.5f, 4990, {205, 255, 205}},
        {0.0f, -0.5f, 4990, {230, 205, 255}},
        {0.25f, -0.37f, 4990 + 2813, {237, 218, 255}},
        // Offsets beyond the range count as the range's end.
        {2.0f, 3.0f, 50000, {155, 255, 155}},
        {-4.0f, -1.5f, 1920, {205, 155, 255}},
        {0.0f, std::numeric_limits<float>::quiet_NaN(), 4990, {205, 155, 255}},
    };
    const CColorTemperature ct;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " " << c.n);
        const uint32_t packed = ct.TemperatureToRGB(c.kelvin);
        const int temp[3] = {static_cast<int>(packed & 0xFF), static_cast<int>((packed >> 8) & 0xFF),
                             static_cast<int>((packed >> 16) & 0xFF)};
        const double yt = Luma(temp[0], temp[1], temp[2]);
        const double yn = Luma(c.tint[0], c.tint[1], c.tint[2]);
        const WhiteBalanceGains g = CWhiteBalanceTintTemp::TempTintToChannelGains(c.t, c.n);
        const float got[3] = {g.red, g.green, g.blue};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(static_cast<float>((c.tint[i] * (1.0 / yn)) * (temp[i] * (1.0 / yt))), got[i]) << i;
    }
}

// ---- The filter ---------------------------------------------------------------------------

CWhiteBalanceTintTempParams Record(float t, float n, float strength, bool preview = false)
{
    CWhiteBalanceTintTempParams p;
    p.m_fTemperatureOffset = t;
    p.m_fTintOffset = n;
    p.m_fStrength = strength;
    p.m_bNeutralPreview = preview ? 1 : 0;
    return p;
}

CDIBPtr Balance(CDIBPtr source, const CWhiteBalanceTintTempParams& record)
{
    CWhiteBalanceTintTemp filter;
    CWhiteBalanceTintTempParams copy = record;
    return filter.RunBasic(source, &copy);
}

// A channel as the filter's formula gives it: the luma L of the pixel (+ 512, >> 10), the weight
// (1 - L^8 / M^8) Strength with L^8 by three float squarings, then trunc(c + (c / g - c) w) held
// to [0, M], all in float.
int ExpectedChannel(int c, float gain, int luma, float strength, bool deep)
{
    const float l = static_cast<float>(luma);
    const float l8 = (l * l) * (l * l) * ((l * l) * (l * l));
    const float w = (1.0f - l8 * (deep ? 2.939095e-39f : 5.593437e-20f)) * strength;
    const float v = static_cast<float>(c) + (static_cast<float>(c) / gain - static_cast<float>(c)) * w;
    const float maximum = deep ? 65535.0f : 255.0f;
    return v <= 0.0f ? 0 : (v >= maximum ? static_cast<int>(maximum) : static_cast<int>(v));
}

// Every sample of a bitmap, row by row.
std::vector<int> Samples(const CDIBPtr& dib)
{
    std::vector<int> v;
    for (int y = 0; y < dib->GetHeight(); ++y)
        for (int x = 0; x < dib->GetWidth(); ++x)
            for (int c = 0; c < 4; ++c)
                v.push_back(filtertest::Get(dib, x, y, c));
    return v;
}

TEST(WhiteBalanceFilter, EveryPixelFollowsTheFormula)
{
    const struct {
        float t, n, strength;
    } cases[] = {{0.0f, 0.0f, 1.0f}, {0.7f, 0.0f, 1.0f}, {-0.6f, 0.4f, 1.0f}, {0.3f, -0.8f, 0.5f},
                 {-1.0f, 1.0f, 2.5f}, {1.0f, -1.0f, -0.75f}, {0.45f, 0.2f, 0.0f}};
    for (int bits : {32, 64}) {
        const bool deep = bits == 64;
        CDIBPtr source = filtertest::Blank(9, 6, bits);
        ASSERT_FALSE(source.IsNull());
        filtertest::FillRandomBytes(source, 41 + bits);
        const std::vector<int> before = Samples(source);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << c.t << " " << c.n << " " << c.strength);
            const WhiteBalanceGains g = CWhiteBalanceTintTemp::TempTintToChannelGains(c.t, c.n);
            CDIBPtr out = Balance(source, Record(c.t, c.n, c.strength));
            ASSERT_FALSE(out.IsNull());
            ASSERT_EQ(source->GetFormat(), out->GetFormat());
            ASSERT_EQ(9, out->GetWidth());
            ASSERT_EQ(6, out->GetHeight());
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 9; ++x) {
                    auto at = [&](int k) { return filtertest::Get(source, x, y, k); };
                    // Channel order: B, G, R bytes; R, G, B words.
                    const int r = deep ? at(0) : at(2), gr = at(1), b = deep ? at(2) : at(0);
                    const int luma = (306 * r + 601 * gr + 117 * b + 512) >> 10;
                    const int er = ExpectedChannel(r, g.red, luma, c.strength, deep);
                    const int eg = ExpectedChannel(gr, g.green, luma, c.strength, deep);
                    const int eb = ExpectedChannel(b, g.blue, luma, c.strength, deep);
                    const int expected[4] = {deep ? er : eb, eg, deep ? eb : er, at(3)};
                    for (int k = 0; k < 4; ++k)
                        EXPECT_EQ(expected[k], filtertest::Get(out, x, y, k)) << x << ", " << y << " channel " << k;
                }
        }
        EXPECT_EQ(before, Samples(source));
    }
}

TEST(WhiteBalanceFilter, BlackStaysBlackAndWhiteStaysWithinOneStep)
{
    for (int bits : {32, 64}) {
        const int top = bits == 64 ? 65535 : 255;
        CDIBPtr source = filtertest::Blank(2, 1, bits);
        filtertest::Fill(source, [&](int x, int, int c) { return c == 3 ? top : (x == 0 ? 0 : top); });
        for (const auto& o : {std::pair<float, float>{1.0f, 0.0f}, {-1.0f, 0.0f}, {0.4f, -1.0f}, {-0.2f, 1.0f}}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << o.first << " " << o.second);
            CDIBPtr out = Balance(source, Record(o.first, o.second, 1.0f));
            ASSERT_FALSE(out.IsNull());
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(0, filtertest::Get(out, 0, 0, c)) << c;
                EXPECT_GE(filtertest::Get(out, 1, 0, c), top - 1) << c;
            }
        }
    }
}

TEST(WhiteBalanceFilter, TheNeutralMapPaintsTheSaturationOfTheCorrectedColour)
{
    // With offsets 0 the gains are 1 and the corrected colour is the source's.
    const struct {
        int r, g, b, alpha;
    } pixels[] = {{128, 128, 128, 255}, {255, 0, 0, 40}, {200, 100, 100, 255}, {60, 90, 30, 7}, {250, 240, 245, 255}};
    CDIBPtr source = filtertest::Blank(5, 1, 32);
    filtertest::Fill(source, [&](int x, int, int c) {
        const int v[4] = {pixels[x].b, pixels[x].g, pixels[x].r, pixels[x].alpha};
        return v[c];
    });
    CDIBPtr out = Balance(source, Record(0.0f, 0.0f, 1.0f, true));
    ASSERT_FALSE(out.IsNull());
    for (int x = 0; x < 5; ++x) {
        const auto& p = pixels[x];
        const int hi = std::max({p.r, p.g, p.b}), lo = std::min({p.r, p.g, p.b});
        // The HSL saturation, then the table entry of 255 - trunc(255 s).
        const double l = (hi + lo) / 510.0;
        const double s = hi == lo ? 0.0 : (hi - lo) / (l > 0.5 ? 510.0 - hi - lo : static_cast<double>(hi + lo));
        const double d = (255 - static_cast<int>(255.0 * s + 1e-9)) - 120.0;
        const double raw = std::trunc(std::pow(d, 5) * 5.6868443011025175e-9 + 0.5);
        const int entry = std::clamp(static_cast<int>(raw), 0, 255);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(entry, filtertest::Get(out, x, 0, c)) << x << " channel " << c;
        EXPECT_EQ(p.alpha, filtertest::Get(out, x, 0, 3)) << x;
    }
    // Grey gives the table's last entry, full saturation its first.
    EXPECT_EQ(255, filtertest::Get(out, 0, 0, 0));
    EXPECT_EQ(0, filtertest::Get(out, 1, 0, 0));

    // 64-bit sources are corrected as without the map.
    CDIBPtr deep = filtertest::Blank(4, 3, 64);
    filtertest::FillRandomBytes(deep, 5);
    CDIBPtr mapped = Balance(deep, Record(-0.3f, 0.6f, 1.0f, true));
    CDIBPtr plain = Balance(deep, Record(-0.3f, 0.6f, 1.0f, false));
    ASSERT_FALSE(mapped.IsNull());
    ASSERT_FALSE(plain.IsNull());
    EXPECT_EQ(Samples(plain), Samples(mapped));
    EXPECT_NE(Samples(deep), Samples(mapped));
}

class OtherRecord : public CFilterParamsOf<OtherRecord> {
public:
    bool HasSameFields(const OtherRecord&) const { return true; }
};

TEST(WhiteBalanceFilter, OtherSourcesAndRecordsAreRefused)
{
    CDIBPtr rgb = filtertest::Blank(3, 2, 24);
    filtertest::FillRandomBytes(rgb, 2);
    EXPECT_TRUE(Balance(rgb, Record(0.5f, 0.0f, 1.0f)).IsNull());
    CDIBPtr grey = filtertest::Blank(3, 2, 8);
    EXPECT_TRUE(Balance(grey, Record(0.5f, 0.0f, 1.0f)).IsNull());
    CDIBPtr empty;
    EXPECT_TRUE(Balance(empty, Record(0.5f, 0.0f, 1.0f)).IsNull());

    CDIBPtr source = filtertest::Blank(3, 2, 32);
    CWhiteBalanceTintTemp filter;
    OtherRecord other;
    EXPECT_TRUE(filter.RunBasic(source, &other).IsNull());
    EXPECT_TRUE(filter.RunBasic(source, nullptr).IsNull());
}

struct ProgressLog {
    std::vector<std::pair<int32_t, int32_t>> calls;
    int32_t answer = 1;
};

int32_t LogProgress(void* context, int32_t done, int32_t total)
{
    ProgressLog* log = static_cast<ProgressLog*>(context);
    log->calls.emplace_back(done, total);
    return log->answer;
}

TEST(WhiteBalanceFilter, ProgressReportsRowsAndACancelGivesNothing)
{
    const int previousThreads = omp_get_max_threads();
    omp_set_num_threads(1);
    CDIBPtr source = filtertest::Blank(4, 5, 32);
    filtertest::FillRandomBytes(source, 9);
    ProgressLog log;
    CWhiteBalanceTintTempParams record = Record(0.2f, 0.1f, 1.0f);
    record.m_pfnProgress = &LogProgress;
    record.m_pProgressContext = &log;
    EXPECT_FALSE(Balance(source, record).IsNull());
    // Before the first row, after each row, after the last.
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 5}, {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}),
              log.calls);

    // Stopped before the first row: no row runs and there is no result.
    log = ProgressLog{};
    log.answer = 0;
    EXPECT_TRUE(Balance(source, record).IsNull());
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 5}}), log.calls);
    omp_set_num_threads(previousThreads);

    // On many threads too.
    log = ProgressLog{};
    log.answer = 0;
    CDIBPtr tall = filtertest::Blank(3, 200, 64);
    EXPECT_TRUE(Balance(tall, record).IsNull());
    EXPECT_FALSE(log.calls.empty());
}

TEST(WhiteBalanceFilter, OneThreadAndAllThreadsAgree)
{
    const int previousThreads = omp_get_max_threads();
    for (int bits : {32, 64}) {
        CDIBPtr source = filtertest::Blank(23, 61, bits);
        filtertest::FillRandomBytes(source, 77);
        std::vector<int> first;
        for (int threads : {1, 5, previousThreads}) {
            omp_set_num_threads(threads);
            CDIBPtr out = Balance(source, Record(-0.45f, -0.3f, 1.2f, bits == 32));
            ASSERT_FALSE(out.IsNull());
            if (first.empty())
                first = Samples(out);
            else
                EXPECT_EQ(first, Samples(out)) << bits << " bits, " << threads << " threads";
        }
    }
    omp_set_num_threads(previousThreads);
}

}  // namespace
