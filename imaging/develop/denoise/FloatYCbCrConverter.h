// CFloatYCbCrConverter: colour bitmaps to Rec.709 Y, Cb, Cr float planes and back, for the DN noise
// reducer. Y lies in [0, 1], Cb and Cr are centred on 0 within +-0.5. At gamma 1 the conversion
// is linear algebra on the stored samples; at any other gamma the samples are decoded to linear
// light first and the planes hold encoded values. Rows back into a bitmap are dithered with a
// per-row start in the dither table; alpha, when present, comes back opaque.
//
// Row operations build missing tables themselves, which must not happen on several threads at
// once: callers that convert rows in parallel call BuildTables first (the whole-image conversions
// do).
#pragma once

#include <cstdint>
#include <memory>

#include "core/DIBPtr.h"
#include "imaging/develop/kernels/DenoiseProgress.h"

class CFloatYCbCrConverter {
public:
    CFloatYCbCrConverter() = default;
    CFloatYCbCrConverter(const CFloatYCbCrConverter&) = delete;
    CFloatYCbCrConverter& operator=(const CFloatYCbCrConverter&) = delete;

    // A new gamma; the decode and encode tables are rebuilt for it.
    void SetGamma(float value);
    // Rebuilds the decode and encode tables; makes the dither table once per object.
    void BuildTables();
    bool HasTables() const { return decodeTable && encodeTable && ditherTable; }

    // One bitmap row (channels 3 or 4 give the pixel stride; alpha is not read) to one row of
    // each plane. 16-bit rows are R, G, B(, A); 8-bit rows B, G, R(, A).
    void RowToPlanes16(const uint16_t* row, float* y, float* cb, float* cr, int32_t width, int32_t channels);
    void RowToPlanes8(const uint8_t* row, float* y, float* cb, float* cr, int32_t width, int32_t channels);
    // The reverse; rowIndex picks the row's dither start. Alpha is written as 65535 or 255.
    void PlanesToRow16(const float* y, const float* cb, const float* cr, uint16_t* row, int32_t width,
                       int32_t channels, int32_t rowIndex);
    void PlanesToRow8(const float* y, const float* cb, const float* cr, uint8_t* row, int32_t width,
                      int32_t channels, int32_t rowIndex);

    // A whole bitmap (formats 48, or 40 and 296) to planes of width x height floats in storage
    // row order, rows in parallel with row progress; false when cancelled or unreadable.
    bool ImageToPlanes16(const CDIBPtr& image, float* y, float* cb, float* cr, CDenoiseProgress& progress);
    bool ImageToPlanes8(const CDIBPtr& image, float* y, float* cb, float* cr, CDenoiseProgress& progress);
    // A new bitmap of channels x 16 or channels x 8 bits from the planes; empty when cancelled or
    // when no bitmap can be made.
    CDIBPtr PlanesToImage16(int32_t width, int32_t height, int32_t channels, const float* y, const float* cb,
                            const float* cr, CDenoiseProgress& progress);
    CDIBPtr PlanesToImage8(int32_t width, int32_t height, int32_t channels, const float* y, const float* cb,
                           const float* cr, CDenoiseProgress& progress);

    float kr = 0.2126f;
    float kb = 0.0722f;
    float kg = 0.7152f;
    float cbScale = 0.5389093f;  // 1 / (2 (1 - kb))
    float crScale = 0.6350012f;  // 1 / (2 (1 - kr))
    float crToR = 1.5748f;
    float cbToG = -0.18732427f;
    float crToG = -0.46812427f;
    float cbToB = 1.8556f;
    float gamma = 2.2f;
    std::unique_ptr<float[]> decodeTable;
    std::unique_ptr<float[]> encodeTable;
    std::unique_ptr<float[]> ditherTable;

private:
    template <class T>
    void ToPlanes(const T* row, float* y, float* cb, float* cr, int32_t width, int32_t channels);
    template <class T>
    void ToRow(const float* y, const float* cb, const float* cr, T* row, int32_t width, int32_t channels,
               int32_t rowIndex);
    template <class T>
    bool ImageToPlanes(const CDIBPtr& image, float* y, float* cb, float* cr, CDenoiseProgress& progress);
    template <class T>
    CDIBPtr PlanesToImage(int32_t width, int32_t height, int32_t channels, const float* y, const float* cb,
                          const float* cr, CDenoiseProgress& progress);
};
