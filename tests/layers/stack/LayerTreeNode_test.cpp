// The layer tree: the flat order, depths, the insertion, removal and move rules, the dump, and
// walks over trees far deeper than a thread's stack would allow for recursion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/DebugCapture.h"
#include "imaging/layers/stack/LayerTreeNode.h"

namespace {

CRefPtr<CEMLayer> Layer(const std::wstring& name, const std::wstring& owner = L"", bool group = false)
{
    CRefPtr<CEMLayer> layer(new CEMLayer(std::wstring(), nullptr));
    layer->m_name = name;
    layer->m_groupOwner = owner;
    layer->m_isGroup = group ? 1 : 0;
    return layer;
}

LayerTreeNode Node(CRefPtr<CEMLayer> layer, std::vector<LayerTreeNode> children = {})
{
    LayerTreeNode node(std::move(layer));
    node.children = std::move(children);
    return node;
}

std::wstring Names(const LayerTreeNode& root)
{
    std::vector<CRefPtr<CEMLayer>> layers;
    LayerTreeNode::Flatten(root, layers);
    std::wstring names;
    for (const CRefPtr<CEMLayer>& layer : layers)
        names += (names.empty() ? L"" : L",") + layer->m_name;
    return names;
}

// A (bottom), B, and group G holding C and D, above B.
LayerTreeNode SampleTree()
{
    LayerTreeNode root;
    root.children.push_back(Node(Layer(L"A")));
    root.children.push_back(Node(Layer(L"B")));
    root.children.push_back(Node(Layer(L"G", L"", true), {Node(Layer(L"C", L"G")), Node(Layer(L"D", L"G"))}));
    return root;
}

TEST(LayerTreeTest, TheFlatOrderPutsEachGroupRightAfterItsMembers)
{
    EXPECT_EQ(Names(LayerTreeNode()), L"");
    const LayerTreeNode root = SampleTree();
    EXPECT_EQ(Names(root), L"A,B,C,D,G");
    std::vector<LayerTreeNode> nodes;
    LayerTreeNode::CollectNodes(root, nodes);
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[4].layer->m_name, L"G");
    EXPECT_EQ(nodes[4].children.size(), 2u);
    // Copies share the layers.
    EXPECT_TRUE(nodes[0].layer.SharesHolderWith(root.children[0].layer));

    const int32_t expected[] = {0, 0, 1, 1, 0};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(LayerTreeNode::GetDepth(root, i), expected[i]) << i;
    // An owner naming no group still counts one level.
    LayerTreeNode orphan;
    orphan.children.push_back(Node(Layer(L"X", L"Nowhere")));
    EXPECT_EQ(LayerTreeNode::GetDepth(orphan, 0), 1);
}

TEST(LayerTreeTest, FindGroupByNameTakesTheFirstGroupInFlatOrder)
{
    LayerTreeNode root;
    root.children.push_back(Node(Layer(L"Twin")));  // not a group
    root.children.push_back(Node(Layer(L"Twin", L"", true), {Node(Layer(L"Twin", L"Twin", true))}));
    const CRefPtr<CEMLayer> found = LayerTreeNode::FindGroupByName(root, L"Twin");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found.SharesHolderWith(root.children[1].children[0].layer));
    EXPECT_FALSE(LayerTreeNode::FindGroupByName(root, L"twin"));
}

TEST(LayerTreeTest, InsertionsFollowTheIndexAndTheOwner)
{
    struct Case {
        const char* what;
        int32_t index;
        std::wstring owner;
        std::wstring names;
    };
    const Case cases[] = {
        {"index 0 without owner goes below everything", 0, L"", L"N,A,B,C,D,G"},
        {"above index - 1 without owner", 2, L"", L"A,B,N,C,D,G"},
        {"above a member joins the member's siblings", 3, L"", L"A,B,C,N,D,G"},
        {"owner at a direct member's index goes just below it", 3, L"G", L"A,B,C,N,D,G"},
        {"owner at the group's own index becomes its top member", 4, L"G", L"A,B,C,D,N,G"},
        {"owner at a non-member's index is appended to the group", 1, L"G", L"A,B,C,D,N,G"},
        {"top of the stack", 5, L"", L"A,B,C,D,G,N"},
    };
    for (const Case& c : cases) {
        LayerTreeNode root = SampleTree();
        EXPECT_TRUE(LayerTreeNode::InsertLayer(root, c.index, Layer(L"N", c.owner))) << c.what;
        EXPECT_EQ(Names(root), c.names) << c.what;
    }
}

