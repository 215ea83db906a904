// The encoder lookups and the save dialog's filter list over the fixture encoders as a scan
// registers them: sort position first, then file name.
#include <gtest/gtest.h>

#include "plugins/support/PlugInTestSupport.h"

using namespace plugintest;

namespace {

class LookupTest : public PlugInTest {
protected:
    void SetUp() override
    {
        PlugInTest::SetUp();
        StartManager(m_manager);
        m_manager.Scan(kPlugInKindEncoder);
    }

    IE_PlugIn* Encoder(const wchar_t* file) { return FindEncoder(m_manager, file); }

    // Only the named encoders stay enabled.
    void KeepOnly(std::initializer_list<const wchar_t*> files)
    {
        STable<IE_PlugIn, IE_PlugIn*> encoders(&STable<IE_PlugIn, IE_PlugIn*>::IgnoreItem);
        m_manager.GetIEPlugIns(encoders);
        for (int i = 0; i < encoders.GetCount(); ++i) {
            bool keep = false;
            for (const wchar_t* file : files)
                keep = keep || _wcsicmp(encoders[i]->GetFileName(), file) == 0;
            encoders[i]->SetEnabled(keep);
        }
    }

    static std::wstring Filter(const wchar_t* buffer, size_t chars) { return std::wstring(buffer, chars); }

