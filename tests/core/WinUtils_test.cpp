/*
 * Tests helpers for editing paths, making folders, replacing files with a backup, loading resource
 * strings, timing, checking versions and switches, and converting strings. Pure string work is
 * checked against tables of cases. The disk tests create folders under the temp path; those that
 * replace files seed them through WriteTextFile and look at the outcome with ReadTextFile and
 * Exists. Each disk test deletes what it made from the inside out, since RemoveDirectoryW takes
 * only an empty folder.
 */
#include "core/WinUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "plugin/resource.h"

namespace {

// Builds the name only; the folder itself is made by the test. GetTempPathW ends its result with a
// backslash, so the name is appended directly. The process id keeps two runs at the same time
// apart: leaf "tree" in process 1234 ends in trelmo-utils-1234-tree.
std::wstring TempFolder(const wchar_t* leaf)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"trelmo-utils-" + std::to_wstring(GetCurrentProcessId()) + L"-" + leaf;
    return folder;
}

// The text is stored without its terminator, and CREATE_ALWAYS empties a file that is already
// there. ASSERT_NE needs a function returning void, and its failure leaves this helper, not the
// test that called it.
void WriteTextFile(const std::wstring& path, const char* text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(file);
}

// Gives back at most the first 256 bytes. A file that cannot be opened yields a marker text, so a
// failed comparison shows that it was missing rather than empty.
std::string ReadTextFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[256];
    DWORD read = 0;
    ::ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(ReplaceFileExtension, Cases)
{
    struct Case { const wchar_t* path; const wchar_t* extension; const wchar_t* expected; };
    // The dot in "dir.old" belongs to a folder, so the first case gains an extension instead of
    // losing part of its path. A null or empty extension drops the dot as well, and only the last
    // dot counts: "y.tar.gz" becomes "y.tar.zip".
    const Case cases[] = {
        {L"C:\\dir.old\\file", L"jpg", L"C:\\dir.old\\file.jpg"},
        {L"a.tif", nullptr, L"a"},
        {L"a.tif", L"png", L"a.png"},
        {L"a.tif", L"", L"a"},
        {L"noext", nullptr, L"noext"},
        {L"C:\\x\\y.tar.gz", L"zip", L"C:\\x\\y.tar.zip"},
    };
    for (const Case& c : cases) {
        wchar_t out[MAX_PATH] = {};
        ASSERT_TRUE(ReplaceFileExtension(c.path, c.extension, out));
        EXPECT_STREQ(out, c.expected) << c.path;
    }
    // Source and destination are the same buffer here, and the result is one character longer than
    // the input.
    wchar_t same[MAX_PATH] = L"C:\\in\\place.bmp";
    ASSERT_TRUE(ReplaceFileExtension(same, L"jpeg", same));
    EXPECT_STREQ(same, L"C:\\in\\place.jpeg");
}

TEST(ReplaceFileExtension, RefusesResultsBeyondMaxPath)
{
    // 255 characters plus ".tif" is 259 characters: it fits with its terminator.
    std::wstring stem(255, L'a');
    wchar_t out[MAX_PATH];
    ASSERT_TRUE(ReplaceFileExtension(stem.c_str(), L"tif", out));
    EXPECT_EQ(std::wcslen(out), 259u);
    // 256 characters plus ".tif" make 260, which leaves no room for the terminator in MAX_PATH
    // (260).
    std::wstring longer(256, L'a');
    EXPECT_FALSE(ReplaceFileExtension(longer.c_str(), L"tif", out));
}

TEST(SafeCopyPath, LimitIs259Characters)
{
    wchar_t buffer[MAX_PATH];
    // With its terminator this fills all 260 places. Success returns the destination pointer, a
    // path one character longer returns null.
    std::wstring fits(259, L'p');
    std::wstring tooLong(260, L'p');
    EXPECT_EQ(SafeCopyPath(buffer, fits.c_str()), buffer);
    EXPECT_EQ(SafeCopyPath(buffer, tooLong.c_str()), nullptr);
}

