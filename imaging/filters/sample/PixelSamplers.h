// The pixel samplers of the geometric remaps: each computes one target pixel from a source bitmap
// at a real source position (x = column, y = row as stored; the sample point of pixel (i, j) is
// exactly (i, j)). They keep no state, allocate nothing and only read the source, so any number of
// threads may call them on one source.
//
// Families:
// - quarter-pixel: bilinear with the fraction cut to quarters, integer arithmetic only;
// - bilinear in double precision, truncated toward zero;
// - bicubic with the cubic convolution kernel a = -1 (single-precision weights and sums), with
//   clamped edges or a background colour outside the source; the interior is not normalised;
// - per-channel bilinear and bicubic, with separate positions for red, green and blue (green also
//   serves alpha); their whole parts follow the thread's rounding mode.
// The bicubic and per-channel results become integers in the thread's current rounding mode; the
// samplers never change the mode.
//
// Positions below 0 (down to -0.5 reach the quarter-pixel and bilinear samplers from a remap that
// tests coverage by rounding) are taken as 0, the edge pixel. No sampler reads outside the source.
//
// Layouts: 8-bit grey; 24-bit B, G, R; 32-bit B, G, R, A; 64-bit R, G, B, A as 16-bit words.
// Background values: 24-bit and the per-channel members a COLORREF (red bits 0-7, green 8-15,
// blue 16-23); 8-bit a grey byte; 32-bit a value in pixel memory order (B bits 0-7 ... A 24-31);
// 64-bit a value in pixel memory order (R bits 0-15, G 16-31, B 32-47, A 48-63).
#pragma once

#include <cstdint>

// Quarter-pixel samplers. The row member gets a pointer to row trunc(y) and the quarter-row term
// 4 x trunc(4 x fraction of y) from its caller; it uses y only to find the last row.
void InterpolateQuarterPixel24(const uint8_t* row0, uint32_t stride, uint8_t* dest, int32_t width, int32_t height,
                               double x, double y);
void InterpolateQuarterPixel24Row(const uint8_t* row, uint32_t stride, uint8_t* dest, int32_t width, int32_t height,
                                  double x, double y, int32_t quarterRowTerm);
void InterpolateQuarterPixel8(const uint8_t* row0, uint32_t stride, uint8_t* dest, int32_t width, int32_t height,
                              double x, double y);

// Bilinear samplers. The row members get row iy and the row below it (row iy again at the last
// row) and iy itself.
void InterpolateBilinear24(const uint8_t* row0, uint32_t stride, uint8_t* dest, int32_t width, int32_t height,
                           double x, double y);
void InterpolateBilinearRows32(const uint8_t* row, const uint8_t* rowBelow, int32_t width, uint8_t* dest, double x,
                               double y, int32_t iy);
void InterpolateBilinearRows64(const uint16_t* row, const uint16_t* rowBelow, int32_t width, uint16_t* dest, double x,
                               double y, int32_t iy);

// Per-channel bilinear samplers over a table of row pointers (entry j = row j); positions in the
// order red, blue, green.
void InterpolateBilinearPerChannel24(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                     double xR, double yR, double xB, double yB, double xG, double yG);
void InterpolateBilinearPerChannel32(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                     double xR, double yR, double xB, double yB, double xG, double yG);
void InterpolateBilinearPerChannel64(const uint16_t* const* rows, uint16_t* dest, int32_t width, int32_t height,
                                     double xR, double yR, double xB, double yB, double xG, double yG);

// The cubic convolution kernel with a = -1 at a distance.
float InterpolationCubicWeight(float distance);

// Bicubic samplers. useBackground 0 clamps taps into the source; otherwise taps outside it are the
// background. The 32- and 64-bit members get the four rows iy - 1 .. iy + 2, already clamped into
// the source by the caller, and use them as passed. With skipIfTransparent, an interior sample
// whose 16 taps include alpha 0 writes nothing and returns false; otherwise they return true.
void InterpolateBicubic8(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width, int32_t height, double x,
                         double y, int32_t useBackground, uint8_t background);
void InterpolateBicubic24(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width, int32_t height, double x,
                          double y, int32_t useBackground, uint32_t background);
bool InterpolateBicubic32(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height, double x, double y,
                          int32_t iy, int32_t useBackground, uint32_t background, int32_t skipIfTransparent);
