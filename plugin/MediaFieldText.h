// Reading the texts of media facts (MediaInfo values, ISO 6709 points) as numbers, independent of
// the C locale: leading integers and decimals, truncation to hundredths, and the nearest fraction
// of a number for unsigned rationals.
#pragma once

#include <cstdint>
#include <string>

// A leading decimal integer: optional spaces, an optional sign, at least one digit; the text after
// the digits is not read. False when there is no digit or the value lies outside [minimum, maximum].
bool ParseLeadingInteger(const wchar_t* text, int64_t minimum, int64_t maximum, int64_t* value);

// A leading decimal number: optional spaces, an optional sign, digits with an optional fraction
// ("12", "12.5", ".5", "12."); no exponent; the text after it is not read. Integer parts of more
// than 15 digits are refused, so that every accepted value keeps its hundredths exactly.
struct DecimalText {
    double value = 0;          // the number (correctly rounded up to 15 significant digits)
    int64_t hundredths = 0;    // the number times 100, truncated toward zero (exact)
    bool negative = false;
    size_t length = 0;         // characters read, spaces included
};
bool ParseLeadingDecimal(const wchar_t* text, DecimalText* number);

// A number truncated to two decimals: its hundredths over 100.
inline double TruncatedToHundredths(const DecimalText& number) { return static_cast<double>(number.hundredths) / 100.0; }

// The fraction p/q (q at most 1,000,000) nearest a number x >= 0, reduced. Larger denominators are
// tried only while p still fits 32 bits, and the search stops at an error below the double epsilon.
// False for a negative, non-finite or unrepresentable x (above 4294967295.5).
bool NearestFraction(double x, uint32_t* numerator, uint32_t* denominator);

constexpr uint32_t kFractionDenominatorLimit = 1000000;
