// Shared pieces of the compositor tests: a layer stack of solid layers whose colour names them, and
// a table of passes that records every call the compositor makes (each pass's arguments kept
// whole) and answers with fresh bitmaps, so that the walk can be followed call by call.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBPtr.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/layers/stack/EMLayerCompositor.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/layers/stack/LayerCompositorPasses.h"

namespace compositortest {

using Microsoft::WRL::ComPtr;

// A straight B, G, R, A pixel.
struct Colour {
    int b = 0, g = 0, r = 0, a = 0;
    bool operator==(const Colour& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

// The opaque colour that names layer k.
inline Colour LayerColour(int k)
{
    return Colour{(20 + 30 * k) & 255, (200 - 20 * k) & 255, (5 + 11 * k) & 255, 255};
}
// The grey level that names layer k's mask.
inline int MaskLevel(int k)
{
    return (40 + 50 * k) & 255;
}

// A 32-bit bitmap of one colour.
CDIBPtr Solid(int width, int height, const Colour& colour);
// An 8-bit grey bitmap of one level.
CDIBPtr Grey(int width, int height, int level);

// One call the compositor made through its passes.
struct PassCall {
    std::string pass;  // "effects", "masked", "transform", "text", "chain", "styles"
    LayerRenderRequest request;           // effects
    ComPtr<ID2D1Bitmap1> bitmap;          // masked, transform: the bitmap drawn
    ComPtr<ID2D1Bitmap1> mask;            // masked
    D2D1_SIZE_U size{0, 0};               // masked, styles
    float opacity = 0.0f;                 // masked
    bool hasTransform = false;            // masked
    D2D1_MATRIX_3X2_F transform{};        // masked, transform
    int32_t premultiplied = -1;           // masked
    float feather = -1.0f;                // masked
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;  // transform
    float scale = 0.0f;                   // text, styles
    RECT rect{0, 0, 0, 0};                // text
    const void* object = nullptr;         // text, chain, styles: the settings or the style stack
    AdjustmentRenderScale renderScale{0.0f, 0, 0};  // chain
    ComPtr<ID2D1Image> image;             // styles: the image
    float maxOpacity = 0.0f;              // styles
    ComPtr<ID2D1Bitmap1> result;          // what the pass answered (a fresh bitmap)
};

// The recording table: every pass answers with a fresh bitmap of the size it would make (the
// background's for effects, the given size for masked, the bitmap's for transform, the rectangle's
// for text); the chain pass answers an empty chain of its own; the styles pass an effect over the
// image. A pass listed in failing answers empty.
class PassRecorder {
public:
    explicit PassRecorder(std::shared_ptr<CDirect2DContextWrapper> wrapper) : m_wrapper(std::move(wrapper)) {}
    LayerCompositorPasses Table();

    std::vector<PassCall> calls;
    std::vector<std::string> failing;
    // The chain the chain pass answers (made anew per call when empty).
    std::shared_ptr<CAdjustmentLayerEffectChain> chain;

    // The calls of one pass, in order.
    std::vector<PassCall> Of(const std::string& pass) const;

private:
    bool Fails(const std::string& pass) const;
    ComPtr<ID2D1Bitmap1> Fresh(D2D1_SIZE_U size);

    std::shared_ptr<CDirect2DContextWrapper> m_wrapper;
};

// The colour of a bitmap's first pixel, read back through the wrapper (after the drawing).
Colour FirstPixel(CDirect2DContextWrapper& wrapper, const ComPtr<ID2D1Bitmap1>& bitmap);

// Every scalar field and the shared pointers of a render request against the expected one, each
// mismatch reported with its field's name.
void ExpectSameScalars(const LayerRenderRequest& got, const LayerRenderRequest& want, const std::string& where);

}  // namespace compositortest