    Quarantine m_quarantine;
    PlugInManager m_manager{&m_quarantine};
};

TEST_F(LookupTest, TheFirstEncoderThatLoadsWinsAFormat)
{
    // Three encoders offer JPG; EncCrash sorts first.
    int index = -1;
    EXPECT_EQ(m_manager.FindEncoderByFormat(kFormatCodeJPG, &index), Encoder(L"EncCrash.KVX"));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(Encoder(L"EncCrash.KVX")->IsLoaded()) << "the encoder found is loaded";
    Encoder(L"EncCrash.KVX")->Unload();
    SetFixtureEnv("TRELMO_FIXTURE_INITFAIL", "EncCrash");
    EXPECT_EQ(m_manager.FindEncoderByFormat(kFormatCodeJPG, &index), Encoder(L"EncCrashBare.KVX"))
        << "when the first one fails to load the next one is taken";
    Encoder(L"EncCrashBare.KVX")->SetEnabled(false);
    EXPECT_EQ(m_manager.FindEncoderByFormat(kFormatCodeJPG, &index), Encoder(L"EncLegacy.KVX"))
        << "disabled encoders are passed over";
    EXPECT_EQ(m_manager.FindEncoderByFormat(MakeFourCC('N', 'O', 'N', 'E'), &index), nullptr);
}

TEST_F(LookupTest, ExtensionsGoByTheTiffRuleThenTheEncodersOwnTexts)
{
    int index = -1;
    EXPECT_EQ(m_manager.FindEncoderByExtension(L"tif", &index), Encoder(L"encAnsi.KVX"));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(m_manager.FindEncoderByExtension(L"TIFF", &index), Encoder(L"encAnsi.KVX"));
    // No decoders are registered, so every other extension is matched against the encoders' texts.
    EXPECT_EQ(m_manager.GetFormatCodeForExtension(L"png"), kFormatCodeNone);
    EXPECT_EQ(m_manager.FindEncoderByExtension(L"PNG", &index), Encoder(L"EncW.KVX"));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(m_manager.FindEncoderByExtension(L"lumo", &index), Encoder(L"EncW.KVX"));
    EXPECT_EQ(index, 1);
    Encoder(L"EncW.KVX")->SetEnabled(false);
    EXPECT_EQ(m_manager.FindEncoderByExtension(L"png", &index), Encoder(L"EncW.KVX"))
        << "this fallback does not skip disabled encoders";
    EXPECT_EQ(m_manager.FindEncoderByExtension(L"xyz", &index), nullptr);
}

TEST_F(LookupTest, WithoutLayeredDocumentsTheLayeredFormatIsNeverFound)
{
    Quarantine quarantine;
    PlugInManager manager(&quarantine);
    PlugInHostInfoS host{};
    host.company = L"Vantrel";
    host.product = L"Kelvane";
    manager.Init(&host, 1, 0);
    manager.Scan(kPlugInKindEncoder);
    int index = -1;
    EXPECT_EQ(manager.FindEncoderByFormat(kFormatCodeLUMO, &index), nullptr);
    EXPECT_EQ(manager.FindEncoderByExtension(L"LuMo", &index), nullptr);
    EXPECT_EQ(m_manager.FindEncoderByFormat(kFormatCodeLUMO, &index), Encoder(L"EncW.KVX")) << "allowed here";

    wchar_t buffer[1024];
    manager.BuildEncoderFileFilter(nullptr, buffer, 1024, 0, PlugInManager::kFilterAdmitLumo);
    for (const wchar_t* text = buffer; *text != L'\0'; text += wcslen(text) + 1)
        EXPECT_EQ(std::wstring(text).find(L"LUMO"), std::wstring::npos);
}

TEST_F(LookupTest, EncoderExtensionsComeOutLowerCased)
{
    wchar_t extension[8] = L"keep";
    EXPECT_EQ(m_manager.GetEncoderExtension(MakeFourCC('B', 'M', 'P'), extension), 1);
    EXPECT_STREQ(extension, L"bmp");
    EXPECT_EQ(m_manager.GetEncoderExtension(kFormatCodeJPG, extension), 1);
    EXPECT_STREQ(extension, L"jpg");
    lstrcpyW(extension, L"keep");
    EXPECT_EQ(m_manager.GetEncoderExtension(MakeFourCC('N', 'O', 'N', 'E'), extension), 0);
    EXPECT_STREQ(extension, L"keep");
    EXPECT_EQ(m_manager.GetEncoderExtension(kFormatCodeJPG, nullptr), 0);
}

TEST_F(LookupTest, TheFilterListIsSortedByShortNameAndMarksThePreferredFormat)
{
    KeepOnly({L"EncW.KVX", L"encAnsi.KVX"});
    wchar_t buffer[512];
    int preferred = m_manager.BuildEncoderFileFilter(nullptr, buffer, 512, MakeFourCC('P', 'N', 'G'), 0);
    const wchar_t expected[] = L"BMP - Windows Bitmap\0*.bmp\0PNG - Portable Network Graphics\0*.png\0"
                               L"TIFF - Tagged Image File\0*.tif\0\0";
    EXPECT_EQ(Filter(buffer, sizeof(expected) / sizeof(wchar_t)), Filter(expected, sizeof(expected) / sizeof(wchar_t)));
    EXPECT_EQ(preferred, 1);
    EXPECT_EQ(m_manager.BuildEncoderFileFilter(nullptr, buffer, 512, kFormatCodeTIFF, 0), 2);
    EXPECT_EQ(m_manager.BuildEncoderFileFilter(nullptr, buffer, 512, kFormatCodeJPG, 0), 0) << "no JPG entry";

    // The DNG and layered formats only with their option bits.
    m_manager.BuildEncoderFileFilter(nullptr, buffer, 512, 0,
                                     PlugInManager::kFilterAdmitDng | PlugInManager::kFilterAdmitLumo);
    std::vector<std::wstring> displays;
    for (const wchar_t* text = buffer; *text != L'\0'; text += wcslen(text) + 1) {
        displays.push_back(text);
        text += wcslen(text) + 1;
    }
    std::vector<std::wstring> expectedDisplays = {L"BMP - Windows Bitmap", L"DNG - Digital Negative",
                                                  L"LUMO - Lumo Document", L"PNG - Portable Network Graphics",
                                                  L"TIFF - Tagged Image File"};
    EXPECT_EQ(displays, expectedDisplays);
}

TEST_F(LookupTest, TheFilterListNeverWritesPastItsBuffer)
{
    KeepOnly({L"EncW.KVX", L"encAnsi.KVX"});
    const std::wstring firstPair = std::wstring(L"BMP - Windows Bitmap\0*.bmp\0", 27);
    struct Case {
        const char* name;
        size_t capacity;
        std::wstring expected;
    };
    const Case cases[] = {
        {"room for one pair and the end", firstPair.size() + 2, firstPair + std::wstring(2, L'\0')},
        {"one unit short of that", firstPair.size() + 1, std::wstring(1, L'\0')},
        {"two units: an empty list", 2, std::wstring(2, L'\0')},
        {"one unit", 1, std::wstring(1, L'\0')},
    };
    for (const Case& c : cases) {
        std::vector<wchar_t> buffer(c.capacity + 16, L'#');
        int preferred = m_manager.BuildEncoderFileFilter(nullptr, buffer.data(), c.capacity, MakeFourCC('P', 'N', 'G'), 0);
        EXPECT_EQ(std::wstring(buffer.data(), c.expected.size()), c.expected) << c.name;
        for (size_t i = c.capacity; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], L'#') << c.name << ": written at " << i;
        EXPECT_EQ(preferred, 0) << c.name << ": the PNG entry did not fit";
    }
    wchar_t untouched = L'#';
    m_manager.BuildEncoderFileFilter(nullptr, &untouched, 0, 0, 0);
    EXPECT_EQ(untouched, L'#');
}

TEST_F(LookupTest, ModuleTestsGoByFileName)
{
    IE_PlugIn dng(&m_manager, 1);
    dng.SetPath(L"C:\\Program Files\\Host\\PlugIns\\iedng.kvx");
    EXPECT_TRUE(PlugInManager::IsDngEncoderPlugIn(&dng));
    EXPECT_FALSE(PlugInManager::IsRawDecoderPlugIn(&dng));
    EXPECT_FALSE(PlugInManager::IsDngEncoderPlugIn(nullptr));
    ID_PlugIn raw(&m_manager);
    raw.SetPath(L"C:\\x\\IDRAW.KVX");
    EXPECT_TRUE(PlugInManager::IsRawDecoderPlugIn(&raw));
    ID_PlugIn gopro(&m_manager);
    gopro.SetPath(L"C:\\x\\IdGoPro.kvx");
    EXPECT_TRUE(PlugInManager::IsGoProDecoderPlugIn(&gopro));
}

}  // namespace
