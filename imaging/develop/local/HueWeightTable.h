// The hue weight curve of pixel targeting's colour sectors: eight weights, one per hue sector,
// spread over 256 hue steps with plateaus inside the sectors and Gaussian shoulders between them.
#pragma once

// weights: w0 .. w7 in 0..1, wk the sector that ends at boundary k of 0, 47, 80, 143, 195, 235,
// 280 and 327 degrees (w0 the sector from 327 round to 0). out: 256 entries, entry i the weight
// at i x 1.40625 degrees, each held between the two weights of the sectors that meet at the
// nearest boundary. Single precision throughout.
void BuildHueWeightTable(const float* weights, float* out);
