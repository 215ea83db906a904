// PhotoEffect: one of the 21 fixed colour looks, kept as its position in the table of looks of a
// resource source the object owns, and stored in both forms by the look's three-digit name
// ("PhotoEffectName"). The index always names an entry of the table: a name the table does not
// hold selects the first look ("110"). Only the index is compared.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "imaging/effects/looks/PhotoEffectResourceSource.h"
#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerPhotoEffectSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerPhotoEffectSettings, AdjustmentKind::PhotoEffect> {
public:
    CAdjustmentLayerPhotoEffectSettings();
    // Copies the index; the copy gets a source of its own, a copy of this one's table (a new
    // default source when this one holds none).
    CAdjustmentLayerPhotoEffectSettings(const CAdjustmentLayerPhotoEffectSettings& other);
    CAdjustmentLayerPhotoEffectSettings& operator=(const CAdjustmentLayerPhotoEffectSettings&) = delete;

    bool IsEqual(const CAdjustmentLayerSettings& other) const override;
    // One child "PhotoEffectName" with the name of the look at the index.
    ostra::CXMLNode* WriteXmlNode(ostra::CXMLNode* parent) const override;
    // "PhotoEffectName" is required; without text it reads as true with the index unchanged.
    bool ReadXmlNode(ostra::CXMLNode* node) override;
    // The "string" parameter "PhotoEffectName", when present with a text.
    void ReadLegacyXml(CEITCCXMLParser& parser) override;

    // The name of the look at the index.
    const wchar_t* GetLookName() const;
    // Sets the index from a look name: the first entry of that exact name, or 0.
    void SelectLook(const wchar_t* name);

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerPhotoEffectSettings>> Fields() { return {}; }

    int32_t m_nPhotoEffectIndex = 0;
    std::shared_ptr<CPhotoEffectResourceSource> m_pResourceSource;
};
