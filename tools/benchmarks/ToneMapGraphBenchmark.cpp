// Benchmark of the tone-map graph effects through the effect runner on the shared 24-megapixel
// image, 8-bit (format 296) and 16-bit (format 48): the local tone map (radius 64, 4 levels, in
// luminance and in RGB), skin tune (smoothing and glow 0.5, radius 0.01 of the image) and dehaze
// (amount 0.5) at quality 0, 1 and 2, all with the image's own size, beside the runner's
// pass-through (a Crop without a rectangle: upload, one copying node, read-back). Each run starts
// from the bitmap in memory and ends with the read-back bitmap. Not a test: per operation it prints
// "time <operation> ours <median ms>" for peers.sh (OpenCV's edge-preserving, detail-enhancing,
// guided and bilateral filters and a dark-channel dehaze stand beside them), then
// "peak <operation> ours <MB>" and "committed <operation> ours <MB>", the process's peak working
// set and peak committed memory so far. Operations run from the lightest to the heaviest, so each
// line bounds its own operation; name one operation as a fourth argument to measure it alone.
// For the skin tune, "memory skintune<depth> <MB> budget 512" is what its peak working set lies
// above the pass-through's at its depth (the program with the image and the runner's input and
// output bitmaps), against the goal of input and output bitmaps plus 0.5 GB. It is measured only
// where the pass-through's peak is its own (it raised the process's peak): in a run of every
// operation for the 8-bit skin tune, and for either depth run alone (the pass-through then runs
// once, untimed, before it).
//
//   tonemap_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imaging/effects/neighbourhood/D2DEffectDehaze.h"
#include "imaging/effects/framework/D2DEffectGraph.h"
#include "imaging/effects/neighbourhood/D2DEffectLocalToneMap.h"
#include "imaging/effects/neighbourhood/D2DEffectSkinTune.h"
#include "platform/d2d/D2DCompat.h"
#include "tools/benchmarks/BenchmarkImages.h"
#include "tools/benchmarks/RunnerEffects.h"

using Microsoft::WRL::ComPtr;

