// 3x2 matrix helpers computed here, so that the module never imports them from d2d1.dll
// (D2D1InvertMatrix, D2D1IsMatrixInvertible, D2D1MakeSkewMatrix, D2D1MakeRotateMatrix).
#pragma once

#include <d2d1.h>

namespace d2d {

// The determinant m11*m22 - m12*m21 of the linear part.
double Determinant(const D2D1_MATRIX_3X2_F& m);
// True when the determinant is not zero (and finite).
bool IsInvertible(const D2D1_MATRIX_3X2_F& m);
// Inverts in place; false (matrix unchanged) when it is not invertible.
bool Invert(D2D1_MATRIX_3X2_F& m);
// a then b (row vectors: p * a * b).
D2D1_MATRIX_3X2_F Multiply(const D2D1_MATRIX_3X2_F& a, const D2D1_MATRIX_3X2_F& b);
// Skew by angleX and angleY degrees about center.
D2D1_MATRIX_3X2_F Skew(float angleX, float angleY, D2D1_POINT_2F center);
// Clockwise rotation by angle degrees about center, as Direct2D draws it (y down).
D2D1_MATRIX_3X2_F Rotation(float angle, D2D1_POINT_2F center);
D2D1_POINT_2F TransformPoint(const D2D1_MATRIX_3X2_F& m, D2D1_POINT_2F p);

}  // namespace d2d
