// CEMLayerManager: the layer stack of one layered document.
//
// It owns the tree of layers and groups (LayerTreeNode), the document's pixel format and size, its
// guidelines, the current layer and the edit target, the folder of the layers' swap archives, the
// compositor's two render caches and the weak link to a liquify renderer at work on one layer.
// Layers are addressed by flat index (0 at the bottom, a group right after its members); every
// indexed call flattens the tree anew.
//
// One re-entrant lock guards the tree and the fields; the manager's operations call each other
// while holding it. The operations documented as taking no lock (the pixel format, guidelines,
// layer count, tree records, document size, group members, first non-group index, mask toggle,
// deep-layer test, swap folder, partial cache and the liquify link) read without it: callers that
// share the manager between threads hold GetLock() around them. Lock order: the manager's lock,
// then one layer's lock, then that layer's archive mutex; a render cache's mutex is taken inside
// the manager's lock.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/DIBPtr.h"
#include "core/RefPtr.h"
#include "imaging/layers/stack/EMLayer.h"
#include "imaging/layers/stack/EMLayerRenderCache.h"
#include "imaging/layers/stack/LayerTreeNode.h"

class CDirect2DContextWrapper;
class CLiquifyRenderer;
class CLumoFilePage;
class CLayerEffectStack;
class CTextLayerSettings;
struct CameraSettings;

// One guide of the document (stored and copied whole).
struct Guideline {
    int32_t field0;
    int32_t h;
    int32_t p;
};
static_assert(sizeof(Guideline) == 12);

// One layer of the flattened layer tree, as the root page lists it.
struct LayerTreeNodeRecord {
    std::wstring name;
    std::wstring owner;
    std::wstring mode;
    uint32_t isGroup;
    uint32_t opacity;
};

class CEMLayerManager {
public:
    // swapRoot: the folder under which the document's archive folder is made (empty: archives get
    // no file). sizeMode 1: the document takes the first layer's size; otherwise the smallest width
    // and height of all layers. Both render caches are made here and live as long as the manager.
    CEMLayerManager(std::wstring swapRoot, int32_t pixelFormat, uint32_t sizeMode);
    // Releases the layers, then removes the document's archive folder when it is empty.
    ~CEMLayerManager();
    CEMLayerManager(const CEMLayerManager&) = delete;
    CEMLayerManager& operator=(const CEMLayerManager&) = delete;

    std::recursive_mutex& GetLock() { return m_lock; }

    // What the still-image export reads.
    int32_t GetPixelFormat() const { return m_pixelFormat; }
    std::vector<Guideline> GetGuidelines() const { return m_guidelines; }
    int32_t GetLayerCount() const;
    // Empty for index < 0 or index >= count.
    CRefPtr<CEMLayer> GetLayer(int32_t index);
    std::vector<LayerTreeNodeRecord> BuildLayerTreeNodes() const;

    // Stack and selection.
    bool IsValidIndex(int32_t index) const;
    // The position of the layer held by the same holder; -1 when absent.
    int32_t IndexOfLayer(const CRefPtr<CEMLayer>& layer);
    // The highest selected index; -1 when none is selected.
    int32_t GetCurrentLayerIndex();
    CRefPtr<CEMLayer> GetCurrentLayer();
    uint32_t GetEditTarget();
    void ClearSelection();
    // Makes the layer the only selected one with its mask as the edit target (of the layer and of
    // the manager).
    void SelectLayerMask(const CRefPtr<CEMLayer>& layer);
    CRefPtr<CEMLayer> FindGroupByName(const std::wstring& name);
    int32_t CountGroupMembers(int32_t index) const;
    int32_t GetFirstNonGroupIndex() const;
    // The lowest visible layer that is no adjustment layer and no empty group; with skipBase, index
    // 0 is passed over when it does not allow being the base. -1 when none.
    int32_t GetFirstVisibleLayerIndex(bool skipBase);

    // Adding and changing layers. AddLayer: index -1 is above the current layer; the bitmap is
    // conformed to the stack unless keepSize is set; returns the index, or -1 for an empty bitmap,
    // an index outside 0..count or a layer that could not be placed.
    int32_t AddLayer(CDIBPtr bitmap, int32_t index, uint32_t keepSize, float scaleX, float scaleY,
                     std::shared_ptr<CameraSettings> camera);
    // Returns the index, or -1 for an index outside 0..count.
    int32_t AddGroup(const std::wstring& name, int32_t index);
    void AddLayerMask(int32_t index, CDIBPtr mask);
    void RenameLayer(const std::wstring& newName, int32_t index);
    std::wstring MakeUniqueLayerName(const std::wstring& base);
    void ApplyLayerTransforms();
    // Fills the stack from the pages of a layered document (EMLayerManagerPages.cpp): the root
    // page's guides (none without a root page) and layer tree, and each layer page, in order, as
    // the manager calls its records stand for; then the layers' transforms. 1 when loaded; 0 at the
    // first page without a layer-page record or with a position outside 0..count, or whose canvas
    // cannot be made (the layers added before stay, no transforms are applied).
    uint32_t LoadFromPages(std::unique_ptr<CLumoFilePage> rootPage,
                           std::vector<std::pair<CDIBPtr, std::unique_ptr<CLumoFilePage>>> layerPages);

