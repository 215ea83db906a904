// Shared pieces of the layer-stack tests: a scratch folder per test, bitmaps whose every sample
// codes its position, and pixel access by memory row (row 0 is the bottom row of the picture).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "filters/support/FilterTestImages.h"

namespace layerstacktest {

// A folder of its own below the temporary folder, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int counter = 0;
        m_path = std::wstring(temp) + L"trelmo-stack-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++counter);
        std::filesystem::create_directories(std::filesystem::path(m_path));
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(m_path), ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Without a trailing backslash.
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

inline bool FolderExists(const std::wstring& path)
{
    std::error_code ignored;
    return std::filesystem::is_directory(std::filesystem::path(path), ignored);
}

// A bitmap whose sample c of the pixel in column x, memory row r is value(x, r, c).
template <class Value>
CDIBPtr Coded(int width, int height, int bits, Value value, bool gray16 = false)
{
    CDIBPtr dib = filtertest::Blank(width, height, bits, gray16);
    filtertest::Fill(dib, [&](int x, int r, int c) { return value(x, r, c); });
    return dib;
}

// An opaque 32-bit bitmap: blue, green and red code the column and the memory row.
inline CDIBPtr Opaque32(int width, int height, int seed = 0)
{
    return Coded(width, height, 32, [seed](int x, int r, int c) {
        const int values[4] = {(x * 7 + seed) & 255, (r * 11 + seed) & 255, (x + r * 3 + seed) & 255, 255};
        return values[c];
    });
}

// The sample of column x, memory row r.
inline int Sample(const CDIBPtr& dib, int x, int r, int c)
{
    return filtertest::Get(dib, x, r, c);
}

}  // namespace layerstacktest
