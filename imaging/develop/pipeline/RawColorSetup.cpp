/*
 * Turns the develop settings and the RAW description into lookup tables and matrices, so that
 * costly curves are computed per level and not per pixel. Prepare runs the builders in a fixed
 * order, camera colour first, and then refreshes the encode and decode tables. Reuse rests on
 * three kinds of state: a table pointer that is null until the table is needed, the small keys
 * kept beside some tables, and the previous parameters in m_pLastParams. Those parameters must
 * stay untouched until every comparison is done, which is why Prepare replaces them at its very
 * end.
 */
#include "imaging/develop/pipeline/RawColorSetup.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imaging/develop/colour/GammaLookupTable.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/develop/pipeline/DevelopPredicates.h"
#include "imaging/develop/pipeline/DevelopRunInput.h"
#include "imaging/develop/raw/DngColorSpec.h"
#include "imaging/develop/raw/DngNegative.h"
#include "imaging/develop/raw/DngTemperature.h"
#include "imaging/develop/raw/DngVector.h"
#include "imaging/develop/tone/ChannelCurveTables.h"
#include "platform/ParallelRows.h"

// The kept parameters must exist from the start, because BuildCurveTables and Prepare dereference
// them on the first run.
RAWColorSetup::RAWColorSetup() : m_pLastParams(new CDevelopParams(false))
{
    std::memset(static_cast<void*>(&m_LastCameraCurves), 0, sizeof m_LastCameraCurves);
}

RAWColorSetup::~RAWColorSetup() = default;

namespace {

template <class T>
void Allocate(std::unique_ptr<T[]>& table, size_t entries)
{
    // An existing table is kept with its contents, while a new one is uninitialised, so the caller
    // must fill every entry that will be read.
    if (!table)
        table.reset(new T[entries]);
}

void FillIdentity(uint16_t* table, int32_t M)
{
    // M is included, so M + 1 entries are written; with M = 65535 that is exactly one plane of the
    // curve block.
    for (int32_t i = 0; i <= M; ++i)
        table[i] = static_cast<uint16_t>(i);
}

template <class T>
T ClampLevel(double value, int32_t M)
{
    const double t = std::trunc(value);
    // Written as a negated test so that NaN also gives 0; a plain t <= 0.0 would let it through to
    // the integer conversion. The fraction is dropped, so callers that want rounding add 0.5
    // first.
    if (!(t > 0.0))
        return 0;
    if (t >= static_cast<double>(M))
        return static_cast<T>(M);
    return static_cast<T>(t);
}

int32_t BuildFromCurveBlock(uint16_t* out, const LegacyCameraCurveBlock& block, int32_t N)
{
    const LegacyCameraCurveBlock::Channel* c = block.Channels;
    return BuildChannelCurveTables(out, c[0].NodeCount, c[0].NodesX, c[0].NodesY, 1.0, c[1].NodeCount, c[1].NodesX,
                                   c[1].NodesY, 1.0, c[2].NodeCount, c[2].NodesX, c[2].NodesY, 1.0, c[3].NodeCount,
                                   c[3].NodesX, c[3].NodesY, 1.0, N, 0);
}

int32_t BuildFromCurveGroup(uint16_t* out, const CDevelopToneCurveParams& group, int32_t N)
{
    const DevelopCurveChannel* c = group.Channels;
    return BuildChannelCurveTables(out, c[0].NodeCount, c[0].NodesX, c[0].NodesY, 1.0, c[1].NodeCount, c[1].NodesX,
                                   c[1].NodesY, 1.0, c[2].NodeCount, c[2].NodesX, c[2].NodesY, 1.0, c[3].NodeCount,
                                   c[3].NodesX, c[3].NodesY, 1.0, N, 0);
}

// One entry of the sine contrast curve: the identity blended with the half-period sine through
// (0, 0) and (M, M) by amount; pi here is the single-precision value.
uint32_t ContrastEntry(double v, double half, int32_t M, double amount)
{
    constexpr double kPi = 3.1415927410125732;
    // The middle level is a fixed point: at v = half the sine is 0, the curve equals v and the
    // amount has no effect. For M = 65535 and amount 1, v = 16384 drops to about 9597. A negative
    // amount moves the level the other way, and results outside 0..M are clamped.
    const double curve = (std::sin((v - half) * kPi / M) + 1.0) * half;
    return ClampLevel<uint32_t>((curve - v) * amount + v, M);
}

}  // namespace

