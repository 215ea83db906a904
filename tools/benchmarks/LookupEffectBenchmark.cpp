// Benchmark of the lookup-table effects through the effect runner on the shared 24-megapixel
// image, 8-bit (format 296) and 16-bit (format 48): the photo look 100 (resource 8844), the 3D LUT
// of a curved 33-level table (R = g^2, G = 1 - r, B = 0.25 + 0.5 b r) on its 6 x 6 tile grid, low
// light (curve sqrt(level) 0.9), advanced colour (three bands moved), colour balance (the layer's
// lookup bitmap) and LCE (brightening and darkening 0.5 at the image's size), beside the runner's
// pass-through (a Crop without a rectangle). Each run starts from the bitmap in memory and ends
// with the read-back bitmap. Not a test: per operation it prints "time <operation> ours <median
// ms>" for peers.sh (ffmpeg's lut3d on the same tables as .cube files, OpenCV's LUT, HLS round
// trip and detailEnhance stand beside them), then "peak <operation> ours <MB>", the process's
// peak working set so far. Name one operation as a fourth argument to measure it alone.
//
//   lookup_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imaging/effects/looks/D2DEffect3DLUT.h"
#include "imaging/effects/point/D2DEffectAdvancedColor.h"
#include "imaging/effects/point/D2DEffectColorBalance.h"
#include "imaging/effects/framework/D2DEffectGraph.h"
#include "imaging/effects/neighbourhood/D2DEffectLCE.h"
#include "imaging/effects/neighbourhood/D2DEffectLocalToneMap.h"
#include "imaging/effects/looks/D2DEffectLowLight.h"
#include "imaging/effects/looks/D2DEffectPhotoEffect.h"
#include "platform/d2d/D2DCompat.h"
#include "tools/benchmarks/BenchmarkImages.h"
#include "tools/benchmarks/RunnerEffects.h"

using Microsoft::WRL::ComPtr;

using namespace BenchmarkImages;

