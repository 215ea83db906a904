#include "imaging/layers/LayerMatrix.h"

bool IsIdentityMatrix(const D2D1_MATRIX_3X2_F& m)
{
    return m._11 == 1.0f && m._12 == 0.0f && m._21 == 0.0f && m._22 == 1.0f && m._31 == 0.0f && m._32 == 0.0f;
}
