// The grain: the texture's size from the grain size, the cached texture, and the result against a
// replay of its steps (grey texture with the fixed noise, the soft blur, the Lanczos3 resize and the
// Overlay blend at the amount), amount 0, and thread counts.
#include "imaging/develop/effects/Grain.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "core/DIBUtils.h"
#include "core/PixelFormat.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/filters/composite/Composite.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/noise/AddNoise.h"
#include "imaging/filters/resample/Resample.h"

namespace {

class GrainTest : public DevelopBitmapTest {
protected:
    CDIBPtr Random(int32_t w, int32_t h, uint16_t bits, uint32_t seed)
    {
        return FillRandomBytes(Make(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits), seed);
    }

    // The texture of a size, made as the grain's steps say.
    CDIBPtr Texture(int32_t w, int32_t h)
    {
        CDIBPtr grey = Make(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 24);
        FillDIB(grey, RGB(128, 128, 128), 0);
        CAddNoiseParams noise;
        noise.m_nDensity = 500;
        noise.m_nLevel = 200;
        noise.m_bMonochrome = 1;
        noise.m_nSeed = 97;
        noise.m_bSingleSequence = 1;
        CAddNoise filter;
        return filter.RunInStrips(grey, &noise);
    }

    CDIBPtr Replay(CDIBPtr source, const CGrainParams& p)
    {
        const float f = 1.0f / (static_cast<float>(p.m_nSize - 1) * 0.02020202f + 1.0f);
        CDIBPtr texture = Texture(static_cast<int32_t>(static_cast<float>(source->GetWidth()) * f),
                                  static_cast<int32_t>(static_cast<float>(source->GetHeight()) * f));
        if (p.m_nSoftness != 0) {
            CGaussianBlurParams blur;
            blur.m_fRadius = static_cast<float>(p.m_nSoftness) * 0.06666667f;
            CGaussianBlur filter;
            texture = filter.RunInStrips(texture, &blur);
        }
        CResampleParams size;
        size.m_nWidth = source->GetWidth();
        size.m_nHeight = source->GetHeight();
        CResample resample;
        CDIBPtr scaled = resample.RunInStrips(texture, &size);
        const CompositeParams overlay{0, 0, 0, 5, p.m_nAmount, 100, nullptr, nullptr};
        CDIBPtr result;
        BlendImages(result, source, CDIBPtr(), scaled, CDIBPtr(), &overlay, nullptr, nullptr);
        return result;
    }

    static CGrainParams Params(int32_t amount, int32_t softness, int32_t size)
    {
        CGrainParams p;
        p.m_nAmount = amount;
        p.m_nSoftness = softness;
        p.m_nSize = size;
        return p;
    }
};

TEST_F(GrainTest, TextureShrinksWithTheGrainSize)
{
    struct Case {
        int32_t size;
        int32_t width, height;
    };
    // Size 1 keeps the source's size, 100 gives a third of each side (1000 x 666 for 3000 x 2000).
    const Case cases[] = {{1, 300, 200}, {100, 100, 66}, {50, 150, 100}, {20, 216, 144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CGrain grain;
        CGrainParams p = Params(40, 0, c.size);
        CDIBPtr source = Random(300, 200, 24, 1);
        ASSERT_FALSE(grain.RunInStrips(source, &p).IsNull());
        ASSERT_FALSE(grain.m_pNoiseTexture.IsNull());
        const float f = 1.0f / (static_cast<float>(c.size - 1) * 0.02020202f + 1.0f);
        EXPECT_EQ(static_cast<int32_t>(300.0f * f), grain.m_pNoiseTexture->GetWidth());
        EXPECT_EQ(static_cast<int32_t>(200.0f * f), grain.m_pNoiseTexture->GetHeight());
        EXPECT_EQ(c.width, grain.m_pNoiseTexture->GetWidth());
        EXPECT_EQ(c.height, grain.m_pNoiseTexture->GetHeight());
        EXPECT_EQ(kPixelFormatBGR24, grain.m_pNoiseTexture->GetFormat());
    }
}

TEST_F(GrainTest, TextureIsKeptForOneSizeAndAlwaysTheSameForIt)
{
    CGrain grain;
    CGrainParams p = Params(50, 10, 30);
    CDIBPtr small = Random(120, 90, 24, 2);
    ASSERT_FALSE(grain.RunInStrips(small, &p).IsNull());
    const CDIB* first = grain.m_pNoiseTexture.GetSafe();
    const std::vector<uint8_t> firstBytes = PixelBytes(grain.m_pNoiseTexture);
    CDIBPtr other = Random(120, 90, 24, 3);
    ASSERT_FALSE(grain.RunInStrips(other, &p).IsNull());
    EXPECT_EQ(first, grain.m_pNoiseTexture.GetSafe());
    // The blur works on a copy: the kept texture is the noise as made.
    EXPECT_EQ(firstBytes, PixelBytes(grain.m_pNoiseTexture));

    CDIBPtr larger = Random(160, 90, 24, 4);
    ASSERT_FALSE(grain.RunInStrips(larger, &p).IsNull());
    EXPECT_NE(first, grain.m_pNoiseTexture.GetSafe());

    CGrain fresh;
    ASSERT_FALSE(fresh.RunInStrips(small, &p).IsNull());
    EXPECT_EQ(firstBytes, PixelBytes(fresh.m_pNoiseTexture));
}

TEST_F(GrainTest, ResultIsTheSoftenedScaledTextureOverlaidAtTheAmount)
{
    struct Case {
        uint16_t bits;
        int32_t amount, softness, size;
    };
    const Case cases[] = {{24, 60, 30, 20}, {24, 100, 0, 1}, {32, 35, 15, 100}, {64, 80, 45, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, softness " << c.softness << ", size " << c.size);
        CDIBPtr source = Random(75, 52, c.bits, c.bits + c.size);
        CGrainParams p = Params(c.amount, c.softness, c.size);
        CGrain grain;
        CDIBPtr result = grain.RunInStrips(source, &p);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(source->GetFormat(), result->GetFormat());
        CDIBPtr expected = Replay(source, p);
        ASSERT_FALSE(expected.IsNull());
        EXPECT_EQ(PixelBytes(expected), PixelBytes(result));
    }
}

TEST_F(GrainTest, AmountZeroGivesACopy)
{
    CDIBPtr source = Random(40, 30, 24, 9);
    CGrainParams p = Params(0, 30, 25);
    CGrain grain;
    CDIBPtr result = grain.RunInStrips(source, &p);
    ASSERT_FALSE(result.IsNull());
    EXPECT_NE(source.GetSafe(), result.GetSafe());
    EXPECT_EQ(PixelBytes(source), PixelBytes(result));
}

TEST_F(GrainTest, ThreadCountsGiveTheSameBits)
{
    const int previous = omp_get_max_threads();
    CDIBPtr source = Random(150, 110, 64, 12);
    CGrainParams p = Params(70, 25, 15);
    std::vector<uint8_t> first;
    for (int threads : {1, 4, 15}) {
        omp_set_num_threads(threads);
        CGrain grain;
        CDIBPtr result = grain.RunInStrips(source, &p);
        ASSERT_FALSE(result.IsNull());
        if (first.empty())
            first = PixelBytes(result);
        else
            EXPECT_EQ(first, PixelBytes(result)) << threads;
    }
    omp_set_num_threads(previous);
}

}  // namespace
