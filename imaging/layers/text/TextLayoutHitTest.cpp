#include "imaging/layers/text/TextLayoutHitTest.h"

#include <new>
#include <vector>

namespace {

// The layout's cluster or line metrics: asked once for the count, then with room for all of them.
template <class Metrics, class Getter>
HRESULT ReadAll(Getter getter, std::vector<Metrics>& out)
{
    UINT32 count = 0;
    HRESULT hr = getter(nullptr, 0u, &count);
    if (hr != E_NOT_SUFFICIENT_BUFFER && FAILED(hr))
        return hr;
    try {
        out.resize(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (count == 0)
        return S_OK;
    hr = getter(out.data(), count, &count);
    if (FAILED(hr))
        return hr;
    out.resize(count < out.size() ? count : out.size());
    return S_OK;
}

}  // namespace

HRESULT HitTestTextPositionFromClusters(IDWriteTextLayout* layout, UINT32 textPosition, BOOL isTrailingHit,
                                        FLOAT* pointX, FLOAT* pointY, DWRITE_HIT_TEST_METRICS* metrics)
{
    if (layout == nullptr || metrics == nullptr)
        return E_INVALIDARG;
    std::vector<DWRITE_CLUSTER_METRICS> clusters;
    HRESULT hr = ReadAll<DWRITE_CLUSTER_METRICS>(
        [layout](DWRITE_CLUSTER_METRICS* m, UINT32 n, UINT32* actual) { return layout->GetClusterMetrics(m, n, actual); },
        clusters);
    if (FAILED(hr))
        return hr;
    std::vector<DWRITE_LINE_METRICS> lines;
    hr = ReadAll<DWRITE_LINE_METRICS>(
        [layout](DWRITE_LINE_METRICS* m, UINT32 n, UINT32* actual) { return layout->GetLineMetrics(m, n, actual); },
        lines);
    if (FAILED(hr))
        return hr;
    DWRITE_TEXT_METRICS text = {};
    hr = layout->GetMetrics(&text);
    if (FAILED(hr))
        return hr;

    // Walk the clusters line by line: position is the first code unit of the cluster at hand,
    // left the widths before it on its line, top the heights of the lines above it.
    size_t line = 0;
    UINT64 lineEnd = lines.empty() ? 0 : lines[0].length;
    UINT64 position = 0;
    FLOAT left = 0.0f;
    FLOAT top = text.top;
    auto moveToLineOf = [&](UINT64 at) {
        while (line + 1 < lines.size() && at >= lineEnd) {
            top += lines[line].height;
            ++line;
            lineEnd += lines[line].length;
            left = 0.0f;
        }
    };
    for (const DWRITE_CLUSTER_METRICS& cluster : clusters) {
        moveToLineOf(position);
        if (textPosition < position + cluster.length) {
            *metrics = DWRITE_HIT_TEST_METRICS{};
            metrics->textPosition = static_cast<UINT32>(position);
            metrics->length = cluster.length;
            metrics->left = left;
            metrics->top = top;
            metrics->width = cluster.width;
            metrics->height = lines.empty() ? 0.0f : lines[line].height;
            metrics->bidiLevel = cluster.isRightToLeft ? 1 : 0;
            metrics->isText = TRUE;
            metrics->isTrimmed = FALSE;
            if (pointX != nullptr)
                *pointX = isTrailingHit ? left + cluster.width : left;
            if (pointY != nullptr)
                *pointY = top;
            return S_OK;
        }
        position += cluster.length;
        left += cluster.width;
    }

    // At or past the end: the end of the text, on the last line, after its last cluster.
    *metrics = DWRITE_HIT_TEST_METRICS{};
    metrics->textPosition = static_cast<UINT32>(position);
    metrics->length = 0;
    metrics->left = left;
    metrics->top = top;
    metrics->width = 0.0f;
    metrics->height = lines.empty() ? 0.0f : lines[line].height;
    metrics->isText = TRUE;
    if (pointX != nullptr)
        *pointX = left;
    if (pointY != nullptr)
        *pointY = top;
    return S_OK;
}

HRESULT HitTestTextPosition(IDWriteTextLayout* layout, UINT32 textPosition, BOOL isTrailingHit, FLOAT* pointX,
                            FLOAT* pointY, DWRITE_HIT_TEST_METRICS* metrics)
{
    if (layout == nullptr || metrics == nullptr)
        return E_INVALIDARG;
    FLOAT x = 0.0f;
    FLOAT y = 0.0f;
    const HRESULT hr = layout->HitTestTextPosition(textPosition, isTrailingHit, &x, &y, metrics);
    if (hr != E_NOTIMPL) {
        if (SUCCEEDED(hr)) {
            if (pointX != nullptr)
                *pointX = x;
            if (pointY != nullptr)
                *pointY = y;
        }
        return hr;
    }
    return HitTestTextPositionFromClusters(layout, textPosition, isTrailingHit, pointX, pointY, metrics);
}
