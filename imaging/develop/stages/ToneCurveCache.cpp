// The processor's tone-curve cache: the R, G and B tables of the ToneCurves group, shared by both
// tone and colour stages and kept while the curves, the table size and the master-only form stay
// those it was built for.
#include <memory>
#include <new>

#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/tone/ChannelCurveTables.h"

const uint16_t* CDevelopProcessor::PrepareToneCurveCache(const CDevelopParams& params, int32_t entries,
                                                         int32_t masterOnly)
{
    if (m_pToneCurveCache && (!params.ToneCurves->IsEqual(*m_pLastParams->ToneCurves) ||
                              m_nToneCurveCacheEntries != entries || m_nToneCurveCacheMasterOnly != masterOnly))
        m_pToneCurveCache.reset();
    if (!m_pToneCurveCache) {
        std::unique_ptr<uint16_t[]> cache(new (std::nothrow) uint16_t[3 * static_cast<size_t>(kToneCurveEntries)]());
        if (!cache)
            return nullptr;
        const DevelopCurveChannel* c = params.ToneCurves->Channels;
        if (BuildChannelCurveTables(cache.get(), c[0].NodeCount, c[0].NodesX, c[0].NodesY, c[0].Gamma, c[1].NodeCount,
                                    c[1].NodesX, c[1].NodesY, c[1].Gamma, c[2].NodeCount, c[2].NodesX, c[2].NodesY,
                                    c[2].Gamma, c[3].NodeCount, c[3].NodesX, c[3].NodesY, c[3].Gamma, entries,
                                    masterOnly) == 0)
            return nullptr;
        m_pToneCurveCache = std::move(cache);
        m_nToneCurveCacheEntries = entries;
        m_nToneCurveCacheMasterOnly = masterOnly;
    }
    return m_pToneCurveCache.get();
}
