// RAWColorSetup: the develop processor's store of RAW colour and tone tables. It keeps, between
// runs, everything that the RAW tone and colour stage applies to a pixel as a lookup: raw scaling
// per colour plane (global and for local exposure), the working and output encode tables, the
// composed R, G and B curve tables, fill light, contrast and the fixed-point light curves, the
// highlight-recovery curve with its log table, the white-balance multipliers and the two colour
// matrices. Tables are allocated on first need and rebuilt only when what they depend on changes;
// the parameters of the previous set-up are kept for that comparison.
//
// M is the largest channel value of the working image (255 or 65535) and N = M + 1 the size of
// tables indexed by a channel value. One instance belongs to one processor and is used by one
// thread at a time; the table fills run OpenMP loops.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/develop/settings/LegacyCameraCurveBlock.h"
#include "imaging/develop/raw/DngColorSpace.h"
#include "imaging/develop/raw/DngMatrix.h"

class CDevelopParams;
class CRAWRenderParams;
struct DevelopInput;

// The space the RAW stage works in: sRGB with the legacy camera curve, else ProPhoto RGB.
dng_color_space GetWorkingColorSpace(const CDevelopParams& params);
// 1.0 with the legacy camera curve, else 2 to the power of the render parameters' exposure bias.
double GetBaselineExposureGain(const CRAWRenderParams& renderParams, const CDevelopParams& params);
// The white level of the RAW description; with the legacy camera curve and a non-zero white value
// of the render parameters, (white value - scale offset) x scale factor in 32-bit integers. A level
// that is not above 0 gives the description's white level, and maximum when that is not above 0
// either (the set-up divides by it).
double GetEffectiveWhiteLevel(const CRAWRenderParams& renderParams, const CDevelopParams& params,
                              const DevelopInput& input, int32_t maximum = 65535);

class RAWColorSetup {
public:
    static constexpr int32_t kPlanes = 4;
    static constexpr int32_t kTableEntries = 65536;
    static constexpr int32_t kExposureSteps = 700;
    static constexpr int32_t kLogEntries = 200000;
    static constexpr int32_t kLightCurveEntries = 256;

    // Every table absent, both matrices empty, valid and the flags 0, the multipliers 0.0, the kept
    // camera curves zeroed, the kept parameters a new set with the not-RAW defaults, working
    // decode type 1 and output type 0.
    RAWColorSetup();
    ~RAWColorSetup();
    RAWColorSetup(const RAWColorSetup&) = delete;
    RAWColorSetup& operator=(const RAWColorSetup&) = delete;

    // The per-run set-up of the RAW tone stage: the camera colour, the curve, fill-light,
    // light-curve (only with both curves given) and contrast tables, then the output encode table
    // with the working-to-output matrix (rebuilt when the profile name, the profile group's Active
    // or the legacy camera curve changed since the previous set-up) and the working encode and
    // decode tables (rebuilt when the legacy camera curve changed); the last two only for RAW
    // input. The parameters are kept for the next comparison only at the end.
    void Prepare(const CDevelopParams& params, const DevelopInput& input, const double* brightenCurve,
                 const double* darkenCurve, int32_t M, int32_t N);

    // White balance, camera matrix and raw scaling. The multipliers start at 1.0; with a camera
    // profile valid for the plane count (two planes or more) they become the as-shot multipliers or
    // those of the custom white (temperature and tint moved from the as-shot white by Strength),
    // and cameraToWorking maps white-balanced camera values to the working space. Then the raw
    // scaling tables: with a Tuning adjustment that changes exposure the 700 x 256 local tables
    // (kept while their inputs are unchanged), otherwise the global 65536-entry tables, folding
    // the white level, the multipliers, the exposure, the baseline gain and the highlight
    // normalisation into one lookup; the highlight curve table beside them when highlight recovery
    // is on. An as-shot multiplier that is 0, negative or not finite counts as 1.0. N does not
    // enter the computation.
    void BuildCameraColor(const CDevelopParams& params, const DevelopInput& input, int32_t M, int32_t N);

    // The highlight-recovery curve at level x (0..65535 for the identity's range): the identity
    // blended with ten times nested ln(y + 1) of x / 65535 by the amount (from the log table when
    // it is built and trunc(x) lies inside it), as a level; the identity at amount 0.
    double HighlightValue(double x, double amount) const;
    // The 200000-entry log table of HighlightValue, filled once.
    void BuildLogTable();

    // The R, G and B curve tables (N entries each, in one block allocated on first use) from,
    // in this order: the active BrightnessContrastCurves group when all four of its curves have
    // points (not rebuilt while the group equals the kept parameters' group); the develop
    // input's camera curves when present (not rebuilt while they equal the kept block byte for
    // byte and the group's Active flag is unchanged; the block is kept only after a successful
    // build); otherwise the identity 0..M.
    void BuildCurveTables(const CDevelopParams& params, const DevelopInput& input, int32_t M, int32_t N);

    // The fill-light tables. The local table (257 x 256: input level 256 r by amount step k / 256;
    // row 256 repeats row 255) is made once, when the Tuning group has an active adjustment that
    // changes fill light; the call that makes it ends there. Otherwise, with a non-zero
    // Exposure.FillLight of the active Exposure group, the global table of N entries
    // ln(i / M (X - 1) + 1) / ln X x M, X = 20 f^2 + 1. Column 0 of the local table (amount 0,
    // where the formula is 0/0) holds its limit, the input level held to M.
    void BuildFillLightTables(const CDevelopParams& params, int32_t M, int32_t N);

