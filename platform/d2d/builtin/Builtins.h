// The built-in effects this layer provides (those inside the custom effects' graphs and those the
// layer styles, adjustment layers and render passes use), each an ID2D1EffectImpl registered on
// every factory with its published CLSID, property indices and defaults.
#pragma once

namespace d2d {

class EffectRegistry;

void RegisterBuiltinEffects(EffectRegistry& registry);

void RegisterGaussianBlurEffect(EffectRegistry& registry);
void RegisterScaleEffect(EffectRegistry& registry);
void RegisterBorderEffect(EffectRegistry& registry);
void RegisterCropEffect(EffectRegistry& registry);
void RegisterArithmeticCompositeEffect(EffectRegistry& registry);
void RegisterShadowEffect(EffectRegistry& registry);
void RegisterAffineTransformEffect(EffectRegistry& registry);
void RegisterCompositeEffect(EffectRegistry& registry);
void RegisterBlendEffect(EffectRegistry& registry);
void RegisterBrightnessEffect(EffectRegistry& registry);
void RegisterConvolveMatrixEffect(EffectRegistry& registry);
void RegisterMorphologyEffect(EffectRegistry& registry);
void RegisterTableTransferEffect(EffectRegistry& registry);
void RegisterDiscreteTransferEffect(EffectRegistry& registry);
void RegisterDirectionalBlurEffect(EffectRegistry& registry);
void RegisterSaturationEffect(EffectRegistry& registry);
void RegisterPremultiplyEffect(EffectRegistry& registry);

// Test seam: the output rows of a band of the large-deviation blur's banded AVX2 passes (0, the
// default, takes its own; a negative value runs the AVX2 passes over a buffer of every row's
// results instead, the reference of the banded ones).
void SetBlurBandRowsForTesting(int rows);
// Test seam: true makes the crop scale every pixel by itself, the reference of its runs of whole
// coverage taken in vector lanes (false, the default).
void SetScalarCropRowsForTesting(bool scalar);

}  // namespace d2d
