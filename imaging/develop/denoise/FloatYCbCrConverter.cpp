#include "imaging/develop/denoise/FloatYCbCrConverter.h"

#include <emmintrin.h>

#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/develop/denoise/FloatYCbCrRows.h"
#include "imaging/develop/denoise/LumaChromaTables.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"

namespace {

template <class T>
constexpr float SampleMax()
{
    return sizeof(T) == 2 ? 65535.0f : 255.0f;
}

// Channel positions of red and blue: 16-bit rows are R, G, B; 8-bit rows B, G, R.
template <class T>
constexpr int32_t RedAt()
{
    return sizeof(T) == 2 ? 0 : 2;
}
template <class T>
constexpr int32_t BlueAt()
{
    return sizeof(T) == 2 ? 2 : 0;
}

// The nearest integer of v within [0, max]; NaN gives 0.
int32_t RoundIntoRange(float v, float max)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= max)
        return static_cast<int32_t>(max);
    return RoundHalfEven(v);
}

// RoundIntoRange on four lanes with the steps of RoundHalfEvenOf: truncation, the exact
// remainder, and one step up on a remainder above one half or of one half from an odd integer (the
// values rounded here are positive, so a step down never happens).
__m128i RoundIntoRangeLanes(__m128 v, float max)
{
    const __m128i t = _mm_cvttps_epi32(v);
    const __m128 rest = _mm_sub_ps(v, _mm_cvtepi32_ps(t));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i odd = _mm_and_si128(t, _mm_set1_epi32(1));
    const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(rest, half));
    const __m128i tie = _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(rest, half)), odd);
    // above is all ones (-1) where set; tie is 1 where set.
    const __m128i rounded = _mm_add_epi32(_mm_sub_epi32(t, above), _mm_andnot_si128(above, tie));
    const __m128 top = _mm_set1_ps(max);
    const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(v, _mm_setzero_ps()));  // false for NaN
    const __m128i atTop = _mm_castps_si128(_mm_cmpge_ps(v, top));
    const __m128i inner = _mm_or_si128(_mm_and_si128(atTop, _mm_cvttps_epi32(top)), _mm_andnot_si128(atTop, rounded));
    return _mm_and_si128(positive, inner);
}

}  // namespace

void CFloatYCbCrConverter::SetGamma(float value)
{
    gamma = value;
    decodeTable.reset();
    encodeTable.reset();
    BuildTables();
}

void CFloatYCbCrConverter::BuildTables()
{
    RebuildLumaChromaTables(gamma, decodeTable, encodeTable, ditherTable);
}

template <class T>
void CFloatYCbCrConverter::ToPlanes(const T* row, float* y, float* cb, float* cr, int32_t width, int32_t channels)
{
    if (!HasTables())
        BuildTables();
    constexpr float S = SampleMax<T>();
    constexpr int32_t r = RedAt<T>(), b = BlueAt<T>();
    if (gamma == 1.0f) {
        for (int32_t x = 0; x < width; ++x) {
            const T* p = row + static_cast<size_t>(x) * channels;
            const float R = static_cast<float>(p[r]) / S;
            const float G = static_cast<float>(p[1]) / S;
            const float B = static_cast<float>(p[b]) / S;
            const float Y = kr * R + kg * G + kb * B;
            y[x] = Y;
            cb[x] = (B - Y) * cbScale;
            cr[x] = (R - Y) * crScale;
        }
        return;
    }
    const float* decode = decodeTable.get() + kGammaTableHalf;
    const float* encode = encodeTable.get() + kGammaTableHalf;
    for (int32_t x = 0; x < width; ++x) {
        const T* p = row + static_cast<size_t>(x) * channels;
        float R, G, B;
        if constexpr (sizeof(T) == 2) {
            R = decode[p[r]];
            G = decode[p[1]];
            B = decode[p[b]];
        } else {
            R = decode[256 * p[r] + 127];
            G = decode[256 * p[1] + 127];
            B = decode[256 * p[b] + 127];
        }
        const float Y = kr * R + kg * G + kb * B;
        const float Cb = (B - Y) * cbScale;
        const float Cr = (R - Y) * crScale;
        y[x] = LookupInterpolated(encode, Y, 0, 65535) / 65535.0f;
        cb[x] = LookupInterpolated(encode, Cb, -65535, 65535) / 65535.0f;
        cr[x] = LookupInterpolated(encode, Cr, -65535, 65535) / 65535.0f;
    }
}

