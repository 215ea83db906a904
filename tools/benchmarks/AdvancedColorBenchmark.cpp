// Benchmark of the advanced colour processor on the shared 24-megapixel image that
// tools/benchmarks/peers.sh writes. Not a test: it prints one line per operation, "time <operation>
// ours <median ms>", for peers.sh to set beside the native Little CMS peer (peers/lcms_peer.c):
//
//   advcolour-table24, advcolour-table64  TransformPixel in mode 1 (the colour-table lookup) on
//                                         every pixel at 24 and 64 bits; the peer runs
//                                         cmsDoTransform through a 28-node 16-bit table
//   advcolour-hsb24, advcolour-hsb64      TransformPixel in mode 0 (the hue/saturation/brightness
//                                         engine); no peer
//   advcolour-apply1mp                    Apply with a saturation delta, the direct CIECAM02
//                                         evaluation, on the first megapixel; the peer runs
//                                         CIECAM02 forward and reverse per pixel
//   advcolour-setup                       Setup in mode 1 (the 21,952 node evaluations); no peer
//
//   advcolour_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tools/benchmarks/BenchmarkImages.h"
#include "imaging/develop/colour/AdvancedColorProcessor.h"

namespace {

using namespace BenchmarkImages;

constexpr int32_t kApplyPixels = 1000000;

// Every pixel of the picture through op, written to out (B, G, R bytes or R, G, B, A words).
template <class Op>
bool RunPixels(const CDIBPtr& dib, std::vector<uint8_t>& out, int32_t limit, Op op)
{
    auto lock = dib->Lock(dib);
    auto rows = lock->GetFunctor_GetRowPointer();
    const int32_t width = static_cast<int32_t>(dib->GetWidth());
    const int32_t height = static_cast<int32_t>(dib->GetHeight());
    const bool sixteen = dib->GetBitCount() == 64;
    const size_t pixelBytes = sixteen ? 8 : 3;
    const int32_t lastRow = std::min<int64_t>(height, (static_cast<int64_t>(limit) + width - 1) / width);
    out.resize(static_cast<size_t>(width) * lastRow * pixelBytes);
#pragma omp parallel for schedule(static)
    for (int32_t y = 0; y < lastRow; ++y) {
        const uint8_t* src = rows(y);
        uint8_t* dst = &out[static_cast<size_t>(y) * width * pixelBytes];
        for (int32_t x = 0; x < width; ++x) {
            if (sixteen) {
                const uint16_t* s = reinterpret_cast<const uint16_t*>(src) + x * 4;
                uint16_t* d = reinterpret_cast<uint16_t*>(dst) + x * 4;
                int32_t r = s[0], g = s[1], b = s[2];
                op(r, g, b);
                d[0] = static_cast<uint16_t>(r);
                d[1] = static_cast<uint16_t>(g);
                d[2] = static_cast<uint16_t>(b);
                d[3] = s[3];
            } else {
                const uint8_t* s = src + x * 3;
                uint8_t* d = dst + x * 3;
                int32_t r = s[2], g = s[1], b = s[0];
                op(r, g, b);
                d[0] = static_cast<uint8_t>(b);
                d[1] = static_cast<uint8_t>(g);
                d[2] = static_cast<uint8_t>(r);
            }
        }
    }
    return true;
}

CAdvancedColorProcessorParams TableRecord()
{
    CAdvancedColorProcessorParams p;
    p.Mode = 1;
    p.Saturation = 0.2f;
    p.HueSliders[2] = 0.3f;
    p.BrightnessSliders[5] = -0.2f;
    return p;
}

CAdvancedColorProcessorParams EngineRecord()
{
    CAdvancedColorProcessorParams p;
    p.Mode = 0;
    p.Saturation = 0.2f;
    p.Vibrance = 0.1f;
    for (int i = 0; i < 256; ++i)
        p.BrightnessCurve[i] = (i % 32) - 16;
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "advcolour_bench.exe", args))
        return 2;
    // Within 2x of Little CMS doing the same table lookup or CIECAM02 round trip; the engine of mode 0
    // and the set-up have no peer.
    for (const char* operation : {"advcolour-table24", "advcolour-table64", "advcolour-apply1mp"})
        Goal(args, operation, "lcms", 2.0);
    Headline(args, "advcolour-table24");
    InitDIBFactory();
    {
        CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        CDIBPtr rgba16 = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (bgr.IsNull() || rgba16.IsNull()) {
            std::fprintf(stderr, "advcolour_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        std::vector<uint8_t> out;
        const int32_t all = args.width * args.height;
        for (const CDIBPtr* image : {&bgr, &rgba16}) {
            const bool sixteen = (*image)->GetBitCount() == 64;
            CAdvancedColorProcessor table;
            if (!table.Setup(TableRecord(), sixteen))
                return 1;
            Measure(args, sixteen ? "advcolour-table64" : "advcolour-table24", [&] {
                return RunPixels(*image, out, all,
                                 [&](int32_t& r, int32_t& g, int32_t& b) { table.TransformPixel(r, g, b); });
            });
            CAdvancedColorProcessor engine;
            if (!engine.Setup(EngineRecord(), sixteen))
                return 1;
            Measure(args, sixteen ? "advcolour-hsb64" : "advcolour-hsb24", [&] {
                return RunPixels(*image, out, all,
                                 [&](int32_t& r, int32_t& g, int32_t& b) { engine.TransformPixel(r, g, b); });
            });
        }
        CAdvancedColorProcessor direct;
        if (!direct.Setup(TableRecord(), false))
            return 1;
        const LocalAdjustmentWeights none;
        Measure(args, "advcolour-apply1mp", [&] {
        return RunPixels(bgr, out, kApplyPixels, [&](int32_t& r, int32_t& g, int32_t& b) {
            direct.Apply(*direct.CurrentParams(), r, g, b, 10, 0, none);
        });
               });
        CAdvancedColorProcessor setup;
        Measure(args, "advcolour-setup", [&] { return setup.Setup(TableRecord(), false); });
    }
    FreeDIBFactory();
    return 0;
}
