// CWhiteBalanceTintTemp: turns a temperature offset and a tint offset (each -1 to 1) into three
// channel gains: the colour of a black body whose temperature follows the offset, times a
// green-magenta tint colour, each normalised by its own integer luma.
#pragma once

struct WhiteBalanceGains {
    float red, green, blue;
};

class CWhiteBalanceTintTemp {
public:
    // (1, 1, 1) for offsets of exactly 0. Otherwise, with the offsets held to [-1, 1] (a value
    // that is not a number counts as -1): K = 4990 + 45010 t^2 above 0, 4990 + 3070 t at or below
    // (each product in float, truncated), the black-body colour of K and the tint colour of
    // m = trunc(100 n); gain = (tint / its luma) x (temperature / its luma), in double.
    static WhiteBalanceGains TempTintToChannelGains(float temperatureOffset, float tintOffset);
};
