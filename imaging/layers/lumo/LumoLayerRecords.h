// The layer, mask, settings, tree and document records of the Lumo pages:
//
//   "LayerPageProperties"       the layer's position in the stack (every layer page)
//   "LayerMaskProperties"       the mask's feathering and switch
//   "TextLayerSetting"          the text layer's settings, as their own element
//   "AdjustmentLayerSetting"    the adjustment layer's settings, as their own element
//   "FlattenedPageProperties"   the application's name and version (root page)
//   "GuidelinePageProperties"   the document's guides (root page)
//   "LayerTreePageProperties"   one node per layer in flat order (root page, when read)
//   "LayerGroupPageProperties"  the node of a group page (made only when a document is read)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/RefPtr.h"
#include "imaging/layers/lumo/LumoFilePage.h"
#include "imaging/layers/stack/EMLayerManager.h"

class CAdjustmentLayerSettings;
class CEMLayer;
class CTextLayerSettings;

class CLumoFileLayerPageProps final : public CLumoFilePageProperties {
public:
    explicit CLumoFileLayerPageProps(uint32_t layerIndex = 0);
    virtual ~CLumoFileLayerPageProps() = default;

    std::unique_ptr<ostra::CXMLNode> ToXml() const override;
    // "Position" is required.
    int32_t ReadXml(ostra::CXMLNode* pageElement) override;

    // The layer's index in the stack (a file may hold a negative one).
    int32_t position = 0;
};

class CLumoFileMaskPageProps final : public CLumoFilePageProperties {
public:
    CLumoFileMaskPageProps();
    // The layer's mask feathering and mask switch (the defaults without a layer).
    explicit CLumoFileMaskPageProps(const CRefPtr<CEMLayer>& layer);
    virtual ~CLumoFileMaskPageProps() = default;

    std::unique_ptr<ostra::CXMLNode> ToXml() const override;
    // "MaskFeathering" is required; a missing "MaskToggle" reads as switched on.
    int32_t ReadXml(ostra::CXMLNode* pageElement) override;

    int32_t maskFeathering = 0;
    int32_t maskToggle = 1;
};

class CLumoFileTextPageProperties final : public CLumoFilePageProperties {
public:
    CLumoFileTextPageProperties();
    // Shares the layer's text settings when it holds some.
    explicit CLumoFileTextPageProperties(const CRefPtr<CEMLayer>& layer);
    virtual ~CLumoFileTextPageProperties() = default;

    // The record element holding the settings' own element (alone without settings).
    std::unique_ptr<ostra::CXMLNode> ToXml() const override;
    // New settings read from the record element's first child (6 without one or when the read
    // fails).
    int32_t ReadXml(ostra::CXMLNode* pageElement) override;

    std::shared_ptr<CTextLayerSettings> settings;
};

class CLumoFileAdjustmentPageProperties final : public CLumoFilePageProperties {
public:
    CLumoFileAdjustmentPageProperties();
    // Shares the layer's adjustment settings when it holds some.
    explicit CLumoFileAdjustmentPageProperties(const CRefPtr<CEMLayer>& layer);

    std::unique_ptr<ostra::CXMLNode> ToXml() const override;
    // The settings of the kind named by the record element's first child, read from it (6 without
    // a child, for a name no kind has, or when the read fails).
    int32_t ReadXml(ostra::CXMLNode* pageElement) override;

    std::shared_ptr<CAdjustmentLayerSettings> settings;
};

class CLumoFileFlattenedPageProps final : public CLumoFilePageProperties {
public:
    CLumoFileFlattenedPageProps(std::wstring applicationName = std::wstring(),
                                std::wstring applicationVersion = std::wstring());

    std::unique_ptr<ostra::CXMLNode> ToXml() const override;
    // Both values are required.
    int32_t ReadXml(ostra::CXMLNode* pageElement) override;

    std::wstring applicationName;
    std::wstring applicationVersion;
};

class CLumoGuidelinePageProperties final : public CLumoFilePageProperties {
public:
    explicit CLumoGuidelinePageProperties(std::vector<Guideline> guidelines = {});

    // The count, then the entries from the last to the first, each as its P and its H value.
    std::unique_ptr<ostra::CXMLNode> ToXml() const override;
    // Nothing is read from pages before version 2. A document claims a count; at most as many
    // entries are read as the record element has children. An entry whose P or H element is
    // missing takes the text of the entry before it again.
    int32_t ReadXml(ostra::CXMLNode* pageElement) override;

    std::vector<Guideline> guidelines;
};

class CLumoLayerTreePageProperties final : public CLumoFilePageProperties {
public:
    CLumoLayerTreePageProperties();

    // One self-closing child per node: "Group" or "Layer" with Name, Owner, Mode and Opacity.
    std::unique_ptr<ostra::CXMLNode> ToXml() const override;
    // Every child element becomes a node, whatever its name ("Group" in any case is a group).
    int32_t ReadXml(ostra::CXMLNode* pageElement) override;

    std::vector<LayerTreeNodeRecord> nodes;
};

class CLumoLayerGroupPageProperties final : public CLumoFilePageProperties {
public:
    CLumoLayerGroupPageProperties();
    // The node's name, owner, mode, group flag and opacity.
    explicit CLumoLayerGroupPageProperties(const LayerTreeNodeRecord& node);

    // One child "Node" with Name, Owner, Mode, IsGroup and Opacity.
    std::unique_ptr<ostra::CXMLNode> ToXml() const override;
    // The "Node" child is required.
    int32_t ReadXml(ostra::CXMLNode* pageElement) override;

    std::wstring name;
    std::wstring owner;
    std::wstring mode;
    bool isGroup = false;
    int32_t opacity = 0;
};
