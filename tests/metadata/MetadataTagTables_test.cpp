/*
 * Exercises the sorted tables built from EXIF entry lists and IPTC record lists, and the functions
 * that set, parse, format and date their values. Tables are filled from a linked list, compared in
 * order and turned back into a list, with the source freed early to prove that the copies are
 * deep. Value tests go from text to stored bytes, from bytes to text and back, and through
 * calendar dates in both formats. Refused input matters as much as accepted input, so outputs are
 * preset with marker values that show what a failed call left alone. The fixture compares heap
 * block counts around each test.
 */
#include "core/MetadataTagTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/ExifEntries.h"

namespace {

using std::string_literals::operator""s;

class TagTables : public ::testing::Test {
protected:
    void SetUp() override { m_blocks = MetadataBlockCount(); }
    // Runs after the test body has ended, so tables declared there have already been destroyed and
    // their blocks must be back.
    void TearDown() override { EXPECT_EQ(MetadataBlockCount(), m_blocks) << "metadata blocks leaked"; }
    long m_blocks = 0;
};

// Gives the value's bytes whether they lie in the node or in a block, so entries can be compared
// without regard to storage.
std::vector<uint8_t> ValueBytes(const ExifMetadataItem* entry)
{
    const auto* data = static_cast<const uint8_t*>(MetadataValueData(entry, kExifLastTagType));
    return std::vector<uint8_t>(data, data + MetadataValueSize(entry, kExifLastTagType));
}

std::vector<uint16_t> Tags(const MetadataTagEntry* list)
{
    std::vector<uint16_t> tags;
    for (; list != nullptr; list = list->next)
        tags.push_back(list->tag);
    return tags;
}

// Builds one record that the caller owns. Its next pointer, and the value when there are no texts,
// are left as MetadataAlloc returns them, so they must come back zeroed.
IptcRecordNode* NewRecord(uint32_t id, std::vector<const char*> texts)
{
    auto* node = static_cast<IptcRecordNode*>(MetadataAlloc(sizeof(IptcRecordNode)));
    node->id = id;
    node->count = static_cast<int32_t>(texts.size());
    // One text hangs directly on the node; two or more go through an array of pointers. The count
    // alone tells later readers which form the value has.
    if (texts.size() == 1) {
        node->value.text = MetadataStrDup(texts[0]);
    } else if (texts.size() > 1) {
        node->value.texts = static_cast<char**>(MetadataAlloc(sizeof(char*) * texts.size()));
        for (size_t i = 0; i < texts.size(); ++i)
            node->value.texts[i] = MetadataStrDup(texts[i]);
    }
    return node;
}

TEST_F(TagTables, ExifTableSortsByTagAndListsInReverse)
{
    MetadataTagEntry* list = NewMetadataTextEntry(0x0110, "EOS R5");
    list->next = NewMetadataTextEntry(0x010F, "Canon");
    uint32_t offset = 0x1234;
    list->next->next = NewMetadataTagEntry(0x8769, kTagTypeLong, 1, &offset, kExifLastTagType);
    {
        ExifMetadata table(list);
        ASSERT_EQ(table.GetCount(), 3);
        EXPECT_EQ(table.GetAt(0)->tag, 0x010F);
        EXPECT_EQ(table.GetAt(1)->tag, 0x0110);
        EXPECT_EQ(table.GetAt(2)->tag, 0x8769);
        // A copied item is cut off from the source chain, although this entry had a successor in
        // the list.
        EXPECT_EQ(table.GetAt(0)->next, nullptr);

        // The table holds copies: the source list can go.
        FreeExifEntryList(list);
        // Reads the text after the source was freed, which works only if the table has a block of
        // its own.
        EXPECT_STREQ(static_cast<const char*>(table.FindTag(0x0110)->value.block), "EOS R5");
        EXPECT_EQ(table.FindTag(0x0132), nullptr);

        MetadataTagEntry* out = table.ToEntryList();
        // The list comes out in descending tag order, the reverse of the table.
        EXPECT_EQ(Tags(out), (std::vector<uint16_t>{0x8769, 0x0110, 0x010F}));
        // The exported list has its own blocks too, so list and table are each freed without
        // touching the other.
        EXPECT_NE(out->next->value.block, table.FindTag(0x0110)->value.block);
        EXPECT_STREQ(static_cast<const char*>(out->next->value.block), "EOS R5");
        FreeExifEntryList(out);
    }
    ExifMetadata empty;
    EXPECT_EQ(empty.ToEntryList(), nullptr);
    ExifMetadata fromNothing(nullptr);
    EXPECT_EQ(fromNothing.GetCount(), 0);
}

TEST_F(TagTables, ExifTableTurnsUnknownTypesIntoEmptyItems)
{
    int64_t big = 5;
    MetadataTagEntry* list = NewMetadataTagEntry(0x0100, kTagTypeShort, 1, "\x10\x00");
    // This type lies outside the EXIF range, so the table cannot size its value and keeps an empty
    // item in its place instead of dropping it.
    list->next = NewMetadataTagEntry(0xF018, kTagTypeInt64, 1, &big);  // a media type
    ExifMetadata table(list);
    // The media variant is needed here because the source list contains a type outside the EXIF
    // range.
    FreeMediaEntryList(list);
    ASSERT_EQ(table.GetCount(), 2);
    // With tag 0 the empty item sorts before 0x0100, and so comes last in the exported list.
    const ExifMetadataItem* zero = table.GetAt(0);
    EXPECT_EQ(zero->tag, 0);
    EXPECT_EQ(zero->type, 0);
    EXPECT_EQ(zero->count, 0u);
    EXPECT_EQ(table.GetAt(1)->tag, 0x0100);
    MetadataTagEntry* out = table.ToEntryList();
    EXPECT_EQ(Tags(out), (std::vector<uint16_t>{0x0100, 0}));
    FreeExifEntryList(out);
}

TEST_F(TagTables, IptcTableSortsByUnsignedIdAndCopiesDeeply)
{
    IptcRecordNode* list = NewRecord(IptcDatasetId(2, 120), {"caption"});
    list->next = NewRecord(IptcDatasetId(2, 25), {"a", "b", "c"});
    list->next->next = NewRecord(IptcDatasetId(2, 0x8000), {});
    list->next->next->next = NewRecord(IptcDatasetId(1, 90), {"\x1b%G"});
    {
        IptcMetadata table(list);
        FreeIptcRecordList(list);
        ASSERT_EQ(table.GetCount(), 4);
        // The dataset is in the high half of the id, so it decides the order before the record
        // number: 2:25 is 0x00190002, 1:90 is 0x005A0001 and 2:120 is 0x00780002. Dataset 0x8000
        // gives 0x80000002, which would sort first if the ids were compared as signed numbers.
        const uint32_t expected[] = {IptcDatasetId(2, 25), IptcDatasetId(1, 90), IptcDatasetId(2, 120),
                                     IptcDatasetId(2, 0x8000)};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(table.GetAt(i)->id, expected[i]) << i;
        EXPECT_STREQ(table.GetAt(0)->value.texts[2], "c");

        IptcRecordNode* out = table.ToRecordList();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->id, IptcDatasetId(2, 0x8000));
        EXPECT_EQ(out->value.pointer, nullptr);
        // The export is reversed, so the record that was first in the table is the fourth node.
        const IptcRecordNode* keywords = out->next->next->next;
        ASSERT_EQ(keywords->count, 3);
        EXPECT_NE(keywords->value.texts, table.GetAt(0)->value.texts);
        EXPECT_STREQ(keywords->value.texts[1], "b");
        EXPECT_EQ(keywords->next, nullptr);
        FreeIptcRecordList(out);
    }
    IptcMetadata empty;
    EXPECT_EQ(empty.ToRecordList(), nullptr);
    OstraMetadata own;
    // The record is handed over, not copied: nothing in the test frees it, so the table must do so
    // when it goes out of scope.
    own.Add(NewRecord(7, {"x"}));
    EXPECT_TRUE(own.IsOwning());
}