TEST(SplitPathAtLastBackslash, Cases)
{
    struct Case { const wchar_t* path; int mode; const wchar_t* folder; const wchar_t* name; };
    // Mode 0 cuts at the last backslash, mode -1 at the first one after any leading pair, so
    // "\\srv" stays whole. Without a backslash, mode -1 puts the whole text in the folder and mode
    // 0 puts it in the name.
    const Case cases[] = {
        {L"\\\\srv\\share\\x.jpg", -1, L"\\\\srv", L"share\\x.jpg"},
        {L"\\\\srv\\share\\x.jpg", 0, L"\\\\srv\\share", L"x.jpg"},
        {L"C:\\a\\b.txt", 0, L"C:\\a", L"b.txt"},
        {L"C:\\a\\b.txt", -1, L"C:", L"a\\b.txt"},
        {L"plain", -1, L"plain", L""},
        {L"plain", 0, L"", L"plain"},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that an output the function leaves untouched cannot pass for an
        // expected empty string.
        wchar_t folder[MAX_PATH] = L"junk";
        wchar_t name[MAX_PATH] = L"junk";
        SplitPathAtLastBackslash(c.path, folder, name, c.mode);
        EXPECT_STREQ(folder, c.folder) << c.path << " mode " << c.mode;
        EXPECT_STREQ(name, c.name) << c.path << " mode " << c.mode;
    }
}

TEST(CreateDirectoryTree, CreatesMissingFoldersInOrder)
{
    std::wstring base = TempFolder(L"tree");
    std::wstring a = base + L"\\a";
    std::wstring b = a + L"\\b";
    std::vector<std::wstring> created;
    // None of the three levels exists yet, so the list must name each of them, parents first. A
    // folder left over from an earlier run would shorten it.
    ASSERT_EQ(CreateDirectoryTree(b.c_str(), &created), 1);
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[0], base);
    EXPECT_EQ(created[1], a);
    EXPECT_EQ(created[2], b);
    created.clear();
    EXPECT_EQ(CreateDirectoryTree(b.c_str(), &created), 1);
    EXPECT_TRUE(created.empty()) << "existing folders are left alone";
    RemoveDirectoryW(b.c_str());
    RemoveDirectoryW(a.c_str());
    RemoveDirectoryW(base.c_str());
}

