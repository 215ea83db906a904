// The application object: settings, the format table of this Windows version, the information
// record the host reads, and the page count.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/WinUtils.h"
#include "plugin/support/TestApp.h"
#include "plugin/TrelmoApp.h"

namespace {

bool Windows8OrLater() { return IsWindowsVersionOrLater(10); }

// Returns the missing marker for an absent value and also for one that is not a REG_DWORD. The
// default is an unlikely number, so that a stored 0 can be told from no value.
DWORD ReadDword(const std::wstring& key, const wchar_t* name, DWORD missing = 0xDEADBEEF)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &type, &value, &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return missing;
    return value;
}

// The key is created if it is not there yet, so a test can store values before the application has
// run. ASSERT_EQ needs a void function and on failure leaves this helper alone; the calling test
// goes on.
void WriteDword(const std::wstring& key, const wchar_t* name, DWORD value)
{
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_DWORD, &value, sizeof(value)),
              ERROR_SUCCESS);
}

// A key that cannot be opened gives 0xFFFFFFFF, while an existing key without values gives 0.
// Subkeys are not counted.
DWORD ValueCount(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    DWORD values = 0;
    RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(handle);
    return values;
}

// Keeps the order of the record. With a count of 0 the formats pointer is not touched, which
// matters because it is null then.
std::vector<std::string> EntryNames(const DecoderInfoRecord& info)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < info.formatCount; ++i)
        names.emplace_back(info.formats[i].formatName);
    return names;
}

// The bench can make Wine report an older Windows to a program; the run that asks for it checks
// that it got it, so that its format-table tests are not silently the newer ones.
TEST(WindowsVersionTest, BenchReportsTheVersionAskedFor)
{
    const char* expected = std::getenv("TRELMO_EXPECT_WINDOWS");
    // Ordinary runs do not set the variable and skip the test. Any text other than "win7" asks for
    // the newer behaviour.
    if (expected == nullptr)
        GTEST_SKIP() << "no Windows version asked for";
    if (std::string(expected) == "win7")
        EXPECT_FALSE(Windows8OrLater());
    else
        EXPECT_TRUE(Windows8OrLater());
}

TEST(FormatCodeTest, PacksUpperCaseCharactersLittleEndian)
{
    // The first character is the lowest byte: 'M' is 0x4D, 'P' is 0x50 and '4' is 0x34, which
    // gives 0x34504D.
    EXPECT_EQ(FormatCodeOfShortExtension("MP4"), 0x34504Du);
    EXPECT_EQ(FormatCodeOfShortExtension("mp4"), 0x34504Du);
    EXPECT_EQ(FormatCodeOfShortExtension("M2TS"), 0x5354324Du);
    EXPECT_EQ(FormatCodeOfShortExtension("m2Ts"), 0x5354324Du);
    EXPECT_EQ(FormatCodeOfShortExtension("A"), 0x41u);
    EXPECT_EQ(FormatCodeOfShortExtension(""), 0u);
    // Five characters do not fit into 32 bits. The result is 0, the same as for an empty or null
    // name, and not the code of the first four.
    EXPECT_EQ(FormatCodeOfShortExtension("MPEG4"), 0u);
    EXPECT_EQ(FormatCodeOfShortExtension(nullptr), 0u);
}

TEST(FormatCodeTest, AudioAndVideoListsIgnoreCase)
{
    EXPECT_TRUE(IsAudioFileName(L"C:\\music\\song.MP3"));
    EXPECT_TRUE(IsAudioFileName(L"tone.wma"));
    EXPECT_TRUE(IsAudioFileName(L"aac"));  // no dot: the whole name is compared
    EXPECT_FALSE(IsAudioFileName(L"clip.mp4"));
    // What counts is the text after the last dot, so the inner ".mp3" does not make this an audio
    // file.
    EXPECT_FALSE(IsAudioFileName(L"song.mp3.mp4"));
    // The second argument decides about mts. It neither shuts out Wmv when false nor lets in wav
    // when true.
    EXPECT_TRUE(IsVideoExtension("mts", true));
    EXPECT_FALSE(IsVideoExtension("mts", false));
    EXPECT_TRUE(IsVideoExtension("Wmv", false));
    EXPECT_FALSE(IsVideoExtension("wav", true));
}

