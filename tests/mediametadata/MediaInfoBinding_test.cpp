// The run-time binding of the MediaInfo library: all or nothing, by full path from fixed folders.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "mediametadata/support/MetadataTesting.h"
#include "plugin/MediaInfoBinding.h"

namespace {

// Windows paths ignore case and the loader may report a path in another case than it was given, so
// paths are lowered before they are compared. The parameter is already a copy and is changed in
// place.
std::wstring Lowered(std::wstring text)
{
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// Keeps the final separator: "C:\a\x.dll" gives "C:\a\". Without a separator, npos + 1 wraps to 0
// and the result is empty.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/") + 1); }

TEST(MediaInfoBinding, BindsTheWholeInterfaceOfACompleteLibrary)
{
    CMediaInfoBinding binding;
    ASSERT_TRUE(binding.Load(FixtureLibraryPath(L"complete").c_str()));
    EXPECT_TRUE(binding.IsBound());
    const MediaInfoFunctions& f = binding.Functions();
    // The entries must stand in the order of kMediaInfoExportNames, because the loop compares them
    // by index. The static_assert catches a missing entry but not a swapped one.
    const void* functions[] = {
        reinterpret_cast<void*>(f.New),        reinterpret_cast<void*>(f.Delete),
        reinterpret_cast<void*>(f.Open),       reinterpret_cast<void*>(f.OpenBufferInit),
        reinterpret_cast<void*>(f.OpenBufferContinue), reinterpret_cast<void*>(f.OpenBufferContinueGoToGet),
        reinterpret_cast<void*>(f.OpenBufferFinalize), reinterpret_cast<void*>(f.Close),
        reinterpret_cast<void*>(f.Inform),     reinterpret_cast<void*>(f.GetI),
        reinterpret_cast<void*>(f.Get),        reinterpret_cast<void*>(f.Option),
        reinterpret_cast<void*>(f.StateGet),   reinterpret_cast<void*>(f.CountGet),
    };
    static_assert(std::size(functions) == std::size(kMediaInfoExportNames));
    for (size_t i = 0; i < std::size(functions); ++i)
        EXPECT_EQ(functions[i], reinterpret_cast<void*>(GetProcAddress(binding.Module(), kMediaInfoExportNames[i])))
            << kMediaInfoExportNames[i];
    // A second load on a bound binding changes nothing.
    EXPECT_FALSE(binding.Load(FixtureLibraryPath(L"incomplete").c_str()));
    EXPECT_EQ(Lowered(binding.LoadedPath()), Lowered(FixtureLibraryPath(L"complete")));
}

TEST(MediaInfoBinding, ALibraryLackingOneFunctionIsNotUsedAtAll)
{
    const std::wstring path = FixtureLibraryPath(L"incomplete");
    // The probe shows that the file loads and lacks MediaInfo_Close, so the refusal below isn't
    // just a failed load. It must be freed again, or its reference would keep the library mapped
    // and fail the last module check.
    HMODULE probe = LoadLibraryExW(path.c_str(), nullptr, 0);
    ASSERT_NE(probe, nullptr) << "the incomplete fixture must be loadable";
    EXPECT_NE(GetProcAddress(probe, "MediaInfo_Get"), nullptr);
    EXPECT_EQ(GetProcAddress(probe, "MediaInfo_Close"), nullptr);
    FreeLibrary(probe);

    CMediaInfoBinding binding;
    EXPECT_FALSE(binding.Load(path.c_str()));
    EXPECT_FALSE(binding.IsBound());
    // The library does export MediaInfo_Get, yet the pointer stays null: a refused library leaves
    // no partly filled table.
    EXPECT_EQ(binding.Functions().Get, nullptr);
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "a refused library must not stay loaded";

    // A file object on an unbound binding must answer with failure and empty text, not call
    // through null pointers.
    CMediaInfoFile file(binding);
    EXPECT_FALSE(file.Open(L"C:\\clip.mp4"));
    EXPECT_EQ(file.Get(0, 0, L"Format"), L"");
}

TEST(MediaInfoBinding, MissingFilesAndFoldersInTurn)
{
    CMediaInfoBinding missing;
    EXPECT_FALSE(missing.Load(nullptr));
    EXPECT_FALSE(missing.Load(L"Z:\\no\\such\\folder\\MediaInfo.dll"));

    // The first folder that holds a complete library wins; one lacking a function is passed over.
    CMediaInfoBinding binding;
    TestFolder empty(L"none");
    // The empty entry has to be skipped: joined with the file name it would be a bare
    // "MediaInfo.dll", which Windows would look for along its search path.
    ASSERT_TRUE(binding.LoadFromFolders({L"", empty.Path(), FolderOf(FixtureLibraryPath(L"incomplete")),
                                         FolderOf(FixtureLibraryPath(L"complete"))}));
    EXPECT_EQ(Lowered(binding.LoadedPath()), Lowered(FixtureLibraryPath(L"complete")));
    // A folder given without its final backslash.
    CMediaInfoBinding again;
    std::wstring folder = FolderOf(FixtureLibraryPath(L"complete"));
    // Without its separator, the folder's name would run straight into the file name unless the
    // binding adds one.
    folder.pop_back();
    EXPECT_TRUE(again.LoadFromFolders({folder}));
}

TEST(MediaInfoBinding, SearchFoldersAreFixedAndNeverTheCurrentDirectory)
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    wchar_t windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    // In this program the plug-in's code is linked into the program itself, so its folder and the
    // application folder are one and listed once.
    const std::vector<std::wstring> expected = {Lowered(TestProgramFolder()), Lowered(std::wstring(system) + L"\\"),
                                                Lowered(std::wstring(windows) + L"\\")};
    std::vector<std::wstring> folders = MediaInfoSearchFolders();
    for (std::wstring& folder : folders)
        folder = Lowered(folder);
    EXPECT_EQ(folders, expected);

    TestFolder planted(L"cwd");
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(planted.Path().c_str()));
    std::vector<std::wstring> whileThere = MediaInfoSearchFolders();
    // Restored before the checks, so that a failure can't leave later tests in the planted folder,
    // and so that the folder can be deleted.
    SetCurrentDirectoryW(previous);
    for (std::wstring& folder : whileThere)
        folder = Lowered(folder);
    EXPECT_EQ(whileThere, expected);
    EXPECT_EQ(std::count(whileThere.begin(), whileThere.end(), Lowered(planted.Path())), 0);
}

