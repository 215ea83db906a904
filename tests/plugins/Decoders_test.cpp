// The decoder wrappers and lookups against fixture decoders with UTF-16, narrow-only and legacy
// exports, with the quarantine in place.
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/support/PlugInTestSupport.h"

using namespace plugintest;

namespace {

const GUID kMediaMetadata = {0x304286F5, 0xB866, 0x43C8, {0xA3, 0x5C, 0x4C, 0x13, 0x09, 0xC8, 0xE0, 0xFD}};

// Each test gets a fresh quarantine and a manager that works with it. The fixture decoders write
// their calls to a log, and the tests read it back to see what reached a decoder and in which
// order.
class DecoderTest : public PlugInTest {
protected:
    void SetUp() override
    {
        PlugInTest::SetUp();
        m_quarantine.reset(new Quarantine());
        // The manager takes a raw pointer, so the quarantine has to exist first.
        m_manager.reset(new PlugInManager(m_quarantine.get()));
        StartManager(*m_manager);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the manager goes while the quarantine it was given still exists.
        m_manager.reset();
        m_quarantine.reset();
        PlugInTest::TearDown();
    }

    ID_PlugIn* Decoder(const wchar_t* file) { return FindDecoder(*m_manager, file); }

    static IDP_OpenRequestS Request(const wchar_t* name)
    {
        IDP_OpenRequestS request{};
        request.fileName = name;
        return request;
    }

    std::unique_ptr<Quarantine> m_quarantine;
    std::unique_ptr<PlugInManager> m_manager;
};

// The expected logs end in Free: the scan unloads the decoder, yet the format entries read below
// remain available.
TEST_F(DecoderTest, RegistrationKeepsEveryFormatWithItsListsAndMetadataKinds)
{
    EXPECT_EQ(m_manager->Scan(kPlugInKindDecoder), 5);
    // One metadata query per format: DecW has two formats and so two queries.
    std::vector<std::string> wide = {"IDP_InitW flags=0 company=Vantrel product=Kelvane options=00000001",
                                     "IDP_GetPlugInInfoW", "IDP_GetSupportedMetadata code=46464954",
                                     "IDP_GetSupportedMetadata code=00445846", "Free"};
    EXPECT_EQ(LogOf("DecW"), wide);
    std::vector<std::string> legacy = {"ID_Init flags=0 company=Vantrel product=Kelvane options=00000001",
                                       "ID_GetPlugInInfo", "Free"};
    EXPECT_EQ(LogOf("DecLegacy"), legacy) << "legacy exports are bound through the UTF-16 slots";

    ID_PlugIn* decoder = Decoder(L"DecW.KVX");
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->GetFormatCount(), 2);
    const ID_FormatEntry* tiff = decoder->GetFormat(0);
    EXPECT_EQ(tiff->format.formatCode, kFormatCodeTIFF);
    EXPECT_STREQ(tiff->format.name, L"Tagged Image File");
    // The list is separated by nulls, so a plain string compare would stop after tif. Nine
    // characters cover tif and its null (4) plus tiff and its null (5); index 9 then holds the
    // null that ends the list.
    EXPECT_EQ(std::wstring(tiff->format.extensions, 9), std::wstring(L"tif\0tiff\0", 9));
    EXPECT_EQ(tiff->format.extensions[9], L'\0');
    EXPECT_STREQ(tiff->format.text, L"") << "a missing text becomes an empty one";
    EXPECT_EQ(tiff->format.word128, 0x128u);
    ASSERT_EQ(tiff->metadataKindCount, 1u);
    EXPECT_EQ(std::memcmp(tiff->metadataKinds, &kMediaMetadata, sizeof(GUID)), 0);

