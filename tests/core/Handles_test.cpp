#include "platform/Handles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

std::wstring TempFilePath(const wchar_t* tag)
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"trelmo-handles-" + std::to_wstring(GetCurrentProcessId()) + tag;
}

// A kernel handle is open while the system still answers for it.
bool IsOpenKernelHandle(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

bool IsOpenKey(HKEY key)
{
    DWORD subKeys = 0;
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
}

TEST(Handles, FileIsClosedWhenItsOwnerEnds)
{
    const std::wstring path = TempFilePath(L"-a.tmp");
    HANDLE raw = nullptr;
    {
        CUniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        raw = file.get();
        EXPECT_TRUE(IsOpenKernelHandle(raw));
    }
    EXPECT_FALSE(IsOpenKernelHandle(raw));
    // Closed: the file opens again without sharing.
    CUniqueFile again(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(again);
    again.reset();
    EXPECT_EQ(again.get(), INVALID_HANDLE_VALUE);
    DeleteFileW(path.c_str());
}

TEST(Handles, AFailedCreateIsNotOwnedAndReleaseKeepsTheHandleOpen)
{
    CUniqueFile missing(CreateFileW(L"Z:\\no\\such\\folder\\file.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    EXPECT_FALSE(missing);

    CUniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    HANDLE raw = event.release();
    EXPECT_FALSE(event);
    EXPECT_EQ(event.get(), nullptr);
    EXPECT_TRUE(IsOpenKernelHandle(raw));
    CloseHandle(raw);
}

TEST(Handles, MovingHandsOwnershipOnAndAssignmentFreesTheOldHandle)
{
    CUniqueKernelHandle first(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CUniqueKernelHandle second(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE firstRaw = first.get();
    HANDLE secondRaw = second.get();
    ASSERT_TRUE(first && second);

    CUniqueKernelHandle moved(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(moved.get(), firstRaw);

    moved = std::move(second);
    EXPECT_FALSE(IsOpenKernelHandle(firstRaw));
    EXPECT_TRUE(IsOpenKernelHandle(secondRaw));
    EXPECT_EQ(moved.get(), secondRaw);
}

TEST(Handles, KeyFromPutIsClosedAndTheRootsAreNeverOwned)
{
    const std::wstring path = L"Software\\TrelmoHandlesTest" + std::to_wstring(GetCurrentProcessId());
    HKEY raw = nullptr;
    {
        CUniqueKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                                  nullptr),
                  ERROR_SUCCESS);
        raw = key.get();
        EXPECT_TRUE(IsOpenKey(raw));
        // put() on a full owner frees what it held first.
        HKEY before = key.get();
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()), ERROR_SUCCESS);
        EXPECT_FALSE(IsOpenKey(before) && before != key.get());
        raw = key.get();
    }
    EXPECT_FALSE(IsOpenKey(raw));
    {
        CUniqueKey root(HKEY_CURRENT_USER);
        EXPECT_FALSE(root);
    }
    EXPECT_TRUE(IsOpenKey(HKEY_CURRENT_USER));
    RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

TEST(Handles, ModuleIsFreedWithItsOwner)
{
    // A system library that nothing else in the test program loads.
    wchar_t system[MAX_PATH] = {};
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::wstring path = std::wstring(system, length) + L"\\hhctrl.ocx";
    ASSERT_EQ(GetModuleHandleW(L"hhctrl.ocx"), nullptr);
    {
        CUniqueModule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        ASSERT_TRUE(module);
        EXPECT_NE(GetModuleHandleW(L"hhctrl.ocx"), nullptr);
    }
    EXPECT_EQ(GetModuleHandleW(L"hhctrl.ocx"), nullptr);
}

TEST(Handles, GdiObjectsAndContextsAreDeletedWithTheirOwners)
{
    HBITMAP bitmapRaw = nullptr;
    HBRUSH brushRaw = nullptr;
    HDC dcRaw = nullptr;
    {
        CWindowDCHandle screen;
        ASSERT_TRUE(screen);
        CUniqueDC memory(CreateCompatibleDC(screen.get()));
        CUniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), 4, 4));
        CUniqueBrush brush(CreateSolidBrush(RGB(1, 2, 3)));
        ASSERT_TRUE(memory && bitmap && brush);
        dcRaw = memory.get();
        bitmapRaw = bitmap.get();
        brushRaw = brush.get();
        EXPECT_EQ(GetObjectType(dcRaw), static_cast<DWORD>(OBJ_MEMDC));
        EXPECT_EQ(GetObjectType(bitmapRaw), static_cast<DWORD>(OBJ_BITMAP));
        EXPECT_EQ(GetObjectType(brushRaw), static_cast<DWORD>(OBJ_BRUSH));
    }
    EXPECT_EQ(GetObjectType(dcRaw), 0u);
    EXPECT_EQ(GetObjectType(bitmapRaw), 0u);
    EXPECT_EQ(GetObjectType(brushRaw), 0u);
}

TEST(Handles, IconIsDestroyedWithItsOwner)
{
    const BYTE andMask[32 * 4] = {};
    BYTE xorMask[32 * 4];
    std::fill(std::begin(xorMask), std::end(xorMask), BYTE{0xFF});
    HICON raw = nullptr;
    {
        CUniqueIcon icon(CreateIcon(GetModuleHandleW(nullptr), 32, 32, 1, 1, andMask, xorMask));
        ASSERT_TRUE(icon);
        raw = icon.get();
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(raw, &info));
        DeleteObject(info.hbmMask);
        DeleteObject(info.hbmColor);
    }
    ICONINFO info = {};
    EXPECT_FALSE(GetIconInfo(raw, &info));
}

TEST(Handles, GlobalBlockIsFreedAndLockedForTheScope)
{
    CUniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, 16));
    ASSERT_TRUE(block);
    {
        CGlobalLock<unsigned char> lock(block.get());
        ASSERT_TRUE(lock);
        lock.get()[0] = 42;
        EXPECT_EQ(GlobalFlags(block.get()) & GMEM_LOCKCOUNT, 1u);
    }
    EXPECT_EQ(GlobalFlags(block.get()) & GMEM_LOCKCOUNT, 0u);
    {
        CGlobalLock<unsigned char> lock(block.get());
        EXPECT_EQ(lock.get()[0], 42);
    }
    HGLOBAL raw = block.get();
    block.reset();
    EXPECT_EQ(GlobalFlags(raw), static_cast<UINT>(GMEM_INVALID_HANDLE));
    CGlobalLock<void> none(nullptr);
    EXPECT_FALSE(none);
}

}  // namespace
