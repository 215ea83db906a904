// Benchmark of the pixel-format conversions on a 24-megapixel image (6000 x 4000): prints the best
// of three runs of each conversion in milliseconds and the source bytes read per second.

#include <windows.h>

#include <cstdio>
#include <functional>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"
#include "core/PixelFormatConverters.h"

namespace {

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;

double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// A smooth colour field with some fine detail, so that the quantiser sees many colours.
void FillPicture(const CDIBPtr& dib)
{
    auto access = dib->Lock(dib);
    auto rows = access->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < access->height; ++y) {
        uint8_t* p = rows(y);
        for (int32_t x = 0; x < access->width; ++x, p += 3) {
            p[0] = static_cast<uint8_t>(x * 255 / kWidth);
            p[1] = static_cast<uint8_t>(y * 255 / kHeight);
            p[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
        }
    }
}

bool Measure(const char* name, const CDIBPtr& source, const std::function<CDIBPtr(const CDIBPtr&)>& run)
{
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double start = Now();
        CDIBPtr result = run(source);
        const double elapsed = Now() - start;
        if (result.IsNull()) {
            std::printf("%-40s failed\n", name);
            return false;
        }
        if (elapsed < best)
            best = elapsed;
    }
    const double bytes = static_cast<double>(source->GetStride()) * source->GetHeight();
    std::printf("%-40s %9.1f ms %9.1f MB/s\n", name, best, bytes / (best / 1000.0) / 1e6);
    return true;
}

}  // namespace

int main()
{
    InitDIBFactory();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    CDIBPtr rgb;
    factory->GetDIB(rgb, kWidth, kHeight, 24);
    if (rgb.IsNull()) {
        std::printf("cannot allocate the source\n");
        return 1;
    }
    FillPicture(rgb);
    CDIBPtr bgra = Convert24To32(rgb, nullptr, nullptr);
    CDIBPtr deep = Convert24To64(rgb, nullptr, nullptr);
    bool ok = !bgra.IsNull() && !deep.IsNull();

    std::printf("pixel-format conversions, %u x %u pixels, best of 3\n", kWidth, kHeight);
    ok &= Measure("24 to 32 (Convert24To32)", rgb, [](const CDIBPtr& s) { return Convert24To32(s, nullptr, nullptr); });
    ok &= Measure("32 to 24 (Convert32To24)", bgra, [](const CDIBPtr& s) { return Convert32To24(s, nullptr, nullptr); });
    ok &= Measure("64 to 24 (Convert64To24)", deep, [](const CDIBPtr& s) { return Convert64To24(s, nullptr, nullptr); });
    ok &= Measure("24 to 256 colours, median cut + FS", rgb,
                  [](const CDIBPtr& s) { return ConvertDIBFormat(s, kPixelFormatPalette8, nullptr, nullptr); });
    FreeDIBFactory();
    std::printf("pixelformat_bench: %s\n", ok ? "done" : "FAILED");
    return ok ? 0 : 1;
}
