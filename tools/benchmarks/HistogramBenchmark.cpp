// Benchmark of the develop processor's histogram set on the shared 24-megapixel image of the
// benchmark peers: CHistogramSet::Compute of the 24-, 32- and 64-bit images (red, green, blue and
// luminance), and the automatic brighten and darken curves built from level histograms of the
// 24-bit image (reported, without a peer). Not a test: it prints one line per operation,
// "time <operation> ours <median ms>", for peers.sh to set beside the native peers (cv2.calcHist of
// the three channels and a luminance plane, vips hist_find of the bands and of the luminance).
//
//   histogram_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <vector>

#include "imaging/develop/tone/HistogramSet.h"
#include "imaging/develop/tone/LCELightCurve.h"
#include "tools/benchmarks/BenchmarkImages.h"

using namespace BenchmarkImages;

namespace {

// Level histograms of the kind local contrast measures: the row is the mean luminance of the
// pixel's 16 x 16 tile (a coarse local level), the column the pixel's own luminance.
std::vector<uint32_t> LevelHistogram(const CDIBPtr& image)
{
    const int32_t width = image->GetWidth(), height = image->GetHeight();
    auto access = image->Lock(image);
    auto rows = access->GetFunctor_GetRowPointer();
    auto luminance = [&](int32_t x, int32_t y) {
        const uint8_t* p = rows(y) + 3 * static_cast<size_t>(x);
        return (306u * p[2] + 601u * p[1] + 117u * p[0]) >> 10;
    };
    std::vector<uint32_t> histogram(CLCELightCurve::kHistogramEntries, 0);
    for (int32_t ty = 0; ty + 16 <= height; ty += 16) {
        for (int32_t tx = 0; tx + 16 <= width; tx += 16) {
            uint32_t sum = 0;
            for (int32_t y = ty; y < ty + 16; ++y)
                for (int32_t x = tx; x < tx + 16; ++x)
                    sum += luminance(x, y);
            const uint32_t level = sum / 256;
            for (int32_t y = ty; y < ty + 16; ++y)
                for (int32_t x = tx; x < tx + 16; ++x)
                    ++histogram[level * 256 + luminance(x, y)];
        }
    }
    return histogram;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "histogram_bench.exe", args))
        return 2;
    // Within 2x of cv2.calcHist; the automatic curves are reported.
    for (const char* operation : {"histogram24", "histogram32", "histogram64"})
        Goal(args, operation, "opencv-calcHist", 2.0);
    Headline(args, "histogram24");
    InitDIBFactory();
    {
        const CDIBPtr bgr8 = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        const CDIBPtr bgra8 = Load(args.folder + "/bgra8.raw", args.width, args.height, 32);
        const CDIBPtr rgba16 = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (bgr8.IsNull() || bgra8.IsNull() || rgba16.IsNull()) {
            std::fprintf(stderr, "histogram_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        CHistogramSet set;
        Measure(args, "histogram24", [&] { return set.Compute(bgr8, 0) == 1; });
        Measure(args, "histogram32", [&] { return set.Compute(bgra8, 0) == 1; });
        Measure(args, "histogram64", [&] { return set.Compute(rgba16, 0) == 1; });

        const std::vector<uint32_t> levels = LevelHistogram(bgr8);
        Measure(args, "autocurve", [&] {
            CLCELightCurve curve;
            curve.SetToneSpace(1);
            curve.SetHistograms(levels.data(), levels.data());
            double brighten[256], darken[256];
            return curve.BuildAutoBrightenCurve(1.0, curve.GetMOGBrightenSigma(), 1.0, brighten) == 1 &&
                   curve.BuildAutoDarkenCurve(1.0, curve.GetMOGDarkenSigma(), 1.0, darken) == 1;
        });
    }
    FreeDIBFactory();
    return 0;
}
