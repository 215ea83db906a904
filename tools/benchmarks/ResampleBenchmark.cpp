// Benchmark of CResample's Lanczos3 kernel path and of ResizeImage's band-scaler reduction on the
// shared 24-megapixel image that tools/benchmarks/peers.sh writes. Not a test: it prints one line
// per operation, "time <operation> ours <median ms>", for peers.sh to set beside the native peers
// (vips resize with the Lanczos3 kernel and cv2.resize with INTER_LANCZOS4 for the resampling,
// vips shrink and cv2.resize with INTER_AREA for the band scaler, which also runs in one stream
// for comparison).
//
//   resample_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <string>

#include "imaging/filters/resample/Resample.h"
#include "imaging/filters/resample/ResizeImage.h"
#include "tools/benchmarks/BenchmarkImages.h"

using namespace BenchmarkImages;

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "resample_bench.exe", args))
        return 2;
    // CResample within 1.5x of vips resize with the Lanczos3 kernel; the band scaler within 2x of
    // OpenCV's area reduction, the faster peer. The single-stream rows have no peer.
    for (const char* depth : {"resample24-", "resample32-", "resample64-"})
        for (const char* scale : {"x0.25", "x0.5", "x2"})
            Goal(args, std::string(depth) + scale, "vips", 1.5);
    Goal(args, "bandscale-x0.25", "opencv-area", 2.0);
    Goal(args, "bandscale-x0.125", "opencv-area", 2.0);
    Headline(args, "resample24-x0.5");
    InitDIBFactory();
    {
        const CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        const CDIBPtr bgra = Load(args.folder + "/bgra8.raw", args.width, args.height, 32);
        const CDIBPtr rgba16 = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (bgr.IsNull() || bgra.IsNull() || rgba16.IsNull()) {
            std::fprintf(stderr, "resample_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        struct Scale {
            const char* name;
            int num, den;
        };
        const Scale scales[] = {{"x0.25", 1, 4}, {"x0.5", 1, 2}, {"x2", 2, 1}};
        const struct {
            const char* name;
            CDIBPtr image;
        } depths[] = {{"resample24-", bgr}, {"resample32-", bgra}, {"resample64-", rgba16}};
        for (const auto& depth : depths) {
            for (const Scale& scale : scales) {
                const std::string name = std::string(depth.name) + scale.name;
                CDIBPtr source = depth.image;
                Measure(args, name, [&] {
                    CResample filter;
                    CResampleParams p;
                    p.m_nWidth = args.width * scale.num / scale.den;
                    p.m_nHeight = args.height * scale.num / scale.den;
                    p.m_nMethod = 5;
                    return !filter.RunBasic(source, &p).IsNull();
                });
            }
        }
        for (int factor : {4, 8}) {
            const std::string scale = factor == 4 ? "0.25" : "0.125";
            const SIZE size{args.width / factor, args.height / factor};
            Measure(args, "bandscale-x" + scale, [&] {
                return !ResizeImage(bgr, size, 0, nullptr, nullptr, 5, 1).IsNull();
            });
            // The same reduction in one stream on the calling thread, as a caller with a progress
            // function gets it (no peer: set beside the row above).
            Measure(args, "bandscale-stream-x" + scale, [&] {
                return !ReduceWithBandScaler(bgr, size, false, nullptr, nullptr).IsNull();
            });
        }
    }
    FreeDIBFactory();
    return 0;
}