void RAWColorSetup::BuildCurveTables(const CDevelopParams& params, const DevelopInput& input, int32_t M, int32_t N)
{
    // Must be read before Allocate, after which the pointer is never null.
    const bool fresh = !m_pCurveTables;
    Allocate(m_pCurveTables, 3 * static_cast<size_t>(kTableEntries));
    uint16_t* out = m_pCurveTables.get();
    const CDevelopToneCurveParams& group = *params.CameraCurves;
    const CDevelopToneCurveParams& lastGroup = *m_pLastParams->CameraCurves;

    // One channel without nodes rules out the whole group, and the choice falls through to the
    // camera block or the identity.
    bool allCounts = true;
    for (const DevelopCurveChannel& c : group.Channels)
        allCounts = allCounts && c.NodeCount > 0;
    if (group.Active != 0 && allCounts) {
        // Tables that were only just made hold nothing yet, whatever the comparison says.
        if (fresh || !group.IsEqual(lastGroup))
            BuildFromCurveGroup(out, group, N);
        return;
    }
    const LegacyCameraCurveBlock& block = input.LegacyCameraCurve;
    if (block.Present != 0) {
        // The Active flag is part of the test because the group may have filled the same tables in
        // the meantime: when it is switched off, an unchanged block still has to be built again.
        if (!fresh && block == m_LastCameraCurves && group.Active == lastGroup.Active)
            return;
        // The block is kept only when the tables were built from it, so that a refused curve
        // is not taken for the one the tables hold.
        if (BuildFromCurveBlock(out, block, N) != 0)
            m_LastCameraCurves = block;
        return;
    }
    // The planes start kTableEntries apart whatever N is, matching the offsets in GetCurveG and
    // GetCurveB.
    for (int c = 0; c < 3; ++c)
        FillIdentity(out + c * static_cast<size_t>(kTableEntries), M);
}

void RAWColorSetup::BuildFillLightTables(const CDevelopParams& params, int32_t M, int32_t N)
{
    const CDevelopExposureParams& e = *params.Exposure;
    const double f = e.Active != 0 ? e.FillLight : 0.0;

    if (!m_pLocalFillLight && params.Tuning.HasActiveSetting(2)) {
        // If this allocation fails, the pointer stays null, the global table is not built in this
        // call either, and the next call tries again.
        m_pLocalFillLight.reset(new (std::nothrow) uint16_t[257 * 256]);
        if (!m_pLocalFillLight)
            return;
        uint16_t* table = m_pLocalFillLight.get();
        const double maximum = static_cast<double>(M);
        ParallelRows(0, 256, RowsOptions{}, [&](int32_t r) {
            const double v = 256.0 * r;
            for (int32_t k = 0; k < 256; ++k) {
                const double a = k * 0.00390625;
                const double q = a * a;
                uint16_t entry;
                if (q > 0.0) {
                    const double X = 20.0 * q + 1.0;
                    // The curve keeps both ends: input 0 gives ln 1 = 0 and input M gives ln X /
                    // ln X = 1. For k = 128 the amount is 0.5, q is 0.25 and X is 6, so a level at
                    // half of M rises to ln 3.5 / ln 6, about 0.70 of M.
                    const double level = std::log(v / maximum * (X - 1.0) + 1.0) / std::log(X) * maximum;
                    entry = ClampLevel<uint16_t>(level + 0.5, M);
                } else {
                    // Amount 0: the curve's limit, the level itself.
                    entry = ClampLevel<uint16_t>(v, M);
                }
                table[r * 256 + k] = entry;
            }
        });
        // The extra row lets a reader that blends row r with row r + 1 use r = 255 without leaving
        // the table.
        std::memcpy(table + 256 * 256, table + 255 * 256, 256 * sizeof(uint16_t));
        return;
    }

    // An amount of 0 would make X = 1 and the divisor ln X = 0. A table from an earlier run is
    // left as it is, so a non-null pointer does not show that fill light is on.
    if (f == 0.0)
        return;
    Allocate(m_pFillLight, kTableEntries);
    uint16_t* table = m_pFillLight.get();
    const double maximum = static_cast<double>(M);
    const double X = 20.0 * (f * f) + 1.0;
    const double lnX = std::log(X);
    const double ln1 = std::log(1.0);
    // Caps the fill at the allocated size should N be larger.
    const int32_t count = std::min(N, kTableEntries);
    ParallelRows(0, count, RowsOptions{}, [&](int32_t i) {
        table[i] = ClampLevel<uint16_t>(
            (std::log(i / maximum * (X - 1.0) + 1.0) - ln1) / (lnX - ln1) * maximum + 0.5, M);
    });
}

