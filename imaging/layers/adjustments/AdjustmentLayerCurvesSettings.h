// Curves: three 256-entry tables (entry i is the output level, 0 to 1, of input level i / 255 of
// that channel) and the control points an editor draws the curves from, which nothing here turns
// into tables; then the editor's channel and histogram switch. The default nodes are (0, 1) and
// (1, 0). A node list none of whose elements is present reads as empty.
//
// The legacy form keeps the node counts ("NumBlueNodes", "NumRedNodes", "NumGreenNodes",
// "NumRGBNodes"), one "float" per coordinate ("BlueNodesX0", "BlueNodesY0", ...) and the tables as
// "floatingPoint-array" parameters ("RedCurveArray", ...); see ReadLegacyXml.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"
#include "imaging/layers/adjustments/AdjustmentLayerTables.h"

class CAdjustmentLayerCurvesSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerCurvesSettings, AdjustmentKind::Curves> {
public:
    static std::vector<PointD> DefaultNodes() { return {PointD{0.0, 1.0}, PointD{1.0, 0.0}}; }

    std::vector<float> m_vecRed = MakeIdentityCurveTable();
    std::vector<float> m_vecGreen = MakeIdentityCurveTable();
    std::vector<float> m_vecBlue = MakeIdentityCurveTable();
    std::vector<PointD> m_vecRGBNodes = DefaultNodes();
    std::vector<PointD> m_vecRedNodes = DefaultNodes();
    std::vector<PointD> m_vecGreenNodes = DefaultNodes();
    std::vector<PointD> m_vecBlueNodes = DefaultNodes();
    int32_t m_nCurrentChannel = 3;  // editor state
    int32_t m_nShowHistogram = 1;   // editor state

    // In order: the four node counts (a missing one keeps that list's length; one below 0 counts
    // as 0 and one above the document's parameter count as that count, so that a document cannot
    // ask for more points than it could describe), ShowHistogram and CurrentChannel, the lists
    // resized to their counts with new points (0, 0), each point's X and Y where found, then at
    // most the first 256 entries of each table.
    void ReadLegacyXml(CEITCCXMLParser& parser) override;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerCurvesSettings>> Fields()
    {
        using S = CAdjustmentLayerCurvesSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Red", nullptr, &S::m_vecRed},
            {L"Green", nullptr, &S::m_vecGreen},
            {L"Blue", nullptr, &S::m_vecBlue},
            {L"RGBNodeValues", nullptr, &S::m_vecRGBNodes},
            {L"RedNodeValues", nullptr, &S::m_vecRedNodes},
            {L"GreenNodeValues", nullptr, &S::m_vecGreenNodes},
            {L"BlueNodeValues", nullptr, &S::m_vecBlueNodes},
            {L"CurrentChannel", nullptr, &S::m_nCurrentChannel},
            {L"ShowHistogram", nullptr, &S::m_nShowHistogram},
        };
        return fields;
    }
};