    // The sine contrast tables: with a Tuning adjustment that changes contrast, the local table
    // (256 x 256: input level 256 r by contrast -100 + 0.78125 k), made once and never rebuilt;
    // otherwise, with a non-zero Exposure.Contrast c of the active Exposure group, the global
    // table blending the identity with the half-period sine S-curve by 0.02 c (c > 0) or 0.01 c.
    void BuildContrastTables(const CDevelopParams& params, int32_t M, int32_t N);

    // The fixed-point light curves from the two 256-gain curves: brighten and darken x 4096
    // truncated, and the darken offset trunc(0.5 - (gain - 1) x 65535); each not-identity flag
    // says whether some gain differs from 1.0. Both flags are cleared first; nothing more happens
    // while the light curve is not active or a curve is missing.
    void BuildLightCurveTables(const CDevelopParams& params, const double* brightenCurve, const double* darkenCurve);

    // Copies of the two matrices (rows, columns and values).
    void GetCameraToWorkingMatrix(dng_matrix& out) const { out = m_CameraToWorking; }
    void GetWorkingToOutputMatrix(dng_matrix& out) const { out = m_WorkingToOutput; }

    // The tables and values as stored (null for an absent table).
    const uint16_t* GetRawScale(int32_t plane) const { return m_pRawScale[plane].get(); }
    const uint16_t* GetLocalScale(int32_t plane) const { return m_pLocalScale[plane].get(); }
    const int32_t* GetWorkingEncode() const { return m_pWorkingEncode.get(); }
    const int32_t* GetWorkingDecode() const { return m_pWorkingDecode.get(); }
    const int32_t* GetOutputEncode() const { return m_pOutputEncode.get(); }
    const uint16_t* GetFillLight() const { return m_pFillLight.get(); }
    const uint16_t* GetLocalFillLight() const { return m_pLocalFillLight.get(); }
    const int32_t* GetHighlight() const { return m_pHighlight.get(); }
    const uint32_t* GetContrast() const { return m_pContrast.get(); }
    const uint32_t* GetLocalContrast() const { return m_pLocalContrast.get(); }
    const int32_t* GetBrightenTable() const { return m_pBrightenTable.get(); }
    const int32_t* GetDarkenTable() const { return m_pDarkenTable.get(); }
    const int32_t* GetDarkenOffsetTable() const { return m_pDarkenOffsetTable.get(); }
    const uint16_t* GetCurveR() const { return m_pCurveTables.get(); }
    const uint16_t* GetCurveG() const { return m_pCurveTables ? m_pCurveTables.get() + kTableEntries : nullptr; }
    const uint16_t* GetCurveB() const { return m_pCurveTables ? m_pCurveTables.get() + 2 * kTableEntries : nullptr; }
    int32_t GetWorkingDecodeType() const { return m_nWorkingDecodeType; }
    int32_t GetOutputType() const { return m_nOutputType; }
    int32_t GetBrightenNotIdentity() const { return m_bBrightenNotIdentity; }
    int32_t GetDarkenNotIdentity() const { return m_bDarkenNotIdentity; }

    // Fields in the order of the set-up's record.
    int32_t m_bValid = 0;
    std::unique_ptr<uint16_t[]> m_pRawScale[kPlanes];    // 65536 entries per plane
    std::unique_ptr<uint16_t[]> m_pLocalScale[kPlanes];  // 700 x 256 entries per plane
    double m_adLocalKey[7] = {};
    std::unique_ptr<int32_t[]> m_pWorkingEncode;  // 65536 entries
    std::unique_ptr<int32_t[]> m_pWorkingDecode;
    std::unique_ptr<int32_t[]> m_pOutputEncode;
    std::unique_ptr<int32_t[]> m_pBrightenTable;  // 256 entries each
    std::unique_ptr<int32_t[]> m_pDarkenTable;
    std::unique_ptr<int32_t[]> m_pDarkenOffsetTable;
    std::unique_ptr<uint32_t[]> m_pContrast;        // 65536 entries allocated, N used
    std::unique_ptr<uint32_t[]> m_pLocalContrast;   // 256 x 256
    std::unique_ptr<uint16_t[]> m_pFillLight;       // 65536 entries allocated, N used
    std::unique_ptr<uint16_t[]> m_pLocalFillLight;  // 257 x 256
    std::unique_ptr<double[]> m_pLogTable;          // 200000 entries
    std::unique_ptr<int32_t[]> m_pHighlight;        // 65536 entries
    int32_t m_bBrightenNotIdentity = 0;
    int32_t m_bDarkenNotIdentity = 0;
    double m_adMultiplier[kPlanes] = {};
    dng_matrix m_CameraToWorking;
    dng_matrix m_WorkingToOutput;
    std::unique_ptr<uint16_t[]> m_pCurveTables;  // R, G, B: 3 x 65536 entries
    LegacyCameraCurveBlock m_LastCameraCurves;
    std::unique_ptr<CDevelopParams> m_pLastParams;
    int32_t m_nWorkingDecodeType = 1;
    int32_t m_nOutputType = 0;
};
