// The guard around calls into host plug-ins.
//
// PlugInGuardInvoke calls a body function inside a frame of its own whose exception handler sees
// every exception that travels up to it: a fault the plug-in raised and did not handle itself (an
// access violation, a division by zero, a foreign C++ exception, RaiseException ...). The handler
// records the exception, unwinds the stack back to the guard frame and the guard returns with
// PlugInFault::caught set. Exceptions the plug-in handles inside its own frames never reach the guard
// (the handler is frame-based, not vectored), and the C++ exceptions of this module's own runtime
// pass through it untouched, so that our callbacks may throw through a plug-in to our own catch.
//
// The body runs between the guard frame and the plug-in. It must hold no object with a destructor
// while it calls the plug-in: the frames between the fault and the guard are unwound without their
// clean-ups.
#pragma once

#include <windows.h>

#include <cstdint>
#include <type_traits>

struct PlugInFault {
    DWORD code = 0;              // the exception code (0xC0000005 for an access violation)
    void* address = nullptr;     // where it was raised
    bool caught = false;         // set when the guard caught an exception
    void* foreignObject = nullptr;  // a caught C++ exception object of the plug-in's own runtime
};

extern "C" intptr_t PlugInGuardInvoke(intptr_t (*body)(void* context), void* context, PlugInFault* fault);

namespace plugin_guard_detail {

template <class Call>
intptr_t Trampoline(void* context)
{
    using Result = decltype((*static_cast<Call*>(context))());
    if constexpr (std::is_pointer_v<Result>)
        return reinterpret_cast<intptr_t>((*static_cast<Call*>(context))());
    else
        return static_cast<intptr_t>((*static_cast<Call*>(context))());
}

}  // namespace plugin_guard_detail

// Runs call() inside the guard and returns its result converted to intptr_t; when the call raised an
// exception the result is 0 and fault.caught is set.
// Hands a caught C++ exception object back to the plug-in's runtime, which frees it.
void ReleaseForeignException(PlugInFault& fault);

template <class Call>
intptr_t RunPlugInGuarded(Call& call, PlugInFault& fault)
{
    fault = PlugInFault{};
    intptr_t result = PlugInGuardInvoke(&plugin_guard_detail::Trampoline<Call>, &call, &fault);
    if (!fault.caught)
        return result;
    ReleaseForeignException(fault);
    return 0;
}

// True for an exception raised by this module's own C++ runtime (which the guard lets pass).
bool IsOwnRuntimeException(const EXCEPTION_RECORD* record);
