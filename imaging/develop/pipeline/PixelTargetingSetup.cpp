/*
 * Gives the adjustments of the Tuning and Detail groups their targeting masks for one image.
 * PreparePixelTargetingMasks picks the entries that need one, and BuildPixelTargetingMask passes
 * their settings, a 256-entry luma curve and optional edges to the mask builder, then stores the
 * result on the adjustment.
 */
#include <cmath>

#include "imaging/develop/local/PixelTargetingMask.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

void BuildPixelTargetingLumaCurve(const PixelTargetingParams& settings, uint8_t curve[256])
{
    const double a = settings.Luma0;
    const double b = settings.Luma1;
    const double c = settings.Luma2;
    const double d = settings.Luma3;
    for (int i = 0; i < 256; ++i) {
        const double level = i;
        double value;
        // The tests run in ascending order, so a ramp is reached only when its two ends differ and
        // the division has a non-zero divisor. With Luma0 = 50 and Luma1 = 100, level 75 gives
        // trunc(127.5) = 127, or 128 when inverted.
        if (level < a)
            value = 0.0;
        else if (level < b)
            value = std::trunc((level - a) / (b - a) * 255.0);
        else if (level <= c)
            value = 255.0;
        else if (level < d)
            value = std::trunc(255.0 - (level - c) / (d - c) * 255.0);
        else
            value = 0.0;
        const uint8_t byte = static_cast<uint8_t>(value);
        curve[i] = settings.LumaInvert != 0 ? static_cast<uint8_t>(255 - byte) : byte;
    }
}

void BuildPixelTargetingMask(CSelectiveAdjustment& adjustment, CDIBPtr image)
{
    const PixelTargetingParams& settings = adjustment.PixelTargeting;
    PixelTargetingParams luma;
    luma.CopyLumaSettings(settings);
    BuildPixelTargetingLumaCurve(settings, luma.LumaTable0);

    CPixelTargetingMask builder;
    builder.SetParameters(settings.TargetLevels, settings.TargetLevels + 5, settings.Skin, luma, settings.Selections,
                          settings.IsActive);
    CDIBPtr edges;
    // With a sensitivity of 0 or less the edge image stays null and is passed to the builder like
    // that.
    if (settings.LumaSensitivity > 0)
        SobelForPixelTargeting(edges, image, nullptr, nullptr);
    CDIBPtr mask;
    builder.BuildMask(mask, image, edges, nullptr);
    adjustment.SetTargetingMask(mask);
}

void PreparePixelTargetingMasks(CDevelopParams& params, CDIBPtr image)
{
    // Without an image, masks set earlier stay in place.
    if (image.IsNull())
        return;
    for (CSelectiveAdjustmentGroup* group : {&params.Tuning, &params.Detail}) {
        for (CSelectiveAdjustment& a : group->Entries) {
            // An entry that uses neither kind of targeting gets a null mask, which replaces one
            // left from an earlier run.
            if (a.PixelTargeting.UseLuma != 0 || a.PixelTargeting.IsActive != 0)
                BuildPixelTargetingMask(a, image);
            else
                a.SetTargetingMask(CDIBPtr());
        }
    }
}