TEST(LayerTreeTest, AnInsertionOutsideTheLimitsOrIntoANameNoNodeHasInsertsNothing)
{
    struct Case {
        int32_t index;
        std::wstring owner;
    };
    const Case cases[] = {{-1, L""}, {6, L""}, {5, L"G"}, {2, L"Nowhere"}, {-7, L"G"}};
    for (const Case& c : cases) {
        LayerTreeNode root = SampleTree();
        EXPECT_FALSE(LayerTreeNode::InsertLayer(root, c.index, Layer(L"N", c.owner))) << c.index;
        EXPECT_EQ(Names(root), L"A,B,C,D,G") << c.index;
    }
}

TEST(LayerTreeTest, AnInsertionIntoTheBottomEmptyGroupMakesItsOnlyMember)
{
    LayerTreeNode root;
    root.children.push_back(Node(Layer(L"E", L"", true)));
    root.children.push_back(Node(Layer(L"A")));
    ASSERT_TRUE(LayerTreeNode::InsertLayer(root, 0, Layer(L"N", L"E")));
    EXPECT_EQ(Names(root), L"N,E,A");
    ASSERT_EQ(root.children[0].children.size(), 1u);
}

TEST(LayerTreeTest, InsertionsAboveTheBottomUpdateDepthsAndDumpTheTree)
{
    LayerTreeNode root = SampleTree();
    DebugCapture capture;
    ASSERT_TRUE(LayerTreeNode::InsertLayer(root, 4, Layer(L"N", L"G")));
    std::wstring text;
    for (const std::wstring& line : capture.Lines())
        text += line;
    EXPECT_EQ(text,
              L"\n\nG, GroupOwner = \n   N, GroupOwner = G\n   D, GroupOwner = G\n   C, GroupOwner = G\n"
              L"B, GroupOwner = \nA, GroupOwner = \n");
    std::vector<CRefPtr<CEMLayer>> layers;
    LayerTreeNode::Flatten(root, layers);
    EXPECT_EQ(layers[4]->m_depth, 1);
}

TEST(LayerTreeTest, MovingIntoTheOwnerGroupPutsTheNodeAtItsBottomAndKeepsOrder)
{
    // Members named G that sit at the top level, moved from the top member down.
    LayerTreeNode root;
    root.children.push_back(Node(Layer(L"G", L"", true)));
    root.children.push_back(Node(Layer(L"A")));
    root.children.push_back(Node(Layer(L"P", L"G")));
    root.children.push_back(Node(Layer(L"Q", L"G")));
    EXPECT_EQ(Names(root), L"G,A,P,Q");
    EXPECT_TRUE(LayerTreeNode::MoveIntoOwnerGroup(root, 3));  // Q
    EXPECT_EQ(Names(root), L"Q,G,A,P");
    EXPECT_TRUE(LayerTreeNode::MoveIntoOwnerGroup(root, 3));  // P
    EXPECT_EQ(Names(root), L"P,Q,G,A");
    // Without an owner a node goes to the bottom of the stack.
    root.children[0].children[1].layer->m_groupOwner.clear();
    EXPECT_TRUE(LayerTreeNode::MoveIntoOwnerGroup(root, 1));  // Q
    EXPECT_EQ(Names(root), L"Q,P,G,A");
}

TEST(LayerTreeTest, RemoveAtTakesTheWholeSubtree)
{
    LayerTreeNode root = SampleTree();
    EXPECT_TRUE(LayerTreeNode::RemoveAt(root, 4));
    EXPECT_EQ(Names(root), L"A,B");
    EXPECT_FALSE(LayerTreeNode::RemoveAt(root, 2));
    EXPECT_TRUE(LayerTreeNode::RemoveAt(root, 0));
    EXPECT_EQ(Names(root), L"B");
}

