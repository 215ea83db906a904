// Rounding to nearest with ties to even at the cost of one instruction, for the develop pixel
// passes, which round through single precision in the processor's default mode. A NearestRounding
// object puts the rounding mode of both floating-point units to nearest for as long as it lives (a
// row, for instance) and back to the thread's own afterwards; inside it, RoundToNearestInScope
// gives exactly what RoundHalfEven gives, through the processor's conversion.
#pragma once

#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>

class NearestRounding {
public:
    NearestRounding() : m_savedSse(_mm_getcsr())
    {
        __asm__ volatile("fnstcw %0" : "=m"(m_savedX87) : : "memory");
        m_changed = (m_savedSse & kSseRoundingBits) != 0 || (m_savedX87 & kX87RoundingBits) != 0;
        if (m_changed) {
            // Both units: the library's exponential works on the x87 unit.
            const uint16_t x87 = static_cast<uint16_t>(m_savedX87 & ~kX87RoundingBits);
            __asm__ volatile("fldcw %0" : : "m"(x87) : "memory");
            _mm_setcsr(m_savedSse & ~kSseRoundingBits);
        }
    }
    ~NearestRounding()
    {
        if (m_changed) {
            __asm__ volatile("fldcw %0" : : "m"(m_savedX87) : "memory");
            _mm_setcsr(m_savedSse);
        }
    }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

private:
    static constexpr unsigned kSseRoundingBits = 0x6000u;
    static constexpr uint16_t kX87RoundingBits = 0x0C00u;
    unsigned m_savedSse;
    uint16_t m_savedX87 = 0;
    bool m_changed = false;
};

// Inside a NearestRounding scope: value to single precision, held to +-2^30 (NaN to -2^31, which
// every caller's clamp takes to its low end), then to the nearest integer, ties to even.
inline int32_t RoundToNearestInScope(double value)
{
    const float f = std::min(std::max(static_cast<float>(value), -1073741824.0f), 1073741824.0f);
    return _mm_cvtss_si32(_mm_set_ss(f));
}
inline int32_t RoundToNearestInScope(float value)
{
    const float f = std::min(std::max(value, -1073741824.0f), 1073741824.0f);
    return _mm_cvtss_si32(_mm_set_ss(f));
}
