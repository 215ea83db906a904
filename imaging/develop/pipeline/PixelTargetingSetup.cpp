#include <cmath>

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
    PixelTargetingParams luma;
    luma.CopyLumaSettings(adjustment.PixelTargeting);
    BuildPixelTargetingLumaCurve(adjustment.PixelTargeting, luma.LumaTable0);
    // The mask itself comes from the pixel-targeting mask builder (its tone-zone, colour-sector,
    // skin, luma and colour-wheel passes over the image, with a Sobel edge image when the luma
    // sensitivity is above 0). That builder is not part of this module yet, so the adjustment has
    // no targeting mask and acts wherever its stroke mask does.
    (void)image;
    adjustment.SetTargetingMask(CDIBPtr());
}

void PreparePixelTargetingMasks(CDevelopParams& params, CDIBPtr image)
{
    if (image.IsNull())
        return;
    for (CSelectiveAdjustmentGroup* group : {&params.Tuning, &params.Detail}) {
        for (CSelectiveAdjustment& a : group->Entries) {
            if (a.PixelTargeting.UseLuma != 0 || a.PixelTargeting.IsActive != 0)
                BuildPixelTargetingMask(a, image);
            else
                a.SetTargetingMask(CDIBPtr());
        }
    }
}