using namespace BenchmarkImages;

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "tonemap_bench.exe", args))
        return 2;
    // No goal: the graphs are reported beside the runner's pass-through and their OpenCV peers.
    Headline(args, "ltm-luminance8");
    InitDIBFactory();
    int failures = 0;
    {
        const D2D1_VECTOR_2F size{static_cast<float>(args.width), static_cast<float>(args.height)};
        for (const bool wide : {false, true}) {
            const std::string depth = wide ? "16" : "8";
            struct Operation {
                std::string name;
                HRESULT (*registerEffect)(ID2D1Factory1*);
                CLSID clsid;
                std::function<void(ID2D1Effect*)> setUp;
            };
            const auto toneMap = [](BOOL luminance) {
                return [luminance](ID2D1Effect* e) {
                    SetEffectValue(e, CD2DEffectLocalToneMap::kRadius, 64.0f);
                    SetEffectValue(e, CD2DEffectLocalToneMap::kLuminanceMode, luminance);
                    SetEffectValue(e, CD2DEffectLocalToneMap::kMultiscaleLevels, UINT32(4));
                };
            };
            const auto dehaze = [size](UINT32 quality) {
                return [size, quality](ID2D1Effect* e) {
                    SetEffectValue(e, CD2DEffectDehaze::kAmount, 0.5f);
                    SetEffectValue(e, CD2DEffectDehaze::kImageSize, size);
                    SetEffectValue(e, CD2DEffectDehaze::kQualityLevel, quality);
                };
            };
            const std::vector<Operation> operations = {
                {"tonemap-passthrough" + depth, nullptr, CLSID_D2D1Crop, [](ID2D1Effect*) {}},
                {"skintune" + depth, &CD2DEffectSkinTune::Register, CLSID_D2DEffectSkinTune,
                 [size](ID2D1Effect* e) {
                     SetEffectValue(e, CD2DEffectSkinTune::kSmoothing, 0.5f);
                     SetEffectValue(e, CD2DEffectSkinTune::kGlow, 0.5f);
                     SetEffectValue(e, CD2DEffectSkinTune::kRadius, 0.01f);
                     SetEffectValue(e, CD2DEffectSkinTune::kImageSize, size);
                 }},
                {"ltm-luminance" + depth, &CD2DEffectLocalToneMap::Register, CLSID_D2DEffectLocalToneMap, toneMap(TRUE)},
                {"ltm-rgb" + depth, &CD2DEffectLocalToneMap::Register, CLSID_D2DEffectLocalToneMap, toneMap(FALSE)},
                {"dehaze-q0-" + depth, &CD2DEffectDehaze::Register, CLSID_D2DEffectDehaze, dehaze(0)},
                {"dehaze-q1-" + depth, &CD2DEffectDehaze::Register, CLSID_D2DEffectDehaze, dehaze(1)},
                {"dehaze-q2-" + depth, &CD2DEffectDehaze::Register, CLSID_D2DEffectDehaze, dehaze(2)},
            };
            bool wanted = args.only.empty();
            for (const Operation& op : operations)
                wanted = wanted || op.name == args.only;
            if (!wanted)
                continue;
            // The image is read only for the depth that runs, so a single operation's peak holds
            // one image.
            const CDIBPtr image = wide ? Load(args.folder + "/rgba16.raw", args.width, args.height, 64)
                                       : Load(args.folder + "/bgra8.raw", args.width, args.height, 32);
            if (image.IsNull()) {
                std::fprintf(stderr, "tonemap_bench: cannot read the images of %s\n", args.folder.c_str());
                return 1;
            }
            CD2DEffectRunner runner(wide);
            // The pass-through's peak at this depth, where it was its own (it raised the process's
            // peak); -1 where an earlier operation's peak hid it, or before it ran.
            double copyPeak = -1.0;
            bool copied = false;
            const std::string skinTune = "skintune" + depth;
            if (args.only == skinTune) {
                // Alone, the skin tune follows one untimed pass-through.
                const double before = ReadPeakMemory().workingSetMB;
                ComPtr<ID2D1Effect> copy = MakeRunnerEffect(runner, nullptr, CLSID_D2D1Crop);
                const bool drawn = copy && RenderThroughRunner(runner, image, copy);
                runner.SetEffect(nullptr);
                const double after = ReadPeakMemory().workingSetMB;
                copied = true;
                copyPeak = drawn && after > before ? after : -1.0;
            }
            for (const Operation& op : operations) {
                if (!Wanted(args, op.name))
                    continue;
                const double before = ReadPeakMemory().workingSetMB;
                ComPtr<ID2D1Effect> effect = MakeRunnerEffect(runner, op.registerEffect, op.clsid);
                if (!effect) {
                    std::fprintf(stderr, "tonemap_bench: %s cannot be made on the runner's context\n", op.name.c_str());
                    Report(op.name.c_str(), -1.0);
                    ++failures;
                    continue;
                }
                op.setUp(effect.Get());
                const double ms = Median(args.runs, [&] { return RenderThroughRunner(runner, image, effect); });
                runner.SetEffect(nullptr);
                if (ms < 0.0) {
                    std::fprintf(stderr, "tonemap_bench: %s failed\n", op.name.c_str());
                    Report(op.name.c_str(), -1.0);
                    ++failures;
                    continue;
                }
                Report(op.name.c_str(), ms);
                const PeakMemory peak = ReadPeakMemory();
                std::printf("peak %s ours %.0f\n", op.name.c_str(), peak.workingSetMB);
                std::printf("committed %s ours %.0f\n", op.name.c_str(), peak.committedMB);
                if (op.registerEffect == nullptr) {
                    copied = true;
                    copyPeak = peak.workingSetMB > before ? peak.workingSetMB : -1.0;
                }
                if (op.name == skinTune) {
                    if (copyPeak >= 0.0)
                        std::printf("memory %s %.0f budget 512 (peak %.0f MB, the pass-through's %.0f MB)\n",
                                    op.name.c_str(), peak.workingSetMB - copyPeak, peak.workingSetMB, copyPeak);
                    else if (copied)
                        std::printf("memory %s unmeasured: an earlier operation's peak hides the pass-through's "
                                    "(run it alone)\n", op.name.c_str());
                }
                std::fflush(stdout);
            }
        }
    }
    FreeDIBFactory();
    return failures == 0 ? 0 : 1;
}
