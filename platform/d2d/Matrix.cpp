/*
 * Does 3x2 affine matrix arithmetic for row vectors, with the translation in the third row. Invert
 * and IsInvertible both judge a matrix by Determinant, while Skew and Rotation fold the centre
 * into the translation so that TransformPoint leaves the centre where it is. The functions share
 * no state.
 */
#include "platform/d2d/Matrix.h"

#include <cmath>

namespace d2d {

double Determinant(const D2D1_MATRIX_3X2_F& m) {
  // Widening to double before multiplying keeps the products of two floats exact and free of
  // overflow, so a non-finite result means an element was infinite or NaN.
  return double(m._11) * m._22 - double(m._12) * m._21;
}

bool IsInvertible(const D2D1_MATRIX_3X2_F& m) {
  double det = Determinant(m);
  return det != 0.0 && std::isfinite(det);
}

bool Invert(D2D1_MATRIX_3X2_F& m) {
  double det = Determinant(m);
  if (det == 0.0 || !std::isfinite(det)) return false;
  // All six elements are copied first because the assignments below overwrite m. Scale 2 with
  // translation (10, 0) has determinant 4 and becomes scale 0.5 with translation (-5, 0).
  double a = m._11, b = m._12, c = m._21, d = m._22, x = m._31, y = m._32;
  m._11 = float(d / det);
  m._12 = float(-b / det);
  m._21 = float(-c / det);
  m._22 = float(a / det);
  m._31 = float((c * y - d * x) / det);
  m._32 = float((b * x - a * y) / det);
  return true;
}

D2D1_MATRIX_3X2_F Multiply(const D2D1_MATRIX_3X2_F& a, const D2D1_MATRIX_3X2_F& b) {
  D2D1_MATRIX_3X2_F r;
  r._11 = a._11 * b._11 + a._12 * b._21;
  r._12 = a._11 * b._12 + a._12 * b._22;
  r._21 = a._21 * b._11 + a._22 * b._21;
  r._22 = a._21 * b._12 + a._22 * b._22;
  r._31 = a._31 * b._11 + a._32 * b._21 + b._31;
  r._32 = a._31 * b._12 + a._32 * b._22 + b._32;
  return r;
}

D2D1_MATRIX_3X2_F Skew(float angleX, float angleY, D2D1_POINT_2F center) {
  const double toRadians = 3.14159265358979323846 / 180.0;
  float tx = float(std::tan(angleX * toRadians));
  float ty = float(std::tan(angleY * toRadians));
  D2D1_MATRIX_3X2_F r;
  r._11 = 1.0f;
  r._12 = ty;
  r._21 = tx;
  r._22 = 1.0f;
  // Cancels the shift at the centre: with angleX 45 and centre (0, 10), tx is 1 and _31 is -10, so
  // the centre's x stays 0 + 10 - 10 = 0.
  r._31 = -center.y * tx;
  r._32 = -center.x * ty;
  return r;
}

D2D1_MATRIX_3X2_F Rotation(float angle, D2D1_POINT_2F center) {
  const double toRadians = 3.14159265358979323846 / 180.0;
  double s = std::sin(angle * toRadians), c = std::cos(angle * toRadians);
  D2D1_MATRIX_3X2_F r;
  r._11 = float(c);
  r._12 = float(s);
  r._21 = float(-s);
  r._22 = float(c);
  r._31 = float(center.x - c * center.x + s * center.y);
  r._32 = float(center.y - s * center.x - c * center.y);
  return r;
}

D2D1_POINT_2F TransformPoint(const D2D1_MATRIX_3X2_F& m, D2D1_POINT_2F p) {
  return D2D1_POINT_2F{p.x * m._11 + p.y * m._21 + m._31, p.x * m._12 + p.y * m._22 + m._32};
}

}  // namespace d2d
