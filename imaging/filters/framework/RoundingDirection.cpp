#include "imaging/filters/framework/RoundingDirection.h"

#include <immintrin.h>

#include <cstdint>

static_assert(FE_TONEAREST == 0 && FE_DOWNWARD == 0x400 && FE_UPWARD == 0x800 && FE_TOWARDZERO == 0xC00,
              "the x87 encoding of the rounding directions");

// Kept out of line so that it orders like the runtime's call.
[[gnu::noinline]] void SetRoundingDirection(unsigned mode)
{
    uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control) : : "memory");
    control = static_cast<uint16_t>((control & ~0x0C00u) | mode);
    __asm__ volatile("fldcw %0" : : "m"(control) : "memory");
    _mm_setcsr((_mm_getcsr() & ~0x6000u) | mode << 3);
}
