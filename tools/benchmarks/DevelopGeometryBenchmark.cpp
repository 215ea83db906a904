// Benchmark of the develop geometry on the shared 24-megapixel images that
// tools/benchmarks/peers.sh writes. Not a test: it prints "time <operation> ours <median ms>" per
// operation for peers.sh, and for the whole geometry stage its peak memory beyond the source as
// "peak geometrystage24 ours <MB>".
//
//   developgeometry_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
//
// Operations: the three-plane DNG warp of 24- and 64-bit images (peer: cv2.remap with INTER_CUBIC
// per channel, maps built beforehand); the vignette of 24- and 64-bit images through its tables
// and of linear 64-bit data (peers: a mask multiply in vips and cv2.multiply, the mask made
// beforehand; ours keeps its mask between runs); our lens library's MapPoints over every row of
// the frame with poly3 distortion and linear TCA (peer: liblensfun's subpixel and geometry
// distortion of the same frame, coordinates only); and the whole geometry stage with lens
// distortion 10, perspective, straightening and a crop.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imaging/develop/geometry/DNGLensCorrection.h"
#include "imaging/develop/geometry/LensFunBinding.h"
#include "imaging/develop/geometry/VignetteCorrection.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "platform/ParallelRows.h"
#include "tools/benchmarks/BenchmarkImages.h"

using namespace BenchmarkImages;

namespace {

// The warp the peers build their maps from (peers/opencv_peer.py, dng_warp_maps): per plane the
// radial terms and tangential terms below, centre (0.48, 0.52).
dng_warp_params_rectilinear BenchmarkWarp()
{
    dng_warp_params_rectilinear w;
    w.m_nPlanes = 3;
    w.m_dCenterX = 0.48;
    w.m_dCenterY = 0.52;
    const double radial[3][4] = {{1.002, -0.035, 0.012, -0.002}, {1.0, -0.034, 0.011, -0.002}, {0.998, -0.033, 0.010, -0.002}};
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < 4; ++k)
            w.m_adRadial[p][k] = radial[p][k];
        w.m_adTangential[p][0] = 0.0004;
        w.m_adTangential[p][1] = -0.0003;
    }
    return w;
}

