/*
 * Runs a chain of per-pixel tone and colour steps over a rectangle of an image, spreading rows
 * over threads, and writes the region's pixels while gathering histograms and a thumbnail from a
 * sparse grid. RunRgbTonePass gives each thread its own ThreadState, chooses tables and one of
 * four RowPass variants (8 or 16 bits, grey or colour), and hands out rows. RowPass::Run works out
 * a row's source, output, thumbnail and mask positions, then sends each wanted pixel to Pixel,
 * which takes the steps one by one, or to FastPixel, which reads composed tables. Steps depend on
 * the order: several index tables with values an earlier step has clamped. The pass and the tables
 * are only read while rows run; the threads share a counter of finished rows.
 */
#include "imaging/develop/stages/RgbToneColorPass.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "imaging/develop/kernels/DevelopHelpers.h"
#include "imaging/develop/kernels/NearestRounding.h"
#include "imaging/develop/local/SelectiveAdjustmentPixels.h"
#include "imaging/develop/stages/ToneStageSupport.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "platform/ParallelRows.h"

namespace {

constexpr float kInverse255F = 0.003921568859368563f;
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kInverseTwoPi = 0.1591549515724182f;
constexpr float kInverse257 = 0.0038910505827516317f;

inline int32_t Hold(int32_t v, int32_t M)
{
    return v < 0 ? 0 : v > M ? M : v;
}

// The weights add up to 1024 and 512 rounds the shift, so a grey pixel keeps its value: 100, 100,
// 100 gives (102400 + 512) >> 10 = 100. Channels in 0 .. M therefore give a result in 0 .. M,
// which lets callers use it as a table index.
inline int32_t Luminance(int32_t r, int32_t g, int32_t b)
{
    return (306 * r + 601 * g + 117 * b + 512) >> 10;
}

// One channel c of the white balance with highlight weight h and multiplier m, before the clamp:
// the scaled share is converted in 64 bits, since a blue gain above 2 takes h x c x m past the
// 32-bit range.
inline int64_t BalancedChannel(int64_t c, int64_t h, double m)
{
    // A weight of 0 returns c unchanged and 16384 returns c x m: c = 200, h = 8192, m = 1.5 gives
    // (200 x 8192 + 2457600) >> 14 = 250. The conversion to an integer follows the current SSE
    // rounding mode, so callers must be inside a NearestRounding scope.
    const float scaled = static_cast<float>(static_cast<double>(h * c) * m);
    return (c * (16384 - h) + _mm_cvtss_si64(_mm_set_ss(scaled))) >> 14;
}

// One local curve that acts on the current pixel: its mask weight and the index of its adjustment
// in RgbTonePass::adjustments.
struct CurveRecord {
    float weight;
    int32_t index;
};

// Indexes ThreadState::rows and picks the matching tuning list through List(). A new slot needs
// its own case there, since the default branch returns the masks list, and it must come before
// kSlots, which sizes the array.
enum ListSlot { kExposure, kSaturation, kVibrance, kOverlay, kMasks, kSlots };

const RawToneTuningList& List(const RgbTonePass& p, int slot)
{
    switch (slot) {
    case kExposure:
        return p.exposureList;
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

// One thread's working memory.
struct ThreadState {
    // One mask row per entry of the slot's list. RunRgbTonePass sets the sizes once and Run
    // refreshes the contents for each image row, so an entry is valid only until the thread's next
    // row.
    std::vector<LocalMaskRow> rows[kSlots];
    std::vector<LocalMaskRow> effective;  // every adjustment's effective mask at the row
    std::vector<CurveRecord> curves;
    std::vector<uint8_t> exposureBytes;  // the exposure list's mask bytes at a pixel
    LocalAdjustmentWeights bands;
    std::vector<float> overlays;
    // Adds up over all rows this thread handles; it is never cleared between rows, and
    // RunRgbTonePass hands it out at the end.
    RgbToneCounts counts;
    // True only when Run got to the end of its row. The row callback and the progress callback
    // both read it to leave skipped rows out.
    bool rowDone = false;
};

// The tables of the short road, for runs whose steps are all global lookups (exposure, fill light,
// contrast and levels, white balance, cross process, tone curves): exposure and fill composed; the
// white balance of 8-bit values by luminance and value when every composed entry lies in 0 .. 255;
// cross process, and cross process with the tone curves after it, per channel.
struct FastTables {
    std::vector<int32_t> first;       // N: fill[exposure[v]] (with a local exposure: fill[v])
    std::vector<uint8_t> balance8;    // 3 x 256 x 256: [channel][luminance][value]
    std::vector<uint16_t> cross;      // 3 x N: the value before the curves; empty without cross process
    std::vector<uint16_t> last;       // 3 x N: cross process then the curves
    bool firstHeld = false;           // every entry of first lies in 0 .. M
};

// Handles one row. RunRow builds a fresh object for each row, so the members set by Run and the
// remembered exposure column do not outlast the row, while the longer-lived buffers sit in
// ThreadState.
template <bool Sixteen, bool Grey>
class RowPass {
public:
    RowPass(const RgbTonePass& p, ThreadState& t, const FastTables* fast, const uint8_t* balance8)
        : p(p), t(t), fast(fast), balance8(balance8), M(p.M)
    {
    }

    void Run(int32_t y);

private:
    void Pixel(const uint8_t* in, uint8_t* out, uint8_t* thumb, int32_t x, int32_t mx, bool inRegion, bool sample);
    void FastPixel(const uint8_t* in, uint8_t* out, uint8_t* thumb, int32_t x, int32_t mx, bool inRegion,
                   bool sample);
    void Count(FourChannelHistogram& hist, int32_t R, int32_t G, int32_t B) const
    {
        // Values are held to 0 .. M before the shift, so an out-of-range value counts in an end
        // bin instead of indexing outside the array. Luminance is taken from the values as passed
        // and held afterwards.
        const int32_t shift = p.histogramShift;
        ++hist.bins[FourChannelHistogram::kRed][Hold(R, M) >> shift];
        ++hist.bins[FourChannelHistogram::kGreen][Hold(G, M) >> shift];
        ++hist.bins[FourChannelHistogram::kBlue][Hold(B, M) >> shift];
        ++hist.bins[FourChannelHistogram::kLuminance][Hold(Luminance(R, G, B), M) >> shift];
    }
    void Sample(uint8_t* thumb, int32_t x, int32_t R, int32_t G, int32_t B)
    {
        // The counter grows by 3 for each sampled pixel, grey ones included, and before the
        // thumbnail check, so pixels beyond the thumbnail's width still count.
        t.counts.samples += 3;
        if (thumb == nullptr || x / p.step >= p.thumbnailWidth)
            return;
        const int32_t shift = p.histogramShift;
        if constexpr (Grey) {
            thumb[x / p.step] = static_cast<uint8_t>(Hold(G, M) >> shift);
        } else {
            uint8_t* px = thumb + 3 * static_cast<size_t>(x / p.step);
            px[0] = static_cast<uint8_t>(Hold(B, M) >> shift);
            px[1] = static_cast<uint8_t>(Hold(G, M) >> shift);
            px[2] = static_cast<uint8_t>(Hold(R, M) >> shift);
        }
    }
    // Narrows without clamping: a value of 256 would be stored as 0 in 8 bits, so both callers
    // bring the channels into 0 .. M first. Colour is stored as R, G, B, alpha in 16 bits and as
    // B, G, R with an optional fourth byte in 8 bits.
    void Write(const uint8_t* in, uint8_t* out, int32_t R, int32_t G, int32_t B) const
    {
        if constexpr (Sixteen) {
            uint16_t* o = reinterpret_cast<uint16_t*>(out);
            if constexpr (Grey) {
                o[0] = static_cast<uint16_t>(G);
            } else {
                o[0] = static_cast<uint16_t>(R);
                o[1] = static_cast<uint16_t>(G);
                o[2] = static_cast<uint16_t>(B);
                std::memcpy(&o[3], in + 6, sizeof(uint16_t));  // the alpha goes with the pixel
            }
        } else {
            if constexpr (Grey) {
                out[0] = static_cast<uint8_t>(G);
            } else {
                out[0] = static_cast<uint8_t>(B);
                out[1] = static_cast<uint8_t>(G);
                out[2] = static_cast<uint8_t>(R);
                if (p.bytesPerPixel == 4)
                    out[3] = in[3];
            }
        }
    }
    // The white balance of one pixel with the multipliers m (held to their limits).
    void Balance(int32_t& R, int32_t& G, int32_t& B, const double m[3]) const
    {
        // The weight is read once from the luminance of the incoming pixel, before the loop
        // overwrites any channel. Reading it inside the loop would make G and B depend on the
        // already balanced R.
        const int64_t h = p.highlightWeights[Hold(Luminance(R, G, B), M)];
        int32_t* ch[3] = {&R, &G, &B};
        for (int i = 0; i < 3; ++i)
            *ch[i] = static_cast<int32_t>(std::clamp<int64_t>(BalancedChannel(*ch[i], h, m[i]), 0, M));
    }

    // Local exposure of one 8-bit level at column k of the table with the fraction f.
    int32_t LocalExposure(int32_t v, int32_t k, double f) const
    {
        // Each level owns a row of 256 columns. From column 255 on there is no right-hand
        // neighbour, so the last entry is returned as it is. Entries 100 and 104 with f = 0.25
        // give 101 in 8 bits, and 25600 + 1024 x 0.25 = 25856 in 16 bits, where the entries are
        // scaled by 256 first.
        const uint16_t* T = p.localExposureTable + static_cast<size_t>(v) * 256;
        const int32_t scale = Sixteen ? 256 : 1;
        if (k >= 255)
            return T[255] * scale;
        const int32_t a = T[k] * scale;
        const int32_t b = T[k + 1] * scale;
        return static_cast<int32_t>(a + (b - a) * f);
    }

    // The table column and fraction of a pixel's total EV, from the mask bytes of the exposure list
    // at its column (m[k] for entry k).
    void ExposureColumn(const uint8_t* m, int32_t mx, int32_t& k, double& f) const
    {
        // The global gain is the starting point, and each entry with a nonzero mask byte adds its
        // own value times its weight. The sum is clamped only afterwards, so opposite local values
        // can cancel before the limit takes hold.
        double E = p.gain;
        const RawToneTuningList& list = p.exposureList;
        for (int32_t j = 0; j < list.Count(); ++j)
            if (m[j] != 0)
                E += WeightD(m[j], list.adjustment[j], mx) * list.record.doubles[j];
        // The table's columns run from -8 EV to +8 EV - 1/16; a total outside is held to the ends.
        E = std::clamp(E, -8.0, 8.0);
        // Sixteen columns per EV: a total of 1.03 gives 144.48, so column 144 and a fraction of
        // 0.48. A total of exactly 8 gives column 256, one past the row, which LocalExposure
        // answers with its last entry.
        const double tt = (E + 8.0) * 16.0;
        k = static_cast<int32_t>(tt);
        f = tt - k;
    }

    // Local exposure of the three 8-bit levels by the pixel's total EV (grey: R only). Where no entry
    // of the list has a targeting mask, the total depends on the mask bytes alone: a pixel whose bytes
    // are the last pixel's takes the last pixel's column and fraction.
    void ExposeLocally(int32_t& R, int32_t& G, int32_t& B, int32_t mx)
    {
        const RawToneTuningList& list = p.exposureList;
        uint8_t m[kRememberedMasks];
        int32_t k;
        double f;
        if (exposureBytesDecide) {
            // Starts false at the first pixel of a row, which forces one calculation even for an
            // empty list. The loop below reads on after a mismatch because m has to be complete
            // when it is copied as the new remembered set.
            bool same = exposureRemembered;
            for (int32_t j = 0; j < list.Count(); ++j) {
                m[j] = t.rows[kExposure][j].At(mx);
                same = same && m[j] == exposureMasks[j];
            }
            if (!same) {
                ExposureColumn(m, mx, exposureK, exposureF);
                std::memcpy(exposureMasks, m, static_cast<size_t>(list.Count()));
                exposureRemembered = true;
            }
            k = exposureK;
            f = exposureF;
        } else {
            // This branch serves lists longer than kRememberedMasks and lists with a targeting
            // mask. A targeting byte can differ between pixels with equal mask bytes, so the
            // column is worked out anew for each pixel.
            std::vector<uint8_t>& all = t.exposureBytes;
            for (int32_t j = 0; j < list.Count(); ++j)
                all[static_cast<size_t>(j)] = t.rows[kExposure][j].At(mx);
            ExposureColumn(all.data(), mx, k, f);
        }
        if constexpr (Grey) {
            R = G = B = LocalExposure(R, k, f);
        } else {
            R = LocalExposure(R, k, f);
            G = LocalExposure(G, k, f);
            B = LocalExposure(B, k, f);
        }
    }

    // The local sum of a list in single precision: m / 255 x value, times t / 255 where the
    // adjustment has a targeting mask.
    float LocalSum(int slot, const int32_t* values, int32_t mx) const
    {
        // values runs parallel to the list, one entry per mask row. A mask byte of 51 with a value
        // of 40 adds 0.2 x 40 = 8, and a targeting byte of 51 cuts that to 1.6. Masks that overlap
        // add up without a limit here.
        const RawToneTuningList& list = List(p, slot);
        float sum = 0.0f;
        for (int32_t k = 0; k < list.Count(); ++k) {
            const uint8_t m = t.rows[slot][k].At(mx);
            if (m == 0)
                continue;
            float v = static_cast<float>(m) * kInverse255F * static_cast<float>(values[k]);
            bool present = false;
            const uint8_t tb = ReadTargetingByte(*p.targeting, list.adjustment[k], mx, my, present);
            if (present)
                v *= static_cast<float>(tb) * kInverse255F;
            sum += v;
        }
        return sum;
    }

    // The weight of a mask byte of adjustment j: m / 255, times its targeting byte / 255 when it has
    // a targeting mask (LocalWeightD and LocalWeightF, without their call where there is none).
    double WeightD(uint8_t m, int32_t j, int32_t mx) const
    {
        if (!Targeted(j))
            return m * (1.0 / 255.0);
        return LocalWeightD(m, *p.targeting, j, mx, my);
    }
    float WeightF(uint8_t m, int32_t j, int32_t mx) const
    {
        if (!Targeted(j))
            return m * 0.003921569f;
        return LocalWeightF(m, *p.targeting, j, mx, my);
    }
    bool Targeted(int32_t j) const
    {
        // A negative index or one past the end of the targeting list counts as untargeted. The
        // pointer p.targeting itself must not be null, which is why Run tests it before calling
        // this.
        return j >= 0 && static_cast<size_t>(j) < p.targeting->size() && (*p.targeting)[static_cast<size_t>(j)];
    }

    const RgbTonePass& p;
    ThreadState& t;
    const FastTables* fast;
    const uint8_t* balance8;  // the global white balance of 8-bit values, or null
    // The top of the working channel range: 255 for 8-bit and 65535 for 16-bit pixels.
    const int32_t M;
    // The mask row for this image row. Run sets it before the first pixel, and the targeting and
    // mask lookups depend on it.
    int32_t my = 0;
    // The two level rows for this image row; Run leaves both null when the light curve is off, and
    // Pixel skips the step if either is null.
    const uint8_t* brightening = nullptr;
    const uint8_t* darkening = nullptr;
    // ExposeLocally's last pixel of the row: its mask bytes, column and fraction.
    static constexpr int32_t kRememberedMasks = 8;
    bool exposureBytesDecide = false;  // at most kRememberedMasks entries, none targeted
    bool exposureRemembered = false;
    uint8_t exposureMasks[kRememberedMasks] = {};
    int32_t exposureK = 0;
    double exposureF = 0.0;
};

// The full step-by-step route for one pixel. Samples are taken before the display-only changes at
// the end, and out may be null for a pixel that is only counted.
template <bool Sixteen, bool Grey>
void RowPass<Sixteen, Grey>::Pixel(const uint8_t* in, uint8_t* out, uint8_t* thumb, int32_t x, int32_t mx,
                                   bool inRegion, bool sample)
{
    // 3. Read.
    int32_t R, G, B;
    if constexpr (Sixteen) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(in);
        if constexpr (Grey) {
            R = G = B = s[0];
        } else {
            R = s[0];
            G = s[1];
            B = s[2];
        }
        // The local exposure table has one row per 8-bit level, so 16-bit values are cut to their
        // high byte here; LocalExposure scales its result back up by 256.
        if (p.localExposure) {
            R >>= 8;
            G >>= 8;
            B >>= 8;
        }
    } else {
        if constexpr (Grey) {
            R = G = B = in[0];
        } else {
            B = in[0];
            G = in[1];
            R = in[2];
        }
    }

    // 4. Exposure.
    if (p.localExposure) {
        ExposeLocally(R, G, B, mx);
    } else if constexpr (Grey) {
        R = G = B = p.exposure[Hold(R, M)];
    } else {
        R = p.exposure[Hold(R, M)];
        G = p.exposure[Hold(G, M)];
        B = p.exposure[Hold(B, M)];
    }

    // 5. Light curve: the darkening level picks the gain, the brightening level the tone row.
    if (p.lightCurveOn && brightening != nullptr && darkening != nullptr) {
        const int32_t column = x + p.levelOffsetX;
        const uint8_t lb = HeldLevelByte(darkening, p.levelWidth, column);
        const uint8_t la = HeldLevelByte(brightening, p.levelWidth, column);
        const float d = static_cast<float>(p.darkenGains[lb]);
        // Together with the gain d this moves the result towards M as d falls below 1. In 8 bits,
        // a tone entry of 100 with d = 0.5 gives 50 + 127.5 + 0.5 = 178.
        const double add = (1.0 - d) * M + 0.5;
        const float* L = p.lightCurveTone + static_cast<size_t>(la) * 256;
        for (int32_t* c : {&R, &G, &B}) {
            // The tone row is used in two ways: in 16 bits its entry is a factor on the value,
            // picked by the high byte, while in 8 bits the entry is itself the output level. The
            // index is held because exposure may have left the range.
            if constexpr (Sixteen) {
                const float v = static_cast<float>(*c) * d * L[Hold(*c, 65535) >> 8];
                *c = RoundToNearestInScope(v + add);
            } else {
                *c = RoundToNearestInScope(d * L[Hold(*c, 255)] + add);
            }
        }
    }

    // 6. Clamp.
    R = Hold(R, M);
    G = Hold(G, M);
    B = Hold(B, M);

    // 7. Fill light and contrast.
    if (!p.localFill && !p.localContrast) {
        // The values index the table directly, which is why the clamp has to come before this
        // step.
        R = p.fillTable[R];
        G = p.fillTable[G];
        B = p.fillTable[B];
    } else {
        // With a local fill light or contrast no single table fits, so the amounts are summed for
        // this pixel over the active adjustments, using their effective masks rather than the rows
        // of a tuning list.
        double F = 0.0, C = 0.0;
        const std::vector<CSelectiveAdjustment>& list = *p.adjustments;
        for (size_t j = 0; j < list.size(); ++j) {
            const CSelectiveAdjustment& a = list[j];
            if (a.Active == 0 || a.Mask.IsNull())
                continue;
            const uint8_t m = t.effective[j].At(mx);
            if (m == 0)
                continue;
            const double w = WeightD(m, static_cast<int32_t>(j), mx);
            F += w * a.FillLight;
            C += w * a.Contrast;
        }
        const double v = F + p.fill;
        const double f = v * v;
        const double g = f > 0.0 ? 20.0 * f + 1.0 : f < 0.0 ? f + 1.000001 : 1.0;
        // With no fill light f is 0 and g is 1, whose logarithm is 0, so the reciprocal is
        // replaced by 1. A fill of 0.5 gives f = 0.25, g = 6 and a reciprocal of about 0.558.
        const double inv = f != 0.0 ? 1.0 / std::log(g) : 1.0;
        double k = C + p.contrast;
        // Positive contrast is scaled twice as strongly as negative: 50 becomes 1.0, and -50
        // becomes -0.5.
        k = k > 0.0 ? k * 0.02 : k * 0.01;
        for (int32_t* c : {&R, &G, &B})
            *c = EvaluateLevelsSineLogCurve(*c, M, M * 0.5, p.white, p.black, k, f, 1.0, g, 0.0, inv);
    }

    // 8. White balance.
    if (p.whiteBalanceOn) {
        // Starts from the global multipliers; the local adjustments change these copies, so p.wb
        // stays untouched for the other threads.
        double mR = p.wb[0], mG = p.wb[1], mB = p.wb[2];
        if (p.localWhiteBalance)
            AccumulateLocalWhiteBalance(p.masksList.record, *p.adjustments, *p.targeting, p.whiteBalance.data(), mR,
                                        mG, mB, t.rows[kMasks].data(), mx, my);
        // The table covers only 8-bit values and the global multipliers. The fill step can return
        // values outside 0 .. 255, which would index outside the table, so such pixels take the
        // direct calculation.
        if (balance8 != nullptr && !p.localWhiteBalance && R >= 0 && R <= 255 && G >= 0 && G <= 255 && B >= 0 &&
            B <= 255) {
            const size_t y = static_cast<size_t>(Luminance(R, G, B)) << 8;
            R = balance8[y + static_cast<size_t>(R)];
            G = balance8[65536 + y + static_cast<size_t>(G)];
            B = balance8[131072 + y + static_cast<size_t>(B)];
        } else {
            // The limits apply to the combined multipliers, after the local amounts have been
            // added. MakeBalance8 uses the same limits, and the two must stay equal or the table
            // and the direct route would give different pixels.
            const double m[3] = {std::clamp(mR, 0.61, 1.85), std::clamp(mG, 0.83, 1.299),
                                 std::clamp(mB, 0.46, 2.56)};
            Balance(R, G, B, m);
        }
    }

    // 9. Colour processor.
    if (p.colourProcessorOn && p.colourProcessor != nullptr) {
        bool dispatched = false;
        // The local route is tried only outside the wheel-only mode. A pixel on which no local
        // amount acts falls through to the plain TransformPixel call below.
        if (!p.colourWheelOnly && (p.localSaturation || p.localVibrance || p.localBand)) {
            const float S = p.localSaturation ? LocalSum(kSaturation, p.saturationList.record.scratch[0].get(), mx)
                                              : 0.0f;
            const float V = p.localVibrance ? LocalSum(kVibrance, p.vibranceList.record.scratch[0].get(), mx) : 0.0f;
            t.bands.clear();
            if (p.localBand) {
                const RawToneTuningList& list = p.masksList;
                for (int32_t k = 0; k < list.Count(); ++k) {
                    const int32_t j = list.adjustment[k];
                    const uint8_t m = t.rows[kMasks][k].At(mx);
                    if (m != 0 && j >= 0 && HasBandAdjustments((*p.adjustments)[static_cast<size_t>(j)].Bands))
                        t.bands.push_back({WeightF(m, j, mx), j});
                }
            }
            // The clamp keeps the rounded sum within the 32-bit integer. Sums that round to 0,
            // such as 0.4, count as no change, so without a band adjustment the pixel takes the
            // global transform.
            const int32_t sDelta = static_cast<int32_t>(std::lround(std::clamp(S, -1e6f, 1e6f)));
            const int32_t vDelta = static_cast<int32_t>(std::lround(std::clamp(V, -1e6f, 1e6f)));
            if (sDelta != 0 || vDelta != 0 || !t.bands.empty()) {
                p.colourProcessor->ProcessPixelDispatch(R, G, B, sDelta, vDelta, t.bands);
                dispatched = true;
            }
        }
        if (!dispatched)
            p.colourProcessor->TransformPixel(R, G, B);
    }

    // 10. Overlay colours.
    if (p.localOverlay) {
        // The collected colours are triples of hue in turns, saturation and weight, n of them.
        int32_t n = 0;
        CollectLocalOverlayColors(p.overlayList.record, *p.adjustments, *p.targeting, t.overlays.data(), n,
                                  t.rows[kOverlay].data(), mx, my);
        if (n > 0) {
            float W = 0.0f, X = 0.0f, Y = 0.0f;
            for (int32_t j = 0; j < n; ++j)
                W += t.overlays[3 * j + 2] * t.overlays[3 * j + 1];
            for (int32_t j = 0; j < n; ++j) {
                const float h = t.overlays[3 * j];
                const float s = t.overlays[3 * j + 1];
                const float w = t.overlays[3 * j + 2];
                // Hues are averaged as vectors, since a plain mean of 0.95 and 0.05 would give
                // 0.5, the opposite colour. One colour with s = 0.8 and w = 0.5 has W = 0.4 and a
                // length of 0.16, so a becomes 0.4, which is s x w. Two equal colours with
                // opposite hues cancel out and leave the pixel nearly as it was.
                X += std::cos(kTwoPi * h) * s * s * w * w;
                Y += std::sin(kTwoPi * h) * s * s * w * w;
            }
            X /= W;
            Y /= W;
            const float a = std::sqrt(X * X + Y * Y);
            float hue = std::atan2(Y, X) * kInverseTwoPi;
            // atan2 gives half a turn either way, so a negative hue is moved up by one turn: -0.25
            // becomes 0.75.
            if (hue < 0.0f)
                hue += 1.0f;
            float h0, s0, l0;
            int32_t o[3];
            if constexpr (Sixteen) {
                RGBToHSL16(R, G, B, &h0, &s0, &l0);
                uint16_t c[3];
                HSLToRGB16(hue, std::max(s0, a), l0, &c[0], &c[1], &c[2]);
                o[0] = c[0], o[1] = c[1], o[2] = c[2];
            } else {
                RGBToHSL8(R, G, B, &h0, &s0, &l0);
                uint8_t c[3];
                HSLToRGB8(hue, std::max(s0, a), l0, &c[0], &c[1], &c[2]);
                o[0] = c[0], o[1] = c[1], o[2] = c[2];
            }
            // The blend share in 256ths: a = 0.4 gives 40, about 16 percent of the way to the
            // overlay colour, and a = 1 gives 102, about 40 percent. The pixel's own lightness
            // went into that colour, so mostly hue and saturation change.
            const int32_t q = static_cast<int32_t>(a * 102.0);
            int32_t* ch[3] = {&R, &G, &B};
            for (int i = 0; i < 3; ++i)
                *ch[i] = *ch[i] + (((o[i] - *ch[i]) * q) >> 8);
        }
    }

    // 11. Cross process.
    if (p.crossProcessOn) {
        // The overlay step does not clamp, and the values index the cross process table next, so
        // they are held here.
        R = Hold(R, M);
        G = Hold(G, M);
        B = Hold(B, M);
        const double s = p.crossStrength;
        int32_t* ch[3] = {&R, &G, &B};
        for (int i = 0; i < 3; ++i) {
            const int32_t c = *ch[i];
            // Table rows have four entries. The 16-bit table is ordered R, G, B and the 8-bit one
            // B, G, R, hence 2 - i. At strength 0.5 an entry of 180 and a value of 100 mix to 140.
            const int32_t X = Sixteen ? p.cross16[4 * static_cast<size_t>(c) + i]
                                      : p.cross8[4 * static_cast<size_t>(c) + 2 - i];
            *ch[i] = Hold(RoundToNearestInScope(X * s + c * (1.0 - s)), M);
        }
    }

    // 12. Split tone.
    if (p.splitToneOn) {
        R = Hold(R, M);
        G = Hold(G, M);
        B = Hold(B, M);
        float h, s, l;
        if constexpr (Sixteen)
            RGBToHSL16(R, G, B, &h, &s, &l);
        else
            RGBToHSL8(R, G, B, &h, &s, &l);
        // The pixel's lightness, scaled to 0 .. M, picks both the toned colours and the balance
        // weight, so all three channels use the same row.
        const int32_t i = Hold(RoundToNearestInScope(static_cast<float>(M) * l), M);
        const double w = p.splitWeights[i];
        int32_t sc[3], hc[3];
        if constexpr (Sixteen) {
            for (int k = 0; k < 3; ++k) {
                sc[k] = p.splitShadow16[4 * static_cast<size_t>(i) + k];
                hc[k] = p.splitHighlight16[4 * static_cast<size_t>(i) + k];
            }
        } else {
            for (int k = 0; k < 3; ++k) {
                sc[k] = p.splitShadow8[4 * static_cast<size_t>(i) + 2 - k];
                hc[k] = p.splitHighlight8[4 * static_cast<size_t>(i) + 2 - k];
            }
        }
        const float sa = p.splitShadowAmount;
        const float ha = p.splitHighlightAmount;
        int32_t* ch[3] = {&R, &G, &B};
        for (int k = 0; k < 3; ++k) {
            const float c = static_cast<float>(*ch[k]);
            const float shadow = static_cast<float>(sc[k]) * sa + c * (1.0f - sa);
            // Each toned colour is first mixed with the pixel by its own amount, then the two are
            // joined with w as the shadow share. For c = 100, shadow 40, highlight 200, both
            // amounts 0.5 and w = 0.25, the mixes are 70 and 150 and the result is 112.5 + 17.5 =
            // 130.
            const float highlight = static_cast<float>(hc[k]) * ha + c * (1.0f - ha);
            *ch[k] = Hold(RoundToNearestInScope(highlight * (1.0 - w) + shadow * w), M);
        }
    }

    // 13. Pre-curve histogram.
    if (sample)
        Count(t.counts.preCurve, R, G, B);

    // 14. Curves.
    if (p.toneCurveOn || p.localCurves) {
        // The buffer is emptied but keeps its capacity, so collecting the curves of a pixel
        // normally allocates nothing.
        t.curves.clear();
        if (p.localCurves) {
            const RawToneTuningList& list = p.masksList;
            for (int32_t k = 0; k < list.Count(); ++k) {
                const int32_t j = list.adjustment[k];
                const uint8_t m = t.rows[kMasks][k].At(mx);
                if (m != 0 && j >= 0 && (*p.adjustments)[static_cast<size_t>(j)].HasCurveChanges())
                    t.curves.push_back({WeightF(m, j, mx), j});
            }
        }
        int32_t* ch[3] = {&R, &G, &B};
        if (t.curves.empty()) {
            if (p.toneCurveOn)
                for (int i = 0; i < 3; ++i)
                    *ch[i] = p.toneCurves[i * 65536 + Hold(*ch[i], M)];
        } else {
            // Each local curve adds its difference from the value before any curve, not from the
            // running result, so the order of the adjustments does not matter. With c = 100, a
            // global curve giving 110, a local entry of 140 and a weight of 0.5, the result is 110
            // + 20 = 130.
            const int32_t before[3] = {Hold(R, M), Hold(G, M), Hold(B, M)};
            for (int i = 0; i < 3; ++i) {
                const int32_t c = before[i];
                int32_t start = p.toneCurveOn ? p.toneCurves[i * 65536 + c] : c;
                for (const CurveRecord& record : t.curves) {
                    const AdjustmentCurves& curves = (*p.adjustments)[static_cast<size_t>(record.index)].Curves;
                    const uint32_t* table = i == 0 ? curves.RTable : i == 1 ? curves.GTable : curves.BTable;
                    if constexpr (Sixteen) {
                        // The local curve has 256 entries, which are spread over 0 .. 65535 in
                        // steps of 257 (255 x 257 = 65535) and interpolated between. For c = 514,
                        // j is 2 and f is 0; an entry of 5 gives e = 1285, and a weight of 0.5
                        // adds 385 after truncation.
                        const int32_t j = c / 257;
                        const float f = static_cast<float>(c - 257 * j) * kInverse257;
                        // At c = 65535 the entry is already the last one, so the neighbour is held
                        // to it instead of being read past the end.
                        const int32_t j1 = std::min(j + 1, 255);
                        const int32_t a = 257 * static_cast<int32_t>(table[j]);
                        const int32_t b = 257 * static_cast<int32_t>(table[j1]);
                        const int32_t e = static_cast<int32_t>(static_cast<float>(a) + static_cast<float>(b - a) * f);
                        start += static_cast<int32_t>(static_cast<float>(e - c) * record.weight);
                    } else {
                        start += static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(table[c]) - c) *
                                                      record.weight);
                    }
                }
                *ch[i] = start;
            }
        }
        // Several weighted differences can push the sum below 0 or above M.
        R = Hold(R, M);
        G = Hold(G, M);
        B = Hold(B, M);
    }

