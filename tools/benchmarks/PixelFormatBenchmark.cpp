// Benchmark of the pixel-format conversions on a picture of the peer script's image size (24
// megapixels), each conversion making its new bitmap: 24 to 32 bits, 32 to 24 bits, 64 to 24 bits,
// and 24 bits to 256 colours by median cut with Floyd-Steinberg dithering. The source is a smooth
// colour field with fine detail, so that the quantiser sees many colours. Not a test: it prints
// "time <operation> ours <median ms>" per conversion for peers.sh (no native peer; no goal).
//
//   pixelformat_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
#include "core/PixelFormatConversion.h"
#include "core/PixelFormatConverters.h"
#include "tools/benchmarks/BenchmarkImages.h"

using namespace BenchmarkImages;

namespace {

void FillPicture(const CDIBPtr& dib)
{
    auto access = dib->Lock(dib);
    auto rows = access->GetFunctor_GetRowPointer();
    const int32_t width = access->width, height = access->height;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = rows(y);
        for (int32_t x = 0; x < width; ++x, p += 3) {
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "pixelformat_bench.exe", args))
        return 2;
    Headline(args, "convert24to32");
    InitDIBFactory();
    {
        CDIBPtr rgb;
        GetDIBFactory()->GetDIB(rgb, static_cast<uint32_t>(args.width), static_cast<uint32_t>(args.height), 24);
        if (rgb.IsNull()) {
            std::fprintf(stderr, "pixelformat_bench: cannot allocate the source\n");
            return 1;
        }
        FillPicture(rgb);
        const CDIBPtr bgra = Convert24To32(rgb, nullptr, nullptr);
        const CDIBPtr deep = Convert24To64(rgb, nullptr, nullptr);
        if (bgra.IsNull() || deep.IsNull()) {
            std::fprintf(stderr, "pixelformat_bench: cannot make the 32- and 64-bit sources\n");
            return 1;
        }
        Measure(args, "convert24to32", [&] { return !Convert24To32(rgb, nullptr, nullptr).IsNull(); });
        Measure(args, "convert32to24", [&] { return !Convert32To24(bgra, nullptr, nullptr).IsNull(); });
        Measure(args, "convert64to24", [&] { return !Convert64To24(deep, nullptr, nullptr).IsNull(); });
        Measure(args, "palette8-mediancut",
                [&] { return !ConvertDIBFormat(rgb, kPixelFormatPalette8, nullptr, nullptr).IsNull(); });
    }
    FreeDIBFactory();
    return 0;
}
