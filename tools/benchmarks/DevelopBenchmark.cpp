// Benchmark of the develop stages' own filters on the shared 24-megapixel image that
// tools/benchmarks/peers.sh writes: the variable blur in adjustment mode (two passes at a radius
// of about 8, from a fully painted Detail adjustment), the gradient map, and the grain (size 20,
// softness 30, amount 50), each beside its native peers on the same 24-bit image: OpenCV's box
// blur of that radius twice, OpenCV's luminance-and-blend transform, and libvips's Gaussian noise,
// blur, resize and Overlay composite.
//
// Then whole develop runs through ApplyDevelopProcessing, each followed by the process's peak
// working set: develop-raw, an RGGB mosaic (white level 4095) sampled from the 16-bit image with
// the RAW defaults (demosaic, noise reduction, sharpening, tone), beside dcraw_emu -T -4 -o 1 on a
// DNG of the scene's mosaic (libraw_peer.c; its processing time, the decode left out);
// develop-rgb-sharpen, the 24-bit image with sharpening 90; develop-rgb, the same with noise
// reduction as well (only when named: it takes minutes at this size).
//
// Not a test: it prints "time <operation> ours <median ms>" per operation (or "failed
// <operation>") and the goal lines for peers.sh.
//
//   develop_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
// The folder holds the raw images of peers.sh (bgr8.raw and rgba16.raw, top row first, 6000 x 4000).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/effects/GradientMap.h"
#include "imaging/develop/effects/Grain.h"
#include "imaging/develop/effects/VariableBlur.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "tools/benchmarks/BenchmarkImages.h"

namespace {

using namespace BenchmarkImages;

// A Detail adjustment painted over the whole image whose Sharpness gives the blur radius
// -sum x 0.2 = 8.
void PaintDetailBlur(CDevelopParams& p, int32_t width, int32_t height)
{
    CSelectiveAdjustment a;
    GetDIBFactory()->GetGray8DIB(a.Mask, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (a.Mask.IsNull())
        return;
    auto lock = a.Mask->Lock(a.Mask);
    const DIBRowPointerFunctor rows = lock->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < height; ++y)
        std::memset(rows(y), 255, static_cast<size_t>(width));
    a.Enabled = 1;
    a.Active = 1;
    a.Sharpness = -40;
    p.Detail.Active = 1;
    p.Detail.Entries.push_back(a);
}

// The 16-bit image as an RGGB mosaic of 12-bit samples: each pixel keeps its own colour's sample
// (red at even storage rows and columns, blue at odd ones, green elsewhere) shifted down by 4 bits.
void ToMosaic(const CDIBPtr& dib)
{
    auto access = dib->Lock(dib);
    const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < access->height; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(rows(y));
        for (int32_t x = 0; x < access->width; ++x) {
            const int colour = (y % 2 == 0 && x % 2 == 0) ? 0 : (y % 2 == 1 && x % 2 == 1) ? 2 : 1;
            uint16_t* px = row + 4 * static_cast<size_t>(x);
            const uint16_t sample = static_cast<uint16_t>(px[colour] >> 4);
            px[0] = px[1] = px[2] = 0;
            px[colour] = sample;
            px[3] = 65535;
        }
    }
}

