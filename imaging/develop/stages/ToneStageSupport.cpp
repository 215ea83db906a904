/*
 * Prepares what surrounds a tone and colour pixel pass and handles what follows it. The functions
 * keep no state between calls: results go into the record, histogram, set or LockedRows that the
 * caller passes in, or come back as the return value. Histogram blocks have to be added into one
 * total before that total is handed to a set, and the radius helper needs only the image size.
 */
#include "imaging/develop/stages/ToneStageSupport.h"

#include <algorithm>
#include <cmath>

#include "imaging/develop/effects/DevelopTuningPartIII.h"
#include "imaging/filters/composite/PixelBlend.h"

// Mode, saturation and vibrance are written on every call; the other fields only when their mode
// and group are on, so the rest keep what the record held before. localSaturation is likewise left
// alone outside mode 2.
void FillToneStageColourRecord(CAdvancedColorProcessorParams& r, const CDevelopParams& params, bool colourWheelOn,
                               bool toneWheelOn, int32_t saturationTotal, int32_t vibrance, bool& localSaturation)
{
    const CDevelopAdvancedHSLParams& hsl = *params.AdvancedHSL;
    const CDevelopColorWheelParams& wheel = *params.ColorWheel;
    int32_t mode = hsl.Mode;
    // The wheel's mode counts only when the HSL mode is -1: HSL -1 with an active wheel in mode 1
    // gives 1, while HSL 0 stays 0. The black-and-white treatment below overrides both.
    if (mode == -1 && colourWheelOn && wheel.ProcessorParams.Mode != -1)
        mode = wheel.ProcessorParams.Mode;
    if (params.Exposure->Active != 0 && params.Exposure->Treatment == 1)
        mode = 2;
    r.Mode = mode;
    r.Saturation = static_cast<float>(saturationTotal) * 0.01f;
    r.Vibrance = static_cast<float>(vibrance) * 0.01f;
    const auto takeWheel = [&] {
        // Cleared first so that a reused record gets the wheel's selections in place of its old
        // ones, not after them.
        r.Selections.clear();
        r.Selections.insert(r.Selections.end(), wheel.ProcessorParams.Selections.begin(),
                            wheel.ProcessorParams.Selections.end());
        r.SelectedIndex = wheel.CurrentSelection;
        r.ShowSelection = wheel.ForceApply;
    };
    const int bands = CAdvancedColorProcessorParams::kBands;
    switch (mode) {
    case 0:
        if (hsl.Active != 0) {
            r.HueCurve.assign(hsl.HueCurve, hsl.HueCurve + CAdvancedColorProcessorParams::kCurveEntries);
            r.SaturationCurve.assign(hsl.SaturationCurve,
                                     hsl.SaturationCurve + CAdvancedColorProcessorParams::kCurveEntries);
            r.BrightnessCurve.assign(hsl.BrightnessCurve,
                                     hsl.BrightnessCurve + CAdvancedColorProcessorParams::kCurveEntries);
        }
        break;
    case 1:
        if (hsl.Active != 0) {
            for (int i = 0; i < bands; ++i) {
                // Sliders are stored in hundredths, so a setting of 50 becomes 0.5.
                r.HueSliders[i] = static_cast<float>(hsl.HueSliders[i] * 0.01);
                r.SaturationSliders[i] = static_cast<float>(hsl.SaturationSliders[i] * 0.01);
                r.BrightnessSliders[i] = static_cast<float>(hsl.BrightnessSliders[i] * 0.01);
                r.ContrastSliders[i] = static_cast<float>(hsl.ContrastSliders[i] * 0.01);
                r.BalanceSliders[i] = static_cast<float>(hsl.BalanceSliders[i] * 0.01);
            }
        }
        if (colourWheelOn)
            takeWheel();
        if (toneWheelOn) {
            const CAdvancedColorProcessorParams& tone = params.ToneWheel->ProcessorParams;
            r.Shadows = tone.Shadows;
            r.Midtones = tone.Midtones;
            r.Highlights = tone.Highlights;
        }
        break;
    case 2: {
        const CDevelopAdvancedBlackAndWhiteParams& bw = *params.AdvancedBlackAndWhite;
        if (bw.Active != 0) {
            for (int i = 0; i < bands; ++i) {
                r.BrightnessSliders[i] = static_cast<float>(bw.BrightnessBandValues[i] * 0.01);
                r.ContrastSliders[i] = static_cast<float>(bw.ContrastStrengthBandValues[i] * 0.01);
                r.BalanceSliders[i] = static_cast<float>(bw.ContrastBalanceBandValues[i] * 0.01);
            }
            r.ToneStrength = static_cast<float>(bw.TintAmount * 0.01);
            // Unlike the tint amount, the hue is taken over unscaled.
            r.ToneHue = static_cast<float>(bw.TintHue);
        }
        if (colourWheelOn)
            takeWheel();
        localSaturation = false;
        break;
    }
    default:
        break;
    }
}

// Adds in place without locking, so total must start at zero and calls that share one total must
// not run at the same time.
void AddHistogramBlock(FourChannelHistogram& total, const FourChannelHistogram& block)
{
    for (int c = 0; c < FourChannelHistogram::kChannels; ++c)
        for (int i = 0; i < FourChannelHistogram::kBins; ++i)
            total.bins[c][i] += block.bins[c][i];
}

void SetHistogramChannels(CHistogramSet& set, const FourChannelHistogram& h, uint32_t pixels)
{
    set.SetChannels(h.bins[FourChannelHistogram::kRed], h.bins[FourChannelHistogram::kGreen],
                    h.bins[FourChannelHistogram::kBlue], h.bins[FourChannelHistogram::kLuminance], 256, pixels, 0);
}

// A 4000 x 3000 image has a diagonal of 5000 and gets radius 100; a 40 x 30 one would also give 1,
// the minimum. Squaring in double avoids integer overflow on very large sides.
int32_t ExtraPassBlurRadius(int32_t width, int32_t height)
{
    const double diagonal = std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);
    return RoundToInt(std::max(0.02 * diagonal, 1.0));
}

CDIBPtr RunToneStageExtraPass(CDIBPtr& bitmap, CDevelopTuningPartIIIParams& record)
{
    CDevelopTuningPartIII filter;
    return filter.RunInStrips(bitmap, &record);
}

// The row accessor comes from the lock held in access, so rows may be used only after a true
// return.
bool LockedRows::Lock(const CDIBPtr& dib)
{
    if (dib.IsNull())
        return false;
    access = dib->Lock(dib);
    if (!access)
        return false;
    rows = access->GetFunctor_GetRowPointer();
    return true;
}
