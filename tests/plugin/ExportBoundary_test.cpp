// Failed allocations inside the exported functions: each export answers its documented failure code
// instead of letting std::bad_alloc unwind into the host, and the module keeps working afterwards.
// The allocations are refused one after another (the first, then the second ...) until the call
// gets through, so that every allocation on the call's road is seen failing once.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "plugin/DecoderRecords.h"
#include "plugin/Exports.h"
#include "core/support/FailingAllocator.h"
#include "plugin/support/TestApp.h"
#include "plugin/support/TestMedia.h"

namespace {

// Far more than any export's road allocates; a sweep that reaches it has found a loop.
constexpr long kSweepLimit = 4000;

DecoderOpenRequestW PathRequest(const std::wstring& path)
{
    DecoderOpenRequestW request{};
    request.fileName = path.c_str();
    return request;
}

class ExportBoundaryTest : public ::testing::Test {
protected:
    void SetUp() override { StartedTheApp(); }
    MediaFoundationScope mediaFoundation;
};

TEST_F(ExportBoundaryTest, OpeningFailsWithCannotOpenWhateverAllocationFails)
{
    const std::wstring path = MediaPath(L"clip.mp4");
    const DecoderOpenRequestW request = PathRequest(path);
    long refusals = 0;
    for (long allowed = 0; allowed < kSweepLimit; ++allowed) {
        void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234));
        int32_t result;
        bool refused;
        {
            FailingAllocations failing(allowed);
            result = IDP_OpenImageW(&request, &handle);
            refused = failing.Refused();
        }
        if (!refused) {
            EXPECT_EQ(result, kDecoderOk);
            EXPECT_NE(handle, nullptr);
            IDP_CloseImage(handle);
            break;
        }
        ++refusals;
        EXPECT_EQ(result, kDecoderCannotOpen) << "allocation " << allowed;
        EXPECT_EQ(handle, nullptr) << "allocation " << allowed;
        ASSERT_LT(allowed + 1, kSweepLimit);
    }
    EXPECT_GT(refusals, 0) << "the open allocates nothing: the sweep saw no failure";
}

TEST_F(ExportBoundaryTest, TheNarrowOpenConvertsItsNameIntoAFailedAllocation)
{
    const std::wstring wide = MediaPath(L"clip.mp4");
    const std::string narrow(wide.begin(), wide.end());
    DecoderOpenRequestA request{};
    request.fileName = narrow.c_str();
    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234));
    {
        FailingAllocations failing(0);
        EXPECT_EQ(IDP_OpenImage(&request, &handle), kDecoderCannotOpen);
        EXPECT_TRUE(failing.Refused());
    }
    EXPECT_EQ(handle, nullptr);
    // The module carries on: the same request opens now.
    ASSERT_EQ(IDP_OpenImage(&request, &handle), kDecoderOk);
    EXPECT_EQ(IDP_CloseImage(handle), kDecoderOk);
}

TEST_F(ExportBoundaryTest, PageDecodeFailsWithMinusOneAndDecodesAfterwards)
{
    const std::wstring path = MediaPath(L"clip.mp4");
    const DecoderOpenRequestW request = PathRequest(path);
    void* handle = nullptr;
    ASSERT_EQ(IDP_OpenImageW(&request, &handle), kDecoderOk);
    long refusals = 0;
    for (long allowed = 0; allowed < kSweepLimit; ++allowed) {
        DecoderDecodeRequest decode{};
        int32_t result;
        bool refused;
        {
            FailingAllocations failing(allowed);
            result = IDP_PageDecode(handle, 1, &decode);
            refused = failing.Refused();
        }
        if (!refused) {
            EXPECT_EQ(result, kDecoderOk);
            ASSERT_NE(decode.packedDib, nullptr);
            EXPECT_EQ(GlobalSize(decode.packedDib), 40u + 3u * 320u * 240u);
            GlobalFree(decode.packedDib);
            break;
        }
        ++refusals;
        EXPECT_EQ(result, kDecoderFailed) << "allocation " << allowed;
        EXPECT_EQ(decode.packedDib, nullptr) << "allocation " << allowed;
        if (decode.packedDib != nullptr)
            GlobalFree(decode.packedDib);
        ASSERT_LT(allowed + 1, kSweepLimit);
    }
    EXPECT_GT(refusals, 0);
    EXPECT_EQ(IDP_CloseImage(handle), kDecoderOk);
}

TEST_F(ExportBoundaryTest, ExportsThatNeedNoMemoryAnswerAsUsual)
{
    FailingAllocations failing(0);
    uint32_t count = 0;
    const GUID* kinds = nullptr;
    EXPECT_EQ(IDP_GetSupportedMetadata(nullptr, &count, &kinds), kDecoderOk);
    EXPECT_EQ(count, 1u);
    DecoderInfoRecord* info = nullptr;
    EXPECT_EQ(IDP_GetPlugInInfo(&info), kDecoderOk);
    EXPECT_NE(info, nullptr);
    EXPECT_EQ(IDP_CloseImage(nullptr), kDecoderOk);
    EXPECT_EQ(IDP_GetImageInfo(nullptr, nullptr), kDecoderFailed);
    EXPECT_FALSE(failing.Refused());
}

TEST_F(ExportBoundaryTest, InitFailsWithMinusOneAndFreeStillAnswersZero)
{
    uint8_t record[96] = {};
    std::memcpy(record + 4, "TrelmoBoundary", 14);
    std::memcpy(record + 44, "Kelvane", 7);
    const auto* init = reinterpret_cast<const DecoderInitRecord*>(record);
    {
        FailingAllocations failing(0);
        EXPECT_EQ(IDP_Init(init), kDecoderFailed);
        EXPECT_TRUE(failing.Refused());
    }
    {
        // Every step of the shutdown is tried; none may throw past it.
        FailingAllocations failing(0);
        EXPECT_EQ(IDP_Free(), kDecoderOk);
    }
    EXPECT_EQ(IDP_Init(init), kDecoderOk);
    EXPECT_EQ(IDP_Free(), kDecoderOk);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TrelmoBoundary");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\TrelmoBoundary");
}

TEST_F(ExportBoundaryTest, ViewCreationFailsWithMinusOneAndTheHostWindowLivesOn)
{
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    long refusals = 0;
    for (long allowed = 0; allowed < kSweepLimit; ++allowed) {
        DecoderViewRequest view{1, 0, host, nullptr};
        int32_t result;
        bool refused;
        {
            FailingAllocations failing(allowed);
            result = IDP_CreateView(&view);
            refused = failing.Refused();
        }
        if (view.view != nullptr) {
            // A view made although an allocation on the way failed is a whole window all the same.
            EXPECT_EQ(result, kDecoderOk);
            EXPECT_TRUE(IsWindow(view.view));
            EXPECT_EQ(GetParent(view.view), host);
            DestroyWindow(view.view);
        } else {
            EXPECT_EQ(result, kDecoderFailed) << "allocation " << allowed;
        }
        if (!refused) {
            EXPECT_EQ(result, kDecoderOk);
            break;
        }
        ++refusals;
        ASSERT_LT(allowed + 1, kSweepLimit);
    }
    EXPECT_GT(refusals, 0);
    EXPECT_TRUE(IsWindow(host));
    DestroyWindow(host);
}

TEST_F(ExportBoundaryTest, SettingsDialogFailsWithMinusOneBeforeItShows)
{
    FailingAllocations failing(0);
    EXPECT_EQ(IDP_ShowPlugInDialog(nullptr), kDecoderFailed);
    EXPECT_TRUE(failing.Refused());
}

}  // namespace
