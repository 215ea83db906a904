#include "imaging/layers/stack/LayerTreeNode.h"

#include <unordered_map>
#include <utility>

#include "core/WinUtils.h"

namespace {

// Calls visit(node) for every node below start in flat order (post-order), start itself excluded.
template <class Node, class Visit>
void VisitPostOrder(Node& start, Visit visit)
{
    struct Frame {
        Node* node;
        size_t next;
    };
    std::vector<Frame> stack{{&start, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.node->children.size()) {
            Node* child = &frame.node->children[frame.next++];
            stack.push_back({child, 0});
            continue;
        }
        Node* done = frame.node;
        stack.pop_back();
        if (done != &start)
            visit(*done);
    }
}

// Where a node sits: its parent and its position among the parent's children, and how many group
// levels enclose it (0 for a child of the root).
struct Place {
    LayerTreeNode* parent = nullptr;
    size_t position = 0;
    int32_t nesting = 0;
    LayerTreeNode* Node() const { return parent != nullptr ? &parent->children[position] : nullptr; }
};

// The first node depth-first in child order (a node before its children) that satisfies match.
template <class Match>
Place FindDepthFirst(LayerTreeNode& root, Match match)
{
    struct Frame {
        LayerTreeNode* node;
        size_t next;
    };
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.node->children.size()) {
            stack.pop_back();
            continue;
        }
        const size_t position = frame.next++;
        LayerTreeNode* parent = frame.node;
        LayerTreeNode& child = parent->children[position];
        if (match(child))
            return Place{parent, position, static_cast<int32_t>(stack.size()) - 1};
        stack.push_back({&child, 0});
    }
    return Place{};
}

Place FindHolder(LayerTreeNode& root, const CRefPtr<CEMLayer>& layer)
{
    return FindDepthFirst(root, [&](const LayerTreeNode& node) { return node.layer.SharesHolderWith(layer); });
}

Place FindNamed(LayerTreeNode& root, const std::wstring& name)
{
    return FindDepthFirst(root, [&](const LayerTreeNode& node) { return node.layer && node.layer->m_name == name; });
}

std::vector<CRefPtr<CEMLayer>> FlatList(const LayerTreeNode& root)
{
    std::vector<CRefPtr<CEMLayer>> layers;
    LayerTreeNode::Flatten(root, layers);
    return layers;
}

// The levels of groups below a node (0 for a leaf).
int32_t SubtreeHeight(const LayerTreeNode& node)
{
    struct Frame {
        const LayerTreeNode* node;
        int32_t level;
    };
    int32_t height = 0;
    std::vector<Frame> stack{{&node, 0}};
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        height = std::max(height, frame.level);
        for (const LayerTreeNode& child : frame.node->children)
            stack.push_back({&child, frame.level + 1});
    }
    return height;
}

// The owner walk of GetDepth over a flat list, with the groups looked up by name through a map
// that keeps the first group of each name in flat order.
class DepthWalk {
public:
    explicit DepthWalk(const std::vector<CRefPtr<CEMLayer>>& layers) : m_steps(layers.size())
    {
        for (const CRefPtr<CEMLayer>& layer : layers) {
            if (layer && layer->m_isGroup != 0)
                m_groups.emplace(layer->m_name, layer.Get());
        }
    }

    int32_t Depth(CEMLayer* layer) const
    {
        int32_t depth = 0;
        for (size_t step = 0; step < m_steps && layer != nullptr; ++step) {
            const std::wstring& owner = layer->m_groupOwner;
            if (!owner.empty())
                ++depth;
            const auto group = m_groups.find(owner);
            layer = group != m_groups.end() ? group->second : nullptr;
        }
        return depth;
    }

private:
    std::unordered_map<std::wstring, CEMLayer*> m_groups;
    size_t m_steps;
};

}  // namespace