void ReportPeak(const char* operation)
{
    const PeakMemory peak = ReadPeakMemory();
    std::printf("memory %s ours peak working set %.0f MB, committed %.0f MB\n", operation, peak.workingSetMB,
                peak.committedMB);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "develop_bench.exe", args))
        return 2;
    Goal(args, "variableblur", "opencv-blur-twice", 1.5);
    Goal(args, "gradientmap", "opencv-transform", 2.0);
    Goal(args, "grain", "vips", 2.0);
    Goal(args, "develop-raw", "dcraw_emu", 2.0);
    Headline(args, "variableblur");
    InitDIBFactory();
    {
        CDIBPtr source = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        if (source.IsNull()) {
            std::fprintf(stderr, "develop_bench: cannot read %s/bgr8.raw\n", args.folder.c_str());
            return 1;
        }

        CDevelopParams develop(false);
        if (Wanted(args, "variableblur"))
            PaintDetailBlur(develop, args.width, args.height);
        CVariableBlurParams blur;
        blur.m_fMaxBlur = 50.0f;
        blur.m_nIterations = 2;
        blur.m_pDevelopParams = &develop;
        blur.m_rcMask = RECT{0, 0, args.width, args.height};
        blur.m_nFullWidth = args.width;
        blur.m_nFullHeight = args.height;
        Measure(args, "variableblur", [&] {
            CVariableBlur filter;
            return !filter.RunInStrips(source, &blur).IsNull();
        });

        CGradientMapParams gradient;
        gradient.m_clrDark = RGB(20, 30, 90);
        gradient.m_clrLight = RGB(250, 220, 160);
        Measure(args, "gradientmap", [&] {
            CGradientMap filter;
            return !filter.RunInStrips(source, &gradient).IsNull();
        });

        CGrainParams grain;
        grain.m_nAmount = 50;
        grain.m_nSoftness = 30;
        grain.m_nSize = 20;
        Measure(args, "grain", [&] {
            CGrain filter;
            return !filter.RunInStrips(source, &grain).IsNull();
        });

        // Sharpening alone, then with noise reduction, so that the noise filter's share shows.
        const struct {
            const char* name;
            const wchar_t* settings;
        } runs[] = {
            {"develop-rgb-sharpen", L"<command><parameters><int id=\"Sharpening.Active\">1</int>"
                                    L"<int id=\"Sharpening.Amount\">90</int></parameters></command>"},
            {"develop-rgb", L"<command><parameters><int id=\"Sharpening.Active\">1</int>"
                            L"<int id=\"Sharpening.Amount\">90</int><int id=\"NoiseReduction.Active\">1</int>"
                            L"<float id=\"NoiseReduction.Luma\">25</float></parameters></command>"},
        };
        for (const auto& run : runs) {
            // The run with noise reduction takes minutes at this size: only when asked for by name.
            const bool onRequest = std::strcmp(run.name, "develop-rgb") == 0;
            if (onRequest ? args.only != run.name : !Wanted(args, run.name))
                continue;
            Measure(args, run.name, [&] {
                CDIBPtr result;
                ApplyDevelopProcessing(result, source, 0, nullptr, nullptr, nullptr, run.settings, 1.0, nullptr,
                                       nullptr, 0, 0, nullptr, 0);
                return !result.IsNull();
            });
            ReportPeak(run.name);
        }
    }
    if (Wanted(args, "develop-raw")) {
        CDIBPtr mosaic = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (mosaic.IsNull()) {
            std::fprintf(stderr, "develop_bench: cannot read %s/rgba16.raw\n", args.folder.c_str());
            return 1;
        }
        ToMosaic(mosaic);
        RAWImageInfo info;
        info.m_nWhiteLevel = 4095;
        info.m_nCFAPattern = static_cast<int32_t>(0x94949494u);  // RGGB
        dng_matrix identity;  // a camera whose values are XYZ
        identity.SetIdentity(3);
        info.m_RenderParams.m_CameraProfile.SetColorMatrix1(identity);
        for (double& gain : info.m_adChannelGains)
            gain = 1.0;
        const float asShot[4] = {0.5f, 1.0f, 0.7f, 1.0f};
        Measure(args, "develop-raw", [&] {
            CDIBPtr result;
            ApplyDevelopProcessing(result, mosaic, 1, asShot, &info, nullptr, nullptr, 1.0, nullptr, nullptr, 0, 0,
                                   nullptr, 0);
            return !result.IsNull();
        });
        ReportPeak("develop-raw");
    }
    FreeDIBFactory();
    return 0;
}