    // 15. Post-curve histogram.
    if (p.postCurveBlocks && p.toneCurveOn && sample && !p.thumbnailNeeded)
        Count(t.counts.postCurve, R, G, B);

    // 16. Sample: the pixel count and the thumbnail.
    if (sample)
        Sample(thumb, x, R, G, B);

    // 17. In-region pixel: clipping display, neutral preview, write, mask overlay.
    if (!inRegion || out == nullptr)
        return;
    // From here on the changes concern only the written pixel. They come after the counting and
    // the thumbnail, so the clipping display, the neutral preview and the mask overlay do not show
    // up in the statistics.
    if (p.clippingDisplay && !p.extraPass)
        SoftenClippedPixel(R, G, B, M, 0, M);
    if (p.neutralPreview) {
        float h, s, l;
        if constexpr (Sixteen) {
            RGBToHSL16(Hold(R, M), Hold(G, M), Hold(B, M), &h, &s, &l);
            // The table is read from its far end: lightness 1 takes entry 0 and lightness 0 takes
            // entry M.
            R = G = B = p.neutral16[Hold(M - static_cast<int32_t>(l * static_cast<float>(M)), M)];
        } else {
            RGBToHSL8(Hold(R, M), Hold(G, M), Hold(B, M), &h, &s, &l);
            R = G = B = p.neutral8[Hold(M - static_cast<int32_t>(l * static_cast<float>(M)), M)];
        }
    }
    R = Hold(R, M);
    G = Hold(G, M);
    B = Hold(B, M);
    Write(in, out, R, G, B);
    // Blends over the pixel just written, so it must follow Write. Grey output has no channels for
    // the overlay colour and is left out.
    if (p.overlayMask && !Grey) {
        const uint8_t v = HeldMaskByte(*p.overlayMask, p.overlayWidth, p.overlayHeight, mx, my);
        if (v != 0) {
            // In 8 bits a mask byte of 128 gives an alpha of 75, and a targeting byte of 51 brings
            // that down to 15. The 16-bit factor is 257 times the 8-bit one, for the same share of
            // the wider range.
            int32_t alpha = Sixteen ? static_cast<int32_t>(v * 151.1764705882353)
                                    : static_cast<int32_t>(v * 0.5882352941176471);
            bool present = false;
            const uint8_t tb = ReadTargetingByte(*p.targeting, p.overlayAdjustment, mx, my, present);
            if (present)
                alpha = static_cast<int32_t>(alpha * static_cast<double>(tb) / 255.0);
            if constexpr (Sixteen)
                BlendPixel16(reinterpret_cast<uint16_t*>(out), p.overlayColour16, alpha, 0, 0);
            else
                BlendPixel8(out, p.overlayColour8, alpha, 0, 3, nullptr);
        }
    }
}

