/*
 * Turns rows of four-sample raw pixels into finished 16-bit colour on several threads, gathering
 * histograms and a thumbnail on the way. RunRawTonePass gives each thread its own ThreadState and
 * each row to a RowPass, whose Run looks up the source, output, mask and level rows and sweeps the
 * row twice. PassOne goes from raw samples to three channels and packs them into the thread's
 * scratch; PassTwo reads them back in the same order and takes them through the colour and tone
 * steps to the output. RawTonePass is shared and only read, and its mask lists have to be locked
 * before the pass starts. The histograms stay separate per thread, so the caller has to add them
 * up.
 */
#include "imaging/develop/stages/RawToneColorPass.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/CpuFeatures.h"
#include "imaging/develop/kernels/DevelopHelpers.h"
#include "imaging/develop/stages/ToneStageSupport.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "imaging/filters/framework/FilterMath.h"
#include "platform/ParallelRows.h"

namespace {

constexpr int32_t M = RawTonePass::M;
constexpr double kExposureStep = 0.022857142857142857;  // 16 / 700 EV
constexpr double kInverse255 = 1.0 / 255.0;

// Process-wide choice of the dot product form, atomic because it can be replaced while other
// threads read it.
std::atomic<int32_t> g_dotProducts{static_cast<int32_t>(RawToneDotProducts::Automatic)};

inline int32_t Clamp16(int64_t v)
{
    return v < 0 ? 0 : v > M ? M : static_cast<int32_t>(v);
}

// A table index: the value held to 0 .. M (every table read here has 65536 entries).
inline int32_t Index(int32_t v)
{
    return v < 0 ? 0 : v > M ? M : v;
}

// The rows of the pass run with the rounding of every floating-point operation and conversion set
// to the nearest value, ties to even (whatever mode the worker thread was left in); the thread's
// mode is restored after the row.
class NearestRounding {
public:
    // 0x6000 covers the two rounding-control bits of MXCSR; with both clear the mode is nearest,
    // ties to even. The other bits, such as flush-to-zero, keep the thread's setting.
    NearestRounding() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved & ~0x6000u); }
    ~NearestRounding() { _mm_setcsr(m_saved); }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

private:
    unsigned int m_saved;
};

// The float to the nearest integer, ties to even (the rows' rounding mode); the value lies in the
// 32-bit range.
inline int32_t Nearest(float f)
{
    // 2.5 gives 2 and 3.5 gives 4. A value outside the 32-bit range would come back as the most
    // negative integer, which is why callers clamp first.
    return _mm_cvtss_si32(_mm_set_ss(f));
}

// The same into 64 bits, for products beyond the 32-bit range.
inline int64_t Nearest64(float f)
{
    return _mm_cvtss_si64(_mm_set_ss(f));
}

// The value in single precision rounded to the nearest integer (ties to even), held to 0 .. M.
inline int32_t NearestClamped(double v)
{
    // The step to single precision can itself round up: near the top floats lie 1/256 apart, so
    // 65534.999 becomes 65535.
    const float f = static_cast<float>(v);
    // Written as a negated test so that NaN also gives 0.
    if (!(f > 0.0f))
        return 0;
    if (f >= static_cast<float>(M))
        return M;
    return Nearest(f);
}

// The dot products of the matrices: single-precision products summed as (p0 + p1) + (p2 + p3), or in
// double precision from left to right.
inline double DotCamera(const RawTonePass& p, int row, const int32_t c[4])
{
    // The two forms can differ in the last bits, and so can another order of the additions. Keep
    // the pairing as it is if results have to stay the same.
    if (p.singleDot) {
        const float* a = p.cameraF[row];
        const float p0 = a[0] * static_cast<float>(c[0]);
        const float p1 = a[1] * static_cast<float>(c[1]);
        const float p2 = a[2] * static_cast<float>(c[2]);
        const float p3 = a[3] * static_cast<float>(c[3]);
        return (p0 + p1) + (p2 + p3);
    }
    const double* a = p.camera[row];
    return a[0] * c[0] + a[1] * c[1] + a[2] * c[2] + a[3] * c[3];
}

inline double DotOutput(const RawTonePass& p, int row, const int32_t c[3])
{
    if (p.singleDot) {
        const float* b = p.outputF[row];
        const float p0 = b[0] * static_cast<float>(c[0]);
        const float p1 = b[1] * static_cast<float>(c[1]);
        const float p2 = b[2] * static_cast<float>(c[2]);
        // The 0.0f stands where DotCamera has its fourth product, so both sums are paired alike.
        return (p0 + p1) + (p2 + 0.0f);
    }
    const double* b = p.output[row];
    return b[0] * c[0] + b[1] * c[1] + b[2] * c[2];
}

// The exposure step of an EV (held to -8 .. 8): the row of the local tables.
inline int32_t ExposureRow(double ev)
{
    // The 16 EV are cut into 700 rows of 256 entries. EV 1 gives 9 / 0.022857 = 393.75, so row 393
    // and offset 100608. EV 8 would give row 700, one past the end, and is held to 699.
    ev = std::clamp(ev, -8.0, 8.0);
    double s = std::fabs(ev - (-8.0)) / kExposureStep;
    if (s >= 700.0)
        s = 699.0;
    return static_cast<int32_t>(s) * 256;
}

// Local raw scaling of one sample at the exposure row.
inline int32_t LocalScale(const uint16_t* L, int32_t row, int32_t p)
{
    // Each table entry covers 256 sample values, with linear interpolation between entries. Sample
    // 4660 is 18.203125, so the result lies 0.203125 of the way from entry 18 to entry 19. From
    // 65280 up the last entry is taken as it is, because the next one belongs to the following
    // exposure row.
    const double f = p * 0.00390625;
    const int32_t i = static_cast<int32_t>(f);
    if (i < 255)
        return static_cast<int32_t>(L[row + i] + (L[row + i + 1] - L[row + i]) * (f - i));
    return L[row + 255];
}

