// The light curve of the tone stages and what it is built from: the Lighting group's curves,
// sliders, bands or automatic curves, the two level histograms that the automatic curves read, and
// the white-balance multipliers of the WhiteBalance group.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "core/DIB.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/tone/LookupTableRoutines.h"
#include "imaging/develop/tone/WhiteBalanceMultipliers.h"
#include "platform/ParallelRows.h"

namespace {

constexpr size_t kLevels = 256;
// One histogram is 256 rows of 256 counters: the row is the level in a level map, the column the
// level of the pixel.
constexpr size_t kHistogram = kLevels * kLevels;
constexpr size_t kValues = 65536;  // the entries of a table indexed by a 16-bit value

// One thread's counts: the maximum-channel histogram, then the per-channel one.
using LevelBlock = std::vector<uint32_t>;

// The two level maps of the local-contrast cache, locked, when both exist with the source's size.
struct LevelMaps {
    // The row functors below are taken from these accesses, so the struct has to outlive every row
    // that is read through them.
    std::optional<CDIBLockedBitsPointerAccess> brightening;
    std::optional<CDIBLockedBitsPointerAccess> darkening;
    DIBRowPointerFunctor brighteningRows;
    DIBRowPointerFunctor darkeningRows;

    bool Lock(CDevelopProcessor& processor, const CDIBPtr& source)
    {
        const CDIBPtr a = processor.GetBrighteningLevelMap();
        const CDIBPtr b = processor.GetDarkeningLevelMap();
        if (a.IsNull() || b.IsNull())
            return false;
        const SIZE size = source->GetSize();
        for (const CDIBPtr* map : {&a, &b}) {
            const SIZE s = (*map)->GetSize();
            // Eight bits are required because a map byte is used directly as a histogram row, 0 to
            // 255. The size must match because map and source are read at the same x and y.
            if (s.cx != size.cx || s.cy != size.cy || (*map)->GetBitCount() != 8)
                return false;
        }
        brightening = a->Lock(a);
        darkening = b->Lock(b);
        if (!brightening || !darkening)
            return false;
        brighteningRows = brightening->GetFunctor_GetRowPointer();
        darkeningRows = darkening->GetFunctor_GetRowPointer();
        return true;
    }
};

// Runs count(y, row, brightening row, darkening row, block) over the source's rows with one zeroed
// block per thread, sums the blocks into the processor's histograms (cleared first) and hands them
// to the light curve; then the histograms are valid for these parameters.
template <class Count>
int32_t CountLevels(CDevelopProcessor& processor, const CDIBPtr& source, const CDevelopParams& params,
                    LevelMaps& maps, Count count)
{
    auto access = source->Lock(source);
    if (!access)
        return 0;
    const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    RowsOptions options;
    PerThreadScratch<LevelBlock> blocks;
    // Each block has 131072 counters, 512 KB per thread. Private blocks let the threads count
    // without locks or atomic operations.
    if (!blocks.Make(options, [] { return LevelBlock(2 * kHistogram, 0u); }))
        return 0;
    uint32_t* maximum = processor.m_pLevelHistograms[0].get();
    uint32_t* perChannel = processor.m_pLevelHistograms[1].get();
    // Cleared only after the source is locked and the blocks exist, so an earlier failure leaves
    // the old counts. A count that stops midway leaves zeros and returns before the histograms are
    // marked valid.
    std::fill(maximum, maximum + kHistogram, 0u);
    std::fill(perChannel, perChannel + kHistogram, 0u);
    const int32_t width = access->width;
    const RowsEnd end = ParallelRowsWith(0, access->height, options, blocks, [&](int32_t y, LevelBlock& block) {
        const uint8_t* row = rows(y);
        const uint8_t* a = maps.brighteningRows(y);
        const uint8_t* b = maps.darkeningRows(y);
        // A row missing from any of the three bitmaps is left out of the counts and does not fail
        // the run.
        if (row == nullptr || a == nullptr || b == nullptr)
            return;
        count(row, a, b, width, block.data());
    });
    if (end != RowsEnd::Done)
        return 0;
    // Reached only once all rows are done, so no thread is still writing to a block.
    for (const LevelBlock& block : blocks.All()) {
        for (size_t i = 0; i < kHistogram; ++i) {
            maximum[i] += block[i];
            perChannel[i] += block[kHistogram + i];
        }
    }
    processor.m_LightCurve.SetHistograms(maximum, perChannel);
    *processor.m_pToneTableParams = params;
    // Set last, after the counts and their parameters are stored; from here on
    // ComputeLevelHistograms returns without counting again.
    processor.m_bTablesValid = 1;
    return 1;
}

// The levels r, g and bl must lie in 0 to 255, or the count would land in another row. For a = 10,
// b = 20 and levels 200, 100, 50, the first histogram adds weight at 10 * 256 + 200 = 2760, and
// the second adds 1 at 20 * 256 plus each of the three levels. With weight 3 a pixel adds the same
// total to both histograms.
inline void CountPixel(uint32_t* block, uint8_t a, uint8_t b, int32_t r, int32_t g, int32_t bl, uint32_t weight)
{
    block[a * kLevels + static_cast<size_t>(std::max({r, g, bl}))] += weight;
    uint32_t* perChannel = block + kHistogram + b * kLevels;
    ++perChannel[r];
    ++perChannel[g];
    ++perChannel[bl];
}

}  // namespace

