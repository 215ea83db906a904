// The client drawing context a text layer's layout is drawn with: handed by the layout's Draw to
// every callback of the text renderer and to the inline objects, which draw their own layouts
// with it.
#pragma once

#include <d2d1_1.h>

#include <cstdint>
#include <vector>

struct TextDrawingContext {
    ID2D1DeviceContext* DeviceContext = nullptr;      // being drawn on (not referenced)
    ID2D1Brush* DefaultBrush = nullptr;               // the settings' text brush
    ID2D1PathGeometry* PathGeometry = nullptr;        // the path in path mode, otherwise none
    const std::vector<float>* CharacterPositions = nullptr;  // in path mode, otherwise none
    // While an inline object draws its own layout: the object's position in the layer's text.
    uint32_t InlinePosition = 0;
};