inline void Count(FourChannelHistogram& h, int32_t r, int32_t g, int32_t b)
{
    // The weights add up to 1024, so a grey pixel keeps its value: 1000 in each channel gives
    // (1024000 + 512) >> 10 = 1000. The 512 rounds to nearest.
    const int32_t y = (306 * r + 601 * g + 117 * b + 512) >> 10;
    ++h.bins[FourChannelHistogram::kRed][std::clamp(r >> 8, 0, 255)];
    ++h.bins[FourChannelHistogram::kGreen][std::clamp(g >> 8, 0, 255)];
    ++h.bins[FourChannelHistogram::kBlue][std::clamp(b >> 8, 0, 255)];
    ++h.bins[FourChannelHistogram::kLuminance][std::clamp(y >> 8, 0, 255)];
}

// A local tone curve that acts on the current pixel: the strength of its mask there and the index
// of its adjustment.
struct CurveRecord {
    float weight;
    int32_t index;
};

// One thread's working memory.
struct ThreadState {
    std::vector<uint16_t> scratch;  // three values a processed pixel
    std::vector<LocalMaskRow> rows[7];
    std::vector<CurveRecord> curves;
    LocalAdjustmentWeights bands;
    std::vector<float> overlays;
    RawToneCounts counts;
    bool rowDone = false;  // the last row counted towards progress
};

// The values index ThreadState::rows, and the loops over the lists run to 7. A new slot needs a
// case in List, where the default stands for kMasks, and a larger count in those places.
enum ListSlot { kExposure, kFill, kContrast, kSaturation, kVibrance, kOverlay, kMasks };

const RawToneTuningList& List(const RawTonePass& p, int slot)
{
    switch (slot) {
    case kExposure:
        return p.exposureList;
    case kFill:
        return p.fillList;
    case kContrast:
        return p.contrastList;
    case kSaturation:
        return p.saturationList;
    case kVibrance:
        return p.vibranceList;
    case kOverlay:
        return p.overlayList;
    default:
        return p.masksList;
    }
}

class RowPass {
public:
    // Holds references alone, so both objects have to outlive it; one is made for each row.
    RowPass(const RawTonePass& p, ThreadState& t) : p(p), t(t) {}

    bool Run(int32_t y);

private:
    // Raw scaling of the four samples (step 1 of pass 1) at the exposure row of the local tables.
    void RawScale(const uint16_t* s, int32_t row, int32_t c[4]) const
    {
        for (int k = 0; k < 4; ++k) {
            // Linear input is taken unchanged. Otherwise the local tables are read at the pixel's
            // own exposure row, or the global table gives the answer in one lookup.
            if (p.linearInput != 0)
                c[k] = s[k];
            else if (p.localExposure)
                c[k] = LocalScale(p.localScale[k], row, s[k]);
            else
                c[k] = p.rawScale[k][s[k]];
        }
    }

    // The sums over a list's entries whose mask is not 0 at column x: in double precision (the
    // exposure, fill light and contrast) and in single precision (saturation and vibrance).
    template <class Value>
    double SumD(int slot, const Value* values, int32_t x) const
    {
        // k counts the list's entries, while list.adjustment[k] is the index among the
        // adjustments. The two differ once an inactive or maskless adjustment comes before the
        // entry.
        const RawToneTuningList& list = List(p, slot);
        double sum = 0.0;
        for (int32_t k = 0; k < list.Count(); ++k) {
            const uint8_t m = t.rows[slot][k].At(x);
            if (m != 0)
                sum += LocalWeightD(m, *p.targeting, list.adjustment[k], x, mr) * values[k];
        }
        return sum;
    }

    float SumF(int slot, const int32_t* values, int32_t x) const
    {
        const RawToneTuningList& list = List(p, slot);
        float sum = 0.0f;
        for (int32_t k = 0; k < list.Count(); ++k) {
            const uint8_t m = t.rows[slot][k].At(x);
            if (m != 0)
                sum += LocalWeightF(m, *p.targeting, list.adjustment[k], x, mr) * static_cast<float>(values[k]);
        }
        return sum;
    }

    void PassOne(const uint16_t* s, int32_t X, int32_t mx, bool sample, uint16_t* entry);
    // The output matrix on linear values and the output encode.
    void Output(const int32_t lin[3], int32_t& R, int32_t& G, int32_t& B) const
    {
        int32_t o[3];
        for (int i = 0; i < 3; ++i)
            o[i] = NearestClamped(DotOutput(p, i, lin));
        // The values were just held to 0 .. M, so they index the encode table directly.
        if (p.outputEncode != nullptr)
            for (int32_t& v : o)
                v = p.outputEncode[v];
        R = o[0];
        G = o[1];
        B = o[2];
    }
    void PassTwo(uint16_t* out, int32_t X, int32_t mx, bool inRegion, bool sample, const uint16_t* entry,
                 uint16_t* thumb);

    // Shared by the threads and not written to; whatever changes during a row lives in t or in the
    // members below.
    const RawTonePass& p;
    ThreadState& t;
    // The clip level for a pass without local exposure. Run sets it, along with the mask row mr,
    // before the first pixel.
    int32_t T = 0;
    int32_t mr = 0;
    // Rows of the two level maps and of the fringe mask. They stay null when their step is off,
    // and PassTwo tests them before reading.
    const uint8_t* brightening = nullptr;
    const uint8_t* darkening = nullptr;
    const uint8_t* fringe = nullptr;
};

