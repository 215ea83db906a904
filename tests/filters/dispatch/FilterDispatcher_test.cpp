// The worker dispatcher: the class it builds for each number, with that class's number, name,
// formats, alpha mode and strip behaviour; and, for every filter that splits, strip runs that give
// what one strip gives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "imaging/filters/noise/AddNoise.h"
#include "imaging/filters/artistic/AntialiasAroundCircle.h"
#include "imaging/filters/distort/Bulge.h"
#include "imaging/filters/colour/ChannelMap.h"
#include "imaging/filters/colour/ChannelMixer.h"
#include "imaging/filters/colour/Colorize.h"
#include "imaging/filters/convolution/Convolve.h"
#include "imaging/filters/lens/DistortionCorrection.h"
#include "imaging/filters/convolution/Emboss.h"
#include "imaging/filters/geometry/FreeAngleRotate.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/colour/HSL.h"
#include "imaging/filters/noise/HybridNoiseRemoval.h"
#include "imaging/filters/morphology/Median.h"
#include "imaging/filters/artistic/OilPaint.h"
#include "imaging/filters/geometry/PerspectiveCorrection.h"
#include "imaging/filters/colour/Posterize.h"
#include "imaging/filters/noise/PyramidNoiseRemoval.h"
#include "imaging/filters/colour/RGB.h"
#include "imaging/filters/distort/RadialWaves.h"
#include "imaging/filters/resample/Resample.h"
#include "imaging/filters/distort/Ripple.h"
#include "imaging/filters/colour/Saturation.h"
#include "imaging/filters/distort/Shear.h"
#include "imaging/filters/artistic/ScatteredTiles.h"
#include "imaging/filters/convolution/Sobel.h"
#include "imaging/filters/colour/Solarize.h"
#include "imaging/filters/colour/SplitTone.h"
#include "imaging/filters/distort/Swirl.h"
#include "imaging/filters/colour/Threshold.h"
#include "imaging/filters/convolution/UnsharpMask.h"
#include "imaging/filters/artistic/Weave.h"
#include "core/support/FailingAllocator.h"
#include "filters/support/FilterTestImages.h"

using namespace filtertest;

