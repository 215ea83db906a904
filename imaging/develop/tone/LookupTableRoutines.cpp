#include "imaging/develop/tone/LookupTableRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "platform/ParallelRows.h"

double ScaleInLog500Space(double a, double b)
{
    const double p = std::pow(500.0, a * a * a);
    const double q = (p - 1.0) * 0.002004008016032064 * (b * b * b) * 499.0 + 1.0;
    return std::pow(std::log(q) * 0.1609111924940025, 0.3333333333333333);
}

namespace {

constexpr int32_t kEntries = 65536;

// Four tables of 65536 entries, table k for channel k of a 64-bit pixel.
using ChannelTables = std::unique_ptr<uint16_t[]>;

ChannelTables MakeTables()
{
    return ChannelTables(new (std::nothrow) uint16_t[4 * static_cast<size_t>(kEntries)]);
}

// Every pixel of source through the tables into target (which may be the source), rows in
// parallel. False when a bitmap cannot be locked.
bool MapPixels(const CDIBPtr& source, const CDIBPtr& target, const uint16_t* tables)
{
    auto from = source->Lock(source);
    if (!from)
        return false;
    DIBRowPointerFunctor fromRows = from->GetFunctor_GetRowPointer();
    DIBRowPointerFunctor toRows = fromRows;
    std::optional<CDIBLockedBitsPointerAccess> to;
    if (target.GetSafe() != source.GetSafe()) {
        to = target->Lock(target);
        if (!to)
            return false;
        toRows = to->GetFunctor_GetRowPointer();
    }
    const int32_t width = from->width;
    const int32_t height = from->height;
    if (ParallelRows(0, height, RowsOptions{}, [&](int32_t y) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(fromRows(y));
        uint16_t* d = reinterpret_cast<uint16_t*>(toRows(y));
        if (s == nullptr || d == nullptr)
            return;
        for (int32_t x = 0; x < width; ++x)
            for (int32_t k = 0; k < 4; ++k)
                d[4 * x + k] = tables[k * kEntries + s[4 * x + k]];
        }) != RowsEnd::Done)
        return false;
    return true;
}

}  // namespace

CDIBPtr BuildChannelGammaTables(const CDIBPtr& source, const double scales[4])
{
    if (source.IsNull() || source->GetBitCount() != 64)
        return CDIBPtr();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();
    CDIBPtr result;
    factory->GetDIB(result, source->GetWidth(), source->GetHeight(), source->GetBitCount(), 0, nullptr, false,
                    source->GetCreateFlags());
    if (result.IsNull())
        return CDIBPtr();
    ChannelTables tables = MakeTables();
    if (!tables)
        return CDIBPtr();
    uint16_t* t = tables.get();
    ParallelRows(0, kEntries, RowsOptions{}, [&](int32_t i) {
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t x = static_cast<int32_t>(std::rintf(static_cast<float>(i * scales[k])));
            const float v = static_cast<float>(std::pow(x / 65535.0, 0.5555555555555556) * 65535.0);
            // A scale above 1 takes x past 65535; such entries saturate instead of wrapping.
            t[k * kEntries + i] = static_cast<uint16_t>(std::clamp(static_cast<int32_t>(std::rintf(v)), 0, 65535));
        }
    });
    if (!MapPixels(source, result, t))
        return CDIBPtr();
    return result;
}

int32_t BuildChannelGammaTablesInPlace(const CDIBPtr& bitmap, const double scales[4])
{
    if (bitmap.IsNull() || bitmap->GetBitCount() != 64)
        return 0;
    ChannelTables tables = MakeTables();
    if (!tables)
        return 0;
    uint16_t* t = tables.get();
    ParallelRows(0, kEntries, RowsOptions{}, [&](int32_t i) {
        const double v = std::pow(i / 65535.0, 1.8) * 65535.0;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t r = static_cast<int32_t>(std::rintf(static_cast<float>(v * scales[k])));
            t[k * kEntries + i] = static_cast<uint16_t>(std::clamp(r, 0, 65535));
        }
    });
    return MapPixels(bitmap, bitmap, t) ? 1 : 0;
}
