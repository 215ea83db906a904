// Benchmark of the DN noise reducer on the shared 24-megapixel images that
// tools/benchmarks/peers.sh writes: the non-local means plane filter on the image's 8-bit luma as a
// float plane (sigma 0.02; peer cv2.fastNlMeansDenoising with a 5 x 5 patch and a 9 x 9 search,
// the same patch and search), the linear luma/chroma converter both ways (peer cv2.cvtColor to and
// from YCrCb on float images), and whole filter runs on the 24- and 64-bit images with luma and
// colour at 0.5 (peer cv2.fastNlMeansDenoisingColored on the 24-bit image). Not a test: it prints
// "time <operation> ours <median ms>" per operation for peers.sh, and "peak <operation> ours <MB>",
// the process's peak working set after the operation's runs.
//
//   denoise_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <vector>

#include "tools/benchmarks/BenchmarkImages.h"
#include "imaging/develop/denoise/DenoiseDN.h"
#include "imaging/develop/kernels/DenoiseNLMPlane.h"
#include "imaging/develop/denoise/FloatYCbCrConverter.h"

namespace {

using namespace BenchmarkImages;

void ReportPeak(const Arguments& args, const char* operation)
{
    if (!Wanted(args, operation))
        return;
    const PeakMemory peak = ReadPeakMemory();
    if (peak.workingSetMB >= 0.0)
        std::printf("peak %s ours %.0f\n", operation, peak.workingSetMB);
    std::fflush(stdout);
}

CDenoiseProgress Quiet()
{
    return CDenoiseProgress(nullptr, nullptr, 0.0, 1.0);
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "denoise_bench.exe", args))
        return 2;
    // The plane filter and the converters within 2x of their OpenCV peers; whole runs are reported.
    Goal(args, "dn-plane", "opencv-fastNlMeans", 2.0);
    Goal(args, "dn-toplanes8", "opencv-YCrCb-float", 2.0);
    Goal(args, "dn-toimage8", "opencv-YCrCb-float", 2.0);
    Headline(args, "dn-plane");
    InitDIBFactory();
    {
        CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        CDIBPtr rgba16 = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (bgr.IsNull() || rgba16.IsNull()) {
            std::fprintf(stderr, "denoise_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        const int32_t W = args.width, H = args.height;
        const size_t n = static_cast<size_t>(W) * H;
        std::vector<float> y(n), cb(n), cr(n), out(n);
        CFloatYCbCrConverter converter;
        converter.SetGamma(1.0f);
        {
            CDenoiseProgress p = Quiet();
            if (!converter.ImageToPlanes8(bgr, y.data(), cb.data(), cr.data(), p))
                return 1;
        }
        // The 8-bit luma as the peer sees it, back in [0, 1].
        for (float& v : y)
            v = static_cast<float>(static_cast<int>(v * 255.0f + 0.5f)) / 255.0f;

        Measure(args, "dn-plane", [&] {
            CDenoiseProgress p = Quiet();
            return DenoiseNLMPlane(W, H, y.data(), nullptr, out.data(), 0.02f, 1.0f, 0.0f, p);
        });
        ReportPeak(args, "dn-plane");
        Measure(args, "dn-toplanes8", [&] {
            CDenoiseProgress p = Quiet();
            return converter.ImageToPlanes8(bgr, y.data(), cb.data(), cr.data(), p);
        });
        Measure(args, "dn-toimage8", [&] {
            CDenoiseProgress p = Quiet();
            return !converter.PlanesToImage8(W, H, 3, y.data(), cb.data(), cr.data(), p).IsNull();
        });
        y = std::vector<float>();
        cb = std::vector<float>();
        cr = std::vector<float>();
        out = std::vector<float>();
        for (const auto& [name, image] : {std::pair{"dn-whole24", bgr}, std::pair{"dn-whole64", rgba16}}) {
            CDIBPtr source = image;
            Measure(args, name, [&] {
                CDenoiseDN filter;
                CDenoiseDNParams params;
                params.m_fLumaSigma = 0.5f;
                params.m_fColorSigma = 0.5f;
                const CDIBPtr result = filter.RunBasic(source, &params);
                return !result.IsNull() && !(result == source);
            });
            ReportPeak(args, name);
        }
    }
    FreeDIBFactory();
    return 0;
}
