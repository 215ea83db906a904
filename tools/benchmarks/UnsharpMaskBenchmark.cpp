// Benchmark of the unsharp mask (filter 40) through the strip runner on the shared 24-megapixel
// images that tools/benchmarks/peers.sh writes: the 24-bit image at Amount 200 with radius 1, 4
// and 10, without and with edge masking (mask amount 50), and the 64-bit image at radius 4 on the
// fast pass and on the ordinary 16-bit pass. Every run uses a new filter object, so the planes,
// the blur and the edge image are made each time. Not a test: it prints "time <operation> ours
// <median ms>" lines for peers.sh.
//
//   unsharp_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <cstdio>
#include <string>

#include "imaging/filters/convolution/UnsharpMask.h"
#include "tools/benchmarks/BenchmarkImages.h"

namespace {

using namespace BenchmarkImages;

bool Sharpen(CDIBPtr& source, int threads, float radius, int32_t maskAmount, bool fast)
{
    CUnsharpMask filter;
    filter.m_nMaxThreads = threads;
    CUnsharpMaskParams params;
    params.m_nAmount = 200;
    params.m_fRadius = radius;
    params.m_nMaskMode = maskAmount;
    params.m_bAllowFastPath = fast ? 1 : 0;
    return !filter.RunInStrips(source, &params).IsNull();
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "unsharp_bench.exe", args))
        return 2;
    // Within 2x of OpenCV's unsharp mask on the luminance; the masked rows against the same with its
    // Sobel edge mask (vips sharpen has no mask).
    for (const char* radius : {"1", "4", "10"}) {
        Goal(args, std::string("usm24-r") + radius, "opencv-Y-GaussianBlur", 2.0);
        Goal(args, std::string("usm24-r") + radius + "-edges", "opencv-Y-GaussianBlur-Sobel", 2.0);
    }
    Goal(args, "usm64-fast-r4", "opencv-Y-GaussianBlur", 2.0);
    Goal(args, "usm64-r4", "opencv-Y-GaussianBlur", 2.0);
    Headline(args, "usm24-r4");
    InitDIBFactory();
    {
        CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        CDIBPtr rgba16 = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (bgr.IsNull() || rgba16.IsNull()) {
            std::fprintf(stderr, "unsharp_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        for (int radius : {1, 4, 10}) {
            for (int maskAmount : {0, 50}) {
                const std::string name = "usm24-r" + std::to_string(radius) + (maskAmount > 0 ? "-edges" : "");
                Measure(args, name, [&] {
                    return Sharpen(bgr, args.threads, static_cast<float>(radius), maskAmount, false);
                });
            }
        }
        Measure(args, "usm64-fast-r4", [&] { return Sharpen(rgba16, args.threads, 4.0f, 0, true); });
        Measure(args, "usm64-r4", [&] { return Sharpen(rgba16, args.threads, 4.0f, 0, false); });
    }
    FreeDIBFactory();
    return 0;
}