// Explicit curves win over the mode. Only mode 2 reads the source and can fail because of it; an
// unknown mode returns 0 and leaves the curves as they were.
int32_t CDevelopProcessor::PrepareLightCurve(CDIBPtr source, CDevelopParams& params)
{
    CLCELightCurve& L = m_LightCurve;
    const CDevelopLightingParams& lighting = *params.Lighting;
    if (lighting.UseCurves != 0) {
        // The values are written straight through the pointer that the light curve hands out, so
        // the object is told of the change after each copy.
        std::copy(lighting.BrighteningCurve, lighting.BrighteningCurve + CLCELightCurve::kLevels, L.BrightenCurve());
        L.CurvesChanged();
        std::copy(lighting.DarkeningCurve, lighting.DarkeningCurve + CLCELightCurve::kLevels, L.DarkenCurve());
        L.CurvesChanged();
        return 1;
    }
    switch (lighting.Mode) {
    case 0:
        L.BuildCurvesFromAmounts(lighting.Simple.Shadows, lighting.Simple.Midtones, lighting.Simple.Highlights);
        return 1;
    case 1: {
        const int32_t count = lighting.LightEQ.NumEQPoints;
        // Both curves are reset before the bands are applied, so that the result does not start
        // from what an earlier call left in them.
        L.ResetBrightenCurve();
        L.ResetDarkenCurve();
        // The last argument spreads 150 over the points: 5 points give 30.0 and 10 give 15.0. The
        // double literal keeps the division from being an integer one.
        L.BuildCurvesFromBands(count, lighting.LightEQ.BrighteningEQPoints, lighting.LightEQ.DarkeningEQPoints,
                               150.0 / count);
        return 1;
    }
    case 2:
        // The automatic curves are derived from the histograms, so these have to exist first;
        // without them neither curve is touched.
        if (ComputeLevelHistograms(source, params) == 0)
            return 0;
        // The builder writes into the light curve's own array, and a non-zero return reports a
        // change. Zero is not treated as an error: the darkening curve is still tried and the
        // method returns 1.
        if (L.BuildAutoBrightenCurve(lighting.Advanced.BrighteningComp, L.GetMOGBrightenSigma(),
                                     lighting.Advanced.BrighteningAmp, L.BrightenCurve()) != 0)
            L.CurvesChanged();
        if (L.BuildAutoDarkenCurve(lighting.Advanced.DarkeningComp, L.GetMOGDarkenSigma(),
                                   lighting.Advanced.DarkeningAmp, L.DarkenCurve()) != 0)
            L.CurvesChanged();
        return 1;
    default:
        return 0;
    }
}

int32_t CDevelopProcessor::ComputeLevelHistograms(CDIBPtr source, CDevelopParams& params)
{
    // While the flag is set, the stored histograms are kept without looking at the source or the
    // parameters passed in.
    if (m_bTablesValid != 0)
        return 1;
    if (m_Input.IsRaw != 0)
        return ComputeLevelHistogramsRAW(source, params, 1);
    return ComputeLevelHistogramsRGB(source, params);
}

