// The channel gains of a white balance given as a temperature and a tint: they divide out the
// colour cast that a black body of that temperature and the tint's colour would give a neutral.
#pragma once

#include <cstdint>

// (r, g, b) = 1 / ((tint_X / lt x temperature_X / lc - 1) x strength + 1) per channel X, with the
// black-body colour of temperature (CColorTemperature, 8 bits a channel), the tint colour (t > 0:
// green-tinted (255 - t, 255, 255 - t); t < 0: (255 - |t| / 2, 255 - |t|, 255); 255 - u the
// complement of u's low byte) and their luminances (306 R + 601 G + 117 B) >> 10, 1 where that is
// 0. All 1.0 for temperature 0 and tint 0. A temperature that is not above 0 takes white as its
// colour (a black body of 0 K has none).
void ComputeWhiteBalanceMultipliers(int32_t temperature, int32_t tint, double& r, double& g, double& b,
                                    double strength);