void RAWColorSetup::BuildContrastTables(const CDevelopParams& params, int32_t M, int32_t N)
{
    const CDevelopExposureParams& e = *params.Exposure;
    const int32_t c = e.Active != 0 ? e.Contrast : 0;
    // Integer division: 32767 for M = 65535 and 127 for M = 255.
    const double half = static_cast<double>(M / 2);

    if (params.Tuning.Active != 0 && params.Tuning.HasActiveSetting(3)) {
        if (m_pLocalContrast)
            return;
        m_pLocalContrast.reset(new uint32_t[256 * 256]);
        uint32_t* table = m_pLocalContrast.get();
        ParallelRows(0, 256, RowsOptions{}, [&](int32_t r) {
            const double v = 256.0 * r;
            for (int32_t k = 0; k < 256; ++k) {
                // Column 128 is contrast 0 and holds the identity; column 0 is -100 with amount
                // -1, and column 255 is 99.21875 with amount 1.984375. Positive contrast acts
                // twice as strongly per unit as negative.
                const double t = -100.0 + 0.78125 * k;
                const double g = t > 0.0 ? 0.02 * t : 0.01 * t;
                table[r * 256 + k] = ContrastEntry(v, half, M, g);
            }
        });
        return;
    }

    if (c == 0)
        return;
    Allocate(m_pContrast, kTableEntries);
    uint32_t* table = m_pContrast.get();
    const double amount = c > 0 ? 0.02 * c : 0.01 * c;
    const int32_t count = std::min(N, kTableEntries);
    ParallelRows(0, count, RowsOptions{}, [&](int32_t i) { table[i] = ContrastEntry(static_cast<double>(i), half, M, amount); });
}

void RAWColorSetup::BuildLightCurveTables(const CDevelopParams& params, const double* brightenCurve,
                                          const double* darkenCurve)
{
    m_bBrightenNotIdentity = 0;
    m_bDarkenNotIdentity = 0;
    if (IsLightCurveActive(params) == 0 || brightenCurve == nullptr || darkenCurve == nullptr)
        return;
    Allocate(m_pBrightenTable, kLightCurveEntries);
    Allocate(m_pDarkenTable, kLightCurveEntries);
    Allocate(m_pDarkenOffsetTable, kLightCurveEntries);
    for (int32_t i = 0; i < kLightCurveEntries; ++i) {
        const double a = brightenCurve[i];
        const double b = darkenCurve[i];
        // 4096 stands for a gain of 1.0, so 1.5 is stored as 6144.
        m_pBrightenTable[i] = static_cast<int32_t>(a * 4096.0);
        m_pDarkenTable[i] = static_cast<int32_t>(b * 4096.0);
        // The offset is what a darkened level needs so that 65535 stays 65535. A gain of 0.75
        // gives trunc(0.5 + 16383.75) = 16384, and a gain of 1.0 gives 0.
        m_pDarkenOffsetTable[i] = static_cast<int32_t>(0.5 - (b - 1.0) * 65535.0);
        // The test is on the gain itself and not on the stored integer: 1.0001 sets the flag
        // although its table entry is still 4096.
        if (a != 1.0)
            m_bBrightenNotIdentity = 1;
        if (b != 1.0)
            m_bDarkenNotIdentity = 1;
    }
}

