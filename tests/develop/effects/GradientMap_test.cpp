// The gradient map against its formula: the luminance sums in G, R, B order, the truncated mix, 16-bit
// colours times 255, alpha copied, the target bitmap, a cancel that keeps the rows written, and
// thread counts.
#include "imaging/develop/effects/GradientMap.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <vector>

#include "core/CpuFeatures.h"
#include "core/PixelFormat.h"
#include "develop/support/DevelopTestBitmaps.h"

namespace {

class GradientMapTest : public DevelopBitmapTest {
protected:
    CDIBPtr Random(int32_t w, int32_t h, uint16_t bits, uint32_t seed)
    {
        return FillRandomBytes(Make(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits), seed);
    }

    static CDIBPtr Map(CDIBPtr source, CGradientMapParams& record)
    {
        CGradientMap filter;
        return filter.RunInStrips(source, &record);
    }
};

uint16_t Word(const uint8_t* p)
{
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

// The expected pixel of the formula: colours (R, G, B) in, out.
void Expected8(int r, int g, int b, COLORREF dark, COLORREF light, int out[3])
{
    const double l = g * 0.002313725490196078 + r * 0.001176470588235294 + b * 0.00043137254901960784;
    const double t = 1.0 - l;
    const int d[3] = {GetRValue(dark), GetGValue(dark), GetBValue(dark)};
    const int s[3] = {GetRValue(light), GetGValue(light), GetBValue(light)};
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<int>(d[c] * t + s[c] * l);
}

void Expected16(int r, int g, int b, COLORREF dark, COLORREF light, int out[3])
{
    const double l = r * 4.577706569008927e-6 + g * 9.002822919050888e-6 + b * 1.6784924086366063e-6;
    const double t = 1.0 - l;
    const int d[3] = {GetRValue(dark) * 255, GetGValue(dark) * 255, GetBValue(dark) * 255};
    const int s[3] = {GetRValue(light) * 255, GetGValue(light) * 255, GetBValue(light) * 255};
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<int>(d[c] * t + s[c] * l);
}

TEST_F(GradientMapTest, EveryFormatFollowsTheFormula)
{
    const COLORREF dark = RGB(20, 90, 200);
    const COLORREF light = RGB(250, 40, 130);
    // Both instruction sets; widths whose last pixels the vector rows leave to the scalar ones.
    struct Case {
        Isa isa;
        int32_t width;
        uint16_t bits;
    };
    std::vector<Case> cases;
    for (Isa isa : {Isa::Baseline, Isa::Avx2}) {
        for (int32_t width : {37, 6, 5, 1}) {
            for (uint16_t bits : {24, 32, 64})
                cases.push_back(Case{isa, width, bits});
        }
    }
    for (const Case& k : cases) {
        const int32_t width = k.width;
        const uint16_t bits = k.bits;
        SCOPED_TRACE(testing::Message() << bits << " bits, width " << width << ", isa " << static_cast<int>(k.isa));
        ScopedIsa use(k.isa);
        CDIBPtr source = Random(width, 23, bits, bits + width);
        CGradientMapParams record;
        record.m_clrDark = dark;
        record.m_clrLight = light;
        CDIBPtr result = Map(source, record);
        ASSERT_FALSE(result.IsNull());
        ASSERT_EQ(source->GetFormat(), result->GetFormat());
        for (int32_t y = 0; y < 23; ++y) {
            const uint8_t* in = RowOf(source, y);
            const uint8_t* out = RowOf(result, y);
            for (int32_t x = 0; x < width; ++x) {
                int e[3];
                if (bits == 64) {
                    const uint8_t* p = in + 8 * x;
                    const uint8_t* q = out + 8 * x;
                    Expected16(Word(p), Word(p + 2), Word(p + 4), dark, light, e);
                    ASSERT_EQ(e[0], Word(q));
                    ASSERT_EQ(e[1], Word(q + 2));
                    ASSERT_EQ(e[2], Word(q + 4));
                    ASSERT_EQ(Word(p + 6), Word(q + 6));
                } else {
                    const int step = bits / 8;
                    const uint8_t* p = in + step * x;
                    const uint8_t* q = out + step * x;
                    Expected8(p[2], p[1], p[0], dark, light, e);
                    ASSERT_EQ(e[0], q[2]);
                    ASSERT_EQ(e[1], q[1]);
                    ASSERT_EQ(e[2], q[0]);
                    if (bits == 32)
                        ASSERT_EQ(p[3], q[3]);
                }
            }
        }
    }
}

TEST_F(GradientMapTest, BlackTakesTheDarkColourAndWhiteStopsOneShort)
{
    CGradientMapParams record;
    record.m_clrDark = RGB(0, 0, 0);
    record.m_clrLight = RGB(255, 255, 255);
    CDIBPtr pair = Make(2, 1, 24);
    PutBGR(pair, 0, 0, 255, 255, 255);
    PutBGR(pair, 1, 0, 0, 0, 0);
    CDIBPtr result = Map(pair, record);
    ASSERT_FALSE(result.IsNull());
    const uint8_t* row = RowOf(result, 0);
    EXPECT_EQ(std::vector<int>({254, 254, 254, 0, 0, 0}), std::vector<int>(row, row + 6));

    CDIBPtr wide = Make(2, 1, 64);
    PutRGBA64(wide, 0, 0, 65535, 65535, 65535, 1234);
    PutRGBA64(wide, 1, 0, 0, 0, 0, 65535);
    result = Map(wide, record);
    ASSERT_FALSE(result.IsNull());
    const uint8_t* words = RowOf(result, 0);
    EXPECT_EQ(65024, Word(words));
    EXPECT_EQ(65024, Word(words + 2));
    EXPECT_EQ(65024, Word(words + 4));
    EXPECT_EQ(1234, Word(words + 6));
    EXPECT_EQ(0, Word(words + 8));

    record.m_clrDark = RGB(12, 34, 56);
    result = Map(pair, record);
    ASSERT_FALSE(result.IsNull());
    row = RowOf(result, 0);
    EXPECT_EQ(56, row[3]);
    EXPECT_EQ(34, row[4]);
    EXPECT_EQ(12, row[5]);
}

TEST_F(GradientMapTest, TargetBitmapReceivesTheResult)
{
    CDIBPtr source = Random(9, 7, 24, 3);
    CGradientMapParams record;
    record.m_clrLight = RGB(255, 255, 255);
    record.m_pTargetDIB = Make(9, 7, 24);
    CGradientMap filter;
    CDIBPtr result = filter.RunBasic(source, &record);
    EXPECT_EQ(record.m_pTargetDIB.GetSafe(), result.GetSafe());
    EXPECT_TRUE(filter.m_pInputDIB.IsNull());
    // A target of another shape is refused rather than written past its rows.
    record.m_pTargetDIB = Make(8, 7, 24);
    EXPECT_TRUE(filter.RunBasic(source, &record).IsNull());
}

struct Calls {
    std::vector<std::pair<int32_t, int32_t>> seen;
    int32_t answer = 1;
};

int32_t Record(void* context, int32_t done, int32_t total)
{
    Calls* calls = static_cast<Calls*>(context);
    calls->seen.emplace_back(done, total);
    return calls->answer;
}

TEST_F(GradientMapTest, CancelKeepsTheRowsWrittenAndAnswersTheBitmap)
{
    const int previous = omp_get_max_threads();
    omp_set_num_threads(1);
    CDIBPtr source = Random(6, 5, 24, 8);
    CGradientMapParams record;
    record.m_clrDark = RGB(200, 200, 200);
    record.m_clrLight = RGB(200, 200, 200);
    Calls calls;
    record.m_pfnProgress = &Record;
    record.m_pProgressContext = &calls;
    CDIBPtr result = Map(source, record);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}), calls.seen);

    calls = Calls{};
    calls.answer = 0;
    result = Map(source, record);
    omp_set_num_threads(previous);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(1u, calls.seen.size());
    // Row 0 is mapped (every channel 200), the others are as a new cleared bitmap is made; the
    // rows' padding (two bytes) is clear.
    for (int32_t y = 0; y < 5; ++y) {
        const uint8_t* row = RowOf(result, y);
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(y == 0 && i < 18 ? 200 : 0, row[i]) << y;
    }
}

TEST_F(GradientMapTest, ThreadCountsGiveTheSameBits)
{
    const int previous = omp_get_max_threads();
    CDIBPtr source = Random(131, 97, 64, 5);
    CGradientMapParams record;
    record.m_clrDark = RGB(3, 60, 111);
    record.m_clrLight = RGB(255, 200, 7);
    std::vector<uint8_t> first;
    for (int threads : {1, 4, 15}) {
        omp_set_num_threads(threads);
        CDIBPtr result = Map(source, record);
        ASSERT_FALSE(result.IsNull());
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; y < 97; ++y)
            bytes.insert(bytes.end(), RowOf(result, y), RowOf(result, y) + 131 * 8);
        if (first.empty())
            first = bytes;
        else
            EXPECT_EQ(first, bytes) << threads;
    }
    omp_set_num_threads(previous);
}

}  // namespace
