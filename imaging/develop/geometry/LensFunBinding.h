// The process-wide binding of the lens-correction library, LensFunWrapper.dll, which makes the
// lens modifiers (CLensFunModWrapper) of the automatic lens-profile correction.
//
// The library is looked for once per process, on the first request, and only in the folder of
// the module that holds this binding, by full path: never in the current directory, so a
// LensFunWrapper.dll planted beside a document is not loaded. A library is used only when its
// LensWrapperInterfaceVersion export answers the version of this build's CLensProfileDesc (the
// record crosses into the library as it lies in memory); any other library of that name counts
// as absent and is unloaded again. A library missing at the first request is not looked for again:
// the binding then keeps null entries and every modifier request answers null.
#pragma once

#include <windows.h>

#include <cstdint>

#include "imaging/filters/lens/LensProfile.h"

constexpr wchar_t kLensFunLibraryName[] = L"LensFunWrapper.dll";

// What LensWrapperInterfaceVersion of a library that suits this build answers.
constexpr uint32_t LensWrapperInterfaceVersionOfThisBuild()
{
    return static_cast<uint32_t>(sizeof(CLensProfileDesc)) << 8 | 1u;
}

using CreateLensFunModWrapperFunction = CLensFunModWrapper* (*)(CLensProfileDesc profile);
using LensWrapperInterfaceVersionFunction = uint32_t (*)();

struct LensFunBinding {
    HMODULE module;                          // null when no suitable library was loaded
    CreateLensFunModWrapperFunction create;  // "CreateLensFunModWrapper"
    FARPROC retrieveDatabase;                // "RetrieveLensFunDB", kept, never called
    FARPROC releaseDatabase;                 // "ReleaseLensFunDB", kept, never called
};

// The process-wide binding, made and loaded on the first call (later calls read it without a
// lock). Null only when the record could not be allocated; the next call then tries again.
LensFunBinding* GetLensFunBinding();

// Fills the record: every entry null, then the library of the binding's folder when it loads and
// answers this build's interface version, with its entries looked up in the order
// RetrieveLensFunDB, CreateLensFunModWrapper, ReleaseLensFunDB. Returns the record.
LensFunBinding* LoadLensFunBinding(LensFunBinding* binding);

// A new modifier for the profile (owned by the caller), or null when the binding or its create
// entry is missing or the library answers null. The library receives its own copy of the profile.
CLensFunModWrapper* CreateLensModifier(const LensFunBinding* binding, CLensProfileDesc profile);

// Test seam: forgets the process-wide binding (a library it loaded stays loaded, and so do the
// modifiers made from it) and makes the next request look in folder (with or without its final
// backslash; empty: no folder, so nothing is loaded) instead of the module's own folder. Null
// restores the module's folder.
void ResetLensFunBindingForTesting(const wchar_t* folder);
