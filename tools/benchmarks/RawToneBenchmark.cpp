// Benchmark of the RAW tone and colour stage on the shared 24-megapixel 16-bit image that
// tools/benchmarks/peers.sh writes, taken as demosaiced camera values (R, G, B and the second green
// = G) of a camera whose colour matrix and D65 neutral the LibRaw peer writes into a LinearRaw DNG of
// the same pixels. Settings: custom white balance 5500 K, tint 10; +0.5 EV; highlight recovery 0.5;
// a three-point tone curve; ProPhoto working space, sRGB output. Not a test: it prints
// "time <operation> ours <median ms>" per operation for peers.sh:
//
//   raw-tone-linear    the linear steps (raw scaling to the working encode)
//   raw-tone-tone      the tone steps on those values (to the sRGB encode)
//   raw-tone-both      both in one call; beside LibRaw's dcraw_process without interpolation into
//                      16-bit sRGB with its output image, and dcraw_emu -4 -o 1 -disinterp
//   raw-level-hist     the two level histograms of the RAW image through the colour set-up, against
//                      level maps made from the image; beside four 2-D cv2.calcHist of the same pairs
//   raw-demosaic-tone  the demosaic hand-off of the image's RGGB mosaic and both tone groups; beside
//                      dcraw_emu -q 0 -4 -o 1 on that mosaic's DNG (reported, no goal)
//
// and "memory raw-tone-both <MB> budget <MB>": what the process's peak committed memory grew by
// beyond the program with its source when that operation ran first, against output + the scratch
// rows + 16 MB.
//
//   rawtone_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "tools/benchmarks/BenchmarkCamera.h"
#include "tools/benchmarks/BenchmarkImages.h"

namespace {

using namespace BenchmarkImages;

constexpr uint32_t kRGGB = 0x94949494u;

void SetUpCamera(CDevelopProcessor& p, int32_t pattern)
{
    p.SetInput(BenchmarkCamera::CameraInput(pattern));
}

void SetUpSettings(CDevelopParams& params)
{
    params.WhiteBalance->Active = 1;
    params.WhiteBalance->AsShot = 0;
    params.WhiteBalance->Temperature = 5500;
    params.WhiteBalance->Tint = 10;
    params.WhiteBalance->Strength = 100;
    params.Exposure->Active = 1;
    params.Exposure->Exposure = 0.5;
    params.Exposure->HighlightRecovery = 0.5;
    params.ToneCurves->Active = 1;
    DevelopCurveChannel& rgb = params.ToneCurves->Channels[CDevelopToneCurveParams::kRGB];
    rgb.NodeCount = 3;
    rgb.NodesX[0] = 0.0;
    rgb.NodesY[0] = 0.0;
    rgb.NodesX[1] = 0.5;
    rgb.NodesY[1] = 0.6;
    rgb.NodesX[2] = 1.0;
    rgb.NodesY[2] = 1.0;
}

CDIBPtr Tone(CDevelopProcessor& p, CDevelopParams& params, const CDIBPtr& source, int32_t linearInput,
             int32_t linearSteps, int32_t toneSteps)
{
    RECT region{0, 0, source->GetWidth(), source->GetHeight()};
    return p.ApplyRAWToneColorStage(source, region, params, linearInput, 1, linearSteps, toneSteps, 0, 0, 0, CDIBPtr(),
                                    CDIBPtr(), CDIBPtr(), CDIBPtr(), 0, 0, 0);
}

// An 8-bit map whose byte is the high byte of the source's sample plane, inverted when asked.
CDIBPtr LevelMap(const CDIBPtr& source, int plane, bool invert)
{
    CDIBPtr map;
    GetDIBFactory()->GetGray8DIB(map, static_cast<uint32_t>(source->GetWidth()), static_cast<uint32_t>(source->GetHeight()));
    if (map.IsNull())
        return map;
    auto from = source->Lock(source);
    auto to = map->Lock(map);
    const auto in = from->GetFunctor_GetRowPointer();
    const auto out = to->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < source->GetHeight(); ++y) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(in(y));
        uint8_t* d = out(y);
        for (int32_t x = 0; x < source->GetWidth(); ++x) {
            const uint8_t v = static_cast<uint8_t>(s[4 * x + plane] >> 8);
            d[x] = invert ? static_cast<uint8_t>(255 - v) : v;
        }
    }
    return map;
}

