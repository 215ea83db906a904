// The local-levels stage: the brightening and the darkening level map of the light curve, computed
// by the processor's local-contrast filter and kept in its cache. RAW data is first rendered with
// default settings, and every image is brought to 8 bits per channel before the levels are made.
#include <algorithm>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "core/PixelFormatConverters.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

int32_t CDevelopProcessor::ApplyLocalLevelsStage(CDIBPtr source, CDevelopParams& params)
{
    // 1. - 2. Nothing to analyse, or maps of this size already made.
    if (source.IsNull())
        return 0;
    const CDIBPtr cached = m_LocalContrast.GetBlackLevelMap();
    if (!cached.IsNull() && cached->GetWidth() == source->GetWidth() && cached->GetHeight() == source->GetHeight())
        return 1;

    // 3. Progress: a share for the default rendering of RAW data, five for the levels.
    const double s = params.m_dProgressStart;
    const double e = params.m_dProgressEnd;
    const double w0 = m_Input.IsRaw != 0 ? 1.0 : 0.0;
    const double total = w0 + 5.0;

    // 4. RAW data rendered with the defaults of other images.
    CDIBPtr image = source;
    if (m_Input.IsRaw != 0) {
        CDevelopParams defaults(false);
        defaults.m_pfnProgress = params.m_pfnProgress;
        defaults.m_pProgressContext = params.m_pProgressContext;
        defaults.m_dProgressStart = s;
        defaults.m_dProgressEnd = s + (e - s) * w0 / total;
        RECT region{0, 0, source->GetWidth(), source->GetHeight()};
        CDIBPtr noBrightening, noDarkening;
        image = ApplyRGBToneColorStage(source, region, defaults, 1, noBrightening, noDarkening, 0, 0, 0, 0, 0, 0);
        if (image.IsNull())
            return 0;
    }
    source.Release();

    // 5. Eight bits per channel.
    if (image->GetFormat() == kPixelFormatRGBA64 || image->GetFormat() == kPixelFormatGray16) {
        CDIBPtr converted;
        if (image->GetBitCount() == 64)
            converted = Convert64To24(image, nullptr, nullptr);
        else if (image->GetBitCount() == 16 && image->IsGrayscale())
            converted = ConvertToGray8(image, nullptr, nullptr);
        if (converted.IsNull())
            return 0;
        converted->AddCreateFlags(image->GetCreateFlags());
        image = converted;
    }

    // 6. Radii: half the short side, and a tenth of it (half of it in two stages).
    const int32_t shortSide = std::min(image->GetWidth(), image->GetHeight());
    const bool twoStage = params.Lighting->TwoStageLightCurve != 0;
    const int32_t a = shortSide / 2;
    const int32_t b = twoStage ? a : shortSide / 10;

    // 7. - 8. The maps, kept; without the clipping histograms.
    m_LocalContrast.EnableCache(1);
    m_LocalContrast.m_bComputeClippingHistograms = 0;
    m_LocalContrast.m_bComputeOutputHistogram = 0;
    const int32_t made = m_LocalContrast.ApplyLocalLevels(
        image, a, b, twoStage ? 0 : 1, 2, 0, params.m_pfnProgress, params.m_pProgressContext,
        static_cast<float>(s + (e - s) * w0 / total), static_cast<float>(s + (e - s) * (w0 + 5.0) / total));
    return made != 0 ? 1 : 0;
}