// The table route for runs that ShortRoadApplies accepts: exposure with fill, white balance, then
// cross process with curves, in the same order as Pixel. The values must be in 0 .. M by the time
// they index cross and last.
template <bool Sixteen, bool Grey>
void RowPass<Sixteen, Grey>::FastPixel(const uint8_t* in, uint8_t* out, uint8_t* thumb, int32_t x, int32_t mx,
                                       bool inRegion, bool sample)
{
    int32_t R, G, B;
    if (p.localExposure) {
        // The local exposure of the 8-bit levels, then the fill table.
        if constexpr (Sixteen) {
            const uint16_t* s = reinterpret_cast<const uint16_t*>(in);
            R = s[0] >> 8;
            G = Grey ? R : s[1] >> 8;
            B = Grey ? R : s[2] >> 8;
        } else if constexpr (Grey) {
            R = G = B = in[0];
        } else {
            B = in[0];
            G = in[1];
            R = in[2];
        }
        // The exposed levels are held to the range before they index first, which contains only
        // the fill light in this case, because the exposure was done here for the pixel.
        ExposeLocally(R, G, B, mx);
        R = fast->first[Hold(R, M)];
        G = fast->first[Hold(G, M)];
        B = fast->first[Hold(B, M)];
    } else if constexpr (Sixteen) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(in);
        if constexpr (Grey) {
            R = G = B = fast->first[s[0]];
        } else {
            R = fast->first[s[0]];
            G = fast->first[s[1]];
            B = fast->first[s[2]];
        }
    } else if constexpr (Grey) {
        R = G = B = fast->first[in[0]];
    } else {
        B = fast->first[in[0]];
        G = fast->first[in[1]];
        R = fast->first[in[2]];
    }
    if (p.whiteBalanceOn) {
        // This table is built only if every entry of first lies in 0 .. 255, so the channels and
        // their luminance can index it without a check. Otherwise Balance calculates the result
        // and clamps it to 0 .. M.
        if (!fast->balance8.empty()) {
            const size_t y = static_cast<size_t>(Luminance(R, G, B)) << 8;
            R = fast->balance8[y + static_cast<size_t>(R)];
            G = fast->balance8[65536 + y + static_cast<size_t>(G)];
            B = fast->balance8[131072 + y + static_cast<size_t>(B)];
        } else {
            Balance(R, G, B, p.wb);
        }
    } else if (!fast->firstHeld) {
        // Needed only here: the white balance clamps its own result, and when firstHeld is true
        // the table's entries are already in range.
        R = Hold(R, M);
        G = Hold(G, M);
        B = Hold(B, M);
    }
    const size_t N = static_cast<size_t>(M) + 1;
    // The pre-curve histogram needs the values between cross process and curves, which last no
    // longer shows, so they come from the separate cross table. This must happen before R, G and B
    // are replaced below.
    if (sample) {
        if (!fast->cross.empty())
            Count(t.counts.preCurve, fast->cross[R], fast->cross[N + G], fast->cross[2 * N + B]);
        else
            Count(t.counts.preCurve, R, G, B);
    }
    if (!fast->last.empty()) {
        R = fast->last[R];
        G = fast->last[N + G];
        B = fast->last[2 * N + B];
    }
    if (sample) {
        if (p.postCurveBlocks && p.toneCurveOn && !p.thumbnailNeeded)
            Count(t.counts.postCurve, R, G, B);
        Sample(thumb, x, R, G, B);
    }
    if (inRegion && out != nullptr)
        Write(in, out, R, G, B);
}

