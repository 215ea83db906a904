// Benchmark of the Denoise effect on the shared 24-megapixel image: its SWA and NLM graphs through
// the effect runner on the 8-bit image (format 296; luma and colour sigma 0.5, the image's own
// size; peers cv2.bilateralFilter with a 9-pixel window and cv2.fastNlMeansDenoising with a 3 x 3
// patch and a 5 x 5 search), and the DN noise reducer's Direct2D path (the DN graph tile by tile)
// beside the reducer's CPU path on the 24- and 64-bit images (luma and colour 0.5, full scale;
// peer cv2.fastNlMeansDenoisingColored on the 24-bit image). Not a test: per operation it prints
// "time <operation> ours <median ms>" for peers.sh, "peak <operation> ours <MB>" and
// "committed <operation> ours <MB>" (the process's peak working set and committed memory so far),
// and for each depth "psnr dne-gpu-vs-cpu<bits> <dB>", the Direct2D result against the CPU one.
// Operations run from the lightest to the heaviest; name one as a fourth argument to run it alone.
//
//   denoiseeffect_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "imaging/develop/denoise/DenoiseDN.h"
#include "imaging/effects/denoise/D2DEffectDenoise.h"
#include "imaging/effects/framework/D2DEffectGraph.h"
#include "tools/benchmarks/BenchmarkImages.h"
#include "tools/benchmarks/RunnerEffects.h"

using Microsoft::WRL::ComPtr;
using namespace BenchmarkImages;

namespace {

void ReportMemory(const std::string& operation)
{
    const PeakMemory peak = ReadPeakMemory();
    std::printf("peak %s ours %.0f\n", operation.c_str(), peak.workingSetMB);
    std::printf("committed %s ours %.0f\n", operation.c_str(), peak.committedMB);
    std::fflush(stdout);
}

// The peak signal-to-noise ratio of b against a over the colour samples, in dB.
double Psnr(const CDIBPtr& a, const CDIBPtr& b)
{
    if (a.IsNull() || b.IsNull() || a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight() ||
        a->GetBitCount() != b->GetBitCount())
        return -1.0;
    auto la = a->Lock(a);
    auto lb = b->Lock(b);
    if (!la || !lb)
        return -1.0;
    const bool wide = a->GetBitCount() == 64;
    const int channels = a->GetBitCount() == 24 ? 3 : 4;
    const double top = wide ? 65535.0 : 255.0;
    double sum = 0.0;
    size_t n = 0;
    for (int32_t y = 0; y < a->GetHeight(); ++y) {
        const uint8_t* ra = la->GetFunctor_GetRowPointer()(y);
        const uint8_t* rb = lb->GetFunctor_GetRowPointer()(y);
        for (int32_t x = 0; x < a->GetWidth(); ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = static_cast<size_t>(x) * channels + c;
                const double d = wide ? double(reinterpret_cast<const uint16_t*>(ra)[i]) -
                                            reinterpret_cast<const uint16_t*>(rb)[i]
                                      : double(ra[i]) - rb[i];
                sum += d * d;
                ++n;
            }
    }
    if (sum == 0.0)
        return INFINITY;
    return 10.0 * std::log10(top * top / (sum / n));
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "denoiseeffect_bench.exe", args))
        return 2;
    // No goal: the graphs and both DN paths are reported beside their OpenCV peers.
    Headline(args, "dne-gpu24");
    InitDIBFactory();
    int failures = 0;
    {
        const D2D1_VECTOR_2F size{static_cast<float>(args.width), static_cast<float>(args.height)};
        // The pixel-shader graphs through the runner.
        for (const UINT32 method : {CD2DEffectDenoise::kMethodSWA, CD2DEffectDenoise::kMethodNLM}) {
            const std::string name = method == CD2DEffectDenoise::kMethodSWA ? "dne-swa8" : "dne-nlm8";
            if (!Wanted(args, name))
                continue;
            const CDIBPtr image = Load(args.folder + "/bgra8.raw", args.width, args.height, 32);
            if (image.IsNull()) {
                std::fprintf(stderr, "denoiseeffect_bench: cannot read the images of %s\n", args.folder.c_str());
                return 1;
            }
            CD2DEffectRunner runner(false);
            ComPtr<ID2D1Effect> effect = MakeRunnerEffect(runner, &CD2DEffectDenoise::Register, CLSID_D2DEffectDenoise);
            if (!effect) {
                std::fprintf(stderr, "denoiseeffect_bench: the Denoise effect cannot be made on the runner's context\n");
                return 1;
            }
            SetEffectValue(effect.Get(), CD2DEffectDenoise::kLumaSigma, 0.5f);
            SetEffectValue(effect.Get(), CD2DEffectDenoise::kColorSigma, 0.5f);
            SetEffectValue(effect.Get(), CD2DEffectDenoise::kImageSize, size);
            SetEffectValue(effect.Get(), CD2DEffectDenoise::kMethod, method);
            const double ms = Median(args.runs, [&] { return RenderThroughRunner(runner, image, effect); });
            runner.SetEffect(nullptr);
            if (ms < 0.0)
                ++failures;
            Report(name.c_str(), ms);
            ReportMemory(name);
        }

        // The DN reducer: Direct2D path and CPU path on the same image.
        for (const bool wide : {false, true}) {
            const std::string depth = wide ? "64" : "24";
            const std::string gpuName = "dne-gpu" + depth, cpuName = "dne-cpu" + depth;
            if (!Wanted(args, gpuName) && !Wanted(args, cpuName))
                continue;
            const CDIBPtr image = wide ? Load(args.folder + "/rgba16.raw", args.width, args.height, 64)
                                       : Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
            if (image.IsNull()) {
                std::fprintf(stderr, "denoiseeffect_bench: cannot read the images of %s\n", args.folder.c_str());
                return 1;
            }
            CDenoiseDNParams params;
            params.m_fLumaSigma = 0.5f;
            params.m_fColorSigma = 0.5f;
            CDIBPtr gpu, cpu;
            const struct {
                const std::string& name;
                CDIBPtr& result;
                CDIBPtr (*run)(const CDIBPtr&, const CDenoiseDNParams&);
            } paths[] = {{cpuName, cpu, &CDenoiseDN::RunCPUVersion}, {gpuName, gpu, &CDenoiseDN::RunGPUTiles}};
            for (const auto& path : paths) {
                if (!Wanted(args, path.name))
                    continue;
                const double ms = Median(args.runs, [&] {
                    path.result = path.run(image, params);
                    return !path.result.IsNull();
                });
                if (ms < 0.0)
                    ++failures;
                Report(path.name.c_str(), ms);
                ReportMemory(path.name);
            }
            if (!gpu.IsNull() && !cpu.IsNull()) {
                std::printf("psnr dne-gpu-vs-cpu%s %.2f\n", depth.c_str(), Psnr(cpu, gpu));
                std::fflush(stdout);
            }
        }
    }
    FreeDIBFactory();
    return failures == 0 ? 0 : 1;
}