namespace {

constexpr double kLevelStep = 1.5259021896696422e-5;  // 1 / 65535
constexpr double kExposureStep = 0.022857142857142857;  // 16 / 700 EV

bool UsesLegacyCurve(const CDevelopParams& params)
{
    // This flag counts whether or not the CameraCurves group is active.
    return params.CameraCurves->UseLegacyCameraCurve != 0;
}

// x passed ten times through y -> ln(y + 1).
double NestedLog(double x)
{
    // 0 stays 0, while 1 is pressed down to about 0.175, so high values are compressed far more
    // than low ones.
    for (int i = 0; i < 10; ++i)
        x = std::log(x + 1.0);
    return x;
}

// The as-shot multiplier of plane c; one that cannot scale a plane (0, negative or not finite)
// counts as 1.0.
double AsShotMultiplier(const DevelopInput& input, int32_t c)
{
    // BuildCameraColor divides by this value, so it must be above 0.
    const double m = input.AsShotMultipliers[c];
    return std::isfinite(m) && m > 0.0 ? m : 1.0;
}

// Runs fill(first, last) over [0, count) in blocks on the OpenMP threads.
template <class Fill>
void FillInBlocks(int32_t count, int32_t block, Fill fill)
{
    // Rounds up so that a partial last block is still run: 200000 entries in blocks of 4096 make
    // 49 blocks, the last one covering 196608 to 199999.
    const int32_t blocks = (count + block - 1) / block;
    ParallelRows(0, blocks, RowsOptions{}, [&](int32_t b) {
        const int32_t first = b * block;
        fill(first, std::min(count, first + block));
    });
}

}  // namespace

// Both matrices must be built with the same answer from here: m_CameraToWorking ends in this space
// and m_WorkingToOutput starts from it.
dng_color_space GetWorkingColorSpace(const CDevelopParams& params)
{
    if (UsesLegacyCurve(params))
        return dng_space_sRGB();
    return dng_space_ProPhoto();
}

double GetBaselineExposureGain(const CRAWRenderParams& renderParams, const CDevelopParams& params)
{
    if (UsesLegacyCurve(params))
        return 1.0;
    return std::pow(2.0, renderParams.m_dExposureBias);
}

double GetEffectiveWhiteLevel(const CRAWRenderParams& renderParams, const CDevelopParams& params,
                              const DevelopInput& input, int32_t maximum)
{
    const RAWImageInfo& info = input.RawInfo;
    int32_t white = info.m_nWhiteLevel;
    if (UsesLegacyCurve(params) && renderParams.m_nWhiteValue != 0) {
        // 32-bit integer arithmetic, wrapping as the integers do.
        const uint32_t difference =
            static_cast<uint32_t>(renderParams.m_nWhiteValue) - static_cast<uint32_t>(info.m_nScaleOffset);
        // A white value of 4000 with offset 256 and factor 16 gives 3744 x 16 = 59904. A product
        // that wraps to a negative number is caught by the test below.
        white = static_cast<int32_t>(difference * static_cast<uint32_t>(info.m_nScaleFactor));
    }
    if (white <= 0)
        white = info.m_nWhiteLevel > 0 ? info.m_nWhiteLevel : maximum;
    return static_cast<double>(white);
}

double RAWColorSetup::HighlightValue(double x, double amount) const
{
    const double u = x * kLevelStep;
    double L;
    // Levels above 65535 do occur here, because the highlight table is sampled at i x hrInv; that
    // is why the log table is longer than the level range. The table is read at trunc(x) without
    // interpolation, and levels beyond its end are computed directly.
    if (m_pLogTable && x >= 0.0 && std::trunc(x) < kLogEntries)
        L = m_pLogTable[static_cast<size_t>(x)];
    else
        L = NestedLog(u);
    const double a = amount * 0.5;
    // The weight of the log curve grows to 0.7 at amount 1. Beyond that it grows more slowly and
    // the log value itself is divided down: amount 2 gives a = 1, w = 0.9 and L / 3.
    double w = 1.4 * std::min(a, 0.5);
    if (a > 0.5) {
        w = w + (a - 0.5) * 0.4;
        L = L / ((a - 0.5) * 4.0 + 1.0);
    }
    return ((1.0 - w) * u + w * L) * 65535.0;
}

void RAWColorSetup::BuildLogTable()
{
    if (m_pLogTable)
        return;
    m_pLogTable.reset(new double[kLogEntries]);
    double* table = m_pLogTable.get();
    FillInBlocks(kLogEntries, 4096, [table](int32_t first, int32_t last) {
        for (int32_t i = first; i < last; ++i)
            table[i] = NestedLog(i * kLevelStep);
    });
}

