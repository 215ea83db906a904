// The user's stored default develop settings for RAW images, laid over every parameter set that
// is built or reset for a RAW source.
#pragma once

#include <cstdint>

#include "imaging/develop/DevelopGroupFlags.h"

class CDevelopParams;

// Lays the stored settings of that name over target, limited to the groups selection asks for;
// selection comes back with the groups actually applied. Always 1.
//
// Reading the stored settings documents is not part of this module yet, so every name answers as
// a name with nothing stored: target is not changed and selection comes back all 0.
int32_t LoadDefaultRawSettings(const wchar_t* name, DevelopGroupFlags& selection, CDevelopParams& target);
