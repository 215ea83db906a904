// Benchmark of the adjustment layers' per-pixel effects through the effect runner on the shared
// 24-megapixel image of the benchmark peers, 8-bit (format 296) and 16-bit (format 48): exposure,
// threshold, levels, HSL, vibrance, unsharp mask (radius 20), black and white, white balance and,
// at 8 bits, clarity over its local tone map;
// beside them the white-balance filter on the processor. Each run starts from the bitmap in memory
// and ends with the read-back bitmap. Not a test: it prints "time <operation> ours <median ms>"
// per operation for the peer script, and after each operation "peak <operation> ours <MB>", the
// process's peak working set so far (name one operation as a fourth argument to measure it alone).
//
//   adjustment_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imaging/effects/looks/D2DEffectBlackAndWhite.h"
#include "imaging/effects/neighbourhood/D2DEffectClarity.h"
#include "imaging/effects/point/D2DEffectExposure.h"
#include "imaging/effects/point/D2DEffectHSL.h"
#include "imaging/effects/point/D2DEffectLevels.h"
#include "imaging/effects/framework/D2DEffectRunner.h"
#include "imaging/effects/point/D2DEffectThreshold.h"
#include "imaging/effects/neighbourhood/D2DEffectUnsharpMask.h"
#include "imaging/effects/point/D2DEffectVibrance.h"
#include "imaging/effects/point/D2DEffectWhiteBalance.h"
#include "imaging/effects/point/WhiteBalanceTintTemp.h"
#include "tools/benchmarks/BenchmarkImages.h"
#include "tools/benchmarks/RunnerEffects.h"

using Microsoft::WRL::ComPtr;

