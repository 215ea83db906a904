// Effects made on a context, the runner filters' run and the test seam of the develop effects.
#include "imaging/develop/effects/DevelopEffectContext.h"

#include <atomic>
#include <new>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "imaging/effects/framework/D2DEffectRunner.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"

using Microsoft::WRL::ComPtr;

namespace {

std::atomic<DevelopEffectContextHook> g_contextHook{nullptr};

}  // namespace

DevelopEffectContextHook SetDevelopEffectContextHookForTesting(DevelopEffectContextHook hook)
{
    return g_contextHook.exchange(hook);
}

void ShowDevelopEffectContext(const std::shared_ptr<CDirect2DContextWrapper>& wrapper)
{
    DevelopEffectContextHook hook = g_contextHook.load();
    if (hook == nullptr || !wrapper)
        return;
    ComPtr<ID2D1DeviceContext> context;
    wrapper->GetDeviceContext(context);
    if (context)
        hook(context.Get());
}

EffectMade MakeRegisteredEffect(ComPtr<ID2D1Effect>& effect, const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                EffectRegistration reg, REFCLSID effectId)
{
    effect.Reset();
    if (!wrapper)
        return EffectMade::NotRegistered;
    ComPtr<ID2D1Factory1> factory;
    wrapper->GetFactory(factory);
    if (!factory || FAILED(reg(factory.Get())))
        return EffectMade::NotRegistered;
    ComPtr<ID2D1DeviceContext> context;
    wrapper->GetDeviceContext(context);
    if (!context || FAILED(context->CreateEffect(effectId, effect.GetAddressOf())) || !effect) {
        effect.Reset();
        return EffectMade::NotCreated;
    }
    return EffectMade::Made;
}

CDIBPtr RunOnEffectRunner(std::unique_ptr<CD2DEffectRunner>& runner, const CDIBPtr& source, EffectRegistration reg,
                          REFCLSID effectId, const std::function<void(ID2D1Effect*)>& setProperties)
{
    if (source.IsNull())
        return CDIBPtr();
    if (!runner) {
        const int32_t format = source->GetFormat();
        try {
            runner = std::make_unique<CD2DEffectRunner>(format == kPixelFormatRGBA64 || format == kPixelFormatGray16);
        } catch (const std::bad_alloc&) {
            return CDIBPtr();
        }
    }
    if (!runner->SetSourceImage(source))
        return CDIBPtr();
    const std::shared_ptr<CDirect2DContextWrapper> wrapper = runner->GetContextWrapper();
    ShowDevelopEffectContext(wrapper);
    ComPtr<ID2D1Effect> effect = runner->GetEffect();
    if (!effect) {
        if (MakeRegisteredEffect(effect, wrapper, reg, effectId) != EffectMade::Made)
            return CDIBPtr();
        runner->SetEffect(effect);
    }
    setProperties(effect.Get());
    return runner->RenderEffectToDIB();
}
