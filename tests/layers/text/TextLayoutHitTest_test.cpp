// Hit-testing a text position: the runtime's answer is passed through, and where the runtime
// answers E_NOTIMPL the answer comes from the layout's cluster and line metrics.
#include "imaging/layers/text/TextLayoutHitTest.h"

#include <gtest/gtest.h>

#include <vector>

#include "layers/support/ForwardingTextLayout.h"
#include "layers/support/TextSupport.h"

using layertest::ForwardingTextLayout;
using Microsoft::WRL::ComPtr;

namespace {

DWRITE_CLUSTER_METRICS Cluster(UINT16 length, FLOAT width)
{
    DWRITE_CLUSTER_METRICS cluster = {};
    cluster.length = length;
    cluster.width = width;
    return cluster;
}

DWRITE_LINE_METRICS Line(UINT32 length, FLOAT height)
{
    DWRITE_LINE_METRICS line = {};
    line.length = length;
    line.height = height;
    return line;
}

// Answers a DirectWrite-style "count first" query from a list.
template <class T>
HRESULT Answer(const std::vector<T>& list, T* out, UINT32 room, UINT32* count)
{
    *count = static_cast<UINT32>(list.size());
    if (room < list.size())
        return E_NOT_SUFFICIENT_BUFFER;
    for (size_t i = 0; i < list.size(); ++i)
        out[i] = list[i];
    return S_OK;
}

// A layout whose own hit-test is not implemented and whose metrics are the script's: two lines,
// "a", "bc", "\n" on the first (heights 12), "d", "e" on the second (height 15), text top 4.
class ScriptedLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        ComPtr<IDWriteTextLayout> real = layertest::MakeBaseLayout(L"abc\nde");
        ASSERT_TRUE(real);
        layout = new ForwardingTextLayout(real.Get());
        layout->onHitTestTextPosition = [this](UINT32, BOOL, FLOAT*, FLOAT*, DWRITE_HIT_TEST_METRICS*) {
            ++nativeCalls;
            return E_NOTIMPL;
        };
        layout->onGetClusterMetrics = [this](DWRITE_CLUSTER_METRICS* out, UINT32 room, UINT32* count) {
            return Answer(clusters, out, room, count);
        };
        layout->onGetLineMetrics = [this](DWRITE_LINE_METRICS* out, UINT32 room, UINT32* count) {
            return Answer(lines, out, room, count);
        };
        layout->onGetMetrics = [](DWRITE_TEXT_METRICS* metrics) {
            *metrics = DWRITE_TEXT_METRICS{};
            metrics->top = 4.0f;
            return S_OK;
        };
    }

    std::vector<DWRITE_CLUSTER_METRICS> clusters = {Cluster(1, 10), Cluster(2, 20), Cluster(1, 5), Cluster(1, 7),
                                                    Cluster(1, 3)};
    std::vector<DWRITE_LINE_METRICS> lines = {Line(4, 12), Line(2, 15)};
    ComPtr<ForwardingTextLayout> layout;
    int nativeCalls = 0;
};

}  // namespace

TEST_F(ScriptedLayout, NotImplementedAnswersFromTheClustersAndLines)
{
    struct Case {
        UINT32 position;
        UINT32 textPosition, length;
        FLOAT left, top, width, height;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 4, 10, 12},    // the first cluster
        {1, 1, 2, 10, 4, 20, 12},   // the first unit of a two-unit cluster
        {2, 1, 2, 10, 4, 20, 12},   // its second unit answers the cluster
        {3, 3, 1, 30, 4, 5, 12},    // the line break closes the first line
        {4, 4, 1, 0, 16, 7, 15},    // the second line starts at the left, below the first
        {5, 5, 1, 7, 16, 3, 15},
        {6, 6, 0, 10, 16, 0, 15},   // the text's length: the end, nothing wide
        {99, 6, 0, 10, 16, 0, 15},  // past the end: the end as well
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        DWRITE_HIT_TEST_METRICS metrics = {};
        FLOAT x = -1.0f, y = -1.0f;
        ASSERT_HRESULT_SUCCEEDED(HitTestTextPosition(layout.Get(), c.position, FALSE, &x, &y, &metrics));
        EXPECT_EQ(metrics.textPosition, c.textPosition);
        EXPECT_EQ(metrics.length, c.length);
        EXPECT_EQ(metrics.left, c.left);
        EXPECT_EQ(metrics.top, c.top);
        EXPECT_EQ(metrics.width, c.width);
        EXPECT_EQ(metrics.height, c.height);
        EXPECT_EQ(x, c.left);
        EXPECT_EQ(y, c.top);

        FLOAT trailingX = -1.0f;
        ASSERT_HRESULT_SUCCEEDED(HitTestTextPosition(layout.Get(), c.position, TRUE, &trailingX, nullptr, &metrics));
        EXPECT_EQ(trailingX, c.left + c.width);
    }
    EXPECT_EQ(nativeCalls, 16);
}

