// The built-in effects this layer provides (those inside the custom effects' graphs), each an
// ID2D1EffectImpl registered on every factory with its published CLSID, property indices and
// defaults.
#pragma once

namespace d2d {

class EffectRegistry;

void RegisterBuiltinEffects(EffectRegistry& registry);

void RegisterGaussianBlurEffect(EffectRegistry& registry);
void RegisterScaleEffect(EffectRegistry& registry);
void RegisterBorderEffect(EffectRegistry& registry);
void RegisterCropEffect(EffectRegistry& registry);
void RegisterArithmeticCompositeEffect(EffectRegistry& registry);

}  // namespace d2d
