// ColorLUT: a three-dimensional colour look-up table carried in the settings. "Extents00" is the
// edge (lattice points per axis); "Data" then holds edge^3 colours of three floats, the colour of
// lattice point (r, g, b) at colour position (r x edge + g) x edge + b. "Extents01" and
// "Extents02" are stored and compared only. An edge of 0 means no table: the identity table of
// edge 16 is rendered (GetColorLUTLayout). Title and FilePath are stored, never compared. No
// legacy form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerColorLUTSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerColorLUTSettings, AdjustmentKind::ColorLUT> {
public:
    std::wstring m_strTitle;
    std::wstring m_strFilePath;
    int32_t m_nExtents00 = 0;
    int32_t m_nExtents01 = 0;
    int32_t m_nExtents02 = 0;
    std::vector<float> m_vecData;

    // "Data" through the array reader (a failure may leave it empty); the three extents, stored
    // only when all three are present; then "Title" and "FilePath", each required, an element
    // without text giving an empty string.
    bool ReadXmlNode(ostra::CXMLNode* node) override;

    // The order of the written children.
    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerColorLUTSettings>> Fields()
    {
        using S = CAdjustmentLayerColorLUTSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Data", nullptr, &S::m_vecData},
            {L"Extents00", nullptr, &S::m_nExtents00},
            {L"Extents01", nullptr, &S::m_nExtents01},
            {L"Extents02", nullptr, &S::m_nExtents02},
            {L"Title", nullptr, &S::m_strTitle, false},
            {L"FilePath", nullptr, &S::m_strFilePath, false},
        };
        return fields;
    }
};
