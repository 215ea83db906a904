/*
 * Reads numbers out of wide texts digit by digit and approximates numbers by fractions of 32-bit
 * integers. Both parsers step over spaces and sign first, collect the bare magnitude and apply the
 * sign last. The decimal parser derives two results from the same digits: hundredths by integer
 * arithmetic alone, and a double from a mantissa and a power of ten. Outputs are written only on
 * success.
 */
#include "plugin/MediaFieldText.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <numeric>

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Past leading spaces and an optional sign, which sets *negative.
const wchar_t* SkipSpacesAndSign(const wchar_t* p, bool* negative)
{
    while (*p == L' ' || *p == L'\t')
        ++p;
    *negative = *p == L'-';
    if (*p == L'+' || *p == L'-')
        ++p;
    return p;
}

// 10^n for n up to 22, each exactly representable.
double PowerOfTen(int n)
{
    double result = 1;
    for (int i = 0; i < n; ++i)
        result *= 10;
    return result;
}

// Keeps the hundredths below 10^17, well within int64_t.
constexpr int kMaxIntegerDigits = 15;
// Keeps the mantissa below 10^18, so collecting it cannot overflow uint64_t.
constexpr int kMaxMantissaDigits = 18;
constexpr int kMaxExactPowerOfTen = 22;

}  // namespace

bool ParseLeadingInteger(const wchar_t* text, int64_t minimum, int64_t maximum, int64_t* value)
{
    if (text == nullptr)
        return false;
    bool negative = false;
    const wchar_t* p = SkipSpacesAndSign(text, &negative);
    if (!IsDigit(*p))
        return false;
    // Magnitudes up to 2^63 are collected; anything larger lies outside every range asked for.
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    for (; IsDigit(*p); ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - L'0');
        // The test for magnitude * 10 + digit > kLimit, rearranged so that it cannot overflow
        // itself. After 922337203685477580 a digit 8 still passes, giving exactly 2^63, and a 9 is
        // refused.
        if (magnitude > (kLimit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    int64_t result = 0;
    // The magnitude 2^63 fits int64_t only as a negative number, so it is handled apart from the
    // ordinary negation and refused without a minus sign.
    if (negative)
        result = magnitude == kLimit ? INT64_MIN : -static_cast<int64_t>(magnitude);
    else if (magnitude == kLimit)
        return false;
    else
        result = static_cast<int64_t>(magnitude);
    if (result < minimum || result > maximum)
        return false;
    *value = result;
    return true;
}

bool ParseLeadingDecimal(const wchar_t* text, DecimalText* number)
{
    if (text == nullptr)
        return false;
    bool negative = false;
    const wchar_t* p = SkipSpacesAndSign(text, &negative);
    std::wstring integerDigits;
    std::wstring fractionDigits;
    for (; IsDigit(*p); ++p)
        integerDigits += *p;
    // A dot counts only beside a digit; a lone "." leaves both strings empty and is refused below.
    // Looking at p[1] stays within the text because *p is the dot, not the terminator.
    if (*p == L'.' && (!integerDigits.empty() || IsDigit(p[1]))) {
        ++p;
        for (; IsDigit(*p); ++p)
            fractionDigits += *p;
    }
    if (integerDigits.empty() && fractionDigits.empty())
        return false;

    // Zeros are stripped before the length check, so padding does not use up the digit allowance.
    // A plain "0" becomes an empty string, which the loop below reads as 0.
    const size_t firstSignificant = integerDigits.find_first_not_of(L'0');
    if (firstSignificant == std::wstring::npos)
        integerDigits.clear();
    else
        integerDigits.erase(0, firstSignificant);
    if (integerDigits.size() > static_cast<size_t>(kMaxIntegerDigits))
        return false;

    int64_t integerPart = 0;
    for (wchar_t c : integerDigits)
        integerPart = integerPart * 10 + (c - L'0');
    // Taken from the digits rather than from the double, so no binary rounding enters: "12.349"
    // gives 1200 + 30 + 4 = 1234.
    int64_t hundredths = integerPart * 100;
    if (fractionDigits.size() > 0)
        hundredths += (fractionDigits[0] - L'0') * 10;
    if (fractionDigits.size() > 1)
        hundredths += fractionDigits[1] - L'0';

    // The value from at most 18 significant digits: mantissa / 10^scale.
    std::wstring all = integerDigits + fractionDigits;
    int scale = static_cast<int>(fractionDigits.size());
    // Dropping leading zeros leaves the scale alone: ".05" becomes mantissa 5 with scale 2. When
    // there are only zeros, the search gives npos, and the minimum turns that into erasing the
    // whole string.
    const size_t leadingZeros = std::min(all.find_first_not_of(L'0'), all.size());
    all.erase(0, leadingZeros);
    if (all.size() > static_cast<size_t>(kMaxMantissaDigits)) {
        // Each digit cut from the end lowers the scale by one. With at most 15 integer digits,
        // only fraction digits are cut and the scale stays positive.
        scale -= static_cast<int>(all.size()) - kMaxMantissaDigits;
        all.resize(kMaxMantissaDigits);
    }
    uint64_t mantissa = 0;
    for (wchar_t c : all)
        mantissa = mantissa * 10 + static_cast<uint64_t>(c - L'0');
    double value = static_cast<double>(mantissa);
    // Fractions with many leading zeros can have a scale above 22; a scale of 30 is divided out as
    // 10^22 and then 10^8, so that each divisor is exact.
    while (scale > kMaxExactPowerOfTen) {
        value /= PowerOfTen(kMaxExactPowerOfTen);
        scale -= kMaxExactPowerOfTen;
    }
    value /= PowerOfTen(scale);

    number->negative = negative;
    number->value = negative ? -value : value;
    number->hundredths = negative ? -hundredths : hundredths;
    number->length = static_cast<size_t>(p - text);
    return true;
}

bool NearestFraction(double x, uint32_t* numerator, uint32_t* denominator)
{
    constexpr double kLargest = 4294967295.5;
    if (!std::isfinite(x) || x < 0 || x > kLargest)
        return false;
    uint64_t bestP = 1;
    uint64_t bestQ = 1;
    double bestError = std::fabs(x - 1);
    for (uint64_t q = 1; q <= kFractionDenominatorLimit; ++q) {
        // The nearest numerator for this denominator. For x = 0.75 the start 1/1 is off by 0.25, q
        // = 2 brings nothing better, q = 3 gives 2/3, and q = 4 gives 3/4 with error 0, which ends
        // the search.
        const double scaled = std::floor(x * static_cast<double>(q) + 0.5);
        if (scaled > 4294967295.0) {
            // Every larger denominator needs a numerator that does not fit either; only the
            // nearest 32-bit numerator is left to try, with this first denominator.
            if (q == 1) {
                // Only x = 4294967295.5 gets here, as it rounds up to 2^32 at q = 1.
                bestP = 4294967295u;
                bestQ = 1;
            }
            break;
        }
        const uint64_t p = static_cast<uint64_t>(scaled);
        const double error = std::fabs(x - static_cast<double>(p) / static_cast<double>(q));
        // The strict comparison keeps the smaller denominator when two fractions are equally near.
        if (error < bestError) {
            bestError = error;
            bestP = p;
            bestQ = q;
            if (error < DBL_EPSILON)
                break;
        }
    }
    const uint64_t divisor = std::gcd(bestP, bestQ);
    *numerator = static_cast<uint32_t>(bestP / divisor);
    *denominator = static_cast<uint32_t>(bestQ / divisor);
    return true;
}
