// Benchmark of the demosaic roads on a mosaic sampled from the shared 24-megapixel 16-bit image
// that tools/benchmarks/peers.sh writes (RGGB for the Bayer roads, the default 6 x 6 pattern for
// the 6 x 6 road). Not a test: it prints "time <operation> ours <median ms>" per road for peers.sh
// to set beside OpenCV's Bayer demosaicing (cv2.cvtColor, bilinear and edge-aware, on the same
// RGGB mosaic; OpenCV has no 6 x 6 demosaic, so the 6 x 6 road is set beside its edge-aware Bayer
// run), and "psnr <operation> <dB>" of the result against the full-colour image. Every run works
// on a fresh copy of the mosaic, made outside the timing. The strip dispatcher of the LMMSE and
// 6 x 6 roads always runs sixteen strips; the other roads use THREADS.
//
//   demosaic_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/develop/raw/DemosaicDispatch.h"
#include "imaging/develop/raw/DemosaicRecords.h"
#include "imaging/develop/raw/Demosaic.h"
#include "tools/benchmarks/BenchmarkImages.h"

namespace {

using namespace BenchmarkImages;

constexpr uint32_t kRGGB = 0x94949494u;
const uint8_t kPattern[36] = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                              1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};

// The scene's samples of each pixel's own colour; the other channels are cleared.
std::vector<uint16_t> Mosaic(const std::vector<uint16_t>& scene, int32_t W, int32_t H, uint32_t word)
{
    std::vector<uint16_t> m(scene.size(), 0);
    for (int32_t r = 0; r < H; ++r)
        for (int32_t x = 0; x < W; ++x) {
            const size_t i = 4 * (static_cast<size_t>(r) * W + x);
            const uint32_t c = CfaColorAt(word, kPattern, r, x);
            m[i + c] = scene[i + c];
        }
    return m;
}

void Put(const CDIBPtr& dib, const std::vector<uint16_t>& pixels)
{
    auto access = dib->Lock(dib);
    std::memcpy(access->bits, pixels.data(), pixels.size() * sizeof(uint16_t));
}

double Psnr(const uint16_t* result, const std::vector<uint16_t>& scene, int32_t W, int32_t H)
{
    double sum = 0.0;
    size_t count = 0;
    for (int32_t r = 16; r < H - 16; ++r)
        for (int32_t x = 16; x < W - 16; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = 4 * (static_cast<size_t>(r) * W + x) + c;
                const double d = static_cast<double>(result[i]) - scene[i];
                sum += d * d;
                ++count;
            }
    const double mse = sum / static_cast<double>(count);
    return mse > 0 ? 10.0 * std::log10(65535.0 * 65535.0 / mse) : 999.0;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "demosaic_bench.exe", args))
        return 2;
    // The refinements within 1.5x of LibRaw's interpolation of the same kind (PPG, AHD), the 6 x 6
    // road within 1.5x of LibRaw's one-pass 6 x 6 interpolation. OpenCV's Bayer conversions are
    // far simpler and stand beside them only.
    Goal(args, "demosaic-refine", "libraw-ppg", 1.5);
    Goal(args, "demosaic-refine5", "libraw-ahd", 1.5);
    Goal(args, "demosaic-6x6", "libraw-6x6-q0", 1.5);
    Headline(args, "demosaic-refine");
    InitDIBFactory();
    {
        CDIBPtr source = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (source.IsNull()) {
            std::fprintf(stderr, "demosaic_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        const int32_t W = args.width, H = args.height;
        if (source->IsChunked()) {
            std::fprintf(stderr, "demosaic_bench: the image did not fit one block\n");
            return 1;
        }
        std::vector<uint16_t> scene(4 * static_cast<size_t>(W) * H);
        {
            auto access = source->Lock(source);
            std::memcpy(scene.data(), access->bits, scene.size() * sizeof(uint16_t));
        }
        const std::vector<uint16_t> bayer = Mosaic(scene, W, H, kRGGB);
        const std::vector<uint16_t> sixBySix = Mosaic(scene, W, H, 9);
        CDIBPtr work = source;  // reused: every run starts from a fresh copy of a mosaic

        // The median of RUNS timed runs of `run` on a fresh copy of `mosaic`, and the PSNR of the
        // last result; false from a run marks the operation failed.
        auto measure = [&](const char* name, const std::vector<uint16_t>& mosaic, const std::function<bool()>& run) {
            if (!Wanted(args, name))
                return;
            std::vector<double> times;
            for (int i = 0; i < args.runs; ++i) {
                Put(work, mosaic);
                const double start = NowMs();
                if (!run()) {
                    Report(name, -1.0);
                    return;
                }
                times.push_back(NowMs() - start);
            }
            std::sort(times.begin(), times.end());
            Report(name, times[times.size() / 2]);
            auto access = work->Lock(work);
            std::printf("psnr %s %.2f\n", name, Psnr(reinterpret_cast<const uint16_t*>(access->bits), scene, W, H));
            std::fflush(stdout);
        };
        auto filterRun = [&](uint32_t word, int mode, int simple, int secondSkip) {
            return [&, word, mode, simple, secondSkip] {
                CDemosaik filter;
                filter.m_nMaxThreads = args.threads;
                CDemosaikParams p;
                p.m_nFilters = static_cast<int32_t>(word);
                p.m_nQuality = mode;
                p.m_nInputLayout = simple;
                p.m_nColumnFactor = secondSkip;
                p.m_nFirstRow = 0;
                p.m_nLastRow = H;
                std::memcpy(p.m_aXTransPattern, kPattern, sizeof kPattern);
                return !filter.RunBasic(work, &p).IsNull();
            };
        };
        measure("demosaic-refine", bayer, filterRun(kRGGB, 1, 0, 1));
        measure("demosaic-refine5", bayer, filterRun(kRGGB, 2, 0, 1));
        measure("demosaic-quick", bayer, filterRun(kRGGB, 0, 0, 1));
        measure("demosaic-simple", bayer, filterRun(kRGGB, 1, 1, 1));
        measure("demosaic-lineskip", bayer, filterRun(kRGGB, 1, 0, 2));
        measure("demosaic-lmmse", bayer, [&] {
            auto access = work->Lock(work);
            DemosaicImageRecord record{};
            record.height = H;
            record.width = W;
            record.pixels = reinterpret_cast<uint16_t*>(access->bits);
            record.filters = kRGGB;
            return DemosaicDispatch(record, nullptr, nullptr) != 0;
        });
        measure("demosaic-6x6", sixBySix, filterRun(9, 1, 0, 1));
    }
    FreeDIBFactory();
    return 0;
}