TEST_F(TagTables, CopyIptcRecordFillsNullStrings)
{
    char* texts[2] = {nullptr, const_cast<char*>("kw")};
    // Built on the stack around borrowed strings, so only the copy may be cleared.
    IptcRecordNode array{IptcDatasetId(2, 25), 2, {texts}, nullptr};
    IptcRecordNode copy{};
    CopyIptcRecord(&copy, &array);
    ASSERT_EQ(copy.count, 2);
    // A null inside an array becomes an empty string in the copy, while a single null text further
    // down stays null with its count of 1.
    EXPECT_STREQ(copy.value.texts[0], "");
    EXPECT_STREQ(copy.value.texts[1], "kw");
    ClearIptcRecord(&copy);
    // Clearing resets count and pointer, which lets the same node take the next copy.
    EXPECT_EQ(copy.count, 0);
    EXPECT_EQ(copy.value.pointer, nullptr);

    IptcRecordNode single{IptcDatasetId(2, 5), 1, {nullptr}, nullptr};
    CopyIptcRecord(&copy, &single);
    EXPECT_EQ(copy.count, 1);
    EXPECT_EQ(copy.value.text, nullptr);
    ClearIptcRecord(&copy);
}

TEST_F(TagTables, EntrySettersReplaceTheValue)
{
    ExifEntryPtr entry = Ascii(0x9003, "2024:02:29 13:05:09");
    long withText = MetadataBlockCount();
    // The 20-byte date was in a block. A SHORT fits inline, so the setter has to free that block
    // before it overwrites the pointer.
    SetExifEntryShort(entry.get(), 6);
    EXPECT_EQ(MetadataBlockCount(), withText - 1) << "the text block must be freed";
    EXPECT_EQ(entry->type, kTagTypeShort);
    EXPECT_EQ(entry->count, 1u);
    EXPECT_EQ(ValueBytes(entry.get()), (std::vector<uint8_t>{6, 0}));
    // The inline bytes behind the two-byte value are zeroed, not left over from the old pointer.
    EXPECT_EQ(entry->value.bytes[2], 0);

    // The first two numbers get the denominator 1 and the last two form the third fraction,
    // 1234/100 or 12.34. Three pairs of 32-bit numbers make 24 bytes, stored in a block.
    SetExifEntryRational3(entry.get(), 49, 30, 1234, 100);
    EXPECT_EQ(entry->type, kTagTypeRational);
    EXPECT_EQ(entry->count, 3u);
    uint32_t parts[6];
    std::memcpy(parts, entry->value.block, sizeof(parts));
    EXPECT_EQ(std::vector<uint32_t>(parts, parts + 6), (std::vector<uint32_t>{49, 1, 30, 1, 1234, 100}));

    SetExifEntryUndefined(entry.get(), "0230", 4);
    EXPECT_EQ(entry->type, kTagTypeUndefined);
    EXPECT_EQ(std::memcmp(entry->value.bytes, "0230", 4), 0);
    // The length is passed explicitly because the value contains NULs; at 9 bytes it needs a
    // block, where the four bytes before were inline.
    SetExifEntryUndefined(entry.get(), "ASCII\0\0\0x", 9);
    EXPECT_EQ(entry->count, 9u);
    EXPECT_EQ(std::memcmp(entry->value.block, "ASCII\0\0\0x", 9), 0);

    ExifMetadataItem copy{};
    CopyExifEntry(&copy, entry.get());
    EXPECT_NE(copy.value.block, entry->value.block);
    EXPECT_EQ(ValueBytes(&copy), ValueBytes(entry.get()));
    // The copy's node is on the stack, so only its value block has to be given back.
    MetadataFree(copy.value.block);
}

