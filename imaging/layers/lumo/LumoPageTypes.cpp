#include "imaging/layers/lumo/LumoPageTypes.h"

#include <utility>

#include "imaging/layers/lumo/LumoImageRecords.h"
#include "imaging/layers/lumo/LumoLayerRecords.h"

namespace {

using namespace lumoname;

std::vector<const wchar_t*> RootOrder()
{
    return {kFlattenedRecord, kGuidelineRecord, kLayerTreeRecord};
}
std::vector<const wchar_t*> RGBImageOrder()
{
    return {kLayerPageRecord, kRGBImageRecord, kLayerStyleRecord};
}
std::vector<const wchar_t*> TextOrder()
{
    return {kLayerPageRecord, kTextRecord, kRGBImageRecord, kLayerStyleRecord};
}
std::vector<const wchar_t*> AdjustmentOrder()
{
    return {kAdjustmentRecord, kLayerPageRecord, kMaskRecord, kRGBImageRecord};
}
std::vector<const wchar_t*> MaskOrder()
{
    return {kLayerPageRecord, kMaskRecord};
}
std::vector<const wchar_t*> GroupOrder()
{
    return {kLayerPageRecord, kLayerGroupRecord};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Root page

CLumoFileRootPage::CLumoFileRootPage() : CLumoFilePage(kRootPage, 2, RootOrder())
{
    AddRecord(std::make_shared<CLumoFileFlattenedPageProps>());
    AddRecord(std::make_shared<CLumoGuidelinePageProperties>());
    AddRecord(std::make_shared<CLumoLayerTreePageProperties>());
}

CLumoFileRootPage::CLumoFileRootPage(std::wstring applicationName, std::wstring applicationVersion,
                                     std::vector<Guideline> guidelines)
    : CLumoFilePage(kRootPage, 2, RootOrder())
{
    AddRecord(std::make_shared<CLumoFileFlattenedPageProps>(std::move(applicationName), std::move(applicationVersion)));
    AddRecord(std::make_shared<CLumoGuidelinePageProperties>(std::move(guidelines)));
}

int32_t CLumoFileRootPage::CheckVersion(ostra::CXMLNode* pageElement)
{
    return CheckVersionAllowing(pageElement, kLayerTreeRecord, 3);
}

// ---------------------------------------------------------------------------------------------
// Layer pages

CLumoFileLayerPage::CLumoFileLayerPage(uint32_t layerIndex, uint32_t majorVersion, const wchar_t* typeName,
                                       std::vector<const wchar_t*> recordOrder)
    : CLumoFilePage(typeName, majorVersion, std::move(recordOrder))
{
    AddRecord(std::make_shared<CLumoFileLayerPageProps>(layerIndex));
}

CLumoFileRGBImagePage::CLumoFileRGBImagePage() : CLumoFileLayerPage(0, 2, kRGBImagePage, RGBImageOrder())
{
    AddRecord(std::make_shared<CLumoFileRGBImagePageProps>());
    AddRecord(std::make_shared<CLumoFileLayerStyleProperties>());
}

CLumoFileRGBImagePage::CLumoFileRGBImagePage(const CRefPtr<CEMLayer>& layer, uint32_t layerIndex)
    : CLumoFileLayerPage(layerIndex, 2, kRGBImagePage, RGBImageOrder())
{
    if (!layer)
        return;
    AddRecord(std::make_shared<CLumoFileRGBImagePageProps>(layer));
    AddRecord(std::make_shared<CLumoFileLayerStyleProperties>(layer));
}

int32_t CLumoFileRGBImagePage::CheckVersion(ostra::CXMLNode* pageElement)
{
    return CheckVersionAllowing(pageElement, kLayerStyleRecord, 2);
}

CLumoFileTextPage::CLumoFileTextPage() : CLumoFileLayerPage(0, 1, kTextPage, TextOrder())
{
    AddRecord(std::make_shared<CLumoFileTextPageProperties>());
    AddRecord(std::make_shared<CLumoFileRGBImagePageProps>());
    AddRecord(std::make_shared<CLumoFileLayerStyleProperties>());
}

CLumoFileTextPage::CLumoFileTextPage(const CRefPtr<CEMLayer>& layer, uint32_t layerIndex)
    : CLumoFileLayerPage(layerIndex, 1, kTextPage, TextOrder())
{
    if (!layer)
        return;
    AddRecord(std::make_shared<CLumoFileTextPageProperties>(layer));
    AddRecord(std::make_shared<CLumoFileRGBImagePageProps>(layer));
    AddRecord(std::make_shared<CLumoFileLayerStyleProperties>(layer));
}

CLumoFileAdjustmentLayerPage::CLumoFileAdjustmentLayerPage()
    : CLumoFileLayerPage(0, 1, kAdjustmentLayerPage, AdjustmentOrder())
{
    AddRecord(std::make_shared<CLumoFileAdjustmentPageProperties>());
    AddRecord(std::make_shared<CLumoFileMaskPageProps>());
    AddRecord(std::make_shared<CLumoFileRGBImagePageProps>());
}

CLumoFileAdjustmentLayerPage::CLumoFileAdjustmentLayerPage(const CRefPtr<CEMLayer>& layer, uint32_t layerIndex)
    : CLumoFileLayerPage(layerIndex, 1, kAdjustmentLayerPage, AdjustmentOrder())
{
    if (!layer)
        return;
    AddRecord(std::make_shared<CLumoFileMaskPageProps>(layer));
    AddRecord(std::make_shared<CLumoFileRGBImagePageProps>(layer));
    AddRecord(std::make_shared<CLumoFileAdjustmentPageProperties>(layer));
}

CLumoFileMaskPage::CLumoFileMaskPage() : CLumoFileLayerPage(0, 1, kMaskPage, MaskOrder())
{
    AddRecord(std::make_shared<CLumoFileMaskPageProps>());
}

CLumoFileMaskPage::CLumoFileMaskPage(const CRefPtr<CEMLayer>& layer, uint32_t layerIndex)
    : CLumoFileLayerPage(layerIndex, 1, kMaskPage, MaskOrder())
{
    if (layer)
        AddRecord(std::make_shared<CLumoFileMaskPageProps>(layer));
}

CLumoFileLayerGroupPage::CLumoFileLayerGroupPage() : CLumoFileLayerPage(0, 1, kLayerGroupPage, GroupOrder())
{
    AddRecord(std::make_shared<CLumoLayerGroupPageProperties>());
}

CLumoFileLayerGroupPage::CLumoFileLayerGroupPage(const LayerTreeNodeRecord& node, uint32_t nodeIndex)
    : CLumoFileLayerPage(nodeIndex, 1, kLayerGroupPage, GroupOrder())
{
    AddRecord(std::make_shared<CLumoLayerGroupPageProperties>(node));
}

std::unique_ptr<CLumoFileMaskPage> MakeMaskPage(const CRefPtr<CEMLayer>& layer, uint32_t layerIndex)
{
    return std::make_unique<CLumoFileMaskPage>(layer, layerIndex);
}

std::unique_ptr<CLumoFileLayerGroupPage> MakeLayerGroupPage(const LayerTreeNodeRecord& node, uint32_t nodeIndex)
{
    return std::make_unique<CLumoFileLayerGroupPage>(node, nodeIndex);
}

std::unique_ptr<CLumoFileRGBImagePage> MakeRGBImagePage()
{
    return std::make_unique<CLumoFileRGBImagePage>();
}

std::unique_ptr<CLumoFileMaskPage> MakeDefaultMaskPage()
{
    return std::make_unique<CLumoFileMaskPage>();
}
