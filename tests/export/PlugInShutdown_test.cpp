// IDP_Free ends the plug-in manager: an encoder that a frame export loaded has its Free export called
// and its library freed before IDP_Free returns, while the host still holds the module, not later
// by a static destructor under the loader lock.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/DIBFactory.h"
#include "export/SaveImageHelper.h"
#include "export/support/ExportTestSupport.h"
#include "plugin/Exports.h"
#include "plugins/PlugInManager.h"
#include "viewer/FrameExtract.h"

using namespace exporttest;

namespace {

class PlugInShutdownTest : public ExportTest {};

TEST_F(PlugInShutdownTest, FreeCallsTheEncodersFreeAndUnloadsItBeforeReturning)
{
    HWND owner = CreateWindowExW(0, L"STATIC", L"Media window", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                 nullptr, nullptr, nullptr);
    const std::wstring target = PathIn(L"frame.jpg");
    {
        DialogDriver driver;
        driver.Expect(L"Extract Current Frame", DialogDriver::SaveAs(target));
        SaveImageRequest request;
        FillExtractRequest(request, GetModuleHandleW(nullptr), owner, MakeFrame(7, 5, 24), PathIn(L"clip.mp4").c_str(),
                           m_settingsKey.c_str());
        ASSERT_EQ(SaveFrameAsImage(request), 1);
    }
    DestroyWindow(owner);
    // The export left the encoder loaded, as it leaves every plug-in it used.
    ASSERT_NE(GetModuleHandleW(L"FrameEnc.KVX"), nullptr);
    std::vector<std::string> calls = CallsOf("FrameEnc");
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.back(), "IEP_Free");

    EXPECT_EQ(IDP_Free(), 0);
    calls = CallsOf("FrameEnc");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "IEP_Free");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "IEP_Free"), 1);
    EXPECT_EQ(GetModuleHandleW(L"FrameEnc.KVX"), nullptr) << "the encoder's library is freed by IDP_Free";
    EXPECT_EQ(ThePlugInManager().GetPlugInCount(), 0);
    // The bitmap factory went with IDP_Free; the test's tear-down wants one.
    InitDIBFactory();
}

}  // namespace