template <bool Sixteen, bool Grey>
void RowPass<Sixteen, Grey>::Run(int32_t y)
{
    // Covers the whole row: the RoundToNearestInScope calls and the conversion in BalancedChannel
    // rely on it.
    const NearestRounding rounding;
    t.rowDone = false;
    const RECT& work = p.work;
    const RECT& region = p.region;
    // Flips y within the work rectangle. With top 10, bottom 20 and H = 100, y = 10 gives image
    // row 19 and storage row 80, and y = 19 gives image row 10 and storage row 89, so storage rows
    // are visited upwards.
    const int32_t r = work.top + work.bottom - 1 - y;  // image row from the top
    const int32_t s = p.H - 1 - r;                      // its storage row
    const bool inRegionRow = r >= region.top && r < region.bottom;
    const bool sampleRow = p.statistics && y % p.step == 0;
    if (!inRegionRow && !sampleRow)
        return;
    // Equals region.bottom - 1 - r: the region's lowest image row lands in output row 0.
    const int32_t outputRow = region.bottom - p.H + s;

    // The source row: with the full-size flag the source holds the region alone.
    const int32_t sourceRow = p.fullSize != 0 ? outputRow : s;
    if (sourceRow < 0 || sourceRow >= p.sourceHeight)
        return;
    const uint8_t* source = p.sourceRows(sourceRow);
    if (source == nullptr)
        return;
    uint8_t* out = nullptr;
    if (inRegionRow) {
        // With a target the output rows are addressed as rows of the whole image; otherwise the
        // output holds the region alone. A row outside the output leaves out null, and its pixels
        // can still be sampled.
        const int32_t row = p.target ? s : outputRow;
        if (row >= 0 && row < p.outputHeight)
            out = p.outputRows(row);
    }
    uint8_t* thumb = nullptr;
    if (p.thumbnailNeeded && s >= 0 && s / p.step < p.thumbnailHeight)
        thumb = p.thumbnailRows(s / p.step);
    brightening = darkening = nullptr;
    if (p.lightCurveOn) {
        int32_t levelRow = p.fullSize != 0 && p.levelRowsMatch ? outputRow : s + p.levelOffsetY;
        // Holds the row to the level image, so rows beyond its edge repeat the nearest one; a
        // height of 0 gives row 0.
        levelRow = std::clamp(levelRow, 0, std::max(p.levelHeight - 1, 0));
        brightening = p.brighteningRows(levelRow);
        darkening = p.darkeningRows(levelRow);
    }

    // The mask row of the Tuning mask frame.
    my = static_cast<int32_t>(r / p.maskScale);
    // The offset is applied only if the shifted row still lies inside the mask, otherwise the
    // unshifted row is kept. The columns below follow the same rule.
    if (p.maskOffsetY != 0 && p.maskOffsetY + my > 0 && p.maskOffsetY + my < p.maskHeight)
        my += p.maskOffsetY;
    if (p.maskHeight != 0)
        my = std::clamp(my, 0, p.maskHeight - 1);
    // Resolves the mask rows once per image row, so the pixel steps only need a column lookup. my
    // must be final at this point.
    for (int slot = 0; slot < kSlots; ++slot)
        List(p, slot).Rows(my, t.rows[slot].data());
    exposureRemembered = false;
    exposureBytesDecide = p.localExposure && p.targeting != nullptr && p.exposureList.Count() <= kRememberedMasks;
    // Ends at the first targeted entry, since one is enough to rule out the memory of the last
    // pixel.
    for (int32_t j = 0; exposureBytesDecide && j < p.exposureList.Count(); ++j)
        exposureBytesDecide = !Targeted(p.exposureList.adjustment[j]);
    if (p.effective != nullptr) {
        for (size_t j = 0; j < p.effective->size(); ++j) {
            const LockedMask* mask = (*p.effective)[j].get();
            // An adjustment without a mask gets an empty row, which also replaces whatever the
            // previous row left in this slot.
            t.effective[j] = mask == nullptr
                                 ? LocalMaskRow{}
                                 : LocalMaskRow{mask->Rows(MaskStorageRow(mask->Lock.height, my)), mask->Lock.width};
        }
    }

    const int32_t bpp = p.bytesPerPixel;
    const int32_t sourceShift = p.fullSize != 0 ? region.left : 0;
    const int32_t outputShift = p.target ? 0 : region.left;
    // A mask of the image's own size: x / 1.0 is x, which single precision and the rounding keep.
    const bool unitScale = p.maskScale == 1.0;
    for (int32_t x = work.left; x < work.right; ++x) {
        int32_t mx = 0;
        if (p.hasActiveAdjustment) {
            // Single precision holds whole numbers exactly up to 2^24, so x can be used directly
            // only within those bounds; beyond them the ordinary conversion keeps its own
            // rounding.
            mx = unitScale && x > -(1 << 24) && x < (1 << 24) ? x
                                                              : RoundToNearestInScope(static_cast<float>(x / p.maskScale));
            if (p.maskOffsetX != 0 && p.maskOffsetX + mx > 0 && p.maskOffsetX + mx < p.maskWidth)
                mx += p.maskOffsetX;
            // Pixels outside the selected mask are skipped altogether: they are neither written
            // nor counted.
            if (p.selectedMask && HeldMaskByte(*p.selectedMask, p.selectedWidth, p.selectedHeight, mx, my) == 0)
                continue;
        }
        const bool inRegion = inRegionRow && x >= region.left && x < region.right;
        const bool sample = sampleRow && x % p.step == 0;
        if (!inRegion && !sample)
            continue;
        const int32_t sx = x - sourceShift;
        if (sx < 0 || sx >= p.sourceWidth)
            continue;
        const int32_t ox = x - outputShift;
        // A column outside the output gives a null pointer rather than a skip, because the pixel
        // may still be needed for the statistics.
        uint8_t* o = out != nullptr && ox >= 0 && ox < p.outputWidth ? out + static_cast<size_t>(ox) * bpp : nullptr;
        if (fast != nullptr)
            FastPixel(source + static_cast<size_t>(sx) * bpp, o, thumb, x, mx, inRegion, sample);
        else
            Pixel(source + static_cast<size_t>(sx) * bpp, o, thumb, x, mx, inRegion, sample);
    }
    // Clears the padding behind the last pixel so no stale bytes stay in the row: 101 pixels of 3
    // bytes use 303, and in a row of 304 bytes the last one is zeroed. Rows of a target are left
    // alone.
    if (out != nullptr && !p.target) {
        const size_t used = static_cast<size_t>(p.outputWidth) * bpp;
        if (static_cast<size_t>(p.outputRowBytes) > used)
            std::memset(out + used, 0, static_cast<size_t>(p.outputRowBytes) - used);
    }
    t.rowDone = true;
}

