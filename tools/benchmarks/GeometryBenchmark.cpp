// Benchmark of the geometric remaps on the benchmark image: the free-angle rotation at 7.5 degrees
// (bilinear and bicubic, 24 and 32 bits), the perspective correction of a trapezoid (bicubic) and
// the 24-bit box reducer to a quarter of each side. Not a test: it prints one
// "time <operation> ours <ms>" line per operation for tools/benchmarks/peers.sh.
//
//   tools/benchmarks/peers.sh geometry [THREADS] [RUNS]
//   geometry_bench.exe FOLDER THREADS RUNS [OPERATION]   (only that operation, for profiling)
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/geometry/FreeAngleRotate.h"
#include "imaging/filters/geometry/PerspectiveCorrection.h"
#include "imaging/filters/resample/ResizeDIBToSize.h"
#include "tools/benchmarks/BenchmarkImages.h"

using namespace BenchmarkImages;

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "geometry_bench", args))
        return 2;
    // Within 2x of OpenCV's warps and area reduction.
    for (const char* operation : {"rotate7.5-bilinear-24", "rotate7.5-bicubic-24", "rotate7.5-bilinear-32",
                                  "rotate7.5-bicubic-32", "rotate7.5-bilinear-24-into", "rotate7.5-bicubic-24-into",
                                  "rotate7.5-bilinear-32-into", "rotate7.5-bicubic-32-into"})
        Goal(args, operation, "opencv-warpAffine", 2.0);
    Goal(args, "perspective-bicubic-24", "opencv-warpPerspective", 2.0);
    Goal(args, "downscale0.25-24", "opencv-resize-area", 2.0);
    Headline(args, "rotate7.5-bicubic-24");
    InitDIBFactory();
    const CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
    const CDIBPtr bgra = Load(args.folder + "/bgra8.raw", args.width, args.height, 32);
    if (bgr.IsNull() || bgra.IsNull()) {
        std::fprintf(stderr, "geometry_bench: cannot read the images in %s\n", args.folder.c_str());
        return 1;
    }

    // Each turn into a new bitmap, and into a target made once (whose pages are then warm).
    const struct {
        const char* name;
        const CDIBPtr* source;
        int32_t interpolation;
        bool given;
    } rotations[] = {
        {"rotate7.5-bilinear-24", &bgr, 1, false},      {"rotate7.5-bicubic-24", &bgr, 2, false},
        {"rotate7.5-bilinear-32", &bgra, 1, false},     {"rotate7.5-bicubic-32", &bgra, 2, false},
        {"rotate7.5-bilinear-24-into", &bgr, 1, true},  {"rotate7.5-bicubic-24-into", &bgr, 2, true},
        {"rotate7.5-bilinear-32-into", &bgra, 1, true}, {"rotate7.5-bicubic-32-into", &bgra, 2, true},
    };
    for (const auto& r : rotations) {
        if (!Wanted(args, r.name))
            continue;
        CFreeAngleRotateParams params;
        params.m_dAngle = 7.5;
        params.m_nInterpolation = r.interpolation;
        if (r.given) {
            const SIZE size = GetRotatedBoundingSize((*r.source)->GetSize(), 7.5);
            GetDIBFactory()->GetDIB(params.m_pTargetDIB, static_cast<uint32_t>(size.cx),
                                    static_cast<uint32_t>(size.cy), (*r.source)->GetBitCount());
        }
        Measure(args, r.name, [&] {
            CFreeAngleRotate filter;
            CDIBPtr source = *r.source;
            return !filter.RunBasic(source, &params).IsNull();
        });
    }

    if (Wanted(args, "perspective-bicubic-24")) {
        const LONG w = args.width, h = args.height;
        CPerspectiveCorrectionParams params;
        params.m_vecCorners = {{w / 10, 0}, {w - w / 10, 0}, {w, h}, {0, h}};
        params.m_rcReference = RECT{0, 0, w, h};
        params.m_nInterpolation = 2;
        Measure(args, "perspective-bicubic-24", [&] {
            CPerspectiveCorrection filter;
            CDIBPtr source = bgr;
            return !filter.RunBasic(source, &params).IsNull();
        });
    }

    if (Wanted(args, "downscale0.25-24")) {
        CDIBPtr target;
        GetDIBFactory()->GetDIB(target, static_cast<uint32_t>(args.width / 4), static_cast<uint32_t>(args.height / 4),
                                24);
        Measure(args, "downscale0.25-24", [&] { return DownscaleDIB24(bgr, target, 1) == 1; });
    }
    FreeDIBFactory();
    return 0;
}
