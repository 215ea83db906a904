// dng_warp_params_rectilinear: the parameters of the DNG rectilinear warp (the lens correction of
// the WarpRectilinear opcode) in the opcode's normalised form: per colour plane four radial terms
// kr0..kr3 and two tangential terms kt0, kt1, and the optical centre as fractions of the image's
// width and height. The default is the identity warp of one plane centred in the image.
#pragma once

#include <cstdint>

class dng_warp_params_rectilinear {
public:
    static constexpr uint32_t kMaxPlanes = 4;

    dng_warp_params_rectilinear();

    // Every field compared by its bits (so -0.0 differs from 0.0); padding takes no part.
    bool IsSameBits(const dng_warp_params_rectilinear& other) const;

    // The identity tests over the planes in use: radial terms (1, 0, 0, 0), tangential terms
    // (0, 0), or both.
    bool IsRadNOPAll() const;
    bool IsTanNOPAll() const;
    bool IsNOPAll() const { return IsRadNOPAll() && IsTanNOPAll(); }

    // The radial ratio of a plane at the squared normalised radius r2:
    // kr0 + kr1 r2 + kr2 r2^2 + kr3 r2^3.
    double EvaluateRatio(uint32_t plane, double r2) const;
    // The tangential displacement of a plane for the normalised offset (dy, dx) from the centre,
    // r2 and the squares dy2, dx2, as (vertical, horizontal):
    // (kt1 2 dy dx + kt0 (r2 + 2 dy2), kt0 2 dy dx + kt1 (r2 + 2 dx2)).
    void EvaluateTangential(uint32_t plane, double r2, double dy, double dx, double dy2, double dx2,
                            double& vertical, double& horizontal) const;

    uint32_t m_nPlanes;
    double m_adRadial[kMaxPlanes][4];
    double m_adTangential[kMaxPlanes][2];
    double m_dCenterX;
    double m_dCenterY;
};
