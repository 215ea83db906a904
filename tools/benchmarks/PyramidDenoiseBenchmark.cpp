// Benchmark of the pyramid NLM noise reducer on the shared 24-megapixel images that
// tools/benchmarks/peers.sh writes: the level pass on an 8-bit luma plane (s 4, patch radius 2,
// blocks; peer cv2.fastNlMeansDenoising with a 5 x 5 patch and a 9 x 9 search) and on a 16-bit
// luma plane (s 2, patch radius 1, pixels; peer the same with a 3 x 3 patch, a 5 x 5 search and
// the L1 norm that OpenCV's 16-bit variant takes), and whole filter runs on the 24- and 64-bit
// images with luma and colour at 0.5 (peer cv2.fastNlMeansDenoisingColored on the 24-bit image).
// Not a test: it prints "time <operation> ours <median ms>" per operation for peers.sh.
//
//   pyramiddenoise_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <vector>

#include "tools/benchmarks/BenchmarkImages.h"
#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/develop/denoise/NLMLevelPass.h"
#include "imaging/develop/denoise/PyramidNLMDenoise.h"
#include "imaging/filters/framework/FilterRows.h"

namespace {

using namespace BenchmarkImages;

// The luma of the 24-bit image, (306 R + 601 G + 117 B + 512) >> 10, as an 8-bit plane, or on the
// 16-bit scale from the 64-bit image.
CDIBPtr LumaPlane(const CDIBPtr& image, bool wide)
{
    const int32_t W = image->GetWidth(), H = image->GetHeight();
    CDIBPtr plane;
    GetDIBFactory()->GetDIB(plane, W, H, wide ? 16 : 8, 0, nullptr, wide, 0);
    if (plane.IsNull())
        return plane;
    auto from = image->Lock(image);
    auto to = plane->Lock(plane);
    std::vector<uint8_t*> in, out;
    if (!from || !to || !CollectRows(*from, in) || !CollectRows(*to, out))
        return CDIBPtr();
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            if (wide) {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(in[y]) + 4 * x;
                reinterpret_cast<uint16_t*>(out[y])[x] =
                    static_cast<uint16_t>((306u * p[0] + 601u * p[1] + 117u * p[2] + 512u) >> 10);
            } else {
                const uint8_t* p = in[y] + 3 * x;
                out[y][x] = static_cast<uint8_t>((306u * p[2] + 601u * p[1] + 117u * p[0] + 512u) >> 10);
            }
        }
    return plane;
}

CDIBPtr Copy(const CDIBPtr& dib)
{
    CDIBPtr copy;
    GetDIBFactory()->CopyDIB(copy, dib);
    return copy;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "pyramiddenoise_bench.exe", args))
        return 2;
    // The level passes within 2x of OpenCV's NLM with the same patch and search; whole runs are
    // reported.
    Goal(args, "pnlm-pass8", "opencv-fastNlMeans", 2.0);
    Goal(args, "pnlm-pass16", "opencv-fastNlMeans-16bit-L1", 2.0);
    Headline(args, "pnlm-pass8");
    InitDIBFactory();
    {
        CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        CDIBPtr rgba16 = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (bgr.IsNull() || rgba16.IsNull()) {
            std::fprintf(stderr, "pyramiddenoise_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        const CDIBPtr y8 = LumaPlane(bgr, false), y16 = LumaPlane(rgba16, true);
        if (y8.IsNull() || y16.IsNull())
            return 1;
        // The full-size strengths of luma 0.5 (h 0.25^2) and colour 0.5 (h 0.5^2).
        Measure(args, "pnlm-pass8", [&] {
            const CDIBPtr plane = Copy(y8);
            return !plane.IsNull() &&
                   NLMLevelPass8(plane, 0.0625f, 0.75f, 4.0f, 2, 1, 1, 1, 0, nullptr, nullptr, 0.0, 1.0);
        });
        Measure(args, "pnlm-pass16", [&] {
            const CDIBPtr plane = Copy(y16);
            return !plane.IsNull() &&
                   NLMLevelPass16(plane, 0.25f, 1.0f, 2.0f, 1, 0, 1, 1, 1, nullptr, nullptr, 0.0, 1.0);
        });
        for (const auto& [name, image] : {std::pair{"pnlm-whole24", bgr}, std::pair{"pnlm-whole64", rgba16}}) {
            CDIBPtr source = image;
            Measure(args, name, [&] {
                CPyramidNLMDenoise filter;
                CPyramidNLMDenoiseParams params;
                params.m_fLumaSigma = 0.5f;
                params.m_fColorSigma = 0.5f;
                const CDIBPtr result = filter.RunBasic(source, &params);
                return !result.IsNull() && !(result == source);
            });
        }
    }
    FreeDIBFactory();
    return 0;
}
