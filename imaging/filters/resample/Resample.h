// CResample (filter 7): the general resizer. The kernel path is a separable two-pass resampler
// with seven kernels: every source row a target row needs is filtered across into a buffer row of
// target width (horizontal pass), then every target row from those buffer rows (vertical pass),
// with 16.16 fixed-point contributor weights. Method 7 is the high-quality path (ResampleHighQuality.h),
// method 8 nearest neighbour for 8-bit grey and method 9 the Direct2D high-quality cubic, which
// falls back to Lanczos3 when no GPU run is possible. Formats 72, 40, 296 and 48.
#pragma once

#include <cstdint>
#include <memory>

#include "core/DIBPtr.h"
#include "imaging/filters/framework/FilterParamsBase.h"
#include "imaging/filters/framework/ImageFilter.h"

class CResampleParams : public CFilterParamsOf<CResampleParams> {
public:
    bool HasSameFields(const CResampleParams& o) const;

    int32_t m_nWidth = 0;   // target size; width 0 makes the filter return nothing
    int32_t m_nHeight = 0;
    // 0 box, 1 triangle, 2 Hermite, 3 bell, 4 cubic B-spline, 5 Lanczos3, 6 Mitchell, 7 high
    // quality, 8 nearest for 8-bit grey, 9 GPU cubic; other values act as 5.
    int32_t m_nMethod = 5;
    float m_fSharpness = 0.0f;        // method 7: sharpness of the enlarging cubic, 0.0 to 1.5
    int32_t m_bProtectSkinTones = 0;  // method 7: less edge refinement on skin colours
    int32_t m_bAllowFloatPath = 1;    // 64-bit sources may accumulate in single precision
};

// ---- kernels and contributor weights

// One contributing source pixel: its index along the axis (or into the column buffer) and its
// 16.16 weight, negative for the negative lobes.
struct ResampleContributor {
    int32_t pixel;
    int32_t weight;
};

// The contributors of one target column or row; the array has room for (int)(2 x width + 1.5)
// entries, width being the scaled support.
struct ResampleContributorList {
    int32_t count = 0;
    std::unique_ptr<ResampleContributor[]> contributors;
};

using ResampleKernel = double (*)(double x);

double BoxFilterKernel(double x);        // support 0.5; 1 on (-0.5, 0.5]
double TriangleFilterKernel(double x);   // support 1
double HermiteFilterKernel(double x);    // support 1
double BellFilterKernel(double x);       // support 1.5
double BSplineFilterKernel(double x);    // support 2
double Lanczos3FilterKernel(double x);   // support 3
double MitchellFilterKernel(double x);   // support 2, B = C = 1/3

// The kernel and support of a method (5 and every unknown value: Lanczos3); the box with support
// 0.5 on both axes when a target side is smaller than the support.
void SelectResampleKernel(int32_t method, int32_t targetWidth, int32_t targetHeight, ResampleKernel& kernel,
                          double& support);

// Fills the list of target index targetIndex along an axis of sourceLength pixels, scale being
// target length / source length. Positions outside the source are reflected about the edges
// (and held inside 0 .. sourceLength - 1 however short the source is). Indices are stored
// relative to firstHeld and held inside 0 .. heldCount - 1 (heldCount <= 0: the whole length),
// for tables that index a buffer holding only part of the source. 0 when filled, -1 when the
// array cannot be allocated (the list is then empty).
int32_t ComputeContributors(ResampleContributorList& list, double scale, double support, int32_t sourceLength,
                            ResampleKernel kernel, int32_t targetIndex, int32_t firstHeld = 0, int32_t heldCount = 0);

// ---- row resamplers

// 768 bytes: 0 for -256 .. -1, the value for 0 .. 255, 255 for 256 .. 511 (index value + 256).
const uint8_t* GetResampleClampTable();

// Bytes of one column-buffer entry for a bit count (16 on the float path); 0 without a member.
int32_t ResampleBufferEntryBytes(int32_t bitCount, bool floatPath);

// Horizontal pass: for source rows firstSourceRow .. lastSourceRow - 1 (sourceRows indexed by
// storage row), the weighted sum of the row at the column's contributors into buffer entries
// 0, 1, ... Bit counts 8 and 16 (grey), 24, 32 and 64; any other writes nothing.
void ResampleRowHorizontal(uint8_t* const* sourceRows, int32_t bitCount, uint8_t* buffer,
                           const ResampleContributorList& list, int32_t firstSourceRow, int32_t lastSourceRow,
                           bool floatPath);