// One text to parse under a given type and tag. The length of the expected bytes doubles as the
// width the parser may write.
struct ParseCase {
    uint16_t type;
    uint16_t tag;
    const char* text;
    std::vector<uint8_t> stored;  // empty: refused
};

// Integers must use up the whole text and fit their type: 65535 is the last SHORT and 65536 is
// refused, not wrapped. Unsigned types take no sign at all, signed ones take a single plus or
// minus.
TEST_F(TagTables, ParseValuesByType)
{
    // Rationals need both numbers, and a zero denominator is accepted. Decimals need a digit
    // before the point but none after it, and take no exponent. An UNDEFINED value is parsed or
    // refused depending on its tag: "3" works for 0x9101 but not for 0x9286.
    const ParseCase cases[] = {
        {kTagTypeShort, 0x0112, "123", {0x7B, 0x00}},
        {kTagTypeShort, 0x0112, "65535", {0xFF, 0xFF}},
        {kTagTypeShort, 0x0112, "65536", {}},
        {kTagTypeShort, 0x0112, "70000", {}},
        {kTagTypeShort, 0x0112, "+5", {}},
        {kTagTypeShort, 0x0112, "-1", {}},
        {kTagTypeShort, 0x0112, "", {}},
        {kTagTypeShort, 0x0112, "12a", {}},
        {kTagTypeShort, 0x0112, " 12", {}},
        {kTagTypeByte, 0x0001, "255", {0xFF}},
        {kTagTypeByte, 0x0001, "256", {}},
        {kTagTypeLong, 0x0001, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
        {kTagTypeLong, 0x0001, "4294967296", {}},
        {kTagTypeLong, 0x0001, "99999999999999999999", {}},
        {kTagTypeSShort, 0x0001, "+5", {0x05, 0x00}},
        {kTagTypeSShort, 0x0001, "-32768", {0x00, 0x80}},
        {kTagTypeSShort, 0x0001, "32768", {}},
        {kTagTypeSShort, 0x0001, "-", {}},
        {kTagTypeSShort, 0x0001, "+-5", {}},
        {kTagTypeSByte, 0x0001, "-128", {0x80}},
        {kTagTypeSByte, 0x0001, "128", {}},
        {kTagTypeSLong, 0x0001, "-2147483648", {0x00, 0x00, 0x00, 0x80}},
        {kTagTypeSLong, 0x0001, "2147483647", {0xFF, 0xFF, 0xFF, 0x7F}},
        {kTagTypeSLong, 0x0001, "2147483648", {}},
        {kTagTypeRational, 0x829A, "1/250", {1, 0, 0, 0, 250, 0, 0, 0}},
        {kTagTypeRational, 0x829A, "3/0", {3, 0, 0, 0, 0, 0, 0, 0}},
        {kTagTypeRational, 0x9206, "4294967295/0", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {kTagTypeRational, 0x829A, "4294967296/1", {}},
        {kTagTypeRational, 0x829A, "/5", {}},
        {kTagTypeRational, 0x829A, "5/", {}},
        {kTagTypeRational, 0x829A, "5", {}},
        {kTagTypeRational, 0x829A, "-1/2", {}},
        {kTagTypeRational, 0x829A, "1/2/3", {}},
        {kTagTypeSRational, 0x9204, "-1/3", {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}},
        {kTagTypeSRational, 0x9204, "+2/-4", {2, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF}},
        {kTagTypeSRational, 0x9204, "2147483648/1", {}},
        {kTagTypeDouble, 0x0001, "12.5", {0, 0, 0, 0, 0, 0, 0x29, 0x40}},
        {kTagTypeDouble, 0x0001, "-0.5", {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}},
        {kTagTypeDouble, 0x0001, "5.", {0, 0, 0, 0, 0, 0, 0x14, 0x40}},
        {kTagTypeDouble, 0x0001, "1.2.3", {}},
        {kTagTypeDouble, 0x0001, ".5", {}},
        {kTagTypeDouble, 0x0001, "1e5", {}},
        {kTagTypeFloat, 0x0001, "0.25", {0, 0, 0x80, 0x3E}},
        {kTagTypeUndefined, 0x9101, "3", {0x03}},
        {kTagTypeUndefined, 0x9101, "x", {}},
        {kTagTypeUndefined, 0x9286, "3", {}},
        {kTagTypeAscii, 0x010F, "abc", {}},
    };
    for (const ParseCase& c : cases) {
        ExifMetadataItem entry{};
        entry.tag = c.tag;
        entry.type = c.type;
        // A count no successful parse produces: success sets it to 1, so a 7 afterwards shows that
        // a refusal left the entry alone.
        entry.count = 7;
        uint8_t value[8];
        // The filler makes a write past the value visible. An SBYTE, for example, may change
        // value[0] but value[1] must still be 0xEE.
        std::memset(value, 0xEE, sizeof(value));
        int result = ParseExifValueFromText(&entry, value, c.text);
        if (c.stored.empty()) {
            EXPECT_EQ(result, 0) << "type " << c.type << " text '" << c.text << "'";
            EXPECT_EQ(entry.count, 7u) << c.text;
        } else {
            EXPECT_EQ(result, 1) << "type " << c.type << " text '" << c.text << "'";
            EXPECT_EQ(entry.count, 1u);
            EXPECT_EQ(std::vector<uint8_t>(value, value + c.stored.size()), c.stored) << c.text;
            // Eight-byte values fill the buffer, so there is no byte behind them to look at.
            if (c.stored.size() < 8) {
                EXPECT_EQ(value[c.stored.size()], 0xEE) << "wrote past the value of " << c.text;
            }
        }
    }
}

TEST_F(TagTables, ParseRefusesNumbersTooLargeForTheType)
{
    ExifMetadataItem entry{};
    entry.type = kTagTypeDouble;
    uint8_t value[8];
    // A one with 400 zeros is beyond the largest double, about 1.8e308.
    std::string huge = "1" + std::string(400, '0');
    EXPECT_EQ(ParseExifValueFromText(&entry, value, huge.c_str()), 0);
    entry.type = kTagTypeFloat;
    // 1e40 is a valid double but exceeds the largest float, about 3.4e38, so the limit must be
    // that of the target type.
    std::string beyondFloat = "1" + std::string(40, '0');
    EXPECT_EQ(ParseExifValueFromText(&entry, value, beyondFloat.c_str()), 0);
    EXPECT_EQ(ParseExifValueFromText(&entry, value, nullptr), 0);
    EXPECT_EQ(ParseExifValueFromText(nullptr, value, "1"), 0);
}

TEST_F(TagTables, ComponentTextsParseBackToTheSameValue)
{
    float f = 0.375f;
    double d = -1234.5;
    // The values would go wrong if signs were mixed up: 0xC8 is 200 as a BYTE, 0x9C is -100 as an
    // SBYTE, and 54321 does not fit a signed 16-bit number. The two decimals are exact in binary,
    // so their bytes can be compared.
    ExifEntryPtr entries[] = {
        Bytes(0x0001, kTagTypeByte, "\xC8"),
        Shorts(0x0001, {54321}),
        Longs(0x0001, kTagTypeLong, {4000000000u}),
        Rationals(0x0001, kTagTypeRational, {28, 10}),
        Bytes(0x0001, kTagTypeSByte, "\x9C"),
        MakeEntry(0x0001, kTagTypeSShort, 1, "\x18\xFC"),
        Longs(0x0001, kTagTypeSLong, {static_cast<uint32_t>(-70000)}),
        Rationals(0x0001, kTagTypeSRational, {-7, 3}),
        MakeEntry(0x0001, kTagTypeFloat, 1, &f),
        MakeEntry(0x0001, kTagTypeDouble, 1, &d),
        Bytes(0x9101, kTagTypeUndefined, "\x05"),
    };
    for (ExifEntryPtr& entry : entries) {
        char text[kExifComponentChars];
        ASSERT_EQ(FormatExifComponent(entry.get(), text, 0), 1) << entry->type;
        ExifMetadataItem parsed{};
        // The tag has to go along with the type, as it decides whether an UNDEFINED value can be
        // parsed.
        parsed.tag = entry->tag;
        parsed.type = entry->type;
        uint8_t value[8] = {};
        ASSERT_EQ(ParseExifValueFromText(&parsed, value, text), 1) << text;
        std::vector<uint8_t> original = ValueBytes(entry.get());
        EXPECT_EQ(std::vector<uint8_t>(value, value + original.size()), original) << text;
    }
}

TEST_F(TagTables, ParsedValuesDisplayAsWritten)
{
    struct RoundTrip { uint16_t type; const char* text; const wchar_t* shown; };
    const RoundTrip cases[] = {
        {kTagTypeShort, "123", L"123"},
        {kTagTypeSLong, "-42", L"-42"},
        {kTagTypeRational, "1/250", L"1/250"},
        {kTagTypeSRational, "-1/3", L"-1/3"},
        {kTagTypeDouble, "12.5", L"12.5"},
    };
    // Parses, stores and displays each text. A rational has to stay a fraction: 1/250 is shown as
    // such and not as 0.004.
    for (const RoundTrip& c : cases) {
        ExifMetadataItem entry{};
        entry.tag = 0x0001;
        entry.type = c.type;
        uint8_t value[8] = {};
        ASSERT_EQ(ParseExifValueFromText(&entry, value, c.text), 1);
        // entry.count was set by the parser, so the stored entry also depends on that result.
        ExifEntryPtr stored = MakeEntry(entry.tag, entry.type, entry.count, value);
        wchar_t shown[32];
        ASSERT_EQ(FormatExifValueText(stored.get(), shown, 32), 1);
        EXPECT_STREQ(shown, c.shown);
    }
}

TEST_F(TagTables, ExifDates)
{
    SYSTEMTIME time{};
    // Preset to nonzero so that the checks below prove a full date clears the fields it has no
    // data for.
    time.wMilliseconds = 999;
    time.wDayOfWeek = 3;
    ExifEntryPtr full = Ascii(0x9003, "2024:02:29 13:05:09");
    // Nineteen characters and the NUL.
    ASSERT_EQ(full->count, 20u);
    ASSERT_EQ(ExifDateToSystemTime(full.get(), &time), 1);
    EXPECT_EQ(time.wYear, 2024);
    EXPECT_EQ(time.wMonth, 2);
    EXPECT_EQ(time.wDay, 29);
    EXPECT_EQ(time.wHour, 13);
    EXPECT_EQ(time.wMinute, 5);
    EXPECT_EQ(time.wSecond, 9);
    EXPECT_EQ(time.wMilliseconds, 0);
    EXPECT_EQ(time.wDayOfWeek, 0);

    // The GPS date stamp carries the date alone; the time fields stay.
    SYSTEMTIME gps{};
    // The time is filled in first, because a date without one must leave these fields as they are.
    gps.wHour = 7;
    gps.wMinute = 8;
    gps.wSecond = 9;
    ExifEntryPtr date = Ascii(0xB01D, "2023:12:31");
    ASSERT_EQ(ExifDateToSystemTime(date.get(), &gps), 1);
    EXPECT_EQ(gps.wYear, 2023);
    EXPECT_EQ(gps.wMonth, 12);
    EXPECT_EQ(gps.wDay, 31);
    EXPECT_EQ(gps.wHour, 7);
    EXPECT_EQ(gps.wSecond, 9);

    // The last entry holds the same text as the accepted date, its NUL kept by the s suffix, but
    // is refused because its type is not ASCII.
    ExifEntryPtr refused[] = {
        Ascii(0x9003, "2024:02:29 13:05:0"),     // 19 bytes
        Ascii(0x9003, "    :  :     :  :  "),    // unknown date, blanks
        Ascii(0x9003, "2024:02:29 13:05    "),   // a field missing
        Ascii(0x9003, "2024:02:29 13:xx:09"),    // not numeric
        Ascii(0xB01D, "2023:12:3"),              // 10 bytes
        Ascii(0x9003, "99999:02:29 13:05:09"),   // does not fit a SYSTEMTIME field
        Bytes(0x9003, kTagTypeUndefined, "2024:02:29 13:05:09\0"s),
    };
    for (ExifEntryPtr& entry : refused) {
        SYSTEMTIME untouched{};
        // A marker year: a refused EXIF date must not write to the output, unlike the IPTC date
        // reader, which zeroes it.
        untouched.wYear = 1999;
        EXPECT_EQ(ExifDateToSystemTime(entry.get(), &untouched), 0);
        EXPECT_EQ(untouched.wYear, 1999);
    }
}

TEST_F(TagTables, IptcDatesAndTimes)
{
    IptcRecordNode time{kIptcTimeCreated, 0, {nullptr}, nullptr};
    SYSTEMTIME clock{};
    clock.wHour = 10;
    clock.wMinute = 15;
    // The zone is in minutes and is written as hours and minutes: -330 is five and a half hours,
    // hence -0530. Reading it back must apply the sign to both parts.
    ASSERT_EQ(SetIptcDateTime(&time, &clock, -330), 1);
    ASSERT_EQ(time.count, 1);
    EXPECT_STREQ(time.value.text, "101500-0530");
    SYSTEMTIME read{};
    int zone = 0;
    ASSERT_EQ(IptcTimeToSystemTime(&time, &read, &zone), 1);
    EXPECT_EQ(read.wHour, 10);
    EXPECT_EQ(read.wMinute, 15);
    EXPECT_EQ(read.wSecond, 0);
    EXPECT_EQ(zone, -330);
    // Setting the record again replaces its text, and the block of the old one has to be freed.
    ASSERT_EQ(SetIptcDateTime(&time, &clock, 60), 1);
    EXPECT_STREQ(time.value.text, "101500+0100");
    ASSERT_EQ(IptcTimeToSystemTime(&time, &read, &zone), 1);
    EXPECT_EQ(zone, 60);
    ClearIptcRecord(&time);

    IptcRecordNode date{kIptcDigitalCreationDate, 0, {nullptr}, nullptr};
    SYSTEMTIME day{};
    day.wYear = 2024;
    day.wMonth = 2;
    day.wDay = 29;
    ASSERT_EQ(SetIptcDateTime(&date, &day, 0), 1);
    EXPECT_STREQ(date.value.text, "20240229");
    SYSTEMTIME back{};
    // An hour left from before must be gone after reading a date, so the caller cannot fill in the
    // time first and the date second.
    back.wHour = 5;
    ASSERT_EQ(IptcDateToSystemTime(&date, &back), 1);
    EXPECT_EQ(back.wYear, 2024);
    EXPECT_EQ(back.wMonth, 2);
    EXPECT_EQ(back.wDay, 29);
    EXPECT_EQ(back.wHour, 0);
    // A date record is no time record and the other way round.
    EXPECT_EQ(IptcTimeToSystemTime(&date, &back, &zone), 0);
    ClearIptcRecord(&date);

    // Not a date or time dataset: cleared and refused.
    IptcRecordNode caption{IptcDatasetId(2, 120), 1, {MetadataStrDup("text")}, nullptr};
    EXPECT_EQ(SetIptcDateTime(&caption, &day, 0), 0);
    EXPECT_EQ(caption.count, 0);
    EXPECT_EQ(caption.value.pointer, nullptr);

    struct Refused { uint32_t id; const char* text; };
    // A time needs six digits, a sign and four digits; a date needs exactly eight digits.
    // "2024-2-9" has the right length and fails on its dashes.
    const Refused refused[] = {
        {kIptcReleaseTime, "101500-053"},
        {kIptcReleaseTime, "1015a0-0530"},
        {kIptcReleaseDate, "2024022"},
        {kIptcReleaseDate, "2024-2-9"},
        {kIptcDateCreated, "202402290"},
    };
    for (const Refused& r : refused) {
        // The text is a literal, which is fine for the two readers, but this record must not be
        // passed to ClearIptcRecord.
        IptcRecordNode record{r.id, 1, {const_cast<char*>(r.text)}, nullptr};
        SYSTEMTIME out{};
        out.wYear = 1;
        int zoneOut = 77;
        EXPECT_EQ(IptcDateToSystemTime(&record, &out), 0) << r.text;
        // Holds for the time records as well: the date reader clears its output before it refuses
        // the id.
        EXPECT_EQ(out.wYear, 0) << "the output is zeroed";
        EXPECT_EQ(IptcTimeToSystemTime(&record, &out, &zoneOut), 0) << r.text;
        // The zone is written only on success, so the marker stays.
        EXPECT_EQ(zoneOut, 77);
    }
    char* two[2] = {const_cast<char*>("20240229"), const_cast<char*>("20240301")};
    // Two valid dates in one record are still refused, because only a record with a single text
    // can be read as a date.
    IptcRecordNode many{kIptcDateCreated, 2, {two}, nullptr};
    SYSTEMTIME out{};
    EXPECT_EQ(IptcDateToSystemTime(&many, &out), 0);
}

}  // namespace
