// The local-levels stage: the level maps of the local-contrast engine made from the 8-bit form of
// the source (from a default rendering of RAW data), the radii by the short side and the two-stage
// flag, the cache that answers a second call for the same size, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "core/PixelFormatConverters.h"
#include "core/support/DIBTestSupport.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/RawToneReplay.h"
#include "imaging/develop/local/LocalContrastEnhancement.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

namespace {

class LocalLevelsStageTest : public RawToneFixture {
protected:
    CDIBPtr Patterned(uint16_t bits, int32_t width, int32_t height, uint8_t seed, bool gray16 = false)
    {
        CDIBPtr dib = gray16 ? Make(width, height, 16, 0, nullptr, true) : Make(width, height, bits);
        FillPattern(dib, seed);
        return dib;
    }

    // The maps the engine makes of image with the stage's arguments.
    static void Reference(const CDIBPtr& image, bool twoStage, std::vector<uint8_t>& white, std::vector<uint8_t>& black)
    {
        CLocalContrastEnhancement engine;
        const int32_t s = std::min(image->GetWidth(), image->GetHeight());
        ASSERT_EQ(1, engine.ApplyLocalLevels(image, s / 2, twoStage ? s / 2 : s / 10, twoStage ? 0 : 1, 2, 0, nullptr,
                                             nullptr, 0.0f, 1.0f));
        white = PixelBytes(engine.GetWhiteLevelMap());
        black = PixelBytes(engine.GetBlackLevelMap());
    }
};

TEST_F(LocalLevelsStageTest, SixteenBitSourcesReachTheEngineAtEightBits)
{
    struct Case {
        const char* what;
        uint16_t bits;
        bool gray16;
        bool twoStage;
    } cases[] = {{"64-bit RGB", 64, false, false}, {"16-bit grey", 16, true, false},
                 {"24-bit", 24, false, false},    {"64-bit in two stages", 64, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDIBPtr source = Patterned(c.bits, 40, 30, 3, c.gray16);
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.Lighting->TwoStageLightCurve = c.twoStage ? 1 : 0;
        p.m_LocalContrast.m_bComputeClippingHistograms = 1;
        ASSERT_EQ(1, p.ApplyLocalLevelsStage(source, params));
        // Radii: half the short side, and a tenth of it (half again in two stages).
        EXPECT_EQ(15, p.m_LocalContrast.m_nWhiteRadiusKey);
        EXPECT_EQ(c.twoStage ? 15 : 3, p.m_LocalContrast.m_nBlackRadiusKey);
        EXPECT_EQ(c.twoStage ? 0 : 1, p.m_LocalContrast.m_nTwoPlaneKey);
        EXPECT_EQ(0u, p.m_LocalContrast.m_bComputeClippingHistograms);
        EXPECT_FALSE(p.m_LocalContrast.m_pBlackClippingHistogram);

        const CDIBPtr eight = c.bits == 64 ? Convert64To24(source, nullptr, nullptr)
                              : c.gray16   ? ConvertToGray8(source, nullptr, nullptr)
                                           : source;
        ASSERT_FALSE(eight.IsNull());
        std::vector<uint8_t> white, black;
        Reference(eight, c.twoStage, white, black);
        ASSERT_FALSE(p.GetBrighteningLevelMap().IsNull());
        EXPECT_EQ(white, PixelBytes(p.GetBrighteningLevelMap()));
        EXPECT_EQ(black, PixelBytes(p.GetDarkeningLevelMap()));
    }
}

TEST_F(LocalLevelsStageTest, ASecondCallForTheSameSizeComputesNothing)
{
    CDevelopProcessor p;
    CDevelopParams params(false);
    ASSERT_EQ(1, p.ApplyLocalLevelsStage(Patterned(24, 32, 20, 1), params));
    const CDIB* white = p.GetBrighteningLevelMap().Get();
    const std::vector<uint8_t> before = PixelBytes(p.GetDarkeningLevelMap());
    // Another image of the same size, even another format: the maps stay as they are.
    EXPECT_EQ(1, p.ApplyLocalLevelsStage(Patterned(64, 32, 20, 77), params));
    EXPECT_EQ(white, p.GetBrighteningLevelMap().Get());
    EXPECT_EQ(before, PixelBytes(p.GetDarkeningLevelMap()));
    // Another size is computed anew.
    EXPECT_EQ(1, p.ApplyLocalLevelsStage(Patterned(24, 20, 32, 1), params));
    EXPECT_EQ(20, p.GetDarkeningLevelMap()->GetWidth());
}

TEST_F(LocalLevelsStageTest, RawDataIsRenderedWithDefaultsFirst)
{
    CDevelopProcessor p;
    SetUpRaw(p);
    CDIBPtr source = Source(30, 24, 9);
    CDevelopParams params(false);
    params.Exposure->Active = 1;
    params.Exposure->Exposure = 2.0;  // not used: the rendering takes the defaults
    ASSERT_EQ(1, p.ApplyLocalLevelsStage(source, params));

    CDevelopProcessor q;
    SetUpRaw(q);
    CDevelopParams defaults(false);
    RECT region{0, 0, 30, 24};
    CDIBPtr rendered = q.ApplyRAWToneColorStage(source, region, defaults, 0, 1, 1, 1, 0, 0, 0, CDIBPtr(), CDIBPtr(),
                                                CDIBPtr(), CDIBPtr(), 0, 0, 0);
    ASSERT_FALSE(rendered.IsNull());
    std::vector<uint8_t> white, black;
    Reference(Convert64To24(rendered, nullptr, nullptr), false, white, black);
    EXPECT_EQ(white, PixelBytes(p.GetBrighteningLevelMap()));
    EXPECT_EQ(black, PixelBytes(p.GetDarkeningLevelMap()));
}

TEST_F(LocalLevelsStageTest, FailuresLeaveNoMaps)
{
    CDevelopProcessor p;
    CDevelopParams params(false);
    EXPECT_EQ(0, p.ApplyLocalLevelsStage(CDIBPtr(), params));
    // A cancel through the progress callback.
    params.m_pfnProgress = [](void*, int32_t, int32_t) -> int32_t { return 0; };
    EXPECT_EQ(0, p.ApplyLocalLevelsStage(Patterned(24, 40, 30, 2), params));
    EXPECT_TRUE(p.GetDarkeningLevelMap().IsNull());
}

}  // namespace
