// Images between two inaccessible pages for tests of code that reads pixels: any read outside the
// image faults, and the fault ends the test program at once with a message.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace filtertest {

// Reserved blocks of the guarded images; a fault inside one ends the test program at once with a
// message (instead of waiting for a debugger).
inline std::vector<std::pair<uintptr_t, size_t>>& GuardedBlocks()
{
    static std::vector<std::pair<uintptr_t, size_t>> blocks;
    return blocks;
}

inline LONG CALLBACK StopOnGuardFault(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const uintptr_t address = record->ExceptionInformation[1];
    for (const auto& block : GuardedBlocks())
        if (address >= block.first && address < block.first + block.second) {
            std::fprintf(stderr, "a read outside a guarded image at %p\n", reinterpret_cast<void*>(address));
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Pixels of N channels of type T in a block whose first row starts right after an inaccessible
// page and whose last byte ends right before another, so that any read outside the image faults.
// Rows are packed without padding; row j is at Row(j).
template <class T, int N>
class GuardedImage {
public:
    GuardedImage(int32_t width, int32_t height) : m_width(width), m_height(height)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_page = info.dwPageSize;
        const size_t bytes = static_cast<size_t>(width) * height * N * sizeof(T);
        const size_t span = (bytes + m_page - 1) / m_page * m_page;
        // Two layouts: ending at the trailing guard page, or starting at the leading one.
        m_base = static_cast<uint8_t*>(VirtualAlloc(nullptr, span + 2 * m_page, MEM_RESERVE, PAGE_NOACCESS));
        VirtualAlloc(m_base + m_page, span, MEM_COMMIT, PAGE_READWRITE);
        m_span = span;
        m_bytes = bytes;
        static PVOID handler = AddVectoredExceptionHandler(1, StopOnGuardFault);
        (void)handler;
        GuardedBlocks().emplace_back(reinterpret_cast<uintptr_t>(m_base), span + 2 * m_page);
        PlaceAtEnd();
    }
    ~GuardedImage()
    {
        auto& blocks = GuardedBlocks();
        for (size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i].first == reinterpret_cast<uintptr_t>(m_base)) {
                blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(i));
                break;
            }
        VirtualFree(m_base, 0, MEM_RELEASE);
    }
    GuardedImage(const GuardedImage&) = delete;
    GuardedImage& operator=(const GuardedImage&) = delete;

    // Moves the pixels so that they end at the trailing guard page (the default) or start at the
    // leading one; the values are kept.
    void PlaceAtEnd() { Move(m_base + m_page + (m_span - m_bytes)); }
    void PlaceAtStart() { Move(m_base + m_page); }

    T* Row(int32_t j) const { return m_pixels + static_cast<size_t>(j) * m_width * N; }
    T& At(int32_t x, int32_t y, int c) const { return Row(y)[static_cast<size_t>(x) * N + c]; }
    uint32_t Stride() const { return static_cast<uint32_t>(m_width * N * sizeof(T)); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(m_pixels); }
    std::vector<const T*> Rows() const
    {
        std::vector<const T*> rows;
        for (int32_t j = 0; j < m_height; ++j)
            rows.push_back(Row(j));
        return rows;
    }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

    void FillRandom(uint32_t seed, int32_t max, int32_t step = 1)
    {
        std::mt19937 rng(seed);
        for (int32_t y = 0; y < m_height; ++y)
            for (int32_t x = 0; x < m_width; ++x)
                for (int c = 0; c < N; ++c)
                    At(x, y, c) = static_cast<T>(rng() % (max / step + 1) * step);
    }
    void FillConstant(int32_t value)
    {
        for (int32_t y = 0; y < m_height; ++y)
            for (int32_t x = 0; x < m_width; ++x)
                for (int c = 0; c < N; ++c)
                    At(x, y, c) = static_cast<T>(value);
    }

private:
    void Move(uint8_t* to)
    {
        if (m_pixels != nullptr)
            std::memmove(to, m_pixels, m_bytes);
        m_pixels = reinterpret_cast<T*>(to);
    }

    int32_t m_width, m_height;
    size_t m_page = 0, m_span = 0, m_bytes = 0;
    uint8_t* m_base = nullptr;
    T* m_pixels = nullptr;
};

// The row pointers of a guarded image in a guarded block of their own (ending at its trailing
// guard page, or starting at the leading one), so that reading a row pointer before the first or
// past the last faults too.
template <class T, int N>
class GuardedRowTable {
public:
    explicit GuardedRowTable(const GuardedImage<T, N>& image) : m_table(image.Height(), 1) { Fill(image); }

    // Moves the table against its leading guard page and fills it with the image's rows again.
    void PlaceAtStart(const GuardedImage<T, N>& image)
    {
        m_table.PlaceAtStart();
        Fill(image);
    }
    const T* const* data() const { return m_table.Row(0); }
    const T* operator[](size_t j) const { return m_table.Row(0)[j]; }

private:
    void Fill(const GuardedImage<T, N>& image)
    {
        for (int32_t j = 0; j < image.Height(); ++j)
            m_table.At(j, 0, 0) = image.Row(j);
    }

    GuardedImage<const T*, 1> m_table;
};

}  // namespace filtertest
