// Benchmark of the colour and warp filters through the strip runner on the shared 24-megapixel
// 24-bit image that tools/benchmarks/peers.sh writes: HSL shift, saturation, channel mixer, swirl
// and ripple; the oil paint (radius 4) on its top-left 3000 x 2000 pixels. Not a test: it prints
// "time <operation> ours <median ms>" lines for peers.sh.
//
//   colour_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include <cstring>

#include "imaging/filters/colour/ChannelMixer.h"
#include "imaging/filters/colour/HSL.h"
#include "imaging/filters/artistic/OilPaint.h"
#include "imaging/filters/distort/Ripple.h"
#include "imaging/filters/colour/Saturation.h"
#include "imaging/filters/distort/Swirl.h"
#include "tools/benchmarks/BenchmarkImages.h"

namespace {

using namespace BenchmarkImages;

template <class Filter, class Params>
bool RunThrough(CDIBPtr& source, Params& params, int threads)
{
    Filter filter;
    filter.m_nMaxThreads = threads;
    return !filter.RunInStrips(source, &params).IsNull();
}

// The picture's top-left width x height pixels as a bitmap of their own.
CDIBPtr TopLeft(const CDIBPtr& source, int32_t width, int32_t height)
{
    CDIBPtr part;
    GetDIBFactory()->GetDIB(part, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24);
    if (part.IsNull())
        return part;
    auto from = source->Lock(source);
    auto to = part->Lock(part);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(to->GetFunctor_GetRowPointer()(height - 1 - y),
                    from->GetFunctor_GetRowPointer()(from->height - 1 - y), static_cast<size_t>(width) * 3);
    return part;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "colour_bench.exe", args))
        return 2;
    // Within 2x of OpenCV doing the same pixel work.
    Goal(args, "colour-hsl", "opencv-HLS", 2.0);
    Goal(args, "colour-saturation", "opencv-addWeighted", 2.0);
    Goal(args, "colour-mixer", "opencv-transform", 2.0);
    Goal(args, "colour-swirl", "opencv-remap", 2.0);
    Goal(args, "colour-ripple", "opencv-remap", 2.0);
    Goal(args, "colour-oilpaint-r4", "opencv-oilPainting", 2.0);
    Headline(args, "colour-hsl");
    InitDIBFactory();
    {
        CDIBPtr bgr = Load(args.folder + "/bgr8.raw", args.width, args.height, 24);
        CDIBPtr small = bgr.IsNull() ? CDIBPtr() : TopLeft(bgr, 3000, 2000);
        if (bgr.IsNull() || small.IsNull()) {
            std::fprintf(stderr, "colour_bench: cannot read the images of %s\n", args.folder.c_str());
            return 1;
        }
        const int t = args.threads;
        Measure(args, "colour-hsl", [&] {
            CHSLParams p;
            p.m_nHue = 30;
            p.m_nSaturation = 10;
            return RunThrough<CHSL>(bgr, p, t);
        });
        Measure(args, "colour-saturation", [&] {
            CSaturationParams p;
            p.m_nSaturation = 40;
            return RunThrough<CSaturation>(bgr, p, t);
        });
        Measure(args, "colour-mixer", [&] {
            CChannelMixerParams p;
            p.m_nRed = 40;
            p.m_nGreen = 40;
            p.m_nBlue = 20;
            return RunThrough<CChannelMixer>(bgr, p, t);
        });
        Measure(args, "colour-swirl", [&] {
            CSwirlParams p;
            p.m_nCenterX = p.m_nCenterY = p.m_nRadius = 500;
            p.m_nAngle = 100;
            p.m_nExponent = 1;
            p.m_bMapX = p.m_bMapY = 1;
            return RunThrough<CSwirl>(bgr, p, t);
        });
        Measure(args, "colour-ripple", [&] {
            CRippleParams p;
            p.m_nCenterX = p.m_nCenterY = 500;
            p.m_nAmplitude = 10;
            p.m_nWavelength = 20;
            p.m_nShading = 30;
            p.m_bMapX = p.m_bMapY = 1;
            return RunThrough<CRipple>(bgr, p, t);
        });
        Measure(args, "colour-oilpaint-r4", [&] {
            COilPaintParams p;
            p.m_nRadius = 4;
            p.m_nLevels = 32;
            return RunThrough<COilPaint>(small, p, t);
        });
    }
    FreeDIBFactory();
    return 0;
}
