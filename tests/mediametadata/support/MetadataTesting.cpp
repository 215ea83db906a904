/*
 * Starts Media Foundation once for the test program and supplies the surroundings a media metadata
 * test needs: paths to the fixture libraries, temporary folders, and scripts named in an
 * environment variable. A test creates a TestFolder first and a FixtureScript in it second, so
 * that destruction in reverse order clears the variable before the folder goes. What happened is
 * read back by calls into the fixture library and the C host side, and trouble found there becomes
 * a gtest failure of the running test.
 */
#include "mediametadata/support/MetadataTesting.h"

#include <gtest/gtest.h>

#include <mfapi.h>

#include <cstdlib>
#include <vector>

#include "metadata/support/HostSide.h"
#include "plugin/support/TestMedia.h"
#include "mediametadata/support/FakeMediaSource.h"

namespace {

// Media Foundation for the whole program, with the store-backed scheme registered once.
class MediaFoundationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        MFStartup(MF_VERSION, MFSTARTUP_FULL);
        RegisterStoreBackedScheme();
    }
};

// gtest takes ownership of the environment and deletes it. The pointer exists so that registration
// runs during static initialization, before the tests start.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MediaFoundationEnvironment);

constexpr GUID kMediaFormat = {0x64440490, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
constexpr GUID kVideoFormat = {0x64440491, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
constexpr GUID kSummaryFormat = {0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
constexpr GUID kMusicFormat = {0x56A3372E, 0xCE9C, 0x11D2, {0x9F, 0x0E, 0x00, 0x60, 0x97, 0xC6, 0x86, 0xF6}};

}  // namespace

namespace keys {
// A key is a format GUID plus a number within that format, so kSampleRate and kSampleSize differ
// only in 5 and 6. The extern declarations in the header give these constants external linkage;
// without them a const at namespace scope would be local to this file.
const PROPERTYKEY kDuration = {kMediaFormat, 3};
const PROPERTYKEY kFrameRate = {kVideoFormat, 6};
const PROPERTYKEY kChannels = {kMediaFormat, 7};
const PROPERTYKEY kSampleRate = {kMediaFormat, 5};
const PROPERTYKEY kSampleSize = {kMediaFormat, 6};
const PROPERTYKEY kBitRate = {kMediaFormat, 4};
const PROPERTYKEY kAuthor = {kSummaryFormat, 4};
const PROPERTYKEY kTitle = {kSummaryFormat, 2};
const PROPERTYKEY kAlbum = {kMusicFormat, 4};
const PROPERTYKEY kComment = {kSummaryFormat, 6};
const PROPERTYKEY kYear = {kMusicFormat, 5};
const PROPERTYKEY kTrack = {kMusicFormat, 7};
const PROPERTYKEY kGenre = {kMusicFormat, 11};
}  // namespace keys

std::wstring TestProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring full(path, length);
    // The + 1 keeps the trailing separator, which FixtureLibraryPath relies on when it appends.
    // Without a separator npos + 1 wraps to 0 and the result is empty.
    return full.substr(0, full.find_last_of(L"\\/") + 1);
}

std::wstring FixtureLibraryPath(const wchar_t* variant)
{
    return TestProgramFolder() + L"fixtures\\mediainfo-" + variant + L"\\MediaInfo.dll";
}

FixtureCounts ReadFixtureCounts(HMODULE fixture)
{
    FixtureCounts counts;
    using CountsFunction = void (*)(FixtureCounts*);
    auto read = reinterpret_cast<CountsFunction>(
        reinterpret_cast<void*>(GetProcAddress(fixture, "MediaInfoFixture_Counts")));
    EXPECT_NE(read, nullptr) << "not a fixture library";
    if (read != nullptr)
        read(&counts);
    return counts;
}

TestFolder::TestFolder(const wchar_t* tag)
{
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, base);
    // The process id keeps parallel runs apart and the serial keeps folders of one run apart, so a
    // tag may be reused.
    static int serial = 0;
    m_path = std::wstring(base) + L"trelmo-meta-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++serial) + L"\\";
    CreateDirectoryW(m_path.c_str(), nullptr);
}

TestFolder::~TestFolder()
{
    // Only files directly in the folder are deleted, and RemoveDirectoryW needs an empty folder,
    // so tests should create no subfolders here and close their files first.
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((m_path + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                DeleteFileW((m_path + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(m_path.c_str());
}

FixtureScript::FixtureScript(const TestFolder& folder, const std::string& text)
{
    const std::wstring path = folder.File(L"fields.script");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // Stays 0 when the file cannot be created, so the size check below also reports that for a
    // script with text.
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    EXPECT_EQ(written, text.size()) << "fixture script not written";
    SetEnvironmentVariableW(L"TRELMO_MEDIAINFO_SCRIPT", path.c_str());
}

// The variable belongs to the whole process, so only one script should be alive at a time:
// destroying either of two clears it for both.
FixtureScript::~FixtureScript() { SetEnvironmentVariableW(L"TRELMO_MEDIAINFO_SCRIPT", nullptr); }

std::string DescribeMediaList(const MetadataTagEntry* list)
{
    HostReport report{};
    std::vector<char> text(65536);
    HostSide_DescribeMediaEntries(list, text.data(), text.size(), &report);
    EXPECT_EQ(report.failures, 0) << report.text;
    return text.data();
}