// Gives the four template variants one plain signature, so RunRgbTonePass can choose once and call
// through a pointer for every row.
template <bool Sixteen, bool Grey>
void RunRow(const RgbTonePass& pass, ThreadState& t, const FastTables* fast, const uint8_t* balance8, int32_t y)
{
    RowPass<Sixteen, Grey> row(pass, t, fast, balance8);
    row.Run(y);
}

// Turns off both the composed tables and the separate white balance table when false. It is read
// while a run is being set up, not for each pixel.
std::atomic<bool> g_shortRoad{true};

// Whether every step of the run is a global lookup the short road composes (a local exposure
// before them included).
bool ShortRoadApplies(const RgbTonePass& p)
{
    // Most of the excluded local amounts change with the mask from pixel to pixel, which a table
    // by value cannot express. The pointer tests matter as well, because MakeFastTables reads
    // those tables without checking them.
    return g_shortRoad.load() && !p.localCurves && !p.localFill && !p.localContrast && !p.localSaturation &&
           !p.localVibrance && !p.localBand && !p.localWhiteBalance && !p.localOverlay && !p.lightCurveOn &&
           !(p.colourProcessorOn && p.colourProcessor != nullptr) && !p.splitToneOn && !p.clippingDisplay &&
           !p.neutralPreview && !p.overlayMask && !p.selectedMask && p.fillTable != nullptr &&
           (p.localExposure ? p.localExposureTable != nullptr : p.exposure != nullptr) &&
           (!p.toneCurveOn || p.toneCurves != nullptr);
}

