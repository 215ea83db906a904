// Benchmark of the RGB tone and colour stage and the local-levels stage on the shared 24-megapixel
// images that tools/benchmarks/peers.sh writes, 24-bit and 64-bit. Settings: +0.5 EV, fill light
// 0.3, contrast 20, white balance 5500 K with tint 10, a three-point tone curve, no colour
// processor. Not a test: it prints "time <operation> ours <median ms>" per operation for peers.sh:
//
//   rgb-tone-24, rgb-tone-64              the stage on the whole image, statistics skipped; beside a
//                                         libvips chain of the same per-channel work (maplut for the
//                                         exposure, fill and curve tables, linear for the gains) and
//                                         OpenCV (cv2.LUT and cv2.multiply on 8 bits, numpy indexing
//                                         of 16-bit tables)
//   rgb-tone-local-24, rgb-tone-local-64  the same with one exposure adjustment over half the image
//   rgb-tone-stats-24, rgb-tone-stats-64  the same with the statistics (skip-statistics 0)
//   local-levels-stage-64                 the local-levels stage on the 64-bit image (its 8-bit
//                                         conversion and the level maps)
//   local-levels-engine-64                the local-contrast engine alone on that image's 24-bit
//                                         form, made beforehand: the stage's overhead is the
//                                         difference
//
// and "peak rgb-tone-<depth> ours <MB>" beside "budget ... ours <MB>": the peak working set one run
// adds to the program with its source, counted with source and output, against source + output +
// 1 MB of tables.
//
//   rgbtone_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/PixelFormatConverters.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "tools/benchmarks/BenchmarkImages.h"

namespace {

using namespace BenchmarkImages;

void SetUpSettings(CDevelopParams& params)
{
    params.Exposure->Active = 1;
    params.Exposure->Exposure = 0.5;
    params.Exposure->FillLight = 0.3;
    params.Exposure->Contrast = 20;
    params.WhiteBalance->Active = 1;
    params.WhiteBalance->AsShot = 0;
    params.WhiteBalance->Temperature = 5500;
    params.WhiteBalance->Tint = 10;
    params.ToneCurves->Active = 1;
    DevelopCurveChannel& rgb = params.ToneCurves->Channels[0];
    rgb.NodeCount = 3;
    rgb.NodesX[1] = 0.4;
    rgb.NodesY[1] = 0.55;
    rgb.NodesX[2] = 1.0;
    rgb.NodesY[2] = 1.0;
}

// An exposure adjustment of +0.7 EV over the left half of an image of that size.
void AddHalfImageExposure(CDevelopParams& params, int32_t width, int32_t height)
{
    CDIBPtr mask;
    GetDIBFactory()->GetDIB(mask, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8);
    if (mask.IsNull())
        return;
    auto access = mask->Lock(mask);
    auto rows = access->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < height; ++y)
        std::fill(rows(y), rows(y) + width / 2, static_cast<uint8_t>(255));
    CSelectiveAdjustment a;
    a.Mask = mask;
    a.Enabled = 1;
    a.Active = 1;
    a.Exposure = 0.7;
    params.Tuning.Active = 1;
    params.Tuning.Entries.push_back(a);
}

// One run of the stage; the parameters are then recorded as the driver records them, so that the
// next run keeps the tone-curve cache as a driver's next run does.
bool Tone(CDevelopProcessor& p, CDevelopParams& params, const CDIBPtr& image, int32_t skipStatistics)
{
    RECT region{0, 0, image->GetWidth(), image->GetHeight()};
    CDIBPtr bright, dark;
    const bool ok =
        !p.ApplyRGBToneColorStage(image, region, params, skipStatistics, bright, dark, 0, 0, 0, 0, 0, 0).IsNull();
    *p.m_pLastParams = params;
    return ok;
}

double MB(const CDIBPtr& dib)
{
    return static_cast<double>(dib->GetStride()) * dib->GetHeight() / (1024.0 * 1024.0);
}