// Vertical pass: for target rows firstTargetRow .. lastTargetRow - 1, the weighted sum of the
// buffer entries of that row's list, written into column x.
void ResampleRowVertical(const uint8_t* buffer, uint8_t* const* targetRows, int32_t bitCount, int32_t x,
                         const ResampleContributorList* rowLists, int32_t firstTargetRow, int32_t lastTargetRow,
                         bool floatPath);

// The same passes over a block of adjacent target columns x .. x + columns - 1 at once (lists[k]
// is column x + k): buffer entry (source row i, column k) is entry i x columns + k. Every output
// is computed exactly as a single column's. They run the vector members where ActiveIsa() is AVX2
// and the bit count has one, otherwise the scalar members, the reference the vector ones match.
// The column lists of a horizontal pass prepared once for the vector members at 24 and 32 bits:
// a list whose contributors are adjacent pixels (every list away from the edges) is summed four
// pixels at a time with its weights split into 16-bit parts. Lists of other shapes, and every
// list where the plan is empty, are summed from the list itself.
struct ResampleColumnPlan {
    std::unique_ptr<int32_t[]> first;    // per list: its first pixel, or -1 (summed from the list)
    std::unique_ptr<int32_t[]> offset;   // per list and one more: its first group of four in weights
    // Per group of four entries two vectors of 16 words: the low parts (w & 32767), then the high
    // parts (w >> 15), entries 0 and 1 as pairs in words 0 .. 7, entries 2 and 3 in words 8 .. 15.
    std::unique_ptr<int16_t[]> weights;
};

// Makes the plan of lists[0 .. columns - 1] over source rows of sourceWidth pixels; leaves it
// empty where the vector members do not run (this CPU, other bit counts). 0, or -1 when memory
// fails.
int32_t MakeResampleColumnPlan(ResampleColumnPlan& plan, const ResampleContributorList* lists, int32_t columns,
                               int32_t bitCount, int32_t sourceWidth);

// plan, when given, was made for lists of which these are the ones from planColumn on.
void ResampleColumnsHorizontal(uint8_t* const* sourceRows, int32_t bitCount, uint8_t* buffer,
                               const ResampleContributorList* lists, int32_t columns, int32_t firstSourceRow,
                               int32_t lastSourceRow, bool floatPath, const ResampleColumnPlan* plan = nullptr,
                               int32_t planColumn = 0);
void ResampleColumnsVertical(const uint8_t* buffer, uint8_t* const* targetRows, int32_t bitCount, int32_t x,
                             int32_t columns, const ResampleContributorList* rowLists, int32_t firstTargetRow,
                             int32_t lastTargetRow, bool floatPath);

// ---- the filter

class CResample : public CImageFilter {
public:
    CResample();
    // The resized bitmap (the record's target when it holds one), or empty: no CResampleParams,
    // a target side of 0 or less, more than 2^31 - 1 bytes of output, a source the chosen path
    // cannot read, a failed allocation or a cancel. The caller's record is never changed.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    // The format list, except that method 7 refuses 72 and 296.
    int32_t IsSupportedFormat(int32_t format, CFilterParams* params) override;
    int32_t GetFilterId() override { return 7; }
    int32_t CanSplitIntoStrips(CFilterParams*) override { return 0; }
    SIZE GetOutputSize(const CDIBPtr& source, CFilterParams* params) override;
    uint32_t GetNameStringId() override { return 8162; }
    // Every method but 7 treats the alpha channel itself.
    int32_t SupportsAlpha(CFilterParams* params) override;
    int32_t GetThreadCount() override { return m_nMaxThreads == 1 ? 1 : 2; }

    // The kernel path into target (grey palette for an 8-bit target); non-zero when complete.
    int32_t ResampleWithKernel(CDIBPtr source, CDIBPtr target, const CResampleParams& params,
                               ProgressCallback progress, void* context, double progressStart, double progressEnd);
    // The separable passes; 1 when the target (or the record's row range of it) is complete.
    int32_t ResampleSeparable(CDIBPtr source, CDIBPtr target, const CResampleParams& params,
                              ResampleKernel kernel, double support, ProgressCallback progress, void* context,
                              double progressStart, double progressEnd);
    // Method 8 on an 8-bit grey source: a new 8-bit bitmap, or empty.
    void ResampleNearestGrey(CDIBPtr& result, const CDIBPtr& source, const CResampleParams& params);
    // The Direct2D scale effect in high-quality cubic mode; empty on any failure.
    CDIBPtr IP_HighQualityCubicOnGPU(const CDIBPtr& source, const CResampleParams& params);
};
