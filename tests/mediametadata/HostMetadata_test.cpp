// The host's view: TRELMO.KVX loaded with LoadLibrary from a folder of its own, its exports
// resolved by name and called with records laid out byte by byte, and the list read by the C host
// side through the host's vtable layout. MediaInfo.dll is found beside the plug-in, and only there
// or in the host's and the system folders: never in the current directory.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "metadata/support/HostSide.h"
#include "mediametadata/support/FakeMediaSource.h"
#include "mediametadata/support/MetadataTesting.h"
#include "plugin/support/TestApp.h"
#include "plugin/support/TestMedia.h"

using Microsoft::WRL::ComPtr;

namespace {

// The one kind these tests ask for. Metadata passes it as a list of one, and the first test
// compares it byte for byte with what IDP_GetSupportedMetadata hands out.
constexpr GUID kMediaKind = {0x304286F5, 0xB866, 0x43C8, {0xA3, 0x5C, 0x4C, 0x13, 0x09, 0xC8, 0xE0, 0xFD}};

using InitFunction = int32_t (*)(const void* init);
using FreeFunction = int32_t (*)();
using OpenFunction = int32_t (*)(const void* request, void** handle);
using CloseFunction = int32_t (*)(void* handle);
using GetListFunction = int32_t (*)(void* handle, uint32_t page, int32_t count, const GUID* kinds, void* list);
using SupportedFunction = int32_t (*)(void* unused, uint32_t* count, const GUID** kinds);

// Gives null when the module has no export of that name, so callers check the result before
// calling through it. The step through void* keeps compilers from warning about a cast between
// unrelated function types.
template <class Function>
Function Export(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A copy of the module in a folder, loaded, started with IDP_Init and stopped again.
class LoadedPlugIn {
public:
    // Googletest's ASSERT macros return from the function and so can't be used in a constructor. A
    // failed load is recorded with EXPECT and leaves m_module null, which is why each test asserts
    // Module() before it goes on.
    explicit LoadedPlugIn(const TestFolder& folder) : m_key("Host")
    {
        const std::wstring path = folder.File(L"TRELMO.KVX");
        // The copy gives the module a path inside the test's folder, so "beside the plug-in" means
        // that folder and not the one the test program runs from.
        EXPECT_TRUE(CopyFileW((TestProgramFolder() + L"TRELMO.KVX").c_str(), path.c_str(), FALSE));
        m_module = LoadLibraryW(path.c_str());
        EXPECT_NE(m_module, nullptr) << "LoadLibraryW failed: " << GetLastError();
        if (m_module == nullptr)
            return;
        m_open = Export<OpenFunction>(m_module, "IDP_OpenImageW");
        m_close = Export<CloseFunction>(m_module, "IDP_CloseImage");
        m_getList = Export<GetListFunction>(m_module, "IDP_GetMetadataList");
        auto init = Export<InitFunction>(m_module, "IDP_Init");
        EXPECT_TRUE(m_open && m_close && m_getList && init && Export<FreeFunction>(m_module, "IDP_FreeMetadata"));
        // Init record: 4 bytes not read, the company name in 40 bytes, then the product name.
        std::vector<uint8_t> record(4 + 40 + m_key.product.size() + 1, 0);
        // The size plus one copies the terminator too. The company name may have at most 39
        // characters, since the product name starts at 44, right after its 40-byte field. A
        // product name of 8 characters makes a record of 4 + 40 + 8 + 1 = 53 bytes.
        std::memcpy(record.data() + 4, m_key.company.c_str(), m_key.company.size() + 1);
        std::memcpy(record.data() + 44, m_key.product.c_str(), m_key.product.size() + 1);
        EXPECT_EQ(init(record.data()), 0);
    }
    ~LoadedPlugIn()
    {
        if (m_module == nullptr)
            return;
        // IDP_Free has to run while the module is still mapped; after FreeLibrary its address may
        // no longer be valid.
        Export<FreeFunction>(m_module, "IDP_Free")();
        FreeLibrary(m_module);
    }

    HMODULE Module() const { return m_module; }

    // The media list of a file as the host reads it; "open failed" when the plug-in refuses it.
    std::string Metadata(const std::wstring& path)
    {
        if (m_module == nullptr)
            return "not loaded";
        // Open request: flags at 0, the name at 8, data at 16, its size at 24, callback at 32 and its
        // context at 40.
        uint8_t request[48] = {};
        const wchar_t* name = path.c_str();
        // The request holds the pointer, not the characters, so path must stay alive during the
        // call. Offsets 8, 16 and 24 leave eight bytes for each field, which is the layout of a
        // 64-bit host.
        std::memcpy(request + 8, &name, sizeof(name));
        void* handle = nullptr;
        if (m_open(request, &handle) != 0 || handle == nullptr)
            return "open failed";
        void* list = HostSide_NewList();
        // Page 0 with a count of 1, matching the single GUID that is passed.
        const int32_t result = m_getList(handle, 0, 1, &kMediaKind, list);
        HostReport report{};
        std::vector<char> text(65536);
        // The list is described even when the call returned an error, so that the host side's own
        // checks still run on it. The text is already copied out when the list and then the handle
        // are let go.
        HostSide_DescribeMediaItem(list, text.data(), text.size(), &report);
        EXPECT_EQ(report.failures, 0) << report.text;
        HostSide_ReleaseList(list);
        m_close(handle);
        return result == 0 ? std::string(text.data()) : "error " + std::to_string(result);
    }

private:
    // Declared first, so the names exist before the constructor body uses them, and the key is
    // destroyed only after the destructor body has stopped and unloaded the module.
    TestSettingsKey m_key;
    HMODULE m_module = nullptr;
    OpenFunction m_open = nullptr;
    CloseFunction m_close = nullptr;
    GetListFunction m_getList = nullptr;
};

// Each section is a file name. Its lines give the stream kind (0 general, 1 video, 2 audio), the
// stream's number within that kind, and a field with its text. tone.mp3 has a section too, so its
// missing fields can't be put down to an empty script.
const char kClipScript[] =
    "[clip.mp4]\n"
    "0 0 Duration=10000\n"
    "0 0 FrameRate=25.000\n"
    "0 0 Format=MPEG-4\n"
    "0 0 Encoded_Application=Lavf60.3.100\n"
    "0 0 VideoCount=1\n"
    "0 0 AudioCount=1\n"
    "1 0 Format=AVC\n"
    "1 0 Width=320\n"
    "1 0 Height=240\n"
    "1 0 DisplayAspectRatio=1.333\n"
    "2 0 Format=AAC LC\n"
    "2 0 Channel(s)=1\n"
    "2 0 SamplingRate=44100\n"
    "2 0 Default=Yes\n"
    "[tone.mp3]\n"
    "0 0 Format=MPEG Audio\n";

// Items read as tag:type=value, with nested lists in braces. The duration of 10000 ms shows up
// twice, as 10 seconds in F001 and as 10000 in F018. The whole text is compared, so the order of
// the items matters as well.
const char kClipList[] =
    "F000:4=2 F001:12=10 F018:13=10000 F002:12=25 F003:4=1 F004:4=44100 F011:2=\"MPEG-4\" "
    "F010:2=\"Lavf60.3.100\" F019:4=1 F01A:4=1 FFF0:14={F041:2=\"AVC\" F048:4=320 F049:4=240 F047:5=320/240} "
    "FFF1:14={F081:4=1 F084:13=44100 F08A:4=1}";

TEST(HostMetadata, MediaInfoBesideThePlugInGivesItsFieldsForVideoOnly)
{
    TestFolder folder(L"beside");
    ASSERT_TRUE(CopyFileW(FixtureLibraryPath(L"complete").c_str(), folder.File(L"MediaInfo.dll").c_str(), FALSE));
    FixtureScript script(folder, kClipScript);
    LoadedPlugIn plugIn(folder);
    ASSERT_NE(plugIn.Module(), nullptr);

    EXPECT_EQ(plugIn.Metadata(MediaPath(L"clip.mp4")), kClipList);
    EXPECT_EQ(plugIn.Metadata(MediaPath(L"tone.mp3")), "F000:4=4") << "sound files get no MediaInfo fields";

    // Given a full path, GetModuleHandleW matches only the module loaded from that file, so a
    // MediaInfo.dll from another folder would give null here. It adds no reference, so the counts
    // must be read while plugIn is alive.
    HMODULE fixture = GetModuleHandleW(folder.File(L"MediaInfo.dll").c_str());
    ASSERT_NE(fixture, nullptr) << "MediaInfo.dll beside the plug-in must be the one loaded";
    const FixtureCounts counts = ReadFixtureCounts(fixture);
    // Two files were read but only one open is counted: the sound file never got as far as
    // MediaInfo.
    EXPECT_EQ(counts.opens, 1);
    EXPECT_EQ(counts.liveHandles, 0);
    EXPECT_EQ(counts.closes, 0);
    EXPECT_EQ(counts.badGets, 0);

    uint32_t count = 0;
    const GUID* kinds = nullptr;
    auto supported = Export<SupportedFunction>(plugIn.Module(), "IDP_GetSupportedMetadata");
    ASSERT_NE(supported, nullptr);
    // Address 1 can't be read, so the call would crash if the plug-in ever used its first
    // argument.
    EXPECT_EQ(supported(reinterpret_cast<void*>(1), &count, &kinds), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::memcmp(kinds, &kMediaKind, sizeof(GUID)), 0);
}

// The store's numbers differ from the script's on purpose, to show which source won. 99990000
// units of 100 ns are 9.999 seconds and 9999 ms, where the script says 10000, and 29970 becomes
// 29.97 frames per second. F004 is absent because the store has no sampling rate, while the sound
// stream's own list still shows 44100.
TEST(HostMetadata, AStoreAndMediaInfoTogether)
{
    TestFolder folder(L"both");
    ASSERT_TRUE(CopyFileW(FixtureLibraryPath(L"complete").c_str(), folder.File(L"MediaInfo.dll").c_str(), FALSE));
    ComPtr<FakePropertyStore> store = FakePropertyStore::Make();
    store->SetUInt32(keys::kFrameRate, 29970);
    store->SetUInt64(keys::kDuration, 99990000);
    store->SetUInt32(keys::kChannels, 2);
    SetStoreForFile(L"clip.mp4", store.Get());
    FixtureScript script(folder, kClipScript);
    LoadedPlugIn plugIn(folder);
    ASSERT_NE(plugIn.Module(), nullptr);
    // With a store, MediaInfo's duration, frame rate and sound values are not taken.
    EXPECT_EQ(plugIn.Metadata(StoreBackedUrl(MediaPath(L"clip.mp4"))),
              "F000:4=2 F002:12=29.97 F001:12=9.999 F018:13=9999 F003:4=2 F011:2=\"MPEG-4\" "
              "F010:2=\"Lavf60.3.100\" F019:4=1 F01A:4=1 FFF0:14={F041:2=\"AVC\" F048:4=320 F049:4=240 "
              "F047:5=320/240} FFF1:14={F081:4=1 F084:13=44100 F08A:4=1}");
    // With the store withdrawn, the same URL must give the list that MediaInfo alone gives. This
    // also keeps the store from reaching later tests.
    SetStoreForFile(L"clip.mp4", nullptr);
    EXPECT_EQ(plugIn.Metadata(StoreBackedUrl(MediaPath(L"clip.mp4"))), kClipList);
}

TEST(HostMetadata, ALibraryLackingOneFunctionIsLeftOut)
{
    TestFolder folder(L"incomplete");
    const std::wstring library = folder.File(L"MediaInfo.dll");
    ASSERT_TRUE(CopyFileW(FixtureLibraryPath(L"incomplete").c_str(), library.c_str(), FALSE));
    FixtureScript script(folder, kClipScript);
    LoadedPlugIn plugIn(folder);
    ASSERT_NE(plugIn.Module(), nullptr);
    // Only the item that needs no MediaInfo remains, although the script beside the library has
    // all the clip's fields.
    EXPECT_EQ(plugIn.Metadata(MediaPath(L"clip.mp4")), "F000:4=2");
    EXPECT_EQ(GetModuleHandleW(library.c_str()), nullptr) << "the refused library must not stay loaded";
}

TEST(HostMetadata, AMediaInfoPlantedInTheCurrentDirectoryIsNotLoaded)
{
    TestFolder plugInFolder(L"plugin");
    TestFolder planted(L"planted");
    const std::wstring library = planted.File(L"MediaInfo.dll");
    ASSERT_TRUE(CopyFileW(FixtureLibraryPath(L"complete").c_str(), library.c_str(), FALSE));
    // The script goes beside the planted library, so that loading it would add fields to the list
    // and fail the comparison below. The short list also relies on there being no MediaInfo.dll in
    // the host's or the system folders of the test machine.
    FixtureScript script(planted, kClipScript);
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(planted.Path().c_str()));
    std::string list;
    {
        LoadedPlugIn plugIn(plugInFolder);
        list = plugIn.Metadata(MediaPath(L"clip.mp4"));
    }
    const bool plantedLoaded = GetModuleHandleW(library.c_str()) != nullptr;
    // The planted file is the one that a plain search by name finds.
    wchar_t found[MAX_PATH] = {};
    // This has to run before the directory is put back, as it is the control: it shows that the
    // planted file was within reach of a search by name.
    const DWORD foundLength = SearchPathW(nullptr, L"MediaInfo.dll", nullptr, MAX_PATH, found, nullptr);
    // The current directory belongs to the whole process and Windows won't delete a folder that is
    // current, so it is restored before any check can leave the test.
    SetCurrentDirectoryW(previous);

    EXPECT_EQ(list, "F000:4=2");
    EXPECT_FALSE(plantedLoaded);
    ASSERT_NE(foundLength, 0u) << "a search by name does not find the planted library";
    EXPECT_EQ(lstrcmpiW(found, library.c_str()), 0);
}

}  // namespace