void RowPass::PassOne(const uint16_t* s, int32_t X, int32_t mx, bool sample, uint16_t* entry)
{
    int32_t row = 0;
    if (p.localExposure && p.linearInput == 0) {
        // With local exposure p.gain counts as an EV, to which the masks add theirs.
        const double ev = p.gain + SumD(kExposure, p.exposureList.record.doubles.get(), mx);
        row = ExposureRow(ev);
    }
    int32_t c[4];
    // The composed tables fold several steps into one lookup of the raw sample. The highlight
    // table must then be left out below, or it would be applied twice.
    const bool composed = p.linearTables[0] != nullptr;
    if (composed)
        for (int k = 0; k < 4; ++k)
            c[k] = p.linearTables[k][s[k]];
    else
        RawScale(s, row, c);
    int32_t R, G, B;
    // Without linear steps the first three samples pass on as the channels. The fourth is dropped,
    // and neither matrix nor encode is applied.
    if (p.linearSteps == 0) {
        R = c[0];
        G = c[1];
        B = c[2];
    } else {
        if (p.highlightOn && p.highlight != nullptr && !composed)
            for (int32_t& v : c)
                v = p.highlight[Index(v)];
        // The composed tables hold the global fill light, never the local one.
        if (p.fillOn && !(composed && !p.localFill)) {
            if (!p.localFill) {
                if (p.fillLight != nullptr)
                    for (int32_t& v : c)
                        v = p.fillLight[Index(v)];
            } else if (p.localFillLight != nullptr) {
                // The amount becomes a column of the table: 0.5 gives 128, and 1 or more is held
                // to 255. Below column 1 the samples stay unchanged. The clamp to 1e6 keeps the
                // conversion within the integer range.
                const double a = p.fill + SumD(kFill, p.fillList.record.doubles.get(), mx);
                const int32_t i = std::min(Nearest(static_cast<float>(std::clamp(a * 256.0, -1e6, 1e6))), 255);
                if (i >= 1) {
                    for (int32_t& v : c) {
                        // The table has a row of 256 amounts for each high byte of the value, and
                        // the low byte interpolates between two rows. Value 4660 at column 128
                        // reads entries 4736 and 4992 and goes 52/256 of the way.
                        const int32_t b = Index(v) & ~0xFF;
                        const int32_t e0 = p.localFillLight[b + i];
                        const int32_t e1 = p.localFillLight[b + 256 + i];
                        v = e0 + Nearest(static_cast<float>((e1 - e0) * (Index(v) % 256) * 0.00390625));
                    }
                }
            }
        }
        if (p.planes > 1) {
            // The level at which a full-scale sample ends up after scaling; samples above it are
            // treated as clipped.
            int32_t clip = T;
            int32_t localRow = 0;
            if (p.localExposure) {
                // The exposure of the mask values alone, without the targeting factor.
                const RawToneTuningList& list = p.exposureList;
                double ev = p.gain;
                for (int32_t k = 0; k < list.Count(); ++k) {
                    const uint8_t m = t.rows[kExposure][k].At(mx);
                    if (m != 0)
                        ev += m * kInverse255 * list.record.doubles[k];
                }
                ev = std::clamp(ev, -8.0, 8.0);
                localRow = ExposureRow(ev);
                // The clip level follows the pixel's exposure: EV 1 with a baseline gain of 1
                // doubles M to 131070. The bounds of 2e9 keep the cast within 32 bits.
                const double P = p.approximatePower ? FastPow(2.0, ev) : std::pow(2.0, ev);
                clip = static_cast<int32_t>(std::clamp(P * p.baselineGain * M, -2e9, 2e9));
            }
            // With no highlight step and no sample above the clip level, the camera matrix alone
            // is enough.
            const bool plain = !p.highlightOn && c[0] <= clip && c[1] <= clip && c[2] <= clip && c[3] <= clip;
            int32_t out[3];
            if (plain) {
                for (int i = 0; i < 3; ++i)
                    out[i] = NearestClamped(DotCamera(p, i, c));
            } else {
                // Brightness and colour are found separately. d comes from the samples as
                // processed so far and gives the brightness S1; e comes from samples held to one
                // common clip level and gives the colour. If S1 is 120000 and S2 is 100000, each
                // channel of e is raised by 1.2. Negative sums count as 0.
                double d[3];
                for (int i = 0; i < 3; ++i) {
                    d[i] = DotCamera(p, i, c);
                    if (!(d[i] > 0.0))
                        d[i] = 0.0;
                }
                const double S1 = d[0] + d[1] + d[2];
                int32_t u[4];
                // These values start again from the raw samples s, because c may already hold the
                // highlight and fill light steps.
                if (p.reconstructTables[0] != nullptr) {
                    for (int k = 0; k < 4; ++k)
                        u[k] = std::min(p.reconstructTables[k][s[k]], clip);
                } else {
                    RawScale(s, localRow, u);
                    for (int32_t& v : u) {
                        if (p.highlightOn)
                            v = Nearest(static_cast<float>(std::clamp(v * p.hrInv + 0.5, -2e9, 2e9)));
                        v = std::min(v, clip);
                    }
                }
                double e[3];
                for (int i = 0; i < 3; ++i) {
                    e[i] = DotCamera(p, i, u);
                    if (!(e[i] > 0.0))
                        e[i] = 0.0;
                }
                const double S2 = e[0] + e[1] + e[2];
                // No colour is left to scale, and the division below would be by zero.
                if (S2 == 0.0) {
                    out[0] = out[1] = out[2] = 0;
                } else {
                    const double r = S1 / S2;
                    for (int i = 0; i < 3; ++i)
                        out[i] = NearestClamped(r * e[i] + 0.5);
                }
            }
            R = out[0];
            G = out[1];
            B = out[2];
        } else {
            // An image with one plane has no camera matrix to pass through; its first sample
            // becomes grey.
            R = G = B = c[0];
        }

        if (p.localWhiteBalance) {
            double mR = 1.0, mG = 1.0, mB = 1.0;
            AccumulateLocalWhiteBalance(p.masksList.record, *p.adjustments, *p.targeting, p.whiteBalance.data(), mR, mG,
                                        mB, t.rows[kMasks].data(), mx, mr);
            // Half of each factor's distance from 1 is used, then held to the channel's own
            // limits. A red factor of 1.6 becomes 1.3, and a blue factor of 5 becomes 3 and is
            // held to 2.56.
            mR = std::clamp((mR - 1.0) * 0.5 + 1.0, 0.61, 1.85);
            mG = std::clamp((mG - 1.0) * 0.5 + 1.0, 0.83, 1.299);
            mB = std::clamp((mB - 1.0) * 0.5 + 1.0, 0.46, 2.56);
            const int32_t Y = std::min((306 * R + 601 * G + 117 * B + 512) >> 10, M);
            // The weight is in units of 1/16384 and mixes the old value with the scaled one. For v
            // = 20000, w = 8192 and a factor of 1.3, the sum 163840000 + 212992000 shifted by 14
            // gives 23000. It is looked up once, from the luminance before the channels change.
            const int64_t w = p.highlightWeights[Index(Y)];
            const double m[3] = {mR, mG, mB};
            int32_t* ch[3] = {&R, &G, &B};
            for (int i = 0; i < 3; ++i) {
                const int64_t v = *ch[i];
                const int64_t scaled = Nearest64(static_cast<float>(static_cast<double>(w * v) * m[i]));
                *ch[i] = Clamp16((v * (16384 - w) + scaled) >> 14);
            }
        }

        if (p.localOverlay) {
            int32_t n = 0;
            CollectLocalOverlayColors(p.overlayList.record, *p.adjustments, *p.targeting, t.overlays.data(), n,
                                      t.rows[kOverlay].data(), mx, mr);
            if (n > 0) {
                // The hues are averaged as directions on a circle, so 0.95 and 0.05 meet at 0 and
                // not at 0.5. Each colour is a triple: the hue and two factors whose product is
                // its weight.
                constexpr float kTwoPi = 6.2831855f;
                float W = 0.0f, S = 0.0f, C = 0.0f;
                for (int32_t j = 0; j < n; ++j)
                    W += t.overlays[3 * j + 1] * t.overlays[3 * j + 2];
                for (int32_t j = 0; j < n; ++j) {
                    const float sw = t.overlays[3 * j + 1] * t.overlays[3 * j + 2];
                    const float h = t.overlays[3 * j];
                    S += sw * sw * std::sin(kTwoPi * h);
                    C += sw * sw * std::cos(kTwoPi * h);
                }
                S /= W;
                C /= W;
                // For a single colour this is its weight; hues that point in different directions
                // cancel out in part and make it smaller.
                const float a = std::sqrt(S * S + C * C);
                // atan2 gives -0.5 .. 0.5 of a turn; the negative half is moved up, so -0.25
                // becomes 0.75.
                float H = std::atan2(S, C) / kTwoPi;
                if (H < 0.0f)
                    H += 1.0f;
                float h0, s0, l0;
                RGBToHSL16(R, G, B, &h0, &s0, &l0);
                uint16_t target[3];
                // The target keeps the pixel's lightness and never has less saturation than the
                // pixel.
                HSLToRGB16(H, std::max(s0, a), l0, &target[0], &target[1], &target[2]);
                // A 16-bit fraction, with 26214 / 65536 about 0.4: at a = 1 each channel moves
                // about 40 percent of the way to the target.
                const int64_t k = static_cast<int64_t>(a * 26214.0f);
                int32_t* ch[3] = {&R, &G, &B};
                for (int i = 0; i < 3; ++i)
                    *ch[i] = static_cast<int32_t>(*ch[i] + (((target[i] - *ch[i]) * k) >> 16));
            }
        }

        // The first half of the two-stage light curve, applied before the working encode; the
        // second half is in PassTwo. The gain counts in units of 1/4096, so 6144 turns 20000 into
        // 30000.
        if (p.twoStage && darkening != nullptr && p.brightenTable != nullptr) {
            const int64_t g1 = p.brightenTable[HeldLevelByte(darkening, p.levelWidth, X + p.levelOffsetX)];
            for (int32_t* ch : {&R, &G, &B})
                *ch = static_cast<int32_t>(std::min<int64_t>((*ch * g1) >> 12, 65535));
        }
        if (p.workingEncode != nullptr && !p.legacyCurve) {
            R = p.workingEncode[Index(R)];
            G = p.workingEncode[Index(G)];
            B = p.workingEncode[Index(B)];
        }
        // statisticsPosition picks the place where set A is counted: here, ahead of the camera
        // curves, or in PassTwo after the split tone. The two tests exclude each other, so a pixel
        // is not counted twice.
        if (p.statisticsPosition && sample)
            Count(t.counts.setA, R, G, B);
        if (p.cameraCurves) {
            R = p.curves[0][Index(R)];
            G = p.curves[1][Index(G)];
            B = p.curves[2][Index(B)];
        }
    }
    // Held to 0 .. M before the cast, which would otherwise wrap a value of 65536 to 0.
    entry[0] = static_cast<uint16_t>(Index(R));
    entry[1] = static_cast<uint16_t>(Index(G));
    entry[2] = static_cast<uint16_t>(Index(B));
}

