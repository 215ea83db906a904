// Benchmark of the effect runner on the shared 24-megapixel image of the benchmark peers, 8-bit
// (format 296) and 16-bit (format 48): a pass-through probe effect (upload, draw and read-back
// alone) beside a plain copy of the bitmap, the solid-colour effect, and the bevel pair (Emboss
// of the image, then BumpMapBlend of the image with that lighting). Each run starts from the
// bitmap in memory and ends with the read-back bitmap. Not a test: it prints
// "time <operation> ours <median ms>" per operation for the peer script, and after each operation
// "peak <operation> ours <MB>", the process's peak working set so far (operations run from the
// smallest to the largest, so each line bounds its own operation; name one operation as a fourth
// argument to measure it alone).
//
//   effectrunner_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/effects/framework/D2DCustomEffect.h"
#include "imaging/effects/point/D2DEffectAddSolidColor.h"
#include "imaging/effects/neighbourhood/D2DEffectBumpMapBlend.h"
#include "imaging/effects/neighbourhood/D2DEffectEmboss.h"
#include "imaging/effects/framework/D2DEffectRunner.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/RowLoops.h"
#include "tools/benchmarks/BenchmarkImages.h"
#include "tools/benchmarks/RunnerEffects.h"

using Microsoft::WRL::ComPtr;

namespace {

using namespace BenchmarkImages;

// {5E1A7C20-3B9D-4F61-A2C4-8D0E6F1B2A38}
constexpr CLSID CLSID_PassThroughProbe = {0x5e1a7c20, 0x3b9d, 0x4f61, {0xa2, 0xc4, 0x8d, 0x0e, 0x6f, 0x1b, 0x2a, 0x38}};

// An effect whose kernel copies its input: what the runner costs around any kernel.
class CPassThroughProbe final : public CD2DSinglePassEffect<CPassThroughProbe> {
public:
    // {5E1A7C21-3B9D-4F61-A2C4-8D0E6F1B2A38}
    static constexpr GUID kShaderId = {0x5e1a7c21, 0x3b9d, 0x4f61, {0xa2, 0xc4, 0x8d, 0x0e, 0x6f, 0x1b, 0x2a, 0x38}};
    static constexpr const wchar_t* kShaderFile = L"EffectRunnerProbe.cso";
    static constexpr UINT32 kInputs = 1;

    static HRESULT Register(ID2D1Factory1* factory)
    {
        const EffectDescriptionText text{L"Probe", L"Benchmark", L"Test", L"Copies its input", {L"Source"}, {}};
        return RegisterCustomEffect(factory, CLSID_PassThroughProbe, text, nullptr, 0, &CreateEffect);
    }
    static void RegisterKernel()
    {
        d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, [](const d2d::KernelCall& call) -> HRESULT {
            const D2D1_RECT_L r = call.outputRect;
            const d2d::Surface* in = call.inputs[0].surface;
            // Rows the input holds whole are copied as they are; elsewhere pixel by pixel,
            // transparent outside the input.
            const bool whole = in != nullptr && in->rect.left <= r.left && in->rect.right >= r.right &&
                               in->rect.top <= r.top && in->rect.bottom >= r.bottom;
            d2d::ForEachRow(r.top, r.bottom, true, [&](LONG y) {
                float* o = call.output->At(r.left, y);
                if (whole) {
                    std::memcpy(o, in->At(r.left, y), sizeof(float) * 4 * static_cast<size_t>(r.right - r.left));
                    return;
                }
                for (LONG x = r.left; x < r.right; ++x, o += 4) {
                    const d2d::Pixel p = in != nullptr ? in->Get(x, y) : d2d::Pixel{};
                    o[0] = p.r, o[1] = p.g, o[2] = p.b, o[3] = p.a;
                }
            });
            return S_OK;
        }, d2d::KernelReach::SamePixel);
    }
    IFACEMETHODIMP PrepareForRender(D2D1_CHANGE_TYPE) override { return S_OK; }

private:
    friend HRESULT CreateCustomEffect<CPassThroughProbe>(IUnknown**);
    friend ULONG ReleaseCounted<CPassThroughProbe>(ULONG&, CPassThroughProbe*);
    CPassThroughProbe() = default;
    ~CPassThroughProbe() = default;
};

