#include "imaging/develop/tone/CrossProcessCurves.h"
#include "platform/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

int32_t Level(double value, int32_t n)
{
    const float f = static_cast<float>(value);
    return std::clamp(static_cast<int32_t>(std::nearbyintf(f)), 0, n);
}

}  // namespace

void BuildCrossProcessCurves(std::unique_ptr<uint16_t[]>& table16, std::unique_ptr<uint8_t[]>& table8, int32_t n,
                             int32_t is16)
{
    constexpr double kPi = 3.141592653589793;
    const size_t entries = n >= 1 ? static_cast<size_t>(n) + 1 : 0;
    if (is16 != 0) {
        table16.reset(entries != 0 ? new (std::nothrow) uint16_t[entries * 4] : nullptr);
    } else {
        table8.reset(entries != 0 ? new (std::nothrow) uint8_t[entries * 4] : nullptr);
    }
    uint16_t* t16 = is16 != 0 ? table16.get() : nullptr;
    uint8_t* t8 = is16 != 0 ? nullptr : table8.get();
    if (t16 == nullptr && t8 == nullptr)
        return;
    const double step = 1.0 / n;
    const double top = static_cast<double>(n);
    ParallelRows(0, n + 1, RowsOptions{}, [&](int32_t i) {
        const double x = i * step;
        const int32_t red = Level(1.1 * std::pow(x, 1.3) * top, n);
        const int32_t green = Level((std::sin((x - 0.5) * kPi) + 1.0) * 0.5 * top, n);
        const int32_t blue = Level((0.8 * x + 0.1) * top, n);
        if (t16 != nullptr) {
            t16[4 * i + 0] = static_cast<uint16_t>(red);
            t16[4 * i + 1] = static_cast<uint16_t>(green);
            t16[4 * i + 2] = static_cast<uint16_t>(blue);
        } else {
            t8[4 * i + 0] = static_cast<uint8_t>(blue);
            t8[4 * i + 1] = static_cast<uint8_t>(green);
            t8[4 * i + 2] = static_cast<uint8_t>(red);
        }
    });
}