void RowPass::PassTwo(uint16_t* out, int32_t X, int32_t mx, bool inRegion, bool sample, const uint16_t* entry,
                      uint16_t* thumb)
{
    int32_t R = entry[0], G = entry[1], B = entry[2];
    // Without tone steps the values go straight to the output part, and nothing below is counted
    // or put in the thumbnail.
    if (p.toneSteps != 0) {
        if (p.fringeOn && fringe != nullptr) {
            // The fringe mask starts at the work area's left edge, unlike the level maps, which
            // have an offset of their own. Columns beyond its width count as 0.
            const int32_t column = X - p.work.left;
            const uint8_t m = column >= 0 && column < p.fringeWidth ? fringe[column] : 0;
            if (m != 0) {
                float h, s, l;
                RGBToHSL16(R, G, B, &h, &s, &l);
                // Grey pixels (hue -1) and hues too far from the fringe colour lie below the table.
                const int32_t i = static_cast<int32_t>(128.0 - std::fabs(h - p.defringeHue) * 128.0);
                if (i >= 0) {
                    // i is 128 for an exact hue match and falls by 32 for each quarter of the hue
                    // range away from it, so the table is read up to entry 128.
                    const float g = p.defringeWeights[i];
                    if (g > 0.1f) {
                        // The share of saturation to take away: mask 64, weight 1 and amount 1
                        // give 0.5. A share above 1 would make the saturation negative, so the
                        // result is held at 0.
                        const float f = 2.0f * m * g * p.defringeAmount * 0.00390625f;
                        const float s2 = std::clamp((1.0f - f) * s, 0.0f, 1.0f);
                        uint16_t rgb[3];
                        HSLToRGB16(h, s2, l, &rgb[0], &rgb[1], &rgb[2]);
                        R = rgb[0];
                        G = rgb[1];
                        B = rgb[2];
                    }
                }
            }
        }

        if (p.lightCurveOn && brightening != nullptr && darkening != nullptr) {
            const int32_t column = X + p.levelOffsetX;
            if (p.twoStage) {
                if (p.darkenTable != nullptr && p.darkenOffsetTable != nullptr) {
                    const uint8_t dk = HeldLevelByte(darkening, p.levelWidth, column);
                    // Here the gain, again in units of 1/4096, is followed by an offset, so the
                    // result can leave the range at either end and is clamped.
                    const int64_t g2 = p.darkenTable[dk];
                    const int64_t o = p.darkenOffsetTable[dk];
                    for (int32_t* ch : {&R, &G, &B})
                        *ch = Clamp16(((*ch * g2) >> 12) + o);
                }
            } else if (p.lightCurveTone != nullptr && p.darkenCurve != nullptr) {
                // The brightening map picks the darkening factor, the darkening map the tone row.
                const double w = p.darkenCurve[HeldLevelByte(brightening, p.levelWidth, column)];
                const int32_t toneRow = HeldLevelByte(darkening, p.levelWidth, column);
                // A factor w below 1 mixes the toned value with white: at w = 0.9 and a tone
                // factor of 1, 10000 becomes about 15554. Values under 256 are set to 0 instead,
                // so the deepest shadows are not lifted by the white share.
                const double base = (1.0 - w) * M + 0.5;
                const float* tone = p.lightCurveTone + static_cast<size_t>(toneRow) * 256;
                for (int32_t* ch : {&R, &G, &B}) {
                    const int32_t c = Index(*ch);
                    *ch = (c >> 8) == 0 ? 0 : NearestClamped(tone[c >> 8] * c * w + base);
                }
            }
        }

        if (p.colourProcessorOn && p.colourProcessor != nullptr) {
            bool dispatched = false;
            // The per-pixel dispatch is meant for pixels that a local adjustment reaches. Where
            // the sums round to 0 and no band applies, the global transform below is run instead,
            // so exactly one of the two is used.
            if (!p.colourWheelOnly && (p.localSaturation || p.localVibrance || p.localBand)) {
                const float sat = p.localSaturation
                                      ? SumF(kSaturation, p.saturationList.record.scratch[0].get(), mx)
                                      : 0.0f;
                const float vib =
                    p.localVibrance ? SumF(kVibrance, p.vibranceList.record.scratch[0].get(), mx) : 0.0f;
                t.bands.clear();
                if (p.localBand) {
                    const RawToneTuningList& list = p.masksList;
                    for (int32_t k = 0; k < list.Count(); ++k) {
                        const int32_t j = list.adjustment[k];
                        const uint8_t m = t.rows[kMasks][k].At(mx);
                        if (m != 0 && HasBandAdjustments((*p.adjustments)[static_cast<size_t>(j)].Bands))
                            t.bands.push_back({LocalWeightF(m, *p.targeting, j, mx, mr), j});
                    }
                }
                const int32_t satDelta = static_cast<int32_t>(std::lround(std::clamp(sat, -1e6f, 1e6f)));
                const int32_t vibDelta = static_cast<int32_t>(std::lround(std::clamp(vib, -1e6f, 1e6f)));
                if (satDelta != 0 || vibDelta != 0 || !t.bands.empty()) {
                    p.colourProcessor->ProcessPixelDispatch(R, G, B, satDelta, vibDelta, t.bands);
                    dispatched = true;
                }
            }
            if (!dispatched)
                p.colourProcessor->TransformPixel(R, G, B);
        }

        if (p.crossProcessOn && p.crossProcess != nullptr) {
            // The table holds four values for each input level, of which the first three are used.
            // Strength 0 gives the channel back unchanged.
            const double s = p.crossStrength;
            int32_t* ch[3] = {&R, &G, &B};
            for (int i = 0; i < 3; ++i) {
                const int32_t c = Index(*ch[i]);
                *ch[i] = NearestClamped(p.crossProcess[4 * static_cast<size_t>(c) + i] * s + (1.0 - s) * c);
            }
        }

        if (p.splitToneOn && p.splitWeights != nullptr) {
            // The channels can be out of range at this point; the HSL conversion and the mixing
            // below work on held values.
            R = Index(R);
            G = Index(G);
            B = Index(B);
            float h, s, l;
            RGBToHSL16(R, G, B, &h, &s, &l);
            const int32_t i = NearestClamped(static_cast<double>(M * l));
            // The weight of the shadow side; the highlight side gets the rest. For c = 20000, a
            // shadow colour of 10000 and a highlight colour of 40000, both at amount 0.5, the
            // sides are 15000 and 30000. At w = 0.75 they give 18750.
            const double w = p.splitWeights[i];
            const uint16_t* sh = p.splitShadow + 4 * static_cast<size_t>(i);
            const uint16_t* hi = p.splitHighlight + 4 * static_cast<size_t>(i);
            const float sa = p.splitShadowAmount;
            const float ha = p.splitHighlightAmount;
            int32_t* ch[3] = {&R, &G, &B};
            for (int k = 0; k < 3; ++k) {
                const int32_t c = *ch[k];
                *ch[k] = NearestClamped((sh[k] * sa + (1.0f - sa) * c) * w + (hi[k] * ha + (1.0f - ha) * c) * (1.0 - w));
            }
        }

        if (!p.statisticsPosition && sample)
            Count(t.counts.setA, R, G, B);

        // The table has a block of 65536 entries for each channel. When it exists the separate
        // steps in the else branch must not run, as it already holds them.
        if (p.toneDecode != nullptr) {
            // Tone curves, contrast and the working decode in one lookup per channel.
            const int32_t lin[3] = {p.toneDecode[Index(R)], p.toneDecode[65536 + Index(G)],
                                    p.toneDecode[131072 + Index(B)]};
            Output(lin, R, G, B);
        } else {
            if (p.toneCurveOn || p.localCurves) {
                // Refilled for each pixel, since the masks decide which curves act on it.
                t.curves.clear();
                if (p.localCurves) {
                    const RawToneTuningList& list = p.masksList;
                    for (int32_t k = 0; k < list.Count(); ++k) {
                        const int32_t j = list.adjustment[k];
                        const uint8_t m = t.rows[kMasks][k].At(mx);
                        if (m != 0 && (*p.adjustments)[static_cast<size_t>(j)].HasCurveChanges())
                            t.curves.push_back({LocalWeightF(m, *p.targeting, j, mx, mr), j});
                    }
                }
                int32_t* ch[3] = {&R, &G, &B};
                if (t.curves.empty()) {
                    if (p.toneCurveOn && p.toneCurves != nullptr)
                        for (int i = 0; i < 3; ++i)
                            *ch[i] = p.toneCurves[i * 65536 + Index(*ch[i])];
                } else {
                    for (int i = 0; i < 3; ++i) {
                        const int32_t c = Index(*ch[i]);
                        // The global curve is the start, and each local curve adds its own change.
                        // The change is measured from c, not from the running sum, so the order of
                        // the adjustments does not matter.
                        int32_t base = p.toneCurveOn && p.toneCurves != nullptr ? p.toneCurves[i * 65536 + c] : c;
                        for (const CurveRecord& record : t.curves) {
                            const AdjustmentCurves& curves = (*p.adjustments)[static_cast<size_t>(record.index)].Curves;
                            const uint32_t* table = i == 0 ? curves.RTable : i == 1 ? curves.GTable : curves.BTable;
                            // The 256 table points lie 257 apart, since 255 * 257 = 65535. For c =
                            // 1000 the points are 3 and 4 with remainder 229; entries 6 and 8
                            // stand for 1542 and 2056, so e is about 2000 and a weight of 0.5 adds
                            // about 500. At c = 65535 both points are 255.
                            const int32_t i0 = c / 257;
                            const int32_t i1 = std::min(c / 257 + 1, 255);
                            const int32_t a = static_cast<int32_t>(table[i0]) * 257;
                            const int32_t b = static_cast<int32_t>(table[i1]) * 257;
                            const int32_t e = static_cast<int32_t>(static_cast<float>(a) +
                                                                   static_cast<float>((b - a) * (c % 257)) * 0.0038910506f);
                            base += static_cast<int32_t>(static_cast<float>(e - c) * record.weight);
                        }
                        *ch[i] = Clamp16(base);
                    }
                }
            }

            if (p.contrastOn) {
                int32_t* ch[3] = {&R, &G, &B};
                if (!p.localContrast) {
                    if (p.contrastTable != nullptr)
                        for (int32_t* c : ch)
                            *c = static_cast<int32_t>(p.contrastTable[Index(*c)]);
                } else if (p.localContrastTable != nullptr) {
                    const double a = p.contrast + SumD(kContrast, p.contrastList.record.scratch[0].get(), mx);
                    if (a != 0.0) {
                        // Maps the contrast to a table column: -100 gives 0, 0 gives 128, 50 gives
                        // 192. The high byte of the channel picks the row, and the fraction of q
                        // interpolates between neighbouring columns. From column 255 on there is
                        // no right-hand neighbour, so that entry is used alone.
                        const double q = (a + 100.0) * 1.28;
                        const int32_t i = q < 0.0 ? 0 : static_cast<int32_t>(std::min(q, 1e6));
                        for (int32_t* c : ch) {
                            const int32_t b = Index(*c) & ~0xFF;
                            const uint32_t* L = p.localContrastTable;
                            if (i > 254) {
                                *c = static_cast<int32_t>(L[b + 255]);
                            } else {
                                const double e0 = L[b + i];
                                const double e1 = L[b + i + 1];
                                *c = static_cast<int32_t>(e0 + (e1 - e0) * (q - std::trunc(q)));
                            }
                        }
                    }
                }
            }

            // In the extra pass the decode and output matrix are left out, so the values stay in
            // the working encoding.
            if (p.workingDecode != nullptr && !p.extraPass) {
                const int32_t lin[3] = {p.workingDecode[Index(R)], p.workingDecode[Index(G)], p.workingDecode[Index(B)]};
                Output(lin, R, G, B);
            }

        }

        if (sample) {
            // Counts channel values, three for each sampled pixel.
            t.counts.samples += 3;
            if (p.setB && !p.thumbnailNeeded)
                Count(t.counts.setB, R, G, B);
            // With a thumbnail the finished pixel is stored here and set B is not counted in this
            // pass. Dividing by step gives neighbouring samples neighbouring thumbnail columns.
            if (p.thumbnailNeeded && thumb != nullptr && X / p.step < p.thumbnailWidth) {
                uint16_t* px = thumb + 4 * static_cast<size_t>(X / p.step);
                px[0] = static_cast<uint16_t>(Index(R));
                px[1] = static_cast<uint16_t>(Index(G));
                px[2] = static_cast<uint16_t>(Index(B));
            }
        }
    }

    // Pixels that were processed for the statistics alone end here.
    if (!inRegion || out == nullptr)
        return;
    if (p.clippingDisplay && !p.extraPass)
        SoftenClippedPixel(R, G, B, M, 255, 65280);
    if (p.neutralPreview && p.neutralLut != nullptr) {
        float h, s, l;
        RGBToHSL16(Index(R), Index(G), Index(B), &h, &s, &l);
        // The lookup runs on inverted lightness: 0.25 gives index 65535 - 16383 = 49152.
        R = G = B = p.neutralLut[Index(65535 - static_cast<int32_t>(l * 65535.0f))];
    }
    out[0] = static_cast<uint16_t>(Index(R));
    out[1] = static_cast<uint16_t>(Index(G));
    out[2] = static_cast<uint16_t>(Index(B));
    out[3] = 0;
    if (p.overlayMask) {
        const uint8_t o = HeldMaskByte(*p.overlayMask, p.overlayWidth, p.overlayHeight, mx, mr);
        if (o != 0) {
            // A mask byte of 255 gives an alpha of about 38550. A targeting byte, if there is one,
            // scales it down further: 128 makes it about 19350. The blend goes into the output
            // after the counts, so the overlay colour does not reach the histograms or the
            // thumbnail.
            int32_t alpha = static_cast<int32_t>(o * 151.1764705882353);
            bool present = false;
            const uint8_t tByte = ReadTargetingByte(*p.targeting, p.overlayAdjustment, mx, mr, present);
            if (present)
                alpha = static_cast<int32_t>(tByte / 255.0 * alpha);
            BlendPixelNormal16(out, p.overlayColour, alpha, 4, 0);
        }
    }
}

