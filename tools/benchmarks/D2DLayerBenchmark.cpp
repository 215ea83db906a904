// Benchmark of our CPU Direct2D effect layer through the effect runner on the shared 24-megapixel
// 8-bit image: the built-in Gaussian blur at a standard deviation of 25, and a graph of 13 built-in
// effects (scales, blurs, crops, a border and arithmetic composites: a local-contrast shape). Each
// run uploads the bitmap, draws and reads the result back. Not a test: it prints
// "time <operation> ours <median ms>" and "peak <operation> ours <MB>" (the process's peak working
// set so far) per operation, for peers.sh to set beside OpenCV on float RGBA (cv2.GaussianBlur,
// cv2.resize, cv2.addWeighted) and vips gaussblur. The graph runs first, and before it, untimed, a
// one-node copy (a Crop) through the runner with a second upload held: the program with the image,
// both input bitmaps and the output bitmaps. "memory d2d-graph13 <MB> budget 512" is what the
// graph's peak working set lies above that copy's, against the goal of input and output bitmaps
// plus 0.5 GB.
//
//   d2dlayer_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imaging/effects/framework/D2DEffectGraph.h"
#include "imaging/effects/framework/D2DEffectRunner.h"
#include "platform/d2d/D2DCompat.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "tools/benchmarks/BenchmarkImages.h"

using Microsoft::WRL::ComPtr;