bool InterpolateBicubic64(const uint16_t* const* rows, uint16_t* dest, int32_t width, int32_t height, double x,
                          double y, int32_t iy, int32_t useBackground, uint64_t background,
                          int32_t skipIfTransparent);

// Per-channel bicubic samplers; positions in the order green, red, blue. A background tap's alpha
// is bits 24-31 of the colour value (0 for a plain COLORREF), scaled like the other channels.
void InterpolateBicubicPerChannel24(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width, int32_t height,
                                    double xG, double yG, double xR, double yR, double xB, double yB,
                                    int32_t useBackground, uint32_t background);
void InterpolateBicubicPerChannel32(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                    double xG, double yG, double xR, double yR, double xB, double yB,
                                    int32_t useBackground, uint32_t background);
void InterpolateBicubicPerChannel64(const uint16_t* const* rows, uint16_t* dest, int32_t width, int32_t height,
                                    double xG, double yG, double xR, double yR, double xB, double yB,
                                    int32_t useBackground, uint32_t background);

// AVX2 members of the 8-bit per-channel samplers, for a CPU that has AVX2 (ActiveIsa() == Isa::Avx2): the
// channels run side by side in the lanes of one vector with the operations of the members above,
// which they match bit for bit (the bicubic ones take the edge cases to those members).
void InterpolateBilinearPerChannel24Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                         double xR, double yR, double xB, double yB, double xG, double yG);
void InterpolateBilinearPerChannel32Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                         double xR, double yR, double xB, double yB, double xG, double yG);
void InterpolateBicubicPerChannel24Avx2(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width,
                                        int32_t height, double xG, double yG, double xR, double yR, double xB,
                                        double yB, int32_t useBackground, uint32_t background);
void InterpolateBicubicPerChannel32Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                        double xG, double yG, double xR, double yR, double xB, double yB,
                                        int32_t useBackground, uint32_t background);
// The AVX2 member of the 64-bit per-channel bicubic sampler: the four channels in the lanes of one
// vector, each with its own position's weights; the same bits (the edges are the scalar member's).
void InterpolateBicubicPerChannel64Avx2(const uint16_t* const* rows, uint16_t* dest, int32_t width, int32_t height,
                                        double xG, double yG, double xR, double yR, double xB, double yB,
                                        int32_t useBackground, uint32_t background);

// AVX2 row members of the 8-bit per-channel bilinear samplers: count pixels, pixel i from the
// positions xR[i], yR[i], xB[i], yB[i], xG[i], yG[i] into dest + i x (3 or 4) bytes, four pixels at a
// time in the lanes of one vector of doubles; each pixel gets the bits of the one-pixel members.
void InterpolateBilinearPerChannelRow24Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                            const double* xR, const double* yR, const double* xB, const double* yB,
                                            const double* xG, const double* yG, int32_t count);
void InterpolateBilinearPerChannelRow32Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                            const double* xR, const double* yR, const double* xB, const double* yB,
                                            const double* xG, const double* yG, int32_t count);

// AVX2 row members of the 8-bit per-channel bicubic samplers: count pixels, pixel i from the
// positions xG[i], yG[i], xR[i], yR[i], xB[i], yB[i] into dest + i x (3 or 4) bytes, interior
// samples eight at a time (one pixel in each lane of a vector), the others through the one-pixel
// members; each pixel gets the bits of the one-pixel members.
void InterpolateBicubicPerChannelRow24Avx2(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width,
                                           int32_t height, const double* xG, const double* yG, const double* xR,
                                           const double* yR, const double* xB, const double* yB, int32_t count,
                                           int32_t useBackground, uint32_t background);
void InterpolateBicubicPerChannelRow32Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height,
                                           const double* xG, const double* yG, const double* xR, const double* yR,
                                           const double* xB, const double* yB, int32_t count, int32_t useBackground,
                                           uint32_t background);

// AVX2 members of the 24- and 32-bit bicubic samplers, for a CPU that has AVX2: the same bits as
// the members above (the interior reads each tap row with one load; the edges are theirs).
void InterpolateBicubic24Avx2(const uint8_t* row0, int32_t stride, uint8_t* dest, int32_t width, int32_t height,
                              double x, double y, int32_t useBackground, uint32_t background);
bool InterpolateBicubic32Avx2(const uint8_t* const* rows, uint8_t* dest, int32_t width, int32_t height, double x,
                              double y, int32_t iy, int32_t useBackground, uint32_t background,
                              int32_t skipIfTransparent);