// Returns true on each path, including rows with nothing to do and rows without a source; rowDone
// tells whether the row was really worked on.
bool RowPass::Run(int32_t y)
{
    const NearestRounding rounding;
    t.rowDone = false;
    const RECT& work = p.work;
    // The rectangles count rows from the bottom of the image, the row buffers from the top. With
    // work 0 .. 100 and a source height of 100, y = 0 is Y = 99 and source row 0. For a region of
    // 20 .. 60, Y = 59 is output row 0 and Y = 20 is output row 39.
    const int32_t Y = work.top + work.bottom - 1 - y;
    const int32_t sourceRow = p.sourceHeight - 1 - Y;
    const int32_t regionHeight = p.region.bottom - p.region.top;
    const int32_t outputRow = regionHeight - 1 - (Y - p.region.top);
    const bool inRegionRow = outputRow >= 0 && outputRow < regionHeight;
    // Each step-th row is sampled even outside the region, so the statistics cover the whole work
    // area.
    const bool sampledRow = p.statistics && y % p.step == 0;
    if (!inRegionRow && !sampledRow)
        return true;

    // Here p.gain is a plain factor. In a pass with local exposure it is an EV, and PassOne
    // replaces this level with one worked out for each pixel.
    T = static_cast<int32_t>(std::clamp(p.gain * M, -2e9, 2e9));
    const uint8_t* source = p.sourceRows(p.fullSize != 0 ? outputRow : sourceRow);
    if (source == nullptr)
        return true;
    uint16_t* out = inRegionRow ? reinterpret_cast<uint16_t*>(p.outputRows(outputRow)) : nullptr;
    brightening = darkening = nullptr;
    if (p.lightCurveOn) {
        const int32_t levelRow = p.fullSize != 0 && p.levelRowsMatch != 0 ? outputRow : p.levelOffsetY + sourceRow;
        brightening = p.brighteningRows(levelRow);
        darkening = p.darkeningRows(levelRow);
    }
    fringe = p.fringeOn ? p.fringeRows(y - work.top) : nullptr;
    uint16_t* thumb = nullptr;
    if (p.thumbnailNeeded && sourceRow / p.step < p.thumbnailHeight)
        thumb = reinterpret_cast<uint16_t*>(p.thumbnailRows(sourceRow / p.step));

    // The mask row of the Tuning mask frame.
    mr = static_cast<int32_t>(Y / p.maskScale);
    // The offset is applied just when the shifted row falls inside the mask frame, beyond its
    // first row; otherwise the row stays unshifted.
    if (p.maskOffsetY != 0 && mr + p.maskOffsetY > 0 && mr + p.maskOffsetY < p.maskHeight)
        mr += p.maskOffsetY;
    if (p.maskHeight != 0)
        mr = std::clamp(mr, 0, p.maskHeight - 1);
    // The mask rows are looked up once here, so the pixel loops index them by column alone.
    for (int slot = 0; slot < 7; ++slot)
        List(p, slot).Rows(mr, t.rows[slot].data());

    const auto column = [&](int32_t X) {
        // The column is rounded to the nearest, while the mask row above is truncated.
        int32_t mx = Nearest(static_cast<float>(X / p.maskScale));
        if (p.maskOffsetX != 0 && mx + p.maskOffsetX > 0 && mx + p.maskOffsetX < p.maskWidth)
            mx += p.maskOffsetX;
        return mx;
    };
    // A pixel whose selected-adjustment mask is 0 is left as it is.
    const auto skipped = [&](int32_t mx) {
        return p.selectedMask && HeldMaskByte(*p.selectedMask, p.selectedWidth, p.selectedHeight, mx, mr) == 0;
    };
    const auto processed = [&](int32_t X) {
        return (inRegionRow && X >= p.region.left && X < p.region.right) || (sampledRow && X % p.step == 0);
    };
    // At full size the source row begins at the region's left edge, so X has to be shifted to find
    // its sample.
    const int32_t sourceShift = p.fullSize != 0 ? p.region.left : 0;

    // The scratch is packed: entry moves on for processed pixels alone. The second sweep has to
    // skip exactly the same columns as the first, or it would read another pixel's values.
    uint16_t* entry = t.scratch.data();
    for (int32_t X = work.left; X < work.right; ++X) {
        const int32_t mx = p.hasActiveAdjustment ? column(X) : 0;
        if ((p.hasActiveAdjustment && skipped(mx)) || !processed(X))
            continue;
        const uint16_t* s = reinterpret_cast<const uint16_t*>(source) + 4 * static_cast<size_t>(X - sourceShift);
        PassOne(s, X, mx, sampledRow && X % p.step == 0, entry);
        entry += 3;
    }
    entry = t.scratch.data();
    for (int32_t X = work.left; X < work.right; ++X) {
        const int32_t mx = p.hasActiveAdjustment ? column(X) : 0;
        if ((p.hasActiveAdjustment && skipped(mx)) || !processed(X))
            continue;
        const bool inRegion = inRegionRow && X >= p.region.left && X < p.region.right;
        // Stays null for a pixel outside the region, and PassTwo then writes no output for it.
        uint16_t* o = inRegion && out != nullptr ? out + 4 * static_cast<size_t>(X - p.region.left) : nullptr;
        PassTwo(o, X, mx, inRegion, sampledRow && X % p.step == 0, entry, thumb);
        entry += 3;
    }
    t.rowDone = true;
    return true;
}

}  // namespace

