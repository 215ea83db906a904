#include "imaging/develop/denoise/LumaChromaTables.h"

#include <cmath>

#include "imaging/filters/framework/FilterMath.h"
#include "platform/ParallelRows.h"

namespace {

float EncodeValue(float gamma, float x)
{
    if (gamma == 2.2f)
        return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
    return x <= 0.00024414f ? 16.0f * x : std::pow(x, 1.0f / gamma);
}

float DecodeValue(float gamma, float x)
{
    if (gamma == 2.2f)
        return x <= 0.04045f ? x * 0.07739938f : std::pow(x * 0.94786733f + 0.052132703f, 2.4f);
    return x <= 0.00390625f ? x * 0.0625f : std::pow(x, gamma);
}

}  // namespace

void FillGammaTables(float gamma, float* decode, float* encode)
{
    float* const decodeCentre = decode + kGammaTableHalf;
    float* const encodeCentre = encode + kGammaTableHalf;
    ParallelRows(-65535, 65535 + 1, RowsOptions{}, [&](int32_t i) {
        const int32_t a = i < 0 ? -i : i;
        const float sign = i < 0 ? -1.0f : 1.0f;
        const float x = static_cast<float>(a) / 65535.0f;
        decodeCentre[i] = sign * 65535.0f * DecodeValue(gamma, x);
        encodeCentre[i] = sign * 65535.0f * EncodeValue(gamma, x);
    });
    decodeCentre[-kGammaTableHalf] = decodeCentre[-65535];
    decodeCentre[kGammaTableHalf] = decodeCentre[65535];
    encodeCentre[-kGammaTableHalf] = encodeCentre[-65535];
    encodeCentre[kGammaTableHalf] = encodeCentre[65535];
}

void FillDitherTable(float* dither)
{
    uint32_t state = 1;
    for (int32_t i = 0; i < kDitherEntries; ++i)
        dither[i] = static_cast<float>(FilterRandStep(state) % 10000) * 0.0001f;
}

std::unique_ptr<float[]> NewGammaTable()
{
    return std::make_unique<float[]>(kGammaTableEntries);
}

std::unique_ptr<float[]> NewDitherTable()
{
    return std::make_unique<float[]>(kDitherEntries);
}

void RebuildLumaChromaTables(float gamma, std::unique_ptr<float[]>& decode, std::unique_ptr<float[]>& encode,
                             std::unique_ptr<float[]>& dither)
{
    decode.reset();
    encode.reset();
    decode = NewGammaTable();
    encode = NewGammaTable();
    FillGammaTables(gamma, decode.get(), encode.get());
    if (!dither) {
        dither = NewDitherTable();
        FillDitherTable(dither.get());
    }
}

CDitherRowStarts::CDitherRowStarts(int32_t row) : m_state(static_cast<uint32_t>(row) * 2654435761u + 1u) {}

int32_t CDitherRowStarts::Next()
{
    return FilterRandStep(m_state) % kDitherEntries;
}