    // Layer properties; the getters answer the default for an invalid index, the setters change
    // nothing then.
    int32_t GetOpacity(int32_t index);
    void SetOpacity(int32_t index, int32_t opacity);
    int32_t GetBlendMode(int32_t index);
    void SetBlendMode(int32_t index, int32_t blendMode);
    uint32_t IsVisible(int32_t index);
    void SetVisible(int32_t index, uint32_t visible);
    uint32_t IsClipped(int32_t index);
    void SetClipped(int32_t index, uint32_t clipped);
    int32_t GetMaskFeathering(int32_t index);
    void SetMaskFeathering(int32_t index, int32_t feathering);
    uint32_t GetMaskToggle(int32_t index) const;
    void SetMaskToggle(int32_t index, uint32_t toggle);
    D2D1_MATRIX_3X2_F GetLayerMatrix(int32_t index);
    void SetLayerMatrix(int32_t index, const D2D1_MATRIX_3X2_F& matrix);
    D2D1_MATRIX_3X2_F GetLinkedLayerMatrix(int32_t index);
    uint32_t IsLayerOversize(int32_t index);
    bool HasLayerMask(int32_t index);
    bool HasLinkedLayer(int32_t index);
    bool IsAdjustmentLayer(int32_t index);
    bool IsTextLayer(int32_t index);
    std::shared_ptr<CTextLayerSettings> GetTextSettings(int32_t index);
    std::shared_ptr<CLayerEffectStack> GetEffectStack(int32_t index);
    void SetEffectStack(int32_t index, std::shared_ptr<CLayerEffectStack> stack);
    void SetCameraSettings(int32_t index, std::shared_ptr<CameraSettings> camera);

    // Layer images; which is 0 for the bitmap and 1 for the mask, anything else gives nothing.
    CDIBPtr GetLayerImage(int32_t index, int32_t which, const RECT* rect = nullptr);
    CDIBPtr GetLayerBitmapOrMask(int32_t index, int32_t which, bool forDisplay);
    CDIBPtr GetLayerBitmapScaled(int32_t index, SIZE size, bool forDisplay);
    CDIBPtr GetLayerImageScaledRect(int32_t index, int32_t which, SIZE size, RECT rect, bool forDisplay);
    CDIBPtr GetLinkedLayerImageScaledRect(int32_t index, int32_t which, SIZE size, RECT rect, bool forDisplay);
    CDIBPtr GetCurrentImage();
    CDIBPtr GetCurrentImageScaledRect(SIZE size, RECT rect);
    SIZE GetLayerSize(int32_t index);
    SIZE GetCurrentLayerSize();

    // Document-wide questions.
    SIZE GetDocumentSize();
    SIZE ComputeDocumentSize() const;
    bool HasDeepLayer() const;
    bool IsLayerTransformed(int32_t index);
    bool IsSimpleDocument();
    bool IsClippingBase(int32_t index);
    bool IsClippingBaseOfAllAbove(int32_t index);
    int32_t CountClippedAbove(int32_t index);
    // Walking up from index + 1: true at the first adjustment layer of a kind that needs the full
    // image beneath (Curves, Invert, LowLight), false at a plain layer or a kind that does not.
    bool IsFlaggedAdjustmentAbove(int32_t index);
    std::shared_ptr<CEMLayerRenderCache> GetPartialRenderCache() const { return m_partialCache; }
    std::shared_ptr<CEMLayerRenderCache> GetFullRenderCache() const { return m_fullCache; }
    // "<swap root>\LayerArchive\<unique>\", made on the first call; empty without a swap root or
    // when no folder could be made.
    std::wstring GetSwapFolder();

    // The liquify renderer at work on the layer at index (held weakly).
    void SetLiquifyRenderer(std::weak_ptr<CLiquifyRenderer> renderer, int32_t layerIndex);
    bool IsLiquifyActive(int32_t index, uint32_t flag) const;
    void RenderLiquifyPreview(Microsoft::WRL::ComPtr<ID2D1Bitmap1>& output,
                              const std::shared_ptr<CDirect2DContextWrapper>& wrapper, int32_t index, const RECT& rect);
    SIZE GetLiquifySize(int32_t index) const;

private:
    std::vector<CRefPtr<CEMLayer>> Layers() const;
    // The cache rule of the setters: the partial cache goes when index is at most its layer index
    // (with groupRule, whenever it holds a rendering); the full cache always.
    void InvalidateCaches(int32_t index, bool groupRule);
    // change(layer) under the lock for a valid index, then the cache rule.
    template <class Change>
    void ChangeLayer(int32_t index, bool invalidate, Change change);
    template <class Read, class Value>
    Value ReadLayer(int32_t index, Value fallback, Read read);
    CDIBPtr ConformToStack(const CDIBPtr& bitmap);
    std::shared_ptr<CLiquifyRenderer> LiquifyRendererFor(int32_t index) const;

    LayerTreeNode m_root;
    uint32_t m_editTarget = 0;
    mutable std::recursive_mutex m_lock;
    const int32_t m_pixelFormat;
    int32_t m_documentWidth = 0;
    int32_t m_documentHeight = 0;
    const std::wstring m_swapRoot;
    std::wstring m_swapFolder;
    std::mutex m_swapFolderLock;
    std::shared_ptr<CEMLayerRenderCache> m_partialCache;
    std::shared_ptr<CEMLayerRenderCache> m_fullCache;
    const uint32_t m_sizeMode;
    std::weak_ptr<CLiquifyRenderer> m_liquifyRenderer;
    int32_t m_liquifyLayer = -1;
    mutable std::mutex m_liquifyLock;
    std::vector<Guideline> m_guidelines;
};
