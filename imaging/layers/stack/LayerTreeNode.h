// LayerTreeNode: the tree of layers and groups of one document, and the flat order every indexed
// question is answered in.
//
// The root node holds no layer; its children are the top-level layers and groups in stacking
// order (first child lowest); a group's node holds the group's layer and its members. The flat
// order is a post-order walk: each child's descendants, then the child, so index 0 is the bottom
// of the stack and a group comes right after its members. Membership is also recorded by name in
// each layer's group owner, and the insertions find groups by that name (first match).
//
// Every walk (copy and destruction included) keeps its own stack instead of recursing, so deep
// nesting cannot exhaust the thread's stack. The tree has no lock: the layer-stack manager's lock
// covers every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/RefPtr.h"
#include "imaging/layers/stack/EMLayer.h"

struct LayerTreeNode {
    LayerTreeNode() = default;
    explicit LayerTreeNode(CRefPtr<CEMLayer> nodeLayer) : layer(std::move(nodeLayer)) {}
    LayerTreeNode(const LayerTreeNode& other);
    LayerTreeNode(LayerTreeNode&& other) noexcept = default;
    LayerTreeNode& operator=(const LayerTreeNode& other);
    LayerTreeNode& operator=(LayerTreeNode&& other) noexcept;
    ~LayerTreeNode();

    // Appends every layer in flat order.
    static void Flatten(const LayerTreeNode& root, std::vector<CRefPtr<CEMLayer>>& layers);
    // Appends copies of the node's descendants (each with its subtree) in flat order.
    static void CollectNodes(const LayerTreeNode& node, std::vector<LayerTreeNode>& nodes);
    // The first layer in flat order that is a group named exactly name; empty when none.
    static CRefPtr<CEMLayer> FindGroupByName(const LayerTreeNode& root, const std::wstring& name);
    // The number of enclosing groups by the owner names: each non-empty owner counts one and the
    // walk goes on from the group of that name; it stops when no group has the name, and after as
    // many steps as there are layers (owners that name each other in a ring).
    static int32_t GetDepth(const LayerTreeNode& root, int32_t index);
    // Stores each layer's depth in its depth field.
    static void UpdateDepths(const LayerTreeNode& root);
    // Inserts a new leaf for layer, whose group owner the caller has set: at index 0 below
    // everything (or into the bottom node when that is its owner); above index 0 right above the
    // layer at index - 1 when the layer has no owner, else into the owner's group. False, with
    // nothing inserted, for an index outside 0..count (0..count - 1 for a layer with an owner) or an
    // owner that names no node.
    static bool InsertLayer(LayerTreeNode& root, int32_t index, CRefPtr<CEMLayer> layer);
    // Inserts a new leaf right after the node holding target's layer (same holder), among its
    // siblings. False when no node holds it.
    static bool InsertAfter(LayerTreeNode& root, const LayerTreeNode& target, CRefPtr<CEMLayer> layer);
    // Inserts a new leaf into the first node depth-first named name: just below the layer at the
    // flat index when that layer is a direct member, else at the node's top. False when no node
    // has the name.
    static bool InsertIntoGroup(LayerTreeNode& root, const std::wstring& name, CRefPtr<CEMLayer> layer,
                                int32_t index);
    // Removes the node at the index (found by its layer's holder) with its subtree, then updates
    // the depths. False for an index outside the list.
    static bool RemoveAt(LayerTreeNode& root, int32_t index);
    // Moves the node at the index (with its subtree) to the bottom of the node named by its layer's
    // group owner, or to the bottom of the stack when the owner is empty. Nothing moves, and false
    // is answered, when the index is outside the list, no node has the owner's name, that node
    // lies inside the moved subtree, or the move would nest deeper than kMaxNesting groups.
    static bool MoveIntoOwnerGroup(LayerTreeNode& root, int32_t index);
    // Writes the tree to the debugger: "\n\n", then from the top index down one line per layer,
    // three blanks per level of its depth field, "<name>, GroupOwner = <owner>\n".
    static void Dump(const LayerTreeNode& root);

    static constexpr int32_t kMaxNesting = 64;

    CRefPtr<CEMLayer> layer;
    std::vector<LayerTreeNode> children;
};
