// The six page types of a layered document, with their records in page order:
//
//   "RootPage"            major 2  Flattened, Guideline (and LayerTree when read)
//   "RGBImagePage"        major 2  LayerPage, RGBImage, LayerStyle
//   "TextPage"            major 1  LayerPage, Text, RGBImage, LayerStyle
//   "AdjustmentLayerPage" major 1  Adjustment, LayerPage, Mask, RGBImage
//   "MaskPage"            major 1  LayerPage, Mask
//   "FileLayerGroupPage"  major 1  LayerPage, LayerGroup
//
// Each page is made empty for reading (every record at its defaults; the records get their values
// when CheckVersion runs on a page element) or from a layer for writing (a page made from an absent
// layer holds only its layer-page record). The root page accepts pages older than version 3
// without a layer tree, the bitmap page pages older than version 2 without layer styles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/RefPtr.h"
#include "imaging/layers/lumo/LumoFilePage.h"
#include "imaging/layers/stack/EMLayerManager.h"

class CEMLayer;

class CLumoFileRootPage final : public CLumoFilePage {
public:
    // For reading.
    CLumoFileRootPage();
    // For writing: the application's name and version and the guides; no layer tree (readers
    // accept a root page without one).
    CLumoFileRootPage(std::wstring applicationName, std::wstring applicationVersion, std::vector<Guideline> guidelines);

    int32_t CheckVersion(ostra::CXMLNode* pageElement) override;
};

// The base of the pages that stand for one layer: always a "LayerPageProperties" record holding the
// layer's index.
class CLumoFileLayerPage : public CLumoFilePage {
public:
    CLumoFileLayerPage(uint32_t layerIndex, uint32_t majorVersion, const wchar_t* typeName,
                       std::vector<const wchar_t*> recordOrder);
};

class CLumoFileRGBImagePage final : public CLumoFileLayerPage {
public:
    CLumoFileRGBImagePage();
    CLumoFileRGBImagePage(const CRefPtr<CEMLayer>& layer, uint32_t layerIndex);

    int32_t CheckVersion(ostra::CXMLNode* pageElement) override;
};

class CLumoFileTextPage final : public CLumoFileLayerPage {
public:
    CLumoFileTextPage();
    CLumoFileTextPage(const CRefPtr<CEMLayer>& layer, uint32_t layerIndex);
};

class CLumoFileAdjustmentLayerPage final : public CLumoFileLayerPage {
public:
    CLumoFileAdjustmentLayerPage();
    CLumoFileAdjustmentLayerPage(const CRefPtr<CEMLayer>& layer, uint32_t layerIndex);
};

class CLumoFileMaskPage final : public CLumoFileLayerPage {
public:
    // Empty for reading, or with the layer's mask settings when a layer is given.
    CLumoFileMaskPage();
    CLumoFileMaskPage(const CRefPtr<CEMLayer>& layer, uint32_t layerIndex);
};

class CLumoFileLayerGroupPage final : public CLumoFileLayerPage {
public:
    CLumoFileLayerGroupPage();
    // The node index as its position and the node's values.
    CLumoFileLayerGroupPage(const LayerTreeNodeRecord& node, uint32_t nodeIndex);
};

std::unique_ptr<CLumoFileMaskPage> MakeMaskPage(const CRefPtr<CEMLayer>& layer, uint32_t layerIndex);
std::unique_ptr<CLumoFileLayerGroupPage> MakeLayerGroupPage(const LayerTreeNodeRecord& node, uint32_t nodeIndex);
// The reading forms.
std::unique_ptr<CLumoFileRGBImagePage> MakeRGBImagePage();
std::unique_ptr<CLumoFileMaskPage> MakeDefaultMaskPage();
