// Benchmark of the tent blur, the CPU erosion and dilation and the 8-bit YCbCr row converter on the
// shared 24-megapixel image that tools/benchmarks/peers.sh writes. Not a test: it prints one line
// per operation, "time <operation> ours <median ms>", for peers.sh to set beside the native peers
// (cv2.GaussianBlur with sigma r / 3 and vips gaussblur for the blurs, cv2.erode and cv2.dilate with
// a (2s + 1) square, cv2.cvtColor to YCrCb).
//
//   blur_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tools/benchmarks/BenchmarkImages.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/morphology/MinMaxFilter.h"
#include "imaging/filters/colour/YCbCrPlanes.h"

using namespace BenchmarkImages;

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "blur_bench.exe", args))
        return 2;
    // The blurs within 1.5x of cv2.GaussianBlur at the same deviation; erosion, dilation and the
    // YCbCr rows within 2x of OpenCV. The 64-bit blurs have no peer.
    for (const char* rule : {"blur-int-r", "blur-frac-r"})
        for (const char* radius : {"2", "10", "50"})
            Goal(args, std::string(rule) + radius, "opencv-GaussianBlur", 1.5);
    for (const char* operation : {"erode3", "dilate3", "erode10", "dilate10", "ycbcr8"})
        Goal(args, operation, "opencv", 2.0);
    Headline(args, "blur-frac-r10");
    InitDIBFactory();
    {
        CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        CDIBPtr rgba16 = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (bgr.IsNull() || rgba16.IsNull()) {
            std::fprintf(stderr, "blur_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        for (int radius : {2, 10, 50}) {
            for (int integer : {1, 0}) {
                const std::string name = std::string(integer ? "blur-int-r" : "blur-frac-r") + std::to_string(radius);
                Measure(args, name, [&] {
                    CGaussianBlur blur;
                    CGaussianBlurParams p;
                    p.m_fRadius = static_cast<float>(radius);
                    p.m_bIntegerWidth = integer;
                    return !blur.RunBasic(bgr, &p).IsNull();
                });
            }
            const std::string deep = "blur64-frac-r" + std::to_string(radius);
            Measure(args, deep, [&] {
                CGaussianBlur blur;
                CGaussianBlurParams p;
                p.m_fRadius = static_cast<float>(radius);
                p.m_bGpuFor64Bit = 0;
                return !blur.RunBasic(rgba16, &p).IsNull();
            });
        }
        for (int size : {3, 10}) {
            for (bool dilate : {false, true}) {
                const std::string name = std::string(dilate ? "dilate" : "erode") + std::to_string(size);
                MorphologyShape shape;
                shape.dilate = dilate;
                shape.radius = size;
                Measure(args, name, [&] { return !ApplyMinMaxFilter(bgr, shape).IsNull(); });
            }
        }
        const CRGBToYCbCrTables8 tables;
        std::vector<uint8_t> y(static_cast<size_t>(args.width) * args.height), cb(y.size()), cr(y.size());
        Measure(args, "ycbcr8", [&] {
            auto lock = bgr->Lock(bgr);
            auto rows = lock->GetFunctor_GetRowPointer();
            const int32_t W = args.width, H = args.height;
#pragma omp parallel for schedule(static)
            for (int32_t r = 0; r < H; ++r) {
                const size_t o = static_cast<size_t>(r) * W;
                BGRToYCbCrRow8(tables, rows(r), &y[o], &cb[o], &cr[o], W, 3);
            }
            return true;
        });
    }
    FreeDIBFactory();
    return 0;
}
