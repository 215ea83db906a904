// The version reader against the built module (which carries a version resource) and the test
// program (which does not).
#include "core/FileVersion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

namespace {

std::wstring ModulePath()
{
    const char* path = std::getenv("TRELMO_MODULE_PATH");
    if (path == nullptr)
        return std::wstring();
    return std::wstring(path, path + std::strlen(path));
}

// A file without version information: plain text in the temporary folder.
class PlainFile {
public:
    PlainFile()
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        wchar_t name[MAX_PATH];
        GetTempFileNameW(folder, L"fvr", 0, name);
        m_path = name;
        HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, "not a module", 12, &written, nullptr);
        CloseHandle(file);
    }
    ~PlainFile() { DeleteFileW(m_path.c_str()); }
    const wchar_t* Path() const { return m_path.c_str(); }

private:
    std::wstring m_path;
};

TEST(FileVersion, TheModuleVersionAndCompanyAreRead)
{
    std::wstring module = ModulePath();
    ASSERT_FALSE(module.empty()) << "TRELMO_MODULE_PATH is set by ctest";
    FileVersionReader reader(module.c_str());
    ASSERT_EQ(reader.GetStatus(), FileVersionReader::kStatusOk);
    ASSERT_NE(reader.GetFixedInfo(), nullptr);
    EXPECT_EQ(reader.GetFixedInfo()->dwFileVersionMS, 0x00020000u);
    wchar_t company[FileVersionReader::kValueChars];
    EXPECT_EQ(reader.GetVersionStringValue(L"CompanyName", company), static_cast<int>(sizeof(L"Vantrel")));
    EXPECT_STREQ(company, L"Vantrel");
    EXPECT_EQ(reader.GetLanguage(), 0x0409);
    EXPECT_EQ(reader.GetVersionStringValue(L"CompanyName", nullptr), 0);
    EXPECT_EQ(reader.GetVersionStringValue(L"NoSuchValue", company), 0);
    EXPECT_EQ(reader.GetStatus(), FileVersionReader::kStatusQueryFailed);

    VS_FIXEDFILEINFO fixed{};
    EXPECT_EQ(GetFileFixedVersion(module.c_str(), &fixed), 1);
    EXPECT_EQ(fixed.dwFileVersionLS, 0u);
}

TEST(FileVersion, FilesWithoutAVersionCompareBelowAnyVersion)
{
    std::wstring module = ModulePath();
    PlainFile plain;
    std::wstring program = plain.Path();
    FileVersionReader reader(program.c_str());
    EXPECT_EQ(reader.GetStatus(), FileVersionReader::kStatusNoVersionInfo);
    EXPECT_EQ(reader.GetFixedInfo(), nullptr);
    EXPECT_EQ(GetFileFixedVersion(program.c_str(), nullptr), 0);
    EXPECT_EQ(GetFileFixedVersion(L"C:\\no\\such\\file.dll", nullptr), 0);
    EXPECT_EQ(CompareFileVersions(program.c_str(), program.c_str()), 0);
    EXPECT_EQ(CompareFileVersions(program.c_str(), module.c_str()), -1);
    EXPECT_EQ(CompareFileVersions(module.c_str(), program.c_str()), 1);
    EXPECT_EQ(CompareFileVersions(module.c_str(), module.c_str()), 0);
}

TEST(FileVersion, VersionTextsPadTheRevisionToFourDigits)
{
    struct Case {
        DWORD ms, ls;
        const char* text;
    };
    const Case cases[] = {
        {0x00060002, 0x0000002A, "6.2.0.0042"},
        {0x000A0001, 0x00020003, "10.1.2.0003"},
        {0x00010000, 0x0000FFFF, "1.0.0.65535"},
    };
    for (const Case& c : cases) {
        char narrow[32];
        FormatVersionNumbers(narrow, sizeof(narrow), c.ms, c.ls);
        EXPECT_STREQ(narrow, c.text);
        wchar_t wide[32];
        FormatVersionNumbers(wide, 32, c.ms, c.ls);
        EXPECT_EQ(std::wstring(wide), std::wstring(c.text, c.text + std::strlen(c.text)));
    }
}

TEST(FileVersion, TheUsersLanguageThenItsFamilyThenNeutralWins)
{
    struct Case {
        const char* name;
        std::vector<std::array<WORD, 2>> list;
        LANGID user;
        UINT codePage;
        int expected;
    };
    const Case cases[] = {
        {"exact language", {{0x0409, 1252}, {0x0407, 1252}}, 0x0407, 1252, 1},
        {"same primary language", {{0x0409, 1252}, {0x0407, 1252}}, 0x0C07, 1252, 1},
        {"neutral before a foreign one", {{0x0411, 932}, {0x0000, 1200}}, 0x0409, 1252, 1},
        {"the code page breaks a tie", {{0x0809, 1200}, {0x0409, 1252}}, 0x0C09, 1252, 1},
        {"equal scores: the first", {{0x0411, 932}, {0x0412, 949}}, 0x0409, 1252, 0},
    };
    for (const Case& c : cases) {
        WORD pairs[4][2];
        for (size_t i = 0; i < c.list.size(); ++i) {
            pairs[i][0] = c.list[i][0];
            pairs[i][1] = c.list[i][1];
        }
        EXPECT_EQ(FileVersionReader::PickTranslation(pairs, static_cast<int>(c.list.size()), c.user, c.codePage),
                  c.expected)
            << c.name;
    }
}

TEST(FileVersion, TheAboutTextGetsTheProductVersion)
{
    HWND dialog = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    HWND label = CreateWindowExW(0, L"STATIC", L"Version %s", WS_CHILD, 0, 0, 100, 20, dialog,
                                 reinterpret_cast<HMENU>(100), nullptr, nullptr);
    ASSERT_NE(label, nullptr);
    HMODULE module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr);
    FormatFileVersion(module, dialog, 100);
    wchar_t text[64];
    GetWindowTextW(label, text, 64);
    EXPECT_STREQ(text, L"Version 2.0.0.0000");
    FreeLibrary(module);
    DestroyWindow(dialog);
}

}  // namespace