    ID_PlugIn* narrow = Decoder(L"decAnsi.KVX");
    ASSERT_NE(narrow, nullptr);
    const ID_FormatEntry* raw = narrow->GetFormat(0);
    EXPECT_EQ(raw->format.formatCode, kFormatCodeCR2);
    EXPECT_STREQ(raw->format.shortName, L"CR2");
    EXPECT_STREQ(raw->format.extensions, L"cr2");
    EXPECT_STREQ(raw->format.text, L"narrow text");
    EXPECT_EQ(raw->format.word128, 0x72u);
    EXPECT_EQ(raw->format.word132, 0x76u);
    EXPECT_EQ(raw->metadataKindCount, 1u);
    ID_PlugIn* old = Decoder(L"DecLegacy.KVX");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetFormat(0)->metadataKindCount, 0u) << "the legacy decoder has no metadata export";
    // No kinds means a count of 0 and a null pointer together.
    EXPECT_EQ(old->GetFormat(0)->metadataKinds, nullptr);

    wchar_t names[32] = L"";
    // 32 is the capacity of names; the answer joins both of DecW's format names with a space.
    PlugInStringRequest request{4, names, 32};
    decoder->GetString(request);
    EXPECT_STREQ(names, L"TIFF FXD");
}

TEST_F(DecoderTest, AFailedMetadataAnswerFailsTheLoad)
{
    SetFixtureEnv("TRELMO_FIXTURE_METAFAIL", "DecW");
    // Built directly on the manager instead of through Scan, so the result of Load itself can be
    // checked.
    ID_PlugIn decoder(m_manager.get());
    decoder.SetPath(FixturePath(L"DecW.KVX").c_str());
    EXPECT_EQ(decoder.Load(), PlugIn::kNoInformation);
    EXPECT_EQ(decoder.GetModule(), nullptr);
}

