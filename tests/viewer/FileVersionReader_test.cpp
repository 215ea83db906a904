#include "core/FileVersion.h"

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
    EXPECT_EQ(reader.GetStatus(), FileVersionReader::kStatusOk);
    ASSERT_NE(reader.GetFixedInfo(), nullptr);
    EXPECT_EQ(reader.GetProductVersionText(), L"2.0.0.0000");
    wchar_t company[200];
    EXPECT_EQ(reader.GetVersionStringValue(L"CompanyName", company), 16);
    EXPECT_STREQ(company, L"Vantrel");
    EXPECT_EQ(reader.GetLanguage(), 0x0409);
}

TEST(FileVersionReader, LongValuesAreCutAndAlwaysTerminated)
{
    FileVersionReader reader(Fixture(L"versioned.dll").c_str());
    ASSERT_EQ(reader.GetStatus(), FileVersionReader::kStatusOk);
    EXPECT_EQ(reader.GetProductVersionText(), L"7.8.9.0010");
    wchar_t company[200];
    wmemset(company, L'#', 200);
    bool german = PRIMARYLANGID(::GetUserDefaultLangID()) == LANG_GERMAN;
    int bytes = reader.GetVersionStringValue(L"CompanyName", company);
    if (german) {
        EXPECT_EQ(reader.GetLanguage(), 0x0407);
        EXPECT_STREQ(company, L"Deutsche Firma");
    } else {
        EXPECT_EQ(reader.GetLanguage(), 0x0409);
        EXPECT_EQ(bytes, 200 * 2);
        EXPECT_EQ(company[199], L'\0');
        EXPECT_EQ(std::wstring(company).substr(0, 13), L"Long Company ");
    }
    EXPECT_EQ(reader.GetCodePage(), 1252);
    // A value the table lacks.
    EXPECT_EQ(reader.GetVersionStringValue(L"NoSuchValue", company), 0);
    EXPECT_EQ(reader.GetStatus(), FileVersionReader::kStatusQueryFailed);
}

TEST(FileVersionReader, WithoutVersionInformationEverythingIsZero)
{
    FileVersionReader reader(Fixture(L"noversion.dll").c_str());
    EXPECT_EQ(reader.GetStatus(), FileVersionReader::kStatusNoVersionInfo);
    EXPECT_EQ(reader.GetFixedInfo(), nullptr);
    EXPECT_EQ(reader.GetProductVersionText(), L"0.0.0.0000");
    wchar_t company[200] = L"x";
    EXPECT_EQ(reader.GetVersionStringValue(L"CompanyName", company), 0);
    EXPECT_EQ(company[0], L'x') << "nothing is copied";

    FileVersionReader noModule(reinterpret_cast<HMODULE>(static_cast<INT_PTR>(0x12340000)));
    EXPECT_EQ(noModule.GetStatus(), FileVersionReader::kStatusNoModulePath);
    EXPECT_EQ(noModule.GetProductVersionText(), L"0.0.0.0000");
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