// The global white balance of every 8-bit value by the luminance of its pixel: [channel][y][c].
void MakeBalance8(const RgbTonePass& p, std::vector<uint8_t>& table)
{
    const double m[3] = {std::clamp(p.wb[0], 0.61, 1.85), std::clamp(p.wb[1], 0.83, 1.299),
                         std::clamp(p.wb[2], 0.46, 2.56)};
    table.resize(3 * 65536);
    // The table is filled outside Run, so it needs a rounding scope of its own for BalancedChannel
    // to round as it does in the rows.
    const NearestRounding rounding;
    for (int k = 0; k < 3; ++k)
        for (int32_t y = 0; y < 256; ++y) {
            const int64_t h = p.highlightWeights[y];
            for (int32_t c = 0; c < 256; ++c)
                table[k * 65536 + y * 256 + c] = static_cast<uint8_t>(std::clamp<int64_t>(BalancedChannel(c, h, m[k]), 0, 255));
        }
}

// The short road's tables, from the run's tables by the formulas of the steps they stand for.
void MakeFastTables(const RgbTonePass& p, FastTables& f)
{
    const int32_t M = p.M;
    const size_t N = static_cast<size_t>(M) + 1;
    f.first.resize(N);
    f.firstHeld = true;
    for (int32_t v = 0; v <= M; ++v) {
        // The global exposure is held before it indexes the fill table. A local exposure differs
        // by pixel and cannot be composed, so the table then has the fill alone.
        f.first[v] = p.localExposure ? p.fillTable[v] : p.fillTable[Hold(p.exposure[v], M)];
        f.firstHeld = f.firstHeld && f.first[v] >= 0 && f.first[v] <= M;
    }
    // Limited to 8 bits because the table spans luminance times value: 65536 bytes per channel
    // here, but 65536 x 65536 entries at 16 bits.
    if (p.whiteBalanceOn && M == 255 && f.firstHeld)
        MakeBalance8(p, f.balance8);
    // Both tables stay empty, which FastPixel takes as the sign that there is nothing to look up.
    if (!p.crossProcessOn && !p.toneCurveOn)
        return;
    f.last.resize(3 * N);
    if (p.crossProcessOn)
        f.cross.resize(3 * N);
    const NearestRounding rounding;
    for (int k = 0; k < 3; ++k)
        for (int32_t c = 0; c <= M; ++c) {
            int32_t v = c;
            if (p.crossProcessOn) {
                const int32_t X = M == 65535 ? p.cross16[4 * static_cast<size_t>(c) + k]
                                             : p.cross8[4 * static_cast<size_t>(c) + 2 - k];
                v = Hold(RoundToNearestInScope(X * p.crossStrength + c * (1.0 - p.crossStrength)), M);
                f.cross[k * N + c] = static_cast<uint16_t>(v);
            }
            // The curve is applied to the cross process result v, not to c, which keeps the order
            // of the steps in Pixel.
            if (p.toneCurveOn)
                v = Hold(p.toneCurves[k * 65536 + v], M);
            f.last[k * N + c] = static_cast<uint16_t>(v);
        }
}

}  // namespace