namespace {

using namespace BenchmarkImages;

template <class T>
void SetValue(ID2D1Effect* effect, UINT32 index, T value)
{
    effect->SetValue(index, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

struct Operation {
    std::string name;
    std::function<bool()> work;
};

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "adjustment_bench.exe", args))
        return 2;
    // Within 2x of the peer doing the same pixel work at the same depth.
    for (const char* operation : {"adjust-exposure", "adjust-levels", "adjust-threshold"}) {
        Goal(args, std::string(operation) + "8", "opencv-LUT", 2.0);
        Goal(args, std::string(operation) + "16", "numpy-take", 2.0);
    }
    for (const char* operation : {"adjust-hsl", "adjust-vibrance"}) {
        Goal(args, std::string(operation) + "8", "opencv-HLS", 2.0);
        Goal(args, std::string(operation) + "16", "opencv-HLS-float", 2.0);
    }
    for (const char* depth : {"8", "16"}) {
        Goal(args, std::string("adjust-unsharp") + depth, "opencv-GaussianBlur-addWeighted", 2.0);
        Goal(args, std::string("adjust-blackwhite") + depth, "opencv-transform", 2.0);
        Goal(args, std::string("adjust-whitebalance") + depth, "opencv-transform", 2.0);
        Goal(args, std::string("adjust-wbfilter") + depth, "opencv-multiply", 2.0);
    }
    Goal(args, "adjust-clarity8", "opencv-detailEnhance", 2.0);
    Headline(args, "adjust-exposure8");
    InitDIBFactory();
    int failures = 0;
    {
        CDIBPtr image8 = Load(args.folder + "/bgra8.raw", args.width, args.height, 32);
        CDIBPtr image16 = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (image8.IsNull() || image16.IsNull()) {
            std::fprintf(stderr, "adjustment_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        for (const bool wide : {false, true}) {
            CDIBPtr image = wide ? image16 : image8;
            const std::string depth = wide ? "16" : "8";
            CD2DEffectRunner runner(wide);
            ComPtr<ID2D1Effect> exposure = MakeRunnerEffect(runner, &CD2DEffectExposure::Register, CLSID_D2DEffectExposure);
            ComPtr<ID2D1Effect> levels = MakeRunnerEffect(runner, &CD2DEffectLevels::Register, CLSID_D2DEffectLevels);
            ComPtr<ID2D1Effect> hsl = MakeRunnerEffect(runner, &CD2DEffectHSL::Register, CLSID_D2DEffectHSL);
            ComPtr<ID2D1Effect> blackWhite =
                MakeRunnerEffect(runner, &CD2DEffectBlackAndWhite::Register, CLSID_D2DEffectBlackAndWhite);
            ComPtr<ID2D1Effect> whiteBalance =
                MakeRunnerEffect(runner, &CD2DEffectWhiteBalance::Register, CLSID_D2DEffectWhiteBalance);
            ComPtr<ID2D1Effect> clarity = MakeRunnerEffect(runner, &CD2DEffectClarity::Register, CLSID_D2DEffectClarity);
            ComPtr<ID2D1Effect> threshold =
                MakeRunnerEffect(runner, &CD2DEffectThreshold::Register, CLSID_D2DEffectThreshold);
            ComPtr<ID2D1Effect> vibrance = MakeRunnerEffect(runner, &CD2DEffectVibrance::Register, CLSID_D2DEffectVibrance);
            ComPtr<ID2D1Effect> unsharp =
                MakeRunnerEffect(runner, &CD2DEffectUnsharpMask::Register, CLSID_D2DEffectUnsharpMask);
            if (!exposure || !levels || !hsl || !blackWhite || !whiteBalance || !clarity || !threshold || !vibrance ||
                !unsharp) {
                std::fprintf(stderr, "adjustment_bench: no effects on the runner's context\n");
                return 1;
            }
            // The settings the peers apply as well (opencv_peer.py).
            SetValue(exposure.Get(), CD2DEffectExposure::kExposure, 0.5f);
            SetValue(exposure.Get(), CD2DEffectExposure::kContrast, 0.2f);
            const float levelValues[12] = {16 / 255.0f, 235 / 255.0f, 1.2f, 0.0f, 1.0f, 1.0f,
                                           0.0f,        1.0f,         1.0f, 0.0f, 1.0f, 1.0f};
            for (UINT32 i = 0; i < 12; ++i)
                SetValue(levels.Get(), i, levelValues[i]);
            SetValue(hsl.Get(), CD2DEffectHSL::kHue, 0.3f);
            SetValue(hsl.Get(), CD2DEffectHSL::kSaturation, 0.2f);
            SetValue(hsl.Get(), CD2DEffectHSL::kLightness, 0.1f);
            SetValue(blackWhite.Get(), CD2DEffectBlackAndWhite::kBrightness, 0.1f);
            SetValue(whiteBalance.Get(), CD2DEffectWhiteBalance::kTemperatureOffset, 0.4f);
            SetValue(whiteBalance.Get(), CD2DEffectWhiteBalance::kTintOffset, -0.2f);
            SetValue(threshold.Get(), CD2DEffectThreshold::kThreshold, 0.5f);
            SetValue(vibrance.Get(), CD2DEffectVibrance::kVibrance, 0.4f);
            // Radius 20: the blur's deviation is 10.
            SetValue(unsharp.Get(), CD2DEffectUnsharpMask::kStrength, 0.5f);
            SetValue(unsharp.Get(), CD2DEffectUnsharpMask::kRadius, 20.0f);
            // The clarity layer's defaults: 30 % clarity, radius setting 100, the tone-map copy.
            SetValue(clarity.Get(), CD2DEffectClarity::kClarity, 0.3f);
            SetValue(clarity.Get(), CD2DEffectClarity::kRadius, 100 * 0.0001f + 0.0005f);
            SetValue(clarity.Get(), CD2DEffectClarity::kImageSize,
                     D2D1_VECTOR_2F{static_cast<float>(args.width), static_cast<float>(args.height)});

            auto render = [&](const ComPtr<ID2D1Effect>& effect) { return RenderThroughRunner(runner, image, effect); };
            CWhiteBalanceTintTemp filter;
            CWhiteBalanceTintTempParams balance;
            balance.m_fTemperatureOffset = 0.4f;
            balance.m_fTintOffset = -0.2f;
            balance.m_fStrength = 1.0f;
            std::vector<Operation> operations = {
                {"adjust-exposure" + depth, [&] { return render(exposure); }},
                {"adjust-threshold" + depth, [&] { return render(threshold); }},
                {"adjust-levels" + depth, [&] { return render(levels); }},
                {"adjust-hsl" + depth, [&] { return render(hsl); }},
                {"adjust-vibrance" + depth, [&] { return render(vibrance); }},
                {"adjust-unsharp" + depth, [&] { return render(unsharp); }},
                {"adjust-blackwhite" + depth, [&] { return render(blackWhite); }},
                {"adjust-whitebalance" + depth, [&] { return render(whiteBalance); }},
                {"adjust-wbfilter" + depth, [&] { return !filter.RunBasic(image, &balance).IsNull(); }},
            };
            if (!wide)
                operations.push_back({"adjust-clarity8", [&] { return render(clarity); }});
            for (const Operation& op : operations) {
                if (!Wanted(args, op.name))
                    continue;
                const double ms = Median(args.runs, op.work);
                if (ms < 0.0) {
                    std::fprintf(stderr, "adjustment_bench: %s failed\n", op.name.c_str());
                    Report(op.name.c_str(), -1.0);
                    ++failures;
                    continue;
                }
                std::printf("time %s ours %.1f\n", op.name.c_str(), ms);
                std::printf("peak %s ours %.0f\n", op.name.c_str(), ReadPeakMemory().workingSetMB);
                std::fflush(stdout);
            }
        }
    }
    FreeDIBFactory();
    return failures == 0 ? 0 : 1;
}