// Returns the previous form, so that a test can put it back afterwards.
RawToneDotProducts SetRawToneDotProductsForTesting(RawToneDotProducts form)
{
    return static_cast<RawToneDotProducts>(g_dotProducts.exchange(static_cast<int32_t>(form)));
}

// A forced form wins; in the automatic case the processor's features decide.
bool RawToneUsesSingleDotProducts()
{
    switch (static_cast<RawToneDotProducts>(g_dotProducts.load())) {
    case RawToneDotProducts::Single:
        return true;
    case RawToneDotProducts::Double:
        return false;
    default:
        return IsCPUFeatureSupported(5) != 0;
    }
}

// Expects record to be filled from the same group beforehand, since its count and images are
// paired by position with the indices gathered here. With entry 0 inactive and entries 1 and 2
// active with masks, adjustment becomes {1, 2}.
void RawToneTuningList::Lock(const CSelectiveAdjustmentGroup& group)
{
    masks.clear();
    adjustment.clear();
    for (size_t i = 0; i < group.Entries.size(); ++i) {
        const CSelectiveAdjustment& a = group.Entries[i];
        if (a.Active != 0 && !a.Mask.IsNull())
            adjustment.push_back(static_cast<int32_t>(i));
    }
    // Brings the list to the record's length, so that adjustment[k] exists for each k below count;
    // -1 marks a place without an adjustment.
    adjustment.resize(static_cast<size_t>(std::max(record.count, 0)), -1);
    for (int32_t k = 0; k < record.count; ++k) {
        const CDIBPtr& dib = record.dibs[k];
        std::optional<CDIBLockedBitsPointerAccess> access;
        if (!dib.IsNull())
            access = dib->Lock(dib);
        // A missing image still takes its place in the list, as a null pointer, so that masks[k]
        // stays in step with record.dibs[k].
        masks.push_back(access ? std::make_unique<LockedMask>(std::move(*access)) : nullptr);
    }
}