namespace {

using RecordMaker = std::function<std::unique_ptr<CFilterParams>()>;

template <class R>
RecordMaker Record(std::function<void(R&)> set = nullptr)
{
    return [set]() {
        auto r = std::make_unique<R>();
        if (set)
            set(*r);
        return std::unique_ptr<CFilterParams>(std::move(r));
    };
}

struct ClassRow {
    const char* name;
    int32_t dispatcherCase;
    int32_t filterId;
    uint32_t nameId;
    std::vector<int32_t> formats;
    int32_t alphaMode;
    bool split;
    bool shared;
    int32_t overlap;  // for a 100-row image and the row's record
    bool alpha;       // SupportsAlpha
    RecordMaker record;
    std::function<bool(CImageFilter*)> isClass;
    int32_t maxThreads = -1;
};

template <class C>
std::function<bool(CImageFilter*)> Is()
{
    return [](CImageFilter* f) { return dynamic_cast<C*>(f) != nullptr; };
}

std::vector<ClassRow> ClassTable()
{
    const int32_t f40 = kPixelFormatBGR24, f296 = kPixelFormatBGRA32, f48 = kPixelFormatRGBA64,
                  f72 = kPixelFormatGray8, f80 = kPixelFormatGray16;
    return {
        {"HSL", 1, 1, 8153, {f40, f48}, 0, true, false, 0, true, Record<CHSLParams>(), Is<CHSL>()},
        {"Sobel", 2, 2, 8167, {f40}, 0, true, true, 0, false, Record<CSobelParams>(), Is<CSobel>()},
        {"Convolve", 4, 4, 8142, {f40}, 0, false, false, 0, false, Record<CConvolveParams>(), Is<CConvolve>()},
        {"Ripple", 6, 6, 8164, {f40, f296}, 2, false, false, 0, true, Record<CRippleParams>(), Is<CRipple>()},
        {"Resample", 7, 7, 8162, {f72, f40, f296, f48}, 2, false, false, 0, true, Record<CResampleParams>(),
         Is<CResample>(), 2},
        {"Resample high quality", 7, 7, 8162, {f72, f40, f296, f48}, 2, false, false, 0, false,
         Record<CResampleParams>([](auto& r) { r.m_nMethod = 7; }), Is<CResample>(), 2},
        {"HybridNoiseRemoval radius 0", 9, 9, 8154, {f40, f48}, 0, true, false, 0, false,
         Record<CHybridNoiseRemovalParams>(), Is<CHybridNoiseRemoval>()},
        {"HybridNoiseRemoval radius 7", 9, 9, 8154, {f40, f48}, 0, true, false, 4, false,
         Record<CHybridNoiseRemovalParams>([](auto& r) { r.m_nRadius = 7; }), Is<CHybridNoiseRemoval>()},
        {"GaussianBlur", 10, 10, 8152, {f40, f296, f48, f72, f80}, 2, false, false, 0, true,
         Record<CGaussianBlurParams>(), Is<CGaussianBlur>()},
        {"Solarize", 11, 11, 8168, {f40}, 0, true, false, 0, false, Record<CSolarizeParams>(), Is<CSolarize>()},
        {"Crosshatch", 12, 12, 8144, {f40}, 0, true, false, 3, false, Record<CConvolveParams>(), Is<CCrosshatch>()},
        {"Emboss", 13, 13, 8150, {f40}, 0, true, false, 3, false, Record<CEmbossParams>(), Is<CEmboss>()},
        {"Threshold", 14, 14, 8170, {f40, f296, f72}, 0, false, false, 0, true, Record<CThresholdParams>(),
         Is<CThreshold>()},
        {"OilPaint radius 6", 17, 17, 8156, {f40}, 0, true, false, 6, false,
         Record<COilPaintParams>([](auto& r) { r.m_nRadius = 6; }), Is<COilPaint>()},
        {"OilPaint radius -3", 17, 17, 8156, {f40}, 0, true, false, 0, false,
         Record<COilPaintParams>([](auto& r) { r.m_nRadius = -3; }), Is<COilPaint>()},
        {"Colorize", 18, 18, 8141, {f72, f40}, 0, true, false, 0, false, Record<CColorizeParams>(),
         Is<CColorize>()},
        {"Swirl", 19, 19, 8169, {f40}, 2, true, true, 0, false, Record<CSwirlParams>(), Is<CSwirl>()},
        {"Bulge", 20, 20, 8138, {f40}, 2, true, true, 0, false, Record<CBulgeParams>(), Is<CBulge>()},
        {"FreeAngleRotate", 21, 21, 8151, {f72, f40, f296, f48}, 2, false, false, 0, true,
         Record<CFreeAngleRotateParams>(), Is<CFreeAngleRotate>()},
        {"DistortionCorrection", 22, 22, 8149, {f72, f40, f296, f48}, 2, false, false, 0, true,
         Record<CDistortionCorrectionParams>(), Is<CDistortionCorrection>()},
        {"RadialWaves", 23, 23, 8161, {f40, f296}, 2, false, false, 0, true, Record<CRadialWavesParams>(),
         Is<CRadialWaves>()},
        {"Shear", 24, 24, 8166, {f40}, 2, true, true, 0, false, Record<CShearParams>(), Is<CShear>()},
        {"ChannelMixer", 26, 26, 8139, {f40, f296, f48}, 0, false, false, 0, true, Record<CChannelMixerParams>(),
         Is<CChannelMixer>()},
        {"Saturation", 29, 29, 8165, {f40, f48}, 0, true, false, 0, false, Record<CSaturationParams>(),
         Is<CSaturation>()},
        {"AddNoise", 30, 30, 8135, {f40}, 0, true, false, 0, false, Record<CAddNoiseParams>(), Is<CAddNoise>()},
        {"AddNoise single sequence", 30, 30, 8135, {f40}, 0, false, false, 0, false,
         Record<CAddNoiseParams>([](auto& r) { r.m_bSingleSequence = 1; }), Is<CAddNoise>()},
        {"Median", 31, 31, 8155, {f72, f80, f40, f48}, 0, true, true, 0, true, Record<CMedianParams>(),
         Is<CMedian>()},
        {"AntialiasAroundCircle", 32, 32, 8136, {f40}, 0, true, true, 0, false,
         Record<CAntialiasAroundCircleParams>(), Is<CAntialiasAroundCircle>()},
        {"Posterize", 33, 33, 8158, {f40}, 0, true, false, 0, false, Record<CPosterizeParams>(), Is<CPosterize>()},
        {"ScatteredTiles", 34, 34, 8186, {f40}, 0, false, false, 0, false, Record<CScatteredTilesParams>(),
         Is<CScatteredTiles>()},
        {"Weave", 35, 35, 8193, {f40}, 0, false, false, 0, false, Record<CWeaveParams>(), Is<CWeave>()},
        // Built for case 36, it answers 0; it never splits.
        {"PerspectiveCorrection", 36, 0, 8157, {f72, f40, f296, f48}, 2, false, false, 0, true,
         Record<CPerspectiveCorrectionParams>(), Is<CPerspectiveCorrection>()},
        // Built for case 37, it answers 9 (the hybrid remover's number); it never splits, so no
        // worker ever asks for 9 on its behalf.
        {"PyramidNoiseRemoval", 37, 9, 8159, {f40}, 0, false, false, 0, false, Record<CPyramidNoiseRemovalParams>(),
         Is<CPyramidNoiseRemoval>()},
        {"RGB", 39, 39, 8163, {f40}, 0, true, false, 0, false, Record<CRGBParams>(), Is<CRGB>()},
        {"UnsharpMask", 40, 40, 8134, {f72, f80, f40, f296, f48}, 0, false, false, 0, false,
         Record<CUnsharpMaskParams>(), Is<CUnsharpMask>()},
        {"SplitTone", 43, 43, 8200, {f48, f40}, 0, false, false, 0, true, Record<CSplitToneParams>(),
         Is<CSplitTone>()},
        {"ChannelMap", 76, 76, 8905, {f40, f296}, 0, true, true, 0, true,
         Record<CChannelMapParams>([](auto& r) { r.m_nChannel = 5; }), Is<CChannelMap>()},
        // The edge map runs the Sobel filter's own strip run, so it is never split itself.
        {"ChannelMap edge map", 76, 76, 8905, {f40, f296}, 0, false, true, 0, true,
         Record<CChannelMapParams>([](auto& r) { r.m_nChannel = 16; }), Is<CChannelMap>()},
    };
}

}  // namespace

