// Develop settings written by older versions of the program: flat, undotted keys
// ("ExposureCompensationAmount", "USMAmount", "Point0_X") in pixel units of the old curve editor and
// older value scales, converted into today's groups.
#pragma once

#include <cstdint>

#include "imaging/develop/DevelopGroupFlags.h"

class CDevelopParams;
class CEITCCXMLParser;

// Resets params as for a RAW source, then converts every legacy key. 0 when
// "ExposureCompensationAmount" is missing (params is then reset), else 1. Of found it only clears
// ColorProfile, when the document's profile is not a known one.
int32_t ReadLegacyDevelopSettingsXml(CEITCCXMLParser& document, CDevelopParams& params, DevelopGroupFlags& found);

// True for one of the five profile file names the develop settings know (exact, case-sensitive).
bool IsKnownColorProfile(const wchar_t* name);

// The crop proportion of a ratio: the last convergent of its continued fraction whose denominator
// does not exceed 200.
void LegacyProportion(double ratio, int32_t& numerator, int32_t& denominator);
