// The encoder wrappers against fixture encoders with UTF-16, narrow-only and legacy exports: the
// exact calls and records each receives, the missing-export and disabled codes, and what survives
// an unload.
#include <gtest/gtest.h>

#include "plugins/support/PlugInTestSupport.h"

using namespace plugintest;

namespace {

const GUID kMediaMetadata = {0x304286F5, 0xB866, 0x43C8, {0xA3, 0x5C, 0x4C, 0x13, 0x09, 0xC8, 0xE0, 0xFD}};
const GUID kOtherMetadata = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

class EncoderWrapperTest : public PlugInTest {
protected:
    void SetUp() override
    {
        PlugInTest::SetUp();
        StartManager(m_manager);
    }

    IE_PlugIn* Register(const wchar_t* file)
    {
        EXPECT_EQ(m_manager.RegisterPlugInFile(kPlugInKindEncoder, FixturePath(file).c_str()), 1);
        return FindEncoder(m_manager, file);
    }

    static std::string P(const void* pointer)
    {
        char text[32];
        // As the fixtures print pointers (msvcrt "%p": 16 upper-case hex digits).
        std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
        return text;
    }

    Quarantine m_quarantine;
    PlugInManager m_manager{&m_quarantine};
};

TEST_F(EncoderWrapperTest, EncodeCallsReachEachExportFormWithItsRecords)
{
    IE_PlugIn* wide = Register(L"EncW.KVX");
    IE_PlugIn* narrow = Register(L"encAnsi.KVX");
    IE_PlugIn* legacy = Register(L"EncLegacy.KVX");
    ASSERT_TRUE(wide && narrow && legacy);
    ClearLog();

    IEP_FileS file{0, MakeFourCC('P', 'N', 'G'), L"C:\\out\\pic.png"};
    IEP_PageS page{};
    page.flags = 8;
    page.pixelFormat = 40;
    page.field32 = 32;
    page.field48 = 48;
    page.field72 = 72;
    page.text64 = L"page text";
    page.text80 = L"eighty";
    page.metadataList = reinterpret_cast<void*>(0x88);
    page.alpha = 1;
    page.pageXml = "<p/>";
    int params = 0;
    int third = 0;
    int fifth = 0;
    const std::string pageText = "flags=8 format=40 f32=32 f48=48 f72=72 list=" + P(page.metadataList) +
                                 " alpha=1 xml=<p/> t64=page text t80=eighty";
    const std::string tail = " params=" + P(&params) + " third=" + P(&third) + " page=" + pageText + " fifth=" + P(&fifth);

    EXPECT_EQ(wide->ImageEncode(&file, &params, &third, &page, &fifth), 0);
    EXPECT_EQ(narrow->ImageEncode(&file, &params, &third, &page, &fifth), 0);
    EXPECT_EQ(legacy->ImageEncode(&file, &params, &third, &page, &fifth), 0);

    // The first call after registration loads the library again: Init and the information first.
    std::vector<std::string> expectWide = {"IEP_InitW flags=0 company=Vantrel product=Kelvane options=00000001",
                                           "IEP_GetPlugInInfoW",
                                           "IEP_ImageEncodeW file=0,00474e50,C:\\out\\pic.png" + tail};
    EXPECT_EQ(LogOf("EncW"), expectWide);
    std::vector<std::string> expectNarrow = {"IEP_Init flags=0 company=Vantrel product=Kelvane", "IEP_GetPlugInInfo",
                                             "IEP_ImageEncode file=0,00474e50,C:\\out\\pic.png" + tail};
    EXPECT_EQ(LogOf("EncAnsi"), expectNarrow);
    std::vector<std::string> expectLegacy = {"IE_Init flags=0 company=Vantrel product=Kelvane options=00000001",
                                             "IE_GetPlugInInfo",
                                             "IE_ImageEncode file=0,00474e50,C:\\out\\pic.png" + tail};
    EXPECT_EQ(LogOf("EncLegacy"), expectLegacy);
}

TEST_F(EncoderWrapperTest, SessionCallsStartPageAndFinish)
{
    struct Case {
        const wchar_t* file;
        const char* tag;
        const char* start;
        const char* page;
        const char* finish;
    };
    const Case cases[] = {
        {L"EncW.KVX", "EncW", "IEP_ImageEncodeStartW", "IEP_ImageEncodePageW", "IEP_ImageEncodeFinish"},
        {L"encAnsi.KVX", "EncAnsi", "IEP_ImageEncodeStart", "IEP_ImageEncodePage", "IEP_ImageEncodeFinish"},
        {L"EncLegacy.KVX", "EncLegacy", "IE_ImageEncodeStart", "IE_ImageEncodePage", "IE_ImageEncodeFinish"},
    };
    for (const Case& c : cases) {
        IE_PlugIn* encoder = Register(c.file);
        ASSERT_NE(encoder, nullptr);
        ASSERT_EQ(encoder->Load(), PlugIn::kLoaded);
        ClearLog();
        IEP_FileS file{0, kFormatCodeJPG, L"D:\\frame.jpg"};
        uint32_t start[2] = {0, 1};
        void* session = nullptr;
        ASSERT_EQ(encoder->ImageEncodeStart(1, &file, start, &session), 0) << Utf8(c.file);
        ASSERT_NE(session, nullptr);
        IEP_PageS page{};
        page.pixelFormat = 296;
        page.text64 = L"t";
        int progress = 0;
        ASSERT_EQ(encoder->ImageEncodePage(session, 0, nullptr, &page, &progress), 0);
        ASSERT_EQ(encoder->ImageEncodeFinish(session, &progress), 0);
        std::vector<std::string> log = LogOf(c.tag);
        ASSERT_EQ(log.size(), 3u) << Utf8(c.file);
        EXPECT_EQ(log[0], std::string(c.start) + " value=1 file=0,0047504a,D:\\frame.jpg third=" + P(start));
        EXPECT_EQ(log[1], std::string(c.page) + " handle=" + P(session) + " page=0 params=" + P(nullptr) +
                              " record=flags=0 format=296 f32=0 f48=0 f72=0 list=" + P(nullptr) +
                              " alpha=0 xml=(null) t64=t t80=(null) fifth=" + P(&progress));
        EXPECT_EQ(log[2], std::string(c.finish) + " handle=" + P(session) + " second=" + P(&progress));
    }
}

TEST_F(EncoderWrapperTest, QueriesAnswerAndMissingExportsGiveMinusFour)
{
    IE_PlugIn* wide = Register(L"EncW.KVX");
    IE_PlugIn* narrow = Register(L"encAnsi.KVX");
    ASSERT_TRUE(wide && narrow);

    uint32_t formats[30] = {};
    uint32_t count = 30;
    EXPECT_EQ(wide->GetValidPixelFormats(kFormatCodeJPG, nullptr, &count, formats), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(formats[0], 40u);
    EXPECT_EQ(formats[1], 296u);

    uint32_t size = 0;
    EXPECT_EQ(wide->GetDefaultEncodeParams(kFormatCodeJPG, &size, nullptr), 0);
    EXPECT_EQ(size, 16u);
    EXPECT_TRUE(wide->HasDefaultEncodeParams());
    EXPECT_EQ(wide->SupportsMetadataType(kFormatCodeJPG, kMediaMetadata), 1);
    EXPECT_EQ(wide->SupportsMetadataType(kFormatCodeJPG, kOtherMetadata), 0);
    EXPECT_EQ(wide->ShowEncodeParamsDialog(kFormatCodeJPG, nullptr, nullptr), 0);
    EXPECT_EQ(wide->ShowPlugInDialog(nullptr), 0);
    EXPECT_EQ(wide->Help(nullptr, 3, 4), 0);
    EXPECT_EQ(LogOf("EncW").back(), "IEP_Help window=" + P(nullptr) + " a=3 b=4");

    EXPECT_EQ(narrow->GetDefaultEncodeParams(kFormatCodeJPG, &size, nullptr), IE_PlugIn::kMissing);
    EXPECT_EQ(narrow->GetSupportedMetadata(kFormatCodeJPG, &count, nullptr), IE_PlugIn::kMissing);
    EXPECT_EQ(narrow->SupportsMetadataType(kFormatCodeJPG, kMediaMetadata), 0);
    EXPECT_EQ(narrow->ShowPlugInDialog(nullptr), IE_PlugIn::kMissing);
    EXPECT_FALSE(narrow->HasDefaultEncodeParams());
    EXPECT_EQ(narrow->GetFlags() & (PlugIn::kFlagHasDialog | PlugIn::kFlagHasHelp), 0);
    EXPECT_EQ(wide->GetFlags() & (PlugIn::kFlagHasDialog | PlugIn::kFlagHasHelp),
              PlugIn::kFlagHasDialog | PlugIn::kFlagHasHelp);

    wide->Unload();
    EXPECT_FALSE(wide->HasDefaultEncodeParams()) << "answered from the bound table only";
}

TEST_F(EncoderWrapperTest, ADisabledEncoderRefusesEveryCallWithoutLoading)
{
    IE_PlugIn* encoder = Register(L"EncW.KVX");
    ASSERT_NE(encoder, nullptr);
    encoder->SetEnabled(false);
    ClearLog();
    IEP_FileS file{0, kFormatCodeJPG, L"C:\\x.jpg"};
    IEP_PageS page{};
    uint32_t count = 0;
    void* session = nullptr;
    const int results[] = {
        encoder->ImageEncode(&file, nullptr, nullptr, &page, nullptr),
        encoder->ImageEncodeStart(1, &file, nullptr, &session),
        encoder->ImageEncodePage(nullptr, 0, nullptr, &page, nullptr),
        encoder->ImageEncodeFinish(nullptr, nullptr),
        encoder->GetValidPixelFormats(kFormatCodeJPG, nullptr, &count, nullptr),
        encoder->GetDefaultEncodeParams(kFormatCodeJPG, &count, nullptr),
        encoder->ShowEncodeParamsDialog(kFormatCodeJPG, nullptr, nullptr),
        encoder->GetSupportedMetadata(kFormatCodeJPG, &count, nullptr),
        encoder->ShowPlugInDialog(nullptr),
        encoder->Help(nullptr, 0, 0),
    };
    for (int result : results)
        EXPECT_EQ(result, IE_PlugIn::kFailure);
    EXPECT_EQ(encoder->SupportsMetadataType(kFormatCodeJPG, kMediaMetadata), 0);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(encoder->GetModule(), nullptr);
}

TEST_F(EncoderWrapperTest, TheKeptRecordServesStringsAndIconsAfterAnUnload)
{
    IE_PlugIn* encoder = Register(L"EncW.KVX");
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(encoder->GetModule(), nullptr);
    ClearLog();
    ASSERT_EQ(encoder->GetFormatCount(), 3);
    const IEP_FormatInfoS* png = encoder->GetFormat(0);
    EXPECT_EQ(png->formatCode, MakeFourCC('P', 'N', 'G'));
    EXPECT_STREQ(png->name, L"Portable Network Graphics");
    EXPECT_STREQ(png->shortName, L"PNG");
    EXPECT_STREQ(png->extension, L"png");
    EXPECT_EQ(png->flags2, 0x100u);

    wchar_t buffer[64] = L"";
    PlugInStringRequest request{3, buffer, 64};
    encoder->GetString(request);
    EXPECT_STREQ(buffer, L"EncW encoder");

    request.query = 5;
    encoder->GetString(request);
    EXPECT_EQ(std::wstring(buffer), PlugInsFolder());

    request.query = 0;
    encoder->GetString(request);
    EXPECT_EQ(std::wstring(buffer).rfind(L"EncW", 0), 0u);

    request.query = 2;
    encoder->GetString(request);
    EXPECT_STREQ(buffer, L"") << "this module has no description string";

    HICON large = encoder->GetIcon(1);
    HICON small = encoder->GetIcon(0);
    EXPECT_NE(large, nullptr);
    EXPECT_NE(small, nullptr);
    DestroyIcon(large);
    DestroyIcon(small);
    EXPECT_TRUE(LogLines().empty()) << "nothing was loaded for them";

    uint32_t count = 0;
    EXPECT_EQ(encoder->GetValidPixelFormats(kFormatCodeJPG, nullptr, &count, nullptr), 0);
    EXPECT_EQ(LogOf("EncW").front(), "IEP_InitW flags=0 company=Vantrel product=Kelvane options=00000001")
        << "the next call loads and initialises again";
}

TEST_F(EncoderWrapperTest, ShortFormatNamesListWhatFitsAndSkipTheLayeredFormatUnlessAllowed)
{
    IE_PlugIn* encoder = Register(L"EncW.KVX");
    ASSERT_NE(encoder, nullptr);
    struct Case {
        const char* name;
        int capacity;
        const wchar_t* start;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"all names", 64, L"", L"PNG LUMO DNG"},
        {"appended to the text there, then upper-cased", 64, L"x", L"XPNG LUMO DNG"},
        {"a name that does not fit is skipped", 8, L"", L"PNG DNG"},
        {"nothing fits", 3, L"", L""},
    };
    for (const Case& c : cases) {
        wchar_t buffer[64];
        lstrcpynW(buffer, c.start, 64);
        PlugInStringRequest request{4, buffer, c.capacity};
        encoder->GetString(request);
        EXPECT_STREQ(buffer, c.expected) << c.name;
    }

    IE_PlugIn withoutLayers(&m_manager, 0);
    withoutLayers.SetPath(FixturePath(L"EncW.KVX").c_str());
    ASSERT_EQ(withoutLayers.Load(), PlugIn::kLoaded);
    wchar_t buffer[64] = L"";
    PlugInStringRequest request{4, buffer, 64};
    withoutLayers.GetString(request);
    EXPECT_STREQ(buffer, L"PNG DNG");
}

TEST_F(EncoderWrapperTest, LoadResultsForBrokenEncoders)
{
    struct Case {
        const wchar_t* file;
        int result;
    };
    const Case cases[] = {
        {L"ENCNOPIXELS.KVX", PlugIn::kMissingExports},
        {L"EncInitFails.KVX", PlugIn::kInitFailed},
        {L"DecW.KVX", PlugIn::kMissingExports},
        {L"NotThere.KVX", PlugIn::kLoadLibraryFailed},
    };
    for (const Case& c : cases) {
        IE_PlugIn encoder(&m_manager, 1);
        encoder.SetPath(FixturePath(c.file).c_str());
        EXPECT_EQ(encoder.Load(), c.result) << Utf8(c.file);
        EXPECT_EQ(encoder.GetModule(), nullptr) << Utf8(c.file);
        EXPECT_FALSE(encoder.IsInitialised());
        uint32_t count = 0;
        EXPECT_EQ(encoder.GetValidPixelFormats(kFormatCodeJPG, nullptr, &count, nullptr), IE_PlugIn::kFailure);
    }
}

}  // namespace
