// Benchmark of the tone stages' extra pass (clarity, soft focus, post-crop vignette, the colour
// matrix) on the shared 24-megapixel images that tools/benchmarks/peers.sh writes, 24-bit and
// 64-bit, and of pixel targeting's first pass with colour sectors and a luma curve on the 24-bit
// image. The Gaussian blur the pass reads (radius 144) is made and timed apart, then kept in the
// filter's blur cache for the pass runs, as a tone stage's second run on the same image finds it.
// Not a test: it prints "time <operation> ours <median ms>" per operation for peers.sh, the goal
// of each operation that has one (at most twice the time of the fastest peer doing the same
// arithmetic: OpenCV's primitives on the 24-bit image, the libvips pipeline on the 64-bit one),
// and for the pass the peak working set it adds to the image and the blur ("peak") beside its
// budget ("budget": image + blur + 2 MB).
//
//   extrapass_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/develop/effects/DevelopTuningPartIII.h"
#include "imaging/develop/local/PixelTargetingMask.h"
#include "tools/benchmarks/BenchmarkImages.h"

namespace {

using namespace BenchmarkImages;

constexpr int32_t kBlurRadius = 144;

enum class Pass { Clarity, SoftFocus, Vignette, AllWithMatrix };

CDevelopTuningPartIIIParams Record(Pass pass)
{
    CDevelopTuningPartIIIParams r;
    r.m_nBlurRadius = kBlurRadius;
    r.m_bInPlace = 1;
    if (pass == Pass::Clarity || pass == Pass::AllWithMatrix)
        r.m_dClarityStrength = 0.4;
    if (pass == Pass::SoftFocus || pass == Pass::AllWithMatrix) {
        r.m_dSoftFocusStrength = 0.5;
        r.m_dSoftFocusBrightness = 0.3;
        r.m_dSoftFocusContrast = 0.2;
    }
    if (pass == Pass::Vignette || pass == Pass::AllWithMatrix) {
        r.m_dVignetteStrength = -0.4;
        r.m_dVignetteRoundness = 0.2;
    }
    if (pass == Pass::AllWithMatrix) {
        r.m_ColorMatrix = MakeMatrix3x3(0.9, 0.15, -0.05, 0.1, 0.8, 0.1, -0.1, 0.2, 1.05);
        r.m_nInputTransferKind = 1;
        r.m_nOutputTransferKind = 0;
    }
    return r;
}

// The filter's blur cache holding `blur` as the blur of images of that shape at the radius.
void Seed(CDevelopTuningPartIII& filter, const CDIBPtr& blur)
{
    filter.m_pBlurCache = std::make_shared<CBlurDIBCache>();
    filter.m_pBlurCache->m_pBlurred = blur;
    filter.m_pBlurCache->m_fRadius = static_cast<float>(kBlurRadius);
    filter.m_pBlurCache->m_nMode = 0;
    filter.m_pBlurCache->m_nWidth = blur->GetWidth();
    filter.m_pBlurCache->m_nHeight = blur->GetHeight();
    filter.m_pBlurCache->m_nFormat = blur->GetFormat();
}

// The OpenCV peer of a pass on the 24-bit image (peers/opencv_peer.py), the faster of the two peers.
const char* GoalPeer24(Pass pass)
{
    switch (pass) {
    case Pass::Clarity:
        return "opencv-subtract-LUT-multiply-add";
    case Pass::SoftFocus:
        return "opencv-LUT-multiply-add";
    case Pass::Vignette:
        return "opencv-blendLinear";
    case Pass::AllWithMatrix:
        break;
    }
    return "opencv-LUT-multiply-add-transform";
}

double MB(const CDIBPtr& dib)
{
    return static_cast<double>(dib->GetStride()) * dib->GetHeight() / (1024.0 * 1024.0);
}

bool RunDepth(const Arguments& args, const char* file, uint16_t bits, const char* suffix)
{
    const std::string name = std::string("extrapass-");
    // Nothing to do at this depth when another operation was named.
    const std::string tail = std::string("-") + suffix;
    if (!args.only.empty() && (args.only.rfind(name, 0) != 0 || args.only.size() < tail.size() ||
                               args.only.compare(args.only.size() - tail.size(), tail.size(), tail) != 0))
        return true;
    CDIBPtr image = Load(args.folder + "/" + file, args.width, args.height, bits);
    if (image.IsNull()) {
        std::fprintf(stderr, "extrapass_bench: cannot read %s/%s\n", args.folder.c_str(), file);
        return false;
    }
    // The pass's own memory: with a stand-in blur of the image's shape (a copy), the peak working
    // set of one pass beyond the image and the blur.
    if (Wanted(args, name + "all-matrix-" + suffix)) {
        CDIBPtr standIn;
        GetDIBFactory()->CopyDIB(standIn, image);
        if (standIn.IsNull())
            return false;
        CDevelopTuningPartIII filter;
        Seed(filter, standIn);
        CDevelopTuningPartIIIParams record = Record(Pass::AllWithMatrix);
        // Code, threads and tables in memory first: the same pass on a small bitmap.
        CDIBPtr small;
        GetDIBFactory()->GetDIB(small, 64, 64, bits);
        CDevelopTuningPartIII warm;
        CDevelopTuningPartIIIParams warmRecord = record;
        warmRecord.m_nBlurRadius = 2;
        if (small.IsNull() || warm.RunBasic(small, &warmRecord).IsNull())
            return false;
        const double base = ReadPeakMemory().workingSetMB;
        if (filter.RunBasic(image, &record).IsNull())
            return false;
        const double peak = ReadPeakMemory().workingSetMB;
        if (base >= 0.0 && peak >= 0.0) {
            std::printf("peak %sall-matrix-%s ours %.1f\n", name.c_str(), suffix, peak - base + 2.0 * MB(image));
            std::printf("budget %sall-matrix-%s ours %.1f\n", name.c_str(), suffix, 2.0 * MB(image) + 2.0);
        }
    }

    CDevelopTuningPartIII filter;
    filter.m_pInputDIB = image;
    const std::string blurName = name + "blur144-" + suffix;
    const auto blur = [&] {
        filter.ResetCaches();
        return !filter.GetBlurFromCache(static_cast<float>(kBlurRadius), 1, nullptr, nullptr, CDIBPtr(), 0.1, 0.7, 0)
                    .IsNull();
    };
    // Timed when asked for; made once in any case, for the passes.
    if (Wanted(args, blurName))
        Report(blurName.c_str(), Median(args.runs, blur));
    else if (!blur())
        return false;
    filter.m_pInputDIB.Release();
    if (!filter.m_pBlurCache || filter.m_pBlurCache->m_pBlurred.IsNull())
        return false;
    const struct {
        const char* op;
        Pass pass;
    } passes[] = {{"clarity", Pass::Clarity},
                  {"softfocus", Pass::SoftFocus},
                  {"vignette", Pass::Vignette},
                  {"all-matrix", Pass::AllWithMatrix}};
    for (const auto& p : passes) {
        CDevelopTuningPartIIIParams record = Record(p.pass);
        const std::string operation = name + p.op + "-" + suffix;
        Goal(args, operation, bits == 24 ? GoalPeer24(p.pass) : "vips", 2.0);
        // In place on the image: every run reads the blur from the cache and rewrites every pixel.
        Measure(args, operation, [&] { return !filter.RunBasic(image, &record).IsNull(); });
    }
    return true;
}

// Pixel targeting's first pass: six sector weights below 255 and a luma curve.
bool RunTargeting(const Arguments& args)
{
    if (!Wanted(args, "targeting-sectors-luma-24"))
        return true;
    CDIBPtr image = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
    if (image.IsNull())
        return false;
    const int32_t tone[5] = {255, 255, 255, 255, 255};
    const int32_t sectors[8] = {255, 40, 0, 128, 200, 10, 255, 90};
    PixelTargetingParams luma;
    luma.UseLuma = 1;
    for (int i = 0; i < 256; ++i)
        luma.LumaTable0[i] = static_cast<uint8_t>(i < 64 ? i * 4 : (i > 192 ? (255 - i) * 4 : 255));
    Goal(args, "targeting-sectors-luma-24", "opencv-cvtColor-HLS-LUT", 2.0);
    Measure(args, "targeting-sectors-luma-24", [&] {
        CPixelTargetingMask targeting;
        targeting.SetParameters(tone, sectors, 0, luma, {}, 0);
        CDIBPtr mask;
        targeting.BuildMask(mask, image, CDIBPtr(), nullptr);
        return !mask.IsNull();
    });
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "extrapass_bench.exe", args))
        return 2;
    Headline(args, "extrapass-all-matrix-24");
    InitDIBFactory();
    const bool ok = RunDepth(args, "bgr8.raw", 24, "24") && RunDepth(args, "rgba16.raw", 64, "64") && RunTargeting(args);
    FreeDIBFactory();
    return ok ? 0 : 1;
}