// The profile of the lens-map operation: poly3 k1 = 0.05, linear TCA 1.0003 / 0.9997.
CLensProfileDesc BenchmarkProfile()
{
    CLensProfileDesc p;
    p.m_strLensModel = L"Benchmark lens";
    p.m_eDistModel = 1;
    p.m_dDistortionTerms[0] = 0.05;
    p.m_bDoTCA = 1;
    p.m_eTCAModel = 1;
    p.m_dTCATerms[0] = 1.0003;
    p.m_dTCATerms[1] = 0.9997;
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "developgeometry_bench.exe", args))
        return 2;
    const auto wanted = [&](const char* operation) { return Wanted(args, operation); };
    Goal(args, "dngwarp24", "opencv-remap-cubic", 1.5);
    Goal(args, "dngwarp64", "opencv-remap-cubic", 1.5);
    Goal(args, "vignette24", "opencv-multiply", 2.0);
    Goal(args, "vignette64", "opencv-multiply", 2.0);
    Goal(args, "vignette64-linear", "opencv-multiply", 2.0);
    Goal(args, "lensmap-poly3-tca", "liblensfun", 1.5);
    Headline(args, "dngwarp24");
    InitDIBFactory();
    {
        CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        if (bgr.IsNull()) {
            std::fprintf(stderr, "developgeometry_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        // The whole stage first, while the process holds only its source, so that its peak memory is
        // its own: everything the stage makes on the way beyond the source.
        if (wanted("geometrystage24")) {
            CDevelopProcessor processor;
            CDevelopParams params(false);
            params.LensDistortion->Active = 1;
            params.LensDistortion->nCorrection = 10;
            params.Perspective->Active = 1;
            params.Perspective->Vertical = 8;
            params.Perspective->Horizontal = -5;
            params.Rotation->Active = 1;
            params.Rotation->StraightenAngle = 2.5;
            params.Crop->Active = 1;
            params.Crop->Left = 0.05;
            params.Crop->Top = 0.05;
            params.Crop->Right = 0.95;
            params.Crop->Bottom = 0.95;
            const double sourceMB = static_cast<double>(bgr->GetStride()) * bgr->GetHeight() / (1024.0 * 1024.0);
            const auto once = [&] {
                CDIBPtr source = bgr;
                return !processor.ApplyGeometryStage(source, params, 0, 0, 0, 0, 0, 0).IsNull();
            };
            // The worker threads and the code are in memory before the base is read: a run on a
            // small bitmap first.
            {
                CDIBPtr small;
                GetDIBFactory()->GetDIB(small, 64, 48, 24);
                CDIBPtr s = small;
                if (small.IsNull() || processor.ApplyGeometryStage(s, params, 0, 0, 0, 0, 0, 0).IsNull())
                    std::printf("failed geometrystage24\n");
            }
            const double baseMB = ReadPeakMemory().workingSetMB;
            if (!once())
                std::printf("failed geometrystage24\n");
            const PeakMemory peak = ReadPeakMemory();
            Report("geometrystage24", Median(args.runs, once));
            if (peak.workingSetMB >= 0.0 && baseMB >= 0.0)
                std::printf("peak geometrystage24 ours %.0f beyond the source of %.0f\n", peak.workingSetMB - baseMB,
                            sourceMB);
        }
        CDIBPtr rgba = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (rgba.IsNull()) {
            std::fprintf(stderr, "developgeometry_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }

        CDNGLensCorrection warp;
        warp.m_vSupportedFormats = {40, 48};
        warp.m_nAlphaMode = 1;
        CDNGLensCorrectionParams warpParams;
        warpParams.m_WarpParams = BenchmarkWarp();
        if (wanted("dngwarp24"))
            Report("dngwarp24", Median(args.runs, [&] { return !warp.RunInStrips(bgr, &warpParams).IsNull(); }));
        if (wanted("dngwarp64"))
            Report("dngwarp64", Median(args.runs, [&] { return !warp.RunInStrips(rgba, &warpParams).IsNull(); }));

        CVignetteCorrection vignette;
        CVignetteCorrectionParams v;
        v.m_nRadius = 50;
        v.m_nStrength = 60;
        if (wanted("vignette24"))
            Report("vignette24", Median(args.runs, [&] { return !vignette.RunInStrips(bgr, &v).IsNull(); }));
        if (wanted("vignette64"))
            Report("vignette64", Median(args.runs, [&] { return !vignette.RunInStrips(rgba, &v).IsNull(); }));
        if (wanted("vignette64-linear")) {
            CVignetteCorrectionParams linear = v;
            linear.m_bUseWhiteLevel = 1;
            linear.m_nWhiteLevel = 65535;
            Report("vignette64-linear", Median(args.runs, [&] { return !vignette.RunInStrips(rgba, &linear).IsNull(); }));
        }

        if (wanted("lensmap-poly3-tca")) {
            LensModifierPtr modifier(CreateLensModifier(GetLensFunBinding(), BenchmarkProfile()));
            if (modifier == nullptr || modifier->Initialize(args.height, args.width) == 0) {
                std::printf("failed lensmap-poly3-tca\n");
            } else {
                const int32_t width = args.width;
                Report("lensmap-poly3-tca", Median(args.runs, [&] {
                           RowsOptions options;
                           PerThreadScratch<std::vector<float>> rows;
                           if (!rows.Make(options, [&] { return std::vector<float>(6 * static_cast<size_t>(width)); }))
                               return false;
                           return ParallelRowsWith(0, args.height, options, rows, [&](int32_t y, std::vector<float>& out) {
                                      modifier->MapPoints(0.0f, static_cast<float>(y), width, 1, out.data());
                                  }) == RowsEnd::Done;
                       }));
            }
        }

    }
    FreeDIBFactory();
    return 0;
}
