// The binding of the lens-correction library: where it is looked for, once per process, which
// libraries count as absent, and the thread-safe first request.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "imaging/develop/geometry/LensFunBinding.h"
#include "develop/support/LensWrapperTestSupport.h"

namespace {

using lenstest::BinFolder;
using lenstest::FixtureFolder;
using lenstest::ScopedFolder;

void ExpectNoEntries(const LensFunBinding* binding)
{
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->module, nullptr);
    EXPECT_EQ(binding->create, nullptr);
    EXPECT_EQ(binding->retrieveDatabase, nullptr);
    EXPECT_EQ(binding->releaseDatabase, nullptr);
}

bool IsLoaded(const std::wstring& folder)
{
    return GetModuleHandleW((folder + kLensFunLibraryName).c_str()) != nullptr;
}

class LensFunBindingTest : public ::testing::Test {
protected:
    void TearDown() override { ResetLensFunBindingForTesting(nullptr); }
};

TEST_F(LensFunBindingTest, OurLibraryBesideTheModuleIsBoundWithEveryEntry)
{
    ResetLensFunBindingForTesting(nullptr);
    const LensFunBinding* binding = GetLensFunBinding();
    ASSERT_NE(binding, nullptr);
    ASSERT_NE(binding->module, nullptr);
    EXPECT_EQ(binding->module, GetModuleHandleW((BinFolder() + kLensFunLibraryName).c_str()));
    EXPECT_NE(binding->create, nullptr);
    EXPECT_NE(binding->retrieveDatabase, nullptr);
    EXPECT_NE(binding->releaseDatabase, nullptr);
    // Later requests answer the same record without loading again.
    EXPECT_EQ(GetLensFunBinding(), binding);

    LensModifierPtr modifier(CreateLensModifier(binding, lenstest::Profile(1, 0.05)));
    EXPECT_NE(modifier, nullptr);
}

TEST_F(LensFunBindingTest, AFolderWithoutTheLibraryLeavesNullEntriesForTheRestOfTheProcess)
{
    ScopedFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    ResetLensFunBindingForTesting(folder.Path().c_str());
    const LensFunBinding* binding = GetLensFunBinding();
    ExpectNoEntries(binding);

    // The library arrives later, and the current directory moves to where it is: not looked for
    // again.
    ASSERT_TRUE(CopyFileW((BinFolder() + kLensFunLibraryName).c_str(), (folder.Path() + kLensFunLibraryName).c_str(),
                          FALSE));
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(folder.Path().c_str());
    EXPECT_EQ(GetLensFunBinding(), binding);
    ExpectNoEntries(GetLensFunBinding());
    EXPECT_EQ(CreateLensModifier(GetLensFunBinding(), lenstest::Profile(1, 0.05)), nullptr);
    SetCurrentDirectoryW(previous);
    EXPECT_FALSE(IsLoaded(folder.Path()));
}

TEST_F(LensFunBindingTest, TheStandInFolderOfEmptyFixturesLoadsNothing)
{
    ResetLensFunBindingForTesting(FixtureFolder(L"empty").c_str());
    ExpectNoEntries(GetLensFunBinding());
}

TEST_F(LensFunBindingTest, ALibraryLackingTheCreateEntryMakesNoModifier)
{
    ResetLensFunBindingForTesting(FixtureFolder(L"nocreate").c_str());
    const LensFunBinding* binding = GetLensFunBinding();
    ASSERT_NE(binding, nullptr);
    EXPECT_NE(binding->module, nullptr);
    EXPECT_EQ(binding->create, nullptr);
    EXPECT_NE(binding->retrieveDatabase, nullptr);
    EXPECT_NE(binding->releaseDatabase, nullptr);
    EXPECT_EQ(CreateLensModifier(binding, lenstest::Profile(1, 0.05)), nullptr);
    EXPECT_EQ(GetLensFunBinding(), binding);
}

// A library of that name that is not ours (no version, or another one) is unloaded and counts as
// absent: calling its modifier through this build's record layout could crash the host.
TEST_F(LensFunBindingTest, ALibraryWithoutOurInterfaceVersionCountsAsAbsent)
{
    for (const wchar_t* variant : {L"noversion", L"wrongversion"}) {
        SCOPED_TRACE(std::string(variant, variant + wcslen(variant)));
        ResetLensFunBindingForTesting(FixtureFolder(variant).c_str());
        ExpectNoEntries(GetLensFunBinding());
        EXPECT_FALSE(IsLoaded(FixtureFolder(variant)));
        EXPECT_EQ(CreateLensModifier(GetLensFunBinding(), lenstest::Profile(1, 0.05)), nullptr);
    }
}

TEST_F(LensFunBindingTest, ALibraryOnlyInTheCurrentDirectoryIsNotLoaded)
{
    ScopedFolder empty;
    ASSERT_FALSE(empty.Path().empty());
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    // The current directory holds our library; the binding's folder does not.
    ASSERT_TRUE(SetCurrentDirectoryW(BinFolder().c_str()));
    ResetLensFunBindingForTesting(empty.Path().c_str());
    const LensFunBinding* binding = GetLensFunBinding();
    SetCurrentDirectoryW(previous);
    ExpectNoEntries(binding);
}

// A folder that cannot be had (the module's path too long) gives no library, never
// "\LensFunWrapper.dll" at the root of the current drive.
TEST_F(LensFunBindingTest, AnUnknownOrOverlongFolderLoadsNothingEvenWithALibraryAtTheDriveRoot)
{
    wchar_t current[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 2u);
    const std::wstring root = std::wstring(current, 3);  // "C:\"
    const std::wstring planted = root + kLensFunLibraryName;
    ASSERT_TRUE(CopyFileW((BinFolder() + kLensFunLibraryName).c_str(), planted.c_str(), FALSE));
    const std::wstring overlong = root + std::wstring(40000, L'a');
    for (const std::wstring& folder : {std::wstring(), overlong}) {
        ResetLensFunBindingForTesting(folder.c_str());
        ExpectNoEntries(GetLensFunBinding());
    }
    EXPECT_EQ(GetModuleHandleW(planted.c_str()), nullptr);
    DeleteFileW(planted.c_str());
}

TEST_F(LensFunBindingTest, TwoThreadsRequestingAtOnceLoadTheLibraryOnce)
{
    ResetLensFunBindingForTesting(FixtureFolder(L"recording").c_str());
    // The stand-in may be loaded already by an earlier request of this process.
    const int32_t before = std::max(0, lenstest::RecordedCount("LensFixtureVersionCalls"));
    std::atomic<int> ready{0};
    const LensFunBinding* seen[2] = {};
    auto request = [&](int i) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        seen[i] = GetLensFunBinding();
    };
    std::thread first(request, 0), second(request, 1);
    first.join();
    second.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(seen[0]->create, nullptr);
    // The library's version is asked once, by the one load.
    EXPECT_EQ(lenstest::RecordedCount("LensFixtureVersionCalls"), before + 1);
}

}  // namespace