void SetFloat(ID2D1Effect* effect, UINT32 index, float value)
{
    effect->SetValue(index, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "effectrunner_bench.exe", args))
        return 2;
    // The solid colour and the bevel pair within 2x of their OpenCV peers; the pass-through probe and
    // the plain copy show the runner's fixed cost beside a copy and have no goal.
    Goal(args, "runner-solidcolor8", "opencv-addWeighted", 2.0);
    Goal(args, "runner-solidcolor16", "opencv-addWeighted", 2.0);
    Goal(args, "runner-bevel8", "opencv-filter2D", 2.0);
    Goal(args, "runner-bevel16", "opencv-filter2D", 2.0);
    Headline(args, "runner-solidcolor8");
    InitDIBFactory();
    int failures = 0;
    {
        CDIBPtr image8 = Load(args.folder + "/bgra8.raw", args.width, args.height, 32);
        CDIBPtr image16 = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (image8.IsNull() || image16.IsNull()) {
            std::fprintf(stderr, "effectrunner_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        for (const bool wide : {false, true}) {
            const CDIBPtr& image = wide ? image16 : image8;
            const std::string depth = wide ? "16" : "8";
            CD2DEffectRunner runner(wide);
            ComPtr<ID2D1Effect> probe = MakeRunnerEffect(runner, &CPassThroughProbe::Register, CLSID_PassThroughProbe);
            ComPtr<ID2D1Effect> solid =
                MakeRunnerEffect(runner, &CD2DEffectAddSolidColor::Register, CLSID_D2DEffectAddSolidColor);
            ComPtr<ID2D1Effect> emboss = MakeRunnerEffect(runner, &CD2DEffectEmboss::Register, CLSID_D2DEffectEmboss);
            ComPtr<ID2D1Effect> bump = MakeRunnerEffect(runner, &CD2DEffectBumpMapBlend::Register, CLSID_D2DEffectBumpMapBlend);
            if (!probe || !solid || !emboss || !bump) {
                std::fprintf(stderr, "effectrunner_bench: no effects on the runner's context\n");
                return 1;
            }
            // The solid-colour filter's settings: an 8-bit colour times 1/256 at alpha 0.3.
            SetFloat(solid.Get(), CD2DEffectAddSolidColor::kRed, 200 * 0.00390625f);
            SetFloat(solid.Get(), CD2DEffectAddSolidColor::kGreen, 40 * 0.00390625f);
            SetFloat(solid.Get(), CD2DEffectAddSolidColor::kBlue, 90 * 0.00390625f);
            SetFloat(solid.Get(), CD2DEffectAddSolidColor::kAlpha, 0.3f);
            // The bevel style's scaling of angle 120, elevation 400 and weight 1.
            SetFloat(emboss.Get(), CD2DEffectEmboss::kAzimuth, 120 * 0.0055555557f);
            SetFloat(emboss.Get(), CD2DEffectEmboss::kElevation, 400 * 0.00125f);
            SetFloat(emboss.Get(), CD2DEffectEmboss::kWeight, 0.6666667f);
            bump->SetInputEffect(1, emboss.Get(), TRUE);
            std::shared_ptr<CDirect2DContextWrapper> wrapper = runner.GetContextWrapper();

            auto render = [&](const ComPtr<ID2D1Effect>& effect, bool bevel) {
                ComPtr<ID2D1Bitmap1> upload;
                if (bevel) {
                    // The emboss reads its own upload of the image; the runner's goes to input 0.
                    wrapper->GetD2DBitmapFromDIB(upload, image, false, false, true);
                    if (!upload)
                        return false;
                    emboss->SetInput(0, upload.Get(), TRUE);
                }
                if (!runner.SetSourceImage(image))
                    return false;
                runner.SetEffect(effect);
                CDIBPtr result = runner.RenderEffectToDIB();
                if (bevel)
                    emboss->SetInput(0, nullptr, TRUE);
                return !result.IsNull();
            };
            struct Operation {
                std::string name;
                std::function<bool()> work;
            };
            const std::vector<Operation> operations = {
                {"copy" + depth,
                 [&] {
                     CDIBPtr copy;
                     GetDIBFactory()->CopyDIB(copy, image);
                     return !copy.IsNull();
                 }},
                {"runner-probe" + depth, [&] { return render(probe, false); }},
                {"runner-solidcolor" + depth, [&] { return render(solid, false); }},
                {"runner-bevel" + depth, [&] { return render(bump, true); }},
            };
            for (const Operation& op : operations) {
                if (!Wanted(args, op.name))
                    continue;
                const double ms = Median(args.runs, op.work);
                if (ms < 0.0) {
                    std::fprintf(stderr, "effectrunner_bench: %s failed\n", op.name.c_str());
                    Report(op.name.c_str(), -1.0);
                    ++failures;
                    continue;
                }
                std::printf("time %s ours %.1f\n", op.name.c_str(), ms);
                std::printf("peak %s ours %.0f\n", op.name.c_str(), ReadPeakMemory().workingSetMB);
                std::fflush(stdout);
            }
        }
    }
    FreeDIBFactory();
    return failures == 0 ? 0 : 1;
}