TEST(MediaInfoBinding, FileHandlesAreFreedAndOnlyTextByNameIsAsked)
{
    CMediaInfoBinding binding;
    ASSERT_TRUE(binding.Load(FixtureLibraryPath(L"complete").c_str()));
    TestFolder folder(L"binding");
    FixtureScript script(folder, "[clip.mp4]\n0 0 Format=MPEG-4\n2 1 Format=AAC LC\n");
    // The counts are compared with this starting point, so earlier use of the fixture in the same
    // process doesn't matter.
    const FixtureCounts before = ReadFixtureCounts(binding.Module());
    {
        CMediaInfoFile file(binding);
        // The fixture finds its section by file name alone and ignores case, so this path matches
        // [clip.mp4] and needs no real file.
        ASSERT_TRUE(file.Open(L"C:\\media\\CLIP.MP4"));
        EXPECT_EQ(file.Get(kMediaInfoStreamGeneral, 0, L"Format"), L"MPEG-4");
        EXPECT_EQ(file.Get(kMediaInfoStreamAudio, 1, L"Format"), L"AAC LC");
        EXPECT_EQ(file.Get(kMediaInfoStreamAudio, 0, L"Format"), L"");
        EXPECT_EQ(ReadFixtureCounts(binding.Module()).liveHandles, before.liveHandles + 1);
    }
    {
        CMediaInfoFile unknown(binding);
        // A failed open counts as an open too, hence the plus two below, and its handle must be
        // freed just the same. The inner blocks end both file objects before the final counts are
        // read.
        EXPECT_FALSE(unknown.Open(L"C:\\media\\other.mp4"));
        EXPECT_EQ(unknown.Get(kMediaInfoStreamGeneral, 0, L"Format"), L"");
    }
    const FixtureCounts after = ReadFixtureCounts(binding.Module());
    EXPECT_EQ(after.liveHandles, before.liveHandles) << "every handle must be deleted";
    EXPECT_EQ(after.opens, before.opens + 2);
    EXPECT_EQ(after.closes, before.closes) << "MediaInfo_Close is bound but never called";
    EXPECT_EQ(after.badGets, 0);
}

}  // namespace
