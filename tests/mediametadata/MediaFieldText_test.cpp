// Reading media texts as numbers, ISO 6709 points and fractions, and the code maps of the MediaInfo
// fields.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "plugin/Iso6709.h"
#include "plugin/MediaFieldText.h"
#include "plugin/MediaMetadata.h"

namespace {

// Both limits are inclusive and are applied to the parsed number: with 0 to UINT32_MAX, 4294967295
// passes and 4294967296 is refused. Parsing stops at the first character that is no digit, so
// "2995.918" gives 2995, but a sign must be followed directly by a digit, which rules out "- 5".
TEST(MediaFieldText, LeadingIntegers)
{
    struct Case {
        const wchar_t* text;
        int64_t minimum;
        int64_t maximum;
        bool ok;
        int64_t value;
    };
    // INT64_MIN is the awkward entry: its magnitude, 9223372036854775808, is one more than an
    // int64_t can hold, so a parser can't build the positive number first and negate it
    // afterwards. The same digits without the sign must be refused.
    const Case cases[] = {
        {L"1920", 0, UINT32_MAX, true, 1920},
        {L"  42 pixels", 0, UINT32_MAX, true, 42},
        {L"4113 (0x1011)", 0, UINT32_MAX, true, 4113},   // MediaInfo's ID of a transport stream
        {L"2995.918", INT64_MIN, INT64_MAX, true, 2995},  // a duration with a fraction
        {L"+7", 0, 10, true, 7},
        {L"-21", INT64_MIN, INT64_MAX, true, -21},
        {L"4294967295", 0, UINT32_MAX, true, 4294967295},
        {L"4294967296", 0, UINT32_MAX, false, 0},         // beyond a LONG
        {L"-1", 0, UINT32_MAX, false, 0},
        {L"9223372036854775807", INT64_MIN, INT64_MAX, true, INT64_MAX},
        {L"-9223372036854775808", INT64_MIN, INT64_MAX, true, INT64_MIN},
        {L"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
        {L"99999999999999999999999", INT64_MIN, INT64_MAX, false, 0},
        {L"", INT64_MIN, INT64_MAX, false, 0},
        {L"abc", INT64_MIN, INT64_MAX, false, 0},
        {L"-", INT64_MIN, INT64_MAX, false, 0},
        {L"- 5", INT64_MIN, INT64_MAX, false, 0},
    };
    for (const Case& c : cases) {
        // No case expects -12345, so any write on refusal is noticed. Starting from 0 would hide
        // one.
        int64_t value = -12345;
        // Googletest's message stream converts wide strings to UTF-8, so the text can be streamed
        // as it is.
        EXPECT_EQ(ParseLeadingInteger(c.text, c.minimum, c.maximum, &value), c.ok) << "text \"" << c.text << "\"";
        if (c.ok)
            EXPECT_EQ(value, c.value) << "text \"" << c.text << "\"";
        else
            EXPECT_EQ(value, -12345) << "a refused text must leave the value alone";
    }
}

// The hundredths are cut toward zero, not rounded: 23.976 gives 2397, and -1.999 gives -199 where
// rounding down would give -200. They must come from the digits of the text. Multiplying the
// double 0.29 by 100 and truncating would give 28.
TEST(MediaFieldText, DecimalsTruncatedToHundredths)
{
    struct Case {
        const wchar_t* text;
        bool ok;
        double value;
        int64_t hundredths;
    };
    // Up to 15 integer digits are taken, and leading zeros don't count toward them. The longest
    // accepted text gives 12345678901234567 hundredths, an odd number above 2^53 that no double
    // can hold, so this entry fails if the hundredths ever pass through floating point.
    const Case cases[] = {
        {L"29.970", true, 29.97, 2997},
        {L"23.976", true, 23.976, 2397},
        {L"0.29", true, 0.29, 29},        // 0.29 x 100 is 28.999999999999996 in binary
        {L"59.94", true, 59.94, 5994},
        {L"-1.999", true, -1.999, -199},
        {L".5", true, 0.5, 50},
        {L"12.", true, 12, 1200},
        {L"25 fps", true, 25, 2500},
        {L"1e5", true, 1, 100},            // no exponent: the leading number
        {L"000000000000000000012.5", true, 12.5, 1250},
        {L"12345678901234.5", true, 12345678901234.5, 1234567890123450},
        {L"123456789012345.678", true, 123456789012345.678, 12345678901234567},
        {L"1234567890123456", false, 0, 0},  // 16 integer digits
        {L"", false, 0, 0},
        {L"fast", false, 0, 0},
        {L".", false, 0, 0},
        {L"-.", false, 0, 0},
    };
    for (const Case& c : cases) {
        DecimalText number;
        ASSERT_EQ(ParseLeadingDecimal(c.text, &number), c.ok) << "text \"" << c.text << "\"";
        if (!c.ok)
            continue;
        // The value may differ by a few units in the last place, but the hundredths must match
        // exactly.
        EXPECT_DOUBLE_EQ(number.value, c.value) << "text \"" << c.text << "\"";
        EXPECT_EQ(number.hundredths, c.hundredths) << "text \"" << c.text << "\"";
    }
    DecimalText number;
    ASSERT_TRUE(ParseLeadingDecimal(L"23.976", &number));
    // An exact comparison works here: 2397 / 100 is rounded once, to the double nearest 23.97,
    // which is also what the literal means.
    EXPECT_EQ(TruncatedToHundredths(number), 23.97);
    ASSERT_TRUE(ParseLeadingDecimal(L"0.29", &number));
    EXPECT_EQ(TruncatedToHundredths(number), 0.29);
}

// Among equally good fractions the smallest denominator wins, so 0.5 gives 1/2 and 8850 gives
// 8850/1.
TEST(MediaFieldText, NearestFractions)
{
    struct Case {
        double x;
        uint32_t numerator;
        uint32_t denominator;
    };
    // For 3000000000.5 the exact fraction would be 6000000001/2, whose numerator is beyond 32
    // bits. Only the denominator 1 is left, and the half is rounded up to 3000000001.
    const Case cases[] = {
        {0, 0, 1},
        {1, 1, 1},
        {0.5, 1, 2},
        {0.3, 3, 10},
        {8850, 8850, 1},
        {16.0 / 9.0, 16, 9},
        {1.25, 5, 4},
        {4294967295.0, 4294967295u, 1},
        // A numerator of 2^32 or more for every denominator above 1: the nearest 32-bit one.
        {3000000000.5, 3000000001u, 1},
        {4294967295.4, 4294967295u, 1},
    };
    for (const Case& c : cases) {
        uint32_t numerator = 0;
        uint32_t denominator = 0;
        ASSERT_TRUE(NearestFraction(c.x, &numerator, &denominator)) << c.x;
        EXPECT_EQ(numerator, c.numerator) << c.x;
        EXPECT_EQ(denominator, c.denominator) << c.x;
    }
    // A number with no close simple fraction: the best of the denominators whose numerator fits.
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    // 1234567.891 x 1000 is 1234567891, which still fits in 32 bits, so the number comes out
    // exact.
    ASSERT_TRUE(NearestFraction(1234567.891, &numerator, &denominator));
    EXPECT_EQ(numerator, 1234567891u);
    EXPECT_EQ(denominator, 1000u);
    // Above 4294.967295 the denominators stop where the numerator would pass 32 bits.
    ASSERT_TRUE(NearestFraction(98765.4321987, &numerator, &denominator));
    // The numerator is the rounded product, so a product up to half above 4294967295 is the most
    // that can still fit. For this number the largest possible denominator is 43486.
    EXPECT_LE(static_cast<double>(denominator) * 98765.4321987, 4294967295.5);
    EXPECT_NEAR(static_cast<double>(numerator) / denominator, 98765.4321987, 1e-3);
    ASSERT_TRUE(NearestFraction(3.14159265358979, &numerator, &denominator));
    EXPECT_LE(denominator, kFractionDenominatorLimit);
    // The tolerance demands a large denominator: the well-known 355/113 is off by about 2.7e-7 and
    // would fail.
    EXPECT_NEAR(static_cast<double>(numerator) / denominator, 3.14159265358979, 1e-11);

    // Refused are negative numbers, numbers from 2^32 up, and those that aren't finite.
    // 4294967295.4 in the table above is still accepted because it rounds to a numerator that
    // fits.
    for (double bad : {-0.5, 4294967296.0, 1e300, std::nan(""), std::numeric_limits<double>::infinity()}) {
        numerator = 7;
        EXPECT_FALSE(NearestFraction(bad, &numerator, &denominator)) << bad;
        EXPECT_EQ(numerator, 7u);
    }
}

TEST(Iso6709, PointsInEveryForm)
{
    struct Case {
        const wchar_t* text;
        // Latitude, longitude and altitude are magnitudes; the direction is kept in the flag that
        // follows each one.
        double latitude;
        bool south;
        double longitude;
        bool west;
        double altitude;
        bool below;
    };
    // The number of integer digits selects the form. "+4044.904" is 40 degrees and 44.904 minutes,
    // and 44.904 / 60 = 0.7484. "+404454.24" is 40 degrees, 44 minutes and 54.24 seconds, and
    // 2694.24 / 3600 = 0.7484. The altitude, the closing slash and the CRS suffix are optional,
    // and a missing altitude counts as 0. "-00.0000" is south although its value is 0, so the flag
    // has to come from the sign in the text.
    const Case cases[] = {
        {L"+40.7484-073.9857+000.000/", 40.7484, false, 73.9857, true, 0, false},
        {L"+27.5916+086.5640+8850/", 27.5916, false, 86.5640, false, 8850, false},
        {L"-33.8688+151.2093/", 33.8688, true, 151.2093, false, 0, false},
        {L"+40.7484-073.9857", 40.7484, false, 73.9857, true, 0, false},
        // Degrees and minutes, degrees, minutes and seconds.
        {L"+4044.904-07359.142/", 40.7484, false, 73.9857, true, 0, false},
        {L"+404454.24-0735908.52/", 40.7484, false, 73.9857, true, 0, false},
        {L"+35.6586+139.7454+15CRSWGS_84/", 35.6586, false, 139.7454, false, 15, false},
        {L"+31.7767+035.2345-10.5/", 31.7767, false, 35.2345, false, 10.5, true},
        {L"+90-180/", 90, false, 180, true, 0, false},
        {L"-00.0000+000.0000/", 0, true, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        Iso6709Point point;
        ASSERT_TRUE(ParseIso6709Point(c.text, &point)) << "text \"" << c.text << "\"";
        // Dividing minutes and seconds leaves rounding errors, hence the tolerance. The altitudes
        // need no division and are all exact in binary, so they are compared exactly.
        EXPECT_NEAR(point.latitude, c.latitude, 1e-9) << "text \"" << c.text << "\"";
        EXPECT_EQ(point.south, c.south) << "text \"" << c.text << "\"";
        EXPECT_NEAR(point.longitude, c.longitude, 1e-9) << "text \"" << c.text << "\"";
        EXPECT_EQ(point.west, c.west) << "text \"" << c.text << "\"";
        EXPECT_EQ(point.altitude, c.altitude) << "text \"" << c.text << "\"";
        EXPECT_EQ(point.belowSeaLevel, c.below) << "text \"" << c.text << "\"";
    }
}

// Minutes and seconds must be below 60 even where the sum would be a valid angle: "+4060.0" would
// come to 41 degrees and is still refused. Each number must be digits to its end, and there may be
// two or three signed numbers, no more and no fewer.
TEST(Iso6709, TextsThatAreNoPoint)
{
    const wchar_t* const texts[] = {
        L"",
        L"/",
        L"+40.7484/",                  // one sign
        L"40.7484 -73.9857",           // one sign
        L"+91.0+000.0/",               // latitude beyond 90
        L"+40.7-181.0/",               // longitude beyond 180
        L"+4060.0-07359.1/",           // 60 minutes
        L"+404460-0735900/",           // 60 seconds
        L"+404400-0736000/",           // 60 minutes of longitude
        L"+12345.6-073.9/",            // five integer digits of latitude: no form
        L"+4x.5-073.0/",
        L"+40.5-073.0+12abc/",
        L"+40.5-073.0+10+20/",         // four signs
        L"+-/",
        L"+40.5-073.0+5000000000/",    // altitude beyond a rational
    };
    for (const wchar_t* text : texts) {
        Iso6709Point point;
        // A marker that shows whether a refused text was written to the point before the fault in
        // it was found.
        point.latitude = 1.5;
        EXPECT_FALSE(ParseIso6709Point(text, &point)) << "text \"" << text << "\"";
        EXPECT_EQ(point.latitude, 1.5) << "a refused text must leave the point alone";
    }
}

// An unknown text isn't always a refusal. F013, F04A and F04C have a last code for anything they
// don't know (3, 4 and 6), while F051 and F08A have a code for "Yes" only and refuse the rest.
// Matching is case-sensitive. F013 looks at three characters, so "VBR / CBR" is 1, but F04C
// compares the whole text, so "4:2:0 " with its trailing space is 6.
TEST(MediaFieldCodes, TextsToCodes)
{
    struct Case {
        uint16_t tag;
        const wchar_t* text;
        bool ok;
        uint32_t code;
    };
    const Case cases[] = {
        {0xF013, L"CBR", true, 0},
        {0xF013, L"VBR", true, 1},
        {0xF013, L"ABR", true, 2},
        {0xF013, L"VBR / CBR", true, 1},  // only the first three characters count
        {0xF013, L"vbr", true, 3},
        {0xF013, L"CB", true, 3},
        {0xF086, L"CBR", true, 0},
        {0xF086, L"Variable", true, 3},
        {0xF04A, L"Progressive", true, 0},
        {0xF04A, L"Interlaced", true, 1},
        {0xF04A, L"MBAFF", true, 2},
        {0xF04A, L"Mixed", true, 3},
        {0xF04A, L"progressive", true, 4},
        {0xF04C, L"4:4:4", true, 0},
        {0xF04C, L"4:2:2", true, 1},
        {0xF04C, L"4:2:0", true, 2},
        {0xF04C, L"Grayscale", true, 3},
        {0xF04C, L"4:1:1", true, 4},
        {0xF04C, L"4:1:0", true, 5},
        {0xF04C, L"4:2:0 ", true, 6},
        {0xF088, L"Lossy", true, 0},
        {0xF088, L"Lossless", true, 1},
        {0xF088, L"Lossy / Lossless", true, 2},
        {0xF051, L"Yes", true, 1},
        {0xF051, L"No", false, 0},
        {0xF08A, L"Yes", true, 1},
        {0xF08A, L"yes", false, 0},
        {0xF041, L"Yes", false, 0},  // a tag without codes
    };
    for (const Case& c : cases) {
        // 99 is no code in the table, so a call that reports success without writing a code fails
        // the comparison.
        uint32_t code = 99;
        EXPECT_EQ(MediaFieldCode(c.tag, c.text, &code), c.ok) << std::hex << c.tag << " \"" << c.text << "\"";
        if (c.ok) {
            EXPECT_EQ(code, c.code) << std::hex << c.tag << " \"" << c.text << "\"";
        }
    }
}

}  // namespace