TEST(LayerTreeTest, HostileOwnersNeitherLoopNorLoseLayers)
{
    // Two groups that name each other, and a group whose owner is its own member.
    LayerTreeNode root;
    root.children.push_back(Node(Layer(L"A", L"B", true), {Node(Layer(L"a", L"A"))}));
    root.children.push_back(Node(Layer(L"B", L"A", true), {Node(Layer(L"b", L"B"))}));
    root.children.push_back(Node(Layer(L"G", L"C", true), {Node(Layer(L"C", L"G", true), {Node(Layer(L"c", L"C"))})}));
    const std::wstring all = L"a,A,b,B,c,C,G";
    ASSERT_EQ(Names(root), all);
    // The ring of owners is walked at most once per layer.
    EXPECT_EQ(LayerTreeNode::GetDepth(root, 1), 7);
    LayerTreeNode::UpdateDepths(root);

    // A goes into B; B's owner A is then inside B: nothing moves.
    EXPECT_TRUE(LayerTreeNode::MoveIntoOwnerGroup(root, 1));
    EXPECT_EQ(Names(root), L"a,A,b,B,c,C,G");
    EXPECT_EQ(root.children.size(), 2u);
    EXPECT_FALSE(LayerTreeNode::MoveIntoOwnerGroup(root, 3));  // B into A, its own member
    EXPECT_EQ(Names(root), L"a,A,b,B,c,C,G");
    EXPECT_FALSE(LayerTreeNode::MoveIntoOwnerGroup(root, 6));  // G into C, its own member
    EXPECT_EQ(Names(root), L"a,A,b,B,c,C,G");
    EXPECT_FALSE(LayerTreeNode::MoveIntoOwnerGroup(root, 7));
    EXPECT_FALSE(LayerTreeNode::MoveIntoOwnerGroup(root, -1));
}

TEST(LayerTreeTest, AMoveBeyondSixtyFourNestedGroupsIsRefused)
{
    // Groups L0 .. L63, each inside the one before: L63 lies 63 groups deep.
    LayerTreeNode root;
    root.children.push_back(Node(Layer(L"L0", L"", true)));
    LayerTreeNode* deepest = &root.children.back();
    for (int i = 1; i < 64; ++i) {
        deepest->children.push_back(Node(Layer(L"L" + std::to_wstring(i), L"L" + std::to_wstring(i - 1), true)));
        deepest = &deepest->children.back();
    }
    root.children.push_back(Node(Layer(L"leaf", L"L63")));
    root.children.push_back(Node(Layer(L"pair", L"L63", true), {Node(Layer(L"inner", L"pair"))}));
    const int32_t pairIndex = 66, leafIndex = 64;
    // A leaf fits at level 64; a group with a member would put the member at level 65.
    EXPECT_FALSE(LayerTreeNode::MoveIntoOwnerGroup(root, pairIndex));
    EXPECT_EQ(root.children.size(), 3u);
    EXPECT_TRUE(LayerTreeNode::MoveIntoOwnerGroup(root, leafIndex));
    EXPECT_EQ(root.children.size(), 2u);
    EXPECT_EQ(LayerTreeNode::GetDepth(root, 0), 64);
}

TEST(LayerTreeTest, WalksCopiesAndDestructionHandleTreesDeeperThanTheStack)
{
    constexpr int kDepth = 200000;
    LayerTreeNode root;
    {
        CRefPtr<CEMLayer> shared = Layer(L"n", L"", true);
        LayerTreeNode* node = &root;
        for (int i = 0; i < kDepth; ++i) {
            node->children.emplace_back(shared);
            node = &node->children.back();
        }
    }
    std::vector<CRefPtr<CEMLayer>> layers;
    LayerTreeNode::Flatten(root, layers);
    EXPECT_EQ(layers.size(), size_t(kDepth));
    EXPECT_EQ(layers[0].GetRefCount(), 2 * kDepth);
    layers.clear();
    {
        LayerTreeNode copy(root);
        EXPECT_EQ(root.children[0].layer.GetRefCount(), 2 * kDepth);
        LayerTreeNode assigned;
        assigned = copy;
        EXPECT_EQ(root.children[0].layer.GetRefCount(), 3 * kDepth);
    }
    EXPECT_TRUE(LayerTreeNode::RemoveAt(root, kDepth - 1));
    EXPECT_TRUE(root.children.empty());
}

}  // namespace