bool RunDepth(const Arguments& args, const char* file, uint16_t bits, const char* suffix)
{
    const std::string tone = std::string("rgb-tone-") + suffix;
    const std::string local = std::string("rgb-tone-local-") + suffix;
    const std::string stats = std::string("rgb-tone-stats-") + suffix;
    if (!Wanted(args, tone) && !Wanted(args, local) && !Wanted(args, stats) && !Wanted(args, "local-levels-stage-64") &&
        !Wanted(args, "local-levels-engine-64"))
        return true;
    CDIBPtr image = Load(args.folder + "/" + file, args.width, args.height, bits);
    if (image.IsNull()) {
        std::fprintf(stderr, "rgbtone_bench: cannot read %s/%s\n", args.folder.c_str(), file);
        return false;
    }
    CDevelopProcessor p;
    CDevelopParams params(false);
    SetUpSettings(params);

    // The memory of one run: a small run first brings code, threads and the tone-curve cache in.
    if (Wanted(args, tone)) {
        CDIBPtr small;
        GetDIBFactory()->GetDIB(small, 64, 64, bits);
        if (small.IsNull() || !Tone(p, params, small, 1))
            return false;
        const double base = ReadPeakMemory().workingSetMB;
        if (!Tone(p, params, image, 1))
            return false;
        const double peak = ReadPeakMemory().workingSetMB;
        if (base >= 0.0 && peak >= 0.0) {
            std::printf("peak %s ours %.1f\n", tone.c_str(), peak - base + MB(image));
            std::printf("budget %s ours %.1f\n", tone.c_str(), 2.0 * MB(image) + 1.0);
        }
    }
    Measure(args, tone, [&] { return Tone(p, params, image, 1); });
    Measure(args, stats, [&] { return Tone(p, params, image, 0); });
    {
        CDevelopParams withLocal(false);
        SetUpSettings(withLocal);
        AddHalfImageExposure(withLocal, args.width, args.height);
        Measure(args, local, [&] { return Tone(p, withLocal, image, 1); });
    }

    if (bits == 64 && (Wanted(args, "local-levels-stage-64") || Wanted(args, "local-levels-engine-64"))) {
        CDevelopParams plain(false);
        if (Wanted(args, "local-levels-stage-64"))
            Report("local-levels-stage-64", Median(
                                                args.runs, [&] { p.m_LocalContrast.ClearCache(); return true; },
                                                [&] { return p.ApplyLocalLevelsStage(image, plain) != 0; }));
        const CDIBPtr eight = Convert64To24(image, nullptr, nullptr);
        const int32_t s = std::min(args.width, args.height);
        CLocalContrastEnhancement engine;
        if (!eight.IsNull() && Wanted(args, "local-levels-engine-64"))
            Report("local-levels-engine-64", Median(
                                                 args.runs, [&] { engine.ClearCache(); return true; },
                                                 [&] {
                                                     return engine.ApplyLocalLevels(eight, s / 2, s / 10, 1, 2, 0, nullptr,
                                                                                    nullptr, 0.0f, 1.0f) != 0;
                                                 }));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "rgbtone_bench.exe", args))
        return 2;
    InitDIBFactory();
    // Against the libvips chain, the fastest peer at both depths.
    Goal(args, "rgb-tone-24", "vips-maplut-linear", 1.5);
    Goal(args, "rgb-tone-64", "vips-maplut-linear", 1.5);
    Goal(args, "rgb-tone-local-24", "vips-maplut-linear", 2.0);
    Goal(args, "rgb-tone-local-64", "vips-maplut-linear", 2.0);
    Goal(args, "rgb-tone-stats-24", "vips-maplut-linear", 2.0);
    Goal(args, "rgb-tone-stats-64", "vips-maplut-linear", 2.0);
    Headline(args, "rgb-tone-24");
    const bool ok = RunDepth(args, "bgr8.raw", 24, "24") && RunDepth(args, "rgba16.raw", 64, "64");
    FreeDIBFactory();
    return ok ? 0 : 1;
}
