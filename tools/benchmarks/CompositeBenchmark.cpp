// Benchmark of compositing on the shared 24-megapixel image of the benchmark peers: a 32-bit layer
// over an opaque 32-bit base with source-over (Normal at 100 and 60 percent), Multiply and Screen
// on 24-bit images, and a Normal through an 8-bit mask. Each run composites in place into a fresh
// copy of the base (the copy is not timed). Not a test: it prints one line per operation,
// "time <operation> ours <median ms>", for the peer script to set beside the native peers.
//
//   composite_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
// The folder holds bgr8.raw and bgra8.raw, top row first, and size.txt.
#include <windows.h>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "tools/benchmarks/BenchmarkImages.h"
#include "imaging/filters/composite/BlendModes.h"
#include "imaging/filters/composite/Composite.h"

namespace {

using namespace BenchmarkImages;

// The same pixels, mirrored left to right, so that layer and base differ everywhere.
CDIBPtr Mirrored(const CDIBPtr& source)
{
    CDIBPtr out;
    GetDIBFactory()->CopyDIB(out, source);
    auto from = source->Lock(source);
    auto to = out->Lock(out);
    const int32_t bytes = source->GetBitCount() / 8;
    const int32_t width = source->GetWidth();
    for (int32_t y = 0; y < source->GetHeight(); ++y) {
        const uint8_t* s = from->GetFunctor_GetRowPointer()(y);
        uint8_t* d = to->GetFunctor_GetRowPointer()(y);
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(d + x * bytes, s + (width - 1 - x) * bytes, bytes);
    }
    return out;
}

// An 8-bit grey bitmap of the alpha channel of a 32-bit one; with opaque set, every alpha
// becomes 255 instead.
CDIBPtr AlphaPlane(const CDIBPtr& source, bool makeOpaque)
{
    CDIBPtr mask;
    GetDIBFactory()->GetDIB(mask, source->GetWidth(), source->GetHeight(), 8);
    auto from = source->Lock(source);
    auto to = mask->Lock(mask);
    for (int32_t y = 0; y < source->GetHeight(); ++y) {
        uint8_t* s = from->GetFunctor_GetRowPointer()(y);
        uint8_t* m = to->GetFunctor_GetRowPointer()(y);
        for (int32_t x = 0; x < source->GetWidth(); ++x) {
            m[x] = s[4 * x + 3];
            if (makeOpaque)
                s[4 * x + 3] = 255;
        }
    }
    return mask;
}

// The median time of the composite, each run on a fresh copy of base.
double Median(int runs, const CDIBPtr& base, const std::function<bool(const CDIBPtr&)>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        CDIBPtr dest;
        GetDIBFactory()->CopyDIB(dest, base);
        if (dest.IsNull())
            return -1.0;
        const double start = NowMs();
        if (!work(dest))
            return -1.0;
        times.push_back(NowMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

CompositeParams Params(int mode, int opacity, int alphaMode)
{
    CompositeParams p{};
    p.alphaMode = alphaMode;
    p.blendMode = mode;
    p.opacity = opacity;
    p.coverageLimit = 100;
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "composite_bench.exe", args))
        return 2;
    // Within 2x of OpenCV, the faster peer.
    for (const char* operation : {"over100", "over60", "masked24"})
        Goal(args, operation, "opencv-blendLinear", 2.0);
    for (const char* operation : {"multiply24", "screen24"})
        Goal(args, operation, "opencv", 2.0);
    Headline(args, "over60");
    const std::string& folder = args.folder;
    const int runs = args.runs;
    const int32_t width = args.width, height = args.height;
    InitDIBFactory();
    {
        CDIBPtr layer32 = Load(folder + "/bgra8.raw", width, height, 32);
        CDIBPtr bgr = Load(folder + "/bgr8.raw", width, height, 24);
        if (layer32.IsNull() || bgr.IsNull()) {
            std::fprintf(stderr, "composite_bench: cannot read the images of %s\n", folder.c_str());
            return 1;
        }
        // The base is the mirrored image made opaque; the layer keeps its alpha.
        CDIBPtr base32 = Mirrored(layer32);
        AlphaPlane(base32, true);
        CDIBPtr mask = AlphaPlane(layer32, false);
        CDIBPtr base24 = Mirrored(bgr);
        auto run = [&](const CDIBPtr& layer, const CDIBPtr& layerMask, const CompositeParams& p) {
            return [&layer, &layerMask, p](const CDIBPtr& dest) {
                return CompositeImageCore(dest, CDIBPtr(), layer, layerMask, &p, nullptr, nullptr, CDIBPtr(),
                                          CDIBPtr(), CDIBPtr()) == 1;
            };
        };
        const CDIBPtr none;
        const auto measure = [&](const char* operation, const CDIBPtr& base,
                                 const std::function<bool(const CDIBPtr&)>& work) {
            if (Wanted(args, operation))
                Report(operation, Median(runs, base, work));
        };
        measure("over100", base32, run(layer32, none, Params(kBlendNormal, 100, 1)));
        measure("over60", base32, run(layer32, none, Params(kBlendNormal, 60, 1)));
        measure("multiply24", base24, run(bgr, none, Params(kBlendMultiply, 100, 0)));
        measure("screen24", base24, run(bgr, none, Params(kBlendScreen, 100, 0)));
        measure("masked24", base24, run(bgr, mask, Params(kBlendNormal, 100, 0)));
    }
    FreeDIBFactory();
    return 0;
}