// out needs room for record.count entries. A mask that is not there gets an empty row, so what the
// thread held from an earlier row does not remain.
void RawToneTuningList::Rows(int32_t y, LocalMaskRow* out) const
{
    for (int32_t k = 0; k < record.count; ++k) {
        const LockedMask* mask = masks[static_cast<size_t>(k)].get();
        if (mask == nullptr) {
            out[k] = LocalMaskRow{};
            continue;
        }
        out[k] = LocalMaskRow{mask->Rows(MaskStorageRow(mask->Lock.height, y)), mask->Lock.width};
    }
}

// Returns false if the thread states cannot be made, in which case counts is left alone, or if the
// rows do not run to the end. In the latter case counts still receives what the threads had
// gathered.
bool RunRawTonePass(const RawTonePass& pass, std::vector<RawToneCounts>& counts)
{
    const int32_t workWidth = std::max<int32_t>(pass.work.right - pass.work.left, 0);
    const size_t adjustments = pass.adjustments != nullptr ? pass.adjustments->size() : 0;
    RowsOptions options;
    PerThreadScratch<ThreadState> threads;
    const bool made = threads.Make(options, [&] {
        ThreadState t;
        // Room for a row in which each pixel of the work area is processed.
        t.scratch.resize(3 * static_cast<size_t>(workWidth));
        for (int slot = 0; slot < 7; ++slot)
            t.rows[slot].resize(static_cast<size_t>(std::max(List(pass, slot).Count(), 0)));
        // An adjustment adds at most one record for a pixel, so this capacity is enough to fill
        // the lists without allocating inside the pixel loop.
        t.curves.reserve(adjustments);
        t.bands.reserve(adjustments);
        t.overlays.resize(3 * static_cast<size_t>(std::max(pass.overlayList.Count(), 0)));
        return t;
    });
    if (!made)
        return false;

    // Progress from the calling thread on every tenth row it finishes, counting only the rows
    // that had work.
    std::atomic<int32_t> finished{0};
    const int32_t workHeight = pass.work.bottom - pass.work.top;
    const auto ask = [&](const RowsReport& report) {
        // Returning true lets the pass go on. A row without work on the calling thread makes no
        // report.
        if (report.moment != RowsReport::Moment::Row || pass.progress == nullptr || !threads[0].rowDone)
            return true;
        const double done = static_cast<double>(finished.load()) / workHeight;
        // The share of finished rows is mapped into this pass's part of the whole: from 0.2 to
        // 0.6, half the rows done gives 0.4 and position 40. A return of 0 from the callback asks
        // the rows to stop.
        const int32_t position =
            RoundHalfEven(static_cast<float>((done * (pass.progressEnd - pass.progressStart) + pass.progressStart) * 100.0));
        return pass.progress(pass.context, position, 100) != 0;
    };
    options.progress = RowsProgress(ask, 10);
    const RowsEnd end = ParallelRowsWith(pass.work.top, pass.work.bottom, options, threads,
                                         [&](int32_t y, ThreadState& t) {
                                             RowPass row(pass, t);
                                             const bool ok = row.Run(y);
                                             // The counter is shared, so the progress reported by
                                             // the calling thread includes the rows of the other
                                             // threads.
                                             if (t.rowDone)
                                                 finished.fetch_add(1);
                                             return ok;
                                         });
    counts.clear();
    // One entry for each thread state, including threads that counted nothing.
    for (ThreadState& t : threads.All())
        counts.push_back(t.counts);
    return end == RowsEnd::Done;
}
