// The one DirectWrite factory of the text layers: every text format, layout and inline object of
// the process is made through it.
#pragma once

#include <dwrite.h>

// The shared (DWRITE_FACTORY_TYPE_SHARED) IDWriteFactory, created on the first call, once even
// when several threads ask at the same time. The caller receives no reference of its own and
// must not release it; the factory is released when the module's statics are destroyed. Null
// when the factory could not be created (no text layout can be made then).
IDWriteFactory* GetDWriteFactory();
