// CEMLayerRenderCache: one cached rendering of the layer compositor, valid for the object it was
// made for (compared by address), an area and a caller's two-part key, and dependent on the layers
// up to its stored flat index. Every operation takes the cache's own mutex.
#pragma once

#include <windows.h>

#include <d2d1.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/DIBPtr.h"

class CEMLayerRenderCache {
public:
    CEMLayerRenderCache() = default;
    CEMLayerRenderCache(const CEMLayerRenderCache&) = delete;
    CEMLayerRenderCache& operator=(const CEMLayerRenderCache&) = delete;

    // Drops the image, the key and the bitmap; layer index -1, extra key and rectangle zero.
    void Invalidate();
    // Takes the image (the old one is released), the key, the index, the rectangle and the extra
    // key; the bitmap kept with an earlier rendering is released.
    void Store(Microsoft::WRL::ComPtr<ID2D1Image> image, std::shared_ptr<void> key, int32_t layerIndex,
               const RECT& rect, uint32_t extraKeyLow, uint32_t extraKeyHigh);
    // A new reference to the image when key is the stored object, rect equals the stored rectangle
    // and both halves of the extra key are equal; empty otherwise.
    Microsoft::WRL::ComPtr<ID2D1Image> Lookup(const std::shared_ptr<void>& key, const RECT& rect,
                                              uint32_t extraKeyLow, uint32_t extraKeyHigh);

    // The flat index up to which the rendering depends on the stack; -1 when invalid.
    int32_t GetLayerIndex();

private:
    std::mutex m_lock;
    Microsoft::WRL::ComPtr<ID2D1Image> m_image;
    std::shared_ptr<void> m_key;
    // A bitmap that may be kept with the rendering; it goes with the rendering.
    CDIBPtr m_bitmap;
    int32_t m_layerIndex = -1;
    uint32_t m_extraKey[2] = {0, 0};
    RECT m_rect{0, 0, 0, 0};
};
