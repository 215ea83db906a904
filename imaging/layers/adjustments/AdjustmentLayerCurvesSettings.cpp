#include "imaging/layers/adjustments/AdjustmentLayerCurvesSettings.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "imaging/develop/xml/EITCCXMLParser.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "platform/d2d/D2DCompat.h"

namespace {

struct LegacyNodeList {
    const wchar_t* countKey;
    const wchar_t* xFormat;
    const wchar_t* yFormat;
    std::vector<PointD> CAdjustmentLayerCurvesSettings::*nodes;
};

// The lists in the order the legacy form reads them.
constexpr LegacyNodeList kLegacyNodeLists[] = {
    {L"NumBlueNodes", L"BlueNodesX%d", L"BlueNodesY%d", &CAdjustmentLayerCurvesSettings::m_vecBlueNodes},
    {L"NumRedNodes", L"RedNodesX%d", L"RedNodesY%d", &CAdjustmentLayerCurvesSettings::m_vecRedNodes},
    {L"NumGreenNodes", L"GreenNodesX%d", L"GreenNodesY%d", &CAdjustmentLayerCurvesSettings::m_vecGreenNodes},
    {L"NumRGBNodes", L"RGBNodesX%d", L"RGBNodesY%d", &CAdjustmentLayerCurvesSettings::m_vecRGBNodes},
};

}  // namespace

void CAdjustmentLayerCurvesSettings::ReadLegacyXml(CEITCCXMLParser& parser)
{
    const size_t parameterCount = parser.GetParameterCount();
    size_t counts[std::size(kLegacyNodeLists)];
    for (size_t list = 0; list < std::size(kLegacyNodeLists); ++list) {
        int32_t count = 0;
        if (parser.GetInt(kLegacyNodeLists[list].countKey, count) == 0) {
            counts[list] = (this->*kLegacyNodeLists[list].nodes).size();
            continue;
        }
        counts[list] = count < 0 ? 0 : static_cast<size_t>(count);
        if (counts[list] > parameterCount)
            counts[list] = parameterCount;
    }
    parser.GetInt(L"ShowHistogram", m_nShowHistogram);
    parser.GetInt(L"CurrentChannel", m_nCurrentChannel);
    for (size_t list = 0; list < std::size(kLegacyNodeLists); ++list)
        (this->*kLegacyNodeLists[list].nodes).resize(counts[list], PointD{0.0, 0.0});
    std::wstring key;
    for (const LegacyNodeList& list : kLegacyNodeLists) {
        std::vector<PointD>& nodes = this->*list.nodes;
        for (size_t i = 0; i < nodes.size(); ++i) {
            FormatWString(key, list.xFormat, static_cast<int>(i));
            parser.GetFloat(key.c_str(), nodes[i].x);
            FormatWString(key, list.yFormat, static_cast<int>(i));
            parser.GetFloat(key.c_str(), nodes[i].y);
        }
    }
    adjustmentfields::ReadLegacyArray(parser, L"RedCurveArray", m_vecRed, kCurveTableSize);
    adjustmentfields::ReadLegacyArray(parser, L"GreenCurveArray", m_vecGreen, kCurveTableSize);
    adjustmentfields::ReadLegacyArray(parser, L"BlueCurveArray", m_vecBlue, kCurveTableSize);
}

namespace {

// The first 256 entries of a table (all of a shorter one) on the property; an empty table sends
// the identity {0, 1}, since the effect needs at least one segment.
void SetCurveTable(ID2D1Effect* effect, UINT32 index, const std::vector<float>& table)
{
    static const float kIdentity[2] = {0.0f, 1.0f};
    if (table.empty()) {
        adjustmenteffect::SetRaw(effect, index, kIdentity);
        return;
    }
    const size_t count = std::min(table.size(), kCurveTableSize);
    adjustmenteffect::SetRawBytes(effect, index, table.data(), static_cast<UINT32>(count * sizeof(float)));
}

}  // namespace

// The built-in table transfer with the blue, red and green tables in that order; alpha is left
// alone and the node lists do not reach the effect.
std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerCurvesSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                    const AdjustmentRenderScale*) const
{
    Microsoft::WRL::ComPtr<ID2D1Effect> effect = adjustmenteffect::CreateBuiltIn(context, CLSID_D2D1TableTransfer);
    if (effect == nullptr)
        return nullptr;
    SetCurveTable(effect.Get(), D2D1_TABLETRANSFER_PROP_BLUE_TABLE, m_vecBlue);
    SetCurveTable(effect.Get(), D2D1_TABLETRANSFER_PROP_RED_TABLE, m_vecRed);
    SetCurveTable(effect.Get(), D2D1_TABLETRANSFER_PROP_GREEN_TABLE, m_vecGreen);
    return adjustmenteffect::ChainOf(std::move(effect));
}
