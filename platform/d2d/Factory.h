// The layer's Direct2D factory. Code that would call D2D1CreateFactory calls d2d::CreateFactory
// with the same arguments and gets an ID2D1Factory1 whose devices and device contexts render
// effects on the CPU. Effects register with RegisterEffectFromString or FromStream (registering
// a CLSID again succeeds) and are removed with UnregisterEffect; CreateDevice takes any
// IDXGIDevice and keeps only its feature level; CreatePathGeometry (both versions) makes the path
// geometries of draw/PathGeometry.h. The built-in effects (builtin/Builtins.h: those the custom
// graphs, the layer styles, adjustment layers and render passes use) are registered from the start.
// Other factory methods answer E_NOTIMPL.
#pragma once

#include "platform/d2d/D2DCompat.h"

namespace d2d {

HRESULT CreateFactory(D2D1_FACTORY_TYPE factoryType, REFIID riid, const D2D1_FACTORY_OPTIONS* options, void** factory);

}  // namespace d2d
