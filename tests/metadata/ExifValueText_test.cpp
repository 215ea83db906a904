/*
 * Checks the texts that FormatExifValueText and FormatExifComponent produce for Exif entries
 * against literal expectations. Most tests collect pairs of entry and text in a TextCases object,
 * which formats and compares them when it goes out of scope at the end of the test body. The
 * fixture points the global g_hImagingResources at this program during a test, so a value name
 * shows up as its string number, and puts the old handle back afterwards. The test on the plug-in
 * module does that swap itself, because it needs the plug-in's own resources.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "core/MetadataTagTables.h"
#include "core/WinUtils.h"
#include "support/ExifEntries.h"

namespace {

using std::string_literals::operator""s;

// The buffer starts full of question marks, so a formatter that leaves it untouched cannot pass
// for one that returned an empty text. A result without a terminator is noticed too: it comes back
// with all length characters, where a terminated one has at most length - 1.
std::wstring Show(const ExifMetadataItem* entry, int length = 256, int* result = nullptr)
{
    std::wstring buffer(static_cast<size_t>(length), L'?');
    int r = FormatExifValueText(entry, buffer.data(), length);
    if (result != nullptr)
        *result = r;
    return std::wstring(buffer.c_str());
}

// The value texts come from the imaging library's resource module. This program carries a string
// table in which string N reads "#N".
class LabelledTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = g_hImagingResources;
        g_hImagingResources = GetModuleHandleW(nullptr);
        // Compared again in TearDown, which runs after the locals of the test body are destroyed,
        // so entries held there are already released and a leftover block fails the test.
        m_blocks = MetadataBlockCount();
    }
    void TearDown() override
    {
        g_hImagingResources = m_saved;
        EXPECT_EQ(MetadataBlockCount(), m_blocks);
    }
    HINSTANCE m_saved = nullptr;
    long m_blocks = 0;
};

// Display cases: each entry must show as the expected text with success.
class TextCases {
public:
    // Takes over the entry but keeps only the pointer to the expected text, which must therefore
    // outlive this object; string literals do. Nothing is formatted yet.
    void operator()(ExifEntryPtr entry, const wchar_t* expected) { m_cases.push_back({std::move(entry), expected}); }
    // Runs at the end of the test body and thus before TearDown, while the labelled string table
    // is still in place. The checks are EXPECT because gtest's fatal assertions cannot be used in
    // a destructor. Every failure is reported from these same lines, so the tag and type in the
    // message are what identify the case.
    ~TextCases()
    {
        for (Case& c : m_cases) {
            int result = 0;
            std::wstring text = Show(c.entry.get(), 256, &result);
            EXPECT_EQ(result, 1) << "tag 0x" << std::hex << c.entry->tag;
            EXPECT_EQ(text, c.expected) << "tag 0x" << std::hex << c.entry->tag << " type " << std::dec
                                        << c.entry->type;
        }
    }

private:
    struct Case {
        ExifEntryPtr entry;
        const wchar_t* expected;
    };
    std::vector<Case> m_cases;
};

TEST_F(LabelledTexts, NamedValues)
{
    TextCases add;
    // For this tag the string number is 35203 plus the value: 1 gives 35204 and 8 gives 35211. The
    // value 9 lies past the last name and shows as a plain number.
    add(Shorts(0x0112, {1}), L"#35204");
    add(Shorts(0x0112, {8}), L"#35211");
    add(Shorts(0x0112, {9}), L"9");
    add(Shorts(0x0128, {2}), L"#35495");
    add(Shorts(0xA210, {3}), L"#35496");
    add(Shorts(0x0128, {1}), L"1");
    add(Shorts(0x0213, {2}), L"#35213");
    add(Shorts(0x8822, {0}), L"#35185");
    add(Shorts(0x8822, {8}), L"#35193");
    add(Shorts(0x8830, {7}), L"#37841");
    add(Shorts(0x8830, {8}), L"8");
    add(Shorts(0x9207, {0}), L"#35174");
    add(Shorts(0x9207, {6}), L"#35180");
    add(Shorts(0x9207, {7}), L"7");
    add(Shorts(0x9207, {255}), L"#35181");
    // The names of this tag lie in separate runs of strings. 3 ends at 35184, 4 jumps to 35222, 9
    // to 15 give 35223 to 35229, and 17 to 24 give 35230 to 35237. The unnamed 16 between them
    // shows as a number, and 0 and 255 share their strings with tag 0x9207.
    add(Shorts(0x9208, {0}), L"#35174");
    add(Shorts(0x9208, {3}), L"#35184");
    add(Shorts(0x9208, {4}), L"#35222");
    add(Shorts(0x9208, {9}), L"#35223");
    add(Shorts(0x9208, {15}), L"#35229");
    add(Shorts(0x9208, {16}), L"16");
    add(Shorts(0x9208, {17}), L"#35230");
    add(Shorts(0x9208, {24}), L"#35237");
    add(Shorts(0x9208, {255}), L"#35181");
    add(Shorts(0xA001, {1}), L"#35202");
    add(Shorts(0xA001, {2}), L"#37812");
    add(Shorts(0xA001, {0xFFFF}), L"#35203");
    // The value 6 has no name and takes no string number, so 5 is 35199 and 7 follows directly
    // with 35200.
    add(Shorts(0xA217, {5}), L"#35199");
    add(Shorts(0xA217, {6}), L"6");
    add(Shorts(0xA217, {7}), L"#35200");
    add(Shorts(0xA217, {8}), L"#35201");
    add(Bytes(0xA300, kTagTypeUndefined, "\x03"), L"#35257");
    // An undefined-type byte without a name falls back to two hex digits, not to a decimal number.
    add(Bytes(0xA300, kTagTypeUndefined, "\x02"), L"02");
    add(Bytes(0xA301, kTagTypeUndefined, "\x01"), L"#35258");
    add(Shorts(0xA401, {1}), L"#35285");
    add(Shorts(0xA402, {2}), L"#35265");
    add(Shorts(0xA403, {0}), L"#35266");
    add(Shorts(0xA403, {1}), L"#35268");
    add(Shorts(0xA403, {2}), L"2");
    // Only 0 is a name here; another value is a number with its unit.
    add(Shorts(0xA405, {0}), L"#35174");
    add(Shorts(0xA405, {35}), L"35 mm");
    add(Shorts(0xA406, {3}), L"#35262");
    add(Shorts(0xA407, {4}), L"#35273");
    add(Shorts(0xA408, {2}), L"#35276");
    add(Shorts(0xA409, {0}), L"#35277");
    add(Shorts(0xA40A, {1}), L"#35239");
    add(Shorts(0xA40C, {3}), L"#35283");
    add(Bytes(0xB005, kTagTypeByte, "\x01"), L"#35245");
    add(Shorts(0xB01E, {1}), L"#35256");
    // These tags are looked up by their letter. A letter without a name, such as X, is shown as it
    // stands.
    add(Ascii(0xB009, "A"), L"#35246");
    add(Ascii(0xB009, "V"), L"#35247");
    add(Ascii(0xB009, "X"), L"X");
    add(Ascii(0xB00A, "3"), L"#35249");
    add(Ascii(0xB00C, "N"), L"#35252");
    add(Ascii(0xB00E, "T"), L"#35253");
    add(Ascii(0xB010, "M"), L"#35254");
    add(Ascii(0xB017, "T"), L"#35253");
    // A named tag with another type or count takes the general rule.
    add(Shorts(0x0112, {1, 2}), L"1,2");
    add(Longs(0x0112, kTagTypeLong, {3}), L"3");
}

TEST_F(LabelledTexts, ExposureApertureAndDistances)
{
    TextCases add;
    // The numbers are pairs of numerator and denominator, so {1, 250} is one rational.
    add(Rationals(0x829A, kTagTypeRational, {1, 250}), L"1/250 s");
    add(Rationals(0x829A, kTagTypeRational, {10, 1}), L"10 s");
    add(Rationals(0x829D, kTagTypeRational, {28, 10}), L"f/2.8");
    // The stored value is an exponent: the time is 2 to the power of minus the value. -3 gives 8
    // seconds, and 8 gives 1/256. In {-8, -1} the signs cancel, so it equals 8, while a zero
    // denominator yields string 35407.
    add(Rationals(0x9201, kTagTypeSRational, {-3, 1}), L"8.000000 s");
    add(Rationals(0x9201, kTagTypeSRational, {8, 1}), L"1/256 s");
    add(Rationals(0x9201, kTagTypeSRational, {0, 1}), L"1/1 s");
    add(Rationals(0x9201, kTagTypeSRational, {-8, -1}), L"1/256 s");
    add(Rationals(0x9201, kTagTypeSRational, {3, 0}), L"#35407");
    // The f-number is 2 to the power of half the value: 4 gives 4, and 5/2 gives 2 to the power of
    // 1.25, about 2.38, shown as 2.4.
    add(Rationals(0x9202, kTagTypeRational, {4, 1}), L"f/4");
    add(Rationals(0x9202, kTagTypeRational, {5, 2}), L"f/2.4");
    add(Rationals(0x9205, kTagTypeRational, {6, 1}), L"f/8");
    add(Rationals(0x9205, kTagTypeRational, {1, 0}), L"#35407");
    // -1 is a reserved value with a name and is not computed as 0.5. The neighbours are powers of
    // two: 0 gives 1 and -2 gives 0.25.
    add(Rationals(0x9203, kTagTypeSRational, {-1, 1}), L"#35174");
    add(Rationals(0x9203, kTagTypeSRational, {0, 1}), L"1.000000 foot-Lamberts");
    add(Rationals(0x9203, kTagTypeSRational, {-2, 1}), L"0.250000 foot-Lamberts");
    // The numerators 0 and 0xFFFFFFFF are reserved and become names; 0xFFFFFFFF shares string
    // 35407 with a zero denominator.
    add(Rationals(0x9206, kTagTypeRational, {0, 1}), L"#35174");
    add(Rationals(0x9206, kTagTypeRational, {0xFFFFFFFF, 1}), L"#35407");
    add(Rationals(0x9206, kTagTypeRational, {35, 10}), L"3.5 m");
    add(Rationals(0x920A, kTagTypeRational, {50, 1}), L"50 mm");
    add(Rationals(0xB006, kTagTypeRational, {1234, 10}), L"123.4 m");
    add(Longs(0xA002, kTagTypeLong, {4000}), L"4000 pixels");
    add(Shorts(0xA003, {3000}), L"3000 pixels");
}

TEST_F(LabelledTexts, FlashTexts)
{
    struct FlashCase { uint16_t value; const wchar_t* expected; };
    // The text is put together from bit groups. Bit 0x01 picks 35214 over 35215, bits 0x06 add a
    // part after a comma, then comes a space that stays even when nothing follows it, then the
    // part for bits 0x18 and the one for 0x40. 0x5F is 0x40 + 0x18 + 0x07 and so has all four,
    // with no space between the last two.
    const FlashCase cases[] = {
        {0x00, L"#35215 "},
        {0x01, L"#35214 "},
        {0x05, L"#35214, #35217 "},
        {0x07, L"#35214, #35216 "},
        {0x08, L"#35215 #35219"},
        {0x10, L"#35215 #35218"},
        {0x19, L"#35214 #35220"},
        {0x41, L"#35214 #35221"},
        {0x5F, L"#35214, #35216 #35220#35221"},
    };
    for (const FlashCase& c : cases) {
        ExifEntryPtr entry = Shorts(0x9209, {c.value});
        EXPECT_EQ(Show(entry.get()), c.expected) << "flash 0x" << std::hex << c.value;
    }
}

TEST_F(LabelledTexts, VersionsComponentsAndSubjectArea)
{
    TextCases add;
    // The four digits are two for the major and two for the minor number. Leading zeros of the
    // major and a trailing zero of the minor are dropped, so 0220 is 2.2, yet 0100 keeps one zero
    // as 1.0. A character that is no digit, as in 02a0, sends the whole value to the hex form.
    add(Bytes(0x9000, kTagTypeUndefined, "0220"), L"2.2");
    add(Bytes(0x9000, kTagTypeUndefined, "0231"), L"2.31");
    add(Bytes(0xA000, kTagTypeUndefined, "0100"), L"1.0");
    add(Bytes(0x9000, kTagTypeUndefined, "02a0"), L"(30,32,61,30)");
    // The s suffix matters for values with zero bytes: a plain literal turned into a string would
    // end at the first one and lose the fourth component. Codes 1 to 6 are the letters, 0 adds
    // nothing, and an unknown code such as 7 turns the whole value into hex.
    add(Bytes(0x9101, kTagTypeUndefined, "\x01\x02\x03\x00"s), L"YCbCr");
    add(Bytes(0x9101, kTagTypeUndefined, "\x04\x05\x06\x00"s), L"RGB");
    add(Bytes(0x9101, kTagTypeUndefined, "\x01\x07\x00\x00"s), L"(01,07,00,00)");
    // The number of values selects the form: two for a point, three with d, four with w and h. Any
    // other count takes the general rule.
    add(Shorts(0x9214, {10, 20}), L"#35241 x= 10, y= 20");
    add(Shorts(0x9214, {1, 2, 3}), L"#35242 x= 1, y= 2, d= 3");
    add(Shorts(0x9214, {1, 2, 3, 4}), L"#35243 x= 1, y= 2, w= 3, h= 4");
    add(Shorts(0x9214, {1}), L"1");
}

TEST_F(LabelledTexts, UserComments)
{
    TextCases add;
    // The first eight bytes name the character code and the text follows. Eight zero bytes are
    // accepted and the text is still shown, the JIS sample is decoded from Shift-JIS bytes, and an
    // unknown code gives an empty text that still counts as success.
    add(Bytes(0x9286, kTagTypeUndefined, "\0\0\0\0\0\0\0\0hi"s), L"hi");
    add(Bytes(0x9286, kTagTypeUndefined, "ASCII\0\0\0hello"s), L"hello");
    add(Bytes(0x9286, kTagTypeUndefined, "JIS\0\0\0\0\0\x93\xFA\x96\x7B"s), L"\u65E5\u672C");
    std::string unicode = "UNICODE\0"s;
    // Eight bytes are the four UTF-16 characters without their terminator, so the formatter has to
    // end the text by the entry's count.
    unicode.append(reinterpret_cast<const char*>(L"wide"), 8);
    add(Bytes(0x9286, kTagTypeUndefined, unicode), L"wide");
    add(Bytes(0x9286, kTagTypeUndefined, "OTHER\0\0\0text"s), L"");
    add(Bytes(0x9286, kTagTypeUndefined, "ASCII\0\0\0"s), L"");

    // Seven bytes, one short of a full character code. This is a failure, unlike the case above
    // with a full code and no text.
    ExifEntryPtr tooShort = Bytes(0x9286, kTagTypeUndefined, "ASCII\0\0"s);
    int result = -1;
    EXPECT_EQ(Show(tooShort.get(), 256, &result), L"");
    EXPECT_EQ(result, 0);

    // A comment longer than the buffer is cut to it.
    ExifEntryPtr longText = Bytes(0x9286, kTagTypeUndefined, "ASCII\0\0\0abcdefgh"s);
    EXPECT_EQ(Show(longText.get(), 5, &result), L"abcd");
    EXPECT_EQ(result, 1);
}

TEST_F(LabelledTexts, GpsCoordinatesAndTime)
{
    TextCases add;
    add(Rationals(0xB002, kTagTypeRational, {49, 1, 30, 1, 1234, 100}), L"49, 30' 12.340000\"");
    // Fractions carry down to the next unit: 4950/100 is 49.5 degrees, which becomes 49 and 30
    // minutes, and 3050/100 minutes becomes 30 minutes and 30 seconds.
    add(Rationals(0xB002, kTagTypeRational, {4950, 100, 0, 1, 0, 1}), L"49, 30' 0.000000\"");
    add(Rationals(0xB004, kTagTypeRational, {8, 1, 3050, 100, 0, 1}), L"8, 30' 30.000000\"");
    // One zero denominator empties the whole coordinate or time, but the call still reports
    // success.
    add(Rationals(0xB014, kTagTypeRational, {49, 0, 30, 1, 0, 1}), L"");
    // The numerator of a fourth rational holds the direction letter, shown in upper case.
    add(Rationals(0xB016, kTagTypeSRational, {8, 1, 15, 1, 30, 1, 'e', 1}), L"8, 15' 30.000000\"E");
    add(Rationals(0xB002, kTagTypeRational, {49, 1}), L"49");
    add(Rationals(0xB007, kTagTypeRational, {13, 1, 5, 1, 9, 1}), L"13: 5: 9");
    add(Rationals(0xB007, kTagTypeRational, {13, 1, 5, 0, 9, 1}), L"");
}

TEST_F(LabelledTexts, GeneralRule)
{
    TextCases add;
    add(Rationals(0x011A, kTagTypeRational, {72, 0}), L"#35407");
    add(Rationals(0x011A, kTagTypeRational, {1, 1}), L"1");
    add(Rationals(0x011A, kTagTypeRational, {1, 3}), L"1/3");
    add(Rationals(0x011A, kTagTypeRational, {300, 1}), L"300");
    // Signed rationals differ from unsigned ones in one case: 1/1 stays a fraction here but is 1
    // above. Otherwise a numerator of 1 or -1 keeps the fraction when the denominator is not 1,
    // and other values are divided, so -6/4 is -1.5.
    add(Rationals(0x9204, kTagTypeSRational, {1, 3}), L"1/3");
    add(Rationals(0x9204, kTagTypeSRational, {1, 1}), L"1/1");
    add(Rationals(0x9204, kTagTypeSRational, {-1, 3}), L"-1/3");
    add(Rationals(0x9204, kTagTypeSRational, {-1, 1}), L"-1");
    add(Rationals(0x9204, kTagTypeSRational, {-1, -1}), L"1");
    add(Rationals(0x9204, kTagTypeSRational, {-6, 4}), L"-1.5");
    add(Rationals(0x9204, kTagTypeSRational, {5, 0}), L"#35407");
    // Parentheses begin at three values; two are only joined by a comma.
    add(Shorts(0x0102, {8, 8, 8}), L"(8,8,8)");
    add(Shorts(0x0102, {8, 8}), L"8,8");
    add(Longs(0x0111, kTagTypeLong, {1, 2, 3, 4}), L"(1,2,3,4)");
    // The same byte read by two types: 0xC8 is 200 unsigned and 200 - 256 = -56 signed.
    add(Bytes(0x0001, kTagTypeByte, "\xC8"), L"200");
    add(Bytes(0x0001, kTagTypeSByte, "\xC8"), L"-56");
    add(Shorts(0x0001, {0xFFFF}), L"65535");
    add(MakeEntry(0x0001, kTagTypeSShort, 1, "\xFF\xFF"), L"-1");
    add(Longs(0x0001, kTagTypeSLong, {static_cast<uint32_t>(-5)}), L"-5");
    float quarter = 1.5f;
    add(MakeEntry(0x0001, kTagTypeFloat, 1, &quarter), L"1.5");
    double big = 1e10;
    add(MakeEntry(0x0001, kTagTypeDouble, 1, &big), L"1e+10");
    add(Bytes(0x927C, kTagTypeUndefined, "\xAB\x01"), L"ab,01");
    add(MakeEntry(0x0001, kTagTypeShort, 0, nullptr), L"");
}

TEST_F(LabelledTexts, AsciiTexts)
{
    TextCases add;
    // Make, model, description, software, artist and copyright are UTF-8; other texts ANSI.
    for (uint16_t tag : {0x010E, 0x010F, 0x0110, 0x0131, 0x013B, 0x8298})
        add(Ascii(tag, "Caf\xC3\xA9"), L"Caf\u00E9");
    add(Ascii(0x0132, "Caf\xE9"), L"Caf\u00E9");
    add(Ascii(0x0132, "2024:02:29 13:05:09"), L"2024:02:29 13:05:09");
    // The count bounds the text: no NUL within it.
    add(MakeEntry(0x0132, kTagTypeAscii, 2, "abc"), L"a");
    add(MakeEntry(0x0132, kTagTypeAscii, 0, nullptr), L"");
    // A mismatch leaves the body here, but the cases collected above still run in the destructor
    // of add, so their results appear beside this explanation.
    ASSERT_EQ(GetACP(), 1252u) << "the ANSI case assumes code page 1252";

    int result = 0;
    // A plain text that is too long is cut and succeeds: four characters of room hold three
    // letters and the terminator.
    ExifEntryPtr text = Ascii(0x010F, "abcdef");
    EXPECT_EQ(Show(text.get(), 4, &result), L"abc");
    EXPECT_EQ(result, 1);
}

TEST_F(LabelledTexts, TextsThatDoNotFitFail)
{
    // Here fits is the smallest buffer that holds the text with its terminator, for example 7 for
    // the six characters of #35206. One character less must give failure and an empty text,
    // because a shortened number or name would read as a different value. Comments and ASCII texts
    // are cut instead.
    struct FitCase { ExifEntryPtr entry; int fits; };
    FitCase cases[] = {
        {Shorts(0x0112, {3}), 7},                           // "#35206"
        {Shorts(0x0102, {300}), 4},                         // "300"
        {Rationals(0x829A, kTagTypeRational, {1, 250}), 8}, // "1/250 s"
        {Shorts(0x9209, {0x07}), 16},                       // "#35214, #35216 "
        {Shorts(0x0102, {8, 8, 8}), 8},                     // "(8,8,8)"
    };
    for (FitCase& c : cases) {
        int result = -1;
        std::wstring text = Show(c.entry.get(), c.fits, &result);
        EXPECT_EQ(result, 1) << "tag 0x" << std::hex << c.entry->tag;
        EXPECT_EQ(text.size(), static_cast<size_t>(c.fits - 1));
        EXPECT_EQ(Show(c.entry.get(), c.fits - 1, &result), L"") << "a cut text must be cleared";
        EXPECT_EQ(result, 0) << "tag 0x" << std::hex << c.entry->tag;
    }
}

TEST_F(LabelledTexts, EntriesThatCannotBeShown)
{
    // Filled beforehand so that the check of buffer[0] proves the failing call cleared it.
    wchar_t buffer[8] = L"xxxxxxx";
    EXPECT_EQ(FormatExifValueText(nullptr, buffer, 8), 0);
    EXPECT_EQ(buffer[0], L'\0');
    ExifMetadataItem unknown{};
    unknown.tag = 0x0100;
    unknown.type = 13;
    unknown.count = 1;
    EXPECT_EQ(FormatExifValueText(&unknown, buffer, 8), 0);
    ExifEntryPtr entry = Shorts(0x0100, {1});
    EXPECT_EQ(FormatExifValueText(entry.get(), buffer, 0), 0);
    // A node that claims a value block but has none.
    ExifMetadataItem missing{};
    missing.tag = 0x0111;
    missing.type = kTagTypeLong;
    missing.count = 4;
    EXPECT_EQ(FormatExifValueText(&missing, buffer, 8), 0);
}

// In the plug-in itself the value names are not among the module's strings: they come out empty.
TEST(ExifValueTextInPlugin, NamesAreEmpty)
{
    const char* path = std::getenv("TRELMO_MODULE_PATH");
    ASSERT_NE(path, nullptr);
    // Loading as a data file makes the string resources readable without running the module's
    // code.
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HINSTANCE saved = g_hImagingResources;
    // From here to the restore below only EXPECT is used. A fatal assertion would return early and
    // leave the global pointing at this module for the tests that follow.
    g_hImagingResources = module;

    struct EmptyCase { ExifEntryPtr entry; const wchar_t* expected; };
    // Missing names leave the fixed punctuation behind. Flash value 0x05 keeps its comma, the
    // space after it and the closing space, and a rational with a zero denominator keeps its empty
    // place in a list.
    EmptyCase cases[] = {
        {Shorts(0x0112, {3}), L""},
        {Shorts(0x9209, {0x05}), L",  "},
        {Shorts(0x9214, {10, 20}), L" x= 10, y= 20"},
        {Rationals(0x011A, kTagTypeRational, {72, 0}), L""},
        {Rationals(0x011A, kTagTypeRational, {72, 0, 1, 2, 1, 1}), L"(,1/2,1)"},
    };
    for (EmptyCase& c : cases) {
        int result = 0;
        EXPECT_EQ(Show(c.entry.get(), 64, &result), c.expected);
        EXPECT_EQ(result, 1);
    }
    g_hImagingResources = saved;
    FreeLibrary(module);
}

TEST_F(LabelledTexts, Components)
{
    struct ComponentCase { ExifEntryPtr entry; uint32_t index; const char* expected; };
    float f = 0.25f;
    double d = -2.5;
    // A component is one value in its raw form, so 28/10 stays unreduced. The index counts from 0,
    // and one equal to the count fails. ASCII entries fail, and so does undefined data, except for
    // the tags 0x9101, 0xA300 and 0xA301, whose bytes are given as decimal numbers.
    ComponentCase cases[] = {
        {Bytes(0x0001, kTagTypeByte, "\xC8"), 0, "200"},
        {Shorts(0x0001, {1, 65535}), 1, "65535"},
        {Longs(0x0001, kTagTypeLong, {4000000000u}), 0, "4000000000"},
        {Rationals(0x0001, kTagTypeRational, {1, 250, 28, 10}), 1, "28/10"},
        {Bytes(0x0001, kTagTypeSByte, "\xFF"), 0, "-1"},
        {MakeEntry(0x0001, kTagTypeSShort, 1, "\x00\x80"), 0, "-32768"},
        {Longs(0x0001, kTagTypeSLong, {0x80000000u}), 0, "-2147483648"},
        {Rationals(0x0001, kTagTypeSRational, {-1, 3}), 0, "-1/3"},
        {MakeEntry(0x0001, kTagTypeFloat, 1, &f), 0, "0.25"},
        {MakeEntry(0x0001, kTagTypeDouble, 1, &d), 0, "-2.5"},
        {Bytes(0x9101, kTagTypeUndefined, "\x01\x02\x03\x00"s), 2, "3"},
        {Bytes(0xA300, kTagTypeUndefined, "\x03"), 0, "3"},
        {Bytes(0xA301, kTagTypeUndefined, "\x01"), 0, "1"},
        {Bytes(0x927C, kTagTypeUndefined, "\x01"), 0, nullptr},
        {Ascii(0x010F, "Canon"), 0, nullptr},
        {Shorts(0x0001, {1, 2}), 2, nullptr},
    };
    for (ComponentCase& c : cases) {
        // FormatExifComponent is not told a length, so a caller must provide kExifComponentChars
        // characters.
        char buffer[kExifComponentChars];
        std::memset(buffer, 'x', sizeof(buffer));
        int result = FormatExifComponent(c.entry.get(), buffer, c.index);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, 0) << "tag 0x" << std::hex << c.entry->tag << " type " << std::dec << c.entry->type;
        } else {
            EXPECT_EQ(result, 1) << c.expected;
            EXPECT_STREQ(buffer, c.expected);
        }
    }
}

}  // namespace
