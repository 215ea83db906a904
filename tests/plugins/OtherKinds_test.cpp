// Archives, context commands, cameras, panes and filters: registration of a module that offers every
// kind, the records each kind's life-cycle exports receive and return, and the camera's own cache.
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/support/PlugInTestSupport.h"

using namespace plugintest;

namespace {

class OtherKindsTest : public PlugInTest {
protected:
    void SetUp() override
    {
        PlugInTest::SetUp();
        StartManager(m_manager);
    }

    template <class Kind>
    Kind* First(void (PlugInManager::*snapshot)(STable<Kind, Kind*>&), PlugInManager& manager)
    {
        STable<Kind, Kind*> table(&STable<Kind, Kind*>::IgnoreItem);
        (manager.*snapshot)(table);
        return table.GetCount() > 0 ? table[0] : nullptr;
    }

    // A camera cache value: chunks of a 16-bit length and that many bytes.
    static void Chunk(std::vector<BYTE>& value, const void* data, uint16_t length)
    {
        value.push_back(static_cast<BYTE>(length & 0xFF));
        value.push_back(static_cast<BYTE>(length >> 8));
        const BYTE* bytes = static_cast<const BYTE*>(data);
        value.insert(value.end(), bytes, bytes + length);
    }
    static std::vector<BYTE> FirstChunk(uint16_t position, uint16_t flags, uint32_t size, FILETIME time, uint16_t version)
    {
        BYTE first[18];
        std::memcpy(first + 0, &position, 2);
        std::memcpy(first + 2, &flags, 2);
        std::memcpy(first + 4, &size, 4);
        std::memcpy(first + 8, &time, 8);
        std::memcpy(first + 16, &version, 2);
        std::vector<BYTE> value;
        Chunk(value, first, 18);
        return value;
    }

