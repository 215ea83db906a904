/*
 * Cuts a location text at its signs into two or three parts, then reads each part's digits as an
 * unsigned number while its sign goes into a separate flag. ReadAngle turns the first two parts
 * into degrees, and ReadNumber checks each number on the way. The point is built in a local
 * variable and copied out only once every part has passed.
 */
#include "plugin/Iso6709.h"

#include <cwchar>
#include <string>
#include <vector>

#include "plugin/MediaFieldText.h"

namespace {

struct SignedPart {
    bool negative = false;
    std::wstring digits;  // the text after the sign
};

// A part's number: digits with an optional fraction, nothing else.
bool ReadNumber(const std::wstring& text, DecimalText* number)
{
    // ParseLeadingDecimal would accept leading spaces or a second sign, so the first character is
    // checked here; the length comparison then refuses trailing text, as in "12N".
    if (text.empty() || !(text[0] == L'.' || (text[0] >= L'0' && text[0] <= L'9')))
        return false;
    return ParseLeadingDecimal(text.c_str(), number) && number->length == text.size();
}

size_t IntegerDigits(const std::wstring& text)
{
    size_t dot = text.find(L'.');
    return dot == std::wstring::npos ? text.size() : dot;
}

// Degrees of a latitude (degreeDigits 2) or longitude (3) part, in any of the three forms.
bool ReadAngle(const std::wstring& text, size_t degreeDigits, double limit, double* degrees)
{
    DecimalText number;
    if (!ReadNumber(text, &number))
        return false;
    const size_t integerDigits = IntegerDigits(text);
    double value = number.value;
    // The latitude "4045.5" has four integer digits, so it splits into 40 and 45.5 and gives 40 +
    // 45.5 / 60 = 40.7583 degrees.
    if (integerDigits == degreeDigits + 2 || integerDigits == degreeDigits + 4) {
        DecimalText whole;
        DecimalText rest;
        if (!ReadNumber(text.substr(0, degreeDigits), &whole) || !ReadNumber(text.substr(degreeDigits), &rest))
            return false;
        double minutes = rest.value;
        // For "404517.4" the rest "4517.4" splits again into 45 and 17.4, which makes 45.29
        // minutes and 40.7548 degrees.
        if (integerDigits == degreeDigits + 4) {
            DecimalText wholeMinutes;
            DecimalText seconds;
            if (!ReadNumber(text.substr(degreeDigits, 2), &wholeMinutes) ||
                !ReadNumber(text.substr(degreeDigits + 2), &seconds) || seconds.value >= 60)
                return false;
            minutes = wholeMinutes.value + seconds.value / 60;
        }
        if (minutes >= 60)
            return false;
        value = whole.value + minutes / 60;
    }
    // Checked after the conversion, so "9000" passes as exactly 90 degrees and "9000.6" fails as
    // 90.01.
    if (value > limit)
        return false;
    *degrees = value;
    return true;
}

}  // namespace

bool ParseIso6709Point(const wchar_t* text, Iso6709Point* point)
{
    if (text == nullptr)
        return false;
    std::wstring body = text;
    if (!body.empty() && body.back() == L'/')
        body.pop_back();
    // A coordinate reference system may follow the last number ("...+15CRSWGS_84").
    const size_t crs = body.find(L"CRS");
    // Must happen before the split: the suffix would otherwise join the last part, and ReadNumber
    // would refuse it.
    if (crs != std::wstring::npos)
        body.resize(crs);

    std::vector<SignedPart> parts;
    for (wchar_t c : body) {
        if (c == L'+' || c == L'-') {
            parts.push_back(SignedPart{c == L'-', std::wstring()});
        } else if (!parts.empty()) {
            parts.back().digits += c;
        }
    }
    if (parts.size() < 2 || parts.size() > 3)
        return false;

    Iso6709Point result;
    if (!ReadAngle(parts[0].digits, 2, 90, &result.latitude) || !ReadAngle(parts[1].digits, 3, 180, &result.longitude))
        return false;
    result.south = parts[0].negative;
    result.west = parts[1].negative;
    if (parts.size() == 3) {
        DecimalText altitude;
        if (!ReadNumber(parts[2].digits, &altitude) || altitude.value > 4294967295.0)
            return false;
        result.altitude = altitude.value;
        result.belowSeaLevel = parts[2].negative;
    }
    *point = result;
    return true;
}