template <class T>
void CFloatYCbCrConverter::ToRow(const float* y, const float* cb, const float* cr, T* row, int32_t width,
                                 int32_t channels, int32_t rowIndex)
{
    if (!HasTables())
        BuildTables();
    constexpr float S = SampleMax<T>();
    constexpr int32_t r = RedAt<T>(), b = BlueAt<T>();
    const float* D = ditherTable.get();
    CDitherRowStarts starts(rowIndex);
    int32_t j = starts.Next();
    const float* decode = decodeTable.get() + kGammaTableHalf;
    const float* encode = encodeTable.get() + kGammaTableHalf;
    // One pixel by the formula.
    const auto pixel = [&](int32_t x) {
        j = j < kDitherEntries - 6 ? j + 3 : 0;
        float R, G, B;
        if (gamma == 1.0f) {
            R = (y[x] + crToR * cr[x]) * S + D[j] - 0.5f;
            G = (y[x] + cbToG * cb[x] + crToG * cr[x]) * S + D[j + 1] - 0.5f;
            B = (y[x] + cbToB * cb[x]) * S + D[j + 2] - 0.5f;
        } else {
            const float Y = LookupInterpolated(decode, y[x] * 65535.0f, -65535, 65535);
            const float Cb = LookupInterpolated(decode, cb[x] * 65535.0f, -65535, 65535);
            const float Cr = LookupInterpolated(decode, cr[x] * 65535.0f, -65535, 65535);
            R = LookupInterpolated(encode, Y + crToR * Cr, 0, 65535);
            G = LookupInterpolated(encode, Y + cbToG * Cb + crToG * Cr, 0, 65535);
            B = LookupInterpolated(encode, Y + cbToB * Cb, 0, 65535);
            if constexpr (sizeof(T) == 1) {
                R /= 257.0f;
                G /= 257.0f;
                B /= 257.0f;
            }
            R = R + D[j] - 0.5f;
            G = G + D[j + 1] - 0.5f;
            B = B + D[j + 2] - 0.5f;
        }
        T* p = row + static_cast<size_t>(x) * channels;
        p[r] = static_cast<T>(RoundIntoRange(R, S));
        p[1] = static_cast<T>(RoundIntoRange(G, S));
        p[b] = static_cast<T>(RoundIntoRange(B, S));
        if (channels == 4)
            p[3] = static_cast<T>(S);
    };
    int32_t x = 0;
    if constexpr (sizeof(T) == 1) {
        if (gamma == 1.0f && (channels == 3 || channels == 4) && ActiveIsa() == Isa::Avx2) {
            // Eight pixels at a time where the dither position does not wrap inside the block.
            const float coefficients[4] = {crToR, cbToG, crToG, cbToB};
            const int32_t bytes = width * channels;
            while (x + 8 <= width) {
                if (j + 21 >= kDitherEntries - 6) {
                    pixel(x++);
                    continue;
                }
                PlanesToPixels8Avx2(y + x, cb + x, cr + x, D + j + 3, coefficients, channels, row + x * channels,
                                    bytes - x * channels);
                j += 24;
                x += 8;
            }
        }
    }
    if (gamma == 1.0f) {
        // Four pixels at a time with the operations of the one-pixel formula above in the same
        // order and precision; a block whose dither position would wrap is left to that formula.
        const __m128 scale = _mm_set1_ps(S), half = _mm_set1_ps(0.5f);
        const __m128 kCrToR = _mm_set1_ps(crToR), kCbToG = _mm_set1_ps(cbToG), kCrToG = _mm_set1_ps(crToG),
                     kCbToB = _mm_set1_ps(cbToB);
        alignas(16) int32_t lanes[3][4];
        while (x + 4 <= width) {
            if (j + 9 >= kDitherEntries - 6) {
                pixel(x++);
                continue;
            }
            const float* d = D + j + 3;  // the positions j + 3, j + 6, j + 9, j + 12 of the four pixels
            j += 12;
            const __m128 Y = _mm_loadu_ps(y + x), Cb = _mm_loadu_ps(cb + x), Cr = _mm_loadu_ps(cr + x);
            const __m128 dr = _mm_setr_ps(d[0], d[3], d[6], d[9]);
            const __m128 dg = _mm_setr_ps(d[1], d[4], d[7], d[10]);
            const __m128 db = _mm_setr_ps(d[2], d[5], d[8], d[11]);
            const __m128 R = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(Y, _mm_mul_ps(kCrToR, Cr)), scale), dr), half);
            const __m128 G = _mm_sub_ps(
                _mm_add_ps(
                    _mm_mul_ps(_mm_add_ps(_mm_add_ps(Y, _mm_mul_ps(kCbToG, Cb)), _mm_mul_ps(kCrToG, Cr)), scale), dg),
                half);
            const __m128 B = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(Y, _mm_mul_ps(kCbToB, Cb)), scale), db), half);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), RoundIntoRangeLanes(R, S));
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), RoundIntoRangeLanes(G, S));
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), RoundIntoRangeLanes(B, S));
            for (int32_t i = 0; i < 4; ++i) {
                T* p = row + static_cast<size_t>(x + i) * channels;
                p[r] = static_cast<T>(lanes[0][i]);
                p[1] = static_cast<T>(lanes[1][i]);
                p[b] = static_cast<T>(lanes[2][i]);
                if (channels == 4)
                    p[3] = static_cast<T>(S);
            }
            x += 4;
        }
    }
    for (; x < width; ++x)
        pixel(x);
}

