#include "imaging/layers/adjustments/AdjustmentLayerColorLUTSettings.h"

#include <new>

#include "imaging/effects/looks/D2DEffect3DLUT.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "imaging/layers/adjustments/AdjustmentLayerTables.h"

using ostra::CXMLNode;

bool CAdjustmentLayerColorLUTSettings::ReadXmlNode(CXMLNode* node)
{
    if (!ReadVersion(node) || !adjustmentfields::ReadValue(node, L"Data", m_vecData))
        return false;
    int32_t extents[3] = {};
    if (!adjustmentfields::ReadValue(node, L"Extents00", extents[0]) ||
        !adjustmentfields::ReadValue(node, L"Extents01", extents[1]) ||
        !adjustmentfields::ReadValue(node, L"Extents02", extents[2]))
        return false;
    m_nExtents00 = extents[0];
    m_nExtents01 = extents[1];
    m_nExtents02 = extents[2];
    return adjustmentfields::ReadValue(node, L"Title", m_strTitle) &&
           adjustmentfields::ReadValue(node, L"FilePath", m_strFilePath);
}

// CD2DEffect3DLUT (its registration reports its own failure; a failed creation is reported here)
// with the tile grid and the edge of the table GetColorLUTLayout picks, and that table as a float
// bitmap on the second input, kept alive by the chain's entry. When the bitmap cannot be made the
// second input stays empty.
std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerColorLUTSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                      const AdjustmentRenderScale*) const
{
    using adjustmenteffect::SetRaw;
    adjustmenteffect::Devices devices;
    if (!adjustmenteffect::TakeDevices(context, devices) || CD2DEffect3DLUT::Register(devices.factory.Get()) != S_OK)
        return nullptr;
    Microsoft::WRL::ComPtr<ID2D1Effect> effect;
    const HRESULT hr = adjustmenteffect::CreateEffect(devices, CLSID_D2DEffect3DLUT, effect);
    if (FAILED(hr)) {
        ReportD2DFailure(hr, "AdjustmentLayerColorLUTSettings", 108,
                         "CAdjustmentLayerColorLUTSettings::GetAdjustmentEffect");
        return nullptr;
    }
    const ColorLUTLayout layout = GetColorLUTLayout(m_nExtents00, m_vecData.size());
    SetRaw(effect.Get(), CD2DEffect3DLUT::kDims,
           D2D1_VECTOR_2F{static_cast<float>(layout.grid.columns), static_cast<float>(layout.grid.rows)});
    SetRaw(effect.Get(), CD2DEffect3DLUT::kTileSize, static_cast<float>(layout.edge));
    std::shared_ptr<CColorLUTAdjustmentLayerEffect> entry;
    try {
        entry = std::make_shared<CColorLUTAdjustmentLayerEffect>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    entry->m_pEffect = effect;
    entry->m_nInputIndex = 0;
    if (layout.identity)
        Create3DLUTIdentityBitmap(entry->m_pLookupBitmap, context, layout.edge, layout.grid);
    else
        Create3DLUTBitmap(entry->m_pLookupBitmap, context, m_vecData.data(), m_vecData.size(), layout.edge,
                          layout.grid);
    if (entry->m_pLookupBitmap != nullptr)
        effect->SetInput(1, entry->m_pLookupBitmap.Get(), TRUE);
    return adjustmenteffect::ChainOf(std::move(entry));
}