    Quarantine m_quarantine;
    PlugInManager m_manager{&m_quarantine};
};

TEST_F(OtherKindsTest, AModuleOfEveryKindGivesSevenObjectsInKindOrder)
{
    EXPECT_EQ(m_manager.RegisterPlugInFile(kPlugInKindAll, FixturePath(L"Multi.KVX").c_str()), 7);
    const uint32_t order[] = {kPlugInKindArchive, kPlugInKindContextCommand, kPlugInKindCamera, kPlugInKindDecoder,
                              kPlugInKindEncoder, kPlugInKindPane,           kPlugInKindFilter};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(m_manager.GetPlugIn(i)->KindBit(), order[i]) << i;

    std::vector<std::string> calls;
    for (const std::string& line : LogOf("Multi")) {
        if (line.find("Init") != std::string::npos || line.find("GetPlugInInfo") != std::string::npos)
            calls.push_back(line);
    }
    std::vector<std::string> expected = {
        "AM_Init flags=0 company=Vantrel product=Kelvane options=00000001",
        "AMP_GetPlugInInfoW",
        // The narrow record of context commands carries the option word of the UTF-16 one.
        "CXP_Init flags=0 company=Vantrel product=Kelvane options=00000001",
        "CXP_GetPlugInInfo",
        // Cameras get the UTF-16 record through DCP_Init.
        "DCP_Init flags=0 company=Vantrel product=Kelvane options=00000001",
        "DCP_GetPlugInInfo",
        "IDP_InitW flags=0 company=Vantrel product=Kelvane options=00000001",
        "IDP_GetPlugInInfoW",
        "IEP_InitW flags=0 company=Vantrel product=Kelvane options=00000001",
        "IEP_GetPlugInInfoW",
        "PXP_InitW flags=0 company=Vantrel product=Kelvane options=00000001",
        "PXP_GetPlugInInfo",
        "IF_Init flags=0 company=Vantrel product=Kelvane options=00000001",
        "IF_GetPlugInInfo",
    };
    EXPECT_EQ(calls, expected);
    CX_PlugIn* commands = First(&PlugInManager::GetCXPlugIns, m_manager);
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(commands->GetNarrowInitRecord().options, 1u);
    for (const wchar_t* kind : {L"AMP", L"CXP", L"IDP", L"IEP", L"PXP", L"IFP"})
        EXPECT_TRUE(HasValue(CacheKey(kind), CacheValueName(FixturePath(L"Multi.KVX")))) << Utf8(kind);
    EXPECT_TRUE(HasValue(CacheKey(L"DCP"), FixturePath(L"Multi.KVX"))) << "the camera record is named by the path alone";
}

TEST_F(OtherKindsTest, EachKindKeepsItsInformationInItsOwnForm)
{
    m_manager.RegisterPlugInFile(kPlugInKindAll, FixturePath(L"Multi.KVX").c_str());

    AM_PlugIn* archive = First(&PlugInManager::GetAMPlugIns, m_manager);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(archive->GetFormatCount(), 1);
    EXPECT_STREQ(archive->GetFormat(0)->extensions, L"zip");
    EXPECT_STREQ(archive->GetFormat(0)->text, L"");
    ASSERT_EQ(archive->Load(), PlugIn::kLoaded) << "AM_OpenArchive meets the open requirement";
    EXPECT_NE(archive->GetExport(AM_PlugIn::kOpenArchiveWW), nullptr);
    EXPECT_EQ(archive->GetExport(AM_PlugIn::kOpenArchive), nullptr);
    EXPECT_NE(archive->GetExport(AM_PlugIn::kInitW), nullptr) << "AM_Init fills the UTF-16 slot";
    archive->Unload();

    CX_PlugIn* commands = First(&PlugInManager::GetCXPlugIns, m_manager);
    const CXP_PlugInInfoS* commandInfo = commands->GetInfo();
    ASSERT_NE(commandInfo, nullptr);
    EXPECT_STREQ(commandInfo->name, L"Fixture commands");
    ASSERT_EQ(commandInfo->commandCount, 1);
    EXPECT_EQ(commandInfo->commands[0].word0, 11u);
    EXPECT_EQ(commandInfo->commands[0].block[0], 0xAB);
    EXPECT_STREQ(commandInfo->commands[0].text1, L"Send");
    EXPECT_STREQ(commandInfo->commands[0].text3, L"Sends the picture");
    EXPECT_EQ(commandInfo->commands[0].word392, 232u);
    EXPECT_STREQ(commandInfo->commands[0].text4, L"send");
    EXPECT_EQ(commandInfo->commands[0].word468, 272u);

    DC_PlugIn* camera = First(&PlugInManager::GetDCPlugIns, m_manager);
    const DCP_PlugInInfoS* cameraInfo = camera->GetInfo();
    ASSERT_NE(cameraInfo, nullptr);
    EXPECT_STREQ(cameraInfo->name, "Fixture camera");
    ASSERT_EQ(cameraInfo->entryCount, 2);
    EXPECT_EQ(cameraInfo->entries[1].data[0], 48);
    EXPECT_EQ(cameraInfo->entries[1].word48, 0xCA000001u);

    PX_PlugIn* panes = First(&PlugInManager::GetPXPlugIns, m_manager);
    const PXP_PlugInInfoS* paneInfo = panes->GetInfo();
    ASSERT_NE(paneInfo, nullptr);
    EXPECT_EQ(paneInfo->size, 72u) << "the plug-in's own size word";
    EXPECT_EQ(paneInfo->version, 3u);
    ASSERT_EQ(paneInfo->paneCount, 2);
    EXPECT_STREQ(paneInfo->panes[1]->name, L"Histogram");
    EXPECT_STREQ(paneInfo->panes[1]->description, L"A fixture pane");
    EXPECT_EQ(paneInfo->panes[1]->size, 136u);
    EXPECT_EQ(paneInfo->panes[1]->word248, 129u);

    IF_PlugIn* filters = First(&PlugInManager::GetIFPlugIns, m_manager);
    const IF_PlugInInfoS* filterInfo = filters->GetInfo();
    ASSERT_NE(filterInfo, nullptr);
    ASSERT_EQ(filterInfo->filterCount, 1);
    const IF_FilterInfoS& filter = filterInfo->filters[0];
    EXPECT_STREQ(filter.name, L"Sharpen more");
    EXPECT_STREQ(filter.shortName, L"SHRP");
    ASSERT_EQ(filter.params.count540, 1);
    EXPECT_STREQ(filter.params.items540[0].text, L"Amount");
    EXPECT_EQ(filter.params.items540[0].word512, 5u);
    EXPECT_EQ(filter.params.items540[0].word532, 0u) << "not carried into the kept copy";
    EXPECT_EQ(filter.params.items540[0].word536, 536u);
    ASSERT_EQ(filter.params.count536, 1);
    ASSERT_EQ(filter.params.items536[0].subCount, 2u);
    EXPECT_STREQ(filter.params.items536[0].subItems[1].text, L"Hard");
    EXPECT_EQ(filter.params.items536[0].subItems[1].word516, 516u);
    EXPECT_EQ(filter.params.count520, 0);
    EXPECT_EQ(filter.params.items520, nullptr);

    wchar_t buffer[64] = L"untouched";
    PlugInStringRequest request{4, buffer, 64};
    commands->GetString(request);
    EXPECT_STREQ(buffer, L"untouched") << "context commands answer queries 0, 2 and 3 only";
    request.query = 3;
    camera->GetString(request);
    EXPECT_STREQ(buffer, L"Fixture camera");
    for (PlugIn* plugIn : std::initializer_list<PlugIn*>{archive, commands, camera, panes, filters}) {
        HICON icon = plugIn->GetIcon(1);
        EXPECT_NE(icon, nullptr);
        DestroyIcon(icon);
    }
}

TEST_F(OtherKindsTest, AFilterIsNeverAskedWhatToDoAfterACrash)
{
    m_manager.RegisterPlugInFile(kPlugInKindFilter, FixturePath(L"Multi.KVX").c_str());
    IF_PlugIn* filters = First(&PlugInManager::GetIFPlugIns, m_manager);
    ASSERT_NE(filters, nullptr);
    SetFixtureEnv("TRELMO_FIXTURE_CRASH", "Multi:IF_ShowPlugInDialog");
    SetFixtureEnv("TRELMO_FIXTURE_ANSWER", "2");
    ClearLog();
    EXPECT_EQ(filters->ShowPlugInDialog(nullptr), -10);
    for (const std::string& line : LogOf("Multi"))
        EXPECT_EQ(line.find("ErrorHandler"), std::string::npos);
    EXPECT_TRUE(filters->IsEnabled()) << "reported only";
}

TEST_F(OtherKindsTest, ACameraComesBackFromItsCacheWithoutLoading)
{
    EXPECT_EQ(m_manager.RegisterPlugInFile(kPlugInKindCamera, FixturePath(L"Multi.KVX").c_str()), 1);
    std::wstring path = FixturePath(L"Multi.KVX");
    std::vector<BYTE> stored = ReadValue(CacheKey(L"DCP"), path);
    FILETIME time;
    uint32_t size;
    FileStamp(path, time, size);
    std::vector<BYTE> expected = FirstChunk(0x8000, 1 | 2 | 4, size, time, 100);
    DC_PlugIn* first = First(&PlugInManager::GetDCPlugIns, m_manager);
    Chunk(expected, first->GetInfo(), 56);
    Chunk(expected, &first->GetInfo()->entries[0], 52);
    Chunk(expected, &first->GetInfo()->entries[1], 52);
    EXPECT_EQ(stored, expected);

    Quarantine quarantine;
    PlugInManager again(&quarantine);
    StartManager(again);
    ClearLog();
    EXPECT_EQ(again.RegisterPlugInFile(kPlugInKindCamera, path.c_str()), 1);
    EXPECT_TRUE(LogOf("Multi").empty()) << "the library was not loaded";
    DC_PlugIn* camera = First(&PlugInManager::GetDCPlugIns, again);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->IsInitialised());
    ASSERT_NE(camera->GetInfo(), nullptr);
    EXPECT_STREQ(camera->GetInfo()->name, "Fixture camera");
    ASSERT_EQ(camera->GetInfo()->entryCount, 2);
    EXPECT_EQ(std::memcmp(camera->GetInfo()->entries, first->GetInfo()->entries, 2 * sizeof(DCP_EntryInfoS)), 0);
}

