#include "platform/PixelBudget.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<uint64_t> g_pixels{kDefaultPixelBudget.pixels};
std::atomic<uint64_t> g_bytes{kDefaultPixelBudget.bytes};

// The user address space of the process, read once.
uint64_t AddressSpaceBytes() noexcept
{
    static const uint64_t bytes = [] {
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof status;
        return GlobalMemoryStatusEx(&status) != 0 ? static_cast<uint64_t>(status.ullTotalVirtual) : UINT64_MAX;
    }();
    return bytes;
}

}  // namespace

bool FitsPixelBudget(uint64_t width, uint64_t height, uint64_t bytesPerPixel, const char* what) noexcept
{
    if (width == 0 || height == 0)
        return true;
    const uint64_t pixelLimit = g_pixels.load(std::memory_order_relaxed);
    const uint64_t byteLimit = g_bytes.load(std::memory_order_relaxed);
    const uint64_t space = AddressSpaceBytes();
    bool fits = width <= pixelLimit / height;
    const uint64_t pixels = fits ? width * height : 0;
    if (fits)
        fits = bytesPerPixel == 0 || pixels <= byteLimit / bytesPerPixel;
    if (fits)
        fits = bytesPerPixel == 0 || pixels <= space / bytesPerPixel;
    if (!fits && what != nullptr) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "TRELMO: %.40s of %llu x %llu pixels of %llu bytes exceeds the pixel budget (%llu pixels, "
                      "%llu bytes)\n",
                      what, static_cast<unsigned long long>(width),
                      static_cast<unsigned long long>(height), static_cast<unsigned long long>(bytesPerPixel),
                      static_cast<unsigned long long>(pixelLimit),
                      static_cast<unsigned long long>(byteLimit < space ? byteLimit : space));
        OutputDebugStringA(line);
    }
    return fits;
}

PixelBudget CurrentPixelBudget() noexcept
{
    return PixelBudget{g_pixels.load(), g_bytes.load()};
}

PixelBudget SetPixelBudget(PixelBudget budget) noexcept
{
    const uint64_t pixels = budget.pixels != 0 ? budget.pixels : kDefaultPixelBudget.pixels;
    const uint64_t bytes = budget.bytes != 0 ? budget.bytes : kDefaultPixelBudget.bytes;
    return PixelBudget{g_pixels.exchange(pixels), g_bytes.exchange(bytes)};
}