TEST(FilterDispatcher, EveryCaseBuildsItsClass)
{
    for (const ClassRow& row : ClassTable()) {
        std::unique_ptr<CImageFilter> filter = CreateDispatcherFilter(row.dispatcherCase);
        ASSERT_TRUE(filter) << row.name;
        EXPECT_TRUE(row.isClass(filter.get())) << row.name;
        std::unique_ptr<CFilterParams> record = row.record();
        EXPECT_EQ(filter->GetFilterId(), row.filterId) << row.name;
        EXPECT_EQ(filter->GetNameStringId(), row.nameId) << row.name;
        EXPECT_EQ(filter->m_vSupportedFormats, row.formats) << row.name;
        EXPECT_EQ(filter->m_nAlphaMode, row.alphaMode) << row.name;
        EXPECT_EQ(filter->m_nMaxThreads, row.maxThreads) << row.name;
        EXPECT_EQ(filter->CanSplitIntoStrips(record.get()) != 0, row.split) << row.name;
        EXPECT_EQ(filter->WritesIntoSharedOutput() != 0, row.shared) << row.name;
        EXPECT_EQ(filter->GetStripOverlap(100, record.get()), row.overlap) << row.name;
        EXPECT_EQ(filter->SupportsAlpha(record.get()) != 0, row.alpha) << row.name;
    }
}