void RAWColorSetup::BuildCameraColor(const CDevelopParams& params, const DevelopInput& input, int32_t M, int32_t)
{
    const CRAWRenderParams& render = input.RawInfo.m_RenderParams;
    const double W = GetEffectiveWhiteLevel(render, params, input, M);
    // Stretches the white level to M: with M = 65535 and W = 16383 a sensor level is multiplied by
    // about 4.0002.
    const double rawScaleFactor = M / W;
    for (double& m : m_adMultiplier)
        m = 1.0;

    const int32_t n = input.RawInfo.m_nColorPlanes;
    const dng_camera_profile& profile = render.m_CameraProfile;
    if (n >= 2 && n <= kPlanes && profile.IsValid(static_cast<uint32_t>(n))) {
        const dng_host host;
        std::unique_ptr<dng_negative> negative = host.Make_dng_negative();
        if (!negative)
            throw std::bad_alloc();
        negative->SetColorChannels(static_cast<uint32_t>(n));
        // The profile belongs to the const input, so the legacy variant is made on a copy.
        dng_camera_profile copy = profile;
        if (UsesLegacyCurve(params) && profile.HasColorMatrix2()) {
            // Both halves of the profile describe the second illuminant.
            copy.SetColorMatrix1(profile.ColorMatrix2());
            copy.SetCalibrationIlluminant1(profile.CalibrationIlluminant2());
        }
        dng_color_spec spec(*negative, &copy);

        dng_vector neutral(static_cast<uint32_t>(n));
        // A neutral patch reads low in a plane that needs a high multiplier, so the camera neutral
        // is the reciprocal: multiplier 2 gives 0.5.
        for (int32_t c = 0; c < n; ++c)
            neutral[c] = 1.0 / AsShotMultiplier(input, c);
        const dng_xy_coord asShotWhite = spec.NeutralToXY(neutral);

        const CDevelopWhiteBalanceParams& wb = *params.WhiteBalance;
        dng_matrix D;
        if (wb.Active == 0 || wb.AsShot != 0) {
            for (int32_t c = 0; c < n; ++c)
                m_adMultiplier[c] = AsShotMultiplier(input, c);
            spec.SetWhiteXY(asShotWhite);
            // The scaling tables apply the multipliers before the matrix is used, whereas
            // CameraToPCS expects unbalanced camera values. This diagonal undoes the multipliers
            // inside the matrix; the custom branch does the same with its own.
            D = neutral.AsDiagonal();
        } else {
            const dng_xy_coord t =
                dng_temperature(static_cast<double>(wb.Temperature), static_cast<double>(wb.Tint)).Get_xy_coord();
            // The move is linear in xy: Strength 0 keeps the as-shot white, 50 goes halfway and
            // 100 reaches the requested white.
            const double s = wb.Strength * 0.01;
            dng_xy_coord white;
            white.x = asShotWhite.x + (t.x - asShotWhite.x) * s;
            white.y = asShotWhite.y + (t.y - asShotWhite.y) * s;
            // The white has to be set before CameraWhite and CameraToPCS are read, since both
            // depend on it.
            spec.SetWhiteXY(white);
            const dng_vector& cw = spec.CameraWhite();
            double m = cw[0];
            for (int32_t c = 1; c < n; ++c)
                m = std::min(m, cw[c]);
            // Limits the largest multiplier to about 3. A camera white of (0.2, 1, 0.5) gives k =
            // 0.6 and multipliers 3, 0.6 and 1.2; with a smallest value of 0.5, k stays 1 and the
            // largest multiplier is 2.
            const double k = m < 0.33 ? 3.0 * m : 1.0;
            dng_vector inverse(static_cast<uint32_t>(n));
            for (int32_t c = 0; c < n; ++c) {
                m_adMultiplier[c] = k / cw[c];
                inverse[c] = 1.0 / m_adMultiplier[c];
            }
            D = inverse.AsDiagonal();
        }
        // Four planes are scaled even for three-colour input, so the spare one takes the
        // multiplier of plane 1.
        if (n == 3)
            m_adMultiplier[3] = m_adMultiplier[1];
        // Applied from right to left: undo the multipliers, go from camera to the profile
        // connection space, then on to the working space.
        m_CameraToWorking = GetWorkingColorSpace(params).MatrixFromPCS() * (spec.CameraToPCS() * D);
    }

    const CDevelopExposureParams& exposure = *params.Exposure;
    const double h = exposure.Active != 0 ? exposure.HighlightRecovery : 0.0;
    // The scaling tables multiply by hrNorm to make headroom, and the highlight table undoes this
    // by sampling at i x hrInv. For M = 65535 and amount 1, hrNorm is about 0.42, so levels up to
    // roughly 2.4 M survive the clamp in ClampLevel and are then compressed instead of being cut
    // off at M. At amount 0 hrNorm is 1.
    const double hrNorm = HighlightValue(M, h) / M;
    const double hrInv = 1.0 / hrNorm;
    if (h > 0.0 && !m_pHighlight) {
        m_pHighlight.reset(new int32_t[kTableEntries]);
        BuildLogTable();
    }
    const double g = GetBaselineExposureGain(render, params);
    const double multipliers[kPlanes] = {m_adMultiplier[0], m_adMultiplier[1], m_adMultiplier[2], m_adMultiplier[3]};
    // May be null while highlight recovery has never been on; fillHighlight is called only when h
    // > 0, after the allocation above.
    int32_t* highlight = m_pHighlight.get();
    const auto fillHighlight = [this, highlight, hrInv, h](int32_t first, int32_t last) {
        for (int32_t i = first; i < last; ++i)
            highlight[i] = static_cast<int32_t>(HighlightValue(i * hrInv, h) + 0.5);
    };

    if (params.Tuning.HasActiveAdjustment() && params.Tuning.HasActiveSetting(1)) {
        const double key[7] = {multipliers[0], multipliers[1], multipliers[2], multipliers[3], g, rawScaleFactor, h};
        // The four tables are made and dropped together, so plane 0 answers for all of them.
        if (m_pLocalScale[0] && !std::equal(key, key + 7, m_adLocalKey)) {
            for (std::unique_ptr<uint16_t[]>& table : m_pLocalScale)
                table.reset();
        }
        if (!m_pLocalScale[0]) {
            for (std::unique_ptr<uint16_t[]>& table : m_pLocalScale)
                table.reset(new uint16_t[static_cast<size_t>(kExposureSteps) * 256]);
            uint16_t* tables[kPlanes] = {m_pLocalScale[0].get(), m_pLocalScale[1].get(), m_pLocalScale[2].get(),
                                         m_pLocalScale[3].get()};
            ParallelRows(0, kExposureSteps, RowsOptions{}, [&](int32_t step) {
                // Step 350 is 0 EV, step 0 is -8 EV and step 699 is just under +8 EV.
                const double e = std::pow(2.0, step * kExposureStep - 8.0) * g;
                for (int32_t k = 0; k < 256; ++k) {
                    // Clipping at the white level before the gains makes all saturated input
                    // levels share one value per plane.
                    const double base = std::min(256.0 * k, W) * rawScaleFactor;
                    for (int32_t c = 0; c < kPlanes; ++c) {
                        double value = base * e * multipliers[c];
                        if (h > 0.0)
                            value *= hrNorm;
                        tables[c][step * 256 + k] = ClampLevel<uint16_t>(value + 0.5, M);
                    }
                }
            });
            if (h > 0.0)
                FillInBlocks(kTableEntries, 4096, fillHighlight);
            std::copy(key, key + 7, m_adLocalKey);
        }
    } else {
        // The global tables have no key and are refilled on each call that takes this branch.
        for (std::unique_ptr<uint16_t[]>& table : m_pRawScale)
            Allocate(table, kTableEntries);
        const double e = std::pow(2.0, exposure.Active != 0 ? exposure.Exposure : 0.0) * g;
        double gain[kPlanes];
        for (int32_t c = 0; c < kPlanes; ++c)
            gain[c] = e * multipliers[c];
        uint16_t* tables[kPlanes] = {m_pRawScale[0].get(), m_pRawScale[1].get(), m_pRawScale[2].get(),
                                     m_pRawScale[3].get()};
        FillInBlocks(kTableEntries, 4096, [&](int32_t first, int32_t last) {
            for (int32_t v = first; v < last; ++v) {
                const double base = std::min(static_cast<double>(v), W) * rawScaleFactor;
                for (int32_t c = 0; c < kPlanes; ++c) {
                    // With W = 16383, M = 65535, a multiplier of 2 and no other gain, level 1000
                    // becomes 1000 x 4.0002 x 2, stored as 8000.
                    double value = base * gain[c];
                    if (h > 0.0)
                        value *= hrNorm;
                    tables[c][v] = ClampLevel<uint16_t>(value + 0.5, M);
                }
            }
            // The highlight table has the same number of entries, so it is filled in the same
            // blocks.
            if (h > 0.0)
                fillHighlight(first, last);
        });
    }
    // Set last, so it stays 0 if the first set-up throws.
    m_bValid = 1;
}