namespace {

// The LCE user registers the tone map it builds on as well.
HRESULT RegisterLCE(ID2D1Factory1* factory)
{
    const HRESULT hr = CD2DEffectLocalToneMap::Register(factory);
    return FAILED(hr) ? hr : CD2DEffectLCE::Register(factory);
}

std::vector<float> CurvedTable(UINT32 n)
{
    std::vector<float> table;
    for (UINT32 r = 0; r < n; ++r)
        for (UINT32 g = 0; g < n; ++g)
            for (UINT32 b = 0; b < n; ++b) {
                const float rf = r / float(n - 1), gf = g / float(n - 1), bf = b / float(n - 1);
                table.insert(table.end(), {gf * gf, 1.0f - rf, 0.25f + 0.5f * bf * rf});
            }
    return table;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "lookup_bench.exe", args))
        return 2;
    // Within 2x of the peer doing the same lookups; LCE is reported, and the pass-through shows the
    // runner's fixed cost beside a copy.
    for (const char* depth : {"8", "16"}) {
        const bool wide = depth[0] == '1';
        Goal(args, std::string("photo") + depth, "ffmpeg-lut3d", 2.0);
        Goal(args, std::string("lut3d-33-") + depth, "ffmpeg-lut3d", 2.0);
        Goal(args, std::string("lowlight") + depth, wide ? "numpy-take" : "opencv-LUT", 2.0);
        Goal(args, std::string("advcolour") + depth, wide ? "opencv-HLS-float" : "opencv-HLS", 2.0);
        Goal(args, std::string("colourbalance") + depth, wide ? "opencv-HLS-float" : "opencv-HLS", 2.0);
    }
    Headline(args, "lut3d-33-8");
    InitDIBFactory();
    int failures = 0;
    {
        const D2D1_VECTOR_2F size{static_cast<float>(args.width), static_cast<float>(args.height)};
        for (const bool wide : {false, true}) {
            const std::string depth = wide ? "16" : "8";
            CD2DEffectRunner runner(wide);
            std::shared_ptr<CDirect2DContextWrapper> wrapper = runner.GetContextWrapper();
            ComPtr<ID2D1Bitmap1> cube, balance;
            const std::vector<float> table = CurvedTable(33);
            Create3DLUTBitmap(cube, wrapper, table.data(), table.size(), 33, Choose3DLUTTileGrid(33));
            static float lookup[CD2DEffectColorBalance::kLookupFloats];
            CD2DEffectColorBalance::FillLookupBuffer(lookup);
            balance = CD2DEffectColorBalance::CreateLookupBitmap(wrapper, lookup);
            struct Operation {
                std::string name;
                HRESULT (*registerEffect)(ID2D1Factory1*);
                CLSID clsid;
                std::function<void(ID2D1Effect*)> setUp;
            };
            const std::vector<Operation> operations = {
                {"lookup-passthrough" + depth, nullptr, CLSID_D2D1Crop, [](ID2D1Effect*) {}},
                {"photo" + depth, &CD2DEffectPhotoEffect::Register, CLSID_D2DEffectPhotoEffect,
                 [](ID2D1Effect* e) { SetEffectValue(e, CD2DEffectPhotoEffect::kColorLUTID, UINT32(8844)); }},
                {"lut3d-33-" + depth, &CD2DEffect3DLUT::Register, CLSID_D2DEffect3DLUT,
                 [&](ID2D1Effect* e) {
                     const LUTTileGrid grid = Choose3DLUTTileGrid(33);
                     SetEffectValue(e, CD2DEffect3DLUT::kDims, D2D1_VECTOR_2F{float(grid.columns), float(grid.rows)});
                     SetEffectValue(e, CD2DEffect3DLUT::kTileSize, 33.0f);
                     e->SetInput(1, cube.Get(), TRUE);
                 }},
                {"lowlight" + depth, &CD2DEffectLowLight::Register, CLSID_D2DEffectLowLight,
                 [](ID2D1Effect* e) {
                     float curve[256];
                     for (int i = 0; i < 256; ++i)
                         curve[i] = std::sqrt(i / 255.0f) * 0.9f;
                     e->SetValue(CD2DEffectLowLight::kCurve, D2D1_PROPERTY_TYPE_BLOB,
                                 reinterpret_cast<const BYTE*>(curve), sizeof curve);
                 }},
                {"advcolour" + depth, &CD2DEffectAdvancedColor::Register, CLSID_D2DEffectAdvancedColor,
                 [](ID2D1Effect* e) {
                     SetEffectValue(e, CD2DEffectAdvancedColor::kVibrance, 0.3f);
                     SetEffectValue(e, CD2DEffectAdvancedColor::kHue0 + 3, 40.0f);
                     SetEffectValue(e, CD2DEffectAdvancedColor::kSaturation0 + 5, -30.0f);
                     SetEffectValue(e, CD2DEffectAdvancedColor::kLightness0, 60.0f);
                 }},
                {"colourbalance" + depth, &CD2DEffectColorBalance::Register, CLSID_D2DEffectColorBalance,
                 [&](ID2D1Effect* e) {
                     SetEffectValue(e, CD2DEffectColorBalance::kHue, 0.2f);
                     SetEffectValue(e, CD2DEffectColorBalance::kSaturation, 0.3f);
                     SetEffectValue(e, CD2DEffectColorBalance::kLightness, -0.1f);
                     e->SetInput(1, balance.Get(), TRUE);
                 }},
                {"lce" + depth, &RegisterLCE, CLSID_D2DEffectLCE,
                 [size](ID2D1Effect* e) {
                     SetEffectValue(e, CD2DEffectLCE::kBrightening, 0.5f);
                     SetEffectValue(e, CD2DEffectLCE::kDarkening, 0.5f);
                     SetEffectValue(e, CD2DEffectLCE::kImageSize, size);
                 }},
            };
            bool wanted = args.only.empty();
            for (const Operation& op : operations)
                wanted = wanted || op.name == args.only;
            if (!wanted)
                continue;
            const CDIBPtr image = wide ? Load(args.folder + "/rgba16.raw", args.width, args.height, 64)
                                       : Load(args.folder + "/bgra8.raw", args.width, args.height, 32);
            if (image.IsNull() || !cube || !balance) {
                std::fprintf(stderr, "lookup_bench: cannot read the images of %s or make the tables\n",
                             args.folder.c_str());
                return 1;
            }
            for (const Operation& op : operations) {
                if (!Wanted(args, op.name))
                    continue;
                ComPtr<ID2D1Effect> effect = MakeRunnerEffect(runner, op.registerEffect, op.clsid);
                if (!effect) {
                    std::fprintf(stderr, "lookup_bench: %s cannot be made on the runner's context\n", op.name.c_str());
                    Report(op.name.c_str(), -1.0);
                    ++failures;
                    continue;
                }
                op.setUp(effect.Get());
                const double ms = Median(args.runs, [&] { return RenderThroughRunner(runner, image, effect); });
                runner.SetEffect(nullptr);
                if (ms < 0.0) {
                    std::fprintf(stderr, "lookup_bench: %s failed\n", op.name.c_str());
                    Report(op.name.c_str(), -1.0);
                    ++failures;
                    continue;
                }
                Report(op.name.c_str(), ms);
                const PeakMemory peak = ReadPeakMemory();
                std::printf("peak %s ours %.0f\n", op.name.c_str(), peak.workingSetMB);
                std::fflush(stdout);
            }
        }
    }
    FreeDIBFactory();
    return failures == 0 ? 0 : 1;
}
