// What the five Direct2D-backed develop effect filters (skin tune, dehaze, photo effect, colour
// look-up table, solid colour) share. None of them has a CPU path of its own: each draws its
// Direct2D custom effect on a context of its own, which the module's CPU Direct2D layer renders.
// Two of them keep an effect runner for their lifetime; the other three make a context for every
// run (RunD2DEffectOnOwnContext, the steps of RunD2DEffect without the process-wide manager that
// nothing in this module installs).
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <functional>
#include <memory>

#include "core/DIBPtr.h"

class CD2DEffectRunner;
class CDirect2DContextWrapper;

using EffectRegistration = HRESULT (*)(ID2D1Factory1* factory);

// How making an effect on a context went.
enum class EffectMade { Made, NotRegistered, NotCreated };

// Registers the effect class on the wrapper's factory and creates one on its device context.
EffectMade MakeRegisteredEffect(Microsoft::WRL::ComPtr<ID2D1Effect>& effect,
                                const std::shared_ptr<CDirect2DContextWrapper>& wrapper, EffectRegistration reg,
                                REFCLSID effectId);

// The runner filters' run: on the first call the runner is made (16 bits per channel for sources of
// format 48 or 80) and kept; the source is uploaded; an effect is registered, created and kept in
// the runner when it holds none; setProperties sets the run's property values; the effect is
// rendered into a new bitmap (296, or 48 for 16-bit sources). Empty at the first failure.
CDIBPtr RunOnEffectRunner(std::unique_ptr<CD2DEffectRunner>& runner, const CDIBPtr& source, EffectRegistration reg,
                          REFCLSID effectId, const std::function<void(ID2D1Effect*)>& setProperties);

// Test seam: hook is called with the device context of every context a develop effect filter
// draws on, before the effect's properties are set (null: none). Returns the previous hook.
using DevelopEffectContextHook = void (*)(ID2D1DeviceContext* context);
DevelopEffectContextHook SetDevelopEffectContextHookForTesting(DevelopEffectContextHook hook);
// Calls the hook, when one is set, with the wrapper's device context.
void ShowDevelopEffectContext(const std::shared_ptr<CDirect2DContextWrapper>& wrapper);
