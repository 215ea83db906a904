// Benchmark of the noise removers and their plane operations on the shared 24-megapixel image that
// tools/benchmarks/peers.sh writes, and on its 8-bit Y plane. Not a test: it prints one line per
// operation, "time <operation> ours <median ms>", for peers.sh to set beside the native peers
// (cv2.medianBlur(5) and vips median 5 for the hybrid remover and the hybrid median blend,
// cv2.bilateralFilter with d 7 for the range filter, cv2.pyrDown for the pyramid reduction; the
// whole pyramid remover at its default levels has no peer).
//
//   noise_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/filters/colour/YCbCrPlanes.h"
#include "imaging/filters/convolution/ImagePyramid.h"
#include "imaging/filters/noise/HybridNoiseRemoval.h"
#include "imaging/filters/noise/PlaneFilters.h"
#include "imaging/filters/noise/PyramidNoiseRemoval.h"
#include "tools/benchmarks/BenchmarkImages.h"

namespace {

using namespace BenchmarkImages;

// The Y plane of the colour image as one block at the DWORD-aligned stride.
std::vector<uint8_t> LumaPlane(const CDIBPtr& bgr, int32_t W, int32_t H, size_t stride)
{
    std::vector<uint8_t> y(stride * H), cb(W), cr(W);
    const CRGBToYCbCrTables8 tables;
    auto lock = bgr->Lock(bgr);
    auto rows = lock->GetFunctor_GetRowPointer();
    for (int32_t r = 0; r < H; ++r)
        BGRToYCbCrRow8(tables, rows(r), &y[stride * r], cb.data(), cr.data(), W, 3);
    return y;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "noise_bench.exe", args))
        return 2;
    // Within 2x of OpenCV's filter of the same kind; the whole pyramid remover is reported.
    Goal(args, "hybrid-r10", "opencv-medianBlur5", 2.0);
    Goal(args, "hmblend5", "opencv-medianBlur5", 2.0);
    Goal(args, "range-r3", "opencv-bilateral7", 2.0);
    Goal(args, "reduce", "opencv-pyrDown", 2.0);
    Headline(args, "hybrid-r10");
    InitDIBFactory();
    {
        CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        if (bgr.IsNull()) {
            std::fprintf(stderr, "noise_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        const int32_t W = args.width, H = args.height;
        const size_t stride = (static_cast<size_t>(W) + 3) / 4 * 4;
        const std::vector<uint8_t> luma = LumaPlane(bgr, W, H, stride);
        std::vector<uint8_t> out(luma.size());

        Measure(args, "hybrid-r10", [&] {
            CHybridNoiseRemoval filter;
            CHybridNoiseRemovalParams p;
            p.m_nRadius = 10;
            p.m_dLumaThreshold = 0.2;
            p.m_dColorThreshold = 0.5;
            return !filter.RunInStrips(bgr, &p).IsNull();
        });
        Measure(args, "hmblend5", [&] {
            return HybridMedianBlend8(SIZE{W, H}, luma.data(), out.data(), 1.0, nullptr, nullptr, 0, 1);
        });
        Measure(args, "range-r3", [&] {
            return RangeFilterLevel8(SIZE{W, H}, luma.data(), out.data(), 1.0, 0.5, 3, nullptr, nullptr, 0,
                                     1);
        });
        Measure(args, "reduce", [&] {
            CImagePyramid pyramid;
            return !pyramid.Reduce(bgr, nullptr, nullptr, 0, 1).IsNull();
        });
        Measure(args, "pyramid-denoise", [&] {
            CPyramidNoiseRemoval filter;
            CPyramidNoiseRemovalParams p;
            p.m_dScale = 1.0;
            p.m_dLumaStrength = 1.0;
            p.m_dColorStrength = 1.0;
            p.m_dLumaWeight = 1.0;
            SetDenoiseLevelDefaults(p.m_LumaLevels, p.m_ColorLevels);
            return !filter.RunInStrips(bgr, &p).IsNull();
        });
    }
    FreeDIBFactory();
    return 0;
}
