#include "imaging/layers/LayerStack.h"

void CEMLayerCompositor::RenderFlattened(CDIBPtr& result, const RECT*, uint32_t, int32_t)
{
    // Without a current layer there is nothing to render.
    result.Reset();
}

std::unique_ptr<CLumoFilePage> CLumoFileFactory::CreateRootPage(const std::wstring&, const std::wstring&,
                                                                const std::vector<LayerTreeNodeRecord>&,
                                                                std::vector<Guideline>)
{
    return nullptr;
}

std::vector<LumoPagePair> CLumoFileFactory::CreateLayerPage(CRefPtr<CEMLayer>, uint32_t, uint32_t)
{
    return {};
}
