#include "imaging/layers/lumo/LumoLayerRecords.h"

#include <algorithm>
#include <cwctype>
#include <unordered_map>
#include <utility>

#include "core/NumberText.h"
#include "imaging/layers/adjustments/AdjustmentLayerFactory.h"
#include "imaging/layers/adjustments/AdjustmentLayerSettings.h"
#include "imaging/layers/stack/EMLayer.h"
#include "imaging/layers/text/TextLayerSettings.h"

using namespace lumovalue;

namespace {

// The first child element of a record element, or null.
ostra::CXMLNode* FirstChild(ostra::CXMLNode* element)
{
    return element != nullptr && element->GetChildCount() > 0 ? element->GetChild(0) : nullptr;
}

// The page element's "MajorVersion" as signed decimal (0 when it has none: the page check has
// already refused such pages).
int32_t PageMajorVersion(ostra::CXMLNode* pageElement)
{
    int32_t major = 0;
    lumovalue::ReadMajorVersion(pageElement, major);
    return major;
}

std::wstring AttributeOrEmpty(ostra::CXMLNode* node, const wchar_t* name)
{
    const wchar_t* value = AttributeValue(node, name);
    return value != nullptr ? value : L"";
}

bool EqualsNoCase(const wchar_t* a, const wchar_t* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (std::towlower(*a) != std::towlower(*b))
            return false;
    }
    return *a == *b;
}