// White balance and exposure are worked out once per possible channel value and stored in tables,
// so the pixel loop only looks up, shifts and counts. No adjusted image is made.
int32_t CDevelopProcessor::ComputeLevelHistogramsRGB(CDIBPtr source, CDevelopParams& params)
{
    if (source.IsNull())
        return 0;
    LevelMaps maps;
    if (!maps.Lock(*this, source))
        return 0;
    const uint16_t bitCount = source->GetBitCount();
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32 && bitCount != 64)
        return 0;
    // The highest channel value, which is also the last table index: 65535 for sources with 16
    // bits per channel, otherwise 255.
    const int32_t M = bitCount == 64 || bitCount == 16 ? 65535 : 255;

    const CDevelopWhiteBalanceParams& wb = *params.WhiteBalance;
    // An inactive or as-shot white balance passes temperature 0 and tint 0. The strength is a
    // percentage and is passed as a fraction, 50 as 0.5.
    const bool custom = wb.Active != 0 && wb.AsShot == 0;
    double multipliers[3];
    ComputeWhiteBalanceMultipliers(custom ? wb.Temperature : 0, custom ? wb.Tint : 0, multipliers[0], multipliers[1],
                                   multipliers[2], wb.Strength * 0.01);
    // The exposure is in powers of two: +1 doubles, -1 halves, and an inactive group gives exactly
    // 1.0, which skips the scaling below.
    const double gain = params.Exposure->Active != 0 ? std::pow(2.0, params.Exposure->Exposure) : 1.0;
    // Three tables lie one after another, red from 0, green from M + 1 and blue from 2 * (M + 1).
    std::vector<int32_t> tables(3 * static_cast<size_t>(M + 1));
    const RGBQUAD* palette = source->GetPalette();
    // Without a palette the entry count is 0, so every 8-bit index is taken as its own grey level.
    const uint32_t entries = palette != nullptr ? source->GetPaletteSize() : 0;
    for (int32_t i = 0; i <= M; ++i) {
        // An 8-bit source counts its palette's green; an index without an entry counts as grey.
        const double level = bitCount == 8 && static_cast<uint32_t>(i) < entries ? palette[i].rgbGreen : i;
        double x = level / M;
        if (gain != 1.0)
            x = ScaleInLog500Space(x, gain);
        for (int c = 0; c < 3; ++c) {
            // Adding 0.5 before truncation rounds to the nearest level. With M = 255, gain 1 and
            // multiplier 1.5, level 128 becomes 192, while 200 becomes 300 and is held at 255. The
            // clamp comes before the cast, so a large product cannot overflow the integer.
            const double v = std::trunc(M * (x * multipliers[c]) + 0.5);
            tables[c * static_cast<size_t>(M + 1) + i] = static_cast<int32_t>(std::clamp(v, 0.0, double(M)));
        }
    }
    const int32_t* R = tables.data();
    const int32_t* G = R + M + 1;
    const int32_t* B = G + M + 1;
    return CountLevels(*this, source, params, maps,
                       [&](const uint8_t* row, const uint8_t* a, const uint8_t* b, int32_t width, uint32_t* block) {
                           for (int32_t x = 0; x < width; ++x) {
                               int32_t r, g, bl;
                               switch (bitCount) {
                               case 24:
                               case 32: {
                                   // Pixels of 24 and 32 bits store blue first, so red is the
                                   // third byte; a fourth byte is not read.
                                   const uint8_t* p = row + static_cast<size_t>(x) * (bitCount / 8);
                                   r = R[p[2]];
                                   g = G[p[1]];
                                   bl = B[p[0]];
                                   break;
                               }
                               case 64: {
                                   // Pixels of 64 bits store red first, unlike the 8-bit layouts.
                                   // The table works at 16 bits and its high byte is the histogram
                                   // column, so 65535 becomes 255.
                                   uint16_t w[3];
                                   std::memcpy(w, row + 8 * static_cast<size_t>(x), sizeof w);
                                   r = R[w[0]] >> 8;
                                   g = G[w[1]] >> 8;
                                   bl = B[w[2]] >> 8;
                                   break;
                               }
                               case 8:
                                   // A single-channel pixel has three equal levels, so its three
                                   // per-channel counts all fall into the same counter.
                                   r = g = bl = B[row[x]];
                                   break;
                               default: {
                                   uint16_t w;
                                   std::memcpy(&w, row + 2 * static_cast<size_t>(x), sizeof w);
                                   r = g = bl = B[w] >> 8;
                                   break;
                               }
                               }
                               // Weight 3 balances the three per-channel increments, so both
                               // histograms receive the same total from each pixel.
                               CountPixel(block, a[x], b[x], r, g, bl, 3);
                           }
                       });
}

