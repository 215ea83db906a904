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
// Then the processor's own drivers on the 16-bit image taken as demosaiced camera values (the
// camera of the RAW tone benchmark, whose LinearRaw DNG of the same pixels libraw_peer.c writes),
// with the RAW defaults plus lens distortion 10 and a crop (0.05, 0.05)-(0.95, 0.95):
// develop-region, mode 2 rendering the whole picture into a 1500 x 1000 display with a new
// processor every run, beside darktable-cli on that DNG at 1500 x 1000 (peers/darktable_peer.sh);
// develop-region-cached, the next mode-2 run of a processor with only Sharpening.Amount changed
// (the region cache serves: only the detail stage runs), stated against our develop-region;
// develop-preview-stroke, mode 4 on the display-sized camera values with the view in the output
// cache, a 40-pixel clone stroke being painted (reported). Each states the peak working set.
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
#include "imaging/filters/resample/ResizeImage.h"
#include "tools/benchmarks/BenchmarkCamera.h"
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

// A RAW input of the benchmarks' camera for the mode, its demosaiced values developed to 8 bits.
DevelopInput CameraInput(int32_t mode)
{
    DevelopInput input = BenchmarkCamera::CameraInput(0);
    input.Mode = mode;
    input.EightBitsPerChannel = 1;
    return input;
}

// The RAW defaults with lens distortion 10 and a crop of 5 % on every side.
void SetUpRegionSettings(CDevelopParams& p)
{
    p.LensDistortion->Active = 1;
    p.LensDistortion->nCorrection = 10;
    p.Crop->Active = 1;
    p.Crop->Left = 0.05;
    p.Crop->Top = 0.05;
    p.Crop->Right = 0.95;
    p.Crop->Bottom = 0.95;
}

// A clone stroke being painted on a display of that size: a 40-pixel disc in a mask of the
// display's size at (760, 520), taken from (400, 300).
void PaintCloneStroke(CDevelopParams& p, int32_t width, int32_t height)
{
    CDIBPtr mask;
    GetDIBFactory()->GetGray8DIB(mask, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (mask.IsNull())
        return;
    {
        auto lock = mask->Lock(mask);
        const DIBRowPointerFunctor rows = lock->GetFunctor_GetRowPointer();
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = rows(height - 1 - y);
            for (int32_t x = 0; x < width; ++x) {
                const int32_t dx = x - 760, dy = y - 520;
                row[x] = dx * dx + dy * dy < 20 * 20 ? 255 : 0;
            }
        }
    }
    p.CloneHeal->CachedImage = mask;
    p.CloneHeal->CachedRect = RECT{740, 500, 780, 540};
    p.CloneHeal->CachedArea = RECT{400, 300, 760, 520};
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
    Goal(args, "develop-region", "darktable-cli", 2.0);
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
    const bool region = Wanted(args, "develop-region"), cached = Wanted(args, "develop-region-cached");
    const bool stroke = Wanted(args, "develop-preview-stroke");
    if (region || cached || stroke) {
        CDIBPtr camera = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (camera.IsNull()) {
            std::fprintf(stderr, "develop_bench: cannot read %s/rgba16.raw\n", args.folder.c_str());
            return 1;
        }
        const SIZE display{1500, 1000};
        CDevelopParams p(true);
        SetUpRegionSettings(p);
        DevelopInput input = CameraInput(2);
        input.FullImage = camera;
        GetDIBFactory()->GetDIB(input.DisplayImage, static_cast<uint32_t>(display.cx),
                                static_cast<uint32_t>(display.cy), 64);
        double first = -1.0;
        if (region) {
            first = Median(args.runs, [&] {
                CDevelopProcessor processor;
                processor.SetInput(input);
                CDIBPtr s = camera;
                return !processor.RunBasic(s, &p).IsNull();
            });
            Report("develop-region", first);
            ReportPeak("develop-region");
        }
        if (cached) {
            // One processor: its first run fills the region cache, then every timed run changes
            // only the sharpening amount.
            CDevelopProcessor processor;
            processor.SetInput(input);
            CDIBPtr s = camera;
            const double start = NowMs();
            const bool filled = !processor.RunBasic(s, &p).IsNull();
            const double firstRun = NowMs() - start;
            int32_t amount = p.Sharpening->Amount;
            const double again = !filled ? -1.0 : Median(args.runs, [&] {
                amount = amount >= 100 ? 20 : amount + 7;
                p.Sharpening->Amount = amount;
                CDIBPtr t = camera;
                return !processor.RunBasic(t, &p).IsNull();
            });
            Report("develop-region-cached", again);
            if (again >= 0.0)
                std::printf("overhead develop-region-cached %.1f ms against %.1f ms for the same processor's first "
                            "run (%.3f of it)\n",
                            again, firstRun, again / firstRun);
            ReportPeak("develop-region-cached");
        }
        if (stroke) {
            // The display-sized camera values; the view developed once into the output cache,
            // then every timed run paints the stroke.
            DevelopInput preview = CameraInput(4);
            preview.FullImage = camera;
            preview.DisplayImage = ResampleToSize(camera, display);
            CDevelopParams q(true);
            CDevelopProcessor processor;
            processor.SetInput(preview);
            CDIBPtr s = preview.DisplayImage;
            const bool filled = !preview.DisplayImage.IsNull() && !processor.RunBasic(s, &q).IsNull();
            PaintCloneStroke(q, display.cx, display.cy);
            const double ms = !filled || q.CloneHeal->CachedImage.IsNull() ? -1.0 : Median(args.runs, [&] {
                CDIBPtr t = preview.DisplayImage;
                const CDIBPtr patch = processor.RunBasic(t, &q);
                return !patch.IsNull() && patch->GetWidth() == 40 && patch->GetHeight() == 40;
            });
            Report("develop-preview-stroke", ms);
            ReportPeak("develop-preview-stroke");
        }
    }
    FreeDIBFactory();
    return 0;
}