// The decoded Base64 text of a value element.
std::wstring DecodedText(ostra::CXMLNode* node)
{
    return ReadBase64Text(node);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// "LayerPageProperties"

CLumoFileLayerPageProps::CLumoFileLayerPageProps(uint32_t layerIndex)
    : CLumoFilePageProperties(lumoname::kLayerPageRecord, 1, 0), position(static_cast<int32_t>(layerIndex))
{
}

std::unique_ptr<ostra::CXMLNode> CLumoFileLayerPageProps::ToXml() const
{
    std::unique_ptr<ostra::CXMLNode> element = MakeRecordElement();
    AddInt(element.get(), L"Position", position);
    return element;
}

int32_t CLumoFileLayerPageProps::ReadXml(ostra::CXMLNode* pageElement)
{
    ostra::CXMLNode* e = nullptr;
    if (const int32_t result = FindRecordElement(pageElement, &e))
        return result;
    const wchar_t* text = ValueText(e, L"Position");
    if (text == nullptr)
        return kLumoFailed;
    position = ReadInt(text);
    return kLumoOk;
}

// ---------------------------------------------------------------------------------------------
// "LayerMaskProperties"

CLumoFileMaskPageProps::CLumoFileMaskPageProps() : CLumoFilePageProperties(lumoname::kMaskRecord, 1, 1) {}

CLumoFileMaskPageProps::CLumoFileMaskPageProps(const CRefPtr<CEMLayer>& layer) : CLumoFileMaskPageProps()
{
    if (CEMLayer* source = layer.Get()) {
        maskFeathering = source->m_maskFeathering;
        maskToggle = static_cast<int32_t>(source->m_maskToggle);
    }
}

std::unique_ptr<ostra::CXMLNode> CLumoFileMaskPageProps::ToXml() const
{
    std::unique_ptr<ostra::CXMLNode> element = MakeRecordElement();
    AddInt(element.get(), L"MaskFeathering", maskFeathering);
    AddInt(element.get(), L"MaskToggle", maskToggle);
    return element;
}

int32_t CLumoFileMaskPageProps::ReadXml(ostra::CXMLNode* pageElement)
{
    ostra::CXMLNode* e = nullptr;
    if (const int32_t result = FindRecordElement(pageElement, &e))
        return result;
    const wchar_t* feathering = ValueText(e, L"MaskFeathering");
    if (feathering == nullptr)
        return kLumoFailed;
    maskFeathering = ReadInt(feathering);
    const wchar_t* toggle = ValueText(e, L"MaskToggle");
    maskToggle = toggle != nullptr ? ReadInt(toggle) : 1;
    return kLumoOk;
}

// ---------------------------------------------------------------------------------------------
// "TextLayerSetting"

CLumoFileTextPageProperties::CLumoFileTextPageProperties() : CLumoFilePageProperties(lumoname::kTextRecord, 2, 0) {}

CLumoFileTextPageProperties::CLumoFileTextPageProperties(const CRefPtr<CEMLayer>& layer)
    : CLumoFileTextPageProperties()
{
    if (CEMLayer* source = layer.Get())
        settings = source->GetTextSettings();
}

std::unique_ptr<ostra::CXMLNode> CLumoFileTextPageProperties::ToXml() const
{
    std::unique_ptr<ostra::CXMLNode> element = MakeRecordElement();
    if (settings)
        settings->WriteXmlNode(element.get());
    return element;
}

int32_t CLumoFileTextPageProperties::ReadXml(ostra::CXMLNode* pageElement)
{
    ostra::CXMLNode* e = nullptr;
    if (const int32_t result = FindRecordElement(pageElement, &e))
        return result;
    ostra::CXMLNode* child = FirstChild(e);
    if (child == nullptr)
        return kLumoFailed;
    settings = std::make_shared<CTextLayerSettings>();
    return settings->ReadXmlNode(child) ? kLumoOk : kLumoFailed;
}

// ---------------------------------------------------------------------------------------------
// "AdjustmentLayerSetting"

CLumoFileAdjustmentPageProperties::CLumoFileAdjustmentPageProperties()
    : CLumoFilePageProperties(lumoname::kAdjustmentRecord, 1, 0)
{
}

CLumoFileAdjustmentPageProperties::CLumoFileAdjustmentPageProperties(const CRefPtr<CEMLayer>& layer)
    : CLumoFileAdjustmentPageProperties()
{
    if (CEMLayer* source = layer.Get())
        settings = source->GetAdjustmentSettings();
}

std::unique_ptr<ostra::CXMLNode> CLumoFileAdjustmentPageProperties::ToXml() const
{
    std::unique_ptr<ostra::CXMLNode> element = MakeRecordElement();
    if (settings)
        settings->WriteXmlNode(element.get());
    return element;
}

int32_t CLumoFileAdjustmentPageProperties::ReadXml(ostra::CXMLNode* pageElement)
{
    ostra::CXMLNode* e = nullptr;
    if (const int32_t result = FindRecordElement(pageElement, &e))
        return result;
    ostra::CXMLNode* child = FirstChild(e);
    if (child == nullptr || child->GetName() == nullptr)
        return kLumoFailed;
    CAdjustmentLayerFactory factory;
    settings = factory.CreateByName(child->GetName());
    if (!settings)
        return kLumoFailed;
    return settings->ReadXmlNode(child) ? kLumoOk : kLumoFailed;
}

// ---------------------------------------------------------------------------------------------
// "FlattenedPageProperties"

CLumoFileFlattenedPageProps::CLumoFileFlattenedPageProps(std::wstring name, std::wstring version)
    : CLumoFilePageProperties(lumoname::kFlattenedRecord, 1, 0), applicationName(std::move(name)),
      applicationVersion(std::move(version))
{
}

std::unique_ptr<ostra::CXMLNode> CLumoFileFlattenedPageProps::ToXml() const
{
    std::unique_ptr<ostra::CXMLNode> element = MakeRecordElement();
    AddBase64Text(element.get(), L"ApplicationName", applicationName);
    AddBase64Text(element.get(), L"ApplicationVersion", applicationVersion);
    return element;
}

int32_t CLumoFileFlattenedPageProps::ReadXml(ostra::CXMLNode* pageElement)
{
    ostra::CXMLNode* e = nullptr;
    if (const int32_t result = FindRecordElement(pageElement, &e))
        return result;
    ostra::CXMLNode* name = Find(e, L"ApplicationName");
    ostra::CXMLNode* version = Find(e, L"ApplicationVersion");
    if (name == nullptr || version == nullptr)
        return kLumoFailed;
    applicationName = ReadBase64Text(name);
    applicationVersion = ReadBase64Text(version);
    return kLumoOk;
}

// ---------------------------------------------------------------------------------------------
// "GuidelinePageProperties"

CLumoGuidelinePageProperties::CLumoGuidelinePageProperties(std::vector<Guideline> list)
    : CLumoFilePageProperties(lumoname::kGuidelineRecord, 2, 0), guidelines(std::move(list))
{
}

std::unique_ptr<ostra::CXMLNode> CLumoGuidelinePageProperties::ToXml() const
{
    std::unique_ptr<ostra::CXMLNode> element = MakeRecordElement();
    const size_t n = guidelines.size();
    AddBase64Text(element.get(), L"NumberOfGuidelines", FormatIntC(static_cast<int32_t>(n)));
    for (size_t i = 0; i < n; ++i) {
        const Guideline& entry = guidelines[n - 1 - i];
        const std::wstring number = FormatUIntC(static_cast<uint32_t>(i));
        AddBase64Text(element.get(), (L"GuidelineNumber_P" + number).c_str(), FormatIntC(entry.p));
        AddBase64Text(element.get(), (L"GuidelineNumber_H" + number).c_str(), FormatIntC(entry.h));
    }
    return element;
}

int32_t CLumoGuidelinePageProperties::ReadXml(ostra::CXMLNode* pageElement)
{
    if (PageMajorVersion(pageElement) < 2)
        return kLumoOk;
    ostra::CXMLNode* e = nullptr;
    if (const int32_t result = FindRecordElement(pageElement, &e))
        return result;
    ostra::CXMLNode* count = Find(e, L"NumberOfGuidelines");
    if (count == nullptr) {
        guidelines.clear();
        return kLumoOk;
    }
    int64_t n = ReadInt(DecodedText(count).c_str());
    // Every entry stands for two elements besides the count; a claim beyond the children the
    // record holds would only repeat the last entry read, so it is cut to them.
    n = std::min<int64_t>(n, static_cast<int64_t>(e->GetChildCount()));
    guidelines.clear();
    if (n < 1)
        return kLumoOk;
    // The first child of each name, found once: a lookup per entry would make a long list cost the
    // square of its length.
    std::unordered_map<std::wstring, ostra::CXMLNode*> children;
    children.reserve(e->GetChildCount());
    for (size_t i = 0; i < e->GetChildCount(); ++i) {
        ostra::CXMLNode* child = e->GetChild(i);
        if (child->GetName() != nullptr)
            children.emplace(child->GetName(), child);
    }
    const auto child = [&children](const std::wstring& name) {
        const auto found = children.find(name);
        return found != children.end() ? found->second : nullptr;
    };
    guidelines.reserve(static_cast<size_t>(n));
    std::wstring p;
    std::wstring h;
    for (int64_t i = 0; i < n; ++i) {
        const std::wstring number = FormatIntC(static_cast<int32_t>(i));
        if (ostra::CXMLNode* pNode = child(L"GuidelineNumber_P" + number))
            p = DecodedText(pNode);
        if (ostra::CXMLNode* hNode = child(L"GuidelineNumber_H" + number))
            h = DecodedText(hNode);
        guidelines.push_back(Guideline{0, ReadInt(h.c_str()), ReadInt(p.c_str())});
    }
    return kLumoOk;
}

// ---------------------------------------------------------------------------------------------
// "LayerTreePageProperties"

CLumoLayerTreePageProperties::CLumoLayerTreePageProperties()
    : CLumoFilePageProperties(lumoname::kLayerTreeRecord, 1, 0)
{
}

std::unique_ptr<ostra::CXMLNode> CLumoLayerTreePageProperties::ToXml() const
{
    std::unique_ptr<ostra::CXMLNode> element = MakeRecordElement();
    for (const LayerTreeNodeRecord& node : nodes) {
        auto child = std::make_unique<ostra::CXMLNode>(node.isGroup != 0 ? L"Group" : L"Layer");
        child->AddAttribute(L"Name", node.name.c_str());
        child->AddAttribute(L"Owner", node.owner.c_str());
        child->AddAttribute(L"Mode", node.mode.c_str());
        child->AddAttribute(L"Opacity", FormatIntC(static_cast<int32_t>(node.opacity)).c_str());
        element->AddChild(std::move(child));
    }
    return element;
}

int32_t CLumoLayerTreePageProperties::ReadXml(ostra::CXMLNode* pageElement)
{
    nodes.clear();
    if (PageMajorVersion(pageElement) < 1)
        return kLumoOk;
    ostra::CXMLNode* e = nullptr;
    if (const int32_t result = FindRecordElement(pageElement, &e))
        return result;
    nodes.reserve(e->GetChildCount());
    for (size_t i = 0; i < e->GetChildCount(); ++i) {
        ostra::CXMLNode* child = e->GetChild(i);
        LayerTreeNodeRecord node;
        node.isGroup = EqualsNoCase(child->GetName(), L"Group") ? 1 : 0;
        node.name = AttributeOrEmpty(child, L"Name");
        node.owner = AttributeOrEmpty(child, L"Owner");
        node.mode = AttributeOrEmpty(child, L"Mode");
        node.opacity = static_cast<uint32_t>(ReadInt(AttributeValue(child, L"Opacity")));
        nodes.push_back(std::move(node));
    }
    return kLumoOk;
}

// ---------------------------------------------------------------------------------------------
// "LayerGroupPageProperties"

CLumoLayerGroupPageProperties::CLumoLayerGroupPageProperties()
    : CLumoFilePageProperties(lumoname::kLayerGroupRecord, 1, 0)
{
}

CLumoLayerGroupPageProperties::CLumoLayerGroupPageProperties(const LayerTreeNodeRecord& node)
    : CLumoLayerGroupPageProperties()
{
    name = node.name;
    owner = node.owner;
    mode = node.mode;
    isGroup = node.isGroup != 0;
    opacity = static_cast<int32_t>(node.opacity);
}

std::unique_ptr<ostra::CXMLNode> CLumoLayerGroupPageProperties::ToXml() const
{
    std::unique_ptr<ostra::CXMLNode> element = MakeRecordElement();
    auto node = std::make_unique<ostra::CXMLNode>(L"Node");
    node->AddAttribute(L"Name", name.c_str());
    node->AddAttribute(L"Owner", owner.c_str());
    node->AddAttribute(L"Mode", mode.c_str());
    node->AddAttribute(L"IsGroup", FormatIntC(isGroup ? 1 : 0).c_str());
    node->AddAttribute(L"Opacity", FormatIntC(opacity).c_str());
    element->AddChild(std::move(node));
    return element;
}

int32_t CLumoLayerGroupPageProperties::ReadXml(ostra::CXMLNode* pageElement)
{
    if (PageMajorVersion(pageElement) < 1)
        return kLumoOk;
    ostra::CXMLNode* e = nullptr;
    if (const int32_t result = FindRecordElement(pageElement, &e))
        return result;
    ostra::CXMLNode* node = Find(e, L"Node");
    if (node == nullptr)
        return kLumoFailed;
    isGroup = ReadInt(AttributeValue(node, L"IsGroup")) != 0;
    name = AttributeOrEmpty(node, L"Name");
    owner = AttributeOrEmpty(node, L"Owner");
    mode = AttributeOrEmpty(node, L"Mode");
    opacity = ReadInt(AttributeValue(node, L"Opacity"));
    return kLumoOk;
}