TEST(ReplaceFileWithBackup, ReplacesExistingTargetAndUsesFreeBackupName)
{
    std::wstring folder = TempFolder(L"replace");
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring target = folder + L"\\t";
    std::wstring source = folder + L"\\new";
    WriteTextFile(target, "old");
    // With .bak and .bak1 taken, .bak2 is the first free backup name. The different texts show
    // afterwards that neither older backup was overwritten.
    WriteTextFile(target + L".bak", "keep0");
    WriteTextFile(target + L".bak1", "keep1");
    WriteTextFile(source, "new");
    EXPECT_EQ(ReplaceFileWithBackup(target.c_str(), source.c_str()), 1);
    EXPECT_EQ(ReadTextFile(target), "new");
    EXPECT_FALSE(Exists(source));
    EXPECT_FALSE(Exists(target + L".bak2")) << "the backup is removed after success";
    EXPECT_EQ(ReadTextFile(target + L".bak"), "keep0");
    EXPECT_EQ(ReadTextFile(target + L".bak1"), "keep1");

    // A target that does not exist yet is a plain move.
    std::wstring fresh = folder + L"\\fresh";
    WriteTextFile(source, "first");
    EXPECT_EQ(ReplaceFileWithBackup(fresh.c_str(), source.c_str()), 1);
    EXPECT_EQ(ReadTextFile(fresh), "first");

    for (const wchar_t* leaf : {L"\\t", L"\\t.bak", L"\\t.bak1", L"\\fresh"})
        DeleteFileW((folder + leaf).c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(ReplaceFileWithBackup, FailedMoveKeepsTheOriginal)
{
    std::wstring folder = TempFolder(L"keep");
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring target = folder + L"\\doc.jpg";
    WriteTextFile(target, "original");
    // The missing source makes the replacement fail; the target must then still be found under its
    // own name, with no backup beside it.
    std::wstring missingSource = folder + L"\\does-not-exist.tmp";
    EXPECT_EQ(ReplaceFileWithBackup(target.c_str(), missingSource.c_str()), 0);
    EXPECT_EQ(ReadTextFile(target), "original");
    EXPECT_FALSE(Exists(target + L".bak"));
    DeleteFileW(target.c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(FormatResourceString, ResultCodes)
{
    HINSTANCE module = GetModuleHandleW(nullptr);
    // The size argument counts bytes, not characters: 64 wide characters pass as 128, and a size
    // of 1 cannot hold even one.
    wchar_t buffer[64];
    EXPECT_EQ(FormatResourceString(buffer, sizeof(buffer), module, IDS_PLUGIN_NAME), S_OK);
    EXPECT_STREQ(buffer, L"Trelmo Plug-in");
    EXPECT_EQ(FormatResourceString(buffer, sizeof(buffer), module, 64999), E_INVALIDARG) << "no such string";
    EXPECT_EQ(FormatResourceString(buffer, 1, module, IDS_PLUGIN_NAME), E_INVALIDARG) << "less than a character";
    // Seven places hold "Trelmo" and its terminator, so the text is cut but still ends properly,
    // and the result code reports the cut.
    wchar_t small[7];
    EXPECT_EQ(FormatResourceString(small, sizeof(small), module, IDS_PLUGIN_NAME),
              static_cast<HRESULT>(0x8007007AL));
    EXPECT_STREQ(small, L"Trelmo");
}

TEST(DeltaTimer, ReportFormat)
{
    CDeltaTimer silent;
    EXPECT_TRUE(silent.FormatReport().IsEmpty());
    CDeltaTimer timer(L"X");
    Sleep(20);
    CStringW line = timer.FormatReport();
    unsigned ms = 0;
    ASSERT_EQ(swscanf(line.GetString(), L"X: %u ms\n", &ms), 1) << "line: " << line.GetLength();
    // The bound lies below the 20 ms slept to leave room for coarse clock ticks. The %u above
    // skips the blanks that pad the number.
    EXPECT_GE(ms, 15u);
    // The milliseconds stand right-aligned in five places: "X: " then the field, then " ms\n".
    EXPECT_EQ(line.GetLength(), 3 + 5 + 4);
    EXPECT_EQ(line.GetString()[line.GetLength() - 1], L'\n');
}

TEST(VersionTests, CasesAgainstThePrefixVersion)
{
    OSVERSIONINFOW info{};
    // GetVersionExW fails unless the structure's size is set first.
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExW(&info));
#pragma GCC diagnostic pop
    // The minor number counts only when the major ones are equal: 10.0 is later than 6.3 although
    // 0 is less than 3.
    auto atLeast = [&](DWORD major, DWORD minor) {
        return info.dwMajorVersion > major || (info.dwMajorVersion == major && info.dwMinorVersion >= minor);
    };
    struct Case { int which; DWORD major, minor; };
    const Case cases[] = {{1, 4, 0},  {2, 4, 0},  {3, 4, 10}, {4, 4, 90}, {5, 5, 0},  {6, 5, 1},
                          {7, 5, 2},  {8, 6, 0},  {9, 6, 1},  {10, 6, 2}, {11, 6, 3}, {12, 10, 0}};
    EXPECT_TRUE(IsWindowsVersionOrLater(0));
    for (const Case& c : cases)
        EXPECT_EQ(IsWindowsVersionOrLater(c.which), atLeast(c.major, c.minor)) << "case " << c.which;
    EXPECT_FALSE(IsWindowsVersionOrLater(14));
    EXPECT_FALSE(IsWindowsVersionOrLater(-1));
    // Windows 8 or later: the bench's prefix is set to a known version.
    char* version = std::getenv("TRELMO_WINVER");
    // An unset variable counts as win10. Case 10 stands for version 6.2 in the table above, which
    // Windows 7 (6.1) does not reach.
    std::string expected = version ? version : "win10";
    if (expected == "win7")
        EXPECT_FALSE(IsWindowsVersionOrLater(10));
    else
        EXPECT_TRUE(IsWindowsVersionOrLater(10));
}

TEST(FeatureSwitches, SwitchOneHundredFourIsOff)
{
    EXPECT_FALSE(IsFeatureEnabled(104));
    EXPECT_TRUE(IsFeatureEnabled(0));
    // 0 and 141 answer true, while 142 and -1, one step beyond each, answer false.
    EXPECT_TRUE(IsFeatureEnabled(141));
    EXPECT_FALSE(IsFeatureEnabled(142));
    EXPECT_FALSE(IsFeatureEnabled(-1));
}

TEST(MultiStrings, ConvertAndDuplicate)
{
    // "one" takes places 0 to 3 with its terminator, "two" 4 to 7, and the empty string that ends
    // the list is at 8.
    const char list[] = "one\0two\0\0";
    wchar_t* wide = MultiStringAToW(list);
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, L"one");
    EXPECT_STREQ(wide + 4, L"two");
    EXPECT_EQ(wide[8], L'\0');
    wchar_t* copy = DuplicateMultiStringW(wide);
    // All nine characters are compared by count, since a string comparison would stop after "one".
    // Both arrays belong to the caller, who frees them with delete[].
    EXPECT_EQ(std::wmemcmp(copy, wide, 9), 0);
    delete[] wide;
    delete[] copy;
}

TEST(Utf8ToCStringW, ConvertsAndRejectsBadLength)
{
    // Six bytes become four characters, as each two-byte UTF-8 sequence yields one.
    EXPECT_EQ(Utf8ToCStringW("gr\xC3\xBC\xC3\x9F"), CStringW(L"gr\u00FC\u00DF"));
    EXPECT_THROW(Utf8ToCStringW("x", -2), std::invalid_argument);
}

}  // namespace
