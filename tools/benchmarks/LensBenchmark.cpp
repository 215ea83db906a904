// Benchmark of the lens distortion correction on the shared 24-megapixel image that
// tools/benchmarks/peers.sh writes. Not a test: it prints one line per operation, "time <operation>
// ours <median ms>", for peers.sh to set beside the native peers (cv2.remap with INTER_CUBIC and
// INTER_LINEAR and vips mapim, each with its map built beforehand and not timed).
//
//   lens_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
//
// With OPERATION only that operation runs (for profiling one of them).
#include <functional>
#include <string>

#include "tools/benchmarks/BenchmarkImages.h"
#include "imaging/filters/lens/DistortionCorrection.h"

using namespace BenchmarkImages;

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "lens_bench.exe", args))
        return 2;
    // Within 2x of cv2.remap with the same interpolation over a map made beforehand.
    Goal(args, "lens-cubic-ca", "opencv-remap-cubic", 2.0);
    Goal(args, "lens-linear-ca", "opencv-remap-linear", 2.0);
    Goal(args, "lens-cubic-defringe", "opencv-remap-cubic", 2.0);
    Headline(args, "lens-cubic-ca");
    InitDIBFactory();
    {
        CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        if (bgr.IsNull()) {
            std::fprintf(stderr, "lens_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        const auto params = [](int interpolation) {
            CDistortionCorrectionParams p;
            p.m_nAmount = 10;
            p.m_nModel = 0;
            p.m_nCARed = 40;
            p.m_nCABlue = 40;
            p.m_nInterpolation = interpolation;
            return p;
        };
        if (Wanted(args, "lens-cubic-ca")) {
            Measure(args, "lens-cubic-ca", [&] {
                CDistortionCorrection filter;
                CDistortionCorrectionParams p = params(2);
                return !filter.RunBasic(bgr, &p).IsNull();
            });
        }
        if (Wanted(args, "lens-linear-ca")) {
            Measure(args, "lens-linear-ca", [&] {
                CDistortionCorrection filter;
                CDistortionCorrectionParams p = params(1);
                return !filter.RunBasic(bgr, &p).IsNull();
            });
        }
        // The edge mask is built on the first run and reused by the later ones (same key).
        CDistortionCorrection defringer;
        if (Wanted(args, "lens-cubic-defringe")) {
            Measure(args, "lens-cubic-defringe", [&] {
                CDistortionCorrectionParams p = params(2);
                p.m_nDefringeAmount = 50;
                p.m_nDefringeRadius = 3;
                return !defringer.RunBasic(bgr, &p).IsNull();
            });
        }
    }
    FreeDIBFactory();
    return 0;
}