TEST(TrelmoAppTest, InitInstanceSetsTheInformationHeader)
{
    CTrelmoMFCApp app;
    app.InitInstance(GetModuleHandleW(nullptr));
    DecoderInfoRecord* info = app.PlugInInfo();
    EXPECT_EQ(info->reserved0, 0u);
    EXPECT_EQ(info->interfaceVersion, 200u);
    EXPECT_STREQ(info->name, "Trelmo Plug-in");
    // InitInstance fills the header alone. The formats appear once the format table and then the
    // record have been built, and the settings key stays empty until LoadSettings is called.
    EXPECT_EQ(info->formatCount, 0u);
    EXPECT_EQ(info->formats, nullptr);
    EXPECT_TRUE(app.SettingsKey().IsEmpty());
    EXPECT_EQ(g_hImagingResources, GetModuleHandleW(nullptr));
}

TEST(TrelmoAppTest, FreshSystemGetsKeyFlagsAndEveryFormat)
{
    TestSettingsKey key("Fresh");
    CTrelmoMFCApp app;
    StartApp(app, key);

    const bool windows8 = Windows8OrLater();
    // The two lists differ in M2TS and MTS, so they hold 14 and 12 names. They are compared as
    // vectors, which makes the alphabetical order part of the check.
    const std::vector<std::string> expected =
        windows8 ? std::vector<std::string>{"AAC", "ADTS", "ASF", "AVI", "M2TS", "M4A", "M4V",
                                            "MOV", "MP3", "MP4", "MTS", "WAV", "WMA", "WMV"}
                 : std::vector<std::string>{"AAC", "ADTS", "ASF", "AVI", "M4A", "M4V",
                                            "MOV", "MP3", "MP4", "WAV", "WMA", "WMV"};
    const DecoderInfoRecord& info = *app.PlugInInfo();
    EXPECT_EQ(EntryNames(info), expected);
    EXPECT_EQ(ValueCount(key.widePath + L"\\MOVIE"), expected.size());
    // A result of 0 means that the IMAGE key exists and is empty; if it had not been created,
    // ValueCount would give 0xFFFFFFFF.
    EXPECT_EQ(ValueCount(key.widePath + L"\\IMAGE"), 0u);
    for (const std::string& name : expected)
        EXPECT_EQ(ReadDword(key.widePath + L"\\MOVIE", std::wstring(name.begin(), name.end()).c_str()), 1u) << name;

    // The audio extensions of the table, written out; every other format is a video.
    const std::set<std::string> audioNames = {"AAC", "ADTS", "M4A", "MP3", "WAV", "WMA"};
    for (uint32_t i = 0; i < info.formatCount; ++i) {
        const DecoderFormatEntry& entry = info.formats[i];
        const bool audio = audioNames.count(entry.formatName) != 0;
        // The values are written as plain numbers and not through the constants of the
        // application, so that a changed constant fails here instead of silently changing the
        // record the host reads.
        EXPECT_EQ(entry.flags, audio ? 10u : 6u) << entry.formatName;
        EXPECT_EQ(entry.mediaKind, audio ? 2u : 1u) << entry.formatName;
        // The name's characters packed little-endian, the first in the lowest byte.
        uint32_t packed = 0;
        // The code is worked out here on its own, without FormatCodeOfShortExtension. Names have
        // at most four characters, so the largest shift is 24.
        for (size_t c = 0; c < std::strlen(entry.formatName); ++c)
            packed |= static_cast<uint32_t>(static_cast<unsigned char>(entry.formatName[c])) << (8 * c);
        EXPECT_EQ(entry.formatCode, packed) << entry.formatName;
        EXPECT_STREQ(entry.extension, entry.formatName);
        EXPECT_STREQ(entry.extension2, entry.formatName);
        ASSERT_NE(entry.extensionList, nullptr);
        EXPECT_STREQ(entry.extensionList, entry.formatName);
        // The list is a run of names closed by an empty one. For "MP4" index 3 is the NUL of the
        // name and index 4 the second NUL that ends the list.
        EXPECT_EQ(entry.extensionList[std::strlen(entry.formatName) + 1], '\0') << "list ends with an empty name";
        EXPECT_EQ(entry.fixedValue, 0xFFC600u);
        EXPECT_EQ(entry.reserved, nullptr);
    }
    EXPECT_EQ(app.Formats().GetCount(), static_cast<int>(expected.size()));
}

