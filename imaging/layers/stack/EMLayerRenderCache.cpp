/*
 * Holds one rendering at a time under a mutex: Store replaces it, Lookup returns it only for the
 * same key, rectangle and extra values, and Invalidate empties it.
 */
#include "imaging/layers/stack/EMLayerRenderCache.h"

#include <utility>

using Lock = std::lock_guard<std::mutex>;

void CEMLayerRenderCache::Invalidate()
{
    Lock guard(m_lock);
    m_image.Reset();
    m_key.reset();
    m_bitmap.Reset();
    // Below every valid index, so the manager's test lower <= GetLayerIndex() fails on an empty
    // cache.
    m_layerIndex = -1;
    m_extraKey[0] = 0;
    m_extraKey[1] = 0;
    m_rect = RECT{0, 0, 0, 0};
}

void CEMLayerRenderCache::Store(Microsoft::WRL::ComPtr<ID2D1Image> image, std::shared_ptr<void> key,
                                int32_t layerIndex, const RECT& rect, uint32_t extraKeyLow, uint32_t extraKeyHigh)
{
    Lock guard(m_lock);
    m_image = std::move(image);
    m_key = std::move(key);
    m_layerIndex = layerIndex;
    m_extraKey[0] = extraKeyLow;
    m_extraKey[1] = extraKeyHigh;
    m_rect = rect;
    m_bitmap.Reset();
}

Microsoft::WRL::ComPtr<ID2D1Image> CEMLayerRenderCache::Lookup(const std::shared_ptr<void>& key, const RECT& rect,
                                                               uint32_t extraKeyLow, uint32_t extraKeyHigh)
{
    Lock guard(m_lock);
    // Keys match by address, not content; m_key keeps the stored object alive, so no newer key can
    // reuse its address and match by accident.
    if (m_key.get() == key.get() && EqualRect(&m_rect, &rect) && m_extraKey[0] == extraKeyLow &&
        m_extraKey[1] == extraKeyHigh)
        return m_image;
    return nullptr;
}

int32_t CEMLayerRenderCache::GetLayerIndex()
{
    Lock guard(m_lock);
    return m_layerIndex;
}
