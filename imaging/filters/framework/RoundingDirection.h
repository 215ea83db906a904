// The rounding direction of the floating-point units for the remaps that take the floor of a
// position through the current rounding mode (the samplers convert positions to pixel indices in
// the thread's mode): RowRounding sets round toward minus infinity for the rest of a row and goes
// back to nearest when the row ends, however it ends.
#pragma once

#include <cfenv>

// Sets the rounding direction of both units as fesetround would (FE_TONEAREST, FE_DOWNWARD,
// FE_UPWARD or FE_TOWARDZERO): the x87 control word's bits 10-11 and the MXCSR's bits 13-14,
// nothing else. The runtime's fesetround first asks CPUID whether there is SSE (always, on this
// target), which on a virtual machine costs a few microseconds a call, twice a row.
void SetRoundingDirection(unsigned mode);

class RowRounding {
public:
    RowRounding() { SetRoundingDirection(FE_DOWNWARD); }
    ~RowRounding() { SetRoundingDirection(FE_TONEAREST); }
    RowRounding(const RowRounding&) = delete;
    RowRounding& operator=(const RowRounding&) = delete;
};