void RAWColorSetup::Prepare(const CDevelopParams& params, const DevelopInput& input, const double* brightenCurve,
                            const double* darkenCurve, int32_t M, int32_t N)
{
    // An exception in one of these builders leaves the kept parameters at the previous set-up, so
    // the next run still sees the change.
    BuildCameraColor(params, input, M, N);
    BuildCurveTables(params, input, M, N);
    BuildFillLightTables(params, M, N);
    if (brightenCurve != nullptr && darkenCurve != nullptr)
        BuildLightCurveTables(params, brightenCurve, darkenCurve);
    BuildContrastTables(params, M, N);

    const CDevelopColorProfileParams& profile = *params.ColorProfile;
    const CDevelopColorProfileParams& lastProfile = *m_pLastParams->ColorProfile;
    const bool legacy = UsesLegacyCurve(params);
    const bool legacyChanged = legacy != UsesLegacyCurve(*m_pLastParams);
    // Dropping the table is what requests a rebuild. For input that is not RAW the pointer simply
    // stays null, and the next RAW run builds the table even if nothing has changed by then.
    if (lstrcmpW(profile.ProfileName, lastProfile.ProfileName) != 0 || profile.Active != lastProfile.Active ||
        legacyChanged) {
        m_pOutputEncode.reset();
        m_nOutputType = 0;
    }
    if (!m_pOutputEncode && input.IsRaw != 0) {
        // sRGB is also the fallback for an active profile whose name matches none of those below.
        dng_color_space output = dng_space_sRGB();
        int32_t type = kGammaSRGBEncode;
        if (profile.Active != 0) {
            if (lstrcmpW(profile.ProfileName, L"ProPhoto.icm") == 0) {
                output = dng_space_ProPhoto();
                type = kGammaPow1Over18;
            } else if (lstrcmpW(profile.ProfileName, L"ColorMatchRGB.icc") == 0) {
                output = dng_space_ColorMatch();
                type = kGammaPow1Over18;
            } else if (lstrcmpW(profile.ProfileName, L"AdobeRGB1998.icc") == 0) {
                output = dng_space_AdobeRGB();
                type = kGammaPow1Over22;
            }
        }
        m_pOutputEncode.reset(new int32_t[kTableEntries]);
        FillGammaLookupTable(kTableEntries, type, m_pOutputEncode.get());
        // Rebuilt together with the table because it depends on the same choices: the output
        // space, and the working space that the legacy curve selects.
        m_WorkingToOutput = output.MatrixFromPCS() * GetWorkingColorSpace(params).MatrixToPCS();
        m_nOutputType = type;
    }

    // The encode and decode tables must be inverses of each other, so both are dropped when the
    // legacy flag changes: sRGB in both directions with the legacy curve, otherwise the powers
    // 1/1.8 and 1.8.
    if (legacyChanged) {
        m_pWorkingEncode.reset();
        m_pWorkingDecode.reset();
        m_nWorkingDecodeType = kGammaSRGBDecode;
    }
    if (input.IsRaw != 0) {
        if (!m_pWorkingEncode) {
            m_pWorkingEncode.reset(new int32_t[kTableEntries]);
            FillGammaLookupTable(kTableEntries, legacy ? kGammaSRGBEncode : kGammaPow1Over18, m_pWorkingEncode.get());
        }
        if (!m_pWorkingDecode) {
            // The type is stored along with the table so that GetWorkingDecodeType describes what
            // the table holds.
            m_nWorkingDecodeType = legacy ? kGammaSRGBDecode : kGammaPow18;
            m_pWorkingDecode.reset(new int32_t[kTableEntries]);
            FillGammaLookupTable(kTableEntries, m_nWorkingDecodeType, m_pWorkingDecode.get());
        }
    }
    *m_pLastParams = params;
}
