// The pixel budget of the library: a bitmap or surface with more pixels, or more bytes, than the
// budget allows or than the process can address is refused before any memory is asked for, so
// that a hostile size (a 65535 x 65535 picture of 64-bit pixels) fails at once with a clear error
// instead of paging the machine to a halt on its way to failing.
#pragma once

#include <cstdint>

struct PixelBudget {
    uint64_t pixels;
    uint64_t bytes;
};

// 2^31 pixels, 32 GiB.
inline constexpr PixelBudget kDefaultPixelBudget{uint64_t{1} << 31, uint64_t{32} << 30};

// True when width x height pixels of bytesPerPixel bytes each fit the budget and the address space
// of the process (an empty size fits). False writes a line saying so to the debugger, naming what
// (a short text such as "surface") was refused; with what null it writes nothing, for a caller
// that reports the refusal in its own words.
bool FitsPixelBudget(uint64_t width, uint64_t height, uint64_t bytesPerPixel, const char* what) noexcept;

// The budget in force for the process.
PixelBudget CurrentPixelBudget() noexcept;

// Sets the budget for the process (a budget of 0 pixels or 0 bytes leaves that part at its
// default); returns the one in force before.
PixelBudget SetPixelBudget(PixelBudget budget) noexcept;
