// CLumoFileFactory: the entry of the Lumo page model. Its users make one on the stack, call one
// operation and drop it.
//
// Write side (the still-image export): CreateRootPage, then for each layer CreateLayerPage, each
// page then appended to the root page's document and serialised (CLumoFilePage). It throws the
// integer -1 for an empty layer or a bitmap, mask, conversion or copy that cannot be had.
//
// Read side: QuickVersionCheckFile, ReadPageProperties and LoadDocument over an Image whose pages
// the caller has decoded (their bitmaps and page-property texts are read, nothing is decoded
// here). It answers the LumoResult codes and never throws. Page 0's text holds the whole document
// (its records and a copy of every layer page's element); each further page holds one layer's
// bitmap or mask with its own page element. A document without page elements is of the older
// per-layer form (LumoLegacyDocument.h).
//
// The registry maps the five page types a file may name ("RootPage", "RGBImagePage", "MaskPage",
// "AdjustmentLayerPage", "TextPage"; exact names) to a maker of the page for reading. Group pages
// are never named by a file: they are made from the root page's layer tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DIBPtr.h"
#include "core/RefPtr.h"
#include "imaging/layers/lumo/LumoFilePage.h"
#include "imaging/layers/lumo/LumoPageTypes.h"
#include "imaging/layers/stack/EMLayerManager.h"

class CEMLayer;
class Image;

// Makes one page type for reading.
class ILumoPageTypeFactory {
public:
    virtual ~ILumoPageTypeFactory() = default;
    virtual std::unique_ptr<CLumoFilePage> CreatePage() const = 0;
};

template <class Page>
class CLumoFileClassFactory final : public ILumoPageTypeFactory {
public:
    std::unique_ptr<CLumoFilePage> CreatePage() const override { return std::make_unique<Page>(); }
};

// The layer kinds ReadPageProperties reports: 0 a bitmap layer, 1 to 30 an adjustment layer of
// that kind, 31 a text layer.
constexpr int32_t kLumoBitmapLayerKind = 0;
constexpr int32_t kLumoTextLayerKind = 31;

class CLumoFileFactory {
public:
    // Registers the five page types.
    CLumoFileFactory();
    virtual ~CLumoFileFactory();
    CLumoFileFactory(const CLumoFileFactory&) = delete;
    CLumoFileFactory& operator=(const CLumoFileFactory&) = delete;

    // The virtual operations keep this order (after the destructor).
    //
    // 1 when the document can be read (also a plain image, or one of the older form), 0 when page
    // 0's text does not parse or names an unregistered type or a version too new.
    virtual int32_t QuickVersionCheckFile(std::shared_ptr<Image> image);
    // The layer kinds in page order into kinds: a result code (kinds empty after a failure).
    virtual int32_t ReadPageProperties(std::shared_ptr<Image> image, std::shared_ptr<std::vector<int32_t>> kinds);
    // Fills the manager's stack from the document and hands out the flattened image: a result code.
    virtual int32_t LoadDocument(std::shared_ptr<Image> image, std::shared_ptr<CEMLayerManager> manager,
                                 CDIBPtr& flattened);
    // A new root page with the application's name and version and the guides (the node list is not
    // stored: the root page as written holds no layer tree).
    virtual std::unique_ptr<CLumoFilePage> CreateRootPage(std::wstring applicationName, std::wstring applicationVersion,
                                                          const std::vector<LayerTreeNodeRecord>& nodes,
                                                          std::vector<Guideline> guidelines);
    // The pages of one layer with their bitmaps: none for a group; an adjustment page with the
    // mask; a text or bitmap page with the layer's bitmap, followed by a mask page with the mask
    // when the layer has one. A swapped-out layer is loaded from its archive for the call and the
    // archive's copies are dropped afterwards.
    virtual std::vector<LumoPagePair> CreateLayerPage(CRefPtr<CEMLayer> layer, uint32_t layerIndex,
                                                      uint32_t keepDeepBitmaps);

    // The page for reading of a registered type name, or empty.
    std::unique_ptr<CLumoFilePage> CreatePage(const std::wstring& typeName) const;

    // The bitmap stored for a layer page (mask false) or a mask page (mask true): the full-size
    // bitmap or mask; without keepDeepBitmaps a 64-bit bitmap becomes 32-bit, a mask becomes 8-bit
    // grey; contiguous; premultiplied when its alpha is neither all opaque nor all empty. Throws the
    // integer -1 when there is none or a step fails.
    static CDIBPtr GetLayerPageBitmap(CEMLayer& layer, bool mask, uint32_t keepDeepBitmaps);

private:
    std::unordered_map<std::wstring, std::unique_ptr<ILumoPageTypeFactory>> m_registry;
};