bool SetRgbToneShortRoadForTesting(bool enabled)
{
    // Returns the previous setting, so a test can put it back afterwards.
    return g_shortRoad.exchange(enabled);
}

bool RunRgbTonePass(const RgbTonePass& pass, std::vector<RgbToneCounts>& counts)
{
    const size_t adjustments = pass.adjustments != nullptr ? pass.adjustments->size() : 0;
    RowsOptions options;
    options.chunk = std::max(pass.rowChunk, 1);
    PerThreadScratch<ThreadState> threads;
    // The state is sized here, before any row runs, because Run and Pixel index these vectors by
    // list entry without growing them.
    const bool made = threads.Make(options, [&] {
        ThreadState t;
        for (int slot = 0; slot < kSlots; ++slot)
            t.rows[slot].resize(static_cast<size_t>(std::max(List(pass, slot).Count(), 0)));
        t.effective.resize(pass.effective != nullptr ? pass.effective->size() : 0);
        t.curves.reserve(adjustments);
        t.exposureBytes.resize(static_cast<size_t>(std::max(pass.exposureList.Count(), 0)));
        t.bands.reserve(adjustments);
        t.overlays.resize(3 * static_cast<size_t>(std::max(pass.overlayList.Count(), 0)));
        return t;
    });
    if (!made)
        return false;

    FastTables fastTables;
    const FastTables* fast = nullptr;
    if (ShortRoadApplies(pass)) {
        try {
            MakeFastTables(pass, fastTables);
            // Set only after all tables are complete; if an allocation fails half-way, fast stays
            // null and the rows take Pixel instead.
            fast = &fastTables;
        } catch (const std::bad_alloc&) {
            fast = nullptr;  // the long road needs no tables of its own
        }
    }

    // The step-by-step road takes the white-balance table too when the multipliers are global.
    std::vector<uint8_t> balance8;
    // fast is tested first because a failed build can leave a filled balance8 behind in
    // fastTables.
    const uint8_t* balance = fast != nullptr && !fastTables.balance8.empty() ? fastTables.balance8.data() : nullptr;
    if (fast == nullptr && pass.whiteBalanceOn && !pass.localWhiteBalance && pass.M == 255 &&
        pass.highlightWeights != nullptr && g_shortRoad.load()) {
        try {
            MakeBalance8(pass, balance8);
            balance = balance8.data();
        } catch (const std::bad_alloc&) {
            balance = nullptr;
        }
    }

    // All rows of a run share the same pixel format, so the variant is chosen once here.
    void (*row)(const RgbTonePass&, ThreadState&, const FastTables*, const uint8_t*, int32_t) =
        pass.sixteen ? (pass.grey ? RunRow<true, true> : RunRow<true, false>)
                     : (pass.grey ? RunRow<false, true> : RunRow<false, false>);

    // Progress from the calling thread after each row of its own that had work, by the rows done
    // on every thread.
    std::atomic<int32_t> finished{0};
    const int32_t workHeight = pass.work.bottom - pass.work.top;
    const auto ask = [&](const RowsReport& report) {
        // Returning true lets the run go on. Other moments, a missing callback and rows without
        // work do not reach the caller's progress function.
        if (report.moment != RowsReport::Moment::Row || pass.progress == nullptr || !threads[0].rowDone)
            return true;
        // Relaxed order is enough, since the counter only feeds the display and guards no other
        // data. With 25 of 100 rows done and a span from 0.2 to 0.6, the position is (0.25 x 0.4 +
        // 0.2) x 100 = 30.
        const double done = static_cast<double>(finished.load(std::memory_order_relaxed)) / workHeight;
        const int32_t position = RoundHalfEven(
            static_cast<float>((done * (pass.progressEnd - pass.progressStart) + pass.progressStart) * 100.0));
        return pass.progress(pass.context, position, 100) != 0;
    };
    options.progress = RowsProgress(ask);
    const RowsEnd end = ParallelRowsWith(pass.work.top, pass.work.bottom, options, threads,
                                         [&](int32_t y, ThreadState& t) {
                                             row(pass, t, fast, balance, y);
                                             if (t.rowDone)
                                                 finished.fetch_add(1, std::memory_order_relaxed);
                                         });
    // Replaces the caller's old contents with one entry per thread state, not a total, so the
    // caller has to add them up. This happens even if the rows ended early, in which case the
    // counts are partial and the function returns false.
    counts.clear();
    for (ThreadState& t : threads.All())
        counts.push_back(t.counts);
    return end == RowsEnd::Done;
}