// Every filter of the table on the first layout it accepts, with each allocation of its run on
// the calling thread refused in turn: the run answers the empty result or the whole result, never
// a part of one and never an exception; the source stays as it was; the run refused nothing gives
// what a run outside the sweep gives.
TEST(FilterDispatcher, EveryFilterAnswersEachRefusedAllocation)
{
    for (const ClassRow& row : ClassTable()) {
        SCOPED_TRACE(row.name);
        // The first layout on which the row's record gives a result.
        CDIBPtr source, pristine, expected;
        for (const int32_t format : row.formats) {
            const int bits = format == kPixelFormatGray8 ? 8
                             : format == kPixelFormatGray16 ? 16
                             : format == kPixelFormatBGR24 ? 24
                             : format == kPixelFormatBGRA32 ? 32
                                                            : 64;
            source = Random(23, 19, bits, 5, bits == 16);
            pristine = Random(23, 19, bits, 5, bits == 16);
            std::unique_ptr<CImageFilter> filter = CreateDispatcherFilter(row.dispatcherCase);
            std::unique_ptr<CFilterParams> record = row.record();
            ASSERT_TRUE(filter);
            expected = filter->RunBasic(source, record.get());
            if (!expected.IsNull())
                break;
        }
        // Records whose defaults give no result (a resample to no size, a correction of no
        // rectangle) have nothing to sweep.
        if (expected.IsNull())
            continue;
        struct Run {
            std::unique_ptr<CImageFilter> filter;
            std::unique_ptr<CFilterParams> record;
            CDIBPtr result;
            bool threw = false;
        };
        const long refused = SweepAllocationFailures(
            [&] {
                Run run;
                run.filter = CreateDispatcherFilter(row.dispatcherCase);
                run.record = row.record();
                return run;
            },
            [&](Run& run) {
                try {
                    run.result = run.filter->RunBasic(source, run.record.get());
                } catch (...) {
                    run.threw = true;
                }
            },
            [&](Run& run, bool refusedOne, long allowed) {
                EXPECT_FALSE(run.threw) << "allocation " << allowed;
                if (run.result.IsNull())
                    EXPECT_TRUE(refusedOne) << "a run refused nothing failed";
                else
                    EXPECT_TRUE(SameSamples(run.result, expected)) << "allocation " << allowed;
                EXPECT_TRUE(SameSamples(source, pristine)) << "allocation " << allowed;
                // Freed here, outside the failing scope.
                run.result.Reset();
                run.filter.reset();
                run.record.reset();
            });
        // A run that makes its result asks for memory at least once; one that hands back its source
        // (a record that changes nothing) may ask for none.
        if (expected.Get() != source.Get())
            EXPECT_GE(refused, 1);
    }
}

TEST(FilterDispatcher, NumbersWithoutACaseBuildNothing)
{
    for (int32_t number : {-1, 0, 3, 5, 8, 15, 16, 25, 27, 28, 38, 41, 42, 44, 55, 75, 77, 1000})
        EXPECT_FALSE(CreateDispatcherFilter(number)) << number;
    // A worker strip of such a number ends without a result.
    StripJob job;
    job.source = Random(4, 4, 24, 1);
    job.params = std::make_unique<CSolarizeParams>();
    job.filterNumber = 3;
    EXPECT_EQ(RunFilterJob(&job), 0u);
    EXPECT_TRUE(job.result.IsNull());
}