TEST_F(ScriptedLayout, TheRuntimesAnswerIsPassedThrough)
{
    int clusterCalls = 0;
    layout->onGetClusterMetrics = [&](DWRITE_CLUSTER_METRICS*, UINT32, UINT32* count) {
        ++clusterCalls;
        *count = 0;
        return S_OK;
    };
    layout->onHitTestTextPosition = [](UINT32 position, BOOL, FLOAT* x, FLOAT* y, DWRITE_HIT_TEST_METRICS* m) {
        *m = DWRITE_HIT_TEST_METRICS{};
        m->textPosition = position;
        m->length = 3;
        m->width = 42.5f;
        *x = 1.5f;
        *y = 2.5f;
        return S_OK;
    };
    DWRITE_HIT_TEST_METRICS metrics = {};
    FLOAT x = 0, y = 0;
    ASSERT_HRESULT_SUCCEEDED(HitTestTextPosition(layout.Get(), 2, FALSE, &x, &y, &metrics));
    EXPECT_EQ(metrics.textPosition, 2u);
    EXPECT_EQ(metrics.length, 3u);
    EXPECT_EQ(metrics.width, 42.5f);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(y, 2.5f);
    EXPECT_EQ(clusterCalls, 0);

    layout->onHitTestTextPosition = [](UINT32, BOOL, FLOAT*, FLOAT*, DWRITE_HIT_TEST_METRICS*) {
        return E_INVALIDARG;
    };
    EXPECT_EQ(HitTestTextPosition(layout.Get(), 2, FALSE, &x, &y, &metrics), E_INVALIDARG);
    EXPECT_EQ(clusterCalls, 0);
}

TEST_F(ScriptedLayout, AFailingClusterQueryIsTheAnswer)
{
    layout->onGetClusterMetrics = [](DWRITE_CLUSTER_METRICS*, UINT32, UINT32*) { return E_OUTOFMEMORY; };
    DWRITE_HIT_TEST_METRICS metrics = {};
    EXPECT_EQ(HitTestTextPosition(layout.Get(), 0, FALSE, nullptr, nullptr, &metrics), E_OUTOFMEMORY);
}

// On a real layout (the runtime's own hit-test or the fallback) every position reports the
// cluster holding it, as the layout's cluster metrics give it.
TEST(TextLayoutHitTest, EveryPositionOfARealLayoutReportsItsCluster)
{
    ComPtr<IDWriteTextLayout> layout = layertest::MakeBaseLayout(L"Hamburg fonts ffi");
    ASSERT_TRUE(layout);
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
    const std::vector<DWRITE_CLUSTER_METRICS> clusters = layertest::ClustersOf(layout.Get());
    ASSERT_FALSE(clusters.empty());
    UINT32 start = 0;
    FLOAT left = 0.0f;
    for (const DWRITE_CLUSTER_METRICS& cluster : clusters) {
        for (UINT32 unit = 0; unit < cluster.length; ++unit) {
            SCOPED_TRACE(start + unit);
            DWRITE_HIT_TEST_METRICS metrics = {};
            FLOAT x = 0, y = 0;
            ASSERT_HRESULT_SUCCEEDED(HitTestTextPosition(layout.Get(), start + unit, FALSE, &x, &y, &metrics));
            EXPECT_EQ(metrics.textPosition, start);
            EXPECT_EQ(metrics.length, cluster.length);
            EXPECT_FLOAT_EQ(metrics.width, cluster.width);
            EXPECT_NEAR(metrics.left, left, 1e-3);
        }
        start += cluster.length;
        left += cluster.width;
    }
    DWRITE_HIT_TEST_METRICS end = {};
    FLOAT x = 0, y = 0;
    ASSERT_HRESULT_SUCCEEDED(HitTestTextPosition(layout.Get(), start, FALSE, &x, &y, &end));
    EXPECT_EQ(end.textPosition, start);
    EXPECT_EQ(end.length, 0u);
    EXPECT_EQ(end.width, 0.0f);
}
