// CEMLayerManager::LoadFromPages: the stack of a layered document made from its pages, through the
// manager's own operations, so that a loaded stack obeys the rules of one built by hand
// (conforming, owners, caches, transforms).
#include <algorithm>
#include <mutex>
#include <utility>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/DIBUtils.h"
#include "imaging/filters/composite/BlendModes.h"
#include "imaging/layers/lumo/LumoImageRecords.h"
#include "imaging/layers/lumo/LumoLayerRecords.h"
#include "imaging/layers/stack/EMLayerManager.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A cleared 32-bit canvas of the page image's size for an adjustment or text layer, or empty.
CDIBPtr MakeSettingsCanvas(const CDIBPtr& pageImage)
{
    const std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory || pageImage.IsNull())
        return CDIBPtr();
    CDIBPtr canvas;
    factory->GetDIB(canvas, static_cast<uint32_t>(pageImage->GetWidth()), static_cast<uint32_t>(pageImage->GetHeight()),
                    32);
    if (canvas.IsNull() || !FillDIB(canvas, 0, 0))
        return CDIBPtr();
    return canvas;
}

}  // namespace

uint32_t CEMLayerManager::LoadFromPages(std::unique_ptr<CLumoFilePage> rootPage,
                                        std::vector<std::pair<CDIBPtr, std::unique_ptr<CLumoFilePage>>> layerPages)
{
    Lock guard(m_lock);

    // 1. The guides, and the layer tree of the root page.
    std::shared_ptr<CLumoLayerTreePageProperties> tree;
    if (rootPage) {
        if (const auto guides = rootPage->FindRecord<CLumoGuidelinePageProperties>())
            m_guidelines = guides->guidelines;
        tree = rootPage->FindRecord<CLumoLayerTreePageProperties>();
    } else {
        m_guidelines.clear();
    }

    // 2. The layer pages in order.
    for (auto& [image, page] : layerPages) {
        const auto layerRecord = page ? page->FindRecord<CLumoFileLayerPageProps>() : nullptr;
        if (!layerRecord)
            return 0;
        const int32_t position = layerRecord->position;
        // A page can only go where the stack already reaches; a file whose pages name other places
        // is refused rather than loaded with layers in the wrong places.
        if (position < 0 || position > GetLayerCount())
            return 0;

        if (const auto group = page->FindRecord<CLumoLayerGroupPageProperties>()) {
            AddGroup(group->name, position);
            SetBlendMode(position, GetBlendModeFromName(group->mode));
            SetOpacity(position, group->opacity);
            continue;
        }

        bool settingsLayerAdded = false;
        if (const auto adjustment = page->FindRecord<CLumoFileAdjustmentPageProperties>()) {
            const CDIBPtr canvas = MakeSettingsCanvas(image);
            if (canvas.IsNull())
                return 0;
            AddLayer(canvas, position, 1, 1.0f, 1.0f, nullptr);
            if (const CRefPtr<CEMLayer> layer = GetLayer(position))
                layer->SetAdjustmentSettings(adjustment->settings);
            settingsLayerAdded = true;
        }
        if (const auto text = page->FindRecord<CLumoFileTextPageProperties>()) {
            if (!settingsLayerAdded) {
                const CDIBPtr canvas = MakeSettingsCanvas(image);
                if (canvas.IsNull())
                    return 0;
                AddLayer(canvas, position, 1, 1.0f, 1.0f, nullptr);
                settingsLayerAdded = true;
            }
            if (const CRefPtr<CEMLayer> layer = GetLayer(position))
                layer->SetTextSettings(text->settings);
        }
        if (const auto drawing = page->FindRecord<CLumoFileRGBImagePageProps>()) {
            if (!settingsLayerAdded)
                AddLayer(image, position, 1, 1.0f, 1.0f, nullptr);
            SetOpacity(position, drawing->opacity);
            SetBlendMode(position, GetBlendModeFromName(drawing->blendMode));
            SetVisible(position, static_cast<uint32_t>(drawing->visibility));
            SetClipped(position, static_cast<uint32_t>(drawing->clipped));
            RenameLayer(drawing->name, position);
            const auto& m = drawing->matrix;
            SetLayerMatrix(position, D2D1_MATRIX_3X2_F{{{m[0], m[1], m[2], m[3], m[4], m[5]}}});
            SetCameraSettings(position, drawing->CreateCameraSettings());
        }
        if (const auto styles = page->FindRecord<CLumoFileLayerStyleProperties>())
            SetEffectStack(position, styles->CreateEffectStack());
        if (const auto mask = page->FindRecord<CLumoFileMaskPageProps>()) {
            AddLayerMask(position, image);
            SetMaskFeathering(position, mask->maskFeathering);
            SetMaskToggle(position, static_cast<uint32_t>(mask->maskToggle));
        }
    }

    // 3. Group membership: node record i stands for element i of the flat list as the pages left
    // it (records beyond the list stand for nothing). From the top record down, each member goes
    // to the bottom of its group, which keeps the members in their page order.
    if (tree && !tree->nodes.empty()) {
        const std::vector<CRefPtr<CEMLayer>> flat = Layers();
        for (size_t i = std::min(tree->nodes.size(), flat.size()); i-- > 0;) {
            const std::wstring& owner = tree->nodes[i].owner;
            if (owner.empty())
                continue;
            const CRefPtr<CEMLayer> group = FindGroupByName(owner);
            if (!group)
                continue;
            const CRefPtr<CEMLayer>& layer = flat[i];
            const std::wstring previousOwner = layer->m_groupOwner;
            layer->m_groupOwner = owner;
            if (!LayerTreeNode::MoveIntoOwnerGroup(m_root, IndexOfLayer(layer))) {
                // The guards of the tree refused the move (an owner inside the layer's own subtree,
                // nesting too deep): the layer stays where it is, under the owner it had.
                layer->m_groupOwner = previousOwner;
                continue;
            }
            const int32_t lower = std::min(IndexOfLayer(layer), IndexOfLayer(group));
            if (lower <= m_partialCache->GetLayerIndex())
                m_partialCache->Invalidate();
            m_fullCache->Invalidate();
        }
        LayerTreeNode::UpdateDepths(m_root);
    }

    // 4. Every layer with a matrix or an oversize bitmap is turned into pixels.
    ApplyLayerTransforms();
    return 1;
}
