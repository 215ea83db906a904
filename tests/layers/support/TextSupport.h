// Shared pieces of the text-layer tests: layouts in the text layers' base format through the
// shared factory, and the layout's own cluster and line metrics, from which the tests compute
// what they expect (never from font numbers, so that they hold wherever the fonts differ).
#pragma once

#include <dwrite.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "imaging/layers/text/DWriteFactory.h"
#include "imaging/layers/text/StringWithFormating.h"
#include "imaging/layers/text/TextLayoutFormat.h"

namespace layertest {

using Microsoft::WRL::ComPtr;

// A layout of text in the base format, at most width x height; null when it cannot be made.
inline ComPtr<IDWriteTextLayout> MakeBaseLayout(const std::wstring& text, float width = 1000.0f,
                                                float height = 1000.0f)
{
    ComPtr<IDWriteTextFormat> format;
    ComPtr<IDWriteTextLayout> layout;
    IDWriteFactory* factory = GetDWriteFactory();
    if (factory != nullptr && SUCCEEDED(CreateBaseTextFormat(factory, format)))
        factory->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()), format.Get(), width, height,
                                  layout.GetAddressOf());
    return layout;
}

// Every entry of a "count first" metrics query of the layout.
template <class T, class Query>
std::vector<T> AllOf(Query query)
{
    UINT32 count = 0;
    query(static_cast<T*>(nullptr), 0u, &count);
    std::vector<T> entries(count);
    if (count > 0)
        query(entries.data(), count, &count);
    entries.resize(count < entries.size() ? count : entries.size());
    return entries;
}

inline std::vector<DWRITE_CLUSTER_METRICS> ClustersOf(IDWriteTextLayout* layout)
{
    return AllOf<DWRITE_CLUSTER_METRICS>(
        [layout](DWRITE_CLUSTER_METRICS* m, UINT32 n, UINT32* c) { return layout->GetClusterMetrics(m, n, c); });
}

inline std::vector<DWRITE_LINE_METRICS> LinesOf(IDWriteTextLayout* layout)
{
    return AllOf<DWRITE_LINE_METRICS>(
        [layout](DWRITE_LINE_METRICS* m, UINT32 n, UINT32* c) { return layout->GetLineMetrics(m, n, c); });
}

// A range of the given font (locale "en-us"), everything else as a range read from XML starts.
inline RangeProps MakeRange(uint32_t start, uint32_t length, const wchar_t* family, float size, uint32_t weight)
{
    RangeProps range;
    range.RangeStart = start;
    range.RangeLength = length;
    range.FontFamilyName = family;
    range.LocaleName = L"en-us";
    range.FontSize = size;
    range.FontWeight = weight;
    return range;
}

inline DWRITE_TEXT_METRICS MetricsOf(IDWriteTextLayout* layout)
{
    DWRITE_TEXT_METRICS metrics = {};
    layout->GetMetrics(&metrics);
    return metrics;
}

}  // namespace layertest