LayerTreeNode::LayerTreeNode(const LayerTreeNode& other) : layer(other.layer)
{
    std::vector<std::pair<LayerTreeNode*, const LayerTreeNode*>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [target, source] = pending.back();
        pending.pop_back();
        target->children.reserve(source->children.size());
        for (const LayerTreeNode& child : source->children)
            target->children.emplace_back(child.layer);
        for (size_t i = 0; i < source->children.size(); ++i)
            pending.emplace_back(&target->children[i], &source->children[i]);
    }
}

LayerTreeNode& LayerTreeNode::operator=(const LayerTreeNode& other)
{
    if (this != &other) {
        LayerTreeNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

LayerTreeNode& LayerTreeNode::operator=(LayerTreeNode&& other) noexcept
{
    if (this != &other) {
        std::vector<LayerTreeNode> old = std::move(children);
        layer = std::move(other.layer);
        children = std::move(other.children);
    }
    return *this;
}

LayerTreeNode::~LayerTreeNode()
{
    if (children.empty())
        return;
    // The subtree is taken apart from the top, each node's children handed to a work list before
    // the node goes, so that no destructor below this one recurses.
    std::vector<LayerTreeNode> pending = std::move(children);
    try {
        while (!pending.empty()) {
            LayerTreeNode node = std::move(pending.back());
            pending.pop_back();
            for (LayerTreeNode& child : node.children)
                pending.push_back(std::move(child));
            node.children.clear();
        }
    } catch (...) {
        // Out of memory for the work list: what is left goes the recursive way.
    }
}

void LayerTreeNode::Flatten(const LayerTreeNode& root, std::vector<CRefPtr<CEMLayer>>& layers)
{
    VisitPostOrder(root, [&](const LayerTreeNode& node) { layers.push_back(node.layer); });
}

void LayerTreeNode::CollectNodes(const LayerTreeNode& node, std::vector<LayerTreeNode>& nodes)
{
    VisitPostOrder(node, [&](const LayerTreeNode& each) { nodes.push_back(each); });
}

CRefPtr<CEMLayer> LayerTreeNode::FindGroupByName(const LayerTreeNode& root, const std::wstring& name)
{
    CRefPtr<CEMLayer> found;
    VisitPostOrder(root, [&](const LayerTreeNode& node) {
        if (!found && node.layer && node.layer->m_isGroup != 0 && node.layer->m_name == name)
            found = node.layer;
    });
    return found;
}

int32_t LayerTreeNode::GetDepth(const LayerTreeNode& root, int32_t index)
{
    const std::vector<CRefPtr<CEMLayer>> layers = FlatList(root);
    if (index < 0 || static_cast<size_t>(index) >= layers.size())
        return 0;
    return DepthWalk(layers).Depth(layers[static_cast<size_t>(index)].Get());
}

void LayerTreeNode::UpdateDepths(const LayerTreeNode& root)
{
    const std::vector<CRefPtr<CEMLayer>> layers = FlatList(root);
    const DepthWalk walk(layers);
    for (const CRefPtr<CEMLayer>& layer : layers) {
        if (layer)
            layer->m_depth = walk.Depth(layer.Get());
    }
}

bool LayerTreeNode::InsertLayer(LayerTreeNode& root, int32_t index, CRefPtr<CEMLayer> layer)
{
    if (!layer)
        return false;
    const std::vector<CRefPtr<CEMLayer>> layers = FlatList(root);
    const int32_t count = static_cast<int32_t>(layers.size());
    const std::wstring owner = layer->m_groupOwner;
    if (index < 0 || index > count || (!owner.empty() && index >= count))
        return false;

    if (index == 0) {
        if (!owner.empty() && layers[0]->m_name == owner)
            return InsertIntoGroup(root, owner, std::move(layer), 0);
        root.children.emplace(root.children.begin(), std::move(layer));
        return true;
    }

    bool inserted = false;
    if (owner.empty()) {
        inserted = InsertAfter(root, LayerTreeNode(layers[static_cast<size_t>(index) - 1]), std::move(layer));
    } else {
        bool named = false;
        for (const CRefPtr<CEMLayer>& each : layers) {
            if (each->m_name == owner) {
                named = true;
                break;
            }
        }
        if (named)
            inserted = InsertIntoGroup(root, owner, std::move(layer), index);
    }
    if (inserted) {
        UpdateDepths(root);
        Dump(root);
    }
    return inserted;
}

bool LayerTreeNode::InsertAfter(LayerTreeNode& root, const LayerTreeNode& target, CRefPtr<CEMLayer> layer)
{
    const Place place = FindHolder(root, target.layer);
    if (place.parent == nullptr)
        return false;
    auto& siblings = place.parent->children;
    siblings.emplace(siblings.begin() + static_cast<std::ptrdiff_t>(place.position) + 1, std::move(layer));
    return true;
}

bool LayerTreeNode::InsertIntoGroup(LayerTreeNode& root, const std::wstring& name, CRefPtr<CEMLayer> layer,
                                    int32_t index)
{
    const std::vector<CRefPtr<CEMLayer>> layers = FlatList(root);
    const Place place = FindNamed(root, name);
    LayerTreeNode* group = place.Node();
    if (group == nullptr)
        return false;
    auto& members = group->children;
    if (index >= 0 && static_cast<size_t>(index) < layers.size()) {
        const CRefPtr<CEMLayer>& target = layers[static_cast<size_t>(index)];
        for (size_t i = 0; i < members.size(); ++i) {
            if (members[i].layer.SharesHolderWith(target)) {
                members.emplace(members.begin() + static_cast<std::ptrdiff_t>(i), std::move(layer));
                return true;
            }
        }
    }
    members.emplace_back(std::move(layer));
    return true;
}

bool LayerTreeNode::RemoveAt(LayerTreeNode& root, int32_t index)
{
    const std::vector<CRefPtr<CEMLayer>> layers = FlatList(root);
    if (index < 0 || static_cast<size_t>(index) >= layers.size())
        return false;
    const Place place = FindHolder(root, layers[static_cast<size_t>(index)]);
    if (place.parent == nullptr)
        return false;
    auto& siblings = place.parent->children;
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(place.position));
    UpdateDepths(root);
    return true;
}

bool LayerTreeNode::MoveIntoOwnerGroup(LayerTreeNode& root, int32_t index)
{
    const std::vector<CRefPtr<CEMLayer>> layers = FlatList(root);
    if (index < 0 || static_cast<size_t>(index) >= layers.size())
        return false;
    const Place from = FindHolder(root, layers[static_cast<size_t>(index)]);
    if (from.parent == nullptr)
        return false;

    // Taken out first, so that the owner is looked for outside the moved subtree.
    auto& siblings = from.parent->children;
    LayerTreeNode moved = std::move(siblings[from.position]);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(from.position));

    const std::wstring owner = moved.layer->m_groupOwner;
    LayerTreeNode* destination = &root;
    int32_t nesting = 0;
    if (!owner.empty()) {
        const Place place = FindNamed(root, owner);
        destination = place.Node();
        nesting = place.nesting + 1;
    }
    if (destination == nullptr || nesting + SubtreeHeight(moved) > kMaxNesting) {
        // No group to go to, or one too deep: the node goes back where it was.
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(from.position), std::move(moved));
        return false;
    }
    destination->children.insert(destination->children.begin(), std::move(moved));
    return true;
}

void LayerTreeNode::Dump(const LayerTreeNode& root)
{
    const std::vector<CRefPtr<CEMLayer>> layers = FlatList(root);
    DebugTrace(L"\n\n");
    for (size_t i = layers.size(); i-- > 0;) {
        const CEMLayer& layer = *layers[i];
        std::wstring line;
        for (int32_t level = 0; level < layer.m_depth; ++level)
            line += L"   ";
        line += layer.m_name;
        line += L", GroupOwner = ";
        line += layer.m_groupOwner;
        line += L"\n";
        DebugTrace(L"%s", line.c_str());
    }
}
