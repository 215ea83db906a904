// Benchmark of the alpha-channel routines and the HSL table on the shared 24-megapixel image that
// tools/benchmarks/peers.sh writes: premultiply, unpremultiply and the content bounding rectangle
// at 32 and 64 bits, and the HSL table of the 24-bit image with the floor of a new table (a fresh
// block of its size written once). Not a test: it prints one line per
// operation, "time <operation> ours <median ms>", for peers.sh to set beside the native peers.
//
//   alpha_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
// The folder holds the raw images of peers.sh: bgr8.raw, bgra8.raw and rgba16.raw, top row first,
// 6000 x 4000 (size.txt).
#include <windows.h>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "tools/benchmarks/BenchmarkImages.h"
#include "imaging/filters/framework/AlphaChannel.h"
#include "imaging/filters/framework/ImageFilter.h"

namespace {

using namespace BenchmarkImages;

class HSLOwner : public CImageFilter {
public:
    CDIBPtr RunBasic(CDIBPtr&, CFilterParams*) override { return CDIBPtr(); }
};

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "alpha_bench.exe", args))
        return 2;
    // Within 2x of OpenCV, the faster peer; the HSL table against OpenCV's float HLS conversion, which
    // writes floats as the table does. The new table's floor has no peer.
    for (const char* depth : {"8", "16"})
        for (const char* operation : {"premultiply", "unpremultiply", "boundingrect"})
            Goal(args, std::string(operation) + depth, "opencv", 2.0);
    Goal(args, "hsltable8", "opencv-HLS-float", 2.0);
    Headline(args, "premultiply8");
    const std::string& folder = args.folder;
    const int32_t width = args.width, height = args.height;
    InitDIBFactory();
    {
        CDIBPtr bgra = Load(folder + "/bgra8.raw", width, height, 32);
        CDIBPtr rgba16 = Load(folder + "/rgba16.raw", width, height, 64);
        CDIBPtr bgr = Load(folder + "/bgr8.raw", width, height, 24);
        if (bgra.IsNull() || rgba16.IsNull() || bgr.IsNull()) {
            std::fprintf(stderr, "alpha_bench: cannot read the images of %s\n", folder.c_str());
            return 1;
        }
        struct Pair {
            const char* depth;
            CDIBPtr image;
        };
        for (const Pair& pair : {Pair{"8", bgra}, Pair{"16", rgba16}}) {
            const std::string suffix = pair.depth;
            CDIBPtr premultiplied = PremultiplyAlpha(pair.image);
            Measure(args, "premultiply" + suffix, [&] { return !PremultiplyAlpha(pair.image).IsNull(); });
            Measure(args, "unpremultiply" + suffix, [&] { return !UnpremultiplyAlpha(premultiplied).IsNull(); });
            RECT box{};
            Measure(args, "boundingrect" + suffix, [&] {
                box = GetContentBoundingRect(pair.image);
                return box.left <= box.right;
            });
        }
        // The floor of the table: a new block of its size (12 bytes per pixel) written once on
        // the same threads; under Wine the first touch of fresh pages is most of the table's cost.
        Measure(args, "newtable-floor", [&] {
            const size_t rowFloats = static_cast<size_t>(width) * 3;
            std::unique_ptr<float[]> block(new (std::nothrow) float[rowFloats * height]);
            if (!block)
                return false;
            float* entries = block.get();
#pragma omp parallel for schedule(static)
            for (int32_t y = 0; y < height; ++y)
                std::fill(entries + y * rowFloats, entries + (y + 1) * rowFloats, 0.5f);
            return entries[rowFloats * height - 1] == 0.5f;
        });
        HSLOwner owner;
        owner.m_pInputDIB = bgr;
        Measure(args, "hsltable8", [&] {
            owner.ResetCaches();
            return owner.GetHSLTableCache(nullptr, nullptr) != nullptr;
        });
    }
    FreeDIBFactory();
    return 0;
}
