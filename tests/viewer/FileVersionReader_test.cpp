#include "core/FileVersionReader.h"

#include <gtest/gtest.h>

#include <string>

#include "plugin/resource.h"
#include "support/WindowTestSupport.h"

namespace {

std::wstring Fixture(const wchar_t* name)
{
    return TestBinFolder() + L"\\fixtures\\" + name;
}

TEST(FileVersionReader, ThePlugInModuleReportsItsVersionAndCompany)
{
    std::wstring module = WindowsPathFromEnvironment("TRELMO_MODULE_PATH");
    ASSERT_FALSE(module.empty());
    FileVersionReader reader(module.c_str());
    EXPECT_EQ(reader.GetStatus(), FileVersionReader::STATUS_OK);
    ASSERT_NE(reader.GetFixedInfo(), nullptr);
    EXPECT_EQ(reader.GetProductVersionText(), L"2.0.0.0000");
    wchar_t company[200];
    EXPECT_EQ(reader.GetVersionStringValue(L"CompanyName", company, 200), 14);
    EXPECT_STREQ(company, L"Vantrel");
    EXPECT_EQ(reader.GetLanguage(), 0x0409);
}

TEST(FileVersionReader, LongValuesAreCutAndAlwaysTerminated)
{
    FileVersionReader reader(Fixture(L"versioned.dll").c_str());
    ASSERT_EQ(reader.GetStatus(), FileVersionReader::STATUS_OK);
    EXPECT_EQ(reader.GetProductVersionText(), L"7.8.9.0010");
    wchar_t company[200];
    wmemset(company, L'#', 200);
    bool german = PRIMARYLANGID(::GetUserDefaultLangID()) == LANG_GERMAN;
    int bytes = reader.GetVersionStringValue(L"CompanyName", company, 200);
    if (german) {
        EXPECT_EQ(reader.GetLanguage(), 0x0407);
        EXPECT_STREQ(company, L"Deutsche Firma");
    } else {
        EXPECT_EQ(reader.GetLanguage(), 0x0409);
        EXPECT_EQ(bytes, 199 * 2);
        EXPECT_EQ(company[199], L'\0');
        EXPECT_EQ(std::wstring(company).substr(0, 13), L"Long Company ");
    }
    EXPECT_EQ(reader.GetCodePage(), 1252);
    // A value the table lacks.
    EXPECT_EQ(reader.GetVersionStringValue(L"NoSuchValue", company, 200), 0);
    EXPECT_EQ(company[0], L'\0');
    EXPECT_EQ(reader.GetStatus(), FileVersionReader::STATUS_QUERY_FAILED);
}

TEST(FileVersionReader, WithoutVersionInformationEverythingIsZero)
{
    FileVersionReader reader(Fixture(L"noversion.dll").c_str());
    EXPECT_EQ(reader.GetStatus(), FileVersionReader::STATUS_NO_VERSION_INFO);
    EXPECT_EQ(reader.GetFixedInfo(), nullptr);
    EXPECT_EQ(reader.GetProductVersionText(), L"0.0.0.0000");
    wchar_t company[200] = L"x";
    EXPECT_EQ(reader.GetVersionStringValue(L"CompanyName", company, 200), 0);
    EXPECT_EQ(company[0], L'\0');

    FileVersionReader noModule(reinterpret_cast<HMODULE>(static_cast<INT_PTR>(0x12340000)));
    EXPECT_EQ(noModule.GetStatus(), FileVersionReader::STATUS_NO_MODULE_PATH);
    EXPECT_EQ(noModule.GetProductVersionText(), L"0.0.0.0000");
}

TEST(FileVersionReader, TranslationChoice)
{
    struct Case {
        std::vector<WORD> pairs;
        LANGID user;
        UINT codePage;
        int expected;
    };
    const Case cases[] = {
        {{0x0409, 1252, 0x0407, 1252}, 0x0407, 1252, 1},  // German system: the German entry
        {{0x0409, 1252, 0x0407, 1252}, 0x0807, 1252, 1},  // Swiss German: same primary language
        {{0x0409, 1252, 0x0000, 1252}, 0x0411, 932, 1},   // neither: the neutral one
        {{0x0409, 1252, 0x0409, 1200}, 0x0409, 1200, 1},  // the code page breaks the tie
        {{0x040C, 1252, 0x0410, 1252}, 0x0411, 932, 0},   // equal scores: the first
        {{0x0410, 1252}, 0x0407, 1252, 0},                // one entry is taken as it is
        {{}, 0x0407, 1252, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileVersionReader::ChooseTranslation(c.pairs.data(), static_cast<int>(c.pairs.size() / 2), c.user,
                                                       c.codePage),
                  c.expected)
            << c.user;
}

class FormatFileVersionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dialog.CreateTop(300, 100));
        control = ::CreateWindowExW(0, L"STATIC", L"Version %s", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, dialog,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_VERSION)), nullptr, nullptr);
        ASSERT_NE(control, nullptr);
    }
    std::wstring Text() const
    {
        wchar_t text[128] = {};
        ::GetWindowTextW(control, text, 128);
        return text;
    }
    CRecordingParent dialog;
    HWND control = nullptr;
};

TEST_F(FormatFileVersionTest, FillsTheVersionIntoTheControlText)
{
    FormatFileVersion(AfxGetInstanceHandle(), dialog, IDC_VERSION);
    EXPECT_EQ(Text(), L"Version 2.0.0.0000");
}

TEST_F(FormatFileVersionTest, AModuleWithoutVersionShowsZeros)
{
    HMODULE module = ::LoadLibraryW(Fixture(L"noversion.dll").c_str());
    ASSERT_NE(module, nullptr) << "error " << ::GetLastError() << " loading " << testing::PrintToString(Fixture(L"noversion.dll"));
    FormatFileVersion(module, dialog, IDC_VERSION);
    ::FreeLibrary(module);
    EXPECT_EQ(Text(), L"Version 0.0.0.0000");
}

TEST_F(FormatFileVersionTest, TheControlTextIsNeverUsedAsAFormat)
{
    ::SetWindowTextW(control, L"100% %d %s %n %s");
    FormatFileVersion(AfxGetInstanceHandle(), dialog, IDC_VERSION);
    EXPECT_EQ(Text(), L"100% %d 2.0.0.0000 %n %s");
    // A text without a place for the version stays as it is.
    ::SetWindowTextW(control, L"No version here");
    FormatFileVersion(AfxGetInstanceHandle(), dialog, IDC_VERSION);
    EXPECT_EQ(Text(), L"No version here");
    // A missing control is no failure.
    FormatFileVersion(AfxGetInstanceHandle(), dialog, 4242);
}

}  // namespace