using namespace BenchmarkImages;

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "d2dlayer_bench.exe", args))
        return 2;
    // No goal: the layer's blur and graph are reported beside OpenCV and vips on float RGBA.
    Headline(args, "d2d-blur25");
    InitDIBFactory();
    int failures = 0;
    {
        CDIBPtr image = Load(args.folder + "/bgra8.raw", args.width, args.height, 32);
        if (image.IsNull()) {
            std::fprintf(stderr, "d2dlayer_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        CD2DEffectRunner runner(false);
        std::shared_ptr<CDirect2DContextWrapper> wrapper = runner.GetContextWrapper();
        ComPtr<ID2D1DeviceContext> context;
        if (wrapper)
            wrapper->GetDeviceContext(context);
        if (!context) {
            std::fprintf(stderr, "d2dlayer_bench: no device context\n");
            return 1;
        }
        const auto make = [&](REFCLSID id) {
            ComPtr<ID2D1Effect> e;
            context->CreateEffect(id, e.GetAddressOf());
            return e;
        };
        const D2D1_VECTOR_4F imageRect{0.0f, 0.0f, static_cast<float>(args.width), static_cast<float>(args.height)};

        ComPtr<ID2D1Effect> blur25 = make(CLSID_D2D1GaussianBlur);
        // The graph: half-size blur brought back up, a sharpening composite against the upload, a
        // border, another blur, a half-size round trip, and the final mix with the runner's source.
        std::vector<ComPtr<ID2D1Effect>> nodes = {
            make(CLSID_D2D1Scale),        make(CLSID_D2D1GaussianBlur), make(CLSID_D2D1Scale),
            make(CLSID_D2D1Crop),         make(CLSID_D2D1GaussianBlur), make(CLSID_D2D1ArithmeticComposite),
            make(CLSID_D2D1Border),       make(CLSID_D2D1GaussianBlur), make(CLSID_D2D1Crop),
            make(CLSID_D2D1Scale),        make(CLSID_D2D1Scale),        make(CLSID_D2D1Crop),
            make(CLSID_D2D1ArithmeticComposite)};
        bool made = blur25 != nullptr;
        for (const auto& n : nodes)
            made = made && n != nullptr;
        if (!made) {
            std::fprintf(stderr, "d2dlayer_bench: the built-in effects cannot be made\n");
            return 1;
        }
        SetEffectValue(blur25.Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, 25.0f);
        SetEffectValue(nodes[0].Get(), D2D1_SCALE_PROP_SCALE, D2D1_VECTOR_2F{0.5f, 0.5f});
        SetEffectValue(nodes[1].Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, 8.0f);
        SetEffectValue(nodes[2].Get(), D2D1_SCALE_PROP_SCALE, D2D1_VECTOR_2F{2.0f, 2.0f});
        SetEffectValue(nodes[3].Get(), D2D1_CROP_PROP_RECT, imageRect);
        SetEffectValue(nodes[4].Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, 2.0f);
        SetEffectValue(nodes[5].Get(), D2D1_ARITHMETICCOMPOSITE_PROP_COEFFICIENTS, D2D1_VECTOR_4F{0.0f, 1.5f, -0.5f, 0.0f});
        SetEffectValue(nodes[7].Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, 4.0f);
        SetEffectValue(nodes[8].Get(), D2D1_CROP_PROP_RECT, imageRect);
        SetEffectValue(nodes[9].Get(), D2D1_SCALE_PROP_SCALE, D2D1_VECTOR_2F{0.5f, 0.5f});
        SetEffectValue(nodes[10].Get(), D2D1_SCALE_PROP_SCALE, D2D1_VECTOR_2F{2.0f, 2.0f});
        SetEffectValue(nodes[11].Get(), D2D1_CROP_PROP_RECT, imageRect);
        SetEffectValue(nodes[12].Get(), D2D1_ARITHMETICCOMPOSITE_PROP_COEFFICIENTS, D2D1_VECTOR_4F{0.0f, 0.5f, 0.5f, 0.0f});
        for (size_t i = 1; i < nodes.size(); ++i)
            if (i != 5 && i != 12)
                nodes[i]->SetInputEffect(0, nodes[i - 1].Get(), TRUE);
        nodes[5]->SetInputEffect(1, nodes[4].Get(), TRUE);
        nodes[6]->SetInputEffect(0, nodes[5].Get(), TRUE);
        nodes[12]->SetInputEffect(1, nodes[11].Get(), TRUE);

        const auto render = [&](const ComPtr<ID2D1Effect>& effect, bool graph) {
            ComPtr<ID2D1Bitmap1> upload;
            if (graph) {
                // The graph's own start reads a second upload; the runner's source goes to the last node.
                wrapper->GetD2DBitmapFromDIB(upload, image, false, false, true);
                if (!upload)
                    return false;
                nodes[0]->SetInput(0, upload.Get(), TRUE);
                nodes[5]->SetInput(0, upload.Get(), TRUE);
            }
            if (!runner.SetSourceImage(image))
                return false;
            runner.SetEffect(effect);
            const CDIBPtr result = runner.RenderEffectToDIB();
            if (graph) {
                nodes[0]->SetInput(0, nullptr, TRUE);
                nodes[5]->SetInput(0, nullptr, TRUE);
            }
            return !result.IsNull();
        };
        // The peak of a one-node copy holding what the graph's runs hold besides their working
        // memory (the image, both uploads, the runner's output): nothing has drawn before it.
        double copyPeak = -1.0;
        if (Wanted(args, "d2d-graph13")) {
            ComPtr<ID2D1Effect> copy = make(CLSID_D2D1Crop);
            ComPtr<ID2D1Bitmap1> upload;
            wrapper->GetD2DBitmapFromDIB(upload, image, false, false, true);
            if (copy && upload && runner.SetSourceImage(image)) {
                runner.SetEffect(copy);
                if (!runner.RenderEffectToDIB().IsNull())
                    copyPeak = ReadPeakMemory().workingSetMB;
                runner.SetEffect(nullptr);
            }
            if (copyPeak < 0.0)
                std::fprintf(stderr, "d2dlayer_bench: the one-node copy failed\n");
        }
        const struct {
            const char* name;
            ComPtr<ID2D1Effect> effect;
            bool graph;
        } operations[] = {{"d2d-graph13", nodes.back(), true}, {"d2d-blur25", blur25, false}};
        for (const auto& op : operations) {
            if (!Wanted(args, op.name))
                continue;
            const double ms = Median(args.runs, [&] { return render(op.effect, op.graph); });
            if (ms < 0.0) {
                std::fprintf(stderr, "d2dlayer_bench: %s failed\n", op.name);
                Report(op.name, -1.0);
                ++failures;
                continue;
            }
            Report(op.name, ms);
            const double peak = ReadPeakMemory().workingSetMB;
            std::printf("peak %s ours %.0f\n", op.name, peak);
            if (op.graph && copyPeak >= 0.0)
                std::printf("memory %s %.0f budget 512 (peak %.0f MB, the one-node copy's %.0f MB)\n", op.name,
                            peak - copyPeak, peak, copyPeak);
            std::fflush(stdout);
        }
    }
    FreeDIBFactory();
    return failures == 0 ? 0 : 1;
}
