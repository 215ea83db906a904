#include "imaging/develop/colour/GammaLookupTable.h"
#include "platform/ParallelRows.h"

#include <cmath>

namespace {

template <class Curve>
void Fill(int32_t count, int32_t* table, Curve curve)
{
    const double n = static_cast<double>(count);
    ParallelRows(0, count, RowsOptions{}, [&](int32_t i) {
        const double v = static_cast<double>(i) / n;
        table[i] = static_cast<int32_t>(curve(v) * n);
    });
}

}  // namespace

void FillGammaLookupTable(int32_t count, int32_t kind, int32_t* table)
{
    if (count < 1 || table == nullptr)
        return;
    switch (kind) {
    case kGammaSRGBEncode:
        Fill(count, table, [](double v) {
            return v > 0.0031308 ? 1.055 * std::pow(v, 0.4166666666666667) - 0.055 : 12.92 * v;
        });
        break;
    case kGammaSRGBDecode:
        Fill(count, table, [](double v) {
            return v > 0.04045 ? std::pow(v * 0.9478672985781991 + 0.05213270142180095, 2.4) : v * 0.07739938080495357;
        });
        break;
    case kGammaPow1Over18:
        Fill(count, table, [](double v) { return std::pow(v, 0.5555555555555556); });
        break;
    case kGammaPow18:
        Fill(count, table, [](double v) { return std::pow(v, 1.8); });
        break;
    case kGammaPow1Over22:
        Fill(count, table, [](double v) { return std::pow(v, 0.45454545454545453); });
        break;
    case kGammaPow22:
        Fill(count, table, [](double v) { return std::pow(v, 2.2); });
        break;
    default:
        break;
    }
}
