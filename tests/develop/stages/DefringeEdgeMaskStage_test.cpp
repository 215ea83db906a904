// The defringe edge mask: the edge filter, the grey conversion and the blur composed in the test
// with the radius worked out from the setting and the scale; the cache kept by size and format.
#include <gtest/gtest.h>

#include <vector>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "core/PixelFormatConversion.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/convolution/Convolve.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/framework/SharedFilterParams.h"

namespace {

class DefringeEdgeMaskTest : public DevelopBitmapTest {
protected:
    // A 64-bit image with hard-edged blocks, so that it has edges to find.
    CDIBPtr Blocks(int32_t width, int32_t height, uint16_t bits = 64)
    {
        CDIBPtr dib = Make(width, height, bits);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const bool on = ((x / 7) + (y / 5)) % 2 == 0;
                if (bits == 64)
                    PutRGBA64(dib, x, y, on ? 50000 : 4000, on ? 9000 : 30000, on ? 20000 : 60000);
                else
                    PutBGR(dib, x, y, on ? 200 : 10, on ? 30 : 120, on ? 80 : 250);
            }
        return dib;
    }

    static CDIBPtr Expected(const CDIBPtr& source, float radius)
    {
        CEdgeDetectParams edgeParams;
        CEdgeDetect edges;
        CDIBPtr e = edges.RunInStrips(const_cast<CDIBPtr&>(source), &edgeParams);
        CDIBPtr grey = ConvertDIBFormat(e, kPixelFormatGray8, nullptr, nullptr);
        CGaussianBlurParams blurParams;
        blurParams.m_fRadius = radius;
        CGaussianBlur blur;
        return blur.RunInStrips(grey, &blurParams);
    }

    static std::vector<uint8_t> Bytes(const CDIBPtr& dib)
    {
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < dib->GetHeight(); ++y) {
            const uint8_t* row = RowOf(dib, y);
            out.insert(out.end(), row, row + dib->GetWidth());
        }
        return out;
    }
};

TEST_F(DefringeEdgeMaskTest, TheRadiusFromTheSettingAndTheScale)
{
    struct Case {
        int32_t radius;
        float scale;
        float expected;
    } cases[] = {{0, 1.0f, 1.0f}, {10, 0.25f, 3.0f}, {4, 1.0f, 4.5f}};
    const CDIBPtr source = Blocks(40, 30);
    for (const Case& c : cases) {
        CDevelopProcessor p;
        CDevelopParams params(true);
        params.ChromaticAberration->nDefringeRadius = c.radius;
        CDIBPtr mask = p.BuildDefringeEdgeMask(source, params, c.scale);
        ASSERT_FALSE(mask.IsNull());
        EXPECT_EQ(kPixelFormatGray8, mask->GetFormat());
        const CDIBPtr expected = Expected(source, c.expected);
        ASSERT_FALSE(expected.IsNull());
        EXPECT_EQ(Bytes(expected), Bytes(mask)) << c.radius << " " << c.scale;
        // A different radius would have given another mask.
        EXPECT_NE(Bytes(Expected(source, c.expected + 2.0f)), Bytes(mask));
    }
}

TEST_F(DefringeEdgeMaskTest, TheMaskIsKeptForTheSameSizeAndFormat)
{
    CDevelopProcessor p;
    CDevelopParams params(true);
    params.ChromaticAberration->nDefringeRadius = 2;
    const CDIBPtr source = Blocks(40, 30);
    CDIBPtr first = p.BuildDefringeEdgeMask(source, params, 1.0f);
    ASSERT_FALSE(first.IsNull());
    EXPECT_EQ(first.GetSafe(), p.m_pDefringeMaskCache.GetSafe());
    // The same size: the same mask, even with another radius and other pixels.
    params.ChromaticAberration->nDefringeRadius = 9;
    EXPECT_EQ(first.GetSafe(), p.BuildDefringeEdgeMask(Blocks(40, 30), params, 1.0f).GetSafe());
    // Another format of the same size, and another size: made anew.
    CDIBPtr rgb = p.BuildDefringeEdgeMask(Blocks(40, 30, 24), params, 1.0f);
    ASSERT_FALSE(rgb.IsNull());
    EXPECT_NE(first.GetSafe(), rgb.GetSafe());
    EXPECT_EQ(Bytes(Expected(Blocks(40, 30, 24), 9.5f)), Bytes(rgb));
    CDIBPtr other = p.BuildDefringeEdgeMask(Blocks(41, 30), params, 1.0f);
    ASSERT_FALSE(other.IsNull());
    EXPECT_EQ(41, other->GetWidth());
    EXPECT_EQ(other.GetSafe(), p.m_pDefringeMaskCache.GetSafe());
    EXPECT_TRUE(p.BuildDefringeEdgeMask(CDIBPtr(), params, 1.0f).IsNull());
}

}  // namespace