TEST(TrelmoAppTest, FormatsOfferedFollowTheWindowsVersion)
{
    TestSettingsKey key("Version");
    CTrelmoMFCApp app;
    StartApp(app, key);
    // FindFormat takes the packed code: 'M' 0x4D, 'T' 0x54 and 'S' 0x53 give 0x53544D.
    const FI* mts = app.FindFormat(0x53544Du);    // "MTS"
    const FI* m2ts = app.FindFormat(0x5354324Du); // "M2TS"
    if (Windows8OrLater()) {
        ASSERT_NE(mts, nullptr);
        ASSERT_NE(m2ts, nullptr);
        EXPECT_EQ(mts->mediaKind, kMediaKindVideo);
        EXPECT_EQ(m2ts->flags & kFormatOffered, kFormatOffered);
    } else {
        // On the older system the two formats are missing from the table altogether; they are not
        // kept there as disabled entries.
        EXPECT_EQ(mts, nullptr);
        EXPECT_EQ(m2ts, nullptr);
        EXPECT_EQ(app.PlugInInfo()->formatCount, 12u);
    }
}

TEST(TrelmoAppTest, DisabledFormatLeavesTheRecordButNotTheEntries)
{
    TestSettingsKey key("Disabled");
    // Must come before StartApp, because the application reads the flags while it starts.
    WriteDword(key.widePath + L"\\MOVIE", L"WMV", 0);
    CTrelmoMFCApp app;
    StartApp(app, key);
    std::vector<std::string> names = EntryNames(*app.PlugInInfo());
    EXPECT_EQ(std::count(names.begin(), names.end(), "WMV"), 0);
    EXPECT_EQ(names.size(), Windows8OrLater() ? 13u : 11u);
    // The entry stays in the format table, so it can still be looked up. Disabling clears the
    // enabled field and leaves the offered bit in the flags as it was.
    const FI* wmv = app.FindFormat(0x564D57u);  // "WMV"
    ASSERT_NE(wmv, nullptr);
    EXPECT_EQ(wmv->enabled, 0u);
    EXPECT_EQ(wmv->flags & kFormatOffered, kFormatOffered);
    // The flag is written back as it was read.
    EXPECT_EQ(ReadDword(key.widePath + L"\\MOVIE", L"WMV"), 0u);
}

TEST(TrelmoAppTest, RebuildingTheInformationGivesIdenticalEntries)
{
    TestSettingsKey key("Rebuild");
    CTrelmoMFCApp app;
    StartApp(app, key);
    // Copies the rows out, so that the later comparison does not depend on memory the rebuild may
    // replace. The entries are compared as raw bytes, so a field left unset would show up as well.
    auto snapshot = [&app] {
        std::vector<std::string> rows;
        const DecoderInfoRecord& info = *app.PlugInInfo();
        for (uint32_t i = 0; i < info.formatCount; ++i) {
            DecoderFormatEntry entry = info.formats[i];
            // The given length takes in the whole list buffer with its NULs, including the bytes
            // behind the last name.
            std::string list(entry.extensionList, kExtensionListBytes);
            // The address of the list may change with a rebuild, so it is cleared in the copy and
            // the text of the list is compared instead.
            entry.extensionList = nullptr;
            rows.emplace_back(reinterpret_cast<const char*>(&entry), sizeof(entry));
            rows.back() += list;
        }
        return rows;
    };
    std::vector<std::string> first = snapshot();
    app.BuildPlugInInfo();
    EXPECT_EQ(snapshot(), first);
    // Disabling everything leaves no entries at all.
    for (int i = 0; i < app.Formats().GetCount(); ++i)
        app.Formats().GetAt(i)->enabled = 0;
    app.BuildPlugInInfo();
    EXPECT_EQ(app.PlugInInfo()->formatCount, 0u);
    // With no format enabled the pointer has to be null too, and must not go on pointing to the
    // entries of the build before.
    EXPECT_EQ(app.PlugInInfo()->formats, nullptr);
}

