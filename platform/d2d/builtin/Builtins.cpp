#include "platform/d2d/builtin/Builtins.h"

namespace d2d {

void RegisterBuiltinEffects(EffectRegistry& registry) {
  RegisterGaussianBlurEffect(registry);
  RegisterScaleEffect(registry);
  RegisterBorderEffect(registry);
  RegisterCropEffect(registry);
  RegisterArithmeticCompositeEffect(registry);
}

}  // namespace d2d