// Converts raw values to working colour and through the curve tables before counting. With convert
// 0, or with a single colour plane, the stored values are counted as they are.
int32_t CDevelopProcessor::ComputeLevelHistogramsRAW(CDIBPtr source, CDevelopParams& params, int32_t convert)
{
    if (source.IsNull() || source->GetBitCount() != 64)
        return 0;
    LevelMaps maps;
    if (!maps.Lock(*this, source))
        return 0;
    const CRAWRenderParams& render = m_Input.RawInfo.m_RenderParams;
    const double gain = (params.Exposure->Active != 0 ? std::pow(2.0, params.Exposure->Exposure) : 1.0) *
                        GetBaselineExposureGain(render, params);
    // The level is cut to a whole number both before and after the gain: 1000.9 with gain 1.5
    // gives 1500, where a single cut at the end would give 1501.
    const double white = std::trunc(std::trunc(GetEffectiveWhiteLevel(render, params, m_Input)) * gain);

    RAWColorSetup& setup = m_RawColorSetup;
    // The set-up belongs to the processor, so these calls replace what it held. The matrix and the
    // tables read below come from this build and must be fetched after it.
    setup.BuildCameraColor(params, m_Input, 65535, 65536);
    setup.BuildCurveTables(params, m_Input, 65535, 65536);
    // The matrix of the white balance just set, so that it belongs to the raw tables it is used with.
    dng_matrix cameraToWorking;
    setup.GetCameraToWorkingMatrix(cameraToWorking);
    const int32_t planes = m_Input.RawInfo.m_nColorPlanes;
    // Starts at zero so that a matrix smaller than 3 by 4 leaves its missing terms without effect.
    // For three planes the fourth column is forced to 0, which keeps the pixel's fourth word out
    // of the sums.
    double K[3][4] = {};
    for (uint32_t r = 0; r < 3 && r < cameraToWorking.Rows(); ++r)
        for (uint32_t c = 0; c < 4 && c < cameraToWorking.Cols(); ++c)
            K[r][c] = planes == 3 && c == 3 ? 0.0 : cameraToWorking[r][c];

    const bool colour = planes > 1 && convert != 0;
    const uint16_t* scale[4] = {setup.GetRawScale(0), setup.GetRawScale(1), setup.GetRawScale(2),
                                setup.GetRawScale(3)};
    // The local-exposure set-up leaves the global tables unbuilt; there is nothing to count with.
    if (colour && scale[0] == nullptr)
        return 0;
    if (!colour) {
        return CountLevels(*this, source, params, maps,
                           [&](const uint8_t* row, const uint8_t* a, const uint8_t* b, int32_t width, uint32_t* block) {
                               // With several planes the offsets are 0, 1 and 2; with one plane
                               // step is 0 and all three levels come from the first word.
                               const int step = planes > 1 ? 1 : 0;
                               for (int32_t x = 0; x < width; ++x) {
                                   uint16_t w[3];
                                   std::memcpy(w, row + 8 * static_cast<size_t>(x), sizeof w);
                                   // Weight 1 here, so a pixel adds 1 to the maximum histogram and
                                   // 3 to the per-channel one, as in the converted path below.
                                   CountPixel(block, a[x], b[x], w[0] >> 8, w[step] >> 8, w[2 * step] >> 8, 1);
                               }
                           });
    }

    // Per plane, the raw scaling held to the white level; per row of K, the working encode and the
    // curve table's high byte of a working value. The pixel loop then keeps only the matrix.
    const int32_t* encode = params.CameraCurves->UseLegacyCameraCurve == 0 ? setup.GetWorkingEncode() : nullptr;
    const uint16_t* curves[3] = {setup.GetCurveR(), setup.GetCurveG(), setup.GetCurveB()};
    std::vector<uint16_t> clipped(4 * kValues);
    std::vector<uint8_t> levels(3 * kValues);
    // The white level is at least 0 (a positive level times a positive gain, truncated).
    const double held = std::clamp(white, 0.0, 65535.0);
    // With a white level of 22500, a scaled value of 30000 is stored as 22500 and 10000 stays. The
    // limit is applied to each plane before the matrix, so clipped highlights enter the colour mix
    // at the same height.
    for (int j = 0; j < 4; ++j)
        for (size_t v = 0; v < kValues; ++v)
            clipped[j * kValues + v] = static_cast<uint16_t>(std::min(static_cast<double>(scale[j][v]), held));
    for (int r = 0; r < 3; ++r)
        for (size_t v = 0; v < kValues; ++v) {
            // The encoded value is clamped because it becomes the index into a curve table of
            // 65536 entries.
            const int32_t e = encode != nullptr ? std::clamp(encode[v], 0, 65535) : static_cast<int32_t>(v);
            levels[r * kValues + v] = static_cast<uint8_t>(curves[r][e] >> 8);
        }
    const uint16_t* C = clipped.data();
    const uint8_t* Lv = levels.data();
    return CountLevels(*this, source, params, maps,
                       [&](const uint8_t* row, const uint8_t* a, const uint8_t* b, int32_t width, uint32_t* block) {
                           // The levels of the row first, then their counts: the two loops keep
                           // the matrix arithmetic apart from the counters' read-modify-writes.
                           // Everything the first loop reads is local, so that its byte stores do
                           // not make the compiler read it again.
                           std::vector<uint8_t> rowLevels(3 * static_cast<size_t>(width));
                           const double k00 = K[0][0], k01 = K[0][1], k02 = K[0][2], k03 = K[0][3];
                           const double k10 = K[1][0], k11 = K[1][1], k12 = K[1][2], k13 = K[1][3];
                           const double k20 = K[2][0], k21 = K[2][1], k22 = K[2][2], k23 = K[2][3];
                           const uint16_t* const C0 = C;
                           const uint16_t* const C1 = C + kValues;
                           const uint16_t* const C2 = C + 2 * kValues;
                           const uint16_t* const C3 = C + 3 * kValues;
                           const uint8_t* const L0 = Lv;
                           const uint8_t* const L1 = Lv + kValues;
                           const uint8_t* const L2 = Lv + 2 * kValues;
                           // Matrix sums can be negative or exceed the table: -12.5 gives 0,
                           // 1234.9 gives 1234 and 70000 gives 65535. This bounds both the cast
                           // and the lookup that follows.
                           const auto level = [](double sum) {
                               return sum > 0.0 ? (sum < 65535.0 ? static_cast<int32_t>(sum) : 65535) : 0;
                           };
                           // Four words per pixel are always read, which is why only 64-bit
                           // sources are accepted at the top of the method.
                           const uint16_t* px = reinterpret_cast<const uint16_t*>(row);
                           uint8_t* out = rowLevels.data();
                           for (int32_t x = 0; x < width; ++x, px += 4, out += 3) {
                               // Trace for one output row: clipped values 1000, 2000, 500 with
                               // factors 1.5, -0.25, 0.5 and 0 give 1500 - 500 + 250 = 1250, and
                               // entry 1250 of that row's level table is the histogram column.
                               const double c0 = C0[px[0]], c1 = C1[px[1]], c2 = C2[px[2]], c3 = C3[px[3]];
                               // Summed from left to right from 0.0, as the matrix product is defined.
                               const double s0 = 0.0 + k00 * c0 + k01 * c1 + k02 * c2 + k03 * c3;
                               const double s1 = 0.0 + k10 * c0 + k11 * c1 + k12 * c2 + k13 * c3;
                               const double s2 = 0.0 + k20 * c0 + k21 * c1 + k22 * c2 + k23 * c3;
                               const uint8_t l0 = L0[level(s0)], l1 = L1[level(s1)], l2 = L2[level(s2)];
                               out[0] = l0;
                               out[1] = l1;
                               out[2] = l2;
                           }
                           // Rewinds to the start of the buffer; both loops step by three bytes
                           // per pixel, so each set of levels meets the map bytes of its own x.
                           const uint8_t* l = rowLevels.data();
                           for (int32_t x = 0; x < width; ++x, l += 3)
                               CountPixel(block, a[x], b[x], l[0], l[1], l[2], 1);
                       });
}

// Makes the same choice between custom and neutral values as the RGB histograms, but the strength
// comes from the caller and is passed on unscaled. To match the histograms a caller has to pass
// the group's Strength times 0.01. The results are returned through r, g and b.
void CDevelopProcessor::GetWhiteBalanceMultipliers(const CDevelopParams& params, double& r, double& g, double& b,
                                                   double strength)
{
    const CDevelopWhiteBalanceParams& wb = *params.WhiteBalance;
    const bool custom = wb.Active != 0 && wb.AsShot == 0;
    ComputeWhiteBalanceMultipliers(custom ? wb.Temperature : 0, custom ? wb.Tint : 0, r, g, b, strength);
}