TEST(TrelmoAppTest, SettingsAreReadWithDefaultsAndWrittenBack)
{
    TestSettingsKey key("Settings");
    // Two of the ten settings are stored beforehand. The others are absent from the registry, so
    // autoPlay 1 and usePageSelected 0 below are the defaults.
    WriteDword(key.widePath, L"MDEVolumeLevel", 75);
    WriteDword(key.widePath, L"MDEPages", 3);
    CTrelmoMFCApp app;
    app.InitInstance(GetModuleHandleW(nullptr));
    app.LoadSettings(key.path.c_str());
    EXPECT_EQ(app.SettingsKey(), CStringW(key.widePath));
    EXPECT_EQ(app.Settings().volumeLevel, 75u);
    EXPECT_EQ(app.Settings().pages, 3u);
    EXPECT_EQ(app.Settings().autoPlay, 1u);
    EXPECT_EQ(app.Settings().usePageSelected, 0u);

    app.Settings().mute = 1;
    app.SaveSettings();
    // Mute is the value changed in memory, 75 and 3 are the stored ones, and the remaining seven
    // are defaults, which are written out as well.
    const std::pair<const wchar_t*, DWORD> expected[] = {
        {L"MDEAutoPlay", 1}, {L"MDEMute", 1},        {L"MDEVolumeLevel", 75}, {L"MDEPreservedAspectRatio", 1},
        {L"MDEBackgroundColor", 0}, {L"MDEPages", 3}, {L"MDEUsePercentage", 1}, {L"MDEShowBorder", 1},
        {L"MDEMultiPage", 1}, {L"MDEUsePageSelected", 0},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(ReadDword(key.widePath, name), value) << static_cast<const void*>(name);
    // Exactly these ten values and no more, so a new setting has to be added to the list above and
    // to this number.
    EXPECT_EQ(ValueCount(key.widePath), 10u);

    // Null keeps the key and picks up changed values.
    WriteDword(key.widePath, L"MDEMute", 0);
    app.LoadSettings(nullptr);
    EXPECT_EQ(app.Settings().mute, 0u);
}

struct PageCountCase {
    DWORD multiPage;
    DWORD usePageSelected;
    DWORD pages;
    uint32_t expected;
};

TEST(TrelmoAppTest, PageCountFollowsTheSettings)
{
    // Without multiPage the count is 1 whatever else is set. With multiPage alone it is 5. With
    // usePageSelected too it is pages + 1, at most 0x7FFFFFFF: 10 gives 11, while 0xFFFFFFFF + 1
    // would wrap to 0.
    const PageCountCase cases[] = {
        {0, 1, 10, 1}, {1, 0, 0, 5}, {1, 0, 99, 5}, {1, 1, 10, 11}, {1, 1, 3, 4}, {1, 1, 0, 1},
        // A stored page count at the end of the range must neither wrap to zero pages nor overflow.
        {1, 1, 0xFFFFFFFF, 0x7FFFFFFF}, {1, 1, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    CTrelmoMFCApp app;
    // One application object serves all cases, which works because each case sets all three fields
    // that take part.
    for (const PageCountCase& c : cases) {
        app.Settings().multiPage = c.multiPage;
        app.Settings().usePageSelected = c.usePageSelected;
        app.Settings().pages = c.pages;
        EXPECT_EQ(app.GetPageCount(), c.expected) << c.multiPage << c.usePageSelected << " " << c.pages;
    }
}

TEST(TrelmoAppTest, StoredPageCountIsBoundedWhenRead)
{
    TestSettingsKey key("Pages");
    WriteDword(key.widePath, L"MDEPages", 0xFFFFFFFF);
    WriteDword(key.widePath, L"MDEUsePageSelected", 1);
    CTrelmoMFCApp app;
    app.LoadSettings(key.path.c_str());
    // The stored value is cut to one below the largest signed 32-bit number, so that pages + 1
    // comes to 0x7FFFFFFF and still fits.
    EXPECT_EQ(app.Settings().pages, 0x7FFFFFFEu);
    EXPECT_EQ(app.GetPageCount(), 0x7FFFFFFFu);
}

TEST(TrelmoAppTest, SettingsKeyNamesAreBounded)
{
    // The numbers are the sizes of the fields the names come from. A name has to end with a NUL
    // inside its field.
    EXPECT_EQ(CTrelmoMFCApp::MakeSettingsKeyPath("Vantrel", 40, "Kelvane", 256),
              "Software\\Vantrel\\Kelvane\\PlugIns\\Trelmo2");
    // A company field without its NUL, or a product name longer than any key, gives no key.
    char company[40];
    // Fills all 40 bytes and leaves no NUL, so a plain string copy would run on past the array.
    std::memset(company, 'C', sizeof(company));
    EXPECT_EQ(CTrelmoMFCApp::MakeSettingsKeyPath(company, sizeof(company), "Kelvane", 256), "");
    std::string product(300, 'P');
    EXPECT_EQ(CTrelmoMFCApp::MakeSettingsKeyPath("Vantrel", 40, product.c_str(), 256), "");
    EXPECT_EQ(CTrelmoMFCApp::MakeSettingsKeyPath(nullptr, 40, "Kelvane", 256), "");
}

TEST(TrelmoAppTest, TooLongKeyKeepsDefaultsAndWritesNothing)
{
    // 255 characters is the longest key; one more and the plug-in keeps its settings in memory
    // only (it must never write them under HKEY_CURRENT_USER itself or a cut name).
    std::string company = "TrelmoTest" + std::to_string(GetCurrentProcessId()) + "Long";
    // 255 characters for the product alone already use up the limit, and the text around them
    // takes the path over it.
    std::string product(255, 'P');
    std::string path = "Software\\" + company + "\\" + product + "\\PlugIns\\Trelmo2";
    ASSERT_GT(path.size(), 255u);
    CTrelmoMFCApp app;
    app.InitInstance(GetModuleHandleW(nullptr));
    app.LoadSettings(path.c_str());
    EXPECT_TRUE(app.SettingsKey().IsEmpty());
    // Set to a value that would be seen if SaveSettings wrote to the wrong place.
    app.Settings().volumeLevel = 12;
    // The record is built from the format table, so the table comes first. The two save calls
    // follow once there are flags and settings that could be written.
    app.BuildFormatTable();
    app.BuildPlugInInfo();
    app.SaveFormatFlags();
    app.SaveSettings();
    // An empty subkey name reads from HKEY_CURRENT_USER itself, where the settings would land if
    // the empty key were used as a path.
    EXPECT_EQ(ReadDword(L"", L"MDEVolumeLevel"), 0xDEADBEEFu);
    std::wstring companyKey = L"Software\\" + std::wstring(company.begin(), company.end());
    HKEY handle = nullptr;
    // Not even the first part of the path may exist, which rules out a key created under a
    // shortened name.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, companyKey.c_str(), 0, KEY_READ, &handle), ERROR_SUCCESS);
    // All formats are still offered: without a key to read from, they stay enabled by default.
    EXPECT_EQ(app.PlugInInfo()->formatCount, Windows8OrLater() ? 14u : 12u);
}

}  // namespace
