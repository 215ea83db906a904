// The 3x2 matrix of a layer (Direct2D order m11, m12, m21, m22, dx, dy) and its identity test,
// shared by the layer stack, the compositor and the adjustment chains.
#pragma once

#include <d2d1.h>

// The identity {1, 0, 0, 1, 0, 0}.
constexpr D2D1_MATRIX_3X2_F kLayerIdentityMatrix = {{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}};

// True when every one of the six values equals the identity's exactly (-0.0 counts as 0).
bool IsIdentityMatrix(const D2D1_MATRIX_3X2_F& matrix);
