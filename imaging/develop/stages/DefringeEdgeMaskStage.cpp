// The soft edge mask of fringe removal: the edges of the working image, as 8-bit grey, blurred by
// the defringe radius of the run's scale. The mask is kept in the processor and serves every
// source of the same width, height and format, whatever the radius or the image content.
#include <algorithm>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "core/PixelFormatConversion.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/filters/convolution/Convolve.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/framework/SharedFilterParams.h"

CDIBPtr CDevelopProcessor::BuildDefringeEdgeMask(CDIBPtr source, CDevelopParams& params, float scale)
{
    if (source.IsNull())
        return CDIBPtr();
    const SIZE size = source->GetSize();
    if (!m_pDefringeMaskCache.IsNull()) {
        const SIZE cached = m_pDefringeMaskCache->GetSize();
        if (cached.cx == size.cx && cached.cy == size.cy && m_nDefringeMaskSourceFormat == source->GetFormat())
            return m_pDefringeMaskCache;
    }

    CEdgeDetectParams edgeParams;
    edgeParams.m_pfnProgress = params.m_pfnProgress;
    edgeParams.m_pProgressContext = params.m_pProgressContext;
    CEdgeDetect edgeDetect;
    CDIBPtr edges = edgeDetect.RunInStrips(source, &edgeParams);
    if (edges.IsNull())
        return CDIBPtr();
    CDIBPtr grey = ConvertDIBFormat(edges, kPixelFormatGray8, nullptr, nullptr);
    if (grey.IsNull())
        return CDIBPtr();

    CGaussianBlurParams blurParams;
    blurParams.m_pfnProgress = params.m_pfnProgress;
    blurParams.m_pProgressContext = params.m_pProgressContext;
    blurParams.m_fRadius = std::max(static_cast<float>(params.ChromaticAberration->nDefringeRadius) * scale + 0.5f, 1.0f);
    CGaussianBlur blur;
    CDIBPtr mask = blur.RunInStrips(grey, &blurParams);
    m_pDefringeMaskCache = mask;
    m_nDefringeMaskSourceFormat = mask.IsNull() ? 0 : source->GetFormat();
    return mask;
}
