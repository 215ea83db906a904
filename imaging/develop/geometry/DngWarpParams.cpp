#include "imaging/develop/geometry/DngWarpParams.h"

#include <cstring>

namespace {

bool SameBits(const double& a, const double& b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

}  // namespace

dng_warp_params_rectilinear::dng_warp_params_rectilinear()
    : m_nPlanes(1), m_adRadial{}, m_adTangential{}, m_dCenterX(0.5), m_dCenterY(0.5)
{
    for (uint32_t p = 0; p < kMaxPlanes; ++p)
        m_adRadial[p][0] = 1.0;
}

bool dng_warp_params_rectilinear::IsSameBits(const dng_warp_params_rectilinear& other) const
{
    if (m_nPlanes != other.m_nPlanes || !SameBits(m_dCenterX, other.m_dCenterX) ||
        !SameBits(m_dCenterY, other.m_dCenterY))
        return false;
    for (uint32_t p = 0; p < kMaxPlanes; ++p) {
        for (int k = 0; k < 4; ++k)
            if (!SameBits(m_adRadial[p][k], other.m_adRadial[p][k]))
                return false;
        for (int k = 0; k < 2; ++k)
            if (!SameBits(m_adTangential[p][k], other.m_adTangential[p][k]))
                return false;
    }
    return true;
}

bool dng_warp_params_rectilinear::IsRadNOPAll() const
{
    const uint32_t planes = m_nPlanes < kMaxPlanes ? m_nPlanes : kMaxPlanes;
    for (uint32_t p = 0; p < planes; ++p) {
        const double* k = m_adRadial[p];
        if (!(k[0] == 1.0 && k[1] == 0.0 && k[2] == 0.0 && k[3] == 0.0))
            return false;
    }
    return true;
}

bool dng_warp_params_rectilinear::IsTanNOPAll() const
{
    const uint32_t planes = m_nPlanes < kMaxPlanes ? m_nPlanes : kMaxPlanes;
    for (uint32_t p = 0; p < planes; ++p)
        if (!(m_adTangential[p][0] == 0.0 && m_adTangential[p][1] == 0.0))
            return false;
    return true;
}

double dng_warp_params_rectilinear::EvaluateRatio(uint32_t plane, double r2) const
{
    const double* k = m_adRadial[plane];
    return k[0] + r2 * (k[1] + r2 * (k[2] + r2 * k[3]));
}

void dng_warp_params_rectilinear::EvaluateTangential(uint32_t plane, double r2, double dy, double dx, double dy2,
                                                     double dx2, double& vertical, double& horizontal) const
{
    const double kt0 = m_adTangential[plane][0], kt1 = m_adTangential[plane][1];
    vertical = kt1 * 2.0 * dy * dx + kt0 * (r2 + 2.0 * dy2);
    horizontal = kt0 * 2.0 * dy * dx + kt1 * (r2 + 2.0 * dx2);
}