void CFloatYCbCrConverter::RowToPlanes16(const uint16_t* row, float* y, float* cb, float* cr, int32_t width,
                                         int32_t channels)
{
    ToPlanes(row, y, cb, cr, width, channels);
}

void CFloatYCbCrConverter::RowToPlanes8(const uint8_t* row, float* y, float* cb, float* cr, int32_t width,
                                        int32_t channels)
{
    ToPlanes(row, y, cb, cr, width, channels);
}

void CFloatYCbCrConverter::PlanesToRow16(const float* y, const float* cb, const float* cr, uint16_t* row,
                                         int32_t width, int32_t channels, int32_t rowIndex)
{
    ToRow(y, cb, cr, row, width, channels, rowIndex);
}

void CFloatYCbCrConverter::PlanesToRow8(const float* y, const float* cb, const float* cr, uint8_t* row,
                                        int32_t width, int32_t channels, int32_t rowIndex)
{
    ToRow(y, cb, cr, row, width, channels, rowIndex);
}

template <class T>
bool CFloatYCbCrConverter::ImageToPlanes(const CDIBPtr& image, float* y, float* cb, float* cr,
                                         CDenoiseProgress& progress)
{
    if (image.IsNull())
        return false;
    const int32_t channels = image->GetChannelCount();
    if (channels != 3 && channels != 4)
        return false;
    auto lock = image->Lock(image);
    std::vector<uint8_t*> rows;
    if (!lock || !CollectRows(*lock, rows))
        return false;
    if (!HasTables())
        BuildTables();
    const int32_t width = image->GetWidth(), height = image->GetHeight();
    RunDenoiseRows(progress, height, [&](int32_t row) {
        const size_t at = static_cast<size_t>(row) * width;
        ToPlanes(reinterpret_cast<const T*>(rows[row]), y + at, cb + at, cr + at, width, channels);
    });
    return !progress.IsCancelled();
}

template <class T>
CDIBPtr CFloatYCbCrConverter::PlanesToImage(int32_t width, int32_t height, int32_t channels, const float* y,
                                            const float* cb, const float* cr, CDenoiseProgress& progress)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory || (channels != 3 && channels != 4))
        return CDIBPtr();
    CDIBPtr result;
    factory->GetDIB(result, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                    static_cast<uint16_t>(channels * 8 * sizeof(T)), 0, nullptr, false, 0);
    if (result.IsNull())
        return CDIBPtr();
    {
        auto lock = result->Lock(result);
        std::vector<uint8_t*> rows;
        if (!lock || !CollectRows(*lock, rows))
            return CDIBPtr();
        if (!HasTables())
            BuildTables();
        RunDenoiseRows(progress, height, [&](int32_t row) {
            const size_t at = static_cast<size_t>(row) * width;
            ToRow(y + at, cb + at, cr + at, reinterpret_cast<T*>(rows[row]), width, channels, row);
        });
    }
    if (progress.IsCancelled())
        return CDIBPtr();
    return result;
}

bool CFloatYCbCrConverter::ImageToPlanes16(const CDIBPtr& image, float* y, float* cb, float* cr,
                                           CDenoiseProgress& progress)
{
    if (image.IsNull() || image->GetBitCount() != 64)
        return false;
    return ImageToPlanes<uint16_t>(image, y, cb, cr, progress);
}

bool CFloatYCbCrConverter::ImageToPlanes8(const CDIBPtr& image, float* y, float* cb, float* cr,
                                          CDenoiseProgress& progress)
{
    if (image.IsNull() || (image->GetBitCount() != 24 && image->GetBitCount() != 32))
        return false;
    return ImageToPlanes<uint8_t>(image, y, cb, cr, progress);
}

CDIBPtr CFloatYCbCrConverter::PlanesToImage16(int32_t width, int32_t height, int32_t channels, const float* y,
                                              const float* cb, const float* cr, CDenoiseProgress& progress)
{
    return PlanesToImage<uint16_t>(width, height, channels, y, cb, cr, progress);
}

CDIBPtr CFloatYCbCrConverter::PlanesToImage8(int32_t width, int32_t height, int32_t channels, const float* y,
                                             const float* cb, const float* cr, CDenoiseProgress& progress)
{
    return PlanesToImage<uint8_t>(width, height, channels, y, cb, cr, progress);
}