// The image's samples of each pixel's own colour under RGGB (red at even rows and columns of the
// picture); the other channels cleared.
CDIBPtr Mosaic(const CDIBPtr& source)
{
    CDIBPtr mosaic;
    GetDIBFactory()->CopyDIB(mosaic, source);
    if (mosaic.IsNull())
        return mosaic;
    auto access = mosaic->Lock(mosaic);
    const auto rows = access->GetFunctor_GetRowPointer();
    const int32_t H = mosaic->GetHeight();
    for (int32_t y = 0; y < H; ++y) {
        const int32_t r = H - 1 - y;
        uint16_t* row = reinterpret_cast<uint16_t*>(rows(y));
        for (int32_t x = 0; x < mosaic->GetWidth(); ++x) {
            const int c = (r & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            for (int k = 0; k < 4; ++k)
                if (k != c)
                    row[4 * x + k] = 0;
        }
    }
    return mosaic;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "rawtone_bench.exe", args))
        return 2;
    Goal(args, "raw-tone-both", "libraw-raw-tone", 1.5);
    Goal(args, "raw-level-hist", "opencv-calcHist", 2.0);
    Headline(args, "raw-tone-both");
    InitDIBFactory();
    {
        CDIBPtr source = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (source.IsNull()) {
            std::fprintf(stderr, "rawtone_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        // The second green of the camera values is the green.
        {
            auto access = source->Lock(source);
            const auto rows = access->GetFunctor_GetRowPointer();
            for (int32_t y = 0; y < args.height; ++y) {
                uint16_t* row = reinterpret_cast<uint16_t*>(rows(y));
                for (int32_t x = 0; x < args.width; ++x)
                    row[4 * x + 3] = row[4 * x + 1];
            }
        }
        const double loaded = ReadPeakMemory().committedMB;  // the program and its source
        CDevelopProcessor processor;
        SetUpCamera(processor, 0);
        CDevelopParams params(true);
        SetUpSettings(params);

        // Both groups first, so that the peak memory is that of one call.
        if (Wanted(args, "raw-tone-both")) {
            CDIBPtr out = Tone(processor, params, source, 0, 1, 1);  // the tables, untimed
            out.Reset();
            Report("raw-tone-both", Median(args.runs, [&] { return !Tone(processor, params, source, 0, 1, 1).IsNull(); }));
            // Beyond the program with its source: the output, the scratch rows and 16 MB.
            const double budget = args.width * static_cast<double>(args.height) * 8.0 / (1024.0 * 1024.0) +
                                  omp_get_max_threads() * args.width * 6.0 / (1024.0 * 1024.0) + 16.0;
            std::printf("memory raw-tone-both %.1f budget %.1f (peak %.1f MB, the program with its source %.1f MB)\n",
                        ReadPeakMemory().committedMB - loaded, budget, ReadPeakMemory().committedMB, loaded);
            std::fflush(stdout);
        }
        CDIBPtr linear = Tone(processor, params, source, 0, 1, 0);
        if (linear.IsNull()) {
            std::fprintf(stderr, "rawtone_bench: the linear steps failed\n");
            return 1;
        }
        Measure(args, "raw-tone-linear", [&] { return !Tone(processor, params, source, 0, 1, 0).IsNull(); });
        Measure(args, "raw-tone-tone", [&] { return !Tone(processor, params, linear, 1, 0, 1).IsNull(); });
        linear.Reset();

        if (Wanted(args, "raw-level-hist")) {
            processor.m_LocalContrast.m_pWhiteMap = LevelMap(source, 1, false);
            processor.m_LocalContrast.m_pBlackMap = LevelMap(source, 0, true);
            Report("raw-level-hist", Median(args.runs, [&] {
                       processor.m_bTablesValid = 0;
                       return processor.ComputeLevelHistogramsRAW(source, params, 1) != 0;
                   }));
            processor.m_LocalContrast.ClearCache();
        }

        if (Wanted(args, "raw-demosaic-tone")) {
            CDIBPtr mosaic = Mosaic(source);
            CDevelopProcessor bayer;
            SetUpCamera(bayer, static_cast<int32_t>(kRGGB));
            CDIBPtr work;
            const RECT whole{0, 0, args.width, args.height};
            Report("raw-demosaic-tone", Median(args.runs,
                                               [&] {
                                                   work.Reset();
                                                   GetDIBFactory()->CopyDIB(work, mosaic);
                                                   return !work.IsNull();
                                               },
                                               [&] {
                                                   CDIBPtr demosaiced = bayer.ApplyDemosaicStage(work, whole, params, 1);
                                                   return !demosaiced.IsNull() &&
                                                          !Tone(bayer, params, demosaiced, 0, 1, 1).IsNull();
                                               }));
        }
    }
    FreeDIBFactory();
    return 0;
}