TEST_F(OtherKindsTest, ACameraCacheIsBelievedOnlyAsFarAsItsDataGoes)
{
    std::wstring path = FixturePath(L"Multi.KVX");
    FILETIME time;
    uint32_t size;
    FileStamp(path, time, size);
    auto withCount = [&](int32_t count, int entries) {
        std::vector<BYTE> value = FirstChunk(3, 1 | 2, size, time, 100);
        DCP_PlugInInfoS head{};
        std::strcpy(head.name, "Stored camera");
        head.entryCount = count;
        Chunk(value, &head, 56);
        DCP_EntryInfoS entry{};
        for (int i = 0; i < entries; ++i)
            Chunk(value, &entry, 52);
        return value;
    };
    struct Case {
        const char* name;
        std::vector<BYTE> value;
        int result;
    };
    std::vector<BYTE> neverInitialised = FirstChunk(4, 0, size, time, 100);
    const Case cases[] = {
        {"complete", withCount(2, 2), 1},
        {"a count far beyond the data", withCount(100000000, 1), 0},
        {"one entry chunk missing", withCount(2, 1), 0},
        {"a negative count", withCount(-5, 0), 0},
        {"never initialised: state only", neverInitialised, 1},
    };
    for (const Case& c : cases) {
        WriteValue(CacheKey(L"DCP"), path, REG_BINARY, c.value.data(), static_cast<DWORD>(c.value.size()));
        CRegKeyPair key;
        key.Open(HKEY_CURRENT_USER, CacheKey(L"DCP").c_str(), true);
        DC_PlugIn camera(&m_manager);
        camera.SetPath(path.c_str());
        camera.SetFileSize(size);
        camera.SetFileTime(time);
        EXPECT_EQ(camera.ReadInfoCache(key), c.result) << c.name;
        if (c.result == 1 && c.value.size() > 20) {
            ASSERT_NE(camera.GetInfo(), nullptr) << c.name;
            EXPECT_STREQ(camera.GetInfo()->name, "Stored camera");
            EXPECT_EQ(camera.GetInfo()->entryCount, 2);
        } else {
            EXPECT_EQ(camera.GetInfo(), nullptr) << c.name;
        }
    }
    // A camera stored as never initialised comes back enabled but is not kept by registration.
    WriteValue(CacheKey(L"DCP"), path, REG_BINARY, neverInitialised.data(), static_cast<DWORD>(neverInitialised.size()));
    EXPECT_EQ(m_manager.RegisterPlugInFile(kPlugInKindCamera, path.c_str()), 0);
}

TEST_F(OtherKindsTest, ACameraWithOnlyTheUtf16InitCannotBeInitialised)
{
    DC_PlugIn camera(&m_manager);
    camera.SetPath(ExtraPath(L"camera", L"CameraInitW.KVX").c_str());
    EXPECT_EQ(camera.Load(), PlugIn::kInitFailed);
    EXPECT_TRUE(LogOf("CameraInitW").empty()) << "DCP_InitW is never called";
}

}  // namespace