TEST_F(DecoderTest, AnOpenFileGoesThroughEveryCallOnItsHandle)
{
    m_manager->Scan(kPlugInKindDecoder);
    ID_PlugIn* decoder = Decoder(L"DecW.KVX");
    ASSERT_NE(decoder, nullptr);
    // The scan left the decoder unloaded, so this call has no export to reach; OpenImage below
    // loads it on demand, which is why the expected log starts with the init call again.
    EXPECT_EQ(decoder->IsAutoRotated(nullptr), -1) << "unbound while unloaded";
    ClearLog();
    IDP_OpenRequestS request = Request(L"C:\\pics\\one.fxd");
    void* handle = nullptr;
    ASSERT_EQ(decoder->OpenImage(&request, &handle), 0);
    ASSERT_NE(handle, nullptr);
    // Opening registers the handle with its file name, and CloseImage takes the entry out again;
    // that link lets a crash on a handle be traced to a file.
    EXPECT_EQ(m_quarantine->GetOpenFile(handle), L"C:\\pics\\one.fxd");

    IDP_ImageInfoS image{};
    EXPECT_EQ(decoder->GetImageInfo(handle, &image), 0);
    EXPECT_EQ(image.width, 640u);
    IDP_PageInfoS page{};
    page.flags = 0x10;
    EXPECT_EQ(decoder->GetPageInfo(handle, 0, &page), 0);
    EXPECT_EQ(page.width, 640u);
    // The answer -9 leaves the handle usable: the calls after it still succeed. The record is not
    // reset between the two page calls, and the log expects flags 16 for the first and 1 for the
    // second.
    EXPECT_EQ(decoder->GetPageInfo(handle, 1, &page), -9);
    IDP_DecodeRequestS decode{};
    EXPECT_EQ(decoder->PageDecode(handle, 0, &decode), 0);
    EXPECT_EQ(decoder->IsAutoRotated(handle), 1);
    EXPECT_EQ(decoder->PageDecodeStop(handle), 0);
    int list = 0;
    EXPECT_EQ(decoder->GetMetadataList(handle, 7, &list), 0);
    EXPECT_EQ(decoder->CloseImage(handle), 0);
    EXPECT_EQ(m_quarantine->GetEntryCount(), 0);

    // The address of list can change from run to run, so its text is built here, as 16 hex digits
    // padded with zeros to match the log's form.
    char listText[32];
    std::snprintf(listText, sizeof(listText), "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&list)));
    std::vector<std::string> expected = {
        "IDP_InitW flags=0 company=Vantrel product=Kelvane options=00000001",
        "IDP_GetPlugInInfoW",
        "IDP_GetSupportedMetadata code=46464954",
        "IDP_GetSupportedMetadata code=00445846",
        "IDP_OpenImageW flags=0 name=C:\\pics\\one.fxd size=0",
        "GetImageInfo handle=C:\\pics\\one.fxd",
        "IDP_GetPageInfoW handle=C:\\pics\\one.fxd page=0 flags=16",
        "IDP_GetPageInfoW handle=C:\\pics\\one.fxd page=1 flags=1",
        "PageDecode handle=C:\\pics\\one.fxd page=0",
        "IDP_IsAutoRotated handle=C:\\pics\\one.fxd",
        "IDP_PageDecodeStop handle=C:\\pics\\one.fxd",
        std::string("IDP_GetMetadataList handle=C:\\pics\\one.fxd value=7 types=0,0000000000000000 list=") + listText,
        "CloseImage handle=C:\\pics\\one.fxd",
    };
    EXPECT_EQ(LogOf("DecW"), expected);
}

TEST_F(DecoderTest, NarrowDecodersGetNarrowRecordsAndAnswerFieldByField)
{
    m_manager->Scan(kPlugInKindDecoder);
    ID_PlugIn* decoder = Decoder(L"decAnsi.KVX");
    ASSERT_NE(decoder, nullptr);
    IDP_OpenRequestS request = Request(L"C:\\raw\\shot.cr2");
    // A non-zero reserved value does not reach the decoder: the log expects 0,0, while dataSize
    // arrives as 12.
    request.reserved4 = 99;
    request.dataSize = 12;
    void* handle = nullptr;
    ClearLog();
    ASSERT_EQ(decoder->OpenImage(&request, &handle), 0);
    EXPECT_EQ(LogOf("DecAnsi").back(), "IDP_OpenImage flags=0 name=C:\\raw\\shot.cr2 size=12 reserved=0,0");

    IDP_PageInfoS page{};
    page.flags = 0x20;
    page.count = 77;
    ASSERT_EQ(decoder->GetPageInfo(handle, 0, &page), 0);
    EXPECT_EQ(LogOf("DecAnsi").back(), "IDP_GetPageInfo handle=C:\\raw\\shot.cr2 page=0 flags=32");
    EXPECT_EQ(page.flags, kPageInfoHas64BitValue | kPageInfoHasList | 1u);
    EXPECT_EQ(page.width, 320u);
    EXPECT_EQ(page.height, 200u);
    EXPECT_EQ(page.bitsPerSample, 16u);
    EXPECT_EQ(page.samplesPerPixel, 4u);
    EXPECT_EQ(page.word20, 0x20u);
    EXPECT_STREQ(page.text, L"narrow page");
    EXPECT_EQ(page.value, 0x1122334455667788ull);
    EXPECT_EQ(page.count, 2u);
    EXPECT_NE(page.list, nullptr) << "the list is handed over";
    // The caller owns the list now and releases it with free.
    std::free(page.list);
    EXPECT_EQ(decoder->CloseImage(handle), 0);
}

TEST_F(DecoderTest, QuarantinedFilesAreRefusedWithoutCallingTheDecoder)
{
    // Stored and requested names differ in case, so the refusal also shows that paths are matched
    // without regard to case.
    EXPECT_EQ(m_quarantine->AddToQuarantine(L"C:\\Pics\\Bad.fxd", 1), 1);
    m_manager->Scan(kPlugInKindDecoder);
    ID_PlugIn* decoder = Decoder(L"DecW.KVX");
    ClearLog();
    IDP_OpenRequestS request = Request(L"c:\\pics\\BAD.FXD");
    void* handle = nullptr;
    EXPECT_EQ(decoder->OpenImage(&request, &handle), kPlugInQuarantined);
    // An empty log covers loading too: not even the init export ran.
    EXPECT_TRUE(LogLines().empty());
    IDP_OpenRequestS bare = Request(L"Bad.fxd");
    EXPECT_EQ(decoder->OpenImage(&bare, &handle), 0) << "a bare name is never refused";
    EXPECT_EQ(m_quarantine->GetEntryCount(), 0) << "nor registered";
    decoder->CloseImage(handle);
}

TEST_F(DecoderTest, ACrashOnOpenOffersTheFileAndLaterOpensAreRefused)
{
    m_manager->Scan(kPlugInKindDecoder);
    ID_PlugIn* decoder = Decoder(L"DecCrash.KVX");
    ASSERT_NE(decoder, nullptr);
    SetFixtureEnv("TRELMO_FIXTURE_ANSWER", "2");
    IDP_OpenRequestS request = Request(L"C:\\pics\\crashme.fxd");
    void* handle = nullptr;
    {
        // The answerer has to be alive before the call, because the prompt appears while OpenImage
        // is still running.
        WindowAnswerer answerer(Quarantine::kPromptCaption, WindowAnswerer::Press(IDYES));
        EXPECT_EQ(decoder->OpenImage(&request, &handle), ID_PlugIn::kOpenCrashed);
        EXPECT_TRUE(answerer.Answered());
        EXPECT_NE(answerer.Texts().find(L"crashme.fxd"), std::wstring::npos);
    }
    EXPECT_TRUE(decoder->IsEnabled()) << "the file took the blame: the plug-in's answer is dropped";
    EXPECT_TRUE(m_quarantine->IsQuarantined(L"C:\\pics\\crashme.fxd"));
    EXPECT_EQ(decoder->OpenImage(&request, &handle), kPlugInQuarantined);
}

TEST_F(DecoderTest, ACrashOnAnOpenHandleNamesItsFile)
{
    m_manager->Scan(kPlugInKindDecoder);
    ID_PlugIn* decoder = Decoder(L"DecCrash.KVX");
    IDP_OpenRequestS request = Request(L"C:\\pics\\page.fxd");
    void* handle = nullptr;
    // The open comes before the crash variable is set, so it succeeds and registers the handle.
    ASSERT_EQ(decoder->OpenImage(&request, &handle), 0);
    SetFixtureEnv("TRELMO_FIXTURE_CRASH", "DecCrash:IDP_PageDecode");
    SetFixtureEnv("TRELMO_FIXTURE_ANSWER", "4");
    IDP_DecodeRequestS decode{};
    {
        // The user keeps the file: the plug-in's own answer (disable) then holds.
        WindowAnswerer answerer(Quarantine::kPromptCaption, WindowAnswerer::Press(IDNO));
        EXPECT_EQ(decoder->PageDecode(handle, 0, &decode), ID_PlugIn::kFailure);
        EXPECT_TRUE(answerer.Answered());
        // PageDecode is given a handle and no name; the prompt gets the file from the entry made
        // at opening.
        EXPECT_NE(answerer.Texts().find(L"page.fxd"), std::wstring::npos);
    }
    EXPECT_FALSE(decoder->IsEnabled());
    EXPECT_FALSE(m_quarantine->IsQuarantined(L"C:\\pics\\page.fxd"));
    EXPECT_EQ(decoder->CloseImage(handle), ID_PlugIn::kFailure) << "disabled";
    EXPECT_EQ(m_quarantine->GetEntryCount(), 0) << "the handle is forgotten all the same";
}

TEST_F(DecoderTest, LookupsByFormatAndExtension)
{
    m_manager->Scan(kPlugInKindDecoder);
    // Receives the position of the format in the decoder's own table: CR2 is first in decAnsi, FXD
    // second in DecCrash.
    int index = -1;
    EXPECT_EQ(m_manager->FindDecoderByFormat(kFormatCodeCR2, &index), Decoder(L"decAnsi.KVX"));
    EXPECT_EQ(index, 0);
    // DecW offers FXD too, but DecCrash and, once that is disabled, DecLegacy come before it.
    EXPECT_EQ(m_manager->FindDecoderByFormat(MakeFourCC('F', 'X', 'D'), &index), Decoder(L"DecCrash.KVX"));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(m_manager->FindDecoderByFormat(MakeFourCC('N', 'O', 'P', 'E'), &index), nullptr);
    // DecW lists tiff in lower case, so the lookup ignores case.
    EXPECT_EQ(m_manager->GetFormatCodeForExtension(L"TIFF"), kFormatCodeTIFF);
    EXPECT_EQ(m_manager->GetFormatCodeForExtension(L"fxd"), MakeFourCC('F', 'X', 'D'));
    EXPECT_EQ(m_manager->GetFormatCodeForExtension(L"zzz"), kFormatCodeNone);
    Decoder(L"DecCrash.KVX")->SetEnabled(false);
    EXPECT_EQ(m_manager->FindDecoderByFormat(MakeFourCC('F', 'X', 'D'), &index), Decoder(L"DecLegacy.KVX"))
        << "disabled decoders are passed over";
}

TEST_F(DecoderTest, FilesWithTiffLikeExtensionsGoToTheRawDecoderFirst)
{
    m_manager->Scan(kPlugInKindDecoder);
    ClearLog();
    IDP_OpenRequestS request = Request(L"C:\\pics\\x.tif");
    void* handle = nullptr;
    // DecW is passed in as the second argument and does not appear among the opens, though it
    // lists tif.
    ID_PlugIn* winner = m_manager->FindDecoderForFile(&request, Decoder(L"DecW.KVX"), &handle, 1);
    EXPECT_EQ(winner, Decoder(L"DecCrash.KVX")) << "then the decoders that list tif, in table order";
    ASSERT_NE(handle, nullptr);
    std::vector<std::string> opens;
    for (const std::string& line : LogLines()) {
        // A log line begins with the fixture's name, so cutting at the first space leaves just
        // that name. Searching for OpenImage matches the wide and the narrow export alike.
        if (line.find("OpenImage") != std::string::npos)
            opens.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(opens, (std::vector<std::string>{"DecAnsi", "DecCrash"}));
    EXPECT_EQ(m_quarantine->GetEntryCount(), 1) << "the winner's handle stays open for the caller";
    winner->CloseImage(handle);

    ClearLog();
    IDP_OpenRequestS other = Request(L"C:\\pics\\y.fxd");
    winner = m_manager->FindDecoderForFile(&other, nullptr, nullptr, 1);
    EXPECT_EQ(winner, Decoder(L"DecCrash.KVX"));
    EXPECT_EQ(LogOf("DecCrash").back(), "CloseImage handle=C:\\pics\\y.fxd") << "without a handle out it is closed";
    EXPECT_EQ(m_quarantine->GetEntryCount(), 0);

    IDP_OpenRequestS nobody = Request(L"C:\\pics\\z.zzz");
    EXPECT_EQ(m_manager->FindDecoderForFile(&nobody, nullptr, &handle, 1), nullptr);
    // handle still held the first winner's value, so the lookup itself must clear it when no
    // decoder matches.
    EXPECT_EQ(handle, nullptr);
}

TEST_F(DecoderTest, DataWithoutANameIsOfferedToEveryLoadedDecoder)
{
    m_manager->Scan(kPlugInKindDecoder);
    ID_PlugIn* loaded = Decoder(L"DecW.KVX");
    // The scan leaves decoders unloaded, so after this DecW is the one with bound exports.
    ASSERT_EQ(loaded->Load(), PlugIn::kLoaded);
    ClearLog();
    IDP_OpenRequestS request = Request(L"blob.zzz");
    request.flags = 1;
    void* handle = nullptr;
    EXPECT_EQ(m_manager->FindDecoderForFile(&request, nullptr, &handle, 0), loaded)
        << "only decoders whose exports are bound take part";
    loaded->CloseImage(handle);
    // Same request, but with 1 as the last argument the extension decides, and no decoder claims
    // zzz.
    EXPECT_EQ(m_manager->FindDecoderForFile(&request, nullptr, &handle, 1), nullptr)
        << "a named file goes only to the decoders that claim its extension";
}

}  // namespace
