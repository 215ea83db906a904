// Benchmark of the neighbourhood filters through the strip runner on the shared 24-megapixel 24-bit
// image that tools/benchmarks/peers.sh writes: the default 3 x 3 convolution, the crosshatch, Sobel,
// the square median, and (reported without a peer) emboss and added noise. Not a test: it prints
// "time <operation> ours <median ms>" lines for peers.sh.
//
//   neighbourhood_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <algorithm>
#include <functional>
#include <vector>

#include "imaging/filters/noise/AddNoise.h"
#include "imaging/filters/convolution/Convolve.h"
#include "imaging/filters/convolution/Emboss.h"
#include "imaging/filters/morphology/Median.h"
#include "imaging/filters/convolution/Sobel.h"
#include "tools/benchmarks/BenchmarkImages.h"

namespace {

using namespace BenchmarkImages;

template <class Filter, class Params>
bool RunThrough(CDIBPtr& source, Params& params)
{
    Filter filter;
    return !filter.RunInStrips(source, &params).IsNull();
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "neighbourhood_bench.exe", args))
        return 2;
    // Within 2x of OpenCV doing the same filter; emboss and added noise are reported.
    Goal(args, "convolve3", "opencv-filter2D", 2.0);
    Goal(args, "crosshatch", "opencv-filter2D", 2.0);
    Goal(args, "sobel", "opencv-Sobel", 2.0);
    Goal(args, "median3", "opencv-medianBlur", 2.0);
    Headline(args, "convolve3");
    InitDIBFactory();
    {
        CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        if (bgr.IsNull()) {
            std::fprintf(stderr, "neighbourhood_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        Measure(args, "convolve3", [&] {
            CConvolveParams p;
            return RunThrough<CConvolve>(bgr, p);
        });
        Measure(args, "crosshatch", [&] {
            CConvolveParams p;
            return RunThrough<CCrosshatch>(bgr, p);
        });
        Measure(args, "sobel", [&] {
            CSobelParams p;
            return RunThrough<CSobel>(bgr, p);
        });
        Measure(args, "median3", [&] {
            CMedianParams p;
            return RunThrough<CMedian>(bgr, p);
        });
        Measure(args, "emboss", [&] {
            CEmbossParams p;
            p.m_nAzimuth = 135;
            p.m_nElevation = 45;
            p.m_nDepth = 2;
            return RunThrough<CEmboss>(bgr, p);
        });
        Measure(args, "addnoise", [&] {
            CAddNoiseParams p;
            p.m_nDensity = 500;
            p.m_nLevel = 40;
            p.m_nSeed = 7;
            return RunThrough<CAddNoise>(bgr, p);
        });
    }
    FreeDIBFactory();
    return 0;
}
