// What the processor offers beyond the x86-64 baseline, checked once per process.
#pragma once

// True when this CPU and the system run AVX2 code (vector members check it once before taking
// their AVX2 paths; their scalar members are the reference they match).
bool CpuSupportsAvx2();
