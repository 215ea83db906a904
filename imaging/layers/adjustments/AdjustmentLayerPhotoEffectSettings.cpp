#include "imaging/layers/adjustments/AdjustmentLayerPhotoEffectSettings.h"

#include <cwchar>

#include "imaging/develop/xml/EITCCXMLParser.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

using ostra::CXMLNode;

CAdjustmentLayerPhotoEffectSettings::CAdjustmentLayerPhotoEffectSettings()
    : m_pResourceSource(std::make_shared<CPhotoEffectResourceSource>())
{
}

CAdjustmentLayerPhotoEffectSettings::CAdjustmentLayerPhotoEffectSettings(
    const CAdjustmentLayerPhotoEffectSettings& other)
    : CAdjustmentLayerSettingsOf(other),
      m_nPhotoEffectIndex(other.m_nPhotoEffectIndex),
      m_pResourceSource(other.m_pResourceSource != nullptr
                            ? std::make_shared<CPhotoEffectResourceSource>(*other.m_pResourceSource)
                            : std::make_shared<CPhotoEffectResourceSource>())
{
}

bool CAdjustmentLayerPhotoEffectSettings::IsEqual(const CAdjustmentLayerSettings& other) const
{
    const auto* that = dynamic_cast<const CAdjustmentLayerPhotoEffectSettings*>(&other);
    return that != nullptr && that->GetMajorVersion() == GetMajorVersion() &&
           that->m_nPhotoEffectIndex == m_nPhotoEffectIndex;
}

const wchar_t* CAdjustmentLayerPhotoEffectSettings::GetLookName() const
{
    if (m_pResourceSource == nullptr || m_nPhotoEffectIndex < 0)
        return L"";
    const auto& looks = m_pResourceSource->GetLooks();
    const size_t index = static_cast<size_t>(m_nPhotoEffectIndex);
    return index < looks.size() && looks[index].lookId != nullptr ? looks[index].lookId : L"";
}

void CAdjustmentLayerPhotoEffectSettings::SelectLook(const wchar_t* name)
{
    m_nPhotoEffectIndex = 0;
    if (m_pResourceSource == nullptr || name == nullptr)
        return;
    const auto& looks = m_pResourceSource->GetLooks();
    for (size_t i = 0; i < looks.size(); ++i) {
        if (looks[i].lookId != nullptr && std::wcscmp(looks[i].lookId, name) == 0) {
            m_nPhotoEffectIndex = static_cast<int32_t>(i);
            return;
        }
    }
}

CXMLNode* CAdjustmentLayerPhotoEffectSettings::WriteXmlNode(CXMLNode* parent) const
{
    CXMLNode* node = adjustmentfields::AppendElement(parent, kElementName, kMajorVersion);
    if (node != nullptr)
        adjustmentfields::WriteValue(node, L"PhotoEffectName", std::wstring(GetLookName()));
    return node;
}

bool CAdjustmentLayerPhotoEffectSettings::ReadXmlNode(CXMLNode* node)
{
    if (!ReadVersion(node))
        return false;
    CXMLNode* name = FindChild(node, L"PhotoEffectName");
    if (name == nullptr)
        return false;
    if (name->GetText() != nullptr)
        SelectLook(name->GetText());
    return true;
}

void CAdjustmentLayerPhotoEffectSettings::ReadLegacyXml(CEITCCXMLParser& parser)
{
    const std::unique_ptr<wchar_t[]> name = parser.GetString(L"PhotoEffectName");
    if (name != nullptr)
        SelectLook(name.get());
}

// CD2DEffectPhotoEffect (its registration reports its own failure) with "ColorLUTID" = the second
// resource id of the chosen look; the effect loads that look through a resource source of its
// own.
std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerPhotoEffectSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                         const AdjustmentRenderScale*) const
{
    if (m_pResourceSource == nullptr || m_nPhotoEffectIndex < 0)
        return nullptr;
    const auto& looks = m_pResourceSource->GetLooks();
    const size_t index = static_cast<size_t>(m_nPhotoEffectIndex);
    if (index >= looks.size() || looks[index].lookId == nullptr)
        return nullptr;
    Microsoft::WRL::ComPtr<ID2D1Effect> effect =
        adjustmenteffect::RegisterAndCreate(context, &CD2DEffectPhotoEffect::Register, CLSID_D2DEffectPhotoEffect);
    if (effect == nullptr)
        return nullptr;
    adjustmenteffect::SetRaw(effect.Get(), CD2DEffectPhotoEffect::kColorLUTID,
                             static_cast<UINT32>(looks[index].secondResourceId));
    return adjustmenteffect::ChainOf(std::move(effect));
}
