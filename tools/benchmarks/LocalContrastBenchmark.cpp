// Benchmark of local contrast on the shared 24-megapixel image that tools/benchmarks/peers.sh
// writes, at 24 and 64 bits per pixel. Not a test: it prints one line per operation,
// "time <operation> ours <median ms>", for peers.sh to set beside the native peers.
//
// - levels24, levels64: ApplyLocalLevels as the develop processor calls it (white radius 2000,
//   black radius 400, two planes, kernel 2, no normalisation; the maps made afresh each run),
//   beside one cv2.boxFilter per radius of both lists on the minimum and maximum planes, with
//   cv2.createCLAHE and vips hist_local on the Y plane as further references.
// - contrast24, contrast64: the pixel pass over the maps made once (two gain lookups per pixel,
//   darkening, 50 % colour mix), beside a cv2.LUT and cv2.multiply chain with two lookups and
//   gains per pixel.
//
//   localcontrast_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <algorithm>
#include <functional>
#include <vector>

#include "imaging/develop/local/LocalContrastEnhancement.h"
#include "tools/benchmarks/BenchmarkImages.h"

namespace {

using namespace BenchmarkImages;

std::vector<double> Ramp(double from, double to)
{
    std::vector<double> curve(256);
    for (int i = 0; i < 256; ++i)
        curve[i] = from + (to - from) * i / 255.0;
    return curve;
}

void MeasureLocalContrast(const char* levelsName, const char* contrastName, const CDIBPtr& image,
                          const Arguments& args)
{
    if (!Wanted(args, levelsName) && !Wanted(args, contrastName))
        return;
    constexpr int32_t kWhiteRadius = 2000;
    constexpr int32_t kBlackRadius = 400;
    CLocalContrastEnhancement filter;
    Measure(args, levelsName, [&] {
        filter.ClearCache();
        return filter.ApplyLocalLevels(image, kWhiteRadius, kBlackRadius, 1, 2, 0, nullptr, nullptr, 0.0f,
                                       1.0f) != 0;
    });
    filter.EnableCache(1);
    if (filter.ApplyLocalLevels(image, kWhiteRadius, kBlackRadius, 1, 2, 0, nullptr, nullptr, 0.0f, 1.0f) == 0) {
        Report(contrastName, -1.0);
        return;
    }
    const std::vector<double> brighten = Ramp(1.6, 1.0);
    const std::vector<double> darken = Ramp(1.0, 1.3);
    const RECT all{0, 0, image->GetWidth(), image->GetHeight()};
    Measure(args, contrastName, [&] {
        CDIBPtr output;
        GetDIBFactory()->GetDIB(output, static_cast<uint32_t>(image->GetWidth()),
                                static_cast<uint32_t>(image->GetHeight()), image->GetBitCount());
        return !output.IsNull() && filter.ApplyLocalContrast(output, image, brighten, darken, 50, 0, 0, 0, 0,
                                                             0, 0, 0, all, nullptr, nullptr, 0.0f, 1.0f) != 0;
    });
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "localcontrast_bench.exe", args))
        return 2;
    // The level maps within 2x of their box-filter floor, the pixel pass within 2x of its lookup and
    // gain chain. CLAHE and vips hist_local stand beside the maps only.
    Goal(args, "levels24", "opencv-boxFilter", 2.0);
    Goal(args, "levels64", "opencv-boxFilter", 2.0);
    Goal(args, "contrast24", "opencv-LUT-multiply", 2.0);
    Goal(args, "contrast64", "opencv-LUT-multiply", 2.0);
    Headline(args, "levels24");
    InitDIBFactory();
    {
        CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        CDIBPtr rgba16 = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (bgr.IsNull() || rgba16.IsNull()) {
            std::fprintf(stderr, "localcontrast_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        MeasureLocalContrast("levels24", "contrast24", bgr, args);
        MeasureLocalContrast("levels64", "contrast64", rgba16, args);
    }
    FreeDIBFactory();
    return 0;
}
