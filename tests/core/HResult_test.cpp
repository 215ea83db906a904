#include "platform/HResult.h"

#include <gtest/gtest.h>

#include <mferror.h>

#include <cstdint>
#include <vector>

namespace {

// A run of steps, each answering the HRESULT it is given, recording that it ran.
struct Steps {
    std::vector<HRESULT> results;
    std::vector<int> ran;
    HRESULT Step(int index)
    {
        ran.push_back(index);
        return results[static_cast<size_t>(index)];
    }
    HRESULT Run()
    {
        RETURN_IF_FAILED(Step(0));
        RETURN_IF_FAILED(Step(1));
        RETURN_IF_FAILED(Step(2));
        return S_OK;
    }
};

TEST(HResult, TheFirstFailingStepEndsTheRunWithItsCode)
{
    struct Row {
        std::vector<HRESULT> results;
        HRESULT expected;
        std::vector<int> ran;
    };
    const Row rows[] = {
        {{S_OK, S_OK, S_OK}, S_OK, {0, 1, 2}},
        // S_FALSE is a success and goes on.
        {{S_FALSE, S_OK, S_OK}, S_OK, {0, 1, 2}},
        {{S_OK, E_OUTOFMEMORY, E_FAIL}, E_OUTOFMEMORY, {0, 1}},
        {{MF_E_INVALIDREQUEST, S_OK, S_OK}, MF_E_INVALIDREQUEST, {0}},
        {{S_OK, S_OK, E_INVALIDARG}, E_INVALIDARG, {0, 1, 2}},
    };
    for (const Row& row : rows) {
        Steps steps{row.results, {}};
        EXPECT_EQ(steps.Run(), row.expected);
        EXPECT_EQ(steps.ran, row.ran);
    }
}

HRESULT Guarded(bool condition, const void* pointer)
{
    RETURN_HR_IF(E_INVALIDARG, condition);
    RETURN_HR_IF_NULL(E_POINTER, pointer);
    return S_FALSE;
}

TEST(HResult, ConditionsAndNullPointersAnswerTheGivenCode)
{
    int value = 0;
    EXPECT_EQ(Guarded(true, &value), E_INVALIDARG);
    EXPECT_EQ(Guarded(true, nullptr), E_INVALIDARG);
    EXPECT_EQ(Guarded(false, nullptr), E_POINTER);
    EXPECT_EQ(Guarded(false, &value), S_FALSE);
}

HRESULT OpenMissingFile()
{
    HANDLE file = CreateFileW(L"Z:\\no\\such\\folder\\trelmo.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    RETURN_LAST_ERROR_IF(file == INVALID_HANDLE_VALUE);
    CloseHandle(file);
    return S_OK;
}

TEST(HResult, LastErrorBecomesAWin32HResult)
{
    const HRESULT hr = OpenMissingFile();
    EXPECT_TRUE(FAILED(hr));
    // HRESULT_FROM_WIN32: severity bit, facility 7, the Win32 code in the low word.
    EXPECT_EQ(static_cast<uint32_t>(hr) & 0xFFFF0000u, 0x80070000u);
    const uint32_t code = static_cast<uint32_t>(hr) & 0xFFFFu;
    EXPECT_TRUE(code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) << code;

    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(static_cast<uint32_t>(HResultFromLastError()), 0x80070005u);
    // No error recorded still reads as a failure.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(HResultFromLastError(), E_FAIL);
}

}  // namespace
