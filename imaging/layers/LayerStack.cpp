#include "imaging/layers/LayerStack.h"

// The stack holds no layers until layer editing is part of this module.
int32_t CEMLayerManager::GetLayerCount() const
{
    return 0;
}

std::shared_ptr<CEMLayer> CEMLayerManager::GetLayer(int32_t) const
{
    return nullptr;
}

std::vector<LayerTreeNodeRecord> CEMLayerManager::BuildLayerTreeNodes() const
{
    return {};
}

std::vector<Guideline> CEMLayerManager::GetGuidelines() const
{
    return {};
}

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

std::vector<LumoPagePair> CLumoFileFactory::CreateLayerPage(std::shared_ptr<CEMLayer>, uint32_t, uint32_t)
{
    return {};
}