namespace {

int32_t CountCalls(void* context, int32_t, int32_t)
{
    ++*static_cast<int*>(context);
    return 1;
}

struct SplitRow {
    const char* name;
    int32_t number;
    int32_t bits;
    RecordMaker record;
};

std::vector<SplitRow> SplitTable()
{
    return {
        {"HSL", 1, 24, Record<CHSLParams>([](auto& r) { r.m_nHue = 21, r.m_nSaturation = 13, r.m_nLightness = -8; })},
        {"HSL 64-bit", 1, 64, Record<CHSLParams>([](auto& r) { r.m_nHue = -40, r.m_nSaturation = 5; })},
        {"Solarize", 11, 24, Record<CSolarizeParams>([](auto& r) { r.m_nThreshold = 90; })},
        {"Colorize", 18, 24, Record<CColorizeParams>([](auto& r) { r.m_nHue = 30, r.m_nSaturation = 60; })},
        {"Saturation", 29, 24, Record<CSaturationParams>([](auto& r) { r.m_nSaturation = 45; })},
        {"Posterize", 33, 24, Record<CPosterizeParams>([](auto& r) { r.m_nLevels = 5; })},
        {"RGB", 39, 24, Record<CRGBParams>([](auto& r) { r.m_nRed = 20, r.m_nGreen = -10, r.m_nBlue = 5; })},
        {"OilPaint", 17, 24, Record<COilPaintParams>([](auto& r) { r.m_nRadius = 3, r.m_nLevels = 16; })},
        {"AntialiasAroundCircle", 32, 24,
         Record<CAntialiasAroundCircleParams>([](auto& r) { r.m_clrBackground = RGB(9, 99, 199); })},
        {"Swirl", 19, 24, Record<CSwirlParams>([](auto& r) {
             r.m_nCenterX = 400, r.m_nCenterY = 600, r.m_nRadius = 700, r.m_nAngle = -120, r.m_nExponent = 2;
             r.m_bMapX = r.m_bMapY = 1, r.m_clrBackground = RGB(1, 2, 3);
         })},
        {"Bulge", 20, 24, Record<CBulgeParams>([](auto& r) {
             r.m_nCenterX = 500, r.m_nCenterY = 300, r.m_nRadius = 400, r.m_nStrength = -70;
             r.m_bMapX = r.m_bMapY = 1, r.m_nInterpolation = 2;
         })},
        {"Shear", 24, 24,
         Record<CShearParams>([](auto& r) { r.m_nAmount = 37, r.m_nPivot = -100, r.m_nInterpolation = 1; })},
        {"ChannelMap hue", 76, 32, Record<CChannelMapParams>([](auto& r) { r.m_nChannel = 4; })},
        {"ChannelMap b*", 76, 24, Record<CChannelMapParams>([](auto& r) { r.m_nChannel = 13; })},
    };
}

}  // namespace

TEST(FilterDispatcher, StripRunsOfSplittingFiltersEqualOneStrip)
{
    // The caller's own strip reports to the caller's callback: fewer calls than in one strip show
    // that the run was split.
    for (const SplitRow& row : SplitTable()) {
        CDIBPtr src = Random(17, 64, row.bits, 11);
        CDIBPtr results[2];
        int calls[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<CFilterParams> record = row.record();
            std::unique_ptr<CImageFilter> filter = CreateDispatcherFilter(row.number);
            ASSERT_TRUE(filter) << row.name;
            filter->m_nMaxThreads = i == 0 ? 1 : 4;
            record->m_pfnProgress = &CountCalls;
            record->m_pProgressContext = &calls[i];
            results[i] = filter->RunInStrips(src, record.get());
            ASSERT_FALSE(results[i].IsNull()) << row.name << " " << i;
        }
        EXPECT_LT(calls[1], calls[0]) << row.name << ": the run did not split";
        EXPECT_TRUE(SameSamples(results[0], results[1])) << row.name;
    }
}
