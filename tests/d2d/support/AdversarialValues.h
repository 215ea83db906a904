// Bit-level helpers and a fixed sequence of test values with adversarial members, for the tests
// that compare two forms of a computation bit for bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace d2dtest {

inline double FromBits(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
inline uint64_t BitsOf(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}
inline uint32_t BitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Values in [-1, 2) from a fixed sequence; with `adversarial`, about one value in `every` is
// taken from a list of NaNs (quiet and signalling, both signs, several payloads), infinities,
// huge, denormal and signed-zero values, so that unlike NaNs meet in one sum.
class Values {
 public:
  Values(uint32_t seed, bool adversarial, uint32_t every = 6) : state_(seed), adversarial_(adversarial), every_(every) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    const uint32_t r = state_ >> 8;
    static const double kSpecial[] = {
        FromBits(0x7FF8000000000000ull), FromBits(0xFFF8000000000000ull), FromBits(0x7FF80000DEADBEEFull),
        FromBits(0xFFF4000000000123ull), FromBits(0x7FF0000000000001ull), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 3.4e38, -1.0e300, 4.9e-324, -0.0, 0.0};
    if (adversarial_ && r % every_ == 0) return kSpecial[(r / every_) % (sizeof kSpecial / sizeof kSpecial[0])];
    return double(r % 3000000) / 1000000.0 - 1.0;
  }

 private:
  uint32_t state_;
  bool adversarial_;
  uint32_t every_;
};

}  // namespace d2dtest
